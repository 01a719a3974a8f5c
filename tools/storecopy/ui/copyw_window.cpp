// The main window of storecopy.
#include "tools/storecopy/ui/copyw_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "tools/storecopy/ui/ucdlgw_dialog.h"

namespace tools {

TCopyMW::TCopyMW(std::vector<std::string> args, std::istream& keyInput, TAnswerScript* script)
    : TToolWindow(script), args_(std::move(args)), job_(*this, keyInput) {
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
  Layout->insertWidget(0, group1);
  ucDlg_ = new TUCDlg(this);
}

TCopyMW::~TCopyMW() = default;

void TCopyMW::FormShow() {
  setWindowTitle(kCaptionDataCopying);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TCopyJob::TState state = job_.Start(args_);
  QApplication::restoreOverrideCursor();
  B1label->setText(ToQt(job_.Args().SourcePath));
  B2label->setText(ToQt(job_.Args().DestPath));
  if (state != TCopyJob::TState::Ready) {
    Finish(job_.Status());
    return;
  }
  // The pipeline runs once the window is up.
  QTimer::singleShot(0, this, [this] {
    RunPipeline(
        [this] { job_.Run(); },
        [this] { return job_.State() == TCopyJob::TState::Finished && job_.Args().AutoClose; },
        [this] { return job_.Status(); });
  });
}

bool TCopyMW::AskContinue(const std::vector<std::string>& lines) {
  return ucDlg_->Ask(lines, script_) == 1;
}

}  // namespace tools
