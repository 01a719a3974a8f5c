// Internals of the ODEPACK family of _mathqxs: the one solver state of the process that the LSODE
// and LSODA drivers (and the DAE driver) keep between calls, and the routines that they share:
// method coefficients, interpolation from the history array, error weights, the RMS norm and the
// solve with the iteration matrix.
// Integrators (internal; library sources and their white-box tests only).
//
// Arrays of the drivers follow the published layout and count from 1 in these comments:
//   YH(i, j)  history array (Nordsieck form), NYH rows; column j holds h^(j-1) y^(j-1) / (j-1)!,
//             stored by columns: YH(i, j) = yh[(j - 1) * nyh + (i - 1)]
//   WM        iteration-matrix area: WM(1) = sqrt(UROUND), WM(2) scratch of the diagonal option,
//             the matrix (or its LU factors) from WM(3) on, stored by columns
//   IWM       integer area: IWM(1), IWM(2) band widths of the banded options, pivots from IWM(21)
//   EWT       error weights; the drivers hold them inverted (1 / weight) between steps
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_LSODE_LSODE_AB_IMPL_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_LSODE_LSODE_AB_IMPL_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mathqxs_abi.h"

namespace mathqxs::odepack {

// Highest orders of the two method families.
constexpr std::int32_t kMaxAdamsOrder = 12;
constexpr std::int32_t kMaxBdfOrder = 5;

// ELCO(i, q): coefficient i (1..13) of the corrector polynomial of order q (1..12), held at
// [q][i]; row 0 and column 0 are unused.
using TElcoTable = double[kMaxAdamsOrder + 1][kMaxAdamsOrder + 2];
// TESCO(k, q): test constant k (1..3) of order q (1..12), held at [q][k]; k = 1 is used for order
// q - 1, k = 2 for order q and k = 3 for order q + 1.
using TTescoTable = double[kMaxAdamsOrder + 1][4];

// The driver family whose problem the solver state holds. A driver continues (ISTATE 2 or 3) only
// a problem of its own family; anything else is illegal input, so a problem that another family
// replaced is never continued with the wrong step routine.
enum class TOdeFamily : std::int32_t {
  kNone = 0,  // nothing started since the library was loaded
  kLsode,     // LSODE driver (Adams or BDF of one family, no switching)
  kLsoda,     // LSODA driver (automatic Adams/BDF switching)
  kLsodi,     // the DAE driver's linearly implicit integration
};

// The export that started the problem the solver state holds. An export continues only a
// problem that it started itself, with the same number of equations: the drivers alone cannot
// tell two exports of one family apart, and a continuation with another export's problem would
// write that problem's solution (of its size, at its time) into the caller's arrays.
enum class TOdeExport : std::int32_t {
  kNone = 0,
  kSlsoda,
  kSimple,
  kAutoOde,
  kAutoDae,
  kLsodeA,
  kLsodeB,
};

// The solver state of the ODEPACK family: one instance per process, zero at load, shared by the
// LSODE and LSODA drivers and the DAE driver. It holds one problem at a time; any start of a
// driver replaces it. Names are the published ones; the LSODA driver keeps its additional
// switching state in its own module.
struct TOdeSolverState {
  // ---- ownership and problem ----
  TOdeFamily family;   // family that started the problem now held
  TOdeExport owner;    // export that started it (set by the export at its start)
  std::int32_t n;      // N, number of equations of the problem
  std::int32_t nyh;    // NYH, rows of YH (N at the start)
  std::int32_t init;   // INIT: 1 once a step of the problem has been completed, else 0
  std::int32_t illin;  // ILLIN, illegal inputs in a row (counted, limits nothing)
  std::int32_t ntrep;  // NTREP, start calls in a row with TOUT = T (counted, limits nothing)

