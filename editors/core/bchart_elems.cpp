// The behaviour-chart elements: merging of override records, node boxes and their border points,
// the initial marker, transitions and the footnotes.
#include "editors/core/bchart_elems.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>

#include "core/store/qxbclass.h"
#include "editors/core/bchart_obj.h"

namespace editors {

using core::TObjId;
using model::atActions;
using model::atDo;
using model::atEntry;
using model::atEvent;
using model::atExit;
using model::atGuard;
using model::atOverride;

namespace {

int Round(double v) { return static_cast<int>(std::nearbyint(v)); }
int Sign(int v) { return (v > 0) - (v < 0); }

int ListCount(const TPartRef& list) {
  if (list.Nil()) return 0;
  return core::LoadQXBObj<core::TqxbList>(list.Base, list.Id)->Count();
}

TNodeGeometry GeometryOf(const model::TNodeEdInf& e) {
  return {e.X, e.Y, e.Height, e.Width, e.FootLeft, e.FootTop, e.FootWidth, e.FootHeight};
}

// The outline of a box whose corners are arcs of an ellipse `corner` wide and high, as a closed
// polygon (every arc in eight steps).
std::vector<TGPoint> RoundRectPoints(int left, int top, int right, int bottom, int corner) {
  const double r = corner / 2.0;
  const double centres[4][2] = {{right - r, top + r}, {left + r, top + r},
                                {left + r, bottom - r}, {right - r, bottom - r}};
  std::vector<TGPoint> pts;
  constexpr int kSteps = 8;
  for (int q = 0; q < 4; ++q) {
    for (int s = 0; s <= kSteps; ++s) {
      const double a = (q + static_cast<double>(s) / kSteps) * std::numbers::pi / 2;
      TGPoint p{Round(centres[q][0] + r * std::cos(a)), Round(centres[q][1] - r * std::sin(a))};
      if (pts.empty() || !(pts.back() == p)) pts.push_back(p);
    }
  }
  return pts;
}

// Creates, refreshes or removes the footnote `note` of `owner`: none when it is not `needed`.
template <class TNote, class TOwner>
void RefreshFootnote(TOwner& owner, TNote*& note, bool needed, TDiagramContext* ctx) {
  if (!needed) {
    if (note == nullptr) return;
    note->Invalidate();
    std::erase_if(owner.Children, [note](const auto& c) { return c.get() == note; });
    note = nullptr;
    return;
  }
  if (note == nullptr) {
    note = owner.AddChild(std::make_unique<TNote>(&owner));
    note->Status = owner.Status;
    if (ctx != nullptr) note->SetContext(ctx);
    else note->UpdateText();
    return;
  }
  note->Invalidate();
  note->UpdateText();
  // A note the user placed keeps its place; one never placed is laid out with the others.
  if (!note->DefaultPlace) note->StoreGeometry();
  note->Invalidate();
}

}  // namespace

// ---- Merging ------------------------------------------------------------------------------------

TNodeParts MergeNode(model::TBChartNode& r, const TNodeParts* inherited) {
  core::TQXBase* b = r.Base();
  const bool merged = inherited != nullptr && r.Attr != 0;
  const std::int32_t bits = merged ? r.Attr : ~0;
  TNodeParts p = merged ? *inherited : TNodeParts{};
  p.Record = {b, r.Id()};
  p.Attr = r.Attr;
  p.Ancestor = r.Ancestor;
  if (!merged) p.Name = r.Name->Value;
  const TNodeGeometry g = GeometryOf(*r.EdInf);
  if ((bits & atOverride) != 0) {
    p.PnmX = r.PnmX;
    p.PnmY = r.PnmY;
    p.Geometry = g;
  }
  // The footnote's place is always the record's own.
  p.Geometry.FootLeft = g.FootLeft;
  p.Geometry.FootTop = g.FootTop;
  p.Geometry.FootWidth = g.FootWidth;
  p.Geometry.FootHeight = g.FootHeight;
  if ((bits & atDo) != 0) p.DoBehavior = {b, r.DoBehavior};
  if ((bits & atEntry) != 0) p.EntryActions = {b, r.EntryActions->Id()};
  if ((bits & atExit) != 0) p.ExitActions = {b, r.ExitActions->Id()};
  if ((bits & kAttrComment) != 0) p.Comment = r.Comment->Lines;
  return p;
}

TTransitionParts MergeTransition(model::TTransition& r, const TTransitionParts* inherited) {
  core::TQXBase* b = r.Base();
  const bool merged = inherited != nullptr && r.Attr != 0;
  const std::int32_t bits = merged ? r.Attr : ~0;
  TTransitionParts p = merged ? *inherited : TTransitionParts{};
  p.Record = {b, r.Id()};
  p.Attr = r.Attr;
  p.Ancestor = r.Ancestor;
  if (!merged) {
    p.Name = r.Name->Value;
    p.Source = {b, r.Source};
    p.Target = {b, r.Target};
  }
  if ((bits & atOverride) != 0) {
    p.Line = {b, r.EdInf->Line};
    p.FootLeft = r.EdInf->FootLeft;
    p.FootTop = r.EdInf->FootTop;
    p.FootWidth = r.EdInf->FootWidth;
    p.FootHeight = r.EdInf->FootHeight;
  }
  if ((bits & atEvent) != 0) {
    p.When = {b, r.When};
    p.After = {b, r.After};
    p.WhenSignal = {b, r.WhenSignal};
  }
  if ((bits & atGuard) != 0) p.Guard = {b, r.Guard};
  if ((bits & atActions) != 0) p.Actions = {b, r.Actions->Id()};
  return p;
}

// ---- Nodes --------------------------------------------------------------------------------------

TideBChartNode::TideBChartNode(TBChartEdit& edited, core::TQXBPtr<model::TBChartNode> record,
                               TElemStatus status, TideBChartNode* inherited)
    : TideGRectElement(nullptr, status), EditedChart(&edited), record_(std::move(record)) {
  const bool redefines = inherited != nullptr && record_->Attr != 0;
  parts_ = MergeNode(*record_, redefines ? &inherited->Parts() : nullptr);
  if (redefines && Status == TElemStatus::Own) Status = TElemStatus::Overriding;
  Resizable = Status != TElemStatus::Inherited;
  Left = parts_.Geometry.Left;
  Top = parts_.Geometry.Top;
  Height = parts_.Geometry.Height;
  Width = parts_.Geometry.Width;
  Radius = std::min(Height, Width);
  NameLabel = AddChild(std::make_unique<TideNodeName>(this));
  LoadBehavior();
  UpdateFootnote();
  PlaceHandles();
}

TideBChartNode::~TideBChartNode() = default;

core::TObjId TideBChartNode::RefId() const {
  core::TQXBase& project = EditedChart->Project();
  if (parts_.Record.Base == &project) return parts_.Record.Id;
  // The reference is asked for within the chart of the node's own base that lists it.
  auto chart = core::LoadQXBObj<model::TBChart>(parts_.Record.Base, Chart);
  return project.GetObjRef(chart.get(), record_.get());
}

void TideBChartNode::LoadBehavior() {
  Behavior = TBehaviorKind::None;
  if (parts_.DoBehavior.Nil()) return;
  auto obj = parts_.DoBehavior.Base->ObjectAt(parts_.DoBehavior.Id);
  if (dynamic_cast<model::TCFunction*>(obj.get()) != nullptr) Behavior = TBehaviorKind::Continuous;
  if (dynamic_cast<model::TBChart*>(obj.get()) != nullptr) Behavior = TBehaviorKind::Chart;
}

void TideBChartNode::SetContext(TDiagramContext* ctx) {
  TideGElement::SetContext(ctx);
  LoadGeometry();
}

TGPoint TideBChartNode::BorderPoint(const TGPoint& toward) const {
  if (Status == TElemStatus::Hidden && OverriddenBy != nullptr) {
    auto* last = const_cast<TideBChartNode*>(this)->LastOverriding();
    if (last != this) return static_cast<TideBChartNode*>(last)->BorderPoint(toward);
  }
  const int h = std::min(Height, Width) / 2;
  auto radial = [&](const TGPoint& c) {
    const double dx = toward.X - c.X, dy = toward.Y - c.Y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) return c;
    return TGPoint{c.X + Round((h + 1) * dx / len), c.Y + Round((h + 1) * dy / len)};
  };
  const TGPoint c1{Left + h, Top + h};
  if (Width > Height) {
    const TGPoint c2{Left + Width - h, Top + h};
    if (c1.X <= toward.X && toward.X <= c2.X)
      return {toward.X, c1.Y + Sign(toward.Y - c1.Y) * (h + 1)};
    return radial(toward.X < c1.X ? c1 : c2);
  }
  const TGPoint c2{Left + h, Top + Height - h};
  if (c1.Y <= toward.Y && toward.Y <= c2.Y)
    return {c1.X + Sign(toward.X - c1.X) * (h + 1), toward.Y};
  return radial(toward.Y < c1.Y ? c1 : c2);
}

