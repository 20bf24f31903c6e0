/*
 * Tells what a path names and whether its permission bits allow writing, using POSIX calls
 * directly. locate() distinguishes a link from what it leads to by calling lstat and then stat.
 * Both permission checks share ourBits(), which picks the owner, group or others triple as the
 * kernel does for an ordinary user. probe() inspects a file without blocking before anything reads
 * it.
 */
#include "common/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace regularfile {

namespace {

bool inOurGroups(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    // getgroups with a size of zero returns only the count; a failure or an empty list means the
    // group is not ours.
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // If this second call fails it returns -1, so the loop does not run and the answer is false.
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    }
    return false;
}

// The permission bits of the class this process falls in, as rwx in the low bits.
mode_t ourBits(const struct stat& st)
{
    // Example: mode 0640, owned by another user but in one of our groups, gives (0640 >> 3) & 07 =
    // 4, read only.
    if (st.st_uid == ::geteuid())
        return (st.st_mode >> 6) & 07;
    if (inOurGroups(st.st_gid))
        return (st.st_mode >> 3) & 07;
    return st.st_mode & 07;
}

bool statOf(const QString& path, struct stat& st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

Place locate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return {Kind::Missing, path};
    if (S_ISREG(st.st_mode))
        return {Kind::Regular, path};
    if (!S_ISLNK(st.st_mode))
        return {Kind::Other, path};
    // lstat found a link; stat follows it, and a failure here means it leads nowhere or loops.
    if (::stat(native.constData(), &st) != 0)
        return {Kind::Broken, path};
    if (!S_ISREG(st.st_mode))
        return {Kind::Other, path};
    // Resolves every link in the chain; an empty result is treated as broken.
    const QString target = QFileInfo(path).canonicalFilePath();
    return {target.isEmpty() ? Kind::Broken : Kind::Regular, target};
}

bool bitsAllowWritingFile(const QString& path)
{
    struct stat st {};
    return statOf(path, st) && (ourBits(st) & 02) != 0;
}

bool bitsAllowWritingFolder(const QString& folder)
{
    struct stat st {};
    // 03 is write plus search, both of which are needed to add an entry to a folder.
    return statOf(folder, st) && S_ISDIR(st.st_mode) && (ourBits(st) & 03) == 03;
}

Probe probe(const QString& path, qint64 maxBytes, QString* why)
{
    const auto say = [why](Probe result, const QString& text) {
        if (why)
            *why = text;
        return result;
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Any other lstat failure falls through to stat, which then reports NotRegular.
    if (::lstat(native.constData(), &st) != 0 && errno == ENOENT)
        return say(Probe::Missing, QString());
    // A device is not even opened: opening some has effects of its own.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return say(Probe::NotRegular, QStringLiteral("it is not a regular file"));
    // Non-blocking, so that a pipe put in the file's place meanwhile cannot hold
    // the open; fstat then tells what was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return say(Probe::Unreadable, QString::fromLocal8Bit(std::strerror(errno)));
    const bool opened = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!opened || !S_ISREG(st.st_mode))
        return say(Probe::NotRegular, QStringLiteral("it is not a regular file"));
    // Integer division rounds down, so a 1500-byte bound is reported as 1 KB.
    if (st.st_size > maxBytes)
        return say(Probe::TooLarge, QStringLiteral("it is larger than %1 KB").arg(maxBytes / 1024));
    return say(Probe::Fits, QString());
}

}  // namespace regularfile
