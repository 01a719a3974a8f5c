/*
 * Turns pointer, key and tool input on a structure diagram into selections, drags, new elements
 * and undoable changes, and keeps record of what to repaint and lay out again. Press chooses a
 * target, Move turns the press into a drag once the pointer passes the grid step, and Release
 * stores the result through the model. The controller owns the top-level elements and makes itself
 * the context's host, so their repaint requests arrive in Invalidate. Scope objects narrow the
 * record from a change of everything to a list of named elements, which the hit grid reads too.
 * Step memos let some undo steps be reversed in place.
 */
#include "editors/core/diagram_controller.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "editors/core/box_align.h"
#include "editors/core/d_small.h"
#include "editors/core/diagram_gesture.h"
#include "model/classes/link_route.h"
#include "platform/ui_hook.h"

namespace editors {

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Null is allowed: the cast of a null pointer gives null, so Release can pass selected_ unchecked.
bool IsFramePin(const TideGElement* e) {
  auto* pin = dynamic_cast<const TstrItfComp*>(e);
  return pin != nullptr && pin->OnFrame;
}

// A link drawn from its destination (an instance's input, an output of the frame) is kept as the
// model reads a link: from its source to its destination.
void OrientFromSource(TstrLink& link) {
  auto* start = dynamic_cast<TstrItfComp*>(link.StartElem);
  auto* end = dynamic_cast<TstrItfComp*>(link.EndElem);
  // One contrary end is enough for the swap, and an end without a pin has no say. A link pulled
  // from an input into free space is turned as well: the input becomes its EndElem and StartElem
  // becomes null.
  if (!((start != nullptr && !start->IsSource()) || (end != nullptr && end->IsSource()))) return;
  std::swap(link.StartElem, link.EndElem);
  std::reverse(link.Handles.begin(), link.Handles.end());
  // With the list reversed, kinds 1 and 2 must trade places too. RouteNewLink, which runs next,
  // looks for a kind 1 handle at the front of the list.
  for (TidePoint& h : link.Handles) {
    if (h.Kind == 1) h.Kind = 2;
    else if (h.Kind == 2) h.Kind = 1;
  }
}

// Hidden counts together with Inherited, so BeginNameEdit and DeleteSelection turn both away.
bool IsInherited(const TideGElement* e) {
  return e->Status == TElemStatus::Inherited || e->Status == TElemStatus::Hidden;
}

}  // namespace

// Counts up from 1 and so fills gaps: with Dev_1 and Dev_3 in use the answer is Dev_2.
std::string NextInstanceName(const std::vector<std::string>& used) {
  for (int n = 1;; ++n) {
    std::string name = "Dev_" + std::to_string(n);
    if (!Contains(used, name)) return name;
  }
}

// Starts above the number of used names, so gaps below it stay open: with Link_1 and Link_5 in use
// the count starts at 3 and gives Link_3. With only Link_2 in use it starts at 2, finds that taken
// and gives Link_3.
std::string NextLinkName(const std::vector<std::string>& used) {
  for (int n = static_cast<int>(used.size()) + 1;; ++n) {
    std::string name = "Link_" + std::to_string(n);
    if (!Contains(used, name)) return name;
  }
}

// The former host is kept in downstream_ before the body replaces it, so Invalidate can still pass
// rectangles on to it.
TDiagramController::TDiagramController(IStructureModel& model, TDiagramContext& ctx)
    : model_(model), ctx_(ctx), downstream_(ctx.Host) {
  ctx_.Host = this;
}

TDiagramController::~TDiagramController() {
  // The former host is put back only while this controller is still the registered one; a host set
  // later stays in place.
  if (ctx_.Host == this) ctx_.Host = downstream_;
}

// While a scope is open, Invalidate drops single rectangles, and the destructor asks for one
// repaint of the whole diagram instead. It counts rather than sets a flag, so scopes can nest.
class TDiagramController::TWholeRepaint {
 public:
  // Opens a scope when `many`; else the rectangles go on as they come.
  TWholeRepaint(TDiagramController& c, bool many) : c_(many ? &c : nullptr) {
    if (c_ != nullptr) ++c_->wholeRepaints_;
  }
  ~TWholeRepaint() {
    if (c_ == nullptr) return;
    --c_->wholeRepaints_;
    c_->repaintAll_ = true;
    // The elements' own repaint requests were held back: unless the changes were named, any of
    // them may have changed.
    if (c_->namedChanges_ == 0) c_->ChangedAll();
  }
  TWholeRepaint(const TWholeRepaint&) = delete;
  TWholeRepaint& operator=(const TWholeRepaint&) = delete;

 private:
  TDiagramController* c_;
};

// While one is open, a repaint request does not count as a change of unknown extent. Whoever opens
// it must put each element whose place or size changes into moved_, because SyncGrid and
// TakeLayoutChanges then pass on nothing but that list.
class TDiagramController::TNamedChanges {
 public:
  explicit TNamedChanges(TDiagramController& c) : c_(c) { ++c_.namedChanges_; }
  ~TNamedChanges() { --c_.namedChanges_; }
  TNamedChanges(const TNamedChanges&) = delete;
  TNamedChanges& operator=(const TNamedChanges&) = delete;

 private:
  TDiagramController& c_;
};

// Gathers the lines that need a new layout while boxes move, and stores each of them once when the
// scope ends. Elements reach the list through LinesToLayOut in the context. A link between two
// boxes of a moved group may be entered for both of them and is still laid out a single time.
class TDiagramController::TLinesOnce {
 public:
  // `boxes`: about how many boxes will move.
  TLinesOnce(TDiagramController& c, std::size_t boxes) : c_(c), outer_(c.ctx_.LinesToLayOut) {
    // Within an outer scope the lines go to it.
    if (outer_ != nullptr) return;
    c_.ctx_.LinesToLayOut = &lines_;
    // Four lines a box is a starting capacity, not a limit: 5 boxes reserve room for 20 lines.
    lines_.reserve(4 * boxes);
  }
  ~TLinesOnce() {
    if (outer_ != nullptr) return;
    // Cleared before the loop below, so that whatever reads LinesToLayOut during the layout finds
    // no list and cannot lengthen lines_ while it is walked. The pointer must not outlive lines_
    // either.
    c_.ctx_.LinesToLayOut = nullptr;
    // The order by address has no meaning of its own; unique removes only neighbouring duplicates,
    // so equal pointers must be brought together first.
    std::sort(lines_.begin(), lines_.end());
    lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
    if (c_.namedChanges_ > 0) c_.moved_.reserve(c_.moved_.size() + lines_.size());
    for (TideGLineElement* line : lines_) {
      if (line->Status == TElemStatus::Hidden) continue;
      // Asked for before and after the new layout, so that both the old course of the line and its
      // new one are repainted.
      line->Invalidate();
      line->StoreGeometry();
      line->Invalidate();
      if (c_.namedChanges_ > 0) c_.moved_.push_back(line);
    }
    if (c_.namedChanges_ == 0 && !lines_.empty()) c_.ChangedAll();
  }
  TLinesOnce(const TLinesOnce&) = delete;
  TLinesOnce& operator=(const TLinesOnce&) = delete;

 private:
  TDiagramController& c_;
  std::vector<TideGLineElement*>* outer_;
  std::vector<TideGLineElement*> lines_;
};

// ---- The diagram ----------------------------------------------------------------------------------

