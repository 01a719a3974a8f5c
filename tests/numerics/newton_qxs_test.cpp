// The Newton solvers newt_f, newt_m and newt_g: the refresh schedule of the Jacobian (read from
// the sequence of points at which F is evaluated), reuse of the caller's factors, the
// convergence and failure tests, F's stop status, and three of the Moré-Garbow-Hillstrom
// problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "mathqxs.h"

namespace {

// ---- Harness ----

using TEquations = std::function<void(const double* x, double* f, int32_t* status)>;

struct TProblem {
  int32_t n = 1;
  TEquations equations;
  std::vector<std::vector<double>> points;  // every x at which F was evaluated, in order
};

TProblem* current = nullptr;

void Trampoline(const int32_t* m, const int32_t* n, const double* p, const double* q,
                const double* x, double* fvec, int32_t* status) {
  // The pass-through data arrive unchanged.
  EXPECT_EQ(*m, 2);
  EXPECT_EQ(*p, 7.5);
  EXPECT_EQ(q[0], -1.0);
  EXPECT_EQ(q[1], 4.0);
  current->points.emplace_back(x, x + *n);
  current->equations(x, fvec, status);
}

enum class TVariant { F, M, G };

struct TSolve {
  std::vector<double> x;
  double tol = 1e-10;
  int32_t jac = 0;
  std::vector<double> rw;
  std::vector<int32_t> iw;
  int32_t ierr = -99;
  int32_t method = -99;
};

void Solve(TVariant v, TProblem& problem, TSolve& s) {
  const int32_t m = 2;
  const double p = 7.5;
  const double q[2] = {-1.0, 4.0};
  problem.n = static_cast<int32_t>(s.x.size());
  s.rw.resize((problem.n + 2) * problem.n);
  s.iw.resize(problem.n);
  current = &problem;
  switch (v) {
    case TVariant::F:
      NEWTON_QXS_mp_newt_f(&m, &problem.n, &p, q, s.x.data(), &s.tol, Trampoline, &s.ierr, &s.jac,
                           s.rw.data(), s.iw.data(), &s.method);
      break;
    case TVariant::M:
      NEWTON_QXS_mp_newt_m(&m, &problem.n, &p, q, s.x.data(), &s.tol, Trampoline, &s.ierr, &s.jac,
                           s.rw.data(), s.iw.data(), &s.method);
      break;
    case TVariant::G:
      NEWTON_QXS_mp_newt_g(&m, &problem.n, &p, q, s.x.data(), &s.tol, Trampoline, &s.ierr, &s.jac,
                           s.rw.data(), s.iw.data(), &s.method);
      break;
  }
  current = nullptr;
}

// Reads the evaluation sequence back as iterations: a Jacobian build is an evaluation at a point
// followed by n evaluations, column j at the point with component j moved by exactly
// sqrt(UROUND max(1e-5, |x_j|)); every other evaluation is a plain step. Returns one character
// per iteration: 'J' when its step came from a Jacobian built at that iteration, '-' when from
// older factors; a build before the first iteration shows as a leading "J:".
std::string Schedule(const TProblem& problem) {
  const auto& pts = problem.points;
  const std::size_t n = static_cast<std::size_t>(problem.n);
  auto isBuildAt = [&](std::size_t k) {
    if (k + n >= pts.size()) return false;
    for (std::size_t j = 0; j < n; ++j) {
      const double h = std::sqrt(FLOAT_QXS_mp_UROUND * std::max(1.0e-5, std::abs(pts[k][j])));
      for (std::size_t i = 0; i < n; ++i) {
        const double expected = i == j ? pts[k][i] + h : pts[k][i];
        if (pts[k + 1 + j][i] != expected) return false;
      }
    }
    return true;
  };
  std::string out;
  std::size_t k = 0;
  if (isBuildAt(0)) {
    out += "J:";
    k = n + 1;
  }
  while (k < pts.size()) {
    if (isBuildAt(k)) {
      out += 'J';
      k += n + 1;
    } else {
      out += '-';
      k += 1;
    }
  }
  return out;
}

// F(x) = x^3 - 2, root 2^(1/3).
void CubeRoot2(const double* x, double* f, int32_t*) { f[0] = x[0] * x[0] * x[0] - 2.0; }

TEST(Newton, MethodNumbersAndJacobianSchedules) {
  struct TCase {
    TVariant variant;
    int32_t method;
    const char* schedule;
  };
  // From x = 30, Newton on x^3 - 2 needs more than ten iterations.
  for (const TCase& tc :
       {TCase{TVariant::F, 1, "J:-----J-----J"}, TCase{TVariant::M, 2, "J:-----J-----J"},
        TCase{TVariant::G, 3, "J:-JJJJJJJJJJJ"}}) {
    TProblem problem;
    problem.equations = CubeRoot2;
    TSolve s;
    s.x = {30.0};
    Solve(tc.variant, problem, s);
    EXPECT_EQ(s.ierr, 0);
    EXPECT_EQ(s.method, tc.method);
    EXPECT_NEAR(s.x[0], std::cbrt(2.0), 1e-12);
    const std::string schedule = Schedule(problem);
    // Every run is longer than ten iterations; the first ten show the schedule.
    const std::string expected = tc.schedule;
    ASSERT_GE(schedule.size(), 10u) << schedule;
    EXPECT_EQ(schedule.substr(0, 10), expected.substr(0, 10)) << schedule;
  }
}

// newt_f leaves the factors in rw/iw; a second call with jac = 1 builds no Jacobian before its
// sixth iteration.
TEST(Newton, NewtFReusesTheCallersFactors) {
  TProblem first;
  first.equations = CubeRoot2;
  TSolve s;
  s.x = {1.5};
  Solve(TVariant::F, first, s);
  ASSERT_EQ(s.ierr, 0);
  EXPECT_EQ(Schedule(first).substr(0, 2), "J:");

  TProblem second;
  second.equations = CubeRoot2;
  s.x = {1.3};
  s.jac = 1;
  Solve(TVariant::F, second, s);
  EXPECT_EQ(s.ierr, 0);
  EXPECT_NEAR(s.x[0], std::cbrt(2.0), 1e-12);
  const std::string schedule = Schedule(second);
  EXPECT_EQ(schedule.find('J'), schedule.size() > 5 ? 5u : std::string::npos) << schedule;
  EXPECT_EQ(schedule.find(':'), std::string::npos) << schedule;

  // Factors of twice the slope halve every step of another problem: five iterations with them
  // do not reach the tolerance, and the sixth builds the first new Jacobian.
  TProblem third;
  third.equations = [](const double* x, double* f, int32_t*) {
    f[0] = 0.5 * (x[0] * x[0] * x[0] - 2.0);
  };
  s.x = {1.3};
  Solve(TVariant::F, third, s);
  EXPECT_EQ(s.ierr, 0);
  const std::string longer = Schedule(third);
  ASSERT_GT(longer.size(), 6u) << longer;
  EXPECT_EQ(longer.substr(0, 6), "-----J") << longer;
}

// A start at the root: the first step is zero, one iteration.
TEST(Newton, StartAtTheRoot) {
  for (TVariant v : {TVariant::F, TVariant::M, TVariant::G}) {
    TProblem problem;
    problem.equations = [](const double* x, double* f, int32_t*) {
      f[0] = x[0] - 1.0;
      f[1] = x[1] * x[1] - 4.0;
    };
    TSolve s;
    s.x = {1.0, 2.0};
    Solve(v, problem, s);
    EXPECT_EQ(s.ierr, 0);
    EXPECT_EQ(s.x, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(Schedule(problem), "J:-");
  }
}

// tol = 0: converged only when |d| < 100 UROUND. A linear system gets there; x^2 - 2e16 + 1,
// which is never 0 in doubles near its root (x^2 - 2e16 is a multiple of 4 there), keeps |d|
// above 3e-9 and never does.
TEST(Newton, ZeroTolerance) {
  TProblem linear;
  linear.equations = [](const double* x, double* f, int32_t*) {
    f[0] = 2.0 * x[0] + x[1] - 3.0;
    f[1] = x[0] - x[1];
  };
  TSolve s;
  s.x = {10.0, -4.0};
  s.tol = 0.0;
  Solve(TVariant::G, linear, s);
  EXPECT_EQ(s.ierr, 0);
  EXPECT_NEAR(s.x[0], 1.0, 1e-14);
  EXPECT_NEAR(s.x[1], 1.0, 1e-14);

  TProblem big;
  big.equations = [](const double* x, double* f, int32_t*) { f[0] = (x[0] * x[0] - 2.0e16) + 1.0; };
  s.x = {1.5e8};
  s.tol = 0.0;
  Solve(TVariant::G, big, s);
  EXPECT_TRUE(s.ierr == -3 || s.ierr == -4) << s.ierr;
  EXPECT_NEAR(s.x[0], std::sqrt(2.0e16), 1e-6);
  s.x = {1.5e8};
  s.tol = 1e-12;
  Solve(TVariant::G, big, s);
  EXPECT_EQ(s.ierr, 0);
}

// F independent of one unknown: a zero pivot in the first Jacobian, -1 before any step.
TEST(Newton, SingularJacobian) {
  for (TVariant v : {TVariant::F, TVariant::M, TVariant::G}) {
    TProblem problem;
    problem.equations = [](const double* x, double* f, int32_t*) {
      f[0] = x[0] * x[0] - 1.0;
      f[1] = x[0] + 3.0;
    };
    TSolve s;
    s.x = {0.5, 0.25};
    Solve(v, problem, s);
    EXPECT_EQ(s.ierr, -1);
    EXPECT_EQ(s.x, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(problem.points.size(), 3u);
  }
}

// F setting status 2 during a Jacobian build: 2 at once, the column's component left perturbed.
TEST(Newton, StopDuringTheJacobian) {
  TProblem problem;
  problem.equations = [&problem](const double* x, double* f, int32_t* status) {
    f[0] = x[0] + x[1] - 2.0;
    f[1] = x[0] - x[1];
    if (problem.points.size() == 3) *status = 2;
  };
  TSolve s;
  s.x = {3.0, 5.0};
  Solve(TVariant::M, problem, s);
  EXPECT_EQ(s.ierr, 2);
  EXPECT_EQ(problem.points.size(), 3u);
  EXPECT_EQ(s.x[0], 3.0);
  const double h = std::sqrt(FLOAT_QXS_mp_UROUND * 5.0);
  EXPECT_EQ(s.x[1], 5.0 + h);
}

// F setting status 2 in a plain step: 2 at once.
TEST(Newton, StopInAStep) {
  TProblem problem;
  problem.equations = [&problem](const double* x, double* f, int32_t* status) {
    f[0] = x[0] * x[0] - 2.0;
    if (problem.points.size() == 4) *status = 2;
  };
  TSolve s;
  s.x = {5.0};
  Solve(TVariant::F, problem, s);
  EXPECT_EQ(s.ierr, 2);
  EXPECT_EQ(problem.points.size(), 4u);
}

// A status other than 2 left by F is threaded on and returned when the iteration converges.
TEST(Newton, OtherStatusIsCarriedOn) {
  TProblem problem;
  problem.equations = [](const double* x, double* f, int32_t* status) {
    f[0] = x[0] - 0.5;
    *status = 7;
  };
  TSolve s;
  s.x = {0.0};
  Solve(TVariant::M, problem, s);
  EXPECT_EQ(s.ierr, 7);
  EXPECT_EQ(s.x[0], 0.5);
}

// The cube root from 1: every Newton step doubles |x| (1, -2, 4, ...), so every scaled step
// grows; the sixth slow iteration in a row ends with -3.
TEST(Newton, GrowingStepsStagnateAtTheSixthIteration) {
  TProblem problem;
  problem.equations = [](const double* x, double* f, int32_t*) { f[0] = std::cbrt(x[0]); };
  TSolve s;
  s.x = {1.0};
  Solve(TVariant::G, problem, s);
  EXPECT_EQ(s.ierr, -3);
  EXPECT_EQ(Schedule(problem), "J:-JJJJJ");
  EXPECT_NEAR(s.x[0], 64.0, 1e-4);
}

// x^3 - 2x + 2 from 0: Newton cycles between 0 and 1. The scaled steps alternate between huge and
// moderate, so no six slow iterations come in a row: -4 after n * C_ITMAX + 1 = 101 iterations.
TEST(Newton, IterationLimit) {
  TProblem problem;
  problem.equations = [](const double* x, double* f, int32_t*) {
    f[0] = x[0] * x[0] * x[0] - 2.0 * x[0] + 2.0;
  };
  TSolve s;
  s.x = {0.0};
  Solve(TVariant::G, problem, s);
  EXPECT_EQ(s.ierr, -4);
  const std::string schedule = Schedule(problem);
  EXPECT_EQ(schedule.size(), 2u + 101u) << schedule;
}

// An empty system: nothing to solve, nothing called.
TEST(Newton, EmptySystem) {
  for (TVariant v : {TVariant::F, TVariant::M, TVariant::G}) {
    TProblem problem;
    problem.equations = CubeRoot2;
    TSolve s;
    Solve(v, problem, s);
    EXPECT_EQ(s.ierr, 0);
    EXPECT_TRUE(problem.points.empty());
  }
}

// Arguments no iteration can work on are refused at once: ierr -1, the method's number, F never
// called and x unchanged. An infinite tolerance would take the first iterate as converged, a
// NaN one would never converge.
TEST(Newton, RefusesBadArguments) {
  struct TCase {
    const char* what;
    int32_t n;
    double tol;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const TCase cases[] = {{"tol +Inf", 1, inf},
                         {"tol -Inf", 1, -inf},
                         {"tol NaN", 1, std::numeric_limits<double>::quiet_NaN()},
                         {"tol < 0", 1, -1e-10},
                         {"tol 1", 1, 1.0},
                         {"tol 1e300", 1, 1e300},
                         {"n < 0", -1, 1e-10},
                         // (n + 2) n reals of work: more than any machine gives.
                         {"n = 2^20", 1 << 20, 1e-10},
                         {"n = INT32_MAX", std::numeric_limits<int32_t>::max(), 1e-10}};
  for (const TCase& k : cases) {
    for (TVariant v : {TVariant::F, TVariant::M, TVariant::G}) {
      TProblem problem;
      problem.equations = [](const double* x, double* f, int32_t*) { f[0] = x[0] * x[0] - 2.25; };
      const int32_t m = 2;
      const double p = 7.5;
      const double q[2] = {-1.0, 4.0};
      double x = 1.0;
      std::vector<double> rw(3, 0.0);
      int32_t iw = 0;
      int32_t jac = 0;
      int32_t ierr = -99;
      int32_t method = -99;
      current = &problem;
      auto* fn = v == TVariant::F   ? NEWTON_QXS_mp_newt_f
                 : v == TVariant::M ? NEWTON_QXS_mp_newt_m
                                    : NEWTON_QXS_mp_newt_g;
      fn(&m, &k.n, &p, q, &x, &k.tol, Trampoline, &ierr, &jac, rw.data(), &iw, &method);
      current = nullptr;
      const int32_t expectedMethod = v == TVariant::F ? 1 : v == TVariant::M ? 2 : 3;
      EXPECT_EQ(ierr, -1) << k.what << ", method " << expectedMethod;
      EXPECT_EQ(method, expectedMethod) << k.what;
      EXPECT_TRUE(problem.points.empty()) << k.what << ", method " << expectedMethod;
      EXPECT_EQ(x, 1.0) << k.what << ", method " << expectedMethod;
    }
  }
}

// Solves the equations from x0 with each variant and hands each result to check.
void ForEachVariant(const TEquations& equations, const std::vector<double>& x0,
                    const std::function<void(const TSolve&, const TProblem&)>& check) {
  for (TVariant v : {TVariant::F, TVariant::M, TVariant::G}) {
    SCOPED_TRACE("variant " + std::to_string(static_cast<int>(v)));
    TProblem problem;
    problem.equations = equations;
    TSolve s;
    s.x = x0;
    Solve(v, problem, s);
    check(s, problem);
  }
}

// A step whose end F is not a finite number at is shortened back towards the iterate it came
// from until F is finite, and the iteration goes on from there: equations defined on part of
// the space are solved from starts whose first Newton step leaves it. (The solvers used to stop
// with -5 at the first such point: log(x) - 1 = 0 from 10 was never solved.)
TEST(Newton, StepIntoValuesWhereFIsNotFiniteIsShortened) {
  struct TCase {
    const char* what;
    std::vector<double> x0;
    TEquations equations;
    std::vector<double> root;
  };
  const double e = std::exp(1.0);
  const TCase cases[] = {
      // The first step goes to 10 - 10 (ln 10 - 1) = -3.03.
      {"log(x) - 1 from 10", {10.0},
       [](const double* x, double* f, int32_t*) { f[0] = std::log(x[0]) - 1.0; }, {e}},
      // To -5, then 10 after one halving.
      {"sqrt(x) - 2 from 25", {25.0},
       [](const double* x, double* f, int32_t*) { f[0] = std::sqrt(x[0]) - 2.0; }, {4.0}},
      {"two logarithms from (10, 40)", {10.0, 40.0},
       [](const double* x, double* f, int32_t*) {
         f[0] = std::log(x[0]) - 1.0;
         f[1] = std::log(x[1]) - 2.0;
       },
       {e, e * e}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ForEachVariant(c.equations, c.x0, [&c](const TSolve& s, const TProblem&) {
      EXPECT_EQ(s.ierr, 0);
      for (std::size_t i = 0; i < c.root.size(); ++i)
        EXPECT_NEAR(s.x[i], c.root[i], 1e-8 * c.root[i]);
    });
  }
}

// F not a finite number at the start, at a difference point, or along the whole of a step back
// to the last iterate stops the iteration with -5, x at the last iterate where F was finite.
// (The iteration used to go on for hundreds of calls and return x = NaN.)
TEST(Newton, StopsWhereNoShorterStepGivesAFiniteValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* what;
    std::vector<double> x0;
    TEquations equations;
    std::vector<double> expected;  // x on return
  };
  // log x = 0 from 3 on x >= 3 only: the first step lands at 3 - 3 ln 3 < 0, and every point
  // between it and 3 is outside.
  auto logs = [nan](const double* x, double* f, int32_t*) {
    for (int i = 0; i < 3; ++i) f[i] = x[i] >= 3.0 ? std::log(x[i]) - (i == 1 ? 0.5 : 0.0) : nan;
  };
  const TCase cases[] = {
      {"NaN after the first step", {3.0},
       [nan](const double* x, double* f, int32_t*) { f[0] = x[0] >= 3.0 ? std::log(x[0]) : nan; },
       {3.0}},
      {"+Inf after the first step", {3.0},
       [inf](const double* x, double* f, int32_t*) { f[0] = x[0] < 3.0 ? inf : std::log(x[0]); },
       {3.0}},
      {"NaN in one of three after the first step", {3.0, 3.0, 3.0}, logs, {3.0, 3.0, 3.0}},
      {"NaN at the start value", {-1.0}, [](const double* x, double* f,
                                            int32_t*) { f[0] = std::sqrt(x[0]); },
       {-1.0}},
      {"NaN at a difference point only", {1.0},
       [](const double* x, double* f, int32_t*) { f[0] = x[0] > 1.0 ? std::nan("") : x[0] - 2.0; },
       {1.0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ForEachVariant(c.equations, c.x0, [&c](const TSolve& s, const TProblem& problem) {
      EXPECT_EQ(s.ierr, -5);
      EXPECT_EQ(s.x, c.expected);
      // At most two Jacobians' evaluations and the step with its 20 halvings.
      EXPECT_LE(problem.points.size(), 2 * (c.x0.size() + 1) + 1 + 20);
    });
  }
}

// newt_f asked to reuse factors whose pivots are not row numbers builds a Jacobian instead of
// solving through them (which wrote outside the system).
TEST(Newton, NewtFBuildsAJacobianWhenTheCallersPivotsAreNoRows) {
  for (const std::vector<int32_t>& pivots :
       {std::vector<int32_t>{0, 2}, std::vector<int32_t>{1, 3}, std::vector<int32_t>{-7, 2},
        std::vector<int32_t>{1, 1 << 30}}) {
    TProblem problem;
    problem.equations = [](const double* x, double* f, int32_t*) {
      f[0] = x[0] - 1.0;
      f[1] = x[1] * x[1] - 4.0;
    };
    TSolve s;
    s.x = {0.5, 1.5};
    s.jac = 1;
    s.rw.assign(8, 1e300);
    s.iw = pivots;
    Solve(TVariant::F, problem, s);
    EXPECT_EQ(s.ierr, 0) << pivots[0] << " " << pivots[1];
    EXPECT_NEAR(s.x[1], 2.0, 1e-9);
    EXPECT_EQ(Schedule(problem).substr(0, 2), "J:");
  }
}

// ---- Moré, Garbow and Hillstrom ----

void Rosenbrock(const double* x, double* f, int32_t*) {
  f[0] = 10.0 * (x[1] - x[0] * x[0]);
  f[1] = 1.0 - x[0];
}

void HelicalValley(const double* x, double* f, int32_t*) {
  double theta = std::atan(x[1] / x[0]) / (2.0 * std::numbers::pi);
  if (x[0] < 0) theta += 0.5;
  f[0] = 10.0 * (x[2] - 10.0 * theta);
  f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
  f[2] = x[2];
}

void BroydenTridiagonal(const double* x, double* f, int32_t*) {
  constexpr int n = 10;
  for (int i = 0; i < n; ++i) {
    const double left = i > 0 ? x[i - 1] : 0.0;
    const double right = i < n - 1 ? x[i + 1] : 0.0;
    f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
  }
}

// From the published starts, full Newton (newt_g) solves all three; the helical valley's angle
// jumps where x1 changes sign, which the variants that keep a Jacobian for five steps do not
// survive (they end with a singular Jacobian), so they are run on the other two.
TEST(Newton, MoreGarbowHillstromProblems) {
  struct TCase {
    const char* name;
    void (*equations)(const double*, double*, int32_t*);
    std::vector<double> start;
    std::vector<double> root;  // empty: checked by the residual only
    std::vector<TVariant> variants;
  };
  const std::vector<TVariant> all{TVariant::G, TVariant::M, TVariant::F};
  const TCase cases[] = {
      {"Rosenbrock", Rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, all},
      {"helical valley", HelicalValley, {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {TVariant::G}},
      {"Broyden tridiagonal", BroydenTridiagonal, std::vector<double>(10, -1.0), {}, all},
  };
  for (const TCase& tc : cases) {
    for (TVariant v : tc.variants) {
      TProblem problem;
      problem.equations = tc.equations;
      TSolve s;
      s.x = tc.start;
      Solve(v, problem, s);
      EXPECT_EQ(s.ierr, 0) << tc.name;
      std::vector<double> f(s.x.size());
      int32_t status = 0;
      tc.equations(s.x.data(), f.data(), &status);
      for (double fi : f) EXPECT_LT(std::abs(fi), 1e-9) << tc.name;
      for (std::size_t i = 0; i < tc.root.size(); ++i) {
        EXPECT_NEAR(s.x[i], tc.root[i], 1e-9) << tc.name;
      }
    }
  }
}

}  // namespace
