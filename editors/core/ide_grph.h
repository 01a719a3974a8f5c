// The diagram element framework: every figure of a structure or behaviour-chart diagram is an
// element that refers to one model object, knows its place in diagram pixels, paints itself on a
// canvas, answers hit tests, shows selection handles, follows mouse drags and writes its geometry
// back. Editors core (no Qt): painting goes through ICanvas, text measuring through ITextMetrics,
// invalidation through IDiagramHost.
//
// Retained mode: an element never draws outside its window's paint pass. What was once drawn and
// erased with exclusive pens is now a state change plus an invalidated rectangle; the drag image
// and the handles are painted as an overlay by the view (PaintOverlay).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editors {

struct TGPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TGPoint&, const TGPoint&) = default;
};

// A rectangle by its corners; Right and Bottom are exclusive as the painters take them.
struct TGRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  friend bool operator==(const TGRect&, const TGRect&) = default;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  TGRect United(const TGRect& r) const;
};

// Colours are 0x00BBGGRR integers, as the settings keep them.
using TGColor = std::uint32_t;
inline constexpr TGColor kColorBlack = 0x000000;
inline constexpr TGColor kColorWhite = 0xFFFFFF;
inline constexpr TGColor kColorGrey = 0x808080;

enum class TPenStyle : std::uint8_t { Solid, Dotted };
enum class TBrushStyle : std::uint8_t { Solid, Clear };

// What the elements measure text with; the widgets answer from the font, the tests fixed sizes.
class ITextMetrics {
 public:
  virtual ~ITextMetrics() = default;
  virtual int TextWidth(const std::string& text) const = 0;
  virtual int TextHeight(const std::string& text) const = 0;
};

// The drawing target: the screen, the printer or a recording for tests. Coordinates arrive
// already scaled. Text is code page 1251.
class ICanvas : public ITextMetrics {
 public:
  virtual void SetPenColor(TGColor color) = 0;
  virtual TGColor PenColor() const = 0;
  virtual void SetPenStyle(TPenStyle style) = 0;
  virtual TPenStyle PenStyle() const = 0;
  virtual void SetBrushStyle(TBrushStyle style) = 0;
  virtual TBrushStyle BrushStyle() const = 0;
  virtual void SetBrushColor(TGColor color) = 0;
  virtual TGColor BrushColor() const = 0;
  virtual void SetTextColor(TGColor color) = 0;
  virtual TGColor TextColor() const = 0;
  // Lines through the points in order (open).
  virtual void Polyline(const std::vector<TGPoint>& points) = 0;
  // A closed figure through the points, filled with the brush.
  virtual void Polygon(const std::vector<TGPoint>& points) = 0;
  // Outline with the pen, inside with the brush; right and bottom exclusive.
  virtual void Rectangle(const TGRect& r) = 0;
  // Text with its top-left corner at (x, y), on the brush when the brush is solid.
  virtual void Text(int x, int y, const std::string& text) = 0;
  // A picture (an icon file image) stretched into r.
  virtual void Picture(const TGRect& r, const std::vector<std::uint8_t>& icon) = 0;
};

// The window that shows a diagram, as the elements see it.
class IDiagramHost {
 public:
  virtual ~IDiagramHost() = default;
  // Diagram rectangle r must be painted again.
  virtual void Invalidate(const TGRect& r) = 0;
  // The whole diagram is painted again anyway: elements need not say which rectangles.
  virtual bool RepaintsAll() const { return false; }
};

// Colours of the inheritance status and the grid step, from the configuration.
struct TDiagramStyle {
  bool MarkInh = true;
  TGColor OwnColor = kColorBlack;
  TGColor InheritedColor = 0x808080;
  TGColor OverridedColor = 0x800000;
  TGColor SelectionBrush = 0x800000;  // the label of the selected element
  TGColor SelectionText = kColorWhite;
  int Grid = 1;
};

// Cursors the elements ask for; the view maps them to its cursors.
enum class TCursorId : std::uint8_t { Default, Move, Plus, SizeNWSE, SizeNS, SizeNESW, SizeWE,
                                      Attach, Point, Hand, NoDrop };

// ---- Input of the editor windows ----------------------------------------------------------------

enum class TMouseButton : std::uint8_t { None, Left, Right, Middle };

