// The element commands of the chart window with their dialogs: the input boxes of the names,
// the text editor of the comment and the actions, the guard dialog and the position dialog. Each
// takes the window's selected element and answers the element to select afterwards. Editors
// widgets; the rules are TBChartCmds'.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "editors/core/bchart_cmds.h"
#include "editors/core/bchart_win.h"

namespace shell {
class IHelpService;
struct TFontSpec;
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
  // The text editor's font, which the guard dialog's expression edits take; null: Qt's default.
  const shell::TFontSpec* EditorFont = nullptr;

 private:
  TBChartCmds& cmds_;
  QWidget* window_;
  shell::IHelpService* help_;
  std::string homeDir_;
  shell::TUiScript* script_;
};

class TwBChart;

// The element commands as a chart window hosts them: each run on the window's chart and
// selection with the dialogs above; the two "create local" commands only while a class window
// of the chart's class is open.
class TBChartCommandsHost final : public QObject, public IBChartCommands {
 public:
  // A child of `window`; `windows` and `links` may be null.
  TBChartCommandsHost(TwBChart& window, IEditorWindows* windows, IChartClassLink* links,
                      shell::TUiScript* script);
  bool Run(TBChartCommand command, TBChartDoc& doc, TideGElement* selected) override;
  bool Enabled(TBChartCommand command, TBChartDoc& doc, TideGElement* selected) override;

 private:
  TwBChart& window_;
  IEditorWindows* windows_;
  IChartClassLink* links_;
  shell::TUiScript* script_;
};

// Gives chart window `window` its local tree and element commands (once; a window that has them
// keeps them).
void HostChartParts(TwBChart& window, IEditorWindows* windows, IChartClassLink* links,
                    shell::TUiScript* script);

}  // namespace editors
