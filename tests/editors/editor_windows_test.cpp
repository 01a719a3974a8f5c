// The workbench's editor windows offscreen: a double click on a class node of the project manager
// opens the class's window (once; a second double click raises it), and the class windows' part
// of the window layout is written and brought back; the class windows go with the project
// manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "editors/ui/class_win_ui.h"
#include "shell/app/editor_windows.h"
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
  platform::TIniFile ini(dir_.File("p.ini"));
  EXPECT_EQ(shell::SaveLayout(ini, {}, layout), 0);
  ClassWindows(w)[0]->parentWidget()->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(ClassWindows(w).empty());
  std::vector<std::string> restored;
  shell::LoadLayout(ini, [&](const std::string& type, const std::string& section) {
    restored.push_back(type);
    EXPECT_TRUE(bench_.WindowKinds.Restore(type, ini, section));
  });
  EXPECT_EQ(restored, std::vector<std::string>{"winClass"});
  ASSERT_EQ(ClassWindows(w).size(), 1u);
  EXPECT_EQ(ClassWindows(w)[0]->windowTitle(), QStringLiteral("Class - [Sub]"));
  EXPECT_FALSE(bench_.WindowKinds.Restore("winBChart", ini, "Window 0"));

  // The project manager closes with the project: the class windows go at once.
  manager->parentWidget()->close();
  EXPECT_TRUE(ClassWindows(w).empty());
}

}  // namespace
