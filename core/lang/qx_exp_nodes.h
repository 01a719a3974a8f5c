// The expression node classes and the expression parser: literals, matrix literals, variable
// references, indexed variables and function calls (the operands), the operator node with the
// type rules, values and printed forms of every operator, iterative literals and conditional
// expressions, and TExpProcessor, which turns scanned text into a typed tree. Core layer (unit
// qx_exp; the node base class and stored trees are in qx_exp.h). Names inside nodes are resolved,
// typed, valued and printed by the current variable processor (qx_vt.h). Process-wide state
// (generated functions of the Pascal writer) serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_typedef.h"
#include "core/lang/qx_value.h"
#include "core/lang/qx_vt.h"

namespace core {

// ---- Operator codes and parser element kinds ----------------------------------------------------
//
// Format: the operator code is the Operation byte of an operator record. The codes are also the
// kinds of the parser's operator elements; 18, 19 and 20 are never produced and print as "?".
inline constexpr std::uint8_t kOpMultiply = 4;       // *
inline constexpr std::uint8_t kOpAdd = 5;            // +, unary plus without Left
inline constexpr std::uint8_t kOpSubtract = 6;       // -, unary minus without Left
inline constexpr std::uint8_t kOpDivide = 7;         // /
inline constexpr std::uint8_t kOpPower = 8;          // **
inline constexpr std::uint8_t kOpLess = 9;           // <
inline constexpr std::uint8_t kOpEqual = 10;         // =
inline constexpr std::uint8_t kOpGreater = 11;       // >
inline constexpr std::uint8_t kOpNotEqual = 12;      // /= or <>
inline constexpr std::uint8_t kOpGreaterEqual = 13;  // >=
inline constexpr std::uint8_t kOpLessEqual = 14;     // <=
inline constexpr std::uint8_t kOpAnd = 15;           // and (logical or bitwise)
inline constexpr std::uint8_t kOpOr = 16;            // or (logical or bitwise)
inline constexpr std::uint8_t kOpNot = 17;           // not; the operand is Right
inline constexpr std::uint8_t kOpTranspose = 21;     // ' written after the operand (Right)
inline constexpr std::uint8_t kOpDiv = 22;           // div
inline constexpr std::uint8_t kOpMod = 23;           // mod

inline constexpr std::uint8_t kElemOperand = 1;  // an operand (its node in Expression)
inline constexpr std::uint8_t kElemLParen = 2;   // (
inline constexpr std::uint8_t kElemRParen = 3;   // )
inline constexpr std::uint8_t kElemEnd = 24;     // the lexeme that ends the expression

// The relations, codes 9 to 14.
constexpr bool IsRelationOp(std::uint8_t op) { return op >= kOpLess && op <= kOpLessEqual; }

// ---- Limits -------------------------------------------------------------------------------------
//
// Trees are walked recursively (printing, evaluation, typing, storing, loading, copying,
// release), except along a chain of left operators (a+b+c+... groups as ((a+b)+c)+...), which
// every walk follows in a loop. So a long flat formula costs no stack, while nesting does: the
// height of a tree counts every step into an operand but the step from an operator into its left
// operator, and it is bounded wherever a tree is made: by the parser (error 0 "Invalid
// expression") and by loading (a deeper stored tree does not load). A stored tree loads at most
// kMaxLoadedNodes nodes (records shared by several operands of a damaged tree count each time, so
// a cyclic or exploding tree does not load either).
// An operand may stand inside at most kMaxNestedOperations operations; counting the operand's own
// node, the tree is one higher.
inline constexpr std::int32_t kMaxNestedOperations = 1000;
inline constexpr std::int32_t kMaxExpressionHeight = kMaxNestedOperations + 1;
// Nested constructs (arguments, indexes, matrix elements, bounds, branches) inside one another.
inline constexpr std::int32_t kMaxParseNesting = 100;
inline constexpr std::int32_t kMaxLoadedNodes = 2000000;
// The deepest chain of operators the Pascal printer writes in one expression while
// SplitLongExpressions is on (qx_exp.h): Free Pascal's time grows with about the square of an
// expression's depth, and a deeper real-valued subtree goes into a part function.
inline constexpr std::int32_t kMaxPascalLevels = 64;

// ---- Errors of evaluation -----------------------------------------------------------------------

// Integer division (div, mod) by zero; "Division by zero". A zero divisor of "/" raises
// EZeroDivide (qx_pdf.h).
class EDivByZero : public std::runtime_error {
 public:
  EDivByZero();
  ~EDivByZero() override;
};

// ---- Type functions -----------------------------------------------------------------------------

// nullET 0, byteET 1, shortET 2, integerET and intET 3, any other type -1.
int IntTypeRank(TExpType t);
// nullET when either rank is -1; integerET when A's rank is 0; A when B's rank is lower than
// A's; otherwise B.
TExpType WiderIntType(TExpType a, TExpType b);
// nullET unless A is a number type or nullET and B a number type; floatET when both are floatET;
// otherwise doubleET.
TExpType NumericResultType(TExpType a, TExpType b);

// ---- Parser element -----------------------------------------------------------------------------

// One element of the parser's postfix sequence, also used to type an operator from its operands.
class TExpElem {
 public:
  // TypeDef is copied (VT and the sizes as Rows and Cols give them); none for nullptr.
  TExpElem(std::uint8_t kind, const TTypeDef* typeDef, TExpType expType, TExpression* expression);

