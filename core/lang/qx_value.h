// Run-time values of the expression language: a general value around a TVariant, an object
// reference, an enumeration literal and a matrix, the matrix operations of the operators, and
// the process-wide format in which reals become text. Core layer (unit qx_Value; the type
// definitions of the same unit live beside it). Whoever receives a value owns it; nullptr is
// "no value".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/util/float_text.h"
#include "core/lang/qx_exptype.h"
#include "core/util/qx_value_variant.h"
#include "core/store/qxbmisc.h"

namespace core {

// ---- General value ----------------------------------------------------------------------------

class TqxValue {
 public:
  explicit TqxValue(TVariant v = {});  // Value := a copy of V
  virtual ~TqxValue() = default;

  // Value of the literal text S for kind Kind, or nullptr:
  //   realET, floatET, doubleET   S read as a real (a double); nullptr when S is no number
  //   integerET, byteET, shortET,
  //   intET                       S read as a 32-bit integer; other text raises EConvertError
  //   booleanET                   true exactly when S upper-cased is "TRUE"
  //   enumET, stringET            the text S
  //   charET                      its first character as a one-character string (empty for "")
  //   dateET                      DateStrToDateTime(S) as a date (bad text raises EConvertError)
  //   any other kind              nullptr
  static std::unique_ptr<TqxValue> CreateFromText(std::string_view s, TExpType kind);

  // Text by ValType: floatET and doubleET in the process-wide real format; integerET, byteET,
  // shortET as decimal integers; booleanET "true"/"false"; stringET the text; dateET
  // "dd.mm.yyyy"; anything else "?".
  virtual std::string ToString() const;
  // From the variant's type: empty or null nullET, smallint shortET, integer integerET, single
  // floatET, double doubleET, date dateET, Boolean booleanET, byte byteET, string stringET,
  // anything else nullET.
  virtual TExpType ValType() const;
  // Bytes the value occupies: smallint 2, integer 4, single 4, double 8, date 8, Boolean 2,
  // byte 1, string its length + 5, anything else 0.
  virtual std::int32_t DataSize() const;
  virtual void SetValue(const TVariant& v);
  const TVariant& Value() const { return value_; }

  // Process-wide real format (one thread at a time); at start ffFixed, Precision 8, Digits 3,
  // so that 2.5 prints "2.500".
  static void SetFloatFormat(TFloatFormat format, std::uint8_t precision, std::uint8_t digits);
  static TFloatFormat GetFloatFormat();
  static std::uint8_t GetFloatPrecision();
  static std::uint8_t GetFloatDigits();

 protected:
  TVariant value_;
};

// ---- Object reference -------------------------------------------------------------------------

// Holds an object id as a 32-bit integer; compares and prints as an integer in expressions.
class TqxDRefValue : public TqxValue {
 public:
  explicit TqxDRefValue(TObjId id);       // Value := ObjIdToInt(Id)
  std::string ToString() const override;  // ObjIdToText: "(page,cell)"
  TExpType ValType() const override;      // integerET
};

// ---- Enumeration literal ----------------------------------------------------------------------

class TqxEnumValue : public TqxValue {
 public:
  TqxEnumValue(std::int32_t index, std::string name);  // Value := the ordinal
  const std::string& Name() const { return name_; }
  std::string ToString() const override;  // Name
  TExpType ValType() const override;      // enumET

 private:
  std::string name_;
};

// ---- Matrix -----------------------------------------------------------------------------------

// Value holds a two-dimensional array indexed from 1; N rows, M columns.
class TqxMatrixValue : public TqxValue {
 public:
  explicit TqxMatrixValue(const TVariant& v);  // SetValue(V)

  std::int32_t N() const { return n_; }
  std::int32_t M() const { return m_; }
  // Empty V: an empty matrix (Value empty, N = M = 0). An array V whose element type code has
  // bit 0 or bit 2 set (integer, single, double, date, Boolean, byte and variant elements) is
  // kept, any other array is replaced by the integer 0; N and M are V's high bounds. A V that is
  // not a two-dimensional array raises EVariantError and leaves the matrix as it was.
  void SetValue(const TVariant& v) override;
  // "[" rows joined by "; " "]", elements of a row joined by "," in the general format with 15
  // significant digits: [1,2; 3,4].
  std::string ToString() const override;
  TExpType ValType() const override;  // matrixET

  // Results are new matrices of doubles indexed from 1; operands are not changed; sizes that do
  // not fit give nullptr.
  static std::unique_ptr<TqxMatrixValue> MatrixAdd(const TqxMatrixValue& a,
                                                   const TqxMatrixValue& b);
  static std::unique_ptr<TqxMatrixValue> MatrixSubtract(const TqxMatrixValue& a,
                                                        const TqxMatrixValue& b);
  // A.N x B.M, each element summed from 0 in double over k = 1..A.M; nullptr unless A.M = B.N.
  static std::unique_ptr<TqxMatrixValue> MatrixMultiply(const TqxMatrixValue& a,
                                                        const TqxMatrixValue& b);
  // Every element times S's value (read as a real).
  static std::unique_ptr<TqxMatrixValue> MatrixScale(const TqxMatrixValue& a, const TqxValue& s);
  static std::unique_ptr<TqxMatrixValue> MatrixTranspose(const TqxMatrixValue& a);
  // True only for equal non-empty sizes and equal elements; two empty matrices are not equal.
  static bool MatrixEqual(const TqxMatrixValue& a, const TqxMatrixValue& b);

 private:
  double Element(std::int32_t i, std::int32_t j) const;  // real form of [i,j]

  std::int32_t n_ = 0;
  std::int32_t m_ = 0;
};

}  // namespace core
