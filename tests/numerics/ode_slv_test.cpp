// The automatic ODE driver auto_ode: a nonstiff problem stays with the explicit method, a stiff
// one is handed to LSODA and back, the phase and retry state carry across calls, and the edge
// cases of its state argument, interruptions, output stops and tolerances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mathqxs.h"
#include "ode_driver_harness.h"
#include "ode_test_problems.h"

namespace {

using qx_test::TOdeProblem;

using qx_test::g_cb;

// One problem run through auto_ode, call by call.
struct TAuto : qx_test::TOdeDriverRun {
  TAuto(const TOdeProblem& p, double rtol, double atol)
      : TOdeDriverRun(ODE_SLV_mp_auto_ode, p, rtol, atol) {}
};

double MaxRelativeError(const std::vector<double>& y, const std::vector<double>& ref) {
  double e = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i)
    e = std::max(e, std::abs(y[i] - ref[i]) / std::max(std::abs(ref[i]), 1e-300));
  return e;
}

TEST(AutoOde, NonstiffProblemStaysWithTheExplicitMethod) {
  TAuto a(qx_test::kArenstorf, 1e-9, 1e-9);
  for (int k = 1; k <= 4; ++k) {
    a.Call(qx_test::kArenstorfPeriod * k / 4);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.state, 11);
    EXPECT_EQ(a.method, 1);
  }
  EXPECT_EQ(a.t, qx_test::kArenstorfPeriod);
  double err = 0.0;
  for (int i = 0; i < 4; ++i) err = std::max(err, std::abs(a.y[i] - qx_test::kArenstorf.y0[i]));
  EXPECT_LT(err, 2e-5);
  EXPECT_EQ(a.Nst(), 0);  // LSODA never ran
}

struct TVdpolCase {
  double tol;
  double bound;  // largest relative error of a component at t = 2000
};

class TAutoOdeVanDerPol : public ::testing::TestWithParam<TVdpolCase> {};

TEST_P(TAutoOdeVanDerPol, ReachesTheReferenceWithHandOversBothWays) {
  const TVdpolCase& c = GetParam();
  TAuto a(qx_test::kVdpol, c.tol, c.tol);
  int lsodaStarts = 0;  // LSODA stretches seen (a new one starts with a fresh step count)
  int32_t lastNst = 0;
  for (int k = 1; k <= 40; ++k) {
    a.Call(50.0 * k);
    ASSERT_EQ(a.status, 0) << "call " << k;
    // A call ends in the phase that reached tout, and method reports it.
    ASSERT_TRUE(a.state == 11 || a.state == 20);
    EXPECT_EQ(a.method, a.state == 11 ? 1 : 2);
    if (a.state == 20 && (lsodaStarts == 0 || a.Nst() < lastNst)) ++lsodaStarts;
    if (a.state == 20) lastNst = a.Nst();
  }
  EXPECT_EQ(a.t, 2000.0);
  // Handed to LSODA, back to the explicit method at each fast transition, and to LSODA again.
  EXPECT_GE(lsodaStarts, 2);
  EXPECT_LT(MaxRelativeError(a.y, qx_test::kVdpol.reference), c.bound);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, TAutoOdeVanDerPol,
                         ::testing::Values(TVdpolCase{1e-6, 2e-4}, TVdpolCase{1e-8, 2e-5}));

// The explicit method tests for stiffness at every accepted step, and the test carries over the
// calls of one explicit stretch, so the output interval does not move the hand-over: Van der Pol
// (mu = 1000) over [0, 2000] with output every 1.0 and 0.1 is handed to LSODA within the first
// output interval, as the whole interval in one call is, and auto_ode then costs less than 1.6
// times the evaluations of slsoda at the same output interval (slsoda's steps end at every tout).
// (Tested only every 1000 steps, the explicit phase used to cost 10 times those of slsoda.) Nor
// does it multiply the cost of the stiff phase.
TEST(AutoOde, OutputIntervalDoesNotMoveTheHandOver) {
  struct TRunResult {
    long autoCalls = 0;    // evaluations by auto_ode
    long slsodaCalls = 0;  // evaluations by slsoda with the same output interval
    double firstStiff = -1.0;  // end of the first call that returned in the stiff phase
    int stiffEntries = 0;      // calls that returned stiff after one that returned explicit
    std::vector<double> y;
  };
  auto run = [](double dt) {
    TRunResult r;
    TAuto a(qx_test::kVdpol, 1e-6, 1e-6);
    int32_t previous = 11;
    for (int k = 1; a.t < 2000.0; ++k) {
      a.Call(std::min(2000.0, k * dt));
      EXPECT_EQ(a.status, 0) << "dt " << dt << " t " << a.t;
      if (a.status != 0) break;
      if (a.state == 20 && previous != 20) {
        ++r.stiffEntries;
        if (r.firstStiff < 0.0) r.firstStiff = a.t;
      }
      previous = a.state;
    }
    r.autoCalls = g_cb.calls;
    r.y = a.y;
    qx_test::TOdeDriverRun s(DEBUG_ODE_mp_slsoda, qx_test::kVdpol, 1e-6, 1e-6);
    for (int k = 1; s.t < 2000.0; ++k) {
      s.Call(std::min(2000.0, k * dt));
      if (s.status != 0) break;
    }
    r.slsodaCalls = g_cb.calls;
    return r;
  };
  const TRunResult whole = run(2000.0);
  EXPECT_LT(whole.autoCalls, 1.6 * whole.slsodaCalls);
  for (const double dt : {1.0, 0.1}) {
    const TRunResult r = run(dt);
    EXPECT_EQ(r.firstStiff, dt) << dt;
    EXPECT_LE(r.stiffEntries, 3) << dt;
    EXPECT_LT(r.autoCalls, 1.6 * r.slsodaCalls)
        << "dt " << dt << ": " << r.autoCalls << " vs slsoda " << r.slsodaCalls;
    EXPECT_LT(MaxRelativeError(r.y, qx_test::kVdpol.reference), 2e-4) << dt;
    // Steps shortened to end on an output point neither keep the stiff method's steps short
    // nor hold it at its order: at most ten times the evaluations of one call over the whole
    // interval. (With output every 0.1 it used to cost 35 times as many.)
    EXPECT_LE(r.autoCalls, 10 * whole.autoCalls)
        << "dt " << dt << ": " << r.autoCalls << " vs one call " << whole.autoCalls;
  }
}

