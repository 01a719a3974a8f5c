// Where the top-level elements of a diagram lie, by square cells: a hit test or a cursor asks
// only the elements whose bounds reach the pointer's cell, not every element of a structure of
// thousands. Editors layer, no Qt. Owns the cells, not the elements.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "editors/core/ide_grph.h"

namespace editors {

class THitGrid {
 public:
  // The side of a cell and how far beyond its bounds an element may answer a hit (handles,
  // the tolerance round a line), in diagram pixels.
  static constexpr int kCell = 64;
  static constexpr int kMargin = 8;
  // An element over more cells than this is asked at every point instead.
  static constexpr std::size_t kMaxCells = 1024;

  // Forgets every place: the next Sync places every element anew.
  void Invalidate() { valid_ = false; }
  bool Valid() const { return valid_; }
  // Places every element of `elements` when the grid is not valid; else places again the
  // elements of `moved` (an element the grid does not know, or one moved off the grid's area,
  // makes it place every element anew).
  void Sync(const std::vector<std::unique_ptr<TideGElement>>& elements,
            const std::vector<TideGElement*>& moved);
  // The positions in the elements last synced of those whose bounds (with the margin) reach
  // (x, y), the highest first: the ones a hit test from the last to the first must ask.
  std::vector<std::uint32_t> At(int x, int y) const;

 private:
  static int CellOf(int v);
  // The range of cells (inclusive) that `e`'s bounds with the margin reach.
  static TGRect CellsOf(const TideGElement& e);
  // The element at `position` put into `cells` (or among the large ones); false when the cells
  // reach beyond the grid's area.
  bool Place(std::uint32_t position, const TGRect& cells);
  // The element at `position` taken out of the cells it was put in.
  void Unplace(std::uint32_t position);
  std::vector<std::uint32_t>& Cell(int cx, int cy) {
    return cells_[static_cast<std::size_t>(cy - area_.Top) * columns_ +
                  static_cast<std::size_t>(cx - area_.Left)];
  }

  bool valid_ = false;
  TGRect area_;               // the cells the grid covers (inclusive), as the last build found
  std::size_t columns_ = 0;   // area_'s width in cells
  std::vector<std::vector<std::uint32_t>> cells_;  // positions by cell, row by row
  std::vector<std::uint32_t> large_;  // positions of the elements over more than kMaxCells
  std::vector<TGRect> placed_;        // by position: the cells it was put in (inclusive)
  std::vector<bool> isLarge_;         // by position: among large_
  // The elements by address with their positions, sorted by address.
  std::vector<std::pair<const TideGElement*, std::uint32_t>> positionOf_;
};

}  // namespace editors
