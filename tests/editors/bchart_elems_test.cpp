// Behaviour-chart elements on a real project: node geometry and border points, transitions'
// bend points, the initial marker, footnotes, the element lists of an inherited chart and the
// redefinition of inherited nodes and transitions, with the ancestor's records compared byte
// for byte after every operation.
#include "editors/core/bchart_elems.h"

#include <gtest/gtest.h>

#include "tests/editors/bchart_fixture.h"

namespace qxtest {
namespace {

// ---- Geometry -----------------------------------------------------------------------------------

TEST_F(ChartElemsTest, BorderPointTable) {
  // Boxes are given as left, top, height, width. Flat is thus 100 wide and 40 high with arcs round
  // (20, 20) and (80, 20); Tall is 40 wide and 100 high with its upper arc round (320, 20).
  TBChartEdit& e = Open(OwnChart({{"Flat", 0, 0, 40, 100}, {"Tall", 300, 0, 100, 40}}));
  struct Case {
    const char* node;
    TGPoint toward, expected;
  };
  // Border points lie one pixel outside the outline, so 21 from an arc centre of radius 20. On the
  // diagonal case each axis moves 21 / 1.414 = 14.85 from (20, 20), giving 5.15, which rounds to
  // 5.
  const Case cases[] = {
      {"Flat", {50, -100}, {50, -1}},    // above the middle: one pixel above the top
      {"Flat", {-1000, 20}, {-1, 20}},   // far left: 21 pixels left of the left arc centre
      {"Flat", {1000, 20}, {101, 20}},   // far right
      {"Flat", {50, 20}, {50, 20}},      // the centre itself: sign 0
      {"Flat", {50, 500}, {50, 41}},     // below the straight part
      {"Flat", {-20, -20}, {5, 5}},      // beyond the left arc, diagonal: radial
      {"Tall", {0, 50}, {299, 50}},      // left of the straight part
      {"Tall", {320, -1000}, {320, -1}}, // above the upper arc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " toward " + std::to_string(c.toward.X) + "," +
                 std::to_string(c.toward.Y));
    EXPECT_EQ(NodeNamed(e, c.node)->BorderPoint(c.toward), c.expected);
  }
}

TEST_F(ChartElemsTest, NodeSizeDefaultsAndMinimum) {
  // The node is never placed, so its record holds no size. That is what makes the zeros below
  // appear and lets StoreGeometry fill in the defaults.
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  const TObjId node = b_.Node(chart, "N");
  TBChartEdit& e = Open(chart);
  TideBChartNode* n = e.Nodes[0].get();
  EXPECT_EQ(n->Height, 0);  // loaded as stored
  EXPECT_EQ(n->Width, 0);
  n->StoreGeometry();
  EXPECT_EQ(n->Height, 20);
  EXPECT_EQ(n->Width, 40);
  // Below the minimum on both sides: 5 by 5 is raised, and the stored record ends up with 10 by
  // 10.
  n->Height = n->Width = 5;
  n->StoreGeometry();
  n->Save();
  EXPECT_EQ(n->Radius, 10);
  auto rec = Load<model::TBChartNode>(node);
  EXPECT_EQ(rec->EdInf->Height, 10);
  EXPECT_EQ(rec->EdInf->Width, 10);
  // Drawn as a circle: every outline point 5 pixels from the centre.
  editors::testing::TRecordingCanvas canvas;
  n->Paint(canvas);
  // A single drawing call is expected: a node without a do behaviour has no second, inner outline.
  // Each log entry carries two characters before the name of the primitive, hence position 2.
  ASSERT_EQ(canvas.Log.size(), 1u);
  EXPECT_EQ(canvas.Log[0].find("polygon"), 2u) << canvas.Log[0];
}

TEST_F(ChartElemsTest, BehaviourKindAddsAnInnerOutline) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  const TObjId other = b_.Chart(tank_, "Sub", false);
  const TObjId plain = b_.Node(chart, "P");
  const TObjId cont = b_.Node(chart, "K");
  const TObjId nested = b_.Node(chart, "S");
  // K gets the flow as its do behaviour and S gets another chart, while P stays without one. The
  // records must be stored before Open, which builds the elements from them.
  for (auto [id, behavior] : {std::pair{cont, flowId_}, std::pair{nested, other}}) {
    auto n = Load<model::TBChartNode>(id);
    n->DoBehavior = behavior;
    n->Store();
  }
  for (TObjId id : {plain, cont, nested}) Place(id, 0, 0, 40, 80);
  TBChartEdit& e = Open(chart);
  // One primitive for the outline, and a second for the inner outline of a node that has a do
  // behaviour of either kind.
  const std::map<std::string, std::size_t> primitives{{"P", 1}, {"K", 2}, {"S", 2}};
  for (const auto& [name, count] : primitives) {
    editors::testing::TRecordingCanvas canvas;
    NodeNamed(e, name)->Paint(canvas);
    EXPECT_EQ(canvas.Log.size(), count) << name;
  }
  EXPECT_EQ(NodeNamed(e, "K")->Behavior, editors::TBehaviorKind::Continuous);
  EXPECT_EQ(NodeNamed(e, "S")->Behavior, editors::TBehaviorKind::Chart);
}

