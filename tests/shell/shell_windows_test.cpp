// The workbench's windows under the offscreen platform, every prompt answered by a script: the
// main window's actions follow the command state and route the Edit group to the active editor
// window, posted messages reach the editor window after the poster returned, and the error
// window shows its records and posts the go-to message on a double click.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QMessageBox>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QTreeView>
#include <QFileDialog>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "kernel/qxbkernl.h"
#include "model/classes/ide_temp.h"
#include "model/database/qxp_base.h"
#include "model/records/qxp.h"
#include "platform/syscalls.h"
#include "shell/core/project_commands.h"
#include "shell/core/shell_seams.h"
#include "shell/ui/errors_window.h"
#include "shell/ui/icons.h"
#include "shell/ui/ide_win_templ_ui.h"
#include "shell/ui/main_window.h"
#include "shell/ui/new_project_dialog.h"
#include "shell/ui/project_manager.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/ui_script.h"
#include "tests/platform/crash_disk.h"
#include "tests/platform/test_support.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace {

using shell::TCommand;

// An editor window that records what reaches it.
class TRecordingEditor final : public shell::TideWinTempl {
 public:
  using TideWinTempl::TideWinTempl;
  void Add() override { Calls.push_back("Add"); }
  bool Delete(bool silent) override {
    Calls.push_back(silent ? "Delete silent" : "Delete");
    return true;
  }
  bool Copy() override {
    Calls.push_back("Copy");
    return CopyResult;
  }
  bool CopyResult = true;  // what Copy answers: false, nothing went into the copy buffer
  void MoveSelection(int key) override { Calls.push_back("Move " + std::to_string(key)); }
  void Reload() override { Calls.push_back("Reload"); }
  void HandleMessage(int message, std::intptr_t wParam) override {
    Calls.push_back("Message " + std::to_string(message) + " " + std::to_string(wParam));
  }
  std::vector<std::string> Calls;
};

// A file chooser that answers Open with one file and Save As with another.
struct TOpenOrSaveAs final : shell::IFileChooser {
  std::optional<std::string> ChooseFile(const shell::TFileRequest& r) override {
    return r.Save ? SaveAs : Open;
  }
  std::string Open, SaveAs;
};

class ShellWindowsTest : public ::testing::Test {
 public:
  shell::TUiScript* Script() const { return script_.get(); }
  static std::string Bytes(const std::string& file) {
    std::string b;
    platform::ReadWholeFile(file, b);
    return b;
  }

 protected:
  void SetUp() override {
    setenv("QX_CONFIG_HOME", dir_.Path().c_str(), 1);
    dir_.Write("script", "");
    script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(dir_.File("script")));
    messages_ = std::make_unique<shell::TQtMessages>(script_.get());
    model::TShellServices services;
    services.Messages = messages_.get();
    services.Progress = &progress_;
    scope_ = std::make_unique<model::TShellServicesScope>(services);
    bench_.Config = std::make_unique<shell::TIDEcfg>("/opt/qx/Bin/qx30", std::vector<std::string>{});
  }
  void TearDown() override {
    EXPECT_TRUE(script_->Unexpected().empty()) << script_->Unexpected().front();
  }
  // The settings of the build's installation, whose Lib holds the system library projects use.
  void UseTheInstallation() {
    bench_.Config = std::make_unique<shell::TIDEcfg>(
        std::filesystem::path(QX_LIB_DIR).parent_path().string() + "/Bin/qx30",
        std::vector<std::string>{});
  }

  // Boxes answered by `script` from here on.
  void AnswerWith(const std::string& script) {
    dir_.Write("script", script);
    script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(dir_.File("script")));
    messages_ = std::make_unique<shell::TQtMessages>(script_.get());
    model::TShellServices services;
    services.Messages = messages_.get();
    services.Progress = &progress_;
    scope_.reset();
    scope_ = std::make_unique<model::TShellServicesScope>(services);
  }
  // The project the file chooser answers opened through Project > Open, and a constant added to
  // it through the project manager; the main window then offers Save.
  void OpenAndAddAConstant(shell::TMainQX3W& w) {
    bench_.PrjEditors.EditConstant = [](core::TObjId, bool) { return true; };
    w.Trigger(TCommand::ProjectOpen);
    ASSERT_TRUE(bench_.ProjectBase.IsOpen());
    auto* manager = dynamic_cast<shell::TPrjMan*>(bench_.ProjectManager);
    ASSERT_NE(manager, nullptr);
    w.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(manager->parentWidget()));
    QApplication::processEvents();
    manager->SelectNode(shell::TPrjGroup::Constants, -1);
    const int before = bench_.ProjectBase.CNL->Count();
    w.Trigger(TCommand::Add);
    ASSERT_EQ(bench_.ProjectBase.CNL->Count(), before + 1);
    WaitUntilSaveIsOffered(w);
  }
  // The main window's timer offers Save once the project has changed (the wait ends as soon as
  // it does; the limit only stops a test that would hang).
  static void WaitUntilSaveIsOffered(shell::TMainQX3W& w) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!w.Action(TCommand::ProjectSave)->isEnabled() &&
           std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(w.Action(TCommand::ProjectSave)->isEnabled());
  }
  // The number of global constants of the project `file`, opened on its own (-1: it does not open).
  static int ConstantsOf(const std::string& file) {
    model::tQXP base;
    if (!base.StartWork(file, "")) return -1;
    const int n = base.CNL ? base.CNL->Count() : -1;
    base.EndWork(false);
    return n;
  }
  qxtest::TFilesDir dir_;
  std::unique_ptr<shell::TUiScript> script_;
  std::unique_ptr<shell::TQtMessages> messages_;
  shell::TQtProgress progress_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  shell::TWorkbench bench_;
};

TEST_F(ShellWindowsTest, ActionsFollowTheCommandStateWithoutAProject) {
  shell::TMainQX3W w(bench_, script_.get());
  w.resize(900, 500);
  w.show();
  QApplication::processEvents();
  for (std::size_t i = 0; i < shell::kCommandCount; ++i) {
    const auto c = static_cast<TCommand>(i);
    EXPECT_EQ(w.Action(c)->isEnabled(), bench_.Commands.Enabled(c)) << i;
  }
  EXPECT_FALSE(w.Action(TCommand::Cut)->isEnabled());
  EXPECT_FALSE(w.Action(TCommand::ProjectSave)->isEnabled());
  EXPECT_TRUE(w.Action(TCommand::EditBuff)->isEnabled());
  EXPECT_FALSE(w.Button(TCommand::Up)->isVisible());
  bench_.Commands.SetCanMove(true);
  EXPECT_TRUE(w.Button(TCommand::Up)->isVisible());
  EXPECT_EQ(w.Button(TCommand::Right)->x(), w.ToolPanel()->width() - 27);
  // Narrow: the arrows stay where they were.
  const int before = w.Button(TCommand::Up)->x();
  w.resize(300, 500);
  QApplication::processEvents();
  EXPECT_EQ(w.Button(TCommand::Up)->x(), before);
  w.resize(900, 500);
  QApplication::processEvents();
  shell::SaveScreen(w, "main_window_unit");
  w.Closing = true;
}

// The workbench's own pictures: every one renders, and a sheet of them all is kept for review.
TEST(WorkbenchIcons, EveryPictureOfTheSetRendersOnAFreshMachine) {
  ASSERT_TRUE(shell::HasWorkbenchIcon("btNew"));
  EXPECT_FALSE(shell::HasWorkbenchIcon("nothing"));
  EXPECT_TRUE(shell::WorkbenchIcon("nothing").isNull());
  const QStringList names = QDir(":/icons").entryList({"*.svg"}, QDir::Files, QDir::Name);
  ASSERT_GE(names.size(), 60);
  const int columns = 8;
  QPixmap sheet(columns * 120, ((names.size() + columns - 1) / columns) * 40);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  for (int i = 0; i < names.size(); ++i) {
    const std::string name = QFileInfo(names[i]).completeBaseName().toStdString();
    const QIcon icon = shell::WorkbenchIcon(name);
    ASSERT_FALSE(icon.isNull()) << name;
    for (const int size : {16, 32}) {
      const QImage image = icon.pixmap(size, size).toImage();
      ASSERT_EQ(image.size(), QSize(size, size)) << name;
      int drawn = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
      EXPECT_GT(drawn, size * size / 16) << name << " at " << size;
    }
    const QPoint at((i % columns) * 120 + 4, (i / columns) * 40 + 4);
    p.drawPixmap(at, icon.pixmap(16, 16));
    p.drawPixmap(at + QPoint(20, 0), icon.pixmap(32, 32));
    p.drawText(at + QPoint(56, 20), QString::fromStdString(name));
  }
  p.end();
  QLabel label;
  label.setPixmap(sheet);
  label.resize(sheet.size());
  shell::SaveScreen(label, "icons");
}

// A message box is at least as wide as its caption, however short its text; each picture shows
// the box as the program shows it, with its own buttons (the deletion question asks Yes or No).
TEST(MessageBoxes, ABoxIsAtLeastAsWideAsItsCaption) {
  struct TCase {
    std::string text, caption, picture;
    platform::TMsgIcon icon;
    platform::TMsgButtons buttons;
    std::vector<QMessageBox::StandardButton> shown;
  };
  const std::vector<TCase> cases = {
      {"Executable model created", "Successful compilation", "box_model_created",
       platform::TMsgIcon::Information, platform::TMsgButtons::Ok, {QMessageBox::Ok}},
      {"Invalid identifier: 1x", "Invalid name", "box_invalid_name", platform::TMsgIcon::Error,
       platform::TMsgButtons::Ok, {QMessageBox::Ok}},
      {"Do you want to delete the node \"Heating\" ?", "Confirm", "box_confirm",
       platform::TMsgIcon::Question, platform::TMsgButtons::YesNo,
       {QMessageBox::Yes, QMessageBox::No}},
  };
  for (const TCase& c : cases) {
    auto box = shell::MakeMessageBox(c.text, c.caption, c.buttons, c.icon, nullptr);
    box->show();
    QApplication::processEvents();
    EXPECT_GE(box->width(), shell::CaptionWidth(shell::ToQt(c.caption))) << c.caption;
    EXPECT_GT(shell::CaptionWidth(shell::ToQt(c.caption)),
              box->fontMetrics().horizontalAdvance(shell::ToQt(c.caption)));
    std::vector<QMessageBox::StandardButton> shown;
    for (QAbstractButton* b : box->buttons())
      if (b->isVisible()) shown.push_back(box->standardButton(b));
    std::sort(shown.begin(), shown.end());
    std::vector<QMessageBox::StandardButton> wanted = c.shown;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(shown, wanted) << c.picture;
    shell::SaveScreen(*box, c.picture);
    box->hide();
  }
}

// Enter answers a Yes/No question with Yes, but a warning that asks Yes or No (the save of a
// project whose links have a free end) with No: going on takes a deliberate Yes.
TEST(MessageBoxes, EnterOnAWarningThatAsksSaysNo) {
  model::TFreeEndLinks links;
  for (const char* name : {"Link_1", "Link_2", "Link_3", "Link_4", "Link_5"})
    links.First.push_back({"Fixture", name});
  links.Count = 7;
  const std::string question = shell::FreeEndLinksQuestion(links);
  struct TCase {
    platform::TMsgIcon icon;
    QMessageBox::StandardButton enter;
    const char* picture;
  };
  const TCase cases[] = {
      {platform::TMsgIcon::Warning, QMessageBox::No, "box_free_end_links"},
      {platform::TMsgIcon::Question, QMessageBox::Yes, "box_question_yes_no"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.picture);
    auto box = shell::MakeMessageBox(question, shell::kCaptionFreeEndLinks,
                                     platform::TMsgButtons::YesNo, c.icon, nullptr);
    box->show();
    QApplication::processEvents();
    shell::SaveScreen(*box, c.picture);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box.get(), &press);
    QApplication::processEvents();
    EXPECT_EQ(box->clickedButton(), box->button(c.enter));
  }
  EXPECT_EQ(question,
            "These links have a free end:\nFixture: Link_1\nFixture: Link_2\nFixture: Link_3\n"
            "Fixture: Link_4\nFixture: Link_5\nand 2 more\n"
            "Drag each free end onto a pin to finish its link, or delete the link.\n"
            "Save anyway ?");
}

TEST_F(ShellWindowsTest, ToolButtonsErrorTreeAndWindowsShowTheWorkbenchsPictures) {
  shell::TMainQX3W w(bench_, script_.get());
  w.resize(1280, 800);
  w.show();
  for (const TCommand c : shell::ToolButtons()) {
    SCOPED_TRACE(shell::CommandInfo(c).Button);
    ASSERT_TRUE(shell::HasWorkbenchIcon(shell::CommandInfo(c).Button));
    EXPECT_EQ(w.Button(c)->icon().cacheKey(),
              shell::WorkbenchIcon(shell::CommandInfo(c).Button).cacheKey());
  }
  EXPECT_EQ(w.windowIcon().cacheKey(), shell::WorkbenchIcon("qx30").cacheKey());
  for (int i = 0; i <= static_cast<int>(shell::TErrorImage::DevInst); ++i) {
    ASSERT_TRUE(shell::HasWorkbenchIcon(shell::kErrorImageNames[i])) << i;
    EXPECT_EQ(shell::ErrorImageIcon(static_cast<shell::TErrorImage>(i)).cacheKey(),
              shell::WorkbenchIcon(shell::kErrorImageNames[i]).cacheKey())
        << i;
  }
  EXPECT_TRUE(shell::ErrorImageIcon(shell::TErrorImage::None).isNull());
  // A child window shows its own picture in its frame.
  auto* editor = new TRecordingEditor(bench_);
  editor->setWindowTitle("Recording");
  editor->setWindowIcon(shell::WorkbenchIcon("eqico"));
  QMdiSubWindow* sub = w.AddChild(editor);
  sub->resize(320, 200);
  EXPECT_EQ(sub->windowIcon().cacheKey(), shell::WorkbenchIcon("eqico").cacheKey());
  editor->setWindowIcon(shell::WorkbenchIcon("bcico"));
  EXPECT_EQ(sub->windowIcon().cacheKey(), shell::WorkbenchIcon("bcico").cacheKey());
  bench_.Commands.SetCanMove(true);
  QApplication::processEvents();
  shell::SaveScreen(w, "main_window_icons");
  w.Closing = true;
}

TEST_F(ShellWindowsTest, EditGroupReachesTheActiveEditorAndMessagesArriveLater) {
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  auto* editor = new TRecordingEditor(bench_);
  editor->setWindowTitle("Recording");
  w.AddChild(editor);
  w.MdiArea()->setActiveSubWindow(w.MdiArea()->subWindowList().front());
  QApplication::processEvents();
  ASSERT_EQ(w.ActiveEditor(), editor);
  w.Trigger(TCommand::Add);  // disabled: nothing
  bench_.Commands.SetCanAdd(true);
  bench_.Commands.SetCanDel(true);
  bench_.Commands.SetCanCopy(true);
  w.Trigger(TCommand::Add);
  w.Trigger(TCommand::Delete);
  w.Trigger(TCommand::Copy);
  EXPECT_TRUE(bench_.Commands.CanPaste());
  // A copy that took nothing leaves the buffer and Paste as they were.
  model::TempBuffer().SetText(core::NilObjId, nullptr, "typed: double := 1;", nullptr);
  editor->CopyResult = false;
  w.Trigger(TCommand::Copy);
  EXPECT_TRUE(bench_.Commands.CanPaste());
  EXPECT_EQ(model::TempBuffer().Lines, std::vector<std::string>{"typed: double := 1;"});
  editor->CopyResult = true;
  w.Trigger(TCommand::Left);
  editor->PostMessage(shell::WM_RELOAD);
  editor->PostMessage(shell::WM_ENDNAMEEDIT, 1);
  EXPECT_EQ(editor->Calls,
            (std::vector<std::string>{"Add", "Delete", "Copy", "Copy", "Move 37"}));
  QApplication::processEvents();
  EXPECT_EQ(editor->Calls, (std::vector<std::string>{"Add", "Delete", "Copy", "Copy", "Move 37",
                                                     "Reload", "Message 1027 1"}));
  QPointer<QMdiSubWindow> frame = w.MdiArea()->subWindowList().front();
  editor->PostMessage(shell::WM_CLOSE);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame.isNull());
  w.Closing = true;
}

TEST_F(ShellWindowsTest, ErrorWindowShowsRecordsAndLeadsToTheElement) {
  // A project of one class with a chart and one transition, compiled by qxlc.
  ASSERT_EQ(qxtest::CompileQxl(dir_, R"(project P is
  import SysLib;
  device class Tank is
    behavior
      bchart class main extends super.main is
      body
        node Running;
        transition Start from Init to Running;
      end main;
  end Tank;
end P;
)"), 0) << dir_.Read("qxlc.err");
  shell::TideBase& base = bench_.ProjectBase;
  base.SetLibraryPath(QX_LIB_DIR);
  ASSERT_TRUE(base.StartWork(dir_.File("p.qxl.qxb"), ""));
  auto cls = core::LoadQXBObj<model::TDevClass>(&base, base.FindClassId("Tank"));
  auto chart = core::LoadQXBObj<model::TBChart>(&base, cls->mainBC);
  auto tr = core::QXBObjCast<model::TTransition>(chart->Transitions->GetItemObject(1));
  ASSERT_TRUE(tr);
  model::TErrorList errors;
  errors.push_back(std::make_unique<model::TErrorInfo>(core::NilObjId, "Whole project"));
  errors.push_back(std::make_unique<model::TErrorInfo>(cls->Id(), ""));
  model::TErrorInfo* chartNode = errors.back()->AddChild(chart->Id(), "");
  chartNode->AddChild(tr->Id(), "Illegal initial node");

  qxtest::TPostedMessages manager;
  bench_.ProjectManager = &manager;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  w.ShowErrors(base, std::move(errors));
  QApplication::processEvents();
  shell::TwErrors* e = w.ErrorWindow();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->windowTitle(), "Errors detected");
  ASSERT_EQ(e->ETV->topLevelItemCount(), 2);
  EXPECT_EQ(e->ETV->topLevelItem(0)->text(0), "  -- Whole project");
  QTreeWidgetItem* tankItem = e->ETV->topLevelItem(1);
  EXPECT_EQ(tankItem->text(0), "Tank");
  QTreeWidgetItem* trItem = tankItem->child(0)->child(0);
  EXPECT_EQ(tankItem->child(0)->text(0), "main");
  EXPECT_EQ(trItem->text(0), "Start  -- Illegal initial node");
  EXPECT_EQ(e->Rows[1].Image, shell::TErrorImage::DevClass);
  EXPECT_EQ(e->Rows[1].Children[0].Image, shell::TErrorImage::BChart);
  shell::SaveScreen(w, "errors_window_unit");

  e->GoTo(trItem);
  EXPECT_EQ(bench_.GotoObjectId, chart->Id());
  EXPECT_EQ(bench_.GotoElementId, tr->Id());
  e->GoTo(e->ETV->topLevelItem(0));
  EXPECT_EQ(bench_.GotoObjectId, core::NilObjId);
  EXPECT_EQ(bench_.GotoElementId, core::NilObjId);
  EXPECT_EQ(manager.Posted, (std::vector<int>{shell::WM_GOTOOBJECT, shell::WM_GOTOOBJECT}));

  // A second check closes the first error window.
  w.CloseErrorWindow();
  EXPECT_EQ(w.ErrorWindow(), nullptr);
  w.Closing = true;
  bench_.ProjectManager = nullptr;
  base.EndWork(false);
}

