// The explicit Runge-Kutta integrators rk45_p, rk853_p and rk78_p: the accepted-step sequences
// of the published codes (fixtures captured from them), accuracy on Arenstorf's orbit, and the
// edge cases of the interface (t = tout, hmax = 0, output switch, interruptions, attempt limit,
// stiffness exit, non-finite right-hand sides, the clipped last step, backward runs); for rk78_p
// its own first-step rules, tolerance handling and attempt counting.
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

enum class TMethod { Rk45, Rk853, Rk78 };

const char* Name(TMethod m) {
  return m == TMethod::Rk45 ? "rk45_p" : m == TMethod::Rk853 ? "rk853_p" : "rk78_p";
}

// Calls the export of method m with the tolerance arrays as given.
void CallExport(TMethod m, int32_t* n, double* t, double* y, double* tout, double* hmax, double* h,
                double* rtol, double* atol, int32_t* iout, int32_t* status) {
  switch (m) {
    case TMethod::Rk45:
      NONSTIFF_QXS_mp_rk45_p(n, RhsTrampoline, t, y, tout, hmax, h, rtol, atol, OutTrampoline, iout,
                             status);
      break;
    case TMethod::Rk853:
      NONSTIFF_QXS_mp_rk853_p(n, RhsTrampoline, t, y, tout, hmax, h, rtol, atol, OutTrampoline,
                              iout, status);
      break;
    case TMethod::Rk78:
      NONSTIFF_QXS_mp_rk78_p(n, RhsTrampoline, t, y, tout, hmax, h, rtol, atol, OutTrampoline, iout,
                             status);
      break;
  }
}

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
  CallExport(m, &run.n, &c.t, c.y.data(), &c.tout, &c.hmax, &c.h, &c.rtol, &c.atol, &c.iout,
             &c.status);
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

// TBothMethods: the DOPRI5 family; TAllMethods: what rk78_p shares with it.
class TBothMethods : public ::testing::TestWithParam<TMethod> {};
class TAllMethods : public ::testing::TestWithParam<TMethod> {};

INSTANTIATE_TEST_SUITE_P(Methods, TBothMethods, ::testing::Values(TMethod::Rk45, TMethod::Rk853),
                         [](const auto& info) { return std::string(Name(info.param)); });
INSTANTIATE_TEST_SUITE_P(Methods, TAllMethods,
                         ::testing::Values(TMethod::Rk45, TMethod::Rk853, TMethod::Rk78),
                         [](const auto& info) { return std::string(Name(info.param)); });

