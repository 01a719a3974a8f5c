// Calls of built-in functions: their values, the type definitions of their results, the check of
// a call against its formal parameters, and the independent-function callback of INTEGRAL, ROOT
// and MINFUN. Core layer (unit qx_vt).
//
// CallBuiltin(N, Args):
//   - the result is a new TqxValue holding no value (empty variant) for result types operET to
//     stringET, a new TqxMatrixValue holding none for vectorET and matrixET, and nullptr for any
//     other type; numbers outside 1..57 compute nothing;
//   - an argument is evaluated only when the computation needs it, each at most once (MIN and MAX
//     evaluate every argument); an argument that gives no value raises pdfException
//     "<name>: actual parameter <k> has no value" and the result is freed;
//   - a bad argument of SQRT (< 0), LN, LG (<= 0), ARCSIN, ARCCOS (|x| > 1) is reported through
//     ReportBadArgument and the result holds no value; nothing is raised;
//   - ROUND and TRUNC of a value outside the 32-bit range raise ("round" or "trunc", 13);
//   - MIN and MAX start from their first argument's value and take each later argument's value,
//     unchanged, when it compares less (MIN) or greater (MAX); no arguments give no value;
//   - real results that are not finite raise the floating-point errors of qx_pdf.h;
//   - any error passes to the caller after the result is freed.
#include <cmath>
#include <numbers>
#include <utility>

#include "core/lang/qx_typedef.h"
#include "core/lang/qx_vt.h"

namespace core {

namespace {

// The independent variable and function of the INTEGRAL, ROOT or MINFUN computation running now.
TIndependentVar* currentIndependentVar = nullptr;
TExpression* currentIndependentFun = nullptr;

// Sets the independent-function context for one computation and gives the previous one back at
// its end, also when the computation raises.
class TIndependentScope {
 public:
  TIndependentScope(TIndependentVar* var, TExpression* fun)
      : var_(std::exchange(currentIndependentVar, var)),
        fun_(std::exchange(currentIndependentFun, fun)) {}
  ~TIndependentScope() {
    currentIndependentVar = var_;
    currentIndependentFun = fun_;
  }
  TIndependentScope(const TIndependentScope&) = delete;
  TIndependentScope& operator=(const TIndependentScope&) = delete;

 private:
  TIndependentVar* var_;  // the context before the computation
  TExpression* fun_;
};

// The argument values of one call, evaluated on first use and freed with the object.
class TArgValues {
 public:
  TArgValues(TExpArgs args, std::string name) : args_(args), name_(std::move(name)) {}

  std::size_t Count() const { return args_.size(); }
  // The value of argument k (from 1).
  const TVariant& V(std::size_t k) {
    if (k - 1 >= values_.size()) values_.resize(k);
    std::unique_ptr<TqxValue>& v = values_[k - 1];
    if (!v) {
      TExpression* node = k <= args_.size() ? args_[k - 1] : nullptr;
      if (node != nullptr) v = node->Evaluate();
      if (!v) RaisePdfError(name_, 0, "actual parameter " + std::to_string(k) + " has no value");
    }
    return v->Value();
  }
  double X(std::size_t k) { return V(k).AsDouble(); }
  std::int32_t I(std::size_t k) { return V(k).AsInteger(); }

