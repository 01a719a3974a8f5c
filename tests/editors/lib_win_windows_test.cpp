// The library window and the class chooser under the offscreen platform: the tree of a library,
// help on a double click, drops refused by the system library and taken by another one, the
// layout that closes a window whose library is gone; the chooser's nodes, what OK may take, the
// import of a library class and the hooks of the two "new" nodes. Pictures land in build/screens.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "editors/ui/lib_win.h"
#include "platform/ini_file.h"
#include "shell/core/ide_messages.h"
#include "shell/ui/icons.h"
#include "tests/editors/lib_fixture.h"
#include "tests/shell/wait_soon.h"

namespace editors {
namespace {

struct THelpLog final : shell::IHelpService {
  void ShowHelp(const std::string& file, const std::string& topic) override {
    Shown.push_back(file + "#" + topic);
  }
  std::vector<std::string> Shown;
};

class LibWindowsTest : public testing::LibFixture {
 protected:
  void SetUp() override {
    LibFixture::SetUp();
    bench_.Help = &help_;
  }
  void Save(QWidget& w, const char* name) {
    QDir().mkpath(QX_SCREENS_DIR);
    EXPECT_TRUE(w.grab().save(QString(QX_SCREENS_DIR) + "/" + name));
  }
  THelpLog help_;
};

TEST_F(LibWindowsTest, LibraryWindowListsHelpsAndTakesDropsButTheSystemLibrarys) {
  UseLibrary("MyLib");
  TwLib sys(bench_);
  sys.OpenLibrary(base_.OpenExternalBase("SysLib"));
  EXPECT_EQ(sys.windowTitle(), "Library - [SYSLIB]");
  ASSERT_GE(sys.Tree()->topLevelItemCount(), 1);

  TwLib lib(bench_);
  lib.OpenLibrary(base_.OpenExternalBase("MyLib"));
  ASSERT_EQ(lib.Tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* pump = lib.Tree()->topLevelItem(0);
  EXPECT_EQ(pump->text(0), "Pump");
  // A class without an icon of its own shows the device picture; the window its library's.
  EXPECT_EQ(pump->icon(0).cacheKey(), shell::WorkbenchIcon("TDEVICO").cacheKey());
  EXPECT_EQ(lib.windowIcon().cacheKey(), shell::WorkbenchIcon("LIBICO").cacheKey());
  lib.show();
  Save(lib, "library_window.png");
  emit lib.Tree()->itemDoubleClicked(pump, 0);
  ASSERT_EQ(help_.Shown.size(), 1u);
  EXPECT_EQ(help_.Shown[0], libDir_.File("MyLib.hlp") + "#PUMP");

  // A project class dragged over: refused by the system library, taken by MyLib.
  auto free = Class("Free");
  bench_.DragObject = free.get();
  EXPECT_FALSE(sys.AcceptsDrop());
  EXPECT_FALSE(sys.DropDragged());
  EXPECT_TRUE(lib.AcceptsDrop());
  // A class dragged out of a library window is not dropped back on it.
  lib.BeginClassDrag(pump);
  EXPECT_FALSE(lib.AcceptsDrop());
  EXPECT_NE(bench_.DragObject, nullptr);
  lib.EndClassDrag();
  EXPECT_EQ(bench_.DragObject, nullptr);
}

// A class dropped on a library whose file takes no changes: the refusal is a box in words, and
// the window and the workbench go on.
TEST_F(LibWindowsTest, ADropOnALibraryThatRefusesIsToldInABox) {
  UseLibrary("MyLib");
  namespace fs = std::filesystem;
  const std::string file = libDir_.File("MyLib.qxb");
  fs::permissions(file, fs::perms::owner_read);
  TwLib lib(bench_);
  lib.OpenLibrary(base_.OpenExternalBase("MyLib"));
  auto free = Class("Free");
  bench_.DragObject = free.get();
  // The question whether to export is answered Yes.
  struct TYesBoxes final : model::IMessageService {
    platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                              platform::TMsgButtons, platform::TMsgIcon) override {
      Shown.push_back(caption + ": " + text);
      return platform::TMsgAnswer::Yes;
    }
    std::vector<std::string> Shown;
  } boxes;
  auto answer = [&](model::IMessageService* by) {
    scope_.reset();
    services_.Messages = by;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
  };
  answer(&boxes);
  bool dropped = true;
  EXPECT_NO_THROW(dropped = lib.DropDragged());
  answer(&boxes_);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(dropped);
  ASSERT_EQ(boxes.Shown.size(), 2u) << ::testing::PrintToString(boxes.Shown);
  const std::string& box = boxes.Shown.back();
  EXPECT_EQ(box.rfind("Error: Class Free was not exported to library ", 0), 0u) << box;
  EXPECT_NE(box.find(": the file takes no changes: it is open read-only"), std::string::npos) << box;
  EXPECT_EQ(box.find("qxb_Error"), std::string::npos) << box;
  bench_.DragObject = nullptr;
}

TEST_F(LibWindowsTest, LayoutOfAMissingLibraryClosesTheWindow) {
  platform::TIniFile ini(dir_.File("p.ini"));
  ini.WriteString("Window 0", "Type", "winLib");
  ini.WriteString("Window 0", "Lib", "Gone");
  auto* w = new TwLib(bench_);
  QPointer<TwLib> guard(w);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
  w->LoadState(ini, "Window 0");
  QX_ASSERT_SOON(guard.isNull());

  ini.WriteString("Window 1", "Lib", "SysLib");
  ini.WriteInteger("Window 1", "WIDTH", 300);
  TwLib kept(bench_);
  kept.LoadState(ini, "Window 1");
  EXPECT_EQ(kept.windowTitle(), "Library - [SYSLIB]");
  kept.SaveState(ini, "Window 2");
  EXPECT_EQ(ini.ReadString("Window 2", "Type", ""), "winLib");
  EXPECT_EQ(ini.ReadString("Window 2", "Lib", ""), "SYSLIB");
}

TEST_F(LibWindowsTest, ChooserOffersWhatTheCallerMayTakeAndImportsLibraryClasses) {
  UseLibrary("MyLib");
  auto a = Class("A");
  int newClasses = 0;
  TChooserHooks hooks;
  hooks.NewClass = [&] {
    ++newClasses;
    return Class("Free");
  };
  TwCExplor chooser(base_, nullptr, a.get(), hooks);
  chooser.show();
  for (const char* top : {kNodeLibraries, kNodeProject, kNodeNewClass, kNodeNewContinuous})
    EXPECT_NE(chooser.FindNode(top), nullptr) << top;
  const std::pair<const char*, const char*> pictures[] = {{kNodeLibraries, "LIBICO"},
                                                         {kNodeProject, "PRJICO"},
                                                         {kNodeNewClass, "UMLCLASS"},
                                                         {kNodeNewContinuous, "UMLCLASS"},
                                                         {"MyLib", "LIBICO"},
                                                         {"B", "UMLCLASS"}};
  for (const auto& [node, picture] : pictures) {
    QTreeWidgetItem* item = chooser.FindNode(node);
    ASSERT_NE(item, nullptr) << node;
    EXPECT_EQ(item->icon(0).cacheKey(), shell::WorkbenchIcon(picture).cacheKey()) << node;
  }
  chooser.Tree()->expandAll();
  Save(chooser, "class_chooser.png");
  // No entry is cut short, the libraries' classes included once their nodes are opened.
  EXPECT_EQ(chooser.height(), 283);
  chooser.Tree()->expandAll();
  QApplication::processEvents();
  QTreeWidget* tree = chooser.Tree();
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    const QRect text = tree->visualItemRect(*it);
    const int right = text.left() + tree->iconSize().width() +
                      tree->fontMetrics().horizontalAdvance((*it)->text(0));
    EXPECT_LE(right, tree->viewport()->width()) << (*it)->text(0).toStdString();
  }
  tree->collapseItem(chooser.FindNode(kNodeLibraries));

