/*
 * Implements the geometry, hit testing, dragging and painting of diagram boxes, the polylines that
 * join them, name labels and footnotes. A drag runs through BeginDrag, which saves the old
 * geometry, then DragHandle or DragBy, then EndDrag, which repaints the old place, stores the new
 * geometry and saves if something changed. Boxes and lines point at each other without owning: a
 * box lists its attached lines, a line holds its two end boxes, and both sides must be kept in
 * step. A line keeps its bend points twice, as editable Handles and as drawn Points, and several
 * methods here exist to bring the two back together.
 */
#include "editors/core/ide_grph_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace editors {

namespace {

// With the default rounding mode nearbyint sends ties to the even neighbour, so 2.5 gives 2 and
// 3.5 gives 4.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

// ---- Boxes --------------------------------------------------------------------------------------

TideGRectElement::TideGRectElement(TideGElement* owner, TElemStatus status)
    : TideGElement(owner, status) {
  Handles.resize(8);
}

// The order is relied on by DragHandle and CursorAt, where handles i and i + 4 lie opposite each
// other. A box at (10, 20), 100 wide and 40 high, gets handle 3 at (110, 40).
void TideGRectElement::PlaceHandles() {
  if (Handles.size() < 8) Handles.resize(8);
  const TGPoint at[8] = {{Left, Top},
                         {Left + Width / 2, Top},
                         {Left + Width, Top},
                         {Left + Width, Top + Height / 2},
                         {Left + Width, Top + Height},
                         {Left + Width / 2, Top + Height},
                         {Left, Top + Height},
                         {Left, Top + Height / 2}};
  for (int i = 0; i < 8; ++i) Handles[i] = {at[i].X, at[i].Y, 0};
}

TGPoint TideGRectElement::GetExtent() const {
  // Width and Height can be negative in the middle of a drag, so the far edge is whichever side is
  // larger.
  TGPoint p{std::max(Left, Left + Width), std::max(Top, Top + Height)};
  for (const auto& child : Children) {
    TGPoint c = child->GetExtent();
    p = {std::max(p.X, c.X), std::max(p.Y, c.Y)};
  }
  return p;
}

// Height comes before width in the parameters. Both edges count as inside, and a negative size
// matches no point.
bool TideGRectElement::PointInBox(int x, int y, int boxLeft, int boxTop, int boxHeight,
                                  int boxWidth) {
  return boxLeft <= x && x <= boxLeft + boxWidth && boxTop <= y && y <= boxTop + boxHeight;
}

bool TideGRectElement::HitSelf(int x, int y, TideGElement*& hit) {
  bool in = PointInBox(x, y, Left, Top, Height, Width);
  hit = in ? this : nullptr;
  return in;
}

TCursorId TideGRectElement::CursorAt(int x, int y) {
  TideGElement* hit = nullptr;
  switch (HitTest(x, y, hit)) {
    case THitKind::Body: return hit->Movable ? TCursorId::Move : TCursorId::Default;
    case THitKind::Handle:
      // The index is read from the element that was hit, which need not be this box. Opposite
      // handles share a cursor.
      switch (hit->HandleIndex) {
        case 0: case 4: return TCursorId::SizeNWSE;
        case 1: case 5: return TCursorId::SizeNS;
        case 2: case 6: return TCursorId::SizeNESW;
        case 3: case 7: return TCursorId::SizeWE;
        default: return TCursorId::Default;
      }
    default: return TCursorId::Default;
  }
}

// The saved box is what Changed compares against and what EndDrag repaints as the old place, so
// changing the geometry without this call first leaves both working from stale values.
void TideGRectElement::BeginDrag(int x, int y) {
  TideGElement::BeginDrag(x, y);
  SavedLeft = Left;
  SavedTop = Top;
  SavedHeight = Height;
  SavedWidth = Width;
}

// The edge or corner opposite the handle stays fixed, so moving a left or top edge also changes
// the size. Sizes may turn negative here: with Left 10 and Width 30, dragging handle 0 by dx 50
// gives Left 60 and Width -20, which EndDrag turns into Left 40 and Width 20.
void TideGRectElement::DragHandle(int dx, int dy) {
  if (HandleIndex < 0) return;
  TGRect before = Bounds();
  switch (HandleIndex) {
    case 0: Left += dx; Width -= dx; Top += dy; Height -= dy; break;
    case 1: Top += dy; Height -= dy; break;
    case 2: Width += dx; Top += dy; Height -= dy; break;
    case 3: Width += dx; break;
    case 4: Width += dx; Height += dy; break;
    case 5: Height += dy; break;
    case 6: Left += dx; Width -= dx; Height += dy; break;
    case 7: Left += dx; Width -= dx; break;
    default: break;
  }
  ++DragSteps;
  // The box may be inside out at this point, so its corners are sorted first. The extra pixel
  // matches the exclusive right and bottom edges of Bounds.
  TGRect after{std::min(Left, Left + Width), std::min(Top, Top + Height),
               std::max(Left, Left + Width) + 1, std::max(Top, Top + Height) + 1};
  InvalidateRect(before.United(after));
}

void TideGRectElement::DragBy(int dx, int dy) {
  TGRect before = Bounds();
  Left += dx;
  Top += dy;
  ++DragSteps;
  InvalidateRect(before.United(Bounds()));
}

bool TideGRectElement::Changed() const {
  if (SavedHeight == 0 && SavedWidth == 0) return true;
  return Left != SavedLeft || Top != SavedTop || Height != SavedHeight || Width != SavedWidth;
}

void TideGRectElement::EndDrag() {
  Dragging = false;
  // Taken before the sizes are normalised and the geometry is stored, since both steps can alter
  // the fields being compared.
  bool ch = Changed();
  // The old place is repainted without the element.
  {
    int l = Left, t = Top, h = Height, w = Width;
    Left = SavedLeft, Top = SavedTop, Height = SavedHeight, Width = SavedWidth;
    Invalidate();
    Left = l, Top = t, Height = h, Width = w;
  }
  // Normalising has to come before StoreGeometry and UpdateAttached, so that the stored box and
  // the attached lines see a positive size.
  if (Height < 0) {
    Top += Height;
    Height = -Height;
  }
  if (Width < 0) {
    Left += Width;
    Width = -Width;
  }
  DragSteps = 0;
  StoreGeometry();
  Invalidate();
  if (ch) UpdateAttached();
  if (ch) Save();
}

bool TideGRectElement::CanAttach(TideGLineElement* /*line*/) { return true; }

// Running a complete drag gives a key move the same storing, line refresh and saving as a mouse
// drag. The step may be negative: the align methods pass kKeyRight or kKeyDown with a signed
// distance, so AlignLeft(20) on a box at Left 50 moves it by -30.
void TideGRectElement::MoveByKey(int key, int step) {
  MovingByKey = true;
  BeginDrag(Left, Top);
  switch (key) {
    case kKeyLeft: DragBy(-step, 0); break;
    case kKeyUp: DragBy(0, -step); break;
    case kKeyRight: DragBy(step, 0); break;
    case kKeyDown: DragBy(0, step); break;
    default: break;
  }
  EndDrag();
  MovingByKey = false;
}

void TideGRectElement::UpdateAttached() {
  std::vector<TideGLineElement*>* later = ctx_ != nullptr ? ctx_->LinesToLayOut : nullptr;
  // With a collecting list in the context the lines are only queued, and their layout is left to
  // whoever reads the list. A line attached to two moved boxes is queued once for each, so the
  // list can hold duplicates.
  if (later != nullptr) {
    // Whoever listens skips the hidden ones.
    later->insert(later->end(), AttachedLines.begin(), AttachedLines.end());
  } else {
    for (TideGLineElement* line : AttachedLines) {
      if (line->Status == TElemStatus::Hidden) continue;
      // The first call repaints where the line was, StoreGeometry recomputes its attached ends,
      // and the second repaints where it is now.
      line->Invalidate();
      line->StoreGeometry();
      line->Invalidate();
    }
  }
  for (auto& child : Children)
    if (TideGRectElement* box = child->AsRect()) box->UpdateAttached();
}

// Adding a line twice has no effect, which lets AttachToEnds run after every rebuild or drag
// without checking. The result is the number of lines now attached.
int TideGRectElement::AttachLine(TideGLineElement* line) {
  if (std::find(AttachedLines.begin(), AttachedLines.end(), line) == AttachedLines.end())
    AttachedLines.push_back(line);
  return static_cast<int>(AttachedLines.size());
}

int TideGRectElement::DetachLine(TideGLineElement* line) {
  AttachedLines.erase(std::remove(AttachedLines.begin(), AttachedLines.end(), line),
                      AttachedLines.end());
  return static_cast<int>(AttachedLines.size());
}

void TideGRectElement::TransferLines() {
  auto* to = dynamic_cast<TideGRectElement*>(OverriddenBy);
  if (to == nullptr) return;
  // This must precede the loop: the overridden element hands its lines to its own OverriddenBy,
  // and when that is this box they join AttachedLines and travel on with the rest. Running it
  // later would also change the vector while it is being iterated.
  if (auto* over = dynamic_cast<TideGRectElement*>(Overridden)) over->TransferLines();
  for (TideGLineElement* line : AttachedLines) {
    // Both ends are tested separately because a line may start and end at the same box.
    if (line->StartElem == this) line->StartElem = to;
    if (line->EndElem == this) line->EndElem = to;
    to->AttachLine(line);
  }
  AttachedLines.clear();
}

// The band is an outer box minus an inner one. For Left 0 and Width 100 it covers x from -3 to 3
// and from 98 to 103. A box narrower or lower than 7 pixels has no inner part, so all of it counts
// as border.
bool TideGRectElement::OnBorder(int x, int y) const {
  return PointInBox(x, y, Left - 3, Top - 3, Height + 6, Width + 6) &&
         !PointInBox(x, y, Left + 4, Top + 4, Height - 7, Width - 7);
}

// The first match wins, so the order of the tests decides the corners. For a 100 by 50 box at (0,
// 0), the point (100, 0) gives 1, (100, 50) gives 2 and (0, 50) gives 3.
int TideGRectElement::SideAt(int x, int y) const {
  if (PointInBox(x, y, Left, Top - 3, 6, Width)) return 1;
  if (PointInBox(x, y, Left + Width - 3, Top, Height, 6)) return 2;
  if (PointInBox(x, y, Left, Top + Height - 3, 6, Width)) return 3;
  if (PointInBox(x, y, Left - 3, Top, Height, 6)) return 4;
  return 0;
}

void TideGRectElement::AlignLeft(int x) {
  if (x != Left) MoveByKey(kKeyRight, x - Left);
}
void TideGRectElement::AlignRight(int x) {
  if (x != Left + Width) MoveByKey(kKeyRight, x - (Left + Width));
}
void TideGRectElement::AlignTop(int y) {
  if (y != Top) MoveByKey(kKeyDown, y - Top);
}
void TideGRectElement::AlignBottom(int y) {
  if (y != Top + Height) MoveByKey(kKeyDown, y - (Top + Height));
}
void TideGRectElement::AlignHCenter(int x) {
  // The test and the step use the same truncated half, so a box of odd width counts as centred
  // after one move. Width 25 puts the centre at Left + 12.
  if (x != Left + Width / 2) MoveByKey(kKeyRight, x - (Left + Width / 2));
}
void TideGRectElement::AlignVCenter(int y) {
  if (y != Top + Height / 2) MoveByKey(kKeyDown, y - (Top + Height / 2));
}
// Setting the size inside a drag lets EndDrag store, refresh the lines and save. A negative height
// flips the box upwards: Top 100 with h -20 ends as Top 80 and Height 20.
void TideGRectElement::SetHeight(int h) {
  if (h == Height) return;
  BeginDrag(Left + Width, Top + Height);
  Height = h;
  EndDrag();
}
void TideGRectElement::SetWidth(int w) {
  if (w == Width) return;
  BeginDrag(Left + Width, Top + Height);
  Width = w;
  EndDrag();
}

// ---- Lines --------------------------------------------------------------------------------------

TideGLineElement::TideGLineElement(TideGElement* owner, TElemStatus status,
                                   TideGRectElement* startElem, TideGRectElement* endElem)
    : TideGElement(owner, status), StartElem(startElem), EndElem(endElem) {}

// The fallback of 1 turns snapping off, because a distance below 1 means the coordinates are
// already equal.
int TideGLineElement::Grid() const {
  return ctx_ != nullptr && ctx_->Style.Grid > 0 ? ctx_->Style.Grid : 1;
}

TGPoint TideGLineElement::GetExtent() const {
  TGPoint p;
  for (const TidePoint& h : Handles) p = {std::max(p.X, h.X), std::max(p.Y, h.Y)};
  return p;
}

TGRect TideGLineElement::Bounds() const {
  if (Points.empty()) return {};
  // Right and bottom are exclusive, so each point counts as a rectangle of one pixel. Without that
  // a horizontal or vertical line would have an empty area.
  TGRect r{Points[0].X, Points[0].Y, Points[0].X + 1, Points[0].Y + 1};
  for (const TGPoint& p : Points) r = r.United({p.X, p.Y, p.X + 1, p.Y + 1});
  if (Rubber) {
    r = r.United({std::min(RubberStart.X, RubberEnd.X), std::min(RubberStart.Y, RubberEnd.Y),
                  std::max(RubberStart.X, RubberEnd.X) + 1,
                  std::max(RubberStart.Y, RubberEnd.Y) + 1});
  }
  return r;
}

// The base version returns the point already there, so an attached end stays put. The callers
// write the result back into Points, so an override decides where the line meets its box.
TGPoint TideGLineElement::GetStartPoint() const {
  return Points.empty() ? TGPoint{} : Points.front();
}

TGPoint TideGLineElement::GetEndPoint() const { return Points.empty() ? TGPoint{} : Points.back(); }

void TideGLineElement::AttachToEnds() {
  if (StartElem != nullptr) StartElem->AttachLine(this);
  if (EndElem != nullptr) EndElem->AttachLine(this);
}

// Handles is the source here and Points the result. Kind 1 marks the handle of an attached start
// and kind 2 that of an attached end; they are added or removed at the two ends to match StartElem
// and EndElem, with (0, 0) as a placeholder until the real end point is computed.
void TideGLineElement::RebuildPoints() {
  if (StartElem != nullptr && (Handles.empty() || Handles.front().Kind != 1))
    Handles.insert(Handles.begin(), TidePoint{0, 0, 1});
  else if (StartElem == nullptr && !Handles.empty() && Handles.front().Kind == 1)
    Handles.erase(Handles.begin());
  if (EndElem != nullptr && (Handles.empty() || Handles.back().Kind != 2))
    Handles.push_back(TidePoint{0, 0, 2});
  else if (EndElem == nullptr && !Handles.empty() && Handles.back().Kind == 2)
    Handles.pop_back();
  Points.resize(Handles.size());
  const int grid = Grid();
  for (std::size_t i = 0; i < Handles.size(); ++i) {
    if (i > 0) {
      if (std::abs(Handles[i].X - Handles[i - 1].X) < grid) Handles[i].X = Handles[i - 1].X;
      if (std::abs(Handles[i].Y - Handles[i - 1].Y) < grid) Handles[i].Y = Handles[i - 1].Y;
    }
    Points[i] = Handles[i].Pos();
  }
  // The end points follow the boxes: computed after the points exist.
  if (StartElem != nullptr && !Handles.empty()) {
    Points.front() = GetStartPoint();
    Handles.front().SetPos(Points.front());
  }
  if (EndElem != nullptr && !Handles.empty()) {
    Points.back() = GetEndPoint();
    Handles.back().SetPos(Points.back());
  }
  AttachToEnds();
}

// This works in the opposite direction to RebuildPoints: Points is the source and Handles is
// brought into line with it.
void TideGLineElement::StoreGeometry() {
  const int grid = Grid();
  const int n = static_cast<int>(Points.size());
  if (static_cast<int>(Handles.size()) != n) Handles.resize(n);
  // Snapping is relative to the previous point, which straightens segments that are nearly
  // horizontal or vertical. With a grid of 8, a bend at (103, 120) after (100, 50) moves to (100,
  // 120). The first and last points are left out of this pass.
  for (int i = 1; i + 1 < n; ++i) {
    if (std::abs(Points[i].X - Points[i - 1].X) < grid) Points[i].X = Points[i - 1].X;
    if (std::abs(Points[i].Y - Points[i - 1].Y) < grid) Points[i].Y = Points[i - 1].Y;
    Handles[i].SetPos(Points[i]);
  }
  if (n > 0 && StartElem != nullptr) {
    Points.front() = GetStartPoint();
    Handles.front().SetPos(Points.front());
  }
  if (n > 0 && EndElem != nullptr) {
    Points.back() = GetEndPoint();
    Handles.back().SetPos(Points.back());
  }
  if (Handles.size() == 2 && StartElem != nullptr && EndElem != nullptr) {
    TGPoint a = Handles.front().Pos(), b = Handles.back().Pos();
    double dx = b.X - a.X, dy = b.Y - a.Y;
    double len = std::sqrt(dx * dx + dy * dy);
    // Both ends at one point give the bend point no direction: the line keeps its two points.
    if (len > 0) {
      // This is the midpoint of the segment: ends at (0, 0) and (30, 40) have length 50 and give a
      // bend at (15, 20).
      TidePoint mid{a.X + Round(0.5 * len * dx / len), a.Y + Round(0.5 * len * dy / len), 0};
      Handles.insert(Handles.begin() + 1, mid);
    }
  }
  // Only Handles received the new bend, so Points is rebuilt from it to restore equal sizes.
  if (Handles.size() != Points.size()) {
    Points.clear();
    for (const TidePoint& h : Handles) Points.push_back(h.Pos());
  }
}

void TideGLineElement::Paint(ICanvas& canvas) {
  TPenStyle style = canvas.PenStyle();
  if (StartElem == nullptr || EndElem == nullptr) canvas.SetPenStyle(TPenStyle::Dotted);
  const bool head = Arrow && !Dragging && !Points.empty();
  // With an arrow the last segment is left to DrawArrowHead, so the polyline stops one point
  // early. A line of two points then has no polyline at all, and DrawArrowHead draws the whole of
  // it.
  std::size_t n = head ? Points.size() - 1 : Points.size();
  if (n >= 2) {
    std::vector<TGPoint> scaled;
    for (std::size_t i = 0; i < n; ++i) scaled.push_back(Sc(Points[i]));
    canvas.Polyline(scaled);
  }
  if (head && Points.size() >= 2)
    DrawArrowHead(canvas, Points[n - 1], Points[n], StartElem != nullptr && EndElem != nullptr);
  canvas.SetPenStyle(style);
}

namespace {

// The free ends of `line`: its first point when its start is free, its last when its end is.
std::vector<TGPoint> FreeEnds(const TideGLineElement& line) {
  std::vector<TGPoint> ends;
  if (line.Points.size() < 2) return ends;
  if (line.StartElem == nullptr) ends.push_back(line.Points.front());
  if (line.EndElem == nullptr) ends.push_back(line.Points.back());
  return ends;
}

}  // namespace

void TideGLineElement::DrawFreeEndMarks(ICanvas& canvas) {
  const std::vector<TGPoint> ends = FreeEnds(*this);
  if (ends.empty()) return;
  const TGColor color = canvas.PenColor();
  const TPenStyle style = canvas.PenStyle();
  canvas.SetPenColor(kFreeEndMarkColor);
  canvas.SetPenStyle(TPenStyle::Solid);
  // An octagon through the circle's points at every eighth of a turn, closed.
  constexpr int r = kFreeEndMarkRadius;
  constexpr int d = 4;  // r / sqrt(2), rounded
  static constexpr TGPoint kRing[] = {{r, 0},   {d, d},  {0, r},  {-d, d}, {-r, 0},
                                      {-d, -d}, {0, -r}, {d, -d}, {r, 0}};
  for (const TGPoint& c : ends) {
    std::vector<TGPoint> ring;
    for (const TGPoint& k : kRing) ring.push_back(Sc(TGPoint{c.X + k.X, c.Y + k.Y}));
    canvas.Polyline(ring);
  }
  canvas.SetPenStyle(style);
  canvas.SetPenColor(color);
}

TGRect TideGLineElement::FreeEndMarkBounds() const {
  TGRect r;
  for (const TGPoint& c : FreeEnds(*this)) {
    const TGRect mark{c.X - kFreeEndMarkRadius, c.Y - kFreeEndMarkRadius,
                      c.X + kFreeEndMarkRadius + 1, c.Y + kFreeEndMarkRadius + 1};
    r = r.United(mark);
  }
  return r;
}

// From (0, 0) to (100, 0) a full head has wings at (90, 6) and (90, -6), and the shaft stops at
// (89, 0). Otherwise only the first wing is drawn and the shaft runs on to (98, 0). A segment
// without length draws nothing, as it has no direction.
void TideGLineElement::DrawArrowHead(ICanvas& canvas, const TGPoint& from, const TGPoint& to,
                                     bool full) {
  double dx = to.X - from.X, dy = to.Y - from.Y;
  double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) return;
  double c = dx / len, s = dy / len;
  TGPoint base{to.X - Round(10 * c), to.Y - Round(10 * s)};
  int k = full ? 10 : 1;
  TGPoint shaftEnd{to.X - Round((k + 1) * c), to.Y - Round((k + 1) * s)};
  canvas.Polyline({Sc(from), Sc(shaftEnd)});
  std::vector<TGPoint> head{Sc(to), Sc(TGPoint{base.X - Round(6 * s), base.Y + Round(6 * c)}),
                            Sc(to)};
  if (full) head.push_back(Sc(TGPoint{base.X + Round(6 * s), base.Y - Round(6 * c)}));
  canvas.Polyline(head);
}

