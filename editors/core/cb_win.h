// The continuous-behaviour window without its widgets: the behaviour it edits, one line per
// equation with the counts by kind, the local state variables and functions, and every command
// that changes the database (new, applied and deleted lines with the balance check, new and
// deleted local elements, rename, copy, cut, paste and moved lines), each in an undo step of the
// window. Editors core (no Qt); the window of editors/ui shows it and forwards its input.
//
// Invariants:
//   1. Lines[i].Eq is the equation at position i + 1 of the behaviour's Equations, except the
//      placeholder of a new line being typed (InsertPending, at EditIndex), which has none.
//   2. DiffCount, AlgCount and FormulaCount count the lines with an equation by kind.
//   3. A refused line or a refused deletion leaves the database as it was.
#pragma once

#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/eq_line.h"
#include "editors/core/local_elems.h"
#include "model/classes/dc_obj.h"
#include "model/functions/cb_obj.h"
#include "platform/ini_file.h"
#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"

namespace editors {

class IInputQuery;

// Texts of the window.
inline constexpr const char* kCFunCaption = "Continuous behavior - [";
inline constexpr const char* kCFunRenamedCaption = "Continuous behavuor - [";
inline constexpr const char* kRenameCaption = "Enter new name for this behavior";
inline constexpr const char* kRenamePrompt = "The name must be an identifier";

// One equation line: its text and the equation (none for a new line being typed).
struct TEquationLine {
  std::string Text;
  core::TQXBPtr<model::TideEquation> Eq;
  char Kind = '\0';
};

class TCFunCore {
 public:
  // `templ` holds the window's undo steps; `controller` is the window as the behaviour's editor.
  TCFunCore(shell::TWorkbench& bench, shell::TWinTemplCore& templ,
            core::TqxbController* controller);
  // The window gives up the controller role.
  ~TCFunCore();
  TCFunCore(const TCFunCore&) = delete;
  TCFunCore& operator=(const TCFunCore&) = delete;

  // Loads the behaviour `id` of the project and its class, becomes its controller, and fills;
  // read-only also for a final class. False when the behaviour or its class cannot be had.
  bool Open(core::TObjId id, bool readOnly);
  // Reloads the behaviour and rebuilds the lines, counts and local elements; a new line being
  // typed keeps its placeholder.
  void Fill();

  // -- lines ----------------------------------------------------------------------------------------
  // A new line of `kind` from its template: appended (insert false), or put before line
  // `selected` (before the last line when none is selected, the only line of an empty list).
  // EditIndex := its index, InsertPending set; the answer is the index.
  int BeginNewLine(char kind, bool insert, int selected);
  // Starts editing existing line `index`; the caret position in its text, or -1 when the window
  // is read-only or there is no such line.
  int BeginExistingLine(int index);
  // Compiles `text` as line `index` (a new line when it has no equation), checks the whole
  // behaviour and keeps it, in one undo step. Failures: a box captioned "Error" with the
  // compiler's message, or the errors window with the check's failures; the step is cancelled.
  bool ApplyEquationText(int index, const std::string& text, char kind);
  // The end of a line edit: accepted text is applied (a failure keeps the edit open: false);
  // discarded, a new line's placeholder goes. True when the edit ended.
  bool EndLineEdit(bool accept, const std::string& text);
  // Compares the algebraic equations with the variables they leave undetermined: a warning when
  // they differ, else those variables become the behaviour's unknowns.
  void BalanceCheck();
  // Asks unless silent; then deletes the equation of line `index` in an undo step.
  bool DeleteLine(int index, bool silent);
  // Moves line `from` to `to` with its equation (no undo step, as a drag does).
  void MoveLine(int from, int to);
  // The line's text into the copy buffer (no id); a cut then deletes the line silently.
  bool CopyLine(int index);
  bool CutLine(int index);
  // The list's paste: one equation as a new line before `selected` (appended when -1), or a
  // whole behaviour's text replacing this behaviour's contents through the text editor.
  bool PasteEquation(int selected);
  // A continuous behaviour dropped on the list (dragged out of a class window): its text pasted
  // as a whole behaviour. False, with nothing done, for anything else.
  bool DropBehaviour(core::TQXBObj* dragged);

  // -- local elements ---------------------------------------------------------------------------
  // A new local state variable ("locState_<n>", double, initial value 0) or local function
  // ("<behaviour>_Fun_<n>", result double, no external declaration) in an undo step,
  // appended (index -1) or put at `index` of its list; its id.
  core::TObjId AddLocalState(int index);
  core::TObjId AddLocalFunction(int index);
  // Asks (also when silent); deletes the local variable or function `index` in an undo step;
  // then, unless silent, the behaviour's check: on failure "<kind> "<name>" can't be deleted"
  // and the deletion undone. True when it was deleted and stayed so.
  bool DeleteLocal(bool function, int index, bool silent);
  // Local variable `index` into the copy buffer: its declaration (Copy), or with its id and
  // class, unlinked from the behaviour but kept in the base for a paste (Cut, no undo step).
  bool CopyLocalVar(int index);
  bool CutLocalVar(int index);
  // The copy buffer's variables into the local variables (function false: a function list takes
  // none), in an undo step, appended (index -1) or put at `index`; how many were pasted.
  int PasteLocals(bool function, int index);
  // A declaration typed into the label of local variable `index`, applied under the behaviour's
  // resolver; a refused one shows its box and leaves the variable as it was.
  bool ApplyDeclaration(int index, const std::string& text);

  // -- the behaviour itself ---------------------------------------------------------------------
  // The rename dialog, asked again while the name is no identifier; true when renamed.
  bool Rename(IInputQuery& input);
  // Writes and reads the window-state keys of the position-independent part (Type, CFun, Class,
  // LVFSHOW, READONLY); LoadBehaviourId answers the behaviour a saved section names, nil when
  // its class or behaviour is gone or the window was read-only.
  void SaveState(platform::TIniFile& ini, const std::string& section, bool treeShown) const;
  static core::TObjId LoadBehaviourId(shell::TWorkbench& bench, const platform::TIniFile& ini,
                                      const std::string& section);

  std::string ClassName() const;
  std::string BehaviourName() const;

  core::TQXBPtr<model::TideContinuous> Behavior;
  core::TQXBPtr<model::TideDevClass> OwnerClass;
  std::string Caption;
  std::vector<TEquationLine> Lines;

 private:
  TLocalElements locals_;  // before the two lists that refer into it

 public:
  std::vector<TLocalElement>& LocalVars;  // locals_.Vars
  std::vector<TLocalElement>& LocalFuns;  // locals_.Funs
  int FillState = 0;    // 0 before the first fill, 1 shown, 2 keep the size, 3-5 a new line
  int EditIndex = -1;   // the line being edited, -1 when none
  bool InsertPending = false;
  int DiffCount = 0, AlgCount = 0, FormulaCount = 0;
  bool ReadOnly = false;

 private:
  core::TQXBase& Base() const;
  void CountLine(char kind, int delta);

  shell::TWorkbench& bench_;
  shell::TWinTemplCore& templ_;
  core::TqxbController* controller_;
  // The class, watched as every editor window watches what others change: a rename or any other
  // change of it reloads the window (caption and layout keys name it as it now is), its deletion
  // closes it.
  shell::TideWinWatch classWatch_;
};

}  // namespace editors
