/* Module HYBRID_QXS of _mathqxs: Powell's hybrid method (c05ncs of MINPACK_QXS) behind the
 * twelve-argument interface of the Newton solvers, with fixed settings and work of its own.
 * Numerics core (public, C). Not re-entrant (the library's conventions).
 *
 * powell: the arguments of the Newton exports, in order, all by address:
 *   m       in      length of q (0 when F needs no pass-through array)
 *   n       in      number of equations and unknowns
 *   p, q    in      pass-through data handed to F unchanged (q holds m reals)
 *   x       in/out  start value; on return the last estimate
 *   tol     in      relative tolerance between iterates
 *   F       in      the equations; called with status 0, setting 2 stops the method
 *   ierr    out     0 solved; -1 arguments refused (m < 0, n <= 0, an n whose
 *                   1.5 n^2 + 8 n reals would not fit in the machine's memory, tol < 0,
 *                   tol >= 1 or not finite): nothing allocated, F never called, x unchanged;
 *                   -5 F gave a value that is not a finite number at the start, at a
 *                   difference point, or at a trial step and each of 20 halvings of it back
 *                   towards the iterate (a trial step into points where F is not defined is
 *                   shortened so: log(x) - 1 = 0 from 10 is solved): x is the last iterate
 *                   where F was finite; -2 tol too small for further improvement; -3 no
 *                   progress (five Jacobians or ten iterations in a row); -4 the limit of
 *                   (n + 1) * C_ITMAX calls of F reached; 2 F stopped the method
 *   jac, rw, iw     not used
 *   method  out     4
 * Settings: xtol = tol, a full difference Jacobian with the step sqrt(UROUND) |x_j|, scaling
 * diag = 1 (mode 2), initial step bound 100 |x| (100 when x = 0), no print calls.
 * Work: fvec (n reals) and ((3n + 13) n) / 2 reals from the heap, released before return.
 */
#ifndef QX_NUMERICS_CORE_NAE_SLV_HYBRID_HYBRID_QXS_H
#define QX_NUMERICS_CORE_NAE_SLV_HYBRID_HYBRID_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

QX_MATH_EXPORT void HYBRID_QXS_mp_powell(const int32_t* m, const int32_t* n, const double* p,
                                         const double* q, double* x, const double* tol, fcn_nae F,
                                         int32_t* ierr, const int32_t* jac, double* rw, int32_t* iw,
                                         int32_t* method) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
