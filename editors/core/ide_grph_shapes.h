// The concrete diagram elements the charts and structures derive from: boxes (TideGRectElement),
// polylines between two boxes (TideGLineElement), the stored form of a line's bend points
// (TidePolyline), a text label kept at an offset from its owner (TideName) and a note tied to
// its owner by a dotted leader (TideFootnote). Editors core (no Qt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editors/core/ide_grph.h"

namespace editors {

class TideGLineElement;

// ---- Boxes --------------------------------------------------------------------------------------

class TideGRectElement : public TideGElement {
 public:
  TideGRectElement(TideGElement* owner, TElemStatus status);

  int Left = 0, Top = 0, Height = 0, Width = 0;
  int SavedLeft = 0, SavedTop = 0, SavedHeight = 0, SavedWidth = 0;
  std::vector<TideGLineElement*> AttachedLines;  // not owned
  bool MovingByKey = false;

  // Handles 0..7: corners and edge middles clockwise from the top-left corner.
  void PlaceHandles() override;
  TGPoint GetExtent() const override;
  TGRect Bounds() const override { return {Left, Top, Left + Width + 1, Top + Height + 1}; }
  TideGRectElement* AsRect() override { return this; }
  bool HitSelf(int x, int y, TideGElement*& hit) override;
  TCursorId CursorAt(int x, int y) override;
  void BeginDrag(int x, int y) override;
  void DragHandle(int dx, int dy) override;
  void DragBy(int dx, int dy) override;
  // Normalises negative sizes, stores the geometry, refreshes attached lines and, when changed,
  // saves.
  void EndDrag() override;
  // True for a box never placed (saved size 0 by 0) or one that differs from the saved box.
  bool Changed() const override;

  // May `line` end here (null: may a new line start here).
  virtual bool CanAttach(TideGLineElement* line);
  // Moves the box by `step` in the arrow's direction through a whole drag; other keys move
  // nothing.
  virtual void MoveByKey(int key, int step);
  // The attached lines' geometry follows the box (this one's and its children's).
  virtual void UpdateAttached();

  int AttachLine(TideGLineElement* line);
  int DetachLine(TideGLineElement* line);
  // Hands the attached lines over to OverriddenBy (after those of the element this overrides).
  void TransferLines();
  // The point lies in the band of +-3/4 pixels around the border.
  bool OnBorder(int x, int y) const;
  // 1 top, 2 right, 3 bottom, 4 left, 0 none; corners go to the top or bottom.
  int SideAt(int x, int y) const;

  // Align operations; each does nothing when the box already satisfies it.
  void AlignLeft(int x);
  void AlignRight(int x);
  void AlignTop(int y);
  void AlignBottom(int y);
  void AlignHCenter(int x);
  void AlignVCenter(int y);
  void SetHeight(int h);
  void SetWidth(int w);

  // Left <= x <= Left + width and Top <= y <= Top + height.
  static bool PointInBox(int x, int y, int boxLeft, int boxTop, int boxHeight, int boxWidth);
};

// ---- Lines --------------------------------------------------------------------------------------

class TideGLineElement : public TideGElement {
 public:
  TideGLineElement(TideGElement* owner, TElemStatus status, TideGRectElement* startElem,
                   TideGRectElement* endElem);

  bool Rubber = false;
  TideGRectElement* StartElem;
  TideGRectElement* EndElem;
  bool Arrow = false;
  bool FixedEnds = false;
  TGPoint RubberStart, RubberEnd;
  std::vector<TGPoint> Points;  // the polyline as drawn; Handles is the editable form
  std::vector<TGPoint> SavedPoints;
  TideGRectElement* SavedStart = nullptr;
  TideGRectElement* SavedEnd = nullptr;

  void PlaceHandles() override {}
  TGPoint GetExtent() const override;
  TGRect Bounds() const override;
  // Snaps inner points to the grid, recomputes attached ends, and gives a line attached at both
  // ends with only its two end points a middle bend point.
  void StoreGeometry() override;
  void Paint(ICanvas& canvas) override;
  void DrawDragImage(ICanvas& canvas) override;
  bool HitSelf(int x, int y, TideGElement*& hit) override;
  TCursorId CursorAt(int x, int y) override;
  void BeginDrag(int x, int y) override;
  void DragHandle(int dx, int dy) override;
  void DragBy(int dx, int dy) override;
  void EndDrag() override;
  bool Changed() const override;

