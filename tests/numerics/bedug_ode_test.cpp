// The LSODA drivers slsoda and simple: their statistics against the published LSODA code
// (fixtures captured from it), accuracy on the stiff problems of the IVP test set, the method
// output, and the edge cases of the ODEPACK interface (starts, continuations, the retry rules,
// interruptions, output stops, illegal input).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mathqxs.h"
#include "ode_driver_harness.h"
#include "ode_test_problems.h"

namespace {

using qx_test::TOdeProblem;

using qx_test::g_cb;
using TExportFn = qx_test::TOdeDriverFn;
using TSolver = qx_test::TOdeDriverRun;

constexpr double kUround = 2.220446049250313e-16;

bool CloseRel(double a, double b, double rel) {
  return std::abs(a - b) <= rel * std::max(std::abs(a), std::abs(b));
}

// ---- Statistics against the published code ----

struct TFixtureRow {
  double t;
  int32_t nst, nfe, nje, nqu, mused;
  double tsw, hu;
  std::vector<double> y;
};

struct TFixture {
  std::string exportName;
  std::string problem;
  double rtol = 0.0;
  double atol = 0.0;
  std::vector<TFixtureRow> rows;
};

TFixture ReadFixture(const std::string& file) {
  std::ifstream in(std::string(QX_LSODA_FIXTURES) + "/" + file);
  TFixture f;
  std::string line;
  std::size_t n = 0;
  std::size_t outputs = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "export") {
      s >> f.exportName;
    } else if (key == "problem") {
      s >> f.problem;
    } else if (key == "rtol") {
      s >> f.rtol;
    } else if (key == "atol") {
      s >> f.atol;
    } else if (key == "y0") {
      double v;
      while (s >> v) ++n;
    } else if (key == "outputs") {
      s >> outputs;
    } else {
      TFixtureRow r;
      r.t = std::stod(key);
      s >> r.nst >> r.nfe >> r.nje >> r.nqu >> r.mused >> r.tsw >> r.hu;
      r.y.resize(n);
      for (double& v : r.y) s >> v;
      f.rows.push_back(r);
    }
  }
  EXPECT_EQ(f.rows.size(), outputs) << file;
  return f;
}

class TPublishedStatistics : public ::testing::TestWithParam<const char*> {};

