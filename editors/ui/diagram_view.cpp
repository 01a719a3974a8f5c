/*
 * Shows a list of diagram elements it does not own and turns Qt's mouse and key events into calls
 * on a controller. Bounds, extents and hidden flags are cached in known_, parallel to elements_.
 * CatchUp drops what the layout source reports as changed, and KnownAt measures again on demand,
 * so reads of the cache call CatchUp first. Painting picks the elements near the dirty rectangle,
 * draws them, then draws their overlays on top. Elements read the scale from the shared ctx_, so
 * Render and PrintPage change it for their run and put the old one back.
 */
#include "editors/ui/diagram_view.h"

#include <cstdint>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPrinter>
#include <algorithm>
#include <cmath>

namespace editors {

// The whole widget is filled on each paint, which the opaque attribute requires. Mouse tracking
// delivers moves with no button held, so the cursor can follow what lies under the mouse. ctx_
// only borrows the metrics; metrics_ is declared before it and so outlives it.
TDiagramView::TDiagramView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  metrics_ = std::make_unique<TFontTextMetrics>(font());
  ctx_.Host = this;
  ctx_.Metrics = metrics_.get();
}

void TDiagramView::SetElements(std::vector<TideGElement*> elements) {
  // Changes must be taken while elements_ and the slots still describe the old list, or they could
  // not be matched to their cached entries.
  CatchUp();
  const std::size_t n = elements.size();
  // An element shown before keeps what was measured of it: its slot names its old place, and the
  // old list still holds it there (a new element has no slot, even at a freed one's address).
  auto oldPlace = [this](const TideGElement* e) -> std::size_t {
    // Slots count from 1, with 0 for none. Comparing the pointer in elements_ with the element
    // rejects a slot that no longer belongs to it. Without a layout source nothing is carried
    // over.
    const std::uint32_t slot = e->ViewSlot;
    if (layoutSource_ != nullptr && slot > 0 && slot <= elements_.size() &&
        elements_[slot - 1] == e && slot <= known_.size())
      return slot - 1;
    return SIZE_MAX;
  };
  // Elements taken out or put in keep the others in their order: what was measured then moves
  // within the list it is in, towards the front when none moves back, else towards the end. A
  // fresh list of this size would be mapped and faulted in anew on every change.
  bool forward = true, backward = true;
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    TideGElement* e = elements[i];
    // Elements built for this view's context were measured with it already.
    if (e->Context() != &ctx_) e->SetContext(&ctx_);
    const std::size_t from = oldPlace(e);
    if (from == SIZE_MAX) continue;
    // Old places must rise strictly for a move in place. A repeated or falling place means a
    // reordering, which needs a separate list.
    if (any && from <= last) forward = backward = false;
    any = true;
    last = from;
    if (from < i) forward = false;
    if (from > i) backward = false;
  }
  // Taking A out of A, B, C moves B from 1 to 0 and C from 2 to 1, so forward holds. Putting X in
  // front moves A from 0 to 1 and B from 1 to 2, so backward holds. Removing and inserting at once
  // can rule out both.
  if (forward || backward) {
    // A quarter is kept spare: 100 elements reserve room for 125, so a few additions cause no new
    // allocation.
    if (known_.capacity() < n) known_.reserve(n + n / 4);
    if (known_.size() < n) known_.resize(n);
    auto move = [&](std::size_t i) {
      const std::size_t from = oldPlace(elements[i]);
      if (from == SIZE_MAX)
        known_[i] = TKnown{};
      else if (from != i)
        known_[i] = known_[from];
    };
    // The direction matters because source and target share one list. Going up, each entry is read
    // from its own place or a later one, which has not been overwritten yet; going down is the
    // mirror case.
    if (forward)
      for (std::size_t i = 0; i < n; ++i) move(i);
    else
      for (std::size_t i = n; i-- > 0;) move(i);
    known_.resize(n);
  } else {
    std::vector<TKnown> known(n);
    for (std::size_t i = 0; i < n; ++i)
      if (const std::size_t from = oldPlace(elements[i]); from != SIZE_MAX) known[i] = known_[from];
    known_.swap(known);
  }
  // The new slots are written only after the moves, since oldPlace still needed the old ones.
  for (std::size_t i = 0; i < n; ++i) elements[i]->ViewSlot = static_cast<std::uint32_t>(i + 1);
  elements_ = std::move(elements);
  update();
}

// Changes collected before this call are taken and thrown away. Raising mark_ makes every cached
// measure stale, so the new source starts from a full measuring.
void TDiagramView::KeepLayout(ILayoutSource* source) {
  if (source != nullptr) source->TakeLayoutChanges();
  layoutSource_ = source;
  ++mark_;
}

