// Module LINFUN_QX30: norms, condition number, inverse and linear systems over whole matrices,
// wrapping the LINPACK routines of LINPACK_QXS, which it calls through their exported entries.
// Numerics core. Owns nothing between calls: copies and scratch vectors are std::vectors that
// live for one call, so every return path releases them.
#include "core/La/la_qxs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Linpack/linpack_qxs.h"
#include "mathqxs_impl.h"

namespace {

using TReals = std::vector<double>;

// Norm type codes of norm_v and norm_m.
constexpr int32_t kNormColumnSums = 1;
constexpr int32_t kNormFrobenius = 2;
constexpr int32_t kNormRowSums = 3;
constexpr int32_t kNormSpectral = 4;
constexpr int32_t kNormScaledMax = 5;

// Matrix kinds: inv_d's positive definite code and solve_linsys_d's.
constexpr int32_t kInvPositiveDefinite = 0;
constexpr int32_t kSolvePositiveDefinite = 2;

// LINPACK job codes used here.
constexpr int32_t kJobInverse = 1;         // dgedi, dpodi: inverse only
constexpr int32_t kJobSolve = 0;           // dgesl: A * x = b
constexpr int32_t kJobValuesOnly = 0;      // dsvdc: no singular vectors
constexpr int32_t kJobNoPivoting = 0;      // dqrdc
constexpr int32_t kJobCoefResidual = 110;  // dqrsl: Q^T y, coefficients and residual

using mathqxs::AllFinite;
using mathqxs::Count;

// The diagonal and upper triangle of the n x n matrix a are finite.
bool UpperFinite(const double* a, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    if (!AllFinite(a + Count(j, n), static_cast<std::size_t>(j) + 1)) return false;
  }
  return true;
}

// A condition estimate that leaves 1 + rcond = 1 (or is not a number) means singular to
// working precision.
bool SingularToWorkingPrecision(double rcond) { return !(1.0 + rcond > 1.0); }

double NotANumber() { return std::numeric_limits<double>::quiet_NaN(); }

// The larger of two values, a value that is not a number winning (std::fmax would drop it).
double MaxOf(double a, double b) { return std::isnan(b) || b > a ? b : a; }

// Largest singular value of the m x n matrix a by dsvdc on a copy; false when it does not
// converge.
bool LargestSingularValue(int32_t m, int32_t n, const double* a, double* value) {
  TReals x(a, a + Count(m, n));
  const int32_t k = m < n ? m : n;
  TReals s(static_cast<std::size_t>(k) + 1);
  TReals e(static_cast<std::size_t>(n));
  TReals work(static_cast<std::size_t>(m));
  double unused = 0.0;
  const int32_t one = 1;
  int32_t info = 0;
  LINPACK_QXS_mp_dsvdc(x.data(), &m, &m, &n, s.data(), e.data(), &unused, &one, &unused, &one,
                       work.data(), &kJobValuesOnly, &info);
  if (info != 0) return false;
  // dsvdc orders the values, so the largest magnitude is s(1).
  *value = std::fabs(s[cblas_idamax(k, s.data(), 1)]);
  return true;
}

}  // namespace

