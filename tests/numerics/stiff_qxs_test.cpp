// The Radau IIA integrator sradau5 (white box: the module source is compiled into this test): its
// Gaussian elimination routines, the method's transformation constants, accuracy on the stiff
// problems of the IVP test set with its work counters, and the edge cases of its interface
// (tolerances, lengths, starts, the carried step size, output calls, limits, interruptions).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "fresh_library.h"
#include "integrators/ODE_slv/Stiff/stiff_qxs_impl.h"
#include "mathqxs.h"
#include "ode_test_problems.h"

namespace {

using namespace mathqxs::radau;
using qx_test::TOdeProblem;

constexpr double kUround = 2.220446049250313e-16;

// ---- Gaussian elimination ----

TEST(RadauLinearAlgebra, OrderOne) {
  std::array<std::int32_t, 1> ip{};
  std::int32_t ier = -1;
  double a = 4.0;
  dec(1, 1, &a, ip.data(), &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(ip[0], 1);
  double b = 2.0;
  sol(1, 1, &a, &b, ip.data());
  EXPECT_EQ(b, 0.5);

  double zero = 0.0;
  dec(1, 1, &zero, ip.data(), &ier);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(ip[0], 0);

  double ar = 0.0;
  double ai = 0.0;
  decc(1, 1, &ar, &ai, ip.data(), &ier);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(ip[0], 0);
  ar = 3.0;
  ai = 4.0;
  decc(1, 1, &ar, &ai, ip.data(), &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(ip[0], 1);
  double br = 25.0;
  double bi = 0.0;
  solc(1, 1, &ar, &ai, &br, &bi, ip.data());  // 25 / (3 + 4i) = 3 - 4i
  EXPECT_DOUBLE_EQ(br, 3.0);
  EXPECT_DOUBLE_EQ(bi, -4.0);
}

TEST(RadauLinearAlgebra, PivotsTiesAndSingularStages) {
  struct TCase {
    std::vector<double> a;  // 3 x 3 by columns
    std::int32_t ier;
    std::array<std::int32_t, 3> ip;  // expected when ier = 0; ip[2] also when singular
  };
  const TCase cases[] = {
      // Rows 2 and 3 tie for the largest magnitude in column 1: row 2 is the pivot.
      {{1.0, -3.0, 3.0, 2.0, 1.0, 0.0, 0.0, 1.0, 5.0}, 0, {2, 2, -1}},
      // No interchange at all.
      {{4.0, 1.0, 1.0, 1.0, 4.0, 1.0, 1.0, 1.0, 4.0}, 0, {1, 2, 1}},
      // Column 2 is twice column 1: the second stage meets a zero pivot.
      {{1.0, 2.0, 3.0, 2.0, 4.0, 6.0, 0.0, 1.0, 1.0}, 2, {0, 0, 0}},
      // Regular first two columns, the third their sum: the last diagonal element is zero.
      {{2.0, 1.0, 0.0, 1.0, 3.0, 1.0, 3.0, 4.0, 1.0}, 3, {0, 0, 0}},
  };
  for (const TCase& c : cases) {
    std::vector<double> a = c.a;
    std::array<std::int32_t, 3> ip{};
    std::int32_t ier = -1;
    dec(3, 3, a.data(), ip.data(), &ier);
    EXPECT_EQ(ier, c.ier);
    if (c.ier == 0) {
      EXPECT_EQ(ip, c.ip);
    } else {
      EXPECT_EQ(ip[2], 0);
    }
    // The complex routine on the same matrix with a zero imaginary part agrees.
    std::vector<double> ar = c.a;
    std::vector<double> ai(9, 0.0);
    std::array<std::int32_t, 3> ipc{};
    decc(3, 3, ar.data(), ai.data(), ipc.data(), &ier);
    EXPECT_EQ(ier, c.ier);
    if (c.ier == 0) {
      EXPECT_EQ(ipc, c.ip);
    }
  }
}

TEST(RadauLinearAlgebra, DeterminantFromFactors) {
  // det = ip(n) * prod A(i, i) after dec.
  std::vector<double> a = {0.0, 1.0, 2.0, 1.0, 0.0, 1.0, 3.0, 1.0, 0.0};  // det = 5
  std::array<std::int32_t, 3> ip{};
  std::int32_t ier = 0;
  dec(3, 3, a.data(), ip.data(), &ier);
  ASSERT_EQ(ier, 0);
  EXPECT_NEAR(ip[2] * a[0] * a[4] * a[8], 5.0, 1e-14);
}

TEST(RadauLinearAlgebra, RandomSystemsAreSolved) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::int32_t n : {2, 5, 12}) {
    const std::int32_t ndim = n + 3;  // a leading dimension larger than n
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> a(static_cast<std::size_t>(ndim) * n);
      std::vector<double> ai(a.size());
      for (double& v : a) v = u(gen);
      for (double& v : ai) v = u(gen);
      std::vector<double> x(n);
      std::vector<double> xi(n);
      for (double& v : x) v = u(gen);
      for (double& v : xi) v = u(gen);
      // b = A x (real) and (A + i Ai)(x + i xi) (complex).
      std::vector<double> b(n, 0.0);
      std::vector<double> br(n, 0.0);
      std::vector<double> bi(n, 0.0);
      for (std::int32_t j = 0; j < n; ++j) {
        for (std::int32_t i = 0; i < n; ++i) {
          const double re = a[j * ndim + i];
          const double im = ai[j * ndim + i];
          b[i] += re * x[j];
          br[i] += re * x[j] - im * xi[j];
          bi[i] += re * xi[j] + im * x[j];
        }
      }
      std::vector<std::int32_t> ip(n);
      std::int32_t ier = -1;
      std::vector<double> lu = a;
      dec(n, ndim, lu.data(), ip.data(), &ier);
      ASSERT_EQ(ier, 0);
      EXPECT_EQ(std::abs(ip[n - 1]), 1);
      sol(n, ndim, lu.data(), b.data(), ip.data());
      std::vector<double> lur = a;
      std::vector<double> lui = ai;
      decc(n, ndim, lur.data(), lui.data(), ip.data(), &ier);
      ASSERT_EQ(ier, 0);
      solc(n, ndim, lur.data(), lui.data(), br.data(), bi.data(), ip.data());
      for (std::int32_t i = 0; i < n; ++i) {
        EXPECT_NEAR(b[i], x[i], 1e-10) << n;
        EXPECT_NEAR(br[i], x[i], 1e-10) << n;
        EXPECT_NEAR(bi[i], xi[i], 1e-10) << n;
      }
    }
  }
}

