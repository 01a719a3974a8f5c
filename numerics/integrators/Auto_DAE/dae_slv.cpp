// Module DAE_SLV: the linearly implicit BDF integration of A y' = g(t, y) (driver
// dae_lsode_driver, step dae_lsode_step, iteration matrix dae_jacobian) on the ODEPACK solver
// state, and the export auto_dae that runs it call by call after a consistent start.
// Integrators layer. Owns auto_dae's settings and retry marks (module storage); the integration
// itself lives in the ODEPACK solver state of LSODE_AB_QXS.
//
// The residual is R(t, y, s) = g(t, y) - A s with A = diag(1 (n times), 0 (m times)). In the
// Nordsieck form of the BDF method of order q the step's unknown is the correction e (scaled
// like h y'): y = YH(., 1) + l0 e and h y' = YH(., 2) + e. Newton's method on R(y, (YH(., 2) +
// e) / h) = 0 with the matrix P = A - h l0 dg/dy gives the corrections P x = h R.
//
// Driver (one call):
//   start (ISTATE 1):   options, layout, YH := (y, H0 y'(0)), error weights, H0
//   continue (2 or 3):  stop tests at tout / TCRIT before any step
//   loop:  MXSTEP test; weights; G (not at a start); accuracy test; dae_lsode_step;
//          stop tests of ITASK
#include "integrators/Auto_DAE/dae_slv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Float/float_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "integrators/DAE_slv/Implicit/nae_implicit_start.h"
#include "integrators/ODE_slv/lsode/lsode_ab_impl.h"
#include "mathqxs_impl.h"