// ---- Transitions --------------------------------------------------------------------------------

TEST_F(ChartElemsTest, ClosingATransitionAddsBendPoints) {
  // A covers x 100 to 200 and y 100 to 140; B starts at x 400. The self-loop cases start on A's
  // border and the third runs from A's right side to B.
  TBChartEdit& e = Open(OwnChart({{"A", 100, 100, 40, 100}, {"B", 400, 100, 40, 100}}));
  TideBChartNode* na = NodeNamed(e, "A");
  TideBChartNode* nb = NodeNamed(e, "B");
  struct Case {
    const char* what;
    TideBChartNode* end;
    TGPoint start, click;
    std::vector<TGPoint> bends;
  };
  // The wide loop spans 40 across and 10 down, so its bends go 30 above the top edge, at y 70. The
  // tall one spans 5 and 20, so they go 30 left of the left edge, at x 70. Between two nodes the
  // bend is the midpoint (300.5, 125.5), and rounding halves to even gives (300, 126).
  const Case cases[] = {
      {"wide self-loop", na, {150, 100}, {190, 110}, {{150, 70}, {190, 70}}},
      {"tall self-loop", na, {100, 120}, {105, 140}, {{70, 120}, {70, 140}}},
      {"two nodes", nb, {200, 120}, {401, 131}, {{300, 126}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rec = core::MakeQXBObj<model::TTransition>(&db_);
    TideTransition tr(e, std::move(rec), na, nullptr, TElemStatus::Own, nullptr);
    // Starts from an empty polyline, so that what is left in Handles after EndSegment is just the
    // bend points compared below.
    tr.Handles.clear();
    tr.BeginSegment(c.start.X, c.start.Y);
    // The end position and the element under it are set by hand, as a drag would leave them,
    // before the closing click is processed.
    tr.RubberEnd = c.click;
    tr.EndElem = c.end;
    ASSERT_TRUE(tr.EndSegment(c.click.X, c.click.Y));
    std::vector<TGPoint> got;
    for (const auto& h : tr.Handles) got.push_back(h.Pos());
    EXPECT_EQ(got, c.bends);
    // The transition is a local of this loop, and the nodes live on with their lists of attached
    // lines. Without detaching, they would keep a pointer to a destroyed object. It is done for
    // both nodes, whichever of them the case used.
    na->DetachLine(&tr);
    nb->DetachLine(&tr);
  }
}

TEST_F(ChartElemsTest, LastBendPointOfAnAttachedTransitionStays) {
  const TObjId chart = OwnChart({{"A", 0, 0, 40, 100}, {"B", 300, 0, 40, 100}});
  const TObjId a = nodes_["A"], bn = nodes_["B"];
  const TObjId one = b_.Transition(chart, "one", a, bn);
  const TObjId two = b_.Transition(chart, "two", bn, a);
  Bend(one, {{200, 20}});
  Bend(two, {{200, 150}, {100, 150}});
  TBChartEdit& e = Open(chart);
  TideTransition* t1 = TransitionNamed(e, "one");
  TideTransition* t2 = TransitionNamed(e, "two");
  // Two ends plus one bend point. Handle 1 is the sole bend, so it may not go; the other
  // transition has two bends and can spare one.
  ASSERT_EQ(t1->Handles.size(), 3u);
  EXPECT_FALSE(t1->CanDeletePoint(1));
  ASSERT_EQ(t2->Handles.size(), 4u);
  EXPECT_TRUE(t2->CanDeletePoint(1));
  EXPECT_FALSE(t2->CanDeletePoint(0));  // an attached end
  // The ends lie on the node borders toward the neighbouring bend points.
  EXPECT_EQ(t1->Points.front(), (TGPoint{101, 20}));
  // B's left arc is centred at x 320 and the border point lies 21 left of it, at 299. The bend at
  // y 20 is level with the centres of both nodes, so both ends stay at that height.
  EXPECT_EQ(t1->Points.back(), (TGPoint{300 + 20 - 21, 20}));
}

TEST_F(ChartElemsTest, DetachedTransitionLosesItsStoredEnd) {
  const TObjId chart = OwnChart({{"A", 0, 0, 40, 100}, {"B", 300, 0, 40, 100}});
  const TObjId a = nodes_["A"], bn = nodes_["B"];
  const TObjId tr = b_.Transition(chart, "t", a, bn);
  Bend(tr, {{200, 100}});
  TBChartEdit& e = Open(chart);
  // No Save follows: detaching writes the record by itself, which the reload below relies on. The
  // target end must stay as it was.
  TransitionNamed(e, "t")->DetachStart();
  auto rec = Load<model::TTransition>(tr);
  EXPECT_TRUE(core::IsNilObjId(rec->Source));
  EXPECT_EQ(rec->Target, bn);
}

// ---- The initial marker -------------------------------------------------------------------------

TEST_F(ChartElemsTest, MarkerSnapsNearlyStraightArrowsAndKeepsItsOffset) {
  const TObjId chart = OwnChart({{"A", 100, 100, 40, 100}});
  const TObjId a = nodes_["A"];
  // The offset is relative to the node's top left corner: (100, 100) plus (-20, 20) puts the
  // marker's centre at (80, 120).
  SetInit(chart, a, -20, 20);
  ctx_.Style.Grid = 5;
  TBChartEdit& e = Open(chart);
  ASSERT_TRUE(e.Marker);
  editors::TiniMarker& m = *e.Marker;
  EXPECT_EQ(m.Node(), NodeNamed(e, "A"));
  EXPECT_EQ(m.Handles[1].Pos(), (TGPoint{99, 120}));  // 20 px left at half height
  // The point is 2 and 1 pixels from the marker's centre (80, 120), so it hits the handle. The
  // next one lies on the arrow towards (99, 120), and the last is 20 pixels below it.
  EXPECT_EQ(m.MarkerHit(82, 121), editors::THitKind::Handle);
  EXPECT_EQ(m.MarkerHit(95, 120), editors::THitKind::Body);
  EXPECT_EQ(m.MarkerHit(90, 140), editors::THitKind::None);
  // Drag the centre above the node, 3 px off its vertical through the border point.
  m.BeginDrag(m.Left, m.Top);
  m.DragHandle(103, -70);  // centre (183, 50); the border point is (181, 99), 2 px off
  m.EndDrag();
  EXPECT_EQ(m.Left, 183);
  // The arrow is straightened by moving its end from x 181 to 183; the centre the user dropped
  // stays where it is.
  EXPECT_EQ(m.Handles[1].Pos(), (TGPoint{183, 99}));
  auto c = Load<model::TBChart>(chart);
  // Stored relative to the node again: 183 - 100 = 83 and 50 - 100 = -50. This is why the marker
  // follows when the node is moved to (200, 300): it lands at (283, 250).
  EXPECT_EQ(c->InitPos->X, 83);
  EXPECT_EQ(c->InitPos->Y, -50);
  // Moving the node moves the marker with it.
  Place(a, 200, 300, 40, 100);
  TBChartEdit& again = Open(chart);
  EXPECT_EQ(again.Marker->Left, 283);
  EXPECT_EQ(again.Marker->Top, 250);
}

TEST_F(ChartElemsTest, MarkerSetNodeStoresTheInitialNode) {
  const TObjId chart = OwnChart({{"A", 100, 100, 40, 100}, {"B", 100, 300, 40, 100}});
  const TObjId a = nodes_["A"], bn = nodes_["B"];
  SetInit(chart, a, -20, 20);
  TBChartEdit& e = Open(chart);
  // One call keeps three things in step: the back pointer of the old node is cleared, that of the
  // new node is set, and the chart's record gets the new initial node without a separate Save.
  e.Marker->SetNode(NodeNamed(e, "B"));
  EXPECT_EQ(NodeNamed(e, "B")->Marker, e.Marker.get());
  EXPECT_EQ(NodeNamed(e, "A")->Marker, nullptr);
  EXPECT_EQ(Load<model::TBChart>(chart)->InitNode, bn);
}

// ---- Footnotes ----------------------------------------------------------------------------------

TEST_F(ChartElemsTest, FootnoteFollowsActionsAndBehaviour) {
  const TObjId chart = OwnChart({{"A", 0, 0, 40, 100}});
  const TObjId a = nodes_["A"];
  {
    auto n = Load<model::TBChartNode>(a);
    n->DoBehavior = flowId_;
    n->Store();
  }
  TBChartEdit& e = Open(chart);
  TideBChartNode* n = NodeNamed(e, "A");
  // A node has a footnote while there is something to list in it; here the do behaviour alone is
  // enough.
  ASSERT_NE(n->Footnote, nullptr);
  EXPECT_EQ(n->Footnote->Lines, (std::vector<std::string>{"do Flow"}));
  // Never placed: at the centre plus the node's size.
  EXPECT_EQ(n->Footnote->Left, 50 + 100);
  EXPECT_EQ(n->Footnote->Top, 20 + 40);
  // Just the element's parts in memory are changed. UpdateFootnote works from them, and with
  // nothing left to list it removes the footnote from the node's children too.
  n->Parts().DoBehavior = {};
  n->UpdateFootnote();
  EXPECT_EQ(n->Footnote, nullptr);
  EXPECT_EQ(n->Children.size(), 1u);  // the name label alone
}

TEST_F(ChartElemsTest, TransitionFootnoteShowsTriggerGuardAndActions) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  const TObjId a = b_.Node(chart, "A");
  const TObjId tr = b_.Transition(chart, "t", a, a, "x > 1", "z := 2;");
  Bend(tr, {{10, -30}, {60, -30}});
  {
    auto t = Load<model::TTransition>(tr);
    t->After = b_.Expression("2", nullptr);
    t->Store();
  }
  TBChartEdit& e = Open(chart);
  TideTransition* t = TransitionNamed(e, "t");
  ASSERT_NE(t->Footnote, nullptr);
  ASSERT_FALSE(t->Footnote->Lines.empty());
  EXPECT_NE(t->Footnote->Lines[0].find("after 2"), std::string::npos);
  // The guard was entered as "x > 1" and appears without its blanks, so the search text has none.
  EXPECT_NE(t->Footnote->Lines[0].find("guard x>1"), std::string::npos);
  // The footnote is anchored at the first bend point of the line, not at an end on the node.
  EXPECT_EQ(t->Footnote->Anchor, (TGPoint{10, -30}));
}

// ---- Inherited charts ---------------------------------------------------------------------------

TEST_F(ChartElemsTest, InheritedElementsComeFirstAndDisplayWritesNothing) {
  MakeInheritedCharts();
  // The image is taken before the chart is opened, so a write during Build would be caught as well
  // as one during drawing or saving.
  const std::string before = Image();
  TBChartEdit& e = Open(subChart_);
  ASSERT_EQ(e.Nodes.size(), 3u);
  EXPECT_EQ(e.Nodes[0]->Parts().Name, "A");
  EXPECT_EQ(e.Nodes[0]->Status, TElemStatus::Inherited);
  EXPECT_FALSE(e.Nodes[0]->Resizable);
  // Inherited A and B come first, and the chart's own C follows them. Other tests rely on this
  // order when they use indexes.
  EXPECT_EQ(e.Nodes[2]->Parts().Name, "C");
  EXPECT_EQ(e.Nodes[2]->Status, TElemStatus::Own);
  ASSERT_EQ(e.Transitions.size(), 1u);
  EXPECT_EQ(e.Transitions[0]->Status, TElemStatus::Inherited);
  EXPECT_TRUE(e.Transitions[0]->FixedEnds);
  ASSERT_TRUE(e.Marker);
  EXPECT_EQ(e.Marker->Status, TElemStatus::Inherited);
  EXPECT_FALSE(e.Marker->Movable);  // the chart has a super chart
  editors::testing::TRecordingCanvas canvas;
  e.Draw(canvas);
  // Save is called on inherited elements on purpose: it has to leave the project unchanged,
  // whoever calls it.
  e.Nodes[0]->Save();
  e.Transitions[0]->Save();
  EXPECT_EQ(Image(), before);
}

TEST_F(ChartElemsTest, MergedNodePartsByBit) {
  MakeInheritedCharts();
  auto up = Load<model::TBChartNode>(a_);
  TBChartEdit e(db_, subChart_);
  e.Build(nullptr);
  // A reference into a node owned by the editor object above, which therefore has to live until
  // the end of the loop.
  const editors::TNodeParts& inherited = NodeNamed(e, "A")->Parts();
  struct Case {
    std::int32_t attr;
    bool ownBox, ownEntry, ownDo;
  };
  const Case cases[] = {
      {model::atOverride, true, false, false},
      {model::atEntry, false, true, false},
      {model::atDo, false, false, true},
      {model::atDo | model::atOverride, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    auto rec = core::MakeQXBObj<model::TBChartNode>(&db_);
    rec->Name->Value = "A";
    rec->Attr = c.attr;
    // The record carries its own box and do behaviour in every case, so a value that shows up
    // without its attribute bit would be noticed. The inherited left edge is 20, well apart from
    // 500.
    rec->EdInf->X = 500;
    rec->EdInf->FootLeft = 7;
    rec->DoBehavior = flowId_;
    rec->Insert();
    const editors::TNodeParts p = editors::MergeNode(*rec, &inherited);
    EXPECT_EQ(p.Record.Id, rec->Id());
    EXPECT_EQ(p.Name, "A");
    EXPECT_EQ(p.Geometry.Left, c.ownBox ? 500 : 20);
    EXPECT_EQ(p.Geometry.FootLeft, 7);  // always the record's
    EXPECT_EQ(p.EntryActions.Id, c.ownEntry ? rec->EntryActions->Id() : up->EntryActions->Id());
    // The inherited node has no do behaviour, so without the atDo bit the merged result is nil
    // even though the record names the flow.
    EXPECT_EQ(p.DoBehavior.Id, c.ownDo ? flowId_ : core::NilObjId);
  }
}

TEST_F(ChartElemsTest, MergedTransitionWithTheGuardBitTakesOnlyTheGuard) {
  MakeInheritedCharts();
  auto up = Load<model::TTransition>(t_);
  TBChartEdit e(db_, subChart_);
  e.Build(nullptr);
  const editors::TTransitionParts& inherited = TransitionNamed(e, "t")->Parts();
  auto rec = core::MakeQXBObj<model::TTransition>(&db_);
  rec->Name->Value = "t";
  rec->Attr = model::atGuard;
  rec->Guard = Expr(subChart_, "x < 0");
  rec->After = b_.Expression("3", nullptr);  // not redefined: ignored
  rec->Insert();
  const editors::TTransitionParts p = editors::MergeTransition(*rec, &inherited);
  EXPECT_EQ(p.Guard.Id, rec->Guard);
  // The inherited transition has no After part, and the record's value does not count without its
  // bit, so nothing is left to show.
  EXPECT_TRUE(p.After.Nil());
  EXPECT_EQ(p.Line.Id, up->EdInf->Line);
  // The record sets neither end, so both come from the inherited transition.
  EXPECT_EQ(p.Source.Id, a_);
  EXPECT_EQ(p.Target.Id, bn_);
}

TEST_F(ChartElemsTest, OverridingAnInheritedNodeLeavesTheAncestorAlone) {
  MakeInheritedCharts();
  const auto before = Snapshot(ancestors_);
  TBChartEdit& e = Open(subChart_);
  // Elements are fetched before the redefinition, because afterwards two nodes carry the name A
  // and the checks need the inherited one.
  TideBChartNode* a = NodeNamed(e, "A");
  TideTransition* t = TransitionNamed(e, "t");
  ASSERT_EQ(a->Marker, e.Marker.get());
  // Override returns the base element type, so ownership is released, cast and wrapped again
  // before Adopt takes the new node into the chart's list.
  TideBChartNode* node = e.Adopt(std::unique_ptr<TideBChartNode>(
      static_cast<TideBChartNode*>(a->Override().release())));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Snapshot(ancestors_), before);
  // The inherited node is hidden but stays in the list, linked to its replacement, so that what
  // refers to it can still be resolved.
  EXPECT_EQ(a->Status, TElemStatus::Hidden);
  EXPECT_EQ(a->NameLabel->Status, TElemStatus::Hidden);
  EXPECT_EQ(a->OverriddenBy, node);
  EXPECT_EQ(node->Status, TElemStatus::Overriding);
  EXPECT_EQ(t->StartElem, node);  // the transitions move over
  EXPECT_EQ(e.Marker->Node(), node);
  EXPECT_EQ(e.Marker->Status, TElemStatus::Overriding);
  auto rec = Load<model::TBChartNode>(node->Parts().Record.Id);
  EXPECT_EQ(rec->Attr, model::atOverride);
  EXPECT_EQ(rec->Ancestor, a_);
  EXPECT_EQ(rec->Name->Value, "A");
  // Redefining the initial node makes this chart name its own record as the start; the ancestor
  // chart keeps the old one.
  EXPECT_EQ(Load<model::TBChart>(subChart_)->InitNode, rec->Id());
  // Moving the overriding node stores its own box and nothing of the ancestor's.
  node->BeginDrag(node->Left, node->Top);
  node->DragBy(30, 40);
  node->EndDrag();
  EXPECT_EQ(Snapshot(ancestors_), before);
  rec = Load<model::TBChartNode>(node->Parts().Record.Id);
  // A stood at (20, 20), so a drag by (30, 40) stores (50, 60).
  EXPECT_EQ(rec->EdInf->X, 50);
  EXPECT_EQ(rec->EdInf->Y, 60);
  // Reopened: the inherited node is hidden behind the record.
  TBChartEdit& again = Open(subChart_);
  // Inherited A and B, own C, and then the redefinition of A, which is an own record and so comes
  // after the inherited ones.
  ASSERT_EQ(again.Nodes.size(), 4u);
  EXPECT_EQ(again.Nodes[0]->Status, TElemStatus::Hidden);
  EXPECT_EQ(again.Nodes[3]->Status, TElemStatus::Overriding);
  EXPECT_EQ(again.Nodes[3]->Left, 50);
  EXPECT_EQ(again.Marker->Node(), again.Nodes[3].get());
  // On reopening, the stored line still leads to the inherited node, so the transition starts at
  // the hidden element. Its drawn end nevertheless lies on the border of the redefinition, since
  // the hidden node answers with the border of its replacement.
  EXPECT_EQ(TransitionNamed(again, "t")->StartElem, again.Nodes[0].get());
  EXPECT_EQ(TransitionNamed(again, "t")->Points.front().Y,
            again.Nodes[3]->BorderPoint(TransitionNamed(again, "t")->Handles[1].Pos()).Y);
}

TEST_F(ChartElemsTest, OverridingALabelOverridesItsNode) {
  MakeInheritedCharts();
  TBChartEdit& e = Open(subChart_);
  TideBChartNode* b = NodeNamed(e, "B");
  const TGPoint label{b->NameLabel->Left, b->NameLabel->Top};
  // A label has no record of its own: its Override gives back a new node, which is why the result
  // is cast to a node and adopted as one.
  TideBChartNode* node = e.Adopt(std::unique_ptr<TideBChartNode>(
      static_cast<TideBChartNode*>(b->NameLabel->Override().release())));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->Status, TElemStatus::Overriding);
  EXPECT_EQ(node->NameLabel->Status, TElemStatus::Overriding);
  EXPECT_EQ((TGPoint{node->NameLabel->Left, node->NameLabel->Top}), label);
  EXPECT_EQ(b->NameLabel->Status, TElemStatus::Hidden);
  EXPECT_EQ(node->NameLabel->Override(), nullptr);  // only an inherited node is redefined
}

