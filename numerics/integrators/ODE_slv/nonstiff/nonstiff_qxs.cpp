// Module NONSTIFF_QXS: the explicit Runge-Kutta integrators rk45_p (Dormand-Prince 5(4)) and
// rk853_p (Dormand-Prince 8(5,3)) with the step-size control and stiffness detection of the
// published DOPRI5 and DOP853 codes, rk78_p (Prince-Dormand RK8(7)13M) with the control of the
// published DOPRI8, and the first-step estimate they share. The same loops run the semi-explicit
// DAE integrators of EXPLICIT_QXS through a system that solves the algebraic part at every stage.
// Integrators layer. Owns the integrators' coefficient variables and controller state (module
// storage: one problem at a time).
//
// One step loop serves the DOPRI5 family; a pair supplies its stages, its error norm, the first
// stage of the next step, the sums of its stiffness estimate and the move to the new point; the
// system supplies the evaluations (ODE: F; DAE: solve, then F), the output and, for a DAE, the
// start solve and z saved at accepted points. The loop:
//   start:  illegal input -> -7 (DAE -8); DAE start solve; k1 := F(t, y); hmax := |hmax|;
//           h = 0 -> first-step estimate; G at the start point
//   repeat: NSTEP > NMAX -> -3; 0.1 |h| <= |t| UROUND -> -4 (after a non-finite error estimate
//           |t| is max(|t|, |tout|)); clip h to tout (LAST);
//           stages (DAE: a failed solve halves h, -6 when too small); err; HNEW from err and
//           FACOLD (FAC1 <= HNEW / h <= FAC2)
//           err <= 1: accept (stiffness test, advance, G, LAST -> 0, HNEW bounded by hmax and,
//                     after a rejection, by |h|)
//           err > 1:  reject (HNEW := h / min(1 / FAC1, err^EXPO1 / SAFE))
//           h := HNEW
// The RK8(7) loop: start as above (the DAE solves and gives its start point to the output first);
// per pass: t + 0.03 h = t -> -4; end reached -> return; clip; k1; attempts until err <= EPS
// (HNEW = h / max(1/6, min(3, (err / EPS)^(1/8) / 0.9))); advance, G, HNEW bounded.
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/Float/float_qxs.h"
#include "core/Mem/work_vector.h"
#include "integrators/ODE_slv/coeff_ode.h"
#include "integrators/ODE_slv/coeff_ode_tables.h"
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs_impl.h"
#include "mathqxs_impl.h"

namespace mathqxs {

double rk_initial_step(std::int32_t n, fcn_ode F, double t, const double* y, double tout,
                       double posneg, const double* f0, double* f1, double* y1, std::int32_t iord,
                       double hmax, const double* atol, const double* rtol, std::int32_t itol,
                       std::int32_t* status) {
  (void)tout;
  (void)itol;
  return RkInitialStepWith(n, y, t, posneg, f0, f1, y1, iord, hmax, atol[0], rtol[0],
                           [&](double th, const double* yt, double* ft) {
                             *status = 0;
                             F(&n, &th, yt, ft, status);
                             return *status != 22;
                           });
}

}  // namespace mathqxs

namespace {

using mathqxs::rkStepCounters;

// Fixed settings of a pair (the published codes take them from their work arrays).
struct TPairSettings {
  double safe;           // SAFE: safety factor of the step proposal
  double fac1;           // FAC1: HNEW / h >= FAC1
  double fac2;           // FAC2: HNEW / h <= FAC2
  double beta;           // BETA: exponent of FACOLD in the step-size stabilisation
  double expo1;          // EXPO1: exponent of err in the proposal, 1 / (order + 1) - 0.75 BETA
  double stiffLimit;     // threshold on HLAMB = |h lambda| of a positive stiffness test
  std::int32_t iord;     // IORD passed to rk_initial_step
  bool outputOnNonZero;  // true: G when iout != 0; false: G when iout >= 1
};

constexpr std::int32_t kNstiff = 1000;       // NSTIFF: accepted steps between stiffness tests
constexpr std::int32_t kStiffPositive = 15;  // consecutive positive tests that end the call
constexpr std::int32_t kStiffNegative = 6;   // consecutive negative tests that stop the tests
// Share of the stability limit (stiffLimit) at which the work test calls the steps held by
// stability rather than accuracy: the controller keeps accepted steps of a stiff problem
// between about 0.7 and 1 of the limit.
constexpr double kWorkShare = 0.6;
// At a tight tolerance the steps of a stiff problem stay below that share, held by the error
// test on the slow components, while the fastest mode has long decayed: DOPRI5 follows a mode
// e^(lambda t) to a relative error of about (h |lambda|)^6 / 3600 per step (its stability
// function against the exponential), so a mode still present would hold |h lambda| near
// (3600 rtol)^(1/6). A step kResolvedMargin times beyond that cannot be following the fastest
// mode: it has decayed, and a stiff method takes steps that it does not limit. The work test
// calls such steps stiff too.
constexpr double kResolvedMargin = 6.0;

// The product |h| rho (rho: the spectral radius of the Jacobian) at or above which the work test
// hands over: the share of the stability limit, or less at a tolerance tight enough that the
// fastest mode cannot be resolved there.
double WorkTestLimit(double stiffLimit, double rtol) {
  const double share = kWorkShare * stiffLimit;
  if (!(rtol > 0.0)) return share;
  return std::min(share, kResolvedMargin * std::pow(3600.0 * rtol, 1.0 / 6.0));
}

// Controller state of one call (reset at every call; the stiffness detection may be carried in
// from an earlier call, see TRkStiffnessRecord).
struct TController {
  // ---- settings derived at the start ----
  double facc1;   // 1 / FAC1
  double facc2;   // 1 / FAC2
  double posneg;  // +1 forward (also t = tout), -1 backward
  // ---- step history ----
  double facold;   // FACOLD: max(err, 1e-4) of the last accepted step (1e-4 at the start)
  bool last;       // LAST: this step ends at tout
  bool reject;     // REJECT: the previous attempt was rejected
  bool nonFinite;  // the last attempt's error estimate was NaN or infinite
  // ---- stiffness detection ----
  mathqxs::TRkStiffnessRecord stiff;
};

// Whether the arguments describe a problem the step loop can work on: a size whose work
// (workVectors vectors of n besides y) can be had, finite t, tout, y and h, finite
// non-negative tolerances, and an hmax that is a number. y is read only after the size passed.
bool LegalInput(std::int32_t n, std::int32_t workVectors, double t, const double* y, double tout,
                double hmax, double h, double rtol, double atol) {
  if (!mathqxs::WorkCanBeHad((workVectors + 1.0) * n)) return false;
  if (!std::isfinite(t) || !std::isfinite(tout) || !std::isfinite(h) || std::isnan(hmax))
    return false;
  if (!std::isfinite(rtol) || !std::isfinite(atol) || rtol < 0.0 || atol < 0.0) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (!std::isfinite(y[i])) return false;
  return true;
}

// ---- Dormand-Prince 5(4) ----

// The coefficient variables of rk45_p, filled by cdopri at the start of every call.
struct TDopri5Coeffs {
  double c2, c3, c4, c5;
  double e1, e3, e4, e5, e6, e7;
  double a21, a31, a32, a41, a42, a43, a51, a52, a53, a54;
  double a61, a62, a63, a64, a65, a71, a73, a74, a75, a76;
  double d1, d3, d4, d5, d6, d7;  // continuous extension (dense output)
};

TDopri5Coeffs dopri5;

void FillDopri5() {
  TDopri5Coeffs& c = dopri5;
  COEFF_ODE_mp_cdopri(&c.c2, &c.c3, &c.c4, &c.c5, &c.e1, &c.e3, &c.e4, &c.e5, &c.e6, &c.e7, &c.a21,
                      &c.a31, &c.a32, &c.a41, &c.a42, &c.a43, &c.a51, &c.a52, &c.a53, &c.a54,
                      &c.a61, &c.a62, &c.a63, &c.a64, &c.a65, &c.a71, &c.a73, &c.a74, &c.a75,
                      &c.a76, &c.d1, &c.d3, &c.d4, &c.d5, &c.d6, &c.d7);
}

// One DOPRI5 step: six new stages, the last of which is F at the new point (the first stage of
// the next step). Work: y1, k1..k6, ysti (8 vectors of n); the error estimate is formed from the
// stages where its norm is taken, without a vector of its own.
class TDopri5Pair {
 public:
  static constexpr TPairSettings kSettings{0.9, 0.2, 10.0, 0.04, 0.2 - 0.04 * 0.75, 3.25, 5, true};
  static constexpr bool kDense = true;

