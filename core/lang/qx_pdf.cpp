// The built-in function library: formal parameters, the error and its message table, the
// floating-point errors, elementary mathematics, random numbers, the LIKE test, the text of a
// value and the main window's handle. Core layer (unit qx_pdf); matrices, table files and the
// numerical library live in qx_pdf_matrix.cpp, qx_pdf_tables.cpp and qx_pdf_mathlib.cpp.
#include "core/lang/qx_pdf.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

#include "core/util/float_text.h"

namespace core {

// ---- Formal parameters --------------------------------------------------------------------------

TFormalParam::TFormalParam(TExpTypeSet types, TTypeDefRef typeDef)
    : types_(types), typeDef_(std::move(typeDef)) {}
TFormalParam::~TFormalParam() = default;
TOptionalFormalParam::~TOptionalFormalParam() = default;
TFormalParamSet::~TFormalParamSet() = default;
TIndependentPar::~TIndependentPar() = default;
TIndependentFun::~TIndependentFun() = default;

std::unique_ptr<TFormalParam> MakeFormalParam(TExpType kind, TTypeDefRef typeDef) {
  TExpTypeSet types;
  switch (kind) {
    case TExpType::floatET:
    case TExpType::doubleET:
      types = NumberTypes;
      break;
    case TExpType::integerET:
    case TExpType::byteET:
    case TExpType::shortET:
      types = IntegerTypes;
      break;
    case TExpType::booleanET:
      types = {TExpType::booleanET};
      break;
    case TExpType::enumET:
      types = {TExpType::enumET};
      break;
    case TExpType::charET:
    case TExpType::stringET:
      types = TextTypes;
      break;
    case TExpType::vectorET:
    case TExpType::matrixET:
      types = MatrixTypes;
      break;
    case TExpType::listET:
      types = {TExpType::listET};
      break;
    default:
      break;
  }
  return std::make_unique<TFormalParam>(types, std::move(typeDef));
}

// ---- Errors -------------------------------------------------------------------------------------

namespace {

// Message texts of pdfException, by number; entry 0 is not a message.
constexpr const char* kPdfMessages[kPdfMessageCount + 1] = {
    "",
    "Operand is not a matrix",
    "Operand is not a vector",
    "Operands have unequal dimensions",
    "Column count of the first matrix and row count of the second matrix are not equal",
    "Invalid row index",
    "Invalid column index",
    "_MATHQXS.DLL not found",
    "Square matrix expected",
    "Singular matrix detected",
    "",
    "Exception while calculating",
    "A root not found",
    "Argument is out of the function range of definition",
    "File not found",
    "Column not found",
    "Invalid table element",
};

}  // namespace

pdfException::~pdfException() = default;

void RaisePdfError(std::string_view funName, int code, std::string_view detail) {
  std::string text(funName);
  text += ": ";
  if (code != 0) {
    if (code > 0 && code <= kPdfMessageCount) text += kPdfMessages[code];
    text += ' ';
  }
  text += detail;
  throw pdfException(text);
}

EMathError::~EMathError() = default;
EInvalidOp::EInvalidOp() : EMathError("Invalid floating point operation") {}
EInvalidOp::~EInvalidOp() = default;
EZeroDivide::EZeroDivide() : EMathError("Floating point division by zero") {}
EZeroDivide::~EZeroDivide() = default;
EOverflow::EOverflow() : EMathError("Floating point overflow") {}
EOverflow::~EOverflow() = default;

double CheckFloatResult(double value) {
  if (std::isnan(value)) throw EInvalidOp();
  if (std::isinf(value)) throw EOverflow();
  return value;
}

// ---- Elementary mathematics ---------------------------------------------------------------------

namespace {

// Extended precision, in which the run time computes intermediate results.
using Ext = long double;

// The guard constant: magnitudes below it count as zero.
constexpr Ext kTiny = 1e-323L;
// The divisor that replaces a vanishing cosine or sine: the double whose bits are 20.
constexpr double kTinyDivisor = std::bit_cast<double>(std::uint64_t{20});
constexpr Ext kPi = std::numbers::pi_v<long double>;
constexpr double kHalfPi = std::numbers::pi / 2;

// Checked steps: each raises the run time's floating-point error instead of giving an infinity or
// not-a-number.
Ext Checked(Ext r) {
  if (std::isnan(r)) throw EInvalidOp();
  if (std::isinf(r)) throw EOverflow();
  return r;
}

Ext Divide(Ext x, Ext y) {
  if (y == 0) {
    if (x == 0 || std::isnan(x)) throw EInvalidOp();
    throw EZeroDivide();
  }
  return Checked(x / y);
}

Ext Ln(Ext x) {
  if (std::isnan(x) || x < 0) throw EInvalidOp();
  if (x == 0) throw EZeroDivide();
  return Checked(std::log(x));
}

Ext Sqrt(Ext x) {
  if (std::isnan(x) || x < 0) throw EInvalidOp();
  return std::sqrt(x);
}

Ext Exp(Ext x) { return Checked(std::exp(x)); }

// The result stored as a double: not-a-number raises EInvalidOp, a magnitude beyond the double
// range EOverflow; underflow gives a denormal or zero.
double ToDouble(Ext r) {
  Checked(r);
  const double d = static_cast<double>(r);
  if (std::isinf(d)) throw EOverflow();
  return d;
}

}  // namespace

double RealPower(double x, double y) {
  const Ext ex = x;
  const Ext ey = y;
  if (ey == 0) return 1.0;
  if (ex <= 0) {
    if (ex == 0 && ey < 0) throw EZeroDivide();
    return 0.0;
  }
  const Ext t = std::fabs(ey) * std::log(ex);
  if (ey >= 0) return ToDouble(Exp(t));
  const Ext r = std::exp(t);
  if (std::isinf(r)) return 0.0;  // 1 / R lies below every double
  // 1 / R beyond the doubles (R = 0 in extended precision too) is an overflow.
  if (r == 0) throw EOverflow();
  return ToDouble(Divide(1, r));
}

double ArcSinChecked(double x) {
  const Ext ex = x;
  if (std::fabs(ex) > 1) RaisePdfError("arcsin", 0, "|X|>1");
  if (std::fabs(1 - ex) < kTiny) return kHalfPi;
  if (std::fabs(1 + ex) < kTiny) return -kHalfPi;
  return ToDouble(std::atan(Divide(ex, Sqrt(1 - ex * ex))));
}

double ArcCosChecked(double x) {
  const Ext ex = x;
  if (std::fabs(ex) > 1) RaisePdfError("arccos", 0, "|X|>1");
  if (std::fabs(ex) < kTiny) return kHalfPi;
  const Ext r = std::fabs(std::atan(Divide(Sqrt(1 - ex * ex), ex)));
  return ToDouble(ex < 0 ? kPi - r : r);
}

namespace {

// The divisor of TanOf and CotanOf, kept away from zero.
Ext GuardedDivisor(Ext d) {
  if (std::fabs(d) < kTiny) return std::copysign(static_cast<Ext>(kTinyDivisor), d);
  return d;
}

}  // namespace

double TanOf(double x) {
  const Ext ex = x;
  return ToDouble(Divide(std::sin(ex), GuardedDivisor(std::cos(ex))));
}

double CotanOf(double x) {
  const Ext ex = x;
  return ToDouble(Divide(std::cos(ex), GuardedDivisor(std::sin(ex))));
}

double Log10Checked(double x) {
  if (x < 0) RaisePdfError("lg", 0, "X<0");
  const Ext ex = x;
  return ToDouble(std::log10(ex < kTiny ? kTiny : ex));
}

// 180 / pi and pi / 180 rounded once, in extended precision.
double RadToDegree(double x) { return ToDouble(static_cast<Ext>(x) * (180.0L / kPi)); }

double DegreeToRad(double x) { return ToDouble(static_cast<Ext>(x) * (kPi / 180.0L)); }

int SignOfReal(double x) {
  if (x > 0) return 1;
  if (x < 0) return -1;
  return 0;
}

double SinhOf(double x) {
  const Ext ex = x;
  return ToDouble((Exp(ex) - Exp(-ex)) / 2);
}

double CoshOf(double x) {
  const Ext ex = x;
  return ToDouble((Exp(ex) + Exp(-ex)) / 2);
}

double TanhOf(double x) {
  const Ext ex = x;
  // Past 40 the quotient is +-1 in extended precision (and e^X would overflow from 11357 on).
  if (ex > 40) return 1.0;
  if (ex < -40) return -1.0;
  const Ext e = Exp(ex);
  const Ext em = Exp(-ex);
  return ToDouble(Divide(e - em, e + em));
}

namespace {

// ln(X + sqrt(X^2 + 1)) for X >= 0, where nothing cancels.
Ext ArSinhNonNegative(Ext x) { return Ln(x + Sqrt(Checked(x * x) + 1)); }

}  // namespace

double ArSinhOf(double x) {
  const Ext ex = x;
  // A negative X would subtract nearly equal magnitudes (and reach ln 0 from about -1e9): the
  // function is odd, so the formula is applied to |X|.
  return ToDouble(ex < 0 ? -ArSinhNonNegative(-ex) : ArSinhNonNegative(ex));
}

double ArCoshOf(double x) {
  const Ext ex = x;
  return ToDouble(Ln(ex + Sqrt(Checked(ex * ex) - 1)));
}

double ArTanhOf(double x) {
  const Ext ex = x;
  if (std::isnan(ex)) throw EInvalidOp();
  const Ext a = std::fabs(ex);
  if (a < 1) return ToDouble(Ln(Divide(1 + ex, 1 - ex)) / 2);
  if (a > 1) return ToDouble(Ln(Divide(ex + 1, ex - 1)) / 2);
  throw EZeroDivide();  // ln of (1 + X) / (1 - X) at X = +-1
}

// ---- Random numbers -----------------------------------------------------------------------------

namespace {

// The process's generator, seeded from the clock at its first use.
std::mt19937& Generator() {
  static std::mt19937 generator(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  return generator;
}

// u: 0..999999 times 0.000001.
Ext Draw() {
  std::uniform_int_distribution<std::int32_t> digits(0, 999999);
  return static_cast<Ext>(digits(Generator())) * 0.000001L;
}

}  // namespace

void SetRandomSeed(std::uint32_t seed) { Generator().seed(seed); }

double UniformRandom(double a, double b) {
  const Ext ea = a;
  const Ext eb = b;
  return ToDouble(ea + Draw() * Checked(eb - ea));
}

double NormalRandom(double m, double s) {
  Ext sum = 0;
  for (int k = 0; k < 6; ++k) sum += Draw();
  return ToDouble(static_cast<Ext>(m) + Checked(1.4142135624L * s) * (sum - 3));
}

double ExponRandom(double l) {
  const Ext u = UniformRandom(0, 1);
  return ToDouble(Divide(-Ln(1 - u), l));
}

// ---- Text ---------------------------------------------------------------------------------------

namespace {

// Piece matches S at position Pos ("_" matches any character); Pos + Piece's length <= S's.
bool PieceMatchesAt(std::string_view s, std::size_t pos, std::string_view piece) {
  for (std::size_t k = 0; k < piece.size(); ++k)
    if (piece[k] != '_' && piece[k] != s[pos + k]) return false;
  return true;
}

// First position of Piece in S, or npos.
std::size_t FindPiece(std::string_view s, std::string_view piece) {
  if (piece.find('_') == std::string_view::npos) return s.find(piece);
  for (std::size_t pos = 0; pos + piece.size() <= s.size(); ++pos)
    if (PieceMatchesAt(s, pos, piece)) return pos;
  return std::string_view::npos;
}

}  // namespace

bool MatchLike(std::string_view s, std::string_view pattern) {
  std::vector<std::string_view> pieces;
  std::size_t total = 0;
  for (std::size_t start = 0;;) {
    const std::size_t percent = pattern.find('%', start);
    const std::string_view piece = pattern.substr(
        start, percent == std::string_view::npos ? std::string_view::npos : percent - start);
    pieces.push_back(piece);
    total += piece.size();
    if (percent == std::string_view::npos) break;
    start = percent + 1;
  }
  if (s.size() < total) return false;

  std::string_view rest = s;
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    const std::string_view piece = pieces[j];
    if (piece.empty()) continue;
    const bool first = j == 0;
    const bool last = j + 1 == pieces.size();
    std::size_t pos;
    if (last) {
      // The last piece ends the string: it is tested where it would have to stand.
      if (piece.size() > rest.size()) return false;
      pos = rest.size() - piece.size();
      if (first && pos != 0) return false;
      if (!PieceMatchesAt(rest, pos, piece)) return false;
    } else if (first) {
      pos = 0;
      if (!PieceMatchesAt(rest, pos, piece)) return false;
    } else {
      pos = FindPiece(rest, piece);
      if (pos == std::string_view::npos) return false;
    }
    rest.remove_prefix(pos + piece.size());
  }
  return true;
}

std::string ValueToText(const TVariant& v) {
  std::string s;
  switch (v.VarType()) {
    case TVarType::varEmpty:
      s = "?";
      break;
    case TVarType::varArray: {
      const TVarArray& a = v.Array();
      s = "[";
      for (std::int32_t i = a.LowBound(1); i <= a.HighBound(1); ++i) {
        if (i > a.LowBound(1)) s += ';';
        for (std::int32_t j = a.LowBound(2); j <= a.HighBound(2); ++j) {
          if (j > a.LowBound(2)) s += ',';
          s += ValueToText(a.Get(i, j));
        }
      }
      s += ']';
      break;
    }
    case TVarType::varSingle:
    case TVarType::varDouble:
      s = FloatToStrF(v.AsDouble(), TFloatFormat::ffGeneral, 8, 0);
      break;
    case TVarType::varBoolean:
      s = v.AsBoolean() ? "true" : "false";
      break;
    default:
      s = v.AsString();
      break;
  }
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// ---- Main window --------------------------------------------------------------------------------

namespace {

TMainWinHandleFunc& MainWinHandleFunc() {
  static TMainWinHandleFunc func;
  return func;
}

}  // namespace

TMainWinHandleFunc SetMainWinHandleFunc(TMainWinHandleFunc func) {
  return std::exchange(MainWinHandleFunc(), std::move(func));
}

std::uintptr_t MainWinHandle() {
  const TMainWinHandleFunc& func = MainWinHandleFunc();
  return func ? func() : 0;
}

}  // namespace core