TEST_F(ChartElemsTest, RedefiningPartsOfAnInheritedNode) {
  MakeInheritedCharts();
  const auto before = Snapshot(ancestors_);
  TBChartEdit& e = Open(subChart_);
  TideBChartNode* a = NodeNamed(e, "A");
  TideBChartNode* node = e.Adopt(a->OverrideWithAttr(model::atExit));
  ASSERT_NE(node, nullptr);
  // A behaviour is passed as a pair of base and id, because an id alone has meaning just within
  // one base.
  TideBChartNode* b = e.Adopt(NodeNamed(e, "B")->OverrideWithBehavior({&db_, flowId_}));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Behavior, editors::TBehaviorKind::Continuous);
  auto brec = Load<model::TBChartNode>(b->Parts().Record.Id);
  EXPECT_EQ(brec->Attr, model::atDo);
  EXPECT_EQ(brec->DoBehavior, flowId_);
  // The marker stays with the hidden node, which answers for the new one.
  EXPECT_EQ(e.Marker->Node(), a);
  EXPECT_EQ(e.Marker->Status, TElemStatus::Inherited);
  EXPECT_EQ(a->BorderPoint({70, -100}), node->BorderPoint({70, -100}));
  // Adds the entry bit to the exit bit already set and copies the inherited statement into the
  // record's own list: still one statement, but under a list id that differs from the ancestor's.
  node->RedefineEntryActions();
  auto rec = Load<model::TBChartNode>(node->Parts().Record.Id);
  EXPECT_EQ(rec->Attr, model::atExit | model::atEntry);
  EXPECT_EQ(rec->EntryActions->Count(), 1);
  EXPECT_NE(rec->EntryActions->Id(), Load<model::TBChartNode>(a_)->EntryActions->Id());
  // Its label moved: the drag protocol redefines the geometry, label place included.
  node->NameLabel->BeginDrag(node->NameLabel->Left, node->NameLabel->Top);
  node->NameLabel->DragBy(7, 3);
  // Called after the drag has begun and before EndDrag, so the geometry belongs to this record by
  // the time the label's new place is stored.
  node->NameLabel->OverrideGeometry();
  node->NameLabel->EndDrag();
  rec = Load<model::TBChartNode>(node->Parts().Record.Id);
  // The label's place is kept as an offset that was zero, so the drag by (7, 3) is stored as it
  // is.
  EXPECT_EQ(rec->PnmX, 7);
  EXPECT_EQ(rec->PnmY, 3);
  EXPECT_TRUE((rec->Attr & model::atOverride) != 0);
  node->SetDoBehavior({&db_, flowId_});
  rec = Load<model::TBChartNode>(node->Parts().Record.Id);
  EXPECT_EQ(rec->DoBehavior, flowId_);
  EXPECT_TRUE((rec->Attr & model::atDo) != 0);
  EXPECT_EQ(Snapshot(ancestors_), before);
  // The copied statements are the record's own: deleting them leaves the ancestor's.
  rec->EntryActions->DeleteAllItems();
  EXPECT_EQ(Snapshot(ancestors_), before);
  model::TErrorList errors;
  // Beyond equal bytes, the ancestor chart must still pass its own check after the copied
  // statements have been deleted.
  EXPECT_TRUE(Load<model::TideBChart>(upChart_)->Check(errors));
}

