/*
 * Checks the provisioning text that profile::build produces and the server addresses that
 * ServiceEndpoints resolves. The profile tests pin the exact one-line XML for ordinary input. They
 * then feed awkward account and password values and read the result back with QXmlStreamReader, to
 * show that every value survives escaping and that no value is taken as a placeholder. Control
 * characters give an empty string instead of a profile. The endpoint tests tabulate which of
 * setting, option and built-in host wins, and how the STUN server is derived from them or from the
 * server host.
 */
#include "phone/ProvisioningProfile.h"
#include "phone/ServiceEndpoints.h"

#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

class TestProfile : public QObject {
    Q_OBJECT
private slots:
    void exactText()
    {
        const QString expected = QStringLiteral(
            "<provision key=\"6f1d3a52-9c4e-4b8a-a1d7-3e5c2b9f0d14\" name=\"1234567\" expires=\"600\">"
            "<user account=\"1234567\" name=\"\" password=\"secret\" uri=\"sip:1234567@sip.example.net\" /> "
            "<sipsrv addr=\"sip.example.net\" protocol=\"UDP\" auth=\"digest\" role=\"registrar\">"
            "<session party=\"first\" type=\"pc2ph\" /></sipsrv>"
            "<sipsrv addr=\"sip.example.net\" protocol=\"UDP\" auth=\"digest\" role=\"proxy\">"
            "<session party=\"first\" type=\"pc2ph\" /></sipsrv>"
            "<provider calldisplay=\"sip:1234567@sip.example.net\" /></provision>");
        // The whole text is compared character by character, so any change in attribute order,
        // quoting or spacing fails here, including the single blank after the user element. The
        // account appears as name, account and in the uri, and the host appears in the uri, in
        // each sipsrv addr and in calldisplay.
        QCOMPARE(profile::build("1234567", "secret", "sip.example.net"), expected);
    }

