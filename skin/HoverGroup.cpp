#include "skin/HoverGroup.h"

#include "skin/ImageButton.h"

#include <QApplication>
#include <QMouseEvent>

HoverGroup::HoverGroup(QWidget* window) : QObject(window), m_window(window)
{
    window->setMouseTracking(true);
    window->installEventFilter(this);
    qApp->installEventFilter(this);
}

void HoverGroup::add(ImageButton* button, bool rearmOnRelease)
{
    m_buttons.insert(button);
    // The release ends the press's capture; most buttons take it back at once,
    // before their click runs.
    connect(button, &ImageButton::releasing, this, [this, button, rearmOnRelease] {
        if (rearmOnRelease)
            released(button);
        else if (m_capture == button)
            released(nullptr);
    });
    connect(button, &QObject::destroyed, this, [this, button] {
        m_buttons.remove(button);
        if (m_capture == button)
            m_capture = nullptr;
    });
    for (QWidget* w = button; w && w != m_window; w = w->parentWidget())
        w->setMouseTracking(true);
}

void HoverGroup::pointerMoved(ImageButton* button, QPoint local)
{
    if (!m_over) {
        m_over = true;
        button->showOn();
        m_capture = button;
        return;
    }
    // A point on the right or bottom edge still counts as inside.
    const bool outside = local.x() < 0 || local.y() < 0 || local.x() > button->width() || local.y() > button->height();
    if (outside) {
        m_over = false;
        button->showOff();
        if (m_capture == button)
            m_capture = nullptr;
    }
}

void HoverGroup::released(ImageButton* button)
{
    m_over = true;
    m_capture = button;
}

void HoverGroup::captureLost()
{
    if (m_capture)
        pointerMoved(m_capture, QPoint(-1, -1));
}

bool HoverGroup::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_capture) {
            pointerMoved(m_capture, m_capture->mapFromGlobal(mouse->globalPosition().toPoint()));
        } else if (auto* button = qobject_cast<ImageButton*>(widget);
                   button && contains(button) && button->isEnabled() && button->isVisible()) {
            pointerMoved(button, mouse->position().toPoint());
        }
        break;
    }
    case QEvent::Leave:
    case QEvent::WindowDeactivate:
        // The pointer left the window, or another window took over: what the
        // capture would have reported is a move outside.
        if (widget == m_window)
            captureLost();
        break;
    default:
        break;
    }
    return false;
}
