/* Module EXPLICIT_QXS of _mathqxs: explicit Runge-Kutta integrators for semi-explicit DAE
 *   x' = f(t, x, z)   (nx differential variables),
 *   0  = g(t, x, z)   (nz algebraic variables, g solvable for z),
 * from t to tout in one call. x is advanced exactly as by the ODE twins in NONSTIFF_QXS; before
 * every stage evaluation g(t_i, X_i, z) = 0 is solved for z by Newton's method (the Jacobian's
 * factors reused across solves, rebuilt when a solve needs more than five iterations), with
 * Powell's hybrid method as the fallback of the first solve of a call.
 * Integrators (public, C). Not re-entrant: the Newton solvers' switches are shared; F, G and out
 * must not call a solver or integrator of the library.
 *
 * Arguments of every integrator, in order, all by address:
 *   nx, nz  in      numbers of differential and algebraic variables, each at least 1
 *   F       in      dx := f(t, x, z); setting its status to 22 interrupts the integration
 *   G       in      g := g(t, x, z), called as an fcn_nae with m = nx, n = nz, p = t, q = x and
 *                   the trial z (perturbed points included); setting its status to 2 stops
 *   t       in/out  initial time; on return the time reached
 *   x       in/out  differential variables (nx)
 *   z       in/out  algebraic variables (nz): a start value for the first solve; on return the
 *                   values at t (see status)
 *   tout    in      end of the interval; tout < t integrates backward
 *   hmax    in/out  largest step size, made absolute and written back (0 is a genuine limit)
 *   h       in/out  first step to try, 0 asks for an estimate (its sign is ignored: the first
 *                   step goes towards tout); on return as the ODE twin's, or the halved step
 *                   after a failed solve
 *   rtol    in      rtol[0]: the error tolerance of the ODE twin and of every algebraic solve
 *                   (rk78: EPS = max(rtol[0], 13 UROUND) for both)
 *   atol    in      atol[0] (rk78: read only by the first-step estimate; 0 is replaced by
 *                   100 UROUND in the caller's array)
 *   out     in      output routine, given consistent (t, x, z) at the start and after accepted
 *                   steps: rk45 and rk78 when iout != 0, rk853 when iout >= 1; a non-zero flag
 *                   stops the integration
 *   iout    in      output switch
 *   status  out     0 tout reached, z consistent there (every accepted point gets its own
 *                   solve, whatever iout says about output);
 *                   -1 out asked to stop; -2 stiffness (rk45, rk853; z solved at the end of the
 *                   discarded step); -3 more than MAXFUN step attempts; -4 step size too small
 *                   (as the ODE twin, non-finite error estimates included); -5 no consistent
 *                   start: Newton and Powell both failed at (t, x) (t, x unchanged); -6 after a
 *                   failed algebraic solve the halved step is too small (t, x the last accepted
 *                   point); -7 the solve at the trial point of the first-step estimate failed
 *                   (h = 0 on entry); -8 illegal input, nothing evaluated or written: nx or nz
 *                   below 1, sizes whose work (and x and z) would not fit in the machine's
 *                   memory, t, tout, h or a component of x or z not finite, rtol or atol
 *                   negative or not finite, rk45 and rk853 with rtol and atol both 0 (no
 *                   error test can pass), hmax not a number; 2 G stopped a solve; 22 F
 *                   interrupted. rk78 also returns a value other than 22 that F leaves in its
 *                   status argument (the caller's status variable) in place of 0.
 * The error of a step is measured on x only. Work: the ODE twin's vectors over nx, an nz x nz
 * Jacobian with its pivots and three vectors of nz, from the heap, released on every return.
 */
#ifndef QX_NUMERICS_INTEGRATORS_DAE_SLV_EXPLICIT_EXPLICIT_QXS_H
#define QX_NUMERICS_INTEGRATORS_DAE_SLV_EXPLICIT_EXPLICIT_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* Dormand-Prince 5(4) with the step control and stiffness detection of rk45_p. */
QX_MATH_EXPORT void EXPLICIT_QXS_mp_rk45(const int32_t* nx, const int32_t* nz, fcn_dae_x F,
                                         fcn_dae_z G, double* t, double* x, double* z,
                                         const double* tout, double* hmax, double* h,
                                         const double* rtol, double* atol, solout_dae out,
                                         const int32_t* iout, int32_t* status) QX_MATH_NOEXCEPT;

/* Dormand-Prince 8(5,3) with the step control and stiffness detection of rk853_p. */
QX_MATH_EXPORT void EXPLICIT_QXS_mp_rk853(const int32_t* nx, const int32_t* nz, fcn_dae_x F,
                                          fcn_dae_z G, double* t, double* x, double* z,
                                          const double* tout, double* hmax, double* h,
                                          const double* rtol, double* atol, solout_dae out,
                                          const int32_t* iout, int32_t* status) QX_MATH_NOEXCEPT;

/* Prince-Dormand RK8(7)13M with the step control of rk78_p. */
QX_MATH_EXPORT void EXPLICIT_QXS_mp_rk78(const int32_t* nx, const int32_t* nz, fcn_dae_x F,
                                         fcn_dae_z G, double* t, double* x, double* z,
                                         const double* tout, double* hmax, double* h,
                                         const double* rtol, double* atol, solout_dae out,
                                         const int32_t* iout, int32_t* status) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
