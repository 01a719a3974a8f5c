// Module LINPACK_QXS, second file: Cholesky factorisation with its solve, condition estimate,
// determinant and inverse, the pivoted Cholesky decomposition, Householder QR with its
// applications, and the singular value decomposition. Numerics core. Written from the published
// LINPACK algorithms over the level-1 BLAS; no routine allocates or keeps state between calls.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "core/Linpack/linpack_qxs.h"
#include "mathqxs_impl.h"

namespace {

// Column-major view of a caller's matrix with 1-based indices, as the routines count them.
class TMat {
 public:
  TMat(double* base, int ld) : base_(base), ld_(ld) {}
  double& operator()(int i, int j) const { return base_[Offset(i, j)]; }
  // Address of element (i, j): the start of the column segment from row i down.
  double* At(int i, int j) const { return base_ + Offset(i, j); }

 private:
  std::ptrdiff_t Offset(int i, int j) const {
    return static_cast<std::ptrdiff_t>(j - 1) * ld_ + (i - 1);
  }
  double* base_;  // element (1, 1)
  int ld_;        // leading dimension, >= rows used
};

// |a| with the sign of b (b = 0 counts as positive), as the published routines transfer signs.
double SignOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// ---- Level-1 BLAS with unit strides (counts below 1 do nothing) ----

double Dot(int n, const double* x, const double* y) {
  return n > 0 ? cblas_ddot(n, x, 1, y, 1) : 0.0;
}
void Axpy(int n, double alpha, const double* x, double* y) {
  if (n > 0) cblas_daxpy(n, alpha, x, 1, y, 1);
}
void Scal(int n, double alpha, double* x) {
  if (n > 0) cblas_dscal(n, alpha, x, 1);
}
double Asum(int n, const double* x) { return n > 0 ? cblas_dasum(n, x, 1) : 0.0; }
double Nrm2(int n, const double* x) { return n > 0 ? cblas_dnrm2(n, x, 1) : 0.0; }
void Swap(int n, double* x, double* y) {
  if (n > 0) cblas_dswap(n, x, 1, y, 1);
}
void Rot(int n, double* x, double* y, double c, double s) {
  if (n > 0) cblas_drot(n, x, 1, y, 1, c, s);
}

// Exchanges positions k < q of a symmetric matrix held in its upper triangle (rows and columns
// together), leaving element (k, q) where it is since it maps onto itself.
void SymmetricExchange(const TMat& a, int p, int k, int q) {
  Swap(k - 1, a.At(1, k), a.At(1, q));
  std::swap(a(k, k), a(q, q));
  for (int j = k + 1; j <= p; ++j) {
    if (j < q) {
      std::swap(a(k, j), a(j, q));
    } else if (j != q) {
      std::swap(a(k, j), a(q, j));
    }
  }
}

// The four triangular solves of the Cholesky condition estimate, on R in the upper triangle of
// a (all diagonal elements positive). Returns ynorm, the growth that rcond is made from; z holds
// the approximate null vector of 1-norm 1 on return.
double CholeskyEstimate(const TMat& a, int n, double* z) {
  auto normalise = [&]() {
    const double s = 1.0 / Asum(n, z);
    Scal(n, s, z);
    return s;
  };
  // R^T * w = e, the signs of e chosen to make w grow, rescaling to avoid overflow.
  double ek = 1.0;
  for (int j = 1; j <= n; ++j) z[j - 1] = 0.0;
  for (int k = 1; k <= n; ++k) {
    double& zk = z[k - 1];
    if (zk != 0.0) ek = SignOf(ek, -zk);
    if (std::fabs(ek - zk) > a(k, k)) {
      const double s = a(k, k) / std::fabs(ek - zk);
      Scal(n, s, z);
      ek *= s;
    }
    double wk = ek - zk;
    double wkm = -ek - zk;
    double s = std::fabs(wk);
    double sm = std::fabs(wkm);
    wk /= a(k, k);
    wkm /= a(k, k);
    if (k < n) {
      for (int j = k + 1; j <= n; ++j) {
        sm += std::fabs(z[j - 1] + wkm * a(k, j));
        z[j - 1] += wk * a(k, j);
        s += std::fabs(z[j - 1]);
      }
      if (s < sm) {
        const double t = wkm - wk;
        wk = wkm;
        for (int j = k + 1; j <= n; ++j) z[j - 1] += t * a(k, j);
      }
    }
    zk = wk;
  }
  normalise();
  // R * y = w.
  for (int k = n; k >= 1; --k) {
    if (std::fabs(z[k - 1]) > a(k, k)) Scal(n, a(k, k) / std::fabs(z[k - 1]), z);
    z[k - 1] /= a(k, k);
    Axpy(k - 1, -z[k - 1], a.At(1, k), z);
  }
  normalise();
  double ynorm = 1.0;
  // R^T * v = y.
  for (int k = 1; k <= n; ++k) {
    z[k - 1] -= Dot(k - 1, a.At(1, k), z);
    if (std::fabs(z[k - 1]) > a(k, k)) {
      const double s = a(k, k) / std::fabs(z[k - 1]);
      Scal(n, s, z);
      ynorm *= s;
    }
    z[k - 1] /= a(k, k);
  }
  ynorm *= normalise();
  // R * z = v.
  for (int k = n; k >= 1; --k) {
    if (std::fabs(z[k - 1]) > a(k, k)) {
      const double s = a(k, k) / std::fabs(z[k - 1]);
      Scal(n, s, z);
      ynorm *= s;
    }
    z[k - 1] /= a(k, k);
    Axpy(k - 1, -z[k - 1], a.At(1, k), z);
  }
  ynorm *= normalise();
  return ynorm;
}

// Brings det(1) into [1, 10) by powers of ten counted in det(2). A value that is not finite
// (an overflowed product) is left as it is rather than scaled for ever.
void NormaliseDeterminant(double* det) {
  constexpr double kTen = 10.0;
  if (!std::isfinite(det[0]) || det[0] == 0.0) return;
  while (det[0] < 1.0) {
    det[0] *= kTen;
    det[1] -= 1.0;
  }
  while (det[0] >= kTen) {
    det[0] /= kTen;
    det[1] += 1.0;
  }
}

// Implicitly shifted QR steps that dsvdc may spend per singular value, counted over the whole
// diagonalisation (30 per value on average) rather than for each value on its own: on a graded
// bidiagonal matrix (large values above, small ones below) the shift is lost against the large
// values, the first value to converge then takes up to about 150 steps, and the ones after it,
// already converged by those steps, take one or two.
constexpr int kSvdMaxIterations = 30;

}  // namespace