void TideGLineElement::DrawDragImage(ICanvas& canvas) {
  if (Rubber)
    canvas.Polyline({Sc(RubberStart), Sc(RubberEnd)});
  else
    Paint(canvas);
}

// Axis-parallel segments accept 3 pixels to either side and are handled first, which also keeps
// the divisions below away from zero.
bool TideGLineElement::PointNearSegment(const TGPoint& a, const TGPoint& b, int x, int y) {
  auto between = [](int v, int e1, int e2) { return std::min(e1, e2) <= v && v <= std::max(e1, e2); };
  if (a.X == b.X) return std::abs(x - a.X) <= 3 && between(y, a.Y, b.Y);
  if (a.Y == b.Y) return std::abs(y - a.Y) <= 3 && between(x, a.X, b.X);
  if (!between(x, a.X, b.X)) return false;
  double dx = b.X - a.X, dy = b.Y - a.Y;
  double len = std::sqrt(dx * dx + dy * dy);
  double slope = dy / dx;
  // h shifts the line sideways so that, after multiplying by the slope, the band reaches 6 pixels
  // at right angles to the segment. From (0, 0) to (30, 40), h is 7.5 and at x 15, where the line
  // is at y 20, values from 10 to 30 match.
  double h = 6 * len / dy;
  int y1 = a.Y + Round((x - a.X + h) * slope);
  int y2 = a.Y + Round((x - a.X - h) * slope);
  return between(y, y1, y2);
}