  // ---- layout of the work arrays (positions counted from 1) ----
  std::int32_t lyh;    // LYH, start of YH in RWORK
  std::int32_t lewt;   // LEWT, start of EWT in RWORK
  std::int32_t lacor;  // LACOR, start of ACOR (accumulated corrections) in RWORK
  std::int32_t lsavf;  // LSAVF, start of SAVF (saved f values) in RWORK
  std::int32_t lwm;    // LWM, start of WM in RWORK
  std::int32_t liwm;   // LIWM, start of IWM in IWORK

  // ---- limits and options ----
  double uround;        // UROUND, unit roundoff (the library's constant)
  double hmin;          // HMIN, smallest step size allowed (>= 0)
  double hmxi;          // HMXI, 1 / HMAX, or 0 for no largest step
  double ccmax;         // CCMAX, relative change of h * EL0 that forces a matrix refresh (0.3)
  std::int32_t mxstep;  // MXSTEP, steps allowed per call
  std::int32_t mxhnil;  // MXHNIL, warnings of TN + H = TN (counted only)
  std::int32_t nhnil;   // NHNIL, times TN + H = TN was found
  std::int32_t nslast;  // NSLAST, NST at the start of the current call
  std::int32_t maxord;  // MAXORD, highest order of the current method
  std::int32_t maxcor;  // MAXCOR, corrector iterations per attempt (3)
  std::int32_t msbp;    // MSBP, steps between matrix refreshes at most (20)
  std::int32_t mxncf;   // MXNCF, convergence failures per step at most (10)

  // ---- step and method ----
  double h;      // H, step size to try next (signed)
  double hu;     // HU, step size of the last successful step
  double hold;   // HOLD, step size of the last step attempted (the YH scaling)
  // The step size the method had chosen before the last step was shortened to end on TCRIT, and
  // the shortened one (0: no step shortened). auto_ode's LSODA continues with the chosen size
  // at its next call, so that output points close together do not keep its steps short.
  double hBeforeTcrit;
  double hToTcrit;
  double tn;     // TN, the integrator's current point
  double rc;     // RC, ratio of h * EL0 now to h * EL0 at the last matrix evaluation
  double el0;    // EL0, EL(1) at the last matrix evaluation or coefficient change
  double rmax;   // RMAX, largest step growth at the next change (10000, 10 or 2)
  double conit;  // CONIT, 0.5 / (NQ + 2): corrector test constant
  double crate;  // CRATE, estimated corrector convergence rate
  double el[kMaxAdamsOrder + 2];  // EL(1..L), coefficients of the current order ([0] unused)
  TElcoTable elco;                // ELCO of the current method family
  TTescoTable tesco;              // TESCO of the current method family
  std::int32_t meth;              // METH: 1 Adams, 2 BDF
  std::int32_t miter;             // MITER: 0 functional iteration, 1 and 2 full matrix, 3 diagonal,
                                  // 4 and 5 banded
  std::int32_t meo;               // MEO, method whose coefficients ELCO and TESCO hold (LSODE)
  std::int32_t nq;                // NQ, order for the next step
  std::int32_t nqu;               // NQU, order of the last successful step
  std::int32_t l;                 // L = NQ + 1, columns of YH in use
  std::int32_t lmax;              // LMAX = MAXORD + 1
  std::int32_t nqnyh;             // NQNYH = NQ * NYH
  std::int32_t ialth;   // IALTH, successful steps until the next step/order change is considered
  std::int32_t ipup;    // IPUP: non-zero forces a matrix evaluation on the next attempt
  std::int32_t nslp;    // NSLP, NST at the last matrix evaluation
  std::int32_t icf;     // ICF: 0, 1 after a failure with a stale matrix, 2 after a cut of h
  std::int32_t ierpj;   // IERPJ: 1 when the matrix routine met a zero pivot
  std::int32_t iersl;   // IERSL: 1 when the solve met a zero (diagonal option)
  std::int32_t jcur;    // JCUR: 1 when the Jacobian was evaluated for the current step
  std::int32_t jstart;  // JSTART: 0 first call, 1 continue, -1 options or method changed,
                        // -2 only h changed
  std::int32_t kflag;   // KFLAG: 0 success, -1 error-test failures, -2 convergence failures,
                        // -3 unrecoverable matrix or solve failure

