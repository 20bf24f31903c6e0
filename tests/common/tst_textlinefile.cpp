#include "common/TextLineFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <QTest>

namespace {

// A forked child, killed and reaped once: by kill(), or when it goes out of scope.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ~ChildProcess() { kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid;
};

}  // namespace

class TestTextLineFile : public QObject {
    Q_OBJECT
private slots:
    void splitLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("lone cr stays in its line") << QByteArray("a\rb\r\nc\r") << QStringList{"a\rb", "c\r"};
        QTest::newRow("lf alone ends a line") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("last line unterminated") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
        QTest::newRow("cr before cr lf stays") << QByteArray("a\r\r\n") << QStringList{"a\r"};
        QTest::newRow("utf-8") << QByteArray("J\xc3\xbcrgen--1\r\n") << QStringList{QString::fromUtf8("Jürgen--1")};
        QTest::newRow("windows-1252 line")
            << QByteArray("J\xfcrgen \x80\x93--1\r\n")
            << QStringList{QStringLiteral("J") + QChar(0xfc) + QStringLiteral("rgen ") + QChar(0x20ac) + QChar(0x201c)
                           + QStringLiteral("--1")};
    }
    void splitLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(TextLineFile::splitLines(bytes), lines);
    }

    // What a rewrite does not change stays as it was read: the byte order mark, a
    // CR inside a line, a line in another code page.
    void rewriteKeepsWhatItDidNotChange_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "Anna--1\r\n") << QByteArray("\xEF\xBB\xBF" "Anna--1\r\nNew--9\r\n");
        QTest::newRow("lone cr") << QByteArray("Shop\rBack--1\r\n") << QByteArray("Shop\rBack--1\r\nNew--9\r\n");
        QTest::newRow("windows-1252 line")
            << QByteArray("J\xfcrgen--1\nZo\xc3\xab--2\n") << QByteArray("J\xfcrgen--1\r\nZo\xc3\xab--2\r\nNew--9\r\n");
        QTest::newRow("mark inside the file stays a character")
            << QByteArray("a\r\n\xEF\xBB\xBF" "b\r\n") << QByteArray("a\r\n\xEF\xBB\xBF" "b\r\nNew--9\r\n");
    }
    void rewriteKeepsWhatItDidNotChange()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        for (const auto durability : {TextLineFile::Durability::Synced, TextLineFile::Durability::Unsynced}) {
            QTemporaryDir dir;
            TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
            QVERIFY(testfiles::write(file.path(), before));
            QStringList lines;
            QVERIFY(file.read(lines, 1024, 100));
            lines.append(QStringLiteral("New--9"));
            QVERIFY(file.write(lines, durability));
            QCOMPARE(testfiles::read(file.path()), after);
        }
    }

    // Only a regular file is read, and a file that was not read is left as it is.
    void notARegularFileIsLeftAlone_data()
    {
        QTest::addColumn<specialfiles::Kind>("kind");
        QTest::newRow("named pipe") << specialfiles::Kind::Fifo;
        QTest::newRow("symlink to /dev/zero") << specialfiles::Kind::DevZero;
        QTest::newRow("symlink to /dev/urandom") << specialfiles::Kind::DevUrandom;
        QTest::newRow("folder") << specialfiles::Kind::Folder;
    }
    void notARegularFileIsLeftAlone()
    {
        QFETCH(specialfiles::Kind, kind);
        QTemporaryDir dir;
        TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
        QVERIFY(specialfiles::make(kind, file.path()));
        const QByteArray before = specialfiles::fingerprint(file.path());
        for (const bool head : {false, true}) {
            QStringList lines{"stale"};
            QVERIFY(!(head ? file.readHead(lines, 5, 1024) : file.read(lines, 1024, 100)));
            QVERIFY(lines.isEmpty());
            QVERIFY2(file.errorString().contains(QStringLiteral("not a regular file")), qPrintable(file.errorString()));
            QVERIFY(!file.write({QStringLiteral("x")}));
            QCOMPARE(specialfiles::fingerprint(file.path()), before);
        }
    }

    void unreadableFileIsNotRewritten()
    {
        QTemporaryDir dir;
        TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
        QVERIFY(specialfiles::make(specialfiles::Kind::WriteOnly, file.path(), "kept\r\n"));
        {
            specialfiles::ActAsOrdinaryUser user(dir.path(), {file.path()});
            if (!user.effective())
                QSKIP("root could not give up its file powers here");
            QStringList lines;
            QVERIFY(!file.read(lines, 1024, 100));
            QVERIFY(file.errorString().contains(QStringLiteral("cannot be read")));
            QVERIFY(!file.write({QStringLiteral("x")}));
        }
        ::chmod(QFile::encodeName(file.path()).constData(), 0600);
        QCOMPARE(testfiles::read(file.path()), QByteArray("kept\r\n"));
    }

    // The bounds hold however large the file claims to be: a sparse file of a
    // terabyte is refused or read only as far as needed, never loaded.
    void boundedReads_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("wholeFile");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("lines");
        const qint64 tera = qint64(1) << 40;
        QTest::newRow("whole: within the bound") << QByteArray("a\nb\n") << qint64(4) << true << true << QStringList{"a", "b"};
        QTest::newRow("whole: one byte over") << QByteArray("a\nb\n") << qint64(1025) << true << false << QStringList();
        QTest::newRow("whole: a terabyte") << QByteArray("a\n") << tera << true << false << QStringList();
        QTest::newRow("whole: too many lines") << QByteArray(101, '\n') << qint64(101) << true << false << QStringList();
        QTest::newRow("whole: too many lines, the last unterminated")
            << QByteArray(100, '\n') + 'x' << qint64(101) << true << false << QStringList();
        QTest::newRow("head: five lines, then a terabyte")
            << QByteArray("1\n2\r\n3\n4\n5\n6\n") << tera << false << true << QStringList{"1", "2", "3", "4", "5"};
        QTest::newRow("head: a terabyte without a line end") << QByteArray("1") << tera << false << false << QStringList();
        QTest::newRow("head: short file") << QByteArray("1\n2") << qint64(3) << false << true << QStringList{"1", "2"};
    }
    void boundedReads()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(bool, wholeFile);
        QFETCH(bool, ok);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
        if (!specialfiles::make(specialfiles::Kind::Sparse, file.path(), head, size))
            QSKIP("this file system has no sparse files that large");
        QStringList got;
        QCOMPARE(wholeFile ? file.read(got, 1024, 100) : file.readHead(got, 5, 1024), ok);
        QCOMPARE(got, lines);
        QCOMPARE(file.errorString().isEmpty(), ok);
    }

    void leftoversOfInterruptedRewritesGo()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const QStringList ours{"PhoneBook.txt.AbC123", "PhoneBook.txt.zzzzz9", "PhoneBook.txt.fNocPU"};
        const QStringList kept{"PhoneBook.txt",        "PhoneBook.txt.AbC12",   "PhoneBook.txt.AbC1234",
                               "PhoneBook.txt.bak-12", "PhoneBook.txt~",        "recentcall.txt.AbC123",
                               "xPhoneBook.txt.AbC123", "PhoneBook.txt.backup", "PhoneBook.txt.BACKUP"};
        for (const QString& name : ours + kept)
            QVERIFY(testfiles::write(folder.filePath(name), "x"));
        QCOMPARE(TextLineFile::removeLeftovers(folder.filePath(QStringLiteral("PhoneBook.txt"))), 3);
        QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
    }

    // A process killed in the middle of rewrites never leaves a partial file, and
    // what it leaves beside it is gone after the next start's clean-up.
    void killedDuringRewrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("PhoneBook.txt"));
        const QStringList a{QStringLiteral("Anna--1"), QString(2000, QLatin1Char('a'))};
        const QStringList b{QStringLiteral("Bert--2"), QString(64 * 1024, QLatin1Char('b'))};
        QVERIFY(TextLineFile(path).write(a));
        const QByteArray bytesA = testfiles::read(path);
        const QByteArray bytesB = TextLineFile(path).encode(b);
        for (int round = 0; round < 20; ++round) {
            int started[2];
            QVERIFY(::pipe(started) == 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                TextLineFile file(path);
                for (unsigned i = 0;; ++i) {
                    file.write(i % 2 ? a : b, i % 4 < 2 ? TextLineFile::Durability::Synced
                                                        : TextLineFile::Durability::Unsynced);
                    if (i == 0)
                        (void)::write(started[1], "x", 1);
                }
            }
            // Killed on every way out of this round, a failed check included.
            ChildProcess writer(child);
            ::close(started[1]);
            char byte = 0;
            const bool running = ::read(started[0], &byte, 1) == 1;
            ::close(started[0]);
            QVERIFY(running);
            QTest::qWait(round % 5);  // somewhere in its rewrites, not a condition waited for
            writer.kill();
            const QByteArray now = testfiles::read(path);
            QVERIFY2(now == bytesA || now == bytesB, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
            TextLineFile::removeLeftovers(path);
            // Left: the file, and at most a rare temporary name of one kind of
            // character only, which the clean-up keeps on purpose (see there).
            QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            QVERIFY(left.removeOne(QStringLiteral("PhoneBook.txt")));
            for (const QString& name : std::as_const(left)) {
                const QString tail = name.mid(QStringLiteral("PhoneBook.txt.").size());
                const bool oneKind = std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isLower(); })
                    || std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isUpper(); })
                    || std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isDigit(); });
                QVERIFY2(oneKind, qPrintable(name));
                QFile::remove(dir.filePath(name));
            }
        }
    }

    void missingFileIsCreatedEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/PhoneBook.txt"));
        TextLineFile file(path);
        QStringList lines{"stale"};
        QVERIFY(file.read(lines, 1024, 100));
        QVERIFY(lines.isEmpty());
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void writeUsesCrLfAndUtf8()
    {
        QTemporaryDir dir;
        TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
        QVERIFY(file.write({QStringLiteral("Anna--123"), QString::fromUtf8("Zoë--9")}));
        QFile f(file.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("Anna--123\r\nZo\xc3\xab--9\r\n"));
    }

    void failedWriteKeepsOldContent()
    {
        QTemporaryDir dir;
        TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
        QVERIFY(file.write({QStringLiteral("old")}));
        {
            FileSizeLimit limit(8);  // the new content needs more
            QVERIFY(!file.write({QStringLiteral("a much longer new line")}));
        }
        QVERIFY(!file.errorString().isEmpty());
        QStringList lines;
        QVERIFY(file.read(lines, 1024, 100));
        QCOMPARE(lines, QStringList{"old"});
    }

    void folderThatCannotBeMade()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TextLineFile file(dir.filePath(QStringLiteral("blocker/f.txt")));
        QStringList lines;
        QVERIFY(!file.read(lines, 1024, 100));
        QVERIFY(!file.write({QStringLiteral("x")}));
        QVERIFY(file.errorString().contains(QStringLiteral("blocker")));
    }
};

QTEST_GUILESS_MAIN(TestTextLineFile)
#include "tst_textlinefile.moc"