TGPoint TideGLineElement::ProjectOnSegment(const TGPoint& a, const TGPoint& b, const TGPoint& p) {
  if (a.X == b.X) return {a.X, p.Y};
  if (a.Y == b.Y) return {p.X, a.Y};
  double dx = b.X - a.X, dy = b.Y - a.Y;
  double len = std::sqrt(dx * dx + dy * dy);
  double c = dx / len, s = dy / len;
  // t is the distance along the segment at which p projects. For a (0, 0), b (30, 40) and p (25,
  // 0) it is 15, giving (9, 12). It is not limited to the segment, so InsertPointAt first checks
  // that the point is near.
  double t = (p.X - a.X) * c + (p.Y - a.Y) * s;
  return {a.X + Round(t * c), a.Y + Round(t * s)};
}

bool TideGLineElement::HitSelf(int x, int y, TideGElement*& hit) {
  hit = nullptr;
  for (std::size_t i = 1; i < Points.size(); ++i) {
    if (PointNearSegment(Points[i - 1], Points[i], x, y)) {
      hit = this;
      return true;
    }
  }
  return false;
}

TCursorId TideGLineElement::CursorAt(int x, int y) {
  TideGElement* hit = nullptr;
  switch (HitTest(x, y, hit)) {
    case THitKind::Body: return hit->Movable ? TCursorId::Move : TCursorId::Default;
    case THitKind::Handle:
      // The handle belongs to another element, which picks its own cursor.
      if (hit != this) return hit->CursorAt(x, y);
      if (FixedEnds && (HandleIndex == 0 || HandleIndex + 1 == static_cast<int>(Points.size())))
        return TCursorId::Default;
      return TCursorId::Plus;
    default: return TCursorId::Default;
  }
}

