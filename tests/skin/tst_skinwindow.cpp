/*
 * Checks the main window built by fake::PhoneWithWindow after startUp: its outline against the
 * skin picture, the pinned sizes of skin pictures, the clsTooltip tools it registers, and how a
 * tip is drawn and placed. It also covers hiding to and restoring from the tray through TrayIcon,
 * mouse drags and clicks on the face, and which buttons belong to the HoverGroup. Cases that send
 * real input show the window and wait for it to be exposed first, then poll with QTRY where a
 * move, restore or menu may appear later. clsTooltip instances share one counted tip window, so
 * each tooltip case creates and destroys its own objects.
 */
#include "tests/support/PhoneKit.h"
#include "skin/HoverGroup.h"
#include "skin/ImageButton.h"
#include "history/RecentCallFile.h"
#include "skin/Region.h"
#include "skin/TrayIcon.h"
#include "tests/support/UserInput.h"
#include "skin/clsTooltip.h"
#include "window/frmSoftphone.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

namespace {

struct Face : fake::PhoneWithWindow {
    // startUp runs in every Face, so each case sees the window with its outline, tools and tray
    // already set up.
    Face() { w->startUp(); }
};

// The look the main window gives its tools: system colours, a plain tip with
// 5-pixel margins, centred below the control, rolling open from left to right.
clsTooltip::Tool mainWindowTip(QWidget* control, const QString& text)
{
    clsTooltip::Tool tip;
    tip.tool = control;
    tip.text = text;
    tip.showMode = clsTooltip::AW_HOR_POSITIVE;
    tip.margin = 5;
    tip.centered = true;
    return tip;
}

}  // namespace

class TestSkinWindow : public QObject {
    Q_OBJECT
private slots:
    void outlineIsTheSkinsPicture()
    {
        Face p;
        Region region;
        quint32 key = Region::KeyFromPicture;
        const QImage face(QStringLiteral(":/skin/main/face.png"));
        // The size is pinned so the mask comparison below covers the whole 298 by 394 face.
        QCOMPARE(face.size(), QSize(298, 394));
        region.ScanPicture(face, key);
        // The window's mask has to match exactly what ScanPicture yields from the same picture
        // with the key taken from it.
        QCOMPARE(p.w->mask(), region.hndRegion());
        // 0,393 is the bottom-left pixel, the one the key is read from, so it can never be inside
        // the outline.
        QVERIFY(!p.w->mask().contains(QPoint(0, 393)));  // the bottom-left corner is cut away
        QVERIFY(p.w->mask().contains(QPoint(149, 200)));
    }

