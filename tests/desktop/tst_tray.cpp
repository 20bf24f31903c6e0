// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon on a real X server with a tray host (with-xvfb-tray.sh), clicked
// with real pointer input (xdotool): hosts that deliver a single click bring
// the window back, and so does the double click.
#include "skin/ImageButton.h"
#include "tests/support/PhoneKit.h"
#include "skin/TrayIcon.h"
#include "window/frmSoftphone.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// Qt reports the embedded icon at (0,0); the X server knows where it is: our
// own small window inside the tray host.
QRect trayIconOnScreen()
{
    QProcess x;
    x.start(QStringLiteral("xwininfo"), {"-root", "-tree"});
    if (!x.waitForFinished(10000))
        return {};
    const QString ours = QStringLiteral("(\"%1\"").arg(QCoreApplication::applicationName());
    static const QRegularExpression geometry(QStringLiteral("(\\d+)x(\\d+)[+-]\\d+[+-]\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QString& line : QString::fromLocal8Bit(x.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = geometry.match(line);
        if (!line.contains(ours) || !m.hasMatch())
            continue;
        const QRect r(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        if (r.width() <= 64 && r.height() <= 64 && r.x() >= 0 && r.y() >= 0)
            return r;
    }
    return {};
}

}  // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    void clickOnTheIconShowsTheWindow_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::newRow("single click") << 1;
        QTest::newRow("double click") << 2;
    }
    void clickOnTheIconShowsTheWindow()
    {
        QFETCH(int, clicks);
        fake::PhoneWithWindow kit;
        frmSoftphone& w = *kit.w;
        QVERIFY(w.startUp());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.button(QStringLiteral("Picture41"))->click();
        QVERIFY(w.tray()->blnInTray());
        QTRY_VERIFY(!w.isVisible());
        // Where the host put the icon, once it has embedded it.
        QRect icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = trayIconOnScreen(), !icon.isEmpty()), 10000);
        QVERIFY(xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y())}));
        QVERIFY(xdotool({"click", "--repeat", QString::number(clicks), "--delay", "80", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 10000);
        QVERIFY(!w.tray()->blnInTray());
        QTRY_VERIFY(!w.tray()->icon().isVisible());
        // Away from the icon, so that the next row starts from nothing.
        QVERIFY(xdotool({"mousemove", "5", "900"}));
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
