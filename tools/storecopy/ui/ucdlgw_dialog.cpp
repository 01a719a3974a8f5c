// The dialog listing what cannot be copied.
#include "tools/storecopy/ui/ucdlgw_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/cp1251.h"
#include "tools/storecopy/ucdlgw.h"

namespace tools {

TUCDlg::TUCDlg(QWidget* parent) : QDialog(parent) {
  LB1 = new QListWidget(this);
  Label1 = new QLabel(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
  // The buttons end the dialog with 1 or 2, which leaves 0, the result of Escape or the close box,
  // distinct from Yes.
  connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this, [this] { done(1); });
  connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, [this] { done(2); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB1);
  layout->addWidget(Label1);
  layout->addWidget(buttons);
}

int TUCDlg::Ask(const std::vector<std::string>& items, TAnswerScript* script) {
  setWindowTitle(kCaptionCannotCopy);
  Label1->setText(kAskContinue);
  // The dialog object can be asked again, so the lines of an earlier call must go first.
  LB1->clear();
  for (const std::string& line : items) LB1->addItem(ToQt(line));
  // With a script the dialog is never shown; the lines go to stderr as UTF-8 instead.
  if (script) {
    for (const std::string& line : items) {
      std::fprintf(stderr, "cannot copy: %s\n", platform::Cp1251ToUtf8(line).c_str());
    }
    const std::optional<std::string> answer = script->Next("continue");
    return answer && *answer == "yes" ? 1 : 2;
  }
  // Folds every result other than 1 into 2, so dismissing the dialog counts as No.
  return exec() == 1 ? 1 : 2;
}

}  // namespace tools
