// What a modeller meets in the workbench's dialogs and diagrams, offscreen and in this process,
// each window at the size it opens with and driven by mouse and key events; the prompts are the
// answer script's. The enumerated value dialog opens on the value a variable has; a broken icon
// file and a box without width or height are refused with a word; the status bar forgets the last
// run with its project; an invalid guard says why and where; the Parameters window ends by OK or
// Cancel; a hand-drawn link goes round the boxes in its way; a compiled chart keeps two
// transitions between the same nodes, and their notes, apart. Pictures land in build/screens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "editors/core/bchart_elems.h"
#include "editors/ui/bchart_win_ui.h"
#include "editors/ui/class_win_ui.h"
#include "editors/ui/d_phvar_ui.h"
#include "editors/ui/d_small_ui.h"
#include "editors/ui/guard_dialog.h"
#include "editors/ui/lib_win.h"
#include "editors/ui/params_ui.h"
#include "editors/ui/str_win.h"
#include "editors/ui/testbed.h"
#include "editors/ui/type_dialogs.h"
#include "model/database/qx_var.h"
#include "shell/ui/elided_label.h"
#include "shell/ui/main_window.h"
#include "shell/ui/script_driver.h"
#include "tests/editors/chart_notes.h"
#include "tests/editors/drag_drop.h"
#include "tests/editors/structure_find.h"
#include "tests/editors/view_mouse.h"
#include "tests/editors/workbench_fixture.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/when_modal.h"
#include "workbench/editor_windows.h"

namespace {

using editors::TClassNode;
using qxtest::FindInstance;
using qxtest::FindPin;

// Part has a parameter, an enumerated state compiled with its value, and a chart whose two
// transitions run between the same two nodes, each with a condition; Fixture holds four parts.
const char* const kModelText = R"(project P is
  import SysLib;
  device class Part is
    parameter
      k: double := 1.0;
    input
      u: double := 0.0;
    output
      y: double := 0.0;
    state
      gear: (Low, Middle, High) := Middle;
    behavior
      continuous behavior class Pass is
      body
        y = k*u;
      end Pass;
      bchart class main extends super.main is
      body
        node Running do Pass;
        node Stopped;
        transition Start from Init to Running;
        transition Halt from Running to Stopped when u > 1.0;
        transition Resume from Stopped to Running when u < 0.5;
      end main;
  end Part;
  device class Fixture is
    structure
      static a: Part;
      static b: Part;
      static c: Part;
      static d: Part;
  end Fixture;
  structure
    static f: Fixture;
end P;
)";

class ModellerWindowsTest : public qxtest::TWorkbenchFixture {
 protected:
  void StartProject(const std::string& script) {
    ASSERT_EQ(qxtest::CompileQxl(dir_, kModelText), 0) << dir_.Read("qxlc.err");
    Start(script, {dir_.File("p.qxl.qxb")});
    ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  }
  void BackToMain() {
    if (QApplication::activeWindow() == &Main()) return;
    Main().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Main()));
  }
  editors::TwDClass* OpenClass(const std::string& name) {
    return dynamic_cast<editors::TwDClass*>(
        app_->Editors().OpenClassId(Bench().ProjectBase.FindClassId(name)));
  }
  static void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item, bool twice = false) {
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (twice) QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
  }
  // The structure window of class `name`, opened by a double click on its class's Structure line.
  editors::TwStr* OpenStructure(const std::string& name) {
    editors::TwDClass* cls = OpenClass(name);
    if (cls == nullptr) return nullptr;
    ClickItem(cls->Tree(), cls->Item({TClassNode::Structure, -1}), true);
    return WindowOf<editors::TwStr>([&](editors::TwStr* w) {
      return dynamic_cast<editors::TwTestB*>(w) == nullptr &&
             w->windowTitle() == QString::fromStdString("Structure - [" + name + "]");
    });
  }
  // The instance's menu opened by a right click on its box, and the item `item` clicked there.
  static void InstanceMenuItem(editors::TwStr& structure, editors::TstrDevInst* box,
                               editors::TwStr::TMenuItem item) {
    ASSERT_NE(box, nullptr);
    const QPoint centre(box->Left + box->Width / 2, box->Top + box->Height / 2);
    QTest::mouseClick(structure.View(), Qt::RightButton, Qt::NoModifier, centre);
    QApplication::processEvents();
    QMenu* menu = structure.InstanceMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    QAction* action = structure.MenuItem(item);
    ASSERT_TRUE(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    QApplication::processEvents();
  }
  // The texts of the boxes shown so far whose caption is `caption`.
  std::vector<std::string> BoxesCaptioned(const std::string& caption) const {
    std::vector<std::string> texts;
    for (const std::string& shown : script_->Shown())
      if (shown.rfind(caption + ": ", 0) == 0) texts.push_back(shown.substr(caption.size() + 2));
    return texts;
  }
  void ExpectNoUnexpectedPrompt() {
    EXPECT_TRUE(script_->Unexpected().empty()) << ::testing::PrintToString(script_->Unexpected());
  }
  int answered_ = 0;
};

// ---- The enumerated value -----------------------------------------------------------------------