extern "C" {

void LINPACK_QXS_mp_dpofa(double* a, const int32_t* lda, const int32_t* n, int32_t* info) noexcept {
  const TMat A(a, *lda);
  const int nn = *n;
  for (int j = 1; j <= nn; ++j) {
    double s = 0.0;
    for (int k = 1; k <= j - 1; ++k) {
      const double t = (A(k, j) - Dot(k - 1, A.At(1, k), A.At(1, j))) / A(k, k);
      A(k, j) = t;
      s += t * t;
    }
    s = A(j, j) - s;
    if (s <= 0.0) {
      *info = j;
      return;
    }
    A(j, j) = std::sqrt(s);
  }
  *info = 0;
}

void LINPACK_QXS_mp_dposl(const double* a, const int32_t* lda, const int32_t* n,
                          double* b) noexcept {
  const TMat A(const_cast<double*>(a), *lda);
  const int nn = *n;
  for (int k = 1; k <= nn; ++k) {
    b[k - 1] = (b[k - 1] - Dot(k - 1, A.At(1, k), b)) / A(k, k);
  }
  for (int k = nn; k >= 1; --k) {
    b[k - 1] /= A(k, k);
    Axpy(k - 1, -b[k - 1], A.At(1, k), b);
  }
}

void LINPACK_QXS_mp_dpoco(double* a, const int32_t* lda, const int32_t* n, double* rcond, double* z,
                          int32_t* info) noexcept {
  const TMat A(a, *lda);
  const int nn = *n;
  if (nn < 1) {
    *info = 0;
    *rcond = 0.0;
    return;
  }
  // 1-norm of the symmetric matrix from its upper triangle.
  for (int j = 1; j <= nn; ++j) {
    z[j - 1] = Asum(j, A.At(1, j));
    for (int i = 1; i <= j - 1; ++i) z[i - 1] += std::fabs(A(i, j));
  }
  double anorm = 0.0;
  for (int j = 1; j <= nn; ++j) anorm = std::fmax(anorm, z[j - 1]);

  LINPACK_QXS_mp_dpofa(a, lda, n, info);
  if (*info != 0) return;

  const double ynorm = CholeskyEstimate(A, nn, z);
  *rcond = anorm != 0.0 ? ynorm / anorm : 0.0;
}

void LINPACK_QXS_mp_dpodi(double* a, const int32_t* lda, const int32_t* n, double* det,
                          const int32_t* job) noexcept {
  const TMat A(a, *lda);
  const int nn = *n;
  if (nn < 1) return;
  if (*job / 10 != 0) {
    det[0] = 1.0;
    det[1] = 0.0;
    for (int i = 1; i <= nn; ++i) {
      det[0] *= A(i, i) * A(i, i);
      if (det[0] == 0.0) break;
      NormaliseDeterminant(det);
    }
  }
  if (*job % 10 == 0) return;
  // R^-1 in place.
  for (int k = 1; k <= nn; ++k) {
    A(k, k) = 1.0 / A(k, k);
    Scal(k - 1, -A(k, k), A.At(1, k));
    for (int j = k + 1; j <= nn; ++j) {
      const double t = A(k, j);
      A(k, j) = 0.0;
      Axpy(k, t, A.At(1, k), A.At(1, j));
    }
  }
  // R^-1 * (R^-1)^T into the upper triangle.
  for (int j = 1; j <= nn; ++j) {
    for (int k = 1; k <= j - 1; ++k) Axpy(k, A(k, j), A.At(1, j), A.At(1, k));
    Scal(j, A(j, j), A.At(1, j));
  }
}

void LINPACK_QXS_mp_dchdc(double* a, const int32_t* lda, const int32_t* p, double* work,
                          int32_t* jpvt, const int32_t* job, int32_t* info) noexcept {
  const TMat A(a, *lda);
  const int np = *p;
  int pl = 1;  // first position that is not an initial column
  int pu = 0;  // last free position (0: no pivoting)
  *info = np < 1 ? 0 : np;
  if (np < 1) return;

  if (*job != 0) {
    // Initial columns to the front.
    for (int k = 1; k <= np; ++k) {
      const bool initial = jpvt[k - 1] > 0;
      const bool final = jpvt[k - 1] < 0;
      jpvt[k - 1] = final ? -k : k;
      if (!initial) continue;
      if (k != pl) {
        SymmetricExchange(A, np, pl, k);
        jpvt[k - 1] = jpvt[pl - 1];
        jpvt[pl - 1] = k;
      }
      ++pl;
    }
    // Final columns to the back.
    pu = np;
    for (int k = np; k >= pl; --k) {
      if (jpvt[k - 1] >= 0) continue;
      jpvt[k - 1] = -jpvt[k - 1];
      if (k != pu) {
        SymmetricExchange(A, np, k, pu);
        std::swap(jpvt[k - 1], jpvt[pu - 1]);
      }
      --pu;
    }
  }

  for (int k = 1; k <= np; ++k) {
    // Pivot: the largest diagonal element of the free part (the earlier position wins a tie).
    double maxdia = A(k, k);
    int maxl = k;
    if (k >= pl && k < pu) {
      for (int l = k + 1; l <= pu; ++l) {
        if (A(l, l) > maxdia) {
          maxdia = A(l, l);
          maxl = l;
        }
      }
    }
    if (maxdia <= 0.0) {
      *info = k - 1;
      return;
    }
    if (maxl != k) {
      Swap(k - 1, A.At(1, k), A.At(1, maxl));
      A(maxl, maxl) = A(k, k);
      A(k, k) = maxdia;
      std::swap(jpvt[maxl - 1], jpvt[k - 1]);
    }
    work[k - 1] = std::sqrt(A(k, k));
    A(k, k) = work[k - 1];
    // Row k of R, exchanging the rest of positions k and maxl on the way, and the rank-one
    // reduction of the trailing upper triangle.
    for (int j = k + 1; j <= np; ++j) {
      if (maxl != k) {
        if (j < maxl) {
          std::swap(A(k, j), A(j, maxl));
        } else if (j != maxl) {
          std::swap(A(k, j), A(maxl, j));
        }
      }
      A(k, j) /= work[k - 1];
      work[j - 1] = A(k, j);
      Axpy(j - k, -A(k, j), work + k, A.At(k + 1, j));
    }
  }
}

void LINPACK_QXS_mp_dqrdc(double* x, const int32_t* ldx, const int32_t* n, const int32_t* p,
                          double* qraux, int32_t* jpvt, double* work, const int32_t* job) noexcept {
  const TMat X(x, *ldx);
  const int nn = *n;
  const int np = *p;
  if (nn < 1 || np < 1) return;
  int pl = 1;  // first position that is not an initial column
  int pu = 0;  // last free position (0: no pivoting)

  if (*job != 0) {
    for (int j = 1; j <= np; ++j) {
      const bool initial = jpvt[j - 1] > 0;
      const bool final = jpvt[j - 1] < 0;
      jpvt[j - 1] = final ? -j : j;
      if (!initial) continue;
      if (j != pl) Swap(nn, X.At(1, pl), X.At(1, j));
      jpvt[j - 1] = jpvt[pl - 1];
      jpvt[pl - 1] = j;
      ++pl;
    }
    pu = np;
    for (int j = np; j >= 1; --j) {
      if (jpvt[j - 1] >= 0) continue;
      jpvt[j - 1] = -jpvt[j - 1];
      if (j != pu) {
        Swap(nn, X.At(1, pu), X.At(1, j));
        std::swap(jpvt[pu - 1], jpvt[j - 1]);
      }
      --pu;
    }
    // Norms of the free columns: qraux is downdated, work keeps the last exact value.
    for (int j = pl; j <= pu; ++j) {
      qraux[j - 1] = Nrm2(nn, X.At(1, j));
      work[j - 1] = qraux[j - 1];
    }
  }

  const int lup = nn < np ? nn : np;
  for (int l = 1; l <= lup; ++l) {
    if (l >= pl && l < pu) {
      // Bring the free column of largest remaining norm into position l.
      double maxnrm = 0.0;
      int maxj = l;
      for (int j = l; j <= pu; ++j) {
        if (qraux[j - 1] > maxnrm) {
          maxnrm = qraux[j - 1];
          maxj = j;
        }
      }
      if (maxj != l) {
        Swap(nn, X.At(1, l), X.At(1, maxj));
        qraux[maxj - 1] = qraux[l - 1];
        work[maxj - 1] = work[l - 1];
        std::swap(jpvt[maxj - 1], jpvt[l - 1]);
      }
    }
    qraux[l - 1] = 0.0;
    if (l == nn) continue;

    // Householder reflection of column l from row l down.
    double nrmxl = Nrm2(nn - l + 1, X.At(l, l));
    if (nrmxl == 0.0) continue;
    if (X(l, l) != 0.0) nrmxl = SignOf(nrmxl, X(l, l));
    Scal(nn - l + 1, 1.0 / nrmxl, X.At(l, l));
    X(l, l) += 1.0;

    for (int j = l + 1; j <= np; ++j) {
      const double t = -Dot(nn - l + 1, X.At(l, l), X.At(l, j)) / X(l, l);
      Axpy(nn - l + 1, t, X.At(l, l), X.At(l, j));
      if (j < pl || j > pu || qraux[j - 1] == 0.0) continue;
      // Downdate the norm of the free column, recomputing it once cancellation sets in.
      const double ratio = std::fabs(X(l, j)) / qraux[j - 1];
      const double tt = std::fmax(0.0, 1.0 - ratio * ratio);
      const double scaled = qraux[j - 1] / work[j - 1];
      const double test = 1.0 + 0.05 * tt * scaled * scaled;
      if (test != 1.0) {
        qraux[j - 1] *= std::sqrt(tt);
      } else {
        qraux[j - 1] = Nrm2(nn - l, X.At(l + 1, j));
        work[j - 1] = qraux[j - 1];
      }
    }
    qraux[l - 1] = X(l, l);
    X(l, l) = -nrmxl;
  }
}

void LINPACK_QXS_mp_dqrsl(double* x, const int32_t* ldx, const int32_t* n, const int32_t* k,
                          const double* qraux, const double* y, double* qy, double* qty, double* b,
                          double* rsd, double* xb, const int32_t* job, int32_t* info) noexcept {
  const TMat X(x, *ldx);
  const int nn = *n;
  const int kk = *k;
  *info = 0;
  if (nn < 1 || kk < 1) return;

  const int jb = *job;
  const bool cqy = jb / 10000 != 0;
  const bool cqty = jb % 10000 != 0;
  const bool cb = (jb % 1000) / 100 != 0;
  const bool cr = (jb % 100) / 10 != 0;
  const bool cxb = jb % 10 != 0;
  const int ju = kk < nn - 1 ? kk : nn - 1;

  if (ju == 0) {
    // One row: Q is the identity.
    if (cqy) qy[0] = y[0];
    if (cqty) qty[0] = y[0];
    if (cxb) xb[0] = y[0];
    if (cb) {
      if (X(1, 1) == 0.0) {
        *info = 1;
      } else {
        b[0] = y[0] / X(1, 1);
      }
    }
    if (cr) rsd[0] = 0.0;
    return;
  }

  // Applies reflection j (vector below the diagonal of column j, leading element qraux(j)) to v.
  auto reflect = [&](int j, double* v) {
    const double diag = X(j, j);
    X(j, j) = qraux[j - 1];
    const double t = -Dot(nn - j + 1, X.At(j, j), v + (j - 1)) / X(j, j);
    Axpy(nn - j + 1, t, X.At(j, j), v + (j - 1));
    X(j, j) = diag;
  };

  if (cqy && qy != y) {
    for (int i = 0; i < nn; ++i) qy[i] = y[i];
  }
  if (cqty && qty != y) {
    for (int i = 0; i < nn; ++i) qty[i] = y[i];
  }
  if (cqy) {
    for (int j = ju; j >= 1; --j) {
      if (qraux[j - 1] != 0.0) reflect(j, qy);
    }
  }
  if (cqty) {
    for (int j = 1; j <= ju; ++j) {
      if (qraux[j - 1] != 0.0) reflect(j, qty);
    }
  }

  // Split Q^T * y into the part in the range of the first k columns and the rest.
  if (cb && b != qty) {
    for (int i = 0; i < kk; ++i) b[i] = qty[i];
  }
  if (cxb && xb != qty) {
    for (int i = 0; i < kk; ++i) xb[i] = qty[i];
  }
  if (cr && kk < nn && rsd != qty) {
    for (int i = kk; i < nn; ++i) rsd[i] = qty[i];
  }
  if (cxb) {
    for (int i = kk; i < nn; ++i) xb[i] = 0.0;
  }
  if (cr) {
    for (int i = 0; i < kk; ++i) rsd[i] = 0.0;
  }

  if (cb) {
    // R * b = (Q^T * y)(1..k), stopping at the first zero diagonal element from the bottom.
    for (int j = kk; j >= 1; --j) {
      if (X(j, j) == 0.0) {
        *info = j;
        break;
      }
      b[j - 1] /= X(j, j);
      if (j != 1) Axpy(j - 1, -b[j - 1], X.At(1, j), b);
    }
  }
  if (cr || cxb) {
    for (int j = ju; j >= 1; --j) {
      if (qraux[j - 1] == 0.0) continue;
      if (cr) reflect(j, rsd);
      if (cxb) reflect(j, xb);
    }
  }
}

void LINPACK_QXS_mp_dsvdc(double* x, const int32_t* ldx, const int32_t* n, const int32_t* p,
                          double* s, double* e, double* u, const int32_t* ldu, double* v,
                          const int32_t* ldv, double* work, const int32_t* job,
                          int32_t* info) noexcept {
  const TMat X(x, *ldx);
  const TMat U(u, *ldu);
  const TMat V(v, *ldv);
  const int nn = *n;
  const int np = *p;
  *info = 0;
  if (nn < 1 || np < 1) return;

  const int jobu = (*job % 100) / 10;
  const bool wantu = jobu != 0;
  const bool wantv = *job % 10 != 0;
  const int ncu = jobu > 1 ? (nn < np ? nn : np) : nn;
  const int order = np < nn + 1 ? np : nn + 1;  // order of the bidiagonal matrix

  // A matrix holding a value that is not finite has no decomposition: report every value as
  // unresolved, with s and e not numbers, instead of iterating on them.
  for (int j = 1; j <= np; ++j) {
    for (int i = 1; i <= nn; ++i) {
      if (std::isfinite(X(i, j))) continue;
      const double nan = std::numeric_limits<double>::quiet_NaN();
      for (int l = 0; l < order; ++l) s[l] = nan;
      for (int l = 0; l < np; ++l) e[l] = nan;
      *info = order;
      return;
    }
  }

  // Reduction to bidiagonal form by alternating column and row reflections.
  const int nct = nn - 1 < np ? nn - 1 : np;
  const int nrt = std::max(0, std::min(np - 2, nn));
  const int lu = std::max(nct, nrt);
  for (int l = 1; l <= lu; ++l) {
    if (l <= nct) {
      double sl = Nrm2(nn - l + 1, X.At(l, l));
      if (sl != 0.0) {
        if (X(l, l) != 0.0) sl = SignOf(sl, X(l, l));
        Scal(nn - l + 1, 1.0 / sl, X.At(l, l));
        X(l, l) += 1.0;
      }
      s[l - 1] = -sl;
    }
    for (int j = l + 1; j <= np; ++j) {
      if (l <= nct && s[l - 1] != 0.0) {
        const double t = -Dot(nn - l + 1, X.At(l, l), X.At(l, j)) / X(l, l);
        Axpy(nn - l + 1, t, X.At(l, l), X.At(l, j));
      }
      // Row l of the transformed matrix, for the row reflection.
      e[j - 1] = X(l, j);
    }
    if (wantu && l <= nct) {
      for (int i = l; i <= nn; ++i) U(i, l) = X(i, l);
    }
    if (l > nrt) continue;
    double el = Nrm2(np - l, e + l);
    if (el != 0.0) {
      if (e[l] != 0.0) el = SignOf(el, e[l]);
      Scal(np - l, 1.0 / el, e + l);
      e[l] += 1.0;
    }
    e[l - 1] = -el;
    if (l + 1 <= nn && el != 0.0) {
      for (int i = l + 1; i <= nn; ++i) work[i - 1] = 0.0;
      for (int j = l + 1; j <= np; ++j) Axpy(nn - l, e[j - 1], X.At(l + 1, j), work + l);
      for (int j = l + 1; j <= np; ++j) Axpy(nn - l, -e[j - 1] / e[l], work + l, X.At(l + 1, j));
    }
    if (wantv) {
      for (int i = l + 1; i <= np; ++i) V(i, l) = e[i - 1];
    }
  }

  // The bidiagonal matrix of order m: diagonal s, super-diagonal e.
  int m = order;
  if (nct < np) s[nct] = X(nct + 1, nct + 1);
  if (nn < m) s[m - 1] = 0.0;
  if (nrt + 1 < m) e[nrt] = X(nrt + 1, m);
  e[m - 1] = 0.0;

  // U from the column reflections, in reverse order.
  if (wantu) {
    for (int j = nct + 1; j <= ncu; ++j) {
      for (int i = 1; i <= nn; ++i) U(i, j) = 0.0;
      U(j, j) = 1.0;
    }
    for (int l = nct; l >= 1; --l) {
      if (s[l - 1] != 0.0) {
        for (int j = l + 1; j <= ncu; ++j) {
          const double t = -Dot(nn - l + 1, U.At(l, l), U.At(l, j)) / U(l, l);
          Axpy(nn - l + 1, t, U.At(l, l), U.At(l, j));
        }
        Scal(nn - l + 1, -1.0, U.At(l, l));
        U(l, l) += 1.0;
        for (int i = 1; i <= l - 1; ++i) U(i, l) = 0.0;
      } else {
        for (int i = 1; i <= nn; ++i) U(i, l) = 0.0;
        U(l, l) = 1.0;
      }
    }
  }
  // V from the row reflections, in reverse order.
  if (wantv) {
    for (int l = np; l >= 1; --l) {
      if (l <= nrt && e[l - 1] != 0.0) {
        for (int j = l + 1; j <= np; ++j) {
          const double t = -Dot(np - l, V.At(l + 1, l), V.At(l + 1, j)) / V(l + 1, l);
          Axpy(np - l, t, V.At(l + 1, l), V.At(l + 1, j));
        }
      }
      for (int i = 1; i <= np; ++i) V(i, l) = 0.0;
      V(l, l) = 1.0;
    }
  }

  // Diagonalisation of the bidiagonal matrix. Every pass either deflates, splits, makes one QR
  // step (at most kSvdMaxIterations per value, counted over all values) or accepts a value, so a
  // finite matrix needs far fewer passes than this bound, which only stops cycling on values
  // that overflowed. A matrix on which a limit of kSvdMaxIterations for each value would succeed
  // takes exactly the same steps under the pooled limit.
  const int mm = m;
  long iter = 0;
  const long maxIter = static_cast<long>(kSvdMaxIterations) * mm;
  long passes = 0;
  const long maxPasses = 4L * (kSvdMaxIterations + 2) * (mm + 1);
  while (m > 0) {
    if (iter >= maxIter || ++passes > maxPasses) {
      *info = m;
      return;
    }
    // l: the last negligible super-diagonal element e(l) above m, or 0.
    int l = m - 1;
    for (; l >= 1; --l) {
      const double test = std::fabs(s[l - 1]) + std::fabs(s[l]);
      const double ztest = test + std::fabs(e[l - 1]);
      if (ztest == test) {
        e[l - 1] = 0.0;
        break;
      }
    }
    int kase;
    if (l == m - 1) {
      kase = 4;  // s(m) has converged
    } else {
      // ls: a negligible diagonal element in l+1..m, or l when there is none.
      int ls = m;
      for (; ls > l; --ls) {
        double test = 0.0;
        if (ls != m) test += std::fabs(e[ls - 1]);
        if (ls != l + 1) test += std::fabs(e[ls - 2]);
        const double ztest = test + std::fabs(s[ls - 1]);
        if (ztest == test) {
          s[ls - 1] = 0.0;
          break;
        }
      }
      if (ls == l) {
        kase = 3;
      } else if (ls == m) {
        kase = 1;
      } else {
        kase = 2;
        l = ls;
      }
    }
    ++l;

    switch (kase) {
      case 1: {
        // s(m) negligible: chase e(m-1) upwards by rotations from the right.
        double f = e[m - 2];
        e[m - 2] = 0.0;
        for (int k = m - 1; k >= l; --k) {
          double t1 = s[k - 1];
          double cs;
          double sn;
          cblas_drotg(&t1, &f, &cs, &sn);
          s[k - 1] = t1;
          if (k != l) {
            f = -sn * e[k - 2];
            e[k - 2] *= cs;
          }
          if (wantv) Rot(np, V.At(1, k), V.At(1, m), cs, sn);
        }
        break;
      }
      case 2: {
        // s(l-1) negligible: chase e(l-1) downwards by rotations from the left.
        double f = e[l - 2];
        e[l - 2] = 0.0;
        for (int k = l; k <= m; ++k) {
          double t1 = s[k - 1];
          double cs;
          double sn;
          cblas_drotg(&t1, &f, &cs, &sn);
          s[k - 1] = t1;
          f = -sn * e[k - 1];
          e[k - 1] *= cs;
          if (wantu) Rot(nn, U.At(1, k), U.At(1, l - 1), cs, sn);
        }
        break;
      }
      case 3: {
        // One implicitly shifted QR step on the block l..m.
        const double scale =
            std::max({std::fabs(s[m - 1]), std::fabs(s[m - 2]), std::fabs(e[m - 2]),
                      std::fabs(s[l - 1]), std::fabs(e[l - 1])});
        const double sm = s[m - 1] / scale;
        const double smm1 = s[m - 2] / scale;
        const double emm1 = e[m - 2] / scale;
        const double sl = s[l - 1] / scale;
        const double el = e[l - 1] / scale;
        const double bb = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2.0;
        const double c = (sm * emm1) * (sm * emm1);
        double shift = 0.0;
        if (bb != 0.0 || c != 0.0) {
          shift = std::sqrt(bb * bb + c);
          if (bb < 0.0) shift = -shift;
          shift = c / (bb + shift);
        }
        double f = (sl + sm) * (sl - sm) + shift;
        double g = sl * el;
        for (int k = l; k <= m - 1; ++k) {
          double cs;
          double sn;
          cblas_drotg(&f, &g, &cs, &sn);
          if (k != l) e[k - 2] = f;
          f = cs * s[k - 1] + sn * e[k - 1];
          e[k - 1] = cs * e[k - 1] - sn * s[k - 1];
          g = sn * s[k];
          s[k] *= cs;
          if (wantv) Rot(np, V.At(1, k), V.At(1, k + 1), cs, sn);
          cblas_drotg(&f, &g, &cs, &sn);
          s[k - 1] = f;
          f = cs * e[k - 1] + sn * s[k];
          s[k] = -sn * e[k - 1] + cs * s[k];
          g = sn * e[k];
          e[k] *= cs;
          if (wantu && k < nn) Rot(nn, U.At(1, k), U.At(1, k + 1), cs, sn);
        }
        e[m - 2] = f;
        ++iter;
        break;
      }
      default: {
        // s(l) has converged: make it non-negative and move it to its place in the order.
        if (s[l - 1] < 0.0) {
          s[l - 1] = -s[l - 1];
          if (wantv) Scal(np, -1.0, V.At(1, l));
        }
        while (l != mm && s[l - 1] < s[l]) {
          std::swap(s[l - 1], s[l]);
          if (wantv && l < np) Swap(np, V.At(1, l), V.At(1, l + 1));
          if (wantu && l < nn) Swap(nn, U.At(1, l), U.At(1, l + 1));
          ++l;
        }
        --m;
        break;
      }
    }
  }
}

}  // extern "C"