  // ---- counters (optional outputs) ----
  std::int32_t nst;  // NST, steps taken in the problem
  std::int32_t nfe;  // NFE, evaluations of F
  std::int32_t nje;  // NJE, evaluations of the iteration matrix
};

// The solver state (defined by the LSODE module).
extern TOdeSolverState ode_solver_state;

// Set while a call of an export that uses the solver state runs (lsode_a, lsode_b, slsoda,
// simple, auto_ode, auto_dae): a call of any of them from inside F, G or R of a running one is
// refused at once (TBusyScope).
extern bool odepack_busy;

// Whether the solver state holds a problem that `owner` started, in the driver family `family`,
// with n equations: the test an export makes before it continues (ISTATE 2 or 3).
bool OdeStateBelongsTo(TOdeExport owner, TOdeFamily family, std::int32_t n);

// ---- Shared routines ----

// Method coefficients of DCFODE: meth = 2 gives the BDF formulas of orders 1 to 5, any other
// value the Adams-Moulton formulas of orders 1 to 12. Only the orders of the family are written.
void ode_method_coeffs(std::int32_t meth, TElcoTable& elco, TTescoTable& tesco);

// K-th derivative at t of the interpolating polynomial held in YH (NQ + 1 columns of the current
// order), from the solver state's TN, H, HU and NQ: dky := (d/dt)^k of
// sum_j YH(., j + 1) * ((t - TN) / H)^j. iflag := 0, -1 when k is outside 0..NQ, -2 when t is
// outside the window [TN - HU (1 + 100 UROUND), TN] (dky is not written then).
void ode_interpolate(double t, std::int32_t k, const double* yh, std::int32_t nyh, double* dky,
                     std::int32_t* iflag);

// The same evaluation for an interval [tp, TN] that the caller has already accepted.
void OdeEvaluateHistory(double t, std::int32_t k, const double* yh, std::int32_t nyh, double* dky);

// y := the solution at t from the history of the last step, held in rwork (the work array of
// the driver that took the step: YH from LYH) and scaled by the step size h (H, unless H was
// changed since without rescaling YH); false, y not written, when t lies outside
// [TN - |HU|, TN] by more than a rounding. The caller makes sure that the solver state holds its
// problem and that a step was completed (INIT 1).
bool OdeHistoryValue(const double* rwork, double t, double h, double* y);

// Error weights EWT(i) = RTOL_i |ycur(i)| + ATOL_i; itol 1: both scalars (rtol[0], atol[0]),
// 2: scalar rtol, array atol, 3: array rtol, scalar atol, 4: both arrays.
void ode_error_weights(std::int32_t n, std::int32_t itol, const double* rtol, const double* atol,
                       const double* ycur, double* ewt);

// Weighted RMS norm sqrt(sum (v(i) w(i))^2 / n).
double ode_rms_norm(std::int32_t n, const double* v, const double* w);

// Solves P x = b in place with the factors of the iteration matrix in WM/IWM, by the solver
// state's MITER: 1, 2 full LU (dgesl), 3 the stored inverse diagonal (updated to the current
// h * EL0 first; IERSL := 1 when an update meets a zero), 4, 5 banded LU (dgbsl; band widths in
// IWM(1), IWM(2)). tem is not used. IERSL := 0 otherwise.
void lsode_solve(double* wm, const std::int32_t* iwm, double* x, double* tem);

// Stands where a user Jacobian would be called (MITER 1 and 4): leaves pd as it is.
void ode_no_jacobian(const std::int32_t* neq, const double* t, const double* y,
                     const std::int32_t* ml, const std::int32_t* mu, double* pd,
                     const std::int32_t* nrowpd);

// ---- Retry rules of the exports ----

// Retry counters of one export; all return to 0 at a start and whenever tout is reached.
struct TOdeRetryCounters {
  std::int32_t work;         // continuations granted after ISTATE -1 (step limit)
  std::int32_t tolerance;    // tolerance enlargements after ISTATE -2 or -3
  std::int32_t convergence;  // 1 once the tenfold enlargement after ISTATE -5 was made
};

// What an export does with ISTATE -1 (step limit reached): how many continuations it grants and
// what it writes into IWORK(6) (MXSTEP, read by the driver only at ISTATE 1 or 3) at each.
struct TOdeWorkRetry {
  std::int32_t limit;         // continuations granted
  std::int32_t stepsAtRetry;  // value for IWORK(6); 0: double its content instead
};

enum class TOdeRetry { kReturn, kCallAgain };

// Applies the retry rules after a driver call that left istate, in this order: status 22 or -1
// (interruption, output stop): state := 1, return. ISTATE 2: status := 0, counters := 0, return.
// -1: a continuation (ISTATE 2) while the work counter allows, else status -3. -2: tolerances
// times RWORK(14) with ISTATE 3 while the tolerance counter is at most 2 and rtol < 0.001, else
// status -2. -3: once, tolerances times RWORK(14) with ISTATE 3, else status -7. RWORK(14) is
// used only when it is a finite number above 1 (the driver's factor); otherwise the retry keeps
// the tolerances. -4: status -4.
// -5: once, tolerances times 10 with ISTATE 3, else status -5. -6: status -6. Any other ISTATE:
// return with status and state as they are. Every non-zero status sets state := 1.
TOdeRetry OdeApplyRetryRules(std::int32_t* istate, TOdeRetryCounters* counters,
                             const TOdeWorkRetry& work, std::int32_t* state, double* rtol,
                             double* atol, const double* rwork, std::int32_t* iwork,
                             std::int32_t* status);

// ---- Pieces of the drivers and step routines that both families share ----

// Column j (from 1) of the history array.
inline double* OdeHistoryColumn(double* yh, std::int32_t nyh, std::int32_t j) {
  return yh + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nyh);
}

