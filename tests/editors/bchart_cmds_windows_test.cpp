// The chart window's local tree and element-command dialogs under the offscreen platform: the
// tree's items, a new state added through it, a refused label edited again and restored by
// Escape, the actions editor refusing a faulty line, and the position dialog. Pictures land in
// build/screens.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "editors/ui/bchart_cmds_ui.h"
#include "editors/ui/bchart_locals_ui.h"
#include "editors/ui/bchart_win_ui.h"
#include "editors/ui/d_small_ui.h"
#include "editors/ui/guard_dialog.h"
#include "shell/core/ide_cfg.h"
#include "shell/ui/text_editor.h"
#include "tests/editors/chart_project_fixture.h"

namespace qxtest {
namespace {

using editors::TLocalsRoot;

// Adds event pumping and picture saving to the chart project fixture. The tests run the real
// widgets. Message boxes and the editor service are replaced, so nothing waits for a user.
class ChartCmdsWindowsTest : public ChartEditProjectTest {
 protected:
  static void Settle() {
    // Several rounds, because handling one event can post another: closing a label editor,
    // reporting the error and opening the editor again do not all fit in one pass.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  static void Save(QWidget& w, const char* name) {
    // mkpath also succeeds when the directory is already there, so each test can save without
    // relying on which one ran first.
    QDir().mkpath(QString(QX_SCREENS_DIR));
    EXPECT_TRUE(w.grab().save(QString(QX_SCREENS_DIR) + "/" + name));
  }
};

TEST_F(ChartCmdsWindowsTest, TheTreeShowsBothListsAndAddsAState) {
  auto& logic = OpenLocals("Tank", "Ctl");
  editors::TBChartLocalsTree tree(logic, bench_, nullptr);
  tree.resize(260, 200);
  tree.Fill();
  tree.show();
  // An assertion rather than an expectation, because the lines below go through the two root items
  // and their children.
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(tree.StatesRoot()->text(0), "State variables");
  EXPECT_EQ(tree.FunctionsRoot()->text(0), "Functions and procedures");
  ASSERT_EQ(tree.StatesRoot()->childCount(), 2);
  EXPECT_EQ(tree.StatesRoot()->child(0)->text(0), "lim: double := 2;");
  EXPECT_EQ(tree.FunctionsRoot()->childCount(), 1);
  Save(tree, "bchart_local_tree.png");

  // Selecting a child sets the main window's switches; Add appends and selects the new state.
  tree.setCurrentItem(tree.StatesRoot()->child(1));
  // The index counts from zero among the children of the root, so the second state variable is 1.
  EXPECT_EQ(logic.Selected(), (editors::TLocalsSel{TLocalsRoot::States, 1}));
  EXPECT_TRUE(bench_.Commands.CanDel());
  ASSERT_TRUE(tree.Add());
  ASSERT_EQ(tree.StatesRoot()->childCount(), 3);
  // Two states were there before, so the new one is the third and its name ends in 3.
  EXPECT_EQ(tree.StatesRoot()->child(2)->text(0), "locState_3: double := 0;");
  EXPECT_EQ(tree.currentItem(), tree.StatesRoot()->child(2));
  EXPECT_FALSE(tree.NodesExtent().isEmpty());
}

TEST_F(ChartCmdsWindowsTest, ARefusedLabelOpensAgainAndEscapeRestoresIt) {
  auto& logic = OpenLocals("Tank", "Ctl");
  editors::TBChartLocalsTree tree(logic, bench_, nullptr);
  tree.Fill();
  tree.show();
  QTreeWidgetItem* spare = tree.StatesRoot()->child(1);
  tree.setCurrentItem(spare);
  ASSERT_TRUE(tree.EditAsText());
  Settle();
  // The label editor is a line edit somewhere below the tree widget, so finding one proves that a
  // label is being edited.
  auto* editor = tree.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // The initial value between := and the semicolon is missing, which makes the declaration
  // impossible to accept.
  editor->setText(QStringLiteral("spare: double := ;"));
  QTest::keyClick(editor, Qt::Key_Return);
  Settle();
  EXPECT_FALSE(boxes_.Shown.empty());
  // The label editor is open again with the typed text.
  editor = tree.findChild<QLineEdit*>();
  // The editor was looked up again because Return ends the first one, and the old pointer must not
  // be used after that.
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "spare: double := ;");
  QTest::keyClick(editor, Qt::Key_Escape);
  Settle();
  // The refused text never became the item's text: after Escape the label shows the declaration it
  // had before the edit.
  EXPECT_EQ(tree.StatesRoot()->child(1)->text(0), "spare: double := 0;");
}

TEST_F(ChartCmdsWindowsTest, TheActionsEditorKeepsAFaultyTextOpenOnItsLine) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  // The shell's editor in place of the script: OK on a faulty third line, then Cancel.
  struct TEditorService final : model::ITextEditorService {
    // Works through the real editor step by step instead of running it modally, and copies what it
    // shows into the fields. The editor is local and gone on return, so the checks below read the
    // copies.
    int ShowModal(model::TTextEditRequest& request) override {
      shell::TTxtEditor editor(nullptr, nullptr);
      editor.Load(request);
      editor.resize(420, 260);
      editor.show();
      editor.EditText->setPlainText(QStringLiteral("x := 1;\nx := 2;\nx := nope;"));
      // Setting the text from code leaves the document unmodified, so the flag is raised by hand
      // to make it count as a user's edit.
      editor.EditText->document()->setModified(true);
      Stayed = !editor.Ok();
      // The whole faulty line is expected to be selected; trimming removes a line break or blanks
      // at either end of the selection.
      Selected = editor.EditText->textCursor().selectedText().trimmed();
      Error = editor.StatError->text();
      QDir().mkpath(QString(QX_SCREENS_DIR));
      EXPECT_TRUE(editor.grab().save(QString(QX_SCREENS_DIR) + "/bchart_actions_editor.png"));
      Caption = editor.windowTitle();
      // The faulty text was never accepted, so the session ends as a cancel, and the command has
      // to report Cancelled to its caller.
      return model::kEditCancelled;
    }
    bool Stayed = false;
    QString Selected, Error, Caption;
  } service;
  // A copy of the fixture's services with one entry replaced. The service and the copy are
  // declared before the scope, so they outlive it.
  model::TShellServices services = services_;
  services.Editor = &service;
  model::TShellServicesScope scope(services);
  editors::TideTransition* tr = Transition("Go");
  EXPECT_EQ(cmds.EditTransitionActions(tr), editors::TActionsEnd::Cancelled);
  EXPECT_TRUE(service.Stayed);
  EXPECT_EQ(service.Selected, "x := nope;");
  EXPECT_FALSE(service.Error.isEmpty());
  EXPECT_EQ(service.Caption, "Transition actions");
}

