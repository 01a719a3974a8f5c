// Module LSODE_AB_QXS: the solver state of the ODEPACK family and the routines that its drivers
// share (method coefficients, interpolation, error weights, RMS norm, solve with the iteration
// matrix); the driver and the step routine of the LSODE and LSODA methods (OdeDrive, OdeStep),
// which take what differs from a method family; the LSODE family, its driver and the exports
// lsode_a (Adams) and lsode_b (BDF) that run it call by call.
// Integrators layer. Owns the one ODEPACK solver state of the process (module storage: one
// problem at a time for every driver of the family).
#include "integrators/ODE_slv/lsode/lsode_ab.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/Float/float_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "integrators/ODE_slv/lsode/lsode_ab_impl.h"
#include "mathqxs_impl.h"

namespace mathqxs::odepack {

TOdeSolverState ode_solver_state{};
bool odepack_busy = false;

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

bool OdeHistoryValue(const double* rwork, double t, double h, double* y) {
  const TOdeSolverState& st = ode_solver_state;
  const double slack = 100.0 * st.uround * (std::abs(st.tn) + std::abs(st.hu));
  const double lo = std::min(st.tn, st.tn - st.hu) - slack;
  const double hi = std::max(st.tn, st.tn - st.hu) + slack;
  if (!(t >= lo && t <= hi) || h == 0.0) return false;
  // sum_j YH(., j + 1) ((t - TN) / h)^j by Horner's scheme over the NQ + 1 columns.
  const double* yh = rwork + (st.lyh - 1);
  const std::size_t nyh = static_cast<std::size_t>(st.nyh);
  const double s = (t - st.tn) / h;
  const double* top = yh + static_cast<std::size_t>(st.nq) * nyh;
  for (std::int32_t i = 0; i < st.n; ++i) y[i] = top[i];
  for (std::int32_t j = st.nq - 1; j >= 0; --j) {
    const double* col = yh + static_cast<std::size_t>(j) * nyh;
    for (std::int32_t i = 0; i < st.n; ++i) y[i] = col[i] + s * y[i];
  }
  return true;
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

void OdeShiftHistory(double* yh, std::int32_t nyh, std::int32_t nq, std::int32_t nqnyh, int sign) {
  for (std::int32_t jb = 1; jb <= nq; ++jb) {
    for (std::int32_t i = nqnyh - jb * nyh; i < nqnyh; ++i) {
      if (sign > 0) {
        yh[i] += yh[i + nyh];
      } else {
        yh[i] -= yh[i + nyh];
      }
    }
  }
}

double OdeInitialStep(std::int32_t n, std::int32_t itol, const double* rtol, const double* atol,
                      const double* y, const double* f0, const double* ewt, double t, double tout,
                      TOdeNorm norm) {
  const TOdeSolverState& st = ode_solver_state;
  const double tdist = std::abs(tout - t);
  const double w0 = std::max(std::abs(t), std::abs(tout));
  if (tdist < 2.0 * st.uround * w0) return 0.0;
  const bool atolArray = itol == 2 || itol == 4;
  double tol = rtol[0];
  if (itol > 2) {
    for (std::int32_t i = 0; i < n; ++i) tol = std::max(tol, rtol[i]);
  }
  if (tol <= 0.0) {
    for (std::int32_t i = 0; i < n; ++i) {
      const double atoli = atolArray ? atol[i] : atol[0];
      const double ayi = std::abs(y[i]);
      if (ayi != 0.0) tol = std::max(tol, atoli / ayi);
    }
  }
  tol = std::max(tol, 100.0 * st.uround);
  tol = std::min(tol, 0.001);
  double sum = norm(n, f0, ewt);
  sum = 1.0 / (tol * w0 * w0) + tol * (sum * sum);
  double h0 = 1.0 / std::sqrt(sum);
  h0 = std::min(h0, tdist);
  return std::copysign(h0, tout - t);
}

namespace {

// TN within rounding of TCRIT, or else H shortened so that the next step ends just short of it;
// jstart is what JSTART becomes when H is shortened (0: unchanged).
TOdeStop ClipToTcrit(double tcrit, std::int32_t jstart) {
  TOdeSolverState& st = ode_solver_state;
  const double hmx = std::abs(st.tn) + std::abs(st.h);
  if (std::abs(st.tn - tcrit) <= 100.0 * st.uround * hmx) return TOdeStop::kAtTcrit;
  const double tnext = st.tn + st.h * (1.0 + 4.0 * st.uround);
  if ((tnext - tcrit) * st.h > 0.0) {
    const double chosen = st.h;
    st.h = (tcrit - st.tn) * (1.0 - 4.0 * st.uround);
    if (jstart != 0) st.jstart = jstart;
    if (st.owner == TOdeExport::kAutoOde) {
      st.hBeforeTcrit = chosen;
      st.hToTcrit = st.h;
    }
  }
  return TOdeStop::kStep;
}

// auto_ode's continuation: the step size the method had chosen before its last step was
// shortened to end on the previous TCRIT, when nothing has changed it since (the method
// rescales its history to it before the next step).
void RestoreStepBeforeTcrit() {
  TOdeSolverState& st = ode_solver_state;
  if (st.owner != TOdeExport::kAutoOde || st.hToTcrit == 0.0) return;
  if (st.h == st.hToTcrit && st.jstart > 0) {
    st.h = st.hBeforeTcrit;
    st.jstart = -2;
  }
  st.hBeforeTcrit = 0.0;
  st.hToTcrit = 0.0;
}

// y := the solution at tout by interpolation; kIllegal when tout lies outside the window.
TOdeStop InterpolateAtTout(double tout, const double* yh, double* y,
                           TOdeInterpolate interpolate) {
  std::int32_t iflag = 0;
  interpolate(tout, 0, yh, ode_solver_state.nyh, y, &iflag);
  return iflag == 0 ? TOdeStop::kAtTout : TOdeStop::kIllegal;
}

}  // namespace

TOdeStop OdeStopBeforeSteps(std::int32_t itask, double tout, std::int32_t istate,
                            const double* rwork, double* y, TOdeInterpolate interpolate,
                            double* tcrit) {
  const TOdeSolverState& st = ode_solver_state;
  const double* yh = rwork + st.lyh - 1;
  switch (itask) {
    case 1:
      if ((st.tn - tout) * st.h >= 0.0) return InterpolateAtTout(tout, yh, y, interpolate);
      return TOdeStop::kStep;
    case 2:
      return TOdeStop::kStep;
    case 3: {
      const double tp = st.tn - st.hu * (1.0 + 100.0 * st.uround);
      if ((tp - tout) * st.h > 0.0) return TOdeStop::kIllegal;
      return (st.tn - tout) * st.h >= 0.0 ? TOdeStop::kAtTn : TOdeStop::kStep;
    }
    case 4:
      *tcrit = rwork[0];
      if (!std::isfinite(*tcrit)) return TOdeStop::kIllegal;
      if ((st.tn - *tcrit) * st.h > 0.0) return TOdeStop::kIllegal;
      if ((*tcrit - tout) * st.h < 0.0) return TOdeStop::kIllegal;
      if ((st.tn - tout) * st.h >= 0.0) return InterpolateAtTout(tout, yh, y, interpolate);
      if (istate == 2) RestoreStepBeforeTcrit();
      return ClipToTcrit(*tcrit, istate == 2 ? -2 : 0);
    default:  // 5
      *tcrit = rwork[0];
      if (!std::isfinite(*tcrit)) return TOdeStop::kIllegal;
      if ((st.tn - *tcrit) * st.h > 0.0) return TOdeStop::kIllegal;
      return ClipToTcrit(*tcrit, istate == 2 ? -2 : 0);
  }
}

TOdeStop OdeStopAfterStep(std::int32_t itask, double tout, double tcrit, const double* yh,
                          double* y, TOdeInterpolate interpolate) {
  const TOdeSolverState& st = ode_solver_state;
  switch (itask) {
    case 1:
      if ((st.tn - tout) * st.h < 0.0) return TOdeStop::kStep;
      InterpolateAtTout(tout, yh, y, interpolate);
      return TOdeStop::kAtTout;
    case 2:
      return TOdeStop::kAtTn;
    case 3:
      return (st.tn - tout) * st.h >= 0.0 ? TOdeStop::kAtTn : TOdeStop::kStep;
    case 4:
      if ((st.tn - tout) * st.h >= 0.0) {
        InterpolateAtTout(tout, yh, y, interpolate);
        return TOdeStop::kAtTout;
      }
      return ClipToTcrit(tcrit, st.jstart >= 0 ? -2 : 0);
    default: {  // 5
      const double hmx = std::abs(st.tn) + std::abs(st.h);
      return std::abs(st.tn - tcrit) <= 100.0 * st.uround * hmx ? TOdeStop::kAtTcrit
                                                                 : TOdeStop::kAtTn;
    }
  }
}

std::int32_t OdeLargestErrorComponent(std::int32_t n, const double* acor, const double* ewt) {
  double big = 0.0;
  std::int32_t imxer = 1;
  for (std::int32_t i = 0; i < n; ++i) {
    const double size = std::abs(acor[i] * ewt[i]);
    if (big >= size) continue;
    big = size;
    imxer = i + 1;
  }
  return imxer;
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

bool OdeScaledJacobian(fcn_ode F, const std::int32_t* neq, double* y, const double* ewt,
                       double* ftem, const double* savf, double* wm, std::int32_t* status,
                       TOdeNorm norm) {
  TOdeSolverState& st = ode_solver_state;
  const std::int32_t n = st.n;
  ++st.nje;
  st.ierpj = 0;
  st.jcur = 1;
  const double hl0 = st.h * st.el0;
  double* p = wm + 2;
  const std::size_t size = static_cast<std::size_t>(n) * n;
  if (st.miter == 1) {
    std::fill(p, p + size, 0.0);
    const std::int32_t none = 0;
    ode_no_jacobian(neq, &st.tn, y, &none, &none, p, &n);
    for (std::size_t k = 0; k < size; ++k) p[k] *= -hl0;
    return true;
  }
  const double fac0 = norm(n, savf, ewt);
  double r0 = 1000.0 * std::abs(st.h) * st.uround * n * fac0;
  if (r0 == 0.0) r0 = 1.0;
  const double srur = wm[0];
  for (std::int32_t j = 0; j < n; ++j) {
    const double yj = y[j];
    const double r = std::max(srur * std::abs(yj), r0 / ewt[j]);
    y[j] += r;
    const double fac = -hl0 / r;
    F(neq, &st.tn, y, ftem, status);
    if (*status == 22) return false;
    double* col = p + static_cast<std::size_t>(j) * n;
    for (std::int32_t i = 0; i < n; ++i) col[i] = (ftem[i] - savf[i]) * fac;
    y[j] = yj;
  }
  st.nfe += n;
  return true;
}

void OdeWriteOutputs(double* rwork, std::int32_t* iwork) {
  const TOdeSolverState& st = ode_solver_state;
  rwork[10] = st.hu;
  rwork[11] = st.h;
  rwork[12] = st.tn;
  iwork[10] = st.nst;
  iwork[11] = st.nfe;
  iwork[12] = st.nje;
  iwork[13] = st.nqu;
  iwork[14] = st.nq;
}

void OdeFactorIterationMatrix(double* wm, std::int32_t* iwm) {
  TOdeSolverState& st = ode_solver_state;
  const std::int32_t n = st.n;
  double* p = wm + 2;
  for (std::int32_t i = 0; i < n; ++i) p[static_cast<std::size_t>(i) * (n + 1)] += 1.0;
  std::int32_t ier = 0;
  LINPACK_QXS_mp_dgefa(p, &n, &n, iwm + 20, &ier);
  if (ier != 0) st.ierpj = 1;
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
      // Failures before the problem's first step was completed leave nothing to continue (the
      // driver takes ISTATE 3 then for illegal input): the retry starts afresh from the start
      // point, where the driver left t and y.
      if (ode_solver_state.init == 0) {
        again(10.0);
        *istate = 1;
        return TOdeRetry::kCallAgain;
      }
      return again(10.0);
    case -6:
      return fail(-6);
    default:
      return TOdeRetry::kReturn;
  }
}

}  // namespace mathqxs::odepack

// ---- The step routine and the driver of both families ----
//
// Driver (one call):
//   start (ISTATE 1):   options, layout, F(t, y), error weights, H0, YH := (y, H0 f)
//   continue (2 or 3):  stop tests at tout / TCRIT before any step
//   loop:  MXSTEP test; weights; accuracy test; OdeStep;
//          success -> INIT := 1; G; the family's look at the step (LSODA: switch completion);
//          stop tests of ITASK
// Step (OdeStep), the published step routine as a state machine of its blocks:
//   predict -> evaluate F (and the matrix when due) -> correct (functional or chord iteration)
//   -> converged? error test -> accept (update YH; the family's look at the step (LSODA: the
//   method-switch test); step and order selection when IALTH counts down) or reject (retract
//   YH, smaller h, order 1 after three failures).

namespace mathqxs::odepack {

namespace {

constexpr std::int32_t kDefaultMxhnil = 10;

// Blocks of the step routine (published statement labels in brackets).
enum class TStepBlock {
  kFirstCall,       // JSTART 0: initialise the method
  kOptionsChanged,  // JSTART -1: options changed or method switched [100]
  kOrderCut,        // NQ above a lowered MAXORD: order MAXORD [120]
  kCoefficients,    // EL, RC, EL0, CONIT for order NQ [150]
  kSameH,           // rescale when the caller changed H [160]
  kRescaleFloor,    // RH raised to HMIN / |H| [170]
  kRescale,         // RH bounded by RMAX, HMAX and the family's bound; YH rescaled [175]
  kPredict,         // advance TN, predict YH [200]
  kEvaluate,        // F at the prediction, matrix when due [220]
  kIterate,         // one corrector iteration [270]
  kTest,            // convergence test [400]
  kNotConverged,    // matrix stale? refresh, else failure [410]
  kConvFailure,     // retract, cut h [430]
  kAccept,          // error test and update [450]
  kCountdown,       // IALTH countdown [488]
  kErrFailure,      // retract after the error test failed, or on a value that is not
                    // finite [500]
  kOrderUp,         // factor for order NQ + 1 [520]
  kOrderSelect,     // factors for NQ - 1, NQ and the choice [540]
  kRestart,         // order 1 and h / 10 after three error failures [640]
  kExitRmax,        // successful exit after a step change [690]
  kExit,            // successful exit [700]
  kExitFailed,      // exit with KFLAG < 0 [720]
};

}  // namespace

void OdeStep(TOdeMethodFamily& family, fcn_ode F, const std::int32_t* neq, double* y, double* yh,
             std::int32_t nyh, const double* ewt, double* savf, double* acor, double* wm,
             std::int32_t* iwm, std::int32_t* status) {
  TOdeSolverState& st = ode_solver_state;
  const std::int32_t n = st.n;
  auto col = [yh, nyh](std::int32_t j) { return OdeHistoryColumn(yh, nyh, j); };
  auto norm = [&family, n](const double* v, const double* w) { return family.Norm(n, v, w); };

  st.kflag = 0;
  const double told = st.tn;
  std::int32_t ncf = 0;
  st.ierpj = 0;
  st.iersl = 0;
  st.jcur = 0;
  st.icf = 0;
  double delp = 0.0;
  double del = 0.0;
  double dsm = 0.0;
  double rh = 0.0;
  double rhup = 0.0;
  std::int32_t iredo = 0;
  std::int32_t iret = 0;
  std::int32_t m = 0;
  std::int32_t newq = 0;
  bool nonFinite = false;  // the failure being handled met a value that is not finite

  TStepBlock next = TStepBlock::kFirstCall;
  const std::int32_t jstartOnEntry = st.jstart;
  bool keepCountdown = false;  // the next rescale keeps IALTH
  if (st.jstart > 0) {
    next = TStepBlock::kPredict;
  } else if (st.jstart == -1) {
    next = TStepBlock::kOptionsChanged;
  } else if (st.jstart == -2) {
    next = TStepBlock::kSameH;
  }

  for (;;) {
    switch (next) {
      case TStepBlock::kFirstCall:
        st.lmax = st.maxord + 1;
        st.nq = 1;
        st.l = 2;
        st.ialth = 2;
        st.rmax = 10000.0;
        st.rc = 0.0;
        st.el0 = 1.0;
        st.crate = 0.7;
        st.hold = st.h;
        st.nslp = 0;
        st.ipup = st.miter;
        iret = 3;
        family.StartMethod();
        next = TStepBlock::kCoefficients;
        break;

      case TStepBlock::kOptionsChanged:
        st.ipup = st.miter;
        st.lmax = st.maxord + 1;
        if (st.ialth == 1) st.ialth = 2;
        switch (family.OptionsChanged()) {
          case TOdeCoefficientChange::kKeep:
            next = TStepBlock::kSameH;
            break;
          case TOdeCoefficientChange::kNew:
            st.ialth = st.l;
            iret = 1;
            next = TStepBlock::kCoefficients;
            break;
          case TOdeCoefficientChange::kOrderCut:
            next = TStepBlock::kOrderCut;
            break;
        }
        break;

      case TStepBlock::kOrderCut: {
        // The driver left column MAXORD + 2 of YH in SAVF.
        st.nq = st.maxord;
        st.l = st.lmax;
        for (std::int32_t i = 1; i <= st.l; ++i) st.el[i] = st.elco[st.nq][i];
        st.nqnyh = st.nq * nyh;
        st.rc = st.rc * st.el[1] / st.el0;
        st.el0 = st.el[1];
        st.conit = 0.5 / (st.nq + 2);
        const double ddn = norm(savf, ewt) / st.tesco[st.l][1];
        const double exdn = 1.0 / st.l;
        const double rhdn = OdeStepRatio(1.3, 0.0000013, ddn, exdn);
        rh = std::min(rhdn, 1.0);
        iredo = 3;
        if (st.h == st.hold) {
          next = TStepBlock::kRescaleFloor;
          break;
        }
        rh = std::min(rh, std::abs(st.h / st.hold));
        st.h = st.hold;
        next = TStepBlock::kRescale;
        break;
      }

      case TStepBlock::kCoefficients:
        for (std::int32_t i = 1; i <= st.l; ++i) st.el[i] = st.elco[st.nq][i];
        st.nqnyh = st.nq * nyh;
        st.rc = st.rc * st.el[1] / st.el0;
        st.el0 = st.el[1];
        st.conit = 0.5 / (st.nq + 2);
        next = iret == 1   ? TStepBlock::kSameH
               : iret == 2 ? TStepBlock::kRescaleFloor
                           : TStepBlock::kPredict;
        break;

      case TStepBlock::kSameH:
        if (st.h == st.hold) {
          next = TStepBlock::kPredict;
          break;
        }
        rh = st.h / st.hold;
        st.h = st.hold;
        iredo = 3;
        // auto_ode's steps shortened to end on an output point and lengthened again after it
        // keep the countdown to the next order and step selection: with output points closer
        // than a few steps the countdown would otherwise start over at every point, and the
        // method would never raise its order or step.
        keepCountdown = jstartOnEntry == -2 && st.owner == TOdeExport::kAutoOde;
        next = TStepBlock::kRescale;
        break;

      case TStepBlock::kRescaleFloor:
        rh = std::max(rh, st.hmin / std::abs(st.h));
        next = TStepBlock::kRescale;
        break;

      case TStepBlock::kRescale: {
        rh = std::min(rh, st.rmax);
        rh = rh / std::max(1.0, std::abs(st.h) * st.hmxi * rh);
        rh = family.BoundStepRatio(rh);
        double r = 1.0;
        for (std::int32_t j = 2; j <= st.l; ++j) {
          r *= rh;
          double* c = col(j);
          for (std::int32_t i = 0; i < n; ++i) c[i] *= r;
        }
        st.h *= rh;
        st.rc *= rh;
        if (keepCountdown) {
          // The saved correction, scaled like column L + 1, follows the step size.
          if (st.l != st.lmax) {
            double* saved = col(st.lmax);
            const double rl = r * rh;
            for (std::int32_t i = 0; i < n; ++i) saved[i] *= rl;
          }
          keepCountdown = false;
        } else {
          st.ialth = st.l;
        }
        next = iredo == 0 ? TStepBlock::kExitRmax : TStepBlock::kPredict;
        break;
      }

      case TStepBlock::kPredict:
        if (std::abs(st.rc - 1.0) > st.ccmax) st.ipup = st.miter;
        if (st.nst >= st.nslp + st.msbp) st.ipup = st.miter;
        st.tn += st.h;
        OdeShiftHistory(yh, nyh, st.nq, st.nqnyh, 1);
        family.Predicted(yh, ewt);
        next = TStepBlock::kEvaluate;
        break;

      case TStepBlock::kEvaluate:
        m = 0;
        del = 0.0;
        family.CorrectorStarts();
        std::copy(yh, yh + n, y);
        F(neq, &st.tn, y, savf, status);
        if (*status == 22) return;
        ++st.nfe;
        if (st.ipup > 0) {
          family.IterationMatrix(F, neq, y, ewt, acor, savf, wm, iwm, status);
          if (*status == 22) return;
          st.ipup = 0;
          st.rc = 1.0;
          st.nslp = st.nst;
          st.crate = 0.7;
          if (st.ierpj != 0) {
            next = TStepBlock::kConvFailure;
            break;
          }
        }
        std::fill(acor, acor + n, 0.0);
        next = TStepBlock::kIterate;
        break;

      case TStepBlock::kIterate: {
        const double* y1 = col(1);
        const double* y2 = col(2);
        if (st.miter == 0) {
          // Functional iteration: the new correction is h f - YH(., 2) directly.
          for (std::int32_t i = 0; i < n; ++i) {
            savf[i] = st.h * savf[i] - y2[i];
            y[i] = savf[i] - acor[i];
          }
          del = norm(y, ewt);
          for (std::int32_t i = 0; i < n; ++i) {
            y[i] = y1[i] + st.el[1] * savf[i];
            acor[i] = savf[i];
          }
        } else {
          // Chord iteration: solve P x = h f - (YH(., 2) + ACOR).
          for (std::int32_t i = 0; i < n; ++i) y[i] = st.h * savf[i] - (y2[i] + acor[i]);
          lsode_solve(wm, iwm, y, savf);
          if (st.iersl < 0) {
            next = TStepBlock::kConvFailure;
            break;
          }
          if (st.iersl > 0) {
            next = TStepBlock::kNotConverged;
            break;
          }
          del = norm(y, ewt);
          for (std::int32_t i = 0; i < n; ++i) {
            acor[i] += y[i];
            y[i] = y1[i] + st.el[1] * acor[i];
          }
        }
        next = TStepBlock::kTest;
        break;
      }

      case TStepBlock::kTest:
        // A correction that is not finite (F or the iteration matrix gave NaN or Inf) cannot
        // converge: the step fails as a failed error test does.
        if (!std::isfinite(del)) {
          nonFinite = true;
          next = TStepBlock::kErrFailure;
          break;
        }
        if (family.Converged(m, del, delp)) {
          next = TStepBlock::kAccept;
          break;
        }
        ++m;
        if (m == st.maxcor || (m >= 2 && del > 2.0 * delp)) {
          next = TStepBlock::kNotConverged;
          break;
        }
        delp = del;
        F(neq, &st.tn, y, savf, status);
        if (*status == 22) return;
        ++st.nfe;
        next = TStepBlock::kIterate;
        break;

      case TStepBlock::kNotConverged:
        if (st.miter == 0 || st.jcur == 1) {
          next = TStepBlock::kConvFailure;
          break;
        }
        st.icf = 1;
        st.ipup = st.miter;
        next = TStepBlock::kEvaluate;
        break;

      case TStepBlock::kConvFailure:
        st.icf = 2;
        ++ncf;
        st.rmax = 2.0;
        st.tn = told;
        OdeShiftHistory(yh, nyh, st.nq, st.nqnyh, -1);
        if (st.ierpj < 0 || st.iersl < 0) {
          st.kflag = -3;
          next = TStepBlock::kExitFailed;
          break;
        }
        if (std::abs(st.h) <= st.hmin * 1.00001 || ncf == st.mxncf) {
          st.kflag = -2;
          next = TStepBlock::kExitFailed;
          break;
        }
        rh = 0.25;
        st.ipup = st.miter;
        iredo = 1;
        next = TStepBlock::kRescaleFloor;
        break;

      case TStepBlock::kAccept:
        st.jcur = 0;
        dsm = (m == 0 ? del : norm(acor, ewt)) / st.tesco[st.nq][2];
        nonFinite = !std::isfinite(dsm);
        if (nonFinite || dsm > 1.0) {
          next = TStepBlock::kErrFailure;
          break;
        }
        st.kflag = 0;
        iredo = 0;
        ++st.nst;
        st.hu = st.h;
        st.nqu = st.nq;
        for (std::int32_t j = 1; j <= st.l; ++j) {
          double* c = col(j);
          const double e = st.el[j];
          for (std::int32_t i = 0; i < n; ++i) c[i] += e * acor[i];
        }
        next = family.StepAccepted(dsm, yh, ewt, &rh) ? TStepBlock::kRescaleFloor
                                                      : TStepBlock::kCountdown;
        break;

      case TStepBlock::kCountdown:
        --st.ialth;
        if (st.ialth == 0) {
          next = TStepBlock::kOrderUp;
          break;
        }
        if (st.ialth == 1 && st.l != st.lmax) std::copy(acor, acor + n, col(st.lmax));
        next = TStepBlock::kExit;
        break;

      case TStepBlock::kErrFailure:
        // A failure on a value that is not finite is counted and retracted like a failed error
        // test (the third in a row restarts at order 1, the tenth gives KFLAG -1), with a fresh
        // iteration matrix and a fixed cut of h to a quarter at the same order, since the error
        // estimate is no guide. It also ends the run when the step no longer changes the time
        // noticeably (the explicit integrators' test, 0.1 |h| <= |TN| UROUND): otherwise steps
        // that stop short of the non-finite region, each followed by a failure, would creep
        // towards it until the step limit.
        --st.kflag;
        st.tn = told;
        OdeShiftHistory(yh, nyh, st.nq, st.nqnyh, -1);
        st.rmax = 2.0;
        if (nonFinite) st.ipup = st.miter;
        if (std::abs(st.h) <= st.hmin * 1.00001 ||
            (nonFinite && 0.1 * std::abs(st.h) <= std::abs(st.tn) * st.uround)) {
          st.kflag = -1;
          next = TStepBlock::kExitFailed;
          break;
        }
        if (st.kflag <= -3) {
          next = TStepBlock::kRestart;
          break;
        }
        iredo = 2;
        if (nonFinite) {
          rh = 0.25;
          next = TStepBlock::kRescaleFloor;
          break;
        }
        rhup = 0.0;
        next = TStepBlock::kOrderSelect;
        break;

      case TStepBlock::kOrderUp:
        rhup = 0.0;
        if (st.l != st.lmax) {
          const double* saved = col(st.lmax);
          for (std::int32_t i = 0; i < n; ++i) savf[i] = acor[i] - saved[i];
          const double dup = norm(savf, ewt) / st.tesco[st.nq][3];
          const double exup = 1.0 / (st.l + 1);
          rhup = OdeStepRatio(1.4, 0.0000014, dup, exup);
        }
        next = TStepBlock::kOrderSelect;
        break;

      case TStepBlock::kOrderSelect: {
        const double exsm = 1.0 / st.l;
        double rhsm = OdeStepRatio(1.2, 0.0000012, dsm, exsm);
        double rhdn = 0.0;
        if (st.nq != 1) {
          const double ddn = norm(col(st.l), ewt) / st.tesco[st.nq][1];
          const double exdn = 1.0 / st.nq;
          rhdn = OdeStepRatio(1.3, 0.0000013, ddn, exdn);
        }
        family.BoundOrderRatios(&rhup, &rhsm, &rhdn);
        bool down = false;
        if (rhsm >= rhup) {
          if (rhsm >= rhdn) {
            newq = st.nq;
            rh = rhsm;
          } else {
            down = true;
          }
        } else if (rhup > rhdn) {
          // Order increase: the new column comes from the last correction. A change below 10 %
          // is not made, except in auto_ode's LSODA when the step just taken lies beyond the
          // family's bound and the bound forces the change. There an Adams step can start beyond
          // its stability bound: LSODA starts with the explicit method's step, and a start has
          // no estimate of the Jacobian's norm to bound it by. At order 1 both ratios are then
          // cut to their bounds, the higher order's is the larger but below 10 %, and a step
          // left as it is would never be cut to the bound, so the switch test (which at a tight
          // tolerance relies on such a cut) would never hand the problem to BDF. slsoda and
          // simple keep the published selection, and with it the published statistics.
          newq = st.l;
          rh = rhup;
          const bool forced = st.owner == TOdeExport::kAutoOde && family.StepBeyondBound() &&
                              family.ForcesSmallChange(rh, newq);
          if (rh < 1.1 && !forced) {
            st.ialth = 3;
            next = TStepBlock::kExit;
            break;
          }
          const double r = st.el[st.l] / st.l;
          double* c = col(newq + 1);
          for (std::int32_t i = 0; i < n; ++i) c[i] = acor[i] * r;
          st.nq = newq;
          st.l = st.nq + 1;
          iret = 2;
          next = TStepBlock::kCoefficients;
          break;
        } else {
          down = true;
        }
        if (down) {
          newq = st.nq - 1;
          rh = rhdn;
          if (st.kflag < 0 && rh > 1.0) rh = 1.0;
        }
        // A change below 10 % after a successful step is not worth it, unless the family's bound
        // forces it.
        if (!family.ForcesSmallChange(rh, newq) && st.kflag == 0 && rh < 1.1) {
          st.ialth = 3;
          next = TStepBlock::kExit;
          break;
        }
        if (st.kflag <= -2) rh = std::min(rh, 0.2);
        if (newq == st.nq) {
          next = TStepBlock::kRescaleFloor;
          break;
        }
        st.nq = newq;
        st.l = st.nq + 1;
        iret = 2;
        next = TStepBlock::kCoefficients;
        break;
      }

      case TStepBlock::kRestart: {
        if (st.kflag == -10) {
          st.kflag = -1;
          next = TStepBlock::kExitFailed;
          break;
        }
        std::copy(yh, yh + n, y);
        F(neq, &st.tn, y, savf, status);
        if (*status == 22) return;
        ++st.nfe;
        // A derivative that is not finite at the last good point itself gives no history to
        // restart from: the run ends there, with YH (and so that point) left as it is.
        if (!std::all_of(savf, savf + n, [](double v) { return std::isfinite(v); })) {
          st.kflag = -1;
          next = TStepBlock::kExitFailed;
          break;
        }
        rh = std::max(st.hmin / std::abs(st.h), 0.1);
        st.h *= rh;
        double* c2 = col(2);
        for (std::int32_t i = 0; i < n; ++i) c2[i] = st.h * savf[i];
        st.ipup = st.miter;
        st.ialth = 5;
        if (st.nq == 1) {
          next = TStepBlock::kPredict;
          break;
        }
        st.nq = 1;
        st.l = 2;
        iret = 3;
        next = TStepBlock::kCoefficients;
        break;
      }

      case TStepBlock::kExitRmax:
        st.rmax = 10.0;
        next = TStepBlock::kExit;
        break;

      case TStepBlock::kExit: {
        const double r = 1.0 / st.tesco[st.nqu][2];
        for (std::int32_t i = 0; i < n; ++i) acor[i] *= r;
        next = TStepBlock::kExitFailed;
        break;
      }

      case TStepBlock::kExitFailed:
        st.hold = st.h;
        st.jstart = 1;
        return;
    }
  }
}

// ---- Driver ----

void OdeDrive(TOdeMethodFamily& family, fcn_ode F, const std::int32_t* neq, double* y, double* t,
              const double* tout, const std::int32_t* itol, const double* rtol,
              const double* atol, const std::int32_t* itask, std::int32_t* istate,
              const std::int32_t* iopt, double* rwork, const std::int32_t* lrw,
              std::int32_t* iwork, const std::int32_t* liw, std::int32_t* status,
              const std::int32_t* iout, solout_ode G) {
  TOdeSolverState& st = ode_solver_state;
  const TOdeMethodFamily::TTraits& traits = family.Traits();
  auto rw = [rwork](std::int32_t i) -> double& { return rwork[i - 1]; };
  auto iw = [iwork](std::int32_t i) -> std::int32_t& { return iwork[i - 1]; };

  family.Enter(status);
  // Every entry: no count of earlier illegal inputs or repeated start calls carries over.
  st.illin = 0;
  st.ntrep = 0;

  auto illegal = [&]() {
    ++st.illin;
    *istate = -3;
  };
  auto writeOutputs = [&]() { family.WriteOutputs(rwork, iwork); };
  // Successful return at tout (y already interpolated) or at TN.
  auto returnAtTout = [&]() {
    *t = *tout;
    *istate = 2;
    st.illin = 0;
    writeOutputs();
  };
  auto returnAtTn = [&](bool hit, double tcrit) {
    std::copy(rwork + st.lyh - 1, rwork + st.lyh - 1 + st.n, y);
    *t = hit ? tcrit : st.tn;
    *istate = 2;
    st.illin = 0;
    writeOutputs();
  };
  // Failure return after steps: y from the history array, t := TN; IMXER after -4 and -5.
  auto returnFailed = [&](std::int32_t code, bool withImxer) {
    if (withImxer)
      iw(16) = OdeLargestErrorComponent(st.n, rwork + st.lacor - 1, rwork + st.lewt - 1);
    std::copy(rwork + st.lyh - 1, rwork + st.lyh - 1 + st.n, y);
    *t = st.tn;
    *istate = code;
    st.illin = 0;
    writeOutputs();
  };

  // ---- Entry tests ----
  if (*istate < 1 || *istate > 3 || *itask < 1 || *itask > 5) return illegal();
  // A time that is not finite cannot be integrated to (nor from, at a start).
  if (!std::isfinite(*tout) || (*istate == 1 && !std::isfinite(*t))) return illegal();
  if (*istate == 1) {
    st.init = 0;
    st.family = traits.family;
    if (*tout == *t) {
      ++st.ntrep;
      return;
    }
  } else if (st.init == 0 || st.family != traits.family) {
    return illegal();
  }

  double tcrit = 0.0;
  bool startCall = false;
  if (*istate != 2) {
    // ---- Inputs and options (ISTATE 1 or 3) ----
    st.ntrep = 0;
    if (*neq <= 0) return illegal();
    if (*istate == 3 && *neq > st.n) return illegal();
    st.n = *neq;
    if (*itol < 1 || *itol > 4 || *iopt < 0 || *iopt > 1) return illegal();
    if (!family.ReadMethod()) return illegal();
    double h0 = 0.0;
    if (*iopt == 0) {
      if (!family.ReadOrderDefaults(*istate)) return illegal();
      st.mxstep = traits.defaultMxstep;
      st.mxhnil = kDefaultMxhnil;
      st.hmxi = 0.0;
      st.hmin = 0.0;
    } else {
      if (!family.ReadFirstOption(iwork)) return illegal();
      st.mxstep = iw(6);
      if (st.mxstep < 0) return illegal();
      if (st.mxstep == 0) st.mxstep = traits.defaultMxstep;
      st.mxhnil = iw(7);
      if (st.mxhnil < 0) return illegal();
      if (st.mxhnil == 0) st.mxhnil = kDefaultMxhnil;
      if (*istate == 1) {
        h0 = rw(5);
        if (!std::isfinite(h0)) return illegal();
        if (!family.ReadStartOptions(iwork)) return illegal();
        if ((*tout - *t) * h0 < 0.0) return illegal();
      }
      const double hmax = rw(6);
      if (!(hmax >= 0.0)) return illegal();
      st.hmxi = hmax > 0.0 ? 1.0 / hmax : 0.0;
      st.hmin = rw(7);
      if (!(st.hmin >= 0.0) || !std::isfinite(st.hmin)) return illegal();
    }

    // ---- Work-array layout ----
    if (*istate == 1) st.nyh = st.n;
    if (!family.LayOut(*lrw, *liw, iwork)) return illegal();
    // Tolerances: finite and not negative.
    const bool rtolArray = *itol == 3 || *itol == 4;
    const bool atolArray = *itol == 2 || *itol == 4;
    for (std::int32_t i = 0; i < st.n; ++i) {
      const double r = rtolArray ? rtol[i] : rtol[0];
      const double a = atolArray ? atol[i] : atol[0];
      if (!(r >= 0.0) || !(a >= 0.0) || !std::isfinite(r) || !std::isfinite(a)) return illegal();
    }

    if (*istate == 3) {
      st.jstart = -1;
      family.OptionsReread(rwork);
      if (st.n < st.nyh) {
        // The problem shrank: clear the unused part of YH.
        const std::int32_t first = st.lyh + st.l * st.nyh;
        const std::int32_t last = st.lyh + (st.maxord + 1) * st.nyh - 1;
        for (std::int32_t i = first; i <= last; ++i) rw(i) = 0.0;
      }
    } else {
      // ---- Start of a problem (ISTATE 1) ----
      startCall = true;
      st.uround = FLOAT_QXS_mp_UROUND;
      st.tn = *t;
      family.StartProblem(*t, rwork);
      for (std::int32_t i = 0; i < st.n; ++i) {
        if (!std::isfinite(y[i])) return illegal();
      }
      if (*itask == 4 || *itask == 5) {
        tcrit = rw(1);
        if (!std::isfinite(tcrit)) return illegal();
        if ((tcrit - *tout) * (*tout - *t) < 0.0) return illegal();
        if (h0 != 0.0 && (*t + h0 - tcrit) * h0 > 0.0) h0 = tcrit - *t;
      }
      st.jstart = 0;
      st.hBeforeTcrit = 0.0;
      st.hToTcrit = 0.0;
      st.nhnil = 0;
      st.nst = 0;
      st.nje = 0;
      st.nslast = 0;
      st.hu = 0.0;
      st.nqu = 0;
      st.ccmax = 0.3;
      st.maxcor = 3;
      st.msbp = 20;
      st.mxncf = 10;
      double* yh = rwork + st.lyh - 1;
      double* f0 = yh + st.nyh;
      F(neq, t, y, f0, status);
      st.nfe = 1;
      if (*status == 22) return;
      // A derivative that is not finite at the start point cannot be stepped away from: the
      // run ends as after repeated error-test failures, at the start point.
      auto derivativeFinite = [&]() {
        for (std::int32_t i = 0; i < st.n; ++i) {
          if (!std::isfinite(f0[i])) return false;
        }
        return true;
      };
      std::copy(y, y + st.n, yh);
      if (traits.derivativeFirst && !derivativeFinite()) return returnFailed(-4, false);
      st.nq = 1;
      st.h = 1.0;
      double* ewt = rwork + st.lewt - 1;
      ode_error_weights(st.n, *itol, rtol, atol, yh, ewt);
      for (std::int32_t i = 0; i < st.n; ++i) {
        if (!(ewt[i] > 0.0)) return illegal();
        ewt[i] = 1.0 / ewt[i];
      }
      if (!traits.derivativeFirst && !derivativeFinite()) return returnFailed(-4, false);
      if (h0 == 0.0) {
        // First step from the tolerance and the initial derivative.
        h0 = OdeInitialStep(st.n, *itol, rtol, atol, y, f0, ewt, *t, *tout, traits.norm);
        if (h0 == 0.0) return illegal();
      }
      const double rh = std::abs(h0) * st.hmxi;
      if (rh > 1.0) h0 /= rh;
      st.h = h0;
      for (std::int32_t i = 0; i < st.n; ++i) f0[i] *= h0;
    }
  }

  // The return that a stop test asks for; false: take (further) steps.
  auto stopped = [&](TOdeStop stop) {
    switch (stop) {
      case TOdeStop::kStep:
        return false;
      case TOdeStop::kAtTout:
        returnAtTout();
        break;
      case TOdeStop::kAtTn:
        returnAtTn(false, 0.0);
        break;
      case TOdeStop::kAtTcrit:
        returnAtTn(true, tcrit);
        break;
      case TOdeStop::kIllegal:
        illegal();
        break;
    }
    return true;
  };

  if (!startCall) {
    // ---- Continuation (ISTATE 2 or 3): stop tests before any step ----
    st.nslast = st.nst;
    if (stopped(OdeStopBeforeSteps(*itask, *tout, *istate, rwork, y, traits.interpolate,
                                   &tcrit)))
      return;
  }

  // ---- Step loop ----
  double* yh = rwork + st.lyh - 1;
  double* ewt = rwork + st.lewt - 1;
  double* savf = rwork + st.lsavf - 1;
  double* acor = rwork + st.lacor - 1;
  double* wm = rwork + st.lwm - 1;
  std::int32_t* iwm = iwork + st.liwm - 1;
  bool weightsFresh = startCall;
  for (;;) {
    if (!weightsFresh) {
      if (st.nst - st.nslast >= st.mxstep) return returnFailed(-1, false);
      ode_error_weights(st.n, *itol, rtol, atol, yh, ewt);
      for (std::int32_t i = 0; i < st.n; ++i) {
        // Zero, negative or not a finite number (a solution that overflowed).
        if (!(ewt[i] > 0.0) || !std::isfinite(ewt[i])) return returnFailed(-6, false);
        ewt[i] = 1.0 / ewt[i];
      }
    }
    weightsFresh = false;

    // Accuracy within reach of the arithmetic? (A norm that is not a number fails the test.)
    double tolsf = st.uround * family.Norm(st.n, yh, ewt);
    if (!(tolsf <= traits.tolsfLimit)) {
      tolsf *= traits.tolsfScale;
      rw(14) = tolsf;
      if (st.nst == 0) return illegal();
      return returnFailed(-2, false);
    }
    if (st.tn + st.h == st.tn) ++st.nhnil;

    OdeStep(family, F, neq, y, yh, st.nyh, ewt, savf, acor, wm, iwm, status);
    if (*status == 22) return;
    if (st.kflag == -1) return returnFailed(-4, true);
    if (st.kflag < -1) return returnFailed(-5, true);

    // ---- A successful step ----
    st.init = 1;
    if (*iout != 0) {
      std::int32_t flag = 0;
      G(neq, &st.tn, y, &flag);
      if (flag != 0) {
        *t = st.tn;
        *status = -1;
        return;
      }
    }
    if (family.StepDone(wm)) return returnAtTn(false, 0.0);

    if (stopped(OdeStopAfterStep(*itask, *tout, tcrit, yh, y, traits.interpolate))) return;
  }
}

// ---- The LSODE family ----

namespace {

constexpr std::int32_t kLsodeDefaultMxstep = 500;

// LSODE: one method for the whole problem (MF = 10 METH + MITER), RMS norms, no switching.
class TLsodeFamily final : public TOdeMethodFamily {
 public:
  explicit TLsodeFamily(std::int32_t mf) : TOdeMethodFamily(kTraits), mf_(mf) {}

