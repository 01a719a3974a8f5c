// The built-in function library without the numerical library: formal parameters, the error and
// its messages, elementary mathematics with its guards and floating-point errors, random numbers,
// the LIKE test, value text, matrix routines and table files.
#include "core/lang/qx_pdf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tests/core/lang/qx_pdf_test_support.h"
#include "tests/platform/test_support.h"

namespace {

using core::EInvalidOp;
using core::EOverflow;
using core::EZeroDivide;
using core::pdfException;
using core::TExpType;
using core::TExpTypeSet;
using core::TVarArray;
using core::TVariant;
using core::TVarType;

constexpr double kPi = std::numbers::pi;

using qxtest::Matrix;
using qxtest::PdfErrorOf;

// The rows of a matrix.
std::vector<std::vector<double>> RowsOf(const TVariant& v) {
  // Bounds come from the array and elements count from 1. The result compares shape and values at
  // once, but without rows the column count is lost: 0 x 3 and 0 x 0 both give an empty list, so
  // empty matrices are checked through MatrixSize or IsMatrixValue.
  const TVarArray& a = v.Array();
  std::vector<std::vector<double>> rows(a.HighBound(1));
  for (std::int32_t i = 1; i <= a.HighBound(1); ++i)
    for (std::int32_t j = 1; j <= a.HighBound(2); ++j) rows[i - 1].push_back(a.GetReal(i, j));
  return rows;
}

using TRows = std::vector<std::vector<double>>;

// ---- Formal parameters --------------------------------------------------------------------------

TEST(PdfFormalParams, TypeSets) {
  // The masks pin the numeric order of the kinds: 0x1FC has bits 2 to 8 set, 0x3FFFC bits 2 to 17.
  // A kind inserted in between would shift them and show up here.
  EXPECT_EQ(core::NumberTypes.Bits(), 0x1FCu);   // realET .. intET
  EXPECT_EQ(core::ValueTypes.Bits(), 0x3FFFCu);  // realET .. signalET
  // A vector counts as a matrix, a general array does not; it belongs to ArrayTypes.
  EXPECT_TRUE(core::MatrixTypes.Contains(TExpType::vectorET));
  EXPECT_FALSE(core::MatrixTypes.Contains(TExpType::arrayET));
  EXPECT_TRUE(core::ArrayTypes.Contains(TExpType::arrayET));
  EXPECT_TRUE(core::TextTypes.Contains(TExpType::charET));
  EXPECT_FALSE(core::ValueTypes.Contains(TExpType::instanceET));
}

TEST(PdfFormalParams, MakeFormalParamTypesByKind) {
  struct TCase {
    TExpType kind;
    TExpTypeSet types;
  };
  // A declared kind accepts its whole family: floatET takes every number type, byteET every
  // integer type, charET every text type. booleanET, enumET and listET accept only themselves. The
  // last four kinds yield an empty set.
  const TCase cases[] = {
      {TExpType::floatET, core::NumberTypes},
      {TExpType::doubleET, core::NumberTypes},
      {TExpType::integerET, core::IntegerTypes},
      {TExpType::byteET, core::IntegerTypes},
      {TExpType::shortET, core::IntegerTypes},
      {TExpType::booleanET, {TExpType::booleanET}},
      {TExpType::enumET, {TExpType::enumET}},
      {TExpType::charET, core::TextTypes},
      {TExpType::stringET, core::TextTypes},
      {TExpType::vectorET, core::MatrixTypes},
      {TExpType::matrixET, core::MatrixTypes},
      {TExpType::listET, {TExpType::listET}},
      {TExpType::realET, {}},
      {TExpType::intET, {}},
      {TExpType::signalET, {}},
      {TExpType::dateET, {}},
  };
  for (const TCase& c : cases) {
    // Given a kind alone, the parameter has no type definition, hence the null check.
    const auto param = core::MakeFormalParam(c.kind);
    EXPECT_EQ(param->Types(), c.types) << static_cast<int>(c.kind);
    EXPECT_EQ(param->TypeDef(), nullptr);
  }
}

// A stand-in for a type definition: the parameter never looks inside, it only releases it.
std::vector<core::TTypeDef*> gReleased;
// A plain function pointer serves as the release function and cannot carry state, so the calls are
// recorded in a global list that the test clears first.
void RecordRelease(core::TTypeDef* typeDef) { gReleased.push_back(typeDef); }

TEST(PdfFormalParams, ParameterReleasesItsTypeDefOnce) {
  gReleased.clear();
  int token = 0;
  // Only the address of token matters, as a distinct pointer value; it must not be dereferenced as
  // a type definition.
  auto* typeDef = reinterpret_cast<core::TTypeDef*>(&token);
  {
    // Ownership passes to the parameter together with the release function. Nothing may be
    // released while the parameter lives, and exactly one release must follow when the block ends.
    auto param =
        core::MakeFormalParam(TExpType::matrixET, core::TTypeDefRef(typeDef, {&RecordRelease}));
    EXPECT_EQ(param->TypeDef(), typeDef);
    EXPECT_TRUE(gReleased.empty());
  }
  // Stops the test on a wrong count, because the next line reads the first element.
  ASSERT_EQ(gReleased.size(), 1u);
  EXPECT_EQ(gReleased[0], typeDef);

  // Drops the entry of the first half, which would otherwise look like a release by the parameter
  // below.
  gReleased.clear();
  { core::TIndependentPar independent({TExpType::doubleET}); }
  EXPECT_TRUE(gReleased.empty());  // no definition, nothing released
}

TEST(PdfFormalParams, RolesAreTheClasses) {
  // All three are held through the common base, so the role can be read only from the dynamic
  // type, which is how the casts below tell them apart.
  std::vector<std::unique_ptr<core::TFormalParam>> params;
  params.push_back(std::make_unique<core::TOptionalFormalParam>(core::IntegerTypes));
  params.push_back(std::make_unique<core::TFormalParamSet>(core::NumberTypes));
  params.push_back(std::make_unique<core::TIndependentFun>(core::NumberTypes));
  EXPECT_NE(dynamic_cast<core::TOptionalFormalParam*>(params[0].get()), nullptr);
  // The roles are separate classes: a parameter set is not an optional parameter as well.
  EXPECT_EQ(dynamic_cast<core::TOptionalFormalParam*>(params[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<core::TFormalParamSet*>(params[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<core::TIndependentFun*>(params[2].get()), nullptr);
  // The accepted types stay readable through the base class.
  EXPECT_EQ(params[0]->Types(), core::IntegerTypes);
}

// ---- Errors -------------------------------------------------------------------------------------

TEST(PdfErrors, MessageTable) {
  const char* const texts[] = {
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
  // Ties this list to the library's count: a message added on one side only stops the build
  // instead of shifting the codes unnoticed.
  static_assert(std::size(texts) == core::kPdfMessageCount);
  // Codes start at 1, the list at 0, so code 5 is texts[4], "Invalid row index". Code 10 has an
  // empty text and still keeps both separators.
  for (int code = 1; code <= core::kPdfMessageCount; ++code) {
    EXPECT_EQ(PdfErrorOf([&] { core::RaisePdfError("fun", code, "d"); }),
              std::string("fun: ") + texts[code - 1] + " d");
  }
}

TEST(PdfErrors, TextForms) {
  // The form is name, colon, blank, text, blank, detail. The blank before the detail stays when
  // the detail is empty or omitted, which explains the blanks at the end of many expected
  // messages.
  EXPECT_EQ(PdfErrorOf([] { core::RaisePdfError("row", 5, ""); }), "row: Invalid row index ");
  EXPECT_EQ(PdfErrorOf([] { core::RaisePdfError("M_Initialize", 7); }),
            "M_Initialize: _MATHQXS.DLL not found ");
  // The text of code 10 is empty, so only the two separating blanks remain after the colon.
  EXPECT_EQ(PdfErrorOf([] { core::RaisePdfError("inv", 10); }), "inv:  ");
  // Code 0 bypasses the table: the detail follows the colon directly, without a second blank.
  EXPECT_EQ(PdfErrorOf([] { core::RaisePdfError("arcsin", 0, "|X|>1"); }), "arcsin: |X|>1");
  // A code outside the table does not fail; it acts like an empty text and leaves two blanks
  // before the detail.
  EXPECT_EQ(PdfErrorOf([] { core::RaisePdfError("f", 99, "x"); }), "f:  x");
}

TEST(PdfErrors, FloatingPointErrors) {
  EXPECT_STREQ(EInvalidOp().what(), "Invalid floating point operation");
  EXPECT_STREQ(EZeroDivide().what(), "Floating point division by zero");
  EXPECT_STREQ(EOverflow().what(), "Floating point overflow");
  // A finite value passes through unchanged, not-a-number becomes an invalid operation, and an
  // infinity of either sign becomes an overflow.
  EXPECT_EQ(core::CheckFloatResult(2.5), 2.5);
  EXPECT_THROW(core::CheckFloatResult(std::nan("")), EInvalidOp);
  EXPECT_THROW(core::CheckFloatResult(-HUGE_VAL), EOverflow);
}

// ---- Elementary mathematics ---------------------------------------------------------------------

TEST(PdfElementary, RealPower) {
  struct TCase {
    double x, y, expected;
  };
  // The special cases: 0 ** 0 is 1, and a negative base gives 0 even for a whole exponent, so -8
  // ** -1 is 0 and not -0.125. Results too small for a double, such as 10 ** -400, become 0
  // without an error, while the smallest positive double still has a proper square root.
  const TCase cases[] = {
      {0, 0, 1},     {-8, 1.0 / 3, 0}, {2, -1, 0.5},   {4.9e-324, 0.5, 2.2227587494850775e-162},
      {2, 10, 1024}, {9, 0.5, 3},      {5, 0, 1},      {-8, -1, 0},
      {10, -400, 0}, {10, -5000, 0},   {4, -0.5, 0.5}, {1e-323, 2, 0},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(core::RealPower(c.x, c.y), c.expected) << c.x << " ** " << c.y;
  // A zero base with a negative exponent divides by zero; the reciprocal of a power past the
  // doubles' range is an overflow, not 1e308.
  EXPECT_THROW(core::RealPower(0, -1), EZeroDivide);
  EXPECT_THROW(core::RealPower(0, -0.5), EZeroDivide);
  // The double with bits 2 is about 9.88e-324. It is not zero, so this is no division by zero, but
  // its reciprocal of about 1e323 exceeds the largest double, about 1.8e308.
  EXPECT_THROW(core::RealPower(std::bit_cast<double>(std::uint64_t{2}), -1), EOverflow);
  EXPECT_THROW(core::RealPower(1e-200, -2), EOverflow);
  EXPECT_THROW(core::RealPower(10, 400), EOverflow);
  EXPECT_THROW(core::RealPower(1e-155, -2), EOverflow);  // 1 / 1e-310 is past the doubles
}

TEST(PdfElementary, ArcFunctionGuards) {
  // The ends must come out exactly, hence the plain equality; inner values may differ by rounding.
  EXPECT_EQ(core::ArcSinChecked(1), kPi / 2);
  EXPECT_EQ(core::ArcSinChecked(-1), -kPi / 2);
  EXPECT_DOUBLE_EQ(core::ArcSinChecked(0.5), kPi / 6);
  EXPECT_EQ(core::ArcSinChecked(0), 0);
  // The guard has no tolerance: an argument only slightly above 1 is refused as well.
  EXPECT_EQ(PdfErrorOf([] { core::ArcSinChecked(1.0000001); }), "arcsin: |X|>1");
  EXPECT_EQ(PdfErrorOf([] { core::ArcSinChecked(-2); }), "arcsin: |X|>1");

  EXPECT_EQ(core::ArcCosChecked(0), kPi / 2);
  EXPECT_EQ(core::ArcCosChecked(1), 0);
  EXPECT_DOUBLE_EQ(core::ArcCosChecked(-1), kPi);
  // A negative argument must land above pi / 2. The plain arctangent of sqrt(1 - x * x) / x would
  // give -pi / 3 here, which is the result less pi.
  EXPECT_DOUBLE_EQ(core::ArcCosChecked(-0.5), 2 * kPi / 3);
  EXPECT_DOUBLE_EQ(core::ArcCosChecked(0.5), kPi / 3);
  EXPECT_EQ(PdfErrorOf([] { core::ArcCosChecked(1.5); }), "arccos: |X|>1");
}

TEST(PdfElementary, TangentsAndLogarithm) {
  // The double nearest to pi / 2 is slightly smaller than the true value, so the tangent is huge,
  // about 1.6e16, but finite and positive.
  const double t = core::TanOf(kPi / 2);
  EXPECT_TRUE(std::isfinite(t));
  EXPECT_GT(t, 1e15);
  EXPECT_DOUBLE_EQ(core::TanOf(kPi / 4), 1);
  EXPECT_DOUBLE_EQ(core::CotanOf(kPi / 4), 1);
  // sin 0 is below 1e-323: the divisor becomes the double with bits 20 and 1 / 9.88e-323 overflows.
  EXPECT_THROW(core::CotanOf(0), EOverflow);

  // Powers of ten must give whole numbers exactly; a quotient of rounded natural logarithms could
  // miss 3 by one bit.
  EXPECT_EQ(core::Log10Checked(100), 2);
  EXPECT_EQ(core::Log10Checked(1000), 3);
  // Zero gives a fixed lower limit instead of minus infinity. The double with bits 2 has a true
  // logarithm of about -323.005 and ends at the same limit.
  EXPECT_EQ(core::Log10Checked(0), -323);
  EXPECT_EQ(core::Log10Checked(std::bit_cast<double>(std::uint64_t{2})), -323);
  EXPECT_EQ(PdfErrorOf([] { core::Log10Checked(-1); }), "lg: X<0");

  EXPECT_DOUBLE_EQ(core::RadToDegree(kPi), 180);
  EXPECT_DOUBLE_EQ(core::DegreeToRad(180), kPi);
  // 1e308 * 180 / pi is about 5.7e309, past the largest double.
  EXPECT_THROW(core::RadToDegree(1e308), EOverflow);
  EXPECT_EQ(core::SignOfReal(-0.5), -1);
  EXPECT_EQ(core::SignOfReal(0.0), 0);
  EXPECT_EQ(core::SignOfReal(3), 1);
}

TEST(PdfElementary, HyperbolicFunctions) {
  EXPECT_DOUBLE_EQ(core::SinhOf(1), std::sinh(1.0));
  EXPECT_EQ(core::CoshOf(0), 1);
  EXPECT_DOUBLE_EQ(core::TanhOf(0.5), std::tanh(0.5));
  // Intermediate results are extended: e^710 does not overflow, the half of it fits a double.
  EXPECT_DOUBLE_EQ(core::SinhOf(710), std::sinh(710.0));
  // The numerator and denominator differ by far less than a double can show, so the quotient is
  // exactly 1.
  EXPECT_EQ(core::TanhOf(1000), 1);
  EXPECT_EQ(core::TanhOf(-1000), -1);
  // Half of e^711 is about 3.04e308, which no longer fits. For 710 it was about 1.12e308, which
  // does.
  EXPECT_THROW(core::SinhOf(711), EOverflow);
  // Past the range of e^X as well: +-1.
  EXPECT_EQ(core::TanhOf(12000), 1);
  EXPECT_EQ(core::TanhOf(-12000), -1);

  EXPECT_EQ(core::ArSinhOf(0), 0);
  EXPECT_DOUBLE_EQ(core::ArSinhOf(2), std::asinh(2.0));
  // In ln(x + sqrt(x * x + 1)) a large negative x cancels against the root: -1e10 + 1e10 leaves
  // nothing to take a logarithm of. This case guards the accuracy on the negative side.
  EXPECT_DOUBLE_EQ(core::ArSinhOf(-1e10), std::asinh(-1e10));
  // The square of 1e200 is 1e400, beyond a double, so the intermediate result must not be held in
  // one.
  EXPECT_DOUBLE_EQ(core::ArSinhOf(1e200), std::asinh(1e200));
  EXPECT_EQ(core::ArCoshOf(1), 0);
  EXPECT_DOUBLE_EQ(core::ArCoshOf(3), std::acosh(3.0));
  // Both arguments lie below the range, for different reasons in ln(x + sqrt(x * x - 1)): 0.5
  // makes the root's argument negative, while -2 has a real root of about 1.73 but leaves a
  // negative sum for the logarithm.
  EXPECT_THROW(core::ArCoshOf(0.5), EInvalidOp);
  EXPECT_THROW(core::ArCoshOf(-2), EInvalidOp);

  // At +-1 the quotient's divisor is zero.
  EXPECT_THROW(core::ArTanhOf(1), EZeroDivide);
  EXPECT_THROW(core::ArTanhOf(-1), EZeroDivide);
  // Beyond +-1 there is no error: the quotient (1 + 2) / (1 - 2) is -3 and its magnitude 3 enters
  // the logarithm. std::atanh has no real value there, so the expected result is written out.
  EXPECT_DOUBLE_EQ(core::ArTanhOf(2), 0.5 * std::log(3.0));
  EXPECT_DOUBLE_EQ(core::ArTanhOf(0.5), std::atanh(0.5));
  EXPECT_DOUBLE_EQ(core::ArTanhOf(-0.5), -std::atanh(0.5));
  EXPECT_THROW(core::ArTanhOf(std::nan("")), EInvalidOp);
}

// ---- Random numbers -----------------------------------------------------------------------------

TEST(PdfRandom, DrawsLieOnTheGridAndRepeatFromASeed) {
  // The generator's state is shared, so a fixed seed makes the statistics below the same in every
  // run.
  core::SetRandomSeed(12345);
  std::vector<double> first;
  double sum = 0;
  for (int k = 0; k < 20000; ++k) {
    const double u = core::UniformRandom(2, 3);
    ASSERT_GE(u, 2);
    // Draws are 2 plus a whole number of millionths, so the upper end 3 is not reached and the
    // largest value is one step below it.
    ASSERT_LE(u, 2.999999);
    // The distance from 2 counted in grid steps must be a whole number; the small tolerance covers
    // the rounding of u and of the subtraction.
    const double steps = (u - 2) * 1e6;
    ASSERT_NEAR(steps, std::round(steps), 1e-6);
    sum += u;
    if (k < 5) first.push_back(u);
  }
  // The mean of 20000 uniform draws scatters by about 0.002, so 0.01 leaves wide room while a
  // shifted range would still fail.
  EXPECT_NEAR(sum / 20000, 2.5, 0.01);

  // The same seed must restart the sequence from its first value, whatever was drawn in between.
  core::SetRandomSeed(12345);
  for (double u : first) EXPECT_EQ(core::UniformRandom(2, 3), u);
}

TEST(PdfRandom, NormalAndExponentialRanges) {
  core::SetRandomSeed(7);
  double sum = 0;
  double sumSq = 0;
  const int count = 20000;
  for (int k = 0; k < count; ++k) {
    const double x = core::NormalRandom(10, 2);
    // The draws are cut off: no value lies further from the mean than sqrt(2) * 2 * 3, about 8.49,
    // for a deviation of 2.
    ASSERT_LE(std::fabs(x - 10), 1.4142135624 * 2 * 3 + 1e-9);
    sum += x;
    // Squares are taken about the requested mean 10, not the sample's own, so the root below is
    // checked directly against the requested deviation 2.
    sumSq += (x - 10) * (x - 10);
  }
  EXPECT_NEAR(sum / count, 10, 0.05);
  EXPECT_NEAR(std::sqrt(sumSq / count), 2, 0.05);

  double esum = 0;
  for (int k = 0; k < count; ++k) {
    const double x = core::ExponRandom(4);
    ASSERT_GE(x, 0);
    // The largest draw belongs to a uniform value of one millionth: -ln(1e-6) / 4 is about 3.454.
    ASSERT_LE(x, -std::log(1e-6) / 4 + 1e-9);
    esum += x;
  }
  // The argument is a rate and not a mean, so 4 gives a mean of 1 / 4.
  EXPECT_NEAR(esum / count, 0.25, 0.01);
  // A zero rate divides by zero (or makes 0 / 0 when the draw is 0).
  EXPECT_THROW(core::ExponRandom(0), core::EMathError);
}

// ---- Text ---------------------------------------------------------------------------------------

TEST(PdfText, MatchLike) {
  struct TCase {
    const char* s;
    const char* pattern;
    bool match;
  };
  // % stands for any run of characters, also an empty one, and _ for exactly one. Without
  // wildcards the whole text must agree, case included, but an empty pattern matches everything.
  // "abXab" with "%ab" needs a second try, as the first "ab" is not at the end. "aba" with "ab%ab"
  // fails because the two parts may not share the middle letters.
  const TCase cases[] = {
      {"abc", "a%", true},      {"abc", "%c", true},    {"abXab", "%ab", true},
      {"abc", "a_c", true},     {"ab", "a_c", false},   {"", "", true},
      {"anything", "", true},   {"abc", "abc", true},   {"abcd", "abc", false},
      {"xabc", "abc", false},   {"abc", "ABC", false},  {"abc", "%", true},
      {"", "%", true},          {"abc", "a%b%c", true}, {"aXbYc", "a%b%c", true},
      {"acb", "a%b%c", false},  {"a", "a%a", false},    {"aa", "a%a", true},
      {"abcab", "%b_a%", true}, {"abc", "%x%", false},  {"abab", "ab%ab", true},
      {"aba", "ab%ab", false},  {"abc", "___", true},   {"abc", "____", false},
      {"abXabY", "%ab", false}, {"abc", "%abc%", true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(core::MatchLike(c.s, c.pattern), c.match) << c.s << " LIKE " << c.pattern;
}

TEST(PdfText, ValueToText) {
  // An unset value shows as "?", unlike Null in the last line, which gives an empty text.
  EXPECT_EQ(core::ValueToText(TVariant()), "?");
  // Commas separate the elements of a row and semicolons the rows.
  EXPECT_EQ(core::ValueToText(Matrix({{1, 2}, {3, 4}})), "[1,2;3,4]");
  EXPECT_EQ(core::ValueToText(Matrix({{0.5}, {1.0 / 3}})), "[0.5;0.33333333]");
  EXPECT_EQ(core::ValueToText(Matrix({})), "[]");
  EXPECT_EQ(core::ValueToText(TVariant::FromDouble(1.0 / 3)), "0.33333333");
  // Numbers keep eight significant digits: 123456789 rounds to 1.2345679 and, having nine digits
  // before the point, moves to exponent form.
  EXPECT_EQ(core::ValueToText(TVariant::FromDouble(123456789)), "1.2345679E8");
  // 0.1f widened to double is 0.100000001490116; the limit of eight digits hides the difference.
  EXPECT_EQ(core::ValueToText(TVariant::FromSingle(0.1f)), "0.1");
  EXPECT_EQ(core::ValueToText(TVariant::FromBoolean(true)), "true");
  EXPECT_EQ(core::ValueToText(TVariant::FromBoolean(false)), "false");
  EXPECT_EQ(core::ValueToText(TVariant::FromInteger(-42)), "-42");
  // Blanks are cut at both ends, those inside the text stay.
  EXPECT_EQ(core::ValueToText(TVariant::FromString("  a b  ")), "a b");
  EXPECT_EQ(core::ValueToText(TVariant::Null()), "");
}

TEST(PdfText, MainWinHandleFromTheInstalledFunction) {
  EXPECT_EQ(core::MainWinHandle(), 0u);
  // Installing a function hands back the previous one. It is put back at the end because the
  // setting is shared by the whole program.
  auto previous = core::SetMainWinHandleFunc([] { return std::uintptr_t{0x1234}; });
  EXPECT_EQ(core::MainWinHandle(), 0x1234u);
  core::SetMainWinHandleFunc(std::move(previous));
  EXPECT_EQ(core::MainWinHandle(), 0u);
}

// ---- Matrices -----------------------------------------------------------------------------------

TEST(PdfMatrix, MatrixAndVectorTests) {
  EXPECT_TRUE(core::IsMatrixValue(Matrix({{1, 2}})));
  // A vector is a matrix with one column; a single row does not qualify.
  EXPECT_TRUE(core::IsVectorValue(Matrix({{1}, {2}})));
  EXPECT_FALSE(core::IsVectorValue(Matrix({{1, 2}})));
  EXPECT_FALSE(core::IsMatrixValue(TVariant::FromDouble(1)));
  EXPECT_FALSE(core::IsMatrixValue(TVariant()));
  // A matrix needs two dimensions, both counted from 1, and double elements. The three arrays from
  // here on each break one of these rules: one dimension only, rows counted from 0, integer
  // elements.
  EXPECT_FALSE(core::IsMatrixValue(TVariant::FromArray(TVarArray(TVarType::varDouble, {{1, 3}}))));
  EXPECT_FALSE(
      core::IsMatrixValue(TVariant::FromArray(TVarArray(TVarType::varDouble, {{0, 1}, {1, 2}}))));
  EXPECT_FALSE(
      core::IsMatrixValue(TVariant::FromArray(TVarArray(TVarType::varInteger, {{1, 2}, {1, 2}}))));

  // The second argument picks the dimension: 1 for rows, 2 for columns.
  EXPECT_EQ(core::MatrixSize(Matrix({{1, 2, 3}, {4, 5, 6}}), 1), 2);
  EXPECT_EQ(core::MatrixSize(Matrix({{1, 2, 3}, {4, 5, 6}}), 2), 3);
  EXPECT_EQ(PdfErrorOf([] { core::MatrixSize(TVariant::FromDouble(1), 1); }),
            "size: Operand is not a matrix ");
}

TEST(PdfMatrix, EyeZerosOnes) {
  EXPECT_EQ(RowsOf(core::EyeMatrix(3)), (TRows{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  EXPECT_EQ(RowsOf(core::ZerosMatrix(2, 3)), (TRows{{0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(RowsOf(core::OnesMatrix(3, 1)), (TRows{{1}, {1}, {1}}));
  // A matrix without rows is still a matrix. RowsOf could not show its column count, so the type
  // test is used.
  EXPECT_TRUE(core::IsMatrixValue(core::ZerosMatrix(0, 3)));
}

// A negative size is out of the function's range, said with its name and the size asked for.
TEST(PdfMatrix, NegativeSizesNameTheFunctionAndTheSize) {
  const std::string range = ": Argument is out of the function range of definition ";
  EXPECT_EQ(PdfErrorOf([] { core::ZerosMatrix(-1, 2); }), "zeros" + range + "(matrix of -1 x 2)");
  EXPECT_EQ(PdfErrorOf([] { core::OnesMatrix(2, -3); }), "ones" + range + "(matrix of 2 x -3)");
  // The smallest int is written as a difference because 2147483648 does not fit an int before the
  // minus sign is applied. The identity matrix takes one size and reports it for both dimensions.
  EXPECT_EQ(PdfErrorOf([] { core::EyeMatrix(-2147483647 - 1); }),
            "eye" + range + "(matrix of -2147483648 x -2147483648)");
  EXPECT_EQ(PdfErrorOf([] { core::SubMatrix(Matrix({{1, 2}}), 1, 1, 1, -1); }),
            "submatrix" + range + "(matrix of 1 x -1)");
  // Empty sizes stay allowed.
  EXPECT_EQ(core::MatrixSize(core::OnesMatrix(0, 0), 2), 0);
}

TEST(PdfMatrix, OneCapOnMatrixElementsRefusesBeforeAllocating) {
  // 65536 x 65536 doubles would be 32 GB: refused with the function's name, nothing allocated.
  const std::string big = "Matrix of 65536 x 65536 elements exceeds the limit of 4194304 elements";
  // The element count is 2^32, which is 0 in 32 bits. The product has to be formed in a wider
  // type, or the check would take this matrix for an empty one.
  EXPECT_EQ(PdfErrorOf([] { core::EyeMatrix(65536); }), "eye: " + big);
  EXPECT_EQ(PdfErrorOf([] { core::ZerosMatrix(65536, 65536); }), "zeros: " + big);
  EXPECT_EQ(PdfErrorOf([] { core::OnesMatrix(65536, 65536); }), "ones: " + big);
  EXPECT_EQ(PdfErrorOf([] { core::SubMatrix(Matrix({{1}}), 1, 1, 65536, 65536); }),
            "submatrix: " + big);
  // Here a 32-bit product would wrap to -2, again below the limit.
  EXPECT_EQ(PdfErrorOf([] { core::ZerosMatrix(2147483647, 2); }),
            "zeros: Matrix of 2147483647 x 2 elements exceeds the limit of 4194304 elements");
  // The cap itself is allowed; one more element is not.
  EXPECT_EQ(core::MatrixSize(core::ZerosMatrix(2048, 2048), 1), 2048);
  EXPECT_EQ(PdfErrorOf([] { core::ZerosMatrix(4194305, 1); }),
            "zeros: Matrix of 4194305 x 1 elements exceeds the limit of 4194304 elements");
  // Every array holds the same cap.
  try {
    // Called directly, the array raises its own error type without a function name in front. In
    // the cases above the same text comes out as a library error with the name added.
    TVarArray::Matrix(5000, 5000);
    ADD_FAILURE() << "no error";
  } catch (const core::EVariantError& e) {
    EXPECT_STREQ(e.what(), "Matrix of 5000 x 5000 elements exceeds the limit of 4194304 elements");
  }
}

TEST(PdfMatrix, ScalarRowColumn) {
  const TVariant m = Matrix({{1, 2, 3}, {4, 5, 6}});
  // 1 * 4 + 2 * 5 + 3 * 6 = 32.
  EXPECT_EQ(core::ScalarProduct(Matrix({{1}, {2}, {3}}), Matrix({{4}, {5}, {6}})), 32);
  // The detail after the arrow says which operand is at fault.
  EXPECT_EQ(PdfErrorOf([&] { core::ScalarProduct(m, Matrix({{1}})); }),
            "scalar: Operand is not a vector ->X1");
  EXPECT_EQ(PdfErrorOf([&] { core::ScalarProduct(Matrix({{1}}), m); }),
            "scalar: Operand is not a vector ->X2");
  EXPECT_EQ(PdfErrorOf([] {
              core::ScalarProduct(Matrix({{1}}), Matrix({{1}, {2}}));
            }),
            "scalar: Operands have unequal dimensions ");
  // Both operands are ordinary doubles, but their product 1e400 is not, and the result check turns
  // it into an error.
  EXPECT_THROW(core::ScalarProduct(Matrix({{1e200}}), Matrix({{1e200}})), EOverflow);

  EXPECT_EQ(RowsOf(core::MatrixRow(m, 2)), (TRows{{4, 5, 6}}));
  EXPECT_EQ(RowsOf(core::MatrixColumn(m, 3)), (TRows{{3}, {6}}));
  // Indexes run from 1 to the row count, so both 3 and 0 are refused for a matrix of two rows.
  EXPECT_EQ(PdfErrorOf([&] { core::MatrixRow(m, 3); }), "row: Invalid row index ");
  EXPECT_EQ(PdfErrorOf([&] { core::MatrixRow(m, 0); }), "row: Invalid row index ");
  EXPECT_EQ(PdfErrorOf([] { core::MatrixRow(TVariant(), 1); }), "row: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([&] { core::MatrixColumn(m, 4); }), "column: Invalid column index ");
  EXPECT_EQ(PdfErrorOf([] { core::MatrixColumn(TVariant(), 1); }),
            "column: Operand is not a matrix ");
}

TEST(PdfMatrix, SubMatrix) {
  const TVariant m = Matrix({{1, 2}, {3, 4}});
  // The block may reach past the matrix, and what lies outside is filled with zeros: from row 2,
  // column 2 only the 4 exists.
  EXPECT_EQ(RowsOf(core::SubMatrix(m, 2, 2, 2, 2)), (TRows{{4, 0}, {0, 0}}));
  EXPECT_EQ(RowsOf(core::SubMatrix(m, 1, 1, 2, 2)), (TRows{{1, 2}, {3, 4}}));
  EXPECT_EQ(RowsOf(core::SubMatrix(m, 1, 2, 1, 3)), (TRows{{2, 0, 0}}));
  EXPECT_EQ(RowsOf(core::SubMatrix(m, 2, 1, 1, 1)), (TRows{{3}}));
  // The start, unlike the size, must lie inside the matrix; row 3 of 2 is refused although padding
  // could fill the block.
  EXPECT_EQ(PdfErrorOf([&] { core::SubMatrix(m, 3, 1, 1, 1); }), "submatrix: Invalid row index ");
  EXPECT_EQ(PdfErrorOf([&] { core::SubMatrix(m, 1, 0, 1, 1); }),
            "submatrix: Invalid column index ");
  EXPECT_EQ(PdfErrorOf([] { core::SubMatrix(TVariant::FromInteger(1), 1, 1, 1, 1); }),
            "submatrix: Operand is not a matrix ");
}

TEST(PdfMatrix, PutRowAndColumn) {
  const TVariant m = Matrix({{1, 2}, {3, 4}, {5, 6}});
  // The result is a new matrix; the later check of m relies on the source keeping its values.
  EXPECT_EQ(RowsOf(core::PutMatrixRow(m, 2, Matrix({{7, 8}}))), (TRows{{1, 2}, {7, 8}, {5, 6}}));
  EXPECT_EQ(RowsOf(core::PutMatrixColumn(m, 1, Matrix({{7}, {8}, {9}}))),
            (TRows{{7, 2}, {8, 4}, {9, 6}}));
  EXPECT_EQ(RowsOf(m), (TRows{{1, 2}, {3, 4}, {5, 6}}));  // the argument is not changed

  EXPECT_EQ(PdfErrorOf([&] { core::PutMatrixRow(m, 1, TVariant::FromDouble(1)); }),
            "putrow: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([&] {
              core::PutMatrixRow(m, 1, Matrix({{1, 2, 3}}));
            }),
            "putrow: Operands have unequal dimensions ");
  // Two values in a column do not fit a row of two: the shape counts, not the number of elements.
  EXPECT_EQ(PdfErrorOf([&] {
              core::PutMatrixRow(m, 1, Matrix({{1}, {2}}));
            }),
            "putrow: Operands have unequal dimensions ");
  EXPECT_EQ(PdfErrorOf([&] {
              core::PutMatrixRow(m, 4, Matrix({{1, 2}}));
            }),
            "putrow: Invalid row index ");

  const TVariant c = Matrix({{7}, {8}, {9}});
  EXPECT_EQ(PdfErrorOf([&] { core::PutMatrixColumn(m, 0, c); }),
            "putcolumn: Invalid column index ");
  // The matrix is 3 x 2, so column 3 is out of range even though it equals the row count. Mixing
  // up the two dimensions would let it pass.
  EXPECT_EQ(PdfErrorOf([&] { core::PutMatrixColumn(m, 3, c); }),
            "putcolumn: Invalid column index ");
  EXPECT_EQ(PdfErrorOf([&] { core::PutMatrixColumn(TVariant(), 1, c); }),
            "putcolumn: Operand is not a matrix ");
  // A row of two values is refused as no vector before its length is looked at; the column of two
  // below gets as far as the length check.
  EXPECT_EQ(PdfErrorOf([&] {
              core::PutMatrixColumn(m, 1, Matrix({{1, 2}}));
            }),
            "putcolumn: Operand is not a vector ");
  EXPECT_EQ(PdfErrorOf([&] {
              core::PutMatrixColumn(m, 1, Matrix({{1}, {2}}));
            }),
            "putcolumn: Operands have unequal dimensions ");
}

// Argument checks come before the library is needed, so they hold without it.
TEST(PdfMatrix, LibraryRoutinesCheckTheirArgumentsFirst) {
  // One row of two values is a valid matrix but no vector, so it passes the general check and
  // fails only the vector one.
  const TVariant row = Matrix({{1, 2}});
  EXPECT_EQ(PdfErrorOf([] { core::MatrixNorm1(TVariant()); }), "norm1: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([] { core::MatrixNorm2(TVariant()); }), "norm2: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([] { core::MatrixNormInf(TVariant()); }),
            "norminf: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([] { core::MatrixNormSpectr(TVariant()); }),
            "normspectr: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([] { core::MatrixNormM(TVariant()); }), "norm_m: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([&] { core::VectorNorm1(row); }), "vnorm1: Operand is not a vector ");
  EXPECT_EQ(PdfErrorOf([&] { core::VectorNorm2(row); }), "vnorm2: Operand is not a vector ");
  EXPECT_EQ(PdfErrorOf([&] { core::VectorNormInf(row); }), "vnorminf: Operand is not a vector ");
  EXPECT_EQ(PdfErrorOf([] { core::InverseMatrix(TVariant()); }), "inv: Operand is not a matrix ");
  EXPECT_EQ(PdfErrorOf([] {
              core::InverseMatrix(Matrix({{1, 2, 3}, {4, 5, 6}}));
            }),
            "inv: Square matrix expected ");
  // FX and FY in the detail tell the two point lists apart, as both would otherwise give the same
  // text.
  EXPECT_EQ(PdfErrorOf([&] { core::InterpolOf(row, Matrix({{1}}), 0); }),
            "interpol: Operand is not a vector ->FX");
  EXPECT_EQ(PdfErrorOf([&] { core::InterpolOf(Matrix({{1}}), row, 0); }),
            "interpol: Operand is not a vector ->FY");
}

// ---- Table files --------------------------------------------------------------------------------

const std::string kFixtures = QX_FIXTURE_DIR "/pdf";

// Keeps TableDir for one test.
class TableDirScope {
 public:
  // The old folder is read in the initializer list, before the body replaces it.
  explicit TableDirScope(std::string dir) : previous_(core::TableDir()) {
    core::SetTableDir(std::move(dir));
  }
  // Runs on every way out of the block, also when an ASSERT leaves the test early.
  ~TableDirScope() { core::SetTableDir(previous_); }

 private:
  std::string previous_;
};

// Binary mode keeps line ends exactly as given, which the CR LF test needs. The stream closes on
// return, so the file is complete before it is read.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(PdfTables, VectorByHeaderNameOrNumber) {
  const std::string file = kFixtures + "/header.txt";
  // The name is looked up in the first line, which then does not count as data.
  EXPECT_EQ(RowsOf(core::VectorFromFile(file, TVariant::FromString("x"))), (TRows{{1}, {2}}));
  EXPECT_EQ(RowsOf(core::VectorFromFile(file, TVariant::FromString("t"))), (TRows{{0}, {1}}));
  // By number the header fails to convert and is skipped.
  EXPECT_EQ(RowsOf(core::VectorFromFile(file, TVariant::FromInteger(2))), (TRows{{1}, {2}}));
  // An omitted column is the first.
  EXPECT_EQ(RowsOf(core::VectorFromFile(file, TVariant())), (TRows{{0}, {1}}));
  EXPECT_EQ(PdfErrorOf([&] { core::VectorFromFile(file, TVariant::FromString("y")); }),
            "VectorFromFile: Column not found y");
  // Column names are compared with their case, so "X" does not find "x".
  EXPECT_EQ(PdfErrorOf([&] { core::VectorFromFile(file, TVariant::FromString("X")); }),
            "VectorFromFile: Column not found X");
}

TEST(PdfTables, BadCellNamesItsPlace) {
  const std::string file = kFixtures + "/badcell.txt";
  // The place is given as [row, column], both counted from 1, and is the same whether the column
  // was asked for by name or by number.
  EXPECT_EQ(PdfErrorOf([&] { core::VectorFromFile(file, TVariant::FromString("x")); }),
            "VectorFromFile: Invalid table element " + file + " [3,2]");
  EXPECT_EQ(PdfErrorOf([&] { core::VectorFromFile(file, TVariant::FromInteger(2)); }),
            "VectorFromFile: Invalid table element " + file + " [3,2]");
  // Only the requested column is converted, so the bad cell in column 2 does no harm here. Reading
  // the whole matrix does meet it.
  EXPECT_EQ(RowsOf(core::VectorFromFile(file, TVariant::FromInteger(1))), (TRows{{0}, {1}, {2}}));
  EXPECT_EQ(PdfErrorOf([&] { core::MatrixFromFile(file); }),
            "MatrixFromFile: Invalid table element " + file + " [3,2]");
}

TEST(PdfTables, VectorColumnsBeyondALineAndBelowOne) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("t.txt");
  WriteFile(file, "1 2\n3\n");
  // Beyond the second line's last item the item is empty.
  EXPECT_EQ(PdfErrorOf([&] { core::VectorFromFile(file, TVariant::FromInteger(2)); }),
            "VectorFromFile: Invalid table element " + file + " [2,2]");
  // A column of 0 takes no item: the first line is skipped, the second reuses its empty item.
  EXPECT_EQ(PdfErrorOf([&] { core::VectorFromFile(file, TVariant::FromInteger(0)); }),
            "VectorFromFile: Invalid table element " + file + " [1,0]");
  // An empty file has no header to find a name in.
  EXPECT_EQ(
      PdfErrorOf([] { core::VectorFromFile(kFixtures + "/empty.txt", TVariant::FromString("x")); }),
      "VectorFromFile: Column not found x");
  // Without a name to look up, an empty file is no error and gives a vector of no rows.
  EXPECT_EQ(core::MatrixSize(core::VectorFromFile(kFixtures + "/empty.txt", TVariant()), 1), 0);
}

TEST(PdfTables, MatrixRowsArePadded) {
  // The longest line sets the width; the second line holds only the 4 and is filled up with zeros.
  EXPECT_EQ(RowsOf(core::MatrixFromFile(kFixtures + "/matrix.txt")), (TRows{{1, 2, 3}, {4, 0, 0}}));
  const TVariant empty = core::MatrixFromFile(kFixtures + "/empty.txt");
  EXPECT_TRUE(core::IsMatrixValue(empty));
  EXPECT_EQ(core::MatrixSize(empty, 1), 0);
  EXPECT_EQ(core::MatrixSize(empty, 2), 0);
  // A header line is skipped; an empty line is a row of zeros.
  EXPECT_EQ(RowsOf(core::MatrixFromFile(kFixtures + "/header.txt")), (TRows{{0, 1}, {1, 2}}));
  qxtest::TTempDir dir;
  // The empty line in the middle must keep its place as a row, or the 3 would move up.
  WriteFile(dir.File("gap.txt"), "1 2\n\n3\n");
  EXPECT_EQ(RowsOf(core::MatrixFromFile(dir.File("gap.txt"))), (TRows{{1, 2}, {0, 0}, {3, 0}}));
}

TEST(PdfTables, ASmallFileCannotAskForAHugeMatrix) {
  // One long line and many short ones: 12 KB of text padded to 3000 x 3000 elements.
  qxtest::TTempDir dir;
  // The first line sets a width of 3000 and the other 2999 lines bring the row count to 3000.
  // Padding would make 9 million elements, about 72 MB, so the size has to be checked before the
  // matrix is allocated.
  std::string text;
  for (int k = 0; k < 3000; ++k) text += "1 ";
  text += "\n";
  for (int k = 1; k < 3000; ++k) text += "1\n";
  WriteFile(dir.File("wide.txt"), text);
  EXPECT_EQ(PdfErrorOf([&dir] { core::MatrixFromFile(dir.File("wide.txt")); }),
            "MatrixFromFile: Matrix of 3000 x 3000 elements exceeds the limit of 4194304 "
            "elements");
}

TEST(PdfTables, LineEndsBlanksAndTabs) {
  qxtest::TTempDir dir;
  // CR LF line ends, blanks at either end, runs of blanks, a last line without its end.
  WriteFile(dir.File("crlf.txt"), "a b\r\n 1   2 \r\n3 4  \r\n5 6");
  EXPECT_EQ(RowsOf(core::MatrixFromFile(dir.File("crlf.txt"))), (TRows{{1, 2}, {3, 4}, {5, 6}}));
  // The header line ends in CR LF too: if the CR stayed with the last item, the name would be "b"
  // plus CR and would not be found.
  EXPECT_EQ(RowsOf(core::VectorFromFile(dir.File("crlf.txt"), TVariant::FromString("b"))),
            (TRows{{2}, {4}, {6}}));
  // A tab separates nothing: "1\t2" is one item, and no number.
  WriteFile(dir.File("tab.txt"), "0\n1\t2\n");
  // The first line "0" is needed: a first line that does not convert is skipped as a header, which
  // would hide the error in the tab line.
  EXPECT_EQ(PdfErrorOf([&] { core::MatrixFromFile(dir.File("tab.txt")); }),
            "MatrixFromFile: Invalid table element " + dir.File("tab.txt") + " [2,1]");
}

TEST(PdfTables, BareNamesLieInTableDir) {
  {
    TableDirScope scope(kFixtures);
    EXPECT_EQ(RowsOf(core::MatrixFromFile("matrix.txt")), (TRows{{1, 2, 3}, {4, 0, 0}}));
  }
  {
    // A slash at the end of the folder must not be doubled; the message below shows the joined
    // path with a single one.
    TableDirScope scope(kFixtures + "/");
    EXPECT_EQ(RowsOf(core::VectorFromFile("header.txt", TVariant::FromString("x"))),
              (TRows{{1}, {2}}));
    EXPECT_EQ(PdfErrorOf([] { core::MatrixFromFile("missing.txt"); }),
              "MatrixFromFile: File not found " + kFixtures + "/missing.txt");
  }
  {
    // With no folder set a bare name stays as it is: never the root folder.
    TableDirScope scope("");
    EXPECT_EQ(PdfErrorOf([] { core::VectorFromFile("missing.txt", TVariant()); }),
              "VectorFromFile: File not found missing.txt");
  }
  // A folder is not a table file.
  EXPECT_EQ(PdfErrorOf([] { core::MatrixFromFile(kFixtures); }),
            "MatrixFromFile: File not found " + kFixtures);
}

}  // namespace