  virtual void BeginSegment(int x, int y);
  // False (nothing added) when the segment has no length.
  virtual bool EndSegment(int x, int y);
  // Points from Handles: end handles follow the attached boxes, handles snap to the grid.
  virtual void RebuildPoints();
  virtual bool CanDeletePoint(int index) const;
  virtual TGPoint GetStartPoint() const;
  virtual TGPoint GetEndPoint() const;

  // The mark of a free end: a small open circle in the warning colour around each end that is
  // attached to nothing, drawn solid whatever the line's pen. Nothing for a line without points.
  void DrawFreeEndMarks(ICanvas& canvas);
  // The rectangle the free-end marks cover (empty when the line has no free end).
  TGRect FreeEndMarkBounds() const;
  static constexpr int kFreeEndMarkRadius = 6;            // diagram pixels
  static constexpr TGColor kFreeEndMarkColor = 0x0000FF;  // red

  bool DeleteSelectedPoint(int index);
  // Inserts a bend point on the first segment near (x, y); its index, -1 when none is near.
  int InsertPointAt(int x, int y);
  // The shaft and head of the last segment.
  void DrawArrowHead(ICanvas& canvas, const TGPoint& from, const TGPoint& to, bool full);

  static bool PointNearSegment(const TGPoint& a, const TGPoint& b, int x, int y);
  static TGPoint ProjectOnSegment(const TGPoint& a, const TGPoint& b, const TGPoint& p);

 private:
  int Grid() const;
  void FollowEnds(int movedIndex);
  void AttachToEnds();
};

// ---- The stored polyline ------------------------------------------------------------------------

// Bend points as a line stores them: kind byte 3, then X and Y of each kind-0 handle as 32-bit
// little-endian signed integers.
struct TidePolyline {
  std::uint8_t Kind = 3;
  std::vector<std::uint8_t> Data;
  void StoreHandles(const std::vector<TidePoint>& handles);
  // Replaces `handles` with kind-0 points; false (handles emptied) on a damaged value.
  bool LoadHandles(std::vector<TidePoint>& handles) const;
};

// ---- Name labels --------------------------------------------------------------------------------

// A label of its owner box's name, at an offset from the owner's top-left corner. Its selection
// shows as highlight colours, never as handles.
class TideName : public TideGRectElement {
 public:
  TideName(TideGRectElement* owner, TElemStatus status, std::string name);

  const std::string& Name() const { return name_; }
  // A different name is measured, written into the model and saved.
  void SetName(const std::string& value);

  void SetContext(TDiagramContext* ctx) override;
  void LoadGeometry() override;
  void StoreGeometry() override;
  void Paint(ICanvas& canvas) override;
  void DrawDragImage(ICanvas& canvas) override;
  void DrawHandles(ICanvas& canvas) override;

 protected:
  // The offset as the model keeps it; base: kept here.
  virtual TGPoint LoadOffset() const { return offset_; }
  virtual void StoreOffset(const TGPoint& offset) { offset_ = offset; }
  virtual void StoreName(const std::string& /*name*/) {}
  void Measure();
  TideGRectElement* OwnerBox() const { return static_cast<TideGRectElement*>(Owner); }

  std::string name_;
  TGPoint offset_;

 private:
  // The metrics the name was last measured with (null: not measured since it changed) and what
  // they gave: every move of the owner lays the label out again, and measuring a text is dear.
  const ITextMetrics* measuredBy_ = nullptr;
  int textWidth_ = 0, textHeight_ = 0;
};

// ---- Footnotes ----------------------------------------------------------------------------------

class TideFootnote : public TideGRectElement {
 public:
  explicit TideFootnote(TideGElement* owner);

  std::vector<std::string> Lines;
  int LineHeight = 0;
  TGPoint Anchor;
  // The stored box was never placed (0, 0): the box stands at a default place, which the
  // diagram may move to a free spot; nothing of it is stored until the note is dragged.
  bool DefaultPlace = false;

  // Lines from GetText (empty ones left out), the position, and a size that holds the text.
  void UpdateText();
  virtual std::vector<std::string> GetText() const { return {}; }
  // Sets Anchor and the box from the owner and the model; base: nothing.
  virtual void LoadPosition() {}

  void SetContext(TDiagramContext* ctx) override;
  void StoreGeometry() override { TideGElement::StoreGeometry(); }
  void Paint(ICanvas& canvas) override;
  void DrawDragImage(ICanvas& canvas) override;
  TGRect Bounds() const override;
  // The note belongs to its owner's model object.
  void Save() override;
};

}  // namespace editors
