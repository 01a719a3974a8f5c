// Module EISPACK_QXS: Householder tridiagonalisation and the QL iteration for symmetric
// matrices; balancing, elementary Hessenberg reduction, the double-shift QR iteration and the
// back transformations for general matrices. Numerics core. Owns nothing between calls.
// Indices count from 1 as in the published algorithms; TCols maps (i, j) to the column-major
// storage. Every convergence test has the form tst1 + |x| = tst1.
#include "core/Eispack/eispack_qxs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// 1-based view of a matrix stored by columns with leading dimension ld.
template <class T>
class TCols {
 public:
  TCols(T* p, int32_t ld) : p_(p), ld_(ld) {}
  T& operator()(int32_t i, int32_t j) const {
    return p_[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld_) + (i - 1)];
  }

 private:
  T* p_;
  int32_t ld_;
};

// 1-based view of a vector.
template <class T>
class TVec {
 public:
  explicit TVec(T* p) : p_(p) {}
  T& operator()(int32_t i) const { return p_[i - 1]; }

 private:
  T* p_;
};

// |a| with the sign of b (b = 0 counts as positive), as Fortran's SIGN.
double SignOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

double Pythag(double a, double b) { return EISPACK_QXS_mp_pythag(&a, &b); }

void Cdiv(double ar, double ai, double br, double bi, double* cr, double* ci) {
  EISPACK_QXS_mp_cdiv(&ar, &ai, &br, &bi, cr, ci);
}

// Most iterations of the pythag loop: for finite arguments it ends after at most four.
constexpr int kPythagMaxIterations = 8;

// Iterations of the QL method per eigenvalue before tql1/tql2 give up.
constexpr int kQlMaxIterations = 30;

// Iterations of the QR method per order of the matrix before hqr/hqr2 give up, and the
// iteration counts of one eigenvalue at which an exceptional shift is taken.
constexpr int kQrIterationsPerOrder = 30;
constexpr int kExceptionalShift1 = 10;
constexpr int kExceptionalShift2 = 20;

// Radix of balanc and its square: the scaling factors are powers of 2.
constexpr double kBalanceRadix = 2.0;
constexpr double kBalanceRadixSquared = 4.0;
// A row and column are scaled only when their norm falls below this fraction.
constexpr double kBalanceGain = 0.95;

// The first index m >= l with tst1 + |e(m)| = tst1, n at the latest (e(n) = 0 by then, but a
// value that is not a number in e or tst1 would pass every comparison).
int32_t SmallSubdiagonal(const TVec<double>& e, int32_t l, int32_t n, double tst1) {
  int32_t m = l;
  while (m < n && tst1 + std::fabs(e(m)) != tst1) ++m;
  return m;
}

// One double-shift QR step of hqr and hqr2 on rows l..en from column m, with the shift
// parameters x, y, w; z (when given) receives the transformations over rows low..igh.
struct TQrStep {
  TCols<double> h;
  TCols<double>* z;  // nullptr for hqr
  int32_t n, low, igh;
};

