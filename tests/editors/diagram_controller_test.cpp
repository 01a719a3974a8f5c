// The structure window's mouse and key logic without widgets: tools and cursors, the grid-step
// drag threshold, new instances, links and ports, overriding inherited elements on their first
// change, bend points, the multiple selection, key moves as undo steps, deleting and renaming.
// A small diagram (a frame with an input, two own instances and one inherited instance) and a
// fake model that records what the logic asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "editors/core/diagram_controller.h"
#include "platform/ui_hook.h"
#include "tests/editors/recording_canvas.h"

namespace editors {
namespace {

const TPinType kReal{5, 0, {}};
const TPinType kBool{1, 0, {}};

class TFakeModel : public IStructureModel {
 public:
  std::vector<std::string> InstanceNames;
  std::vector<std::string> LinkNames;
  int Steps = 0;
  int Undos = 0;
  int ClassChanges = 0;
  int Reloads = 0;
  std::vector<std::string> Ports;  // "mode side disp"
  bool PortResult = true;
  std::vector<TideGElement*> Deleted;
  bool NameValid = true;
  std::vector<TideGElement*> EditedPorts;
  std::vector<TstrDevInst*> Opened;
  TstrDevClass* Frame = nullptr;

  void BeginUndoStep() override { ++Steps; }
  void Undo() override { ++Undos; }
  std::unique_ptr<TstrDevInst> NewDeviceInstance(int x, int y, int w, int h) override {
    ++Steps;
    std::string name = NextInstanceName(InstanceNames);
    InstanceNames.push_back(name);
    auto inst = std::make_unique<TstrDevInst>(TElemStatus::Own, name, false);
    inst->Left = x, inst->Top = y, inst->Width = w, inst->Height = h;
    inst->AddPin("a", true, {4, 0.5, 0, 0}, kReal, 201, TElemStatus::Own);
    return inst;
  }
  std::unique_ptr<TstrLink> NewLink(TstrItfComp* pin) override {
    ++Steps;
    LinkNames.push_back(NextLinkName(LinkNames));
    return std::make_unique<TstrLink>(Frame, TElemStatus::Own, pin, nullptr);
  }
  bool NewPort(TStrMode mode, int side, double disp) override {
    Ports.push_back(std::to_string(static_cast<int>(mode)) + " " + std::to_string(side) + " " +
                    std::to_string(disp).substr(0, 4));
    return PortResult;
  }
  void ClassChanged() override { ++ClassChanges; }
  void PostReload() override { ++Reloads; }
  std::string ObjectName(TideGElement* e) override {
    if (auto* inst = dynamic_cast<TstrDevInst*>(e)) return inst->NameLabel->Name();
    if (auto* pin = dynamic_cast<TstrItfComp*>(e)) return pin->NameLabel->Name();
    return "";
  }
  void DeleteObject(TideGElement* e) override { Deleted.push_back(e); }
  bool CheckNewName(const std::string&) override { return NameValid; }
  void StoreName(TideName*, const std::string& name) override { Names.push_back(name); }
  std::vector<std::string> Names;
  void EditPort(TstrItfComp* pin) override { EditedPorts.push_back(pin); }
  void OpenInstance(TstrDevInst* inst) override { Opened.push_back(inst); }
};

// Frame (20,20)-(320,220) with input "u" on its left side at the middle; Dev_1 at (60,60) and
// Dev_3 at (200,60), 60 by 50, each with input "a" on the left and output "b" on the right (b of
// Dev_3 boolean); the inherited instance "Base_1" at (60,150).
struct TControllerFixture : ::testing::Test {
  testing::TRecordingHost host;
  testing::TFixedMetrics metrics;
  TDiagramContext ctx{&host, &metrics, {}, 1.0};
  TFakeModel model;
  std::unique_ptr<TDiagramController> c;
  TstrDevClass* frame = nullptr;
  TstrDevInst* dev1 = nullptr;
  TstrDevInst* dev3 = nullptr;
  TstrDevInst* base1 = nullptr;
  TstrLink* inheritedLink = nullptr;
  std::vector<platform::TMsgAnswer> answers;
  std::vector<std::string> boxes;
  platform::TMessageBoxHook oldHook;

  void SetUp() override {
    oldHook = platform::SetMessageBoxHook(
        [this](const std::string& text, const std::string& caption, platform::TMsgButtons,
               platform::TMsgIcon) {
          boxes.push_back(caption + ": " + text);
          if (answers.empty()) return platform::TMsgAnswer::Ok;
          auto a = answers.front();
          answers.erase(answers.begin());
          return a;
        });
    Build(1);
  }
  void TearDown() override { platform::SetMessageBoxHook(oldHook); }