 private:
  TExpArgs args_;                                  // the argument nodes
  std::string name_;                               // the built-in's name in messages
  std::vector<std::unique_ptr<TqxValue>> values_;  // values by position; empty until used
};

TVariant Real(double x) { return TVariant::FromDouble(CheckFloatResult(x)); }

// The integer nearest to x (halves to even) or toward zero, refused outside 32 bits.
TVariant IntegerOf(double x, bool truncate, const char* name) {
  const double r = truncate ? std::trunc(x) : std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) RaisePdfError(name, 13);
  return TVariant::FromInteger(static_cast<std::int32_t>(r));
}

// The value of argument k as a size: its integer, 0 for no value or a value that is no number.
std::int32_t ConstantValue(TExpArgs args, std::size_t k) {
  if (k > args.size() || args[k - 1] == nullptr) return 0;
  try {
    std::unique_ptr<TqxValue> v = args[k - 1]->Evaluate();
    return v ? v->Value().AsInteger() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Rows and columns of argument k's own definition; 0 when unknown.
std::pair<std::int32_t, std::int32_t> ArgSizes(TExpArgs args, std::size_t k) {
  if (k > args.size() || args[k - 1] == nullptr) return {0, 0};
  const TTypeDefPtr def = args[k - 1]->ResultTypeDef();
  if (!def) return {0, 0};
  return {std::max(def->Rows(), 0), std::max(def->Cols(), 0)};
}

TTypeDefPtr MatrixDef(TQXBase* base, std::int32_t rows, std::int32_t cols) {
  TTypeDefPtr def = MakeQXBObj<TTypeDef>(base);
  def->SetVT(TExpType::matrixET);
  def->N = rows;
  def->M = cols;
  return def;
}

}  // namespace

TIndependentVar* CurrentIndependentVar() { return currentIndependentVar; }
TExpression* CurrentIndependentFun() { return currentIndependentFun; }

double IndependentFunValue(const TVariant& params, double x) {
  if (currentIndependentVar == nullptr || currentIndependentFun == nullptr) return 0;
  currentIndependentVar->IndepValue = TVariant::FromDouble(x);
  std::unique_ptr<TqxValue> v = currentIndependentFun->Evaluate();
  return v ? v->Value().AsDouble() : 0;
}

TTypeDefRef ToTypeDefRef(TTypeDefPtr def) {
  return TTypeDefRef(def.Detach(), TTypeDefRelease{[](TTypeDef* d) { ReleaseQuietly(d); }});
}

// ---- Result definitions -------------------------------------------------------------------------

TTypeDefPtr TVarProcessor::BuiltinTypeDef(std::int32_t n, TExpArgs args) {
  switch (n) {
    case kBuiltinZeros:
    case kBuiltinOnes: {
      const std::int32_t rows = ConstantValue(args, 1);
      const std::int32_t cols = args.size() >= 2 ? ConstantValue(args, 2) : 1;
      if (rows >= 1 && cols >= 1) return MatrixDef(base_, rows, cols);
      return {};
    }
    case kBuiltinEye: {
      const std::int32_t rows = ConstantValue(args, 1);
      if (rows >= 1) return MatrixDef(base_, rows, rows);
      return {};
    }
    case kBuiltinInv:
      return args.empty() || args[0] == nullptr ? TTypeDefPtr() : args[0]->ResultTypeDef();
    case kBuiltinRow:
      return MatrixDef(base_, 1, ArgSizes(args, 1).second);
    case kBuiltinColumn:
      return MatrixDef(base_, ArgSizes(args, 1).first, 1);
    case kBuiltinSubMatrix:
      return MatrixDef(base_, ConstantValue(args, 4), ConstantValue(args, 5));
    case kBuiltinPutRow:
    case kBuiltinPutColumn: {
      const auto [rows, cols] = ArgSizes(args, 1);
      return MatrixDef(base_, rows, cols);
    }
    case kBuiltinVectorFromFile:
    case kBuiltinMatrixFromFile:
      return MatrixDef(base_, 0, 0);
    default:
      return {};
  }
}

// ---- Values -------------------------------------------------------------------------------------

std::unique_ptr<TqxValue> TVarProcessor::CallBuiltin(std::int32_t n, TExpArgs args) {
  const TExpType type = BuiltinType(n);
  std::unique_ptr<TqxValue> result;
  if (type >= TExpType::operET && type <= TExpType::stringET) {
    result = std::make_unique<TqxValue>();
  } else if (type == TExpType::vectorET || type == TExpType::matrixET) {
    result = std::make_unique<TqxMatrixValue>(TVariant());
  } else {
    return nullptr;
  }
  if (n < 1 || n > kLastBuiltin) return result;

  TArgValues a(args, BuiltinCodeName(n, 0));
  auto set = [&result](const TVariant& v) { result->SetValue(v); };
  const TVariant zero = TVariant::FromInteger(0);
  auto badArgument = [&](const TVariant& v) { ReportBadArgument(n, v); };

  switch (n) {
    case kBuiltinAbs:
      set(Real(std::fabs(a.X(1))));
      break;
    case kBuiltinSign: {
      const TVarRelation r = VarCompare(a.V(1), zero);
      set(TVariant::FromInteger(r == TVarRelation::vrGreaterThan ? 1
                                : r == TVarRelation::vrLessThan  ? -1
                                                                 : 0));
      break;
    }
    case kBuiltinSqrt:
      if (VarCompare(a.V(1), zero) == TVarRelation::vrLessThan) {
        badArgument(a.V(1));
      } else {
        set(Real(std::sqrt(a.X(1))));
      }
      break;
    case kBuiltinSin:
      set(Real(std::sin(a.X(1))));
      break;
    case kBuiltinCos:
      set(Real(std::cos(a.X(1))));
      break;
    case kBuiltinTg:
      set(Real(TanOf(a.X(1))));
      break;
    case kBuiltinCtg:
      set(Real(CotanOf(a.X(1))));
      break;
    case kBuiltinExp:
      set(Real(std::exp(a.X(1))));
      break;
    case kBuiltinLn:
    case kBuiltinLg:
      if (VarCompare(a.V(1), zero) != TVarRelation::vrGreaterThan) {
        badArgument(a.V(1));
      } else {
        set(Real(n == kBuiltinLn ? std::log(a.X(1)) : Log10Checked(a.X(1))));
      }
      break;
    case kBuiltinDeg:
      set(Real(RadToDegree(a.X(1))));
      break;
    case kBuiltinRad:
      set(Real(DegreeToRad(a.X(1))));
      break;
    case kBuiltinArcSin:
    case kBuiltinArcCos:
      if (std::fabs(a.X(1)) > 1.0) {
        badArgument(a.V(1));
      } else {
        set(Real(n == kBuiltinArcSin ? ArcSinChecked(a.X(1)) : ArcCosChecked(a.X(1))));
      }
      break;
    case kBuiltinArcTg:
      set(Real(std::atan(a.X(1))));
      break;
    case kBuiltinRound:
      set(IntegerOf(a.X(1), false, "round"));
      break;
    case kBuiltinTrunc:
      set(IntegerOf(a.X(1), true, "trunc"));
      break;
    case kBuiltinUniform:
      set(Real(UniformRandom(a.X(1), a.X(2))));
      break;
    case kBuiltinNormal:
      set(Real(NormalRandom(a.X(1), a.X(2))));
      break;
    case kBuiltinExpon:
      set(Real(ExponRandom(a.X(1))));
      break;
    case kBuiltinPi:
      set(Real(std::numbers::pi));
      break;
    case kBuiltinSize:
      set(TVariant::FromInteger(MatrixSize(a.V(1), a.Count() >= 2 ? a.I(2) : 1)));
      break;
    case kBuiltinZeros:
      set(ZerosMatrix(a.I(1), a.Count() >= 2 ? a.I(2) : 1));
      break;
    case kBuiltinOnes:
      set(OnesMatrix(a.I(1), a.Count() >= 2 ? a.I(2) : 1));
      break;
    case kBuiltinEye:
      set(EyeMatrix(a.I(1)));
      break;
    case kBuiltinScalar:
      set(Real(ScalarProduct(a.V(1), a.V(2))));
      break;
    case kBuiltinSh:
      set(Real(SinhOf(a.X(1))));
      break;
    case kBuiltinCh:
      set(Real(CoshOf(a.X(1))));
      break;
    case kBuiltinTh:
      set(Real(TanhOf(a.X(1))));
      break;
    case kBuiltinArSh:
      set(Real(ArSinhOf(a.X(1))));
      break;
    case kBuiltinArCh:
      set(Real(ArCoshOf(a.X(1))));
      break;
    case kBuiltinArTh:
      set(Real(ArTanhOf(a.X(1))));
      break;
    case kBuiltinInv:
      set(InverseMatrix(a.V(1)));
      break;
    case kBuiltinNorm1:
      set(Real(MatrixNorm1(a.V(1))));
      break;
    case kBuiltinNorm2:
      set(Real(MatrixNorm2(a.V(1))));
      break;
    case kBuiltinNormInf:
      set(Real(MatrixNormInf(a.V(1))));
      break;
    case kBuiltinRow:
      set(MatrixRow(a.V(1), a.I(2)));
      break;
    case kBuiltinColumn:
      set(MatrixColumn(a.V(1), a.I(2)));
      break;
    case kBuiltinSubMatrix:
      set(SubMatrix(a.V(1), a.I(2), a.I(3), a.I(4), a.I(5)));
      break;
    case kBuiltinNormSpectr:
      set(Real(MatrixNormSpectr(a.V(1))));
      break;
    case kBuiltinNormM:
      set(Real(MatrixNormM(a.V(1))));
      break;
    case kBuiltinVNorm1:
      set(Real(VectorNorm1(a.V(1))));
      break;
    case kBuiltinVNorm2:
      set(Real(VectorNorm2(a.V(1))));
      break;
    case kBuiltinVNormInf:
      set(Real(VectorNormInf(a.V(1))));
      break;
    case kBuiltinLength:
      set(TVariant::FromInteger(static_cast<std::int32_t>(a.V(1).AsString().size())));
      break;
    case kBuiltinToString:
      set(TVariant::FromString("\"" + ValueToText(a.V(1)) + "\""));
      break;
    case kBuiltinMin:
    case kBuiltinMax: {
      const TVarRelation wanted =
          n == kBuiltinMin ? TVarRelation::vrLessThan : TVarRelation::vrGreaterThan;
      for (std::size_t k = 1; k <= a.Count(); ++k) {
        const TVariant& v = a.V(k);
        if (k == 1 || VarCompare(v, result->Value()) == wanted) set(v);
      }
      break;
    }
    case kBuiltinMainWinHandle:
      set(TVariant::FromInteger(static_cast<std::int32_t>(MainWinHandle())));
      break;
    case kBuiltinPutRow:
      set(PutMatrixRow(a.V(1), a.I(2), a.V(3)));
      break;
    case kBuiltinPutColumn:
      set(PutMatrixColumn(a.V(1), a.I(2), a.V(3)));
      break;
    case kBuiltinIntegral:
    case kBuiltinRoot:
    case kBuiltinMinFun: {
      TExpression* first = !args.empty() ? args[0] : nullptr;
      auto* var = first != nullptr ? dynamic_cast<TIndependentVar*>(first->RefVariable()) : nullptr;
      TExpression* fun = args.size() >= 2 ? args[1] : nullptr;
      if (var == nullptr || fun == nullptr) {
        RaisePdfError(BuiltinCodeName(n, 0), 0, "Invalid class typecast");
      }
      const double lo = a.X(3);
      const double hi = a.X(4);
      const double eps = a.X(5);
      const std::vector<TVariant> params{TVariant()};
      TIndependentScope scope(var, fun);
      double r = 0;
      if (n == kBuiltinIntegral) {
        r = IntegralOf(params, IndependentFunValue, lo, hi, eps);
      } else if (n == kBuiltinRoot) {
        r = RootOf(params, IndependentFunValue, lo, hi, eps);
      } else {
        r = MinFunOf(params, IndependentFunValue, lo, hi, eps);
      }
      set(Real(r));
      break;
    }
    case kBuiltinInterpol:
      set(Real(InterpolOf(a.V(1), a.V(2), a.X(3))));
      break;
    case kBuiltinVectorFromFile:
      set(VectorFromFile(a.V(1).AsString(), a.Count() >= 2 ? a.V(2) : TVariant()));
      break;
    case kBuiltinMatrixFromFile:
      set(MatrixFromFile(a.V(1).AsString()));
      break;
    default:
      break;
  }
  return result;
}

// ---- Call check ---------------------------------------------------------------------------------

namespace {

void CheckArgument(TExpression* arg, const TFormalParam* param) {
  if (param == nullptr) TExpression::Error(20);
  if (arg == nullptr) TExpression::Error(5);
  const TExpType t = arg->ResultType();
  if (t == TExpType::undefET) return;
  if (!param->Types().Contains(t) || !arg->IsCompatible(t, param->TypeDef())) {
    TExpression::Error(8);
  }
}

}  // namespace

void CheckCallParams(std::int32_t number, TQXBObj* fun, TExpArgs args) {
  if (number == 0 && fun == nullptr) TExpression::Error(20);
  TVarProcessor* vp = TExpression::VarProcessor();
  if (vp == nullptr) TExpression::Error(20);
  const TFormalParamList params = number != 0 ? vp->BuiltinParams(number) : vp->FunctionParams(fun);
  const std::size_t argCount = args.size();
  const std::size_t paramCount = params.size();

  if (paramCount == 1 && dynamic_cast<const TFormalParamSet*>(params[0].get()) != nullptr) {
    for (TExpression* arg : args) CheckArgument(arg, params[0].get());
    return;
  }
  if (argCount > paramCount) TExpression::Error(7);
  if (argCount < paramCount) {
    std::size_t required = paramCount;
    for (std::size_t k = 0; k < paramCount; ++k) {
      if (dynamic_cast<const TOptionalFormalParam*>(params[k].get()) != nullptr) {
        required = k;
        break;
      }
    }
    if (argCount < required) TExpression::Error(6);
  }
  // Every argument present is checked against its parameter, optional ones included.
  for (std::size_t k = 0; k < argCount; ++k) CheckArgument(args[k], params[k].get());
}

}  // namespace core