// The Location field shows its whole folder, however deep (as deep as the temporary folder the
// suite runs in makes it), or, when the folder is wider than the field, its end with the whole
// path as the field's hint; typing the name keeps the dialog's size, so Create stays under the
// pointer. Browse opens its tree down to the folder its label names.
TEST_F(ShellWindowsTest, NewProjectLocationShowsItsFolderAndBrowseOpensAtIt) {
  const std::string deep = dir_.File("models/heating and cooling/old");
  std::filesystem::create_directories(deep);
  // Deeper still: a folder wider than any screen's field.
  const std::string deeper = deep + "/" + std::string(100, 'c') + "/" + std::string(100, 'd') +
                             "/" + std::string(100, 'e');
  std::filesystem::create_directories(deeper + "/last");
  for (const std::string& last : {deep + "/p.qxb", deeper + "/last/p.qxb"}) {
    SCOPED_TRACE(last);
    shell::TdNewPrj dialog(last, dir_.File("home"));
    dialog.show();
    QApplication::processEvents();
    QLineEdit* location = dialog.LocationEdit();
    const QSize size = dialog.size();
    const QPoint create = dialog.CreateButton()->mapTo(&dialog, QPoint(0, 0));
    // The name typed key by key, as a person types it.
    dialog.NameEdit()->setFocus();
    for (const QChar ch : QStringLiteral("ThermostatWithHysteresis")) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(dialog.NameEdit(), &press);
      QApplication::sendEvent(dialog.NameEdit(), &release);
      QApplication::processEvents();
      EXPECT_EQ(dialog.size(), size) << location->text().toStdString();
      EXPECT_EQ(dialog.CreateButton()->mapTo(&dialog, QPoint(0, 0)), create);
    }
    const std::string expected =
        std::filesystem::path(last).parent_path().parent_path().string() +
        "/ThermostatWithHysteresis";
    ASSERT_EQ(location->text().toStdString(), expected);
    EXPECT_EQ(location->toolTip(), location->text());
    // The whole path fits, or its end is in view: the cursor (kept visible by the field) at the
    // end, where the name is.
    const bool fits = location->width() >=
                      location->fontMetrics().horizontalAdvance(location->text()) + 8;
    if (!fits) {
      EXPECT_EQ(location->cursorPosition(), location->text().size());
    }
    if (last != deep + "/p.qxb") {
      EXPECT_FALSE(fits) << "wider than any screen";
    }
    shell::SaveScreen(dialog, fits ? "new_project_dialog_deep" : "new_project_dialog_deeper");
  }

  const std::string folder = std::filesystem::path(deep).parent_path().string();
  shell::TdDirSel dirs(folder);
  dirs.show();
  QApplication::processEvents();
  EXPECT_EQ(dirs.CurrentLabel()->text().toStdString(), folder);
  auto* model = qobject_cast<QFileSystemModel*>(dirs.Tree()->model());
  ASSERT_NE(model, nullptr);
  const QModelIndex shown = model->index(shell::ToQt(folder));
  EXPECT_EQ(dirs.Tree()->currentIndex(), shown);
  for (QModelIndex up = shown.parent(); up.isValid(); up = up.parent())
    EXPECT_TRUE(dirs.Tree()->isExpanded(up)) << model->filePath(up).toStdString();
  // The folder's own row is in view once its parent is read.
  auto inView = [&] {
    const QRect r = dirs.Tree()->visualRect(shown);
    return r.isValid() && dirs.Tree()->viewport()->rect().intersects(r);
  };
  for (QDeadlineTimer deadline(10000); !inView() && !deadline.hasExpired();)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(inView());
  shell::SaveScreen(dirs, "directory_dialog");
}

// The new-project dialog: the location follows the typed name under the folder above the open
// project; Create is offered only with a name; an existing folder is used only after Yes (No
// keeps the dialog open with the focus on Cancel); a missing one is made.
TEST_F(ShellWindowsTest, NewProjectDialogLocationAndCreate) {
  dir_.Write("script",
             "box No Confirm\nbox Yes Confirm\n");
  script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(dir_.File("script")));
  messages_ = std::make_unique<shell::TQtMessages>(script_.get());
  model::TShellServices services;
  services.Messages = messages_.get();
  scope_.reset();
  scope_ = std::make_unique<model::TShellServicesScope>(services);
  std::filesystem::create_directories(dir_.File("work/old"));
  shell::TdNewPrj dialog(dir_.File("work/old/p.qxb"), "/opt/qx");
  EXPECT_EQ(dialog.LocationEdit()->text().toStdString(), dir_.File("work") + "/");
  EXPECT_FALSE(dialog.CreateButton()->isEnabled());
  dialog.NameEdit()->setText("old");
  emit dialog.NameEdit()->textEdited("old");
  EXPECT_TRUE(dialog.CreateButton()->isEnabled());
  EXPECT_EQ(dialog.LocationEdit()->text().toStdString(), dir_.File("work/old"));
  dialog.show();
  shell::SaveScreen(dialog, "new_project_dialog");
  dialog.CreateButton()->click();  // the folder exists: No
  EXPECT_TRUE(dialog.isVisible());
  dialog.CreateButton()->click();  // Yes
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Form().Name, "old");

  // After the demonstration project of the build tree, the home folder is proposed.
  std::filesystem::create_directories(dir_.File("build/demo"));
  shell::TdNewPrj afterDemo(dir_.File("build/demo/bouncing.qxb"), dir_.File("home"),
                            dir_.File("build"));
  EXPECT_EQ(afterDemo.LocationEdit()->text().toStdString(), dir_.File("home") + "/");

  shell::TNewProjectForm form = shell::TNewProjectForm::Start("", "/home/u");
  EXPECT_EQ(form.BaseLocation, "/home/u/");
  form.SetLocation(dir_.File("made/deeper"));
  EXPECT_EQ(form.BaseLocation, dir_.File("made") + "/");
  EXPECT_TRUE(form.Create());
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("made/deeper")));

  shell::TdDirSel dirs(dir_.File("work"));
  dirs.show();
  QApplication::processEvents();
  EXPECT_EQ(dirs.Dir(), dir_.File("work"));
  EXPECT_EQ(dirs.windowTitle(), QStringLiteral("Choose Directory"));
  EXPECT_EQ(dirs.CurrentLabel()->text().toStdString(), dir_.File("work"));
  shell::SaveScreen(dirs, "directory_dialog");
  // A folder that does not exist is not shown; OK then keeps the folder as given.
  shell::TdDirSel missing(dir_.File("no/such"));
  EXPECT_EQ(missing.CurrentLabel()->text(), QStringLiteral("?"));
  missing.accept();
  EXPECT_EQ(missing.Dir(), dir_.File("no/such"));
}

// An editor window of a registered kind: it shows one class, whose name is its layout key.
class TFakeKindWindow final : public shell::TideWinTempl {
 public:
  TFakeKindWindow(shell::TWorkbench& bench, std::string shown)
      : TideWinTempl(bench), Shown(std::move(shown)) {}
  std::string LayoutType() const override { return "winClass"; }
  void SaveState(platform::TIniFile& ini, const std::string& section) override {
    ini.WriteString(section, "Class", Shown);
  }
  std::string Shown;
};

// The project's window layout through the main window: at open, each section of a registered
// kind is handed to its restore function (an unregistered kind and a failing restore are passed
// over); at close, every open editor window of a kind writes its section, numbered afresh in
// the order the windows were opened, and all editor windows go with the project.
TEST_F(ShellWindowsTest, LayoutRestoresRegisteredKindsAndEditorWindowsSaveTheirs) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, "project P is\n  import SysLib;\nend P;\n"), 0)
      << dir_.Read("qxlc.err");
  const std::string project = dir_.File("p.qxl.qxb");
  UseTheInstallation();
  dir_.Write("p.qxl.ini",
             "[PRJMAN]\nWINCOUNT=4\n[Window 0]\nType=winClass\nClass=A\n"
             "[Window 1]\nType=winLib\nLib=Other\n[Window 2]\nType=winClass\nClass=Gone\n"
             "[Window 3]\nType=winClass\nClass=B\n");
  struct TOneFile final : shell::IFileChooser {
    std::optional<std::string> ChooseFile(const shell::TFileRequest&) override { return File; }
    std::string File;
  } files;
  files.File = project;
  bench_.Files = &files;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  std::vector<std::string> restored;
  ASSERT_TRUE(bench_.WindowKinds.Register(
      "winClass", [&](const platform::TIniFile& ini, const std::string& section) {
        const std::string shown = ini.ReadString(section, "Class", "");
        restored.push_back(section + ":" + shown);
        if (shown == "Gone") throw std::runtime_error("no such class");
        w.AddChild(new TFakeKindWindow(bench_, shown));
        return true;
      }));
  EXPECT_FALSE(bench_.WindowKinds.Register("winBogus", [](auto&, auto&) { return true; }));
  EXPECT_FALSE(bench_.WindowKinds.IsRegistered("winLib"));

  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(restored, (std::vector<std::string>{"Window 0:A", "Window 2:Gone", "Window 3:B"}));
  w.AddChild(new TFakeKindWindow(bench_, "C"));
  QPointer<TRecordingEditor> plain = new TRecordingEditor(bench_);  // a window of no kind
  w.AddChild(plain);
  auto editors = [&w] {
    int n = 0;
    for (QMdiSubWindow* sub : w.MdiArea()->subWindowList())
      if (dynamic_cast<TFakeKindWindow*>(sub->widget()) != nullptr) ++n;
    return n;
  };
  EXPECT_EQ(editors(), 3);

  w.Trigger(TCommand::CloseProject);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(editors(), 0);
  EXPECT_TRUE(plain.isNull());
  const platform::TIniFile ini(dir_.File("p.qxl.ini"));
  EXPECT_EQ(ini.ReadInteger("PRJMAN", "WINCOUNT", -1), 3);
  std::vector<std::string> saved;
  for (int i = 0; i < 4; ++i) {
    const std::string section = "Window " + std::to_string(i);
    saved.push_back(ini.ReadString(section, "Type", "-") + ":" + ini.ReadString(section, "Class", "-"));
  }
  EXPECT_EQ(saved, (std::vector<std::string>{"winClass:A", "winClass:B", "winClass:C", "-:-"}));
  w.Closing = true;
}

// Project > Close takes the editor windows away: the Edit group's commands that they had
// enabled are disabled with them.
TEST_F(ShellWindowsTest, CloseDisablesTheEditCommandsOfTheClosedWindows) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, "project P is\n  import SysLib;\nend P;\n"), 0)
      << dir_.Read("qxlc.err");
  UseTheInstallation();
  struct TOneFile final : shell::IFileChooser {
    std::optional<std::string> ChooseFile(const shell::TFileRequest&) override { return File; }
    std::string File;
  } files;
  files.File = dir_.File("p.qxl.qxb");
  bench_.Files = &files;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  // An editor window's activation enables what it can do.
  bench_.Commands.SetCanIns(true);
  bench_.Commands.SetCanDel(true);
  bench_.Commands.SetCanEdit(true);
  bench_.Commands.SetCanUndo(true);
  bench_.Commands.SetCanAlign(true);
  bench_.Commands.SetCanMove(true);
  w.Trigger(TCommand::CloseProject);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  ASSERT_FALSE(bench_.ProjectBase.IsOpen());
  for (TCommand c : {TCommand::Add, TCommand::Insert, TCommand::Delete, TCommand::Edit,
                     TCommand::EditAsText, TCommand::Undo, TCommand::Align, TCommand::Copy}) {
    EXPECT_FALSE(w.Action(c)->isEnabled()) << static_cast<int>(c);
    if (QToolButton* b = w.Button(c)) {
      EXPECT_FALSE(b->isEnabled()) << static_cast<int>(c);
    }
  }
  EXPECT_FALSE(w.Button(TCommand::Up)->isVisible());
  shell::SaveScreen(w, "main_window_after_close");
  w.Closing = true;
}

// Print and Save As start in the open project's folder and propose a name; the file dialog is
// large enough for its columns.
TEST_F(ShellWindowsTest, PrintAndSaveAsStartInTheProjectsFolderWithAName) {
  ASSERT_EQ(qxtest::CompileQxl(dir_, "project P is\n  import SysLib;\nend P;\n"), 0)
      << dir_.Read("qxlc.err");
  UseTheInstallation();
  struct TRecordingFiles final : shell::IFileChooser {
    std::optional<std::string> ChooseFile(const shell::TFileRequest& request) override {
      Requests.push_back(request);
      if (Requests.size() == 1) return File;
      return std::nullopt;
    }
    std::string File;
    std::vector<shell::TFileRequest> Requests;
  } files;
  files.File = dir_.File("p.qxl.qxb");
  bench_.Files = &files;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  auto* editor = new TRecordingEditor(bench_);
  editor->setWindowTitle("Structure - [Room]");
  w.AddChild(editor);
  QApplication::processEvents();
  w.Trigger(TCommand::Print);
  w.Trigger(TCommand::ProjectSaveAs);
  ASSERT_EQ(files.Requests.size(), 3u);
  const shell::TFileRequest& print = files.Requests[1];
  EXPECT_EQ(print.InitialDir, dir_.Path());
  EXPECT_EQ(print.InitialFile, "Room.pdf");
  const shell::TFileRequest& saveAs = files.Requests[2];
  EXPECT_EQ(saveAs.InitialDir, dir_.Path());
  EXPECT_EQ(saveAs.InitialFile, "p.qxl.qxb");

  auto dialog = shell::MakeFileDialog(saveAs, &w);
  dialog->show();
  QApplication::processEvents();
  const QSize room = w.screen()->availableSize() * 9 / 10;
  EXPECT_GE(dialog->width(), std::min(800, room.width()));
  EXPECT_GE(dialog->height(), std::min(500, room.height()));
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), dir_.Path());
  ASSERT_FALSE(dialog->selectedFiles().isEmpty());
  EXPECT_EQ(QFileInfo(dialog->selectedFiles().front()).fileName(), QStringLiteral("p.qxl.qxb"));
  auto* view = dialog->findChild<QTreeView*>("treeView");
  ASSERT_NE(view, nullptr);
  ASSERT_GE(view->header()->count(), 4);
  const int last = view->header()->count() - 1;
  EXPECT_LE(view->header()->sectionPosition(last) + view->header()->sectionSize(last),
            view->viewport()->width())
      << "the date column is cut";
  shell::SaveScreen(*dialog, "file_dialog_save_as");
  dialog->hide();
  w.Trigger(TCommand::CloseProject);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  w.Closing = true;
}

// An editor window of the test bench kind, as the project editors' ShowTestBench makes it.
class TFakeBenchWindow final : public shell::TideWinTempl {
 public:
  using TideWinTempl::TideWinTempl;
  std::string LayoutType() const override { return "winTestbed"; }
};

// New driven by the answer script (name, a browsed folder, Create) puts the test bench window
// 10 pixels right of the project manager; the project manager's commands follow the selected
// node in the main window and its context menu, Add makes a constant and opens its editor as
// new, Edit on a library opens its window, Delete asks and checks.
TEST_F(ShellWindowsTest, NewFromTheScriptAndTheProjectManagersCommands) {
  std::filesystem::create_directories(dir_.File("work"));
  dir_.Write("script", "new name demo\nnew browse " + dir_.File("work") +
                           "\nnew create\nbox Yes Confirm\n");
  script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(dir_.File("script")));
  messages_ = std::make_unique<shell::TQtMessages>(script_.get());
  model::TShellServices services;
  services.Messages = messages_.get();
  services.Progress = &progress_;
  scope_.reset();
  scope_ = std::make_unique<model::TShellServicesScope>(services);
  UseTheInstallation();
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  std::vector<std::string> opened;
  bench_.PrjEditors.ShowTestBench = [&] {
    opened.push_back("test bench");
    w.AddChild(new TFakeBenchWindow(bench_))->resize(120, 90);
  };
  bench_.PrjEditors.EditConstant = [&](core::TObjId, bool isNew) {
    opened.push_back(isNew ? "new constant" : "constant");
    return true;
  };
  bench_.PrjEditors.OpenLibrary = [&](const std::string& name) { opened.push_back("library " + name); };

  w.Trigger(TCommand::ProjectNew);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(bench_.Config->ProjectFile, dir_.File("work/demo/demo.qxb"));
  shell::TPrjMan* manager = nullptr;
  QMdiSubWindow* managerFrame = nullptr;
  QMdiSubWindow* benchFrame = nullptr;
  for (QMdiSubWindow* sub : w.MdiArea()->subWindowList()) {
    if (auto* m = dynamic_cast<shell::TPrjMan*>(sub->widget())) {
      manager = m;
      managerFrame = sub;
    }
    if (dynamic_cast<TFakeBenchWindow*>(sub->widget()) != nullptr) benchFrame = sub;
  }
  ASSERT_TRUE(manager != nullptr && benchFrame != nullptr);
  EXPECT_EQ(benchFrame->geometry().left(), managerFrame->geometry().right() + 11);
  EXPECT_EQ(benchFrame->geometry().top(), managerFrame->geometry().top());
  EXPECT_EQ(manager->windowTitle().toStdString(), "Project Manager - [demo]");
  // A read-only project says so under the tree.
  EXPECT_EQ(manager->StatusText()->text(), QString());
  bench_.ProjectBase.PrjH->ReadOnly = true;
  manager->Reload();
  EXPECT_EQ(manager->StatusText()->text(), QStringLiteral(" - ReadOnly !"));
  bench_.ProjectBase.PrjH->ReadOnly = false;
  manager->Reload();
  EXPECT_EQ(manager->StatusText()->text(), QString());

  w.activateWindow();  // the dialog had it
  QApplication::processEvents();
  w.MdiArea()->setActiveSubWindow(managerFrame);
  QApplication::processEvents();
  ASSERT_EQ(w.ActiveEditor(), manager);
  manager->SelectNode(shell::TPrjGroup::Constants, -1);
  EXPECT_TRUE(w.Action(TCommand::Add)->isEnabled());
  EXPECT_FALSE(w.Action(TCommand::Insert)->isEnabled());
  w.Trigger(TCommand::Add);
  ASSERT_EQ(bench_.ProjectBase.CNL->Count(), 1);
  ASSERT_NE(manager->Tree()->currentItem(), nullptr);
  EXPECT_EQ(manager->Tree()->currentItem()->text(0).toStdString(), "globConst_1");
  EXPECT_TRUE(w.Action(TCommand::Delete)->isEnabled());

  // "New continuous device class": on the classes, a new class selected and its window asked for.
  bench_.PrjEditors.EditClass = [&](core::TObjId) {
    opened.push_back("class");
    return true;
  };
  // Then the class's behaviour "Equations_1" is asked for, after the class window.
  bench_.PrjEditors.OpenClassBehaviour = [&](core::TObjId cls, core::TObjId behaviour) {
    auto obj = model::LoadSchemaObject(bench_.ProjectBase, behaviour);
    auto* named = dynamic_cast<model::TNamedObject*>(obj.get());
    ASSERT_NE(named, nullptr);
    opened.push_back("behaviour " + named->Name->Value + " of " +
                     manager->Tree()->currentItem()->text(0).toStdString() +
                     (core::ObjIdEqual32(cls, manager->Rules().IdOf(*manager->Selected())) ? ""
                                                                                            : "?"));
  };
  manager->SelectNode(shell::TPrjGroup::Classes, -1);
  EXPECT_TRUE(w.Action(TCommand::AddCont)->isEnabled());
  const int classes = bench_.ProjectBase.CL->Count();
  w.Trigger(TCommand::AddCont);
  EXPECT_EQ(bench_.ProjectBase.CL->Count(), classes + 1);
  ASSERT_NE(manager->Tree()->currentItem(), nullptr);
  EXPECT_EQ(manager->Tree()->currentItem()->text(0).toStdString(),
            "Class_" + std::to_string(classes + 1));
  ASSERT_GE(opened.size(), 2u);
  EXPECT_EQ(opened[opened.size() - 2], "class");
  EXPECT_EQ(opened.back(), "behaviour Equations_1 of Class_" + std::to_string(classes + 1));

  manager->SelectNode(shell::TPrjGroup::Libraries, 0);
  EXPECT_EQ(manager->Tree()->currentItem()->text(0).toStdString(), "SysLib");
  EXPECT_FALSE(w.Action(TCommand::Delete)->isEnabled());
  QMenu* menu = manager->ContextMenu();
  std::vector<std::string> states;
  for (QAction* a : menu->actions())
    states.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
  EXPECT_EQ(states, (std::vector<std::string>{"&Add", "&Insert", "&Delete (off)", "&Edit"}));
  manager->Tree()->expandAll();
  // Every node carries its group's picture; a class without an icon of its own the class picture.
  const char* const groupIcons[] = {"UMLCLASS", "CONICO", "FPICO", "UMLITF", "TREEICO", "LIBICO"};
  for (int i = 0; i < manager->Tree()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = manager->Tree()->topLevelItem(i);
    SCOPED_TRACE(top->text(0).toStdString());
    EXPECT_EQ(top->icon(0).cacheKey(), shell::WorkbenchIcon(groupIcons[i]).cacheKey());
    for (int k = 0; k < top->childCount(); ++k)
      EXPECT_EQ(top->child(k)->icon(0).cacheKey(), top->icon(0).cacheKey());
  }
  EXPECT_EQ(manager->windowIcon().cacheKey(), shell::WorkbenchIcon("prjico").cacheKey());
  shell::SaveScreen(*manager, "project_manager_tree");
  menu->popup(manager->mapToGlobal(QPoint(40, 40)));
  QApplication::processEvents();
  shell::SaveScreen(*menu, "project_manager_menu");
  menu->hide();
  w.Trigger(TCommand::Edit);

  // The go-to message for a global constant selects it here.
  manager->SelectNode(shell::TPrjGroup::Classes, -1);
  bench_.GotoObjectId = core::NilObjId;
  bench_.GotoElementId = manager->Rules().IdOf({shell::TPrjGroup::Constants, 0, ""});
  manager->PostMessage(shell::WM_GOTOOBJECT);
  QApplication::processEvents();
  EXPECT_EQ(manager->Tree()->currentItem()->text(0).toStdString(), "globConst_1");

  // Closed alone, the project manager stays.
  managerFrame->close();
  QApplication::processEvents();
  EXPECT_TRUE(managerFrame->isVisible());

  // Export as text into the chosen file (in batch mode no editor is started).
  struct TOneFile final : shell::IFileChooser {
    std::optional<std::string> ChooseFile(const shell::TFileRequest& r) override {
      Titles.push_back(r.Title);
      return File;
    }
    std::string File;
    std::vector<std::string> Titles;
  } files;
  files.File = dir_.File("work/out.qxl");
  bench_.Files = &files;
  setenv("QX_BATCH", "1", 1);
  w.Trigger(TCommand::ExportQXL);
  unsetenv("QX_BATCH");
  bench_.Files = nullptr;
  EXPECT_EQ(files.Titles, (std::vector<std::string>{"Export project as text to"}));
  EXPECT_NE(dir_.Read("work/out.qxl").find("globConst_1"), std::string::npos);

  manager->SelectNode(shell::TPrjGroup::Constants, 0);
  w.Trigger(TCommand::Delete);  // "box Yes Confirm"
  EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"test bench", "new constant", "class",
                                              "behaviour Equations_1 of Class_1", "library SysLib"}));
  manager->Core().CloseUndoSteps();  // the window goes with the main window, not by a close
  w.Closing = true;
  bench_.ProjectBase.EndWork(false);
}