TEST_P(TPublishedStatistics, EqualThoseOfThePublishedCode) {
  const TFixture f = ReadFixture(GetParam());
  ASSERT_FALSE(f.rows.empty());
  const TOdeProblem* p = qx_test::FindOdeProblem(f.problem);
  ASSERT_NE(p, nullptr) << f.problem;
  const bool simple = f.exportName == "simple";
  TSolver s(simple ? DEBUG_ODE_mp_simple : DEBUG_ODE_mp_slsoda, *p, f.rtol, f.atol);
  for (const TFixtureRow& r : f.rows) {
    s.Call(r.t);
    ASSERT_EQ(s.status, 0) << "t = " << r.t;
    ASSERT_EQ(s.state, 0);
    EXPECT_EQ(s.t, r.t);
    EXPECT_EQ(s.Nst(), r.nst) << "t = " << r.t;
    EXPECT_EQ(s.Nfe(), r.nfe) << "t = " << r.t;
    EXPECT_EQ(s.Nje(), r.nje) << "t = " << r.t;
    EXPECT_EQ(s.Nqu(), r.nqu) << "t = " << r.t;
    EXPECT_EQ(s.Mused(), r.mused) << "t = " << r.t;
    EXPECT_TRUE(CloseRel(s.Tsw(), r.tsw, 1e-13)) << s.Tsw() << " vs " << r.tsw;
    EXPECT_TRUE(CloseRel(s.Hu(), r.hu, 1e-13)) << s.Hu() << " vs " << r.hu;
    for (std::size_t i = 0; i < r.y.size(); ++i)
      EXPECT_TRUE(CloseRel(s.y[i], r.y[i], 1e-13)) << "y" << i + 1 << " at t = " << r.t;
    if (simple) {
      EXPECT_EQ(s.Nqu(), 1);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TPublishedStatistics,
                         ::testing::Values("slsoda_rober_1e-06.txt", "slsoda_rober_1e-08.txt",
                                           "slsoda_hires_1e-06.txt", "slsoda_hires_1e-08.txt",
                                           "slsoda_orego_1e-06.txt", "slsoda_orego_1e-08.txt",
                                           "slsoda_vdpol_1e-06.txt", "slsoda_vdpol_1e-08.txt",
                                           "slsoda_arenstorf_1e-08.txt", "simple_rober_0.0001.txt",
                                           "simple_vdpol_0.001.txt"));

// ---- Accuracy on the stiff problems of the IVP test set ----

struct TAccuracyCase {
  const TOdeProblem* problem;
  double rtol;
  double atol;
  int calls;        // equal pieces of [0, tend], one call each (ROBER: decades)
  double relBound;  // each component: |y - ref| <= relBound |ref| + absBound
  double absBound;
};

void PrintTo(const TAccuracyCase& c, std::ostream* os) {
  *os << c.problem->name << " rtol " << c.rtol;
}

class TReferenceSolutions : public ::testing::TestWithParam<TAccuracyCase> {};

TEST_P(TReferenceSolutions, MatchThePublishedReference) {
  const TAccuracyCase& c = GetParam();
  TSolver s(DEBUG_ODE_mp_slsoda, *c.problem, c.rtol, c.atol);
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
        << "y" << i + 1 << " = " << s.y[i] << ", reference " << ref;
  }
}

INSTANTIATE_TEST_SUITE_P(
    TestSet, TReferenceSolutions,
    ::testing::Values(TAccuracyCase{&qx_test::kRober, 1e-6, 1e-14, 12, 2e-5, 1e-20},
                      TAccuracyCase{&qx_test::kRober, 1e-8, 1e-14, 12, 5e-6, 1e-20},
                      TAccuracyCase{&qx_test::kHires, 1e-6, 1e-6, 10, 1e-3, 1e-12},
                      TAccuracyCase{&qx_test::kHires, 1e-8, 1e-8, 10, 4e-5, 1e-12},
                      TAccuracyCase{&qx_test::kOrego, 1e-6, 1e-6, 72, 1e-4, 1e-12},
                      TAccuracyCase{&qx_test::kOrego, 1e-8, 1e-8, 72, 2e-6, 1e-12},
                      TAccuracyCase{&qx_test::kVdpol, 1e-6, 1e-6, 40, 2e-4, 1e-12},
                      TAccuracyCase{&qx_test::kVdpol, 1e-8, 1e-8, 40, 4e-6, 1e-12}));

// ---- Edge cases of the interface ----

TExportFn Exports[] = {DEBUG_ODE_mp_slsoda, DEBUG_ODE_mp_simple};

void Decay(const int32_t*, const double*, const double* y, double* f, int32_t*) { f[0] = -y[0]; }
void Growth(const int32_t*, const double*, const double* y, double* f, int32_t*) { f[0] = y[0]; }

const TOdeProblem kDecay{"decay", Decay, {1.0}, 1.0, {std::exp(-1.0)}};

// Error bound for y' = -y over [0, 1] at rtol 1e-6: simple's first-order methods are far less
// accurate than LSODA's.
double Accuracy(TExportFn fn) { return fn == DEBUG_ODE_mp_slsoda ? 2e-6 : 2e-3; }
const TOdeProblem kGrowth{"growth", Growth, {1.0}, 1.0, {std::exp(1.0)}};

TEST(LsodaDrivers, ZeroAtolAtAStartBecomesHundredUround) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-6, 0.0);
    s.Call(1.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.atol, 100.0 * kUround);
    EXPECT_NEAR(s.y[0], std::exp(-1.0), Accuracy(fn));
  }
}

TEST(LsodaDrivers, StartAtToutReturnsAtOnceAndTheNextCallStartsAfresh) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    s.status = 99;
    s.Call(0.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.y[0], 1.0);
    EXPECT_EQ(g_cb.calls, 0);
    s.Call(1.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.t, 1.0);
    EXPECT_NEAR(s.y[0], std::exp(-1.0), Accuracy(fn));
  }
}

