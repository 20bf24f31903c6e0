#pragma once

#include <QGuiApplication>
#include <QPixmap>
#include <QString>

namespace skin {

// A skin picture for the screen: its "@2x" drawing on high-density screens, so
// the face stays crisp when scaled; the plain one otherwise.
inline QPixmap pixmap(const QString& path)
{
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QString hi = path;
        hi.insert(hi.lastIndexOf(QLatin1Char('.')), QLatin1String("@2x"));
        QPixmap p(hi);
        if (!p.isNull()) {
            p.setDevicePixelRatio(2.0);
            return p;
        }
    }
    return QPixmap(path);
}

}  // namespace skin