// A random n x n matrix (leading dimension ndim) with ml subdiagonals and mu superdiagonals,
// every element of the two outermost diagonals not zero, and a small diagonal so that the
// elimination exchanges rows.
std::vector<double> BandedMatrix(std::int32_t n, std::int32_t ndim, std::int32_t ml,
                                 std::int32_t mu, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(0.5, 1.0);
  std::vector<double> a(static_cast<std::size_t>(ndim) * n, 0.0);
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = std::max(0, j - mu); i <= std::min(n - 1, j + ml); ++i)
      a[j * ndim + i] = (i == j ? 0.3 : 1.0) * (gen() % 2 ? u(gen) : -u(gen));
  }
  return a;
}

struct TBandCase {
  std::int32_t n, ml, mu;
};
constexpr TBandCase kBandCases[] = {{1, 0, 0},  {6, 0, 0},  {9, 1, 1},  {12, 2, 1},
                                    {12, 0, 3}, {12, 4, 0}, {10, 9, 9}, {40, 3, 5}};

TEST(RadauLinearAlgebra, BandOfFindsTheWidths) {
  std::mt19937 gen(11);
  for (const TBandCase& c : kBandCases) {
    const std::vector<double> a = BandedMatrix(c.n, c.n + 2, c.ml, c.mu, gen);
    const TBand band = BandOf(c.n, c.n + 2, a.data());
    EXPECT_EQ(band.ml, c.ml) << c.n << " " << c.ml << " " << c.mu;
    EXPECT_EQ(band.mu, c.mu) << c.n << " " << c.ml << " " << c.mu;
  }
}

