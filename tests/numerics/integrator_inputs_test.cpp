// What every integrator export of _mathqxs does with arguments it cannot work on, and with a
// call that has nothing to integrate: bad times, tolerances and sizes are refused at once with
// -7 and nothing evaluated or written (work arrays shorter than stated included, even by one
// element); tout = t answers 0 with t and y unchanged, whichever export is asked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mathqxs.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kGuard = -12345.0;  // the value of every element behind the stated length

long g_calls = 0;  // evaluations of the right-hand side or residual

// y' = -y (every component).
void Decay(const int32_t* n, const double*, const double* y, double* dy, int32_t*) {
  ++g_calls;
  for (int32_t i = 0; i < *n; ++i) dy[i] = -y[i];
}

// y' = -y, 0 = z - 2 y.
void DecayDae(const int32_t*, const int32_t*, const double*, const double* y, const double* yp,
              double* delta, int32_t*) {
  ++g_calls;
  delta[0] = -y[0] - yp[0];
  delta[1] = y[1] - 2.0 * y[0];
}

void NoOutput(const int32_t*, const double*, const double*, int32_t*) {}

// One call of an export: its arguments, then what the call left.
struct TCall {
  int32_t n = 2;
  double t = 0.0;
  double tout = 1.0;
  double rtol = 1e-6;
  double atol = 1e-8;
  std::vector<double> y = {1.0, 2.0};
  int32_t state = 1;
  int32_t status = 0;
  int32_t lrw = 0;  // 0: the export's stated length
  int32_t liw = 0;
  std::vector<double> rwork;
  std::vector<int32_t> iwork;
  fcn_ode f = Decay;         // the right-hand side (ODE exports)
  res_dae r = DecayDae;      // the residual (DAE exports); its y holds n - 1 + 1 components
  int32_t iout = 0;          // G after every accepted step when non-zero
  solout_ode g = NoOutput;
  int32_t method = 0;        // the stateful exports' method output
};

// An export called once on y' = -y (or its DAE form), with work arrays of the export's stated
// lengths (rwork and iwork hold one guard element more).
struct TExport {
  const char* name;
  std::function<int64_t(int64_t)> realWork;
  std::function<int64_t(int64_t)> integerWork;
  std::function<void(TCall&)> call;
};

void Prepare(const TExport& e, TCall& c, int64_t lengthsFor) {
  if (c.lrw == 0) c.lrw = static_cast<int32_t>(e.realWork(lengthsFor));
  if (c.liw == 0) c.liw = static_cast<int32_t>(e.integerWork(lengthsFor));
  c.rwork.assign(e.realWork(lengthsFor) + 1, kGuard);
  c.iwork.assign(e.integerWork(lengthsFor) + 1, -777);
}

using TStateful = void (*)(fcn_ode, const int32_t*, double*, double*, const double*, int32_t*,
                           double*, double*, const int32_t*, double*, const int32_t*, int32_t*,
                           const int32_t*, solout_ode, int32_t*, int32_t*);
using TExplicit = void (*)(const int32_t*, fcn_ode, double*, double*, const double*, double*,
                           double*, const double*, double*, solout_ode, const int32_t*,
                           int32_t*);
using TDae = void (*)(res_dae, const int32_t*, const int32_t*, double*, double*, const double*,
                      int32_t*, double*, double*, const int32_t*, double*, const int32_t*,
                      int32_t*, const int32_t*, solout_ode, int32_t*);

TExport Stateful(const char* name, TStateful fn, std::function<int64_t(int64_t)> rw,
                 std::function<int64_t(int64_t)> iw) {
  return {name, rw, iw, [fn](TCall& c) {
            fn(c.f, &c.n, c.y.data(), &c.t, &c.tout, &c.state, &c.rtol, &c.atol, &c.lrw,
               c.rwork.data(), &c.liw, c.iwork.data(), &c.iout, c.g, &c.status, &c.method);
          }};
}

