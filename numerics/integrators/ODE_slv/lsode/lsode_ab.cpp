// Module LSODE_AB_QXS: the solver state of the ODEPACK family and the routines that its drivers
// share (method coefficients, interpolation, error weights, RMS norm, solve with the iteration
// matrix).
// Integrators layer. Owns the one ODEPACK solver state of the process (module storage: one
// problem at a time for every driver of the family).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/Linpack/linpack_qxs.h"
#include "integrators/ODE_slv/lsode/lsode_ab_impl.h"

namespace mathqxs::odepack {

TOdeSolverState ode_solver_state{};

bool OdeStateBelongsTo(TOdeExport owner, TOdeFamily family, std::int32_t n) {
  const TOdeSolverState& st = ode_solver_state;
  return st.owner == owner && st.family == family && st.n == n;
}

namespace {

// Multiplies the polynomial sum_i c[i] x^i of degree deg by (x + k) in place; c needs deg + 2
// entries.
void MultiplyByLinear(double* c, std::int32_t deg, double k) {
  c[deg + 1] = 0.0;
  for (std::int32_t i = deg + 1; i >= 1; --i) c[i] = c[i - 1] + k * c[i];
  c[0] = k * c[0];
}

// Adams-Moulton methods in Nordsieck form. For order q the corrector polynomial comes from
// p(x) = (x + 1)(x + 2)...(x + q - 1) (p = 1 for q = 1):
//   EL(1) = (1 / (q - 1)!) * integral_{-1}^{0} p,  EL(2) = 1,
//   EL(i + 1) = (1 / (q - 1)!) * c_{i-1} / i  (i = 2..q; c_k the coefficient of x^k in p),
// and the error constant gamma_q = -(1 / q!) * integral_{-1}^{0} x p. The test constants are
// TESCO(2, q) = 1 / gamma_q, TESCO(3, q - 1) = 1 / gamma_q and
// TESCO(1, q + 1) = (1 / gamma_q) / (q! (q + 1)); order 1 has TESCO(1, 1) = 0, TESCO(2, 1) = 2,
// and order 12 has no TESCO(3, 12) (0).
void AdamsCoefficients(TElcoTable& elco, TTescoTable& tesco) {
  double c[kMaxAdamsOrder + 2] = {1.0};
  elco[1][1] = 1.0;
  elco[1][2] = 1.0;
  tesco[1][1] = 0.0;
  tesco[1][2] = 2.0;
  tesco[2][1] = 1.0;
  tesco[kMaxAdamsOrder][3] = 0.0;
  double inverseFactorial = 1.0;  // 1 / q!
  for (std::int32_t q = 2; q <= kMaxAdamsOrder; ++q) {
    const double inversePrevFactorial = inverseFactorial;  // 1 / (q - 1)!
    inverseFactorial /= q;
    MultiplyByLinear(c, q - 2, static_cast<double>(q - 1));

    // Integrals over [-1, 0] of p and (up to its sign) of x p, term by term.
    double integralP = c[0];
    double integralXP = c[0] / 2.0;
    double sign = 1.0;
    for (std::int32_t i = 2; i <= q; ++i) {
      sign = -sign;
      integralP += sign * c[i - 1] / i;
      integralXP += sign * c[i - 1] / (i + 1);
    }

    elco[q][1] = integralP * inversePrevFactorial;
    elco[q][2] = 1.0;
    for (std::int32_t i = 2; i <= q; ++i) elco[q][i + 1] = inversePrevFactorial * c[i - 1] / i;
    const double inverseGamma = 1.0 / (inverseFactorial * integralXP);
    tesco[q][2] = inverseGamma;
    if (q < kMaxAdamsOrder) tesco[q + 1][1] = inverseGamma * inverseFactorial / (q + 1);
    tesco[q - 1][3] = inverseGamma;
  }
}

// Backward differentiation formulas in Nordsieck form. For order q with
// p(x) = (x + 1)(x + 2)...(x + q): EL(i) = c_{i-1} / c_1 (i = 1..q + 1, so EL(2) = 1), and the
// test constants TESCO(1, q) = 1 / (q - 1)!, TESCO(2, q) = (q + 1) / EL(1),
// TESCO(3, q) = (q + 2) / EL(1).
void BdfCoefficients(TElcoTable& elco, TTescoTable& tesco) {
  double c[kMaxBdfOrder + 2] = {1.0};
  double inversePrevFactorial = 1.0;  // 1 / (q - 1)!
  for (std::int32_t q = 1; q <= kMaxBdfOrder; ++q) {
    MultiplyByLinear(c, q - 1, static_cast<double>(q));
    for (std::int32_t i = 1; i <= q + 1; ++i) elco[q][i] = c[i - 1] / c[1];
    elco[q][2] = 1.0;
    tesco[q][1] = inversePrevFactorial;
    tesco[q][2] = (q + 1) / elco[q][1];
    tesco[q][3] = (q + 2) / elco[q][1];
    inversePrevFactorial /= q;
  }
}

}  // namespace

void ode_method_coeffs(std::int32_t meth, TElcoTable& elco, TTescoTable& tesco) {
  if (meth == 2) {
    BdfCoefficients(elco, tesco);
  } else {
    AdamsCoefficients(elco, tesco);
  }
}

void OdeEvaluateHistory(double t, std::int32_t k, const double* yh, std::int32_t nyh, double* dky) {
  const TOdeSolverState& st = ode_solver_state;
  const std::int32_t n = st.n;
  const std::int32_t nq = st.nq;
  // j! / (j - k)!: the factor of column j + 1 in the k-th derivative.
  auto falling = [k](std::int32_t j) {
    double c = 1.0;
    for (std::int32_t m = j - k + 1; m <= j; ++m) c *= m;
    return c;
  };
  const double s = (t - st.tn) / st.h;
  // Horner's scheme from the highest column down to column k + 1.
  const double* top = yh + static_cast<std::size_t>(nq) * nyh;
  const double ctop = falling(nq);
  for (std::int32_t i = 0; i < n; ++i) dky[i] = ctop * top[i];
  for (std::int32_t j = nq - 1; j >= k; --j) {
    const double cj = falling(j);
    const double* col = yh + static_cast<std::size_t>(j) * nyh;
    for (std::int32_t i = 0; i < n; ++i) dky[i] = cj * col[i] + s * dky[i];
  }
  if (k == 0) return;
  const double r = std::pow(st.h, -k);
  for (std::int32_t i = 0; i < n; ++i) dky[i] = r * dky[i];
}

void ode_interpolate(double t, std::int32_t k, const double* yh, std::int32_t nyh, double* dky,
                     std::int32_t* iflag) {
  const TOdeSolverState& st = ode_solver_state;
  *iflag = 0;
  if (k < 0 || k > st.nq) {
    *iflag = -1;
    return;
  }
  const double tp = st.tn - st.hu * (1.0 + 100.0 * st.uround);
  if ((t - tp) * (t - st.tn) > 0.0) {
    *iflag = -2;
    return;
  }
  OdeEvaluateHistory(t, k, yh, nyh, dky);
}

void ode_error_weights(std::int32_t n, std::int32_t itol, const double* rtol, const double* atol,
                       const double* ycur, double* ewt) {
  const bool rtolArray = itol == 3 || itol == 4;
  const bool atolArray = itol == 2 || itol == 4;
  for (std::int32_t i = 0; i < n; ++i) {
    const double r = rtolArray ? rtol[i] : rtol[0];
    const double a = atolArray ? atol[i] : atol[0];
    ewt[i] = r * std::abs(ycur[i]) + a;
  }
}

double ode_rms_norm(std::int32_t n, const double* v, const double* w) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum += (v[i] * w[i]) * (v[i] * w[i]);
  return std::sqrt(sum / n);
}

