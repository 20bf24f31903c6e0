#pragma once

#include <QString>

#include <sys/types.h>

// What stands where the program keeps one of the user's files, told apart before
// anything is opened for writing: the phone's files are only ever regular files,
// and a link is followed only to a regular file.
namespace regularfile {

enum class Kind {
    Missing,  // nothing there yet: a regular file will be created
    Regular,  // a regular file, directly or at the end of symbolic links
    Other,    // a folder, a device, a pipe, a socket, or a link to one of them
    Broken,   // a symbolic link that leads nowhere (or round in a loop)
};

struct Place {
    Kind kind = Kind::Missing;
    // Where the content goes: the path itself, or, for a link, the regular file
    // it leads to (its canonical path).
    QString target;
};

Place locate(const QString& path);

// Whether the permission bits of the file or folder let this process's user
// write it, judged as the kernel judges an ordinary user: the owner's bits when
// it is ours, else the group's when it is one of our groups, else the others'.
// Root is held to the same bits, so a file a person made read-only stays
// read-only when the phone runs as root. A folder needs write and search bits.
// False when the path cannot be looked at.
bool bitsAllowWritingFile(const QString& path);
bool bitsAllowWritingFolder(const QString& folder);

// What reading a small file found, looked at without blocking: a pipe or a
// device at the path is never waited on or read.
enum class Probe {
    Missing,
    Fits,        // a regular file of at most maxBytes
    NotRegular,  // anything else, links to anything else included
    TooLarge,
    Unreadable,
};
Probe probe(const QString& path, qint64 maxBytes, QString* why = nullptr);

}  // namespace regularfile