void TDiagramController::SetElements(std::vector<std::unique_ptr<TideGElement>> elements) {
  // Every pointer into the old elements is dropped before elements_ is assigned, since that
  // assignment destroys them.
  selected_ = nullptr;
  multi_.clear();
  hoverInstance_ = nullptr;
  editLabel_ = nullptr;
  dragMode_ = 0;
  mouseIsDown_ = false;
  hitKind_ = THitKind::None;
  // The memos point into the elements of the last build.
  steps_.clear();
  ChangedAll();
  // ChangedAll leaves moved_ alone, so its pointers to old elements go here. gridSeen_ is a
  // position in moved_ and has to return to 0 with it.
  moved_.clear();
  gridSeen_ = 0;
  elements_ = std::move(elements);
  // The frame is looked for in the first place only. An empty list, or another type in that place,
  // leaves frame_ null, which the tools test before they use it.
  frame_ = elements_.empty() ? nullptr : dynamic_cast<TstrDevClass*>(elements_.front().get());
  for (auto& e : elements_)
    if (e->Context() != &ctx_) e->SetContext(&ctx_);
  // The port and instance tools outlast a rebuild and get back their starting cursor. Other modes,
  // such as a rename or a link being drawn, depend on elements that are now gone and fall back to
  // Select.
  switch (mode_) {
    case TStrMode::NewInput:
    case TStrMode::NewOutput:
    case TStrMode::PendingInput:
    case TStrMode::PendingOutput: SetCursor(TCursorId::Plus); break;
    case TStrMode::NewInstance: SetCursor(TCursorId::NoDrop); break;
    default:
      mode_ = TStrMode::Select;
      SetCursor(TCursorId::Default);
      break;
  }
  repaintAll_ = true;
}

// The pointers are borrowed, in the order of elements_; they hold only as long as the elements
// stay in that list.
std::vector<TideGElement*> TDiagramController::Elements() const {
  std::vector<TideGElement*> all;
  all.reserve(elements_.size());
  for (const auto& e : elements_) all.push_back(e.get());
  return all;
}

// A grid style of 0 or less counts as 1, so a step is at least one unit.
int TDiagramController::Grid() const { return std::max(1, ctx_.Style.Grid); }

// The fallback when the extent of a change is not known: TakeLayoutChanges will answer All with an
// empty list, and the grid is built anew at its next use.
void TDiagramController::ChangedAll() {
  layoutAll_ = true;
  grid_.Invalidate();
}

void TDiagramController::AddTop(std::unique_ptr<TideGElement> element) {
  if (element->Context() != &ctx_) element->SetContext(&ctx_);
  elements_.push_back(std::move(element));
  // The grid answers with positions in elements_, so a change to that list makes its content
  // stale. New elements go to the end, where HitAt asks them before older ones.
  grid_.Invalidate();
}

void TDiagramController::SyncGrid() const {
  // Only the part of moved_ that the grid has not seen yet is passed on: with 5 entries and
  // gridSeen_ at 3, the last 2. The min keeps the start within the list should it be shorter than
  // gridSeen_.
  const std::vector<TideGElement*> pending(moved_.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(gridSeen_, moved_.size())),
                                           moved_.end());
  grid_.Sync(elements_, pending);
  gridSeen_ = moved_.size();
}

// Gives the top-level element in top and the part of it that was hit, such as a pin or the element
// itself, in hit. A caller dragging a link passes it as skip, so that the link does not cover the
// pin beneath its own end.
THitKind TDiagramController::HitAt(int x, int y, TideGElement*& top, TideGElement*& hit,
                                   const TideGElement* skip) const {
  top = hit = nullptr;
  // The elements that may answer, from the last to the first: those whose bounds reach the point.
  SyncGrid();
  for (const std::uint32_t at : grid_.At(x, y)) {
    TideGElement* e = elements_[at].get();
    if (e == skip || e->Status == TElemStatus::Hidden) continue;
    THitKind kind = e->HitTest(x, y, hit);
    if (kind != THitKind::None) {
      top = e;
      return kind;
    }
  }
  // HitTest receives hit by reference, so it is cleared again here; on a miss both results are
  // null.
  hit = nullptr;
  return THitKind::None;
}

// ---- Tools --------------------------------------------------------------------------------------

void TDiagramController::ChooseTool() {
  // The selection stays, unlike in LinkTool: Press comes here after adding a point and leaves the
  // link selected.
  mode_ = TStrMode::Select;
  SetCursor(TCursorId::Default);
}

void TDiagramController::PortTool(bool input) {
  SetSelected(nullptr);
  // A pending mode of the same direction is kept and one of the other direction is replaced. The
  // difference matters in Press, where only the New modes post a reload and return to the select
  // tool.
  if (input && mode_ != TStrMode::PendingInput) mode_ = TStrMode::NewInput;
  if (!input && mode_ != TStrMode::PendingOutput) mode_ = TStrMode::NewOutput;
  SetCursor(TCursorId::Plus);
}

void TDiagramController::InstanceTool() {
  mode_ = TStrMode::NewInstance;
  // No-drop is the starting state; Hover changes it to plus over the free area of the frame.
  SetCursor(TCursorId::NoDrop);
}

void TDiagramController::LinkTool() {
  mode_ = TStrMode::NewLink;
  SetSelected(nullptr);
  SetCursor(TCursorId::Plus);
}

// The selection is kept here and in DelPointTool, because Press and Hover work on the link in
// selected_.
void TDiagramController::AddPointTool() {
  mode_ = TStrMode::AddPoint;
  SetCursor(TCursorId::Plus);
}

void TDiagramController::DelPointTool() {
  mode_ = TStrMode::DelPoint;
  SetCursor(TCursorId::Plus);
}

// ---- Selection ----------------------------------------------------------------------------------

void TDiagramController::ClearMulti() {
  // Only the selection marks change: no element's place or size.
  TNamedChanges named(*this);
  // Declared after named and therefore destroyed before it, so its destructor still finds
  // namedChanges_ above zero. In the other order, clearing a group would count as a change of all.
  TWholeRepaint whole(*this, multi_.size() > 1);
  if (ClearMultiSelection(multi_)) repaintAll_ = true;
}

// Null clears both the single selection and the group. The group is emptied in each case, so
// callers that want to keep it must not come here.
void TDiagramController::SetSelected(TideGElement* element) {
  ClearMulti();
  TNamedChanges named(*this);  // the selection marks alone
  // With nothing selected, hitKind_ is cleared too, so that a later Move does not start a drag
  // from what the press had hit.
  if (SelectElement(selected_, element, mode_ != TStrMode::Opened) && selected_ == nullptr)
    hitKind_ = THitKind::None;
}

// Only instances form a group. With a link selected, a shift press on an instance selects just
// that instance; with an instance selected, a shift press on a link changes nothing. The first
// element picked may be of another type, and null clears everything.
void TDiagramController::MultiSelect(TideGElement* element) {
  if (element == nullptr) {
    SetSelected(nullptr);
    return;
  }
  if (selected_ == nullptr && multi_.empty()) {
    SetSelected(element);
    return;
  }
  if (selected_ != nullptr && dynamic_cast<TstrDevInst*>(selected_) == nullptr) {
    SetSelected(element);
    return;
  }
  if (dynamic_cast<TstrDevInst*>(element) == nullptr) return;
  JoinMultiSelection(selected_, multi_, element);
  repaintAll_ = true;
}

// The group is filled directly and selected_ stays null, even when there is just one instance.
// Hidden instances are left out.
void TDiagramController::SelectAllInstances() {
  SetSelected(nullptr);
  for (const auto& e : elements_) {
    auto* inst = dynamic_cast<TstrDevInst*>(e.get());
    if (inst == nullptr || inst->Status == TElemStatus::Hidden) continue;
    inst->MultiSelected = true;
    multi_.push_back(inst);
  }
  repaintAll_ = true;
}

TStrCommands TDiagramController::Commands() const {
  TStrCommands c;
  c.CanAlign = !multi_.empty();
  TideGElement* e = selected_;
  // Without a single selection, CanAlign is the only command that can be on.
  if (e == nullptr) return c;
  auto* link = dynamic_cast<TstrLink*>(e);
  auto* inst = dynamic_cast<TstrDevInst*>(e);
  auto* pin = dynamic_cast<TstrItfComp*>(e);
  auto* label = dynamic_cast<TstrItfCompName*>(e);
  if (link != nullptr) {
    c.AddPoint = true;
    const bool bothEnds = link->StartElem != nullptr && link->EndElem != nullptr;
    // A link must keep a minimum of handles, 3 with both ends attached and 2 otherwise. With 3
    // handles, a point can be removed only while an end is free.
    c.DelPoint = link->Handles.size() > (bothEnds ? 3u : 2u);
  }
  // Pins count only when they are on the frame, and the element must be the class's own; inherited
  // elements cannot be deleted here.
  c.CanDel = (link != nullptr || inst != nullptr || IsFramePin(e)) && e->Status == TElemStatus::Own;
  // An instance is renamed by its name label (Edit as text, F2).
  c.CanEdit = IsFramePin(e) || inst != nullptr ||
              (label != nullptr && (label->Pin == nullptr || label->Pin->OnFrame));
  c.CanMove = pin != nullptr || inst != nullptr;
  return c;
}

