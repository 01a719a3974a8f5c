// The answer script of the workbench's window tests (the file QX_UI_SCRIPT names, read through
// the platform's answer script): each message box takes the next line "box <answer> <caption>"
// (answer Ok, Cancel, Yes or No) whose caption must be the box's; a file dialog takes "file
// <path>" ("file -" cancels). A prompt the script did not expect is answered safely, written to
// stderr and remembered, so that the test fails. Workbench shell windows, Qt 6.
#pragma once

#include <string>
#include <vector>

#include "platform/answer_script.h"
#include "platform/ui_hook.h"

namespace shell {

class TUiScript {
 public:
  explicit TUiScript(platform::TAnswerScript script) : script_(std::move(script)) {}

  platform::TMsgAnswer Box(const std::string& text, const std::string& caption,
                           platform::TMsgButtons buttons, platform::TMsgIcon icon);
  // The scripted file; empty when the script cancels (or did not expect the dialog).
  std::string File(const std::string& title);
  // The next line of `kind` ("do" lines drive the program's commands).
  std::optional<std::string> Next(const std::string& kind) { return script_.Next(kind); }

  // Every prompt the script did not expect ("<caption>: <text>").
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  // Every box shown ("<caption>: <text>"), in order.
  const std::vector<std::string>& Shown() const { return shown_; }

 private:
  void Fail(const std::string& what);

  platform::TAnswerScript script_;
  std::vector<std::string> unexpected_;
  std::vector<std::string> shown_;
};

}  // namespace shell