TEST_F(ChartCmdsWindowsTest, ThePositionDialogMovesTheNode) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  QWidget window;
  editors::TBChartCmdsUi ui(cmds, &window, nullptr, "");
  // Queued before Position is called, because that call does not return until the dialog closes.
  // The dialog's own event loop then runs this code, which clicks OK and so lets the call finish.
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<editors::TdPos*>(ui.OpenDialog.data());
    ASSERT_NE(dialog, nullptr);
    dialog->Left()->setValue(250);
    dialog->Top()->setValue(120);
    Save(*dialog, "bchart_position.png");
    dialog->OkButton()->click();
  });
  auto* now = dynamic_cast<editors::TideBChartNode*>(ui.Position(Node("Busy")));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->Left, 250);
  EXPECT_EQ(now->Top, 120);
  // Loaded afresh from the project, so the new place is checked in the stored record and not just
  // in the element on the diagram.
  auto rec = Load<model::TBChartNode>(now->Parts().Record.Id);
  EXPECT_EQ(rec->EdInf->X, 250);
}

// The guard command opens its dialog with the text editor's font on the expression edits.
TEST_F(ChartCmdsWindowsTest, TheGuardDialogTakesTheEditorFont) {
  auto& cmds = OpenCmds("Tank", "Ctl");
  QWidget window;
  editors::TBChartCmdsUi ui(cmds, &window, nullptr, "");
  shell::TFontSpec font;
  font.Name = "Courier New";
  font.Size = 15;
  ui.EditorFont = &font;
  QString family;
  int size = 0;
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<editors::TwGuard*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Font values are copied out while the dialog is open, since the checks run after Guard has
    // returned.
    family = dialog->WhenEdit()->font().family();
    size = dialog->WhenEdit()->font().pointSize();
    dialog->CancelButton()->click();
  });
  ui.Guard(Transition("Go"));
  EXPECT_EQ(family, QStringLiteral("Courier New"));
  EXPECT_EQ(size, 15);
}

