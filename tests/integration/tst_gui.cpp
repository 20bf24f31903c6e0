// The shaped main window and its tray icon on a real X server with a tray host.
// Runs under with-xvfb-tray.sh.
#include "tests/support/PhoneKit.h"
#include "skin/ImageButton.h"
#include "history/RecentCallFile.h"
#include "skin/TrayIcon.h"
#include "window/frmSoftphone.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

class TestGui : public QObject {
    Q_OBJECT
private slots:
    void shapedWindowAndTrayIcon()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        fake::PhoneWithWindow kit;
        frmSoftphone& w = *kit.w;
        QVERIFY(w.startUp());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.mask().isEmpty());
        QVERIFY(w.mask().boundingRect().width() <= 298);
        QVERIFY(!w.mask().contains(QPoint(0, 393)));

        w.button(QStringLiteral("Picture41"))->click();
        QVERIFY(w.tray()->blnInTray());
        QTRY_VERIFY(w.tray()->icon().isVisible());
        QTRY_VERIFY(!w.isVisible());  // with a tray to come back from, the window leaves the task bar
        w.tray()->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(w.isVisible());
        QVERIFY(!w.tray()->blnInTray());
        QVERIFY(!w.tray()->icon().isVisible());
    }
};

QTEST_MAIN(TestGui)
#include "tst_gui.moc"
