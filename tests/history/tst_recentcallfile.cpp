/*
 * Tests of RecentCallFile: formatting and splitting entry lines, and how AddRecentCall and
 * ReadRecentCalls treat the file on disk. A read keeps the first five lines, newest first, and
 * creates a missing file. An add puts the new line in front, cuts to five lines and writes CRLF
 * endings, keeping a byte order mark, foreign bytes and the file's Windows-1252 encoding as found.
 * Files that cannot be read are never rewritten and leave an error text. Read-only ones are left
 * alone and reported through failedReadOnly, and a failed write keeps the old file and leaves no
 * other file behind.
 */
#include "history/RecentCallFile.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using testfiles::read;
using testfiles::write;

class TestRecentCallFile : public QObject {
    Q_OBJECT
private slots:
    void entryLine_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("s");
        QTest::addColumn<QString>("line");
        // (0, 3, 7) gives 0:3:7: no field is padded with zeros.
        QTest::newRow("three minutes") << "5550100" << 0 << 3 << 7 << "5550100--Duration: 0:3:7";
        QTest::newRow("no leading zeros") << "0044201" << 1 << 2 << 5 << "0044201--Duration: 1:2:5";
        QTest::newRow("empty number") << "" << 0 << 0 << 0 << "--Duration: 0:0:0";
        QTest::newRow("keys after dialling") << "555*1#" << 0 << 0 << 59 << "555*1#--Duration: 0:0:59";
        // The number is put in literally, not read as format placeholders.
        QTest::newRow("placeholders in the number") << "%2%1" << 0 << 3 << 7 << "%2%1--Duration: 0:3:7";
    }
    void entryLine()
    {
        QFETCH(QString, number);
        QFETCH(int, h);
        QFETCH(int, m);
        QFETCH(int, s);
        QFETCH(QString, line);
        QCOMPARE(RecentCallFile::entryLine(number, h, m, s), line);
    }

    void numberOf_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("number");
        QTest::newRow("entry") << "5550100--Duration: 0:3:7"
                               << "5550100";
        // Without a "--" the whole line is the number.
        QTest::newRow("no separator") << "hand written"
                                      << "hand written";
        QTest::newRow("empty") << ""
                               << "";
        // Only the first "--" splits: "1--2--3" gives "1".
        QTest::newRow("first separator wins") << "1--2--3"
                                              << "1";
    }
    void numberOf()
    {
        QFETCH(QString, line);
        QFETCH(QString, number);
        QCOMPARE(RecentCallFile::numberOf(line), number);
    }

    void addRecentCall_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The line AddRecentCall("777", 0, 1, 0) must produce, with its CRLF.
        const QByteArray neu = "777--Duration: 0:1:0\r\n";
        QTest::newRow("no file") << QByteArray("<missing>") << neu;
        QTest::newRow("empty file") << QByteArray() << neu;
        QTest::newRow("four lines") << QByteArray("1\r\n2\r\n3\r\n4\r\n") << neu + "1\r\n2\r\n3\r\n4\r\n";
        // Five old lines plus the new one make six, so the last, "5", is dropped.
        QTest::newRow("five lines drop the oldest")
            << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n") << neu + "1\r\n2\r\n3\r\n4\r\n";
        // LF endings become CRLF, and of eight lines only the first four follow the new one.
        QTest::newRow("hand-edited eight lines")
            << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n") << neu + "1\r\n2\r\n3\r\n4\r\n";
        // An empty line counts as an entry and keeps its place.
        QTest::newRow("empty line keeps its place") << QByteArray("1\r\n\r\n3\r\n") << neu + "1\r\n\r\n3\r\n";
    }
    void addRecentCall()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        if (before != "<missing>")
            write(file.path(), before);
        QVERIFY(file.AddRecentCall(QStringLiteral("777"), 0, 1, 0));
        QCOMPARE(read(file.path()), after);
    }

    void readCreatesMissingFile()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        QVERIFY(file.ReadRecentCalls().isEmpty());
        QCOMPARE(read(file.path()), QByteArray());
    }

    void readKeepsNewestFirstAndAtMostFive()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        write(file.path(), "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n");
        // Six lines in the file, so only a to e come back, in file order.
        QCOMPARE(file.ReadRecentCalls(), (QStringList{"a", "b", "c", "d", "e"}));
    }

    // A history that could not be read stays as it is: not replaced by the one new
    // line, not followed into a device, not waited for on a pipe.
    void fileThatCannotBeReadIsNeverRewritten_data()
    {
        using specialfiles::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::newRow("writable, not readable") << Kind::WriteOnly << QByteArray("1--Duration: 0:0:1\r\n") << qint64(0);
        QTest::newRow("named pipe") << Kind::Fifo << QByteArray() << qint64(0);
        QTest::newRow("symlink to /dev/zero") << Kind::DevZero << QByteArray() << qint64(0);
        QTest::newRow("symlink to /dev/urandom") << Kind::DevUrandom << QByteArray() << qint64(0);
        QTest::newRow("folder") << Kind::Folder << QByteArray() << qint64(0);
        QTest::newRow("symlink to a folder") << Kind::LinkToFolder << QByteArray() << qint64(0);
        QTest::newRow("symlink to a device node") << Kind::LinkToDeviceNode << QByteArray() << qint64(0);
        // A sparse file of 2^40 bytes that starts with "1" and has no line end anywhere, so its
        // first line never ends.
        QTest::newRow("a terabyte without a line end") << Kind::Sparse << QByteArray("1") << (qint64(1) << 40);
    }
    void fileThatCannotBeReadIsNeverRewritten()
    {
        QFETCH(specialfiles::Kind, kind);
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        if (!specialfiles::make(kind, file.path(), head, size))
            QSKIP("this file system cannot make that file");
        const QByteArray before = specialfiles::fingerprint(file.path());
        {
            // Same as in the call log test: file modes apply, or the test is skipped.
            specialfiles::ActAsOrdinaryUser user(dir.path(), {file.path()}, kind == specialfiles::Kind::WriteOnly);
            if (!user.effective())
                QSKIP("root could not give up its file powers here");
            QVERIFY(file.ReadRecentCalls().isEmpty());
            QVERIFY(!file.errorString().isEmpty());
            // After a failed read, the add must refuse too and not replace the history with the
            // one new line.
            QVERIFY(!file.AddRecentCall(QStringLiteral("777"), 0, 1, 0));
            QVERIFY(!file.errorString().isEmpty());
        }
        // Neither the bytes nor the kind of file may change.
        QCOMPARE(specialfiles::fingerprint(file.path()), before);
        const QStringList left =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        // The folder may hold nothing beyond the history path and, when it exists, the link's
        // target; any further entry would be a file left over from a rewrite.
        QCOMPARE(left.size(), QFileInfo(specialfiles::linkTarget(file.path())).exists() ? 2 : 1);
    }

    // A history made read-only (its file or its folder) is left exactly as it was,
    // bytes and mode, and nothing is said; also when the phone runs as root.
    void readOnlyHistoryStaysAsItWas_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("file made read-only") << 0444 << 0755;
        QTest::newRow("folder made read-only") << 0644 << 0555;
    }
    void readOnlyHistoryStaysAsItWas()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
        RecentCallFile file(folder);
        write(file.path(), "1--Duration: 0:0:1\r\n");
        // A 0444 file or a 0555 folder: either one stops the rewrite.
        QVERIFY(::chmod(QFile::encodeName(file.path()).constData(), mode_t(fileMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
        const QByteArray before = specialfiles::fingerprint(file.path());
        QCOMPARE(file.ReadRecentCalls(), QStringList{"1--Duration: 0:0:1"});
        QVERIFY(!file.AddRecentCall(QStringLiteral("777"), 0, 1, 0));
        // The refusal is reported as read-only, so CallLog can stay silent about it.
        QVERIFY(file.failedReadOnly());
        QCOMPARE(specialfiles::fingerprint(file.path()), before);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(read(file.path()), QByteArray("1--Duration: 0:0:1\r\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{RecentCallFile::FileName});
    }

    // A history that already holds Windows-1252 lines gets its new lines in
    // Windows-1252 too.
    void newLinesInTheFilesEncoding()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        // \xfc alone is not valid UTF-8, so the file counts as Windows-1252, and the new "é" is
        // written as the single byte \xe9.
        write(file.path(), "J\xfcrgen--Duration: 0:0:1\r\n");
        QVERIFY(file.AddRecentCall(QString::fromUtf8("555é"), 0, 1, 0));
        QCOMPARE(read(file.path()), QByteArray("555\xe9--Duration: 0:1:0\r\nJ\xfcrgen--Duration: 0:0:1\r\n"));
    }

    // The five newest entries are at the start: a huge file is read no further.
    void hugeFileIsReadOnlyAsFarAsNeeded()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        if (!specialfiles::make(specialfiles::Kind::Sparse, file.path(), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n",
                                qint64(1) << 40))
            QSKIP("this file system has no sparse files that large");
        // Only the first five lines are read; the terabyte behind them is never reached.
        QCOMPARE(file.ReadRecentCalls(), (QStringList{"1", "2", "3", "4", "5"}));
        QVERIFY(file.AddRecentCall(QStringLiteral("777"), 0, 1, 0));
        // The rewrite keeps just five lines, so the huge sparse file becomes a few bytes long.
        QCOMPARE(read(file.path()), QByteArray("777--Duration: 0:1:0\r\n1\r\n2\r\n3\r\n4\r\n"));
    }

    // What the phone does not understand it writes back as it found it.
    void foreignLinesComeBackAsTheyWere()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        // A byte order mark, a lone CR inside a line and a non-UTF-8 byte: the lone CR does not
        // end the line, and all of these come back unchanged behind the new line.
        write(file.path(), "\xEF\xBB\xBF"
                           "1\r2--Duration: 0:0:1\r\n\xfc--x\r\n");
        QVERIFY(file.AddRecentCall(QStringLiteral("777"), 0, 1, 0));
        QCOMPARE(read(file.path()), QByteArray("\xEF\xBB\xBF"
                                               "777--Duration: 0:1:0\r\n1\r2--Duration: 0:0:1\r\n\xfc--x\r\n"));
    }

    // The rewrite does not wait for the disk, but it still replaces the file in one
    // step: a full disk keeps the old history and leaves nothing behind.
    void failedWriteKeepsTheHistory()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        write(file.path(), "1\r\n");
        {
            // Files are capped at 8 bytes here, while the new content "777--Duration:
            // 0:1:0\r\n1\r\n" is 25 bytes, so the write fails.
            FileSizeLimit limit(8);
            QVERIFY(!file.AddRecentCall(QStringLiteral("777"), 0, 1, 0));
        }
        QVERIFY(!file.errorString().isEmpty());
        QCOMPARE(read(file.path()), QByteArray("1\r\n"));
        // No temporary file is left next to the history.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{RecentCallFile::FileName});
    }

    // A history kept elsewhere through a symlink stays there.
    void symlinkToARegularFileIsFollowed()
    {
        QTemporaryDir dir;
        RecentCallFile file(dir.path());
        const QString real = dir.filePath(QStringLiteral("elsewhere.txt"));
        write(real, "1\r\n");
        QVERIFY(QFile::link(real, file.path()));
        QVERIFY(file.AddRecentCall(QStringLiteral("777"), 0, 1, 0));
        // The path is still the same link, and the new line went into its target.
        QCOMPARE(QFileInfo(file.path()).symLinkTarget(), real);
        QCOMPARE(read(real), QByteArray("777--Duration: 0:1:0\r\n1\r\n"));
    }

    void unwritableFolderFinishesAndSaysWhy()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder path names an ordinary file, so nothing can be created under it.
        RecentCallFile file(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(file.ReadRecentCalls().isEmpty());
        QVERIFY(!file.AddRecentCall(QStringLiteral("1"), 0, 0, 1));
        QVERIFY(!file.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecentCallFile)
#include "tst_recentcallfile.moc"
