// The explicit Runge-Kutta integrators rk45_p and rk853_p: the accepted-step sequences of the
// published codes (fixtures captured from them), accuracy on Arenstorf's orbit, and the edge
// cases of the interface (t = tout, hmax = 0, output switch, interruptions, attempt limit,
// stiffness exit, non-finite right-hand sides, the clipped last step, backward runs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mathqxs.h"
#include "ode_test_problems.h"

namespace {

// ---- Harness: the callbacks reach the test's closures through one current run ----

using TRhs = std::function<void(double t, const double* y, double* dy, int32_t* status)>;
using TOut = std::function<void(double t, const double* y, int32_t* flag)>;

struct TRun {
  TRhs rhs;
  TOut out;  // empty: record only
  int32_t n = 0;
  long calls = 0;  // evaluations of F
  std::vector<double> outTimes;
};

TRun* current = nullptr;

void RhsTrampoline(const int32_t* n, const double* t, const double* y, double* dy,
                   int32_t* status) {
  ++current->calls;
  current->rhs(*t, y, dy, status);
}

void OutTrampoline(const int32_t* n, const double* t, const double* y, int32_t* flag) {
  current->outTimes.push_back(*t);
  if (current->out) current->out(*t, y, flag);
}

enum class TMethod { Rk45, Rk853 };

const char* Name(TMethod m) { return m == TMethod::Rk45 ? "rk45_p" : "rk853_p"; }

// Arguments and results of one integrator call.
struct TCall {
  double t = 0, tout = 1, hmax = 1, h = 0, rtol = 1e-6, atol = 1e-6;
  int32_t iout = 1;
  std::vector<double> y;
  int32_t status = -99;
};

void Integrate(TMethod m, TRun& run, TCall& c) {
  run.n = static_cast<int32_t>(c.y.size());
  current = &run;
  if (m == TMethod::Rk45) {
    NONSTIFF_QXS_mp_rk45_p(&run.n, RhsTrampoline, &c.t, c.y.data(), &c.tout, &c.hmax, &c.h, &c.rtol,
                           &c.atol, OutTrampoline, &c.iout, &c.status);
  } else {
    NONSTIFF_QXS_mp_rk853_p(&run.n, RhsTrampoline, &c.t, c.y.data(), &c.tout, &c.hmax, &c.h,
                            &c.rtol, &c.atol, OutTrampoline, &c.iout, &c.status);
  }
  current = nullptr;
}

// ---- Problems ----

using qx_test::kArenstorfPeriod;
const std::vector<double>& kArenstorfStart = qx_test::kArenstorf.y0;

void Arenstorf(double t, const double* y, double* dy, int32_t* status) {
  qx_test::ArenstorfRhs(nullptr, &t, y, dy, status);
}

void VanDerPol(double, const double* y, double* dy, int32_t*) {
  dy[0] = y[1];
  dy[1] = ((1.0 - y[0] * y[0]) * y[1] - y[0]) / 1.0e-3;
}

void StiffScalar(double t, const double* y, double* dy, int32_t*) {
  dy[0] = -1.0e6 * (y[0] - std::cos(t));
}

void Decay(double, const double* y, double* dy, int32_t*) { dy[0] = -y[0]; }

// ---- The published step sequences ----

struct TFixture {
  std::string file, method, problem;
  double rtol = 0, atol = 0, tout = 0, hmax = 0;
  int idid = 0;
  long nfcn = 0, naccpt = 0;
  std::vector<double> yend, times;
};

TFixture ReadFixture(const std::string& file) {
  TFixture f;
  f.file = file;
  std::ifstream in(std::string(QX_RK_FIXTURES) + "/" + file);
  EXPECT_TRUE(in.good()) << file;
  std::string line;
  std::map<std::string, std::string> keys;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "steps") {
      long count = 0;
      ls >> count;
      for (long i = 0; i < count && std::getline(in, line); ++i) f.times.push_back(std::stod(line));
      break;
    }
    std::string rest;
    std::getline(ls, rest);
    keys[key] = rest;
  }
  f.method = keys["method"].substr(1);
  f.problem = keys["problem"].substr(1);
  f.rtol = std::stod(keys["rtol"]);
  f.atol = std::stod(keys["atol"]);
  f.tout = std::stod(keys["tout"]);
  f.hmax = std::stod(keys["hmax"]);
  f.idid = std::stoi(keys["idid"]);
  f.nfcn = std::stol(keys["nfcn"]);
  f.naccpt = std::stol(keys["naccpt"]);
  std::istringstream ys(keys["yend"]);
  for (double v; ys >> v;) f.yend.push_back(v);
  return f;
}

