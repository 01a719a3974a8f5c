// The statement processor: turns statement text of the modelling language into stored statement
// lists (inside a temporary level, so a failure leaves the list as it was), checks stored
// statements against the declarations in scope, and writes stored statements back as text in the
// modelling language, Pascal or Java. Model layer (unit qx_alg). Names are resolved by the
// variable processor given to it; the current-processor stack is process-wide, so one thread at
// a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_typedef.h"
#include "core/lang/qx_vt.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"

namespace model {

// ---- Messages -----------------------------------------------------------------------------------

// Entries of the message table, 1 .. kStmMessageCount.
inline constexpr int kStmMessageCount = 32;
// Text of message `index` ("Invalid statement" .. "Assignment to an input is not allowed =>");
// empty outside 1..kStmMessageCount. A text holding "=>" gets the current token appended while
// compiling and loses the "=>" in checks.
std::string_view StmMessages(int index);

// Further refusals of this unit (not in the numbered table).
inline constexpr std::string_view kStmJavaSendText =
    "A signal with arguments can not be sent in Java: no value class is defined";
inline constexpr std::string_view kStmPascalElementText =
    "Only an element of a vector or a matrix can be assigned with bounds checking";
inline constexpr std::string_view kStmTooManyParamsText =
    "Procedure call with more than 255 parameters can not be written in Pascal";

// Statement lists nested deeper than kMaxStmNesting are refused with kStmTooDeepText (qxp.h).
// The Pascal writer numbers out-parameters of a call up to this.
inline constexpr int kMaxPascalCallParams = 255;

// ---- Statement lines ----------------------------------------------------------------------------

using TStrings = std::vector<std::string>;

// Lines of statement text; one level of indentation is two blanks.
class TStmStringList : public TStrings {
 public:
  // Indent times two blanks, then s.
  void AddIndented(const std::string& s, int indent);
  // Every line of `lines` with that indentation.
  void AddLinesIndented(const TStrings& lines, int indent);
};

// The Pascal accessor suffix of a formal parameter by its TypeCode: 1 "D", 2 "I", 3 "Byte",
// 4 "Short", 5 "Bool", 6 "Str", 7 "Char"; every other code "".
std::string ModelTypeSuffix(const TFParam& param);

// The dialect the writers write.
enum class TStmDialect : std::uint8_t {
  QXL = 0,     // the modelling language (what the workbench shows and the compiler reads)
  Pascal = 1,  // the source generator's model code
  Java = 2,
};

// The name of the Java value class for a signal parameter's expression type. Process-wide,
// empty at start; nothing in the system sets it, so a send with arguments is refused in Java.
using TJavaValueClassFunc = std::function<void(core::TExpType kind, std::string& s)>;
// Installs `hook` (empty: none) and answers the previous one.
TJavaValueClassFunc SetOnJavaValueClass(TJavaValueClassFunc hook);

// ---- Statement processor ------------------------------------------------------------------------
//
// One processor serves one job: compile one text, check one list, or print.
class TAlgStmProc {
 public:
  // VarProc: the resolver (not owned). Compile needs it; checking and printing work without it
  // (the processor current then serves).
  explicit TAlgStmProc(core::TVarProcessor* varProc);
  ~TAlgStmProc();
  TAlgStmProc(const TAlgStmProc&) = delete;
  TAlgStmProc& operator=(const TAlgStmProc&) = delete;

  // -- compile -----------------------------------------------------------------------------------
  // Replaces the content of the stored list `stms` by the statements parsed from `scanner`, which
  // stands before the first token. True on success. False with ErrorText and ErrorPos (the
  // position of the scanner's current token, each line end counting two) on an error: the
  // temporary level is discarded, so the stored list holds its former statements again, and the
  // list object is reloaded. The token that ends the statements ("end", "elsif", "else", "when",
  // "}" or the end of the text) stays current. Loading the list, opening the level and deleting
  // the old items run outside the guard: their errors pass to the caller.
  bool Compile(core::TqxbList& stms, core::TScaner& scanner);

  // Passes over a sequence of statements without building anything (the language compiler's
  // first pass, before every name is known): nested if, loop, for, while and case statements,
  // exit, return, send and "^" statements, assignments and calls, comments. Stops at "}", at
  // "end", "elsif", "else" or "when" (left current for the caller), or at the end of the text.
  // Raises TAlgException with the statement messages (7 if, 9 loop, 20 case, 1 otherwise).
  void SkipStatements(core::TScaner& scanner);

  // -- checks ------------------------------------------------------------------------------------
  // Every statement of the list checked; True when all pass. Never raises: each failing
  // statement appends one node (its id, the message) to `errors`.
  bool CheckStatements(core::TqxbList& stms, TErrorList& errors);
  bool CheckStatement(TStatement& stm, TErrorList& errors);

  // Raises TAlgException with message `index` (see StmMessages for the "=>" rule).
  [[noreturn]] void Error(int index) const;

  // -- writers -----------------------------------------------------------------------------------
  // Every item of `stms` in order at `indent`: statements by WriteStatement, text items as
  // "-- " and their text.
  TStmStringList StatementsText(core::TqxbList& stms, int indent);
  // One statement by its class into `lines`; VarProc current meanwhile (when set). Other classes
  // add nothing.
  void WriteStatement(TStrings& lines, TStatement& stm, int indent);
  // "?" for null; else OnVarName; else the current processor's VarName; else the own name.
  std::string VarNameText(core::TQXBObj* obj) const;

  // -- fields ------------------------------------------------------------------------------------
  std::string ErrorText;          // message of the last failed Compile; empty after success
  std::int32_t ErrorPos = 0;      // position of the token of the last failed Compile; else 0
  bool ReturnAllowed = true;      // off for chart node and transition actions
  bool IsFunction = false;        // the body of a function with a result
  core::TExpType ResultType = core::TExpType::doubleET;  // result type of the function
  const core::TTypeDef* ResultTypeDef = nullptr;         // its definition; not owned
  TStmDialect Dialect = TStmDialect::QXL;                // what the writers write
  // The text of every variable, function and loop-parameter name written; empty: not used.
  std::function<void(core::TQXBObj* obj, std::string& s)> OnVarName;
  // Told about each for-loop parameter before its head is written.
  std::function<void(TLoopParam& param, std::string& s)> OnLoopParam;
  // The identifier of a signal in Pascal and Java send statements; must be set for them.
  std::function<void(TPhaseVar& signal, std::string& s)> OnSignalName;
  // For-loop parameters written in Pascal, for the caller to declare; owned.
  std::vector<core::TQXBPtr<TLoopParam>> TempVars;
  core::TVarProcessor* VarProc;  // the resolver; not owned

 private:
  class TParser;
  class TChecker;
  class TWriter;

  core::TScaner* scanner_ = nullptr;  // set while Compile runs
};

// True when every path through the body of `fun` calls `fun` itself before it can return (in an
// expression or as a procedure call): the function never returns. A call under a condition, in
// a loop that may run no time, or after a return that may come first does not count, and
// neither does a body that does not load.
bool CallsItselfOnEveryPath(TFunction& fun);

}  // namespace model
