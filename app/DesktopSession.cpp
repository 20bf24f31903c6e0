// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopSession.h"

#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace desktopsession {

namespace {

// The message handler that was in place before the guard. guardHandler is a plain function with no
// way to reach the guard object, so it reaches the earlier handler through this global to pass on
// the messages it does not hold back.
QtMessageHandler g_previous = nullptr;

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // _Exit skips atexit handlers and static destructors, so the process ends with code 1 right
    // after the one line, before Qt's own abort.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(noDisplayText()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    // "could not connect to display", "Could not load the Qt platform plugin":
    // the fatal message follows and says it all in our one line.
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return;
    if (message.contains(QLatin1String("platform plugin")))
        return;
    if (g_previous)
        g_previous(type, context, message);
}

}  // namespace

QString noDisplayText()
{
    return QStringLiteral(
        "softphone: no desktop session (no X11 or Wayland display could be opened); start the phone from a "
        "graphical login");
}

bool lacksDisplay(const QProcessEnvironment& environment, bool platformOption)
{
    // An explicit platform is left for Qt to try. For example, QT_QPA_PLATFORM=offscreen with no
    // DISPLAY gives false.
    if (platformOption || !environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return false;
    return environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

PlatformGuard::PlatformGuard() : m_previous(qInstallMessageHandler(guardHandler))
{
    g_previous = m_previous;
}

PlatformGuard::~PlatformGuard()
{
    qInstallMessageHandler(m_previous);
    // Cleared so that a guardHandler call after this point has no earlier handler to forward to.
    g_previous = nullptr;
}

}  // namespace desktopsession
