// Module IMPLICIT_QXS: the DASSL method for implicit DAE F(t, y, y') = 0 (driver, initial
// derivative, one step, iteration matrix, solve, weights, norm, interpolation) and the export
// sddassl that runs it call by call with a consistent start.
// Integrators layer. Owns the method's data between calls (module storage: one problem at a
// time) and sddassl's option vector, last result and retry count.
//
// Work arrays (positions from 1):
//   rwork(1) stop time, (2) largest step, (3) next step, (4) current time, (7) last step;
//   rwork(41..) DELTA (N), PHI (6 columns of N), E (N), WT (N), WM (N*N)
//   iwork(7) last order, (8) next order, (11..15) counters; pivots from iwork(21)
// PHI(., j) holds the modified divided differences of the solution: sum_j PHI(., j) is the
// predicted y, sum_j GAMMA(j) PHI(., j) the predicted y'.
#include "integrators/DAE_slv/Implicit/implicit_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Float/float_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "integrators/DAE_slv/Implicit/nae_implicit_start.h"
#include "mathqxs_impl.h"

namespace {

constexpr std::int32_t kMaxOrder = 5;
constexpr std::int32_t kStepsPerCall = 500;        // steps before IDID -1
constexpr std::int32_t kCorrectorIters = 4;        // Newton iterations per attempt
constexpr double kRateForNewMatrix = 0.25;         // cj change that asks for a new matrix
constexpr std::int32_t kInitIters = 10;            // Newton iterations of the initial y'
constexpr std::int32_t kInitMatrixEvery = 5;       // new matrix every 5 of them
constexpr double kInitDamping = 0.75;              // damping of the initial-y' iteration
constexpr std::int32_t kMaxToleranceRetries = 10;  // -2 retries within one sddassl call
// A call that uses up its steps with a corrector failure at one step in kChatterShare or more
// meets a residual that chatters (switches between values as the solution crosses a point,
// where no step size lets the corrector converge twice in a row): about one attempt in two
// fails there, while a long stretch of a smooth problem fails a few in a hundred.
constexpr std::int32_t kChatterShare = 4;
// An iteration whose first correction moves the algebraic components by more than this (their
// share of the weighted norm) is checked before it ends (see dassl_step).
constexpr double kAlgebraicFirstCorrection = 0.1;
// The largest rate of a component's corrections that the check takes from two of them.
constexpr double kCheckRate = 0.9;

// ---- The method's data between calls ----
struct TDasslState {
  std::int32_t n = 0;  // differential components
  std::int32_t m = 0;  // algebraic components
  std::int32_t neq = 0;
  double tn = 0.0;    // current time
  double h = 0.0;     // next step size
  double hold = 0.0;  // last step size
  double hmin = 0.0;   // smallest step: 4 UROUND max(|tn|, |h0|), see StepFloor
  double hfirst = 0.0; // |h0|, the first step size of the problem
  double hmax = 0.0;
  double atol = 0.0;        // the absolute tolerance of the current call: least matrix increment
  double cj = 0.0;          // leading coefficient -alphas / h of the current step
  double cjold = 0.0;       // cj at the last matrix evaluation
  double s = 100.0;         // convergence-rate factor rate / (1 - rate)
  std::int32_t k = 1;       // order of the next step
  std::int32_t kold = 0;    // order of the last step
  std::int32_t ns = 0;      // steps taken at constant step size and order
  std::int32_t iphase = 0;  // 0 while the order and step still grow at every step
  std::int32_t jcalc = -1;  // -1 new matrix needed, 0 current, 1 computed in this step
  std::int32_t nstd = 0;    // steps at the beginning of the call
  double psi[kMaxOrder + 2] = {};
  double alpha[kMaxOrder + 2] = {};
  double beta[kMaxOrder + 2] = {};
  double gamma[kMaxOrder + 2] = {};
  double sigma[kMaxOrder + 3] = {};
  // Per component, the least difference increment of the iteration matrix (0: none; empty:
  // none for any): set where the published increment was found lost in the residual's rounding,
  // dropped where a later check finds the published one sound again (dassl_check_increments).
  // A floor kept after its need has passed can spoil a stiff problem's matrix: Robertson's y2,
  // floored at 1.5e-8 while it was 3e-6, later lies near 1e-10, and the truncation of its
  // quadratic term, 0.45 beside entries of 1e4, upsets the slow mode at steps of 1e6.
  std::vector<double> incFloor;
  std::int32_t nst = 0;   // steps
  std::int32_t nre = 0;   // residual evaluations
  std::int32_t nje = 0;   // matrix evaluations
  std::int32_t netf = 0;  // error-test failures
  std::int32_t ncfn = 0;  // convergence failures
};

TDasslState dassl{};

// Where the arrays lie in the caller's work arrays.
struct TDasslArrays {
  double* delta;
  double* phi;  // column j (1..6) at phi + (j - 1) * neq
  double* e;
  double* wt;
  double* wm;
  std::int32_t* ipvt;
  double* col(std::int32_t j) const { return phi + static_cast<std::size_t>(j - 1) * dassl.neq; }
};

TDasslArrays Arrays(double* rwork, std::int32_t* iwork, std::int32_t neq) {
  const std::size_t un = static_cast<std::size_t>(neq);
  double* base = rwork + 40;
  return TDasslArrays{base, base + un, base + 7 * un, base + 8 * un, base + 9 * un, iwork + 20};
}

// Calls R with status 0; true when it asked to stop (status holds its value).
bool Residual(res_dae R, double t, const double* y, const double* yp, double* delta,
              std::int32_t* status) {
  *status = 0;
  ++dassl.nre;
  R(&dassl.n, &dassl.m, &t, y, yp, delta, status);
  return *status != 0;
}

// Error weights rtol |y| + atol.
void dassl_weights(std::int32_t neq, double rtol, double atol, const double* y, double* wt) {
  for (std::int32_t i = 0; i < neq; ++i) wt[i] = rtol * std::abs(y[i]) + atol;
}

// Weighted RMS norm of v / wt, scaled by the largest element against overflow.
double dassl_norm(std::int32_t neq, const double* v, const double* wt) {
  // A component that is not a number makes the norm not a number: every test on it then fails
  // (std::max would drop it, and a step with NaN in it would pass its error test).
  // The quotients of a small system are kept from the first pass for the second (the same
  // values: a division costs more than the rest of an element's work).
  constexpr std::int32_t kKept = 32;
  double kept[kKept];
  const bool keep = neq <= kKept;
  double vmax = 0.0;
  for (std::int32_t i = 0; i < neq; ++i) {
    const double q = v[i] / wt[i];
    if (keep) kept[i] = q;
    const double r = std::abs(q);
    if (std::isnan(r)) return r;
    vmax = std::max(vmax, r);
  }
  if (!(vmax > 0.0)) return 0.0;
  if (std::isinf(vmax)) return vmax;
  double sum = 0.0;
  for (std::int32_t i = 0; i < neq; ++i) {
    const double r = (keep ? kept[i] : v[i] / wt[i]) / vmax;
    sum += r * r;
  }
  return vmax * std::sqrt(sum / neq);
}

// y and y' at tout from the differences of the last step (order kold).
void dassl_interpolate(double tout, double* yout, double* ypout, const TDasslArrays& a) {
  const TDasslState& d = dassl;
  const std::int32_t neq = d.neq;
  const double* phi1 = a.col(1);
  const double temp1 = tout - d.tn;
  std::copy(phi1, phi1 + neq, yout);
  std::fill(ypout, ypout + neq, 0.0);
  double c = 1.0;
  double dd = 0.0;
  double g = temp1 / d.psi[1];
  for (std::int32_t j = 2; j <= d.kold + 1; ++j) {
    dd = dd * g + c / d.psi[j - 1];
    c = c * g;
    g = (temp1 + d.psi[j - 1]) / d.psi[j];
    const double* pj = a.col(j);
    for (std::int32_t i = 0; i < neq; ++i) {
      yout[i] += c * pj[i];
      ypout[i] += dd * pj[i];
    }
  }
}

// The iteration matrix dF/dy + cj dF/dy' by differences at (t, y, y'), delta holding F there,
// and its LU factors; e is work. Returns the residual's stop (status != 0) as true; ier := the
// factorisation's zero pivot (0 none).
bool dassl_jacobian(res_dae R, double t, double* y, double* yp, const double* delta, double h,
                    double cj, const TDasslArrays& a, std::int32_t* ier, std::int32_t* status) {
  const std::int32_t neq = dassl.neq;
  const double squr = std::sqrt(FLOAT_QXS_mp_UROUND);
  ++dassl.nje;
  for (std::int32_t j = 0; j < neq; ++j) {
    double del = squr * std::max({std::abs(y[j]), std::abs(h * yp[j]), std::abs(a.wt[j])});
    if (!dassl.incFloor.empty()) del = std::max(del, dassl.incFloor[j]);
    double* column = a.wm + static_cast<std::size_t>(j) * neq;
    // A component near 0 beside others of size 1 (a conservation law y1 + y2 + y3 - 1) may
    // change the residual by less than its rounding: the column then comes out exactly zero.
    // It is taken once more with the increment of a component of size 1 (at least the
    // absolute tolerance).
    for (int attempt = 0; attempt < 2; ++attempt) {
      del = std::copysign(del, h * yp[j]);
      del = (y[j] + del) - y[j];
      const double ysave = y[j];
      const double ypsave = yp[j];
      y[j] += del;
      yp[j] += cj * del;
      const bool stop = Residual(R, t, y, yp, a.e, status);
      y[j] = ysave;
      yp[j] = ypsave;
      if (stop) return true;
      const double inv = 1.0 / del;
      bool lost = true;
      for (std::int32_t i = 0; i < neq; ++i) {
        column[i] = (a.e[i] - delta[i]) * inv;
        if (column[i] != 0.0) lost = false;
      }
      const double wider = std::max({squr * std::max(1.0, std::abs(y[j])), dassl.atol});
      if (!lost || !(wider > std::abs(del))) break;
      del = wider;
    }
  }
  LINPACK_QXS_mp_dgefa(a.wm, &dassl.neq, &dassl.neq, a.ipvt, ier);
  return false;
}

void dassl_solve(double* x, const TDasslArrays& a) {
  const std::int32_t job = 0;
  LINPACK_QXS_mp_dgesl(a.wm, &dassl.neq, &dassl.neq, a.ipvt, x, &job);
}

// After a corrector failure with a fresh matrix (its factors in WM, built at this step's
// prediction): whether the increment of a column was lost in the residual's rounding. An
// increment sqrt(UROUND) times a component's weight is far below the rounding of the larger
// quantities that the residual may combine the component with (a node voltage near 0 beside a
// capacitor's voltage of 6 at an absolute tolerance of 1e-12: the sum does not move, half of
// the column is lost, and the corrector swings back and forth for ever). For each column whose
// increment lies a hundredfold below the increment of the state's largest component, the column
// is taken once more at that coarse increment and at the geometric mean of the two. A
// difference of columns matters by what it does to the iteration: P^-1 times it, weighed as a
// correction per unit change of the component, is the part of the iteration's rate that it
// causes. Where elements of the fine and the coarse column differ by more than a quarter and
// their differences cause a rate above kLostRate in the iteration, and the middle
// one lies nearer the coarse one (rounding shrinks as the increment grows, while the truncation
// of a curved residual would grow), the component's increment is floored at the coarse one
// until a later check (each one decides every column afresh). y, yp: the prediction (kept); e
// and delta are work. *changed := the floors changed; true when R stopped.
bool dassl_check_increments(res_dae R, double t, double* y, double* yp, const TDasslArrays& a,
                            bool* changed, std::int32_t* status) {
  constexpr double kLostRate = 0.1;
  constexpr double kLostShare = 0.25;
  TDasslState& d = dassl;
  const std::int32_t neq = d.neq;
  const std::size_t un = static_cast<std::size_t>(neq);
  const double squr = std::sqrt(FLOAT_QXS_mp_UROUND);
  *changed = false;
  double ymax = 0.0;
  for (std::int32_t i = 0; i < neq; ++i) ymax = std::max(ymax, std::abs(y[i]));
  auto increments = [&](std::int32_t j, double* fine, double* coarse) {
    *fine = squr * std::max({std::abs(y[j]), std::abs(d.h * yp[j]), std::abs(a.wt[j])});
    *coarse = squr * std::max({std::abs(y[j]), std::abs(d.h * yp[j]), ymax});
    return *coarse > 100.0 * *fine;
  };
  bool any = false;
  for (std::int32_t j = 0; j < neq && !any; ++j) {
    double fine = 0.0, coarse = 0.0;
    any = increments(j, &fine, &coarse);
  }
  if (!any) {
    *changed = !d.incFloor.empty();
    d.incFloor.clear();
    return false;
  }
  if (Residual(R, t, y, yp, a.delta, status)) return true;
  std::vector<double> cols(3 * un), diff(un);
  // Column j at the increment del (signed like h y'_j, as the matrix's) into c.
  auto column = [&](std::int32_t j, double del, double* c) {
    del = std::copysign(del, d.h * yp[j]);
    del = (y[j] + del) - y[j];
    const double ysave = y[j];
    const double ypsave = yp[j];
    y[j] += del;
    yp[j] += d.cj * del;
    const bool stop = Residual(R, t, y, yp, a.e, status);
    y[j] = ysave;
    yp[j] = ypsave;
    for (std::int32_t i = 0; i < neq; ++i) c[i] = (a.e[i] - a.delta[i]) / del;
    return stop;
  };
  // The rate that the difference of columns u - v causes in the iteration (component j); with
  // gross, only the elements that differ by more than kLostShare of the larger one (a column
  // whose elements are all near their values is no lost one).
  auto rate = [&](std::int32_t j, const double* u, const double* v, bool gross = false) {
    for (std::int32_t i = 0; i < neq; ++i) {
      diff[i] = u[i] - v[i];
      if (gross && !(std::abs(diff[i]) > kLostShare * std::max(std::abs(u[i]), std::abs(v[i]))))
        diff[i] = 0.0;
    }
    dassl_solve(diff.data(), a);
    return dassl_norm(neq, diff.data(), a.wt) * std::sqrt(static_cast<double>(neq)) * a.wt[j];
  };
  std::vector<double> floors(un, 0.0);
  for (std::int32_t j = 0; j < neq; ++j) {
    double fine = 0.0, coarse = 0.0;
    if (!increments(j, &fine, &coarse)) continue;
    double* cf = cols.data();
    double* cm = cf + un;
    double* cc = cm + un;
    if (column(j, fine, cf) || column(j, std::sqrt(fine * coarse), cm) || column(j, coarse, cc))
      return true;
    const double fineCoarse = rate(j, cf, cc, true);
    if (!(fineCoarse > kLostRate)) continue;
    if (rate(j, cm, cc) < rate(j, cm, cf)) floors[j] = coarse;
  }
  const bool none = std::all_of(floors.begin(), floors.end(), [](double f) { return f == 0.0; });
  if (none) floors.clear();
  *changed = floors != d.incFloor;
  d.incFloor = std::move(floors);
  return false;
}

// The algebraic components' (from first) share of the weighted norm of the correction v.
double AlgebraicShare(std::int32_t first, std::int32_t neq, const double* v, const double* wt) {
  double sum = 0.0;
  for (std::int32_t i = first; i < neq; ++i) {
    const double q = v[i] / wt[i];
    sum += q * q;
  }
  return std::sqrt(sum / neq);
}

// Whether every algebraic component (from first) has converged by the check's correction c
// after the correction last: its rate |c| / |last| (at most kCheckRate) gives what is left of
// its error, rate / (1 - rate) |c|, which must lie within the convergence bound in its own
// weight.
bool AlgebraicComponentsConverged(std::int32_t first, std::int32_t neq, const double* c,
                                  const double* last, const double* wt) {
  for (std::int32_t i = first; i < neq; ++i) {
    const double q = std::abs(c[i]) / wt[i];
    if (q == 0.0) continue;
    const double rate = std::min(std::abs(c[i]) / std::abs(last[i]), kCheckRate);
    if (!(rate / (1.0 - rate) * q <= 0.33)) return false;
  }
  return true;
}

// The initial y': one backward Euler step of size h (reduced as needed) from (t, y) with a
// damped modified Newton iteration on y and y' together; t, y, y' and h come back at the end of
// that step. idid := 0 on success; on failure -7 when the residual was no finite number at every
// point the iteration tried (the corrector's failure on a residual that fails, whatever the
// start), else -12; true when R stopped.
bool dassl_initial_derivative(res_dae R, double* t, double* y, double* yp, double* h,
                              const TDasslArrays& a, std::int32_t* idid, std::int32_t* status) {
  TDasslState& d = dassl;
  const std::int32_t neq = d.neq;
  const double uround = FLOAT_QXS_mp_UROUND;
  double* phi1 = a.col(1);
  double* phi2 = a.col(2);
  const double told = *t;
  const double ynorm = dassl_norm(neq, y, a.wt);
  std::copy(y, y + neq, phi1);
  std::copy(yp, yp + neq, phi2);
  std::int32_t ncf = 0;
  std::int32_t nsf = 0;
  bool finiteSeen = false;  // the residual was a finite number at some point tried
  *idid = 0;
  for (;;) {
    *t = told + *h;
    const double cj = 1.0 / *h;
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = phi1[i] + *h * phi2[i];
      yp[i] = phi2[i];
    }
    bool newMatrix = true;
    bool converged = false;
    bool singular = false;
    double oldnrm = 0.0;
    double s = 1.0e6;
    for (std::int32_t it = 0;; ++it) {
      if (Residual(R, *t, y, yp, a.delta, status)) return true;
      if (!finiteSeen &&
          std::all_of(a.delta, a.delta + neq, [](double v) { return std::isfinite(v); }))
        finiteSeen = true;
      if (newMatrix) {
        std::int32_t ier = 0;
        if (dassl_jacobian(R, *t, y, yp, a.delta, *h, cj, a, &ier, status)) return true;
        newMatrix = false;
        if (ier != 0) {
          singular = true;
          break;
        }
      }
      dassl_solve(a.delta, a);
      for (std::int32_t i = 0; i < neq; ++i) {
        y[i] -= kInitDamping * a.delta[i];
        yp[i] -= kInitDamping * cj * a.delta[i];
      }
      const double delnrm = dassl_norm(neq, a.delta, a.wt);
      if (delnrm <= 100.0 * uround * ynorm) {
        converged = true;
        break;
      }
      if (it == 0) {
        oldnrm = delnrm;
      } else {
        const double rate = std::pow(delnrm / oldnrm, 1.0 / it);
        if (!(rate <= 0.9)) break;
        s = rate / (1.0 - rate);
      }
      if (s * delnrm <= 0.33) {
        converged = true;
        break;
      }
      if (it + 1 >= kInitIters) break;
      if ((it + 1) % kInitMatrixEvery == 0) newMatrix = true;
    }
    if (converged) {
      for (std::int32_t i = 0; i < neq; ++i) a.e[i] = y[i] - phi1[i];
      if (dassl_norm(neq, a.e, a.wt) <= 1.0) return false;
    } else if (singular) {
      ++nsf;
    } else {
      ++ncf;
    }
    // Restore and retry with a quarter of the step.
    *h *= 0.25;
    if (ncf >= 10 || nsf >= 3 || !(std::abs(*h) >= d.hmin)) break;
  }
  *t = told;
  std::copy(phi1, phi1 + neq, y);
  std::copy(phi2, phi2 + neq, yp);
  *idid = finiteSeen ? -12 : -7;
  return false;
}

