/* Module NONSTIFF_QXS of _mathqxs: explicit Runge-Kutta integrators with automatic step-size
 * control for y' = f(t, y), one call integrating from t to tout.
 * Integrators (public, C). Not re-entrant: F and G must not call an integrator of the library.
 *
 * Arguments of every integrator, in order, all by address:
 *   n       in      number of equations, at least 1 (n = 0: an empty system, see status 0)
 *   F       in      right-hand side; setting its status to 22 interrupts the integration
 *   t       in/out  initial time; on return the time reached
 *   y       in/out  state (n); on return the state at t
 *   tout    in      end of the interval; tout < t integrates backward
 *   hmax    in/out  largest step size, replaced by |hmax| once the first evaluation of F has
 *                   returned without interruption; 0 is a genuine limit (no default)
 *   h       in/out  first step to try (not bounded by hmax); 0 asks for an estimate; its sign
 *                   is ignored: the first step goes towards tout. On return the step proposed
 *                   for a continuation (see status)
 *   rtol    in      relative tolerance; only rtol[0] is read
 *   atol    in      absolute tolerance; only atol[0] is read; it should be > 0 (a component
 *                   that is 0 at both ends of a step has no error scale otherwise)
 *   G       in      output routine, called at the start and after every accepted step when
 *                   iout asks for output; a non-zero flag stops the integration
 *   iout    in      output switch: rk45_p calls G when iout != 0, rk853_p when iout >= 1
 *   status  out     result:
 *     0   tout reached: t = tout, y the solution there, h the step proposed for a continuation
 *         (t = tout and h unchanged, with nothing called, for n = 0)
 *    -1   G asked to stop: t, y the point G was called with; h the step just taken
 *    -2   stiffness detected in 15 consecutive tests: t, y the point before the step whose
 *         acceptance fired the 15th test; h that step's size
 *    -3   more than MAXFUN step attempts: t, y the last accepted point; h the last proposal
 *    -4   step size too small, 0.1 |h| <= |t| UROUND: t, y the last accepted point; h the
 *         offending step. An attempt whose error estimate is not finite (F giving NaN or Inf)
 *         cuts the step by the largest factor and the next test measures it against
 *         max(|t|, |tout|), so a value that no smaller step avoids ends here within a few
 *         dozen attempts
 *    -7   illegal input, with nothing evaluated or written: n < 0, an n whose work (8 to 16
 *         vectors of n besides y) would not fit in the machine's memory, t, tout, h or a
 *         component of y not finite, rtol or atol negative or not finite, rtol and atol both 0,
 *         hmax not a number
 *    22   F interrupted: t, y the last accepted point (the initial point when the first
 *         evaluation interrupted, hmax then left as passed); h the step in progress
 */
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_NONSTIFF_NONSTIFF_QXS_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_NONSTIFF_NONSTIFF_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* Dormand-Prince 5(4) pair with stiffness detection. A step attempt costs six evaluations of F;
 * a call costs one more at its start and one more for the estimate of the first step. */
QX_MATH_EXPORT void NONSTIFF_QXS_mp_rk45_p(const int32_t* n, fcn_ode F, double* t, double* y,
                                           const double* tout, double* hmax, double* h,
                                           const double* rtol, const double* atol, solout_ode G,
                                           const int32_t* iout, int32_t* status) QX_MATH_NOEXCEPT;

/* Dormand-Prince 8(5,3) method with stiffness detection. A step attempt costs eleven evaluations
 * of F and an accepted step one more; a call costs one more at its start and one more for the
 * estimate of the first step. */
QX_MATH_EXPORT void NONSTIFF_QXS_mp_rk853_p(const int32_t* n, fcn_ode F, double* t, double* y,
                                            const double* tout, double* hmax, double* h,
                                            const double* rtol, const double* atol, solout_ode G,
                                            const int32_t* iout, int32_t* status) QX_MATH_NOEXCEPT;

/* Prince-Dormand RK8(7)13M pair with the step control of the published DOPRI8 (a relative error
 * test, the step ratio between 1/3 and 6, no stiffness detection). Particulars:
 *   hmax    made absolute (written back) at the start, before any evaluation
 *   h       0 asks for an estimate; whatever its origin the first step is
 *           min(max(|h|, 1e-10), hmax) in the direction of tout
 *   rtol    rtol[0] gives the error tolerance EPS = max(rtol[0], 13 UROUND); a step is accepted
 *           when the RMS of (y8 - y7) / max(1e-6, |y8|, |y|, 2 UROUND / EPS) is at most EPS
 *   atol    read only by the estimate of the first step; 0 is replaced by 100 UROUND in the
 *           caller's array
 *   G       called at the start and after every accepted step when iout != 0
 *   status  also F's status argument: the first evaluation receives the caller's value, later
 *           ones 0; a value other than 22 that F leaves is returned in place of 0
 * Status: 0 the end is reached ((t - tout) sign + UROUND > 0; a last step clipped to tout ends
 * on tout exactly); -1 G asked to stop; -3 more than MAXFUN step attempts, counted between
 * accepted steps (the attempts of one step are never cut short, so the count may exceed MAXFUN
 * by more than one); -4 t + 0.03 h stored as a double equals t, or an error estimate that is
 * not finite (F giving NaN or Inf) cut the step to nothing measured against max(|t|, |tout|);
 * -7 illegal input as for rk45_p (atol 0 is legal, also with rtol 0); 22 F interrupted.
 * Never -2.
 * An accepted step costs 12 evaluations per attempt and one at its start. */
QX_MATH_EXPORT void NONSTIFF_QXS_mp_rk78_p(const int32_t* n, fcn_ode F, double* t, double* y,
                                           const double* tout, double* hmax, double* h,
                                           const double* rtol, double* atol, solout_ode G,
                                           const int32_t* iout, int32_t* status) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
