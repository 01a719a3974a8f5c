/* Module EISPACK_QXS of _mathqxs: the EISPACK routines for the eigenvalues and eigenvectors of
 * real symmetric and real general matrices, with their published arguments, algorithms and
 * codes, and the helpers pythag and cdiv.
 * Numerics core (public, C). Matrices are stored by columns with leading dimension nm >= n;
 * indices in comments count from 1. The routines keep no state between calls and allocate
 * nothing. Sizes are the caller's contract (nm >= n >= 1, 1 <= low <= igh <= n); only hqr and
 * hqr2 check them (they answer ierr = -1). Only balanc departs from its published constants: it scales by powers of 2, so
 * every scaling factor is exact.
 *
 * Symmetric chains: tred1 + tql1 (values), tred2 + tql2 (values and vectors).
 * General chains: balanc + elmhes + hqr (values); balanc + elmhes + eltran + hqr2 + balbak
 * (values and vectors).
 *
 * Eigenvalues of a general matrix: real parts wr, imaginary parts wi; a complex conjugate pair
 * takes two consecutive places, the member with positive imaginary part first. Eigenvectors in
 * z: for a real eigenvalue j, column j; for a pair j, j + 1 (wi(j) > 0), column j holds the real
 * and column j + 1 the imaginary part of the eigenvector of eigenvalue j; not normalised.
 *
 * Values that are not finite: every routine ends (no loop runs without bound). tql1 and tql2
 * then return ierr > 0; hqr and hqr2 return ierr > 0 or eigenvalues that are not finite.
 */
#ifndef QX_NUMERICS_CORE_EISPACK_EISPACK_QXS_H
#define QX_NUMERICS_CORE_EISPACK_EISPACK_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* ---- Helpers ---- */

/* sqrt(a^2 + b^2) without destructive overflow or underflow (Moler-Morrison iteration). 0 for
 * a = b = 0; infinite when a or b is infinite, not a number when either is not a number. */
QX_MATH_EXPORT double EISPACK_QXS_mp_pythag(const double* a, const double* b) QX_MATH_NOEXCEPT;

/* (cr, ci) := (ar + i*ai) / (br + i*bi), scaled against overflow. br = bi = 0 divides by zero.
 * The outputs may be the same variables as the inputs. */
QX_MATH_EXPORT void EISPACK_QXS_mp_cdiv(const double* ar, const double* ai, const double* br,
                                        const double* bi, double* cr, double* ci) QX_MATH_NOEXCEPT;

/* ---- Symmetric matrices (only the lower triangle with the diagonal is read) ---- */

/* Householder reduction of the symmetric a to tridiagonal form: d(n) the diagonal, e(2..n) the
 * subdiagonal with e(1) := 0, e2 the squares of e (e2 may be the same array as e). The strict
 * lower triangle of a then holds the transformations; its diagonal and upper triangle are as
 * they were. */
QX_MATH_EXPORT void EISPACK_QXS_mp_tred1(const int32_t* nm, const int32_t* n, double* a, double* d,
                                         double* e, double* e2) QX_MATH_NOEXCEPT;

/* The same reduction with the transformations accumulated: z(nm, n) := the orthogonal Q with
 * Q^T*A*Q tridiagonal. a is only read; a and z may be the same array. */
QX_MATH_EXPORT void EISPACK_QXS_mp_tred2(const int32_t* nm, const int32_t* n, const double* a,
                                         double* d, double* e, double* z) QX_MATH_NOEXCEPT;

/* Eigenvalues of the symmetric tridiagonal matrix (diagonal d, subdiagonal e(2..n)) by the QL
 * method with implicit shifts: d := the eigenvalues ascending; e is destroyed. ierr := 0, or l
 * when the l-th value took more than 30 iterations (d(1..l-1) are then eigenvalues, ascending,
 * though not necessarily the smallest). */
QX_MATH_EXPORT void EISPACK_QXS_mp_tql1(const int32_t* n, double* d, double* e,
                                        int32_t* ierr) QX_MATH_NOEXCEPT;

/* The same with eigenvectors: z holds the matrix of tred2 (or the identity) on entry and the
 * orthonormal eigenvectors by columns, in the order of d, on return. On ierr = l > 0 the pairs
 * 1..l-1 are correct but unordered. */
QX_MATH_EXPORT void EISPACK_QXS_mp_tql2(const int32_t* nm, const int32_t* n, double* d, double* e,
                                        double* z, int32_t* ierr) QX_MATH_NOEXCEPT;

/* ---- General matrices ---- */

/* Balancing: permutes a to isolate eigenvalues (a(i, j) = 0 for i > j and j < low or i > igh
 * afterwards) and scales rows and columns low..igh by powers of 2 to reduce the norm.
 * scale(j) := the index exchanged with j for j outside low..igh (a whole number held as a
 * real), the scaling factor of row and column j otherwise. */
QX_MATH_EXPORT void EISPACK_QXS_mp_balanc(const int32_t* nm, const int32_t* n, double* a,
                                          int32_t* low, int32_t* igh,
                                          double* scale) QX_MATH_NOEXCEPT;

/* Back-transforms the first m columns of z(nm, m) (eigenvectors of the balanced matrix) into
 * eigenvectors of the matrix given to balanc; m = 0 does nothing. */
QX_MATH_EXPORT void EISPACK_QXS_mp_balbak(const int32_t* nm, const int32_t* n, const int32_t* low,
                                          const int32_t* igh, const double* scale, const int32_t* m,
                                          double* z) QX_MATH_NOEXCEPT;

/* Reduces rows and columns low..igh of a to upper Hessenberg form by stabilised elementary
 * similarity transformations; the multipliers stay below the subdiagonal and int(m) := the row
 * exchanged with row m (m = low+1..igh-1). */
QX_MATH_EXPORT void EISPACK_QXS_mp_elmhes(const int32_t* nm, const int32_t* n, const int32_t* low,
                                          const int32_t* igh, double* a,
                                          int32_t* int_) QX_MATH_NOEXCEPT;

/* z(nm, n) := the product of the transformations of elmhes, from the multipliers left in a and
 * the interchanges in int. */
QX_MATH_EXPORT void EISPACK_QXS_mp_eltran(const int32_t* nm, const int32_t* n, const int32_t* low,
                                          const int32_t* igh, const double* a, const int32_t* int_,
                                          double* z) QX_MATH_NOEXCEPT;

/* Eigenvalues of the upper Hessenberg h by the double-shift QR algorithm; h is overwritten.
 * ierr := 0, or en when the budget of 30*n iterations ran out while the en-th value was sought
 * (values en+1..n are then correct), or -1 with nothing read or written when the sizes or the
 * range are impossible (nm < n, n < 0, or for n >= 1 not 1 <= low <= igh <= n). */
QX_MATH_EXPORT void EISPACK_QXS_mp_hqr(const int32_t* nm, const int32_t* n, const int32_t* low,
                                       const int32_t* igh, double* h, double* wr, double* wi,
                                       int32_t* ierr) QX_MATH_NOEXCEPT;

/* Eigenvalues and eigenvectors of the upper Hessenberg h: z holds the matrix of eltran (or the
 * identity) on entry and the eigenvectors of the matrix given to elmhes on return, packed as in
 * the heading; h is overwritten. ierr as for hqr; on ierr > 0 z holds no eigenvectors. */
QX_MATH_EXPORT void EISPACK_QXS_mp_hqr2(const int32_t* nm, const int32_t* n, const int32_t* low,
                                        const int32_t* igh, double* h, double* wr, double* wi,
                                        double* z, int32_t* ierr) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
