// The small windows of the shell under the offscreen platform: the about box and how it closes,
// the splash window and its timer, the calculator in the main window (its pop-up menu, in-place
// editing with Enter and Escape, drops, fitting), and the grid, tree and list routines on the
// widgets; a picture of each window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include "model/database/qx_var.h"
#include "shell/core/project_session.h"
#include "shell/ui/about_box.h"
#include "shell/ui/calculator.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qx_rout2_ui.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/splash.h"
#include "shell/ui/ui_script.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace {

using shell::TCalculator;
using shell::TCommand;

// Only a press is sent, straight to `w` whatever has the focus. sendEvent returns after the
// handlers have run, so the caller can check the effect at once unless the widget queues it.
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// `at` is in the coordinates of `w`; the default point lies just inside its corner. No release
// follows, so whatever reacts must react to the press itself.
void Press(QWidget* w, const QPoint& at = QPoint(2, 2)) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

TEST(AboutBoxTest, ShowsItsTextsAndClosesOnAKeyOrAPressButNotOnTheLink) {
  // Each way of closing needs a fresh box, since the round ends with the box closed.
  for (const char* how : {"key", "form", "panel", "label"}) {
    shell::TAboutBox box("/opt/qx");
    std::vector<QString> opened;
    // The handler is replaced by a recorder, so the press on the link opens nothing and its target
    // can be compared.
    box.OpenLink = [&opened](const QString& a) { opened.push_back(a); };
    box.show();
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.Version->text(), shell::kVersionText);
    EXPECT_EQ(box.Date->text(), shell::kReleaseDate);
    // The link is pressed first in every round: it must report its address, built from the
    // directory given to the constructor, and leave the box open for the closing step below.
    Press(box.Label4);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "file:///opt/qx/Help/workbench.md");
    EXPECT_TRUE(box.isVisible()) << "the link keeps the box";
    if (std::string(how) == "panel" || std::string(how) == "key") shell::SaveScreen(box, "about_box");
    if (std::string(how) == "key") Key(&box, Qt::Key_Space);
    if (std::string(how) == "form") Press(&box);
    if (std::string(how) == "panel") Press(box.Panel1);
    if (std::string(how) == "label") Press(box.Version);  // a text label belongs to the panel
    QApplication::processEvents();
    EXPECT_FALSE(box.isVisible()) << how;
    EXPECT_EQ(box.result(), QDialog::Accepted) << how;
  }
}

