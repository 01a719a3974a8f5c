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
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <tuple>

#include "editors/core/bchart_elems.h"
#include "editors/ui/bchart_win_ui.h"
#include "editors/ui/cb_win_ui.h"
#include "editors/ui/d_phvar_ui.h"
#include "editors/ui/lib_win.h"
#include "editors/ui/guard_dialog.h"
#include "editors/ui/class_win_ui.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "model/export/qxl_exp.h"
#include "platform/answer_script.h"
#include "workbench/editor_windows.h"
#include "shell/core/ide_glob.h"
#include "shell/core/model_settings.h"
#include "shell/core/project_session.h"
#include "shell/ui/elided_label.h"
#include "shell/ui/main_window.h"
#include "shell/ui/model_settings_dialog.h"
#include "shell/ui/project_manager.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/text_editor.h"
#include "shell/ui/ui_script.h"
#include "tests/editors/chart_notes.h"
#include "tests/editors/drag_drop.h"
#include "tests/demo/road_run.h"
#include "tests/editors/structure_find.h"
#include "tests/editors/view_mouse.h"
#include "tests/editors/workbench_fixture.h"
#include "tests/shell/when_modal.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/wait_soon.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

namespace fs = std::filesystem;
using editors::TClassNode;
using qxtest::FindInstance;
using qxtest::FindPin;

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

