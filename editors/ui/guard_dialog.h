// The "Transition guard" dialog over its editing object: the trigger event (when, after, signal
// or none) and the guard condition of one transition. Model editors, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <string>

#include "editors/core/guard_edit.h"
#include "shell/core/shell_seams.h"

class QCheckBox;
class QComboBox;
namespace shell {
struct TFontSpec;
}
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace editors {

class TwGuard final : public QDialog {
 public:
  // `help` may be null (no help button action); `homeDir` is the installation folder.
  TwGuard(TGuardEditSession& session, shell::IHelpService* help, std::string homeDir,
          QWidget* parent = nullptr);

  QRadioButton* When() const { return rbWhen_; }
  QRadioButton* After() const { return rbAfter_; }
  QRadioButton* SignalButton() const { return rbSignal_; }
  QRadioButton* None() const { return rbNone_; }
  QLineEdit* WhenEdit() const { return edWhen_; }
  QLineEdit* AfterEdit() const { return edAfter_; }
  QLineEdit* GuardEdit() const { return edGuard_; }
  QComboBox* Signals() const { return cbSignal_; }
  QCheckBox* GuardBox() const { return chGuard_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* HelpButton() const { return help_; }

  // The three expression edits take the text editor's font `font` (the configuration's EdFont).
  void UseEditorFont(const shell::TFontSpec& font);

  // The form as the widgets hold it.
  TGuardForm Form() const;
  // OK: the editing object decides; the dialog stays open after a refused field.
  void accept() override;
  // Cancel and the close box roll the level back.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TGuardEditSession& session_;
  shell::IHelpService* helpService_;
  std::string homeDir_;
  bool signalChanged_ = false;
  QRadioButton *rbWhen_, *rbAfter_, *rbSignal_, *rbNone_;
  QLineEdit *edWhen_, *edAfter_, *edGuard_;
  QComboBox* cbSignal_;
  QCheckBox* chGuard_;
  QPushButton *ok_, *cancel_, *help_;
};

}  // namespace editors
