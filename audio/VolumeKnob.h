#pragma once

#include <QPixmap>
#include <QWidget>

// The knob of a volume slider: a small dark square with the knob picture and a
// raised edge. Its place is kept in twips so that dragging does not drift.
class VolumeKnob : public QWidget {
    Q_OBJECT
public:
    VolumeKnob(int index, QWidget* parent);

    int index() const { return m_index; }
    int leftTwips() const { return m_left; }
    int topTwips() const { return m_top; }
    void placeTwips(int left, int top);
    void setEdge(const QRect& edge)
    {
        m_edge = edge;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index;
    int m_left = 0;
    int m_top = 0;
    QRect m_edge;
    QPixmap m_picture;
};
