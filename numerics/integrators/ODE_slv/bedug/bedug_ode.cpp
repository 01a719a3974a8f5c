// Module DEBUG_ODE: the LSODA method (Petzold's automatic switching between the Adams methods
// with functional iteration and the BDF methods with a chord iteration on a difference-quotient
// Jacobian) as the driver lsoda_driver, and the exports slsoda and simple that run it call by
// call. The driver and the step routine are those that LSODE shares (OdeDrive, OdeStep in the
// LSODE module); this module gives them LSODA's part as a method family: the max norms, the
// interpolation window, the options and layout of both methods, the Adams stability bound, the
// convergence test with its Jacobian-norm estimate, the method-switch test every 20 steps and
// the completion of a switch in the driver.
// Integrators layer. Owns the LSODA part of the ODEPACK solver state, the switching flags and the
// exports' settings (module storage: one problem at a time).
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

// ---- The LSODA family ----

// LSODA: Adams with functional iteration while nonstiff, BDF with the chord iteration while
// stiff, switching between them after a test every 20 steps; max norms; Adams steps are kept
// inside the stability bound SM1 / PDLAST.
class TLsodaFamily final : public TOdeMethodFamily {
 public:
  explicit TLsodaFamily(std::int32_t jt) : TOdeMethodFamily(kTraits), jt_(jt) {}

