/* Module ODE_SLV of _mathqxs: the automatic ODE driver, which integrates y' = f(t, y) call by
 * call without the caller choosing a method: the explicit Dormand-Prince 5(4) integrator while
 * the problem is nonstiff, the LSODA method from the point where that integrator detects
 * stiffness, and the explicit integrator again from the point where LSODA returns to its Adams
 * method. The phases may alternate any number of times within one call.
 * Integrators (public, C). Not re-entrant; shares the one ODEPACK solver state with the other
 * ODEPACK drivers of the library (see integrators/ODE_slv/bedug/bedug_ode.h), so after another
 * of them has been called, restart with state 1. F and G must not call any integrator.
 *
 * Arguments: those of the other ODEPACK drivers (bedug_ode.h), with these differences:
 *   state   in/out  1 (re)start from t and y; 3 (re)start from t and y as 1 does, the
 *                   explicit method trying |RWORK(5)| as its first step in place of its own
 *                   estimate (a caller resuming after a stop of its own, with the step size it
 *                   last saw the method take): its error test cuts the step down where the
 *                   solution allows no such step, and a step past tout ends on tout; RWORK(5)
 *                   0 is as 1, a non-finite one illegal input. The driver keeps its phase in
 *                   state between calls:
 *                   10 explicit phase with a fresh first step, 11 explicit phase continuing with
 *                   the carried step size, 20 LSODA phase (the carried step offered as its first
 *                   step at its start), 21 LSODA phase without offering a step (accepted, never
 *                   set by the driver); a start with a first step goes on as 11. Any other
 *                   value: status -7, nothing done. The explicit
 *                   method's stiffness detection (the published test at every accepted step,
 *                   and a test of the step size against the method's stability limit after 25,
 *                   49, 97, 193 and 385 accepted steps and every 200 after) counts over all the
 *                   calls of one explicit stretch, so the output interval does not delay the
 *                   hand-over to LSODA. A continuation whose tout lies behind t (against
 *                   the direction of the calls since the start) starts afresh from t and y
 *                   towards tout, as state 1 would (the tolerances as they are): neither phase
 *                   can turn back from where it stands.
 *   rtol    in/out  scalar relative tolerance of both phases; the LSODA retries may enlarge it
 *   atol    in/out  scalar absolute tolerance of both phases, passed on unchanged (0 is not
 *                   replaced); the LSODA retries may enlarge it
 *   lrw     in      the length of rwork, at least 22 (kAutoOdeExplicitRealWork): the explicit
 *                   phase needs no more; the LSODA phase needs n*n + 16 n + 22 (its full
 *                   Jacobian), and a shorter work array stops the call where it would start
 *                   (status -9)
 *   rwork   in/out  lrw reals; RWORK(1..10) are cleared at a start (RWORK(5) read first with
 *                   state 3)
 *   liw     in      the length of iwork, at least n + 20 (shorter: status -7)
 *   iwork   in/out  liw integers; IWORK(1..10) are cleared at a start
 *   iout    in      non-zero: G after accepted steps (the explicit phase also calls G at the
 *                   point where it starts)
 *   method  out     1 while the explicit method works, 2 while LSODA works: on return, the
 *                   phase that reached tout or failed
 *
 * status on return (a non-zero status also sets state 1, so the next call restarts from the
 * returned t and y with a fresh explicit first step):
 *    0   tout reached by either phase: t = tout; state 11 or 20. tout = t does nothing (state
 *        10 after a start, 11 after a start with a first step)
 *   22   F interrupted (either phase)
 *   -1   G asked to stop (either phase)
 *   -2   LSODA: too much accuracy asked for, after the tolerance retries
 *   -3   the explicit method's step limit, or LSODA's step limit after one continuation
 *   -4   the explicit method's step size became too small, or LSODA's repeated error-test
 *        failures
 *   -5   LSODA: repeated convergence failures after one tenfold tolerance increase
 *   -6   LSODA: an error weight became zero or negative (possible with atol = 0 and a vanishing
 *        component); also when the explicit method's step size became too small at a point
 *        where atol = 0 and a component of y is 0 (its error weight is 0 there: a relative
 *        error test on a component growing from 0 fails at every step size)
 *   -7   illegal input: at once, with nothing evaluated or written, a call made from inside F
 *        or G of a running call of a driver that shares the solver state (lsode_a, lsode_b,
 *        slsoda, simple, auto_ode, auto_dae), a state that is none of
 *        1, 3, 10, 11, 20, 21, n < 0, lrw < 22, liw < n + 20, an n whose explicit work (14
 *        vectors of n) would not fit in the machine's memory, t, tout or a tolerance not
 *        finite, a negative tolerance, rtol of 1 or more, rtol and atol both 0, with state 3
 *        an RWORK(5) not finite, at a start a component of y not finite; the explicit
 *        method's (a component of y not finite), LSODA's after one retry, or a continuation
 *        (11, 20, 21) with another n than the start, or of an LSODA problem that another
 *        driver replaced (nothing written)
 *   -9   the problem turned stiff and lrw is shorter than the LSODA phase needs: t and y
 *        where the explicit method handed over, state 20 (21 kept), nothing else done; a call
 *        again with a work array of n*n + 16 n + 22 reals or more goes on with LSODA from there
 * y and t are as bedug_ode.h states for the LSODA phase and as nonstiff_qxs.h states for the
 * explicit phase.
 */
