#pragma once

#include <QObject>
#include <QPoint>
#include <QSet>

class ImageButton;
class QWidget;

// The hover light of a window's picture buttons. One flag for all of them
// (blnMouseOver): only one button is lit at a time. A lit button "holds the
// capture": pointer moves anywhere on the window are reported to it, in its own
// coordinates, until one falls outside it. GUI thread only.
class HoverGroup : public QObject {
    Q_OBJECT
public:
    explicit HoverGroup(QWidget* window);

    void add(ImageButton* button, bool rearmOnRelease);
    bool contains(const ImageButton* button) const { return m_buttons.contains(button); }

    // The state machine, also driven directly by tests.
    void pointerMoved(ImageButton* button, QPoint local);
    void released(ImageButton* button);
    void captureLost();

    bool blnMouseOver() const { return m_over; }
    ImageButton* capture() const { return m_capture; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    bool m_over = false;
    ImageButton* m_capture = nullptr;
    QSet<const ImageButton*> m_buttons;  // children of the window; never dereferenced here
};
