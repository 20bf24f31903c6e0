#include "TextLineFile.h"
#include "FileSizeLimit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTextLineFile : public QObject {
    Q_OBJECT
private slots:
    void splitLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("cr alone ends a line") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("lf alone ends a line") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("last line unterminated") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
        QTest::newRow("cr cr lf is two lines") << QByteArray("a\r\r\n") << QStringList{"a", ""};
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

    void missingFileIsCreatedEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/PhoneBook.txt"));
        TextLineFile file(path);
        QStringList lines{"stale"};
        QVERIFY(file.read(lines));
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
        QVERIFY(file.read(lines));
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
        QVERIFY(!file.read(lines));
        QVERIFY(!file.write({QStringLiteral("x")}));
        QVERIFY(file.errorString().contains(QStringLiteral("blocker")));
    }
};

QTEST_GUILESS_MAIN(TestTextLineFile)
#include "tst_textlinefile.moc"
