// What the jobs of both store tools share: the exit codes, the start and pipeline errors, the
// reading of one switch of the command line, and the opening of a source base read-only with its
// project root. Tools layer, free of Qt.
#pragma once

#include <istream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/store/qxbsys.h"
#include "tools/common/tool_ui.h"
#include "tools/common/y_mbcopy.h"

namespace tools {

inline constexpr const char* kMsgInvalidParameter = "Invalid parameter";
inline constexpr const char* kExolName = "__EXOL";

// Exit codes of the programs.
enum class TExitCode : int { Success = 0, Error = 1, Cancelled = 2 };

// A failure while a tool starts, with the text it shows.
class TInitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A failure inside a pipeline with a text of its own.
class TCopyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument cut into its switch letter and its value (trimmed of blanks). An argument whose
// prefix is neither "-" nor "/" is shown as kMsgInvalidParameter and still read; TInitError for
// an argument of one character. Empty arguments give letter 0.
struct TSwitch {
  char Letter = 0;
  std::string Value;
};
TSwitch ReadSwitch(const std::string& arg, TToolUi& ui);

// A keyword switch: "-" reads the keyword from standard input later, anything else is the keyword.
void ReadKeySwitch(const std::string& value, std::string& key, bool& fromInput);

// The overall gauge of a job: set only when its whole percentage (rounded half to even) changes.
class TResultGauge {
 public:
  explicit TResultGauge(TToolUi& ui) : ui_(ui) {}
  // The next Step sets the gauge whatever its percentage.
  void Restart() { lastPercent_ = -1; }
  // True when the gauge was set, so that the caller lets messages through.
  bool Step(int position, int maximum);

 private:
  TToolUi& ui_;
  int lastPercent_ = -1;  // the percentage last shown; -1 for none
};

// True for an existing regular file.
bool IsFile(const std::string& path);
// Removes `path` when it exists; errors are ignored.
void RemoveFileQuietly(const std::string& path) noexcept;

// Opens `path` read-only for a moment: whether its strings are coded. False when the kernel
// cannot open it.
bool ProbeCoded(const std::string& path, bool& coded);

// Opens `path` read-only in system mode with `keyWord`; null when the kernel refuses it.
std::unique_ptr<TToolBase> OpenReadOnly(const std::string& path, const std::string& keyWord);

// The project root of an open base; TInitError `message` when it has none or it cannot be read.
core::TQXBPtr<core::TPRJ> LoadProject(TToolBase& base, const char* message);

// The keyword of a switch value: "-" reads one line of `input` (TInitError `message` when there
// is none), anything else is the keyword itself.
std::string KeyWordOf(const std::string& value, std::istream& input, const char* message);

}  // namespace tools
