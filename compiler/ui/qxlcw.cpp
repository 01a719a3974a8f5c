// The compiler's main window.
#include "compiler/ui/qxlcw.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <future>

#include "compiler/ui/errwin.h"
#include "platform/cp1251.h"
#include "platform/file.h"

namespace compiler {

namespace {
// Runs one compilation behind a small progress window. The constructor checks the arguments and
// prepares the compiler, or arranges a refusal; the first show starts the work. Calls from the
// worker pass through InMainThread, which runs them in the window's thread and makes the worker
// wait. The end of the work is queued to CompileDone, which joins the worker and sets done_, the
// flag that lets the window close. ExitCode is meant to be read after that.
QString ToQt(const std::string& cp1251) {
  return QString::fromUtf8(platform::Cp1251ToUtf8(cp1251));
}
constexpr const char* kCaption = "QXL compiler ";
}  // namespace

TqxlcF::TqxlcF(const std::vector<std::string>& args,
               TPassPlugins (*plugins)(const TQxlKeywords&), platform::TAnswerScript* script)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      script_(script) {
  setWindowTitle(kCaption);
  setFixedSize(329, 153);
  auto* grid = new QGridLayout(this);
  llPrj = new QLabel(this);
  llElem = new QLabel(this);
  llCLine = new QLabel(this);
  llTLines = new QLabel(this);
  llAction = new QLabel(this);
  grid->addWidget(new QLabel("Project:", this), 0, 0);
  grid->addWidget(llPrj, 0, 1, 1, 3);
  grid->addWidget(llElem, 1, 0, 1, 4);
  grid->addWidget(new QLabel("Current line:", this), 2, 0);
  grid->addWidget(llCLine, 2, 1);
  grid->addWidget(new QLabel("Total lines:", this), 2, 2);
  grid->addWidget(llTLines, 2, 3);
  grid->addWidget(llAction, 3, 0, 1, 4);
  btCancel = new QPushButton("Cancel", this);
  btOK = new QPushButton("OK", this);
  btOK->hide();
  grid->addWidget(btCancel, 4, 3);
  grid->addWidget(btOK, 4, 3);
  connect(btCancel, &QPushButton::clicked, this, &TqxlcF::btCancelClick);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  if (script_) cancelAt_ = script_->Next("cancel-at").value_or("");

  std::string error;
  if (!ReadCommandLine(args, switches_, error)) {
    Refuse(error);
    return;
  }
  TqxlcFiles files;
  if (!PrepareFiles(switches_, ReadSystemFolder(), files, error)) {
    Refuse(error);
    return;
  }
  // The compiler keeps working through this window as its IqxlcUi, so the window must outlive it.
  compiler_ = std::make_unique<TqxlCompiler>(files, *this, plugins(LoadQxlKeywords()));
  if (!compiler_->Prepare(error)) {
    compiler_.reset();
    Refuse(error);
  }
}

// The compiler goes first, while the labels and the other members it can reach through this window
// still exist.
TqxlcF::~TqxlcF() { compiler_.reset(); }

void TqxlcF::Refuse(const std::string& text) {
  refused_ = true;
  // The constructor calls this before the window is shown, so the box and the close wait for the
  // event loop. The text is captured by value because the caller's string is gone by then.
  QTimer::singleShot(0, this, [this, text] {
    ShowBox(text);
    // Must come before close(), which closeEvent ignores while done_ is false.
    done_ = true;
    close();
  });
}

// Opens a widget, so it must run in the window's thread; the worker reaches it through
// ShowMessage.
void TqxlcF::ShowBox(const std::string& text) {
  if (script_) {
    std::fprintf(stderr, "error box: %s\n", platform::Cp1251ToUtf8(text).c_str());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString(), ToQt(text), QMessageBox::Cancel, this);
  box.exec();
}

void TqxlcF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can receive several show events, but the compilation starts once; after a refusal
  // there may be no compiler to start.
  if (started_ || refused_) return;
  started_ = true;
  FormShow();
}

void TqxlcF::FormShow() {
  setWindowTitle(windowTitle() + " - [" + ToQt(switches_.SourceFile) + "]");
  llPrj->clear();
  llElem->clear();
  llCLine->setText("1");
  llTLines->setText("0");
  compiler_->Start([this] {
    // Queued, so that CompileDone runs in the window's thread: it joins the worker, which could
    // not join itself.
    QMetaObject::invokeMethod(this, [this] { CompileDone(); }, Qt::QueuedConnection);
  });
}

