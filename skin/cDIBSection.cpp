/*
 * Holds a bottom-up 24-bit buffer in blue-green-red byte order with rows padded to four bytes.
 * Create sizes and zeroes it, and CreateFromPicture fills it from a QImage.
 */
#include "skin/cDIBSection.h"

#include <QImage>

#include <limits>

qint64 cDIBSection::BytesPerScanLine(int width)
{
    // Three bytes a pixel, rounded up to four: a width of 5 gives 15, and (15 + 3) & ~3 = 16.
    const qint64 bytes = (static_cast<qint64>(width) * 3 + 3) & ~qint64(3);
    return bytes > std::numeric_limits<qint32>::max() ? -1 : bytes;
}

bool cDIBSection::Create(int width, int height)
{
    ClearUp();
    const qint64 line = BytesPerScanLine(width);
    // A non-positive size or a buffer over qint32 max fails, leaving the object empty from
    // ClearUp.
    if (width <= 0 || height <= 0 || line < 0 || line * height > std::numeric_limits<qint32>::max())
        return false;
    m_bits.assign(static_cast<size_t>(line * height), 0);
    m_width = width;
    m_height = height;
    return true;
}

void cDIBSection::CreateFromPicture(const QImage& picture)
{
    if (!Create(picture.width(), picture.height()))
        return;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const qint64 line = BytesPerScanLine();
    for (int y = 0; y < m_height; ++y) {
        const uchar* src = rgb.constScanLine(y);
        // Rows are stored bottom-up, so picture row 0 lands in the last buffer row.
        uchar* dst = m_bits.data() + static_cast<size_t>((m_height - 1 - y) * line);
        for (int x = 0; x < m_width; ++x) {
            dst[3 * x] = src[3 * x + 2];      // blue
            dst[3 * x + 1] = src[3 * x + 1];  // green
            dst[3 * x + 2] = src[3 * x];      // red
        }
    }
}

void cDIBSection::ClearUp()
{
    m_bits.clear();
    m_bits.shrink_to_fit();
    m_width = 0;
    m_height = 0;
}