TEST_F(ChartElemsTest, OverridingAnInheritedTransition) {
  MakeInheritedCharts();
  const auto before = Snapshot(ancestors_);
  auto up = Load<model::TTransition>(t_);
  TBChartEdit& e = Open(subChart_);
  TideTransition* t = TransitionNamed(e, "t");
  // The guard bit alone: no geometry, the inherited polyline shown.
  TideTransition* guarded = e.Adopt(t->OverrideWithAttr(model::atGuard));
  ASSERT_NE(guarded, nullptr);
  auto rec = Load<model::TTransition>(guarded->Parts().Record.Id);
  EXPECT_EQ(rec->Attr, model::atGuard);
  // With no geometry bit the record has no line of its own, while the merged parts refer to the
  // ancestor's line for display.
  EXPECT_TRUE(core::IsNilObjId(rec->EdInf->Line));
  EXPECT_EQ(guarded->Parts().Line.Id, up->EdInf->Line);
  EXPECT_TRUE(guarded->Parts().Guard.Nil());  // the record's own guard: none until one is written
  EXPECT_EQ(Snapshot(ancestors_), before);
  // Its geometry redefined later: a polyline of its own, the ancestor's untouched.
  guarded->BeginDrag(0, 0);
  guarded->OverrideGeometry();
  // Handles are what is edited; RebuildPoints derives the drawn points from them, and Save then
  // writes a new polyline under the record.
  guarded->Handles[1].Y += 20;
  guarded->RebuildPoints();
  guarded->Save();
  rec = Load<model::TTransition>(guarded->Parts().Record.Id);
  EXPECT_EQ(rec->Attr, model::atGuard | model::atOverride);
  EXPECT_FALSE(core::IsNilObjId(rec->EdInf->Line));
  EXPECT_NE(rec->EdInf->Line, up->EdInf->Line);
  EXPECT_TRUE(core::IsNilObjId(rec->Guard));  // the guard part stays the ancestor's
  EXPECT_EQ(Snapshot(ancestors_), before);
}

