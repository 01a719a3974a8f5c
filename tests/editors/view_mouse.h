// Test support for the diagram windows offscreen: a pointer move over a view with buttons held,
// which QTest::mouseMove cannot send (it always moves with no button down).
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

namespace qxtest {

// The pointer moved to `p` of `view` with `buttons` held (the left one unless told).
inline void MoveHeld(QWidget* view, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
  QMouseEvent e(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton,
                buttons, Qt::NoModifier);
  QApplication::sendEvent(view, &e);
}

}  // namespace qxtest