class WorkbenchAppTest : public qxtest::TWorkbenchFixture {
 protected:
  static QMdiSubWindow* FrameOf(QWidget* w) {
    return qobject_cast<QMdiSubWindow*>(w->parentWidget());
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
  // The transition of the chart window from the node named `from` to the one named `to`.
  static editors::TideTransition* Transition(editors::TwBChart& chart, const std::string& from,
                                             const std::string& to) {
    for (editors::TideGElement* e : chart.Controller()->Elements())
      if (auto* t = dynamic_cast<editors::TideTransition*>(e);
          t && t->StartNode() && t->EndNode() && t->StartNode()->Parts().Name == from &&
          t->EndNode()->Parts().Name == to)
        return t;
    return nullptr;
  }
  static QPoint Centre(const editors::TideGRectElement& e) {
    return {e.Left + e.Width / 2, e.Top + e.Height / 2};
  }
  // The Tank project compiled and opened, Tank's class window, and its main chart opened from
  // the class window's tree by a double click.
  void OpenTanksMainChart(editors::TwDClass*& cls, editors::TwBChart*& chart) {
    ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
    Start("", {dir_.File("p.qxl.qxb")});
    ASSERT_TRUE(Bench().ProjectBase.IsOpen());
    cls = dynamic_cast<editors::TwDClass*>(
        app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
    ASSERT_NE(cls, nullptr);
    QTreeWidgetItem* main = cls->Item({TClassNode::MainChart, -1});
    ASSERT_NE(main, nullptr);
    DoubleClickItem(cls->Tree(), main);
    chart = WindowOf<editors::TwBChart>();
    ASSERT_NE(chart, nullptr);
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
};

TEST_F(WorkbenchAppTest, ABehaviourDraggedFromTheClassWindowOntoANodeBecomesItsDoBehaviour) {
  editors::TwDClass* cls = nullptr;
  editors::TwBChart* chart = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTanksMainChart(cls, chart));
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

// A behaviour's drag comes into the chart window at its edge, where no node is, and moves across
// the diagram as a hand moves it: the window takes part from the edge on, refuses the moves over
// empty space (the pointer shows no drop there) and takes the drop on the node.
TEST_F(WorkbenchAppTest, ABehaviourDraggedAcrossTheChartAsAHandMovesDropsOnTheNode) {
  editors::TwDClass* cls = nullptr;
  editors::TwBChart* chart = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTanksMainChart(cls, chart));
  editors::TideBChartNode* idle = Node(*chart, "Idle");
  ASSERT_NE(idle, nullptr);
  const QPoint node = Centre(*idle);
  const QPoint edge(1, chart->View()->height() - 2);
  qxtest::TDropAt drop;
  drop.Path(chart->View(), qxtest::TDropAt::Way(edge, node, 12));
  QTreeWidgetItem* drain = ItemNamed(cls->Tree(), "Drain");
  ASSERT_NE(drain, nullptr);
  cls->Tree()->scrollToItem(drain);
  qxtest::DragOut(cls->Tree()->viewport(), cls->Tree()->visualItemRect(drain).center());
  EXPECT_EQ(drop.Drags, 1);
  EXPECT_TRUE(drop.Dropped);
  EXPECT_GT(drop.Moves, 0);
  EXPECT_LT(drop.Moves, 13) << "a move over empty space was taken";
  EXPECT_NE(ProjectText().find("node Idle do Drain;"), std::string::npos) << ProjectText();
  shell::SaveScreen(Main(), "workbench_drag_behaviour_across");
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

// The command switches are the front window's: a class added in the project manager opens its
// window in front, and what the manager does after that (its reload, the end of its Add) leaves
// the switches as the class window set them, so F2 renames the class at once; the manager then
// lists the class by its new name.
TEST_F(WorkbenchAppTest, AClassAddedInTheProjectManagerTakesTheCommandsOfItsWindow) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  QTreeWidget* tree = manager->Tree();
  tree->scrollToItem(tree->topLevelItem(0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    tree->visualItemRect(tree->topLevelItem(0)).center());
  ASSERT_EQ(Main().ActiveEditor(), manager);
  EXPECT_FALSE(Main().Action(shell::TCommand::EditAsText)->isEnabled());
  QTest::mouseClick(Main().Button(shell::TCommand::Add), Qt::LeftButton);
  QApplication::processEvents();
  auto* cls = WindowOf<editors::TwDClass>();
  ASSERT_NE(cls, nullptr);
  ASSERT_EQ(Main().ActiveEditor(), cls);
  EXPECT_EQ(cls->Rules().Selection().Node, TClassNode::Class);
  EXPECT_TRUE(Main().Action(shell::TCommand::EditAsText)->isEnabled());
  EXPECT_TRUE(Main().Action(shell::TCommand::Edit)->isEnabled());
  EXPECT_FALSE(Main().Action(shell::TCommand::Delete)->isEnabled());
  // F2 renames it at once; the manager lists it by its new name.
  QTest::keyClick(cls->Tree(), Qt::Key_F2);
  auto* label = cls->Tree()->findChild<QLineEdit*>();
  ASSERT_NE(label, nullptr);
  QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(label, "Pump");
  QTest::keyClick(label, Qt::Key_Return);
  QX_ASSERT_SOON(ItemNamed(tree, "Pump") != nullptr);
  EXPECT_EQ(cls->windowTitle(), QStringLiteral("Class - [Pump]"));
  EXPECT_EQ(ItemNamed(tree, "Class_2"), nullptr);
  // Back in the manager the switches are its own again.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    tree->visualItemRect(tree->topLevelItem(0)).center());
  QApplication::processEvents();
  ASSERT_EQ(Main().ActiveEditor(), manager);
  EXPECT_FALSE(Main().Action(shell::TCommand::EditAsText)->isEnabled());
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// A new project offers "New continuous device class" at once, before anything of the project
// manager is clicked, and keeps offering it while another window is in front. F2 on a class in
// the project manager opens its name for editing (the letters typed go into it, not to the
// tree's search); Enter renames the class, and its open class window follows.
TEST_F(WorkbenchAppTest, ANewProjectOffersTheContinuousClassAndF2RenamesAClassInTheManager) {
  Start("new name Fresh\nnew create\n");
  QTest::mouseClick(Main().Button(shell::TCommand::ProjectNew), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  QTreeWidget* tree = manager->Tree();
  EXPECT_TRUE(Main().Action(shell::TCommand::AddCont)->isEnabled());
  EXPECT_TRUE(Main().Button(shell::TCommand::AddCont)->isEnabled());
  shell::SaveScreen(Main(), "new_project_continuous_class_offered");
  Main().activateWindow();  // the new-project dialog had it
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
  // Whatever group of the manager is clicked.
  for (const char* group : {"Constants", "Class Libraries", "Test bench"}) {
    QTreeWidgetItem* top = ItemNamed(tree, group);
    ASSERT_NE(top, nullptr) << group;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(top).center());
    QApplication::processEvents();
    ASSERT_EQ(tree->currentItem(), top) << group;
    EXPECT_TRUE(Main().Action(shell::TCommand::AddCont)->isEnabled()) << group;
  }

  // A plain class, added in the manager; its class window comes in front.
  tree->scrollToItem(tree->topLevelItem(0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    tree->visualItemRect(tree->topLevelItem(0)).center());
  QTest::mouseClick(Main().Button(shell::TCommand::Add), Qt::LeftButton);
  QApplication::processEvents();
  auto* cls = WindowOf<editors::TwDClass>();
  ASSERT_NE(cls, nullptr);
  ASSERT_EQ(Main().ActiveEditor(), cls);
  EXPECT_TRUE(Main().Action(shell::TCommand::AddCont)->isEnabled());

  // Back in the manager, F2 on the class.
  QTreeWidgetItem* item = ItemNamed(tree, "Class_1");
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    tree->visualItemRect(item).center());
  QApplication::processEvents();
  ASSERT_EQ(Main().ActiveEditor(), manager);
  EXPECT_TRUE(Main().Action(shell::TCommand::EditAsText)->isEnabled());
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::keyClick(tree, Qt::Key_F2);
  QApplication::processEvents();
  auto* label = tree->findChild<QLineEdit*>();
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->isVisible());
  QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(label, "Gauge");
  QTest::keyClick(label, Qt::Key_Return);
  QX_ASSERT_SOON(ItemNamed(tree, "Gauge") != nullptr);
  EXPECT_EQ(ItemNamed(tree, "Class_1"), nullptr);
  // The letters went into the name: the selection stayed on the class.
  ASSERT_NE(tree->currentItem(), nullptr);
  EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Gauge"));
  EXPECT_TRUE(core::IsObjId(Bench().ProjectBase.FindClassId("Gauge")));
  QX_ASSERT_SOON(cls->windowTitle() == QStringLiteral("Class - [Gauge]"));
  shell::SaveScreen(*manager, "project_manager_class_renamed");
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

}  // namespace

namespace {

// The model of the workbench guide as text: its first block of language text.
std::string GuideText() {
  std::ifstream in(QX_WORKBENCH_GUIDE);
  std::stringstream all;
  all << in.rdbuf();
  const std::string guide = all.str();
  const std::string open = "```qxl\n";
  const std::size_t from = guide.find(open);
  if (from == std::string::npos) return {};
  const std::size_t to = guide.find("```", from + open.size());
  return guide.substr(from + open.size(), to - from - open.size());
}

// A person's first model in the windows, step by step in the order of the workbench guide
// (docs/workbench.md): a new project in the user's home folder; the class Room with a parameter,
// a state and an output declared in their lines; a continuous behaviour with one differential
// equation typed in the line editor; the main chart with two nodes drawn 300 pixels and more from
// Init and from each other, three transitions drawn node to node, two with a "when" guard and an
// action; the behaviour dragged onto both nodes; an instance on the test bench; Build; Run. The
// results agree with those of the guide's own text taken down the command-line road. Each stage
// is pictured under build/screens.
class FirstModelTest : public WorkbenchAppTest {
 protected:
  // Pictures of the main window and of every window in its area, named after `stage`.
  void Pictures(const std::string& stage) {
    shell::SaveScreen(Main(), "first_model_" + stage);
    int n = 0;
    for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
      shell::SaveScreen(*sub, "first_model_" + stage + "_" + std::to_string(++n));
  }
  // The status line a run left, at the size the window is made with, at the size it first opens
  // with (maximised on the screen) and at 1600 x 1000: it begins with `start`, all that is shown
  // fits the width the line has, and a line cut short ends in an ellipsis with its whole text in
  // its tool tip.
  void ExpectRunStatusFits(const QString& start, const std::string& stage) {
    const QSize first = QApplication::primaryScreen()->availableGeometry().size();
    for (const QSize size : {QSize(800, 560), first, QSize(1600, 1000)}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      Main().resize(size);
      QApplication::processEvents();
      shell::TElidedLabel* line = Main().RunStatusLabel();
      ASSERT_NE(line, nullptr);
      EXPECT_TRUE(line->isVisible());
      EXPECT_TRUE(line->WholeText().startsWith(start)) << line->WholeText().toStdString();
      EXPECT_TRUE(line->text().startsWith(start)) << line->text().toStdString();
      EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width())
          << line->text().toStdString();
      EXPECT_LE(line->mapTo(&Main(), QPoint(line->width(), 0)).x(), Main().width());
      if (line->text() != line->WholeText()) {
        EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
        EXPECT_EQ(line->toolTip(), line->WholeText());
      }
      shell::SaveScreen(Main(), "first_model_" + stage + "_" + std::to_string(size.width()));
    }
  }
  // The main window active again once a dialog is gone, as the desktop makes it.
  void BackToMain() {
    if (QApplication::activeWindow() == &Main()) return;
    Main().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Main()));
  }
  // F2 on the selected line of `tree`, the line's text replaced by `text`, Enter.
  void TypeLabel(QTreeWidget* tree, const QString& text) {
    // A person's hand goes from the mouse to the key: longer than a double click lasts.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::keyClick(tree, Qt::Key_F2);
    QApplication::processEvents();
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << text.toStdString();
    ASSERT_TRUE(editor->isVisible()) << text.toStdString();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // The window takes the text once the editor has closed.
    QTest::qWait(300);
  }
  // A double click as the platform delivers it: press, release, press, double click, release.
  static void DoubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
  }
  // A press at `from` of `view`, the pointer moved there with the button held, the release at `to`.
  static void DragIn(QWidget* view, QPoint from, QPoint to) {
    qxtest::MoveHeld(view, from, Qt::NoButton);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) qxtest::MoveHeld(view, from + (to - from) * i / 4);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QApplication::processEvents();
  }
  // The frame of a window in the main window's area dragged by its lower left corner to the
  // size `size`: it grows to the left and down.
  static void DragFrameCorner(QMdiSubWindow* frame, QSize size) {
    const QPoint corner(1, frame->height() - 2);
    const QPoint grow(frame->width() - size.width(), size.height() - frame->height());
    qxtest::MoveHeld(frame, corner + QPoint(1, -1), Qt::NoButton);
    qxtest::MoveHeld(frame, corner, Qt::NoButton);
    QTest::mousePress(frame, Qt::LeftButton, Qt::NoModifier, corner);
    qxtest::MoveHeld(frame, corner + QPoint(-3, 3));
    qxtest::MoveHeld(frame, corner + grow);
    QTest::mouseRelease(frame, Qt::LeftButton, Qt::NoModifier, corner + grow);
    QApplication::processEvents();
  }
  // The next modal dialog of type D, captioned `caption`, is left by a press on its OK button.
  template <class D>
  void PressOkOf(const QString& caption) {
    answered_ = 0;
    qxtest::WhenModal([this, caption](QWidget* w) {
      auto* dialog = dynamic_cast<D*>(w);
      ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
      EXPECT_EQ(dialog->windowTitle(), caption);
      ++answered_;
      QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
  }
  // The structure window of class `name` (not the test bench); null when none is open.
  editors::TwStr* StructureOf(const QString& name) {
    return WindowOf<editors::TwStr>([&](editors::TwStr* w) {
      return dynamic_cast<editors::TwTestB*>(w) == nullptr &&
             w->windowTitle() == "Structure - [" + name + "]";
    });
  }
  // The transition from `from` to `to` clicked half way, its guard "when" typed in "Transition
  // guard" and its actions in "Transition actions".
  void GuardAndActions(editors::TwBChart& chart, const char* from, const char* to,
                       const char* when, const char* actions) {
    editors::TideTransition* t = Transition(chart, from, to);
    ASSERT_NE(t, nullptr) << from << " " << to;
    const QPoint half((t->Points.front().X + t->Points.back().X) / 2,
                      (t->Points.front().Y + t->Points.back().Y) / 2);
    QTest::mouseClick(chart.View(), Qt::LeftButton, Qt::NoModifier, half);
    QApplication::processEvents();
    ASSERT_EQ(chart.Controller()->Selected(), t) << when;
    answered_ = 0;
    qxtest::WhenModal([this, when](QWidget* w) {
      auto* dialog = dynamic_cast<editors::TwGuard*>(w);
      ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
      QTest::mouseClick(dialog->When(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(8, dialog->When()->height() / 2));
      QTest::mouseClick(dialog->WhenEdit(), Qt::LeftButton);
      QTest::keyClicks(dialog->WhenEdit(), when);
      ++answered_;
      QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the guard dialog refused " << when;
        dialog->reject();
      }
    });
    QTest::mouseClick(chart.CommandButton(editors::TBChartCommand::Guard), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1) << when;
    answered_ = 0;
    qxtest::WhenModal([this, actions](QWidget* w) {
      auto* editor = dynamic_cast<shell::TTxtEditor*>(w);
      ASSERT_NE(editor, nullptr) << w->windowTitle().toStdString();
      QTest::keyClicks(editor->EditText, actions);
      ++answered_;
      QTest::mouseClick(editor->ToolBar1->widgetForAction(editor->BtnOK), Qt::LeftButton);
    });
    QTest::mouseClick(chart.CommandButton(editors::TBChartCommand::Actions), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1) << actions;
  }
  // A class added in the manager ("Device Classes", Add) and renamed by F2 in its window.
  editors::TwDClass* NewClass(shell::TPrjMan& manager, const QString& name) {
    ClickItem(manager.Tree(), manager.Tree()->topLevelItem(0));
    QTest::mouseClick(Main().Button(shell::TCommand::Add), Qt::LeftButton);
    QApplication::processEvents();
    auto* cls = dynamic_cast<editors::TwDClass*>(Main().ActiveEditor());
    if (cls == nullptr) return nullptr;
    ClickItem(cls->Tree(), cls->Item({TClassNode::Class, -1}));
    TypeLabel(cls->Tree(), name);
    return cls;
  }
  // A port: its group, Ins, a click on the frame's left (input) or right (output) edge in the
  // class's structure window, the dialog left by OK, the declaration typed by F2.
  void NewPort(editors::TwDClass* cls, const QString& className, bool input,
               const QString& declaration) {
    const TClassNode group = input ? TClassNode::Inputs : TClassNode::Outputs;
    ClickItem(cls->Tree(), cls->Item({group, -1}));
    QTest::keyClick(cls->Tree(), Qt::Key_Insert);
    QApplication::processEvents();
    editors::TwStr* structure = StructureOf(className);
    ASSERT_NE(structure, nullptr) << className.toStdString();
    editors::TstrDevClass* frame = structure->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    const QPoint edge(input ? frame->Left : frame->Left + frame->Width,
                      frame->Top + frame->Height / 2);
    QTest::mouseMove(structure->View(), edge - QPoint(1, 1));
    QTest::mouseMove(structure->View(), edge);
    PressOkOf<editors::TdPhaseVar>(input ? "Input" : "Output");
    QTest::mousePress(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
    QTest::mouseRelease(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1) << declaration.toStdString();
    ClickItem(cls->Tree(), cls->Item({group, 0}));
    TypeLabel(cls->Tree(), declaration);
  }
  // An instance of `className` placed in `window` by its tool "New local device", the class
  // chosen in "Choose a class", and a click at `at`.
  void Place(editors::TwStr* window, const QString& className, QPoint at) {
    answered_ = 0;
    qxtest::WhenModal([this, className](QWidget* w) {
      auto* chooser = dynamic_cast<editors::TwCExplor*>(w);
      ASSERT_NE(chooser, nullptr) << w->windowTitle().toStdString();
      QTreeWidgetItem* item = chooser->FindNode(className);
      ASSERT_NE(item, nullptr) << className.toStdString();
      chooser->Tree()->scrollToItem(item);
      QTest::mouseClick(chooser->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                        chooser->Tree()->visualItemRect(item).center());
      ++answered_;
      QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
      if (chooser->isVisible()) {
        ADD_FAILURE() << "the chooser stayed open";
        chooser->reject();
      }
    });
    BackToMain();
    QTest::mouseClick(window->ToolButton(editors::TStrTool::NewDev), Qt::LeftButton);
    EXPECT_EQ(answered_, 1) << className.toStdString();
    QTest::mouseMove(window->View(), at);
    DragIn(window->View(), at, at);
  }
  // The item `command` of the main window's menu `menuName` ("cmModel", ...) chosen by the mouse.
  void ChooseFromMenu(const char* menuName, shell::TCommand command) {
    BackToMain();
    QMenu* menu = Main().findChild<QMenu*>(menuName);
    ASSERT_NE(menu, nullptr) << menuName;
    QTest::mouseClick(Main().menuBar(), Qt::LeftButton, Qt::NoModifier,
                      Main().menuBar()->actionGeometry(menu->menuAction()).center());
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible()) << menuName;
    QAction* item = Main().Action(command);
    ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
    QTest::mouseMove(menu, menu->actionGeometry(item).center());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    QApplication::processEvents();
  }
  int answered_ = 0;
  void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    BackToMain();
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(item).center());
    QApplication::processEvents();
  }
};

