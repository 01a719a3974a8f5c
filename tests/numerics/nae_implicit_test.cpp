// NAE_IMPLICIT: Newton's method (ntdfl) and the hybrid method (c05nbl) on the algebraic part of a
// res_dae residual, and the start of the DAE integrators built on them: what the residual is
// called with, the refused arguments, the stop and "not taken" statuses, and the fall-back from
// Newton's method to the hybrid method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "core/NAE_slv/Newton/newton_iterate.h"
#include "integrators/DAE_slv/Implicit/nae_implicit_start.h"
#include "mathqxs.h"

namespace {

using mathqxs::newtonSwitches;

// ---- Harness ----

// g(t, y, z) of the algebraic equations; the status argument may be changed.
using TAlgebraic =
    std::function<void(double t, const double* y, const double* z, double* g, int32_t* status)>;

struct TResidual {
  TResidual() = default;
  TResidual(int32_t n_, int32_t m_, TAlgebraic g_) : n(n_), m(m_), g(std::move(g_)) {}
  int32_t n = 1;
  int32_t m = 2;
  TAlgebraic g;
  int32_t calls = 0;
  std::vector<int32_t> entryStatus;
};

TResidual* current = nullptr;

// delta(1..n) = -y - y' (a decay), delta(n+1..) = g. Checks what the start solvers pass.
void Residual(const int32_t* n, const int32_t* m, const double* t, const double* y,
              const double* yp, double* delta, int32_t* status) {
  TResidual& r = *current;
  EXPECT_EQ(*n, r.n);
  EXPECT_EQ(*m, r.m);
  EXPECT_EQ(*t, 0.5);
  for (int32_t i = 0; i < *n + *m; ++i) EXPECT_EQ(yp[i], 0.0);
  ++r.calls;
  r.entryStatus.push_back(*status);
  for (int32_t i = 0; i < *n; ++i) delta[i] = -y[i] - yp[i];
  r.g(*t, y, y + *n, delta + *n, status);
}

// z1 + z2 = 3 y1, z1 z2 = 2 y1^2: with y1 = 1 the roots (1, 2) and (2, 1).
void SumAndProduct(double, const double* y, const double* z, double* g, int32_t*) {
  g[0] = z[0] + z[1] - 3.0 * y[0];
  g[1] = z[0] * z[1] - 2.0 * y[0] * y[0];
}

void SetSwitches(int32_t ready, int32_t period, int32_t mode) {
  newtonSwitches.newton_jac_ready = ready;
  newtonSwitches.newton_jac_period = period;
  newtonSwitches.newton_test_mode = mode;
}

// An ntdfl call for the algebraic guess z (m and lda from its size).
struct TNewton {
  explicit TNewton(std::vector<double> guess)
      : m(static_cast<int32_t>(guess.size())), lda(m), z(std::move(guess)) {}
  int32_t n = 1, m, lda;
  double t = 0.5;
  std::vector<double> y{1.0};
  std::vector<double> z;
  std::vector<double> J = std::vector<double>(16, 0.0);
  std::vector<double> f = std::vector<double>(4, 0.0);
  std::vector<double> dz = std::vector<double>(4, 0.0);
  std::vector<int32_t> ipvt = std::vector<int32_t>(4, 0);
  double tol = 1e-10;
  int32_t ierr = -99;

  void Run(TResidual& r) {
    current = &r;
    NAE_IMPLICIT_mp_ntdfl(&n, &m, &lda, &t, y.data(), z.data(), J.data(), f.data(), dz.data(),
                          ipvt.data(), &tol, Residual, &ierr);
    current = nullptr;
  }
};

// A c05nbl call for the algebraic guess z (m from its size).
struct THybrid {
  explicit THybrid(std::vector<double> guess)
      : m(static_cast<int32_t>(guess.size())), z(std::move(guess)) {}
  int32_t n = 1, m;
  double t = 0.5;
  std::vector<double> y{1.0};
  std::vector<double> z;
  std::vector<double> fvec = std::vector<double>(4, -7.0);
  double tol = 1e-10;
  int32_t lwa = 0;
  std::vector<double> wa = std::vector<double>(64, 0.0);
  int32_t ierr = -99;