  static constexpr std::int32_t kWorkVectors = 8 + 5;  // the step's vectors, the extension's

  explicit TDopri5Pair(std::int32_t n) : n_(n), work_(8 * static_cast<std::size_t>(n)) {
    double* w = work_.data();
    y1_ = w;
    k1_ = w + n;
    k2_ = w + 2 * n;
    k3_ = w + 3 * n;
    k4_ = w + 4 * n;
    k5_ = w + 5 * n;
    k6_ = w + 6 * n;
    ysti_ = w + 7 * n;
  }

  double* K1() { return k1_; }
  double* Scratch1() { return k2_; }
  double* Scratch2() { return k3_; }

  // Stages of a step of size h from (t, y) to xph; false when an evaluation ended the step
  // (the system says why).
  template <class TSys>
  bool Stages(TSys& sys, double t, double h, double xph, const double* y) {
    const TDopri5Coeffs& c = dopri5;
    const std::int32_t n = n_;
    double* const y1 = y1_;
    double* const k1 = k1_;
    double* const k2 = k2_;
    double* const k3 = k3_;
    double* const k4 = k4_;
    double* const k5 = k5_;
    double* const k6 = k6_;
    double* const ysti = ysti_;
    double ts;

    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * c.a21 * k1[i];
    ts = t + c.c2 * h;
    if (!sys.Stage(ts, y1, k2)) return false;
    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * (c.a31 * k1[i] + c.a32 * k2[i]);
    ts = t + c.c3 * h;
    if (!sys.Stage(ts, y1, k3)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a41 * k1[i] + c.a42 * k2[i] + c.a43 * k3[i]);
    }
    ts = t + c.c4 * h;
    if (!sys.Stage(ts, y1, k4)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a51 * k1[i] + c.a52 * k2[i] + c.a53 * k3[i] + c.a54 * k4[i]);
    }
    ts = t + c.c5 * h;
    if (!sys.Stage(ts, y1, k5)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      ysti[i] = y[i] +
                h * (c.a61 * k1[i] + c.a62 * k2[i] + c.a63 * k3[i] + c.a64 * k4[i] + c.a65 * k5[i]);
    }
    if (!sys.Stage(xph, ysti, k6)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] +
              h * (c.a71 * k1[i] + c.a73 * k3[i] + c.a74 * k4[i] + c.a75 * k5[i] + c.a76 * k6[i]);
    }
    return sys.Stage(xph, y1, k2);
  }

  // RMS of the error estimate h (e1 k1 + e3 k3 + e4 k4 + e5 k5 + e6 k6 + e7 k7) (k7, f at the new
  // point, in k2) scaled by atol + rtol max(|y|, |y1|); h the step of the stages.
  double ErrorNorm(const double* y, double h, double atol, double rtol) const {
    const TDopri5Coeffs& c = dopri5;
    double err = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) {
      const double e = (c.e1 * k1_[i] + c.e3 * k3_[i] + c.e4 * k4_[i] + c.e5 * k5_[i] +
                        c.e6 * k6_[i] + c.e7 * k2_[i]) *
                       h;
      const double sk = atol + rtol * std::max(std::abs(y[i]), std::abs(y1_[i]));
      err += (e / sk) * (e / sk);
    }
    return std::sqrt(err / n_);
  }

  // The continuous extension of the accepted step of size h from (t, y) to y1, for d:
  //   y(t + s h) = r1 + s (r2 + (1 - s) (r3 + s (r4 + (1 - s) r5)))
  // with r1 = y, r2 = y1 - y, r3 = h k1 - r2, r4 = r2 - h k7 - r3 and
  // r5 = h (d1 k1 + d3 k3 + d4 k4 + d5 k5 + d6 k6 + d7 k7), k7 being f at the new point (in k2).
  // Called before Advance, while y is still the step's start.
  void PrepareDense(mathqxs::TRkDenseOutput& d, double t, double h, const double* y) const {
    const TDopri5Coeffs& c = dopri5;
    const std::size_t n = static_cast<std::size_t>(n_);
    if (d.r.size() != 5 * n) d.r.assign(5 * n);
    double* const r1 = d.r.data();
    double* const r2 = r1 + n;
    double* const r3 = r2 + n;
    double* const r4 = r3 + n;
    double* const r5 = r4 + n;
    for (std::size_t i = 0; i < n; ++i) {
      const double ydiff = y1_[i] - y[i];
      const double bspl = h * k1_[i] - ydiff;
      r1[i] = y[i];
      r2[i] = ydiff;
      r3[i] = bspl;
      r4[i] = ydiff - h * k2_[i] - bspl;
      r5[i] = h * (c.d1 * k1_[i] + c.d3 * k3_[i] + c.d4 * k4_[i] + c.d5 * k5_[i] +
                   c.d6 * k6_[i] + c.d7 * k2_[i]);
    }
    d.n = n_;
    d.told = t;
    d.h = h;
    d.ready = true;
  }

  // The first stage of the next step is already in k2.
  template <class TSys>
  bool FirstStageOfNext(TSys&, double) {
    return true;
  }

  // |f(y1) - f(ysti)|^2 and |y1 - ysti|^2: both stage points sit at t + h.
  void StiffnessSums(double* stnum, double* stden) const {
    double num = 0.0;
    double den = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) {
      num += (k2_[i] - k6_[i]) * (k2_[i] - k6_[i]);
      den += (y1_[i] - ysti_[i]) * (y1_[i] - ysti_[i]);
    }
    *stnum = num;
    *stden = den;
  }

  // k1 := f at the new point (k2 and k1 trade places: the next step's stages write k2 afresh);
  // y := the new point.
  void Advance(double* y) {
    std::swap(k1_, k2_);
    for (std::int32_t i = 0; i < n_; ++i) y[i] = y1_[i];
  }

  // The spectral radius of the Jacobian at (t, y) just after Advance (k1 = f(t, y); the other
  // vectors are free until the next step), by power iteration on W^-1 J W with the error
  // weights W = diag(atol + rtol |y_i|): each iteration one evaluation of F at y + eta W v, the
  // product (F - k1) / eta. It starts from the direction of the last stage difference y - ysti
  // and stops when two estimates agree within 5 % or after kRkPowerIterations evaluations.
  // The scaling changes no eigenvalue; it only makes the tiny components count in the start
  // vector and keeps every perturbation small beside its component. *radius := 0 when no
  // estimate could be formed; false when F interrupted.
  template <class TSys>
  bool SpectralRadius(TSys& sys, double t, const double* y, double atol, double rtol,
                      double* radius) {
    const std::int32_t n = n_;
    const double uround = FLOAT_QXS_mp_UROUND;
    double* const w = k3_;
    double* const v = k4_;
    double* const z = k5_;
    double* const g = k6_;
    *radius = 0.0;
    double ymax = 0.0;
    for (std::int32_t i = 0; i < n; ++i) ymax = std::max(ymax, std::abs(y[i]));
    const double floor = std::max(ymax * uround, std::numeric_limits<double>::min());
    double vnorm = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      w[i] = std::max(atol + rtol * std::abs(y[i]), floor);
      v[i] = (y[i] - ysti_[i]) / w[i];
      vnorm += v[i] * v[i];
    }
    vnorm = std::sqrt(vnorm);
    if (!(vnorm > 0.0) || !std::isfinite(vnorm)) {
      for (std::int32_t i = 0; i < n; ++i) v[i] = 1.0;
      vnorm = std::sqrt(static_cast<double>(n));
    }
    for (std::int32_t i = 0; i < n; ++i) v[i] /= vnorm;
    // A relative perturbation of sqrt(UROUND) for the components that rtol weighs.
    const double eta = std::sqrt(uround) / std::max(rtol, std::sqrt(uround));
    double previous = 0.0;
    for (std::int32_t it = 1; it <= mathqxs::kRkPowerIterations; ++it) {
      for (std::int32_t i = 0; i < n; ++i) z[i] = y[i] + eta * w[i] * v[i];
      if (!sys.Stage(t, z, g)) return false;
      double norm = 0.0;
      for (std::int32_t i = 0; i < n; ++i) {
        v[i] = (g[i] - k1_[i]) / (eta * w[i]);
        norm += v[i] * v[i];
      }
      norm = std::sqrt(norm);
      if (!std::isfinite(norm)) return true;
      *radius = norm;
      if (norm == 0.0) return true;
      for (std::int32_t i = 0; i < n; ++i) v[i] /= norm;
      if (it >= 3 && std::abs(norm - previous) <= 0.05 * norm) return true;
      previous = norm;
    }
    return true;
  }

 private:
  std::int32_t n_;
  mathqxs::TWorkVector work_;
  double *y1_, *k1_, *k2_, *k3_, *k4_, *k5_, *k6_, *ysti_;
};

