/*
 * Checks ProfileXml::parse against the XML that profile::build writes, and against texts it must
 * refuse. The round trip passes an account, a password full of XML special characters and a
 * server, and expects every field back, with both registrar and proxy set to that server and the
 * key equal to profile::Key. Each refused row must make parse return an empty result.
 */
#include "rtc/linphone/ProfileXml.h"
#include "phone/ProvisioningProfile.h"

#include <QTest>

class TestProfileXml : public QObject {
    Q_OBJECT
private slots:
    void readsWhatThePhoneWrites()
    {
        // The password holds all five characters XML escapes, so it round-trips only if build
        // escapes and parse unescapes each one.
        const QString password = QStringLiteral("a\"b<c>&d'e");
        const auto p = ProfileXml::parse(profile::build("1001", password, "127.0.0.1:5070"));
        QVERIFY(p);
        QCOMPARE(p->account, QStringLiteral("1001"));
        QCOMPARE(p->password, password);
        QCOMPARE(p->userUri, QStringLiteral("sip:1001@127.0.0.1:5070"));
        QCOMPARE(p->registrar, QStringLiteral("127.0.0.1:5070"));
        QCOMPARE(p->proxy, QStringLiteral("127.0.0.1:5070"));
        QCOMPARE(p->expires, 600);
        QCOMPARE(p->key, profile::Key);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        // The quote inside the password ends the attribute early, and the stray text after it
        // makes the document ill-formed.
        QTest::newRow("unescaped quote") << "<provision key=\"k\" name=\"1\" expires=\"600\"><user account=\"1\" "
                                            "password=\"a\"b\" uri=\"sip:1@h\" />"
                                            "<sipsrv addr=\"h\" role=\"registrar\" /></provision>";
        QTest::newRow("no user") << "<provision key=\"k\"><sipsrv addr=\"h\" role=\"registrar\" /></provision>";
        QTest::newRow("empty account")
            << "<provision><user account=\"\" password=\"p\" /><sipsrv addr=\"h\" role=\"registrar\" /></provision>";
        // A sipsrv entry with only the proxy role is refused; a registrar entry is required.
        QTest::newRow("no registrar")
            << "<provision><user account=\"1\" password=\"p\" /><sipsrv addr=\"h\" role=\"proxy\" /></provision>";
        QTest::newRow("other root") << "<profile><user account=\"1\" /></profile>";
        QTest::newRow("not xml") << "account=1001";
        QTest::newRow("empty") << "";
    }
    void refused()
    {
        QFETCH(QString, text);
        QVERIFY(!ProfileXml::parse(text));
    }
};

QTEST_GUILESS_MAIN(TestProfileXml)
#include "tst_profilexml.moc"