void DoubleQrStep(const TQrStep& q, int32_t l, int32_t m, int32_t en, double x, double y,
                  double w) {
  const TCols<double>& h = q.h;
  const int32_t na = en - 1;
  // The first column of the double-shift product, from rows m..m+2.
  double zz = h(m, m);
  double r = x - zz;
  double s = y - zz;
  double p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
  double qq = h(m + 1, m + 1) - zz - r - s;
  r = h(m + 2, m + 1);
  s = std::fabs(p) + std::fabs(qq) + std::fabs(r);
  p /= s;
  qq /= s;
  r /= s;

  for (int32_t i = m + 2; i <= en; ++i) {
    h(i, i - 2) = 0.0;
    if (i != m + 2) h(i, i - 3) = 0.0;
  }

  for (int32_t k = m; k <= na; ++k) {
    const bool notLast = k != na;
    if (k != m) {
      p = h(k, k - 1);
      qq = h(k + 1, k - 1);
      r = notLast ? h(k + 2, k - 1) : 0.0;
      x = std::fabs(p) + std::fabs(qq) + std::fabs(r);
      if (x == 0.0) continue;
      p /= x;
      qq /= x;
      r /= x;
    }
    s = SignOf(std::sqrt(p * p + qq * qq + r * r), p);
    if (k != m) {
      h(k, k - 1) = -s * x;
    } else if (l != m) {
      h(k, k - 1) = -h(k, k - 1);
    }
    p += s;
    x = p / s;
    y = qq / s;
    zz = r / s;
    qq /= p;
    r /= p;
    const int32_t last = en < k + 3 ? en : k + 3;
    if (!notLast) {
      for (int32_t j = k; j <= q.n; ++j) {
        p = h(k, j) + qq * h(k + 1, j);
        h(k, j) -= p * x;
        h(k + 1, j) -= p * y;
      }
      for (int32_t i = 1; i <= last; ++i) {
        p = x * h(i, k) + y * h(i, k + 1);
        h(i, k) -= p;
        h(i, k + 1) -= p * qq;
      }
      if (q.z != nullptr) {
        const TCols<double>& z = *q.z;
        for (int32_t i = q.low; i <= q.igh; ++i) {
          p = x * z(i, k) + y * z(i, k + 1);
          z(i, k) -= p;
          z(i, k + 1) -= p * qq;
        }
      }
    } else {
      for (int32_t j = k; j <= q.n; ++j) {
        p = h(k, j) + qq * h(k + 1, j) + r * h(k + 2, j);
        h(k, j) -= p * x;
        h(k + 1, j) -= p * y;
        h(k + 2, j) -= p * zz;
      }
      for (int32_t i = 1; i <= last; ++i) {
        p = x * h(i, k) + y * h(i, k + 1) + zz * h(i, k + 2);
        h(i, k) -= p;
        h(i, k + 1) -= p * qq;
        h(i, k + 2) -= p * r;
      }
      if (q.z != nullptr) {
        const TCols<double>& z = *q.z;
        for (int32_t i = q.low; i <= q.igh; ++i) {
          p = x * z(i, k) + y * z(i, k + 1) + zz * z(i, k + 2);
          z(i, k) -= p;
          z(i, k + 1) -= p * qq;
          z(i, k + 2) -= p * r;
        }
      }
    }
  }
}

// The sizes and the active range that hqr and hqr2 can work on without reaching outside h, wr,
// wi and z: nm >= n >= 0 and, for n >= 1, 1 <= low <= igh <= n.
bool QrRangeOk(int32_t nm, int32_t n, int32_t low, int32_t igh) {
  if (n < 0 || nm < n || nm < 1) return false;
  return n == 0 || (low >= 1 && low <= igh && igh <= n);
}

