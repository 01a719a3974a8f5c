// What the store tools ask of their windows: message boxes, the password dialog, the list of
// items that cannot be copied, the status line, the gauges and the message loop. Tools layer,
// free of Qt: the windows of each program implement it, the batch mode writes to stderr, and the
// tests answer from a script.
#pragma once

#include <string>
#include <vector>

namespace tools {

// The caption of the group of the global object being copied.
inline constexpr const char* kCaptionGlobalObject = "Global object";

// The question after the items that cannot be copied.
inline constexpr const char* kAskContinue = "Do you want to continue ?";

// The answer of the password dialog.
struct TKeyWordAnswer {
  int ModalResult = 2;  // 1 OK, 2 Cancel
  std::string KeyWord;  // the keyword on OK; empty on Cancel
};

// The two gauges of a tool's main window.
enum class TGauge { Result, GlobalObject };

class TToolUi {
 public:
  virtual ~TToolUi() = default;
  // Message box with the error icon and one Cancel button.
  virtual void ShowError(const std::string& text) = 0;
  // Message box with the exclamation icon and one OK button.
  virtual void Warn(const std::string& caption, const std::string& text) = 0;
  // The password dialog for the base `caption` (its file path).
  virtual TKeyWordAnswer AskKeyWord(const std::string& caption) = 0;
  // The items that cannot be copied, with the question whether to go on; true for Yes.
  virtual bool AskContinue(const std::vector<std::string>& lines) = 0;
  // Whether the last question got an answer from someone; false where none could come (a run
  // without a window whose input ended), so that no refusal is told as the user's.
  virtual bool Answered() const { return true; }
  // The status line of the main window.
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetGauge(TGauge gauge, int position, int maximum) = 0;
  // The group of the global object being copied: shown with its name, or hidden.
  virtual void ShowGlobalObject(bool visible, const std::string& name) = 0;
  // Lets the message loop run, so that a Cancel press arrives.
  virtual void ProcessEvents() = 0;
};

}  // namespace tools
