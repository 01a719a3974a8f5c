// The store tools without a display.
#include "tools/common/batch_ui.h"

#include <cstdio>

#include "platform/cp1251.h"
#include "tools/common/qxb_kw.h"

namespace tools {

// Messages can be written before this runs, since the constructor already set a file name. An
// empty `file` keeps that name, so the prefix of a message does not turn into ":1:1:" with nothing
// before it.
void TBatchUi::Attach(std::function<void()> cancel, std::string file) {
  cancel_ = std::move(cancel);
  if (!file.empty()) file_ = std::move(file);
}

void TBatchUi::Message(const std::string& text) const {
  std::fprintf(stderr, "%s:1:1: %s\n", file_.c_str(), platform::Cp1251ToUtf8(text).c_str());
}

void TBatchUi::ShowError(const std::string& text) { Message(text); }

void TBatchUi::Warn(const std::string& caption, const std::string& text) {
  // Line breaks become spaces so that a warning stays one line of stderr; the pair "\n\r" leaves
  // two spaces.
  std::string flat = text;
  for (char& ch : flat) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  Message(caption + ": " + flat);
}

TKeyWordAnswer TBatchUi::AskKeyWord(const std::string& caption) {
  TKeyWordAnswer a;
  std::optional<std::string> line = ReadKeyWordLine(input_);
  // SIGINT is the user's Cancel; the end of the input is nobody's answer.
  answered_ = line.has_value() || platform::Interrupted();
  if (line) {
    a.ModalResult = 1;
    // An empty line is an answer too: it is handed on as one zero byte, so KeyWord is not empty
    // when ModalResult is 1.
    a.KeyWord = line->empty() ? std::string(1, '\0') : *line;
  }
  return a;
}

// Goes on for exactly "yes"; "Yes", an empty line and the end of input all stop. Answered() tells
// the last of these from a refusal.
bool TBatchUi::AskContinue(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Message(line);
  Message(kAskContinue);
  std::optional<std::string> answer = ReadLine();
  answered_ = answer.has_value();
  return answer && *answer == "yes";
}

std::optional<std::string> TBatchUi::ReadLine() { return ReadKeyWordLine(input_); }

void TBatchUi::SetStatus(const std::string& text) {
  if (!text.empty()) Message(text);
}

void TBatchUi::ProcessEvents() {
  // The test of cancel_ matters before Attach: calling an empty std::function throws.
  if (platform::Interrupted() && cancel_) cancel_();
}

}  // namespace tools
