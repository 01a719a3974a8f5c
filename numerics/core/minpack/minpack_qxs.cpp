// Module MINPACK_QXS: Powell's hybrid method (dogleg steps in a trust region, a difference
// Jacobian kept as Q R and improved by Broyden rank-one updates) with its building blocks.
// Numerics core. Owns no state between calls: every quantity of a solve lives in the caller's
// arrays or in locals set afresh at entry.
#include "core/minpack/minpack_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/Float/float_qxs.h"
#include "core/minpack/minpack_qxs_impl.h"
#include "mathqxs_impl.h"

namespace mathqxs::minpack {

namespace {

// Element (i, j) of a matrix stored by columns with leading dimension ld.
inline double& At(double* a, std::int32_t ld, std::int32_t i, std::int32_t j) {
  return a[static_cast<std::size_t>(j) * ld + i];
}

// Start of row i of an upper triangular n x n matrix packed by rows (= its diagonal element).
inline std::size_t RowStart(std::int32_t n, std::int32_t i) {
  return static_cast<std::size_t>(i) * n - static_cast<std::size_t>(i) * (i - 1) / 2;
}

// A plane rotation, and the single number that encodes it for r1mpyq: sin itself when
// |sin| <= |cos|, else 1 / cos (or 1 when cos is too small for its reciprocal).
struct TRotation {
  double cos;
  double sin;
  double tau;
};

// The rotation that zeroes b against a: with it, -sin a + cos b = 0 (and cos a + sin b is the
// new a). Computed from the smaller of the two ratios.
TRotation Eliminating(double a, double b) {
  TRotation g;
  if (std::abs(a) >= std::abs(b)) {
    const double tan = b / a;
    g.cos = 0.5 / std::sqrt(0.25 + 0.25 * (tan * tan));
    g.sin = g.cos * tan;
    g.tau = g.sin;
  } else {
    const double cotan = a / b;
    g.sin = 0.5 / std::sqrt(0.25 + 0.25 * (cotan * cotan));
    g.cos = g.sin * cotan;
    g.tau = 1.0;
    if (std::abs(g.cos) * FLOAT_QXS_mp_MAXFLOAT > 1.0) g.tau = 1.0 / g.cos;
  }
  return g;
}

// The rotation that tau encodes (see TRotation).
TRotation Decoded(double tau) {
  TRotation g{0.0, 0.0, tau};
  if (std::abs(tau) > 1.0) {
    g.cos = 1.0 / tau;
    g.sin = std::sqrt(1.0 - g.cos * g.cos);
  } else {
    g.sin = tau;
    g.cos = std::sqrt(1.0 - g.sin * g.sin);
  }
  return g;
}

// Square.
inline double Sq(double v) { return v * v; }

}  // namespace

double enorm(std::int32_t n, const double* x) {
  double sLarge = 0.0, sMid = 0.0, sSmall = 0.0;  // the three sums of squares
  double largeMax = 0.0, smallMax = 0.0;          // their scales
  const double agiant = kRgiant / static_cast<double>(n);
  for (std::int32_t i = 0; i < n; ++i) {
    const double xabs = std::abs(x[i]);
    if (xabs > kRdwarf && xabs < agiant) {
      sMid = sMid + xabs * xabs;
    } else if (xabs > kRdwarf) {
      if (xabs > largeMax) {
        sLarge = 1.0 + sLarge * Sq(largeMax / xabs);
        largeMax = xabs;
      } else {
        sLarge = sLarge + Sq(xabs / largeMax);
      }
    } else if (xabs > smallMax) {
      sSmall = 1.0 + sSmall * Sq(smallMax / xabs);
      smallMax = xabs;
    } else if (xabs != 0.0) {
      sSmall = sSmall + Sq(xabs / smallMax);
    }
  }
  if (sLarge != 0.0) return largeMax * std::sqrt(sLarge + (sMid / largeMax) / largeMax);
  if (sMid != 0.0) {
    if (sMid >= smallMax) return std::sqrt(sMid * (1.0 + (smallMax / sMid) * (smallMax * sSmall)));
    return std::sqrt(smallMax * ((sMid / smallMax) + (smallMax * sSmall)));
  }
  return smallMax * std::sqrt(sSmall);
}

// Whether the Gauss-Newton step p of the model R p = -qtf (R upper triangular, packed by rows)
// has |diag p| <= bound; false when R is singular. w is work of n reals.
bool NewtonStepWithin(std::int32_t n, const double* r, const double* qtf, const double* diag,
                      double bound, double* w) {
  const std::size_t un = static_cast<std::size_t>(n);
  std::size_t l = un * (un + 1) / 2;  // one past the last row's start
  for (std::int32_t i = n - 1; i >= 0; --i) {
    l -= static_cast<std::size_t>(n - i);  // start of row i: R(i, i)
    double sum = -qtf[i];
    for (std::int32_t j = i + 1; j < n; ++j) sum -= r[l + static_cast<std::size_t>(j - i)] * w[j];
    if (r[l] == 0.0) return false;
    w[i] = sum / r[l];
  }
  for (std::int32_t j = 0; j < n; ++j) w[j] *= diag[j];
  return enorm(n, w) <= bound;
}

void dogleg(std::int32_t n, const double* r, std::int32_t /*lr*/, const double* diag,
            const double* qtb, double delta, double* x, double* wa1, double* wa2) {
  const double epsmch = FLOAT_QXS_mp_UROUND;

  // Gauss-Newton point by back substitution; a zero diagonal element is replaced by epsmch times
  // the largest magnitude of its column (or by epsmch).
  for (std::int32_t j = n - 1; j >= 0; --j) {
    const std::size_t jj = RowStart(n, j);
    double sum = 0.0;
    for (std::int32_t i = j + 1; i < n; ++i) sum = sum + r[jj + (i - j)] * x[i];
    double temp = r[jj];
    if (temp == 0.0) {
      for (std::int32_t i = 0; i <= j; ++i)
        temp = std::max(temp, std::abs(r[RowStart(n, i) + (j - i)]));
      temp = epsmch * temp;
      if (temp == 0.0) temp = epsmch;
    }
    x[j] = (qtb[j] - sum) / temp;
  }
  for (std::int32_t j = 0; j < n; ++j) {
    wa1[j] = 0.0;
    wa2[j] = diag[j] * x[j];
  }
  const double qnorm = enorm(n, wa2);
  if (qnorm <= delta) return;  // the Gauss-Newton point lies inside the trust region

  // Scaled gradient direction D^-1 R^T qtb.
  std::size_t l = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double temp = qtb[j];
    for (std::int32_t i = j; i < n; ++i) {
      wa1[i] = wa1[i] + r[l] * temp;
      ++l;
    }
    wa1[j] = wa1[j] / diag[j];
  }
  const double gnorm = enorm(n, wa1);
  double sgnorm = 0.0;  // distance to the minimiser along the scaled gradient
  double alpha = delta / qnorm;
  if (gnorm != 0.0) {
    for (std::int32_t j = 0; j < n; ++j) wa1[j] = (wa1[j] / gnorm) / diag[j];
    l = 0;
    for (std::int32_t j = 0; j < n; ++j) {
      double sum = 0.0;
      for (std::int32_t i = j; i < n; ++i) {
        sum = sum + r[l] * wa1[i];
        ++l;
      }
      wa2[j] = sum;
    }
    const double temp = enorm(n, wa2);
    sgnorm = (gnorm / temp) / temp;
    alpha = 0.0;
    if (sgnorm < delta) {
      // The point of the dogleg's second leg at distance delta.
      const double bnorm = enorm(n, qtb);
      const double dq = delta / qnorm;
      const double sd = sgnorm / delta;
      double t = (bnorm / gnorm) * (bnorm / qnorm) * sd;
      t = t - dq * Sq(sd) + std::sqrt(Sq(t - dq) + (1.0 - Sq(dq)) * (1.0 - Sq(sd)));
      alpha = (dq * (1.0 - Sq(sd))) / t;
    }
  }
  const double temp = (1.0 - alpha) * std::min(sgnorm, delta);
  for (std::int32_t j = 0; j < n; ++j) x[j] = temp * wa1[j] + alpha * x[j];
}

