// The splash window shown while the workbench starts: the workbench's picture alone, without a
// caption bar, on top of the other windows in the middle of the screen; it closes itself after
// 2000 ms, on a key or on a mouse press, and frees itself when closed. Workbench shell windows,
// Qt 6 Widgets.
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace shell {

class TGate : public QWidget {
 public:
  explicit TGate(QWidget* owner);

  QLabel* Pic;
  QTimer* Timer1;  // 2000 ms, once

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Start-up: a splash window owned by `owner`, shown (not modally) and painted before start-up
// goes on.
TGate* ShowSplash(QWidget* owner);

}  // namespace shell