// Given the band, the elimination and the solves visit only what it can hold, with the same
// pivots, factors and solutions as the routines that visit everything.
TEST(RadauLinearAlgebra, TheBandLeavesEveryResultAsItWas) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const TBandCase& c : kBandCases) {
    const std::int32_t n = c.n;
    const std::int32_t ndim = n + 1;
    const TBand band{c.ml, c.mu};
    const std::vector<double> a = BandedMatrix(n, ndim, c.ml, c.mu, gen);
    std::vector<double> ai = a;
    for (double& v : ai) v *= 0.5;
    for (std::int32_t i = 0; i < n; ++i) ai[i * ndim + i] = 0.3;
    std::vector<double> b(n);
    std::vector<double> bi(n);
    for (double& v : b) v = u(gen);
    for (double& v : bi) v = u(gen);

    struct TRun {
      std::vector<double> lu, lur, lui, x, xr, xi;
      std::vector<std::int32_t> ip, ipc;
      std::int32_t ier = -1, ierc = -1;
    };
    auto run = [&](const TBand* given) {
      TRun r{a, a, ai, b, b, bi, std::vector<std::int32_t>(n), std::vector<std::int32_t>(n)};
      dec(n, ndim, r.lu.data(), r.ip.data(), &r.ier, given);
      sol(n, ndim, r.lu.data(), r.x.data(), r.ip.data(), given);
      decc(n, ndim, r.lur.data(), r.lui.data(), r.ipc.data(), &r.ierc, given);
      solc(n, ndim, r.lur.data(), r.lui.data(), r.xr.data(), r.xi.data(), r.ipc.data(), given);
      return r;
    };
    const TRun full = run(nullptr);
    const TRun banded = run(&band);
    ASSERT_EQ(full.ier, 0) << n << " " << c.ml << " " << c.mu;
    ASSERT_EQ(full.ierc, 0) << n << " " << c.ml << " " << c.mu;
    EXPECT_EQ(banded.ier, 0);
    EXPECT_EQ(banded.ierc, 0);
    EXPECT_EQ(banded.ip, full.ip) << n << " " << c.ml << " " << c.mu;
    EXPECT_EQ(banded.ipc, full.ipc);
    EXPECT_EQ(banded.lu, full.lu);
    EXPECT_EQ(banded.lur, full.lur);
    EXPECT_EQ(banded.lui, full.lui);
    EXPECT_EQ(banded.x, full.x);
    EXPECT_EQ(banded.xr, full.xr);
    EXPECT_EQ(banded.xi, full.xi);
  }
}

// ---- The method's constants ----

using TMatrix3 = std::array<std::array<double, 3>, 3>;

TMatrix3 Multiply(const TMatrix3& x, const TMatrix3& y) {
  TMatrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += x[i][k] * y[k][j];
  return r;
}

TMatrix3 TransformT() {
  const TRadauTransform& t = kRadauTransform;
  return {{{t.t11, t.t12, t.t13}, {t.t21, t.t22, t.t23}, {t.t31, 1.0, 0.0}}};
}

TMatrix3 TransformTI() {
  const TRadauTransform& t = kRadauTransform;
  return {{{t.ti11, t.ti12, t.ti13}, {t.ti21, t.ti22, t.ti23}, {t.ti31, t.ti32, t.ti33}}};
}

TEST(RadauMethod, TransformTimesInverseIsIdentity) {
  const TMatrix3 p = Multiply(TransformT(), TransformTI());
  const TMatrix3 q = Multiply(TransformTI(), TransformT());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(p[i][j], i == j ? 1.0 : 0.0, 4 * kUround) << i << j;
      EXPECT_NEAR(q[i][j], i == j ? 1.0 : 0.0, 4 * kUround) << i << j;
    }
}

