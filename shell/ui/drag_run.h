// Runs the drags the workbench's windows start (a class, a variable or a behaviour taken from a
// tree to another window). The platform's drag loop runs them; a program or a test whose platform
// has no drag loop (the offscreen platform ends every drag at once) installs its own runner,
// which delivers the drag-enter, drag-move and drop events to the window under the pointer as
// the platform's loop would. Workbench shell windows, Qt 6.
#pragma once

#include <Qt>
#include <functional>

class QDrag;

namespace shell {

// Runs `drag` with `actions` and answers the action the drop took (Qt::IgnoreAction: none).
using TDragRunner = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions)>;

// Installs `runner` (an empty function restores the platform's loop); answers the previous one.
TDragRunner SetDragRunner(TDragRunner runner);

// Runs `drag` through the runner in force.
Qt::DropAction RunDrag(QDrag& drag, Qt::DropActions actions);

}  // namespace shell