TEST_F(ChartElemsTest, OverrideOfATransitionCopiesThePolyline) {
  MakeInheritedCharts();
  const auto before = Snapshot(ancestors_);
  auto up = Load<model::TTransition>(t_);
  TBChartEdit& e = Open(subChart_);
  TideTransition* t = TransitionNamed(e, "t");
  // BeginDrag remembers the line as it was. Override in the middle of a drag can then give the
  // dragged shape to the new transition and put the inherited one back.
  t->BeginDrag(170, 0);
  t->Points[1].Y = 30;  // dragged
  auto* tr = e.Adopt(std::unique_ptr<TideTransition>(
      static_cast<TideTransition*>(t->Override().release())));
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(t->Points[1].Y, 0);  // the hidden one back where it was
  EXPECT_EQ(tr->Points[1].Y, 30);
  // The drag goes on in the new transition, so it is the one that ends it and stores the geometry.
  tr->EndDrag();
  auto rec = Load<model::TTransition>(tr->Parts().Record.Id);
  EXPECT_EQ(rec->Attr, model::atOverride);
  EXPECT_EQ(rec->Ancestor, t_);
  EXPECT_NE(rec->EdInf->Line, up->EdInf->Line);
  EXPECT_EQ(Snapshot(ancestors_), before);
  TBChartEdit& again = Open(subChart_);
  EXPECT_EQ(TransitionNamed(again, "t")->Handles[1].Y, 30);
  EXPECT_EQ(TransitionNamed(again, "t")->Status, TElemStatus::Overriding);
}

