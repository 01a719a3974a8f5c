// The main window of storecopy: the two bases above the shared window of the store tools; it
// starts the copy job once shown and ends the program with its exit code. Tools layer, Qt 6
// Widgets.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/common/ui/tool_window.h"
#include "tools/storecopy/copyw.h"

class QLabel;

namespace tools {

class TUCDlg;

class TCopyMW : public TToolWindow {
  Q_OBJECT
 public:
  TCopyMW(std::vector<std::string> args, std::istream& keyInput, TAnswerScript* script);
  ~TCopyMW() override;

  bool AskContinue(const std::vector<std::string>& lines) override;

 protected:
  void FormShow() override;
  void RequestCancel() override { job_.RequestCancel(); }
  int ExitCode() const override { return static_cast<int>(job_.ExitCode()); }

 private:
  QLabel* B1label;
  QLabel* B2label;
  TUCDlg* ucDlg_;

  std::vector<std::string> args_;
  TCopyJob job_;
};

}  // namespace tools