// ---- Dormand-Prince 8(5,3) ----

// One DOP853 step: eleven new stages (stage 11 kept in k2, stage 12 in k3), the eighth-order
// increment in k4 and the new point in k5; the first stage of the next step is evaluated only
// after acceptance. Work: y1, k1..k10 (11 vectors of n).
class TDop853Pair {
 public:
  static constexpr TPairSettings kSettings{0.9, 0.333, 6.0, 0.0, 1.0 / 8.0, 6.1, 8, false};
  static constexpr bool kDense = false;

  static constexpr std::int32_t kWorkVectors = 11;

  explicit TDop853Pair(std::int32_t n) : n_(n), work_(11 * static_cast<std::size_t>(n)) {
    double* w = work_.data();
    y1_ = w;
    for (int j = 0; j < 10; ++j) k_[j] = w + (j + 1) * static_cast<std::size_t>(n);
  }

  double* K1() { return k_[0]; }
  double* Scratch1() { return k_[1]; }
  double* Scratch2() { return k_[2]; }

  template <class TSys>
  bool Stages(TSys& sys, double t, double h, double xph, const double* y) {
    constexpr const mathqxs::TDop853Table& c = mathqxs::kDop853;
    const std::int32_t n = n_;
    double* const y1 = y1_;
    double* const k1 = k_[0];
    double* const k2 = k_[1];
    double* const k3 = k_[2];
    double* const k4 = k_[3];
    double* const k5 = k_[4];
    double* const k6 = k_[5];
    double* const k7 = k_[6];
    double* const k8 = k_[7];
    double* const k9 = k_[8];
    double* const k10 = k_[9];
    double ts;

    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * c.a21 * k1[i];
    ts = t + c.c2 * h;
    if (!sys.Stage(ts, y1, k2)) return false;
    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * (c.a31 * k1[i] + c.a32 * k2[i]);
    ts = t + c.c3 * h;
    if (!sys.Stage(ts, y1, k3)) return false;
    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * (c.a41 * k1[i] + c.a43 * k3[i]);
    ts = t + c.c4 * h;
    if (!sys.Stage(ts, y1, k4)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a51 * k1[i] + c.a53 * k3[i] + c.a54 * k4[i]);
    }
    ts = t + c.c5 * h;
    if (!sys.Stage(ts, y1, k5)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a61 * k1[i] + c.a64 * k4[i] + c.a65 * k5[i]);
    }
    ts = t + c.c6 * h;
    if (!sys.Stage(ts, y1, k6)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a71 * k1[i] + c.a74 * k4[i] + c.a75 * k5[i] + c.a76 * k6[i]);
    }
    ts = t + c.c7 * h;
    if (!sys.Stage(ts, y1, k7)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] +
              h * (c.a81 * k1[i] + c.a84 * k4[i] + c.a85 * k5[i] + c.a86 * k6[i] + c.a87 * k7[i]);
    }
    ts = t + c.c8 * h;
    if (!sys.Stage(ts, y1, k8)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a91 * k1[i] + c.a94 * k4[i] + c.a95 * k5[i] + c.a96 * k6[i] +
                          c.a97 * k7[i] + c.a98 * k8[i]);
    }
    ts = t + c.c9 * h;
    if (!sys.Stage(ts, y1, k9)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a101 * k1[i] + c.a104 * k4[i] + c.a105 * k5[i] + c.a106 * k6[i] +
                          c.a107 * k7[i] + c.a108 * k8[i] + c.a109 * k9[i]);
    }
    ts = t + c.c10 * h;
    if (!sys.Stage(ts, y1, k10)) return false;
    // Stage 11 into k2 (stages 2 and 3 are no longer needed).
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a111 * k1[i] + c.a114 * k4[i] + c.a115 * k5[i] + c.a116 * k6[i] +
                          c.a117 * k7[i] + c.a118 * k8[i] + c.a119 * k9[i] + c.a1110 * k10[i]);
    }
    ts = t + c.c11 * h;
    if (!sys.Stage(ts, y1, k2)) return false;
    // Stage 12 at t + h into k3; y1 keeps its stage point for the stiffness estimate.
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a121 * k1[i] + c.a124 * k4[i] + c.a125 * k5[i] + c.a126 * k6[i] +
                          c.a127 * k7[i] + c.a128 * k8[i] + c.a129 * k9[i] + c.a1210 * k10[i] +
                          c.a1211 * k2[i]);
    }
    if (!sys.Stage(xph, y1, k3)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      k4[i] = c.b1 * k1[i] + c.b6 * k6[i] + c.b7 * k7[i] + c.b8 * k8[i] + c.b9 * k9[i] +
              c.b10 * k10[i] + c.b11 * k2[i] + c.b12 * k3[i];
      k5[i] = y[i] + h * k4[i];
    }
    return true;
  }

  // The fifth-order error estimate, weighted by the third-order one:
  // |h| ERR / sqrt(n (ERR + 0.01 ERR2)) with ERR, ERR2 the sums of squares of the scaled
  // estimates (0 when both vanish).
  double ErrorNorm(const double* y, double h, double atol, double rtol) const {
    constexpr const mathqxs::TDop853Table& c = mathqxs::kDop853;
    const double* const k1 = k_[0];
    const double* const k2 = k_[1];
    const double* const k3 = k_[2];
    const double* const k4 = k_[3];
    const double* const k5 = k_[4];
    const double* const k6 = k_[5];
    const double* const k7 = k_[6];
    const double* const k8 = k_[7];
    const double* const k9 = k_[8];
    const double* const k10 = k_[9];
    double err = 0.0;
    double err2 = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) {
      const double sk = atol + rtol * std::max(std::abs(y[i]), std::abs(k5[i]));
      const double e3 = k4[i] - c.bhh1 * k1[i] - c.bhh2 * k9[i] - c.bhh3 * k3[i];
      err2 += (e3 / sk) * (e3 / sk);
      const double e5 = c.er1 * k1[i] + c.er6 * k6[i] + c.er7 * k7[i] + c.er8 * k8[i] +
                        c.er9 * k9[i] + c.er10 * k10[i] + c.er11 * k2[i] + c.er12 * k3[i];
      err += (e5 / sk) * (e5 / sk);
    }
    double deno = err + 0.01 * err2;
    if (deno <= 0.0) deno = 1.0;
    return std::abs(h) * err * std::sqrt(1.0 / (n_ * deno));
  }

  // k4 := F(t + h, new point).
  template <class TSys>
  bool FirstStageOfNext(TSys& sys, double xph) {
    return sys.Stage(xph, k_[4], k_[3]);
  }

  // |f(new point) - f(stage-12 point)|^2 and |new point - stage-12 point|^2.
  void StiffnessSums(double* stnum, double* stden) const {
    const double* const k3 = k_[2];
    const double* const k4 = k_[3];
    const double* const k5 = k_[4];
    double num = 0.0;
    double den = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) {
      num += (k4[i] - k3[i]) * (k4[i] - k3[i]);
      den += (k5[i] - y1_[i]) * (k5[i] - y1_[i]);
    }
    *stnum = num;
    *stden = den;
  }

  void Advance(double* y) {
    for (std::int32_t i = 0; i < n_; ++i) {
      k_[0][i] = k_[3][i];
      y[i] = k_[4][i];
    }
  }

 private:
  std::int32_t n_;
  mathqxs::TWorkVector work_;
  double* y1_;
  double* k_[10];
};

