// The routines that the ODEPACK drivers share (white box: the module source is compiled into
// this test): method coefficients, interpolation from the history array and its window, error
// weights, the RMS norm, the solve with the iteration matrix, and the retry rules of the exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "integrators/ODE_slv/lsode/lsode_ab_impl.h"
#include "mathqxs.h"

namespace {

using namespace mathqxs::odepack;

constexpr double kUround = 2.220446049250313e-16;

TEST(OdeMethodCoeffs, BdfFormulas) {
  TElcoTable elco{};
  TTescoTable tesco{};
  ode_method_coeffs(2, elco, tesco);
  // Nordsieck l-vectors of BDF1..3 and the leading coefficient of BDF5.
  EXPECT_DOUBLE_EQ(elco[1][1], 1.0);
  EXPECT_DOUBLE_EQ(elco[1][2], 1.0);
  EXPECT_DOUBLE_EQ(elco[2][1], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(elco[2][3], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(elco[3][1], 6.0 / 11.0);
  EXPECT_DOUBLE_EQ(elco[3][2], 1.0);
  EXPECT_DOUBLE_EQ(elco[3][3], 6.0 / 11.0);
  EXPECT_DOUBLE_EQ(elco[3][4], 1.0 / 11.0);
  EXPECT_DOUBLE_EQ(elco[5][1], 120.0 / 274.0);
  EXPECT_DOUBLE_EQ(elco[5][6], 1.0 / 274.0);
  for (int q = 1; q <= 5; ++q) {
    EXPECT_DOUBLE_EQ(tesco[q][2], (q + 1) / elco[q][1]) << q;
    EXPECT_DOUBLE_EQ(tesco[q][3], (q + 2) / elco[q][1]) << q;
    EXPECT_DOUBLE_EQ(tesco[q][1], 1.0 / std::tgamma(q)) << q;  // 1 / (q - 1)!
  }
}

TEST(OdeMethodCoeffs, AdamsFormulas) {
  TElcoTable elco{};
  TTescoTable tesco{};
  ode_method_coeffs(1, elco, tesco);
  // Adams-Moulton of orders 1 to 3 in Nordsieck form, with error constants 1/2, 1/12, 1/24.
  EXPECT_DOUBLE_EQ(elco[1][1], 1.0);
  EXPECT_DOUBLE_EQ(elco[1][2], 1.0);
  EXPECT_DOUBLE_EQ(elco[2][1], 0.5);
  EXPECT_DOUBLE_EQ(elco[2][3], 0.5);
  EXPECT_DOUBLE_EQ(elco[3][1], 5.0 / 12.0);
  EXPECT_DOUBLE_EQ(elco[3][3], 0.75);
  EXPECT_DOUBLE_EQ(elco[3][4], 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(tesco[1][2], 2.0);
  EXPECT_DOUBLE_EQ(tesco[2][2], 12.0);
  EXPECT_DOUBLE_EQ(tesco[3][2], 24.0);
  EXPECT_DOUBLE_EQ(tesco[1][1], 0.0);
  EXPECT_DOUBLE_EQ(tesco[2][1], 1.0);
  EXPECT_DOUBLE_EQ(tesco[12][3], 0.0);
  for (int q = 2; q <= 12; ++q) {
    EXPECT_DOUBLE_EQ(elco[q][2], 1.0);
    EXPECT_DOUBLE_EQ(tesco[q - 1][3], tesco[q][2]) << q;
    // The last coefficient of order q is 1 / q!.
    EXPECT_NEAR(elco[q][q + 1], 1.0 / std::tgamma(q + 1), 1e-15) << q;
  }
  // Order 4: l = (3/8, 1, 11/12, 1/3, 1/24), error constant 19/720.
  EXPECT_DOUBLE_EQ(elco[4][1], 3.0 / 8.0);
  EXPECT_DOUBLE_EQ(elco[4][3], 11.0 / 12.0);
  EXPECT_DOUBLE_EQ(elco[4][4], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(elco[4][5], 1.0 / 24.0);
  EXPECT_DOUBLE_EQ(tesco[4][2], 720.0 / 19.0);
}

// A history array of NYH = 3 rows (only n = 2 used) holding the cubic
// p(t) = c0 + c1 s + c2 s^2 + c3 s^3, s = (t - TN) / H, per component.
struct THistory {
  THistory() : yh(3 * 5, 0.0) {
    TOdeSolverState& st = ode_solver_state;
    st.n = 2;
    st.nq = 3;
    st.tn = 2.0;
    st.h = 0.25;
    st.hu = 0.25;
    st.uround = kUround;
    const double c[2][4] = {{1.0, -2.0, 0.5, 0.125}, {-3.0, 0.0, 1.5, -0.75}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 4; ++j) yh[j * 3 + i] = c[i][j];
  }
  double Value(int i, double t, int k) const {
    const double s = (t - ode_solver_state.tn) / ode_solver_state.h;
    double v = 0.0;
    for (int j = k; j <= 3; ++j) {
      double falling = 1.0;
      for (int m = j - k + 1; m <= j; ++m) falling *= m;
      v += yh[j * 3 + i] * falling * std::pow(s, j - k);
    }
    return v / std::pow(ode_solver_state.h, k);
  }
  std::vector<double> yh;
};

TEST(OdeInterpolate, DerivativesOfTheHistoryPolynomial) {
  const THistory h;
  for (double t : {2.0, 1.9, 1.8, 1.75}) {
    for (int k = 0; k <= 3; ++k) {
      double dky[2] = {0.0, 0.0};
      int32_t iflag = 9;
      ode_interpolate(t, k, h.yh.data(), 3, dky, &iflag);
      EXPECT_EQ(iflag, 0);
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(dky[i], h.Value(i, t, k), 1e-12) << t << " " << k;
    }
  }
}

TEST(OdeInterpolate, RefusesOrdersAndTimesOutsideItsRange) {
  const THistory h;
  double dky[2] = {7.0, 7.0};
  int32_t iflag = 0;
  ode_interpolate(1.9, 4, h.yh.data(), 3, dky, &iflag);
  EXPECT_EQ(iflag, -1);
  ode_interpolate(1.9, -1, h.yh.data(), 3, dky, &iflag);
  EXPECT_EQ(iflag, -1);
  // The window is [TN - HU (1 + 100 UROUND), TN].
  const double tp = 2.0 - 0.25 * (1.0 + 100.0 * kUround);
  ode_interpolate(tp, 0, h.yh.data(), 3, dky, &iflag);
  EXPECT_EQ(iflag, 0);
  dky[0] = dky[1] = 7.0;
  ode_interpolate(1.7, 0, h.yh.data(), 3, dky, &iflag);
  EXPECT_EQ(iflag, -2);
  ode_interpolate(2.0001, 0, h.yh.data(), 3, dky, &iflag);
  EXPECT_EQ(iflag, -2);
  EXPECT_EQ(dky[0], 7.0);
  EXPECT_EQ(dky[1], 7.0);
}

TEST(OdeErrorWeights, AllToleranceKinds) {
  const double y[3] = {1.0, -2.0, 0.0};
  const double rtol[3] = {0.1, 0.01, 0.001};
  const double atol[3] = {1.0, 2.0, 3.0};
  struct TCase {
    int32_t itol;
    double expected[3];
  };
  for (const TCase& c : {TCase{1, {1.1, 1.2, 1.0}}, TCase{2, {1.1, 2.2, 3.0}},
                         TCase{3, {1.1, 1.02, 1.0}}, TCase{4, {1.1, 2.02, 3.0}}}) {
    double ewt[3];
    ode_error_weights(3, c.itol, rtol, atol, y, ewt);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(ewt[i], c.expected[i]) << c.itol << " " << i;
  }
}

TEST(OdeRmsNorm, WeightedRootMeanSquare) {
  const double v[4] = {1.0, -2.0, 3.0, 0.0};
  const double w[4] = {2.0, 1.0, 0.5, 9.0};
  EXPECT_DOUBLE_EQ(ode_rms_norm(4, v, w), std::sqrt((4.0 + 4.0 + 2.25) / 4.0));
}

TEST(LsodeSolve, FullMatrixFactors) {
  TOdeSolverState& st = ode_solver_state;
  st.n = 3;
  st.miter = 2;
  const double a[9] = {4.0, 1.0, 2.0, -1.0, 5.0, 0.0, 2.0, 1.0, 6.0};  // by columns
  std::vector<double> wm(2 + 9);
  std::vector<int32_t> iwm(20 + 3);
  std::copy(a, a + 9, wm.begin() + 2);
  const int32_t n = 3;
  int32_t info = 0;
  LINPACK_QXS_mp_dgefa(wm.data() + 2, &n, &n, iwm.data() + 20, &info);
  ASSERT_EQ(info, 0);
  const double x[3] = {1.0, -2.0, 0.5};
  double b[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i] += a[j * 3 + i] * x[j];
  double tem[3];
  st.iersl = 9;
  lsode_solve(wm.data(), iwm.data(), b, tem);
  EXPECT_EQ(st.iersl, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], x[i], 1e-14);
}

TEST(LsodeSolve, DiagonalMatrixFollowsTheStepSize) {
  TOdeSolverState& st = ode_solver_state;
  st.n = 2;
  st.miter = 3;
  st.el0 = 1.0;
  st.h = 0.5;
  // P = I - h EL0 D with D = diag(-2, -4), stored inverted for h EL0 = 0.25.
  std::vector<double> wm = {0.0, 0.25, 1.0 / 1.5, 1.0 / 2.0};
  std::vector<int32_t> iwm(22);
  double x[2] = {2.0, 3.0};
  double tem[2];
  lsode_solve(wm.data(), iwm.data(), x, tem);
  EXPECT_EQ(st.iersl, 0);
  EXPECT_DOUBLE_EQ(wm[1], 0.5);
  EXPECT_DOUBLE_EQ(x[0], 2.0 / 2.0);  // 1 - 0.5 * (-2)
  EXPECT_DOUBLE_EQ(x[1], 3.0 / 3.0);  // 1 - 0.5 * (-4)
  // A diagonal element that becomes zero: P = 1 - h EL0 d with d = 2, h EL0 = 0.5.
  std::vector<double> singular = {0.0, 0.25, 1.0 / 0.5};
  st.n = 1;
  double y[1] = {1.0};
  lsode_solve(singular.data(), iwm.data(), y, tem);
  EXPECT_EQ(st.iersl, 1);
}

// ---- Retry rules ----

struct TRetryWorld {
  int32_t istate;
  TOdeRetryCounters counters{};
  int32_t state = 0;
  double rtol = 1e-6;
  double atol = 1e-8;
  std::vector<double> rwork = std::vector<double>(20, 0.0);
  std::vector<int32_t> iwork = std::vector<int32_t>(20, 0);
  int32_t status = 0;
  TOdeRetry Apply(const TOdeWorkRetry& work) {
    return OdeApplyRetryRules(&istate, &counters, work, &state, &rtol, &atol, rwork.data(),
                              iwork.data(), &status);
  }
};

constexpr TOdeWorkRetry kOnce{1, 2000};

TEST(OdeRetryRules, InterruptionsReturnWithStateOne) {
  for (int32_t code : {22, -1}) {
    TRetryWorld w{2};
    w.status = code;
    EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
    EXPECT_EQ(w.status, code);
    EXPECT_EQ(w.state, 1);
  }
}

TEST(OdeRetryRules, ToutReachedClearsTheCounters) {
  TRetryWorld w{2};
  w.counters = {1, 2, 1};
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.state, 0);
  EXPECT_EQ(w.counters.work + w.counters.tolerance + w.counters.convergence, 0);
}

TEST(OdeRetryRules, StepLimitContinuesUpToTheLimit) {
  TRetryWorld w{-1};
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kCallAgain);
  EXPECT_EQ(w.istate, 2);
  EXPECT_EQ(w.iwork[5], 2000);
  w.istate = -1;
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(w.status, -3);
  EXPECT_EQ(w.state, 1);

  // Doubling instead of a fixed value, three times.
  TRetryWorld d{-1};
  d.iwork[5] = 500;
  for (int k = 0; k < 3; ++k) {
    d.istate = -1;
    EXPECT_EQ(d.Apply(TOdeWorkRetry{3, 0}), TOdeRetry::kCallAgain);
  }
  EXPECT_EQ(d.iwork[5], 4000);
  d.istate = -1;
  EXPECT_EQ(d.Apply(TOdeWorkRetry{3, 0}), TOdeRetry::kReturn);
  EXPECT_EQ(d.status, -3);
}

TEST(OdeRetryRules, TooMuchAccuracyEnlargesTheTolerancesThreeTimes) {
  TRetryWorld w{-2};
  w.rwork[13] = 4.0;
  for (int k = 0; k < 3; ++k) {
    w.istate = -2;
    EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kCallAgain);
    EXPECT_EQ(w.istate, 3);
  }
  EXPECT_DOUBLE_EQ(w.rtol, 64e-6);
  EXPECT_DOUBLE_EQ(w.atol, 64e-8);
  w.istate = -2;
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(w.status, -2);
  EXPECT_EQ(w.state, 1);

  TRetryWorld big{-2};
  big.rtol = 0.001;
  EXPECT_EQ(big.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(big.status, -2);
}

TEST(OdeRetryRules, IllegalInputIsRetriedOnceWithTheSlotFactor) {
  TRetryWorld w{-3};
  w.rwork[13] = 2.5;
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kCallAgain);
  EXPECT_EQ(w.istate, 3);
  EXPECT_DOUBLE_EQ(w.rtol, 2.5e-6);
  w.istate = -3;
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(w.status, -7);
  EXPECT_EQ(w.state, 1);
  // The tolerance counter serves both: after one accuracy retry, illegal input is final.
  TRetryWorld a{-2};
  a.rwork[13] = 2.0;
  EXPECT_EQ(a.Apply(kOnce), TOdeRetry::kCallAgain);
  a.istate = -3;
  EXPECT_EQ(a.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(a.status, -7);
}

// RWORK(14) is the driver's factor only when it is a finite number above 1; whatever else the
// caller's array holds there leaves the tolerances as they are.
TEST(OdeRetryRules, SlotFactorIsUsedOnlyWhenItIsTheDriversFactor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    double slot;
    double factor;  // applied to both tolerances
  };
  const TCase cases[] = {{0.0, 1.0},  {-0.0, 1.0},  {nan, 1.0},    {inf, 1.0}, {-inf, 1.0},
                         {-3.0, 1.0}, {0.5, 1.0},   {1.0, 1.0},    {1e300, 1e300},
                         {2.5, 2.5},  {22.2, 22.2}, {1.0 + 1e-15, 1.0 + 1e-15}};
  for (const TCase& c : cases) {
    for (int32_t istate : {-3, -2}) {
      TRetryWorld w{istate};
      w.rwork[13] = c.slot;
      EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kCallAgain) << c.slot;
      EXPECT_EQ(w.istate, 3);
      EXPECT_EQ(w.rtol, 1e-6 * c.factor) << c.slot << " " << istate;
      EXPECT_EQ(w.atol, 1e-8 * c.factor) << c.slot << " " << istate;
      EXPECT_TRUE(std::isfinite(w.rtol) && w.rtol > 0.0);
    }
  }
}

