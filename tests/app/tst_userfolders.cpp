// SPDX-License-Identifier: GPL-3.0-or-later
// Where the user's settings and files go, and a clear refusal when that cannot
// be told: never files at the root of the file system.
#include "app/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Checks userfolders::problem against combinations of HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, and
// checks that the built program started without them refuses to run.
class TestUserFolders : public QObject {
    Q_OBJECT
private slots:
    // Both tests use m_dir: as an existing absolute home in the table, and as the working and
    // runtime folder of the started program.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row gives values for HOME, XDG_CONFIG_HOME and XDG_DATA_HOME; an empty string leaves
    // that variable unset (see decides), and named is text the refusal must contain.
    void decides_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("named");  // a variable the message names

        const QString home = m_dir.path();
        // The test never creates this folder, yet rows that give it for both XDG variables still
        // expect a usable result, so those folders only need to be absolute.
        const QString absolute = m_dir.filePath(QStringLiteral("xdg"));
        const QString missing = m_dir.filePath(QStringLiteral("not-there"));
        QTest::newRow("home") << home << ""
                              << "" << true << "";
        QTest::newRow("home and both folders") << home << absolute << absolute << true << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "" << false << "HOME is not set";
        // Without HOME, both XDG folders must be given; with only one, the message names the other
        // (rows below).
        QTest::newRow("both folders, no home") << "" << absolute << absolute << true << "";
        QTest::newRow("config folder only") << "" << absolute << "" << false << "XDG_DATA_HOME";
        QTest::newRow("data folder only") << ""
                                          << "" << absolute << false << "XDG_CONFIG_HOME";
        QTest::newRow("relative home") << "home"
                                       << ""
                                       << "" << false << "not an absolute path";
        QTest::newRow("home that is not there") << missing << ""
                                                << "" << false << "not an existing folder";
        // Relative XDG folders with no HOME name both variables, while the same folders with a
        // good HOME are accepted (next row).
        QTest::newRow("relative folders") << ""
                                          << "config"
                                          << "data" << false << "XDG_CONFIG_HOME and XDG_DATA_HOME";
        QTest::newRow("relative folders, good home") << home << "config"
                                                     << "data" << true << "";
    }

    void decides()
    {
        QFETCH(QString, home);
        QFETCH(QString, configHome);
        QFETCH(QString, dataHome);
        QFETCH(bool, usable);
        QFETCH(QString, named);
        // Starts from an empty environment, not the system one, so the machine's own HOME cannot
        // leak into a row.
        QProcessEnvironment env;
        for (const auto& [name, value] : {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", configHome},
                                          std::pair{"XDG_DATA_HOME", dataHome}}) {
            // Skipping empty values makes "" mean unset rather than set to an empty string.
            if (!value.isEmpty())
                env.insert(QString::fromLatin1(name), value);
        }
        const QString problem = userfolders::problem(env);
        // An empty problem string is how the function reports that the folders can be used.
        QCOMPARE(problem.isEmpty(), usable);
        if (!usable) {
            QVERIFY2(problem.contains(named), qPrintable(problem));
            // The refusal must fit on one line, since the program prints it as a single line.
            QVERIFY(!problem.contains(QLatin1Char('\n')));
        }
    }

    // The built program with an emptied environment: one line, code 1, and no
    // settings or data folder made anywhere.
    void theProgramWithoutAHomeRefusesToStart()
    {
        // Built from scratch, so the program sees no HOME or XDG folder variables, only a display
        // platform, a search path and a runtime folder.
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        // Paths that already existed before the run are noted, so the check afterwards fails only
        // on folders this run would have made at the root.
        const QStringList atRoot{QStringLiteral("/.config/softphone"), QStringLiteral("/.local/share/softphone")};
        QStringList thereBefore;
        for (const QString& path : atRoot)
            if (QFileInfo::exists(path))
                thereBefore.append(path);
        QProcess phone;
        phone.setProcessEnvironment(env);
        // Any file made relative to the working folder would land in m_dir, which the last check
        // requires to stay empty.
        phone.setWorkingDirectory(m_dir.path());
        phone.start(QStringLiteral(SOFTPHONE_BINARY), {});
        QVERIFY(phone.waitForFinished(30000));
        QCOMPARE(phone.exitStatus(), QProcess::NormalExit);
        // Exit code 1 from a normal exit, not a crash, is the refusal.
        QCOMPARE(phone.exitCode(), 1);
        const QByteArray err = phone.readAllStandardError();
        // Exactly one newline on standard error: one message line and nothing more.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("softphone: ") && err.contains("HOME is not set"), err.constData());
        for (const QString& path : atRoot)
            QVERIFY2(thereBefore.contains(path) || !QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_userfolders.moc"
