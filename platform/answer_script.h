// The answer script that stands in for a person at a program's dialogs: the file named by the
// environment variable QX_UI_SCRIPT, one answer a line as "<kind> <value>", used by the tests of
// the windows under the offscreen platform. Platform layer.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class TAnswerScript {
 public:
  // The script named by QX_UI_SCRIPT; none when the variable is not set.
  static std::optional<TAnswerScript> FromEnvironment();
  explicit TAnswerScript(const std::string& file);
  // The value of the next line of `kind` (taken out of the script); none when no line is left.
  std::optional<std::string> Next(const std::string& kind);

 private:
  std::deque<std::pair<std::string, std::string>> lines_;  // kind, value
};

}  // namespace platform
