// Run-time values: texts in each real format, literal text of each kind, types and sizes,
// references and enumerations, matrices and their operations, and the variant rules beneath.
#include "core/lang/qx_value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::EConvertError;
using core::EVariantError;
using core::TExpType;
using core::TFloatFormat;
using core::TqxMatrixValue;
using core::TqxValue;
using core::TVarArray;
using core::TVariant;
using core::TVarRelation;
using core::TVarType;

// Puts the process-wide real format back after a test changes it.
class FloatFormatScope {
 public:
  // Reads the three settings one by one through their getters, because the destructor must hand
  // all of them back together in one SetFloatFormat call.
  FloatFormatScope()
      : format_(TqxValue::GetFloatFormat()),
        precision_(TqxValue::GetFloatPrecision()),
        digits_(TqxValue::GetFloatDigits()) {}
  // A destructor also runs when an ASSERT leaves the test early, so a failing test does not pass
  // its format on to the next one.
  ~FloatFormatScope() { TqxValue::SetFloatFormat(format_, precision_, digits_); }

 private:
  TFloatFormat format_;
  std::uint8_t precision_, digits_;
};

// The scope object comes first so that the settings are saved before the loop changes them. The
// three checks after it pin the starting state (fixed, precision 8, 3 digits) on which the "2.500"
// style texts throughout these tests depend.
TEST(Values, RealTextInEachFormat) {
  FloatFormatScope scope;
  EXPECT_EQ(TqxValue::GetFloatFormat(), TFloatFormat::ffFixed);
  EXPECT_EQ(TqxValue::GetFloatPrecision(), 8);
  EXPECT_EQ(TqxValue::GetFloatDigits(), 3);
  // Built once and reused for each format below. The text therefore follows the settings in force
  // when ToString runs, not those in force when the value was made.
  const TqxValue v(TVariant::FromDouble(2.5));
  EXPECT_EQ(v.ToString(), "2.500");
  // A single holds 0.1 as about 0.10000000149. Three digits after the point hide that error, while
  // the 15-digit variant text in the Conversions test shows it.
  EXPECT_EQ(TqxValue(TVariant::FromSingle(0.1f)).ToString(), "0.100");
  struct Case {
    TFloatFormat format;
    // The meaning of the two numbers depends on the format. For ffExponent, precision 4 gives four
    // significant digits (2.500) and digits 2 gives a two-digit exponent (+00). For ffFixed,
    // digits 1 is the count after the point (2.5).
    std::uint8_t precision, digits;
    const char* text;
  } cases[] = {{TFloatFormat::ffGeneral, 15, 0, "2.5"},
               {TFloatFormat::ffExponent, 4, 2, "2.500E+00"},
               {TFloatFormat::ffFixed, 8, 1, "2.5"},
               {TFloatFormat::ffNumber, 8, 2, "2.50"},
               {TFloatFormat::ffCurrency, 8, 2, "$2.50"}};
  for (const Case& c : cases) {
    TqxValue::SetFloatFormat(c.format, c.precision, c.digits);
    EXPECT_EQ(v.ToString(), c.text) << int(c.format);
  }
}

