/* Module LSODE_AB_QXS of _mathqxs: stateful drivers that integrate y' = f(t, y) call by call with
 * the LSODE method: lsode_a with the Adams methods of orders 1 to 12 and functional iteration
 * (nonstiff problems), lsode_b with the BDF methods of orders 1 to 5 and a chord iteration on a
 * full difference-quotient Jacobian (stiff problems).
 * Integrators (public, C). Not re-entrant: every ODEPACK driver of the library (these two, the
 * LSODA drivers, the automatic ODE and DAE drivers) shares one solver state, so only one problem
 * is in progress at a time; after another of them has been called, restart with state 1.
 * F and G must not call any integrator of the library; a call of one of these drivers from
 * inside them is refused (status -7).
 *
 * Arguments, in order, all by address (the interface of every ODEPACK driver of the library):
 *   F       in      right-hand side F(n, t, y, dy, status); setting status to 22 interrupts
 *   n       in      number of equations
 *   y       in/out  initial values at a start; afterwards the solution at the returned t
 *   t       in/out  start point at a start; afterwards the point reached
 *   tout    in      where this call ends; no step is taken beyond it
 *   state   in/out  1 asks for a (re)start; the driver answers 0 while a problem is in progress,
 *                   and 1 after any failure or interruption
 *   rtol    in/out  scalar relative tolerance (>= 0); the retries below may enlarge it in place
 *   atol    in/out  scalar absolute tolerance (>= 0); 0 at a start becomes 100 UROUND; the
 *                   retries may enlarge it in place
 *   lrw     in      length of rwork: at least 16 n + 20 (lsode_a) or n*n + 9 n + 22 (lsode_b)
 *   rwork   in/out  real work array; optional outputs RWORK(11) HU last step size, RWORK(12)
 *                   next step size, RWORK(13) TN current point, RWORK(14) TOLSF tolerance scale
 *                   factor (after too much accuracy was asked for) (counted from 1)
 *   liw     in      length of iwork: at least 20 (lsode_a) or n + 20 (lsode_b)
 *   iwork   in/out  integer work array; optional outputs IWORK(11) NST steps, IWORK(12) NFE
 *                   evaluations of F, IWORK(13) NJE Jacobians, IWORK(14) NQU last order,
 *                   IWORK(15) NQ next order, IWORK(16) component with the largest weighted
 *                   error (after status -4 or -5), IWORK(17), IWORK(18) lengths needed
 *   iout    in      non-zero: G is called after every successful step with the step's end point
 *   G       in      output routine G(n, t, y, flag); a non-zero flag stops the integration
 *   status  out     result (below); it is also the status variable handed to F, cleared first
 *   method  out     1 (lsode_a) or 2 (lsode_b)
 *
 * The next call continues the problem from the driver's own point; the caller's y and t are then
 * outputs only. A start with tout = t returns at once (status 0, state 0) and the next call
 * starts afresh. A state other than 1 after a failure makes the call return at once.
 *
 * Retries made inside one call before a failure is returned: after 500 steps, the integration
 * goes on (lsode_a three times, lsode_b once: 2000 or 1000 steps in a call); after too much
 * accuracy asked for, up to three enlargements of rtol and atol by the factor RWORK(14) (none
 * when rtol >= 0.001); after illegal input, one retry with rtol and atol multiplied by
 * RWORK(14); after repeated convergence failures, one tenfold enlargement of rtol and atol
 * (from a fresh start at t and y when no step of the problem was completed yet).
 *
 * status on return (a non-zero status also sets state 1):
 *    0   tout reached: t = tout, y the solution there
 *   22   F interrupted: y as last passed to F, t unchanged
 *   -1   G asked to stop: t the end of the step G saw, y the solution there
 *   -2   too much accuracy asked for, after the tolerance retries: t, y the point reached
 *   -3   the step limit reached after the continuations: t, y the point reached
 *   -4   repeated error-test failures (or one at the smallest step, or values of F that stay
 *        not finite): t, y the point reached
 *   -5   repeated convergence failures after the tenfold tolerance retry: t, y the point reached
 *   -6   an error weight became zero or negative: t, y the point reached
 *   -7   illegal input, after one retry: t and y unchanged. Illegal are n < 1, a negative or
 *        non-finite tolerance, tout too close to t at a start, tout behind the current point,
 *        too much accuracy at the start (the tolerances are then left enlarged for the next
 *        start), and a continuation (state 0) of a problem that was never started, that
 *        another export replaced, or with another n than at its start (no retry then).
 *        lrw or liw shorter than stated above is refused at once, with nothing written; so is
 *        a call made from inside F or G of a running call of any driver that shares the solver
 *        state (lsode_a, lsode_b, slsoda, simple, auto_ode, auto_dae).
 */
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_LSODE_LSODE_AB_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_LSODE_LSODE_AB_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* LSODE with the Adams methods (MF 10). */
QX_MATH_EXPORT void LSODE_AB_QXS_mp_lsode_a(fcn_ode F, const int32_t* n, double* y, double* t,
                                            const double* tout, int32_t* state, double* rtol,
                                            double* atol, const int32_t* lrw, double* rwork,
                                            const int32_t* liw, int32_t* iwork,
                                            const int32_t* iout, solout_ode G, int32_t* status,
                                            int32_t* method) QX_MATH_NOEXCEPT;

/* LSODE with the BDF methods and the internal full Jacobian (MF 22). */
QX_MATH_EXPORT void LSODE_AB_QXS_mp_lsode_b(fcn_ode F, const int32_t* n, double* y, double* t,
                                            const double* tout, int32_t* state, double* rtol,
                                            double* atol, const int32_t* lrw, double* rwork,
                                            const int32_t* liw, int32_t* iwork,
                                            const int32_t* iout, solout_ode G, int32_t* status,
                                            int32_t* method) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
