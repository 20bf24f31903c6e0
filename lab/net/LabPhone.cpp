/*
 * Runs the netlab-phone driver inside a network namespace through `ip netns exec`, writes commands
 * to its standard input one line each, and splits its standard output into timestamped lines that
 * are kept until the object goes. start() must come first: it starts the clock and connects the
 * output signal to read(). The wait methods scan the stored lines from a given index while pumping
 * events between passes, so a test can pass an earlier match's index plus one to wait only for
 * later lines. The destructor lets the driver end by closing its input and kills it only after a
 * timeout.
 */
#include "lab/net/LabPhone.h"

#include "lab/LabProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

bool LabPhone::start(const QString& program, const QString& ns, const QString& server, const QString& user,
                     const QString& password, const QString& logFile, const QStringList& extra)
{
    // The clock starts before the process, so each line's ms counts from this call, including the
    // driver's start-up time.
    m_clock.start();
    lab::dieWithParent(m_process);
    // Warnings are appended, so several phones or runs that share one log file keep what earlier
    // ones wrote.
    m_process.setStandardErrorFile(logFile, QIODevice::Append);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    m_process.start(QStringLiteral("ip"),
                    QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns, program,
                                QStringLiteral("--server"), server, QStringLiteral("--user"), user,
                                QStringLiteral("--password"), password, QStringLiteral("--verbose")}
                        + extra);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("netlab-phone did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

LabPhone::~LabPhone()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();  // it leaves on the end of its input
    // The driver gets 3 s to leave on its own; after that it is killed and given up to 2 s more to
    // be reaped.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void LabPhone::send(const QString& command)
{
    m_process.write(command.toUtf8() + '\n');
}

void LabPhone::read()
{
    // A partial line stays in m_buffer until its newline arrives: "status reg" followed by
    // "istered\nok" stores one line "status registered" and keeps "ok". A line's ms is when its
    // newline was read here, not when the driver wrote it.
    m_buffer += m_process.readAllStandardOutput();
    int end = 0;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        m_lines.append({m_clock.elapsed(), QString::fromUtf8(m_buffer.left(end))});
        m_buffer.remove(0, end + 1);
    }
}

int LabPhone::waitLine(const QString& text, int timeoutMs, int from)
{
    // An empty text matches any line, so waitLine("", t, n) returns n as soon as line n exists.
    return waitFor([&text](const QString& line) { return text.isEmpty() || line == text; }, timeoutMs, from);
}

int LabPhone::waitLineStartingWith(const QString& prefix, int timeoutMs, int from)
{
    return waitFor([&prefix](const QString& line) { return line.startsWith(prefix); }, timeoutMs, from);
}

int LabPhone::waitFor(const std::function<bool(const QString&)>& matches, int timeoutMs, int from)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Lines stored before the call are checked first, so a match that already came is returned
        // at once; the result is the first match at or after from.
        for (int i = from; i < m_lines.size(); ++i) {
            if (matches(m_lines.at(i).text))
                return i;
        }
        // A driver that has ended gives -1 right away even with time left.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return -1;
        // Events let the readyRead signal run read(); the 20 ms wait and the explicit read() catch
        // output the signal has not yet delivered, so each pass takes about 40 ms at most and the
        // deadline is checked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(20);
        read();
    }
}

QString LabPhone::status()
{
    // Reading first counts a status line already waiting in the pipe. The scan runs backwards, so
    // the newest wins; "status registered" gives "registered", and no such line gives an empty
    // string.
    read();
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
        if (it->text.startsWith(QLatin1String("status ")))
            return it->text.mid(7);
    }
    return QString();
}

QString LabPhone::transcript() const
{
    QString all;
    for (const Line& line : m_lines)
        all += QStringLiteral("%1 ms  %2\n").arg(line.ms, 6).arg(line.text);
    return all;
}
