// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class Phone;
class QWidget;

// Leaving the program by a way that does not start at the window: a termination
// signal (ExitSignals), the session manager's quit. Each runs the window's own
// exit sequence by closing it (its close removes the tray icon, ends an active
// call with reason shutdown and erases an unsaved account), closes any dialog
// that is open over it and ends the event loop. After the event loop the
// program waits, briefly, for the engine to end the call: the engine works on
// timers of this thread, and the far end must get its BYE before we go.
//
// GUI thread only. The window and the phone outlive this object.
class ProgramExit : public QObject {
    Q_OBJECT
public:
    // How long the call's end is waited for at most.
    static constexpr int kCallEndBoundMs = 1500;

    using Quit = std::function<void()>;
    // `quit` ends the event loop; the application's quit() unless a test hands another.
    ProgramExit(QWidget& window, Phone& phone, Quit quit = {}, QObject* parent = nullptr);

    // A way out: the windows close (the exit sequence), then the event loop ends.
    void leave();
    // The windows close, running the exit sequence unless it ran already (the
    // close button, an earlier leave()).
    void closeWindows();
    // True once the window was closed or leave() was called.
    bool leaving() const { return m_leaving; }
    // Runs this thread's events until the phone holds no live call (ringing,
    // being answered, on its way or connected) or `boundMs` passed.
    void waitForCallEnd(int boundMs = kCallEndBoundMs) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markLeaving();

    QWidget& m_window;
    Phone& m_phone;
    Quit m_quit;
    bool m_leaving = false;
    bool m_windowClosed = false;
    bool m_closingDialogs = false;  // every window that shows from now on is closed
};