// The requested kind and the resulting kind can differ: real and float text becomes a double,
// short, byte and int text becomes an integer, and enum and char text becomes a string. Unreadable
// real text such as "x" or "1,5" gives no value at all, whereas unreadable integer text raises, as
// the next test shows. Boolean text other than "true" in any letter case reads as false here, so
// "yes" is not an error.
TEST(Values, CreateFromText) {
  struct Case {
    const char* text;
    TExpType kind;
    TExpType valType;  // nullET: no value expected
    // Written in the default real format, so "1e3" is expected as "1000.000". A char keeps just
    // the first character, so "abc" is expected as "a".
    const char* shown;
  } cases[] = {
      {"1e3", TExpType::doubleET, TExpType::doubleET, "1000.000"},
      {" -2.5 ", TExpType::realET, TExpType::doubleET, "-2.500"},
      {"7", TExpType::floatET, TExpType::doubleET, "7.000"},
      {"x", TExpType::doubleET, TExpType::nullET, ""},
      {"", TExpType::realET, TExpType::nullET, ""},
      {"1e999", TExpType::doubleET, TExpType::nullET, ""},
      {"1,5", TExpType::doubleET, TExpType::nullET, ""},
      {"42", TExpType::integerET, TExpType::integerET, "42"},
      {"-7", TExpType::shortET, TExpType::integerET, "-7"},
      {"$1F", TExpType::byteET, TExpType::integerET, "31"},
      {"2147483647", TExpType::intET, TExpType::integerET, "2147483647"},
      {"true", TExpType::booleanET, TExpType::booleanET, "true"},
      {"TRUE", TExpType::booleanET, TExpType::booleanET, "true"},
      {"tRuE", TExpType::booleanET, TExpType::booleanET, "true"},
      {"yes", TExpType::booleanET, TExpType::booleanET, "false"},
      {"abc", TExpType::stringET, TExpType::stringET, "abc"},
      {"Red", TExpType::enumET, TExpType::stringET, "Red"},
      {"abc", TExpType::charET, TExpType::stringET, "a"},
      {"", TExpType::charET, TExpType::stringET, ""},
      {"01.03.2001", TExpType::dateET, TExpType::dateET, "01.03.2001"},
      {"", TExpType::dateET, TExpType::dateET, "30.12.1899"},
      {"[1]", TExpType::matrixET, TExpType::nullET, ""},
      {"1", TExpType::nullET, TExpType::nullET, ""},
  };
  for (const Case& c : cases) {
    // Names the row in any failure message, since the checks below are shared by the whole table.
    SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(int(c.kind)));
    const auto v = TqxValue::CreateFromText(c.text, c.kind);
    // A row marked nullET ends here, before the pointer is dereferenced.
    if (c.valType == TExpType::nullET) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    // ASSERT rather than EXPECT, because the next two lines read through the pointer. A failure
    // ends the whole test, not just this row.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ValType(), c.valType);
    EXPECT_EQ(v->ToString(), c.shown);
  }
  // The shown text is rounded to three digits, so the stored number is compared exactly here.
  EXPECT_EQ(TqxValue::CreateFromText("1e3", TExpType::doubleET)->Value().AsDouble(), 1000.0);
  // Dates are day counts from 30.12.1899, which is why empty date text shows that day. 1 January
  // 2001 is day 36892; adding 31 and 28 days gives 36951 for 1 March.
  EXPECT_EQ(TqxValue::CreateFromText("01.03.2001", TExpType::dateET)->Value().AsDouble(), 36951.0);
}

// Integer kinds report bad text by an exception instead of a null result. The list covers the
// edges: 2147483648 is one past the 32-bit maximum, "$" has no hexadecimal digits, and
// "$123456789" has nine, one more than 32 bits can hold.
TEST(Values, CreateFromBadIntegerTextRaises) {
  for (const char* text : {"x", "4.5", "", "2147483648", "1 2", "$", "$123456789"}) {
    EXPECT_THROW(TqxValue::CreateFromText(text, TExpType::integerET), EConvertError) << text;
  }
  EXPECT_THROW(TqxValue::CreateFromText("x", TExpType::byteET), EConvertError);
  // The text has the right shape but names a day that February does not have, so dates are checked
  // against the calendar too.
  EXPECT_THROW(TqxValue::CreateFromText("31.02.2001", TExpType::dateET), EConvertError);
  // EXPECT_THROW looks at the exception type alone, so a handler is needed to compare the message,
  // which quotes the text as given.
  try {
    TqxValue::CreateFromText("4.5", TExpType::intET);
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'4.5' is not a valid integer value");
  }
}