// A right-hand side that turns NaN while LSODA works (the BDF method with its difference
// Jacobian): the run ends with -4 at the last good point, within a bounded number of
// evaluations beyond those needed to get there.
TEST(AutoOde, NonFiniteRightHandSideInTheStiffPhase) {
  static double badFrom = 0.0;
  const fcn_ode stiff = [](const int32_t*, const double* t, const double* y, double* f,
                           int32_t*) {
    f[0] = *t > badFrom ? std::numeric_limits<double>::quiet_NaN() : -1e4 * (y[0] - std::cos(*t));
  };
  const qx_test::TOdeProblem p{"stiff", stiff, {1.0}, 10.0, {}};
  for (auto fn : {ODE_SLV_mp_auto_ode, DEBUG_ODE_mp_slsoda}) {
    badFrom = 1e300;
    qx_test::TOdeDriverRun good(fn, p, 1e-6, 1e-6);
    good.Call(5.0);
    ASSERT_EQ(good.status, 0);
    const long cost = g_cb.calls;
    badFrom = 5.0;
    qx_test::TOdeDriverRun s(fn, p, 1e-6, 1e-6);
    s.Call(5.0);
    ASSERT_EQ(s.status, 0);
    if (fn == ODE_SLV_mp_auto_ode) {
      ASSERT_EQ(s.state, 20);
    }
    EXPECT_EQ(s.Mused(), 2);  // the BDF method
    s.Call(10.0);
    EXPECT_EQ(s.status, -4);
    EXPECT_EQ(s.state, 1);
    EXPECT_GE(s.t, 5.0);
    EXPECT_LE(s.t, 5.0 + 1e-9);
    EXPECT_NEAR(s.y[0], std::cos(s.t), 1e-3);
    EXPECT_LT(g_cb.calls, cost + 300);
  }
}

TEST(AutoOde, StiffPhaseCarriesAcrossCalls) {
  TAuto a(qx_test::kRober, 1e-8, 1e-14);
  a.Call(10.0);  // the explicit method detects stiffness within this call
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(a.state, 20);
  EXPECT_EQ(a.method, 2);
  EXPECT_EQ(a.iwork[5], 2000);  // MXSTEP of a stiff stretch
  // Later calls continue LSODA: every evaluation of F is LSODA's, the step count grows, and the
  // steps grow with the intervals (the bound of the first stiff call does not stay).
  int32_t nst = a.Nst();
  for (int k = 2; k <= 11; ++k) {
    const long calls = g_cb.calls;
    const int32_t nfe = a.Nfe();
    a.Call(std::pow(10.0, k));
    ASSERT_EQ(a.status, 0) << "t = " << a.t;
    ASSERT_EQ(a.state, 20);
    EXPECT_EQ(a.method, 2);
    EXPECT_EQ(g_cb.calls - calls, a.Nfe() - nfe);
    EXPECT_GT(a.Nst(), nst);
    nst = a.Nst();
  }
  EXPECT_EQ(a.t, 1e11);
  EXPECT_GT(a.rwork[10], 1e6);  // HU
  for (int i = 0; i < 3; ++i) {
    const double ref = qx_test::kRober.reference[i];
    EXPECT_LE(std::abs(a.y[i] - ref), 1e-5 * std::abs(ref) + 1e-20) << "y" << i + 1;
  }
}

TEST(AutoOde, StiffStretchBeyondTheStepLimitIsContinuedOnce) {
  TAuto a(qx_test::kRober, 1e-10, 1e-16);
  a.Call(10.0);
  ASSERT_EQ(a.status, 0);
  // Handed to LSODA in the transient or not, the stretch to 1e11 takes LSODA past 2000 steps.
  ASSERT_TRUE(a.state == 11 || a.state == 20) << a.state;
  a.Call(1e11);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.state, 20);
  EXPECT_EQ(a.t, 1e11);
  EXPECT_GT(a.Nst(), 2000);
  EXPECT_EQ(a.iwork[5], 4000);  // kept for later starts of LSODA
}