void lsode_solve(double* wm, const std::int32_t* iwm, double* x, double* tem) {
  (void)tem;
  TOdeSolverState& st = ode_solver_state;
  st.iersl = 0;
  const std::int32_t n = st.n;
  const std::int32_t job = 0;
  switch (st.miter) {
    case 1:
    case 2:
      LINPACK_QXS_mp_dgesl(wm + 2, &n, &n, iwm + 20, x, &job);
      return;
    case 3: {
      // The diagonal holds 1 / (1 - h EL0 d_i) for the h * EL0 stored in WM(2); bring it to the
      // current value first.
      const double previous = wm[1];
      const double hl0 = st.h * st.el0;
      wm[1] = hl0;
      if (hl0 != previous) {
        const double r = hl0 / previous;
        for (std::int32_t i = 0; i < n; ++i) {
          const double di = 1.0 - r * (1.0 - 1.0 / wm[i + 2]);
          if (std::abs(di) == 0.0) {
            st.iersl = 1;
            return;
          }
          wm[i + 2] = 1.0 / di;
        }
      }
      for (std::int32_t i = 0; i < n; ++i) x[i] = wm[i + 2] * x[i];
      return;
    }
    case 4:
    case 5: {
      const std::int32_t ml = iwm[0];
      const std::int32_t mu = iwm[1];
      const std::int32_t meband = 2 * ml + mu + 1;
      LINPACK_QXS_mp_dgbsl(wm + 2, &meband, &n, &ml, &mu, iwm + 20, x, &job);
      return;
    }
    default:
      return;
  }
}

