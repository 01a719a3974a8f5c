/* Module FORSTH_QXS of _mathqxs: routines on a real function of one real variable (definite
 * integral, root in a bracket, minimum on an interval), cubic spline interpolation of a table
 * and a uniform random number generator, after the published Forsythe-Malcolm-Moler routines
 * QUANC8, ZEROIN, FMIN, SPLINE, SEVAL and URAND.
 * Numerics core (public, C). Not re-entrant: f must not call integral, root or minfun again
 * while one of them is running. Every routine ends in bounded time: a value that is not finite
 * (in the arguments or returned by f) and an iteration that does not settle give ierr 1.
 */
#ifndef QX_NUMERICS_CORE_GNA_FORSTH_QXS_H
#define QX_NUMERICS_CORE_GNA_FORSTH_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* ---- Function routines ---- */

/* result := the integral of f from a to b by the adaptive 8-panel Newton-Cotes rule, to within
 * max(abserr, relerr * |integral|). a = b gives 0 without calling f. ierr := 0 when every
 * subinterval converged within the limits (30 levels, about 5000 values of f); 1 when some did
 * not (result is then the approximation reached), and 1 with result not a number when a, b,
 * abserr, relerr, a value of f or the sum is not finite. */
QX_MATH_EXPORT void FORSTH_QXS_mp_integral(const double* a, const double* b, fun_1d f,
                                           const double* abserr, const double* relerr,
                                           double* result, int32_t* ierr) QX_MATH_NOEXCEPT;

/* result := a zero of f in [a, b] to within 4 * UROUND * |x| + tol (Brent's method), after f(b)
 * and then f(a) have been evaluated. ierr := 1 with result unchanged when f(a) and f(b) have the
 * same strict sign, when a, b, tol or a value of f is not finite, or when 10000 further values
 * of f do not settle the bracket (a negative tol can prevent it); 0 otherwise. reserved is not
 * read. */
QX_MATH_EXPORT void FORSTH_QXS_mp_root(const double* a, const double* b, fun_1d f,
                                       const double* tol, const double* reserved, double* result,
                                       int32_t* ierr) QX_MATH_NOEXCEPT;

/* result := the abscissa of a minimum of f on [a, b] (golden section with parabolic
 * interpolation; a local minimum when f is not unimodal), the final bracket within
 * 2 * (sqrt(UROUND) * |x| + tol / 3) of it. ierr := 1 with result unchanged when a, b, tol or a
 * value of f is not finite or 10000 values of f do not settle it; 0 otherwise. reserved is not
 * read. */
QX_MATH_EXPORT void FORSTH_QXS_mp_minfun(const double* a, const double* b, fun_1d f,
                                         const double* tol, const double* reserved, double* result,
                                         int32_t* ierr) QX_MATH_NOEXCEPT;

/* ---- Spline interpolation and random numbers ---- */

/* The cubic spline through the n points (x(i), y(i)), x strictly increasing, whose third
 * derivatives at both ends match those of the cubics through the first and last four points
 * (the parabola for n = 3, the line for n = 2), evaluated at u.
 * work(3n): b, c, d coefficients, s(u) = y(i) + h*(b(i) + h*(c(i) + h*d(i))), h = u - x(i).
 * mode 0: work := the coefficients (even when u is then rejected); any other mode: the
 * coefficients already in work are used. ierr := 0 and result := s(u) when x(1) <= u <= x(n);
 * ierr := 1 with result unchanged when u is outside or not a number, when n < 2, when x is not
 * finite and strictly increasing or y not finite (work then unwritten), or when s(u) is not
 * finite. The interval of the last evaluation is remembered for the next, over all tables. */
QX_MATH_EXPORT void FORSTH_QXS_mp_interpol(const int32_t* n, const double* x, const double* y,
                                           const double* u, double* result, double* work,
                                           const int32_t* mode, int32_t* ierr) QX_MATH_NOEXCEPT;

/* The next uniform random number in [0, 1]: iy := (843314861 * iy + 453816693) mod 2^31, and the
 * value is iy rounded to single precision times 2^-31. The caller keeps the state in iy. */
QX_MATH_EXPORT double FORSTH_QXS_mp_urand(int32_t* iy) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