// E5 from 0 to 1e13 by sradau5 at rtol 1e-12 with outputs at the decades: a reference
// independent of the LSODA drivers.
std::vector<double> E5IndependentReference() {
  const int32_t n = 4;
  std::vector<double> y = qx_test::kE5.y0;
  double t = 0.0;
  int32_t state = 1;
  const double rtol = 1e-12;
  const double atol = 1e-40;
  const int32_t lwork = 4 * n * n + 8 * n + 7;
  const int32_t liwork = 3 * n + 7;
  std::vector<double> work(lwork);
  std::vector<int32_t> iwork(liwork);
  const int32_t iout = 0;
  int32_t status = 0;
  const solout_ode none = [](const int32_t*, const double*, const double*, int32_t*) {};
  for (double tk = 1e-5; tk <= 1e13; tk *= 10.0) {
    // A call ends after 10000 steps with -3 and goes on from there.
    int calls = 0;
    do {
      STIFF_QXS_mp_sradau5(qx_test::E5Rhs, &n, y.data(), &t, &tk, &state, &rtol, &atol, &lwork,
                           work.data(), &liwork, iwork.data(), &iout, none, &status);
    } while (status == -3 && ++calls < 10);
    EXPECT_EQ(status, 0) << "reference at " << tk;
  }
  return y;
}

// The published solution of E5 agrees with an independent run at rtol 1e-12: y2 + y3 to 1e-6,
// y2 and y3 each to 1e-25 (the test set's absolute tolerance is 1.7e-24, and the split of
// y2 + y3 between them is known to about 1e-25 only), y1 and y4 below 1e-100.
TEST(AutoOde, E5ReferenceAgreesWithAnIndependentRun) {
  const std::vector<double> y = E5IndependentReference();
  const std::vector<double>& ref = qx_test::kE5.reference;
  EXPECT_NEAR(y[1] + y[2], ref[1] + ref[2], 1e-6 * (ref[1] + ref[2]));
  EXPECT_NEAR(y[1], ref[1], 1e-25);
  EXPECT_NEAR(y[2], ref[2], 1e-25);
  EXPECT_LT(std::abs(y[0]), 1e-100);
  EXPECT_LT(std::abs(y[3]), 1e-100);
}

// A stiff problem whose stiff components are tiny beside the others (E5: 1e-3 against 1e-10 and
// less) goes to the stiff method once the explicit method's steps reach their stability limit,
// at every tolerance: one call from 0 to 1e13 costs at most 1.5 times the evaluations of slsoda
// (which needs several calls at rtol 1e-8), and its error is within 50 tolerance units of the
// published solution, or within twice slsoda's error where slsoda misses that too (at rtol 1e-4
// and 1e-5 with atol 1.7e-24 both are off by thousands of units in y2 and y3). (At rtol 1e-4 and
// 1e-5 the explicit method's own stiffness test never fired: three calls ended with -3 after
// 600,008 evaluations each, at t = 17, 34 and 51, and the fourth finished after 1.8 million.)
TEST(AutoOde, E5GoesToTheStiffMethodAtEveryTolerance) {
  constexpr double kAtol = 1.7e-24;
  const std::vector<double>& ref = qx_test::kE5.reference;
  for (const double rtol : {1e-4, 1e-5, 1e-6, 1e-8}) {
    SCOPED_TRACE("rtol " + std::to_string(rtol));
    const auto units = [&](const std::vector<double>& y) {
      double e = 0.0;
      for (int i = 0; i < 4; ++i)
        e = std::max(e, std::abs(y[i] - ref[i]) / (rtol * std::abs(ref[i]) + kAtol));
      return e;
    };
    qx_test::TOdeDriverRun s(DEBUG_ODE_mp_slsoda, qx_test::kE5, rtol, kAtol);
    for (int k = 0; k < 10 && s.t < 1e13; ++k) s.Call(1e13);
    ASSERT_EQ(s.status, 0);
    const long slsodaCalls = g_cb.calls;
    TAuto a(qx_test::kE5, rtol, kAtol);
    a.Call(1e13);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.t, 1e13);
    EXPECT_EQ(a.state, 20);
    EXPECT_LE(g_cb.calls, 1.5 * slsodaCalls) << "slsoda " << slsodaCalls;
    EXPECT_LE(units(a.y), std::max(50.0, 2.0 * units(s.y)))
        << "y2 " << a.y[1] << ", y3 " << a.y[2] << "; slsoda " << units(s.y) << " units";
  }
}

// ROBER with output at each decade at rtol 1e-8: the explicit method's steps reach their
// stability limit early, and the hand-over follows within a few hundred steps; the run costs at
// most 1.5 times the evaluations of slsoda with the same outputs. (It used to take 26,572
// evaluations against slsoda's 3,492, 22,714 of them between t = 0.1 and 10.)
TEST(AutoOde, RobertsonWithOutputAtEachDecadeIsHandedOverEarly) {
  const auto run = [](qx_test::TOdeDriverFn fn) {
    qx_test::TOdeDriverRun r(fn, qx_test::kRober, 1e-8, 1e-14);
    for (double tk = 1e-6; tk <= 1e11; tk *= 10.0) {
      r.Call(tk);
      EXPECT_EQ(r.status, 0) << "at " << tk;
    }
    for (int i = 0; i < 3; ++i) {
      const double ref = qx_test::kRober.reference[i];
      EXPECT_LE(std::abs(r.y[i] - ref), 1e-5 * std::abs(ref) + 1e-20) << "y" << i + 1;
    }
    return g_cb.calls;
  };
  const long slsoda = run(DEBUG_ODE_mp_slsoda);
  const long automatic = run(ODE_SLV_mp_auto_ode);
  EXPECT_LE(automatic, 1.5 * slsoda) << "slsoda " << slsoda;
}

