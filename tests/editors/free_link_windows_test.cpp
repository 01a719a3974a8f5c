// A link left with a free end, as a person leaves one in the workbench, offscreen and in this
// process: drawn with the link tool from an instance's output and released on the empty frame of
// a class's structure, it stays dotted with a ring at its free end; saving the project (Ctrl+S,
// or the save that Close offers) asks first, naming the link, and only Yes writes the project.
// The prompts are the answer script's; the dangling link is pictured under build/screens.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <ostream>
#include <string>
#include <vector>

#include "editors/ui/class_win_ui.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "shell/ui/main_window.h"
#include "shell/ui/script_driver.h"
#include "tests/editors/structure_find.h"
#include "tests/editors/view_mouse.h"
#include "tests/editors/workbench_fixture.h"
#include "tests/shell/shell_test_files.h"
#include "workbench/editor_windows.h"

namespace {

using editors::TClassNode;
using qxtest::FindInstance;
using qxtest::FindPin;

// Fixture holds two parts and no link yet.
const char* const kFixtureText = R"(project P is
  import SysLib;
  device class Part is
    input
      u: double := 0.0;
    output
      y: double := 0.0;
    behavior
      continuous behavior class Pass is
      body
        y = u;
      end Pass;
      bchart class main extends super.main is
      body
        node On do Pass;
        transition Start from Init to On;
      end main;
  end Part;
  device class Fixture is
    structure
      static a: Part;
      static b: Part;
  end Fixture;
  structure
    static f: Fixture;
end P;
)";

class FreeLinkWindowsTest : public qxtest::TWorkbenchFixture {
 protected:
  void StartProject(const std::string& script) {
    ASSERT_EQ(qxtest::CompileQxl(dir_, kFixtureText), 0) << dir_.Read("qxlc.err");
    Start(script, {dir_.File("p.qxl.qxb")});
    ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  }
  void BackToMain() {
    if (QApplication::activeWindow() == &Main()) return;
    Main().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Main()));
  }
  // The structure window of class `name`, opened from its class window's Structure line.
  editors::TwStr* OpenStructure(const std::string& name) {
    auto* cls = dynamic_cast<editors::TwDClass*>(
        app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId(name)));
    if (cls == nullptr) return nullptr;
    QTreeWidget* tree = cls->Tree();
    QTreeWidgetItem* item = cls->Item({TClassNode::Structure, -1});
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    return WindowOf<editors::TwStr>([&](editors::TwStr* w) {
      return dynamic_cast<editors::TwTestB*>(w) == nullptr &&
             w->windowTitle() == QString::fromStdString("Structure - [" + name + "]");
    });
  }
  static std::vector<editors::TstrLink*> Links(editors::TwStr& window) {
    std::vector<editors::TstrLink*> links;
    for (editors::TideGElement* e : window.Controller().Elements())
      if (auto* l = dynamic_cast<editors::TstrLink*>(e)) links.push_back(l);
    return links;
  }
  // A point of the frame's free area at least 30 pixels from every instance box and the border.
  static QPoint EmptyPlace(editors::TwStr& window) {
    editors::TstrDevClass* frame = window.Controller().Frame();
    for (int y = frame->Top + 30; y < frame->Top + frame->Height - 30; y += 10)
      for (int x = frame->Left + 30; x < frame->Left + frame->Width - 30; x += 10) {
        bool clear = true;
        for (editors::TideGElement* e : window.Controller().Elements())
          if (auto* box = dynamic_cast<editors::TstrDevInst*>(e))
            clear = clear && (x < box->Left - 30 || x > box->Left + box->Width + 30 ||
                              y < box->Top - 30 || y > box->Top + box->Height + 30);
        if (clear) return {x, y};
      }
    return {};
  }
  // With the link tool: the pointer onto the output y of instance a, pressed there, moved with the
  // button held and released on the frame's empty area.
  void DrawLinkToNothing(editors::TwStr& structure) {
    editors::TstrItfComp* from = FindPin(FindInstance(structure, "a"), "y");
    ASSERT_NE(from, nullptr);
    const QPoint empty = EmptyPlace(structure);
    ASSERT_FALSE(empty.isNull()) << "the frame has no empty place";
    BackToMain();
    QTest::mouseClick(structure.ToolButton(editors::TStrTool::Link), Qt::LeftButton);
    const editors::TGPoint tip = from->GetConnectionPoint();
    const QPoint start(tip.X, tip.Y);
    QWidget* view = structure.View();
    qxtest::MoveHeld(view, start + QPoint(1, 0), Qt::NoButton);
    qxtest::MoveHeld(view, start, Qt::NoButton);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    for (int i = 1; i <= 4; ++i) qxtest::MoveHeld(view, start + (empty - start) * i / 4);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, empty);
    QApplication::processEvents();
  }
  // The boxes shown so far that name the link with a free end.
  int FreeEndBoxes() const {
    int n = 0;
    for (const std::string& shown : script_->Shown())
      if (shown.rfind("Links with a free end: ", 0) == 0) ++n;
    return n;
  }
};

