// The main window of storepack: the shared window of the store tools, captioned with the base;
// it starts the compression job once shown and ends the program with its exit code. Tools layer,
// Qt 6 Widgets.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/common/ui/tool_window.h"
#include "tools/storepack/compresw.h"

namespace tools {

class TCompressMW : public TToolWindow {
  Q_OBJECT
 public:
  TCompressMW(std::vector<std::string> args, std::istream& keyInput, TAnswerScript* script);

 protected:
  void FormShow() override;
  void RequestCancel() override { job_.RequestCancel(); }
  int ExitCode() const override { return static_cast<int>(job_.ExitCode()); }

 private:
  std::vector<std::string> args_;
  TCompressJob job_;
};

}  // namespace tools
