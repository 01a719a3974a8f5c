// FORSTH_QXS: quadrature, root, minimum, spline interpolation and random numbers. The published
// cases with their function counts, and the bounded failures on values that are not finite.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "mathqxs.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Finite on purpose: the tests compare with EXPECT_EQ, and a NaN marker would not equal itself.
constexpr double kUnset = -12345.5;  // an output that must stay unwritten

// Arguments of every call of the function under test, in order.
std::vector<double> calls;

// F is a template argument, so each instance is a plain function without captured state and can be
// passed as fun_1d. The record therefore has to live in the global `calls`.
template <double (*F)(double)>
double Recorded(const double* x) {
  calls.push_back(*x);
  return F(*x);
}

double Square(double x) { return x * x; }
double Ninth(double x) { return std::pow(x, 9); }
double Cube(double x) { return x * x * x; }
double One(double) { return 1.0; }
double Identity(double x) { return x; }
double CosMinusX(double x) { return std::cos(x) - x; }
double SquarePlusOne(double x) { return x * x + 1.0; }
double Wallis(double x) { return x * x * x - 2.0 * x - 5.0; }
double ShiftedSquare(double x) { return (x - 2.0) * (x - 2.0); }
// The value 0 at x = 0 keeps the end point finite, so the integrator meets the steep growth beside
// it and not an infinite value.
double Reciprocal0(double x) { return x == 0.0 ? 0.0 : 1.0 / x; }
double NanBeyondHalf(double x) { return x > 0.5 ? kNan : x; }
double InfAtZero(double x) { return x == 0.0 ? kInf : x; }
// Each value is finite; only its product with a wide interval overflows, as in 1e308 * 2e300.
double Huge(double) { return 1e308; }
double AlwaysNan(double) { return kNan; }
// Runs from -2 at x = 0 to 2 at x = 2, so [0, 2] brackets the root sqrt(2).
double TwoMinusSquare(double x) { return x * x - 2.0; }

// The status starts at -7, which is neither 0 nor 1, so a routine that forgets to set it fails
// every status check.
struct TOutcome {
  double result = kUnset;
  int32_t ierr = -7;
  std::size_t calls = 0;
};

// One call of a routine, `call(o)` filling the result and status of `o`, with the calls of the
// function under test counted.
template <class TCall>
TOutcome Counted(TCall call) {
  // This clears the global record, not the member of the same name. The record stays filled after
  // the return, so a test can look at the arguments themselves, but only until the next counted
  // call.
  calls.clear();
  TOutcome o;
  call(o);
  o.calls = calls.size();
  return o;
}

// The routine takes its inputs by address. The lambda refers to the parameters of this function,
// which is sound because Counted runs it before returning.
TOutcome Integral(fun_1d f, double a, double b, double abserr, double relerr) {
  return Counted([&](TOutcome& o) {
    FORSTH_QXS_mp_integral(&a, &b, f, &abserr, &relerr, &o.result, &o.ierr);
  });
}

constexpr double kReserved = 1e-6;  // the reserved argument of root and minfun (not read)

TOutcome Root(fun_1d f, double a, double b, double tol) {
  return Counted(
      [&](TOutcome& o) { FORSTH_QXS_mp_root(&a, &b, f, &tol, &kReserved, &o.result, &o.ierr); });
}

TOutcome Minfun(fun_1d f, double a, double b, double tol) {
  return Counted(
      [&](TOutcome& o) { FORSTH_QXS_mp_minfun(&a, &b, f, &tol, &kReserved, &o.result, &o.ierr); });
}

// ---- integral ----

