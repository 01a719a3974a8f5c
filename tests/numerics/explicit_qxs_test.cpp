// The explicit Runge-Kutta integrators for semi-explicit DAE rk45, rk853 and rk78: a problem
// with a known solution, CHEMAKZO against its reference, and the edge cases of the interface
// (consistent start, the Powell fallback, no consistent start, stops and interruptions, repeated
// solve failures, the failed first-step solve, output switches, illegal input).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "mathqxs.h"

namespace {

// ---- Harness: the callbacks reach the test's closures through one current run ----

using TDiff =
    std::function<void(double t, const double* x, const double* z, double* dx, int32_t* status)>;
using TAlg =
    std::function<void(double t, const double* x, const double* z, double* g, int32_t* status)>;
using TOut = std::function<void(double t, const double* x, const double* z, int32_t* flag)>;

struct TRun {
  TRun(TDiff fx, TAlg gz) : f(std::move(fx)), g(std::move(gz)) {}
  TDiff f;
  TAlg g;
  TOut out;  // empty: record only
  int32_t nx = 1, nz = 1;
  long fCalls = 0, gCalls = 0;
  std::string log;  // 'F' and 'G' in call order
  std::vector<double> outTimes;
  std::vector<double> outResidual;  // max |g| at each output point
};

TRun* current = nullptr;

void FTrampoline(const int32_t*, const int32_t*, const double* t, const double* x, const double* z,
                 double* dx, int32_t* status) {
  ++current->fCalls;
  current->log += 'F';
  current->f(*t, x, z, dx, status);
}

void GTrampoline(const int32_t* m, const int32_t* n, const double* p, const double* q,
                 const double* x, double* g, int32_t* status) {
  EXPECT_EQ(*m, current->nx);
  EXPECT_EQ(*n, current->nz);
  ++current->gCalls;
  current->log += 'G';
  current->g(*p, q, x, g, status);
}

void OutTrampoline(const int32_t* nx, const int32_t* nz, const double* t, const double* x,
                   const double* z, int32_t* flag) {
  current->outTimes.push_back(*t);
  std::vector<double> g(*nz);
  int32_t status = 0;
  current->g(*t, x, z, g.data(), &status);
  double worst = 0;
  for (double v : g) worst = std::max(worst, std::abs(v));
  current->outResidual.push_back(worst);
  if (current->out) current->out(*t, x, z, flag);
}

enum class TMethod { Rk45, Rk853, Rk78 };

std::string Name(TMethod m) {
  return m == TMethod::Rk45 ? "rk45" : m == TMethod::Rk853 ? "rk853" : "rk78";
}

struct TCall {
  double t = 0, tout = 1, hmax = 1, h = 0, rtol = 1e-8, atol = 1e-8;
  int32_t iout = 1;
  int32_t nx = -1, nz = -1;  // -1: the sizes of x and z
  std::vector<double> x, z;
  int32_t status = -99;
};

void Integrate(TMethod m, TRun& run, TCall& c) {
  run.nx = c.nx == -1 ? static_cast<int32_t>(c.x.size()) : c.nx;
  run.nz = c.nz == -1 ? static_cast<int32_t>(c.z.size()) : c.nz;
  current = &run;
  auto* integrator = m == TMethod::Rk45    ? EXPLICIT_QXS_mp_rk45
                     : m == TMethod::Rk853 ? EXPLICIT_QXS_mp_rk853
                                           : EXPLICIT_QXS_mp_rk78;
  integrator(&run.nx, &run.nz, FTrampoline, GTrampoline, &c.t, c.x.data(), c.z.data(), &c.tout,
             &c.hmax, &c.h, &c.rtol, &c.atol, OutTrampoline, &c.iout, &c.status);
  current = nullptr;
}

// x' = -z, 0 = z - x: x = z = x0 e^(-t).
void MinusZ(double, const double*, const double* z, double* dx, int32_t*) { dx[0] = -z[0]; }
void ZEqualsX(double, const double* x, const double* z, double* g, int32_t*) { g[0] = z[0] - x[0]; }

class TDaeMethods : public ::testing::TestWithParam<TMethod> {};

INSTANTIATE_TEST_SUITE_P(Methods, TDaeMethods,
                         ::testing::Values(TMethod::Rk45, TMethod::Rk853, TMethod::Rk78),
                         [](const auto& info) { return Name(info.param); });

// ---- Accuracy ----

// From an inconsistent z the start solve makes it consistent; x follows e^(-t) with an error that
// falls with the tolerance, and every output point is consistent.
TEST_P(TDaeMethods, KnownSolution) {
  double previous = std::numeric_limits<double>::infinity();
  for (double tol : {1e-5, 1e-8, 1e-11}) {
    TRun run{MinusZ, ZEqualsX};
    TCall c;
    c.x = {1.0};
    c.z = {0.3};
    c.tout = 3.0;
    c.rtol = c.atol = tol;
    Integrate(GetParam(), run, c);
    ASSERT_EQ(c.status, 0) << tol;
    EXPECT_EQ(c.t, 3.0);
    const double err = std::abs(c.x[0] - std::exp(-3.0));
    EXPECT_LT(err, 1e3 * tol) << tol;
    EXPECT_LT(err, previous) << tol;
    previous = err;
    EXPECT_NEAR(c.z[0], c.x[0], 10 * tol);
    ASSERT_GT(run.outTimes.size(), 2u);
    EXPECT_EQ(run.outTimes.front(), 0.0);
    for (double r : run.outResidual) EXPECT_LE(r, 10 * tol * (1 + c.x[0]));
  }
  EXPECT_LT(previous, 1e-9);
}

// x' = -z, 0 = z - x^2 from x = 1: x = 1 / (1 + t). Whether or not the accepted points go to the
// output routine, every step starts from a consistent z, so iout changes nothing in the accuracy
// and z satisfies g = 0 at tout. (rk78 with iout = 0 used to start each step from its last
// stage's z: 150 to 500 times less accurate.)
TEST_P(TDaeMethods, AccuracyDoesNotDependOnOutput) {
  auto squareG = [](double, const double* x, const double* z, double* g, int32_t*) {
    g[0] = z[0] - x[0] * x[0];
  };
  for (double tol : {1e-6, 1e-9}) {
    double err[2] = {0.0, 0.0};
    for (int32_t iout : {0, 1}) {
      TRun run{MinusZ, squareG};
      TCall c;
      c.x = {1.0};
      c.z = {1.0};
      c.tout = 4.0;
      c.rtol = c.atol = tol;
      c.iout = iout;
      Integrate(GetParam(), run, c);
      ASSERT_EQ(c.status, 0) << tol << " iout " << iout;
      err[iout] = std::abs(c.x[0] - 0.2);
      EXPECT_NEAR(c.z[0], c.x[0] * c.x[0], 1e-3 * tol) << tol << " iout " << iout;
    }
    EXPECT_LT(err[0], 1e2 * tol) << tol;
    EXPECT_LT(err[0], 3.0 * err[1] + 1e-14) << tol;
  }
}

// CHEMAKZO (5 differential, 1 algebraic variable) to t = 180 against the reference of the IVP
// test set (observed relative errors: rk45 7e-8, rk853 9e-9, rk78 4e-9).
constexpr double kAkzoKs = 115.83;
void AkzoF(double, const double* y, const double* z, double* dy, int32_t*) {
  const double k1 = 18.7, k2 = 0.58, k3 = 0.09, k4 = 0.42, kbig = 34.4, kla = 3.3;
  const double pco2 = 0.9, hcap = 737.0;
  const double r1 = k1 * std::pow(y[0], 4) * std::sqrt(y[1]);
  const double r2 = k2 * y[2] * y[3];
  const double r3 = k2 / kbig * y[0] * y[4];
  const double r4 = k3 * y[0] * y[3] * y[3];
  const double r5 = k4 * z[0] * z[0] * std::sqrt(y[1]);
  const double fin = kla * (pco2 / hcap - y[1]);
  dy[0] = -2.0 * r1 + r2 - r3 - r4;
  dy[1] = -0.5 * r1 - r4 - 0.5 * r5 + fin;
  dy[2] = r1 - r2 + r3;
  dy[3] = -r2 + r3 - 2.0 * r4;
  dy[4] = r2 - r3 + r5;
}
void AkzoG(double, const double* y, const double* z, double* g, int32_t*) {
  g[0] = kAkzoKs * y[0] * y[3] - z[0];
}

TEST_P(TDaeMethods, Chemakzo) {
  const double reference[6] = {0.1150794920661702,    0.1203831471567715e-2, 0.1611562887407974,
                               0.3656156421249283e-3, 0.1708010885264404e-1, 0.4873531310307455e-2};
  TRun run{AkzoF, AkzoG};
  TCall c;
  c.x = {0.444, 0.00123, 0.0, 0.007, 0.0};
  c.z = {kAkzoKs * 0.444 * 0.007};
  c.tout = 180.0;
  c.hmax = 180.0;
  c.rtol = 1e-8;
  c.atol = 1e-10;
  c.iout = 0;
  Integrate(GetParam(), run, c);
  ASSERT_EQ(c.status, 0);  // not stiff enough at this tolerance to stop rk45 or rk853
  EXPECT_EQ(c.t, 180.0);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.x[i], reference[i], 1e-6 * reference[i]) << i;
  EXPECT_NEAR(c.z[0], reference[5], 1e-6 * reference[5]);
}

