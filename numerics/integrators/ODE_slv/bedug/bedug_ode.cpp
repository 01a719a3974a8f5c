// Module DEBUG_ODE: the LSODA method (Petzold's automatic switching between the Adams methods
// with functional iteration and the BDF methods with a chord iteration on a difference-quotient
// Jacobian) as the driver lsoda_driver, its step routine lsoda_step and matrix routine
// lsoda_jacobian, and the exports slsoda and simple that run it call by call.
// Integrators layer. Owns the LSODA part of the ODEPACK solver state, the switching flags and the
// exports' settings (module storage: one problem at a time).
//
// Driver (one call):
//   start (ISTATE 1):   options, layout, F(t, y), error weights, H0, YH := (y, H0 f)
//   continue (2 or 3):  stop tests at tout / TCRIT before any step
//   loop:  MXSTEP test; weights; accuracy test; lsoda_step;
//          success -> INIT := 1; G; switching record; switch completion; stop tests of ITASK
// Step (lsoda_step), the published step routine as a state machine of its blocks:
//   predict -> evaluate F (and the matrix when due) -> correct (functional or chord iteration)
//   -> converged? error test -> accept (update YH; every 20 steps the method-switch test;
//   step and order selection when IALTH counts down) or reject (retract YH, smaller h, order 1
//   after three failures); Adams steps are kept inside the stability bound SM1 / PDLAST.
#include "integrators/ODE_slv/bedug/bedug_ode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/Float/float_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "integrators/ODE_slv/bedug/bedug_ode_impl.h"
#include "integrators/ODE_slv/lsode/lsode_ab_impl.h"

namespace mathqxs::odepack {

TLsodaSwitchFlags lsoda_switch_flags{};

namespace {

// ---- Constants of the driver and the step routine ----

constexpr std::int32_t kDefaultMxstep = 1000;  // steps per call
constexpr std::int32_t kDefaultMxhnil = 10;
constexpr double kSwitchRatio = 5.0;           // RATIO of the method-switch tests
constexpr std::int32_t kSwitchCountdown = 20;  // steps between method-switch tests
// SM1(q): stability bound of the Adams method of order q on |h| * (Jacobian norm); [0] unused.
constexpr double kSm1[kMaxAdamsOrder + 1] = {0.0, 0.5,  0.575, 0.55,  0.45, 0.35, 0.25,
                                             0.2, 0.15, 0.1,   0.075, 0.05, 0.025};

// The LSODA part of the solver state (published names).
struct TLsodaState {
  double tsw;                      // TSW, point of the last method switch
  double pdest;                    // PDEST, Jacobian-norm estimate of the current Adams step
                                   // (largest convergence rate / |h EL(1)|), reset at each
                                   // step-size selection
  double pdlast;                   // PDLAST, last non-zero PDEST
  double ratio;                    // RATIO, step-size advantage a switch must promise (5)
  double cm1[kMaxAdamsOrder + 1];  // CM1(q) = TESCO(2, q) ELCO(q + 1, q) of Adams order q
  double cm2[kMaxBdfOrder + 1];    // CM2(q), the same of BDF order q
  double pdnorm;                   // PDNORM, weighted norm of the Jacobian at its last
                                   // evaluation
  std::int32_t insufr;             // INSUFR, INSUFI: storage too short for the other method
  std::int32_t insufi;             // (always 0: callers supply the full lengths)
  std::int32_t ixpr;               // IXPR, 0 or 1 (selects no output)
  std::int32_t icount;             // ICOUNT, successful steps until the next switch test
  std::int32_t irflag;             // IRFLAG: 1 when the last step change of an Adams step was
                                   // cut to the stability bound
  std::int32_t jtyp;               // JTYP, Jacobian type (the caller's JT)
  std::int32_t mused;              // MUSED, method of the last successful step (1, 2; 0 none)
  std::int32_t mxordn;             // MXORDN, highest Adams order (<= 12)
  std::int32_t mxords;             // MXORDS, highest BDF order (<= 5)
};

TLsodaState lsoda_state{};


// ---- Norms ----

// max over i of |v(i)| w(i); NaN when a term is NaN (a plain maximum would drop it).
double ode_max_norm(std::int32_t n, const double* v, const double* w) {
  double vm = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = std::abs(v[i]) * w[i];
    if (x > vm || std::isnan(x)) vm = x;
    if (std::isnan(vm)) return vm;
  }
  return vm;
}

// max over i of w(i) * sum over j of |a(i, j)| / w(j), for an n x n matrix stored by columns.
double ode_full_norm(std::int32_t n, const double* a, const double* w) {
  double an = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < n; ++j)
      sum += std::abs(a[static_cast<std::size_t>(j) * n + i]) / w[j];
    const double x = sum * w[i];
    if (x > an || std::isnan(x)) an = x;
    if (std::isnan(an)) return an;
  }
  return an;
}