void TideBChartNode::UpdateFootnote() {
  const bool needed = !parts_.DoBehavior.Nil() || ListCount(parts_.EntryActions) > 0 ||
                      ListCount(parts_.ExitActions) > 0;
  RefreshFootnote(*this, Footnote, needed, ctx_);
  if (EditedChart != nullptr) EditedChart->FootnotesChanged();
}

void TideBChartNode::StoreGeometry() {
  if (Height == 0) Height = 20;
  if (Width == 0) Width = 40;
  Height = std::max(Height, 10);
  Width = std::max(Width, 10);
  Radius = std::min(Height, Width);
  parts_.Geometry.Left = Left;
  parts_.Geometry.Top = Top;
  parts_.Geometry.Height = Height;
  parts_.Geometry.Width = Width;
  TideGElement::StoreGeometry();
  if (Footnote != nullptr) Footnote->Anchor = {Left + Width / 2, Top + Height / 2};
}

void TideBChartNode::Paint(ICanvas& canvas) {
  const TGColor pen = canvas.PenColor();
  canvas.SetPenColor(StatusColor());
  const int l = Sc(Left), t = Sc(Top), r = Sc(Left + Width), b = Sc(Top + Height);
  const int corner = Sc(Radius);
  std::vector<TGPoint> outline = RoundRectPoints(l, t, r, b, corner);
  canvas.Polygon(outline);
  if (Behavior == TBehaviorKind::Continuous) {
    // The pen one pixel wider: the outline again one pixel inside.
    std::vector<TGPoint> inner = RoundRectPoints(l + 1, t + 1, r - 1, b - 1, corner);
    inner.push_back(inner.front());
    canvas.Polyline(inner);
  } else if (Behavior == TBehaviorKind::Chart) {
    std::vector<TGPoint> inner = RoundRectPoints(l + 2, t + 2, r - 2, b - 2, corner);
    inner.push_back(inner.front());
    canvas.Polyline(inner);
  }
  canvas.SetPenColor(pen);
}

