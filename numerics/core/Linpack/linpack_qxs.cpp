// Module LINPACK_QXS: the LINPACK routines of the library, written from the published
// algorithms over the level-1 BLAS with unit strides. Numerics core.
#include "core/Linpack/linpack_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "mathqxs_impl.h"

namespace {

// Position of element (i, j), counted from 0, of a matrix stored by columns with leading
// dimension ld.
inline std::size_t At(std::int32_t i, std::int32_t j, std::int32_t ld) {
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(ld) + static_cast<std::size_t>(i);
}

// Vectors shorter than this are handled by the loops below rather than by BLAS: a call costs
// more than the arithmetic of a few elements (the small systems of the integrators). Each loop
// does what the reference BLAS routine does, element by element.
constexpr std::int32_t kShortVector = 16;

// 0-based index of the first element of largest magnitude among x[0..n-1] (n >= 1).
inline std::int32_t Idamax(std::int32_t n, const double* x) {
  if (n >= kShortVector) return static_cast<std::int32_t>(cblas_idamax(n, x, 1));
  std::int32_t at = 0;
  double largest = std::abs(x[0]);
  for (std::int32_t i = 1; i < n; ++i) {
    if (std::abs(x[i]) > largest) {
      at = i;
      largest = std::abs(x[i]);
    }
  }
  return at;
}

// y := y + a x over n elements (nothing when a = 0, as BLAS).
inline void Daxpy(std::int32_t n, double a, const double* x, double* y) {
  if (n >= kShortVector) return cblas_daxpy(n, a, x, 1, y, 1);
  if (a == 0.0) return;
  for (std::int32_t i = 0; i < n; ++i) y[i] = y[i] + a * x[i];
}

// x := a x over n elements.
inline void Dscal(std::int32_t n, double a, double* x) {
  if (n >= kShortVector) return cblas_dscal(n, a, x, 1);
  for (std::int32_t i = 0; i < n; ++i) x[i] = a * x[i];
}

}  // namespace

// In the full-storage routines below, k, j, i and l count from 0; ipvt holds 1-based row numbers,
// as the callers see them. The band routines count from 1, as the band layout is written.