// A folder whose file system can fill: a small tmpfs mounted on it where the tests may mount one,
// else the platform seam, which answers "No space left on device" to every write into a file
// opened there once the folder is full.
class TFillableFolder final : public platform::TSysCalls {
 public:
  // How the folder fills: a file system of its own where one can be mounted, or the seam alone.
  enum class TFilling { MountWherePossible, Seam };
  explicit TFillableFolder(std::string folder, TFilling filling = TFilling::MountWherePossible)
      : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    mounted_ = filling == TFilling::MountWherePossible &&
               ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") == 0;
    if (!mounted_) seam_ = std::make_unique<platform::TSysCallsScope>(*this);
  }
  ~TFillableFolder() override {
    seam_.reset();
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TFillableFolder(const TFillableFolder&) = delete;
  TFillableFolder& operator=(const TFillableFolder&) = delete;
  bool Mounted() const { return mounted_; }
  // Every byte left is taken.
  void Fill() {
    if (!mounted_) {
      std::lock_guard<std::mutex> lock(mutex_);
      full_ = true;
      return;
    }
    const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2)
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    ::close(fd);
  }
  void Free() {
    std::lock_guard<std::mutex> lock(mutex_);
    full_ = false;
    if (mounted_) ::unlink((folder_ + "/filler").c_str());
  }

  int Open(const char* path, int flags, int mode) override {
    const int fd = TSysCalls::Open(path, flags, mode);
    if (fd >= 0 && std::string_view(path).starts_with(folder_ + "/")) {
      std::lock_guard<std::mutex> lock(mutex_);
      inside_.insert(fd);
    }
    return fd;
  }
  int Close(int fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inside_.erase(fd);
    }
    return TSysCalls::Close(fd);
  }
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    return Full(fd) ? NoSpace() : TSysCalls::Write(fd, buffer, count);
  }
  std::int64_t PWrite(int fd, const void* buffer, std::size_t count, std::int64_t at) override {
    return Full(fd) ? NoSpace() : TSysCalls::PWrite(fd, buffer, count, at);
  }
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t at) override {
    return Full(fd) ? NoSpace() : TSysCalls::PWriteV(fd, buffers, count, at);
  }

 private:
  bool Full(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    return full_ && inside_.count(fd) != 0;
  }
  static std::int64_t NoSpace() {
    errno = ENOSPC;
    return -1;
  }
  std::string folder_;
  bool mounted_ = false;
  std::unique_ptr<platform::TSysCallsScope> seam_;  // in force when no file system was mounted
  std::mutex mutex_;                                // guards full_ and inside_
  bool full_ = false;
  std::set<int> inside_;  // the descriptors of files in the folder
};

// Project > Save on a full disk says so, naming the file and the cause, and the project stays open
// and changed; a Close whose save fails does not close; a Close without saving closes after
// saying that the window layout could not be written; the project then opens as it was last
// saved.
TEST_F(ShellWindowsTest, ASaveOnAFullDiskSaysSoAndItsCloseKeepsTheProject) {
  TFillableFolder disk(dir_.File("disk"));
  const std::string file = dir_.File("disk/p.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  const std::string noSpace = std::strerror(ENOSPC);
  const std::string notSaved = "Project saving error: The project " + file +
                               " was not saved: " + noSpace + "\n" + shell::kMsgSaveAgainOrSaveAs;
  dir_.Write("script",
             "box Ok Project saving error\n"                    // Save
             "box Yes Confirm\nbox Ok Project saving error\n"   // Close, saving
             "box No Confirm\nbox Ok Window layout not saved\n");  // Close, not saving
  script_ = std::make_unique<shell::TUiScript>(platform::TAnswerScript(dir_.File("script")));
  messages_ = std::make_unique<shell::TQtMessages>(script_.get());
  model::TShellServices services;
  services.Messages = messages_.get();
  services.Progress = &progress_;
  scope_.reset();
  scope_ = std::make_unique<model::TShellServicesScope>(services);
  UseTheInstallation();
  struct TTheProject final : shell::IFileChooser {
    std::optional<std::string> ChooseFile(const shell::TFileRequest&) override { return File; }
    std::string File;
  } chooser;
  chooser.File = file;
  bench_.Files = &chooser;
  bench_.PrjEditors.EditConstant = [](core::TObjId, bool) { return true; };
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  auto* manager = dynamic_cast<shell::TPrjMan*>(bench_.ProjectManager);
  ASSERT_NE(manager, nullptr);
  w.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(manager->parentWidget()));
  QApplication::processEvents();
  manager->SelectNode(shell::TPrjGroup::Constants, -1);
  w.Trigger(TCommand::Add);
  ASSERT_EQ(bench_.ProjectBase.CNL->Count(), 1);
  // The main window's timer offers Save once the project has changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!w.Action(TCommand::ProjectSave)->isEnabled() &&
         std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(w.Action(TCommand::ProjectSave)->isEnabled());
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  disk.Fill();
  w.Trigger(TCommand::ProjectSave);
  ASSERT_FALSE(script_->Shown().empty());
  EXPECT_EQ(script_->Shown().back(), notSaved);
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_TRUE(bench_.ProjectBase.IsChanged());
  EXPECT_TRUE(w.Action(TCommand::ProjectSave)->isEnabled());
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  shell::SaveScreen(w, "full_disk_save");

  // "Save changes?" Yes: the save fails again, and nothing of the project goes.
  w.Trigger(TCommand::CloseProject);
  EXPECT_EQ(script_->Shown().back(), notSaved);
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(bench_.ProjectManager, manager);
  EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 1);
  EXPECT_EQ(bench_.Config->ProjectFile, file);

  // No: the change goes, and so does the layout, which is said.
  w.Trigger(TCommand::CloseProject);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(script_->Shown().back(),
            std::string(shell::kCaptionLayoutNotSaved) +
                ": The window layout of the project could not be saved to " +
                dir_.File("disk/p.ini") + ": " + noSpace + "\n" + shell::kMsgLayoutOnly);

  // With room again the project opens as it was last saved, and closes without a question.
  disk.Free();
  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 0);
  EXPECT_FALSE(bench_.ProjectBase.IsChanged());
  w.Trigger(TCommand::CloseProject);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  bench_.Files = nullptr;
  w.Closing = true;
}


// A save that found the disk full leaves the project as it was last saved and its changes in the
// workbench: once there is room, Save, Close > Yes and Exit > Yes each save it; the box of the
// failed save says what can be done. The disk fills through the platform seam (ENOSPC while full).
TEST_F(ShellWindowsTest, ASaveThatFoundTheDiskFullSavesOnceThereIsRoom) {
  enum class TWay { Save, CloseYes, ExitYes };
  const struct {
    TWay way;
    const char* name;
    const char* answers;  // after the failed save's box
  } ways[] = {
      {TWay::Save, "Save", ""},
      {TWay::CloseYes, "Close > Yes", "box Yes Confirm\n"},
      {TWay::ExitYes, "Exit > Yes", "box Yes Confirm\n"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string folder = dir_.File(std::string("disk-") + std::to_string(int(way.way)));
    TFillableFolder disk(folder, TFillableFolder::TFilling::Seam);
    const std::string file = folder + "/p.qxb";
    std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
    AnswerWith(std::string("box Ok Project saving error\n") + way.answers);
    UseTheInstallation();
    struct TTheProject final : shell::IFileChooser {
      std::optional<std::string> ChooseFile(const shell::TFileRequest&) override { return File; }
      std::string File;
    } chooser;
    chooser.File = file;
    bench_.Files = &chooser;
    {
      shell::TMainQX3W w(bench_, script_.get());
      w.show();
      OpenAndAddAConstant(w);
      if (HasFatalFailure()) return;
      disk.Fill();
      w.Trigger(TCommand::ProjectSave);
      ASSERT_EQ(script_->Shown().size(), 1u);
      EXPECT_EQ(script_->Shown().back(), "Project saving error: The project " + file +
                                             " was not saved: " + std::strerror(ENOSPC) + "\n" +
                                             shell::kMsgSaveAgainOrSaveAs);
      EXPECT_TRUE(bench_.ProjectBase.IsChanged());
      if (way.way == TWay::Save) shell::SaveScreen(w, "full_disk_save_again");

      disk.Free();
      switch (way.way) {
        case TWay::Save:
          w.Trigger(TCommand::ProjectSave);
          EXPECT_FALSE(bench_.ProjectBase.IsChanged());
          EXPECT_FALSE(w.Action(TCommand::ProjectSave)->isEnabled());
          w.Trigger(TCommand::CloseProject);  // asks nothing: all is saved
          break;
        case TWay::CloseYes:
          w.Trigger(TCommand::CloseProject);
          break;
        case TWay::ExitYes:
          EXPECT_TRUE(w.close());
          break;
      }
      EXPECT_FALSE(bench_.ProjectBase.IsOpen());
      EXPECT_EQ(script_->Shown().size(), way.way == TWay::Save ? 1u : 2u);
      w.Closing = true;
    }
    bench_.Files = nullptr;
    EXPECT_EQ(ConstantsOf(file), 1);
  }
}

// Save As writes the open project with its unsaved changes to another disk while the project's
// own disk is full and its save has failed; the copy opens in its place and the old file keeps
// its last save.
TEST_F(ShellWindowsTest, SaveAsAfterASaveOnAFullDiskCopiesTheChangesElsewhere) {
  TFillableFolder disk(dir_.File("disk"), TFillableFolder::TFilling::Seam);
  const std::string file = dir_.File("disk/p.qxb");
  const std::string copy = dir_.File("elsewhere/q.qxb");
  std::filesystem::create_directories(dir_.File("elsewhere"));
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  // The failed save; the old project's layout, which cannot be written to the full disk as it
  // closes.
  AnswerWith(std::string("box Ok Project saving error\nbox Ok ") + shell::kCaptionLayoutNotSaved +
             "\n");
  UseTheInstallation();
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  chooser.SaveAs = copy;
  bench_.Files = &chooser;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  OpenAndAddAConstant(w);
  if (HasFatalFailure()) return;
  disk.Fill();
  w.Trigger(TCommand::ProjectSave);
  ASSERT_EQ(script_->Shown().size(), 1u);
  w.Trigger(TCommand::ProjectSaveAs);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(bench_.Config->ProjectFile, copy);
  EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 1);
  EXPECT_FALSE(bench_.ProjectBase.IsChanged());
  EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
  w.Trigger(TCommand::CloseProject);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  disk.Free();
  EXPECT_EQ(ConstantsOf(copy), 1);
  EXPECT_EQ(ConstantsOf(file), 0);
  bench_.Files = nullptr;
  w.Closing = true;
}

// Rename refused across file systems for the compiled base (the seam's answer, or a real other
// file system).
class TNoCrossDeviceRename final : public platform::TSysCalls {
 public:
  int Rename(const char* from, const char* to) override {
    if (std::string_view(from).ends_with(".qxl.qxb")) {
      errno = EXDEV;
      return -1;
    }
    return TSysCalls::Rename(from, to);
  }
};

// Import of the text `text` into a new project "decay.qxb" in `folder`, with rename refused
// across file systems by the seam when `refuseRename`: the compiled base is copied beside the
// project and synced before it takes the project's name, and nothing is left behind.
void ImportsAcrossFileSystems(ShellWindowsTest& test, shell::TWorkbench& bench,
                              const std::string& folder, const std::string& text,
                              bool refuseRename) {
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/decay.qxb";
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  std::ofstream(text) << "project Decay is\n  import SysLib;\n  constant\n    k: double := "
                         "1.0;\nend Decay;\n";
  struct TChooser final : shell::IFileChooser {
    std::optional<std::string> ChooseFile(const shell::TFileRequest& r) override {
      return r.Title == "Open" ? Open : Text;
    }
    std::string Open, Text;
  } chooser;
  chooser.Open = file;
  chooser.Text = text;
  bench.Files = &chooser;
  shell::TSystemRunner runner;
  bench.Runner = &runner;
  shell::TMainQX3W w(bench, test.Script());
  w.show();
  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench.ProjectBase.IsOpen());
  const std::string before = ShellWindowsTest::Bytes(file);
  {
    TNoCrossDeviceRename noRename;
    std::optional<platform::TSysCallsScope> seam;
    if (refuseRename) seam.emplace(noRename);
    w.Trigger(TCommand::ImportQXL);
  }
  EXPECT_TRUE(test.Script()->Shown().empty()) << test.Script()->Shown().front();
  ASSERT_TRUE(bench.ProjectBase.IsOpen());
  EXPECT_EQ(bench.Config->ProjectFile, file);
  EXPECT_EQ(bench.ProjectBase.CNL->Count(), 1);
  EXPECT_TRUE(ShellWindowsTest::Bytes(folder + "/decay.bak") == before);
  EXPECT_FALSE(std::filesystem::exists(text + ".qxb"));
  EXPECT_FALSE(std::filesystem::exists(file + ".part"));
  w.Trigger(TCommand::CloseProject);
  bench.Files = nullptr;
  bench.Runner = nullptr;
  w.Closing = true;
}

// The compiler's environment: the build's installation, in batch mode; put back afterwards.
class TCompilerEnvironment {
 public:
  TCompilerEnvironment() {
    Set("QX_SYS", std::filesystem::path(QX_LIB_DIR).parent_path().string());
    Set("QX_BATCH", "1");
  }
  ~TCompilerEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  TCompilerEnvironment(const TCompilerEnvironment&) = delete;
  TCompilerEnvironment& operator=(const TCompilerEnvironment&) = delete;

 private:
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // names, old values
};

TEST_F(ShellWindowsTest, ImportWhoseCompiledBaseCannotBeRenamedAcrossDisksReplacesTheProject) {
  UseTheInstallation();
  TCompilerEnvironment environment;
  std::filesystem::create_directories(dir_.File("texts"));
  ImportsAcrossFileSystems(*this, bench_, dir_.File("prj"), dir_.File("texts/export.qxl"), true);
}

TEST_F(ShellWindowsTest, ImportOfATextOnAnotherFileSystemReplacesTheProject) {
  struct stat shm {}, own {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.Path().c_str(), &own) != 0 ||
      shm.st_dev == own.st_dev)
    GTEST_SKIP() << "/dev/shm is missing or on the test folder's file system";
  UseTheInstallation();
  TCompilerEnvironment environment;
  const std::string texts = "/dev/shm/qx-import-" + std::to_string(::getpid());
  std::filesystem::create_directories(texts);
  ImportsAcrossFileSystems(*this, bench_, dir_.File("prj"), texts + "/export.qxl", false);
  std::filesystem::remove_all(texts);
}

