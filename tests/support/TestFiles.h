#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Whole files in and out for tests; "<missing>" stands for a file that is not there.
namespace testfiles {

inline QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace testfiles