// Advances (sign 1) or retracts (sign -1) the history array by one step: the Pascal triangle of
// the Nordsieck columns 1..NQ + 1 (nqnyh = NQ * NYH).
void OdeShiftHistory(double* yh, std::int32_t nyh, std::int32_t nq, std::int32_t nqnyh, int sign);

// 1 / (c * d^exponent + small): the step ratio that brings an error d to 1 (c = 1.2 same order,
// 1.3 one lower, 1.4 one higher; small = c * 1e-6).
inline double OdeStepRatio(double c, double small, double d, double exponent) {
  return 1.0 / (c * std::pow(d, exponent) + small);
}

// A weighted norm of the family: the RMS norm (LSODE) or the max norm (LSODA).
using TOdeNorm = double (*)(std::int32_t n, const double* v, const double* w);
// Interpolation from the history array with the family's window (ode_interpolate's contract).
using TOdeInterpolate = void (*)(double t, std::int32_t k, const double* yh, std::int32_t nyh,
                                 double* dky, std::int32_t* iflag);

// The iteration matrix P = I - h EL0 J of both families, in WM from WM(3) (n x n by columns),
// for the solver state's MITER: 1 (the empty user Jacobian: J = 0) or 2 (J by forward
// differences with the increment max(sqrt(UROUND) |y_j|, R0 w_j), R0 = 1000 |h| UROUND N
// norm(SAVF), 1 when that is 0; ewt holds the inverted weights). OdeScaledJacobian stores
// -h EL0 J, counts NJE (and N evaluations in NFE), sets JCUR 1 and IERPJ 0; false when F
// interrupted (status 22, y_j left perturbed). OdeFactorIterationMatrix adds I and factors P in
// place (pivots from IWM(21)); IERPJ := 1 on a zero pivot.
bool OdeScaledJacobian(fcn_ode F, const std::int32_t* neq, double* y, const double* ewt,
                       double* ftem, const double* savf, double* wm, std::int32_t* status,
                       TOdeNorm norm);
void OdeFactorIterationMatrix(double* wm, std::int32_t* iwm);

