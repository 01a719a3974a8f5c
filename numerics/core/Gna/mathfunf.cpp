// Module MATHFUNF: elementwise matrix operations done here; products through BLAS (dgemv,
// dgemm, ddot); the solve and the inverse through LAPACK's LU factorisation (dgetrf), its
// condition estimate (dlange, dgecon) and its solves (dgetrs). Numerics core. Owns nothing
// between calls: the factors, pivots and scratch vectors live for one call. Sizes are checked
// before every BLAS or LAPACK call, so their argument-error handler is never reached from here.
#include "core/Gna/mathfunf.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "mathqxs_impl.h"

namespace {

using TReals = std::vector<double>;

constexpr std::int64_t kSecondsPerDay = 86400;

// ipath codes of axbsol and invers.
constexpr int32_t kPathPlain = 1;       // A * x = b
constexpr int32_t kPathTransposed = 2;  // A^T * x = b

using mathqxs::AllFinite;
using mathqxs::Count;

int32_t AtLeastOne(int32_t v) { return v > 1 ? v : 1; }

CBLAS_TRANSPOSE TransCode(int32_t flag) { return flag == 0 ? CblasNoTrans : CblasTrans; }

// LU factors of a square matrix with the estimate of its reciprocal 1-norm condition number.
struct TFactors {
  int32_t n = 0;
  TReals lu;                    // n x n: L below the diagonal (unit diagonal implied), U above
  std::vector<int32_t> pivots;  // row exchanged with row i at step i
  double rcond = 0.0;           // 0 for an exactly singular matrix
};

// Factorises a copy of the n x n matrix a (n >= 1); a is not written.
TFactors Factorise(int32_t n, const double* a) {
  TFactors f;
  f.n = n;
  f.lu.assign(a, a + Count(n, n));
  f.pivots.resize(static_cast<std::size_t>(n));
  TReals work(4 * static_cast<std::size_t>(n));
  std::vector<int32_t> iwork(static_cast<std::size_t>(n));
  // The 1-norm of A, taken before the factorisation overwrites the copy.
  const double anorm = dlange_("1", &n, &n, a, &n, work.data(), 1);
  int info = 0;
  dgetrf_(&n, &n, f.lu.data(), &n, f.pivots.data(), &info);
  if (info != 0) {
    // A zero pivot: exactly singular (dgecon would divide by it).
    f.rcond = 0.0;
    return f;
  }
  dgecon_("1", &n, f.lu.data(), &n, &anorm, &f.rcond, work.data(), iwork.data(), &info, 1);
  if (info != 0) f.rcond = 0.0;
  return f;
}

// x(n) := the solution with the factors for the right-hand side b (not written).
void SolveWith(const TFactors& f, int32_t ipath, const double* b, double* x) {
  for (int32_t i = 0; i < f.n; ++i) x[i] = b[i];
  const char* trans = ipath == kPathTransposed ? "T" : "N";
  const int nrhs = 1;
  int info = 0;
  dgetrs_(trans, &f.n, &nrhs, f.lu.data(), &f.n, f.pivots.data(), x, &f.n, &info, 1);
}

// The status of axbsol and invers for their arguments and the factors' estimate.
bool SingularToWorkingPrecision(double rcond) { return !(1.0 + rcond > 1.0); }

bool SolveArgumentsOk(int32_t n, int32_t ipath, const double* a) {
  return n >= 1 && (ipath == kPathPlain || ipath == kPathTransposed) && AllFinite(a, Count(n, n));
}

// C := alpha * A + beta * B elementwise over m x n; each element is read before it is written,
// so C may be A or B. Negative sizes do nothing.
void ScaledSum(int32_t m, int32_t n, double alpha, const double* a, double beta, const double* b,
               double* c) {
  if (m < 0 || n < 0) return;
  const std::size_t count = Count(m, n);
  for (std::size_t i = 0; i < count; ++i) c[i] = alpha * a[i] + beta * b[i];
}

}  // namespace

