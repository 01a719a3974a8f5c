// Module NEWTON_QXS: Newton's method with a forward-difference Jacobian and LU factors from
// LINPACK, in three variants that differ in how often the Jacobian is rebuilt and whose work
// arrays they use, and the iteration itself, which the DAE solvers also run directly.
// Numerics core. Owns the shared Jacobian-reuse switches.
#include "core/NAE_slv/Newton/newton_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Float/float_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "core/NAE_slv/Newton/newton_iterate.h"
#include "mathqxs_impl.h"

namespace mathqxs {

TNewtonSwitches newtonSwitches{0, 1, 5};

namespace {

// The stagnation test counts an iteration as slow when the predicted number of further
// iterations exceeds this many times the iteration limit.
constexpr std::int32_t kStagnationFactor = 10;

// Slow iterations in a row after which the norm test gives up.
constexpr std::int32_t kSlowLimit = 5;

}  // namespace

// The columns of the forward-difference Jacobian at x, f = F(x) given, factored in place; the
// rest of newton_fd_jacobian.
void newton_fd_columns(std::int32_t m, std::int32_t n, std::int32_t lda, const double* p,
                        const double* q, double* x, fcn_nae F, const double* f, double* w,
                        std::int32_t* ipvt, double* J, std::int32_t* ierr) {
  const double uround = FLOAT_QXS_mp_UROUND;
  for (std::int32_t j = 0; j < n; ++j) {
    const double s = x[j];
    const double h = std::sqrt(uround * std::max(1.0e-5, std::abs(s)));
    x[j] = s + h;
    F(&m, &n, p, q, x, w, ierr);
    if (*ierr == 2) return;
    double* const column = J + static_cast<std::size_t>(j) * lda;
    for (std::int32_t i = 0; i < n; ++i) column[i] = (w[i] - f[i]) / h;
    x[j] = s;
  }
  LINPACK_QXS_mp_dgefa(J, &lda, &n, ipvt, ierr);
  if (*ierr != 0) *ierr = -1;
}

void newton_fd_jacobian(std::int32_t m, std::int32_t n, std::int32_t lda, const double* p,
                        const double* q, double* x, fcn_nae F, double* f, double* w,
                        std::int32_t* ipvt, double* J, std::int32_t* ierr) {
  *ierr = 0;
  F(&m, &n, p, q, x, f, ierr);
  if (*ierr == 2) return;
  newton_fd_columns(m, n, lda, p, q, x, F, f, w, ipvt, J, ierr);
}

void newton_iterate(std::int32_t m, std::int32_t n, std::int32_t lda, const double* p,
                    const double* q, double* x, double* J, double* f, double* dx,
                    std::int32_t* ipvt, double tol, fcn_nae F, std::int32_t* ierr) {
  TNewtonSwitches& sw = newtonSwitches;
  const double uround = FLOAT_QXS_mp_UROUND;
  const std::int32_t itmax = n * FLOAT_QXS_mp_C_ITMAX;
  const std::int32_t job = 0;
  const double e = 100.0 * uround;  // absolute floor of the convergence test
  double prev = 1.0;                // scaled step of the previous iteration
  std::int32_t slow = 0;            // slow iterations in a row
  std::int32_t k = 0;               // iterations since the last Jacobian
  std::int32_t it = 0;              // iterations
  *ierr = 0;

  // The iterate before the last step: where a step whose end F is not a finite number at is
  // shortened back to, and where the iteration stops when no shortening helps, rather than go on
  // from a point that is no number.
  // The buffer is kept between calls (no allocation per solve); a call made from inside F while
  // one runs finds it taken and has one of its own, so neither overwrites the other's iterate.
  static std::vector<double> spare;
  std::vector<double> previous;
  previous.swap(spare);
  previous.resize(static_cast<std::size_t>(n));
  struct TGiveBack {
    std::vector<double>& mine;
    ~TGiveBack() {
      if (spare.capacity() < mine.capacity()) spare.swap(mine);
    }
  } giveBack{previous};
  auto finite = [n](const double* v) {
    return std::all_of(v, v + n, [](double a) { return std::isfinite(a); });
  };
  // F(x) in f is not finite: back to the iterate before (none before the first step).
  auto stopAtNonFinite = [&]() {
    if (it > 0) std::copy(previous.begin(), previous.end(), x);
    *ierr = kNewtonNotFinite;
  };
  // f := F(x), halving the last step back towards the iterate before while F is not finite at
  // its end (a damped step, as far as F is defined); false when the iteration ends (F stopped,
  // or F not finite after every halving: x is then that iterate). Each call of F starts with
  // its status set to status.
  auto evaluateAlongTheStep = [&](std::int32_t status) {
    for (std::int32_t halvings = 0;; ++halvings) {
      *ierr = status;
      F(&m, &n, p, q, x, f, ierr);
      if (*ierr == 2) return false;
      if (finite(f)) return true;
      if (it == 0 || halvings == kNonFiniteHalvings) {
        stopAtNonFinite();
        return false;
      }
      for (std::int32_t i = 0; i < n; ++i) x[i] = previous[i] + 0.5 * (x[i] - previous[i]);
    }
  };

  if (sw.newton_jac_ready == 0) {
    if (!evaluateAlongTheStep(0)) return;
    newton_fd_columns(m, n, lda, p, q, x, F, f, dx, ipvt, J, ierr);
    if (*ierr != 0) return;
    sw.newton_jac_ready = 1;
  }

  for (;;) {
    // Newton step d, overwriting f: from a new Jacobian when the current one has served its
    // period, otherwise from the current factors.
    if (k == sw.newton_jac_period) {
      k = 0;
      if (!evaluateAlongTheStep(0)) return;
      newton_fd_columns(m, n, lda, p, q, x, F, f, dx, ipvt, J, ierr);
      if (*ierr != 0) return;
      ++k;
      LINPACK_QXS_mp_dgesl(J, &lda, &n, ipvt, f, &job);
    } else {
      if (!evaluateAlongTheStep(*ierr)) return;
      LINPACK_QXS_mp_dgesl(J, &lda, &n, ipvt, f, &job);
      ++k;
    }
    // F is finite at x, but not at a point of the last Jacobian's differences: x is the last
    // iterate with F finite.
    if (!finite(f)) {
      *ierr = kNewtonNotFinite;
      return;
    }
    ++it;
    std::copy(x, x + n, previous.begin());
    for (std::int32_t i = 0; i < n; ++i) x[i] -= f[i];

    if (sw.newton_test_mode == 1) {
      // Norm test: converged when |d| < tol |x| + e. Otherwise the step is slow when it grew
      // or when the observed rate predicts far more iterations than allowed.
      const double dn = cblas_dnrm2(n, f, 1);
      const double xn = cblas_dnrm2(n, x, 1);
      const double b = tol * xn + e;
      if (dn < b) return;
      const double ratio = dn / b;
      const double rate = prev / ratio;
      prev = ratio;
      const double est = std::trunc(0.5 * std::log(ratio) / std::log(rate));
      const bool estTooLarge =
          std::isfinite(est) && est > static_cast<double>(kStagnationFactor) * itmax;
      if (rate < 1.0 || estTooLarge) {
        ++slow;
      } else {
        slow = 0;
      }
      if (slow > kSlowLimit) {
        *ierr = -3;
        return;
      }
    } else {
      // Componentwise test: |d_i| <= tol |x_i| + e for every i.
      const double xn = cblas_dnrm2(n, x, 1);
      if (tol * xn < uround) {
        *ierr = -2;
        return;
      }
      bool converged = true;
      for (std::int32_t i = 0; i < n; ++i) {
        if (!(std::abs(f[i]) <= tol * std::abs(x[i]) + e)) {
          converged = false;
          break;
        }
      }
      if (converged) return;
    }
    if (it > itmax) {
      *ierr = -4;
      return;
    }
  }
}

}  // namespace mathqxs