// The optional outputs every ODEPACK driver of the library writes from the solver state:
// RWORK(11) HU, RWORK(12) H, RWORK(13) TN, IWORK(11) NST, IWORK(12) NFE, IWORK(13) NJE,
// IWORK(14) NQU, IWORK(15) NQ.
void OdeWriteOutputs(double* rwork, std::int32_t* iwork);

// The first step of a start without H0, before the HMAX bound: from the tolerance (rtol, or the
// largest atol_i / |y_i| when rtol is 0, within [100 UROUND, 0.001]) and the norm of the initial
// derivative f0 (ewt inverted), signed towards tout; 0 when tout is too close to t
// (|tout - t| < 2 UROUND max(|t|, |tout|)), which is illegal input.
double OdeInitialStep(std::int32_t n, std::int32_t itol, const double* rtol, const double* atol,
                      const double* y, const double* f0, const double* ewt, double t, double tout,
                      TOdeNorm norm);

// What a driver does after its stop tests.
enum class TOdeStop {
  kStep,     // take (further) steps
  kAtTout,   // return at tout; y already holds the interpolated solution
  kAtTn,     // return at TN with y := YH(., 1)
  kAtTcrit,  // the same with t := TCRIT (TN lies within rounding of it)
  kIllegal,  // illegal input
};

// The stop tests of a continuation (ISTATE 2 or 3) before any step, by ITASK (1 to 5), on the
// solver state: may interpolate into y, and for ITASK 4 and 5 reads TCRIT from RWORK(1) into
// *tcrit and shortens H so that the next step does not pass it (JSTART -2 when istate is 2).
TOdeStop OdeStopBeforeSteps(std::int32_t itask, double tout, std::int32_t istate,
                            const double* rwork, double* y, TOdeInterpolate interpolate,
                            double* tcrit);

// The stop tests after a successful step, by ITASK, on the solver state: may interpolate into
// y, and for ITASK 4 shortens H so that the next step does not pass tcrit (JSTART -2 unless a
// change of method asked for -1).
TOdeStop OdeStopAfterStep(std::int32_t itask, double tout, double tcrit, const double* yh,
                          double* y, TOdeInterpolate interpolate);

// The component (from 1) with the largest |acor(i) ewt(i)|, for IWORK(16) after repeated
// failures.
std::int32_t OdeLargestErrorComponent(std::int32_t n, const double* acor, const double* ewt);

// ---- The step routine and the driver of both families ----

// What the step routine does with the coefficients after options changed (JSTART -1).
enum class TOdeCoefficientChange {
  kKeep,      // the same method: rescale when H changed
  kNew,       // new coefficients for the order NQ (the family has loaded them)
  kOrderCut,  // NQ lies above a lowered MAXORD: order MAXORD from the column the driver saved
};

// Where the LSODE and LSODA methods differ. The step routine (OdeStep) and the driver (OdeDrive)
// are the published ones of both, which are the same algorithm but for these points; a family
// object answers them for one driver call and may keep values from one hook to the next within
// it (the LSODA family keeps the prediction's norm and the convergence rate of the step).
class TOdeMethodFamily {
 public:
  // The fixed choices of a family.
  struct TTraits {
    TOdeFamily family;            // recorded in the solver state at a start
    TOdeNorm norm;                // weighted norm (RMS for LSODE, max for LSODA)
    TOdeInterpolate interpolate;  // interpolation with the family's window
    std::int32_t defaultMxstep;   // MXSTEP when the caller gives none
    double tolsfLimit;            // the accuracy test fails when UROUND norm(YH(., 1)) exceeds
    double tolsfScale;            //   this; RWORK(14) gets that value times the scale
    bool derivativeFirst;         // at a start, F(t, y) is tested before the error weights
  };

  explicit TOdeMethodFamily(const TTraits& traits) : traits_(traits) {}
  virtual ~TOdeMethodFamily() = default;
  TOdeMethodFamily(const TOdeMethodFamily&) = delete;
  TOdeMethodFamily& operator=(const TOdeMethodFamily&) = delete;

