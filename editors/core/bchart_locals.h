// The tree of a behaviour chart's local state variables and local functions, as the chart window
// shows it beside the diagram: two fixed roots, the Edit commands of the main window while the
// tree has the focus, the label edit of a state and the drag of a state. Editors core (no Qt);
// the window's tree widget shows States and Functions and forwards its input.
//
// Invariants:
//   1. States[i] and Functions[i] are the chart's local variables and functions in list order
//      (TLocalElements invariant 1); Selected names a root or an existing child.
//   2. A new element whose editor is cancelled is gone again (its step undone).
//   3. A read-only tree changes nothing: Add, Insert, Delete, Cut and Paste refuse.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/dc_tobj.h"
#include "editors/core/local_elems.h"
#include "model/classes/bc_chart.h"
#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"

namespace editors {

// Texts of the tree.
inline constexpr const char* kStatesRootText = "State variables";
inline constexpr const char* kFunctionsRootText = "Functions and procedures";
inline constexpr const char* kLocalStatePrefix = "locState_";

enum class TLocalsRoot : std::uint8_t { States, Functions };

// A tree position: a root (Child -1) or its child Child (0-based).
struct TLocalsSel {
  TLocalsRoot Root = TLocalsRoot::States;
  int Child = -1;
  bool IsRoot() const { return Child < 0; }
  bool operator==(const TLocalsSel&) const = default;
};

class TBChartLocals {
 public:
  // `templ` holds the window's undo steps; `windows` opens the variable and function editors
  // (null: none open); `window` is the chart window the dialogs belong to.
  TBChartLocals(shell::TWorkbench& bench, shell::TWinTemplCore& templ, IEditorWindows* windows,
                shell::IWindowRef* window);
  TBChartLocals(const TBChartLocals&) = delete;
  TBChartLocals& operator=(const TBChartLocals&) = delete;

  // Chart `chartId` of the project and its class, read-only also for a Final class or a
  // read-only project; the lists filled, the states root selected. False when either cannot be
  // had.
  bool Open(core::TObjId chartId, bool readOnly);
  // The chart and both lists reloaded; the selection kept where its item still exists.
  void Fill();

  const std::vector<TLocalElement>& States() const { return locals_.Vars; }
  const std::vector<TLocalElement>& Functions() const { return locals_.Funs; }
  model::TideBChart* Chart() const { return chart_.get(); }
  model::TideDevClass* OwnerClass() const { return class_.get(); }
  bool ReadOnly() const { return readOnly_; }

  // -- focus, selection and command switches --------------------------------------------------
  // Selects `sel` and sets the main window's switches: CanAdd unless read-only; CanIns, CanDel
  // and CanEdit with CanAdd on a child; CanMove never.
  void Select(const TLocalsSel& sel);
  const TLocalsSel& Selected() const { return sel_; }
  void UpdateCommands();
  // Labels are edited only on the children of the states root, never in a read-only tree.
  bool LabelEditAllowed() const;

  // -- the Edit commands while the tree has the focus -------------------------------------------
  // A new local state ("locState_" + the number of local states + 1; double; initial value 0) or
  // local function (class name + "_Fun_" + the number of local functions + 1) of the selected
  // root's kind, the number taken up past names already used,
  // appended (Add) or put before the selected child (Insert; appended on a root); it is
  // selected and its editor runs. True when it stays; a cancelled editor undoes the step and
  // selects the previous item again.
  bool Add();
  bool Insert();
  // The selected child's editor: the phase-variable dialog for a state, the function editor
  // for a function, with the class's names current. A root answers true and does nothing.
  bool Edit(bool justCreated);
  // A function: its editor (false). Anything else: true, the window starts the label editor.
  bool EditAsText();
  // Only a state: its declaration into the copy buffer (no id); else false, the buffer kept.
  bool Copy();
  // Only a state: into the copy buffer with its id and class and out of the chart's list
  // without an undo step (the record stays for the paste).
  bool Cut();
  // The copy buffer's elements as the selected root's kind, appended on a root and before the
  // selected child otherwise, in one undo step; how many were pasted.
  int Paste();
  // The selected child deleted after the question, then the chart checked: a refusal says
  // "<kind> "<label>" can't be deleted" and undoes the step. True when it was deleted.
  bool Delete();

  // -- label edit and drag ------------------------------------------------------------------------
  // A declaration typed into the selected state's label. False (its box shown): SavedLabel holds
  // the label before the edit, and the window opens the label editor again with the typed text.
  bool ApplyLabel(const std::string& text);
  // Escape in a reopened label editor: the label to put back (SavedLabel, then emptied); none
  // when no refused edit is pending.
  std::optional<std::string> TakeSavedLabel();
  // The record a drag out of the tree carries: the selected state; nil for anything else.
  core::TObjId DragObject() const;

 private:
  core::TQXBase& Base() const { return *chart_->Base(); }
  TLocalKind KindOf(TLocalsRoot root) const {
    return root == TLocalsRoot::Functions ? TLocalKind::Function : TLocalKind::State;
  }
  const std::vector<TLocalElement>& ListOf(TLocalsRoot root) const {
    return root == TLocalsRoot::Functions ? locals_.Funs : locals_.Vars;
  }
  bool AddAt(bool insert);
  TTreeContext Context() const;

  shell::TWorkbench& bench_;
  shell::TWinTemplCore& templ_;
  IEditorWindows* windows_;
  shell::IWindowRef* window_;
  core::TQXBPtr<model::TideBChart> chart_;
  core::TQXBPtr<model::TideDevClass> class_;
  TLocalElements locals_;
  TLocalsSel sel_;
  bool readOnly_ = false;
  std::string savedLabel_;
};

}  // namespace editors