TEST(RadauMethod, TransformBringsTheInverseMatrixToBlockForm) {
  const double s = std::sqrt(6.0);
  // The Radau IIA matrix (three stages, c = (4 -+ sqrt 6) / 10, 1), inverted numerically.
  const TMatrix3 a = {{{(88.0 - 7.0 * s) / 360.0, (296.0 - 169.0 * s) / 1800.0,
                        (-2.0 + 3.0 * s) / 225.0},
                       {(296.0 + 169.0 * s) / 1800.0, (88.0 + 7.0 * s) / 360.0,
                        (-2.0 - 3.0 * s) / 225.0},
                       {(16.0 - s) / 36.0, (16.0 + s) / 36.0, 1.0 / 9.0}}};
  std::vector<double> lu(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lu[j * 3 + i] = a[i][j];
  std::array<std::int32_t, 3> ip{};
  std::int32_t ier = 0;
  dec(3, 3, lu.data(), ip.data(), &ier);
  ASSERT_EQ(ier, 0);
  TMatrix3 inv{};
  for (int j = 0; j < 3; ++j) {
    double e[3] = {0.0, 0.0, 0.0};
    e[j] = 1.0;
    sol(3, 3, lu.data(), e, ip.data());
    for (int i = 0; i < 3; ++i) inv[i][j] = e[i];
  }
  const TMatrix3 block = Multiply(Multiply(TransformTI(), inv), TransformT());
  const TRadauConstants k = RadauConstants();
  const TMatrix3 expected = {{{1.0 / k.u1, 0.0, 0.0},
                              {0.0, k.alpha / k.cno, -k.beta / k.cno},
                              {0.0, k.beta / k.cno, k.alpha / k.cno}}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(block[i][j], expected[i][j], 1e-13) << i << j;
  // The nodes and the eigenvalue formulas.
  EXPECT_NEAR(k.c1, 0.15505102572168219, 1e-16);
  EXPECT_NEAR(k.c2, 0.64494897427831781, 1e-16);
  EXPECT_NEAR(1.0 / k.u1, 3.6378342527444957, 1e-14);
}

// ---- Runs of the export ----

// Callbacks reach the test through these.
struct TRadauCallbacks {
  fcn_ode inner = nullptr;
  long calls = 0;
  long interruptAt = 0;  // 0: never
  std::vector<double> callTimes;
  std::vector<double> outputTimes;
  long stopAtOutput = 0;  // k: the k-th call of G sets its flag
};
TRadauCallbacks g_rc;

void CountingRhs(const int32_t* n, const double* t, const double* y, double* dy, int32_t* status) {
  ++g_rc.calls;
  g_rc.callTimes.push_back(*t);
  if (g_rc.interruptAt != 0 && g_rc.calls == g_rc.interruptAt) {
    *status = 22;
    return;
  }
  g_rc.inner(n, t, y, dy, status);
}

void RecordingOutput(const int32_t*, const double* t, const double*, int32_t* flag) {
  g_rc.outputTimes.push_back(*t);
  if (g_rc.stopAtOutput != 0 && static_cast<long>(g_rc.outputTimes.size()) == g_rc.stopAtOutput)
    *flag = 1;
}

using TRadauFn = void (*)(fcn_ode, const int32_t*, double*, double*, const double*, int32_t*,
                          const double*, const double*, const int32_t*, double*, const int32_t*,
                          int32_t*, const int32_t*, solout_ode, int32_t*);

struct TRadauRun {
  TRadauRun(fcn_ode rhs, std::vector<double> y0, double rtol, double atol,
            TRadauFn fn = STIFF_QXS_mp_sradau5)
      : fn(fn),
        n(static_cast<int32_t>(y0.size())),
        y(std::move(y0)),
        rtol{rtol, -1.0},
        atol{atol, -1.0},
        work(4 * n * n + 8 * n + 7),
        iwork(3 * n + 7) {
    g_rc = TRadauCallbacks{};
    g_rc.inner = rhs;
  }
  void Call(double tout) {
    const int32_t lwork = static_cast<int32_t>(work.size());
    const int32_t liwork = static_cast<int32_t>(iwork.size());
    fn(CountingRhs, &n, y.data(), &t, &tout, &state, rtol, atol, &lwork, work.data(), &liwork,
       iwork.data(), &iout, RecordingOutput, &status);
  }

  TRadauFn fn;
  int32_t n;
  std::vector<double> y;
  double t = 0.0;
  int32_t state = 1;
  double rtol[2];
  double atol[2];
  std::vector<double> work;
  std::vector<int32_t> iwork;
  int32_t iout = 0;
  int32_t status = 99;
};

void Decay(const int32_t*, const double*, const double* y, double* f, int32_t*) { f[0] = -y[0]; }

TEST(Sradau5, StiffProblemsAgainstTheReferences) {
  struct TCase {
    const TOdeProblem* problem;
    double rtol;
    double atol;
    double bound;  // on |y_i - ref_i| / max(|ref_i|, floor)
    double floor;
  };
  const TCase cases[] = {
      {&qx_test::kVdpol, 1e-6, 1e-6, 2e-5, 1e-3},  {&qx_test::kVdpol, 1e-8, 1e-8, 4e-7, 1e-3},
      {&qx_test::kRober, 1e-6, 1e-12, 6e-4, 1e-20}, {&qx_test::kRober, 1e-8, 1e-14, 6e-6, 1e-20},
      {&qx_test::kHires, 1e-6, 1e-6, 6e-4, 1e-4},  {&qx_test::kHires, 1e-8, 1e-8, 6e-6, 1e-4},
      {&qx_test::kOrego, 1e-6, 1e-6, 4e-7, 1.0},   {&qx_test::kOrego, 1e-8, 1e-8, 4e-9, 1.0},
  };
  for (const TCase& c : cases) {
    TRadauRun r(c.problem->rhs, c.problem->y0, c.rtol, c.atol);
    r.Call(c.problem->tend);
    ASSERT_EQ(r.status, 0) << c.problem->name;
    EXPECT_EQ(r.t, c.problem->tend);
    double worst = 0.0;
    for (std::size_t i = 0; i < r.y.size(); ++i) {
      const double ref = c.problem->reference[i];
      const double e = std::abs(r.y[i] - ref) / std::max(std::abs(ref), c.floor);
      worst = std::max(worst, e);
      EXPECT_LE(e, c.bound) << c.problem->name << " " << c.rtol << " y" << i + 1;
    }
    const TRadauCounters& k = radau_counters;
    EXPECT_EQ(k.nfcn, g_rc.calls);
    std::printf("sradau5 %-6s rtol %g: steps %lld accepted %lld rejected %lld F %lld "
                "Jacobians %lld decompositions %lld solves %lld unexpected %lld error %.2g\n",
                std::string(c.problem->name).c_str(), c.rtol, static_cast<long long>(k.nstep),
                static_cast<long long>(k.naccpt), static_cast<long long>(k.nrejct),
                static_cast<long long>(k.nfcn), static_cast<long long>(k.njac),
                static_cast<long long>(k.ndec), static_cast<long long>(k.nsol),
                static_cast<long long>(k.nsing), worst);
  }
}

// BRUSS with 100 equations: a large system keeps its Jacobian while the Newton iteration
// contracts by 0.1 and its factors while the step size moves within [0.99, 2] of the proposal,
// and keeps the accuracy of the tolerance (against the same integrator at 1e-11). Every step
// used to form a new Jacobian (102 Jacobians and 115 decompositions in 124 steps at 1e-6).
TEST(Sradau5, ALargeSystemReusesItsJacobianAndFactors) {
  const TOdeProblem& p = qx_test::kBruss;
  TRadauRun ref(p.rhs, p.y0, 1e-11, 1e-11);
  ref.Call(p.tend);
  ASSERT_EQ(ref.status, 0);
  for (double tol : {1e-6, 1e-8}) {
    TRadauRun r(p.rhs, p.y0, tol, tol);
    for (int k = 1; k <= 10; ++k) {
      r.Call(p.tend * k / 10);
      ASSERT_EQ(r.status, 0) << tol << " call " << k;
    }
    const TRadauCounters& c = radau_counters;
    EXPECT_LE(c.njac, 20) << tol;
    EXPECT_LE(2 * c.ndec, c.naccpt) << tol;
    double worst = 0.0;
    for (std::size_t i = 0; i < r.y.size(); ++i)
      worst = std::max(worst, std::abs(r.y[i] - ref.y[i]) / std::abs(ref.y[i]));
    EXPECT_LE(worst, tol) << tol;
  }
}

TEST(Sradau5, BadTolerancesEndWithMinusSevenAndNothingCalled) {
  for (const auto& [rtol, atol] : {std::pair{1e-6, 0.0}, std::pair{10.0 * kUround, 1e-6},
                                   std::pair{1e-6, -1.0}, std::pair{std::nan(""), 1e-6}}) {
    TRadauRun r(Decay, {1.0}, rtol, atol);
    r.iout = 1;
    r.Call(1.0);
    EXPECT_EQ(r.status, -7);
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.t, 0.0);
    EXPECT_EQ(r.y[0], 1.0);
    EXPECT_EQ(g_rc.calls, 0);
    EXPECT_TRUE(g_rc.outputTimes.empty());
  }
}

// tout (or t) not a finite number: -7 at once, nothing evaluated. (NaN used to integrate
// backwards for 31,000 evaluations, Inf forwards for 44,000.)
TEST(Sradau5, NonFiniteTimesEndWithMinusSevenAndNothingCalled) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [t0, tout] : {std::pair{0.0, nan}, std::pair{0.0, inf}, std::pair{0.0, -inf},
                                 std::pair{nan, 1.0}}) {
    TRadauRun r(Decay, {1.0}, 1e-6, 1e-6);
    r.t = t0;
    r.Call(tout);
    EXPECT_EQ(r.status, -7) << t0 << " " << tout;
    EXPECT_EQ(r.y[0], 1.0);
    EXPECT_EQ(g_rc.calls, 0);
  }
}