  const TTraits& Traits() const { return traits_; }
  double Norm(std::int32_t n, const double* v, const double* w) const {
    return traits_.norm(n, v, w);
  }

  // ---- Driver ----
  // At every entry, before any test.
  virtual void Enter(std::int32_t* status) { (void)status; }
  // ISTATE 1 or 3: the method the caller asks for (LSODE's MF, LSODA's JT); false: illegal.
  virtual bool ReadMethod() = 0;
  // ISTATE 1 or 3, the order options: defaults (iopt 0), or the first option slot read from
  // IWORK(5) before the common ones (iopt 1); false: illegal.
  virtual bool ReadOrderDefaults(std::int32_t istate) = 0;
  virtual bool ReadFirstOption(const std::int32_t* iwork) = 0;
  // ISTATE 1 with iopt 1, after H0 was read: the options that only a start reads; false: illegal.
  virtual bool ReadStartOptions(const std::int32_t* iwork) {
    (void)iwork;
    return true;
  }
  // The work-array layout (positions into the solver state) for the solver state's N and NYH;
  // writes IWORK(17), IWORK(18) (lengths needed) and answers false when lrw or liw is short.
  virtual bool LayOut(std::int32_t lrw, std::int32_t liw, std::int32_t* iwork) = 0;
  // ISTATE 3, after JSTART := -1: what the family prepares for the changed options.
  virtual void OptionsReread(double* rwork) { (void)rwork; }
  // ISTATE 1, at the start point t before anything is tested: the method's start values.
  virtual void StartProblem(double t, double* rwork) = 0;
  // The optional outputs of the family (OdeWriteOutputs and the family's own).
  virtual void WriteOutputs(double* rwork, std::int32_t* iwork) const {
    OdeWriteOutputs(rwork, iwork);
  }
  // After a successful step (and G): true asks the driver to return at TN at once.
  virtual bool StepDone(double* wm) {
    (void)wm;
    return false;
  }

  // ---- Step routine ----
  // P = I - h EL0 J at (TN, y) and its LU factors in WM (OdeScaledJacobian and
  // OdeFactorIterationMatrix, with what the family records besides).
  virtual void IterationMatrix(fcn_ode F, const std::int32_t* neq, double* y, const double* ewt,
                               double* ftem, const double* savf, double* wm, std::int32_t* iwm,
                               std::int32_t* status) = 0;
  // JSTART 0: the method's coefficient tables (ELCO, TESCO) and the family's own start values.
  virtual void StartMethod() = 0;
  // JSTART -1, after the common resets.
  virtual TOdeCoefficientChange OptionsChanged() = 0;
  // The step ratio rh, already bounded by RMAX and HMAX, with the family's own bound.
  virtual double BoundStepRatio(double rh) { return rh; }
  // After the prediction of YH.
  virtual void Predicted(const double* yh, const double* ewt) {
    (void)yh;
    (void)ewt;
  }
  // Before the corrector iterations at a prediction (with a fresh matrix or not).
  virtual void CorrectorStarts() {}
  // Whether the corrector has converged after iteration m (0 the first) with the correction
  // norm del (delp the last one); may update CRATE.
  virtual bool Converged(std::int32_t m, double del, double delp) = 0;
  // After a successful step has updated YH, with its error dsm: true when the family changes the
  // method and asks for a step ratio *rh at the order it set (then on to the rescale).
  virtual bool StepAccepted(double dsm, const double* yh, const double* ewt, double* rh) {
    (void)dsm;
    (void)yh;
    (void)ewt;
    (void)rh;
    return false;
  }
  // The step ratios of the order selection (orders NQ + 1, NQ, NQ - 1) with the family's bounds.
  virtual void BoundOrderRatios(double* rhup, double* rhsm, double* rhdn) {
    (void)rhup;
    (void)rhsm;
    (void)rhdn;
  }
  // Whether the family's bound forces the change to order newq with ratio rh below 10 %.
  virtual bool ForcesSmallChange(double rh, std::int32_t newq) const {
    (void)rh;
    (void)newq;
    return false;
  }
  // Whether the step just taken lies beyond the family's bound at its order (looked at in the
  // order selection, after BoundOrderRatios).
  virtual bool StepBeyondBound() const { return false; }

