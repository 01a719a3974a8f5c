// The elements of a behaviour-chart diagram: node boxes with their name labels and footnotes, the
// marker of the initial node and the transitions with their footnotes, each attached to its
// stored record. Editors core (no Qt).
//
// An element of an inherited chart shows the record of the ancestor's chart (status Inherited).
// A subclass redefines an inherited node or transition by an override record in the project: a
// new record naming the inherited one in Ancestor whose Attr holds the redefined parts (the
// at... bits of model/records/qxp.h). What the element shows is merged in memory from the
// inherited element's merged values and the record's redefined parts (TNodeParts,
// TTransitionParts) and is never stored: only the record of the edited chart is ever written.
//
// Invariants:
//   1. Nothing but the edited chart's own records and override records is written; an inherited
//      record (and its polyline, lists and expressions) is never changed or deleted.
//   2. Building and painting elements write nothing.
//   3. A node element's first child is its name label; its footnote, when present, the second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/ide_grph_shapes.h"
#include "model/records/qxp.h"

namespace editors {

class TBChartEdit;
class TideNodeName;
class TideNodeFootnote;
class TideTranFootnote;
class TideTransition;
class TiniMarker;

// A stored part as the diagram reaches it: the base it lives in and its id there.
struct TPartRef {
  core::TQXBase* Base = nullptr;
  core::TObjId Id = core::NilObjId;
  bool Nil() const { return Base == nullptr || core::IsNilObjId(Id); }
  friend bool operator==(const TPartRef&, const TPartRef&) = default;
};

// The box and footnote of a node as TNodeEdInf keeps them.
struct TNodeGeometry {
  int Left = 0, Top = 0, Height = 0, Width = 0;
  int FootLeft = 0, FootTop = 0, FootWidth = 0, FootHeight = 0;
};

// What a node element shows: its record's values, or for an override record the inherited
// node's merged values with the record's redefined parts.
struct TNodeParts {
  TPartRef Record;             // the record shown (the override record for a redefinition)
  std::string Name;            // the name (an override record keeps a copy of the inherited one)
  std::int32_t Attr = 0;       // the redefined parts; 0 for an own node
  core::TObjId Ancestor = core::NilObjId;  // the redefined node (a record's own Ancestor)
  int PnmX = 0, PnmY = 0;      // the name label's offset; bit atOverride
  TNodeGeometry Geometry;      // the box (bit atOverride); the footnote always the record's
  TPartRef DoBehavior;         // bit atDo
  TPartRef EntryActions;       // list of statements; bit atEntry
  TPartRef ExitActions;        // bit atExit
  std::vector<std::string> Comment;  // bit 2
};

// The same for a transition.
struct TTransitionParts {
  TPartRef Record;
  std::string Name;
  std::int32_t Attr = 0;
  core::TObjId Ancestor = core::NilObjId;
  TPartRef Source, Target;  // the nodes it leaves and enters; never redefined
  TPartRef Line;            // its polyline; bit atOverride with the footnote rectangle
  int FootLeft = 0, FootTop = 0, FootWidth = 0, FootHeight = 0;
  TPartRef When, After, WhenSignal;  // bit atEvent, the three together
  TPartRef Guard;                    // bit atGuard
  TPartRef Actions;                  // bit atActions
};

inline constexpr std::int32_t kAttrComment = 2;  // a node record's redefined comment

// The merged parts of a node record `record` that redefines the node of `inherited` (null, or
// a record whose Attr is 0: the record's own values).
TNodeParts MergeNode(model::TBChartNode& record, const TNodeParts* inherited);
TTransitionParts MergeTransition(model::TTransition& record, const TTransitionParts* inherited);

// The kind of a node's do-behaviour, which its box shows.
enum class TBehaviorKind : std::uint8_t { None, Continuous, Chart };

// ---- Nodes --------------------------------------------------------------------------------------

class TideBChartNode : public TideGRectElement {
 public:
  // An element for `record` (a node of the edited chart or of one of its super charts).
  // `inherited` is the element the record redefines when its Attr is not 0 (null otherwise); an
  // own-status element with such a record becomes Overriding. Takes the box as stored.
  TideBChartNode(TBChartEdit& edited, core::TQXBPtr<model::TBChartNode> record,
                 TElemStatus status, TideBChartNode* inherited);
  ~TideBChartNode() override;