void CallExplicit(TExplicit fn, TCall& c) {
  double hmax = 1.0;
  double h = 0.0;
  // rk45_p and rk853_p take atol as const: a copy keeps the caller's record.
  double atol = c.atol;
  fn(&c.n, c.f, &c.t, c.y.data(), &c.tout, &hmax, &h, &c.rtol, &atol, c.g, &c.iout, &c.status);
}

void Rk45(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout, double* hmax,
          double* h, const double* rtol, double* atol, solout_ode G, const int32_t* iout,
          int32_t* status) {
  NONSTIFF_QXS_mp_rk45_p(n, F, t, y, tout, hmax, h, rtol, atol, G, iout, status);
}
void Rk853(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout, double* hmax,
           double* h, const double* rtol, double* atol, solout_ode G, const int32_t* iout,
           int32_t* status) {
  NONSTIFF_QXS_mp_rk853_p(n, F, t, y, tout, hmax, h, rtol, atol, G, iout, status);
}

TExport Explicit(const char* name, TExplicit fn) {
  return {name, [](int64_t) { return 1; }, [](int64_t) { return 1; },
          [fn](TCall& c) { CallExplicit(fn, c); }};
}

TExport Dae(const char* name, TDae fn, std::function<int64_t(int64_t)> rw) {
  return {name, rw,
          [](int64_t neq) { return neq + 20; },
          [fn](TCall& c) {
            const int32_t n = c.n - 1;
            const int32_t m = 1;
            fn(c.r, &n, &m, c.y.data(), &c.t, &c.tout, &c.state, &c.rtol, &c.atol, &c.lrw,
               c.rwork.data(), &c.liw, c.iwork.data(), &c.iout, c.g, &c.status);
          }};
}

TExport Radau() {
  return {"sradau5", [](int64_t n) { return 4 * n * n + 8 * n + 7; },
          [](int64_t n) { return 3 * n + 7; },
          [](TCall& c) {
            STIFF_QXS_mp_sradau5(c.f, &c.n, c.y.data(), &c.t, &c.tout, &c.state, &c.rtol,
                                 &c.atol, &c.lrw, c.rwork.data(), &c.liw, c.iwork.data(),
                                 &c.iout, c.g, &c.status);
          }};
}

const std::vector<TExport>& Exports() {
  static const std::vector<TExport> all = {
      Explicit("rk45_p", Rk45),
      Explicit("rk853_p", Rk853),
      Explicit("rk78_p", NONSTIFF_QXS_mp_rk78_p),
      Stateful("lsode_a", LSODE_AB_QXS_mp_lsode_a, [](int64_t n) { return 16 * n + 20; },
               [](int64_t) { return 20; }),
      Stateful("lsode_b", LSODE_AB_QXS_mp_lsode_b, [](int64_t n) { return n * n + 9 * n + 22; },
               [](int64_t n) { return n + 20; }),
      Stateful("slsoda", DEBUG_ODE_mp_slsoda, [](int64_t n) { return n * n + 16 * n + 22; },
               [](int64_t n) { return n + 20; }),
      Stateful("simple", DEBUG_ODE_mp_simple, [](int64_t n) { return n * n + 16 * n + 22; },
               [](int64_t n) { return n + 20; }),
      Stateful("auto_ode", ODE_SLV_mp_auto_ode, [](int64_t n) { return n * n + 16 * n + 22; },
               [](int64_t n) { return n + 20; }),
      Radau(),
      Dae("sddassl", IMPLICIT_QXS_mp_sddassl,
          [](int64_t neq) { return (neq + 9) * neq + 40; }),
      Dae("auto_dae", DAE_SLV_mp_auto_dae, [](int64_t neq) { return (neq + 9) * neq + 22; }),
  };
  return all;
}

const TExport& Find(const std::string& name) {
  for (const TExport& e : Exports())
    if (name == e.name) return e;
  ADD_FAILURE() << name;
  return Exports().front();
}

