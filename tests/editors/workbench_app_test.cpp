// The workbench program as a person meets it, offscreen and in this process: the main window at a
// desktop size with every window wired in as qx30 wires them, driven by mouse and key events on
// the real widgets; the answer script takes the prompts. A behaviour dragged from the class window
// onto a node of the chart window becomes the node's do-behaviour (two nodes may share one); the
// windows opened by command fit what they show, inside the main window's area.
#include "workbench/workbench_app.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "editors/core/bchart_elems.h"
#include "editors/ui/bchart_win_ui.h"
#include "editors/ui/cb_win_ui.h"
#include "editors/ui/class_win_ui.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "model/export/qxl_exp.h"
#include "platform/answer_script.h"
#include "workbench/editor_windows.h"
#include "shell/core/ide_glob.h"
#include "shell/ui/main_window.h"
#include "shell/ui/project_manager.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/ui_script.h"
#include "tests/editors/drag_drop.h"
#include "tests/editors/view_mouse.h"
#include "tests/shell/shell_test_files.h"

namespace {

namespace fs = std::filesystem;
using editors::TClassNode;

// A tank whose main chart has a node with a do-behaviour and one without; two behaviours.
const char* const kTankText = R"(project P is
  import SysLib;
  device class Tank is
    state
      h: double := 1.0;
    behavior
      continuous behavior class Fill is
      body
        d( h )/dt = 1.0;
      end Fill;
      continuous behavior class Drain is
      body
        d( h )/dt = -1.0;
      end Drain;
      bchart class main extends super.main is
      body
        node Filling do Fill;
        node Idle;
        transition Start from Init to Filling;
        transition Stop from Filling to Idle when h >= 2.0;
      end main;
  end Tank;
  structure
    static t1: Tank;
end P;
)";

class WorkbenchAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : kOwnVariables) {
      const char* v = std::getenv(var);
      saved_.emplace_back(var, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    home_ = fs::path(QX_LIB_DIR).parent_path().string();
    for (const char* d : {"cfg", "home", "tmp"}) fs::create_directories(dir_.File(d));
    // Settings, the home folder and the temporary folder are the test's own.
    setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
    setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
    setenv("HOME", dir_.File("home").c_str(), 1);
    setenv("TMPDIR", dir_.File("tmp").c_str(), 1);
    setenv("QX_SYS", home_.c_str(), 1);
  }
  void TearDown() override {
    app_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& [var, value] : saved_) {
      if (value)
        setenv(var, value->c_str(), 1);
      else
        unsetenv(var);
    }
  }
  static constexpr const char* kOwnVariables[] = {
      "QX_CONFIG_HOME", "QX_MACHINE_CONFIG", "HOME", "TMPDIR", "QX_SYS", "QX_UI_SCRIPT"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  // The program on `args` (the project to open), its prompts answered by `script`, the main
  // window at 1600 x 1000.
  void Start(const std::string& script, const std::vector<std::string>& args) {
    dir_.Write("script", script);
    setenv("QX_UI_SCRIPT", dir_.File("script").c_str(), 1);
    auto answers = platform::TAnswerScript::FromEnvironment();
    ASSERT_TRUE(answers.has_value());
    script_ = std::make_unique<shell::TUiScript>(std::move(*answers));
    app_ = std::make_unique<qx30::TWorkbenchApp>(script_.get());
    app_->Open(home_ + "/Bin/qx30", args);
    app_->Show(false, false);
    Main().resize(1600, 1000);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    Main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
    QApplication::processEvents();
  }
  shell::TMainQX3W& Main() { return app_->Window(); }
  shell::TWorkbench& Bench() { return app_->Bench(); }
  template <class W>
  W* WindowOf() {
    for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
      if (auto* w = dynamic_cast<W*>(sub->widget())) return w;
    return nullptr;
  }
  static QMdiSubWindow* FrameOf(QWidget* w) {
    return qobject_cast<QMdiSubWindow*>(w->parentWidget());
  }
  // The item of `tree` whose text is `text`, searched through every level.
  static QTreeWidgetItem* ItemNamed(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  static void DoubleClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
  }
  // The node named `name` of the chart window.
  static editors::TideBChartNode* Node(editors::TwBChart& chart, const std::string& name) {
    for (editors::TideGElement* e : chart.Controller()->Elements())
      if (auto* n = dynamic_cast<editors::TideBChartNode*>(e); n && n->Parts().Name == name)
        return n;
    return nullptr;
  }
  static QPoint Centre(const editors::TideGRectElement& e) {
    return {e.Left + e.Width / 2, e.Top + e.Height / 2};
  }
  // The open project as language text.
  std::string ProjectText() {
    const std::string file = dir_.File("state.qxl");
    const model::TExportReport report = model::WriteProjectText(Bench().ProjectBase, file, {});
    EXPECT_TRUE(report.Ok());
    return dir_.Read("state.qxl");
  }
  // Every window of the main window's area lies inside it.
  void ExpectInsideTheArea() {
    const QRect area(QPoint(0, 0), Main().MdiArea()->viewport()->size());
    for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
      EXPECT_TRUE(area.contains(sub->geometry()))
          << sub->windowTitle().toStdString() << " at " << sub->geometry().x() << ","
          << sub->geometry().y() << " " << sub->width() << "x" << sub->height();
  }

  qxtest::TFilesDir dir_;
  std::string home_;
  std::unique_ptr<shell::TUiScript> script_;
  std::unique_ptr<qx30::TWorkbenchApp> app_;
};

