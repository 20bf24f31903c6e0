// The phone hears of a resume from suspend through logind's PrepareForSleep on
// the system bus: here a private bus of the test's own, with a stand-in logind.
#include "desktop/NetworkChangeWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Owned by the connection named "logind" in initTestCase; because resume() reuses that connection
// for the "logind" rows, their signal comes from the owner of this name, while the "stranger"
// connection owns no name.
const QString LogindName = QStringLiteral("org.freedesktop.login1");

// A system bus that lets anyone own any name and send anything.
const char* const kBusConfig = "<busconfig>\n"
                               "  <type>system</type>\n"
                               "  <listen>unix:dir=%1</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context='default'>\n"
                               "    <allow user='*'/>\n"
                               "    <allow own='*'/>\n"
                               "    <allow send_destination='*'/>\n"
                               "    <allow receive_sender='*'/>\n"
                               "  </policy>\n"
                               "</busconfig>\n";

}  // namespace

class tst_NetworkChangeWatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The temporary directory holds both the config file and the bus socket, so nothing below
        // can run without it.
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("system.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // %1 in the listen element becomes the temporary directory, so the daemon puts its socket
        // there.
        file.write(QString::fromLatin1(kBusConfig).arg(m_dir.path()).toUtf8());
        file.close();
        // --print-address=1 writes the bus address to standard output, which the readLine below
        // reads; --nofork keeps the daemon as this child, so terminate() in cleanupTestCase
        // reaches it.
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000))
            QSKIP("no dbus-daemon (Debian dbus-daemon)");
        QVERIFY(m_bus.waitForReadyRead(5000));
        // The first line the daemon prints is its address; trimmed() drops the newline.
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // Before anything in this process opens the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
        // A named connection stays open after this local handle goes out of scope, until
        // cleanupTestCase disconnects it by name.
        QDBusConnection logind = QDBusConnection::connectToBus(m_address, QStringLiteral("logind"));
        QVERIFY(logind.isConnected());
        QVERIFY(logind.registerService(LogindName));
    }

    void cleanupTestCase()
    {
        // Both named connections are closed, including "stranger", which only resume() opens,
        // before the daemon is stopped.
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    // Only logind's word that the machine woke counts: going to sleep, or the
    // same signal from another sender on the bus, changes nothing.
    void resume_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("sleeping");
        QTest::addColumn<bool>("changed");
        // PrepareForSleep with false means the machine has woken; only this row expects changed().
        QTest::newRow("woke") << "logind" << false << true;
        QTest::newRow("going to sleep") << "logind" << true << false;
        QTest::newRow("someone else says it woke") << "stranger" << false << false;
    }
    void resume()
    {
        QFETCH(QString, sender);
        QFETCH(bool, sleeping);
        QFETCH(bool, changed);
        // A fresh watch for each row, so the spy counts only this row's signal.
        NetworkChangeWatch watch;
        QVERIFY(watch.watchingResume());
        QSignalSpy spy(&watch, &NetworkChangeWatch::changed);
        // For the "logind" rows, connectToBus with that name returns the connection from
        // initTestCase, which owns LogindName.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, sender);
        QVERIFY(bus.isConnected());
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QVERIFY(bus.send(signal));
        if (changed) {
            // Rows that expect the signal wait up to a second for it.
            QVERIFY(spy.wait(1000));
        } else {
            // Rows that expect nothing have no signal to wait on, so they give a wrong emission
            // 500 ms to arrive.
            QTest::qWait(500);
        }
        // The count must be exactly one, not just at least one.
        QCOMPARE(spy.count(), changed ? 1 : 0);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(tst_NetworkChangeWatch)
#include "tst_networkchangewatch.moc"