// A start with tout = t has nothing to integrate: every export answers 0 and leaves t and y as
// they were (the DAE exports' y is consistent already).
TEST(IntegratorInputs, ToutEqualToTAnswersZeroEverywhere) {
  for (const TExport& e : Exports()) {
    for (const double t0 : {0.0, 2.5}) {
      SCOPED_TRACE(std::string(e.name) + " t " + std::to_string(t0));
      TCall c;
      c.t = t0;
      c.tout = t0;
      Prepare(e, c, c.n);
      e.call(c);
      EXPECT_EQ(c.status, 0);
      EXPECT_EQ(c.t, t0);
      EXPECT_EQ(c.y, (std::vector<double>{1.0, 2.0}));
    }
  }
}

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// The same values, bit for bit (NaN included).
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// n set to size with work arrays of length elements each, all stated as such.
void Oversize(TCall& c, int32_t size, int32_t length) {
  c.n = size;
  c.lrw = c.liw = length;
  c.rwork.assign(length, kGuard);
  c.iwork.assign(length, -777);
}

// Arguments that no integration can use: -7 at once (sddassl: its input error), with nothing
// evaluated, t and y unchanged, the work arrays untouched and (for the stateful exports) state
// 1. Sizes whose work the caller's arrays do not hold, or that no machine could give, included.
TEST(IntegratorInputs, RefuseWhatTheyCannotWorkOnAtOnce) {
  struct TBad {
    const char* exportName;
    const char* what;
    std::function<void(TCall&)> spoil;
    int32_t status = -7;  // sddassl answers its input errors -101..-119
  };
  const TBad cases[] = {
      {"auto_dae", "tout NaN", [](TCall& c) { c.tout = kNan; }},
      {"auto_dae", "tout +Inf", [](TCall& c) { c.tout = kInf; }},
      {"auto_dae", "tout -Inf", [](TCall& c) { c.tout = -kInf; }},
      {"auto_dae", "rtol NaN", [](TCall& c) { c.rtol = kNan; }},
      {"sradau5", "rtol Inf", [](TCall& c) { c.rtol = kInf; }},
      {"sradau5", "atol Inf", [](TCall& c) { c.atol = kInf; }},
      {"auto_ode", "rtol = atol = 0", [](TCall& c) { c.rtol = c.atol = 0.0; }},
      {"rk45_p", "rtol = atol = 0", [](TCall& c) { c.rtol = c.atol = 0.0; }},
      {"rk853_p", "rtol = atol = 0", [](TCall& c) { c.rtol = c.atol = 0.0; }},
      {"auto_ode", "n = -3", [](TCall& c) { c.n = -3; }},
      {"auto_ode", "tout NaN", [](TCall& c) { c.tout = kNan; }},
      {"rk78_p", "n = -3", [](TCall& c) { c.n = -3; }},
      {"rk45_p", "n = -3", [](TCall& c) { c.n = -3; }},
      {"lsode_a", "tout NaN", [](TCall& c) { c.tout = kNan; }},
      {"lsode_a", "rwork one short", [](TCall& c) { --c.lrw; }},
      {"lsode_b", "rwork one short", [](TCall& c) { --c.lrw; }},
      {"lsode_b", "iwork one short", [](TCall& c) { --c.liw; }},
      {"auto_ode", "iwork one short", [](TCall& c) { --c.liw; }},
      {"auto_ode", "n = INT32_MAX, arrays of 1,000", [](TCall& c) { Oversize(c, kMaxInt, 1000); }},
      {"auto_ode", "n = 5,000, arrays for two", [](TCall& c) { c.n = 5000; }},
      {"auto_dae", "iwork one short", [](TCall& c) { --c.liw; }},
      {"auto_dae", "n = INT32_MAX, arrays of 1,000", [](TCall& c) { Oversize(c, kMaxInt, 1000); }},
      {"sddassl", "iwork one short", [](TCall& c) { --c.liw; }, -105},
      {"sddassl", "n = INT32_MAX, arrays of 1,000", [](TCall& c) { Oversize(c, kMaxInt, 1000); },
       -104},
      // Work of eight to thirteen vectors of INT32_MAX reals: more than any machine gives.
      {"rk45_p", "n = INT32_MAX", [](TCall& c) { c.n = kMaxInt; }},
      {"rk853_p", "n = INT32_MAX", [](TCall& c) { c.n = kMaxInt; }},
      {"rk78_p", "n = INT32_MAX", [](TCall& c) { c.n = kMaxInt; }},
      // Work arrays one element shorter than stated, refused before the phase that would use
      // the missing element (the pivots of a BDF matrix, the Radau matrices) is ever reached.
      {"slsoda", "iwork one short", [](TCall& c) { --c.liw; }},
      {"slsoda", "rwork one short", [](TCall& c) { --c.lrw; }},
      {"simple", "iwork one short", [](TCall& c) { --c.liw; }},
      {"simple", "rwork one short", [](TCall& c) { --c.lrw; }},
      {"lsode_a", "iwork one short", [](TCall& c) { --c.liw; }},
      {"auto_dae", "rwork one short", [](TCall& c) { --c.lrw; }},
      {"sddassl", "rwork one short", [](TCall& c) { --c.lrw; }, -104},
      {"sradau5", "work one short", [](TCall& c) { --c.lrw; }, -8},
      {"sradau5", "iwork one short", [](TCall& c) { --c.liw; }, -8},
      {"slsoda", "iwork for n + 19", [](TCall& c) { c.liw = c.n + 19; }},
      {"simple", "iwork of 0", [](TCall& c) { c.liw = 0; }},
      {"slsoda", "rwork of -1", [](TCall& c) { c.lrw = -1; }},
      // A start value that is not finite: no integrator hands it to F.
      {"rk45_p", "y NaN", [](TCall& c) { c.y[1] = kNan; }},
      {"rk853_p", "y NaN", [](TCall& c) { c.y[1] = kNan; }},
      {"rk78_p", "y Inf", [](TCall& c) { c.y[0] = kInf; }},
      {"lsode_a", "y NaN", [](TCall& c) { c.y[1] = kNan; }},
      {"lsode_b", "y -Inf", [](TCall& c) { c.y[0] = -kInf; }},
      {"slsoda", "y NaN", [](TCall& c) { c.y[0] = kNan; }},
      {"simple", "y Inf", [](TCall& c) { c.y[1] = kInf; }},
      {"auto_ode", "y NaN", [](TCall& c) { c.y[1] = kNan; }},
      {"sradau5", "y NaN", [](TCall& c) { c.y[0] = kNan; }},
      {"sradau5", "y Inf", [](TCall& c) { c.y[1] = kInf; }},
      {"sradau5", "y -Inf", [](TCall& c) { c.y[1] = -kInf; }},
      {"sddassl", "y NaN", [](TCall& c) { c.y[0] = kNan; }, -113},
      {"auto_dae", "y NaN", [](TCall& c) { c.y[0] = kNan; }},
  };
  for (const TBad& b : cases) {
    SCOPED_TRACE(std::string(b.exportName) + ": " + b.what);
    const TExport& e = Find(b.exportName);
    TCall c;
    c.tout = 1.0;
    Prepare(e, c, c.n);
    b.spoil(c);
    const std::vector<double> rwork = c.rwork;
    const std::vector<int32_t> iwork = c.iwork;
    const std::vector<double> y = c.y;
    g_calls = 0;
    e.call(c);
    EXPECT_EQ(c.status, b.status);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(c.t, 0.0);
    EXPECT_TRUE(SameBits(c.y, y));
    // sradau5 clears its option slots at every call and never sets state back to 1.
    if (std::string(b.exportName) != "sradau5") {
      EXPECT_EQ(c.rwork, rwork);
      EXPECT_EQ(c.iwork, iwork);
      EXPECT_EQ(c.state, 1);
    }
  }
}