// A plain TqxValue reports empty, null and array variants alike: nullET, size 0 and the text "?".
// An array gets matrix behaviour through TqxMatrixValue instead.
TEST(Values, TypesSizesAndTexts) {
  struct Case {
    TVariant v;
    TExpType type;
    // Fixed by the type except for strings, whose size here is 5 plus the length: "abc" gives 5 +
    // 3 = 8 and empty text gives 5.
    std::int32_t size;
    const char* text;
  } cases[] = {
      {TVariant(), TExpType::nullET, 0, "?"},
      {TVariant::Null(), TExpType::nullET, 0, "?"},
      {TVariant::FromSmallint(-3), TExpType::shortET, 2, "-3"},
      {TVariant::FromInteger(123456), TExpType::integerET, 4, "123456"},
      {TVariant::FromSingle(1.5f), TExpType::floatET, 4, "1.500"},
      {TVariant::FromDouble(-0.25), TExpType::doubleET, 8, "-0.250"},
      {TVariant::FromDate(36951), TExpType::dateET, 8, "01.03.2001"},
      {TVariant::FromBoolean(true), TExpType::booleanET, 2, "true"},
      {TVariant::FromBoolean(false), TExpType::booleanET, 2, "false"},
      {TVariant::FromByte(200), TExpType::byteET, 1, "200"},
      {TVariant::FromString("abc"), TExpType::stringET, 8, "abc"},
      {TVariant::FromString(""), TExpType::stringET, 5, ""},
      {TVariant::FromArray(TVarArray::Matrix(1, 1)), TExpType::nullET, 0, "?"},
  };
  // The value is built from the variant directly, without passing through CreateFromText, so
  // narrow types keep their own kind: a smallint stays shortET, where text read as shortET became
  // integerET.
  for (const Case& c : cases) {
    const TqxValue v(c.v);
    EXPECT_EQ(v.ValType(), c.type) << c.text;
    EXPECT_EQ(v.DataSize(), c.size) << c.text;
    EXPECT_EQ(v.ToString(), c.text);
  }
}

TEST(Values, ReferenceAndEnumeration) {
  // Two 16-bit numbers share one 32-bit value, the first in the low half: 3 + 2 * 65536 = 131075,
  // shown as (3,2).
  const core::TqxDRefValue ref(3u | (2u << 16));
  EXPECT_EQ(ref.ToString(), "(3,2)");
  EXPECT_EQ(ref.ValType(), TExpType::integerET);
  EXPECT_EQ(ref.Value().AsInteger(), 3 | (2 << 16));
  // Each half is shown unsigned: 65534 does not turn into -2.
  EXPECT_EQ(core::TqxDRefValue(65534u | (1310u << 16)).ToString(), "(65534,1310)");
  // The number and the name are held side by side. ToString gives the name, while Value gives the
  // ordinal 2.
  const core::TqxEnumValue e(2, "Blue");
  EXPECT_EQ(e.ToString(), "Blue");
  EXPECT_EQ(e.ValType(), TExpType::enumET);
  EXPECT_EQ(e.Value().AsInteger(), 2);
  EXPECT_EQ(e.DataSize(), 4);
}

// ---- Matrices ---------------------------------------------------------------------------------

TVariant MatrixOf(std::int32_t rows, std::int32_t cols, std::initializer_list<double> byRows) {
  // The caller must supply rows * cols numbers, since the loop below takes that many from the list
  // without looking at its length.
  TVarArray a = TVarArray::Matrix(rows, cols);
  auto it = byRows.begin();
  // Indices start at 1 in both dimensions. The iterator runs on across rows, so for 2 by 3 the
  // fourth number lands at (2,1).
  for (std::int32_t i = 1; i <= rows; ++i)
    for (std::int32_t j = 1; j <= cols; ++j) a.Put(i, j, TVariant::FromDouble(*it++));
  return TVariant::FromArray(a);
}

TEST(Matrices, TextAndShape) {
  const TqxMatrixValue m(MatrixOf(2, 2, {1, 2, 3, 4}));
  // N is the row count and M the column count. A square matrix cannot tell them apart; the 2 by 3
  // cases in the later tests do.
  EXPECT_EQ(m.N(), 2);
  EXPECT_EQ(m.M(), 2);
  EXPECT_EQ(m.ValType(), TExpType::matrixET);
  // Commas separate the columns of a row and semicolons separate the rows.
  EXPECT_EQ(m.ToString(), "[1,2; 3,4]");
  // Elements do not follow the three-digit process-wide format. They are written with up to 15
  // significant digits, without trailing zeros.
  EXPECT_EQ(TqxMatrixValue(MatrixOf(1, 3, {1.0 / 3, -2.5, 1e20})).ToString(),
            "[0.333333333333333,-2.5,1E20]");
  // An empty variant is accepted and stands for a matrix without dimensions. The braces matter:
  // with parentheses C++ would read this line as a function declaration.
  const TqxMatrixValue empty{TVariant()};
  EXPECT_EQ(empty.N(), 0);
  EXPECT_EQ(empty.M(), 0);
  EXPECT_TRUE(empty.Value().IsEmpty());
  EXPECT_EQ(empty.ToString(), "[]");
  // Column-major storage, as the numerical library receives it.
  const double* data = m.Value().Array().Data();
  // Memory runs down column 1 (1, 3) before column 2 (2, 4), so the second element is 3 although
  // the text shows 2 next.
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[1], 3);
  EXPECT_EQ(data[2], 2);
}