// A private copy of the library, loaded beside the linked one, holds statics that no call has
// touched yet.
class TFreshLibrary {
 public:
  TFreshLibrary() {
    namespace fs = std::filesystem;
    path_ = fs::temp_directory_path() / ("mathqxs_fresh_" + std::to_string(::getpid()) + ".so");
    fs::copy_file(QX_MATHQXS_PATH, path_, fs::copy_options::overwrite_existing);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~TFreshLibrary() {
    if (handle_) dlclose(handle_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TFreshLibrary(const TFreshLibrary&) = delete;
  TFreshLibrary& operator=(const TFreshLibrary&) = delete;
  void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
};

TEST(LsodaDrivers, ContinuationBeforeAnyStartIsIllegalTwice) {
  const TFreshLibrary lib;
  for (const char* name : {"DEBUG_ODE_mp_slsoda", "DEBUG_ODE_mp_simple"}) {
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
    EXPECT_DOUBLE_EQ(s.rtol, 3e-6);
    EXPECT_DOUBLE_EQ(s.atol, 3e-6);
  }
}

TEST(LsodaDrivers, StepLimitIsContinuedOnceThenReported) {
  struct TCase {
    TExportFn fn;
    const TOdeProblem* problem;
    double tol;
    int32_t steps;         // MXSTEP
    int32_t stepsAtRetry;  // IWORK(6) after the continuation
  };
  for (const TCase& c : {TCase{DEBUG_ODE_mp_slsoda, &qx_test::kOrego, 1e-8, 1000, 2000},
                         TCase{DEBUG_ODE_mp_simple, &qx_test::kVdpol, 1e-6, 2000, 4000}}) {
    TSolver s(c.fn, *c.problem, c.tol, c.tol);
    s.Call(c.problem->tend);
    EXPECT_EQ(s.status, -3);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.Nst(), 2 * c.steps);
    EXPECT_EQ(s.iwork[5], c.stepsAtRetry);
    EXPECT_EQ(s.t, s.rwork[12]);  // t = TN, short of tout
    EXPECT_LT(s.t, c.problem->tend);
    // A restart goes on from the returned point.
    s.Call(s.t + 1e-3);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.state, 0);
  }
}

TEST(LsodaDrivers, TooMuchAccuracyAtTheStartLeavesEnlargedTolerancesForTheNextStart) {
  TSolver s(DEBUG_ODE_mp_slsoda, kDecay, 1e-15, 1e-15);
  s.Call(1.0);
  EXPECT_EQ(s.status, -7);
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.t, 0.0);
  EXPECT_EQ(s.y[0], 1.0);
  // UROUND * |y| / (rtol |y| + atol) = 0.111 > 0.01; the factor is 200 times that.
  const double factor = 200.0 * (kUround * (1.0 / 2e-15));
  EXPECT_DOUBLE_EQ(s.rwork[13], factor);
  EXPECT_NEAR(factor, 22.2, 0.01);
  EXPECT_DOUBLE_EQ(s.rtol, 1e-15 * factor);
  EXPECT_DOUBLE_EQ(s.atol, 1e-15 * factor);
  s.Call(1.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_NEAR(s.y[0], std::exp(-1.0), 1e-12);
}

TEST(LsodaDrivers, TooMuchAccuracyDuringTheProblemIsRetriedThreeTimes) {
  // y' = y with rtol 0: UROUND |y| / atol passes 0.01 when y reaches about 45.
  TSolver s(DEBUG_ODE_mp_slsoda, kGrowth, 0.0, 1e-12);
  s.Call(20.0);
  EXPECT_EQ(s.status, -2);
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.t, s.rwork[12]);
  EXPECT_GT(s.t, 3.0);
  EXPECT_LT(s.t, 20.0);
  EXPECT_EQ(s.rtol, 0.0);
  // Three enlargements, each by the factor that halves the limit: at least 2 each.
  EXPECT_GE(s.atol, 8e-12);
  EXPECT_GT(s.rwork[13], 1.0);
  EXPECT_NEAR(s.y[0], std::exp(s.t), 1e-6 * std::exp(s.t));
}

