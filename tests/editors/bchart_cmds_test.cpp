// The element commands of the chart window on a compiled project: the action editors with their
// overrides and temporary levels, the action parser's errors, the do-behaviour commands, the
// chart and transition names, the comment and the position of a node.
#include "editors/core/bchart_cmds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/core/text_edit.h"
#include "tests/editors/chart_project_fixture.h"

namespace qxtest {
namespace {

using editors::TActionsEnd;
using editors::TElemStatus;
using editors::TNodeActions;
using Lines = std::vector<std::string>;

// The fixture adds nothing of its own to ChartEditProjectTest. Node and Transition look an element
// up by name in the chart that OpenCmds opened last, so a pointer is fetched after the OpenCmds
// call it belongs to. SubTank inherits the chart Ctl from Tank, which is why the two classes stand
// for the inherited and the own case.
class ChartCmdsTest : public ChartEditProjectTest {};

TEST_F(ChartCmdsTest, CancelledActionEditorsOfInheritedElementsLeaveNoOverride) {
  enum class What { Transition, Entry, Exit };
  struct Case {
    What what;
    const char* caption;
  };
  const core::TObjId sub = ChartId("SubTank", "Ctl");
  // Counted before the first editor opens, so a record left behind by a cancelled edit shows in
  // the comparison of the case that made it.
  const auto nodes = Records<model::TBChartNode>(sub, true).size();
  const auto transitions = Records<model::TTransition>(sub, false).size();
  for (const Case& c : {Case{What::Transition, "Transition actions"},
                        Case{What::Entry, "\"Idle\" entry actions"},
                        Case{What::Exit, "\"Idle\" exit actions"}}) {
    auto& cmds = OpenCmds("SubTank", "Ctl");
    // The recorders gather entries across commands. Without clearing them the exact comparisons
    // below would also see the entries of the earlier cases.
    window_.Posted.clear();
    editor_.Captions.clear();
    // The script is empty: the editor is cancelled.
    TActionsEnd end;
    if (c.what == What::Transition) {
      editors::TideTransition* tr = Transition("Go");
      // Checked before the edit: on an own transition there would be no override to take back, and
      // the counts would prove nothing.
      ASSERT_EQ(tr->Status, TElemStatus::Inherited);
      end = cmds.EditTransitionActions(tr);
    } else {
      editors::TideBChartNode* node = Node("Idle");
      ASSERT_EQ(node->Status, TElemStatus::Inherited);
      end = cmds.EditNodeActions(node, c.what == What::Entry ? TNodeActions::Entry
                                                              : TNodeActions::Exit);
    }
    EXPECT_EQ(end, TActionsEnd::Cancelled);
    EXPECT_EQ(editor_.Captions, (Lines{c.caption}));
    // A cancelled edit still asks for a reload, by the flag and by exactly one posted message, so
    // neither tr nor node is used past this point.
    EXPECT_TRUE(cmds.ReloadNeeded);
    EXPECT_EQ(window_.Posted, (std::vector<int>{model::WM_RELOAD}));
    EXPECT_EQ(Records<model::TBChartNode>(sub, true).size(), nodes) << c.caption;
    EXPECT_EQ(Records<model::TTransition>(sub, false).size(), transitions) << c.caption;
  }
  // Reopened, both are still the ancestor's.
  OpenCmds("SubTank", "Ctl");
  // Read from a chart opened anew after the last cancel, so the status comes from the stored
  // project and not from the elements the commands worked on.
  EXPECT_EQ(Transition("Go")->Status, TElemStatus::Inherited);
  EXPECT_EQ(Node("Idle")->Status, TElemStatus::Inherited);
}

TEST_F(ChartCmdsTest, TheCommandsApplyingToASelectionFollowItsKind) {
  // CanCreateLocal is false while the class window is closed, so the link is opened first for
  // CreateLocal to be able to follow the selection.
  link_.Open = true;
  auto& cmds = OpenCmds("Tank", "Ctl");
  struct Case {
    editors::TideGElement* selected;
    bool transition, node, null, behav;
  };
  editors::TideBChartNode* idle = Node("Idle");
  editors::TideTransition* back = Transition("Back");
  // A footnote gives the same state as its transition, and a name label the same as its node. Idle
  // has a do-behaviour and Busy has none, which is what separates the last two columns from the
  // node column.
  const std::vector<Case> cases = {
      {nullptr, false, false, false, false},
      {back, true, false, false, false},
      {back->Footnote, true, false, false, false},
      {idle, false, true, true, true},
      {idle->NameLabel, false, true, true, true},
      {Node("Busy"), false, true, false, false},
  };
  for (const Case& c : cases) {
    const editors::TChartCmdState s = cmds.StateFor(c.selected);
    EXPECT_TRUE(s.ChartName);
    EXPECT_EQ(s.Transition, c.transition);
    EXPECT_EQ(s.Node, c.node);
    // CreateLocal shares the node column: it is offered for Idle, which already has a
    // do-behaviour, as well as for Busy, which has none.
    EXPECT_EQ(s.CreateLocal, c.node);
    EXPECT_EQ(s.Null, c.null);
    EXPECT_EQ(s.NodeBehav, c.behav);
  }
  // Read-only: the do-behaviour is opened, never cleared; the chart is not renamed.
  auto& ro = OpenCmds("Tank", "Ctl", true);
  // Idle is looked up again because the earlier pointer belongs to the chart opened before. The
  // link is still open, so CreateLocal is false here on account of the read-only window alone.
  const editors::TChartCmdState s = ro.StateFor(Node("Idle"));
  EXPECT_FALSE(s.ChartName);
  EXPECT_FALSE(s.Null);
  EXPECT_TRUE(s.NodeBehav);
  EXPECT_FALSE(s.CreateLocal);
}

TEST_F(ChartCmdsTest, AcceptedActionsOfAnInheritedTransitionMakeAnActionsOverride) {
  const core::TObjId up = ChartId("Tank", "Ctl");
  auto& cmds = OpenCmds("SubTank", "Ctl");
  editors::TideTransition* tr = Transition("Back");
  // Both ids are taken before the edit, while tr still stands for the ancestor's record.
  // Afterwards tr is the overriding element and its parts no longer serve to find the ancestor's.
  const core::TObjId inherited = tr->Parts().Record.Id;
  const core::TObjId upActions = tr->Parts().Actions.Id;
  // The signal's parameter is in scope of Back's actions.
  editor_.Script = {{"x:=sig.a+1;"}};
  ASSERT_EQ(cmds.EditTransitionActions(tr), TActionsEnd::Accepted);
  // The editor starts from the inherited statement, so an override is made by changing the
  // ancestor's text, not by writing it afresh.
  EXPECT_EQ(editor_.Shown[0], (Lines{"x:=sig.a;"}));
  EXPECT_EQ(tr->Status, TElemStatus::Overriding);
  auto recs = Records<model::TTransition>(ChartId("SubTank", "Ctl"), false);
  ASSERT_EQ(recs.size(), 1u);
  // Compared whole, not masked: the new record overrides the actions and nothing else of the
  // transition, and Ancestor ties it to the record it overrides.
  EXPECT_EQ(recs[0]->Attr, model::atActions);
  EXPECT_EQ(recs[0]->Ancestor, inherited);
  EXPECT_EQ(Statements(ChartId("SubTank", "Ctl"), recs[0]->Actions->Id()),
            (Lines{"x:=sig.a+1;"}));
  // The ancestor's actions are as they were.
  EXPECT_EQ(Statements(up, upActions), (Lines{"x:=sig.a;"}));
}

TEST_F(ChartCmdsTest, AcceptedEntryActionsOfAnInheritedNodeMakeARecordWithTheEntryBit) {
  const core::TObjId up = ChartId("Tank", "Ctl");
  auto& cmds = OpenCmds("SubTank", "Ctl");
  editors::TideBChartNode* node = Node("Idle");
  ASSERT_EQ(node->Status, TElemStatus::Inherited);
  const core::TObjId upEntry = node->Parts().EntryActions.Id;
  // The text is stored as statements and written out again from them, so its spacing is not kept:
  // "x := 5;" comes back as "x:=5;".
  editor_.Script = {{"x := 5;", "x := x + 1;"}};
  ASSERT_EQ(cmds.EditNodeActions(node, TNodeActions::Entry), TActionsEnd::Accepted);
  EXPECT_EQ(editor_.Captions, (Lines{"\"Idle\" entry actions"}));
  EXPECT_EQ(editor_.Shown[0], (Lines{"x:=0;"}));
  EXPECT_EQ(node->Status, TElemStatus::Overriding);
  auto recs = Records<model::TBChartNode>(ChartId("SubTank", "Ctl"), true);
  ASSERT_EQ(recs.size(), 2u);  // Own and the new one
  const auto& rec = recs[1];
  EXPECT_EQ(rec->Name->Value, "Idle");
  // Masked, so the test asks for the entry bit and leaves the other bits of Attr open.
  EXPECT_EQ(rec->Attr & model::atEntry, model::atEntry);
  EXPECT_EQ(Statements(ChartId("SubTank", "Ctl"), rec->EntryActions->Id()),
            (Lines{"x:=5;", "x:=x+1;"}));
  EXPECT_EQ(Statements(up, upEntry), (Lines{"x:=0;"}));
  // The do-behaviour stays the inherited one.
  EXPECT_FALSE(node->Parts().DoBehavior.Nil());
}

// An own node needs no override: the actions go into the record the node already has, and the
// element in the chart stays the same one.
TEST_F(ChartCmdsTest, ExitActionsOfAnOwnNodeAreWrittenIntoItsRecord) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  editors::TideBChartNode* node = Node("Busy");
  editors::TideBChartNode* const same = node;
  editor_.Script = {{"x := 1;"}};
  ASSERT_EQ(cmds.EditNodeActions(node, TNodeActions::Exit), TActionsEnd::Accepted);
  EXPECT_EQ(node, same);
  EXPECT_EQ(editor_.Captions, (Lines{"\"Busy\" exit actions"}));
  auto rec = Load<model::TBChartNode>(node->Parts().Record.Id);
  EXPECT_EQ(Statements(ChartId("Tank", "Ctl"), rec->ExitActions->Id()), (Lines{"x:=1;"}));
  EXPECT_NE(node->Footnote, nullptr);
}

TEST_F(ChartCmdsTest, AnActionErrorInTheThirdLineSelectsThatLineAndKeepsTheEditorOpen) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  editors::TideTransition* tr = Transition("Go");
  const Lines bad = {"x := 1;", "x := 2;", "x := nope;"};
  // The refused text, then a good one.
  editor_.Script = {bad, {"x := lim;"}};
  ASSERT_EQ(cmds.EditTransitionActions(tr), TActionsEnd::Accepted);
  ASSERT_EQ(editor_.Refusals.size(), 1u);
  // A refusal starts with the error position in figures, followed by a space and the message.
  // std::stoi reads the figures and stops at the space.
  const int pos = std::stoi(editor_.Refusals[0]);
  // Lines are counted from zero, so the third line, the one with the unknown name, is 2.
  EXPECT_EQ(shell::LineOfErrorPosition(bad, pos), 2) << editor_.Refusals[0];
  EXPECT_NE(editor_.Refusals[0].find(' '), std::string::npos);  // with the compiler's message
  // Nothing of the refused text is stored, not even its first two lines, which are correct by
  // themselves.
  EXPECT_EQ(Statements(ChartId("Tank", "Ctl"), tr->Parts().Actions.Id), (Lines{"x:=lim;"}));
}