// At a tight tolerance the explicit method's steps on a stiff problem stay below the share of
// the stability limit that the work test looks for: the error test on the slow components holds
// them, while the fastest mode has long decayed. The hand-over comes once the steps are far
// beyond those that would follow that mode, so a run costs about what LSODA alone costs: at most
// 1.5 times slsoda's evaluations with the same outputs, and at most twice slsoda's error (or 10
// tolerance units). ROBER's y2 sets atol here (8e-14 at the end). (ROBER at rtol 1e-10 used
// to spend 25,203 of its 31,891 evaluations in the explicit method before the hand-over at
// t = 3.2; OREGO 25,913 of 37,017.)
struct TTightCase {
  const TOdeProblem* problem;
  double rtol;
  double atolFactor;  // atol = rtol * atolFactor
  int outputs;        // ROBER: the decades 1e-6 .. 1e11; the others equal pieces of [0, tend]
};

class TAutoOdeTight : public ::testing::TestWithParam<TTightCase> {};

TEST_P(TAutoOdeTight, StiffProblemLeavesTheExplicitMethodEarly) {
  const TTightCase& c = GetParam();
  const TOdeProblem& p = *c.problem;
  const bool rober = &p == &qx_test::kRober;
  const auto run = [&](qx_test::TOdeDriverFn fn, std::vector<double>* y) {
    qx_test::TOdeDriverRun r(fn, p, c.rtol, c.rtol * c.atolFactor);
    for (int k = 1; k <= c.outputs; ++k) {
      const double tout = rober ? std::pow(10.0, k - 7) : p.tend * k / c.outputs;
      // After the step limit of a call (-3) the run goes on from where it stopped with a fresh
      // start, as a model run does.
      for (int restarts = 0;; ++restarts) {
        const double t0 = r.t;
        r.Call(tout);
        if (r.status != -3 || r.t == t0 || restarts == 20) break;
        r.state = 1;
      }
      EXPECT_EQ(r.status, 0) << "at " << tout;
    }
    EXPECT_EQ(r.t, p.tend);
    *y = r.y;
    return g_cb.calls;
  };
  std::vector<double> ys, ya;
  const long slsoda = run(DEBUG_ODE_mp_slsoda, &ys);
  const long automatic = run(ODE_SLV_mp_auto_ode, &ya);
  EXPECT_LE(automatic, 1.5 * slsoda) << "slsoda " << slsoda;
  const double errS = MaxRelativeError(ys, p.reference);
  const double errA = MaxRelativeError(ya, p.reference);
  EXPECT_LE(errA, std::max(2.0 * errS, 10.0 * c.rtol)) << "slsoda's error " << errS;
}

INSTANTIATE_TEST_SUITE_P(Problems, TAutoOdeTight,
                         ::testing::Values(TTightCase{&qx_test::kRober, 1e-10, 1e-6, 18},
                                           TTightCase{&qx_test::kHires, 1e-10, 1.0, 10},
                                           TTightCase{&qx_test::kOrego, 1e-10, 1.0, 72}));

// After each fast transition of van der Pol the explicit method hands over again, and LSODA
// starts afresh with the explicit method's step: several times the Adams method's stability
// bound at order 1, which a start cannot see (it has no estimate of the Jacobian's norm yet). At
// rtol 1e-12 the order selection then found the higher order's bound a little above order 1's,
// but both below a 10 % change, and left the step as it was: never cut to the bound, so the
// switch test (whose error estimate lies below roundoff's share at this tolerance) never saw a
// step held there and LSODA stayed in Adams at order 1 with h = 2.8e-4, 4000 steps per call,
// ending with -3 31 times (248,296 evaluations against slsoda's 8,551). Every call now reaches
// its tout, at a cost within a small multiple of slsoda's (the hand-backs to the explicit method
// through the transitions are most of the difference) and with about slsoda's error.
TEST(AutoOde, VanDerPolAtATightToleranceReachesBdfAfterEveryHandOver) {
  constexpr double kRtol = 1e-12;
  const TOdeProblem& p = qx_test::kVdpol;
  const auto run = [&](qx_test::TOdeDriverFn fn, std::vector<double>* y) {
    qx_test::TOdeDriverRun r(fn, p, kRtol, kRtol);
    for (int k = 1; k <= 40; ++k) {
      r.Call(p.tend * k / 40);
      if (r.status != 0) {
        ADD_FAILURE() << "status " << r.status << " at t = " << r.t;
        break;
      }
    }
    *y = r.y;
    return g_cb.calls;
  };
  std::vector<double> ys, ya;
  const long slsoda = run(DEBUG_ODE_mp_slsoda, &ys);
  const long automatic = run(ODE_SLV_mp_auto_ode, &ya);
  EXPECT_LE(automatic, 4 * slsoda) << "slsoda " << slsoda;
  const double errS = MaxRelativeError(ys, p.reference);
  const double errA = MaxRelativeError(ya, p.reference);
  EXPECT_LE(errA, std::max(2.0 * errS, 10.0 * kRtol)) << "slsoda's error " << errS;
}

