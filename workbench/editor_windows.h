// The editor windows of the workbench as the tree objects open them: class windows hosted by the
// main window, the phase-variable dialog and the function editor; the project manager's class
// nodes opening class windows; and the class windows' part of the window layout. Workbench
// program.
#pragma once

#include <functional>

#include <string>
#include <vector>

#include "editors/core/bchart_cmds.h"
#include "editors/core/dc_tobj.h"
#include "shell/core/window_layout.h"

class QWidget;

namespace shell {
class TMainQX3W;
class TUiScript;
}  // namespace shell

namespace editors {
class TwBChart;
class TwCFun;
class TwDClass;
}  // namespace editors

namespace qx30 {

class TEditorWindows final : public editors::IEditorWindows, public editors::IChartClassLink {
 public:
  TEditorWindows(shell::TMainQX3W& main, shell::TWorkbench& bench, shell::TUiScript* script)
      : main_(main), bench_(bench), script_(script) {}

  // Raises the class's window, or opens one.
  void OpenClass(model::TideDevClass& cls, shell::IWindowRef* owner) override;
  // The chart's window, raised or made.
  void OpenChart(model::TideBChart& chart, bool readOnly, shell::IWindowRef* owner) override;
  // The continuous-behaviour window of behaviour `id`, raised or made.
  void OpenBehavior(core::TObjId id, bool readOnly, shell::IWindowRef*) override;
  bool EditPhaseVar(model::TPhaseVar& var, model::TDevClass* ownerClass,
                    shell::IWindowRef* window, bool isNew, bool readOnly) override;
  bool EditFunction(model::TFunction& fun, model::TDevClass* ownerClass,
                    model::TBehavior* behavior, shell::IWindowRef* window) override;

  // The class window of project class `id`, raised or opened; null when it cannot be opened
  // (a box told why).
  QWidget* OpenClassId(core::TObjId id);
  // The project manager's editors (its Edit opens a class node's window), the window kinds of
  // the layout; the project managers made later are watched too. When the project manager
  // closes (the project does), the class windows close at once.
  void ConnectProjectManager();

  // The continuous-behaviour window of behaviour `id`, raised or opened; null when it cannot be.
  editors::TwCFun* OpenCFun(core::TObjId id, bool readOnly);

  // ---- The chart windows' way to the class windows ----
  bool ClassWindowOpen(core::TObjId classId) override;
  core::TObjId NewContinuousBehavior(core::TObjId classId) override;
  core::TObjId NewLocalChart(core::TObjId classId) override;

  // The structure window of class `classId` with the port tool of `mode` (4 input, 5 output;
  // otherwise only shown): what the class windows opened here do to add a port; null: a new
  // port is made at once, without a place on the frame.
  std::function<void(core::TObjId classId, int mode)> ShowStructure;

 private:
  // The chart window's local tree and element commands; the class window of class `id` when
  // one is open.
  void HostChartParts(editors::TwBChart& window);
  editors::TwDClass* FindClassWindow(core::TObjId id) const;
  void WireClassWindow(editors::TwDClass& window, core::TObjId id);

  shell::TMainQX3W& main_;
  shell::TWorkbench& bench_;
  shell::TUiScript* script_;
};

}  // namespace qx30
