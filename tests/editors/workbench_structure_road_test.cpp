// A structure made in the workbench's windows as a person makes it, offscreen and in this
// process: the main window at a desktop size, a new project that uses a class library, a class
// whose structure gets two of the library's classes dragged from the library window and linked
// by mouse, an instance of it on the test bench, Build and Run; the results agree with those of
// the same model written as language text and sent down the command-line road. The prompts are
// the answer script's; every stage is pictured under build/screens.
#include "workbench/workbench_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "editors/ui/class_win_ui.h"
#include "editors/ui/lib_win.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "model/export/qxl_exp.h"
#include "platform/answer_script.h"
#include "shell/core/ide_glob.h"
#include "shell/ui/main_window.h"
#include "shell/ui/project_manager.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/ui_script.h"
#include "tests/demo/road_run.h"
#include "tests/editors/drag_drop.h"
#include "tests/editors/view_mouse.h"
#include "tests/editors/workbench_fixture.h"
#include "tests/shell/shell_test_files.h"

namespace {

namespace fs = std::filesystem;
using editors::TClassNode;

// The class library the modeller was given: a source that rises towards 2 and a lag that
// follows its input.
const char* const kPartsText = R"(project Parts is
  import SysLib;
  device class Source is
    output
      y: double := 0.0;
    behavior
      continuous behavior class Rise is
      body
        d( y )/dt = 1.0 - 0.5*y;
      end Rise;
      bchart class main extends super.main is
      body
        node On do Rise;
        transition Start from Init to On;
      end main;
  end Source;
  device class Lag is
    parameter
      tau: double := 0.5;
    input
      u: double := 0.0;
    output
      y: double := 0.0;
    behavior
      continuous behavior class Follow is
      body
        d( y )/dt = (u - y)/tau;
      end Follow;
      bchart class main extends super.main is
      body
        node On do Follow;
        transition Start from Init to On;
      end main;
  end Lag;
end Parts;
)";

// The model made in the windows, as text: a Source feeding a Lag inside a class Pair, whose
// output is the Lag's.
const char* const kPairText = R"(project Pairs is
  import SysLib, Parts;
  device class Pair is
    output
      y: double := 0.0;
    structure
      static Dev_1: Parts.Source;
      static Dev_2: Parts.Lag;
      link Link_1 from Dev_1.y to Dev_2.u;
      link Link_2 from Dev_2.y to y;
  end Pair;
  structure
    static Dev_1: Pair;
end Pairs;
)";

