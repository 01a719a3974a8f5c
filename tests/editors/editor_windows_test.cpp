// The workbench's editor windows offscreen: a double click on a class node of the project manager
// opens the class's window (once; a second double click raises it), and the class windows' part
// of the window layout is written and brought back; the class windows go with the project
// manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QButtonGroup>
#include <QRadioButton>

#include "editors/ui/class_win_ui.h"
#include "editors/core/str_obj.h"
#include "editors/ui/cb_win_ui.h"
#include "editors/ui/testbed.h"
#include "model/classes/dc_obj.h"
#include "editors/ui/d_small_ui.h"
#include "workbench/align_command.h"
#include "workbench/editor_windows.h"
#include "workbench/goto_object.h"
#include "workbench/structure_windows.h"
#include "shell/ui/main_window.h"
#include "shell/ui/project_manager.h"
#include "tests/editors/class_fixture.h"

namespace {

class EditorWindowsTest : public qxtest::ClassProjectTest {
 protected:
  void SetUp() override {
    setenv("QX_CONFIG_HOME", dir_.Path().c_str(), 1);
    qxtest::ClassProjectTest::SetUp();
    bench_.Config = std::make_unique<shell::TIDEcfg>("/opt/qx/Bin/qx30", std::vector<std::string>{});
  }
  static std::vector<editors::TwDClass*> ClassWindows(shell::TMainQX3W& w) {
    std::vector<editors::TwDClass*> out;
    for (QMdiSubWindow* sub : w.MdiArea()->subWindowList())
      if (auto* c = dynamic_cast<editors::TwDClass*>(sub->widget())) out.push_back(c);
    return out;
  }
};

TEST_F(EditorWindowsTest, AClassNodeOfTheProjectManagerOpensItsWindowAndTheLayoutKeepsIt) {
  shell::TMainQX3W w(bench_, nullptr);
  w.show();
  qx30::TEditorWindows windows(w, bench_, nullptr);
  windows.ConnectProjectManager();
  auto* manager = new shell::TPrjMan(bench_);
  w.AddChild(manager);
  QApplication::processEvents();
  QTreeWidgetItem* classes = manager->Tree()->topLevelItem(0);
  ASSERT_EQ(classes->text(0), QStringLiteral("Device Classes"));
  QTreeWidgetItem* sub = nullptr;
  for (int i = 0; i < classes->childCount(); ++i)
    if (classes->child(i)->text(0) == QStringLiteral("Sub")) sub = classes->child(i);
  ASSERT_NE(sub, nullptr);
  // A double click selects the node, then the project manager edits the selection.
  manager->Tree()->setCurrentItem(classes);
  emit manager->Tree()->itemDoubleClicked(classes, 0);  // the group itself opens nothing
  EXPECT_TRUE(ClassWindows(w).empty());
  manager->Tree()->setCurrentItem(sub);
  emit manager->Tree()->itemDoubleClicked(sub, 0);
  emit manager->Tree()->itemDoubleClicked(sub, 0);
  ASSERT_EQ(ClassWindows(w).size(), 1u);
  EXPECT_EQ(ClassWindows(w)[0]->windowTitle(), QStringLiteral("Class - [Sub]"));

  // The layout: one section written by the window, read back into a new window through the
  // window kinds the program registered.
  std::vector<shell::TLayoutWindow> layout;
  for (editors::TwDClass* c : ClassWindows(w))
    layout.push_back({c->LayoutType(), [c](platform::TIniFile& file, const std::string& section) {
                        c->SaveState(file, section);
                      }});
  ASSERT_EQ(layout.size(), 1u);
  EXPECT_EQ(layout[0].Type, "winClass");
  // The place is the frame's in the main window's area, under the keys stored layouts hold.
  const QRect place(30, 40, 320, 210);
  ClassWindows(w)[0]->parentWidget()->setGeometry(place);
  platform::TIniFile ini(dir_.File("p.ini"));
  EXPECT_EQ(shell::SaveLayout(ini, {}, layout), 0);
  EXPECT_EQ(ini.ReadInteger("Window 0", "LEFT", -1), place.left());
  EXPECT_EQ(ini.ReadInteger("Window 0", "TOP", -1), place.top());
  EXPECT_EQ(ini.ReadInteger("Window 0", "HEIGHT", -1), place.height());
  EXPECT_EQ(ini.ReadInteger("Window 0", "WIDTH", -1), place.width());
  EXPECT_FALSE(ini.ReadBool("Window 0", "MAXIMIZED", true));
  ClassWindows(w)[0]->parentWidget()->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(ClassWindows(w).empty());
  // A restored class window reaches its structure window as an opened one does.
  core::TObjId shown = core::NilObjId;
  int shownMode = -1;
  windows.ShowStructure = [&](core::TObjId id, int mode) {
    shown = id;
    shownMode = mode;
  };
  std::vector<std::string> restored;
  shell::LoadLayout(ini, [&](const std::string& type, const std::string& section) {
    restored.push_back(type);
    EXPECT_TRUE(bench_.WindowKinds.Restore(type, ini, section));
  });
  EXPECT_EQ(restored, std::vector<std::string>{"winClass"});
  ASSERT_EQ(ClassWindows(w).size(), 1u);
  EXPECT_EQ(ClassWindows(w)[0]->windowTitle(), QStringLiteral("Class - [Sub]"));
  EXPECT_EQ(ClassWindows(w)[0]->parentWidget()->geometry(), place);
  editors::TClassWinCore& rules = ClassWindows(w)[0]->Rules();
  ASSERT_TRUE(rules.ShowStructure);
  EXPECT_TRUE(rules.EditIconDialog);
  rules.ShowStructure(8);
  EXPECT_TRUE(core::ObjIdEqual32(shown, rules.Class()->Id()));
  EXPECT_EQ(shownMode, 8);
  EXPECT_FALSE(bench_.WindowKinds.Restore("winBChart", ini, "Window 0"));

  // The project manager closes with the project: the class windows go at once.
  manager->parentWidget()->close();
  EXPECT_TRUE(ClassWindows(w).empty());
}

// A class window opened by a double click in the project manager comes on top, active; chosen in
// the Window menu, a window that lies behind comes on top again, also one the area still counts
// active.
TEST_F(EditorWindowsTest, AClassWindowOpensOnTopAndTheWindowMenuRaisesIt) {
  shell::TMainQX3W w(bench_, nullptr);
  w.resize(1024, 768);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  qx30::TEditorWindows windows(w, bench_, nullptr);
  windows.ConnectProjectManager();
  auto* manager = new shell::TPrjMan(bench_);
  QMdiSubWindow* managerSub = w.AddChild(manager);
  managerSub->resize(400, 500);
  QApplication::processEvents();
  QTreeWidgetItem* classes = manager->Tree()->topLevelItem(0);
  classes->setExpanded(true);
  QTreeWidgetItem* sub = nullptr;
  for (int i = 0; i < classes->childCount(); ++i)
    if (classes->child(i)->text(0) == QStringLiteral("Sub")) sub = classes->child(i);
  ASSERT_NE(sub, nullptr);
  QApplication::processEvents();
  const QPoint at = manager->Tree()->visualItemRect(sub).center();
  QTest::mouseClick(manager->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(manager->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
  ASSERT_EQ(ClassWindows(w).size(), 1u);
  QMdiSubWindow* classSub = qobject_cast<QMdiSubWindow*>(ClassWindows(w)[0]->parentWidget());
  ASSERT_NE(classSub, nullptr);
  auto top = [&w] { return w.MdiArea()->subWindowList(QMdiArea::StackingOrder).last(); };
  EXPECT_EQ(top(), classSub);
  EXPECT_EQ(w.MdiArea()->activeSubWindow(), classSub);

  // The project manager over it, the class window still the area's active one.
  managerSub->raise();
  ASSERT_EQ(top(), managerSub);
  QMenu* menu = nullptr;
  for (QAction* a : w.menuBar()->actions())
    if (a->text() == QStringLiteral("&Window")) menu = a->menu();
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().endsWith(QStringLiteral("Class - [Sub]"))) item = a;
  ASSERT_NE(item, nullptr);
  item->trigger();
  QApplication::processEvents();
  EXPECT_EQ(top(), classSub);
  EXPECT_EQ(w.MdiArea()->activeSubWindow(), classSub);
  managerSub->close();
}

// The error window's go-to: each kind of object opens its own window (once), with the element
// of the error selected; what has no window of its own opens nothing.
struct TNoTitle final : editors::IInputQuery {
  bool Query(const std::string&, const std::string&, std::string&) override { return false; }
};

TEST_F(EditorWindowsTest, TheGoToOfAnErrorOpensTheWindowOfItsObjectAndSelectsTheElement) {
  shell::TMainQX3W w(bench_, nullptr);
  w.show();
  qx30::TEditorWindows windows(w, bench_, nullptr);
  windows.ConnectProjectManager();
  TNoTitle query;
  qx30::WireStructureWindows(bench_, w, query);
  auto cls = core::LoadQXBObj<model::TideDevClass>(&base(), base().FindClassId("Base"));
  const core::TObjId k = cls->FindElementByName("k")->Id();
  const core::TObjId flow = cls->GetContinuousIdByName("Flow");
  auto count = [&w]<class T>(T*) {
    int n = 0;
    for (QMdiSubWindow* sub : w.MdiArea()->subWindowList())
      if (dynamic_cast<T*>(sub->widget()) != nullptr) ++n;
    return n;
  };

  // A class: its window, the variable selected; a second go-to raises the same window.
  ASSERT_TRUE(qx30::GotoObject(bench_, w, windows, cls->Id(), k));
  ASSERT_TRUE(qx30::GotoObject(bench_, w, windows, cls->Id(), k));
  ASSERT_EQ(ClassWindows(w).size(), 1u);
  EXPECT_EQ(ClassWindows(w)[0]->windowTitle(), QStringLiteral("Class - [Base]"));
  QTreeWidgetItem* current = ClassWindows(w)[0]->Tree()->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->text(0).startsWith(QStringLiteral("k"))) << current->text(0).toStdString();

  // A continuous behaviour: its window.
  ASSERT_TRUE(qx30::GotoObject(bench_, w, windows, flow, core::NilObjId));
  ASSERT_TRUE(qx30::GotoObject(bench_, w, windows, flow, core::NilObjId));
  EXPECT_EQ(count(static_cast<editors::TwCFun*>(nullptr)), 1);

  // The test-bench class with one of its instances: the test bench, the instance selected.
  const core::TObjId u = TestBenchInstance("u")->Id();
  ASSERT_TRUE(qx30::GotoObject(bench_, w, windows, base().PrjH->RootClass, u));
  editors::TwTestB* testBench = editors::TwTestB::Current();
  ASSERT_NE(testBench, nullptr);
  auto* selected = dynamic_cast<editors::TstrDevInst*>(testBench->Controller().Selected());
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->Record.Id, u);
  EXPECT_EQ(ClassWindows(w).size(), 1u);  // no class window for the test-bench class