void TideBChartNode::StoreOverrides() {
  model::TBChartNode& r = *record_;
  const std::int32_t bits = parts_.Attr == 0 ? ~0 : parts_.Attr;
  if ((bits & atOverride) != 0) {
    r.PnmX = static_cast<std::int16_t>(parts_.PnmX);
    r.PnmY = static_cast<std::int16_t>(parts_.PnmY);
    r.EdInf->X = static_cast<std::int16_t>(parts_.Geometry.Left);
    r.EdInf->Y = static_cast<std::int16_t>(parts_.Geometry.Top);
    r.EdInf->Height = static_cast<std::int16_t>(parts_.Geometry.Height);
    r.EdInf->Width = static_cast<std::int16_t>(parts_.Geometry.Width);
  }
  r.EdInf->FootLeft = static_cast<std::int16_t>(parts_.Geometry.FootLeft);
  r.EdInf->FootTop = static_cast<std::int16_t>(parts_.Geometry.FootTop);
  r.EdInf->FootWidth = static_cast<std::int16_t>(parts_.Geometry.FootWidth);
  r.EdInf->FootHeight = static_cast<std::int16_t>(parts_.Geometry.FootHeight);
  r.Attr = parts_.Attr;
}

void TideBChartNode::Store() { record_->Store(); }

