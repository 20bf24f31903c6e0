#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

// A private folder for the files a fuzz target writes, removed when the process
// ends; in memory where the system offers a folder there, for speed.
inline const QTemporaryDir& fuzzFolder()
{
    static const QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                       ? QStringLiteral("/dev/shm/softphone-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/softphone-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    return dir;
}

inline void putFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    const auto n = static_cast<qint64>(size);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(reinterpret_cast<const char*>(data), n) != n)
        std::abort();
}

// A broken promise of the code under test: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                                  \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
