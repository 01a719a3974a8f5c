// The variable processor: everything a parsed, checked, evaluated or printed expression asks about
// a name goes to the current processor (which object it stands for, its type, definition, value
// and printed name, which built-in or user function it calls and how). The base processor knows
// only the names an expression introduces itself (iteration parameters, independent variables)
// and the 57 built-in functions; the model layer's, the dictionary's and the query processor's
// processors derive from it. Also the independent variables of INTEGRAL, ROOT and MINFUN, the
// check of a call against its formal parameters, and the callback the numerical library calls.
// Core layer (unit qx_vt). Process-wide state (current processor, its stack, unavailable
// built-ins, the independent-function context) serves one thread at a time.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_pdf.h"
#include "core/lang/qx_value.h"
#include "core/store/qxbclass.h"

namespace core {

// ---- Built-in function numbers ------------------------------------------------------------------
//
// Format: a call record keeps the number of its built-in; the numbers never change. The model
// layer adds 101 TIME and 102 LOCALTIME in its own processors.
inline constexpr std::int32_t kBuiltinAbs = 1;
inline constexpr std::int32_t kBuiltinSign = 2;
inline constexpr std::int32_t kBuiltinSqrt = 3;
inline constexpr std::int32_t kBuiltinSin = 4;
inline constexpr std::int32_t kBuiltinCos = 5;
inline constexpr std::int32_t kBuiltinTg = 6;
inline constexpr std::int32_t kBuiltinCtg = 7;
inline constexpr std::int32_t kBuiltinExp = 8;
inline constexpr std::int32_t kBuiltinLn = 9;
inline constexpr std::int32_t kBuiltinLg = 10;
inline constexpr std::int32_t kBuiltinDeg = 11;
inline constexpr std::int32_t kBuiltinRad = 12;
inline constexpr std::int32_t kBuiltinArcSin = 13;
inline constexpr std::int32_t kBuiltinArcCos = 14;
inline constexpr std::int32_t kBuiltinArcTg = 15;
inline constexpr std::int32_t kBuiltinRound = 16;
inline constexpr std::int32_t kBuiltinTrunc = 17;
inline constexpr std::int32_t kBuiltinUniform = 18;
inline constexpr std::int32_t kBuiltinNormal = 19;
inline constexpr std::int32_t kBuiltinExpon = 20;
inline constexpr std::int32_t kBuiltinPi = 21;
inline constexpr std::int32_t kBuiltinSize = 22;
inline constexpr std::int32_t kBuiltinZeros = 23;
inline constexpr std::int32_t kBuiltinOnes = 24;
inline constexpr std::int32_t kBuiltinEye = 25;
inline constexpr std::int32_t kBuiltinScalar = 26;
inline constexpr std::int32_t kBuiltinSh = 27;
inline constexpr std::int32_t kBuiltinCh = 28;
inline constexpr std::int32_t kBuiltinTh = 29;
inline constexpr std::int32_t kBuiltinArSh = 30;
inline constexpr std::int32_t kBuiltinArCh = 31;
inline constexpr std::int32_t kBuiltinArTh = 32;
inline constexpr std::int32_t kBuiltinInv = 33;
inline constexpr std::int32_t kBuiltinNorm1 = 34;
inline constexpr std::int32_t kBuiltinNorm2 = 35;
inline constexpr std::int32_t kBuiltinNormInf = 36;
inline constexpr std::int32_t kBuiltinRow = 37;
inline constexpr std::int32_t kBuiltinColumn = 38;
inline constexpr std::int32_t kBuiltinSubMatrix = 39;
inline constexpr std::int32_t kBuiltinNormSpectr = 40;
inline constexpr std::int32_t kBuiltinNormM = 41;
inline constexpr std::int32_t kBuiltinVNorm1 = 42;
inline constexpr std::int32_t kBuiltinVNorm2 = 43;
inline constexpr std::int32_t kBuiltinVNormInf = 44;
inline constexpr std::int32_t kBuiltinLength = 45;
inline constexpr std::int32_t kBuiltinToString = 46;
inline constexpr std::int32_t kBuiltinMin = 47;
inline constexpr std::int32_t kBuiltinMax = 48;
inline constexpr std::int32_t kBuiltinMainWinHandle = 49;
inline constexpr std::int32_t kBuiltinPutRow = 50;
inline constexpr std::int32_t kBuiltinPutColumn = 51;
inline constexpr std::int32_t kBuiltinIntegral = 52;
inline constexpr std::int32_t kBuiltinRoot = 53;
inline constexpr std::int32_t kBuiltinMinFun = 54;
inline constexpr std::int32_t kBuiltinInterpol = 55;
inline constexpr std::int32_t kBuiltinVectorFromFile = 56;
inline constexpr std::int32_t kBuiltinMatrixFromFile = 57;
inline constexpr std::int32_t kLastBuiltin = 57;

// A set of built-in numbers (0..255).
using TBuiltinSet = std::bitset<256>;

// The formal parameters of a call, owned.
using TFormalParamList = std::vector<std::unique_ptr<TFormalParam>>;

// ---- Variables an expression introduces ---------------------------------------------------------

// The independent variable of INTEGRAL, ROOT or MINFUN, made by the parser from the call's first
// argument and kept in the expression's owned objects. Its text is the name. Stored as a long
// string record holding the name followed by "$IV" (how a loaded variable reference tells it
// from an iteration parameter); Load keeps the stored text up to its first "$", Store and Insert
// add the suffix to the name, so it is never doubled.
class TIndependentVar : public TqxbString {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TIndependentVar(TQXBase* base);

