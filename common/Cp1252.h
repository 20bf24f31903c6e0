#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the encoding of phone books and call histories written by
// older systems. Its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map
// to the C1 control of the same value and back, as Windows itself does, so
// every byte survives a read and a rewrite.
//
// A table of our own rather than Qt's codec (ICU), which maps every byte and
// character the same but converts a phone book's lines about three times
// slower (bench/README.md).
namespace cp1252 {

QString decode(const QByteArray& bytes);

// Appends the Windows-1252 bytes of the text; false when a character has none
// (`out` then holds the bytes of the characters before it).
bool encode(const QString& text, QByteArray& out);

}  // namespace cp1252
