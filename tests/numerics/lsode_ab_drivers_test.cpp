// The LSODE drivers lsode_a and lsode_b: their statistics against the published LSODE code
// (fixtures captured from the DLSODE that Debian's Octave runs), accuracy on Arenstorf's orbit and
// the stiff problems of the IVP test set, and the edge cases of the ODEPACK interface (starts,
// continuations, the retry rules, interruptions, output stops, illegal input, the shared state).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fresh_library.h"
#include "mathqxs.h"
#include "ode_driver_harness.h"
#include "ode_stats_fixture.h"
#include "ode_test_problems.h"

namespace {

using qx_test::g_cb;
using qx_test::TOdeProblem;
using TExportFn = qx_test::TOdeDriverFn;
using TSolver = qx_test::TOdeDriverRun;

constexpr double kUround = 2.220446049250313e-16;

bool CloseRel(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::max(std::abs(a), std::abs(b));
}

// ---- Statistics against the published code ----

class TPublishedLsode : public ::testing::TestWithParam<const char*> {};

TEST_P(TPublishedLsode, StatisticsEqualThoseOfThePublishedCode) {
  const qx_test::TStatsFixture f = qx_test::ReadStatsFixture(QX_LSODE_FIXTURES, GetParam());
  ASSERT_FALSE(f.rows.empty());
  const TOdeProblem* p = qx_test::FindOdeProblem(f.problem);
  ASSERT_NE(p, nullptr) << f.problem;
  const bool adams = f.exportName == "lsode_a";
  TSolver s(adams ? LSODE_AB_QXS_mp_lsode_a : LSODE_AB_QXS_mp_lsode_b, *p, f.rtol, f.atol);
  for (const qx_test::TStatsRow& r : f.rows) {
    s.Call(r.t);
    ASSERT_EQ(s.status, 0) << "t = " << r.t;
    ASSERT_EQ(s.state, 0);
    EXPECT_EQ(s.method, adams ? 1 : 2);
    EXPECT_EQ(s.t, r.t);
    EXPECT_EQ(s.Nst(), r.nst) << "t = " << r.t;
    EXPECT_EQ(s.Nfe(), r.nfe) << "t = " << r.t;
    EXPECT_EQ(s.Nje(), r.nje) << "t = " << r.t;
    EXPECT_EQ(s.Nqu(), r.nqu) << "t = " << r.t;
    EXPECT_TRUE(CloseRel(s.Hu(), r.hu, 1e-13)) << s.Hu() << " vs " << r.hu;
    for (std::size_t i = 0; i < r.y.size(); ++i)
      EXPECT_TRUE(CloseRel(s.y[i], r.y[i], 1e-13)) << "y" << i + 1 << " at t = " << r.t;
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TPublishedLsode,
                         ::testing::Values("lsode_a_arenstorf_1e-08.txt",
                                           "lsode_a_arenstorf_1e-10.txt",
                                           "lsode_b_rober_1e-06.txt", "lsode_b_rober_1e-08.txt",
                                           "lsode_b_hires_1e-06.txt", "lsode_b_hires_1e-08.txt",
                                           "lsode_b_vdpol_1e-06.txt", "lsode_b_vdpol_1e-08.txt"));

// ---- Accuracy against the references ----

struct TAccuracyCase {
  TExportFn fn;
  const TOdeProblem* problem;
  double rtol;
  double atol;
  int calls;        // equal pieces of [0, tend], one call each (ROBER: decades)
  double relBound;  // each component: |y - ref| <= relBound |ref| + absBound
  double absBound;
};

class TLsodeReferences : public ::testing::TestWithParam<TAccuracyCase> {};

TEST_P(TLsodeReferences, MatchThePublishedReference) {
  const TAccuracyCase& c = GetParam();
  TSolver s(c.fn, *c.problem, c.rtol, c.atol);
  for (int k = 1; k <= c.calls; ++k) {
    const double tout = c.problem == &qx_test::kRober
                            ? c.problem->tend / std::pow(10.0, c.calls - k)
                            : c.problem->tend * k / c.calls;
    s.Call(tout);
    ASSERT_EQ(s.status, 0) << "call " << k;
  }
  EXPECT_EQ(s.t, c.problem->tend);
  for (std::size_t i = 0; i < s.y.size(); ++i) {
    const double ref = c.problem->reference[i];
    EXPECT_LE(std::abs(s.y[i] - ref), c.relBound * std::abs(ref) + c.absBound)
        << c.problem->name << " y" << i + 1 << " = " << s.y[i] << ", reference " << ref;
  }
}

INSTANTIATE_TEST_SUITE_P(
    TestSet, TLsodeReferences,
    ::testing::Values(
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_a, &qx_test::kArenstorf, 1e-8, 1e-8, 4, 0.0, 1.2e-2},
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_a, &qx_test::kArenstorf, 1e-10, 1e-10, 4, 0.0, 1.5e-5},
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_b, &qx_test::kRober, 1e-6, 1e-14, 12, 4e-5, 1e-20},
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_b, &qx_test::kRober, 1e-8, 1e-14, 12, 4e-6, 1e-20},
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_b, &qx_test::kHires, 1e-6, 1e-6, 6, 2e-3, 1e-12},
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_b, &qx_test::kHires, 1e-8, 1e-8, 6, 5e-5, 1e-12},
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_b, &qx_test::kVdpol, 1e-6, 1e-6, 40, 4e-4, 1e-12},
        TAccuracyCase{LSODE_AB_QXS_mp_lsode_b, &qx_test::kVdpol, 1e-8, 1e-8, 40, 8e-6, 1e-12}));

