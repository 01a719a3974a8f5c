// The compiler's message table and its three forms.
#include "compiler/frame/qxlc_messages.h"

#include <array>

#include "core/lang/qx_lex.h"
#include "core/store/qxbase.h"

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

const std::string& CompilerMessage(int n) {
  return kMessages[n >= 1 && n <= kMessageCount ? static_cast<std::size_t>(n) : 0];
}

std::string ExpectedMessage(int n) { return CompilerMessage(n) + " expected"; }

std::string NameMessage(int n, const std::string& name) {
  return CompilerMessage(n) + ": \"" + name + "\"";
}

std::string UnknownWordMessage(const std::string& word, const std::string& where,
                               const std::string& expected) {
  return CompilerMessage(msgInvalidBehavior) + ": \"" + word + "\" in " + where + ": " + expected +
         " expected";
}

std::string HeldAlreadyMessage(const std::string& message, const std::string& name,
                               const std::string& file) {
  return message + ": the database given with /P (" + file + ") holds \"" + name +
         "\" already, from an earlier compilation; compile into a fresh database (delete it, or "
         "name a new one)";
}

void Error(int n) { throw qxlcException(CompilerMessage(n)); }
void ErrorExpected(int n) { throw qxlcException(ExpectedMessage(n)); }
void ErrorName(int n, const std::string& name) { throw qxlcException(NameMessage(n, name)); }

std::string WithNameLimit(const std::string& message, const std::string& text) {
  if (text.size() < core::kMaxLexemText || !core::TScaner::IsIdentifier(text)) return message;
  constexpr std::size_t kShown = 32;
  const std::string shown = text.substr(0, kShown) + "...";
  std::string out;
  std::size_t from = 0;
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

std::string FileMissingMessage(const std::string& name) {
  return "File " + name + " does not exist";
}
std::string EndNameMessage(const std::string& given, const std::string& name) {
  return "End name \"" + given + "\" differs from \"" + name + "\"";
}
std::string PortDirectionMessage(const std::string& name, bool output) {
  return "Port \"" + name + "\" is an " + (output ? "output" : "input");
}
std::string LinkedTwiceMessage(const std::string& port, bool output) {
  return std::string(output ? "Output" : "Input") + " \"" + port +
         "\" is linked already: it takes one link";
}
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
