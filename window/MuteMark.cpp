/*
 * Paints and tracks the checkable mute mark: setMuted keeps the check, accessible name and tooltip
 * in step, while the enter and leave events keep a hover flag that paintEvent reads. Checked, it
 * draws the skin picture over the whole button; unchecked, it draws only a translucent blue ring,
 * and only when hovered and enabled.
 */
#include "window/MuteMark.h"

#include <QPainter>
#include <QPixmap>

namespace {
const QString kUnmutedName = QStringLiteral("Mute microphone");
const QString kMutedName = QStringLiteral("Microphone muted");
}  // namespace

MuteMark::MuteMark(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);  // the number box keeps the keyboard
    setAccessibleName(kUnmutedName);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MuteMark::setMuted(bool muted)
{
    // setChecked does not emit clicked, so calling this from a click handler does not loop back
    // into it.
    setChecked(muted);
    setAccessibleName(muted ? kMutedName : kUnmutedName);
    setToolTip(muted ? QStringLiteral("Microphone muted: click to unmute")
                     : QStringLiteral("Click to mute the microphone"));
    update();
}

void MuteMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        // The skin's picture, at the screen's density.
        const QPixmap muted(QStringLiteral(":/skin/main/micMuted.png"));
        p.drawPixmap(rect(), muted);
        return;
    }
    if (m_hover && isEnabled()) {
        p.setPen(QPen(QColor(64, 156, 255, 170), 1.2));
        p.setBrush(QColor(64, 156, 255, 40));
        // The 1-pixel inset keeps the 1.2-pixel pen inside the widget; a 16 x 18 mark gives a 14 x
        // 16 ellipse.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void MuteMark::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MuteMark::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