// A mouse event of a diagram as the view hands it on: diagram coordinates (the drawing scale
// taken out), the button that changed (None for a move) and the modifier keys held.
struct TDiagramEvent {
  TGPoint Pos;
  TMouseButton Button = TMouseButton::None;
  bool LeftDown = false;  // the left button is held (during moves)
  bool Shift = false;
  bool Ctrl = false;
};

// What a structure or chart window does with the input its view receives. The view calls it and
// then shows the cursor it answers; the controller changes elements, which repaint through the
// view as the host.
class IDiagramController {
 public:
  virtual ~IDiagramController() = default;
  virtual void MouseDown(const TDiagramEvent& e) = 0;
  virtual void MouseMove(const TDiagramEvent& e) = 0;
  virtual void MouseUp(const TDiagramEvent& e) = 0;
  virtual void DoubleClick(const TDiagramEvent& e) = 0;
  // A key in virtual-key codes (kKeyLeft ...); true when the controller used it.
  virtual bool KeyDown(int key, bool shift, bool ctrl) = 0;
  // The cursor to show after the last event.
  virtual TCursorId Cursor() const = 0;
};

// Inheritance status of an element.
enum class TElemStatus : std::uint8_t {
  Own = 0,         // element of the edited class
  Inherited = 1,   // of a superclass, read-only
  Hidden = 2,      // inherited and replaced by an overriding element: never drawn or hit
  Overriding = 3,  // the edited class's redefinition of an inherited element
};

// What a hit test found.
enum class THitKind : std::uint8_t { None = 0, Body = 1, Handle = 2 };

// Virtual-key codes the key moves take.
inline constexpr int kKeyLeft = 37;
inline constexpr int kKeyUp = 38;
inline constexpr int kKeyRight = 39;
inline constexpr int kKeyDown = 40;
inline constexpr int kKeyReturn = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyDelete = 46;
inline constexpr int kKeyF2 = 113;

// A handle or bend point. Kind 0: a bend point or a box handle; 1 the first point of a line
// attached at its start; 2 the last point of a line attached at its end.
struct TidePoint {
  int X = 0;
  int Y = 0;
  int Kind = 0;
  TGPoint Pos() const { return {X, Y}; }
  void SetPos(const TGPoint& p) { X = p.X; Y = p.Y; }
};

// The drawing scale (1.0 but while printing) and the rounding every drawn coordinate takes:
// the nearest integer, halves to the even one.
int ScaledCoord(int v, double scale);
TGPoint ScalePoint(const TGPoint& p, double scale);
// |x - h.X| <= 3 and |y - h.Y| <= 3.
bool PointNearHandle(const TGPoint& h, int x, int y);
// The printing scale of a diagram whose elements reach `extent`.
double PrintScale(const TGPoint& extent, int pageWidth, int pageHeight);

// Where an element draws and whom it tells; shared by all elements of one window.
class TideGElement;
class TideGLineElement;
class TideGRectElement;

struct TDiagramContext {
  IDiagramHost* Host = nullptr;  // null: nobody to tell (tests, printing)
  const ITextMetrics* Metrics = nullptr;
  TDiagramStyle Style;
  double Scale = 1.0;  // the drawing scale; the printer sets it for one print
  // While set, a box that moved lists the lines attached to it (its own and its children's,
  // hidden ones too) here instead of laying them out: whoever set it lays each line that is not
  // hidden out once, after the boxes (a line between two moved boxes once, not once per end).
  std::vector<TideGLineElement*>* LinesToLayOut = nullptr;
};

// What changed in the geometry of a diagram's top-level elements since the last question:
// everything, or just the elements listed (a moved box, a line laid out again); elements taken
// out or added need no mention. Whoever changes the elements answers it; a view that keeps what
// it measured of each element asks it before it uses what it kept.
struct TLayoutChanges {
  bool All = false;
  std::vector<TideGElement*> Moved;
};

class ILayoutSource {
 public:
  virtual ~ILayoutSource() = default;
  // The changes since the last call; the next call answers only what changes after this one.
  virtual TLayoutChanges TakeLayoutChanges() = 0;
};

class TideGElement {
 public:
  TideGElement(TideGElement* owner, TElemStatus status);
  virtual ~TideGElement() = default;
  TideGElement(const TideGElement&) = delete;
  TideGElement& operator=(const TideGElement&) = delete;