// ---- Drags --------------------------------------------------------------------------------------

bool TDiagramController::DraggingOwnInstances() const {
  // Tells whether a drag may be recorded by name. A single inherited instance in the group makes
  // the answer false, because Release will replace it with an overriding element and so change the
  // list itself.
  auto own = [](const TideGElement* e) {
    return dynamic_cast<const TstrDevInst*>(e) != nullptr && e->Status == TElemStatus::Own;
  };
  if (!multi_.empty()) return std::all_of(multi_.begin(), multi_.end(), own);
  return selected_ != nullptr && own(selected_);
}

// Move calls this at each step of a drag, so one element can stand in moved_ several times.
void TDiagramController::NoteDragged() {
  if (!multi_.empty()) {
    moved_.insert(moved_.end(), multi_.begin(), multi_.end());
  } else if (selected_ != nullptr) {
    moved_.push_back(selected_);
  }
}

void TDiagramController::BeginMoveAt(TGPoint p) {
  // The default cursor means there is nothing to grab at the pointer; dragMode_ then stays 0 and
  // the next Move tries again.
  if (cursor_ == TCursorId::Default) return;
  // dragMode_ is 1 while bodies move, 2 while a handle is pulled and 0 without a drag.
  dragMode_ = 1;
  // Move passes the press point, not the current one, so the way to the threshold is not lost:
  // pressed at 100, started at 106, the next move to 108 shifts by 8.
  lastDragPoint_ = p;
  BeginSelectionDrag(selected_, multi_, p);
}

void TDiagramController::BeginDragAt(TGPoint p) {
  if (cursor_ == TCursorId::Default || selected_ == nullptr) return;
  // The ends of an inherited or redefining link stay on their pins.
  if (auto* line = dynamic_cast<TideGLineElement*>(selected_);
      line != nullptr && line->FixedEnds && !line->Rubber &&
      (line->HandleIndex == 0 || line->HandleIndex + 1 == static_cast<int>(line->Points.size())))
    return;
  dragMode_ = 2;
  lastDragPoint_ = p;
  selected_->BeginDrag(p.X, p.Y);
}

// Replaces an inherited element by one of the class's own and hands the selection over to it. The
// old element is not taken out of its list here, so callers must go on with the result. Null means
// that no element could be made or taken in.
TideGElement* TDiagramController::OverrideElement(TideGElement* element) {
  std::unique_ptr<TideGElement> made = element->Override();
  if (made == nullptr) return nullptr;
  const int handle = element->HandleIndex;
  element->Selected = false;
  element->Dragging = false;
  TideGElement* result = made.get();
  if (auto* pin = dynamic_cast<TstrItfComp*>(made.get())) {
    // Pins belong to the frame and not to elements_, so ownership goes there. Without a frame the
    // new pin is freed on return.
    pin = frame_ != nullptr ? frame_->AdoptPin(std::move(made)) : nullptr;
    if (pin == nullptr) return nullptr;
    // A dragged label stays the dragged element: its new pin's label.
    result = dynamic_cast<TstrItfCompName*>(element) != nullptr
                 ? static_cast<TideGElement*>(pin->NameLabel)
                 : static_cast<TideGElement*>(pin);
  } else {
    AddTop(std::move(made));
  }
  // The handle index goes along, so work begun on the old element continues on the new one: Press
  // deletes the point at the result's HandleIndex.
  result->HandleIndex = handle;
  if (selected_ == element) {
    selected_ = result;
    result->Selected = true;
  }
  repaintAll_ = true;
  return result;
}

// Sets one end of a link to the pin near the point, or to null when none takes it. Only the link's
// own pointer changes; AttachLine is not called here.
void TDiagramController::UpdateLinkEnd(TstrLink* link, int x, int y, bool start) {
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  // The link itself is skipped, as its dragged end lies right under the pointer.
  HitAt(x, y, top, hit, link);
  TideGRectElement*& slot = start ? link->StartElem : link->EndElem;
  // The pins are asked as the new end, without the end they would replace.
  TideGRectElement* old = slot;
  slot = nullptr;
  auto* onPin = dynamic_cast<TstrItfComp*>(hit);
  if (onPin != nullptr && !onPin->CanAttach(link)) {
    // Right on a pin that does not take the link: the end stays as it was.
    slot = old;
    return;
  }
  TstrItfComp* pin = PinNear(x, y, link);
  slot = pin;
  SetCursor(pin != nullptr ? TCursorId::Attach : TCursorId::Plus);
}

TstrItfComp* TDiagramController::PinNear(int x, int y, TideGLineElement* link) const {
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  HitAt(x, y, top, hit, link);
  // A pin hit directly decides alone: if it refuses the link, the answer is null and no
  // neighbouring pin is tried.
  if (auto* pin = dynamic_cast<TstrItfComp*>(hit)) return pin->CanAttach(link) ? pin : nullptr;
  // Else the nearest pin whose reach holds the point: its box from the owner's border to the
  // arrow's tip, widened on every side.
  TstrItfComp* best = nullptr;
  // One more than the reach, combined with the strict comparison below, makes a distance of
  // exactly kPinReach still count.
  int bestDistance = kPinReach + 1;
  auto consider = [&](TideGElement& e) {
    auto* pin = dynamic_cast<TstrItfComp*>(&e);
    if (pin == nullptr || pin->Status == TElemStatus::Hidden) return;
    const TGPoint tip = TipPoint(pin->Anchor, pin->Side);
    const int left = std::min({pin->Left, tip.X, pin->Anchor.X});
    const int right = std::max({pin->Left + pin->Width, tip.X, pin->Anchor.X});
    const int upper = std::min({pin->Top, tip.Y, pin->Anchor.Y});
    const int lower = std::max({pin->Top + pin->Height, tip.Y, pin->Anchor.Y});
    // Zero inside the box, else the gap to the nearer edge: with left 100 and right 120, x = 95
    // gives 5, x = 110 gives 0 and x = 126 gives 6.
    const int dx = x < left ? left - x : x > right ? x - right : 0;
    const int dy = y < upper ? upper - y : y > lower ? y - lower : 0;
    // The larger of the two gaps counts, so the reach is a square zone: gaps of 3 and 5 give 5. At
    // equal distance the pin found first wins.
    const int distance = std::max(dx, dy);
    if (distance < bestDistance && pin->CanAttach(link)) {
      best = pin;
      bestDistance = distance;
    }
  };
  for (const auto& e : elements_) {
    if (e.get() == link || e->Status == TElemStatus::Hidden) continue;
    // Only instances and the frame carry pins that a link can reach.
    if (dynamic_cast<TstrDevInst*>(e.get()) == nullptr && e.get() != frame_) continue;
    for (auto& child : e->Children) consider(*child);
  }
  return best;
}

namespace {

// An instance box with its pins and their labels, as drawn.
TGRect Extent(const TideGElement& e) {
  // Recursive, so children at any depth widen the rectangle.
  TGRect r = e.Bounds();
  for (const auto& child : e.Children) r = r.United(Extent(*child));
  return r;
}

}  // namespace