  std::uint8_t Kind;        // kElemOperand, kElemLParen, kElemRParen, an operator code, kElemEnd
  TExpression* Expression;  // the node of an operand; not owned; nullptr otherwise
  TExpType ExpType;         // the operand's type
  TTypeDefPtr TypeDef;      // a private copy of the operand's definition, or empty; owned
};

// ---- Literal (node kind 2) ----------------------------------------------------------------------
//
// Record body: Kind (1 byte), then a short string: length L (1 byte, at most 255) and L
// characters; an enumeration literal's string is EnumIndex in decimal, ":" and the name.
class TLiteral : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  // Kind nullET, Text empty, EnumIndex -1.
  explicit TLiteral(TQXBase* base);

  void CopyTo(TQXBObj& dest) const override;  // Kind, EnumIndex, Text
  void Load() override;
  void Store() override;   // Insert without an id
  void Insert() override;  // TExpError 17 when the short string would exceed 255 characters
  void Delete() override;
  std::uint8_t GetUserDescr() const override;

  // Reals: in Pascal Text, "0" added after a final ".", then "E0" when Text holds no exponent.
  // Booleans: Text lower-cased. Enumerations: in Pascal the current processor's VarName of this
  // node, else Text. Strings and characters: in the modelling language between the scanner's
  // quote characters (a Text holding that character raises error 17: it cannot be read back); in
  // Pascal between apostrophes with apostrophes doubled and control characters as #nn; in Java
  // between double quotes with backslash escapes. Other kinds: Text.
  std::string GetText() const override;
  // A number literal as an operand of a Pascal operation: a real that is no double is written as
  // the double the evaluator reads from it, typed so that the Pascal compiler computes with it in
  // double, not in extended precision; other literals as GetText.
  std::string PascalOperandText() const;
  // An enumeration: a TqxEnumValue(EnumIndex, Text); otherwise the value of Text for Kind, or
  // nullptr when Text is no such value.
  std::unique_ptr<TqxValue> Evaluate() const override;
  TExpType ResultType() const override;  // Kind
  // Error 17 "Invalid literal" unless Evaluate gives a value; a string or character holding the
  // scanner's quote character fails too.
  bool Check() override;
  bool GetLiteralText(std::string& text) const override;
  void SetEnumIndex(std::int32_t index) override;

  void SetValue(TExpType kind, std::string text);
  TExpType Kind() const { return kind_; }
  const std::string& Text() const { return text_; }
  std::int32_t EnumIndex() const { return enumIndex_; }

  // The type of an integer literal by its value: 0..255 byteET; -32768..32767 shortET;
  // -2147483647..2147483647 intET; any other integer (-2147483648 and every one beyond 32 bits)
  // realET; text that is no integer nullET. A hexadecimal literal
  // ('$' and hexadecimal digits, after an optional sign) is a number like a decimal one: $FF is
  // 255, $FFFFFFFF is 4294967295 (realET).
  static TExpType IntLiteralType(std::string_view s);
  // The decimal text of an integer literal of IntLiteralType: a hexadecimal one as its decimal
  // digits (sign kept, no leading zeros), a decimal one unchanged; empty for text that is no
  // integer.
  static std::string IntLiteralDecimal(std::string_view s);

 protected:
  ~TLiteral() override;

 private:
  std::vector<std::uint8_t> Body() const;

  TExpType kind_ = TExpType::nullET;  // kind of the constant
  std::string text_;                  // its text as written (an enumeration literal: its name)
  std::int32_t enumIndex_ = -1;       // ordinal of an enumeration literal; -1 otherwise
};

