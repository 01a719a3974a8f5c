// Tagged variant values, their arrays, conversions and order. Core layer.
#include "core/util/qx_value_variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/util/float_text.h"
#include "platform/cp1251.h"

namespace core {
namespace {

using T = TVarType;

// Only the error messages built in this unit use these names.
const char* TypeName(T type) {
  switch (type) {
    case T::varEmpty:
      return "Empty";
    case T::varNull:
      return "Null";
    case T::varSmallint:
      return "Smallint";
    case T::varInteger:
      return "Integer";
    case T::varSingle:
      return "Single";
    case T::varDouble:
      return "Double";
    case T::varDate:
      return "Date";
    case T::varBoolean:
      return "Boolean";
    case T::varVariant:
      return "Variant";
    case T::varByte:
      return "Byte";
    case T::varString:
      return "String";
    case T::varArray:
      return "Array";
  }
  // Reached only by a value outside the enumeration, since the switch has no default and each
  // listed type returns above.
  return "Unknown";
}

// Because this never returns, the conversion switches can end in a call to it without a return
// value after it.
[[noreturn]] void CastError(T from, T to) {
  throw EVariantError(std::string("Could not convert variant of type (") + TypeName(from) +
                      ") into type (" + TypeName(to) + ")");
}

[[noreturn]] void InvalidOp() { throw EVariantError("Invalid variant operation"); }
// Stands for three failures alike: an index outside its bounds, a dimension number that does not
// exist, and access with the wrong number of indices.
[[noreturn]] void BoundsError() {
  throw EVariantError("Variant or safe array index out of bounds");
}

// Types an array can hold as doubles. Strings and nested arrays are not among them, so they can be
// elements only of a varVariant array.
bool IsNumberElement(T type) {
  switch (type) {
    case T::varSmallint:
    case T::varInteger:
    case T::varSingle:
    case T::varDouble:
    case T::varDate:
    case T::varBoolean:
    case T::varByte:
      return true;
    default:
      return false;
  }
}

// Narrows the view without copying, so the result lives no longer than the text behind s. Only
// spaces and tabs go; a line break stays and makes number parsing fail.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A real rounded half to even into 32 bits.
std::int32_t RoundToInteger(double r, T from) {
  // nearbyint follows the current rounding mode, which by default takes ties to the even
  // neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(r);
  // The test is negated so that not-a-number, for which both comparisons are false, also raises.
  // It looks at the rounded value: 2147483647.4 passes, while 2147483647.5 becomes 2147483648 and
  // raises. The cast below is defined only inside this range.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
    throw EVariantError(std::string("Variant overflow converting ") + TypeName(from) +
                        " to Integer");
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

// ---- Text conversions -------------------------------------------------------------------------

bool TryStrToInt(std::string_view s, std::int32_t& value) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Catches empty or blank text and a lone sign. On this and every other failure value keeps what
  // the caller had in it.
  if (s.empty()) return false;
  std::uint64_t magnitude = 0;
  if (s.front() == '$') {
    s.remove_prefix(1);
    // Eight hexadecimal digits fill exactly 32 bits, so the loop below needs no overflow test.
    // Leading zeros count towards the eight.
    if (s.empty() || s.size() > 8) return false;
    for (char c : s) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else
        return false;
      magnitude = magnitude * 16 + d;
    }
    // Takes the low 32 bits as they are, so $80000000 is -2147483648 without a range error. With a
    // minus the 64-bit subtraction wraps first: -$1 becomes 0 - 1, whose low half is $FFFFFFFF,
    // that is -1.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  for (char c : s) {
    // A trailing blank fails here too, as only leading blanks were removed: "12 " is no integer
    // text, though TryTextToFloat accepts it.
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // Stopping inside the loop keeps magnitude far from 64-bit overflow however long the text is.
    // The limit is one above the largest positive value, to let -2147483648 through.
    if (magnitude > 2147483648ULL) return false;
  }
  // Without a minus, 2147483648 passed the loop but does not fit.
  if (!negative && magnitude > 2147483647ULL) return false;
  // The negation is done in 64 bits because 2147483648 cannot be held as a positive 32-bit number.
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return true;
}

std::int32_t StrToInt(std::string_view s) {
  std::int32_t value = 0;
  if (!TryStrToInt(s, value))
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return value;
}

// Checks the grammar by hand while copying the number into text, then lets from_chars compute the
// value. The scan also keeps the decimal order, because from_chars reports overflow and underflow
// with the same error code. value is written only on success.
bool TryTextToFloat(std::string_view s, double& value) {
  s = TrimBlanks(s);
  std::string text;  // the number in the form from_chars reads (no '+')
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') text += '-';
    ++i;
  }
  // Decimal order of the value, kept to tell overflow from underflow: integer digits after
  // leading zeros, or minus the zeros that open the fraction, plus the exponent.
  long order = 0;
  bool seenNonZero = false;
  std::size_t mantissaDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    seenNonZero = seenNonZero || s[i] != '0';
    if (seenNonZero) ++order;
    text += s[i++];
    ++mantissaDigits;
  }
  if (i < s.size() && s[i] == '.') {
    text += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Zeros count only until the first other digit: "0.001" ends with order -2, and "0.101" with
      // 0.
      if (!seenNonZero && s[i] == '0') --order;
      seenNonZero = seenNonZero || s[i] != '0';
      text += s[i++];
      ++mantissaDigits;
    }
  }
  // Refuses "", "-" and "." while "5." and ".5" pass.
  if (mantissaDigits == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    text += 'e';
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      negative = s[i] == '-';
      text += s[i++];
    }
    long exponent = 0;
    std::size_t exponentDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // The cap keeps a very long exponent from overflowing the counter. It affects only order;
      // the digits themselves are copied in full for from_chars.
      exponent = std::min(exponent * 10 + (s[i] - '0'), 100000L);
      text += s[i++];
      ++exponentDigits;
    }
    // An "E" must be followed by a digit, so "1e" and "1e+" are no numbers.
    if (exponentDigits == 0) return false;
    order += negative ? -exponent : exponent;
  }
  // Anything left over, such as a second point or a blank inside the number, refuses the whole
  // text.
  if (i != s.size()) return false;
  double r = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), r);
  if (end != text.data() + text.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // "1e400" has order 1 + 400 = 401 and is refused; "1e-400" has order 1 - 400 = -399 and reads
    // as zero.
    if (order > 0) return false;  // beyond the double range: no number
    r = 0;                        // below it: zero
  } else if (ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(r)) return false;
  value = r;
  return true;
}

