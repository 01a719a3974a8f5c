// A whole session with the behaviour-chart window, offscreen: a class's main chart drawn with
// the mouse (two nodes, a transition from the inherited Init node, a transition between the two
// with a "when" condition given through the guard editor, entry actions on the second node, the
// continuous behaviour dropped on the first node), the continuous behaviour written with one
// differential equation through its window's logic; the project saved, exported as language
// text, compiled by qxlc, built by the build road with Free Pascal and run: the results file
// shows the variable the entry actions set jump when the condition becomes true.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/lang/qx_lex.h"
#include "editors/core/cb_win.h"
#include "editors/core/guard_edit.h"
#include "editors/ui/bchart_win_ui.h"
#include "model/export/qxl_exp.h"
#include "model/export/qxl_obj.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"
#include "platform/file.h"
#include "platform/ini_file.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "shell/core/build_road.h"
#include "shell/core/ide_cfg.h"
#include "shell/core/ide_win_templ.h"
#include "shell/core/options.h"
#include "shell/core/project_commands.h"
#include "shell/core/project_session.h"
#include "shell/core/shell_seams.h"
#include "shell/ui/script_driver.h"
#include "tests/editors/bchart_win_fixture.h"
#include "tests/editors/cb_win_fixture.h"
#include "tests/shell/shell_test_model.h"
#include "tests/editors/view_mouse.h"

namespace {

namespace fs = std::filesystem;
using editors::TElemStatus;
using editors::TideBChartNode;
using editors::TideTransition;
using editors::TwBChart;

const std::string kProject = R"(project Ev is
  import SysLib;
  device class Tank is
    state
      x: double := 0.0;
      m: double := 0.0;
    behavior
      bchart class main extends super.main is
      body
      end main;
  end Tank;
  structure
    static t1: Tank;
end Ev;
)";

class ChartSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v fpc > /dev/null 2>&1") != 0) GTEST_SKIP() << "fpc not installed";
    build_ = fs::path(QX_LIB_DIR).parent_path().string();
    fs::create_directories(dir_.File("cfg"));
    setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
    setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
    setenv("QX_SYS", build_.c_str(), 1);
    ASSERT_EQ(qxtest::CompileQxl(dir_, kProject), 0) << dir_.Read("qxlc.err");
    core::TScaner::LoadKeywords("QXLKW");
    services_.Messages = &boxes_;
    services_.Progress = &errors_;
    services_.Editor = &editor_;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
  }
  void TearDown() override {
    window_.reset();
    if (bench_ && bench_->ProjectBase.IsOpen()) bench_->ProjectBase.EndWork(false);
  }
  // A workbench on project file `file` as the build road needs it.
  void OpenBench(const std::string& file) {
    bench_ = std::make_unique<shell::TWorkbench>();
    bench_->Config =
        std::make_unique<shell::TIDEcfg>(build_ + "/Bin/qx30", std::vector<std::string>{});
    bench_->Runner = &runner_;
    bench_->ErrorWindows = &errors_;
    ASSERT_TRUE(shell::OpenProject(*bench_, file));
  }
  shell::TideBase& base() { return bench_->ProjectBase; }

  QWidget* View() { return window_->View(); }
  void Press(int x, int y) { QTest::mousePress(View(), Qt::LeftButton, Qt::NoModifier, {x, y}); }
  void Release(int x, int y) {
    QTest::mouseRelease(View(), Qt::LeftButton, Qt::NoModifier, {x, y});
  }
  void DragTo(int x, int y) {
    qxtest::MoveHeld(View(), QPoint(x, y));
  }
  void Drag(int x0, int y0, int x1, int y1) {
    qxtest::DragGesture(
        x0, y0, x1, y1, [this](int x, int y) { Press(x, y); },
        [this](int x, int y) { DragTo(x, y); }, [this](int x, int y) { Release(x, y); });
  }
  TideBChartNode* NodeNamed(const std::string& name) {
    return qxtest::ShownNode(window_->Document()->Edit(), name);
  }
  TideTransition* TransitionNamed(const std::string& name) {
    return qxtest::ShownTransition(window_->Document()->Edit(), name);
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  qxtest::TFilesDir dir_;
  std::string build_;
  qxtest::TAnsweredBoxes boxes_;
  qxtest::TErrorWindows errors_;
  model::TScriptedTextEditor editor_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TSystemRunner runner_;
  std::unique_ptr<shell::TWorkbench> bench_;
  std::unique_ptr<TwBChart> window_;
};