void ode_no_jacobian(const std::int32_t* neq, const double* t, const double* y,
                     const std::int32_t* ml, const std::int32_t* mu, double* pd,
                     const std::int32_t* nrowpd) {
  (void)neq;
  (void)t;
  (void)y;
  (void)ml;
  (void)mu;
  (void)pd;
  (void)nrowpd;
}

TOdeRetry OdeApplyRetryRules(std::int32_t* istate, TOdeRetryCounters* counters,
                             const TOdeWorkRetry& work, std::int32_t* state, double* rtol,
                             double* atol, const double* rwork, std::int32_t* iwork,
                             std::int32_t* status) {
  auto fail = [state, status](std::int32_t code) {
    *status = code;
    *state = 1;
    return TOdeRetry::kReturn;
  };
  // The tolerance factor the driver leaves in RWORK(14) when it finds too much accuracy asked
  // for: always a finite number above 1. Anything else is not the driver's (an illegal input
  // that did not write the slot leaves whatever the caller's array held), and the retry then
  // keeps the tolerances as they are.
  const double slotFactor = rwork[13];
  const double tolerFactor = std::isfinite(slotFactor) && slotFactor > 1.0 ? slotFactor : 1.0;
  // A continuation with both tolerances multiplied by `factor`.
  auto again = [istate, rtol, atol](double factor) {
    *istate = 3;
    *rtol *= factor;
    *atol *= factor;
    return TOdeRetry::kCallAgain;
  };
  if (*status == 22 || *status == -1) {
    *state = 1;
    return TOdeRetry::kReturn;
  }
  switch (*istate) {
    case 2:
      *status = 0;
      *counters = TOdeRetryCounters{};
      return TOdeRetry::kReturn;
    case -1:
      if (counters->work >= work.limit) return fail(-3);
      ++counters->work;
      *istate = 2;
      iwork[5] = work.stepsAtRetry != 0 ? work.stepsAtRetry : 2 * iwork[5];
      return TOdeRetry::kCallAgain;
    case -2:
      if (counters->tolerance > 2 || *rtol >= 0.001) return fail(-2);
      ++counters->tolerance;
      return again(tolerFactor);
    case -3:
      if (counters->tolerance != 0) return fail(-7);
      counters->tolerance = 1;
      return again(tolerFactor);
    case -4:
      return fail(-4);
    case -5:
      if (counters->convergence != 0) return fail(-5);
      counters->convergence = 1;
      return again(10.0);
    case -6:
      return fail(-6);
    default:
      return TOdeRetry::kReturn;
  }
}

}  // namespace mathqxs::odepack