std::unique_ptr<TideBChartNode> TideBChartNode::MakeOverride(std::int32_t attr,
                                                             const TPartRef& behavior) {
  if (Status != TElemStatus::Inherited) return nullptr;
  core::TQXBase& project = EditedChart->Project();
  auto rec = core::MakeQXBObj<model::TBChartNode>(&project);
  rec->Ancestor = parts_.Record.Base == &project ? parts_.Record.Id : core::NilObjId;
  rec->Attr = attr;
  rec->Name->Value = parts_.Name;
  rec->PnmX = static_cast<std::int16_t>(parts_.PnmX);
  rec->PnmY = static_cast<std::int16_t>(parts_.PnmY);
  const TNodeGeometry& g = parts_.Geometry;
  rec->EdInf->X = static_cast<std::int16_t>(g.Left);
  rec->EdInf->Y = static_cast<std::int16_t>(g.Top);
  rec->EdInf->Height = static_cast<std::int16_t>(g.Height);
  rec->EdInf->Width = static_cast<std::int16_t>(g.Width);
  rec->EdInf->FootLeft = static_cast<std::int16_t>(g.FootLeft);
  rec->EdInf->FootTop = static_cast<std::int16_t>(g.FootTop);
  rec->EdInf->FootWidth = static_cast<std::int16_t>(g.FootWidth);
  rec->EdInf->FootHeight = static_cast<std::int16_t>(g.FootHeight);
  if ((attr & atDo) != 0) rec->DoBehavior = behavior.Base == &project ? behavior.Id : core::NilObjId;
  rec->Insert();
  EditedChart->AddNode(*rec);
  auto node = std::make_unique<TideBChartNode>(*EditedChart, std::move(rec), TElemStatus::Own, this);
  node->Chart = EditedChart->Chart().Id();
  node->IsInitial = IsInitial;
  node->Left = Left;
  node->Top = Top;
  node->Height = Height;
  node->Width = Width;
  node->Radius = Radius;
  if (ctx_ != nullptr) node->SetContext(ctx_);
  node->LoadGeometry();
  Status = TElemStatus::Hidden;
  for (auto& child : Children) child->Status = TElemStatus::Hidden;
  OverriddenBy = node.get();
  if (attr == atOverride) TransferLines();
  if (Marker != nullptr) {
    TiniMarker* marker = Marker;
    Marker = nullptr;
    node->Marker = marker;
    EditedChart->SetInitNode(node->RefId());
    if (attr == atOverride) {
      marker->SetNode(node.get());
      marker->Status = TElemStatus::Overriding;
      marker->Resizable = true;
    }
    EditedChart->StoreChart();
  }
  Invalidate();
  node->Invalidate();
  return node;
}

std::unique_ptr<TideGElement> TideBChartNode::Override() { return MakeOverride(atOverride, {}); }

std::unique_ptr<TideBChartNode> TideBChartNode::OverrideWithBehavior(const TPartRef& behavior) {
  return MakeOverride(atDo, behavior);
}

std::unique_ptr<TideBChartNode> TideBChartNode::OverrideWithAttr(std::int32_t attr) {
  return MakeOverride(attr, {});
}

void TideBChartNode::CopyListInto(const TPartRef& from, core::TqxbList& into) {
  if (from.Nil()) return;
  auto source = core::LoadQXBObj<core::TqxbList>(from.Base, from.Id);
  // Between two bases the items are duplicated with the ownership mode on.
  std::optional<core::TOwnsItemsScope> owns;
  if (from.Base != into.Base()) owns.emplace(true);
  source->CopyItemsTo(into);
}

void TideBChartNode::RedefineEntryActions() {
  if (Status != TElemStatus::Overriding || (parts_.Attr & atEntry) != 0) return;
  CopyListInto(parts_.EntryActions, *record_->EntryActions);
  parts_.EntryActions = {record_->Base(), record_->EntryActions->Id()};
  parts_.Attr |= atEntry;
  record_->Attr |= atEntry;
  record_->Store();
}

void TideBChartNode::RedefineExitActions() {
  if (Status != TElemStatus::Overriding || (parts_.Attr & atExit) != 0) return;
  CopyListInto(parts_.ExitActions, *record_->ExitActions);
  parts_.ExitActions = {record_->Base(), record_->ExitActions->Id()};
  parts_.Attr |= atExit;
  record_->Attr |= atExit;
  record_->Store();
}

void TideBChartNode::SetDoBehavior(const TPartRef& behavior) {
  if (Status != TElemStatus::Overriding) return;
  parts_.DoBehavior = behavior;
  parts_.Attr |= atDo;
  record_->DoBehavior = behavior.Base == record_->Base() ? behavior.Id : core::NilObjId;
  record_->Attr |= atDo;
  record_->Store();
  LoadBehavior();
  UpdateFootnote();
}

void TideBChartNode::OverrideGeometry() {
  if (Status != TElemStatus::Overriding) return;
  parts_.Attr |= atOverride;
  record_->Attr |= atOverride;
}

// ---- Node labels and footnotes ------------------------------------------------------------------

