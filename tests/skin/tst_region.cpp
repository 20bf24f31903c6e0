/*
 * Checks how Region turns a picture into a window outline made of every pixel whose colour differs
 * from a key colour. It also covers how cDIBSection lays out pixel rows, modShape's rounded
 * start-up mask and skin::withoutKeyColour's transparency. ScanPicture takes the key by reference.
 * Passed Region::KeyFromPicture, it reads the key from the bottom-left pixel and writes it back as
 * 0xRRGGBB; given a colour, it keeps that colour. Small pictures built from rows of characters pin
 * exact shapes, and the skin's real pictures are checked pixel by pixel.
 */
#include "skin/Region.h"
#include "skin/SkinPixmap.h"
#include "skin/cDIBSection.h"
#include "skin/modShape.h"

#include <QImage>
#include <QTest>

namespace {

const QRgb K = qRgb(255, 0, 255);  // the key colour of these pictures
const QRgb A = qRgb(10, 20, 30);

// A picture from rows of characters: '.' key colour, '#' anything else.
QImage picture(const QStringList& rows)
{
    // Width comes from the first row and height from the row count; Format_RGB32 keeps every pixel
    // opaque, so pixel values compare equal to K exactly.
    QImage img(static_cast<int>(rows.first().size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, rows.at(y).at(x) == QLatin1Char('.') ? K : A);
    return img;
}

}  // namespace

class TestRegion : public QObject {
    Q_OBJECT
private slots:
    void scan_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QVector<QRect>>("rects");
        using R = QVector<QRect>;
        // Expected rectangles are listed one per horizontal run of '#' in each row, but they are
        // summed into a QRegion, so only the covered area is compared, not how Region splits it.
        QTest::newRow("all key colour") << QStringList{"...", "...", "..."} << R{};
        QTest::newRow("one pixel wide") << QStringList{"#", ".", "#", "."} << R{QRect(0, 0, 1, 1), QRect(0, 2, 1, 1)};
        QTest::newRow("runs touch both edges")
            << QStringList{"##..##", "######", "......"} << R{QRect(0, 0, 2, 1), QRect(4, 0, 2, 1), QRect(0, 1, 6, 1)};
        QTest::newRow("a hole") << QStringList{"###", "#.#", "###", "..."}
                                << R{QRect(0, 0, 3, 1), QRect(0, 1, 1, 1), QRect(2, 1, 1, 1), QRect(0, 2, 3, 1)};
        // The run has to cover all five pixels, so no pixel is lost or added at the end of a row
        // whose width is not a multiple of four.
        QTest::newRow("width not a multiple of four") << QStringList{"#####", "....."} << R{QRect(0, 0, 5, 1)};
    }
    void scan()
    {
        QFETCH(QStringList, rows);
        QFETCH(QVector<QRect>, rects);
        Region region;
        // Every row of scan_data has '.' at the bottom-left, so the key read from the picture is
        // always K.
        quint32 key = Region::KeyFromPicture;
        region.ScanPicture(picture(rows), key);
        QCOMPARE(key, 0xFF00FFu);  // handed back, blue lowest
        QRegion expected;
        for (const QRect& r : rects)
            expected += r;
        QCOMPARE(region.hndRegion(), expected);
        // Exactly the non-key pixels.
        const QImage img = picture(rows);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QCOMPARE(region.hndRegion().contains(QPoint(x, y)), img.pixel(x, y) != K);
    }

