// The language compiler's messages: the table of the 41 texts its statement readers report
// through, the three forms in which one is raised, and the program's own texts for a refused
// command line or unusable files. Compiler frame, free of Qt. Texts are code page 1251.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace compiler {

// A language error: the finished text to show at the scanner's current lexem.
class qxlcException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A language error raised with the scanner already set at its exact place (a value inside a
// list whose other errors are shown at the list's start).
class qxlcPlacedException : public qxlcException {
 public:
  using qxlcException::qxlcException;
};

// Numbers of the table (1-based). The quotes in the texts of the "expected" messages are part of
// the text.
inline constexpr int kMessageCount = 41;
inline constexpr int msgInvalidProject = 1;         // "Invalid project description"
inline constexpr int msgIs = 2;                     // "\"is\""
inline constexpr int msgIdentifier = 3;             // "identifier"
inline constexpr int msgInternalError = 4;          // "Internal error"
inline constexpr int msgSemicolon = 5;              // "\";\""
inline constexpr int msgClass = 6;                  // "\"class\""
inline constexpr int msgCorrectText = 7;            // help line of the error window
inline constexpr int msgPressRetry = 8;             // help line after a change
inline constexpr int msgRedeclared = 9;             // "Indentifier redeclared"
inline constexpr int msgUndeclared = 10;            // "Undeclared identifier"
inline constexpr int msgInvalidClass = 12;          // "Invalid class description"
inline constexpr int msgInvalidBehavior = 14;       // "Invalid continuous behavior description"
inline constexpr int msgProject = 18;               // "\"project\""
inline constexpr int msgInvalidPragma = 33;        // "Invalid PRAGMA-statement"
inline constexpr int msgProjectName = 40;           // always in the expected form

// The text of message `n` (1..kMessageCount); empty outside.
const std::string& CompilerMessage(int n);
// The text of message `n` followed by " expected".
std::string ExpectedMessage(int n);
// The text of message `n`, ": ", then `name` in double quotes.
std::string NameMessage(int n, const std::string& name);

// `message` of an error at a lexem the scanner cut at its longest text (`text`, kMaxLexemText
// characters of a name that goes on): each quote of it shortened to its first characters and
// "...", and the limit told after it. Any other message is returned as it is.
std::string WithNameLimit(const std::string& message, const std::string& text);

// The three forms, each raising qxlcException.
[[noreturn]] void Error(int n);
[[noreturn]] void ErrorExpected(int n);
[[noreturn]] void ErrorName(int n, const std::string& name);

// The program's own texts.
inline constexpr const char* kMsgInvalidParameter = "Invalid parameter ";
inline constexpr const char* kMsgNoSource = "No text to compile: give it with /M<text>";
// What "--help" prints, and a refused command line after its message.
inline constexpr const char* kQxlcUsage =
    "Usage: qxlc /M<text> [/P<database>] [/L<folders>] [/T] [/H] [/K<key>]\n"
    "Compiles a QXL text, with its layout file <text>.pra when there is one, into a project\n"
    "database. A switch starts with '/' or '-'; its value follows the letter directly.\n"
    "  /M<text>      the QXL text to compile (required)\n"
    "  /P<database>  the project database to build; made from the template when it does not\n"
    "                exist (without /P: <text>.qxb)\n"
    "  /L<folders>   library folders, separated by ';', searched for imported libraries before\n"
    "                the system library folder\n"
    "  /T            search the temporary folder in place of the system library folder\n"
    "  /H            close the window by itself after a successful compilation\n"
    "  /K<key>       accepted, not used\n"
    "  -h, --help    print this text\n"
    "Exit code: 0 compiled, 1 error, 2 cancelled.\n";
// A comment between the statements of the project, where none is kept.
inline constexpr const char* kMsgTopLevelComment =
    "Comment not allowed here: import, constant, function, procedure, device class, structure or "
    "end expected (a comment may follow a declaration's \";\" or the \"is\" of a class)";
// A comment in a class block of the layout file, which holds none.
inline constexpr const char* kMsgLayoutClassComment =
    "Comment not allowed here: pragma, bchart, structure or end expected";
// A comment inside an equation, which runs to its ";".
inline constexpr const char* kMsgEquationComment =
    "Comment not allowed here: an equation goes on to its \";\" (a comment may follow the \";\")";
// A comment inside a value, a condition or a delay, after an operator where the text must go on.
inline constexpr const char* kMsgExpressionComment =
    "Comment not allowed here: an expression goes on to its \";\" (a comment may follow the "
    "\";\")";
// A comment where the text must go on with something else: "Comment not allowed here: " and
// what is expected there.
std::string CommentNotAllowedMessage(const std::string& expected);
// A reserved word written where a name is expected: "identifier expected: \"<word>\" is a
// reserved word".
std::string ReservedWordMessage(const std::string& word);
// A layout statement's value that is not written as the number its key takes.
inline constexpr const char* kMsgPragmaWholeNumber = "whole number expected";
inline constexpr const char* kMsgPragmaNumber = "number expected";
// A word that starts no statement where `where` ("chart \"main\"") reads its items: message 14,
// then the word and what is expected there: "Invalid continuous behavior description:
// \"<word>\" in <where>: <expected> expected".
// When `word` (with `next`, the word after it) is a slip of one of `keywords`, that keyword in
// quotes takes the place of `expected`.
std::string UnknownWordMessage(const std::string& word, const std::string& where,
                               const std::string& expected,
                               const std::vector<std::string>& keywords = {},
                               const std::string& next = "");
// The keyword of `keywords` (written in lower case) that `word` is a slip of, in any letter case:
// one letter missing, added or changed, or two neighbouring letters swapped (up to two such slips
// in a keyword of eight letters or more). Empty when none is that close, when several are equally
// close, or when `word` is one of them.
std::string NearKeyword(const std::string& word, const std::vector<std::string>& keywords);
// `word` met where one of `keywords` (lower case) starts what is expected, as the detail after
// `message`: "<message>: \"<word>\" is not <what>; expected " and then the keyword it is a slip
// of ("\"behavior\""), the two keywords it runs together ("\"bchart class\""), the keyword it
// makes with the word after it, `next` ("\"b chart\"" ... "\"bchart\""), or else `list`, the
// expected words as a user reads them.
// What WordNotExpectedMessage tells is expected for `word` without its list: the keyword in
// quotes, or empty when `word` is no slip of one.
std::string SuggestedKeyword(const std::string& word, const std::string& next,
                             const std::vector<std::string>& keywords);
std::string WordNotExpectedMessage(const std::string& message, const std::string& word,
                                   const std::string& next, const std::string& what,
                                   const std::vector<std::string>& keywords,
                                   const std::string& list);
// The words that start a statement of the project, for the slips a word may be of, and as a
// user reads them; those of the layout file.
inline const std::vector<std::string> kProjectWords = {
    "import", "constant", "function", "procedure", "device", "structure", "end"};
inline constexpr const char* kProjectList =
    "import, constant, function, procedure, device class, structure or end";
inline const std::vector<std::string> kLayoutWords = {"device", "structure", "pragma", "end"};
inline constexpr const char* kLayoutList = "device class, structure, pragma or end";
// `message`, then what closes the element `name` was missing before `before` (the text of what
// follows): "<message>: \"end <name>;\" expected before \"<before>\""; at the end of the text
// (`before` empty) "<message>: the text ends; \"end <name>;\" expected".
std::string MissingEndMessage(const std::string& message, const std::string& name,
                              const std::string& before);
// What follows "Unknown identifier =>\"der\"" in an equation: how a derivative is written.
inline constexpr const char* kMsgDerivativeHint =
    ": a derivative is written d( <state> )/dt, as in d( h )/dt = ...";
// What follows the equation compiler's text at a derivative written "<name>'": ": a derivative
// is written d( <name> )/dt, not <name>'".
std::string DerivativeWrittenMessage(const std::string& name);
// What follows message 34 at the first algebraic equation that has no variable of the "find"
// list left to be solved for.
inline constexpr const char* kMsgFewUnknownsHint =
    ": this algebraic equation has no variable to be solved for; name it in the behaviour's "
    "\"find\" list (find <variable>;)";
// What follows "Indentifier redeclared: \"<name>\"" (or the model layer's "Identifier
// redeclared: <name>") when the database given with /P held the
// element before the compilation began: "<message>: the database given with /P (<file>) holds
// \"<name>\" already, from an earlier compilation; compile into a fresh database (delete it, or
// name a new one)".
std::string HeldAlreadyMessage(const std::string& message, const std::string& name,
                               const std::string& file);
// "File " + name + " does not exist", or for a folder "File " + name + " is a folder".
std::string FileMissingMessage(const std::string& name);
// A closing name other than the name it closes: "End name \"<given>\" differs from \"<name>\"".
// When `given` is `outer`, the name of what encloses the element, the element's own end is
// missing: "...: \"end <name>;\" expected before \"end <outer>;\"" follows.
std::string EndNameMessage(const std::string& given, const std::string& name,
                           const std::string& outer = "");
// A link end on a port of the wrong direction: "Port \"<name>\" is an output" (or an input).
std::string PortDirectionMessage(const std::string& name, bool output);
// A second link into one input (or into an output of the class itself): "Input \"<port>\" is
// linked already: it takes one link" (<port> as written: "instance.port" or "port").
std::string LinkedTwiceMessage(const std::string& port, bool output);
// A link written without one end or both: "Invalid link: \"<link>\" has no \"to\" end" (no
// "from" end, neither a "from" nor a "to" end); an unnamed link is "it".
std::string FreeLinkEndMessage(const std::string& link, bool noFrom, bool noTo);
// A second node written "initial" in one chart, `first` being the one before it.
std::string SecondInitialNodeMessage(const std::string& node, const std::string& first);
// One parameter given twice in an instance's actual parameters.
std::string ParameterTwiceMessage(const std::string& name);
// "Cannot create file " + name.
std::string CannotCreateMessage(const std::string& name);
// "Cannot open database " + name.
std::string CannotOpenMessage(const std::string& name);
// One item more than a list of the project file holds (its count is 16 bits): "Too many <items>:
// a <holder> holds at most 65535 <items> (the project file's limit): \"<name>\"".
std::string ListFullMessage(const std::string& items, const std::string& holder,
                            const std::string& name);
// "Too many parameters: function \"f\" has 256, and the Pascal compiler takes at most 255"
// (a routine of a class takes at most 254: the object it belongs to is one more).
std::string TooManyParametersMessage(const std::string& function, std::size_t count,
                                     std::size_t limit);
// A list of the project file that was full, met where no statement named it.
inline constexpr const char* kMsgListFull =
    "Too many items in one list: a list of the project file holds at most 65535";
// Neither a target database (switch P) nor a system folder with its template to make one.
inline constexpr const char* kMsgNoTarget =
    "No target database: give one with /P or set the system folder (SYS)";

}  // namespace compiler