  bool ReadMethod() override {
    TOdeSolverState& st = ode_solver_state;
    const std::int32_t meth = mf_ / 10;
    const std::int32_t miter = mf_ - 10 * meth;
    if (meth < 1 || meth > 2 || miter < 0 || miter > 2) return false;
    st.meth = meth;
    st.miter = miter;
    return true;
  }
  bool ReadOrderDefaults(std::int32_t istate) override {
    (void)istate;
    ode_solver_state.maxord = MethodMaxord();
    return true;
  }
  bool ReadFirstOption(const std::int32_t* iwork) override {
    std::int32_t maxord = iwork[4];
    if (maxord < 0) return false;
    if (maxord == 0) maxord = 100;
    ode_solver_state.maxord = std::min(maxord, MethodMaxord());
    return true;
  }
  // YH (MAXORD + 1 columns), WM, EWT, SAVF, ACOR.
  bool LayOut(std::int32_t lrw, std::int32_t liw, std::int32_t* iwork) override {
    TOdeSolverState& st = ode_solver_state;
    const std::int64_t n64 = st.n;
    const std::int64_t lenwm = st.miter == 0 ? 0 : n64 * n64 + 2;
    const std::int64_t lyh = 21;
    const std::int64_t lwm = lyh + static_cast<std::int64_t>(st.maxord + 1) * st.nyh;
    const std::int64_t lewt = lwm + lenwm;
    const std::int64_t lenrw = lewt + 3 * n64 - 1;
    const std::int64_t leniw = st.miter == 0 ? 20 : 20 + n64;
    constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
    iwork[16] = static_cast<std::int32_t>(std::min(lenrw, kMax32));
    iwork[17] = static_cast<std::int32_t>(std::min(leniw, kMax32));
    if (lenrw > lrw || leniw > liw) return false;
    st.lyh = static_cast<std::int32_t>(lyh);
    st.lwm = static_cast<std::int32_t>(lwm);
    st.lewt = static_cast<std::int32_t>(lewt);
    st.lsavf = st.lewt + st.n;
    st.lacor = st.lsavf + st.n;
    st.liwm = 1;
    return true;
  }
  void OptionsReread(double* rwork) override {
    TOdeSolverState& st = ode_solver_state;
    if (st.nq > st.maxord) {
      // The step routine lowers the order from the column above the new highest one.
      const double* c = rwork + st.lwm - 1;  // column MAXORD + 2 starts where WM starts
      std::copy(c, c + st.n, rwork + st.lsavf - 1);
    }
    if (st.miter > 0) rwork[st.lwm - 1] = std::sqrt(st.uround);
  }
  void StartProblem(double t, double* rwork) override {
    (void)t;
    TOdeSolverState& st = ode_solver_state;
    if (st.miter > 0) rwork[st.lwm - 1] = std::sqrt(st.uround);
  }