void fdjac1(fcn_nae F, std::int32_t m, std::int32_t n, const double* p, const double* q, double* x,
            const double* fvec, double* fjac, std::int32_t ldfjac, std::int32_t* iflag,
            std::int32_t ml, std::int32_t mu, double epsfcn, double* wa1, double* wa2) {
  const double epsmch = FLOAT_QXS_mp_UROUND;
  const double eps = std::sqrt(epsfcn > epsmch ? epsfcn : epsmch);
  auto step = [eps](double xj) {
    const double h = eps * std::abs(xj);
    return h == 0.0 ? eps : h;
  };
  *iflag = 0;
  const std::int64_t msum = static_cast<std::int64_t>(ml) + mu + 1;
  if (msum >= n) {
    for (std::int32_t j = 0; j < n; ++j) {
      const double temp = x[j];
      const double h = step(temp);
      x[j] = temp + h;
      *iflag = 0;
      F(&m, &n, p, q, x, wa1, iflag);
      x[j] = temp;  // a stop leaves x at the point where F was evaluated last
      if (*iflag == 2) return;
      if (!AllFinite(wa1, static_cast<std::size_t>(n))) {
        *iflag = kFdjacNotFinite;
        return;
      }
      for (std::int32_t i = 0; i < n; ++i) At(fjac, ldfjac, i, j) = (wa1[i] - fvec[i]) / h;
    }
    *iflag = 0;
    return;
  }
  // Banded: the columns k, k + msum, ... are perturbed together.
  const std::int32_t stride = static_cast<std::int32_t>(msum);
  for (std::int32_t k = 0; k < stride; ++k) {
    for (std::int32_t j = k; j < n; j += stride) {
      wa2[j] = x[j];
      x[j] = wa2[j] + step(wa2[j]);
    }
    *iflag = 0;
    F(&m, &n, p, q, x, wa1, iflag);
    if (*iflag == 2 || !AllFinite(wa1, static_cast<std::size_t>(n))) {
      for (std::int32_t j = k; j < n; j += stride) x[j] = wa2[j];
      if (*iflag != 2) *iflag = kFdjacNotFinite;
      return;
    }
    for (std::int32_t j = k; j < n; j += stride) {
      x[j] = wa2[j];
      const double h = step(wa2[j]);
      for (std::int32_t i = 0; i < n; ++i) {
        const bool inBand = i >= j - mu && i <= j + ml;
        At(fjac, ldfjac, i, j) = inBand ? (wa1[i] - fvec[i]) / h : 0.0;
      }
    }
  }
  *iflag = 0;
}

