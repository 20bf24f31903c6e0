#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>

class QWidget;

// Moving a frameless window by dragging its face: while the button is held only
// a dotted outline follows the pointer; the window jumps there on release. One
// drag state for the program. Positions come in twips relative to the face.
namespace modMoveForm {

struct DragState {
    QPoint press;      // twips, rounded half to even
    QRect windowRect;  // pixels, screen, at the press
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    QRect outline;  // last computed
    QRect drawn;    // currently shown

    void start(const QRect& window, double xTwips, double yTwips);
    // The outline for the pointer at (x, y) twips: the window moved by the travel.
    QRect outlineAt(double xTwips, double yTwips) const;
    // Where the window goes on release, its top-left in pixels.
    QPoint releasePosition(double xTwips, double yTwips) const;
};

DragState& state();

void DragStart(QWidget& window, double xTwips, double yTwips);
void DragMove(QWidget& window, double xTwips, double yTwips);
void DragEnd(QWidget& window, double xTwips, double yTwips);

// Where the window system does not let a program place its own windows
// (Wayland), the drag is handed to it at the press.
bool systemMovesWindows();

}  // namespace modMoveForm