// A nonstiff problem keeps the explicit method at a tight tolerance too: its steps follow its
// fastest mode, far from the point where the work test calls them stiff.
TEST(AutoOde, NonstiffProblemStaysWithTheExplicitMethodAtATightTolerance) {
  TAuto a(qx_test::kArenstorf, 1e-12, 1e-12);
  a.Call(qx_test::kArenstorfPeriod);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.state, 11);
  EXPECT_EQ(a.method, 1);
  EXPECT_EQ(a.Nst(), 0);  // LSODA never ran
  double err = 0.0;
  for (int i = 0; i < 4; ++i) err = std::max(err, std::abs(a.y[i] - qx_test::kArenstorf.y0[i]));
  EXPECT_LT(err, 1e-7);
}

// A state that is no phase is illegal input: -7 and a restart, nothing else done. (The status
// used to stay as the caller preset it, so a preset 0 read as "tout reached".)
TEST(AutoOde, UnknownStateIsRefusedWithNothingDone) {
  TAuto a(qx_test::kVdpol, 1e-6, 1e-6);
  for (int32_t state : {0, 2, 7, 12, 22, 30, -1}) {
    SCOPED_TRACE(state);
    a.state = state;
    a.status = 0;
    a.method = 55;
    a.rwork[0] = 9.0;
    a.Call(10.0);
    EXPECT_EQ(a.state, 1);
    EXPECT_EQ(a.status, -7);
    EXPECT_EQ(a.method, 55);
    EXPECT_EQ(a.t, 0.0);
    EXPECT_EQ(a.y, qx_test::kVdpol.y0);
    EXPECT_EQ(a.rwork[0], 9.0);
    EXPECT_EQ(g_cb.calls, 0);
  }
}

// A relative tolerance of 1 or more asks for no accuracy at all: illegal input, nothing
// evaluated. (rtol 1e300 used to answer 0 with y = -7e67.)
TEST(AutoOde, RefusesARelativeToleranceOfOneOrMore) {
  for (double rtol : {1.0, 2.5, 1e300}) {
    SCOPED_TRACE(rtol);
    TAuto a(qx_test::kVdpol, rtol, 1e-6);
    a.Call(10.0);
    EXPECT_EQ(a.status, -7);
    EXPECT_EQ(a.state, 1);
    EXPECT_EQ(a.t, 0.0);
    EXPECT_EQ(a.y, qx_test::kVdpol.y0);
    EXPECT_EQ(g_cb.calls, 0);
  }
}

TEST(AutoOde, ZeroAtolIsPassedOnUnchanged) {
  TAuto a(qx_test::kArenstorf, 1e-7, 0.0);
  a.Call(qx_test::kArenstorfPeriod);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.atol, 0.0);
}

TEST(AutoOde, InterruptionsAndOutputStopsRestart) {
  // In the explicit phase.
  TAuto e(qx_test::kVdpol, 1e-6, 1e-6);
  g_cb.interruptAt = 50;
  e.Call(100.0);
  EXPECT_EQ(e.status, 22);
  EXPECT_EQ(e.state, 1);
  EXPECT_EQ(e.method, 1);
  // In the stiff phase.
  TAuto s(qx_test::kVdpol, 1e-6, 1e-6);
  s.Call(100.0);
  ASSERT_EQ(s.state, 20);
  g_cb.interruptAt = g_cb.calls + 2;  // LSODA takes [100, 200] in four evaluations
  s.Call(200.0);
  EXPECT_EQ(s.status, 22);
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.t, 100.0);
  // A restart goes on.
  g_cb.interruptAt = 0;
  s.Call(200.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.t, 200.0);
  // G stops: the explicit phase calls G at its start point already.
  TAuto g(qx_test::kVdpol, 1e-6, 1e-6);
  g.iout = 1;
  g_cb.stopAtOutput = 1;
  g.Call(100.0);
  EXPECT_EQ(g.status, -1);
  EXPECT_EQ(g.state, 1);
  EXPECT_EQ(g.t, 0.0);
  // ... and in the stiff phase.
  TAuto h(qx_test::kVdpol, 1e-6, 1e-6);
  h.Call(100.0);
  ASSERT_EQ(h.state, 20);
  h.iout = 1;
  g_cb.outputTimes.clear();
  g_cb.stopAtOutput = 3;
  h.Call(200.0);
  EXPECT_EQ(h.status, -1);
  EXPECT_EQ(h.state, 1);
  ASSERT_FALSE(g_cb.outputTimes.empty());
  EXPECT_EQ(h.t, g_cb.outputTimes.back());
  EXPECT_GT(h.t, 100.0);
}

// y'' = -y from (1, 0): y = (cos t, -sin t).
void Oscillator(const int32_t*, const double*, const double* y, double* f, int32_t*) {
  f[0] = y[1];
  f[1] = -y[0];
}

