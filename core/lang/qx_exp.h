// Expression trees of the expression language: the node base class TExpression, the type sets,
// the expression error and its message table, the printing switches, the loading, copying and
// deleting of stored trees (records of type 18), and the type-compatibility rules shared by all
// nodes. Core layer (unit qx_exp). The node classes (operators, operands, iterations,
// conditionals) derive from TExpression in their own files; the variable processor that answers
// every question about a name is in qx_vt.h. Process-wide switches serve one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/qx_exptype.h"
#include "core/store/qx_obj.h"
#include "core/lang/qx_pdf.h"
#include "core/lang/qx_value.h"
#include "core/store/qxbase.h"

namespace core {

class TExpression;
class TTypeDef;
class TVarProcessor;

// ---- Type sets ----------------------------------------------------------------------------------
//
// RealTypes, IntegerTypes, NumberTypes, ArrayTypes, MatrixTypes, TextTypes and ValueTypes are
// declared with TExpTypeSet in qx_pdf.h; the types whose operands carry a type definition while
// parsing complete them here.
inline constexpr TExpTypeSet TypedefTypes{TExpType::arrayET,  TExpType::vectorET,
                                          TExpType::matrixET, TExpType::listET,
                                          TExpType::signalET, TExpType::instanceET};

// ---- Expression records -------------------------------------------------------------------------
//
// Format: an expression node is one record of type otExpression (18) whose class byte is the
// node kind below; its body is the node class's packed fields, in which every operand is the
// 4-byte id of the operand's own record (nil for an absent operand). A tree is the set of records
// linked by ids from its root. Kinds 0, 8 and above 9 are not used and load as no node.
//
//   kind  class           body
//   1     TOpResult       9 bytes: operation, left id, right id
//   2     TLiteral        kind byte, short string (at most 257 bytes)
//   3     TVarRef         4 bytes: variable id
//   4     TFunCall        12 bytes: built-in number, function id, argument-list id
//   5     TMatrix         type-definition id, then the element ids row by row
//   6     TVarIndexed     12 bytes: variable id, first index id, second index id
//   7     TIteration      28 bytes: seven ids
//   9     TIfExpression   12 bytes: condition, then, else ids
enum class TExpNodeKind : std::uint8_t {
  nkOpResult = 1,
  nkLiteral = 2,
  nkVarRef = 3,
  nkFunCall = 4,
  nkMatrix = 5,
  nkVarIndexed = 6,
  nkIteration = 7,
  nkIfExpression = 9,
};

// True for the kinds in the table above.
constexpr bool IsExpNodeKind(std::uint8_t kind) { return (kind >= 1 && kind <= 7) || kind == 9; }

// ---- Errors -------------------------------------------------------------------------------------

// The expression error; message only.
class TExpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~TExpError() override;
};

// Message codes of the expression error, 0..kLastExpMessage.
inline constexpr int kLastExpMessage = 28;

// The text of message `code`: "Invalid expression" (0) .. "Function is not available in this
// version =>" (28); empty for any other code. Texts ending in "=>" get the current lexeme's text
// appended by the parser.
std::string_view ExpMessages(int code);

// ---- Printing dialects --------------------------------------------------------------------------

// The language GetText writes: Pascal while PascalMode is on, else Java while JavaMode is on,
// else the modelling language that the parser reads back.
enum class TExpDialect : std::uint8_t { Model, Pascal, Java };

// ---- Objects that a tree owns -------------------------------------------------------------------

// One reference each; released (freed) with the list.
using TOwnedObjects = TqxList<TQXBPtr<TQXBObj>>;

// The argument nodes of a call, in order; not owned by the span.
using TExpArgs = std::span<TExpression* const>;

// A new type definition handed to its receiver.
using TTypeDefPtr = TQXBPtr<TTypeDef>;

// ---- Diagnostics of stored trees ----------------------------------------------------------------

// Told when LoadExpression gives no node for a non-nil id: the base, the id and what was wrong
// ("not an expression record", "unknown node kind <k>", or the message of the failure while
// loading). It must not raise. The default writes one line on stderr.
using TExpLoadDiagnostic = std::function<void(TQXBase* base, TObjId id, const std::string& reason)>;

