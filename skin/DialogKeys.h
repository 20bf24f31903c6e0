#pragma once

#include <QKeyEvent>

namespace dialogkeys {

// The keys a QDialog takes for its default and cancel buttons: Enter (main or
// keypad), Return and Escape, which QDialog would take as closing without a
// choice. The program's own dialogs have neither button, so these keys do
// nothing there; the window system's close still closes them.
inline bool isDefaultOrCancel(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return true;
    default:
        return false;
    }
}

}  // namespace dialogkeys