// Recomputes the attached ends after a move, except the point being dragged, which has to stay
// under the pointer. Passing -1 exempts neither, so in DragBy attached ends return to their boxes
// while free points move.
void TideGLineElement::FollowEnds(int movedIndex) {
  if (Points.empty()) return;
  if (StartElem != nullptr && movedIndex != 0) Points.front() = GetStartPoint();
  if (EndElem != nullptr && movedIndex != static_cast<int>(Points.size()) - 1)
    Points.back() = GetEndPoint();
}

void TideGLineElement::DragHandle(int dx, int dy) {
  TGRect before = Bounds();
  // While a new segment is being drawn only its loose end moves; Points is left alone until the
  // segment is finished.
  if (Rubber) {
    RubberEnd.X += dx;
    RubberEnd.Y += dy;
  } else {
    if (HandleIndex < 0 || HandleIndex >= static_cast<int>(Points.size())) return;
    Points[HandleIndex].X += dx;
    Points[HandleIndex].Y += dy;
    FollowEnds(HandleIndex);
  }
  ++DragSteps;
  InvalidateRect(before.United(Bounds()));
}

void TideGLineElement::DragBy(int dx, int dy) {
  TGRect before = Bounds();
  for (TGPoint& p : Points) {
    p.X += dx;
    p.Y += dy;
  }
  FollowEnds(-1);
  ++DragSteps;
  InvalidateRect(before.United(Bounds()));
}