// The QR iteration shared by hqr and hqr2 (q.z set for hqr2). Returns ierr; norm receives the
// norm of the Hessenberg part of h taken on entry.
int32_t QrIteration(const TQrStep& q, const TVec<double>& wr, const TVec<double>& wi,
                    double* normOut) {
  const TCols<double>& h = q.h;
  const int32_t n = q.n;
  const int32_t low = q.low;
  const int32_t igh = q.igh;
  const bool vectors = q.z != nullptr;

  double norm = 0.0;
  int32_t k = 1;
  for (int32_t i = 1; i <= n; ++i) {
    for (int32_t j = k; j <= n; ++j) norm += std::fabs(h(i, j));
    k = i;
    if (i < low || i > igh) {
      wr(i) = h(i, i);
      wi(i) = 0.0;
    }
  }
  *normOut = norm;

  int32_t en = igh;
  double t = 0.0;
  int32_t itn = kQrIterationsPerOrder * n;
  while (en >= low) {
    int32_t its = 0;
    const int32_t na = en - 1;
    const int32_t enm2 = na - 1;
    for (;;) {
      // The largest l <= en with a negligible subdiagonal element h(l, l-1), or low.
      int32_t l = en;
      for (; l > low; --l) {
        double s = std::fabs(h(l - 1, l - 1)) + std::fabs(h(l, l));
        if (s == 0.0) s = norm;
        if (s + std::fabs(h(l, l - 1)) == s) break;
      }
      double x = h(en, en);
      if (l == en) {  // one real root
        wr(en) = x + t;
        if (vectors) h(en, en) = x + t;
        wi(en) = 0.0;
        en = na;
        break;
      }
      double y = h(na, na);
      double w = h(en, na) * h(na, en);
      if (l == na) {  // a pair of roots from the trailing 2 x 2 block
        double p = (y - x) / 2.0;
        double qq = p * p + w;
        double zz = std::sqrt(std::fabs(qq));
        if (vectors) {
          h(en, en) = x + t;
          h(na, na) = y + t;
        }
        x += t;
        if (qq >= 0.0) {
          zz = p + SignOf(zz, p);
          wr(na) = x + zz;
          wr(en) = zz != 0.0 ? x - w / zz : wr(na);
          wi(na) = 0.0;
          wi(en) = 0.0;
          if (vectors) {
            // The rotation that makes the block upper triangular.
            x = h(en, na);
            const double s = std::fabs(x) + std::fabs(zz);
            p = x / s;
            qq = zz / s;
            const double r = std::sqrt(p * p + qq * qq);
            p /= r;
            qq /= r;
            for (int32_t j = na; j <= n; ++j) {
              zz = h(na, j);
              h(na, j) = qq * zz + p * h(en, j);
              h(en, j) = qq * h(en, j) - p * zz;
            }
            for (int32_t i = 1; i <= en; ++i) {
              zz = h(i, na);
              h(i, na) = qq * zz + p * h(i, en);
              h(i, en) = qq * h(i, en) - p * zz;
            }
            const TCols<double>& z = *q.z;
            for (int32_t i = low; i <= igh; ++i) {
              zz = z(i, na);
              z(i, na) = qq * zz + p * z(i, en);
              z(i, en) = qq * z(i, en) - p * zz;
            }
          }
        } else {
          wr(na) = x + p;
          wr(en) = x + p;
          wi(na) = zz;
          wi(en) = -zz;
        }
        en = enm2;
        break;
      }
      if (itn == 0) return en;
      if (its == kExceptionalShift1 || its == kExceptionalShift2) {
        t += x;
        for (int32_t i = low; i <= en; ++i) h(i, i) -= x;
        const double s = std::fabs(h(en, na)) + std::fabs(h(na, enm2));
        x = 0.75 * s;
        y = x;
        w = -0.4375 * s * s;
      }
      ++its;
      --itn;
      // Two consecutive small subdiagonal elements: the step starts at row m.
      int32_t m = enm2;
      for (; m >= l; --m) {
        const double zz = h(m, m);
        const double r0 = x - zz;
        const double s0 = y - zz;
        double p = (r0 * s0 - w) / h(m + 1, m) + h(m, m + 1);
        double qq = h(m + 1, m + 1) - zz - r0 - s0;
        double r = h(m + 2, m + 1);
        const double s = std::fabs(p) + std::fabs(qq) + std::fabs(r);
        p /= s;
        qq /= s;
        r /= s;
        if (m == l) break;
        const double tst1 = std::fabs(p) * (std::fabs(h(m - 1, m - 1)) + std::fabs(zz) +
                                            std::fabs(h(m + 1, m + 1)));
        if (tst1 + std::fabs(h(m, m - 1)) * (std::fabs(qq) + std::fabs(r)) == tst1) break;
      }
      DoubleQrStep(q, l, m, en, x, y, w);
    }
  }
  return 0;
}

// The smallest of norm * 0.01^k (k >= 1) that leaves norm + it = norm: the stand-in for a zero
// pivot in the back substitution.
double NegligiblePivot(double norm) {
  double t = norm;
  do {
    t *= 0.01;
  } while (norm + t > norm);
  return t;
}

