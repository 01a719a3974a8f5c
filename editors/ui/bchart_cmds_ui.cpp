// The chart window's element commands with their dialogs (see bchart_cmds_ui.h).
#include "editors/ui/bchart_cmds_ui.h"

#include <utility>

#include "editors/core/guard_edit.h"
#include "editors/ui/d_small_ui.h"
#include "editors/ui/guard_dialog.h"
#include "editors/ui/type_dialogs.h"

namespace editors {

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

TideGElement* TBChartCmdsUi::Guard(TideGElement* selected) {
  TideTransition* tr = TBChartCmds::TransitionOf(selected);
  if (tr == nullptr) return nullptr;
  TGuardEditSession session(cmds_.ChartEdit(), *tr, cmds_.ReadOnly());
  TwGuard dialog(session, help_, homeDir_, window_);
  OpenDialog = &dialog;
  const bool ok = dialog.exec() == QDialog::Accepted;
  OpenDialog = nullptr;
  TideTransition* shown = session.NewElement() != nullptr ? session.NewElement() : tr;
  if (!ok) {
    // A refused OK may have made an override that the cancel rolled back.
    if (session.NewElement() != nullptr) cmds_.ReloadNeeded = true;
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
  TideBChartNode* now = cmds_.ApplyPosition(*node, dialog.Position());
  return now != nullptr ? now : node;
}

}  // namespace editors
