/*
 * Exercises HoverGroup, which lights one ImageButton at a time as the pointer moves and keeps a
 * capture on the lit button, and the drag arithmetic of modMoveForm::DragState. Most cases call
 * pointerMoved and released directly, passing points in the button's own coordinates. The rest
 * drive real pointer events through userinput on a shown window and poll with QTRY, because those
 * events are delivered later. Each case builds a fresh Face, so no lit state or capture carries
 * over from one case to the next.
 */
#include "skin/HoverGroup.h"
#include "skin/ImageButton.h"
#include "tests/support/UserInput.h"
#include "skin/modMoveForm.h"

#include <QMouseEvent>
#include <QTest>

namespace {

// The 20 by 10 size matches each button's geometry, so the on and off pictures cover the button
// exactly.
QPixmap solid(QColor c)
{
    QPixmap p(20, 10);
    p.fill(c);
    return p;
}

// A window with two lit buttons that re-arm on release and one that does not.
struct Face {
    QWidget window;
    HoverGroup* group = nullptr;
    ImageButton* a = nullptr;
    ImageButton* b = nullptr;
    ImageButton* login = nullptr;

    Face()
    {
        window.resize(200, 100);
        // The group has to exist before make runs, since make adds every new button to it.
        group = new HoverGroup(&window);
        a = make(10, true);
        b = make(50, true);
        login = make(90, false);
    }
    ImageButton* make(int x, bool rearm)
    {
        auto* button = new ImageButton(&window);
        button->setGeometry(x, 10, 20, 10);
        button->setPictures(solid(Qt::black), solid(Qt::white), false);
        group->add(button, rearm);
        return button;
    }
};

}  // namespace

class TestHover : public QObject {
    Q_OBJECT
private slots:
    void fromOneButtonStraightOntoAnother()
    {
        Face f;
        f.group->pointerMoved(f.a, QPoint(5, 5));
        QVERIFY(f.a->showsOn());
        QCOMPARE(f.group->capture(), f.a);
        // The move onto b is reported to a, which holds the capture: a goes dark.
        f.group->pointerMoved(f.a, f.a->mapFrom(&f.window, QPoint(55, 15)));
        QVERIFY(!f.a->showsOn());
        QVERIFY(!f.group->blnMouseOver());
        QVERIFY(!f.b->showsOn());
        // The next move lights b.
        f.group->pointerMoved(f.b, QPoint(5, 5));
        QVERIFY(f.b->showsOn());
    }

    void edges_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("lit");
        // A button is 20 wide and 10 high, yet x 20 and y 10 still count as inside, so the hit
        // test includes the far edges; 21 is the first point outside.
        QTest::newRow("right edge counts inside") << QPoint(20, 5) << true;
        QTest::newRow("bottom edge counts inside") << QPoint(5, 10) << true;
        QTest::newRow("one past the right") << QPoint(21, 5) << false;
        QTest::newRow("left of it") << QPoint(-1, 5) << false;
        QTest::newRow("above it") << QPoint(5, -1) << false;
    }
    void edges()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, lit);
        Face f;
        // The first move lights a and gives it the capture, so the second move tests whether the
        // same button keeps or drops the light.
        f.group->pointerMoved(f.a, QPoint(1, 1));
        f.group->pointerMoved(f.a, at);
        QCOMPARE(f.a->showsOn(), lit);
    }

    void releaseReArms()
    {
        Face f;
        f.group->pointerMoved(f.a, QPoint(1, 1));
        // a was added with rearm true, so after the release the group still reports the pointer
        // over and a keeps the capture; a later move far outside turns a dark.
        f.group->released(f.a);
        QVERIFY(f.group->blnMouseOver());
        QCOMPARE(f.group->capture(), f.a);
        f.group->pointerMoved(f.a, QPoint(100, 100));
        QVERIFY(!f.a->showsOn());
    }

    void withRealPointerEvents()
    {
        Face f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        userinput::move(f.a, QPoint(5, 5));
        QTRY_VERIFY(f.a->showsOn());
        userinput::move(&f.window, QPoint(150, 80));  // anywhere else on the window
        QTRY_VERIFY(!f.a->showsOn());
        int clicks = 0;
        connect(f.b, &ImageButton::clicked, [&] { ++clicks; });
        // The click lands on b, so besides firing clicked once it hands the capture to b.
        userinput::click(f.b, QPoint(5, 5));
        QCOMPARE(clicks, 1);
        QCOMPARE(f.group->capture(), f.b);
    }

    void loginButtonKeepsTheLightAfterItsClick()
    {
        Face f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.group->pointerMoved(f.login, QPoint(5, 5));
        userinput::click(f.login, QPoint(5, 5));
        // No button holds the capture, so the light stays and nothing else lights.
        QVERIFY(f.login->showsOn());
        QVERIFY(f.group->blnMouseOver());
        // login was added with rearm false, so after its click no button holds the capture while
        // blnMouseOver stays true, and a does not light; qWait gives the move time to be delivered
        // before the check.
        QVERIFY(!f.group->capture());
        userinput::move(f.a, QPoint(5, 5));
        QTest::qWait(20);
        QVERIFY(!f.a->showsOn());
    }

    void disabledOrHiddenButtonsNeverLight()
    {
        Face f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.a->setEnabled(false);
        f.b->hide();
        userinput::move(f.a, QPoint(5, 5));
        QTest::qWait(20);
        QVERIFY(!f.a->showsOn());
        QVERIFY(!f.group->blnMouseOver());
    }

    void dragArithmetic_data()
    {
        QTest::addColumn<QPointF>("press");  // twips
        QTest::addColumn<QPointF>("release");
        QTest::addColumn<QRect>("outline");
        QTest::addColumn<QPoint>("windowAt");
        QTest::newRow("no travel") << QPointF(300, 300) << QPointF(300, 300) << QRect(100, 50, 297, 436)
                                   << QPoint(100, 50);
        QTest::newRow("ten pixels right, five down")
            << QPointF(300, 300) << QPointF(450, 375) << QRect(110, 55, 297, 436) << QPoint(110, 55);
        QTest::newRow("up and left") << QPointF(1500, 1500) << QPointF(0, 0) << QRect(0, -50, 297, 436)
                                     << QPoint(0, -50);
        QTest::newRow("half a pixel rounds to even")
            << QPointF(0, 0) << QPointF(7.5, 22.5) << QRect(101, 51, 297, 436) << QPoint(100, 52);
    }
    void dragArithmetic()
    {
        QFETCH(QPointF, press);
        QFETCH(QPointF, release);
        QFETCH(QRect, outline);
        QFETCH(QPoint, windowAt);
        modMoveForm::DragState s;
        // The start rectangle is 100,50, 297 by 436, and the rows imply 15 twips per pixel. In the
        // second row, 450 minus 300 twips is 10 pixels and 375 minus 300 is 5, giving 110,55. In
        // the last row, 7.5 and 22.5 twips are 0.5 and 1.5 pixels. The final position rounds these
        // to 0 and 2, while the outline is expected at 101,51.
        s.start(QRect(100, 50, 297, 436), press.x(), press.y());
        QCOMPARE(s.outlineAt(release.x(), release.y()), outline);
        QCOMPARE(s.releasePosition(release.x(), release.y()), windowAt);
    }
};

QTEST_MAIN(TestHover)
#include "tst_hover.moc"