// The step counters of the running call for the lifetime of a step loop: a call made from
// inside F or G (of this integrator or another explicit one) counts its own steps, and the
// outer call finds its own counts again afterwards, so its step limit stays its own.
class TRkCountersScope {
 public:
  TRkCountersScope() : outer_(mathqxs::rkStepCounters) {}
  ~TRkCountersScope() { mathqxs::rkStepCounters = outer_; }
  TRkCountersScope(const TRkCountersScope&) = delete;
  TRkCountersScope& operator=(const TRkCountersScope&) = delete;

 private:
  mathqxs::TRkStepCounters outer_;
};

// ---- The systems a step loop integrates ----

using mathqxs::TRkEval;

// The status that ends a call after an evaluation that ended the step, other than a failed
// algebraic solve.
std::int32_t EndStatus(TRkEval outcome) { return outcome == TRkEval::Stopped ? 2 : 22; }

// An ODE y' = f(t, y): F gets *fstatus as its status variable; 22 interrupts.
class TOdeSystem {
 public:
  static constexpr bool kDae = false;
  static constexpr std::int32_t kIllegalInput = mathqxs::kRkIllegalInput;

  TOdeSystem(std::int32_t n, fcn_ode F, solout_ode G, std::int32_t* fstatus)
      : n_(n), F_(F), G_(G), fstatus_(fstatus) {}

  std::int32_t Size() const { return n_; }
  TRkEval Outcome() const { return TRkEval::Interrupted; }
  bool Start(double, const double*, std::int32_t*) { return true; }
  bool First(double t, const double* y, double* dy) { return Stage(t, y, dy); }
  bool Stage(double t, const double* y, double* dy) {
    F_(&n_, &t, y, dy, fstatus_);
    return *fstatus_ != 22;
  }
  bool Solve(double, const double*) { return true; }
  double InitialStep(double t, const double* y, double posneg, const double* f0, double* f1,
                     double* y1, std::int32_t iord, double hmax, double atol, double rtol,
                     bool* ok) {
    const double h0 = mathqxs::rk_initial_step(n_, F_, t, y, t, posneg, f0, f1, y1, iord, hmax,
                                               &atol, &rtol, 0, fstatus_);
    *ok = *fstatus_ != 22;
    return h0;
  }
  bool Output(double t, const double* y) {
    std::int32_t flag = 0;
    G_(&n_, &t, y, &flag);
    return flag == 0;
  }
  void Save() {}
  void Restore() {}