namespace mathqxs::odepack {

namespace {

constexpr std::int32_t kDefaultMxstep = 500;
constexpr std::int32_t kDefaultMxhnil = 10;
// The rate at which a matrix from an earlier step may meet the algebraic equations (the
// shrinking of their share of the correction from one iteration to the next).
constexpr double kCreepingRate = 0.25;
// A first correction this many times the convergence bound: the prediction missed the algebraic
// equations in their nonlinear range (see the corrector).
constexpr double kNonlinearFirstCorrection = 10.0;
// The largest ratio of two corrections on which the corrector with a fresh matrix ends after a
// large algebraic first correction; a larger one is checked by a further correction (see the
// corrector).
constexpr double kSingleRatio = 0.2;
// The checked iteration (see the corrector): it ends on a correction above kCheckedLast times the
// convergence bound and above kCheckedRatio times the correction before (where Newton's method has
// not shown its quadratic convergence), and the check's correction must stay below kCheckRatio
// times the last.
constexpr double kCheckedLast = 0.1;
constexpr double kCheckedRatio = 0.03;
constexpr double kCheckRatio = 0.5;
// The least difference increment of an algebraic unknown, in roundings of a component of size 1
// (see dae_jacobian): the column then errs by about a thousandth where the unknown enters the
// residual only through a sum with such a component.
constexpr double kVisibleRoundings = 1000.0;
// The rate at which a fresh matrix meets the algebraic equations that makes the matrix take that
// least increment from then on (see dae_jacobian).
constexpr double kSwingRate = 0.9;
// Coarse tolerances (rtol above kCoarseRtol or atol above kCoarseAtol): the error test of the
// differential components lets a step pass over a brief change of the algebraic unknowns, and each
// step is checked at its middle (see the step), where the algebraic equations must not be missed
// by more than kMiddleMiss tolerance units.
constexpr double kCoarseRtol = 1e-3;
constexpr double kCoarseAtol = 1e-4;
constexpr double kMiddleMiss = 10.0;
// The tolerance units of the algebraic components' own error test (see the step): a guard against
// unknowns read far off between long steps, loose enough that what the corrector leaves of their
// equations at tight tolerances does not hold the steps down.
constexpr double kAlgebraicErrorShare = 1000.0;

// The residual's call data for one driver call: the system's split and the residual.
struct TDaeCall {
  res_dae R;
  std::int32_t n;  // differential components (A has ones in the first n diagonal places)
  std::int32_t m;  // algebraic components
  double atol;     // absolute tolerance: the least increment of the difference matrix
  double rtol;     // relative tolerance (the check of the middle of a step, see the step)
};

// R(t, y, s) into r. The residual's status is rstat (the value given to R on entry; R may
// change it). Returns true when R asked to stop (a value above 1).
bool CallResidual(const TDaeCall& c, double t, const double* y, const double* s, double* r,
                  std::int32_t* rstat) {
  ++ode_solver_state.nfe;
  c.R(&c.n, &c.m, &t, y, s, r, rstat);
  return *rstat > 1;
}

inline double* Col(double* yh, std::int32_t nyh, std::int32_t j) {
  return yh + static_cast<std::size_t>(j - 1) * nyh;
}

// Advances (sign 1) or retracts (sign -1) the history array by one step (Pascal triangle).
void ShiftHistory(double* yh, std::int32_t nyh, std::int32_t nq, int sign) {
  const std::int32_t nqnyh = nq * nyh;
  for (std::int32_t jb = 1; jb <= nq; ++jb) {
    for (std::int32_t i = nqnyh - jb * nyh; i < nqnyh; ++i) yh[i] += sign * yh[i + nyh];
  }
}

inline double StepRatio(double c, double small, double d, double exponent) {
  return 1.0 / (c * std::pow(d, exponent) + small);
}

// Whether the difference matrix's algebraic columns take the least increment of
// kVisibleRoundings (see dae_jacobian): set for the rest of the problem once a fresh matrix met
// the algebraic equations at a rate of kSwingRate or more (the rounding shows as corrections that
// do not shrink at all), cleared at its start. Module storage beside the ODEPACK common, as
// dae_non_finite.
bool dae_algebraic_floor = false;

// The iteration matrix P = A - h EL0 dg/dy at (TN, y, s) and its LU factors in WM (from WM(3)),
// with the residual there in r (the corrector's first residual). Column j by a forward
// difference with the increment max(sqrt(UROUND) |y_j|, R0 / EWT_j), R0 = 1000 |h| UROUND N
// ||s|| (||s|| the weighted RMS norm of the predicted derivative; R0 := 1 when it is 0); for an
// algebraic unknown, once dae_algebraic_floor is set, at least min(1 / EWT_j, kVisibleRoundings
// UROUND max(1, |y_j|)). rtem is work (N). The first evaluation gets status -1, the following
// ones what R left. IERPJ := 1 on a zero pivot. Returns true when R asked to stop.
bool dae_jacobian(const TDaeCall& c, double* y, const double* s, const double* ewt, double* r,
                  double* rtem, double* wm, std::int32_t* iwm, std::int32_t* rstat) {
  TOdeSolverState& st = ode_solver_state;
  const std::int32_t n = st.n;
  ++st.nje;
  st.ierpj = 0;
  *rstat = -1;
  if (CallResidual(c, st.tn, y, s, r, rstat)) return true;
  const double hl0 = st.h * st.el0;
  double* pm = wm + 2;
  if (st.miter == 2) {
    const double fac = ode_rms_norm(n, s, ewt);
    double r0 = 1000.0 * std::abs(st.h) * st.uround * n * fac;
    if (r0 == 0.0) r0 = 1.0;
    const double srur = wm[0];
    const double visible = kVisibleRoundings * st.uround;
    for (std::int32_t j = 0; j < n; ++j) {
      const double yj = y[j];
      double inc = std::max(srur * std::abs(yj), r0 / ewt[j]);
      // An algebraic unknown near 0 that the equations add to components of size 1 (a node
      // voltage beside a capacitor's voltage of 6 V) changes the residual by a few roundings of
      // that sum at the increment above: its column comes out off by a factor such as two. The
      // algebraic rows' corrections do not shrink with the step, so the corrector then swings
      // between two points at every step size and the run ends in repeated convergence failures.
      // Once a fresh matrix has shown that, its increment is at least the lesser of its error
      // weight and kVisibleRoundings roundings of a component of size 1 (or of its own size).
      if (j >= c.n && dae_algebraic_floor)
        inc = std::max(inc, std::min(1.0 / ewt[j], visible * std::max(1.0, std::abs(yj))));
      double* column = pm + static_cast<std::size_t>(j) * n;
      // A component near 0 beside others of size 1 (a conservation law y1 + y2 + y3 - 1) may
      // change the residual by less than its rounding: the column then comes out exactly zero.
      // It is taken once more with the increment of a component of size 1 (at least the
      // absolute tolerance).
      for (int attempt = 0; attempt < 2; ++attempt) {
        y[j] = yj + inc;
        inc = y[j] - yj;
        const bool stop = CallResidual(c, st.tn, y, s, rtem, rstat);
        y[j] = yj;
        if (stop) return true;
        const double f = -hl0 / inc;
        bool lost = true;
        for (std::int32_t i = 0; i < n; ++i) {
          column[i] = (rtem[i] - r[i]) * f;
          if (column[i] != 0.0) lost = false;
        }
        const double wider = std::max(srur * std::max(1.0, std::abs(yj)), c.atol);
        if (!lost || !(wider > inc)) break;
        inc = wider;
      }
    }
  } else {
    // MITER 1: the user matrix is an empty placeholder, so dg/dy counts as 0.
    std::fill(pm, pm + static_cast<std::size_t>(n) * n, 0.0);
  }
  // A: ones on the first n diagonal places.
  for (std::int32_t i = 0; i < c.n; ++i) pm[static_cast<std::size_t>(i) * n + i] += 1.0;
  *rstat = 1;
  std::int32_t ier = 0;
  LINPACK_QXS_mp_dgefa(pm, &st.n, &st.n, iwm + 20, &ier);
  if (ier != 0) st.ierpj = 1;
  return false;
}

// Trial points of the steps at which the residual was no finite number, since the solution last
// got past such a point: how many in a row, and the earliest of them. A residual that is no number
// beyond some time (a root of a negative value, an overflow) cuts every step that reaches it, and
// the solution creeps towards that time in ever smaller steps that each succeed; counted only
// within one step, that takes thousands of residuals and ends as too much work. The solver's
// history belongs to the ODEPACK common; this belongs to the step routine beside it.
struct TNonFiniteTrials {
  std::int32_t count = 0;
  double at = 0.0;
};
TNonFiniteTrials dae_non_finite;

// Corrector failures of the solver since the library was loaded (a residual that was no number
// included): the driver compares their growth over a call with the steps taken.
std::int64_t dae_corrector_failures = 0;

// A call that uses up its steps with a corrector failure at one step in kChatterShare or more
// meets a residual that chatters (switches between values as the solution crosses a point,
// where no step size lets the corrector converge twice in a row): about one attempt in two or
// three fails there, while a long stretch of a smooth problem fails a few in a hundred.
constexpr std::int64_t kChatterShare = 4;

// The largest magnitude each algebraic unknown had at the accepted steps of the problem (N
// entries, the first n unused; cleared at its start): the scale of the check of a step's middle,
// so that an unknown that is near 0 at times (a diode's current while it blocks) is not held to
// its error weight there.
std::vector<double> dae_algebraic_scale;

bool AllFinite(const double* v, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Makes the algebraic components of y (N = n + m, the last m) meet their equations at t, the
// differential ones held, by Newton's method with a fresh difference Jacobian at every iteration
// and the step halved until the residuals' sum of squares falls; ends when a whole Newton step is
// below a hundredth of the error weights (ewt holds their reciprocals, as the step routine's). y
// keeps its values unless a point with smaller residuals was found. Returns true when R asked to
// stop. From a point far beyond an exponential's knee each Newton step comes down by about one
// thermal voltage, so such a point needs dozens of iterations.
bool MeetAlgebraicEquations(const TDaeCall& c, double t, double* y, const double* ewt) {
  constexpr int kIterations = 100;  // the iterations end early where the steps become small
  constexpr int kHalvings = 30;
  const std::int32_t n = c.n + c.m;
  const std::int32_t m = c.m;
  const std::size_t um = static_cast<std::size_t>(m);
  std::vector<double> zero(static_cast<std::size_t>(n), 0.0), r(static_cast<std::size_t>(n)),
      rt(static_cast<std::size_t>(n)), trial(y, y + n), jac(um * um), d(um);
  std::vector<std::int32_t> ipvt(um);
  auto residual = [&](const double* at, double* into, bool* finite) {
    std::int32_t rstat = 1;
    const bool stop = CallResidual(c, t, at, zero.data(), into, &rstat);
    *finite = AllFinite(into + c.n, m);
    return stop;
  };
  auto sumOfSquares = [&](const double* v) {
    double sum = 0.0;
    for (std::int32_t i = c.n; i < n; ++i) sum += v[i] * v[i];
    return sum;
  };
  bool finite = false;
  if (residual(y, r.data(), &finite)) return true;
  if (!finite) return false;
  const double srur = std::sqrt(FLOAT_QXS_mp_UROUND);
  for (int it = 0; it < kIterations; ++it) {
    for (std::int32_t j = 0; j < m; ++j) {
      const std::int32_t k = c.n + j;
      const double yk = y[k];
      const double inc = srur * std::max(std::abs(yk), 1.0 / ewt[k]);
      trial[k] = yk + inc;
      if (residual(trial.data(), rt.data(), &finite)) return true;
      trial[k] = yk;
      if (!finite) return false;
      for (std::int32_t i = 0; i < m; ++i)
        jac[static_cast<std::size_t>(j) * um + i] = (rt[c.n + i] - r[c.n + i]) / inc;
    }
    std::int32_t info = 0;
    LINPACK_QXS_mp_dgefa(jac.data(), &m, &m, ipvt.data(), &info);
    if (info != 0) return false;
    for (std::int32_t i = 0; i < m; ++i) d[i] = -r[c.n + i];
    const std::int32_t job = 0;
    LINPACK_QXS_mp_dgesl(jac.data(), &m, &m, ipvt.data(), d.data(), &job);
    const double phi = sumOfSquares(r.data());
    double lambda = 1.0;
    bool taken = false;
    for (int k = 0; k < kHalvings && !taken; ++k, lambda *= 0.5) {
      for (std::int32_t i = 0; i < m; ++i) trial[c.n + i] = y[c.n + i] + lambda * d[i];
      if (residual(trial.data(), rt.data(), &finite)) return true;
      taken = finite && sumOfSquares(rt.data()) <= (1.0 - 1e-4 * lambda) * phi;
    }
    if (!taken) {
      std::copy(y, y + n, trial.begin());
      return false;
    }
    lambda *= 2.0;  // the factor of the step taken
    // The Newton step's size decides, when it was taken whole.
    double size = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
      const double w = d[i] * ewt[c.n + i];
      size += w * w;
    }
    if (lambda < 1.0) size = std::numeric_limits<double>::infinity();
    std::copy(trial.begin(), trial.end(), y);
    std::copy(rt.begin(), rt.end(), r.begin());
    if (std::sqrt(size / m) <= 0.01) break;
  }
  return false;
}

// One step of the BDF method on the solver state: KFLAG 0 after a successful step, -1 after
// repeated error-test failures, -2 after repeated convergence failures. y and s are work (N):
// the corrected solution and derivative at TN on success. Returns true when R asked to stop
// (the prediction is then taken back: TN and the history array hold the last accepted point).
bool dae_lsode_step(const TDaeCall& c, double* y, double* yh, std::int32_t nyh, const double* ewt,
                    double* s, double* savr, double* acor, double* wm, std::int32_t* iwm) {
  TOdeSolverState& st = ode_solver_state;
  const std::int32_t n = st.n;
  auto col = [yh, nyh](std::int32_t j) { return Col(yh, nyh, j); };
  std::int32_t rstat = 1;
  // The error test and the order selection weigh the differential components (the first c.n)
  // when there are any: the algebraic ones follow from them through their equations, and what the
  // corrector leaves of those equations is not an error that a smaller step reduces. The
  // algebraic ones are weighed too, at kAlgebraicErrorShare tolerance units of the larger of their
  // value and their scale in the run: where the differential components pass steps of any length
  // (a state growing linearly), an unknown that is no polynomial of them (its sine) would else be
  // read between the steps far off its equation.
  const std::int32_t errN = c.n > 0 ? c.n : n;
  auto errorNorm = [&](const double* v) {
    const double differential = ode_rms_norm(errN, v, ewt);
    if (c.n == 0 || c.m == 0 || dae_algebraic_scale.size() != static_cast<std::size_t>(n))
      return differential;
    double sum = 0.0;
    for (std::int32_t i = c.n; i < n; ++i) {
      const double scale = std::max(std::abs(y[i]), dae_algebraic_scale[i]);
      const double e = v[i] / (kAlgebraicErrorShare * (c.rtol * scale + c.atol));
      sum += e * e;
    }
    return std::max(differential, std::sqrt(sum / c.m));
  };

  st.kflag = 0;
  const double told = st.tn;
  std::int32_t ncf = 0;
  st.ierpj = 0;
  st.iersl = 0;
  st.jcur = 0;
  st.icf = 0;
  double rh = 1.0;
  double dsm = 0.0;
  double delp = 0.0;
  // Work for the algebraic equations' share of a correction (empty without them).
  std::vector<double> algebraic(c.m > 0 ? static_cast<std::size_t>(n) : 0u);

  // Coefficients of order NQ.
  auto setCoefficients = [&]() {
    for (std::int32_t i = 1; i <= st.l; ++i) st.el[i] = st.elco[st.nq][i];
    st.nqnyh = st.nq * nyh;
    st.rc = st.rc * st.el[1] / st.el0;
    st.el0 = st.el[1];
    st.conit = 0.5 / (st.nq + 2);
  };
  // Rescales YH to the step h * rh (rh bounded by RMAX, HMIN and HMAX).
  auto rescale = [&](double ratio) {
    ratio = std::max(ratio, st.hmin / std::abs(st.h));
    ratio = std::min(ratio, st.rmax);
    ratio = ratio / std::max(1.0, std::abs(st.h) * st.hmxi * ratio);
    double r = 1.0;
    for (std::int32_t j = 2; j <= st.l; ++j) {
      r *= ratio;
      double* cj = col(j);
      for (std::int32_t i = 0; i < n; ++i) cj[i] *= r;
    }
    st.h *= ratio;
    st.rc *= ratio;
    st.ialth = st.l;
  };

  if (st.jstart == 0) {
    dae_non_finite = TNonFiniteTrials{};
    dae_algebraic_floor = false;
    dae_algebraic_scale.assign(static_cast<std::size_t>(n), 0.0);
    st.lmax = st.maxord + 1;
    st.nq = 1;
    st.l = 2;
    st.ialth = 2;
    st.rmax = 10000.0;
    st.rc = 0.0;
    st.el0 = 1.0;
    st.crate = 0.7;
    st.hold = st.h;
    st.meo = st.meth;
    st.nslp = 0;
    st.ipup = st.miter;
    ode_method_coeffs(st.meth, st.elco, st.tesco);
    setCoefficients();
  } else if (st.jstart < 0) {
    if (st.jstart == -1) {
      st.ipup = st.miter;
      st.lmax = st.maxord + 1;
      if (st.ialth == 1) st.ialth = 2;
      if (st.nq > st.maxord) {
        st.nq = st.maxord;
        st.l = st.lmax;
        setCoefficients();
      }
    }
    if (st.h != st.hold) {
      const double ratio = st.h / st.hold;
      st.h = st.hold;
      rescale(ratio);
    }
  }

  // R stopped inside the attempt: the prediction is taken back, so that the history array
  // (and TN) hold the last accepted point again.
  auto stopped = [&]() {
    st.tn = told;
    ShiftHistory(yh, nyh, st.nq, -1);
    return true;
  };

  for (;;) {  // attempts
    // ---- Predict ----
    if (std::abs(st.rc - 1.0) > st.ccmax) st.ipup = st.miter;
    if (st.nst >= st.nslp + st.msbp) st.ipup = st.miter;
    st.tn += st.h;
    ShiftHistory(yh, nyh, st.nq, 1);

    bool converged = false;
    bool nonFinite = false;  // the residual at a trial point was no finite number
    bool retryFresh = true;
    while (retryFresh) {
      retryFresh = false;
      const double* y1 = col(1);
      const double* y2 = col(2);
      for (std::int32_t i = 0; i < n; ++i) {
        y[i] = y1[i];
        s[i] = y2[i] / st.h;
      }
      bool failedResidual = false;
      if (st.ipup > 0) {
        if (dae_jacobian(c, y, s, ewt, savr, acor, wm, iwm, &rstat)) return stopped();
        st.ipup = 0;
        st.rc = 1.0;
        st.nslp = st.nst;
        st.crate = 0.7;
        st.jcur = 1;
        if (st.ierpj != 0) break;  // singular: convergence failure
        if (rstat == -2 || rstat == -3) failedResidual = true;
        rstat = 1;
      } else {
        rstat = 1;
        if (CallResidual(c, st.tn, y, s, savr, &rstat)) return stopped();
        if (rstat == -2 || rstat == -3) failedResidual = true;
      }
      if (!AllFinite(savr, n)) nonFinite = true;
      if (failedResidual || nonFinite) break;
      std::fill(acor, acor + n, 0.0);
      // The algebraic residuals' share of the correction at the iteration before (weighted;
      // 0 before the first).
      double algebraicBefore = 0.0;
      double firstDel = 0.0;  // the first correction of this iteration (weighted)
      double algebraicFirst = 0.0;  // the algebraic equations' share of it
      // The iteration would have ended on the last correction, and the next one is computed
      // to check the rate (see below).
      bool checking = false;
      for (std::int32_t mIter = 0;; ++mIter) {
        for (std::int32_t i = 0; i < n; ++i) savr[i] *= st.h;
        // The algebraic rows of the matrix are -h EL0 dg/dy at the h EL0 it was built with; RC
        // times that now. Their residuals are divided by RC, so that the corrections of the
        // algebraic unknowns are not off by the change of the step.
        if (st.rc != 1.0) {
          for (std::int32_t i = c.n; i < n; ++i) savr[i] /= st.rc;
        }
        // How much of the algebraic equations' share of the correction the last iteration left:
        // with a matrix whose algebraic rows came from an earlier point of a strongly nonlinear
        // equation (a diode's exponential), the iteration creeps on them, while its corrections
        // as a whole shrink fast because the first one also took the prediction's error of the
        // smooth components. A share below a thousandth of the convergence bound is rounding.
        double algebraicRate = 0.0;
        if (c.m > 0) {
          std::fill(algebraic.begin(), algebraic.begin() + c.n, 0.0);
          std::copy(savr + c.n, savr + n, algebraic.begin() + c.n);
          lsode_solve(wm, iwm, algebraic.data(), acor);
          const double share = ode_rms_norm(n, algebraic.data(), ewt);
          const double noise = 1e-3 * st.tesco[st.nq][2] * st.conit;
          if (mIter > 0 && algebraicBefore > noise) algebraicRate = share / algebraicBefore;
          if (st.jcur == 1 && algebraicRate >= kSwingRate) dae_algebraic_floor = true;
          if (mIter == 0) algebraicFirst = share;
          algebraicBefore = share;
        }
        lsode_solve(wm, iwm, savr, acor);
        if (st.iersl != 0) break;
        const double del = ode_rms_norm(n, savr, ewt);
        if (checking) {
          // The check's correction is not applied when the rate holds, so that the point (and
          // with it the error estimate) is the one the iteration ended on.
          if (del <= kCheckRatio * delp) {
            converged = true;
            dsm = errorNorm(acor) / st.tesco[st.nq][2];
            break;
          }
          // The corrections do not shrink as Newton's method does: the point is not taken, and
          // the step fails to converge (with a matrix from an earlier step, once more with a
          // fresh one).
          if (st.jcur == 0 && st.miter != 0) {
            st.icf = 1;
            st.ipup = st.miter;
            retryFresh = true;
          }
          break;
        }
        for (std::int32_t i = 0; i < n; ++i) {
          acor[i] += savr[i];
          y[i] = y1[i] + st.el[1] * acor[i];
          s[i] = (y2[i] + acor[i]) / st.h;
        }
        if (mIter != 0) st.crate = std::max({0.2 * st.crate, del / delp, algebraicRate});
        // What the iteration leaves of an algebraic unknown's error is not an error of this step
        // alone: the algebraic equations stay unmet by as much, and the next step's correction,
        // taken for its local error however small the step, fails its error test. So with
        // algebraic equations the iteration is trusted only as far as it has shown itself:
        // - with a matrix from an earlier step, a first correction ends the iteration only when it
        //   is negligible (the rate measured while the matrix was fresh says little of it now);
        // - what is left after the last correction is taken as rate / (1 - rate) times it (the
        //   sum of the corrections still to come), and a rate of 0.9 or more does not converge:
        //   with a matrix from an earlier step, that brings a fresh one.
        const double bound = st.tesco[st.nq][2] * st.conit;
        double dcon = del * std::min(1.0, 1.5 * st.crate) / bound;
        if (c.m > 0) {
          const double rate = std::max(st.crate, st.jcur == 0 && mIter == 0 ? 0.2 : 0.0);
          dcon = rate < 0.9 ? del * rate / (1.0 - rate) / bound : 2.0;
          if (st.jcur == 0 && mIter == 0 && del > 1e-4 * bound) dcon = 2.0;
          // A first correction far beyond the bound says the prediction missed the algebraic
          // equations where they are strongly nonlinear (an exponential, as a diode turns on or
          // off): there a ratio of two corrections says little of the rate (the second may be a
          // tenth of the first and the third as large as the second), and a point accepted on
          // it leaves the equations unmet by far more than the tolerance, which no later step
          // repairs. The iteration goes on until a correction is within the bound by itself.
          if (mIter == 0) firstDel = del;
          if (firstDel > kNonlinearFirstCorrection * bound && del > bound) dcon = 2.0;
          // With a fresh matrix and an algebraic first correction beyond the bound, the
          // iteration does not end on the first correction (whose rate is only assumed), nor on
          // one ratio of corrections above kSingleRatio: the next correction shows whether the
          // rate holds. On an exponential far beyond its knee (a diode at 4 V where it conducts
          // at 0.7 V) each correction moves the unknown by less than one thermal voltage, the
          // first ratio is 1/e and the later ones tend to 1; a point accepted there leaves the
          // equation unmet by dozens of orders of magnitude, and the error test, which weighs the
          // differential components, passes it. Where Newton's method converges as it should
          // (ratios of a few hundredths) nothing changes.
          if (st.jcur == 1 && algebraicFirst > bound &&
              (mIter == 0 || (mIter == 1 && del > kSingleRatio * delp)))
            dcon = 2.0;
        }
        // A matrix from an earlier step that corrects the algebraic equations at a rate above
        // kCreepingRate is replaced at once: what it leaves would be taken for a step's error.
        const bool creeping = c.m > 0 && st.jcur == 0 && algebraicRate > kCreepingRate;
        // After an algebraic first correction beyond the bound, an iteration that would end on
        // one ratio of corrections, with a last correction that is not small (see
        // kCheckedLast, kCheckedRatio), is checked by one more correction, which must come out
        // below kCheckRatio times the last. On an exponential far past its knee (a diode at 20 V
        // where it conducts at 0.7 V) every correction moves the unknown by about one thermal
        // voltage; at a coarse tolerance that is within the bound by itself, and one ratio can be
        // small where the first correction also took the prediction's error, while the equation
        // stays unmet by hundreds of orders of magnitude. Where Newton's method converges, the
        // check's correction is far smaller than the last, and the point is taken as it was.
        const bool check = c.m > 0 && dcon <= 1.0 && !creeping && mIter == 1 &&
                           algebraicFirst > bound && del > kCheckedLast * bound &&
                           del > kCheckedRatio * delp;
        if (check) {
          checking = true;
        } else if (dcon <= 1.0 && !creeping) {
          converged = true;
          dsm = errorNorm(acor) / st.tesco[st.nq][2];
          break;
        }
        if (mIter + 1 == st.maxcor || (mIter >= 1 && del > 2.0 * delp) || !(del == del) ||
            creeping) {
          if (st.jcur == 0 && st.miter != 0) {
            // The matrix was stale: once more with a fresh one.
            st.icf = 1;
            st.ipup = st.miter;
            retryFresh = true;
          }
          break;
        }
        delp = del;
        rstat = 1;
        if (CallResidual(c, st.tn, y, s, savr, &rstat)) return stopped();
        if (rstat == -2 || rstat == -3) break;
        if (!AllFinite(savr, n)) {
          nonFinite = true;
          retryFresh = false;
          break;
        }
      }
    }

    if (!converged) {
      // ---- Convergence failure: retract and cut the step ----
      st.icf = 2;
      ++ncf;
      ++dae_corrector_failures;
      st.rmax = 2.0;
      // A residual that was no number at a prediction: counted with those before it until the
      // solution gets past the earliest of them (below); as many as the failures allowed in one
      // step end the run as repeated convergence failures, however small the steps that
      // succeeded between (the solution runs into a point where the residual has no value).
      // One that was no number at an iterate of the corrector (an exponential overflowing where
      // an iterate overshot) is a convergence failure of this step alone, which a smaller step
      // cures.
      bool beyondReach = false;
      if (nonFinite) {
        TNonFiniteTrials& nf = dae_non_finite;
        if (nf.count == 0 || (st.tn - nf.at) * st.h < 0.0) nf.at = st.tn;
        ++nf.count;
        beyondReach = nf.count >= st.mxncf;
      }
      st.tn = told;
      ShiftHistory(yh, nyh, st.nq, -1);
      if (std::abs(st.h) <= st.hmin * 1.00001 || ncf == st.mxncf || beyondReach) {
        st.kflag = -2;
        break;
      }
      // Two failures in a row with algebraic equations: the last accepted point may have left
      // them unmet by more than its iteration showed (a stale slope on an exponential), and
      // then no smaller step converges from it. Its algebraic components are made to meet
      // them once (the history's derivative columns kept).
      if (c.m > 0 && ncf == 2 && !nonFinite) {
        // R's stop here leaves the history at the last accepted point already.
        if (MeetAlgebraicEquations(c, st.tn, col(1), ewt)) return true;
      }
      st.ipup = st.miter;
      rescale(0.25);
      continue;
    }

    st.jcur = 0;
    if (dsm > 1.0) {
      // ---- Error-test failure ----
      --st.kflag;
      st.tn = told;
      ShiftHistory(yh, nyh, st.nq, -1);
      st.rmax = 2.0;
      if (std::abs(st.h) <= st.hmin * 1.00001) {
        st.kflag = -1;
        break;
      }
      if (st.kflag <= -3) {
        // Three or more failures: order 1 and at most a tenth of the step.
        if (st.kflag == -10) {
          st.kflag = -1;
          break;
        }
        st.ipup = st.miter;
        if (st.nq != 1) {
          st.nq = 1;
          st.l = 2;
          setCoefficients();
        }
        rescale(std::max(st.hmin / std::abs(st.h), 0.1));
        st.ialth = 5;
        continue;
      }
      // Factors for orders NQ - 1 and NQ.
      const double rhsm = StepRatio(1.2, 0.0000012, dsm, 1.0 / st.l);
      double rhdn = 0.0;
      if (st.nq != 1) {
        const double ddn = errorNorm(col(st.l)) / st.tesco[st.nq][1];
        rhdn = StepRatio(1.3, 0.0000013, ddn, 1.0 / st.nq);
      }
      double ratio = rhsm;
      if (rhdn > rhsm) {
        ratio = std::min(rhdn, 1.0);
        st.nq -= 1;
        st.l = st.nq + 1;
        setCoefficients();
      }
      if (st.kflag <= -2) ratio = std::min(ratio, 0.2);
      rescale(ratio);
      continue;
    }

    // ---- Check of the step's middle (coarse tolerances) ----
    // The error test weighs the differential components, which a brief change of the algebraic
    // unknowns (a diode conducting for 6 ms of every 20 at 50 Hz) may leave smooth at both ends of
    // a long step: the step then passes over it and the results end far off without a word. At
    // the middle of the step the interpolated unknowns must meet the algebraic equations: their
    // correction there by the iteration matrix may not exceed kMiddleMiss tolerance units (of the
    // larger of each unknown's value and its scale in the run); a larger one, or a residual that
    // is no number there, fails the step as an error test does, and the step is cut to a quarter.
    if (c.m > 0 && (c.rtol > kCoarseRtol || c.atol > kCoarseAtol) &&
        dae_algebraic_scale.size() == static_cast<std::size_t>(n)) {
      std::vector<double> mid(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n)),
          tem(static_cast<std::size_t>(n));
      for (std::int32_t i = 0; i < n; ++i) {
        double v = 0.0;
        double power = 1.0;
        for (std::int32_t j = 1; j <= st.l; ++j) {
          v += (col(j)[i] + st.el[j] * acor[i]) * power;
          power *= -0.5;
        }
        mid[i] = v;
      }
      std::int32_t midStat = 1;
      if (CallResidual(c, st.tn - 0.5 * st.h, mid.data(), s, r.data(), &midStat)) return stopped();
      double miss = std::numeric_limits<double>::infinity();
      if (AllFinite(r.data() + c.n, c.m)) {
        std::fill(r.begin(), r.begin() + c.n, 0.0);
        for (std::int32_t i = c.n; i < n; ++i) r[i] *= st.h / st.rc;
        lsode_solve(wm, iwm, r.data(), tem.data());
        miss = 0.0;
        for (std::int32_t i = c.n; i < n; ++i) {
          const double scale = std::max(std::abs(y[i]), dae_algebraic_scale[i]);
          miss = std::max(miss, std::abs(st.el[1] * r[i]) / (c.rtol * scale + c.atol));
        }
      }
      if (!(miss <= kMiddleMiss)) {
        --st.kflag;
        st.tn = told;
        ShiftHistory(yh, nyh, st.nq, -1);
        st.rmax = 2.0;
        if (std::abs(st.h) <= st.hmin * 1.00001 || st.kflag <= -10) {
          st.kflag = -1;
          break;
        }
        rescale(0.25);
        continue;
      }
    }

    // ---- Successful step ----
    if (dae_algebraic_scale.size() == static_cast<std::size_t>(n)) {
      for (std::int32_t i = c.n; i < n; ++i)
        dae_algebraic_scale[i] = std::max(dae_algebraic_scale[i], std::abs(y[i]));
    }
    st.kflag = 0;
    if (dae_non_finite.count > 0 && (st.tn - dae_non_finite.at) * st.h >= 0.0)
      dae_non_finite = TNonFiniteTrials{};
    ++st.nst;
    st.hu = st.h;
    st.nqu = st.nq;
    for (std::int32_t j = 1; j <= st.l; ++j) {
      double* cj = col(j);
      const double e = st.el[j];
      for (std::int32_t i = 0; i < n; ++i) cj[i] += e * acor[i];
    }
    --st.ialth;
    if (st.ialth == 0) {
      // Order and step selection from the factors for orders NQ - 1, NQ, NQ + 1.
      double rhup = 0.0;
      if (st.l != st.lmax) {
        const double* saved = col(st.lmax);
        for (std::int32_t i = 0; i < n; ++i) savr[i] = acor[i] - saved[i];
        const double dup = errorNorm(savr) / st.tesco[st.nq][3];
        rhup = StepRatio(1.4, 0.0000014, dup, 1.0 / (st.l + 1));
      }
      const double rhsm = StepRatio(1.2, 0.0000012, dsm, 1.0 / st.l);
      double rhdn = 0.0;
      if (st.nq != 1) {
        const double ddn = errorNorm(col(st.l)) / st.tesco[st.nq][1];
        rhdn = StepRatio(1.3, 0.0000013, ddn, 1.0 / st.nq);
      }
      std::int32_t newq = st.nq;
      rh = rhsm;
      if (rhsm < rhup && rhup > rhdn) {
        newq = st.l;
        rh = rhup;
      } else if (!(rhsm >= rhdn)) {
        newq = st.nq - 1;
        rh = rhdn;
      }
      if (rh < 1.1) {
        st.ialth = 3;
      } else {
        if (newq == st.l) {
          // Order increase: the new column comes from the last correction.
          const double r = st.el[st.l] / st.l;
          double* cnew = col(newq + 1);
          for (std::int32_t i = 0; i < n; ++i) cnew[i] = acor[i] * r;
        }
        if (newq != st.nq) {
          st.nq = newq;
          st.l = st.nq + 1;
          setCoefficients();
        }
        rescale(rh);
        st.rmax = 10.0;
      }
    } else if (st.ialth == 1 && st.l != st.lmax) {
      std::copy(acor, acor + n, col(st.lmax));
    }
    break;
  }
  // y holds the corrected solution (after a failure, the predicted one of the last attempt).
  st.hold = st.h;
  st.jstart = 1;
  return false;
}

// The step size by which YH was scaled when the last step was completed (module storage, with
// the solver state it belongs to).
double dae_history_scale = 0.0;

}  // namespace

