#pragma once

#include <QString>

// The sound server's default output and input as they are now, by the names
// the desktop shows (their descriptions): the devices a call should use when
// none was chosen. Asked afresh each time, on a short-lived connection of its
// own, because Qt's view of the default is taken once and not kept up to date.
// Empty names when no sound server answers within a moment.
//
// Blocks the calling thread for a few milliseconds; GUI thread.
struct DesktopDefaults {
    QString output;
    QString input;

    static DesktopDefaults query();
};
