// The behaviour-chart window's document and mouse logic without widgets, on a project compiled
// by qxlc: free names, the first node's marker, new transitions, deletions with their questions,
// inherited nodes overridden by a drag, the grid step, the name edit, dropped behaviours, the
// right press and the enabling of the tools.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/core/ide_win_templ.h"
#include "tests/editors/bchart_win_fixture.h"
#include "tests/shell/shell_test_model.h"

namespace {

using editors::TBChartController;
using editors::TBChartDoc;
using editors::TBChartMenu;
using editors::TBChartMode;
using editors::TDiagramEvent;
using editors::TElemStatus;
using editors::TideBChartNode;
using editors::TideTransition;
using editors::TMouseButton;
using platform::TMsgAnswer;

// The window as the document sees it: real undo steps of a window template.
struct TChartWindow final : editors::IBChartWindow {
  explicit TChartWindow(shell::TWorkbench& bench) : templ(bench, posted) {}
  void BeginUndoStep() override {
    templ.BeginUndoStep();
    ++Steps;
  }
  void Undo() override {
    templ.Undo();
    ++Undos;
  }
  void ChartChanged() override {}
  qxtest::TPostedMessages posted;
  shell::TWinTemplCore templ;
  int Steps = 0;
  int Undos = 0;
};

class ChartLogicTest : public qxtest::ChartProjectTest {
 protected:
  void SetUp() override {
    ChartProjectTest::SetUp();
    if (HasFatalFailure()) return;
    ctx_.Metrics = &metrics_;
    window_ = std::make_unique<TChartWindow>(bench_);
    window_->templ.EditBase = &base();
  }
  void TearDown() override {
    ctrl_.reset();
    doc_.reset();
    window_.reset();
    ChartProjectTest::TearDown();
  }
  void Open(core::TObjId chart, bool readOnly = false) {
    ctrl_.reset();
    doc_ = std::make_unique<TBChartDoc>(base(), chart, readOnly, *window_);
    doc_->Build(&ctx_);
    ctrl_ = std::make_unique<TBChartController>(*doc_, ctx_);
    ctrl_->Rebuilt();
  }
  void Press(int x, int y, bool shift = false) {
    TDiagramEvent e{{x, y}, TMouseButton::Left};
    e.Shift = shift;
    ctrl_->MouseDown(e);
  }
  void RightPress(int x, int y) { ctrl_->MouseDown({{x, y}, TMouseButton::Right}); }
  void Move(int x, int y) { ctrl_->MouseMove({{x, y}, TMouseButton::None, true}); }
  void Release(int x, int y) { ctrl_->MouseUp({{x, y}, TMouseButton::Left}); }
  // Press, moves by steps of one pixel in x, then in y, and release.
  void Drag(int x0, int y0, int x1, int y1) {
    qxtest::DragGesture(
        x0, y0, x1, y1, [this](int x, int y) { Press(x, y); }, [this](int x, int y) { Move(x, y); },
        [this](int x, int y) { Release(x, y); });
  }
  TideBChartNode* NodeNamed(const std::string& name) {
    return qxtest::ShownNode(doc_->Edit(), name);
  }
  TideTransition* TransitionNamed(const std::string& name) {
    return qxtest::ShownTransition(doc_->Edit(), name);
  }
  core::TQXBPtr<model::TBChartNode> NodeRecord(core::TObjId id) {
    return core::LoadQXBObj<model::TBChartNode>(&base(), id);
  }
  core::TQXBPtr<model::TBChart> ChartRecord(core::TObjId id) {
    return core::LoadQXBObj<model::TBChart>(&base(), id);
  }

