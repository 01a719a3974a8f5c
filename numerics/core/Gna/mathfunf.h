/* Module MATHFUNF of _mathqxs: whole-matrix arithmetic for executable models: scaled sums and
 * differences, products with optional transposition, the transpose, the dot product, a linear
 * solve and an inverse with a condition estimate, and a time-of-day clock.
 * Numerics core (public, C). Matrices are dense, stored by columns with their row count as
 * leading dimension; an m x n argument is double(m, n) unless stated. Transposition flags:
 * 0 the matrix itself, any other value its transpose. Not re-entrant (see mathqxs_abi.h).
 *
 * Invalid sizes never end the process: a negative m, n or k, or sizes that the product cannot
 * take, make a procedure without a status return at once with no output written; axbsol and
 * invers answer them with ierr 1.
 * Status ierr of axbsol and invers: 0 success; 1 the matrix is singular to working precision
 * (1 + rcond = 1, or rcond not a number, for the estimate rcond of the reciprocal 1-norm
 * condition number; 0 for an exactly singular matrix), the order is below 1, or ipath is
 * neither 1 nor 2; the solution is then not written.
 */
#ifndef QX_NUMERICS_CORE_GNA_MATHFUNF_H
#define QX_NUMERICS_CORE_GNA_MATHFUNF_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* ---- Clock ---- */

/* t := the seconds since midnight UTC of the current day, 0..86399. */
QX_MATH_EXPORT void MATHFUNF_mp_fclock(int32_t* t) QX_MATH_NOEXCEPT;

/* ---- Elementwise operations (the output may be the same array as an input) ---- */

/* B := alpha * A over the m*n elements. */
QX_MATH_EXPORT void MATHFUNF_mp_cadalpha(const int32_t* m, const int32_t* n, const double* alpha,
                                         const double* A, double* B) QX_MATH_NOEXCEPT;

/* C := alpha * A + beta * B. */
QX_MATH_EXPORT void MATHFUNF_mp_abcpl(const int32_t* m, const int32_t* n, const double* alpha,
                                      const double* A, const double* beta, const double* B,
                                      double* C) QX_MATH_NOEXCEPT;

/* C := alpha * A - beta * B. */
QX_MATH_EXPORT void MATHFUNF_mp_abcmn(const int32_t* m, const int32_t* n, const double* alpha,
                                      const double* A, const double* beta, const double* B,
                                      double* C) QX_MATH_NOEXCEPT;

/* B(n x m) := A(m x n)^T, through a temporary, so B may be the same array as A. */
QX_MATH_EXPORT void MATHFUNF_mp_trans(const int32_t* m, const int32_t* n, const double* A,
                                      double* B) QX_MATH_NOEXCEPT;

/* ---- Products ---- */

/* The sum of x(i) * y(i), i = 1..n; 0 when n < 1. */
QX_MATH_EXPORT double MATHFUNF_mp_scalar(const int32_t* n, const double* x,
                                         const double* y) QX_MATH_NOEXCEPT;

/* y := alpha * op(A) * x + beta * y for the m x n matrix A: x has n elements and y m when
 * trans = 0, x m and y n otherwise. */
QX_MATH_EXPORT void MATHFUNF_mp_axbmv(const int32_t* m, const int32_t* n, const int32_t* trans,
                                      const double* alpha, const double* A, const double* x,
                                      const double* beta, double* y) QX_MATH_NOEXCEPT;

/* C(m x n) := alpha * op(A) * op(B) + beta * C with op(A) m x k and op(B) k x n. The leading
 * dimensions are fixed whatever the flags: m for A and C, k for B. With transa != 0, A is
 * therefore a k x m matrix stored with leading dimension m (taken only when m >= k); with
 * transb != 0, B is an n x k matrix stored with leading dimension k (taken only when k >= n).
 * Other sizes leave C as it was. */
QX_MATH_EXPORT void MATHFUNF_mp_abcmm(const int32_t* m, const int32_t* n, const int32_t* k,
                                      const double* alpha, const int32_t* transa, const double* A,
                                      const double* beta, const int32_t* transb, const double* B,
                                      double* C) QX_MATH_NOEXCEPT;

/* ---- Linear systems ---- */

/* x(n) := the solution of A * x = b (ipath 1) or A^T * x = b (ipath 2) by LU with partial
 * pivoting; rcond := the estimate of 1 / (||A||_1 * ||A^-1||_1). A and b are not written. */
QX_MATH_EXPORT void MATHFUNF_mp_axbsol(const int32_t* n, const int32_t* ipath, const double* A,
                                       double* x, const double* b, double* rcond,
                                       int32_t* ierr) QX_MATH_NOEXCEPT;

/* Ainv(n x n) := A^-1 (ipath 1) or (A^T)^-1 (ipath 2), column by column from the LU factors;
 * rcond and ierr as for axbsol. A is not written. */
QX_MATH_EXPORT void MATHFUNF_mp_invers(const int32_t* n, const int32_t* ipath, const double* A,
                                       double* Ainv, double* rcond, int32_t* ierr) QX_MATH_NOEXCEPT;

/* ---- Reserved entries: they compute nothing and write no argument ---- */

QX_MATH_EXPORT void MATHFUNF_mp_axbsolit(const int32_t* n, const int32_t* ipath, const double* A,
                                         double* x, const double* b, double* rcond,
                                         int32_t* ierr) QX_MATH_NOEXCEPT;
QX_MATH_EXPORT void MATHFUNF_mp_inversit(const int32_t* n, const int32_t* ipath, const double* A,
                                         double* Ainv, double* rcond,
                                         int32_t* ierr) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
