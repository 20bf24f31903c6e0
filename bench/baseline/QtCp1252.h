#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252 through Qt's codec (QStringDecoder and QStringEncoder, ICU),
// the library's side of the benchmark's comparison with common/Cp1252.
namespace baseline::qtcp1252 {

QString decode(const QByteArray& bytes);
// Appends the Windows-1252 bytes of the text; false when a character has none.
bool encode(const QString& text, QByteArray& out);

}  // namespace baseline::qtcp1252