// The project's file or folder changed under the workbench: Save and Close > Yes write nothing
// into whatever now carries the project's name and say what happened. Where the project's own
// file still lives (deleted with its folder, or moved aside by another file), Save As keeps the
// changes; so does it, and Export to QXL too, where another program wrote over the file in place,
// which is left as that program wrote it. No box advises closing without saving.
TEST_F(ShellWindowsTest, ASaveNoticesThatTheProjectsFileChangedUnderIt) {
  enum class TChange { FolderDeleted, FileReplaced, FileOverwritten };
  const struct {
    TChange change;
    const char* name;
    const char* why;
  } cases[] = {
      {TChange::FolderDeleted, "folder deleted",
       "its file or folder was deleted or moved since the project was opened, and nothing was "
       "written.\n"},
      {TChange::FileReplaced, "file replaced (mv)",
       "another file took its name since the project was opened, and nothing was written into "
       "it.\n"},
      {TChange::FileOverwritten, "file overwritten (cp)",
       "another program wrote into its file since the project was opened, and nothing more was "
       "written into it.\n"},
  };
  UseTheInstallation();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.File("prj-" + std::to_string(int(c.change)));
    const std::string file = folder + "/p.qxb";
    const std::string other = dir_.File("other-" + std::to_string(int(c.change)) + ".qxb");
    const std::string copy = dir_.File("kept-" + std::to_string(int(c.change)) + ".qxb");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
    // Another project: the system library, of the same size but other bytes.
    std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/SysLib.qxb", other);
    const bool keepsOwnFile = c.change != TChange::FileOverwritten;
    const std::string notSaved = "Project saving error: The project " + file + " was not saved: " +
                                 c.why +
                                 (keepsOwnFile ? std::string(shell::kMsgSaveAsElsewhere)
                                               : std::string(shell::kMsgRewrittenUnder) + "\n" +
                                                     shell::kMsgCopyRefusedExport);
    // Save; Close > Yes; then Save As (the deleted folder's layout is not asked for), and for a
    // file another program wrote, Export to QXL first.
    std::string script = "box Ok Project saving error\nbox Yes Confirm\nbox Ok Project saving error\n";
    AnswerWith(script);
    TOpenOrSaveAs chooser;
    chooser.Open = file;
    chooser.SaveAs = copy;
    bench_.Files = &chooser;
    shell::TMainQX3W w(bench_, script_.get());
    w.show();
    OpenAndAddAConstant(w);
    if (HasFatalFailure()) return;
    switch (c.change) {
      case TChange::FolderDeleted:
        std::filesystem::remove_all(folder);
        break;
      case TChange::FileReplaced:
        ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
        break;
      case TChange::FileOverwritten:
        std::filesystem::copy_file(other, file, std::filesystem::copy_options::overwrite_existing);
        break;
    }
    const std::string there = Bytes(file);
    w.Trigger(TCommand::ProjectSave);
    ASSERT_EQ(script_->Shown().size(), 1u);
    EXPECT_EQ(script_->Shown().back(), notSaved);
    EXPECT_TRUE(bench_.ProjectBase.IsChanged());
    w.Trigger(TCommand::CloseProject);
    EXPECT_EQ(script_->Shown().back(), notSaved);
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    EXPECT_TRUE(Bytes(file) == there);
    // No box advises throwing the changes away: the ones the box names still write them.
    EXPECT_EQ(notSaved.find("without saving"), std::string::npos);
    if (keepsOwnFile) {
      w.Trigger(TCommand::ProjectSaveAs);
      ASSERT_TRUE(bench_.ProjectBase.IsOpen());
      EXPECT_EQ(bench_.Config->ProjectFile, copy);
      EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 1);
      EXPECT_FALSE(bench_.ProjectBase.IsChanged());
    } else {
      // Both roads the box names write the change: Export to QXL, then Save As.
      const std::string text = dir_.File("exported-" + std::to_string(int(c.change)) + ".qxl");
      chooser.SaveAs = text;
      setenv("QX_BATCH", "1", 1);  // no editor shows the text
      w.Trigger(TCommand::ExportQXL);
      unsetenv("QX_BATCH");
      EXPECT_NE(Bytes(text).find("globConst_1"), std::string::npos) << Bytes(text);
      chooser.SaveAs = copy;
      w.Trigger(TCommand::ProjectSaveAs);
      ASSERT_TRUE(bench_.ProjectBase.IsOpen());
      EXPECT_EQ(bench_.Config->ProjectFile, copy);
      EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 1);
    }
    w.Trigger(TCommand::CloseProject);
    EXPECT_FALSE(bench_.ProjectBase.IsOpen());
    // Nothing of the workbench went into the file that carries the project's name now, nor will
    // its next open roll it back with the old project's pages.
    EXPECT_TRUE(Bytes(file) == there);
    EXPECT_FALSE(std::filesystem::exists(file + ".und"));
    if (c.change != TChange::FolderDeleted) {
      EXPECT_EQ(ConstantsOf(file), 0);
    }
    EXPECT_EQ(ConstantsOf(copy), 1);
    bench_.Files = nullptr;
    w.Closing = true;
  }
}

}  // namespace

namespace {

// The platform seam refusing every writable open of one file, as a file the user may not write.
class TNoWritableOpen final : public platform::TSysCalls {
 public:
  explicit TNoWritableOpen(std::string file) : file_(std::move(file)) {}
  int Open(const char* path, int flags, int mode) override {
    if (file_ == path && (flags & O_ACCMODE) != O_RDONLY) {
      errno = EACCES;
      return -1;
    }
    return TSysCalls::Open(path, flags, mode);
  }

 private:
  std::string file_;
};

}  // namespace

// A project opened read-only offers no Add, Insert or Delete in its project manager: the command
// is disabled, and asking for it anyway changes nothing and shows no box.
TEST_F(ShellWindowsTest, AReadOnlyProjectOffersNoAdd) {
  const std::string file = dir_.File("ro.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  TNoWritableOpen noWrite(file);
  platform::TSysCallsScope seam(noWrite);
  AnswerWith("box Ok Read-only project\n");
  UseTheInstallation();
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  bench_.PrjEditors.EditConstant = [](core::TObjId, bool) { return true; };
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  ASSERT_TRUE(bench_.ProjectBase.ReadOnly());
  auto* manager = dynamic_cast<shell::TPrjMan*>(bench_.ProjectManager);
  ASSERT_NE(manager, nullptr);
  w.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(manager->parentWidget()));
  QApplication::processEvents();
  for (shell::TPrjGroup group :
       {shell::TPrjGroup::Constants, shell::TPrjGroup::Classes, shell::TPrjGroup::Functions}) {
    manager->SelectNode(group, -1);
    QApplication::processEvents();
    EXPECT_FALSE(w.Action(TCommand::Add)->isEnabled());
    w.Trigger(TCommand::Add);
  }
  EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 0);
  ASSERT_EQ(script_->Shown().size(), 1u) << script_->Shown().back();
  shell::SaveScreen(w, "read_only_project_no_add");
  w.Trigger(TCommand::CloseProject);
  bench_.Files = nullptr;
  w.Closing = true;
}

// A project whose disk is full opens read-only with a box that says the disk is full, not that
// its file or folder is not writable.
TEST_F(ShellWindowsTest, AProjectOpenedOnAFullDiskSaysTheDiskIsFull) {
  TFillableFolder disk(dir_.File("full"), TFillableFolder::TFilling::Seam);
  const std::string file = dir_.File("full/p.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  AnswerWith("box Ok Read-only project\n");
  UseTheInstallation();
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  disk.Fill();
  w.Trigger(TCommand::ProjectOpen);
  ASSERT_TRUE(bench_.ProjectBase.IsOpen());
  ASSERT_EQ(script_->Shown().size(), 1u);
  EXPECT_EQ(script_->Shown().front(), "Read-only project: " +
                                          std::string(shell::kMsgOpenedReadOnlyDiskFull) + " (" +
                                          std::strerror(ENOSPC) + ") - [" + file + "]");
  w.Trigger(TCommand::CloseProject);
  disk.Free();
  bench_.Files = nullptr;
  w.Closing = true;
}

// ---- The workbench's torture trial -------------------------------------------------------------
//
// Random sequences of what a user does (add a constant, Save, Save As, Close > Yes and > No,
// reopen, leave the project as a kill -9 would leave its files) mixed with faults of the platform
// seam (EIO or ENOSPC at a write, sync, truncate or stat of the project's folder, once or until
// the step ends) and changes of the project's file by another program. After every step: the
// project's files, as they lie on disk, open at a state a save made (the last one reported done,
// or one tried since); and where a change of the file by another program refuses a save, the
// advice of the box (Save As, else Export to QXL) writes the user's change. Seeded: a failure
// names its seed, and QX_TRIAL_SEED runs that sequence alone.

namespace {

// Faults of the platform seam on the files of one folder: the n-th call of the armed kind fails
// with the armed error, once or until cleared.
class TFaultySeam final : public platform::TSysCalls {
 public:
  enum class TKind { Write, Sync, Truncate, Stat, Read, Open, Rename, Unlink };
  static constexpr int kKinds = 8;
  explicit TFaultySeam(std::string folder) : folder_(std::move(folder)) {}
  void Arm(TKind kind, int error, int nth, bool sticky) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    kind_ = kind;
    error_ = error;
    left_ = nth;
    sticky_ = sticky;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
  }
  int Hits() const { return hits_; }
  // After the `nth` write from now on into `file` (told by its inode), `file` and its undo file
  // are copied to `copy` and `copy`.und, as a kill at that moment leaves them; false when `file`
  // is not there. An empty `file` copies nothing.
  bool CopyAfterWrite(const std::string& file, int nth, const std::string& copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    copyLeft_ = 0;
    copied_ = false;
    std::error_code ec;
    std::filesystem::remove(copy, ec);
    std::filesystem::remove(copy + ".und", ec);
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return false;
    copyFile_ = file;
    copyTo_ = copy;
    copyDev_ = st.st_dev;
    copyIno_ = st.st_ino;
    copyLeft_ = nth;
    return true;
  }
  bool Copied() const { return copied_; }

  int Open(const char* path, int flags, int mode) override {
    if (FailsByName(TKind::Open, path)) return -1;
    const int fd = TSysCalls::Open(path, flags, mode);
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (Inside(path)) inside_.insert(fd); else inside_.erase(fd);
    }
    return fd;
  }
  int Close(int fd) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inside_.erase(fd);
    }
    return TSysCalls::Close(fd);
  }
  std::int64_t Read(int fd, void* b, std::size_t n) override {
    return Fails(TKind::Read, fd) ? -1 : TSysCalls::Read(fd, b, n);
  }
  std::int64_t PRead(int fd, void* b, std::size_t n, std::int64_t at) override {
    return Fails(TKind::Read, fd) ? -1 : TSysCalls::PRead(fd, b, n, at);
  }
  int Rename(const char* from, const char* to) override {
    if (FailsByName(TKind::Rename, from) || FailsByName(TKind::Rename, to)) return -1;
    return TSysCalls::Rename(from, to);
  }
  int Unlink(const char* path) override {
    return FailsByName(TKind::Unlink, path) ? -1 : TSysCalls::Unlink(path);
  }
  std::int64_t Write(int fd, const void* b, std::size_t n) override {
    return Fails(TKind::Write, fd) ? -1 : AfterWrite(fd, TSysCalls::Write(fd, b, n));
  }
  std::int64_t PWrite(int fd, const void* b, std::size_t n, std::int64_t at) override {
    return Fails(TKind::Write, fd) ? -1 : AfterWrite(fd, TSysCalls::PWrite(fd, b, n, at));
  }
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* b, int n, std::int64_t at) override {
    return Fails(TKind::Write, fd) ? -1 : AfterWrite(fd, TSysCalls::PWriteV(fd, b, n, at));
  }
  int FSync(int fd) override { return Fails(TKind::Sync, fd) ? -1 : TSysCalls::FSync(fd); }
  int FDataSync(int fd) override {
    return Fails(TKind::Sync, fd) ? -1 : TSysCalls::FDataSync(fd);
  }
  int FTruncate(int fd, std::int64_t length) override {
    return Fails(TKind::Truncate, fd) ? -1 : TSysCalls::FTruncate(fd, length);
  }
  int FStat(int fd, platform::TFileStat& st) override {
    return Fails(TKind::Stat, fd) ? -1 : TSysCalls::FStat(fd, st);
  }
  int Stat(const char* path, platform::TFileStat& st) override {
    return FailsByName(TKind::Stat, path) ? -1 : TSysCalls::Stat(path, st);
  }

 private:
  // A write of `written` bytes done through `fd`: the copy of CopyAfterWrite is made when it was
  // the one counted down to.
  std::int64_t AfterWrite(int fd, std::int64_t written) {
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st {};
    if (written <= 0 || copyLeft_ <= 0 || ::fstat(fd, &st) != 0 || st.st_dev != copyDev_ ||
        st.st_ino != copyIno_ || --copyLeft_ > 0)
      return written;
    std::error_code ec;
    std::filesystem::copy_file(copyFile_, copyTo_, ec);
    if (std::filesystem::exists(copyFile_ + ".und", ec))
      std::filesystem::copy_file(copyFile_ + ".und", copyTo_ + ".und", ec);
    copied_ = true;
    return written;
  }
  // A file of the folder, but for the project's settings files ("<project>.ini", its model
  // settings and their temporary names): what they hold is no save of the project.
  bool Inside(std::string_view path) const {
    return path.starts_with(folder_ + "/") &&
           path.substr(path.rfind('/') + 1).find(".ini") == std::string_view::npos;
  }
  bool Due(TKind kind) {
    if (!armed_ || kind != kind_ || --left_ > 0) return false;
    if (!sticky_) armed_ = false;
    ++hits_;
    errno = error_;
    return true;
  }
  bool FailsByName(TKind kind, const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Inside(path) && Due(kind);
  }
  bool Fails(TKind kind, int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inside_.count(fd) == 0) return false;
    const bool fail = Due(kind);
    return fail;
  }
  std::string folder_;
  std::mutex mutex_;  // guards what follows
  std::set<int> inside_;
  bool armed_ = false;
  TKind kind_ = TKind::Write;
  int error_ = EIO;
  int left_ = 0;
  bool sticky_ = false;
  int hits_ = 0;
  std::string copyFile_, copyTo_;  // CopyAfterWrite's
  dev_t copyDev_ = 0;
  ino_t copyIno_ = 0;
  int copyLeft_ = 0;
  bool copied_ = false;
};

// What a trial counted.
struct TTrialFigures {
  int sequences = 0, steps = 0, faultsArmed = 0, faultsHit = 0, outsideChanges = 0, exports = 0,
      largeProjects = 0, killsMidSave = 0, opensOverUndo = 0, losses = 0;
  // Steps recorded for cuts (a kill or a power loss between two of their system calls): drawn,
  // and reached (the step wrote into the project's files); the cuts checked on copies, those
  // after the step's last call, and those the sequence went on from.
  int cutStepsArmed = 0, cutStepsHit = 0, cutsChecked = 0, cutsAtEnd = 0, cutsGoneOn = 0;
  int timeKeptWrites = 0, secondPrograms = 0;
  // Undo files of another project put beside the closed project: drawn, and put.
  int foreignUndoArmed = 0, foreignUndoPut = 0;
};

// A small random source of its own, the same on every machine.
class TDraw {
 public:
  explicit TDraw(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  int Below(int n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<int>(state_ % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

// What a project holds, object by object: its classes' names and its constants' names with
// their values, each list in its order. A file that is missing or does not open has a fact that
// says so instead.
using TProjectFacts = std::vector<std::string>;

// A value as a fact: a number in one spelling whatever the text it was written in ("2" and "2.0"
// alike), any other expression as its text; "" for none.
std::string ValueFact(model::TPhaseVar& var) {
  if (core::IsNilObjId(var.InitValue)) return "";
  auto value = core::QXBObjCast<core::TExpression>(var.Base()->ObjectAt(var.InitValue));
  if (!value) return " = (no expression)";
  const std::string text = value->GetText();
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (!text.empty() && end != nullptr && *end == 0) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", number);
    return std::string(" = ") + buffer;
  }
  return " = " + text;
}

void AddNames(core::TqxbList* list, const std::string& kind, TProjectFacts& facts) {
  if (list == nullptr || core::IsNilObjId(list->Id())) return;
  for (std::int32_t i = 1; i <= list->Count(); ++i) {
    core::TQXBPtr<core::TQXBObj> obj = list->GetItemObject(i);
    auto* named = dynamic_cast<model::TNamedObject*>(obj.get());
    std::string fact = kind + (named != nullptr ? named->Name->Value : "(unnamed)");
    auto* var = dynamic_cast<model::TPhaseVar*>(obj.get());
    if (var != nullptr && named != nullptr) fact += ValueFact(*var);
    facts.push_back(fact);
  }
}

TProjectFacts FactsOf(model::tQXP& base) {
  TProjectFacts facts;
  try {
    AddNames(base.CL.get(), "class ", facts);
    AddNames(base.CNL.get(), "constant ", facts);
  } catch (const std::exception& e) {
    return {std::string("(cannot be read: ") + e.what() + ")"};
  }
  return facts;
}

std::string Told(const TProjectFacts& facts) {
  std::string text = std::to_string(facts.size()) + " objects:";
  for (std::size_t i = 0; i < facts.size() && i < 12; ++i) text += " " + facts[i] + ";";
  if (facts.size() > 12) text += " ...";
  return text;
}

// The project `file` opened on its own, read-only or writable.
TProjectFacts FactsOfFile(const std::string& file, bool readOnly) {
  if (!std::filesystem::exists(file)) return {"(no file)"};
  model::tQXP base;
  TProjectFacts facts = {"(does not open)"};
  if (readOnly) ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  try {
    if (base.StartWork(file, "")) facts = FactsOf(base);
  } catch (const std::exception&) {
    facts = {"(does not open)"};
  }
  if (readOnly) ::SetQXBaseMode(-1, 0, 0, 0);
  try {
    if (base.IsOpen()) base.EndWork(false);
  } catch (const std::exception&) {
  }
  return facts;
}

// The files of a project copied elsewhere as they lie (a kill -9 leaves them so) and opened
// there read-only, then writable: what it holds, the same both ways.
TProjectFacts FactsOfACopy(const std::string& file, const std::string& scratch) {
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  std::filesystem::create_directories(scratch);
  const std::string copy = scratch + "/c.qxb";
  std::filesystem::copy_file(file, copy, ec);
  if (ec) return {"(no file)"};
  if (std::filesystem::exists(file + ".und"))
    std::filesystem::copy_file(file + ".und", copy + ".und", ec);
  const TProjectFacts readOnly = FactsOfFile(copy, true);
  const TProjectFacts writable = FactsOfFile(copy, false);
  if (readOnly != writable)
    return {"(read-only open: " + Told(readOnly) + "; writable open: " + Told(writable) + ")"};
  return readOnly;
}

// The regular files of `folders` as they lie: path -> bytes.
std::map<std::string, std::string> FilesOf(const std::set<std::string>& folders) {
  std::map<std::string, std::string> files;
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().lexically_normal().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

// The files of `folders` (under `root`) as a cut leaves them: those the recorded calls touched
// as `cut` has them (a touched file it lacks is gone), the others as `others` has them. Laid
// out under `to` at their places relative to `root`, or put in place when `to` is `root`.
void LayOutCut(const std::map<std::string, std::string>& cut,
               const std::vector<std::string>& touched,
               const std::map<std::string, std::string>& others,
               const std::set<std::string>& folders, const std::string& root,
               const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool inPlace = to == root;
  if (!inPlace) fs::remove_all(to, ec);
  auto within = [&](const std::string& path) {
    return folders.count(fs::path(path).parent_path().string()) != 0;
  };
  std::set<std::string> paths;
  for (const auto& [path, bytes] : others) paths.insert(path);
  for (const std::string& path : touched) {
    if (within(path)) paths.insert(path);
  }
  for (const std::string& folder : folders) {
    fs::create_directories(to + folder.substr(root.size()), ec);
    if (inPlace) {
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.is_regular_file()) paths.insert(e.path().lexically_normal().string());
      }
    }
  }
  const std::set<std::string> changed(touched.begin(), touched.end());
  for (const std::string& path : paths) {
    if (!within(path)) continue;
    const auto& source = changed.count(path) != 0 ? cut : others;
    const std::string place = to + path.substr(root.size());
    const auto it = source.find(path);
    if (it == source.end()) {
      fs::remove(place, ec);
    } else {
      std::ofstream(place, std::ios::binary | std::ios::trunc) << it->second;
    }
  }
}

// The undo file a kill left of another project (a copy of the template with a salt of its own,
// changed and saved, then changed again and saved with the sync of its file failing, so that
// its undo file holds committed page images), put beside the closed project `file`; its bytes.
// "" (nothing put) where the project's own undo file holds a way back or no such file could be
// made. `dir` is a folder of the trial's own to make it in.
std::string BytesAsTheyLie(const std::string& file);
constexpr std::size_t kUndoSlot = 32768;  // a slot of an undo file (the size of a page)
std::string PutForeignUndo(const std::string& file, const std::string& dir, TDraw& draw) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The project's own undo file, where it holds more than its header, may hold its way back.
  if (fs::exists(file + ".und") && fs::file_size(file + ".und", ec) > kUndoSlot) return {};
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const std::string made = dir + "/made.qxb", other = dir + "/other.qxb";
  fs::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", made, ec);
  std::string undo;
  std::int32_t base = -1, user = -1;
  try {
    ::OpenQXBase(made.c_str(), &base, &user);
    if (base < 0) return {};
    const bool kept = ::KeepQXBase(base, user, other.c_str()) != 0;
    ::CloseQXBase(base, user);
    base = -1;
    if (!kept) return {};
    ::OpenQXBase(other.c_str(), &base, &user);
    if (base < 0) return {};
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 20; ++i) {
      const std::string data(static_cast<std::size_t>(100 + draw.Below(3000)),
                             static_cast<char>('a' + i % 26));
      ids.push_back(::CreateQXBObj(base, user, data.data(), 3, 0,
                                   static_cast<std::int32_t>(data.size())));
    }
    if (::SaveQXBase(base, user) == 0) throw std::runtime_error("not saved");
    for (std::uint32_t id : ids) {
      const std::string data(static_cast<std::size_t>(100 + draw.Below(3000)), 'z');
      ::WriteQXBObj(base, user, id, 3, 0, static_cast<std::int32_t>(data.size()), data.data());
    }
    {
      // The second sync of the Save (the file's, after the undo file's) fails: the images and
      // their commit record are durable, the save is not.
      qxtest::TFaultSys faults;
      faults.FailNth(platform::TSysCall::FDataSync, 2, EIO);
      platform::TSysCallsScope scope(faults);
      ::SaveQXBase(base, user);
      undo = BytesAsTheyLie(other + ".und");
    }
    ::CloseQXBase(base, user);
  } catch (const std::exception&) {
    if (base >= 0) ::CloseQXBase(base, user);
    return {};
  }
  // A header, the images and their commit record.
  if (undo.size() < 3 * kUndoSlot) return {};
  std::ofstream(file + ".und", std::ios::binary | std::ios::trunc) << undo;
  return undo;
}

