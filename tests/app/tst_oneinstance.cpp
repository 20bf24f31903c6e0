// SPDX-License-Identifier: GPL-3.0-or-later
// The built program, started as a person (or a browser opening a link) does:
// one phone per session, and what it says without a display.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Every wait on a child process is bounded by this, so a hung program fails the test instead of
// stalling it.
constexpr int WaitMs = 20000;

// Every program started from one Session shares its runtime, config, data and home folders, so
// starts within a test find each other while separate tests stay apart.
class Session {
public:
    Session()
    {
        for (const char* sub : {"run", "config", "data", "home"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
        // The runtime folder is made owner-only, as the XDG base directory rules require of
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment(bool display = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The host's display variables are removed so a test never reaches a real display; with
        // display true the offscreen platform stands in.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (display)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("HOME", m_dir.filePath("home"));
        // No keyring here: the login dialog's password lookup fails at once.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-bus"));
        // Empty logging rules replace any inherited ones, so what a phone writes on stderr does
        // not depend on the host.
        env.insert("QT_LOGGING_RULES", "");
        return env;
    }

    // A deleter that kills a still running child and waits for it, so a check that fails early
    // leaves no phone running behind it.
    struct Stopper {
        void operator()(QProcess* p) const
        {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(WaitMs);
            }
            delete p;
        }
    };
    using Process = std::unique_ptr<QProcess, Stopper>;

    Process start(const QStringList& args, bool display = true) const
    {
        Process p(new QProcess);
        p->setProcessEnvironment(environment(display));
        p->start(QStringLiteral(SOFTPHONE_BINARY), args);
        return p;
    }

    bool listening() const
    {
        // A socket is neither file nor folder to QDir, so QDir::System is needed to list it.
        return !QDir(m_dir.filePath("run")).entryList({"softphone-*.socket"}, QDir::System).isEmpty();
    }

private:
    QTemporaryDir m_dir;
};

// Everything the process wrote on stderr so far (QProcess hands each byte once).
class ErrorLog {
public:
    explicit ErrorLog(QProcess& p) : m_p(p) {}
    bool contains(const QByteArray& text)
    {
        // Reading stderr drains it, so each read is appended and later checks still see earlier
        // text.
        m_seen += m_p.readAllStandardError();
        return m_seen.contains(text);
    }

private:
    QProcess& m_p;
    QByteArray m_seen;
};

void stop(QProcess& p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(WaitMs);
    }
}

}  // namespace

class TestOneInstance : public QObject {
    Q_OBJECT
private slots:
    void secondStartHandsItsLinkOver()
    {
        Session session;
        // The first start runs with --verbose so it logs the handover on stderr, and the second
        // starts only once its socket exists, or the second could become the phone itself.
        auto first = session.start({"--verbose"});
        QVERIFY(first->waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(session.listening(), WaitMs);

        auto second = session.start({"tel:555-0123"});
        // The handing start exits normally with code 0 while the first keeps running.
        QVERIFY(second->waitForFinished(WaitMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        ErrorLog log(*first);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("another start handed over \"tel:555-0123\""), WaitMs);
        QCOMPARE(first->state(), QProcess::Running);

        // A start with nothing to hand over only brings the phone forward.
        auto third = session.start({});
        QVERIFY(third->waitForFinished(WaitMs));
        QCOMPARE(third->exitCode(), 0);
        stop(*first);
    }

    // A phone that was killed leaves its lock and socket behind; the next
    // start takes them over instead of waiting for an answer.
    void killedPhoneDoesNotBlockTheNext()
    {
        Session session;
        auto first = session.start({});
        QVERIFY(first->waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(session.listening(), WaitMs);
        stop(*first);

        auto next = session.start({"--verbose"});
        QVERIFY(next->waitForStarted(WaitMs));
        // Not finishing within two seconds shows this start took over the stale lock rather than
        // handing over and leaving.
        QVERIFY(!next->waitForFinished(2000));  // still running: it is the phone now
        auto handing = session.start({"600"});
        QVERIFY(handing->waitForFinished(WaitMs));
        QCOMPARE(handing->exitCode(), 0);
        ErrorLog log(*next);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("another start handed over \"600\""), WaitMs);
        stop(*next);
    }

    void withoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        // Help and version print only on stdout and exit 0; a missing display exits 1 with a
        // single stderr line; a wrong option exits 2.
        QTest::newRow("help") << QStringList{"--help"} << "" << 0 << "Usage: softphone";
        QTest::newRow("version") << QStringList{"--version"} << "" << 0 << "softphone " SOFTPHONE_VERSION;
        QTest::newRow("no display") << QStringList{} << "" << 1 << "";
        // ":97" sets DISPLAY to a display no server answers, which must fail like having none.
        QTest::newRow("display not there") << QStringList{"tel:555"} << ":97" << 1 << "";
        QTest::newRow("wrong option") << QStringList{"--call-now"} << "" << 2 << "";
    }
    void withoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, display);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        Session session;
        QProcess p;
        // Without a display, no platform is chosen and no display variable is left unless a row
        // sets one.
        QProcessEnvironment env = session.environment(false);
        if (!display.isEmpty())
            env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SOFTPHONE_BINARY), args);
        QVERIFY(p.waitForFinished(WaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);  // no abort
        QCOMPARE(p.exitCode(), exitCode);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (!stdoutHas.isEmpty()) {
            QVERIFY2(out.contains(stdoutHas), qPrintable(out));
            QVERIFY2(err.isEmpty(), qPrintable(err));
        }
        if (exitCode == 1) {
            QCOMPARE(err.count('\n'), 1);
            QVERIFY2(err.contains("desktop session"), qPrintable(err));
        }
        // A start that fails or only prints never leaves a socket behind.
        QVERIFY(!session.listening());
    }
};

QTEST_GUILESS_MAIN(TestOneInstance)
#include "tst_oneinstance.moc"