// Back substitution of hqr2: the eigenvectors of the quasi-triangular h, into h.
void BackSubstitute(const TCols<double>& h, const TVec<double>& wr, const TVec<double>& wi,
                    int32_t n, double norm) {
  double r = 0.0, s = 0.0, zz = 0.0;  // carried from a row with wi < 0 to the row above it
  for (int32_t en = n; en >= 1; --en) {
    const double p = wr(en);
    double q = wi(en);
    const int32_t na = en - 1;
    if (q == 0.0) {
      // A real vector.
      int32_t m = en;
      h(en, en) = 1.0;
      for (int32_t i = na; i >= 1; --i) {
        const double w = h(i, i) - p;
        double rr = 0.0;
        for (int32_t j = m; j <= en; ++j) rr += h(i, j) * h(j, en);
        if (wi(i) < 0.0) {
          zz = w;
          s = rr;
          continue;
        }
        r = rr;
        m = i;
        if (wi(i) == 0.0) {
          double t = w;
          if (t == 0.0) t = NegligiblePivot(norm);
          h(i, en) = -r / t;
        } else {
          // A real 2 x 2 system.
          const double x = h(i, i + 1);
          const double y = h(i + 1, i);
          q = (wr(i) - p) * (wr(i) - p) + wi(i) * wi(i);
          const double t = (x * s - zz * r) / q;
          h(i, en) = t;
          h(i + 1, en) = std::fabs(x) > std::fabs(zz) ? (-r - w * t) / x : (-s - y * t) / zz;
        }
        // Overflow control.
        const double t = std::fabs(h(i, en));
        if (t != 0.0 && t + 1.0 / t <= t) {
          for (int32_t j = i; j <= en; ++j) h(j, en) /= t;
        }
      }
    } else if (q < 0.0) {
      // A complex vector: columns na (real part) and en (imaginary part), its last component
      // taken purely imaginary so that the vector matrix stays triangular.
      int32_t m = na;
      if (std::fabs(h(en, na)) > std::fabs(h(na, en))) {
        h(na, na) = q / h(en, na);
        h(na, en) = -(h(en, en) - p) / h(en, na);
      } else {
        double cr = 0.0, ci = 0.0;
        Cdiv(0.0, -h(na, en), h(na, na) - p, q, &cr, &ci);
        h(na, na) = cr;
        h(na, en) = ci;
      }
      h(en, na) = 0.0;
      h(en, en) = 1.0;
      double ra = 0.0, sa = 0.0;
      for (int32_t i = na - 1; i >= 1; --i) {
        const double w = h(i, i) - p;
        double rai = 0.0, sai = 0.0;
        for (int32_t j = m; j <= en; ++j) {
          rai += h(i, j) * h(j, na);
          sai += h(i, j) * h(j, en);
        }
        if (wi(i) < 0.0) {
          zz = w;
          r = rai;
          s = sai;
          continue;
        }
        ra = rai;
        sa = sai;
        m = i;
        double cr = 0.0, ci = 0.0;
        if (wi(i) == 0.0) {
          Cdiv(-ra, -sa, w, q, &cr, &ci);
          h(i, na) = cr;
          h(i, en) = ci;
        } else {
          // A complex 2 x 2 system.
          const double x = h(i, i + 1);
          const double y = h(i + 1, i);
          double vr = (wr(i) - p) * (wr(i) - p) + wi(i) * wi(i) - q * q;
          const double vi = (wr(i) - p) * 2.0 * q;
          if (vr == 0.0 && vi == 0.0) {
            vr = NegligiblePivot(
                norm * (std::fabs(w) + std::fabs(q) + std::fabs(x) + std::fabs(y) + std::fabs(zz)));
          }
          Cdiv(x * r - zz * ra + q * sa, x * s - zz * sa - q * ra, vr, vi, &cr, &ci);
          h(i, na) = cr;
          h(i, en) = ci;
          if (std::fabs(x) > std::fabs(zz) + std::fabs(q)) {
            h(i + 1, na) = (-ra - w * h(i, na) + q * h(i, en)) / x;
            h(i + 1, en) = (-sa - w * h(i, en) - q * h(i, na)) / x;
          } else {
            Cdiv(-r - y * h(i, na), -s - y * h(i, en), zz, q, &cr, &ci);
            h(i + 1, na) = cr;
            h(i + 1, en) = ci;
          }
        }
        // Overflow control.
        const double t = std::fmax(std::fabs(h(i, na)), std::fabs(h(i, en)));
        if (t != 0.0 && t + 1.0 / t <= t) {
          for (int32_t j = i; j <= en; ++j) {
            h(j, na) /= t;
            h(j, en) /= t;
          }
        }
      }
    }
    // q > 0: the first member of a pair; its vector was formed with the second.
  }
}

// The two-sided Householder update of tred1 and tred2 on the leading l x l block, of which
// only the lower triangle with the diagonal is held in a: u = d(1..l), h = |u|^2 / 2. With
// p := A u / h and q := p - (u^T p / 2h) u (both formed in e(1..l)), A := A - u q^T - q u^T.
void ReduceByReflection(const TCols<double>& a, const TVec<double>& d, const TVec<double>& e,
                        int32_t l, double h) {
  for (int32_t j = 1; j <= l; ++j) e(j) = 0.0;
  for (int32_t j = 1; j <= l; ++j) {
    const double f = d(j);
    double g = e(j) + a(j, j) * f;
    for (int32_t k = j + 1; k <= l; ++k) {
      g += a(k, j) * d(k);
      e(k) += a(k, j) * f;
    }
    e(j) = g;
  }
  double f = 0.0;
  for (int32_t j = 1; j <= l; ++j) {
    e(j) /= h;
    f += e(j) * d(j);
  }
  const double hh = f / (h + h);
  for (int32_t j = 1; j <= l; ++j) e(j) -= hh * d(j);
  for (int32_t j = 1; j <= l; ++j) {
    const double fj = d(j);
    const double gj = e(j);
    for (int32_t k = j; k <= l; ++k) a(k, j) = a(k, j) - fj * e(k) - gj * d(k);
  }
}

}  // namespace

