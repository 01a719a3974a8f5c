// The diagram canvas over a QPainter (screen, picture or printer) and text metrics from a font.
// Editors windows, Qt 6.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <string>
#include <unordered_map>

#include "editors/core/ide_grph.h"

namespace editors {

class TFontTextMetrics : public ITextMetrics {
 public:
  explicit TFontTextMetrics(const QFont& font) : metrics_(font) {}
  // Widths are remembered per text: a diagram measures the same few port names many times.
  int TextWidth(const std::string& text) const override;
  int TextHeight(const std::string& text) const override;

 private:
  QFontMetrics metrics_;
  mutable std::unordered_map<std::string, int> widths_;
};

class TQPainterCanvas : public ICanvas {
 public:
  // The painter must outlive the canvas; the canvas sets its pen, brush and render hints
  // (smooth lines and text).
  explicit TQPainterCanvas(QPainter& painter);

  int TextWidth(const std::string& text) const override;
  int TextHeight(const std::string& text) const override;
  void SetPenColor(TGColor color) override;
  TGColor PenColor() const override { return pen_; }
  void SetPenStyle(TPenStyle style) override;
  TPenStyle PenStyle() const override { return penStyle_; }
  void SetBrushStyle(TBrushStyle style) override;
  TBrushStyle BrushStyle() const override { return brushStyle_; }
  void SetBrushColor(TGColor color) override;
  TGColor BrushColor() const override { return brush_; }
  void SetTextColor(TGColor color) override { text_ = color; }
  TGColor TextColor() const override { return text_; }
  void Polyline(const std::vector<TGPoint>& points) override;
  void Polygon(const std::vector<TGPoint>& points) override;
  void Rectangle(const TGRect& r) override;
  void Text(int x, int y, const std::string& text) override;
  void Picture(const TGRect& r, const std::vector<std::uint8_t>& icon) override;

  static QColor ToQColor(TGColor c);

 private:
  void ApplyPen();
  void ApplyBrush();

  QPainter& p_;
  TGColor pen_ = kColorBlack, brush_ = kColorWhite, text_ = kColorBlack;
  TPenStyle penStyle_ = TPenStyle::Solid;
  TBrushStyle brushStyle_ = TBrushStyle::Solid;
};

}  // namespace editors
