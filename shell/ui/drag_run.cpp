// The runner of the windows' drags.
#include "shell/ui/drag_run.h"

#include <QDrag>
#include <utility>

namespace shell {
namespace {

TDragRunner& Runner() {
  static TDragRunner runner;
  return runner;
}

}  // namespace

TDragRunner SetDragRunner(TDragRunner runner) { return std::exchange(Runner(), std::move(runner)); }

Qt::DropAction RunDrag(QDrag& drag, Qt::DropActions actions) {
  if (Runner()) return Runner()(drag, actions);
  return drag.exec(actions);
}

}  // namespace shell