extern "C" {

double EISPACK_QXS_mp_pythag(const double* a, const double* b) noexcept {
  const double fa = std::fabs(*a);
  const double fb = std::fabs(*b);
  if (!std::isfinite(fa) || !std::isfinite(fb)) return fa + fb;
  double p = fa > fb ? fa : fb;
  if (p == 0.0) return 0.0;
  const double small = fa > fb ? fb : fa;
  double r = (small / p) * (small / p);
  for (int it = 0; it < kPythagMaxIterations; ++it) {
    const double t = 4.0 + r;
    if (t == 4.0) break;
    const double s = r / t;
    const double u = 1.0 + 2.0 * s;
    p *= u;
    r *= (s / u) * (s / u);
  }
  return p;
}

void EISPACK_QXS_mp_cdiv(const double* ar, const double* ai, const double* br, const double* bi,
                         double* cr, double* ci) noexcept {
  const double s = std::fabs(*br) + std::fabs(*bi);
  const double ars = *ar / s;
  const double ais = *ai / s;
  const double brs = *br / s;
  const double bis = *bi / s;
  const double d = brs * brs + bis * bis;
  const double re = (ars * brs + ais * bis) / d;
  const double im = (ais * brs - ars * bis) / d;
  *cr = re;
  *ci = im;
}

void EISPACK_QXS_mp_tred1(const int32_t* nm, const int32_t* n, double* a, double* d, double* e,
                          double* e2) noexcept {
  const int32_t nn = *n;
  const TCols<double> A(a, *nm);
  const TVec<double> D(d), E(e), E2(e2);
  // d holds the row being reduced; row n of a keeps the diagonal meanwhile, and after each step
  // the diagonal moves up one row, so that it ends where it started.
  for (int32_t i = 1; i <= nn; ++i) {
    D(i) = A(nn, i);
    A(nn, i) = A(i, i);
  }
  for (int32_t i = nn; i >= 1; --i) {
    const int32_t l = i - 1;
    double h = 0.0;
    double scale = 0.0;
    for (int32_t k = 1; k <= l; ++k) scale += std::fabs(D(k));
    if (scale == 0.0) {
      for (int32_t j = 1; j <= l; ++j) {
        D(j) = A(l, j);
        A(l, j) = A(i, j);
        A(i, j) = 0.0;
      }
      E(i) = 0.0;
      E2(i) = 0.0;
      continue;
    }
    for (int32_t k = 1; k <= l; ++k) {
      D(k) /= scale;
      h += D(k) * D(k);
    }
    E2(i) = scale * scale * h;
    double f = D(l);
    double g = -SignOf(std::sqrt(h), f);
    E(i) = scale * g;
    h -= f * g;
    D(l) = f - g;
    if (l != 1) ReduceByReflection(A, D, E, l, h);
    for (int32_t j = 1; j <= l; ++j) {
      f = D(j);
      D(j) = A(l, j);
      A(l, j) = A(i, j);
      A(i, j) = f * scale;
    }
  }
}

void EISPACK_QXS_mp_tred2(const int32_t* nm, const int32_t* n, const double* a, double* d,
                          double* e, double* z) noexcept {
  const int32_t nn = *n;
  const TCols<const double> A(a, *nm);
  const TCols<double> Z(z, *nm);
  const TVec<double> D(d), E(e);
  for (int32_t i = 1; i <= nn; ++i) {
    for (int32_t j = i; j <= nn; ++j) Z(j, i) = A(j, i);
    D(i) = A(nn, i);
  }
  if (nn > 1) {
    for (int32_t i = nn; i >= 2; --i) {
      const int32_t l = i - 1;
      double h = 0.0;
      double scale = 0.0;
      if (l >= 2) {
        for (int32_t k = 1; k <= l; ++k) scale += std::fabs(D(k));
      }
      if (scale == 0.0) {
        E(i) = D(l);
        for (int32_t j = 1; j <= l; ++j) {
          D(j) = Z(l, j);
          Z(i, j) = 0.0;
          Z(j, i) = 0.0;
        }
      } else {
        for (int32_t k = 1; k <= l; ++k) {
          D(k) /= scale;
          h += D(k) * D(k);
        }
        double f = D(l);
        double g = -SignOf(std::sqrt(h), f);
        E(i) = scale * g;
        h -= f * g;
        D(l) = f - g;
        for (int32_t j = 1; j <= l; ++j) Z(j, i) = D(j);  // u, kept for the accumulation
        ReduceByReflection(Z, D, E, l, h);
        for (int32_t j = 1; j <= l; ++j) {
          D(j) = Z(l, j);
          Z(i, j) = 0.0;
        }
      }
      D(i) = h;
    }
    // Accumulate the transformations.
    for (int32_t i = 2; i <= nn; ++i) {
      const int32_t l = i - 1;
      Z(nn, l) = Z(l, l);
      Z(l, l) = 1.0;
      const double h = D(i);
      if (h != 0.0) {
        for (int32_t k = 1; k <= l; ++k) D(k) = Z(k, i) / h;
        for (int32_t j = 1; j <= l; ++j) {
          double g = 0.0;
          for (int32_t k = 1; k <= l; ++k) g += Z(k, i) * Z(k, j);
          for (int32_t k = 1; k <= l; ++k) Z(k, j) -= g * D(k);
        }
      }
      for (int32_t k = 1; k <= l; ++k) Z(k, i) = 0.0;
    }
  }
  for (int32_t i = 1; i <= nn; ++i) {
    D(i) = Z(nn, i);
    Z(nn, i) = 0.0;
  }
  Z(nn, nn) = 1.0;
  E(1) = 0.0;
}

}  // extern "C"

