// The equation line editor's rules without widgets (see eq_line.h).
#include "editors/core/eq_line.h"

namespace editors {

namespace {

constexpr TLineTemplate kDifferential{"d(  )/dt = ", kLineDifferential, 3, 3};
constexpr TLineTemplate kAlgebraic{"0 = ", kLineAlgebraic, 4, 4};
constexpr TLineTemplate kFormula{" = ", kLineFormula, 0, 5};

// The 1-based position of `what` in `text`; 0 when it is not there.
int Pos(std::string_view what, std::string_view text) {
  const auto at = text.find(what);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace

const TLineTemplate& NewLineTemplate(char kind) {
  switch (kind) {
    case kLineDifferential: return kDifferential;
    case kLineAlgebraic: return kAlgebraic;
    default: return kFormula;
  }
}

bool KeyAllowed(char kind, std::string_view text, int caret, TLineKey key) {
  const int c = caret;
  switch (kind) {
    case kLineAlgebraic:
      if (c < 3) return false;
      return !(key == TLineKey::Backspace && c == 3);
    case kLineDifferential: {
      if (c < 2) return false;
      if (key == TLineKey::Backspace && c == 2) return false;
      // A line whose ")/dt =" is gone (only a replaced selection gets there) keeps the head rule.
      const int p = Pos(")/dt =", text);
      if (p == 0) return true;
      if (c >= p && c <= p + 4) return false;
      if (key == TLineKey::Delete && c == p - 1) return false;
      return !(key == TLineKey::Backspace && c == p + 5);
    }
    case kLineFormula: {
      const int p = Pos("=", text);
      if (p == 0) return true;
      if (key == TLineKey::Delete && c == p - 1) return false;
      return !(key == TLineKey::Backspace && c == p);
    }
    default:
      return true;
  }
}

int CaretOfExistingLine(std::string_view generatedText) {
  const int p = Pos("=", generatedText);
  return p == 0 ? 0 : p + 1;
}

char KindOfPastedLine(std::string_view text) {
  std::string packed;
  for (char ch : text)
    if (ch != ' ' && ch != '\t') packed += ch;
  if (packed.rfind("d(", 0) == 0) return kLineDifferential;
  if (packed.rfind("0=", 0) == 0) return kLineAlgebraic;
  return kLineFormula;
}

bool IsWholeBehaviourText(std::string_view firstLine) {
  return firstLine.find("class") != std::string_view::npos;
}

void RenameBehaviourText(std::vector<std::string>& lines, const std::string& name) {
  if (lines.empty()) return;
  lines.front() = "continuous behavior class " + name + " is";
  if (lines.size() > 1) lines.back() = "end " + name + ";";
}

std::optional<std::string> BalanceWarning(int equations, int candidates) {
  if (equations == candidates) return std::nullopt;
  return "Number of the unrestriked variables (" + std::to_string(candidates) + ") is " +
         (equations > candidates ? "less" : "more") + " than number of the algebraic equations (" +
         std::to_string(equations) + ")";
}

}  // namespace editors
