// The continuous-behaviour window under the offscreen platform: lines typed into the in-place
// editor with the template's characters protected, Enter and Escape, a local state added in the
// tree, refused deletions, the read-only window of a final class, and a whole session saved and
// exported as language text. Pictures land in build/screens.
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "editors/ui/cb_win_ui.h"
#include "model/export/qxl_exp.h"
#include "shell/ui/script_driver.h"
#include "tests/editors/cb_win_fixture.h"
#include "tests/shell/save_undo.h"

namespace {

// The dialogs of local elements: every one answered OK (or Cancel while Accept is off).
struct TDialogs final : editors::IEditorWindows {
  void OpenClass(model::TideDevClass&, shell::IWindowRef*) override {}
  void OpenChart(model::TideBChart&, bool, shell::IWindowRef*) override {}
  void OpenBehavior(core::TObjId, bool, shell::IWindowRef*) override {}
  bool EditPhaseVar(model::TPhaseVar& var, model::TDevClass*, shell::IWindowRef*, bool isNew,
                    bool readOnly) override {
    Log.push_back(var.Name->Value + (isNew ? " new" : "") + (readOnly ? " read-only" : ""));
    return Accept;
  }
  bool EditFunction(model::TFunction&, model::TDevClass*, model::TBehavior*,
                    shell::IWindowRef*) override {
    return Accept;
  }
  bool Accept = true;
  std::vector<std::string> Log;
};

class CFunWindowUiTest : public qxtest::PipeProjectTest {
 protected:
  void SetUp() override {
    PipeProjectTest::SetUp();
    ctx_.Bench = &bench_;
    ctx_.Windows = &dialogs_;
  }
  void TearDown() override {
    delete window_;
    window_ = nullptr;
    PipeProjectTest::TearDown();
  }
  editors::TwCFun& Open(const std::string& cls, const std::string& name) {
    window_ = new editors::TwCFun(bench_, ctx_);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(window_->OpenBehavior(BehaviourId(cls, name), false));
    window_->show();
    return *window_;
  }
  // Lets the posted messages (the end of a line edit, reloads) arrive.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  std::vector<std::string> ListTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < window_->List()->count(); ++i)
      out.push_back(window_->List()->item(i)->text().toStdString());
    return out;
  }

  TDialogs dialogs_;
  editors::TTreeContext ctx_;
  editors::TwCFun* window_ = nullptr;
};

TEST_F(CFunWindowUiTest, AlgebraicTemplateKeepsItsHeadWhileTyping) {
  auto& w = Open("Pipe", "Flow");
  w.AlgButton()->click();
  auto* edit = w.LineEdit();
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(edit->text(), QStringLiteral("0 = "));
  EXPECT_EQ(edit->cursorPosition(), 4);
  EXPECT_FALSE(w.DiffButton()->isEnabled());
  // Backspace removes the trailing blank but not "="; typing before the "0" is refused.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), QStringLiteral("0 ="));
  edit->setCursorPosition(0);
  QTest::keyClicks(edit, "zz");
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), QStringLiteral("0 ="));
  // A selection over the fixed characters is not typed over.
  edit->selectAll();
  QTest::keyClicks(edit, "q");
  EXPECT_EQ(edit->text(), QStringLiteral("0 ="));
  edit->setCursorPosition(3);
  QTest::keyClicks(edit, " a-b");
  shell::SaveScreen(w, "cfun_line_edit");
  QTest::keyClick(edit, Qt::Key_Return);
  Settle();
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(ListTexts().back(), "0 = a-b");
  EXPECT_TRUE(w.FindButton()->isEnabled());
  EXPECT_TRUE(w.DiffButton()->isEnabled());
}

TEST_F(CFunWindowUiTest, DifferentialTemplateTakesTheNameBetweenItsParentheses) {
  auto& w = Open("Pipe", "Flow");
  w.DiffButton()->click();
  auto* edit = w.LineEdit();
  EXPECT_EQ(edit->cursorPosition(), 3);
  QTest::keyClicks(edit, "c");
  edit->setCursorPosition(5);
  QTest::keyClick(edit, Qt::Key_Delete);  // just before ")": refused
  EXPECT_EQ(edit->text(), QStringLiteral("d( c )/dt = "));
  edit->end(false);
  QTest::keyClick(edit, Qt::Key_Backspace);  // the trailing blank
  QTest::keyClick(edit, Qt::Key_Backspace);  // "=": refused
  QTest::keyClicks(edit, " -c");
  QTest::keyClick(edit, Qt::Key_Enter);
  Settle();
  EXPECT_EQ(ListTexts().back(), "d( c )/dt = -c");
  EXPECT_EQ(w.Logic().DiffCount, 2);
}