void TideGLineElement::BeginSegment(int x, int y) {
  Rubber = true;
  RubberStart = RubberEnd = {x, y};
}

// Only free ends add a handle, since RebuildPoints supplies the handles of attached ends. Points
// does not change here, so the new handles are not drawn until RebuildPoints has run.
bool TideGLineElement::EndSegment(int x, int y) {
  Rubber = false;
  if (RubberStart == RubberEnd) return false;
  if (StartElem == nullptr) Handles.push_back({RubberStart.X, RubberStart.Y, 0});
  if (EndElem == nullptr) Handles.push_back({x, y, 0});
  RubberStart = RubberEnd = {};
  return true;
}

void TideGLineElement::BeginDrag(int x, int y) {
  TideGElement::BeginDrag(x, y);
  SavedPoints = Points;
  // The end boxes are kept too, so that EndDrag can detach the line from a box it has left.
  SavedStart = StartElem;
  SavedEnd = EndElem;
}

void TideGLineElement::EndDrag() {
  DragSteps = 0;
  Dragging = false;
  if (Rubber) return;
  {
    // The old points are put back briefly so that Invalidate covers the place the line is leaving.
    std::vector<TGPoint> now = Points;
    Points = SavedPoints;
    Invalidate();
    Points = std::move(now);
  }
  if (Handles.size() != Points.size()) Handles.resize(Points.size());
  if (!Handles.empty()) {
    Handles.front().Kind = StartElem != nullptr ? 1 : 0;
    Handles.back().Kind = EndElem != nullptr ? 2 : 0;
    // With a single handle front and back are the same element, so the line above may have
    // overwritten the start mark; the start takes precedence.
    if (Handles.size() == 1 && StartElem != nullptr) Handles.front().Kind = 1;
  }
  StoreGeometry();
  Invalidate();
  // Compared after StoreGeometry, so a move that snapping cancels is not saved. SavedPoints must
  // still be filled here, hence the clear comes afterwards.
  if (Changed()) Save();
  SavedPoints.clear();
  // A box that is still at either end keeps the line, which covers a line whose two ends were
  // swapped.
  for (TideGRectElement* old : {SavedStart, SavedEnd})
    if (old != nullptr && old != StartElem && old != EndElem) old->DetachLine(this);
  AttachToEnds();
}