// One step of the method from TN with step h and order k, on the module data. idid := 1 after a
// successful step; -6 repeated error-test failures, -7 repeated corrector failures, -8 singular
// matrix, -9 corrector failures after repeated error-test failures. true when R stopped.
bool dassl_step(res_dae R, double* y, double* yp, const TDasslArrays& a, std::int32_t* idid,
                std::int32_t* status) {
  TDasslState& d = dassl;
  const std::int32_t neq = d.neq;
  const double uround = FLOAT_QXS_mp_UROUND;
  std::int32_t ncf = 0;
  std::int32_t nsf = 0;
  std::int32_t nef = 0;
  bool incrementsChecked = false;
  const double xold = d.tn;
  // The error test and the order selection weigh the differential components (the first n)
  // when there are any: the algebraic ones follow from them through their equations, and what the
  // corrector leaves of those equations is not an error that a smaller step reduces (a circuit
  // whose transistor switches was held at steps of 1e-7 by it).
  const std::int32_t errN = d.n > 0 ? d.n : neq;
  // R stopped inside the attempt: the time goes back to the last accepted point (the first
  // difference column, which holds its solution, is never changed by an attempt).
  auto stopped = [&]() {
    d.tn = xold;
    return true;
  };
  for (;;) {
    const std::int32_t kp1 = d.k + 1;
    const std::int32_t kp2 = d.k + 2;
    const std::int32_t km1 = d.k - 1;
    if (d.h != d.hold || d.k != d.kold) d.ns = 0;
    d.ns = std::min(d.ns + 1, d.kold + 2);
    const std::int32_t nsp1 = d.ns + 1;
    // Coefficients of the variable-step formulas (only where the history differs).
    if (kp1 >= d.ns) {
      d.beta[1] = 1.0;
      d.alpha[1] = 1.0;
      double temp1 = d.h;
      d.gamma[1] = 0.0;
      d.sigma[1] = 1.0;
      for (std::int32_t i = 2; i <= kp1; ++i) {
        const double temp2 = d.psi[i - 1];
        d.psi[i - 1] = temp1;
        d.beta[i] = d.beta[i - 1] * d.psi[i - 1] / temp2;
        temp1 = temp2 + d.h;
        d.alpha[i] = d.h / temp1;
        d.sigma[i] = (i - 1) * d.sigma[i - 1] * d.alpha[i];
        d.gamma[i] = d.gamma[i - 1] + d.alpha[i - 1] / d.h;
      }
      d.psi[kp1] = temp1;
    }
    double alphas = 0.0;
    double alpha0 = 0.0;
    for (std::int32_t i = 1; i <= d.k; ++i) {
      alphas -= 1.0 / i;
      alpha0 -= d.alpha[i];
    }
    const double cjlast = d.cj;
    d.cj = -alphas / d.h;
    const double ck = std::max(std::abs(d.alpha[kp1] + alphas - alpha0), d.alpha[kp1]);
    // A new matrix when cj moved too far from the one it was built for.
    {
      const double lo = (1.0 - kRateForNewMatrix) / (1.0 + kRateForNewMatrix);
      const double ratio = d.cj / d.cjold;
      if (ratio < lo || ratio > 1.0 / lo) d.jcalc = -1;
      if (d.cj != cjlast) d.s = 100.0;
    }
    // Differences to the new step's spacing.
    for (std::int32_t j = nsp1; j <= kp1; ++j) {
      double* pj = a.col(j);
      for (std::int32_t i = 0; i < neq; ++i) pj[i] *= d.beta[j];
    }
    d.tn += d.h;

    bool converged = false;
    std::int32_t ier = 0;
    double erkm1 = 0.0;
    double erkm2 = 0.0;
    double terkm1 = 0.0;
    double terk = 0.0;
    double est = 0.0;
    std::int32_t knew = d.k;
    // The prediction of y and y' from the differences.
    auto predict = [&]() {
      for (std::int32_t i = 0; i < neq; ++i) {
        y[i] = 0.0;
        yp[i] = 0.0;
      }
      for (std::int32_t j = 1; j <= kp1; ++j) {
        const double* pj = a.col(j);
        for (std::int32_t i = 0; i < neq; ++i) {
          y[i] += pj[i];
          yp[i] += d.gamma[j] * pj[i];
        }
      }
    };
    for (;;) {  // corrector, repeated once with a fresh matrix when a stale one fails
      predict();
      const double pnorm = dassl_norm(neq, y, a.wt);
      std::fill(a.e, a.e + neq, 0.0);
      if (Residual(R, d.tn, y, yp, a.delta, status)) return stopped();
      bool stale = true;
      if (d.jcalc == -1) {
        if (dassl_jacobian(R, d.tn, y, yp, a.delta, d.h, d.cj, a, &ier, status)) return stopped();
        d.cjold = d.cj;
        d.s = 100.0;
        d.jcalc = 1;
        stale = false;
        if (ier != 0) break;
        nsf = 0;
      } else if (d.jcalc == 1) {
        stale = false;
      }
      std::fill(a.e, a.e + neq, 0.0);
      const double temp1 = 2.0 / (1.0 + d.cj / d.cjold);
      double oldnrm = 0.0;
      bool failed = false;
      // The algebraic components' share of the first correction, and the correction before a
      // check's (see below).
      double algebraicFirst = 0.0;
      std::vector<double> lastCorrection;
      for (std::int32_t mIter = 0;; ++mIter) {
        for (std::int32_t i = 0; i < neq; ++i) a.delta[i] *= temp1;
        dassl_solve(a.delta, a);
        for (std::int32_t i = 0; i < neq; ++i) {
          y[i] -= a.delta[i];
          a.e[i] -= a.delta[i];
          yp[i] -= d.cj * a.delta[i];
        }
        const double delnrm = dassl_norm(neq, a.delta, a.wt);
        if (delnrm <= 100.0 * uround * pnorm) {
          converged = true;
          break;
        }
        if (mIter == 0) {
          oldnrm = delnrm;
        } else {
          const double rate = std::pow(delnrm / oldnrm, 1.0 / mIter);
          // Corrections that no longer shrink but swing back and forth (their sum is smaller
          // than the last of them) while those of the differential components are at their
          // rounding level: the iteration goes round at the rounding level of the algebraic
          // equations (an unknown near 0 that an equation ties to a difference of two voltages
          // moves by more than an absolute tolerance of 1e-11 at one rounding of them), where
          // it has converged as far as it can.
          if (!(rate <= 0.9) && errN < neq && delnrm <= 2.0 * oldnrm &&
              dassl_norm(errN, a.delta, a.wt) <= 100.0 * uround * pnorm &&
              dassl_norm(neq, a.e, a.wt) <= delnrm) {
            converged = true;
            break;
          }
          if (!(rate <= 0.9)) {
            failed = true;
            break;
          }
          d.s = rate / (1.0 - rate);
        }
        if (mIter == 0 && errN < neq) algebraicFirst = AlgebraicShare(errN, neq, a.delta, a.wt);
        if (d.s * delnrm <= 0.33) {
          // The error test weighs the differential components only, so what the iteration leaves
          // of the algebraic equations is never looked at again. Where the first correction
          // moved the algebraic components by more than kAlgebraicFirstCorrection, the
          // prediction missed their equations, and the rate on which the iteration would end
          // (assumed from earlier steps, or one ratio that the first correction's size makes
          // small) need not hold for them: on an exponential past its knee (a diode at 0.9 V
          // where it conducts at 0.8 V) a matrix from another point corrects the diode's voltage
          // at a rate of 0.7 to 0.9 a correction while the norm, led by components that converge
          // fast, shrinks, and the point taken leaves the diode's equation unmet by a factor of
          // e^3. The next prediction starts from that point, the next iteration from a worse
          // one, until none converges at any step (-5). So one more correction is computed
          // there; each algebraic component whose rate from the last two leaves more than the
          // bound of its own error makes the iteration go on from the checked point (one
          // correction more than the iterations allow otherwise). Where the components converge,
          // the point is taken as it was, without the check's correction.
          if (errN >= neq || !(algebraicFirst > kAlgebraicFirstCorrection)) {
            converged = true;
            break;
          }
          lastCorrection.assign(a.delta, a.delta + neq);
          if (Residual(R, d.tn, y, yp, a.delta, status)) return stopped();
          for (std::int32_t i = 0; i < neq; ++i) a.delta[i] *= temp1;
          dassl_solve(a.delta, a);
          if (AlgebraicComponentsConverged(errN, neq, a.delta, lastCorrection.data(), a.wt)) {
            converged = true;
            break;
          }
          for (std::int32_t i = 0; i < neq; ++i) {
            y[i] -= a.delta[i];
            a.e[i] -= a.delta[i];
            yp[i] -= d.cj * a.delta[i];
          }
          ++mIter;
          const double rate = std::pow(dassl_norm(neq, a.delta, a.wt) / oldnrm, 1.0 / mIter);
          if (!(rate <= 0.9) || mIter + 1 >= kCorrectorIters + 1) {
            failed = true;
            break;
          }
          d.s = rate / (1.0 - rate);
        } else if (mIter + 1 >= kCorrectorIters) {
          failed = true;
          break;
        }
        if (Residual(R, d.tn, y, yp, a.delta, status)) return stopped();
      }
      if (converged) {
        d.jcalc = 0;
        break;
      }
      (void)failed;
      if (stale) {
        d.jcalc = -1;  // try again with a fresh matrix
        continue;
      }
      // A fresh matrix failed: once per step, whether a column's increment was lost in the
      // residual's rounding; if so, the attempt is made again with the columns mended.
      if (!incrementsChecked) {
        incrementsChecked = true;
        bool changed = false;
        predict();
        if (dassl_check_increments(R, d.tn, y, yp, a, &changed, status)) return stopped();
        if (changed) {
          d.jcalc = -1;
          continue;
        }
      }
      break;
    }

    if (converged) {
      // Error estimates at orders k - 2, k - 1 and k.
      const double enorm = dassl_norm(errN, a.e, a.wt);
      const double erk = d.sigma[d.k + 1] * enorm;
      terk = (d.k + 1) * erk;
      est = erk;
      knew = d.k;
      if (d.k != 1) {
        const double* pkp1 = a.col(kp1);
        for (std::int32_t i = 0; i < neq; ++i) a.delta[i] = pkp1[i] + a.e[i];
        erkm1 = d.sigma[d.k] * dassl_norm(errN, a.delta, a.wt);
        terkm1 = d.k * erkm1;
        if (d.k > 2) {
          const double* pk = a.col(d.k);
          for (std::int32_t i = 0; i < neq; ++i) a.delta[i] += pk[i];
          erkm2 = d.sigma[d.k - 1] * dassl_norm(errN, a.delta, a.wt);
          const double terkm2 = (d.k - 1) * erkm2;
          if (std::max(terkm1, terkm2) <= terk) {
            knew = km1;
            est = erkm1;
          }
        } else if (terkm1 <= 0.5 * terk) {
          knew = km1;
          est = erkm1;
        }
      }
      const double err = ck * enorm;
      if (err <= 1.0) {
        // ---- Successful step: order and step size for the next one ----
        const std::int32_t kdiff = d.k - d.kold;
        d.kold = d.k;
        d.hold = d.h;
        ++d.nst;
        const bool atMax = d.k == kMaxOrder;
        if (knew == km1 || atMax) d.iphase = 1;
        double hnew = d.h;
        bool decided = false;
        if (d.iphase == 0) {
          d.k = kp1;
          d.h = 2.0 * d.h;
          decided = true;
        } else if (knew == km1) {
          d.k = km1;
          est = erkm1;
        } else if (!atMax && !(kp1 >= d.ns || kdiff == 1)) {
          const double* pkp2 = a.col(kp2);
          for (std::int32_t i = 0; i < neq; ++i) a.delta[i] = a.e[i] - pkp2[i];
          const double erkp1 = dassl_norm(errN, a.delta, a.wt) / (d.k + 2);
          const double terkp1 = (d.k + 2) * erkp1;
          bool raise = false;
          if (d.k > 1) {
            if (terkm1 <= std::min(terk, terkp1)) {
              d.k = km1;
              est = erkm1;
            } else if (!(terkp1 >= terk)) {
              raise = true;
            }
          } else if (!(terkp1 >= 0.5 * terk)) {
            raise = true;
          }
          if (raise) {
            d.k = kp1;
            est = erkp1;
          }
        }
        if (!decided) {
          const double r = std::pow(2.0 * est + 0.0001, -1.0 / (d.k + 1));
          if (r >= 2.0) {
            hnew = 2.0 * d.h;
          } else if (r <= 1.0) {
            hnew = d.h * std::max(0.5, std::min(0.9, r));
          }
          d.h = hnew;
        }
        // Differences for the next step (kp1, kp2 of the order just used).
        if (d.kold != kMaxOrder) std::copy(a.e, a.e + neq, a.col(kp2));
        double* pkp1 = a.col(kp1);
        for (std::int32_t i = 0; i < neq; ++i) pkp1[i] += a.e[i];
        for (std::int32_t j = kp1 - 1; j >= 1; --j) {
          double* pj = a.col(j);
          const double* pj1 = a.col(j + 1);
          for (std::int32_t i = 0; i < neq; ++i) pj[i] += pj1[i];
        }
        *idid = 1;
        return false;
      }
    }

    // ---- Failed attempt: restore the differences and the time ----
    d.iphase = 1;
    d.tn = xold;
    for (std::int32_t j = nsp1; j <= kp1; ++j) {
      double* pj = a.col(j);
      const double inv = 1.0 / d.beta[j];
      for (std::int32_t i = 0; i < neq; ++i) pj[i] *= inv;
    }
    for (std::int32_t i = 2; i <= kp1; ++i) d.psi[i - 1] = d.psi[i] - d.h;

    if (converged) {
      // Error test failed.
      ++nef;
      ++d.netf;
      if (nef == 1) {
        d.k = knew;
        const double r = 0.9 * std::pow(2.0 * est + 0.0001, -1.0 / (d.k + 1));
        d.h *= std::max(0.25, std::min(0.9, r));
      } else if (nef == 2) {
        d.k = knew;
        d.h *= 0.25;
      } else {
        d.k = 1;
        d.h *= 0.25;
      }
      if (!(std::abs(d.h) >= d.hmin)) {
        *idid = -6;
        return false;
      }
    } else if (ier != 0) {
      ++nsf;
      ++d.ncfn;
      d.h *= 0.25;
      if (nsf >= 3 || !(std::abs(d.h) >= d.hmin)) {
        *idid = -8;
        return false;
      }
    } else {
      ++ncf;
      ++d.ncfn;
      d.h *= 0.25;
      if (ncf >= 10 || !(std::abs(d.h) >= d.hmin)) {
        *idid = nef >= 3 ? -9 : -7;
        return false;
      }
    }
  }
}