  // With `withLink`, an inherited link from Base_1's output with bend points at (200,175) and
  // (250,175), its end free.
  void Build(int grid, bool withLink = false) {
    ctx.Style.Grid = grid;
    c.reset();  // the old controller gives the context back to the host first
    c = std::make_unique<TDiagramController>(model, ctx);
    std::vector<std::unique_ptr<TideGElement>> all;
    auto f = std::make_unique<TstrDevClass>(TElemStatus::Own, true);
    f->Left = 20, f->Top = 20, f->Width = 300, f->Height = 200;
    f->AddPin("u", true, {4, 0.5, 0, 0}, kReal, 101, TElemStatus::Own);
    f->SetContext(&ctx);
    f->LoadGeometry();
    frame = f.get();
    model.Frame = frame;
    all.push_back(std::move(f));
    auto inst = [&](const char* name, int l, int t, TElemStatus st, const TPinType& out) {
      auto e = std::make_unique<TstrDevInst>(st, name, false);
      e->Left = l, e->Top = t, e->Width = 60, e->Height = 50;
      e->AddPin("a", true, {4, 0.5, 0, 0}, kReal, 201, st);
      e->AddPin("b", false, {2, 0.5, 0, 0}, out, 202, st);
      for (auto& child : e->Children)
        if (auto* pin = dynamic_cast<TstrItfComp*>(child.get()))
          pin->TypeCheck = [](const TPinType& a, const TPinType& b) { return a.ExpType == b.ExpType; };
      e->SetContext(&ctx);
      e->LoadGeometry();
      TstrDevInst* raw = e.get();
      all.push_back(std::move(e));
      return raw;
    };
    dev1 = inst("Dev_1", 60, 60, TElemStatus::Own, kReal);
    dev3 = inst("Dev_3", 200, 60, TElemStatus::Own, kBool);
    base1 = inst("Base_1", 60, 150, TElemStatus::Inherited, kReal);
    model.InstanceNames = {"Dev_1", "Dev_3", "Base_1"};
    if (withLink) {
      auto l = std::make_unique<TstrLink>(frame, TElemStatus::Inherited, base1->PinOfPort(202),
                                          nullptr);
      l->Handles = {{0, 0, 1}, {200, 175, 0}, {250, 175, 0}};
      l->SetContext(&ctx);
      l->RebuildPoints();
      inheritedLink = l.get();
      all.push_back(std::move(l));
    }
    c->SetElements(std::move(all));
  }

  // A drag as the mouse makes it: hover, press, moves, release.
  void Drag(TGPoint from, std::vector<TGPoint> path, bool shift = false) {
    c->Move(from.X, from.Y);
    c->Press(from.X, from.Y, shift);
    for (TGPoint p : path) c->Move(p.X, p.Y);
    TGPoint end = path.empty() ? from : path.back();
    c->Release(end.X, end.Y);
  }
  TstrLink* LastLink() const {
    auto all = c->Elements();
    return dynamic_cast<TstrLink*>(all.back());
  }
};

TEST(StructureNames, NextFreeNumbers) {
  struct Case { std::vector<std::string> used; std::string inst, link; };
  const Case cases[] = {
      {{}, "Dev_1", "Link_1"},
      {{"Dev_1", "Dev_3"}, "Dev_2", "Link_3"},
      {{"Dev_2", "dev_1"}, "Dev_1", "Link_3"},  // capitals distinguished
      {{"Link_1", "Link_3"}, "Dev_1", "Link_4"},  // two links, the third name taken
  };
  for (const Case& k : cases) {
    EXPECT_EQ(NextInstanceName(k.used), k.inst);
    EXPECT_EQ(NextLinkName(k.used), k.link);
  }
}

TEST_F(TControllerFixture, NewInstanceToolPlacesTheNextFreeNameAtTheClickWithTheDefaultBox) {
  c->InstanceTool();
  c->Move(150, 180);
  EXPECT_EQ(c->Cursor(), TCursorId::Plus);  // the frame's free area
  c->Press(150, 180, false);
  c->Release(150, 180);
  auto* made = dynamic_cast<TstrDevInst*>(c->Elements().back());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->NameLabel->Name(), "Dev_2");
  EXPECT_EQ(made->Left, 150);
  EXPECT_EQ(made->Top, 170);  // shifted up from the click to lie inside the frame (bottom 220)
  EXPECT_EQ(made->Width, 60);
  EXPECT_EQ(made->Height, 50);
  EXPECT_GE(made->Stores, 1);
  EXPECT_FALSE(frame->Movable);
  EXPECT_EQ(c->Mode(), TStrMode::Select);
  EXPECT_EQ(c->Selected(), made);
}

TEST_F(TControllerFixture, NewInstanceToolDragsTheBoxAndRefusesPressesOffTheFrame) {
  c->InstanceTool();
  // Outside the frame and over an instance the cursor says no-drop and a press does nothing.
  for (TGPoint p : {TGPoint{400, 300}, TGPoint{80, 80}}) {
    c->Move(p.X, p.Y);
    EXPECT_EQ(c->Cursor(), TCursorId::NoDrop);
    c->Press(p.X, p.Y, false);
    c->Release(p.X, p.Y);
  }
  EXPECT_EQ(c->Elements().size(), 4u);
  EXPECT_EQ(c->Mode(), TStrMode::NewInstance);
  // Inside, the bottom-right corner follows the mouse.
  c->Move(150, 130);
  c->Press(150, 130, false);
  c->Move(250, 200);
  c->Release(250, 200);
  auto* made = dynamic_cast<TstrDevInst*>(c->Elements().back());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Width, 100);
  EXPECT_EQ(made->Height, 70);
}

