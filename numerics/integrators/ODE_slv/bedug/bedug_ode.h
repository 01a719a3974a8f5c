/* Module DEBUG_ODE of _mathqxs: stateful drivers that integrate y' = f(t, y) call by call with
 * the LSODA method (Adams methods with functional iteration while the problem is nonstiff, BDF
 * methods with a chord iteration on a difference-quotient Jacobian while it is stiff, switching
 * automatically).
 * Integrators (public, C). Not re-entrant: every ODEPACK driver of the library (these two, the
 * LSODE drivers, the automatic ODE and DAE drivers) shares one solver state, so only one problem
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
 *   lrw     in      length of rwork: at least n*n + 16 n + 22 (both methods' work)
 *   rwork   in/out  real work array; optional outputs RWORK(11) HU last step size, RWORK(12)
 *                   next step size, RWORK(13) TN current point, RWORK(14) TOLSF tolerance scale
 *                   factor (after too much accuracy was asked for), RWORK(15) TSW point of the
 *                   last method switch (counted from 1)
 *   liw     in      length of iwork: at least n + 20 (the pivots of the BDF method's matrix)
 *   iwork   in/out  integer work array; optional outputs IWORK(11) NST steps, IWORK(12) NFE
 *                   evaluations of F, IWORK(13) NJE Jacobians, IWORK(14) NQU last order,
 *                   IWORK(15) NQ next order, IWORK(16) component with the largest weighted
 *                   error (after status -4 or -5), IWORK(17), IWORK(18) lengths needed,
 *                   IWORK(19) method of the last step, IWORK(20) method of the next step
 *                   (1 Adams, 2 BDF)
 *   iout    in      non-zero: G is called after every successful step with the step's end point
 *   G       in      output routine G(n, t, y, flag); a non-zero flag stops the integration
 *   status  in/out  result (below); it is also the status variable handed to F
 *   method  out     what worked during the call: 1 the Adams method only; 10 (slsoda) or 2
 *                   (simple) when the BDF method became current and stayed so; 11 when it went
 *                   to BDF and back to Adams. A call that continues in BDF mode counts as a
 *                   switch to BDF.
 *
 * The next call continues the problem from the driver's own point; the caller's y and t are then
 * outputs only. A start with tout = t returns at once (status 0, state 0) and the next call
 * starts afresh. A state other than 1 after a failure makes the call return at once.
 *
 * Retries made inside one call before a failure is returned: after the step limit, the same
 * number of steps once more (slsoda: 1000 + 1000, simple: 2000 + 2000); after too much accuracy
 * asked for, up to three enlargements of rtol and atol by the factor RWORK(14) (none when
 * rtol >= 0.001); after illegal input, one retry with rtol and atol multiplied by RWORK(14);
 * after repeated convergence failures, one tenfold enlargement of rtol and atol (from a fresh
 * start at t and y when no step of the problem was completed yet). RWORK(14) is
 * used only when it is a finite number above 1 (the factor the driver leaves there); otherwise
 * those retries keep rtol and atol as they are.
 *
 * status on return (a non-zero status also sets state 1):
 *    0   tout reached: t = tout, y the solution there
 *   22   F interrupted: y as last passed to F, t unchanged
 *   -1   G asked to stop: t the end of the step G saw, y the solution there
 *   -2   too much accuracy asked for, after the tolerance retries: t, y the point reached
 *   -3   the step limit reached twice without reaching tout: t, y the point reached
 *   -4   repeated error-test failures (or one at the smallest step): t, y the point reached.
 *        A correction or error estimate that is not finite (F giving NaN or Inf) fails a step
 *        like the error test; when no smaller step avoids it (ten failures in a row, or a step
 *        below |t| UROUND / 0.1), the run ends here at the last good point. A derivative that
 *        is not finite at the start point ends a start here at once.
 *   -5   repeated convergence failures after the tenfold tolerance retry: t, y the point reached
 *   -6   an error weight became zero, negative or infinite: t, y the point reached
 *   -7   illegal input, after one retry: t and y unchanged. Illegal are n < 1, a negative or
 *        non-finite tolerance, a t, tout or initial value that is not finite, tout too close to
 *        t at a start, tout behind the current point, too much accuracy at the start (the
 *        tolerances are then left enlarged for the next start), and a continuation (state 0) of
 *        a problem that was never started. A continuation (state 0) of a problem that this
 *        export did not start itself (another driver replaced it), or with another n, is -7 at
 *        once, without the retry and with nothing written. lrw or liw shorter than stated
 *        above is refused at once at every call, with nothing read or written, and so is a
 *        call made from inside F or G of a running call of any driver that shares the solver
 *        state (lsode_a, lsode_b, slsoda, simple, auto_ode, auto_dae).
 */
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_BEDUG_BEDUG_ODE_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_BEDUG_BEDUG_ODE_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* LSODA with its standard options: Adams orders 1 to 12, BDF orders 1 to 5, 1000 steps per
 * continuation. */
QX_MATH_EXPORT void DEBUG_ODE_mp_slsoda(fcn_ode F, const int32_t* n, double* y, double* t,
                                        const double* tout, int32_t* state, double* rtol,
                                        double* atol, const int32_t* lrw, double* rwork,
                                        const int32_t* liw, int32_t* iwork, const int32_t* iout,
                                        solout_ode G, int32_t* status,
                                        int32_t* method) QX_MATH_NOEXCEPT;

/* LSODA restricted to the first-order methods of both families, 2000 steps per continuation. */
QX_MATH_EXPORT void DEBUG_ODE_mp_simple(fcn_ode F, const int32_t* n, double* y, double* t,
                                        const double* tout, int32_t* state, double* rtol,
                                        double* atol, const int32_t* lrw, double* rwork,
                                        const int32_t* liw, int32_t* iwork, const int32_t* iout,
                                        solout_ode G, int32_t* status,
                                        int32_t* method) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