class TPublishedSteps : public ::testing::TestWithParam<const char*> {};

// Same options on both sides (see capture_rk_steps.py); the departures of our integrators that
// touch these runs: the status codes (published IDID 1 -> 0, -4 (stiff) -> -2) and the last
// accepted time, which is tout itself here and t + h (within rounding of tout) in the published
// codes. Steps, rejections (through the evaluation count) and stiffness exits are the same.
TEST_P(TPublishedSteps, AcceptedStepsMatchThePublishedCode) {
  const TFixture f = ReadFixture(GetParam());
  ASSERT_FALSE(f.times.empty());
  const TMethod method = f.method == "dopri5" ? TMethod::Rk45 : TMethod::Rk853;
  TRun run;
  TCall c;
  if (f.problem == "arenstorf") {
    run.rhs = Arenstorf;
    c.y = kArenstorfStart;
  } else if (f.problem == "vdpol") {
    run.rhs = VanDerPol;
    c.y = {2.0, -0.66};
  } else {
    run.rhs = StiffScalar;
    c.y = {1.0};
  }
  c.t = 0;
  c.tout = f.tout;
  c.hmax = f.hmax;
  c.h = 0;
  c.rtol = f.rtol;
  c.atol = f.atol;
  c.iout = 1;
  Integrate(method, run, c);

  EXPECT_EQ(c.status, f.idid == 1 ? 0 : f.idid == -4 ? -2 : -100) << f.file;
  EXPECT_EQ(run.calls, f.nfcn) << f.file;
  ASSERT_EQ(run.outTimes.size(), f.times.size()) << f.file;
  // The same operations in the same order give the same bits, up to the last accepted time.
  const std::size_t last = f.times.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    ASSERT_EQ(run.outTimes[i], f.times[i]) << f.file << " accepted step " << i;
  }
  EXPECT_NEAR(run.outTimes[last], f.times[last], 1e-15 * std::max(1.0, f.times[last])) << f.file;
  ASSERT_EQ(c.y.size(), f.yend.size());
  for (std::size_t i = 0; i < c.y.size(); ++i) {
    EXPECT_NEAR(c.y[i], f.yend[i], 1e-14 * std::max(1.0, std::abs(f.yend[i]))) << f.file;
  }
  if (f.idid == 1) {
    EXPECT_EQ(c.t, f.tout);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TPublishedSteps,
                         ::testing::Values("dopri5_arenstorf_1e-6.txt", "dopri5_arenstorf_1e-9.txt",
                                           "dopri5_vdpol_1e-6.txt", "dopri5_vdpol_1e-9.txt",
                                           "dopri5_stiff_1e-6.txt", "dopri5_stiff_1e-9.txt",
                                           "dop853_arenstorf_1e-6.txt", "dop853_arenstorf_1e-9.txt",
                                           "dop853_vdpol_1e-6.txt", "dop853_vdpol_1e-9.txt",
                                           "dop853_stiff_1e-6.txt", "dop853_stiff_1e-9.txt"));

// ---- Accuracy ----

class TBothMethods : public ::testing::TestWithParam<TMethod> {};

INSTANTIATE_TEST_SUITE_P(Methods, TBothMethods, ::testing::Values(TMethod::Rk45, TMethod::Rk853),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Over one period the orbit returns to its start; the error there falls with the tolerance.
TEST_P(TBothMethods, ArenstorfReturnsToItsStartWithErrorFallingWithTheTolerance) {
  double previous = std::numeric_limits<double>::infinity();
  for (double tol : {1e-5, 1e-7, 1e-9, 1e-11}) {
    TRun run;
    run.rhs = Arenstorf;
    TCall c;
    c.y = kArenstorfStart;
    c.tout = kArenstorfPeriod;
    c.hmax = kArenstorfPeriod;
    c.rtol = c.atol = tol;
    c.iout = 0;
    Integrate(GetParam(), run, c);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.t, kArenstorfPeriod);
    double err = 0;
    for (int i = 0; i < 4; ++i) err = std::max(err, std::abs(c.y[i] - kArenstorfStart[i]));
    EXPECT_LT(err, previous) << "tol " << tol;
    EXPECT_LT(err, 1e5 * tol) << "tol " << tol;
    previous = err;
  }
  EXPECT_LT(previous, 1e-6);
}

