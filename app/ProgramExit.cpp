// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramExit.h"

#include "app/ExitSignals.h"
#include "phone/Phone.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

ProgramExit::ProgramExit(QWidget& window, Phone& phone, Quit quit, QObject* parent)
    : QObject(parent), m_window(window), m_phone(phone), m_quit(std::move(quit))
{
    if (!m_quit)
        m_quit = [] { QCoreApplication::quit(); };
    m_window.installEventFilter(this);
}

bool ProgramExit::eventFilter(QObject* watched, QEvent* event)
{
    // The close button, the tray's Quit, the login dialog's EXIT and the window
    // system all end in the window's close: from then on the program is leaving.
    if (watched == &m_window && event->type() == QEvent::Close) {
        m_windowClosed = true;
        markLeaving();
    }
    // Leaving by a signal or the logout: a dialog or message that comes up now (a
    // message box that was showing when the signal came gives way to the login
    // dialog behind it) is closed as soon as it shows, so that the command that
    // opened it ends and the program gets out.
    if (m_closingDialogs && event->type() == QEvent::Show) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() && w != &m_window)
            QTimer::singleShot(0, w, [w] { w->close(); });
    }
    return QObject::eventFilter(watched, event);
}

void ProgramExit::markLeaving()
{
    m_leaving = true;
    ExitSignals::markLeaving();
}

void ProgramExit::leave()
{
    closeWindows();
    m_quit();
}

void ProgramExit::closeWindows()
{
    markLeaving();
    if (!m_closingDialogs) {
        m_closingDialogs = true;
        qApp->installEventFilter(this);
    }
    if (!m_windowClosed)
        m_window.close();
    // A dialog open over the window (the login dialog, the phone book, a message)
    // runs a loop of its own: closing it lets the command that opened it end.
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget* w : topLevels) {
        QPointer<QWidget> guard(w);
        if (guard && guard != &m_window && guard->isVisible())
            guard->close();
    }
}

void ProgramExit::waitForCallEnd(int boundMs) const
{
    if (!m_phone.inCall())
        return;
    const QDeadlineTimer deadline(boundMs);
    // Wakes the wait below now and then, so the bound holds when nothing else happens.
    QTimer tick;
    tick.start(20);
    while (m_phone.inCall() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