extern "C" {

void LINPACK_QXS_mp_dgefa(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt,
                          int32_t* info) noexcept {
  const std::int32_t ld = *lda, order = *n;
  *info = 0;
  if (order < 1) return;
  // Column-oriented elimination: step k picks the pivot in column k, stores the negated
  // multipliers below the diagonal and updates each later column with one axpy.
  for (std::int32_t k = 0; k < order - 1; ++k) {
    double* colk = a + At(0, k, ld);
    const std::int32_t l = k + Idamax(order - k, colk + k);
    ipvt[k] = l + 1;
    if (colk[l] == 0) {  // column already triangular: nothing to eliminate
      *info = k + 1;
      continue;
    }
    if (l != k) std::swap(colk[l], colk[k]);
    const std::int32_t below = order - k - 1;
    Dscal(below, -1.0 / colk[k], colk + k + 1);
    for (std::int32_t j = k + 1; j < order; ++j) {
      double* colj = a + At(0, j, ld);
      const double t = colj[l];
      if (l != k) {
        colj[l] = colj[k];
        colj[k] = t;
      }
      Daxpy(below, t, colk + k + 1, colj + k + 1);
    }
  }
  ipvt[order - 1] = order;
  if (a[At(order - 1, order - 1, ld)] == 0) *info = order;
}

void LINPACK_QXS_mp_dgesl(const double* a, const int32_t* lda, const int32_t* n,
                          const int32_t* ipvt, double* b, const int32_t* job) noexcept {
  const std::int32_t ld = *lda, order = *n;
  if (order < 1) return;
  if (*job == 0) {
    // L*y = P*b: the exchanges and multipliers in the order of elimination.
    for (std::int32_t k = 0; k < order - 1; ++k) {
      const std::int32_t l = ipvt[k] - 1;
      const double t = b[l];
      if (l != k) {
        b[l] = b[k];
        b[k] = t;
      }
      Daxpy(order - k - 1, t, a + At(k + 1, k, ld), b + k + 1);
    }
    // U*x = y by columns from the last.
    for (std::int32_t k = order - 1; k >= 0; --k) {
      b[k] /= a[At(k, k, ld)];
      Daxpy(k, -b[k], a + At(0, k, ld), b);
    }
    return;
  }
  // U^T*y = b forward, then L^T*x = y and the exchanges backwards.
  for (std::int32_t k = 0; k < order; ++k) {
    const double t = cblas_ddot(k, a + At(0, k, ld), 1, b, 1);
    b[k] = (b[k] - t) / a[At(k, k, ld)];
  }
  for (std::int32_t k = order - 2; k >= 0; --k) {
    b[k] += cblas_ddot(order - k - 1, a + At(k + 1, k, ld), 1, b + k + 1, 1);
    const std::int32_t l = ipvt[k] - 1;
    if (l != k) std::swap(b[l], b[k]);
  }
}

void LINPACK_QXS_mp_dgeco(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt,
                          double* rcond, double* z) noexcept {
  const std::int32_t ld = *lda, order = *n;
  if (order < 1) {
    *rcond = 0;
    return;
  }
  auto A = [a, ld](std::int32_t i, std::int32_t j) -> double& { return a[At(i, j, ld)]; };
  auto Scale = [order, z](double s) { cblas_dscal(order, s, z, 1); };
  auto Normalise = [order, z]() {
    const double s = 1.0 / cblas_dasum(order, z, 1);
    cblas_dscal(order, s, z, 1);
    return s;
  };

  // 1-norm of A, before the factorisation overwrites it.
  double anorm = 0;
  for (std::int32_t j = 0; j < order; ++j)
    anorm = std::max(anorm, cblas_dasum(order, a + At(0, j, ld), 1));

  std::int32_t info = 0;
  LINPACK_QXS_mp_dgefa(a, lda, n, ipvt, &info);

  // rcond = 1 / (norm(A) * (estimate of norm(inverse(A)))), the estimate being
  // norm(z) / norm(y) with A*z = y and A^T*y = e, e chosen with elements +1 or -1 so that y
  // grows as fast as possible; first U^T*w = e.
  double ek = 1;
  std::fill_n(z, order, 0.0);
  for (std::int32_t k = 0; k < order; ++k) {
    if (z[k] != 0) ek = std::copysign(ek, -z[k]);
    const double pivot = std::fabs(A(k, k));
    if (std::fabs(ek - z[k]) > pivot) {
      const double s = pivot / std::fabs(ek - z[k]);
      Scale(s);
      ek = s * ek;
    }
    double wk = ek - z[k];
    double wkm = -ek - z[k];
    double s = std::fabs(wk);
    double sm = std::fabs(wkm);
    if (A(k, k) != 0) {
      wk /= A(k, k);
      wkm /= A(k, k);
    } else {
      wk = 1;
      wkm = 1;
    }
    if (k + 1 < order) {
      // Look ahead: the sign whose updates of the remaining z grow them more wins.
      for (std::int32_t j = k + 1; j < order; ++j) {
        sm += std::fabs(z[j] + wkm * A(k, j));
        z[j] += wk * A(k, j);
        s += std::fabs(z[j]);
      }
      if (s < sm) {
        const double t = wkm - wk;
        wk = wkm;
        for (std::int32_t j = k + 1; j < order; ++j) z[j] += t * A(k, j);
      }
    }
    z[k] = wk;
  }
  Normalise();

  // L^T*y = w.
  for (std::int32_t k = order - 1; k >= 0; --k) {
    if (k + 1 < order) z[k] += cblas_ddot(order - k - 1, a + At(k + 1, k, ld), 1, z + k + 1, 1);
    if (std::fabs(z[k]) > 1) Scale(1.0 / std::fabs(z[k]));
    const std::int32_t l = ipvt[k] - 1;
    std::swap(z[l], z[k]);
  }
  Normalise();

  // L*v = y.
  double ynorm = 1;
  for (std::int32_t k = 0; k < order; ++k) {
    const std::int32_t l = ipvt[k] - 1;
    const double t = z[l];
    z[l] = z[k];
    z[k] = t;
    if (k + 1 < order) cblas_daxpy(order - k - 1, t, a + At(k + 1, k, ld), 1, z + k + 1, 1);
    if (std::fabs(z[k]) > 1) {
      const double s = 1.0 / std::fabs(z[k]);
      Scale(s);
      ynorm *= s;
    }
  }
  ynorm *= Normalise();

  // U*z = v.
  for (std::int32_t k = order - 1; k >= 0; --k) {
    const double pivot = std::fabs(A(k, k));
    if (std::fabs(z[k]) > pivot) {
      const double s = pivot / std::fabs(z[k]);
      Scale(s);
      ynorm *= s;
    }
    if (A(k, k) != 0) z[k] /= A(k, k);
    if (A(k, k) == 0) z[k] = 1;
    cblas_daxpy(k, -z[k], a + At(0, k, ld), 1, z, 1);
  }
  ynorm *= Normalise();

  *rcond = anorm != 0 ? ynorm / anorm : 0.0;
}

void LINPACK_QXS_mp_dgedi(double* a, const int32_t* lda, const int32_t* n, const int32_t* ipvt,
                          double* det, double* work, const int32_t* job) noexcept {
  const std::int32_t ld = *lda, order = *n;
  auto A = [a, ld](std::int32_t i, std::int32_t j) -> double& { return a[At(i, j, ld)]; };

  if (*job / 10 != 0) {
    // det(1) * 10^det(2): the diagonal of U with one sign change per exchange, det(1) kept in
    // [1, 10) after each factor. A factor that overflows det(1) leaves it infinite (the scaling
    // stops there rather than dividing infinity by ten for ever).
    const double ten = 10;
    det[0] = 1;
    det[1] = 0;
    for (std::int32_t i = 0; i < order; ++i) {
      if (ipvt[i] != i + 1) det[0] = -det[0];
      det[0] *= A(i, i);
      if (det[0] == 0) break;
      if (!std::isfinite(det[0])) continue;
      while (std::fabs(det[0]) < 1) {
        det[0] *= ten;
        det[1] -= 1;
      }
      while (std::fabs(det[0]) >= ten) {
        det[0] /= ten;
        det[1] += 1;
      }
    }
  }

  if (*job % 10 != 0) {
    // inverse(U) in place, column by column.
    for (std::int32_t k = 0; k < order; ++k) {
      A(k, k) = 1.0 / A(k, k);
      cblas_dscal(k, -A(k, k), a + At(0, k, ld), 1);
      for (std::int32_t j = k + 1; j < order; ++j) {
        const double t = A(k, j);
        A(k, j) = 0;
        cblas_daxpy(k + 1, t, a + At(0, k, ld), 1, a + At(0, j, ld), 1);
      }
    }
    // inverse(U) * inverse(L), undoing the exchanges on the columns.
    for (std::int32_t k = order - 2; k >= 0; --k) {
      for (std::int32_t i = k + 1; i < order; ++i) {
        work[i] = A(i, k);
        A(i, k) = 0;
      }
      for (std::int32_t j = k + 1; j < order; ++j)
        cblas_daxpy(order, work[j], a + At(0, j, ld), 1, a + At(0, k, ld), 1);
      const std::int32_t l = ipvt[k] - 1;
      if (l != k) cblas_dswap(order, a + At(0, k, ld), 1, a + At(0, l, ld), 1);
    }
  }
}

// Band storage: with m = ml + mu + 1 (0-based row m - 1 is the diagonal), element (i, j) of the
// matrix lies in row i - j + m - 1 of column j of abd.

void LINPACK_QXS_mp_dgbfa(double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml,
                          const int32_t* mu, int32_t* ipvt, int32_t* info) noexcept {
  const std::int32_t ld = *lda, order = *n, lower = *ml, upper = *mu;
  *info = 0;
  if (order < 1) return;
  auto AB = [abd, ld](std::int32_t i, std::int32_t j) -> double& { return abd[At(i, j, ld)]; };
  const std::int32_t m = lower + upper + 1;  // 1-based row of the diagonal

  // Zero the fill-in rows of the first columns that elimination can reach (1-based columns
  // mu + 2 .. min(n, m) - 1, rows m + 1 - jz .. ml).
  const std::int32_t j1 = std::min(order, m) - 1;
  for (std::int32_t jz = upper + 2; jz <= j1; ++jz)
    for (std::int32_t i = m + 1 - jz; i <= lower; ++i) AB(i - 1, jz - 1) = 0;
  std::int32_t jz = j1;  // 1-based column whose fill-in rows were zeroed last
  std::int32_t ju = 0;   // 1-based last column touched so far

  for (std::int32_t k = 1; k <= order - 1; ++k) {  // 1-based step
    ++jz;
    if (jz <= order)
      for (std::int32_t i = 1; i <= lower; ++i) AB(i - 1, jz - 1) = 0;

    // Pivot among the lm + 1 elements from the diagonal down; l is its 1-based band row.
    const std::int32_t lm = std::min(lower, order - k);
    std::int32_t l = Idamax(lm + 1, &AB(m - 1, k - 1)) + m;
    ipvt[k - 1] = l + k - m;
    if (AB(l - 1, k - 1) == 0) {
      *info = k;
      continue;
    }
    if (l != m) std::swap(AB(l - 1, k - 1), AB(m - 1, k - 1));
    cblas_dscal(lm, -1.0 / AB(m - 1, k - 1), &AB(m, k - 1), 1);

    // Row elimination over the columns that the pivot row reaches.
    ju = std::min(std::max(ju, upper + ipvt[k - 1]), order);
    std::int32_t mm = m;
    for (std::int32_t j = k + 1; j <= ju; ++j) {
      --l;
      --mm;
      const double t = AB(l - 1, j - 1);
      if (l != mm) {
        AB(l - 1, j - 1) = AB(mm - 1, j - 1);
        AB(mm - 1, j - 1) = t;
      }
      cblas_daxpy(lm, t, &AB(m, k - 1), 1, &AB(mm, j - 1), 1);
    }
  }
  ipvt[order - 1] = order;
  if (AB(m - 1, order - 1) == 0) *info = order;
}

void LINPACK_QXS_mp_dgbsl(const double* abd, const int32_t* lda, const int32_t* n,
                          const int32_t* ml, const int32_t* mu, const int32_t* ipvt, double* b,
                          const int32_t* job) noexcept {
  const std::int32_t ld = *lda, order = *n, lower = *ml, upper = *mu;
  if (order < 1) return;
  auto AB = [abd, ld](std::int32_t i, std::int32_t j) { return abd + At(i - 1, j - 1, ld); };
  const std::int32_t m = lower + upper + 1;  // 1-based band row of the diagonal
  // Below, k, l, la and lb are 1-based as in the band layout; b is addressed as b[k - 1].

  if (*job == 0) {
    // L*y = P*b.
    if (lower != 0) {
      for (std::int32_t k = 1; k <= order - 1; ++k) {
        const std::int32_t lm = std::min(lower, order - k);
        const std::int32_t l = ipvt[k - 1];
        const double t = b[l - 1];
        if (l != k) {
          b[l - 1] = b[k - 1];
          b[k - 1] = t;
        }
        cblas_daxpy(lm, t, AB(m + 1, k), 1, b + k, 1);
      }
    }
    // U*x = y.
    for (std::int32_t k = order; k >= 1; --k) {
      b[k - 1] /= *AB(m, k);
      const std::int32_t lm = std::min(k, m) - 1;
      const std::int32_t la = m - lm, lb = k - lm;
      cblas_daxpy(lm, -b[k - 1], AB(la, k), 1, b + lb - 1, 1);
    }
    return;
  }
  // U^T*y = b.
  for (std::int32_t k = 1; k <= order; ++k) {
    const std::int32_t lm = std::min(k, m) - 1;
    const std::int32_t la = m - lm, lb = k - lm;
    const double t = cblas_ddot(lm, AB(la, k), 1, b + lb - 1, 1);
    b[k - 1] = (b[k - 1] - t) / *AB(m, k);
  }
  // L^T*x = y and the exchanges backwards.
  if (lower != 0) {
    for (std::int32_t k = order - 1; k >= 1; --k) {
      const std::int32_t lm = std::min(lower, order - k);
      b[k - 1] += cblas_ddot(lm, AB(m + 1, k), 1, b + k, 1);
      const std::int32_t l = ipvt[k - 1];
      if (l != k) std::swap(b[l - 1], b[k - 1]);
    }
  }
}

}  // extern "C"