TEST_F(ChartSessionTest, DrawnChartIsExportedBuiltAndRunAndShowsTheEvent) {
  // The compiled project as a project of its own folder.
  fs::create_directories(dir_.File("prj"));
  fs::copy_file(dir_.File("p.qxl.qxb"), dir_.File("prj/ev.qxb"));
  OpenBench(dir_.File("prj/ev.qxb"));
  base().SetDependence(true);
  const core::TObjId tank = base().FindClassId("Tank");
  auto cls = core::LoadQXBObj<model::TideDevClass>(&base(), tank);

  // The continuous behaviour with one differential equation, written through its window's logic.
  core::TObjId grow = core::NilObjId;
  {
    auto b = core::MakeQXBObj<model::TideContinuous>(&base());
    b->Name->Value = "Grow";
    b->Owner = tank;
    b->Insert();
    cls->LCF->AddLastItem(*b);
    grow = b->Id();
    qxtest::TPostedMessages posted;
    shell::TWinTemplCore templ(*bench_, posted);
    struct TNoController final : core::TqxbController {
      void Close() override {}
    } controller;
    editors::TCFunCore logic(*bench_, templ, &controller);
    ASSERT_TRUE(logic.Open(grow, false));
    logic.BeginNewLine('D', false, -1);
    ASSERT_TRUE(logic.EndLineEdit(true, "d( x )/dt = 1")) << boxes_.Shown.back();
    templ.CloseUndoSteps();
  }

  // The main chart drawn with the mouse.
  window_ = std::make_unique<TwBChart>(*bench_);
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->PopupMenus = false;
  ASSERT_TRUE(window_->OpenChart(cls->GetBChartIdByName("main"), false));
  window_->resize(500, 320);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  TideBChartNode* init = NodeNamed("Init");
  ASSERT_NE(init, nullptr);
  const int top = init->Top + init->Height + 60;

  QTest::mouseClick(window_->ToolButton(editors::TBChartTool::Node), Qt::LeftButton);
  Drag(40, top, 140, top + 40);
  QTest::mouseClick(window_->ToolButton(editors::TBChartTool::Node), Qt::LeftButton);
  Drag(260, top, 360, top + 40);
  ASSERT_NE(NodeNamed("Node_1"), nullptr);
  ASSERT_NE(NodeNamed("Node_2"), nullptr);
  QTest::mouseClick(window_->ToolButton(editors::TBChartTool::Trans), Qt::LeftButton);
  // The library's Init node was never placed: it shows at a new node's size, its label over
  // its upper left part.
  EXPECT_EQ(init->Width, 40);
  Drag(init->Left + init->Width - 4, init->Top + init->Height - 3, 90, top + 20);
  QTest::mouseClick(window_->ToolButton(editors::TBChartTool::Trans), Qt::LeftButton);
  Drag(100, top + 20, 300, top + 20);
  TideTransition* start = TransitionNamed("Tr_1");
  TideTransition* fire = TransitionNamed("Tr_2");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(fire, nullptr);
  ASSERT_EQ(start->StartNode(), init);
  ASSERT_EQ(fire->EndNode(), NodeNamed("Node_2"));

  // The behaviour dropped on the first node.
  auto growObj = core::LoadQXBObj<model::TideContinuous>(&base(), grow);
  bench_->DragObject = growObj.get();
  ASSERT_TRUE(window_->DropBehaviour(100, top + 10));
  // The guard editor: "when x > 0.5".
  {
    editors::TGuardEditSession guard(window_->Document()->Edit(), *fire);
    editors::TGuardForm form = guard.Initial();
    form.Trigger = editors::TTrigger::When;
    form.WhenText = "x > 0.5";
    form.WhenModified = true;
    ASSERT_TRUE(guard.Ok(form)) << (boxes_.Shown.empty() ? "" : boxes_.Shown.back());
  }
  // Entry actions of the second node, compiled in the chart's names.
  {
    auto node = core::LoadQXBObj<model::TBChartNode>(&base(), NodeNamed("Node_2")->Record().Id());
    auto chart = core::LoadQXBObj<model::TBChart>(&base(), window_->Document()->ChartId());
    model::TideBehavVarProc vp(*cls, *chart);
    core::TStringScaner scanner(0xE000);
    scanner.SetText("m := 1;");
    model::TAlgStmProc proc(&vp);
    proc.ReturnAllowed = false;
    ASSERT_TRUE(proc.Compile(*node->EntryActions, scanner)) << proc.ErrorText;
  }
  window_->Reload();
  Settle();
  shell::SaveScreen(*window_, "bchart_session");

  // Saved, exported as text.
  window_.reset();
  growObj = {};
  cls = {};
  ASSERT_TRUE(base().Save());
  const std::string text = dir_.File("ev_out.qxl");
  const auto report = model::WriteProjectText(base(), text, model::TExportOptions{false});
  ASSERT_TRUE(report.Ok()) << report.Problems.front();
  std::stringstream exported;
  exported << std::ifstream(text).rdbuf();
  EXPECT_NE(exported.str().find("when x>0.5"), std::string::npos) << exported.str();
  base().EndWork(false);

  // Compiled by qxlc from the text, built and run.
  qxtest::TFilesDir out;
  ASSERT_EQ(qxtest::CompileQxl(out, exported.str()), 0) << out.Read("qxlc.err") << exported.str();
  fs::create_directories(dir_.File("run"));
  fs::copy_file(out.File("p.qxl.qxb"), dir_.File("run/ev.qxb"));
  dir_.Write("run/ev_em.ini", "EndTime=1\nOutputStep=0.1\n");
  OpenBench(dir_.File("run/ev.qxb"));
  bench_->ProjectOptions->ModelIniFile = dir_.File("run/ev_em.ini");
  platform::TLocalListener listener;
  ASSERT_EQ(listener.Listen(dir_.File("done.sock")), 0);
  qxtest::TChildModel child;
  shell::TBuildRoad road(*bench_, child, listener.Path());
  road.BuildCommand();
  ASSERT_EQ(boxes_.Shown.back(), "Successful compilation: Executable model created");
  road.RunCommand();
  ASSERT_TRUE(road.Running());
  EXPECT_EQ(child.Child.Wait(), 0);
  platform::TLocalMessage m;
  ASSERT_TRUE(listener.Accept(m));
  const auto n = shell::CompletionRunNumber(m.Text, m.PeerUid, platform::OwnUserId());
  ASSERT_TRUE(n.has_value()) << m.Text;
  road.ModelDone(*n);

  // The results: m is 0 until x passes 0.5, then 1; x stops growing with the switch.
  std::stringstream csv;
  csv << std::ifstream(dir_.File("run/Tmp/model.csv")).rdbuf();
  std::string header;
  std::getline(csv, header);
  std::vector<std::string> names;
  {
    std::stringstream h(header);
    for (std::string c; std::getline(h, c, ',');) names.push_back(c);
  }
  auto column = [&names](const std::string& suffix) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i].size() >= suffix.size() &&
          names[i].compare(names[i].size() - suffix.size(), suffix.size(), suffix) == 0)
        return static_cast<int>(i);
    return -1;
  };
  const int mc = column("m"), xc = column("x");
  ASSERT_GE(mc, 0) << header;
  ASSERT_GE(xc, 0) << header;
  int before = 0, after = 0;
  for (std::string line; std::getline(csv, line);) {
    std::vector<double> v;
    std::stringstream l(line);
    for (std::string c; std::getline(l, c, ',');) v.push_back(std::atof(c.c_str()));
    if (static_cast<int>(v.size()) <= std::max(mc, xc)) continue;
    const double t = v[0];
    if (t < 0.45) {
      EXPECT_EQ(v[mc], 0.0) << line;
      ++before;
    } else if (t > 0.55) {
      EXPECT_EQ(v[mc], 1.0) << line;
      EXPECT_NEAR(v[xc], 0.5, 0.02) << line;
      ++after;
    }
  }
  EXPECT_GT(before, 2);
  EXPECT_GT(after, 2);
}

}  // namespace