TEST(ForsthIntegral, PublishedCases) {
  struct TCase {
    const char* what;
    fun_1d f;
    double a, b, abserr, relerr;
    double value;  // expected integral
    double tol;
    std::size_t calls;  // 0: not checked
  };
  // Expected values are exact integrals: cos(x) - x on [-2, 3] gives sin(3) + sin(2) minus (9 - 4)
  // / 2 = 2.5. The count 33 fits 17 points on the whole interval plus 8 new ones in each half
  // after one subdivision.
  const TCase cases[] = {
      {"x^2 on [0, 1]", Recorded<Square>, 0, 1, 1e-12, 1e-10, 1.0 / 3.0, 1e-15, 0},
      {"x^9 on [0, 1]: one forced subdivision", Recorded<Ninth>, 0, 1, 0, 1e-6, 0.1, 1e-16, 33},
      {"constant 1", Recorded<One>, 0, 1, 0, 1e-6, 1.0, 2 * 2.3e-16, 33},
      {"x^3 on [-1, 1]: zero first estimate, still subdivided once", Recorded<Cube>, -1, 1, 0,
       1e-10, 0.0, 1e-16, 33},
      {"x^2 on [1, 0]: reversed", Recorded<Square>, 1, 0, 1e-12, 1e-10, -1.0 / 3.0, 1e-15, 0},
      {"cos(x) - x on [-2, 3]", Recorded<CosMinusX>, -2, 3, 1e-12, 0,
       std::sin(3.0) + std::sin(2.0) - 2.5, 1e-11, 0},
  };
  for (const auto& c : cases) {
    const TOutcome o = Integral(c.f, c.a, c.b, c.abserr, c.relerr);
    EXPECT_EQ(o.ierr, 0) << c.what;
    EXPECT_NEAR(o.result, c.value, c.tol) << c.what;
    if (c.calls != 0) {
      EXPECT_EQ(o.calls, c.calls) << c.what;
    }
  }
}

TEST(ForsthIntegral, EmptyIntervalDoesNotCallTheFunction) {
  const TOutcome o = Integral(Recorded<Square>, 2.5, 2.5, 1e-6, 1e-6);
  EXPECT_EQ(o.ierr, 0);
  // The result must be written as 0, not left at kUnset, even though there is nothing to
  // integrate.
  EXPECT_EQ(o.result, 0.0);
  EXPECT_EQ(o.calls, 0u);
}

TEST(ForsthIntegral, SingularIntegrandIsUnreliable) {
  // 1/x on [0, 1] with f(0) = 0: subintervals stop at the deepest level.
  const TOutcome o = Integral(Recorded<Reciprocal0>, 0, 1, 1e-10, 1e-10);
  // Status 1 comes with a finite estimate here, whereas inputs or values that are not finite give
  // status 1 with a NaN result. A caller can tell the two cases apart by the result.
  EXPECT_EQ(o.ierr, 1);
  EXPECT_TRUE(std::isfinite(o.result));
  EXPECT_LE(o.calls, 5000u);
}

TEST(ForsthIntegral, ValuesThatAreNotFiniteFailAtOnce) {
  struct TCase {
    const char* what;
    fun_1d f;
    double a, b, abserr, relerr;
    std::size_t maxCalls;
  };
  // The limits show where the routine must stop: 0 calls when a bound or tolerance is not finite,
  // 1 when the value at the left end is already bad, at most 17 when NaN turns up in the right
  // half. The overflowing sum arises from finite values and gets a wider limit.
  const TCase cases[] = {
      {"NaN beyond 0.5", Recorded<NanBeyondHalf>, 0, 1, 1e-8, 1e-8, 17},
      {"infinite at the left end", Recorded<InfAtZero>, 0, 1, 1e-8, 1e-8, 1},
      {"always NaN", Recorded<AlwaysNan>, 0, 1, 1e-8, 1e-8, 1},
      {"sum overflows", Recorded<Huge>, -1e300, 1e300, 1e-8, 1e-8, 5000},
      {"NaN lower bound", Recorded<Square>, kNan, 1, 1e-8, 1e-8, 0},
      {"infinite upper bound", Recorded<Square>, 0, kInf, 1e-8, 1e-8, 0},
      {"NaN tolerance", Recorded<Square>, 0, 1, kNan, 1e-8, 0},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const TOutcome o = Integral(c.f, c.a, c.b, c.abserr, c.relerr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(o.ierr, 1) << c.what;
    // NaN is unequal to everything, itself included, so the check needs isnan instead of
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(o.result)) << c.what;
    EXPECT_LE(o.calls, c.maxCalls) << c.what;
  }
}

