// The progress dialog of qx30_gen.
#include "generator/ui/gen_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/cp1251.h"

namespace generator {

namespace {
QString FromCp1251(const std::string& s) {
  return QString::fromStdString(platform::Cp1251ToUtf8(s));
}
}  // namespace

TwGen::TwGen(TGenRun& run, QWidget* parent) : QDialog(parent), run_(run) {
  setObjectName("wGen");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(328, 84);
  llClass_ = new QLabel("Compiling:", this);
  llClass_->setObjectName("llClass");
  llClass_->setGeometry(8, 12, 64, 16);
  llClassName_ = new QLabel(this);
  llClassName_->setObjectName("llClassName");
  llClassName_->setGeometry(76, 12, 244, 16);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setGeometry(8, 38, 312, 2);
  btOK_ = new QPushButton("OK", this);
  btOK_->setObjectName("btOK");
  btOK_->setGeometry(124, 50, 80, 25);
  btOK_->hide();
  btCancel_ = new QPushButton("Cancel", this);
  btCancel_->setObjectName("btCancel");
  btCancel_->setGeometry(124, 50, 80, 25);
  connect(btOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel_, &QPushButton::clicked, this, &TwGen::OnCancel);
}

TwGen::~TwGen() { Join(); }

void TwGen::Start() {
  setWindowTitle(kCaptionGenerating);
  running_ = true;
  QPointer<QLabel> label = llClassName_;
  worker_ = std::thread([this, label] {
    run_.Execute([label](const std::string& text) {
      // The label belongs to the window thread: the text goes there as a queued call.
      const QString t = FromCp1251(text);
      QMetaObject::invokeMethod(
          label, [label, t] { if (label) label->setText(t); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(this, [this] { OnGenDone(); }, Qt::QueuedConnection);
  });
}

void TwGen::Join() {
  if (worker_.joinable()) worker_.join();
  running_ = false;
}

void TwGen::OnGenDone() {
  Join();
  btCancel_->hide();
  if (run_.CycleError()) {
    QMessageBox::critical(this, kCaptionCodeGenerator, FromCp1251(run_.Message()));
  }
  if (run_.KeepOpen() && !run_.Cancel().IsSet()) {
    btOK_->show();
  } else {
    close();
  }
}

void TwGen::OnCancel() {
  run_.Cancel().Set();
  Join();
  close();
}

void TwGen::reject() {
  if (running_) {
    OnCancel();
  } else {
    QDialog::reject();
  }
}

void TwGen::closeEvent(QCloseEvent* event) {
  if (running_) run_.Cancel().Set();
  Join();
  event->accept();
}

}  // namespace generator