TideNodeName::TideNodeName(TideBChartNode* node)
    : TideName(node, node->Status, node->Parts().Name) {}

TGPoint TideNodeName::LoadOffset() const { return {Node()->Parts().PnmX, Node()->Parts().PnmY}; }

void TideNodeName::StoreOffset(const TGPoint& offset) {
  Node()->Parts().PnmX = offset.X;
  Node()->Parts().PnmY = offset.Y;
}

void TideNodeName::StoreName(const std::string& name) {
  Node()->Parts().Name = name;
  Node()->Record().Name->Value = name;
}

void TideNodeName::Save() {
  if (Owner != nullptr) Owner->Save();
}

std::unique_ptr<TideGElement> TideNodeName::Override() { return Node()->Override(); }

void TideNodeName::OverrideGeometry() { Node()->OverrideGeometry(); }

std::vector<std::string> TideNodeFootnote::GetText() const {
  return Node()->EditedChart->NodeText(Node()->Parts());
}

void TideNodeFootnote::LoadPosition() {
  TideBChartNode* n = Node();
  Anchor = {n->Left + n->Width / 2, n->Top + n->Height / 2};
  const TNodeGeometry& g = n->Parts().Geometry;
  Left = g.FootLeft;
  Top = g.FootTop;
  Width = g.FootWidth;
  Height = g.FootHeight;
  if (Left == 0 && Top == 0) {
    DefaultPlace = true;
    Left = Anchor.X + n->Width;
    Top = Anchor.Y + n->Height;
  }
}

void TideNodeFootnote::StoreGeometry() {
  DefaultPlace = false;  // the note has a place of its own now
  TNodeGeometry& g = Node()->Parts().Geometry;
  g.FootLeft = Left;
  g.FootTop = Top;
  g.FootWidth = Width;
  g.FootHeight = Height;
  TideGElement::StoreGeometry();
}

// ---- The initial marker -------------------------------------------------------------------------

TiniMarker::TiniMarker(TBChartEdit& edited, const TGPoint& offset, TideBChartNode* node)
    : TideGRectElement(nullptr, node != nullptr ? node->Status : TElemStatus::Own),
      EditedChart(&edited),
      node_(node) {
  if (Status == TElemStatus::Hidden) Status = TElemStatus::Inherited;
  Left = (node != nullptr ? node->Left : 0) + offset.X;
  Top = (node != nullptr ? node->Top : 0) + offset.Y;
  Handles = {TidePoint{Left, Top, 0}, TidePoint{0, 0, 0}};
  StoreGeometry();
  Movable = !edited.HasSuperChart();
  Resizable = Status != TElemStatus::Inherited;
}

TGPoint TiniMarker::TargetPoint() const {
  return node_ != nullptr ? node_->BorderPoint(Centre()) : Centre();
}

TGRect TiniMarker::Bounds() const {
  const TGPoint p = Handles.size() > 1 ? Handles[1].Pos() : Centre();
  return {std::min(Left - 6, p.X) - 7, std::min(Top - 6, p.Y) - 7, std::max(Left + 7, p.X + 1) + 7,
          std::max(Top + 7, p.Y + 1) + 7};
}

void TiniMarker::StoreGeometry() {
  InvalidRect = Bounds();
  Handles.resize(2);
  Handles[0] = {Left, Top, 0};
  if (node_ == nullptr) {
    Handles[1] = Handles[0];
    Width = Height = 0;
    return;
  }
  TGPoint p = TargetPoint();
  const int grid = ctx_ != nullptr && ctx_->Style.Grid > 0 ? ctx_->Style.Grid : 1;
  if (std::abs(p.X - Left) < grid) p.X = Left;
  if (std::abs(p.Y - Top) < grid) p.Y = Top;
  Handles[1] = {p.X, p.Y, 0};
  Width = p.X - Left;
  Height = p.Y - Top;
  EditedChart->SetInitPos({Left - node_->Left, Top - node_->Top});
}

