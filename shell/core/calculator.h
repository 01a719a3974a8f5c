// The formula calculator without its window: a grid of formulas, each evaluated in the scope of
// the class its row names or else of the open project, with the rules of its pop-up menu, the
// cell that can be selected, the text Escape restores and what a drop may put into the grid.
// Workbench shell core (no Qt); shell/ui/calculator.h is its window.
#pragma once

#include <string>

#include "core/store/qxbase.h"
#include "model/records/qxp.h"
#include "shell/core/qx_rout2.h"

namespace shell {

class TideBase;

// The calculator's box for a formula that gives no value.
inline constexpr const char* kCaptionCalcError = "Error detected";

class TCalculator {
 public:
  // Columns: the class of the row's scope (its name; the class as the cell's object), the
  // formula, its value ("?" after an error).
  static constexpr int kColClass = 0, kColExpression = 1, kColResult = 2;
  static constexpr int kColWidths[3] = {53, 233, 136};  // pixels

  // Formulas evaluate in `project` (closed: only what needs no project can be evaluated).
  explicit TCalculator(TideBase& project);

  TStringGrid& Grid() { return grid_; }
  const TStringGrid& Grid() const { return grid_; }

  // Showing: the titles "Class", "Expression", "Result" in row 0, one formula row whose class
  // cell is empty, the selection on row 1, column 1.
  void Show();

  // ---- Selection ----------------------------------------------------------------------------
  int Col() const { return col_; }
  int Row() const { return row_; }
  // Selects a cell and remembers its text; a cell of the class column or of a fixed row, or one
  // outside the grid, is refused (false, the selection stays).
  bool Select(int col, int row);
  // The text of the cell selected last.
  const std::string& LastText() const { return lastText_; }
  // Escape: the remembered text back into the selected cell, and the row's result as it was
  // then (so a "?" of a failed edit goes with the edit).
  void RestoreText();

  // ---- Pop-up menu --------------------------------------------------------------------------
  // "Calculate Row": only while the formula column is selected.
  bool CanCalculateRow() const { return col_ == kColExpression; }
  // "Delete": only while there are at least two formula rows.
  bool CanDelete() const { return grid_.RowCount() >= 3; }
  // "Add": one row more, its class cell empty.
  void AddRow();
  // "Delete": GridDeleteRow of the selected row (refused when CanDelete does not hold); the
  // selection stays inside the grid.
  bool DeleteRow();

  // ---- Classes ------------------------------------------------------------------------------
  // A dragged object may be dropped on `col`: a device class over the class column only.
  static bool AcceptsDrop(int col, const core::TQXBObj* dragged);
  // Drops `dragged` on (col, row): its name into the cell and the class, loaded anew from its
  // base, as the cell's object; false (nothing changed) when AcceptsDrop refuses or the row is
  // no formula row.
  bool DropClass(int col, int row, const core::TQXBObj* dragged);
  // The class cell of `row` := `cls` (name and object); an empty `cls` empties the cell.
  void SetClass(int row, core::TQXBPtr<model::TDevClass> cls);
  // Every class cell emptied and its class released; called while the classes' bases are still
  // open (the project is closing), since a release reaches the class's base.
  void ForgetClasses();

  // ---- Evaluation ---------------------------------------------------------------------------
  // Evaluates the formula of `row` in its class's scope (or the project's): the result cell
  // gets the value's text; on an error "?" and the box "Error detected" with
  // "\"<formula>\": <message>". True when a value was obtained.
  bool EvaluateRow(int row);
  // Every formula row in order; an error does not stop the rest.
  void EvaluateAll();
  // The in-place edit ended with Enter: the selected row is evaluated; with a value the edited
  // text becomes the remembered text. False when the edit must go on (the formula failed).
  bool EndNameEdit();

  // The client extent the window takes: 6 plus the sum of `sizes` (column widths or row
  // heights).
  static int FitExtent(const int* sizes, int count);

 private:
  TideBase& project_;
  TStringGrid grid_;
  int col_ = kColExpression;
  int row_ = 1;
  std::string lastText_;    // the selected cell's text when it was selected
  std::string lastResult_;  // the selected row's result then (or after its last good edit)
};

}  // namespace shell
