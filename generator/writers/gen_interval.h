// The interval form of expressions: Pascal text that bounds the values an expression takes while
// the model's variables range over a sub-interval of an integrator's step, in the run-time unit
// em_interval (TIv, TIvTruth and their functions). The run uses such bounds to find every window
// of a watched condition between the points of a step. Generator layer (class units, common.pas).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/lang/qx_exp.h"
#include "generator/core/gen_pes.h"
#include "model/records/qxp.h"

namespace generator {

// What the printer asks of the writer it works for; an empty answer (or an empty function)
// leaves the default.
struct TIntervalHooks {
  // The name of the interval twin of user function `fun`; empty: it has none, and a call of it
  // cannot be bounded.
  std::function<std::string(model::TFunction& fun)> FunctionTwin;
  // The bound of a read of phase variable `var` when the writer knows a better one than the
  // run-time's bound of the variable (IvVar): an output computed by a formula of its device,
  // or a state or output that only actions write (its value, IvHeld).
  // Empty: IvVar; nothing: the read cannot be bounded where it stands.
  using TVarBound = std::function<std::optional<std::string>(model::TPhaseVar& var)>;
  TVarBound VarBound;
};

// Prints the interval form of expressions named through `set` and the current variable
// processor, as the value form names them (phase variables as their objects, not their values).
// The rules, each a bound that holds every value the value form can give:
//   numbers, constants        a point Iv(v,v)
//   phase variables            IvVar(<object>) (integer and real ones); TIME IvTime
//   formal parameters          their own names, only inside a function's twin (InFunction)
//   + - * / and negation       the operators of TIv
//   x**k, k a whole literal    IvPowI(x,k); a real exponent IvPow(x,y)
//   built-ins                  IvSin, IvCos, ... ; min and max of any number of arguments as
//                              nested IvMin, IvMax; pi a point
//   user functions             their twins (TIntervalHooks::FunctionTwin)
//   (if c then a else b)       IvIf(<truth of c>,a,b)
//   comparisons of numbers     IvLess, IvEqual, ... (TIvTruth); and, or, not IvAnd, IvOr, IvNot
// Anything else (vectors, elements of arrays, strings, enumerations, Booleans read from
// variables, div, mod, integer powers of integers, random numbers, locals, signals, the
// functions of an independent variable) cannot be bounded: the answer is empty and Cannot()
// says why.
class TIntervalPrinter {
 public:
  explicit TIntervalPrinter(TProjectElementsSet& set, TIntervalHooks hooks = {});

  // The TIv text of a number-valued expression, or nothing.
  std::optional<std::string> Real(const core::TExpression* e);
  // The TIvTruth text of a Boolean expression, or nothing.
  std::optional<std::string> Truth(const core::TExpression* e);
  // Why the last empty answer was given (the first obstacle met).
  const std::string& Cannot() const { return cannot_; }
  // Formal parameters are read by name (set while a function's twin is printed).
  bool InFunction = false;
  // No name is asked (every one prints as "_"): whether an expression bounds is known before
  // the names of a function's scope are made.
  bool Dry = false;

 private:
  std::optional<std::string> RealAt(const core::TExpression* e, int depth);
  std::optional<std::string> TruthAt(const core::TExpression* e, int depth);
  std::optional<std::string> Variable(core::TQXBObj* obj);
  std::optional<std::string> Call(const core::TExpression* e, int depth);
  std::optional<std::string> Operation(const core::TExpression* e, int depth);
  std::nullopt_t Fail(const std::string& why);
  // The object name of `obj` as the value form names it, without its value's selector.
  std::string ObjectName(core::TQXBObj* obj);

  TProjectElementsSet& set_;
  TIntervalHooks hooks_;
  std::string cannot_;
};

// The interval twin of user function `fun`: its name (set's name of the function and "_iv"),
// header and body, when its body is made of `return <expr>;` and if/elsif/else statements whose
// branches are such statements (an if without else going on with the statements after it), its
// parameters and result are reals or integers passed by value, and every expression bounds
// (calls of other functions through `twin`). A function that calls itself, directly or through
// others, gets none. Names through `set` and the current variable processor, which must be the
// function's own scope (set.BeginFunction done by the caller); with `dry` no name is asked (see
// TIntervalPrinter::Dry), and only the answer's presence tells. `varBound`, when given, answers
// for the reads of phase variables as TIntervalHooks::VarBound does, and must not change the
// answer's presence (a twin's presence is worked out without it).
struct TFunctionTwin {
  std::string Name;
  std::string Header;  // "function <name>(const a: TIv; ...): TIv;"
  std::string Body;    // the expression giving Result
};
std::optional<TFunctionTwin> FunctionTwin(TProjectElementsSet& set, model::TFunction& fun,
                                          const std::function<std::string(model::TFunction&)>& twin,
                                          bool dry = false, std::string* cannot = nullptr,
                                          TIntervalHooks::TVarBound varBound = {});

}  // namespace generator