TEST(LsodaDrivers, ToutBehindTheCurrentPointIsIllegal) {
  TSolver s(DEBUG_ODE_mp_slsoda, kDecay, 1e-6, 1e-6);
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
  EXPECT_DOUBLE_EQ(s.atol, 2e-6);

  // After a failure a call without restart does nothing at all.
  s.state = 0;
  s.status = 123;
  s.Call(2.0);
  EXPECT_EQ(s.status, 123);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_EQ(g_cb.calls, calls);

  // A restart integrates from the returned point.
  s.state = 1;
  s.Call(2.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_NEAR(s.y[0], y1 * std::exp(-1.0), 1e-5);
}

TEST(LsodaDrivers, IllegalStartsAreRefused) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, kDecay, -1e-6, 1e-6);
    s.Call(1.0);
    EXPECT_EQ(s.status, -7);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.t, 0.0);

    TSolver z(fn, kDecay, 1e-6, 1e-6);
    z.n = 0;
    z.Call(1.0);
    EXPECT_EQ(z.status, -7);
    EXPECT_EQ(z.state, 1);
    EXPECT_EQ(g_cb.calls, 0);

    // tout too close to t for the first-step estimate.
    TSolver c(fn, kDecay, 1e-6, 1e-6);
    c.t = 1.0;
    c.Call(1.0 + kUround);
    EXPECT_EQ(c.status, -7);
    EXPECT_EQ(c.t, 1.0);
  }
}

TEST(LsodaDrivers, InterruptionByF) {
  for (TExportFn fn : Exports) {
    // In the first evaluation of a start: nothing changes.
    TSolver s(fn, kDecay, 1e-6, 1e-6);
    g_cb.interruptAt = 1;
    s.Call(1.0);
    EXPECT_EQ(s.status, 22);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.t, 0.0);
    EXPECT_EQ(s.y[0], 1.0);

    // Later: t as at entry, y the vector last handed to F.
    TSolver l(fn, kDecay, 1e-6, 1e-6);
    l.Call(0.5);
    ASSERT_EQ(l.status, 0);
    g_cb.interruptAt = g_cb.calls + 7;
    l.Call(1.0);
    EXPECT_EQ(l.status, 22);
    EXPECT_EQ(l.state, 1);
    EXPECT_EQ(l.t, 0.5);
    ASSERT_EQ(g_cb.lastY.size(), 1u);
    EXPECT_EQ(l.y[0], g_cb.lastY[0]);
    EXPECT_NE(l.y[0], std::exp(-0.5));
  }
}

TEST(LsodaDrivers, OutputRoutineSeesEveryStepEndAndCanStop) {
  for (TExportFn fn : Exports) {
    TSolver s(fn, qx_test::kHires, 1e-6, 1e-6);
    s.iout = 1;
    s.Call(10.0);
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(static_cast<int32_t>(g_cb.outputTimes.size()), s.Nst());
    EXPECT_GT(g_cb.outputTimes.front(), 0.0);  // not called at the start point
    EXPECT_LE(g_cb.outputTimes.back(), 10.0);
    EXPECT_EQ(g_cb.outputTimes.back(), s.rwork[12]);

    TSolver g(fn, qx_test::kHires, 1e-6, 1e-6);
    g.iout = 1;
    g_cb.stopAtOutput = 1;
    g.Call(10.0);
    EXPECT_EQ(g.status, -1);
    EXPECT_EQ(g.state, 1);
    ASSERT_EQ(g_cb.outputTimes.size(), 1u);
    EXPECT_EQ(g.t, g_cb.outputTimes[0]);
    EXPECT_GT(g.t, 0.0);
    EXPECT_NE(g.y[0], 1.0);  // the solution at the end of the first step
  }
}

TEST(LsodaDrivers, MethodOutput) {
  // Nonstiff: the Adams method only.
  TSolver a(DEBUG_ODE_mp_slsoda, qx_test::kArenstorf, 1e-8, 1e-8);
  for (int k = 1; k <= 4; ++k) {
    a.Call(qx_test::kArenstorfPeriod * k / 4);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.method, 1);
  }
  // Became stiff and stayed: 10 (slsoda) or 2 (simple); a call that continues in BDF mode
  // counts as a switch to BDF.
  for (TExportFn fn : Exports) {
    const int32_t bdf = fn == DEBUG_ODE_mp_slsoda ? 10 : 2;
    TSolver r(fn, qx_test::kRober, 1e-4, 1e-10);
    r.Call(1.0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.method, bdf);
    EXPECT_EQ(r.Mused(), 2);
    r.Call(10.0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.method, bdf);
  }
  // Van der Pol alternates. The first call starts in Adams and turns stiff: 10. Later calls
  // start in BDF; those in which it went back to Adams (and, here, stiff again: the point of
  // the last switch moves) report 11, the others 10.
  TSolver v(DEBUG_ODE_mp_slsoda, qx_test::kVdpol, 1e-6, 1e-6);
  int calls11 = 0;
  for (int k = 1; k <= 40; ++k) {
    const double tswBefore = v.Tsw();
    v.Call(50.0 * k);
    ASSERT_EQ(v.status, 0);
    if (k == 1) {
      EXPECT_EQ(v.method, 10);
    } else {
      EXPECT_EQ(v.method, v.Tsw() != tswBefore ? 11 : 10) << "call ending at " << v.t;
    }
    calls11 += v.method == 11;
  }
  EXPECT_EQ(calls11, 2);
}