TEST(SplashTest, ThePictureWithoutCaptionClosesItselfAfterTwoSeconds) {
  // The clock starts before the splash's timer does, and the picture saved below may take a
  // while on a loaded machine: the lower bound holds whatever the load.
  QElapsedTimer clock;
  clock.start();
  // QPointer turns null when the splash is destroyed, so the same variable later shows that it was
  // freed and not merely hidden.
  QPointer<shell::TGate> gate = shell::ShowSplash(nullptr);
  ASSERT_TRUE(gate);
  EXPECT_TRUE(gate->isVisible());
  EXPECT_TRUE(gate->windowTitle().isEmpty());
  EXPECT_TRUE(gate->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(gate->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(gate->size(), gate->Pic->pixmap().size());
  EXPECT_EQ(gate->Timer1->interval(), 2000);
  shell::SaveScreen(*gate, "splash");
  QEventLoop loop;
  QObject::connect(gate, &QObject::destroyed, &loop, &QEventLoop::quit);
  // An upper limit: a splash that never goes away ends the wait after 15 seconds and fails the
  // check below instead of hanging the run.
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  // If the splash were already gone, its destroyed signal would not come again and the loop would
  // run to the limit.
  if (gate) loop.exec();
  EXPECT_FALSE(gate) << "freed when closed";
  // Qt's coarse timers may be off by 5%, which is 100 ms of 2000, hence 1900 and not 2000.
  EXPECT_GE(clock.elapsed(), 1900);

  for (int how = 0; how < 2; ++how) {
    QPointer<shell::TGate> g = shell::ShowSplash(nullptr);
    if (how == 0) Key(g, Qt::Key_A);
    if (how == 1) Press(g->Pic);
    // Only pending deletions are delivered here. The two-second timer gets no chance to run, so it
    // must be the key or the press that closed the splash.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(g) << how;
  }
}

const std::string kText = R"(project Calc is
  import SysLib;

)" + std::string(qxtest::kTankClass) + R"(
end Calc;
)";

// Sets up a main window with recorded message boxes and an empty answer script. Members are
// destroyed in reverse order of declaration, so the window, which is given the script and the
// workbench, must stay declared after both, and the services scope after the boxes it points to.
class CalculatorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the configuration at the test's own directory, and must come before the configuration
    // and the window are created.
    setenv("QX_CONFIG_HOME", dir_.Path().c_str(), 1);
    dir_.Write("script", "");
    script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(dir_.File("script")));
    model::TShellServices services;
    services.Messages = &boxes_;
    scope_ = std::make_unique<model::TShellServicesScope>(services);
    bench_.Config = std::make_unique<shell::TIDEcfg>("/opt/qx/Bin/qx30", std::vector<std::string>{});
    window_ = std::make_unique<shell::TMainQX3W>(bench_, script_.get());
    // The last argument stands in for the class chooser: it notes where it was asked to appear and
    // returns Tank without any dialog. It needs an open project that contains Tank.
    shell::InstallSmallWindows(*window_, bench_, [this](const QPoint& at) {
      ChooserAt = at;
      return core::LoadQXBObj<model::TDevClass>(&bench_.ProjectBase,
                                                bench_.ProjectBase.FindClassId("Tank"));
    });
    window_->resize(900, 600);
    window_->show();
  }
  void TearDown() override {
    window_->Closing = true;
    // The window goes before the base ends its work, because its calculator may still hold classes
    // loaded from that base.
    window_.reset();
    bench_.ProjectBase.EndWork(false);
  }
  // Compiles kText into the test directory and opens the result. The ASSERT macros need a void
  // function, and a failure leaves this helper only, not the test that called it.
  void OpenProject() {
    ASSERT_EQ(qxtest::CompileQxl(dir_, kText), 0) << dir_.Read("qxlc.err");
    // Must precede StartWork: the project imports SysLib, which has to be found through this path.
    bench_.ProjectBase.SetLibraryPath(QX_LIB_DIR);
    ASSERT_TRUE(bench_.ProjectBase.StartWork(dir_.File("p.qxl.qxb"), ""));
    bench_.EnableProjectCommands(true);
  }
  // Triggers the menu command, then looks for the calculator among the MDI children. Gives null if
  // there is none, so callers assert on the result.
  shell::TwCalc* Calculator() {
    window_->Trigger(TCommand::Calculator);
    QApplication::processEvents();
    for (QMdiSubWindow* sub : window_->MdiArea()->subWindowList())
      if (auto* calc = dynamic_cast<shell::TwCalc*>(sub->widget())) return calc;
    return nullptr;
  }
  // Types `text` into the cell (row, col) of the table and ends the edit with `key`.
  void Edit(shell::TwCalc* calc, int row, int col, const QString& text, int key) {
    QTableWidgetItem* item = calc->SG->item(row, col);
    calc->SG->setCurrentItem(item);
    calc->SG->editItem(item);
    // The editor is a child of the table that exists only while a cell is being edited, so it can
    // be looked up only after editItem.
    auto* editor = calc->SG->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    Key(editor, key);
    // Qt's stock delegate commits and closes on Enter through queued calls, so the cell changes
    // only once events run. The second round takes in what the first one queued.
    QApplication::processEvents();
    QApplication::processEvents();
  }
  QString Text(shell::TwCalc* calc, int row, int col) { return calc->SG->item(row, col)->text(); }

  qxtest::TFilesDir dir_;
  std::unique_ptr<shell::TUiScript> script_;
  qxtest::TRecordedBoxes boxes_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TWorkbench bench_;
  std::unique_ptr<shell::TMainQX3W> window_;
  QPoint ChooserAt;
};