TEST_F(TControllerFixture, GridStepHoldsBackTheDragThenMovesInWholeSteps) {
  Build(5);
  c->Move(100, 95);
  EXPECT_EQ(c->Cursor(), TCursorId::Move);
  c->Press(100, 95, false);
  EXPECT_EQ(c->Selected(), dev1);
  c->Move(105, 100);  // 5 pixels: no drag yet
  EXPECT_FALSE(c->Dragging());
  c->Move(106, 95);  // beyond the step: the drag starts, nothing moves yet
  EXPECT_TRUE(c->Dragging());
  c->Move(103, 96);  // 3 pixels from the press point: below the step
  EXPECT_EQ(dev1->Left, 60);
  c->Move(113, 97);  // 13 pixels: the whole displacement
  EXPECT_EQ(dev1->Left, 73);
  EXPECT_EQ(dev1->Top, 62);
  c->Release(113, 97);
  EXPECT_EQ(model.Steps, 1);
  EXPECT_GE(dev1->Stores, 1);
  EXPECT_FALSE(c->Dragging());
}

TEST_F(TControllerFixture, PressOnSmallJitterSelectsWithoutAStep) {
  Build(5);
  Drag({100, 95}, {{102, 97}});
  EXPECT_EQ(c->Selected(), dev1);
  EXPECT_EQ(dev1->Left, 60);
  EXPECT_EQ(model.Steps, 0);
}

TEST_F(TControllerFixture, LinkFromAnOutputToACompatibleInputAttachesBothEnds) {
  TstrItfComp* out = dev1->PinOfPort(202);  // real output, right side of Dev_1: x 120..130
  TstrItfComp* in = dev3->PinOfPort(201);   // real input, left side of Dev_3: x 190..200
  c->LinkTool();
  c->Move(125, 85);
  EXPECT_EQ(c->Cursor(), TCursorId::Attach);
  c->Press(125, 85, false);
  c->Move(160, 85);
  EXPECT_EQ(c->Cursor(), TCursorId::Plus);
  c->Move(195, 85);
  EXPECT_EQ(c->Cursor(), TCursorId::Attach);
  c->Release(195, 85);
  TstrLink* link = LastLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->StartElem, out);
  EXPECT_EQ(link->EndElem, in);
  EXPECT_FALSE(link->Rubber);
  EXPECT_GE(link->Stores, 1);
  EXPECT_EQ(link->Points.front(), out->GetConnectionPoint());
  EXPECT_EQ(link->Points.back(), in->GetConnectionPoint());
  EXPECT_EQ(model.LinkNames, std::vector<std::string>{"Link_1"});
  EXPECT_EQ(model.Undos, 0);
  EXPECT_EQ(c->Mode(), TStrMode::Select);
  // The input now holds a link: a second link cannot end there (no attach cursor).
  c->LinkTool();
  c->Move(195, 85);
  EXPECT_EQ(c->Cursor(), TCursorId::Plus);
}

