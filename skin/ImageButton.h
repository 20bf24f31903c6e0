#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A picture control that acts as a button: it shows one of two state pictures at
// its top-left corner, the off picture normally and the on picture while lit.
class ImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ImageButton(QWidget* parent = nullptr);

    // startsOn: the picture the button shows before the pointer has ever left it.
    void setPictures(const QPixmap& off, const QPixmap& on, bool startsOn);
    // A button with one picture that never changes.
    void setPicture(const QPixmap& picture);

    void showOn();
    void showOff();
    bool showsOn() const { return m_showsOn; }

    QSize sizeHint() const override;

signals:
    // The mouse button goes up over it, before the click runs: whoever lights
    // the buttons (HoverGroup) hears of it.
    void releasing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_off;
    QPixmap m_on;
    bool m_showsOn = false;
};
