/* The C calling frame of the numerical library _mathqxs, shared by every module header.
 * Numerics layer (public, C and C++). Owns the export marker, the scalar types of the
 * interface and the callback types through which solvers call the caller's equations.
 *
 * Conventions of every export:
 * - Each procedure is a C function named <MODULE>_mp_<name>; every argument is the address of
 *   the caller's variable or array, scalar inputs included, in the published order.
 *   A function (kind FUNC in mathqxs_exports.def) returns one double; all other results go
 *   through output arguments.
 * - Real: 64-bit IEEE double. Integer: int32_t. Matrices are stored by columns: element (i, j)
 *   (counted from 1) of a matrix with leading dimension ld is at [(j - 1) * ld + (i - 1)].
 * - No export throws, prints or allocates behind the caller's back; results and status codes
 *   come back through the arguments (0 = success). An allocation that fails ends the process.
 * - Not re-entrant: all working state is static. A callback must not call back into the
 *   procedure (or solver family) that called it; callers on several threads serialise.
 * - Callbacks are passed as procedure addresses; the addresses the library hands to a callback
 *   may point into the library's own storage and are valid only during that call.
 */
#ifndef QX_NUMERICS_MATHQXS_ABI_H
#define QX_NUMERICS_MATHQXS_ABI_H

#include <stdint.h>

/* Marks a definition or declaration as one of the library's exports; everything else in the
 * library has hidden visibility. */
#define QX_MATH_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define QX_MATH_NOEXCEPT noexcept
#define QX_MATH_BEGIN_DECLS extern "C" {
#define QX_MATH_END_DECLS }
#else
#define QX_MATH_NOEXCEPT
#define QX_MATH_BEGIN_DECLS
#define QX_MATH_END_DECLS
#endif

QX_MATH_BEGIN_DECLS

/* Nonlinear equations F(x) = 0 in n unknowns. p and q are the caller's pass-through data
 * (q holds m reals) that solvers never read. status holds the solver's current status on entry;
 * the callback sets 2 to stop the solver, which then returns status 2. */
typedef void (*fcn_nae)(const int32_t* m, const int32_t* n, const double* p, const double* q,
                        const double* x, double* fvec, int32_t* status);

/* A real function of one real for quadrature, root and minimum; it must only read *x. */
typedef double (*fun_1d)(const double* x);

/* Right-hand side dy := f(t, y) of an ODE of n equations; it must not change y.
 * Setting status to 22 interrupts the integrator; otherwise status is left alone. */
typedef void (*fcn_ode)(const int32_t* n, const double* t, const double* y, double* dy,
                        int32_t* status);

/* Output routine called after accepted steps with the accepted (t, y); the integrator sets
 * flag to 0 before the call and the routine sets it non-zero to stop the integration. */
typedef void (*solout_ode)(const int32_t* n, const double* t, const double* y, int32_t* flag);

/* Differential part dx := f(t, x, z) of a semi-explicit DAE with nx differential and nz
 * algebraic variables; status 22 interrupts the integrator. */
typedef void (*fcn_dae_x)(const int32_t* nx, const int32_t* nz, const double* t, const double* x,
                          const double* z, double* dx, int32_t* status);

/* Algebraic residuals g := g(t, x, z) of a semi-explicit DAE; the same interface as fcn_nae
 * with m = nx, n = nz, p = t, q = x and z as the unknowns. status 2 stops the integrator. */
typedef fcn_nae fcn_dae_z;

/* Output routine of the semi-explicit DAE integrators, called with an accepted consistent
 * (t, x, z); flag is 0 on entry and set non-zero to stop (status -1). */
typedef void (*solout_dae)(const int32_t* nx, const int32_t* nz, const double* t, const double* x,
                           const double* z, int32_t* flag);

/* Residual of an implicit DAE of n differential and m algebraic components:
 * delta(i) = f_i(t, y) - yp(i) for i <= n, delta(i) = g_i(t, y) for i > n. */
typedef void (*res_dae)(const int32_t* n, const int32_t* m, const double* t, const double* y,
                        const double* yp, double* delta, int32_t* status);

QX_MATH_END_DECLS

#endif
