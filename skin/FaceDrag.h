#pragma once

#include <QObject>

class QWidget;

// Lets a frameless dialog be moved by dragging its face (left button): the
// window system moves it, as it would by a title bar.
class FaceDrag : public QObject {
    Q_OBJECT
public:
    explicit FaceDrag(QWidget* face);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