// A continuation whose tout lies behind t integrates back to tout from where the last call
// ended, to the tolerance asked, and the next call forward does the same: the driver starts its
// explicit method afresh in the new direction. (It went on with what faced the old direction:
// errors near 2e-5 whatever the tolerance, 2.9e5 times the tolerance at 1e-10, and -3 on this
// oscillator.)
TEST(AutoOde, ContinuationWithToutBehindTIsIntegratedBackTo) {
  const TOdeProblem oscillator{"oscillator", Oscillator, {1.0, 0.0}, 0.0, {}};
  for (const double tol : {1e-6, 1e-8, 1e-10}) {
    SCOPED_TRACE(tol);
    TAuto a(oscillator, tol, tol);
    for (const double tout : {2.0, 1.0, 0.25, 3.0, 2.5}) {
      SCOPED_TRACE(tout);
      a.Call(tout);
      ASSERT_EQ(a.status, 0);
      EXPECT_EQ(a.t, tout);
      EXPECT_NEAR(a.y[0], std::cos(tout), 100 * tol);
      EXPECT_NEAR(a.y[1], -std::sin(tout), 100 * tol);
    }
  }
}

// A start with the caller's first step (state 3, the step in RWORK(5)): a caller that stopped the
// explicit method at an output and resumes from there hands it the step it last saw, and the
// method's first step is that step, with the evaluations of a continued call rather than of a
// fresh start. A step far too large is cut down by the error test; RWORK(5) 0 is a plain start;
// a non-finite one is refused with nothing done.
TEST(AutoOde, StartWithAGivenFirstStepTakesIt) {
  const TOdeProblem oscillator{"oscillator", Oscillator, {1.0, 0.0}, 0.0, {}};
  constexpr double kTol = 1e-8;
  constexpr double kEnd = 3.0;
  // Stopped at the tenth output (the ninth accepted step): t, y, the last step and the
  // evaluations a start from there costs to the end, with state 1 and with state 3.
  TAuto stop(oscillator, kTol, kTol);
  stop.iout = 1;
  g_cb.stopAtOutput = 10;
  stop.Call(kEnd);
  ASSERT_EQ(stop.status, -1);
  ASSERT_EQ(g_cb.outputTimes.size(), 10u);
  const double lastStep = g_cb.outputTimes[9] - g_cb.outputTimes[8];
  ASSERT_GT(lastStep, 0.0);
  struct TCase {
    const char* name;
    int32_t state;
    double firstStep;  // RWORK(5)
  };
  const TCase cases[] = {{"fresh", 1, 0.0},
                         {"given", 3, lastStep},
                         {"zero", 3, 0.0},
                         {"too large", 3, 100.0},
                         {"negative", 3, -lastStep}};
  long fresh = 0;
  std::vector<double> freshY;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAuto a(oscillator, kTol, kTol);
    a.t = stop.t;
    a.y = stop.y;
    a.iout = 1;
    a.state = c.state;
    a.rwork[4] = c.firstStep;
    a.Call(kEnd);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.state, 11);
    EXPECT_EQ(a.t, kEnd);
    EXPECT_NEAR(a.y[0], std::cos(kEnd), 100 * kTol);
    EXPECT_NEAR(a.y[1], -std::sin(kEnd), 100 * kTol);
    ASSERT_GE(g_cb.outputTimes.size(), 2u);
    if (c.state == 1) {
      fresh = g_cb.calls;
      freshY = a.y;
    } else if (c.firstStep == 0.0) {
      EXPECT_EQ(g_cb.calls, fresh);
      EXPECT_EQ(a.y, freshY);
    } else if (std::abs(c.firstStep) == lastStep) {
      // The first accepted point is one step of the given size on, towards tout.
      EXPECT_EQ(g_cb.outputTimes[1], stop.t + lastStep);
      EXPECT_LT(g_cb.calls, fresh);
    } else {
      EXPECT_LT(g_cb.outputTimes[1], stop.t + 1.0);
    }
  }
  // Not finite: refused, nothing evaluated or written.
  TAuto bad(oscillator, kTol, kTol);
  bad.state = 3;
  bad.rwork[4] = std::numeric_limits<double>::quiet_NaN();
  bad.Call(kEnd);
  EXPECT_EQ(bad.status, -7);
  EXPECT_EQ(bad.state, 1);
  EXPECT_EQ(bad.t, 0.0);
  EXPECT_EQ(bad.y, oscillator.y0);
  EXPECT_EQ(g_cb.calls, 0);
}

TEST(AutoOde, LsodaDriversStillReachToutAfterwards) {
  TAuto a(qx_test::kVdpol, 1e-6, 1e-6);
  a.Call(850.0);  // LSODA returns to Adams near t = 807 within this call
  ASSERT_EQ(a.status, 0);
  // slsoda over the same stretch does not stop at the switch.
  qx_test::TOdeDriverRun s(DEBUG_ODE_mp_slsoda, qx_test::kVdpol, 1e-6, 1e-6);
  s.Call(850.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.t, 850.0);
  EXPECT_EQ(s.method, 11);
}

}  // namespace

// ---- Dense output between accepted steps ----