    // The real skin pictures, at both densities: the outline is exactly the
    // pixels whose colour is not the bottom-left pixel's, whatever their alpha.
    void skinPictures_data()
    {
        QTest::addColumn<QString>("name");
        // Each picture is checked at standard and double density, giving two rows per name.
        for (const char* name : {"main/face", "login", "phonebook", "recent"}) {
            QTest::newRow(name) << QStringLiteral(":/skin/%1.png").arg(QLatin1String(name));
            QTest::newRow(qPrintable(QStringLiteral("%1@2x").arg(QLatin1String(name))))
                << QStringLiteral(":/skin/%1@2x.png").arg(QLatin1String(name));
        }
    }
    void skinPictures()
    {
        QFETCH(QString, name);
        const QImage img(name);
        QVERIFY(!img.isNull());
        Region region;
        quint32 key = Region::KeyFromPicture;
        region.ScanPicture(img, key);
        // The expected key drops the alpha byte of the bottom-left pixel, and the loop below masks
        // every pixel to its low 24 bits the same way, so alpha never decides whether a pixel is
        // inside.
        QCOMPARE(key, img.pixel(0, img.height() - 1) & 0xFFFFFFu);
        const QRegion& outline = region.hndRegion();
        // The outline's bounding box has to lie within the picture: intersecting it with the
        // picture's rectangle must leave it unchanged.
        QCOMPARE(outline.boundingRect().intersected(img.rect()), outline.boundingRect());
        int inside = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const bool shown = (img.pixel(x, y) & 0xFFFFFFu) != key;
                if (outline.contains(QPoint(x, y)) != shown)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
                inside += shown ? 1 : 0;
            }
        }
        QVERIFY(inside > 0 && inside < img.width() * img.height());  // a shape, not the whole picture
    }

    void keyFromBottomLeftPixel()
    {
        QImage img = picture({"#.", ".#"});
        // qRgb(1,2,3) becomes key 0x010203: red is the high byte, blue the lowest, and the alpha
        // byte is dropped.
        img.setPixel(0, 1, qRgb(1, 2, 3));  // bottom-left: this becomes the key
        Region region;
        quint32 key = Region::KeyFromPicture;
        region.ScanPicture(img, key);
        QCOMPARE(key, 0x010203u);
        QVERIFY(!region.hndRegion().contains(QPoint(0, 1)));
        QVERIFY(region.hndRegion().contains(QPoint(1, 0)));  // magenta is ordinary here
    }

    void givenKeyColour()
    {
        Region region;
        quint32 key = 0x0A141E;  // A: red 10, green 20, blue 30; blue is the lowest byte
        region.ScanPicture(picture({"#.", ".#"}), key);
        QCOMPARE(key, 0x0A141Eu);
        // With A as the key, the two '#' pixels are excluded and the two '.' pixels at 1,0 and 0,1
        // form the outline.
        QCOMPARE(region.hndRegion(), QRegion(1, 0, 1, 1) + QRegion(0, 1, 1, 1));
    }

    void dibIsBottomUpBgrPadded()
    {
        QImage img(2, 2, QImage::Format_RGB32);
        img.setPixel(0, 0, qRgb(1, 2, 3));
        img.setPixel(1, 0, qRgb(4, 5, 6));
        img.setPixel(0, 1, qRgb(7, 8, 9));
        img.setPixel(1, 1, qRgb(10, 11, 12));
        cDIBSection dib;
        dib.CreateFromPicture(img);
        // Three bytes per pixel: 2 pixels give 6 bytes, padded up to the next multiple of four.
        QCOMPARE(dib.BytesPerScanLine(), qint64(8));  // 6 rounded up to 8
        const uchar* bits = dib.DIBSectionBitsPtr();
        // First line in memory is the bottom row, blue first.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bits), 16),
                 QByteArray("\x09\x08\x07\x0c\x0b\x0a\0\0\x03\x02\x01\x06\x05\x04\0\0", 16));
    }

    void bytesPerScanLine_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qint64>("bytes");
        // Three bytes per pixel, rounded up to a multiple of four: width 1 gives 3 then 4, width 4
        // gives exactly 12, and width 298 gives 894 then 896.
        QTest::newRow("1") << 1 << qint64(4);
        QTest::newRow("4") << 4 << qint64(12);
        QTest::newRow("298") << 298 << qint64(896);
        // For width 0x7FFFFFFF the byte count is reported as -1.
        QTest::newRow("overflow") << 0x7FFFFFFF << qint64(-1);
    }
    void bytesPerScanLine()
    {
        QFETCH(int, width);
        QFETCH(qint64, bytes);
        QCOMPARE(cDIBSection::BytesPerScanLine(width), bytes);
    }

    void noBitmapMeansAnEmptyOutline()
    {
        Region region;
        quint32 key = Region::KeyFromPicture;
        // A null picture yields an empty outline rather than an error.
        region.ScanPicture(QImage(), key);
        QVERIFY(region.hndRegion().isEmpty());
        cDIBSection dib;
        // Create with the same overflowing width fails and leaves no bits pointer.
        QVERIFY(!dib.Create(0x7FFFFFFF, 2));
        QVERIFY(!dib.DIBSectionBitsPtr());
    }

    void roundedStartUpShape()
    {
        QWidget w;
        w.resize(297, 436);  // the main window: 4450 x 6540 twips
        modShape::RoundWindowShape(w);
        // For a 297 by 436 window the mask starts 10 pixels in from the top-left and ends at
        // 296,390, so rows 391 to 435 lie outside it. Point 12,12 is inside that box but outside
        // the mask, because the corner is rounded.
        QCOMPARE(w.mask().boundingRect(), QRect(QPoint(10, 10), QPoint(296, 390)));
        QVERIFY(w.mask().contains(QPoint(150, 200)));
        QVERIFY(!w.mask().contains(QPoint(12, 12)));  // a corner, rounded away
    }

    void applyGivesTheWindowACopy()
    {
        QWidget w;
        w.resize(4, 4);
        Region region;
        quint32 key = Region::KeyFromPicture;
        region.ScanPicture(picture({"##..", "#...", "....", "...."}), key);
        // The expected mask equals the scanned outline, so for this 4 by 4 widget OffsetHeader
        // does not shift it.
        region.OffsetHeader(w);
        region.ApplyRgn(w);
        QCOMPARE(w.mask(), QRegion(0, 0, 2, 1) + QRegion(0, 1, 1, 1));
        // Clearing the Region's own outline afterwards must leave the window's mask intact, so
        // ApplyRgn gives the window a QRegion of its own.
        region.setHndRegion(QRegion());
        QVERIFY(!w.mask().isEmpty());
    }

    // Where masks are not honoured (Wayland), the picture's own alpha is the
    // outline: the key colour must not reach the screen.
    void keyColourBecomesTransparent_data()
    {
        QTest::addColumn<bool>("keyed");
        QTest::newRow("window picture") << true;
        QTest::newRow("button picture") << false;
    }
    void keyColourBecomesTransparent()
    {
        QFETCH(bool, keyed);
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(qRgb(10, 20, 30));
        // Ordinary pixels keep their colour and full alpha, and the output keeps the input's size.
        picture.setPixel(0, 0, skin::KeyColour);  // a key pixel inside a button stays
        // The two rows differ only in whether both bottom corners hold the key colour. That alone
        // decides whether the key pixel at 0,0 turns transparent, so a key pixel inside a button
        // picture survives.
        if (keyed) {
            picture.setPixel(0, 2, skin::KeyColour);
            picture.setPixel(3, 2, skin::KeyColour);
        }
        const QImage out = skin::withoutKeyColour(picture);
        QCOMPARE(out.size(), picture.size());
        QCOMPARE(out.pixel(1, 1), qRgb(10, 20, 30));
        QCOMPARE(qAlpha(out.pixel(1, 1)), 255);
        QCOMPARE(qAlpha(out.pixel(0, 2)), keyed ? 0 : 255);
        QCOMPARE(qAlpha(out.pixel(3, 2)), keyed ? 0 : 255);
        QCOMPARE(qAlpha(out.pixel(0, 0)), keyed ? 0 : 255);
    }

    // Every window picture of the skin, at both densities, loses all its key
    // pixels: none of them can show as a fringe.
    void skinFacesShowNoKeyColour_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* p : {":/skin/main/face.png", ":/skin/main/face@2x.png", ":/skin/login.png",
                              ":/skin/login@2x.png", ":/skin/phonebook.png", ":/skin/recent.png"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void skinFacesShowNoKeyColour()
    {
        QFETCH(QString, path);
        const QImage picture(path);
        QVERIFY(!picture.isNull());
        const QImage out = skin::withoutKeyColour(picture);
        int transparent = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb c = out.pixel(x, y);
                // OR-ing in 0xff000000 compares colour while ignoring alpha: any pixel still
                // matching the key colour has to be fully transparent.
                QVERIFY(qAlpha(c) == 0 || (c | 0xff000000) != skin::KeyColour);
                transparent += qAlpha(c) == 0;
            }
        // The bottom-left pixel of each face has to end up transparent, and at least one pixel has
        // to be cleared.
        QCOMPARE(qAlpha(out.pixel(0, out.height() - 1)), 0);
        QVERIFY(transparent > 0);
    }
};

QTEST_MAIN(TestRegion)
#include "tst_region.moc"
