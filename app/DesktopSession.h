// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <QString>

class QProcessEnvironment;

// The phone is a desktop program: without a window system it says so in one
// line and ends with a non-zero code, instead of Qt's abort.
namespace desktopsession {

// The line printed when no window system can be reached.
QString noDisplayText();

// True when the environment names no display at all: no DISPLAY, no
// WAYLAND_DISPLAY and no platform chosen (QT_QPA_PLATFORM or -platform).
bool lacksDisplay(const QProcessEnvironment& environment, bool platformOption);

// While it lives, a failure of Qt to open the window system (a fatal message
// while the application object is made) prints noDisplayText() and ends the
// process with code 1; Qt's own warnings about it are held back.
class PlatformGuard {
public:
    PlatformGuard();
    ~PlatformGuard();
    PlatformGuard(const PlatformGuard&) = delete;
    PlatformGuard& operator=(const PlatformGuard&) = delete;

private:
    QtMessageHandler m_previous;
};

}  // namespace desktopsession
