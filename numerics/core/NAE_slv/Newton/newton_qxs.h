/* Module NEWTON_QXS of _mathqxs: Newton's method with a forward-difference Jacobian and an LU
 * factorisation for n nonlinear equations F(x) = 0 in n unknowns.
 * Numerics core (public, C). Not re-entrant: the Jacobian-reuse switches are shared with the
 * other Newton-type solvers of the library (the DAE start solver and the DAE integrators).
 *
 * Arguments of the three exports, in order, all by address:
 *   m       in      length of q
 *   n       in      number of equations and unknowns (n = 0: nothing to solve, ierr 0)
 *   p, q    in      pass-through data handed to F unchanged (q holds m reals)
 *   x       in/out  start value; on return the last iterate
 *   tol     in      relative tolerance: converged when |dx| < tol |x| + 100 UROUND (2-norms)
 *   F       in      the equations; setting its status to 2 stops the solver
 *   ierr    out     0 converged; -1 a Jacobian had a zero pivot, or arguments refused at once
 *                   (n < 0, an n whose (n + 2) n reals of work would not fit in the machine's
 *                   memory, tol < 0, tol >= 1 or not finite: F never called, nothing read or
 *                   written); -3 more than 5 iterations in a row without sufficient progress;
 *                   -4 no convergence in n * C_ITMAX + 1 iterations; -5 F gave a value that is
 *                   not a finite number at the start value or in a Jacobian's differences, or
 *                   at the end of a step and at each of 20 halvings of that step back towards
 *                   the iterate it came from (a step into values where F is not defined is
 *                   shortened so: log(x) - 1 = 0 from 10 is solved); x is then the last iterate
 *                   at which F was finite;
 *                   2 F stopped the solver (a stop inside a Jacobian build leaves one
 *                   component of x perturbed). A value other than 2 that F leaves in its status
 *                   is carried on and returned when the iteration then converges.
 *   jac     in      newt_f only: non-zero when rw and iw still hold the LU factors of an earlier
 *                   call, which then serve the first five iterations (pivots in iw outside
 *                   1..n cannot be such factors: a new Jacobian is built)
 *   rw      in/out  newt_f only: (n + 2) * n reals: the Jacobian's LU factors (n * n), F(x) (n)
 *                   and work (n); on return the factors of the last Jacobian
 *   iw      in/out  newt_f only: n pivot indices of those factors
 *   method  out     1 newt_f, 2 newt_m, 3 newt_g
 */
#ifndef QX_NUMERICS_CORE_NAE_SLV_NEWTON_NEWTON_QXS_H
#define QX_NUMERICS_CORE_NAE_SLV_NEWTON_NEWTON_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* Jacobian rebuilt every fifth iteration, in the caller's work arrays. */
QX_MATH_EXPORT void NEWTON_QXS_mp_newt_f(const int32_t* m, const int32_t* n, const double* p,
                                         const double* q, double* x, const double* tol, fcn_nae F,
                                         int32_t* ierr, const int32_t* jac, double* rw, int32_t* iw,
                                         int32_t* method) QX_MATH_NOEXCEPT;

/* Jacobian rebuilt every fifth iteration, in work of its own; jac, rw and iw are not used. */
QX_MATH_EXPORT void NEWTON_QXS_mp_newt_m(const int32_t* m, const int32_t* n, const double* p,
                                         const double* q, double* x, const double* tol, fcn_nae F,
                                         int32_t* ierr, const int32_t* jac, double* rw, int32_t* iw,
                                         int32_t* method) QX_MATH_NOEXCEPT;

/* Jacobian rebuilt at every iteration, in work of its own; jac, rw and iw are not used. */
QX_MATH_EXPORT void NEWTON_QXS_mp_newt_g(const int32_t* m, const int32_t* n, const double* p,
                                         const double* q, double* x, const double* tol, fcn_nae F,
                                         int32_t* ierr, const int32_t* jac, double* rw, int32_t* iw,
                                         int32_t* method) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