// Another program on the project's files: this test program started again to run
// SecondProgram.HoldsAProjectWithChangesOfItsOwn, which opens `file` through the kernel library,
// makes objects of its own (never saved), reports them and waits to be killed.
class TSecondProgram {
 public:
  TSecondProgram() = default;
  TSecondProgram(const TSecondProgram&) = delete;
  TSecondProgram& operator=(const TSecondProgram&) = delete;
  ~TSecondProgram() { Kill(); }

  // Started, and its report read: false when it could not start or ended before reporting.
  bool Start(const std::string& file) {
    int up[2];
    if (::pipe(up) != 0) return false;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls a child of a process with threads may make before it runs the program.
      ::close(up[0]);
      if (up[1] != 3) {
        ::dup2(up[1], 3);
        ::close(up[1]);
      }
      ::setenv("QX_SECOND_PROGRAM", file.c_str(), 1);
      const int out = ::open("/dev/null", O_WRONLY);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execl(self.c_str(), self.c_str(), "--gtest_filter=SecondProgram.*", nullptr);
      ::_exit(127);
    }
    ::close(up[1]);
    from_ = up[0];
    if (pid_ < 0) return false;
    std::uint32_t head[2] = {0, 0};
    if (!Take(from_, head, sizeof head) || head[1] > 100) return false;
    Made.resize(head[1]);
    if (!Take(from_, Made.data(), Made.size() * sizeof(std::uint32_t))) return false;
    Opened = head[0] != 0;
    return true;
  }
  // kill -9, and the child reaped.
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    if (from_ >= 0) ::close(from_);
    from_ = -1;
  }

  bool Opened = false;             // its open of the file succeeded
  std::vector<std::uint32_t> Made;  // the objects it made, none saved

 private:
  static bool Take(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::read(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  pid_t pid_ = -1;
  int from_ = -1;
};

// An exported text imported again (compiled by qxlc on its own): what the project it makes holds.
TProjectFacts FactsOfAnImport(const std::string& text) {
  qxtest::TFilesDir scratch;
  std::string bytes;
  platform::ReadWholeFile(text, bytes);
  if (qxtest::CompileQxl(scratch, bytes) != 0)
    return {"(the text does not compile: " + scratch.Read("qxlc.err").substr(0, 200) + ")"};
  return FactsOfFile(scratch.File("p.qxl.qxb"), true);
}

// A file's bytes read past the platform's seam, so that a fault armed there is neither met nor
// spent by the trial's own look; empty when there is no file.
std::string BytesAsTheyLie(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The failures the running test has had so far.
int FailuresSoFar() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    failures += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failures;
}

// The broken workbenches the trial must catch, made here around the real one: the road the
// trial takes to a command misbehaves after (or before) it.
enum class TBrokenBench { None, ExportDropsAClass, CopyDropsAPage, OpenSkipsRecovery };

TBrokenBench BrokenBenchFromEnvironment() {
  const char* v = std::getenv("QX_TRIAL_BROKEN");
  const std::string name = v != nullptr ? v : "";
  if (name == "export-drops-class") return TBrokenBench::ExportDropsAClass;
  if (name == "copy-drops-page") return TBrokenBench::CopyDropsAPage;
  if (name == "open-skips-recovery") return TBrokenBench::OpenSkipsRecovery;
  return TBrokenBench::None;
}

// Drops the last class of an exported text (its "device class" block), else its last constant.
void DropAClass(const std::string& text) {
  std::string bytes;
  platform::ReadWholeFile(text, bytes);
  const std::size_t at = bytes.rfind("device class ");
  if (at != std::string::npos) {
    const std::size_t nameAt = at + 13;
    const std::string name = bytes.substr(nameAt, bytes.find_first_of(" \n", nameAt) - nameAt);
    const std::size_t endAt = bytes.find("end " + name + ";", nameAt);
    if (endAt != std::string::npos) bytes.erase(at, endAt + name.size() + 5 - at);
  } else if (const std::size_t c = bytes.rfind("globConst_"); c != std::string::npos) {
    const std::size_t lineAt = bytes.rfind('\n', c);
    bytes.erase(lineAt, bytes.find('\n', c) - lineAt);
  }
  std::ofstream(text, std::ios::binary | std::ios::trunc) << bytes;
}

// A project of `classes` device classes and `constants` constants, compiled by qxlc.
std::string LargeProjectText(int classes, int constants) {
  std::string text = "project Large is\n  import SysLib;\n";
  if (constants > 0) {
    text += "  constant\n";
    for (int i = 1; i <= constants; ++i)
      text += "    k" + std::to_string(i) + ": double := " + std::to_string(i) + ".5;\n";
  }
  for (int i = 1; i <= classes; ++i) {
    const std::string name = "C" + std::to_string(i);
    text += "  device class " + name + " is\n    parameter\n      p: double := " +
            std::to_string(i) + ".0;\n  end " + name + ";\n";
  }
  return text + "end Large;\n";
}

}  // namespace

class WorkbenchTrial : public ShellWindowsTest {
 protected:
  // What a sequence draws besides the user's actions and the faults and changes it was first
  // drawn with.
  enum class TAdds {
    None,  // nothing: the sequence as the long form once drew it (to run again a sequence it
           // stopped on)
    All,   // kills and power losses inside a Save or a Save As, writes that keep the file's time,
           // a second program, another project's undo file; faults aimed at what the step's
           // command does, on a change made first where there is none
  };
  // One sequence of `steps` steps drawn from `seed`; its figures added to `figures`. Its faults
  // are drawn from the first `faultKinds` kinds of the seam.
  void RunSequence(std::uint64_t seed, int steps, TTrialFigures& figures,
                   int faultKinds = TFaultySeam::kKinds, TAdds adds = TAdds::All);
};