TEST(Matrices, SetValueKeepsNumberArraysOnly) {
  // Element type codes with bit 0 or 2: integers are kept, 16-bit integers are not.
  TVarArray ints(TVarType::varInteger, {{1, 2}, {1, 3}});
  // The remaining five elements are left at zero, which the expected text relies on.
  ints.Put(2, 3, TVariant::FromInteger(7));
  const TqxMatrixValue kept(TVariant::FromArray(ints));
  EXPECT_TRUE(kept.Value().IsArray());
  EXPECT_EQ(kept.ToString(), "[0,0,0; 0,0,7]");
  // An array with an unsuited element type is not refused: its sizes survive but its contents are
  // dropped, and an integer stands in for the array.
  const TqxMatrixValue replaced(
      TVariant::FromArray(TVarArray(TVarType::varSmallint, {{1, 2}, {1, 3}})));
  EXPECT_EQ(replaced.Value().VarType(), TVarType::varInteger);
  EXPECT_EQ(replaced.N(), 2);
  EXPECT_EQ(replaced.M(), 3);
  // N and M still answer for such a value, so having a size does not mean that the elements can be
  // read.
  EXPECT_THROW(replaced.ToString(), EVariantError);  // no elements behind the sizes
  // Not a two-dimensional array: refused, the matrix unchanged.
  TqxMatrixValue m(MatrixOf(1, 1, {5}));
  // A scalar and a one-dimensional array are both refused. The text check after them proves that
  // the old contents were not given up before the new value was judged.
  EXPECT_THROW(m.SetValue(TVariant::FromInteger(3)), EVariantError);
  EXPECT_THROW(m.SetValue(TVariant::FromArray(TVarArray(TVarType::varDouble, {{1, 4}}))),
               EVariantError);
  EXPECT_EQ(m.ToString(), "[5]");
  // The constructor applies the same rule as SetValue, although an empty variant passes, as in the
  // previous test.
  EXPECT_THROW(TqxMatrixValue(TVariant::FromString("x")), EVariantError);
}

TEST(Matrices, Operations) {
  const TqxMatrixValue a(MatrixOf(2, 3, {1, 2, 3, 4, 5, 6}));
  const TqxMatrixValue b(MatrixOf(3, 2, {7, 8, 9, 10, 11, 12}));
  // The inner sizes agree (2 by 3 times 3 by 2), giving 2 by 2. The first element is 1*7 + 2*9 +
  // 3*11 = 58 and the last is 4*8 + 5*10 + 6*12 = 154.
  const auto p = TqxMatrixValue::MatrixMultiply(a, b);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->N(), 2);
  EXPECT_EQ(p->M(), 2);
  EXPECT_EQ(p->ToString(), "[58,64; 139,154]");
  // Three columns against two rows do not fit. Shape errors come back as a null pointer, not an
  // exception, so callers must test the result before using it.
  EXPECT_EQ(TqxMatrixValue::MatrixMultiply(a, a), nullptr);

  const auto sum = TqxMatrixValue::MatrixAdd(a, a);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->ToString(), "[2,4,6; 8,10,12]");
  // Both matrices have six elements, so comparing element counts alone would wrongly let this
  // pass.
  EXPECT_EQ(TqxMatrixValue::MatrixAdd(a, b), nullptr);
  // The sum is twice a, so taking a away gives a back. Small whole numbers are exact in double,
  // which makes the strict comparison possible.
  const auto diff = TqxMatrixValue::MatrixSubtract(*sum, a);
  ASSERT_NE(diff, nullptr);
  EXPECT_TRUE(TqxMatrixValue::MatrixEqual(*diff, a));
  EXPECT_EQ(TqxMatrixValue::MatrixSubtract(a, b), nullptr);

  // The factor may be an integer value while the elements are doubles.
  const auto scaled = TqxMatrixValue::MatrixScale(a, TqxValue(TVariant::FromInteger(-2)));
  EXPECT_EQ(scaled->ToString(), "[-2,-4,-6; -8,-10,-12]");
  const auto t = TqxMatrixValue::MatrixTranspose(a);
  EXPECT_EQ(t->N(), 3);
  EXPECT_EQ(t->M(), 2);
  EXPECT_EQ(t->ToString(), "[1,4; 2,5; 3,6]");
  // Transposing twice restores both shape and order, which would expose a mix-up of rows and
  // columns.
  EXPECT_TRUE(TqxMatrixValue::MatrixEqual(*TqxMatrixValue::MatrixTranspose(*t), a));

  // Operands are left untouched and results are fresh double arrays indexed from 1.
  EXPECT_EQ(a.ToString(), "[1,2,3; 4,5,6]");
  EXPECT_EQ(p->Value().Array().ElemType(), TVarType::varDouble);
  EXPECT_EQ(p->Value().Array().LowBound(1), 1);
  EXPECT_EQ(p->Value().Array().LowBound(2), 1);
}

