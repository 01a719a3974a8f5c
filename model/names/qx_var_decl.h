// Declarations: the model type codes and their expression types, the parser that reads type
// references and declarations of variables, constants, local variables, formal and signal
// parameters from a running scanner into model objects with their own type-definition and
// initial-value records, the printed text of a type and of a declaration, and the name and
// initial-value checks of element dialogs. Model layer (unit qx_var, declaration side). Every new
// name is tested by the current variable processor, which must be a TideVarProc (qx_var_proc.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_typedef.h"
#include "core/store/qxbase.h"
#include "model/database/qx_var.h"
#include "model/records/qxp.h"

namespace model {

// A window a message box is shown on; 0: none (nothing is shown).
using TWindowRef = std::uintptr_t;

// ---- Model type codes ---------------------------------------------------------------------------
//
// Format: stored in TPhaseVar.TypeCode and TFunction.ResultType.
//   code  type reference                 TExpType    text (TideVar::TypeText)
//   0     an identifier (undefined)      nullET      "?"
//   1..7  DOUBLE INTEGER BYTE SHORT      doubleET .. "double" .. "char"
//         BOOLEAN STRING CHAR            charET
//   8     "(" literals ")"               enumET      "(" literals joined by "," ")"
//   9     VECTOR [n]                     vectorET    "vector" [" [" n "]"]
//   10    MATRIX [r, c]                  matrixET    "matrix" [" [" r "," c "]"]
//   11    SIGNAL [(params)]              signalET    "signal" [" (" params joined by "; " ")"]
//   12    ARRAY (refused)                arrayET     the text left as it was
//   13    LIST (refused)                 listET      "?"
inline constexpr std::uint16_t kTypeUndefined = 0;
inline constexpr std::uint16_t kTypeDouble = 1;
inline constexpr std::uint16_t kTypeInteger = 2;
inline constexpr std::uint16_t kTypeByte = 3;
inline constexpr std::uint16_t kTypeShort = 4;
inline constexpr std::uint16_t kTypeBoolean = 5;
inline constexpr std::uint16_t kTypeString = 6;
inline constexpr std::uint16_t kTypeChar = 7;
inline constexpr std::uint16_t kTypeEnum = 8;
inline constexpr std::uint16_t kTypeVector = 9;
inline constexpr std::uint16_t kTypeMatrix = 10;
inline constexpr std::uint16_t kTypeSignal = 11;
inline constexpr std::uint16_t kTypeArray = 12;
inline constexpr std::uint16_t kTypeList = 13;

// A code outside 1..13 gives nullET.
core::TExpType ModelTypeToExpType(std::uint16_t code);
// An expression type without a code gives 0.
std::uint16_t ExpTypeToModelType(core::TExpType t);

// "Type mismatch", and when `given` and `target` are vectors or matrices of different known
// sizes the two sizes: "Type mismatch: vector[3] given where vector[2] is expected".
std::string TypeMismatchText(const core::TTypeDef* given, const core::TTypeDef* target);

// The types whose declared objects get a type-definition record of their own (with enumET, by
// the storing rule of each operation).
inline constexpr core::TExpTypeSet StructTypes = core::TypedefTypes;

// ---- Messages -----------------------------------------------------------------------------------

inline constexpr int kDeclMessageCount = 15;
// Message n (1..15) of the declaration parser, spelled as stored ("Constsnt must have a value");
// empty outside.
std::string_view DeclMessages(int n);

// Message of a group of several names declared with one signal type that has parameters (each
// signal owns its parameters, so such a signal is declared alone).
inline constexpr std::string_view kMsgSignalGroup =
    "A signal with parameters must be declared alone";

// ---- Declaration parser -------------------------------------------------------------------------

// The new objects of one declaration group or parameter group, in source order; owned.
template <class T>
using TDeclList = std::vector<core::TQXBPtr<T>>;

// Reads declarations from a scanner it borrows. Every parse operation but ParseEnumLiteral starts
// with ReadLexem (a token pushed back or left current is read first) and advances with NextLexem;
// none consumes the token that ends it (";", ")" or the end of the source). Errors raise
// TideException (DeclMessages, names refused by the current processor), a plain
// std::runtime_error with the expression parser's ErrorText, or core::TExpError 3 "Type mismatch".
// Records written before an error (a signal, its parameters, type definitions, initial values)
// stay: callers parse inside a temporary level and cancel it on failure.
class TVarDefProc {
 public:
  // Takes the keyword numbers of the scanner's current table.
  TVarDefProc(core::TQXBase* base, core::TScaner* scanner);
  TVarDefProc(const TVarDefProc&) = delete;
  TVarDefProc& operator=(const TVarDefProc&) = delete;