 private:
  std::int32_t n_;
  fcn_ode F_;
  solout_ode G_;
  std::int32_t* fstatus_;
};

// A semi-explicit DAE behind the same interface; every stage evaluation solves for z first.
class TDaeLoopSystem {
 public:
  static constexpr bool kDae = true;
  static constexpr std::int32_t kIllegalInput = mathqxs::kRkDaeIllegalInput;

  explicit TDaeLoopSystem(mathqxs::TRkDaeSystem& dae) : dae_(dae) {}

  std::int32_t Size() const { return dae_.Size(); }
  TRkEval Outcome() const { return dae_.outcome; }
  bool Start(double t, const double* x, std::int32_t* status) { return dae_.Start(t, x, status); }
  bool First(double t, const double* x, double* dx) { return Note(dae_.First(t, x, dx)); }
  bool Stage(double t, const double* x, double* dx) { return Note(dae_.Stage(t, x, dx)); }
  bool Solve(double t, const double* x) { return Note(dae_.Solve(t, x)); }
  double InitialStep(double t, const double* x, double posneg, const double* f0, double* f1,
                     double* y1, std::int32_t iord, double hmax, double atol, double rtol,
                     bool* ok) {
    TRkEval outcome = TRkEval::Ok;
    const double h0 = dae_.InitialStep(t, x, posneg, f0, f1, y1, iord, hmax, atol, rtol, &outcome);
    *ok = Note(outcome);
    return h0;
  }
  bool Output(double t, const double* x) { return dae_.Output(t, x); }
  void Save() { dae_.Save(); }
  void Restore() { dae_.Restore(); }

 private:
  bool Note(TRkEval outcome) {
    dae_.outcome = outcome;
    return outcome == TRkEval::Ok;
  }
  mathqxs::TRkDaeSystem& dae_;
};

// The status after a first-step estimate that did not succeed: 22 interrupted, 2 stopped, -7 a
// failed algebraic solve at the trial point.
std::int32_t InitialStepStatus(TRkEval outcome) {
  return outcome == TRkEval::SolveFailed ? -7 : EndStatus(outcome);
}

// ---- The step loop of the DOPRI5 family ----

// For a DAE system, an evaluation that ended the step with a failed algebraic solve takes the
// failure branch: the step is halved, the attempt counts as rejected and z goes back to the
// last accepted point.
template <class TPair, class TSys>
void Integrate(TSys& sys, double* t, double* y, double tout, double* hmax, double* h, double rtol,
               double atol, std::int32_t iout, std::int32_t* status,
               mathqxs::TRkStiffnessRecord* carried) {
  const TRkCountersScope counters;
  constexpr TPairSettings s = TPair::kSettings;
  const double uround = FLOAT_QXS_mp_UROUND;
  const std::int32_t nmax = FLOAT_QXS_mp_MAXFUN;
  const bool output = s.outputOnNonZero ? iout != 0 : iout >= 1;
  const std::int32_t n = sys.Size();

  // Both tolerances 0 ask for an exact solution: the step would shrink to the rounding of t
  // after hundreds of thousands of evaluations.
  if (n < 0 || (n > 0 && !LegalInput(n, TPair::kWorkVectors, *t, y, tout, *hmax, *h, rtol, atol)) ||
      (rtol == 0.0 && atol == 0.0)) {
    *status = TSys::kIllegalInput;
    return;
  }
  if (n == 0) {  // an empty system reaches tout at once
    *t = tout;
    *status = 0;
    return;
  }

  // 1. Work, counters, controller.
  TPair pair(n);
  rkStepCounters.nstep = 0;
  rkStepCounters.naccpt = 0;
  TController c{};
  c.facc1 = 1.0 / s.fac1;
  c.facc2 = 1.0 / s.fac2;
  c.posneg = tout - *t >= 0.0 ? 1.0 : -1.0;
  c.facold = 1.0e-4;
  c.last = false;
  c.reject = false;
  c.nonFinite = false;
  c.stiff = carried != nullptr ? *carried : mathqxs::TRkStiffnessRecord{};
  // The stiffness evidence goes back to the caller that carries it, whichever way the call ends.
  struct TCarryBack {
    mathqxs::TRkStiffnessRecord* to;
    const mathqxs::TRkStiffnessRecord* from;
    ~TCarryBack() {
      if (to != nullptr) *to = *from;
    }
  } carryBack{carried, &c.stiff};

  // A DAE's consistent start.
  if (!sys.Start(*t, y, status)) return;

  // 2. Derivative at the start point.
  if (!sys.First(*t, y, pair.K1())) {
    *status = EndStatus(sys.Outcome());
    return;
  }

  // 3. Step bound and first step.
  *hmax = std::abs(*hmax);
  if (*h == 0.0) {
    bool ok = true;
    const double h0 = sys.InitialStep(*t, y, c.posneg, pair.K1(), pair.Scratch1(), pair.Scratch2(),
                                      s.iord, *hmax, atol, rtol, &ok);
    if (!ok) {
      *status = InitialStepStatus(sys.Outcome());
      return;
    }
    *h = h0;
  }
  // A first step given with the sign of the other direction is taken towards tout: stepped the
  // other way the clipping to tout never comes, and the run goes on away from it.
  *h = std::copysign(*h, c.posneg);

  // 4. Output of the start point.
  if (output && !sys.Output(*t, y)) {
    *status = -1;
    return;
  }

  // The failure branch after a failed algebraic solve inside a step of size hs: false when the
  // halved step is too small.
  auto failedSolve = [&](double hs) {
    *h = hs / 2.0;
    c.reject = true;
    c.last = false;
    sys.Restore();
    return 0.1 * std::abs(*h) > std::abs(*t) * uround;
  };

  // 5. Step loop.
  for (;;) {
    if (rkStepCounters.nstep > nmax) {
      *status = -3;
      return;
    }
    // After a non-finite error estimate the step is cut at once to the largest reduction, and
    // measured against the interval's end points as well: at t = 0 the published test would
    // let it shrink to the smallest number first. A value that no smaller step avoids thus
    // ends with -4 after a few dozen attempts.
    const double tScale = c.nonFinite ? std::max(std::abs(*t), std::abs(tout)) : std::abs(*t);
    if (0.1 * std::abs(*h) <= tScale * uround) {
      *status = -4;
      return;
    }
    if ((*t + 1.01 * *h - tout) * c.posneg > 0.0) {
      *h = tout - *t;
      c.last = true;
    }
    ++rkStepCounters.nstep;

    // The step that ends the interval lands on tout itself, not on a rounding of t + h.
    const double hs = *h;
    const double xph = c.last ? tout : *t + hs;
    if (!pair.Stages(sys, *t, hs, xph, y)) {
      if (sys.Outcome() != TRkEval::SolveFailed) {
        *status = EndStatus(sys.Outcome());
        return;
      }
      if (failedSolve(hs)) continue;
      *status = -6;
      return;
    }
    const double err = pair.ErrorNorm(y, hs, atol, rtol);
    c.nonFinite = !std::isfinite(err);

    // Proposal for the next step.
    const double fac11 = std::pow(err, s.expo1);
    double fac = fac11 / std::pow(c.facold, s.beta);
    fac = std::max(c.facc2, std::min(c.facc1, fac / s.safe));
    double hnew = hs / fac;

    if (err <= 1.0) {
      // Accepted.
      c.facold = std::max(err, 1.0e-4);
      ++rkStepCounters.naccpt;
      ++c.stiff.accepted;
      if (!pair.FirstStageOfNext(sys, xph)) {
        if (sys.Outcome() != TRkEval::SolveFailed) {
          *status = EndStatus(sys.Outcome());
          return;
        }
        if (failedSolve(hs)) continue;
        *status = -6;
        return;
      }
      mathqxs::TRkStiffnessRecord& st = c.stiff;
      const std::int32_t nstiff = st.interval > 0 ? st.interval : kNstiff;
      if (st.accepted % nstiff == 0 || st.iasti > 0) {
        double stnum = 0.0;
        double stden = 0.0;
        pair.StiffnessSums(&stnum, &stden);
        if (stden > 0.0) st.hlamb = hs * std::sqrt(stnum / stden);
        if (st.hlamb > s.stiffLimit) {
          st.nonsti = 0;
          ++st.iasti;
          if (st.iasti == kStiffPositive) {
            *status = -2;
            return;
          }
        } else {
          ++st.nonsti;
          if (st.nonsti == kStiffNegative) st.iasti = 0;
        }
      }
      if constexpr (TPair::kDense) {
        mathqxs::TRkDenseOutput& dense = mathqxs::rkDense;
        if (dense.wanted) {
          if (std::isnan(dense.from) || c.posneg * (xph - dense.from) >= 0.0) {
            pair.PrepareDense(dense, *t, hs, y);
          } else {
            dense.ready = false;
          }
        }
      }
      pair.Advance(y);
      *t = xph;
      sys.Save();
      if (output && !sys.Output(*t, y)) {
        *status = -1;
        return;
      }
      if (c.last) {
        *h = hnew;
        *status = 0;
        return;
      }
      if (std::abs(hnew) > *hmax) hnew = c.posneg * *hmax;
      if (c.reject) hnew = c.posneg * std::min(std::abs(hnew), std::abs(hs));
      c.reject = false;
      if constexpr (TPair::kDense && !TSys::kDae) {
        // The work test: steps held at the stability limit end the call as stiff (from the new
        // point, with the proposed step).
        mathqxs::TRkStiffnessRecord& st = c.stiff;
        if (st.workFirst > 0 && --st.workNext <= 0) {
          double radius = 0.0;
          if (!pair.SpectralRadius(sys, *t, y, atol, rtol, &radius)) {
            *status = EndStatus(sys.Outcome());
            return;
          }
          ++st.workTests;
          st.workHlamb = std::abs(hs) * radius;
          if (st.workHlamb >= WorkTestLimit(s.stiffLimit, rtol)) {
            *h = hnew;
            *status = -2;
            return;
          }
          st.workGap = std::min(st.workMost, 2 * std::max(st.workGap, st.workFirst / 2));
          st.workNext = st.workGap;
        }
      }
    } else {
      // Rejected; a non-finite estimate takes the largest reduction.
      hnew = c.nonFinite ? hs / c.facc1 : hs / std::min(c.facc1, fac11 / s.safe);
      c.reject = true;
      c.last = false;
      sys.Restore();
    }
    *h = hnew;
  }
}

