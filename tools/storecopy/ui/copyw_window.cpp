// The main window of storecopy.
#include "tools/storecopy/ui/copyw_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/cp1251.h"
#include "tools/common/ui/qxb_kw_dialog.h"
#include "tools/storecopy/ui/ucdlgw_dialog.h"

namespace tools {

// Only builds the widgets; the job starts later, from showEvent. The job is handed this window as
// its TToolUi and calls back into these widgets, so all of them must exist before Start. The
// script is not owned and must outlive the window.
TCopyMW::TCopyMW(std::vector<std::string> args, std::istream& keyInput, TAnswerScript* script)
    : args_(std::move(args)), script_(script), job_(*this, keyInput) {
  auto* group1 = new QGroupBox(this);
  auto* label1 = new QLabel(kLabelSourceDb, group1);
  auto* label2 = new QLabel(kLabelDestDb, group1);
  B1label = new QLabel(group1);
  B2label = new QLabel(group1);
  auto* grid = new QGridLayout(group1);
  grid->addWidget(label1, 0, 0);
  grid->addWidget(B1label, 0, 1);
  grid->addWidget(label2, 1, 0);
  grid->addWidget(B2label, 1, 1);
  GOparam = new QGroupBox(kCaptionGlobalObject, this);
  GOname = new QLabel(GOparam);
  GOind = new QProgressBar(GOparam);
  auto* go = new QVBoxLayout(GOparam);
  go->addWidget(GOname);
  go->addWidget(GOind);
  GOparam->hide();
  RESparam = new QGroupBox(this);
  RESind = new QProgressBar(RESparam);
  REStext = new QLabel(RESparam);
  auto* res = new QVBoxLayout(RESparam);
  res->addWidget(RESind);
  res->addWidget(REStext);
  OKbut = new QPushButton(tr("OK"), this);
  // OK stays hidden and disabled until Finish swaps it with Cancel, so just one of the two is
  // offered at a time.
  OKbut->setEnabled(false);
  OKbut->hide();
  CANCELbut = new QPushButton(tr("Cancel"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKbut);
  buttons->addWidget(CANCELbut);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group1);
  layout->addWidget(GOparam);
  layout->addWidget(RESparam);
  layout->addLayout(buttons);
  ucDlg_ = new TUCDlg(this);
  RESind->setValue(0);
  GOind->setValue(0);
  connect(CANCELbut, &QPushButton::clicked, this, [this] { job_.RequestCancel(); });
  connect(OKbut, &QPushButton::clicked, this, [this] {
    OKbut->setEnabled(false);
    close();
  });
  if (script_) {
    // Text that is not a number gives 0, which means no scripted press.
    if (auto n = script_->Next("cancel-at")) cancelAt_ = std::atoi(n->c_str());
  }
}

TCopyMW::~TCopyMW() = default;

void TCopyMW::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can be shown more than once; the flag keeps the job from starting again.
  if (started_) return;
  started_ = true;
  // The zero timer lets the show event return before the job starts.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TCopyMW::FormShow() {
  setWindowTitle(kCaptionDataCopying);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TCopyJob::TState state = job_.Start(args_);
  QApplication::restoreOverrideCursor();
  // The paths are read after Start because the job receives the command line only there.
  B1label->setText(ToQt(job_.Args().SourcePath));
  B2label->setText(ToQt(job_.Args().DestPath));
  // A job that is not ready never reaches DoCopy; the window stays with its OK button.
  if (state != TCopyJob::TState::Ready) {
    Finish();
    return;
  }
  // The pipeline runs once the window is up.
  QTimer::singleShot(0, this, [this] { DoCopy(); });
}

void TCopyMW::DoCopy() {
  // Run calls ProcessEvents, so a close event can arrive while the pipeline is still on the stack.
  // The flag tells closeEvent to put the closing off until Run has returned.
  running_ = true;
  job_.Run();
  running_ = false;
  Finish();
  // Closes for a close request that was put off, or for AutoClose after success. After a failure
  // AutoClose has no effect, so the status stays readable.
  if (closeAfterRun_ || (job_.State() == TCopyJob::TState::Finished && job_.Args().AutoClose)) {
    close();
  }
}

void TCopyMW::Finish() {
  CANCELbut->setEnabled(false);
  CANCELbut->hide();
  OKbut->setEnabled(true);
  OKbut->show();
  OKbut->setFocus();
  if (script_) {
    std::fprintf(stderr, "status: %s\n", platform::Cp1251ToUtf8(job_.Status()).c_str());
    // The click is queued, so FormShow or DoCopy returns before the window closes.
    QTimer::singleShot(0, OKbut, &QPushButton::click);
  }
}

void TCopyMW::closeEvent(QCloseEvent* event) {
  if (running_) {
    // Closing while the copy runs cancels it; the window closes once the pipeline has unwound.
    job_.RequestCancel();
    closeAfterRun_ = true;
    event->ignore();
    return;
  }
  event->accept();
  // Hands the job's exit code to app.exec() in main.
  QApplication::exit(ExitCode());
}

// Escape reaches a dialog as reject(). Going through close() makes it follow closeEvent, so a
// running copy is cancelled first.
void TCopyMW::reject() { close(); }

void TCopyMW::ShowError(const std::string& text) { ShowErrorBox(this, text, script_); }

void TCopyMW::Warn(const std::string& caption, const std::string& text) {
  ShowWarningBox(this, caption, text, script_);
}

TKeyWordAnswer TCopyMW::AskKeyWord(const std::string& caption) {
  // The qualifier is needed: the member of the same name hides the free function.
  return tools::AskKeyWord(this, caption, script_);
}

bool TCopyMW::AskContinue(const std::vector<std::string>& lines) {
  return ucDlg_->Ask(lines, script_) == 1;
}

void TCopyMW::SetStatus(const std::string& text) { REStext->setText(ToQt(text)); }

void TCopyMW::SetGauge(TGauge gauge, int position, int maximum) {
  QProgressBar* bar = gauge == TGauge::Result ? RESind : GOind;
  // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least 1. It
  // is set before the value because QProgressBar ignores a value outside its range; 120 of 100
  // shows as 100.
  bar->setMaximum(std::max(maximum, 1));
  bar->setValue(std::min(position, std::max(maximum, 1)));
}

void TCopyMW::ShowGlobalObject(bool visible, const std::string& name) {
  GOparam->setVisible(visible);
  GOname->setText(ToQt(name));
}

void TCopyMW::ProcessEvents() {
  ++pumpCount_;
  // With "cancel-at 3" the third call presses Cancel. click() runs the connected handler at once,
  // so the request is made before the events are processed.
  if (cancelAt_ > 0 && pumpCount_ == cancelAt_) CANCELbut->click();
  QApplication::processEvents();
}

}  // namespace tools
