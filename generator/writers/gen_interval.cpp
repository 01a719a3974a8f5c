// The interval form of expressions and the interval twins of user functions (see gen_interval.h).
#include "generator/writers/gen_interval.h"

#include <set>
#include <utility>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "generator/writers/gen_class_util.h"
#include "model/database/qx_var.h"
#include "model/names/qx_var_proc.h"

namespace generator {

namespace {

using core::TExpType;

// Deeper expressions are not bounded (their relations are sampled): the walk recurses, and the
// Pascal compiler's time grows fast with the nesting of one expression.
constexpr int kMaxIntervalDepth = 200;

// The interval functions of the one-argument built-ins.
const char* UnaryIntervalFunction(std::int32_t number) {
  switch (number) {
    case core::kBuiltinAbs:
      return "IvAbs";
    case core::kBuiltinSign:
      return "IvSign";
    case core::kBuiltinSqrt:
      return "IvSqrt";
    case core::kBuiltinSin:
      return "IvSin";
    case core::kBuiltinCos:
      return "IvCos";
    case core::kBuiltinTg:
      return "IvTg";
    case core::kBuiltinCtg:
      return "IvCtg";
    case core::kBuiltinExp:
      return "IvExp";
    case core::kBuiltinLn:
      return "IvLn";
    case core::kBuiltinLg:
      return "IvLg";
    case core::kBuiltinDeg:
      return "IvDeg";
    case core::kBuiltinRad:
      return "IvRad";
    case core::kBuiltinArcSin:
      return "IvArcSin";
    case core::kBuiltinArcCos:
      return "IvArcCos";
    case core::kBuiltinArcTg:
      return "IvArcTg";
    case core::kBuiltinSh:
      return "IvSh";
    case core::kBuiltinCh:
      return "IvCh";
    case core::kBuiltinTh:
      return "IvTh";
    case core::kBuiltinArSh:
      return "IvArsh";
    case core::kBuiltinArCh:
      return "IvArch";
    case core::kBuiltinArTh:
      return "IvArth";
    default:
      return nullptr;
  }
}

// The interval comparisons, by relation code.
const char* RelationFunction(std::uint8_t op) {
  switch (op) {
    case core::kOpLess:
      return "IvLess";
    case core::kOpEqual:
      return "IvEqual";
    case core::kOpGreater:
      return "IvGreater";
    case core::kOpNotEqual:
      return "IvNotEqual";
    case core::kOpGreaterEqual:
      return "IvGreaterEq";
    case core::kOpLessEqual:
      return "IvLessEq";
    default:
      return nullptr;
  }
}

std::string Point(const std::string& value) { return "Iv(" + value + "," + value + ")"; }

}  // namespace

TIntervalPrinter::TIntervalPrinter(TProjectElementsSet& set, TIntervalHooks hooks)
    : set_(set), hooks_(std::move(hooks)) {}

std::nullopt_t TIntervalPrinter::Fail(const std::string& why) {
  if (cannot_.empty()) cannot_ = why;
  return std::nullopt;
}

std::optional<std::string> TIntervalPrinter::Real(const core::TExpression* e) {
  cannot_.clear();
  core::TExpDialectScope pascal(core::TExpDialect::Pascal);
  return RealAt(e, 0);
}

std::optional<std::string> TIntervalPrinter::Truth(const core::TExpression* e) {
  cannot_.clear();
  core::TExpDialectScope pascal(core::TExpDialect::Pascal);
  return TruthAt(e, 0);
}

std::string TIntervalPrinter::ObjectName(core::TQXBObj* obj) {
  if (Dry) return "_";
  TFlagScope objects(set_.ValueMode, false);
  core::TVarProcessor* vp = core::TExpression::VarProcessor();
  return vp != nullptr ? vp->VarName(obj) : set_.GetName(obj);
}

std::optional<std::string> TIntervalPrinter::RealAt(const core::TExpression* e, int depth) {
  if (e == nullptr) return Fail("a missing operand");
  if (depth > kMaxIntervalDepth) return Fail("an expression nested too deeply");
  if (!IsNumberType(e->ResultType())) return Fail("a value that is no number");
  if (const auto* lit = As<const core::TLiteral>(e)) return Point(lit->PascalOperandText());
  if (const auto* ref = As<const core::TVarRef>(e)) return Variable(ref->Variable());
  if (As<const core::TFunCall>(e) != nullptr) return Call(e, depth);
  if (As<const core::TOpResult>(e) != nullptr) return Operation(e, depth);
  if (const auto* iff = As<const core::TIfExpression>(e)) {
    auto c = TruthAt(iff->Condition(), depth + 1);
    if (!c) return std::nullopt;
    auto a = RealAt(iff->ThenPart(), depth + 1);
    if (!a) return std::nullopt;
    auto b = RealAt(iff->ElsePart(), depth + 1);
    if (!b) return std::nullopt;
    return "IvIf(" + *c + "," + *a + "," + *b + ")";
  }
  return Fail("an element of a vector or matrix");
}

std::optional<std::string> TIntervalPrinter::Variable(core::TQXBObj* obj) {
  if (obj == nullptr) return Fail("an unresolved name");
  if (Is<model::TFParam>(obj)) {
    if (!InFunction) return Fail("a parameter outside its function");
    const std::string name = ObjectName(obj);
    if (name.empty() || name == "?") return Fail("an unresolved name");
    return name;
  }
  if (Is<model::TLVar>(obj) || Is<model::TLoopParam>(obj)) return Fail("a local variable");
  if (Is<model::TSParam>(obj)) return Fail("a parameter of a signal");
  auto* var = As<model::TPhaseVar>(obj);
  if (var == nullptr) return Fail("a name that is no variable");
  const std::string name = ObjectName(obj);
  if (name.empty() || name == "?" || name.find_first_of("[(") != std::string::npos)
    return Fail("an unresolved name");
  // A constant does not change while the model runs: its value, which the value form reads
  // the same way.
  if (Is<model::TConstant>(obj)) return Point(name);
  if (hooks_.VarBound) {
    std::optional<std::string> bound = hooks_.VarBound(*var);
    if (!bound) return Fail("a variable of another scope");
    if (!bound->empty()) return bound;
  }
  return "IvVar(" + name + ")";
}

std::optional<std::string> TIntervalPrinter::Call(const core::TExpression* e, int depth) {
  const auto* call = As<const core::TFunCall>(e);
  const std::int32_t number = call->Number();
  std::vector<std::string> args;
  for (std::size_t k = 0; k < call->ArgCount(); ++k) {
    auto a = RealAt(call->Arg(k), depth + 1);
    if (!a) return std::nullopt;
    args.push_back(std::move(*a));
  }
  if (number == 0) {
    auto* fun = As<model::TFunction>(call->Fun());
    std::string twin = fun != nullptr && hooks_.FunctionTwin ? hooks_.FunctionTwin(*fun) : "";
    if (twin.empty()) {
      return Fail("a call of " + (fun != nullptr ? fun->Name->Value : std::string("a function")) +
                  ", whose statements give no bound");
    }
    std::string text = twin + "(";
    for (std::size_t k = 0; k < args.size(); ++k) text += (k > 0 ? "," : "") + args[k];
    return text + ")";
  }
  if (number == model::kBuiltinTime && args.empty()) return std::string("IvTime");
  if (number == core::kBuiltinPi && args.empty()) return Point("d_Pi");
  if ((number == core::kBuiltinMin || number == core::kBuiltinMax) && !args.empty()) {
    const char* f = number == core::kBuiltinMin ? "IvMin(" : "IvMax(";
    std::string text = args[0];
    for (std::size_t k = 1; k < args.size(); ++k) text = f + text + "," + args[k] + ")";
    return text;
  }
  if (const char* f = UnaryIntervalFunction(number); f != nullptr && args.size() == 1)
    return std::string(f) + "(" + args[0] + ")";
  return Fail("a built-in function the bounds do not know");
}

std::optional<std::string> TIntervalPrinter::Operation(const core::TExpression* e, int depth) {
  const auto* op = As<const core::TOpResult>(e);
  const std::uint8_t o = op->Operation();
  if ((o == core::kOpAdd || o == core::kOpSubtract) && op->Left() == nullptr) {
    auto r = RealAt(op->Right(), depth + 1);
    if (!r) return std::nullopt;
    return o == core::kOpAdd ? *r : "(-" + *r + ")";
  }
  if (o == core::kOpAdd || o == core::kOpSubtract || o == core::kOpMultiply ||
      o == core::kOpDivide) {
    auto l = RealAt(op->Left(), depth + 1);
    if (!l) return std::nullopt;
    auto r = RealAt(op->Right(), depth + 1);
    if (!r) return std::nullopt;
    const char* sign = o == core::kOpAdd        ? "+"
                       : o == core::kOpSubtract ? "-"
                       : o == core::kOpMultiply ? "*"
                                                : "/";
    return "(" + *l + sign + *r + ")";
  }
  if (o == core::kOpPower) {
    if (op->Left() == nullptr || op->Right() == nullptr) return Fail("a missing operand");
    const TExpType lt = op->Left()->ResultType(), rt = op->Right()->ResultType();
    if (IsIntegerType(lt) && IsIntegerType(rt)) return Fail("an integer power of an integer");
    auto l = RealAt(op->Left(), depth + 1);
    if (!l) return std::nullopt;
    if (IsIntegerType(rt)) {
      // The value form takes a whole exponent as such (a negative base keeps its sign); only a
      // written one is known while the bound is printed.
      const core::TExpression* exponent = op->Right();
      std::string sign;
      if (const auto* neg = As<const core::TOpResult>(exponent);
          neg != nullptr && neg->Left() == nullptr && neg->Operation() == core::kOpSubtract) {
        sign = "-";
        exponent = neg->Right();
      }
      const auto* lit = As<const core::TLiteral>(exponent);
      const std::string k = lit != nullptr ? core::TLiteral::IntLiteralDecimal(lit->Text()) : "";
      if (k.empty() || k.size() > 9 || k[0] == '-') return Fail("an integer power by a variable");
      return "IvPowI(" + *l + "," + sign + k + ")";
    }
    auto r = RealAt(op->Right(), depth + 1);
    if (!r) return std::nullopt;
    return "IvPow(" + *l + "," + *r + ")";
  }
  if (o == core::kOpDiv || o == core::kOpMod) return Fail("an integer division");
  return Fail("an operation the bounds do not know");
}

std::optional<std::string> TIntervalPrinter::TruthAt(const core::TExpression* e, int depth) {
  if (e == nullptr) return Fail("a missing operand");
  if (depth > kMaxIntervalDepth) return Fail("an expression nested too deeply");
  if (e->ResultType() != TExpType::booleanET) return Fail("a condition that is no Boolean");
  if (const auto* lit = As<const core::TLiteral>(e)) {
    std::string text;
    lit->GetLiteralText(text);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "true") return std::string("itTrue");
    if (text == "false") return std::string("itFalse");
    return Fail("a Boolean literal the bounds do not know");
  }
  const auto* op = As<const core::TOpResult>(e);
  if (op == nullptr) return Fail("a Boolean read from a variable or function");
  const std::uint8_t o = op->Operation();
  if (o == core::kOpNot) {
    auto r = TruthAt(op->Right(), depth + 1);
    if (!r) return std::nullopt;
    return "IvNot(" + *r + ")";
  }
  if (o == core::kOpAnd || o == core::kOpOr) {
    auto l = TruthAt(op->Left(), depth + 1);
    if (!l) return std::nullopt;
    auto r = TruthAt(op->Right(), depth + 1);
    if (!r) return std::nullopt;
    return std::string(o == core::kOpAnd ? "IvAnd(" : "IvOr(") + *l + "," + *r + ")";
  }
  const char* f = RelationFunction(o);
  if (f == nullptr || op->Left() == nullptr || op->Right() == nullptr ||
      !IsNumberType(op->Left()->ResultType()) || !IsNumberType(op->Right()->ResultType()))
    return Fail("a comparison of values that are no numbers");
  auto l = RealAt(op->Left(), depth + 1);
  if (!l) return std::nullopt;
  auto r = RealAt(op->Right(), depth + 1);
  if (!r) return std::nullopt;
  return std::string(f) + "(" + *l + "," + *r + ")";
}