  TBChartEdit* EditedChart;       // the chart open in the editor
  core::TObjId Chart = core::NilObjId;  // the chart listing the record, in the record's base
  TiniMarker* Marker = nullptr;   // the initial marker attached here; not owned
  int Radius = 0;                 // size of the corner arcs: min(Height, Width)
  bool IsInitial = false;         // the chart's initial node (set by the list builder)
  TBehaviorKind Behavior = TBehaviorKind::None;
  TideNodeName* NameLabel = nullptr;      // the first child
  TideNodeFootnote* Footnote = nullptr;   // a child, or null

  model::TBChartNode& Record() const { return *record_; }
  const TNodeParts& Parts() const { return parts_; }
  TNodeParts& Parts() { return parts_; }
  // The node's id as the edited chart's base refers to it (an external reference for a node of
  // a library base).
  core::TObjId RefId() const;

  // The point one pixel outside the outline in the direction of `toward`; a hidden element
  // answers for the element that overrides it.
  TGPoint BorderPoint(const TGPoint& toward) const;
  // Creates, refreshes or removes the footnote after the actions or the do-behaviour changed.
  void UpdateFootnote();

  void SetContext(TDiagramContext* ctx) override;
  // Height 0 becomes 20, Width 0 becomes 40, both at least 10; the box goes into the parts
  // (and the record at Save); the footnote's anchor follows the box centre.
  void StoreGeometry() override;
  void Paint(ICanvas& canvas) override;
  void StoreOverrides() override;
  void Store() override;

  // Redefinitions of an inherited node (status Inherited only; null otherwise): an override
  // record in the project is added to the edited chart, this element and its label become
  // Hidden, and the new element (returned, for the caller's list) takes their place. Override
  // redefines the geometry and takes over the attached transitions; the other two leave them
  // on the hidden element, whose border point answers for the new one.
  std::unique_ptr<TideGElement> Override() override;
  std::unique_ptr<TideBChartNode> OverrideWithBehavior(const TPartRef& behavior);
  std::unique_ptr<TideBChartNode> OverrideWithAttr(std::int32_t attr);
  // Changes of an overriding node, part by part (status Overriding only).
  void RedefineEntryActions();
  void RedefineExitActions();
  void SetDoBehavior(const TPartRef& behavior);
  // After an overriding node was moved or sized: its geometry becomes its own.
  void OverrideGeometry() override;
  // Behavior := the kind of the do-behaviour the parts name.
  void LoadBehavior();

 private:
  std::unique_ptr<TideBChartNode> MakeOverride(std::int32_t attr, const TPartRef& behavior);
  void CopyListInto(const TPartRef& from, core::TqxbList& into);

  core::TQXBPtr<model::TBChartNode> record_;
  TNodeParts parts_;
};

// The node's name label; its status is the node's.
class TideNodeName : public TideName {
 public:
  explicit TideNodeName(TideBChartNode* node);
  // The label belongs to the node's record.
  void Save() override;
  // Redefines the node's geometry (the node's Override); the new node, whose first child is its
  // label at the place this one had. Null unless the node is inherited.
  std::unique_ptr<TideGElement> Override() override;
  // The label of an overriding node moved: the node's geometry, label place included, becomes
  // its own.
  void OverrideGeometry() override;

 protected:
  TGPoint LoadOffset() const override;
  void StoreOffset(const TGPoint& offset) override;
  void StoreName(const std::string& name) override;

 private:
  TideBChartNode* Node() const { return static_cast<TideBChartNode*>(Owner); }
};

// The actions of a node: its do-behaviour, entry and exit actions in the modelling language.
class TideNodeFootnote : public TideFootnote {
 public:
  explicit TideNodeFootnote(TideBChartNode* node) : TideFootnote(node) {}
  std::vector<std::string> GetText() const override;
  // Anchor at the box centre; the stored rectangle, or anchor + (Width, Height) when never placed.
  void LoadPosition() override;
  void StoreGeometry() override;

