// What the ring benchmark derives from its runs (bench/ring_text.h): the growth of a time per
// doubling of the size, the spread of a set of times, and the loosest tolerances whose error is
// no larger than a target, tried here on error curves of known shape.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bench/ring_text.h"

namespace {

TEST(RingBenchArithmetic, GrowthPerDoubling) {
  struct TCase {
    double t1, t2, n1, n2, want;
  };
  const TCase cases[] = {
      {1.0, 2.0, 10000, 20000, 2.0},   // one doubling, linear
      {1.0, 4.0, 10000, 40000, 2.0},   // two doublings, linear
      {1.0, 16.0, 10000, 40000, 4.0},  // two doublings, quadratic
      {2.0, 20.0, 1000, 10000, 2.0},   // linear over 3.32 doublings
      {3.0, 3.0, 1000, 10000, 1.0},    // flat
  };
  for (const TCase& c : cases)
    EXPECT_NEAR(qx_bench::GrowthPerDoubling(c.t1, c.t2, c.n1, c.n2), c.want, 1e-12)
        << c.t1 << " " << c.t2 << " " << c.n1 << " " << c.n2;
  const TCase refused[] = {{0, 1, 10, 20, 0}, {1, -1, 10, 20, 0}, {1, 2, 20, 20, 0},
                           {1, 2, 20, 10, 0}, {NAN, 2, 10, 20, 0}};
  for (const TCase& c : refused)
    EXPECT_TRUE(std::isnan(qx_bench::GrowthPerDoubling(c.t1, c.t2, c.n1, c.n2)))
        << c.t1 << " " << c.t2 << " " << c.n1 << " " << c.n2;
}

TEST(RingBenchArithmetic, Spread) {
  struct TCase {
    std::vector<double> values;
    double min, median, max;
  };
  const TCase cases[] = {
      {{2.9, 1.6, 2.0, 1.7, 2.2}, 1.6, 2.0, 2.9},
      {{4, 1, 3, 2}, 1, 2.5, 4},
      {{5}, 5, 5, 5},
  };
  for (const TCase& c : cases) {
    const qx_bench::TSpread s = qx_bench::Spread(c.values);
    EXPECT_EQ(s.min, c.min);
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_EQ(s.max, c.max);
  }
  const qx_bench::TSpread none = qx_bench::Spread({});
  EXPECT_TRUE(std::isnan(none.min) && std::isnan(none.median) && std::isnan(none.max));
}

// Error curves e(f) = c f^p: the loosest factor within the target is (target / c)^(1/p); the
// match lies at or below it and within 2^(1/16) of it, its error within the target.
TEST(RingBenchArithmetic, LoosestToleranceMatchesTheTarget) {
  struct TCase {
    double c, p, target;
  };
  const TCase cases[] = {
      {1e-9, 1.0, 1.2e-8},   // looser than the start: doubled, then refined
      {3e-8, 1.0, 1.2e-8},   // tighter than the start: halved, then refined
      {1e-9, 0.8, 7.3e-9},   // an integrator whose error grows slower than its tolerance
      {2e-8, 1.3, 1e-10},    // many halvings
      {1e-8, 1.0, 1e-8},     // the start itself is the loosest, to the last bit
  };
  for (const TCase& c : cases) {
    int runs = 0;
    const qx_bench::TToleranceMatch m = qx_bench::LoosestTolerance(
        [&](double f) {
          ++runs;
          return c.c * std::pow(f, c.p);
        },
        c.target);
    const double exact = std::pow(c.target / c.c, 1 / c.p);
    ASSERT_TRUE(m.ok) << c.c << " " << c.p;
    EXPECT_LE(m.error, c.target);
    EXPECT_DOUBLE_EQ(m.error, c.c * std::pow(m.factor, c.p));
    EXPECT_LE(m.factor, exact * (1 + 1e-12));
    EXPECT_GT(m.factor, exact / std::pow(2.0, 1.0 / 16) * (1 - 1e-12)) << c.c << " " << c.p;
    EXPECT_LT(runs, 40);
  }
}

// An error that does not fall with the tolerance everywhere: at the halvings 1/8 and 1/16 the
// error is beyond the target, between them a scale is within it; the loosest is found there,
// not below 1/16.
TEST(RingBenchArithmetic, LoosestToleranceOnAnErrorThatDoesNotFallEverywhere) {
  auto errorAt = [](double f) { return f >= 0.1 || f < 0.05 ? 1e-7 * f : 1.7e-8; };
  const qx_bench::TToleranceMatch m = qx_bench::LoosestTolerance(errorAt, 1.18e-8);
  ASSERT_TRUE(m.ok);
  EXPECT_LE(m.factor, 0.118 * (1 + 1e-12));
  EXPECT_GT(m.factor, 0.118 / std::pow(2.0, 1.0 / 16));
  EXPECT_LE(m.error, 1.18e-8);
}

// An integrator that never comes within the target, or whose error does not grow with its
// tolerance, is reported as such rather than matched.
TEST(RingBenchArithmetic, LoosestToleranceUnreachableOrFlat) {
  const qx_bench::TToleranceMatch never =
      qx_bench::LoosestTolerance([](double) { return 1e-6; }, 1e-8);
  EXPECT_FALSE(never.ok);
  const qx_bench::TToleranceMatch failing =
      qx_bench::LoosestTolerance([](double) { return NAN; }, 1e-8);
  EXPECT_FALSE(failing.ok);
  const qx_bench::TToleranceMatch flat =
      qx_bench::LoosestTolerance([](double) { return 1e-9; }, 1e-8, 10);
  EXPECT_TRUE(flat.ok);
  EXPECT_EQ(flat.factor, 1024);
  EXPECT_EQ(flat.error, 1e-9);
}

}  // namespace
