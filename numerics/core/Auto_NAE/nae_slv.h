/* Module NAE_SLV of _mathqxs: the automatic nonlinear solver, which tries the library's solvers
 * for F(x) = 0 in a fixed order until one succeeds.
 * Numerics core (public, C). Not re-entrant (it runs the Newton solvers and their shared
 * switches).
 *
 * auto_nae: the arguments of the Newton exports, in order, all by address:
 *   m       in      length of q (0 when F needs no pass-through array)
 *   n       in      number of equations and unknowns (n = 0: nothing to solve, ierr 0)
 *   p, q    in      pass-through data handed to F unchanged (q holds m reals)
 *   x       in/out  start value; on return the result of the last method tried (each method
 *                   starts from the x the one before it left)
 *   tol     in      relative tolerance, passed to every method
 *   F       in      the equations; setting its status to 2 stops the cascade
 *   ierr    out     0 solved by the method named in method; 1 m < 0, n < 0, an n whose
 *                   (n + 2) n reals would not fit in the machine's memory, or tol < 0,
 *                   tol >= 1 or not finite (nothing tried, F never called, nothing read or
 *                   written); 2 F stopped the method named
 *                   in method; -1..-4 every method failed, with the code of the last (powell):
 *                   -1 a refusal of its input, -2 tolerance too small, -3 no progress, -4 call
 *                   limit; -5 F gave a value that is not a finite number in the method named
 *                   in method where no shortening of the step helped (see newton_qxs.h; x is
 *                   the last iterate at which F was finite; no further method is tried).
 *                   Another status from a method ends the cascade with that status.
 *   jac     in/out  newt_f's reuse flag: non-zero when rw and iw hold the LU factors of an earlier
 *                   call; set to 0 when the cascade goes past newt_f, F stops it or F is not
 *                   finite, never to 1
 *   rw      in/out  (n + 2) * n reals of newt_f's work; after newt_f ran, its last Jacobian's
 *                   LU factors (the other methods use work of their own)
 *   iw      in/out  n pivot indices of those factors
 *   method  out     1 newt_f, 2 newt_m, 3 newt_g, 4 powell: the last method tried
 */
#ifndef QX_NUMERICS_CORE_AUTO_NAE_NAE_SLV_H
#define QX_NUMERICS_CORE_AUTO_NAE_NAE_SLV_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

QX_MATH_EXPORT void NAE_SLV_mp_auto_nae(const int32_t* m, const int32_t* n, const double* p,
                                        const double* q, double* x, const double* tol, fcn_nae F,
                                        int32_t* ierr, int32_t* jac, double* rw, int32_t* iw,
                                        int32_t* method) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