TEST_F(ChartCmdsTest, TheParserRefusesTextAfterTheStatementsAndReturnOutsideAFunction) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  editors::TideTransition* tr = Transition("Go");
  std::vector<Lines> refused;
  // Both texts are refused, then the script has run out, which counts as cancelling. Hence two
  // refusals and the result Cancelled.
  editor_.Script = {{"x := 1;", "end;"}, {"return;"}};
  EXPECT_EQ(cmds.EditTransitionActions(tr), TActionsEnd::Cancelled);
  EXPECT_EQ(editor_.Refusals.size(), 2u);
  // Nothing stayed: the actions of Go are still empty.
  OpenCmds("Tank", "Ctl");
  EXPECT_TRUE(Statements(ChartId("Tank", "Ctl"), Transition("Go")->Parts().Actions.Id).empty());
  // No list being edited: anything is accepted.
  Lines any = {"garbage"};
  std::string error;
  EXPECT_EQ(cmds_->ActionParser(any, error), model::kApplyAccepted);
}

TEST_F(ChartCmdsTest, NullOnAnInheritedNodeWithABehaviourMakesAnOverrideWithoutOne) {
  auto& cmds = OpenCmds("SubTank", "Ctl");
  editors::TideBChartNode* node = Node("Idle");
  ASSERT_FALSE(node->Parts().DoBehavior.Nil());
  const std::int32_t steps = templ_->UndoSteps;
  // SetNull hands back the element that stands for the node afterwards, so the checks go on with
  // now and not with node.
  editors::TideBChartNode* now = cmds.SetNull(*node);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(templ_->UndoSteps, steps + 1);
  EXPECT_EQ(now->Status, TElemStatus::Overriding);
  EXPECT_TRUE(now->Parts().DoBehavior.Nil());
  EXPECT_EQ(now->Behavior, editors::TBehaviorKind::None);
  auto recs = Records<model::TBChartNode>(ChartId("SubTank", "Ctl"), true);
  ASSERT_EQ(recs.size(), 2u);
  // The atDo bit together with a nil DoBehavior says that the behaviour is overridden by none.
  // Without the bit a nil id could not be told from a behaviour left to the ancestor.
  EXPECT_EQ(recs[1]->Attr, model::atDo);
  EXPECT_TRUE(core::IsNilObjId(recs[1]->DoBehavior));
  // The ancestor's node still does Move.
  OpenCmds("Tank", "Ctl");
  EXPECT_FALSE(Node("Idle")->Parts().DoBehavior.Nil());
}