// ---- Expression node base class -----------------------------------------------------------------
//
// A node owns its operand nodes and frees them when it ends; objects that names stand for are
// never owned by a node. A node made on no base can be printed, typed and evaluated but not
// stored: Load, Store, Insert and Delete then do nothing.
//
// Virtual slots after the 16 of TQXBObj:
//   16 GetText         the source text in the current dialect
//   17 Evaluate        a new value, or nullptr for no value
//   18 DependsOn       the expression refers to the variable or function object
//   19 ResultType      the type of the value
//   20 ResultTypeDef   a new type definition of the result, or empty
//   21 IsCompatible    the value may be given to a target of that kind and definition
//   22 Check           the semantic check after parsing or loading
class TExpression : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }

  // Slot 0: the inherited object with an empty list of owned objects.
  explicit TExpression(TQXBase* base);

  // Slot 4: nothing; every node class writes its own record.
  void Store() override;
  // Slot 5: inserts every owned object that has no id yet; node classes then insert their
  // operands and their own record.
  void Insert() override;

  // Slot 16. Here: with an id, the stored tree of that id (LoadExpression) is asked for its text,
  // so a bare TExpression with an id is a handle on a stored expression; empty otherwise.
  virtual std::string GetText() const;
  // GetText's text appended to `out`, so that a whole tree prints into one text in time linear in
  // its size. Here: out += GetText(); the node classes with operands write into `out` directly
  // (their GetText is AppendText into an empty text).
  virtual void AppendText(std::string& out) const;
  // Slot 17. Here: a value holding the empty variant.
  virtual std::unique_ptr<TqxValue> Evaluate() const;
  // Slot 18. Here: false.
  virtual bool DependsOn(const TQXBObj* obj) const;
  // Slot 19. Here: nullET.
  virtual TExpType ResultType() const;
  // Slot 20. Here: empty.
  virtual TTypeDefPtr ResultTypeDef() const;
  // Slot 21. Here the rule of every node but the conditional:
  //   1. own type T: the VT of ResultTypeDef when there is one, else ResultType; nullET or
  //      errorET raises error 0;
  //   2. compatible when T = Kind, or for Kind real and T a number, Kind integer and T integer,
  //      Kind and T both array types, Kind signalET and T booleanET, Kind charET and T stringET;
  //      nothing else;
  //   3. then by Kind: vectorET needs own columns 0 or 1 and, with both definitions and both
  //      row counts known, equal rows; matrixET, with both definitions and both sizes known,
  //      equal rows and columns; enumET needs a literal whose text is one of TypeDef's literals
  //      (an expression that is no literal: equal literal lists when both definitions are there,
  //      compatible otherwise). Sizes come from TTypeDef::Rows and Cols; 0 or less is unknown.
  virtual bool IsCompatible(TExpType kind, const TTypeDef* typeDef) const;
  // Slot 22. Here: true.
  virtual bool Check();

  // True for a literal node, which gives its text (for an enumeration literal, its name). Other
  // nodes: false.
  virtual bool GetLiteralText(std::string& text) const;
  // An enumeration literal takes `index` as its ordinal; other nodes ignore it.
  virtual void SetEnumIndex(std::int32_t index);
  // The object a variable reference stands for; nullptr for other nodes.
  virtual TQXBObj* RefVariable() const;

  // A deep copy stored as new records on `base`: a new node of this node's class there, this
  // node's CopyTo into it (node classes duplicate their operands the same way), then its Insert.
  TQXBPtr<TExpression> Duplicate(TQXBase* base) const;

  // Persistent objects the parser made for this expression and stored with it (the independent
  // variables of INTEGRAL, ROOT and MINFUN); owned.
  TOwnedObjects& OwnedObjects() { return ownedObjects_; }
  const TOwnedObjects& OwnedObjects() const { return ownedObjects_; }

  // -- stored trees ------------------------------------------------------------------------------
  // The stored node of `id` with its whole subtree, or empty: for the nil id; for a record that
  // is not of type 18; for a kind without node class; when anything raises while loading (the
  // node is released). Every empty answer for a non-nil id is told to the diagnostic hook.
  static TQXBPtr<TExpression> LoadExpression(TQXBase* base, TObjId id);
  // E's id; nil for nullptr.
  static TObjId IdOf(const TExpression* e);
  // The id a copied model object stores for an expression: nil for nil; `id` itself while
  // ShareExpressions is on; else the id of a fresh stored duplicate of the tree (nil when the
  // tree does not load).
  static TObjId CopyExpressionId(TQXBase* base, TObjId id);
  static void SetShareExpressions(bool value);
  static bool GetShareExpressions();
  // Deletes a stored tree: with CheckOnLoad off for the duration, the tree is loaded and, when it
  // loads, deleted node by node (each node deletes its operands and its own record).
  static void DeleteExpression(TQXBase* base, TObjId id);
  // The node class of kind `kind` that LoadExpression makes; null for none. The table holds the
  // node classes of qx_exp_nodes.h from its first use on; SetNodeClass replaces an entry (tests
  // put their own classes in), and kinds outside the record table are refused (false).
  static bool SetNodeClass(std::uint8_t kind, const TQXBObjClass* cls);
  static const TQXBObjClass* NodeClass(std::uint8_t kind);
  // Installs `hook` (empty: the default) and answers the previous one.
  static TExpLoadDiagnostic SetLoadDiagnostic(TExpLoadDiagnostic hook);

  // -- switches (process-wide, off at start) ------------------------------------------------------
  // While on, a node whose stored operand id is not nil but does not load raises error 0.
  static void SetCheckOnLoad(bool value);
  static bool GetCheckOnLoad();
  // Switched only by the source generator.
  static void SetPascalMode(bool value);
  static bool GetPascalMode();
  static void SetJavaMode(bool value);
  static bool GetJavaMode();
  // Read by the Pascal statement writer; set by the source generator from its project option.
  static void SetCheckBounds(bool value);
  static bool GetCheckBounds();
  static TExpDialect Dialect();
  // Part functions of long Pascal expressions. While SplitLongExpressions is on, the Pascal text
  // of an operator tree (outside a function argument being generated) holds no chain of
  // operators deeper than kMaxPascalLevels: a subtree that would make it deeper is written as
  // "_part<k>", a parameterless function whose body, the subtree's own text, is the k-th entry
  // of PartFunctions, when the subtree is real-valued (a double: its value and its rounding stay
  // those of the subtree), a Boolean and, or or comparison of Booleans (a boolean), or an
  // integer div, mod, and or or (a variant, as the quotients of the 64-bit division are). A
  // long chain is cut along its left operands, each part starting with the one below it, so
  // that "and" and "or" still decide from the left and leave the terms after the deciding one
  // uncomputed. A body calls only parts before it. Whoever switches it on declares the parts,
  // nested in the routine whose text used them and in the order of the list, and empties the
  // list (the source generator, with its generated functions).
  struct TPartFunction {
    std::string type;  // the Pascal result type: "double", "boolean" or "variant"
    std::string body;  // the text of the result
  };
  static void SetSplitLongExpressions(bool value);
  static bool GetSplitLongExpressions();
  static std::vector<TPartFunction>& PartFunctions();

  // -- current variable processor (qx_vt.cpp) -----------------------------------------------------
  // Makes `vp` current (nullptr: none); the processor that was current waits on the stack and
  // keeps its IsCurrent flag.
  static void PushVarProcessor(TVarProcessor* vp);
  // The current processor stops being current; the one on top of the stack (none when the stack
  // is empty) becomes current again.
  static void PopVarProcessor();
  static TVarProcessor* VarProcessor();

  // -- type rules --------------------------------------------------------------------------------
  // Raises TExpError with ExpMessages(code).
  [[noreturn]] static void Error(int code);
  // Binding of operator or parser element `op`, higher binding tighter: 1 the parentheses (2, 3),
  // 3 or, 4 and, 5 not, 6 the relations (9..14), 7 + and -, 8 *, 9 /, div and mod, 10 **, 11 the
  // transpose (19..21), 12 code 18, 0 any other code. So a*b/c is a*(b/c).
  static int OpPriority(std::uint8_t op);
  // The expression type of a dictionary field kind: 1, 23 shortET; 2 byteET; 3, 4, 28 integerET;
  // 5 booleanET; 6, 7, 8, 22, 24 doubleET; 9, 11 stringET; 10 charET; any other nullET.
  static TExpType FieldKindToExpType(std::uint8_t kind);
  // A value of kind Kind1 (definition Def1 stored in Base1) may be given to a target of kind
  // Kind2 (definition Def2 in Base2): Kind1 = Kind2, or Kind1 integer and Kind2 real. For
  // vectors and matrices the definitions must then agree: compatible when either row count is
  // unknown, or both row counts and both column counts are equal. A size given by an expression,
  // and a definition that does not load, count as unknown.
  static bool TypesCompatible(TQXBase* base1, TQXBase* base2, TExpType kind1, TObjId def1,
                              TExpType kind2, TObjId def2);

 protected:
  ~TExpression() override;

 private:
  TOwnedObjects ownedObjects_;  // objects the parser made for this expression; owned
};