    void pictureSizes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("login") << ":/skin/login.png" << QSize(216, 228);
        QTest::newRow("phone book") << ":/skin/phonebook.png" << QSize(280, 296);
        QTest::newRow("history") << ":/skin/recent.png" << QSize(216, 228);
        QTest::newRow("tray icon") << ":/skin/trayicon.png" << QSize(23, 30);
        QTest::newRow("call") << ":/skin/main/offPC.png" << QSize(39, 52);
        QTest::newRow("end call lit") << ":/skin/main/onCB.png" << QSize(40, 51);
        QTest::newRow("key") << ":/skin/main/onHash.png" << QSize(48, 27);
        QTest::newRow("clear") << ":/skin/main/offDel.png" << QSize(39, 18);
        QTest::newRow("banner") << ":/skin/main/banner.png" << QSize(113, 29);
        QTest::newRow("close") << ":/skin/main/close.png" << QSize(12, 12);
        // The double-density face is exactly twice the standard 298 by 394.
        QTest::newRow("face at 2x") << ":/skin/main/face@2x.png" << QSize(596, 788);
    }
    void pictureSizes()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QCOMPARE(QImage(path).size(), size);
    }

    void tooltipsInOrder()
    {
        Face p;
        const clsTooltip* tt = p.w->tooltips();
        QVERIFY(tt);
        const QStringList expected{"Click to Make Call",
                                   "Call History",
                                   "SoftPhone Book",
                                   "Login Server",
                                   "Recent Call",
                                   "Clear Current Number",
                                   "Clear Current Number one by one",
                                   "Click to End Call",
                                   "Audio Wizard",
                                   "Hide Application to System Tray",
                                   "Close and Exit Application",
                                   "Include International Country Code"};
        const QStringList controls{"Picture6",  "Picture5", "Picture11", "Picture2",  "Picture3",  "Picture16",
                                   "Picture17", "Picture8", "Picture13", "Picture41", "Picture40", "cmbPhoneNo1"};
        // Twelve tools in registration order; texts and control names are matched by index, so
        // entry i of each list describes tool i.
        QCOMPARE(int(tt->tools().size()), 12);
        for (int i = 0; i < 12; ++i) {
            const clsTooltip::Tool& t = tt->tools()[static_cast<size_t>(i)];
            QCOMPARE(t.text, expected.at(i));
            QCOMPARE(t.tool->objectName(), controls.at(i));
            QCOMPARE(t.margin, 5);
            QVERIFY(t.centered);
            QCOMPARE(t.showMode, clsTooltip::AW_HOR_POSITIVE);
            QVERIFY(!t.balloon && t.title.isEmpty());
        }
        // Picture4 is not among the clsTooltip tools; it carries a plain widget tool tip instead.
        QCOMPARE(p.w->button("Picture4")->toolTip(), QStringLiteral("Welcome To Quorvix"));
    }

    void tipShowsCentredBelowAsPlainText()
    {
        clsTooltip tt;
        QWidget host;
        host.setGeometry(100, 100, 200, 100);
        auto* button = new QWidget(&host);
        button->setGeometry(50, 20, 40, 20);
        // Markup in the tip text checks that the text is shown literally rather than rendered.
        QVERIFY(tt.AddTool(mainWindowTip(button, QStringLiteral("<b>not bold</b>"))));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        tt.showTip(button);
        // The tip window is shared by every clsTooltip, so it is fetched from the class rather
        // than from tt.
        QWidget* tip = clsTooltip::tooltipWindow();
        QVERIFY(tip->isVisible());
        const QList<QLabel*> labels = tip->findChildren<QLabel*>();
        bool found = false;
        for (QLabel* l : labels) {
            if (l->text() == QLatin1String("<b>not bold</b>")) {
                found = true;
                QCOMPARE(l->textFormat(), Qt::PlainText);
            }
        }
        QVERIFY(found);
        const QPoint below = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
        // QRect::center is (left + right) / 2 with right = left + width - 1, so an even-width tip
        // centred on x reports its centre one pixel to the left: width 40 at left 0 gives 19, not
        // 20.
        QCOMPARE(tip->geometry().center().x(), below.x() - (tip->width() % 2 == 0 ? 1 : 0));
        // The tip's top sits 2 pixels below the control's bottom edge.
        QCOMPARE(tip->y(), below.y() + 2);
        tt.hideTip();
        QVERIFY(!tip->isVisible());
    }

    // A plain tip is a rectangle with a thin border whose colour stands out from
    // the tip's background, on light and dark tips alike; a balloon has no border.
    void plainTipHasAThinBorder_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("balloon");
        // Invalid QColors leave the colours to AddTool's defaults, so the checks below read the
        // fill and ink back from tt.tools() rather than using the fetched values.
        QTest::newRow("system colours") << QColor() << QColor() << false;
        QTest::newRow("light tip") << QColor(Qt::black) << QColor(255, 255, 225) << false;
        QTest::newRow("dark tip") << QColor(Qt::white) << QColor(20, 30, 60) << false;
        QTest::newRow("balloon") << QColor(Qt::black) << QColor(255, 255, 225) << true;
    }
    void plainTipHasAThinBorder()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(bool, balloon);
        clsTooltip tt;
        QWidget host;
        host.setGeometry(100, 100, 200, 100);
        auto* button = new QWidget(&host);
        button->setGeometry(50, 20, 40, 20);
        clsTooltip::Tool look = mainWindowTip(button, QStringLiteral("Click to Make Call"));
        look.foreground = text;
        look.background = background;
        look.balloon = balloon;
        QVERIFY(tt.AddTool(look));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        tt.showTip(button);
        QWidget* tip = clsTooltip::tooltipWindow();
        // The tip rolls open under a mask; an empty mask means it is fully open, so the grab below
        // captures the whole tip.
        QTRY_VERIFY(tip->mask().isEmpty());  // rolled open
        const QImage face = tip->grab().toImage();
        const QColor fill = tt.tools().front().background;
        const QColor ink = tt.tools().front().foreground;
        const int w = face.width();
        const int h = face.height();
        QCOMPARE(face.pixelColor(2, 2), fill);  // inside: the background, no second line
        // Six points on the outer ring: corners and edge midpoints.
        const QPoint edge[] = {{0, 0}, {w / 2, 0}, {w - 1, h / 2}, {w / 2, h - 1}, {0, h - 1}, {w - 1, h - 1}};
        for (const QPoint& at : edge) {
            const QColor c = face.pixelColor(at);
            if (balloon) {
                QCOMPARE(c, fill);
                continue;
            }
            QCOMPARE(c, face.pixelColor(0, 0));  // one colour all round
            // Clearly seen against the background, and on the text's side of it.
            QVERIFY2(qAbs(c.lightness() - fill.lightness()) >= 60, qPrintable(c.name() + " on " + fill.name()));
            QVERIFY(qAbs(c.lightness() - ink.lightness()) < qAbs(fill.lightness() - ink.lightness()));
        }
        // One pixel wide: the next line in is the background again.
        QCOMPARE(face.pixelColor(1, h / 2), fill);
        tt.hideTip();
    }

    void titlesAndTheSharedWindow()
    {
        // objectCount counts live clsTooltip objects; with none alive there is no shared tip
        // window.
        QCOMPARE(clsTooltip::objectCount(), 0);
        QVERIFY(!clsTooltip::tooltipWindow());
        {
            clsTooltip first;
            clsTooltip second;
            QCOMPARE(clsTooltip::objectCount(), 2);
            QWidget w;
            clsTooltip::Tool x;
            x.tool = &w;
            x.text = QStringLiteral("x");
            x.title = QString(100, QLatin1Char('t'));
            first.AddTool(x);
            // A 100-character title is cut to 80.
            QCOMPARE(first.tools().front().title.size(), 80);
            // With no background given, AddTool uses the tooltip palette's ToolTipBase.
            QCOMPARE(first.tools().front().background, QToolTip::palette().color(QPalette::ToolTipBase));
            clsTooltip::Tool y;
            y.tool = &w;
            y.text = QStringLiteral("y");
            y.foreground = QColor(Qt::red);
            y.background = QColor(Qt::blue);
            first.AddTool(y);
            // Colours given explicitly are kept as they are.
            QCOMPARE(first.tools().back().foreground, QColor(Qt::red));
            QVERIFY(clsTooltip::tooltipWindow());
        }
        QCOMPARE(clsTooltip::objectCount(), 0);
        QVERIFY(!clsTooltip::tooltipWindow());  // freed with the last object
    }

    void trayToggling()
    {
        Face p;
        p.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.w.get()));
        TrayIcon* tray = p.w->tray();
        // The window starts outside the tray; Picture41 sends it there, leaving it minimized or
        // hidden.
        QVERIFY(!tray->blnInTray());
        QCOMPARE(tray->icon().toolTip(), QStringLiteral("Softphone"));
        p.w->button("Picture41")->click();
        QVERIFY(tray->blnInTray());
        QVERIFY(p.w->isMinimized() || !p.w->isVisible());
        // Right clicks (the menu) and the middle button do nothing.
        for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick})
            tray->activated(reason);
        QVERIFY(tray->blnInTray());
        QVERIFY(p.w->isMinimized() || !p.w->isVisible());
        // A double click restores the window and clears blnInTray.
        tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!tray->blnInTray());
        QVERIFY(p.w->isVisible() && !p.w->isMinimized());
        // Closing with no icon shown still removes it: nothing happens.
        p.w->button("Picture40")->click();
        QVERIFY(!tray->blnInTray());
        // Picture40 hides the window even though it is not in the tray.
        QVERIFY(!p.w->isVisible());
    }

    // Hosts that send single clicks, and the menu's first item, bring the
    // window back as the double click does.
    void trayWaysBack_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("single click") << false;
        QTest::newRow("Show item") << true;
    }
    void trayWaysBack()
    {
        QFETCH(bool, fromMenu);
        Face p;
        p.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.w.get()));
        TrayIcon* tray = p.w->tray();
        // The Show action is both the menu's first entry and the action TrayIcon exposes, so both
        // rows of this case run the same action.
        QCOMPARE(p.w->trayMenu()->actions().first(), tray->showAction());
        QCOMPARE(tray->showAction()->text(), QStringLiteral("&Show"));
        p.w->button("Picture41")->click();
        QVERIFY(tray->blnInTray());
        if (fromMenu)
            tray->showAction()->trigger();
        else
            tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!tray->blnInTray());
        // QTRY, because the restored window may become visible only after further events.
        QTRY_VERIFY(p.w->isVisible() && !p.w->isMinimized());
    }

    void rightClickOnTheFaceOpensTheMenu()
    {
        Face p;
        p.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.w.get()));
        // A press and release at the same point, with no travel, open mnuSettings.
        userinput::press(p.w->picture1(), QPoint(20, 380), Qt::RightButton);
        userinput::release(p.w->picture1(), QPoint(20, 380), Qt::RightButton);
        QTRY_VERIFY(p.w->mnuSettings()->isVisible());
        p.w->mnuSettings()->hide();
    }

    void draggingTheFaceMovesTheWindow_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right, moved on release only") << int(Qt::RightButton);
    }
    void draggingTheFaceMovesTheWindow()
    {
        QFETCH(int, button);
        Face p;
        p.w->move(100, 100);
        p.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.w.get()));
        const QPoint before = p.w->pos();
        const auto b = static_cast<Qt::MouseButton>(button);
        userinput::press(p.w->picture1(), QPoint(20, 380), b);
        userinput::release(p.w->picture1(), QPoint(50, 390), b);
        // Pressing at 20,380 and releasing at 50,390 moves the window by the same 30,10 with
        // either button; once the pointer has moved, a right-button press and release do not open
        // the menu.
        QTRY_COMPARE(p.w->pos(), before + QPoint(30, 10));
        QVERIFY(!p.w->mnuSettings()->isVisible());
    }

    void trayMenuOffersTheCommandsAndQuit()
    {
        Face p;
        QStringList texts;
        // Separators are skipped, so only the command texts are compared, in menu order.
        for (QAction* a : p.w->trayMenu()->actions())
            if (!a->isSeparator())
                texts.append(a->text());
        QCOMPARE(texts,
                 (QStringList{"&Show", "&Login As...", "&Tuning Wizard", "&Mute Microphone", "&Hold Call", "&Quit"}));
    }

    void buttonsStartDarkAndLightOneAtATime()
    {
        Face p;
        for (ImageButton* b : p.w->findChildren<ImageButton*>())
            QVERIFY2(!b->showsOn(), qPrintable(b->objectName()));
        HoverGroup* g = p.w->hoverGroup();
        // A move inside Picture26 lights it through the window's shared hover group.
        g->pointerMoved(p.w->button("Picture26"), QPoint(3, 3));
        QVERIFY(p.w->button("Picture26")->showsOn());
        QVERIFY(g->contains(p.w->button("Picture26")));
        QVERIFY(!g->contains(p.w->button("Picture40")));  // close, tray and banner never light
        QVERIFY(!g->contains(p.w->button("Picture41")));
        QVERIFY(!g->contains(p.w->button("Picture4")));
    }
};

QTEST_MAIN(TestSkinWindow)
#include "tst_skinwindow.moc"