namespace {

// The QL iteration of tql1 (z == nullptr) and tql2.
int32_t QlIteration(int32_t n, const TVec<double>& d, const TVec<double>& e,
                    const TCols<double>* z) {
  if (n == 1) return 0;
  for (int32_t i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;
  double f = 0.0;
  double tst1 = 0.0;
  for (int32_t l = 1; l <= n; ++l) {
    int32_t iterations = 0;
    const double h0 = std::fabs(d(l)) + std::fabs(e(l));
    if (tst1 < h0) tst1 = h0;
    const int32_t m = SmallSubdiagonal(e, l, n, tst1);
    if (m > l) {
      do {
        if (iterations == kQlMaxIterations) return l;
        ++iterations;
        // The shift from the leading 2 x 2 block.
        const int32_t l1 = l + 1;
        double g = d(l);
        double p = (d(l1) - g) / (2.0 * e(l));
        double r = Pythag(p, 1.0);
        d(l) = e(l) / (p + SignOf(r, p));
        d(l1) = e(l) * (p + SignOf(r, p));
        const double dl1 = d(l1);
        double h = g - d(l);
        for (int32_t i = l + 2; i <= n; ++i) d(i) -= h;
        f += h;
        // The QL sweep of plane rotations from m-1 up to l.
        p = d(m);
        double c = 1.0, c2 = 1.0, c3 = 1.0;
        const double el1 = e(l1);
        double s = 0.0, s2 = 0.0;
        for (int32_t i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e(i);
          h = c * p;
          r = Pythag(p, e(i));
          e(i + 1) = s * r;
          s = e(i) / r;
          c = p / r;
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          if (z != nullptr) {
            const TCols<double>& Z = *z;
            for (int32_t k = 1; k <= n; ++k) {
              h = Z(k, i + 1);
              Z(k, i + 1) = s * Z(k, i) + c * h;
              Z(k, i) = c * Z(k, i) - s * h;
            }
          }
        }
        p = -s * s2 * c3 * el1 * e(l) / dl1;
        e(l) = s * p;
        d(l) = c * p;
      } while (tst1 + std::fabs(e(l)) != tst1);
    }
    const double p = d(l) + f;
    if (z != nullptr) {
      d(l) = p;
      continue;
    }
    // tql1: insert the new value into the ascending order of d(1..l), after equal ones.
    int32_t i = l;
    while (i > 1 && p < d(i - 1)) {
      d(i) = d(i - 1);
      --i;
    }
    d(i) = p;
  }
  if (z != nullptr) {
    // tql2: order the values and vectors by selection.
    const TCols<double>& Z = *z;
    for (int32_t i = 1; i < n; ++i) {
      int32_t k = i;
      double p = d(i);
      for (int32_t j = i + 1; j <= n; ++j) {
        if (d(j) < p) {
          k = j;
          p = d(j);
        }
      }
      if (k != i) {
        d(k) = d(i);
        d(i) = p;
        for (int32_t j = 1; j <= n; ++j) std::swap(Z(j, i), Z(j, k));
      }
    }
  }
  return 0;
}

}  // namespace

extern "C" {

void EISPACK_QXS_mp_tql1(const int32_t* n, double* d, double* e, int32_t* ierr) noexcept {
  *ierr = QlIteration(*n, TVec<double>(d), TVec<double>(e), nullptr);
}

void EISPACK_QXS_mp_tql2(const int32_t* nm, const int32_t* n, double* d, double* e, double* z,
                         int32_t* ierr) noexcept {
  const TCols<double> Z(z, *nm);
  *ierr = QlIteration(*n, TVec<double>(d), TVec<double>(e), &Z);
}

void EISPACK_QXS_mp_balanc(const int32_t* nm, const int32_t* n, double* a, int32_t* low,
                           int32_t* igh, double* scale) noexcept {
  const int32_t nn = *n;
  const TCols<double> A(a, *nm);
  const TVec<double> scl(scale);
  int32_t k = 1;
  int32_t l = nn;
  // Exchanges row and column j with row and column m and records j in scale(m).
  auto exchange = [&](int32_t j, int32_t m) {
    scl(m) = j;
    if (j == m) return;
    for (int32_t i = 1; i <= l; ++i) std::swap(A(i, j), A(i, m));
    for (int32_t i = k; i <= nn; ++i) std::swap(A(j, i), A(m, i));
  };

  // Rows isolating an eigenvalue go to the bottom.
  bool found = true;
  while (found) {
    found = false;
    for (int32_t j = l; j >= 1; --j) {
      bool isolated = true;
      for (int32_t i = 1; i <= l && isolated; ++i) isolated = i == j || A(j, i) == 0.0;
      if (!isolated) continue;
      exchange(j, l);
      if (l == 1) {
        *low = k;
        *igh = l;
        return;
      }
      --l;
      found = true;
      break;
    }
  }
  // Columns isolating an eigenvalue go to the left.
  found = true;
  while (found) {
    found = false;
    for (int32_t j = k; j <= l; ++j) {
      bool isolated = true;
      for (int32_t i = k; i <= l && isolated; ++i) isolated = i == j || A(i, j) == 0.0;
      if (!isolated) continue;
      exchange(j, k);
      ++k;
      found = true;
      break;
    }
  }

  // Scale rows and columns k..l until a sweep changes nothing.
  for (int32_t i = k; i <= l; ++i) scl(i) = 1.0;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int32_t i = k; i <= l; ++i) {
      double c = 0.0;
      double r = 0.0;
      for (int32_t j = k; j <= l; ++j) {
        if (j == i) continue;
        c += std::fabs(A(j, i));
        r += std::fabs(A(i, j));
      }
      // A sum that is not finite would keep the factor loops below from ending.
      if (c == 0.0 || r == 0.0 || !std::isfinite(c) || !std::isfinite(r)) continue;
      double g = r / kBalanceRadix;
      double f = 1.0;
      const double s = c + r;
      while (c < g) {
        f *= kBalanceRadix;
        c *= kBalanceRadixSquared;
      }
      g = r * kBalanceRadix;
      while (c >= g) {
        f /= kBalanceRadix;
        c /= kBalanceRadixSquared;
      }
      if ((c + r) / f < kBalanceGain * s) {
        g = 1.0 / f;
        scl(i) *= f;
        changed = true;
        for (int32_t j = k; j <= nn; ++j) A(i, j) *= g;
        for (int32_t j = 1; j <= l; ++j) A(j, i) *= f;
      }
    }
  }
  *low = k;
  *igh = l;
}