namespace {

using mathqxs::newtonSwitches;

// Sets the switches of one export and runs the iteration in the given work: J (n x n), f, dx.
void RunNewton(std::int32_t m, std::int32_t n, const double* p, const double* q, double* x,
               double tol, fcn_nae F, std::int32_t* ierr, std::int32_t jacReady,
               std::int32_t period, double* rw, std::int32_t* iw) {
  newtonSwitches.newton_jac_ready = jacReady;
  newtonSwitches.newton_test_mode = 1;
  newtonSwitches.newton_jac_period = period;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  mathqxs::newton_iterate(m, n, n, p, q, x, rw, rw + nn, rw + nn + n, iw, tol, F, ierr);
}

// The memory of a solve in n unknowns, in reals: x, the work (n + 2) n (the caller's for
// newt_f) with the pivots, and the iterate kept by the iteration.
double NewtonReals(std::int32_t n) { return (n + 2.0) * n + 2.5 * n; }

// Whether an export must answer without evaluating anything: an empty system (ierr 0), or
// arguments no iteration can work on (ierr -1): n < 0, an n whose memory cannot be had (its
// Jacobian alone), or a tolerance that is negative, not finite or 1 and above (a step as large
// as the iterate would pass the test: the first iterate would be taken as converged, however
// far from a root; a NaN one never would converge).
bool AnsweredAtEntry(std::int32_t n, double tol, std::int32_t* ierr) {
  if (n < 0 || !(tol >= 0.0 && tol < 1.0) || !mathqxs::WorkCanBeHad(NewtonReals(n))) {
    *ierr = -1;
    return true;
  }
  if (n == 0) {  // an empty system: nothing to solve
    *ierr = 0;
    return true;
  }
  return false;
}

// newt_m and newt_g: the same in work of their own, released on every return.
void RunNewtonOwnWork(std::int32_t m, std::int32_t n, const double* p, const double* q, double* x,
                      double tol, fcn_nae F, std::int32_t* ierr, std::int32_t period) {
  if (AnsweredAtEntry(n, tol, ierr)) return;
  std::vector<double> rw((static_cast<std::size_t>(n) + 2) * n);
  std::vector<std::int32_t> iw(n);
  RunNewton(m, n, p, q, x, tol, F, ierr, 0, period, rw.data(), iw.data());
}

}  // namespace

