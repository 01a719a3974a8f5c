// Module NONSTIFF_QXS: the explicit Runge-Kutta integrators rk45_p (Dormand-Prince 5(4)) and
// rk853_p (Dormand-Prince 8(5,3)) with the step-size control and stiffness detection of the
// published DOPRI5 and DOP853 codes, and the first-step estimate they share.
// Integrators layer. Owns the integrators' coefficient variables and controller state (module
// storage: one problem at a time).
//
// One step loop serves both pairs; a pair supplies its stages, its error norm, the first stage
// of the next step, the sums of its stiffness estimate and the move to the new point. The loop:
//   start:  illegal input -> -7; k1 := F(t, y); hmax := |hmax|; h = 0 -> rk_initial_step;
//           G at the start point
//   repeat: NSTEP > NMAX -> -3; 0.1 |h| <= |t| UROUND -> -4 (after a non-finite error estimate
//           |t| is max(|t|, |tout|)); clip h to tout (LAST);
//           stages; err; HNEW from err and FACOLD (FAC1 <= HNEW / h <= FAC2)
//           err <= 1: accept (stiffness test, advance, G, LAST -> 0, HNEW bounded by hmax and,
//                     after a rejection, by |h|)
//           err > 1:  reject (HNEW := h / min(1 / FAC1, err^EXPO1 / SAFE))
//           h := HNEW
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Float/float_qxs.h"
#include "integrators/ODE_slv/coeff_ode.h"
#include "integrators/ODE_slv/coeff_ode_tables.h"
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs_impl.h"

namespace mathqxs {

double rk_initial_step(std::int32_t n, fcn_ode F, double t, const double* y, double tout,
                       double posneg, const double* f0, double* f1, double* y1, std::int32_t iord,
                       double hmax, const double* atol, const double* rtol, std::int32_t itol,
                       std::int32_t* status) {
  (void)tout;
  (void)itol;
  const double atoli = atol[0];
  const double rtoli = rtol[0];

  // 1. Weighted norms of the state and of its derivative.
  double dnf = 0.0;
  double dny = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double sk = atoli + rtoli * std::abs(y[i]);
    dnf += (f0[i] / sk) * (f0[i] / sk);
    dny += (y[i] / sk) * (y[i] / sk);
  }

  // 2.-3. First guess, bounded by hmax and signed. The tests are written so that a NaN norm
  // takes the fallback branch.
  double h = 1.0e-6;
  if (dnf > 1.0e-10 && dny > 1.0e-10) h = std::sqrt(dny / dnf) * 0.01;
  h = std::min(h, hmax);
  h = std::copysign(std::abs(h), posneg);
  if (h == 0.0) return 0.0;

  // 4. One explicit Euler step.
  for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * f0[i];
  *status = 0;
  const double th = t + h;
  F(&n, &th, y1, f1, status);
  if (*status == 22) return 0.0;

  // 5. Estimate of the second derivative.
  double der2 = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double sk = atoli + rtoli * std::abs(y[i]);
    der2 += ((f1[i] - f0[i]) / sk) * ((f1[i] - f0[i]) / sk);
  }
  der2 = std::sqrt(der2) / h;

  // 6. Step size from max(|y''|, |y'|) = 0.01^(1 / iord); a NaN estimate takes the fallback.
  const double der12 = std::max(std::abs(der2), std::sqrt(dnf));
  double h1;
  if (der12 > 1.0e-15) {
    h1 = std::pow(0.01 / der12, 1.0 / iord);
  } else {
    h1 = std::max(1.0e-6, std::abs(h) * 1.0e-3);
  }

  // 7. Bounded by 100 times the first guess and by hmax.
  h = std::min(std::min(100.0 * std::abs(h), h1), hmax);
  return std::copysign(h, posneg);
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