 private:
  const TTraits traits_;
};

// One step of the method on the solver state: KFLAG 0 after a successful step, -1 after repeated
// error-test failures, -2 after repeated convergence failures, -3 after an unrecoverable matrix
// failure. status = 22 from F (or from the matrix routine) returns at once, leaving the state in
// the middle of the step.
void OdeStep(TOdeMethodFamily& family, fcn_ode F, const std::int32_t* neq, double* y, double* yh,
             std::int32_t nyh, const double* ewt, double* savf, double* acor, double* wm,
             std::int32_t* iwm, std::int32_t* status);

// One call of the driver of the family (the published driver; the protocol is described at
// lsode_driver and lsoda_driver below).
void OdeDrive(TOdeMethodFamily& family, fcn_ode F, const std::int32_t* neq, double* y, double* t,
              const double* tout, const std::int32_t* itol, const double* rtol,
              const double* atol, const std::int32_t* itask, std::int32_t* istate,
              const std::int32_t* iopt, double* rwork, const std::int32_t* lrw,
              std::int32_t* iwork, const std::int32_t* liw, std::int32_t* status,
              const std::int32_t* iout, solout_ode G);

// ---- The exports of both families ----

// Settings an export keeps between calls (zero at load).
struct TOdeExportSettings {
  std::int32_t itask;       // ITASK handed to the driver (4: stop at TCRIT = tout)
  std::int32_t itol;        // ITOL (1: scalar tolerances)
  std::int32_t iopt;        // IOPT (1: the option slots are read)
  std::int32_t methodFlag;  // MF (LSODE) or JT (LSODA) handed to the driver
  std::int32_t istate;      // ISTATE handed to the driver; negative after a failure
  std::int32_t lrw;         // work lengths handed to the driver (the caller's are not read)
  std::int32_t liw;
  std::int32_t neq;         // copy of n handed to the driver
  TOdeRetryCounters retries;
  bool started;  // the last start got past the driver's input checks: a problem exists
};

// What one export of the 16-argument interface (lsode_a, lsode_b, slsoda, simple) does besides
// what they all do (OdeRunExport).
class TOdeExportKind {
 public:
  TOdeExportKind(TOdeExport owner, TOdeFamily family, std::int32_t methodFlag,
                 TOdeWorkRetry work)
      : owner(owner), family(family), methodFlag(methodFlag), work(work) {}
  virtual ~TOdeExportKind() = default;

  const TOdeExport owner;         // the export, as the solver state records it
  const TOdeFamily family;        // the driver family it runs
  const std::int32_t methodFlag;  // MF or JT at a start
  const TOdeWorkRetry work;       // continuations after the step limit

  // At every entry, before anything else.
  virtual void Enter(std::int32_t* status, std::int32_t* method) const {
    (void)status;
    (void)method;
  }
  // The work lengths handed to the driver for n equations.
  virtual std::int64_t RealWorkLength(std::int64_t n) const = 0;
  virtual std::int64_t IntegerWorkLength(std::int64_t n) const = 0;
  // At a start, after the option slots were cleared: the export's own options.
  virtual void StartOptions(std::int32_t* iwork) const { (void)iwork; }
  // Before the driver calls of an entry that continues or starts a problem.
  virtual void BeforeDriverCalls() const {}
  // One driver call.
  virtual void Drive(fcn_ode F, TOdeExportSettings& s, double* y, double* t, const double* tout,
                     double* rtol, double* atol, double* rwork, std::int32_t* iwork,
                     std::int32_t* status, const std::int32_t* iout, solout_ode G) const = 0;
  // After each driver call, before the retry rules.
  virtual void AfterDriverCall(std::int32_t* method) const { (void)method; }
};