// ---- Matrix literal (node kind 5) ---------------------------------------------------------------
//
// Record body: the type definition's id, then the N x M element ids row by row; its length must
// be 4 (N M + 1), else the base's Error(77).
class TMatrix : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  // A new definition on the node's base; no elements.
  explicit TMatrix(TQXBase* base);

  void CopyTo(TQXBObj& dest) const override;
  void Load() override;
  // Insert without an id; else the record is written (the definition and the elements are not
  // stored again).
  void Store() override;
  // The definition, every element without an id, then the record. An empty matrix is stored too
  // (a definition of 0 x 0 and no element ids), so that a tree holding one loads back whole.
  void Insert() override;
  void Delete() override;  // the elements with their operands, the definition, the record
  std::uint8_t GetUserDescr() const override;

  // "[" rows "]", elements separated by "," and rows by "; " ("[]" without elements); in Pascal
  // GetPascalText; in Java the modelling-language text.
  std::string GetText() const override;
  void AppendText(std::string& out) const override;
  // A new N x M matrix of the elements' values, or nullptr when an element gives no value or
  // one that is no number.
  std::unique_ptr<TqxValue> Evaluate() const override;
  bool DependsOn(const TQXBObj* obj) const override;
  TExpType ResultType() const override;        // vectorET for one column, else matrixET
  TTypeDefPtr ResultTypeDef() const override;  // a copy of the definition
  // Error 18 "Invalid matrix" without elements; each element's Check and type (a number type or
  // undefET), a failure raising "Matrix has invalid element [r,c]: " and its message.
  bool Check() override;

  // Takes the nodes of `rows` (N rows of M nodes); the definition gets N, M and ResultType. Rows
  // of other lengths raise error 11, a missing node error 9.
  void SetElements(std::int32_t n, std::int32_t m,
                   std::vector<std::vector<TQXBPtr<TExpression>>> rows);
  std::int32_t RowCount() const { return n_; }
  std::int32_t ColCount() const { return m_; }
  // Element (i, j), both from 1; nullptr outside the matrix.
  TExpression* Element(std::int32_t i, std::int32_t j) const;
  void ClearElements();
  // "ToVector([" the elements "])" for one column, else "ToMatrix(" N "," M ",[" the elements
  // "])", the elements separated by ",".
  std::string GetPascalText() const;
  void AppendPascalText(std::string& out) const;  // GetPascalText appended to out
  TTypeDef& TypeDef() const { return *typeDef_; }

 protected:
  ~TMatrix() override;

 private:
  TQXBPtr<TTypeDef> typeDef_;                   // element type and sizes; owned
  std::vector<TQXBPtr<TExpression>> elements_;  // row by row, (i, j) at (i - 1) M + (j - 1)
  std::int32_t n_ = 0;                          // rows
  std::int32_t m_ = 0;                          // columns
};

// ---- Variable reference (node kind 3) -----------------------------------------------------------
//
// Record body: the variable's id (4 bytes).
class TVarRef : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TVarRef(TQXBase* base);

  // Dest refers to the variable's id only (Dest's Variable stays null), except for the iteration
  // parameters and independent variables being copied with their owner, which Dest refers to in
  // their new form.
  void CopyTo(TQXBObj& dest) const override;
  // Variable := the object of the stored id (the base's GetObject); a stored string becomes an
  // independent variable when its text holds "$IV", else an iteration parameter. With
  // CheckOnLoad on, an id that gives no object raises error 0.
  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  std::uint8_t GetUserDescr() const override;

  // Iteration parameter: in Pascal "_i" or "_j" for the processor's IterParam1 or IterParam2 (by
  // id), nothing otherwise; else its name. Independent variable: "_x" in Pascal, else its name.
  // Any other object: without processor "var" and its id text ("?" off any base); in Pascal
  // while a function argument is generated "_p[k]"; else the processor's VarName.
  std::string GetText() const override;
  // The processor's VarValue; a value holding no value without a processor.
  std::unique_ptr<TqxValue> Evaluate() const override;
  // An object with an id: the ids are equal; otherwise obj is Variable.
  bool DependsOn(const TQXBObj* obj) const override;
  TExpType ResultType() const override;        // the processor's VarType; nullET without one
  TTypeDefPtr ResultTypeDef() const override;  // the processor's VarTypeDef
  bool Check() override;                       // Variable is set
  TQXBObj* RefVariable() const override { return variable_; }

  // Variable := obj; VariableId := its id.
  void SetVariable(TQXBObj* obj);
  TQXBObj* Variable() const { return variable_; }
  TObjId VariableId() const { return variableId_; }
  // The id under which the reference is stored (the base's reference to Variable, else
  // VariableId): what DependsOn compares with an object's id.
  TObjId StoredVariableId() const;

 protected:
  ~TVarRef() override;

 private:

  TQXBObj* variable_ = nullptr;   // the variable object; not owned
  TObjId variableId_ = NilObjId;  // its id; nil for an object that is not stored
  TQXBPtr<TQXBObj> loaded_;       // the object Load made or fetched for Variable; one reference
};