// ---- Edge cases ----

// A consistent start value: the start solve (a Jacobian of 1 + nz evaluations and one step of
// 0) returns at its first iteration, no Powell run.
TEST_P(TDaeMethods, ConsistentStartNeedsOneIteration) {
  TRun run{MinusZ, ZEqualsX};
  TCall c;
  c.x = {1.0};
  c.z = {1.0};
  Integrate(GetParam(), run, c);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(run.log.substr(0, 4), "GGGF");
}

// Newton cannot start (g = z^2 - x^2 has a zero derivative at z = 0), Powell finds z = +-x; the
// first stage solve then builds a fresh Jacobian (the failed start's factors are singular) and
// the run ends normally.
TEST_P(TDaeMethods, PowellStartsWhereNewtonCannot) {
  TRun run{MinusZ, [](double, const double* x, const double* z, double* g, int32_t*) {
             g[0] = z[0] * z[0] - x[0] * x[0];
           }};
  TCall c;
  c.x = {1.0};
  c.z = {0.0};
  double zStart = 0.0;
  run.out = [&zStart](double t, const double*, const double* z, int32_t*) {
    if (t == 0.0) zStart = z[0];
  };
  Integrate(GetParam(), run, c);
  ASSERT_EQ(c.status, 0);
  ASSERT_NEAR(std::abs(zStart), 1.0, 1e-8);
  const double expected = zStart > 0 ? std::exp(-1.0) : std::exp(1.0);
  EXPECT_NEAR(c.x[0], expected, 1e-6);
  EXPECT_NEAR(c.z[0], zStart * c.x[0], 1e-6);
}