void TiniMarker::Paint(ICanvas& canvas) {
  if (node_ == nullptr || Handles.size() < 2) return;
  const TGPoint c = Centre(), p = Handles[1].Pos();
  const double dx = p.X - c.X, dy = p.Y - c.Y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) return;
  const TGColor pen = canvas.PenColor(), brush = canvas.BrushColor();
  const TBrushStyle brushStyle = canvas.BrushStyle();
  canvas.SetPenColor(StatusColor());
  // The shaft from 7 pixels off the centre, and an open head of two wings.
  const TGPoint from{c.X + Round(7 * dx / len), c.Y + Round(7 * dy / len)};
  canvas.Polyline({Sc(from), Sc(p)});
  const double ux = dx / len, uy = dy / len;
  const TGPoint w1{p.X + Round(-10 * ux + 4 * uy), p.Y + Round(-10 * uy - 4 * ux)};
  const TGPoint w2{p.X + Round(-10 * ux - 4 * uy), p.Y + Round(-10 * uy + 4 * ux)};
  canvas.Polyline({Sc(w1), Sc(p), Sc(w2)});
  // The circle of diameter 12 around the centre.
  const TDiagramStyle def;
  const TDiagramStyle& s = ctx_ != nullptr ? ctx_->Style : def;
  TGColor fill = s.OwnColor;
  if (s.MarkInh) {
    if (Status == TElemStatus::Inherited) fill = s.InheritedColor;
    else if (Status != TElemStatus::Own) fill = brush;
  }
  canvas.SetBrushStyle(TBrushStyle::Solid);
  canvas.SetBrushColor(fill);
  std::vector<TGPoint> circle;
  for (int k = 0; k < 24; ++k) {
    const double a = k * std::numbers::pi / 12;
    circle.push_back(Sc(TGPoint{c.X + Round(6 * std::cos(a)), c.Y + Round(6 * std::sin(a))}));
  }
  canvas.Polygon(circle);
  canvas.SetBrushColor(brush);
  canvas.SetBrushStyle(brushStyle);
  canvas.SetPenColor(pen);
}

void TiniMarker::DrawDragImage(ICanvas& canvas) {
  canvas.Polyline({Sc(Centre()), Sc(TargetPoint())});
}

THitKind TiniMarker::MarkerHit(int x, int y) const {
  const double dx = x - Left, dy = y - Top;
  if (std::sqrt(dx * dx + dy * dy) <= 6.0) return THitKind::Handle;
  if (Handles.size() > 1 && TideGLineElement::PointNearSegment(Centre(), Handles[1].Pos(), x, y))
    return THitKind::Body;
  return THitKind::None;
}

bool TiniMarker::HitSelf(int x, int y, TideGElement*& hit) {
  const THitKind kind = MarkerHit(x, y);
  if (kind == THitKind::None) return false;
  HandleIndex = 0;
  hit = this;
  return true;
}

TCursorId TiniMarker::CursorAt(int x, int y) {
  switch (MarkerHit(x, y)) {
    case THitKind::Handle: return Resizable ? TCursorId::Plus : TCursorId::Default;
    case THitKind::Body: return Movable ? TCursorId::Move : TCursorId::Default;
    default: return TCursorId::Default;
  }
}

void TiniMarker::DragHandle(int dx, int dy) {
  const TGRect before = Bounds();
  Left += dx;
  Top += dy;
  const TGPoint p = TargetPoint();
  Width = p.X - Left;
  Height = p.Y - Top;
  Handles[0] = {Left, Top, 0};
  Handles[1] = {p.X, p.Y, 0};
  ++DragSteps;
  InvalidateRect(before.United(Bounds()));
}

void TiniMarker::EndDrag() {
  Dragging = false;
  const bool changed = Left != SavedLeft || Top != SavedTop;
  DragSteps = 0;
  StoreGeometry();
  RepaintArrow();
  if (changed) Save();
}

void TiniMarker::RepaintArrow() {
  InvalidateRect(InvalidRect);
  Invalidate();
}

void TiniMarker::SetNode(TideBChartNode* node) {
  if (node == node_) return;
  if (node_ != nullptr && node_->Marker == this) node_->Marker = nullptr;
  node_ = node;
  if (node == nullptr) return;
  node->Marker = this;
  StoreGeometry();
  EditedChart->SetInitNode(node->RefId());
  EditedChart->StoreChart();
  RepaintArrow();
}

void TiniMarker::Store() { EditedChart->StoreChart(); }

// ---- Transitions --------------------------------------------------------------------------------