void WorkbenchTrial::RunSequence(std::uint64_t seed, int steps, TTrialFigures& figures,
                                 int faultKinds, TAdds adds) {
  const bool adding = adds == TAdds::All;
  SCOPED_TRACE("seed " + std::to_string(seed));
  TDraw draw(seed);
  const std::string root = dir_.File("trial-" + std::to_string(seed));
  const std::string folder = root + "/prj";
  std::filesystem::create_directories(folder);
  std::string file = folder + "/p.qxb";
  const TBrokenBench broken = BrokenBenchFromEnvironment();
  // The user's actions are drawn from `draw` alone, as they always were for a seed; what the trial
  // adds (a larger project to start from, an Export imported again) from `more`.
  TDraw more(seed ^ 0x5BD1E995u);
  // Whether a Save is cut short by a kill after one of its writes into the project's file.
  TDraw kills(seed ^ 0x2545F491u);
  // One sequence in four starts from a larger project of classes and constants.
  if (more.Below(4) == 0) {
    qxtest::TFilesDir large;
    ASSERT_EQ(qxtest::CompileQxl(large, LargeProjectText(2 + more.Below(150), more.Below(300))), 0)
        << large.Read("qxlc.err");
    std::filesystem::copy_file(large.File("p.qxl.qxb"), file);
    ++figures.largeProjects;
  } else {
    std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  }
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", root + "/other.qxb");
  // Faults fall on the project's files wherever Save As or the box's advice took them (under the
  // trial's folder), or, as first drawn, on those of its first folder.
  TFaultySeam seam(adding ? root : folder);
  // What reaches the files under the trial's folder, for the cuts inside a step.
  qxtest::TCrashDisk disk(seam, root);
  platform::TSysCallsScope scope(disk);
  // What the trial adds to the user's actions (cuts, the kinds of other programs' changes added
  // since) is drawn from a source of its own: the user's actions stay as they were for a seed.
  TDraw crash(seed ^ 0x7F4A7C15u);
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  // Each constant the user adds gets a value of its own, so that a state is told by values too.
  int values = 0;
  bench_.PrjEditors.EditConstant = [this, seed, &values](core::TObjId id, bool) {
    try {
      auto var = core::QXBObjCast<model::TPhaseVar>(bench_.ProjectBase.ObjectAt(id));
      if (!var) return true;
      auto literal = core::MakeQXBObj<core::TLiteral>(var->Base());
      literal->SetValue(core::TExpType::doubleET,
                        std::to_string(seed % 1000) + "." + std::to_string(++values) + "25");
      literal->Insert();
      var->InitValue = literal->Id();
      var->Store();
    } catch (const std::exception&) {
      // A project that takes no more writes keeps the constant without a value.
    }
    return true;
  };
  AnswerWith("");
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  // The states a save made that the file may open at: the last one reported done and those tried
  // since. A file another program wrote is no longer the workbench's to check.
  TProjectFacts done = FactsOfFile(file, true);
  std::set<TProjectFacts> tried;
  bool foreign = false;
  // The file another program changed last, and its bytes as that program left them.
  std::string foreignFile, foreignBytes;
  bool changedOutside = false;  // another program touched the file since it was opened
  int fresh = 0;                // names of Save As copies
  const std::set<std::string> mayShow = {"Project saving error", "Read-only project",
                                         "Damaged project", "Project opening error",
                                         "Project reading error",
                                         "Save project as", "Export project as text to", "Confirm",
                                         "Undo file set aside"};
  // The boxes of the step's script: only those a step may show, none advising to throw the
  // changes away. Then the next step's answers.
  auto checkBoxes = [&] {
    for (const std::string& s : script_->Shown()) {
      const std::string caption = s.substr(0, s.find(':'));
      EXPECT_TRUE(mayShow.count(caption) != 0) << s;
      EXPECT_EQ(s.find("close it without saving"), std::string::npos) << s;
      EXPECT_EQ(s.find("neither saved nor copied"), std::string::npos) << s;
      // A kernel error is told in words.
      EXPECT_EQ(s.find("qxb_Error"), std::string::npos) << s;
      // Only another program's change may be called one.
      if (!changedOutside) {
        EXPECT_EQ(s.find("another program"), std::string::npos) << s;
      }
    }
  };
  auto answer = [&](const std::string& script) {
    checkBoxes();
    AnswerWith(script);
  };
  // The boxes of a Save judged by what they claim: a box that says nothing (more) was written
  // leaves the file's bytes as they were; one that says the project was not saved leaves its
  // changes open.
  auto judgeClaims = [&](const std::string& before, const char* when) {
    for (const std::string& box : script_->Shown()) {
      if ((box.find("nothing was written") != std::string::npos ||
           box.find("nothing more was written") != std::string::npos) &&
          std::filesystem::exists(file) && BytesAsTheyLie(file) != before) {
        const std::string after = BytesAsTheyLie(file);
        std::size_t at = 0;
        while (at < after.size() && at < before.size() && after[at] == before[at]) ++at;
        ++figures.losses;
        ADD_FAILURE() << when << ": the box says nothing was written, yet " << file
                      << " changed (" << before.size() << " bytes before, " << after.size()
                      << " after, the first other byte at " << at << "): " << box;
      }
      if (box.find("was not saved") != std::string::npos && bench_.ProjectBase.IsOpen() &&
          !bench_.ProjectBase.IsChanged()) {
        ++figures.losses;
        ADD_FAILURE() << when << ": the box says the project was not saved, yet it shows no "
                      << "change left to save: " << box;
      }
    }
  };
  auto open = [&](const std::string& script = "") {
    answer(script);
    chooser.Open = file;
    // An undo file left by a close without saving, or by a failed save: the open applies it.
    if (std::filesystem::exists(file + ".und")) ++figures.opensOverUndo;
    if (broken == TBrokenBench::OpenSkipsRecovery) std::filesystem::remove(file + ".und");
    w.Trigger(TCommand::ProjectOpen);
  };
  auto facts = [&] {
    return bench_.ProjectBase.IsOpen() ? FactsOf(bench_.ProjectBase) : TProjectFacts{"(closed)"};
  };
  // An Export of the open project, imported again, holds what the project holds; over a file
  // another program changed, at least the objects the user made since the last save (the pages
  // that program changed may hold others the workbench never read).
  auto exportAndImport = [&](const std::string& text, const char* when, bool changesOnly = false) {
    const TProjectFacts want = facts();
    setenv("QX_BATCH", "1", 1);
    chooser.SaveAs = text;
    w.Trigger(TCommand::ExportQXL);
    unsetenv("QX_BATCH");
    if (!std::filesystem::exists(text)) return false;
    if (broken == TBrokenBench::ExportDropsAClass) DropAClass(text);
    ++figures.exports;
    TProjectFacts got = FactsOfAnImport(text);
    TProjectFacts sortedWant = want;
    std::sort(got.begin(), got.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    if (changesOnly) {
      // What the Export's box says the text lacks: classes ("The text holds <n> of the
      // project's <m> classes"), and constants (a "global constant ... not written" line each,
      // at most as many more as the box leaves unnamed).
      std::map<std::string, int> told;
      for (const std::string& box : script_->Shown()) {
        if (box.rfind("Export project as text to:", 0) != 0) continue;
        const std::size_t holds = box.find("The text holds ");
        const std::size_t of = box.find(" of the project's ", holds);
        if (of != std::string::npos)
          told["class (unnamed)"] =
              std::atoi(box.c_str() + of + 18) - std::atoi(box.c_str() + holds + 15);
        std::istringstream lines(box);
        for (std::string line; std::getline(lines, line);) {
          if (line.rfind("global constant ", 0) == 0 && line.find(" not written") != std::string::npos)
            ++told["constant (unnamed)"];
          if (line.rfind("(and ", 0) == 0 && told["constant (unnamed)"] > 0)
            told["constant (unnamed)"] += std::atoi(line.c_str() + 5);
        }
      }
      for (const std::string& made : want) {
        // A list the open project cannot read itself (its pages lay where another program
        // wrote) names no object: what the Export holds is judged by the objects it can name.
        if (made.rfind("(cannot be read: ", 0) == 0) continue;
        // A class or constant whose record another program's write broke or replaced by one of
        // another kind was made by no user; the text may lack it when the box says so.
        if (made.size() > 10 && made.compare(made.size() - 9, 9, "(unnamed)") == 0 &&
            told[made]-- > 0)
          continue;
        if (std::find(done.begin(), done.end(), made) != done.end() ||
            std::find(got.begin(), got.end(), made) != got.end())
          continue;
        ++figures.losses;
        ADD_FAILURE() << when << ": the Export imported again lacks " << made
                      << ", made since the last save; it holds " << Told(got);
        return false;
      }
    } else if (got != sortedWant) {
      ++figures.losses;
      ADD_FAILURE() << when << ": the Export imported again holds " << Told(got)
                    << "; the project holds " << Told(sortedWant);
      return false;
    }
    return true;
  };
  auto checkOnDisk = [&](const char* when) {
    // A file another program wrote is that program's: this workbench never writes into it.
    if (foreign) {
      if (foreignFile == file && std::filesystem::exists(file) &&
          BytesAsTheyLie(file) != foreignBytes) {
        ++figures.losses;
        ADD_FAILURE() << when << ": the workbench wrote into " << file
                      << ", which another program wrote since the project was opened";
        foreignBytes = BytesAsTheyLie(file);
      }
      return;
    }
    const TProjectFacts n = FactsOfACopy(file, root + "/scratch");
    if (n != done && tried.count(n) == 0) {
      ++figures.losses;
      ADD_FAILURE() << when << ": " << file << " opens at " << Told(n) << "; the last save "
                    << "reported done holds " << Told(done);
    }
  };
  // Where a change of the file by another program refused the save: the box's advice followed.
  auto followAdvice = [&](const std::string& box) {
    const TProjectFacts want = facts();
    if (!bench_.ProjectBase.IsOpen()) return;
    const std::string elsewhere = root + "/kept" + std::to_string(++fresh);
    std::filesystem::create_directories(elsewhere);
    if (box.find("Save As") != std::string::npos) {
      chooser.SaveAs = elsewhere + "/k.qxb";
      answer("");
      seam.Clear();
      w.Trigger(TCommand::ProjectSaveAs);
      if (bench_.Config->ProjectFile == chooser.SaveAs && facts() == want) {
        file = chooser.SaveAs;
        done = want;
        tried.clear();
        foreign = false;
        changedOutside = false;
        return;
      }
    }
    const int failuresBefore = FailuresSoFar();
    if (!exportAndImport(elsewhere + "/k.qxl", "the box's advice followed", true) &&
        FailuresSoFar() == failuresBefore) {
      ++figures.losses;
      ADD_FAILURE() << "neither Save As nor Export wrote the change: " << box;
    }
  };

  // The main window offers Save (enables its command) on a timer once the project changed; a
  // Save triggered before that does nothing. The user waits for it (the wait ends as soon as it
  // is offered; its limit only keeps a project that never offers it from holding the trial).
  auto offerSave = [&] {
    if (!adding || !bench_.ProjectBase.IsOpen() || !bench_.ProjectBase.IsChanged()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!w.Action(TCommand::ProjectSave)->isEnabled() &&
           std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  auto addConstant = [&] {
    auto* manager = dynamic_cast<shell::TPrjMan*>(bench_.ProjectManager);
    if (manager == nullptr) return;
    w.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(manager->parentWidget()));
    QApplication::processEvents();
    manager->SelectNode(shell::TPrjGroup::Constants, -1);
    answer(changedOutside ? "box Ok Project reading error\n" : "");
    w.Trigger(TCommand::Add);
  };
  // A Save of a change (one constant added when there is none) killed after one of its writes
  // into the project's file, and the files as that kill leaves them opened again: false (and
  // nothing done) where the file is another program's or takes no writes.
  auto saveKilledMidway = [&] {
    if (foreign || changedOutside || !bench_.ProjectBase.IsOpen() || !bench_.ProjectWritable())
      return false;
    if (!bench_.ProjectBase.IsChanged()) addConstant();
    if (!bench_.ProjectBase.IsChanged()) return false;
    WaitUntilSaveIsOffered(w);
    if (!seam.CopyAfterWrite(file, 1 + kills.Below(2), root + "/killed")) return false;
    answer("box Ok Project saving error\n");
    w.Trigger(TCommand::ProjectSave);
    const bool copied = seam.Copied();
    seam.CopyAfterWrite("", 0, "");
    if (!copied) {  // the Save wrote less: it went through
      if (!bench_.ProjectBase.IsChanged()) {
        done = facts();
        tried.clear();
      } else {
        tried.insert(facts());
      }
      return true;
    }
    ++figures.killsMidSave;
    answer("box No Confirm\nbox Ok Project saving error\n");
    w.Trigger(TCommand::CloseProject);
    if (bench_.ProjectBase.IsOpen()) bench_.ProjectBase.EndWork(false);
    std::error_code ec;
    std::filesystem::copy_file(root + "/killed", file,
                               std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::remove(file + ".und", ec);
    if (std::filesystem::exists(root + "/killed.und"))
      std::filesystem::copy_file(root + "/killed.und", file + ".und", ec);
    open();
    // The Save had not answered: the project opens at the last save, never at this one.
    if (!bench_.ProjectBase.IsOpen()) {
      ++figures.losses;
      ADD_FAILURE() << "after a kill in the middle of a Save, " << file << " no longer opens";
    } else if (facts() != done && tried.count(facts()) == 0) {
      ++figures.losses;
      ADD_FAILURE() << "after a kill in the middle of a Save, " << file << " opened at "
                    << Told(facts()) << "; the last save reported done holds " << Told(done);
    } else {
      done = facts();
      tried.clear();
    }
    return true;
  };

  // A step recorded for cuts: a Save (0) or a Save As (1) of a change. Then kills and power losses between two of its system calls,
  // or after its last, each checked on a copy of the files it leaves: the project opens at the
  // last save reported done (or one tried since), or at the state the step's Save was writing,
  // and at that state alone once the Save answered; a Save As's new file is there whole or not at
  // all, and there once it answered. The sequence goes on from one of them, as the user does
  // after the crash. False (nothing done) where the project is another program's or takes no
  // writes.
  auto cutStep = [&](int which, int step) {
    namespace fs = std::filesystem;
    if (foreign || changedOutside || !bench_.ProjectBase.IsOpen() || !bench_.ProjectWritable())
      return false;
    if (!bench_.ProjectBase.IsChanged()) addConstant();
    if (!bench_.ProjectBase.IsChanged()) return false;
    offerSave();
    ++figures.cutStepsArmed;
    seam.Clear();
    const char* what = which == 0 ? "Save" : "Save As";
    const std::string oldFile = fs::path(file).lexically_normal().string();
    const std::string saveAs =
        which == 1 ? folder + "/s" + std::to_string(++fresh) + ".qxb" : std::string();
    std::set<std::string> folders = {fs::path(oldFile).parent_path().string()};
    if (which == 1) folders.insert(fs::path(saveAs).lexically_normal().parent_path().string());
    const auto before = FilesOf(folders);
    const TProjectFacts last = done;
    const std::set<TProjectFacts> triedBefore = tried;
    TProjectFacts target = facts();
    disk.Start();
    bool answered = false;
    if (which == 0) {
      answer("box Ok Project saving error\n");
      w.Trigger(TCommand::ProjectSave);
      answered = !bench_.ProjectBase.IsChanged();
    } else if (which == 1) {
      chooser.SaveAs = saveAs;
      answer("box Ok Save project as\nbox Ok Project saving error\n");
      w.Trigger(TCommand::ProjectSaveAs);
      answered = bench_.Config->ProjectFile == saveAs;
    }
    disk.Stop();
    const int calls = disk.Calls();
    const std::vector<std::string> touched = disk.Touched();
    const bool hit = std::any_of(touched.begin(), touched.end(), [&](const std::string& p) {
      return p == oldFile || p == oldFile + ".und" || (which == 1 && p == saveAs);
    });
    if (which == 0) {
      if (answered) {
        done = target;
        tried.clear();
      } else {
        tried.insert(target);
      }
    } else if (which == 1 && answered) {
      file = saveAs;
      done = target;
      tried.clear();
    }
    if (!hit || calls == 0) return true;
    ++figures.cutStepsHit;
    // The states the project's file may open at after a cut after call `at`.
    auto mayHold = [&](const TProjectFacts& n, bool atEnd) {
      if (which == 0 && n == target) return true;
      if (which == 0 && atEnd && answered) return false;
      return n == last || triedBefore.count(n) != 0;
    };
    struct TCutAt {
      int at;
      qxtest::TCut how;
    };
    const TCutAt cuts[] = {{calls, qxtest::TCut::PowerLossNone},
                           {calls, qxtest::TCut::PowerLossSome},
                           {1 + crash.Below(calls), qxtest::TCut::Kill},
                           {1 + crash.Below(calls), qxtest::TCut::PowerLossSome}};
    const int adopted = crash.Below(4);
    const std::uint64_t cutSeed = seed * 7919u + static_cast<std::uint64_t>(step) * 31u;
    const std::string scratch = root + "/cut";
    auto where = [&](const TCutAt& c) {
      return std::string(what) + ", " + qxtest::CutName(c.how) + " after call " +
             std::to_string(c.at) + " of " + std::to_string(calls);
    };
    for (int i = 0; i < 4; ++i) {
      const TCutAt& c = cuts[i];
      ++figures.cutsChecked;
      if (c.at == calls) ++figures.cutsAtEnd;
      const auto files = disk.FilesAt(c.at, c.how, cutSeed + static_cast<std::uint64_t>(i));
      LayOutCut(files, touched, before, folders, root, scratch);
      const TProjectFacts n = FactsOfACopy(scratch + oldFile.substr(root.size()), root + "/scratch");
      if (!mayHold(n, c.at == calls)) {
        ++figures.losses;
        ADD_FAILURE() << where(c) << ": " << oldFile << " opens at " << Told(n)
                      << "; the last save reported done holds " << Told(last)
                      << (which == 0 ? "; the Save was writing " + Told(target) : std::string());
      }
      if (which == 1) {
        const std::string copy = scratch + saveAs.substr(root.size());
        if (fs::exists(copy)) {
          const TProjectFacts m = FactsOfACopy(copy, root + "/scratch");
          if (m != target) {
            ++figures.losses;
            ADD_FAILURE() << where(c) << ": the Save As's new file " << saveAs << " opens at "
                          << Told(m) << "; it was to hold " << Told(target);
          }
        } else if (answered && c.at == calls) {
          ++figures.losses;
          ADD_FAILURE() << where(c) << ": the Save As answered, yet its new file " << saveAs
                        << " is gone";
        }
      }
    }
    // The workbench dies at the adopted cut; the user opens the project again.
    ++figures.cutsGoneOn;
    answer("box No Confirm\nbox Ok Project saving error\n");
    w.Trigger(TCommand::CloseProject);
    if (bench_.ProjectBase.IsOpen()) bench_.ProjectBase.EndWork(false);
    const TCutAt& c = cuts[adopted];
    LayOutCut(disk.FilesAt(c.at, c.how, cutSeed + static_cast<std::uint64_t>(adopted)), touched,
              before, folders, root, root);
    file = oldFile;
    open();
    if (!bench_.ProjectBase.IsOpen()) {
      ++figures.losses;
      ADD_FAILURE() << "after " << where(c) << ", " << file << " no longer opens";
    } else if (!mayHold(facts(), c.at == calls)) {
      ++figures.losses;
      ADD_FAILURE() << "after " << where(c) << ", " << file << " opened at " << Told(facts())
                    << "; the last save reported done holds " << Told(last);
    } else {
      done = facts();
      tried.clear();
    }
    return true;
  };

  open();
  const int failuresAtStart = FailuresSoFar();
  auto failed = [&] { return FailuresSoFar() != failuresAtStart; };
  for (int step = 0; step < steps && !failed(); ++step) {
    ++figures.steps;
    if (!bench_.ProjectBase.IsOpen()) {
      if (!foreign && !std::filesystem::exists(file)) {
        // Only another program's change may take the file away.
        ++figures.losses;
        ADD_FAILURE() << file << ", saved by the workbench alone, is gone";
        break;
      }
      if (foreign) {
        // Start again from a project of the user's own.
        file = root + "/prj/p" + std::to_string(++fresh) + ".qxb";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
        done = FactsOfFile(file, true);
        tried.clear();
        foreign = false;
      }
      // Now and then another program leaves another project's undo file beside it: never
      // applied, and kept.
      std::string foreignUndo;
      if (adding && crash.Below(3) == 0) {
        ++figures.foreignUndoArmed;
        foreignUndo = PutForeignUndo(file, root + "/foreign", crash);
        if (!foreignUndo.empty()) ++figures.foreignUndoPut;
      }
      open(foreignUndo.empty() ? std::string() : std::string("box Ok Undo file set aside\n"));
      if (!foreignUndo.empty()) {
        bool kept = false;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(
                 std::filesystem::path(file).parent_path(), ec)) {
          if (e.is_regular_file() && BytesAsTheyLie(e.path().string()) == foreignUndo) kept = true;
        }
        if (!kept) {
          ++figures.losses;
          ADD_FAILURE() << "another project's undo file put beside " << file << " is gone";
        }
      }
      if (!bench_.ProjectBase.IsOpen()) {
        if (!foreign) {
          ++figures.losses;
          ADD_FAILURE() << file << ", saved by the workbench alone, no longer opens";
        }
        foreign = true;
        continue;
      }
      changedOutside = false;
      if (!foreign && facts() != done && tried.count(facts()) == 0) {
        ++figures.losses;
        ADD_FAILURE() << file << " opened at " << Told(facts()) << "; saved at " << Told(done);
      }
      done = facts();
      tried.clear();
    }
    const bool writable = bench_.ProjectWritable();
    const int action = draw.Below(10);
    // A fault for a step that writes (Save, Save As, Close).
    bool armed = false;
    if (action >= 3 && action <= 6 && draw.Below(2) == 0) {
      auto kind = static_cast<TFaultySeam::TKind>(draw.Below(faultKinds));
      const int error = draw.Below(2) == 0 ? EIO : ENOSPC;
      const int nth = 1 + draw.Below(3);
      const bool sticky = draw.Below(2) == 0;
      if (adding) {
        // Aimed at what the step does: a Save or a Close writes a change (one is made first
        // where there is none), and the kind is one of the calls its command makes.
        using K = TFaultySeam::TKind;
        static constexpr K kSaveKinds[] = {K::Write, K::Sync, K::Stat};
        static constexpr K kSaveAsKinds[] = {K::Write, K::Sync, K::Open, K::Rename, K::Stat};
        if (action != 5 && bench_.ProjectBase.IsOpen() && writable && !foreign &&
            !bench_.ProjectBase.IsChanged())
          addConstant();
        const int drawn = static_cast<int>(kind);
        kind = action == 5 ? kSaveAsKinds[drawn % std::size(kSaveAsKinds)]
                           : kSaveKinds[drawn % std::size(kSaveKinds)];
      }
      seam.Arm(kind, error, nth, sticky);
      ++figures.faultsArmed;
      armed = true;
    }
    const int hitsBefore = seam.Hits();
    switch (action) {
      case 0:
      case 1:
      case 2:  // add a constant (what a project that takes no writes refuses without a box)
        addConstant();
        break;
      case 3:
      case 4: {  // Save
        const TProjectFacts n = facts();
        // Now and then the program is killed in the middle of the Save, or it is cut by a crash
        // between two of its system calls.
        if (!armed && kills.Below(3) == 0 && saveKilledMidway()) break;
        if (adding && !armed && crash.Below(2) == 0 && cutStep(0, step)) break;
        answer("box Ok Project saving error\nbox Ok Project saving error\n");
        const std::string before = BytesAsTheyLie(file);
        offerSave();
        w.Trigger(TCommand::ProjectSave);
        judgeClaims(before, "Save");
        if (!bench_.ProjectBase.IsChanged()) {
          done = n;
          tried.clear();
        } else {
          tried.insert(n);
        }
        break;
      }
      case 5: {  // Save As
        if (adding && !armed && crash.Below(2) == 0 && cutStep(1, step)) break;
        const TProjectFacts n = facts();
        chooser.SaveAs = folder + "/s" + std::to_string(++fresh) + ".qxb";
        answer("box Ok Save project as\nbox Ok Project saving error\n");
        w.Trigger(TCommand::ProjectSaveAs);
        if (bench_.Config->ProjectFile == chooser.SaveAs) {
          file = chooser.SaveAs;
          done = n;
          tried.clear();
          foreign = false;
          changedOutside = false;
          if (broken == TBrokenBench::CopyDropsAPage) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            if (!ec && size > 8192) std::filesystem::resize_file(file, size - 4096, ec);
          }
        }
        break;
      }
      case 6: {  // Close > Yes, or > No
        const bool yes = draw.Below(2) == 0;
        const TProjectFacts n = facts();
        const bool changed = bench_.ProjectBase.IsChanged();
        answer(std::string(changed ? (yes ? "box Yes Confirm\n" : "box No Confirm\n") : "") +
                   "box Ok Project saving error\nbox Ok Project saving error\n");
        w.Trigger(TCommand::CloseProject);
        if (changed && yes) {
          if (!bench_.ProjectBase.IsOpen()) {
            done = n;
            tried.clear();
          } else {
            tried.insert(n);
          }
        }
        break;
      }
      case 7: {  // the files as a kill -9 would leave them, also in the middle of a Save
        seam.Clear();
        if (const int c = adding ? crash.Below(3) : 2; c < 2 && cutStep(c, step)) break;
        if (!saveKilledMidway()) checkOnDisk("left as a kill leaves it");
        break;
      }

      default: {  // another program changes the project's file
        seam.Clear();
        ++figures.outsideChanges;
        changedOutside = true;
        std::error_code ec;
        const std::string bytes = Bytes(file);
        if (bytes.empty()) break;  // its folder is gone already
        const int kind = draw.Below(9);
        // Kinds added since the user's actions were first drawn come from `crash`.
        const int added = adding ? crash.Below(6) : -1;
        const bool timeKept = added == 0 && bytes.size() >= 8192;
        // Another program renames a project of its own over the name, opens it and writes out
        // early while this workbench still holds the project; it is killed once the user has
        // followed the box's advice.
        std::unique_ptr<TSecondProgram> second;
        std::string secondFile;
        bool secondUndo = false;
        if (added == 1 && bench_.ProjectBase.IsOpen() && writable && !foreign) {
          std::filesystem::copy_file(root + "/other.qxb", root + "/moved.qxb",
                                     std::filesystem::copy_options::overwrite_existing, ec);
          std::filesystem::rename(root + "/moved.qxb", file, ec);
          second = std::make_unique<TSecondProgram>();
          secondFile = file;
          foreign = true;
          foreignFile.clear();  // its bytes are the other program's to change
          ++figures.secondPrograms;
          if (!second->Start(file) || !second->Opened) {
            ++figures.losses;
            ADD_FAILURE() << "the second program did not open the project renamed over " << file;
          }
          secondUndo = std::filesystem::exists(file + ".und");
          // The workbench holds a change of the user's when that program comes.
          addConstant();
        }
        if (timeKept) {
          // A block written in place and the file's times put back, as copy tools that keep
          // them do: nothing of the workbench's may go into the file that program wrote. First
          // the project is saved and left alone until its file's times lie over a second back
          // (then the kernel trusts a file whose size and times are as it last saw them), the
          // file is looked at, and a change is made for the Save that follows the write.
          if (bench_.ProjectBase.IsOpen() && writable) {
            answer("box Ok Project saving error\n");
            offerSave();
            w.Trigger(TCommand::ProjectSave);
            if (!bench_.ProjectBase.IsChanged()) {
              done = facts();
              tried.clear();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            // The workbench looks whether another program changed the file, as it does before
            // a command that needs the file as it left it.
            if (bench_.ProjectBase.FileChangedUnder()) {
              ++figures.losses;
              ADD_FAILURE() << file << " is told as changed by another program; none changed it";
            }
            addConstant();
          }
          struct stat st {};
          ::stat(file.c_str(), &st);
          const std::size_t at =
              4096 * (1 + static_cast<std::size_t>(crash.Below(static_cast<int>(bytes.size() / 4096) - 1)));
          {
            std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(static_cast<std::streamoff>(at));
            f << std::string(512, '\x6b');
          }
          const struct timespec times[2] = {st.st_atim, st.st_mtim};
          ::utimensat(AT_FDCWD, file.c_str(), times, 0);
          foreign = true;
          foreignFile = file;
          foreignBytes = BytesAsTheyLie(file);
          ++figures.timeKeptWrites;
        }
        switch (timeKept || second ? -1 : kind) {
          case -1:
            break;
          case 0:  // touch
            std::filesystem::last_write_time(
                file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2), ec);
            break;
          case 1:  // an identical copy over it in place
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
            break;
          case 2:  // bytes appended
            std::ofstream(file, std::ios::binary | std::ios::app) << std::string(100, 'x');
            foreign = true;
            break;
          case 3: {  // one block overwritten
            if (bytes.size() >= 8192) {
              const std::size_t at = 4096 * (1 + draw.Below(static_cast<int>(bytes.size() / 4096) - 1));
              std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
              f.seekp(static_cast<std::streamoff>(at));
              f << std::string(512, '\x5a');
              foreign = true;
            }
            break;
          }
          case 4:  // another project copied over it in place
            std::ofstream(file, std::ios::binary | std::ios::trunc) << Bytes(root + "/other.qxb");
            foreign = true;
            break;
          case 5:  // another project renamed into its place
            std::filesystem::copy_file(root + "/other.qxb", root + "/moved.qxb",
                                       std::filesystem::copy_options::overwrite_existing, ec);
            std::filesystem::rename(root + "/moved.qxb", file, ec);
            foreign = foreign || !ec;
            break;
          case 6:  // its undo file removed
            std::filesystem::remove(file + ".und", ec);
            break;
          case 7:  // its folder deleted
            if (std::filesystem::path(file).parent_path().string() == folder) {
              std::filesystem::remove_all(folder, ec);
              foreign = true;
            }
            break;
          default:  // cut short
            if (bytes.size() > 4096) {
              std::filesystem::resize_file(file, bytes.size() - 4096, ec);
              foreign = true;
            }
            break;
        }
        if (foreign && !timeKept && !second) {
          foreignFile = file;
          foreignBytes = BytesAsTheyLie(file);
        }
        // The user saves; where that is refused the box's advice is followed.
        if (bench_.ProjectBase.IsOpen() && writable) {
          answer("box Ok Project saving error\n");
          const TProjectFacts n = facts();
          const std::string before = BytesAsTheyLie(file);
          const bool changedBefore = bench_.ProjectBase.IsChanged();
          offerSave();
          w.Trigger(TCommand::ProjectSave);
          judgeClaims(before, "Save after another program's change");
          if (!bench_.ProjectBase.IsChanged() && foreign && changedBefore) {
            // A Save reported done over a file another program wrote: only where that file held
            // the project's own bytes (a copy of them), and the file then holds the save. A block
            // written with the file's time put back never leaves the project's bytes.
            const TProjectFacts held = FactsOfACopy(file, root + "/scratch");
            if (timeKept) {
              ++figures.losses;
              ADD_FAILURE() << "a Save over " << file << ", where another program wrote a block "
                            << "and put the file's time back, was reported done";
            } else if (held != n) {
              ++figures.losses;
              ADD_FAILURE() << "a Save over " << file << ", which another program wrote, was "
                            << "reported done, yet the file opens at " << Told(held)
                            << "; the project holds " << Told(n);
            } else {
              foreign = false;
              done = n;
              tried.clear();
            }
          } else if (!bench_.ProjectBase.IsChanged() && !foreign) {
            done = n;
            tried.clear();
          } else if (bench_.ProjectBase.IsChanged()) {
            const std::vector<std::string> shown = script_->Shown();
            followAdvice(shown.empty() ? std::string() : shown.back());
          }
        }
        if (second) {
          // The workbench lets the project go where it still holds it over the name (Close >
          // No): the other program's undo file stays; once that program is killed, its project
          // opens at its last save, with none of the objects it made since.
          if (bench_.ProjectBase.IsOpen() && bench_.Config->ProjectFile == secondFile) {
            answer("box No Confirm\nbox Ok Project saving error\n");
            w.Trigger(TCommand::CloseProject);
          }
          if (secondUndo && !std::filesystem::exists(secondFile + ".und")) {
            ++figures.losses;
            ADD_FAILURE() << "the workbench removed the undo file of the project another "
                          << "program holds at " << secondFile;
          }
          second->Kill();
          std::int32_t base = -1, user = -1;
          try {
            ::OpenQXBase(secondFile.c_str(), &base, &user);
            if (base < 0) {
              ++figures.losses;
              ADD_FAILURE() << "the other program's project " << secondFile
                            << " does not open after its kill";
            } else {
              for (std::uint32_t id : second->Made) {
                std::uint8_t type = 0, cls = 0;
                ::GetQXBObjDescr(base, user, id, &type, &cls);
                if (type == 3) {
                  ++figures.losses;
                  ADD_FAILURE() << "after its kill, the other program's unsaved object " << id
                                << " shows in " << secondFile;
                  break;
                }
              }
            }
            if (base >= 0) ::CloseQXBase(base, user);
          } catch (const std::exception& e) {
            if (base >= 0) ::CloseQXBase(base, user);
            ++figures.losses;
            ADD_FAILURE() << "the other program's project " << secondFile
                          << " cannot be read after its kill: " << e.what();
          }
          const TProjectFacts theirs = FactsOfFile(secondFile, true);
          const TProjectFacts saved = FactsOfFile(root + "/other.qxb", true);
          if (theirs != saved) {
            ++figures.losses;
            ADD_FAILURE() << "after its kill, the other program's project " << secondFile
                          << " opens at " << Told(theirs) << "; it saved " << Told(saved);
          }
        }
        break;
      }
    }
    if (seam.Hits() > hitsBefore) ++figures.faultsHit;
    seam.Clear();
    checkOnDisk("after the step");
    // Now and then an Export, imported again.
    if (more.Below(6) == 0 && !changedOutside && !failed() && bench_.ProjectBase.IsOpen())
      exportAndImport(root + "/export" + std::to_string(step) + ".qxl", "Export");
  }
  seam.Clear();
  answer("box No Confirm\nbox Ok Project saving error\n");
  w.Trigger(TCommand::CloseProject);
  if (bench_.ProjectBase.IsOpen()) bench_.ProjectBase.EndWork(false);
  answer("");
  bench_.Files = nullptr;
  w.Closing = true;
  ++figures.sequences;
}

// The short form: a few sequences in the normal suite, drawn from seeds 1000 on.
// QX_TRIAL_SEQUENCES (and QX_TRIAL_STEPS) make it the long form; QX_TRIAL_SEED is the first seed,
// and alone it runs that one sequence again.
TEST_F(WorkbenchTrial, RandomUserActionsFaultsAndOutsideChangesLoseNoSave) {
  UseTheInstallation();
  const char* sequencesText = std::getenv("QX_TRIAL_SEQUENCES");
  const char* stepsText = std::getenv("QX_TRIAL_STEPS");
  const char* seedText = std::getenv("QX_TRIAL_SEED");
  const std::uint64_t first = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 1000u;
  const int sequences =
      sequencesText != nullptr ? std::atoi(sequencesText) : (seedText != nullptr ? 1 : 6);
  const int steps = stepsText != nullptr ? std::atoi(stepsText) : 14;
  TTrialFigures figures;
  // The short form and a broken workbench stop at the first sequence that fails; the long form
  // goes on to five.
  const int enough = sequencesText != nullptr && BrokenBenchFromEnvironment() == TBrokenBench::None
                         ? 5
                         : 1;
  int failedSequences = 0;
  for (int k = 0; k < sequences && failedSequences < enough; ++k) {
    const int before = FailuresSoFar();
    RunSequence(first + static_cast<unsigned>(k), steps, figures);
    if (FailuresSoFar() != before) ++failedSequences;
  }
  std::printf("workbench trial: seeds %llu to %llu, %d sequences (%d of larger projects), %d "
              "steps, %d faults armed, %d hit, %d outside changes (%d writes keeping the file's "
              "time, %d second programs), %d exports imported again, %d kills in the middle of a "
              "Save, %d opens over an undo file; steps recorded for cuts: %d armed, %d reached, "
              "%d cuts checked (%d after the step's last call), %d gone on from; undo files of "
              "another project: %d armed, %d put beside the project; %d losses\n",
              static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + static_cast<unsigned>(sequences) - 1),
              figures.sequences, figures.largeProjects, figures.steps, figures.faultsArmed,
              figures.faultsHit, figures.outsideChanges, figures.timeKeptWrites,
              figures.secondPrograms, figures.exports, figures.killsMidSave,
              figures.opensOverUndo, figures.cutStepsArmed, figures.cutStepsHit,
              figures.cutsChecked, figures.cutsAtEnd, figures.cutsGoneOn,
              figures.foreignUndoArmed, figures.foreignUndoPut, figures.losses);
  EXPECT_EQ(figures.losses, 0);
}

