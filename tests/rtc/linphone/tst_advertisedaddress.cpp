// The address the engine writes into media descriptions while a call is
// answered: set only for that while, never over a bind address of the
// program's own, and gone afterwards (the next call's socket binds as usual).
#include "rtc/linphone/AdvertisedAddress.h"

#include <linphone++/linphone.hh>

#include <QTest>

class tst_AdvertisedAddress : public QObject {
    Q_OBJECT

private slots:
    void scope_data();
    void scope();
};

void tst_AdvertisedAddress::scope_data()
{
    QTest::addColumn<QString>("configured");  // the program's own bind address; empty: none
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("during");

    QTest::newRow("router's address") << QString() << QStringLiteral("10.77.0.2") << true
                                      << QStringLiteral("10.77.0.2");
    QTest::newRow("nothing to offer") << QString() << QString() << false << QString();
    QTest::newRow("media kept on one address")
        << QStringLiteral("127.0.0.1") << QStringLiteral("10.77.0.2") << false << QStringLiteral("127.0.0.1");
}

void tst_AdvertisedAddress::scope()
{
    QFETCH(QString, configured);
    QFETCH(QString, address);
    QFETCH(bool, active);
    QFETCH(QString, during);
    const std::shared_ptr<linphone::Config> config = linphone::Factory::get()->createConfigFromString("");
    QVERIFY(config);
    if (!configured.isEmpty())
        config->setString("rtp", "bind_address", configured.toStdString());
    const auto bindAddress = [&config] { return QString::fromStdString(config->getString("rtp", "bind_address", "")); };
    {
        const AdvertisedAddress advertised(config, address);
        QCOMPARE(advertised.active(), active);
        QCOMPARE(bindAddress(), during);
    }
    QCOMPARE(bindAddress(), configured);
}

QTEST_GUILESS_MAIN(tst_AdvertisedAddress)
#include "tst_advertisedaddress.moc"