// One call of an export: a start (state 1) sets the driver's options (ITASK 4 with TCRIT = tout,
// ITOL 1, IOPT 1 with the option slots RWORK/IWORK(5..10) cleared, atol 0 made 100 UROUND); a
// continuation of a problem that another export started, or after a refused start, is illegal
// input (status -7, state 1); after a failure the call returns at once; otherwise the driver
// runs under the retry rules (OdeApplyRetryRules).
void OdeRunExport(const TOdeExportKind& kind, TOdeExportSettings& s, fcn_ode F,
                  const std::int32_t* n, double* y, double* t, const double* tout,
                  std::int32_t* state, double* rtol, double* atol, double* rwork,
                  std::int32_t* iwork, const std::int32_t* iout, solout_ode G,
                  std::int32_t* status, std::int32_t* method);

// OdeRunExport after checking the caller's work lengths lrw and liw against what the export
// hands the driver (RealWorkLength, IntegerWorkLength): shorter arrays, and a call while an
// export of the solver state runs (odepack_busy), are refused (-7, state 1) with nothing read
// or written, at every call.
void OdeRunExportWithLengths(const TOdeExportKind& kind, TOdeExportSettings& s, fcn_ode F,
                             const std::int32_t* n, double* y, double* t, const double* tout,
                             std::int32_t* state, double* rtol, double* atol,
                             const std::int32_t* lrw, double* rwork, const std::int32_t* liw,
                             std::int32_t* iwork, const std::int32_t* iout, solout_ode G,
                             std::int32_t* status, std::int32_t* method);

// ---- The LSODE driver ----

// The LSODE driver (the published DLSODE without a user Jacobian argument), with the status
// protocol of the library's integrators:
// - F receives status; 22 from F (in the driver, the step routine or the matrix routine) returns
//   at once with istate unchanged, y as last passed to F, the optional outputs not written and
//   the solver state in the middle of a step. The driver does not clear status first.
// - when iout != 0, G(neq, TN, y, flag) after every successful step (flag := 0 first); a
//   non-zero flag sets t := TN, status := -1 and returns at once, istate unchanged.
// - every entry clears the counts of illegal inputs and of start calls with tout = t, so illegal
//   input always returns istate -3 and such a start always returns istate 1, nothing done.
// istate on return: 2 success; 1 after a start with tout = t; -1 MXSTEP steps taken; -2 too much
// accuracy (factor in RWORK(14)); -3 illegal input; -4 repeated error-test failures; -5 repeated
// convergence failures; -6 an error weight <= 0.
// mf: 10 * METH + MITER with METH 1 (Adams) or 2 (BDF) and MITER 0 (functional iteration), 1
// (full matrix from the empty user Jacobian: P = I) or 2 (full difference-quotient Jacobian);
// the diagonal and banded options (MITER 3 to 5) are illegal input.
void lsode_driver(fcn_ode F, const std::int32_t* neq, double* y, double* t, const double* tout,
                  const std::int32_t* itol, const double* rtol, const double* atol,
                  const std::int32_t* itask, std::int32_t* istate, const std::int32_t* iopt,
                  double* rwork, const std::int32_t* lrw, std::int32_t* iwork,
                  const std::int32_t* liw, const std::int32_t* mf, std::int32_t* status,
                  const std::int32_t* iout, solout_ode G);

// Real and integer work lengths that the exports hand the driver for n equations: MF 10
// (lsode_a) 16 n + 20 and 20, MF 22 (lsode_b) n*n + 9 n + 22 and n + 20.
constexpr std::int64_t LsodeRealWorkLength(std::int32_t mf, std::int64_t n) {
  return mf == 10 ? 16 * n + 20 : n * n + 9 * n + 22;
}
constexpr std::int64_t LsodeIntegerWorkLength(std::int32_t mf, std::int64_t n) {
  return mf == 10 ? 20 : n + 20;
}

}  // namespace mathqxs::odepack

#endif
