// The automatic nonlinear solver auto_nae: which method of the cascade solved or stopped, what
// jac and newt_f's work hold after each path, refused arguments, and a system without
// pass-through data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdint>
#include <functional>
#include <vector>

#include "mathqxs.h"

namespace {

using TEquations = std::function<void(const double* x, double* f, int32_t* status)>;

struct TProblem {
  TEquations equations;
  long calls = 0;
};

TProblem* current = nullptr;

void Trampoline(const int32_t*, const int32_t*, const double*, const double*, const double* x,
                double* fvec, int32_t* status) {
  ++current->calls;
  current->equations(x, fvec, status);
}

struct TCascade {
  std::vector<double> x;
  int32_t m = 2;
  int32_t n = -1;  // -1: the size of x
  double tol = 1e-10;
  int32_t jac = 0;
  std::vector<double> rw;
  std::vector<int32_t> iw;
  int32_t ierr = -99;
  int32_t method = -99;

  void Run(TProblem& problem) {
    const int32_t size = static_cast<int32_t>(x.size());
    const int32_t nn = n == -1 ? size : n;
    rw.resize((size + 2) * size);
    iw.resize(size);
    const double p = 0.5;
    const double q[2] = {1.0, 2.0};
    current = &problem;
    NAE_SLV_mp_auto_nae(&m, &nn, &p, q, x.data(), &tol, Trampoline, &ierr, &jac, rw.data(),
                        iw.data(), &method);
    current = nullptr;
  }
};

// A x = b with A = [[3, 1], [1, 2]], b = (5, 5): the root is (1, 2).
void Linear(const double* x, double* f, int32_t*) {
  f[0] = 3 * x[0] + x[1] - 5;
  f[1] = x[0] + 2 * x[1] - 5;
}

// Refused arguments: ierr 1 with method 1, F never called, x and jac untouched.
TEST(AutoNae, RefusesBadArguments) {
  struct TCase {
    const char* what;
    int32_t m, n;
    double tol;
  };
  const TCase cases[] = {{"tol < 0", 2, 2, -1e-10},
                         {"tol NaN", 2, 2, std::nan("")},
                         {"tol +Inf", 2, 2, std::numeric_limits<double>::infinity()},
                         {"tol 1", 2, 2, 1.0},
                         {"tol 1e300", 2, 2, 1e300},
                         {"m < 0", -1, 2, 1e-10},
                         {"n < 0", 2, -2, 1e-10},
                         {"n = 2^20", 2, 1 << 20, 1e-10},
                         {"n = INT32_MAX", 2, std::numeric_limits<int32_t>::max(), 1e-10}};
  for (const TCase& k : cases) {
    TProblem problem{Linear};
    TCascade c;
    c.x = {0.0, 0.0};
    c.m = k.m;
    c.n = k.n;
    c.tol = k.tol;
    c.jac = 1;
    c.Run(problem);
    EXPECT_EQ(c.ierr, 1) << k.what;
    EXPECT_EQ(c.method, 1) << k.what;
    EXPECT_EQ(c.jac, 1) << k.what;
    EXPECT_EQ(problem.calls, 0) << k.what;
    EXPECT_EQ(c.x, (std::vector<double>{0.0, 0.0})) << k.what;
  }
}

// n = 0: nothing to solve, newt_f answers 0.
TEST(AutoNae, EmptySystem) {
  TProblem problem{Linear};
  TCascade c;
  c.x = {0.0};
  c.n = 0;
  c.Run(problem);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.method, 1);
  EXPECT_EQ(problem.calls, 0);
}

// newt_f solves: method 1, jac as passed; rw and iw hold the LU factors of A, which a following
// call with jac = 1 reuses without building a Jacobian.
TEST(AutoNae, NewtFSolvesAndLeavesItsFactors) {
  TProblem problem{Linear};
  TCascade c;
  c.x = {0.0, 0.0};
  c.Run(problem);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.method, 1);
  EXPECT_EQ(c.jac, 0);
  EXPECT_NEAR(c.x[0], 1.0, 1e-12);
  EXPECT_NEAR(c.x[1], 2.0, 1e-12);
  // The factors solve A v = b.
  std::vector<double> v = {5.0, 5.0};
  const int32_t lda = 2, n = 2, job = 0;
  LINPACK_QXS_mp_dgesl(c.rw.data(), &lda, &n, c.iw.data(), v.data(), &job);
  EXPECT_NEAR(v[0], 1.0, 1e-4);  // a difference Jacobian of a linear map
  EXPECT_NEAR(v[1], 2.0, 1e-4);

  problem.calls = 0;
  c.x = {10.0, -4.0};
  c.jac = 1;
  c.Run(problem);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.method, 1);
  EXPECT_EQ(c.jac, 1);          // never changed on success
  EXPECT_LE(problem.calls, 3);  // plain steps only: a Jacobian build alone takes three
  EXPECT_NEAR(c.x[0], 1.0, 1e-9);
}

// F stopping newt_f: 2, method 1, jac 0.
TEST(AutoNae, StopInNewtF) {
  TProblem problem{[](const double* x, double* f, int32_t* status) {
    Linear(x, f, status);
    if (current->calls == 2) *status = 2;
  }};
  TCascade c;
  c.x = {0.0, 0.0};
  c.jac = 1;
  c.rw.assign(8, 0.0);
  c.rw[0] = 3;  // factors of diag(3, 2), pivots 1 and 2
  c.rw[3] = 2;
  c.iw = {1, 2};
  c.Run(problem);
  EXPECT_EQ(c.ierr, 2);
  EXPECT_EQ(c.method, 1);
  EXPECT_EQ(c.jac, 0);
}

