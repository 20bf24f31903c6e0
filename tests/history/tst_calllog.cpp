/*
 * Tests of CallLog::record, with a fake notifier that collects every notice it is given. A history
 * path taken by a write-only file, a named pipe or a symlink to a device must make record return
 * false at once and leave the file untouched. Such a history gives exactly one notice, however
 * many calls are recorded. A read-only history is refused with no notice, and an ordinary history
 * gets the new entry line.
 */
#include "history/CallLog.h"
#include "tests/support/Fakes.h"
#include "history/RecentCallFile.h"
#include "tests/support/SpecialFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTest>

// Every hang-up records the call before the call is ended: whatever sits where the
// history should be, recording returns at once, leaves it alone and says so once.
class TestCallLog : public QObject {
    Q_OBJECT
private slots:
    void hostileHistoryAtHangUp_data()
    {
        using specialfiles::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::newRow("writable, not readable") << Kind::WriteOnly;
        QTest::newRow("named pipe") << Kind::Fifo;
        QTest::newRow("symlink to /dev/zero") << Kind::DevZero;
        QTest::newRow("symlink to /dev/urandom") << Kind::DevUrandom;
    }
    void hostileHistoryAtHangUp()
    {
        QFETCH(specialfiles::Kind, kind);
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        QVERIFY(specialfiles::make(kind, file.path(), "1--Duration: 0:0:1\r\n"));
        // Taken before any recording, so the check at the end can prove the special file was not
        // touched.
        const QByteArray before = specialfiles::fingerprint(file.path());
        fake::RecordingNotifier notifier;
        CallLog log(file, &notifier);
        {
            // Runs the recording without root's power to ignore file modes; if that power cannot
            // be given up, the test is skipped rather than passing for the wrong reason.
            specialfiles::ActAsOrdinaryUser user(dir.path(), {file.path()}, kind == specialfiles::Kind::WriteOnly);
            if (!user.effective())
                QSKIP("root could not give up its file powers here");
            QVERIFY(!log.record(QStringLiteral("5550100"), 0, 3, 7));
            // A second failing call checks that the notice is not repeated: the count below must
            // still be one.
            QVERIFY(!log.record(QStringLiteral("5550101"), 0, 0, 9));
        }
        // Waits while processing events, so a notice delivered later through the event loop is
        // still counted.
        QTRY_COMPARE(notifier.notices.size(), 1);
        QVERIFY(notifier.texts().first().startsWith(QStringLiteral("The call history cannot be saved")));
        QCOMPARE(specialfiles::fingerprint(file.path()), before);
    }

    // A history the user made read-only stays as it is, without a word.
    void readOnlyHistoryIsLeftSilently()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        // The read creates the empty file, so chmod has a file to act on.
        QVERIFY(file.ReadRecentCalls().isEmpty());
        QVERIFY(::chmod(QFile::encodeName(file.path()).constData(), 0444) == 0);
        fake::RecordingNotifier notifier;
        CallLog log(file, &notifier);
        QVERIFY(!log.record(QStringLiteral("5550100"), 0, 3, 7));
        // Lets any queued notice arrive before the check that none came.
        QCoreApplication::processEvents();
        QVERIFY(notifier.notices.isEmpty());
        QVERIFY(file.ReadRecentCalls().isEmpty());
    }

    void recordsTheCall()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        fake::RecordingNotifier notifier;
        CallLog log(file, &notifier);
        QVERIFY(log.record(QStringLiteral("5550100"), 0, 3, 7));
        // The entry is the number, "--Duration: " and h:m:s with no zero padding.
        QCOMPARE(file.ReadRecentCalls(), QStringList{"5550100--Duration: 0:3:7"});
        QCoreApplication::processEvents();
        QVERIFY(notifier.notices.isEmpty());
    }
};

QTEST_MAIN(TestCallLog)
#include "tst_calllog.moc"
