// The diagram element framework and the basic elements, without widgets: hit tests, drags and
// their end, key moves and align operations, line geometry, footnote layout, the stored polyline
// and what the elements paint on a recording canvas.
#include <gtest/gtest.h>

#include <memory>

#include "editors/core/ide_grph.h"
#include "editors/core/ide_grph_shapes.h"
#include "tests/editors/recording_canvas.h"

namespace editors {
namespace {

using testing::TRecordingCanvas;
using testing::TRecordingHost;

// A box that paints its rectangle and counts its saves.
class TBox : public TideGRectElement {
 public:
  // Sets the rectangle and then its handles, so a box is ready for hit tests and drags as soon as
  // it is built. Owner and status go to the base class; by default the box stands alone and has
  // status Own.
  TBox(int l, int t, int w, int h, TElemStatus status = TElemStatus::Own,
       TideGElement* owner = nullptr)
      : TideGRectElement(owner, status) {
    Left = l, Top = t, Width = w, Height = h;
    // Must follow the assignments above, because the handles take their places from the
    // rectangle's position and size.
    PlaceHandles();
  }
  // Logs edges rather than a size, with right and bottom taken as Left + Width and Top + Height.
  // The drag test relies on this: a 20 x 20 box at (110, 100) is logged as 110,100,130,120.
  void Paint(ICanvas& c) override {
    c.Rectangle({Sc(Left), Sc(Top), Sc(Left + Width), Sc(Top + Height)});
  }
  // Nothing is written anywhere. The tests read the counter to tell whether an operation led to a
  // store, and to catch one that stores twice.
  void Store() override { ++Saves; }
  int Saves = 0;
};

// A line whose attached ends are the right-edge middle of its start box and the left-edge
// middle of its end box.
class TLine : public TideGLineElement {
 public:
  using TideGLineElement::TideGLineElement;
  // Without a start box the base class decides the point. With one, the point is worked out afresh
  // from the box at each call, so it follows a box that has moved. Height is halved as an integer:
  // box (0, 0, 20 x 20) gives (20, 10).
  TGPoint GetStartPoint() const override {
    if (StartElem == nullptr) return TideGLineElement::GetStartPoint();
    return {StartElem->Left + StartElem->Width, StartElem->Top + StartElem->Height / 2};
  }
  // Mirror of GetStartPoint on the left edge: box (100, 50, 20 x 20) gives (100, 60).
  TGPoint GetEndPoint() const override {
    if (EndElem == nullptr) return TideGLineElement::GetEndPoint();
    return {EndElem->Left, EndElem->Top + EndElem->Height / 2};
  }
  void Store() override { ++Saves; }
  int Saves = 0;
};

// Footnote with its text held in memory and a fixed anchor, so layout and painting can be checked
// against exact numbers.
class TNote : public TideFootnote {
 public:
  TNote(TideGElement* owner, std::vector<std::string> text)
      : TideFootnote(owner), text_(std::move(text)) {}
  std::vector<std::string> GetText() const override { return text_; }
  void LoadPosition() override { Anchor = {100, 100}; }