TEST_F(TControllerFixture, LinkToAnIncompatibleInputEndsFreeAndAStillLinkIsUndone) {
  // Dev_3's output is boolean, Dev_1's input real: the link ends free at the release point.
  c->LinkTool();
  c->Move(265, 85);
  c->Press(265, 85, false);
  c->Move(70, 85);
  c->Move(55, 85);
  EXPECT_EQ(c->Cursor(), TCursorId::Plus);
  c->Release(55, 85);
  TstrLink* link = LastLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->EndElem, nullptr);
  EXPECT_EQ(link->Points.back(), (TGPoint{55, 85}));
  EXPECT_EQ(model.Undos, 0);
  // A link released where it was pressed goes away through its own step.
  c->LinkTool();
  c->Move(15, 120);  // the frame's input
  EXPECT_EQ(c->Cursor(), TCursorId::Attach);
  c->Press(15, 120, false);
  c->Release(15, 120);
  EXPECT_EQ(model.Undos, 1);
  EXPECT_EQ(c->Selected(), nullptr);
}

// A release a few pixels off a pin (beyond its tip, beside it, or just inside the box it sits on)
// attaches the link there, as a release right on it does.
TEST_F(TControllerFixture, ALinkReleasedAFewPixelsOffAPinAttachesToIt) {
  const TGPoint releases[] = {{195, 85}, {186, 85}, {184, 85}, {195, 93}, {195, 77}, {203, 86}};
  for (TGPoint at : releases) {
    Build(1);
    TstrItfComp* out = dev1->PinOfPort(202);  // x 120..130, tip at 131
    TstrItfComp* in = dev3->PinOfPort(201);   // x 190..200, tip at 189
    c->LinkTool();
    Drag({125, 85}, {{150, 85}, {175, 85}, {at.X, at.Y}});
    TstrLink* link = LastLink();
    ASSERT_NE(link, nullptr) << at.X << "," << at.Y;
    EXPECT_EQ(link->StartElem, out) << at.X << "," << at.Y;
    EXPECT_EQ(link->EndElem, in) << at.X << "," << at.Y;
    EXPECT_EQ(link->Points.back(), in->GetConnectionPoint()) << at.X << "," << at.Y;
  }
  // A press a few pixels off the output starts there too.
  Build(1);
  c->LinkTool();
  c->Move(134, 87);
  EXPECT_EQ(c->Cursor(), TCursorId::Attach);
  Drag({134, 87}, {{160, 85}, {195, 85}});
  ASSERT_NE(LastLink(), nullptr);
  EXPECT_EQ(LastLink()->StartElem, dev1->PinOfPort(202));
  EXPECT_EQ(LastLink()->EndElem, dev3->PinOfPort(201));
  // Far from every pin the end stays free where it was released.
  Build(1);
  c->LinkTool();
  Drag({125, 85}, {{150, 85}, {160, 100}});
  ASSERT_NE(LastLink(), nullptr);
  EXPECT_EQ(LastLink()->EndElem, nullptr);
  EXPECT_EQ(LastLink()->Points.back(), (TGPoint{160, 100}));
}

// A link between an instance's output and an output of the frame is drawn in either direction,
// released on the frame's pin or a few pixels inside the frame beside it, and is kept from the
// output to the frame's pin.
TEST_F(TControllerFixture, ALinkToTheFramesOutputIsDrawnInEitherDirection) {
  struct Case {
    bool fromInstance;
    TGPoint framePoint;
  } cases[] = {{true, {325, 120}}, {true, {317, 123}}, {false, {325, 120}}, {false, {318, 118}}};
  for (const Case& k : cases) {
    Build(1);
    TstrItfComp* v = frame->AddPin("v", false, {2, 0.5, 0, 0}, kReal, 102, TElemStatus::Own);
    TstrItfComp* out = dev1->PinOfPort(202);
    c->LinkTool();
    const TGPoint from = k.fromInstance ? TGPoint{125, 85} : k.framePoint;
    const TGPoint to = k.fromInstance ? k.framePoint : TGPoint{125, 85};
    c->Move(from.X, from.Y);
    EXPECT_EQ(c->Cursor(), TCursorId::Attach) << k.fromInstance << " " << k.framePoint.X;
    Drag(from, {{(from.X + to.X) / 2, 140}, to});
    TstrLink* link = LastLink();
    ASSERT_NE(link, nullptr);
    // Kept from the source to the destination, whichever end it was drawn from.
    EXPECT_EQ(link->StartElem, out) << k.fromInstance << " " << k.framePoint.X;
    EXPECT_EQ(link->EndElem, v) << k.fromInstance << " " << k.framePoint.X;
    EXPECT_EQ(link->Points.front(), out->GetConnectionPoint());
    EXPECT_EQ(link->Points.back(), v->GetConnectionPoint());
    EXPECT_EQ(link->Ends.Comp1, 202u);
    EXPECT_EQ(link->Ends.Comp2, 102u);
  }
}