  // ---- Driver ----
  void Enter(std::int32_t* status) override {
    TLsodaSwitchFlags& sw = lsoda_switch_flags;
    *status = 0;
    sw.bdf_switches = 0;
    sw.adams_switches = 0;
    sw.adams_stop_done = 0;
    recordBdf_ = false;
  }
  bool ReadMethod() override {
    if (jt_ != 1 && jt_ != 2) return false;
    lsoda_state.jtyp = jt_;
    return true;
  }
  bool ReadOrderDefaults(std::int32_t istate) override {
    TLsodaState& ls = lsoda_state;
    ls.ixpr = 0;
    if (istate == 1) {
      ls.mxordn = kMaxAdamsOrder;
      ls.mxords = kMaxBdfOrder;
    }
    return true;
  }
  bool ReadFirstOption(const std::int32_t* iwork) override {
    lsoda_state.ixpr = iwork[4];
    return lsoda_state.ixpr >= 0 && lsoda_state.ixpr <= 1;
  }
  bool ReadStartOptions(const std::int32_t* iwork) override {
    TLsodaState& ls = lsoda_state;
    const std::int32_t mxordn = iwork[7];
    const std::int32_t mxords = iwork[8];
    if (mxordn < 0 || mxords < 0) return false;
    ls.mxordn = std::min(mxordn == 0 ? 100 : mxordn, kMaxAdamsOrder);
    ls.mxords = std::min(mxords == 0 ? 100 : mxords, kMaxBdfOrder);
    return true;
  }
  // YH with room for the Adams columns, the BDF matrix overlapping the columns above the BDF
  // ones, then EWT, SAVF, ACOR.
  bool LayOut(std::int32_t lrw, std::int32_t liw, std::int32_t* iwork) override {
    TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    const std::int64_t n64 = st.n;
    const std::int64_t lenwm = n64 * n64 + 2;
    const std::int64_t adamsYh = st.nyh * static_cast<std::int64_t>(ls.mxordn + 1);
    const std::int64_t bdfYh = st.nyh * static_cast<std::int64_t>(ls.mxords + 1);
    const std::int64_t lenrw = 20 + std::max(adamsYh, bdfYh + lenwm) + 3 * n64;
    const std::int64_t leniw = 20 + n64;
    constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
    iwork[16] = static_cast<std::int32_t>(std::min(lenrw, kMax32));
    iwork[17] = static_cast<std::int32_t>(std::min(leniw, kMax32));
    if (lenrw > lrw || leniw > liw) return false;
    st.lyh = 21;
    st.lwm = static_cast<std::int32_t>(st.lyh + bdfYh);
    st.lewt = static_cast<std::int32_t>(21 + std::max(adamsYh, bdfYh + lenwm));
    st.lsavf = st.lewt + st.n;
    st.lacor = st.lsavf + st.n;
    st.liwm = 1;
    ls.insufr = 0;
    ls.insufi = 0;
    return true;
  }
  void StartProblem(double t, double* rwork) override {
    (void)rwork;
    TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    ls.tsw = t;
    st.maxord = ls.mxordn;
    ls.mused = 0;
    st.meth = 1;
    st.miter = 0;
  }
  void WriteOutputs(double* rwork, std::int32_t* iwork) const override {
    OdeWriteOutputs(rwork, iwork);
    rwork[14] = lsoda_state.tsw;
    iwork[18] = lsoda_state.mused;
    iwork[19] = ode_solver_state.meth;
  }
  // Records the method of the step and completes a switch that the step routine has just made.
  bool StepDone(double* wm) override {
    TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    TLsodaSwitchFlags& sw = lsoda_switch_flags;
    if (st.meth == 2 && !recordBdf_) {
      recordBdf_ = true;
      ++sw.bdf_switches;
    } else if (st.meth == 1 && recordBdf_) {
      recordBdf_ = false;
      ++sw.adams_switches;
    }
    if (st.meth == ls.mused) return false;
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
      return true;
    }
    return false;
  }

  // ---- Step routine ----
  // Also PDNORM = ||J|| in the weighted full norm; status := 0 first.
  void IterationMatrix(fcn_ode F, const std::int32_t* neq, double* y, const double* ewt,
                       double* ftem, const double* savf, double* wm, std::int32_t* iwm,
                       std::int32_t* status) override {
    const TOdeSolverState& st = ode_solver_state;
    *status = 0;
    if (!OdeScaledJacobian(F, neq, y, ewt, ftem, savf, wm, status, ode_max_norm)) return;
    lsoda_state.pdnorm = ode_full_norm(st.n, wm + 2, ewt) / std::abs(st.h * st.el0);
    OdeFactorIterationMatrix(wm, iwm);
  }
  // Both tables are formed for the switching constants CM1 and CM2; the Adams ones stay.
  void StartMethod() override {
    TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    ls.icount = kSwitchCountdown;
    ls.irflag = 0;
    ls.pdest = 0.0;
    ls.pdlast = 0.0;
    ls.ratio = kSwitchRatio;
    ode_method_coeffs(2, st.elco, st.tesco);
    for (std::int32_t i = 1; i <= kMaxBdfOrder; ++i) ls.cm2[i] = st.tesco[i][2] * st.elco[i][i + 1];
    ode_method_coeffs(1, st.elco, st.tesco);
    for (std::int32_t i = 1; i <= kMaxAdamsOrder; ++i)
      ls.cm1[i] = st.tesco[i][2] * st.elco[i][i + 1];
  }
  TOdeCoefficientChange OptionsChanged() override {
    TOdeSolverState& st = ode_solver_state;
    if (st.meth == lsoda_state.mused) return TOdeCoefficientChange::kKeep;
    ode_method_coeffs(st.meth, st.elco, st.tesco);
    return TOdeCoefficientChange::kNew;
  }
  double BoundStepRatio(double rh) override {
    const TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    if (st.meth != 1) return rh;
    ls.irflag = 0;
    const double pdh = std::max(std::abs(st.h) * ls.pdlast, 0.000001);
    if (rh * pdh * 1.00001 >= kSm1[st.nq]) {
      rh = kSm1[st.nq] / pdh;
      ls.irflag = 1;
    }
    return rh;
  }
  void Predicted(const double* yh, const double* ewt) override {
    pnorm_ = ode_max_norm(ode_solver_state.n, yh, ewt);
  }
  void CorrectorStarts() override { rate_ = 0.0; }
  // A change of the size of roundoff has converged; otherwise the Adams method always iterates
  // twice (to estimate the Lipschitz constant) and the rate enters the test.
  bool Converged(std::int32_t m, double del, double delp) override {
    TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    if (del <= 100.0 * pnorm_ * st.uround) return true;
    if (m == 0 && st.meth == 1) return false;
    if (m != 0) {
      double rm = 1024.0;
      if (del <= 1024.0 * delp) rm = del / delp;
      rate_ = std::max(rate_, rm);
      st.crate = std::max(0.2 * st.crate, rm);
    }
    const double dcon = del * std::min(1.0, 1.5 * st.crate) / (st.tesco[st.nq][2] * st.conit);
    if (dcon > 1.0) return false;
    ls.pdest = std::max(ls.pdest, rate_ / std::abs(st.h * st.el[1]));
    if (ls.pdest != 0.0) ls.pdlast = ls.pdest;
    return true;
  }
  // Every 20 steps: would the other method allow a step RATIO times larger (BDF) or as large
  // (Adams, inside its stability bound)?
  bool StepAccepted(double dsm, const double* yh, const double* ewt, double* rh) override {
    TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    const std::int32_t n = st.n;
    auto col = [yh, &st](std::int32_t j) {
      return yh + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(st.nyh);
    };
    ls.mused = st.meth;
    --ls.icount;
    if (ls.icount >= 0) return false;

    if (st.meth == 1) {
      // Adams now: would BDF allow a step RATIO times larger?
      if (st.nq > 5) return false;
      double rh2 = 0.0;
      std::int32_t nqm2 = 0;
      if (dsm > 100.0 * pnorm_ * st.uround && ls.pdest != 0.0) {
        const double exsm = 1.0 / st.l;
        double rh1 = OdeStepRatio(1.2, 0.0000012, dsm, exsm);
        double rh1it = 2.0 * rh1;
        const double pdh = ls.pdlast * std::abs(st.h);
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
        if (rh2 < ls.ratio * rh1) return false;
      } else {
        // No usable estimate: switch only when the step had been cut to the stability bound.
        if (ls.irflag == 0) return false;
        rh2 = 2.0;
        nqm2 = std::min(st.nq, ls.mxords);
      }
      *rh = rh2;
      ls.icount = kSwitchCountdown;
      st.meth = 2;
      st.miter = ls.jtyp;
      ls.pdlast = 0.0;
      st.nq = nqm2;
      st.l = st.nq + 1;
      return true;
    }

    // BDF now: would Adams (inside its stability bound) allow a step as large?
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
    const double pdh = ls.pdnorm * std::abs(st.h);
    if (pdh * rh1 > 0.00001) rh1it = kSm1[nqm1] / pdh;
    rh1 = std::min(rh1, rh1it);
    const double rh2 = OdeStepRatio(1.2, 0.0000012, dsm, exsm);
    if (rh1 * ls.ratio < 5.0 * rh2) return false;
    const double alpha = std::max(0.001, rh1);
    dm1 = std::pow(alpha, exm1) * dm1;
    if (dm1 <= 1000.0 * st.uround * pnorm_) return false;
    *rh = rh1;
    ls.icount = kSwitchCountdown;
    st.meth = 1;
    st.miter = 0;
    ls.pdlast = 0.0;
    st.nq = nqm1;
    st.l = st.nq + 1;
    return true;
  }
  // The Adams stability bound on every ratio; PDEST starts afresh.
  void BoundOrderRatios(double* rhup, double* rhsm, double* rhdn) override {
    const TOdeSolverState& st = ode_solver_state;
    TLsodaState& ls = lsoda_state;
    if (st.meth != 1) return;
    pdh_ = std::max(std::abs(st.h) * ls.pdlast, 0.000001);
    if (st.l < st.lmax) *rhup = std::min(*rhup, kSm1[st.l] / pdh_);
    *rhsm = std::min(*rhsm, kSm1[st.nq] / pdh_);
    if (st.nq > 1) *rhdn = std::min(*rhdn, kSm1[st.nq - 1] / pdh_);
    ls.pdest = 0.0;
  }
  bool ForcesSmallChange(double rh, std::int32_t newq) const override {
    return ode_solver_state.meth == 1 && rh * pdh_ * 1.00001 >= kSm1[newq];
  }
  // An Adams step more than 1 % beyond its stability bound (one cut to the bound sits on it).
  bool StepBeyondBound() const override {
    const TOdeSolverState& st = ode_solver_state;
    return st.meth == 1 && pdh_ > 1.01 * kSm1[st.nq];
  }

 private:
  static constexpr TTraits kTraits{TOdeFamily::kLsoda, ode_max_norm, lsoda_interpolate,
                                   kDefaultMxstep, 0.01, 200.0, false};

  std::int32_t jt_;
  bool recordBdf_ = false;  // the method current at the last look (Adams at entry)
  double pnorm_ = 0.0;      // max norm of the prediction YH(., 1) of the step
  double rate_ = 0.0;       // largest convergence rate of the corrector at this prediction
  double pdh_ = 0.0;        // |h| PDLAST of the last order selection of an Adams step
};

}  // namespace