TEST_F(WorkbenchAppTest, ABehaviourDraggedFromTheClassWindowOntoANodeBecomesItsDoBehaviour) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* cls = dynamic_cast<editors::TwDClass*>(
      app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
  ASSERT_NE(cls, nullptr);
  QTreeWidgetItem* main = cls->Item({TClassNode::MainChart, -1});
  ASSERT_NE(main, nullptr);
  DoubleClickItem(cls->Tree(), main);
  auto* chart = WindowOf<editors::TwBChart>();
  ASSERT_NE(chart, nullptr);
  shell::SaveScreen(Main(), "workbench_drag_behaviour_before");

  // Drain, dragged out of the class window's tree and dropped on Idle, then on Filling: the two
  // nodes share it.
  qxtest::TDropAt drop;
  for (const char* node : {"Idle", "Filling"}) {
    editors::TideBChartNode* target = Node(*chart, node);
    ASSERT_NE(target, nullptr) << node;
    drop.Target(chart->View(), Centre(*target));
    QTreeWidgetItem* drain = ItemNamed(cls->Tree(), "Drain");
    ASSERT_NE(drain, nullptr);
    cls->Tree()->scrollToItem(drain);
    qxtest::DragOut(cls->Tree()->viewport(), cls->Tree()->visualItemRect(drain).center());
    EXPECT_TRUE(drop.Dropped) << node;
  }
  EXPECT_EQ(drop.Drags, 2);
  const std::string text = ProjectText();
  EXPECT_NE(text.find("node Idle do Drain;"), std::string::npos) << text;
  EXPECT_NE(text.find("node Filling do Drain;"), std::string::npos) << text;
  // The footnotes show it, and Undo takes back one drop.
  shell::SaveScreen(Main(), "workbench_drag_behaviour_after");
  EXPECT_EQ(Bench().DragObject, nullptr);

  // Over empty diagram space nothing is taken.
  editors::TideBChartNode* idle = Node(*chart, "Idle");
  ASSERT_NE(idle, nullptr);
  drop.Target(chart->View(),
              QPoint(idle->Left + idle->Width + 150, idle->Top + idle->Height + 150));
  QTreeWidgetItem* fill = ItemNamed(cls->Tree(), "Fill");
  ASSERT_NE(fill, nullptr);
  qxtest::DragOut(cls->Tree()->viewport(), cls->Tree()->visualItemRect(fill).center());
  EXPECT_EQ(drop.Drags, 3);
  EXPECT_FALSE(drop.Dropped);
  EXPECT_EQ(ProjectText(), text);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

}  // namespace

namespace {

// Every scroll area of `w` shows all it holds: no scroll bar is needed.
void ExpectShowsAll(QWidget* w, const std::string& what) {
  for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>()) {
    if (!area->isVisible()) continue;
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << what;
    EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << what;
  }
}

// The window's frame is wide enough for its caption.
void ExpectCaptionFits(QMdiSubWindow* frame, const std::string& what) {
  ASSERT_NE(frame, nullptr) << what;
  const int caption = frame->fontMetrics().horizontalAdvance(frame->windowTitle());
  EXPECT_GT(frame->width(), caption + 40)
      << what << ": " << frame->width() << " for " << frame->windowTitle().toStdString();
}