void TqxlcF::btCancelClick() {
  // Cancel only asks the compiler to stop. The window stays until CompileDone runs, and a press
  // after a refusal or after the end does nothing.
  if (!compiler_ || done_) return;
  Cancelled = true;
  compiler_->Terminate();
}

void TqxlcF::CompileDone() {
  // This blocks the window's thread, so the worker must have no InMainThread call left once it has
  // reported the end.
  compiler_->Join();
  done_ = true;
  // Success without AutoClose leaves the window open with OK in the place of Cancel; a cancelled
  // or failed run closes it at once.
  if (compiler_->Result() == TRunResult::Success) {
    btCancel->hide();
    if (switches_.AutoClose) {
      close();
      return;
    }
    btOK->show();
    if (script_) {
      std::fprintf(stderr, "action: %s\n", llAction->text().toUtf8().constData());
      btOK->click();
    }
    return;
  }
  close();
}

int TqxlcF::ExitCode() const {
  // A refusal counts as an error and is tested first, because compiler_ may then be null.
  if (refused_ || !compiler_) return ecError;
  switch (compiler_->Result()) {
    case TRunResult::Success: return ecSuccess;
    case TRunResult::Cancelled: return ecCancelled;
    case TRunResult::Error: break;
  }
  return ecError;
}

void TqxlcF::closeEvent(QCloseEvent* event) {
  // The window cannot be closed while the compilation runs; Cancel stops it.
  if (!done_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TqxlcF::reject() {
  // Escape arrives here too, so during a compilation it acts as Cancel instead of hiding the
  // window.
  if (!done_) {
    btCancelClick();
    return;
  }
  QDialog::reject();
}

// ---- what the worker asks -----------------------------------------------------------------------

void TqxlcF::InMainThread(const std::function<void()>& call) {
  // Queuing a call to the current thread and then waiting for it would never end, so it runs
  // directly.
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  // The worker waits on a promise of its own rather than inside Qt, so that the hand-over of
  // what the call reads and writes is plain to the thread checkers.
  std::promise<void> done;
  // The lambda captures locals by reference, which holds only because this function does not
  // return before the promise is fulfilled.
  QMetaObject::invokeMethod(
      this,
      [&] {
        try {
          call();
          done.set_value();
        } catch (...) {
          // An exception must not pass through Qt's event loop; it is carried over and thrown
          // again in the worker by get().
          done.set_exception(std::current_exception());
        }
      },
      Qt::QueuedConnection);
  done.get_future().get();
}

void TqxlcF::ShowLabel(TProgressLabel label, const std::string& text) {
  InMainThread([&] {
    QLabel* target = label == TProgressLabel::Project   ? llPrj
                     : label == TProgressLabel::Element ? llElem
                                                        : llAction;
    target->setText(ToQt(text));
    if (label != TProgressLabel::Action || !script_) return;
    std::fprintf(stderr, "action: %s\n", platform::Cp1251ToUtf8(text).c_str());
    // click() runs btCancelClick at once, so Terminate has been called before the worker returns
    // from ShowLabel.
    if (!cancelAt_.empty() && text == cancelAt_) btCancel->click();
  });
}

void TqxlcF::ShowCounters(std::int32_t line, std::int32_t total) {
  InMainThread([&] {
    llCLine->setText(QString::number(line));
    llTLines->setText(QString::number(total));
  });
}

std::optional<std::string> TqxlcF::ShowErrorWindow(const TErrorReport& report) {
  std::optional<std::string> corrected;
  // The dialog is built, run and destroyed in the window's thread while the worker waits. Unless
  // Retry ends it, `corrected` stays empty, which tells the worker that there is no new text.
  InMainThread([&] {
    std::string text;
    platform::ReadWholeFile(report.FileName, text);
    TerrWinF window(this, report, text, script_);
    if (window.Run() == kRetryResult) corrected = window.Text();
  });
  return corrected;
}

void TqxlcF::ShowMessage(const std::string& text) {
  InMainThread([&] { ShowBox(text); });
}

}  // namespace compiler