// ---- Indexed variable (node kind 6) -------------------------------------------------------------
//
// Record body: the variable's id, the first index's id, the second index's id (nil for one).
class TVarIndexed : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TVarIndexed(TQXBase* base);

  void CopyTo(TQXBObj& dest) const override;
  // The variable must load (error 0); with CheckOnLoad on, an index id that gives no node
  // raises error 0.
  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  std::uint8_t GetUserDescr() const override;

  // In Pascal the processor's VarName of this node; else the variable's name "[" the indexes
  // separated by "," "]".
  std::string GetText() const override;
  void AppendText(std::string& out) const override;
  // Element (i, j) (j = 1 for one index) of the variable's matrix value as a real; error 14
  // "Index out of bounds" outside it; nullptr for a variable whose value is no matrix.
  std::unique_ptr<TqxValue> Evaluate() const override;
  bool DependsOn(const TQXBObj* obj) const override;  // as TVarRef; indexes not examined
  // From the variable's type: stringET charET, vectorET and matrixET doubleET, undefET stays,
  // anything else nullET.
  TExpType ResultType() const override;
  // Error 4 without variable; the indexes' Checks (a failure raises "Invalid index: " and its
  // message); error 13 for an index outside the integer types.
  bool Check() override;

  void SetIndexed(TQXBObj* variable, TQXBPtr<TExpression> index1, TQXBPtr<TExpression> index2);
  TQXBObj* Variable() const { return variable_; }
  TObjId VariableId() const { return variableId_; }
  TExpression* Index1() const { return index1_.get(); }
  TExpression* Index2() const { return index2_.get(); }
  // The id DependsOn compares, as TVarRef's.
  TObjId StoredVariableId() const;

 protected:
  ~TVarIndexed() override;

 private:

  TQXBObj* variable_ = nullptr;   // not owned
  TObjId variableId_ = NilObjId;  // the variable's id
  TQXBPtr<TExpression> index1_;   // row index; owned
  TQXBPtr<TExpression> index2_;   // column index, empty for one index; owned
  TQXBPtr<TQXBObj> loaded_;       // the object Load fetched for Variable; one reference
};

// ---- Function call (node kind 4) ----------------------------------------------------------------
//
// Record body: Number (32-bit signed), the function's id, the id of the stored argument list (a
// list record whose items are the argument nodes in order; nil without arguments).
class TFunCall : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TFunCall(TQXBase* base);

  // Number and FunId; Dest's Fun null; Dest's arguments are duplicates on Dest's base. An
  // independent variable of this call gets a new one in Dest, which Dest's arguments refer to.
  // Dest's ArgListId stays as it was, and so does this node's.
  void CopyTo(TQXBObj& dest) const override;
  // Fun must load (error 0) when FunId is not nil; every item of the argument list must give a
  // node (error 0).
  void Load() override;
  // Insert without an id; else every argument is stored and the record written.
  void Store() override;
  // The owned objects, every argument without an id, the argument list, then the record.
  void Insert() override;
  // The arguments with their operands, the argument list's nodes and header, the independent
  // variables the call owns, the record.
  void Delete() override;
  std::uint8_t GetUserDescr() const override;

  // The built-in's code name or the function's name, then the arguments in parentheses (see the
  // file for INTEGRAL, ROOT and MINFUN in Pascal, MIN and MAX in Pascal and calls in Java).
  std::string GetText() const override;
  void AppendText(std::string& out) const override;
  // The processor's CallBuiltin or CallFunction; nullptr without a processor.
  std::unique_ptr<TqxValue> Evaluate() const override;
  bool DependsOn(const TQXBObj* obj) const override;  // any argument depends on obj
  // The processor's BuiltinType or FunctionType; operET: the arguments' type (doubleET as soon as
  // one is real, else the widest integer type, else the first argument's type).
  TExpType ResultType() const override;
  TTypeDefPtr ResultTypeDef() const override;
  bool Check() override;  // CheckCallParams (qx_vt.h)

  // The call takes the argument nodes (a missing one fails the call's check and its storing with
  // error 5).
  void SetFunction(std::int32_t number, TQXBObj* fun, std::vector<TQXBPtr<TExpression>> args);
  std::int32_t Number() const { return number_; }
  TQXBObj* Fun() const { return fun_; }
  TObjId FunId() const { return funId_; }
  TObjId ArgListId() const { return argListId_; }
  std::size_t ArgCount() const { return args_.size(); }
  TExpression* Arg(std::size_t k) const { return args_[k].get(); }
  std::vector<TExpression*> ArgNodes() const;

  // The Pascal writer's state for the function arguments of INTEGRAL, ROOT and MINFUN, each
  // written as a separate function (process-wide, one thread at a time):
  // on while such an argument is written;
  static bool GeneratingFunction();
  // the objects that argument refers to, in order of first use (not owned);
  static std::vector<TQXBObj*>& ParamList();
  // the texts of the generated function bodies, in order; the source generator reads and
  // clears it.
  static std::vector<std::string>& GeneratedFunctions();

 protected:
  ~TFunCall() override;

 private:
  TObjId StoredFunId() const;
  // Brings the stored argument list in line with the arguments (inserting those without id)
  // and sets ArgListId.
  void WriteArgList();
  std::vector<std::uint8_t> Body() const;

  std::int32_t number_ = 0;                 // built-in number; 0 for a user function
  TQXBObj* fun_ = nullptr;                  // the user function; not owned
  std::vector<TQXBPtr<TExpression>> args_;  // the argument nodes in order; owned
  TObjId argListId_ = NilObjId;             // the stored argument list; nil until stored
  TObjId funId_ = NilObjId;                 // the function's id; nil for a built-in
  TQXBPtr<TQXBObj> loaded_;                 // the object Load fetched for Fun; one reference
};