TEST_F(ChartCmdsTest, LocalBehavioursAreMadeOnlyThroughAnOpenClassWindow) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  link_.Open = false;
  EXPECT_FALSE(cmds.CanCreateLocal());
  // A closed class window makes the command return null without a message, so a caller has to
  // check the result.
  EXPECT_EQ(cmds.CreateLocalBehaviour(*Node("Busy"), editors::TLocalBehaviour::Chart), nullptr);
  EXPECT_TRUE(boxes_.Shown.empty());  // disabled, no error
  link_.Open = true;
  EXPECT_TRUE(cmds.CanCreateLocal());
  editors::TideBChartNode* busy = cmds.CreateLocalBehaviour(*Node("Busy"),
                                                            editors::TLocalBehaviour::Chart);
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->Behavior, editors::TBehaviorKind::Chart);
  auto rec = Load<model::TBChartNode>(busy->Parts().Record.Id);
  EXPECT_EQ(Load<model::TBChart>(rec->DoBehavior)->Name->Value, "BChart_7");
  // Opened: the class's own chart, so not read-only.
  EXPECT_TRUE(cmds.OpenDoBehaviour(*busy));
  // The whole call is compared, so a "read-only" mark in it, as the next test looks for, would
  // fail here.
  EXPECT_EQ(windows_.Calls.back(), "chart BChart_7");
  // A read-only window never makes one.
  auto& ro = OpenCmds("Tank", "Ctl", true);
  // The link is still open, so the refusal comes from the read-only window alone.
  EXPECT_FALSE(ro.CanCreateLocal());
}

