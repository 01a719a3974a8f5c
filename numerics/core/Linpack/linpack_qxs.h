/* Module LINPACK_QXS of _mathqxs: the LINPACK routines (double precision) with their published
 * arguments, algorithms and codes.
 * Numerics core (public, C). Matrices are stored by columns with the caller's leading
 * dimension; indices in comments count from 1. The routines keep no state between calls and
 * allocate nothing: pivot and scratch vectors come from the caller.
 * Sizes are the caller's contract (lda >= n, work vectors of the stated length) and are not
 * checked, except that an order n < 1 makes every routine return at once with nothing written
 * (a factorisation's info := 0, dgeco's rcond := 0).
 */
#ifndef QX_NUMERICS_CORE_LINPACK_LINPACK_QXS_H
#define QX_NUMERICS_CORE_LINPACK_LINPACK_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* ---- LU factorisation and solves (general and band matrices) ---- */

/* Factored form: U in the upper triangle of a, the negated multipliers of step k below the
 * diagonal of column k; ipvt(k) = the row exchanged with row k at step k, ipvt(n) = n.
 * Band storage: a(i, j) of a matrix with ml sub- and mu super-diagonals lies in
 * abd(i - j + ml + mu + 1, j); lda >= 2*ml + mu + 1, rows 1..ml are fill-in work space. */

/* P*L*U of a by partial pivoting (first index wins a tie). info := 0, or the largest k with
 * U(k, k) = 0 (dgesl and dgedi would then divide by zero). */
QX_MATH_EXPORT void LINPACK_QXS_mp_dgefa(double* a, const int32_t* lda, const int32_t* n,
                                         int32_t* ipvt, int32_t* info) QX_MATH_NOEXCEPT;

/* Solves A*x = b (job 0) or A^T*x = b (any other job) with the factors of dgefa or dgeco;
 * b holds the solution on return. No status; a zero pivot divides by zero. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dgesl(const double* a, const int32_t* lda, const int32_t* n,
                                         const int32_t* ipvt, double* b,
                                         const int32_t* job) QX_MATH_NOEXCEPT;

/* dgefa plus an estimate rcond of 1 / (||A||_1 * ||A^-1||_1) in [0, 1] (0 for a zero or exactly
 * singular matrix); z(n) is work space and returns an approximate null vector of 1-norm 1. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dgeco(double* a, const int32_t* lda, const int32_t* n,
                                         int32_t* ipvt, double* rcond, double* z) QX_MATH_NOEXCEPT;

/* Determinant det(1) * 10^det(2) (1 <= |det(1)| < 10 or det(1) = 0) and/or the inverse in
 * place of the factors: job 11 both, 1 inverse only, 10 determinant only. work(n) is scratch.
 * Ask for the inverse only after info = 0 or rcond > 0. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dgedi(double* a, const int32_t* lda, const int32_t* n,
                                         const int32_t* ipvt, double* det, double* work,
                                         const int32_t* job) QX_MATH_NOEXCEPT;

/* Band P*L*U; 0 <= ml < n, 0 <= mu < n. info as for dgefa. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dgbfa(double* abd, const int32_t* lda, const int32_t* n,
                                         const int32_t* ml, const int32_t* mu, int32_t* ipvt,
                                         int32_t* info) QX_MATH_NOEXCEPT;

/* Band solve with the factors of dgbfa: job 0 A*x = b, any other job A^T*x = b. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dgbsl(const double* abd, const int32_t* lda, const int32_t* n,
                                         const int32_t* ml, const int32_t* mu, const int32_t* ipvt,
                                         double* b, const int32_t* job) QX_MATH_NOEXCEPT;

/* ---- Cholesky, QR and singular value decomposition ---- */

/* Cholesky form: A = R^T * R with R upper triangular in the upper triangle of a; only the
 * diagonal and upper triangle are read and the strict lower triangle is never touched.
 * QR form (dqrdc): R in the upper triangle of x; below the diagonal of column j, with qraux(j)
 * as its leading element, the Householder vector of step j (qraux(j) = 0: no reflection).
 * Pivot vectors jpvt on entry when pivoting: > 0 an initial column (moved to the front, never
 * pivoted away), 0 free, < 0 a final column (moved to the back); on return jpvt(k) is the
 * input index of the column now in position k. */