// ---- Operator (node kind 1) ---------------------------------------------------------------------
//
// Record body (9 bytes):
//   offset  size  field
//   0       1     Operation
//   1       4     id of Left's record, nil without Left
//   5       4     id of Right's record, nil without Right
class TOpResult : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  // Operation 0, no operands.
  explicit TOpResult(TQXBase* base);

  void CopyTo(TQXBObj& dest) const override;
  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  std::uint8_t GetUserDescr() const override;

  // Pascal while PascalMode is on, else Java while JavaMode is on, else the modelling language,
  // which the parser reads back to the same tree (see qx_exp_operator.cpp).
  std::string GetText() const override;
  void AppendText(std::string& out) const override;
  // A new value, or nullptr for operand values that fit no rule (see qx_exp_operator.cpp).
  std::unique_ptr<TqxValue> Evaluate() const override;
  bool DependsOn(const TQXBObj* obj) const override;
  TExpType ResultType() const override;        // the VT of ResultTypeDef
  TTypeDefPtr ResultTypeDef() const override;  // InferType of the operands; on no base
  bool Check() override;                       // the type is not nullET

  // The type rules: a new definition on no base whose VT is the result type (errorET when no
  // rule applies, undefET for an undefET operand), with the sizes of a vector or matrix result.
  // Raises error 16 for a product and error 15 for a sum, difference or comparison of known,
  // unequal sizes.
  TTypeDefPtr InferType(const TExpElem& left, const TExpElem& right) const;

  std::uint8_t Operation() const { return operation_; }
  void SetOperation(std::uint8_t op) { operation_ = op; }
  TExpression* Left() const { return left_.get(); }
  TExpression* Right() const { return right_.get(); }
  void SetLeft(TQXBPtr<TExpression> left) { left_ = std::move(left); }
  void SetRight(TQXBPtr<TExpression> right) { right_ = std::move(right); }

 protected:
  // A chain of left operators is released in a loop.
  ~TOpResult() override;

 private:
  // A part of a node's text: head, then the right operand's text when `right`, then tail.
  struct TPiece {
    TPiece() = default;
    TPiece(std::string text) : head(std::move(text)) {}  // text only
    TPiece(std::string h, bool r, std::string t) : head(std::move(h)), right(r), tail(std::move(t)) {}
    std::string head;
    bool right = false;
    std::string tail;
  };
  // The text of a node is before + the left operand's text + after.
  struct TAround {
    TPiece before;
    TPiece after;
  };
  // The result types of the operator nodes of one tree being printed, each worked out once (a
  // type asked of every level anew would make printing quadratic in the nesting).
  using TTypeMemo = std::unordered_map<const TOpResult*, TTypeDefPtr>;
  // How the Pascal printer writes an operator node other than by its operands' texts.
  enum class TPascalMark : std::uint8_t {
    Fold,  // a real-valued subtree of number literals and + - * /: its value, in double
    Part,  // a call of the part function that holds its text
  };
  // How the Pascal printer writes a constant subtree (one marked Fold).
  enum class TConstants : std::uint8_t {
    Fold,       // as its value
    // As written: computing it in extended precision, as the Pascal compiler folds constants,
    // gives the double the evaluator gives at every step.
    AsWritten,
    // As written, each number through d_Lit, so that the Pascal compiler folds nothing and the
    // operations happen, and fail, when the model runs: the evaluator gives it no value (an
    // overflow, a division by zero).
    Unfoldable,
  };
  // The state of printing one tree.
  struct TPrintMemo {
    TTypeMemo types;
    // Pascal only, from MarkPascal.
    std::unordered_map<const TOpResult*, TPascalMark> marks;
    // How the constant subtree being written is written.
    TConstants constants = TConstants::Fold;
    // The links marked Part already written, by the index of their part function.
    std::unordered_map<const TOpResult*, std::size_t> parts;
  };
  // What MarkPascal learns of a subtree: whether it is made of number literals and + - * / only,
  // and its depth in the Pascal text (0 for an operand that is no operator or is written as one
  // name or number).
  struct TMarkInfo {
    bool constant;
    std::int32_t levels;
  };
  // Marks the chain of this node and, recursively, the operator nodes of its right operands;
  // `root`: this node is the whole tree (never put in a part).
  TMarkInfo MarkPascal(TPrintMemo& memo, bool root) const;
  static TMarkInfo MarkOperand(const TExpression* e, TPrintMemo& memo);
  // A constant subtree (marked Fold) in Pascal: its value, or as written (see TConstants).
  void AppendFolded(std::string& out, TPrintMemo& memo) const;
  // The value of a constant subtree `e` in double through `value`; true when computing it in
  // extended precision from the numbers as written gives that double at every step.
  static bool ExtendedAgrees(const TExpression* e, double& value);
  // "_part<k>", the node's text becoming part function k.
  void AppendPart(std::string& out, TPrintMemo& memo) const;
  // A left link at which a Pascal chain stops, to be written as an operand.
  static bool StopsChain(const TOpResult* link, const TPrintMemo& memo);
  // `e` when it is an operator node of exactly this class (a link of a left chain), else null.
  static TOpResult* ChainLink(TExpression* e);
  // This node and the operator nodes below it along their left operands, this node first; with
  // `follow`, only links it accepts are followed. Every walk of a tree goes along this chain in a
  // loop (recursing into the other operands only), so a long flat formula needs no deep stack.
  std::vector<TOpResult*> LeftChain(bool (*follow)(const TExpression&) = nullptr) const;
  // The operation applied to the operands' values (VL none for a unary operator).
  std::unique_ptr<TqxValue> Combine(std::unique_ptr<TqxValue> vl,
                                    std::unique_ptr<TqxValue> vr) const;
  // This node's text around its left operand's, in the modelling language and in Pascal or Java
  // (`lt` and `rt` the left and right operands' types).
  TAround ModelText(const TExpression* left) const;
  TAround TargetText(TExpDialect dialect, const TExpression* left, TExpType lt,
                     TExpType rt) const;
  // AppendText in `dialect` with the types and marks of `memo`.
  void AppendIn(std::string& out, TExpDialect dialect, TPrintMemo& memo) const;
  // `e`'s text appended to out: an operator node of this class shares the memo; in Pascal a
  // marked node is folded or put in a part, and a number literal is written as a double.
  static void AppendOperand(std::string& out, const TExpression* e, TExpDialect dialect,
                            TPrintMemo& memo);
  // ResultTypeDef through the memo.
  const TTypeDefPtr& TypeIn(TTypeMemo& memo) const;
  // The operand as an element of the type rules (ElemOf), operator nodes through the memo.
  static TExpElem ElemIn(const TExpression* e, TTypeMemo& memo);

  std::uint8_t operation_ = 0;  // operator code
  TQXBPtr<TExpression> left_;   // owned; empty for unary operators
  TQXBPtr<TExpression> right_;  // owned
};