// How the project is saved and what the question about the free end is answered.
struct TSaveCase {
  const char* what;
  const char* script;
  bool close;  // File > Close (its "Save changes" answered Yes) instead of Ctrl+S
  bool saved;
};

void PrintTo(const TSaveCase& c, std::ostream* os) { *os << c.what; }

class FreeLinkSaveTest : public FreeLinkWindowsTest,
                         public ::testing::WithParamInterface<TSaveCase> {};

// The link drawn to nothing is kept, dotted, with its free end marked; Ctrl+S and the save of
// Close ask first, naming it: No leaves the project changed (and open), Yes saves it.
TEST_P(FreeLinkSaveTest, ALinkLeftWithAFreeEndIsSavedOnlyWhenTheUserSaysSo) {
  const TSaveCase& k = GetParam();
  StartProject(k.script);
  editors::TwStr* structure = OpenStructure("Fixture");
  ASSERT_NE(structure, nullptr);
  ASSERT_TRUE(Links(*structure).empty());
  DrawLinkToNothing(*structure);
  const std::vector<editors::TstrLink*> links = Links(*structure);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_NE(links[0]->StartElem, nullptr);
  EXPECT_EQ(links[0]->EndElem, nullptr);
  // A click beside the frame leaves the link unselected, as it is seen later.
  {
    editors::TstrDevClass* frame = structure->Controller().Frame();
    QTest::mouseClick(structure->View(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(frame->Left + frame->Width + 12, frame->Top + 12));
    QApplication::processEvents();
  }
  structure->View()->update();
  QApplication::processEvents();
  shell::SaveScreen(*structure, std::string("free_end_link_") + (k.close ? "close" : "save") +
                                    (k.saved ? "_yes" : "_no"));
  EXPECT_TRUE(Bench().ProjectBase.IsChanged());
  EXPECT_EQ(FreeEndBoxes(), 0) << "asked before any save";

  BackToMain();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::ProjectSave)->isEnabled(); }, 5000));
  if (k.close)
    Main().Action(shell::TCommand::CloseProject)->trigger();
  else
    QTest::keyClick(&Main(), Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();

  EXPECT_EQ(FreeEndBoxes(), 1);
  bool named = false;
  for (const std::string& shown : script_->Shown())
    named = named || shown.find("\nFixture: Link_1\n") != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(script_->Shown());
  EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
  ASSERT_TRUE(Bench().ProjectBase.IsOpen()) << "the project closed";
  EXPECT_EQ(Bench().ProjectBase.IsChanged(), !k.saved);
  EXPECT_EQ(Main().Action(shell::TCommand::ProjectSave)->isEnabled(), !k.saved);
  // The link is still there, with its free end, whatever the answer.
  ASSERT_EQ(Links(*structure).size(), 1u);
  EXPECT_EQ(Links(*structure)[0]->EndElem, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FreeLinkSaveTest,
    ::testing::Values(TSaveCase{"CtrlSNo", "box No Links with a free end\n", false, false},
                      TSaveCase{"CtrlSYes", "box Yes Links with a free end\n", false, true},
                      TSaveCase{"CloseYesThenNo", "box Yes Confirm\nbox No Links with a free end\n",
                                true, false}),
    [](const ::testing::TestParamInfo<TSaveCase>& info) { return std::string(info.param.what); });

}  // namespace
