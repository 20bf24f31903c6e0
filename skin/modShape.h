#pragma once

class QWidget;

namespace modShape {

// A first rounded outline for a frameless window, (10,10) to its width and its
// height less 45, with 150 x 100 corners.
void RoundWindowShape(QWidget& window);

}  // namespace modShape