  void Load() override;
  void Store() override;
  void Insert() override;

  const std::string& Name() const { return Value; }
  // The point at which the numerical library evaluates the function; not stored.
  TVariant IndepValue;

 protected:
  ~TIndependentVar() override;
};

// Suffix of the stored text of an independent variable.
inline constexpr std::string_view kIndependentVarSuffix = "$IV";

// A parameter of an iterative literal, stored as a long string record holding its name. While it
// is registered with the processor (AddVariable), expressions find it by name; its type is
// integerET and its value the current IterValue.
class TIterParam : public TqxbString {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TIterParam(TQXBase* base);

  const std::string& Name() const { return Value; }
  // The parameter's value while the literal is evaluated; not stored.
  std::int32_t IterValue = 0;

 protected:
  ~TIterParam() override;
};

// ---- Variable processor -------------------------------------------------------------------------
//
// Objects that names stand for are persistent-object instances; an object that lives only in
// memory is one made on no base. Results marked "new" belong to the caller.
//
// Virtual slots (a subclass answers the names of its scope and calls the inherited slot for the
// rest; 3, 5, 15 and 19 keep the base behaviour):
//   0 FindVariable      1 FindQualified     2 VarType           3 ElementType
//   4 VarTypeDef        5 ElementTypeDef    6 FindFunction      7 FunctionType
//   8 FunctionTypeDef   9 FunctionParams   10 VarName          11 VarValue
//  12 CallFunction     13 FindBuiltin      14 BuiltinType      15 BuiltinTypeDef
//  16 BuiltinParams    17 CallBuiltin      18 BuiltinCodeName  19 MapBuiltin
//  20 SetBasicObject
//
// Invariants:
//   1. IsCurrent() holds from the processor's push until its matching pop, also while it waits
//      on the stack under another processor.
//   2. A processor never becomes current again after its end: its end takes it off the stack
//      and, when it is current, leaves no processor current.
class TVarProcessor {
 public:
  TVarProcessor();
  // Frees the variables and functions it owns; see invariant 2.
  virtual ~TVarProcessor();
  TVarProcessor(const TVarProcessor&) = delete;
  TVarProcessor& operator=(const TVarProcessor&) = delete;