// The chart window with its local tree and element commands hosted as the workbench hosts them.
class HostedChartWindowTest : public ChartCmdsWindowsTest {
 protected:
  void TearDown() override {
    // The window was built on the fixture's bench, so it has to go before the base class takes its
    // own parts down.
    win_.reset();
    ChartCmdsWindowsTest::TearDown();
  }
  editors::TwBChart& Open(const std::string& cls, const std::string& chart) {
    win_ = std::make_unique<editors::TwBChart>(bench_);
    // The unique_ptr owns the window; if closing deleted it as well, it would be destroyed twice.
    win_->setAttribute(Qt::WA_DeleteOnClose, false);
    win_->PopupMenus = false;
    // An expectation, since the fatal assertions of GoogleTest need a function returning void.
    EXPECT_TRUE(win_->OpenChart(ChartId(cls, chart), false));
    editors::HostChartParts(*win_, &windows_, &link_, nullptr);
    win_->show();
    return *win_;
  }
  // Searches again on every call, because a rebuilt diagram has new elements and old pointers are
  // no longer good. Hidden nodes are skipped: a redefined inherited node stays in the list under
  // the same name.
  editors::TideBChartNode* ShownNode(const std::string& name) {
    for (auto& n : win_->Document()->Edit().Nodes)
      if (n->Parts().Name == name && n->Status != editors::TElemStatus::Hidden) return n.get();
    return nullptr;
  }
  std::unique_ptr<editors::TwBChart> win_;
};

TEST_F(HostedChartWindowTest, TheTreeTakesTheEditCommandsWhileItHasTheFocus) {
  auto& w = Open("Tank", "Ctl");
  w.ShowLocals(true);
  Settle();
  auto* host = dynamic_cast<editors::TBChartLocalsHost*>(
      w.findChild<QObject*>(QStringLiteral("ChartLocals"), Qt::FindDirectChildrenOnly));
  ASSERT_NE(host, nullptr);
  editors::TBChartLocalsTree* tree = host->Tree();
  ASSERT_EQ(tree->StatesRoot()->childCount(), 2);
  tree->setFocus();
  tree->setCurrentItem(tree->StatesRoot()->child(1));
  Settle();
  ASSERT_TRUE(host->Active());
  Save(w, "bchart_window_locals.png");
  // Delete goes to the tree: the unused state goes, the diagram keeps its nodes.
  const auto nodes = w.Document()->Edit().Nodes.size();
  EXPECT_TRUE(w.Delete(false));
  EXPECT_EQ(tree->StatesRoot()->childCount(), 1);
  EXPECT_EQ(w.Document()->Edit().Nodes.size(), nodes);
  // A press on the diagram gives the commands back to it.
  QTest::mousePress(w.View(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  QTest::mouseRelease(w.View(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_FALSE(host->Active());
}

TEST_F(HostedChartWindowTest, CreatingALocalBehaviourWaitsForAClassWindow) {
  auto& w = Open("Tank", "Ctl");
  QToolButton* button = w.CommandButton(editors::TBChartCommand::CreateLBC);
  // Clicks the centre of the node, worked out from its current box, so the press lands on its
  // body.
  auto clickBusy = [&] {
    editors::TideBChartNode* busy = ShownNode("Busy");
    const QPoint at(busy->Left + busy->Width / 2, busy->Top + busy->Height / 2);
    QTest::mousePress(w.View(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w.View(), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
  };
  link_.Open = false;
  clickBusy();
  ASSERT_EQ(editors::TBChartCmds::NodeOf(w.Controller()->Selected()), ShownNode("Busy"));
  if (button != nullptr) {
    EXPECT_FALSE(button->isEnabled());
  }
  // Run directly, past the disabled button: the command itself must also do nothing without a
  // class window, and without showing a message.
  w.RunCommand(editors::TBChartCommand::CreateLBC);
  EXPECT_EQ(ShownNode("Busy")->Behavior, editors::TBehaviorKind::None);
  EXPECT_TRUE(boxes_.Shown.empty());

  link_.Open = true;
  // Selected again after the link has changed, so that the button's state is read after a fresh
  // selection.
  clickBusy();
  if (button != nullptr) {
    EXPECT_TRUE(button->isEnabled());
  }
  w.RunCommand(editors::TBChartCommand::CreateLBC);
  // The window rebuilt its diagram: Busy now does the new chart.
  EXPECT_EQ(ShownNode("Busy")->Behavior, editors::TBehaviorKind::Chart);
}

}  // namespace
}  // namespace qxtest