void TDiagramView::CatchUp() const {
  if (layoutSource_ == nullptr) return;
  const TLayoutChanges changes = layoutSource_->TakeLayoutChanges();
  // Raising mark_ invalidates all entries at once, without touching them.
  if (changes.All) {
    ++mark_;
    return;
  }
  for (TideGElement* e : changes.Moved) {
    const std::uint32_t slot = e->ViewSlot;
    if (slot > 0 && slot <= elements_.size() && slot <= known_.size() &&
        elements_[slot - 1] == e) {
      // mark_ starts at 1 and is raised from there, so a mark of 0 forces this one entry to be
      // measured again.
      known_[slot - 1].Mark = 0;
    } else {
      // Not where its slot says (not shown yet, say): nothing kept is trusted.
      ++mark_;
      return;
    }
  }
}

const TDiagramView::TKnown& TDiagramView::KnownAt(std::size_t i) const {
  if (known_.size() != elements_.size()) known_.resize(elements_.size());
  TKnown& k = known_[i];
  // Without a source there is no word of changes, so the entry is measured on each call even when
  // its mark matches.
  if (layoutSource_ == nullptr || k.Mark != mark_) {
    const TideGElement* e = elements_[i];
    k.Bounds = e->BoundsAll();
    k.Extent = e->GetExtent();
    k.Hidden = e->Status == TElemStatus::Hidden;
    k.Mark = mark_;
  }
  return k;
}

std::vector<TideGElement*> TDiagramView::ElementsIn(const TGRect& area) const {
  CatchUp();
  std::vector<TideGElement*> seen;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const TGRect& b = KnownAt(i).Bounds;
    // Edges that merely touch count as overlapping.
    if (b.Right >= area.Left && b.Left <= area.Right && b.Bottom >= area.Top && b.Top <= area.Bottom)
      seen.push_back(elements_[i]);
  }
  return seen;
}

// Searches backwards because later elements are painted over earlier ones. On a hit, top is the
// list's element and hit is whatever its HitTest reported; with none, the result is None and top
// is null.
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
    // Other ids drop the widget's own cursor, so the parent's shows again.
    default: unsetCursor(); break;
  }
}

TGPoint TDiagramView::Extent() const {
  CatchUp();
  TGPoint extent;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const TKnown& k = KnownAt(i);
    if (k.Hidden) continue;
    // A line's extent is its points; its note may reach further.
    extent = {std::max({extent.X, k.Extent.X, k.Bounds.Right}),
              std::max({extent.Y, k.Extent.Y, k.Bounds.Bottom})};
  }
  return extent;
}

QSize TDiagramView::DiagramSize() const {
  const TGPoint extent = Extent();
  return {extent.X + 20, extent.Y + 20};
}

void TDiagramView::FitToDiagram() {
  const QSize diagram = DiagramSize();
  setMinimumSize(diagram);
  if (parentWidget() == nullptr) {
    resize(diagram);
    return;
  }
  // Takes the larger value on each axis: a diagram of 300 by 900 in a parent of 500 by 400 gives
  // 500 by 900.
  resize(diagram.expandedTo(parentWidget()->size()));
}

void TDiagramView::Invalidate(const TGRect& r) {
  // Elements report diagram coordinates, and update wants widget pixels. The extra pixel takes in
  // the right and bottom edges, which a QRect of the bare difference would leave out.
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
  // A second pass, so that handles and drag images lie above all elements and not just above their
  // own.
  for (TideGElement* e : elements_) e->PaintOverlay(canvas);
  ctx_.Scale = old;
}

double TDiagramView::PrintPage(QPainter& painter, int pageWidth, int pageHeight) {
  // The scale is worked out from the extent before ctx_ is changed, and returned so the caller
  // learns what was used.
  const double scale = PrintScale(Extent(), pageWidth, pageHeight);
  const double old = ctx_.Scale;
  ctx_.Scale = scale;
  QFont f = font();
  if (scale > 2.0) {
    // The font follows the drawing a little more on a large scale.
    if (f.pixelSize() > 0)
      f.setPixelSize(f.pixelSize() + 2);
    else
      f.setPointSizeF(f.pointSizeF() + 2);
  }
  painter.setFont(f);
  {
    TQPainterCanvas canvas(painter);
    // The selection is not printed: the elements only, never their handles or drag images.
    for (TideGElement* e : elements_)
      if (e->Status != TElemStatus::Hidden) e->Draw(canvas);
  }
  ctx_.Scale = old;
  return scale;
}

bool TDiagramView::Print(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // The page is the printable area in device pixels at the printer's resolution, the unit
  // PrintPage expects.
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  PrintPage(painter, page.width(), page.height());
  return painter.end();
}