// ---- The step loop of the Prince-Dormand 8(7) pair ----

// The stages of RK8(7)13M, row by row: stage i + 2 at t + c_{i+2} h (stages 12 and 13 at t + h)
// with the state y + h sum_j a_ij K_j over the non-zero coefficients.
struct TRk87Term {
  int stage;     // j - 1
  double coeff;  // a_ij
};
struct TRk87Row {
  double node;  // c_i (1 for stages 12 and 13, which are taken at t + h itself)
  int count;
  TRk87Term terms[10];
};

constexpr const mathqxs::TRk87Table& kR = mathqxs::kRk87;
// One row of the tableau per entry.
// clang-format off
constexpr TRk87Row kRk87Rows[12] = {
    {kR.c2, 1, {{0, kR.a21}}},
    {kR.c3, 2, {{0, kR.a31}, {1, kR.a32}}},
    {kR.c4, 2, {{0, kR.a41}, {2, kR.a43}}},
    {kR.c5, 3, {{0, kR.a51}, {2, kR.a53}, {3, kR.a54}}},
    {kR.c6, 3, {{0, kR.a61}, {3, kR.a64}, {4, kR.a65}}},
    {kR.c7, 4, {{0, kR.a71}, {3, kR.a74}, {4, kR.a75}, {5, kR.a76}}},
    {kR.c8, 5, {{0, kR.a81}, {3, kR.a84}, {4, kR.a85}, {5, kR.a86}, {6, kR.a87}}},
    {kR.c9, 6, {{0, kR.a91}, {3, kR.a94}, {4, kR.a95}, {5, kR.a96}, {6, kR.a97}, {7, kR.a98}}},
    {kR.c10,
     7,
     {{0, kR.a101}, {3, kR.a104}, {4, kR.a105}, {5, kR.a106}, {6, kR.a107}, {7, kR.a108},
      {8, kR.a109}}},
    {kR.c11,
     8,
     {{0, kR.a111}, {3, kR.a114}, {4, kR.a115}, {5, kR.a116}, {6, kR.a117}, {7, kR.a118},
      {8, kR.a119}, {9, kR.a1110}}},
    {1.0,
     9,
     {{0, kR.a121}, {3, kR.a124}, {4, kR.a125}, {5, kR.a126}, {6, kR.a127}, {7, kR.a128},
      {8, kR.a129}, {9, kR.a1210}, {10, kR.a1211}}},
    {1.0,
     9,
     {{0, kR.a131}, {3, kR.a134}, {4, kR.a135}, {5, kR.a136}, {6, kR.a137}, {7, kR.a138},
      {8, kR.a139}, {9, kR.a1310}, {10, kR.a1311}}},
};
// Weights of the eighth-order (stages 1, 6..13) and seventh-order (1, 6..12) solutions.
constexpr double kRk87B[9] = {kR.b1, kR.b6, kR.b7, kR.b8, kR.b9, kR.b10, kR.b11, kR.b12, kR.b13};
constexpr double kRk87Bh[8] = {kR.bh1, kR.bh6, kR.bh7, kR.bh8, kR.bh9, kR.bh10, kR.bh11, kR.bh12};
// clang-format on