// The stated lengths are enough: each of these exports runs to tout with them, and never writes
// behind them.
TEST(IntegratorInputs, StatedWorkLengthsAreEnoughAndNothingBehindThemIsWritten) {
  for (const char* name : {"lsode_a", "lsode_b", "slsoda", "auto_ode", "sradau5", "sddassl",
                           "auto_dae"}) {
    SCOPED_TRACE(name);
    const TExport& e = Find(name);
    TCall c;
    Prepare(e, c, c.n);
    e.call(c);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.t, 1.0);
    EXPECT_NEAR(c.y[0], std::exp(-1.0), 1e-4);
    EXPECT_EQ(c.rwork.back(), kGuard);
    EXPECT_EQ(c.iwork.back(), -777);
  }
}

// Arrays sized for two equations with n = 46341 (n * n overflows 32 bits): refused, not
// written past.
TEST(IntegratorInputs, LsodeRefusesArraysSizedForAFarSmallerSystem) {
  for (const char* name : {"lsode_a", "lsode_b"}) {
    SCOPED_TRACE(name);
    const TExport& e = Find(name);
    TCall c;
    Prepare(e, c, 2);
    c.n = 46341;
    c.y.assign(46341, 1.0);
    const std::vector<double> rwork = c.rwork;
    g_calls = 0;
    e.call(c);
    EXPECT_EQ(c.status, -7);
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(c.rwork, rwork);
  }
}

}  // namespace