TEST_F(ChartCmdsTest, AnInheritedDoBehaviourOpensReadOnly) {
  struct Case {
    const char* cls;
    bool readOnlyWindow;
    bool readOnly;
  };
  // Either cause is enough for read-only: a read-only window on Tank's own behaviour, or a
  // writable window on SubTank, whose Idle comes from the ancestor. Only the first case has
  // neither.
  for (const Case& c : {Case{"Tank", false, false}, Case{"Tank", true, true},
                        Case{"SubTank", false, true}}) {
    auto& cmds = OpenCmds(c.cls, "Ctl", c.readOnlyWindow);
    const std::size_t before = windows_.Calls.size();
    ASSERT_TRUE(cmds.OpenDoBehaviour(*Node("Idle")));
    ASSERT_EQ(windows_.Calls.size(), before + 1);
    EXPECT_EQ(windows_.Calls.back().find("read-only") != std::string::npos, c.readOnly) << c.cls;
  }
  // cmds_ and Node now refer to SubTank's chart, the last one opened in the loop, and that is the
  // chart with the node Own.
  EXPECT_FALSE(cmds_->OpenDoBehaviour(*Node("Own")));  // no do-behaviour
}

TEST_F(ChartCmdsTest, RenamingAChartWantsAnIdentifierThatNoOtherElementHas) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  TScriptedInput input;
  // The answers are used up in order within one call: "2bad" is no identifier, "Move" is taken by
  // another element of the class, "Control" is accepted.
  input.Answers = {"2bad", "Move", "Control"};
  const std::int32_t steps = templ_->UndoSteps;
  ASSERT_TRUE(cmds.RenameChart(input));
  EXPECT_EQ(input.Captions, (Lines(3, "Enter new name for this BChart")));
  EXPECT_EQ(input.Shown[0], "Ctl");
  // Two refusals give three messages, since "2bad" brings the parser's complaint as well as the
  // command's own.
  EXPECT_EQ(boxes_.Shown, (Lines{": Identifier expected", "Invalid identifier: 2bad",
                                 "Invalid identifier: \"Move\" already exists"}));
  // Refused answers cost no undo step: three prompts, one step.
  EXPECT_EQ(templ_->UndoSteps, steps + 1);
  EXPECT_NE(ChartId("Tank", "Control"), core::NilObjId);
  EXPECT_EQ(Load<model::TBChart>(ChartId("Tank", "Control"))->Name->Value, "Control");
  // Cancel renames nothing; the main chart is never renamed.
  EXPECT_FALSE(cmds.RenameChart(input));
  // The main chart is opened by hand. charts_ keeps it alive for mainCmds, which works on it by
  // reference.
  charts_.push_back(std::make_unique<editors::TBChartEdit>(base(), ChartId("Tank", "main")));
  editors::TBChartCmds mainCmds(bench_, *templ_, *charts_.back(), false, &link_, &windows_,
                                &window_);
  input.Answers = {"Other"};
  EXPECT_FALSE(mainCmds.RenameChart(input));
  // The answer is still there, so the command gave up before asking for a name.
  EXPECT_EQ(input.Answers.size(), 1u);
}