TEST(OdeRetryRules, ConvergenceFailuresGetOneTenfoldRetry) {
  // After a completed step the retry continues (ISTATE 3); before one (below) it starts afresh.
  ode_solver_state.init = 1;
  TRetryWorld w{-5};
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kCallAgain);
  EXPECT_EQ(w.istate, 3);
  EXPECT_DOUBLE_EQ(w.rtol, 1e-5);
  EXPECT_DOUBLE_EQ(w.atol, 1e-7);
  w.istate = -5;
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(w.status, -5);
  EXPECT_EQ(w.state, 1);
}

// Convergence failures before the problem's first step was completed: the tenfold retry
// starts afresh (ISTATE 1), since the driver takes ISTATE 3 without a completed step for
// illegal input (which told the failure as -7).
TEST(OdeRetryRules, ConvergenceFailuresBeforeAnyStepRetryAsAStart) {
  ode_solver_state.init = 0;
  TRetryWorld w{-5};
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kCallAgain);
  EXPECT_EQ(w.istate, 1);
  EXPECT_DOUBLE_EQ(w.rtol, 1e-5);
  EXPECT_DOUBLE_EQ(w.atol, 1e-7);
  w.istate = -5;
  EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(w.status, -5);
  EXPECT_EQ(w.state, 1);
}

TEST(OdeRetryRules, FinalFailuresAndOtherValues) {
  for (int32_t istate : {-4, -6}) {
    TRetryWorld w{istate};
    EXPECT_EQ(w.Apply(kOnce), TOdeRetry::kReturn);
    EXPECT_EQ(w.status, istate);
    EXPECT_EQ(w.state, 1);
    EXPECT_DOUBLE_EQ(w.rtol, 1e-6);
  }
  // ISTATE 1 (a start with tout = t): status and state as they are.
  TRetryWorld s{1};
  s.status = 5;
  EXPECT_EQ(s.Apply(kOnce), TOdeRetry::kReturn);
  EXPECT_EQ(s.status, 5);
  EXPECT_EQ(s.state, 0);
}

}  // namespace
