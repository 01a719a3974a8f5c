// The prompts the workbench shows through its seams, as real windows under the offscreen platform
// (no answer script): the message box, the progress window, the file chooser and the text
// editor's go-to-line dialog. Each test answers the window the way a user would and checks what
// the caller gets back; a picture of each lands in the screens folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/core/ide_base.h"
#include "shell/ui/qt_services.h"
#include "shell/ui/script_driver.h"
#include "shell/ui/text_editor.h"
#include "tests/platform/test_support.h"
#include "tests/shell/when_modal.h"

namespace {

namespace fs = std::filesystem;
using platform::TMsgAnswer;
using platform::TMsgButtons;
using platform::TMsgIcon;

using qxtest::WhenModal;

// ---- Message boxes ------------------------------------------------------------------------------

struct TBoxCase {
  TMsgButtons Buttons;
  TMsgIcon Icon;
  QMessageBox::StandardButton Press;  // the button the user presses
  int ButtonCount;
  QMessageBox::Icon QtIcon;
  TMsgAnswer Expected;
  const char* Picture;  // nullptr: none
};

TEST(PromptWindowsTest, MessageBoxShowsTheCallersButtonsAndIconAndAnswersThePressedButton) {
  const std::vector<TBoxCase> cases = {
      {TMsgButtons::YesNoCancel, TMsgIcon::Question, QMessageBox::No, 3, QMessageBox::Question,
       TMsgAnswer::No, "message_box"},
      {TMsgButtons::YesNoCancel, TMsgIcon::Question, QMessageBox::Cancel, 3, QMessageBox::Question,
       TMsgAnswer::Cancel, nullptr},
      {TMsgButtons::YesNo, TMsgIcon::Warning, QMessageBox::Yes, 2, QMessageBox::Warning,
       TMsgAnswer::Yes, nullptr},
      {TMsgButtons::OkCancel, TMsgIcon::Information, QMessageBox::Cancel, 2,
       QMessageBox::Information, TMsgAnswer::Cancel, nullptr},
      {TMsgButtons::Ok, TMsgIcon::Error, QMessageBox::Ok, 1, QMessageBox::Critical, TMsgAnswer::Ok,
       "message_box_error"},
  };
  for (const TBoxCase& c : cases) {
    SCOPED_TRACE(c.ButtonCount);
    shell::TQtMessages messages(nullptr);
    QString title, text;
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      icon = box->icon();
      if (c.Picture != nullptr) shell::SaveScreen(*box, c.Picture);
      ASSERT_NE(box->button(c.Press), nullptr);
      box->button(c.Press)->click();
    });
    const std::string message = c.Icon == TMsgIcon::Error
                                    ? "guard of transition p1.main.Boom: division by zero"
                                    : "Save changes to /home/me/models/tank.qxb ?";
    const TMsgAnswer answer = messages.Show(
        message, c.Icon == TMsgIcon::Error ? "Model run-time error" : "Confirm", c.Buttons, c.Icon);
    EXPECT_EQ(answer, c.Expected);
    EXPECT_EQ(title, c.Icon == TMsgIcon::Error ? "Model run-time error" : "Confirm");
    EXPECT_EQ(text.toStdString(), message);
    EXPECT_EQ(buttons, c.ButtonCount);
    EXPECT_EQ(icon, c.QtIcon);
  }
}

// ---- Progress window ----------------------------------------------------------------------------

TEST(PromptWindowsTest, ProgressWindowShowsTheItemInWorkAndGoesWithItsHourglassAtTheEnd) {
  shell::TQtProgress progress;
  progress.Begin(shell::kCaptionProjectChecking);
  progress.ShowProcessed("Tank");
  progress.ShowProcessed("Tank.Fill");

  QPointer<shell::TwReview> window;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* r = dynamic_cast<shell::TwReview*>(w); r != nullptr && r->isVisible()) window = r;
  ASSERT_FALSE(window.isNull());
  EXPECT_EQ(window->windowTitle(), "Project checking");
  EXPECT_EQ(window->llObj->text(), "Tank.Fill");
  bool processed = false;
  for (QLabel* label : window->findChildren<QLabel*>())
    processed = processed || label->text() == "Processed:";
  EXPECT_TRUE(processed);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  shell::SaveScreen(*window, "progress_window");

  progress.End();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A second End, as after an error that ended the work already, changes nothing.
  progress.End();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- File chooser -------------------------------------------------------------------------------

class FileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"tank.qxl", "OLD.QXL", "notes.txt"})
      std::ofstream(tmp_.File(name)) << "x";
  }
  // A request for a dialog that starts in the test's folder.
  shell::TFileRequest Request(const char* title, const char* filter, bool save) const {
    shell::TFileRequest r;
    r.Title = title;
    r.Filter = filter;
    r.InitialDir = dir_.string();
    r.Save = save;
    return r;
  }
  qxtest::TTempDir tmp_;
  const fs::path dir_{tmp_.Path()};
  shell::TQtFileChooser chooser_{nullptr};
};