// No consistent start: -5 before any evaluation of F, t and x unchanged.
TEST_P(TDaeMethods, NoConsistentStart) {
  TRun run{MinusZ, [](double, const double*, const double* z, double* g, int32_t*) {
             g[0] = z[0] * z[0] + 1.0;
           }};
  TCall c;
  c.x = {1.0};
  c.z = {0.5};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -5);
  EXPECT_EQ(run.fCalls, 0);
  EXPECT_EQ(c.t, 0.0);
  EXPECT_EQ(c.x[0], 1.0);
  EXPECT_TRUE(run.outTimes.empty());
}

// G stopping in the middle of a stage solve (2) and F interrupting (22) end the call at once;
// t and x stay at the last accepted point (the last output).
TEST_P(TDaeMethods, StopAndInterruptEndAtOnce) {
  struct TCase {
    int32_t status;
    long atCall;
  };
  for (const TCase k : {TCase{2, 40}, TCase{22, 30}}) {
    TRun run{[k](double, const double*, const double* z, double* dx, int32_t* status) {
               dx[0] = -z[0];
               if (k.status == 22 && current->fCalls == k.atCall) *status = 22;
             },
             [k](double, const double* x, const double* z, double* g, int32_t* status) {
               g[0] = z[0] - x[0];
               if (k.status == 2 && current->gCalls == k.atCall) *status = 2;
             }};
    std::vector<double> lastX;
    run.out = [&lastX](double, const double* x, const double*, int32_t*) {
      lastX.assign(x, x + 1);
    };
    TCall c;
    c.x = {1.0};
    c.z = {1.0};
    c.tout = 5.0;
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, k.status);
    EXPECT_EQ(k.status == 2 ? run.gCalls : run.fCalls, k.atCall);
    ASSERT_FALSE(run.outTimes.empty());
    EXPECT_EQ(c.t, run.outTimes.back());
    EXPECT_EQ(c.x, lastX);
  }
}