  void IterationMatrix(fcn_ode F, const std::int32_t* neq, double* y, const double* ewt,
                       double* ftem, const double* savf, double* wm, std::int32_t* iwm,
                       std::int32_t* status) override {
    if (!OdeScaledJacobian(F, neq, y, ewt, ftem, savf, wm, status, ode_rms_norm)) return;
    OdeFactorIterationMatrix(wm, iwm);
  }
  void StartMethod() override {
    TOdeSolverState& st = ode_solver_state;
    st.meo = st.meth;
    ode_method_coeffs(st.meth, st.elco, st.tesco);
  }
  TOdeCoefficientChange OptionsChanged() override {
    TOdeSolverState& st = ode_solver_state;
    if (st.meth != st.meo) {
      ode_method_coeffs(st.meth, st.elco, st.tesco);
      st.meo = st.meth;
      if (st.nq <= st.maxord) return TOdeCoefficientChange::kNew;
    } else if (st.nq <= st.maxord) {
      return TOdeCoefficientChange::kKeep;
    }
    return TOdeCoefficientChange::kOrderCut;
  }
  bool Converged(std::int32_t m, double del, double delp) override {
    TOdeSolverState& st = ode_solver_state;
    if (m != 0) st.crate = std::max(0.2 * st.crate, del / delp);
    const double dcon = del * std::min(1.0, 1.5 * st.crate) / (st.tesco[st.nq][2] * st.conit);
    return dcon <= 1.0;
  }