// ---- The driver ----

// The smallest step the method may take at tn: one that still moves t (4 UROUND |tn|), and at
// t = 0 a fixed fraction of the first step. The distance to tout has no part in it: a start
// towards a far tout needs the same small steps through the initial transient as one towards a
// near tout, and a bound from tout refused them (ROBER to 4e10 failed at t = 1e-4).
double StepFloor(const TDasslState& d) {
  return 4.0 * FLOAT_QXS_mp_UROUND * std::max(std::abs(d.tn), d.hfirst);
}

// The driver's answer to a start with tout = t: nothing done, nothing changed.
constexpr std::int32_t kNothingToDo = 4;

// The options of the driver that sddassl uses (INFO(1..11) of the published interface).
struct TDasslInfo {
  std::int32_t v[16];  // [1..15]
};

// The driver: integrates from t towards tout, stopping at rwork(1) (INFO(4)), with the largest
// step rwork(2) (INFO(7)), a consistent y' computed first when INFO(11) = 1. idid := 1..3 on
// success (3: t = tout), -1 500 steps, -2 tolerances enlarged, -3 a weight <= 0, -6..-9 step
// failures, -12 no initial y' (-7 when the residual was no number wherever the initial step
// tried), -(100 + k) input errors (INFO(1) := -1 on every failure);
// kNothingToDo for a start with tout = t.
bool dassl_driver(res_dae R, std::int32_t n, std::int32_t m, double* t, double* y, double* yp,
                  double tout, TDasslInfo& info, double* rtol, double* atol, std::int32_t* idid,
                  double* rwork, std::int32_t lrw, std::int32_t* iwork, std::int32_t liw,
                  std::int32_t iout, solout_ode G, std::int32_t* status) {
  TDasslState& d = dassl;
  const double uround = FLOAT_QXS_mp_UROUND;
  *status = 0;
  if (info.v[1] == -1) return false;  // a failure that no restart has answered: nothing done

  auto inputError = [&](std::int32_t k) {
    *idid = -(100 + k);
    *status = *idid;
    info.v[1] = -1;
    return false;
  };
  for (int i = 2; i <= 11; ++i) {
    if (info.v[i] != 0 && info.v[i] != 1) return inputError(1);
  }
  if (n < 0 || m < 0 || n + m <= 0) return inputError(2);
  const std::int64_t neq = static_cast<std::int64_t>(n) + m;
  const std::int64_t lenrw = 40 + (kMaxOrder + 4) * neq + neq * neq;
  if (lrw < lenrw) return inputError(4);
  if (liw < 20 + neq) return inputError(5);
  if (*rtol < 0.0) return inputError(6);
  if (*atol < 0.0) return inputError(7);
  if (*rtol == 0.0 && *atol == 0.0) return inputError(8);
  if (!std::isfinite(*rtol)) return inputError(6);
  if (!std::isfinite(*atol)) return inputError(7);
  const double tstop = rwork[0];
  const bool start = info.v[1] == 0;
  if (start && tout == *t) {
    // Nothing to integrate: t and y (consistent at t) are the answer.
    *idid = kNothingToDo;
    return false;
  }
  if (info.v[7] == 1 && !(rwork[1] > 0.0)) return inputError(10);
  if (!std::isfinite(tout)) return inputError(11);

  d.n = n;
  d.m = m;
  d.neq = static_cast<std::int32_t>(neq);
  const TDasslArrays a = Arrays(rwork, iwork, d.neq);
  d.hmax = rwork[1];
  d.atol = *atol;

  auto outputs = [&]() {
    rwork[2] = d.h;
    rwork[3] = d.tn;
    rwork[6] = d.hold;
    iwork[6] = d.kold;
    iwork[7] = d.k;
    iwork[10] = d.nst;
    iwork[11] = d.nre;
    iwork[12] = d.nje;
    iwork[13] = d.netf;
    iwork[14] = d.ncfn;
  };
  // Failure after steps: y, y' at TN, t := TN.
  auto failAtTn = [&](std::int32_t code) {
    *idid = code;
    info.v[1] = -1;
    std::copy(a.col(1), a.col(1) + d.neq, y);
    if (d.kold > 0) {
      std::vector<double> scratch(static_cast<std::size_t>(d.neq));
      dassl_interpolate(d.tn, scratch.data(), yp, a);
    }
    *t = d.tn;
    outputs();
    return false;
  };
  auto finish = [&](double tEnd, std::int32_t code) {
    dassl_interpolate(tEnd, y, yp, a);
    *t = tEnd;
    *idid = code;
    outputs();
    return false;
  };

  if (start) {
    if ((tstop - tout) * (tout - *t) < 0.0) return inputError(9);
    d = TDasslState{};
    d.n = n;
    d.m = m;
    d.neq = static_cast<std::int32_t>(neq);
    d.hmax = rwork[1];
    d.atol = *atol;
    d.tn = *t;
    const double tdist = std::abs(tout - *t);
    if (tdist < 4.0 * uround * std::max(std::abs(*t), std::abs(tout))) return inputError(14);
    dassl_weights(d.neq, *rtol, *atol, y, a.wt);
    for (std::int32_t i = 0; i < d.neq; ++i) {
      if (!(a.wt[i] > 0.0)) return inputError(13);
    }
    double ho = 0.001 * tdist;
    const double ypnorm = dassl_norm(d.neq, yp, a.wt);
    if (ypnorm > 0.5 / ho) ho = 0.5 / ypnorm;
    ho = std::copysign(ho, tout - *t);
    if (info.v[7] == 1) {
      const double rh = std::abs(ho) / d.hmax;
      if (rh > 1.0) ho /= rh;
    }
    if (info.v[4] == 1 && (d.tn + ho - tstop) * ho > 0.0) ho = tstop - d.tn;
    d.hfirst = std::abs(ho);
    d.hmin = StepFloor(d);
    if (info.v[11] == 1) {
      std::int32_t iniIdid = 0;
      if (dassl_initial_derivative(R, &d.tn, y, yp, &ho, a, &iniIdid, status)) return true;
      if (iniIdid != 0) {
        *idid = iniIdid;
        info.v[1] = -1;
        *t = d.tn;
        outputs();
        return false;
      }
    }
    d.h = ho;
    d.hfirst = std::abs(ho);
    d.hmin = StepFloor(d);
    d.hold = 0.0;
    d.psi[1] = d.h;
    d.cjold = 1.0 / d.h;
    d.cj = d.cjold;
    d.s = 100.0;
    d.jcalc = -1;
    d.k = 1;
    d.kold = 0;
    d.iphase = 0;
    d.ns = 0;
    double* phi1 = a.col(1);
    double* phi2 = a.col(2);
    for (std::int32_t i = 0; i < d.neq; ++i) {
      phi1[i] = y[i];
      phi2[i] = d.h * yp[i];
    }
    d.nstd = d.nst;
  } else {
    // ---- Continuation: stop tests before any step ----
    if ((*t - tout) * d.h > 0.0) return inputError(11);
    d.nstd = d.nst;
    if (info.v[7] == 1) {
      const double rh = std::abs(d.h) / d.hmax;
      if (rh > 1.0) d.h /= rh;
    }
    if (info.v[4] == 1) {
      if ((d.tn - tstop) * d.h > 0.0) return inputError(15);
      if ((tstop - tout) * d.h < 0.0) return inputError(9);
    }
    if ((d.tn - tout) * d.h >= 0.0) return finish(tout, 3);
    if (info.v[4] == 1) {
      if (std::abs(d.tn - tstop) <= 100.0 * uround * (std::abs(d.tn) + std::abs(d.h)))
        return finish(tstop, 2);
      if ((d.tn + d.h - tstop) * d.h > 0.0) d.h = tstop - d.tn;
    }
  }

  // ---- Step loop ----
  for (;;) {
    if (d.nst - d.nstd >= kStepsPerCall) return failAtTn(-1);
    dassl_weights(d.neq, *rtol, *atol, a.col(1), a.wt);
    for (std::int32_t i = 0; i < d.neq; ++i) {
      if (!(a.wt[i] > 0.0)) return failAtTn(-3);
    }
    const double r = dassl_norm(d.neq, a.col(1), a.wt) * 100.0 * uround;
    if (r > 1.0) {
      *rtol *= r;
      *atol *= r;
      return failAtTn(-2);
    }
    d.hmin = StepFloor(d);
    if (info.v[4] == 1 && (d.tn + d.h - tstop) * d.h > 0.0) d.h = tstop - d.tn;
    std::int32_t stepIdid = 0;
    if (dassl_step(R, y, yp, a, &stepIdid, status)) {
      // R stopped inside a step: y holds the step's trial values, which belong to no point.
      // The point returned is the last one accepted, with its solution.
      std::copy(a.col(1), a.col(1) + d.neq, y);
      *t = d.tn;
      outputs();
      return true;
    }
    if (stepIdid < 0) return failAtTn(stepIdid);
    if (iout != 0) {
      std::int32_t flag = 0;
      G(&d.neq, &d.tn, y, &flag);
      if (flag == -1) {
        *t = d.tn;
        *status = -1;
        outputs();
        return true;
      }
    }
    if ((d.tn - tout) * d.h >= 0.0) return finish(tout, 3);
    if (info.v[4] == 1) {
      if (std::abs(d.tn - tstop) <= 100.0 * uround * (std::abs(d.tn) + std::abs(d.h)))
        return finish(tstop, 2);
      if ((d.tn + d.h - tstop) * d.h > 0.0) d.h = tstop - d.tn;
    }
  }
}