TEST(LsodaDrivers, ConvergenceFailuresAreRetriedOnceWithTenfoldTolerances) {
  // Beyond t = 0.5 the right-hand side alternates between +1000 and -1000 from one evaluation
  // to the next, so the corrector cannot converge until the tolerances are larger.
  TSolver s(DEBUG_ODE_mp_slsoda, kDecay, 1e-6, 1e-6);
  g_cb.inner = [](const int32_t*, const double* t, const double* y, double* f, int32_t*) {
    f[0] = *t > 0.5 ? (g_cb.calls % 2 != 0 ? 1e3 : -1e3) : -y[0];
  };
  s.Call(1.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.t, 1.0);
  EXPECT_DOUBLE_EQ(s.rtol, 1e-5);
  EXPECT_DOUBLE_EQ(s.atol, 1e-5);
}

// ---- Values that are not finite ----

// A bad input or a right-hand side that gives NaN or Inf never ends with success: non-finite
// times, initial values or tolerances and negative tolerances are illegal input (-7) before F is
// called; a right-hand side that is not finite at the start point ends there with -4; one that
// turns non-finite later fails the steps that meet it, and the run ends with -4 at the last
// good point after a bounded number of evaluations (the integration up to it included).
TEST(LsodaDrivers, NonFiniteValuesNeverEndWithSuccess) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* what;
    std::function<void(TSolver&, double& tout)> setUp;
    int32_t status;  // slsoda, simple and auto_ode alike
    long maxCalls;   // evaluations of F
    double tEnd;     // t on return (NaN: as passed)
  };
  // y' = -y in both components; the second turns NaN (or Inf) beyond t = 0.5 where asked.
  static double badValue = 0.0;
  static bool badFromStart = false;
  const fcn_ode rhs = [](const int32_t*, const double* t, const double* y, double* f, int32_t*) {
    f[0] = -y[0];
    f[1] = badFromStart || *t > 0.5 ? badValue : -y[1];
  };
  const TOdeProblem two{"two", rhs, {1.0, 2.0}, 1.0, {}};
  const TCase cases[] = {
      {"y(0) NaN", [nan](TSolver& s, double&) { s.y[1] = nan; }, -7, 0, 0.0},
      {"y(0) Inf", [inf](TSolver& s, double&) { s.y[0] = inf; }, -7, 0, 0.0},
      {"t NaN", [nan](TSolver& s, double&) { s.t = nan; }, -7, 0, nan},
      {"tout NaN", [nan](TSolver&, double& tout) { tout = nan; }, -7, 0, 0.0},
      {"tout Inf", [inf](TSolver&, double& tout) { tout = inf; }, -7, 0, 0.0},
      {"rtol NaN", [nan](TSolver& s, double&) { s.rtol = nan; }, -7, 0, 0.0},
      {"rtol Inf", [inf](TSolver& s, double&) { s.rtol = inf; }, -7, 0, 0.0},
      {"atol negative", [](TSolver& s, double&) { s.atol = -1e-6; }, -7, 0, 0.0},
      {"F NaN at the start point", [nan](TSolver&, double&) { badFromStart = true, badValue = nan; }, -4,
       200, 0.0},
      {"F NaN beyond t = 0.5", [nan](TSolver&, double&) { badValue = nan; }, -4, 1000, 0.5},
      {"F Inf beyond t = 0.5", [inf](TSolver&, double&) { badValue = inf; }, -4, 1000, 0.5},
      {"F -Inf beyond t = 0.5", [inf](TSolver&, double&) { badValue = -inf; }, -4, 1000, 0.5},
  };
  for (TExportFn fn : {DEBUG_ODE_mp_slsoda, DEBUG_ODE_mp_simple, ODE_SLV_mp_auto_ode}) {
    const char* name = fn == DEBUG_ODE_mp_slsoda   ? "slsoda"
                       : fn == DEBUG_ODE_mp_simple ? "simple"
                                                   : "auto_ode";
    for (const TCase& c : cases) {
      badValue = 0.0;
      badFromStart = false;
      TSolver s(fn, two, 1e-6, 1e-6);
      double tout = 1.0;
      c.setUp(s, tout);
      const double t0 = s.t;
      s.Call(tout);
      EXPECT_EQ(s.status, c.status) << name << ": " << c.what;
      EXPECT_EQ(s.state, 1) << name << ": " << c.what;
      EXPECT_LE(g_cb.calls, c.maxCalls) << name << ": " << c.what;
      if (c.status == -7) {
        EXPECT_TRUE(s.t == t0 || (std::isnan(s.t) && std::isnan(t0))) << name << ": " << c.what;
        continue;
      }
      // The last good point: finite, on the solution, short of the bad region.
      EXPECT_LE(s.t, c.tEnd) << name << ": " << c.what;
      EXPECT_GE(s.t, c.tEnd == 0.0 ? 0.0 : 0.4) << name << ": " << c.what;
      ASSERT_TRUE(std::isfinite(s.y[0]) && std::isfinite(s.y[1])) << name << ": " << c.what;
      EXPECT_NEAR(s.y[0], std::exp(-s.t), 1e-3) << name << ": " << c.what;
      EXPECT_NEAR(s.y[1], 2.0 * std::exp(-s.t), 2e-3) << name << ": " << c.what;
    }
  }
}

