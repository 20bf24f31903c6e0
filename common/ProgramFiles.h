#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

// Read-only files shipped with the program ("ding.wav"): next to the executable
// in a build tree, or in the installed data folder.
namespace programfiles {

inline QString locate(const QString& name)
{
    const QDir exe(QCoreApplication::applicationDirPath());
    QString beside = exe.filePath(name);
    const QString installed = exe.filePath(QStringLiteral("../share/softphone/") + name);
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return beside;
}

}  // namespace programfiles
