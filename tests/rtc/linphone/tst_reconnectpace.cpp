// How often a lost connection to the server is tried again: once per loss
// while an attempt is pending, at most ReconnectPace::Attempts times until the
// account registers again, each after a delay between half and all of the
// pace's delay.
#include "rtc/linphone/ReconnectPace.h"

#include <QTest>

namespace {

// Short, so that a row runs its attempts in a moment.
constexpr int kDelayMs = 40;

}  // namespace

class tst_ReconnectPace : public QObject {
    Q_OBJECT

private slots:
    // Each step of a script: 'l' the connection was lost or an attempt failed
    // (what the account's failed registration tells), 'w' the pending attempt
    // runs, 'r' registered again (or a new login).
    void attempts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("pendingAtEnd");
        QTest::newRow("a lost connection is tried again") << "lw" << 1 << false;
        // Nor do they use up the attempts.
        QTest::newRow("losses told while an attempt is pending add none")
            << QStringLiteral("lllw").repeated(ReconnectPace::Attempts) << ReconnectPace::Attempts << false;
        QTest::newRow("each failed attempt schedules the next") << "lwlwlw" << 3 << false;
        QTest::newRow("then the engine's own pace")
            << QStringLiteral("lw").repeated(ReconnectPace::Attempts + 3) << ReconnectPace::Attempts << false;
        QTest::newRow("registered again: a later loss starts afresh")
            << QStringLiteral("lw").repeated(ReconnectPace::Attempts) + QStringLiteral("r") + QStringLiteral("lwlw")
            << ReconnectPace::Attempts + 2 << false;
        QTest::newRow("registered again in the middle of the attempts")
            << QStringLiteral("lw").repeated(5) + QStringLiteral("r") + QStringLiteral("lw").repeated(12)
            << 5 + ReconnectPace::Attempts << false;
        QTest::newRow("registered before the attempt: it is not made") << "lr" << 0 << false;
        QTest::newRow("an attempt waits its delay") << "l" << 0 << true;
    }
    void attempts()
    {
        QFETCH(QString, script);
        QFETCH(int, attempts);
        QFETCH(bool, pendingAtEnd);
        ReconnectPace pace(kDelayMs);
        int made = 0;
        pace.onAttempt = [&made] { ++made; };
        for (const QChar step : script) {
            switch (step.toLatin1()) {
            case 'l': {
                const bool pending = pace.pending();
                pace.failed();
                if (pace.pending() && !pending) {
                    // Spread so that many phones do not come back at one moment,
                    // never sooner than half the delay.
                    QVERIFY2(pace.pendingDelayMs() >= kDelayMs / 2 && pace.pendingDelayMs() <= kDelayMs,
                             qPrintable(QString::number(pace.pendingDelayMs())));
                }
                break;
            }
            case 'w':
                QTRY_VERIFY(!pace.pending());
                break;
            case 'r':
                pace.reset();
                QVERIFY(!pace.pending());
                break;
            default:
                QFAIL("unknown step");
            }
        }
        QCOMPARE(made, attempts);
        QCOMPARE(pace.pending(), pendingAtEnd);
    }

    // Without anyone to run them, attempts still pass (a login not finished).
    void attemptWithoutCallback()
    {
        ReconnectPace pace(kDelayMs);
        pace.failed();
        QVERIFY(pace.pending());
        QTRY_VERIFY(!pace.pending());
    }
};

QTEST_GUILESS_MAIN(tst_ReconnectPace)
#include "tst_reconnectpace.moc"
