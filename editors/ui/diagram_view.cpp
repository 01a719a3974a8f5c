#include "editors/ui/diagram_view.h"

#include <QPaintEvent>
#include <algorithm>

namespace editors {

TDiagramView::TDiagramView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  metrics_ = std::make_unique<TFontTextMetrics>(font());
  ctx_.Host = this;
  ctx_.Metrics = metrics_.get();
}

void TDiagramView::SetElements(std::vector<TideGElement*> elements) {
  elements_ = std::move(elements);
  for (TideGElement* e : elements_) e->SetContext(&ctx_);
  update();
}

THitKind TDiagramView::ElementAt(int x, int y, TideGElement*& top, TideGElement*& hit) const {
  top = hit = nullptr;
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    if ((*it)->Status == TElemStatus::Hidden) continue;
    THitKind kind = (*it)->HitTest(x, y, hit);
    if (kind != THitKind::None) {
      top = *it;
      return kind;
    }
  }
  return THitKind::None;
}

void TDiagramView::SetLogicalCursor(TCursorId id) {
  cursor_ = id;
  switch (id) {
    case TCursorId::Move: setCursor(Qt::SizeAllCursor); break;
    case TCursorId::Plus: setCursor(Qt::CrossCursor); break;
    case TCursorId::SizeNWSE: setCursor(Qt::SizeFDiagCursor); break;
    case TCursorId::SizeNS: setCursor(Qt::SizeVerCursor); break;
    case TCursorId::SizeNESW: setCursor(Qt::SizeBDiagCursor); break;
    case TCursorId::SizeWE: setCursor(Qt::SizeHorCursor); break;
    case TCursorId::Hand: setCursor(Qt::PointingHandCursor); break;
    case TCursorId::NoDrop: setCursor(Qt::ForbiddenCursor); break;
    case TCursorId::Attach:
    case TCursorId::Point: setCursor(Qt::CrossCursor); break;
    default: unsetCursor(); break;
  }
}

void TDiagramView::FitToDiagram() {
  TGPoint extent;
  for (TideGElement* e : elements_) {
    if (e->Status == TElemStatus::Hidden) continue;
    TGPoint p = e->GetExtent();
    extent = {std::max(extent.X, p.X), std::max(extent.Y, p.Y)};
  }
  resize(extent.X + 20, extent.Y + 20);
}

void TDiagramView::Invalidate(const TGRect& r) {
  update(QRect(ScaledCoord(r.Left, ctx_.Scale), ScaledCoord(r.Top, ctx_.Scale),
               ScaledCoord(r.Right - r.Left, ctx_.Scale) + 1,
               ScaledCoord(r.Bottom - r.Top, ctx_.Scale) + 1));
}

void TDiagramView::Render(QPainter& painter, double scale) {
  const double old = ctx_.Scale;
  ctx_.Scale = scale;
  painter.setFont(font());
  TQPainterCanvas canvas(painter);
  for (TideGElement* e : elements_) e->Draw(canvas);
  for (TideGElement* e : elements_) e->PaintOverlay(canvas);
  ctx_.Scale = old;
}

void TDiagramView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::white);
  painter.setClipRect(event->rect());
  Render(painter, ctx_.Scale);
}

}  // namespace editors
