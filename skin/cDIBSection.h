#pragma once

#include <QtGlobal>

#include <vector>

class QImage;

// A 24-bit device-independent copy of a picture: bottom-up scan lines (the first
// line in memory is the picture's bottom row), three bytes a pixel in the order
// blue, green, red, each line padded to a multiple of four bytes. Pixels are
// read in place through the bits pointer.
class cDIBSection {
public:
    // Makes an empty (black) bitmap; false when the size is not usable.
    bool Create(int width, int height);
    // Copies the picture in; copies nothing when the bitmap cannot be made.
    void CreateFromPicture(const QImage& picture);

    // (width * 3 + 3) with the two low bits cleared; -1 when that overflows.
    static qint64 BytesPerScanLine(int width);
    qint64 BytesPerScanLine() const { return BytesPerScanLine(m_width); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const uchar* DIBSectionBitsPtr() const { return m_bits.empty() ? nullptr : m_bits.data(); }
    void ClearUp();

private:
    std::vector<uchar> m_bits;
    int m_width = 0;
    int m_height = 0;
};