void NEWTON_QXS_mp_newt_f(const int32_t* m, const int32_t* n, const double* p, const double* q,
                          double* x, const double* tol, fcn_nae F, int32_t* ierr,
                          const int32_t* jac, double* rw, int32_t* iw, int32_t* method) noexcept {
  *method = 1;
  if (AnsweredAtEntry(*n, *tol, ierr)) return;
  // Factors whose pivots are not row numbers were never made by an earlier call: solving with
  // them would write outside the system, so a new Jacobian is built instead.
  const bool pivotsValid =
      std::all_of(iw, iw + *n, [nn = *n](std::int32_t k) { return k >= 1 && k <= nn; });
  RunNewton(*m, *n, p, q, x, *tol, F, ierr, *jac != 0 && pivotsValid ? 1 : 0, 5, rw, iw);
}

void NEWTON_QXS_mp_newt_m(const int32_t* m, const int32_t* n, const double* p, const double* q,
                          double* x, const double* tol, fcn_nae F, int32_t* ierr,
                          const int32_t* jac, double* rw, int32_t* iw, int32_t* method) noexcept {
  *method = 2;
  RunNewtonOwnWork(*m, *n, p, q, x, *tol, F, ierr, 5);
}

void NEWTON_QXS_mp_newt_g(const int32_t* m, const int32_t* n, const double* p, const double* q,
                          double* x, const double* tol, fcn_nae F, int32_t* ierr,
                          const int32_t* jac, double* rw, int32_t* iw, int32_t* method) noexcept {
  *method = 3;
  RunNewtonOwnWork(*m, *n, p, q, x, *tol, F, ierr, 1);
}