TDiagramEvent TDiagramView::EventOf(const QMouseEvent& event) const {
  TDiagramEvent e;
  const QPointF p = event.position();
  const double scale = ctx_.Scale > 0 ? ctx_.Scale : 1.0;
  // Undoes the drawing scale: a click at pixel 150 with scale 1.5 becomes diagram position 100. A
  // scale of zero or less counts as 1.0, which avoids the division by zero.
  e.Pos = {static_cast<int>(std::lround(p.x() / scale)), static_cast<int>(std::lround(p.y() / scale))};
  switch (event.button()) {
    case Qt::LeftButton: e.Button = TMouseButton::Left; break;
    case Qt::RightButton: e.Button = TMouseButton::Right; break;
    case Qt::MiddleButton: e.Button = TMouseButton::Middle; break;
    default: e.Button = TMouseButton::None; break;
  }
  // button() names the button that caused the event and is none for a move, so a drag is
  // recognised by the held buttons instead.
  e.LeftDown = (event.buttons() & Qt::LeftButton) != 0;
  e.Shift = (event.modifiers() & Qt::ShiftModifier) != 0;
  e.Ctrl = (event.modifiers() & Qt::ControlModifier) != 0;
  return e;
}

void TDiagramView::AfterEvent() {
  if (controller_ != nullptr) SetLogicalCursor(controller_->Cursor());
}

bool TDiagramView::Forward(QMouseEvent* event,
                           void (IDiagramController::*handler)(const TDiagramEvent&)) {
  if (controller_ == nullptr) return false;
  (controller_->*handler)(EventOf(*event));
  AfterEvent();
  return true;
}

void TDiagramView::mousePressEvent(QMouseEvent* event) {
  // Takes the focus so that the keys that follow a click reach keyPressEvent here.
  if (controller_ != nullptr) setFocus(Qt::MouseFocusReason);
  if (!Forward(event, &IDiagramController::MouseDown)) QWidget::mousePressEvent(event);
}

void TDiagramView::mouseMoveEvent(QMouseEvent* event) {
  if (!Forward(event, &IDiagramController::MouseMove)) QWidget::mouseMoveEvent(event);
}

void TDiagramView::mouseReleaseEvent(QMouseEvent* event) {
  if (!Forward(event, &IDiagramController::MouseUp)) QWidget::mouseReleaseEvent(event);
}

void TDiagramView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!Forward(event, &IDiagramController::DoubleClick)) QWidget::mouseDoubleClickEvent(event);
}

void TDiagramView::keyPressEvent(QKeyEvent* event) {
  int key = 0;
  switch (event->key()) {
    case Qt::Key_Left: key = kKeyLeft; break;
    case Qt::Key_Up: key = kKeyUp; break;
    case Qt::Key_Right: key = kKeyRight; break;
    case Qt::Key_Down: key = kKeyDown; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: key = kKeyReturn; break;
    case Qt::Key_Escape: key = kKeyEscape; break;
    case Qt::Key_Delete: key = kKeyDelete; break;
    case Qt::Key_F2: key = kKeyF2; break;
    default: break;
  }
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  // A key without a mapping, or one the controller declines, goes to QWidget, which ignores it so
  // that a parent can use it.
  if (controller_ == nullptr || key == 0 || !controller_->KeyDown(key, shift, ctrl))
    return QWidget::keyPressEvent(event);
  AfterEvent();
}

void TDiagramView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::white);
  painter.setClipRect(event->rect());
  // Only the elements that reach the repainted rectangle paint: a large diagram in a small window
  // costs what is seen. The margin covers handles and pens beyond an element's bounds.
  const double scale = ctx_.Scale > 0 ? ctx_.Scale : 1.0;
  const QRect r = event->rect();
  const int margin = 8;
  // Converts the dirty pixels to diagram units. Pixels 100 to 199 at scale 2 give 50 - 8 = 42 up
  // to 200 / 2 + 8 + 1 = 109. The 1 added to right() is there because QRect's right edge is the
  // last pixel inside; the final 1 makes up for the fraction cut off.
  const TGRect area{static_cast<int>(r.left() / scale) - margin, static_cast<int>(r.top() / scale) - margin,
                    static_cast<int>((r.right() + 1) / scale) + margin + 1,
                    static_cast<int>((r.bottom() + 1) / scale) + margin + 1};
  const std::vector<TideGElement*> seen = ElementsIn(area);
  painter.setFont(font());
  TQPainterCanvas canvas(painter);
  for (TideGElement* e : seen) e->Draw(canvas);
  for (TideGElement* e : seen) e->PaintOverlay(canvas);
}

}  // namespace editors