 private:
  static constexpr TTraits kTraits{TOdeFamily::kLsode, ode_rms_norm, ode_interpolate,
                                   kLsodeDefaultMxstep, 1.0, 2.0, true};

  std::int32_t MethodMaxord() const {
    return ode_solver_state.meth == 1 ? kMaxAdamsOrder : kMaxBdfOrder;
  }

  std::int32_t mf_;
};

}  // namespace

void lsode_driver(fcn_ode F, const std::int32_t* neq, double* y, double* t, const double* tout,
                  const std::int32_t* itol, const double* rtol, const double* atol,
                  const std::int32_t* itask, std::int32_t* istate, const std::int32_t* iopt,
                  double* rwork, const std::int32_t* lrw, std::int32_t* iwork,
                  const std::int32_t* liw, const std::int32_t* mf, std::int32_t* status,
                  const std::int32_t* iout, solout_ode G) {
  TLsodeFamily family(*mf);
  OdeDrive(family, F, neq, y, t, tout, itol, rtol, atol, itask, istate, iopt, rwork, lrw, iwork,
           liw, status, iout, G);
}

// ---- Exports ----

namespace {

std::int32_t Clamped32(std::int64_t length) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void OdeRunExport(const TOdeExportKind& kind, TOdeExportSettings& s, fcn_ode F,
                  const std::int32_t* n, double* y, double* t, const double* tout,
                  std::int32_t* state, double* rtol, double* atol, double* rwork,
                  std::int32_t* iwork, const std::int32_t* iout, solout_ode G,
                  std::int32_t* status, std::int32_t* method) {
  kind.Enter(status, method);
  // A time that is not finite cannot be integrated from or to (the driver's tests of tout let a
  // NaN through).
  if ((*state == 1 || *state == 0) && (!std::isfinite(*t) || !std::isfinite(*tout))) {
    *status = -7;
    *state = 1;
    return;
  }
  // A start value that is not finite is refused before anything is written or evaluated.
  if (*state == 1 && *tout != *t && *n > 0 &&
      !AllFinite(y, static_cast<std::size_t>(*n))) {
    *status = -7;
    return;
  }
  if (*state == 1) {
    *state = 0;
    s.itask = 4;
    s.itol = 1;
    s.iopt = 1;
    s.methodFlag = kind.methodFlag;
    s.istate = 1;
    s.lrw = Clamped32(kind.RealWorkLength(*n));
    s.liw = Clamped32(kind.IntegerWorkLength(*n));
    s.retries = TOdeRetryCounters{};
    s.started = false;
    for (int i = 4; i < 10; ++i) {
      rwork[i] = 0.0;
      iwork[i] = 0;
    }
    if (*atol == 0.0) *atol = 100.0 * FLOAT_QXS_mp_UROUND;
    kind.StartOptions(iwork);
  }
  // A continuation of a problem that this export did not start, or with another number of
  // equations, is illegal input: nothing is written and no retry is made.
  if ((s.istate == 2 || s.istate == 3) && !OdeStateBelongsTo(kind.owner, kind.family, *n)) {
    s.istate = -3;
    *status = -7;
    *state = 1;
    return;
  }
  s.neq = *n;
  rwork[0] = *tout;
  if (s.istate < 0) {
    // After a failure the call returns at once; after a refused start there is no problem to
    // continue, so the call is illegal input.
    if (!s.started) {
      *status = -7;
      *state = 1;
    }
    return;
  }
  kind.BeforeDriverCalls();
  if (s.istate == 1) ode_solver_state.owner = kind.owner;
  for (;;) {
    kind.Drive(F, s, y, t, tout, rtol, atol, rwork, iwork, status, iout, G);
    if (s.istate != -3 && s.istate != 1) s.started = true;
    kind.AfterDriverCall(method);
    if (OdeApplyRetryRules(&s.istate, &s.retries, kind.work, state, rtol, atol, rwork, iwork,
                           status) == TOdeRetry::kReturn)
      return;
  }
}

namespace {

// lsode_a (MF 10: Adams, functional iteration) and lsode_b (MF 22: BDF, difference Jacobian).
class TLsodeExport final : public TOdeExportKind {
 public:
  TLsodeExport(TOdeExport owner, std::int32_t mf, std::int32_t method, TOdeWorkRetry work)
      : TOdeExportKind(owner, TOdeFamily::kLsode, mf, work), method_(method) {}