// ---- Iterative literal (node kind 7) ------------------------------------------------------------
//
// Record body (28 bytes), each entry the id of the part's record, nil for an absent part:
//   offset 0 Param1, 4 Param2, 8 From1, 12 To1, 16 From2, 20 To2, 24 Element
//
// [ for i in a..b | e ] or [ for i in a..b, j in c..d | e ]: a vector (or matrix) indexed from 1
// up to the upper bounds; elements below the lower bounds are 0.
class TIteration : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TIteration(TQXBase* base);  // all parts empty

  // Dest gets parameters of its own (same names) and duplicates of the bounds and the element,
  // whose references to the parameters refer to Dest's.
  void CopyTo(TQXBObj& dest) const override;
  // With CheckOnLoad on, a missing part raises error 0. References to the parameters inside the
  // loaded parts are bound to the loaded parameters.
  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  std::uint8_t GetUserDescr() const override;

  // "[ for i in a..b, j in c..d | e ]"; empty in Pascal (see PascalStatements).
  std::string GetText() const override;
  // A matrix value; nullptr without Param1 or when a bound or element gives no value. A negative
  // size raises error 24, more than kMaxArrayElements elements TExpError with
  // TooLargeArrayText, before the matrix is made.
  std::unique_ptr<TqxValue> Evaluate() const override;
  TExpType ResultType() const override;        // errorET without Param1; matrixET; vectorET
  TTypeDefPtr ResultTypeDef() const override;  // N := To1's value, M := To2's or 1 (0 unknown)
  bool Check() override;                       // the parameters and integer bounds are present

  // The Pascal statements that fill the auxiliary variable "_mwork"; empty without Param1.
  std::vector<std::string> PascalStatements() const;

  void SetParts(TQXBPtr<TIterParam> param1, TQXBPtr<TExpression> from1, TQXBPtr<TExpression> to1,
                TQXBPtr<TIterParam> param2, TQXBPtr<TExpression> from2, TQXBPtr<TExpression> to2,
                TQXBPtr<TExpression> element);
  TIterParam* Param1() const { return param1_.get(); }
  TIterParam* Param2() const { return param2_.get(); }
  TExpression* From1() const { return from1_.get(); }
  TExpression* To1() const { return to1_.get(); }
  TExpression* From2() const { return from2_.get(); }
  TExpression* To2() const { return to2_.get(); }
  TExpression* Element() const { return element_.get(); }

 protected:
  ~TIteration() override;

 private:
  // The parameters are lent to the current processor while the element is printed or evaluated,
  // so they are mutable.
  mutable TQXBPtr<TIterParam> param1_;  // owned
  mutable TQXBPtr<TIterParam> param2_;  // owned; empty for one parameter
  TQXBPtr<TExpression> from1_;          // owned bounds
  TQXBPtr<TExpression> to1_;
  TQXBPtr<TExpression> from2_;  // empty without Param2
  TQXBPtr<TExpression> to2_;
  TQXBPtr<TExpression> element_;  // owned
};