// Solves that keep failing beyond t = 0.5: each failure halves the step and restarts from the
// last accepted point with z restored, until the halved step is too small: -6 before 0.5, within
// a bounded number of evaluations. rk45 and rk853 hand back z of the last accepted point, rk78
// the failed solve's last iterate. Every output point stays consistent: a solve after a failed
// one does not reuse the failed iterates' factors (through which z = 0.6 passed for a root of
// z^2 + 1 with tiny steps, and the run went on to tout with status 0).
TEST_P(TDaeMethods, RepeatedSolveFailuresEndWithMinus6) {
  TRun run{MinusZ, [](double t, const double* x, const double* z, double* g, int32_t*) {
             g[0] = t <= 0.5 ? z[0] - x[0] : z[0] * z[0] + 1.0;
           }};
  TCall c;
  c.x = {1.0};
  c.z = {1.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -6);
  EXPECT_LE(c.t, 0.5);
  EXPECT_GT(c.t, 0.5 - 1e-6);
  EXPECT_EQ(c.t, run.outTimes.back());
  EXPECT_NEAR(c.x[0], std::exp(-c.t), 1e-7);
  if (GetParam() != TMethod::Rk78) {
    EXPECT_NEAR(c.z[0], c.x[0], 1e-7);
  }
  EXPECT_LT(run.gCalls, 200000);
  for (double r : run.outResidual) EXPECT_LE(r, 1e-7);
}

// The solve at the trial point of the first-step estimate fails (h = 0): -7, t and x unchanged.
TEST_P(TDaeMethods, FailedSolveInTheFirstStepEstimate) {
  TRun run{MinusZ, [](double t, const double* x, const double* z, double* g, int32_t*) {
             g[0] = t == 0.0 ? z[0] - x[0] : z[0] * z[0] + 1.0;
           }};
  TCall c;
  c.x = {1.0};
  c.z = {1.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -7);
  EXPECT_EQ(c.t, 0.0);
  EXPECT_EQ(c.x[0], 1.0);
}

// A DAE that stays stiff (x' = z, 0 = z + 1e6 (x - cos t)): rk45 and rk853 test stiffness as
// their ODE twins do and end with -2 at the 1014th accepted step, which is discarded; z then
// holds the values solved at the end of that step, not those of the returned point.
TEST(ExplicitDae, StiffnessExit) {
  for (TMethod m : {TMethod::Rk45, TMethod::Rk853}) {
    TRun run{[](double, const double*, const double* z, double* dx, int32_t*) { dx[0] = z[0]; },
             [](double t, const double* x, const double* z, double* g, int32_t*) {
               g[0] = z[0] + 1.0e6 * (x[0] - std::cos(t));
             }};
    TCall c;
    c.x = {1.0};
    c.z = {0.0};
    c.rtol = c.atol = 1e-6;
    Integrate(m, run, c);
    EXPECT_EQ(c.status, -2) << Name(m);
    ASSERT_EQ(run.outTimes.size(), 1014u) << Name(m);
    EXPECT_EQ(c.t, run.outTimes.back()) << Name(m);
    EXPECT_NE(c.z[0] + 1.0e6 * (c.x[0] - std::cos(c.t)), 0.0) << Name(m);
  }
}