std::string FloatToStr(double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }

// ---- TVariant ---------------------------------------------------------------------------------

TVariant TVariant::Null() {
  TVariant v;
  v.type_ = T::varNull;
  return v;
}

TVariant TVariant::FromSmallint(std::int16_t x) {
  TVariant v;
  v.type_ = T::varSmallint;
  v.int_ = x;
  return v;
}

TVariant TVariant::FromInteger(std::int32_t x) {
  TVariant v;
  v.type_ = T::varInteger;
  v.int_ = x;
  return v;
}

TVariant TVariant::FromSingle(float x) {
  TVariant v;
  v.type_ = T::varSingle;
  // Widening a float to double is exact, so the single comes back unchanged.
  v.real_ = x;
  return v;
}

TVariant TVariant::FromDouble(double x) {
  TVariant v;
  v.type_ = T::varDouble;
  v.real_ = x;
  return v;
}

TVariant TVariant::FromDate(TDateTime x) {
  TVariant v;
  v.type_ = T::varDate;
  v.real_ = x;
  return v;
}

TVariant TVariant::FromBoolean(bool x) {
  TVariant v;
  v.type_ = T::varBoolean;
  // Held as 1 or 0, but AsInteger and AsDouble give -1 for true. Code that reads int_ directly
  // must allow for the difference.
  v.int_ = x ? 1 : 0;
  return v;
}

TVariant TVariant::FromByte(std::uint8_t x) {
  TVariant v;
  v.type_ = T::varByte;
  v.int_ = x;
  return v;
}

TVariant TVariant::FromString(std::string x) {
  TVariant v;
  v.type_ = T::varString;
  v.text_ = std::move(x);
  return v;
}

TVariant TVariant::FromArray(TVarArray x) {
  TVariant v;
  v.type_ = T::varArray;
  // The new variant starts as sole owner. Copying it copies only the pointer, and MutableArray
  // separates the copies when one is to be changed.
  v.array_ = std::make_shared<TVarArray>(std::move(x));
  return v;
}

bool TVariant::IsOrdinal() const {
  return type_ == T::varSmallint || type_ == T::varInteger || type_ == T::varByte ||
         type_ == T::varBoolean;
}