// A continuation from the returned t, y and h lands where one call lands.
TEST_P(TBothMethods, ContinuesAcrossCalls) {
  TRun run;
  run.rhs = Decay;
  TCall c;
  c.y = {1.0};
  c.tout = 0.5;
  c.rtol = c.atol = 1e-10;
  c.iout = 0;
  Integrate(GetParam(), run, c);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.t, 0.5);
  EXPECT_GT(c.h, 0.0);
  c.tout = 2.0;
  Integrate(GetParam(), run, c);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.t, 2.0);
  EXPECT_NEAR(c.y[0], std::exp(-2.0), 1e-9);
}

// Backward: every step negative, hmax acting on |h|.
TEST_P(TBothMethods, IntegratesBackward) {
  TRun run;
  run.rhs = Decay;
  TCall c;
  c.t = 1.0;
  c.tout = -1.0;
  c.hmax = 0.25;
  c.y = {1.0};
  c.rtol = c.atol = 1e-10;
  Integrate(GetParam(), run, c);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.t, -1.0);
  EXPECT_NEAR(c.y[0], std::exp(2.0), 1e-8);
  EXPECT_LT(c.h, 0.0);
  for (std::size_t i = 1; i < run.outTimes.size(); ++i) {
    EXPECT_LT(run.outTimes[i], run.outTimes[i - 1]);
    EXPECT_LE(run.outTimes[i - 1] - run.outTimes[i], 0.25 * (1 + 1e-15));
  }
  EXPECT_GE(run.outTimes.size(), 9u);
}

// Only rtol[0] and atol[0] are read: arrays of n values behave like one-element arrays.
TEST_P(TBothMethods, ReadsOnlyTheFirstTolerance) {
  std::vector<double> ends[2];
  for (int variant = 0; variant < 2; ++variant) {
    TRun run;
    run.rhs = Arenstorf;
    std::vector<double> y = kArenstorfStart;
    double rtol[4] = {1e-7, 5, 5, 5}, atol[4] = {1e-7, 0, 0, 0};
    if (variant == 1) rtol[1] = rtol[2] = rtol[3] = atol[1] = atol[2] = atol[3] = 1e-7;
    double t = 0, tout = 3, hmax = 3, h = 0;
    int32_t n = 4, iout = 0, status = -99;
    current = &run;
    if (GetParam() == TMethod::Rk45) {
      NONSTIFF_QXS_mp_rk45_p(&n, RhsTrampoline, &t, y.data(), &tout, &hmax, &h, rtol, atol,
                             OutTrampoline, &iout, &status);
    } else {
      NONSTIFF_QXS_mp_rk853_p(&n, RhsTrampoline, &t, y.data(), &tout, &hmax, &h, rtol, atol,
                              OutTrampoline, &iout, &status);
    }
    current = nullptr;
    EXPECT_EQ(status, 0);
    ends[variant] = y;
  }
  EXPECT_EQ(ends[0], ends[1]);
}

// ---- Edge cases ----

// t = tout: the estimate gives h > 0, the clipping cuts it to 0, the zero step is accepted.
TEST_P(TBothMethods, StartAtTout) {
  TRun run;
  run.rhs = Decay;
  TCall c;
  c.t = c.tout = 0.75;
  c.y = {2.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.t, 0.75);
  EXPECT_EQ(c.y[0], 2.0);
  EXPECT_EQ(c.h, 0.0);
  EXPECT_EQ(run.outTimes, (std::vector<double>{0.75, 0.75}));
}

