// Module ODE_SLV: the automatic ODE driver auto_ode, a hybrid of the explicit Dormand-Prince
// 5(4) integrator rk45_p and the LSODA driver.
// Integrators layer. Owns the driver's settings, retry counters and the step size carried
// between its calls and phases (module storage: one problem at a time).
//
// Phases (the state argument between calls):
//   1 start  -> 10
//   3 start with the caller's first step (RWORK(5)) -> 11 with it carried (0: as 1)
//   10, 11   explicit: rk45_p from t to tout (10: its own first step, 11: the carried step),
//            its stiffness detection carried over the calls of one explicit stretch
//            0 -> 11, return; -2 (stiffness) -> 20 with LSODA started afresh, same call
//   20, 21   stiff: lsoda_driver asked to stop when it switches to Adams
//            tout reached -> return (20/21 kept); stopped at a switch to Adams -> 11, same call
//   any failure or interruption -> 1
//   a continuation (11, 20, 21) of a problem with another n, or of an LSODA problem that this
//   driver did not start, is illegal input (-7 -> 1) with nothing written
#include "integrators/Auto_ODE/ode_slv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "integrators/ODE_slv/bedug/bedug_ode_impl.h"
#include "integrators/ODE_slv/lsode/lsode_ab_impl.h"
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs.h"
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs_impl.h"
#include "mathqxs_impl.h"

namespace mathqxs::odepack {
namespace {

// Settings and memory of the driver between calls (zero at load).
struct TAutoOdeSettings {
  std::int32_t itask;  // LSODA settings: ITASK 4 (TCRIT = tout), ITOL 1, JT 2, IOPT 1
  std::int32_t itol;
  std::int32_t jt;
  std::int32_t iopt;
  std::int32_t istate;  // ISTATE handed to the LSODA driver
  std::int32_t lrw;     // work lengths handed to the LSODA driver
  std::int32_t liw;
  std::int32_t neq;  // copy of n handed to the LSODA driver
  std::int32_t n;    // number of equations of the problem started with state 1
  TOdeRetryCounters retries;
  double carriedStep;  // step size carried between calls and phases (signed)
  double direction;    // +1 / -1: the direction of the calls since the last start; 0 none yet
  double rkHmax;       // largest step handed to rk45_p (tout - t)
  double rkH;          // step handed to rk45_p and left by it
  // Stiffness detection of the current explicit stretch (from a start or a hand-back to the
  // explicit method until the next hand-over), carried across calls: a caller asking for output
  // at short intervals gets the hand-over after the same accepted steps as one long call.
  mathqxs::TRkStiffnessRecord stiffness;
  // The continuous extension offered by auto_ode_dense: the phase whose last accepted step it
  // interpolates (0 none, 1 explicit, 2 LSODA) and the LSODA phase's work array (its history).
  std::int32_t densePhase;
  const double* denseRwork;
};

TAutoOdeSettings auto_ode_settings{};

// The explicit method's stiffness test looks at every accepted step: the driver has a stiff
// method at hand, and every explicit step taken on a stiff problem before the hand-over is lost
// work (the published interval of 1000 steps made the explicit phase cost most of a run).
constexpr std::int32_t kStiffnessTestInterval = 1;

// The work test of the explicit method (see TRkStiffnessRecord): first after 25 accepted steps of
// an explicit stretch, then after 24, 48, 96 and 192 more and every 200 while negative. Each test
// costs at most 12 evaluations, about 1 % of the work of a nonstiff stretch; a stiff one is
// handed over within about 1,200 evaluations of reaching the stability limit.
constexpr std::int32_t kWorkTestFirst = 25;
constexpr std::int32_t kWorkTestMost = 200;

// The stiffness detection of a new explicit stretch.
mathqxs::TRkStiffnessRecord FreshStiffnessRecord() {
  mathqxs::TRkStiffnessRecord r;
  r.interval = kStiffnessTestInterval;
  r.workFirst = kWorkTestFirst;
  r.workMost = kWorkTestMost;
  r.workNext = kWorkTestFirst;
  return r;
}

// One continuation after the LSODA step limit, with MXSTEP 4000 for later starts.
constexpr TOdeWorkRetry kAutoOdeWork{1, 4000};

enum class TPhase { kExplicit, kStiff };

// The real work of the LSODA phase (its full Jacobian among it), in 64 bits.
std::int64_t StiffRealWork(std::int64_t n) { return n * n + 16 * n + 22; }

// Clears the request to stop at a switch to Adams when the call ends: it covers this driver's
// own LSODA calls only.
struct TAdamsStopRequest {
  TAdamsStopRequest() {
    lsoda_switch_flags.adams_stop_request = 1;
    lsoda_switch_flags.adams_stop_done = 0;
  }
  ~TAdamsStopRequest() { lsoda_switch_flags.adams_stop_request = 0; }
  TAdamsStopRequest(const TAdamsStopRequest&) = delete;
  TAdamsStopRequest& operator=(const TAdamsStopRequest&) = delete;
};

}  // namespace
}  // namespace mathqxs::odepack

