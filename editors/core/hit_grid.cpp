// Where the top-level elements of a diagram lie, by square cells. Editors layer.
#include "editors/core/hit_grid.h"

#include <algorithm>
#include <functional>

namespace editors {

int THitGrid::CellOf(int v) { return v >= 0 ? v / kCell : -((-v + kCell - 1) / kCell); }

TGRect THitGrid::CellsOf(const TideGElement& e) {
  const TGRect b = e.BoundsAll();
  return {CellOf(b.Left - kMargin), CellOf(b.Top - kMargin), CellOf(b.Right + kMargin),
          CellOf(b.Bottom + kMargin)};
}

bool THitGrid::Place(std::uint32_t position, const TGRect& cells) {
  placed_[position] = cells;
  const std::size_t count = static_cast<std::size_t>(cells.Right - cells.Left + 1) *
                            static_cast<std::size_t>(cells.Bottom - cells.Top + 1);
  if (count > kMaxCells) {
    isLarge_[position] = true;
    large_.push_back(position);
    return true;
  }
  isLarge_[position] = false;
  if (cells.Left < area_.Left || cells.Top < area_.Top || cells.Right > area_.Right ||
      cells.Bottom > area_.Bottom)
    return false;
  for (int cy = cells.Top; cy <= cells.Bottom; ++cy)
    for (int cx = cells.Left; cx <= cells.Right; ++cx) Cell(cx, cy).push_back(position);
  return true;
}

void THitGrid::Unplace(std::uint32_t position) {
  if (isLarge_[position]) {
    large_.erase(std::find(large_.begin(), large_.end(), position));
    return;
  }
  const TGRect cells = placed_[position];
  for (int cy = cells.Top; cy <= cells.Bottom; ++cy) {
    for (int cx = cells.Left; cx <= cells.Right; ++cx) {
      std::vector<std::uint32_t>& in = Cell(cx, cy);
      in.erase(std::find(in.begin(), in.end(), position));
    }
  }
}

void THitGrid::Sync(const std::vector<std::unique_ptr<TideGElement>>& elements,
                    const std::vector<TideGElement*>& moved) {
  if (valid_) {
    for (const TideGElement* e : moved) {
      const auto it = std::lower_bound(
          positionOf_.begin(), positionOf_.end(), e,
          [](const std::pair<const TideGElement*, std::uint32_t>& p, const TideGElement* k) {
            return std::less<const TideGElement*>()(p.first, k);
          });
      if (it == positionOf_.end() || it->first != e || it->second >= elements.size() ||
          elements[it->second].get() != e) {
        valid_ = false;
        break;
      }
      Unplace(it->second);
      if (!Place(it->second, CellsOf(*e))) {
        valid_ = false;
        break;
      }
    }
    if (valid_) return;
  }
  const std::size_t n = elements.size();
  std::vector<TGRect> ranges(n);
  area_ = {0, 0, 0, 0};
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    ranges[i] = CellsOf(*elements[i]);
    const TGRect& r = ranges[i];
    const std::size_t count = static_cast<std::size_t>(r.Right - r.Left + 1) *
                              static_cast<std::size_t>(r.Bottom - r.Top + 1);
    if (count > kMaxCells) continue;
    area_ = any ? TGRect{std::min(area_.Left, r.Left), std::min(area_.Top, r.Top),
                         std::max(area_.Right, r.Right), std::max(area_.Bottom, r.Bottom)}
                : r;
    any = true;
  }
  // Room round the elements for the moves that follow before the next build.
  area_ = {area_.Left - 4, area_.Top - 4, area_.Right + 4, area_.Bottom + 4};
  columns_ = static_cast<std::size_t>(area_.Right - area_.Left + 1);
  cells_.assign(columns_ * static_cast<std::size_t>(area_.Bottom - area_.Top + 1), {});
  large_.clear();
  placed_.assign(n, TGRect{});
  isLarge_.assign(n, false);
  positionOf_.clear();
  positionOf_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    positionOf_.emplace_back(elements[i].get(), static_cast<std::uint32_t>(i));
    Place(static_cast<std::uint32_t>(i), ranges[i]);
  }
  std::sort(positionOf_.begin(), positionOf_.end(),
            [](const auto& a, const auto& b) { return std::less<const TideGElement*>()(a.first, b.first); });
  valid_ = true;
}

std::vector<std::uint32_t> THitGrid::At(int x, int y) const {
  std::vector<std::uint32_t> found = large_;
  const int cx = CellOf(x), cy = CellOf(y);
  if (valid_ && cx >= area_.Left && cx <= area_.Right && cy >= area_.Top && cy <= area_.Bottom) {
    const std::vector<std::uint32_t>& in =
        cells_[static_cast<std::size_t>(cy - area_.Top) * columns_ +
               static_cast<std::size_t>(cx - area_.Left)];
    found.insert(found.end(), in.begin(), in.end());
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  return found;
}

}  // namespace editors