TEST_F(WorkbenchAppTest, WindowsOpenedByCommandFitWhatTheyShowInsideTheMainWindow) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  // The project manager of a project without a saved layout: its tree and caption readable.
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  QApplication::processEvents();
  ExpectCaptionFits(FrameOf(manager), "project manager");
  ExpectShowsAll(manager, "project manager");
  shell::SaveScreen(*FrameOf(manager), "default_size_project_manager");

  // The test bench by its command: the bench frame and its instance in view.
  Main().Trigger(shell::TCommand::ModelTestBed);
  QApplication::processEvents();
  auto* bench = WindowOf<editors::TwTestB>();
  ASSERT_NE(bench, nullptr);
  ExpectCaptionFits(FrameOf(bench), "test bench");
  ExpectShowsAll(bench, "test bench");
  shell::SaveScreen(*FrameOf(bench), "default_size_test_bench");

  // The class window: its whole tree.
  const core::TObjId tank = Bench().ProjectBase.FindClassId("Tank");
  auto* cls = dynamic_cast<editors::TwDClass*>(app_->Editors().OpenClassId(tank));
  ASSERT_NE(cls, nullptr);
  QApplication::processEvents();
  ExpectCaptionFits(FrameOf(cls), "class window");
  ExpectShowsAll(cls, "class window");
  shell::SaveScreen(*FrameOf(cls), "default_size_class_window");

  // The chart by a double click in the class window: the whole diagram.
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::MainChart, -1}));
  auto* chart = WindowOf<editors::TwBChart>();
  ASSERT_NE(chart, nullptr);
  QApplication::processEvents();
  ExpectCaptionFits(FrameOf(chart), "chart window");
  ExpectShowsAll(chart, "chart window");
  shell::SaveScreen(*FrameOf(chart), "default_size_chart_window");

  // The class's structure as the class window shows it.
  cls->Rules().ShowStructure(8);
  QApplication::processEvents();
  auto* structure = WindowOf<editors::TwStr>();
  for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
    if (auto* s = dynamic_cast<editors::TwStr*>(sub->widget());
        s != nullptr && dynamic_cast<editors::TwTestB*>(s) == nullptr)
      structure = s;
  ASSERT_NE(structure, nullptr);
  ASSERT_EQ(dynamic_cast<editors::TwTestB*>(structure), nullptr);
  ExpectCaptionFits(FrameOf(structure), "structure window");
  ExpectShowsAll(structure, "structure window");
  shell::SaveScreen(*FrameOf(structure), "default_size_structure_window");

  ExpectInsideTheArea();
  shell::SaveScreen(Main(), "default_size_main_window");
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// Closing the project closes its windows at once, not when the event loop comes round: what they
// hold (the class's tree, the chart extending the system library's chart) is released while the
// project's libraries are still open, and the project opens again with nothing left over.
TEST_F(WorkbenchAppTest, ClosingTheProjectReleasesItsWindowsBeforeItsLibrariesClose) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* cls = dynamic_cast<editors::TwDClass*>(
      app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
  ASSERT_NE(cls, nullptr);
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::MainChart, -1}));
  ASSERT_NE(WindowOf<editors::TwBChart>(), nullptr);
  const QPointer<QWidget> classWindow = cls;
  const QPointer<QWidget> chartWindow = WindowOf<editors::TwBChart>();

  Main().Trigger(shell::TCommand::CloseProject);
  EXPECT_FALSE(Bench().ProjectBase.IsOpen());
  EXPECT_TRUE(classWindow.isNull());
  EXPECT_TRUE(chartWindow.isNull());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(WindowOf<editors::TwDClass>(), nullptr);

  // Opened again, the class window shows the class as before.
  ASSERT_NE(Main().ProjectCommands(), nullptr);
  ASSERT_TRUE(Main().ProjectCommands()->Open(dir_.File("p.qxl.qxb")));
  cls = dynamic_cast<editors::TwDClass*>(
      app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
  ASSERT_NE(cls, nullptr);
  EXPECT_NE(cls->Item({TClassNode::MainChart, -1}), nullptr);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// A window asking for more than the main window's area gets the area, and stays inside it.
TEST_F(WorkbenchAppTest, AWindowLargerThanTheAreaIsKeptInsideIt) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  FrameOf(manager)->move(900, 700);
  manager->FitClient(QSize(3000, 2000));
  ExpectInsideTheArea();
  const QSize room = Main().MdiArea()->viewport()->size();
  EXPECT_EQ(FrameOf(manager)->size(), room);
  manager->FitClient(QSize(300, 200));
  EXPECT_EQ(manager->size(), QSize(300, 200));
  ExpectInsideTheArea();
}