// hmax = 0 with h = 0: no estimate evaluation, -4 before any step.
TEST_P(TBothMethods, ZeroHmaxWithoutFirstStep) {
  TRun run;
  run.rhs = Decay;
  TCall c;
  c.hmax = -0.0;
  c.y = {1.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -4);
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(c.t, 0.0);
  EXPECT_EQ(c.h, 0.0);
  EXPECT_EQ(run.outTimes.size(), 1u);
}

// hmax = 0 with a first step: that step is taken, the next attempt ends with -4.
TEST_P(TBothMethods, ZeroHmaxWithFirstStep) {
  TRun run;
  run.rhs = Decay;
  TCall c;
  c.hmax = 0.0;
  c.h = 0.01;
  c.y = {1.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -4);
  EXPECT_EQ(c.t, 0.01);
  EXPECT_NEAR(c.y[0], std::exp(-0.01), 1e-12);
  EXPECT_EQ(c.h, 0.0);
  EXPECT_EQ(run.outTimes, (std::vector<double>{0.0, 0.01}));
}

// iout = -1: rk45_p calls G (iout != 0), rk853_p does not (iout >= 1 only).
TEST_P(TBothMethods, OutputSwitch) {
  for (int32_t iout : {-1, 0, 1}) {
    TRun run;
    run.rhs = Decay;
    TCall c;
    c.y = {1.0};
    c.iout = iout;
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, 0);
    const bool expected = GetParam() == TMethod::Rk45 ? iout != 0 : iout >= 1;
    EXPECT_EQ(!run.outTimes.empty(), expected) << "iout " << iout;
  }
}

// F interrupting in its very first evaluation: 22, hmax left as passed, nothing advanced.
TEST_P(TBothMethods, InterruptAtTheFirstEvaluation) {
  TRun run;
  run.rhs = [](double, const double*, double*, int32_t* status) { *status = 22; };
  TCall c;
  c.hmax = -0.5;
  c.h = 0.0;
  c.y = {3.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, 22);
  EXPECT_EQ(c.hmax, -0.5);
  EXPECT_EQ(c.t, 0.0);
  EXPECT_EQ(c.y[0], 3.0);
  EXPECT_EQ(run.calls, 1);
  EXPECT_TRUE(run.outTimes.empty());
}

// An interruption inside the estimate of the first step, and one in the middle of a run (the
// 26th evaluation is the last stage of rk45_p's 4th attempt and the first stage of the next step
// after rk853_p's 2nd accepted step).
TEST_P(TBothMethods, InterruptLaterLeavesTheLastAcceptedPoint) {
  for (long stopAt : {2L, 26L}) {
    TRun run;
    std::vector<double> lastOut;
    run.rhs = [&run, stopAt](double, const double* y, double* dy, int32_t* status) {
      dy[0] = -y[0];
      if (run.calls == stopAt) *status = 22;
    };
    run.out = [&lastOut](double, const double* y, int32_t*) { lastOut.assign(y, y + 1); };
    TCall c;
    c.tout = 5.0;
    c.hmax = -0.5;
    c.y = {1.0};
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, 22);
    EXPECT_EQ(run.calls, stopAt);
    EXPECT_EQ(c.hmax, 0.5);
    if (stopAt == 2) {
      EXPECT_TRUE(run.outTimes.empty());
      EXPECT_EQ(c.y[0], 1.0);
      EXPECT_EQ(c.h, 0.0);
    } else {
      ASSERT_FALSE(run.outTimes.empty());
      EXPECT_EQ(c.t, run.outTimes.back());
      EXPECT_EQ(c.y, lastOut);
      EXPECT_GT(c.h, 0.0);
    }
  }
}

// G asking to stop: -1 at the point G saw, h the step just taken.
TEST_P(TBothMethods, OutputStop) {
  TRun run;
  run.rhs = Decay;
  double seenT = 0, seenY = 0;
  run.out = [&](double t, const double* y, int32_t* flag) {
    if (current->outTimes.size() == 5) {
      seenT = t;
      seenY = y[0];
      *flag = 1;
    }
  };
  TCall c;
  c.y = {1.0};
  c.rtol = c.atol = 1e-10;
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -1);
  EXPECT_EQ(c.t, seenT);
  EXPECT_EQ(c.y[0], seenY);
  EXPECT_NEAR(c.h, run.outTimes[4] - run.outTimes[3], 1e-15);
}

