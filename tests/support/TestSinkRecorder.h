#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// What the program plays on the test sound server's sink (the null sink of
// tests/integration/with-pulse.sh), recorded from the sink's monitor by
// parec: 16-bit mono at `Rate`, on the process's standard output.
class TestSinkRecorder {
public:
    static constexpr int Rate = 8000;

    explicit TestSinkRecorder(int latencyMs)
    {
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("softphone_sink.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(Rate),
                       QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=%1").arg(latencyMs)});
    }
    ~TestSinkRecorder()
    {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }
    TestSinkRecorder(const TestSinkRecorder&) = delete;
    TestSinkRecorder& operator=(const TestSinkRecorder&) = delete;

    bool started() { return m_parec.waitForStarted(5000); }
    QProcess& process() { return m_parec; }

    // Everything recorded so far, and the last `ms` of it (for those who read
    // the recording this way rather than from process()).
    const QByteArray& heard()
    {
        m_heard += m_parec.readAllStandardOutput();
        return m_heard;
    }
    QByteArray last(int ms) { return heard().right(qsizetype(ms) * Rate / 1000 * 2); }

private:
    QProcess m_parec;
    QByteArray m_heard;
};