class StructureRoadTest : public qxtest::TWorkbenchFixture {
 protected:
  // The library compiled by qxlc into "lib/Parts.qxb".
  void MakeLibrary() {
    qxtest::TFilesDir work;
    ASSERT_EQ(qxtest::CompileQxl(work, kPartsText), 0) << work.Read("qxlc.err");
    fs::copy_file(work.File("p.qxl.qxb"), dir_.File("lib/Parts.qxb"));
  }
  // Pictures of the main window and of every window in its area, named after `stage`.
  void Pictures(const std::string& stage) {
    shell::SaveScreen(Main(), "structure_road_" + stage);
    int n = 0;
    for (QMdiSubWindow* sub : Main().MdiArea()->subWindowList())
      shell::SaveScreen(*sub, "structure_road_" + stage + "_" + std::to_string(++n));
  }
  // The main window active again once a dialog is gone, as the desktop makes it.
  void BackToMain() {
    if (QApplication::activeWindow() == &Main()) return;
    Main().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Main()));
  }
  void Press(shell::TCommand command) {
    BackToMain();
    QToolButton* button = Main().Button(command);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->toolTip().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }
  void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    BackToMain();
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(item).center());
    QApplication::processEvents();
  }
  // F2 on the selected line, `text` typed over its name, Enter. A click on a line already
  // selected opens its editor by itself a moment later (the tree's own edit trigger), and F2
  // then finds it open: either way the line is edited once it is there.
  void TypeOverLabel(QWidget* where, const QString& text) {
    QTest::keyClick(where, Qt::Key_F2);
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 3000))
        << "no line opened for editing";
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
  }
  // The next modal dialog, once it shows, is given to `answer` (which presses its buttons).
  void OnNextDialog(std::function<void(QDialog&)> answer) {
    auto* poll = new QTimer(&Main());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      answer(*dialog);
    });
    poll->start();
  }
  static void ClickButton(QDialog& dialog, const QString& caption) {
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
      if (b->isVisible() && b->text().remove('&') == caption) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    ADD_FAILURE() << "no button " << caption.toStdString() << " in "
                  << dialog.windowTitle().toStdString();
    dialog.reject();
  }
  // A click at `p` of a diagram view, the pointer coming from beside it.
  static void ClickAt(QWidget* view, QPoint p) {
    qxtest::MoveHeld(view, p - QPoint(1, 1), Qt::NoButton);
    qxtest::MoveHeld(view, p, Qt::NoButton);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, p);
    QApplication::processEvents();
  }
  // A press at `from`, moves with the button held, the release at `to`.
  static void DragOnView(QWidget* view, QPoint from, QPoint to) {
    qxtest::MoveHeld(view, from - QPoint(1, 1), Qt::NoButton);
    qxtest::MoveHeld(view, from, Qt::NoButton);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 6; ++i) qxtest::MoveHeld(view, from + (to - from) * i / 6);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QApplication::processEvents();
  }
  static QPoint Centre(const editors::TideGRectElement& e) {
    return {e.Left + e.Width / 2, e.Top + e.Height / 2};
  }
  // The instance box named `name` of a structure window.
  static editors::TstrDevInst* Instance(editors::TwStr& w, const std::string& name) {
    for (editors::TideGElement* e : w.Controller().Elements())
      if (auto* inst = dynamic_cast<editors::TstrDevInst*>(e);
          inst != nullptr && inst->NameLabel->Name() == name)
        return inst;
    return nullptr;
  }
  // The pin of port `port` on instance `inst`, or on the frame when `inst` is null.
  static editors::TstrItfComp* Pin(editors::TwStr& w, editors::TstrDevInst* inst,
                                   const std::string& port) {
    editors::TideGElement* owner = inst;
    if (owner == nullptr) owner = w.Controller().Frame();
    for (auto& c : owner->Children)
      if (auto* pin = dynamic_cast<editors::TstrItfComp*>(c.get());
          pin != nullptr && pin->NameLabel->Name() == port)
        return pin;
    std::string names;
    for (auto& c : owner->Children)
      if (auto* pin = dynamic_cast<editors::TstrItfComp*>(c.get())) names += " " + pin->NameLabel->Name();
    ADD_FAILURE() << "no pin " << port << " among" << names;
    return nullptr;
  }
  // The open project as language text.
  std::string ProjectText() {
    const std::string file = dir_.File("state.qxl");
    const model::TExportReport report = model::WriteProjectText(Bench().ProjectBase, file, {});
    EXPECT_TRUE(report.Ok()) << ::testing::PrintToString(report.Problems);
    return dir_.Read("state.qxl");
  }
};