// A kernel error's text that reaches a box by any road (an editor's own box of a failed gesture
// among them) is said in words there, without the number and the upper-cased file name.
TEST_F(ShellWindowsTest, AKernelErrorReachingABoxIsSaidInWords) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Cannot move the element: /TMP/P.QXB: qxb_Error 58 at (3,4)",
       "Error: Cannot move the element: the record (3,4) cannot be read: its chain is broken: a "
       "cell it leads to is no continuation cell"},
      {"/TMP/P.QXB: qxb_Error 54 at (9,1)",
       "Error: the record (9,1) cannot be read: its chain runs out of the file, or the id names "
       "no cell of it"},
      {"The value is not a number", "Error: The value is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AnswerWith("box Ok Error\n");
    messages_->Show(c.text, "Error", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    ASSERT_EQ(script_->Shown().size(), 1u);
    EXPECT_EQ(script_->Shown().front(), c.shown);
  }
}

// Sequences the long form once stopped on, run again in full. 1265: another project copied over
// the open one's file in place, then Add of a constant reads a list node of that file: the box
// says another program wrote into the file, not the kernel's error number.
TEST_F(WorkbenchTrial, SequencesTheLongFormStoppedOnLoseNoSave) {
  UseTheInstallation();
  TTrialFigures figures;
  // Drawn when the seam failed writes, syncs, truncations and stats only.
  RunSequence(1265, 20, figures, 4, TAdds::None);
  // A failed read in Save As was told as another program's change.
  RunSequence(70016, 40, figures, TFaultySeam::kKinds, TAdds::None);
  // Another program's block taken into a changed page, then the file's own bytes put back: a
  // record read from that page was told as a bare kernel error, not as another program's change.
  RunSequence(81085, 40, figures, TFaultySeam::kKinds, TAdds::None);
  EXPECT_EQ(figures.losses, 0);
}

// A change of the project's file by another program that leaves its bytes as they were (its time
// touched, the same bytes copied over it, or a copy of them renamed into place as sync tools
// write) is no change: Save simply saves, with no box, and the file then holds the change.
TEST_F(ShellWindowsTest, AFileTouchedOrCopiedOverWithTheSameBytesSavesAsUsual) {
  enum class TChange { Touched, SameBytesCopied, SameBytesRenamedIntoPlace };
  UseTheInstallation();
  for (TChange change :
       {TChange::Touched, TChange::SameBytesCopied, TChange::SameBytesRenamedIntoPlace}) {
    SCOPED_TRACE(change == TChange::Touched           ? "touched"
                 : change == TChange::SameBytesCopied ? "the same bytes copied over it"
                                                      : "a copy of its bytes renamed into place");
    const std::string file = dir_.File("same-" + std::to_string(int(change)) + ".qxb");
    std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
    AnswerWith("");
    TOpenOrSaveAs chooser;
    chooser.Open = file;
    bench_.Files = &chooser;
    shell::TMainQX3W w(bench_, script_.get());
    w.show();
    OpenAndAddAConstant(w);
    if (HasFatalFailure()) return;
    const std::string bytes = Bytes(file);
    if (change == TChange::Touched) {
      std::filesystem::last_write_time(
          file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    } else if (change == TChange::SameBytesCopied) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    } else {
      std::ofstream(file + ".sync", std::ios::binary | std::ios::trunc) << bytes;
      std::filesystem::rename(file + ".sync", file);
    }
    w.Trigger(TCommand::ProjectSave);
    EXPECT_TRUE(script_->Shown().empty()) << script_->Shown().front();
    EXPECT_FALSE(bench_.ProjectBase.IsChanged());
    w.Trigger(TCommand::CloseProject);
    EXPECT_FALSE(bench_.ProjectBase.IsOpen());
    EXPECT_EQ(ConstantsOf(file), 1);
    bench_.Files = nullptr;
    w.Closing = true;
  }
}

namespace {

// The text of a project of `classes` classes C0, C1, ..., each with one parameter.
std::string ManyClassesText(int classes) {
  std::string text = "project Big is\n  import SysLib;\n\n";
  for (int i = 0; i < classes; ++i) {
    const std::string name = "C" + std::to_string(i);
    text += "  device class " + name + " is\n    parameter\n      p: double := " +
            std::to_string(i) + ".0;\n  end " + name + ";\n\n";
  }
  return text + "end Big;\n";
}

// How many lines of `text` start (after blanks) with `head`.
int LinesStartingWith(const std::string& text, const std::string& head) {
  int n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::size_t first = text.find_first_not_of(' ', at);
    if (first < end && text.compare(first, head.size(), head) == 0) ++n;
    at = end + 1;
  }
  return n;
}

// The number after `before` in `text`; -1 when `before` is not there.
int NumberAfter(const std::string& text, const std::string& before) {
  const std::size_t at = text.find(before);
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + before.size());
}

}  // namespace

// A project of 1,000 classes whose file another program cut to half, or overwrote with another
// project, while it is open with a change. Save and Save As are refused, and each box says what
// Export to QXL can still write: the whole project ("which Import makes a project again") only
// when the text it writes holds every class, else how many of the classes and that the text is
// not the whole project. Export writes every class it can read, each whole, a comment line in the
// place of each that it cannot; its box counts the classes of the text and names those left out.
TEST_F(ShellWindowsTest, ABigProjectChangedUnderItSaysWhatExportStillKeeps) {
  constexpr int kClasses = 1000;
  ASSERT_EQ(qxtest::CompileQxl(dir_, ManyClassesText(kClasses)), 0) << dir_.Read("qxlc.err");
  UseTheInstallation();
  enum class TChange { CutToHalf, OverwrittenByAnother };
  for (TChange change : {TChange::CutToHalf, TChange::OverwrittenByAnother}) {
    const std::string name = change == TChange::CutToHalf ? "cut" : "overwritten";
    SCOPED_TRACE(name);
    const std::string folder = dir_.File("prj-" + name);
    const std::string file = folder + "/big.qxb";
    const std::string text = folder + "/big.qxl";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(dir_.File("p.qxl.qxb"), file);
    AnswerWith("box Ok Project saving error\nbox Ok Save project as\n"
               "box Ok Export project as text to\nbox No Confirm\n");
    TOpenOrSaveAs chooser;
    chooser.Open = file;
    chooser.SaveAs = folder + "/copy.qxb";
    bench_.Files = &chooser;
    shell::TMainQX3W w(bench_, script_.get());
    w.show();
    OpenAndAddAConstant(w);
    if (HasFatalFailure()) return;
    ASSERT_EQ(bench_.ProjectBase.CL->Count(), kClasses);
    if (change == TChange::CutToHalf) {
      ASSERT_EQ(::truncate(file.c_str(), std::filesystem::file_size(file) / 2), 0);
    } else {
      std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/SysLib.qxb", file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    w.Trigger(TCommand::ProjectSave);
    w.Trigger(TCommand::ProjectSaveAs);
    EXPECT_EQ(bench_.Config->ProjectFile, file);
    EXPECT_FALSE(std::filesystem::exists(chooser.SaveAs));
    chooser.SaveAs = text;
    setenv("QX_BATCH", "1", 1);  // no editor shows the text
    w.Trigger(TCommand::ExportQXL);
    unsetenv("QX_BATCH");
    const std::string exported = Bytes(text);
    const int written = LinesStartingWith(exported, "device class ");
    ASSERT_EQ(script_->Shown().size(), 3u);
    for (const std::string& box : script_->Shown()) {
      SCOPED_TRACE(box);
      // The whole project is promised only for a text that holds it.
      if (box.find("which Import makes a project again") != std::string::npos)
        EXPECT_EQ(written, kClasses);
      else
        EXPECT_LT(written, kClasses);
    }
    // Save's and Save As's boxes count what the export then wrote.
    for (std::size_t k = 0; k < 2 && written < kClasses; ++k) {
      EXPECT_EQ(NumberAfter(script_->Shown()[k], "Export to QXL writes "), written);
      EXPECT_NE(script_->Shown()[k].find(" of its " + std::to_string(kClasses) + " classes"),
                std::string::npos);
    }
    // The export's box counts the classes of its text and says what is not in it.
    const std::string& box = script_->Shown()[2];
    if (written < kClasses) {
      EXPECT_EQ(NumberAfter(box, "The text holds "), written);
      EXPECT_NE(box.find("of the project's " + std::to_string(kClasses) + " classes"),
                std::string::npos);
      EXPECT_NE(box.find("The text is not the whole project"), std::string::npos);
      EXPECT_NE(box.find("pages another program changed"), std::string::npos);
      // Each class left out has its line in the text.
      EXPECT_GE(LinesStartingWith(exported, "-- class "), 1);
      EXPECT_EQ(LinesStartingWith(exported, "end C"), written);
    }
    // The text reads back with qxlc, whole or not.
    qxtest::TFilesDir scratch;
    EXPECT_EQ(qxtest::CompileQxl(scratch, exported), 0) << scratch.Read("qxlc.err");
    w.Trigger(TCommand::CloseProject);
    EXPECT_FALSE(bench_.ProjectBase.IsOpen());
    bench_.Files = nullptr;
    w.Closing = true;
  }
}

namespace {

// The platform seam failing one call that writes into a file of a folder (a write, a sync, a cut,
// the making of a file or a rename into the folder), the `n`-th of them after Arm, once, with the
// error `code`; every other call goes through.
class TOneFaultInFolder final : public platform::TSysCalls {
 public:
  explicit TOneFaultInFolder(std::string folder) : folder_(std::move(folder) + "/") {}
  void Arm(int n, int code) {
    left_ = n;
    code_ = code;
    hit_ = false;
  }
  void Disarm() { left_ = 0; }
  bool Hit() const { return hit_; }

  int Open(const char* path, int flags, int mode) override {
    if (Inside(path) && (flags & O_CREAT) != 0 && Fails()) return -1;
    const int fd = TSysCalls::Open(path, flags, mode);
    if (fd >= 0 && Inside(path)) inside_.insert(fd);
    return fd;
  }
  int Close(int fd) override {
    inside_.erase(fd);
    return TSysCalls::Close(fd);
  }
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    return Ours(fd) && Fails() ? -1 : TSysCalls::Write(fd, buffer, count);
  }
  std::int64_t PWrite(int fd, const void* buffer, std::size_t count, std::int64_t at) override {
    return Ours(fd) && Fails() ? -1 : TSysCalls::PWrite(fd, buffer, count, at);
  }
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t at) override {
    return Ours(fd) && Fails() ? -1 : TSysCalls::PWriteV(fd, buffers, count, at);
  }
  int FTruncate(int fd, std::int64_t length) override {
    return Ours(fd) && Fails() ? -1 : TSysCalls::FTruncate(fd, length);
  }
  int FSync(int fd) override { return Ours(fd) && Fails() ? -1 : TSysCalls::FSync(fd); }
  int FDataSync(int fd) override { return Ours(fd) && Fails() ? -1 : TSysCalls::FDataSync(fd); }
  int Rename(const char* from, const char* to) override {
    return Inside(to) && Fails() ? -1 : TSysCalls::Rename(from, to);
  }

 private:
  bool Inside(const char* path) const { return std::string_view(path).starts_with(folder_); }
  bool Ours(int fd) const { return inside_.count(fd) != 0; }
  bool Fails() {
    if (left_ <= 0 || --left_ > 0) return false;
    hit_ = true;
    errno = code_;
    return true;
  }
  std::string folder_;
  std::set<int> inside_;  // the descriptors of files in the folder
  int left_ = 0;          // calls until the one that fails; 0: none fails
  int code_ = 0;
  bool hit_ = false;
};

}  // namespace

// Each call of a Save that writes into the project's folder fails in turn, once, with an I/O
// error and with a full disk. The box of the failed save names the cause, and what it advises
// holds: a save again succeeds unless the box says the file takes no more writes, and then it
// does not.
TEST_F(ShellWindowsTest, TheBoxOfAFailedSaveNamesTheCauseAndTellsWhetherSaveWorksAgain) {
  UseTheInstallation();
  const std::string folder = dir_.File("faults");
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/p.qxb";
  TOneFaultInFolder fault(folder);
  platform::TSysCallsScope seam(fault);
  for (int code : {EIO, ENOSPC}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(std::strerror(code)) + " at call " + std::to_string(n));
      std::filesystem::remove(file + ".und");
      std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file,
                                 std::filesystem::copy_options::overwrite_existing);
      AnswerWith("box Ok Project saving error\nbox Ok Project saving error\nbox No Confirm\n");
      TOpenOrSaveAs chooser;
      chooser.Open = file;
      bench_.Files = &chooser;
      bool hit = false;
      {
        shell::TMainQX3W w(bench_, script_.get());
        w.show();
        OpenAndAddAConstant(w);
        if (HasFatalFailure()) return;
        fault.Arm(n, code);
        w.Trigger(TCommand::ProjectSave);
        fault.Disarm();
        hit = fault.Hit();
        if (hit && !script_->Shown().empty()) {
          const std::string box = script_->Shown().front();
          EXPECT_EQ(box.rfind(std::string(shell::kCaptionSavingError) + ": ", 0), 0u) << box;
          EXPECT_NE(box.find(std::strerror(code)), std::string::npos) << box;
          const bool noMore = box.find("takes no more writes") != std::string::npos;
          w.Trigger(TCommand::ProjectSave);
          EXPECT_EQ(bench_.ProjectBase.IsChanged(), noMore) << box;
          EXPECT_EQ(script_->Shown().size(), noMore ? 2u : 1u) << box;
        }
        w.Trigger(TCommand::CloseProject);
        EXPECT_FALSE(bench_.ProjectBase.IsOpen());
        w.Closing = true;
      }
      bench_.Files = nullptr;
      if (!hit) break;  // the save made fewer calls: every one has failed once
      ASSERT_LT(n, 200);
    }
  }
}