// A caller that gives only the explicit method's work is stopped where the problem turns stiff
// (status -9, state 20) and, called again with LSODA's work, goes on as one call with that work
// would; less than the explicit method's work is illegal input.
TEST(AutoOde, AWorkArrayTooShortForLsodaStopsWhereTheProblemTurnsStiff) {
  TAuto whole(qx_test::kVdpol, 1e-6, 1e-6);
  whole.Call(100.0);
  ASSERT_EQ(whole.status, 0);

  TAuto a(qx_test::kVdpol, 1e-6, 1e-6);
  const std::size_t full = a.rwork.size();
  a.rwork.assign(22, 0.0);
  a.Call(100.0);
  EXPECT_EQ(a.status, -9);
  EXPECT_EQ(a.state, 20);
  EXPECT_GT(a.t, 0.0);
  EXPECT_LT(a.t, 100.0);
  const double stoppedAt = a.t;
  a.Call(100.0);  // still too short: nothing done
  EXPECT_EQ(a.status, -9);
  EXPECT_EQ(a.t, stoppedAt);
  a.rwork.resize(full);
  a.Call(100.0);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.t, 100.0);
  EXPECT_EQ(a.y, whole.y);

  TAuto b(qx_test::kVdpol, 1e-6, 1e-6);
  b.rwork.assign(21, 0.0);
  b.Call(1.0);
  EXPECT_EQ(b.status, -7);
  EXPECT_EQ(b.t, 0.0);
}

namespace dense {

// y'' = -y from (1, 0): y = (cos t, -sin t).
void OscillatorRhs(const int32_t*, const double*, const double* y, double* f, int32_t*) {
  f[0] = y[1];
  f[1] = -y[0];
}

struct TProbe {
  double prevT = 0.0;
  bool started = false;
  int steps = 0;             // accepted points seen (the start point included)
  int interpolated = 0;      // points asked for inside steps
  double worstExact = 0.0;   // largest error against the exact oscillator solution
  double worstEnd = 0.0;     // largest |dense(t) - y(t)| at the accepted point itself
  double worstStart = 0.0;   // largest |dense(prev) - y(prev)| at the step's start
  std::vector<double> prevY;
  int32_t outsideStatus = 0;  // the status for a point beyond the step
  int methodsSeen = 0;        // bit 1: explicit, bit 2: LSODA (as the driver says)
  bool exact = true;          // compare with cos / -sin
};
TProbe g_probe;
int32_t* g_method = nullptr;

void ProbeOutput(const int32_t* n, const double* t, const double* y, int32_t*) {
  TProbe& p = g_probe;
  ++p.steps;
  std::vector<double> d(static_cast<std::size_t>(*n));
  int32_t st = 0;
  if (p.started && *t != p.prevT) {
    p.methodsSeen |= *g_method;
    for (double s : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const double ts = p.prevT + s * (*t - p.prevT);
      ODE_SLV_mp_auto_ode_dense(&ts, d.data(), &st);
      ASSERT_EQ(st, 0) << "t=" << ts;
      ++p.interpolated;
      for (int32_t i = 0; i < *n; ++i) {
        if (s == 1.0) p.worstEnd = std::max(p.worstEnd, std::abs(d[i] - y[i]));
        if (s == 0.0) p.worstStart = std::max(p.worstStart, std::abs(d[i] - p.prevY[i]));
      }
      if (p.exact) {
        p.worstExact = std::max(p.worstExact, std::abs(d[0] - std::cos(ts)));
        p.worstExact = std::max(p.worstExact, std::abs(d[1] + std::sin(ts)));
      }
    }
    const double beyond = *t + 2.0 * (*t - p.prevT);
    ODE_SLV_mp_auto_ode_dense(&beyond, d.data(), &p.outsideStatus);
  }
  p.started = true;
  p.prevT = *t;
  p.prevY.assign(y, y + *n);
}

}  // namespace dense