  editors::testing::TFixedMetrics metrics_;
  editors::TDiagramContext ctx_;
  std::unique_ptr<TChartWindow> window_;
  std::unique_ptr<TBChartDoc> doc_;
  std::unique_ptr<TBChartController> ctrl_;
};

TEST(ChartNames, SmallestFreeNumberFromOne) {
  struct Case {
    std::vector<std::string> used;
    const char* want;
  };
  const std::vector<Case> cases = {
      {{}, "Node_1"},
      {{"Node_1", "Node_3"}, "Node_2"},
      {{"Node_2"}, "Node_1"},
      {{"node_1"}, "Node_1"},  // capitals count
  };
  for (const Case& c : cases) {
    auto used = [&c](const std::string& n) {
      return std::find(c.used.begin(), c.used.end(), n) != c.used.end();
    };
    EXPECT_EQ(editors::SmallestFreeName("Node_", used), c.want);
  }
}

TEST_F(ChartLogicTest, NewNamesSkipOwnAndInheritedNames) {
  qxtest::TBuilder b(base());
  b.Node(ctl_, "Node_1");
  b.Node(subChart_, "Node_2");
  b.Transition(ctl_, "Tr_1", a_, a_);
  Open(subChart_);
  EXPECT_EQ(doc_->NextNodeName(), "Node_3");
  EXPECT_EQ(doc_->NextTransitionName(), "Tr_2");
  Open(empty_);
  EXPECT_EQ(doc_->NextNodeName(), "Node_1");
}

TEST_F(ChartLogicTest, FirstNodeOfAnEmptyChartGetsTheMarkerTheSecondNone) {
  Open(empty_);
  ctrl_->NodeTool();
  Drag(100, 80, 160, 100);  // handle 4 from the top-left corner: 60 wide, 20 high
  EXPECT_EQ(ctrl_->Mode(), TBChartMode::Select);
  EXPECT_EQ(NodeNames(empty_), (std::vector<std::string>{"Node_1"}));
  TideBChartNode* first = NodeNamed("Node_1");
  ASSERT_NE(first, nullptr);
  auto rec = NodeRecord(first->Record().Id());
  EXPECT_EQ(rec->EdInf->X, 100);
  EXPECT_EQ(rec->EdInf->Y, 80);
  EXPECT_EQ(rec->PnmY, -(13 + 2));  // the label just above the box
  const int h = rec->EdInf->Height;
  auto chart = ChartRecord(empty_);
  EXPECT_EQ(chart->InitNode, first->Record().Id());
  EXPECT_EQ(chart->InitPos->X, -20);
  EXPECT_EQ(chart->InitPos->Y, h / 2);
  ASSERT_NE(doc_->Edit().Marker, nullptr);
  EXPECT_EQ(doc_->Edit().Marker->Node(), first);

  ctrl_->NodeTool();
  Drag(300, 80, 340, 110);
  EXPECT_EQ(NodeNames(empty_), (std::vector<std::string>{"Node_1", "Node_2"}));
  EXPECT_EQ(ChartRecord(empty_)->InitNode, first->Record().Id());
  EXPECT_EQ(doc_->Edit().Marker->Node(), first);
  EXPECT_EQ(window_->Steps, 2);  // one step per node
}

TEST_F(ChartLogicTest, FirstNodeOfAChartWithASuperChartGetsNoMarker) {
  qxtest::TBuilder b(base());
  const core::TObjId sub2 = b.Class("SubPipe2", pipe_);
  const core::TObjId chart = b.Chart(sub2, "Ctl", false);
  Open(chart);
  ctrl_->NodeTool();
  Drag(100, 200, 140, 230);
  EXPECT_TRUE(core::IsNilObjId(ChartRecord(chart)->InitNode));
  // The inherited marker stays with the inherited node.
  ASSERT_NE(doc_->Edit().Marker, nullptr);
  EXPECT_EQ(doc_->Edit().Marker->Node(), NodeNamed("A"));
}

TEST_F(ChartLogicTest, NewTransitionFromNodeToNode) {
  Open(ctl_);
  ctrl_->TransitionTool();
  ASSERT_EQ(ctrl_->Mode(), TBChartMode::NewTransition);
  Drag(60, 50, 260, 50);  // from inside A to inside B
  EXPECT_EQ(ctrl_->Mode(), TBChartMode::Select);
  EXPECT_EQ(TransitionNames(ctl_), (std::vector<std::string>{"t", "Tr_1"}));
  TideTransition* tr = TransitionNamed("Tr_1");
  ASSERT_NE(tr, nullptr);
  auto rec = core::LoadQXBObj<model::TTransition>(&base(), tr->Record().Id());
  EXPECT_EQ(rec->Source, a_);
  EXPECT_EQ(rec->Target, bNode_);
  EXPECT_EQ(ctrl_->Selected(), tr);
}

TEST_F(ChartLogicTest, TransitionReleasedWithoutMovingIsTakenBack) {
  Open(ctl_);
  ctrl_->TransitionTool();
  Press(150, 200);  // empty space: a free start
  Release(150, 200);
  EXPECT_EQ(window_->Undos, 1);
  EXPECT_EQ(TransitionNames(ctl_), (std::vector<std::string>{"t"}));
  EXPECT_EQ(ctrl_->Selected(), nullptr);
  EXPECT_EQ(doc_->Edit().Transitions.size(), 1u);
}

TEST_F(ChartLogicTest, PressOnAnotherElementThanANodeStartsNoTransition) {
  Open(ctl_);
  TideTransition* t = TransitionNamed("t");
  ctrl_->TransitionTool();
  Press(t->Points[1].X, t->Points[1].Y);  // on the bend point of t
  EXPECT_EQ(window_->Steps, 0);
  EXPECT_EQ(TransitionNames(ctl_), (std::vector<std::string>{"t"}));
}

TEST_F(ChartLogicTest, DeletingTheInitialNodeWithOthersIsRefused) {
  Open(ctl_);
  ctrl_->SetSelected(NodeNamed("A"));
  EXPECT_FALSE(ctrl_->DeleteSelected());
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  EXPECT_EQ(boxes_.Shown[0],
            "This node is initial!: Befor deleting move initial marker to another node.");
  EXPECT_EQ(NodeNames(ctl_), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ctrl_->Selected(), NodeNamed("A"));
  EXPECT_EQ(window_->Steps, 0);
}

TEST_F(ChartLogicTest, DeletingANodeLeavesItsTransitionsWithAFreeEnd) {
  Open(ctl_);
  ctrl_->SetSelected(NodeNamed("B"));
  boxes_.Answers = {TMsgAnswer::No};
  EXPECT_FALSE(ctrl_->DeleteSelected());
  EXPECT_EQ(NodeNames(ctl_), (std::vector<std::string>{"A", "B"}));
  ctrl_->SetSelected(NodeNamed("B"));
  EXPECT_TRUE(ctrl_->DeleteSelected());
  EXPECT_EQ(boxes_.Shown.back(), "Confirm: Do you want to delete the node \"B\" ?");
  EXPECT_EQ(NodeNames(ctl_), (std::vector<std::string>{"A"}));
  EXPECT_EQ(TransitionNames(ctl_), (std::vector<std::string>{"t"}));
  auto t = core::LoadQXBObj<model::TTransition>(&base(), t_);
  EXPECT_EQ(t->Source, a_);
  EXPECT_TRUE(core::IsNilObjId(t->Target));
  EXPECT_EQ(TransitionNamed("t")->EndElem, nullptr);
  EXPECT_EQ(ctrl_->Selected(), nullptr);
  EXPECT_EQ(window_->Steps, 1);
}

TEST_F(ChartLogicTest, DeletingTheOnlyNodeClearsTheInitialNode) {
  Open(ctl_);
  ctrl_->SetSelected(NodeNamed("B"));
  ASSERT_TRUE(ctrl_->DeleteSelected());
  ctrl_->SetSelected(NodeNamed("A"));
  ASSERT_TRUE(ctrl_->DeleteSelected());
  auto chart = ChartRecord(ctl_);
  EXPECT_TRUE(core::IsNilObjId(chart->InitNode));
  EXPECT_EQ(chart->InitPos->X, 0);
  EXPECT_EQ(chart->InitPos->Y, 0);
  EXPECT_EQ(doc_->Edit().Marker, nullptr);
  EXPECT_TRUE(NodeNames(ctl_).empty());
}

TEST_F(ChartLogicTest, DeletingATransitionAsksFirst) {
  Open(ctl_);
  ctrl_->SetSelected(TransitionNamed("t"));
  EXPECT_TRUE(ctrl_->DeleteSelected());
  EXPECT_EQ(boxes_.Shown.back(), "Confirm: Do you want to delete the selected transition ?");
  EXPECT_TRUE(TransitionNames(ctl_).empty());
  EXPECT_TRUE(NodeNamed("A")->AttachedLines.empty());
  // An inherited transition is not deleted.
  Open(subChart_);
  ctrl_->SetSelected(TransitionNamed("t"));
  EXPECT_FALSE(ctrl_->Tools().CanDel);
}

TEST_F(ChartLogicTest, ClickWithoutMovingSelectsAndWritesNothing) {
  Open(ctl_);
  Press(250, 40);
  Release(250, 40);
  EXPECT_EQ(ctrl_->Selected(), NodeNamed("B"));
  EXPECT_EQ(window_->Steps, 0);
  EXPECT_FALSE(ctrl_->TakeChanged());
}

TEST_F(ChartLogicTest, DragFollowsTheGridStep) {
  struct Case {
    int grid;
    std::vector<int> moves;  // pointer x positions after the press at 250
    int shift;               // how far B moved
  };
  const std::vector<Case> cases = {
      {1, {251}, 1},
      {5, {251, 254}, 0},       // less than a step from the press: not yet
      {5, {251, 255}, 5},       // a whole step: the whole distance
      {5, {253, 257, 259}, 7},  // 257 applied; 259 is 2 from it
  };
  for (const Case& c : cases) {
    ctx_.Style.Grid = c.grid;
    Open(ctl_);
    const int left = NodeNamed("B")->Left;
    Press(250, 40);
    for (int x : c.moves) Move(x, 40);
    EXPECT_EQ(NodeNamed("B")->Left, left + c.shift) << c.grid << " " << c.moves.back();
    Release(c.moves.back(), 40);
    EXPECT_EQ(NodeRecord(bNode_)->EdInf->X, left + c.shift);
  }
}

TEST_F(ChartLogicTest, DraggedInheritedNodeBecomesAnOverride) {
  Open(subChart_);
  TideBChartNode* a = NodeNamed("A");
  ASSERT_EQ(a->Status, TElemStatus::Inherited);
  Drag(60, 40, 90, 50);
  TideBChartNode* made = NodeNamed("A");
  ASSERT_NE(made, a);
  EXPECT_EQ(made->Status, TElemStatus::Overriding);
  EXPECT_EQ(a->Status, TElemStatus::Hidden);
  EXPECT_EQ(ctrl_->Selected(), made);
  EXPECT_EQ(NodeNames(subChart_), (std::vector<std::string>{"C", "A"}));
  auto rec = NodeRecord(Node(subChart_, "A"));
  EXPECT_EQ(rec->Ancestor, a_);
  EXPECT_NE(rec->Attr, 0);
  EXPECT_EQ(rec->EdInf->X, 50);
  EXPECT_EQ(rec->EdInf->Y, 30);
  // The ancestor's node stays where it was.
  EXPECT_EQ(NodeRecord(a_)->EdInf->X, 20);
  EXPECT_EQ(window_->Steps, 1);
  // Dragging the override again only moves it.
  Drag(70, 40, 80, 40);
  EXPECT_EQ(NodeNames(subChart_), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(NodeRecord(Node(subChart_, "A"))->EdInf->X, 60);
  EXPECT_EQ(NodeRecord(a_)->EdInf->X, 20);
}

TEST_F(ChartLogicTest, NameEditChecksTheName) {
  Open(subChart_);
  TideBChartNode* c = NodeNamed("C");
  ctrl_->SetSelected(c->NameLabel);
  ASSERT_TRUE(ctrl_->EditNameOrBehavior());
  EXPECT_EQ(ctrl_->Mode(), TBChartMode::NameEdit);
  struct Case {
    const char* name;
    const char* box;
  };
  const std::vector<Case> refused = {
      {"A", "Error: Node \"A\" already exists"},  // the inherited node's name
      {"end", "Error: \"end\" is keyword"},
      {"1x", "Error: Identifier expected"},
  };
  for (const Case& r : refused) {
    EXPECT_FALSE(ctrl_->EndNameEdit(true, r.name));
    EXPECT_EQ(boxes_.Shown.back(), r.box);
    EXPECT_EQ(ctrl_->Mode(), TBChartMode::NameEdit);
  }
  // Escape discards.
  EXPECT_TRUE(ctrl_->EndNameEdit(false, "Other"));
  EXPECT_EQ(ctrl_->Mode(), TBChartMode::Select);
  EXPECT_EQ(NodeRecord(c_)->Name->Value, "C");
  EXPECT_EQ(window_->Steps, 0);
  // Keeping the own name writes nothing; a new one is written in one step.
  ctrl_->EditNameOrBehavior();
  EXPECT_TRUE(ctrl_->EndNameEdit(true, "C"));
  EXPECT_EQ(window_->Steps, 0);
  ctrl_->EditNameOrBehavior();
  EXPECT_TRUE(ctrl_->EndNameEdit(true, "Start"));
  EXPECT_EQ(NodeRecord(c_)->Name->Value, "Start");
  EXPECT_EQ(window_->Steps, 1);
  // An inherited node's label is not edited.
  ctrl_->SetSelected(NodeNamed("A")->NameLabel);
  EXPECT_FALSE(ctrl_->EditNameOrBehavior());
}

TEST_F(ChartLogicTest, DroppedBehaviourNamedExactlyMainIsRefused) {
  auto make = [this](const std::string& name) {
    auto b = core::MakeQXBObj<model::TideContinuous>(&base());
    b->Name->Value = name;
    b->Owner = pipe_;
    b->Insert();
    return b;
  };
  auto lower = make("main");
  auto upper = make("Main");
  Open(ctl_);
  EXPECT_FALSE(ctrl_->AcceptsDrop(250, 40, lower.get()));
  EXPECT_FALSE(ctrl_->AcceptsDrop(150, 200, upper.get()));  // not over a node
  EXPECT_FALSE(ctrl_->AcceptsDrop(250, 40, nullptr));
  EXPECT_TRUE(ctrl_->AcceptsDrop(250, 40, upper.get()));
  EXPECT_TRUE(ctrl_->Drop(250, 40, upper.get()));
  EXPECT_EQ(NodeRecord(bNode_)->DoBehavior, upper->Id());
  EXPECT_EQ(window_->Steps, 1);
  // On an inherited node the drop makes an override carrying the behaviour.
  Open(subChart_);
  EXPECT_TRUE(ctrl_->Drop(60, 40, upper.get()));
  auto rec = NodeRecord(Node(subChart_, "A"));
  EXPECT_EQ(rec->DoBehavior, upper->Id());
  EXPECT_TRUE(core::IsNilObjId(NodeRecord(a_)->DoBehavior));
}

TEST_F(ChartLogicTest, RightPressMenus) {
  Open(ctl_);
  ctrl_->SetSelected(NodeNamed("A"));
  RightPress(150, 200);  // empty space: the selection stays
  EXPECT_EQ(ctrl_->TakeMenu(), TBChartMenu::Diagram);
  EXPECT_EQ(ctrl_->Selected(), NodeNamed("A"));
  RightPress(250, 40);  // an unselected node is selected first
  EXPECT_EQ(ctrl_->TakeMenu(), TBChartMenu::Node);
  EXPECT_EQ(ctrl_->Selected(), NodeNamed("B"));
  TideTransition* t = TransitionNamed("t");
  RightPress(t->Points[1].X, t->Points[1].Y);
  EXPECT_EQ(ctrl_->TakeMenu(), TBChartMenu::Transition);
  EXPECT_EQ(ctrl_->Selected(), t);
  EXPECT_EQ(window_->Steps, 0);
}

TEST_F(ChartLogicTest, ShiftSelectsSeveralNodesAndMovesThemTogether) {
  Open(ctl_);
  Press(60, 40);
  Release(60, 40);
  Press(250, 40, true);
  EXPECT_EQ(ctrl_->Selected(), nullptr);
  EXPECT_EQ(ctrl_->MultiSelection().size(), 2u);
  EXPECT_TRUE(ctrl_->Tools().Node);
  Press(250, 40);
  for (int x = 251; x <= 260; ++x) Move(x, 40);
  Release(260, 40);
  EXPECT_EQ(NodeRecord(a_)->EdInf->X, 30);
  EXPECT_EQ(NodeRecord(bNode_)->EdInf->X, 230);
  // A plain click ends the multiple selection.
  Press(150, 200);
  EXPECT_TRUE(ctrl_->MultiSelection().empty());
}

// Notes made while the chart is open, by behaviours dropped onto nodes one after another, stand
// where the chart opened again shows them, whatever the order of the drops: the notes never
// placed are laid out from their first places each time, not from where an earlier layout put
// them. Four nodes close together in a square, a guarded transition along each side, so that
// the notes crowd each other; each order of drops on a chart of its own.
TEST_F(ChartLogicTest, NotesMadeWhileOpenStandWhereTheReopenedChartShowsThem) {
  auto flow = core::MakeQXBObj<model::TideContinuous>(&base());
  flow->Name->Value = "Run";
  flow->Owner = pipe_;
  flow->Insert();
  const std::vector<std::vector<std::string>> orders{
      {"P", "Q", "R", "S"}, {"P", "R", "S", "Q"}, {"S", "R", "Q", "P"}, {"Q", "S", "P", "R"}};
  int k = 0;
  for (const std::vector<std::string>& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    qxtest::TBuilder b(base());
    const core::TObjId chart = b.Chart(pipe_, "Square" + std::to_string(++k), false);
    const std::pair<const char*, std::pair<int, int>> places[] = {
        {"P", {40, 40}}, {"Q", {170, 40}}, {"R", {170, 80}}, {"S", {40, 80}}};
    std::vector<core::TObjId> nodes;
    for (const auto& [name, at] : places) {
      nodes.push_back(b.Node(chart, name));
      Place(b.Load<model::TBChartNode>(nodes.back()), at.first, at.second, 30, 60);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
      b.Transition(chart, "t" + std::to_string(i), nodes[i], nodes[(i + 1) % nodes.size()],
                   "x > " + std::to_string(i) + ".5");
    const auto notes = [](TBChartDoc& doc) {
      std::vector<std::pair<std::string, std::vector<int>>> out;
      for (auto& n : doc.Edit().Nodes)
        if (n->Footnote)
          out.push_back({n->Parts().Name, {n->Footnote->Left, n->Footnote->Top,
                                           n->Footnote->Width, n->Footnote->Height}});
      for (auto& t : doc.Edit().Transitions)
        if (t->Footnote)
          out.push_back({t->Parts().Name, {t->Footnote->Left, t->Footnote->Top,
                                           t->Footnote->Width, t->Footnote->Height}});
      return out;
    };
    Open(chart);
    for (const std::string& name : order) {
      const TideBChartNode* node = NodeNamed(name);
      ASSERT_NE(node, nullptr) << name;
      ASSERT_TRUE(ctrl_->Drop(node->Left + node->Width / 2, node->Top + node->Height / 2,
                              flow.get()))
          << name;
      TBChartDoc reopened(base(), chart, false, *window_);
      reopened.Build(&ctx_);
      EXPECT_EQ(notes(*doc_), notes(reopened)) << "after the drop onto " << name;
    }
  }
}

TEST_F(ChartLogicTest, ToolsFollowTheChartAndTheSelection) {
  Open(mainChart_);
  EXPECT_FALSE(ctrl_->Tools().Name);
  EXPECT_FALSE(ctrl_->Tools().LVF);
  Open(empty_);
  EXPECT_TRUE(ctrl_->Tools().Name);
  EXPECT_TRUE(ctrl_->Tools().LVF);
  EXPECT_FALSE(ctrl_->Tools().Trans);  // no node yet
  Open(fixedChart_);
  EXPECT_TRUE(doc_->ReadOnly());
  EXPECT_FALSE(ctrl_->Tools().Diagram);
  EXPECT_FALSE(ctrl_->Tools().Node);
  Press(60, 40);
  EXPECT_EQ(ctrl_->Selected(), nullptr);  // the diagram takes no mouse

  Open(ctl_);
  EXPECT_TRUE(ctrl_->Tools().Trans);
  ctrl_->SetSelected(NodeNamed("A"));
  auto t = ctrl_->Tools();
  EXPECT_TRUE(t.NodeName && t.NodeEntry && t.NodeExit && t.CanMove && t.CanDel && t.CreateLocal);
  EXPECT_FALSE(t.AddPoint || t.Guard || t.NodeBehav);
  EXPECT_TRUE(t.CanEdit);  // Edit as text (F2) renames the node
  // A transition attached at both ends with three points keeps its last bend point.
  TideTransition* tr = TransitionNamed("t");
  ctrl_->SetSelected(tr);
  t = ctrl_->Tools();
  EXPECT_TRUE(t.AddPoint && t.Guard && t.Actions && t.CanEdit);
  EXPECT_FALSE(t.DelPoint);
  // Add point: one more bend point, then deletable.
  ctrl_->AddPointTool();
  const editors::TGPoint p0 = tr->Points[1], p1 = tr->Points[2];
  Press((p0.X + p1.X) / 2, (p0.Y + p1.Y) / 2);
  Release((p0.X + p1.X) / 2, (p0.Y + p1.Y) / 2);
  EXPECT_EQ(ctrl_->Mode(), TBChartMode::Select);
  EXPECT_EQ(tr->Handles.size(), 4u);
  EXPECT_TRUE(ctrl_->Tools().DelPoint);
  EXPECT_EQ(window_->Steps, 1);
  // Delete point away from a point: nothing but Select mode.
  ctrl_->DelPointTool();
  Move(150, 200);
  Press(150, 200);
  Release(150, 200);
  EXPECT_EQ(ctrl_->Mode(), TBChartMode::Select);
  EXPECT_EQ(tr->Handles.size(), 4u);
  // On a bend point it goes.
  ctrl_->DelPointTool();
  Move(p0.X, p0.Y);
  Press(p0.X, p0.Y);
  EXPECT_EQ(tr->Handles.size(), 3u);
}

TEST_F(ChartLogicTest, MarkerDraggedOntoAnotherNodeMakesItInitial) {
  Open(ctl_);
  editors::TiniMarker* marker = doc_->Edit().Marker.get();
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(marker->Node(), NodeNamed("A"));
  // The shaft from the centre (0,40) to A's border at (20,40), then the tip over B.
  Press(12, 40);
  ASSERT_EQ(ctrl_->Selected(), marker);
  for (int x = 13; x <= 250; ++x) Move(x, 40);
  EXPECT_EQ(ctrl_->Cursor(), editors::TCursorId::Attach);
  Release(250, 40);
  EXPECT_EQ(marker->Node(), NodeNamed("B"));
  auto chart = ChartRecord(ctl_);
  EXPECT_EQ(chart->InitNode, bNode_);
  EXPECT_EQ(window_->Steps, 1);
  // A is no longer initial: it may go.
  ctrl_->SetSelected(NodeNamed("A"));
  EXPECT_TRUE(ctrl_->DeleteSelected());
}

TEST_F(ChartLogicTest, ArrowKeysMoveASelectedNodeByOnePixel) {
  Open(ctl_);
  ctrl_->SetSelected(NodeNamed("B"));
  EXPECT_TRUE(ctrl_->KeyDown(editors::kKeyRight, false, false));
  EXPECT_TRUE(ctrl_->KeyDown(editors::kKeyDown, false, false));
  EXPECT_EQ(NodeRecord(bNode_)->EdInf->X, 221);
  EXPECT_EQ(NodeRecord(bNode_)->EdInf->Y, 21);
  ctrl_->SetSelected(TransitionNamed("t"));
  EXPECT_TRUE(ctrl_->KeyDown(editors::kKeyRight, false, false));
  EXPECT_EQ(NodeRecord(bNode_)->EdInf->X, 221);
}

}  // namespace