TEST(Matrices, Equality) {
  const TqxMatrixValue a(MatrixOf(2, 2, {1, 2, 3, 4}));
  EXPECT_TRUE(TqxMatrixValue::MatrixEqual(a, a));
  EXPECT_FALSE(TqxMatrixValue::MatrixEqual(a, TqxMatrixValue(MatrixOf(2, 2, {1, 2, 3, 5}))));
  // The same four numbers in another shape are not equal.
  EXPECT_FALSE(TqxMatrixValue::MatrixEqual(a, TqxMatrixValue(MatrixOf(1, 4, {1, 2, 3, 4}))));
  const TqxMatrixValue empty{TVariant()};
  // A matrix with nothing to compare is not equal even to itself. A false result therefore does
  // not prove that two matrices hold different elements.
  EXPECT_FALSE(TqxMatrixValue::MatrixEqual(empty, empty));
  const TqxMatrixValue zeroRows(TVariant::FromArray(TVarArray::Matrix(0, 3)));
  EXPECT_FALSE(TqxMatrixValue::MatrixEqual(zeroRows, zeroRows));
}

// ---- Variant rules ----------------------------------------------------------------------------

TEST(Variants, Conversions) {
  // An empty variant reads as 0 or as empty text. Null also reads as empty text, but asking it for
  // a number raises.
  EXPECT_EQ(TVariant().AsDouble(), 0);
  EXPECT_EQ(TVariant().AsString(), "");
  EXPECT_EQ(TVariant::Null().AsString(), "");
  EXPECT_THROW(TVariant::Null().AsDouble(), EVariantError);
  // True is -1 as an integer, the Automation convention with all bits set. This is also why true
  // sorts below 0 in the comparison table.
  EXPECT_EQ(TVariant::FromBoolean(true).AsInteger(), -1);
  EXPECT_EQ(TVariant::FromBoolean(true).AsString(), "True");
  EXPECT_EQ(TVariant::FromDouble(2.5).AsInteger(), 2);  // half to even
  EXPECT_EQ(TVariant::FromDouble(3.5).AsInteger(), 4);
  EXPECT_EQ(TVariant::FromDouble(-2.5).AsInteger(), -2);
  // 3e9 is beyond 2147483647, so the conversion raises instead of wrapping round.
  EXPECT_THROW(TVariant::FromDouble(3e9).AsInteger(), EVariantError);
  EXPECT_EQ(TVariant::FromDouble(0.1).AsString(), "0.1");
  EXPECT_EQ(TVariant::FromSingle(0.1f).AsString(), "0.100000001490116");
  EXPECT_EQ(TVariant::FromDate(36951).AsString(), "01.03.2001");
  EXPECT_EQ(TVariant::FromString(" 12 ").AsDouble(), 12);
  EXPECT_EQ(TVariant::FromString("12").AsInteger(), 12);
  // Integer conversion of text goes by way of a real number and rounds half to even, so "12.5"
  // gives 12. CreateFromText is stricter and refuses "4.5" for an integer.
  EXPECT_EQ(TVariant::FromString("12.5").AsInteger(), 12);
  EXPECT_THROW(TVariant::FromString("abc").AsDouble(), EConvertError);
  EXPECT_THROW(TVariant::FromString("abc").AsInteger(), EConvertError);
  EXPECT_TRUE(TVariant::FromString("true").AsBoolean());
  EXPECT_FALSE(TVariant::FromString("False").AsBoolean());
  // Text that is a number counts as true when it is not zero. Text that is neither a number nor a
  // truth word raises EVariantError, unlike failed number conversions, which raise EConvertError.
  EXPECT_TRUE(TVariant::FromString("2").AsBoolean());
  EXPECT_THROW(TVariant::FromString("maybe").AsBoolean(), EVariantError);
  EXPECT_THROW(TVariant::FromArray(TVarArray::Matrix(1, 1)).AsDouble(), EVariantError);
  EXPECT_EQ(TVariant::FromInteger(300).AsType(TVarType::varSmallint).VarType(),
            TVarType::varSmallint);
  // 300 fits a smallint but not a byte, whose largest value is 255.
  EXPECT_THROW(TVariant::FromInteger(300).AsType(TVarType::varByte), EVariantError);
}

