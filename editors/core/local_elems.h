// The local state variables and local functions of a behaviour (a continuous behaviour or a
// behaviour chart) as the editor windows list and change them: new elements, deletion refused
// while the behaviour still uses the element (and undone), copy, cut without an undo step,
// paste, and a declaration typed into a label. Editors core (no Qt); each window keeps its own
// tree and selection and calls these.
//
// Invariants:
//   1. Vars[i] and Funs[i] are the items at 1-based position i + 1 of the behaviour's LocalVars
//      and LocalFuns after every command (the window refreshes through Refresh).
//   2. A refused deletion leaves the database as it was: the step is undone.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/dc_tobj.h"
#include "model/classes/dc_obj.h"
#include "model/records/qxp.h"
#include "shell/core/ide_base.h"
#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"

namespace editors {

inline constexpr const char* kLocalStateKind = "local state";
inline constexpr const char* kLocalFunctionKind = "local function";

// One local element of a tree: its label and its record.
struct TLocalElement {
  std::string Text;
  core::TObjId Id = core::NilObjId;
};

// A tree node that only keeps its text: what a tree object edits through when the window's own
// node is not at hand.
struct TLabelNode final : ITreeItemNode {
  void DeleteNode() override {}
  void SetText(const std::string& text) override { Shown = text; }
  std::string Text() const override { return Shown; }
  void SetImageIndex(int) override {}
  int AppendImage(const std::vector<std::uint8_t>&) override { return -1; }
  void ReplaceImage(int, const std::vector<std::uint8_t>&) override {}
  std::string Shown;
};

// Which list an operation works on.
enum class TLocalKind : std::uint8_t { State, Function };

class TLocalElements {
 public:
  // `templ` holds the window's undo steps.
  TLocalElements(shell::TWorkbench& bench, shell::TWinTemplCore& templ);

  // The class and behaviour the elements belong to (not owned; both loaded); `check` decides
  // whether a deletion may stay; `refresh` is the window's fill, run after every change.
  void Bind(model::TideDevClass* cls, model::TBehavior* behaviour, shell::TCheckFunc check,
            std::function<void()> refresh);
  // Re-reads the labels of both lists.
  void Fill();

  // `prefix` + the number of local elements of `kind` + 1, or the next number up when that one
  // names a local element of the behaviour or an element of the class already.
  std::string FreeName(const std::string& prefix, TLocalKind kind) const;
  // A new local state (double, initial value 0) or local function (result double, an empty
  // external declaration) named `name`, in an undo step, appended (index -1) or put at
  // `index`; its id.
  core::TObjId AddState(const std::string& name, int index);
  core::TObjId AddFunction(const std::string& name, int index);
  // Asks "Do you want to delete <kind> "<label>" ?"; deletes element `index` in an undo step;
  // then, unless silent, the check: on failure "<kind> "<label>" can't be deleted" (captioned
  // "Illegal operation") and the step undone. True when it was deleted and stayed so.
  bool Delete(TLocalKind kind, int index, bool silent);
  // Local state `index` into the copy buffer: its declaration (Copy), or with its id and class,
  // unlinked from the behaviour but kept in the base for a paste (Cut, no undo step). `owner`
  // is the window the buffer names.
  bool CopyState(int index, const void* owner);
  bool CutState(int index, const void* owner);
  // The copy buffer's elements declared in the behaviour's scope as `kind` and put into its
  // list in an undo step, appended (index -1) or from `index` on; how many (none: no step).
  int Paste(TLocalKind kind, int index);
  // A declaration typed into the label of local state `index`, applied under the behaviour's
  // resolver; a refused one shows its box and leaves the state as it was.
  bool ApplyDeclaration(int index, const std::string& text);

  std::vector<TLocalElement> Vars;  // the local states, in list order
  std::vector<TLocalElement> Funs;  // the local functions, in list order

 private:
  core::TQXBase& Base() const { return *behaviour_->Base(); }
  core::TqxbList& ListOf(TLocalKind kind) const;
  bool RunCheck();

  shell::TWorkbench& bench_;
  shell::TWinTemplCore& templ_;
  model::TideDevClass* class_ = nullptr;
  model::TBehavior* behaviour_ = nullptr;
  shell::TCheckFunc check_;
  std::function<void()> refresh_;
};

}  // namespace editors
