// Draws every picture of the skin from vector shapes and writes the PNGs under
// resources/skin/, at 1x and 2x. Change the look here, run `make skin`, commit
// the pictures.
//
// Windows take their outline from their picture: pixels of the key colour
// (the bottom-left pixel's) lie outside. Shapes are drawn antialiased on a
// transparent canvas, then flattened: mostly transparent pixels become the key
// colour, the rest are blended over the edge colour, so no pink fringe remains.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The key colour. render writes it into every pixel judged outside a keyed picture and into its
// bottom-left pixel, so any drawn pixel of exactly this colour would also count as outside.
const QColor kKey(255, 0, 255);
// The body gradient runs from this top colour to kBodyBottom; face, dialogSkin, the icon and the
// tray icon all use it, the last two lightened by 130.
const QColor kBodyTop(58, 64, 76);
const QColor kBodyBottom(28, 31, 38);
// Outline pen of the bodies, and the colour that render blends partly transparent inside pixels
// over when it flattens a keyed picture.
const QColor kEdge(18, 20, 25);
// Accent blue: outline of lit icon buttons and pills, and the key faces of the program icon and
// tray icon.
const QColor kAccent(64, 156, 255);
const QColor kText(232, 236, 242);
const QColor kMuted(150, 158, 172);
const QColor kMicMark(44, 48, 56);   // marks pressed into the grey volume strip
// micMuted paints this flat grey over the face's microphone mark, so it has to stay near the
// recess gradient drawn in face (greys 118 to 135) or the patch shows on the strip.
const QColor kStrip(130, 133, 130);  // the strip's face, behind a picture laid on it

// Output root, set once in main before any picture is rendered; every name passed to render is a
// path below it.
QString g_out;

using Draw = std::function<void(QPainter&)>;

// Renders at a scale and writes name.png (scale 1) or name@2x.png (scale 2).
void render(const QString& name, QSize size, const Draw& draw, bool keyed = false)
{
    // The outline is cut from the 1x picture; the 2x one keys exactly the pixels
    // under it, so a high-density screen shows no fringe at the edge.
    QImage outline;
    // Scale 1 must come first: the keyed 2x pass reads the outline that the 1x pass leaves behind.
    for (int scale : {1, 2}) {
        // The canvas is scale times the size, and the painter is scaled by the same factor, so
        // every draw callback works in 1x coordinates.
        QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.scale(scale, scale);
            draw(p);
        }
        // Unpremultiplied, so qRed and the others read the true colour of a partly transparent
        // pixel before it is blended; unkeyed pictures are saved with their alpha as it is.
        QImage out = img.convertToFormat(QImage::Format_ARGB32);
        if (keyed) {
            for (int y = 0; y < out.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb c = line[x];
                    // At 2x every pixel under the 1x outline is inside, so its alpha is raised to
                    // at least 128: a faint 2x edge pixel of alpha 40 is blended as if it were
                    // 128, keeping at least half its own colour.
                    const int a = scale == 1 ? qAlpha(c) : std::max(qAlpha(c), 128);
                    // At 1x a pixel is outside when less than half covered; at 2x it follows the
                    // 1x pixel under it, e.g. 2x pixel (7, 5) looks up 1x pixel (3, 2).
                    const bool outside = scale == 1 ? a < 128 : outline.pixel(x / 2, y / 2) == kKey.rgb();
                    if (outside) {
                        line[x] = kKey.rgb();
                    } else {
                        // Blends a channel over the edge colour by alpha: red 100 at alpha 200
                        // over edge red 18 gives (100*200 + 18*55)/255 = 82.
                        const auto mix = [&](int over, int under) { return (over * a + under * (255 - a)) / 255; };
                        // qRgb sets alpha to 255, so every inside pixel of a keyed picture ends up
                        // opaque.
                        line[x] =
                            qRgb(mix(qRed(c), kEdge.red()), mix(qGreen(c), kEdge.green()), mix(qBlue(c), kEdge.blue()));
                    }
                }
            }
            // The key colour comes from the bottom-left pixel.
            out.setPixel(0, out.height() - 1, kKey.rgb());
            // The outline is kept after the bottom-left pixel is forced to the key, so in the 2x
            // picture the whole bottom-left 2 x 2 block is keyed as well.
            if (scale == 1)
                outline = out;
        }
        const QString file =
            g_out + QLatin1Char('/') + name + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
        // Names carry subfolders such as main/, which must exist before the save.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // A failed save is reported and the remaining pictures are still written; main returns 0
        // either way.
        if (!out.save(file))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    }
}