TEST_F(ChartCmdsTest, TransitionNamesAreShownWhenInheritedAndCheckedWhenOwn) {
  auto& sub = OpenCmds("SubTank", "Ctl");
  TScriptedInput input;
  // For an inherited transition the name is only shown in a message box. No input is asked for, so
  // an override of the name cannot arise here.
  EXPECT_FALSE(sub.EditTransitionName(*Transition("Go"), input));
  EXPECT_EQ(boxes_.Shown, (Lines{"Transition identifier: Go"}));
  EXPECT_TRUE(input.Captions.empty());

  auto& own = OpenCmds("Tank", "Ctl");
  input.Answers = {"go on", "Start"};
  ASSERT_TRUE(own.EditTransitionName(*Transition("Go"), input));
  // Two prompts, one for each answer: "go on" is refused for its space, then "Start" is accepted.
  EXPECT_EQ(input.Captions, (Lines(2, "Input transition identifier")));
  EXPECT_EQ(boxes_.Shown.back(), "Invalid identifier: go on");
  auto recs = Records<model::TTransition>(ChartId("Tank", "Ctl"), false);
  EXPECT_EQ(recs[0]->Name->Value, "Start");
}

TEST_F(ChartCmdsTest, TheCommentIsStoredWithoutUndoStepOrKeywordColouring) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  // Stands in for the text editor: it keeps the request for the checks below, puts two lines in
  // place of the edited text and accepts at once.
  struct TSeen final : model::ITextEditorService {
    int ShowModal(model::TTextEditRequest& request) override {
      Request = request;
      *request.EditLines = {"tank control", "second line"};
      return model::kEditAccepted;
    }
    model::TTextEditRequest Request;
  } seen;
  // A copy of the fixture's services with the editor alone exchanged. seen and services are
  // declared before the scope, so they outlive it.
  model::TShellServices services = services_;
  services.Editor = &seen;
  model::TShellServicesScope scope(services);
  const std::int32_t steps = templ_->UndoSteps;
  ASSERT_TRUE(cmds.EditComment());
  EXPECT_EQ(seen.Request.Caption, "Comment on Tank.Ctl");
  EXPECT_FALSE(seen.Request.KeywordHighlight);
  // With no apply function there is no parser to refuse the text, so a comment may hold any words.
  EXPECT_FALSE(seen.Request.ApplyFunc);
  EXPECT_EQ(templ_->UndoSteps, steps);
  EXPECT_EQ(Load<model::TBChart>(ChartId("Tank", "Ctl"))->Comment->Lines,
            (Lines{"tank control", "second line"}));
}