  // A class with a device instance as the element: the class's structure window, not its class
  // window.
  const int structures = count(static_cast<editors::TwStr*>(nullptr));
  ASSERT_TRUE(qx30::GotoObject(bench_, w, windows, cls->Id(), TestBenchInstance("b")->Id()));
  EXPECT_EQ(count(static_cast<editors::TwStr*>(nullptr)), structures + 1);
  EXPECT_EQ(ClassWindows(w).size(), 1u);

  // Nothing, or an object with no window of its own (an instance): no window, false.
  const int before = static_cast<int>(w.MdiArea()->subWindowList().size());
  EXPECT_FALSE(qx30::GotoObject(bench_, w, windows, core::NilObjId, k));
  EXPECT_FALSE(qx30::GotoObject(bench_, w, windows, u, core::NilObjId));
  EXPECT_EQ(static_cast<int>(w.MdiArea()->subWindowList().size()), before);
  // The windows go before the main window, as they do with the project.
  for (QMdiSubWindow* sub : w.MdiArea()->subWindowList()) delete sub;
}

// The Align command: the dialog's two choices reach the active editor window on OK, nothing on
// Cancel, and nothing opens without an editor window.
struct TAligningWindow final : shell::TideWinTempl {
  using shell::TideWinTempl::TideWinTempl;
  void AlignSelection(shell::THorzAlign horz, shell::TVertAlign vert) override {
    Calls.emplace_back(static_cast<int>(horz), static_cast<int>(vert));
  }
  std::vector<std::pair<int, int>> Calls;
};

