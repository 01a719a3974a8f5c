// The local tree of a behaviour chart on a compiled project: new names, the editors a new element
// runs, deletion refused while a guard uses the state, copy, cut and paste, label declarations,
// the command switches, drags and a read-only tree.
#include "editors/core/bchart_locals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/classes/ide_temp.h"
#include "tests/editors/chart_project_fixture.h"
#include "tests/shell/save_undo.h"

namespace qxtest {
namespace {

using editors::TLocalsRoot;
using editors::TLocalsSel;
using Lines = std::vector<std::string>;

class ChartLocalsTest : public ChartEditProjectTest {
 protected:
  Lines States() {
    Lines out;
    for (const auto& s : locals_->States()) out.push_back(s.Text);
    return out;
  }
  // The names of the stored chart's local states.
  Lines StoredStates(const std::string& cls, const std::string& chart) {
    auto c = Load<model::TBChart>(ChartId(cls, chart));
    Lines out;
    for (std::int32_t i = 1; i <= c->LocalVars->Count(); ++i)
      out.push_back(
          static_cast<model::TNamedObject*>(c->LocalVars->GetItemObject(i).get())->Name->Value);
    return out;
  }
};

TEST_F(ChartLocalsTest, OpeningListsTheChartsStatesAndFunctions) {
  auto& t = OpenLocals("Tank", "Ctl");
  EXPECT_EQ(States(), (Lines{"lim: double := 2;", "spare: double := 0;"}));
  ASSERT_EQ(t.Functions().size(), 1u);
  EXPECT_EQ(t.Functions()[0].Text.rfind("function twice", 0), 0u) << t.Functions()[0].Text;
}

TEST_F(ChartLocalsTest, NewStatesAreNumberedAfterTheCountAndNeverRepeatAName) {
  auto& t = OpenLocals("Tank", "Ctl");
  t.Select({TLocalsRoot::States, -1});
  ASSERT_TRUE(t.Add());
  ASSERT_TRUE(t.Add());
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim", "spare", "locState_3", "locState_4"}));
  // The first new one goes; the count names "locState_4" again, which is taken: the next number.
  t.Select({TLocalsRoot::States, 2});
  ASSERT_TRUE(t.Delete());
  t.Select({TLocalsRoot::States, -1});
  ASSERT_TRUE(t.Add());
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim", "spare", "locState_4", "locState_5"}));
  // Each new state ran its dialog as a new variable and ends selected.
  EXPECT_EQ(windows_.Calls.back(), "var locState_5 new");
  EXPECT_EQ(t.Selected(), (TLocalsSel{TLocalsRoot::States, 3}));
}

TEST_F(ChartLocalsTest, InsertPutsTheNewElementBeforeTheSelectedChild) {
  auto& t = OpenLocals("Tank", "Ctl");
  t.Select({TLocalsRoot::States, 1});
  ASSERT_TRUE(t.Insert());
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim", "locState_3", "spare"}));
  EXPECT_EQ(t.Selected(), (TLocalsSel{TLocalsRoot::States, 1}));
  // A function is named after the class, and opens the function editor of a local function.
  t.Select({TLocalsRoot::Functions, 0});
  ASSERT_TRUE(t.Insert());
  ASSERT_EQ(t.Functions().size(), 2u);
  EXPECT_EQ(t.Functions()[0].Text.rfind("function Tank_Fun_2", 0), 0u) << t.Functions()[0].Text;
  EXPECT_EQ(windows_.Calls.back(), "function Tank_Fun_2 local");
}

TEST_F(ChartLocalsTest, ANewElementWhoseEditorIsCancelledIsGoneAgain) {
  auto& t = OpenLocals("Tank", "Ctl");
  windows_.Accept = false;
  t.Select({TLocalsRoot::States, 1});
  EXPECT_FALSE(t.Add());
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim", "spare"}));
  EXPECT_EQ(t.Selected(), (TLocalsSel{TLocalsRoot::States, 1}));
  t.Select({TLocalsRoot::Functions, -1});
  EXPECT_FALSE(t.Add());
  EXPECT_EQ(t.Functions().size(), 1u);
}

TEST_F(ChartLocalsTest, DeletingAStateAGuardUsesIsRefusedAndRestored) {
  auto& t = OpenLocals("Tank", "Ctl");
  t.Select({TLocalsRoot::States, 0});
  EXPECT_FALSE(t.Delete());
  ASSERT_GE(boxes_.Shown.size(), 2u);
  EXPECT_EQ(boxes_.Shown.front(), "Confirm: Do you want to delete local state \"lim: double := 2;\" ?");
  EXPECT_EQ(boxes_.Shown.back(),
            "Illegal operation: local state \"lim: double := 2;\" can't be deleted");
  EXPECT_FALSE(errors_.Windows.empty());
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim", "spare"}));
  EXPECT_EQ(States(), (Lines{"lim: double := 2;", "spare: double := 0;"}));
  // A state no one uses goes; No keeps it.
  t.Select({TLocalsRoot::States, 1});
  boxes_.Answers.push_back(platform::TMsgAnswer::No);
  EXPECT_FALSE(t.Delete());
  EXPECT_TRUE(t.Delete());
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim"}));
}

// A deletion that was saved stays: Undo after Save brings the function back neither in the tree
// nor in the file.
TEST_F(ChartLocalsTest, UndoAfterSaveKeepsTheSavedDeletion) {
  auto& t = OpenLocals("Tank", "Ctl");
  t.Select({TLocalsRoot::Functions, 0});
  ASSERT_TRUE(t.Delete());
  ASSERT_TRUE(t.Functions().empty());
  SaveThenUndo(bench_, *templ_, [&] { templ_->Undo(); });
  t.Fill();
  EXPECT_TRUE(t.Functions().empty());
  locals_.reset();
  base().EndWork(false);
  ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
  EXPECT_EQ(Load<model::TBChart>(ChartId("Tank", "Ctl"))->LocalFuns->Count(), 0);
}

TEST_F(ChartLocalsTest, CopyTakesOnlyStatesAndCutOpensNoUndoStep) {
  auto& t = OpenLocals("Tank", "Ctl");
  model::TempBuffer().SetText(core::NilObjId, nullptr, "keep: double := 5;", nullptr);
  t.Select({TLocalsRoot::Functions, 0});
  EXPECT_FALSE(t.Copy());
  EXPECT_FALSE(t.Cut());
  EXPECT_EQ(model::TempBuffer().Lines, (Lines{"keep: double := 5;"}));

  const std::int32_t steps = templ_->UndoSteps;
  t.Select({TLocalsRoot::States, 1});
  ASSERT_TRUE(t.Cut());
  EXPECT_EQ(templ_->UndoSteps, steps);
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim"}));
  EXPECT_TRUE(bench_.Commands.CanPaste());
  // Pasted on a child it goes before it; the cut record itself moves.
  t.Select({TLocalsRoot::States, 0});
  EXPECT_EQ(t.Paste(), 1);
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"spare", "lim"}));
}

