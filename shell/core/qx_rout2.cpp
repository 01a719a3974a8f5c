// Grid, tree and list routines on plain data.
#include "shell/core/qx_rout2.h"

#include <algorithm>

namespace shell {

TStringGrid::TStringGrid(int colCount, int rowCount, int fixedRows)
    : colCount_(std::max(colCount, 1)), fixedRows_(std::max(fixedRows, 0)) {
  SetRowCount(rowCount);
}

void TStringGrid::SetRowCount(int count) {
  count = std::max(count, 1);
  while (RowCount() > count) rows_.pop_back();
  while (RowCount() < count) rows_.emplace_back(static_cast<std::size_t>(colCount_));
}

void GridDeleteRow(TStringGrid& grid, int row) {
  if (row < grid.FixedRows() || row >= grid.RowCount()) return;
  const int last = grid.RowCount() - 1;
  if (row == last) {
    for (int c = 0; c < grid.ColCount(); ++c) grid.Cell(c, row) = TGridCell{};
    if (row > grid.FixedRows()) grid.SetRowCount(last);
    return;
  }
  for (int r = row; r < last; ++r)
    for (int c = 0; c < grid.ColCount(); ++c) grid.Cell(c, r) = std::move(grid.Cell(c, r + 1));
  grid.SetRowCount(last);
}

int ItemAtPoint(const std::vector<TRect>& items, int x, int y) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].Contains(x, y)) return static_cast<int>(i);
  return -1;
}

TRect ItemsExtent(const std::vector<TRect>& items) {
  if (items.empty()) return {};
  int left = items[0].Left, top = items[0].Top, right = items[0].Right, bottom = items[0].Bottom;
  for (const TRect& r : items) {
    left = std::min(left, r.Left);
    top = std::min(top, r.Top);
    right = std::max(right, r.Right);
    bottom = std::max(bottom, r.Bottom);
  }
  return {0, 0, right - std::min(0, left), bottom - top};
}

}  // namespace shell
