#pragma once

#include <QRegion>

class QImage;
class QWidget;

// A window's outline cut from its skin picture: every pixel that is not the key
// colour, in picture coordinates. Qt's mask of the key colour does the scanning
// (QImage::createMaskFromColor into a QBitmap, whose set pixels make the region).
class Region {
public:
    // Passed as the key colour: take it from the picture's bottom-left pixel.
    static constexpr quint32 KeyFromPicture = 1;

    const QRegion& hndRegion() const { return m_region; }
    void setHndRegion(const QRegion& region) { m_region = region; }

    // transColor is a pixel value, blue in the lowest byte; 1 asks for the
    // bottom-left pixel's, which is handed back through it.
    void ScanPicture(const QImage& picture, quint32& transColor);
    // Lines the region up with the window's client area. Qt's masks are already
    // relative to the client area, frame or not, so nothing moves here.
    void OffsetHeader(const QWidget& window);
    // The window's outline becomes (a copy of) the region.
    void ApplyRgn(QWidget& window) const;

    // The usual start-up: scan with the picture's own key colour, offset, apply.
    static void shapeWindow(QWidget& window, const QImage& picture);

private:
    QRegion m_region;
};