 private:
  TideBChartNode* Node() const { return static_cast<TideBChartNode*>(Owner); }
};

// ---- The initial marker -------------------------------------------------------------------------

// The arrow pointing at the initial node: a circle of diameter 12 at its centre (Left, Top) and a
// shaft to the node's border; Width and Height are the vector from the centre to the border
// point. Handle 0 is the centre, handle 1 the border point. The chart keeps the centre relative
// to the node's top-left corner (TBChart.InitPos), so the marker follows its node. Moving the
// marker to another node is an explicit SetNode by the window, never a side effect of a repaint.
class TiniMarker : public TideGRectElement {
 public:
  // The marker of `node` with its centre at the node's top-left corner plus `offset`.
  TiniMarker(TBChartEdit& edited, const TGPoint& offset, TideBChartNode* node);

  TBChartEdit* EditedChart;
  TideBChartNode* Node() const { return node_; }
  // The area the arrow covered before the last geometry change.
  TGRect InvalidRect;

  // Attaches the marker to `node`, which becomes the chart's initial node (stored).
  void SetNode(TideBChartNode* node);
  // The old and the new arrow area repainted.
  void RepaintArrow();

  void PlaceHandles() override {}
  TGRect Bounds() const override;
  // The border point snapped to the centre's X or Y when closer than the grid step; the centre's
  // offset from the node goes into the chart.
  void StoreGeometry() override;
  void Paint(ICanvas& canvas) override;
  void DrawDragImage(ICanvas& canvas) override;
  void DrawHandles(ICanvas& /*canvas*/) override {}
  // Handle 0 within 6 pixels of the centre, the body near the shaft.
  THitKind MarkerHit(int x, int y) const;
  bool HitSelf(int x, int y, TideGElement*& hit) override;
  TCursorId CursorAt(int x, int y) override;
  void DragHandle(int dx, int dy) override;
  void EndDrag() override;
  void Store() override;

 private:
  TGPoint Centre() const { return {Left, Top}; }
  TGPoint TargetPoint() const;
  TideBChartNode* node_;
};

// ---- Transitions --------------------------------------------------------------------------------

class TideTransition : public TideGLineElement {
 public:
  // An element for `record` from `start` to `end` (either may be null). With a record whose
  // Attr is not 0, `inherited` is the element it redefines and the status becomes Overriding.
  TideTransition(TBChartEdit& edited, core::TQXBPtr<model::TTransition> record,
                 TideBChartNode* start, TideBChartNode* end, TElemStatus status,
                 TideTransition* inherited);
  ~TideTransition() override;

  TBChartEdit* EditedChart;
  TideTranFootnote* Footnote = nullptr;  // a child, or null

  model::TTransition& Record() const { return *record_; }
  const TTransitionParts& Parts() const { return parts_; }
  TTransitionParts& Parts() { return parts_; }
  TideBChartNode* StartNode() const { return static_cast<TideBChartNode*>(StartElem); }
  TideBChartNode* EndNode() const { return static_cast<TideBChartNode*>(EndElem); }

  TGPoint GetStartPoint() const override;
  TGPoint GetEndPoint() const override;
  // Also refuses the last bend point of a transition attached at both ends.
  bool CanDeletePoint(int index) const override;
  // Closing on its own start node adds two bend points 30 pixels above the node (a wide
  // gesture) or left of it; between two nodes one bend point in the middle of the segment.
  bool EndSegment(int x, int y) override;
  void StoreGeometry() override;
  void Save() override;

  // Redefinitions of an inherited transition (status Inherited only; null otherwise). Override
  // redefines the geometry with its own copy of the polyline; OverrideWithAttr the parts of
  // `attr` and no geometry.
  std::unique_ptr<TideGElement> Override() override;
  std::unique_ptr<TideTransition> OverrideWithAttr(std::int32_t attr);
  void OverrideGeometry() override;
  // Cut from the start or end node (the node is being deleted); saved.
  void DetachStart();
  void DetachEnd();
  void UpdateFootnote();

 private:
  std::unique_ptr<TideTransition> MakeOverride(std::int32_t attr);
  void SavePolyline();

  core::TQXBPtr<model::TTransition> record_;
  TTransitionParts parts_;
};

// A transition's trigger, guard and actions in the modelling language.
class TideTranFootnote : public TideFootnote {
 public:
  explicit TideTranFootnote(TideTransition* tr) : TideFootnote(tr) {}
  std::vector<std::string> GetText() const override;
  // Anchor at the first bend point; the stored rectangle.
  void LoadPosition() override;
  void StoreGeometry() override;

 private:
  TideTransition* Tr() const { return static_cast<TideTransition*>(Owner); }
};

}  // namespace editors