void qform(std::int32_t m, std::int32_t n, double* q, std::int32_t ldq, double* wa) {
  const std::int32_t minmn = std::min(m, n);
  for (std::int32_t j = 1; j < minmn; ++j)
    for (std::int32_t i = 0; i < j; ++i) At(q, ldq, i, j) = 0.0;
  for (std::int32_t j = n; j < m; ++j) {
    for (std::int32_t i = 0; i < m; ++i) At(q, ldq, i, j) = 0.0;
    At(q, ldq, j, j) = 1.0;
  }
  // Q = H_0 H_1 ... H_{minmn-1}, applied to the identity from the last reflection back.
  for (std::int32_t k = minmn - 1; k >= 0; --k) {
    for (std::int32_t i = k; i < m; ++i) {
      wa[i] = At(q, ldq, i, k);
      At(q, ldq, i, k) = 0.0;
    }
    At(q, ldq, k, k) = 1.0;
    if (wa[k] == 0.0) continue;
    for (std::int32_t j = k; j < m; ++j) {
      double sum = 0.0;
      for (std::int32_t i = k; i < m; ++i) sum = sum + At(q, ldq, i, j) * wa[i];
      const double temp = sum / wa[k];
      for (std::int32_t i = k; i < m; ++i) At(q, ldq, i, j) = At(q, ldq, i, j) - temp * wa[i];
    }
  }
}

