#pragma once

// The main window as the desktop around it sees it (a notification, a link
// handed over by a later start): whether the person has it in front of them,
// and bringing it there.
class IPhoneWindow {
public:
    virtual ~IPhoneWindow() = default;
    // Shown, not minimised, not hidden in the tray, and the active window.
    virtual bool inView() const = 0;
    // Back from the tray; else shown normal, raised and activated.
    virtual void bringForward() = 0;
};
