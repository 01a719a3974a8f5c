// The Edit menu's "Ali&gn ..." in the workbench: the alignment dialog, then, on OK, the active
// editor window aligns its selection to the first selected element. Workbench program, Qt 6.
#pragma once

#include <functional>

class QDialog;

namespace shell {
class TMainQX3W;
}

namespace qx30 {

// Gives the Align command of `main` its work. `run` shows the dialog and answers its result
// (a test answers it); unset: the dialog's own modal loop.
void InstallAlignCommand(shell::TMainQX3W& main, std::function<int(QDialog&)> run = {});

}  // namespace qx30