TEST_F(CalculatorWindowTest, OneCalculatorWithItsGridAndMenu) {
  shell::TwCalc* calc = Calculator();
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(Calculator(), calc);
  EXPECT_EQ(window_->MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(calc->windowTitle(), "Formula caculator");
  EXPECT_EQ(calc->SG->horizontalHeaderItem(0)->text(), "Class");
  EXPECT_EQ(calc->SG->horizontalHeaderItem(2)->text(), "Result");
  EXPECT_EQ(calc->SG->columnWidth(1), 233);
  EXPECT_EQ(calc->SG->currentColumn(), 1);
  QStringList captions;
  for (QAction* a : calc->PM1->actions()) captions << a->text();
  // The empty caption between two bars is a separator, whose text is empty.
  EXPECT_EQ(captions.join("|"),
            "Calculate &Row|&Calculate All||&Add|&Delete|C&hoose class ...");

  // The menu is never popped up here, so its enabled states are brought up to date by hand before
  // each check.
  calc->UpdateMenu();
  EXPECT_FALSE(calc->DeleteItem->isEnabled()) << "one formula row";
  EXPECT_TRUE(calc->CalculateRow->isEnabled());
  // The class column cannot be selected.
  calc->SG->setCurrentCell(0, 0);
  EXPECT_EQ(calc->SG->currentColumn(), 1);
  calc->SG->setCurrentCell(0, 2);
  calc->UpdateMenu();
  EXPECT_FALSE(calc->CalculateRow->isEnabled());

  const int height = calc->height();
  Key(calc->SG, Qt::Key_Insert);
  EXPECT_EQ(calc->SG->rowCount(), 2);
  EXPECT_EQ(calc->height(), height + calc->SG->rowHeight(1)) << "fitted to the rows";
  calc->UpdateMenu();
  EXPECT_TRUE(calc->DeleteItem->isEnabled());
  Key(calc->SG, Qt::Key_Delete);
  EXPECT_EQ(calc->SG->rowCount(), 1);
  EXPECT_EQ(calc->height(), height);

  // A column resized by the user: the window follows once the mouse is released.
  calc->SG->setColumnWidth(1, 300);
  EXPECT_TRUE(calc->Resizing);
  QWidget* header = calc->SG->horizontalHeader()->viewport();
  // A view's header receives mouse events on its viewport, so the release is sent there and not to
  // the header itself.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), header->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(header, &release);
  EXPECT_FALSE(calc->Resizing);
  // Only the 300 is the width just set; the other terms add up to 195, giving 495. With the
  // initial 233 the same sum would be 428.
  EXPECT_EQ(calc->width(), 6 + 53 + 300 + 136);
}

TEST_F(CalculatorWindowTest, EnterEvaluatesEscapeRestoresAndAFailedFormulaStaysInEdit) {
  shell::TwCalc* calc = Calculator();
  ASSERT_NE(calc, nullptr);
  // No project is open in this test: plain arithmetic needs no class.
  Edit(calc, 0, 1, "2+3", Qt::Key_Return);
  EXPECT_EQ(Text(calc, 0, 2), "5");
  EXPECT_EQ(calc->Calc().LastText(), "2+3");
  Edit(calc, 0, 1, "99", Qt::Key_Escape);
  EXPECT_EQ(Text(calc, 0, 1), "2+3");
  EXPECT_TRUE(boxes_.Shown.empty());

  Edit(calc, 0, 1, "1+", Qt::Key_Return);
  EXPECT_EQ(Text(calc, 0, 2), "?");
  ASSERT_EQ(boxes_.Shown.size(), 1u);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // wording of the reason open.
  EXPECT_EQ(boxes_.Shown[0].rfind("Error detected: \"1+\": ", 0), 0u) << boxes_.Shown[0];
  // For a cell in edit, indexWidget returns its open editor; null would mean that the failed
  // formula had ended the edit.
  auto* editor = qobject_cast<QLineEdit*>(calc->SG->indexWidget(calc->SG->model()->index(0, 1)));
  EXPECT_NE(editor, nullptr) << "the edit goes on";
  ASSERT_NE(editor, nullptr);
  Key(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(Text(calc, 0, 1), "2+3") << "Escape gives back the last good formula";
}

TEST_F(CalculatorWindowTest, AClassDropsOnTheClassColumnOnlyAndSetsTheScope) {
  OpenProject();
  shell::TwCalc* calc = Calculator();
  ASSERT_NE(calc, nullptr);
  Key(calc->SG, Qt::Key_Insert);
  auto tank = core::LoadQXBObj<model::TDevClass>(&bench_.ProjectBase,
                                                 bench_.ProjectBase.FindClassId("Tank"));
  // A plain pointer into `tank`, so it is cleared below before `tank` is released.
  bench_.DragObject = tank.get();
  const QPoint classCell = calc->SG->visualItemRect(calc->SG->item(0, 0)).center();
  const QPoint resultCell = calc->SG->visualItemRect(calc->SG->item(0, 2)).center();
  EXPECT_FALSE(calc->DropAt(resultCell, true));
  EXPECT_EQ(Text(calc, 0, 2), "");
  EXPECT_TRUE(calc->DropAt(classCell, true));
  bench_.DragObject = nullptr;
  // The later evaluation of `k` must work without this reference: the calculator has to keep the
  // dropped class itself.
  tank = {};
  EXPECT_EQ(Text(calc, 0, 0), "Tank");
  EXPECT_FALSE(calc->DropAt(classCell, false)) << "nothing dragged";

  // The chooser puts its class into the selected row, placed at that row's class cell.
  calc->SG->setCurrentCell(1, 1);
  calc->UpdateMenu();
  ASSERT_TRUE(calc->ChooseClass->isEnabled());
  calc->ChooseClass->trigger();
  EXPECT_EQ(Text(calc, 1, 0), "Tank");
  EXPECT_EQ(ChooserAt, calc->SG->viewport()->mapToGlobal(
                           calc->SG->visualItemRect(calc->SG->item(1, 0)).topLeft()));

  // setText bypasses the editor, so nothing is evaluated until CalculateAll. The results 2.000 and
  // 1.000 follow from k = 1 and y = 0.
  calc->SG->item(0, 1)->setText("k * 2.0");
  calc->SG->item(1, 1)->setText("y + k");
  calc->CalculateAll->trigger();
  EXPECT_EQ(Text(calc, 0, 2), "2.000");
  EXPECT_EQ(Text(calc, 1, 2), "1.000");
  EXPECT_TRUE(boxes_.Shown.empty()) << boxes_.Shown.front();
  shell::SaveScreen(*window_, "calculator");

  // Closing the project forgets the classes, a library's among them, while their bases are open.
  auto* lib = dynamic_cast<model::TqxlBase*>(bench_.ProjectBase.OpenExternalBase("SysLib"));
  ASSERT_NE(lib, nullptr);
  // The calculator counts formulas from 1 and the table rows from 0, so number 2 appears in row 1.
  // SetClass is called behind the table's back, hence ShowGrid.
  calc->Calc().SetClass(2, core::LoadQXBObj<model::TDevClass>(lib, lib->FindClassId("CDevice")));
  calc->ShowGrid();
  EXPECT_EQ(Text(calc, 1, 0), "CDevice");
  shell::CloseProject(bench_);
  EXPECT_EQ(Text(calc, 0, 0), "");
  EXPECT_EQ(Text(calc, 1, 0), "");
}

TEST(Rout2WidgetsTest, GridRowsTreeNodesAndListItems) {
  struct TCase {
    int Rows, Delete;
    const char* After;
  };
  // Rows start as t, a, b, c. Deleting row 2 of four moves c up: "t a c ". Deleting the only row
  // under the first empties it but keeps it: "t - ". Row 0 cannot be deleted, so the last case
  // changes nothing.
  const TCase cases[] = {{4, 2, "t a c "}, {4, 3, "t a b "}, {2, 1, "t - "}, {4, 0, "t a b c "}};
  for (const TCase& c : cases) {
    QTableWidget grid(c.Rows, 2);
    const char* names[] = {"t", "a", "b", "c"};
    for (int r = 0; r < c.Rows; ++r) {
      grid.setItem(r, 0, new QTableWidgetItem(names[r]));
      grid.setItem(r, 1, new QTableWidgetItem);
      // Tags each row with its original number, to show that item data moves along with the text.
      // After row 2 is deleted, c stands in row 2 and must still carry 3, its place in "tabc".
      grid.item(r, 1)->setData(Qt::UserRole, r);
    }
    shell::GridDeleteRow(grid, c.Delete);
    std::string after;
    for (int r = 0; r < grid.rowCount(); ++r) {
      after += grid.item(r, 0) ? grid.item(r, 0)->text().toStdString() + " " : "- ";
      if (grid.item(r, 0)) {
        EXPECT_EQ(grid.item(r, 1)->data(Qt::UserRole).toInt(),
                  std::string("tabc").find(grid.item(r, 0)->text().toStdString()[0]));
      }
    }
    EXPECT_EQ(after, c.After) << c.Rows << " rows, delete " << c.Delete;
  }

  QTreeWidget tree;
  tree.setHeaderHidden(true);
  auto* top = new QTreeWidgetItem(&tree, {"Device Classes"});
  auto* child = new QTreeWidgetItem(top, {"A rather long class name"});
  // Stays collapsed, so its long child must not widen the extent measured below.
  auto* closed = new QTreeWidgetItem(&tree, {"Libs"});
  new QTreeWidgetItem(closed, {"hidden under a collapsed node, and longer than all the others"});
  top->setExpanded(true);
  tree.resize(400, 200);
  tree.show();
  QApplication::processEvents();
  const QRect childRect = tree.visualItemRect(child);
  EXPECT_EQ(shell::TreeNodeAtPoint(childRect.center(), tree), child);
  // This point lies below the last visible node, where no node may be reported.
  EXPECT_EQ(shell::TreeNodeAtPoint(QPoint(5, 190), tree), nullptr);
  QRect extent;
  shell::TreeNodesExtent(tree, extent);
  const QRect last = tree.visualItemRect(closed);
  EXPECT_EQ(extent.topLeft(), QPoint(0, 0));
  EXPECT_EQ(extent.height(), last.y() + last.height() - tree.visualItemRect(top).y());
  // QRect::right() is x + width - 1, so 1 is added to get a width measured from 0: a node at x 20
  // and 100 wide ends at 119 and needs 120.
  EXPECT_EQ(extent.width(), std::max({tree.visualItemRect(top).right(), childRect.right(),
                                      last.right()}) + 1);

  QListWidget list;
  list.addItems({"one", "two", "three"});
  list.resize(200, 100);
  list.show();
  QApplication::processEvents();
  shell::ListItemsExtent(list, extent);
  const QRect third = list.visualItemRect(list.item(2));
  EXPECT_EQ(extent.height(), third.y() + third.height() - list.visualItemRect(list.item(0)).y());
  EXPECT_EQ(extent.width(), third.x() + third.width());
}

}  // namespace