TEST_F(FirstModelTest, TheGuidesThermostatMadeInTheWindowsRunsAsItsTextDoes) {
  Start("new name Thermo\nnew create\nbox Ok Successful compilation\n", {});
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
  // The test bench names the new project.
  EXPECT_EQ(WindowOf<editors::TwTestB>()->windowTitle(),
            QStringLiteral("Test Bench Manager - [Thermo]"));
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
  // The class's line, F2 (Edit > Edit as text), the new name, Enter.
  ClickItem(cls->Tree(), cls->Item({TClassNode::Class, -1}));
  TypeLabel(cls->Tree(), "Room");
  EXPECT_EQ(cls->windowTitle(), QStringLiteral("Class - [Room]"));
  EXPECT_FALSE(core::IsNilObjId(Bench().ProjectBase.FindClassId("Room")));
  QApplication::processEvents();
  EXPECT_NE(ItemNamed(manager->Tree(), "Room"), nullptr);

  // 3. Variables: a parameter and a state made by Ins, their dialogs left by OK, declared by F2.
  for (const auto& [group, caption, name, declaration] :
       {std::tuple{TClassNode::Parameters, "Parameter", "Param_1", "k: double := 0.5;"},
        std::tuple{TClassNode::State, "State", "State_1", "heat: double := 1.0;"}}) {
    ClickItem(cls->Tree(), cls->Item({group, -1}));
    PressOkOf<editors::TdPhaseVar>(caption);
    QTest::keyClick(cls->Tree(), Qt::Key_Insert);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1) << caption;
    // The new line is selected: F2 on it.
    QTreeWidgetItem* made = cls->Tree()->currentItem();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->text(0), QString(name) + ": double := 0;");
    TypeLabel(cls->Tree(), declaration);
    EXPECT_EQ(cls->Item({group, 0})->text(0), QString(declaration));
  }
  // The output: Ins opens the class's structure with the new-output tool, a click on the frame's
  // right edge places the pin, the dialog "Output" is left by OK.
  ClickItem(cls->Tree(), cls->Item({TClassNode::Outputs, -1}));
  QTest::keyClick(cls->Tree(), Qt::Key_Insert);
  QApplication::processEvents();
  editors::TwStr* structure = nullptr;
  for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
    if (auto* s = dynamic_cast<editors::TwStr*>(sub->widget());
        s != nullptr && dynamic_cast<editors::TwTestB*>(s) == nullptr)
      structure = s;
  ASSERT_NE(structure, nullptr);
  EXPECT_TRUE(structure->ToolButton(editors::TStrTool::NewOut)->isChecked());
  {
    editors::TstrDevClass* frame = structure->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    const QPoint edge(frame->Left + frame->Width, frame->Top + frame->Height / 2);
    QTest::mouseMove(structure->View(), edge - QPoint(1, 1));
    QTest::mouseMove(structure->View(), edge);
    PressOkOf<editors::TdPhaseVar>("Output");
    QTest::mousePress(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
    QTest::mouseRelease(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1);
  }
  Pictures("3_output_placed");
  ClickItem(cls->Tree(), cls->Item({TClassNode::Outputs, 0}));
  EXPECT_EQ(cls->Item({TClassNode::Outputs, 0})->text(0), QStringLiteral("Out_1: double := 0;"));
  TypeLabel(cls->Tree(), "T: double := 15.0;");
  EXPECT_EQ(cls->Item({TClassNode::Outputs, 0})->text(0), QStringLiteral("T: double := 15.0;"));
  Pictures("3_variables");

  // 4. Equations: "Continuous", Ins; in the behaviour's window "New differential equation",
  //    T, End, the right-hand side, Enter.
  ClickItem(cls->Tree(), cls->Item({TClassNode::Continuous, -1}));
  QTest::keyClick(cls->Tree(), Qt::Key_Insert);
  QApplication::processEvents();
  auto* equations = WindowOf<editors::TwCFun>();
  ASSERT_NE(equations, nullptr);
  EXPECT_EQ(equations->windowTitle(),
            QStringLiteral("Continuous behavior - [Room.Equations_1]"));
  QTest::mouseClick(equations->DiffButton(), Qt::LeftButton);
  ASSERT_TRUE(equations->LineEdit()->isVisible());
  QTest::keyClicks(equations->LineEdit(), "T");
  QTest::keyClick(equations->LineEdit(), Qt::Key_End);
  QTest::keyClicks(equations->LineEdit(), "10.0*heat - k*(T - 10.0)");
  QTest::keyClick(equations->LineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(equations->LineEdit()->isVisible());
  Pictures("4_equations");

  // 5. The main chart, by a double click on "Main B-Chart".
  BackToMain();
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::MainChart, -1}));
  auto* chart = WindowOf<editors::TwBChart>();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->windowTitle(), QStringLiteral("B-Chart - [Room.main]"));
  Pictures("5_chart_opened");
  // The window is made larger by its frame, to room for the two nodes.
  DragFrameCorner(FrameOf(chart), QSize(800, 640));
  Pictures("5_chart_larger");
  editors::TideBChartNode* init = Node(*chart, "Init");
  ASSERT_NE(init, nullptr);
  const QPoint initAt = Centre(*init);
  // Two nodes, 350 pixels right of Init, one beside it and one below, each drawn as a box of
  // 120 x 50 from its top left corner and named by a double click on its name.
  for (const auto& [name, at] : {std::pair{"Heating", initAt + QPoint(350, 40)},
                                 std::pair{"Cooling", initAt + QPoint(350, 390)}}) {
    QTest::mouseClick(chart->ToolButton(editors::TBChartTool::Node), Qt::LeftButton);
    DragIn(chart->View(), at, at + QPoint(120, 50));
    editors::TideBChartNode* made = nullptr;
    for (editors::TideGElement* e : chart->Controller()->Elements())
      if (auto* n = dynamic_cast<editors::TideBChartNode*>(e);
          n && n->Parts().Name.rfind("Node_", 0) == 0)
        made = n;
    ASSERT_NE(made, nullptr) << name;
    ASSERT_NE(made->NameLabel, nullptr);
    const QPoint label = Centre(*made->NameLabel);
    DoubleClick(chart->View(), label);
    QApplication::processEvents();
    ASSERT_TRUE(chart->NameEdit()->isVisible()) << name;
    QTest::keyClick(chart->NameEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(chart->NameEdit(), name);
    QTest::keyClick(chart->NameEdit(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_NE(Node(*chart, name), nullptr) << name;
  }
  Pictures("5_nodes");
  editors::TideBChartNode* heating = Node(*chart, "Heating");
  editors::TideBChartNode* cooling = Node(*chart, "Cooling");
  ASSERT_NE(heating, nullptr);
  ASSERT_NE(cooling, nullptr);
  EXPECT_GE(std::hypot(Centre(*heating).x() - initAt.x(), Centre(*heating).y() - initAt.y()), 300);
  EXPECT_GE(std::hypot(Centre(*cooling).x() - initAt.x(), Centre(*cooling).y() - initAt.y()), 300);
  EXPECT_GE(std::hypot(Centre(*cooling).x() - Centre(*heating).x(),
                       Centre(*cooling).y() - Centre(*heating).y()),
            300);
  // Three transitions drawn with the tool "New transition" from node to node: Init to Heating;
  // Heating down to Cooling at the boxes' left part, back up at their right part.
  const auto transition = [&](QPoint from, QPoint to) {
    QTest::mouseClick(chart->ToolButton(editors::TBChartTool::Trans), Qt::LeftButton);
    DragIn(chart->View(), from, to);
  };
  const QPoint heatingLeft(heating->Left + 30, heating->Top + heating->Height / 2);
  const QPoint heatingRight(heating->Left + heating->Width - 30, heating->Top + heating->Height / 2);
  const QPoint coolingLeft(cooling->Left + 30, cooling->Top + cooling->Height / 2);
  const QPoint coolingRight(cooling->Left + cooling->Width - 30, cooling->Top + cooling->Height / 2);
  transition(initAt, Centre(*heating));
  transition(heatingLeft, coolingLeft);
  transition(coolingRight, heatingRight);
  EXPECT_NE(Transition(*chart, "Init", "Heating"), nullptr);
  EXPECT_NE(Transition(*chart, "Heating", "Cooling"), nullptr);
  EXPECT_NE(Transition(*chart, "Cooling", "Heating"), nullptr);
  Pictures("5_transitions");

  // Guards and actions: the transition clicked half way, "Transition guard" ("when" and its
  // expression), "Transition actions" (the text typed, "Exit with save").
  const auto guardAndActions = [&](const char* from, const char* to, const char* when,
                                   const char* actions) {
    editors::TideTransition* t = Transition(*chart, from, to);
    ASSERT_NE(t, nullptr) << from << " " << to;
    const QPoint half((t->Points.front().X + t->Points.back().X) / 2,
                      (t->Points.front().Y + t->Points.back().Y) / 2);
    QTest::mouseClick(chart->View(), Qt::LeftButton, Qt::NoModifier, half);
    QApplication::processEvents();
    ASSERT_EQ(chart->Controller()->Selected(), t) << when;
    answered_ = 0;
    qxtest::WhenModal([this, when](QWidget* w) {
      auto* dialog = dynamic_cast<editors::TwGuard*>(w);
      ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Transition guard"));
      QTest::mouseClick(dialog->When(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(8, dialog->When()->height() / 2));
      QTest::mouseClick(dialog->WhenEdit(), Qt::LeftButton);
      QTest::keyClicks(dialog->WhenEdit(), when);
      EXPECT_TRUE(dialog->When()->isChecked());
      EXPECT_EQ(dialog->WhenEdit()->text(), QString(when));
      ++answered_;
      QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the guard dialog refused " << when;
        dialog->reject();
      }
    });
    QTest::mouseClick(chart->CommandButton(editors::TBChartCommand::Guard), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1) << when;
    answered_ = 0;
    qxtest::WhenModal([this, actions](QWidget* w) {
      auto* editor = dynamic_cast<shell::TTxtEditor*>(w);
      ASSERT_NE(editor, nullptr) << w->windowTitle().toStdString();
      QTest::keyClicks(editor->EditText, actions);
      ++answered_;
      QTest::mouseClick(editor->ToolBar1->widgetForAction(editor->BtnOK), Qt::LeftButton);
    });
    QTest::mouseClick(chart->CommandButton(editors::TBChartCommand::Actions), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1) << actions;
  };
  guardAndActions("Heating", "Cooling", "T >= 22.0", "heat := 0.0;");
  guardAndActions("Cooling", "Heating", "T <= 18.0", "heat := 1.0;");
  Pictures("5_guards");

  // The behaviour dragged from the class window's "Continuous" group onto each node.
  {
    qxtest::TDropAt drop;
    for (const char* name : {"Heating", "Cooling"}) {
      editors::TideBChartNode* target = Node(*chart, name);
      ASSERT_NE(target, nullptr) << name;
      drop.Target(chart->View(), Centre(*target));
      QTreeWidgetItem* behaviour = cls->Item({TClassNode::Continuous, 0});
      ASSERT_NE(behaviour, nullptr);
      BackToMain();
      cls->Tree()->scrollToItem(behaviour);
      qxtest::DragOut(cls->Tree()->viewport(), cls->Tree()->visualItemRect(behaviour).center());
      EXPECT_TRUE(drop.Dropped) << name;
    }
  }
  Pictures("5_chart");
  shell::SaveScreen(*chart, "chart_notes_after_step_5_10");
  // The notes of the two nodes and of the two guarded transitions stand apart, as the chart
  // shows them when it is opened again.
  {
    const std::map<std::string, QRect> notes = qxtest::ChartNotes(*chart);
    EXPECT_EQ(notes.size(), 4u);
    qxtest::ExpectNotesApart(notes);
  }
  {
    const std::string text = ProjectText();
    for (const char* line :
         {"node Heating do Equations_1;", "node Cooling do Equations_1;",
          "from Init to Heating;", "from Heating to Cooling when T>=22.0", "heat:=0.0;",
          "from Cooling to Heating when T<=18.0", "heat:=1.0;"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  // 6. The test bench: its tool "New local device", Room chosen, a click inside the frame.
  auto* testBench = WindowOf<editors::TwTestB>();
  ASSERT_NE(testBench, nullptr);
  EXPECT_TRUE(testBench->windowTitle().startsWith(QStringLiteral("Test Bench Manager - [")));
  BackToMain();
  {
    answered_ = 0;
    qxtest::WhenModal([this](QWidget* w) {
      auto* chooser = dynamic_cast<editors::TwCExplor*>(w);
      ASSERT_NE(chooser, nullptr) << w->windowTitle().toStdString();
      EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Choose a class"));
      QTreeWidgetItem* room = chooser->FindNode(QStringLiteral("Room"));
      ASSERT_NE(room, nullptr);
      chooser->Tree()->scrollToItem(room);
      QTest::mouseClick(chooser->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                        chooser->Tree()->visualItemRect(room).center());
      ++answered_;
      QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
      if (chooser->isVisible()) {
        ADD_FAILURE() << "the chooser stayed open";
        chooser->reject();
      }
    });
    QTest::mouseClick(testBench->ToolButton(editors::TStrTool::NewDev), Qt::LeftButton);
    EXPECT_EQ(answered_, 1);
    editors::TstrDevClass* frame = testBench->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    const QPoint inside(frame->Left + 40, frame->Top + 40);
    DragIn(testBench->View(), inside, inside);
  }
  EXPECT_TRUE(Main().Action(shell::TCommand::Build)->isEnabled());
  EXPECT_TRUE(Main().BuildNeedLabel()->text().isEmpty());
  // Saved by Ctrl+S, once Save is on (the main window follows the project's changes twice a
  // second).
  BackToMain();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::ProjectSave)->isEnabled(); }, 2000));
  QTest::keyClick(&Main(), Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(Bench().ProjectBase.IsChanged());
  Pictures("6_test_bench");
  const std::string made = ProjectText();
  EXPECT_NE(made.find("static Dev_1: Room;"), std::string::npos) << made;

  // 7. Build (the box "Successful compilation" answered by the script), then Run, until the
  //    model's end gives Run back.
  REQUIRE_FPC();
  QTest::mouseClick(Main().Button(shell::TCommand::Build), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
  const fs::path folder = fs::path(Bench().Config->ProjectFile).parent_path();
  EXPECT_TRUE(fs::exists(folder / "Tmp" / "model")) << folder;
  QTest::mouseClick(Main().Button(shell::TCommand::Run), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::Run)->isEnabled() &&
                   !Main().Action(shell::TCommand::Stop)->isEnabled(); },
      120000));
  Pictures("7_run");
  ExpectRunStatusFits("Simulated to t=", "7_run_status");

  // 8. The results agree with those of the guide's text taken down the command-line road.
  const qxtest::TResults windows = qxtest::ReadResults(folder / "Tmp" / "model.csv");
  const qxtest::TRoad road = qxtest::RunRoadOnText("workbench-guide", "Thermo", GuideText());
  ASSERT_EQ(road.exit_code, 0) << road.err;
  const qxtest::TResults text = qxtest::ReadResults(road.Results());
  ASSERT_EQ(windows.names, text.names);
  ASSERT_EQ(windows.rows.size(), text.rows.size());
  ASSERT_GT(text.rows.size(), 1000u);
  for (std::size_t r = 0; r < text.rows.size(); ++r)
    for (std::size_t c = 0; c < text.names.size(); ++c)
      ASSERT_NEAR(windows.rows[r][c], text.rows[r][c], 1e-9)
          << text.names[c] << " at row " << r;
  // The thermostat switched: T went up to 22 and down to 18 again.
  const std::vector<double> t = text.Values("Dev_1.T");
  EXPECT_NEAR(*std::max_element(t.begin(), t.end()), 22.0, 0.05);
  EXPECT_LT(*std::min_element(t.begin() + t.size() / 2, t.end()), 18.05);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// The guide's section 9 followed in the windows on its thermostat (steps 1 to 8 are the test
// above): the class Meter with an input u and an output y, its behaviour's formula typed as the
// guide says, Check up warning while no node runs the behaviour, the behaviour dropped on Init of
// Meter's chart, Check up content again; a Meter on the test bench linked from the room's T;
// Build, Run. The results have Meter's y, and in every row it is 1.8 T + 32.
TEST_F(FirstModelTest, TheGuidesMeterShowsTheRoomsTemperatureInFahrenheit) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, GuideText()), 0) << dir_.Read("qxlc.err");
  Start("box Ok Project check warning\nbox Ok Successfully checked\n"
        "box Ok Successful compilation\n",
        {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);

  // 9.1: the class Meter, an input u and an output y, typed without their ";".
  editors::TwDClass* meter = NewClass(*manager, "Meter");
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->windowTitle(), QStringLiteral("Class - [Meter]"));
  NewPort(meter, "Meter", true, "u: double := 0.0");
  NewPort(meter, "Meter", false, "y: double := 0.0");
  // 9.2: "Continuous", Ins; "New formula"; y, End, the right side, Enter.
  ClickItem(meter->Tree(), meter->Item({TClassNode::Continuous, -1}));
  QTest::keyClick(meter->Tree(), Qt::Key_Insert);
  QApplication::processEvents();
  auto* equations = WindowOf<editors::TwCFun>();
  ASSERT_NE(equations, nullptr);
  EXPECT_EQ(equations->windowTitle(),
            QStringLiteral("Continuous behavior - [Meter.Equations_1]"));
  QTest::mouseClick(equations->FormulaButton(), Qt::LeftButton);
  ASSERT_TRUE(equations->LineEdit()->isVisible());
  // The line the guide describes: " = " with the cursor before the "=".
  EXPECT_EQ(equations->LineEdit()->text(), QStringLiteral(" = "));
  EXPECT_EQ(equations->LineEdit()->cursorPosition(), 0);
  QTest::keyClicks(equations->LineEdit(), "y");
  QTest::keyClick(equations->LineEdit(), Qt::Key_End);
  QTest::keyClicks(equations->LineEdit(), "1.8*u + 32.0");
  QTest::keyClick(equations->LineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(equations->LineEdit()->isVisible());
  EXPECT_NE(ProjectText().find("1.8*u+32.0;"), std::string::npos) << ProjectText();
  Pictures("meter_1_formula");

  // Check up before 9.3: the behaviour computes y, and no node runs it.
  QTest::mouseClick(Main().Button(shell::TCommand::Check), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_FALSE(script_->Shown().empty());
  const std::string warning = script_->Shown().back();
  EXPECT_EQ(warning.rfind("Project check warning: Project is valid, but", 0), 0u) << warning;
  EXPECT_NE(warning.find("Meter.Equations_1 computes the output \"y\""), std::string::npos)
      << warning;

  // 9.3: Meter's main chart; Equations_1 dragged from the class window onto Init.
  BackToMain();
  DoubleClickItem(meter->Tree(), meter->Item({TClassNode::MainChart, -1}));
  auto* chart = WindowOf<editors::TwBChart>(
      [](editors::TwBChart* w) { return w->windowTitle() == "B-Chart - [Meter.main]"; });
  ASSERT_NE(chart, nullptr);
  {
    editors::TideBChartNode* init = Node(*chart, "Init");
    ASSERT_NE(init, nullptr);
    qxtest::TDropAt drop;
    drop.Target(chart->View(), Centre(*init));
    QTreeWidgetItem* behaviour = meter->Item({TClassNode::Continuous, 0});
    ASSERT_NE(behaviour, nullptr);
    BackToMain();
    meter->Tree()->scrollToItem(behaviour);
    qxtest::DragOut(meter->Tree()->viewport(), meter->Tree()->visualItemRect(behaviour).center());
    EXPECT_TRUE(drop.Dropped);
  }
  EXPECT_NE(ProjectText().find("Init do Equations_1;"), std::string::npos) << ProjectText();
  Pictures("meter_2_init");
  QTest::mouseClick(Main().Button(shell::TCommand::Check), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(script_->Shown().back(), "Successfully checked: Project is valid");

  // 9.4: a Meter beside Dev_1 on the test bench (Model > Test bench).
  ChooseFromMenu("cmModel", shell::TCommand::ModelTestBed);
  auto* testBench = WindowOf<editors::TwTestB>();
  ASSERT_NE(testBench, nullptr);
  editors::TstrDevInst* room = FindInstance(*testBench, "Dev_1");
  ASSERT_NE(room, nullptr);
  {
    editors::TstrDevClass* frame = testBench->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    const QRect inside(frame->Left, frame->Top, frame->Width, frame->Height);
    // Right of Dev_1 where the frame has room, else below it.
    QPoint beside(room->Left + room->Width + 60, room->Top);
    if (!inside.contains(beside + QPoint(room->Width, room->Height)))
      beside = QPoint(room->Left, room->Top + room->Height + 40);
    ASSERT_TRUE(inside.contains(beside + QPoint(room->Width, room->Height)))
        << "no room for a second instance in the bench's frame";
    Place(testBench, "Meter", beside);
  }
  editors::TstrDevInst* meterBox = FindInstance(*testBench, "Dev_2");
  ASSERT_NE(meterBox, nullptr);
  // 9.5: "New link" from the room's T to the meter's u.
  {
    editors::TstrItfComp* from = FindPin(room, "T");
    editors::TstrItfComp* to = FindPin(meterBox, "u");
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    QTest::mouseClick(testBench->ToolButton(editors::TStrTool::Link), Qt::LeftButton);
    const editors::TGPoint a = from->GetConnectionPoint(), b = to->GetConnectionPoint();
    QTest::mouseMove(testBench->View(), QPoint(a.X, a.Y) + QPoint(1, 0));
    QTest::mouseMove(testBench->View(), QPoint(a.X, a.Y));
    DragIn(testBench->View(), QPoint(a.X, a.Y), QPoint(b.X, b.Y));
  }
  EXPECT_NE(ProjectText().find("from Dev_1.T to Dev_2.u;"), std::string::npos) << ProjectText();
  Pictures("meter_3_bench");

  // 9.6: saved, built, run.
  BackToMain();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::ProjectSave)->isEnabled(); }, 2000));
  QTest::keyClick(&Main(), Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(Bench().ProjectBase.IsChanged());
  REQUIRE_FPC();
  QTest::mouseClick(Main().Button(shell::TCommand::Build), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
  QTest::mouseClick(Main().Button(shell::TCommand::Run), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::Run)->isEnabled() &&
                   !Main().Action(shell::TCommand::Stop)->isEnabled(); },
      120000));
  Pictures("meter_4_run");
  const fs::path folder = fs::path(Bench().Config->ProjectFile).parent_path();
  const qxtest::TResults results = qxtest::ReadResults(folder / "Tmp" / "model.csv");
  // Outputs and states, no inputs.
  const auto column = [&](const char* name) {
    return std::count(results.names.begin(), results.names.end(), name);
  };
  EXPECT_EQ(column("Dev_2.y"), 1) << ::testing::PrintToString(results.names);
  EXPECT_EQ(column("Dev_2.u"), 0) << ::testing::PrintToString(results.names);
  const std::vector<double> t = results.Values("Dev_1.T");
  const std::vector<double> y = results.Values("Dev_2.y");
  ASSERT_EQ(t.size(), y.size());
  ASSERT_GT(t.size(), 1000u);
  for (std::size_t r = 0; r < t.size(); ++r)
    ASSERT_NEAR(y[r], 1.8 * t[r] + 32.0, 1e-6) << "row " << r;
  // The room went up to 22 degrees: the meter to 71.6.
  EXPECT_NEAR(*std::max_element(y.begin(), y.end()), 71.6, 0.1);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// The structure window a saved layout brings back (opened from the class window's Structure