    void keyIsALowercaseGuid()
    {
        // The pattern is anchored at both ends, so braces, upper-case hex or any surrounding text
        // fail the match.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(profile::Key)
                    .hasMatch());
    }

    // The rows cover the characters XML treats specially, %N forms that QString::arg would
    // substitute, an empty pair, and a password that would close the attribute and open a second
    // user element if it were left unescaped.
    void anyCharactersStayWellFormed_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("quote") << "1001"
                               << "pa\"ss";
        QTest::newRow("lt and amp") << "1001"
                                    << "a<b&c";
        QTest::newRow("apostrophe and gt") << "10'01"
                                           << "x>y";
        QTest::newRow("entity look-alike") << "1001"
                                           << "&amp;";
        QTest::newRow("blanks and unicode") << " 1001 " << QString::fromUtf8("pässwört ");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("placeholders") << "600%2"
                                      << "%1%3%";
        QTest::newRow("markup") << "1001"
                                << "\"/><user account=\"x\" />";
    }
    void anyCharactersStayWellFormed()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        // A host with a port is used so the uri comparison below also shows that the colon comes
        // through.
        const QString text = profile::build(account, password, QStringLiteral("127.0.0.1:5060"));
        // The profile must stay on one line, whatever the values hold.
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QXmlStreamReader xml(text);
        QString readPassword, readAccount, readUri;
        // Every element is read, so if the markup row produced a second user element, its
        // attributes would overwrite these and the comparisons below would fail.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("user")) {
                readAccount = xml.attributes().value("account").toString();
                readPassword = xml.attributes().value("password").toString();
                readUri = xml.attributes().value("uri").toString();
            }
        }
        // A parse error means that a value broke the markup.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(readAccount, account);
        QCOMPARE(readPassword, password);
        QCOMPARE(readUri, QStringLiteral("sip:") + account + QStringLiteral("@127.0.0.1:5060"));
    }

    // The five special characters are escaped as they always were.
    void specialCharactersEscaped()
    {
        const QString text = profile::build("1001", "a\"b'c<d>e&f/>", "h");
        // Both quote kinds become entities and the > of "/>" becomes &gt;, so the value cannot
        // close the element.
        QVERIFY2(text.contains(QStringLiteral("password=\"a&quot;b&apos;c&lt;d&gt;e&amp;f/&gt;\" uri=")),
                 qPrintable(text));
    }

    // A value that looks like a placeholder is a value: the expiry and the other
    // attributes stay where they belong.
    void placeholdersStayText()
    {
        // The account begins with the expiry's own digits and each value holds a %N form, so a
        // value substituted into the wrong slot would show up as a changed name, expires or uri.
        const QString text = profile::build("600%2", "%1", "h%3");
        QVERIFY2(text.startsWith(QStringLiteral("<provision key=\"") + profile::Key
                                 + QStringLiteral("\" name=\"600%2\" expires=\"600\">")),
                 qPrintable(text));
        // The uri joins account and host unchanged: sip:600%2@h%3.
        QVERIFY(text.contains(QStringLiteral("password=\"%1\" uri=\"sip:600%2@h%3\"")));
    }

    // XML has no way to carry a control character: no profile rather than a broken one.
    void controlCharacterMakesNoProfile()
    {
        // A character below the blank, whether in the password or inside the account, gives an
        // empty QString, not a profile with the character dropped.
        QCOMPARE(profile::build("1001", QStringLiteral("a") + QChar(1), "h"), QString());
        QCOMPARE(profile::build(QStringLiteral("10") + QChar(0) + QStringLiteral("1"), "pw", "h"), QString());
    }

    // The option wins over the setting unless it is only blanks, and with neither the built-in
    // host is used.
    void endpoints_data()
    {
        QTest::addColumn<QString>("settingServer");
        QTest::addColumn<QString>("optionServer");
        QTest::addColumn<QString>("server");
        QTest::newRow("built in") << ""
                                  << "" << ServiceEndpoints::DefaultServerHost;
        QTest::newRow("settings") << "10.0.0.1"
                                  << ""
                                  << "10.0.0.1";
        QTest::newRow("option wins") << "10.0.0.1"
                                     << "127.0.0.1:5070"
                                     << "127.0.0.1:5070";
        QTest::newRow("blank option ignored") << "10.0.0.1"
                                              << "  "
                                              << "10.0.0.1";
    }
    void endpoints()
    {
        QFETCH(QString, settingServer);
        QFETCH(QString, optionServer);
        QFETCH(QString, server);
        // The second and fourth arguments are empty in every row, so the web page stays at its
        // default.
        const ServiceEndpoints e = ServiceEndpoints::resolve(settingServer, QString(), optionServer, QString());
        QCOMPARE(e.serverHost, server);
        QCOMPARE(e.webPage, ServiceEndpoints::DefaultWebPage);
    }

    // The STUN server: a setting or option that is there but empty turns it off,
    // one that is not there leaves the service's own.
    void stunServer_data()
    {
        using Text = std::optional<QString>;
        QTest::addColumn<Text>("setting");
        QTest::addColumn<Text>("option");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("stun");
        const QString own = ServiceEndpoints::DefaultServerHost;
        // std::optional tells absent (Text()) from present but empty (Text("")), which is what
        // separates the built-in row from the rows that turn STUN off.
        QTest::newRow("built in") << Text() << Text() << own << ServiceEndpoints::DefaultStunServer;
        QTest::newRow("settings") << Text("10.0.0.1:3478") << Text() << own << "10.0.0.1:3478";
        QTest::newRow("settings off") << Text("") << Text() << own << "";
        QTest::newRow("option wins") << Text("10.0.0.1") << Text(" 127.0.0.1:3479 ") << own << "127.0.0.1:3479";
        QTest::newRow("option off") << Text("10.0.0.1") << Text("") << own << "";
        // A blank option counts as empty after trimming, so it turns STUN off even with no
        // setting.
        QTest::newRow("blank option off") << Text() << Text("  ") << own << "";
        // Another provider's server: its host, never the service's STUN server.
        QTest::newRow("another server") << Text() << Text() << "sip.example.net:5080"
                                        << "sip.example.net:3478";
        QTest::newRow("another server, no port") << Text() << Text() << "10.77.0.1"
                                                 << "10.77.0.1:3478";
        // A bracketed IPv6 host keeps its brackets, and its port 5060 is replaced with 3478.
        QTest::newRow("bracketed IPv6 server") << Text() << Text() << "[fd40:8::1]:5060"
                                               << "[fd40:8::1]:3478";
        // A bare IPv6 host is bracketed before the port is added, since fd40:8::1:3478 would read
        // as part of the address.
        QTest::newRow("bare IPv6 server") << Text() << Text() << "fd40:8::1"
                                          << "[fd40:8::1]:3478";
        // A STUN server that is set is used as given, with no port added.
        QTest::newRow("another server, set") << Text("stun.example.org") << Text() << "sip.example.net"
                                             << "stun.example.org";
    }
    void stunServer()
    {
        QFETCH(std::optional<QString>, setting);
        QFETCH(std::optional<QString>, option);
        QFETCH(QString, server);
        QFETCH(QString, stun);
        QCOMPARE(ServiceEndpoints::resolveStun(setting, option, server), stun);
        // The built-in STUN server carries the same port 3478 as the derived ones.
        QVERIFY(ServiceEndpoints::DefaultStunServer.endsWith(QStringLiteral(":3478")));
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
