// Grid, tree and list routines the calculator and the editor windows share, on plain data: a
// string grid whose cells carry an object, deleting one of its rows, the item under a point and
// the extent of a set of item rectangles. Workbench shell core (no Qt); shell/ui/qx_rout2_ui.h
// applies them to the widgets.
#pragma once

#include <string>
#include <vector>

#include "core/store/qxbase.h"

namespace shell {

// ---- String grid --------------------------------------------------------------------------------

// One cell: its text and the object it holds (owned; empty for none).
struct TGridCell {
  std::string Text;
  core::TQXBPtr<core::TQXBObj> Object;
};

// Cells by column and row; the first FixedRows() rows are titles. Row and column numbers start
// at 0.
class TStringGrid {
 public:
  TStringGrid(int colCount, int rowCount, int fixedRows);

  int ColCount() const { return colCount_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int FixedRows() const { return fixedRows_; }
  // New rows are empty; rows beyond `count` are dropped. At least one row stays.
  void SetRowCount(int count);
  // The cell at (col, row); both must lie inside the grid.
  TGridCell& Cell(int col, int row) { return rows_.at(row).at(col); }
  const TGridCell& Cell(int col, int row) const { return rows_.at(row).at(col); }

 private:
  int colCount_;
  int fixedRows_;
  std::vector<std::vector<TGridCell>> rows_;  // rows_[row][col]
};

// Deletes `row`: nothing for a fixed row, a negative row or one not below the row count. The last
// row has its cells emptied and the row count goes down by one unless it is the only non-fixed
// row; any other row has the rows below it moved up by one and the row count goes down by one.
void GridDeleteRow(TStringGrid& grid, int row);

// ---- Item rectangles ----------------------------------------------------------------------------

// A rectangle in client coordinates; Right and Bottom lie just outside it.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const TRect&) const = default;
};

// The index of the first rectangle of `items` that contains (x, y); -1 when none does.
int ItemAtPoint(const std::vector<TRect>& items, int x, int y);

// (0, 0, W, H) over `items`: W = the largest right edge minus the smaller of 0 and the smallest
// left edge, H = the largest bottom edge minus the smallest top edge; all zero for no items.
TRect ItemsExtent(const std::vector<TRect>& items);

}  // namespace shell
