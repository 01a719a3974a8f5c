// Run-time values and the matrix operations. Core layer.
#include "core/lang/qx_value.h"

#include "core/util/qx_date.h"
#include "platform/cp1251.h"

namespace core {
namespace {

using T = TVarType;
using E = TExpType;

// The process-wide real format.
struct TFloatFormatState {
  // These defaults hold until SetFloatFormat is first called.
  TFloatFormat format = TFloatFormat::ffFixed;
  std::uint8_t precision = 8;
  std::uint8_t digits = 3;
};

// The state is created on first use, so it is ready even when a static initialiser elsewhere
// formats a number. The setter, the getters and ToString all work on this one object.
TFloatFormatState& FloatFormatState() {
  static TFloatFormatState state;
  return state;
}

// The constructor passes the array through SetValue, which takes the row and column counts from
// its bounds, so results need no separate size setting.
std::unique_ptr<TqxMatrixValue> NewMatrix(const TVarArray& data) {
  return std::make_unique<TqxMatrixValue>(TVariant::FromArray(data));
}

}  // namespace

// ---- TqxValue ---------------------------------------------------------------------------------

TqxValue::TqxValue(TVariant v) : value_(std::move(v)) {}

// Callers must test for null, which is the answer for an unsupported kind and for real text that
// does not parse. Integer and date text is left to the conversion routines, whose failures are not
// turned into null here. The kind only selects the conversion and is not stored: a value made for
// enumET holds a string and reports stringET.
std::unique_ptr<TqxValue> TqxValue::CreateFromText(std::string_view s, TExpType kind) {
  switch (kind) {
    case E::realET:
    case E::floatET:
    case E::doubleET: {
      double r = 0;
      if (!TryTextToFloat(s, r)) return nullptr;
      return std::make_unique<TqxValue>(TVariant::FromDouble(r));
    }
    case E::integerET:
    case E::byteET:
    case E::shortET:
    case E::intET:
      return std::make_unique<TqxValue>(TVariant::FromInteger(StrToInt(s)));
    case E::booleanET:
      // The whole text is compared without regard to case, so "True" gives true, while "1", "
      // true" and empty text give false without an error.
      return std::make_unique<TqxValue>(TVariant::FromBoolean(platform::Upper1251(s) == "TRUE"));
    case E::enumET:
    case E::stringET:
      return std::make_unique<TqxValue>(TVariant::FromString(std::string(s)));
    case E::charET:
      // Only the first byte is kept: "abc" gives "a". Empty text gives an empty string, since
      // substr accepts position 0 there.
      return std::make_unique<TqxValue>(TVariant::FromString(std::string(s.substr(0, 1))));
    case E::dateET:
      return std::make_unique<TqxValue>(TVariant::FromDate(DateStrToDateTime(s)));
    default:
      return nullptr;
  }
}

// The branch follows ValType, which reads the type from the variant held at that moment. Types
// without a branch, an empty value among them, print as "?".
std::string TqxValue::ToString() const {
  switch (ValType()) {
    case E::floatET:
    case E::doubleET: {
      // Read at each call, so a change of the process-wide format also shows in values created
      // before it.
      const TFloatFormatState& f = FloatFormatState();
      return FloatToStrF(value_.AsDouble(), f.format, f.precision, f.digits);
    }
    case E::integerET:
    case E::byteET:
    case E::shortET:
      return std::to_string(value_.AsInteger());
    case E::booleanET:
      // CreateFromText accepts these words again, because it upper-cases the text before
      // comparing.
      return value_.AsBoolean() ? "true" : "false";
    case E::stringET:
      return value_.AsString();
    case E::dateET:
      return DateTimeToDateStr(value_.AsDouble());
    default:
      return "?";
  }
}

// Derived from the variant on each call, so it follows SetValue with nothing to keep in step.
// Variant types not listed give nullET.
TExpType TqxValue::ValType() const {
  switch (value_.VarType()) {
    case T::varSmallint:
      return E::shortET;
    case T::varInteger:
      return E::integerET;
    case T::varSingle:
      return E::floatET;
    case T::varDouble:
      return E::doubleET;
    case T::varDate:
      return E::dateET;
    case T::varBoolean:
      return E::booleanET;
    case T::varByte:
      return E::byteET;
    case T::varString:
      return E::stringET;
    default:
      return E::nullET;
  }
}

// Goes by the variant's own type and not by ValType, so a class that reports another type over an
// integer still gets 4 here.
std::int32_t TqxValue::DataSize() const {
  switch (value_.VarType()) {
    case T::varSmallint:
      return 2;
    case T::varInteger:
      return 4;
    case T::varSingle:
      return 4;
    case T::varDouble:
      return 8;
    case T::varDate:
      return 8;
    case T::varBoolean:
      return 2;
    case T::varByte:
      return 1;
    case T::varString:
      // The only size that depends on the content: "abc" gives 3 + 5 = 8.
      return static_cast<std::int32_t>(value_.AsString().size()) + 5;
    default:
      return 0;
  }
}

void TqxValue::SetValue(const TVariant& v) { value_ = v; }

void TqxValue::SetFloatFormat(TFloatFormat format, std::uint8_t precision, std::uint8_t digits) {
  // All three settings are replaced together; a caller that wants the old format back must read it
  // through the getters first.
  FloatFormatState() = {format, precision, digits};
}

TFloatFormat TqxValue::GetFloatFormat() { return FloatFormatState().format; }
std::uint8_t TqxValue::GetFloatPrecision() { return FloatFormatState().precision; }
std::uint8_t TqxValue::GetFloatDigits() { return FloatFormatState().digits; }

// ---- TqxDRefValue -----------------------------------------------------------------------------

TqxDRefValue::TqxDRefValue(TObjId id) : TqxValue(TVariant::FromInteger(ObjIdToInt(id))) {}

// The constructor stored the id as an integer; this turns it back, so the text is that of an
// object id and not of the plain number.
std::string TqxDRefValue::ToString() const { return ObjIdToText(IntToObjId(value_.AsInteger())); }

TExpType TqxDRefValue::ValType() const { return E::integerET; }

// ---- TqxEnumValue -----------------------------------------------------------------------------

TqxEnumValue::TqxEnumValue(std::int32_t index, std::string name)
    : TqxValue(TVariant::FromInteger(index)), name_(std::move(name)) {}

// The name given at construction is returned as it is; the ordinal is not used to look it up.
std::string TqxEnumValue::ToString() const { return name_; }
TExpType TqxEnumValue::ValType() const { return E::enumET; }

// ---- TqxMatrixValue ---------------------------------------------------------------------------

TqxMatrixValue::TqxMatrixValue(const TVariant& v) { SetValue(v); }

// The constructor goes through here too. An empty variant makes a 0 x 0 matrix.
void TqxMatrixValue::SetValue(const TVariant& v) {
  if (v.IsEmpty()) {
    value_ = TVariant();
    n_ = m_ = 0;
    return;
  }
  // Bounds first, so that a refused V leaves the matrix unchanged.
  const TVarArray& array = v.Array();
  if (array.DimCount() != 2) throw EVariantError("Variant or safe array index out of bounds");
  // The high bounds serve as the counts, in line with the loops below, which run from 1.
  const std::int32_t n = array.HighBound(1);
  const std::int32_t m = array.HighBound(2);
  const auto code = static_cast<std::uint16_t>(array.ElemType());
  value_ = (code & 0x5) != 0 ? v : TVariant::FromInteger(0);
  n_ = n;
  m_ = m;
}

// The arithmetic, comparison and text routines below read elements through this method as doubles,
// so they need not know the array's element type. Indices are 1-based, row first.
double TqxMatrixValue::Element(std::int32_t i, std::int32_t j) const {
  return value_.Array().GetReal(i, j);
}

// Rows are parted by "; " and columns by a comma, so a 2 x 2 matrix prints as "[1,2; 3,4]" and an
// empty one as "[]". Elements have a fixed general format of 15 digits, independent of
// SetFloatFormat.
std::string TqxMatrixValue::ToString() const {
  std::string s = "[";
  for (std::int32_t i = 1; i <= n_; ++i) {
    if (i > 1) s += "; ";
    for (std::int32_t j = 1; j <= m_; ++j) {
      if (j > 1) s += ',';
      s += FloatToStrF(Element(i, j), TFloatFormat::ffGeneral, 15, 0);
    }
  }
  return s + "]";
}

TExpType TqxMatrixValue::ValType() const { return E::matrixET; }

std::unique_ptr<TqxMatrixValue> TqxMatrixValue::MatrixAdd(const TqxMatrixValue& a,
                                                          const TqxMatrixValue& b) {
  // Different sizes are answered with null and not an exception, so callers must test the result.
  if (a.n_ != b.n_ || a.m_ != b.m_) return nullptr;
  TVarArray r = TVarArray::Matrix(a.n_, a.m_);
  for (std::int32_t j = 1; j <= a.m_; ++j)
    for (std::int32_t i = 1; i <= a.n_; ++i)
      r.Put(i, j, TVariant::FromDouble(a.Element(i, j) + b.Element(i, j)));
  return NewMatrix(r);
}

// The second operand is taken from the first; sizes must match as for MatrixAdd.
std::unique_ptr<TqxMatrixValue> TqxMatrixValue::MatrixSubtract(const TqxMatrixValue& a,
                                                               const TqxMatrixValue& b) {
  if (a.n_ != b.n_ || a.m_ != b.m_) return nullptr;
  TVarArray r = TVarArray::Matrix(a.n_, a.m_);
  for (std::int32_t j = 1; j <= a.m_; ++j)
    for (std::int32_t i = 1; i <= a.n_; ++i)
      r.Put(i, j, TVariant::FromDouble(a.Element(i, j) - b.Element(i, j)));
  return NewMatrix(r);
}

std::unique_ptr<TqxMatrixValue> TqxMatrixValue::MatrixMultiply(const TqxMatrixValue& a,
                                                               const TqxMatrixValue& b) {
  // The columns of A must equal the rows of B: 2 x 3 by 3 x 4 gives 2 x 4, and other pairs give
  // null.
  if (a.m_ != b.n_) return nullptr;
  TVarArray r = TVarArray::Matrix(a.n_, b.m_);
  for (std::int32_t j = 1; j <= b.m_; ++j) {
    for (std::int32_t i = 1; i <= a.n_; ++i) {
      double sum = 0;
      // Row i of A times column j of B: for [1,2; 3,4] and [5,6; 7,8], element (1,1) is 1*5 + 2*7
      // = 19.
      for (std::int32_t k = 1; k <= a.m_; ++k) sum += a.Element(i, k) * b.Element(k, j);
      r.Put(i, j, TVariant::FromDouble(sum));
    }
  }
  return NewMatrix(r);
}

std::unique_ptr<TqxMatrixValue> TqxMatrixValue::MatrixScale(const TqxMatrixValue& a,
                                                            const TqxValue& s) {
  // Converted once before the loops, so a scalar that cannot be converted fails before any result
  // is built. Any matrix size is accepted.
  const double factor = s.Value().AsDouble();
  TVarArray r = TVarArray::Matrix(a.n_, a.m_);
  for (std::int32_t j = 1; j <= a.m_; ++j)
    for (std::int32_t i = 1; i <= a.n_; ++i)
      r.Put(i, j, TVariant::FromDouble(a.Element(i, j) * factor));
  return NewMatrix(r);
}

std::unique_ptr<TqxMatrixValue> TqxMatrixValue::MatrixTranspose(const TqxMatrixValue& a) {
  // The bounds are swapped to match the swapped indices of Put: a 2 x 3 matrix becomes 3 x 2, and
  // element (1,3) lands at (3,1).
  TVarArray r = TVarArray::Matrix(a.m_, a.n_);
  for (std::int32_t j = 1; j <= a.m_; ++j)
    for (std::int32_t i = 1; i <= a.n_; ++i) r.Put(j, i, TVariant::FromDouble(a.Element(i, j)));
  return NewMatrix(r);
}

// Empty matrices are not equal, not even to each other. Elements are compared exactly, without a
// tolerance, so 0.1 + 0.2 differs from 0.3, and a NaN makes a matrix unequal even to itself.
bool TqxMatrixValue::MatrixEqual(const TqxMatrixValue& a, const TqxMatrixValue& b) {
  if (a.n_ != b.n_ || a.n_ <= 0 || a.m_ != b.m_ || a.m_ <= 0) return false;
  for (std::int32_t i = 1; i <= a.n_; ++i)
    for (std::int32_t j = 1; j <= a.m_; ++j)
      if (!(a.Element(i, j) == b.Element(i, j))) return false;
  return true;
}

}  // namespace core