extern "C" {

void MATHFUNF_mp_fclock(int32_t* t) noexcept {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  *t = static_cast<int32_t>(((now % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay);
}

void MATHFUNF_mp_cadalpha(const int32_t* m, const int32_t* n, const double* alpha, const double* A,
                          double* B) noexcept {
  if (*m < 0 || *n < 0) return;
  const std::size_t count = Count(*m, *n);
  const double a = *alpha;
  for (std::size_t i = 0; i < count; ++i) B[i] = A[i] * a;
}

void MATHFUNF_mp_abcpl(const int32_t* m, const int32_t* n, const double* alpha, const double* A,
                       const double* beta, const double* B, double* C) noexcept {
  ScaledSum(*m, *n, *alpha, A, *beta, B, C);
}

void MATHFUNF_mp_abcmn(const int32_t* m, const int32_t* n, const double* alpha, const double* A,
                       const double* beta, const double* B, double* C) noexcept {
  // a*A - b*B and a*A + (-b)*B are the same in IEEE arithmetic, bit for bit.
  ScaledSum(*m, *n, *alpha, A, -*beta, B, C);
}

void MATHFUNF_mp_trans(const int32_t* m, const int32_t* n, const double* A, double* B) noexcept {
  const int32_t rows = *m;
  const int32_t cols = *n;
  if (rows < 0 || cols < 0) return;
  TReals t(Count(rows, cols));
  for (int32_t j = 0; j < cols; ++j)
    for (int32_t i = 0; i < rows; ++i) t[Count(i, cols) + j] = A[Count(j, rows) + i];
  for (std::size_t i = 0; i < t.size(); ++i) B[i] = t[i];
}

double MATHFUNF_mp_scalar(const int32_t* n, const double* x, const double* y) noexcept {
  if (*n < 1) return 0.0;
  return cblas_ddot(*n, x, 1, y, 1);
}

void MATHFUNF_mp_axbmv(const int32_t* m, const int32_t* n, const int32_t* trans,
                       const double* alpha, const double* A, const double* x, const double* beta,
                       double* y) noexcept {
  const int32_t rows = *m;
  const int32_t cols = *n;
  const int32_t lda = AtLeastOne(rows);
  if (!mathqxs::MatrixDimsOk(rows, cols, lda)) return;
  cblas_dgemv(CblasColMajor, TransCode(*trans), rows, cols, *alpha, A, lda, x, 1, *beta, y, 1);
}

void MATHFUNF_mp_abcmm(const int32_t* m, const int32_t* n, const int32_t* k, const double* alpha,
                       const int32_t* transa, const double* A, const double* beta,
                       const int32_t* transb, const double* B, double* C) noexcept {
  const int32_t rows = *m;
  const int32_t cols = *n;
  const int32_t inner = *k;
  const bool ta = *transa != 0;
  const bool tb = *transb != 0;
  // The leading dimensions are m for A and C and k for B whatever the flags.
  const int32_t lda = AtLeastOne(rows);
  const int32_t ldb = AtLeastOne(inner);
  const int32_t ldc = AtLeastOne(rows);
  if (!mathqxs::GemmDimsOk(rows, cols, inner, ta, tb, lda, ldb, ldc)) return;
  cblas_dgemm(CblasColMajor, TransCode(*transa), TransCode(*transb), rows, cols, inner, *alpha, A,
              lda, B, ldb, *beta, C, ldc);
}

void MATHFUNF_mp_axbsol(const int32_t* n, const int32_t* ipath, const double* A, double* x,
                        const double* b, double* rcond, int32_t* ierr) noexcept {
  const int32_t nn = *n;
  if (!SolveArgumentsOk(nn, *ipath, A) || !AllFinite(b, static_cast<std::size_t>(nn))) {
    *rcond = 0.0;
    *ierr = 1;
    return;
  }
  const TFactors f = Factorise(nn, A);
  *rcond = f.rcond;
  if (SingularToWorkingPrecision(f.rcond)) {
    *ierr = 1;
    return;
  }
  *ierr = 0;
  SolveWith(f, *ipath, b, x);
}

void MATHFUNF_mp_invers(const int32_t* n, const int32_t* ipath, const double* A, double* Ainv,
                        double* rcond, int32_t* ierr) noexcept {
  const int32_t nn = *n;
  if (!SolveArgumentsOk(nn, *ipath, A)) {
    *rcond = 0.0;
    *ierr = 1;
    return;
  }
  const TFactors f = Factorise(nn, A);
  *rcond = f.rcond;
  if (SingularToWorkingPrecision(f.rcond)) {
    *ierr = 1;
    return;
  }
  *ierr = 0;
  TReals e(static_cast<std::size_t>(nn), 0.0);
  for (int32_t j = 0; j < nn; ++j) {
    e[j] = 1.0;
    SolveWith(f, *ipath, e.data(), Ainv + Count(j, nn));
    e[j] = 0.0;
  }
}

void MATHFUNF_mp_axbsolit(const int32_t* /*n*/, const int32_t* /*ipath*/, const double* /*A*/,
                          double* /*x*/, const double* /*b*/, double* /*rcond*/,
                          int32_t* /*ierr*/) noexcept {}

void MATHFUNF_mp_inversit(const int32_t* /*n*/, const int32_t* /*ipath*/, const double* /*A*/,
                          double* /*Ainv*/, double* /*rcond*/, int32_t* /*ierr*/) noexcept {}

}  // extern "C"
