#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>

// The netlab-phone driver running inside the lab's phone namespace: the phone's
// rules on the real engine, driven by lines. Keeps every line it said with the
// time it came, and waits for the ones a test needs.
class LabPhone {
public:
    struct Line {
        qint64 ms;  // since start()
        QString text;
    };

    // program: the netlab-phone executable; logFile takes the engine's warnings;
    // extra: more of its options (--stun HOST).
    bool start(const QString& program, const QString& ns, const QString& server, const QString& user,
               const QString& password, const QString& logFile, const QStringList& extra = {});
    ~LabPhone();

    void send(const QString& command);
    // Waits until a line equal to text comes after line number from (or any line
    // when text is empty); returns its index or -1.
    int waitLine(const QString& text, int timeoutMs, int from = 0);
    // The same for a line that starts with `prefix`.
    int waitLineStartingWith(const QString& prefix, int timeoutMs, int from = 0);
    // The last "status ..." line's text.
    QString status();
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    const QList<Line>& lines() const { return m_lines; }
    qint64 now() const { return m_clock.elapsed(); }
    QString transcript() const;
    QString error() const { return m_error; }

private:
    void read();
    int waitFor(const std::function<bool(const QString&)>& matches, int timeoutMs, int from);

    QProcess m_process;
    QByteArray m_buffer;
    QList<Line> m_lines;
    QElapsedTimer m_clock;
    QString m_error;
};
