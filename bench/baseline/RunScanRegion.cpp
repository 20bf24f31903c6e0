/*
 * Turns a picture into a QRegion: it is copied into a DIB, and each row's runs of pixels unlike
 * the key colour become one-pixel-high rectangles.
 */
#include "bench/baseline/RunScanRegion.h"

#include "skin/cDIBSection.h"

#include <QImage>
#include <QVector>

namespace baseline {

namespace {

constexpr quint32 kKeyFromPicture = 1;

// Packs three bytes, the first lowest, into one value comparable with transColor.
quint32 pixelAt(const uchar* p)
{
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) | (static_cast<quint32>(p[2]) << 16);
}

}  // namespace

QRegion runScanRegion(const QImage& picture, quint32& transColor)
{
    cDIBSection dib;
    dib.CreateFromPicture(picture);
    const uchar* bits = dib.DIBSectionBitsPtr();
    if (!bits)
        return {};
    const int width = dib.Width();
    const int height = dib.Height();
    const qint64 line = dib.BytesPerScanLine();
    // The key 1 asks for the first stored pixel, which the caller gets back in transColor.
    if (transColor == kKeyFromPicture)
        transColor = pixelAt(bits);
    QVector<QRect> runs;
    for (int s = height - 1; s >= 0; --s) {
        const uchar* scan = bits + s * line;
        // Stored rows run bottom-up, so s 0 becomes region row height-1.
        const int row = height - 1 - s;
        int x = 0;
        while (x < width) {
            while (x < width && pixelAt(scan + 3 * x) == transColor)
                ++x;
            const int start = x;
            while (x < width && pixelAt(scan + 3 * x) != transColor)
                ++x;
            if (x > start)
                runs.append(QRect(start, row, x - start, 1));
        }
    }
    QRegion region;
    region.setRects(runs.constData(), static_cast<int>(runs.size()));
    return region;
}

}  // namespace baseline