// ---- Edge cases of the interface ----

TExportFn Exports[] = {LSODE_AB_QXS_mp_lsode_a, LSODE_AB_QXS_mp_lsode_b};

void Decay(const int32_t*, const double*, const double* y, double* f, int32_t*) { f[0] = -y[0]; }
const TOdeProblem kDecay{"decay", Decay, {1.0}, 1.0, {std::exp(-1.0)}};

// A harmonic oscillator of frequency 50: many steps at tight tolerances.
void Oscillator(const int32_t*, const double*, const double* y, double* f, int32_t*) {
  f[0] = 50.0 * y[1];
  f[1] = -50.0 * y[0];
}
const TOdeProblem kOscillator{"oscillator", Oscillator, {1.0, 0.0}, 100.0, {}};

TEST(LsodeDrivers, MethodOutputAndZeroAtol) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-6, 0.0);
    s.Call(1.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.method, fn == LSODE_AB_QXS_mp_lsode_a ? 1 : 2);
    EXPECT_EQ(s.atol, 100.0 * kUround);
    EXPECT_NEAR(s.y[0], std::exp(-1.0), 1e-5);
  }
}

TEST(LsodeDrivers, StatusLeftByTheCallerIsNotAnInterruption) {
  for (TExportFn fn : Exports) {
    for (int32_t left : {22, -1}) {
      TSolver s(fn, kDecay, 1e-6, 1e-6);
      s.status = left;
      s.Call(1.0);
      EXPECT_EQ(s.status, 0) << left;
      EXPECT_EQ(s.t, 1.0);
      EXPECT_NEAR(s.y[0], std::exp(-1.0), 1e-5);
    }
  }
}

TEST(LsodeDrivers, StartAtToutReturnsAtOnceAndTheNextCallStartsAfresh) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    s.Call(0.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.y[0], 1.0);
    EXPECT_EQ(g_cb.calls, 0);
    s.Call(1.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_NEAR(s.y[0], std::exp(-1.0), 1e-5);
  }
}

TEST(LsodeDrivers, ContinuationBeforeAnyStartIsIllegalTwice) {
  const qx_test::TFreshLibrary lib(QX_MATHQXS_PATH);
  for (const char* name : {"LSODE_AB_QXS_mp_lsode_a", "LSODE_AB_QXS_mp_lsode_b"}) {
    auto fn = reinterpret_cast<TExportFn>(lib.Symbol(name));
    ASSERT_NE(fn, nullptr) << name;
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    s.state = 0;
    s.rwork[13] = 3.0;  // what RWORK(14) holds is what the illegal-input retry scales by
    s.Call(1.0);
    EXPECT_EQ(s.status, -7) << name;
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.y[0], 1.0);
    EXPECT_EQ(g_cb.calls, 0);
  }
}