  bool Selected = false;
  bool MultiSelected = false;
  bool Resizable = true;
  bool Movable = true;
  std::vector<TidePoint> Handles;
  int HandleIndex = 0;
  std::vector<std::unique_ptr<TideGElement>> Children;
  TideGElement* Owner;
  TElemStatus Status;
  TideGElement* Overridden = nullptr;
  TideGElement* OverriddenBy = nullptr;
  int DragSteps = 0;
  bool Dragging = false;
  std::uint32_t HandleMask = 0xFF;  // bit i: handle i is drawn
  // The place of a top-level element in the list of the view that shows it, plus 1 (0: none),
  // set by the view: where the view keeps what it measured of the element.
  std::uint32_t ViewSlot = 0;

  // Adds a child; returns it.
  template <class E>
  E* AddChild(std::unique_ptr<E> child) {
    E* raw = child.get();
    Children.push_back(std::move(child));
    return raw;
  }

  // ---- Drawing target ---------------------------------------------------------------------
  // Stores the context here and in every child; subclasses measure what needs the metrics.
  virtual void SetContext(TDiagramContext* ctx);
  TDiagramContext* Context() const { return ctx_; }

  // ---- Geometry ---------------------------------------------------------------------------
  // After the element moved or changed size: PlaceHandles, then LoadGeometry of every child;
  // subclasses first write their geometry into the model.
  virtual void StoreGeometry();
  // Takes the geometry from the model; base: PlaceHandles and the children's LoadGeometry.
  virtual void LoadGeometry();
  virtual void PlaceHandles() = 0;
  // Bottom-right corner of the element and its children.
  virtual TGPoint GetExtent() const = 0;
  // The rectangle the element covers on screen, handles and labels included; the view repaints
  // it on a change.
  virtual TGRect Bounds() const = 0;
  // Bounds of this element and its children.
  TGRect BoundsAll() const;
  // The element as a box; null for any other.
  virtual TideGRectElement* AsRect() { return nullptr; }

  // ---- Painting ---------------------------------------------------------------------------
  // Paints the element and its children unless hidden.
  void Draw(ICanvas& canvas);
  // Paints the drag images and the handles of this element and its children over the diagram.
  void PaintOverlay(ICanvas& canvas);
  // The element itself.
  virtual void Paint(ICanvas& canvas) = 0;
  // The image that follows a drag; base: Paint.
  virtual void DrawDragImage(ICanvas& canvas) { Paint(canvas); }
  // The handle marks of a selected element (grey in a multiple selection).
  virtual void DrawHandles(ICanvas& canvas);
  // Asks the host to repaint the element's rectangle (what was once the exclusive-or erasure).
  void Invalidate() const;
  void InvalidateRect(const TGRect& r) const;
  // The colour of the status.
  TGColor StatusColor() const;
  double Scale() const { return ctx_ != nullptr ? ctx_->Scale : 1.0; }
  TGPoint Sc(const TGPoint& p) const { return ScalePoint(p, Scale()); }
  int Sc(int v) const { return ScaledCoord(v, Scale()); }

  // ---- Hit tests and cursors --------------------------------------------------------------
  // Children first; a handle of a selected, resizable element beats its body. Hidden elements
  // and their children are never hit.
  THitKind HitTest(int x, int y, TideGElement*& hit);
  virtual bool HitSelf(int x, int y, TideGElement*& hit) = 0;
  virtual TCursorId CursorAt(int x, int y) = 0;

  // ---- Drags ------------------------------------------------------------------------------
  virtual void BeginDrag(int x, int y);
  virtual void DragHandle(int dx, int dy) = 0;
  virtual void DragBy(int dx, int dy) = 0;
  virtual void EndDrag() = 0;
  // The geometry differs from the one BeginDrag kept.
  virtual bool Changed() const = 0;

  // ---- Model ------------------------------------------------------------------------------
  // Inherited and hidden elements write nothing; else StoreOverrides, then Store.
  virtual void Save();
  // Copies the edited parts into the override record; base: nothing.
  virtual void StoreOverrides() {}
  // Writes the model object; base: nothing.
  virtual void Store() {}
  // The overriding element that replaces this inherited one (the caller owns it); null when
  // this element cannot be overridden.
  virtual std::unique_ptr<TideGElement> Override() { return nullptr; }
  virtual void OverrideGeometry() {}
  // The end of the OverriddenBy chain; the element itself when it has none.
  TideGElement* LastOverriding();

 protected:
  TDiagramContext* ctx_ = nullptr;
};

}  // namespace editors