// ---- Conditional expression (node kind 9) -------------------------------------------------------
//
// Record body (12 bytes): the ids of Condition (offset 0), ThenPart (4) and ElsePart (8).
class TIfExpression : public TExpression {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TIfExpression(TQXBase* base);

  void CopyTo(TQXBObj& dest) const override;
  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  std::uint8_t GetUserDescr() const override;

  // "(if C then T else E)"; in Pascal "IfKept(IfCond(C) and IfKeep(T) or IfKeep(E))", which
  // computes the chosen branch alone.
  std::string GetText() const override;
  void AppendText(std::string& out) const override;
  // The chosen branch's value (a matrix value stays one); nullptr when the condition or the
  // chosen branch gives no value.
  std::unique_ptr<TqxValue> Evaluate() const override;
  bool DependsOn(const TQXBObj* obj) const override;
  TExpType ResultType() const override;
  TTypeDefPtr ResultTypeDef() const override;  // the larger sizes of the branches
  bool IsCompatible(TExpType kind, const TTypeDef* typeDef) const override;  // both branches
  bool Check() override;

  // "if C then begin", "  _work:=T;", "end", "else begin", "  _work:=E;", "end {if};".
  std::vector<std::string> PascalStatements() const;

  void SetParts(TQXBPtr<TExpression> condition, TQXBPtr<TExpression> thenPart,
                TQXBPtr<TExpression> elsePart);
  TExpression* Condition() const { return condition_.get(); }
  TExpression* ThenPart() const { return then_.get(); }
  TExpression* ElsePart() const { return else_.get(); }

 protected:
  ~TIfExpression() override;

 private:
  std::vector<std::uint8_t> Body() const;  // the record body of the parts' ids

  TQXBPtr<TExpression> condition_;  // owned
  TQXBPtr<TExpression> then_;       // owned
  TQXBPtr<TExpression> else_;       // owned
};

// ---- Expression parser --------------------------------------------------------------------------

// Flags of TExpProcessor::Parse.
inline constexpr std::int32_t kParseRParenEnds = 0x01;  // an unmatched ")" ends the expression
inline constexpr std::int32_t kParseAssignEnds = 0x02;  // ":=" ends it (else error 1)
inline constexpr std::int32_t kParseEqualEnds = 0x04;   // "=" ends it (else it is equality)
inline constexpr std::int32_t kParseNested = 0x08;      // inside a larger construct
inline constexpr std::int32_t kParseAllowIf = 0x10;     // a conditional may be the first element
inline constexpr std::int32_t kParseAllowIteration = 0x20;  // an iterative literal may be first

// Turns the lexemes of a scanner into a typed expression tree, names resolved through the current
// variable processor. The expression starts at the scanner's current lexeme (one is read when
// none is current) and ends at the first lexeme that cannot continue it (",", ";", "]", ")" with
// kParseRParenEnds, a keyword that is no operator, the end of the text...), which stays current.
// A failure gives no tree and ErrorText: the message of the first error (ExpMessages, with the
// lexeme's text in double quotes after the texts ending in "=>"); its position is that of the
// scanner's current lexeme. Errors other than TExpError pass to the caller.
//
// Syntax: operands are numbers, strings, TRUE and FALSE, names (variables, named literals,
// functions without parameters), calls name(a, b), indexed names name[i] or name[i, j],
// qualified names a.b.c, matrix literals [a, b; c, d], iterative literals [ for i in a..b | e ]
// (only as the whole expression, with kParseAllowIteration), conditionals (if c then a else b)
// (first element only, with kParseAllowIf) and parenthesised expressions. Prefix + and - only at
// the start, after "(" or after a relation; prefix not; postfix ' (transpose); not and ' compose
// (not not b, M''); binary operators by OpPriority, equal priorities grouped from the left.
//
// Names are resolved by the current processor: a variable (a literal it answers, such as a named
// enumeration literal, stands in the tree as a copy of its own, the processor keeping its object),
// then a user function, then a built-in. A name directly followed by ".." is a plain name, not the
// start of a qualified one.
//
// Names of the keyword table's words AND, OR, NOT, DIV, MOD, TRUE, FALSE, IF, THEN, ELSE, FOR and
// IN are recognised only as keyword lexemes: with a table lacking a word, that word is a name.
class TExpProcessor {
 public:
  // Nodes are made on `base` (may be null: trees that cannot be stored).
  explicit TExpProcessor(TQXBase* base);
  ~TExpProcessor();
  TExpProcessor(const TExpProcessor&) = delete;
  TExpProcessor& operator=(const TExpProcessor&) = delete;