// More than 100000 attempts: -3 after exactly 100001 attempts.
TEST_P(TBothMethods, AttemptLimit) {
  TRun run;
  run.rhs = Decay;
  TCall c;
  c.hmax = 1e-6;
  c.y = {1.0};
  c.iout = 0;
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -3);
  const long perAttempt = GetParam() == TMethod::Rk45 ? 6 : 12;  // all attempts accepted
  EXPECT_EQ(run.calls, 2 + perAttempt * 100001);
  EXPECT_NEAR(c.t, 100001 * 1e-6, 1e-9);
  EXPECT_NEAR(c.y[0], std::exp(-c.t), 1e-9);
}

// y' = -1e6 (y - cos t) stays stiff: the first test at the 1000th accepted step, every step
// tested from then on, -2 with the 15th positive test at the 1014th accepted step, which is
// discarded.
TEST_P(TBothMethods, StiffnessExit) {
  TRun run;
  run.rhs = StiffScalar;
  TCall c;
  c.y = {1.0};
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -2);
  ASSERT_EQ(run.outTimes.size(), 1014u);  // the start and 1013 accepted steps
  EXPECT_EQ(c.t, run.outTimes.back());
  EXPECT_GT(c.h, 0.0);
}

// Error estimates that are not finite: each attempt cuts the step by the largest factor and
// counts toward the step-size test, so a value that no smaller step avoids ends with -4 after a
// bounded, small number of evaluations, at the last accepted point.
TEST_P(TBothMethods, NonFiniteErrorEstimatesEndWithStepSizeTooSmall) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* what;
    TRhs rhs;
    double y0;
    double atol;
  };
  const TCase cases[] = {
      {"F gives NaN", [nan](double, const double*, double* dy, int32_t*) { dy[0] = nan; }, 1.0,
       1e-6},
      {"F gives Inf", [inf](double, const double*, double* dy, int32_t*) { dy[0] = inf; }, 1.0,
       1e-6},
      {"F gives -Inf", [inf](double, const double*, double* dy, int32_t*) { dy[0] = -inf; }, 1.0,
       1e-6},
      {"atol 0 and a component 0 at both ends",
       [](double, const double*, double* dy, int32_t*) { dy[0] = 0.0; }, 0.0, 0.0},
  };
  const long perAttempt = GetParam() == TMethod::Rk45 ? 6 : 11;
  const long maxAttempts = GetParam() == TMethod::Rk45 ? 25 : 36;
  for (const TCase& k : cases) {
    for (double t0 : {0.0, 1.0, -3.0, 1e6}) {
      for (double h0 : {0.0, 0.1, 50.0}) {
        TRun run;
        run.rhs = k.rhs;
        TCall c;
        c.t = t0;
        c.tout = t0 + 1;
        c.h = h0;
        c.hmax = 100.0;
        c.atol = k.atol;
        c.y = {k.y0};
        Integrate(GetParam(), run, c);
        EXPECT_EQ(c.status, -4) << k.what << " t0 " << t0 << " h0 " << h0;
        EXPECT_EQ(c.t, t0);
        EXPECT_EQ(c.y[0], k.y0);
        EXPECT_TRUE(std::isfinite(c.h));
        EXPECT_LE(run.calls, 2 + perAttempt * maxAttempts) << k.what << " t0 " << t0 << " h0 " << h0;
      }
    }
  }
}

// NaN only beyond a point of the interval: the run gets as close to it as the step-size test
// allows and gives up there with -4, within a bounded number of evaluations.
TEST_P(TBothMethods, NaNBeyondAPointEndsBeforeIt) {
  TRun run;
  run.rhs = [](double t, const double* y, double* dy, int32_t*) {
    dy[0] = t > 0.5 ? std::numeric_limits<double>::quiet_NaN() : -y[0];
  };
  TCall c;
  c.y = {1.0};
  c.iout = 0;
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, -4);
  EXPECT_LE(c.t, 0.5);
  EXPECT_GT(c.t, 0.5 - 1e-12);
  EXPECT_NEAR(c.y[0], std::exp(-c.t), 1e-6);
  EXPECT_LT(run.calls, 20000);
}

