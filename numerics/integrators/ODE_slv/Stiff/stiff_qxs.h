/* Module STIFF_QXS of _mathqxs: the stiff integrator sradau5, the three-stage Radau IIA method of
 * order 5 with a simplified Newton iteration (one real and one complex linear system of order n
 * per iteration), an embedded error estimate and automatic step-size control, for y' = f(t, y),
 * one call integrating from t to tout.
 * Integrators (public, C). Not re-entrant: F and G must not call any procedure of the library.
 * The values it carries between calls (the step size, its proposal and the settings of the last
 * start) are its own: other integrators do not disturb them.
 *
 * Arguments, in order, all by address:
 *   F       in      right-hand side F(n, t, y, dy, status); setting status to 22 interrupts
 *   n       in      number of equations, the same as at the last start
 *   y       in/out  the solution at t; on return the solution at the returned t
 *   t       in/out  where the call begins; on return the point reached
 *   tout    in      where the call ends; tout < t integrates backwards
 *   state   in/out  1 asks for a start and is replaced by 0 at once (also when the call then
 *                   fails); any other value continues with the step size the last call left
 *                   and, when the last call reached its tout, with the Newton start values of
 *                   its last step, so that a run split into calls keeps the accuracy of one.
 *                   The integrator never sets it back to 1.
 *   rtol    in      relative tolerance, rtol[0] > 10 UROUND; only rtol[0] is read
 *   atol    in      absolute tolerance, atol[0] > 0; only atol[0] is read
 *   lwork   in      length of work, at least 4 n*n + 8 n + 7
 *   work    in/out  real work array; work[0..6] are cleared at every call (no options) when
 *                   lwork and liwork are both at least 7
 *   liwork  in      length of iwork, at least 3 n + 7
 *   iwork   in/out  integer work array; iwork[0..6] are cleared at every call
 *   iout    in      non-zero: G is called at the start point of every call and after every
 *                   accepted step
 *   G       in      output routine G(n, t, y, flag); a non-zero flag stops the integration
 *   status  in/out  result (below); it is also the status variable handed to F
 *
 * Every call starts the step loop afresh from the t and y it is given (F at the start point, a
 * new difference Jacobian, new decompositions), at most 10000 steps per call.
 *
 * status on return:
 *    0   tout reached: t = tout, y the solution there; tout = t does nothing (F and G are not
 *        called, the carried step size stays)
 *   -1   G asked to stop: t, y the point G was called with
 *   -3   more than 10000 steps in the call: t, y the last accepted step (or the start point);
 *        a following call with state 0 goes on from there
 *   -4   step size too small (t + 0.1 h = t): t, y as for -3
 *   -5   the sixth unexpected step rejection of the call (a singular iteration matrix, or a
 *        Newton iteration that does not converge in 7 iterations or meets a value that is not
 *        finite): t, y as for -3. A Newton iteration that diverges (contraction rate >= 0.99)
 *        halves the step without counting.
 *   -7   atol[0] <= 0, rtol[0] <= 10 UROUND, a tolerance or t or tout not finite, or (with
 *        tout != t) a component of y not finite: nothing done (F not called), t and y
 *        unchanged
 *   -8   work or iwork too short, n < 1, or a continuation without a start for this n:
 *        nothing done, t and y unchanged; also a call made from inside F or G of a running
 *        call of sradau5: refused at once, nothing written, the running call undisturbed
 *   22   F interrupted: t, y the last accepted step (or the start point), except that while
 *        the difference Jacobian is formed the component being varied still holds its raised
 *        value
 */
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_STIFF_STIFF_QXS_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_STIFF_STIFF_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* Radau IIA of order 5 with a full difference-quotient Jacobian. */
QX_MATH_EXPORT void STIFF_QXS_mp_sradau5(fcn_ode F, const int32_t* n, double* y, double* t,
                                         const double* tout, int32_t* state, const double* rtol,
                                         const double* atol, const int32_t* lwork, double* work,
                                         const int32_t* liwork, int32_t* iwork,
                                         const int32_t* iout, solout_ode G,
                                         int32_t* status) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