// ---- Driver ----

// The linearly implicit driver (the published one for A y' = g with the residual R): itask 1
// or 4 (TCRIT = rwork(1)), itol 1, iopt 0 or 1, mf 21 or 22 (BDF; MITER 2 difference matrix,
// MITER 1 dg/dy taken as 0). ydoti holds y'(t) at a start (ISTATE 1). istate on return:
// 1 a start with tout = t (nothing done), 2 success, -1 MXSTEP steps, -2 too much accuracy
// (factor in rwork(14)), -3 illegal input, -4 repeated error-test failures, -5 repeated
// convergence failures, -6 an error weight <= 0. status := 2 when R stopped (a value above 1),
// -1 when G stopped; the driver then returns at once with t := TN and y the solution there,
// without setting istate or the outputs.
void dae_lsode_driver(res_dae R, std::int32_t n, std::int32_t m, double* y, const double* ydoti,
                      double* t, double tout, std::int32_t itol, double* rtol, double* atol,
                      std::int32_t itask, std::int32_t* istate, std::int32_t iopt, double* rwork,
                      std::int32_t lrw, std::int32_t* iwork, std::int32_t liw, std::int32_t mf,
                      std::int32_t iout, solout_ode G, std::int32_t* status) {
  TOdeSolverState& st = ode_solver_state;
  auto rw = [rwork](std::int32_t i) -> double& { return rwork[i - 1]; };
  auto iw = [iwork](std::int32_t i) -> std::int32_t& { return iwork[i - 1]; };
  const TDaeCall call{R, n, m, *atol, *rtol};
  st.illin = 0;
  st.ntrep = 0;

  auto illegal = [&]() { *istate = -3; };
  auto writeOutputs = [&]() { OdeWriteOutputs(rwork, iwork); };
  auto returnAtTout = [&]() {
    *t = tout;
    *istate = 2;
    writeOutputs();
  };
  auto returnAtTn = [&](double tEnd) {
    std::copy(rwork + st.lyh - 1, rwork + st.lyh - 1 + st.n, y);
    *t = tEnd;
    *istate = 2;
    writeOutputs();
  };
  auto returnFailed = [&](std::int32_t code) {
    *istate = code;
    std::copy(rwork + st.lyh - 1, rwork + st.lyh - 1 + st.n, y);
    *t = st.tn;
    writeOutputs();
  };
  auto interpolateAtTout = [&]() {
    std::int32_t iflag = 0;
    ode_interpolate(tout, 0, rwork + st.lyh - 1, st.nyh, y, &iflag);
    return iflag == 0;
  };

  // ---- Entry tests ----
  if (*istate < 1 || *istate > 3 || (itask != 1 && itask != 4)) return illegal();
  const std::int64_t neq64 = static_cast<std::int64_t>(n) + m;
  if (n < 0 || m < 0 || neq64 <= 0 || neq64 > std::numeric_limits<std::int32_t>::max() / 2)
    return illegal();
  const std::int32_t neq = static_cast<std::int32_t>(neq64);
  if (*istate == 1) {
    st.init = 0;
    st.family = TOdeFamily::kLsodi;
    if (tout == *t) {
      ++st.ntrep;
      return;
    }
  } else if (st.init == 0 || st.family != TOdeFamily::kLsodi || st.n != neq) {
    return illegal();
  }

  double tcrit = 0.0;
  bool startCall = false;
  if (*istate != 2) {
    // ---- Inputs and options (ISTATE 1 or 3) ----
    if (itol != 1 || iopt < 0 || iopt > 1) return illegal();
    if (mf != 21 && mf != 22) return illegal();
    if (!(*rtol >= 0.0) || !(*atol >= 0.0)) return illegal();
    st.n = neq;
    st.meth = 2;
    st.miter = mf % 10;
    double h0 = 0.0;
    std::int32_t maxord = kMaxBdfOrder;
    st.mxstep = kDefaultMxstep;
    st.mxhnil = kDefaultMxhnil;
    st.hmxi = 0.0;
    st.hmin = 0.0;
    if (iopt == 1) {
      maxord = iw(5);
      if (maxord < 0) return illegal();
      if (maxord == 0) maxord = 100;
      maxord = std::min(maxord, kMaxBdfOrder);
      st.mxstep = iw(6);
      if (st.mxstep < 0) return illegal();
      if (st.mxstep == 0) st.mxstep = kDefaultMxstep;
      st.mxhnil = iw(7);
      if (st.mxhnil < 0) return illegal();
      if (st.mxhnil == 0) st.mxhnil = kDefaultMxhnil;
      if (*istate == 1) {
        h0 = rw(5);
        if ((tout - *t) * h0 < 0.0) return illegal();
      }
      const double hmax = rw(6);
      if (hmax < 0.0) return illegal();
      st.hmxi = hmax > 0.0 ? 1.0 / hmax : 0.0;
      st.hmin = rw(7);
      if (st.hmin < 0.0) return illegal();
    }
    if (*istate == 1) {
      st.maxord = maxord;
    } else {
      st.maxord = std::min(st.maxord, maxord);
    }
    // ---- Work-array layout: YH, WM, EWT, SAVR, ACOR ----
    if (*istate == 1) st.nyh = st.n;
    const std::int64_t n64 = st.n;
    const std::int64_t lenwm = n64 * n64 + 2;
    const std::int64_t lenrw =
        20 + st.nyh * static_cast<std::int64_t>(st.maxord + 1) + 3 * n64 + lenwm;
    const std::int64_t leniw = 20 + n64;
    if (lenrw > lrw || leniw > liw) return illegal();
    st.lyh = 21;
    st.lwm = static_cast<std::int32_t>(st.lyh + st.nyh * static_cast<std::int64_t>(st.maxord + 1));
    st.lewt = static_cast<std::int32_t>(st.lwm + lenwm);
    st.lsavf = st.lewt + st.n;
    st.lacor = st.lsavf + st.n;
    st.liwm = 1;
    if (*istate == 3) {
      st.jstart = -1;
    } else {
      // ---- Start of a problem ----
      startCall = true;
      st.uround = FLOAT_QXS_mp_UROUND;
      st.tn = *t;
      if (itask == 4) {
        tcrit = rw(1);
        if ((tcrit - tout) * (tout - *t) < 0.0) return illegal();
        if (h0 != 0.0 && (*t + h0 - tcrit) * h0 > 0.0) h0 = tcrit - *t;
      }
      st.jstart = 0;
      rwork[st.lwm - 1] = std::sqrt(st.uround);
      st.nhnil = 0;
      st.nst = 0;
      st.nje = 0;
      st.nslast = 0;
      st.nfe = 0;
      st.hu = 0.0;
      st.nqu = 0;
      st.ccmax = 0.3;
      st.maxcor = 3;
      st.msbp = 20;
      st.mxncf = 10;
      double* yh = rwork + st.lyh - 1;
      std::copy(y, y + st.n, yh);
      std::copy(ydoti, ydoti + st.n, yh + st.nyh);
      st.nq = 1;
      st.h = 1.0;
      double* ewt = rwork + st.lewt - 1;
      ode_error_weights(st.n, itol, rtol, atol, yh, ewt);
      for (std::int32_t i = 0; i < st.n; ++i) {
        if (!(ewt[i] > 0.0)) return illegal();
        ewt[i] = 1.0 / ewt[i];
      }
      if (h0 == 0.0) {
        const double tdist = std::abs(tout - *t);
        const double w0 = std::max(std::abs(*t), std::abs(tout));
        if (tdist < 2.0 * st.uround * w0) return illegal();
        double tol = *rtol;
        if (tol <= 0.0) {
          for (std::int32_t i = 0; i < st.n; ++i) {
            const double ayi = std::abs(y[i]);
            if (ayi != 0.0) tol = std::max(tol, *atol / ayi);
          }
        }
        tol = std::min(std::max(tol, 100.0 * st.uround), 0.001);
        double sum = ode_rms_norm(st.n, ydoti, ewt);
        sum = 1.0 / (tol * w0 * w0) + tol * (sum * sum);
        h0 = std::min(1.0 / std::sqrt(sum), tdist);
        h0 = std::copysign(h0, tout - *t);
      }
      const double rh = std::abs(h0) * st.hmxi;
      if (rh > 1.0) h0 /= rh;
      st.h = h0;
      double* yh2 = yh + st.nyh;
      for (std::int32_t i = 0; i < st.n; ++i) yh2[i] *= h0;
    }
  }

  if (!startCall) {
    // ---- Continuation: stop tests before any step ----
    st.nslast = st.nst;
    if (itask == 1) {
      if ((st.tn - tout) * st.h >= 0.0) {
        if (!interpolateAtTout()) return illegal();
        return returnAtTout();
      }
    } else {
      tcrit = rw(1);
      if ((st.tn - tcrit) * st.h > 0.0) return illegal();
      if ((tcrit - tout) * st.h < 0.0) return illegal();
      if ((st.tn - tout) * st.h >= 0.0) {
        if (!interpolateAtTout()) return illegal();
        return returnAtTout();
      }
      const double hmx = std::abs(st.tn) + std::abs(st.h);
      if (std::abs(st.tn - tcrit) <= 100.0 * st.uround * hmx) return returnAtTn(tcrit);
      const double tnext = st.tn + st.h * (1.0 + 4.0 * st.uround);
      if ((tnext - tcrit) * st.h > 0.0) {
        st.h = (tcrit - st.tn) * (1.0 - 4.0 * st.uround);
        if (*istate == 2) st.jstart = -2;
      }
    }
  }

  // ---- Step loop ----
  double* yh = rwork + st.lyh - 1;
  double* ewt = rwork + st.lewt - 1;
  double* savr = rwork + st.lsavf - 1;
  double* acor = rwork + st.lacor - 1;
  double* wm = rwork + st.lwm - 1;
  std::int32_t* iwm = iwork + st.liwm - 1;
  std::vector<double> s(static_cast<std::size_t>(st.n));
  bool atHead = !startCall;
  for (;;) {
    if (atHead) {
      if (st.nst - st.nslast >= st.mxstep) return returnFailed(-1);
      ode_error_weights(st.n, itol, rtol, atol, yh, ewt);
      for (std::int32_t i = 0; i < st.n; ++i) {
        if (!(ewt[i] > 0.0)) return returnFailed(-6);
        ewt[i] = 1.0 / ewt[i];
      }
      if (iout != 0) {
        std::int32_t flag = 0;
        std::copy(yh, yh + st.n, y);
        G(&st.n, &st.tn, y, &flag);
        if (flag != 0) {
          *t = st.tn;
          *status = -1;
          return;
        }
      }
    }
    atHead = true;

    // Accuracy within reach of the arithmetic?
    double tolsf = st.uround * ode_rms_norm(st.n, yh, ewt);
    if (tolsf > 1.0) {
      tolsf *= 2.0;
      rw(14) = tolsf;
      if (st.nst == 0) return illegal();
      return returnFailed(-2);
    }
    if (st.tn + st.h == st.tn) ++st.nhnil;

    if (dae_lsode_step(call, y, yh, st.nyh, ewt, s.data(), savr, acor, wm, iwm)) {
      // y held the stopped attempt's trial values: the last accepted point goes back instead.
      std::copy(yh, yh + st.n, y);
      *t = st.tn;
      *status = 2;
      return;
    }
    if (st.kflag == -1) return returnFailed(-4);
    if (st.kflag < -1) return returnFailed(-5);
    st.init = 1;
    // The step size YH is scaled by; H may be cut to TCRIT below before G sees the point.
    dae_history_scale = st.h;

    if (itask == 1) {
      if ((st.tn - tout) * st.h < 0.0) continue;
      interpolateAtTout();
      return returnAtTout();
    }
    if ((st.tn - tout) * st.h >= 0.0) {
      interpolateAtTout();
      return returnAtTout();
    }
    const double hmx = std::abs(st.tn) + std::abs(st.h);
    if (std::abs(st.tn - tcrit) <= 100.0 * st.uround * hmx) return returnAtTn(tcrit);
    const double tnext = st.tn + st.h * (1.0 + 4.0 * st.uround);
    if ((tnext - tcrit) * st.h <= 0.0) continue;
    st.h = (tcrit - st.tn) * (1.0 - 4.0 * st.uround);
    if (st.jstart >= 0) st.jstart = -2;
  }
}