  TQXBPtr<TExpression> Parse(TScaner& scaner, std::int32_t flags);
  // For a direct call of ParseQualified.
  void SetScaner(TScaner* scaner) { scanner_ = scaner; }
  // Reads the qualified name a.b.c at the current lexeme and resolves it through the processor's
  // FindQualified; nullptr with ErrorText "Invalid qualified identifier => "a.b.c"" (the current
  // lexeme's position set to the name's) when it does not resolve. The lexeme after the name is
  // pushed back.
  TQXBObj* ParseQualified();
  const std::string& ErrorText() const { return errorText_; }
  TQXBase* Base() const { return base_; }

 private:
  struct TItem;
  using TItemPtr = std::unique_ptr<TItem>;

  TExpProcessor(TQXBase* base, std::int32_t level);
  void LookUpKeywords();
  [[noreturn]] void Error(int code) const;
  bool IsKeyword(std::int32_t number) const;

  void ToPostfix();
  // Appends an element to the postfix sequence and follows the heights of the subtrees it will
  // build, so that a tree higher than kMaxExpressionHeight is refused (error 0) at the lexeme
  // where its nesting passes the limit rather than at the end of the text.
  void Emit(TItemPtr item);
  // Pushes an operator on the pending operators; a binary operator's left operand is complete.
  void Pend(TItemPtr op);
  // Error 0 when a subtree of `height` below every pending operator passes the height limit.
  void CheckHeight(std::int32_t height) const;
  TQXBPtr<TExpression> BuildTree();
  TItemPtr ReadElem();
  // The lexeme starts an operand (a name, a number, a string, "(", "[", TRUE, FALSE, IF) or is
  // the prefix operator NOT.
  bool StartsOperand(const TLexem& lex) const;
  // An operand element of `node`; the definition is copied for the types in TypedefTypes.
  TItemPtr Operand(TQXBPtr<TExpression> node, std::int32_t height, TExpType type,
                   const TTypeDef* typeDef);
  // The operand a plain name stands for; the name's lexeme may already have been read past.
  TItemPtr ResolveName(const std::string& name);
  // The names of a.b.c from the current lexeme on, and the first one's position; the lexeme
  // after them is pushed back.
  std::vector<std::string> ReadQualifiedNames(std::int32_t& pos);
  TQXBObj* ResolveQualified(const std::vector<std::string>& names, std::int32_t pos);
  TItemPtr ParseIndexedName();
  // Refuses an index written as an integer constant outside 1..size (size 0: not fixed).
  void CheckConstantIndex(const TExpression* index, std::int32_t size) const;
  // The arguments of a call; the independent variables made for them go to `owned`.
  std::vector<TQXBPtr<TExpression>> ParseArguments(const TFormalParamList& formals,
                                                   std::int32_t& height, TOwnedObjects& owned);
  TQXBPtr<TExpression> ParseMatrix(std::int32_t& height);
  TQXBPtr<TExpression> ParseIf(std::int32_t& height);
  TQXBPtr<TExpression> ParseIteration(std::int32_t& height);
  // A nested parse at the current lexeme; nullptr with the nested ErrorText in `error`.
  TQXBPtr<TExpression> ParseNested(std::int32_t flags, std::int32_t& height, std::string* error);

  TQXBase* base_;                    // where new nodes are made; may be null
  std::int32_t level_;               // nesting of this processor inside others, 0 at the top
  std::string errorText_;            // message of the last failed Parse
  std::vector<TItemPtr> output_;     // the postfix sequence
  std::vector<TItemPtr> operators_;  // pending operators and "("; the operand stack later
  // The subtrees the postfix sequence builds so far: their heights, and whether each is an
  // operator node (see kMaxExpressionHeight); what BuildTree will find on its operand stack.
  struct TBuilt {
    std::int32_t height;
    bool op;
  };
  std::vector<TBuilt> built_;
  bool builtValid_ = true;           // built_ follows the sequence (a malformed one is BuildTree's)
  std::int32_t pendingOps_ = 0;      // operators on operators_, "(" not counted
  TScaner* scanner_ = nullptr;       // set for one Parse; not owned
  std::int32_t flags_ = 0;           // flags of this Parse
  std::int32_t depth_ = 0;           // open parentheses
  std::int32_t runCount_ = 0;        // elements since the start or the last "("
  bool expectOperand_ = true;        // an operand (or a prefix operator) must come next
  std::int32_t count_ = 0;           // elements since the start, "(" not counted
  std::int32_t height_ = 0;          // height of the tree of the last successful Parse
  // Keyword numbers in the current table; -1 when absent.
  std::int32_t kwAnd_ = -1, kwOr_ = -1, kwNot_ = -1, kwDiv_ = -1, kwMod_ = -1, kwTrue_ = -1,
               kwFalse_ = -1, kwIf_ = -1, kwThen_ = -1, kwElse_ = -1, kwFor_ = -1, kwIn_ = -1;
};

}  // namespace core
