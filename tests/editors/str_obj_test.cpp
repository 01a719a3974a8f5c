// The structure diagram elements without widgets: pin anchors, rectangles and sides, key moves
// and releases off the border, which pin may join which, instance boxes, links and what a
// sample diagram paints. Displaying a diagram stores nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editors/core/str_obj.h"
#include "tests/editors/recording_canvas.h"
#include "tests/editors/sample_structure.h"

namespace editors {
namespace {

using testing::MakeSampleStructure;
using testing::TRecordingCanvas;
using testing::TRecordingHost;

struct TStrFixture : ::testing::Test {
  TRecordingHost host;
  testing::TFixedMetrics metrics;
  TDiagramContext ctx{&host, &metrics, {}, 1.0};
};

TEST(PinGeometry, AnchorTable) {
  const TGRect box{100, 50, 160, 90};  // 60 wide, 40 high
  struct Case { int side; double disp; TGPoint want; };
  const Case cases[] = {
      {1, 0.0, {100, 50}}, {1, 0.5, {130, 50}}, {2, 0.0, {160, 50}},  // disp 0 on the right: top-right
      {2, 0.25, {160, 60}}, {3, 1.0, {160, 90}},                     // disp 1 at the bottom: bottom-right
      {4, 0.5, {100, 70}}, {3, 0.125, {108, 90}},                    // 7.5 rounds to the even 8
  };
  for (const Case& c : cases)
    EXPECT_EQ(PinAnchor(box, c.side, c.disp), c.want) << c.side << " " << c.disp;
}

TEST(PinGeometry, RectangleAndTipPerSide) {
  const TGPoint a{50, 50};
  struct Case { int side; TGRect rect; TGPoint tip; };
  const Case cases[] = {{1, {46, 40, 54, 50}, {50, 39}},
                        {2, {50, 46, 60, 54}, {61, 50}},
                        {3, {46, 50, 54, 60}, {50, 61}},
                        {4, {40, 46, 50, 54}, {39, 50}}};
  for (const Case& c : cases) {
    EXPECT_EQ(PinRect(a, c.side), c.rect) << c.side;
    EXPECT_EQ(TipPoint(a, c.side), c.tip) << c.side;
  }
  EXPECT_EQ(PinArrow({0, 0}, 4),
            (std::vector<TGPoint>{{10, -2}, {4, -2}, {4, -4}, {0, 0}, {4, 4}, {4, 2}, {10, 2}}));
  EXPECT_EQ(PinArrow({0, 0}, 1),
            (std::vector<TGPoint>{{-2, 10}, {-2, 4}, {-4, 4}, {0, 0}, {4, 4}, {2, 4}, {2, 10}}));
}

TEST_F(TStrFixture, NewInstanceGetsTheDefaultSizeAndAMinimum) {
  struct Case { int w, h; int wantW, wantH; };
  for (const Case& c : {Case{0, 0, 60, 50}, Case{4, 30, 10, 30}, Case{30, -3, 30, 10}}) {
    TstrDevInst inst(TElemStatus::Own, "Dev_1", false);
    inst.IconWidth = 16, inst.IconHeight = 16;
    inst.SetContext(&ctx);
    inst.Left = 10, inst.Top = 10;
    inst.BeginDrag(10, 10);
    inst.Width = c.w, inst.Height = c.h;
    inst.EndDrag();
    EXPECT_EQ(inst.Width, c.wantW);
    EXPECT_EQ(inst.Height, c.wantH);
    EXPECT_EQ(inst.Stores, 1);
    EXPECT_EQ((TGPoint{inst.IconX, inst.IconY}), (TGPoint{c.wantW - 16, c.wantH - 16}));
  }
}

TEST_F(TStrFixture, DisplayingADiagramStoresNothingAndLabelsTakeTheirDefaultPlace) {
  auto s = MakeSampleStructure(&ctx);
  TRecordingCanvas canvas;
  for (TideGElement* e : s.Elements()) e->Draw(canvas);
  EXPECT_EQ(s.Frame->Stores, 0);
  for (auto& i : s.Instances) EXPECT_EQ(i->Stores, 0);
  for (auto& l : s.Links) EXPECT_EQ(l->Stores, 0);
  std::vector<TstrItfComp*> pins;
  for (auto& child : s.Frame->Children) pins.push_back(dynamic_cast<TstrItfComp*>(child.get()));
  for (auto& i : s.Instances)
    for (auto& child : i->Children)
      if (auto* pin = dynamic_cast<TstrItfComp*>(child.get())) pins.push_back(pin);
  for (TstrItfComp* pin : pins) {
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->Stores, 0);
    EXPECT_EQ((TGPoint{pin->Place.PnmX, pin->Place.PnmY}), (TGPoint{})) << "kept unstored";
  }
  // The frame's input "u" on the left at (20, 110), its rectangle from (10, 106): the label goes
  // 11 + 8 left of the rectangle (cut at 0) and 2 down.
  TstrItfComp* u = s.Frame->PinOfPort(101);
  EXPECT_EQ(u->Anchor, (TGPoint{20, 110}));
  EXPECT_EQ((TGPoint{u->NameLabel->Left, u->NameLabel->Top}), (TGPoint{0, 108}));

