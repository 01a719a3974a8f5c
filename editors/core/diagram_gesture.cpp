// The selection of a diagram (see diagram_gesture.h).
#include "editors/core/diagram_gesture.h"

#include <algorithm>

namespace editors {

bool ClearMultiSelection(std::vector<TideGElement*>& multi) {
  if (multi.empty()) return false;
  for (TideGElement* e : multi) {
    e->MultiSelected = false;
    e->Invalidate();
  }
  multi.clear();
  return true;
}

bool SelectElement(TideGElement*& selected, TideGElement* element, bool show) {
  if (element == selected) return false;
  if (selected != nullptr) {
    selected->Selected = false;
    selected->Invalidate();
  }
  selected = element;
  if (selected != nullptr) {
    selected->Selected = show;
    selected->Invalidate();
  }
  return true;
}

void JoinMultiSelection(TideGElement*& selected, std::vector<TideGElement*>& multi,
                        TideGElement* element) {
  if (selected != nullptr) {
    TideGElement* old = selected;
    old->Selected = false;
    selected = nullptr;
    old->MultiSelected = true;
    multi.push_back(old);
  }
  if (std::find(multi.begin(), multi.end(), element) == multi.end()) {
    element->MultiSelected = true;
    multi.push_back(element);
  }
}

void BeginSelectionDrag(TideGElement* selected, const std::vector<TideGElement*>& multi,
                        const TGPoint& p) {
  if (!multi.empty()) {
    for (TideGElement* e : multi) e->BeginDrag(p.X, p.Y);
  } else if (selected != nullptr) {
    selected->BeginDrag(p.X, p.Y);
  }
}

void DragSelectionBy(TideGElement* selected, const std::vector<TideGElement*>& multi, int dx,
                     int dy) {
  if (selected != nullptr)
    selected->DragBy(dx, dy);
  else
    for (TideGElement* e : multi) e->DragBy(dx, dy);
}

}  // namespace editors