// Gives a newly drawn link its bends. It needs a pin at both ends and no kind 0 handle, since a
// link that has a bend already keeps its course. Only Handles is changed, so the caller has to run
// RebuildPoints afterwards.
void TDiagramController::RouteNewLink(TstrLink& link) const {
  auto* a = dynamic_cast<TstrItfComp*>(link.StartElem);
  auto* b = dynamic_cast<TstrItfComp*>(link.EndElem);
  if (a == nullptr || b == nullptr) return;
  for (const TidePoint& h : link.Handles)
    if (h.Kind == 0) return;
  model::TRouteBoxes boxes;
  model::TRouteLanes lanes;
  std::vector<std::pair<const TideGElement*, std::uint32_t>> keys;
  for (const auto& e : elements_) {
    if (e->Status == TElemStatus::Hidden) continue;
    if (auto* inst = dynamic_cast<const TstrDevInst*>(e.get())) {
      const TGRect r = Extent(*inst);
      // Numbers start at 1 and follow the order of the visible instances; the router's ends name
      // their own box by them.
      keys.push_back({inst, static_cast<std::uint32_t>(keys.size() + 1)});
      // Sideways the box reaches as far as its pins and labels, but upward and downward only 2
      // beyond the instance: with Top 100 and Height 50 it spans 98 to 152.
      boxes.Add(keys.back().second,
                {r.Left, inst->Top - 2, r.Right, inst->Top + inst->Height + 2});
    } else if (auto* other = dynamic_cast<const TstrLink*>(e.get()); other && other != &link) {
      // The runs of the links already drawn are taken.
      for (std::size_t i = 1; i + 1 < other->Points.size(); ++i) {
        // Each inner point is compared with both neighbours: an equal X means a vertical run, an
        // equal Y a horizontal one. The points (10,10), (40,10), (40,60), (90,60) take lane X 40
        // and lanes Y 10 and 60.
        const TGPoint p = other->Points[i], q = other->Points[i + 1], o = other->Points[i - 1];
        if (p.X == q.X || p.X == o.X) lanes.X.insert(p.X);
        if (p.Y == q.Y || p.Y == o.Y) lanes.Y.insert(p.Y);
      }
    }
  }
  boxes.Order();
  auto end = [&](const TstrItfComp& pin) {
    model::TRouteEnd e;
    const TGPoint p = pin.GetConnectionPoint();
    e.P = {p.X, p.Y};
    if (pin.OnFrame) {
      // Into the frame, away from the pin's label.
      e.Dir = pin.Side == 4 ? 1 : pin.Side == 2 ? -1 : 0;
      e.Top = e.Bottom = p.Y;
      e.Room = 20;
      return e;
    }
    // The cast relies on each pin that is not on the frame being owned by an instance.
    const auto* inst = static_cast<const TstrDevInst*>(pin.Owner);
    // The signs are opposite to those of a frame pin, because a link leaves an instance outward
    // but goes from the frame inward. Sides 1 and 3 give no sideways direction and no room.
    e.Dir = pin.Side == 2 ? 1 : pin.Side == 4 ? -1 : 0;
    const TGRect r = Extent(*inst);
    // The way from the connection point to the edge of the extent, not below zero: a point at 170
    // with the right edge at 180 has a room of 10.
    e.Room = e.Dir > 0 ? std::max(0, r.Right - p.X) : e.Dir < 0 ? std::max(0, p.X - r.Left) : 0;
    e.Top = inst->Top;
    e.Bottom = inst->Top + inst->Height;
    for (const auto& [box, key] : keys)
      if (box == inst) e.Inst = key;
    return e;
  };
  const std::vector<model::TRoutePoint> way = model::RouteLink(end(*a), end(*b), boxes, lanes);
  // One middle point is the straight line the link already is.
  if (way.size() < 2) return;
  std::vector<TidePoint> bends;
  for (const model::TRoutePoint& p : way) bends.push_back(TidePoint{p.X, p.Y, 0});
  // The bends go behind a leading kind 1 handle and before the rest: handles of kinds 1 and 2 with
  // two bends between them become 1, 0, 0, 2.
  auto at = link.Handles.begin();
  if (at != link.Handles.end() && at->Kind == 1) ++at;
  link.Handles.insert(at, bends.begin(), bends.end());
}

// ---- Events -------------------------------------------------------------------------------------

void TDiagramController::Press(int x, int y, bool shift) {
  mouseIsDown_ = true;
  // A press that selects changes only the selection marks, which are named as they change;
  // every other tool may add or change elements.
  if (mode_ != TStrMode::Select) ChangedAll();
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  switch (mode_) {
    case TStrMode::Select: {
      hitKind_ = HitAt(x, y, top, hit);
      if (shift) {
        MultiSelect(hit);
      } else if (std::find(multi_.begin(), multi_.end(), hit) == multi_.end()) {
        // Reached only for an element outside the group. A press on a member keeps the group, so
        // that Move can drag all of it.
        SetSelected(hit);
      }
      // Move measures from here whether the press has become a drag.
      downPoint_ = {x, y};
      break;
    }
    case TStrMode::NewInstance: {
      // Only the frame's free area takes a new instance (the cursor shows no-drop elsewhere).
      THitKind kind = HitAt(x, y, top, hit);
      if (kind != THitKind::Body || hit != frame_ || frame_ == nullptr) {
        // The press is refused, so Move must not take the following pointer movement for a drag.
        mouseIsDown_ = false;
        return;
      }
      std::unique_ptr<TstrDevInst> inst = model_.NewDeviceInstance(x, y, 0, 0);
      if (inst == nullptr) return;
      // The box starts 0 by 0, and the handle drag begun below gives it its size.
      inst->HandleIndex = 4;
      TstrDevInst* raw = inst.get();
      AddTop(std::move(inst));
      // Once the frame holds an instance it no longer moves by its body; Move checks Movable
      // before it starts such a drag.
      frame_->Movable = false;
      SetSelected(raw);
      // Set before BeginDragAt, which refuses to start under the default cursor.
      SetCursor(TCursorId::Plus);
      BeginDragAt({x, y});
      break;
    }
    case TStrMode::NewLink: {
      HitAt(x, y, top, hit);
      // The frame's area counts as empty ground, so a link may start there with a free end.
      if (hit == frame_) hit = nullptr;
      // A press near a pin, where the cursor shows attach, starts there; elsewhere only on
      // nothing (a free start).
      TstrItfComp* pin = cursor_ == TCursorId::Attach ? PinNear(x, y, nullptr) : nullptr;
      if (pin == nullptr && hit != nullptr) return;
      std::unique_ptr<TstrLink> link = model_.NewLink(pin);
      if (link == nullptr) return;
      if (pin != nullptr) {
        link->StartElem = pin;
        // Both directions are needed: the link knows its pin, and the pin lists the link, from
        // which RemoveShown finds the lines that go with a deleted box.
        pin->AttachLine(link.get());
      }
      link->BeginSegment(x, y);
      TstrLink* raw = link.get();
      AddTop(std::move(link));
      SetSelected(raw);
      BeginDragAt({x, y});
      break;
    }
    case TStrMode::NewInput:
    case TStrMode::NewOutput:
    case TStrMode::PendingInput:
    case TStrMode::PendingOutput: {
      // Hover shows the point cursor only on the border of the frame, so the cursor stands for
      // that test.
      if (cursor_ != TCursorId::Point || frame_ == nullptr) return;
      const int side = frame_->SideAt(x, y);
      // The position along the side as a fraction of its length: with Left 100 and Width 400, a
      // press at x = 200 gives 0.25. A frame without extent in that direction keeps 0.
      double disp = 0.0;
      if ((side == 1 || side == 3) && frame_->Width != 0)
        disp = static_cast<double>(x - frame_->Left) / frame_->Width;
      else if ((side == 2 || side == 4) && frame_->Height != 0)
        disp = static_cast<double>(y - frame_->Top) / frame_->Height;
      const TStrMode mode = mode_;
      model_.BeginUndoStep();
      if (!model_.NewPort(mode, side, disp)) {
        // The step was opened before the port was asked for, so a refused port has to take it
        // back.
        model_.Undo();
        return;
      }
      // The pending modes skip the reload and keep their tool active.
      if (mode == TStrMode::NewInput || mode == TStrMode::NewOutput) {
        model_.PostReload();
        model_.ClassChanged();
        ChooseTool();
      }
      break;
    }
    case TStrMode::AddPoint: {
      auto* link = dynamic_cast<TstrLink*>(selected_);
      if (link != nullptr) {
        model_.BeginUndoStep();
        // The override falls into the step just begun, so the new element and the point belong to
        // the same undo step.
        if (link->Status == TElemStatus::Inherited)
          if (auto* made = dynamic_cast<TstrLink*>(OverrideElement(link))) link = made;
        // A negative index means that no point was inserted, and then nothing is saved.
        if (link->InsertPointAt(x, y) >= 0) link->Save();
        link->Invalidate();
      }
      ChooseTool();
      break;
    }
    case TStrMode::DelPoint: {
      auto* link = dynamic_cast<TstrLink*>(selected_);
      // Hover shows the hand only over a point that CanDeletePoint accepts, so the cursor stands
      // for that check.
      if (link != nullptr && cursor_ == TCursorId::Hand) {
        model_.BeginUndoStep();
        if (link->Status == TElemStatus::Inherited)
          if (auto* made = dynamic_cast<TstrLink*>(OverrideElement(link))) link = made;
        link->DeleteSelectedPoint(link->HandleIndex);
      }
      ChooseTool();
      break;
    }
    default: break;
  }
}