// The state's dialog opened by Enter on its line, "Choose enumerated value" by its Value button:
// the list stands on the compiled value, and OK without a touch keeps it.
TEST_F(ModellerWindowsTest, TheEnumeratedValueDialogOpensOnTheVariablesValue) {
  StartProject("");
  editors::TwDClass* cls = OpenClass("Part");
  ASSERT_NE(cls, nullptr);
  ClickItem(cls->Tree(), cls->Item({TClassNode::State, 0}));
  EXPECT_EQ(cls->Item({TClassNode::State, 0})->text(0),
            QStringLiteral("gear: (Low,Middle,High) := Middle;"));
  QString offered;
  QString shownAfter;
  qxtest::WhenModal([&](QWidget* w) {
    auto* var = dynamic_cast<editors::TdPhaseVar*>(w);
    ASSERT_NE(var, nullptr) << w->windowTitle().toStdString();
    qxtest::WhenModal([&](QWidget* inner) {
      auto* choose = dynamic_cast<editors::TdEnVal*>(inner);
      ASSERT_NE(choose, nullptr) << inner->windowTitle().toStdString();
      offered = choose->Combo()->currentText();
      shell::SaveScreen(*choose, "choose_enumerated_value_compiled");
      ++answered_;
      QTest::mouseClick(choose->OkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(var->ValueButton(), Qt::LeftButton);
    shownAfter = var->ValueLabel()->text();
    ++answered_;
    QTest::mouseClick(var->OkButton(), Qt::LeftButton);
  });
  QTest::keyClick(cls->Tree(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(answered_, 2);
  EXPECT_EQ(offered, QStringLiteral("Middle"));
  EXPECT_EQ(shownAfter, QStringLiteral("Middle"));
  EXPECT_EQ(cls->Item({TClassNode::State, 0})->text(0),
            QStringLiteral("gear: (Low,Middle,High) := Middle;"));
  ExpectNoUnexpectedPrompt();
}

// ---- The icon -----------------------------------------------------------------------------------

// The bytes of an icon file of one 2 x 2 picture of 32 bits a pixel.
std::string IconFile() {
  std::string b;
  auto put16 = [&](int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  const int pixels = 2 * 2 * 4, mask = 2 * 4;
  put16(0), put16(1), put16(1);                                 // directory: icon, 1 entry
  b += '\2', b += '\2', b += '\0', b += '\0', put16(1), put16(32);  // 2 x 2, 1 plane, 32 bits
  put32(40 + pixels + mask), put32(22);                         // size and offset
  put32(40), put32(2), put32(4), put16(1), put16(32);           // bitmap header: 2 x (2 + 2)
  for (int k = 0; k < 6; ++k) put32(0);
  for (int k = 0; k < 4; ++k) put32(k % 2 == 0 ? 0xFFFF0000u : 0xFF0000FFu);
  for (int k = 0; k < 2; ++k) put32(0);
  return b;
}

struct TBrokenIcon {
  const char* what;
  std::string bytes;
};

std::vector<TBrokenIcon> BrokenIcons() {
  const std::string good = IconFile();
  auto with = [&](std::size_t at, std::string part) {
    std::string b = good;
    b.replace(at, part.size(), part);
    return b;
  };
  return {
      {"empty", ""},
      {"three_bytes", good.substr(0, 3)},
      {"reserved_not_zero", with(0, std::string("\1", 1))},
      {"a_cursor", with(2, std::string("\2", 1))},
      {"no_entries", with(4, std::string("\0", 1))},
      {"directory_cut", good.substr(0, 12)},
      {"picture_cut", good.substr(0, good.size() - 10)},
      {"offset_into_the_directory", with(18, std::string("\6\0\0\0", 4))},
      {"no_bitmap_header", with(22, std::string("GIF89a", 6))},
      {"zero_width", with(26, std::string("\0\0\0\0", 4))},
      // 62 bytes whose bitmap header claims 100000 x 200000 pixels.
      {"pixels_beyond_the_file",
       with(14, std::string("\x28\0\0\0", 4)).substr(0, 22 + 40).replace(
           26, 8, std::string("\xA0\x86\x01\0\x40\x0D\x03\0", 8))},
      {"png_signature_then_garbage",
       std::string("\x89PNG\r\n\x1A\n", 8) + "no chunks here, only a few words of garbage"},
  };
}

// Load ... with a good icon shows it; each of twelve broken files is refused with a box that says
// so, and the picture stays the good one; OK keeps the good icon.
TEST_F(ModellerWindowsTest, ABrokenIconFileIsRefusedAndThePictureKept) {
  const std::vector<TBrokenIcon> broken = BrokenIcons();
  dir_.Write("good.ico", IconFile());
  std::string script = "file " + dir_.File("good.ico") + "\n";
  for (const TBrokenIcon& b : broken) {
    dir_.Write(std::string(b.what) + ".ico", b.bytes);
    script += "file " + dir_.File(std::string(b.what) + ".ico") + "\nbox Ok Class icon editing\n";
  }
  StartProject(script);
  editors::TwDClass* cls = OpenClass("Part");
  ASSERT_NE(cls, nullptr);
  ClickItem(cls->Tree(), cls->Item({TClassNode::Icon, -1}));
  std::vector<std::string> kept;
  qxtest::WhenModal([&](QWidget* w) {
    auto* icon = dynamic_cast<editors::TdIcon*>(w);
    ASSERT_NE(icon, nullptr) << w->windowTitle().toStdString();
    QTest::mouseClick(icon->LoadButton(), Qt::LeftButton);
    const QPixmap good = icon->Picture()->pixmap();
    EXPECT_FALSE(good.isNull()) << "the good icon shows no picture";
    const QImage goodImage = good.toImage();
    for (const TBrokenIcon& b : broken) {
      QTest::mouseClick(icon->LoadButton(), Qt::LeftButton);
      if (icon->Picture()->pixmap().toImage() == goodImage) kept.push_back(b.what);
    }
    shell::SaveScreen(*icon, "class_icon_after_broken_files");
    ++answered_;
    QTest::mouseClick(icon->OkButton(), Qt::LeftButton);
  });
  QTest::keyClick(cls->Tree(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(answered_, 1);
  std::vector<std::string> all;
  for (const TBrokenIcon& b : broken) all.push_back(b.what);
  EXPECT_EQ(kept, all) << "the picture changed after these files";
  const std::vector<std::string> boxes = BoxesCaptioned("Class icon editing");
  ASSERT_EQ(boxes.size(), broken.size());
  for (std::size_t k = 0; k < broken.size(); ++k)
    EXPECT_EQ(boxes[k], dir_.File(std::string(broken[k].what) + ".ico") + " is not a valid icon");
  // The class keeps the good icon's bytes.
  auto part = core::LoadQXBObj<model::TDevClass>(&Bench().ProjectBase,
                                                 Bench().ProjectBase.FindClassId("Part"));
  ASSERT_FALSE(core::IsNilObjId(part->Icon));
  auto stored = core::LoadQXBObj<core::TqxbIcon>(&Bench().ProjectBase, part->Icon);
  const auto bytes = stored->Data();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), IconFile());
  ExpectNoUnexpectedPrompt();
}

// ---- The position -------------------------------------------------------------------------------

// Width 0, then height 0, typed into "Position" of an instance's menu: OK is refused with a box
// that names the least size and the dialog stays; Cancel leaves the box as it was.
TEST_F(ModellerWindowsTest, APositionWithoutWidthOrHeightIsRefused) {
  StartProject("box Ok Invalid position\nbox Ok Invalid position\n");
  editors::TwStr* structure = OpenStructure("Fixture");
  ASSERT_NE(structure, nullptr);
  editors::TstrDevInst* a = FindInstance(*structure, "a");
  ASSERT_NE(a, nullptr);
  const int width = a->Width, height = a->Height;
  BackToMain();
  std::vector<bool> stayed;
  qxtest::WhenModal([&](QWidget* w) {
    auto* pos = dynamic_cast<editors::TdPos*>(w);
    ASSERT_NE(pos, nullptr) << w->windowTitle().toStdString();
    for (QSpinBox* box : {pos->WidthBox(), pos->HeightBox()}) {
      const int before = box->value();
      QTest::mouseClick(box, Qt::LeftButton);
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(box, "0");
      EXPECT_EQ(box->value(), 0);
      QTest::mouseClick(pos->OkButton(), Qt::LeftButton);
      QApplication::processEvents();
      stayed.push_back(pos->isVisible());
      if (box == pos->WidthBox()) shell::SaveScreen(*pos, "position_width_0");
      box->setValue(before);
    }
    ++answered_;
    QTest::mouseClick(pos->CancelButton(), Qt::LeftButton);
  });
  InstanceMenuItem(*structure, a, editors::TwStr::TMenuItem::Position);
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(stayed, (std::vector<bool>{true, true}));
  EXPECT_EQ(BoxesCaptioned("Invalid position"),
            (std::vector<std::string>{"Width and Height must be at least 1",
                                      "Width and Height must be at least 1"}));
  a = FindInstance(*structure, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Width, width);
  EXPECT_EQ(a->Height, height);
  ExpectNoUnexpectedPrompt();
}

// A box typed to stand past its frame's lower edge, or wider than the frame, is refused as a drag
// there is: a box says which room the frame gives, the dialog stays, and Cancel leaves the box.
TEST_F(ModellerWindowsTest, APositionOutsideTheFrameIsRefused) {
  StartProject("box Ok Invalid position\nbox Ok Invalid position\n");
  editors::TwStr* structure = OpenStructure("Fixture");
  ASSERT_NE(structure, nullptr);
  editors::TstrDevInst* a = FindInstance(*structure, "a");
  ASSERT_NE(a, nullptr);
  const editors::TstrDevClass* frame = structure->Controller().Frame();
  ASSERT_NE(frame, nullptr);
  const int left = a->Left, top = a->Top, width = a->Width, height = a->Height;
  const std::string room = "The box must lie inside its frame: Left from " +
                           std::to_string(frame->Left) + " and Left + Width up to " +
                           std::to_string(frame->Left + frame->Width) + ", Top from " +
                           std::to_string(frame->Top) + " and Top + Height up to " +
                           std::to_string(frame->Top + frame->Height);
  BackToMain();
  std::vector<bool> stayed;
  qxtest::WhenModal([&](QWidget* w) {
    auto* pos = dynamic_cast<editors::TdPos*>(w);
    ASSERT_NE(pos, nullptr) << w->windowTitle().toStdString();
    const std::pair<QSpinBox*, int> edits[] = {{pos->Top(), frame->Top + frame->Height},
                                               {pos->WidthBox(), 9999}};
    for (const auto& [box, value] : edits) {
      const int before = box->value();
      QTest::mouseClick(box, Qt::LeftButton);
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(box, QString::number(value));
      EXPECT_EQ(box->value(), value);
      QTest::mouseClick(pos->OkButton(), Qt::LeftButton);
      QApplication::processEvents();
      stayed.push_back(pos->isVisible());
      if (box == pos->Top()) shell::SaveScreen(*pos, "position_outside_the_frame");
      box->setValue(before);
    }
    ++answered_;
    QTest::mouseClick(pos->CancelButton(), Qt::LeftButton);
  });
  InstanceMenuItem(*structure, a, editors::TwStr::TMenuItem::Position);
  EXPECT_EQ(answered_, 1);
  EXPECT_EQ(stayed, (std::vector<bool>{true, true}));
  EXPECT_EQ(BoxesCaptioned("Invalid position"), (std::vector<std::string>{room, room}));
  a = FindInstance(*structure, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::make_tuple(a->Left, a->Top, a->Width, a->Height),
            std::make_tuple(left, top, width, height));
  ExpectNoUnexpectedPrompt();
}

// ---- The status bar -----------------------------------------------------------------------------

struct TNextProject {
  const char* what;
  shell::TCommand command;
  const char* script;  // %s: the test's folder
};

void PrintTo(const TNextProject& c, std::ostream* os) { *os << c.what; }

class RunStatusTest : public ModellerWindowsTest,
                      public ::testing::WithParamInterface<TNextProject> {};

// What the last run said stands in the status bar until the project goes: Project > New and
// Project > Open leave the line empty.
TEST_P(RunStatusTest, TheLastRunsLineGoesWithItsProject) {
  const TNextProject& k = GetParam();
  std::string script = k.script;
  if (const std::size_t at = script.find("%s"); at != std::string::npos)
    script.replace(at, 2, dir_.File(""));
  ASSERT_EQ(qxtest::CompileQxl(dir_, kModelText), 0) << dir_.Read("qxlc.err");
  std::filesystem::copy_file(dir_.File("p.qxl.qxb"), dir_.File("second.qxb"));
  StartProject(script);
  Main().ShowRunStatus(QStringLiteral("Simulated to t=10: 1001 steps, 2002 evaluations"));
  ASSERT_FALSE(Main().RunStatusLabel()->WholeText().isEmpty());
  QTest::mouseClick(Main().Button(k.command), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  EXPECT_NE(Bench().Config->ProjectFile, dir_.File("p.qxl.qxb"));
  EXPECT_EQ(Main().RunStatusLabel()->WholeText(), QString());
  shell::SaveScreen(Main(), std::string("run_status_after_") + k.what);
  ExpectNoUnexpectedPrompt();
}

INSTANTIATE_TEST_SUITE_P(
    Projects, RunStatusTest,
    ::testing::Values(TNextProject{"open", shell::TCommand::ProjectOpen, "file %ssecond.qxb\n"},
                      TNextProject{"new", shell::TCommand::ProjectNew,
                                   "new name Second\nnew location %shome/Second\nnew create\n"}),
    [](const ::testing::TestParamInfo<TNextProject>& info) {
      return std::string(info.param.what);
    });

// ---- Charts -------------------------------------------------------------------------------------

class ChartWindowsTest : public ModellerWindowsTest {
 protected:
  // Part's main chart, opened by a double click on its line in the class window.
  editors::TwBChart* OpenMainChart() {
    editors::TwDClass* cls = OpenClass("Part");
    if (cls == nullptr) return nullptr;
    ClickItem(cls->Tree(), cls->Item({TClassNode::MainChart, -1}), true);
    return WindowOf<editors::TwBChart>();
  }
  static editors::TideTransition* Transition(editors::TwBChart& chart, const std::string& name) {
    for (editors::TideGElement* e : chart.Controller()->Elements())
      if (auto* t = dynamic_cast<editors::TideTransition*>(e); t && t->Parts().Name == name)
        return t;
    return nullptr;
  }
  static std::vector<editors::TideBChartNode*> Nodes(editors::TwBChart& chart) {
    std::vector<editors::TideBChartNode*> nodes;
    for (editors::TideGElement* e : chart.Controller()->Elements())
      if (auto* n = dynamic_cast<editors::TideBChartNode*>(e)) nodes.push_back(n);
    return nodes;
  }
};

// Distance from point p to the segment a-b.
double Distance(editors::TGPoint p, editors::TGPoint a, editors::TGPoint b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

double Distance(editors::TGPoint p, const std::vector<editors::TGPoint>& line) {
  double best = 1e18;
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    best = std::min(best, Distance(p, line[i], line[i + 1]));
  return best;
}

// Whether the segment a-b passes through the rectangle r (sampled every pixel).
bool Meets(editors::TGPoint a, editors::TGPoint b, const editors::TGRect& r) {
  const int steps = std::max({std::abs(b.X - a.X), std::abs(b.Y - a.Y), 1});
  for (int i = 0; i <= steps; ++i) {
    const double x = a.X + (b.X - a.X) * static_cast<double>(i) / steps;
    const double y = a.Y + (b.Y - a.Y) * static_cast<double>(i) / steps;
    if (x > r.Left && x < r.Right && y > r.Top && y < r.Bottom) return true;
  }
  return false;
}

struct TBadGuard {
  const char* what;
  bool when;            // typed as the "when" condition, else as the guard
  const char* text;
  const char* message;  // the box's text
};

void PrintTo(const TBadGuard& c, std::ostream* os) { *os << c.what; }

class BadGuardTest : public ChartWindowsTest, public ::testing::WithParamInterface<TBadGuard> {};

// An invalid condition typed into "Transition guard": OK is refused with a box that gives the
// parser's reason and the column where it stopped.
TEST_P(BadGuardTest, AnInvalidConditionSaysWhyAndWhere) {
  const TBadGuard& k = GetParam();
  const std::string caption = k.when ? "Invalid \"when\" expression" : "Invalid \"guard\" expression";
  StartProject("box Ok " + caption + "\n");
  editors::TwBChart* chart = OpenMainChart();
  ASSERT_NE(chart, nullptr);
  editors::TideTransition* halt = Transition(*chart, "Halt");
  ASSERT_NE(halt, nullptr);
  ASSERT_GE(halt->Points.size(), 2u);
  const editors::TGPoint a = halt->Points[0], b = halt->Points[1];
  QTest::mouseClick(chart->View(), Qt::LeftButton, Qt::NoModifier,
                    QPoint((a.X + b.X) / 2, (a.Y + b.Y) / 2));
  QApplication::processEvents();
  ASSERT_EQ(chart->Controller()->Selected(), halt);
  bool stayed = false;
  qxtest::WhenModal([&](QWidget* w) {
    auto* dialog = dynamic_cast<editors::TwGuard*>(w);
    ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
    QLineEdit* edit = k.when ? dialog->WhenEdit() : dialog->GuardEdit();
    QAbstractButton* choice = k.when ? static_cast<QAbstractButton*>(dialog->When())
                                     : static_cast<QAbstractButton*>(dialog->GuardBox());
    QTest::mouseClick(choice, Qt::LeftButton, Qt::NoModifier, QPoint(8, choice->height() / 2));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, k.text);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QApplication::processEvents();
    stayed = dialog->isVisible();
    shell::SaveScreen(*dialog, std::string("guard_refused_") + k.what);
    ++answered_;
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  });
  QTest::mouseClick(chart->CommandButton(editors::TBChartCommand::Guard), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(answered_, 1);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(BoxesCaptioned(caption), std::vector<std::string>{k.message});
  ExpectNoUnexpectedPrompt();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadGuardTest,
    ::testing::Values(
        TBadGuard{"ends_early", true, "u >", "Invalid expression at column 4"},
        TBadGuard{"unknown_name", true, "u > limit", "Unknown identifier => \"limit\" at column 5"},
        TBadGuard{"text_after_it", false, "u > 1.0 1.0", "Invalid lexem \"1.0\" at column 9"},
        TBadGuard{"brackets", false, "(u > 1.0", "Invalid brackets number at column 9"}),
    [](const ::testing::TestParamInfo<TBadGuard>& info) { return std::string(info.param.what); });

// The compiled chart: its nodes stand apart, the two transitions between Running and Stopped
// bend well apart, and each condition's note lies nearer its own transition than the other and
// over no line.
TEST_F(ChartWindowsTest, ACompiledChartKeepsTwoTransitionsAndTheirNotesApart) {
  StartProject("");
  editors::TwBChart* chart = OpenMainChart();
  ASSERT_NE(chart, nullptr);
  chart->View()->update();
  QApplication::processEvents();
  shell::SaveScreen(*chart, "compiled_chart_two_transitions");
  const std::vector<editors::TideBChartNode*> nodes = Nodes(*chart);
  ASSERT_EQ(nodes.size(), 3u);
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (std::size_t j = i + 1; j < nodes.size(); ++j) {
      const editors::TideBChartNode& p = *nodes[i];
      const editors::TideBChartNode& q = *nodes[j];
      const int gapX = std::max(q.Left - (p.Left + p.Width), p.Left - (q.Left + q.Width));
      const int gapY = std::max(q.Top - (p.Top + p.Height), p.Top - (q.Top + q.Height));
      EXPECT_TRUE(gapX >= 80 || gapY >= 60)
          << p.Parts().Name << " and " << q.Parts().Name << ": " << gapX << ", " << gapY;
    }
  editors::TideTransition* halt = Transition(*chart, "Halt");
  editors::TideTransition* resume = Transition(*chart, "Resume");
  ASSERT_NE(halt, nullptr);
  ASSERT_NE(resume, nullptr);
  ASSERT_EQ(halt->Points.size(), 3u);
  ASSERT_EQ(resume->Points.size(), 3u);
  const editors::TGPoint bh = halt->Points[1], br = resume->Points[1];
  EXPECT_GE(std::hypot(bh.X - br.X, bh.Y - br.Y), 40.0)
      << "bends at " << bh.X << "," << bh.Y << " and " << br.X << "," << br.Y;
  std::vector<std::vector<editors::TGPoint>> lines;
  for (editors::TideGElement* e : chart->Controller()->Elements())
    if (auto* t = dynamic_cast<editors::TideTransition*>(e)) lines.push_back(t->Points);
  for (auto [own, other] : {std::pair{halt, resume}, std::pair{resume, halt}}) {
    ASSERT_NE(own->Footnote, nullptr) << own->Parts().Name;
    const editors::TideTranFootnote& note = *own->Footnote;
    const editors::TGPoint centre{note.Left + note.Width / 2, note.Top + note.Height / 2};
    EXPECT_LT(Distance(centre, own->Points), Distance(centre, other->Points))
        << own->Parts().Name << "'s note at " << note.Left << "," << note.Top;
    const editors::TGRect box{note.Left, note.Top, note.Left + note.Width, note.Top + note.Height};
    for (const auto& line : lines)
      for (std::size_t i = 0; i + 1 < line.size(); ++i)
        EXPECT_FALSE(Meets(line[i], line[i + 1], box)) << own->Parts().Name << "'s note";
  }
  ExpectNoUnexpectedPrompt();
}

// ---- Structures ---------------------------------------------------------------------------------

struct TParamsEnd {
  const char* what;
  bool ok;
};

void PrintTo(const TParamsEnd& c, std::ostream* os) { *os << c.what; }

class ParametersWindowTest : public ModellerWindowsTest,
                             public ::testing::WithParamInterface<TParamsEnd> {};

// The instance's Parameters window, at the size it opens with, shows OK and Cancel; a value
// typed for k is kept by OK and dropped by Cancel.
TEST_P(ParametersWindowTest, OkKeepsTheInstancesValueAndCancelDropsIt) {
  const TParamsEnd& k = GetParam();
  StartProject("");
  editors::TwStr* structure = OpenStructure("Fixture");
  ASSERT_NE(structure, nullptr);
  editors::TstrDevInst* a = FindInstance(*structure, "a");
  ASSERT_NE(a, nullptr);
  const editors::TRecordRef record = a->Record;
  BackToMain();
  bool buttonsShown = false;
  qxtest::WhenModal([&](QWidget* w) {
    auto* params = dynamic_cast<editors::TwParam*>(w);
    ASSERT_NE(params, nullptr) << w->windowTitle().toStdString();
    const QRect inside = params->rect();
    buttonsShown = params->OkButton()->isVisible() && params->CancelButton()->isVisible() &&
                   inside.contains(params->OkButton()->geometry()) &&
                   inside.contains(params->CancelButton()->geometry());
    QTableWidget* grid = params->Grid();
    const QRect cell = grid->visualItemRect(grid->item(0, 1));
    // The value's cell clicked, F2 opens its editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::keyClick(grid, Qt::Key_F2);
    QApplication::processEvents();
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    if (editor == nullptr) {
      ADD_FAILURE() << "no cell editor";
      params->reject();
      return;
    }
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "2.5");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("2.5"));
    shell::SaveScreen(*params, std::string("parameters_") + k.what);
    ++answered_;
    QTest::mouseClick(k.ok ? params->OkButton() : params->CancelButton(), Qt::LeftButton);
  });
  InstanceMenuItem(*structure, a, editors::TwStr::TMenuItem::Parameters);
  EXPECT_EQ(answered_, 1);
  EXPECT_TRUE(buttonsShown);
  auto inst = core::LoadQXBObj<model::TDevInst>(record.Base, record.Id);
  EXPECT_EQ(inst->Params->Count(), k.ok ? 1 : 0);
  ExpectNoUnexpectedPrompt();
}

INSTANTIATE_TEST_SUITE_P(Ends, ParametersWindowTest,
                         ::testing::Values(TParamsEnd{"ok", true}, TParamsEnd{"cancel", false}),
                         [](const ::testing::TestParamInfo<TParamsEnd>& info) {
                           return std::string(info.param.what);
                         });

// The note a node takes when a behaviour is dropped onto it, while the chart is open, stands where
// the chart shows it when opened again: clear of the other notes, also where its first place
// (below and right of the node) is another note's. The node is first dragged so that its first
// place is the note of the transition Resume.
TEST_F(ChartWindowsTest, ANoteMadeInTheWindowStandsWhereTheReopenedChartShowsIt) {
  StartProject("");
  editors::TwBChart* chart = OpenMainChart();
  ASSERT_NE(chart, nullptr);
  editors::TideBChartNode* stopped = nullptr;
  for (editors::TideBChartNode* n : Nodes(*chart))
    if (n->Parts().Name == "Stopped") stopped = n;
  editors::TideTransition* resume = Transition(*chart, "Resume");
  ASSERT_NE(stopped, nullptr);
  ASSERT_NE(resume, nullptr);
  ASSERT_NE(resume->Footnote, nullptr);
  ASSERT_EQ(stopped->Footnote, nullptr);
  // Stopped moved by its Position dialog (its top left typed) so that the node's first note
  // place, its centre plus its size, is the top left of Resume's note.
  QWidget* view = chart->View();
  BackToMain();
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                    QPoint(stopped->Left + 6, stopped->Top + stopped->Height / 2));
  QApplication::processEvents();
  ASSERT_EQ(chart->Controller()->Selected(), stopped);
  const int left = resume->Footnote->Left - stopped->Width - stopped->Width / 2 + 4;
  const int top = resume->Footnote->Top - stopped->Height - stopped->Height / 2 + 4;
  ASSERT_GE(left, 0);
  ASSERT_GE(top, 0);
  qxtest::WhenModal([&](QWidget* w) {
    auto* pos = dynamic_cast<editors::TdPos*>(w);
    ASSERT_NE(pos, nullptr) << w->windowTitle().toStdString();
    for (auto [box, value] : {std::pair{pos->Left(), left}, std::pair{pos->Top(), top}}) {
      QTest::mouseClick(box, Qt::LeftButton);
      QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(box, QString::number(value));
    }
    QTest::mouseClick(pos->OkButton(), Qt::LeftButton);
  });
  // The node's pop-up menu by a right click on it, its item "Position ...".
  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier,
                    QPoint(stopped->Left + 6, stopped->Top + stopped->Height / 2));
  QMenu* menu = chart->NodeMenu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
  QAction* position = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith("P&osition")) position = a;
  ASSERT_NE(position, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(position).center());
  QApplication::processEvents();
  stopped = nullptr;
  for (editors::TideBChartNode* n : Nodes(*chart))
    if (n->Parts().Name == "Stopped") stopped = n;
  ASSERT_NE(stopped, nullptr);
  ASSERT_EQ(std::make_pair(stopped->Left, stopped->Top), std::make_pair(left, top));
  const QPoint centre(stopped->Left + stopped->Width / 2, stopped->Top + stopped->Height / 2);
  // Pass dragged from the class window onto Stopped.
  editors::TwDClass* cls = OpenClass("Part");
  ASSERT_NE(cls, nullptr);
  {
    qxtest::TDropAt drop;
    drop.Target(view, centre);
    QTreeWidgetItem* pass = cls->Item({TClassNode::Continuous, 0});
    ASSERT_NE(pass, nullptr);
    BackToMain();
    cls->Tree()->scrollToItem(pass);
    qxtest::DragOut(cls->Tree()->viewport(), cls->Tree()->visualItemRect(pass).center());
    ASSERT_TRUE(drop.Dropped);
  }
  ASSERT_NE(stopped->Footnote, nullptr);
  view->update();
  QApplication::processEvents();
  shell::SaveScreen(*chart, "chart_note_made_in_the_window");
  // Each note by its owner's name: as the window shows it now, and after the chart is opened
  // again.
  const std::map<std::string, QRect> shown = qxtest::ChartNotes(*chart);
  qxtest::ExpectNotesApart(shown);
  qobject_cast<QMdiSubWindow*>(chart->parentWidget())->close();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  chart = OpenMainChart();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(qxtest::ChartNotes(*chart), shown);
  ExpectNoUnexpectedPrompt();
}

// A link drawn with the link tool from the output y of b to the input u of c, whose straight
// line would cross the boxes, runs in horizontal and vertical pieces round every instance box and
// pin label, as the compiled diagram's links do.
TEST_F(ModellerWindowsTest, AHandDrawnLinkGoesRoundTheBoxesInItsWay) {
  StartProject("");
  editors::TwStr* structure = OpenStructure("Fixture");
  ASSERT_NE(structure, nullptr);
  editors::TstrItfComp* from = FindPin(FindInstance(*structure, "b"), "y");
  editors::TstrItfComp* to = FindPin(FindInstance(*structure, "c"), "u");
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  BackToMain();
  QTest::mouseClick(structure->ToolButton(editors::TStrTool::Link), Qt::LeftButton);
  const editors::TGPoint p = from->GetConnectionPoint(), q = to->GetConnectionPoint();
  const QPoint start(p.X, p.Y), end(q.X, q.Y);
  QWidget* view = structure->View();
  qxtest::MoveHeld(view, start + QPoint(1, 0), Qt::NoButton);
  qxtest::MoveHeld(view, start, Qt::NoButton);
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
  for (int i = 1; i <= 4; ++i) qxtest::MoveHeld(view, start + (end - start) * i / 4);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, end);
  QApplication::processEvents();
  editors::TstrLink* link = nullptr;
  for (editors::TideGElement* e : structure->Controller().Elements())
    if (auto* l = dynamic_cast<editors::TstrLink*>(e)) link = l;
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->StartElem, from);
  EXPECT_EQ(link->EndElem, to);
  // Unselected, as it is seen later.
  editors::TstrDevClass* frame = structure->Controller().Frame();
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                    QPoint(frame->Left + frame->Width + 12, frame->Top + 12));
  view->update();
  QApplication::processEvents();
  shell::SaveScreen(*structure, "hand_drawn_link_round_the_boxes");
  const std::vector<editors::TGPoint>& line = link->Points;
  ASSERT_GE(line.size(), 3u);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const editors::TGPoint u = line[i], v = line[i + 1];
    EXPECT_TRUE(u.X == v.X || u.Y == v.Y) << "a slanting piece " << i;
    for (editors::TideGElement* e : structure->Controller().Elements()) {
      auto* box = dynamic_cast<editors::TstrDevInst*>(e);
      if (box == nullptr) continue;
      EXPECT_FALSE(Meets(u, v, {box->Left, box->Top, box->Left + box->Width, box->Top + box->Height}))
          << "piece " << i << " through " << box->NameLabel->Name();
      for (const auto& child : box->Children)
        if (auto* pin = dynamic_cast<editors::TstrItfComp*>(child.get());
            pin != nullptr && pin->NameLabel != nullptr) {
          const editors::TideGRectElement& l = *pin->NameLabel;
          EXPECT_FALSE(Meets(u, v, {l.Left, l.Top, l.Left + l.Width, l.Top + l.Height}))
              << "piece " << i << " over the label " << pin->NameLabel->Name() << " of "
              << box->NameLabel->Name();
        }
    }
  }
  ExpectNoUnexpectedPrompt();
}

}  // namespace