 private:
  std::vector<std::string> text_;
};

// Holds the host, the text metrics and the context that points at both. They are declared before
// ctx, so they outlive it. The framework builds a new fixture for each test, so a test may change
// ctx.Style without affecting the next one.
struct TFixture : ::testing::Test {
  TRecordingHost host;
  testing::TFixedMetrics metrics;
  TDiagramContext ctx{&host, &metrics, {}, 1.0};
};

// ---- Framework ----------------------------------------------------------------------------------

TEST(DiagramScale, ScaledCoordRoundsHalvesToEven) {
  struct Case { int v; double scale; int want; };
  // The products ending in a half tell the rounding rules apart: 1.5 and 2.5 both give 2, 3.5
  // gives 4, and -2.5 gives -2. Rounding halves away from zero would turn 5 x 0.5 into 3.
  for (const Case& c : {Case{1, 0.5, 0}, Case{3, 0.5, 2}, Case{5, 0.5, 2}, Case{7, 0.5, 4},
                        Case{-3, 0.5, -2}, Case{-5, 0.5, -2}, Case{10, 0.26, 3}, Case{9, 1.0, 9}})
    EXPECT_EQ(ScaledCoord(c.v, c.scale), c.want) << c.v << " x " << c.scale;
}

// The expected values follow from adding 20 to each diagram side before dividing. For 180 x 80 on
// 1000 x 1000 the ratios are 1000 / 200 = 5 and 1000 / 100 = 10, and the smaller wins. The added
// 20 also keeps the empty diagram from dividing by zero: 2000 / 20 = 100.
TEST(DiagramScale, PrintScaleTakesTheSmallerRatioAndAnEmptyDiagramPageOverTwenty) {
  EXPECT_DOUBLE_EQ(PrintScale({0, 0}, 2000, 3000), 100.0);
  EXPECT_DOUBLE_EQ(PrintScale({180, 80}, 1000, 1000), 5.0);
  EXPECT_DOUBLE_EQ(PrintScale({80, 180}, 1000, 4000), 10.0);
}

TEST_F(TFixture, HitTestTable) {
  // A box with a child box in its top-left corner; the parent is selected.
  TBox parent(100, 100, 60, 40);
  TBox* child = parent.AddChild(std::make_unique<TBox>(95, 95, 10, 10, TElemStatus::Own, &parent));
  parent.SetContext(&ctx);
  parent.Selected = true;
  struct Case { const char* what; int x, y; THitKind kind; TideGElement* hit; int handle; };
  // Handles run clockwise from 0 at the top-left corner, so 3 is the right-edge middle (160, 120)
  // and 4 the bottom-right corner (160, 140). A handle reaches beyond the box, which is why x =
  // 163 still hits while 170 misses. The order of precedence is child, then handle, then body.
  const Case cases[] = {
      {"body", 130, 120, THitKind::Body, &parent, -1},
      {"handle 4 over the body", 159, 139, THitKind::Handle, &parent, 4},
      {"handle 3 just outside", 163, 120, THitKind::Handle, &parent, 3},
      {"child before the parent's handle 0", 100, 100, THitKind::Body, child, -1},
      {"outside", 170, 120, THitKind::None, nullptr, -1},
  };
  for (const Case& c : cases) {
    TideGElement* hit = nullptr;
    // The same parent serves each case, so an index left by an earlier handle hit could make a
    // later check pass by accident.
    parent.HandleIndex = -1;
    EXPECT_EQ(parent.HitTest(c.x, c.y, hit), c.kind) << c.what;
    EXPECT_EQ(hit, c.hit) << c.what;
    // A -1 in the table means the index is not checked; it does not say what HitTest leaves there.
    if (c.handle >= 0) {
      EXPECT_EQ(parent.HandleIndex, c.handle) << c.what;
    }
  }
  TideGElement* hit = nullptr;
  parent.Selected = false;
  EXPECT_EQ(parent.HitTest(159, 139, hit), THitKind::Body) << "not selected: no handles";
  // Selected goes back on so that the next check depends on Resizable alone.
  parent.Selected = true;
  parent.Resizable = false;
  EXPECT_EQ(parent.HitTest(159, 139, hit), THitKind::Body) << "not resizable: no handles";
  parent.Status = TElemStatus::Hidden;
  EXPECT_EQ(parent.HitTest(100, 100, hit), THitKind::None) << "hidden: not even its child";
  // The variable still held the parent from the previous call, so a null here shows that HitTest
  // clears it on a miss.
  EXPECT_EQ(hit, nullptr);
}

TEST_F(TFixture, NameLabelIsNeverHitOnAHandle) {
  TBox box(10, 10, 60, 50);
  auto* label = box.AddChild(std::make_unique<TideName>(&box, TElemStatus::Own, "Dev_1"));
  box.SetContext(&ctx);
  label->Selected = true;
  TideGElement* hit = nullptr;
  // The point is the label's own top-left corner, where a selected, resizable box would report
  // handle 0.
  EXPECT_EQ(label->HitTest(label->Left, label->Top, hit), THitKind::Body);
  EXPECT_EQ(hit, label);
}

// Three different colours make a mix-up visible. Hidden has no colour of its own and takes the Own
// colour, and with the mark switched off each status does.
TEST_F(TFixture, StatusColoursAndTheMarkSwitch) {
  ctx.Style.OwnColor = 0x1, ctx.Style.InheritedColor = 0x2, ctx.Style.OverridedColor = 0x3;
  struct Case { TElemStatus status; TGColor marked; };
  for (const Case& c : {Case{TElemStatus::Own, 1}, Case{TElemStatus::Inherited, 2},
                        Case{TElemStatus::Hidden, 1}, Case{TElemStatus::Overriding, 3}}) {
    TBox box(0, 0, 5, 5, c.status);
    box.SetContext(&ctx);
    ctx.Style.MarkInh = true;
    EXPECT_EQ(box.StatusColor(), c.marked);
    // Changed after SetContext, yet the box follows: it reads the style through the shared context
    // when asked and keeps no copy of it.
    ctx.Style.MarkInh = false;
    EXPECT_EQ(box.StatusColor(), 0x1u);
  }
}

TEST_F(TFixture, SaveWritesOnlyOwnAndOverridingElements) {
  struct Case { TElemStatus status; int saves; };
  for (const Case& c : {Case{TElemStatus::Own, 1}, Case{TElemStatus::Inherited, 0},
                        Case{TElemStatus::Hidden, 0}, Case{TElemStatus::Overriding, 1}}) {
    TBox box(0, 0, 5, 5, c.status);
    // The status filter sits in Save, ahead of Store, so a derived class that overrides Store need
    // not check the status itself.
    box.Save();
    EXPECT_EQ(box.Saves, c.saves) << static_cast<int>(c.status);
  }
}

TEST_F(TFixture, LastOverridingFollowsTheChain) {
  TBox a(0, 0, 5, 5), b(0, 0, 5, 5), c(0, 0, 5, 5);
  a.OverriddenBy = &b;
  b.OverriddenBy = &c;
  EXPECT_EQ(a.LastOverriding(), &c);
  // An element that nothing overrides is the end of its own chain, so the result is not null.
  EXPECT_EQ(c.LastOverriding(), &c);
}

TEST_F(TFixture, HandlesArePaintedInTheOverlayOnlyForTheMaskAndGreyInAMultipleSelection) {
  TBox box(10, 10, 20, 20);
  box.SetContext(&ctx);
  TRecordingCanvas canvas;
  box.PaintOverlay(canvas);
  EXPECT_TRUE(canvas.Log.empty()) << "unselected: no handles";
  box.Selected = true;
  box.HandleMask = 0b1;  // handle 0 only
  box.PaintOverlay(canvas);
  // Handle 0 is centred on (10, 10) and drawn as six horizontal strokes, from y = 7 to y = 12,
  // each running from x = 7 to x = 13.
  ASSERT_EQ(canvas.Log.size(), 6u);
  EXPECT_EQ(canvas.Log.front(), "0 polyline 7,7 13,7");
  EXPECT_EQ(canvas.Log.back(), "0 polyline 7,12 13,12");
  canvas.Log.clear();
  box.MultiSelected = true;
  box.PaintOverlay(canvas);
  EXPECT_EQ(canvas.Log.front(), "808080 polyline 7,7 13,7");
  EXPECT_EQ(canvas.PenColor(), kColorBlack) << "pen restored";
}

// ---- Boxes --------------------------------------------------------------------------------------

TEST_F(TFixture, DragHandleTable) {
  struct Case { int handle; int l, t, w, h; };
  // Box (100, 100, 60 x 40), each handle dragged by (5, -3).
  const Case cases[] = {{0, 105, 97, 55, 43}, {1, 100, 97, 60, 43}, {2, 100, 97, 65, 43},
                        {3, 100, 100, 65, 40}, {4, 100, 100, 65, 37}, {5, 100, 100, 60, 37},
                        {6, 105, 100, 55, 37}, {7, 105, 100, 55, 40}, {8, 100, 100, 60, 40}};
  // The edge opposite the dragged handle must stay put, so a handle on the left or top changes
  // both position and size. Handle 0 moves Left from 100 to 105 and cuts Width from 60 to 55,
  // which keeps the right edge at 160. Index 8 lies past the last handle and changes nothing.
  for (const Case& c : cases) {
    TBox box(100, 100, 60, 40);
    box.SetContext(&ctx);
    box.BeginDrag(100, 100);
    // Set by hand here; with a mouse the index comes from HitTest.
    box.HandleIndex = c.handle;
    box.DragHandle(5, -3);
    EXPECT_EQ((TGRect{box.Left, box.Top, box.Width, box.Height}), (TGRect{c.l, c.t, c.w, c.h}))
        << "handle " << c.handle;
  }
}

TEST_F(TFixture, EndDragNormalisesABoxDraggedPastItsOppositeCorner) {
  TBox box(100, 100, 60, 40);
  box.SetContext(&ctx);
  box.BeginDrag(100, 100);
  box.HandleIndex = 0;
  box.DragHandle(80, 50);  // past the bottom-right corner
  // Sizes may be negative while a drag runs: Left becomes 180 and Width 60 - 80 = -20. Code that
  // runs during a drag must not count on a positive size.
  EXPECT_EQ(box.Width, -20);
  EXPECT_EQ(box.Height, -10);
  // Swaps the edges so that the sizes turn positive: 180 - 20 = 160 becomes Left, with Width 20.
  // The handles are placed again afterwards, so handle 4 is back at the bottom-right corner, (180,
  // 150).
  box.EndDrag();
  EXPECT_EQ((TGRect{box.Left, box.Top, box.Width, box.Height}), (TGRect{160, 140, 20, 10}));
  EXPECT_EQ(box.Handles[4].Pos(), (TGPoint{180, 150}));
  EXPECT_EQ(box.Saves, 1);
  EXPECT_FALSE(box.Dragging);
  EXPECT_EQ(box.DragSteps, 0);
}

TEST_F(TFixture, ANeverPlacedBoxCountsAsChangedAndIsSaved) {
  TBox box(30, 30, 0, 0);
  box.SetContext(&ctx);
  box.BeginDrag(30, 30);
  // No drag step has been made; the zero size alone counts as a change. Without this rule a new
  // box put down by a plain click would not be stored.
  EXPECT_TRUE(box.Changed());
  box.EndDrag();
  EXPECT_EQ(box.Saves, 1);
  TBox placed(30, 30, 10, 10);
  placed.BeginDrag(30, 30);
  EXPECT_FALSE(placed.Changed());
  placed.EndDrag();
  EXPECT_EQ(placed.Saves, 0);
}

TEST_F(TFixture, MoveByKeyTable) {
  struct Case { int key; int l, t; int saves; };
  for (const Case& c : {Case{kKeyLeft, 98, 50, 1}, Case{kKeyUp, 100, 48, 1},
                        Case{kKeyRight, 102, 50, 1}, Case{kKeyDown, 100, 52, 1},
                        Case{65, 100, 50, 0}}) {
    TBox box(100, 50, 20, 20);
    box.SetContext(&ctx);
    // One call is a complete move: it shifts the box by the step, saves it and clears MovingByKey.
    // A key that is not an arrow must neither move nor save.
    box.MoveByKey(c.key, 2);
    EXPECT_EQ((TGPoint{box.Left, box.Top}), (TGPoint{c.l, c.t})) << "key " << c.key;
    EXPECT_EQ(box.Saves, c.saves) << "key " << c.key;
    EXPECT_FALSE(box.MovingByKey);
  }
}

TEST_F(TFixture, AlignOperationsMoveOnlyWhenNeeded) {
  // Box (100, 50, 40 x 20): right 140, bottom 70, centre (120, 60).
  struct Case { const char* what; void (TideGRectElement::*op)(int); int arg; int l, t, w, h, saves; };
  // Each operation takes the wanted coordinate, not a distance. AlignRight to 150 puts Left at 150
  // - 40 = 110, and AlignHCenter to 130 gives 130 - 20 = 110. The satisfied cases expect no save,
  // so aligning elements already in place stores nothing.
  const Case cases[] = {
      {"left satisfied", &TideGRectElement::AlignLeft, 100, 100, 50, 40, 20, 0},
      {"left", &TideGRectElement::AlignLeft, 90, 90, 50, 40, 20, 1},
      {"right satisfied", &TideGRectElement::AlignRight, 140, 100, 50, 40, 20, 0},
      {"right", &TideGRectElement::AlignRight, 150, 110, 50, 40, 20, 1},
      {"top", &TideGRectElement::AlignTop, 45, 100, 45, 40, 20, 1},
      {"bottom satisfied", &TideGRectElement::AlignBottom, 70, 100, 50, 40, 20, 0},
      {"bottom", &TideGRectElement::AlignBottom, 60, 100, 40, 40, 20, 1},
      {"hcenter", &TideGRectElement::AlignHCenter, 130, 110, 50, 40, 20, 1},
      {"vcenter satisfied", &TideGRectElement::AlignVCenter, 60, 100, 50, 40, 20, 0},
      {"height", &TideGRectElement::SetHeight, 33, 100, 50, 40, 33, 1},
      {"width satisfied", &TideGRectElement::SetWidth, 40, 100, 50, 40, 20, 0},
  };
  for (const Case& c : cases) {
    TBox box(100, 50, 40, 20);
    box.SetContext(&ctx);
    (box.*c.op)(c.arg);
    EXPECT_EQ((TGRect{box.Left, box.Top, box.Width, box.Height}), (TGRect{c.l, c.t, c.w, c.h}))
        << c.what;
    EXPECT_EQ(box.Saves, c.saves) << c.what;
  }
}

TEST(BoxBorder, OnBorderAndSideAtTable) {
  TBox box(100, 100, 60, 40);
  struct Case { int x, y; bool onBorder; int side; };
  // The border band reaches 3 units to either side of an edge: y = 97 is on it and 96 is not, x =
  // 103 is on it and (104, 104) is not. Sides are 1 top, 2 right, 3 bottom, 4 left and 0 none;
  // where two meet, the lower number wins. As (98, 98) shows, OnBorder can be true while SideAt
  // gives 0, so callers must handle both.
  const Case cases[] = {
      {130, 100, true, 1},  {130, 97, true, 1},   {130, 96, false, 0}, {160, 120, true, 2},
      {163, 120, true, 2},  {130, 140, true, 3},  {100, 120, true, 4}, {97, 120, true, 4},
      {130, 120, false, 0}, {104, 104, false, 0}, {103, 120, true, 4},
      {100, 100, true, 1},  // an upper corner goes to the top
      {160, 140, true, 2},  // the strips include their ends: bottom-right goes right
      {100, 140, true, 3},
      {98, 98, true, 0},    // just outside the corner: on the band, on no side strip
  };
  for (const Case& c : cases) {
    EXPECT_EQ(box.OnBorder(c.x, c.y), c.onBorder) << c.x << "," << c.y;
    EXPECT_EQ(box.SideAt(c.x, c.y), c.side) << c.x << "," << c.y;
  }
}

TEST_F(TFixture, DragsInvalidateTheOldAndNewPlacesAndTheElementPaintsOnlyInThePaintPass) {
  TBox box(100, 100, 20, 20);
  box.SetContext(&ctx);
  box.BeginDrag(100, 100);
  // Drops whatever BeginDrag invalidated, so the count below covers the single drag step.
  host.Rects.clear();
  box.DragBy(10, 0);
  ASSERT_EQ(host.Rects.size(), 1u);
  // One rectangle covers both places, 100 to 120 and 110 to 130, plus one unit at the right and
  // bottom. The four numbers are edges here, while other tests put a width and a height into the
  // same type.
  EXPECT_EQ(host.Rects[0], (TGRect{100, 100, 131, 121}));
  TRecordingCanvas canvas;
  box.Draw(canvas);
  EXPECT_TRUE(canvas.Log.empty()) << "a dragged element shows its drag image only";
  box.PaintOverlay(canvas);
  ASSERT_EQ(canvas.Log.size(), 1u);
  EXPECT_EQ(canvas.Log[0], "0 dotted rect 110,100,130,120 clear");
  // Until this call Draw stays silent for the box; afterwards the normal paint pass shows it again
  // at its new place.
  box.EndDrag();
  canvas.Log.clear();
  box.Draw(canvas);
  EXPECT_EQ(canvas.Joined(), "0 rect 110,100,130,120\n");
}

// ---- Lines --------------------------------------------------------------------------------------

TEST(LineHit, PointNearSegmentTable) {
  struct Case { const char* what; TGPoint a, b; int x, y; bool near; };
  // The distance to a diagonal is measured at right angles: from y = x, the point (53, 45) lies 8
  // / 1.414 = 5.7 away and hits, while (55, 45) lies 7.1 away and misses. Horizontal and vertical
  // lines are stricter, with 3 hitting and 4 or 5 missing. The range along the segment has no
  // tolerance, so x = 101 misses although it is close.
  const Case cases[] = {
      {"5 beside a diagonal", {0, 0}, {100, 100}, 50, 45, true},
      {"5.7 beside a diagonal", {0, 0}, {100, 100}, 53, 45, true},
      {"7.1 beside a diagonal", {0, 0}, {100, 100}, 55, 45, false},
      {"12 beside a diagonal", {0, 0}, {100, 100}, 50, 38, false},
      {"beyond the x range of a diagonal", {0, 0}, {100, 100}, 101, 100, false},
      {"diagonal going up", {0, 100}, {100, 0}, 50, 55, true},
      {"3 beside a horizontal", {0, 10}, {100, 10}, 50, 13, true},
      {"5 beside a horizontal", {0, 10}, {100, 10}, 50, 15, false},
      {"beyond a horizontal's end", {0, 10}, {100, 10}, 101, 10, false},
      {"3 beside a vertical", {10, 0}, {10, 100}, 7, 50, true},
      {"4 beside a vertical", {10, 0}, {10, 100}, 14, 50, false},
      {"vertical drawn upwards", {10, 100}, {10, 0}, 10, 50, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TideGLineElement::PointNearSegment(c.a, c.b, c.x, c.y), c.near) << c.what;
}

TEST(LineHit, ProjectOnSegment) {
  EXPECT_EQ(TideGLineElement::ProjectOnSegment({10, 0}, {10, 50}, {3, 20}), (TGPoint{10, 20}));
  EXPECT_EQ(TideGLineElement::ProjectOnSegment({0, 5}, {50, 5}, {20, 9}), (TGPoint{20, 5}));
  // The foot of the perpendicular on y = x has both coordinates at the mean, (60 + 40) / 2 = 50.
  EXPECT_EQ(TideGLineElement::ProjectOnSegment({0, 0}, {100, 100}, {60, 40}), (TGPoint{50, 50}));
}

TEST_F(TFixture, AttachedLineGetsAMiddleBendPointAndKeepsItsTwoPointsWhenTheEndsMeet) {
  TBox a(0, 0, 20, 20), b(100, 50, 20, 20);
  TLine line(nullptr, TElemStatus::Own, &a, &b);
  line.SetContext(&ctx);
  // Starts from an empty handle list: the two attached ends are created from the boxes, with Kind
  // 1 for the start and Kind 2 for the end. A bend point or free end has Kind 0.
  line.RebuildPoints();
  ASSERT_EQ(line.Handles.size(), 2u);
  EXPECT_EQ(line.Handles[0].Kind, 1);
  EXPECT_EQ(line.Handles[1].Kind, 2);
  EXPECT_EQ(a.AttachedLines.size(), 1u);
  line.StoreGeometry();
  ASSERT_EQ(line.Handles.size(), 3u);
  // From (20, 10) to (100, 60): half way, rounded.
  EXPECT_EQ(line.Handles[1].Pos(), (TGPoint{60, 35}));
  EXPECT_EQ(line.Handles[1].Kind, 0);
  EXPECT_EQ(line.Points.size(), 3u);

  // Both ends at one point: no direction, no bend point (and no division by zero).
  TBox c(0, 0, 20, 20), d(20, 0, 20, 20);
  // The right-edge middle of the first box and the left-edge middle of the second are both (20,
  // 10).
  TLine same(nullptr, TElemStatus::Own, &c, &d);
  same.SetContext(&ctx);
  same.RebuildPoints();
  same.StoreGeometry();
  EXPECT_EQ(same.Handles.size(), 2u);
  EXPECT_EQ(same.Points[0], same.Points[1]);
}

TEST_F(TFixture, RebuildPointsSnapsToTheGridAndDropsEndsThatLostTheirBox) {
  ctx.Style.Grid = 5;
  TLine line(nullptr, TElemStatus::Own, nullptr, nullptr);
  line.SetContext(&ctx);
  // Kinds 1 and 2 claim attached ends, but the line has no boxes, so both handles go and the two
  // bend points become the ends.
  line.Handles = {{10, 10, 1}, {13, 40, 0}, {50, 42, 0}, {60, 60, 2}};
  line.RebuildPoints();
  ASSERT_EQ(line.Points.size(), 2u);
  // Snapping compares neighbouring points and does not round to multiples of the grid: 13 stays
  // 13, while 42 is within 5 of its neighbour's 40 and takes that value.
  EXPECT_EQ(line.Points[0], (TGPoint{13, 40}));
  EXPECT_EQ(line.Points[1], (TGPoint{50, 40})) << "y within the grid step snaps";
}

TEST(LinePoints, CanDeletePointTable) {
  TBox a(0, 0, 20, 20), b(100, 0, 20, 20);
  struct Case { const char* what; std::vector<TidePoint> handles; int index; bool can; };
  // A point can go only if its index is valid, its Kind is 0 and at least two handles remain. The
  // free end of three passes, since deleting it still leaves a line.
  const Case cases[] = {
      {"two handles", {{0, 0, 0}, {9, 9, 0}}, 0, false},
      {"middle of three attached", {{20, 10, 1}, {50, 50, 0}, {100, 10, 2}}, 1, true},
      {"attached start", {{20, 10, 1}, {50, 50, 0}, {100, 10, 2}}, 0, false},
      {"attached end", {{20, 10, 1}, {50, 50, 0}, {100, 10, 2}}, 2, false},
      {"free end of three", {{0, 0, 0}, {50, 50, 0}, {100, 10, 0}}, 2, true},
      {"negative index", {{0, 0, 0}, {50, 50, 0}, {100, 10, 0}}, -1, false},
      {"past the end", {{0, 0, 0}, {50, 50, 0}, {100, 10, 0}}, 3, false},
  };
  for (const Case& c : cases) {
    TLine line(nullptr, TElemStatus::Own, &a, &b);
    line.Handles = c.handles;
    EXPECT_EQ(line.CanDeletePoint(c.index), c.can) << c.what;
  }
}

TEST_F(TFixture, InsertAndDeleteABendPoint) {
  TLine line(nullptr, TElemStatus::Own, nullptr, nullptr);
  line.SetContext(&ctx);
  line.Handles = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
  line.RebuildPoints();
  EXPECT_EQ(line.InsertPointAt(50, 50), -1);
  // The click lies 2 beside the vertical segment, so the new point is projected onto it at (100,
  // 40). The result is the new handle's index, between old handles 1 and 2; a click away from the
  // line gives -1.
  EXPECT_EQ(line.InsertPointAt(102, 40), 2);
  EXPECT_EQ(line.Handles[2].Pos(), (TGPoint{100, 40}));
  EXPECT_EQ(line.Points.size(), 4u);
  EXPECT_TRUE(line.DeleteSelectedPoint(2));
  EXPECT_EQ(line.Points.size(), 3u);
  // One save for the insertion and one for the deletion; the missed click saved nothing.
  EXPECT_EQ(line.Saves, 2);
}

TEST_F(TFixture, LineEndDragAttachesMovedEndsAndSaves) {
  TBox a(0, 0, 20, 20), b(100, 50, 20, 20), c(200, 50, 20, 20);
  TLine line(nullptr, TElemStatus::Own, &a, &b);
  line.SetContext(&ctx);
  // The zeros in the end handles do not matter, because attached ends get their coordinates from
  // the boxes.
  line.Handles = {{0, 0, 1}, {60, 10, 0}, {0, 0, 2}};
  line.RebuildPoints();
  line.BeginDrag(60, 10);
  line.HandleIndex = 1;
  line.DragHandle(0, 20);
  // Changes the end box in the middle of the drag. EndDrag then has to move the end point to the
  // new box, (200, 60), and shift the line from the old box's list to the new one's.
  line.EndElem = &c;
  line.EndDrag();
  EXPECT_EQ(line.Points.back(), (TGPoint{200, 60}));
  EXPECT_EQ(line.Handles[1].Pos(), (TGPoint{60, 30}));
  EXPECT_EQ(line.Saves, 1);
  EXPECT_TRUE(b.AttachedLines.empty());
  EXPECT_EQ(c.AttachedLines.size(), 1u);
}

TEST_F(TFixture, RubberSegmentWithoutLengthAddsNothing) {
  TLine line(nullptr, TElemStatus::Own, nullptr, nullptr);
  line.BeginSegment(5, 5);
  EXPECT_FALSE(line.EndSegment(5, 5));
  EXPECT_TRUE(line.Handles.empty());
  // The first segment with a length adds two handles, its start and its end. Had the rejected try
  // above left its start behind, the count would be 3.
  line.BeginSegment(5, 5);
  line.DragHandle(10, 0);
  EXPECT_TRUE(line.EndSegment(15, 5));
  ASSERT_EQ(line.Handles.size(), 2u);
  EXPECT_EQ(line.Handles[1].Pos(), (TGPoint{15, 5}));
}

TEST_F(TFixture, ArrowHeadsOfFullAndHalfAttachedLines) {
  TBox a(0, 0, 20, 20), b(100, 0, 20, 20);
  TLine full(nullptr, TElemStatus::Own, &a, &b);
  full.Arrow = true;
  full.SetContext(&ctx);
  full.RebuildPoints();  // (20, 10) -> (100, 10)
  TRecordingCanvas canvas;
  // The shaft stops at x = 89, short of the tip at 100, and the head is drawn as two strokes from
  // the tip, each going 10 back and 6 to the side.
  full.Draw(canvas);
  EXPECT_EQ(canvas.Joined(),
            "0 polyline 20,10 89,10\n"
            "0 polyline 100,10 90,16 100,10 90,4\n");
  // With only one end attached the line is dotted and its head has a single stroke; the shaft then
  // runs on to x = 98.
  TLine half(nullptr, TElemStatus::Own, &a, nullptr);
  half.Arrow = true;
  half.SetContext(&ctx);
  half.Handles = {{0, 0, 1}, {100, 10, 0}};
  half.RebuildPoints();
  canvas.Log.clear();
  half.Draw(canvas);
  EXPECT_EQ(canvas.Joined(),
            "0 dotted polyline 20,10 98,10\n"
            "0 dotted polyline 100,10 90,16 100,10\n");
}

TEST_F(TFixture, TransferLinesMovesEndsToTheOverridingBox) {
  TBox old(0, 0, 20, 20, TElemStatus::Inherited), neu(0, 0, 20, 20, TElemStatus::Overriding);
  TBox other(100, 0, 20, 20);
  TLine in(nullptr, TElemStatus::Own, &other, &old), out(nullptr, TElemStatus::Own, &old, &other);
  // Registered by hand, since TransferLines works through the box's list and RebuildPoints is not
  // called here.
  old.AttachLine(&in);
  old.AttachLine(&out);
  old.OverriddenBy = &neu;
  neu.Overridden = &old;
  // Replaces whichever end of a line points at the old box, so one incoming and one outgoing line
  // are needed to cover both.
  old.TransferLines();
  EXPECT_EQ(in.EndElem, &neu);
  EXPECT_EQ(out.StartElem, &neu);
  EXPECT_TRUE(old.AttachedLines.empty());
  EXPECT_EQ(neu.AttachedLines.size(), 2u);
}

// ---- Stored polyline ----------------------------------------------------------------------------

TEST(StoredPolyline, HoldsOnlyBendPointsAsLittleEndianPairs) {
  TidePolyline pl;
  pl.StoreHandles({{1, 2, 1}, {-2, 258, 0}, {7, 7, 2}});
  EXPECT_EQ(pl.Kind, 3);
  // Eight bytes for the one bend point, two 32-bit numbers with the low byte first: -2 is FE FF FF
  // FF, and 258 = 1 x 256 + 2 is 02 01 00 00. The attached ends are left out because the boxes
  // supply them again.
  EXPECT_EQ(pl.Data, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0, 0}));
  // Starts with an unrelated handle to show that loading replaces the list and does not append to
  // it.
  std::vector<TidePoint> back{{9, 9, 2}};
  ASSERT_TRUE(pl.LoadHandles(back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Pos(), (TGPoint{-2, 258}));
  EXPECT_EQ(back[0].Kind, 0);
  // Seven bytes no longer make whole pairs. The load must fail and leave the list empty, not
  // holding the handles of the previous load.
  pl.Data.pop_back();
  EXPECT_FALSE(pl.LoadHandles(back)) << "a damaged value";
  EXPECT_TRUE(back.empty());
}

TEST_F(TFixture, LineLoadedFromItsStoredBendPointsGetsItsEndHandlesBack) {
  TBox a(0, 0, 20, 20), b(100, 50, 20, 20);
  TidePolyline pl;
  pl.StoreHandles({{20, 10, 1}, {60, 35, 0}, {100, 60, 2}});
  TLine line(nullptr, TElemStatus::Own, &a, &b);
  line.SetContext(&ctx);
  ASSERT_TRUE(pl.LoadHandles(line.Handles));
  // Needed after a load: the stored value gave back just the bend point (60, 35), and this call
  // puts the attached ends around it.
  line.RebuildPoints();
  ASSERT_EQ(line.Handles.size(), 3u);
  EXPECT_EQ(line.Handles[0].Kind, 1);
  EXPECT_EQ(line.Handles[2].Kind, 2);
  EXPECT_EQ(line.Points[2], (TGPoint{100, 60}));
}

// ---- Name labels and footnotes ------------------------------------------------------------------

TEST_F(TFixture, NameLabelFollowsItsOwnerAndStoresItsOffset) {
  TBox box(10, 20, 60, 50);
  auto* label = box.AddChild(std::make_unique<TideName>(&box, TElemStatus::Own, "Dev_1"));
  box.SetContext(&ctx);
  // The label starts at its owner's corner and is sized by its text: 5 letters x 6 + 2 = 32 wide,
  // 13 + 2 = 15 high.
  EXPECT_EQ((TGRect{label->Left, label->Top, label->Width, label->Height}),
            (TGRect{10, 20, 32, 15}));
  label->BeginDrag(10, 20);
  label->DragBy(5, -30);
  label->EndDrag();
  EXPECT_EQ(label->Top, -10);
  // Works out the label's place again from the box and the stored offset (5, -30): 20 - 30 = -10
  // is raised to 0, and 10 + 5 = 15 stays. The drag itself had left Top at -10.
  box.LoadGeometry();
  EXPECT_EQ(label->Top, 0) << "a negative place becomes 0";
  EXPECT_EQ(label->Left, 15);
  TRecordingCanvas canvas;
  label->Selected = true;
  box.PaintOverlay(canvas);
  EXPECT_EQ(canvas.Joined(), "text ffffff 16,1 \"Dev_1\"\n") << "selection by colours";
}

TEST_F(TFixture, FootnoteLayoutTable) {
  struct Case { const char* what; std::vector<std::string> text; int w, h; };
  const Case cases[] = {
      {"only empty lines", {"", ""}, 22, 2},
      {"short line", {"ab"}, 22, 15},
      {"long line", {"abcdefghij", "x"}, 62, 28},
  };
  TBox owner(50, 50, 60, 50);
  for (const Case& c : cases) {
    TNote note(&owner, c.text);
    note.SetContext(&ctx);
    EXPECT_EQ((TGRect{note.Left, note.Top, note.Width, note.Height}),
              (TGRect{110, 110, c.w, c.h}))
        << c.what;
  }
}

TEST_F(TFixture, FootnoteMadeSmallerShowsTheLinesThatFitAndMarksTheCut) {
  TBox owner(50, 50, 60, 50);
  TNote note(&owner, {"one", "two", "three", "four"});
  note.SetContext(&ctx);
  // Set after SetContext, which has already sized the note for all four lines; the other order
  // would lose this height.
  note.Height = 2 * 13 + 5;  // two lines fit
  TRecordingCanvas canvas;
  // The dotted connector begins at the anchor (100, 100). Text starts one unit inside the note and
  // goes down 13 per line, and the last line that fits carries the dots.
  note.Paint(canvas);
  EXPECT_EQ(canvas.Joined(),
            "0 dotted polyline 100,100 110,110 126,110\n"
            "text 0 111,111 \"one\"\n"
            "text 0 111,124 \"two...\"\n");
}

}  // namespace
}  // namespace editors