  // Moving the label stores its offset with the pin.
  u->NameLabel->BeginDrag(0, 0);
  u->NameLabel->DragBy(3, -20);
  u->NameLabel->EndDrag();
  EXPECT_EQ(u->Stores, 1);
  EXPECT_EQ((TGPoint{u->Place.PnmX, u->Place.PnmY}), (TGPoint{3 - 10, 88 - 106}));
}

TEST_F(TStrFixture, WhichPinMayJoinWhich) {
  auto s = MakeSampleStructure(&ctx);
  TstrDevInst* d1 = s.Instances[0].get();
  TstrDevInst* d2 = s.Instances[1].get();
  TstrItfComp* frameIn = s.Frame->PinOfPort(101);
  TstrItfComp* frameOut = s.Frame->PinOfPort(102);
  // Fresh instances without links for the matrix.
  TstrDevInst a(TElemStatus::Own, "A", false), b(TElemStatus::Own, "B", false);
  const TPinType real{5, 0, {}};
  TstrItfComp* aIn = a.AddPin("i", true, {4, 0.5}, real, 1, TElemStatus::Own);
  TstrItfComp* aOut = a.AddPin("o", false, {2, 0.5}, real, 2, TElemStatus::Own);
  TstrItfComp* bIn = b.AddPin("i", true, {4, 0.5}, real, 1, TElemStatus::Own);
  TstrItfComp* bOut = b.AddPin("o", false, {2, 0.5}, real, 2, TElemStatus::Own);
  struct Case { const char* what; TstrItfComp* p; TstrItfComp* q; bool ok; };
  const Case cases[] = {
      {"instance output -> instance input", aOut, bIn, true},
      {"instance input <- instance output", bIn, aOut, true},
      {"frame output with a link <- instance output", frameOut, aOut, false},
      {"two instance outputs", aOut, bOut, false},
      {"two instance inputs", aIn, bIn, false},
      {"frame input -> free instance input", frameIn, bIn, true},
      {"linked instance input <- instance output", d2->PinOfPort(201), aOut, false},
      {"from a linked source", d1->PinOfPort(202), bIn, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.p->Compatible(*c.q), c.ok) << c.what;

  EXPECT_TRUE(d1->PinOfPort(202)->CanAttach(nullptr)) << "a source with a link starts another";
  EXPECT_FALSE(d2->PinOfPort(201)->CanAttach(nullptr)) << "a destination with a link";
  EXPECT_TRUE(bIn->CanAttach(nullptr));
  TstrLink drawn(s.Frame.get(), TElemStatus::Own, aOut, nullptr);
  drawn.Rubber = true;
  EXPECT_TRUE(bIn->CanAttach(&drawn));
  EXPECT_FALSE(bOut->CanAttach(&drawn));
  EXPECT_FALSE(aOut->CanAttach(&drawn)) << "the line already starts here";
  EXPECT_FALSE(d2->PinOfPort(201)->CanAttach(&drawn));
}

TEST_F(TStrFixture, TypesAndSignalParameterListsDecideCompatibility) {
  TstrDevInst a(TElemStatus::Own, "A", false), b(TElemStatus::Own, "B", false);
  auto same = [](const TPinType& x, const TPinType& y) { return x.ExpType == y.ExpType; };
  const TPinType r{5, 0, {}}, i{3, 0, {}};
  struct Case { const char* what; TPinType out, in; bool ok; };
  const Case cases[] = {
      {"same types", r, r, true},
      {"different types", r, i, false},
      {"signals with matching parameters", {17, 1, {r, i}}, {17, 2, {r, i}}, true},
      {"signals, parameter count", {17, 1, {r, i}}, {17, 2, {r}}, false},
      {"signals, second parameter", {17, 1, {r, i}}, {17, 2, {r, r}}, false},
      {"signals without parameters", {17, 1, {}}, {17, 2, {}}, true},
      {"signal and real", {17, 1, {}}, r, false},
  };
  for (const Case& c : cases) {
    TstrItfComp* out = a.AddPin("o", false, {2, 0.5}, c.out, 2, TElemStatus::Own);
    TstrItfComp* in = b.AddPin("i", true, {4, 0.5}, c.in, 1, TElemStatus::Own);
    out->TypeCheck = same;
    EXPECT_EQ(out->Compatible(*in), c.ok) << c.what;
  }
}

TEST_F(TStrFixture, PinReleasesTable) {
  // A frame pin on the top side of (20, 20, 300 x 180) at 0.5: anchor (170, 20). The window moves
  // the anchor during a mouse drag; the pin's release decides where it lands.
  struct Case { const char* what; TGPoint anchor; int side; double disp; int stores; };
  const Case cases[] = {
      {"along the top", {80, 21}, 1, 0.2, 1},
      {"onto the right side", {321, 65}, 2, 0.25, 1},
      {"off the border: back, nothing stored", {170, 60}, 1, 0.5, 0},
      {"just outside the top-left corner: the nearer side", {18, 19}, 1, 0.0, 1},
      {"just outside the top-left corner, nearer the left", {17, 22}, 4, 2.0 / 180, 1},
  };
  for (const Case& c : cases) {
    TstrDevClass frame(TElemStatus::Own, false);
    frame.Left = 20, frame.Top = 20, frame.Width = 300, frame.Height = 180;
    TstrItfComp* pin = frame.AddPin("x", true, {1, 0.5}, {}, 1, TElemStatus::Own);
    frame.SetContext(&ctx);
    pin->BeginDrag(170, 20);
    pin->Anchor = c.anchor;
    pin->DragBy(1, 1);
    pin->EndDrag();
    EXPECT_EQ(pin->Side, c.side) << c.what;
    EXPECT_NEAR(pin->Disp, c.disp, 1e-9) << c.what;
    EXPECT_EQ(pin->Stores, c.stores) << c.what;
  }
}

TEST_F(TStrFixture, KeyMovesPastACornerContinueOnTheAdjacentSide) {
  TstrDevClass frame(TElemStatus::Own, false);
  frame.Left = 0, frame.Top = 0, frame.Width = 100, frame.Height = 50;
  TstrItfComp* pin = frame.AddPin("x", false, {1, 0.02}, {}, 1, TElemStatus::Own);
  frame.SetContext(&ctx);
  ASSERT_EQ(pin->Anchor, (TGPoint{2, 0}));
  pin->MoveByKey(kKeyLeft, 1);
  EXPECT_EQ(pin->Side, 1);
  EXPECT_EQ(pin->Anchor, (TGPoint{1, 0}));
  pin->MoveByKey(kKeyLeft, 1);
  pin->MoveByKey(kKeyLeft, 1);
  EXPECT_EQ(pin->Side, 4) << "past the corner";
  EXPECT_EQ(pin->Anchor, (TGPoint{0, 0}));
  pin->MoveByKey(kKeyDown, 10);
  EXPECT_EQ(pin->Side, 4);
  EXPECT_EQ(pin->Anchor, (TGPoint{0, 10}));
  EXPECT_NEAR(pin->Place.Disp, 0.2, 1e-9);
}

TEST_F(TStrFixture, LinkEndsAndBendPointsAreStoredAndAFreeEndGivesZeros) {
  auto s = MakeSampleStructure(&ctx);
  TstrLink* l = s.Links[1].get();  // Dev_1.b -> Dev_2.a
  l->BeginDrag(0, 0);
  l->EndDrag();  // the two-point line gets its middle bend point
  EXPECT_EQ(l->Ends, (TLinkEnds{11, 202, 12, 201}));
  EXPECT_EQ(l->Stores, 1);
  std::vector<TidePoint> bends;
  ASSERT_TRUE(l->Line.LoadHandles(bends));
  ASSERT_EQ(bends.size(), 1u);
  EXPECT_EQ(bends[0].Pos(), l->Points[1]);

  TstrLink* fromFrame = s.Links[0].get();
  fromFrame->StoreGeometry();
  EXPECT_EQ(fromFrame->Ends, (TLinkEnds{0, 101, 11, 201}));

  TstrLink freeEnd(s.Frame.get(), TElemStatus::Own, s.Instances[1]->PinOfPort(202), nullptr);
  freeEnd.SetContext(&ctx);
  freeEnd.Handles = {{0, 0, 1}, {400, 300, 0}};
  freeEnd.RebuildPoints();
  freeEnd.StoreGeometry();
  EXPECT_EQ(freeEnd.Ends, (TLinkEnds{12, 202, 0, 0}));

  TstrLink inherited(s.Frame.get(), TElemStatus::Inherited, nullptr, nullptr);
  inherited.Handles = {{1, 1, 0}, {5, 5, 0}};
  inherited.Save();
  EXPECT_TRUE(inherited.Line.Data.empty());
  EXPECT_EQ(inherited.Stores, 0);
}

// A link with a free end is dotted and has a small red ring around each free end, drawn solid;
// the pen is as it was afterwards. A link attached at both ends has no ring, and none is drawn
// while the link is dragged. The rings lie inside the link's bounds.
TEST_F(TStrFixture, AFreeEndIsMarkedWithARing) {
  auto s = MakeSampleStructure(&ctx);
  TstrItfComp* from = s.Instances[1]->PinOfPort(202);
  ASSERT_NE(from, nullptr);
  const std::string ringAt400 =
      "ff polyline 406,300 404,304 400,306 396,304 394,300 396,296 400,294 404,296 406,300\n";
  const std::string ringAt100 =
      "ff polyline 106,50 104,54 100,56 96,54 94,50 96,46 100,44 104,46 106,50\n";
  struct Case {
    const char* what;
    TstrItfComp* start;
    std::vector<TidePoint> handles;
    bool dragging;
    std::string marks;
  };
  const TGPoint tip = from->GetConnectionPoint();
  const Case cases[] = {
      {"end free", from, {{tip.X, tip.Y, 1}, {400, 300, 0}}, false, ringAt400},
      {"both free", nullptr, {{100, 50, 0}, {400, 300, 0}}, false, ringAt100 + ringAt400},
      {"end free, dragged", from, {{tip.X, tip.Y, 1}, {400, 300, 0}}, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TstrLink link(s.Frame.get(), TElemStatus::Own, k.start, nullptr);
    link.SetContext(&ctx);
    link.Handles = k.handles;
    link.RebuildPoints();
    link.Dragging = k.dragging;
    TRecordingCanvas canvas;
    link.Paint(canvas);
    ASSERT_FALSE(canvas.Log.empty());
    EXPECT_EQ(canvas.Log[0].rfind("0 dotted polyline", 0), 0u) << canvas.Log[0];
    std::string marks;
    for (std::size_t i = 1; i < canvas.Log.size(); ++i) marks += canvas.Log[i] + "\n";
    EXPECT_EQ(marks, k.marks);
    EXPECT_EQ(canvas.PenColor(), kColorBlack);
    EXPECT_EQ(canvas.PenStyle(), TPenStyle::Solid);
    const TGRect b = link.Bounds();
    EXPECT_LE(b.Left, 394);
    EXPECT_GE(b.Right, 407);
    EXPECT_GE(b.Bottom, 307);
  }
  // Attached at both ends: solid and no ring.
  TRecordingCanvas canvas;
  s.Links[1]->Paint(canvas);
  ASSERT_EQ(canvas.Log.size(), 1u) << canvas.Joined();
  EXPECT_EQ(canvas.Log[0].rfind("0 polyline", 0), 0u) << canvas.Log[0];
}

TEST_F(TStrFixture, ASubclassFrameBecomesItsOwnOnItsFirstMove) {
  TstrDevClass frame(TElemStatus::Inherited, false);
  frame.Left = 20, frame.Top = 20, frame.Width = 100, frame.Height = 100;
  frame.SetContext(&ctx);
  frame.BeginDrag(20, 20);
  frame.EndDrag();
  EXPECT_EQ(frame.Status, TElemStatus::Inherited) << "not moved";
  frame.BeginDrag(20, 20);
  frame.DragBy(5, 0);
  frame.EndDrag();
  EXPECT_EQ(frame.Status, TElemStatus::Overriding);
  EXPECT_TRUE(frame.FrameOwnBox);
  EXPECT_EQ(frame.Stores, 1);
}

TEST_F(TStrFixture, SampleDiagramPaintsItsPrimitives) {
  auto s = MakeSampleStructure(&ctx);
  TRecordingCanvas canvas;
  for (TideGElement* e : s.Elements()) e->Draw(canvas);
  EXPECT_EQ(canvas.Joined(),
            // frame, its input u (filled, pointing in) and output y (open, pointing out)
            "0 polyline 20,20 320,20 320,200 20,200 20,20\n"
            "0 polygon 9,108 15,108 15,106 19,110 15,114 15,112 9,112\n"
            "text 0 1,109 \"u\"\n"
            "0 polyline 321,108 327,108 327,106 331,110 327,114 327,112 321,112\n"
            "text 0 334,109 \"y\"\n"
            // Dev_1 with its label and pins
            "0 rect 80,80,140,130\n"
            "text 0 81,81 \"Dev_1\"\n"
            "0 polygon 69,103 75,103 75,101 79,105 75,109 75,107 69,107\n"
            "text 0 52,104 \"a\"\n"
            "0 polyline 141,103 147,103 147,101 151,105 147,109 147,107 141,107\n"
            "text 0 154,104 \"b\"\n"
            // Dev_2 has a structure: a second rectangle inside
            "0 rect 200,80,260,130\n"
            "0 rect 202,82,258,128\n"
            "text 0 201,81 \"Dev_2\"\n"
            "0 polygon 189,103 195,103 195,101 199,105 195,109 195,107 189,107\n"
            "text 0 172,104 \"a\"\n"
            "0 polyline 261,103 267,103 267,101 271,105 267,109 267,107 261,107\n"
            "text 0 274,104 \"b\"\n"
            // links: frame anchor to tip, tip to tip, tip to frame anchor
            "0 polyline 20,110 69,105\n"
            "0 polyline 151,105 189,105\n"
            "0 polyline 271,105 320,110\n");
}

}  // namespace
}  // namespace editors

namespace editors {
namespace {

TEST_F(TStrFixture, OverridingAnInheritedInstanceHidesItAndMovesItsLinks) {
  auto s = MakeSampleStructure(&ctx);
  TstrDevInst* old = s.Instances[0].get();
  old->Status = TElemStatus::Inherited;
  for (auto& child : old->Children) child->Status = TElemStatus::Inherited;
  // The window dragged it by 5 before asking for the override.
  old->BeginDrag(80, 80);
  old->DragBy(5, 0);
  std::unique_ptr<TideGElement> made = old->Override();
  ASSERT_NE(made, nullptr);
  auto* neu = static_cast<TstrDevInst*>(made.get());
  EXPECT_EQ(old->OverrideRecords, 1);
  EXPECT_EQ(old->Status, TElemStatus::Hidden);
  EXPECT_EQ(old->NameLabel->Status, TElemStatus::Hidden);
  EXPECT_EQ(neu->Status, TElemStatus::Overriding);
  EXPECT_EQ(neu->Left, 85) << "the box as dragged";
  EXPECT_EQ(old->LastOverriding(), neu);
  TstrItfComp* newIn = neu->PinOfPort(201);
  TstrItfComp* newOut = neu->PinOfPort(202);
  ASSERT_NE(newIn, nullptr);
  EXPECT_EQ(old->PinOfPort(201)->Status, TElemStatus::Hidden);
  EXPECT_EQ(s.Links[0]->EndElem, newIn);
  EXPECT_EQ(s.Links[1]->StartElem, newOut);
  EXPECT_EQ(s.Links[0]->Points.back(), (TGPoint{74, 105})) << "the link follows the moved pin";
  EXPECT_EQ(old->Override(), nullptr) << "a hidden element is not overridden again";

  TideGElement* hit = nullptr;
  EXPECT_EQ(old->HitTest(100, 100, hit), THitKind::None);
  TRecordingCanvas canvas;
  old->Draw(canvas);
  EXPECT_TRUE(canvas.Log.empty());
  neu->Draw(canvas);
  EXPECT_EQ(canvas.Log.front(), "800000 rect 85,80,145,130") << "drawn as overriding";
}

TEST_F(TStrFixture, OverridingAnInheritedLinkKeepsItsPointsAndPins) {
  auto s = MakeSampleStructure(&ctx);
  TstrLink* old = s.Links[1].get();
  EXPECT_EQ(old->Override(), nullptr) << "an own link";
  old->Status = TElemStatus::Inherited;
  auto made = old->Override();
  ASSERT_NE(made, nullptr);
  auto* neu = static_cast<TstrLink*>(made.get());
  EXPECT_EQ(old->Status, TElemStatus::Hidden);
  EXPECT_EQ(neu->Points, old->Points);
  EXPECT_EQ(neu->StartElem, old->StartElem);
  EXPECT_EQ(neu->EndElem, old->EndElem);
  auto* dst = static_cast<TstrItfComp*>(neu->EndElem);
  EXPECT_TRUE(dst->HasLink());
  EXPECT_EQ(dst->AttachedLines.back(), neu);
}

}  // namespace
}  // namespace editors

namespace editors {
namespace {

TEST_F(TStrFixture, DraggingTheLabelOfAnInheritedFramePinOverridesThePortAndTheLabelStays) {
  auto s = MakeSampleStructure(&ctx);
  TstrItfComp* old = s.Frame->PinOfPort(101);
  old->Status = TElemStatus::Inherited;
  old->NameLabel->Status = TElemStatus::Inherited;
  // Instance pins and own frame pins are not overridden.
  EXPECT_EQ(s.Instances[0]->PinOfPort(201)->Override(), nullptr);
  EXPECT_EQ(s.Frame->PinOfPort(102)->NameLabel->Override(), nullptr);

  TstrItfCompName* label = old->NameLabel;
  label->BeginDrag(0, 0);
  label->DragBy(10, -40);  // dropped at (10, 68)
  ASSERT_TRUE(label->Changed());
  std::unique_ptr<TideGElement> made = label->Override();
  ASSERT_NE(made, nullptr);
  TstrItfComp* neu = s.Frame->AdoptPin(std::move(made));
  EXPECT_EQ(old->OverrideRecords, 1);
  EXPECT_EQ(old->Status, TElemStatus::Hidden);
  EXPECT_EQ(label->Status, TElemStatus::Hidden);
  EXPECT_EQ(neu->Status, TElemStatus::Overriding);
  EXPECT_EQ(neu->Anchor, old->Anchor);
  EXPECT_EQ((TGPoint{neu->NameLabel->Left, neu->NameLabel->Top}), (TGPoint{10, 68}));
  EXPECT_EQ((TGPoint{neu->Place.PnmX, neu->Place.PnmY}), (TGPoint{0, -38}));
  EXPECT_EQ(s.Links[0]->StartElem, neu) << "the link moved to the new pin";
  EXPECT_EQ(s.Frame->PinOfPort(101), neu) << "the frame answers the overriding pin";
}

}  // namespace
}  // namespace editors

namespace editors {
namespace {

TEST(FrameStatus, ByParentAndOwnBox) {
  struct Case { bool hasParent, parentIsRoot; std::int32_t attr; TElemStatus want; };
  for (const Case& c : {Case{false, false, 0, TElemStatus::Own}, Case{true, true, 16, TElemStatus::Own},
                        Case{true, false, 0, TElemStatus::Inherited},
                        Case{true, false, 16, TElemStatus::Overriding}})
    EXPECT_EQ(FrameStatus(c.hasParent, c.parentIsRoot, c.attr), c.want)
        << c.hasParent << c.parentIsRoot << c.attr;
}

}  // namespace
}  // namespace editors
