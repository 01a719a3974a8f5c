// The Qt side of the workbench's seams.
#include "shell/ui/qt_services.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "platform/cp1251.h"
#include "shell/core/ide_base.h"
#include "shell/core/ide_cfg.h"
#include "shell/ui/help_window.h"

namespace shell {

// Puts Qt widgets behind the workbench's service interfaces: message boxes, progress, reload
// requests, the file chooser and help. Text on the workbench side is CP1251, so it passes through
// ToQt on its way to a widget and through FromQt on its way back. Message boxes and the chooser
// ask script_ first when one is set and then open no window. MakeMessageBox and MakeFileDialog
// only build their dialogs; the service that calls them runs them and translates the answer.
QString ToQt(const std::string& cp1251) {
  return QString::fromUtf8(platform::Cp1251ToUtf8(cp1251));
}

// Takes the reverse road of ToQt, by way of UTF-8; what widgets return must pass here before it
// goes back to the workbench.
std::string FromQt(const QString& text) {
  return platform::Utf8ToCp1251(text.toUtf8().toStdString());
}

// A size of zero or less becomes 8 points, since Qt does not accept such point sizes.
QFont QtFontOf(const TFontSpec& f) {
  QFont font(ToQt(f.Name), f.Size > 0 ? f.Size : 8);
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.Strikeout);
  return font;
}

// Gives 0 for an event of another type and for null, so 0 cannot serve as a message number.
int WindowMessageOf(const QEvent* event) {
  const auto* m = dynamic_cast<const TWindowMessageEvent*>(event);
  return m != nullptr ? m->Message : 0;
}

// Returns before the message is handled. Qt's event queue owns the event from here on and deletes
// it, and without a receiver none is created.
void PostWindowMessage(QObject* receiver, int message, std::intptr_t wParam) {
  if (receiver != nullptr)
    QCoreApplication::postEvent(receiver, new TWindowMessageEvent(message, wParam));
}

// ---- Message boxes ------------------------------------------------------------------------------

