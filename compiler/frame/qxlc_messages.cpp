// The compiler's message table and its three forms.
#include "compiler/frame/qxlc_messages.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/lang/qx_lex.h"
#include "core/store/qxbase.h"
#include "platform/file.h"

namespace compiler {

namespace {

// Spelled exactly as the users of the compiler know them, misspellings included.
const std::array<std::string, kMessageCount + 1> kMessages = {
    "",
    "Invalid project description",
    "\"is\"",
    "identifier",
    "Internal error",
    "\";\"",
    "\"class\"",
    "Correct text and try again",
    "Press \"Retry\" to compile again",
    "Indentifier redeclared",
    "Undeclared identifier",
    "Superclass is final",
    "Invalid class description",
    "\"behavior\"",
    "Invalid continuous behavior description",
    "\"super\"",
    "\".\"",
    "Invalid structure description",
    "\"project\"",
    "Type mismatch",
    "Invalid node description",
    "\"actions\"",
    "\"{\"",
    "\"}\"",
    "numeric expression",
    "boolean expression or signal",
    "Invalid transition description",
    "boolean expression",
    "Only static device instances are supported in this version",
    "\":\"",
    "Class can't contain an instance of self",
    "\"=\"",
    "Invalid actual parameter list",
    "Invalid PRAGMA-statement",
    "Number of the unrestriked variables is less than number of the algebraic equations",
    "Number of the unrestriked variables is more than number of the algebraic equations",
    "Class library not found",
    "Only output or state variable can be unknown variable",
    "Variable is not unrestriked",
    "Constant must have a value",
    "Project name must be an identifier or a string literal",
    "Invalid superclass",
};

}  // namespace

// The table has one entry more than there are messages, so n is the index itself, and any number
// out of range gives the empty entry 0. The reference stays valid for the whole run.
const std::string& CompilerMessage(int n) {
  return kMessages[n >= 1 && n <= kMessageCount ? static_cast<std::size_t>(n) : 0];
}

// Number 5, for example, gives "\";\" expected"; the table entry brings its own quotes.
std::string ExpectedMessage(int n) { return CompilerMessage(n) + " expected"; }

std::string NameMessage(int n, const std::string& name) {
  return CompilerMessage(n) + ": \"" + name + "\"";
}

// A suggestion replaces `expected` completely. The message names `word` alone, even where the
// suggestion came from joining it with `next`.
std::string UnknownWordMessage(const std::string& word, const std::string& where,
                               const std::string& expected,
                               const std::vector<std::string>& keywords,
                               const std::string& next) {
  const std::string suggested = SuggestedKeyword(word, next, keywords);
  return CompilerMessage(msgInvalidBehavior) + ": \"" + word + "\" in " + where + ": " +
         (suggested.empty() ? expected : suggested) + " expected";
}

namespace {

// The cast matters: a letter above code 127 may be a negative char, for which tolower is
// undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Slips from `a` to `b`: letters inserted, deleted or changed, and neighbours swapped, one each.
std::size_t Slips(const std::string& a, const std::string& b) {
  // d[i][j] is the number of slips between the first i letters of `a` and the first j of `b`. Row
  // and column 0 stand for an empty beginning, reached by deleting or inserting every letter.
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two neighbours swapped cost one slip instead of two changes. For "calss" and "class" this
      // applies at i = 3, j = 3: d[1][1] + 1 = 1, and the equal rest leaves the result at 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

// Gives a keyword only when exactly one is nearest within its allowance. The word is put in lower
// case but the keywords are not, so the list has to hold them in lower case.
std::string NearKeyword(const std::string& word, const std::vector<std::string>& keywords) {
  const std::string w = Lower(word);
  // A single letter would be one slip from every keyword of one letter, and the upper bound keeps
  // the table in Slips small.
  if (w.size() < 2 || w.size() > 40) return {};
  std::string best;
  // One more than the largest allowance, so the first keyword within its allowance is always
  // taken.
  std::size_t bestSlips = 3;
  bool tie = false;
  for (const std::string& k : keywords) {
    // A word that is a keyword already is not misspelled, whatever near ones were found before it.
    if (k == w) return {};
    // "behavior" with its 8 letters may differ by two slips, "class" by one only; in a short word
    // two slips would fit too many others.
    const std::size_t allowed = k.size() >= 8 ? 2 : 1;
    const std::size_t slips = Slips(w, k);
    if (slips > allowed) continue;
    if (slips < bestSlips) {
      best = k;
      bestSlips = slips;
      tie = false;
    } else if (slips == bestSlips) {
      // A tie lasts only until a nearer keyword turns up, which clears it above. If it remains,
      // nothing is suggested rather than one of the two at random.
      tie = true;
    }
  }
  return tie ? std::string() : best;
}

namespace {

// The suggestion for `word` (see SuggestedKeyword), and in `shown` the words it was made of.
std::string Suggestion(const std::string& word, const std::string& next,
                       const std::vector<std::string>& keywords, std::string& shown) {
  // `shown` changes only when two words are joined, so that the message can quote both. A near
  // spelling goes before splitting and joining, and among those the first keyword of the list that
  // fits wins.
  shown = word;
  if (std::string near = NearKeyword(word, keywords); !near.empty()) return "\"" + near + "\"";
  const std::string w = Lower(word);
  // Two keywords run together, or one cut in two.
  static const std::array<std::string, 4> kSecond = {"class", "behavior", "node", "actions"};
  for (const std::string& first : keywords) {
    // With "end" among the keywords, "endclass" splits into "end" and "class" and gives "end
    // class". The rest must be one of kSecond, or any longer word that begins with a keyword would
    // be split.
    if (w.size() > first.size() && w.compare(0, first.size(), first) == 0 &&
        std::find(kSecond.begin(), kSecond.end(), w.substr(first.size())) != kSecond.end()) {
      return "\"" + first + " " + w.substr(first.size()) + "\"";
    }
    // "beha" followed by "vior" joins to "behavior". The test for an empty `next` is needed
    // because a word that is a keyword itself would otherwise be suggested in its own place.
    if (!next.empty() && w + Lower(next) == first) {
      shown = word + " " + next;
      return "\"" + first + "\"";
    }
  }
  return {};
}

}  // namespace

// The result carries its own quotes and is empty when nothing fits, so callers can tell it from a
// suggestion and use their own text.
std::string SuggestedKeyword(const std::string& word, const std::string& next,
                             const std::vector<std::string>& keywords) {
  std::string shown;
  return Suggestion(word, next, keywords, shown);
}

// For "beha" and "vior" the message quotes "beha vior" as the wrong text and expects "behavior".
// `list` is used only when there is no suggestion, and goes in as it is, without added quotes.
std::string WordNotExpectedMessage(const std::string& message, const std::string& word,
                                   const std::string& next, const std::string& what,
                                   const std::vector<std::string>& keywords,
                                   const std::string& list) {
  std::string shown;
  std::string expected = Suggestion(word, next, keywords, shown);
  if (expected.empty()) expected = list;
  return message + ": \"" + shown + "\" is not " + what + "; expected " + expected;
}

// An empty `before` stands for the end of the text, where there is no word to quote.
std::string MissingEndMessage(const std::string& message, const std::string& name,
                              const std::string& before) {
  if (before.empty()) return message + ": the text ends; \"end " + name + ";\" expected";
  return message + ": \"end " + name + ";\" expected before \"" + before + "\"";
}

// Begins with a colon because it is the tail of a message, to be put after another text.
std::string DerivativeWrittenMessage(const std::string& name) {
  return ": a derivative is written d( " + name + " )/dt, not " + name + "'";
}

std::string HeldAlreadyMessage(const std::string& message, const std::string& name,
                               const std::string& file) {
  return message + ": the database given with /P (" + file + ") holds \"" + name +
         "\" already, from an earlier compilation; compile into a fresh database (delete it, or "
         "name a new one)";
}

// These three throw and never return, so code after a call to them is not reached.
void Error(int n) { throw qxlcException(CompilerMessage(n)); }
void ErrorExpected(int n) { throw qxlcException(ExpectedMessage(n)); }
void ErrorName(int n, const std::string& name) { throw qxlcException(NameMessage(n, name)); }

// Shortens `text` wherever it occurs in the message and adds the limit. Texts below the limit and
// those that are no identifier, such as a long string, leave the message unchanged.
std::string WithNameLimit(const std::string& message, const std::string& text) {
  if (text.size() < core::kMaxLexemText || !core::TScaner::IsIdentifier(text)) return message;
  constexpr std::size_t kShown = 32;
  const std::string shown = text.substr(0, kShown) + "...";
  std::string out;
  std::size_t from = 0;
  // The search resumes behind each match in the original message, so the shortened name is never
  // searched again. The size test above also keeps out an empty text, which would match at the
  // same place without end.
  for (std::size_t at; (at = message.find(text, from)) != std::string::npos;
       from = at + text.size()) {
    out += message.substr(from, at - from) + shown;
  }
  out += message.substr(from);
  return out + " (a name has at most " + std::to_string(core::kMaxLexemText) +
         " characters; this one is longer)";
}

std::string CommentNotAllowedMessage(const std::string& expected) {
  return "Comment not allowed here: " + expected;
}
std::string ReservedWordMessage(const std::string& word) {
  return ExpectedMessage(msgIdentifier) + ": \"" + word + "\" is a reserved word";
}

// When FolderGivenText returns a text, it replaces both the name and "does not exist".
std::string FileMissingMessage(const std::string& name) {
  const std::string folder = platform::FolderGivenText(name);
  return "File " + (folder.empty() ? name + " does not exist" : folder);
}
// A name equal to the enclosing one suggests that the inner end was left out. With "A" inside "B",
// reading "end B;" adds that "end A;" is expected before "end B;"; any other name gets the plain
// message.
std::string EndNameMessage(const std::string& given, const std::string& name,
                           const std::string& outer) {
  const std::string text = "End name \"" + given + "\" differs from \"" + name + "\"";
  if (outer.empty() || given != outer) return text;
  return text + ": \"end " + name + ";\" expected before \"end " + outer + ";\"";
}
std::string PortDirectionMessage(const std::string& name, bool output) {
  return "Port \"" + name + "\" is an " + (output ? "output" : "input");
}
std::string LinkedTwiceMessage(const std::string& port, bool output) {
  return std::string(output ? "Output" : "Input") + " \"" + port +
         "\" is linked already: it takes one link";
}
// At least one of the flags must be true: with both false the text would still say that the "to"
// end is absent.
std::string FreeLinkEndMessage(const std::string& link, bool noFrom, bool noTo) {
  const std::string which = noFrom && noTo ? "neither a \"from\" nor a \"to\" end"
                            : noFrom       ? "no \"from\" end"
                                           : "no \"to\" end";
  return "Invalid link: " + (link.empty() ? std::string("it") : "\"" + link + "\"") + " has " +
         which;
}
std::string SecondInitialNodeMessage(const std::string& node, const std::string& first) {
  return "Second initial node: \"" + node + "\" (the chart starts at one node, and \"" + first +
         "\" is initial already)";
}
std::string ParameterTwiceMessage(const std::string& name) {
  return "Parameter \"" + name + "\" is given twice";
}
// `items` appears twice and has to be a plural; the number comes from the constant, so the text
// follows a changed limit.
std::string ListFullMessage(const std::string& items, const std::string& holder,
                            const std::string& name) {
  return "Too many " + items + ": a " + holder + " holds at most " +
         std::to_string(core::kMaxListCount) + " " + items + " (the project file's limit): \"" +
         name + "\"";
}
std::string TooManyParametersMessage(const std::string& function, std::size_t count,
                                     std::size_t limit) {
  return "Too many parameters: function \"" + function + "\" has " + std::to_string(count) +
         ", and the Pascal compiler takes at most " + std::to_string(limit);
}
std::string CannotCreateMessage(const std::string& name) { return "Cannot create file " + name; }
std::string CannotOpenMessage(const std::string& name) { return "Cannot open database " + name; }

}  // namespace compiler
