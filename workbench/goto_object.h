// The go-to of the error window (WM_GOTOOBJECT) in the workbench: the editor window of the object
// an error belongs to is brought forward or opened, and the element of the error selected in it.
// Workbench program, Qt 6 Widgets.
#pragma once

#include "core/store/qxbase.h"
#include "shell/core/ide_glob.h"

namespace shell {
class TMainQX3W;
}

namespace qx30 {

class TEditorWindows;

// Opens the window of `object`: a continuous behaviour's window, a chart's window, a class's
// window; the structure window of the class instead when `element` is a device instance or a
// link, and the test bench for the project's test-bench class. `element` is then selected in
// the window (a chart's window selects nothing here). False when `object` is none of these or
// its window cannot be opened; errors are not reported.
bool GotoObject(shell::TWorkbench& bench, shell::TMainQX3W& main, TEditorWindows& windows,
                core::TObjId object, core::TObjId element);

}  // namespace qx30
