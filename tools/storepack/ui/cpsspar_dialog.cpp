// The parameter dialog of storepack.
#include "tools/storepack/ui/cpsspar_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tools/storepack/compresw.h"

namespace tools {

// Asks for the path of the base, typed into the edit line or picked with the file dialog, and
// closes with result 1 for OK or 2 for Cancel. Ask fills the line, runs the dialog by hand or from
// a script, and hands the text back only on result 1.
TPARAMdlg::TPARAMdlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kCaptionParamDlg);
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  PATHlabel = new QLabel(kLabelPath, frame);
  PATH = new QLineEdit(frame);
  PATH->setMinimumWidth(251);
  BROWSEbut = new QPushButton(kLabelBrowse, frame);
  auto* grid = new QGridLayout(frame);
  grid->addWidget(PATHlabel, 0, 0, 1, 2);
  grid->addWidget(PATH, 1, 0);
  grid->addWidget(BROWSEbut, 1, 1);
  OKBtn = new QPushButton(tr("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(tr("Cancel"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
  connect(BROWSEbut, &QPushButton::clicked, this, [this] { BROWSEbutClick(); });
}

void TPARAMdlg::BROWSEbutClick() {
  QString filter = ToQt(kFilterBases);
  // "name|pattern|name|pattern" becomes Qt's "name (pattern);;name (pattern)".
  const QStringList parts = filter.split('|');
  QStringList filters;
  // The name parts already carry their pattern in brackets, so only the even parts are kept: the
  // four parts of kFilterBases give "data base (*.qxb);;all files (*.*)".
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  const QString file = QFileDialog::getOpenFileName(
      this, QString(), QCoreApplication::applicationDirPath(), filters.join(";;"), nullptr,
      QFileDialog::ReadOnly | QFileDialog::DontResolveSymlinks);
  if (!file.isEmpty()) PATH->setText(file);
}

bool TPARAMdlg::Ask(std::string& path, TAnswerScript* script) {
  PATH->setText(ToQt(path));
  int result = 0;
  if (script) {
    if (auto typed = script->Next("path")) {
      PATH->setText(ToQt(*typed));
      OKBtn->click();
    } else {
      CancelBtn->click();
    }
    // click() runs the connected slot before it returns, so done() has already set the result and
    // no modal loop is needed.
    result = this->result();
  } else {
    result = exec();
  }
  // Closing the dialog with Escape gives 0, which counts as Cancel too; path then keeps its old
  // value.
  if (result != 1) return false;
  path = FromQt(PATH->text());
  return true;
}

}  // namespace tools
