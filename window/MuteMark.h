#pragma once

#include <QAbstractButton>

// The microphone mark of the face as a button: during a call a click mutes the
// microphone (the far end then hears silence) and a second one unmutes it.
// Unmuted it paints nothing but a faint ring under the pointer, so the face's own
// mark shows; muted it shows the skin's crossed-out microphone. Checked means
// muted; the accessible name says which.
class MuteMark : public QAbstractButton {
    Q_OBJECT
public:
    explicit MuteMark(QWidget* parent = nullptr);

    void setMuted(bool muted);
    QSize sizeHint() const override { return {16, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hover = false;
};