TEST_F(ChartCmdsTest, APositionMovesAnOwnNodeAndRedefinesAnInheritedOne) {
  auto& own = OpenCmds("Tank", "Ctl");
  editors::TideBChartNode* busy = Node("Busy");
  editors::TBoxPosition pos = editors::TBChartCmds::PositionOf(*busy);
  const std::int32_t steps = templ_->UndoSteps;
  // Applying the position just read from the node is no change and must not leave an empty undo
  // step.
  EXPECT_EQ(own.ApplyPosition(*busy, pos), busy);
  EXPECT_EQ(templ_->UndoSteps, steps);  // nothing changed: no step
  pos.Left = 300;
  pos.Top = 150;
  pos.Width = 90;
  EXPECT_EQ(own.ApplyPosition(*busy, pos), busy);
  EXPECT_EQ(templ_->UndoSteps, steps + 1);
  auto rec = Load<model::TBChartNode>(busy->Parts().Record.Id);
  // Left and Top of the box are stored as X and Y of the record's editor information, and Width
  // under its own name.
  EXPECT_EQ(rec->EdInf->X, 300);
  EXPECT_EQ(rec->EdInf->Y, 150);
  EXPECT_EQ(rec->EdInf->Width, 90);

  auto& sub = OpenCmds("SubTank", "Ctl");
  editors::TideBChartNode* idle = Node("Idle");
  pos = editors::TBChartCmds::PositionOf(*idle);
  // Moved relative to where it stands, so the test does not depend on the fixture's coordinates.
  // The check at the end takes the 40 off again to get the ancestor's place.
  pos.Left += 40;
  editors::TideBChartNode* now = sub.ApplyPosition(*idle, pos);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->Status, TElemStatus::Overriding);
  auto recs = Records<model::TBChartNode>(ChartId("SubTank", "Ctl"), true);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1]->Attr & model::atOverride, model::atOverride);
  EXPECT_EQ(recs[1]->EdInf->X, pos.Left);
  // The ancestor's node stays where it was.
  OpenCmds("Tank", "Ctl");
  EXPECT_EQ(Node("Idle")->Left, pos.Left - 40);
}

// These lookups are static and need no open command object. They accept an element of either kind
// and return null for the wrong one, so a caller can pass whatever is selected and test the
// result.
TEST_F(ChartCmdsTest, FootnotesStandForTheirElements) {
  OpenCmds("Tank", "Ctl");
  editors::TideTransition* back = Transition("Back");
  ASSERT_NE(back->Footnote, nullptr);
  EXPECT_EQ(editors::TBChartCmds::TransitionOf(back->Footnote), back);
  EXPECT_EQ(editors::TBChartCmds::TransitionOf(back), back);
  editors::TideBChartNode* idle = Node("Idle");
  ASSERT_NE(idle->Footnote, nullptr);
  EXPECT_EQ(editors::TBChartCmds::NodeOf(idle->Footnote), idle);
  EXPECT_EQ(editors::TBChartCmds::NodeOf(idle->NameLabel), idle);
  EXPECT_EQ(editors::TBChartCmds::NodeOf(back), nullptr);
  EXPECT_EQ(editors::TBChartCmds::TransitionOf(idle), nullptr);
}

}  // namespace
}  // namespace qxtest