// ---- root ----

TEST(ForsthRoot, PublishedCases) {
  struct TCase {
    const char* what;
    fun_1d f;
    double a, b, tol;
    double zero, within;
    std::size_t calls;     // exact count, 0: not checked
    std::size_t maxCalls;  // interpolation beats bisection (about 55 values to full precision)
  };
  // The widths follow the spacing of doubles: 2.3e-16 is about two steps near 0.739, and 4.5e-16
  // is about one step near 2.09. A width of 0.0 demands the exact zero, which [-1, 1] offers as
  // its midpoint and [0, 1] as its left end.
  const TCase cases[] = {
      {"cos(x) - x", Recorded<CosMinusX>, 0, 1, 0, 0.7390851332151607, 2.3e-16, 0, 12},
      {"x on [-1, 1]: one bisection", Recorded<Identity>, -1, 1, 1e-10, 0.0, 0.0, 2 + 3, 5},
      {"zero at the left end", Recorded<Identity>, 0, 1, 1e-10, 0.0, 0.0, 0, 4},
      {"x^3 - 2x - 5 on [2, 3]", Recorded<Wallis>, 2, 3, 0, 2.0945514815423265, 4.5e-16, 0, 12},
      {"x^2 - 2 on [0, 2]", Recorded<TwoMinusSquare>, 0, 2, 1e-12, std::sqrt(2.0), 1e-12, 0, 12},
  };
  for (const auto& c : cases) {
    const TOutcome o = Root(c.f, c.a, c.b, c.tol);
    EXPECT_EQ(o.ierr, 0) << c.what;
    EXPECT_NEAR(o.result, c.zero, c.within) << c.what;
    if (c.calls != 0) {
      EXPECT_EQ(o.calls, c.calls) << c.what;
    }
    EXPECT_LE(o.calls, c.maxCalls) << c.what;
  }
  // f(b) is evaluated before f(a).
  const TOutcome o = Root(Recorded<Identity>, -1, 1, 1e-10);
  // The extra Root call above refilled the record, which until then held the last table row.
  // ASSERT leaves the test before the indexing below could run past the end of the vector.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], 1.0);
  EXPECT_EQ(calls[1], -1.0);
  EXPECT_EQ(o.result, 0.0);
}

TEST(ForsthRoot, NoSignChangeGivesStatusOneAfterTwoCalls) {
  const TOutcome o = Root(Recorded<SquarePlusOne>, -1, 1, 1e-6);
  EXPECT_EQ(o.ierr, 1);
  EXPECT_EQ(o.result, kUnset);
  // Comparing the whole vector checks three things at once: two calls, b before a, and nothing
  // evaluated after the missing sign change was found.
  EXPECT_EQ(calls, (std::vector<double>{1.0, -1.0}));
}

TEST(ForsthRoot, FailuresEndInBoundedTimeWithResultUnchanged) {
  struct TCase {
    const char* what;
    fun_1d f;
    double a, b, tol;
  };
  const TCase cases[] = {
      {"NaN inside the bracket", Recorded<NanBeyondHalf>, -1, 1, 1e-10},
      {"NaN at an end", Recorded<AlwaysNan>, -1, 1, 1e-10},
      {"infinite at an end", Recorded<InfAtZero>, 0, 1, 1e-10},
      {"NaN bound", Recorded<Identity>, kNan, 1, 1e-10},
      {"infinite tolerance", Recorded<Identity>, -1, 1, kInf},
      {"negative tolerance never settles", Recorded<TwoMinusSquare>, 0, 2, -1.0},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const TOutcome o = Root(c.f, c.a, c.b, c.tol);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(o.ierr, 1) << c.what;
    // On failure root leaves the result alone, unlike integral, which stores NaN.
    EXPECT_EQ(o.result, kUnset) << c.what;
    // The limit allows the two end values plus 10002 more. It matters for the negative tolerance,
    // which no bracket width can satisfy, so the search has to end by a cap on its steps.
    EXPECT_LE(o.calls, 2u + 10002u) << c.what;
  }
}

