#include "skin/Region.h"

#include <QImage>
#include <QVector>
#include <QWidget>

namespace {

quint32 pixelAt(const uchar* p)
{
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) | (static_cast<quint32>(p[2]) << 16);
}

}  // namespace

void Region::ScanPicture(const QImage& picture, quint32& transColor)
{
    m_region = QRegion();
    m_dib.CreateFromPicture(picture);
    const uchar* bits = m_dib.DIBSectionBitsPtr();
    if (!bits)
        return;  // no bitmap: an empty outline
    const int width = m_dib.Width();
    const int height = m_dib.Height();
    const qint64 line = m_dib.BytesPerScanLine();
    if (transColor == KeyFromPicture)
        transColor = pixelAt(bits);  // scan line 0, pixel 0: the bottom-left pixel
    // Qt takes the rectangles of a region sorted top to bottom, so the scan lines
    // are walked from the last in memory (the top row) to the first.
    QVector<QRect> runs;
    for (int s = height - 1; s >= 0; --s) {
        const uchar* scan = bits + s * line;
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
    // One pass, one rectangle a run.
    m_region.setRects(runs.constData(), static_cast<int>(runs.size()));
}

void Region::OffsetHeader(const QWidget&)
{
    // The region is in picture coordinates, and the picture covers the client
    // area from (0, 0): that is where a Qt mask is measured from.
}

void Region::ApplyRgn(QWidget& window) const
{
    window.setMask(QRegion(m_region));
}

void Region::shapeWindow(QWidget& window, const QImage& picture)
{
    Region region;
    quint32 key = KeyFromPicture;
    region.ScanPicture(picture, key);
    region.OffsetHeader(window);
    region.ApplyRgn(window);
}