TEST_F(TControllerFixture, DraggingAnInheritedInstanceOverridesItOnRelease) {
  c->Move(100, 185);
  c->Press(100, 185, false);
  EXPECT_EQ(c->Selected(), base1);
  c->Move(130, 195);
  c->Move(140, 195);
  c->Release(140, 195);
  EXPECT_EQ(base1->OverrideRecords, 1);
  EXPECT_EQ(base1->Status, TElemStatus::Hidden);
  auto* made = dynamic_cast<TstrDevInst*>(c->Selected());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, base1);
  EXPECT_EQ(made->Status, TElemStatus::Overriding);
  EXPECT_EQ(made->Left, 100);
  EXPECT_EQ(made->Top, 160);
  EXPECT_GE(made->Stores, 1);
  EXPECT_EQ(base1->Stores, 0);
  EXPECT_EQ(model.Steps, 1);
  EXPECT_TRUE(c->TakeRepaintAll());
}

TEST_F(TControllerFixture, KeyMovesAreUndoStepsAndOverrideInheritedInstances) {
  c->Press(100, 95, false);
  c->Release(100, 95);
  c->Key(kKeyRight);
  EXPECT_EQ(dev1->Left, 61);
  EXPECT_EQ(model.Steps, 1);
  c->Key(65);  // not an arrow
  EXPECT_EQ(model.Steps, 1);

  c->Press(100, 185, false);
  c->Release(100, 185);
  c->Key(kKeyDown);
  EXPECT_EQ(base1->Status, TElemStatus::Hidden);
  auto* made = dynamic_cast<TstrDevInst*>(c->Selected());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Status, TElemStatus::Overriding);
  EXPECT_EQ(made->Top, 151);
  EXPECT_EQ(model.Steps, 2);
}

TEST_F(TControllerFixture, SelectAllGathersTheInstancesAndAKeyMovesTheOwnOnesAsOneStep) {
  c->SelectAllInstances();
  EXPECT_EQ(c->MultiSelection(), (std::vector<TideGElement*>{dev1, dev3, base1}));
  c->Key(kKeyUp);
  EXPECT_EQ(dev1->Top, 59);
  EXPECT_EQ(dev3->Top, 59);
  EXPECT_EQ(base1->Top, 150);  // inherited: stays where its class put it
  EXPECT_EQ(model.Steps, 1);
}

TEST_F(TControllerFixture, FramePinMovesByKeyOnlyAlongItsSide) {
  TstrItfComp* u = frame->PinOfPort(101);  // left side
  c->SetSelected(u);
  const int top = u->Top;
  c->Key(kKeyLeft);  // across the side: nothing
  EXPECT_EQ(model.Steps, 0);
  c->Key(kKeyDown);
  EXPECT_EQ(u->Top, top + 1);
  EXPECT_EQ(model.ClassChanges, 1);
}

TEST_F(TControllerFixture, ShiftGathersInstancesAndTheGroupMovesTogether) {
  c->Move(100, 95);
  c->Press(100, 95, false);
  c->Release(100, 95);
  c->Press(240, 95, true);
  c->Release(240, 95);
  EXPECT_EQ(c->Selected(), nullptr);
  EXPECT_EQ(c->MultiSelection(), (std::vector<TideGElement*>{dev1, dev3}));
  EXPECT_TRUE(c->Commands().CanAlign);
  // Shift on a pin keeps the group as it is; Shift on empty space clears it.
  c->Press(25, 120, true);
  c->Release(25, 120);
  EXPECT_EQ(c->MultiSelection().size(), 2u);
  Drag({240, 95}, {{245, 100}, {250, 105}});
  EXPECT_EQ(dev1->Left, 70);
  EXPECT_EQ(dev3->Left, 210);
  EXPECT_EQ(model.Steps, 1);
  c->Press(400, 400, true);
  EXPECT_TRUE(c->MultiSelection().empty());
  EXPECT_FALSE(dev1->MultiSelected);
}