TEST(AutoOde, DenseOutputFollowsTheSolutionInsideEveryExplicitStep) {
  dense::g_probe = dense::TProbe{};
  int32_t n = 2;
  std::vector<double> y{1.0, 0.0};
  double t = 0.0;
  const double tout = 10.0;
  int32_t state = 1;
  double rtol = 1e-8;
  double atol = 1e-10;
  std::vector<double> rwork(n * n + 16 * n + 22);
  std::vector<int32_t> iwork(n + 20);
  const int32_t lrw = static_cast<int32_t>(rwork.size());
  const int32_t liw = static_cast<int32_t>(iwork.size());
  const int32_t iout = 1;
  int32_t status = 0;
  int32_t method = 0;
  dense::g_method = &method;
  ODE_SLV_mp_auto_ode(dense::OscillatorRhs, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lrw,
                      rwork.data(), &liw, iwork.data(), &iout, dense::ProbeOutput, &status,
                      &method);
  ASSERT_EQ(status, 0);
  const dense::TProbe& p = dense::g_probe;
  // One call reaches t = 10 in a few hundred steps, none forced by output.
  EXPECT_GT(p.steps, 20);
  EXPECT_LT(p.steps, 1000);
  EXPECT_EQ(p.methodsSeen, 1);
  EXPECT_GT(p.interpolated, 100);
  // The extension meets the step's ends exactly and stays within the tolerance in between
  // (the global error of the run at 1e-8 is of the same order).
  EXPECT_LE(p.worstEnd, 1e-14);
  EXPECT_LE(p.worstStart, 1e-14);
  EXPECT_LT(p.worstExact, 1e-7);
  EXPECT_EQ(p.outsideStatus, -2);
  // After the call the last step is still there, up to tout itself.
  std::vector<double> d(2);
  int32_t st = 1;
  ODE_SLV_mp_auto_ode_dense(&tout, d.data(), &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(d, y);
}

TEST(AutoOde, DenseOutputInTheStiffPhaseUsesTheHistory) {
  dense::g_probe = dense::TProbe{};
  dense::g_probe.exact = false;
  TAuto a(qx_test::kVdpol, 1e-6, 1e-6);
  dense::g_method = &a.method;
  const int32_t iout = 1;
  const int32_t lrw = static_cast<int32_t>(a.rwork.size());
  const int32_t liw = static_cast<int32_t>(a.iwork.size());
  const double tout = 100.0;
  ODE_SLV_mp_auto_ode(qx_test::VdpolRhs, &a.n, a.y.data(), &a.t, &tout, &a.state, &a.rtol,
                      &a.atol, &lrw, a.rwork.data(), &liw, a.iwork.data(), &iout,
                      dense::ProbeOutput, &a.status, &a.method);
  ASSERT_EQ(a.status, 0);
  const dense::TProbe& p = dense::g_probe;
  EXPECT_EQ(p.methodsSeen & 2, 2);  // steps of LSODA were interpolated
  EXPECT_LE(p.worstEnd, 1e-9);
  // The history polynomial of a step meets the step's start within the local error.
  EXPECT_LT(p.worstStart, 1e-4);
  EXPECT_EQ(p.outsideStatus, -2);
}

TEST(AutoOde, DenseOutputWithoutAStepIsRefused) {
  // A start that fails at once leaves nothing to interpolate.
  TAuto a(qx_test::kVdpol, 1e-6, 1e-6);
  a.y[0] = std::numeric_limits<double>::quiet_NaN();
  a.Call(1.0);
  ASSERT_EQ(a.status, -7);
  std::vector<double> d(2, 7.0);
  int32_t st = 0;
  const double t = 0.0;
  ODE_SLV_mp_auto_ode_dense(&t, d.data(), &st);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(d, std::vector<double>(2, 7.0));
}

namespace dense {

// What each accepted step of the oscillator offered: its end, the status of the extension at the
// step's middle, and that value.
struct TOffer {
  double t;
  int32_t status;
  std::vector<double> middle;
};
std::vector<TOffer> g_offers;

void OfferOutput(const int32_t* n, const double* t, const double* y, int32_t*) {
  (void)y;
  static double prev = 0.0;
  if (!g_offers.empty() || *t != 0.0) {
    std::vector<double> d(static_cast<std::size_t>(*n), 0.0);
    int32_t st = 1;
    const double mid = prev + 0.5 * (*t - prev);
    ODE_SLV_mp_auto_ode_dense(&mid, d.data(), &st);
    g_offers.push_back({*t, st, st == 0 ? d : std::vector<double>{}});
  } else {
    g_offers.push_back({*t, 0, {}});
  }
  prev = *t;
}

// The oscillator to t = 10 with the extension asked for from `from` on: the steps' offers and the
// end point.
std::vector<double> RunFrom(double from, std::vector<TOffer>& offers) {
  g_offers.clear();
  ODE_SLV_mp_auto_ode_dense_from(&from);
  int32_t n = 2;
  std::vector<double> y{1.0, 0.0};
  double t = 0.0;
  const double tout = 10.0;
  int32_t state = 1;
  double rtol = 1e-8;
  double atol = 1e-10;
  std::vector<double> rwork(n * n + 16 * n + 22);
  std::vector<int32_t> iwork(n + 20);
  const int32_t lrw = static_cast<int32_t>(rwork.size());
  const int32_t liw = static_cast<int32_t>(iwork.size());
  const int32_t iout = 1;
  int32_t status = 0;
  int32_t method = 0;
  ODE_SLV_mp_auto_ode(OscillatorRhs, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lrw,
                      rwork.data(), &liw, iwork.data(), &iout, OfferOutput, &status, &method);
  EXPECT_EQ(status, 0);
  const double every = std::numeric_limits<double>::quiet_NaN();
  ODE_SLV_mp_auto_ode_dense_from(&every);
  offers = g_offers;
  return y;
}

}  // namespace dense

// Asked for from a point on, the explicit method forms the extension of the steps that end there
// or past it, the same as when every step's is asked for, and offers none before it; the steps
// and the solution are the same either way.
TEST(AutoOde, DenseOutputAskedForFromAPointOnIsOfferedFromThere) {
  std::vector<dense::TOffer> all, some;
  const std::vector<double> yAll = dense::RunFrom(std::numeric_limits<double>::quiet_NaN(), all);
  const std::vector<double> ySome = dense::RunFrom(5.0, some);
  EXPECT_EQ(yAll, ySome);
  ASSERT_EQ(all.size(), some.size());
  int before = 0, after = 0;
  for (std::size_t k = 1; k < all.size(); ++k) {
    SCOPED_TRACE(all[k].t);
    EXPECT_EQ(all[k].t, some[k].t);
    EXPECT_EQ(all[k].status, 0);
    if (some[k].t < 5.0) {
      EXPECT_EQ(some[k].status, -1);
      ++before;
    } else {
      EXPECT_EQ(some[k].status, 0);
      EXPECT_EQ(some[k].middle, all[k].middle);
      ++after;
    }
  }
  EXPECT_GT(before, 5);
  EXPECT_GT(after, 5);
}