// ---- Scopes -------------------------------------------------------------------------------------

// Makes a processor current for one scope and the previous one current again at its end, also
// when the scope is left by an exception.
class TVarProcessorScope {
 public:
  explicit TVarProcessorScope(TVarProcessor* vp) { TExpression::PushVarProcessor(vp); }
  ~TVarProcessorScope() { TExpression::PopVarProcessor(); }
  TVarProcessorScope(const TVarProcessorScope&) = delete;
  TVarProcessorScope& operator=(const TVarProcessorScope&) = delete;
};

// Switches SplitLongExpressions on for one scope and back to its previous state at its end.
class TExpSplitScope {
 public:
  TExpSplitScope() : previous_(TExpression::GetSplitLongExpressions()) {
    TExpression::SetSplitLongExpressions(true);
  }
  ~TExpSplitScope() { TExpression::SetSplitLongExpressions(previous_); }
  TExpSplitScope(const TExpSplitScope&) = delete;
  TExpSplitScope& operator=(const TExpSplitScope&) = delete;

 private:
  bool previous_;  // SplitLongExpressions before the scope
};

// Sets the printing dialect for one scope and restores the previous switches at its end.
class TExpDialectScope {
 public:
  explicit TExpDialectScope(TExpDialect dialect);
  ~TExpDialectScope();
  TExpDialectScope(const TExpDialectScope&) = delete;
  TExpDialectScope& operator=(const TExpDialectScope&) = delete;

 private:
  bool pascal_;  // PascalMode before the scope
  bool java_;    // JavaMode before the scope
};

}  // namespace core