// One step of RK8(7)13M: the thirteen stage derivatives K1..K13 (K1 given), the eighth- and
// seventh-order solutions. Work: 13 stages, the stage state, y8 and y7.
class TRk87Pair {
 public:
  static constexpr std::int32_t kWorkVectors = 16;

  explicit TRk87Pair(std::int32_t n) : n_(n), work_(16 * static_cast<std::size_t>(n)) {
    for (int j = 0; j < 13; ++j) k_[j] = work_.data() + j * static_cast<std::size_t>(n);
    ys_ = work_.data() + 13 * static_cast<std::size_t>(n);
    y8_ = ys_ + n;
    y7_ = y8_ + n;
  }

  double* K1() { return k_[0]; }
  double* Scratch1() { return k_[1]; }
  double* Scratch2() { return k_[2]; }
  const double* Y8() const { return y8_; }

  // Stages 2..13 of a step of size h from (t, y); stages 12 and 13 at xph. False when an
  // evaluation ended the step (the system says why).
  template <class TSys>
  bool Stages(TSys& sys, double t, double h, double xph, const double* y) {
    for (int r = 0; r < 12; ++r) {
      const TRk87Row& row = kRk87Rows[r];
      for (std::int32_t i = 0; i < n_; ++i) {
        double sum = 0.0;
        for (int k = 0; k < row.count; ++k) sum += row.terms[k].coeff * k_[row.terms[k].stage][i];
        ys_[i] = y[i] + h * sum;
      }
      const double ts = r < 10 ? t + row.node * h : xph;
      if (!sys.Stage(ts, ys_, k_[r + 1])) return false;
    }
    for (std::int32_t i = 0; i < n_; ++i) {
      double s8 = kRk87B[0] * k_[0][i];
      double s7 = kRk87Bh[0] * k_[0][i];
      for (int j = 1; j < 9; ++j) s8 += kRk87B[j] * k_[j + 4][i];
      for (int j = 1; j < 8; ++j) s7 += kRk87Bh[j] * k_[j + 4][i];
      y8_[i] = y[i] + h * s8;
      y7_[i] = y[i] + h * s7;
    }
    return true;
  }

  // RMS of (y8 - y7) / max(1e-6, |y8|, |y|, 2 UROUND / eps).
  double ErrorNorm(const double* y, double eps) const {
    const double floor = std::max(1.0e-6, 2.0 * FLOAT_QXS_mp_UROUND / eps);
    double err = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) {
      const double d = std::max(floor, std::max(std::abs(y8_[i]), std::abs(y[i])));
      err += ((y8_[i] - y7_[i]) / d) * ((y8_[i] - y7_[i]) / d);
    }
    return std::sqrt(err / n_);
  }

 private:
  std::int32_t n_;
  mathqxs::TWorkVector work_;
  double* k_[13];
  double *ys_, *y8_, *y7_;
};

// t + 0.03 h as a stored double equals t: the step no longer moves t.
bool StepVanishes(double t, double h) {
  const double s = t + 0.03 * h;
  return COEFF_ODE_mp_copy(&s) == t;
}

// The DOPRI8 control: a relative error test against eps, the step ratio between 1/3 and 6.
// For a DAE system: the start solve before the output at the start, k1 re-evaluated after a
// rejection (z restored), the solve at every accepted point (before its output), and the failure
// branch of a failed solve (the step halved, the attempt not counted, -6 when the step vanishes).
template <class TSys>
void Integrate87(TSys& sys, double* t, double* y, double tout, double* hmax, double* h, double rtol,
                 double* atol, std::int32_t iout, std::int32_t* status) {
  const TRkCountersScope counters;
  const double uround = FLOAT_QXS_mp_UROUND;
  const bool output = iout != 0;
  const std::int32_t n = sys.Size();
  if (n < 0 ||
      (n > 0 && !LegalInput(n, TRk87Pair::kWorkVectors, *t, y, tout, *hmax, *h, rtol, *atol))) {
    *status = TSys::kIllegalInput;
    return;
  }
  if (n == 0) {  // an empty system reaches tout at once
    *t = tout;
    *status = 0;
    return;
  }

  // 1.-2. Work, table, tolerances, direction, step bound.
  TRk87Pair pair(n);
  const std::int32_t nmax = FLOAT_QXS_mp_MAXFUN;
  COEFF_ODE_mp_coefst();
  if (*atol == 0.0) *atol = 100.0 * uround;
  const double posneg = tout - *t >= 0.0 ? 1.0 : -1.0;
  *hmax = std::abs(*hmax);
  const double eps = std::max(rtol, 13.0 * uround);
  bool reject = false;

  // 3.-7. First derivative, first step, output of the start point (a DAE solves first and
  // gives the start point to its output routine before the first evaluation).
  auto firstStep = [&]() {
    if (!sys.First(*t, y, pair.K1())) {
      *status = EndStatus(sys.Outcome());
      return false;
    }
    if (*h == 0.0) {
      bool ok = true;
      *h = sys.InitialStep(*t, y, posneg, pair.K1(), pair.Scratch1(), pair.Scratch2(), 5, *hmax,
                           *atol, rtol, &ok);
      if (!ok) {
        *status = InitialStepStatus(sys.Outcome());
        return false;
      }
    }
    *h = std::copysign(std::min(std::max(std::abs(*h), 1.0e-10), *hmax), posneg);
    return true;
  };
  if constexpr (TSys::kDae) {
    rkStepCounters.naccpt = 0;
    rkStepCounters.nstep = 0;
    *status = 0;
    if (!sys.Start(*t, y, status)) return;
    if (output && !sys.Output(*t, y)) {
      *status = -1;
      return;
    }
    if (!firstStep()) return;
  } else {
    if (!firstStep()) return;
    rkStepCounters.naccpt = 0;
    rkStepCounters.nstep = 0;
    *status = 0;
    if (output && !sys.Output(*t, y)) {
      *status = -1;
      return;
    }
  }

  // The failure branch after a failed algebraic solve: false when the halved step vanishes
  // (z is then left as the failed solve left it).
  auto failedSolve = [&]() {
    reject = true;
    *h /= 2.0;
    if (StepVanishes(*t, *h)) return false;
    sys.Restore();
    --rkStepCounters.nstep;
    return true;
  };

  // 8. Outer loop: one accepted step per pass.
  while (rkStepCounters.nstep <= nmax) {
    if (StepVanishes(*t, *h)) {
      *status = -4;
      return;
    }
    if ((*t - tout) * posneg + uround > 0.0) return;  // the end is reached
    // The last step ends on tout itself: also when t + h would stop short of it by less than a
    // step can resolve.
    bool last = false;
    {
      const double next = *t + *h;
      if ((next - tout) * posneg > 0.0 || StepVanishes(next, tout - next)) {
        *h = tout - *t;
        last = true;
      }
    }
    if (!sys.First(*t, y, pair.K1())) {
      *status = EndStatus(sys.Outcome());
      return;
    }

    // Attempts until one is accepted.
    double hnew = *h;
    bool solveFailed = false;
    for (;;) {
      ++rkStepCounters.nstep;
      const double hs = *h;
      const double xph = last ? tout : *t + hs;
      if (!pair.Stages(sys, *t, hs, xph, y)) {
        if (sys.Outcome() != TRkEval::SolveFailed) {
          *status = EndStatus(sys.Outcome());
          return;
        }
        solveFailed = true;
        break;
      }
      const double err = pair.ErrorNorm(y, eps);
      if (err <= eps) {
        const double fac = std::max(1.0 / 6.0, std::min(3.0, std::pow(err / eps, 0.125) / 0.9));
        hnew = hs / fac;
        break;
      }
      reject = true;
      last = false;
      if (!std::isfinite(err)) {
        // The largest reduction, and the step-size test against the interval's end points, so
        // that a value no smaller step avoids ends with -4 within a few dozen attempts.
        *h = hs / 3.0;
        if (StepVanishes(std::max(std::abs(*t), std::abs(tout)), *h)) {
          *status = -4;
          return;
        }
      } else {
        *h = hs / std::max(1.0 / 6.0, std::min(3.0, std::pow(err / eps, 0.125) / 0.9));
      }
      if constexpr (TSys::kDae) {
        sys.Restore();
        if (!sys.First(*t, y, pair.K1())) {
          *status = EndStatus(sys.Outcome());
          return;
        }
      }
    }
    if (solveFailed) {
      if (failedSolve()) continue;
      *status = -6;
      return;
    }

    // Accepted.
    ++rkStepCounters.naccpt;
    std::copy(pair.Y8(), pair.Y8() + n, y);
    *t = last ? tout : *t + *h;
    if constexpr (TSys::kDae) {
      // The accepted point's own z (the last stage's z does not satisfy g = 0 there): the next
      // step starts from it, whether or not the point is given to the output routine.
      if (!sys.Solve(*t, y)) {
        if (sys.Outcome() != TRkEval::SolveFailed) {
          *status = EndStatus(sys.Outcome());
          return;
        }
        if (failedSolve()) continue;
        *status = -6;
        return;
      }
      sys.Save();
    }
    if (output && !sys.Output(*t, y)) {
      *status = -1;
      return;
    }
    if (std::abs(hnew) > *hmax) hnew = posneg * *hmax;
    if (reject) hnew = posneg * std::min(std::abs(hnew), std::abs(*h));
    reject = false;
    *h = hnew;
  }
  *status = -3;
}

}  // namespace

