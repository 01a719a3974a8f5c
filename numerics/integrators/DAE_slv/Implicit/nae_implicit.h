/* Module NAE_IMPLICIT of _mathqxs: consistent algebraic values for an implicit DAE of n
 * differential and m algebraic components given by a res_dae residual: the m algebraic
 * components z are solved from g(t, y, z) = 0 with y and t fixed, by Newton's method (ntdfl) or
 * by Powell's hybrid method (c05nbl). The residual is always evaluated at y' = 0; its last m
 * components are g.
 * Integrators (public, C). Every call works from its own arguments alone: ntdfl builds its own
 * Jacobian and reads no switch that an earlier solve left, and R may call either solver again
 * (the nested solve has a residual and scratch of its own; the outer one finds its own again).
 *
 * Residual status, as the two solvers read it: they call R with status 0; 2 stops the solver,
 * which returns 2 at once; 22 means that R has not given the residual of that evaluation: the
 * solver cannot go on without it and returns 22 at once; any other value does not stop.
 *
 * ntdfl (13 arguments, all by address):
 *   n       in      differential components (>= 0)
 *   m       in      algebraic components: the size of the system (0: nothing to solve, ierr 0)
 *   lda     in      leading dimension of J (>= m)
 *   t       in      time
 *   y       in      the n differential components, kept fixed
 *   z       in/out  the m algebraic components: guess in, solution (or last iterate) out
 *   J       out     (lda x m) LU factors of the last dg/dz built (its content on entry is
 *                   never read)
 *   f, dz           work of m reals each (f ends with the last Newton step)
 *   ipvt    out     m pivot indices of J
 *   tol     in      relative tolerance: converged when |dz| < tol |z| + 100 UROUND (2-norms);
 *                   the first Jacobian serves the first step, every further step builds one
 *   R       in      the residual
 *                   A step whose end g is not a finite number at is halved back towards the
 *                   iterate it came from, up to 20 times (one evaluation each).
 *   ierr    out     0 converged; -1 a Jacobian had a zero pivot; -4 no convergence in
 *                   m * C_ITMAX + 1 iterations, or g not a finite number at the guess, in a
 *                   difference of the Jacobian, or at a step's end and each of its halvings
 *                   (z then the last iterate where g was finite: the guess when g was no number
 *                   there); 1 arguments refused (n < 0, m < 0, lda < m, tol < 0 or NaN, sizes
 *                   whose scratch of 3 (n + m) + m reals the machine cannot give): R never
 *                   called; 2 R stopped; 22 R gave no residual; any
 *                   other value that R left is carried on and returned when the iteration then
 *                   converges
 *
 * c05nbl (11 arguments, all by address):
 *   R, n, m, t, y, z  as for ntdfl
 *   fvec    out     the m algebraic residuals at the final z
 *   tol     in      relative tolerance between iterates
 *   wa      work    lwa reals
 *   lwa     in      at least ((3m + 13) m) / 2
 *   ierr    out     0 solved; -1 arguments refused (m <= 0, n < 0, tol < 0 or NaN, lwa too
 *                   small, sizes whose scratch of 3 (n + m) + m reals the machine cannot give;
 *                   checked before anything is allocated): R never called; -3 tol too small for further improvement; -4 no
 *                   progress (five Jacobians or ten iterations in a row); -6 the limit of
 *                   200 (m + 1) evaluations reached; -7 g was not a finite number at the
 *                   guess, at a difference point, or at a trial step and each of 20 halvings
 *                   of it back towards the iterate (z the last iterate where g was finite; a
 *                   trial step into points where g is no number is shortened so, see
 *                   c05ncs); 2 R stopped; 22 R gave no residual
 */
#ifndef QX_NUMERICS_INTEGRATORS_DAE_SLV_IMPLICIT_NAE_IMPLICIT_H
#define QX_NUMERICS_INTEGRATORS_DAE_SLV_IMPLICIT_NAE_IMPLICIT_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

QX_MATH_EXPORT void NAE_IMPLICIT_mp_ntdfl(const int32_t* n, const int32_t* m, const int32_t* lda,
                                          const double* t, const double* y, double* z, double* J,
                                          double* f, double* dz, int32_t* ipvt, const double* tol,
                                          res_dae R, int32_t* ierr) QX_MATH_NOEXCEPT;

QX_MATH_EXPORT void NAE_IMPLICIT_mp_c05nbl(res_dae R, const int32_t* n, const int32_t* m,
                                           const double* t, const double* y, double* z,
                                           double* fvec, const double* tol, double* wa,
                                           const int32_t* lwa, int32_t* ierr) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
