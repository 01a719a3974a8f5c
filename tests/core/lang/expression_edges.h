// Expressions at the edges of the language, with the value both the workbench's evaluator and the
// compiled model must give: conditionals whose branch not taken would fail, integers past 32 bits
// (min, max, the sign, div, mod, powers), integer powers inside integer operations, and the
// functions and powers whose values once differed between the two. The evaluator's tests read
// them over variables of these names; the model's, over parameters.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace qxtest {

// A variable the cases read: its name, whether it is an integer, and its value.
struct TEdgeVariable {
  const char* name;
  bool integer;
  double value;
};

inline const std::vector<TEdgeVariable>& EdgeVariables() {
  static const std::vector<TEdgeVariable> variables = {
      {"big", true, 2147483647.0}, {"nbig", true, -2147483647.0},
      {"m1", true, -1.0},          {"m2", true, -2.0},
      {"i7", true, 7.0},           {"k2", true, 2.0},
      {"neg", false, -2.25},       {"zero", false, 0.0},
      {"four", false, 4.0},        {"tiny", false, 1e-200},
  };
  return variables;
}

// An expression and the double it gives.
struct TEdgeCase {
  const char* text;
  double want;
};

// x times c, c rounded once in extended precision, rounded to a double.
inline double TimesExtended(double x, long double c) {
  return static_cast<double>(static_cast<long double>(x) * c);
}

inline const std::vector<TEdgeCase>& EdgeCases() {
  constexpr long double pi = std::numbers::pi_v<long double>;
  static const std::vector<TEdgeCase> cases = {
      // Only the branch chosen is computed: the other would fail.
      {"(if neg > 0.0 then sqrt(neg) else 0.0) + 0.0", 0.0},
      {"(if zero <> 0.0 then 1.0/zero else 1.5) + 0.0", 1.5},
      {"(if zero > 0.0 then ln(zero) else 2.0) + 0.0", 2.0},
      {"(if neg < 0.0 then sqrt(-neg) else sqrt(neg)) + 0.0", 1.5},
      {"(if four > 0.0 then sqrt(four) else ln(neg)) + 0.0", 2.0},
      {"(if i7 > 100 then i7 div (k2 - 2) else i7 mod k2) + 0", 1.0},
      {"(if m1 < 0 then m1 else big + big) + 0.5", -0.5},
      // Integers past 32 bits keep their values.
      {"max(big + 1, 1)", 2147483648.0},
      {"max(i7, big + 1)", 2147483648.0},
      {"min(nbig - 2, i7)", -2147483649.0},
      {"min(nbig - 1, m1)", -2147483648.0},
      {"-(nbig - 1)", 2147483648.0},
      {"(nbig - 1) div m1", 2147483648.0},
      {"(nbig - 1) mod m1", 0.0},
      {"-(m2**31)", 2147483648.0},
      {"(m2**31) div m1", 2147483648.0},
      {"sign(-(nbig - 1))", 1.0},
      {"(big + 1) div 2", 1073741824.0},
      {"(big + big) mod 1000", 294.0},
      {"max(big + 1, 1) div 2 + 1", 1073741825.0},
      {"nbig**2", 4611686014132420609.0},
      {"big**2", 4611686014132420609.0},
      {"m2**32", 4294967296.0},
      {"m2**31", -2147483648.0},
      // An integer power with an integer exponent taken from a variable stays an integer.
      {"(i7**k2) div 2", 24.0},
      {"(i7**k2) mod 5", 4.0},
      {"(i7**k2) and 3", 1.0},
      {"size(zeros(i7**k2, 1), 1)", 49.0},
      {"i7**(0 - k2)", 1.0 / 49.0},
      {"m2**(0 - 1)", -0.5},
      // Powers and functions where the two once differed.
      {"neg**2.0", 5.0625},
      {"neg**3.0", -11.390625},
      {"zero**0.0", 1.0},
      {"four**0.0", 1.0},
      {"4.9e-324**0.5", 2.2227587494850775e-162},
      {"th(12000.0 + zero)", 1.0},
      {"th(-12000.0 + zero)", -1.0},
      {"lg(4.9e-324 + zero)", -323.0},
      {"deg(0.123456789012345 + zero)", TimesExtended(0.123456789012345, 180.0L / pi)},
      {"rad(123.456 + zero)", TimesExtended(123.456, pi / 180.0L)},
  };
  return cases;
}

// An expression that fails, with the words the failure says (the evaluator's exception; the
// model's run-time error, which names the formula besides).
struct TEdgeFailure {
  const char* text;
  const char* says;
};