QFont font(qreal px, int weight = QFont::DemiBold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(px));
    f.setPixelSize(1);
    // px * 0.75 turns pixels into points at 96 per inch: an 8 pixel label becomes 6 points.
    f.setPointSizeF(px * 0.75);
    f.setWeight(static_cast<QFont::Weight>(weight));
    // Without hinting, glyph outlines are not snapped to the pixel grid, so text keeps the same
    // shape at 1x and at 2x.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The handset glyph, in a 24 x 24 box.
QPainterPath handset()
{
    // Drawn around the box's centre (12, 12); callButton relies on that centre when it moves the
    // glyph onto a button.
    QPainterPath p;
    p.moveTo(6.6, 2.8);
    p.cubicTo(5.2, 2.4, 3.2, 3.4, 2.9, 5.4);
    p.cubicTo(2.3, 9.8, 6.5, 15.6, 10.4, 18.9);
    p.cubicTo(13.2, 21.2, 17.4, 22.4, 19.2, 21.3);
    p.cubicTo(20.8, 20.3, 21.4, 18.7, 20.9, 17.8);
    p.lineTo(18.2, 15.0);
    p.cubicTo(17.5, 14.4, 16.5, 14.4, 15.8, 15.0);
    p.lineTo(14.4, 16.2);
    p.cubicTo(12.0, 14.9, 9.6, 12.4, 8.2, 9.8);
    p.lineTo(9.4, 8.3);
    p.cubicTo(10.0, 7.6, 10.0, 6.6, 9.4, 6.0);
    p.closeSubpath();
    return p;
}

// A pill-shaped button face: the gradient runs top to bottom, and lit brightens the top instead of
// darkening the bottom.
void roundButton(QPainter& p, QRectF r, QColor base, bool lit)
{
    const QColor top = lit ? base.lighter(135) : base;
    const QColor bottom = lit ? base : base.darker(140);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(base.darker(180), 1));
    p.setBrush(g);
    // Inset by half a pixel so the 1 pixel pen falls on whole pixels; a 39 wide button gets a
    // corner radius of 39 / 2.4, about 16.3.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.width() / 2.4, r.width() / 2.4);
    if (lit) {
        p.setPen(QPen(QColor(255, 255, 255, 120), 1.2));
        p.setBrush(Qt::NoBrush);
        // Lit buttons get a faint white inner ring, slightly tighter than the outer corner.
        p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), r.width() / 2.6, r.width() / 2.6);
    }
}

// A round call button with the white handset in its centre; hangUp turns the handset over.
void callButton(const QString& name, QSize size, QColor base, bool lit, bool hangUp)
{
    render(name, size, [=](QPainter& p) {
        roundButton(p, QRectF(QPointF(0, 0), QSizeF(size)), base, lit);
        p.save();
        // Order matters: move to the button's centre, rotate there (135 degrees for hang-up),
        // enlarge by 5%, then move back by the glyph's own centre so the handset turns about its
        // middle.
        p.translate(size.width() / 2.0, size.height() / 2.0);
        if (hangUp)
            p.rotate(135);
        p.scale(1.05, 1.05);
        p.translate(-12, -12);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(handset());
        p.restore();
    });
}

// A 48 x 27 dial key: the digit, and beside it the letters when there are any.
void key(const QString& name, const QString& label, const QString& letters, bool lit)
{
    render(name, QSize(48, 27), [=](QPainter& p) {
        const QRectF r(0.5, 0.5, 47, 26);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, lit ? QColor(78, 132, 214) : QColor(72, 79, 94));
        g.setColorAt(1, lit ? QColor(44, 90, 170) : QColor(44, 48, 58));
        p.setPen(QPen(lit ? QColor(120, 180, 255) : QColor(22, 24, 30), 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 7, 7);
        p.setPen(QPen(QColor(255, 255, 255, lit ? 70 : 28), 1));
        // A faint top highlight, stronger on a lit key.
        p.drawLine(QPointF(6, 1.5), QPointF(42, 1.5));
        p.setPen(kText);
        p.setFont(font(15, QFont::Bold));
        // Without letters the digit is centred on the whole key; with letters it is centred in the
        // left 28 pixels and the letters start at x 23.
        const QRectF digit = letters.isEmpty() ? r : QRectF(0, 0, 28, 27);
        p.drawText(digit, Qt::AlignCenter, label);
        if (!letters.isEmpty()) {
            p.setPen(lit ? QColor(220, 234, 255) : kMuted);
            // Four-letter groups such as PQRS get the smaller 6.5 pixel font so they fit in the 24
            // pixel column.
            p.setFont(font(letters.size() > 3 ? 6.5 : 7.5, QFont::DemiBold));
            p.drawText(QRectF(23, 0, 24, 27), Qt::AlignVCenter | Qt::AlignLeft, letters);
        }
    });
}

