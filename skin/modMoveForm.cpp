/*
 * Moves a frameless window by dragging. DragStart records the press and the window's frame
 * rectangle. DragMove shows a dotted outline where the window would go, and DragEnd hides the
 * outline and moves the window there. Pointer positions come in twips and are turned into pixels
 * with the drag state's twips-per-pixel factors. On Wayland the drag is handed to the window
 * system at the press, and the later calls only hide the outline.
 */
#include "skin/modMoveForm.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

// nearbyint uses the current rounding mode, half to even by default: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// The dotted outline on the screen: a small frameless window that lets the
// pointer through.
class OutlineWindow final : public QWidget {
public:
    OutlineWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QPen pen(Qt::black, 1, Qt::DotLine);
        p.setPen(pen);
        // A black dotted frame on the edge and a white one a pixel inside it, with the dashes
        // offset by one, so the outline shows on light and dark backgrounds alike.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        pen.setColor(Qt::white);
        pen.setDashOffset(1);
        p.setPen(pen);
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
};

// Made lazily on first use. If the window is destroyed elsewhere, the QPointer turns null and the
// next draw makes a new one.
QPointer<OutlineWindow>& outline()
{
    static QPointer<OutlineWindow> window;
    return window;
}

void drawOutline(const QRect& r)
{
    if (r.isEmpty()) {
        if (outline())
            outline()->hide();
        return;
    }
    if (!outline())
        outline() = new OutlineWindow;
    outline()->setGeometry(r);
    outline()->show();
}

}  // namespace

namespace modMoveForm {

void DragState::start(const QRect& window, double xTwips, double yTwips)
{
    press = QPoint(roundEven(xTwips), roundEven(yTwips));
    windowRect = window;
}

QRect DragState::outlineAt(double xTwips, double yTwips) const
{
    // Travel is measured in twips from the rounded press and turned into pixels. The right and
    // bottom edges are moved as exclusive coordinates and then stepped back, so rounding moves
    // both edges alike. Example: press at 1500 twips, pointer at 1530, 15 twips a pixel, gives dx
    // = 2.
    const double dx = (roundEven(xTwips) - press.x()) / twipsPerPixelX;
    const double dy = (roundEven(yTwips) - press.y()) / twipsPerPixelY;
    return QRect(QPoint(roundEven(windowRect.left() + dx), roundEven(windowRect.top() + dy)),
                 QPoint(roundEven(windowRect.right() + 1 + dx) - 1, roundEven(windowRect.bottom() + 1 + dy) - 1));
}

QPoint DragState::releasePosition(double xTwips, double yTwips) const
{
    // This uses the unrounded pointer. Left 100 px, press 1500 and release 1537 twips at 15 twips
    // a pixel give 1537 / 15 = 102.47, which rounds to 102.
    const double left = windowRect.left() * twipsPerPixelX + xTwips - press.x();
    const double top = windowRect.top() * twipsPerPixelY + yTwips - press.y();
    return QPoint(roundEven(left / twipsPerPixelX), roundEven(top / twipsPerPixelY));
}

DragState& state()
{
    static DragState s;
    return s;
}

bool systemMovesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void DragStart(QWidget& window, double xTwips, double yTwips)
{
    DragState& s = state();
    s.start(window.frameGeometry(), xTwips, yTwips);
    if (systemMovesWindows()) {
        if (QWindow* handle = window.windowHandle())
            handle->startSystemMove();
        return;
    }
    // The outline left by the previous drag shows again at once.
    drawOutline(s.outline);
    s.drawn = s.outline;
}

void DragMove(QWidget&, double xTwips, double yTwips)
{
    if (systemMovesWindows())
        return;
    DragState& s = state();
    s.outline = s.outlineAt(xTwips, yTwips);
    drawOutline(s.outline);
    s.drawn = s.outline;
}

void DragEnd(QWidget& window, double xTwips, double yTwips)
{
    drawOutline(QRect());
    if (systemMovesWindows())
        return;
    window.move(state().releasePosition(xTwips, yTwips));
}

}  // namespace modMoveForm
