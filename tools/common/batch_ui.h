// The store tools without a display (platform/batch_mode.h): no window; messages on stderr as
// "<file>:1:1: <message>", the password and the answers to questions from standard input ("yes"
// goes on), and SIGINT as the Cancel button. Tools layer, free of Qt.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "platform/batch_mode.h"
#include "tools/common/tool_ui.h"

namespace tools {

class TBatchUi : public TToolUi {
 public:
  TBatchUi(std::istream& input, std::string file) : input_(input), file_(std::move(file)) {}
  // What SIGINT presses (the job's Cancel), and the file named in the messages.
  void Attach(std::function<void()> cancel, std::string file);
  void ShowError(const std::string& text) override;
  void Warn(const std::string& caption, const std::string& text) override;
  TKeyWordAnswer AskKeyWord(const std::string& caption) override;
  bool AskContinue(const std::vector<std::string>& lines) override;
  bool Answered() const override { return answered_; }
  void SetStatus(const std::string& text) override;
  void SetGauge(TGauge, int, int) override {}
  void ShowGlobalObject(bool, const std::string&) override {}
  void ProcessEvents() override;
  void Message(const std::string& text) const;
  // One line of standard input; none at its end.
  std::optional<std::string> ReadLine();

 private:
  std::istream& input_;
  std::function<void()> cancel_;
  std::string file_;
  bool answered_ = true;  // the last question got a line of input
};

}  // namespace tools