bool TDiagramController::PressEndsNameEdit(int x, int y) const {
  if (mode_ != TStrMode::Rename) return false;
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  HitAt(x, y, top, hit);
  // The edit goes on only while the press falls on the selected element; an empty spot or another
  // element ends it.
  return hit != selected_;
}

TstrDevInst* TDiagramController::RightPress(int x, int y) {
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  HitAt(x, y, top, hit);
  // The top-level element counts, not the part hit, so a right press on a pin selects the instance
  // that holds it.
  auto* inst = dynamic_cast<TstrDevInst*>(top);
  if (inst == nullptr) return nullptr;
  SetSelected(inst);
  return inst;
}

void TDiagramController::Hover(int x, int y) {
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  // Cleared first, as only the select tool sets it; under any other tool there is no hovered
  // instance.
  hoverInstance_ = nullptr;
  switch (mode_) {
    case TStrMode::Select: {
      TCursorId id = TCursorId::Default;
      SyncGrid();
      for (const std::uint32_t at : grid_.At(x, y)) {
        TideGElement* e = elements_[at].get();
        if (e->Status == TElemStatus::Hidden) continue;
        id = e->CursorAt(x, y);
        if (id != TCursorId::Default) break;
      }
      SetCursor(id);
      HitAt(x, y, top, hit);
      hoverInstance_ = dynamic_cast<TstrDevInst*>(top);
      break;
    }
    case TStrMode::NewInstance: {
      THitKind kind = HitAt(x, y, top, hit);
      SetCursor(kind == THitKind::Body && hit != nullptr && hit == frame_ ? TCursorId::Plus
                                                                          : TCursorId::NoDrop);
      break;
    }
    case TStrMode::NewLink: {
      auto* link = dynamic_cast<TstrLink*>(selected_);
      TstrItfComp* pin = PinNear(x, y, link);
      if (pin != nullptr) {
        SetCursor(TCursorId::Attach);
        // The rubber end takes a pin in reach already while the pointer moves; Release looks for
        // it once more at its own point.
        if (link != nullptr && link->Rubber) link->EndElem = pin;
      } else {
        SetCursor(TCursorId::Plus);
        if (link != nullptr && link->Rubber) link->EndElem = nullptr;
      }
      break;
    }
    case TStrMode::NewInput:
    case TStrMode::NewOutput:
    case TStrMode::PendingInput:
    case TStrMode::PendingOutput:
      SetCursor(frame_ != nullptr && frame_->OnBorder(x, y) ? TCursorId::Point : TCursorId::Plus);
      break;
    case TStrMode::AddPoint: {
      auto* link = dynamic_cast<TstrLink*>(selected_);
      SetCursor(link != nullptr && link->HitTest(x, y, hit) == THitKind::Body ? TCursorId::Point
                                                                               : TCursorId::Plus);
      break;
    }
    case TStrMode::DelPoint: {
      auto* link = dynamic_cast<TstrLink*>(selected_);
      const bool onPoint = link != nullptr && link->HitTest(x, y, hit) == THitKind::Handle &&
                           link->CanDeletePoint(link->HandleIndex);
      SetCursor(onPoint ? TCursorId::Hand : TCursorId::Plus);
      break;
    }
    default: break;
  }
}

void TDiagramController::Move(int x, int y) {
  // Points left of or above the origin are drawn back to 0 before anything is compared with them.
  x = std::max(x, 0);
  y = std::max(y, 0);
  // A drag changes what it drags: own instances dragged by their bodies are named as they move
  // (case 1), anything else is taken for a change of all; a new link's rubber end follows the
  // pointer. A pointer that only moves, or waits within the grid step, changes nothing.
  if ((dragMode_ != 0 && !(dragMode_ == 1 && DraggingOwnInstances())) ||
      mode_ == TStrMode::NewLink)
    ChangedAll();
  const int grid = Grid();
  switch (dragMode_) {
    case 0:
      // The distance must exceed the grid step: with a grid of 5, moving from 100 to 105 starts
      // nothing, while 106 does. This call only starts the drag; the first shift comes with the
      // next Move.
      if (mouseIsDown_ &&
          (std::abs(x - downPoint_.X) > grid || std::abs(y - downPoint_.Y) > grid)) {
        if (hitKind_ == THitKind::Body &&
            (!multi_.empty() || (selected_ != nullptr && selected_->Movable))) {
          const bool named = DraggingOwnInstances();
          // Held in an optional so that the scope, when opened, covers everything up to the end of
          // the block, including the repaint requests made while the drag begins.
          std::optional<TNamedChanges> names;
          if (named) names.emplace(*this);
          BeginMoveAt(downPoint_);
          if (named) NoteDragged();
          else ChangedAll();
        } else if (hitKind_ == THitKind::Handle) {
          ChangedAll();
          BeginDragAt(downPoint_);
        }
        return;
      }
      Hover(x, y);
      return;
    case 2: {
      // This return comes before lastDragPoint_ is set, so small movements add up until they
      // amount to a step.
      if (selected_ == nullptr || GridHoldsBack(lastDragPoint_, x, y, grid)) return;
      selected_->DragHandle(x - lastDragPoint_.X, y - lastDragPoint_.Y);
      lastDragPoint_ = {x, y};
      // Only the first and the last point look for a pin: on a link with 5 points, handles 0 and
      // 4. A rubber end is followed even when FixedEnds is set, matching the exemption in
      // BeginDragAt.
      if (auto* link = dynamic_cast<TstrLink*>(selected_)) {
        if (link->Rubber) {
          UpdateLinkEnd(link, x, y, false);
        } else if (link->FixedEnds) {
          // Its ends stay on their pins (BeginDragAt refuses them).
        } else if (link->HandleIndex == 0) {
          UpdateLinkEnd(link, x, y, true);
        } else if (link->HandleIndex + 1 == static_cast<int>(link->Points.size())) {
          UpdateLinkEnd(link, x, y, false);
        }
      }
      return;
    }
    case 1: {
      if (GridHoldsBack(lastDragPoint_, x, y, grid)) return;
      const bool named = DraggingOwnInstances();
      std::optional<TNamedChanges> names;
      if (named) names.emplace(*this);
      TWholeRepaint whole(*this, multi_.size() > 1);
      DragSelectionBy(selected_, multi_, x - lastDragPoint_.X, y - lastDragPoint_.Y);
      if (named) NoteDragged();
      lastDragPoint_ = {x, y};
      if (auto* pin = dynamic_cast<TstrItfComp*>(selected_)) {
        auto* box = static_cast<TideGRectElement*>(pin->Owner);
        SetCursor(box->OnBorder(x, y) ? TCursorId::Point : TCursorId::Plus);
        // The anchor takes the pointer's position itself rather than the shift, while the cursor
        // shows whether that point lies on the owner's border.
        pin->Anchor = {x, y};
      }
      return;
    }
    default: return;
  }
}

