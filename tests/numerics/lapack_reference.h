// Reference routines for the tests of the numerical library: LAPACK through its Fortran
// entries (character arguments carry a trailing hidden length), and a small dense matrix
// stored by columns with a padded leading dimension, to show that nothing is written there.
#ifndef QX_TESTS_NUMERICS_LAPACK_REFERENCE_H
#define QX_TESTS_NUMERICS_LAPACK_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

extern "C" {
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, std::size_t jobu_len,
             std::size_t jobvt_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work,
             const int* lwork, int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a,
            const int* lda, double* b, const int* ldb, double* work, const int* lwork, int* info,
            std::size_t trans_len);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda,
             const double* tau, double* work, const int* lwork, int* info);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, std::size_t norm_len);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t norm_len);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* wr, double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr,
            double* work, const int* lwork, int* info, std::size_t jobvl_len,
            std::size_t jobvr_len);
}

namespace mathqxs_test {

constexpr double kPad = -777.25;  // fills the rows beyond the matrix; no routine may write there

// An m x n matrix stored by columns with leading dimension ld >= m; indices from 0.
struct TDense {
  int32_t m = 0;
  int32_t n = 0;
  int32_t ld = 0;
  std::vector<double> v;

  TDense() = default;
  TDense(int32_t rows, int32_t cols, int32_t lead = 0)
      : m(rows),
        n(cols),
        ld(lead > 0 ? lead : std::max(rows, 1)),
        v(std::size_t(ld) * std::max(cols, 1), kPad) {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) at(i, j) = 0.0;
  }
  // From rows written out as in mathematics.
  static TDense Rows(int32_t rows, int32_t cols, std::initializer_list<double> values,
                     int32_t lead = 0) {
    TDense a(rows, cols, lead);
    auto it = values.begin();
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) a.at(i, j) = *it++;
    return a;
  }
  static TDense Diagonal(std::initializer_list<double> d) {
    const auto k = static_cast<int32_t>(d.size());
    TDense a(k, k);
    int32_t i = 0;
    for (double x : d) a.at(i, i) = x, ++i;
    return a;
  }
  static TDense Identity(int32_t k) {
    TDense a(k, k);
    for (int32_t i = 0; i < k; ++i) a.at(i, i) = 1.0;
    return a;
  }
  static TDense Random(std::mt19937_64& rng, int32_t rows, int32_t cols, int32_t lead = 0) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    TDense a(rows, cols, lead);
    for (int32_t j = 0; j < cols; ++j)
      for (int32_t i = 0; i < rows; ++i) a.at(i, j) = u(rng);
    return a;
  }
  // A random symmetric positive definite matrix B^T B + k I.
  static TDense RandomSpd(std::mt19937_64& rng, int32_t k) {
    const TDense b = Random(rng, k, k);
    TDense a = b.Transposed().Times(b);
    for (int32_t i = 0; i < k; ++i) a.at(i, i) += k;
    return a;
  }

  double& at(int32_t i, int32_t j) { return v[std::size_t(j) * ld + i]; }
  double at(int32_t i, int32_t j) const { return v[std::size_t(j) * ld + i]; }
  double* data() { return v.data(); }
  const double* data() const { return v.data(); }

  // The same values with leading dimension m (the wrappers' dense layout).
  TDense Dense() const {
    TDense d(m, n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) d.at(i, j) = at(i, j);
    return d;
  }
  TDense Transposed() const {
    TDense t(n, m);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) t.at(j, i) = at(i, j);
    return t;
  }
  TDense Times(const TDense& b) const {
    TDense c(m, b.n);
    for (int32_t j = 0; j < b.n; ++j)
      for (int32_t k = 0; k < n; ++k)
        for (int32_t i = 0; i < m; ++i) c.at(i, j) += at(i, k) * b.at(k, j);
    return c;
  }
  std::vector<double> Times(const std::vector<double>& x) const {
    std::vector<double> y(std::size_t(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) y[i] += at(i, j) * x[j];
    return y;
  }
  // Upper triangle (diagonal included) only, the rest zero.
  TDense Upper() const {
    TDense r(m, n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i <= std::min(j, m - 1); ++i) r.at(i, j) = at(i, j);
    return r;
  }
  double MaxAbs() const {
    double d = 0.0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) d = std::max(d, std::fabs(at(i, j)));
    return d;
  }
  bool PaddingIntact() const {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = m; i < ld; ++i)
        if (at(i, j) != kPad) return false;
    return true;
  }
};

inline double MaxAbsDiff(const TDense& a, const TDense& b) {
  double d = 0.0;
  for (int32_t j = 0; j < a.n; ++j)
    for (int32_t i = 0; i < a.m; ++i) d = std::max(d, std::fabs(a.at(i, j) - b.at(i, j)));
  return d;
}

