/* Module LINFUN_QX30 of _mathqxs: whole-matrix operations built on the LINPACK routines.
 * Numerics core (public, C). Every matrix is dense and stored by columns with its row count as
 * leading dimension (n x n, or m x n). The caller's input matrices and vectors are never
 * written: copies and scratch arrays come from the heap and are released before each return,
 * on every path. Not re-entrant (see mathqxs_abi.h).
 *
 * Status ierr: 0 success; 1 the operation cannot be formed (singular to working precision,
 * that is 1 + rcond = 1 for the condition estimate rcond, or rcond not a number; no convergence;
 * m < n for least squares; an order below 1; or an input or result value that is not finite);
 * -1 not positive definite. Matrix norm types: 1 column sums (1-norm), 2 Frobenius, 3 row sums
 * (infinity norm), 4 largest singular value, 5 sqrt(m*n) * max |a(i, j)|, any other Frobenius.
 */
#ifndef QX_NUMERICS_CORE_LA_LA_QXS_H
#define QX_NUMERICS_CORE_LA_LA_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* ---- Norms and condition number ---- */

/* Norm of the vector x(n): type 1 sum of |x(i)|, 3 max |x(i)|, any other the Euclidean norm.
 * 0 when n < 1. No status: a value that is not finite in x gives a norm that is not finite. */
QX_MATH_EXPORT double LINFUN_QX30_mp_norm_v(const int32_t* n, const double* x,
                                            const int32_t* type) QX_MATH_NOEXCEPT;

/* Norm of the m x n matrix A of the given type. ierr := 1 when type 4 finds no convergence
 * (the value is then not a number) or when A holds a value that is not finite (the value is
 * then that of the formula, or not a number for type 4); 0 otherwise. 0 with ierr 0 when m < 1
 * or n < 1. */
QX_MATH_EXPORT double LINFUN_QX30_mp_norm_m(const int32_t* m, const int32_t* n, const double* A,
                                            const int32_t* type, int32_t* ierr) QX_MATH_NOEXCEPT;

/* Condition number ||A|| * ||A^-1|| of the n x n matrix A in the norm of the given type. When A
 * is singular to working precision: ierr := 1 and the value is ||A|| alone; otherwise ierr is
 * that of the norm of A^-1. A failure of the first norm does not show in ierr. */
QX_MATH_EXPORT double LINFUN_QX30_mp_condaxb(const int32_t* n, const double* A, const int32_t* type,
                                             int32_t* ierr) QX_MATH_NOEXCEPT;

/* ---- Inverse and linear systems ---- */

/* Ainv(n x n) := A^-1. type 0: A is symmetric positive definite and only its diagonal and upper
 * triangle are read (the inverse is that of the symmetric matrix they define); ierr -1 when it
 * is not positive definite, 1 when singular to working precision, Ainv then unwritten. Any other
 * type: general matrix by LU; on ierr 1 from the condition estimate Ainv holds the LU factors.
 * A value that is not finite in what is read: ierr 1, Ainv unwritten; an inverse that is not
 * finite: ierr 1. */
QX_MATH_EXPORT void LINFUN_QX30_mp_inv_d(const int32_t* n, const double* A, double* Ainv,
                                         const int32_t* type, int32_t* ierr) QX_MATH_NOEXCEPT;

/* x(n) := the solution of A * x = b. type 2: A symmetric positive definite (diagonal and upper
 * triangle read), ierr -1 when it is not; any other type: general matrix. On ierr 1 or -1 from
 * the factorisation x holds the condition estimator's work vector; on an input value that is
 * not finite, ierr 1 and x unwritten; on a solution that is not finite, ierr 1. */
QX_MATH_EXPORT void LINFUN_QX30_mp_solve_linsys_d(const int32_t* n, const double* A,
                                                  const double* b, double* x, const int32_t* type,
                                                  int32_t* ierr) QX_MATH_NOEXCEPT;

/* x(n) := the least-squares solution of the m x n system A * x ~ b (m >= n) by Householder QR
 * without pivoting. ierr 1 and x unchanged when m < n, n < 1 or the input holds a value that is
 * not finite; otherwise ierr := 0, or the largest j with R(j, j) = 0 (x is then incomplete), or
 * 1 when the solution is not finite. */
QX_MATH_EXPORT void LINFUN_QX30_mp_solve_leastsqp_d(const int32_t* m, const int32_t* n,
                                                    const double* A, const double* b, double* x,
                                                    int32_t* ierr) QX_MATH_NOEXCEPT;

/* ---- Eigenvalues and singular values (la_qxs_eigen.cpp) ----
 * These work on a copy of A and never write it; on ierr = 1 the value outputs are left as they
 * were. ierr 1 also answers an order below 1, a k other than min(m, n) and an input value that
 * is not finite (of the lower triangle for the symmetric methods, which read only that). */

/* Eigenvalues of the n x n matrix A: wr(n), wi(n) := real and imaginary parts. type 0: A is
 * symmetric (lower triangle read), values ascending, wi := 0; any other type: general, a
 * complex pair in consecutive places with the positive imaginary part first. ierr 1 when the
 * iteration does not converge. */
QX_MATH_EXPORT void LINFUN_QX30_mp_eigv_d(const int32_t* n, const double* A, const int32_t* type,
                                          double* wr, double* wi, int32_t* ierr) QX_MATH_NOEXCEPT;

/* Eigenvalues w(2n) (real parts in w(1..n), imaginary parts in w(n+1..2n)) and eigenvectors
 * Z(n x n) of A, by columns. type 0: symmetric, orthonormal vectors, values ascending; any other
 * type: general, vectors not normalised, a complex pair j, j+1 holding in columns j and j+1 the
 * real and imaginary part of the vector of the value with positive imaginary part. reserved is
 * never read or written. On non-convergence (ierr 1) Z holds what the iteration left. */
QX_MATH_EXPORT void LINFUN_QX30_mp_evev(const int32_t* n, const double* A, double* Z,
                                        void* reserved, double* w, const int32_t* type,
                                        int32_t* ierr) QX_MATH_NOEXCEPT;

/* Singular values s(k) of the m x n matrix A, descending; k must be min(m, n). */
QX_MATH_EXPORT void LINFUN_QX30_mp_sngv_d(const int32_t* m, const int32_t* n, const int32_t* k,
                                          const double* A, double* s,
                                          int32_t* ierr) QX_MATH_NOEXCEPT;

/* A = U * diag(s) * V^T: U(m x m) all left singular vectors, V(n x n) the right ones, s(k)
 * descending; k must be min(m, n). On non-convergence U and V hold what the iteration left. */
QX_MATH_EXPORT void LINFUN_QX30_mp_svd(const int32_t* m, const int32_t* n, const int32_t* k,
                                       const double* A, double* U, double* V, double* s,
                                       int32_t* ierr) QX_MATH_NOEXCEPT;

/* ---- Reserved entries: ierr := 0, the n x n arrays are left as they are ---- */

QX_MATH_EXPORT void LINFUN_QX30_mp_lufact(const int32_t* n, double* A1, double* A2, double* A3,
                                          int32_t* ierr) QX_MATH_NOEXCEPT;
QX_MATH_EXPORT void LINFUN_QX30_mp_qrfact(const int32_t* n, double* A1, double* A2, double* A3,
                                          int32_t* ierr) QX_MATH_NOEXCEPT;
QX_MATH_EXPORT void LINFUN_QX30_mp_llfact(const int32_t* n, double* A1, double* A2,
                                          int32_t* ierr) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
