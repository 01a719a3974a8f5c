// The test bench window on a project compiled by qxlc, under the offscreen platform: the first
// opening makes the bench class without saving the file, the Build switch follows the bench's
// instances, "Load From Class" asks and can be undone (a class without structure is refused with
// its message), "New testbed" and "Save As Class" do nothing on an empty bench, the model's title,
// and the port tools and frame that do not move. A picture of the window lands in build/screens.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QToolButton>

#include "editors/ui/testbed.h"
#include "platform/ui_hook.h"
#include "tests/editors/dialog_fixture.h"
#include "tests/editors/lib_fixture.h"
#include "tests/shell/save_undo.h"
#include "tests/shell/wait_soon.h"

namespace editors {
namespace {

const std::string kBenchText = R"(project P is
  import SysLib;
)" + std::string(testing::kTankWithPorts) + R"(  device class Plant is
    structure
      static t1: Tank;
      static t2: Tank;
      link L1 from t1.y to t2.u;
  end Plant;
  device class Derived extends Plant is
  end Derived;
  device class Empty is
    parameter
      q: double := 1.0;
  end Empty;
end P;
)";

class TestBenchTest : public testing::CompiledProject {
 protected:
  void SetUp() override {
    OpenCompiled(kBenchText, boxes_);
    oldHook_ = platform::SetMessageBoxHook(
        [this](const std::string& text, const std::string& caption, platform::TMsgButtons b,
               platform::TMsgIcon i) { return boxes_.Show(text, caption, b, i); });
  }
  void TearDown() override {
    win_.reset();
    platform::SetMessageBoxHook(oldHook_);
    CompiledProject::TearDown();
  }
  TwTestB& Window() {
    win_ = std::make_unique<TwTestB>(bench_, query_, TChooserHooks{});
    win_->OpenBench();
    win_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win_.get()));
    return *win_;
  }
  int BenchInstances() { return TestBenchInstanceCount(base_, base_.PrjH->RootClass); }
  void Pick(const std::string& name) {
    win_->PickClass = [this, name] { return Class(name); };
  }

  qxtest::TScriptedBoxes boxes_;
  qxtest::TScriptedQuery query_;
  std::unique_ptr<TwTestB> win_;
  platform::TMessageBoxHook oldHook_;
};

TEST_F(TestBenchTest, FirstOpeningMakesTheBenchWithoutSavingTheFile) {
  // A project saved without a test bench.
  base_.PrjH->RootClass = core::NilObjId;
  base_.PrjH->Store();
  ASSERT_TRUE(base_.Save());
  TwTestB& w = Window();
  const core::TObjId bench = base_.PrjH->RootClass;
  ASSERT_FALSE(core::IsNilObjId(bench));
  auto cls = core::LoadQXBObj<model::TDevClass>(&base_, bench);
  EXPECT_EQ(cls->Name->Value, "_CTestBench");
  EXPECT_EQ(cls->EdInf->Left, 20);
  EXPECT_EQ(cls->EdInf->Top, 20);
  EXPECT_EQ(cls->EdInf->Width, 300);
  EXPECT_EQ(cls->EdInf->Height, 200);
  EXPECT_TRUE(base_.IsChanged());
  EXPECT_EQ(TwTestB::Current(), &w);
  EXPECT_FALSE(bench_.Commands.CanBuild());
  EXPECT_FALSE(w.ToolButton(TStrTool::NewIn)->isEnabled());
  EXPECT_FALSE(w.ToolButton(TStrTool::NewOut)->isEnabled());
  EXPECT_FALSE(w.Controller().Frame()->Movable);
  EXPECT_TRUE(w.windowTitle().startsWith("Test Bench Manager - ["));
  // A second opening makes no second class.
  win_.reset();
  EXPECT_EQ(TwTestB::Current(), nullptr);
  Window();
  EXPECT_EQ(base_.PrjH->RootClass, bench);
  // Closed without saving: the file never held the bench.
  win_.reset();
  base_.EndWork(false);
  Reopen();
  EXPECT_TRUE(core::IsNilObjId(base_.PrjH->RootClass));
}

