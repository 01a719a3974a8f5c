// The copy tool without a display.
#include "tools/storecopy/batch_ui.h"

#include <signal.h>

#include <csignal>
#include <cstdio>

#include "platform/cp1251.h"
#include "tools/common/qxb_kw.h"
#include "tools/storecopy/copyw.h"

namespace tools {

namespace {
// Stands in for the copy job's dialogs: messages go to stderr, and answers are lines read from
// input_. The SIGINT handler only sets a flag; ProcessEvents, which the job calls between steps,
// passes it on as a cancel request.
volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }
}  // namespace

void TBatchUi::CatchInterrupt() {
  // Without SA_RESTART, so that a read of standard input waiting for a keyword ends too.
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}
bool TBatchUi::Interrupted() { return gInterrupted != 0; }

void TBatchUi::Attach(TCopyJob* job, std::string file) {
  job_ = job;
  // An empty name keeps the current one, at first "storecopy".
  if (!file.empty()) file_ = std::move(file);
}

void TBatchUi::Message(const std::string& text) const {
  std::fprintf(stderr, "%s:1:1: %s\n", file_.c_str(), platform::Cp1251ToUtf8(text).c_str());
}

void TBatchUi::ShowError(const std::string& text) { Message(text); }

void TBatchUi::Warn(const std::string& caption, const std::string& text) {
  std::string flat = text;
  for (char& ch : flat) {
    // Keeps the warning on one output line; "a\r\nb" becomes "a", two blanks, "b".
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  Message(caption + ": " + flat);
}

TKeyWordAnswer TBatchUi::AskKeyWord(const std::string& caption) {
  TKeyWordAnswer a;
  if (std::optional<std::string> line = ReadKeyWordLine(input_)) {
    a.ModalResult = 1;
    // An empty line becomes a keyword of one NUL character, not an empty string.
    a.KeyWord = line->empty() ? std::string(1, '\0') : *line;
  }
  return a;
}

bool TBatchUi::AskContinue(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Message(line);
  Message(kAskContinue);
  std::optional<std::string> answer = ReadKeyWordLine(input_);
  // End of input counts as a refusal, and the match is exact.
  return answer && *answer == "yes";
}

void TBatchUi::SetStatus(const std::string& text) {
  if (!text.empty()) Message(text);
}

void TBatchUi::ProcessEvents() {
  // The flag is never cleared, so later calls repeat the request, which just sets the same job
  // flags again.
  if (Interrupted() && job_) job_->RequestCancel();
}

}  // namespace tools