int CaptionWidth(const QString& caption) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  // The title bar height stands in for the width of the icon and of each button, with at least 20
  // pixels. A caption 100 wide under a 24-pixel bar gives 100 + 4 * 24 + 16 = 212.
  const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // The icon at the left, three buttons at the right, a margin on each side.
  return QFontMetrics(font).horizontalAdvance(caption) + 4 * std::max(title, 20) + 16;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption,
                                            platform::TMsgButtons buttons, platform::TMsgIcon icon,
                                            QWidget* owner) {
  using B = platform::TMsgButtons;
  // Ok alone is the fallback for a button set not matched below.
  QMessageBox::StandardButtons qb = QMessageBox::Ok;
  if (buttons == B::OkCancel) qb = QMessageBox::Ok | QMessageBox::Cancel;
  if (buttons == B::YesNo) qb = QMessageBox::Yes | QMessageBox::No;
  if (buttons == B::YesNoCancel) qb = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  QMessageBox::Icon qi = QMessageBox::NoIcon;
  if (icon == platform::TMsgIcon::Error) qi = QMessageBox::Critical;
  if (icon == platform::TMsgIcon::Warning) qi = QMessageBox::Warning;
  if (icon == platform::TMsgIcon::Question) qi = QMessageBox::Question;
  if (icon == platform::TMsgIcon::Information) qi = QMessageBox::Information;
  auto box = std::make_unique<QMessageBox>(qi, ToQt(caption), ToQt(text), qb, owner);
  // A warning that asks Yes or No asks whether to go on with something risky: Enter says No.
  if (buttons == B::YesNo && icon == platform::TMsgIcon::Warning)
    box->setDefaultButton(QMessageBox::No);
  // The box sizes itself to its text: a strut across its grid keeps the caption readable.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    const QMargins m = grid->contentsMargins();
    // The strut lies inside the grid's margins, so they come off the width: 212 with margins of 11
    // on both sides leaves 190.
    const int strut = CaptionWidth(ToQt(caption)) - m.left() - m.right();
    // Goes into a new row below the others and spans all columns, so it widens the box without
    // moving its contents; the grid owns it.
    grid->addItem(new QSpacerItem(std::max(0, strut), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box;
}

platform::TMsgAnswer TQtMessages::Show(const std::string& rawText, const std::string& caption,
                                       platform::TMsgButtons buttons, platform::TMsgIcon icon) {
  // Whatever road a kernel error took to a box, the user reads it in words.
  const std::string text = KernelErrorInWords(rawText);
  if (script_ != nullptr) return script_->Box(text, caption, buttons, icon);
  using A = platform::TMsgAnswer;
  // Without a set Owner the box belongs to the active window.
  auto box = MakeMessageBox(text, caption, buttons, icon,
                            Owner != nullptr ? Owner : QApplication::activeWindow());
  // Blocks until the user answers; a result other than Ok, Yes or No is reported as Cancel.
  switch (box->exec()) {
    case QMessageBox::Ok: return A::Ok;
    case QMessageBox::Yes: return A::Yes;
    case QMessageBox::No: return A::No;
    default: return A::Cancel;
  }
}

// ---- Progress -----------------------------------------------------------------------------------

TwReview::TwReview(const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  // Closing also deletes the window, so whoever closes it must drop the pointer, as
  // TQtProgress::End does.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(caption);
  auto* row = new QHBoxLayout(this);
  row->addWidget(new QLabel("Processed:", this));
  llObj = new QLabel(this);
  llObj->setMinimumWidth(200);
  row->addWidget(llObj, 1);
  // The size has to be final before the centre is worked out below.
  adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen())
    move(s->geometry().center() - rect().center());
}

void TQtProgress::Begin(const std::string& caption) {
  // Ends a run that is still open, so that its window is closed and its wait cursor taken off
  // before another is pushed.
  End();
  window_ = new TwReview(ToQt(caption), Owner);
  window_->show();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_ = true;
}

void TQtProgress::ShowProcessed(const std::string& text) {
  // Text that arrives outside Begin and End is dropped.
  if (window_ == nullptr) return;
  window_->llObj->setText(ToQt(text));
  // Painting only: a user command must not start while a check runs.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// May be called twice or without Begin: the window and the cursor flag are each tested and then
// reset, so the cursor is restored once for each time it was set.
void TQtProgress::End() {
  if (window_ != nullptr) {
    window_->close();
    window_ = nullptr;
    // Lets the area under the closed window be repainted before the caller goes on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  if (cursor_) QApplication::restoreOverrideCursor();
  cursor_ = false;
}

void TQtReload::PostReload(core::TqxbController* controller) {
  // A controller that takes no window messages is passed over silently, and so is null.
  if (auto* target = dynamic_cast<IMessageTarget*>(controller)) target->PostMessage(WM_RELOAD);
}

// ---- File chooser -------------------------------------------------------------------------------

std::unique_ptr<QFileDialog> MakeFileDialog(const TFileRequest& request, QWidget* owner) {
  // Qt reads a filter's patterns from the parentheses at the end of its text: the caller's text
  // keeps its name, its own "(...)" gives way to the patterns, and each pattern is offered in
  // both cases, since the filters were written for a file system that ignores case.
  QStringList filters;
  for (const auto& [text, patterns] : SplitFileFilter(request.Filter)) {
    QString shown = ToQt(text).trimmed();
    // Only a "(...)" at the very end is cut, and only if a name stands before it.
    if (const qsizetype open = shown.lastIndexOf('('); open > 0 && shown.endsWith(')'))
      shown = shown.left(open).trimmed();
    QStringList list;
    for (const QString& p : ToQt(patterns).split(';', Qt::SkipEmptyParts)) {
      // Lower case, upper case and the original are tried, without repeats: "QXL-modules (*.qxl)"
      // with the pattern "*.QXL" becomes "QXL-modules (*.qxl *.QXL)".
      for (const QString& v : {p.trimmed().toLower(), p.trimmed().toUpper(), p.trimmed()})
        if (!v.isEmpty() && !list.contains(v)) list << v;
    }
    filters << shown + " (" + list.join(' ') + ")";
  }
  const QString start = ToQt(StartPathOf(request));
  auto dialog = std::make_unique<QFileDialog>(owner, ToQt(request.Title));
  // The tree view adjusted below exists only in Qt's own dialog, not in the platform's.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setNameFilters(filters);
  dialog->setViewMode(QFileDialog::Detail);
  if (request.Save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
  } else {
    dialog->setFileMode(QFileDialog::ExistingFile);
  }
  const QFileInfo at(start);
  // An existing folder is simply opened; any other path is split into a folder to open and a name
  // to preselect.
  if (!start.isEmpty() && at.isDir()) {
    dialog->setDirectory(start);
  } else if (!start.isEmpty()) {
    dialog->setDirectory(at.absolutePath());
    dialog->selectFile(at.fileName());
  }
  // Large enough for the name, size, type and date columns side by side.
  QSize size(900, 560);
  // On a screen with 1000 x 600 available the limit is 900 x 540, so only the height shrinks.
  if (const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableSize() * 9 / 10);
  dialog->resize(size);
  // Found by the object name Qt gives it; if there is no such view, the columns keep their
  // defaults.
  if (auto* view = dialog->findChild<QTreeView*>("treeView")) {
    // The name takes what the size, type and date columns leave.
    QHeaderView* header = view->header();
    // Otherwise the last column would stretch as well and take room from the name.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < header->count(); ++c)
      header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
  return dialog;
}

std::optional<std::string> TQtFileChooser::ChooseFile(const TFileRequest& request) {
  if (script_ != nullptr) {
    // An empty answer from the script stands for a cancelled dialog.
    std::string file = script_->File(request.Title);
    if (file.empty()) return std::nullopt;
    return file;
  }
  auto dialog = MakeFileDialog(request, Owner);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
    return std::nullopt;
  return FromQt(dialog->selectedFiles().front());
}

// ---- Help ---------------------------------------------------------------------------------------

TQtHelp::~TQtHelp() { delete window_.data(); }

// Null until ShowHelp has opened a page.
TwHelp* TQtHelp::Window() const { return window_.data(); }

void TQtHelp::ShowHelp(const std::string& hlpFile, const std::string& topic) {
  const THelpTarget t = HelpTargetOf(hlpFile, topic);
  // Recorded before the check, so it names a missing page too; file "a.htm" with topic "grid"
  // gives "a.htm#grid".
  LastOpened = t.File + (t.Topic.empty() ? "" : "#" + t.Topic);
  if (!t.Exists) {
    model::ShellServices().Messages->Show(HelpMissingText(t.File), "Help",
                                          platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
    return;
  }
  // One window serves later requests as well and only changes its page.
  if (!window_) window_ = new TwHelp(Owner);
  window_->ShowPage(std::filesystem::path(t.File).parent_path().string(), t.File, t.Topic);
}

}  // namespace shell
