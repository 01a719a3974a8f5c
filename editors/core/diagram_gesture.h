// What the structure and chart windows' mouse logic share: the single and the multiple selection
// of elements (never both at once) and the grid step that holds a drag back. Editors core (no Qt).
#pragma once

#include <vector>

#include "editors/core/ide_grph.h"

namespace editors {

// Clears the multiple selection `multi`; false when there was none.
bool ClearMultiSelection(std::vector<TideGElement*>& multi);
// `element` (may be null) becomes the single selection `selected`, its flag `show`; false when it
// was selected already.
bool SelectElement(TideGElement*& selected, TideGElement* element, bool show);
// The single selection, then `element`, join the multiple selection.
void JoinMultiSelection(TideGElement*& selected, std::vector<TideGElement*>& multi,
                        TideGElement* element);
// BeginDrag at `p` on the multiple selection, else on the single one.
void BeginSelectionDrag(TideGElement* selected, const std::vector<TideGElement*>& multi,
                        const TGPoint& p);
// DragBy on the single selection, else on every member of the multiple one.
void DragSelectionBy(TideGElement* selected, const std::vector<TideGElement*>& multi, int dx,
                     int dy);

// A drag step from `last` to (x, y) waits while both distances are below the grid step.
inline bool GridHoldsBack(const TGPoint& last, int x, int y, int grid) {
  return x - last.X < grid && last.X - x < grid && y - last.Y < grid && last.Y - y < grid;
}

}  // namespace editors
