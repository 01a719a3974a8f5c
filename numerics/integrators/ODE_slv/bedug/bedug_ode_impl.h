// Internals of DEBUG_ODE used by the automatic ODE driver: the LSODA driver itself, the flags
// through which a caller learns of its method switches and asks it to stop at a switch to the
// Adams method, and the work lengths its callers hand it.
// Integrators (internal; library sources and their white-box tests only).
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_BEDUG_BEDUG_ODE_IMPL_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_BEDUG_BEDUG_ODE_IMPL_H

#include <cstdint>

#include "mathqxs_abi.h"

namespace mathqxs::odepack {

// Switching flags of the LSODA driver: one copy, shared between lsoda_driver and the exports
// that call it.
struct TLsodaSwitchFlags {
  std::int32_t adams_stop_request;  // 1: return as soon as the method has switched to Adams;
                                    // a caller sets it for its own driver calls only
  std::int32_t adams_stop_done;     // 1 when the driver returned for that reason; cleared at
                                    // every driver entry
  std::int32_t bdf_switches;        // times in the current driver call that BDF became current
                                    // (a continuation that starts in BDF counts once)
  std::int32_t adams_switches;      // times in the current driver call that the method went
                                    // back from BDF to Adams
};

extern TLsodaSwitchFlags lsoda_switch_flags;

// Real and integer work lengths that every caller of lsoda_driver hands it (JT 2, n equations):
// n*n + 16 n + 22 and n + 20.
constexpr std::int32_t LsodaRealWorkLength(std::int32_t n) { return n * n + 16 * n + 22; }
constexpr std::int32_t LsodaIntegerWorkLength(std::int32_t n) { return n + 20; }

// The LSODA driver (the published DLSODA without a user Jacobian argument), with the status
// protocol of the library's integrators:
// - status := 0 at entry; F receives status, and 22 from F (or from an F call in the step or
//   matrix routine) returns at once with istate unchanged, y as last passed to F, the optional
//   outputs not written and the solver state in the middle of a step;
// - when iout != 0, G(neq, TN, y, flag) after every successful step (flag := 0 first); a
//   non-zero flag sets t := TN, status := -1 and returns at once, istate unchanged;
// - after a switch to the Adams method, with adams_stop_request = 1, it sets adams_stop_done and
//   takes the successful return (istate 2) at the switch point, short of tout.
// istate on return: 2 success; 1 after a start with tout = t (nothing done); -1 MXSTEP steps
// taken; -2 too much accuracy (factor in RWORK(14)); -3 illegal input; -4 repeated error-test
// failures; -5 repeated convergence failures; -6 an error weight <= 0.
// Only the full-matrix options (jt 1 with an empty Jacobian, jt 2) are carried; jt 4 and 5 are
// illegal input.
void lsoda_driver(fcn_ode F, const std::int32_t* neq, double* y, double* t, const double* tout,
                  const std::int32_t* itol, const double* rtol, const double* atol,
                  const std::int32_t* itask, std::int32_t* istate, const std::int32_t* iopt,
                  double* rwork, const std::int32_t* lrw, std::int32_t* iwork,
                  const std::int32_t* liw, const std::int32_t* jt, std::int32_t* status,
                  const std::int32_t* iout, solout_ode G);

// Sets the largest step size of the LSODA problem in progress (0: none), as a call with ISTATE 3
// would read it from RWORK(6), without the other effects of ISTATE 3. A continuation (ISTATE 2)
// reads no option, so this is how a caller gives every call its own bound.
void LsodaSetMaxStep(double hmax);

}  // namespace mathqxs::odepack

#endif
