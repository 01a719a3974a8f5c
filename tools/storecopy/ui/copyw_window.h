// The main window of storecopy: the two bases, the global object being copied with its gauge,
// the overall gauge with the status line, and the OK and Cancel buttons; it starts the copy job
// once shown and ends the program with its exit code. Tools layer, Qt 6 Widgets.
#pragma once

#include <QDialog>
#include <istream>
#include <string>
#include <vector>

#include "tools/common/tool_ui.h"
#include "tools/common/ui/tool_dialogs.h"
#include "tools/storecopy/copyw.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tools {

class TUCDlg;

class TCopyMW : public QDialog, public TToolUi {
  Q_OBJECT
 public:
  // `script` answers the dialogs (tests); null for a person. Its "cancel-at <n>" line presses
  // Cancel at the n-th turn of the message loop inside the pipeline.
  TCopyMW(std::vector<std::string> args, std::istream& keyInput, TAnswerScript* script);
  ~TCopyMW() override;
  int ExitCode() const { return static_cast<int>(job_.ExitCode()); }

  void ShowError(const std::string& text) override;
  void Warn(const std::string& caption, const std::string& text) override;
  TKeyWordAnswer AskKeyWord(const std::string& caption) override;
  bool AskContinue(const std::vector<std::string>& lines) override;
  void SetStatus(const std::string& text) override;
  void SetGauge(TGauge gauge, int position, int maximum) override;
  void ShowGlobalObject(bool visible, const std::string& name) override;
  void ProcessEvents() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void FormShow();
  void DoCopy();
  void Finish();

  QLabel* B1label;
  QLabel* B2label;
  QGroupBox* GOparam;
  QLabel* GOname;
  QProgressBar* GOind;
  QGroupBox* RESparam;
  QProgressBar* RESind;
  QLabel* REStext;
  QPushButton* OKbut;
  QPushButton* CANCELbut;
  TUCDlg* ucDlg_;

  std::vector<std::string> args_;
  TAnswerScript* script_;
  TCopyJob job_;
  bool started_ = false;
  bool running_ = false;
  bool closeAfterRun_ = false;
  int pumpCount_ = 0;   // turns of the message loop inside the pipeline
  int cancelAt_ = 0;    // the scripted Cancel press; 0 for none
};

}  // namespace tools
