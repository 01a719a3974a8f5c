// powell: the hybrid method behind the Newton solvers' interface: its settings (the same run as
// c05ncs with them), the mapping of the method's codes, the refused arguments (F never called),
// a system without pass-through data (m = 0), and F's stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "mathqxs.h"
#include "mgh_problems.h"

namespace {

using TEquations = std::function<void(const double* x, double* f, int32_t* status)>;

struct TCalls {
  TEquations equations;
  int32_t calls = 0;
  int32_t m = 0;
};

TCalls* current = nullptr;

void Trampoline(const int32_t* m, const int32_t*, const double*, const double*, const double* x,
                double* fvec, int32_t* status) {
  ++current->calls;
  current->m = *m;
  current->equations(x, fvec, status);
}

struct TPowell {
  std::vector<double> x;
  int32_t m = 1;
  double tol = 1e-10;
  int32_t ierr = -99;
  int32_t method = -99;
  // The run stops reading the pass-through data: q holds max(m, 1) reals.
  void Run(TCalls& calls, std::optional<int32_t> nOverride = std::nullopt) {
    const int32_t n = nOverride ? *nOverride : static_cast<int32_t>(x.size());
    const double p = 0.0;
    const double q[1] = {0.0};
    const int32_t jac = 0;
    current = &calls;
    HYBRID_QXS_mp_powell(&m, &n, &p, q, x.data(), &tol, Trampoline, &ierr, &jac, nullptr, nullptr,
                         &method);
    current = nullptr;
  }
};

// c05ncs with powell's settings, for comparison.
struct TDirect {
  int32_t info = -99;
  int32_t nfev = 0;
  std::vector<double> x;
};

TDirect RunC05ncs(std::vector<double> x, double tol, TCalls& calls) {
  const int32_t m = 1, n = static_cast<int32_t>(x.size());
  const double p = 0.0, q[1] = {0.0};
  const int32_t maxfev = (n + 1) * FLOAT_QXS_mp_C_ITMAX, band = n - 1, mode = 2, nprint = 0;
  const double epsfcn = 0.0, factor = 100.0;
  const int32_t lr = n * (n + 1) / 2;
  std::vector<double> fvec(n), diag(n, 1.0), fjac(n * n), r(lr), qtf(n), wa(4 * n);
  TDirect d;
  current = &calls;
  MINPACK_QXS_mp_c05ncs(Trampoline, &m, &n, &p, q, x.data(), fvec.data(), &tol, &maxfev, &band,
                        &band, &epsfcn, diag.data(), &mode, &factor, &nprint, &d.info, &d.nfev,
                        fjac.data(), &n, r.data(), &lr, qtf.data(), wa.data(), wa.data() + n,
                        wa.data() + 2 * n, wa.data() + 3 * n);
  current = nullptr;
  d.x = x;
  return d;
}

// On every Moré-Garbow-Hillstrom system from x0, 10 x0 and 100 x0, powell makes exactly the run of
// c05ncs with its settings (diag 1, factor 100, (n + 1) C_ITMAX calls, epsfcn 0), and its ierr is
// the method's code mapped onto the Newton codes. Between them the runs converge and stall both
// ways; the call limit follows below.
TEST(Powell, IsTheHybridMethodWithFixedSettingsAndMappedCodes) {
  std::vector<int32_t> seen;
  for (const auto& problem : qx_test::MghProblems()) {
    for (double factor : {1.0, 10.0, 100.0}) {
      const std::vector<double> start = qx_test::MghStart(problem, factor);
      const TEquations eq = [&problem](const double* x, double* f, int32_t*) {
        problem.f(problem.n, x, f);
      };
      TCalls direct{eq};
      const TDirect d = RunC05ncs(start, 1.49012e-08, direct);
      TCalls viaPowell{eq};
      TPowell pw;
      pw.x = start;
      pw.tol = 1.49012e-08;
      pw.Run(viaPowell);
      const char* name = problem.name;
      EXPECT_EQ(pw.method, 4) << name;
      EXPECT_EQ(viaPowell.calls, direct.calls) << name << " x" << factor;
      EXPECT_EQ(pw.x, d.x) << name << " x" << factor;
      const int32_t expected = d.info == 0                    ? 0
                               : d.info == -6                 ? -4
                               : d.info == -5 || d.info == -4 ? -3
                               : d.info == -3                 ? -2
                                                              : -100;
      EXPECT_EQ(pw.ierr, expected) << name << " x" << factor << " info " << d.info;
      seen.push_back(d.info);
    }
  }
  for (int32_t code : {0, -5, -4})
    EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << code;
}

// exp(-x) = 0 has no root, but every step gains: x grows by about 1.6 per call, and
// (n + 1) C_ITMAX = 200 calls end the run long before exp(-x) underflows to 0: -4.
TEST(Powell, CallLimit) {
  TCalls calls{[](const double* x, double* f, int32_t*) { f[0] = std::exp(-x[0]); }};
  TPowell pw;
  pw.x = {0.0};
  pw.Run(calls);
  EXPECT_EQ(pw.ierr, -4);
  EXPECT_EQ(calls.calls, 2 * FLOAT_QXS_mp_C_ITMAX);
  EXPECT_GT(pw.x[0], 100.0);
}

// x^2 - 2 = 0 with tol = 0 from the double nearest sqrt(2), where F is 4.4e-16: the first step
// bound is the tiny first step, no step improves F, and the bound falls to UROUND |x|: -2.
TEST(Powell, ToleranceTooSmall) {
  TCalls calls{[](const double* x, double* f, int32_t*) { f[0] = x[0] * x[0] - 2.0; }};
  TPowell pw;
  pw.x = {std::sqrt(2.0)};
  pw.tol = 0.0;
  pw.Run(calls);
  EXPECT_EQ(pw.ierr, -2);
  EXPECT_NEAR(pw.x[0], std::sqrt(2.0), 1e-15);
}

// The refused arguments: -1, method 4, x unchanged and F never called.
TEST(Powell, RefusedArgumentsCallNothing) {
  struct TCase {
    const char* name;
    int32_t m;
    std::optional<int32_t> n;  // none: the size of x
    double tol;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const TCase& tc :
       {TCase{"m < 0", -1, {}, 1e-8}, TCase{"n = 0", 1, 0, 1e-8}, TCase{"n < 0", 1, -3, 1e-8},
        TCase{"tol < 0", 1, {}, -1e-8}, TCase{"tol NaN", 1, {}, nan}, TCase{"tol 1", 1, {}, 1.0},
        TCase{"tol 1e300", 1, {}, 1e300},
        TCase{"tol +Inf", 1, {}, std::numeric_limits<double>::infinity()},
        // 1.5 n^2 reals of work: more than any machine gives.
        TCase{"n = 2^20", 1, 1 << 20, 1e-8},
        TCase{"n = INT32_MAX", 1, std::numeric_limits<int32_t>::max(), 1e-8}}) {
    TCalls calls{[](const double* x, double* f, int32_t*) { f[0] = x[0] - 1.0; }};
    TPowell pw;
    pw.x = {5.0};
    pw.m = tc.m;
    pw.tol = tc.tol;
    pw.Run(calls, tc.n);
    EXPECT_EQ(pw.ierr, -1) << tc.name;
    EXPECT_EQ(pw.method, 4) << tc.name;
    EXPECT_EQ(calls.calls, 0) << tc.name;
    EXPECT_EQ(pw.x[0], 5.0) << tc.name;
  }
}

// A system without pass-through data (m = 0) is solved; F sees m = 0.
TEST(Powell, NoPassThroughData) {
  TCalls calls{[](const double* x, double* f, int32_t*) {
    f[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
    f[1] = x[0] - x[1];
  }};
  TPowell pw;
  pw.x = {1.0, 0.5};
  pw.m = 0;
  pw.Run(calls);
  EXPECT_EQ(pw.ierr, 0);
  EXPECT_EQ(calls.m, 0);
  EXPECT_NEAR(pw.x[0], std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(pw.x[1], std::sqrt(2.0), 1e-9);
}

// F stopping at its first evaluation, and later: 2 at once.
TEST(Powell, StopByF) {
  for (int32_t stopAt : {1, 2, 6}) {
    TCalls calls;
    calls.equations = [&calls, stopAt](const double* x, double* f, int32_t* status) {
      f[0] = std::exp(x[0]) - 3.0;
      if (calls.calls == stopAt) *status = 2;
    };
    TPowell pw;
    pw.x = {4.0};
    pw.Run(calls);
    EXPECT_EQ(pw.ierr, 2) << stopAt;
    EXPECT_EQ(calls.calls, stopAt);
  }
}

// powell on the scalar equation f(x) = 0 from x0; *calls := the evaluations of f.
TPowell PowellOnScalar(const std::function<double(double)>& f, double x0, long* calls) {
  TCalls counted{[&f](const double* x, double* fx, int32_t*) { fx[0] = f(x[0]); }};
  TPowell pw;
  pw.x = {x0};
  pw.Run(counted);
  *calls = counted.calls;
  return pw;
}

// A trial step whose end F is not a finite number at is shortened (the trust region halved)
// until F is finite there, and the method goes on: log(x) - 1 = 0 from 10, whose first step
// goes to -3.03, is solved. (The method used to stop with -5 at the first such point.)
TEST(Powell, TrialStepIntoValuesWhereFIsNotFiniteIsShortened) {
  struct TCase {
    const char* name;
    double x0;
    std::function<double(double)> f;
    double root;
  };
  const TCase cases[] = {
      {"log(x) - 1 from 10", 10.0, [](double x) { return std::log(x) - 1.0; }, std::exp(1.0)},
      {"log(x) + 5 from 1", 1.0, [](double x) { return std::log(x) + 5.0; }, std::exp(-5.0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    long calls = 0;
    const TPowell pw = PowellOnScalar(c.f, c.x0, &calls);
    EXPECT_EQ(pw.ierr, 0);
    EXPECT_NEAR(pw.x[0], c.root, 1e-8 * c.root);
  }
}

// F turning to a value that is not a finite number stops the method with -5, x at the last
// iterate where F was finite: at the start and at a difference point of the Jacobian at that
// evaluation, at a trial step when none of 20 halvings of it gives a finite value. (The method
// used to go on, and to answer 0 with |F| = 0.25.)
TEST(Powell, StopsWhereNoShorterStepGivesAFiniteValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* name;
    double x0;
    std::function<double(double)> f;
    int32_t calls;  // the evaluation that was not finite
    double x;       // x on return
  };
  const TCase cases[] = {
      {"+Inf at the start", 800.0, [](double x) { return std::exp(x) - 3.0; }, 1, 800.0},
      {"NaN at the start", -1.0, [](double x) { return std::sqrt(x) - 1.0; }, 1, -1.0},
      // Finite at 1, no number just above it: the difference point.
      {"NaN at a difference point", 1.0,
       [nan](double x) { return x <= 1.0 ? x - 0.5 : nan; }, 2, 1.0},
      // log(x) + 5 on x >= 1 only, from x = 1: the first step, Newton's within the trust
      // region, goes to -4, and every shorter one stays below 1: the trial and its 20 halvings.
      {"NaN at a trial step", 1.0, [nan](double x) { return x >= 1.0 ? std::log(x) + 5.0 : nan; },
       2 + 1 + 20, 1.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    long calls = 0;
    const TPowell pw = PowellOnScalar(c.f, c.x0, &calls);
    EXPECT_EQ(pw.ierr, -5);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(pw.x[0], c.x);
  }
  // Two equations, the second turning Inf at a difference point of the first unknown.
  TCalls two{[](const double* x, double* f, int32_t*) {
    f[0] = x[0] + x[1] - 3.0;
    f[1] = x[0] > 1.0 ? std::numeric_limits<double>::infinity() : x[0] * x[1] - 2.0;
  }};
  TPowell pw;
  pw.x = {1.0, 1.0};
  pw.Run(two);
  EXPECT_EQ(pw.ierr, -5);
  EXPECT_EQ(two.calls, 2);
  EXPECT_EQ(pw.x, (std::vector<double>{1.0, 1.0}));
}

// x^2 + 1 = 0: no root, a negative code, never 0.
TEST(Powell, NoRoot) {
  TCalls calls{[](const double* x, double* f, int32_t*) { f[0] = x[0] * x[0] + 1.0; }};
  TPowell pw;
  pw.x = {2.0};
  pw.Run(calls);
  EXPECT_LT(pw.ierr, 0);
  EXPECT_GE(pw.ierr, -4);
  EXPECT_LE(calls.calls, 2 * FLOAT_QXS_mp_C_ITMAX);
}

}  // namespace