TEST(Sradau5, ShortArraysAndMissingStartEndWithMinusEight) {
  for (int which = 0; which < 3; ++which) {
    TRadauRun r(Decay, {1.0, 2.0}, 1e-6, 1e-6);
    if (which == 0) r.work.pop_back();   // 4 n^2 + 8 n + 6
    if (which == 1) r.iwork.pop_back();  // 3 n + 6
    if (which == 2) {
      // A start for one equation, then a continuation with two.
      r.n = 1;
      r.Call(0.5);
      ASSERT_EQ(r.status, 0);
      r.n = 2;
      r.t = 0.0;
      g_rc.calls = 0;
    }
    r.iout = 1;
    g_rc.outputTimes.clear();
    const std::vector<double> y = r.y;
    r.Call(1.0);
    EXPECT_EQ(r.status, -8) << which;
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.t, 0.0);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(g_rc.calls, 0);
    EXPECT_TRUE(g_rc.outputTimes.empty());
  }
}

TEST(Sradau5, ContinuationBeforeAnyStartEndsWithMinusEight) {
  const qx_test::TFreshLibrary lib(QX_MATHQXS_PATH);
  auto fn = reinterpret_cast<TRadauFn>(lib.Symbol("STIFF_QXS_mp_sradau5"));
  ASSERT_NE(fn, nullptr);
  TRadauRun r(Decay, {1.0}, 1e-6, 1e-6, fn);
  r.state = 0;
  r.Call(1.0);
  EXPECT_EQ(r.status, -8);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_EQ(g_rc.calls, 0);
  r.state = 1;
  r.Call(1.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(r.y[0], std::exp(-1.0), 1e-6);
}

TEST(Sradau5, OptionSlotsAndExtraTolerancesHaveNoEffect) {
  TRadauRun plain(Decay, {1.0, 2.0}, 1e-6, 1e-6);
  plain.Call(3.0);
  const std::vector<double> expected = plain.y;
  const long calls = g_rc.calls;

  TRadauRun r(Decay, {1.0, 2.0}, 1e-6, 1e-6);
  for (int i = 0; i < 7; ++i) {
    r.work[i] = 123.0;
    r.iwork[i] = 5;
  }
  r.rtol[1] = 0.5;  // never read
  r.atol[1] = 0.5;
  r.Call(3.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.y, expected);
  EXPECT_EQ(g_rc.calls, calls);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(r.work[i], 0.0);
    EXPECT_EQ(r.iwork[i], 0);
  }
}