bool TideGLineElement::Changed() const { return Points != SavedPoints; }

// At least two handles must remain, and those of attached ends cannot be deleted. A free end has
// kind 0 and can go like any bend.
bool TideGLineElement::CanDeletePoint(int index) const {
  return index >= 0 && index < static_cast<int>(Handles.size()) && Handles.size() > 2 &&
         Handles[index].Kind == 0;
}

bool TideGLineElement::DeleteSelectedPoint(int index) {
  if (!CanDeletePoint(index)) return false;
  Invalidate();
  Handles.erase(Handles.begin() + index);
  // A line attached at both ends may now have only two points. RebuildPoints leaves it so; the
  // next StoreGeometry gives it a middle bend again.
  RebuildPoints();
  Invalidate();
  Save();
  return true;
}

int TideGLineElement::InsertPointAt(int x, int y) {
  for (std::size_t i = 1; i < Handles.size(); ++i) {
    TGPoint a = Handles[i - 1].Pos(), b = Handles[i].Pos();
    if (!PointNearSegment(a, b, x, y)) continue;
    TGPoint p = ProjectOnSegment(a, b, {x, y});
    Invalidate();
    // The point goes in before handle i, between the two ends of the segment that was hit.
    // RebuildPoints may then snap it to a neighbour closer than the grid.
    Handles.insert(Handles.begin() + static_cast<std::ptrdiff_t>(i), TidePoint{p.X, p.Y, 0});
    RebuildPoints();
    Invalidate();
    Save();
    return static_cast<int>(i);
  }
  return -1;
}