// A start refused as illegal input (a negative tolerance, tout too close to t) leaves no problem: a call without restart afterwards is illegal input too, with
// nothing computed and state 1 again, in all four ODEPACK exports. (It used to answer 0 with t
// short of tout.) A restart then integrates.
TEST(LsodeDrivers, ContinuationAfterARefusedStartIsIllegal) {
  struct TRefusal {
    const char* name;
    double rtol, atol, t0;
  };
  const TRefusal refusals[] = {{"negative rtol", -1e-6, 1e-6, 0.0},
                               {"negative atol", 1e-6, -1e-6, 0.0},
                               {"tout too close", 1e-6, 1e-6, 1.0 - kUround}};
  const std::pair<const char*, TExportFn> exports[] = {{"lsode_a", LSODE_AB_QXS_mp_lsode_a},
                                                       {"lsode_b", LSODE_AB_QXS_mp_lsode_b},
                                                       {"slsoda", DEBUG_ODE_mp_slsoda},
                                                       {"simple", DEBUG_ODE_mp_simple}};
  for (const auto& [name, fn] : exports) {
    for (const TRefusal& r : refusals) {
      TSolver s(fn, kDecay, r.rtol, r.atol);
      s.t = r.t0;
      s.Call(1.0);
      ASSERT_EQ(s.status, -7) << name << ", " << r.name;
      ASSERT_EQ(s.state, 1);
      const long calls = g_cb.calls;
      s.state = 0;
      s.status = 0;
      s.Call(1.0);
      EXPECT_EQ(s.status, -7) << name << ", " << r.name;
      EXPECT_EQ(s.state, 1) << name << ", " << r.name;
      EXPECT_EQ(s.t, r.t0) << name << ", " << r.name;
      EXPECT_EQ(s.y[0], 1.0) << name << ", " << r.name;
      EXPECT_EQ(g_cb.calls, calls) << name << ", " << r.name;
    }
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    s.Call(1.0);
    EXPECT_EQ(s.status, 0) << name;
    EXPECT_NEAR(s.y[0], std::exp(-1.0), 1e-3) << name;  // simple: first order
  }
}

TEST(LsodeDrivers, StepLimitIsContinuedThenReported) {
  struct TCase {
    TExportFn fn;
    const TOdeProblem* problem;
    double tol;
    double tout;
    int32_t steps;         // steps in the call before -3
    int32_t stepsAtRetry;  // IWORK(6) afterwards
  };
  for (const TCase& c :
       {TCase{LSODE_AB_QXS_mp_lsode_a, &kOscillator, 1e-10, 100.0, 2000, 0},
        TCase{LSODE_AB_QXS_mp_lsode_b, &qx_test::kVdpol, 1e-8, 2000.0, 1000, 1000}}) {
    TSolver s(c.fn, *c.problem, c.tol, c.tol);
    s.Call(c.tout);
    EXPECT_EQ(s.status, -3);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.Nst(), c.steps);
    EXPECT_EQ(s.iwork[5], c.stepsAtRetry);
    EXPECT_EQ(s.t, s.rwork[12]);  // t = TN, short of tout
    EXPECT_LT(s.t, c.tout);
    // A restart goes on from the returned point.
    const double t1 = s.t;
    s.Call(t1 + 1e-3);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.t, t1 + 1e-3);
  }
}

TEST(LsodeDrivers, ToutBehindTheCurrentPointIsIllegal) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    s.Call(1.0);
    ASSERT_EQ(s.status, 0);
    const double y1 = s.y[0];
    const long calls = g_cb.calls;
    s.rwork[13] = 2.0;
    s.Call(0.5);
    EXPECT_EQ(s.status, -7);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_EQ(s.y[0], y1);
    EXPECT_EQ(g_cb.calls, calls);
    EXPECT_DOUBLE_EQ(s.rtol, 2e-6);
    s.state = 1;
    s.Call(2.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.y[0], y1 * std::exp(-1.0), 1e-5);
  }
}

TEST(LsodeDrivers, TooMuchAccuracyAtTheStartLeavesEnlargedTolerancesForTheNextStart) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-17, 1e-17);
    s.Call(1.0);
    EXPECT_EQ(s.status, -7);
    EXPECT_EQ(s.t, 0.0);
    // UROUND ||y|| / (rtol |y| + atol) = 11.1 > 1; the factor is twice that.
    const double factor = 2.0 * (kUround * (1.0 / 2e-17));
    EXPECT_DOUBLE_EQ(s.rwork[13], factor);
    EXPECT_DOUBLE_EQ(s.rtol, 1e-17 * factor);
    s.Call(1.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.y[0], std::exp(-1.0), 1e-12);
  }
}

TEST(LsodeDrivers, InterruptionByF) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    g_cb.interruptAt = 1;
    s.Call(1.0);
    EXPECT_EQ(s.status, 22);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.y[0], 1.0);

    TSolver l(fn, kDecay, 1e-6, 1e-6);
    l.Call(0.5);
    ASSERT_EQ(l.status, 0);
    g_cb.interruptAt = g_cb.calls + 7;
    l.Call(5.0);
    EXPECT_EQ(l.status, 22);
    EXPECT_EQ(l.state, 1);
    EXPECT_EQ(l.t, 0.5);
    ASSERT_EQ(g_cb.lastY.size(), 1u);
    EXPECT_EQ(l.y[0], g_cb.lastY[0]);
  }
}