// ---- Driver ----

void lsoda_driver(fcn_ode F, const std::int32_t* neq, double* y, double* t, const double* tout,
                  const std::int32_t* itol, const double* rtol, const double* atol,
                  const std::int32_t* itask, std::int32_t* istate, const std::int32_t* iopt,
                  double* rwork, const std::int32_t* lrw, std::int32_t* iwork,
                  const std::int32_t* liw, const std::int32_t* jt, std::int32_t* status,
                  const std::int32_t* iout, solout_ode G) {
  TLsodaFamily family(*jt);
  OdeDrive(family, F, neq, y, t, tout, itol, rtol, atol, itask, istate, iopt, rwork, lrw, iwork,
           liw, status, iout, G);
}

void LsodaSetMaxStep(double hmax) { ode_solver_state.hmxi = hmax > 0.0 ? 1.0 / hmax : 0.0; }

// ---- Exports ----

namespace {

// slsoda and simple (the first order of both methods, at most 2000 steps per driver call).
class TLsodaExport final : public TOdeExportKind {
 public:
  TLsodaExport(TOdeExport owner, bool firstOrderOnly, TOdeWorkRetry work,
               std::int32_t bdfMethodCode)
      : TOdeExportKind(owner, TOdeFamily::kLsoda, 2, work),
        firstOrderOnly_(firstOrderOnly),
        bdfMethodCode_(bdfMethodCode) {}

