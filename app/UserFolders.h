// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QProcessEnvironment;

// Where the user's settings and files go: XDG_CONFIG_HOME and XDG_DATA_HOME when
// they name absolute paths (the base directory rules ignore relative ones), else
// under HOME. Without a usable HOME Qt falls back to the root of the file
// system; the phone says so instead and does not start.
namespace userfolders {

// Empty when both folders can be told; otherwise the one line to print.
QString problem(const QProcessEnvironment& environment);

// XDG_CONFIG_HOME and XDG_DATA_HOME that are set but not absolute are taken out
// of this process's environment, so that Qt's folders follow HOME as the rules say.
void dropRelativeBaseDirectories();

}  // namespace userfolders
