// The answer script of the workbench's windows.
#include "shell/ui/ui_script.h"

#include <cstdio>

#include "platform/cp1251.h"

namespace shell {
namespace {

bool ParseAnswer(const std::string& word, platform::TMsgAnswer& answer) {
  using A = platform::TMsgAnswer;
  if (word == "Ok") answer = A::Ok;
  else if (word == "Cancel") answer = A::Cancel;
  else if (word == "Yes") answer = A::Yes;
  else if (word == "No") answer = A::No;
  else return false;
  return true;
}

}  // namespace

void TUiScript::Fail(const std::string& what) {
  std::fprintf(stderr, "unexpected prompt: %s\n", platform::Cp1251ToUtf8(what).c_str());
  unexpected_.push_back(what);
}

platform::TMsgAnswer TUiScript::Box(const std::string& text, const std::string& caption,
                                    platform::TMsgButtons buttons, platform::TMsgIcon) {
  const std::string what = caption + ": " + text;
  shown_.push_back(what);
  std::fprintf(stderr, "box: %s\n", platform::Cp1251ToUtf8(what).c_str());
  const std::optional<std::string> line = script_.Next("box");
  platform::TMsgAnswer answer;
  if (!line) {
    Fail(what);
    return platform::SafeAnswer(buttons);
  }
  const std::size_t blank = line->find(' ');
  const std::string word = line->substr(0, blank);
  const std::string expected = blank == std::string::npos ? "" : line->substr(blank + 1);
  if (!ParseAnswer(word, answer) || expected != caption) {
    Fail(what + " (script: " + *line + ")");
    return platform::SafeAnswer(buttons);
  }
  return answer;
}

std::string TUiScript::File(const std::string& title) {
  const std::optional<std::string> line = script_.Next("file");
  if (!line) {
    Fail(title);
    return "";
  }
  return *line == "-" ? std::string() : *line;
}

}  // namespace shell