// A click, a Shift+click and the drag of own instances name what they change, so that a view
// that keeps what it measured of every element measures only those again; a drag that overrides
// an inherited instance changes the diagram's elements and is a change of all.
TEST_F(TControllerFixture, ClicksAndDragsOfOwnInstancesNameWhatTheyChange) {
  c->TakeLayoutChanges();
  auto changes = [&] { return c->TakeLayoutChanges(); };
  c->Move(100, 95);
  EXPECT_FALSE(changes().All) << "a pointer that only moves";
  c->Press(100, 95, false);
  c->Release(100, 95);
  EXPECT_EQ(c->Selected(), dev1);
  EXPECT_FALSE(changes().All) << "a click";
  c->Move(240, 95);
  c->Press(240, 95, true);
  c->Release(240, 95);
  EXPECT_EQ(c->MultiSelection(), (std::vector<TideGElement*>{dev1, dev3}));
  EXPECT_FALSE(changes().All) << "a Shift+click";
  c->Press(240, 95, false);
  c->Move(241, 95);  // within the grid step
  EXPECT_FALSE(changes().All) << "a press that waits within the grid step";
  c->Move(250, 95);
  c->Move(260, 95);
  c->Release(260, 95);
  EXPECT_EQ(dev1->Left, 80);
  EXPECT_EQ(dev3->Left, 220);
  EXPECT_EQ(model.Steps, 1);
  const TLayoutChanges dragged = changes();
  EXPECT_FALSE(dragged.All) << "the drag of a group of own instances";
  for (TideGElement* e : {static_cast<TideGElement*>(dev1), static_cast<TideGElement*>(dev3)})
    EXPECT_NE(std::find(dragged.Moved.begin(), dragged.Moved.end(), e), dragged.Moved.end());
  EXPECT_TRUE(c->TakeRepaintAll());
  // Hits find the instances at their new places, whether the view took the changes or not.
  for (bool taken : {false, true}) {
    if (taken) changes();
    c->Move(65, 105);
    c->Press(65, 105, false);
    c->Release(65, 105);
    EXPECT_EQ(c->Selected(), frame) << "where Dev_1 was";
    c->Move(125, 105);
    c->Press(125, 105, false);
    c->Release(125, 105);
    EXPECT_EQ(c->Selected(), dev1) << "where Dev_1 is now";
  }
  c->SelectAllInstances();
  changes();
  Drag({100, 95}, {{110, 95}});
  EXPECT_TRUE(changes().All) << "a drag that overrides an inherited instance";
}

TEST_F(TControllerFixture, ADraggedGroupOverridesItsInheritedInstancesAsASingleDragDoes) {
  c->SelectAllInstances();
  Drag({100, 95}, {{105, 100}, {110, 105}});
  EXPECT_EQ(dev1->Left, 70);
  EXPECT_EQ(base1->OverrideRecords, 1);
  EXPECT_EQ(base1->Status, TElemStatus::Hidden);
  EXPECT_EQ(base1->Stores, 0);
  ASSERT_EQ(c->MultiSelection().size(), 3u);
  auto* made = dynamic_cast<TstrDevInst*>(c->MultiSelection()[2]);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, base1);
  EXPECT_EQ(made->Status, TElemStatus::Overriding);
  EXPECT_TRUE(made->MultiSelected);
  EXPECT_EQ(made->Left, 70);
  EXPECT_EQ(made->Top, 160);
  EXPECT_GE(made->Stores, 1);
  EXPECT_EQ(model.Steps, 1);
  EXPECT_TRUE(c->TakeRepaintAll());
}

TEST_F(TControllerFixture, APlacedInheritedInstanceIsOverriddenAndStoredInOneStep) {
  EXPECT_FALSE(c->PlaceInstance(base1, 60, 150, 60, 50));  // where it is: nothing to do
  EXPECT_EQ(model.Steps, 0);
  EXPECT_TRUE(c->PlaceInstance(base1, 90, 170, 80, 40));
  EXPECT_EQ(model.Steps, 1);
  EXPECT_EQ(base1->Status, TElemStatus::Hidden);
  EXPECT_EQ(base1->Stores, 0);
  auto* made = dynamic_cast<TstrDevInst*>(c->Elements().back());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Status, TElemStatus::Overriding);
  EXPECT_EQ((std::array<int, 4>{made->Left, made->Top, made->Width, made->Height}),
            (std::array<int, 4>{90, 170, 80, 40}));
  EXPECT_GE(made->Stores, 1);
}