namespace mathqxs {

TRkDenseOutput rkDense;

bool RkDenseValue(double t, double* y) {
  const TRkDenseOutput& d = rkDense;
  if (!d.ready || d.h == 0.0) return false;
  const double s = (t - d.told) / d.h;
  // The step's own end points are inside; a rounding of them may be too.
  const double slack = 100.0 * FLOAT_QXS_mp_UROUND;
  if (!(s >= -slack && s <= 1.0 + slack)) return false;
  const std::size_t n = static_cast<std::size_t>(d.n);
  const double* const r1 = d.r.data();
  const double* const r2 = r1 + n;
  const double* const r3 = r2 + n;
  const double* const r4 = r3 + n;
  const double* const r5 = r4 + n;
  const double s1 = 1.0 - s;
  for (std::size_t i = 0; i < n; ++i)
    y[i] = r1[i] + s * (r2[i] + s1 * (r3[i] + s * (r4[i] + s1 * r5[i])));
  return true;
}

void Rk45Continued(std::int32_t n, fcn_ode F, double* t, double* y, double tout, double* hmax,
                   double* h, double rtol, double atol, solout_ode G, std::int32_t iout,
                   std::int32_t* status, TRkStiffnessRecord* stiffness) {
  FillDopri5();
  std::int32_t fstatus = 0;
  TOdeSystem sys(n, F, G, &fstatus);
  Integrate<TDopri5Pair>(sys, t, y, tout, hmax, h, rtol, atol, iout, status, stiffness);
}

void RunDopri5Dae(TRkDaeSystem& dae, double* t, double* x, double tout, double* hmax, double* h,
                  double rtol, double atol, std::int32_t iout, std::int32_t* status) {
  FillDopri5();
  TDaeLoopSystem sys(dae);
  Integrate<TDopri5Pair>(sys, t, x, tout, hmax, h, rtol, atol, iout, status, nullptr);
}

void RunDop853Dae(TRkDaeSystem& dae, double* t, double* x, double tout, double* hmax, double* h,
                  double rtol, double atol, std::int32_t iout, std::int32_t* status) {
  COEFF_ODE_mp_coef_rk853();
  TDaeLoopSystem sys(dae);
  Integrate<TDop853Pair>(sys, t, x, tout, hmax, h, rtol, atol, iout, status, nullptr);
}

void RunRk87Dae(TRkDaeSystem& dae, double* t, double* x, double tout, double* hmax, double* h,
                double rtol, double* atol, std::int32_t iout, std::int32_t* status) {
  TDaeLoopSystem sys(dae);
  Integrate87(sys, t, x, tout, hmax, h, rtol, atol, iout, status);
}

}  // namespace mathqxs

void NONSTIFF_QXS_mp_rk45_p(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout,
                            double* hmax, double* h, const double* rtol, const double* atol,
                            solout_ode G, const int32_t* iout, int32_t* status) noexcept {
  // The continuous extension is auto_ode's: a call of this export (from inside auto_ode's F or
  // G) leaves it as it is.
  struct TNoDense {
    bool wanted = mathqxs::rkDense.wanted;
    TNoDense() { mathqxs::rkDense.wanted = false; }
    ~TNoDense() { mathqxs::rkDense.wanted = wanted; }
  } noDense;
  mathqxs::Rk45Continued(*n, F, t, y, *tout, hmax, h, rtol[0], atol[0], G, *iout, status, nullptr);
}

void NONSTIFF_QXS_mp_rk853_p(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout,
                             double* hmax, double* h, const double* rtol, const double* atol,
                             solout_ode G, const int32_t* iout, int32_t* status) noexcept {
  COEFF_ODE_mp_coef_rk853();
  std::int32_t fstatus = 0;
  TOdeSystem sys(*n, F, G, &fstatus);
  Integrate<TDop853Pair>(sys, t, y, *tout, hmax, h, rtol[0], atol[0], *iout, status, nullptr);
}

void NONSTIFF_QXS_mp_rk78_p(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout,
                            double* hmax, double* h, const double* rtol, double* atol, solout_ode G,
                            const int32_t* iout, int32_t* status) noexcept {
  // The caller's status variable is F's status argument.
  TOdeSystem sys(*n, F, G, status);
  Integrate87(sys, t, y, *tout, hmax, h, rtol[0], atol, *iout, status);
}
