// The number as it goes into the user part of the called URI: escaped where
// RFC 3261 asks, nothing else touched.
#include "rtc/linphone/SipUserPart.h"

#include <QTest>

class TestSipUserPart : public QObject {
    Q_OBJECT
private slots:
    // Escaped characters become % followed by two uppercase hex digits: # is %23, a space %20, @
    // %40, : %3A. Letters, digits, the marks and the user-unreserved set stay as given.
    void escape_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("digits") << "0044201234567"
                                << "0044201234567";
        QTest::newRow("service code") << "*100#"
                                      << "*100%23";
        QTest::newRow("two stars") << "*123*4#"
                                   << "*123*4%23";
        QTest::newRow("leading pound") << "#31#5550100"
                                       << "%2331%235550100";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letters and marks stay") << "12a3-_.!~*'()"
                                                << "12a3-_.!~*'()";
        QTest::newRow("user-unreserved stay") << "&=+$,;?/"
                                              << "&=+$,;?/";
        // The percent sign itself is escaped, so text already holding %23 becomes %2523 rather
        // than being taken as an escape.
        QTest::newRow("percent is literal") << "10%23"
                                            << "10%2523";
        QTest::newRow("space, at, colon, brackets") << "a b@c:<>"
                                                    << "a%20b%40c%3A%3C%3E";
        // Control characters are escaped by their code: backspace %08, carriage return %0D, line
        // feed %0A.
        QTest::newRow("backspace and controls") << QStringLiteral("1\b2\r\n") << "1%082%0D%0A";
        // A non-ASCII character is encoded to its UTF-8 bytes, each escaped: é gives C3 and A9.
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("\u00e9") << "%C3%A9";
    }
    void escape()
    {
        QFETCH(QString, user);
        QFETCH(QString, escaped);
        QCOMPARE(sipuserpart::escape(user), escaped);
    }

    // Only the user part between sip: and the last @ is escaped; the host and port after it are
    // untouched.
    void escapeInUri_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("service code") << "sip:*100#@sip.example.net"
                                      << "sip:*100%23@sip.example.net";
        QTest::newRow("host with port") << "sip:#31#5550100@127.0.0.1:5060"
                                        << "sip:%2331%235550100@127.0.0.1:5060";
        QTest::newRow("empty number") << "sip:@host"
                                      << "sip:@host";
        // The last @ marks the start of the host, so an earlier @ belongs to the number and
        // becomes %40.
        QTest::newRow("at sign in the number") << "sip:1@2@host"
                                               << "sip:1%402@host";
        // A URI with no @ has no user part and comes back as given, as does a tel: URI or an empty
        // user.
        QTest::newRow("no user part") << "sip:host"
                                      << "sip:host";
        QTest::newRow("another scheme") << "tel:#31#"
                                        << "tel:#31#";
    }
    void escapeInUri()
    {
        QFETCH(QString, uri);
        QFETCH(QString, escaped);
        QCOMPARE(sipuserpart::escapeInUri(uri), escaped);
    }
};

QTEST_GUILESS_MAIN(TestSipUserPart)
#include "tst_sipuserpart.moc"