TEST_F(EditorWindowsTest, AlignOpensTheDialogAndAlignsTheActiveEditorsSelection) {
  shell::TMainQX3W w(bench_, nullptr);
  w.show();
  int shown = 0;
  bool ok = true;
  qx30::InstallAlignCommand(w, [&](QDialog& d) {
    ++shown;
    auto& dialog = dynamic_cast<editors::TdAlign&>(d);
    dialog.Horizontal()->button(4)->setChecked(true);  // Width
    dialog.Vertical()->button(2)->setChecked(true);    // Centers
    if (!ok) return static_cast<int>(QDialog::Rejected);
    dialog.accept();
    return dialog.result();
  });
  bench_.Commands.SetCanAlign(true);
  w.Trigger(shell::TCommand::Align);  // no editor window: no dialog
  EXPECT_EQ(shown, 0);

  auto* editor = new TAligningWindow(bench_);
  w.MdiArea()->setActiveSubWindow(w.AddChild(editor));
  ASSERT_EQ(w.ActiveEditor(), editor);
  w.Trigger(shell::TCommand::Align);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(editor->Calls, (std::vector<std::pair<int, int>>{{4, 2}}));
  ok = false;
  w.Trigger(shell::TCommand::Align);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(editor->Calls.size(), 1u);
  // The command is off while no window allows it.
  bench_.Commands.SetCanAlign(false);
  w.Trigger(shell::TCommand::Align);
  EXPECT_EQ(shown, 2);
}

}  // namespace