// ---- Twins of user functions --------------------------------------------------------------------

namespace {

// The statements of a list, text items left out.
std::vector<core::TQXBPtr<model::TStatement>> Statements(const core::TqxbList& list) {
  std::vector<core::TQXBPtr<model::TStatement>> out;
  for (TObjPtr& item : ListObjects(list)) {
    if (auto stm = core::QXBObjCast<model::TStatement>(std::move(item)))
      out.push_back(std::move(stm));
  }
  return out;
}

// The bound of what the statements from `from` on return: the first one returns, or is an if
// statement each of whose branches returns (a missing else going on with the statements after
// the if).
std::optional<std::string> ReturnedBound(TIntervalPrinter& p, core::TQXBase* base,
                                         const std::vector<core::TQXBPtr<model::TStatement>>& stms,
                                         std::size_t from, int depth, std::string& cannot) {
  auto fail = [&](const std::string& why) -> std::nullopt_t {
    if (cannot.empty()) cannot = why;
    return std::nullopt;
  };
  if (depth > model::kMaxStmNesting) return fail("statements nested too deeply");
  if (from >= stms.size()) return fail("a way through the statements that returns no value");
  model::TStatement* stm = stms[from].get();
  if (auto* ret = As<model::TReturnStm>(stm)) {
    auto e = model::LoadKeptExpression(base, ret->Value);
    if (!e) return fail("a return without a value");
    auto text = p.Real(e.get());
    if (!text) return fail(p.Cannot());
    return text;
  }
  auto* iff = As<model::TIfStm>(stm);
  if (iff == nullptr) return fail("a statement other than return and if");
  std::vector<std::pair<std::string, std::string>> alts;  // (truth, bound)
  for (TObjPtr& item : ListObjects(*iff->Alts)) {
    auto* alt = As<model::TIfAlt>(item.get());
    if (alt == nullptr) return fail("a damaged if statement");
    auto cond = model::LoadKeptExpression(base, alt->Cond);
    if (!cond) return fail("a damaged if statement");
    auto truth = p.Truth(cond.get());
    if (!truth) return fail(p.Cannot());
    auto bound = ReturnedBound(p, base, Statements(*alt->Stms), 0, depth + 1, cannot);
    if (!bound) return std::nullopt;
    alts.emplace_back(std::move(*truth), std::move(*bound));
  }
  if (alts.empty()) return fail("a damaged if statement");
  const auto elseStms = Statements(*iff->ElseStms);
  auto rest = elseStms.empty() ? ReturnedBound(p, base, stms, from + 1, depth + 1, cannot)
                               : ReturnedBound(p, base, elseStms, 0, depth + 1, cannot);
  if (!rest) return std::nullopt;
  std::string text = std::move(*rest);
  for (std::size_t k = alts.size(); k-- > 0;)
    text = "IvIf(" + alts[k].first + "," + alts[k].second + "," + text + ")";
  return text;
}

}  // namespace