// ---- Interpolation of this module ----

// ode_interpolate with the LSODA window TP = TN - HU - 100 UROUND (TN + HU).
void lsoda_interpolate(double t, std::int32_t k, const double* yh, std::int32_t nyh, double* dky,
                       std::int32_t* iflag) {
  const TOdeSolverState& st = ode_solver_state;
  *iflag = 0;
  if (k < 0 || k > st.nq) {
    *iflag = -1;
    return;
  }
  const double tp = st.tn - st.hu - 100.0 * st.uround * (st.tn + st.hu);
  if ((t - tp) * (t - st.tn) > 0.0) {
    *iflag = -2;
    return;
  }
  OdeEvaluateHistory(t, k, yh, nyh, dky);
}

// ---- Matrix routine ----

// P = I - h EL0 J at (TN, y) and its LU factors in WM, with the max norm of SAVF in R0; also
// PDNORM = ||J|| in the weighted full norm. status := 0 first.
void lsoda_jacobian(fcn_ode F, const std::int32_t* neq, double* y, const double* ewt, double* ftem,
                    const double* savf, double* wm, std::int32_t* iwm, std::int32_t* status) {
  const TOdeSolverState& st = ode_solver_state;
  *status = 0;
  if (!OdeScaledJacobian(F, neq, y, ewt, ftem, savf, wm, status, ode_max_norm)) return;
  lsoda_state.pdnorm = ode_full_norm(st.n, wm + 2, ewt) / std::abs(st.h * st.el0);
  OdeFactorIterationMatrix(wm, iwm);
}

// ---- Step routine ----

