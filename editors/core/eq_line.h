// The rules of the equation line editor that need no widget: the templates a new line starts
// from, the protection of a template's fixed characters while the rest is typed, the kind of a
// pasted line, where the caret starts on an existing line, the warning of the balance check, and
// the renaming of a whole behaviour's text pasted onto another behaviour. Editors core (no Qt).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editors {

// The kinds of a line (the model's equation kinds).
inline constexpr char kLineDifferential = 'D';
inline constexpr char kLineAlgebraic = 'A';
inline constexpr char kLineFormula = 'F';

// A new line of one kind: its text, the characters before the caret when the edit begins, and
// the window's fill state while it is typed (3, 4 or 5).
struct TLineTemplate {
  std::string_view Text;
  char Kind;
  int Caret;
  int FillState;
};
// The template of `kind` ('D', 'A' or 'F'; anything else gives the formula's).
const TLineTemplate& NewLineTemplate(char kind);

// The keys the protection tells apart: a typed character, Backspace and Delete.
enum class TLineKey { Char, Backspace, Delete };

// Whether `key` may change `text` with `caret` characters before the caret in a line of `kind`:
// the "0 =" of an algebraic line, the "d(" and ")/dt =" of a differential line and the "=" of a
// formula stay in place.
bool KeyAllowed(char kind, std::string_view text, int caret, TLineKey key);

// The characters before the caret when an existing line's edit begins: the 1-based position of
// the first "=" of its generated text, plus one (just after "= "); 0 without "=".
int CaretOfExistingLine(std::string_view generatedText);

// The kind of one pasted equation, read from its text without blanks: "d(" differential, "0="
// algebraic, anything else a formula.
char KindOfPastedLine(std::string_view text);

// A pasted buffer whose first line holds "class" is a whole behaviour's text.
bool IsWholeBehaviourText(std::string_view firstLine);
// The lines with their first line made "continuous behavior class <name> is" and their last
// "end <name>;" (a single line is only made the head).
void RenameBehaviourText(std::vector<std::string>& lines, const std::string& name);

// The balance check's warning for `equations` algebraic equations and `candidates` variables they
// leave undetermined; none when both are equal.
inline constexpr std::string_view kBalanceCaption = "Attention !";
std::optional<std::string> BalanceWarning(int equations, int candidates);

}  // namespace editors
