// The project check and the editor-window template's undo bookkeeping and viewer on a project
// compiled by qxlc, and the tree objects' refusal of an element they cannot have.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "core/lang/qx_exp.h"
#include "core/store/qxbtypes.h"
#include "editors/core/dc_tobj.h"
#include "model/names/qx_var_decl.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace {

const std::string kText = R"(project P is
  import SysLib;
  constant
    a: double := b + 1.0;
    b: double := 2.0;
    c: double := a * 2.0;
  function f1(x: double) return double is
    n: double := 1.0;
  begin
    return x;
  end f1;
  function f2(x: double) return double is
    m: double := 1.0;
  begin
    return x;
  end f2;
  device class B is
    parameter
      k: double := 1.0;
  end B;
  device class A is
    structure
      static b1: B;
      static b2: B;
  end A;
  device class C is
    parameter
      q: double := 1.0;
  end C;
)" + std::string(qxtest::kTankClass) + R"(  structure
    static a1: A;
    static a2: A;
    static t1: Tank(k=2.0);
end P;
)";

// Records the progress texts of a check.
struct TProgressLog final : model::IProgressService {
  void Begin(const std::string& caption) override { Texts.push_back("[" + caption + "]"); }
  void ShowProcessed(const std::string& text) override { Texts.push_back(text); }
  void End() override { Texts.push_back("[end]"); }
  std::vector<std::string> Texts;
};

class IdeBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qxtest::CompileQxl(dir_, kText), 0) << dir_.Read("qxlc.err");
    bench_.ProjectBase.SetLibraryPath(QX_LIB_DIR);
    ASSERT_TRUE(bench_.ProjectBase.StartWork(dir_.File("p.qxl.qxb"), ""));
    bench_.ProjectBase.SetDependence(true);
    // The compiler refuses a cycle of constants: b := a * 2.0 closes it here.
    qxtest::MoveInitValue(*bench_.ProjectBase.CNL, "c", "b");
  }
  void TearDown() override { bench_.ProjectBase.EndWork(false); }
  core::TObjId ConstantId(const std::string& name) {
    for (std::int32_t i = 1; i <= bench_.ProjectBase.CNL->Count(); ++i) {
      auto obj = bench_.ProjectBase.CNL->GetItemObject(i);
      auto* var = dynamic_cast<model::TNamedObject*>(obj.get());
      if (var != nullptr && var->Name->Value == name) return obj->Id();
    }
    return core::NilObjId;
  }

  qxtest::TFilesDir dir_;
  shell::TWorkbench bench_;
};

core::TQXBPtr<model::TFunction> Function(model::tQXP& base, int index) {
  return core::QXBObjCast<model::TFunction>(base.FPL->GetItemObject(index));
}

TEST_F(IdeBaseTest, AFailingFunctionStopsTheFunctionsButEveryClassIsChecked) {
  qxtest::SetRealValue(*bench_.ProjectBase.CNL, "a", "1.0");
  qxtest::BreakVariable(*Function(bench_.ProjectBase, 1)->LVars, "n");
  qxtest::BreakVariable(*Function(bench_.ProjectBase, 2)->LVars, "m");
  auto c = core::LoadQXBObj<model::TDevClass>(&bench_.ProjectBase,
                                              bench_.ProjectBase.FindClassId("C"));
  qxtest::BreakVariable(*c->PL, "q");
  TProgressLog progress;
  model::TShellServices services;
  services.Progress = &progress;
  model::TShellServicesScope scope(services);
  model::TErrorList errors;
  EXPECT_FALSE(bench_.ProjectBase.CheckProject(errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0]->ObjId, Function(bench_.ProjectBase, 1)->Id());  // f2 never checked
  EXPECT_EQ(errors[1]->ObjId, c->Id());
  EXPECT_EQ(progress.Texts,
            (std::vector<std::string>{"global constants", "global functions", "class B",
                                      "class A", "class C", "class Tank", "test bench"}));
}

