/*
 * Turns the engine's call-quality report into zero to four bars and paints them as a rising row.
 * showQuality maps the report through barsFor, and only a changed count updates the accessible
 * name and asks for a repaint; paintEvent draws from the stored count alone.
 */
#include "window/LineQualityMark.h"

#include <QPainter>

#include <algorithm>

LineQualityMark::LineQualityMark(QWidget* parent) : QWidget(parent)
{
    // Clicks go through to the face underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Line quality: not known yet"));
}

int LineQualityMark::barsFor(const rtc::CallQuality& q)
{
    if (!q.known)
        return 0;
    // The engine's rating: 4 and above is a clean line. Loss that is heard takes
    // the line down whatever the rating says.
    int bars = q.rating >= 4.0F ? 4 : q.rating >= 3.0F ? 3 : q.rating >= 2.0F ? 2 : 1;
    if (q.lossPercent > 10.0F)
        bars = 1;
    else if (q.lossPercent > 5.0F)
        bars = std::min(bars, 2);
    return bars;
}

void LineQualityMark::showQuality(const rtc::CallQuality& quality)
{
    const int bars = barsFor(quality);
    // Equal counts skip both updates, so repeated reports cause no repaint.
    if (bars != m_bars) {
        m_bars = bars;
        // Indexed by bars, 0 to 4.
        static const char* const kWords[] = {"not known yet", "bad", "poor", "fair", "good"};
        setAccessibleName(QStringLiteral("Line quality: ") + QLatin1String(kWords[bars]));
        update();
    }
}

void LineQualityMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Lit bars are green at 3 or 4, amber at 2, red at 1.
    const QColor lit = m_bars >= 3 ? QColor(40, 150, 80) : m_bars == 2 ? QColor(200, 140, 20) : QColor(200, 50, 40);
    const QColor dim(110, 116, 110, 110);
    const qreal w = width() / 4.0;
    for (int i = 0; i < 4; ++i) {
        // Bar i is (i+1)/4 of the height, bottom aligned: on 16 pixels, 4, 8, 12 and 16.
        const qreal h = height() * (i + 1) / 4.0;
        const QRectF bar(i * w + 0.5, height() - h, w - 1.5, h);
        p.setPen(Qt::NoPen);
        p.setBrush(i < m_bars ? lit : dim);
        p.drawRoundedRect(bar, 1, 1);
    }
}
