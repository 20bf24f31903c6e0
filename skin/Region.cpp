#include "skin/Region.h"

#include <QBitmap>
#include <QImage>
#include <QWidget>

void Region::ScanPicture(const QImage& picture, quint32& transColor)
{
    m_region = QRegion();
    if (picture.isNull())
        return;  // no bitmap: an empty outline
    // Alpha dropped, as in a 24-bit copy: the key is a colour, whatever the
    // picture's transparency there.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    if (transColor == KeyFromPicture)
        transColor = rgb.pixel(0, rgb.height() - 1) & 0xFFFFFFu;  // the bottom-left pixel
    // Key pixels cleared, every other set; the region of the set pixels is
    // one rectangle for each run of them in a row, top to bottom.
    const QImage mask = rgb.createMaskFromColor(0xFF000000u | transColor, Qt::MaskInColor);
    m_region = QRegion(QBitmap::fromImage(mask));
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