inline double MaxAbsDiff(const std::vector<double>& x, const std::vector<double>& y) {
  double d = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) d = std::max(d, std::fabs(x[i] - y[i]));
  return d;
}

inline double MaxAbs(const std::vector<double>& x) {
  double d = 0.0;
  for (double v : x) d = std::max(d, std::fabs(v));
  return d;
}

// Singular values of a by LAPACK's dgesvd, descending.
inline std::vector<double> LapackSingularValues(TDense a) {
  const int k = std::min(a.m, a.n);
  std::vector<double> s(std::size_t(std::max(k, 1)));
  double dummy = 0.0;
  const int one = 1;
  int lwork = -1;
  int info = 0;
  double query = 0.0;
  dgesvd_("N", "N", &a.m, &a.n, a.data(), &a.ld, s.data(), &dummy, &one, &dummy, &one, &query,
          &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(std::size_t(std::max(lwork, 1)));
  dgesvd_("N", "N", &a.m, &a.n, a.data(), &a.ld, s.data(), &dummy, &one, &dummy, &one, work.data(),
          &lwork, &info, 1, 1);
  s.resize(std::size_t(k));
  return s;
}

// A random k x k orthogonal matrix: the Q factor of a matrix of normal deviates (dgeqrf, dorgqr).
inline TDense RandomOrthogonal(std::mt19937_64& rng, int k) {
  std::normal_distribution<double> normal;
  TDense q(k, k);
  for (double& x : q.v) x = normal(rng);
  std::vector<double> tau(static_cast<std::size_t>(k));
  int lwork = 64 * k;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int info = 0;
  dgeqrf_(&k, &k, q.data(), &q.ld, tau.data(), work.data(), &lwork, &info);
  dorgqr_(&k, &k, &k, q.data(), &q.ld, tau.data(), work.data(), &lwork, &info);
  return q;
}

// A random m x n matrix U diag(sigma) V^T with random orthogonal U, V and min(m, n) singular
// values spaced evenly in their logarithm from 1 down to 1 / cond.
inline TDense RandomWithCondition(std::mt19937_64& rng, int m, int n, double cond) {
  const int k = std::min(m, n);
  const TDense u = RandomOrthogonal(rng, m);
  const TDense v = RandomOrthogonal(rng, n);
  TDense us(m, k);
  for (int l = 0; l < k; ++l) {
    const double sigma = k == 1 ? 1.0 : std::pow(cond, -double(l) / (k - 1));
    for (int i = 0; i < m; ++i) us.at(i, l) = u.at(i, l) * sigma;
  }
  TDense vk(n, k);
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < n; ++j) vk.at(j, l) = v.at(j, l);
  return us.Times(vk.Transposed());
}

// Inverse of a general square matrix by LAPACK's dgetrf and dgetri.
inline TDense LapackInverse(TDense a) {
  std::vector<int> ipiv(std::size_t(a.n));
  int info = 0;
  dgetrf_(&a.n, &a.n, a.data(), &a.ld, ipiv.data(), &info);
  int lwork = 64 * a.n;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgetri_(&a.n, a.data(), &a.ld, ipiv.data(), work.data(), &lwork, &info);
  return a;
}

// Eigenvalues of a symmetric matrix (lower triangle read) by LAPACK's dsyev, ascending.
inline std::vector<double> LapackSymmetricEigenvalues(TDense a) {
  std::vector<double> w(std::size_t(a.n));
  int lwork = -1;
  int info = 0;
  double query = 0.0;
  dsyev_("N", "L", &a.n, a.data(), &a.ld, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(std::size_t(std::max(lwork, 1)));
  dsyev_("N", "L", &a.n, a.data(), &a.ld, w.data(), work.data(), &lwork, &info, 1, 1);
  return w;
}

// Eigenvalues of a general matrix by LAPACK's dgeev (no vectors): real and imaginary parts.
struct TEigenvalues {
  std::vector<double> re, im;
};

inline TEigenvalues LapackGeneralEigenvalues(TDense a) {
  TEigenvalues w{std::vector<double>(std::size_t(a.n)), std::vector<double>(std::size_t(a.n))};
  double dummy = 0.0;
  const int one = 1;
  int lwork = -1;
  int info = 0;
  double query = 0.0;
  dgeev_("N", "N", &a.n, a.data(), &a.ld, w.re.data(), w.im.data(), &dummy, &one, &dummy, &one,
         &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(std::size_t(std::max(lwork, 1)));
  dgeev_("N", "N", &a.n, a.data(), &a.ld, w.re.data(), w.im.data(), &dummy, &one, &dummy, &one,
         work.data(), &lwork, &info, 1, 1);
  return w;
}

}  // namespace mathqxs_test

#endif
