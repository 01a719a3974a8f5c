#include "editors/ui/qpainter_canvas.h"

#include <QPaintDevice>
#include <QPixmap>
#include <QPolygonF>
#include <QStaticText>

#include <string>
#include <unordered_map>

#include "platform/cp1251.h"

namespace editors {

namespace {

QString FromCp1251(const std::string& s) { return QString::fromStdString(platform::Cp1251ToUtf8(s)); }

// Lines run through the centres of the pixels they name, so that smooth drawing keeps a
// one-pixel line along an axis one pixel wide.
QPolygonF ToPolygon(const std::vector<TGPoint>& points) {
  QPolygonF poly;
  for (const TGPoint& p : points) poly << QPointF(p.X + 0.5, p.Y + 0.5);
  return poly;
}

// A text laid out once for a font, with its width.
struct TLaidText {
  QStaticText Text;
  int Advance = 0;
};

// The texts of the last paints, laid out for the font and resolution they were drawn in: a
// diagram shows the same names paint after paint, and laying a text out costs more than drawing
// it.
struct TLaidTexts {
  QFont Font;
  int Dpi = 0;
  std::unordered_map<std::string, TLaidText> Texts;
};

const TLaidText& LaidOut(const QPainter& painter, const std::string& text) {
  thread_local TLaidTexts laid;
  const QFont& font = painter.font();
  const int dpi = painter.device() != nullptr ? painter.device()->logicalDpiY() : 0;
  // Bounded: a long session of renames starts the memory anew.
  if (laid.Dpi != dpi || laid.Font != font || laid.Texts.size() >= 8192) {
    laid.Texts.clear();
    laid.Font = font;
    laid.Dpi = dpi;
  }
  auto [at, added] = laid.Texts.try_emplace(text);
  if (added) {
    const QString s = FromCp1251(text);
    at->second.Text.setTextFormat(Qt::PlainText);
    at->second.Text.setText(s);
    at->second.Advance = painter.fontMetrics().horizontalAdvance(s);
  }
  return at->second;
}

}  // namespace

int TFontTextMetrics::TextWidth(const std::string& text) const {
  if (auto known = widths_.find(text); known != widths_.end()) return known->second;
  // Bounded: a long session of renames starts the memory anew.
  if (widths_.size() >= 8192) widths_.clear();
  const int width = metrics_.horizontalAdvance(FromCp1251(text));
  widths_.emplace(text, width);
  return width;
}

int TFontTextMetrics::TextHeight(const std::string&) const { return metrics_.height(); }

TQPainterCanvas::TQPainterCanvas(QPainter& painter) : p_(painter) {
  // Diagram lines, arcs and text are drawn smooth on the screen, in pictures and on paper.
  p_.setRenderHint(QPainter::Antialiasing);
  p_.setRenderHint(QPainter::TextAntialiasing);
  ApplyPen();
  ApplyBrush();
}

QColor TQPainterCanvas::ToQColor(TGColor c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                static_cast<int>(c >> 16 & 0xFF));
}

int TQPainterCanvas::TextWidth(const std::string& text) const {
  return p_.fontMetrics().horizontalAdvance(FromCp1251(text));
}

int TQPainterCanvas::TextHeight(const std::string&) const { return p_.fontMetrics().height(); }

void TQPainterCanvas::ApplyPen() {
  QPen pen(ToQColor(pen_));
  pen.setWidth(0);  // cosmetic: one device pixel, as the diagrams are drawn
  pen.setStyle(penStyle_ == TPenStyle::Dotted ? Qt::DotLine : Qt::SolidLine);
  p_.setPen(pen);
}

void TQPainterCanvas::ApplyBrush() {
  if (brushStyle_ == TBrushStyle::Clear)
    p_.setBrush(Qt::NoBrush);
  else
    p_.setBrush(ToQColor(brush_));
}

void TQPainterCanvas::SetPenColor(TGColor color) {
  pen_ = color;
  ApplyPen();
}

void TQPainterCanvas::SetPenStyle(TPenStyle style) {
  penStyle_ = style;
  ApplyPen();
}

void TQPainterCanvas::SetBrushStyle(TBrushStyle style) {
  brushStyle_ = style;
  ApplyBrush();
}

void TQPainterCanvas::SetBrushColor(TGColor color) {
  brush_ = color;
  ApplyBrush();
}

void TQPainterCanvas::Polyline(const std::vector<TGPoint>& points) {
  p_.drawPolyline(ToPolygon(points));
}

void TQPainterCanvas::Polygon(const std::vector<TGPoint>& points) {
  p_.drawPolygon(ToPolygon(points));
}

void TQPainterCanvas::Rectangle(const TGRect& r) {
  // Right and bottom are exclusive; a one-pixel pen outlines the pixels inside.
  p_.drawRect(QRectF(r.Left + 0.5, r.Top + 0.5, r.Right - r.Left - 1, r.Bottom - r.Top - 1));
}

void TQPainterCanvas::Text(int x, int y, const std::string& text) {
  if (text.find_first_of("\r\n\t") == std::string::npos) {
    // One line: drawn as laid out before, its top left corner at the point.
    const TLaidText& laid = LaidOut(p_, text);
    if (brushStyle_ == TBrushStyle::Solid)
      p_.fillRect(QRect(x, y, laid.Advance, p_.fontMetrics().height()), ToQColor(brush_));
    QPen saved = p_.pen();
    p_.setPen(ToQColor(text_));
    p_.drawStaticText(QPointF(x, y), laid.Text);
    p_.setPen(saved);
    return;
  }
  QString s = FromCp1251(text);
  QFontMetrics fm = p_.fontMetrics();
  // Aligned left and top without clipping, the text stands at the box's corner whatever its
  // width: the width is measured only for a solid background.
  const bool filled = brushStyle_ == TBrushStyle::Solid;
  QRect box(x, y, filled ? fm.horizontalAdvance(s) : 1, fm.height());
  if (filled) p_.fillRect(box, ToQColor(brush_));
  QPen saved = p_.pen();
  p_.setPen(ToQColor(text_));
  p_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
  p_.setPen(saved);
}

void TQPainterCanvas::Picture(const TGRect& r, const std::vector<std::uint8_t>& icon) {
  QPixmap pixmap;
  if (icon.empty() || !pixmap.loadFromData(icon.data(), static_cast<uint>(icon.size()))) return;
  p_.drawPixmap(QRect(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1), pixmap);
}

}  // namespace editors