void TDiagramController::Release(int x, int y) {
  mouseIsDown_ = false;
  downPoint_ = {};
  hitKind_ = THitKind::None;
  // A release without a drag ends a click: nothing moved.
  if (dragMode_ == 0) return;
  // Own instances dragged by their bodies are named as they are put down; any other drag is
  // taken for a change of all.
  const bool named = dragMode_ == 1 && mode_ == TStrMode::Select && DraggingOwnInstances();
  if (!named) ChangedAll();
  // All members of a group are shifted by the same amount, so the first one answers for the whole
  // group.
  TideGElement* first = !multi_.empty() ? multi_.front() : selected_;
  const bool changed = first != nullptr && first->Changed();
  // The step is begun before any override or EndDrag below, so that what they store belongs to it.
  // A drag that ended where it started opens no step.
  TStepMemo* memo = changed && mode_ == TStrMode::Select ? BeginStep() : nullptr;
  if (memo != nullptr) {
    // Own boxes moved or sized: the memo keeps where they were.
    memo->Known = true;
    std::vector<TideGElement*> moved = multi_;
    if (moved.empty()) moved.push_back(selected_);
    for (TideGElement* e : moved) {
      auto* box = dynamic_cast<TstrDevInst*>(e);
      if (box == nullptr || box->Status == TElemStatus::Inherited) {
        // An element that is not an own instance voids the memo: UndoInPlace can put places back,
        // but cannot remove an overriding element.
        memo->Known = false;
        memo->Places.clear();
        break;
      }
      TStepMemo::TPlace was = PlaceOf(*box);
      // PlaceOf has read the box as already dragged, so its position and size are replaced by the
      // saved ones from before the drag.
      was.Left = box->SavedLeft, was.Top = box->SavedTop;
      was.Height = box->SavedHeight, was.Width = box->SavedWidth;
      memo->Places.push_back(was);
    }
  }
  bool overridden = false;
  if (mode_ == TStrMode::Select && changed && selected_ != nullptr &&
      selected_->Status == TElemStatus::Inherited)
    overridden = OverrideElement(selected_) != nullptr;
  // So are the inherited instances of a dragged group: what moved on screen is stored.
  if (mode_ == TStrMode::Select && changed && selected_ == nullptr)
    for (TideGElement*& e : multi_)
      if (e->Status == TElemStatus::Inherited)
        if (TideGElement* made = OverrideElement(e)) {
          // The slot in multi_ is exchanged along with the mark, so the EndDrag loop below works
          // on the class's own element and not on the inherited one.
          e->MultiSelected = false;
          made->MultiSelected = true;
          e = made;
          overridden = true;
        }
  const bool framePinMoved = changed && IsFramePin(selected_);
  const bool frameMoved = selected_ == frame_ && frame_ != nullptr;
  if (named && !overridden) {
    // As a move by key: the boxes put down, each line attached to them laid out once.
    TNamedChanges names(*this);
    TWholeRepaint whole(*this, multi_.size() > 1);
    {
      // The inner braces end this scope while names is still open, so its destructor adds the
      // lines to moved_ instead of marking everything as changed.
      TLinesOnce lines(*this, std::max<std::size_t>(multi_.size(), 1));
      if (!multi_.empty()) {
        for (TideGElement* e : multi_) e->EndDrag();
      } else if (selected_ != nullptr) {
        selected_->EndDrag();
      }
      NoteDragged();
    }
  } else {
    if (overridden) ChangedAll();
    if (!multi_.empty()) {
      TWholeRepaint whole(*this, multi_.size() > 1);
      for (TideGElement* e : multi_) e->EndDrag();
    } else if (selected_ != nullptr) {
      selected_->EndDrag();
    }
  }
  SetCursor(TCursorId::Default);
  if (framePinMoved) model_.ClassChanged();
  // dragMode_ is reset before the switch, so the copy is what remains for the last test of the
  // method.
  const int dragMode = dragMode_;
  dragMode_ = 0;
  lastDragPoint_ = {};
  switch (mode_) {
    case TStrMode::Select:
      if (overridden || frameMoved) repaintAll_ = true;
      break;
    case TStrMode::NewInstance:
      if (auto* inst = dynamic_cast<TstrDevInst*>(selected_)) KeepInsideFrame(*inst);
      repaintAll_ = true;
      ChooseTool();
      break;
    case TStrMode::NewLink: {
      ChooseTool();
      auto* link = dynamic_cast<TstrLink*>(selected_);
      if (link == nullptr) break;
      // The end is the pin near the release point, whatever the last move found.
      if (link->Rubber) {
        UpdateLinkEnd(link, x, y, false);
        SetCursor(TCursorId::Default);
      }
      if (link->EndSegment(x, y)) {
        // The order matters: routing reads the ends as oriented, RebuildPoints works from the
        // handles that routing inserted, and the geometry is stored before the link is saved.
        OrientFromSource(*link);
        RouteNewLink(*link);
        link->RebuildPoints();
        link->StoreGeometry();
        link->Save();
        repaintAll_ = true;
      } else {
        // Released without a segment: the link's own step takes it away again.
        SetSelected(nullptr);
        // The selection was dropped first because undoing may free the link that selected_ points
        // to.
        model_.Undo();
      }
      break;
    }
    default: break;
  }
  if (dragMode == 1) repaintAll_ = true;
}

bool TDiagramController::DropPointFree(int x, int y) const {
  TideGElement* top = nullptr;
  TideGElement* hit = nullptr;
  return frame_ != nullptr && HitAt(x, y, top, hit) == THitKind::Body && hit == frame_;
}

TstrDevInst* TDiagramController::DropInstance(int x, int y) {
  if (!DropPointFree(x, y)) return nullptr;
  ChangedAll();
  // A dropped box gets 60 by 50 at once, as no drag follows to give it a size.
  std::unique_ptr<TstrDevInst> inst = model_.NewDeviceInstance(x, y, 60, 50);
  if (inst == nullptr) return nullptr;
  TstrDevInst* raw = inst.get();
  AddTop(std::move(inst));
  raw->StoreGeometry();
  KeepInsideFrame(*raw);
  frame_->Movable = false;
  SetSelected(raw);
  repaintAll_ = true;
  return raw;
}

// Shifts the box so that everything drawn with it lies inside the frame. The size is not changed,
// and a box already inside is not stored again.
void TDiagramController::KeepInsideFrame(TstrDevInst& inst) {
  if (frame_ == nullptr) return;
  // The box with its pins, their arrows' tips and their names included: all of it goes inside
  // the frame.
  int left = inst.Left, top = inst.Top;
  int right = inst.Left + inst.Width, bottom = inst.Top + inst.Height;
  for (const auto& child : inst.Children) {
    const auto* pin = dynamic_cast<const TstrItfComp*>(child.get());
    if (pin == nullptr || pin->Status == TElemStatus::Hidden) continue;
    const TGPoint tip = TipPoint(pin->Anchor, pin->Side);
    left = std::min({left, pin->Left, tip.X});
    top = std::min({top, pin->Top, tip.Y});
    right = std::max({right, pin->Left + pin->Width, tip.X});
    bottom = std::max({bottom, pin->Top + pin->Height, tip.Y});
    if (const TstrItfCompName* label = pin->NameLabel;
        label != nullptr && label->Status != TElemStatus::Hidden) {
      left = std::min(left, label->Left);
      top = std::min(top, label->Top);
      right = std::max(right, label->Left + label->Width);
      bottom = std::max(bottom, label->Top + label->Height);
    }
  }
  // The values go in the order top, left, height, width; both boxes here must keep to it.
  const TBoxPosition frame{frame_->Top, frame_->Left, frame_->Height, frame_->Width};
  const TBoxPosition whole{top, left, bottom - top, right - left};
  const TBoxPosition inside = ShiftedInside(whole, frame);
  if (inside == whole) return;
  inst.BeginDrag(inst.Left, inst.Top);
  // The shift of the whole extent is applied to the box: if the extent starts at 90, the box at
  // 100 and the place inside at 95, the box goes to 105.
  inst.Left += inside.Left - whole.Left;
  inst.Top += inside.Top - whole.Top;
  inst.EndDrag();
}

void TDiagramController::DoubleClick() {
  if (selected_ != nullptr && mode_ == TStrMode::Select) BeginNameEdit();
}