  void Run(TResidual& r) {
    if (lwa == 0) lwa = ((3 * m + 13) * m) / 2;
    current = &r;
    NAE_IMPLICIT_mp_c05nbl(Residual, &n, &m, &t, y.data(), z.data(), fvec.data(), &tol, wa.data(),
                           &lwa, &ierr);
    current = nullptr;
  }
};

// ---- ntdfl ----

// Guesses that satisfy g = 0: converged after one iteration, z unchanged; the residual was called
// for the Jacobian (1 + m) and for one step, always with y' = 0 and status 0.
TEST(Ntdfl, ConsistentGuessTakesOneIteration) {
  SetSwitches(0, 1, 1);
  TResidual r{1, 2, SumAndProduct};
  TNewton nt({1.0, 2.0});
  nt.Run(r);
  EXPECT_EQ(nt.ierr, 0);
  EXPECT_EQ(nt.z, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(r.calls, 4);
  for (int32_t s : r.entryStatus) EXPECT_EQ(s, 0);
}

// From a guess near (2, 1) the iteration converges to it whatever the Newton switches hold; y is
// kept.
TEST(Ntdfl, ConvergesWhateverTheSwitchesHold) {
  for (int32_t mode : {1, 0}) {
    SetSwitches(1, 5, mode);
    TResidual r{1, 2, SumAndProduct};
    TNewton nt({2.4, 0.7});
    nt.Run(r);
    EXPECT_EQ(nt.ierr, 0) << mode;
    EXPECT_NEAR(nt.z[0], 2.0, 1e-9) << mode;
    EXPECT_NEAR(nt.z[1], 1.0, 1e-9) << mode;
    EXPECT_EQ(nt.y[0], 1.0);
  }
}

// x1^2 = 4, x2 = 1 for newt_g: an earlier Newton solve of any kind.
void EarlierSystem(const int32_t*, const int32_t*, const double*, const double*, const double* x,
                   double* f, int32_t*) {
  f[0] = x[0] * x[0] - 4.0;
  f[1] = x[1] - 1.0;
}

// After earlier solves (newt_g, then ntdfl itself), a call with fresh arrays builds its own
// Jacobian: J full of NaN and pivots that point past the system are never read, nothing is
// written past f, and z is the root. (The call used to take them as finished factors: NaN, a
// write past f with ierr 0, or a crash.)
TEST(Ntdfl, FreshArraysAfterEarlierSolves) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int32_t m = 0, n = 2, ierr = -99, jac = 0, method = 0;
  double x[2] = {3.0, 0.0};
  const double tol = 1e-10;
  NEWTON_QXS_mp_newt_g(&m, &n, nullptr, nullptr, x, &tol, EarlierSystem, &ierr, &jac, nullptr,
                       nullptr, &method);
  ASSERT_EQ(ierr, 0);
  for (int round = 0; round < 2; ++round) {
    TResidual r{1, 2, SumAndProduct};
    TNewton nt({2.4, 0.7});
    nt.J.assign(nt.J.size(), nan);
    nt.ipvt.assign(nt.ipvt.size(), 3);  // a pivot row beyond m = 2
    nt.f.assign(nt.f.size(), -5.0);
    nt.Run(r);
    EXPECT_EQ(nt.ierr, 0) << round;
    EXPECT_NEAR(nt.z[0], 2.0, 1e-9) << round;
    EXPECT_NEAR(nt.z[1], 1.0, 1e-9) << round;
    EXPECT_EQ(nt.f[2], -5.0) << round;  // one past the system's f
    EXPECT_GE(r.calls, 3) << round;      // a Jacobian was built: 1 + m calls at least
  }
}

// g independent of z: a zero pivot in the first Jacobian, -1 before any step.
TEST(Ntdfl, SingularJacobian) {
  SetSwitches(0, 1, 1);
  TResidual r{1, 2, [](double, const double* y, const double*, double* g, int32_t*) {
                g[0] = y[0] - 1.0;
                g[1] = y[0] + 1.0;
              }};
  TNewton nt({0.3, 0.4});
  nt.Run(r);
  EXPECT_EQ(nt.ierr, -1);
  EXPECT_EQ(nt.z, (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(r.calls, 3);
}

// Status 22: the residual gave no values for that call. Both solvers end at once with 22 and
// keep z, rather than take what their arrays held before as the residual. (c05nbl used to take
// the stale zeros of its work as g at its first trial point and report the false root 2.9 of
// z^2 = 4 as solved.)
TEST(StartSolvers, StatusTwentyTwoEndsTheSolve) {
  const auto squareIsFour = [](TResidual& r) {
    return [&r](double, const double*, const double* z, double* g, int32_t* status) {
      g[0] = z[0] * z[0] - 4.0;
      if (r.calls == 3) {
        g[0] = 123.0;
        *status = 22;
      }
    };
  };
  SetSwitches(0, 1, 1);
  TResidual viaNewton;
  viaNewton.m = 1;
  viaNewton.g = squareIsFour(viaNewton);
  TNewton nt({5.0});
  nt.Run(viaNewton);
  EXPECT_EQ(nt.ierr, 22);
  EXPECT_EQ(viaNewton.calls, 3);
  EXPECT_EQ(nt.z[0], 5.0);

  TResidual viaHybrid;
  viaHybrid.m = 1;
  viaHybrid.g = squareIsFour(viaHybrid);
  THybrid h({5.0});
  h.Run(viaHybrid);
  EXPECT_EQ(h.ierr, 22);
  EXPECT_EQ(viaHybrid.calls, 3);
  EXPECT_EQ(h.z[0], 5.0);
}

// z^3 - 2z + 2 from 0: Newton cycles between 0 and 1; -4 after m C_ITMAX + 1 iterations (there
// is no stagnation test here).
TEST(Ntdfl, IterationLimit) {
  SetSwitches(0, 1, 1);
  TResidual r{1, 1, [](double, const double*, const double* z, double* g, int32_t*) {
                g[0] = z[0] * z[0] * z[0] - 2.0 * z[0] + 2.0;
              }};
  TNewton nt({0.0});
  nt.Run(r);
  EXPECT_EQ(nt.ierr, -4);
  // A Jacobian (2 calls) and a step each iteration after the first.
  EXPECT_EQ(r.calls, 2 + 1 + (FLOAT_QXS_mp_C_ITMAX)*2);
}

// Refused arguments: 1 and no call; m = 0: nothing to solve, 0 and no call.
TEST(Ntdfl, RefusedArgumentsCallNothing) {
  struct TCase {
    const char* name;
    int32_t n, m, lda;
    double tol;
    int32_t ierr;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const TCase& tc : {TCase{"n < 0", -1, 2, 2, 1e-8, 1}, TCase{"m < 0", 1, -2, 2, 1e-8, 1},
                          TCase{"lda < m", 1, 2, 1, 1e-8, 1}, TCase{"tol < 0", 1, 2, 2, -1e-8, 1},
                          TCase{"tol NaN", 1, 2, 2, nan, 1}, TCase{"m = 0", 1, 0, 0, 1e-8, 0}}) {
    SetSwitches(0, 1, 1);
    TResidual r{1, 2, SumAndProduct};
    TNewton nt({2.4, 0.7});
    nt.n = tc.n;
    nt.m = tc.m;
    nt.lda = tc.lda;
    nt.tol = tc.tol;
    nt.Run(r);
    EXPECT_EQ(nt.ierr, tc.ierr) << tc.name;
    EXPECT_EQ(r.calls, 0) << tc.name;
    EXPECT_EQ(nt.z, (std::vector<double>{2.4, 0.7})) << tc.name;
  }
}

// ---- c05nbl ----

// Solves from a far guess; fvec holds g at the result; y is kept.
TEST(C05nbl, Solves) {
  TResidual r{1, 2, SumAndProduct};
  THybrid h({10.0, -4.0});
  h.Run(r);
  EXPECT_EQ(h.ierr, 0);
  const double lo = std::min(h.z[0], h.z[1]), hi = std::max(h.z[0], h.z[1]);
  EXPECT_NEAR(lo, 1.0, 1e-8);
  EXPECT_NEAR(hi, 2.0, 1e-8);
  double g[2];
  int32_t s = 0;
  SumAndProduct(0.5, h.y.data(), h.z.data(), g, &s);
  EXPECT_EQ(h.fvec[0], g[0]);
  EXPECT_EQ(h.fvec[1], g[1]);
  EXPECT_EQ(h.y[0], 1.0);
  for (int32_t st : r.entryStatus) EXPECT_EQ(st, 0);
}

// Refused arguments: -1, R never called, z unchanged.
TEST(C05nbl, RefusedArgumentsCallNothing) {
  struct TCase {
    const char* name;
    int32_t n, m;
    double tol;
    int32_t lwaShort;  // elements below ((3m + 13) m) / 2
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const TCase& tc : {TCase{"lwa one short", 1, 2, 1e-8, 1}, TCase{"m = 0", 1, 0, 1e-8, 0},
                          TCase{"m < 0", 1, -1, 1e-8, 0}, TCase{"n < 0", -1, 2, 1e-8, 0},
                          TCase{"tol < 0", 1, 2, -1e-8, 0}, TCase{"tol NaN", 1, 2, nan, 0}}) {
    TResidual r{1, 2, SumAndProduct};
    THybrid h({2.4, 0.7});
    h.n = tc.n;
    h.m = tc.m;
    h.tol = tc.tol;
    h.lwa = tc.m > 0 ? ((3 * tc.m + 13) * tc.m) / 2 - tc.lwaShort : 1;
    h.Run(r);
    EXPECT_EQ(h.ierr, -1) << tc.name;
    EXPECT_EQ(r.calls, 0) << tc.name;
    EXPECT_EQ(h.z, (std::vector<double>{2.4, 0.7})) << tc.name;
  }
}

// Sizes whose work no lwa can hold are refused before anything is allocated or called: the
// work length is formed without overflow (((3m + 13) m) / 2 overflows 64 bits near 2^31).
TEST(C05nbl, RefusesSizesBeyondEveryWorkLength) {
  for (const int32_t m : {std::numeric_limits<int32_t>::max(), 2000000000, 1500000000, 37838}) {
    SCOPED_TRACE(m);
    TResidual r{1, 2, SumAndProduct};
    THybrid h({2.4, 0.7});
    h.m = m;
    h.lwa = m == 37838 ? std::numeric_limits<int32_t>::max() : 1000;  // 37838: one short
    h.Run(r);
    EXPECT_EQ(h.ierr, -1);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(h.z, (std::vector<double>{2.4, 0.7}));
  }
}

// A Newton step into a region where g is no number is halved back towards the iterate it came
// from, as the Newton solvers of the numerics core do: log(z) = 1 from z = 10 (the full first
// step ends at z = -3.03).
TEST(Ntdfl, ShortensAStepIntoWhereGIsNoNumber) {
  SetSwitches(1, 5, 0);  // no switch changes what ntdfl does
  TResidual r{1, 1, [](double, const double*, const double* z, double* g, int32_t*) {
                g[0] = std::log(z[0]) - 1.0;
              }};
  TNewton nt({10.0});
  nt.Run(r);
  EXPECT_EQ(nt.ierr, 0);
  EXPECT_NEAR(nt.z[0], std::exp(1.0), 1e-12);
  EXPECT_LT(r.calls, 40);
}

// Where no halving helps, the iteration ends with -4 at the last iterate where g was finite:
// the guess itself when g is no number there, or when every difference point is.
TEST(Ntdfl, KeepsTheLastFiniteIterateWhenGIsNoNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* name;
    double guess;
    TAlgebraic g;
    int32_t calls;  // evaluations made
  };
  const TCase cases[] = {
      {"no number at the guess", 3.0,
       [nan](double, const double*, const double*, double* g, int32_t*) { g[0] = nan; }, 1},
      {"a number at the guess only", 3.0,
       [nan](double, const double*, const double* z, double* g, int32_t*) {
         g[0] = z[0] == 3.0 ? 1.0 : nan;
       },
       2},
      // g = z - 1 above 2.9, no number below: every step (towards 1) is halved back to just
      // above 2.9, and the iteration ends with -4 without ever leaving the finite region.
      {"a number above 2.9 only", 3.0,
       [nan](double, const double*, const double* z, double* g, int32_t*) {
         g[0] = z[0] > 2.9 ? z[0] - 1.0 : nan;
       },
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetSwitches(0, 1, 1);
    TResidual r{1, 1, c.g};
    TNewton nt({c.guess});
    nt.Run(r);
    EXPECT_EQ(nt.ierr, -4);
    EXPECT_TRUE(std::isfinite(nt.z[0]));
    if (c.calls > 0) {
      EXPECT_EQ(nt.z[0], c.guess);
      EXPECT_EQ(r.calls, c.calls);
    } else {
      EXPECT_GT(nt.z[0], 2.9);
    }
  }
}

// A stop at the first call: both solvers return 2 at once, after that one call.
TEST(StartSolvers, StopAtTheFirstCall) {
  const TAlgebraic stopping = [](double t, const double* y, const double* z, double* g,
                                 int32_t* status) {
    SumAndProduct(t, y, z, g, status);
    *status = 2;
  };
  SetSwitches(0, 1, 1);
  TResidual viaNewton{1, 2, stopping};
  TNewton nt({2.4, 0.7});
  nt.Run(viaNewton);
  EXPECT_EQ(nt.ierr, 2);
  EXPECT_EQ(viaNewton.calls, 1);

  TResidual viaHybrid{1, 2, stopping};
  THybrid h({2.4, 0.7});
  h.Run(viaHybrid);
  EXPECT_EQ(h.ierr, 2);
  EXPECT_EQ(viaHybrid.calls, 1);
}

// No solution (z^2 + 1 = 0): one of the failure codes, never 0; at most 200 (m + 1) calls.
TEST(C05nbl, NoSolution) {
  TResidual r{1, 1, [](double, const double*, const double* z, double* g, int32_t*) {
                g[0] = z[0] * z[0] + 1.0;
              }};
  THybrid h({3.0});
  h.Run(r);
  EXPECT_TRUE(h.ierr == -3 || h.ierr == -4 || h.ierr == -6) << h.ierr;
  EXPECT_LE(r.calls, 400);
}

// ---- The start of the DAE integrators ----

struct TStart {
  std::vector<double> y;
  std::vector<double> rwork = std::vector<double>(32, 0.0);
  std::vector<int32_t> iwork = std::vector<int32_t>(8, 0);
  std::vector<double> yp = std::vector<double>(4, -7.0);
  int32_t state = 1;
  int32_t status = 9;

  mathqxs::TDaeStartResult Run(TResidual& r, mathqxs::TDaeStopCodes stops) {
    const int32_t m = r.m;
    const mathqxs::TDaeStartWork work{rwork.data(), rwork.data() + m * m, rwork.data() + m * m + m,
                                      iwork.data(), yp.data()};
    current = &r;
    const mathqxs::TDaeStartResult result = mathqxs::dae_consistent_start(
        Residual, r.n, m, 0.5, y.data(), 1e-6, work, stops, &state, &status);
    current = nullptr;
    return result;
  }
};

// Newton's method finds the values: consistent, the hybrid method not needed; state and status 0;
// the switches are left as full Newton set them.
TEST(DaeStart, NewtonFindsTheValues) {
  SetSwitches(1, 5, 0);
  TResidual r{1, 2, SumAndProduct};
  TStart s;
  s.y = {1.0, 2.3, 0.8};
  const auto result = s.Run(r, mathqxs::TDaeStopCodes::kStatus2);
  EXPECT_EQ(result.outcome, mathqxs::TDaeStartOutcome::kConsistent);
  EXPECT_EQ(result.newtonIerr, 0);
  EXPECT_EQ(result.hybridIerr, 0);
  EXPECT_EQ(s.state, 0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.y[0], 1.0);
  EXPECT_NEAR(s.y[1], 2.0, 1e-7);
  EXPECT_NEAR(s.y[2], 1.0, 1e-7);
  EXPECT_EQ(s.yp[0], -7.0);  // the hybrid method's array untouched
  // The start reads and leaves the shared Newton switches alone.
  EXPECT_EQ(newtonSwitches.newton_jac_ready, 1);
  EXPECT_EQ(newtonSwitches.newton_jac_period, 5);
  EXPECT_EQ(newtonSwitches.newton_test_mode, 0);
}

// (z - 1)^2 = 4 from z = 1: the Jacobian is 0 there, Newton's method fails at once (-1), and the
// hybrid method finds a root from the same point; its residuals are in the y' array.
TEST(DaeStart, HybridMethodAfterNewtonFails) {
  TResidual r{1, 1, [](double, const double*, const double* z, double* g, int32_t*) {
                g[0] = (z[0] - 1.0) * (z[0] - 1.0) - 4.0;
              }};
  TStart s;
  s.y = {1.0, 1.0};
  const auto result = s.Run(r, mathqxs::TDaeStopCodes::kStatus2);
  EXPECT_EQ(result.outcome, mathqxs::TDaeStartOutcome::kConsistent);
  EXPECT_EQ(result.newtonIerr, -1);
  EXPECT_EQ(result.hybridIerr, 0);
  EXPECT_TRUE(std::abs(s.y[1] - 3.0) < 1e-6 || std::abs(s.y[1] + 1.0) < 1e-6) << s.y[1];
  EXPECT_LT(std::abs(s.yp[0]), 1e-5);
}

// No real root: both fail.
TEST(DaeStart, NeitherSolverFindsValues) {
  TResidual r{1, 1, [](double, const double*, const double* z, double* g, int32_t*) {
                g[0] = z[0] * z[0] + 1.0;
              }};
  TStart s;
  s.y = {1.0, 2.0};
  const auto result = s.Run(r, mathqxs::TDaeStopCodes::kStatus2);
  EXPECT_EQ(result.outcome, mathqxs::TDaeStartOutcome::kNotFound);
  EXPECT_NE(result.newtonIerr, 0);
  EXPECT_LT(result.hybridIerr, 0);
  EXPECT_EQ(s.status, 0);
}

// Stops: 2 stops either way, 22 where it is a stop code. Elsewhere a 22 ends Newton's method
// and the hybrid method runs: it finds the values when the residual answers again, and fails
// with 22 when it does not.
TEST(DaeStart, StopCodes) {
  using mathqxs::TDaeStartOutcome;
  using mathqxs::TDaeStopCodes;
  struct TCase {
    int32_t code;
    bool persistent;  // from the fourth call on (else at the fourth only)
    TDaeStopCodes stops;
    TDaeStartOutcome outcome;
    int32_t status;
    int32_t hybridIerr;
  };
  for (const TCase& tc : {
           TCase{2, false, TDaeStopCodes::kStatus2, TDaeStartOutcome::kStopped, 2, 0},
           TCase{2, false, TDaeStopCodes::kStatus2And22, TDaeStartOutcome::kStopped, 2, 0},
           TCase{22, false, TDaeStopCodes::kStatus2And22, TDaeStartOutcome::kStopped, 22, 0},
           TCase{22, false, TDaeStopCodes::kStatus2, TDaeStartOutcome::kConsistent, 0, 0},
           TCase{22, true, TDaeStopCodes::kStatus2, TDaeStartOutcome::kNotFound, 0, 22},
           TCase{22, true, TDaeStopCodes::kStatus2And22, TDaeStartOutcome::kStopped, 22, 0},
       }) {
    TResidual r;
    // Consistent values; the step's call (the fourth) leaves the code.
    r.g = [&r, &tc](double t, const double* y, const double* z, double* g, int32_t* status) {
      SumAndProduct(t, y, z, g, status);
      if (r.calls == 4 || (tc.persistent && r.calls > 4)) *status = tc.code;
    };
    TStart s;
    s.y = {1.0, 1.0, 2.0};
    const auto result = s.Run(r, tc.stops);
    EXPECT_EQ(result.outcome, tc.outcome) << tc.code << " " << tc.persistent;
    EXPECT_EQ(result.newtonIerr, tc.code) << tc.code << " " << tc.persistent;
    EXPECT_EQ(result.hybridIerr, tc.hybridIerr) << tc.code << " " << tc.persistent;
    EXPECT_EQ(s.status, tc.status) << tc.code << " " << tc.persistent;
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.y[1], 1.0);
    EXPECT_EQ(s.y[2], 2.0);
  }
}

}  // namespace