// Whether the arguments describe a problem the step loop can work on: finite t, tout, y and h,
// finite non-negative tolerances, and an hmax that is a number.
bool LegalInput(std::int32_t n, double t, const double* y, double tout, double hmax, double h,
                double rtol, double atol) {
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
  double d1, d3, d4, d5, d6, d7;  // dense output: not used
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
// the next step). Work: y1, k1..k6, ysti (8 vectors of n).
class TDopri5Pair {
 public:
  static constexpr TPairSettings kSettings{0.9, 0.2, 10.0, 0.04, 0.2 - 0.04 * 0.75, 3.25, 5, true};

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

  // Stages of a step of size h from (t, y) to xph; false when F interrupted (fstatus 22).
  bool Stages(fcn_ode F, double t, double h, double xph, const double* y, std::int32_t* fstatus) {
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
    F(&n_, &ts, y1, k2, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * (c.a31 * k1[i] + c.a32 * k2[i]);
    ts = t + c.c3 * h;
    F(&n_, &ts, y1, k3, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a41 * k1[i] + c.a42 * k2[i] + c.a43 * k3[i]);
    }
    ts = t + c.c4 * h;
    F(&n_, &ts, y1, k4, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a51 * k1[i] + c.a52 * k2[i] + c.a53 * k3[i] + c.a54 * k4[i]);
    }
    ts = t + c.c5 * h;
    F(&n_, &ts, y1, k5, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      ysti[i] = y[i] +
                h * (c.a61 * k1[i] + c.a62 * k2[i] + c.a63 * k3[i] + c.a64 * k4[i] + c.a65 * k5[i]);
    }
    F(&n_, &xph, ysti, k6, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] +
              h * (c.a71 * k1[i] + c.a73 * k3[i] + c.a74 * k4[i] + c.a75 * k5[i] + c.a76 * k6[i]);
    }
    F(&n_, &xph, y1, k2, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      k4[i] = (c.e1 * k1[i] + c.e3 * k3[i] + c.e4 * k4[i] + c.e5 * k5[i] + c.e6 * k6[i] +
               c.e7 * k2[i]) *
              h;
    }
    return true;
  }

  // RMS of the error vector k4 scaled by atol + rtol max(|y|, |y1|).
  double ErrorNorm(const double* y, double h, double atol, double rtol) const {
    (void)h;
    double err = 0.0;
    for (std::int32_t i = 0; i < n_; ++i) {
      const double sk = atol + rtol * std::max(std::abs(y[i]), std::abs(y1_[i]));
      err += (k4_[i] / sk) * (k4_[i] / sk);
    }
    return std::sqrt(err / n_);
  }

  // The first stage of the next step is already in k2.
  bool FirstStageOfNext(fcn_ode, double, std::int32_t*) { return true; }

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

  // k1 := f at the new point; y := the new point.
  void Advance(double* y) {
    for (std::int32_t i = 0; i < n_; ++i) {
      k1_[i] = k2_[i];
      y[i] = y1_[i];
    }
  }

 private:
  std::int32_t n_;
  std::vector<double> work_;
  double *y1_, *k1_, *k2_, *k3_, *k4_, *k5_, *k6_, *ysti_;
};

// ---- Dormand-Prince 8(5,3) ----

// One DOP853 step: eleven new stages (stage 11 kept in k2, stage 12 in k3), the eighth-order
// increment in k4 and the new point in k5; the first stage of the next step is evaluated only
// after acceptance. Work: y1, k1..k10 (11 vectors of n).
class TDop853Pair {
 public:
  static constexpr TPairSettings kSettings{0.9, 0.333, 6.0, 0.0, 1.0 / 8.0, 6.1, 8, false};

  explicit TDop853Pair(std::int32_t n) : n_(n), work_(11 * static_cast<std::size_t>(n)) {
    double* w = work_.data();
    y1_ = w;
    for (int j = 0; j < 10; ++j) k_[j] = w + (j + 1) * static_cast<std::size_t>(n);
  }

  double* K1() { return k_[0]; }
  double* Scratch1() { return k_[1]; }
  double* Scratch2() { return k_[2]; }

  bool Stages(fcn_ode F, double t, double h, double xph, const double* y, std::int32_t* fstatus) {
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
    F(&n_, &ts, y1, k2, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * (c.a31 * k1[i] + c.a32 * k2[i]);
    ts = t + c.c3 * h;
    F(&n_, &ts, y1, k3, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * (c.a41 * k1[i] + c.a43 * k3[i]);
    ts = t + c.c4 * h;
    F(&n_, &ts, y1, k4, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a51 * k1[i] + c.a53 * k3[i] + c.a54 * k4[i]);
    }
    ts = t + c.c5 * h;
    F(&n_, &ts, y1, k5, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a61 * k1[i] + c.a64 * k4[i] + c.a65 * k5[i]);
    }
    ts = t + c.c6 * h;
    F(&n_, &ts, y1, k6, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a71 * k1[i] + c.a74 * k4[i] + c.a75 * k5[i] + c.a76 * k6[i]);
    }
    ts = t + c.c7 * h;
    F(&n_, &ts, y1, k7, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] +
              h * (c.a81 * k1[i] + c.a84 * k4[i] + c.a85 * k5[i] + c.a86 * k6[i] + c.a87 * k7[i]);
    }
    ts = t + c.c8 * h;
    F(&n_, &ts, y1, k8, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a91 * k1[i] + c.a94 * k4[i] + c.a95 * k5[i] + c.a96 * k6[i] +
                          c.a97 * k7[i] + c.a98 * k8[i]);
    }
    ts = t + c.c9 * h;
    F(&n_, &ts, y1, k9, fstatus);
    if (*fstatus == 22) return false;
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a101 * k1[i] + c.a104 * k4[i] + c.a105 * k5[i] + c.a106 * k6[i] +
                          c.a107 * k7[i] + c.a108 * k8[i] + c.a109 * k9[i]);
    }
    ts = t + c.c10 * h;
    F(&n_, &ts, y1, k10, fstatus);
    if (*fstatus == 22) return false;
    // Stage 11 into k2 (stages 2 and 3 are no longer needed).
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a111 * k1[i] + c.a114 * k4[i] + c.a115 * k5[i] + c.a116 * k6[i] +
                          c.a117 * k7[i] + c.a118 * k8[i] + c.a119 * k9[i] + c.a1110 * k10[i]);
    }
    ts = t + c.c11 * h;
    F(&n_, &ts, y1, k2, fstatus);
    if (*fstatus == 22) return false;
    // Stage 12 at t + h into k3; y1 keeps its stage point for the stiffness estimate.
    for (std::int32_t i = 0; i < n; ++i) {
      y1[i] = y[i] + h * (c.a121 * k1[i] + c.a124 * k4[i] + c.a125 * k5[i] + c.a126 * k6[i] +
                          c.a127 * k7[i] + c.a128 * k8[i] + c.a129 * k9[i] + c.a1210 * k10[i] +
                          c.a1211 * k2[i]);
    }
    F(&n_, &xph, y1, k3, fstatus);
    if (*fstatus == 22) return false;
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
  bool FirstStageOfNext(fcn_ode F, double xph, std::int32_t* fstatus) {
    F(&n_, &xph, k_[4], k_[3], fstatus);
    return *fstatus != 22;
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
  std::vector<double> work_;
  double* y1_;
  double* k_[10];
};

