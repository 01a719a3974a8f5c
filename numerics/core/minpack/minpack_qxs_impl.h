// The building blocks of the hybrid method of MINPACK_QXS: norm, dogleg step, difference
// Jacobian, Q R factorisation and the rank-one update of the factors.
// Numerics core (internal; the module's source and its white-box tests only).
//
// Packed storage: an upper triangular n x n matrix R "packed by rows" holds row i (counted from
// 0) at [i n - i (i - 1) / 2 ...], element (i, j), j >= i, at that start + (j - i). Its transpose
// is the lower trapezoidal matrix S "packed by columns" that r1updt works on: column j of an
// m x n S (m >= n) starts at j m - j (j - 1) / 2 and holds its m - j elements from the diagonal
// down. Dense matrices are stored by columns with a leading dimension.
#ifndef QX_NUMERICS_CORE_MINPACK_MINPACK_QXS_IMPL_H
#define QX_NUMERICS_CORE_MINPACK_MINPACK_QXS_IMPL_H

#include <cstdint>

#include "mathqxs_abi.h"

namespace mathqxs::minpack {

// Euclidean norm of x(0..n-1) without destructive underflow or overflow: squares of components
// at most kRdwarf, at least kRgiant / n, and in between are summed in three scaled sums.
constexpr double kRdwarf = 1.0e-19;
constexpr double kRgiant = 1.304e19;
double enorm(std::int32_t n, const double* x);

// The dogleg step: given R (packed by rows, lr elements), the scaling diag, qtb = Q^T b and the
// bound delta, x is the point of the dogleg path between the scaled steepest-descent minimiser
// of |R x - qtb| and the Gauss-Newton point R^-1 qtb that lies on |diag x| = delta (the
// Gauss-Newton point itself when it lies inside). wa1, wa2: work of n.
void dogleg(std::int32_t n, const double* r, std::int32_t lr, const double* diag, const double* qtb,
            double delta, double* x, double* wa1, double* wa2);

// Forward-difference Jacobian of F at x into fjac (ldfjac x n), fvec = F(x) given. With
// ml + mu + 1 < n the Jacobian is banded and the columns j, j + msum, ... share one evaluation.
// Step h_j = sqrt(max(epsfcn, UROUND)) |x_j| (that root itself when |x_j| = 0). iflag: 0 at
// entry; on return 0, 2 when F stopped (x is then left perturbed in the columns being
// evaluated), or kFdjacNotFinite when F gave a value that is not a finite number (x restored,
// no further evaluation).
constexpr std::int32_t kFdjacNotFinite = -1;
void fdjac1(fcn_nae F, std::int32_t m, std::int32_t n, const double* p, const double* q, double* x,
            const double* fvec, double* fjac, std::int32_t ldfjac, std::int32_t* iflag,
            std::int32_t ml, std::int32_t mu, double epsfcn, double* wa1, double* wa2);

// Q (m x m, leading dimension ldq) from the Householder vectors that qrfac left in the first
// min(m, n) columns of q. wa: work of m.
void qform(std::int32_t m, std::int32_t n, double* q, std::int32_t ldq, double* wa);

// Householder Q R of a (m x n, lda), with column pivoting when pivot is true (ipvt(0..lipvt-1),
// 1-based column numbers, then receives the permutation). On return the upper triangle of a
// holds R without its diagonal, rdiag the diagonal, the lower part the Householder vectors;
// acnorm the norms of the columns of the input. wa: work of n.
void qrfac(std::int32_t m, std::int32_t n, double* a, std::int32_t lda, bool pivot,
           std::int32_t* ipvt, std::int32_t lipvt, double* rdiag, double* acnorm, double* wa);

// a (m x n, lda) := a Q^T, where Q is the product of the rotations that r1updt encoded in v and
// w (n - 1 each: first set in v, applied from column n - 1 down; second set in w).
void r1mpyq(std::int32_t m, std::int32_t n, double* a, std::int32_t lda, const double* v,
            const double* w);

// Given S (m x n lower trapezoidal, packed by columns in s, ls elements), u (m) and v (n), finds
// the rotations Q with (S + u v^T) Q lower trapezoidal; s receives the new S, v and w the
// encoded rotations (for r1mpyq); sing is set when a diagonal element of the new S is zero.
void r1updt(std::int32_t m, std::int32_t n, double* s, std::int32_t ls, const double* u, double* v,
            double* w, bool* sing);

}  // namespace mathqxs::minpack

#endif