// While the test bench holds no instance Build is off, and its hint and the status bar say what
// is missing; with an instance there they say nothing more.
TEST_F(WorkbenchAppTest, BuildsHintAndTheStatusBarSayThatTheTestBenchNeedsAnInstance) {
  std::string empty = kTankText;
  empty.replace(empty.find("  structure\n    static t1: Tank;\n"),
                std::string("  structure\n    static t1: Tank;\n").size(), "");
  ASSERT_EQ(qxtest::CompileQxl(dir_, empty), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  QAction* build = Main().Action(shell::TCommand::Build);
  EXPECT_FALSE(build->isEnabled());
  EXPECT_EQ(build->toolTip().toStdString(), shell::kHintBuildNeedsInstance);
  EXPECT_EQ(build->statusTip().toStdString(), shell::kHintBuildNeedsInstance);
  EXPECT_EQ(Main().BuildNeedLabel()->text().toStdString(), shell::kMsgBuildNeedsInstance);
  EXPECT_TRUE(Main().BuildNeedLabel()->isVisible());
  shell::SaveScreen(Main(), "main_window_build_needs_an_instance");
  Bench().Commands.SetTestBenchInstances(1);
  EXPECT_TRUE(build->isEnabled());
  EXPECT_EQ(build->toolTip(), QStringLiteral("Build model"));
  EXPECT_TRUE(Main().BuildNeedLabel()->text().isEmpty());
}

}  // namespace

namespace {

// A person's first model in the windows, in the order of the workbench guide: a new project in
// the user's home folder, its first class, each stage pictured under build/screens.
class FirstModelTest : public WorkbenchAppTest {
 protected:
  // Pictures of the main window and of every window in its area, named after `stage`.
  void Pictures(const std::string& stage) {
    shell::SaveScreen(Main(), "first_model_" + stage);
    int n = 0;
    for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
      shell::SaveScreen(*sub, "first_model_" + stage + "_" + std::to_string(++n));
  }
  // The main window active again once a dialog is gone, as the desktop makes it.
  void BackToMain() {
    if (QApplication::activeWindow() == &Main()) return;
    Main().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Main()));
  }
  void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    BackToMain();
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(item).center());
    QApplication::processEvents();
  }
};

TEST_F(FirstModelTest, ANewProjectAndItsFirstClassAreMadeInTheWindows) {
  Start("new name Thermo\nnew create\n", {});
  Pictures("0_start");
  // 1. Project > New: the project goes into the user's home folder, the test bench beside the
  //    project manager.
  QTest::mouseClick(Main().Button(shell::TCommand::ProjectNew), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  EXPECT_EQ(Bench().Config->ProjectFile, dir_.File("home/Thermo/Thermo.qxb"));
  EXPECT_EQ(Main().windowTitle().toStdString().find("//"), std::string::npos);
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(WindowOf<editors::TwTestB>(), nullptr);
  EXPECT_FALSE(Main().Action(shell::TCommand::Build)->isEnabled());
  EXPECT_FALSE(Main().BuildNeedLabel()->text().isEmpty());
  ExpectInsideTheArea();
  Pictures("1_new_project");

  // 2. A class: "Device Classes", then Add; its window opens; renamed Room by F2.
  ClickItem(manager->Tree(), manager->Tree()->topLevelItem(0));
  EXPECT_EQ(Main().ActiveEditor(), manager);
  EXPECT_TRUE(Main().Action(shell::TCommand::Add)->isEnabled());
  QTest::mouseClick(Main().Button(shell::TCommand::Add), Qt::LeftButton);
  QApplication::processEvents();
  auto* cls = WindowOf<editors::TwDClass>();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->windowTitle(), QStringLiteral("Class - [Class_1]"));
  ExpectShowsAll(cls, "class window");
  ExpectInsideTheArea();
  Pictures("2_class");
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

}  // namespace