TEST_F(ChartElemsTest, RedefinitionsOfAMiddleChartStayReadOnlyBelowIt) {
  MakeInheritedCharts();
  // SubTank redefines A and t; SubSubTank's chart of the name sees them as inherited.
  {
    // A scope of its own, so the editor on the middle chart is gone before the chart below it is
    // opened.
    TBChartEdit mid(db_, subChart_);
    mid.Build(&ctx_);
    mid.Adopt(NodeNamed(mid, "A")->OverrideWithAttr(model::atExit));
    mid.Adopt(TransitionNamed(mid, "t")->OverrideWithAttr(model::atGuard));
  }
  const TObjId leaf = b_.Class("SubSubTank", sub_);
  // Given the same name as the charts above it, which is what makes it extend them.
  const TObjId leafChart = b_.Chart(leaf, "Ctl", false);
  std::vector<TObjId> records;
  {
    auto mc = Load<model::TBChart>(subChart_);
    // Nodes are collected before transitions, so the last id is the middle chart's redefinition of
    // t; the ancestor check at the end depends on this order.
    for (auto* list : {mc->NL.get(), mc->Transitions.get()}) {
      list->Reset();
      for (TObjId id = list->NextItemId(); !core::IsNilObjId(id); id = list->NextItemId())
        records.push_back(id);
    }
  }
  const auto before = Snapshot(records);
  TBChartEdit& e = Open(leafChart);
  // Two charts lie above this one: SubTank's and Tank's.
  EXPECT_EQ(e.Chart().SuperChartDepth(), 2);
  ASSERT_EQ(e.Nodes.size(), 4u);  // A (hidden), B, C, A's redefinition
  EXPECT_EQ(e.Nodes[0]->Status, TElemStatus::Hidden);
  EXPECT_EQ(e.Nodes[3]->Status, TElemStatus::Inherited);
  EXPECT_EQ(e.Nodes[3]->Parts().Name, "A");
  ASSERT_EQ(e.Transitions.size(), 2u);
  EXPECT_EQ(e.Transitions[0]->Status, TElemStatus::Hidden);
  EXPECT_EQ(e.Transitions[1]->Status, TElemStatus::Inherited);
  // Saving everything, hidden and inherited alike, must leave the middle chart's records byte for
  // byte the same.
  for (auto& n : e.Nodes) n->Save();
  for (auto& t : e.Transitions) t->Save();
  EXPECT_EQ(Snapshot(records), before);
  // Redefined once more here: the record names the middle chart's redefinition.
  TideTransition* tr = e.Adopt(e.Transitions[1]->OverrideWithAttr(model::atEvent));
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(Load<model::TTransition>(tr->Parts().Record.Id)->Ancestor, records.back());
  EXPECT_EQ(Snapshot(records), before);
}