// y' = -y for every component.
void DecayAll(double, const double* y, double* dy, int32_t*) {
  for (int32_t i = 0; i < current->n; ++i) dy[i] = -y[i];
}

// Arguments the step loop cannot work on are illegal input (-7) at once: nothing is evaluated,
// G is not called, and t, y, h and hmax are left as passed.
TEST_P(TBothMethods, IllegalInputIsRefusedAtOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* what;
    std::function<void(TCall&)> spoil;
  };
  const TCase cases[] = {
      {"y NaN", [nan](TCall& c) { c.y[1] = nan; }},
      {"y Inf", [inf](TCall& c) { c.y[0] = -inf; }},
      {"t NaN", [nan](TCall& c) { c.t = nan; }},
      {"t Inf", [inf](TCall& c) { c.t = -inf; }},
      {"tout NaN", [nan](TCall& c) { c.tout = nan; }},
      {"tout Inf", [inf](TCall& c) { c.tout = inf; }},
      {"rtol NaN", [nan](TCall& c) { c.rtol = nan; }},
      {"rtol negative", [](TCall& c) { c.rtol = -1e-6; }},
      {"rtol Inf", [inf](TCall& c) { c.rtol = inf; }},
      {"atol negative", [](TCall& c) { c.atol = -1e-6; }},
      {"atol NaN", [nan](TCall& c) { c.atol = nan; }},
      {"atol Inf", [inf](TCall& c) { c.atol = inf; }},
      {"h NaN", [nan](TCall& c) { c.h = nan; }},
      {"h Inf", [inf](TCall& c) { c.h = inf; }},
      {"hmax NaN", [nan](TCall& c) { c.hmax = nan; }},
  };
  for (const TCase& k : cases) {
    TRun run;
    run.rhs = DecayAll;
    TCall c;
    c.y = {1.0, 2.0};
    c.hmax = -0.5;
    c.h = 0.25;
    k.spoil(c);
    const TCall before = c;
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, -7) << k.what;
    EXPECT_EQ(run.calls, 0) << k.what;
    EXPECT_TRUE(run.outTimes.empty()) << k.what;
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_TRUE(same(c.t, before.t) && same(c.h, before.h) && same(c.hmax, before.hmax))
        << k.what;
    for (std::size_t i = 0; i < c.y.size(); ++i) EXPECT_TRUE(same(c.y[i], before.y[i])) << k.what;
  }
  // Still legal: atol 0 (no component vanishes here) and an infinite hmax.
  for (const double atol : {0.0, 1e-6}) {
    TRun run;
    run.rhs = DecayAll;
    TCall c;
    c.y = {1.0, 2.0};
    c.atol = atol;
    c.hmax = inf;
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, 0) << atol;
    EXPECT_NEAR(c.y[0], std::exp(-1.0), 1e-5);
  }
}

// A last step clipped to tout whose t + h would round short of tout still ends with 0 at tout.
TEST_P(TBothMethods, ClippedLastStepLandsOnTout) {
  ASSERT_NE(-0.53 + (2.4 - -0.53), 2.4);  // the rounding this case is about
  for (double hmax : {2.93, 0.1, 1e-3}) {
    TRun run;
    run.rhs = [](double, const double*, double* dy, int32_t*) { dy[0] = 1.0; };
    TCall c;
    c.t = -0.53;
    c.tout = 2.4;
    c.hmax = hmax;
    c.y = {0.0};
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, 0) << hmax;
    EXPECT_EQ(c.t, 2.4) << hmax;
    EXPECT_EQ(run.outTimes.back(), 2.4) << hmax;
    EXPECT_NEAR(c.y[0], 2.93, 1e-12) << hmax;
  }
}

// An empty system reaches tout at once without calling anything.
TEST_P(TBothMethods, EmptySystem) {
  TRun run;
  run.rhs = Decay;
  TCall c;
  c.t = 0.0;
  c.tout = 3.0;
  c.h = 0.5;
  Integrate(GetParam(), run, c);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.t, 3.0);
  EXPECT_EQ(c.h, 0.5);
  EXPECT_EQ(run.calls, 0);
  EXPECT_TRUE(run.outTimes.empty());
}

}  // namespace
