// The element commands of the chart window with their dialogs: the input boxes of the names,
// the text editor of the comment and the actions, the guard dialog and the position dialog. Each
// takes the window's selected element and answers the element to select afterwards. Editors
// widgets; the rules are TBChartCmds'.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "editors/core/bchart_cmds.h"

namespace shell {
class IHelpService;
class TUiScript;
}  // namespace shell

namespace editors {

class TBChartCmdsUi {
 public:
  // `window` owns the dialogs; `help` (may be null) serves the guard dialog's help button;
  // `script` (may be null) answers the input boxes in scripted runs.
  TBChartCmdsUi(TBChartCmds& cmds, QWidget* window, shell::IHelpService* help,
                std::string homeDir, shell::TUiScript* script = nullptr);

  bool RenameChart();
  bool Comment();
  bool TransitionName(TideGElement* selected);
  // The guard dialog of the selected transition; the element to select (an overriding one when
  // the dialog made it), null when nothing applies.
  TideGElement* Guard(TideGElement* selected);
  TideGElement* TransitionActions(TideGElement* selected);
  TideGElement* NodeActions(TideGElement* selected, TNodeActions which);
  TideGElement* SetNull(TideGElement* selected);
  TideGElement* CreateLocal(TideGElement* selected, TLocalBehaviour kind);
  bool OpenDoBehaviour(TideGElement* selected);
  TideGElement* Position(TideGElement* selected);

  // The position dialog last shown (for scripted runs and pictures); null when none is open.
  QPointer<QWidget> OpenDialog;

 private:
  TBChartCmds& cmds_;
  QWidget* window_;
  shell::IHelpService* help_;
  std::string homeDir_;
  shell::TUiScript* script_;
};

}  // namespace editors