TEST(ForsthRoot, TinyValuesOfTheSameSignAreNoBracket) {
  // f(a) * f(b) underflows to 0, but both values are positive.
  static const auto tiny = [](const double* x) { return 1e-200 + 1e-210 * *x; };
  // The product is about 1e-400, far below the smallest double 5e-324, so a test for a product <=
  // 0 would accept this interval. The lambda does not go through Recorded, so the count in `o`
  // stays 0.
  const TOutcome o = Root(tiny, -1, 1, 1e-10);
  EXPECT_EQ(o.ierr, 1);
}

// ---- minfun ----

TEST(ForsthMinfun, PublishedCases) {
  struct TCase {
    const char* what;
    fun_1d f;
    double a, b, tol;
    // `within` is much wider than a tolerance such as 1e-10, because a function is flat at its
    // minimum: moving x by about 1e-8 changes the value by only about 1e-16, which rounding hides.
    // For x^3 - 2x - 5 the minimum follows from 3x^2 - 2 = 0.
    double xmin, within;
    std::size_t maxCalls;
  };
  const TCase cases[] = {
      // Parabolic steps: far fewer values than golden sections alone would need.
      {"(x - 2)^2 on [0, 5]", Recorded<ShiftedSquare>, 0, 5, 1e-6, 2.0, 1e-5, 10},
      {"x^3 - 2x - 5 on [0, 1]", Recorded<Wallis>, 0, 1, 1e-10, std::sqrt(2.0 / 3.0), 1e-7, 20},
      // With tolerance 0 the bracket must close in on 0 relative to |x| itself: slow, but it ends.
      {"x^2 on [-1, 3], tolerance 0", Recorded<Square>, -1, 3, 0, 0.0, 1e-7, 2000},
  };
  for (const auto& c : cases) {
    const TOutcome o = Minfun(c.f, c.a, c.b, c.tol);
    EXPECT_EQ(o.ierr, 0) << c.what;
    EXPECT_NEAR(o.result, c.xmin, c.within) << c.what;
    EXPECT_LE(o.calls, c.maxCalls) << c.what;
  }
}

TEST(ForsthMinfun, FailuresEndInBoundedTimeWithResultUnchanged) {
  struct TCase {
    const char* what;
    fun_1d f;
    double a, b, tol;
  };
  const TCase cases[] = {
      {"NaN beyond 0.5", Recorded<NanBeyondHalf>, 0, 1, 1e-8},
      {"always NaN", Recorded<AlwaysNan>, 0, 1, 1e-8},
      {"infinite bound", Recorded<Square>, -kInf, 1, 1e-8},
      {"NaN tolerance", Recorded<Square>, -1, 1, kNan},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const TOutcome o = Minfun(c.f, c.a, c.b, c.tol);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(o.ierr, 1) << c.what;
    // A search that breaks off must not hand out its best point so far; the caller's variable
    // keeps its old value.
    EXPECT_EQ(o.result, kUnset) << c.what;
    EXPECT_LE(o.calls, 10001u) << c.what;
  }
}

// ---- interpol ----

struct TTable {
  std::vector<double> x, y, work;
  explicit TTable(std::vector<double> knots, double (*f)(double) = nullptr) : x(std::move(knots)) {
    for (double v : x) y.push_back(f ? f(v) : 0.0);
    // Three coefficients per knot, stored as three blocks of n. The marker lets tests see whether
    // the routine has filled them.
    work.assign(3 * x.size(), kUnset);
  }
  // Mode 0 computes the coefficients into `work` before evaluating; tests pass 1 to evaluate with
  // those of an earlier call. Mode 1 therefore needs a preceding call with mode 0 on the same
  // table.
  TOutcome At(double u, int32_t mode = 0) {
    TOutcome o;
    const auto n = static_cast<int32_t>(x.size());
    FORSTH_QXS_mp_interpol(&n, x.data(), y.data(), &u, &o.result, work.data(), &mode, &o.ierr);
    return o;
  }
};

