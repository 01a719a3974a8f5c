// The main window both store tools share: the group of the global object being copied with its
// gauge, the overall gauge with the status line, and the OK and Cancel buttons; the message boxes
// and the password dialog of TToolUi; the start once shown, the pipeline run with its message
// loop and the scripted Cancel press, and the exit code at close. Tools layer, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "tools/common/tool_ui.h"
#include "tools/common/ui/tool_dialogs.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tools {

class TToolWindow : public QDialog, public TToolUi {
  Q_OBJECT
 public:
  // `script` answers the dialogs (tests); null for a person. Its "cancel-at <n>" line presses
  // Cancel at the n-th turn of the message loop inside the pipeline.
  explicit TToolWindow(TAnswerScript* script);

  void ShowError(const std::string& text) override;
  void Warn(const std::string& caption, const std::string& text) override;
  TKeyWordAnswer AskKeyWord(const std::string& caption) override;
  bool AskContinue(const std::vector<std::string>& lines) override;  // No, unless overridden
  void SetStatus(const std::string& text) override;
  void SetGauge(TGauge gauge, int position, int maximum) override;
  void ShowGlobalObject(bool visible, const std::string& name) override;
  void ProcessEvents() override;

 protected:
  // The start, once the window is up.
  virtual void FormShow() = 0;
  // The Cancel button, also pressed by closing the window during a run.
  virtual void RequestCancel() = 0;
  // The process's exit code when the window closes.
  virtual int ExitCode() const = 0;

  // Runs `pipeline` with Cancel heard, then shows the outcome `status()`; closes the window
  // afterwards when `closeAfter()` says so or a close was asked for during the run.
  void RunPipeline(const std::function<void()>& pipeline, const std::function<bool()>& closeAfter,
                   const std::function<std::string()>& status);
  // The end of a start or run: OK replaces Cancel; with a script, `status` goes to stderr and OK
  // is pressed.
  void Finish(const std::string& status);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

  QVBoxLayout* Layout;  // the window's column; tools put their own groups in front
  QGroupBox* GOparam;
  QLabel* GOname;
  QProgressBar* GOind;
  QGroupBox* RESparam;
  QProgressBar* RESind;
  QLabel* REStext;
  QPushButton* OKbut;
  QPushButton* CANCELbut;
  TAnswerScript* script_;

 private:
  bool started_ = false;
  bool running_ = false;
  bool closeAfterRun_ = false;
  int pumpCount_ = 0;  // turns of the message loop inside the pipeline
  int cancelAt_ = 0;   // the scripted Cancel press; 0 for none
};

}  // namespace tools
