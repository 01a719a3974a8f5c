/* Module MINPACK_QXS of _mathqxs: Powell's hybrid method for n nonlinear equations F(x) = 0 in
 * n unknowns (trust-region dogleg steps, a forward-difference Jacobian held as Q R and improved
 * by Broyden rank-one updates between rebuilds), in full generality.
 * Numerics core (public, C). Not re-entrant (the library's conventions).
 *
 * c05ncs: the 27 arguments, in order, all by address:
 *   F       in      the equations (fcn_nae); called with status 0, and stops the method by
 *                   setting 2
 *   m       in      length of q, handed to F
 *   n       in      number of equations and unknowns
 *   p, q    in      pass-through data handed to F unchanged
 *   x       in/out  start value; on return the final estimate
 *   fvec    out     F at the final x
 *   xtol    in      relative tolerance between iterates (>= 0)
 *   maxfev  in      limit on the calls of F (> 0)
 *   ml, mu  in      sub- and super-diagonals of a banded Jacobian (>= 0; n - 1 each: full)
 *   epsfcn  in      relative error of F, for the difference step sqrt(max(epsfcn, UROUND))
 *   diag    in/out  scaling: input when mode = 2 (every element > 0), else set from the
 *                   Jacobian's column norms
 *   mode    in      2: diag given; anything else: automatic scaling
 *   factor  in      initial step bound factor (> 0): the first bound is factor |diag x|, or
 *                   factor itself when that is 0
 *   nprint  in      > 0: F is also called at x (status 0) at the start of every nprint-th
 *                   iteration and once at the end, for the caller to look at; 0: never
 *   info    out     0 converged: the step bound <= xtol |diag x|, or |F| = 0;
 *                   1 arguments refused (n <= 0, xtol < 0, maxfev <= 0, ml < 0, mu < 0,
 *                     factor <= 0, ldfjac < n, lr < n (n + 1) / 2, mode 2 with a diag(j) <= 0, a
 *                     NaN among the real ones, or xtol infinite): nothing else done, F never called;
 *                   2 F set status 2 (no further call);
 *                   -3 step bound <= UROUND |diag x|: xtol too small for further improvement;
 *                   -4 five Jacobians in a row without sufficient progress;
 *                   -5 ten iterations in a row without sufficient progress;
 *                   -6 nfev >= maxfev;
 *                   -7 (kC05ncsNotFinite) F gave a value that is not a finite number at the
 *                     start, at a difference point of a Jacobian (no further evaluation), or
 *                     at a trial point and at each of 20 trials after it, each with a step
 *                     bound half the length of the step before (a trial where F is no number
 *                     is never taken: the bound is halved and the next trial is shorter, so a
 *                     step into points where F is not defined is shortened back towards x);
 *                     x is the last point where F was finite (the start value when F was not
 *                     finite there), fvec F at x
 *   nfev    out     calls of F for the method, the first one included even when F stopped
 *                   there; a Jacobian counts as min(ml + mu + 1, n) calls, also when F stopped
 *                   inside it; the calls for nprint are not counted
 *   fjac    out     (ldfjac x n) Q of the final Q R factorisation
 *   ldfjac  in      leading dimension of fjac
 *   r       out     upper triangle of R, packed by rows (n (n + 1) / 2 reals)
 *   lr      in      length of r
 *   qtf     out     Q^T fvec
 *   wa1..wa4        work of n reals each
 */
#ifndef QX_NUMERICS_CORE_MINPACK_MINPACK_QXS_H
#define QX_NUMERICS_CORE_MINPACK_MINPACK_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* The status of c05ncs when F gave values that are not finite numbers (see info). */
#define kC05ncsNotFinite (-7)

QX_MATH_EXPORT void MINPACK_QXS_mp_c05ncs(
    fcn_nae F, const int32_t* m, const int32_t* n, const double* p, const double* q, double* x,
    double* fvec, const double* xtol, const int32_t* maxfev, const int32_t* ml, const int32_t* mu,
    const double* epsfcn, double* diag, const int32_t* mode, const double* factor,
    const int32_t* nprint, int32_t* info, int32_t* nfev, double* fjac, const int32_t* ldfjac,
    double* r, const int32_t* lr, double* qtf, double* wa1, double* wa2, double* wa3,
    double* wa4) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