void qrfac(std::int32_t m, std::int32_t n, double* a, std::int32_t lda, bool pivot,
           std::int32_t* ipvt, std::int32_t /*lipvt*/, double* rdiag, double* acnorm, double* wa) {
  const double epsmch = FLOAT_QXS_mp_UROUND;
  for (std::int32_t j = 0; j < n; ++j) {
    acnorm[j] = enorm(m, &At(a, lda, 0, j));
    rdiag[j] = acnorm[j];
    wa[j] = rdiag[j];
    if (pivot) ipvt[j] = j + 1;
  }
  const std::int32_t minmn = std::min(m, n);
  for (std::int32_t j = 0; j < minmn; ++j) {
    if (pivot) {
      // The remaining column of largest norm moves into place j.
      std::int32_t kmax = j;
      for (std::int32_t k = j; k < n; ++k)
        if (rdiag[k] > rdiag[kmax]) kmax = k;
      if (kmax != j) {
        for (std::int32_t i = 0; i < m; ++i) std::swap(At(a, lda, i, j), At(a, lda, i, kmax));
        rdiag[kmax] = rdiag[j];
        wa[kmax] = wa[j];
        std::swap(ipvt[j], ipvt[kmax]);
      }
    }
    // Householder vector v (stored over column j, v_j = 1 + |a_j| / ajnorm) that maps the
    // column's tail to -ajnorm e_j.
    double ajnorm = enorm(m - j, &At(a, lda, j, j));
    if (ajnorm != 0.0) {
      if (At(a, lda, j, j) < 0.0) ajnorm = -ajnorm;
      for (std::int32_t i = j; i < m; ++i) At(a, lda, i, j) = At(a, lda, i, j) / ajnorm;
      At(a, lda, j, j) = At(a, lda, j, j) + 1.0;
      for (std::int32_t k = j + 1; k < n; ++k) {
        double sum = 0.0;
        for (std::int32_t i = j; i < m; ++i) sum = sum + At(a, lda, i, j) * At(a, lda, i, k);
        const double temp = sum / At(a, lda, j, j);
        for (std::int32_t i = j; i < m; ++i)
          At(a, lda, i, k) = At(a, lda, i, k) - temp * At(a, lda, i, j);
        if (pivot && rdiag[k] != 0.0) {
          // Downdate the remaining norm; recompute it when cancellation has eaten its digits.
          const double t = At(a, lda, j, k) / rdiag[k];
          rdiag[k] = rdiag[k] * std::sqrt(std::max(0.0, 1.0 - t * t));
          if (!(0.05 * Sq(rdiag[k] / wa[k]) > epsmch)) {
            rdiag[k] = enorm(m - j - 1, &At(a, lda, j + 1, k));
            wa[k] = rdiag[k];
          }
        }
      }
    }
    rdiag[j] = -ajnorm;
  }
}

void r1mpyq(std::int32_t m, std::int32_t n, double* a, std::int32_t lda, const double* v,
            const double* w) {
  const std::int32_t last = n - 1;
  for (std::int32_t j = last - 1; j >= 0; --j) {
    const TRotation g = Decoded(v[j]);
    for (std::int32_t i = 0; i < m; ++i) {
      const double temp = g.cos * At(a, lda, i, j) - g.sin * At(a, lda, i, last);
      At(a, lda, i, last) = g.sin * At(a, lda, i, j) + g.cos * At(a, lda, i, last);
      At(a, lda, i, j) = temp;
    }
  }
  for (std::int32_t j = 0; j < last; ++j) {
    const TRotation g = Decoded(w[j]);
    for (std::int32_t i = 0; i < m; ++i) {
      const double temp = g.cos * At(a, lda, i, j) + g.sin * At(a, lda, i, last);
      At(a, lda, i, last) = -g.sin * At(a, lda, i, j) + g.cos * At(a, lda, i, last);
      At(a, lda, i, j) = temp;
    }
  }
}

