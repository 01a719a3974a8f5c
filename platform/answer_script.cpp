// The answer script of the windows' tests.
#include "platform/answer_script.h"

#include <cstdlib>
#include <fstream>

namespace platform {

std::optional<TAnswerScript> TAnswerScript::FromEnvironment() {
  const char* file = std::getenv("QX_UI_SCRIPT");
  if (file == nullptr || *file == 0) return std::nullopt;
  return TAnswerScript(file);
}

TAnswerScript::TAnswerScript(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto blank = line.find(' ');
    if (line.empty()) continue;
    lines_.emplace_back(line.substr(0, blank),
                        blank == std::string::npos ? std::string() : line.substr(blank + 1));
  }
}

std::optional<std::string> TAnswerScript::Next(const std::string& kind) {
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (it->first == kind) {
      std::string value = it->second;
      lines_.erase(it);
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace platform
