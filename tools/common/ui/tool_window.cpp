// The main window both store tools share.
#include "tools/common/ui/tool_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "platform/cp1251.h"
#include "tools/common/ui/qxb_kw_dialog.h"

namespace tools {

TToolWindow::TToolWindow(TAnswerScript* script) : script_(script) {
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
  OKbut->setEnabled(false);
  OKbut->hide();
  CANCELbut = new QPushButton(tr("Cancel"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKbut);
  buttons->addWidget(CANCELbut);
  Layout = new QVBoxLayout(this);
  Layout->addWidget(GOparam);
  Layout->addWidget(RESparam);
  Layout->addLayout(buttons);
  RESind->setValue(0);
  GOind->setValue(0);
  connect(CANCELbut, &QPushButton::clicked, this, [this] {
    CANCELbut->setEnabled(false);
    RequestCancel();
  });
  connect(OKbut, &QPushButton::clicked, this, [this] {
    OKbut->setEnabled(false);
    close();
  });
  if (script_) {
    if (auto n = script_->Next("cancel-at")) cancelAt_ = std::atoi(n->c_str());
  }
}

void TToolWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TToolWindow::RunPipeline(const std::function<void()>& pipeline,
                              const std::function<bool()>& closeAfter,
                              const std::function<std::string()>& status) {
  running_ = true;
  pipeline();
  running_ = false;
  Finish(status());
  if (closeAfterRun_ || closeAfter()) close();
}

void TToolWindow::Finish(const std::string& status) {
  CANCELbut->setEnabled(false);
  CANCELbut->hide();
  OKbut->setEnabled(true);
  OKbut->show();
  OKbut->setFocus();
  if (script_) {
    std::fprintf(stderr, "status: %s\n", platform::Cp1251ToUtf8(status).c_str());
    QTimer::singleShot(0, OKbut, &QPushButton::click);
  }
}

void TToolWindow::closeEvent(QCloseEvent* event) {
  if (running_) {
    // Closing during a run cancels it; the window closes once the pipeline has unwound.
    RequestCancel();
    closeAfterRun_ = true;
    event->ignore();
    return;
  }
  event->accept();
  QApplication::exit(ExitCode());
}

void TToolWindow::reject() { close(); }

void TToolWindow::ShowError(const std::string& text) { ShowErrorBox(this, text, script_); }

void TToolWindow::Warn(const std::string& caption, const std::string& text) {
  ShowWarningBox(this, caption, text, script_);
}

TKeyWordAnswer TToolWindow::AskKeyWord(const std::string& caption) {
  return tools::AskKeyWord(this, caption, script_);
}

bool TToolWindow::AskContinue(const std::vector<std::string>&) { return false; }

void TToolWindow::SetStatus(const std::string& text) { REStext->setText(ToQt(text)); }

void TToolWindow::SetGauge(TGauge gauge, int position, int maximum) {
  QProgressBar* bar = gauge == TGauge::Result ? RESind : GOind;
  bar->setMaximum(std::max(maximum, 1));
  bar->setValue(std::min(position, std::max(maximum, 1)));
}

void TToolWindow::ShowGlobalObject(bool visible, const std::string& name) {
  GOparam->setVisible(visible);
  GOname->setText(ToQt(name));
}

void TToolWindow::ProcessEvents() {
  ++pumpCount_;
  if (cancelAt_ > 0 && pumpCount_ == cancelAt_) CANCELbut->click();
  QApplication::processEvents();
}

}  // namespace tools