TEST_F(ChartElemsTest, MainChartInheritsTheSystemLibrarysInitNode) {
  const TObjId main = b_.Chart(b_.Class("Pumpy"), "main", true);  // a subclass of CDevice
  const TObjId a = b_.Node(main, "A");
  Place(a, 200, 50, 40, 100);
  TBChartEdit& first = Open(main);
  ASSERT_EQ(first.Nodes.size(), 2u);
  TideBChartNode* init = first.Nodes[0].get();
  EXPECT_EQ(init->Parts().Name, "Init");
  EXPECT_EQ(init->Status, TElemStatus::Inherited);
  core::TQXBase* lib = init->Parts().Record.Base;
  // The node was read from another base than the project, so its id may not be used with db_.
  ASSERT_NE(lib, &db_);
  const TObjId libInit = init->Parts().Record.Id;
  auto libBytes = [&] {
    const std::int32_t n = lib->GetObjLength(libInit);
    // A negative length is turned into an empty buffer, since the cast to size_t would otherwise
    // ask for a huge one.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(n, 0)));
    EXPECT_TRUE(lib->ReadObj(libInit, lib->GetObjType(libInit), lib->GetObjUserDescr(libInit),
                             buf.data(), n));
    return buf;
  };
  const auto before = libBytes();
  // An own transition leaves Init: the project refers to the node by an external reference.
  const TObjId initRef = init->RefId();
  // The low five bits of the type hold the kind of object; the rest is masked off before
  // comparing.
  EXPECT_EQ(db_.GetObjType(initRef) & 0x1F, core::otExtObj);
  const TObjId go = b_.Transition(main, "go", initRef, a);
  Bend(go, {{150, 20}});
  TBChartEdit& e = Open(main);
  TideTransition* t = TransitionNamed(e, "go");
  ASSERT_NE(t, nullptr);
  // The stored source is the project's external reference, yet it resolves to the element built
  // from the library's node.
  EXPECT_EQ(t->StartElem, e.Nodes[0].get());
  // Redefined: the record names no ancestor (ids are local to a base) and keeps the name.
  TideBChartNode* over = e.Adopt(std::unique_ptr<TideBChartNode>(
      static_cast<TideBChartNode*>(e.Nodes[0]->Override().release())));
  ASSERT_NE(over, nullptr);
  auto rec = Load<model::TBChartNode>(over->Parts().Record.Id);
  EXPECT_TRUE(core::IsNilObjId(rec->Ancestor));
  EXPECT_EQ(rec->Name->Value, "Init");
  EXPECT_EQ(t->StartElem, over);
  EXPECT_EQ(libBytes(), before);
  TBChartEdit& again = Open(main);
  ASSERT_EQ(again.Nodes.size(), 3u);
  // The record has no ancestor id to go by, so on reopening the library's Init is found and hidden
  // by its name.
  EXPECT_EQ(again.Nodes[0]->Status, TElemStatus::Hidden);
  EXPECT_EQ(again.Nodes[2]->Status, TElemStatus::Overriding);
  EXPECT_EQ(TransitionNamed(again, "go")->StartElem, again.Nodes[0].get());
}

