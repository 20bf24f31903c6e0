// How the transport and the call audio's encryption follow from the settings
// file and the command line.
#include "rtc/linphone/SecuritySettings.h"

#include <QTest>

using T = EngineOptions::Transport;
using E = EngineOptions::MediaEncryption;

class TestSecuritySettings : public QObject {
    Q_OBJECT
private slots:
    // The columns are the settings-file transport, the command-line transport and the
    // settings-file encryption, then the expected transport and encryption as ints and whether a
    // warning text came back.
    void resolve_data()
    {
        QTest::addColumn<QString>("transportSetting");
        QTest::addColumn<QString>("transportOption");
        QTest::addColumn<QString>("encryptionSetting");
        QTest::addColumn<int>("transport");
        QTest::addColumn<int>("encryption");
        QTest::addColumn<bool>("warned");
        // Nothing set: the service as it always was.
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "" << int(T::Udp) << int(E::None) << false;
        // Encryption left blank follows the transport: SRTP over TLS, none over UDP or TCP.
        QTest::newRow("tls: srtp by default") << "tls"
                                              << ""
                                              << "" << int(T::Tls) << int(E::Srtp) << false;
        // Words are trimmed and matched without regard to case.
        QTest::newRow("TLS with blanks") << " TLS "
                                         << ""
                                         << "" << int(T::Tls) << int(E::Srtp) << false;
        QTest::newRow("tcp: none by default") << "tcp"
                                              << ""
                                              << "" << int(T::Tcp) << int(E::None) << false;
        // The command-line transport overrides the file's, and the default encryption follows the
        // winning transport.
        QTest::newRow("option wins") << "udp"
                                     << "tls"
                                     << "" << int(T::Tls) << int(E::Srtp) << false;
        QTest::newRow("tls, zrtp") << "tls"
                                   << ""
                                   << "ZRTP" << int(T::Tls) << int(E::Zrtp) << false;
        // An explicit none is honoured even over TLS, and without a warning.
        QTest::newRow("tls, none asked") << "tls"
                                         << ""
                                         << "none" << int(T::Tls) << int(E::None) << false;
        QTest::newRow("udp, dtls") << ""
                                   << ""
                                   << "dtls" << int(T::Udp) << int(E::Dtls) << false;
        // SDES keys would cross the network in the clear.
        QTest::newRow("udp, srtp") << "udp"
                                   << ""
                                   << "srtp" << int(T::Udp) << int(E::Dtls) << true;
        // A word not understood never means "in the clear".
        QTest::newRow("unknown transport") << "tsl"
                                           << ""
                                           << "" << int(T::Tls) << int(E::Srtp) << true;
        // An unrecognised encryption word becomes DTLS over UDP and SRTP over TLS, each with a
        // warning, just as srtp asked over UDP becomes DTLS.
        QTest::newRow("unknown encryption, udp") << ""
                                                 << ""
                                                 << "yes" << int(T::Udp) << int(E::Dtls) << true;
        QTest::newRow("unknown encryption, tls") << "tls"
                                                 << ""
                                                 << "on" << int(T::Tls) << int(E::Srtp) << true;
    }
    // QTEST compares each value with the same-named column of the current row; warned holds
    // exactly when the Choice's warning text is non-empty.
    void resolve()
    {
        QFETCH(QString, transportSetting);
        QFETCH(QString, transportOption);
        QFETCH(QString, encryptionSetting);
        const securitysettings::Choice c =
            securitysettings::resolve(transportSetting, transportOption, encryptionSetting);
        QTEST(int(c.transport), "transport");
        QTEST(int(c.encryption), "encryption");
        QTEST(!c.warning.isEmpty(), "warned");
    }
};

QTEST_GUILESS_MAIN(TestSecuritySettings)
#include "tst_securitysettings.moc"