  // 0: the newest variable added that is an iteration parameter or an independent variable
  //    named exactly `name` (letter case counts); nullptr when none.
  virtual TQXBObj* FindVariable(const std::string& name);
  // 1: nullptr (subclasses resolve dotted names).
  virtual TQXBObj* FindQualified(const std::vector<std::string>& names);
  // 2: iteration parameter integerET, independent variable doubleET, anything else undefET.
  virtual TExpType VarType(TQXBObj* obj);
  // 3: by VarType: stringET gives charET; vectorET and matrixET doubleET; all else nullET.
  virtual TExpType ElementType(TQXBObj* obj);
  // 4, 5: new definitions; empty here.
  virtual TTypeDefPtr VarTypeDef(TQXBObj* obj);
  virtual TTypeDefPtr ElementTypeDef(TQXBObj* obj);
  // 6: nullptr. 7: nullET. 8: empty. 9: a new empty list.
  virtual TQXBObj* FindFunction(const std::string& name);
  virtual TExpType FunctionType(TQXBObj* fun);
  virtual TTypeDefPtr FunctionTypeDef(TQXBObj* fun);
  virtual TFormalParamList FunctionParams(TQXBObj* fun);
  // 10: an iteration parameter's or independent variable's name; "var" and the id text for any
  //     other object on a base; "?" for anything else.
  virtual std::string VarName(TQXBObj* obj);
  // 11: new value: an iteration parameter's integer value, an independent variable's current
  //     value; nullptr for anything else.
  virtual std::unique_ptr<TqxValue> VarValue(TQXBObj* obj);
  // 12: nullptr.
  virtual std::unique_ptr<TqxValue> CallFunction(TQXBObj* fun, TExpArgs args);
  // 13: the number of the built-in named `name` in any letter case (code page 1251); 0 for none
  //     and for "?"; -1 when the number is one of the unavailable built-ins.
  virtual std::int32_t FindBuiltin(const std::string& name);
  // 14: the table's result type; doubleET for numbers outside 1..57.
  virtual TExpType BuiltinType(std::int32_t n);
  // 15: new definition of the result (matrix sizes; 0 for any size), or empty:
  //     ZEROS, ONES n x m from constant arguments (m = 1 for one argument; empty unless both are
  //     at least 1); EYE n x n; INV argument 1's definition; ROW 1 x its columns; COLUMN its
  //     rows x 1; SUBMATRIX arguments 4 x 5; PUTROW, PUTCOLUMN argument 1's sizes;
  //     VECTORFROMFILE, MATRIXFROMFILE 0 x 0. A constant argument is its value as an integer
  //     (0 for no value).
  virtual TTypeDefPtr BuiltinTypeDef(std::int32_t n, TExpArgs args);
  // 16: new formal parameters as the built-in table gives them; empty outside the table.
  virtual TFormalParamList BuiltinParams(std::int32_t n);
  // 17: new value of the call (see qx_vt_call.cpp for the rules).
  virtual std::unique_ptr<TqxValue> CallBuiltin(std::int32_t n, TExpArgs args);
  // 18: the name in printed text: the table name lower-cased ("predeffun_" and the number outside
  //     the table); in Pascal SIZE, ZEROS, ONES with one argument "V_Size", "V_ZEROS", "V_ONES"
  //     and TOSTRING "ValToString"; in Java (numbers 1..51) the Java name of the table.
  virtual std::string BuiltinCodeName(std::int32_t n, std::int32_t argCount);
  // 19: n.
  virtual std::int32_t MapBuiltin(std::int32_t n);
  // 20: BasicObject := obj.
  virtual void SetBasicObject(TQXBObj* obj);

  // Adopts `obj` (one reference) as a variable of this scope.
  void AddVariable(TQXBPtr<TQXBObj> obj);
  // Takes `obj` out of the variables without freeing it: its reference goes back to the caller
  // (empty when it is not there).
  TQXBPtr<TQXBObj> RemoveVariable(TQXBObj* obj);
  // Adopts a function object of a subclass.
  void AddFunction(TQXBPtr<TQXBObj> obj);
  // The number of leading variables that no removal has touched since the last call (all of
  // them when none was removed); each call starts the count anew. Lets a subclass keep an index
  // of the variables that it brings up to date from the first position that changed.
  std::size_t TakeUntouchedVariables();
  const TqxList<TQXBPtr<TQXBObj>>& Variables() const { return variables_; }
  const TqxList<TQXBPtr<TQXBObj>>& Functions() const { return functions_; }

