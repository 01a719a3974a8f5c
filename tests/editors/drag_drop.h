// Test support for drags between the workbench's windows offscreen, where the platform's drag
// loop ends every drag at once: the runner installed here plays that loop for the drags the
// windows start, carrying the drag to a target window and point the test names and sending it
// the drag-enter, drag-move and drop events the loop would send there.
#pragma once

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPoint>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <vector>

#include "shell/ui/drag_run.h"
#include "tests/editors/view_mouse.h"

namespace qxtest {

class TDropAt {
 public:
  TDropAt() {
    old_ = shell::SetDragRunner(
        [this](QDrag& drag, Qt::DropActions actions) { return Run(drag, actions); });
  }
  ~TDropAt() { shell::SetDragRunner(old_); }
  TDropAt(const TDropAt&) = delete;
  TDropAt& operator=(const TDropAt&) = delete;

  // Where the pointer carries the next drag: point `at` of `target`.
  void Target(QWidget* target, QPoint at) { Path(target, {at}); }
  // The next drag comes into `target` at the first point and moves through the others, as a hand
  // moves it, before it is dropped at the last. As the platform's loop does, a target that
  // refuses the drag's entry sees no more of it, and a drop follows only an accepted move.
  void Path(QWidget* target, std::vector<QPoint> points) {
    target_ = target;
    path_ = std::move(points);
  }
  // The straight way from `from` to `to` in `steps` moves.
  static std::vector<QPoint> Way(QPoint from, QPoint to, int steps) {
    std::vector<QPoint> way;
    for (int i = 0; i <= steps; ++i) way.push_back(from + (to - from) * i / steps);
    return way;
  }

  // A pause of `ms` milliseconds, the events of that time handled, after every `every`-th move
  // of the next drags (a hand that stops on its way); 0: no pauses.
  void Pauses(int every, int ms) {
    pauseEvery_ = every;
    pauseMs_ = ms;
  }

  int Drags = 0;          // drags the windows started
  bool Accepted = false;  // the last drag's target took it over its point
  bool Dropped = false;   // and accepted the drop
  int Moves = 0;          // the moves of the last drag its target accepted

 private:
  Qt::DropAction Run(QDrag& drag, Qt::DropActions actions) {
    ++Drags;
    Accepted = Dropped = false;
    if (target_.isNull() || path_.empty()) return Qt::IgnoreAction;
    QDragEnterEvent enter(path_.front(), actions, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target_, &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    Moves = 0;
    int step = 0;
    for (QPoint at : path_) {
      QDragMoveEvent move(at, actions, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target_, &move);
      Accepted = move.isAccepted();
      Moves += Accepted ? 1 : 0;
      if (pauseEvery_ > 0 && ++step % pauseEvery_ == 0) QTest::qWait(pauseMs_);
      if (target_.isNull()) return Qt::IgnoreAction;
    }
    if (!Accepted) {
      QDragLeaveEvent leave;
      QApplication::sendEvent(target_, &leave);
      return Qt::IgnoreAction;
    }
    QDropEvent drop(QPointF(path_.back()), actions, drag.mimeData(), Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target_, &drop);
    Dropped = drop.isAccepted();
    return Dropped ? drop.dropAction() : Qt::IgnoreAction;
  }

  shell::TDragRunner old_;
  int pauseEvery_ = 0, pauseMs_ = 0;
  QPointer<QWidget> target_;
  std::vector<QPoint> path_;
};

// A press at `from` of `source` and `moves` moves of `step` with the button held, as a hand
// starts a drag: small steps, the drag starting once they are past the drag distance; then the
// release.
inline void DragOutByHand(QWidget* source, QPoint from, int moves, QPoint step) {
  MoveHeld(source, from, Qt::NoButton);
  QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, from);
  QPoint at = from;
  for (int i = 1; i <= moves; ++i) MoveHeld(source, at += step);
  QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, at);
}

// A press at `from` of `source` (an item view's viewport, say) and moves with the button held
// past the drag distance, as a person starts a drag; then the release.
inline void DragOut(QWidget* source, QPoint from) {
  MoveHeld(source, from, Qt::NoButton);
  QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, from);
  const int step = QApplication::startDragDistance() + 4;
  for (int i = 1; i <= 3; ++i) MoveHeld(source, from + QPoint(step * i, step * i / 2));
  QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, from + QPoint(3 * step, step));
}

}  // namespace qxtest