void EISPACK_QXS_mp_balbak(const int32_t* nm, const int32_t* n, const int32_t* low,
                           const int32_t* igh, const double* scale, const int32_t* m,
                           double* z) noexcept {
  const int32_t cols = *m;
  if (cols == 0) return;
  const TCols<double> Z(z, *nm);
  const TVec<const double> scl(scale);
  if (*igh != *low) {
    for (int32_t i = *low; i <= *igh; ++i) {
      const double s = scl(i);
      for (int32_t j = 1; j <= cols; ++j) Z(i, j) *= s;
    }
  }
  auto exchange = [&](int32_t i) {
    const auto k = static_cast<int32_t>(scl(i));
    if (k == i) return;
    for (int32_t j = 1; j <= cols; ++j) std::swap(Z(i, j), Z(k, j));
  };
  for (int32_t i = *low - 1; i >= 1; --i) exchange(i);
  for (int32_t i = *igh + 1; i <= *n; ++i) exchange(i);
}

void EISPACK_QXS_mp_elmhes(const int32_t* nm, const int32_t* n, const int32_t* low,
                           const int32_t* igh, double* a, int32_t* int_) noexcept {
  const int32_t nn = *n;
  const int32_t hi = *igh;
  const TCols<double> A(a, *nm);
  const TVec<int32_t> piv(int_);
  for (int32_t m = *low + 1; m <= hi - 1; ++m) {
    // The pivot: the first element of largest magnitude in column m-1, rows m..igh.
    double x = 0.0;
    int32_t i = m;
    for (int32_t j = m; j <= hi; ++j) {
      if (std::fabs(A(j, m - 1)) > std::fabs(x)) {
        x = A(j, m - 1);
        i = j;
      }
    }
    piv(m) = i;
    if (i != m) {
      for (int32_t j = m - 1; j <= nn; ++j) std::swap(A(i, j), A(m, j));
      for (int32_t j = 1; j <= hi; ++j) std::swap(A(j, i), A(j, m));
    }
    if (x == 0.0) continue;
    for (int32_t r = m + 1; r <= hi; ++r) {
      double y = A(r, m - 1);
      if (y == 0.0) continue;
      y /= x;
      A(r, m - 1) = y;
      for (int32_t j = m; j <= nn; ++j) A(r, j) -= y * A(m, j);
      for (int32_t j = 1; j <= hi; ++j) A(j, m) += y * A(j, r);
    }
  }
}