// ---- The stored polyline ------------------------------------------------------------------------

void TidePolyline::StoreHandles(const std::vector<TidePoint>& handles) {
  Kind = 3;
  Data.clear();
  auto put = [this](std::int32_t v) {
    // Shifting the unsigned form gives the same bytes on every platform: 300 becomes 2C 01 00 00
    // and -2 becomes FE FF FF FF.
    auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) Data.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
  };
  for (const TidePoint& h : handles) {
    // Attached ends are not stored, because RebuildPoints derives them from the boxes.
    if (h.Kind != 0) continue;
    put(h.X);
    put(h.Y);
  }
}

bool TidePolyline::LoadHandles(std::vector<TidePoint>& handles) const {
  handles.clear();
  // Each point takes 8 bytes, so any other remainder means a cut value. Empty data is valid and
  // yields no handles.
  if (Data.size() % 8 != 0) return false;
  auto get = [this](std::size_t at) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(Data[at + b]) << (8 * b);
    return static_cast<std::int32_t>(u);
  };
  for (std::size_t at = 0; at < Data.size(); at += 8) handles.push_back({get(at), get(at + 4), 0});
  return true;
}

// ---- Name labels --------------------------------------------------------------------------------

TideName::TideName(TideGRectElement* owner, TElemStatus status, std::string name)
    : TideGRectElement(owner, status), name_(std::move(name)) {
  Resizable = false;
}

void TideName::Measure() {
  if (ctx_ == nullptr || ctx_->Metrics == nullptr) return;
  // The cache is keyed on the metrics object alone, so a change of name_ must also reset
  // measuredBy_, as SetName does.
  if (measuredBy_ != ctx_->Metrics) {
    textHeight_ = ctx_->Metrics->TextHeight(name_);
    textWidth_ = ctx_->Metrics->TextWidth(name_);
    measuredBy_ = ctx_->Metrics;
  }
  // The two extra pixels leave a margin of one on each side, which is why the text is painted at
  // Left + 1 and Top + 1.
  Height = textHeight_ + 2;
  Width = textWidth_ + 2;
}

void TideName::SetName(const std::string& value) {
  if (value == name_) return;
  // Called before and after the change because the old and new texts can differ in width.
  Invalidate();
  name_ = value;
  measuredBy_ = nullptr;
  Measure();
  StoreName(value);
  Invalidate();
  Save();
}

void TideName::SetContext(TDiagramContext* ctx) {
  TideGElement::SetContext(ctx);
  LoadGeometry();
}

// Requires an owner that is a box, as OwnerBox casts without checking. The label is held at or
// right of and below zero: an owner at Left 5 with offset -20 gives Left 0, not -15.
void TideName::LoadGeometry() {
  TGPoint off = LoadOffset();
  Left = std::max(0, OwnerBox()->Left + off.X);
  Top = std::max(0, OwnerBox()->Top + off.Y);
  Measure();
  TideGElement::LoadGeometry();
}

void TideName::StoreGeometry() {
  Measure();
  StoreOffset({Left - OwnerBox()->Left, Top - OwnerBox()->Top});
  TideGElement::StoreGeometry();
}

