/*
 * Draws a volume knob widget and keeps its position in twips, which is converted to pixels only
 * when the widget is moved. The slider code reads the twips position back for each drag step, so
 * rounding to pixels never builds up.
 */
#include "audio/VolumeKnob.h"

#include "skin/SkinPixmap.h"
#include "common/Twips.h"

#include <QPainter>
#include <qdrawutil.h>

VolumeKnob::VolumeKnob(int index, QWidget* parent)
    : QWidget(parent), m_index(index), m_picture(skin::pixmap(QStringLiteral(":/skin/main/knob.png")))
{
    // Object names picWave0 and picWave1 follow the index.
    setObjectName(QStringLiteral("picWave%1").arg(index));
    setAccessibleName(index == 0 ? QStringLiteral("Speaker volume") : QStringLiteral("Microphone volume"));
    setCursor(Qt::SizeHorCursor);
}

void VolumeKnob::placeTwips(int left, int top)
{
    m_left = left;
    m_top = top;
    move(twips::toPixels(left), twips::toPixels(top));
}

// Draws a dark fill, then the picture if it loaded, then a raised panel around the edge given by
// setEdge.
void VolumeKnob::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(64, 64, 64));
    if (!m_picture.isNull())
        p.drawPixmap(0, 0, m_picture);
    if (m_edge.isValid())
        qDrawWinPanel(&p, m_edge.adjusted(0, 0, -1, -1), palette(), false);
}