TEST(Variants, Comparison) {
  using R = TVarRelation;
  struct Case {
    TVariant a, b;
    // How a stands to b. Text against a number compares as numbers, so "10" is greater than 9,
    // while two texts compare by character code, so "10" is less than "9" and "B" (66) less than
    // "a" (97). Codes count as unsigned: 0xC0 is 192, above "z" at 122. Null sorts below the other
    // values and equals itself.
    R relation;
  } cases[] = {
      {TVariant::FromInteger(1), TVariant::FromInteger(2), R::vrLessThan},
      {TVariant::FromInteger(2), TVariant::FromDouble(1.5), R::vrGreaterThan},
      {TVariant::FromInteger(2), TVariant::FromDouble(2.0), R::vrEqual},
      {TVariant::FromSmallint(5), TVariant::FromByte(5), R::vrEqual},
      {TVariant::FromInteger(2147483647), TVariant::FromInteger(-2147483647), R::vrGreaterThan},
      {TVariant::FromString("10"), TVariant::FromInteger(9), R::vrGreaterThan},
      {TVariant::FromDouble(2.5), TVariant::FromString("2.5"), R::vrEqual},
      {TVariant::FromString("10"), TVariant::FromString("9"), R::vrLessThan},
      {TVariant::FromString("ab"), TVariant::FromString("abc"), R::vrLessThan},
      {TVariant::FromString("B"), TVariant::FromString("a"), R::vrLessThan},
      {TVariant::FromString("\xC0"), TVariant::FromString("z"), R::vrGreaterThan},
      {TVariant::FromDate(36951), TVariant::FromInteger(36952), R::vrLessThan},
      {TVariant::FromBoolean(true), TVariant::FromInteger(0), R::vrLessThan},
      {TVariant(), TVariant::FromInteger(0), R::vrEqual},
      {TVariant(), TVariant::FromString(""), R::vrEqual},
      {TVariant(), TVariant::FromDouble(-1), R::vrGreaterThan},
      {TVariant::Null(), TVariant::Null(), R::vrEqual},
      {TVariant::Null(), TVariant(), R::vrLessThan},
      {TVariant::FromInteger(-5), TVariant::Null(), R::vrGreaterThan},
  };
  for (const Case& c : cases) {
    // AsString is usable in the message for each row, as even null gives empty text instead of
    // raising.
    EXPECT_EQ(core::VarCompare(c.a, c.b), c.relation) << c.a.AsString() << " vs " << c.b.AsString();
  }
  EXPECT_THROW(core::VarCompare(TVariant::FromString("x"), TVariant::FromInteger(1)),
               EConvertError);
  EXPECT_THROW(core::VarCompare(MatrixOf(1, 1, {1}), TVariant::FromInteger(1)), EVariantError);
  // NaN has no order against any number, so the comparison raises instead of returning one of the
  // relations.
  EXPECT_THROW(core::VarCompare(TVariant::FromDouble(std::nan("")), TVariant::FromInteger(1)),
               EVariantError);
}

