/* Module DAE_SLV of _mathqxs: auto_dae, the automatic DAE driver. It integrates an implicit DAE
 * of N = n + m components given as a res_dae residual, treating it as the linearly implicit
 * system A y' = g(t, y) with A = diag(1 (n times), 0 (m times)): consistent algebraic values
 * first (Newton's method, else the hybrid method), then the BDF methods of orders 1 to 5 in
 * Nordsieck form with a chord iteration on the matrix A - h l0 dg/dy built from difference
 * quotients of the residual. The start takes the algebraic components' derivatives from the
 * algebraic equations (0 where they cannot be formed); the error test weighs the differential
 * components when there are any (the algebraic ones follow through their equations; they are
 * weighed too, at a thousand tolerance units, against being read far off between steps), and at
 * coarse tolerances (rtol above 1e-3 or atol above 1e-4) each step is also checked at its middle,
 * where the interpolated algebraic components must still meet their equations.
 * Integrators (public, C). Not re-entrant; the integration lives in the one ODEPACK solver state
 * shared with slsoda, simple, auto_ode, lsode_a and lsode_b: after one of them has been called,
 * restart with state 1 (a continuation then ends in -7), and after auto_dae they must restart.
 *
 * Arguments (16, all by address):
 *   R       in      the residual: called with status 1, and with -1 for the evaluations that
 *                   build the difference matrix; a value above 1 that it leaves stops the
 *                   integration (status 2); -2 or -3 make the step be retried with a quarter
 *                   of its size; other values go on
 *   n, m    in      differential and algebraic components (m = 0: no algebraic start solve)
 *   y       in/out  N reals: at a start the differential state and a guess of the algebraic
 *                   part; on return the solution at t
 *   t       in/out  time; on return the time reached
 *   tout    in      where this call is to end (never stepped past)
 *   state   in/out  1 start (state := 0 at once); 0 continue. auto_dae sets 1 again after every
 *                   failure and R's stop, so the next call starts afresh from the returned t
 *                   and y; after G's stop it stays 0.
 *   rtol    in/out  relative tolerance (one value); the retries may enlarge it in place
 *   atol    in/out  absolute tolerance (one value); likewise
 *   lrw     in      length of rwork, at least (N + 9) N + 22
 *   rwork   work    rwork(1) := tout at every call; outputs rwork(11) last step, (12) next
 *                   step, (13) current time, (14) tolerance scale factor
 *   liw     in      length of iwork, at least N + 20; outputs iwork(11) steps,
 *                   (12) residual evaluations, (13) matrix evaluations, (14) last order,
 *                   (15) next order
 *   iout    in      non-zero: G(N, t, y, flag) after every successful step that does not end
 *                   the call and once at the beginning of every continuation call; a non-zero
 *                   flag stops (status -1, t the last internal time)
 *   status  in/out  on entry of a continuation: the solver runs only when it is 0.
 *                   On return: 0 tout reached; 2 R stopped (in the start, or in a step: t and y
 *                   are then the last accepted point and its solution); any
 *                   other non-zero value R left in the derivative evaluation of the start;
 *                   -1 G stopped; -2 more accuracy requested than possible (after three
 *                   tolerance enlargements, or rtol >= 0.01); -3 too many steps a second time
 *                   in this run (a long stretch: a restart from the returned t and y goes
 *                   on); -4 repeated error-test failures; -5 repeated corrector failures
 *                   (also when the residual was no finite number at as many trial points in
 *                   a row as one step may fail, the solution not getting past the earliest
 *                   of them, and in place of -3 when the corrector failed at a quarter or
 *                   more of the call's steps: a residual that chatters, switching between
 *                   values as the solution crosses a point, where no step size gets past it
 *                   and calling again would only creep on, so the caller must change the
 *                   problem or its tolerances); -6 an error weight became <= 0; -7 illegal
 *                   input a second time in this run (also, at once and with nothing read or
 *                   written, a call from inside R or G of a running call of a driver that
 *                   shares the solver state (lsode_a, lsode_b, slsoda, simple, auto_ode,
 *                   auto_dae), n < 0, m < 0, N = 0, lrw or liw too small, t, tout, rtol or atol
 *                   not finite, a negative tolerance, tout behind t; at once, nothing written,
 *                   a start value not finite); -8 no consistent start.
 *                   A start with tout = t returns 0 with t unchanged, the algebraic part of y
 *                   made consistent and state 1 (the next call starts afresh).
 */
#ifndef QX_NUMERICS_INTEGRATORS_AUTO_DAE_DAE_SLV_H
#define QX_NUMERICS_INTEGRATORS_AUTO_DAE_DAE_SLV_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

QX_MATH_EXPORT void DAE_SLV_mp_auto_dae(res_dae R, const int32_t* n, const int32_t* m, double* y,
                                        double* t, const double* tout, int32_t* state, double* rtol,
                                        double* atol, const int32_t* lrw, double* rwork,
                                        const int32_t* liw, int32_t* iwork, const int32_t* iout,
                                        solout_ode G, int32_t* status) QX_MATH_NOEXCEPT;

/* The solution at t (all N components) within the last step that auto_dae took, from the
 * history of its BDF method; for G, which may ask for any t between the previous accepted point
 * and the one it is given, and after a call returns until the next call or another ODEPACK
 * driver starts.
 *   status  out  0 done (y written); -1 no step to interpolate (no completed step since a start,
 *                or the ODEPACK state taken by another driver); -2 t outside the last step */
QX_MATH_EXPORT void DAE_SLV_mp_auto_dae_dense(const double* t, double* y,
                                              int32_t* status) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
