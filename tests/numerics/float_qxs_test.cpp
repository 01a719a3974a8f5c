// FLOAT_QXS: tfloat and machar on IEEE double arithmetic with round-to-nearest, and how the
// eight module variables relate to what they measure.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "mathqxs.h"
#include "module_variables.h"

namespace {

// Comparing patterns tells -0.0 from 0.0, and for positive finite doubles a difference of 1 is one
// step to the next representable number.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The constructor runs the routine once, so a const object holds one complete measurement. The
// routine takes its outputs in the order ibeta, eps, t, xmin, xmax, cutlo, cuthi, which is not the
// order of the members.
struct TTfloat {
  int32_t ibeta = 0, t = 0;
  double eps = 0, xmin = 0, xmax = 0, cutlo = 0, cuthi = 0;
  TTfloat() { FLOAT_QXS_mp_tfloat(&ibeta, &eps, &t, &xmin, &xmax, &cutlo, &cuthi); }
};

TEST(FloatQxs, TfloatMeasuresIeeeDouble) {
  const TTfloat f;
  EXPECT_EQ(f.ibeta, 2);
  EXPECT_EQ(f.t, 53);
  EXPECT_EQ(Bits(f.eps), Bits(0x1p-52));
  EXPECT_EQ(Bits(f.xmin), Bits(0x1p-1022));
  EXPECT_EQ(Bits(f.xmax), Bits(DBL_MAX));
  // 2^-485 is the square root of xmin / eps = 2^-1022 / 2^-52 = 2^-970.
  EXPECT_EQ(Bits(f.cutlo), Bits(0x1p-485));
  EXPECT_EQ(f.cutlo, 1.0010415475915505e-146);
  // The pattern is the largest double below 2^512, which is the square root of DBL_MAX after
  // rounding; its square does not overflow.
  EXPECT_EQ(Bits(f.cuthi), 0x5FEFFFFFFFFFFFFFu);
  EXPECT_EQ(f.cuthi, 1.3407807929942596e154);
}

TEST(FloatQxs, MacharMeasuresIeeeDouble) {
  // ngrd starts at -1 because 0 is its expected value; a start at 0 would hide an output that was
  // not written.
  int32_t ibeta = 0, it = 0, irnd = 0, ngrd = -1, machep = 0, negep = 0, iexp = 0, minexp = 0,
          maxexp = 0;
  double eps = 0, epsneg = 0, xmin = 0, xmax = 0;
  FLOAT_QXS_mp_machar(&ibeta, &it, &irnd, &ngrd, &machep, &negep, &iexp, &minexp, &maxexp, &eps,
                      &epsneg, &xmin, &xmax);
  const struct {
    const char* name;
    int32_t actual, expected;
  } integers[] = {
      {"ibeta", ibeta, 2},     {"it", it, 53},        {"irnd", irnd, 5},  {"ngrd", ngrd, 0},
      {"machep", machep, -52}, {"negep", negep, -53}, {"iexp", iexp, 11}, {"minexp", minexp, -1022},
      {"maxexp", maxexp, 1024}};
  for (const auto& c : integers) EXPECT_EQ(c.actual, c.expected) << c.name;
  EXPECT_EQ(Bits(eps), Bits(0x1p-52));
  // Doubles just below 1 lie half as far apart as those just above it, hence 2^-53 here against
  // 2^-52 for eps.
  EXPECT_EQ(Bits(epsneg), Bits(0x1p-53));
  EXPECT_EQ(Bits(xmin), Bits(0x1p-1022));
  EXPECT_EQ(Bits(xmax), Bits(DBL_MAX));
}

TEST(FloatQxs, RepeatedCallsGiveTheSameAnswers) {
  const TTfloat first, second;
  EXPECT_EQ(Bits(first.eps), Bits(second.eps));
  EXPECT_EQ(Bits(first.cuthi), Bits(second.cuthi));
  EXPECT_EQ(first.t, second.t);
}

// The variables are fixed data, not the measured values: UROUND and BETTA agree with tfloat,
// CUTLO and CUTHI lie two units in the last place above its outputs 6 and 7, and MINFLOAT and
// MAXFLOAT are safe margins inside the range, not its ends.
TEST(FloatQxs, VariablesAgainstTheMeasuredArithmetic) {
  const TTfloat f;
  EXPECT_EQ(Bits(FLOAT_QXS_mp_UROUND), Bits(f.eps));
  EXPECT_EQ(FLOAT_QXS_mp_BETTA, f.ibeta);
  EXPECT_EQ(Bits(FLOAT_QXS_mp_CUTLO), Bits(f.cutlo) + 2);
  // The sum stays right across a power of two: 0x5FEFFFFFFFFFFFFF + 2 carries into the exponent
  // and gives 0x5FF0000000000001, just above 2^512.
  EXPECT_EQ(Bits(FLOAT_QXS_mp_CUTHI), Bits(f.cuthi) + 2);
  EXPECT_EQ(FLOAT_QXS_mp_MAXFLOAT, 0x1p1023);
  EXPECT_LT(FLOAT_QXS_mp_MAXFLOAT, f.xmax);
  EXPECT_GT(FLOAT_QXS_mp_MINFLOAT, f.xmin);
  EXPECT_LT(FLOAT_QXS_mp_MINFLOAT, 0x1p-1021);
  EXPECT_EQ(FLOAT_QXS_mp_MINFLOAT, 4.450147717014402e-308);
  EXPECT_EQ(FLOAT_QXS_mp_CUTLO, 1.001041547591551e-146);
  EXPECT_EQ(FLOAT_QXS_mp_CUTHI, 1.34078079299426e154);
  EXPECT_EQ(FLOAT_QXS_mp_C_ITMAX, 100);
  EXPECT_EQ(FLOAT_QXS_mp_MAXFUN, 100000);
}

}  // namespace

// ---- The shortest round-trip text ----

namespace {

std::string ShortestText(double x) {
  char buf[32];
  // A length left at -1 would turn into a huge size and make the string constructor throw. The
  // text is cut by this length, so no terminating zero is relied on.
  int32_t len = -1;
  FLOAT_QXS_mp_shortest(&x, buf, &len);
  return std::string(buf, static_cast<std::size_t>(len));
}

}  // namespace

TEST(FloatQxsShortest, LaysOutTheShortestDigits) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-3.5, "-3.5"},
      {1250.0, "1250"},
      {123456.789, "123456.789"},
      {1e-5, "0.00001"},
      {1.25e-6, "1.25e-6"},
      {1e16, "10000000000000000"},
      {1e17, "1e17"},
      {6.02e23, "6.02e23"},
      {-2.0 / 3.0, "-0.6666666666666666"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // NaN can share the table because texts are compared, not numbers. Neighbouring rows pin where
  // the layout changes: 1e-5 and 1e16 are written out, 1.25e-6 and 1e17 take an exponent.
  for (const auto& c : cases) EXPECT_EQ(ShortestText(c.x), c.text) << c.text;
}

TEST(FloatQxsShortest, EveryTextReadsBackAsItsNumber) {
  std::mt19937_64 random(12345);
  for (int k = 0; k < 20000; ++k) {
    const std::uint64_t bits = random();
    const double x = std::bit_cast<double>(bits);
    // About 1 pattern in 2048 has the exponent of infinity and NaN. These are skipped, since NaN
    // would fail the comparison with itself.
    if (!std::isfinite(x)) continue;
    const std::string text = ShortestText(x);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
    EXPECT_LE(text.size(), 26u);
  }
}
