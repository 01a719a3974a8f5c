// The building blocks of the hybrid method, checked by what they must satisfy: the norm's three
// ranges, Q R with and without column pivoting, the rank-one update of packed factors and its
// rotations, the dogleg step inside and on the trust region, and the banded difference Jacobian.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/minpack/minpack_qxs_impl.h"
#include "mathqxs.h"

namespace {

using namespace mathqxs::minpack;

double At(const std::vector<double>& a, int32_t ld, int32_t i, int32_t j) { return a[j * ld + i]; }

// Reference norm in extended precision with scaling.
double ReferenceNorm(const std::vector<double>& x) {
  long double big = 0.0L;
  for (double v : x) big = std::max(big, std::abs(static_cast<long double>(v)));
  if (big == 0.0L) return 0.0;
  long double s = 0.0L;
  for (double v : x) s += (v / big) * (v / big);
  return static_cast<double>(big * std::sqrt(s));
}

TEST(Enorm, AllThreeRanges) {
  const std::vector<std::vector<double>> cases = {
      {3.0, 4.0},
      {1e-200, -1e-200, 3e-201},     // small components only
      {1e200, 1e200, -3e199},        // large components only
      {1e200, 1.0, 1e-200},          // large with the others
      {5e-20, 5e-20, 5e-20, 5e-20},  // between the published and our small threshold
      {1.0, 5e-20, 1e-30},           // intermediate with small ones
      {0.0, 0.0},
  };
  for (const auto& x : cases) {
    const double norm = enorm(static_cast<int32_t>(x.size()), x.data());
    EXPECT_NEAR(norm, ReferenceNorm(x), 4e-16 * ReferenceNorm(x)) << x[0];
  }
}

// A 5 x 4 matrix of rank 3 (its last column is the sum of the first two).
std::vector<double> RankThree() {
  std::vector<double> a = {1, 2, 0, 4, -1, 3, -1, 2, 0, 5, 0.5, 0.5, -2, 1, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) a[15 + i] = a[i] + a[5 + i];
  return a;
}

// Q R reproduces the (permuted) matrix, Q is orthogonal, the column norms come back, and with
// pivoting |R_jj| does not increase and the rank deficiency shows in the last diagonal element.
TEST(Qrfac, FactorsWithAndWithoutPivoting) {
  const int32_t m = 5, n = 4;
  for (bool pivot : {false, true}) {
    const std::vector<double> a0 = RankThree();
    std::vector<double> a = a0;
    std::vector<int32_t> ipvt(n);
    std::vector<double> rdiag(n), acnorm(n), wa(m);
    qrfac(m, n, a.data(), m, pivot, ipvt.data(), n, rdiag.data(), acnorm.data(), wa.data());
    for (int32_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (int32_t i = 0; i < m; ++i) s += At(a0, m, i, j) * At(a0, m, i, j);
      EXPECT_NEAR(acnorm[j], std::sqrt(s), 1e-14);
    }
    // R: strict upper triangle from a, diagonal from rdiag.
    std::vector<double> r(n * n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < j; ++i) r[j * n + i] = At(a, m, i, j);
      r[j * n + j] = rdiag[j];
    }
    std::vector<double> q(m * m, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) q[j * m + i] = At(a, m, i, j);
    qform(m, n, q.data(), m, wa.data());
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < m; ++j) {
        double dot = 0.0;
        for (int32_t k = 0; k < m; ++k) dot += At(q, m, k, i) * At(q, m, k, j);
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-14);
      }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t col = pivot ? ipvt[j] - 1 : j;
      for (int32_t i = 0; i < m; ++i) {
        double qr = 0.0;
        for (int32_t k = 0; k < n; ++k) qr += At(q, m, i, k) * r[j * n + k];
        EXPECT_NEAR(qr, At(a0, m, i, col), 1e-13) << pivot << " " << i << "," << j;
      }
    }
    if (pivot) {
      for (int32_t j = 1; j < n; ++j) EXPECT_LE(std::abs(rdiag[j]), std::abs(rdiag[j - 1]) + 1e-14);
      EXPECT_LT(std::abs(rdiag[n - 1]), 1e-13);
    }
  }
}