  // The parameters of the iterative literal whose Pascal text is being written; null otherwise.
  void SetIterParams(TIterParam* p1, TIterParam* p2);
  TIterParam* IterParam1() const { return iterParam1_; }
  TIterParam* IterParam2() const { return iterParam2_; }

  bool IsCurrent() const { return isCurrent_; }
  TQXBase* Base() const { return base_; }
  TQXBObj* BasicObject() const { return basicObject_; }
  // When set, subclasses accept only constants; not read here.
  bool Static() const { return static_; }
  void SetStatic(bool value) { static_ = value; }

  // Replaces the process-wide set of built-ins that FindBuiltin refuses (empty at start).
  static void SetUnavailableBuiltins(const TBuiltinSet& numbers);
  static const TBuiltinSet& UnavailableBuiltins();

  // Tells the user through the message-box hook (caption "Invalid actual parameter", error
  // icon) "Function <code name> is not defined for argument <v>"; raises nothing.
  void ReportBadArgument(std::int32_t n, const TVariant& v);

  // The names joined with "." (empty for none).
  static std::string JoinNames(const std::vector<std::string>& names);

 protected:
  void SetBase(TQXBase* base) { base_ = base; }

 private:
  friend class TExpression;  // the current-processor stack (qx_vt.cpp) sets isCurrent_
  struct TStackState;
  static TStackState& StackState();

  bool isCurrent_ = false;               // see invariant 1
  TqxList<TQXBPtr<TQXBObj>> variables_;  // searched by FindVariable, newest last; owned
  std::size_t ownVariables_ = 0;  // iteration parameters and independent variables in variables_
  std::size_t untouched_ = SIZE_MAX;  // see TakeUntouchedVariables; the lowest removal position
  TqxList<TQXBPtr<TQXBObj>> functions_;  // function objects of subclasses; owned
  TQXBase* base_ = nullptr;              // the base local to the scope; set by subclasses
  TQXBObj* basicObject_ = nullptr;       // the object whose members a subclass resolves
  bool static_ = false;                  // subclasses accept only constants
  TIterParam* iterParam1_ = nullptr;     // not owned; set while Pascal text is written
  TIterParam* iterParam2_ = nullptr;     // not owned
};

// ---- Calls --------------------------------------------------------------------------------------

// The check of a call (built-in number `number`, or user function `fun` when `number` is 0)
// against its formal parameters, asked from the current processor. Raises TExpError:
//   20 "Invalid function call": number 0 without a function, no current processor, or a
//      missing parameter;
//   6 "Not enough actual parameters": fewer arguments than the parameters before the first
//      optional one;
//   7 "Too many actual parameters": more arguments than parameters;
//   5 "Invalid actual parameters list": a missing argument node;
//   8 "Incompatible type of the actual parameter": an argument whose type (unless undefET) is
//      not in the parameter's types, or which is not IsCompatible with it.
// A function whose only parameter is a TFormalParamSet takes any number of arguments.
void CheckCallParams(std::int32_t number, TQXBObj* fun, TExpArgs args);

// The function INTEGRAL, ROOT and MINFUN hand to the numerical library (Params ignored): the
// independent variable takes X, the function argument is evaluated, and its value as a real is
// the answer (0 for no value; 0 when no computation is running). An error raised while
// evaluating passes on, and the library's caller raises it again once the library returns.
double IndependentFunValue(const TVariant& params, double x);

// The independent variable and function argument of the computation running now; null outside.
TIndependentVar* CurrentIndependentVar();
TExpression* CurrentIndependentFun();

// A definition owned by a formal parameter (qx_pdf.h), made from one reference.
TTypeDefRef ToTypeDefRef(TTypeDefPtr def);

}  // namespace core