TideTransition::TideTransition(TBChartEdit& edited, core::TQXBPtr<model::TTransition> record,
                               TideBChartNode* start, TideBChartNode* end, TElemStatus status,
                               TideTransition* inherited)
    : TideGLineElement(nullptr, status, start, end), EditedChart(&edited), record_(std::move(record)) {
  Overridden = inherited;
  Arrow = true;
  const bool redefines = inherited != nullptr && record_->Attr != 0;
  parts_ = MergeTransition(*record_, redefines ? &inherited->Parts() : nullptr);
  // A redefinition made in a super chart stays read-only here.
  if (redefines && Status == TElemStatus::Own) Status = TElemStatus::Overriding;
  if (!parts_.Line.Nil()) {
    auto line = core::LoadQXBObj<core::TqxbPolyline>(parts_.Line.Base, parts_.Line.Id);
    TidePolyline stored;
    const auto data = line->Data();
    stored.Data.assign(data.begin(), data.end());
    stored.LoadHandles(Handles);
  }
  FixedEnds = Status != TElemStatus::Own;
  RebuildPoints();
  UpdateFootnote();
}

TideTransition::~TideTransition() = default;

TGPoint TideTransition::GetStartPoint() const {
  if (StartElem == nullptr || Handles.size() < 2) return {};
  return StartNode()->BorderPoint(Handles[1].Pos());
}

TGPoint TideTransition::GetEndPoint() const {
  if (EndElem == nullptr || Handles.size() < 2) return {};
  return EndNode()->BorderPoint(Handles[Handles.size() - 2].Pos());
}

bool TideTransition::CanDeletePoint(int index) const {
  if (StartElem != nullptr && EndElem != nullptr && Handles.size() <= 3) return false;
  return TideGLineElement::CanDeletePoint(index);
}

bool TideTransition::EndSegment(int x, int y) {
  const TGPoint p0 = RubberStart, p1 = RubberEnd;
  if (!TideGLineElement::EndSegment(x, y)) return false;
  if (StartElem == nullptr || EndElem == nullptr) return true;
  if (StartElem == EndElem) {
    const TideBChartNode* n = StartNode();
    if (std::abs(x - p0.X) >= std::abs(y - p0.Y)) {
      Handles.push_back({p0.X, n->Top - 30, 0});
      Handles.push_back({p1.X, n->Top - 30, 0});
    } else {
      Handles.push_back({n->Left - 30, p0.Y, 0});
      Handles.push_back({n->Left - 30, p1.Y, 0});
    }
  } else {
    Handles.push_back({p0.X + Round((x - p0.X) / 2.0), p0.Y + Round((y - p0.Y) / 2.0), 0});
  }
  return true;
}

void TideTransition::StoreGeometry() {
  TideGLineElement::StoreGeometry();
  core::TQXBase* project = &EditedChart->Project();
  parts_.Source = StartElem != nullptr ? TPartRef{project, StartNode()->RefId()} : TPartRef{};
  parts_.Target = EndElem != nullptr ? TPartRef{project, EndNode()->RefId()} : TPartRef{};
  if (Footnote != nullptr && Handles.size() > 1) Footnote->Anchor = Handles[1].Pos();
}

void TideTransition::SavePolyline() {
  model::TTransition& r = *record_;
  auto line = core::MakeQXBObj<core::TqxbPolyline>(r.Base());
  if (!core::IsNilObjId(r.EdInf->Line)) {
    line->SetId(r.EdInf->Line);
    line->Load();
  }
  TidePolyline points;
  points.StoreHandles(Handles);
  line->SetData(points.Data);
  line->Store();
  r.EdInf->Line = line->Id();
  parts_.Line = {r.Base(), line->Id()};
}

void TideTransition::Save() {
  if (Status == TElemStatus::Inherited || Status == TElemStatus::Hidden) return;
  model::TTransition& r = *record_;
  const std::int32_t bits = parts_.Attr == 0 ? ~0 : parts_.Attr;
  if ((bits & atOverride) != 0) {
    SavePolyline();
    r.EdInf->FootLeft = static_cast<std::int16_t>(parts_.FootLeft);
    r.EdInf->FootTop = static_cast<std::int16_t>(parts_.FootTop);
    r.EdInf->FootWidth = static_cast<std::int16_t>(parts_.FootWidth);
    r.EdInf->FootHeight = static_cast<std::int16_t>(parts_.FootHeight);
  }
  if (parts_.Attr == 0) {
    r.Source = parts_.Source.Id;
    r.Target = parts_.Target.Id;
  }
  // The trigger, guard and actions are written into the record by whoever redefines them; the
  // inherited ones are never copied into it.
  r.Attr = parts_.Attr;
  r.Store();
}