// (S + u v^T) Q is lower trapezoidal for the rotations r1updt finds, and its result is the new S:
// applying the encoded rotations with r1mpyq to the dense S + u v^T gives the packed result.
TEST(R1updt, RotationsMakeTheUpdateTrapezoidal) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (int32_t n : {1, 2, 5}) {
    const int32_t m = n + 2;
    const int32_t ls = n * (2 * m - n + 1) / 2;
    std::vector<double> s(ls), u(m), v(n), w(m);
    for (double& x : s) x = d(rng);
    for (double& x : u) x = d(rng);
    for (double& x : v) x = d(rng);
    // The dense S + u v^T.
    std::vector<double> dense(m * n, 0.0);
    int32_t l = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j; i < m; ++i) dense[j * m + i] = s[l++];
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) dense[j * m + i] += u[i] * v[j];
    bool sing = true;
    r1updt(m, n, s.data(), ls, u.data(), v.data(), w.data(), &sing);
    EXPECT_FALSE(sing);
    r1mpyq(m, n, dense.data(), m, v.data(), w.data());
    l = 0;
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < j; ++i) EXPECT_NEAR(dense[j * m + i], 0.0, 1e-14) << n;
      for (int32_t i = j; i < m; ++i) EXPECT_NEAR(dense[j * m + i], s[l++], 1e-14) << n;
    }
  }
}

// R (3 x 3, packed by rows), diag, qtb: with a large bound the step is the Gauss-Newton point
// R^-1 qtb; with a small one it lies on |diag x| = delta and still lowers |R x - qtb|.
TEST(Dogleg, InsideAndOnTheTrustRegion) {
  const int32_t n = 3;
  const std::vector<double> r = {2.0, 1.0, -1.0, 3.0, 0.5, 4.0};  // rows (2 1 -1), (3 .5), (4)
  const std::vector<double> diag = {1.0, 2.0, 0.5};
  const std::vector<double> qtb = {1.0, -2.0, 8.0};
  std::vector<double> x(n), wa1(n), wa2(n);
  dogleg(n, r.data(), 6, diag.data(), qtb.data(), 1e6, x.data(), wa1.data(), wa2.data());
  EXPECT_NEAR(x[2], 2.0, 1e-15);
  EXPECT_NEAR(x[1], (-2.0 - 0.5 * 2.0) / 3.0, 1e-15);
  EXPECT_NEAR(x[0], (1.0 - x[1] + 2.0) / 2.0, 1e-15);

  auto residual = [&](const std::vector<double>& p) {
    const double r0 = 2.0 * p[0] + p[1] - p[2] - qtb[0];
    const double r1 = 3.0 * p[1] + 0.5 * p[2] - qtb[1];
    const double r2 = 4.0 * p[2] - qtb[2];
    return std::sqrt(r0 * r0 + r1 * r1 + r2 * r2);
  };
  for (double delta : {0.05, 0.5, 1.2}) {
    dogleg(n, r.data(), 6, diag.data(), qtb.data(), delta, x.data(), wa1.data(), wa2.data());
    const double dx = std::hypot(diag[0] * x[0], diag[1] * x[1], diag[2] * x[2]);
    EXPECT_NEAR(dx, delta, 1e-14 * delta) << delta;
    EXPECT_LT(residual(x), residual({0.0, 0.0, 0.0})) << delta;
  }
}

// fdjac1 on a tridiagonal system: the banded form (ml = mu = 1, three evaluations) gives the dense
// form's elements inside the band and zeros outside.
int32_t jacCalls = 0;
void Tridiagonal(const int32_t*, const int32_t* n, const double*, const double*, const double* x,
                 double* f, int32_t*) {
  ++jacCalls;
  for (int32_t i = 0; i < *n; ++i) {
    const double xl = i > 0 ? x[i - 1] : 0.0;
    const double xr = i < *n - 1 ? x[i + 1] : 0.0;
    f[i] = (3.0 - 2.0 * x[i]) * x[i] - xl - 2.0 * xr + 1.0;
  }
}

TEST(Fdjac1, BandedEqualsDenseInsideTheBand) {
  const int32_t n = 7;
  std::vector<double> x = {-1.0, 0.5, 2.0, 0.0, -3.0, 1e-3, 4.0};
  std::vector<double> fvec(n), wa1(n), wa2(n), dense(n * n), banded(n * n, 99.0);
  int32_t status = 0;
  Tridiagonal(nullptr, &n, nullptr, nullptr, x.data(), fvec.data(), &status);
  int32_t iflag = 0;
  jacCalls = 0;
  fdjac1(Tridiagonal, 0, n, nullptr, nullptr, x.data(), fvec.data(), dense.data(), n, &iflag, n - 1,
         n - 1, 0.0, wa1.data(), wa2.data());
  EXPECT_EQ(jacCalls, n);
  jacCalls = 0;
  fdjac1(Tridiagonal, 0, n, nullptr, nullptr, x.data(), fvec.data(), banded.data(), n, &iflag, 1, 1,
         0.0, wa1.data(), wa2.data());
  EXPECT_EQ(jacCalls, 3);
  EXPECT_EQ(iflag, 0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      if (std::abs(i - j) <= 1)
        EXPECT_EQ(banded[j * n + i], dense[j * n + i]) << i << "," << j;
      else
        EXPECT_EQ(banded[j * n + i], 0.0) << i << "," << j;
    }
  EXPECT_EQ(x[3], 0.0);  // every component restored
}

}  // namespace