// out is called when iout != 0 (rk45, rk78) or iout >= 1 (rk853).
TEST_P(TDaeMethods, OutputSwitch) {
  for (int32_t iout : {-1, 0, 1}) {
    TRun run{MinusZ, ZEqualsX};
    TCall c;
    c.x = {1.0};
    c.z = {1.0};
    c.iout = iout;
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, 0);
    const bool expected = GetParam() != TMethod::Rk853 ? iout != 0 : iout >= 1;
    EXPECT_EQ(!run.outTimes.empty(), expected) << "iout " << iout;
  }
}

// out asking to stop: -1 at the point it saw, with z consistent there.
TEST_P(TDaeMethods, OutputStop) {
  TRun run{MinusZ, ZEqualsX};
  double seenT = 0, seenZ = 0;
  run.out = [&](double t, const double*, const double* z, int32_t* flag) {
    if (current->outTimes.size() == 3) {
      seenT = t;
      seenZ = z[0];
      *flag = 1;
    }
  };
  TCall c;
  c.x = {1.0};
  c.z = {1.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -1);
  EXPECT_EQ(c.t, seenT);
  EXPECT_EQ(c.z[0], seenZ);
  EXPECT_NEAR(c.z[0], c.x[0], 1e-9);
}

// Arguments the integrators cannot work on: -8 at once, nothing evaluated or written.
TEST_P(TDaeMethods, IllegalInputIsRefusedAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* what;
    std::function<void(TCall&)> spoil;
  };
  const TCase cases[] = {
      {"nx 0", [](TCall& c) { c.nx = 0; }},
      {"nz 0", [](TCall& c) { c.nz = 0; }},
      {"x NaN", [nan](TCall& c) { c.x[0] = nan; }},
      {"z Inf", [inf](TCall& c) { c.z[0] = inf; }},
      {"t NaN", [nan](TCall& c) { c.t = nan; }},
      {"tout Inf", [inf](TCall& c) { c.tout = inf; }},
      {"rtol negative", [](TCall& c) { c.rtol = -1e-6; }},
      {"atol NaN", [nan](TCall& c) { c.atol = nan; }},
      {"h Inf", [inf](TCall& c) { c.h = inf; }},
      {"hmax NaN", [nan](TCall& c) { c.hmax = nan; }},
  };
  for (const TCase& k : cases) {
    TRun run{MinusZ, ZEqualsX};
    TCall c;
    c.x = {1.0};
    c.z = {1.0};
    c.hmax = -0.5;
    k.spoil(c);
    const TCall before = c;
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, -8) << k.what;
    EXPECT_EQ(run.fCalls + run.gCalls, 0) << k.what;
    EXPECT_TRUE(run.outTimes.empty()) << k.what;
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_TRUE(same(c.hmax, before.hmax) && same(c.atol, before.atol)) << k.what;
  }
}

// rk78 replaces atol 0 by 100 UROUND in the caller's array, as rk78_p.
// rk45 and rk853 with rtol = atol = 0: no error test can pass. Refused at once (-8) with x and z
// as they were (z used to come back full of NaN).
TEST(ExplicitDae, ZeroTolerancesAreRefused) {
  for (TMethod m : {TMethod::Rk45, TMethod::Rk853}) {
    TRun run{MinusZ, ZEqualsX};
    TCall c;
    c.x = {1.0};
    c.z = {0.5};
    c.rtol = c.atol = 0.0;
    Integrate(m, run, c);
    EXPECT_EQ(c.status, -8) << Name(m);
    EXPECT_EQ(c.x[0], 1.0) << Name(m);
    EXPECT_EQ(c.z[0], 0.5) << Name(m);
    EXPECT_EQ(run.fCalls + run.gCalls, 0) << Name(m);
  }
}

TEST(Rk78Dae, ZeroAtol) {
  TRun run{MinusZ, ZEqualsX};
  TCall c;
  c.x = {1.0};
  c.z = {1.0};
  c.atol = 0.0;
  Integrate(TMethod::Rk78, run, c);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.atol, 100.0 * FLOAT_QXS_mp_UROUND);
}

}  // namespace
