#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QStringList>
#include <QString>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// What an unlucky user or an attacker can put where the phone keeps its files.
namespace specialfiles {

enum class Kind {
    WriteOnly,         // a regular file the user may write but not read (mode 0200)
    Fifo,              // a named pipe: reading blocks until someone writes
    DevZero,           // a symlink to /dev/zero: endless zero bytes
    DevUrandom,        // a symlink to /dev/urandom: endless random bytes
    Folder,            // a folder of that name
    Sparse,            // a regular file of `size` bytes, `head` followed by a hole
    LinkToDevNull,     // a symlink to /dev/null
    LinkToFifo,        // a symlink to a named pipe beside it ("target")
    LinkToFolder,      // a symlink to a folder beside it ("target")
    LinkToDeviceNode,  // a symlink to a character device node beside it ("target"); needs root (mknod)
    BrokenLink,        // a symlink to nothing ("target", missing)
};

// Where the Link* kinds point: beside the path.
inline QString linkTarget(const QString& path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/target");
}

// The file as it is on disk (type and mode, size, device numbers, link target and
// what is there), to tell that it was left alone.
inline QByteArray fingerprint(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "<missing>";
    QByteArray out = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(qint64(st.st_size)) + ' '
                   + QByteArray::number(quint64(st.st_rdev));
    if (S_ISLNK(st.st_mode)) {
        const QString target = QFileInfo(path).symLinkTarget();
        out += " -> " + QFile::encodeName(target) + " (" + fingerprint(target) + ')';
    }
    return out;
}

inline bool make(Kind kind, const QString& path, const QByteArray& head = QByteArray(), qint64 size = 0)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Kind::WriteOnly: {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size())
            return false;
        f.close();
        return ::chmod(native.constData(), 0200) == 0;
    }
    case Kind::Fifo:
        return ::mkfifo(native.constData(), 0600) == 0;
    case Kind::DevZero:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case Kind::DevUrandom:
        return QFile::link(QStringLiteral("/dev/urandom"), path);
    case Kind::Folder:
        return ::mkdir(native.constData(), 0700) == 0;
    case Kind::Sparse: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(head) == head.size() && f.resize(size);
    }
    case Kind::LinkToDevNull:
        return QFile::link(QStringLiteral("/dev/null"), path);
    case Kind::LinkToFifo:
        return ::mkfifo(QFile::encodeName(linkTarget(path)).constData(), 0600) == 0
            && QFile::link(linkTarget(path), path);
    case Kind::LinkToFolder:
        return ::mkdir(QFile::encodeName(linkTarget(path)).constData(), 0700) == 0
            && QFile::link(linkTarget(path), path);
    case Kind::LinkToDeviceNode:
        // The numbers of /dev/null: harmless should anything write into it.
        return ::mknod(QFile::encodeName(linkTarget(path)).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
            && QFile::link(linkTarget(path), path);
    case Kind::BrokenLink:
        return QFile::link(linkTarget(path), path);
    }
    return false;
}

// While alive, this thread reaches files as an ordinary user. Permission bits do
// not stop root from reading, so a test run as root (as CI does) that needs an
// unreadable file takes root's file powers away for a while: a file-system user
// id other than 0 drops them (capabilities(7)). The folder the test works in is
// opened to everyone, and the given files are handed to that user, so that the
// code under test can still write there. Does nothing for an ordinary user, nor
// when `needed` is false (a test table where only some rows need it).
class ActAsOrdinaryUser {
public:
    static constexpr uid_t Nobody = 65534;

    ActAsOrdinaryUser(const QString& folder, const QStringList& files, bool needed = true)
    {
        m_needed = needed;
        if (::geteuid() != 0 || !needed)
            return;
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        for (const QString& f : files)
            (void)::lchown(QFile::encodeName(f).constData(), Nobody, Nobody);
        ::setfsgid(Nobody);
        ::setfsuid(Nobody);
        m_active = static_cast<uid_t>(::setfsuid(Nobody)) == Nobody;
    }
    ~ActAsOrdinaryUser()
    {
        if (!m_active)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ActAsOrdinaryUser(const ActAsOrdinaryUser&) = delete;
    ActAsOrdinaryUser& operator=(const ActAsOrdinaryUser&) = delete;

    // False only when root was asked to give its powers up and could not.
    bool effective() const { return ::geteuid() != 0 || m_active || !m_needed; }

private:
    bool m_active = false;
    bool m_needed = true;
};

}  // namespace specialfiles

Q_DECLARE_METATYPE(specialfiles::Kind)