void TDiagramController::Key(int key) {
  if (key != kKeyLeft && key != kKeyRight && key != kKeyUp && key != kKeyDown) return;
  // Keys are ignored during a drag, which has its own saved starting place.
  if (dragMode_ != 0) return;
  if (selected_ == nullptr && !multi_.empty()) {
    // A group of own instances moves together, as one step.
    std::vector<TstrDevInst*> group;
    // Inherited members of the group stay where they are; if there are no others, no step is
    // begun.
    for (TideGElement* e : multi_)
      if (auto* inst = dynamic_cast<TstrDevInst*>(e); inst != nullptr && inst->Status != TElemStatus::Inherited)
        group.push_back(inst);
    if (group.empty()) return;
    if (TStepMemo* memo = BeginStep()) {
      memo->Places.reserve(group.size());
      for (TstrDevInst* inst : group) memo->Places.push_back(PlaceOf(*inst));
      memo->Known = true;
    }
    TNamedChanges named(*this);
    TWholeRepaint whole(*this, group.size() > 1);
    moved_.reserve(moved_.size() + group.size());
    {
      TLinesOnce lines(*this, group.size());
      for (TstrDevInst* inst : group) {
        inst->MoveByKey(key, 1);
        moved_.push_back(inst);
      }
    }
    repaintAll_ = true;
    return;
  }
  if (selected_ == nullptr) return;
  auto* box = dynamic_cast<TideGRectElement*>(selected_);
  if (box == nullptr) return;
  if (auto* pin = dynamic_cast<TstrItfComp*>(selected_)) {
    const bool inheritedFramePin = pin->OnFrame && pin->Status == TElemStatus::Inherited;
    if (!pin->Movable && !inheritedFramePin) return;
    const bool horizontal = key == kKeyLeft || key == kKeyRight;
    // A pin slides only along its side: left and right work on sides 1 and 3, up and down on the
    // others.
    if (horizontal != (pin->Side == 1 || pin->Side == 3)) return;
  } else if (dynamic_cast<TstrDevInst*>(selected_) == nullptr) {
    return;
  }
  // A key move is an undo step; an inherited element becomes the class's own first, as a drag
  // makes it, so that the screen and the stored place agree.
  TStepMemo* memo = BeginStep();
  if (auto* inst = dynamic_cast<TstrDevInst*>(selected_);
      memo != nullptr && inst != nullptr && inst->Status != TElemStatus::Inherited) {
    memo->Places.push_back(PlaceOf(*inst));
    memo->Known = true;
  }
  if (selected_->Status == TElemStatus::Inherited || IsFramePin(box)) {
    // An element made the class's own, or a pin of the frame that changes the class: the whole
    // diagram is taken again.
    ChangedAll();
    if (selected_->Status == TElemStatus::Inherited) {
      if (OverrideElement(selected_) == nullptr) return;
      // OverrideElement has put the new element into selected_; box still points to the inherited
      // one and must be taken again.
      box = dynamic_cast<TideGRectElement*>(selected_);
      if (box == nullptr) return;
      // The overriding element starts where the inherited one is.
      box->BeginDrag(box->Left, box->Top);
      box->EndDrag();
    }
    box->MoveByKey(key, 1);
    if (IsFramePin(box)) model_.ClassChanged();
    repaintAll_ = true;
    return;
  }
  // One own instance or a pin of one: only the box that holds it and the links on its pins
  // changed, and only their places before and after are repainted.
  TNamedChanges named(*this);
  {
    TLinesOnce lines(*this, 1);
    box->MoveByKey(key, 1);
  }
  // A pin is drawn with its instance, whose bounds take it in.
  auto* pin = dynamic_cast<TstrItfComp*>(box);
  moved_.push_back(pin != nullptr && pin->Owner != nullptr ? pin->Owner : box);
}

bool TDiagramController::PlaceInstance(TstrDevInst* instance, int left, int top, int width,
                                       int height) {
  // A missing instance, a size of 0 or less, or an unchanged place is turned away before the step
  // is begun, so it leaves no empty undo step.
  if (instance == nullptr || width <= 0 || height <= 0) return false;
  if (instance->Left == left && instance->Top == top && instance->Width == width &&
      instance->Height == height)
    return false;
  ChangedAll();
  TStepMemo* memo = BeginStep();
  // The place is kept only for an own instance. For an inherited one an element is added, which
  // UndoInPlace could not take away again.
  if (memo != nullptr && instance->Status != TElemStatus::Inherited) {
    memo->Places.push_back(PlaceOf(*instance));
    memo->Known = true;
  }
  TideGElement* box = instance;
  if (instance->Status == TElemStatus::Inherited) {
    box = OverrideElement(instance);
    if (box == nullptr) return false;
    // The overriding element starts where the inherited one is.
    box->BeginDrag(instance->Left, instance->Top);
    box->EndDrag();
  }
  auto* rect = static_cast<TstrDevInst*>(box);
  rect->BeginDrag(rect->Left, rect->Top);
  rect->Left = left;
  rect->Top = top;
  rect->Width = width;
  rect->Height = height;
  rect->EndDrag();
  repaintAll_ = true;
  return true;
}

bool TDiagramController::Align(shell::THorzAlign horz, shell::TVertAlign vert) {
  // Works on a group only; a single selected element gives false.
  if (dragMode_ != 0 || selected_ != nullptr) return false;
  if (horz == shell::THorzAlign::NoChange && vert == shell::TVertAlign::NoChange) return false;
  const std::vector<TideGRectElement*> group = AlignableBoxes<TstrDevInst>(multi_);
  if (group.empty()) return false;
  ChangedAll();
  if (TStepMemo* memo = BeginStep()) {
    // AlignGroup is given the same IsOwnBox test, so the memo holds exactly the boxes of the group
    // that pass it.
    for (TideGRectElement* box : group)
      if (IsOwnBox(*box)) memo->Places.push_back(PlaceOf(*static_cast<TstrDevInst*>(box)));
    memo->Known = true;
  }
  TWholeRepaint whole(*this, true);
  AlignGroup(group, horz, vert, IsOwnBox);
  repaintAll_ = true;
  return true;
}

void TDiagramController::Deactivate() {
  mouseIsDown_ = false;
  // A running drag keeps its tool, because Release still chooses by mode_ how to finish it.
  if (dragMode_ == 0) ChooseTool();
}

// ---- Renaming and deleting ----------------------------------------------------------------------

bool TDiagramController::BeginNameEdit() {
  // True only when a label edit has begun, with editLabel_ and the Rename mode set for
  // EndNameEdit. For a frame pin or an instance the model opens its editor and the answer is
  // false.
  TideGElement* s = selected_;
  if (s == nullptr || IsInherited(s)) return false;
  if (auto* label = dynamic_cast<TstrItfCompName*>(s)) {
    // The name of an instance's pin is not edited in this diagram; only labels of frame pins, or
    // labels without a pin, are.
    if (label->Pin != nullptr && !label->Pin->OnFrame) return false;
    editLabel_ = label;
    mode_ = TStrMode::Rename;
    return true;
  }
  SetCursor(TCursorId::Default);
  if (IsFramePin(s)) {
    model_.EditPort(static_cast<TstrItfComp*>(s));
  } else if (auto* inst = dynamic_cast<TstrDevInst*>(s)) {
    model_.OpenInstance(inst);
  }
  return false;
}

void TDiagramController::EndNameEdit(bool accept, const std::string& text) {
  TideName* label = editLabel_;
  // The edit state is left before any check, so a cancelled, unchanged or refused name also ends
  // in Select mode.
  editLabel_ = nullptr;
  mode_ = TStrMode::Select;
  if (label == nullptr || label != selected_ || !accept || text == label->Name()) return;
  if (!model_.CheckNewName(text)) return;
  ChangedAll();
  // Begun only after the name has been accepted, so a refusal leaves no step behind.
  model_.BeginUndoStep();
  label->SetName(text);
  model_.StoreName(label, text);
  model_.ClassChanged();
  label->Invalidate();
}