  struct Case { const char* node; bool ok; };
  const Case cases[] = {
      {"CDevice", false},                   // the root class
      {"A", false},                         // the structure's own class
      {"W", false},                         // holds an A
      {"B", true},
      {kNodeNewContinuous, false},          // no road given
      {kNodeLibraries, false},
  };
  for (const Case& c : cases) {
    QTreeWidgetItem* item = chooser.FindNode(c.node);
    ASSERT_NE(item, nullptr) << c.node;
    chooser.Tree()->setCurrentItem(item);
    EXPECT_EQ(chooser.OkButton()->isEnabled(), c.ok) << c.node;
  }

  chooser.Tree()->setCurrentItem(chooser.FindNode("Pump"));
  ASSERT_TRUE(chooser.OkButton()->isEnabled());
  QTest::mouseClick(chooser.OkButton(), Qt::LeftButton);
  EXPECT_EQ(chooser.result(), 1);
  ASSERT_NE(chooser.SelectedClass(), nullptr);
  EXPECT_EQ(chooser.SelectedClass()->Base(), &base_);
  EXPECT_EQ(chooser.SelectedClass()->Id(), base_.FindClassId("MYLIB.Pump"));

  TwCExplor again(base_, nullptr, nullptr, hooks);
  again.Tree()->setCurrentItem(again.FindNode(kNodeNewClass));
  again.Accept();
  EXPECT_EQ(newClasses, 1);
  EXPECT_EQ(again.result(), 1);
  EXPECT_EQ(again.SelectedClass()->Id(), base_.FindClassId("Free"));
}

}  // namespace
}  // namespace editors