void r1updt(std::int32_t m, std::int32_t n, double* s, std::int32_t /*ls*/, const double* u,
            double* v, double* w, bool* sing) {
  const std::int32_t last = n - 1;
  auto colStart = [m](std::int32_t j) {
    return static_cast<std::size_t>(j) * m - static_cast<std::size_t>(j) * (j - 1) / 2;
  };
  // w := the last column of S (from its diagonal down).
  std::size_t l = colStart(last);
  for (std::int32_t i = last; i < m; ++i) w[i] = s[l++];

  // Rotate v into a multiple of e_last; the rotations, applied to S, leave a spike in w.
  for (std::int32_t j = last - 1; j >= 0; --j) {
    w[j] = 0.0;
    if (v[j] == 0.0) continue;
    const TRotation g = Eliminating(v[last], v[j]);
    v[last] = g.sin * v[j] + g.cos * v[last];
    v[j] = g.tau;
    l = colStart(j);
    for (std::int32_t i = j; i < m; ++i) {
      const double temp = g.cos * s[l] - g.sin * w[i];
      w[i] = g.sin * s[l] + g.cos * w[i];
      s[l] = temp;
      ++l;
    }
  }
  for (std::int32_t i = 0; i < m; ++i) w[i] = w[i] + v[last] * u[i];

  // Eliminate the spike.
  *sing = false;
  for (std::int32_t j = 0; j < last; ++j) {
    const std::size_t jj = colStart(j);
    if (w[j] != 0.0) {
      const TRotation g = Eliminating(s[jj], w[j]);
      l = jj;
      for (std::int32_t i = j; i < m; ++i) {
        const double temp = g.cos * s[l] + g.sin * w[i];
        w[i] = -g.sin * s[l] + g.cos * w[i];
        s[l] = temp;
        ++l;
      }
      w[j] = g.tau;
    }
    if (s[jj] == 0.0) *sing = true;
  }
  // w goes back into the last column of S.
  l = colStart(last);
  for (std::int32_t i = last; i < m; ++i) s[l++] = w[i];
  if (s[colStart(last)] == 0.0) *sing = true;
}

}  // namespace mathqxs::minpack

namespace {

using namespace mathqxs::minpack;

// The method's settings and counters of one call.
struct TControls {
  double xtol;
  std::int32_t maxfev;
  std::int32_t ml, mu;
  double epsfcn;
  std::int32_t mode;
  double factor;
  std::int32_t nprint;
};

// True when the arguments are ones the method can take.
bool ArgumentsOk(std::int32_t n, const TControls& c, const double* diag, std::int32_t ldfjac,
                 std::int32_t lr) {
  if (n <= 0 || !(c.xtol >= 0.0) || !std::isfinite(c.xtol) || c.maxfev <= 0 || c.ml < 0 || c.mu < 0 || !(c.factor > 0.0))
    return false;
  if (std::isnan(c.epsfcn)) return false;
  if (ldfjac < n || lr < static_cast<std::int64_t>(n) * (n + 1) / 2) return false;
  if (c.mode == 2)
    for (std::int32_t j = 0; j < n; ++j)
      if (!(diag[j] > 0.0)) return false;
  return true;
}

}  // namespace