bool TDiagramController::DeleteSelection() {
  TideGElement* s = selected_;
  if (s == nullptr) return false;
  if (IsInherited(s)) {
    platform::ShowMessageBox(kMsgInheritedNoDelete, kCapInherited, platform::TMsgButtons::Ok,
                             platform::TMsgIcon::Information);
    return false;
  }
  std::string kind;
  if (auto* pin = dynamic_cast<TstrItfComp*>(s); pin != nullptr && pin->OnFrame)
    kind = pin->IsInput ? "input" : "output";
  else if (dynamic_cast<TstrDevInst*>(s) != nullptr)
    kind = "device";
  else if (dynamic_cast<TstrLink*>(s) != nullptr)
    kind = "link";
  else
    return false;
  const std::string name = model_.ObjectName(s);
  const std::string text = name.empty()
                               ? "Do you want to delete this " + kind + " ?"
                               : "Do you want to delete " + kind + " \"" + name + "\" ?";
  if (platform::ShowMessageBox(text, "Confirm", platform::TMsgButtons::YesNo,
                               platform::TMsgIcon::Question) != platform::TMsgAnswer::Yes)
    return false;
  // What goes is taken out of the view's list; nothing else moves.
  TNamedChanges named(*this);
  TStepMemo* memo = BeginStep();
  const bool framePin = IsFramePin(s);
  // The model is asked first, while the element still exists. The selection is cleared next, since
  // RemoveShown may free the element.
  model_.DeleteObject(s);
  SetSelected(nullptr);
  // The records are gone; the diagram follows without a rebuild.
  auto removed = RemoveShown(s);
  // A frame pin is a child of the frame and is erased with no copy kept, so its step cannot be
  // undone in place. Without a memo, the removed elements are freed when the method ends.
  if (memo != nullptr && !framePin) {
    memo->Removed = std::move(removed);
    memo->Known = true;
  }
  model_.ClassChanged();
  return true;
}

// Takes the element out of the view together with the lines on its pins, and returns the top-level
// ones with their former positions, so that UndoInPlace can put them back.
std::vector<std::pair<std::size_t, std::unique_ptr<TideGElement>>> TDiagramController::RemoveShown(
    TideGElement* element) {
  grid_.Invalidate();
  std::vector<TideGElement*> lines;
  // The same line can hang on two pins of one instance, so each is entered once.
  auto collect = [&lines](TideGElement& e) {
    if (auto* pin = dynamic_cast<TstrItfComp*>(&e))
      for (TideGLineElement* l : pin->AttachedLines)
        if (std::find(lines.begin(), lines.end(), l) == lines.end()) lines.push_back(l);
  };
  collect(*element);
  for (auto& child : element->Children) collect(*child);
  if (dynamic_cast<TstrLink*>(element) != nullptr) lines.push_back(element);
  for (TideGElement* e : lines) {
    auto* line = static_cast<TideGLineElement*>(e);
    // Pins that stay must not keep a pointer to a line that goes. The line's own StartElem and
    // EndElem are left set, and UndoInPlace attaches it again by them.
    for (TideGRectElement* end : {line->StartElem, line->EndElem})
      if (end != nullptr) end->DetachLine(line);
    line->Invalidate();
  }
  element->Invalidate();
  // A frame pin is a child of the frame. Asked before the erase below, which may free the element.
  const bool framePin = frame_ != nullptr && element->Owner == frame_;
  auto gone = [&](const std::unique_ptr<TideGElement>& e) {
    return e.get() == element ||
           std::find(lines.begin(), lines.end(), e.get()) != lines.end();
  };
  std::vector<std::pair<std::size_t, std::unique_ptr<TideGElement>>> removed;
  // The kept elements close up in place, and the removed ones note their old index: from A, B, C,
  // D without B and D, the list is A, C and removed holds 1 with B and 3 with D.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (gone(elements_[i]))
      removed.emplace_back(i, std::move(elements_[i]));
    else
      elements_[kept++] = std::move(elements_[i]);
  }
  elements_.resize(kept);
  if (framePin)
    frame_->Children.erase(std::remove_if(frame_->Children.begin(), frame_->Children.end(),
                                          [element](const std::unique_ptr<TideGElement>& c) {
                                            return c.get() == element;
                                          }),
                           frame_->Children.end());
  // The pointer could refer to the element just removed.
  hoverInstance_ = nullptr;
  repaintAll_ = true;
  return removed;
}

// ---- Undo in place ------------------------------------------------------------------------------

void TDiagramController::StepBegun(int number) {
  // A first step means that the numbering starts afresh, so memos of earlier steps no longer match
  // anything.
  if (number <= 1) steps_.clear();
  TStepMemo memo;
  memo.Number = number;
  steps_.push_back(std::move(memo));
  ++stepsBegun_;
}

TDiagramController::TStepMemo* TDiagramController::BeginStep() {
  // The count shows whether BeginUndoStep led to exactly one StepBegun. If not, no memo belongs to
  // this step and the answer is null, which callers must check. The pointer leads into steps_ and
  // holds only until that list changes.
  const int before = stepsBegun_;
  model_.BeginUndoStep();
  return stepsBegun_ == before + 1 && !steps_.empty() ? &steps_.back() : nullptr;
}

TDiagramController::TStepMemo::TPlace TDiagramController::PlaceOf(TstrDevInst& box) {
  // The order is left, top, height, width, with height before width.
  return {&box, box.Left, box.Top, box.Height, box.Width, box.IconX, box.IconY};
}

bool TDiagramController::UndoInPlace(int number) {
  // The last memo must carry the number being undone. If it does not, or a drag is running, all
  // memos are dropped, since the older ones can no longer be matched with the steps.
  if (steps_.empty() || steps_.back().Number != number || dragMode_ != 0) {
    steps_.clear();
    return false;
  }
  TStepMemo memo = std::move(steps_.back());
  steps_.pop_back();
  // The memo is already taken off the list here, so the ones before it stay in line with the
  // remaining steps.
  if (!memo.Known) return false;
  TNamedChanges named(*this);
  TWholeRepaint whole(*this, true);
  {
    // Boxes back where they were, their pins and links with them.
    TLinesOnce lines(*this, memo.Places.size());
    moved_.reserve(moved_.size() + memo.Places.size());
    // Walked backwards, so that if a box was noted twice, the place noted first is set last and
    // wins.
    for (auto it = memo.Places.rbegin(); it != memo.Places.rend(); ++it) {
      TstrDevInst& box = *it->Box;
      box.Left = it->Left, box.Top = it->Top, box.Height = it->Height, box.Width = it->Width;
      box.IconX = it->IconX, box.IconY = it->IconY;
      box.LoadGeometry();
      box.UpdateAttached();
      moved_.push_back(&box);
    }
  }
  // Deleted elements back at their places, the links on their pins again.
  if (!memo.Removed.empty()) grid_.Invalidate();
  for (auto& [index, element] : memo.Removed) {
    // The pointer is taken before the element is moved into the list, as it is needed afterwards
    // to attach lines.
    TideGElement* e = element.get();
    // The entries must go in by ascending index: from A, C, inserting B at 1 gives A, B, C, and D
    // at 3 then completes the old order. The min keeps the position within a shorter list.
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(std::min(index, elements_.size())),
                     std::move(element));
    if (auto* line = dynamic_cast<TideGLineElement*>(e))
      for (TideGRectElement* end : {line->StartElem, line->EndElem})
        if (end != nullptr) end->AttachLine(line);
  }
  return true;
}

// ---- Answers ------------------------------------------------------------------------------------

void TDiagramController::Invalidate(const TGRect& r) {
  // Outside a TNamedChanges scope, any repaint request counts as a change of unknown extent. This
  // comes before the return below, so it holds even when the rectangle itself is dropped.
  if (namedChanges_ == 0) ChangedAll();
  if (wholeRepaints_ > 0) return;
  // The rectangle is both kept for TakeDirty and passed on to the former host.
  dirty_.push_back(r);
  if (downstream_ != nullptr) downstream_->Invalidate(r);
}

std::vector<TGRect> TDiagramController::TakeDirty() {
  std::vector<TGRect> out;
  // The swap leaves dirty_ empty, so each rectangle is handed out once.
  out.swap(dirty_);
  return out;
}

TLayoutChanges TDiagramController::TakeLayoutChanges() {
  // The grid places again what moved before the list is handed over (a grid to be rebuilt
  // waits for its next use).
  if (grid_.Valid()) SyncGrid();
  // moved_ is emptied below, so the position in it starts again at 0.
  gridSeen_ = 0;
  TLayoutChanges changes;
  changes.All = layoutAll_;
  // With All set, the list is left empty, as single entries would add nothing. Otherwise it may
  // name an element more than once.
  if (!layoutAll_) changes.Moved.swap(moved_);
  layoutAll_ = false;
  moved_.clear();
  return changes;
}

// Reading clears the request, so the caller has to act on a true answer at once.
bool TDiagramController::TakeRepaintAll() {
  const bool all = repaintAll_;
  repaintAll_ = false;
  return all;
}

}  // namespace editors
