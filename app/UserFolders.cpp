// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace userfolders {

namespace {

// Both problem and dropRelativeBaseDirectories walk this same list.
const char* const kBaseDirectories[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};

bool absolute(const QString& path)
{
    // Empty is tested first so that an unset variable counts as not absolute.
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}

}  // namespace

QString problem(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    const QFileInfo homeInfo(home);
    const bool homeUsable = absolute(home) && homeInfo.isDir();
    QStringList missing;
    for (const char* name : kBaseDirectories) {
        // With a usable HOME nothing is missing, whatever the variables hold. Example: HOME unset,
        // XDG_CONFIG_HOME=/x and XDG_DATA_HOME unset lists only XDG_DATA_HOME, and the text says
        // "is".
        if (!homeUsable && !absolute(environment.value(QString::fromLatin1(name))))
            missing.append(QString::fromLatin1(name));
    }
    if (missing.isEmpty())
        return QString();
    // The first cause that applies is named: unset, relative, then not an existing folder.
    const QString why = home.isEmpty()  ? QStringLiteral("HOME is not set")
                      : !absolute(home) ? QStringLiteral("HOME (%1) is not an absolute path").arg(home)
                                        : QStringLiteral("HOME (%1) is not an existing folder").arg(home);
    return QStringLiteral("softphone: cannot tell where to keep your settings and files: %1 and %2 %3 not set to an "
                          "absolute path; set HOME to your home folder")
        .arg(why, missing.join(QStringLiteral(" and ")),
             missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

void dropRelativeBaseDirectories()
{
    for (const char* name : kBaseDirectories) {
        // Set but empty counts as relative and is removed too; unset or absolute variables stay.
        if (qEnvironmentVariableIsSet(name) && !absolute(qEnvironmentVariable(name)))
            qunsetenv(name);
    }
}

}  // namespace userfolders