// Goes by the type alone: a string holding digits is not numeric here, although AsDouble can
// convert it.
bool TVariant::IsNumeric() const {
  return IsOrdinal() || type_ == T::varSingle || type_ == T::varDouble || type_ == T::varDate;
}

double TVariant::AsDouble() const {
  switch (type_) {
    case T::varEmpty:
      return 0;
    case T::varSmallint:
    case T::varInteger:
    case T::varByte:
      return int_;
    case T::varBoolean:
      return int_ ? -1 : 0;
    case T::varSingle:
    case T::varDouble:
    case T::varDate:
      return real_;
    case T::varString: {
      double r = 0;
      // Real text has no hexadecimal form, so "$10" raises here while AsInteger reads it as 16.
      if (!TryTextToFloat(text_, r))
        throw EConvertError("'" + text_ + "' is not a valid floating point value");
      return r;
    }
    default:
      CastError(type_, T::varDouble);
  }
}

std::int32_t TVariant::AsInteger() const {
  switch (type_) {
    case T::varEmpty:
      return 0;
    case T::varSmallint:
    case T::varInteger:
    case T::varByte:
      return int_;
    case T::varBoolean:
      return int_ ? -1 : 0;
    case T::varSingle:
    case T::varDouble:
    case T::varDate:
      return RoundToInteger(real_, type_);
    case T::varString: {
      std::int32_t i = 0;
      // Integer text is tried first, which is what admits the "$" form. The real form then picks
      // up "12 ", "2.5" (gives 2) and "1e3" (gives 1000); "3000000000" fails the first and raises
      // an overflow error in the second.
      if (TryStrToInt(text_, i)) return i;
      double r = 0;
      if (TryTextToFloat(text_, r)) return RoundToInteger(r, type_);
      throw EConvertError("'" + text_ + "' is not a valid integer value");
    }
    default:
      CastError(type_, T::varInteger);
  }
}

bool TVariant::AsBoolean() const {
  switch (type_) {
    case T::varEmpty:
      return false;
    case T::varSmallint:
    case T::varInteger:
    case T::varByte:
    case T::varBoolean:
      return int_ != 0;
    case T::varSingle:
    case T::varDouble:
    case T::varDate:
      return real_ != 0;
    case T::varString: {
      // Blanks around the word and its case do not matter, so " true " is true.
      const std::string upper = platform::Upper1251(TrimBlanks(text_));
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      double r = 0;
      // Other text counts by its numeric value: "0.0" is false and "2" is true. Text that is no
      // number raises EVariantError here, not the EConvertError of the other numeric conversions.
      if (TryTextToFloat(text_, r)) return r != 0;
      CastError(type_, T::varBoolean);
    }
    default:
      CastError(type_, T::varBoolean);
  }
}

std::string TVariant::AsString() const {
  switch (type_) {
    case T::varEmpty:
    case T::varNull:
      // Null has a text form although its number and Boolean conversions raise, so AsString cannot
      // tell null, empty and "" apart.
      return "";
    case T::varSmallint:
    case T::varInteger:
    case T::varByte:
      return std::to_string(int_);
    case T::varBoolean:
      return int_ ? "True" : "False";
    case T::varSingle:
    case T::varDouble:
      return FloatToStr(real_);
    case T::varDate:
      return DateTimeToDateStr(real_);
    case T::varString:
      return text_;
    default:
      CastError(type_, T::varString);
  }
}

TVariant TVariant::AsType(TVarType type) const {
  // Comes first so that types without a case below, such as varArray, can still be asked for by
  // their own values. A copied array stays shared.
  if (type == type_) return *this;
  switch (type) {
    case T::varEmpty:
      return TVariant();
    case T::varNull:
      return Null();
    case T::varInteger:
      return FromInteger(AsInteger());
    case T::varSmallint:
    case T::varByte: {
      // Reals are rounded before the range test: 255.4 fits a byte as 255, while 255.5 rounds to
      // 256 and raises. True arrives as -1, which fits a smallint but not a byte.
      const std::int32_t i = AsInteger();
      const bool fits = type == T::varByte ? (i >= 0 && i <= 255) : (i >= -32768 && i <= 32767);
      if (!fits)
        throw EVariantError(std::string("Variant overflow converting ") + TypeName(type_) + " to " +
                            TypeName(type));
      return type == T::varByte ? FromByte(static_cast<std::uint8_t>(i))
                                : FromSmallint(static_cast<std::int16_t>(i));
    }
    case T::varSingle:
      return FromSingle(static_cast<float>(AsDouble()));
    case T::varDouble:
      return FromDouble(AsDouble());
    case T::varDate:
      // A date is a plain day count, so a string is read as a real number; text such as
      // "01.02.2020" raises EConvertError.
      return FromDate(AsDouble());
    case T::varBoolean:
      return FromBoolean(AsBoolean());
    case T::varString:
      return FromString(AsString());
    default:
      CastError(type_, type);
  }
}

