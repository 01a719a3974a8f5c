// The password dialog of the store tools: the typed password, or the key file of a mounted
// volume. Tools layer, Qt 6 Widgets, over tools/common/qxb_kw.h.
#pragma once

#include <QDialog>
#include <string>

#include "tools/common/tool_ui.h"
#include "tools/common/ui/tool_dialogs.h"

class QLineEdit;
class QRadioButton;
class QGroupBox;
class QPushButton;

namespace tools {

class TDrivesComboBox;

class TQXBKWdlg : public QDialog {
  Q_OBJECT
 public:
  explicit TQXBKWdlg(QWidget* parent, TAnswerScript* script);
  // The password once OK was accepted.
  const std::string& Password() const { return password_; }
  // OK: the password is taken from the typed text or the key file; a volume without a readable
  // key file shows the message and the dialog stays open.
  void OKBtnClick();
  // Runs the dialog from the script: each "keyword <text>" or "keyfile <mount point>" line fills
  // the dialog and presses OK, until it closes; with no answer left, Cancel is pressed.
  int RunScripted();

  QLineEdit* KWstr;
  QRadioButton* btStr;
  QRadioButton* btDisk;
  TDrivesComboBox* DCB1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TAnswerScript* script_;
  QGroupBox* RG1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  std::string password_;
};

// The dialog for the base `caption`: its modal result (1 OK, 2 Cancel) and the keyword.
TKeyWordAnswer AskKeyWord(QWidget* owner, const std::string& caption, TAnswerScript* script);

}  // namespace tools