double Cubic(double x) { return 2 * x * x * x - 3 * x * x + x - 5; }
double Parabola(double x) { return 1 + x * x; }
double Line(double x) { return 3 * x - 1; }

TEST(ForsthInterpol, SplineReproducesCubicsParabolasAndLines) {
  TTable cubic({0, 0.5, 1.3, 2, 3.1, 4}, Cubic);
  EXPECT_NEAR(cubic.At(0.25).result, -4.90625, 1e-13);
  EXPECT_NEAR(cubic.At(2.5).result, 10.0, 1e-13);
  // The step 0.0625 is 2^-4 and adds up without rounding, so the loop hits u = 4.0, the last knot,
  // exactly.
  for (double u = 0.0; u <= 4.0; u += 0.0625) {
    const TOutcome o = cubic.At(u);
    EXPECT_EQ(o.ierr, 0);
    EXPECT_NEAR(o.result, Cubic(u), 1e-12) << "u = " << u;
  }
  // Three points determine a parabola and two a line, so these short tables must be reproduced as
  // well, although they cannot fix a full cubic.
  TTable parabola({0, 1, 3}, Parabola);
  EXPECT_NEAR(parabola.At(0.5).result, 1.25, 1e-15);
  EXPECT_NEAR(parabola.At(2.0).result, 5.0, 1e-14);
  TTable line({-1, 2}, Line);
  EXPECT_NEAR(line.At(0.5).result, 0.5, 1e-15);
  EXPECT_NEAR(line.At(1.75).result, 4.25, 1e-15);
}

TEST(ForsthInterpol, EndsAndOutsideTable) {
  TTable t({0, 0.5, 1.3, 2, 3.1, 4}, Cubic);
  struct TCase {
    double u;
    int32_t ierr;
    double value;
  };
  // Both ends belong to the table. nextafter gives the closest double outside each end, so even
  // the smallest step beyond is rejected.
  const TCase cases[] = {
      {0.0, 0, Cubic(0.0)},
      {4.0, 0, Cubic(4.0)},
      {std::nextafter(0.0, -1.0), 1, kUnset},
      {std::nextafter(4.0, 5.0), 1, kUnset},
      {kNan, 1, kUnset},
      {-kInf, 1, kUnset},
  };
  for (const auto& c : cases) {
    const TOutcome o = t.At(c.u);
    EXPECT_EQ(o.ierr, c.ierr) << "u = " << c.u;
    if (c.ierr == 0) {
      EXPECT_NEAR(o.result, c.value, 1e-13) << "u = " << c.u;
    } else {
      EXPECT_EQ(o.result, kUnset) << "u = " << c.u;
    }
  }
  // u = x(1) from a fresh search gives y(1) exactly; coefficients are filled even when u is
  // rejected.
  EXPECT_EQ(t.At(0.0).result, Cubic(0.0));
  TTable fresh({0, 1, 3}, Parabola);
  EXPECT_EQ(fresh.At(9.0).ierr, 1);
  EXPECT_NE(fresh.work[0], kUnset);
}