void MINPACK_QXS_mp_c05ncs(fcn_nae F, const int32_t* m, const int32_t* n, const double* p,
                           const double* q, double* x, double* fvec, const double* xtol,
                           const int32_t* maxfev, const int32_t* ml, const int32_t* mu,
                           const double* epsfcn, double* diag, const int32_t* mode,
                           const double* factor, const int32_t* nprint, int32_t* info,
                           int32_t* nfev, double* fjac, const int32_t* ldfjac, double* r,
                           const int32_t* lr, double* qtf, double* wa1, double* wa2, double* wa3,
                           double* wa4) noexcept {
  constexpr double p1 = 0.1, p5 = 0.5, p001 = 0.001, p0001 = 1.0e-4;
  constexpr double kRoundingLevel = 10.0;  // |F| <= this * UROUND |J| |x|: F is noise
  const double epsmch = FLOAT_QXS_mp_UROUND;
  const TControls c{*xtol, *maxfev, *ml, *mu, *epsfcn, *mode, *factor, *nprint};
  const std::int32_t nn = *n;
  const std::int32_t ld = *ldfjac;
  *info = 1;
  *nfev = 0;
  if (!ArgumentsOk(nn, c, diag, ld, *lr)) return;

  // One evaluation of F at xx into fv, counted; true when F asked to stop.
  auto evaluate = [&](const double* xx, double* fv) {
    std::int32_t status = 0;
    F(m, n, p, q, xx, fv, &status);
    ++*nfev;
    return status == 2;
  };
  // The call of F at x for the caller to look at (nprint > 0); true when F asked to stop.
  auto printCall = [&]() {
    std::int32_t status = 0;
    F(m, n, p, q, x, fvec, &status);
    return status == 2;
  };

  if (evaluate(x, fvec)) {
    *info = 2;
    return;
  }
  if (!mathqxs::AllFinite(fvec, static_cast<std::size_t>(nn))) {
    *info = kC05ncsNotFinite;
    return;
  }
  double fnorm = enorm(nn, fvec);
  const std::int32_t msum = static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(c.ml) + c.mu + 1, nn));
  std::int32_t iter = 1, ncsuc = 0, ncfail = 0, nslow1 = 0, nslow2 = 0;
  double delta = 0.0, xnorm = 0.0;
  bool lastTrial = false;  // the next trial ends the run (see below)
  double jnorm = 0.0;      // Frobenius norm of the last difference Jacobian
  std::int32_t nonFinite = 0;  // trials in a row at which F was not a finite number

  while (*info == 1) {
    // A new Jacobian, factored as Q R.
    bool jeval = true;
    std::int32_t iflag = 0;
    fdjac1(F, *m, nn, p, q, x, fvec, fjac, ld, &iflag, c.ml, c.mu, c.epsfcn, wa1, wa2);
    *nfev += msum;
    if (iflag == 2) {
      *info = 2;
      return;
    }
    if (iflag == kFdjacNotFinite) {
      *info = kC05ncsNotFinite;
      break;
    }
    qrfac(nn, nn, fjac, ld, false, nullptr, 1, wa1, wa2, wa3);
    jnorm = enorm(nn, wa2);  // wa2: the norms of J's columns
    if (iter == 1) {
      if (c.mode != 2)
        for (std::int32_t j = 0; j < nn; ++j) diag[j] = wa2[j] != 0.0 ? wa2[j] : 1.0;
      for (std::int32_t j = 0; j < nn; ++j) wa3[j] = diag[j] * x[j];
      xnorm = enorm(nn, wa3);
      delta = c.factor * xnorm;
      if (delta == 0.0) delta = c.factor;
    }
    // qtf := Q^T fvec, with the reflections still in the lower part of fjac.
    for (std::int32_t i = 0; i < nn; ++i) qtf[i] = fvec[i];
    for (std::int32_t j = 0; j < nn; ++j) {
      const double ajj = At(fjac, ld, j, j);
      if (ajj == 0.0) continue;
      double sum = 0.0;
      for (std::int32_t i = j; i < nn; ++i) sum = sum + At(fjac, ld, i, j) * qtf[i];
      const double temp = -sum / ajj;
      for (std::int32_t i = j; i < nn; ++i) qtf[i] = qtf[i] + At(fjac, ld, i, j) * temp;
    }
    // R into r, packed by rows.
    bool sing = false;
    for (std::int32_t j = 0; j < nn; ++j) {
      std::size_t l = static_cast<std::size_t>(j);
      for (std::int32_t i = 0; i < j; ++i) {
        r[l] = At(fjac, ld, i, j);
        l += static_cast<std::size_t>(nn - 1 - i);
      }
      r[l] = wa1[j];
      if (wa1[j] == 0.0) sing = true;
    }
    qform(nn, nn, fjac, ld, wa1);
    if (c.mode != 2)
      for (std::int32_t j = 0; j < nn; ++j) diag[j] = std::max(diag[j], wa2[j]);

    // A fresh Jacobian whose Newton step from x lies within the tolerance: x is the root. (On a
    // linear system, the first Jacobian after the step to the root.)
    if (iter > 1 && NewtonStepWithin(nn, r, qtf, diag, c.xtol * xnorm, wa3)) {
      *info = 0;
      break;
    }

    // Steps with this Jacobian and its Broyden updates, until two fail in a row.
    for (;;) {
      if (c.nprint > 0 && (iter - 1) % c.nprint == 0 && printCall()) {
        *info = 2;
        return;
      }
      dogleg(nn, r, *lr, diag, qtf, delta, wa1, wa2, wa3);
      for (std::int32_t j = 0; j < nn; ++j) {
        wa1[j] = -wa1[j];
        wa2[j] = x[j] + wa1[j];
        wa3[j] = diag[j] * wa1[j];
      }
      const double pnorm = enorm(nn, wa3);
      if (iter == 1) delta = std::min(delta, pnorm);
      if (evaluate(wa2, wa4)) {
        *info = 2;
        return;
      }
      // F is no number at the trial point: the step is not taken and the next one, from the
      // same model, is half as long, until F is finite or the halvings are used up (x is then
      // the last point where F was finite). No update is made from such a trial.
      if (!mathqxs::AllFinite(wa4, static_cast<std::size_t>(nn))) {
        lastTrial = false;
        if (++nonFinite > mathqxs::kNonFiniteHalvings) {
          *info = kC05ncsNotFinite;
          break;
        }
        if (*nfev >= c.maxfev) {
          *info = -6;
          break;
        }
        delta = p5 * pnorm;
        continue;
      }
      nonFinite = 0;
      const double fnorm1 = enorm(nn, wa4);
      double actred = -1.0;  // actual relative reduction of |F|
      if (fnorm1 < fnorm) actred = 1.0 - Sq(fnorm1 / fnorm);
      // wa3 := qtf + R p, the linear model at the trial point in Q's coordinates.
      std::size_t l = 0;
      for (std::int32_t i = 0; i < nn; ++i) {
        double sum = 0.0;
        for (std::int32_t j = i; j < nn; ++j) {
          sum = sum + r[l] * wa1[j];
          ++l;
        }
        wa3[i] = qtf[i] + sum;
      }
      const double temp = enorm(nn, wa3);
      double prered = 0.0;  // predicted relative reduction
      if (temp < fnorm) prered = 1.0 - Sq(temp / fnorm);
      double ratio = 0.0;
      if (prered > 0.0) ratio = actred / prered;

      // The step bound follows how well the model predicted.
      if (ratio < p1) {
        ncsuc = 0;
        ++ncfail;
        delta = p5 * delta;
      } else {
        ncfail = 0;
        ++ncsuc;
        if (ratio >= p5 || ncsuc > 1) delta = std::max(delta, pnorm / p5);
        if (std::abs(ratio - 1.0) <= p1) delta = pnorm / p5;
      }
      if (ratio >= p0001) {  // the step is taken
        for (std::int32_t j = 0; j < nn; ++j) {
          x[j] = wa2[j];
          wa2[j] = diag[j] * x[j];
          fvec[j] = wa4[j];
        }
        xnorm = enorm(nn, wa2);
        fnorm = fnorm1;
        ++iter;
      }
      ++nslow1;
      if (actred >= p001) nslow1 = 0;
      if (jeval) ++nslow2;
      if (actred >= p1) nslow2 = 0;

      // The last trial (see below) ends the run when it bore the model out: it was taken and
      // reduced |F| as predicted, or |F| is at the rounding level of its terms, about UROUND
      // |J| |x| with J the last difference Jacobian (the updates from steps this small are
      // noise), where reductions are noise too. Otherwise the run goes on as before.
      const bool confirmed =
          lastTrial && ((ratio >= p0001 && std::abs(ratio - 1.0) <= p1) ||
                        fnorm <= kRoundingLevel * epsmch * jnorm * enorm(nn, x));
      lastTrial = false;

      // End tests, each overriding the one before.
      if (delta <= c.xtol * xnorm || fnorm == 0.0 || confirmed) {
        *info = 0;
        break;
      }
      // A trial that did not reduce |F| from a point whose updated model puts the root within
      // the tolerance: x may be that root, at the rounding level of F, where the reductions are
      // noise and the trust region would only shrink from here, a halving at a time, at one
      // evaluation each. A fresh Jacobian decides (below). wa2 (the rejected trial point) is
      // free as work.
      if (ratio < p0001 && !jeval && NewtonStepWithin(nn, r, qtf, diag, c.xtol * xnorm, wa2))
        break;
      if (*nfev >= c.maxfev) *info = -6;
      if (delta <= epsmch * xnorm) *info = -3;
      if (nslow2 == 5) *info = -4;
      if (nslow1 == 10) *info = -5;
      // No progress is possible at a root already found: F at rounding level leaves the
      // reductions to noise. A Gauss-Newton step of the current model within the tolerance says
      // that x is that root.
      if ((*info == -3 || *info == -4 || *info == -5) &&
          NewtonStepWithin(nn, r, qtf, diag, c.xtol * xnorm, wa3))
        *info = 0;
      if (*info != 1) break;
      if (ncfail == 2) break;  // a new Jacobian

      // Broyden's rank-one update of Q R, and of qtf when the step was taken.
      for (std::int32_t j = 0; j < nn; ++j) {
        double sum = 0.0;
        for (std::int32_t i = 0; i < nn; ++i) sum = sum + At(fjac, ld, i, j) * wa4[i];
        wa2[j] = (sum - wa3[j]) / pnorm;
        wa1[j] = diag[j] * ((diag[j] * wa1[j]) / pnorm);
        if (ratio >= p0001) qtf[j] = sum;
      }
      r1updt(nn, nn, r, *lr, wa1, wa2, wa3, &sing);
      r1mpyq(nn, nn, fjac, ld, wa2, wa3);
      r1mpyq(1, nn, qtf, 1, wa2, wa3);
      jeval = false;

      // A step taken whose reduction of |F| the model predicted (within p1), after which the
      // updated model's own Newton step lies within the tolerance: the model puts the root
      // within the tolerance, and the next trial, that step, is the last when it bears the
      // model out (above). On a linear system the run then ends after the difference Jacobian
      // and two steps, with |F| at rounding level, where waiting for the bound test would cost
      // an evaluation a halving of the trust region. wa1 is free.
      if (ratio >= p0001 && std::abs(ratio - 1.0) <= p1 &&
          NewtonStepWithin(nn, r, qtf, diag, c.xtol * xnorm, wa1)) {
        if (fnorm <= kRoundingLevel * epsmch * jnorm * enorm(nn, x)) {
          *info = 0;  // |F| is at rounding level already: that trial could only confirm it
          break;
        }
        lastTrial = true;
      }
    }
  }
  if (c.nprint > 0 && printCall()) *info = 2;
}
