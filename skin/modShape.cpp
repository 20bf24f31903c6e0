#include "skin/modShape.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace modShape {

void RoundWindowShape(QWidget& window)
{
    const int right = window.width();
    const int bottom = window.height() - 45;
    QPainterPath path;
    // The corner ellipse is 150 x 100, so each corner's radii are 75 and 50.
    path.addRoundedRect(QRectF(10, 10, right - 10, bottom - 10), 75, 50);
    window.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace modShape