TEST_F(IdeBaseTest, BuildCheckTakesEachUsedClassOnce) {
  qxtest::SetRealValue(*bench_.ProjectBase.CNL, "a", "1.0");
  TProgressLog progress;
  model::TShellServices services;
  services.Progress = &progress;
  model::TShellServicesScope scope(services);
  model::TErrorList errors;
  EXPECT_TRUE(bench_.ProjectBase.CheckForBuild(errors));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(progress.Texts,
            (std::vector<std::string>{"global constants", "global functions", "class B",
                                      "class A", "class Tank", "test bench"}));
  EXPECT_FALSE(bench_.ProjectBase.UsedClasses);
}

// Check up warns of a continuous behaviour that computes an output while no node runs it: in a
// box of its own when the project passes, beside the faults when it does not.
TEST_F(IdeBaseTest, CheckUpNamesABehaviourThatComputesAnOutputAndNoNodeRuns) {
  shell::TideBase& base = bench_.ProjectBase;
  auto tank = core::LoadQXBObj<model::TDevClass>(&base, base.FindClassId("Tank"));
  auto chart = core::LoadQXBObj<model::TBChart>(&base, tank->mainBC);
  core::TQXBPtr<model::TBChartNode> running;
  for (std::int32_t i = 1; i <= chart->NL->Count(); ++i)
    if (auto node = core::QXBObjCast<model::TBChartNode>(chart->NL->GetItemObject(i));
        node && node->Name->Value == "Running")
      running = std::move(node);
  ASSERT_TRUE(running);
  const core::TObjId fill = running->DoBehavior;
  ASSERT_FALSE(core::IsNilObjId(fill));

  // The constant cycle mended: the project passes, and Running runs Fill.
  qxtest::SetRealValue(*base.CNL, "a", "1.0");
  model::TErrorList errors;
  std::vector<model::TIdleBehaviour> idle;
  EXPECT_TRUE(shell::CheckUpProject(base, errors, idle));
  EXPECT_TRUE(idle.empty());
  // Fill taken off its node: the project still passes, with the warning.
  running->DoBehavior = core::NilObjId;
  running->Store();
  EXPECT_TRUE(shell::CheckUpProject(base, errors, idle));
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(idle.size(), 1u);
  EXPECT_EQ(idle[0].Id, fill);
  EXPECT_EQ(shell::ValidButIdleText(idle),
            "Project is valid, but its results will not hold what these behaviours compute:\n\n"
            "Continuous behavior Tank.Fill computes the output \"y\", but no node of a chart runs "
            "it: drag it onto a node (onto Init to run it from the start).");
  // With a fault, the error window lists the warning after the faults, under the behaviour.
  auto c = core::LoadQXBObj<model::TDevClass>(&base, base.FindClassId("C"));
  qxtest::BreakVariable(*c->PL, "q");
  EXPECT_FALSE(shell::CheckUpProject(base, errors, idle));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0]->ObjId, c->Id());
  EXPECT_EQ(errors.back()->ObjId, fill);
  EXPECT_EQ(errors.back()->Msg, shell::IdleBehaviourMessage(idle[0]));
}

// Check up warns of a likely mistake in a chart: in the box of a project that passes, beside the
// faults of one that does not.
TEST_F(IdeBaseTest, CheckUpWarnsOfLikelyMistakesInCharts) {
  shell::TideBase& base = bench_.ProjectBase;
  qxtest::SetRealValue(*base.CNL, "a", "1.0");
  auto tank = core::LoadQXBObj<model::TDevClass>(&base, base.FindClassId("Tank"));
  auto chart = core::LoadQXBObj<model::TBChart>(&base, tank->mainBC);
  auto start = core::QXBObjCast<model::TTransition>(chart->Transitions->GetItemObject(1));
  ASSERT_TRUE(start);
  auto delay = core::MakeQXBObj<core::TLiteral>(&base);
  delay->SetValue(core::TExpType::doubleET, "-1.0");
  delay->Insert();
  start->After = delay->Id();
  start->Store();
  model::TErrorList errors;
  std::vector<model::TIdleBehaviour> idle;
  std::vector<model::TChartWarning> charts;
  EXPECT_TRUE(shell::CheckUpProject(base, errors, idle, &charts));
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].Id, start->Id());
  EXPECT_EQ(shell::ValidButIdleText(idle, charts),
            "Project is valid, but its charts hold likely mistakes:\n\nChart Tank.main: "
            "transition \"Start\": its AFTER delay -1.0 is negative, so it fires at once.");
  auto c = core::LoadQXBObj<model::TDevClass>(&base, base.FindClassId("C"));
  qxtest::BreakVariable(*c->PL, "q");
  EXPECT_FALSE(shell::CheckUpProject(base, errors, idle, &charts));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors.back()->ObjId, start->Id());
  EXPECT_EQ(errors.back()->Msg, charts[0].Text);
}