TEST(ForsthInterpol, RemembersTheIntervalAcrossCalls) {
  TTable t({0, 1, 2, 3, 4.5}, std::sin);
  // After an evaluation in the last interval, u = x(n) is taken by the left piece: y(n) only to
  // rounding. A fresh search from another interval lands on piece n itself: y(n) exactly.
  t.At(3.5);
  const double h = 4.5 - 3.0;
  // Repeats the evaluation of the fourth piece by hand, with n = 5: linear coefficients start at
  // 0, quadratic at 5, cubic at 10. The nesting of the products matters, because the next check
  // demands equality to the last bit.
  const double left = t.y[3] + h * (t.work[3] + h * (t.work[5 + 3] + h * t.work[10 + 3]));
  EXPECT_EQ(t.At(4.5, 1).result, left);
  EXPECT_NEAR(left, std::sin(4.5), 1e-15);
  // Moves the remembered interval to the first piece. Without this call the next one would again
  // use the left piece at u = 4.5 and give y(n) only to rounding.
  t.At(0.5, 1);
  EXPECT_EQ(t.At(4.5, 1).result, std::sin(4.5));
}

TEST(ForsthInterpol, ReuseOfTheCoefficients) {
  TTable t({0, 0.5, 1.3, 2, 3.1, 4}, Cubic);
  std::vector<double> fresh;
  // The three points lie strictly inside the first, third and fifth intervals, so the interval
  // remembered from the call before cannot change the result.
  for (double u : {0.3, 1.9, 3.7}) fresh.push_back(t.At(u, 0).result);
  const std::vector<double> work = t.work;
  std::vector<double> reused;
  for (double u : {0.3, 1.9, 3.7}) reused.push_back(t.At(u, 1).result);
  EXPECT_EQ(reused, fresh);
  // Evaluating with mode 1 must leave the coefficients untouched, or later reuse would drift from
  // the table.
  EXPECT_EQ(t.work, work);
}

TEST(ForsthInterpol, TablesThatCannotBeInterpolated) {
  struct TCase {
    const char* what;
    std::vector<double> x, y;
    double u;
  };
  // Where there are at least two knots, u lies between two good neighbours, such as 2.5 between 2
  // and 3 for the NaN knot at index 1. A rejection must then come from checking the whole table,
  // not from the search for u.
  const TCase cases[] = {
      {"one point, u at it", {1.0}, {2.0}, 1.0},
      {"no points", {}, {}, 0.0},
      {"equal knots", {0, 1, 1, 2}, {0, 1, 2, 3}, 0.5},
      {"decreasing knots", {0, 2, 1, 3}, {0, 1, 2, 3}, 0.5},
      {"NaN knot", {0, kNan, 2, 3}, {0, 1, 2, 3}, 2.5},
      {"infinite knot", {0, 1, 2, kInf}, {0, 1, 2, 3}, 1.5},
      {"NaN value", {0, 1, 2, 3}, {0, kNan, 2, 3}, 2.5},
  };
  for (const auto& c : cases) {
    // The extra element keeps the vector from being empty when there are no points.
    std::vector<double> work(3 * c.x.size() + 1, kUnset);
    TOutcome o;
    const auto n = static_cast<int32_t>(c.x.size());
    const int32_t mode = 0;
    FORSTH_QXS_mp_interpol(&n, c.x.data(), c.y.data(), &c.u, &o.result, work.data(), &mode,
                           &o.ierr);
    EXPECT_EQ(o.ierr, 1) << c.what;
    EXPECT_EQ(o.result, kUnset) << c.what;
    // A bad table must leave the coefficients unwritten, in contrast to a good table with u
    // outside it, where they are filled.
    for (double w : work) EXPECT_EQ(w, kUnset) << c.what;
  }
  // A negative count reads nothing at all.
  const int32_t minus = -2;
  const int32_t mode = 0;
  const double u = 0.0;
  TOutcome o;
  FORSTH_QXS_mp_interpol(&minus, nullptr, nullptr, &u, &o.result, nullptr, &mode, &o.ierr);
  EXPECT_EQ(o.ierr, 1);
}

// ---- urand ----

constexpr int64_t kModulus = int64_t{1} << 31;
// 64-bit arithmetic keeps the product exact: the multiplier times a state below 2^31 stays under
// 1.9e18, and int64_t reaches about 9.2e18.
constexpr int64_t kMultiplier = 843314861;
constexpr int64_t kIncrement = 453816693;