const TVarArray& TVariant::Array() const {
  if (type_ != T::varArray) throw EVariantError("Variant is not an array");
  return *array_;
}

TVarArray& TVariant::MutableArray() {
  if (type_ != T::varArray) throw EVariantError("Variant is not an array");
  // Copies the array only when another variant shares it, so the others keep the old contents.
  // Fetch the reference again after copying the variant: the copy shares the array, and a write
  // through an older reference would show in both.
  if (array_.use_count() > 1) array_ = std::make_shared<TVarArray>(*array_);
  return *array_;
}

// The order of the tests matters: arrays and nulls must be gone before the conversions below,
// which would raise for them or, with AsString, turn null into "".
TVarRelation VarCompare(const TVariant& a, const TVariant& b) {
  if (a.IsArray() || b.IsArray()) InvalidOp();
  auto sign = [](auto x, auto y) {
    return x < y ? TVarRelation::vrLessThan
                 : (y < x ? TVarRelation::vrGreaterThan : TVarRelation::vrEqual);
  };
  // Compares the "is not null" flags: null beside a value is 0 against 1, so less; two nulls are 0
  // against 0, so equal.
  if (a.IsNull() || b.IsNull()) return sign(!a.IsNull(), !b.IsNull());
  if (a.IsEmpty() && b.IsEmpty()) return TVarRelation::vrEqual;
  const bool aText = a.VarType() == T::varString || a.IsEmpty();
  const bool bText = b.VarType() == T::varString || b.IsEmpty();
  // Two strings are never read as numbers: "10" is less than "9", whereas "10" beside the integer
  // 9 goes on to the real comparison and is greater.
  if (aText && bText) {
    // char_traits<char> orders bytes as unsigned: code page 1251 byte order.
    const int c = a.AsString().compare(b.AsString());
    return sign(c, 0);
  }
  // AsInteger gives -1 for true, so True equals the integer -1 and is less than False.
  if ((a.IsOrdinal() || a.IsEmpty()) && (b.IsOrdinal() || b.IsEmpty()))
    return sign(a.AsInteger(), b.AsInteger());
  const double x = a.AsDouble(), y = b.AsDouble();
  // Not-a-number is neither less nor greater, so sign would call it equal to everything.
  if (std::isnan(x) || std::isnan(y)) InvalidOp();
  return sign(x, y);
}

// ---- TVarArray --------------------------------------------------------------------------------

TVarArray::TVarArray(TVarType elemType, std::vector<TBound> bounds)
    : elemType_(elemType), bounds_(std::move(bounds)) {
  const bool typeOk = IsNumberElement(elemType_) || elemType_ == T::varVariant;
  if (!typeOk || bounds_.empty() || bounds_.size() > 2)
    throw EVariantError("Error creating variant or safe array");
  count_ = 1;
  for (const TBound& b : bounds_) {
    // Computed in 64 bits, as high - low can exceed 32. Bounds 1..0 give 0 elements and are
    // allowed; 1..-1 gives -1 and raises.
    const std::int64_t n = static_cast<std::int64_t>(b.high) - b.low + 1;
    if (n < 0 || n > std::numeric_limits<std::int32_t>::max())
      throw EVariantError("Error creating variant or safe array");
    count_ *= static_cast<std::size_t>(n);
  }
  // Only one of the two vectors is filled, chosen by elemType_, and each access must choose the
  // same way. New elements are empty variants or 0.0.
  if (elemType_ == T::varVariant)
    variants_.resize(count_);
  else
    reals_.assign(count_, 0.0);
}

TVarArray TVarArray::Matrix(std::int32_t rows, std::int32_t cols) {
  // Zero rows or columns make an empty matrix; -1 or less raises in the constructor.
  return TVarArray(T::varDouble, {{1, rows}, {1, cols}});
}

