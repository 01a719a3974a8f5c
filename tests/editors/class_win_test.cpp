// The class window's rules on a project compiled by qxlc, its tree faked: inherited elements
// listed first and marked, generated names that never repeat, Add and Insert leaving nothing
// behind after a cancel, deletions refused for inherited or used elements, class names refused
// with their reasons, a Final class that nothing changes; and the road of a session that adds a
// parameter, a state and a function, saves, exports the project and compiles the text again.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "core/lang/qx_lex.h"
#include "editors/core/class_win.h"
#include "editors/core/d_phvar.h"
#include "editors/core/fun_edit.h"
#include "model/classes/ide_temp.h"
#include "model/export/qxl_exp.h"
#include "model/services/ide_services.h"
#include "tests/editors/class_fixture.h"
#include "tests/editors/class_win_fakes.h"
#include "tests/shell/save_undo.h"

namespace {

using editors::TClassNode;
using editors::TClassSel;
using qxtest::ClassWindowTest;
using qxtest::TFakeNode;
using qxtest::TFakeView;
using qxtest::TFakeWindows;
using qxtest::TWindow;

TEST_F(ClassWindowTest, ASubclassListsItsInheritedElementsFirstAndMarked) {
  Open("Sub");
  EXPECT_EQ(view_.caption, "Class - [Sub]");
  EXPECT_EQ(view_.fixed[0]->Shown, "Sub");
  EXPECT_EQ(view_.fixed[static_cast<int>(TClassNode::Superclass)]->Shown, "Superclass: Base");
  EXPECT_EQ(view_.Group(TClassNode::Parameters),
            (std::vector<std::string>{"^Param_1", "^k", "m"}));
  EXPECT_EQ(view_.Group(TClassNode::Outputs), std::vector<std::string>{"^y"});
  EXPECT_EQ(view_.Group(TClassNode::State), std::vector<std::string>{"s"});
  EXPECT_EQ(view_.Group(TClassNode::Functions), (std::vector<std::string>{"^Fun_2", "Twice"}));
  EXPECT_EQ(view_.Group(TClassNode::Continuous), std::vector<std::string>{"^Flow"});
  EXPECT_EQ(rules_->InheritedCount(TClassNode::Parameters), 2);
  // A change of the superclass reloads the window.
  auto super = core::LoadQXBObj<model::TDevClass>(&base(), base().FindClassId("Base"));
  super->Comment->Lines = {"changed"};
  super->Store();
  EXPECT_NE(std::find(window_.Posted.begin(), window_.Posted.end(), shell::WM_RELOAD),
            window_.Posted.end());
  Open("Base");
  EXPECT_EQ(view_.fixed[static_cast<int>(TClassNode::Superclass)]->Shown,
            "Superclass: CDevice");
  EXPECT_EQ(view_.Group(TClassNode::Parameters), (std::vector<std::string>{"Param_1", "k"}));
}

TEST_F(ClassWindowTest, CommandSwitchesFollowTheSelectionAndAFinalClassAllowsNone) {
  auto& rules = Open("Sub");
  struct TCase {
    TClassSel sel;
    bool add, ins, del, edit, label;
    bool copy;  // Copy offered: a variable or a continuous behaviour, which Copy takes
  };
  const TCase cases[] = {
      {{TClassNode::Parameters, -1}, true, false, false, false, false, false},
      {{TClassNode::Parameters, 2}, true, true, true, true, true, true},
      {{TClassNode::Functions, 1}, true, true, true, true, false, false},
      {{TClassNode::Continuous, 0}, true, true, true, true, false, true},
      {{TClassNode::Class, -1}, false, false, false, true, true, false},
      {{TClassNode::Comment, -1}, false, false, false, true, false, false},
      {{TClassNode::Behavior, -1}, false, false, false, false, false, false},
  };
  for (const TCase& c : cases) {
    rules.Select(c.sel);
    SCOPED_TRACE(static_cast<int>(c.sel.Node));
    EXPECT_EQ(bench_.Commands.CanAdd(), c.add);
    EXPECT_EQ(bench_.Commands.CanIns(), c.ins);
    EXPECT_EQ(bench_.Commands.CanDel(), c.del);
    EXPECT_EQ(bench_.Commands.CanEdit(), c.edit);
    EXPECT_EQ(bench_.Commands.CanCopy(), c.copy);
    // What is offered copies; what is not leaves the buffer alone.
    model::TempBuffer().SetText(core::NilObjId, nullptr, "kept: double := 1;", nullptr);
    EXPECT_EQ(rules.Copy(), c.copy);
    if (!c.copy) {
      EXPECT_EQ(model::TempBuffer().Lines, std::vector<std::string>{"kept: double := 1;"});
    }
    EXPECT_EQ(view_.readOnly, !c.label);
  }
  auto& closed = Open("Closed");
  const std::string before = ProjectText();
  for (const TClassSel sel : {TClassSel{TClassNode::Parameters, 0}, TClassSel{TClassNode::Class, -1},
                              TClassSel{TClassNode::Parameters, -1}}) {
    closed.Select(sel);
    EXPECT_FALSE(bench_.Commands.CanAdd() || bench_.Commands.CanIns() ||
                 bench_.Commands.CanDel() || bench_.Commands.CanEdit());
    EXPECT_TRUE(view_.readOnly);
    closed.Add();
    closed.Insert();
    EXPECT_FALSE(closed.Delete(false));
  }
  EXPECT_FALSE(closed.RenameClass("Open"));
  EXPECT_EQ(ProjectText(), before);
  EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(ClassWindowTest, GeneratedNamesNeverRepeatAnOwnOrInheritedName) {
  auto& rules = Open("Sub");
  // Param_1 is inherited: the new parameter is Param_2.
  windows_.Answers = {std::string("Param_2")};
  rules.Select({TClassNode::Parameters, -1});
  rules.Add();
  EXPECT_EQ(view_.Group(TClassNode::Parameters),
            (std::vector<std::string>{"^Param_1", "^k", "m", "Param_2"}));
  EXPECT_EQ(windows_.Log.back(), "variable Param_2 new");
  // One own function: "Fun_2" would be next, but the superclass has it.
  editor_.Script = {editors::DefaultFunctionBody("Fun_3")};
  rules.Select({TClassNode::Functions, -1});
  rules.Add();
  EXPECT_EQ(view_.Group(TClassNode::Functions),
            (std::vector<std::string>{"^Fun_2", "Twice", "Fun_3"}));
  // A chart and a behaviour: counted with the ancestors' and still free.
  rules.Select({TClassNode::LocalCharts, -1});
  rules.Add();
  rules.Select({TClassNode::Continuous, -1});
  rules.Add();
  EXPECT_EQ(view_.Group(TClassNode::LocalCharts), std::vector<std::string>{"BChart_1"});
  EXPECT_EQ(view_.Group(TClassNode::Continuous), (std::vector<std::string>{"^Flow", "Equations_2"}));
  EXPECT_EQ(windows_.Log.back(), "behaviour");
  EXPECT_EQ(win_->UndoSteps, 4);
}

// A rename that was saved stays: Undo after Save takes it back neither in the window nor in the
// file.
TEST_F(ClassWindowTest, UndoAfterSaveKeepsTheSavedRename) {
  auto& rules = Open("Sub");
  ASSERT_TRUE(rules.RenameClass("Derived"));
  qxtest::SaveThenUndo(bench_, *win_, [&] { rules.Undo(); });
  EXPECT_FALSE(core::IsNilObjId(base().FindClassId("Derived")));
  rules_.reset();
  win_.reset();
  base().EndWork(false);
  ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
  EXPECT_FALSE(core::IsNilObjId(base().FindClassId("Derived")));
  EXPECT_TRUE(core::IsNilObjId(base().FindClassId("Sub")));
}

TEST_F(ClassWindowTest, ACancelledNewElementLeavesNothingBehindAfterAddOrInsert) {
  auto& rules = Open("Sub");
  const std::string before = ProjectText();
  for (const bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "Insert" : "Add");
    windows_.Answers = {std::nullopt};
    rules.Select({TClassNode::Parameters, insert ? 2 : -1});
    if (insert)
      rules.Insert();
    else
      rules.Add();
    EXPECT_EQ(view_.Group(TClassNode::Parameters),
              (std::vector<std::string>{"^Param_1", "^k", "m"}));
    EXPECT_EQ(ProjectText(), before);
    EXPECT_EQ(win_->UndoSteps, 0);
    // A function whose editor is cancelled goes the same way.
    editor_.Script.clear();
    rules.Select({TClassNode::Functions, insert ? 1 : -1});
    if (insert)
      rules.Insert();
    else
      rules.Add();
    EXPECT_EQ(view_.Group(TClassNode::Functions), (std::vector<std::string>{"^Fun_2", "Twice"}));
    EXPECT_EQ(ProjectText(), before);
  }
}

TEST_F(ClassWindowTest, InsertPlacesTheElementBeforeTheSelectionInTheOwnList) {
  auto& rules = Open("Sub");
  // Before "m", the first own parameter, behind two inherited ones.
  windows_.Answers = {std::string("Param_2"), std::string("Param_3")};
  rules.Select({TClassNode::Parameters, 2});
  rules.Insert();
  EXPECT_EQ(view_.Group(TClassNode::Parameters),
            (std::vector<std::string>{"^Param_1", "^k", "Param_2", "m"}));
  EXPECT_EQ(view_.shown, (TClassSel{TClassNode::Parameters, 2}));
  // Before an inherited one: at the front of the own list.
  rules.Select({TClassNode::Parameters, 0});
  rules.Insert();
  EXPECT_EQ(view_.Group(TClassNode::Parameters),
            (std::vector<std::string>{"^Param_1", "^k", "Param_3", "Param_2", "m"}));
}

TEST_F(ClassWindowTest, DeletionsOfInheritedOrUsedElementsAreRefusedAndChangeNothing) {
  auto& base = Open("Base");
  const std::string before = ProjectText();
  // k is used by Flow: the class check refuses the deletion, which is undone.
  boxes_.Shown.clear();
  base.Select({TClassNode::Parameters, 1});
  EXPECT_FALSE(base.Delete(false));
  ASSERT_EQ(boxes_.Shown.size(), 2u);
  EXPECT_EQ(boxes_.Shown[0], "Confirm: Do you want to delete parameter \"k: double := 2.0;\" ?");
  // The box names the part of the class that uses it.
  EXPECT_EQ(boxes_.Shown[1],
            "Illegal operation: parameter \"k\" can't be deleted: continuous behavior \"Flow\" "
            "of class \"Base\" uses it");
  EXPECT_EQ(view_.Group(TClassNode::Parameters), (std::vector<std::string>{"Param_1", "k"}));
  EXPECT_EQ(ProjectText(), before);
  EXPECT_EQ(win_->UndoSteps, 0);

  auto& sub = Open("Sub");
  boxes_.Shown.clear();
  sub.Select({TClassNode::Parameters, 0});
  EXPECT_FALSE(sub.Delete(false));
  EXPECT_EQ(boxes_.Shown,
            std::vector<std::string>{"This element is inherited: Inherited element can't be deleted"});
  EXPECT_EQ(ProjectText(), before);
  // An unused own element goes.
  boxes_.Shown.clear();
  sub.Select({TClassNode::Functions, 1});
  EXPECT_TRUE(sub.Delete(false));
  EXPECT_EQ(view_.Group(TClassNode::Functions), std::vector<std::string>{"^Fun_2"});
  EXPECT_EQ(boxes_.Shown.size(), 1u);
  sub.Undo();
  EXPECT_EQ(view_.Group(TClassNode::Functions), (std::vector<std::string>{"^Fun_2", "Twice"}));
}

TEST_F(ClassWindowTest, AClassNameIsRefusedWithItsReasonAndTheOldNameStays) {
  auto& rules = Open("Sub");
  const std::string tooLong(256, 'n');  // one past the longest word the text can carry
  const struct {
    std::string name, message;
  } cases[] = {
      {"1x", "\"1x\" is not identifier"},
      // The limit and the name's start, not the whole name.
      {tooLong, "Name too long: a name has at most 255 characters, this one has " +
                    std::to_string(tooLong.size()) + " (\"" + tooLong.substr(0, 32) + "...\")"},
      {"begin", "\"begin\" is keyword"},
      {"Base", "Class \"Base\" already exists"},
      {"m", "Identifier redeclared: \"m\""},
  };
  for (const auto& c : cases) {
    boxes_.Shown.clear();
    EXPECT_FALSE(rules.RenameClass(c.name));
    EXPECT_EQ(boxes_.Shown, std::vector<std::string>{"Invalid class name: " + c.message});
    EXPECT_EQ(rules.ClassName(), "Sub");
  }
  EXPECT_EQ(win_->UndoSteps, 0);
  boxes_.Shown.clear();
  EXPECT_TRUE(rules.RenameClass(std::string(255, 'n')));
  rules.Undo();
  EXPECT_TRUE(rules.RenameClass("Sub2"));
  EXPECT_TRUE(boxes_.Shown.empty());
  EXPECT_EQ(view_.fixed[0]->Shown, "Sub2");
  EXPECT_EQ(base().FindClassId("Sub2"), base().FindClassId("Sub2"));
  EXPECT_TRUE(core::IsObjId(base().FindClassId("Sub2")));
  rules.Undo();
  EXPECT_EQ(rules.ClassName(), "Sub");
}

TEST_F(ClassWindowTest, ARefusedDeclarationKeepsTheOldLabelForTheEditorToReopen) {
  auto& rules = Open("Sub");
  const TClassSel m{TClassNode::Parameters, 2};
  EXPECT_FALSE(rules.ApplyLabel(m, ""));
  EXPECT_EQ(boxes_.Shown.back(), "Error detected: Invalid variable declaration");
  EXPECT_FALSE(rules.ApplyLabel(m, "m: double := ;"));
  EXPECT_EQ(rules.SavedLabel, "m: double := 3.0;");
  EXPECT_TRUE(rules.ApplyLabel(m, "m: double := 4.5;"));
  EXPECT_TRUE(rules.SavedLabel.empty());
  EXPECT_EQ(view_.Group(TClassNode::Parameters), (std::vector<std::string>{"^Param_1", "^k", "m"}));
  EXPECT_EQ(view_.children[static_cast<int>(TClassNode::Parameters)][2]->Shown, "m: double := 4.5;");
}

TEST_F(ClassWindowTest, ANewFunctionOpensWithTheDefaultBodyAndACompileErrorKeepsTheEditorOpen) {
  auto& rules = Open("Sub");
  editor_.Script = {{"function Fun_3(in X: double) return double is", "begin", "  return X +;",
                     "end Fun_3;"},
                    editors::DefaultFunctionBody("Fun_3")};
  rules.Select({TClassNode::Functions, -1});
  rules.Add();
  ASSERT_EQ(editor_.Shown.size(), 1u);
  EXPECT_EQ(editor_.Shown[0], editors::DefaultFunctionBody("Fun_3"));
  EXPECT_EQ(editor_.Captions[0], "Algorithmic function or procedure");
  ASSERT_EQ(editor_.Refusals.size(), 1u);
  // The failing token is on the third line: past the first two lines and their line ends.
  const int pos = std::stoi(editor_.Refusals[0]);
  const int thirdLine = 1 + static_cast<int>(editor_.Script[0][0].size() + 2 + 5 + 2);
  EXPECT_GE(pos, thirdLine);
  EXPECT_LT(pos, thirdLine + static_cast<int>(editor_.Script[0][2].size()) + 2);
  EXPECT_EQ(view_.Group(TClassNode::Functions),
            (std::vector<std::string>{"^Fun_2", "Twice", "Fun_3"}));
  // Found by its id, a function is selected and edited.
  editor_.Script.clear();
  rules.SelectObject(rules.ObjectAt({TClassNode::Functions, 1})->GetObject()->Id());
  EXPECT_EQ(rules.Selection(), (TClassSel{TClassNode::Functions, 1}));
  EXPECT_EQ(editor_.Shown.back()[0], "function Twice(in X: double) return double is");
  // Opened again, it shows its compiled text.
  rules.Select({TClassNode::Functions, 2});
  editor_.Script.clear();
  EXPECT_FALSE(rules.Edit(false));
  EXPECT_EQ(editor_.Shown.back()[0], "function Fun_3(in X: double) return double is");
  EXPECT_EQ(editor_.Shown.back()[2], "  return 0;");
}

TEST_F(ClassWindowTest, AddedElementsReachTheExportedTextThatCompilesAgain) {
  auto& rules = Open("Sub");
  windows_.Answers = {std::string("gain"), std::string("level")};
  rules.Select({TClassNode::Parameters, -1});
  rules.Add();
  rules.Select({TClassNode::State, -1});
  rules.Add();
  editor_.Script = {{"function Half(in X: double) return double is", "begin", "  return X/;",
                     "end Half;"},
                    {"function Half(in X: double) return double is", "begin",
                     "  return X/2.0 + gain;", "end Half;"}};
  rules.Select({TClassNode::Functions, -1});
  rules.Add();
  EXPECT_EQ(editor_.Refusals.size(), 1u);
  EXPECT_EQ(view_.Group(TClassNode::Parameters),
            (std::vector<std::string>{"^Param_1", "^k", "m", "gain"}));
  EXPECT_EQ(view_.Group(TClassNode::State), (std::vector<std::string>{"s", "level"}));
  EXPECT_EQ(view_.Group(TClassNode::Functions), (std::vector<std::string>{"^Fun_2", "Twice", "Half"}));
  ASSERT_TRUE(base().Save());
  rules_.reset();

  const std::string exported = dir_.File("export.qxl");
  model::TExportOptions options;
  const model::TExportReport report = model::WriteProjectText(base(), exported, options);
  EXPECT_TRUE(report.Ok()) << report.Problems.front();
  base().EndWork(false);
  const std::string text = dir_.Read("export.qxl");
  for (const char* part : {"gain: double := 0", "level: double := 0", "function Half(",
                           "return X/2.0+gain;"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  qxtest::TFilesDir again;
  EXPECT_EQ(qxtest::CompileQxl(again, text), 0) << again.Read("qxlc.err");
  ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
}

}  // namespace

namespace {

TEST_F(ClassWindowTest, PortsArePlacedByTheStructureWindowOrMadeAtOnceWithoutOne) {
  auto& rules = Open("Sub");
  // No structure window: the input is made at once, without a place on the box.
  windows_.Answers = {std::string("In_1"), std::nullopt};
  rules.Select({TClassNode::Inputs, -1});
  rules.Add();
  EXPECT_EQ(view_.Group(TClassNode::Inputs), std::vector<std::string>{"In_1"});
  rules.Select({TClassNode::Outputs, -1});
  rules.Add();
  EXPECT_EQ(view_.Group(TClassNode::Outputs), std::vector<std::string>{"^y"});
  // With one, Add only hands it the tool; the pin placed there makes the port.
  std::vector<int> modes;
  rules.ShowStructure = [&modes](int mode) { modes.push_back(mode); };
  rules.Select({TClassNode::Outputs, 0});
  rules.Insert();
  EXPECT_EQ(modes, std::vector<int>{5});
  EXPECT_EQ(view_.Group(TClassNode::Outputs), std::vector<std::string>{"^y"});
  windows_.Answers = {std::string("Out_1")};
  win_->BeginUndoStep();
  EXPECT_TRUE(rules.NewPort(5, model::kSideRight, 0.25));
  EXPECT_EQ(view_.Group(TClassNode::Outputs), (std::vector<std::string>{"^y", "Out_1"}));
  auto* port = dynamic_cast<model::TItfComp*>(
      static_cast<editors::TPVarTreeObj*>(rules.ObjectAt({TClassNode::Outputs, 1}))->PhaseVar);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Side, model::kSideRight);
  EXPECT_EQ(port->Disp, 0.25);
}

TEST_F(ClassWindowTest, TheCommentIsEditedAsTextAndStoredOnlyWhereTheClassMayChange) {
  auto& rules = Open("Sub");
  editor_.Script = {{"a subclass", "of Base"}};
  rules.Select({TClassNode::Comment, -1});
  EXPECT_TRUE(rules.Edit(false));
  EXPECT_EQ(editor_.Captions.back(), "Comment on Sub");
  auto sub = core::LoadQXBObj<model::TDevClass>(&base(), base().FindClassId("Sub"));
  EXPECT_EQ(sub->Comment->Lines, (std::vector<std::string>{"a subclass", "of Base"}));
  auto& closed = Open("Closed");
  editor_.Script = {{"changed"}};
  closed.Select({TClassNode::Comment, -1});
  EXPECT_FALSE(closed.Edit(false));
  auto final = core::LoadQXBObj<model::TDevClass>(&base(), base().FindClassId("Closed"));
  EXPECT_TRUE(final->Comment->Lines.empty());
}

}  // namespace

namespace {

TEST_F(ClassWindowTest, ACutDeletesWithoutAskingAndKeepsTheRecordForThePaste) {
  auto& rules = Open("Sub");
  rules.Select({TClassNode::State, 0});
  const core::TObjId s = rules.ObjectAt({TClassNode::State, 0})->GetObject()->Id();
  EXPECT_TRUE(rules.Delete(true));
  EXPECT_TRUE(boxes_.Shown.empty());
  EXPECT_TRUE(view_.Group(TClassNode::State).empty());
  EXPECT_EQ(core::LoadQXBObj<model::TState>(&base(), s)->Name->Value, "s");
}

TEST_F(ClassWindowTest, TheIconDialogsValueBecomesTheClassIcon) {
  auto& rules = Open("Sub");
  rules.Select({TClassNode::Icon, -1});
  EXPECT_FALSE(rules.Edit(false)) << "no dialog, no change";
  rules.EditIconDialog = [](core::TqxbIcon& icon, bool readOnly) {
    EXPECT_FALSE(readOnly);
    const std::string bytes = "picture";
    icon.SetData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    icon.Insert();
    return true;
  };
  EXPECT_TRUE(rules.Edit(false));
  auto sub = core::LoadQXBObj<model::TDevClass>(&base(), base().FindClassId("Sub"));
  ASSERT_TRUE(core::IsObjId(sub->Icon));
  EXPECT_EQ(view_.fixed[static_cast<int>(TClassNode::Icon)]->Image, 15);
}

// ---- New local behaviours asked for by a chart window ----
TEST_F(ClassWindowTest, ANewLocalBehaviourForAChartWindowOpensNoEditor) {
  auto& rules = Open("Sub");
  const std::size_t opened = windows_.Log.size();
  const core::TObjId chart = rules.NewLocalChart();
  const core::TObjId behaviour = rules.NewContinuousBehavior();
  ASSERT_TRUE(core::IsObjId(chart));
  ASSERT_TRUE(core::IsObjId(behaviour));
  EXPECT_EQ(view_.Group(TClassNode::LocalCharts), std::vector<std::string>{"BChart_1"});
  EXPECT_EQ(view_.Group(TClassNode::Continuous),
            (std::vector<std::string>{"^Flow", "Equations_2"}));
  EXPECT_EQ(rules.ObjectAt({TClassNode::LocalCharts, 0})->GetObject()->Id(), chart);
  EXPECT_EQ(windows_.Log.size(), opened);
  EXPECT_EQ(win_->UndoSteps, 2);
  // A final class makes none.
  EXPECT_FALSE(core::IsObjId(Open("Closed").NewLocalChart()));
}

}  // namespace
