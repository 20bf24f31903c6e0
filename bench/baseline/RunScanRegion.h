#pragma once

#include <QRegion>

class QImage;

// The window outline as the phone scanned it before Qt's mask: the picture
// copied into a bottom-up blue-green-red DIB, each row's runs of non-key
// pixels one rectangle each. Kept here only as the other side of the
// benchmark's comparison.
namespace baseline {

QRegion runScanRegion(const QImage& picture, quint32& transColor);

}  // namespace baseline
