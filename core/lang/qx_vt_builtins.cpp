// The table of the 57 built-in functions: names, result types, formal parameters and Java names,
// and the base processor's slots that answer from it (FindBuiltin, BuiltinType, BuiltinParams,
// BuiltinCodeName), with the process-wide set of unavailable built-ins. Core layer (unit qx_vt).
#include <array>
#include <memory>
#include <string>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_vt.h"
#include "core/lang/qx_vt_impl.h"
#include "platform/cp1251.h"

namespace core {

namespace vt_impl {
namespace {

using R = TParamRole;
// Argument type sets for the table below. CheckArgument raises error 8 for an argument whose
// result type is outside its parameter's set, so widening one of these widens each entry that uses
// it.
constexpr TExpTypeSet kNum = NumberTypes;
constexpr TExpTypeSet kInt = IntegerTypes;
constexpr TExpTypeSet kMat = MatrixTypes;
// A set of the single type vectorET, so VNORM1, VNORM2 and VNORMINF take their types from here and
// not from MatrixTypes.
constexpr TExpTypeSet kVec{TExpType::vectorET};
constexpr TExpTypeSet kStr{TExpType::stringET};
constexpr TExpTypeSet kDbl{TExpType::doubleET};
constexpr TParamSpec P(TExpTypeSet types) { return {R::Plain, types}; }
// Optional parameters have to stay at the end of an entry: CheckCallParams takes the position of
// the first one as the number of required arguments. SIZE is {P, Opt}, so one argument passes and
// none raises error 6.
constexpr TParamSpec Opt(TExpTypeSet types) { return {R::Optional, types}; }

// Marks a result whose type follows the arguments, as for ABS, MIN and MAX; CallBuiltin starts
// such a result as an empty TqxValue.
constexpr TExpType kOper = TExpType::operET;
constexpr TExpType kInteger = TExpType::integerET;
constexpr TExpType kDouble = TExpType::doubleET;
constexpr TExpType kMatrix = TExpType::matrixET;

// Stored format: the index of an entry is the number kept in call records.
constexpr std::array<TBuiltinSpec, kLastBuiltin + 1> kBuiltins{{
    {"?", TExpType::nullET, 0, {}, "", ""},
    {"ABS", kOper, 1, {P(kNum)}, "Math.abs", ""},
    {"SIGN", kInteger, 1, {P(kNum)}, "zaZov.sign", ""},
    {"SQRT", kDouble, 1, {P(kNum)}, "Math.sqrt", ""},
    {"SIN", kDouble, 1, {P(kNum)}, "Math.sin", ""},
    {"COS", kDouble, 1, {P(kNum)}, "Math.cos", ""},
    {"TG", kDouble, 1, {P(kNum)}, "Math.tan", ""},
    {"CTG", kDouble, 1, {P(kNum)}, "zaZov.ctg", ""},
    {"EXP", kDouble, 1, {P(kNum)}, "Math.exp", ""},
    {"LN", kDouble, 1, {P(kNum)}, "Math.log", ""},
    {"LG", kDouble, 1, {P(kNum)}, "zaZov.lg", ""},  // 10
    {"DEG", kDouble, 1, {P(kNum)}, "Math.toDegrees", ""},
    {"RAD", kDouble, 1, {P(kNum)}, "Math.toRadians", ""},
    {"ARCSIN", kDouble, 1, {P(kNum)}, "Math.asin", ""},
    {"ARCCOS", kDouble, 1, {P(kNum)}, "Math.acos", ""},
    {"ARCTG", kDouble, 1, {P(kNum)}, "Math.atan", ""},
    {"ROUND", kInteger, 1, {P(kNum)}, "zaZov.round", ""},
    {"TRUNC", kInteger, 1, {P(kNum)}, "Math.floor", ""},
    {"UNIFORM", kDouble, 2, {P(kNum), P(kNum)}, "zaZov.Uniform", ""},
    {"NORMAL", kDouble, 2, {P(kNum), P(kNum)}, "zaZov.Normal", ""},
    {"EXPON", kDouble, 1, {P(kNum)}, "zaZov.Expon", ""},  // 20
    {"PI", kDouble, 0, {}, "Math.PI", ""},
    {"SIZE", kInteger, 2, {P(kMat), Opt(kInt)}, "zaZov.SIZE", "zaZov.V_SIZE"},
    {"ZEROS", kMatrix, 2, {P(kInt), Opt(kInt)}, "zaZov.ZEROS", "zaZov.V_ZEROS"},
    {"ONES", kMatrix, 2, {P(kInt), Opt(kInt)}, "zaZov.ONES", "zaZov.V_ONES"},
    {"EYE", kMatrix, 1, {P(kInt)}, "zaZov.EYE", "zaZov.V_EYE"},
    {"SCALAR", kDouble, 2, {P(kMat), P(kMat)}, "zaZov.Scalar", ""},
    {"SH", kDouble, 1, {P(kNum)}, "zaZov.sh", ""},
    {"CH", kDouble, 1, {P(kNum)}, "zaZov.ch", ""},
    {"TH", kDouble, 1, {P(kNum)}, "zaZov.th", ""},
    {"ARSH", kDouble, 1, {P(kNum)}, "zaZov.arsh", ""},  // 30
    {"ARCH", kDouble, 1, {P(kNum)}, "zaZov.arch", ""},
    {"ARTH", kDouble, 1, {P(kNum)}, "zaZov.arth", ""},
    {"INV", kMatrix, 1, {P(kMat)}, "", ""},
    {"NORM1", kDouble, 1, {P(kMat)}, "", ""},
    {"NORM2", kDouble, 1, {P(kMat)}, "", ""},
    {"NORMINF", kDouble, 1, {P(kMat)}, "", ""},
    {"ROW", kMatrix, 2, {P(kMat), P(kInt)}, "", ""},
    {"COLUMN", kMatrix, 2, {P(kMat), P(kInt)}, "", ""},
    {"SUBMATRIX", kMatrix, 5, {P(kMat), P(kInt), P(kInt), P(kInt), P(kInt)}, "", ""},
    {"NORMSPECTR", kDouble, 1, {P(kMat)}, "", ""},  // 40
    {"NORM_M", kDouble, 1, {P(kMat)}, "", ""},
    {"VNORM1", kDouble, 1, {P(kVec)}, "", ""},
    {"VNORM2", kDouble, 1, {P(kVec)}, "", ""},
    {"VNORMINF", kDouble, 1, {P(kVec)}, "", ""},
    {"LENGTH", kInteger, 1, {P(kStr)}, "", ""},
    {"TOSTRING", TExpType::stringET, 1, {P(ValueTypes)}, "", ""},
    {"MIN", kOper, 1, {{R::Set, kNum}}, "", ""},
    {"MAX", kOper, 1, {{R::Set, kNum}}, "", ""},
    {"MAINWINHANDLE", kInteger, 0, {}, "", ""},
    {"PUTROW", kMatrix, 3, {P(kMat), P(kInt), P(kMat)}, "", ""},  // 50
    {"PUTCOLUMN", kMatrix, 3, {P(kMat), P(kInt), P(kMat)}, "", ""},
    {"INTEGRAL",
     kDouble,
     5,
     {{R::IndepPar, kDbl}, {R::IndepFun, kNum}, P(kNum), P(kNum), P(kNum)},
     "",
     ""},
    {"ROOT",
     kDouble,
     5,
     {{R::IndepPar, kDbl}, {R::IndepFun, kNum}, P(kNum), P(kNum), P(kNum)},
     "",
     ""},
    {"MINFUN",
     kDouble,
     5,
     {{R::IndepPar, kDbl}, {R::IndepFun, kNum}, P(kNum), P(kNum), P(kNum)},
     "",
     ""},
    {"INTERPOL", kDouble, 3, {P(kMat), P(kMat), P(kNum)}, "", ""},
    {"VECTORFROMFILE", kMatrix, 2, {P(kStr), Opt(kInt | kStr)}, "", ""},
    {"MATRIXFROMFILE", kMatrix, 1, {P(kStr)}, "", ""},
}};

// Numbers 1..kLastJavaTable have a Java form; those without a name in the table are written
// "zaZov." and the lower-case name.
constexpr int kLastJavaTable = kBuiltinPutColumn;

}  // namespace

const TBuiltinSpec& BuiltinSpec(int number) {
  // The bounds-checked at() throws std::out_of_range outside 0..57, a negative number included,
  // since the cast turns it into a huge index. Number 0 is accepted and gives the "?" entry, so
  // callers that want a real built-in test for 1 and up themselves.
  return kBuiltins.at(static_cast<std::size_t>(number));
}

std::string JavaBuiltinName(int number, int argCount) {
  // Must come before the unchecked indexing below. The empty result tells BuiltinCodeName to fall
  // back to its own lower-case name.
  if (number < 1 || number > kLastJavaTable) return {};
  const TBuiltinSpec& spec = kBuiltins[static_cast<std::size_t>(number)];
  // The one-argument form wins over the general name: SIZE gives "zaZov.V_SIZE" for one argument
  // and "zaZov.SIZE" for two. INV has neither name and ends as "zaZov.inv".
  if (argCount == 1 && !spec.javaName1.empty()) return std::string(spec.javaName1);
  if (!spec.javaName.empty()) return std::string(spec.javaName);
  return "zaZov." + platform::Lower1251(spec.name);
}

}  // namespace vt_impl

// ---- Slots answered from the table --------------------------------------------------------------

std::int32_t TVarProcessor::FindBuiltin(const std::string& name) {
  // Table names are upper case, so raising the sought name makes the match ignore case. The result
  // is 1..57 for a usable built-in, 0 for an unknown name and -1 for a known but unavailable one.
  const std::string upper = platform::Upper1251(name);
  std::int32_t n = 0;
  // Starts at 1 so that the text "?" does not match the filler entry and gives 0.
  for (std::int32_t k = 1; k <= kLastBuiltin; ++k) {
    if (vt_impl::BuiltinSpec(k).name == upper) {
      n = k;
      break;
    }
  }
  if (n > 0 && UnavailableBuiltins().test(static_cast<std::size_t>(n))) return -1;
  return n;
}

TExpType TVarProcessor::BuiltinType(std::int32_t n) {
  // A number outside the table counts as double, which makes CallBuiltin return an empty TqxValue
  // for it instead of nullptr.
  if (n < 1 || n > kLastBuiltin) return TExpType::doubleET;
  return vt_impl::BuiltinSpec(n).result;
}

TFormalParamList TVarProcessor::BuiltinParams(std::int32_t n) {
  TFormalParamList params;
  // The empty list looks the same as that of a built-in without parameters, such as PI;
  // CheckCallParams then raises error 7 if any argument is given.
  if (n < 1 || n > kLastBuiltin) return params;
  const vt_impl::TBuiltinSpec& spec = vt_impl::BuiltinSpec(n);
  // Stops at paramCount because the rest of the fixed array holds default Plain entries with no
  // types, which would turn into extra required parameters.
  for (int k = 0; k < spec.paramCount; ++k) {
    const vt_impl::TParamSpec& p = spec.params[k];
    // The role survives only as the class of the object made here: CheckCallParams finds optional
    // parameters and sets by dynamic_cast.
    switch (p.role) {
      case vt_impl::TParamRole::Plain:
        params.push_back(std::make_unique<TFormalParam>(p.types));
        break;
      case vt_impl::TParamRole::Optional:
        params.push_back(std::make_unique<TOptionalFormalParam>(p.types));
        break;
      case vt_impl::TParamRole::Set:
        // One object stands for all the arguments: in MIN(1, 2, 3) each of the three is checked
        // against it.
        params.push_back(std::make_unique<TFormalParamSet>(p.types));
        break;
      case vt_impl::TParamRole::IndepPar:
        params.push_back(std::make_unique<TIndependentPar>(p.types));
        break;
      case vt_impl::TParamRole::IndepFun:
        params.push_back(std::make_unique<TIndependentFun>(p.types));
        break;
    }
  }
  return params;
}

std::string TVarProcessor::BuiltinCodeName(std::int32_t n, std::int32_t argCount) {
  // Number 0 gives "?", and one outside the table gets a made-up name, so 60 becomes
  // "predefFun_60" and, once lowered, "predeffun_60".
  const std::string text = n >= 0 && n <= kLastBuiltin ? std::string(vt_impl::BuiltinSpec(n).name)
                                                       : "predefFun_" + std::to_string(n);
  std::string s = platform::Lower1251(text);
  switch (TExpression::Dialect()) {
    case TExpDialect::Pascal:
      // The one-argument forms need the real argument count; CallBuiltin passes 0 when it wants a
      // name for messages, so it gets the general one.
      if (argCount == 1 && n == kBuiltinSize) return "V_Size";
      if (argCount == 1 && n == kBuiltinZeros) return "V_ZEROS";
      if (argCount == 1 && n == kBuiltinOnes) return "V_ONES";
      if (n == kBuiltinToString) return "ValToString";
      // System's pi is an extended; the language's is the double nearest to pi.
      if (n == kBuiltinPi) return "d_Pi";
      break;
    case TExpDialect::Java:
      // Numbers 52..57 give an empty name here and leave the switch, so INTEGRAL is written
      // "integral".
      if (std::string java = vt_impl::JavaBuiltinName(n, argCount); !java.empty()) return java;
      break;
    case TExpDialect::Model:
      break;
  }
  // Reached for model text and for Pascal or Java calls that have no special name above.
  return s;
}

}  // namespace core