inline const std::vector<TEdgeFailure>& EdgeFailures() {
  static const std::vector<TEdgeFailure> failures = {
      {"tiny**(-2)", "Floating point overflow"},
      {"tiny**(-2.0)", "Floating point overflow"},
      {"arth(1.0 + zero)", "Floating point division by zero"},
      {"arth(-1.0 + zero)", "Floating point division by zero"},
  };
  return failures;
}

// Random expressions over the variables above, each with its value: conditionals whose branch not
// taken fails (a square root of a negative number, a logarithm of zero, a division by zero),
// chosen on relations of sums and products of reals, and trees of integers at the edges of 32
// bits (sums, differences, signs, min, max, div, mod) whose values stay exact in a double.
class TEdgeExpressionGenerator {
 public:
  explicit TEdgeExpressionGenerator(std::uint32_t seed) : rng_(seed) {}

  std::pair<std::string, double> Next() {
    if (Pick(3) == 0) {
      const auto t = IntTree(3);
      return {t.first, static_cast<double>(t.second)};
    }
    return Conditional();
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Reals whose sums and products are exact or rounded alike everywhere: each operation is one
  // double operation, in the written order.
  std::pair<std::string, double> RealTree(int depth) {
    static const std::pair<const char*, double> kLeaves[] = {
        {"neg", -2.25}, {"four", 4.0}, {"zero", 0.0}, {"1.5", 1.5}, {"0.25", 0.25}};
    if (depth == 0 || Pick(3) == 0) {
      const auto& leaf = kLeaves[Pick(5)];
      return {leaf.first, leaf.second};
    }
    const auto l = RealTree(depth - 1);
    const auto r = RealTree(depth - 1);
    switch (Pick(3)) {
      case 0:
        return {"(" + l.first + "+" + r.first + ")", l.second + r.second};
      case 1:
        return {"(" + l.first + "-" + r.first + ")", l.second - r.second};
      default:
        return {"(" + l.first + "*" + r.first + ")", l.second * r.second};
    }
  }

  std::pair<std::string, std::int64_t> IntTree(int depth) {
    static const std::pair<const char*, std::int64_t> kLeaves[] = {
        {"big", 2147483647}, {"nbig", -2147483647}, {"m1", -1}, {"m2", -2}, {"i7", 7}, {"k2", 2}};
    if (depth == 0 || Pick(4) == 0) {
      const auto& leaf = kLeaves[Pick(6)];
      return {leaf.first, leaf.second};
    }
    const auto l = IntTree(depth - 1);
    switch (Pick(7)) {
      case 0: {
        const auto r = IntTree(depth - 1);
        return {"(" + l.first + "+" + r.first + ")", l.second + r.second};
      }
      case 1: {
        const auto r = IntTree(depth - 1);
        return {"(" + l.first + "-" + r.first + ")", l.second - r.second};
      }
      case 2:
        return {"(-" + l.first + ")", -l.second};
      case 3: {
        const auto r = IntTree(depth - 1);
        return {"max(" + l.first + "," + r.first + ")", std::max(l.second, r.second)};
      }
      case 4: {
        const auto r = IntTree(depth - 1);
        return {"min(" + l.first + "," + r.first + ")", std::min(l.second, r.second)};
      }
      default: {
        // A divisor that is never zero: one of the variables.
        const auto& d = kLeaves[Pick(6)];
        const bool div = Pick(2) == 0;
        return {"(" + l.first + (div ? " div " : " mod ") + d.first + ")",
                div ? l.second / d.second : l.second % d.second};
      }
    }
  }

  std::pair<std::string, double> Conditional() {
    static const char* const kFailing[] = {"sqrt(neg - 1.0)", "ln(zero)", "1.0/zero",
                                           "sqrt(neg*four)", "ln(neg)"};
    static const char* const kFailingInt[] = {"i7 div (k2 - k2)", "i7 mod (m1 + 1)"};
    const auto a = RealTree(2);
    const auto b = RealTree(2);
    const bool holds = a.second < b.second;
    const std::string condition = a.first + " < " + b.first;
    std::string taken, failing;
    double value = 0;
    if (Pick(3) == 0) {
      const auto t = IntTree(2);
      taken = t.first;
      failing = kFailingInt[Pick(2)];
      value = static_cast<double>(t.second);
    } else {
      const auto t = RealTree(3);
      taken = t.first;
      failing = kFailing[Pick(5)];
      value = t.second;
    }
    const auto rest = RealTree(2);
    const std::string text = "(if " + condition + " then " + (holds ? taken : failing) + " else " +
                             (holds ? failing : taken) + ") + " + rest.first;
    return {text, value + rest.second};
  }

  std::mt19937 rng_;
};

}  // namespace qxtest
