/*
 * Paints one of two pixmaps chosen by m_showsOn, repainting only when that flag changes.
 * HoverGroup lights it through showOn and showOff and hears of releases through the releasing
 * signal.
 */
#include "skin/ImageButton.h"

#include <QMouseEvent>
#include <QPainter>

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void ImageButton::setPictures(const QPixmap& off, const QPixmap& on, bool startsOn)
{
    m_off = off;
    m_on = on;
    m_showsOn = startsOn;
    update();
}

void ImageButton::setPicture(const QPixmap& picture)
{
    setPictures(picture, picture, false);
}

void ImageButton::showOn()
{
    if (!m_showsOn) {
        m_showsOn = true;
        update();
    }
}

void ImageButton::showOff()
{
    if (m_showsOn) {
        m_showsOn = false;
        update();
    }
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Emitted before the base class, which emits the click on release, so that listeners act
    // before the click runs.
    emit releasing();
    QAbstractButton::mouseReleaseEvent(event);
}

QSize ImageButton::sizeHint() const
{
    // The size is in device-independent pixels, so an @2x picture with ratio 2 asks for half its
    // pixel size; with no picture the hint is 16x16.
    return m_off.isNull() ? QSize(16, 16) : m_off.deviceIndependentSize().toSize();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& picture = m_showsOn ? m_on : m_off;
    if (!picture.isNull()) {
        painter.drawPixmap(0, 0, picture);
        return;
    }
    // No picture shipped for this button: a plain face so it can still be found.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_showsOn ? QColor(90, 150, 230) : QColor(70, 80, 95));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 4, 4);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