// The box names the charts only when the likely mistakes are all the charts'.
TEST(CheckUpText, LikelyMistakesOfFormulasAndFunctionsAreNotTheCharts) {
  const model::TChartWarning chart{core::NilObjId, "Chart", "Tank.main", "transition \"Go\": ..."};
  const model::TChartWarning function{core::NilObjId, "Function", "Tank.f", "it calls itself on every path"};
  EXPECT_EQ(shell::ValidButIdleText({}, {chart}),
            "Project is valid, but its charts hold likely mistakes:\n\nChart Tank.main: "
            "transition \"Go\": ....");
  EXPECT_EQ(shell::ValidButIdleText({}, {chart, function}),
            "Project is valid, but it holds likely mistakes:\n\nChart Tank.main: transition "
            "\"Go\": ....\n\nFunction Tank.f: it calls itself on every path.");
}

TEST_F(IdeBaseTest, ConstantCycleIsOneRecordWithTheNilId) {
  model::TErrorList errors;
  EXPECT_FALSE(bench_.ProjectBase.CheckProject(errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->ObjId, core::NilObjId);
  EXPECT_EQ(errors[0]->Msg, "Global constant definitions consist a cycle: a => b");
  errors.clear();
  EXPECT_FALSE(bench_.ProjectBase.CheckForBuild(errors));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(bench_.ProjectBase.UsedClasses);
}

TEST_F(IdeBaseTest, UndoStepsPerWindowAndInAll) {
  qxtest::TPostedMessages w1, w2;
  shell::TWinTemplCore a(bench_, w1), b(bench_, w2);
  EXPECT_NE(a.UndoKey(), b.UndoKey());
  auto c = core::LoadQXBObj<model::TConstant>(&bench_.ProjectBase,
                                              ConstantId("c"));
  a.BeginUndoStep();
  c->Name->Value = "c2";
  c->Store();
  b.BeginUndoStep();
  EXPECT_EQ(bench_.UndoStepCount, 2);
  EXPECT_TRUE(bench_.Commands.CanUndo());
  a.Undo();  // a's count reaches 0: Undo off although b still has a step
  EXPECT_EQ(a.UndoSteps, 0);
  EXPECT_FALSE(bench_.Commands.CanUndo());
  EXPECT_EQ(w1.Posted, std::vector<int>{shell::WM_RELOAD});
  c->Load();
  EXPECT_EQ(c->Name->Value, "c");
  a.Undo();  // no step: nothing, the counts stay
  EXPECT_EQ(a.UndoSteps, 0);
  EXPECT_EQ(bench_.UndoStepCount, 1);
  b.CloseUndoSteps();
  EXPECT_EQ(bench_.UndoStepCount, 0);
  EXPECT_FALSE(bench_.Commands.CanUndo());
}

// The Undo command takes back at most the undo limit's worth of a window's steps, the newest;
// a change taken back as refused (the step cancelled, or undone outside the command) offers
// again what its step hid; a new limit holds from the next step; closing the steps ends it all.
TEST_F(IdeBaseTest, TheUndoCommandOffersNoMoreStepsThanTheUndoLimit) {
  // The settings are the test's own.
  setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
  setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
  bench_.Config = std::make_unique<shell::TIDEcfg>(std::string(QX_LIB_DIR) + "/../Bin/qx30",
                                                   std::vector<std::string>{});
  bench_.Config->UndoMax = 3;
  qxtest::TPostedMessages posted;
  shell::TWinTemplCore w(bench_, posted);
  auto c = core::LoadQXBObj<model::TConstant>(&bench_.ProjectBase, ConstantId("c"));
  auto rename = [&](const std::string& name) {
    w.BeginUndoStep();
    c->Name->Value = name;
    c->Store();
  };
  auto name = [&] {
    c->Load();
    return c->Name->Value;
  };
  for (int k = 1; k <= 5; ++k) rename("c" + std::to_string(k));
  EXPECT_EQ(w.UndoSteps, 5);
  EXPECT_EQ(w.UndoOffered(), 3);
  EXPECT_EQ(w.UndoHidden(), 2);
  rename("refused");
  EXPECT_EQ(w.UndoOffered(), 3);
  w.CancelUndoStep();
  EXPECT_EQ(name(), "c5");
  EXPECT_EQ(w.UndoOffered(), 3);
  rename("taken back");
  w.Undo();
  EXPECT_EQ(name(), "c5");
  EXPECT_EQ(w.UndoOffered(), 3);
  EXPECT_TRUE(bench_.Commands.CanUndo());

  int undone = 0;
  for (int k = 0; k < 5; ++k) {
    const std::int32_t before = w.UndoSteps;
    w.UndoCommand([&] { w.Undo(); });
    undone += before - w.UndoSteps;
  }
  EXPECT_EQ(undone, 3);
  EXPECT_EQ(name(), "c2");
  EXPECT_EQ(w.UndoOffered(), 0);
  EXPECT_EQ(w.UndoSteps, 2);  // still in the base, no longer offered
  EXPECT_FALSE(bench_.Commands.CanUndo());
  w.Undo();  // outside the command nothing hidden is taken back either
  EXPECT_EQ(name(), "c2");

  bench_.Config->UndoMax = 10;
  rename("c6");
  EXPECT_EQ(w.UndoOffered(), 1);
  bench_.Config->UndoMax = 1;
  rename("c7");
  rename("c8");
  EXPECT_EQ(w.UndoOffered(), 1);
  w.UndoCommand([&] { w.Undo(); });
  EXPECT_EQ(name(), "c7");
  EXPECT_FALSE(bench_.Commands.CanUndo());

  w.CloseUndoSteps();
  EXPECT_EQ(w.UndoSteps, 0);
  EXPECT_EQ(w.UndoHidden(), 0);
  EXPECT_EQ(bench_.UndoStepCount, 0);
}

// A box of a diagram as the alignment sees it.
struct TBox final : shell::ISelected, shell::IAlignable {
  TBox(int l, int t, int w, int h) : l_(l), t_(t), w_(w), h_(h) {}
  shell::IAlignable* Alignable() override { return this; }
  int Left() const override { return l_; }
  int Top() const override { return t_; }
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  void AlignLeft(int v) override { l_ = v; }
  void AlignHCenter(int v) override { l_ = v - w_ / 2; }
  void AlignRight(int v) override { l_ = v - w_; }
  void AlignWidth(int v) override { w_ = v; }
  void AlignTop(int v) override { t_ = v; }
  void AlignVCenter(int v) override { t_ = v - h_ / 2; }
  void AlignBottom(int v) override { t_ = v - h_; }
  void AlignHeight(int v) override { h_ = v; }
  std::array<int, 4> Box() const { return {l_, t_, w_, h_}; }
  int l_, t_, w_, h_;
};

TEST_F(IdeBaseTest, AlignmentIsOneUndoStepAndFollowsTheFirstBox) {
  qxtest::TPostedMessages w;
  shell::TWinTemplCore window(bench_, w);
  TBox first(10, 20, 31, 41), second(100, 200, 10, 10);
  window.AlignSelection(shell::THorzAlign::Width, shell::TVertAlign::NoChange);  // none selected
  EXPECT_EQ(window.UndoSteps, 0);
  window.Selection = {&first, &second};
  window.AlignSelection(shell::THorzAlign::NoChange, shell::TVertAlign::NoChange);
  EXPECT_EQ(window.UndoSteps, 1);  // nothing changes, the step is there
  window.AlignSelection(shell::THorzAlign::Centres, shell::TVertAlign::Bottoms);
  EXPECT_EQ(second.Box(), (std::array<int, 4>{20, 51, 10, 10}));  // centre 25, bottom 61
  window.AlignSelection(shell::THorzAlign::Width, shell::TVertAlign::Height);
  EXPECT_EQ(second.Box(), (std::array<int, 4>{20, 51, 31, 41}));
  EXPECT_EQ(first.Box(), (std::array<int, 4>{10, 20, 31, 41}));
  EXPECT_EQ(window.UndoSteps, 3);
  EXPECT_EQ(bench_.UndoStepCount, 3);
}

TEST_F(IdeBaseTest, ViewerReloadsOnceAndClosesOnDeletion) {
  qxtest::TPostedMessages w;
  auto obj = bench_.ProjectBase.GetObject(ConstantId("c"),
                                          &model::TConstant::kClass);
  ASSERT_TRUE(obj);
  {
    shell::TideWinViewer viewer(*obj, w);
    obj->NotifyChanged();
    EXPECT_EQ(w.Posted, std::vector<int>{shell::WM_RELOAD});
    obj->NotifyDeleted();
    EXPECT_EQ(w.Posted, (std::vector<int>{shell::WM_RELOAD, shell::WM_CLOSE}));
  }
}

TEST_F(IdeBaseTest, TreeObjectOfNothingIsNoneAndLeavesTheNode) {
  struct TNode final : editors::ITreeItemNode {
    void DeleteNode() override { ++Touched; }
    void SetText(const std::string&) override { ++Touched; }
    std::string Text() const override { return ""; }
    void SetImageIndex(int) override { ++Touched; }
    int AppendImage(const std::vector<std::uint8_t>&) override { return ++Touched; }
    void ReplaceImage(int, const std::vector<std::uint8_t>&) override { ++Touched; }
    int Touched = 0;
  } node;
  const editors::TTreeContext ctx{&bench_, nullptr};
  EXPECT_EQ(editors::TDevClassTreeObj::Create(&node, bench_.ProjectBase, core::NilObjId, ctx),
            nullptr);
  EXPECT_EQ(editors::TPVarTreeObj::Create(&node, bench_.ProjectBase, core::NilObjId, 0, ctx),
            nullptr);
  EXPECT_EQ(node.Touched, 0);
  // A class: its node's text follows a rename.
  const core::TObjId tank = bench_.ProjectBase.FindClassId("Tank");
  auto item = editors::TDevClassTreeObj::Create(&node, bench_.ProjectBase, tank, ctx);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ImageIndex, -1);
}

// A kernel error's number is said in the words every program uses for it, in place of the number
// and the upper-cased file name; the file's own faults in the workbench's words.
TEST(KernelErrorInWordsTest, EveryNumberIsSaidInTheSharedWords) {
  for (int number = 50; number <= 90; ++number) {
    SCOPED_TRACE(number);
    const std::string said = shell::KernelErrorInWords(
        "Cannot move the element: /TMP/P.QXB: qxb_Error " + std::to_string(number) + " at (3,4)");
    const char* words = core::KernelErrorWords(number);
    std::string expected = "Cannot move the element: ";
    if (number == 83)
      expected += "the file takes no changes: it is open read-only";
    else if (number == 84)
      expected += "the file is damaged";
    else if (number == 86)
      expected += std::string("the file is damaged: ") + words;
    else if (words != nullptr)
      expected += std::string("the record (3,4) cannot be read: ") + words;
    else
      expected += "the record (3,4) cannot be read (error " + std::to_string(number) + ")";
    EXPECT_EQ(said, expected);
  }
  EXPECT_EQ(shell::KernelErrorInWords("/TMP/P.QXB: qxb_Error 54 at (0,0)"),
            "a record cannot be read: its chain runs out of the file, or the id names no cell of "
            "it");
}

}  // namespace
