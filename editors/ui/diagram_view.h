// The widget that shows a diagram: a plain QWidget (inside the window's QScrollArea) that keeps
// no picture of its own. Its paint pass asks every top-level element to paint through the
// QPainter canvas, then paints the drag images and selection handles as an overlay; elements
// that change tell it which diagram rectangle to repaint (IDiagramHost). The structure and chart
// windows own the elements and drive them with the mouse; the view only lists them.
// Editors windows, Qt 6 Widgets.
#pragma once

#include <QFont>
#include <QWidget>

class QPrinter;
#include <memory>
#include <vector>

#include "editors/core/ide_grph.h"
#include "editors/ui/qpainter_canvas.h"

namespace editors {

class TDiagramView : public QWidget, public IDiagramHost {
 public:
  explicit TDiagramView(QWidget* parent = nullptr);

  // The elements' shared context: host, metrics of the view's font, colours and grid.
  TDiagramContext& Context() { return ctx_; }
  // The top-level elements in painting order (not owned); each gets the view's context. What
  // the view kept of an element shown before stays while its layout source names no change of
  // it.
  void SetElements(std::vector<TideGElement*> elements);
  // With a source, the view keeps the bounds and the extent it measured of each element between
  // changes and measures again only what the source names as changed (or all of it); null (the
  // default): every paint and every extent measures every element.
  void KeepLayout(ILayoutSource* source);
  // The top-level elements whose bounds (their children's included) reach `area`, in painting
  // order.
  std::vector<TideGElement*> ElementsIn(const TGRect& area) const;
  const std::vector<TideGElement*>& Elements() const { return elements_; }
  // The top-level element hit at a point, from the last to the first, hidden ones skipped.
  THitKind ElementAt(int x, int y, TideGElement*& top, TideGElement*& hit) const;
  // The cursor the window's logic chose; the widget's cursor follows it (never read back).
  void SetLogicalCursor(TCursorId id);
  TCursorId LogicalCursor() const { return cursor_; }
  // The diagram's size: its extent and a margin of 20 on each axis.
  QSize DiagramSize() const;
  // The widget is at least the diagram's size; inside a scroll area it also fills the viewport
  // (the whole client area is for drawing), and the scroll bars show what lies beyond.
  void FitToDiagram();
  // Paints the whole diagram onto `painter` (a picture) at `scale`, handles and drag images
  // included.
  void Render(QPainter& painter, double scale);
  // The diagram's extent: the largest right and bottom edge of what the elements that are not
  // hidden draw, their labels and notes included.
  TGPoint Extent() const;
  // Prints the diagram on one page of `printer`: scaled to fit (the print scale of the extent),
  // without selection handles; the font grows by 2 in height above the scale 2. The drawing
  // scale is 1.0 again afterwards. False when the printer cannot be painted on.
  bool Print(QPrinter& printer);
  // Paints what Print paints onto `painter`, a page of `pageWidth` by `pageHeight` device pixels;
  // the scale used.
  double PrintPage(QPainter& painter, int pageWidth, int pageHeight);

  // The window's logic that receives the mouse and keys (not owned); null: the view ignores them.
  void SetController(IDiagramController* controller) { controller_ = controller; }
  IDiagramController* Controller() const { return controller_; }

  void Invalidate(const TGRect& r) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<TFontTextMetrics> metrics_;
  TDiagramContext ctx_;
  std::vector<TideGElement*> elements_;
  // What was measured of each element (parallel to elements_), valid while its mark is mark_.
  struct TKnown {
    TGRect Bounds;
    TGPoint Extent;
    std::uint32_t Mark = 0;
    bool Hidden = false;
  };
  mutable std::vector<TKnown> known_;
  mutable std::uint32_t mark_ = 1;
  ILayoutSource* layoutSource_ = nullptr;
  TCursorId cursor_ = TCursorId::Default;
  IDiagramController* controller_ = nullptr;

  // Takes the source's changes: what they name is measured again when next used.
  void CatchUp() const;
  // Element i as last measured (measured now when its measure is not valid).
  const TKnown& KnownAt(std::size_t i) const;
  TDiagramEvent EventOf(const QMouseEvent& event) const;
  // Hands a mouse event to the controller's `handler`, then shows its cursor; false without one.
  bool Forward(QMouseEvent* event, void (IDiagramController::*handler)(const TDiagramEvent&));
  void AfterEvent();
};

}  // namespace editors
