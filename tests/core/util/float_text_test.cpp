// Golden texts of the real-number formats.
#include "core/util/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::FloatToStrF;
using core::TFloatFormat;

struct Golden {
  double value;
  TFloatFormat format;
  int precision;
  int digits;
  const char* text;
};

constexpr auto G = TFloatFormat::ffGeneral;
constexpr auto X = TFloatFormat::ffExponent;
constexpr auto F = TFloatFormat::ffFixed;
constexpr auto N = TFloatFormat::ffNumber;
constexpr auto C = TFloatFormat::ffCurrency;

TEST(FloatText, GoldenTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const Golden cases[] = {
      // General: shortest form, scientific beyond Precision integer digits or below 1E-4.
      {2.5, G, 15, 0, "2.5"},
      {0, G, 15, 0, "0"},
      {-0.0, G, 15, 0, "0"},
      {-1.5, G, 15, 0, "-1.5"},
      {1.0 / 3, G, 15, 0, "0.333333333333333"},
      {1.0 / 3, G, 8, 0, "0.33333333"},
      {2.0 / 3, G, 15, 0, "0.666666666666667"},
      {0.1, G, 15, 0, "0.1"},
      {0.1, G, 18, 0, "0.100000000000000006"},
      {1e14, G, 15, 0, "100000000000000"},
      {1e15, G, 15, 0, "1E15"},
      {1234567890123456.123, G, 15, 0, "1.23456789012346E15"},
      {1234567890.123456789, G, 15, 0, "1234567890.12346"},
      {1e100, G, 15, 0, "1E100"},
      {0.0001, G, 15, 0, "0.0001"},
      {0.00001, G, 15, 0, "1E-5"},
      {0.0000442615029219009, G, 15, 0, "4.42615029219009E-5"},
      {0.000442615029219009, G, 15, 0, "0.000442615029219009"},
      {1e-5, G, 15, 3, "1E-005"},
      {123456789, G, 8, 0, "1.2345679E8"},
      {0.5, G, 15, 0, "0.5"},
      // Exponent: Precision digits, the sign always, at least Digits exponent digits.
      {1234.5, X, 5, 2, "1.2345E+03"},
      {2.5, X, 8, 3, "2.5000000E+000"},
      {0.00123, X, 3, 0, "1.23E-3"},
      {-123.456, X, 6, 1, "-1.23456E+2"},
      {0, X, 5, 2, "0.0000E+00"},
      {9.99996, X, 5, 2, "1.0000E+01"},
      {7, X, 1, 0, "7E+0"},
      // Fixed: Digits decimals, zeros past the Precision digits, half away from zero.
      {2.5, F, 8, 3, "2.500"},
      {-2.5, F, 8, 3, "-2.500"},
      {345.6789, F, 5, 3, "345.680"},
      {12345678, F, 8, 3, "12345678.000"},
      {999.9996, F, 8, 3, "1000.000"},
      {0.0005, F, 8, 3, "0.001"},
      {0.0004, F, 8, 3, "0.000"},
      {-0.0001, F, 8, 3, "0.000"},
      {0.125, F, 8, 2, "0.13"},
      {2.675, F, 8, 2, "2.67"},  // the double lies below 2.675
      {2.5, F, 8, 0, "3"},
      {1.0 / 3, F, 15, 18, "0.333333333333333000"},
      // Fixed beyond Precision integer digits: the general form, exponent padded to Digits.
      {123456789, F, 8, 3, "1.2345679E008"},
      {1e20, F, 8, 3, "1E020"},
      {-1e20, F, 15, 2, "-1E20"},
      // Number and currency.
      {1234567.891, N, 15, 2, "1,234,567.89"},
      {-999.5, N, 15, 0, "-1,000"},
      {12.5, N, 15, 1, "12.5"},
      {1234.5, C, 15, 2, "$1,234.50"},
      {-1234.5, C, 15, 2, "($1,234.50)"},
      // Special values, in any format.
      {std::nan(""), F, 8, 3, "NAN"},
      {inf, G, 15, 0, "INF"},
      {-inf, X, 8, 3, "-INF"},
  };
  for (const Golden& g : cases) {
    EXPECT_EQ(FloatToStrF(g.value, g.format, g.precision, g.digits), g.text)
        << g.value << " format " << int(g.format) << " " << g.precision << "," << g.digits;
  }
}

TEST(FloatText, PrecisionAndDigitsAreClamped) {
  EXPECT_EQ(FloatToStrF(2.5, G, 0, 0), "3");                      // at least one digit
  EXPECT_EQ(FloatToStrF(0.1, G, 40, 0), "0.100000000000000006");  // at most 18
  EXPECT_EQ(FloatToStrF(1e300, G, 15, 9), "1E0300");              // exponent padded to at most 4
  EXPECT_EQ(FloatToStrF(1.5, F, 15, 40), "1.500000000000000000");
}

}  // namespace