// The filters were written for a file system that ignores case ("*.QXL" meant "tank.qxl" too);
// each shows its name once and offers its patterns in both cases.
TEST_F(FileChooserTest, OpenDialogOffersTheFiltersInBothCasesAndGivesTheChosenFile) {
  const shell::TFileRequest request = Request(
      "Import project as text from", "QXL-modules (*.qxl)|*.QXL|All files (*.*)|*.*", false);
  QString title;
  QStringList filters;
  QString shownDir;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    shownDir = dialog->directory().absolutePath();
    // Let the folder's listing arrive before the picture.
    QTimer::singleShot(300, dialog, [dialog] {
      shell::SaveScreen(*dialog, "file_chooser");
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText("tank.qxl");
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept is protected
    });
  });
  const std::optional<std::string> file = chooser_.ChooseFile(request);
  EXPECT_EQ(title, "Import project as text from");
  EXPECT_EQ(filters.join(" | ").toStdString(), "QXL-modules (*.qxl *.QXL) | All files (*.*)");
  EXPECT_EQ(fs::path(shownDir.toStdString()), dir_);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(fs::path(*file), dir_ / "tank.qxl");
}

TEST_F(FileChooserTest, CancelledSaveDialogGivesNoFileAndWritesNothing) {
  shell::TFileRequest request =
      Request("Save project as", "Projects (*.qxb)|*.qxb|All files (*.*)|*.*", true);
  request.InitialFile = "copy.qxb";
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    mode = dialog->acceptMode();
    dialog->reject();
  });
  EXPECT_FALSE(chooser_.ChooseFile(request).has_value());
  EXPECT_EQ(mode, QFileDialog::AcceptSave);
  EXPECT_FALSE(fs::exists(dir_ / "copy.qxb"));
}

// Export to QXL and Import propose "<project>.qxl" as a full path beside the project: the dialog
// opens in the project's folder with the bare name proposed, so a plain OK lands there whatever
// the current folder is.
TEST_F(FileChooserTest, AProposedFullPathOpensInItsFolderWithItsName) {
  struct TCase {
    const char* Title;
    bool Save;
  };
  for (const TCase& c :
       {TCase{"Export project as text to", true}, TCase{"Import project as text from", false}}) {
    shell::TFileRequest request =
        Request(c.Title, "QXL-modules (*.qxl)|*.QXL|All files (*.*)|*.*", c.Save);
    request.InitialFile = (dir_ / "tank.qxl").string();
    QString shownDir, proposed;
    WhenModal([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      shownDir = dialog->directory().absolutePath();
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (name != nullptr) proposed = name->text();
      const QStringList selected = dialog->selectedFiles();
      if (!selected.isEmpty()) proposed += "|" + selected.front();
      dialog->reject();  // OK on the existing file would ask before overwriting
    });
    EXPECT_FALSE(chooser_.ChooseFile(request).has_value());
    EXPECT_EQ(fs::path(shownDir.toStdString()), dir_) << c.Title;
    // The name proposed, and the file a plain OK would take.
    EXPECT_EQ(proposed.toStdString(), "tank.qxl|" + (dir_ / "tank.qxl").string()) << c.Title;
  }
}

// ---- Go to line ---------------------------------------------------------------------------------

struct TGotoCase {
  const char* Typed;
  bool Accept;
  int ExpectedBlock;  // the caret's line (0-based) afterwards
};

TEST(PromptWindowsTest, GotoLineDialogMovesTheCaretToTheTypedLineOrNowhereOnCancel) {
  std::vector<std::string> lines = {"class Tank", "  k: real := 0.5;", "  h: real;",
                                    "equations",  "  d(h) = -k*h;",    "end"};
  for (const TGotoCase& c :
       std::vector<TGotoCase>{{"5", true, 4}, {"2", false, 0}, {" 6", true, 5}}) {
    SCOPED_TRACE(c.Typed);
    model::TTextEditRequest request;
    request.Caption = "Tank.qxl";
    request.EditLines = &lines;
    shell::TTxtEditor editor(nullptr, nullptr);
    editor.Load(request);
    editor.show();
    QApplication::processEvents();
    QString title, start;
    WhenModal([&](QWidget* w) {
      auto* dialog = dynamic_cast<shell::TDlgLineNumb*>(w);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      start = dialog->sNumb->text();
      dialog->sNumb->setText(c.Typed);
      if (std::string(c.Typed) == "5") shell::SaveScreen(*dialog, "goto_line_dialog");
      if (c.Accept)
        dialog->accept();
      else
        dialog->reject();
    });
    editor.ShowGoto();
    EXPECT_EQ(title, "Goto line number");
    EXPECT_EQ(start, "1");
    EXPECT_EQ(editor.EditText->textCursor().blockNumber(), c.ExpectedBlock);
  }
}

}  // namespace
