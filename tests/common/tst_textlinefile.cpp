/*
 * Checks TextLineFile, which reads a text file into lines and rewrites it from a list of lines, on
 * real files in a fresh QTemporaryDir per test. Reading splits at CR LF or LF, decodes each line
 * as UTF-8 or else as Windows-1252, and refuses what is not a regular file or exceeds the byte and
 * line bounds passed in. Rewrites go through a dot-named temporary file beside the target, which
 * removeLeftovers deletes after an interrupted run. Many tests read and then write with the same
 * object, because what a read saw (the mark, the encoding, the bytes of untouched lines) shapes
 * the write.
 */
#include "common/TextLineFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTest>

namespace {

// A forked child, killed and reaped once: by kill(), or when it goes out of scope.
class ChildProcess {
public:
    // Takes charge of the pid that fork returned; a value of zero or less is treated as nothing to
    // kill.
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    // Killing in the destructor means a QVERIFY that returns early from a round still ends and
    // reaps the writer before the next round or the folder's removal.
    ~ChildProcess() { kill(); }
    // Copies are deleted so that no two objects send SIGKILL and waitpid to the same pid.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void kill()
    {
        // Zero marks a child already killed, so a second kill(), such as the destructor's after an
        // explicit call, does nothing.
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

// Each private slot is one test; a slot ending in _data fills the rows that QFETCH reads in the
// slot of the same name, which then runs once per row.
class TestTextLineFile : public QObject {
    Q_OBJECT
private slots:
    void splitLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        // An empty file gives no lines at all, not one empty line.
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        // Only LF, alone or after CR, ends a line: a CR followed by anything else, or at the very
        // end, stays in the text, so "c\r" keeps its CR.
        QTest::newRow("lone cr stays in its line") << QByteArray("a\rb\r\nc\r") << QStringList{"a\rb", "c\r"};
        QTest::newRow("lf alone ends a line") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        // Bytes after the last line end still form a line of their own.
        QTest::newRow("last line unterminated") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        // Empty lines are kept, but the final CR LF closes "x" without adding an empty fourth
        // line.
        QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
        // Of "\r\r\n" only the last CR and the LF form the line end, which leaves "a\r".
        QTest::newRow("cr before cr lf stays") << QByteArray("a\r\r\n") << QStringList{"a\r"};
        QTest::newRow("utf-8") << QByteArray("J\xc3\xbcrgen--1\r\n") << QStringList{QString::fromUtf8("Jürgen--1")};
        // These bytes are not valid UTF-8, so the line is decoded as Windows-1252, each byte
        // giving the character listed beside it.
        QTest::newRow("windows-1252 line") << QByteArray("J\xfcrgen \x80\x93--1\r\n")
                                           << QStringList{QStringLiteral("J") + QChar(0xfc) + QStringLiteral("rgen ")
                                                          + QChar(0x20ac) + QChar(0x201c) + QStringLiteral("--1")};
    }
    void splitLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        // splitLines is static and takes the bytes directly, so no file is involved here.
        QCOMPARE(TextLineFile::splitLines(bytes), lines);
    }