TEST_F(ChartElemsTest, OverrideRecordWithoutItsInheritedElementShowsAsOwn) {
  MakeInheritedCharts();
  const TObjId orphan = b_.Node(subChart_, "Gone");
  {
    auto n = Load<model::TBChartNode>(orphan);
    // The bit claims a redefinition, but no chart above has a node called Gone. The node then
    // counts as the chart's own.
    n->Attr = model::atOverride;
    n->Store();
  }
  TBChartEdit& e = Open(subChart_);
  EXPECT_EQ(NodeNamed(e, "Gone")->Status, TElemStatus::Own);
}

// ---- Names --------------------------------------------------------------------------------------

TEST_F(ChartElemsTest, CheckNodeNameMessages) {
  MakeInheritedCharts();
  // Build is not called, so the name check has to manage without the element lists it would fill.
  TBChartEdit e(db_, subChart_);
  struct Case {
    const char* name;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"C", ""},  // its own name
      {"D", ""},
      {"1x", "Identifier expected"},
      {"if", "\"if\" is keyword"},
      {"A", "Node \"A\" already exists"},  // an inherited node
      {"t", "Node \"t\" already exists"},  // a transition
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ok = *c.message == '\0';
    // The answer is queued before the call that shows the box, and just for names that will be
    // refused, so none is left over for a later case.
    if (!ok) boxes_.answers.push_back(platform::TMsgAnswer::Ok);
    const std::size_t shown = boxes_.shown.size();
    // The id of C is passed as the node being renamed, which is why its present name does not
    // count as taken.
    EXPECT_EQ(e.CheckNodeName(c_, c.name), ok);
    if (!ok) {
      ASSERT_EQ(boxes_.shown.size(), shown + 1);
      EXPECT_EQ(boxes_.shown.back().text, c.message);
      EXPECT_EQ(boxes_.shown.back().caption, "Error");
    }
  }
  ASSERT_TRUE(e.FindElementObject("B"));
  // The search reaches beyond the chart's own records: B is declared in the ancestor chart.
  EXPECT_EQ(e.FindElementObject("B")->Id, bn_);
  EXPECT_FALSE(e.FindElementObject("Nothing"));
}

// A node may not take a name that a class derived from the chart's class declares in its chart of
// the same name: that chart would then declare the name twice, which Check up refuses.
TEST_F(ChartElemsTest, CheckNodeNameRefusesANameADerivedClassDeclares) {
  MakeInheritedCharts();
  // This time the chart is the ancestor, so the clash lies below it, in SubTank's chart, where C
  // is declared.
  TBChartEdit e(db_, upChart_);
  boxes_.answers.push_back(platform::TMsgAnswer::Ok);
  const std::size_t shown = boxes_.shown.size();
  EXPECT_FALSE(e.CheckNodeName(bn_, "C"));
  ASSERT_EQ(boxes_.shown.size(), shown + 1);
  EXPECT_EQ(boxes_.shown.back().text,
            "Node \"C\" already exists in class \"SubTank\": its chart \"Ctl\" extends this one "
            "and declares the node itself");
  EXPECT_EQ(boxes_.shown.back().caption, "Error");
  EXPECT_TRUE(e.CheckNodeName(bn_, "E"));
  // An accepted name shows no box, so the count stays at the single refusal above.
  EXPECT_EQ(boxes_.shown.size(), shown + 1);
}

}  // namespace
}  // namespace qxtest