TEST(Sradau5, OutputStopAtTheStartPointLeavesEverything) {
  TRadauRun r(Decay, {1.0}, 1e-6, 1e-6);
  r.iout = 1;
  g_rc.stopAtOutput = 1;
  r.Call(1.0);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_EQ(r.y[0], 1.0);
  EXPECT_EQ(g_rc.calls, 0);

  // A stop at the third output: t and y of the second accepted step.
  TRadauRun s(Decay, {1.0}, 1e-6, 1e-6);
  s.iout = 1;
  g_rc.stopAtOutput = 3;
  s.Call(1.0);
  EXPECT_EQ(s.status, -1);
  ASSERT_EQ(g_rc.outputTimes.size(), 3u);
  EXPECT_EQ(s.t, g_rc.outputTimes[2]);
  EXPECT_NEAR(s.y[0], std::exp(-s.t), 1e-6);
}

// tout = t has nothing to integrate: 0 at once, F and G not called, and the next call goes on
// with the step size the last one left.
TEST(Sradau5, ToutEqualToTDoesNothingAndKeepsTheStepSize) {
  TRadauRun r(Decay, {1.0}, 1e-6, 1e-6);
  r.Call(0.5);
  ASSERT_EQ(r.status, 0);
  const double t0 = r.t;
  const double y0 = r.y[0];
  r.iout = 1;
  g_rc.outputTimes.clear();
  g_rc.callTimes.clear();
  r.Call(t0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.t, t0);
  EXPECT_EQ(r.y[0], y0);
  EXPECT_TRUE(g_rc.outputTimes.empty());
  EXPECT_TRUE(g_rc.callTimes.empty());
  r.Call(t0 + 1.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(r.y[0], std::exp(-r.t), 1e-5);
  // Not a fresh first step of 1e-6: the first stage lies beyond t + c1 * 1e-6.
  const double c1 = (4.0 - std::sqrt(6.0)) / 10.0;
  const auto stage = std::find_if(g_rc.callTimes.begin(), g_rc.callTimes.end(),
                                  [t0](double tc) { return tc != t0; });
  ASSERT_NE(stage, g_rc.callTimes.end());
  EXPECT_GT(*stage - t0, 10.0 * c1 * 1e-6);
}

void SlowDecay(const int32_t*, const double*, const double* y, double* f, int32_t*) {
  f[0] = -0.01 * y[0];
}

TEST(Sradau5, IntegratesBackwardsAndEndsExactlyOnTout) {
  // The slow decay takes long steps, so the last one starts far from tout; where t and tout
  // differ in sign, t + (tout - t) can round to a neighbour of tout more than UROUND away.
  struct TCase {
    fcn_ode rhs;
    double rate;
    double t0, t1;
  };
  for (const TCase& c : {TCase{Decay, 1.0, 1.0, 0.0}, TCase{Decay, 1.0, -0.53, 2.4},
                         TCase{Decay, 1.0, 2.4, -0.53}, TCase{Decay, 1.0, 10.0, 10.3},
                         TCase{SlowDecay, 0.01, -4.66, 1.24}, TCase{SlowDecay, 0.01, 3.92, -1.22},
                         TCase{SlowDecay, 0.01, 4.25, -2.96}}) {
    TRadauRun r(c.rhs, {1.0}, 1e-8, 1e-8);
    r.t = c.t0;
    r.iout = 1;
    r.Call(c.t1);
    ASSERT_EQ(r.status, 0) << c.t0 << " " << c.t1;
    EXPECT_EQ(r.t, c.t1);
    EXPECT_EQ(g_rc.outputTimes.back(), c.t1);
    const double exact = std::exp(-c.rate * (c.t1 - c.t0));
    EXPECT_NEAR(r.y[0], exact, 1e-7 * exact + 1e-9);
    for (std::size_t i = 1; i < g_rc.outputTimes.size(); ++i)
      EXPECT_GT((g_rc.outputTimes[i] - g_rc.outputTimes[i - 1]) * (c.t1 - c.t0), 0.0);
  }
}

TEST(Sradau5, AStepLandingARoundingErrorShortOfToutEndsTheCallThere) {
  // HIRES in ten calls: the fourth call's last regular step ends one unit in the last place
  // short of its tout, 128.72488.
  TRadauRun r(qx_test::kHires.rhs, qx_test::kHires.y0, 1e-6, 1e-6);
  for (int k = 1; k <= 10; ++k) {
    const double tout = qx_test::kHires.tend * k / 10;
    r.Call(tout);
    ASSERT_EQ(r.status, 0) << "call " << k;
    EXPECT_EQ(r.t, tout);
  }
  for (std::size_t i = 0; i < r.y.size(); ++i) {
    const double ref = qx_test::kHires.reference[i];
    EXPECT_LE(std::abs(r.y[i] - ref), 1.5e-2 * std::abs(ref) + 1e-9) << "y" << i + 1;
  }
}

// HIRES split into 10 output calls (as a model run calls it) keeps the accuracy of one call:
// each call goes on with the step size and the Newton start of the last. (The error used to grow
// from 1.2 to 59 times the tolerance.)
TEST(Sradau5, OutputCallsKeepTheAccuracyOfOneCall) {
  for (double tol : {1e-6, 1e-8}) {
    double worst[2] = {0.0, 0.0};
    for (int calls : {1, 10}) {
      TRadauRun r(qx_test::kHires.rhs, qx_test::kHires.y0, tol, tol);
      for (int k = 1; k <= calls; ++k) {
        r.Call(qx_test::kHires.tend * k / calls);
        ASSERT_EQ(r.status, 0) << tol << " call " << k;
      }
      double& w = worst[calls == 1 ? 0 : 1];
      for (std::size_t i = 0; i < r.y.size(); ++i) {
        const double ref = qx_test::kHires.reference[i];
        w = std::max(w, std::abs(r.y[i] - ref) / std::max(std::abs(ref), 1e-4));
      }
    }
    EXPECT_LE(worst[1], 3.0 * worst[0]) << tol;
  }
}

TEST(Sradau5, ConsecutiveCallsShowTheJoinsTwice) {
  TRadauRun r(Decay, {1.0}, 1e-6, 1e-6);
  r.iout = 1;
  for (double tout : {1.0, 2.0, 3.0}) {
    r.Call(tout);
    ASSERT_EQ(r.status, 0);
    if (tout == 1.0) r.state = 0;
  }
  const auto count = [](double v) {
    return std::count(g_rc.outputTimes.begin(), g_rc.outputTimes.end(), v);
  };
  EXPECT_EQ(count(0.0), 1);
  EXPECT_EQ(count(1.0), 2);
  EXPECT_EQ(count(2.0), 2);
  EXPECT_EQ(count(3.0), 1);
  EXPECT_NEAR(r.y[0], std::exp(-3.0), 1e-6);
}

// A harmonic oscillator of frequency 200: many steps at tight tolerances.
void Oscillator(const int32_t*, const double*, const double* y, double* f, int32_t*) {
  f[0] = 200.0 * y[1];
  f[1] = -200.0 * y[0];
}

TEST(Sradau5, StepLimitThenContinuation) {
  TRadauRun r(Oscillator, {1.0, 0.0}, 1e-10, 1e-10);
  r.Call(120.0);
  ASSERT_EQ(r.status, -3);
  EXPECT_EQ(radau_counters.nstep, 10001);
  EXPECT_GT(r.t, 0.0);
  EXPECT_LT(r.t, 120.0);
  EXPECT_NEAR(r.y[0], std::cos(200.0 * r.t), 1e-6);
  EXPECT_EQ(r.state, 0);
  while (r.status == -3) r.Call(120.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.t, 120.0);
  EXPECT_NEAR(r.y[0], std::cos(24000.0), 1e-5);
}

// y' = cos(1000 t): the first step of a continuation with a carried step of order 0.1 fails
// its error test.
void Forced(const int32_t*, const double* t, const double*, double* f, int32_t*) {
  f[0] = std::cos(1000.0 * *t);
}

TEST(Sradau5, FirstStepErrorFailureRetriesWithATenth) {
  TRadauRun r(Decay, {1.0}, 1e-4, 1e-4);
  r.Call(5.0);
  ASSERT_EQ(r.status, 0);
  g_rc.inner = Forced;
  g_rc.callTimes.clear();
  r.y[0] = 0.0;
  r.t = 0.0;
  r.Call(1.0);
  ASSERT_EQ(r.status, 0);
  // F(t0), the Jacobian (one call at t0), then the stages of the first attempt: t0 + c1 h.
  ASSERT_GT(g_rc.callTimes.size(), 8u);
  const double c1 = (4.0 - std::sqrt(6.0)) / 10.0;
  const double h1 = g_rc.callTimes[2] / c1;
  ASSERT_GT(h1, 0.05);
  EXPECT_DOUBLE_EQ(g_rc.callTimes[3], (4.0 + std::sqrt(6.0)) / 10.0 * h1);
  EXPECT_DOUBLE_EQ(g_rc.callTimes[4], h1);
  // After the Newton iterations at these stages and the failed estimate (calls at t0), the next
  // attempt has a tenth of the step.
  const double first[] = {0.0, g_rc.callTimes[2], g_rc.callTimes[3], g_rc.callTimes[4]};
  const auto retry =
      std::find_if(g_rc.callTimes.begin() + 5, g_rc.callTimes.end(), [&first](double tc) {
        return std::find(std::begin(first), std::end(first), tc) == std::end(first);
      });
  ASSERT_NE(retry, g_rc.callTimes.end());
  EXPECT_DOUBLE_EQ(*retry, c1 * 0.1 * h1);
  EXPECT_NEAR(r.y[0], std::sin(1000.0) / 1000.0, 2e-4);
}

// Decay whose rate jumps from 1 to 1e6 at t = 1: a step past the jump iterates with the Jacobian
// of the slow part, and the Newton iteration diverges until the step is short enough.
void RateJump(const int32_t*, const double* t, const double* y, double* f, int32_t*) {
  f[0] = -(*t < 1.0 ? 1.0 : 1.0e6) * y[0];
}

TEST(Sradau5, ADivergentNewtonIterationRetriesWithHalfTheStep) {
  TRadauRun r(RateJump, {1.0}, 1e-6, 1e-6);
  r.Call(2.0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.t, 2.0);
  EXPECT_GE(radau_counters.ndiverge, 6);  // more halvings than unexpected rejections allow
  EXPECT_EQ(radau_counters.nsing, 0);
  EXPECT_NEAR(r.y[0], 0.0, 1e-6);
}

// Not finite beyond t = 0.5: every step that reaches past it is an unexpected rejection.
void Poisoned(const int32_t*, const double* t, const double* y, double* f, int32_t*) {
  f[0] = *t > 0.5 ? std::nan("") : -y[0];
}

TEST(Sradau5, SixUnexpectedRejectionsEndTheCall) {
  TRadauRun r(Poisoned, {1.0}, 1e-6, 1e-6);
  r.iout = 1;
  r.Call(1.0);
  EXPECT_EQ(r.status, -5);
  EXPECT_EQ(radau_counters.nsing, 6);
  EXPECT_LE(r.t, 0.5);
  EXPECT_TRUE(std::isfinite(r.y[0]));
  EXPECT_NEAR(r.y[0], std::exp(-r.t), 1e-6);
  EXPECT_GT(radau_counters.naccpt, 1);  // accepted steps between the rejections
}

TEST(Sradau5, InterruptionByF) {
  // In the first call of F: nothing moves.
  TRadauRun r(Decay, {1.0, 2.0}, 1e-6, 1e-6);
  g_rc.interruptAt = 1;
  r.Call(1.0);
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_EQ(r.y, (std::vector<double>{1.0, 2.0}));

  // While the Jacobian is formed: the varied component keeps its raised value.
  TRadauRun s(Decay, {1.0, 2.0}, 1e-6, 1e-6);
  g_rc.interruptAt = 3;  // F(t, y), column 1, column 2
  s.Call(1.0);
  EXPECT_EQ(s.status, 22);
  EXPECT_EQ(s.y[0], 1.0);
  EXPECT_EQ(s.y[1], 2.0 + std::sqrt(kUround * 2.0));

  // Later: the last accepted step; a following call with state 0 goes on.
  TRadauRun u(Decay, {1.0}, 1e-6, 1e-6);
  u.iout = 1;
  g_rc.interruptAt = 40;
  u.Call(1.0);
  EXPECT_EQ(u.status, 22);
  EXPECT_EQ(u.t, g_rc.outputTimes.back());
  EXPECT_NEAR(u.y[0], std::exp(-u.t), 1e-6);
  g_rc.interruptAt = 0;
  u.Call(1.0);
  EXPECT_EQ(u.status, 0);
  EXPECT_NEAR(u.y[0], std::exp(-1.0), 1e-6);
}

TEST(Sradau5, CallerStatusIsOverwritten) {
  TRadauRun r(Decay, {1.0}, 1e-6, 1e-6);
  r.status = 22;
  r.Call(1.0);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