// A rounded icon button whose glyph is drawn with the origin at the button's centre and a
// round-capped pen with no brush, so glyph callbacks give coordinates around (0, 0).
void iconButton(const QString& name, QSize size, bool lit, const Draw& glyph)
{
    render(name, size, [=](QPainter& p) {
        const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
        p.setPen(QPen(lit ? kAccent : QColor(20, 22, 28), 1));
        p.setBrush(lit ? QColor(44, 70, 110) : QColor(48, 53, 64));
        p.drawRoundedRect(r, 5, 5);
        p.save();
        p.translate(size.width() / 2.0, size.height() / 2.0);
        QPen pen(lit ? QColor(200, 226, 255) : kText, 1.5);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        glyph(p);
        p.restore();
    });
}

// A 12 x 12 grey disc with a stroked mark; unlike iconButton, the glyph is drawn in the disc's own
// 0 to 12 coordinates, not centred.
void smallMark(const QString& name, const Draw& glyph)
{
    render(name, QSize(12, 12), [=](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 76, 90));
        p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
        QPen pen(kText, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        glyph(p);
    });
}

// A rounded rectangle as a path, shared by the face and dialog bodies.
QPainterPath bodyShape(QRectF r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The main window's face, keyed so that the window takes its shape from it.
void face()
{
    render(
        QStringLiteral("main/face"), QSize(298, 394),
        [](QPainter& p) {
            // Inset 4 pixels at the sides and 3 at top and bottom; the uncovered margin stays
            // transparent and is keyed outside.
            const QRectF body(4, 3, 290, 388);
            QLinearGradient g(body.topLeft(), body.bottomLeft());
            g.setColorAt(0, kBodyTop);
            g.setColorAt(1, kBodyBottom);
            p.setPen(QPen(kEdge, 2));
            p.setBrush(g);
            p.drawPath(bodyShape(body, 30));
            // A soft sheen across the top.
            QLinearGradient sheen(QPointF(0, 3), QPointF(0, 60));
            sheen.setColorAt(0, QColor(255, 255, 255, 38));
            sheen.setColorAt(1, QColor(255, 255, 255, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(sheen);
            // The sheen is cut to the top of the body: 388 - 2 - 300 leaves 86 pixels of height,
            // and its gradient has faded out by y 60.
            p.drawPath(bodyShape(body.adjusted(2, 2, -2, -300), 28));

            // Display bezel around the status line and the number box.
            const QRectF bezel(60, 51, 172, 54);
            // A dark rim, then a pale inset screen 3 pixels in, drawn second so it lies over the
            // rim's fill.
            p.setPen(QPen(QColor(14, 16, 20), 1.5));
            p.setBrush(QColor(150, 156, 150));
            p.drawRoundedRect(bezel, 8, 8);
            QLinearGradient lcd(bezel.topLeft(), bezel.bottomLeft());
            lcd.setColorAt(0, QColor(206, 212, 204));
            lcd.setColorAt(1, QColor(176, 182, 174));
            p.setBrush(lcd);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(bezel.adjusted(3, 3, -3, -3), 6, 6);

            // Volume row: a recessed strip under the display, in the grey of the
            // sliders' own frames, so that they sit in the face as the status line
            // sits in the display; the speaker and microphone marks pressed into it.
            const QRectF strip(38, 106, 194, 23);
            p.setPen(QPen(QColor(14, 16, 20), 1.5));
            p.setBrush(QColor(104, 108, 104));
            p.drawRoundedRect(strip, 7, 7);
            QLinearGradient recess(strip.topLeft(), strip.bottomLeft());
            recess.setColorAt(0, QColor(118, 122, 118));
            recess.setColorAt(0.25, QColor(132, 135, 132));
            recess.setColorAt(1, QColor(126, 129, 126));
            p.setBrush(recess);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(strip.adjusted(2, 2, -2, -2), 5, 5);

            QPen mark(kMicMark, 1.4);
            mark.setCapStyle(Qt::RoundCap);
            mark.setJoinStyle(Qt::RoundJoin);
            p.setPen(mark);
            p.setBrush(kMicMark);
            QPainterPath speaker;
            speaker.moveTo(44, 113);
            speaker.lineTo(47, 113);
            speaker.lineTo(51, 109.5);
            speaker.lineTo(51, 122.5);
            speaker.lineTo(47, 119);
            speaker.lineTo(44, 119);
            speaker.closeSubpath();
            p.drawPath(speaker);
            p.setBrush(Qt::NoBrush);
            // Angles are in sixteenths of a degree: from -50 through a 100 degree span, a sound
            // wave on the right of the speaker.
            p.drawArc(QRectF(50, 111, 7, 10), -50 * 16, 100 * 16);
            // The microphone mark; micMuted repeats these strokes shifted by (125, 106), e.g. x
            // 130.5 becomes 5.5 and y 108.5 becomes 2.5.
            p.drawRoundedRect(QRectF(130.5, 108.5, 5, 8), 2.5, 2.5);
            p.drawArc(QRectF(128.5, 111, 9, 8), 200 * 16, 140 * 16);
            p.drawLine(QPointF(133, 119), QPointF(133, 122));

            // Groove under the command icons and keypad well.
            p.setPen(Qt::NoPen);
            // Translucent black darkens whatever lies below, giving the two recessed wells.
            p.setBrush(QColor(0, 0, 0, 60));
            p.drawRoundedRect(QRectF(36, 146, 230, 62), 12, 12);
            p.setBrush(QColor(0, 0, 0, 70));
            p.drawRoundedRect(QRectF(70, 220, 164, 126), 14, 14);

            // Brand line under the keypad.
            p.setPen(QColor(120, 128, 142));
            p.setFont(font(8, QFont::DemiBold));
            p.drawText(QRectF(0, 352, 298, 16), Qt::AlignCenter, QStringLiteral("S O F T P H O N E"));
            // Speaker grille dots at the bottom.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(12, 14, 18));
            // Nine dots 8 pixels apart from x 117; the middle one is at 149, half the face's 298
            // width.
            for (int i = 0; i < 9; ++i)
                p.drawEllipse(QPointF(117 + i * 8, 375), 1.6, 1.6);
        },
        true);
}

// The face's microphone mark, crossed out in red: shown over the face's own
// mark while the microphone is muted (16 x 18, the mark's place on the face).
void micMuted()
{
    // Not keyed: this picture stays transparent outside what it draws.
    render(QStringLiteral("main/micMuted"), QSize(16, 18), [](QPainter& p) {
        const QColor red(200, 30, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(kStrip);  // the face's own mark hidden under it
        // Covers the face's own mark before the red one is drawn on top.
        p.drawRect(QRectF(1, 1, 14, 16));
        QPen mark(red, 1.4);
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        // The same strokes as the face's mark, moved by the button's place (125, 106).
        p.drawRoundedRect(QRectF(5.5, 2.5, 5, 8), 2.5, 2.5);
        p.drawArc(QRectF(3.5, 5, 9, 8), 200 * 16, 140 * 16);
        p.drawLine(QPointF(8, 13), QPointF(8, 16));
        QPen slash(red, 1.8);
        slash.setCapStyle(Qt::RoundCap);
        p.setPen(slash);
        // The slash is drawn last and wider, so it crosses over the red mark.
        p.drawLine(QPointF(2.5, 16), QPointF(13.5, 2));
    });
}

// A 113 x 29 gradient plate with a title line and a smaller line under it.
void banner()
{
    render(QStringLiteral("main/banner"), QSize(113, 29), [](QPainter& p) {
        const QRectF r(0.5, 0.5, 112, 28);
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, QColor(40, 110, 210));
        g.setColorAt(1, QColor(90, 60, 200));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 8, 8);
        p.setPen(Qt::white);
        p.setFont(font(11, QFont::Bold));
        // The title is raised 3 pixels from centre and the second line is lowered by 15, so the
        // two stack inside 29 pixels.
        p.drawText(r.adjusted(0, -3, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Quorvix"));
        p.setFont(font(6.5, QFont::Normal));
        p.setPen(QColor(220, 228, 255));
        p.drawText(r.adjusted(0, 15, 0, 0), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("world calling"));
    });
}

// A keyed dialog background: the body, a title across the top and a light card for the fields.
void dialogSkin(const QString& name, QSize size, const QString& title)
{
    render(
        name, size,
        [=](QPainter& p) {
            const QRectF body(2, 2, size.width() - 4, size.height() - 4);
            QLinearGradient g(body.topLeft(), body.bottomLeft());
            g.setColorAt(0, kBodyTop);
            g.setColorAt(1, kBodyBottom);
            p.setPen(QPen(kEdge, 2));
            p.setBrush(g);
            p.drawPath(bodyShape(body, 18));
            p.setPen(kText);
            p.setFont(font(10, QFont::Bold));
            // The title band runs y 6 to 28, where the card begins.
            p.drawText(QRectF(0, 6, size.width(), 22), Qt::AlignCenter, title);
            // A light card for the fields.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(236, 239, 244));
            // The card leaves 10 pixels at each side and 12 at the bottom: on the 216 x 228 skins
            // it is 196 x 188 and ends at y 216.
            p.drawRoundedRect(QRectF(10, 28, size.width() - 20, size.height() - 40), 10, 10);
        },
        true);
}

}  // namespace

// The program's icon for menus and docks: the tray icon's phone, on a square.
// One list of rounded rectangles, painted into the PNG sizes and written out as
// the scalable SVG, so every size shows the same drawing.
struct IconShape {
    // Drawn onto a 256 x 256 canvas and scaled down for the smaller PNGs; the SVG uses these
    // numbers as they are.
    QRectF rect;  // on a 256 x 256 canvas
    // Used for both corner directions, in Qt and in the SVG's rx.
    double radius;
    QColor top, bottom;  // a vertical gradient; equal for a flat fill
    QColor edge;         // invalid: no outline
};

// Paint order is list order: the body, then the display, then a 4 x 3 grid of keys at x 74, 112,
// 150 and y 98, 134, 170, 206, the last row ending at 232 inside the body's 248.
QVector<IconShape> iconShapes()
{
    QVector<IconShape> shapes;
    shapes.append({QRectF(52, 8, 152, 240), 36, kBodyTop.lighter(130), kBodyBottom, kEdge});
    shapes.append({QRectF(74, 30, 108, 50), 10, QColor(190, 200, 190), QColor(170, 182, 170), QColor()});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            shapes.append({QRectF(74 + c * 38, 98 + r * 36, 32, 26), 7, kAccent.lighter(115), kAccent, QColor()});
    return shapes;
}

void writeIcons(const QString& folder)
{
    const QVector<IconShape> shapes = iconShapes();
    const QString name = QStringLiteral("com.quorvix.Softphone");
    for (int size : {48, 128, 256}) {
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            // Scales the 256 canvas to the target: at 48 the factor is 0.1875, so the body's 36
            // radius becomes 6.75.
            p.scale(size / 256.0, size / 256.0);
            for (const IconShape& s : shapes) {
                QLinearGradient g(s.rect.topLeft(), s.rect.bottomLeft());
                g.setColorAt(0, s.top);
                g.setColorAt(1, s.bottom);
                p.setBrush(g);
                // The 4 wide outline is scaled with everything else, so it is 0.75 pixels wide in
                // the 48 PNG.
                p.setPen(s.edge.isValid() ? QPen(s.edge, 4) : QPen(Qt::NoPen));
                p.drawRoundedRect(s.rect, s.radius, s.radius);
            }
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        QDir().mkpath(dir);
        if (!img.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
    }
    QString svg = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        "  <defs>\n");
    // Rectangles are gathered apart from the gradients so that all gradients can sit in defs ahead
    // of the shapes that use them.
    QString body;
    for (int i = 0; i < shapes.size(); ++i) {
        const IconShape& s = shapes[i];
        // One gradient per shape, with id g plus its index; x1 to y2 run 0 to 1 over each
        // rectangle's own box, vertical like the Qt gradient from top left to bottom left.
        svg += QStringLiteral("    <linearGradient id=\"g%1\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                              "<stop offset=\"0\" stop-color=\"%2\"/><stop offset=\"1\" stop-color=\"%3\"/>"
                              "</linearGradient>\n")
                   .arg(i)
                   .arg(s.top.name(), s.bottom.name());
        // QColor::name writes #rrggbb, so the SVG has no alpha; every colour in iconShapes is
        // opaque.
        body +=
            QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"url(#g%6)\"%7/>\n")
                .arg(s.rect.x())
                .arg(s.rect.y())
                .arg(s.rect.width())
                .arg(s.rect.height())
                .arg(s.radius)
                .arg(i)
                .arg(s.edge.isValid() ? QStringLiteral(" stroke=\"%1\" stroke-width=\"4\"").arg(s.edge.name())
                                      : QString());
    }
    // defs is closed, then the rectangles follow in the same order as the PNG painting.
    svg += QStringLiteral("  </defs>\n") + body + QStringLiteral("</svg>\n");
    const QString dir = folder + QStringLiteral("/scalable/apps");
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
    // A failed open or write is reported without stopping the program.
    if (!file.open(QIODevice::WriteOnly) || file.write(svg.toUtf8()) < 0)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
}

// Arguments: the output root (resources/skin by default) and, optionally, a folder for the program
// icon.
int main(int argc, char* argv[])
{
    // A GUI application is needed for fonts, since most pictures draw text.
    QGuiApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/skin");
    // Icons are written only when a second argument is given.
    if (argc > 2)
        writeIcons(QString::fromLocal8Bit(argv[2]));

    face();
    micMuted();
    banner();
    // Each pass writes one state of every button, off then on, under names that differ only in
    // their state part.
    for (bool lit : {false, true}) {
        const QString state = lit ? QStringLiteral("on") : QStringLiteral("off");
        // The green button keeps its handset upright; the red one, 40 x 51, is drawn with hangUp,
        // which turns the handset.
        callButton(QStringLiteral("main/") + state + QStringLiteral("PC"), QSize(39, 52), QColor(36, 170, 90), lit,
                   false);
        callButton(QStringLiteral("main/") + state + QStringLiteral("CB"), QSize(40, 51), QColor(214, 58, 58), lit,
                   true);
        // pic is the file's suffix and label the text drawn on the key; they differ only for * and
        // #.
        const struct {
            const char* pic;
            const char* label;
            const char* letters;
        } keys[] = {
            {"1", "1", ""},     {"2", "2", "ABC"}, {"3", "3", "DEF"},  {"4", "4", "GHI"},
            {"5", "5", "JKL"},  {"6", "6", "MNO"}, {"7", "7", "PQRS"}, {"8", "8", "TUV"},
            {"9", "9", "WXYZ"}, {"0", "0", "+"},   {"y", "*", ""},     {"Hash", "#", ""},
        };
        for (const auto& k : keys)
            key(QStringLiteral("main/") + state + QString::fromLatin1(k.pic), QString::fromLatin1(k.label),
                QString::fromLatin1(k.letters), lit);

        // A 39 x 18 pill: a radius of 8.5, half the inner height of 17, makes both ends fully
        // round.
        const auto pill = [lit](const QString& n, const QString& text) {
            render(n, QSize(39, 18), [=](QPainter& p) {
                p.setPen(QPen(lit ? kAccent : QColor(20, 22, 28), 1));
                p.setBrush(lit ? QColor(44, 70, 110) : QColor(48, 53, 64));
                p.drawRoundedRect(QRectF(0.5, 0.5, 38, 17), 8.5, 8.5);
                p.setPen(lit ? QColor(220, 234, 255) : kText);
                p.setFont(font(8, QFont::Bold));
                p.drawText(QRectF(0, 0, 39, 18), Qt::AlignCenter, text);
            });
        };
        pill(QStringLiteral("main/") + (lit ? "onDel" : "offDel"), QStringLiteral("CLR"));
        pill(QStringLiteral("main/") + (lit ? "onBack" : "offBack"), QStringLiteral("DEL"));

        // Recent calls: a clock.
        iconButton(QStringLiteral("main/") + (lit ? "onEnd" : "offEnd"), QSize(27, 23), lit, [](QPainter& p) {
            // A clock face with hands at twelve and about four.
            p.drawEllipse(QPointF(0, 0), 6.5, 6.5);
            p.drawLine(QPointF(0, 0), QPointF(0, -4));
            p.drawLine(QPointF(0, 0), QPointF(3, 1.5));
        });
        // Call history (hidden button): a list.
        iconButton(QStringLiteral("main/") + (lit ? "oncallh" : "offcallh"), QSize(24, 23), lit, [](QPainter& p) {
            for (int i = -1; i <= 1; ++i)
                p.drawLine(QPointF(-5, i * 4), QPointF(5, i * 4));
        });
        // Phone book: a book.
        iconButton(QStringLiteral("main/") + (lit ? "onPB" : "offPB"), QSize(22, 21), lit, [](QPainter& p) {
            p.drawRoundedRect(QRectF(-5, -6.5, 10, 13), 1.5, 1.5);
            p.drawLine(QPointF(-2.5, -6.5), QPointF(-2.5, 6.5));
            p.drawLine(QPointF(0, -2.5), QPointF(3, -2.5));
        });
        // Audio tuning: a headset.
        iconButton(QStringLiteral("main/") + (lit ? "logOn" : "logOff"), QSize(24, 23), lit, [](QPainter& p) {
            // A half-circle band from 0 to 180 degrees with an ear pad at each end.
            p.drawArc(QRectF(-6, -7, 12, 12), 0, 180 * 16);
            p.drawRoundedRect(QRectF(-7, -1, 3, 6), 1, 1);
            p.drawRoundedRect(QRectF(4, -1, 3, 6), 1, 1);
        });
        // Login: a person.
        iconButton(QStringLiteral("main/") + (lit ? "onAdo" : "offAdo"), QSize(22, 23), lit, [](QPainter& p) {
            // A head over the top half of an ellipse.
            p.drawEllipse(QPointF(0, -3), 3, 3);
            p.drawArc(QRectF(-6, 1.5, 12, 10), 0, 180 * 16);
        });
    }
    // Both close marks use the same glyph under two names, one in main/ and one at the root.
    smallMark(QStringLiteral("main/close"), [](QPainter& p) {
        p.drawLine(QPointF(4, 4), QPointF(8, 8));
        p.drawLine(QPointF(8, 4), QPointF(4, 8));
    });
    smallMark(QStringLiteral("close"), [](QPainter& p) {
        p.drawLine(QPointF(4, 4), QPointF(8, 8));
        p.drawLine(QPointF(8, 4), QPointF(4, 8));
    });
    // A single bar low in the disc.
    smallMark(QStringLiteral("main/tray"), [](QPainter& p) { p.drawLine(QPointF(3.5, 7.5), QPointF(8.5, 7.5)); });
    // A 10 x 9 lit slider knob, shaded from light at the top to dark at the bottom.
    render(QStringLiteral("main/knob"), QSize(10, 9), [](QPainter& p) {
        QLinearGradient g(QPointF(0, 0), QPointF(0, 9));
        g.setColorAt(0, QColor(230, 234, 240));
        g.setColorAt(1, QColor(150, 156, 168));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, 10, 9), 2, 2);
    });
    // A small phone: body, display, and a 3 x 3 grid of keys 5 pixels apart.
    render(QStringLiteral("trayicon"), QSize(23, 30), [](QPainter& p) {
        QLinearGradient g(QPointF(0, 0), QPointF(0, 30));
        g.setColorAt(0, kBodyTop.lighter(130));
        g.setColorAt(1, kBodyBottom);
        p.setPen(QPen(kEdge, 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(1.5, 0.5, 20, 29), 5, 5);
        p.setBrush(QColor(190, 200, 190));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(4.5, 3.5, 14, 6), 1.5, 1.5);
        p.setBrush(kAccent);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRoundedRect(QRectF(4.5 + c * 5, 12.5 + r * 5, 4, 3.5), 1, 1);
    });
    // All three are keyed, so each dialog window is shaped by its picture like the main face.
    dialogSkin(QStringLiteral("login"), QSize(216, 228), QStringLiteral("Sign in"));
    dialogSkin(QStringLiteral("phonebook"), QSize(280, 296), QStringLiteral("Phone Book"));
    dialogSkin(QStringLiteral("recent"), QSize(216, 228), QStringLiteral("Recent Calls"));
    return 0;
}