// newt_f fails with stale factors a million times too large (five crawling steps, then the
// jump of the true Jacobian's step makes the sixth slow iteration in a row: -3); newt_m goes on
// from where newt_f stopped and solves: method 2, jac 0. rw keeps the factors of newt_f's last
// Jacobian (the true one, 1).
TEST(AutoNae, NewtMSolvesAfterNewtFFails) {
  TProblem problem{[](const double* x, double* f, int32_t*) { f[0] = x[0] - 1.0; }};
  TCascade c;
  c.x = {0.0};
  c.jac = 1;
  c.rw = {1.0e6, 0.0, 0.0};
  c.iw = {1};
  c.Run(problem);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.method, 2);
  EXPECT_EQ(c.jac, 0);
  EXPECT_NEAR(c.x[0], 1.0, 1e-12);
  EXPECT_NEAR(c.rw[0], 1.0, 1e-6);
}

// x^2 = 1 from 0: every Newton variant meets a Jacobian that is zero to working precision (-1);
// powell solves. Also with m = 0 (no pass-through data), which powell accepts.
TEST(AutoNae, PowellSolvesWhenEveryNewtonVariantFails) {
  for (int32_t m : {2, 0}) {
    TProblem problem{[](const double* x, double* f, int32_t*) { f[0] = x[0] * x[0] - 1.0; }};
    TCascade c;
    c.x = {0.0};
    c.m = m;
    c.Run(problem);
    EXPECT_EQ(c.ierr, 0) << "m " << m;
    EXPECT_EQ(c.method, 4) << "m " << m;
    EXPECT_EQ(c.jac, 0) << "m " << m;
    EXPECT_NEAR(std::abs(c.x[0]), 1.0, 1e-9) << "m " << m;
  }
}

// x^2 + 1 = 0 has no root: all four fail and the cascade ends with powell's negative code.
TEST(AutoNae, AllMethodsFail) {
  for (double x0 : {0.0, 0.5}) {
    TProblem problem{[](const double* x, double* f, int32_t*) { f[0] = x[0] * x[0] + 1.0; }};
    TCascade c;
    c.x = {x0};
    c.Run(problem);
    EXPECT_GE(c.ierr, -4) << x0;
    EXPECT_LE(c.ierr, -1) << x0;
    EXPECT_EQ(c.method, 4) << x0;
    EXPECT_EQ(c.jac, 0) << x0;
  }
}

// log(x) - 1 = 0 from 10: newt_f's first step goes to -3.03, where F is no number; the step is
// shortened back towards 10 and newt_f solves it. (The cascade used to end there with -5.)
TEST(AutoNae, StepIntoValuesWhereFIsNotFiniteIsShortened) {
  TProblem problem{[](const double* x, double* f, int32_t*) { f[0] = std::log(x[0]) - 1.0; }};
  TCascade c;
  c.x = {10.0};
  c.Run(problem);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.method, 1);
  EXPECT_NEAR(c.x[0], std::exp(1.0), 1e-9);
}

// F not finite where no shorter step helps ends the cascade in the method that met it with -5,
// x at the last iterate where F was finite: no later method starts from a point that is no
// number. (newt_f used to go on for hundreds of calls and hand x = NaN to newt_m.)
TEST(AutoNae, FNotFiniteEndsTheCascadeAtTheLastFiniteIterate) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  struct TCase {
    const char* what;
    std::vector<double> x0;
    TEquations equations;
  };
  // log x = 0 on x >= 3 only, from 3: the first Newton step lands below 0, and every shorter one
  // below 3.
  const TCase cases[] = {
      {"NaN", {3.0},
       [nan](const double* x, double* f, int32_t*) { f[0] = x[0] >= 3.0 ? std::log(x[0]) : nan; }},
      {"+Inf", {3.0},
       [inf](const double* x, double* f, int32_t*) { f[0] = x[0] < 3.0 ? inf : std::log(x[0]); }},
      {"NaN at the start, n = 3", {-1.0, 1.0, 1.0},
       [](const double* x, double* f, int32_t*) {
         for (int i = 0; i < 3; ++i) f[i] = std::sqrt(x[i]) - 2.0;
       }},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    TProblem problem{k.equations};
    TCascade c;
    c.x = k.x0;
    c.jac = 1;
    c.Run(problem);
    EXPECT_EQ(c.ierr, -5);
    EXPECT_EQ(c.method, 1);
    EXPECT_EQ(c.x, k.x0);
    EXPECT_EQ(c.jac, 0);
    EXPECT_LE(problem.calls, 2 * (static_cast<long>(k.x0.size()) + 1) + 1 + 20);
  }
}

// A status other than 0, 2 and -1..-4 ends the cascade with it: F leaves 5 in its status, the
// Newton iteration carries it and converges, and auto_nae returns 5 from newt_f.
TEST(AutoNae, OtherStatusEndsTheCascade) {
  TProblem problem{[](const double* x, double* f, int32_t* status) {
    Linear(x, f, status);
    *status = 5;
  }};
  TCascade c;
  c.x = {0.0, 0.0};
  c.Run(problem);
  EXPECT_EQ(c.ierr, 5);
  EXPECT_EQ(c.method, 1);
}

}  // namespace