  std::int64_t RealWorkLength(std::int64_t n) const override { return n * n + 16 * n + 22; }
  std::int64_t IntegerWorkLength(std::int64_t n) const override { return n + 20; }
  void StartOptions(std::int32_t* iwork) const override {
    if (!firstOrderOnly_) return;
    iwork[5] = 2000;
    iwork[7] = 1;
    iwork[8] = 1;
  }
  void BeforeDriverCalls() const override { lsoda_switch_flags.adams_stop_request = 0; }
  void Drive(fcn_ode F, TOdeExportSettings& s, double* y, double* t, const double* tout,
             double* rtol, double* atol, double* rwork, std::int32_t* iwork,
             std::int32_t* status, const std::int32_t* iout, solout_ode G) const override {
    lsoda_driver(F, &s.neq, y, t, tout, &s.itol, rtol, atol, &s.itask, &s.istate, &s.iopt, rwork,
                 &s.lrw, iwork, &s.liw, &s.methodFlag, status, iout, G);
  }
  // The method output: 1 while Adams stayed current, the export's code once BDF became current
  // and stayed so, 11 after a switch back to Adams.
  void AfterDriverCall(std::int32_t* method) const override {
    if (lsoda_switch_flags.bdf_switches == 0) {
      *method = 1;
    } else {
      *method = lsoda_switch_flags.adams_switches == 0 ? bdfMethodCode_ : 11;
    }
  }

 private:
  bool firstOrderOnly_;
  std::int32_t bdfMethodCode_;
};

const TLsodaExport kSlsoda{TOdeExport::kSlsoda, false, {1, 2000}, 10};
const TLsodaExport kSimple{TOdeExport::kSimple, true, {1, 4000}, 2};
TOdeExportSettings slsoda_settings{};
TOdeExportSettings simple_settings{};

}  // namespace

}  // namespace mathqxs::odepack

void DEBUG_ODE_mp_slsoda(fcn_ode F, const int32_t* n, double* y, double* t, const double* tout,
                         int32_t* state, double* rtol, double* atol, const int32_t* lrw,
                         double* rwork, const int32_t* liw, int32_t* iwork, const int32_t* iout,
                         solout_ode G, int32_t* status, int32_t* method) noexcept {
  mathqxs::odepack::OdeRunExportWithLengths(mathqxs::odepack::kSlsoda,
                                            mathqxs::odepack::slsoda_settings, F, n, y, t, tout,
                                            state, rtol, atol, lrw, rwork, liw, iwork, iout, G,
                                            status, method);
}

void DEBUG_ODE_mp_simple(fcn_ode F, const int32_t* n, double* y, double* t, const double* tout,
                         int32_t* state, double* rtol, double* atol, const int32_t* lrw,
                         double* rwork, const int32_t* liw, int32_t* iwork, const int32_t* iout,
                         solout_ode G, int32_t* status, int32_t* method) noexcept {
  mathqxs::odepack::OdeRunExportWithLengths(mathqxs::odepack::kSimple,
                                            mathqxs::odepack::simple_settings, F, n, y, t, tout,
                                            state, rtol, atol, lrw, rwork, liw, iwork, iout, G,
                                            status, method);
}
