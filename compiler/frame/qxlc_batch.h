// The compiler without a window: errors on stderr as "<file>:<line>:<column>: <message>", no
// progress, no Retry, and SIGINT as the Cancel button. Compiler frame, free of Qt.
#pragma once

#include <string>
#include <vector>

#include "compiler/frame/qxlcomp.h"

namespace compiler {

class TBatchUi : public IqxlcUi {
 public:
  // `file` names the messages that belong to no place of a text.
  explicit TBatchUi(std::string file) : file_(std::move(file)) {}
  void ShowLabel(TProgressLabel, const std::string&) override {}
  void ShowCounters(std::int32_t, std::int32_t) override {}
  std::optional<std::string> ShowErrorWindow(const TErrorReport& report) override;
  void ShowMessage(const std::string& text) override;

 private:
  std::string file_;
};

// One whole run of the program without a window, from its arguments to its exit code.
int RunBatch(const std::vector<std::string>& args, const TPassPlugins& plugins);

}  // namespace compiler