  // One type reference at the current token: a new definition (VT nullET for an identifier).
  // A signal with parameters stores Owner first when it has no id yet (its parameters refer to
  // that id), and stores each parameter.
  core::TTypeDefPtr ParseType();
  // The literal under the current token appended to `typeDef` (tested by the processor's
  // CheckNewIdent; twice in one enumeration: message 11).
  void ParseEnumLiteral(core::TTypeDef& typeDef);
  // One group "a, b: type [:= value];" as new objects of `varClass` (a TPhaseVar class). The
  // objects are not stored, except a signal with parameters, which comes back stored with its
  // type definition (callers Store it, never Insert it again). A group of several names with a
  // signal type that has parameters raises kMsgSignalGroup.
  TDeclList<TPhaseVar> ParseDeclaration(const core::TQXBObjClass& varClass);
  // One declaration "name: type [:= value];" into the stored object `var`, which is stored.
  void ParseVarDeclaration(TPhaseVar& var);
  // One formal-parameter group "[in] [out] a, b: type" as new TFParam objects, not stored. An
  // enumeration type keeps its definition as the structured types do.
  TDeclList<TFParam> ParseFormalParams();
  // One signal parameter "name: type" of `owner`, not stored. An enumeration type keeps its
  // definition as the structured types do.
  core::TQXBPtr<TSParam> ParseSignalParam(TPhaseVar* owner);
  // Raises TideException with DeclMessages(index).
  [[noreturn]] void Error(int index) const;

  // The language compiler's pass that only collects declarations turns this on (the model
  // switch SkipInitValues); the workbench never does.
  static void SetSkipInitValues(bool value);

  core::TQXBase* Base() const { return base_; }
  core::TScaner* Scanner() const { return scanner_; }
  // The object whose type is read while ParseDeclaration (the group's last object) or
  // ParseVarDeclaration (its variable) runs; null before and after (not owned).
  TPhaseVar* Owner() const { return owner_; }
  void SetOwner(TPhaseVar* owner) { owner_ = owner; }
  bool InParamList() const { return inParamList_; }

 private:
  struct TKeywords {
    std::int32_t Double = -1, Integer = -1, Short = -1, Byte = -1, Boolean = -1, String = -1,
                 Char = -1, Array = -1, Vector = -1, Matrix = -1, List = -1, Signal = -1, In = -1,
                 Out = -1;
  };
  core::TLexemKind Kind() const { return scanner_->Lexem().Kind; }
  void Next() { scanner_->NextLexem(); }
  bool IsKeyword(std::int32_t number) const;
  void ParseDimensions(core::TTypeDef& def, core::TExpProcessor& parser);
  void ParseEnumeration(core::TTypeDef& def);
  void ParseSignalParams(core::TTypeDef& def);
  void SkipInitValue();
  core::TQXBPtr<core::TExpression> ParseInitValue(core::TExpType vt, const core::TTypeDef& def);

  core::TQXBase* base_;         // where the objects are made; not owned
  core::TScaner* scanner_;      // the token source; not owned
  TPhaseVar* owner_ = nullptr;  // the object whose type is being read; not owned
  TKeywords kw_;                // keyword numbers in the table current at construction
  bool inParamList_ = false;    // a formal or signal parameter is being read
  std::int32_t groupSize_ = 1;  // names in the group whose type is being read
};

// The stored type definition `id` of `base`, loaded; empty for nil or one that does not load.
core::TTypeDefPtr LoadTypeDef(core::TQXBase* base, core::TObjId id);
// The value `e` suits a variable of type `kind` with definition `def` (IsCompatible), also when
// it is a whole number written in digits, with or without a sign, within the integer range
// -2147483648..2147483647 and `kind` is integer: the literal types give the range's two ends
// and its neighbours a real type, yet they are integers.
bool ValueFitsType(const core::TExpression& e, core::TExpType kind, const core::TTypeDef* def);

// The items of `list` (TNamedObject or not) include one named exactly `name`.
bool NameInList(const TObjList& list, const std::string& name);

// ---- Variables as text and their checks ---------------------------------------------------------

class TideVar {
 public:
  // Name ": " type [" := " initial value] ";", e.g. "k: integer := 5;".
  static std::string DeclarationText(const TPhaseVar& var);
  // `s` := the text of type `code` with definition `typeDef` (may be null: an enumeration then
  // prints "?", a vector, matrix or signal without its sizes or parameters); code 12 leaves `s`
  // as it was.
  static void TypeText(std::uint16_t code, const core::TTypeDef* typeDef, std::string& s);
  static std::string TypeText(std::uint16_t code, const core::TTypeDef* typeDef);
  // The initial value fits the variable: a signal passes at once; a constant needs one; the
  // expression must check and be compatible with the type. A failure sets `msg`, shows it on
  // `wnd` (ReportInvalidValue) and answers false. Never raises for a std::exception.
  static bool CheckInitialValue(const TPhaseVar& var, TWindowRef wnd, std::string& msg);
  // A box captioned "Invalid value" with the error icon on `wnd`; nothing for 0.
  static void ReportInvalidValue(TWindowRef wnd, const std::string& msg);
};

// A name is a short string: at most core::kMaxLexemText (255) characters.
// The refusal of a longer one: the limit, its length and the start of the name (a box that
// repeated it whole would be wider than the screen).
std::string NameTooLongText(const std::string& name);
// "Invalid identifier: " and the name, or NameTooLongText for a name over the limit.
std::string InvalidIdentifierText(const std::string& name);

class TideNamedObject {
 public:
  // The name is an identifier and no item of `list` other than `obj` (by id) has it; else `msg`
  // is "Invalid identifier: " or "Identifier redeclared: " and the name, shown on `wnd`.
  static bool CheckName(const TNamedObject& obj, const TObjList& list, TWindowRef wnd,
                        std::string& msg);
  // A box captioned "Invalid name" with the error icon on `wnd`; nothing for 0.
  static void ReportInvalidName(TWindowRef wnd, const std::string& msg);
};

}  // namespace model
