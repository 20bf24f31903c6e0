#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace skin {

// The colour our window pictures mark their outside with, in their bottom-left
// pixel and everywhere outside the outline.
inline constexpr QRgb KeyColour = 0xffff00ff;

// A window picture's outside made transparent: on a translucent window, the
// compositor shows the outline from the pixels' alpha, so no key colour shows
// where window masks are not honoured (Wayland). Pictures that do not start
// with the key colour (buttons) are left as they are.
inline QImage withoutKeyColour(const QImage& picture)
{
    if (picture.isNull() || picture.pixel(0, picture.height() - 1) != KeyColour)
        return picture;
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (line[x] == KeyColour)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return out;
}

// A skin picture for the screen: its "@2x" drawing on high-density screens, so
// the face stays crisp when scaled; the plain one otherwise.
inline QPixmap pixmap(const QString& path)
{
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QString hi = path;
        hi.insert(hi.lastIndexOf(QLatin1Char('.')), QLatin1String("@2x"));
        QPixmap p = QPixmap::fromImage(withoutKeyColour(QImage(hi)));
        if (!p.isNull()) {
            p.setDevicePixelRatio(2.0);
            return p;
        }
    }
    return QPixmap::fromImage(withoutKeyColour(QImage(path)));
}

}  // namespace skin
