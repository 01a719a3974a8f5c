// Checks shared by the eigenvalue tests: the distance between two sets of (complex) eigenvalues,
// the residual of eigenvectors in the packed layout of the library (a complex pair j, j+1 keeps
// the real and imaginary part of the vector of the value with positive imaginary part in
// columns j and j+1), and random test matrices.
#ifndef QX_TESTS_NUMERICS_EIGEN_CHECK_H
#define QX_TESTS_NUMERICS_EIGEN_CHECK_H

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "lapack_reference.h"

namespace mathqxs_test {

// The largest distance from a value of (re, im) to its nearest still unmatched value of
// (re2, im2); infinite when the counts differ.
inline double EigenvalueGap(const std::vector<double>& re, const std::vector<double>& im,
                            const std::vector<double>& re2, const std::vector<double>& im2) {
  if (re.size() != re2.size()) return std::numeric_limits<double>::infinity();
  std::vector<bool> used(re2.size(), false);
  double gap = 0.0;
  for (std::size_t i = 0; i < re.size(); ++i) {
    const std::complex<double> v(re[i], im[i]);
    std::size_t best = re2.size();
    double bestDist = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < re2.size(); ++j) {
      const double d = std::abs(v - std::complex<double>(re2[j], im2[j]));
      if (!used[j] && d < bestDist) best = j, bestDist = d;
    }
    if (best == re2.size()) return std::numeric_limits<double>::infinity();
    used[best] = true;
    gap = std::max(gap, bestDist);
  }
  return gap;
}

// max over the eigenpairs of ||A v - lambda v|| / (||A||_1 * ||v||), v taken from z in the
// packed layout; infinite for a zero vector or a pair not in consecutive places.
inline double EigenResidual(const TDense& a, const std::vector<double>& wr,
                            const std::vector<double>& wi, const TDense& z) {
  using TC = std::complex<double>;
  const int32_t n = a.n;
  double anorm = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += std::fabs(a.at(i, j));
    anorm = std::max(anorm, s);
  }
  if (anorm == 0.0) anorm = 1.0;
  double worst = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    std::vector<TC> v(static_cast<std::size_t>(n));
    if (wi[j] == 0.0) {
      for (int32_t i = 0; i < n; ++i) v[i] = z.at(i, j);
    } else if (wi[j] > 0.0 && j + 1 < n && wi[j + 1] == -wi[j]) {
      for (int32_t i = 0; i < n; ++i) v[i] = TC(z.at(i, j), z.at(i, j + 1));
    } else if (wi[j] < 0.0 && j > 0 && wi[j - 1] == -wi[j]) {
      for (int32_t i = 0; i < n; ++i) v[i] = TC(z.at(i, j - 1), -z.at(i, j));
    } else {
      return std::numeric_limits<double>::infinity();
    }
    const TC lambda(wr[j], wi[j]);
    double vnorm = 0.0, rnorm = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      TC av = 0.0;
      for (int32_t k = 0; k < n; ++k) av += a.at(i, k) * v[k];
      rnorm = std::max(rnorm, std::abs(av - lambda * v[i]));
      vnorm = std::max(vnorm, std::abs(v[i]));
    }
    if (vnorm == 0.0) return std::numeric_limits<double>::infinity();
    worst = std::max(worst, rnorm / (anorm * vnorm));
  }
  return worst;
}

// max |(Z^T Z - I)(i, j)|.
inline double OrthogonalityDefect(const TDense& z) {
  const TDense p = z.Transposed().Times(z);
  double d = 0.0;
  for (int32_t j = 0; j < p.n; ++j)
    for (int32_t i = 0; i < p.m; ++i) d = std::max(d, std::fabs(p.at(i, j) - (i == j ? 1.0 : 0.0)));
  return d;
}

// 1-norm of a matrix.
inline double Norm1(const TDense& a) {
  double best = 0.0;
  for (int32_t j = 0; j < a.n; ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < a.m; ++i) s += std::fabs(a.at(i, j));
    best = std::max(best, s);
  }
  return best;
}

// A random symmetric matrix with entries in (-1, 1).
inline TDense RandomSymmetric(std::mt19937_64& rng, int32_t n, int32_t lead = 0) {
  TDense a = TDense::Random(rng, n, n, lead);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < j; ++i) a.at(i, j) = a.at(j, i);
  return a;
}

// A general matrix whose entries span several orders of magnitude (so that balancing scales)
// and some of whose eigenvalues are isolated by permutations (so that it permutes): a random
// block-triangular matrix with 1 x 1 blocks at both ends, with rows and columns shuffled.
inline TDense RandomGradedWithIsolated(std::mt19937_64& rng, int32_t n) {
  TDense a = TDense::Random(rng, n, n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) a.at(i, j) *= std::ldexp(1.0, (i - j) * 3);
  // Isolate the first and last diagonal entries: column 1 and row n zero off the diagonal.
  for (int32_t i = 1; i < n; ++i) a.at(i, 0) = 0.0;
  for (int32_t j = 0; j < n - 1; ++j) a.at(n - 1, j) = 0.0;
  std::vector<int32_t> perm(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  TDense p(n, n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) p.at(i, j) = a.at(perm[i], perm[j]);
  return p;
}

}  // namespace mathqxs_test

#endif