namespace {

// Robertson's stiff kinetics, three equations.
void Robertson(const int32_t*, const double*, const double* y, double* f, int32_t*) {
  ++g_calls;
  f[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
  f[2] = 3.0e7 * y[1] * y[1];
  f[1] = -f[0] - f[2];
}

// A stiff run uses every part of the work arrays (the BDF matrix and its pivots, the Radau
// matrices): with arrays of exactly the stated lengths it reaches tout, and nothing is written
// behind them (under the address sanitizer a write one element behind fails the test).
TEST(IntegratorInputs, StiffRunsStayInsideArraysOfTheStatedLengths) {
  for (const char* name : {"lsode_b", "slsoda", "simple", "auto_ode", "sradau5"}) {
    SCOPED_TRACE(name);
    const TExport& e = Find(name);
    TCall c;
    c.n = 3;
    c.y = {1.0, 0.0, 0.0};
    c.tout = 40.0;
    c.rtol = 1e-6;
    c.atol = 1e-10;
    c.f = Robertson;
    c.lrw = static_cast<int32_t>(e.realWork(3));
    c.liw = static_cast<int32_t>(e.integerWork(3));
    c.rwork.assign(static_cast<std::size_t>(c.lrw), 0.0);
    c.iwork.assign(static_cast<std::size_t>(c.liw), 0);
    for (int call = 0; call < 4 && c.t < c.tout; ++call) {
      if (c.status != 0) c.state = 1;  // simple's step limit: go on from where it stopped
      e.call(c);
      ASSERT_TRUE(c.status == 0 || (c.status == -3 && std::string(name) == "simple"))
          << c.status;
    }
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.t, 40.0);
    EXPECT_NEAR(c.y[0], 0.7158270688, 1e-4);
  }
}

// y' = -1e4 (y - cos t) - sin t (solution cos t), with f no number from the 1,000th accepted
// step on; G records the accepted steps.
long g_accepted = 0;
double g_lastT = 0.0;
double g_lastY = 0.0;

void TurnsNan(const int32_t*, const double* t, const double* y, double* dy, int32_t*) {
  ++g_calls;
  dy[0] = g_accepted >= 1000 ? kNan : -1.0e4 * (y[0] - std::cos(*t)) - std::sin(*t);
}

// The same as a DAE: x' = f, 0 = z - 2 x.
void TurnsNanDae(const int32_t*, const int32_t*, const double* t, const double* y,
                 const double* yp, double* delta, int32_t*) {
  ++g_calls;
  const double f = g_accepted >= 1000 ? kNan : -1.0e4 * (y[0] - std::cos(*t)) - std::sin(*t);
  delta[0] = f - yp[0];
  delta[1] = y[1] - 2.0 * y[0];
}

void RecordAccepted(const int32_t*, const double* t, const double* y, int32_t*) {
  if (g_accepted > 0 && *t <= g_lastT) return;  // sradau5 also shows each call's start point
  ++g_accepted;
  g_lastT = *t;
  g_lastY = y[0];
}

// A right-hand side that turns into no number ends the run with t and y at the last good point
// (the last step G saw), not with y made of the values that failed.
TEST(IntegratorInputs, ANonFiniteDerivativeEndsAtTheLastGoodPoint) {
  struct TCase {
    const char* name;
    int32_t status;
  };
  for (const TCase k : {TCase{"lsode_a", -4}, TCase{"lsode_b", -4}, TCase{"slsoda", -4},
                        TCase{"simple", -4}, TCase{"auto_ode", -4}, TCase{"sradau5", -5},
                        TCase{"sddassl", -5}, TCase{"auto_dae", -5}}) {
    SCOPED_TRACE(k.name);
    const TExport& e = Find(k.name);
    const bool dae = std::string(k.name) == "sddassl" || std::string(k.name) == "auto_dae";
    TCall c;
    c.n = dae ? 2 : 1;
    c.y = dae ? std::vector<double>{1.0, 2.0} : std::vector<double>{1.0};
    c.f = TurnsNan;
    c.r = TurnsNanDae;
    c.iout = 1;
    c.g = RecordAccepted;
    Prepare(e, c, c.n);
    g_accepted = 0;
    g_lastT = 0.0;
    g_lastY = 1.0;
    for (c.tout = 1.0; c.tout < 1.0e4; c.tout += 1.0) {
      e.call(c);
      if (c.status != 0) break;
    }
    EXPECT_EQ(c.status, k.status);
    EXPECT_EQ(g_accepted, 1000);
    EXPECT_EQ(c.t, g_lastT);
    EXPECT_TRUE(std::isfinite(c.y[0]));
    EXPECT_NEAR(c.y[0], g_lastY, 1e-12);
    EXPECT_NEAR(c.y[0], std::cos(c.t), 1e-4);
  }
}

}  // namespace