/* R of the symmetric matrix a. info := 0, or k when the leading minor of order k is not
 * positive definite (columns 1..k-1 then hold R, column k is partly overwritten). */
QX_MATH_EXPORT void LINPACK_QXS_mp_dpofa(double* a, const int32_t* lda, const int32_t* n,
                                         int32_t* info) QX_MATH_NOEXCEPT;
/* Solves A*x = b with R from dpofa or dpoco (info 0); b holds x on return. No status. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dposl(const double* a, const int32_t* lda, const int32_t* n,
                                         double* b) QX_MATH_NOEXCEPT;
/* dpofa plus an estimate rcond of 1 / (||A||_1 * ||A^-1||_1) (0 when ||A||_1 = 0); z(n) returns
 * an approximate null vector of 1-norm 1. When info != 0, rcond is not written and z holds the
 * absolute column sums of A. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dpoco(double* a, const int32_t* lda, const int32_t* n,
                                         double* rcond, double* z, int32_t* info) QX_MATH_NOEXCEPT;
/* Determinant det(1) * 10^det(2) (1 <= det(1) < 10 or det(1) = 0; an overflowing product is
 * left infinite) and/or the upper triangle of A^-1 in place of R: job 11 both, 1 inverse only,
 * 10 determinant only. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dpodi(double* a, const int32_t* lda, const int32_t* n,
                                         double* det, const int32_t* job) QX_MATH_NOEXCEPT;
/* R of P^T * A * P for a positive semi-definite A (upper triangle); job != 0 pivots on the
 * largest remaining diagonal element of the free columns (the earlier position wins a tie);
 * jpvt is referenced only then. work(p) is scratch. info := the index of the last positive
 * diagonal element of R (the rank, when pivoting). */
QX_MATH_EXPORT void LINPACK_QXS_mp_dchdc(double* a, const int32_t* lda, const int32_t* p,
                                         double* work, int32_t* jpvt, const int32_t* job,
                                         int32_t* info) QX_MATH_NOEXCEPT;
/* Householder QR of the n x p matrix x; job != 0 pivots on the largest remaining norm among
 * the free columns (the first wins a tie). jpvt and work(p) are referenced only then. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dqrdc(double* x, const int32_t* ldx, const int32_t* n,
                                         const int32_t* p, double* qraux, int32_t* jpvt,
                                         double* work, const int32_t* job) QX_MATH_NOEXCEPT;
/* Applies the output of dqrdc (first k <= min(n, p) columns) to y(n). job, as decimal digits
 * abcde: a != 0 qy := Q*y; any of b..e != 0 qty := Q^T*y; c != 0 b(k) := the least-squares
 * coefficients; d != 0 rsd := y - X*b; e != 0 xb := X*b. Outputs not requested are not
 * referenced. x is restored on return. info := 0, or (b requested) the largest j with
 * R(j, j) = 0, b then incomplete. y may be the same array as qty and one of b, rsd or xb. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dqrsl(double* x, const int32_t* ldx, const int32_t* n,
                                         const int32_t* k, const double* qraux, const double* y,
                                         double* qy, double* qty, double* b, double* rsd,
                                         double* xb, const int32_t* job,
                                         int32_t* info) QX_MATH_NOEXCEPT;
/* X = U * diag(s) * V^T of the n x p matrix x, which is destroyed. s(min(n + 1, p)) descending,
 * all >= 0; e(p) zero on success. Tens digit of job: 0 no u, 1 u(n, n), 2 or more u(n, min(n, p));
 * units digit: v(p, p) when non-zero. work(n) is scratch. info := 0, or the number m of values
 * still unresolved when the QR steps reach 30 per value, counted over all values
 * (s(m+1..min(n, p)) and their vectors are correct); a matrix holding a value that is not finite gives info = min(n + 1, p) at once,
 * with s and e not numbers and u, v untouched. */
QX_MATH_EXPORT void LINPACK_QXS_mp_dsvdc(double* x, const int32_t* ldx, const int32_t* n,
                                         const int32_t* p, double* s, double* e, double* u,
                                         const int32_t* ldu, double* v, const int32_t* ldv,
                                         double* work, const int32_t* job,
                                         int32_t* info) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
