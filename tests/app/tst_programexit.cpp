// SPDX-License-Identifier: GPL-3.0-or-later
// Leaving by a signal or by a quit from outside runs the same exit sequence as
// the close button: the call ends with reason shutdown, an unsaved account is
// erased, and the program waits for the engine to end the call.
#include "account/AccountSettings.h"
#include "app/ExitSignals.h"
#include "app/ProgramExit.h"
#include "phone/CallStatus.h"
#include "skin/ImageButton.h"
#include "tests/support/PhoneKit.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

using rtc::SessionState;

namespace {

// The phone registered, the account saved with "Save" unticked, a call up.
struct CallUp : fake::PhoneWithWindow {
    std::shared_ptr<fake::FakeSession> session;
    int quits = 0;
    ProgramExit exits{*w, *phone, [this] { ++quits; }};

    CallUp()
        : PhoneWithWindow(QStringLiteral("sip.test.invalid"),
                          [](Phone::Services& s, WindowServices&) { s.dialToneGapMs = 0; })
    {
        userLogsIn(QStringLiteral("1001"), QStringLiteral("pw"), QStringLiteral("no"));
        if (!w->startUp())
            return;
        engine.raiseRegistration(rtc::RegistrationState::Registered);
        engine.deliver();
        w->show();
        w->setNumber(QStringLiteral("0044201234567"));
        w->button(QStringLiteral("Picture6"))->click();
        if (!QTest::qWaitFor([this] { return !phone->dialling(); }, 10000) || engine.sessions.isEmpty())
            return;
        session = engine.sessions.last();
        engine.raiseSession(session, SessionState::InProgress);
        engine.raiseSession(session, SessionState::Connected);
        engine.deliver();
    }

