#include "editors/core/ide_grph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace editors {

TGRect TGRect::United(const TGRect& r) const {
  if (Empty()) return r;
  if (r.Empty()) return *this;
  return {std::min(Left, r.Left), std::min(Top, r.Top), std::max(Right, r.Right),
          std::max(Bottom, r.Bottom)};
}

int ScaledCoord(int v, double scale) {
  // nearbyint rounds in the default mode: to nearest, halves to even.
  return static_cast<int>(std::nearbyint(static_cast<double>(v) * scale));
}

TGPoint ScalePoint(const TGPoint& p, double scale) {
  return {ScaledCoord(p.X, scale), ScaledCoord(p.Y, scale)};
}

bool PointNearHandle(const TGPoint& h, int x, int y) {
  return std::abs(x - h.X) <= 3 && std::abs(y - h.Y) <= 3;
}

double PrintScale(const TGPoint& extent, int pageWidth, int pageHeight) {
  return std::min(static_cast<double>(pageWidth) / (extent.X + 20),
                  static_cast<double>(pageHeight) / (extent.Y + 20));
}

TideGElement::TideGElement(TideGElement* owner, TElemStatus status)
    : Owner(owner), Status(status) {}

void TideGElement::SetContext(TDiagramContext* ctx) {
  ctx_ = ctx;
  for (auto& child : Children) child->SetContext(ctx);
}

void TideGElement::StoreGeometry() {
  PlaceHandles();
  for (auto& child : Children) child->LoadGeometry();
}

void TideGElement::LoadGeometry() {
  PlaceHandles();
  for (auto& child : Children) child->LoadGeometry();
}

TGRect TideGElement::BoundsAll() const {
  TGRect r = Bounds();
  for (const auto& child : Children) r = r.United(child->BoundsAll());
  return r;
}

void TideGElement::Draw(ICanvas& canvas) {
  if (Status == TElemStatus::Hidden) return;
  // A dragged element is shown by its drag image only, in the overlay.
  if (!Dragging) {
    TGColor pen = canvas.PenColor();
    canvas.SetPenColor(StatusColor());
    Paint(canvas);
    canvas.SetPenColor(pen);
  }
  for (auto& child : Children) child->Draw(canvas);
}

void TideGElement::PaintOverlay(ICanvas& canvas) {
  if (Status == TElemStatus::Hidden) return;
  if (Dragging) {
    TGColor pen = canvas.PenColor();
    TPenStyle style = canvas.PenStyle();
    TBrushStyle brush = canvas.BrushStyle();
    canvas.SetPenColor(StatusColor());
    canvas.SetPenStyle(TPenStyle::Dotted);
    canvas.SetBrushStyle(TBrushStyle::Clear);
    DrawDragImage(canvas);
    canvas.SetPenColor(pen);
    canvas.SetPenStyle(style);
    canvas.SetBrushStyle(brush);
  } else if (Selected || MultiSelected) {
    DrawHandles(canvas);
  }
  for (auto& child : Children) child->PaintOverlay(canvas);
}

void TideGElement::DrawHandles(ICanvas& canvas) {
  TGColor pen = canvas.PenColor();
  TPenStyle style = canvas.PenStyle();
  canvas.SetPenStyle(TPenStyle::Solid);
  canvas.SetPenColor(MultiSelected ? kColorGrey : StatusColor());
  for (std::size_t i = 0; i < Handles.size() && i < 32; ++i) {
    if ((HandleMask >> i & 1u) == 0) continue;
    // A 6 by 6 square centred on the handle.
    TGPoint p = Handles[i].Pos();
    for (int y = p.Y - 3; y <= p.Y + 2; ++y)
      canvas.Polyline({Sc(TGPoint{p.X - 3, y}), Sc(TGPoint{p.X + 3, y})});
  }
  canvas.SetPenColor(pen);
  canvas.SetPenStyle(style);
}

void TideGElement::Invalidate() const {
  if (ctx_ != nullptr && ctx_->Host != nullptr && ctx_->Host->RepaintsAll()) return;
  TGRect r = BoundsAll();
  // Handles and pens reach past the geometry.
  InvalidateRect({r.Left - 7, r.Top - 7, r.Right + 7, r.Bottom + 7});
}

void TideGElement::InvalidateRect(const TGRect& r) const {
  if (ctx_ != nullptr && ctx_->Host != nullptr) ctx_->Host->Invalidate(r);
}

TGColor TideGElement::StatusColor() const {
  const TDiagramStyle def;
  const TDiagramStyle& s = ctx_ != nullptr ? ctx_->Style : def;
  if (!s.MarkInh) return s.OwnColor;
  switch (Status) {
    case TElemStatus::Inherited: return s.InheritedColor;
    case TElemStatus::Overriding: return s.OverridedColor;
    default: return s.OwnColor;
  }
}

THitKind TideGElement::HitTest(int x, int y, TideGElement*& hit) {
  hit = nullptr;
  if (Status == TElemStatus::Hidden) return THitKind::None;
  for (auto& child : Children) {
    TideGElement* h = nullptr;
    THitKind k = child->HitTest(x, y, h);
    if (k != THitKind::None) {
      hit = h;
      return k;
    }
  }
  THitKind result = HitSelf(x, y, hit) ? THitKind::Body : THitKind::None;
  if (Selected && Resizable) {
    for (std::size_t i = 0; i < Handles.size(); ++i) {
      if (PointNearHandle(Handles[i].Pos(), x, y)) {
        HandleIndex = static_cast<int>(i);
        hit = this;
        return THitKind::Handle;
      }
    }
  }
  return result;
}

void TideGElement::BeginDrag(int /*x*/, int /*y*/) {
  Dragging = true;
  DragSteps = 0;
  Invalidate();
}

void TideGElement::Save() {
  if (Status == TElemStatus::Inherited || Status == TElemStatus::Hidden) return;
  StoreOverrides();
  Store();
}

TideGElement* TideGElement::LastOverriding() {
  TideGElement* e = this;
  while (e->OverriddenBy != nullptr) e = e->OverriddenBy;
  return e;
}

}  // namespace editors