// ---- One solver state, one owner ----

// The exports share one solver state. A continuation (state 0) is carried out only for the
// problem that the same export started, with the same number of equations; anything else is
// illegal input (-7, state 1) with nothing written: y, t and the work arrays stay as they were
// and F is not called.
TEST(LsodaDrivers, ContinuationOfAnotherExportsProblemIsIllegal) {
  // y' = -1e4 (y - cos t) in each of n components: stiff enough for auto_ode to hand it to
  // LSODA.
  const fcn_ode stiff = [](const int32_t* n, const double* t, const double* y, double* f,
                           int32_t*) {
    for (int32_t i = 0; i < *n; ++i) f[i] = -1e4 * (y[i] - std::cos(*t));
  };
  const TOdeProblem forty{"forty", stiff, std::vector<double>(40, 0.5), 1.0, {}};

  struct TCase {
    const char* what;
    TExportFn started;     // export that started the small problem (n = 2)
    TExportFn meanwhile;   // export that ran another problem in between (nullptr: none)
    int32_t meanwhileN;    // its number of equations
    TExportFn continuing;  // export called with state 0 (auto_ode: state 20)
    int32_t continuingN;
  };
  const TCase cases[] = {
      {"slsoda after auto_ode ran 40 equations", DEBUG_ODE_mp_slsoda, ODE_SLV_mp_auto_ode, 40,
       DEBUG_ODE_mp_slsoda, 2},
      {"slsoda after simple ran 40 equations", DEBUG_ODE_mp_slsoda, DEBUG_ODE_mp_simple, 40,
       DEBUG_ODE_mp_slsoda, 2},
      {"slsoda after simple ran 2 equations", DEBUG_ODE_mp_slsoda, DEBUG_ODE_mp_simple, 2,
       DEBUG_ODE_mp_slsoda, 2},
      {"simple continuing slsoda's problem", DEBUG_ODE_mp_slsoda, nullptr, 0, DEBUG_ODE_mp_simple,
       2},
      {"slsoda continuing its own problem with n = 1", DEBUG_ODE_mp_slsoda, nullptr, 0,
       DEBUG_ODE_mp_slsoda, 1},
      {"slsoda continuing its own problem with n = 3", DEBUG_ODE_mp_slsoda, nullptr, 0,
       DEBUG_ODE_mp_slsoda, 3},
      {"auto_ode's stiff phase after slsoda ran 40 equations", ODE_SLV_mp_auto_ode,
       DEBUG_ODE_mp_slsoda, 40, ODE_SLV_mp_auto_ode, 2},
      {"auto_ode continuing its own problem with n = 3", ODE_SLV_mp_auto_ode, nullptr, 0,
       ODE_SLV_mp_auto_ode, 3},
  };
  const TOdeProblem small{"small", stiff, {0.5, 0.25}, 1.0, {}};
  for (const TCase& c : cases) {
    TSolver a(c.started, small, 1e-6, 1e-6);
    a.Call(1.0);
    ASSERT_EQ(a.status, 0) << c.what;
    if (c.started == ODE_SLV_mp_auto_ode) {
      ASSERT_EQ(a.state, 20) << c.what;
    }
    if (c.meanwhile != nullptr) {
      TOdeProblem other = forty;
      other.y0.resize(static_cast<std::size_t>(c.meanwhileN), 0.5);
      TSolver b(c.meanwhile, other, 1e-6, 1e-6);
      b.Call(2.0);
      ASSERT_EQ(b.status, 0) << c.what;
    }
    // The caller's arrays, with room beyond the small problem that nothing may touch.
    std::vector<double> y(64, 7.0);
    y[0] = a.y[0];
    y[1] = a.y[1];
    const std::vector<double> yBefore = y;
    const std::vector<double> rworkBefore = a.rwork;
    const std::vector<int32_t> iworkBefore = a.iwork;
    int32_t n = c.continuingN;
    double t = a.t;
    const double tout = 3.0;
    int32_t state = c.continuing == ODE_SLV_mp_auto_ode ? 20 : 0;
    double rtol = 1e-6;
    double atol = 1e-6;
    int32_t status = 55;
    int32_t method = 0;
    const int32_t lrw = static_cast<int32_t>(a.rwork.size());
    const int32_t liw = static_cast<int32_t>(a.iwork.size());
    g_cb.calls = 0;
    c.continuing(qx_test::CountingRhs, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lrw,
                 a.rwork.data(), &liw, a.iwork.data(), &a.iout, qx_test::RecordingOutput,
                 &status, &method);
    EXPECT_EQ(status, -7) << c.what;
    EXPECT_EQ(state, 1) << c.what;
    EXPECT_EQ(t, a.t) << c.what;
    EXPECT_EQ(y, yBefore) << c.what;
    EXPECT_EQ(a.rwork, rworkBefore) << c.what;
    EXPECT_EQ(a.iwork, iworkBefore) << c.what;
    EXPECT_EQ(rtol, 1e-6) << c.what;
    EXPECT_EQ(atol, 1e-6) << c.what;
    EXPECT_EQ(g_cb.calls, 0) << c.what;
  }
  // The export's own continuation still works, and a restart after the refusal integrates.
  TSolver s(DEBUG_ODE_mp_slsoda, small, 1e-6, 1e-6);
  s.Call(1.0);
  s.Call(2.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.state, 0);
  TSolver other(DEBUG_ODE_mp_simple, small, 1e-6, 1e-6);
  other.Call(1.0);
  s.Call(3.0);
  EXPECT_EQ(s.status, -7);
  EXPECT_EQ(s.state, 1);
  s.Call(3.0);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.t, 3.0);
  EXPECT_NEAR(s.y[0], std::cos(3.0), 1e-3);
}