TEST_F(CFunWindowUiTest, EscapeRemovesANewLineAndAClickOutsideEndsAnUnchangedEdit) {
  auto& w = Open("Pipe", "Flow");
  w.FormulaButton()->click();
  EXPECT_EQ(w.List()->count(), 3);
  QTest::keyClick(w.LineEdit(), Qt::Key_Escape);
  Settle();
  EXPECT_EQ(w.List()->count(), 2);
  EXPECT_FALSE(w.LineEdit()->isVisible());
  // Double click on the formula: the edit starts just after "= ".
  w.List()->setCurrentRow(1);
  w.EditSelectedLine();
  EXPECT_EQ(w.LineEdit()->cursorPosition(), 4);
  const QPoint below(5, w.List()->viewport()->height() - 3);
  QTest::mouseClick(w.List()->viewport(), Qt::LeftButton, {}, below);
  Settle();
  EXPECT_FALSE(w.LineEdit()->isVisible());
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"d( x )/dt = -k*x", "y = w"}));
  EXPECT_EQ(w.Core().UndoSteps, 0);
}

TEST_F(CFunWindowUiTest, AFinalClassOpensReadOnly) {
  auto& w = Open("Fixed", "Hold");
  EXPECT_FALSE(w.DiffButton()->isEnabled());
  EXPECT_FALSE(w.NameButton()->isEnabled());
  w.List()->setCurrentRow(0);
  w.EditSelectedLine();
  EXPECT_FALSE(w.LineEdit()->isVisible());
  w.PopupMenu()->popup(QPoint(0, 0));
  const auto actions = w.PopupMenu()->actions();
  EXPECT_FALSE(actions[0]->isEnabled());  // &Add
  EXPECT_FALSE(actions[2]->isEnabled());  // &Delete ...
  w.PopupMenu()->hide();
}

TEST_F(CFunWindowUiTest, DeletingAUsedLocalStateFromTheTreeIsRefusedAndRestored) {
  auto& w = Open("Pipe", "Flow");
  w.TreeButton()->click();
  ASSERT_TRUE(w.Tree()->isVisible());
  auto* states = w.Tree()->topLevelItem(0);
  ASSERT_EQ(states->childCount(), 1);
  w.Tree()->setCurrentItem(states->child(0));
  w.SetTreeActive(true);
  EXPECT_FALSE(w.Delete(false));
  EXPECT_EQ(boxes_.Shown.back(),
            "Illegal operation: local state \"w: double := 1;\" can't be deleted");
  Settle();
  EXPECT_EQ(w.Tree()->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(w.Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("w: double := 1;"));
}

TEST_F(CFunWindowUiTest, ARefusedDeclarationReopensTheLabelAndEscapeRestoresIt) {
  auto& w = Open("Pipe", "Flow");
  w.TreeButton()->click();
  auto* states = w.Tree()->topLevelItem(0);
  w.Tree()->setCurrentItem(states->child(0));
  w.SetTreeActive(true);
  // The label's open editor (closed ones wait for their deferred deletion).
  auto openEditor = [&]() -> QLineEdit* {
    for (auto* e : w.Tree()->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  };
  auto typeLabel = [&](const QString& text, Qt::Key key) {
    w.EditAsText();
    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, key);
    Settle();
  };
  typeLabel(QStringLiteral("w: double := ;"), Qt::Key_Return);
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  // The edit runs again with the typed text; Escape ends it with the label as it was.
  auto* again = openEditor();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text(), QStringLiteral("w: double := ;"));
  QTest::keyClick(again, Qt::Key_Escape);
  Settle();
  EXPECT_EQ(w.Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("w: double := 1;"));
  typeLabel(QStringLiteral("w: double := 5;"), Qt::Key_Return);
  EXPECT_EQ(w.Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("w: double := 5;"));
  EXPECT_EQ(boxes_.Shown.size(), 1u);
}