TEST_F(TestBenchTest, LoadFromClassAsksRefusesAClassWithoutStructureAndIsUndone) {
  TwTestB& w = Window();
  Pick("Empty");
  boxes_.answers = {platform::TMsgAnswer::Ok};
  w.LoadFromClass();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].caption, "Empty");
  EXPECT_EQ(boxes_.shown[0].text, "Class has not local structure");
  EXPECT_EQ(BenchInstances(), 0);

  Pick("Plant");
  boxes_.answers = {platform::TMsgAnswer::No};
  w.LoadFromClass();
  EXPECT_EQ(BenchInstances(), 0);
  boxes_.answers = {platform::TMsgAnswer::Yes};
  w.LoadFromClass();
  EXPECT_EQ(boxes_.shown.back().text,
            "Do you want to replace the Test Bench by the structure of class \"Plant\" ?");
  EXPECT_EQ(BenchInstances(), 2);
  QX_ASSERT_SOON(bench_.Commands.CanBuild());
  QDir().mkpath(QX_SCREENS_DIR);
  w.resize(w.width(), 360);  // the whole bench frame in the picture
  QApplication::processEvents();
  EXPECT_TRUE(w.grab().save(QString(QX_SCREENS_DIR) + "/test_bench.png"));
  w.Undo();
  EXPECT_EQ(BenchInstances(), 0);
  QX_ASSERT_SOON(!bench_.Commands.CanBuild());
}

TEST_F(TestBenchTest, ClearAndSaveAsClassDoNothingOnAnEmptyBench) {
  TwTestB& w = Window();
  w.Clear();        // no question: the scripted boxes would fail on one
  w.SaveAsClass();
  Pick("Plant");
  boxes_.answers = {platform::TMsgAnswer::Yes};
  w.LoadFromClass();
  QX_ASSERT_EQ_SOON(w.Controller().Elements().size(), 4u);  // frame, two instances, a link
  boxes_.answers = {platform::TMsgAnswer::Yes};
  w.Clear();
  EXPECT_EQ(boxes_.shown.back().text, "Do you want to clear Test Bench ?");
  EXPECT_EQ(BenchInstances(), 0);
  QX_ASSERT_SOON(!bench_.Commands.CanBuild());
  w.Undo();
  EXPECT_EQ(BenchInstances(), 2);
}

TEST_F(TestBenchTest, ModelTitleIsAnUndoStepAndRenamesTheCaption) {
  TwTestB& w = Window();
  query_.answers = {std::string("Ring model")};
  w.Rename();
  EXPECT_EQ(query_.asked.back(), "Enter new title for this model /  / P");
  EXPECT_EQ(w.windowTitle(), "Test Bench - [Ring model]");
  EXPECT_EQ(ModelTitle(base_), "Ring model");
  EXPECT_EQ(w.Core().UndoSteps, 1);
  query_.answers = {std::nullopt};
  w.Rename();
  EXPECT_EQ(w.Core().UndoSteps, 1);
}

// The bench loaded from a class and saved stays loaded: Undo after Save changes neither the bench
// nor the saved file.
TEST_F(TestBenchTest, UndoAfterSaveKeepsTheSavedBench) {
  TwTestB& w = Window();
  Pick("Plant");
  boxes_.answers = {platform::TMsgAnswer::Yes};
  w.LoadFromClass();
  ASSERT_EQ(BenchInstances(), 2);
  qxtest::SaveThenUndo(bench_, w.Core(), [&] { w.Undo(); });
  EXPECT_EQ(BenchInstances(), 2);
  QX_ASSERT_EQ_SOON(w.Controller().Elements().size(), 4u);  // frame, two instances, a link
  win_.reset();
  base_.EndWork(false);
  Reopen();
  EXPECT_EQ(BenchInstances(), 2);
}

}  // namespace
}  // namespace editors