std::unique_ptr<TideTransition> TideTransition::MakeOverride(std::int32_t attr) {
  if (Status != TElemStatus::Inherited) return nullptr;
  core::TQXBase& project = EditedChart->Project();
  auto rec = core::MakeQXBObj<model::TTransition>(&project);
  rec->Ancestor = parts_.Record.Base == &project ? parts_.Record.Id : core::NilObjId;
  rec->Name->Value = parts_.Name;
  rec->Attr = attr;
  if (attr == atOverride) {
    rec->EdInf->FootLeft = static_cast<std::int16_t>(parts_.FootLeft);
    rec->EdInf->FootTop = static_cast<std::int16_t>(parts_.FootTop);
    rec->EdInf->FootWidth = static_cast<std::int16_t>(parts_.FootWidth);
    rec->EdInf->FootHeight = static_cast<std::int16_t>(parts_.FootHeight);
    // A polyline of its own: the bend points stored later never reach the ancestor's.
    auto line = core::MakeQXBObj<core::TqxbPolyline>(&project);
    if (!parts_.Line.Nil()) {
      auto old = core::LoadQXBObj<core::TqxbPolyline>(parts_.Line.Base, parts_.Line.Id);
      const auto data = old->Data();
      line->SetData(std::vector<std::uint8_t>(data.begin(), data.end()));
    }
    line->Store();
    rec->EdInf->Line = line->Id();
  }
  rec->Insert();
  EditedChart->AddTransition(*rec);
  auto tr = std::make_unique<TideTransition>(*EditedChart, std::move(rec), StartNode(), EndNode(),
                                             TElemStatus::Own, this);
  if (ctx_ != nullptr) tr->SetContext(ctx_);
  Status = TElemStatus::Hidden;
  OverriddenBy = tr.get();
  if (!SavedPoints.empty()) {
    // Redefined while dragged: the new element goes on with the drag, this one stays put.
    tr->Points = Points;
    tr->SavedPoints = SavedPoints;
    Points = SavedPoints;
  }
  Invalidate();
  tr->Invalidate();
  return tr;
}

std::unique_ptr<TideGElement> TideTransition::Override() { return MakeOverride(atOverride); }

std::unique_ptr<TideTransition> TideTransition::OverrideWithAttr(std::int32_t attr) {
  return MakeOverride(attr);
}

void TideTransition::OverrideGeometry() {
  if (Status != TElemStatus::Overriding) return;
  parts_.Attr |= atOverride;
  record_->Attr |= atOverride;
  parts_.Line = {record_->Base(), record_->EdInf->Line};
}

void TideTransition::DetachStart() {
  if (StartElem == nullptr) return;
  parts_.Source = {};
  if (!Handles.empty()) Handles.front().Kind = 0;
  StartElem->DetachLine(this);
  StartElem = nullptr;
  Save();
}

void TideTransition::DetachEnd() {
  if (EndElem == nullptr) return;
  parts_.Target = {};
  if (!Handles.empty()) Handles.back().Kind = 0;
  EndElem->DetachLine(this);
  EndElem = nullptr;
  Save();
}

void TideTransition::UpdateFootnote() {
  const bool needed = !parts_.Guard.Nil() || !parts_.WhenSignal.Nil() || !parts_.After.Nil() ||
                      !parts_.When.Nil() || ListCount(parts_.Actions) > 0;
  RefreshFootnote(*this, Footnote, needed, ctx_);
  if (EditedChart != nullptr) EditedChart->FootnotesChanged();
}

std::vector<std::string> TideTranFootnote::GetText() const {
  return Tr()->EditedChart->TransitionText(Tr()->Parts());
}

void TideTranFootnote::LoadPosition() {
  const TideTransition* tr = Tr();
  Anchor = tr->Handles.size() > 1 ? tr->Handles[1].Pos() : TGPoint{};
  Left = tr->Parts().FootLeft;
  Top = tr->Parts().FootTop;
  Width = tr->Parts().FootWidth;
  Height = tr->Parts().FootHeight;
}

void TideTranFootnote::StoreGeometry() {
  DefaultPlace = false;  // the note has a place of its own now
  TTransitionParts& p = Tr()->Parts();
  p.FootLeft = Left;
  p.FootTop = Top;
  p.FootWidth = Width;
  p.FootHeight = Height;
  TideGElement::StoreGeometry();
}

}  // namespace editors