void TideName::Paint(ICanvas& canvas) {
  TGColor text = canvas.TextColor();
  canvas.SetTextColor(StatusColor());
  canvas.Text(Sc(Left + 1), Sc(Top + 1), name_);
  canvas.SetTextColor(text);
}

void TideName::DrawDragImage(ICanvas& canvas) {
  canvas.Rectangle({Sc(Left), Sc(Top), Sc(Left + Width), Sc(Top + Height)});
}

void TideName::DrawHandles(ICanvas& canvas) {
  // Otherwise the name is painted again over the plain text in the selection colours, and the
  // canvas settings are restored afterwards.
  if (!Selected || Dragging) return;  // the plain text was painted by Draw
  TGColor brush = canvas.BrushColor(), text = canvas.TextColor();
  TBrushStyle style = canvas.BrushStyle();
  const TDiagramStyle def;
  const TDiagramStyle& s = ctx_ != nullptr ? ctx_->Style : def;
  canvas.SetBrushStyle(TBrushStyle::Solid);
  canvas.SetBrushColor(s.SelectionBrush);
  canvas.SetTextColor(s.SelectionText);
  canvas.Text(Sc(Left + 1), Sc(Top + 1), name_);
  canvas.SetBrushColor(brush);
  canvas.SetTextColor(text);
  canvas.SetBrushStyle(style);
}

// ---- Footnotes ----------------------------------------------------------------------------------

TideFootnote::TideFootnote(TideGElement* owner)
    : TideGRectElement(owner, owner != nullptr ? owner->Status : TElemStatus::Own) {}

void TideFootnote::SetContext(TDiagramContext* ctx) {
  TideGElement::SetContext(ctx);
  // Must be set before UpdateText, which multiplies it by the number of lines to get the height.
  // Without metrics it is 0.
  LineHeight = ctx != nullptr && ctx->Metrics != nullptr ? ctx->Metrics->TextHeight("X") : 0;
  UpdateText();
  LoadGeometry();
}

void TideFootnote::UpdateText() {
  Lines.clear();
  for (std::string& line : GetText())
    if (!line.empty()) Lines.push_back(std::move(line));
  DefaultPlace = false;
  LoadPosition();
  if (Left == 0 && Top == 0) {
    DefaultPlace = true;
    Left = Anchor.X + 10;
    Top = Anchor.Y + 10;
  }
  int widest = 20;
  if (ctx_ != nullptr && ctx_->Metrics != nullptr)
    for (const std::string& line : Lines) widest = std::max(widest, ctx_->Metrics->TextWidth(line));
  // The text is at least 20 wide, plus a margin of one pixel on each side. Three lines of 14 give
  // a height of 44.
  Width = 2 + widest;
  Height = static_cast<int>(Lines.size()) * LineHeight + 2;
}

void TideFootnote::Paint(ICanvas& canvas) {
  TBrushStyle brush = canvas.BrushStyle();
  TPenStyle pen = canvas.PenStyle();
  canvas.SetBrushStyle(TBrushStyle::Clear);
  // The leader meets the edge of the box that faces the anchor, then runs along it to the middle.
  // Anchor (10, 10) and a box at (20, 20), 60 wide, give (10, 10), (20, 20), (50, 20).
  int y1 = Top >= Anchor.Y ? Top : Top + Height;
  int xm = Left + Width / 2;
  int xe = xm > Anchor.X ? Left : Left + Width;
  canvas.SetPenStyle(TPenStyle::Dotted);
  canvas.Polyline({Sc(Anchor), Sc(TGPoint{xe, y1}), Sc(TGPoint{xm, y1})});
  canvas.SetPenStyle(pen);
  int y = Top + 1;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (y + LineHeight >= Top + Height) break;
    bool last = i + 1 == Lines.size();
    std::string text = Lines[i];
    // Marks the last line that fits when the next would run past the bottom. With Top 0, Height 30
    // and three lines of 14, the first is drawn plain at y 1, the second gets the dots at y 15 and
    // the third is dropped.
    if (!last && y + 2 * LineHeight > Top + Height) text += "...";
    canvas.Text(Sc(Left + 1), Sc(y), text);
    y += LineHeight;
  }
  canvas.SetBrushStyle(brush);
}

void TideFootnote::DrawDragImage(ICanvas& canvas) {
  canvas.Rectangle({Sc(Left), Sc(Top), Sc(Left + Width), Sc(Top + Height)});
}

TGRect TideFootnote::Bounds() const {
  TGRect box = TideGRectElement::Bounds();
  // The anchor is included so that repainting the note also covers its leader, which runs outside
  // the box.
  return box.United({std::min(Anchor.X, box.Left), std::min(Anchor.Y, box.Top),
                     std::max(Anchor.X + 1, box.Right), std::max(Anchor.Y + 1, box.Bottom)});
}

void TideFootnote::Save() {
  if (Owner != nullptr) Owner->Save();
}

}  // namespace editors