TEST(LsodeDrivers, OutputRoutineSeesEveryStepEndAndCanStop) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    s.iout = 1;
    s.Call(10.0);
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(static_cast<int32_t>(g_cb.outputTimes.size()), s.Nst());
    EXPECT_GT(g_cb.outputTimes.front(), 0.0);
    // The last step was shortened to end within 4 UROUND |H| of tout, or on it.
    EXPECT_LE(g_cb.outputTimes.back(), 10.0);
    EXPECT_GE(g_cb.outputTimes.back(), 10.0 - 1e-12);
    EXPECT_EQ(s.t, 10.0);

    TSolver g(fn, kDecay, 1e-6, 1e-6);
    g.iout = 1;
    g_cb.stopAtOutput = 1;
    g.Call(10.0);
    EXPECT_EQ(g.status, -1);
    EXPECT_EQ(g.state, 1);
    ASSERT_EQ(g_cb.outputTimes.size(), 1u);
    EXPECT_EQ(g.t, g_cb.outputTimes[0]);
    EXPECT_GT(g.t, 0.0);
    EXPECT_NE(g.y[0], 1.0);
  }
}

// Not finite beyond t = 0.5.
void Poisoned(const int32_t*, const double* t, const double* y, double* f, int32_t*) {
  f[0] = *t > 0.5 ? std::nan("") : -y[0];
}

TEST(LsodeDrivers, ValuesThatAreNotFiniteEndWithRepeatedErrorFailures) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, {"poisoned", Poisoned, {1.0}, 1.0, {}}, 1e-6, 1e-6);
    s.Call(1.0);
    EXPECT_EQ(s.status, -4);
    EXPECT_EQ(s.state, 1);
    EXPECT_LE(s.t, 0.5);
    EXPECT_TRUE(std::isfinite(s.y[0]));
    EXPECT_NEAR(s.y[0], std::exp(-s.t), 1e-5);
  }
}

// A derivative that is not finite at the start point ends the start at once, with the initial
// values left as they were (they used to be overwritten with the work array's content).
void NotFinite(const int32_t*, const double*, const double*, double* f, int32_t*) {
  f[0] = std::nan("");
  f[1] = 1.0;
}

TEST(LsodeDrivers, ADerivativeNotFiniteAtTheStartLeavesTheInitialValues) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, {"not finite", NotFinite, {1.0, 2.0}, 1.0, {}}, 1e-6, 1e-6);
    s.Call(1.0);
    EXPECT_EQ(s.status, -4);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.y, (std::vector<double>{1.0, 2.0}));
  }
}

TEST(LsodeDrivers, AnotherDriverFamilyReplacesTheProblem) {
  TSolver s(LSODE_AB_QXS_mp_lsode_b, kDecay, 1e-6, 1e-6);
  s.Call(0.5);
  ASSERT_EQ(s.status, 0);
  TSolver other(DEBUG_ODE_mp_slsoda, kDecay, 1e-6, 1e-6);
  other.Call(0.5);
  ASSERT_EQ(other.status, 0);
  // lsode_b's problem is gone: its continuation is illegal input, and a restart works.
  g_cb.calls = 0;
  s.Call(1.0);
  EXPECT_EQ(s.status, -7);
  EXPECT_EQ(s.t, 0.5);
  EXPECT_EQ(g_cb.calls, 0);
  s.Call(1.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_NEAR(s.y[0], std::exp(-1.0), 1e-5);
}

TEST(LsodeDrivers, ContinuationOfAnotherExportsProblemIsRefused) {
  // lsode_b's problem in progress, then lsode_a starts its own in the same driver family.
  TSolver b(LSODE_AB_QXS_mp_lsode_b, kDecay, 1e-6, 1e-6);
  b.Call(0.5);
  ASSERT_EQ(b.status, 0);
  TSolver a(LSODE_AB_QXS_mp_lsode_a, kOscillator, 1e-6, 1e-6);
  a.Call(0.25);
  ASSERT_EQ(a.status, 0);
  g_cb.calls = 0;
  b.Call(1.0);
  EXPECT_EQ(b.status, -7);
  EXPECT_EQ(b.state, 1);
  EXPECT_EQ(b.t, 0.5);
  EXPECT_EQ(b.y.size(), 1u);
  EXPECT_EQ(g_cb.calls, 0);

  // The same export with another number of equations.
  TSolver c(LSODE_AB_QXS_mp_lsode_b, kDecay, 1e-6, 1e-6);
  c.Call(0.5);
  ASSERT_EQ(c.status, 0);
  c.n = 2;
  c.y.push_back(7.0);
  c.Call(1.0);
  EXPECT_EQ(c.status, -7);
  EXPECT_EQ(c.y[1], 7.0);
  EXPECT_EQ(c.t, 0.5);
}

}  // namespace
