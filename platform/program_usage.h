// The one answer every program gives, before it does anything else, to "--help" or "-h" (its
// usage on standard output, exit code 0) and to a switch it does not know (the switch and the
// usage on standard error, exit code 1). Platform layer.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// True when an argument is "--help" or "-h".
inline bool AsksForUsage(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// The exit code when the command line is answered here: 0 after the usage was asked for, 1 for
// the first argument that `isSwitch` takes for a switch and `isKnown` does not know. None when
// the program goes on.
inline std::optional<int> AnswerUsage(const std::vector<std::string>& args, const char* program,
                                      const char* usage,
                                      const std::function<bool(const std::string&)>& isSwitch,
                                      const std::function<bool(const std::string&)>& isKnown) {
  if (AsksForUsage(args)) {
    std::fputs(usage, stdout);
    return 0;
  }
  for (const std::string& a : args) {
    if (isSwitch(a) && !isKnown(a)) {
      std::fprintf(stderr, "%s: unknown switch \"%s\"\n", program, a.c_str());
      std::fputs(usage, stderr);
      return 1;
    }
  }
  return std::nullopt;
}

// A switch of the store tools' form: "/" or "-" and a letter; known when the letter (upper and
// lower case differ) is one of `letters`.
inline bool IsToolSwitch(const std::string& a) {
  return a.size() >= 2 && (a[0] == '/' || a[0] == '-');
}
inline std::function<bool(const std::string&)> ToolSwitchLetters(std::string letters) {
  return [letters = std::move(letters)](const std::string& a) {
    return letters.find(a[1]) != std::string::npos;
  };
}

}  // namespace platform