  // The driver does not clear the status it hands to F: a value the caller left in it would
  // read as an interruption after the first evaluation.
  void Enter(std::int32_t* status, std::int32_t* method) const override {
    *method = method_;
    *status = 0;
  }
  std::int64_t RealWorkLength(std::int64_t n) const override {
    return LsodeRealWorkLength(methodFlag, n);
  }
  std::int64_t IntegerWorkLength(std::int64_t n) const override {
    return LsodeIntegerWorkLength(methodFlag, n);
  }
  void Drive(fcn_ode F, TOdeExportSettings& s, double* y, double* t, const double* tout,
             double* rtol, double* atol, double* rwork, std::int32_t* iwork,
             std::int32_t* status, const std::int32_t* iout, solout_ode G) const override {
    lsode_driver(F, &s.neq, y, t, tout, &s.itol, rtol, atol, &s.itask, &s.istate, &s.iopt, rwork,
                 &s.lrw, iwork, &s.liw, &s.methodFlag, status, iout, G);
  }

 private:
  std::int32_t method_;  // the method output
};

const TLsodeExport kLsodeA{TOdeExport::kLsodeA, 10, 1, {3, 0}};
const TLsodeExport kLsodeB{TOdeExport::kLsodeB, 22, 2, {1, 1000}};
TOdeExportSettings lsode_a_settings{};
TOdeExportSettings lsode_b_settings{};

}  // namespace

void OdeRunExportWithLengths(const TOdeExportKind& kind, TOdeExportSettings& s, fcn_ode F,
                             const std::int32_t* n, double* y, double* t, const double* tout,
                             std::int32_t* state, double* rtol, double* atol,
                             const std::int32_t* lrw, double* rwork, const std::int32_t* liw,
                             std::int32_t* iwork, const std::int32_t* iout, solout_ode G,
                             std::int32_t* status, std::int32_t* method) {
  const std::int64_t nn = std::max<std::int32_t>(*n, 0);
  if (odepack_busy || *lrw < kind.RealWorkLength(nn) || *liw < kind.IntegerWorkLength(nn)) {
    kind.Enter(status, method);
    *status = -7;
    *state = 1;
    return;
  }
  const TBusyScope busy(odepack_busy);
  OdeRunExport(kind, s, F, n, y, t, tout, state, rtol, atol, rwork, iwork, iout, G, status,
               method);
}

}  // namespace mathqxs::odepack

void LSODE_AB_QXS_mp_lsode_a(fcn_ode F, const int32_t* n, double* y, double* t,
                             const double* tout, int32_t* state, double* rtol, double* atol,
                             const int32_t* lrw, double* rwork, const int32_t* liw,
                             int32_t* iwork, const int32_t* iout, solout_ode G, int32_t* status,
                             int32_t* method) noexcept {
  mathqxs::odepack::OdeRunExportWithLengths(mathqxs::odepack::kLsodeA,
                                   mathqxs::odepack::lsode_a_settings, F, n, y, t, tout, state,
                                   rtol, atol, lrw, rwork, liw, iwork, iout, G, status, method);
}

void LSODE_AB_QXS_mp_lsode_b(fcn_ode F, const int32_t* n, double* y, double* t,
                             const double* tout, int32_t* state, double* rtol, double* atol,
                             const int32_t* lrw, double* rwork, const int32_t* liw,
                             int32_t* iwork, const int32_t* iout, solout_ode G, int32_t* status,
                             int32_t* method) noexcept {
  mathqxs::odepack::OdeRunExportWithLengths(mathqxs::odepack::kLsodeB,
                                   mathqxs::odepack::lsode_b_settings, F, n, y, t, tout, state,
                                   rtol, atol, lrw, rwork, liw, iwork, iout, G, status, method);
}
