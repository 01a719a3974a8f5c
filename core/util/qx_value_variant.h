// The tagged value held by run-time values: empty, null, integers, reals, dates, Booleans,
// strings and arrays, with the run time's conversion and comparison rules written out below.
// Core layer (unit qx_Value). Arrays are values: copying a TVariant copies its array (the copy
// is shared until one side changes it).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/qx_date.h"

namespace core {

// Variant error of the run time: a conversion, comparison or array access that cannot be done.
class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Type codes, those of the run time the stored element types and the matrix test rely on.
enum class TVarType : std::uint16_t {
  varEmpty = 0x0000,  // unassigned
  varNull = 0x0001,
  varSmallint = 0x0002,  // 16-bit integer
  varInteger = 0x0003,   // 32-bit integer
  varSingle = 0x0004,
  varDouble = 0x0005,
  varDate = 0x0007,  // TDateTime
  varBoolean = 0x000B,
  varVariant = 0x000C,  // element type of arrays of mixed values only
  varByte = 0x0011,
  varString = 0x0100,  // 8-bit text, code page 1251
  varArray = 0x2000,   // an array; TVarArray::ElemType tells of what
};

class TVarArray;

// Conversions (As...; "error" raises EVariantError, or EConvertError for text):
//   from \ to      AsDouble        AsInteger                   AsBoolean          AsString
//   empty          0               0                           false              ""
//   null           error           error                       error              ""
//   smallint,
//   integer, byte  the number      the number                  not 0              decimal
//   single,double  the number      rounded half to even;       not 0              general format,
//                                  outside 32 bits: error                         15 digits
//   date           the day count   rounded as a real           not 0              "dd.mm.yyyy"
//   boolean        -1 / 0          -1 / 0                      itself             "True"/"False"
//   string         real text       integer text, else real     "TRUE"/"FALSE" in  itself
//                  (TryTextToFloat) text rounded; else error   any case, else a
//                                                              number not 0
//   array          error           error                       error              error
class TVariant {
 public:
  TVariant() = default;  // empty
  static TVariant Null();
  static TVariant FromSmallint(std::int16_t v);
  static TVariant FromInteger(std::int32_t v);
  static TVariant FromSingle(float v);
  static TVariant FromDouble(double v);
  static TVariant FromDate(TDateTime v);
  static TVariant FromBoolean(bool v);
  static TVariant FromByte(std::uint8_t v);
  static TVariant FromString(std::string v);
  static TVariant FromArray(TVarArray v);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == TVarType::varEmpty; }
  bool IsNull() const { return type_ == TVarType::varNull; }
  bool IsArray() const { return type_ == TVarType::varArray; }
  // Smallint, integer, byte or Boolean: compared and converted as whole numbers.
  bool IsOrdinal() const;
  // Any of the number types, dates and Booleans included.
  bool IsNumeric() const;

  double AsDouble() const;
  std::int32_t AsInteger() const;
  bool AsBoolean() const;
  std::string AsString() const;
  // The value converted to a scalar type by the table above (single, smallint and byte from the
  // real or integer form, with range errors); asking for the own type gives a copy.
  TVariant AsType(TVarType type) const;

  // The array; EVariantError "Variant is not an array" for other types.
  const TVarArray& Array() const;
  TVarArray& MutableArray();  // unshares the array first

 private:
  TVarType type_ = TVarType::varEmpty;
  std::int32_t int_ = 0;  // smallint, integer, byte, Boolean (1 or 0)
  double real_ = 0;       // single, double, date
  std::string text_;      // string
  std::shared_ptr<TVarArray> array_;
};

// Order of two values:
//   1. an array on either side: EVariantError "Invalid variant operation";
//   2. null equals null and is less than any other value; empty counts as the other side's zero
//      ("" beside a string, 0 beside a number, false beside a Boolean), and equals empty;
//   3. two strings: byte by byte (code page 1251 order), a shorter prefix first;
//   4. a string beside a number, date or Boolean: the string read as a real, then as two numbers
//      (a text that is no number raises EConvertError);
//   5. two numbers: as integers when both are ordinal, otherwise as reals; not-a-number raises.
enum class TVarRelation : std::int8_t { vrLessThan = -1, vrEqual = 0, vrGreaterThan = 1 };
TVarRelation VarCompare(const TVariant& a, const TVariant& b);

// An array of one or two dimensions, elements stored column by column (first index fastest).
// Number elements (smallint, integer, single, double, date, Boolean, byte) are held as doubles,
// so an array of doubles hands its data on in place; varVariant elements hold any value.
class TVarArray {
 public:
  struct TBound {
    std::int32_t low;   // first index
    std::int32_t high;  // last index; low - 1 for no elements
  };
  // EVariantError "Error creating variant or safe array" for other element types, no bounds,
  // more than two of them, or a negative count.
  TVarArray(TVarType elemType, std::vector<TBound> bounds);
  // A rows x cols array of doubles with both low bounds 1.
  static TVarArray Matrix(std::int32_t rows, std::int32_t cols);

  TVarType ElemType() const { return elemType_; }
  std::int32_t DimCount() const { return static_cast<std::int32_t>(bounds_.size()); }
  // Bounds of dimension dim (1-based); EVariantError outside 1..DimCount.
  std::int32_t LowBound(std::int32_t dim) const;
  std::int32_t HighBound(std::int32_t dim) const;
  std::size_t Count() const { return count_; }

  // Element access checks the dimension count and every index ("Variant or safe array index out
  // of bounds"). Put converts the value to the element type (AsType).
  TVariant Get(std::int32_t i) const;
  TVariant Get(std::int32_t i, std::int32_t j) const;
  void Put(std::int32_t i, const TVariant& v);
  void Put(std::int32_t i, std::int32_t j, const TVariant& v);
  // Real form of element (i, j) without building a TVariant (number elements only).
  double GetReal(std::int32_t i, std::int32_t j) const;

  // Column-major data of a varDouble array; EVariantError for other element types.
  double* Data();
  const double* Data() const;

 private:
  std::size_t Offset(std::int32_t i) const;
  std::size_t Offset(std::int32_t i, std::int32_t j) const;
  TVariant Element(std::size_t offset) const;
  void Store(std::size_t offset, const TVariant& v);

  TVarType elemType_;
  std::vector<TBound> bounds_;
  std::size_t count_ = 0;
  std::vector<double> reals_;       // number elements
  std::vector<TVariant> variants_;  // varVariant elements
};

// Text conversions of the run time ("." is the decimal separator).
// Integer text: optional blanks, an optional sign, then decimal digits or "$" and hexadecimal
// digits (up to 8; $FFFFFFFF is -1), nothing after; the value must fit 32 bits.
bool TryStrToInt(std::string_view s, std::int32_t& value);
// As TryStrToInt, raising EConvertError "'<S>' is not a valid integer value".
std::int32_t StrToInt(std::string_view s);
// Real text: optional blanks, an optional sign, digits with an optional "." and fraction (at
// least one digit in all), an optional exponent "E" or "e" with an optional sign and digits,
// optional blanks. A value beyond the double range is no number.
bool TryTextToFloat(std::string_view s, double& value);
// General-format text with 15 significant digits, the run time's default real text.
std::string FloatToStr(double value);

}  // namespace core
