// The behaviour chart painted by the diagram view and the transition guard dialog, offscreen;
// their pictures land in build/screens for review by eye.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "editors/ui/diagram_view.h"
#include "editors/ui/guard_dialog.h"
#include "shell/core/ide_cfg.h"
#include "shell/ui/script_driver.h"
#include "tests/editors/bchart_fixture.h"

namespace qxtest {
namespace {

using editors::TGuardEditSession;
using editors::TwGuard;

class ChartWindowsTest : public ChartElemsTest {
 protected:
  // SubTank's chart gets a node C with entry actions and a do-behaviour and a self-loop on C
  // with a guard and actions.
  void MakeSample() {
    MakeInheritedCharts();
    Place(a_, 60, 30, 40, 100);
    Place(bn_, 300, 30, 40, 100);
    Place(c_, 100, 170, 40, 100);
    auto c = Load<model::TBChartNode>(c_);
    c->DoBehavior = flowId_;
    c->Store();
    const TObjId loop = b_.Transition(subChart_, "again", c_, c_, "x < 10", "x := x + 1;");
    Bend(loop, {{130, 130}, {190, 130}});
    auto t = Load<model::TTransition>(loop);
    t->EdInf->FootLeft = 220;
    t->EdInf->FootTop = 105;
    t->Store();
  }
};

TEST_F(ChartWindowsTest, PaintsAnInheritedChartWithASelfLoopAndFootnotes) {
  MakeSample();
  editors::TDiagramView view;
  TBChartEdit e(db_, subChart_);
  e.Build(&view.Context());
  std::vector<editors::TideGElement*> all;
  for (auto& t : e.Transitions) all.push_back(t.get());
  for (auto& n : e.Nodes) all.push_back(n.get());
  all.push_back(e.Marker.get());
  view.SetElements(all);
  view.FitToDiagram();
  QImage image = view.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // The inherited node A in the inherited colour (grey), the own node C in black.
  EXPECT_EQ(image.pixelColor(110, 30), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(image.pixelColor(150, 170), QColor(Qt::black));
  QDir().mkpath(QX_SCREENS_DIR);
  EXPECT_TRUE(image.save(QString(QX_SCREENS_DIR) + "/bchart_sample.png"));
}

TEST_F(ChartWindowsTest, GuardDialogOkWritesTheGuard) {
  MakeSample();
  TBChartEdit e(db_, subChart_);
  e.Build(nullptr);
  TGuardEditSession s(e, *TransitionNamed(e, "again"));
  TwGuard d(s, nullptr, "/nowhere");
  d.show();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Transition guard"));
  EXPECT_EQ(d.size(), QSize(445, 287));
  EXPECT_TRUE(d.GuardBox()->isChecked());
  EXPECT_EQ(d.GuardEdit()->text(), QStringLiteral("x<10"));
  EXPECT_TRUE(d.None()->isChecked());
  d.After()->click();
  d.AfterEdit()->setText(QStringLiteral("2.5"));
  d.AfterEdit()->setModified(true);
  // The expression edits take the text editor's font; the other controls keep theirs.
  shell::TFontSpec editorFont;
  editorFont.Name = "Courier New";
  editorFont.Size = 13;
  editorFont.Italic = true;
  const QFont labels = d.GuardBox()->font();
  d.UseEditorFont(editorFont);
  for (QLineEdit* edit : {d.WhenEdit(), d.AfterEdit(), d.GuardEdit()}) {
    EXPECT_EQ(edit->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(edit->font().pointSize(), 13);
    EXPECT_TRUE(edit->font().italic());
  }
  EXPECT_EQ(d.GuardBox()->font(), labels);
  shell::SaveScreen(d, "transition_guard");
  d.OkButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  auto rec = Load<model::TTransition>(TransitionNamed(e, "again")->Parts().Record.Id);
  EXPECT_FALSE(core::IsNilObjId(rec->After));
}

TEST_F(ChartWindowsTest, GuardDialogStaysOpenOnAMissingSignalAndCancelRollsBack) {
  MakeSample();
  const std::string before = Image();
  TBChartEdit e(db_, subChart_);
  e.Build(nullptr);
  TGuardEditSession s(e, *TransitionNamed(e, "t"));
  TwGuard d(s, nullptr, "/nowhere");
  d.show();
  d.GuardEdit()->setText(QStringLiteral("x > 5"));
  d.GuardEdit()->setModified(true);
  d.SignalButton()->click();
  EXPECT_EQ(d.Signals()->currentIndex(), -1);  // an empty list
  boxes_.answers.push_back(platform::TMsgAnswer::Ok);
  d.OkButton()->click();
  ASSERT_FALSE(boxes_.shown.empty());
  EXPECT_EQ(boxes_.shown.back().text, "Signal not selected");
  EXPECT_TRUE(d.isVisible());
  d.CancelButton()->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(Image(), before);
}

}  // namespace
}  // namespace qxtest