std::int32_t TVarArray::LowBound(std::int32_t dim) const {
  if (dim < 1 || dim > DimCount()) BoundsError();
  return bounds_[dim - 1].low;
}

std::int32_t TVarArray::HighBound(std::int32_t dim) const {
  if (dim < 1 || dim > DimCount()) BoundsError();
  return bounds_[dim - 1].high;
}

std::size_t TVarArray::Offset(std::int32_t i) const {
  // An array of two dimensions cannot be read with a single index, even if it has just one column.
  if (bounds_.size() != 1 || i < bounds_[0].low || i > bounds_[0].high) BoundsError();
  return static_cast<std::size_t>(static_cast<std::int64_t>(i) - bounds_[0].low);
}

std::size_t TVarArray::Offset(std::int32_t i, std::int32_t j) const {
  if (bounds_.size() != 2 || i < bounds_[0].low || i > bounds_[0].high || j < bounds_[1].low ||
      j > bounds_[1].high)
    BoundsError();
  // Number of elements in a column, the step from one column to the next. In a 3 x 4 matrix with
  // low bounds 1, element (2, 3) lies at 1 + 2 * 3 = 7.
  const std::int64_t rows = static_cast<std::int64_t>(bounds_[0].high) - bounds_[0].low + 1;
  return static_cast<std::size_t>((static_cast<std::int64_t>(i) - bounds_[0].low) +
                                  (static_cast<std::int64_t>(j) - bounds_[1].low) * rows);
}

// Rebuilds a variant of the element type from the stored double. The narrowing casts lose nothing
// for elements written by Store, which has already brought them into the type's range.
TVariant TVarArray::Element(std::size_t offset) const {
  if (elemType_ == T::varVariant) return variants_[offset];
  const double r = reals_[offset];
  switch (elemType_) {
    case T::varSmallint:
      return TVariant::FromSmallint(static_cast<std::int16_t>(r));
    case T::varInteger:
      return TVariant::FromInteger(static_cast<std::int32_t>(r));
    case T::varSingle:
      return TVariant::FromSingle(static_cast<float>(r));
    case T::varDate:
      return TVariant::FromDate(r);
    case T::varBoolean:
      return TVariant::FromBoolean(r != 0);
    case T::varByte:
      return TVariant::FromByte(static_cast<std::uint8_t>(r));
    default:
      return TVariant::FromDouble(r);
  }
}

void TVarArray::Store(std::size_t offset, const TVariant& v) {
  if (elemType_ == T::varVariant) {
    variants_[offset] = v;
    return;
  }
  // Converts before writing, so a value that raises leaves the old element in place. Null raises
  // for number elements, and empty is stored as 0.
  const TVariant converted = v.AsType(elemType_);
  // Booleans are stored as 1 or 0, since AsDouble would give -1 for true.
  reals_[offset] =
      elemType_ == T::varBoolean ? (converted.AsBoolean() ? 1.0 : 0.0) : converted.AsDouble();
}

TVariant TVarArray::Get(std::int32_t i) const { return Element(Offset(i)); }
TVariant TVarArray::Get(std::int32_t i, std::int32_t j) const { return Element(Offset(i, j)); }
void TVarArray::Put(std::int32_t i, const TVariant& v) { Store(Offset(i), v); }
void TVarArray::Put(std::int32_t i, std::int32_t j, const TVariant& v) { Store(Offset(i, j), v); }

double TVarArray::GetReal(std::int32_t i, std::int32_t j) const {
  const std::size_t offset = Offset(i, j);
  // Each mixed element is converted on its own, so one holding null or text that is no number
  // raises.
  if (elemType_ == T::varVariant) return variants_[offset].AsDouble();
  // Turns the stored 1 back into -1, to agree with AsDouble of the same element.
  if (elemType_ == T::varBoolean) return reals_[offset] != 0 ? -1.0 : 0.0;
  return reals_[offset];
}

// The pointer covers Count() doubles, column after column, and is valid as long as this array
// lives and is not assigned to. For an array held by a variant, go through MutableArray before
// writing.
double* TVarArray::Data() {
  if (elemType_ != T::varDouble) throw EVariantError("Variant array is not an array of doubles");
  return reals_.data();
}

const double* TVarArray::Data() const {
  if (elemType_ != T::varDouble) throw EVariantError("Variant array is not an array of doubles");
  return reals_.data();
}

}  // namespace core