namespace {

// x' = -x while x > 0.5, then no number; 0 = z - 2 x.
void HalfThenNan(const int32_t*, const int32_t*, const double*, const double* x, const double*,
                 double* dx, int32_t*) {
  dx[0] = x[0] > 0.5 ? -x[0] : kNan;
}
void TwiceX(const int32_t*, const int32_t*, const double*, const double* x, const double* z,
            double* g, int32_t*) {
  g[0] = z[0] - 2.0 * x[0];
}
void NoDaeOutput(const int32_t*, const int32_t*, const double*, const double*, const double*,
                 int32_t*) {}

using TExplicitDae = void (*)(const int32_t*, const int32_t*, fcn_dae_x, fcn_dae_z, double*,
                              double*, double*, const double*, double*, double*, const double*,
                              double*, solout_dae, const int32_t*, int32_t*);

// Each failure is told by its own cause.
TEST(IntegratorInputs, FailuresNameTheirCause) {
  // A restart of the LSODA drivers whose first steps never converge (Robertson at a late
  // point, functional iteration on a first step far beyond its stability) is a convergence
  // failure (-5) after the tenfold retry, not illegal input; t and y stay at the start point.
  for (const char* name : {"slsoda", "simple"}) {
    SCOPED_TRACE(name);
    const TExport& e = Find(name);
    TCall c;
    c.n = 3;
    c.t = 1.80703e10;
    c.tout = 4.0e10;
    c.y = {1.15291e-07, 4.61163e-13, 1.0};
    c.rtol = 1e-10;
    c.atol = 1e-16;
    c.f = Robertson;
    Prepare(e, c, 3);
    const std::vector<double> y = c.y;
    e.call(c);
    EXPECT_EQ(c.status, -5);
    EXPECT_EQ(c.t, 1.80703e10);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.y[i], y[i], 1e-13 * std::abs(y[i])) << i;
    EXPECT_EQ(c.rtol, 1e-9);  // the one documented tenfold retry
  }
  // auto_ode with atol = 0 and a component that starts at 0 and grows from there (Robertson):
  // its error weight is 0, which no step size satisfies (-6), rather than a step size that
  // became too small (-4); t and y stay at the start.
  {
    const TExport& e = Find("auto_ode");
    TCall c;
    c.n = 3;
    c.y = {1.0, 0.0, 0.0};
    c.atol = 0.0;
    c.f = Robertson;
    Prepare(e, c, 3);
    e.call(c);
    EXPECT_EQ(c.status, -6);
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.t, 0.0);
    EXPECT_EQ(c.y, (std::vector<double>{1.0, 0.0, 0.0}));
  }
  // The explicit DAE integrators with f that turns into no number: the step's error estimate
  // is not finite, so the step size becomes too small (-4) at the last good point; no algebraic
  // solve is tried at a stage point that is no number.
  struct TPairCase {
    const char* name;
    TExplicitDae fn;
  };
  for (const TPairCase p : {TPairCase{"rk45", EXPLICIT_QXS_mp_rk45},
                            TPairCase{"rk853", EXPLICIT_QXS_mp_rk853},
                            TPairCase{"rk78", EXPLICIT_QXS_mp_rk78}}) {
    SCOPED_TRACE(p.name);
    const int32_t nx = 1;
    const int32_t nz = 1;
    double t = 0.0;
    double x = 1.0;
    double z = 2.0;
    const double tout = 2.0;
    double hmax = 1.0;
    double h = 0.0;
    const double rtol = 1e-6;
    double atol = 1e-8;
    const int32_t iout = 0;
    int32_t status = 0;
    p.fn(&nx, &nz, HalfThenNan, TwiceX, &t, &x, &z, &tout, &hmax, &h, &rtol, &atol, NoDaeOutput,
         &iout, &status);
    EXPECT_EQ(status, -4);
    EXPECT_GT(t, 0.5);
    EXPECT_LT(t, std::log(2.0) + 1e-6);
    EXPECT_NEAR(x, std::exp(-t), 1e-5);
    EXPECT_NEAR(z, 2.0 * x, 1e-9);
  }
}

}  // namespace

namespace {

// x' = -x, 0 = log(z) - 1: the start's Newton step from z = 10 leads where log is no number.
void LogAlgebraic(const int32_t*, const int32_t*, const double*, const double* y,
                  const double* yp, double* delta, int32_t*) {
  ++g_calls;
  delta[0] = -y[0] - yp[0];
  delta[1] = std::log(y[1]) - 1.0;
}

// The DAE integrators' consistent start shortens a Newton step into a region where the
// residual is no number, and integrates from the values it finds.
TEST(IntegratorInputs, DaeStartsStepBackFromWhereTheResidualIsNoNumber) {
  for (const char* name : {"sddassl", "auto_dae"}) {
    SCOPED_TRACE(name);
    const TExport& e = Find(name);
    TCall c;
    c.y = {1.0, 10.0};
    c.r = LogAlgebraic;
    Prepare(e, c, 2);
    e.call(c);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.t, 1.0);
    EXPECT_NEAR(c.y[0], std::exp(-1.0), 1e-4);
    EXPECT_NEAR(c.y[1], std::exp(1.0), 1e-8);
  }
}

}  // namespace
