// The compiler's main window: the project, element, counters and action of the running
// compilation, Cancel while it runs, OK after a success without /H; it starts the compilation once
// shown and gives the process's exit code. Compiler windows, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frame/qxlcomp.h"
#include "platform/answer_script.h"

class QLabel;
class QPushButton;

namespace compiler {

class TqxlcF : public QDialog, public IqxlcUi {
  Q_OBJECT
 public:
  // `script` stands in for the user (tests): message boxes and labels go to stderr, OK is pressed
  // at once, and a line "cancel-at <action text>" presses Cancel when the action label shows that
  // text; null for a person.
  TqxlcF(const std::vector<std::string>& args, TPassPlugins (*plugins)(const TQxlKeywords&),
         platform::TAnswerScript* script);
  ~TqxlcF() override;
  int ExitCode() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void FormShow();
  void Refuse(const std::string& text);
  void CompileDone();
  void btCancelClick();
  void InMainThread(const std::function<void()>& call);
  void ShowBox(const std::string& text);

 public:
  // IqxlcUi, called by the worker: each runs in this window's thread and the worker waits.
  void ShowLabel(TProgressLabel label, const std::string& text) override;
  void ShowCounters(std::int32_t line, std::int32_t total) override;
  std::optional<std::string> ShowErrorWindow(const TErrorReport& report) override;
  void ShowMessage(const std::string& text) override;

 private:

  platform::TAnswerScript* script_;
  TqxlcSwitches switches_;
  std::unique_ptr<TqxlCompiler> compiler_;
  std::string cancelAt_;  // the scripted Cancel press: the action text; empty for none
  bool refused_ = false;  // the command line or the files were refused
  bool started_ = false;
  bool done_ = false;
  bool Cancelled = false;
  QLabel* llPrj;
  QLabel* llElem;
  QLabel* llCLine;
  QLabel* llTLines;
  QLabel* llAction;
  QPushButton* btCancel;
  QPushButton* btOK;
};

}  // namespace compiler