// The input error of a start whose time or tolerances are not finite numbers, else 0. The start
// solvers would spend evaluations on such a problem before the driver refused it.
std::int32_t NonFiniteStartError(double t, double tout, double rtol, double atol) {
  if (!std::isfinite(t)) return -110;
  if (!std::isfinite(tout)) return -111;
  if (!std::isfinite(rtol)) return -106;
  if (!std::isfinite(atol)) return -107;
  return 0;
}

// The input error of arguments that no call can work with, looked at before y, the work arrays
// or the residual are touched (0 when there is none): the sizes against the work arrays'
// lengths, the tolerances (a relative tolerance of 1 or more asks for no accuracy at all), and
// a tout behind t (the largest step tout - t would not be positive).
std::int32_t EntryError(std::int32_t n, std::int32_t m, std::int32_t lrw, std::int32_t liw,
                        double t, double tout, double rtol, double atol) {
  if (n < 0 || m < 0 || static_cast<std::int64_t>(n) + m <= 0) return -102;
  const std::int64_t neq = static_cast<std::int64_t>(n) + m;
  if (lrw < 40 + (kMaxOrder + 4) * neq + neq * neq) return -104;
  if (liw < 20 + neq) return -105;
  if (const std::int32_t notFinite = NonFiniteStartError(t, tout, rtol, atol)) return notFinite;
  if (rtol < 0.0 || rtol >= 1.0) return -106;
  if (atol < 0.0) return -107;
  if (rtol == 0.0 && atol == 0.0) return -108;
  if (tout < t) return -110;
  return 0;
}

