/* Module IMPLICIT_QXS of _mathqxs: sddassl, the DASSL integrator for an implicit DAE
 * F(t, y, y') = 0 of N = n + m components given as a res_dae residual (the first n components
 * differential, the last m algebraic): variable-order (1..5), variable-step backward
 * differentiation formulas in fixed-leading-coefficient form, a predictor from the modified
 * divided differences of the past solution and a corrector by a modified Newton iteration on a
 * difference-quotient iteration matrix dF/dy + cj dF/dy'. The start takes the algebraic
 * components' derivatives from the algebraic equations (0 where they cannot be formed); the error
 * test weighs the differential components when there are any (the algebraic ones follow through
 * their equations).
 * Integrators (public, C). Not re-entrant: the method's data between calls are module storage
 * (one problem at a time).
 *
 * Arguments (16, all by address):
 *   R       in      the residual; called with status 0; any non-zero status it leaves ends
 *                   the integration at once and is returned
 *   n, m    in      differential and algebraic components (m = 0: no algebraic start solve)
 *   y       in/out  N reals: at a start the differential state and a guess of the algebraic
 *                   part; on return the solution at t
 *   t       in/out  time; on return the time reached
 *   tout    in      where this call is to end (never stepped past)
 *   state   in/out  1 start (consistent values by Newton's method, else the hybrid method, else
 *                   by the integrator's own initial step; state := 0 at once); 0 continue.
 *                   sddassl sets 1 again after a stop, an input error or -3.
 *   rtol    in/out  relative tolerance (one value); enlarged in place when too small
 *   atol    in/out  absolute tolerance (one value); enlarged likewise
 *   lrw     in      length of rwork, at least 40 + 9 N + N*N
 *   rwork   work    rwork(1) := tout, rwork(2) := tout - t at every call; outputs:
 *                   rwork(3) next step size, rwork(4) the integrator's current time,
 *                   rwork(7) last step size
 *   liw     in      length of iwork, at least 20 + N; outputs: iwork(7) last order,
 *                   iwork(8) next order, iwork(11) steps, iwork(12) residual evaluations,
 *                   iwork(13) matrix evaluations, iwork(14) error-test failures,
 *                   iwork(15) convergence failures
 *   iout    in      non-zero: G(N, t, y, flag) after every successful step (flag := 0 first);
 *                   flag = -1 stops (status -1, t the last internal time); other values ignored
 *   status  out     0 tout reached; 2, 22 (any non-zero value of R) R stopped (inside a step:
 *                   t and y are the last accepted point and its solution); -1 G stopped;
 *                   -2 tolerances too small (rtol >= 1e-4, or ten enlargements in one call);
 *                   -3 2000 steps in this call (state := 1: a long stretch, which the next
 *                   call continues from the returned t and y); -4 repeated error-test
 *                   failures; -5 repeated corrector failures, also when the residual is no
 *                   finite number wherever the start's first step tries (t, y as at the
 *                   start), and when a call's 2000 steps end with the corrector failing at a
 *                   quarter of them or more (a residual that chatters: it switches between
 *                   values as the solution crosses a point, and no step size gets past it;
 *                   calling again would only creep on, so the caller must change the problem
 *                   or its tolerances); -6 singular iteration matrix; -7 no consistent
 *                   initial y' (the residual finite, but no step found one);
 *                   -8 corrector failures with repeated error-test failures;
 *                   -10 an error weight became <= 0; -101..-119 input errors (state := 1):
 *                   -101 an option not 0/1, -102 N <= 0 (or n, m < 0), -103 order, -104 lrw
 *                   too small, -105 liw too small, -106 rtol < 0, >= 1 or not finite, -107
 *                   atol < 0 or not finite, -108 both zero, -109 stop time behind tout, -110
 *                   tout before t (also t not finite), -111 tout not finite (-102 to -111
 *                   are answered at entry of every call, before y, the work arrays or R are
 *                   touched),
 *                   -113 an error weight <= 0 at the start (a start value not finite:
 *                   at once, R never called), -114 tout too close to t,
 *                   -115 stop time behind t, -116 a call made from inside R or G of a
 *                   running call of sddassl (refused at once, nothing read or written; the
 *                   running call goes on undisturbed). A call with state 0 after an input error
 *                   returns the same status again, nothing done. A continuation with
 *                   tout = t returns 0 at once, nothing done, state 0. A start with tout = t
 *                   returns 0 with t unchanged, the algebraic part of y made consistent and
 *                   state 1 (the next call starts afresh).
 *                   After -2 and -4..-10 state stays 0 and further calls do nothing and return
 *                   the same status until the caller restarts with state 1.
 */
#ifndef QX_NUMERICS_INTEGRATORS_DAE_SLV_IMPLICIT_IMPLICIT_QXS_H
#define QX_NUMERICS_INTEGRATORS_DAE_SLV_IMPLICIT_IMPLICIT_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

QX_MATH_EXPORT void IMPLICIT_QXS_mp_sddassl(res_dae R, const int32_t* n, const int32_t* m,
                                            double* y, double* t, const double* tout,
                                            int32_t* state, double* rtol, double* atol,
                                            const int32_t* lrw, double* rwork, const int32_t* liw,
                                            int32_t* iwork, const int32_t* iout, solout_ode G,
                                            int32_t* status) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