// A line that was saved stays: Undo after Save takes it neither from the window nor from the file.
TEST_F(CFunWindowUiTest, UndoAfterSaveKeepsTheSavedLine) {
  auto& w = Open("Pipe", "Flow");
  w.FormulaButton()->click();
  w.LineEdit()->setText(QStringLiteral("a = b"));
  QTest::keyClick(w.LineEdit(), Qt::Key_Return);
  Settle();
  const std::vector<std::string> lines{"d( x )/dt = -k*x", "y = w", "a = b"};
  ASSERT_EQ(ListTexts(), lines);
  qxtest::SaveThenUndo(bench_, w.Core(), [&] { w.Undo(); });
  Settle();
  EXPECT_EQ(ListTexts(), lines);
  delete window_;
  window_ = nullptr;
  base().EndWork(false);
  base().SetLibraryPath(QX_LIB_DIR);
  ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
  base().SetDependence(true);
  Open("Pipe", "Flow");
  EXPECT_EQ(ListTexts(), lines);
}

TEST_F(CFunWindowUiTest, ASessionIsSavedAndExportedAsText) {
  auto& w = Open("Pipe", "Flow");
  // A local state from the tree; its dialog answers OK.
  w.TreeButton()->click();
  w.Tree()->setCurrentItem(w.Tree()->topLevelItem(0));
  w.SetTreeActive(true);
  w.Add();
  Settle();
  EXPECT_EQ(dialogs_.Log, std::vector<std::string>{"locState_2 new"});
  EXPECT_EQ(w.Tree()->topLevelItem(0)->child(1)->text(0),
            QStringLiteral("locState_2: double := 0;"));
  // A wrong differential equation first: the compiler's message, the edit stays open.
  w.SetTreeActive(false);
  w.DiffButton()->click();
  auto* edit = w.LineEdit();
  QTest::keyClicks(edit, "nope");
  edit->end(false);
  QTest::keyClicks(edit, "1");
  QTest::keyClick(edit, Qt::Key_Return);
  Settle();
  ASSERT_FALSE(boxes_.Shown.empty());
  EXPECT_EQ(boxes_.Shown.back().rfind("Error: ", 0), 0u) << boxes_.Shown.back();
  EXPECT_TRUE(edit->isVisible());
  // Corrected in place.
  edit->setText(QStringLiteral("d( locState_2 )/dt = w - locState_2"));
  QTest::keyClick(edit, Qt::Key_Return);
  Settle();
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(ListTexts(), (std::vector<std::string>{"d( x )/dt = -k*x", "y = w",
                                                   "d( locState_2 )/dt = w - locState_2"}));
  shell::SaveScreen(w, "cfun_window");
  ASSERT_TRUE(base().Save());
  delete window_;
  window_ = nullptr;
  base().EndWork(false);

  base().SetLibraryPath(QX_LIB_DIR);
  ASSERT_TRUE(base().StartWork(dir_.File("p.qxl.qxb"), ""));
  const std::string file = dir_.File("out.qxl");
  const auto report = model::WriteProjectText(base(), file, model::TExportOptions{false});
  EXPECT_TRUE(report.Ok()) << report.Problems.front();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("locState_2: double := 0;"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("d( locState_2 )/dt = w-locState_2;"), std::string::npos)
      << text.str();
}

}  // namespace

namespace {

// A behaviour has one window: opening it again brings that window forward.
TEST_F(CFunWindowUiTest, OpeningAnOpenBehaviourAgainGivesItsWindow) {
  const core::TObjId id = BehaviourId("Pipe", "Flow");
  window_ = editors::OpenCFunWindow(bench_, ctx_, id, false, {});
  ASSERT_NE(window_, nullptr);
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  editors::TwCFun* again = editors::OpenCFunWindow(bench_, ctx_, id, false, {});
  EXPECT_EQ(again, window_);
  if (again != window_) delete again;
  editors::TwCFun* other = editors::OpenCFunWindow(bench_, ctx_, BehaviourId("Pipe", "Other"),
                                                   false, {});
  EXPECT_NE(other, window_);
  delete other;
}

}  // namespace