std::optional<TFunctionTwin> FunctionTwin(TProjectElementsSet& set, model::TFunction& fun,
                                          const std::function<std::string(model::TFunction&)>& twin,
                                          bool dry, std::string* cannot,
                                          TIntervalHooks::TVarBound varBound) {
  std::string why;
  auto fail = [&](const std::string& text) -> std::nullopt_t {
    if (cannot != nullptr) *cannot = text;
    return std::nullopt;
  };
  if (fun.Attr == model::atExternal || !core::IsNilObjId(fun.ExtSpec))
    return fail("an external function");
  if (fun.ResultType != 1) return fail("a result that is no real");
  TFunctionTwin out;
  out.Name = dry ? std::string("_") : set.GetPlainName(&fun) + "_iv";
  std::string params;
  for (TObjPtr& item : ListObjects(*fun.FParams)) {
    auto* param = As<model::TFParam>(item.get());
    if (param == nullptr || param->Mode != model::kModeIn || !core::IsNilObjId(param->TypeDef) ||
        !IsNumberType(model::TideVarProc::ModelTypeToExpType(param->TypeCode)))
      return fail("a parameter that is no number passed by value");
    params += (params.empty() ? "const " : "; const ") +
              (dry ? std::string("_") : set.GetPlainName(param)) + ": TIv";
  }
  out.Header = "function " + out.Name + (params.empty() ? "" : "(" + params + ")") + ": TIv;";
  TIntervalPrinter p(set, TIntervalHooks{twin, std::move(varBound)});
  p.InFunction = true;
  p.Dry = dry;
  auto body = ReturnedBound(p, fun.Base(), Statements(*fun.Body), 0, 0, why);
  if (!body) return fail(why);
  out.Body = std::move(*body);
  return out;
}

}  // namespace generator