// Classes dragged from the library window as a hand drags them: a press on the class, a few
// small moves with the button held, and a drag that comes into the structure window at its edge,
// outside the class's frame, and moves in 12 to 25 steps of a few to tens of pixels, with and
// without pauses, to a free place in the frame. Each such drop places an instance, into a frame
// made larger as the guide says and into a new class's small frame alike; one released beside
// the frame places nothing and says nothing.
TEST_F(StructureRoadTest, ClassesDraggedFromTheLibraryAsAHandDragsThemArePlaced) {
  MakeLibrary();
  ASSERT_FALSE(HasFailure());
  const std::string library = dir_.File("lib/Parts.qxb");
  Start("new name Drags\nnew create\nfile " + library + "\n");
  Press(shell::TCommand::ProjectNew);
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  ClickItem(manager->Tree(), ItemNamed(manager->Tree(), "Class Libraries"));
  Press(shell::TCommand::Add);
  auto* lib = WindowOf<editors::TwLib>();
  ASSERT_NE(lib, nullptr) << ::testing::PrintToString(script_->Shown());
  // A new class and its structure window, from the class window's "Structure" node.
  auto newStructure = [&](const QString& name) -> editors::TwStr* {
    ClickItem(manager->Tree(), ItemNamed(manager->Tree(), "Device Classes"));
    Press(shell::TCommand::Add);
    auto* cls = WindowOf<editors::TwDClass>(
        [&](editors::TwDClass* w) { return w->windowTitle() == "Class - [" + name + "]"; });
    if (cls == nullptr) return nullptr;
    QTreeWidgetItem* node = cls->Item({TClassNode::Structure, -1});
    const QPoint at = cls->Tree()->visualItemRect(node).center();
    QTest::mouseClick(cls->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(cls->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    return WindowOf<editors::TwStr>(
        [&](editors::TwStr* w) { return w->windowTitle() == "Structure - [" + name + "]"; });
  };
  editors::TwStr* structure = newStructure("Class_1");
  ASSERT_NE(structure, nullptr);
  auto instances = [](editors::TwStr* w) {
    int n = 0;
    for (editors::TideGElement* e : w->Controller().Elements())
      n += dynamic_cast<editors::TstrDevInst*>(e) != nullptr ? 1 : 0;
    return n;
  };

  qxtest::TDropAt drop;
  struct TDrag {
    const char* cls;
    int moves;       // steps from the window's edge to the drop
    int pauseEvery;  // a pause of 40 ms after every so many steps; 0: none
    bool fromTop;    // in at the top edge, else at the left one
    double fx, fy;   // the drop, as fractions of the frame's width and height
    bool placed;
  };
  auto dragOne = [&](editors::TwStr* into, const TDrag& d) {
    SCOPED_TRACE(std::string(d.cls) + " in " + std::to_string(d.moves) + " moves");
    editors::TstrDevClass* frame = into->Controller().Frame();
    ASSERT_NE(frame, nullptr);
    const QPoint to(frame->Left + static_cast<int>(frame->Width * d.fx),
                    frame->Top + static_cast<int>(frame->Height * d.fy));
    const QPoint edge = d.fromTop ? QPoint(to.x(), 1) : QPoint(1, to.y());
    // The drag comes in where no instance can stand.
    ASSERT_FALSE(into->Controller().DropPointFree(edge.x(), edge.y()));
    drop.Path(into->View(), qxtest::TDropAt::Way(edge, to, d.moves));
    drop.Pauses(d.pauseEvery, 40);
    QTreeWidgetItem* item = ItemNamed(lib->Tree(), d.cls);
    ASSERT_NE(item, nullptr);
    const int before = instances(into);
    const std::size_t boxes = script_->Shown().size();
    const int drags = drop.Drags;
    qxtest::DragOutByHand(lib->Tree()->viewport(), lib->Tree()->visualItemRect(item).center(), 6,
                          QPoint(3, 1));
    QApplication::processEvents();
    EXPECT_EQ(drop.Drags, drags + 1);
    EXPECT_EQ(drop.Dropped, d.placed) << "moves taken " << drop.Moves;
    EXPECT_EQ(instances(into), before + (d.placed ? 1 : 0));
    EXPECT_EQ(script_->Shown().size(), boxes) << ::testing::PrintToString(script_->Shown());
  };

  // The frame made larger by its corner (the window first), as the guide says.
  structure->parentWidget()->resize(760, 520);
  QApplication::processEvents();
  {
    editors::TstrDevClass* frame = structure->Controller().Frame();
    ClickAt(structure->View(), {frame->Left + frame->Width / 2, frame->Top + frame->Height / 2});
    frame = structure->Controller().Frame();
    ASSERT_EQ(structure->Controller().Selected(), frame);
    const QPoint corner(frame->Left + frame->Width, frame->Top + frame->Height);
    DragOnView(structure->View(), corner, QPoint(frame->Left + 420, frame->Top + 300));
    ASSERT_GE(structure->Controller().Frame()->Width, 400);
  }
  const TDrag drags[] = {
      {"Source", 12, 0, false, 0.15, 0.2, true},
      {"Lag", 18, 4, true, 0.85, 0.2, true},
      {"Source", 25, 0, false, 0.15, 0.8, true},
      {"Lag", 15, 3, true, 0.85, 0.8, true},
      {"Lag", 14, 0, false, 1.3, 0.5, false},  // beside the frame
  };
  for (const TDrag& d : drags) dragOne(structure, d);
  EXPECT_EQ(instances(structure), 4);
  // The first drop copied the class into the project, named after its library.
  EXPECT_NE(ProjectText().find("static Dev_1: PARTS.Source;"), std::string::npos)
      << ProjectText();
  Pictures("hand_drags");

  // A new class's frame, small as it comes: the drag comes in beside it and ends inside.
  editors::TwStr* fresh = newStructure("Class_2");
  ASSERT_NE(fresh, nullptr);
  dragOne(fresh, {"Source", 20, 5, false, 0.5, 0.5, true});
  EXPECT_EQ(instances(fresh), 1);
  Pictures("hand_drags_small_frame");
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

TEST_F(StructureRoadTest, AStructureOfLibraryClassesMadeInTheWindowsRunsAsItsText) {
  REQUIRE_FPC();
  MakeLibrary();
  ASSERT_FALSE(HasFailure());
  const std::string library = dir_.File("lib/Parts.qxb");
  Start("new name Pairs\nnew create\nfile " + library + "\nbox Ok Successful compilation\n");

  // A new project in the home folder.
  Press(shell::TCommand::ProjectNew);
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  auto* manager = WindowOf<shell::TPrjMan>();
  ASSERT_NE(manager, nullptr);
  Pictures("1_new_project");

  // The library: "Class Libraries", Add, the file chosen; its window opens.
  ClickItem(manager->Tree(), ItemNamed(manager->Tree(), "Class Libraries"));
  Press(shell::TCommand::Add);
  auto* lib = WindowOf<editors::TwLib>();
  ASSERT_NE(lib, nullptr) << ::testing::PrintToString(script_->Shown());
  EXPECT_EQ(lib->windowTitle().toStdString(), "Library - [PARTS]");
  Pictures("2_library");

  // The class Pair with its output y.
  ClickItem(manager->Tree(), ItemNamed(manager->Tree(), "Device Classes"));
  Press(shell::TCommand::Add);
  auto* cls = WindowOf<editors::TwDClass>();
  ASSERT_NE(cls, nullptr);
  ClickItem(cls->Tree(), cls->Item({TClassNode::Class, -1}));
  TypeOverLabel(cls->Tree(), "Pair");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(QTest::qWaitFor([cls] { return cls->windowTitle() == "Class - [Pair]"; }))
      << cls->windowTitle().toStdString();
  // The project manager lists the class under its new name.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ItemNamed(manager->Tree(), "Pair") != nullptr; }));
  EXPECT_EQ(ItemNamed(manager->Tree(), "Class_1"), nullptr);
  ClickItem(cls->Tree(), cls->Item({TClassNode::Outputs, -1}));
  Press(shell::TCommand::Add);
  auto* structure = WindowOf<editors::TwStr>(
      [](editors::TwStr* w) { return dynamic_cast<editors::TwTestB*>(w) == nullptr; });
  ASSERT_NE(structure, nullptr);
  {
    editors::TstrDevClass* frame = structure->Controller().Frame();
    OnNextDialog([](QDialog& d) { ClickButton(d, "OK"); });
    ClickAt(structure->View(), {frame->Left + frame->Width, frame->Top + frame->Height / 2});
  }
  ASSERT_EQ(cls->Rules().ChildCount(TClassNode::Outputs), 1);
  ClickItem(cls->Tree(), cls->Item({TClassNode::Outputs, 0}));
  TypeOverLabel(cls->Tree(), "y: double := 0.0");
  ASSERT_FALSE(HasFatalFailure());
  Pictures("3_class");

  // The structure window made larger (by its border, as a person drags it) and the class's
  // frame by its corner handle, to hold the instances.
  structure->parentWidget()->resize(720, 480);
  QApplication::processEvents();
  {
    editors::TstrDevClass* frame = structure->Controller().Frame();
    ClickAt(structure->View(), {frame->Left + frame->Width / 2, frame->Top + frame->Height / 2});
    // The output's new name, taken when the class window lost the focus to this click, rebuilds
    // the diagram; the frame stays selected.
    frame = structure->Controller().Frame();
    ASSERT_EQ(structure->Controller().Selected(), frame);
    const QPoint corner(frame->Left + frame->Width, frame->Top + frame->Height);
    DragOnView(structure->View(), corner, QPoint(frame->Left + 360, frame->Top + 200));
    frame = structure->Controller().Frame();
    EXPECT_GE(frame->Width, 300);
    EXPECT_GE(frame->Height, 150);
  }
  // Source and Lag dragged from the library window into the frame of Pair's structure.
  qxtest::TDropAt drop;
  for (const char* name : {"Source", "Lag"}) {
    editors::TstrDevClass* frame = structure->Controller().Frame();
    const int dx = std::string(name) == "Source" ? 50 : 220;
    drop.Target(structure->View(), {frame->Left + dx, frame->Top + 60});
    QTreeWidgetItem* item = ItemNamed(lib->Tree(), name);
    ASSERT_NE(item, nullptr) << name;
    lib->Tree()->setCurrentItem(item);
    qxtest::DragOut(lib->Tree()->viewport(), lib->Tree()->visualItemRect(item).center());
    EXPECT_TRUE(drop.Dropped) << name;
    QApplication::processEvents();
  }
  Pictures("4_instances");
  editors::TstrDevInst* source = Instance(*structure, "Dev_1");
  editors::TstrDevInst* lag = Instance(*structure, "Dev_2");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(lag, nullptr);

  // The links, drawn with the link tool: Source.y to Lag.u, Lag.y to Pair's y.
  const std::pair<editors::TstrItfComp*, editors::TstrItfComp*> links[] = {
      {Pin(*structure, source, "y"), Pin(*structure, lag, "u")},
      {Pin(*structure, lag, "y"), Pin(*structure, nullptr, "y")}};
  for (const auto& [from, to] : links) {
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    QTest::mouseClick(structure->ToolButton(editors::TStrTool::Link), Qt::LeftButton);
    DragOnView(structure->View(), Centre(*from), Centre(*to));
  }
  Pictures("5_links");
  const std::string made = ProjectText();
  EXPECT_NE(made.find("from Dev_1.y to Dev_2.u"), std::string::npos) << made;
  EXPECT_NE(made.find("from Dev_2.y to y"), std::string::npos) << made;

  // An instance of Pair on the test bench: the new-device tool, Pair chosen, a click.
  Main().Trigger(shell::TCommand::ModelTestBed);
  QApplication::processEvents();
  auto* bench = WindowOf<editors::TwTestB>();
  ASSERT_NE(bench, nullptr);
  OnNextDialog([](QDialog& d) {
    auto* chooser = dynamic_cast<editors::TwCExplor*>(&d);
    if (chooser == nullptr) {
      ADD_FAILURE() << "not the class chooser: " << d.windowTitle().toStdString();
      d.reject();
      return;
    }
    QTreeWidgetItem* pair = chooser->FindNode("Pair");
    if (pair == nullptr) {
      ADD_FAILURE() << "Pair is not offered";
      d.reject();
      return;
    }
    chooser->Tree()->scrollToItem(pair);
    QTest::mouseClick(chooser->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      chooser->Tree()->visualItemRect(pair).center());
    QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
  });
  QTest::mouseClick(bench->ToolButton(editors::TStrTool::NewDev), Qt::LeftButton);
  {
    editors::TstrDevClass* frame = bench->Controller().Frame();
    ClickAt(bench->View(), {frame->Left + 20, frame->Top + 20});
  }
  Pictures("6_test_bench");
  ASSERT_TRUE(Main().Action(shell::TCommand::Build)->isEnabled());

  // Saved, built and run.
  Press(shell::TCommand::ProjectSave);
  Press(shell::TCommand::Build);
  const fs::path folder = fs::path(Bench().Config->ProjectFile).parent_path();
  ASSERT_TRUE(fs::exists(folder / "Tmp" / "model")) << ::testing::PrintToString(script_->Shown());
  Press(shell::TCommand::Run);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Main().Action(shell::TCommand::Run)->isEnabled(); },
                              120000))
      << "the model did not end";
  Pictures("7_run");
  const qxtest::TResults windows = qxtest::ReadResults(folder / "Tmp" / "model.csv");

  // The same model as text, down the command-line road with the library's folder.
  const qxtest::TRoad road = qxtest::RunRoadOnText(
      "structure_road", "pairs", kPairText, "",
      "-l " + qxtest::Quoted(dir_.File("lib")));
  ASSERT_EQ(road.exit_code, 0) << road.err;
  const qxtest::TResults text = qxtest::ReadResults(road.Results());
  ASSERT_EQ(windows.names, text.names);
  ASSERT_EQ(windows.rows.size(), text.rows.size());
  ASSERT_GT(text.rows.size(), 100u);
  for (std::size_t r = 0; r < text.rows.size(); ++r)
    for (std::size_t c = 0; c < text.names.size(); ++c)
      ASSERT_NEAR(windows.rows[r][c], text.rows[r][c], 1e-9)
          << text.names[c] << " at row " << r;
  // The Lag follows the rising Source: y is well above 0 at the end and below 2.
  const double last = text.Values("Dev_1.y").back();
  EXPECT_GT(last, 1.0);
  EXPECT_LT(last, 2.0);
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
}

}  // namespace
