// Internals of STIFF_QXS: the Gaussian elimination routines of the Radau integrator (real and
// complex LU factors with partial pivoting, and the solves with them), the constants of the
// three-stage Radau IIA method and the work counters of the integrator.
// Integrators (internal; library sources and their white-box tests and benchmarks only).
//
// Matrices are stored by columns with leading dimension ndim >= n: A(i, j) (from 1) is
// a[(j - 1) * ndim + (i - 1)]. A complex matrix is two such arrays (real and imaginary parts).
// After a decomposition the array holds U on and above the diagonal and, below it, column k holds
// the multipliers of elimination stage k with their signs reversed (later interchanges do not
// move them). ip(k), k < n, is the row (from 1) exchanged with row k at stage k; ip(n) is
// (-1)^(number of interchanges), or 0 when the matrix was found singular.
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_STIFF_STIFF_QXS_IMPL_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_STIFF_STIFF_QXS_IMPL_H

#include <cstdint>

namespace mathqxs::radau {

// ---- Linear algebra ----

// Band widths of a matrix: no element below its ml-th subdiagonal or above its mu-th
// superdiagonal is other than zero (ml = mu = n - 1 for a full matrix). Given to the routines
// below, it spares them the zeros outside the band: the elimination looks for pivots and updates
// only within it and the solves add only the products that the band can hold, with the same
// results as without it (the published loops add nothing but products with zeros there).
struct TBand {
  std::int32_t ml;  // subdiagonals, 0 .. n - 1
  std::int32_t mu;  // superdiagonals, 0 .. n - 1
};

// The band widths of the n x n matrix a.
TBand BandOf(std::int32_t n, std::int32_t ndim, const double* a);

// LU decomposition of the real matrix a in place. ier := 0, or the stage k (from 1) whose pivot
// is zero (n when it is the last diagonal element); the factors are then incomplete. band, when
// given, holds a.
void dec(std::int32_t n, std::int32_t ndim, double* a, std::int32_t* ip, std::int32_t* ier,
         const TBand* band = nullptr);

// Replaces b by the solution x of A x = b, a and ip being the output of dec with ier = 0 (and the
// band given to dec).
void sol(std::int32_t n, std::int32_t ndim, const double* a, double* b, const std::int32_t* ip,
         const TBand* band = nullptr);

// LU decomposition of the complex matrix ar + i ai in place; ier as for dec. The pivot is the row
// with the largest |re| + |im|.
void decc(std::int32_t n, std::int32_t ndim, double* ar, double* ai, std::int32_t* ip,
          std::int32_t* ier, const TBand* band = nullptr);

// Replaces br + i bi by the solution of (ar + i ai) x = br + i bi, with the output of decc (and
// the band given to decc).
void solc(std::int32_t n, std::int32_t ndim, const double* ar, const double* ai, double* br,
          double* bi, const std::int32_t* ip, const TBand* band = nullptr);

// ---- The method ----

// Transformation T (and its inverse TI) that brings the inverse of the Radau IIA matrix A to the
// block form TI A^-1 T = diag(1 / u1, [[alpha, -beta], [beta, alpha]] / (alpha^2 + beta^2)),
// with the eigenvalues of A^-1 as below. T32 = 1 and T33 = 0.
struct TRadauTransform {
  double t11, t12, t13, t21, t22, t23, t31;
  double ti11, ti12, ti13, ti21, ti22, ti23, ti31, ti32, ti33;
};
extern const TRadauTransform kRadauTransform;

// Constants of the method computed from their formulas.
struct TRadauConstants {
  double c1, c2;           // nodes (4 -+ sqrt 6) / 10; c3 = 1
  double c1m1, c2m1;       // c1 - 1, c2 - 1
  double c1mc2;            // c1 - c2
  double dd1, dd2, dd3;    // weights of the error estimate: -(13 + 7 sqrt 6) / 3,
                           // (-13 + 7 sqrt 6) / 3, -1 / 3
  double u1;               // real eigenvalue of A: (6 + 81^(1/3) - 9^(1/3)) / 30
  double alpha, beta;      // complex pair of A: (12 - 81^(1/3) + 9^(1/3)) / 60,
                           // (81^(1/3) + 9^(1/3)) sqrt 3 / 60
  double cno;              // alpha^2 + beta^2
};
TRadauConstants RadauConstants();

// ---- Work counters ----

// What the integrator did since its last start (state 1); read by tests and benchmarks.
struct TRadauCounters {
  std::int64_t nfcn;    // calls of F (the difference Jacobian included)
  std::int64_t njac;    // difference Jacobians
  std::int64_t nstep;   // step attempts
  std::int64_t naccpt;  // accepted steps
  std::int64_t nrejct;  // steps rejected by the error test (after the first accepted step)
  std::int64_t ndec;    // decompositions (one real and one complex count as one)
  std::int64_t nsol;    // forward and back substitutions (real and complex count as one)
  std::int64_t nsing;     // unexpected rejections (singular matrix, Newton failure)
  std::int64_t ndiverge;  // steps halved because the Newton iteration diverged
};
extern TRadauCounters radau_counters;

}  // namespace mathqxs::radau

#endif