// Blocks of the step routine (published statement labels in brackets).
enum class TStepBlock {
  kFirstCall,       // JSTART 0: initialise the method (start)
  kOptionsChanged,  // JSTART -1: options changed or method switched [100]
  kCoefficients,    // EL, RC, EL0, CONIT for order NQ [150]
  kSameH,           // rescale when the caller changed H [160]
  kRescaleFloor,    // RH raised to HMIN / |H| [170]
  kRescale,         // RH bounded by RMAX, HMAX and the Adams stability bound; YH rescaled [175]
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

// One step of the LSODA method (the published step routine) on the solver state: KFLAG 0 after
// a successful step, -1 after repeated error-test failures, -2 after repeated convergence
// failures, -3 after an unrecoverable matrix failure. status = 22 from F (or from the matrix
// routine) returns at once, leaving the state in the middle of the step.
void lsoda_step(fcn_ode F, const std::int32_t* neq, double* y, double* yh, std::int32_t nyh,
                const double* ewt, double* savf, double* acor, double* wm, std::int32_t* iwm,
                std::int32_t* status) {
  TOdeSolverState& st = ode_solver_state;
  TLsodaState& ls = lsoda_state;
  const std::int32_t n = st.n;
  auto col = [yh, nyh](std::int32_t j) { return OdeHistoryColumn(yh, nyh, j); };

  st.kflag = 0;
  const double told = st.tn;
  std::int32_t ncf = 0;
  st.ierpj = 0;
  st.iersl = 0;
  st.jcur = 0;
  st.icf = 0;
  double delp = 0.0;
  double del = 0.0;
  double rate = 0.0;
  double pnorm = 0.0;
  double dsm = 0.0;
  double rh = 0.0;
  double pdh = 0.0;
  double rhup = 0.0;
  std::int32_t iredo = 0;
  std::int32_t iret = 0;
  bool nonFinite = false;  // the failure being handled met a value that is not finite
  std::int32_t m = 0;
  std::int32_t newq = 0;

  TStepBlock next = TStepBlock::kFirstCall;
  if (st.jstart > 0) {
    next = TStepBlock::kPredict;
  } else if (st.jstart == -1) {
    next = TStepBlock::kOptionsChanged;
  } else if (st.jstart == -2) {
    next = TStepBlock::kSameH;
  }

  for (;;) {
    switch (next) {
      case TStepBlock::kFirstCall: {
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
        ls.icount = kSwitchCountdown;
        ls.irflag = 0;
        ls.pdest = 0.0;
        ls.pdlast = 0.0;
        ls.ratio = kSwitchRatio;
        ode_method_coeffs(2, st.elco, st.tesco);
        for (std::int32_t i = 1; i <= kMaxBdfOrder; ++i)
          ls.cm2[i] = st.tesco[i][2] * st.elco[i][i + 1];
        ode_method_coeffs(1, st.elco, st.tesco);
        for (std::int32_t i = 1; i <= kMaxAdamsOrder; ++i)
          ls.cm1[i] = st.tesco[i][2] * st.elco[i][i + 1];
        next = TStepBlock::kCoefficients;
        break;
      }

      case TStepBlock::kOptionsChanged:
        st.ipup = st.miter;
        st.lmax = st.maxord + 1;
        if (st.ialth == 1) st.ialth = 2;
        if (st.meth == ls.mused) {
          next = TStepBlock::kSameH;
          break;
        }
        ode_method_coeffs(st.meth, st.elco, st.tesco);
        st.ialth = st.l;
        iret = 1;
        next = TStepBlock::kCoefficients;
        break;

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
        next = TStepBlock::kRescale;
        break;

      case TStepBlock::kRescaleFloor:
        rh = std::max(rh, st.hmin / std::abs(st.h));
        next = TStepBlock::kRescale;
        break;

      case TStepBlock::kRescale: {
        rh = std::min(rh, st.rmax);
        rh = rh / std::max(1.0, std::abs(st.h) * st.hmxi * rh);
        if (st.meth == 1) {
          ls.irflag = 0;
          pdh = std::max(std::abs(st.h) * ls.pdlast, 0.000001);
          if (rh * pdh * 1.00001 >= kSm1[st.nq]) {
            rh = kSm1[st.nq] / pdh;
            ls.irflag = 1;
          }
        }
        double r = 1.0;
        for (std::int32_t j = 2; j <= st.l; ++j) {
          r *= rh;
          double* c = col(j);
          for (std::int32_t i = 0; i < n; ++i) c[i] *= r;
        }
        st.h *= rh;
        st.rc *= rh;
        st.ialth = st.l;
        next = iredo == 0 ? TStepBlock::kExitRmax : TStepBlock::kPredict;
        break;
      }

      case TStepBlock::kPredict:
        if (std::abs(st.rc - 1.0) > st.ccmax) st.ipup = st.miter;
        if (st.nst >= st.nslp + st.msbp) st.ipup = st.miter;
        st.tn += st.h;
        OdeShiftHistory(yh, nyh, st.nq, st.nqnyh, 1);
        pnorm = ode_max_norm(n, yh, ewt);
        next = TStepBlock::kEvaluate;
        break;

      case TStepBlock::kEvaluate:
        m = 0;
        rate = 0.0;
        del = 0.0;
        std::copy(yh, yh + n, y);
        F(neq, &st.tn, y, savf, status);
        if (*status == 22) return;
        ++st.nfe;
        if (st.ipup > 0) {
          lsoda_jacobian(F, neq, y, ewt, acor, savf, wm, iwm, status);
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
          del = ode_max_norm(n, y, ewt);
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
          del = ode_max_norm(n, y, ewt);
          for (std::int32_t i = 0; i < n; ++i) {
            acor[i] += y[i];
            y[i] = y1[i] + st.el[1] * acor[i];
          }
        }
        next = TStepBlock::kTest;
        break;
      }

      case TStepBlock::kTest: {
        // A correction that is not finite (F or the iteration matrix gave NaN or Inf) cannot
        // converge: the step fails as a failed error test does.
        if (!std::isfinite(del)) {
          nonFinite = true;
          next = TStepBlock::kErrFailure;
          break;
        }
        // A change of the size of roundoff has converged; otherwise the Adams method always
        // iterates twice (to estimate the Lipschitz constant) and the rate enters the test.
        if (del <= 100.0 * pnorm * st.uround) {
          next = TStepBlock::kAccept;
          break;
        }
        if (!(m == 0 && st.meth == 1)) {
          if (m != 0) {
            double rm = 1024.0;
            if (del <= 1024.0 * delp) rm = del / delp;
            rate = std::max(rate, rm);
            st.crate = std::max(0.2 * st.crate, rm);
          }
          const double dcon = del * std::min(1.0, 1.5 * st.crate) / (st.tesco[st.nq][2] * st.conit);
          if (dcon <= 1.0) {
            ls.pdest = std::max(ls.pdest, rate / std::abs(st.h * st.el[1]));
            if (ls.pdest != 0.0) ls.pdlast = ls.pdest;
            next = TStepBlock::kAccept;
            break;
          }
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
      }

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

      case TStepBlock::kAccept: {
        st.jcur = 0;
        dsm = (m == 0 ? del : ode_max_norm(n, acor, ewt)) / st.tesco[st.nq][2];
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
        ls.mused = st.meth;
        for (std::int32_t j = 1; j <= st.l; ++j) {
          double* c = col(j);
          const double e = st.el[j];
          for (std::int32_t i = 0; i < n; ++i) c[i] += e * acor[i];
        }
        --ls.icount;
        next = TStepBlock::kCountdown;
        if (ls.icount >= 0) break;

        if (st.meth == 1) {
          // Adams now: would BDF allow a step RATIO times larger?
          if (st.nq > 5) break;
          double rh2 = 0.0;
          std::int32_t nqm2 = 0;
          if (dsm > 100.0 * pnorm * st.uround && ls.pdest != 0.0) {
            const double exsm = 1.0 / st.l;
            double rh1 = OdeStepRatio(1.2, 0.0000012, dsm, exsm);
            double rh1it = 2.0 * rh1;
            pdh = ls.pdlast * std::abs(st.h);
            if (pdh * rh1 > 0.00001) rh1it = kSm1[st.nq] / pdh;
            rh1 = std::min(rh1, rh1it);
            if (st.nq > ls.mxords) {
              nqm2 = ls.mxords;
              const std::int32_t lm2 = ls.mxords + 1;
              const double exm2 = 1.0 / lm2;
              const double dm2 = ode_max_norm(n, col(lm2 + 1), ewt) / ls.cm2[ls.mxords];
              rh2 = OdeStepRatio(1.2, 0.0000012, dm2, exm2);
            } else {
              const double dm2 = dsm * (ls.cm1[st.nq] / ls.cm2[st.nq]);
              rh2 = OdeStepRatio(1.2, 0.0000012, dm2, exsm);
              nqm2 = st.nq;
            }
            if (rh2 < ls.ratio * rh1) break;
          } else {
            // No usable estimate: switch only when the step had been cut to the stability bound.
            if (ls.irflag == 0) break;
            rh2 = 2.0;
            nqm2 = std::min(st.nq, ls.mxords);
          }
          rh = rh2;
          ls.icount = kSwitchCountdown;
          st.meth = 2;
          st.miter = ls.jtyp;
          ls.pdlast = 0.0;
          st.nq = nqm2;
          st.l = st.nq + 1;
          next = TStepBlock::kRescaleFloor;
          break;
        }

        // BDF now: would Adams (inside its stability bound) allow a step as large?
        {
          const double exsm = 1.0 / st.l;
          double dm1 = 0.0;
          double rh1 = 0.0;
          double exm1 = exsm;
          std::int32_t nqm1 = st.nq;
          if (ls.mxordn >= st.nq) {
            dm1 = dsm * (ls.cm2[st.nq] / ls.cm1[st.nq]);
            rh1 = OdeStepRatio(1.2, 0.0000012, dm1, exsm);
          } else {
            nqm1 = ls.mxordn;
            const std::int32_t lm1 = ls.mxordn + 1;
            exm1 = 1.0 / lm1;
            dm1 = ode_max_norm(n, col(lm1 + 1), ewt) / ls.cm1[ls.mxordn];
            rh1 = OdeStepRatio(1.2, 0.0000012, dm1, exm1);
          }
          double rh1it = 2.0 * rh1;
          pdh = ls.pdnorm * std::abs(st.h);
          if (pdh * rh1 > 0.00001) rh1it = kSm1[nqm1] / pdh;
          rh1 = std::min(rh1, rh1it);
          const double rh2 = OdeStepRatio(1.2, 0.0000012, dsm, exsm);
          if (rh1 * ls.ratio < 5.0 * rh2) break;
          const double alpha = std::max(0.001, rh1);
          dm1 = std::pow(alpha, exm1) * dm1;
          if (dm1 <= 1000.0 * st.uround * pnorm) break;
          rh = rh1;
          ls.icount = kSwitchCountdown;
          st.meth = 1;
          st.miter = 0;
          ls.pdlast = 0.0;
          st.nq = nqm1;
          st.l = st.nq + 1;
          next = TStepBlock::kRescaleFloor;
        }
        break;
      }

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
        // test (the third in a row restarts at order 1, the tenth gives KFLAG -1, ISTATE -4),
        // with a fresh iteration matrix and a fixed cut of h to a quarter at the same order,
        // since the error estimate is no guide. It also ends the run when the step no longer
        // changes the time noticeably (the explicit integrators' test, 0.1 |h| <= |TN| UROUND):
        // otherwise steps that stop short of the non-finite region, each followed by a failure,
        // would creep towards it until the step limit.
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
        if (nonFinite) {
          rh = 0.25;
          iredo = 2;
          next = TStepBlock::kRescaleFloor;
          break;
        }
        iredo = 2;
        rhup = 0.0;
        next = TStepBlock::kOrderSelect;
        break;

      case TStepBlock::kOrderUp:
        rhup = 0.0;
        if (st.l != st.lmax) {
          const double* saved = col(st.lmax);
          for (std::int32_t i = 0; i < n; ++i) savf[i] = acor[i] - saved[i];
          const double dup = ode_max_norm(n, savf, ewt) / st.tesco[st.nq][3];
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
          const double ddn = ode_max_norm(n, col(st.l), ewt) / st.tesco[st.nq][1];
          const double exdn = 1.0 / st.nq;
          rhdn = OdeStepRatio(1.3, 0.0000013, ddn, exdn);
        }
        if (st.meth == 1) {
          pdh = std::max(std::abs(st.h) * ls.pdlast, 0.000001);
          if (st.l < st.lmax) rhup = std::min(rhup, kSm1[st.l] / pdh);
          rhsm = std::min(rhsm, kSm1[st.nq] / pdh);
          if (st.nq > 1) rhdn = std::min(rhdn, kSm1[st.nq - 1] / pdh);
          ls.pdest = 0.0;
        }
        bool down = false;
        if (rhsm >= rhup) {
          if (rhsm >= rhdn) {
            newq = st.nq;
            rh = rhsm;
          } else {
            down = true;
          }
        } else if (rhup > rhdn) {
          // Order increase: the new column comes from the last correction.
          newq = st.l;
          rh = rhup;
          if (rh < 1.1) {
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
        // A change below 10 % is not worth it, unless the Adams stability bound forces it.
        const bool boundForces = st.meth == 1 && rh * pdh * 1.00001 >= kSm1[newq];
        if (!boundForces && st.kflag == 0 && rh < 1.1) {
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
        rh = std::max(st.hmin / std::abs(st.h), 0.1);
        st.h *= rh;
        std::copy(yh, yh + n, y);
        F(neq, &st.tn, y, savf, status);
        if (*status == 22) return;
        ++st.nfe;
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

}  // namespace

// ---- Driver ----

void lsoda_driver(fcn_ode F, const std::int32_t* neq, double* y, double* t, const double* tout,
                  const std::int32_t* itol, const double* rtol, const double* atol,
                  const std::int32_t* itask, std::int32_t* istate, const std::int32_t* iopt,
                  double* rwork, const std::int32_t* lrw, std::int32_t* iwork,
                  const std::int32_t* liw, const std::int32_t* jt, std::int32_t* status,
                  const std::int32_t* iout, solout_ode G) {
  TOdeSolverState& st = ode_solver_state;
  TLsodaState& ls = lsoda_state;
  TLsodaSwitchFlags& sw = lsoda_switch_flags;
  auto rw = [rwork](std::int32_t i) -> double& { return rwork[i - 1]; };
  auto iw = [iwork](std::int32_t i) -> std::int32_t& { return iwork[i - 1]; };

  *status = 0;
  sw.bdf_switches = 0;
  sw.adams_switches = 0;
  sw.adams_stop_done = 0;
  bool recordBdf = false;  // the method current at the last look (Adams at entry)

  auto illegal = [&]() {
    ++st.illin;
    *istate = -3;
  };
  auto writeOutputs = [&]() {
    OdeWriteOutputs(rwork, iwork);
    rw(15) = ls.tsw;
    iw(19) = ls.mused;
    iw(20) = st.meth;
  };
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
  // Failure return after steps: y and t at TN, the optional outputs written.
  auto returnFailed = [&](std::int32_t code, bool withImxer) {
    if (withImxer)
      iw(16) = OdeLargestErrorComponent(st.n, rwork + st.lacor - 1, rwork + st.lewt - 1);
    *istate = code;
    std::copy(rwork + st.lyh - 1, rwork + st.lyh - 1 + st.n, y);
    *t = st.tn;
    writeOutputs();
  };

  // ---- Entry tests ----
  if (*istate < 1 || *istate > 3 || *itask < 1 || *itask > 5) return illegal();
  // A time that is not finite cannot be integrated to (nor from, at a start).
  if (!std::isfinite(*tout) || (*istate == 1 && !std::isfinite(*t))) return illegal();
  if (*istate == 1) {
    st.init = 0;
    st.family = TOdeFamily::kLsoda;
    if (*tout == *t) {
      ++st.ntrep;
      return;
    }
  } else if (st.init == 0 || st.family != TOdeFamily::kLsoda) {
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
    if (*jt != 1 && *jt != 2) return illegal();
    ls.jtyp = *jt;
    double h0 = 0.0;
    if (*iopt == 0) {
      ls.ixpr = 0;
      st.mxstep = kDefaultMxstep;
      st.mxhnil = kDefaultMxhnil;
      st.hmxi = 0.0;
      st.hmin = 0.0;
      if (*istate == 1) {
        ls.mxordn = kMaxAdamsOrder;
        ls.mxords = kMaxBdfOrder;
      }
    } else {
      ls.ixpr = iw(5);
      if (ls.ixpr < 0 || ls.ixpr > 1) return illegal();
      st.mxstep = iw(6);
      if (st.mxstep < 0) return illegal();
      if (st.mxstep == 0) st.mxstep = kDefaultMxstep;
      st.mxhnil = iw(7);
      if (st.mxhnil < 0) return illegal();
      if (st.mxhnil == 0) st.mxhnil = kDefaultMxhnil;
      if (*istate == 1) {
        h0 = rw(5);
        if (!std::isfinite(h0)) return illegal();
        const std::int32_t mxordn = iw(8);
        const std::int32_t mxords = iw(9);
        if (mxordn < 0 || mxords < 0) return illegal();
        ls.mxordn = std::min(mxordn == 0 ? 100 : mxordn, kMaxAdamsOrder);
        ls.mxords = std::min(mxords == 0 ? 100 : mxords, kMaxBdfOrder);
        if ((*tout - *t) * h0 < 0.0) return illegal();
      }
      const double hmax = rw(6);
      if (!(hmax >= 0.0)) return illegal();
      st.hmxi = hmax > 0.0 ? 1.0 / hmax : 0.0;
      st.hmin = rw(7);
      if (!(st.hmin >= 0.0) || !std::isfinite(st.hmin)) return illegal();
    }

    // ---- Work-array layout: YH with room for the Adams columns, the BDF matrix overlapping the
    // columns above the BDF ones, then EWT, SAVF, ACOR ----
    if (*istate == 1) st.nyh = st.n;
    const std::int64_t n64 = st.n;
    const std::int64_t lenwm = n64 * n64 + 2;
    const std::int64_t adamsYh = st.nyh * static_cast<std::int64_t>(ls.mxordn + 1);
    const std::int64_t bdfYh = st.nyh * static_cast<std::int64_t>(ls.mxords + 1);
    const std::int64_t lenrw = 20 + std::max(adamsYh, bdfYh + lenwm) + 3 * n64;
    const std::int64_t leniw = 20 + n64;
    constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
    iw(17) = static_cast<std::int32_t>(std::min(lenrw, kMax32));
    iw(18) = static_cast<std::int32_t>(std::min(leniw, kMax32));
    if (lenrw > *lrw || leniw > *liw) return illegal();
    st.lyh = 21;
    st.lwm = static_cast<std::int32_t>(st.lyh + bdfYh);
    st.lewt = static_cast<std::int32_t>(21 + std::max(adamsYh, bdfYh + lenwm));
    st.lsavf = st.lewt + st.n;
    st.lacor = st.lsavf + st.n;
    st.liwm = 1;
    ls.insufr = 0;
    ls.insufi = 0;
    const bool rtolArray = *itol == 3 || *itol == 4;
    const bool atolArray = *itol == 2 || *itol == 4;
    // Tolerances: finite and not negative.
    for (std::int32_t i = 0; i < st.n; ++i) {
      const double r = rtolArray ? rtol[i] : rtol[0];
      const double a = atolArray ? atol[i] : atol[0];
      if (!(r >= 0.0) || !(a >= 0.0) || !std::isfinite(r) || !std::isfinite(a)) return illegal();
    }

    if (*istate == 3) {
      st.jstart = -1;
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
      ls.tsw = *t;
      st.maxord = ls.mxordn;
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
      st.nhnil = 0;
      st.nst = 0;
      st.nje = 0;
      st.nslast = 0;
      st.hu = 0.0;
      st.nqu = 0;
      ls.mused = 0;
      st.meth = 1;
      st.miter = 0;
      st.ccmax = 0.3;
      st.maxcor = 3;
      st.msbp = 20;
      st.mxncf = 10;
      double* yh = rwork + st.lyh - 1;
      double* f0 = yh + st.nyh;
      F(neq, t, y, f0, status);
      st.nfe = 1;
      if (*status == 22) return;
      std::copy(y, y + st.n, yh);
      st.nq = 1;
      st.h = 1.0;
      double* ewt = rwork + st.lewt - 1;
      ode_error_weights(st.n, *itol, rtol, atol, yh, ewt);
      for (std::int32_t i = 0; i < st.n; ++i) {
        if (!(ewt[i] > 0.0)) return illegal();
        ewt[i] = 1.0 / ewt[i];
      }
      // A derivative that is not finite at the start point cannot be stepped away from: the
      // run ends as after repeated error-test failures, at the start point.
      for (std::int32_t i = 0; i < st.n; ++i) {
        if (!std::isfinite(f0[i])) return returnFailed(-4, false);
      }
      if (h0 == 0.0) {
        // First step from the tolerance and the initial derivative.
        h0 = OdeInitialStep(st.n, *itol, rtol, atol, y, f0, ewt, *t, *tout, ode_max_norm);
        if (h0 == 0.0) return illegal();
      }
      const double rh = std::abs(h0) * st.hmxi;
      if (rh > 1.0) h0 /= rh;
      st.h = h0;
      for (std::int32_t i = 0; i < st.n; ++i) f0[i] *= h0;
    }
  }

  if (!startCall) {
    // ---- Continuation (ISTATE 2 or 3): stop tests before any step ----
    st.nslast = st.nst;
    switch (OdeStopBeforeSteps(*itask, *tout, *istate, rwork, y, lsoda_interpolate, &tcrit)) {
      case TOdeStop::kStep:
        break;
      case TOdeStop::kAtTout:
        return returnAtTout();
      case TOdeStop::kAtTn:
        return returnAtTn(false, 0.0);
      case TOdeStop::kAtTcrit:
        return returnAtTn(true, tcrit);
      case TOdeStop::kIllegal:
        return illegal();
    }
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
    double tolsf = st.uround * ode_max_norm(st.n, yh, ewt);
    if (!(tolsf <= 0.01)) {
      tolsf *= 200.0;
      rw(14) = tolsf;
      if (st.nst == 0) return illegal();
      return returnFailed(-2, false);
    }
    if (st.tn + st.h == st.tn) ++st.nhnil;

    lsoda_step(F, neq, y, yh, st.nyh, ewt, savf, acor, wm, iwm, status);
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
    if (st.meth == 2 && !recordBdf) {
      recordBdf = true;
      ++sw.bdf_switches;
    } else if (st.meth == 1 && recordBdf) {
      recordBdf = false;
      ++sw.adams_switches;
    }
    if (st.meth != ls.mused) {
      // The step routine has just switched the method: complete the switch.
      ls.tsw = st.tn;
      st.maxord = ls.mxordn;
      if (st.meth == 2) {
        st.maxord = ls.mxords;
        wm[0] = std::sqrt(st.uround);
      }
      ls.insufr = std::min(ls.insufr, 1);
      ls.insufi = std::min(ls.insufi, 1);
      st.jstart = -1;
      if (st.meth == 1 && sw.adams_stop_request == 1) {
        sw.adams_stop_done = 1;
        return returnAtTn(false, 0.0);
      }
    }

    switch (OdeStopAfterStep(*itask, *tout, tcrit, yh, y, lsoda_interpolate)) {
      case TOdeStop::kStep:
        continue;
      case TOdeStop::kAtTout:
        return returnAtTout();
      case TOdeStop::kAtTn:
        return returnAtTn(false, 0.0);
      case TOdeStop::kAtTcrit:
        return returnAtTn(true, tcrit);
      case TOdeStop::kIllegal:
        return illegal();
    }
  }
}

void LsodaSetMaxStep(double hmax) { ode_solver_state.hmxi = hmax > 0.0 ? 1.0 / hmax : 0.0; }

// ---- Exports ----

namespace {

// What distinguishes the two exports.
struct TLsodaExportProfile {
  TOdeExport owner;            // the export, as the solver state records it
  bool firstOrderOnly;         // simple: MXSTEP 2000, MXORDN = MXORDS = 1 at a start
  TOdeWorkRetry work;          // continuations after the step limit
  std::int32_t bdfMethodCode;  // method output when BDF became current and stayed so
};

// Settings an export keeps between calls (zero at load).
struct TLsodaExportSettings {
  std::int32_t itask;
  std::int32_t itol;
  std::int32_t iopt;
  std::int32_t jt;
  std::int32_t istate;  // ISTATE handed to the driver; negative after a failure
  std::int32_t lrw;
  std::int32_t liw;
  std::int32_t neq;  // copy of n handed to the driver
  TOdeRetryCounters retries;
  bool started;  // the last start got past the driver's input checks: a problem exists
};

constexpr TLsodaExportProfile kSlsodaProfile{TOdeExport::kSlsoda, false, {1, 2000}, 10};
constexpr TLsodaExportProfile kSimpleProfile{TOdeExport::kSimple, true, {1, 4000}, 2};
TLsodaExportSettings slsoda_settings{};
TLsodaExportSettings simple_settings{};

std::int32_t ClampedLength(std::int64_t length) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(length, std::numeric_limits<std::int32_t>::max()));
}

void RunLsodaExport(const TLsodaExportProfile& profile, TLsodaExportSettings& s, fcn_ode F,
                    const std::int32_t* n, double* y, double* t, const double* tout,
                    std::int32_t* state, double* rtol, double* atol, double* rwork,
                    std::int32_t* iwork, const std::int32_t* iout, solout_ode G,
                    std::int32_t* status, std::int32_t* method) {
  if (*state == 1) {
    *state = 0;
    s.itask = 4;
    s.itol = 1;
    s.iopt = 1;
    s.jt = 2;
    s.istate = 1;
    const std::int64_t n64 = *n;
    s.lrw = ClampedLength(n64 * n64 + 16 * n64 + 22);
    s.liw = ClampedLength(n64 + 20);
    s.retries = TOdeRetryCounters{};
    s.started = false;
    for (int i = 4; i < 10; ++i) {
      rwork[i] = 0.0;
      iwork[i] = 0;
    }
    if (*atol == 0.0) *atol = 100.0 * FLOAT_QXS_mp_UROUND;
    if (profile.firstOrderOnly) {
      iwork[5] = 2000;
      iwork[7] = 1;
      iwork[8] = 1;
    }
  }
  // A continuation of a problem that this export did not start, or with another number of
  // equations, is illegal input: nothing is written and no retry is made.
  if ((s.istate == 2 || s.istate == 3) &&
      !OdeStateBelongsTo(profile.owner, TOdeFamily::kLsoda, *n)) {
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
  lsoda_switch_flags.adams_stop_request = 0;
  if (s.istate == 1) ode_solver_state.owner = profile.owner;
  for (;;) {
    lsoda_driver(F, &s.neq, y, t, tout, &s.itol, rtol, atol, &s.itask, &s.istate, &s.iopt, rwork,
                 &s.lrw, iwork, &s.liw, &s.jt, status, iout, G);
    if (s.istate != -3 && s.istate != 1) s.started = true;
    if (lsoda_switch_flags.bdf_switches == 0) {
      *method = 1;
    } else {
      *method = lsoda_switch_flags.adams_switches == 0 ? profile.bdfMethodCode : 11;
    }
    if (OdeApplyRetryRules(&s.istate, &s.retries, profile.work, state, rtol, atol, rwork, iwork,
                           status) == TOdeRetry::kReturn)
      return;
  }
}

}  // namespace

}  // namespace mathqxs::odepack

using mathqxs::odepack::kSimpleProfile;
using mathqxs::odepack::kSlsodaProfile;
using mathqxs::odepack::RunLsodaExport;

void DEBUG_ODE_mp_slsoda(fcn_ode F, const int32_t* n, double* y, double* t, const double* tout,
                         int32_t* state, double* rtol, double* atol, const int32_t* lrw,
                         double* rwork, const int32_t* liw, int32_t* iwork, const int32_t* iout,
                         solout_ode G, int32_t* status, int32_t* method) noexcept {
  (void)lrw;
  (void)liw;
  RunLsodaExport(kSlsodaProfile, mathqxs::odepack::slsoda_settings, F, n, y, t, tout, state, rtol,
                 atol, rwork, iwork, iout, G, status, method);
}

void DEBUG_ODE_mp_simple(fcn_ode F, const int32_t* n, double* y, double* t, const double* tout,
                         int32_t* state, double* rtol, double* atol, const int32_t* lrw,
                         double* rwork, const int32_t* liw, int32_t* iwork, const int32_t* iout,
                         solout_ode G, int32_t* status, int32_t* method) noexcept {
  (void)lrw;
  (void)liw;
  RunLsodaExport(kSimpleProfile, mathqxs::odepack::simple_settings, F, n, y, t, tout, state, rtol,
                 atol, rwork, iwork, iout, G, status, method);
}
