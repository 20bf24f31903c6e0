#include "bench/baseline/QtCp1252.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace baseline::qtcp1252 {

namespace {

constexpr char kName[] = "windows-1252";

}  // namespace

// A converter for each text: one kept and reset between texts was slower still,
// and let an error's state through to the next text.
QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(kName, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

bool encode(const QString& text, QByteArray& out)
{
    QStringEncoder encoder(kName, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return false;
    out.append(bytes);
    return true;
}

}  // namespace baseline::qtcp1252