#ifndef QX_NUMERICS_INTEGRATORS_AUTO_ODE_ODE_SLV_H
#define QX_NUMERICS_INTEGRATORS_AUTO_ODE_ODE_SLV_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* The real work of the explicit phase; a work array shorter than this is illegal input. */
#define kAutoOdeExplicitRealWork 22
/* The status of a call that met stiffness with a work array too short for LSODA. */
#define kAutoOdeStiffWorkShort (-9)

QX_MATH_EXPORT void ODE_SLV_mp_auto_ode(fcn_ode F, const int32_t* n, double* y, double* t,
                                        const double* tout, int32_t* state, double* rtol,
                                        double* atol, const int32_t* lrw, double* rwork,
                                        const int32_t* liw, int32_t* iwork, const int32_t* iout,
                                        solout_ode G, int32_t* status,
                                        int32_t* method) QX_MATH_NOEXCEPT;

/* The solution at t within the last step that auto_ode accepted (either phase), by the
 * method's continuous extension: the explicit phase by the Dormand-Prince dense output of order
 * four, the LSODA phase by its Nordsieck history. Meant for G: at an accepted step G may ask for
 * any t between the previous accepted point and the one it is given, so that output between
 * steps needs no stop of the integrator. After a call returns, the last step stays available
 * until the next call or another ODEPACK driver starts.
 *   t       in   a point within the last accepted step
 *   y       out  the solution at t (n of the problem); written only with status 0
 *   status  out  0 done; -1 no step to interpolate (no step accepted since a start, or the
 *                ODEPACK state taken by another driver); -2 t outside the last accepted step
 */
QX_MATH_EXPORT void ODE_SLV_mp_auto_ode_dense(const double* t, double* y,
                                              int32_t* status) QX_MATH_NOEXCEPT;

/* The point from which on G will ask auto_ode_dense for values: the explicit phase then forms
 * the continuous extension only of the accepted steps that end at it or past it (in the
 * direction of integration), and of no step before it, whose values are then not offered
 * (status -1). A caller that asks for values only at output times far apart saves forming the
 * extension (five vectors of n) at every step. A NaN (the start) asks for every step's
 * extension. It holds until it is set again.
 *   t  in  the point, or NaN
 */
QX_MATH_EXPORT void ODE_SLV_mp_auto_ode_dense_from(const double* t) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