extern "C" {

double LINFUN_QX30_mp_norm_v(const int32_t* n, const double* x, const int32_t* type) noexcept {
  const int32_t nn = *n;
  if (nn < 1) return 0.0;
  switch (*type) {
    case kNormColumnSums:
      return cblas_dasum(nn, x, 1);
    case kNormRowSums:
      return std::fabs(x[cblas_idamax(nn, x, 1)]);
    default:
      return cblas_dnrm2(nn, x, 1);
  }
}

double LINFUN_QX30_mp_norm_m(const int32_t* m, const int32_t* n, const double* A,
                             const int32_t* type, int32_t* ierr) noexcept {
  *ierr = 0;
  const int32_t rows = *m;
  const int32_t cols = *n;
  if (rows < 1 || cols < 1) return 0.0;
  const std::size_t count = Count(rows, cols);
  double value = 0.0;
  switch (*type) {
    case kNormRowSums:
      for (int32_t i = 0; i < rows; ++i) value = MaxOf(value, cblas_dasum(cols, A + i, rows));
      break;
    case kNormScaledMax: {
      double largest = std::fabs(A[0]);
      for (std::size_t i = 1; i < count; ++i) largest = MaxOf(largest, std::fabs(A[i]));
      value = largest * std::sqrt(static_cast<double>(count));
      break;
    }
    case kNormColumnSums:
      for (int32_t j = 0; j < cols; ++j)
        value = MaxOf(value, cblas_dasum(rows, A + Count(j, rows), 1));
      break;
    case kNormSpectral:
      if (!LargestSingularValue(rows, cols, A, &value)) {
        *ierr = 1;
        return NotANumber();
      }
      break;
    case kNormFrobenius:
    default:
      if (count <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        value = cblas_dnrm2(static_cast<int32_t>(count), A, 1);
      } else {
        // Beyond the BLAS integer range: column by column.
        for (int32_t j = 0; j < cols; ++j)
          value = std::hypot(value, cblas_dnrm2(rows, A + Count(j, rows), 1));
      }
      break;
  }
  if (!AllFinite(A, count)) *ierr = 1;
  return value;
}

double LINFUN_QX30_mp_condaxb(const int32_t* n, const double* A, const int32_t* type,
                              int32_t* ierr) noexcept {
  *ierr = 0;
  const int32_t nn = *n;
  if (nn < 1) {
    *ierr = 1;
    return 0.0;
  }
  const double normA = LINFUN_QX30_mp_norm_m(n, n, A, type, ierr);

  *ierr = 0;
  TReals inverse(A, A + Count(nn, nn));
  std::vector<int32_t> ipvt(static_cast<std::size_t>(nn));
  TReals z(static_cast<std::size_t>(nn));
  double rcond = 0.0;
  LINPACK_QXS_mp_dgeco(inverse.data(), n, n, ipvt.data(), &rcond, z.data());
  if (SingularToWorkingPrecision(rcond)) {
    *ierr = 1;
    return normA;
  }
  double det[2] = {0.0, 0.0};
  LINPACK_QXS_mp_dgedi(inverse.data(), n, n, ipvt.data(), det, z.data(), &kJobInverse);
  return normA * LINFUN_QX30_mp_norm_m(n, n, inverse.data(), type, ierr);
}

void LINFUN_QX30_mp_inv_d(const int32_t* n, const double* A, double* Ainv, const int32_t* type,
                          int32_t* ierr) noexcept {
  *ierr = 0;
  const int32_t nn = *n;
  const std::size_t count = nn > 0 ? Count(nn, nn) : 0;
  const bool positiveDefinite = *type == kInvPositiveDefinite;
  if (nn < 1 || !(positiveDefinite ? UpperFinite(A, nn) : AllFinite(A, count))) {
    *ierr = 1;
    return;
  }
  TReals z(static_cast<std::size_t>(nn));
  double rcond = 0.0;
  double det[2] = {0.0, 0.0};

  if (positiveDefinite) {
    // Factor and invert a copy; only its diagonal and upper triangle are read and written.
    TReals r(A, A + count);
    int32_t info = 0;
    LINPACK_QXS_mp_dpoco(r.data(), n, n, &rcond, z.data(), &info);
    if (info != 0) {
      *ierr = -1;
      return;
    }
    if (SingularToWorkingPrecision(rcond)) {
      *ierr = 1;
      return;
    }
    LINPACK_QXS_mp_dpodi(r.data(), n, n, det, &kJobInverse);
    for (int32_t j = 0; j < nn; ++j) {
      for (int32_t i = 0; i <= j; ++i) {
        const double v = r[Count(j, nn) + i];
        Ainv[Count(j, nn) + i] = v;
        Ainv[Count(i, nn) + j] = v;
      }
    }
  } else {
    std::vector<int32_t> ipvt(static_cast<std::size_t>(nn));
    for (std::size_t i = 0; i < count; ++i) Ainv[i] = A[i];
    LINPACK_QXS_mp_dgeco(Ainv, n, n, ipvt.data(), &rcond, z.data());
    if (SingularToWorkingPrecision(rcond)) {
      *ierr = 1;
      return;
    }
    LINPACK_QXS_mp_dgedi(Ainv, n, n, ipvt.data(), det, z.data(), &kJobInverse);
  }
  if (!AllFinite(Ainv, count)) *ierr = 1;
}

void LINFUN_QX30_mp_solve_linsys_d(const int32_t* n, const double* A, const double* b, double* x,
                                   const int32_t* type, int32_t* ierr) noexcept {
  *ierr = 0;
  const int32_t nn = *n;
  const std::size_t count = nn > 0 ? Count(nn, nn) : 0;
  const bool positiveDefinite = *type == kSolvePositiveDefinite;
  if (nn < 1 || !(positiveDefinite ? UpperFinite(A, nn) : AllFinite(A, count)) ||
      !AllFinite(b, static_cast<std::size_t>(nn))) {
    *ierr = 1;
    return;
  }
  TReals factors(A, A + count);
  double rcond = 0.0;
  if (positiveDefinite) {
    int32_t info = 0;
    LINPACK_QXS_mp_dpoco(factors.data(), n, n, &rcond, x, &info);
    if (info != 0) {
      *ierr = -1;
      return;
    }
    if (SingularToWorkingPrecision(rcond)) {
      *ierr = 1;
      return;
    }
    for (int32_t i = 0; i < nn; ++i) x[i] = b[i];
    LINPACK_QXS_mp_dposl(factors.data(), n, n, x);
  } else {
    std::vector<int32_t> ipvt(static_cast<std::size_t>(nn));
    LINPACK_QXS_mp_dgeco(factors.data(), n, n, ipvt.data(), &rcond, x);
    if (SingularToWorkingPrecision(rcond)) {
      *ierr = 1;
      return;
    }
    for (int32_t i = 0; i < nn; ++i) x[i] = b[i];
    LINPACK_QXS_mp_dgesl(factors.data(), n, n, ipvt.data(), x, &kJobSolve);
  }
  if (!AllFinite(x, static_cast<std::size_t>(nn))) *ierr = 1;
}

void LINFUN_QX30_mp_solve_leastsqp_d(const int32_t* m, const int32_t* n, const double* A,
                                     const double* b, double* x, int32_t* ierr) noexcept {
  const int32_t rows = *m;
  const int32_t cols = *n;
  if (rows < cols || cols < 1) {
    *ierr = 1;
    return;
  }
  const std::size_t count = Count(rows, cols);
  if (!AllFinite(A, count) || !AllFinite(b, static_cast<std::size_t>(rows))) {
    *ierr = 1;
    return;
  }
  *ierr = 0;
  TReals qr(A, A + count);
  TReals qraux(static_cast<std::size_t>(cols));
  int32_t unusedPivot = 0;
  double unusedWork = 0.0;
  LINPACK_QXS_mp_dqrdc(qr.data(), m, m, n, qraux.data(), &unusedPivot, &unusedWork,
                       &kJobNoPivoting);
  // Q^T * b and the residual share one scratch vector; qy and xb are not referenced.
  TReals scratch(static_cast<std::size_t>(rows));
  double unused = 0.0;
  int32_t info = 0;
  LINPACK_QXS_mp_dqrsl(qr.data(), m, m, n, qraux.data(), b, &unused, scratch.data(), x,
                       scratch.data(), &unused, &kJobCoefResidual, &info);
  *ierr = info;
  if (info == 0 && !AllFinite(x, static_cast<std::size_t>(cols))) *ierr = 1;
}

void LINFUN_QX30_mp_lufact(const int32_t* n, double* A1, double* A2, double* A3,
                           int32_t* ierr) noexcept {
  *ierr = 0;
}

void LINFUN_QX30_mp_qrfact(const int32_t* n, double* A1, double* A2, double* A3,
                           int32_t* ierr) noexcept {
  *ierr = 0;
}

void LINFUN_QX30_mp_llfact(const int32_t* n, double* A1, double* A2, int32_t* ierr) noexcept {
  *ierr = 0;
}

}  // extern "C"