void ODE_SLV_mp_auto_ode(fcn_ode F, const int32_t* n, double* y, double* t, const double* tout,
                         int32_t* state, double* rtol, double* atol, const int32_t* lrw,
                         double* rwork, const int32_t* liw, int32_t* iwork, const int32_t* iout,
                         solout_ode G, int32_t* status, int32_t* method) noexcept {
  using namespace mathqxs::odepack;
  using mathqxs::kRkIllegalInput;
  using mathqxs::Rk45Continued;
  TAutoOdeSettings& s = auto_ode_settings;
  // Called from inside F or G of a running driver of the solver state: refused at once.
  if (odepack_busy) {
    *status = -7;
    *state = 1;
    return;
  }
  const mathqxs::TBusyScope busy(odepack_busy);
  const TAdamsStopRequest request;
  // Accepted steps of either phase leave their continuous extension for auto_ode_dense; the
  // explicit method is asked for its coefficients during this call only.
  struct TDenseRequest {
    TDenseRequest() { mathqxs::rkDense.wanted = true; }
    ~TDenseRequest() { mathqxs::rkDense.wanted = false; }
    TDenseRequest(const TDenseRequest&) = delete;
    TDenseRequest& operator=(const TDenseRequest&) = delete;
  } denseRequest;

  // Arguments that no phase can work on are refused before anything is evaluated or written
  // (LSODA would take a NaN tout, and the explicit method an exact tolerance, for hundreds of
  // thousands of steps).
  // A state that is no phase is refused too: left alone, the caller's preset status would be
  // read as the answer.
  const bool phaseState = *state == 1 || *state == 3 || *state == 10 || *state == 11 ||
                          *state == 20 || *state == 21;
  // The sizes are checked against the integer work (LSODA's pivots lie in it) and the explicit
  // method's work (13 vectors of n besides y), before y or either work array is touched.
  if (!phaseState || *n < 0 || !std::isfinite(*t) || !std::isfinite(*tout) ||
      !std::isfinite(*rtol) || !std::isfinite(*atol) || *rtol < 0.0 || *atol < 0.0 ||
      (*rtol == 0.0 && *atol == 0.0) || *rtol >= 1.0 || *lrw < kAutoOdeExplicitRealWork ||
      *liw < static_cast<std::int64_t>(*n) + 20 || !mathqxs::WorkCanBeHad(14.0 * *n) ||
      (*state == 3 && !std::isfinite(rwork[4])) ||
      ((*state == 1 || *state == 3) && *tout != *t &&
       !mathqxs::AllFinite(y, static_cast<std::size_t>(*n)))) {
    // A refused start leaves no step to interpolate.
    if (*state == 1 || *state == 3) s.densePhase = 0;
    *status = -7;
    *state = 1;
    return;
  }

  // A start: the explicit phase with a fresh first step, retries, phases and options new.
  auto startAfresh = [&]() {
    s.densePhase = 0;
    mathqxs::rkDense.ready = false;
    *state = 10;
    s.n = *n;
    s.retries = TOdeRetryCounters{};
    s.carriedStep = 0.0;
    s.stiffness = FreshStiffnessRecord();
    for (int i = 0; i < 10; ++i) {
      rwork[i] = 0.0;
      iwork[i] = 0;
    }
    s.itask = 4;
    s.itol = 1;
    s.jt = 2;
    s.iopt = 1;
    const std::int64_t n64 = *n;
    s.lrw = static_cast<std::int32_t>(std::min<std::int64_t>(StiffRealWork(n64), INT32_MAX));
    s.liw = static_cast<std::int32_t>(std::min<std::int64_t>(n64 + 20, INT32_MAX));
    iwork[5] = 2000;  // MXSTEP
    iwork[7] = 12;    // MXORDN
    s.istate = 1;
    s.direction = 0.0;
    *method = 1;
  };
  if (*state == 1) {
    startAfresh();
  } else if (*state == 3) {
    // A start whose first step the caller gives (the step it last saw the method take): the
    // explicit method tries it where it would estimate one, and its error test cuts it down when
    // the solution from here allows no such step.
    const double firstStep = std::abs(rwork[4]);
    startAfresh();
    if (firstStep > 0.0) {
      s.carriedStep = firstStep;
      *state = 11;
    }
  }

  TPhase phase;
  if (*state == 10 || *state == 11) {
    phase = TPhase::kExplicit;
  } else if (*state == 20 || *state == 21) {
    phase = TPhase::kStiff;
  } else {
    return;
  }
  // A continuation must be of the problem this driver started: the same number of equations,
  // and in the stiff phase an LSODA problem that it started itself.
  const bool lsodaContinues = phase == TPhase::kStiff && (s.istate == 2 || s.istate == 3);
  if (*n != s.n ||
      (lsodaContinues && !OdeStateBelongsTo(TOdeExport::kAutoOde, TOdeFamily::kLsoda, *n))) {
    s.istate = -3;
    *status = -7;
    *state = 1;
    return;
  }

  // Nothing to integrate: t and y are the answer (and the phase is kept for the next call).
  if (*tout == *t) {
    *status = 0;
    return;
  }
  // A continuation with tout behind t: neither phase can go back from where it stands (the
  // explicit method's carried step and stiffness evidence, LSODA's history and its stop at tout
  // all face the other way), so the driver starts afresh from t and y towards tout.
  const double direction = *tout > *t ? 1.0 : -1.0;
  if (s.direction * direction < 0.0) {
    startAfresh();
    phase = TPhase::kExplicit;
  }
  s.direction = direction;

  for (;;) {
    if (phase == TPhase::kExplicit) {
      s.rkHmax = *tout - *t;
      s.rkH = *state == 10 ? 0.0 : s.carriedStep;
      *method = 1;
      s.densePhase = 1;
      mathqxs::rkDense.ready = false;
      Rk45Continued(*n, F, t, y, *tout, &s.rkHmax, &s.rkH, *rtol, *atol, G, *iout, status,
                    &s.stiffness);
      switch (*status) {
        case 0:
          *state = 11;
          s.carriedStep = s.rkH;
          return;
        case -2:
          // Stiffness: LSODA starts afresh from here, offered the explicit method's step.
          *state = 20;
          s.carriedStep = s.rkH;
          *status = 0;
          s.istate = 1;
          phase = TPhase::kStiff;
          continue;
        case -4:
          // With atol = 0, a component that is 0 where the method stopped has an error weight
          // of 0 there: a relative test on a component growing from 0 fails at every step
          // size, so the cause is that weight, as LSODA names it.
          if (*atol == 0.0 && std::any_of(y, y + *n, [](double v) { return v == 0.0; }))
            *status = -6;
          *state = 1;
          return;
        case -1:
        case 22:
        case -3:
        case kRkIllegalInput:
          *state = 1;
          return;
        default:
          return;
      }
    }

    // Stiff phase: a work array too short for LSODA's full Jacobian stops here, at the point
    // where the explicit method handed over, for the caller to come back with a longer one.
    if (*lrw < StiffRealWork(*n)) {
      *status = kAutoOdeStiffWorkShort;
      if (*state != 21) *state = 20;
      return;
    }
    // HMAX bounds the step size by the distance to this call's tout (its
    // magnitude: the driver refuses a negative HMAX). The driver reads RWORK(6) only when it
    // starts or retries with ISTATE 3, so a continuation is given the new bound directly;
    // otherwise the distance at the hand-over would cap every later step of the stretch.
    rwork[5] = std::abs(*tout - *t);
    if (s.istate == 2) LsodaSetMaxStep(rwork[5]);
    if (*state == 20) rwork[4] = s.carriedStep;
    rwork[0] = *tout;
    s.neq = *n;
    *method = 2;
    s.densePhase = 2;
    s.denseRwork = rwork;
    if (s.istate == 1) ode_solver_state.owner = TOdeExport::kAutoOde;
    lsoda_driver(F, &s.neq, y, t, tout, &s.itol, rtol, atol, &s.itask, &s.istate, &s.iopt, rwork,
                 &s.lrw, iwork, &s.liw, &s.jt, status, iout, G);
    const std::int32_t returned = s.istate;
    if (OdeApplyRetryRules(&s.istate, &s.retries, kAutoOdeWork, state, rtol, atol, rwork, iwork,
                           status) == TOdeRetry::kCallAgain)
      continue;
    if (returned != 2 || *status != 0) return;
    s.carriedStep = rwork[10];  // HU, the last step LSODA took
    if (lsoda_switch_flags.adams_stop_done != 1) return;
    // LSODA has just returned to its Adams method, short of tout: the explicit method goes on,
    // with a stiffness detection of its own.
    *method = 1;
    *state = 11;
    s.stiffness = FreshStiffnessRecord();
    phase = TPhase::kExplicit;
  }
}

void ODE_SLV_mp_auto_ode_dense_from(const double* t) noexcept { mathqxs::rkDense.from = *t; }

void ODE_SLV_mp_auto_ode_dense(const double* t, double* y, int32_t* status) noexcept {
  using namespace mathqxs::odepack;
  const TAutoOdeSettings& s = auto_ode_settings;
  *status = -1;
  if (s.densePhase == 1) {
    if (!mathqxs::rkDense.ready || mathqxs::rkDense.n != s.n) return;
    *status = mathqxs::RkDenseValue(*t, y) ? 0 : -2;
    return;
  }
  if (s.densePhase != 2) return;
  // The LSODA phase: the Nordsieck history of its last step.
  if (!OdeStateBelongsTo(TOdeExport::kAutoOde, TOdeFamily::kLsoda, s.n) ||
      ode_solver_state.init != 1 || s.denseRwork == nullptr)
    return;
  // LSODA calls G right after a step, while YH is scaled by H.
  *status = OdeHistoryValue(s.denseRwork, *t, ode_solver_state.h, y) ? 0 : -2;
}
