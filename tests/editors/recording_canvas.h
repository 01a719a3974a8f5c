// A canvas that records what the elements paint, one line per primitive, and fixed text
// metrics: every character 6 pixels wide, every text 13 pixels high.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "editors/core/ide_grph.h"

namespace editors::testing {

// Width counts the bytes of the string, so "Dev_1" is 30 wide, an empty text is 0 wide but still
// 13 high, and a character encoded in several bytes counts once per byte.
class TFixedMetrics : public ITextMetrics {
 public:
  int TextWidth(const std::string& text) const override { return 6 * static_cast<int>(text.size()); }
  int TextHeight(const std::string&) const override { return 13; }
};

// The setters log nothing. They change state that the next primitive writes into its own line, so
// a colour or style has to be set before the call that should show it. Log only grows, so separate
// pictures need separate canvases or a cleared Log.
class TRecordingCanvas : public ICanvas {
 public:
  std::vector<std::string> Log;

  int TextWidth(const std::string& text) const override { return metrics_.TextWidth(text); }
  int TextHeight(const std::string& text) const override { return metrics_.TextHeight(text); }
  void SetPenColor(TGColor c) override { pen_ = c; }
  TGColor PenColor() const override { return pen_; }
  void SetPenStyle(TPenStyle s) override { penStyle_ = s; }
  TPenStyle PenStyle() const override { return penStyle_; }
  void SetBrushStyle(TBrushStyle s) override { brushStyle_ = s; }
  TBrushStyle BrushStyle() const override { return brushStyle_; }
  void SetBrushColor(TGColor c) override { brush_ = c; }
  TGColor BrushColor() const override { return brush_; }
  void SetTextColor(TGColor c) override { text_ = c; }
  TGColor TextColor() const override { return text_; }
  // The points follow in the order given: with pen 255 a line down the left edge logs as "ff
  // polyline 0,0 0,40".
  void Polyline(const std::vector<TGPoint>& pts) override { Log.push_back(Pen() + "polyline" + Pts(pts)); }
  void Polygon(const std::vector<TGPoint>& pts) override { Log.push_back(Pen() + "polygon" + Pts(pts)); }
  // The last two numbers are the right and bottom edges, not a size. The brush colour is not
  // logged, so two fills that differ only in colour give the same line.
  void Rectangle(const TGRect& r) override {
    std::ostringstream s;
    s << Pen() << "rect " << r.Left << ',' << r.Top << ',' << r.Right << ',' << r.Bottom
      << (brushStyle_ == TBrushStyle::Clear ? " clear" : "");
    Log.push_back(s.str());
  }
  void Text(int x, int y, const std::string& t) override {
    std::ostringstream s;
    // The switch back to dec is needed because hex stays set on the stream; without it an x of 26
    // would be logged as 1a.
    s << "text " << std::hex << text_ << std::dec << ' ' << x << ',' << y << " \"" << t << '"';
    Log.push_back(s.str());
  }
  void Picture(const TGRect& r, const std::vector<std::uint8_t>& icon) override {
    std::ostringstream s;
    // Only the byte count of the icon is kept, so different icons of equal length look alike.
    s << "picture " << r.Left << ',' << r.Top << ',' << r.Right << ',' << r.Bottom << ' '
      << icon.size();
    Log.push_back(s.str());
  }
  std::string Joined() const {
    std::string all;
    for (const auto& l : Log) all += l + "\n";
    return all;
  }

 private:
  std::string Pen() const {
    std::ostringstream s;
    // The colour is bare hex without prefix or padding, and only Dotted is marked; a pen in
    // another style reads like a solid one.
    s << std::hex << pen_ << (penStyle_ == TPenStyle::Dotted ? " dotted " : " ");
    return s.str();
  }
  static std::string Pts(const std::vector<TGPoint>& pts) {
    std::ostringstream s;
    for (const auto& p : pts) s << ' ' << p.X << ',' << p.Y;
    return s.str();
  }
  TFixedMetrics metrics_;
  TGColor pen_ = kColorBlack, brush_ = kColorWhite, text_ = kColorBlack;
  TPenStyle penStyle_ = TPenStyle::Solid;
  TBrushStyle brushStyle_ = TBrushStyle::Solid;
};

// A host that keeps the invalidated rectangles.
class TRecordingHost : public IDiagramHost {
 public:
  std::vector<TGRect> Rects;
  void Invalidate(const TGRect& r) override { Rects.push_back(r); }
};

}  // namespace editors::testing