// ---- The export's data between calls ----
struct TSddasslSettings {
  TDasslInfo info;
  std::int32_t idid;
  std::int32_t retries;
};
TSddasslSettings sddassl_settings{};
bool sddassl_busy = false;  // a call of sddassl is running

// The status of a call made from inside R or G of a running call.
constexpr std::int32_t kSddasslBusy = -116;

}  // namespace

void IMPLICIT_QXS_mp_sddassl(res_dae R, const int32_t* n, const int32_t* m, double* y, double* t,
                             const double* tout, int32_t* state, double* rtol, double* atol,
                             const int32_t* lrw, double* rwork, const int32_t* liw, int32_t* iwork,
                             const int32_t* iout, solout_ode G, int32_t* status) noexcept {
  TSddasslSettings& s = sddassl_settings;
  // Called from inside R or G of its own running call: refused at once, with the method's data
  // (which the running call still works on) and the caller's arrays untouched.
  if (sddassl_busy) {
    *status = kSddasslBusy;
    *state = 1;
    return;
  }
  const mathqxs::TBusyScope busy(sddassl_busy);
  const std::int32_t nn = *n;
  const std::int32_t mm = *m;
  const std::int64_t neq = static_cast<std::int64_t>(nn) + mm;
  // Arguments no call can work with are refused first, before y or the work arrays are read
  // and anything is allocated: the next call starts afresh.
  if (const std::int32_t refused = EntryError(nn, mm, *lrw, *liw, *t, *tout, *rtol, *atol)) {
    s.info.v[1] = -1;
    s.idid = refused;
    *status = refused;
    *state = 1;
    return;
  }
  // A continuation to where it stands: nothing to integrate, the integration kept as it is.
  if (*state == 0 && *tout == *t) {
    *status = 0;
    return;
  }
  std::vector<double> yp(static_cast<std::size_t>(neq), 0.0);
  // The method's counters where this call begins (a start clears them).
  const std::int32_t nstAtEntry = *state == 1 ? 0 : dassl.nst;
  const std::int32_t ncfnAtEntry = *state == 1 ? 0 : dassl.ncfn;

  if (*state == 1) {
    *state = 0;
    s.info = TDasslInfo{};
    s.info.v[4] = 1;
    s.info.v[7] = 1;
    s.info.v[11] = 1;
    // A start value that is not finite gives a weight that is no number (-113), refused before
    // the start solvers spend their evaluations on it.
    std::int32_t refused = 0;
    if (neq > 0 &&
        !std::all_of(y, y + neq, [](double v) { return std::isfinite(v); })) {
      refused = -113;
    }
    if (refused != 0) {
      s.info.v[1] = -1;
      s.idid = refused;
      *status = refused;
      *state = 1;
      return;
    }
    if (nn >= 0 && mm > 0 && *lrw >= 40 + 9 * neq + neq * neq && *liw >= 20 + neq) {
      // Consistent algebraic values; the start solvers' data lie in the work arrays ahead of
      // the method's own.
      const std::size_t un = static_cast<std::size_t>(neq);
      const mathqxs::TDaeStartWork work{rwork, rwork + un * un, rwork + un * un + un, iwork,
                                        yp.data()};
      const mathqxs::TDaeStartResult started = mathqxs::dae_consistent_start(
          R, nn, mm, *t, y, *rtol, work, mathqxs::TDaeStopCodes::kStatus2And22, state, status);
      if (started.outcome == mathqxs::TDaeStartOutcome::kStopped) {
        // The option vector is that of a start that never ran: a continuation would start the
        // method on unsolved algebraic values. The next call starts afresh.
        *state = 1;
        return;
      }
    }
    *status = 0;
    if (neq > 0 && *lrw >= neq) std::fill(rwork, rwork + neq, 0.0);
    std::fill(yp.begin(), yp.end(), 0.0);
    // The initial y' guess: the differential components' derivatives, which the residual gives
    // at y' = 0 (its first n components are f(t, y) - y'); the algebraic ones stay 0. Started
    // from y' = 0 instead, the difference increment of a component that starts at 0 is only
    // sqrt(UROUND) atol, which the residual's rounding loses: the first iteration matrix is
    // then singular and the start fails.
    if (nn > 0 && mm >= 0 && *lrw >= 40 + 9 * neq + neq * neq) {
      std::vector<double> zero(static_cast<std::size_t>(neq), 0.0);
      std::vector<double> f(static_cast<std::size_t>(neq), 0.0);
      std::int32_t nArg = nn;
      std::int32_t mArg = mm;
      R(&nArg, &mArg, t, y, zero.data(), f.data(), status);
      if (*status != 0) {
        *state = 1;
        return;
      }
      std::copy(f.begin(), f.begin() + nn, yp.begin());
      // The algebraic ones from the algebraic equations when they can be formed: started from
      // 0, a quickly moving algebraic component leaves the initial step's iteration no
      // consistent point at a tight tolerance.
      *status = mathqxs::dae_algebraic_derivatives(R, nn, mm, *t, *tout - *t, y, yp.data(), *atol);
      if (*status != 0) {
        *state = 1;
        return;
      }
    }
  }
  if (*lrw >= 2) {
    rwork[0] = *tout;
    rwork[1] = *tout - *t;
  }
  s.retries = 0;
  std::int32_t toleranceRetries = 0;
  for (;;) {
    const bool stopped = dassl_driver(R, nn, mm, t, y, yp.data(), *tout, s.info, rtol, atol,
                                      &s.idid, rwork, *lrw, iwork, *liw, *iout, G, status);
    if (s.info.v[1] == 0) s.info.v[1] = 1;
    if (s.info.v[11] == 1) s.info.v[11] = 0;
    if (stopped || s.idid < -100) {
      // A stop by R or G, or an input error: the next call starts afresh. A call without
      // restart after a refused start has no problem to continue: it is refused again.
      if (!stopped) *status = s.idid;
      *state = 1;
      return;
    }
    if (s.retries > 0 && s.idid != -1) s.retries = 0;
    switch (s.idid) {
      case 1:
      case 2:
      case 3:
        *status = 0;
        return;
      case kNothingToDo:
        *status = 0;
        *state = 1;
        return;
      case -1:
        if (s.retries < 3) {
          ++s.retries;
          s.info.v[1] = 1;
          continue;
        }
        // A call whose corrector failed at a quarter of its steps or more has not met a long
        // stretch but a residual that chatters: calling again would creep on the same way. The
        // failure is held like the other step failures.
        if ((dassl.ncfn - ncfnAtEntry) * kChatterShare >= dassl.nst - nstAtEntry) {
          s.idid = -7;
          s.info.v[1] = -1;
          *status = -5;
          return;
        }
        *state = 1;
        *status = -3;
        return;
      case -2:
        if (*rtol < 1.0e-4 && toleranceRetries < kMaxToleranceRetries) {
          ++toleranceRetries;
          s.info.v[1] = 1;
          continue;
        }
        *status = -2;
        return;
      case -3:
        *status = -10;
        return;
      case -6:
        *status = -4;
        return;
      case -7:
        *status = -5;
        return;
      case -8:
        *status = -6;
        return;
      case -9:
        *status = -8;
        return;
      case -12:
        *status = -7;
        return;
      default:
        return;
    }
  }
}