// line, then Project > Reopen) takes a new output as one opened by hand does: a press on the
// frame's edge with the tool "New output" opens the dialog "Output".
TEST_F(FirstModelTest, ARestoredStructureWindowTakesANewOutput) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* cls = dynamic_cast<editors::TwDClass*>(
      app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
  ASSERT_NE(cls, nullptr);
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::Structure, -1}));
  ASSERT_NE(StructureOf("Tank"), nullptr);
  // Project > Reopen of the project's own file: closed with its layout, opened again.
  const std::string file = Bench().Config->ProjectFile;
  ASSERT_TRUE(Main().ProjectCommands()->Reopen("1: " + file));
  QApplication::processEvents();
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  editors::TwStr* structure = StructureOf("Tank");
  ASSERT_NE(structure, nullptr) << "the structure window is not restored";
  ASSERT_NE(WindowOf<editors::TwDClass>(), nullptr) << "the class window is not restored";
  Pictures("restored_structure");
  BackToMain();
  QTest::mouseClick(structure->ToolButton(editors::TStrTool::NewOut), Qt::LeftButton);
  EXPECT_TRUE(structure->ToolButton(editors::TStrTool::NewOut)->isChecked());
  editors::TstrDevClass* frame = structure->Controller().Frame();
  ASSERT_NE(frame, nullptr);
  const QPoint edge(frame->Left + frame->Width, frame->Top + frame->Height / 2);
  QTest::mouseMove(structure->View(), edge - QPoint(1, 1));
  QTest::mouseMove(structure->View(), edge);
  PressOkOf<editors::TdPhaseVar>("Output");
  QTest::mousePress(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
  QTest::mouseRelease(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
  QApplication::processEvents();
  EXPECT_EQ(answered_, 1) << "no dialog for the new output";
  Pictures("restored_structure_output");
  EXPECT_NE(ProjectText().find("Out_1: double"), std::string::npos) << ProjectText();
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// A class renamed in its class window is followed by every window that shows it: the
// continuous behaviour's, the chart's and the structure's captions name the new name at once;
// saved and reopened, the project's layout names the class by it (no key names the old one), and
// every one of those windows comes back.
TEST_F(FirstModelTest, ARenamedClassIsFollowedByItsWindowsAndTheSavedLayout) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  // The changed project saved when Project > Reopen closes it.
  Start("box Yes Confirm\n", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* cls = dynamic_cast<editors::TwDClass*>(
      app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
  ASSERT_NE(cls, nullptr);
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::Continuous, 0}));
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::MainChart, -1}));
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::Structure, -1}));
  auto captions = [&] {
    std::vector<std::string> shown;
    for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
      if (dynamic_cast<editors::TwCFun*>(sub->widget()) != nullptr ||
          dynamic_cast<editors::TwBChart*>(sub->widget()) != nullptr ||
          dynamic_cast<editors::TwStr*>(sub->widget()) != nullptr ||
          dynamic_cast<editors::TwDClass*>(sub->widget()) != nullptr)
        shown.push_back(sub->widget()->windowTitle().toStdString());
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  const std::vector<std::string> before = {"B-Chart - [Tank.main]", "Class - [Tank]",
                                           "Continuous behavior - [Tank.Fill]",
                                           "Structure - [Tank]"};
  ASSERT_EQ(captions(), before);

  ClickItem(cls->Tree(), cls->Item({TClassNode::Class, -1}));
  TypeLabel(cls->Tree(), "Gauge");
  const std::vector<std::string> after = {"B-Chart - [Gauge.main]", "Class - [Gauge]",
                                          "Continuous behavior - [Gauge.Fill]",
                                          "Structure - [Gauge]"};
  EXPECT_TRUE(QTest::qWaitFor([&] { return captions() == after; }, 3000))
      << ::testing::PrintToString(captions());
  Pictures("renamed_class");

  BackToMain();
  const std::string file = Bench().Config->ProjectFile;
  ASSERT_TRUE(Main().ProjectCommands()->Reopen("1: " + file))
      << ::testing::PrintToString(script_->Shown());
  QApplication::processEvents();
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  std::string layout;
  platform::ReadWholeFile(shell::ProjectIniFile(file), layout);
  EXPECT_EQ(layout.find("=Tank"), std::string::npos) << layout;
  EXPECT_NE(layout.find("Class=Gauge"), std::string::npos) << layout;
  EXPECT_EQ(captions(), after) << "not every window came back";
  Pictures("renamed_class_reopened");
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// The continuous-behaviour window: it opens with its caption whole; a click on an equation line
// turns on Edit > Delete, Insert, Edit and Copy and the tool bar's Delete, and the Del key then
// deletes the line (after "Confirm"); moved by its title bar and sized by its corner, it is saved
// in the project's layout where it stands and comes back there at that size on Project > Reopen.
// A new chart's window opens at a size to draw in.
TEST_F(FirstModelTest, TheContinuousBehaviourWindowTakesItsCommandsAndKeepsItsPlace) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  // The deletion of the line, then the saving at Project > Reopen.
  Start("box Yes Confirm\nbox Yes Confirm\n", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* cls = dynamic_cast<editors::TwDClass*>(
      app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
  ASSERT_NE(cls, nullptr);
  DoubleClickItem(cls->Tree(), cls->Item({TClassNode::Continuous, 0}));
  auto* behaviour = WindowOf<editors::TwCFun>();
  ASSERT_NE(behaviour, nullptr);
  QMdiSubWindow* frame = FrameOf(behaviour);
  ASSERT_NE(frame, nullptr);
  QApplication::processEvents();
  EXPECT_GE(frame->width(), shell::CaptionWidth(frame->windowTitle()))
      << frame->windowTitle().toStdString();
  Pictures("behaviour_opened");

  // A click on the equation line.
  BackToMain();
  QListWidget* list = behaviour->List();
  ASSERT_EQ(list->count(), 1);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list->visualItemRect(list->item(0)).center());
  QApplication::processEvents();
  for (shell::TCommand c : {shell::TCommand::Delete, shell::TCommand::Insert,
                            shell::TCommand::Edit, shell::TCommand::Copy})
    EXPECT_TRUE(Main().Action(c)->isEnabled()) << Main().Action(c)->text().toStdString();
  EXPECT_TRUE(Main().Button(shell::TCommand::Delete)->isEnabled());
  shell::SaveScreen(Main(), "behaviour_line_clicked");
  QTest::keyClick(list, Qt::Key_Delete);
  QApplication::processEvents();
  EXPECT_EQ(list->count(), 0) << "Del left the line";

  // Moved by its title bar to the area's right, then sized by its corner.
  const int title = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
  const QPoint grip(frame->width() / 2, title / 2);
  const QPoint by = QPoint(500, 40) - frame->pos();
  qxtest::MoveHeld(frame, grip, Qt::NoButton);
  QTest::mousePress(frame, Qt::LeftButton, Qt::NoModifier, grip);
  for (int i = 1; i <= 4; ++i) qxtest::MoveHeld(frame, grip + by * i / 4 - by * (i - 1) / 4);
  QTest::mouseRelease(frame, Qt::LeftButton, Qt::NoModifier, grip);
  QApplication::processEvents();
  DragFrameCorner(frame, QSize(frame->width() + 180, frame->height() + 60));
  const QRect placed = frame->geometry();
  EXPECT_GT(placed.left(), 300) << "the drag did not move the window";
  Pictures("behaviour_placed");

  const std::string file = Bench().Config->ProjectFile;
  ASSERT_TRUE(Main().ProjectCommands()->Reopen("1: " + file));
  QApplication::processEvents();
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* again = WindowOf<editors::TwCFun>();
  ASSERT_NE(again, nullptr) << "the behaviour window is not restored";
  QApplication::processEvents();
  EXPECT_EQ(FrameOf(again)->geometry(), placed)
      << FrameOf(again)->x() << "," << FrameOf(again)->y() << " " << FrameOf(again)->width()
      << "x" << FrameOf(again)->height();
  Pictures("behaviour_restored");

  // A new local chart's window: room to draw in, its caption whole.
  auto* cls2 = WindowOf<editors::TwDClass>();
  ASSERT_NE(cls2, nullptr);
  const core::TObjId chartId = cls2->Rules().NewLocalChart();
  ASSERT_FALSE(core::IsNilObjId(chartId));
  QApplication::processEvents();
  DoubleClickItem(cls2->Tree(), cls2->Item({TClassNode::LocalCharts, 0}));
  auto* chart = WindowOf<editors::TwBChart>();
  ASSERT_NE(chart, nullptr);
  QApplication::processEvents();
  EXPECT_GE(FrameOf(chart)->width(), 420) << FrameOf(chart)->windowTitle().toStdString();
  EXPECT_GE(FrameOf(chart)->width(), shell::CaptionWidth(FrameOf(chart)->windowTitle()));
  EXPECT_GE(FrameOf(chart)->height(), 300);
  shell::SaveScreen(*FrameOf(chart), "new_chart_opened");
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// A new input or output whose dialog is left by Esc or Cancel is gone: the class window lists
// no such port, the structure window draws no pin for it, the project's text holds none, and the
// port added next (its dialog left by OK) is the only one, deleted again without an error.
TEST_F(FirstModelTest, ACancelledPortDialogLeavesNoPort) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("box Yes Confirm\n", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* cls = dynamic_cast<editors::TwDClass*>(
      app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId("Tank")));
  ASSERT_NE(cls, nullptr);
  struct TCase {
    bool input;
    bool escape;
  };
  for (const TCase c : {TCase{true, true}, TCase{false, false}, TCase{true, false},
                        TCase{false, true}}) {
    const char* caption = c.input ? "Input" : "Output";
    SCOPED_TRACE(std::string(caption) + (c.escape ? " left by Esc" : " left by Cancel"));
    const TClassNode group = c.input ? TClassNode::Inputs : TClassNode::Outputs;
    ClickItem(cls->Tree(), cls->Item({group, -1}));
    QTest::keyClick(cls->Tree(), Qt::Key_Insert);
    QApplication::processEvents();
    editors::TwStr* structure = StructureOf("Tank");
    ASSERT_NE(structure, nullptr);
    editors::TstrDevClass* frame = structure->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    const QPoint edge(c.input ? frame->Left : frame->Left + frame->Width,
                      frame->Top + frame->Height / 2);
    QTest::mouseMove(structure->View(), edge - QPoint(1, 1));
    QTest::mouseMove(structure->View(), edge);
    answered_ = 0;
    qxtest::WhenModal([&](QWidget* w) {
      auto* dialog = dynamic_cast<editors::TdPhaseVar*>(w);
      ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
      EXPECT_EQ(dialog->windowTitle(), caption);
      ++answered_;
      if (c.escape)
        QTest::keyClick(dialog, Qt::Key_Escape);
      else
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    });
    QTest::mousePress(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
    QTest::mouseRelease(structure->View(), Qt::LeftButton, Qt::NoModifier, edge);
    QApplication::processEvents();
    EXPECT_EQ(answered_, 1);
    QApplication::processEvents();
    EXPECT_EQ(cls->Item({group, -1})->childCount(), 0) << "the class window lists the port";
    int pins = 0;
    for (auto& child : structure->Controller().Frame()->Children)
      if (dynamic_cast<editors::TstrItfComp*>(child.get()) != nullptr) ++pins;
    EXPECT_EQ(pins, 0) << "a pin is drawn";
    const std::string text = ProjectText();
    EXPECT_EQ(text.find(c.input ? "In_1" : "Out_1"), std::string::npos) << text;
    Pictures(std::string("cancelled_") + (c.input ? "input" : "output"));
  }
  // A port kept by OK is the one port, and Del takes it away again without an error.
  NewPort(cls, "Tank", true, "u: double := 0.0");
  ASSERT_EQ(cls->Item({TClassNode::Inputs, -1})->childCount(), 1);
  ClickItem(cls->Tree(), cls->Item({TClassNode::Inputs, 0}));
  QTest::keyClick(cls->Tree(), Qt::Key_Delete);
  QApplication::processEvents();
  EXPECT_EQ(cls->Item({TClassNode::Inputs, -1})->childCount(), 0);
  EXPECT_EQ(ProjectText().find("u: double"), std::string::npos);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// A compiled project's test bench is captioned with the project's name, the one its header gives:
// the comment after the header's "is" describes the project and leaves the name as it is.
TEST_F(FirstModelTest, TheTestBenchIsCaptionedWithTheProjectsName) {
  std::string text = kTankText;
  const std::string head = "project P is\n";
  ASSERT_EQ(text.rfind(head, 0), 0u);
  text.replace(0, head.size(), "project Plant is\n-- A tank that fills and drains\n");
  ASSERT_EQ(qxtest::CompileQxl(dir_, text), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  ChooseFromMenu("cmModel", shell::TCommand::ModelTestBed);
  auto* testBench = WindowOf<editors::TwTestB>();
  ASSERT_NE(testBench, nullptr);
  Pictures("test_bench_caption");
  EXPECT_EQ(testBench->windowTitle(), QStringLiteral("Test Bench Manager - [Plant]"));
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// The environment option "Undo limit" holds in the windows: with a limit of 10, fifteen moves of
// the test bench's instance by the arrow keys are taken back ten times by the main window's Undo
// button, which then turns off with the instance where the fifth move left it; a limit of 3 set
// afterwards holds from the next moves on.
TEST_F(FirstModelTest, UndoTakesBackNoMoreStepsThanTheUndoLimit) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kTankText), 0) << dir_.Read("qxlc.err");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  Bench().Config->UndoMax = 10;
  ChooseFromMenu("cmModel", shell::TCommand::ModelTestBed);
  auto* testBench = WindowOf<editors::TwTestB>();
  ASSERT_NE(testBench, nullptr);
  // Where the instance stands.
  auto place = [&] {
    editors::TstrDevInst* t1 = FindInstance(*testBench, "t1");
    return t1 != nullptr ? QPoint(t1->Left, t1->Top) : QPoint(-1, -1);
  };
  // A click on the instance, then `n` moves by the arrow keys (right and down in turn); where it
  // stood before and after each.
  auto moves = [&](int n) {
    editors::TstrDevInst* t1 = FindInstance(*testBench, "t1");
    EXPECT_NE(t1, nullptr);
    if (t1 == nullptr) return std::vector<QPoint>{};
    const QPoint at(t1->Left + t1->Width / 2, t1->Top + t1->Height / 2);
    QTest::mouseMove(testBench->View(), at);
    QTest::mouseClick(testBench->View(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    EXPECT_EQ(testBench->Controller().Selected(), FindInstance(*testBench, "t1"));
    std::vector<QPoint> places{place()};
    for (int k = 0; k < n; ++k) {
      QTest::keyClick(testBench->View(), k % 2 == 0 ? Qt::Key_Right : Qt::Key_Down);
      QApplication::processEvents();
      places.push_back(place());
    }
    return places;
  };
  // Undo pressed while it is on (at most 20 times); how many times it was.
  auto undoAll = [&] {
    int undone = 0;
    while (Main().Action(shell::TCommand::Undo)->isEnabled() && undone < 20) {
      QTest::mouseClick(Main().Button(shell::TCommand::Undo), Qt::LeftButton);
      QApplication::processEvents();
      ++undone;
    }
    return undone;
  };
  const std::vector<QPoint> places = moves(15);
  ASSERT_EQ(places.size(), 16u);
  ASSERT_NE(places[5], places[15]);
  ASSERT_TRUE(Main().Action(shell::TCommand::Undo)->isEnabled());
  EXPECT_EQ(undoAll(), 10);
  EXPECT_FALSE(Main().Action(shell::TCommand::Undo)->isEnabled());
  EXPECT_FALSE(Main().Button(shell::TCommand::Undo)->isEnabled());
  EXPECT_EQ(place(), places[5]);
  Pictures("undo_limit");

  Bench().Config->UndoMax = 3;
  const std::vector<QPoint> again = moves(5);
  ASSERT_EQ(again.size(), 6u);
  EXPECT_EQ(undoAll(), 3);
  EXPECT_EQ(place(), again[2]);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

// A second model made in the windows from File > New, not the guide's: a class Lamp (input p,
// output temp, d(temp)/dt = p - 0.1*(temp - 20.0) in a node of its chart, the behaviour placed
// by a drag that comes in at the chart window's edge and moves across it), a class Switch (input
// t, output p := 5.0, a chart On/Off switching p at t >= 40 and t <= 30) and a structure class
// Fixture holding one of each, linked both ways (one link drawn from an output, the other from an
// input, each released a few pixels off its pin); one Fixture on the test bench; the end time
// set to 40 in Model > Settings; Build; Run. The results hold the nested instances' columns and
// agree with the project's own text taken down the command-line road.
TEST_F(FirstModelTest, ASecondModelWithAStructureRunsFromNewToItsNestedResults) {
  Start("new name Lamps\nnew create\nbox Ok Successful compilation\n", {});
  QTest::mouseClick(Main().Button(shell::TCommand::ProjectNew), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  Pictures("second_1_new");

  const auto newClass = [&](const QString& name) { return NewClass(*manager, name); };
  const auto newPort = [&](editors::TwDClass* cls, const QString& className, bool input,
                           const QString& declaration) {
    NewPort(cls, className, input, declaration);
    EXPECT_EQ(cls->Item({input ? TClassNode::Inputs : TClassNode::Outputs, 0})->text(0),
              declaration);
  };
  // The class's main chart, its window made larger.
  const auto mainChart = [&](editors::TwDClass* cls, const QString& title) {
    BackToMain();
    DoubleClickItem(cls->Tree(), cls->Item({TClassNode::MainChart, -1}));
    auto* chart = WindowOf<editors::TwBChart>([&](editors::TwBChart* w) {
      return w->windowTitle() == title;
    });
    if (chart != nullptr) DragFrameCorner(FrameOf(chart), QSize(800, 640));
    return chart;
  };
  // A node drawn from `at` and named by a double click on its label.
  const auto newNode = [&](editors::TwBChart* chart, const std::string& name, QPoint at) {
    QTest::mouseClick(chart->ToolButton(editors::TBChartTool::Node), Qt::LeftButton);
    DragIn(chart->View(), at, at + QPoint(120, 50));
    editors::TideBChartNode* made = nullptr;
    for (editors::TideGElement* e : chart->Controller()->Elements())
      if (auto* n = dynamic_cast<editors::TideBChartNode*>(e);
          n && n->Parts().Name.rfind("Node_", 0) == 0)
        made = n;
    ASSERT_NE(made, nullptr) << name;
    DoubleClick(chart->View(), Centre(*made->NameLabel));
    ASSERT_TRUE(chart->NameEdit()->isVisible()) << name;
    QTest::keyClick(chart->NameEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(chart->NameEdit(), QString::fromStdString(name));
    QTest::keyClick(chart->NameEdit(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_NE(Node(*chart, name), nullptr) << name;
  };
  const auto newTransition = [&](editors::TwBChart* chart, QPoint from, QPoint to) {
    QTest::mouseClick(chart->ToolButton(editors::TBChartTool::Trans), Qt::LeftButton);
    DragIn(chart->View(), from, to);
  };

  // Lamp: input p, output temp, the behaviour Warm in the node Glow of its chart.
  editors::TwDClass* lamp = newClass("Lamp");
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->windowTitle(), QStringLiteral("Class - [Lamp]"));
  newPort(lamp, "Lamp", true, "p: double := 0.0;");
  newPort(lamp, "Lamp", false, "temp: double := 20.0;");
  ClickItem(lamp->Tree(), lamp->Item({TClassNode::Continuous, -1}));
  QTest::keyClick(lamp->Tree(), Qt::Key_Insert);
  QApplication::processEvents();
  auto* equations = WindowOf<editors::TwCFun>();
  ASSERT_NE(equations, nullptr);
  QTest::mouseClick(equations->DiffButton(), Qt::LeftButton);
  ASSERT_TRUE(equations->LineEdit()->isVisible());
  QTest::keyClicks(equations->LineEdit(), "temp");
  QTest::keyClick(equations->LineEdit(), Qt::Key_End);
  QTest::keyClicks(equations->LineEdit(), "p - 0.1*(temp - 20.0)");
  QTest::keyClick(equations->LineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(equations->LineEdit()->isVisible());
  editors::TwBChart* lampChart = mainChart(lamp, "B-Chart - [Lamp.main]");
  ASSERT_NE(lampChart, nullptr);
  {
    editors::TideBChartNode* init = Node(*lampChart, "Init");
    ASSERT_NE(init, nullptr);
    newNode(lampChart, "Glow", Centre(*init) + QPoint(300, 120));
    editors::TideBChartNode* glow = Node(*lampChart, "Glow");
    ASSERT_NE(glow, nullptr);
    newTransition(lampChart, Centre(*Node(*lampChart, "Init")), Centre(*glow));
    ASSERT_NE(Transition(*lampChart, "Init", "Glow"), nullptr);
    // The behaviour's drag enters the chart window at its left edge and moves to the node.
    qxtest::TDropAt drop;
    const QPoint edge(1, lampChart->View()->height() - 3);
    drop.Path(lampChart->View(), qxtest::TDropAt::Way(edge, Centre(*glow), 16));
    QTreeWidgetItem* warm = lamp->Item({TClassNode::Continuous, 0});
    ASSERT_NE(warm, nullptr);
    BackToMain();
    lamp->Tree()->scrollToItem(warm);
    qxtest::DragOut(lamp->Tree()->viewport(), lamp->Tree()->visualItemRect(warm).center());
    EXPECT_TRUE(drop.Dropped);
  }
  Pictures("second_2_lamp");

  // Switch: input t, output p := 5.0, a chart On/Off.
  editors::TwDClass* sw = newClass("Switch");
  ASSERT_NE(sw, nullptr);
  newPort(sw, "Switch", true, "t: double := 20.0;");
  newPort(sw, "Switch", false, "p: double := 5.0;");
  editors::TwBChart* swChart = mainChart(sw, "B-Chart - [Switch.main]");
  ASSERT_NE(swChart, nullptr);
  {
    editors::TideBChartNode* init = Node(*swChart, "Init");
    ASSERT_NE(init, nullptr);
    const QPoint initAt = Centre(*init);
    newNode(swChart, "On", initAt + QPoint(350, 40));
    newNode(swChart, "Off", initAt + QPoint(350, 390));
    editors::TideBChartNode* on = Node(*swChart, "On");
    editors::TideBChartNode* off = Node(*swChart, "Off");
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    newTransition(swChart, initAt, Centre(*on));
    newTransition(swChart, QPoint(on->Left + 30, on->Top + on->Height / 2),
                  QPoint(off->Left + 30, off->Top + off->Height / 2));
    newTransition(swChart, QPoint(off->Left + off->Width - 30, off->Top + off->Height / 2),
                  QPoint(on->Left + on->Width - 30, on->Top + on->Height / 2));
    GuardAndActions(*swChart, "On", "Off", "t >= 40.0", "p := 0.0;");
    GuardAndActions(*swChart, "Off", "On", "t <= 30.0", "p := 5.0;");
  }
  Pictures("second_3_switch");

  // Fixture: a structure of a Lamp and a Switch, linked both ways.
  editors::TwDClass* fixture = newClass("Fixture");
  ASSERT_NE(fixture, nullptr);
  BackToMain();
  DoubleClickItem(fixture->Tree(), fixture->Item({TClassNode::Structure, -1}));
  editors::TwStr* structure = StructureOf("Fixture");
  ASSERT_NE(structure, nullptr);
  DragFrameCorner(FrameOf(structure), QSize(900, 640));
  {
    // The frame made large enough: selected by a click inside, its lower right corner dragged.
    editors::TstrDevClass* frame = structure->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    const QPoint inside(frame->Left + frame->Width / 2, frame->Top + frame->Height / 2);
    QTest::mouseClick(structure->View(), Qt::LeftButton, Qt::NoModifier, inside);
    QApplication::processEvents();
    const QPoint corner(frame->Left + frame->Width, frame->Top + frame->Height);
    QTest::mouseMove(structure->View(), corner);
    DragIn(structure->View(), corner, QPoint(std::max(corner.x(), frame->Left + 460),
                                             std::max(corner.y(), frame->Top + 320)));
    EXPECT_GE(frame->Width, 400);
    EXPECT_GE(frame->Height, 280);
  }
  Pictures("second_4_fixture_frame");
  const auto place = [&](editors::TwStr* window, const QString& className, QPoint at) {
    Place(window, className, at);
  };
  {
    editors::TstrDevClass* frame = structure->Controller().Frame();
    place(structure, "Lamp", QPoint(frame->Left + 60, frame->Top + 60));
    place(structure, "Switch", QPoint(frame->Left + 280, frame->Top + 180));
  }
  editors::TstrDevInst* lampBox = FindInstance(*structure, "Dev_1");
  editors::TstrDevInst* switchBox = FindInstance(*structure, "Dev_2");
  ASSERT_NE(lampBox, nullptr);
  ASSERT_NE(switchBox, nullptr);
  // Each link is released a few pixels beyond its pin's tip; one drawn from the switch's output,
  // the other from the switch's input back to the lamp's output.
  const auto link = [&](editors::TstrItfComp* from, editors::TstrItfComp* to, QPoint off) {
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    QTest::mouseClick(structure->ToolButton(editors::TStrTool::Link), Qt::LeftButton);
    const editors::TGPoint a = from->GetConnectionPoint(), b = to->GetConnectionPoint();
    const QPoint start(a.X, a.Y), end = QPoint(b.X, b.Y) + off;
    QTest::mouseMove(structure->View(), start + QPoint(1, 0));
    QTest::mouseMove(structure->View(), start);
    DragIn(structure->View(), start, end);
  };
  link(FindPin(switchBox, "p"), FindPin(lampBox, "p"), QPoint(-4, 2));
  link(FindPin(switchBox, "t"), FindPin(lampBox, "temp"), QPoint(4, -2));
  Pictures("second_5_fixture_links");
  {
    const std::string text = ProjectText();
    for (const char* line : {"static Dev_1: Lamp;", "static Dev_2: Switch;",
                             "from Dev_2.p to Dev_1.p;", "from Dev_1.temp to Dev_2.t;"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  // One Fixture on the test bench; saved.
  auto* testBench = WindowOf<editors::TwTestB>();
  ASSERT_NE(testBench, nullptr);
  {
    editors::TstrDevClass* frame = testBench->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    place(testBench, "Fixture", QPoint(frame->Left + 40, frame->Top + 40));
  }
  EXPECT_TRUE(Main().Action(shell::TCommand::Build)->isEnabled());
  BackToMain();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::ProjectSave)->isEnabled(); }, 2000));
  QTest::keyClick(&Main(), Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  Pictures("second_6_test_bench");

  // Model > Settings: the end time 40, typed over the old one.
  answered_ = 0;
  qxtest::WhenModal([this](QWidget* w) {
    auto* dialog = dynamic_cast<shell::TdModelSettings*>(w);
    ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
    EXPECT_EQ(dialog->EndTime->text(), QStringLiteral("10"));
    QTest::mouseClick(dialog->EndTime, Qt::LeftButton);
    QTest::keyClick(dialog->EndTime, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->EndTime, "40");
    shell::SaveScreen(*dialog, "first_model_second_7_settings");
    ++answered_;
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
  });
  {
    BackToMain();
    QMenu* model = Main().findChild<QMenu*>("cmModel");
    ASSERT_NE(model, nullptr);
    QTest::mouseClick(Main().menuBar(), Qt::LeftButton, Qt::NoModifier,
                      Main().menuBar()->actionGeometry(model->menuAction()).center());
    QApplication::processEvents();
    ASSERT_TRUE(model->isVisible());
    QAction* settings = Main().Action(shell::TCommand::ModelSettings);
    ASSERT_TRUE(settings->isEnabled());
    QTest::mouseMove(model, model->actionGeometry(settings).center());
    QTest::mouseClick(model, Qt::LeftButton, Qt::NoModifier,
                      model->actionGeometry(settings).center());
    QApplication::processEvents();
  }
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(shell::LoadModelSettings(Bench().ProjectOptions->ModelIniFile).EndTime, "40");

  // Build, Run.
  REQUIRE_FPC();
  QTest::mouseClick(Main().Button(shell::TCommand::Build), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
  const fs::path folder = fs::path(Bench().Config->ProjectFile).parent_path();
  QTest::mouseClick(Main().Button(shell::TCommand::Run), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::Run)->isEnabled() &&
                   !Main().Action(shell::TCommand::Stop)->isEnabled(); },
      120000));
  Pictures("second_8_run");
  ExpectRunStatusFits("Simulated to t=40", "second_8_run_status");

  // The nested columns, against the project's own text down the road with the same settings.
  const qxtest::TResults windows = qxtest::ReadResults(folder / "Tmp" / "model.csv");
  EXPECT_EQ(windows.names, (std::vector<std::string>{"time", "Dev_1.Dev_1.temp", "Dev_1.Dev_2.p"}));
  const qxtest::TRoad road =
      qxtest::RunRoadOnText("second-model", "Lamps", ProjectText(), "EndTime=40\n");
  ASSERT_EQ(road.exit_code, 0) << road.err;
  const qxtest::TResults text = qxtest::ReadResults(road.Results());
  ASSERT_EQ(windows.names, text.names);
  ASSERT_EQ(windows.rows.size(), text.rows.size());
  ASSERT_GT(text.rows.size(), 4000u);
  EXPECT_EQ(text.rows.back()[0], 40.0);
  for (std::size_t r = 0; r < text.rows.size(); ++r)
    for (std::size_t c = 0; c < text.names.size(); ++c)
      ASSERT_NEAR(windows.rows[r][c], text.rows[r][c], 1e-9) << text.names[c] << " at row " << r;
  // The switch switched: the lamp went up to 40 and down to 30 again.
  const std::vector<double> temp = windows.Values("Dev_1.Dev_1.temp");
  EXPECT_NEAR(*std::max_element(temp.begin(), temp.end()), 40.0, 0.01);
  EXPECT_NEAR(*std::min_element(temp.begin() + temp.size() / 2, temp.end()), 30.0, 0.01);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

}  // namespace