TEST(Variants, ArraysAreValues) {
  TVariant a = MatrixOf(1, 2, {1, 2});
  TVariant b = a;
  // Writing through the copy must leave the source alone. The two reads that follow see 1 in a and
  // 9 in b at the same position.
  b.MutableArray().Put(1, 1, TVariant::FromDouble(9));
  EXPECT_EQ(a.Array().Get(1, 1).AsDouble(), 1);
  EXPECT_EQ(b.Array().Get(1, 1).AsDouble(), 9);
  EXPECT_THROW(a.Array().Get(2, 1), EVariantError);
  // The number of indices must match the number of dimensions: one index into a matrix is refused,
  // as is asking for the bound of a third dimension.
  EXPECT_THROW(a.Array().Get(1), EVariantError);
  EXPECT_THROW(a.Array().HighBound(3), EVariantError);

  // Elements of type varVariant keep the type that was put in, and a place not yet written reads
  // as empty. The bounds are 0 to 2, so arrays need not start at 1.
  TVarArray v(TVarType::varVariant, {{0, 2}});
  v.Put(0, TVariant::FromString("s"));
  v.Put(2, TVariant::FromInteger(4));
  EXPECT_EQ(v.Get(0).AsString(), "s");
  EXPECT_EQ(v.Get(2).VarType(), TVarType::varInteger);
  EXPECT_TRUE(v.Get(1).IsEmpty());
  // The raw pointer is for plain numbers, so an array of variants refuses to give one.
  EXPECT_THROW(v.Data(), EVariantError);
  EXPECT_THROW(TVarArray(TVarType::varString, {{1, 2}}), EVariantError);
  // An upper bound this far below the lower one is refused, although a matrix of zero rows can be
  // made, as the Equality test does.
  EXPECT_THROW(TVarArray(TVarType::varDouble, {{1, -5}}), EVariantError);

  TVarArray ints(TVarType::varInteger, {{1, 2}});
  ints.Put(1, TVariant::FromDouble(2.5));  // stored as its element type
  EXPECT_EQ(ints.Get(1).VarType(), TVarType::varInteger);
  EXPECT_EQ(ints.Get(1).AsInteger(), 2);
}

TEST(Variants, TextToNumbers) {
  double r = 0;
  EXPECT_TRUE(core::TryTextToFloat("1e3", r));
  EXPECT_EQ(r, 1000);
  EXPECT_TRUE(core::TryTextToFloat("+.5", r));
  EXPECT_EQ(r, 0.5);
  EXPECT_TRUE(core::TryTextToFloat("5.", r));
  EXPECT_EQ(r, 5);
  // Underflow counts as success and gives 0, while overflow ("1e400" in the list below) counts as
  // failure.
  EXPECT_TRUE(core::TryTextToFloat("1e-400", r));
  EXPECT_EQ(r, 0);
  // Hexadecimal, "inf" and "nan" are in the list because the C library's own parser accepts them;
  // here they must fail, along with a bare exponent and an exponent without digits.
  for (const char* bad :
       {"", ".", "e3", "1e", "1e+", "1.2.3", "1,5", "0x10", "inf", "nan", "1e400", "- 1"})
    EXPECT_FALSE(core::TryTextToFloat(bad, r)) << bad;
  std::int32_t i = 0;
  EXPECT_TRUE(core::TryStrToInt("-2147483648", i));
  // Spelled as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not give an int.
  EXPECT_EQ(i, -2147483647 - 1);
  // Hexadecimal text may fill all 32 bits, and the pattern is then read as signed: $FFFFFFFF gives
  // -1.
  EXPECT_TRUE(core::TryStrToInt("$FFFFFFFF", i));
  EXPECT_EQ(i, -1);
  // Leading spaces and a plus sign are accepted, but "12 " in the list below shows that a trailing
  // space is not.
  EXPECT_TRUE(core::TryStrToInt("  +12", i));
  EXPECT_EQ(i, 12);
  for (const char* bad : {"12 ", "1e3", "-", "$G", "99999999999"})
    EXPECT_FALSE(core::TryStrToInt(bad, i)) << bad;
}

}  // namespace