    bool accountErased() const
    {
        return !settings.has(account::Account) && !settings.has(account::Password)
            && settings.values.value(QStringLiteral("Save/Parameters/Validation")) == QStringLiteral("no");
    }
    QVector<rtc::TerminateReason> terminations() const { return session->terminations; }
};

const QVector<rtc::TerminateReason> kShutdownOnce{rtc::TerminateReason::Shutdown};

// The child of secondSignalEndsTheProcessAtOnce: handles exit signals but
// never finishes leaving, as a program whose engine hangs would.
int runSlowLeaver(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ExitSignals exitSignals;
    if (!exitSignals.installed())
        return 3;
    QObject::connect(&exitSignals, &ExitSignals::received, [](int) {
        std::puts("leaving");
        std::fflush(stdout);
    });
    if (qEnvironmentVariableIsSet("SLOW_LEAVER_CLOSED"))
        ExitSignals::markLeaving();  // as the close button does
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

class TestProgramExit : public QObject {
    Q_OBJECT
private slots:
    void exitSignalRunsTheExitSequence_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void exitSignalRunsTheExitSequence()
    {
        QFETCH(int, signalNumber);
        CallUp p;
        QVERIFY(p.session);
        QCOMPARE(p.phone->status(), status::Connected);
        ExitSignals exitSignals;
        QVERIFY(exitSignals.installed());
        QCOMPARE(ExitSignals::handled(), (QList<int>{SIGTERM, SIGINT, SIGHUP}));
        connect(&exitSignals, &ExitSignals::received, &p.exits, &ProgramExit::leave);

        QCOMPARE(::kill(::getpid(), signalNumber), 0);
        QTRY_COMPARE(p.quits, 1);
        QCOMPARE(p.terminations(), kShutdownOnce);
        QVERIFY(p.accountErased());
        QVERIFY(!p.w->isVisible());
        QVERIFY(p.exits.leaving());

        // After the event loop: the engine still runs until it reports the end.
        QTimer::singleShot(30, [&p] { p.engine.raiseSession(p.session, SessionState::Disconnected); });
        p.exits.waitForCallEnd(60000);
        QCOMPARE(p.phone->status(), status::Disconnected);
        // The sequence after the loop finds it done: nothing runs twice.
        p.exits.closeWindows();
        QCOMPARE(p.terminations(), kShutdownOnce);
    }

    // The session manager's quit (or any other) ends the event loop without the
    // window's help: what runs after the loop does the exit sequence.
    void quitFromElsewhereRunsTheExitSequence()
    {
        CallUp p;
        QVERIFY(p.session);
        p.exits.closeWindows();
        QCOMPARE(p.terminations(), kShutdownOnce);
        QVERIFY(p.accountErased());
        QVERIFY(!p.w->isVisible());
        QCOMPARE(p.quits, 0);
    }

    // The close button's own sequence counts as leaving: nothing runs twice.
    void closeButtonIsLeavingToo()
    {
        CallUp p;
        QVERIFY(p.session);
        p.w->button(QStringLiteral("Picture40"))->click();
        QVERIFY(p.exits.leaving());
        p.exits.leave();
        QCOMPARE(p.terminations(), kShutdownOnce);
        QVERIFY(p.accountErased());
    }

    // A dialog open over the window runs a loop of its own; leaving closes it too.
    void leavingClosesAnOpenDialog()
    {
        CallUp p;
        QVERIFY(p.session);
        QDialog dialog(p.w.get());
        bool closedByLeaving = false;
        QTimer::singleShot(0, [&] {
            p.exits.leave();
            closedByLeaving = !dialog.isVisible();
        });
        QTimer::singleShot(20000, &dialog, &QDialog::reject);  // only so that a failure does not hang
        dialog.exec();
        QVERIFY(closedByLeaving);
        QCOMPARE(p.terminations(), kShutdownOnce);
        QCOMPARE(p.quits, 1);
    }

    // A signal while the login dialog is up at start-up: the dialog closes, as
    // does anything shown after it (a message that was up gives way to the
    // dialog behind it), and nothing is registered.
    void leavingDuringTheLoginDialog()
    {
        fake::PhoneWithWindow p(QStringLiteral("sip.test.invalid"));
        int quits = 0;
        ProgramExit exits(*p.w, *p.phone, [&quits] { ++quits; });
        bool messageClosed = false;
        bool dialogClosed = false;
        bool gaveUp = false;  // a dialog closed only by its own bound
        p.dialogs.loginScript = [&] {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Softphone"), QStringLiteral("a message first"));
            QTimer::singleShot(0, &exits, &ProgramExit::leave);
            // Only so that a failure does not hang.
            QTimer::singleShot(20000, &box, [&] { gaveUp = true, box.reject(); });
            box.exec();
            messageClosed = true;
            QDialog login;
            QTimer::singleShot(20000, &login, [&] { gaveUp = true, login.reject(); });
            login.exec();
            dialogClosed = true;
            return LoginOutcome::Dismissed;
        };
        QVERIFY(!p.w->startUp());
        QVERIFY(messageClosed && dialogClosed);
        QVERIFY(!gaveUp);
        QCOMPARE(quits, 1);
        QCOMPARE(p.engine.clientsMade, 0);
        QVERIFY(p.engine.profilesCreated.isEmpty());
    }

    // An engine that never reports the end does not keep the program.
    void theWaitForTheCallsEndIsBounded()
    {
        CallUp p;
        QVERIFY(p.session);
        p.exits.leave();
        p.exits.waitForCallEnd(100);
        QCOMPARE(p.phone->status(), status::Connected);
    }

    void secondSignalEndsTheProcessAtOnce_data()
    {
        QTest::addColumn<bool>("closeButtonFirst");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("second SIGTERM") << false << SIGTERM;
        QTest::newRow("SIGINT after the close button") << true << SIGINT;
    }

    void secondSignalEndsTheProcessAtOnce()
    {
        QFETCH(bool, closeButtonFirst);
        QFETCH(int, signalNumber);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SLOW_LEAVER"), QStringLiteral("1"));
        if (closeButtonFirst)
            env.insert(QStringLiteral("SLOW_LEAVER_CLOSED"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        QByteArray out;
        QVERIFY(QTest::qWaitFor([&] { return (out += child.readAllStandardOutput()).contains("ready"); }, 20000));
        if (!closeButtonFirst) {
            QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signalNumber), 0);
            QVERIFY(QTest::qWaitFor([&] { return (out += child.readAllStandardOutput()).contains("leaving"); }, 20000));
            QCOMPARE(child.state(), QProcess::Running);
        }
        QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signalNumber), 0);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 128 + signalNumber);
    }
};

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("SLOW_LEAVER"))
        return runSlowLeaver(argc, argv);
    QApplication app(argc, argv);
    TestProgramExit test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programexit.moc"