TEST_F(TControllerFixture, PortToolsActOnlyOnTheFrameBorder) {
  c->PortTool(false);
  c->Move(150, 120);
  EXPECT_EQ(c->Cursor(), TCursorId::Plus);
  c->Press(150, 120, false);
  c->Release(150, 120);
  EXPECT_TRUE(model.Ports.empty());
  c->Move(320, 70);
  EXPECT_EQ(c->Cursor(), TCursorId::Point);
  c->Press(320, 70, false);
  c->Release(320, 70);
  EXPECT_EQ(model.Ports, std::vector<std::string>{"5 2 0.25"});
  EXPECT_EQ(model.Steps, 1);
  EXPECT_EQ(model.Reloads, 1);
  EXPECT_EQ(model.ClassChanges, 1);
  EXPECT_EQ(c->Mode(), TStrMode::Select);
  // The class window places nothing: the step is undone.
  model.PortResult = false;
  c->SetMode(TStrMode::PendingInput);
  c->Move(170, 20);
  c->Press(170, 20, false);
  EXPECT_EQ(model.Undos, 1);
}

TEST_F(TControllerFixture, BendPointsOfAnInheritedLinkGoToItsOverride) {
  Build(1, true);
  TstrLink* raw = inheritedLink;
  c->SetSelected(raw);
  EXPECT_FALSE(c->Commands().CanDel);
  EXPECT_TRUE(c->Commands().DelPoint);
  c->DelPointTool();
  c->Move(150, 200);  // on the line, not on a point
  EXPECT_EQ(c->Cursor(), TCursorId::Plus);
  c->Move(200, 175);
  EXPECT_EQ(c->Cursor(), TCursorId::Hand);
  c->Press(200, 175, false);
  c->Release(200, 175);
  EXPECT_EQ(raw->Status, TElemStatus::Hidden);
  EXPECT_EQ(raw->OverrideRecords, 1);
  auto* made = dynamic_cast<TstrLink*>(c->Selected());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Status, TElemStatus::Overriding);
  EXPECT_EQ(made->Handles.size(), 2u);
  EXPECT_EQ(raw->Handles.size(), 3u);  // the inherited link keeps its points
  EXPECT_GE(made->Stores, 1);
  EXPECT_EQ(model.Steps, 1);
  EXPECT_EQ(c->Mode(), TStrMode::Select);
  // Adding a point to the overriding link: no second override.
  c->AddPointTool();
  c->Move(225, 175);
  EXPECT_EQ(c->Cursor(), TCursorId::Point);
  c->Press(225, 175, false);
  EXPECT_EQ(made->Handles.size(), 3u);
  EXPECT_EQ(raw->OverrideRecords, 1);
  EXPECT_EQ(model.Steps, 2);
}

// A drag of an inherited link that leaves it in place opens no step and makes no redefinition;
// its ends stay on their pins; a drag that moves its bend points gives them to the redefinition.
TEST_F(TControllerFixture, AnInheritedLinkIsRedefinedOnlyByADragThatMovesIt) {
  Build(1, true);
  TstrLink* raw = inheritedLink;
  const std::vector<TGPoint> before = raw->Points;
  ASSERT_EQ(before.size(), 3u);  // from Base_1.b by (200,175) to a free end at (250,175)
  struct Case {
    const char* what;
    TGPoint from;
    std::vector<TGPoint> path;
  };
  for (const Case& k : {Case{"there and back", {225, 175}, {{225, 185}, {225, 195}, {225, 175}}},
                        Case{"free end", {250, 175}, {{260, 185}, {280, 200}}},
                        Case{"pinned end", before.front(), {{before.front().X + 10, 190}}}}) {
    c->SetSelected(raw);
    Drag(k.from, k.path);
    EXPECT_EQ(model.Steps, 0) << k.what;
    EXPECT_EQ(raw->OverrideRecords, 0) << k.what;
    EXPECT_EQ(raw->Status, TElemStatus::Inherited) << k.what;
    EXPECT_EQ(raw->Points, before) << k.what;
  }
  Drag({225, 175}, {{225, 185}, {225, 195}});
  EXPECT_EQ(model.Steps, 1);
  EXPECT_EQ(raw->OverrideRecords, 1);
  auto* made = dynamic_cast<TstrLink*>(c->Selected());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Status, TElemStatus::Overriding);
  const std::vector<TGPoint> moved{before[0], {200, 195}, {250, 195}};
  EXPECT_EQ(made->Points, moved);
  ASSERT_EQ(made->Handles.size(), 3u);
  EXPECT_EQ(made->Handles[1].Pos(), (TGPoint{200, 195}));
  EXPECT_EQ(made->Handles[2].Pos(), (TGPoint{250, 195}));
  EXPECT_GE(made->Stores, 1);
}