namespace {

// ---- The test bench and the model settings ------------------------------------------------------

// The test bench's instance f renamed to ff by F2 in its window, Project > Save, Project > Close:
// the model settings file names ff where it named f, as a close that answers Yes to "Save changes"
// leaves it, and a later close without saving keeps it.
TEST_F(ModellerWindowsTest, ARenameOnTheTestBenchReachesTheModelSettingsWithTheSave) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, kModelText), 0) << dir_.Read("qxlc.err");
  dir_.Write("model.ini", "EndTime=1\nWatch=f.a.y\nPlot=f.b.y|f.a.y|\n");
  Start("", {dir_.File("p.qxl.qxb")});
  ASSERT_TRUE(Bench().ProjectBase.IsOpen());
  const std::string settings = Bench().ProjectOptions->ModelIniFile;
  Main().Trigger(shell::TCommand::ModelTestBed);
  QApplication::processEvents();
  auto* bench = WindowOf<editors::TwTestB>();
  ASSERT_NE(bench, nullptr);
  editors::TstrDevInst* f = FindInstance(*bench, "f");
  ASSERT_NE(f, nullptr);
  BackToMain();
  QTest::mouseClick(bench->View(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(f->Left + f->Width / 2, f->Top + f->Height / 2));
  QApplication::processEvents();
  ASSERT_EQ(bench->Controller().Selected(), f);
  QTest::keyClick(bench->View(), Qt::Key_F2);
  QApplication::processEvents();
  ASSERT_TRUE(bench->NameEdit()->isVisible());
  QTest::keyClick(bench->NameEdit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(bench->NameEdit(), "ff");
  QTest::keyClick(bench->NameEdit(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_NE(FindInstance(*bench, "ff"), nullptr);
  shell::SaveScreen(*bench, "test_bench_renamed_before_save");
  BackToMain();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Main().Action(shell::TCommand::ProjectSave)->isEnabled(); }, 2000));
  QTest::keyClick(&Main(), Qt::Key_S, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_FALSE(Bench().ProjectBase.IsChanged());
  Main().Trigger(shell::TCommand::CloseProject);
  QApplication::processEvents();
  ASSERT_FALSE(Bench().ProjectBase.IsOpen());
  EXPECT_EQ(dir_.Read(std::filesystem::path(settings).filename().string()),
            "EndTime=1\nWatch=ff.a.y\nPlot=ff.b.y|ff.a.y|\n");
  ExpectNoUnexpectedPrompt();
}

// ---- A new instance and its frame ---------------------------------------------------------------

// "New local device", the class chosen, and a click 10 pixels inside the frame's lower right
// corner: the box of the new instance is shifted in to lie wholly inside the frame with its pins,
// their arrows and their names (the farthest of them on the frame's right and bottom edges), so
// stored, and the Position dialog takes the box's values as they are.
TEST_F(ModellerWindowsTest, ANewInstanceClickedNearTheFramesCornerLiesInsideTheFrame) {
  StartProject("");
  editors::TwStr* structure = OpenStructure("Fixture");
  ASSERT_NE(structure, nullptr);
  const editors::TstrDevClass* frame = structure->Controller().Frame();
  ASSERT_NE(frame, nullptr);
  const int right = frame->Left + frame->Width, bottom = frame->Top + frame->Height;
  BackToMain();
  answered_ = 0;
  qxtest::WhenModal([this](QWidget* w) {
    auto* chooser = dynamic_cast<editors::TwCExplor*>(w);
    ASSERT_NE(chooser, nullptr) << w->windowTitle().toStdString();
    QTreeWidgetItem* item = chooser->FindNode("Part");
    ASSERT_NE(item, nullptr);
    chooser->Tree()->scrollToItem(item);
    QTest::mouseClick(chooser->Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      chooser->Tree()->visualItemRect(item).center());
    ++answered_;
    QTest::mouseClick(chooser->OkButton(), Qt::LeftButton);
  });
  QTest::mouseClick(structure->ToolButton(editors::TStrTool::NewDev), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(answered_, 1);
  const QPoint at(right - 10, bottom - 10);
  QWidget* view = structure->View();
  qxtest::MoveHeld(view, at - QPoint(1, 1), Qt::NoButton);
  qxtest::MoveHeld(view, at, Qt::NoButton);
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
  auto* made = dynamic_cast<editors::TstrDevInst*>(structure->Controller().Selected());
  ASSERT_NE(made, nullptr);
  shell::SaveScreen(*structure, "new_instance_near_the_frames_corner");
  EXPECT_EQ(std::make_pair(made->Width, made->Height), std::make_pair(60, 50));
  // The right and bottom edges of the box and its pins, the arrows' tips and the pins' names
  // included; each name's rectangle lies inside the frame.
  int wholeRight = made->Left + made->Width, wholeBottom = made->Top + made->Height;
  int pins = 0, arrowsRight = wholeRight;
  for (const auto& child : made->Children) {
    const auto* pin = dynamic_cast<const editors::TstrItfComp*>(child.get());
    if (pin == nullptr) continue;
    ++pins;
    const editors::TGPoint tip = editors::TipPoint(pin->Anchor, pin->Side);
    arrowsRight = std::max({arrowsRight, pin->Left + pin->Width, tip.X});
    wholeRight = std::max({wholeRight, pin->Left + pin->Width, tip.X});
    wholeBottom = std::max({wholeBottom, pin->Top + pin->Height, tip.Y});
    const editors::TstrItfCompName* label = pin->NameLabel;
    ASSERT_NE(label, nullptr);
    SCOPED_TRACE(label->Name());
    EXPECT_GT(label->Width, 0);
    EXPECT_GE(label->Left, frame->Left);
    EXPECT_GE(label->Top, frame->Top);
    EXPECT_LE(label->Left + label->Width, right);
    EXPECT_LE(label->Top + label->Height, bottom);
    wholeRight = std::max(wholeRight, label->Left + label->Width);
    wholeBottom = std::max(wholeBottom, label->Top + label->Height);
  }
  ASSERT_GT(pins, 0);
  EXPECT_GT(arrowsRight, made->Left + made->Width) << "the output's arrow stands to the right";
  EXPECT_GT(wholeRight, arrowsRight) << "the output's name stands right of its arrow";
  EXPECT_EQ(std::make_pair(wholeRight, wholeBottom), std::make_pair(right, bottom));
  const int left = made->Left, top = made->Top;
  // What is stored is what is shown.
  const std::string name = made->NameLabel->Name();
  structure = OpenStructure("Fixture");
  made = FindInstance(*structure, name);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::make_tuple(made->Left, made->Top), std::make_tuple(left, top));
  // The Position dialog's OK on the values it shows closes it without a word.
  bool closed = false;
  qxtest::WhenModal([&](QWidget* w) {
    auto* pos = dynamic_cast<editors::TdPos*>(w);
    ASSERT_NE(pos, nullptr) << w->windowTitle().toStdString();
    EXPECT_EQ(pos->Top()->value(), top);
    QTest::mouseClick(pos->OkButton(), Qt::LeftButton);
    QApplication::processEvents();
    closed = !pos->isVisible();
    if (!closed) pos->reject();
  });
  BackToMain();
  InstanceMenuItem(*structure, made, editors::TwStr::TMenuItem::Position);
  EXPECT_TRUE(closed);
  ExpectNoUnexpectedPrompt();
}

}  // namespace