// ---- Export ----

namespace {

// auto_dae's settings and retry marks (zero at load; the marks are cleared only by a start).
struct TAutoDaeSettings {
  std::int32_t istate;
  std::int32_t accuracyRetries;  // tolerance enlargements after ISTATE -2 in this run
  bool workRetried;              // the continuation after ISTATE -1 was made in this run
  bool illegalRetried;           // the retry after ISTATE -3 was made in this run
  double startTol;               // 0.1 rtol of the start
  // The problem whose last step auto_dae_dense interpolates: its size and the work array that
  // holds its history (null before the first call).
  std::int32_t denseN;
  const double* denseRwork;
};
TAutoDaeSettings auto_dae_settings{};

constexpr std::int32_t kItol = 1;
constexpr std::int32_t kItask = 4;
constexpr std::int32_t kIopt = 1;
constexpr std::int32_t kMf = 22;

// The retry factor in rwork(14): the driver's, a finite number above 1; anything else keeps
// the tolerances.
double ToleranceFactor(const double* rwork) {
  const double f = rwork[13];
  return std::isfinite(f) && f > 1.0 ? f : 1.0;
}

}  // namespace

}  // namespace mathqxs::odepack

void DAE_SLV_mp_auto_dae(res_dae R, const int32_t* n, const int32_t* m, double* y, double* t,
                         const double* tout, int32_t* state, double* rtol, double* atol,
                         const int32_t* lrw, double* rwork, const int32_t* liw, int32_t* iwork,
                         const int32_t* iout, solout_ode G, int32_t* status) noexcept {
  using namespace mathqxs::odepack;
  TAutoDaeSettings& s = auto_dae_settings;
  const std::int32_t nn = *n;
  const std::int32_t mm = *m;
  const std::int64_t neq = static_cast<std::int64_t>(nn) + mm;
  // A call from inside R or G of a running driver of the solver state is refused at once.
  if (odepack_busy || nn < 0 || mm < 0 || neq <= 0 ||
      neq > std::numeric_limits<std::int32_t>::max() / 2) {
    *status = -7;
    *state = 1;
    return;
  }
  const mathqxs::TBusyScope busy(odepack_busy);
  const std::size_t un = static_cast<std::size_t>(neq);
  const std::int32_t lenrw = static_cast<std::int32_t>(
      std::min<std::int64_t>((neq + 9) * neq + 22, std::numeric_limits<std::int32_t>::max()));
  const std::int32_t leniw = static_cast<std::int32_t>(neq + 20);
  // Work arrays shorter than the integration needs, and times or tolerances that are not finite
  // numbers (a NaN tout would be taken for a point to integrate to), are refused before
  // anything is evaluated or written.
  if (*lrw < (neq + 9) * neq + 22 || *liw < leniw || !std::isfinite(*t) || !std::isfinite(*tout) ||
      !std::isfinite(*rtol) || !std::isfinite(*atol) || *rtol < 0.0 || *atol < 0.0 ||
      *tout < *t) {
    *status = -7;
    *state = 1;
    return;
  }
  std::vector<double> yp(un, 0.0);
  // A stop, a failed start or "nothing done" leaves no consistent integration behind: the next
  // call starts afresh.
  auto stopHere = [state]() { *state = 1; };

  if (*state == 1) {
    // A start value that is no finite number is refused before the start solvers spend their
    // evaluations on it.
    if (!AllFinite(y, static_cast<std::int32_t>(neq))) {
      *status = -7;
      return;
    }
    *state = 0;
    s = TAutoDaeSettings{};
    s.istate = 1;
    s.startTol = 0.1 * *rtol;
    *status = 0;
    if (mm > 0) {
      const mathqxs::TDaeStartWork work{rwork, rwork + static_cast<std::size_t>(mm) * mm,
                                        rwork + static_cast<std::size_t>(mm) * mm + mm, iwork,
                                        yp.data()};
      const mathqxs::TDaeStartResult started = mathqxs::dae_consistent_start(
          R, nn, mm, *t, y, *rtol, work, mathqxs::TDaeStopCodes::kStatus2And22, state, status);
      if (started.outcome == mathqxs::TDaeStartOutcome::kStopped) {
        *status = 2;
        return stopHere();
      }
      if (started.outcome == mathqxs::TDaeStartOutcome::kNotFound) {
        *status = -8;
        return stopHere();
      }
    }
    // y' at the start: the residual at y' = 0 gives f(t, y) in its first n components.
    std::fill(rwork, rwork + un, 0.0);
    *status = 0;
    R(&nn, &mm, t, y, rwork, yp.data(), status);
    if (*status != 0) return stopHere();
    std::fill(rwork, rwork + 10, 0.0);
    std::fill(iwork, iwork + 10, 0);
    std::fill(yp.begin() + nn, yp.end(), 0.0);
    // The algebraic components' derivatives from the algebraic equations (left 0 when they
    // cannot be formed): started from 0, the first steps take the whole change of a quickly
    // moving algebraic component for their error, and a tight tolerance cuts them to nothing.
    *status = mathqxs::dae_algebraic_derivatives(R, nn, mm, *t, *tout - *t, y, yp.data(), *atol);
    if (*status != 0) return stopHere();
  }
  rwork[0] = *tout;
  if (s.istate < 0 || *status != 0) return;
  // A continuation of a problem that auto_dae did not start, or of another size, is illegal
  // input: nothing is written and no retry is made.
  if ((s.istate == 2 || s.istate == 3) &&
      !OdeStateBelongsTo(TOdeExport::kAutoDae, TOdeFamily::kLsodi,
                         static_cast<std::int32_t>(neq))) {
    s.istate = -3;
    *status = -7;
    *state = 1;
    return;
  }
  if (s.istate == 1) ode_solver_state.owner = TOdeExport::kAutoDae;
  s.denseN = static_cast<std::int32_t>(neq);
  s.denseRwork = rwork;
  const std::int64_t failuresAtEntry = dae_corrector_failures;
  const std::int64_t stepsAtEntry = s.istate == 1 ? 0 : ode_solver_state.nst;
  for (;;) {
    dae_lsode_driver(R, nn, mm, y, yp.data(), t, *tout, kItol, rtol, atol, kItask, &s.istate, kIopt,
                     rwork, lenrw, iwork, leniw, kMf, *iout, G, status);
    // After G's stop the integration may go on from where it stopped.
    if (*status == -1) return;
    if (*status == 2 || *status == 22) return stopHere();
    switch (s.istate) {
      case -2:
        if (s.accuracyRetries >= 3 || *rtol >= 0.01) {
          *status = -2;
          *state = 1;
          return;
        }
        ++s.accuracyRetries;
        s.istate = 3;
        *rtol *= ToleranceFactor(rwork);
        *atol *= ToleranceFactor(rwork);
        continue;
      case -1:
        if (s.workRetried) {
          // A call whose corrector failed at a quarter of its steps or more has not met a long
          // stretch but a residual that chatters: calling again would creep on the same way.
          const std::int64_t steps = ode_solver_state.nst - stepsAtEntry;
          const std::int64_t failed = dae_corrector_failures - failuresAtEntry;
          *status = failed * kChatterShare >= steps ? -5 : -3;
          *state = 1;
          return;
        }
        s.workRetried = true;
        s.istate = 2;
        iwork[5] = 1000;
        continue;
      case -3:
        if (s.illegalRetried) {
          *status = -7;
          *state = 1;
          return;
        }
        s.illegalRetried = true;
        // A solver that has not completed a step takes a continuation (ISTATE 3) as illegal
        // input again: the retry then starts it afresh from the same t, y and y'.
        s.istate =
            ode_solver_state.init == 0 && ode_solver_state.family == TOdeFamily::kLsodi ? 1 : 3;
        *rtol *= ToleranceFactor(rwork);
        *atol *= ToleranceFactor(rwork);
        continue;
      case 2:
        *status = 0;
        return;
      case 0:
      case 1:
        // A start at tout: nothing to integrate. y holds the consistent values at t; the next
        // call starts afresh from them.
        *status = 0;
        return stopHere();
      default:  // -4, -5, -6
        *status = s.istate;
        *state = 1;
        return;
    }
  }
}

void DAE_SLV_mp_auto_dae_dense(const double* t, double* y, int32_t* status) noexcept {
  using namespace mathqxs::odepack;
  const TAutoDaeSettings& s = auto_dae_settings;
  *status = -1;
  if (s.denseRwork == nullptr ||
      !OdeStateBelongsTo(TOdeExport::kAutoDae, TOdeFamily::kLsodi, s.denseN) ||
      ode_solver_state.init != 1)
    return;
  *status = OdeHistoryValue(s.denseRwork, *t, dae_history_scale, y) ? 0 : -2;
}