// In C++ a remainder takes the sign of the dividend, so the modulus is added and the remainder
// taken again to land in 0 to 2^31 - 1. A seed of -1 gives -389498168 first and 1757985480 after
// the correction.
int64_t NextState(int64_t iy) {
  return ((kMultiplier * iy + kIncrement) % kModulus + kModulus) % kModulus;
}

TEST(ForsthUrand, PublishedSequence) {
  int32_t iy = 0;
  EXPECT_EQ(FORSTH_QXS_mp_urand(&iy), 0.21132487058639526);
  EXPECT_EQ(iy, 453816693);
  EXPECT_EQ(FORSTH_QXS_mp_urand(&iy), 0.7560438513755798);
  EXPECT_EQ(iy, 1623591814);
}

TEST(ForsthUrand, NetEffectIsTheCongruenceForEverySeed) {
  for (int64_t seed : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{12345}, int64_t{-987654321},
                       int64_t{INT32_MAX}, int64_t{INT32_MIN}, int64_t{1} << 30, kModulus - 1}) {
    int32_t iy = static_cast<int32_t>(seed);
    const double value = FORSTH_QXS_mp_urand(&iy);
    const int64_t expected = NextState(seed);
    EXPECT_EQ(iy, expected) << "seed " << seed;
    // The state passes through float before scaling: from seed 0 the state 453816693 rounds to
    // 453816704, and dividing by 2^31 gives 0.21132487058639526. The returned state itself stays
    // unrounded.
    EXPECT_EQ(value, static_cast<double>(static_cast<float>(expected)) * 0x1p-31)
        << "seed " << seed;
    EXPECT_GE(value, 0.0);
    // 1.0 is allowed, because the rounding to float can carry the largest states up to 2^31.
    EXPECT_LE(value, 1.0);
  }
  // A run of the sequence stays on the congruence.
  int32_t iy = 2024;
  int64_t state = 2024;
  for (int i = 0; i < 1000; ++i) {
    FORSTH_QXS_mp_urand(&iy);
    state = NextState(state);
    // ASSERT stops at the first mismatch; each later state depends on the one before, so further
    // comparisons would only repeat the failure.
    ASSERT_EQ(iy, state);
  }
}

TEST(ForsthUrand, ValuesRoundedToSinglePrecisionReachOne) {
  // Seeds whose next state is a given value: seed = (state - ic) / ia mod 2^31.
  int64_t inverse = 1;  // ia^-1 mod 2^31 by Newton's iteration on odd ia
  // Each step doubles the number of correct low bits. The start value 1 is right in the lowest bit
  // for an odd multiplier, so five steps give 32 bits and six are more than the 31 needed.
  for (int i = 0; i < 6; ++i)
    inverse = (inverse * (2 - kMultiplier * inverse % kModulus) % kModulus + kModulus) % kModulus;
  ASSERT_EQ(kMultiplier * inverse % kModulus, 1);
  // The difference is brought into 0 to 2^31 - 1 before multiplying by the inverse, which keeps
  // the product below 2^62 and the resulting seed within int32_t.
  auto seedFor = [&](int64_t state) {
    return static_cast<int32_t>(((state - kIncrement) % kModulus + kModulus) % kModulus * inverse %
                                kModulus);
  };
  struct TCase {
    int64_t state;
    double value;
  };
  // Floats just below 2^31 are 128 apart. 2^31 - 64 lies halfway and the tie goes up to 2^31,
  // giving 1.0; 2^31 - 65 goes down to 2^31 - 128, giving 1 - 2^-24 = 0.9999999403953552.
  for (const TCase c : {TCase{kModulus - 64, 1.0}, TCase{kModulus - 1, 1.0},
                        TCase{kModulus - 65, 0.9999999403953552}}) {
    int32_t iy = seedFor(c.state);
    EXPECT_EQ(FORSTH_QXS_mp_urand(&iy), c.value) << "state " << c.state;
    EXPECT_EQ(iy, c.state);
  }
}

}  // namespace