void EISPACK_QXS_mp_eltran(const int32_t* nm, const int32_t* n, const int32_t* low,
                           const int32_t* igh, const double* a, const int32_t* int_,
                           double* z) noexcept {
  const int32_t nn = *n;
  const int32_t hi = *igh;
  const TCols<const double> A(a, *nm);
  const TCols<double> Z(z, *nm);
  const TVec<const int32_t> piv(int_);
  for (int32_t j = 1; j <= nn; ++j) {
    for (int32_t i = 1; i <= nn; ++i) Z(i, j) = 0.0;
    Z(j, j) = 1.0;
  }
  for (int32_t mp = hi - 1; mp >= *low + 1; --mp) {
    for (int32_t i = mp + 1; i <= hi; ++i) Z(i, mp) = A(i, mp - 1);
    const int32_t i = piv(mp);
    if (i == mp) continue;
    for (int32_t j = mp; j <= hi; ++j) {
      Z(mp, j) = Z(i, j);
      Z(i, j) = 0.0;
    }
    Z(i, mp) = 1.0;
  }
}

void EISPACK_QXS_mp_hqr(const int32_t* nm, const int32_t* n, const int32_t* low, const int32_t* igh,
                        double* h, double* wr, double* wi, int32_t* ierr) noexcept {
  if (!QrRangeOk(*nm, *n, *low, *igh)) {
    *ierr = -1;
    return;
  }
  const TQrStep q{TCols<double>(h, *nm), nullptr, *n, *low, *igh};
  double norm = 0.0;
  *ierr = QrIteration(q, TVec<double>(wr), TVec<double>(wi), &norm);
}

void EISPACK_QXS_mp_hqr2(const int32_t* nm, const int32_t* n, const int32_t* low,
                         const int32_t* igh, double* h, double* wr, double* wi, double* z,
                         int32_t* ierr) noexcept {
  if (!QrRangeOk(*nm, *n, *low, *igh)) {
    *ierr = -1;
    return;
  }
  const int32_t nn = *n;
  const int32_t lo = *low;
  const int32_t hi = *igh;
  TCols<double> Z(z, *nm);
  const TQrStep q{TCols<double>(h, *nm), &Z, nn, lo, hi};
  const TVec<double> WR(wr), WI(wi);
  double norm = 0.0;
  *ierr = QrIteration(q, WR, WI, &norm);
  if (*ierr != 0 || norm == 0.0) return;

  const TCols<double>& H = q.h;
  BackSubstitute(H, WR, WI, nn, norm);
  // Vectors of the isolated eigenvalues.
  for (int32_t i = 1; i <= nn; ++i) {
    if (i >= lo && i <= hi) continue;
    for (int32_t j = i; j <= nn; ++j) Z(i, j) = H(i, j);
  }
  // Multiply by the transformation matrix: z := z * (the triangular vector matrix).
  for (int32_t j = nn; j >= lo; --j) {
    const int32_t m = j < hi ? j : hi;
    for (int32_t i = lo; i <= hi; ++i) {
      double zz = 0.0;
      for (int32_t k = lo; k <= m; ++k) zz += Z(i, k) * H(k, j);
      Z(i, j) = zz;
    }
  }
}

}  // extern "C"