// RWORK(14) holding something other than the driver's factor (here: the caller's array was
// never written there) leaves the caller's tolerances as they are after the illegal-input retry.
TEST(LsodaDrivers, IllegalInputRetryKeepsTolerancesWhenTheSlotIsNotAFactor) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (TExportFn fn : Exports) {
    for (const double slot : {0.0, -0.0, nan, -5.0, 0.5}) {
      TSolver s(fn, kDecay, -1e-6, 1e-6);
      s.rwork[13] = slot;
      s.Call(1.0);
      EXPECT_EQ(s.status, -7) << slot;
      EXPECT_EQ(s.rtol, -1e-6) << slot;
      EXPECT_EQ(s.atol, 1e-6) << slot;
      EXPECT_FALSE(std::signbit(s.atol));
    }
  }
}

TEST(LsodaDrivers, IntegratesBackward) {
  for (TExportFn fn : Exports) {
    const bool slsoda = fn == DEBUG_ODE_mp_slsoda;
    TSolver s(fn, kDecay, slsoda ? 1e-8 : 1e-5, 1e-10);
    s.Call(-1.0);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.t, -1.0);
    EXPECT_NEAR(s.y[0], std::exp(1.0), slsoda ? 1e-6 : 1e-2);
    EXPECT_LT(s.rwork[10], 0.0);  // steps are negative
  }
}

}  // namespace