    // What a rewrite does not change stays as it was read: the byte order mark, a
    // CR inside a line, a line in another code page.
    void rewriteKeepsWhatItDidNotChange_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The mark is written back once at the start, neither dropped nor doubled, with the
        // appended line after the old one.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "Anna--1\r\n")
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "Anna--1\r\nNew--9\r\n");
        // The lone CR that was read into the line goes back out unchanged.
        QTest::newRow("lone cr") << QByteArray("Shop\rBack--1\r\n") << QByteArray("Shop\rBack--1\r\nNew--9\r\n");
        // Only LF ends these lines, yet the rewrite ends every line with CR LF; the first line's
        // Windows-1252 byte and the second line's UTF-8 bytes both stay as they were, though they
        // share one file.
        QTest::newRow("windows-1252 line")
            << QByteArray("J\xfcrgen--1\nZo\xc3\xab--2\n") << QByteArray("J\xfcrgen--1\r\nZo\xc3\xab--2\r\nNew--9\r\n");
        // Only a mark at the very start counts as one; here it belongs to line "b" and returns as
        // the same three bytes.
        QTest::newRow("mark inside the file stays a character") << QByteArray("a\r\n\xEF\xBB\xBF"
                                                                              "b\r\n")
                                                                << QByteArray("a\r\n\xEF\xBB\xBF"
                                                                              "b\r\nNew--9\r\n");
    }
    void rewriteKeepsWhatItDidNotChange()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // Both durability modes must give identical bytes; each pass gets its own folder, so the
        // second does not start from the first one's result.
        for (const auto durability : {TextLineFile::Durability::Synced, TextLineFile::Durability::Unsynced}) {
            QTemporaryDir dir;
            TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
            QVERIFY(testfiles::write(file.path(), before));
            QStringList lines;
            // The bounds are 1024 bytes and 100 lines, as boundedReads shows; reading first lets
            // the object keep the mark and the bytes of the lines it does not change.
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
        // A link to /dev/zero would give endless bytes if it were opened and read.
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
        // Taken before any call, so the check at the end of each pass compares against the
        // untouched state.
        const QByteArray before = specialfiles::fingerprint(file.path());
        // Both readHead and read must refuse, on the same object in turn.
        for (const bool head : {false, true}) {
            // The stale entry proves that a refused read empties the list rather than leaving old
            // lines in it.
            QStringList lines{"stale"};
            QVERIFY(!(head ? file.readHead(lines, 1024, 5) : file.read(lines, 1024, 100)));
            QVERIFY(lines.isEmpty());
            QVERIFY2(file.errorString().contains(QStringLiteral("not a regular file")), qPrintable(file.errorString()));
            // A write after a refused read is refused too, so nothing replaces the special file
            // with a regular one.
            QVERIFY(!file.write({QStringLiteral("x")}));
            QCOMPARE(specialfiles::fingerprint(file.path()), before);
        }
    }

    void unreadableFileIsNotRewritten()
    {
        QTemporaryDir dir;
        TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
        // The WriteOnly kind gives the file content but no read permission.
        QVERIFY(specialfiles::make(specialfiles::Kind::WriteOnly, file.path(), "kept\r\n"));
        {
            // The ordinary-user identity is meant for this brace scope only, so the checks inside
            // meet the permission bits as a normal user would.
            specialfiles::ActAsOrdinaryUser user(dir.path(), {file.path()});
            if (!user.effective())
                QSKIP("root could not give up its file powers here");
            QStringList lines;
            QVERIFY(!file.read(lines, 1024, 100));
            QVERIFY(file.errorString().contains(QStringLiteral("cannot be read")));
            // A file whose content could not be read is not rewritten, since writing a list
            // without that content would discard it.
            QVERIFY(!file.write({QStringLiteral("x")}));
        }
        ::chmod(QFile::encodeName(file.path()).constData(), 0600);
        // With read permission given back, the bytes written at the start are found unchanged
        // after both refused calls.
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
        // Two to the fortieth, 1099511627776 bytes; the file is sparse, so the disk holds little
        // beyond the head.
        const qint64 tera = qint64(1) << 40;
        // Four bytes and two lines, well within 1024 bytes and 100 lines.
        QTest::newRow("whole: within the bound")
            << QByteArray("a\nb\n") << qint64(4) << true << true << QStringList{"a", "b"};
        // Only the first four bytes hold data, but the size of 1025 is one byte over the bound of
        // 1024, and the read fails.
        QTest::newRow("whole: one byte over") << QByteArray("a\nb\n") << qint64(1025) << true << false << QStringList();
        QTest::newRow("whole: a terabyte") << QByteArray("a\n") << tera << true << false << QStringList();
        // 101 LF bytes make 101 empty lines: within the byte bound but one line over the bound of
        // 100.
        QTest::newRow("whole: too many lines")
            << QByteArray(101, '\n') << qint64(101) << true << false << QStringList();
        // 100 LFs and an unterminated "x" are also 101 lines, since the last line counts without
        // its line end.
        QTest::newRow("whole: too many lines, the last unterminated")
            << QByteArray(100, '\n') + 'x' << qint64(101) << true << false << QStringList();
        // readHead stops after five lines, so the sixth and the rest of the terabyte are never
        // read; the CR LF after "2" ends a line like the LFs.
        QTest::newRow("head: five lines, then a terabyte")
            << QByteArray("1\n2\r\n3\n4\n5\n6\n") << tera << false << true << QStringList{"1", "2", "3", "4", "5"};
        // No line end comes within the byte bound, so not even one line can be completed and the
        // head read fails.
        QTest::newRow("head: a terabyte without a line end")
            << QByteArray("1") << tera << false << false << QStringList();
        // A file that ends before five lines comes back as it is, the unterminated "2" included.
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
        // The Sparse kind writes the head and extends the file to the given size.
        if (!specialfiles::make(specialfiles::Kind::Sparse, file.path(), head, size))
            QSKIP("this file system has no sparse files that large");
        QStringList got;
        // wholeFile picks read with bounds 1024 and 100, or readHead with 1024 bytes and 5 lines.
        QCOMPARE(wholeFile ? file.read(got, 1024, 100) : file.readHead(got, 1024, 5), ok);
        QCOMPARE(got, lines);
        // The error string is empty exactly when the read succeeds.
        QCOMPARE(file.errorString().isEmpty(), ok);
    }

    // The clean-up at start takes only the temporary names a rewrite makes, and
    // only regular files among them: never a copy a person named, never a link.
    void leftoversOfInterruptedRewritesGo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // "file", "link" (to a file beside it), "folder"
        QTest::addColumn<bool>("removed");
        // A leftover's name is tied to the file passed to removeLeftovers; the second file lets a
        // row check that another file's leftovers are not taken.
        const QString book = QStringLiteral("PhoneBook.txt");
        const QString calls = QStringLiteral("recentcall.txt");
        // The form taken is a dot, the full file name, the marker, then exactly six letters or
        // digits; the rows below vary one part at a time.
        QTest::newRow("ours") << book << ".PhoneBook.txt.softphone-tmp-AbC123"
                              << "file" << true;
        QTest::newRow("ours, letters only") << book << ".PhoneBook.txt.softphone-tmp-zzzzzz"
                                            << "file" << true;
        QTest::newRow("ours, digits only") << book << ".PhoneBook.txt.softphone-tmp-123456"
                                           << "file" << true;
        QTest::newRow("ours, history") << calls << ".recentcall.txt.softphone-tmp-Q1w2E3"
                                       << "file" << true;
        // Copies a person might keep beside the file carry no marker and stay, whatever their
        // suffix.
        QTest::newRow("user's Backup") << book << "PhoneBook.txt.Backup"
                                       << "file" << false;
        QTest::newRow("user's bak001") << book << "PhoneBook.txt.bak001"
                                       << "file" << false;
        QTest::newRow("user's OLD123") << calls << "recentcall.txt.OLD123"
                                       << "file" << false;
        QTest::newRow("six mixed letters, no marker") << book << "PhoneBook.txt.AbC123"
                                                      << "file" << false;
        QTest::newRow("hidden, no marker") << book << ".PhoneBook.txt.AbC123"
                                           << "file" << false;
        // Five or seven characters after the marker do not match; only six do.
        QTest::newRow("five letters") << book << ".PhoneBook.txt.softphone-tmp-AbC12"
                                      << "file" << false;
        QTest::newRow("seven letters") << book << ".PhoneBook.txt.softphone-tmp-AbC1234"
                                       << "file" << false;
        // A dash among the six characters is neither a letter nor a digit.
        QTest::newRow("not a letter") << book << ".PhoneBook.txt.softphone-tmp-AbC12-"
                                      << "file" << false;
        // The right form, but for recentcall.txt, while PhoneBook.txt is the file being cleaned
        // for.
        QTest::newRow("another file's") << book << ".recentcall.txt.softphone-tmp-AbC123"
                                        << "file" << false;
        QTest::newRow("prefixed") << book << "x.PhoneBook.txt.softphone-tmp-AbC123"
                                  << "file" << false;
        QTest::newRow("without the dot") << book << "PhoneBook.txt.softphone-tmp-AbC123"
                                         << "file" << false;
        // A link or a folder with the exact name stays, since only regular files are removed.
        QTest::newRow("our name on a link") << book << ".PhoneBook.txt.softphone-tmp-AbC123"
                                            << "link" << false;
        QTest::newRow("our name on a folder") << book << ".PhoneBook.txt.softphone-tmp-AbC123"
                                              << "folder" << false;
    }
    void leftoversOfInterruptedRewritesGo()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QDir folder(dir.path());
        // The file itself and kept.txt must come through unchanged whatever the candidate is.
        QVERIFY(testfiles::write(folder.filePath(file), "x\r\n"));
        QVERIFY(testfiles::write(folder.filePath(QStringLiteral("kept.txt")), "kept"));
        const QString candidate = folder.filePath(name);
        // A link candidate points at kept.txt, so removing its target instead of the link itself
        // would show in the check of kept.txt.
        if (kind == QLatin1String("file"))
            QVERIFY(testfiles::write(candidate, "x"));
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("kept.txt")), candidate));
        else
            QVERIFY(folder.mkdir(name));
        // The return value counts the entries removed, here one or none.
        QCOMPARE(TextLineFile::removeLeftovers(folder.filePath(file)), removed ? 1 : 0);
        // exists() follows a link while isSymLink() sees the link itself, so the candidate counts
        // as present in any form.
        QCOMPARE(QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(), !removed);
        QCOMPARE(testfiles::read(folder.filePath(file)), QByteArray("x\r\n"));
        QCOMPARE(testfiles::read(folder.filePath(QStringLiteral("kept.txt"))), QByteArray("kept"));
    }

    // A file kept elsewhere through a link is rewritten beside its target, so its
    // leftovers are looked for there too.
    void leftoversBesideALinksTarget()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        QVERIFY(folder.mkdir(QStringLiteral("dotfiles")));
        QVERIFY(testfiles::write(folder.filePath(QStringLiteral("dotfiles/book.txt")), "x"));
        // PhoneBook.txt is a link into dotfiles, so rewrites happen next to book.txt and their
        // temporaries carry that name.
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("dotfiles/book.txt")),
                            folder.filePath(QStringLiteral("PhoneBook.txt"))));
        // Named after the link's target, not after PhoneBook.txt, and in the target's folder.
        const QString leftover = folder.filePath(QStringLiteral("dotfiles/.book.txt.softphone-tmp-AbC123"));
        // Named after the target but without the marker, so it must stay.
        const QString someonesCopy = folder.filePath(QStringLiteral("dotfiles/book.txt.AbC123"));
        QVERIFY(testfiles::write(leftover, "x"));
        QVERIFY(testfiles::write(someonesCopy, "x"));
        // Called with the link's path; only the marked file in the target's folder is removed.
        QCOMPARE(TextLineFile::removeLeftovers(folder.filePath(QStringLiteral("PhoneBook.txt"))), 1);
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(QFileInfo::exists(someonesCopy));
    }

    // A process killed in the middle of rewrites never leaves a partial file, and
    // what it leaves beside it is gone after the next start's clean-up.
    void killedDuringRewrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("PhoneBook.txt"));
        // About two kilobytes here and over 64 KiB in b, so a kill is likely to land while one of
        // the two is being written.
        const QStringList a{QStringLiteral("Anna--1"), QString(2000, QLatin1Char('a'))};
        const QStringList b{QStringLiteral("Bert--2"), QString(64 * 1024, QLatin1Char('b'))};
        QVERIFY(TextLineFile(path).write(a));
        const QByteArray bytesA = testfiles::read(path);
        // encode gives the bytes a write of b produces, without touching the file.
        const QByteArray bytesB = TextLineFile(path).encode(b);
        // Twenty rounds with waits of 0 to 4 ms spread the kill over different points of the
        // writer's loop.
        for (int round = 0; round < 20; ++round) {
            // The child reports over this pipe once its first rewrite has returned, so the parent
            // knows the loop is running.
            int started[2];
            QVERIFY(::pipe(started) == 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            // The child never leaves this loop and never returns into the test; only SIGKILL ends
            // it.
            if (child == 0) {
                TextLineFile file(path);
                for (unsigned i = 0;; ++i) {
                    // It alternates b and a, synced when i % 4 is 0 or 1 and unsynced when it is 2
                    // or 3: i = 0 writes b synced, i = 2 writes b unsynced, i = 3 writes a
                    // unsynced.
                    file.write(i % 2 ? a : b,
                               i % 4 < 2 ? TextLineFile::Durability::Synced : TextLineFile::Durability::Unsynced);
                    if (i == 0)
                        (void)::write(started[1], "x", 1);
                }
            }
            // Killed on every way out of this round, a failed check included.
            ChildProcess writer(child);
            ::close(started[1]);
            char byte = 0;
            // The parent has closed its write end, so this read returns 0 instead of blocking if
            // the child dies without writing; only the child's byte makes it true.
            const bool running = ::read(started[0], &byte, 1) == 1;
            ::close(started[0]);
            QVERIFY(running);
            QTest::qWait(round % 5);  // somewhere in its rewrites, not a condition waited for
            // kill waits for the child, so no write is still under way when the file is read.
            writer.kill();
            const QByteArray now = testfiles::read(path);
            // The file must hold one complete version, never part of one or a mix of both.
            QVERIFY2(now == bytesA || now == bytesB,
                     qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
            // The clean-up run at start; its count is not checked, since a round may leave nothing
            // behind.
            TextLineFile::removeLeftovers(path);
            // Hidden entries are listed because the temporaries start with a dot; only the file
            // itself may remain.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                     QStringList{QStringLiteral("PhoneBook.txt")});
        }
    }

    // A rewrite goes only where a regular file is or will be: whatever else sits
    // at the path (or at the end of a link there) is refused with the usual
    // message and left exactly as it was, and nothing is left beside it.
    void writeOnlyWhereARegularFileIs_data()
    {
        using specialfiles::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::newRow("named pipe") << Kind::Fifo;
        QTest::newRow("folder") << Kind::Folder;
        // Writing through this link would send the content nowhere while seeming to succeed.
        QTest::newRow("symlink to /dev/null") << Kind::LinkToDevNull;
        QTest::newRow("symlink to /dev/zero") << Kind::DevZero;
        QTest::newRow("symlink to a named pipe") << Kind::LinkToFifo;
        QTest::newRow("symlink to a folder") << Kind::LinkToFolder;
        QTest::newRow("symlink to a device node") << Kind::LinkToDeviceNode;
        // Refused as well, so a write never creates a new file at a link's missing target.
        QTest::newRow("symlink to nothing") << Kind::BrokenLink;
    }
    void writeOnlyWhereARegularFileIs()
    {
        QFETCH(specialfiles::Kind, kind);
        for (const auto durability : {TextLineFile::Durability::Synced, TextLineFile::Durability::Unsynced}) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("PhoneBook.txt"));
            if (!specialfiles::make(kind, path))
                QSKIP("making this needs root (mknod)");
            const QByteArray before = specialfiles::fingerprint(path);
            // The listing includes hidden entries, so a temporary left behind would show in the
            // final comparison.
            const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
            TextLineFile file(path);  // never read: the writer itself refuses
            QVERIFY(!file.write({QStringLiteral("Anna--1")}, durability));
            // Refusal is reported with the same wording whatever kind of entry sits at the path.
            QVERIFY2(file.errorString().contains(QStringLiteral("cannot be written")), qPrintable(file.errorString()));
            QCOMPARE(specialfiles::fingerprint(path), before);
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), entries);
        }
    }

    // A file whose write bits are off, or whose folder's are, keeps its bytes and
    // its mode; judged by the bits, so it holds for root too.
    void readOnlyIsLeftAsItWas_data()
    {
        // Modes are octal permission bits, as chmod takes them.
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("file r--r--r--") << 0444 << 0755;
        // The owner may read and search but not write.
        QTest::newRow("file r-x------") << 0500 << 0755;
        // Only others have a write bit; that alone does not make the file count as writable.
        QTest::newRow("file with only others' write bit") << 0446 << 0755;
        // The file's own bits allow writing, but its folder's do not, and that is enough for the
        // rewrite to be refused as read-only.
        QTest::newRow("folder r-xr-xr-x") << 0644 << 0555;
    }
    void readOnlyIsLeftAsItWas()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        for (const auto durability : {TextLineFile::Durability::Synced, TextLineFile::Durability::Unsynced}) {
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("data"));
            QVERIFY(QDir().mkpath(folder));
            const QString path = folder + QStringLiteral("/recentcall.txt");
            // Written before the modes are set, while the file and the folder still allow it.
            QVERIFY(testfiles::write(path, "1--Duration: 0:0:1\r\n"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0);
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
            // Taken after the chmod calls, so the mode is part of what must stay.
            const QByteArray before = specialfiles::fingerprint(path);
            TextLineFile file(path);
            QStringList lines;
            // Read-only does not stop reading: the head comes back, and the write is then tried
            // with a new first line.
            QVERIFY(file.readHead(lines, 1024, 5));
            lines.prepend(QStringLiteral("2--Duration: 0:0:2"));
            QVERIFY(!file.write(lines, durability));
            // failedReadOnly tells this refusal apart from other failures.
            QVERIFY(file.failedReadOnly());
            QVERIFY2(file.errorString().contains(QStringLiteral("read-only")), qPrintable(file.errorString()));
            QCOMPARE(specialfiles::fingerprint(path), before);
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            // The folder is writable again, for its listing and for QTemporaryDir's removal, and
            // the file still holds its one old line.
            QCOMPARE(testfiles::read(path), QByteArray("1--Duration: 0:0:1\r\n"));
            // No temporary file was left in the folder.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"recentcall.txt"});
        }
    }

    // A missing file in a read-only folder is not created there.
    void readOnlyFolderGetsNoNewFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        TextLineFile file(folder + QStringLiteral("/PhoneBook.txt"));
        QStringList lines;
        // A read of a missing file otherwise creates it empty, as missingFileIsCreatedEmpty shows;
        // in a 0555 folder that fails and is reported as read-only.
        QVERIFY(!file.read(lines, 1024, 100));
        QVERIFY(file.failedReadOnly());
        // The folder holds no entry at all, hidden ones included.
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }

    // A file keeps one encoding: Windows-1252 where it already holds such lines and
    // every character fits, else all of it UTF-8; new and UTF-8 files stay UTF-8.
    void oneEncodingPerFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QByteArray>("after");
        // One line with a byte that is not valid UTF-8, so the file reads as Windows-1252.
        const QByteArray cp = "J\xfcrgen--1\r\n";
        // ASCII fits, so the new line is appended as the same plain bytes.
        QTest::newRow("1252 + ascii") << cp << "Anna--2" << cp + "Anna--2\r\n";
        // The é fits Windows-1252 and is written as one byte.
        QTest::newRow("1252 + e acute") << cp << QString::fromUtf8("Zoé--2") << cp + "Zo\xe9--2\r\n";
        QTest::newRow("1252 + euro and quotes") << cp << QString::fromUtf8("€ “x”--2") << cp + "\x80 \x93x\x94--2\r\n";
        // Ł has no Windows-1252 byte, so the whole file turns to UTF-8: the old line's ü, one byte
        // before, becomes two.
        QTest::newRow("1252 + a letter outside it: all UTF-8")
            << cp << QString::fromUtf8("Łukasz--2") << QByteArray("J\xc3\xbcrgen--1\r\n\xc5\x81ukasz--2\r\n");
        // A mark at the start does not stop the lines from staying Windows-1252, and the mark
        // stays.
        QTest::newRow("1252 with a mark + e acute")
            << "\xEF\xBB\xBF" + cp << QString::fromUtf8("Zoé--2") << "\xEF\xBB\xBF" + cp + "Zo\xe9--2\r\n";
        // When the file turns to UTF-8 the mark is kept as well.
        QTest::newRow("1252 with a mark + outside: all UTF-8, mark kept")
            << "\xEF\xBB\xBF" + cp << QString::fromUtf8("Łukasz--2")
            << QByteArray("\xEF\xBB\xBF"
                          "J\xc3\xbcrgen--1\r\n\xc5\x81ukasz--2\r\n");
        // A file already holding both kinds keeps each old line's bytes, and the new line, which
        // fits, goes in as Windows-1252.
        QTest::newRow("mixed by an older version: old lines as they were")
            << cp + "Zo\xc3\xab--3\r\n"
            << QString::fromUtf8("Zoé--2") << cp + "Zo\xc3\xab--3\r\nZo\xe9--2\r\n";
        // A UTF-8 file stays UTF-8, so é becomes two bytes.
        QTest::newRow("UTF-8 + e acute") << QByteArray("Zo\xc3\xab--3\r\n") << QString::fromUtf8("Zoé--2")
                                         << QByteArray("Zo\xc3\xab--3\r\nZo\xc3\xa9--2\r\n");
        // Pure ASCII counts as UTF-8, so é goes in as two bytes.
        QTest::newRow("ascii + e acute") << QByteArray("Anna--1\r\n") << QString::fromUtf8("Zoé--2")
                                         << QByteArray("Anna--1\r\nZo\xc3\xa9--2\r\n");
        // An empty file starts out in UTF-8.
        QTest::newRow("empty + e acute") << QByteArray() << QString::fromUtf8("Zoé--2")
                                         << QByteArray("Zo\xc3\xa9--2\r\n");
    }
    void oneEncodingPerFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, added);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("PhoneBook.txt"));
        QVERIFY(testfiles::write(path, before));
        TextLineFile file(path);
        QStringList lines;
        QVERIFY(file.read(lines, 1024, 100));
        lines.append(added);
        QVERIFY(file.write(lines));
        QCOMPARE(testfiles::read(path), after);
        // The same text comes back, and the next rewrite by the same object (the
        // phone book keeps one) stays with the encoding the file now has.
        TextLineFile again(path);
        QStringList reread;
        QVERIFY(again.read(reread, 1024, 100));
        // The text read back equals what was written, in every row.
        QCOMPARE(reread, lines);
        // Writing the same lines again with the first object gives the same bytes, so a kept
        // object does not drift to another encoding.
        QVERIFY(file.write(lines));
        QCOMPARE(testfiles::read(path), after);
        // The new object, which only read the result, produces the same bytes too.
        QVERIFY(again.write(reread));
        QCOMPARE(testfiles::read(path), after);
    }

    // Windows-1252 both ways, the five bytes it leaves unassigned included: they
    // read as the C1 control of the same value and are written back as that byte,
    // whether the line is kept as it was read or written anew from its text.
    void windows1252Bytes_data()
    {
        QTest::addColumn<char>("byte");
        QTest::addColumn<QChar>("character");
        QTest::newRow("0x80 euro") << '\x80' << QChar(0x20AC);
        QTest::newRow("0x81 unassigned") << '\x81' << QChar(0x0081);
        QTest::newRow("0x8D unassigned") << '\x8D' << QChar(0x008D);
        QTest::newRow("0x8E Z caron") << '\x8E' << QChar(0x017D);
        QTest::newRow("0x8F unassigned") << '\x8F' << QChar(0x008F);
        QTest::newRow("0x90 unassigned") << '\x90' << QChar(0x0090);
        QTest::newRow("0x9D unassigned") << '\x9D' << QChar(0x009D);
        QTest::newRow("0x9F Y diaeresis") << '\x9F' << QChar(0x0178);
        QTest::newRow("0xA0 no-break space") << '\xA0' << QChar(0x00A0);
        QTest::newRow("0xFF y diaeresis") << '\xFF' << QChar(0x00FF);
    }
    void windows1252Bytes()
    {
        QFETCH(char, byte);
        QFETCH(QChar, character);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("PhoneBook.txt"));
        // A lone byte from 0x80 up is never valid UTF-8, so this line reads as Windows-1252.
        const QByteArray before = QByteArray("A") + byte + "--1\r\n";
        QVERIFY(testfiles::write(path, before));
        TextLineFile file(path);
        QStringList lines;
        QVERIFY(file.read(lines, 1024, 100));
        // The line reads with the character listed for the byte.
        QCOMPARE(lines, QStringList{QStringLiteral("A") + character + QStringLiteral("--1")});
        // The new line carries the same character as text, not as bytes that were read.
        lines.append(QStringLiteral("B") + character + QStringLiteral("--2"));
        QVERIFY(file.write(lines));
        // It is encoded back to the same byte, since the file stays Windows-1252.
        QCOMPARE(testfiles::read(path), before + "B" + byte + "--2\r\n");
    }

    // Every byte but the line end, in a line read and in a line written from its
    // text, comes back exactly; the characters are the ones Qt's own codec (ICU)
    // reads, an implementation independent of ours.
    void everyByteRoundTrips()
    {
        QByteArray all;
        // CR and LF are left out because they would end the line; the 254 bytes left include NUL
        // and every byte from 0x80 up.
        for (int b = 0; b < 256; ++b) {
            if (b != '\n' && b != '\r')
                all.append(static_cast<char>(b));
        }
        // Stateless, so decode() treats the bytes as one complete input.
        QStringDecoder icu("windows-1252", QStringDecoder::Flag::Stateless);
        // If Qt lacks this codec the test fails here rather than comparing against nothing.
        QVERIFY(icu.isValid());
        const QString expected = icu.decode(all);
        // decodeLine is static and takes one line's bytes without their line end.
        QCOMPARE(TextLineFile::decodeLine(all), expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recentcall.txt"));
        const QByteArray before = all + "\r\n";
        // The CR LF makes the file hold exactly one line.
        QVERIFY(testfiles::write(path, before));
        TextLineFile file(path);
        QStringList lines;
        QVERIFY(file.read(lines, 4096, 100));
        QCOMPARE(lines, QStringList{expected});
        // Written anew: the text, not the bytes it was read with.
        lines.prepend(QStringLiteral("x") + expected);
        QVERIFY(file.write(lines));
        // Encoding the new line's text gives back exactly the original bytes, ahead of the
        // untouched old line.
        QCOMPARE(testfiles::read(path), "x" + all + "\r\n" + before);
        TextLineFile again(path);
        QStringList reread;
        // A new object reads both lines back as the same text.
        QVERIFY(again.read(reread, 4096, 100));
        QCOMPARE(reread, lines);
    }

    void missingFileIsCreatedEmpty()
    {
        QTemporaryDir dir;
        // Neither the sub folder nor the file exists yet; read creates both.
        const QString path = dir.filePath(QStringLiteral("sub/PhoneBook.txt"));
        TextLineFile file(path);
        // The stale entry proves the list is emptied on success too.
        QStringList lines{"stale"};
        QVERIFY(file.read(lines, 1024, 100));
        QVERIFY(lines.isEmpty());
        QVERIFY(QFile::exists(path));
        // The file created is empty.
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    void writeUsesCrLfAndUtf8()
    {
        QTemporaryDir dir;
        TextLineFile file(dir.filePath(QStringLiteral("f.txt")));
        // No read came first, so there is no encoding or mark to keep: UTF-8 without a mark, CR LF
        // after every line, ë as two bytes.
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
            // The limit is meant for this brace scope: "old" with CR LF is 5 bytes, but the new
            // line with CR LF is 24, over the 8 allowed.
            FileSizeLimit limit(8);  // the new content needs more
            QVERIFY(!file.write({QStringLiteral("a much longer new line")}));
        }
        // The failed write leaves a message.
        QVERIFY(!file.errorString().isEmpty());
        QStringList lines;
        // The old line is still in the file, so the failed rewrite did not cut it short.
        QVERIFY(file.read(lines, 1024, 100));
        QCOMPARE(lines, QStringList{"old"});
    }

    void folderThatCannotBeMade()
    {
        QTemporaryDir dir;
        // A regular file named blocker sits where the folder for f.txt would go, so that folder
        // cannot be made.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TextLineFile file(dir.filePath(QStringLiteral("blocker/f.txt")));
        QStringList lines;
        QVERIFY(!file.read(lines, 1024, 100));
        QVERIFY(!file.write({QStringLiteral("x")}));
        // The message names the part of the path that was in the way.
        QVERIFY(file.errorString().contains(QStringLiteral("blocker")));
    }
};

// Runs without a GUI, which none of these tests need.
QTEST_GUILESS_MAIN(TestTextLineFile)
#include "tst_textlinefile.moc"