TEST_F(ChartLocalsTest, APasteOnARootAppendsAndACopyGetsAFreshRecord) {
  auto& t = OpenLocals("Tank", "Ctl");
  model::TempBuffer().SetText(core::NilObjId, nullptr, "extra: double := 4;", nullptr);
  t.Select({TLocalsRoot::States, -1});
  EXPECT_EQ(t.Paste(), 1);
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim", "spare", "extra"}));
  // Nothing of a state's text becomes a function.
  t.Select({TLocalsRoot::Functions, -1});
  EXPECT_EQ(t.Paste(), 0);
  EXPECT_EQ(t.Functions().size(), 1u);
}

TEST_F(ChartLocalsTest, ARefusedLabelIsKeptForTheEditorAndEscapeRestoresTheOldOne) {
  auto& t = OpenLocals("Tank", "Ctl");
  t.Select({TLocalsRoot::States, 1});
  ASSERT_TRUE(t.LabelEditAllowed());
  EXPECT_FALSE(t.ApplyLabel("spare: double := ;"));
  EXPECT_FALSE(boxes_.Shown.empty());
  EXPECT_EQ(t.TakeSavedLabel(), std::optional<std::string>("spare: double := 0;"));
  EXPECT_EQ(t.TakeSavedLabel(), std::nullopt);
  EXPECT_EQ(StoredStates("Tank", "Ctl"), (Lines{"lim", "spare"}));
  EXPECT_TRUE(t.ApplyLabel("level: double := 3;"));
  EXPECT_EQ(States()[1], "level: double := 3;");
}

TEST_F(ChartLocalsTest, CommandSwitchesLabelEditsAndDragsFollowTheSelection) {
  struct Case {
    TLocalsSel sel;
    bool readOnly;
    bool add, ins, label, drags;
    bool copy;  // Copy offered: a state only, the buffer's text being its declaration
  };
  const std::vector<Case> cases = {
      {{TLocalsRoot::States, -1}, false, true, false, false, false, false},
      {{TLocalsRoot::States, 0}, false, true, true, true, true, true},
      {{TLocalsRoot::Functions, 0}, false, true, true, false, false, false},
      {{TLocalsRoot::Functions, -1}, false, true, false, false, false, false},
      {{TLocalsRoot::States, 0}, true, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    auto& t = OpenLocals("Tank", "Ctl", c.readOnly);
    t.Select(c.sel);
    const auto& cmd = bench_.Commands;
    EXPECT_EQ(cmd.CanAdd(), c.add) << c.sel.Child << c.readOnly;
    EXPECT_EQ(cmd.CanIns(), c.ins) << c.sel.Child << c.readOnly;
    EXPECT_EQ(cmd.CanDel(), c.ins);
    EXPECT_EQ(cmd.CanEdit(), c.ins);
    EXPECT_FALSE(cmd.CanMove());
    EXPECT_EQ(cmd.CanCopy(), c.copy) << c.sel.Child << c.readOnly;
    EXPECT_EQ(t.LabelEditAllowed(), c.label);
    EXPECT_EQ(t.DragObject() != core::NilObjId, c.drags);
  }
}

TEST_F(ChartLocalsTest, AReadOnlyTreeChangesNothingAndOpensTheDialogReadOnly) {
  // A final class's chart is read-only whatever the window asks.
  auto& t = OpenLocals("Fixed", "Hold");
  EXPECT_TRUE(t.ReadOnly());
  t.Select({TLocalsRoot::States, 0});
  EXPECT_FALSE(t.Add());
  EXPECT_FALSE(t.Insert());
  EXPECT_FALSE(t.Delete());
  EXPECT_FALSE(t.Cut());
  EXPECT_EQ(t.Paste(), 0);
  EXPECT_EQ(StoredStates("Fixed", "Hold"), (Lines{"h"}));
  t.Edit(false);
  EXPECT_EQ(windows_.Calls.back(), "var h read-only");
  // EditAsText: the label editor for a state, the editor for a function.
  EXPECT_TRUE(t.EditAsText());
}

}  // namespace
}  // namespace qxtest