// After a Save that succeeded, the project's folder takes no file any more: the close cannot
// write the project's settings file (its window layout). The box says so under a caption of its
// own, not as a failed save, naming the cause, and says that the project's file holds its save.
TEST_F(ShellWindowsTest, ALayoutThatCannotBeWrittenIsNoFailedSave) {
  UseTheInstallation();
  const std::string folder = dir_.File("ro");
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/p.qxb";
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  AnswerWith(std::string("box Ok ") + shell::kCaptionLayoutNotSaved + "\n");
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  TOneFaultInFolder fault(folder);
  platform::TSysCallsScope seam(fault);
  {
    shell::TMainQX3W w(bench_, script_.get());
    w.show();
    OpenAndAddAConstant(w);
    if (HasFatalFailure()) return;
    w.Trigger(TCommand::ProjectSave);
    ASSERT_TRUE(script_->Shown().empty()) << script_->Shown().front();
    fault.Arm(1, EROFS);
    w.Trigger(TCommand::CloseProject);
    EXPECT_FALSE(bench_.ProjectBase.IsOpen());
    ASSERT_EQ(script_->Shown().size(), 1u);
    const std::string& box = script_->Shown().front();
    EXPECT_EQ(box.rfind(std::string(shell::kCaptionLayoutNotSaved) + ": The window layout of the "
                        "project could not be saved to " + folder + "/p.ini: " +
                        std::strerror(EROFS) + "\n",
                        0),
              0u)
        << box;
    EXPECT_NE(box.find("the project's file holds what was last saved"), std::string::npos) << box;
    EXPECT_EQ(box.find(shell::kCaptionSavingError), std::string::npos) << box;
    w.Closing = true;
  }
  bench_.Files = nullptr;
  EXPECT_EQ(ConstantsOf(file), 1);
}

// A project opened through a symbolic link: Import puts the compiled text in place of the file the
// link leads to, and the link stays; the old project is kept as ".bak" beside the link, a file of
// its own that still holds it.
TEST_F(ShellWindowsTest, ImportOfAProjectOpenedThroughASymbolicLinkKeepsTheLink) {
  UseTheInstallation();
  TCompilerEnvironment environment;
  std::filesystem::create_directories(dir_.File("store"));
  std::filesystem::create_directories(dir_.File("prj"));
  const std::string target = dir_.File("store/real.qxb");
  const std::string link = dir_.File("prj/decay.qxb");
  const std::string text = dir_.File("prj/decay.qxl");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", target);
  std::filesystem::create_symlink(target, link);
  const std::string before = Bytes(target);
  std::ofstream(text) << "project Decay is\n  import SysLib;\n  constant\n    k: double := "
                         "1.0;\nend Decay;\n";
  struct TChooser final : shell::IFileChooser {
    std::optional<std::string> ChooseFile(const shell::TFileRequest& r) override {
      return r.Title == "Open" ? Open : Text;
    }
    std::string Open, Text;
  } chooser;
  chooser.Open = link;
  chooser.Text = text;
  bench_.Files = &chooser;
  shell::TSystemRunner runner;
  bench_.Runner = &runner;
  {
    shell::TMainQX3W w(bench_, script_.get());
    w.show();
    w.Trigger(TCommand::ProjectOpen);
    ASSERT_TRUE(bench_.ProjectBase.IsOpen());
    w.Trigger(TCommand::ImportQXL);
    EXPECT_TRUE(script_->Shown().empty()) << script_->Shown().front();
    ASSERT_TRUE(bench_.ProjectBase.IsOpen());
    EXPECT_EQ(bench_.Config->ProjectFile, link);
    EXPECT_EQ(bench_.ProjectBase.CNL->Count(), 1);
    w.Trigger(TCommand::CloseProject);
    w.Closing = true;
  }
  bench_.Files = nullptr;
  bench_.Runner = nullptr;
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), target);
  EXPECT_EQ(ConstantsOf(target), 1);
  const std::string bak = dir_.File("prj/decay.bak");
  EXPECT_FALSE(std::filesystem::is_symlink(bak));
  EXPECT_TRUE(Bytes(bak) == before);
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
  EXPECT_FALSE(std::filesystem::exists(link + ".part"));
}

namespace {

// The immutable flag of `path` set or cleared (for a user with every right); whether it holds.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = false;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

// The project's file made immutable while the project is open with a change: Save fails and its
// box names the cause, "Operation not permitted", and says the save may be tried again; once the
// file may be written again, Save saves.
TEST_F(ShellWindowsTest, ASaveIntoAnImmutableFileNamesTheCause) {
  UseTheInstallation();
  std::filesystem::create_directories(dir_.File("imm"));
  const std::string file = dir_.File("imm/p.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  AnswerWith("box Ok Project saving error\n");
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  {
    shell::TMainQX3W w(bench_, script_.get());
    w.show();
    OpenAndAddAConstant(w);
    if (HasFatalFailure()) return;
    if (!SetImmutable(file, true)) {
      w.Closing = true;
      bench_.ProjectBase.EndWork(false);
      GTEST_SKIP() << "the file system takes no immutable flag";
    }
    w.Trigger(TCommand::ProjectSave);
    SetImmutable(file, false);
    ASSERT_EQ(script_->Shown().size(), 1u);
    EXPECT_EQ(script_->Shown().front(), "Project saving error: The project " + file +
                                            " was not saved: " + std::strerror(EPERM) + "\n" +
                                            shell::kMsgSaveAgainOrSaveAs);
    EXPECT_TRUE(bench_.ProjectBase.IsChanged());
    w.Trigger(TCommand::ProjectSave);
    EXPECT_FALSE(bench_.ProjectBase.IsChanged());
    EXPECT_EQ(script_->Shown().size(), 1u);
    w.Trigger(TCommand::CloseProject);
    w.Closing = true;
  }
  bench_.Files = nullptr;
  EXPECT_EQ(ConstantsOf(file), 1);
}

namespace {

// Save As onto a file the open project keeps beside it (its undo file, its settings, its model
// settings and their backup) is refused with a box, as Save As onto its own file is: the project
// stays open with its change, and Save then saves it.
TEST_F(ShellWindowsTest, SaveAsRefusesTheFilesTheProjectKeepsBesideIt) {
  UseTheInstallation();
  const std::string file = dir_.File("decay.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  const std::string refused[] = {file + ".und", dir_.File("decay.ini"), dir_.File("decay_em.ini"),
                                 dir_.File("decay_em.bak")};
  std::string script;
  for (std::size_t i = 0; i < std::size(refused); ++i) script += "box Ok Save project as\n";
  AnswerWith(script);
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  OpenAndAddAConstant(w);
  if (HasFatalFailure()) return;
  // Settings beside the project, as a session leaves them.
  dir_.Write("decay_em.ini", "[Model]\n");
  dir_.Write("decay_em.bak", "[Model]\n");
  dir_.Write("decay.ini", "[GENERAL]\n");
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    const std::string before = Bytes(name);
    chooser.SaveAs = name;
    w.Trigger(TCommand::ProjectSaveAs);
    EXPECT_TRUE(bench_.ProjectBase.IsOpen());
    EXPECT_EQ(bench_.Config->ProjectFile, file);
    EXPECT_TRUE(bench_.ProjectBase.IsChanged());
    EXPECT_TRUE(Bytes(name) == before) << "the refused Save As wrote " << name;
    EXPECT_FALSE(std::filesystem::exists(name + ".part"));
  }
  ASSERT_EQ(script_->Shown().size(), std::size(refused));
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_EQ(script_->Shown()[i].find("Save project as: The project cannot be saved as "), 0u)
        << script_->Shown()[i];
    EXPECT_NE(script_->Shown()[i].find(refused[i]), std::string::npos) << script_->Shown()[i];
  }
  w.Trigger(TCommand::ProjectSave);
  EXPECT_EQ(script_->Shown().size(), std::size(refused));
  EXPECT_FALSE(bench_.ProjectBase.IsChanged());
  w.Trigger(TCommand::CloseProject);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(ConstantsOf(file), 1);
  bench_.Files = nullptr;
  w.Closing = true;
}

// Project > Export to QXL onto the open project's own file, its undo file, its model settings or
// the folder's is refused with a box in the words Save As uses: nothing is written, the project
// stays open with its change, Save then saves it, and it opens again as a project. The text
// beside the project is written.
TEST_F(ShellWindowsTest, ExportRefusesTheProjectsOwnFilesAsSaveAsDoes) {
  UseTheInstallation();
  const std::string file = dir_.File("decay.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  dir_.Write("model.ini", "[Model]\nEndTime=3\n");
  const std::string refused[] = {file, file + ".und", dir_.File("decay_em.ini"),
                                 dir_.File("model.ini")};
  std::string script;
  for (std::size_t i = 0; i < std::size(refused); ++i) script += "box Ok Export project as text to\n";
  for (std::size_t i = 0; i < std::size(refused); ++i) script += "box Ok Save project as\n";
  AnswerWith(script);
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  setenv("QX_BATCH", "1", 1);
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  OpenAndAddAConstant(w);
  if (HasFatalFailure()) return;
  for (const TCommand command : {TCommand::ExportQXL, TCommand::ProjectSaveAs}) {
    for (const std::string& name : refused) {
      SCOPED_TRACE(name);
      const std::string before = Bytes(name);
      chooser.SaveAs = name;
      w.Trigger(command);
      EXPECT_EQ(bench_.Config->ProjectFile, file);
      EXPECT_TRUE(bench_.ProjectBase.IsChanged());
      EXPECT_TRUE(Bytes(name) == before) << "written over";
    }
  }
  shell::SaveScreen(w, "export_refused_own_file");
  ASSERT_EQ(script_->Shown().size(), 2 * std::size(refused));
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    const std::string& exported = script_->Shown()[i];
    const std::string& savedAs = script_->Shown()[std::size(refused) + i];
    const std::string exportCaption = "Export project as text to: ";
    const std::string saveAsCaption = "Save project as: ";
    ASSERT_EQ(exported.rfind(exportCaption, 0), 0u) << exported;
    ASSERT_EQ(savedAs.rfind(saveAsCaption, 0), 0u) << savedAs;
    EXPECT_EQ(exported.substr(exportCaption.size()), savedAs.substr(saveAsCaption.size()));
    EXPECT_NE(exported.find(refused[i]), std::string::npos) << exported;
  }
  EXPECT_NE(script_->Shown()[0].find("cannot be saved as its own file " + file),
            std::string::npos)
      << script_->Shown()[0];
  chooser.SaveAs = dir_.File("decay.qxl");
  w.Trigger(TCommand::ExportQXL);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("decay.qxl")));
  w.Trigger(TCommand::ProjectSave);
  EXPECT_EQ(script_->Shown().size(), 2 * std::size(refused));
  EXPECT_FALSE(bench_.ProjectBase.IsChanged());
  w.Trigger(TCommand::CloseProject);
  unsetenv("QX_BATCH");
  EXPECT_EQ(ConstantsOf(file), 1);
  EXPECT_EQ(Bytes(dir_.File("model.ini")), "[Model]\nEndTime=3\n");
  bench_.Files = nullptr;
  w.Closing = true;
}

// The platform seam of a disk that takes a save's writes but not its last syncs: once armed,
// every data sync after the undo file's three (its header, its images, its commit record) fails
// with EIO, and so does every sync of a folder. A save then writes its changes into the project's file but
// cannot make them durable.
class TSyncsFailFromTheFile final : public platform::TSysCalls {
 public:
  void Arm(bool on) {
    armed_ = on;
    dataSyncs_ = 0;
  }
  int Open(const char* path, int flags, int mode) override {
    const int fd = TSysCalls::Open(path, flags, mode);
    std::error_code ec;
    if (fd >= 0 && std::filesystem::is_directory(path, ec)) folders_.insert(fd);
    else if (fd >= 0) folders_.erase(fd);
    return fd;
  }
  int Close(int fd) override {
    folders_.erase(fd);
    return TSysCalls::Close(fd);
  }
  int FDataSync(int fd) override {
    if (armed_ && ++dataSyncs_ >= 4) {
      errno = EIO;
      return -1;
    }
    return TSysCalls::FDataSync(fd);
  }
  int FSync(int fd) override {
    if (armed_ && folders_.count(fd) != 0) {
      errno = EIO;
      return -1;
    }
    return TSysCalls::FSync(fd);
  }

 private:
  bool armed_ = false;
  int dataSyncs_ = 0;
  std::set<int> folders_;
};

// A Save that wrote the changes into the project's file but could not make them durable says so
// (not that the file still holds the last save), and keeps Save offered; saved again once the
// disk syncs, it holds, and the file opens with the changes.
TEST_F(ShellWindowsTest, ASaveThatCouldNotBeMadeDurableSaysSoAndSavesAgain) {
  UseTheInstallation();
  const std::string folder = dir_.File("durable");
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/p.qxb";
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  const int constants = ConstantsOf(file);
  TSyncsFailFromTheFile disk;
  platform::TSysCallsScope seam(disk);
  AnswerWith("box Ok Project saving error\n");
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  OpenAndAddAConstant(w);
  if (HasFatalFailure()) return;
  w.Trigger(TCommand::ProjectSave);  // the undo file of the next changes is made
  ASSERT_TRUE(script_->Shown().empty()) << script_->Shown().front();
  auto* manager = dynamic_cast<shell::TPrjMan*>(bench_.ProjectManager);
  ASSERT_NE(manager, nullptr);
  manager->SelectNode(shell::TPrjGroup::Constants, -1);
  w.Trigger(TCommand::Add);
  ASSERT_TRUE(bench_.ProjectBase.IsChanged());
  WaitUntilSaveIsOffered(w);
  if (HasFatalFailure()) return;
  disk.Arm(true);
  w.Trigger(TCommand::ProjectSave);
  disk.Arm(false);
  ASSERT_EQ(script_->Shown().size(), 1u);
  const std::string box = script_->Shown().front();
  EXPECT_EQ(box, std::string(shell::kCaptionSavingError) + ": The project " + file +
                     " was saved, but not durably: " + std::strerror(EIO) + "\n" +
                     shell::kMsgSavedNotDurable);
  EXPECT_EQ(box.find("still holds the last save"), std::string::npos) << box;
  EXPECT_TRUE(bench_.Commands.Enabled(TCommand::ProjectSave));
  WaitUntilSaveIsOffered(w);
  if (HasFatalFailure()) return;
  w.Trigger(TCommand::ProjectSave);
  EXPECT_EQ(script_->Shown().size(), 1u) << script_->Shown().back();
  EXPECT_FALSE(bench_.Commands.Enabled(TCommand::ProjectSave));
  w.Trigger(TCommand::CloseProject);
  EXPECT_FALSE(bench_.ProjectBase.IsOpen());
  EXPECT_EQ(ConstantsOf(file), constants + 2);
  bench_.Files = nullptr;
  w.Closing = true;
}

// Settings files are named after the project file's stem: Save As under a name whose settings
// files another project beside it keeps (the open one, or one that is closed) is refused with a
// box that names that project, and nothing is written; a name of its own is taken.
TEST_F(ShellWindowsTest, SaveAsRefusesANameThatSharesAnotherProjectsSettingsFiles) {
  UseTheInstallation();
  const std::string file = dir_.File("q.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", file);
  std::filesystem::create_directories(dir_.File("other"));
  const std::string closed = dir_.File("other/r.qxb");
  std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", closed);
  dir_.Write("other/r.ini", "[GENERAL]\n");
  dir_.Write("other/r_em.ini", "[Model]\n");
  // Files of the same stem that are no project share nothing with one.
  dir_.Write("other/s.txt", "notes\n");
  const struct {
    std::string name;
    std::string owner;  // the project whose settings files the name would take, "" when none
  } cases[] = {{dir_.File("q.xyz"), file},
               {dir_.File("q.v2"), file},
               {dir_.File("other/r.prj"), closed},
               {dir_.File("other/r_em.qxb"), closed},
               {dir_.File("other/s.qxb"), ""}};
  std::string script;
  for (const auto& c : cases)
    if (!c.owner.empty()) script += "box Ok Save project as\n";
  AnswerWith(script);
  TOpenOrSaveAs chooser;
  chooser.Open = file;
  bench_.Files = &chooser;
  shell::TMainQX3W w(bench_, script_.get());
  w.show();
  OpenAndAddAConstant(w);
  if (HasFatalFailure()) return;
  const std::string rIni = Bytes(dir_.File("other/r.ini"));
  std::size_t boxes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chooser.SaveAs = c.name;
    w.Trigger(TCommand::ProjectSaveAs);
    const std::string saved = shell::TProjectCommands::SaveAsFileOf(c.name);
    if (c.owner.empty()) {
      EXPECT_EQ(bench_.Config->ProjectFile, saved);
      continue;
    }
    ASSERT_EQ(script_->Shown().size(), ++boxes);
    const std::string& box = script_->Shown().back();
    EXPECT_EQ(box.find("Save project as: The project cannot be saved as " + saved), 0u) << box;
    EXPECT_NE(box.find("settings files"), std::string::npos) << box;
    EXPECT_NE(box.find(c.owner), std::string::npos) << box;
    EXPECT_EQ(bench_.Config->ProjectFile, file);
    EXPECT_TRUE(bench_.ProjectBase.IsChanged());
    EXPECT_FALSE(std::filesystem::exists(saved));
    EXPECT_FALSE(std::filesystem::exists(saved + ".part"));
  }
  EXPECT_EQ(Bytes(dir_.File("other/r.ini")), rIni);
  w.Trigger(TCommand::CloseProject);
  bench_.Files = nullptr;
  w.Closing = true;
}

}  // namespace

// Run only as the second program of the workbench trial (started by TSecondProgram, which names
// the project in QX_SECOND_PROGRAM): opens the project through the kernel library, makes objects
// of its own without saving them, reports them on descriptor 3 and waits to be killed.
TEST(SecondProgram, HoldsAProjectWithChangesOfItsOwn) {
  const char* file = std::getenv("QX_SECOND_PROGRAM");
  if (file == nullptr) GTEST_SKIP() << "run by the workbench trial only";
  std::int32_t base = -1, user = -1;
  std::vector<std::uint32_t> made;
  try {
    ::OpenQXBase(file, &base, &user);
    for (int i = 0; base >= 0 && i < 12; ++i) {
      const std::string data(static_cast<std::size_t>(700 + 500 * i), 'q');
      made.push_back(::CreateQXBObj(base, user, data.data(), 3, 0,
                                    static_cast<std::int32_t>(data.size())));
    }
  } catch (const std::exception&) {
  }
  const std::uint32_t head[2] = {base >= 0 ? 1u : 0u, static_cast<std::uint32_t>(made.size())};
  std::string report(reinterpret_cast<const char*>(head), sizeof head);
  report.append(reinterpret_cast<const char*>(made.data()), made.size() * sizeof(std::uint32_t));
  for (std::size_t at = 0; at < report.size();) {
    const ssize_t n = ::write(3, report.data() + at, report.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  for (;;) ::pause();
}