// ---- The step loop ----

template <class TPair>
void Integrate(std::int32_t n, fcn_ode F, double* t, double* y, double tout, double* hmax,
               double* h, double rtol, double atol, solout_ode G, std::int32_t iout,
               std::int32_t* status, mathqxs::TRkStiffnessRecord* carried) {
  constexpr TPairSettings s = TPair::kSettings;
  const double uround = FLOAT_QXS_mp_UROUND;
  const std::int32_t nmax = FLOAT_QXS_mp_MAXFUN;
  const bool output = s.outputOnNonZero ? iout != 0 : iout >= 1;

  if (n > 0 && !LegalInput(n, *t, y, tout, *hmax, *h, rtol, atol)) {
    *status = mathqxs::kRkIllegalInput;
    return;
  }
  if (n <= 0) {  // an empty system reaches tout at once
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
  std::int32_t fstatus = 0;  // the status variable F receives

  // 2. Derivative at the start point.
  F(&n, t, y, pair.K1(), &fstatus);
  if (fstatus == 22) {
    *status = 22;
    return;
  }

  // 3. Step bound and first step.
  *hmax = std::abs(*hmax);
  if (*h == 0.0) {
    const double h0 =
        mathqxs::rk_initial_step(n, F, *t, y, tout, c.posneg, pair.K1(), pair.Scratch1(),
                                 pair.Scratch2(), s.iord, *hmax, &atol, &rtol, 0, &fstatus);
    if (fstatus == 22) {
      *status = 22;
      return;
    }
    *h = h0;
  }

  // 4. Output of the start point.
  std::int32_t flag = 0;
  if (output) {
    G(&n, t, y, &flag);
    if (flag != 0) {
      *status = -1;
      return;
    }
  }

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
    if (!pair.Stages(F, *t, hs, xph, y, &fstatus)) {
      *status = 22;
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
      if (!pair.FirstStageOfNext(F, xph, &fstatus)) {
        *status = 22;
        return;
      }
      mathqxs::TRkStiffnessRecord& st = c.stiff;
      if (st.accepted % kNstiff == 0 || st.iasti > 0) {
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
      pair.Advance(y);
      *t = xph;
      if (output) {
        flag = 0;
        G(&n, t, y, &flag);
        if (flag != 0) {
          *status = -1;
          return;
        }
      }
      if (c.last) {
        *h = hnew;
        *status = 0;
        return;
      }
      if (std::abs(hnew) > *hmax) hnew = c.posneg * *hmax;
      if (c.reject) hnew = c.posneg * std::min(std::abs(hnew), std::abs(hs));
      c.reject = false;
    } else {
      // Rejected; a non-finite estimate takes the largest reduction.
      hnew = c.nonFinite ? hs / c.facc1 : hs / std::min(c.facc1, fac11 / s.safe);
      c.reject = true;
      c.last = false;
    }
    *h = hnew;
  }
}

}  // namespace

namespace mathqxs {

void Rk45Continued(std::int32_t n, fcn_ode F, double* t, double* y, double tout, double* hmax,
                   double* h, double rtol, double atol, solout_ode G, std::int32_t iout,
                   std::int32_t* status, TRkStiffnessRecord* stiffness) {
  FillDopri5();
  Integrate<TDopri5Pair>(n, F, t, y, tout, hmax, h, rtol, atol, G, iout, status, stiffness);
}

}  // namespace mathqxs

void NONSTIFF_QXS_mp_rk45_p(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout,
                            double* hmax, double* h, const double* rtol, const double* atol,
                            solout_ode G, const int32_t* iout, int32_t* status) noexcept {
  FillDopri5();
  Integrate<TDopri5Pair>(*n, F, t, y, *tout, hmax, h, rtol[0], atol[0], G, *iout, status,
                         nullptr);
}

void NONSTIFF_QXS_mp_rk853_p(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout,
                             double* hmax, double* h, const double* rtol, const double* atol,
                             solout_ode G, const int32_t* iout, int32_t* status) noexcept {
  COEFF_ODE_mp_coef_rk853();
  Integrate<TDop853Pair>(*n, F, t, y, *tout, hmax, h, rtol[0], atol[0], G, *iout, status,
                          nullptr);
}
