// The chart window's element commands with their dialogs (see bchart_cmds_ui.h).
#include "editors/ui/bchart_cmds_ui.h"

#include <utility>

#include "editors/core/guard_edit.h"
#include "editors/ui/bchart_locals_ui.h"
#include "editors/ui/bchart_win_ui.h"
#include "editors/ui/d_small_ui.h"
#include "editors/ui/guard_dialog.h"
#include "editors/ui/type_dialogs.h"

namespace editors {

// Runs the element commands of a chart window on its selected element. For each command the host
// builds a TBChartCmds on the window's current document and a TBChartCmdsUi around it, so no
// dialog state outlives a run. The methods that take a selection first narrow it to a transition
// or a node and answer null or false when it is neither. They then show a dialog or pass the
// element on to the rules, which make the change. Run reduces the outcome to one bool, and true
// makes the window build its diagram again.
TBChartCmdsUi::TBChartCmdsUi(TBChartCmds& cmds, QWidget* window, shell::IHelpService* help,
                             std::string homeDir, shell::TUiScript* script)
    : cmds_(cmds), window_(window), help_(help), homeDir_(std::move(homeDir)), script_(script) {}

bool TBChartCmdsUi::RenameChart() {
  TQtInputQuery input(script_, window_);
  return cmds_.RenameChart(input);
}

bool TBChartCmdsUi::Comment() { return cmds_.EditComment(); }

bool TBChartCmdsUi::TransitionName(TideGElement* selected) {
  TideTransition* tr = TBChartCmds::TransitionOf(selected);
  if (tr == nullptr) return false;
  TQtInputQuery input(script_, window_);
  return cmds_.EditTransitionName(*tr, input);
}

// The session can replace the transition by an override while the dialog is open. After an
// accepted dialog the element to go on with is therefore session.NewElement() when there is one,
// and the selected transition otherwise.
TideGElement* TBChartCmdsUi::Guard(TideGElement* selected) {
  TideTransition* tr = TBChartCmds::TransitionOf(selected);
  if (tr == nullptr) return nullptr;
  TGuardEditSession session(cmds_.ChartEdit(), *tr, cmds_.ReadOnly());
  TwGuard dialog(session, help_, homeDir_, window_);
  if (EditorFont != nullptr) dialog.UseEditorFont(*EditorFont);
  // The dialog lives on the stack and exec() runs an event loop of its own. OpenDialog lets code
  // running inside that loop reach the dialog, and it is cleared as soon as exec() returns.
  OpenDialog = &dialog;
  const bool ok = dialog.exec() == QDialog::Accepted;
  OpenDialog = nullptr;
  TideTransition* shown = session.NewElement() != nullptr ? session.NewElement() : tr;
  if (!ok) {
    // A refused OK may have made an override that the cancel rolled back.
    if (session.NewElement() != nullptr) cmds_.ReloadNeeded = true;
    // The original transition, not the override that is gone. As it is not null, Run answers true
    // and the diagram is rebuilt after a cancel as well.
    return tr;
  }
  shown->UpdateFootnote();
  return shown;
}

TideGElement* TBChartCmdsUi::TransitionActions(TideGElement* selected) {
  TideTransition* tr = TBChartCmds::TransitionOf(selected);
  if (tr == nullptr) return nullptr;
  cmds_.EditTransitionActions(tr);
  return tr;
}

TideGElement* TBChartCmdsUi::NodeActions(TideGElement* selected, TNodeActions which) {
  TideBChartNode* node = TBChartCmds::NodeOf(selected);
  if (node == nullptr) return nullptr;
  cmds_.EditNodeActions(node, which);
  return node;
}

TideGElement* TBChartCmdsUi::SetNull(TideGElement* selected) {
  TideBChartNode* node = TBChartCmds::NodeOf(selected);
  return node != nullptr ? cmds_.SetNull(*node) : nullptr;
}

TideGElement* TBChartCmdsUi::CreateLocal(TideGElement* selected, TLocalBehaviour kind) {
  TideBChartNode* node = TBChartCmds::NodeOf(selected);
  return node != nullptr ? cmds_.CreateLocalBehaviour(*node, kind) : nullptr;
}

bool TBChartCmdsUi::OpenDoBehaviour(TideGElement* selected) {
  TideBChartNode* node = TBChartCmds::NodeOf(selected);
  return node != nullptr && cmds_.OpenDoBehaviour(*node);
}

TideGElement* TBChartCmdsUi::Position(TideGElement* selected) {
  TideBChartNode* node = TBChartCmds::NodeOf(selected);
  if (node == nullptr) return nullptr;
  TdPos dialog(node->Parts().Name, TBChartCmds::PositionOf(*node), window_);
  OpenDialog = &dialog;
  const bool ok = dialog.exec() == QDialog::Accepted;
  OpenDialog = nullptr;
  if (!ok) return node;
  // The rules may answer with another node than the one passed in, which then becomes the result;
  // a null answer falls back to the node that was selected.
  TideBChartNode* now = cmds_.ApplyPosition(*node, dialog.Position());
  return now != nullptr ? now : node;
}

// ---- Hosted in the chart window -----------------------------------------------------------------

TBChartCommandsHost::TBChartCommandsHost(TwBChart& window, IEditorWindows* windows,
                                         IChartClassLink* links, shell::TUiScript* script)
    : QObject(&window), window_(window), windows_(windows), links_(links), script_(script) {
  setObjectName(QStringLiteral("ChartCommands"));
}

bool TBChartCommandsHost::Enabled(TBChartCommand command, TBChartDoc& doc,
                                  TideGElement* /*selected*/) {
  // The host has a say in the two "create local" commands only. For the others the window's Sync
  // decides alone, from the controller's tool states.
  if (command != TBChartCommand::CreateLCF && command != TBChartCommand::CreateLBC) return true;
  TBChartCmds cmds(window_.Bench(), window_.Core(), doc.Edit(), doc.ReadOnly(), links_, windows_,
                   &window_);
  return cmds.CanCreateLocal();
}

bool TBChartCommandsHost::Run(TBChartCommand command, TBChartDoc& doc, TideGElement* selected) {
  shell::TWorkbench& bench = window_.Bench();
  TBChartCmds cmds(bench, window_.Core(), doc.Edit(), doc.ReadOnly(), links_, windows_, &window_);
  // `ui` keeps a reference to `cmds`, so `cmds` must be built first and both must last until the
  // command has returned.
  TBChartCmdsUi ui(cmds, &window_, bench.Help, bench.Config ? bench.Config->HomeDir : "",
                   script_);
  if (bench.Config) ui.EditorFont = &bench.Config->EdFont;
  // True when the diagram must be built again from the project.
  switch (command) {
    case TBChartCommand::ChartName: return ui.RenameChart();
    case TBChartCommand::Comment: ui.Comment(); return false;
    case TBChartCommand::TransitionName: return ui.TransitionName(selected);
    case TBChartCommand::Guard: return ui.Guard(selected) != nullptr;
    case TBChartCommand::Actions: return ui.TransitionActions(selected) != nullptr;
    case TBChartCommand::NodeEntry: return ui.NodeActions(selected, TNodeActions::Entry) != nullptr;
    case TBChartCommand::NodeExit: return ui.NodeActions(selected, TNodeActions::Exit) != nullptr;
    case TBChartCommand::Null: return ui.SetNull(selected) != nullptr;
    case TBChartCommand::CreateLCF:
      return ui.CreateLocal(selected, TLocalBehaviour::Continuous) != nullptr;
    case TBChartCommand::CreateLBC: return ui.CreateLocal(selected, TLocalBehaviour::Chart) != nullptr;
    case TBChartCommand::NodeBehav: ui.OpenDoBehaviour(selected); return false;
    case TBChartCommand::Position: return ui.Position(selected) != nullptr;
  }
  return false;
}

// The early return rests on the object name that TBChartCommandsHost sets in its constructor; the
// two strings must stay the same, or a second call would add a second pair of hosts. Both hosts
// are children of the window, so Qt deletes them with it.
void HostChartParts(TwBChart& window, IEditorWindows* windows, IChartClassLink* links,
                    shell::TUiScript* script) {
  // (The hosts carry no meta-object of their own: they are found by name.)
  if (window.findChild<QObject*>(QStringLiteral("ChartCommands"), Qt::FindDirectChildrenOnly))
    return;
  window.SetCommands(new TBChartCommandsHost(window, windows, links, script));
  window.SetLocals(new TBChartLocalsHost(window, windows));
}

}  // namespace editors