// Over one period the orbit returns to its start; the error there falls with the tolerance.
TEST_P(TAllMethods, ArenstorfReturnsToItsStartWithErrorFallingWithTheTolerance) {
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
TEST_P(TAllMethods, ContinuesAcrossCalls) {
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
TEST_P(TAllMethods, IntegratesBackward) {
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

// A first step whose sign points away from tout is taken towards tout with its size: forward
// and backward runs end on tout with the solution there, and every output lies between the
// ends. (The DOPRI5 family used to step away: 1 -> 0.5 with h = 0.1 answered 0 with y = 1.95e6,
// 0 -> 1 with h = -0.1 ran to t = -707.)
TEST_P(TAllMethods, FirstStepPointingAwayFromToutGoesTowardsIt) {
  struct TCase {
    double t0, tout, h;
  };
  for (const TCase k : {TCase{1.0, 0.5, 0.1}, TCase{0.0, 1.0, -0.1}, TCase{2.0, -1.0, 0.25},
                        TCase{-1.0, 0.0, -1e-3}}) {
    SCOPED_TRACE(std::to_string(k.t0) + " -> " + std::to_string(k.tout) + ", h " +
                 std::to_string(k.h));
    TRun run;
    run.rhs = Decay;
    TCall c;
    c.t = k.t0;
    c.tout = k.tout;
    c.h = k.h;
    c.hmax = 10.0;
    c.y = {1.0};
    c.rtol = c.atol = 1e-10;
    Integrate(GetParam(), run, c);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.t, k.tout);
    EXPECT_NEAR(c.y[0], std::exp(k.t0 - k.tout), 1e-8);
    EXPECT_GT(c.h * (k.tout - k.t0), 0.0);
    for (double to : run.outTimes) {
      EXPECT_GE(to, std::min(k.t0, k.tout));
      EXPECT_LE(to, std::max(k.t0, k.tout));
    }
  }
}

// Only rtol[0] and atol[0] are read: arrays of n values behave like one-element arrays.
TEST_P(TAllMethods, ReadsOnlyTheFirstTolerance) {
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
    CallExport(GetParam(), &n, &t, y.data(), &tout, &hmax, &h, rtol, atol, &iout, &status);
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
TEST_P(TAllMethods, OutputSwitch) {
  for (int32_t iout : {-1, 0, 1}) {
    TRun run;
    run.rhs = Decay;
    TCall c;
    c.y = {1.0};
    c.iout = iout;
    Integrate(GetParam(), run, c);
    EXPECT_EQ(c.status, 0);
    const bool expected = GetParam() != TMethod::Rk853 ? iout != 0 : iout >= 1;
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
TEST_P(TAllMethods, OutputStop) {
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
        EXPECT_LE(run.calls, 2 + perAttempt * maxAttempts)
            << k.what << " t0 " << t0 << " h0 " << h0;
      }
    }
  }
}

// NaN only beyond a point of the interval: the run gets as close to it as the step-size test
// allows and gives up there with -4, within a bounded number of evaluations.
TEST_P(TAllMethods, NaNBeyondAPointEndsBeforeIt) {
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
TEST_P(TAllMethods, IllegalInputIsRefusedAtOnce) {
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
    EXPECT_TRUE(same(c.t, before.t) && same(c.h, before.h) && same(c.hmax, before.hmax)) << k.what;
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
TEST_P(TAllMethods, ClippedLastStepLandsOnTout) {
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
TEST_P(TAllMethods, EmptySystem) {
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

// ---- rk78_p ----

TCall Rk78Call(std::vector<double> y0, double tout) {
  TCall c;
  c.y = std::move(y0);
  c.tout = tout;
  return c;
}

void Constant(double, const double*, double* dy, int32_t*) { dy[0] = 1.0; }

// One accepted step from 0 to h: the eighth-order solution integrates (k + 1) t^k exactly for
// k <= 7, and its error on y' = y falls at least as h^9 (local order 9; the pair's stability
// polynomial happens to follow e^z a little further, so the observed rate is near 10).
TEST(Rk78p, OneStepHasOrderEight) {
  TRun run;
  run.rhs = [](double t, const double* y, double* dy, int32_t*) {
    for (int k = 0; k < 8; ++k) dy[k] = (k + 1) * std::pow(t, k);
    dy[8] = y[8];
  };
  double errors[2];
  for (int i = 0; i < 2; ++i) {
    const double h = i == 0 ? 0.5 : 0.25;
    TCall c = Rk78Call(std::vector<double>(9, 0.0), h);
    c.y[8] = 1.0;
    c.h = c.hmax = h;
    c.rtol = 1.0;  // every attempt is accepted
    c.iout = 1;
    Integrate(TMethod::Rk78, run, c);
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(run.outTimes.back(), h);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(c.y[k], std::pow(h, k + 1), 4e-16) << "t^" << k;
    errors[i] = std::abs(c.y[8] - std::exp(h));
    run.outTimes.clear();
  }
  const double order = std::log2(errors[0] / errors[1]);
  EXPECT_GT(order, 8.5) << errors[0] << " " << errors[1];
  EXPECT_LT(order, 11.0) << errors[0] << " " << errors[1];
}

// atol(1) = 0 becomes 100 UROUND in the caller's array; atol is read only by the estimate of
// the first step, so with a given h any atol gives the same run.
TEST(Rk78p, AtolIsOnlyForTheFirstStepEstimate) {
  std::vector<double> ends;
  for (double atol : {0.0, 1.0, 1e-3}) {
    TRun run;
    run.rhs = Arenstorf;
    TCall c = Rk78Call(kArenstorfStart, 2.0);
    c.hmax = 1.0;
    c.h = 1e-3;
    c.rtol = 1e-9;
    c.atol = atol;
    Integrate(TMethod::Rk78, run, c);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.atol, atol == 0.0 ? 100.0 * FLOAT_QXS_mp_UROUND : atol);
    if (!ends.empty()) {
      EXPECT_EQ(c.y, ends);
    }
    ends = c.y;
  }
}

// The first step is min(max(|h|, 1e-10), hmax) in the direction of tout; hmax is made absolute
// at the start.
TEST(Rk78p, FirstStepRules) {
  struct TCase {
    double h, hmax, tout, firstStep;
  };
  const TCase cases[] = {
      {5.0, 1.0, 10.0, 1.0},    {1e-12, 1.0, 10.0, 1e-10}, {-0.3, 1.0, 10.0, 0.3},
      {0.3, -1.0, -10.0, -0.3}, {5.0, -2.0, -10.0, -2.0},
  };
  for (const TCase& k : cases) {
    TRun run;
    run.rhs = Constant;
    TCall c = Rk78Call({0.0}, k.tout);
    c.h = k.h;
    c.hmax = k.hmax;
    run.out = [](double, const double*, int32_t* flag) {
      if (current->outTimes.size() == 2) *flag = 1;
    };
    Integrate(TMethod::Rk78, run, c);
    EXPECT_EQ(c.status, -1);
    ASSERT_EQ(run.outTimes.size(), 2u);
    EXPECT_EQ(run.outTimes[1], k.firstStep) << k.h << " " << k.hmax;
    EXPECT_EQ(c.hmax, std::abs(k.hmax));
  }
}

// rtol 0: EPS = 13 UROUND, and the call still reaches tout with very small errors.
TEST(Rk78p, ZeroRtolRunsAtThirteenUround) {
  long calls[2];
  for (int i = 0; i < 2; ++i) {
    TRun run;
    run.rhs = Decay;
    TCall c = Rk78Call({1.0}, 1.0);
    c.rtol = i == 0 ? 0.0 : 1e-10;
    c.iout = 0;
    Integrate(TMethod::Rk78, run, c);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.t, 1.0);
    EXPECT_NEAR(c.y[0], std::exp(-1.0), i == 0 ? 1e-15 : 1e-10);
    calls[i] = run.calls;
  }
  EXPECT_GT(calls[0], 2 * calls[1]);
}

// hmax = 0: the first step is 0 and the first test ends with -4 after the evaluation at the
// start (none in the estimate); G saw the start point.
TEST(Rk78p, ZeroHmax) {
  TRun run;
  run.rhs = Decay;
  TCall c = Rk78Call({1.0}, 1.0);
  c.hmax = -0.0;
  Integrate(TMethod::Rk78, run, c);
  EXPECT_EQ(c.status, -4);
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(c.t, 0.0);
  EXPECT_EQ(c.h, 0.0);
  EXPECT_EQ(run.outTimes, (std::vector<double>{0.0}));
}

// t = tout: status 0 at the first test, after the evaluation at the start and the estimate's
// (h = 0) or the first alone; G called once.
TEST(Rk78p, StartAtTout) {
  for (double h : {0.0, 0.1}) {
    TRun run;
    run.rhs = Decay;
    TCall c = Rk78Call({2.0}, 0.75);
    c.t = 0.75;
    c.h = h;
    Integrate(TMethod::Rk78, run, c);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.t, 0.75);
    EXPECT_EQ(c.y[0], 2.0);
    EXPECT_EQ(run.calls, h == 0.0 ? 2 : 1);
    EXPECT_EQ(run.outTimes, (std::vector<double>{0.75}));
  }
}

// F interrupting at once: 22, with hmax already made absolute (rk78_p does that first).
TEST(Rk78p, InterruptAtTheFirstEvaluation) {
  TRun run;
  run.rhs = [](double, const double*, double*, int32_t* status) { *status = 22; };
  TCall c = Rk78Call({3.0}, 1.0);
  c.hmax = -0.5;
  Integrate(TMethod::Rk78, run, c);
  EXPECT_EQ(c.status, 22);
  EXPECT_EQ(c.hmax, 0.5);
  EXPECT_EQ(run.calls, 1);
  EXPECT_EQ(c.y[0], 3.0);
  EXPECT_TRUE(run.outTimes.empty());
}

// The caller's status is F's status argument: the first evaluation sees the value passed in,
// later ones 0, and a value other than 22 that F leaves comes back in place of 0.
TEST(Rk78p, StatusIsFsStatusArgument) {
  std::vector<int32_t> seen;
  TRun run;
  run.rhs = [&seen](double, const double* y, double* dy, int32_t* status) {
    seen.push_back(*status);
    dy[0] = -y[0];
  };
  TCall c = Rk78Call({1.0}, 1.0);
  c.status = 7;
  Integrate(TMethod::Rk78, run, c);
  EXPECT_EQ(c.status, 0);
  ASSERT_GT(seen.size(), 2u);
  EXPECT_EQ(seen[0], 7);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], 0) << i;

  run.rhs = [](double, const double* y, double* dy, int32_t* status) {
    dy[0] = -y[0];
    *status = 5;
  };
  c = Rk78Call({1.0}, 1.0);
  Integrate(TMethod::Rk78, run, c);
  EXPECT_EQ(c.status, 5);
  EXPECT_EQ(c.t, 1.0);
}

// NMAX is compared only between accepted steps: 100001 single-attempt steps end with -3, and
// when the step that crosses the limit needs three attempts they all run (NSTEP ends at 100003).
TEST(Rk78p, AttemptLimitIsTestedBetweenSteps) {
  constexpr long kSteps = 100001;
  for (bool rejections : {false, true}) {
    TRun run;
    const long firstBad = 1 + 13 * (kSteps - 1) + 2;  // stage 2 of the last step's first attempt
    run.rhs = [&run, rejections, firstBad](double, const double* y, double* dy, int32_t*) {
      const bool bad = rejections && run.calls >= firstBad && run.calls < firstBad + 24;
      dy[0] = bad ? std::numeric_limits<double>::quiet_NaN() : -y[0];
    };
    TCall c = Rk78Call({1.0}, 1.0);
    c.h = c.hmax = 1e-6;
    c.iout = 0;
    Integrate(TMethod::Rk78, run, c);
    EXPECT_EQ(c.status, -3);
    EXPECT_EQ(run.calls, rejections ? 1 + 13 * kSteps + 24 : 1 + 13 * kSteps);
    EXPECT_NEAR(c.y[0], std::exp(-c.t), 1e-9);
  }
}

// Error estimates that are not finite cut the step by the largest factor (3) and end with -4
// once the step no longer moves max(|t|, |tout|): a bounded number of evaluations, at the last
// accepted point. atol 0 with a component 0 at both ends is no fault here (atol is not in the
// error measure).
TEST(Rk78p, NonFiniteErrorEstimatesEndWithStepSizeTooSmall) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const TRhs cases[] = {
      [nan](double, const double*, double* dy, int32_t*) { dy[0] = nan; },
      [inf](double, const double*, double* dy, int32_t*) { dy[0] = inf; },
      [inf](double, const double*, double* dy, int32_t*) { dy[0] = -inf; },
  };
  for (const TRhs& rhs : cases) {
    for (double t0 : {0.0, 1.0, -3.0, 1e6}) {
      for (double h0 : {0.0, 0.1, 50.0}) {
        TRun run;
        run.rhs = rhs;
        TCall c = Rk78Call({1.0}, t0 + 1);
        c.t = t0;
        c.h = h0;
        c.hmax = 100.0;
        Integrate(TMethod::Rk78, run, c);
        EXPECT_EQ(c.status, -4) << " t0 " << t0 << " h0 " << h0;
        EXPECT_EQ(c.t, t0);
        EXPECT_EQ(c.y[0], 1.0);
        EXPECT_LE(run.calls, 3 + 12 * 40) << " t0 " << t0 << " h0 " << h0;
      }
    }
  }
  TRun run;
  run.rhs = [](double, const double*, double* dy, int32_t*) { dy[0] = 0.0; };
  TCall c = Rk78Call({0.0}, 1.0);
  c.atol = 0.0;
  Integrate(TMethod::Rk78, run, c);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.t, 1.0);
}

// A step that would stop short of tout by less than a step can resolve is stretched to tout:
// the call ends with 0 at tout, not with -4 one ulp before it.
TEST(Rk78p, StepEndingJustShortOfToutIsStretched) {
  TRun run;
  run.rhs = Constant;
  TCall c = Rk78Call({0.0}, 1000.0);
  c.h = std::nextafter(1000.0, 0.0);
  c.hmax = 2000.0;
  Integrate(TMethod::Rk78, run, c);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.t, 1000.0);
  EXPECT_NEAR(c.y[0], 1000.0, 1e-10);
  EXPECT_EQ(run.outTimes, (std::vector<double>{0.0, 1000.0}));
}

}  // namespace