TEST_F(TControllerFixture, DeleteAsksAndRefusesInheritedElements) {
  c->SetSelected(base1);
  EXPECT_FALSE(c->DeleteSelection());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "This element is inherited: Inherited element can't be deleted");
  EXPECT_TRUE(model.Deleted.empty());

  struct Case { TideGElement* e; std::string question; };
  const Case cases[] = {
      {dev1, "Confirm: Do you want to delete device \"Dev_1\" ?"},
      {frame->PinOfPort(101), "Confirm: Do you want to delete input \"u\" ?"},
  };
  for (const Case& k : cases) {
    boxes.clear();
    c->SetSelected(k.e);
    answers = {platform::TMsgAnswer::No};
    EXPECT_FALSE(c->DeleteSelection());
    answers = {platform::TMsgAnswer::Yes};
    EXPECT_TRUE(c->DeleteSelection());
    EXPECT_EQ(boxes, (std::vector<std::string>{k.question, k.question}));
    EXPECT_EQ(model.Deleted.back(), k.e);
    EXPECT_EQ(c->Selected(), nullptr);
  }
  EXPECT_EQ(model.Steps, 2);
  // The diagram drops what was deleted without a rebuild.
  EXPECT_EQ(model.Reloads, 0);
  EXPECT_EQ(c->Elements().size(), 3u);
  EXPECT_TRUE(frame->PinOfPort(101) == nullptr);
  // A pin of an instance box is not deleted on its own.
  c->SetSelected(dev3->PinOfPort(201));
  EXPECT_FALSE(c->DeleteSelection());
  EXPECT_EQ(model.Deleted.size(), 2u);
}

TEST_F(TControllerFixture, RenamingALabelChecksTheNameAndIsAnUndoStep) {
  TstrItfCompName* label = dev1->NameLabel;
  c->SetSelected(label);
  EXPECT_TRUE(c->Commands().CanEdit);
  ASSERT_TRUE(c->BeginNameEdit());
  EXPECT_EQ(c->Mode(), TStrMode::Rename);
  EXPECT_EQ(c->LabelToEdit(), label);
  model.NameValid = false;
  c->EndNameEdit(true, "Dev_3");
  EXPECT_EQ(label->Name(), "Dev_1");
  EXPECT_EQ(model.Steps, 0);
  EXPECT_EQ(c->Mode(), TStrMode::Select);

  model.NameValid = true;
  ASSERT_TRUE(c->BeginNameEdit());
  c->EndNameEdit(false, "Pump");  // Escape
  EXPECT_EQ(label->Name(), "Dev_1");
  ASSERT_TRUE(c->BeginNameEdit());
  c->EndNameEdit(true, "Pump");
  EXPECT_EQ(label->Name(), "Pump");
  EXPECT_EQ(model.Names, std::vector<std::string>{"Pump"});
  EXPECT_EQ(model.Steps, 1);
  EXPECT_EQ(model.ClassChanges, 1);

  // A pin label on an instance box is not renamed here; an instance opens its structure; a
  // frame pin its dialog; an inherited element nothing.
  c->SetSelected(dev1->PinOfPort(201)->NameLabel);
  EXPECT_FALSE(c->BeginNameEdit());
  c->SetSelected(dev3);
  c->DoubleClick();
  EXPECT_EQ(model.Opened, std::vector<TstrDevInst*>{dev3});
  c->SetSelected(frame->PinOfPort(101));
  c->DoubleClick();
  EXPECT_EQ(model.EditedPorts.size(), 1u);
  c->SetSelected(base1);
  c->DoubleClick();
  EXPECT_EQ(model.Opened.size(), 1u);
}

TEST_F(TControllerFixture, ChangesReportTheRectanglesToRepaint) {
  c->TakeDirty();
  Drag({100, 95}, {{110, 95}, {120, 95}});
  std::vector<TGRect> dirty = c->TakeDirty();
  ASSERT_FALSE(dirty.empty());
  TGRect all = dirty.front();
  for (const TGRect& r : dirty) all = all.United(r);
  // The old and the new place of Dev_1 are both inside.
  EXPECT_LE(all.Left, 60);
  EXPECT_GE(all.Right, 140);
  EXPECT_TRUE(c->TakeDirty().empty());
  // The downstream host (the view) hears the same rectangles.
  EXPECT_FALSE(host.Rects.empty());
}

}  // namespace
}  // namespace editors
