// The copy tool without a display: no window; messages on stderr as "<file>:1:1: <message>"
// (the file is the destination), the password and the answer to the comparison from standard
// input ("yes" goes on), and SIGINT as the Cancel button. Tools layer, free of Qt.
#pragma once

#include <istream>
#include <string>

#include "tools/common/tool_ui.h"

namespace tools {

class TCopyJob;

class TBatchUi : public TToolUi {
 public:
  explicit TBatchUi(std::istream& input) : input_(input) {}
  // The job whose Cancel SIGINT presses, and the file named in the messages.
  void Attach(TCopyJob* job, std::string file);
  // Installs the SIGINT handler; true once a SIGINT arrived.
  static void CatchInterrupt();
  static bool Interrupted();

  void ShowError(const std::string& text) override;
  void Warn(const std::string& caption, const std::string& text) override;
  TKeyWordAnswer AskKeyWord(const std::string& caption) override;
  bool AskContinue(const std::vector<std::string>& lines) override;
  void SetStatus(const std::string& text) override;
  void SetGauge(TGauge, int, int) override {}
  void ShowGlobalObject(bool, const std::string&) override {}
  void ProcessEvents() override;
  void Message(const std::string& text) const;

 private:
  std::istream& input_;
  TCopyJob* job_ = nullptr;
  std::string file_ = "storecopy";
};

}  // namespace tools
