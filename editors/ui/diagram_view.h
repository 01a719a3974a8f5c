// The widget that shows a diagram: a plain QWidget (inside the window's QScrollArea) that keeps
// no picture of its own. Its paint pass asks every top-level element to paint through the
// QPainter canvas, then paints the drag images and selection handles as an overlay; elements
// that change tell it which diagram rectangle to repaint (IDiagramHost). The structure and chart
// windows own the elements and drive them with the mouse; the view only lists them.
// Editors windows, Qt 6 Widgets.
#pragma once

#include <QFont>
#include <QWidget>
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
  // The top-level elements in painting order (not owned); each gets the view's context.
  void SetElements(std::vector<TideGElement*> elements);
  const std::vector<TideGElement*>& Elements() const { return elements_; }
  // The top-level element hit at a point, from the last to the first, hidden ones skipped.
  THitKind ElementAt(int x, int y, TideGElement*& top, TideGElement*& hit) const;
  // The cursor the window's logic chose; the widget's cursor follows it (never read back).
  void SetLogicalCursor(TCursorId id);
  TCursorId LogicalCursor() const { return cursor_; }
  // Fits the widget to the diagram's extent (+20 on each axis).
  void FitToDiagram();
  // Paints the whole diagram onto `painter` (a printer, a picture) at `scale`.
  void Render(QPainter& painter, double scale);

  void Invalidate(const TGRect& r) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<TFontTextMetrics> metrics_;
  TDiagramContext ctx_;
  std::vector<TideGElement*> elements_;
  TCursorId cursor_ = TCursorId::Default;
};

}  // namespace editors
