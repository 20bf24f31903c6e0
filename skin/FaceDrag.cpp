/*
 * Filters the face's events so that a left-button press asks the window system to move the face's
 * top-level window.
 */
#include "skin/FaceDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

FaceDrag::FaceDrag(QWidget* face) : QObject(face)
{
    face->installEventFilter(this);
}

bool FaceDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The press is eaten only when the move starts; otherwise it goes on to the face.
        if (QWindow* window = static_cast<QWidget*>(watched)->window()->windowHandle())
            return window->startSystemMove();
    }
    return false;
}
