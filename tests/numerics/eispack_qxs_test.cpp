// EISPACK_QXS: the published small cases of the symmetric and general routines, the two chains
// of each against LAPACK on random matrices with a padded leading dimension, and termination
// with a status on values that are not finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "eigen_check.h"
#include "lapack_reference.h"
#include "mathqxs.h"

namespace {

using mathqxs_test::EigenResidual;
using mathqxs_test::EigenvalueGap;
using mathqxs_test::MaxAbsDiff;
using mathqxs_test::Norm1;
using mathqxs_test::OrthogonalityDefect;
using mathqxs_test::TDense;

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

bool AllFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

double Pythag(double a, double b) { return EISPACK_QXS_mp_pythag(&a, &b); }

// ---- Symmetric chains ----

struct TSymResult {
  std::vector<double> d, e, e2;
  TDense a;  // the matrix after tred1
  TDense z;  // tql2's vectors
  int32_t ierr = -1;
};

TSymResult Tred1Tql1(TDense a) {
  TSymResult r;
  r.d.assign(static_cast<std::size_t>(a.n), 0.0);
  r.e.assign(static_cast<std::size_t>(a.n), 0.0);
  r.e2.assign(static_cast<std::size_t>(a.n), 0.0);
  EISPACK_QXS_mp_tred1(&a.ld, &a.n, a.data(), r.d.data(), r.e.data(), r.e2.data());
  std::vector<double> e = r.e;
  EISPACK_QXS_mp_tql1(&a.n, r.d.data(), e.data(), &r.ierr);
  r.a = a;
  return r;
}

TSymResult Tred2Tql2(const TDense& a) {
  TSymResult r;
  r.d.assign(static_cast<std::size_t>(a.n), 0.0);
  r.e.assign(static_cast<std::size_t>(a.n), 0.0);
  r.z = TDense(a.n, a.n, a.ld);
  EISPACK_QXS_mp_tred2(&a.ld, &a.n, a.data(), r.d.data(), r.e.data(), r.z.data());
  EISPACK_QXS_mp_tql2(&a.ld, &a.n, r.d.data(), r.e.data(), r.z.data(), &r.ierr);
  return r;
}

TEST(EispackSymmetric, PublishedCases) {
  // n = 1.
  {
    const TDense a = TDense::Rows(1, 1, {7});
    const TSymResult r1 = Tred1Tql1(a);
    EXPECT_EQ(r1.ierr, 0);
    EXPECT_EQ(r1.d, std::vector<double>{7});
    TSymResult r2;
    r2.d = {-99};
    r2.e = {-99};
    r2.z = TDense(1, 1);
    r2.z.at(0, 0) = -99;
    EISPACK_QXS_mp_tred2(&a.ld, &a.n, a.data(), r2.d.data(), r2.e.data(), r2.z.data());
    EXPECT_EQ(r2.z.at(0, 0), 1.0);
    EXPECT_EQ(r2.e[0], 0.0);
    EXPECT_EQ(r2.d[0], 7.0);
    EISPACK_QXS_mp_tql2(&a.ld, &a.n, r2.d.data(), r2.e.data(), r2.z.data(), &r2.ierr);
    EXPECT_EQ(r2.ierr, 0);
    EXPECT_EQ(r2.d[0], 7.0);
  }
  // Rows (2, 1), (1, 2): values 1 and 3, vectors +-(1, -1)/sqrt2 and +-(1, 1)/sqrt2.
  {
    const TDense a = TDense::Rows(2, 2, {2, 1, 1, 2}, 4);
    const TSymResult r1 = Tred1Tql1(a);
    EXPECT_EQ(r1.ierr, 0);
    EXPECT_NEAR(r1.d[0], 1.0, 1e-15);
    EXPECT_NEAR(r1.d[1], 3.0, 1e-15);
    const TSymResult r2 = Tred2Tql2(a);
    EXPECT_EQ(r2.ierr, 0);
    EXPECT_NEAR(r2.d[0], 1.0, 1e-15);
    EXPECT_NEAR(r2.d[1], 3.0, 1e-15);
    const double h = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(std::fabs(r2.z.at(0, 0)), h, 1e-15);
    EXPECT_NEAR(r2.z.at(0, 0) + r2.z.at(1, 0), 0.0, 1e-15);
    EXPECT_NEAR(std::fabs(r2.z.at(0, 1)), h, 1e-15);
    EXPECT_NEAR(r2.z.at(0, 1) - r2.z.at(1, 1), 0.0, 1e-15);
    EXPECT_TRUE(r2.z.PaddingIntact());
  }
  // A diagonal matrix: sorted values, and the identity becomes a permutation.
  {
    const TDense a = TDense::Diagonal({4, -1, 2, 0});
    const TSymResult r1 = Tred1Tql1(a);
    EXPECT_EQ(r1.d, (std::vector<double>{-1, 0, 2, 4}));
    std::vector<double> d = {4, -1, 2, 0};
    std::vector<double> e(4, 0.0);
    TDense z = TDense::Identity(4);
    int32_t ierr = -1;
    EISPACK_QXS_mp_tql2(&z.ld, &z.n, d.data(), e.data(), z.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(d, (std::vector<double>{-1, 0, 2, 4}));
    const int expectRow[] = {1, 3, 2, 0};  // column j of z is e_(expectRow[j])
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(z.at(i, j), i == expectRow[j] ? 1.0 : 0.0);
  }
}

TEST(EispackSymmetric, PythagTable) {
  EXPECT_NEAR(Pythag(3, 4), 5.0, 5.0 * 0x1p-52);
  EXPECT_NEAR(Pythag(-4, 3), 5.0, 5.0 * 0x1p-52);
  EXPECT_EQ(Pythag(0, 0), 0.0);
  EXPECT_EQ(Pythag(0, -2), 2.0);
  const double big = Pythag(1e200, 1e200);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_NEAR(big, 1.414213562373095e200, 1e186);
  EXPECT_NEAR(Pythag(1e-300, 1e-300), 1.414213562373095e-300, 1e-314);
}

// Values that are not numbers end the published loops: pythag's iteration never reached
// t = 4, and the search for a small subdiagonal element read past e(n).
TEST(EispackSymmetric, ValuesThatAreNotFiniteEndWithAStatus) {
  EXPECT_TRUE(std::isnan(Pythag(kNan, 1.0)));
  EXPECT_TRUE(std::isnan(Pythag(2.0, kNan)));
  EXPECT_EQ(Pythag(kInf, kInf), kInf);
  EXPECT_EQ(Pythag(-kInf, 1.0), kInf);

  for (const double bad : {kNan, kInf}) {
    // Vectors of exactly n elements, so that a read past the end shows under the sanitizers.
    std::vector<double> d = {1.0, bad, 3.0};
    std::vector<double> e = {0.0, 1.0, 1.0};
    int32_t ierr = 0;
    const int32_t n = 3;
    EISPACK_QXS_mp_tql1(&n, d.data(), e.data(), &ierr);
    EXPECT_GT(ierr, 0) << bad;

    d = {1.0, bad, 3.0};
    e = {0.0, 1.0, 1.0};
    TDense z = TDense::Identity(3);
    ierr = 0;
    EISPACK_QXS_mp_tql2(&n, &n, d.data(), e.data(), z.data(), &ierr);
    EXPECT_GT(ierr, 0) << bad;
  }
}

class EispackSymmetricRandom : public ::testing::TestWithParam<int32_t> {};

TEST_P(EispackSymmetricRandom, ChainsEqualLapack) {
  const int32_t n = GetParam();
  std::mt19937_64 rng(1000 + n);
  const TDense a = mathqxs_test::RandomSymmetric(rng, n, n + 3);
  const std::vector<double> ref = mathqxs_test::LapackSymmetricEigenvalues(a);
  const double tol = 1e-12 * Norm1(a);

  const TSymResult r1 = Tred1Tql1(a);
  ASSERT_EQ(r1.ierr, 0);
  EXPECT_LE(MaxAbsDiff(r1.d, ref), tol);
  EXPECT_TRUE(std::is_sorted(r1.d.begin(), r1.d.end()));
  // tred1 leaves the diagonal and the upper triangle, and e2 holds the squares of e.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) EXPECT_EQ(r1.a.at(i, j), a.at(i, j)) << i << "," << j;
  EXPECT_TRUE(r1.a.PaddingIntact());
  EXPECT_EQ(r1.e[0], 0.0);
  for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(r1.e2[i], r1.e[i] * r1.e[i], 1e-15 * r1.e2[i]);

  const TSymResult r2 = Tred2Tql2(a);
  ASSERT_EQ(r2.ierr, 0);
  EXPECT_LE(MaxAbsDiff(r2.d, ref), tol);
  EXPECT_LE(EigenResidual(a, r2.d, std::vector<double>(static_cast<std::size_t>(n), 0.0), r2.z),
            1e-13);
  EXPECT_LE(OrthogonalityDefect(r2.z.Dense()), 1e-13);
  EXPECT_TRUE(r2.z.PaddingIntact());
}

TEST_P(EispackSymmetricRandom, SharedArraysGiveTheSameResults) {
  const int32_t n = GetParam();
  std::mt19937_64 rng(2000 + n);
  const TDense a = mathqxs_test::RandomSymmetric(rng, n);
  const TSymResult separate = Tred2Tql2(a);
  // tred2 with a and z the same array.
  TDense az = a;
  std::vector<double> d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
  EISPACK_QXS_mp_tred2(&az.ld, &az.n, az.data(), d.data(), e.data(), az.data());
  int32_t ierr = -1;
  EISPACK_QXS_mp_tql2(&az.ld, &az.n, d.data(), e.data(), az.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(d, separate.d);
  EXPECT_EQ(MaxAbsDiff(az, separate.z), 0.0);
  // tred1 with e2 the same array as e (the squares not wanted): the subdiagonal.
  TDense a1 = a;
  std::vector<double> d1(static_cast<std::size_t>(n)), e1(static_cast<std::size_t>(n));
  EISPACK_QXS_mp_tred1(&a1.ld, &a1.n, a1.data(), d1.data(), e1.data(), e1.data());
  const TSymResult apart = Tred1Tql1(a);
  EXPECT_EQ(e1, apart.e);
}

INSTANTIATE_TEST_SUITE_P(Orders, EispackSymmetricRandom, ::testing::Values(2, 3, 5, 10, 40, 90));

// ---- General chains ----

struct TGeneralResult {
  std::vector<double> wr, wi;
  TDense z;
  int32_t low = 0, igh = 0, ierr = -1;
};

// On a copy of a: balanc, elmhes, hqr (vectors false) or balanc, elmhes, eltran, hqr2, balbak.
TGeneralResult Chain(TDense a, bool vectors) {
  TGeneralResult r;
  const auto n = static_cast<std::size_t>(a.n);
  std::vector<double> scale(n);
  std::vector<int32_t> piv(n);
  r.wr.assign(n, 0.0);
  r.wi.assign(n, 0.0);
  EISPACK_QXS_mp_balanc(&a.ld, &a.n, a.data(), &r.low, &r.igh, scale.data());
  EISPACK_QXS_mp_elmhes(&a.ld, &a.n, &r.low, &r.igh, a.data(), piv.data());
  if (!vectors) {
    EISPACK_QXS_mp_hqr(&a.ld, &a.n, &r.low, &r.igh, a.data(), r.wr.data(), r.wi.data(), &r.ierr);
    return r;
  }
  r.z = TDense(a.n, a.n, a.ld);
  EISPACK_QXS_mp_eltran(&a.ld, &a.n, &r.low, &r.igh, a.data(), piv.data(), r.z.data());
  EISPACK_QXS_mp_hqr2(&a.ld, &a.n, &r.low, &r.igh, a.data(), r.wr.data(), r.wi.data(), r.z.data(),
                      &r.ierr);
  EISPACK_QXS_mp_balbak(&a.ld, &a.n, &r.low, &r.igh, scale.data(), &a.n, r.z.data());
  return r;
}

TEST(EispackGeneral, PublishedCases) {
  // The rotation with rows (0, -1), (1, 0).
  {
    TDense h = TDense::Rows(2, 2, {0, -1, 1, 0});
    std::vector<double> wr(2, 9), wi(2, 9);
    int32_t ierr = -1;
    const int32_t one = 1, two = 2;
    EISPACK_QXS_mp_hqr(&h.ld, &h.n, &one, &two, h.data(), wr.data(), wi.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(wr, (std::vector<double>{0, 0}));
    EXPECT_EQ(wi, (std::vector<double>{1, -1}));

    h = TDense::Rows(2, 2, {0, -1, 1, 0});
    TDense z = TDense::Identity(2);
    ierr = -1;
    EISPACK_QXS_mp_hqr2(&h.ld, &h.n, &one, &two, h.data(), wr.data(), wi.data(), z.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(wi, (std::vector<double>{1, -1}));
    // Columns (-1, 0) and (0, 1): the eigenvector (-1, i) of the value i.
    EXPECT_EQ(z.at(0, 0), -1.0);
    EXPECT_EQ(z.at(1, 0), 0.0);
    EXPECT_EQ(z.at(0, 1), 0.0);
    EXPECT_EQ(z.at(1, 1), 1.0);
  }
  // An upper triangular matrix: balanc leaves it, low = igh = 1, scale (1, 2); hqr gives the
  // diagonal.
  {
    TDense a = TDense::Rows(2, 2, {3, 5, 0, -2});
    const TDense before = a;
    std::vector<double> scale(2, 0.0);
    int32_t low = 0, igh = 0;
    EISPACK_QXS_mp_balanc(&a.ld, &a.n, a.data(), &low, &igh, scale.data());
    EXPECT_EQ(MaxAbsDiff(a, before), 0.0);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(igh, 1);
    EXPECT_EQ(scale, (std::vector<double>{1, 2}));
    std::vector<double> wr(2), wi(2, 9);
    int32_t ierr = -1;
    EISPACK_QXS_mp_hqr(&a.ld, &a.n, &low, &igh, a.data(), wr.data(), wi.data(), &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(wr, (std::vector<double>{3, -2}));
    EXPECT_EQ(wi, (std::vector<double>{0, 0}));
  }
  // Radix 2: rows (1, 1024), (1/1024, 1) become all ones with scale (1024, 1).
  {
    TDense a = TDense::Rows(2, 2, {1, 1024, 1.0 / 1024, 1});
    std::vector<double> scale(2, 0.0);
    int32_t low = 0, igh = 0;
    EISPACK_QXS_mp_balanc(&a.ld, &a.n, a.data(), &low, &igh, scale.data());
    EXPECT_EQ(MaxAbsDiff(a, TDense::Rows(2, 2, {1, 1, 1, 1})), 0.0);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(igh, 2);
    EXPECT_EQ(scale, (std::vector<double>{1024, 1}));
  }
  // cdiv(0, 1, 0, -1) = (-1, 0); outputs may be the inputs.
  {
    double ar = 0, ai = 1, br = 0, bi = -1, cr = 9, ci = 9;
    EISPACK_QXS_mp_cdiv(&ar, &ai, &br, &bi, &cr, &ci);
    EXPECT_EQ(cr, -1.0);
    EXPECT_EQ(ci, 0.0);
    ar = 1e300, ai = 1e300, br = 1e300, bi = -1e300;
    EISPACK_QXS_mp_cdiv(&ar, &ai, &br, &bi, &ar, &ai);
    EXPECT_NEAR(ar, 0.0, 1e-15);
    EXPECT_NEAR(ai, 1.0, 1e-15);
  }
  // balbak with m = 0 leaves z.
  {
    TDense z = TDense::Rows(2, 2, {1, 2, 3, 4});
    const std::vector<double> scale = {2, 1};
    const int32_t one = 1, two = 2, zero = 0;
    EISPACK_QXS_mp_balbak(&z.ld, &z.n, &one, &two, scale.data(), &zero, z.data());
    EXPECT_EQ(MaxAbsDiff(z, TDense::Rows(2, 2, {1, 2, 3, 4})), 0.0);
  }
}

class EispackGeneralRandom : public ::testing::TestWithParam<int32_t> {};

TEST_P(EispackGeneralRandom, ChainsEqualLapack) {
  const int32_t n = GetParam();
  std::mt19937_64 rng(3000 + n);
  for (const bool graded : {false, true}) {
    const TDense a =
        graded ? mathqxs_test::RandomGradedWithIsolated(rng, n) : TDense::Random(rng, n, n, n + 2);
    const auto ref = mathqxs_test::LapackGeneralEigenvalues(a);
    // A graded matrix is similar to one with entries in (-1, 1): its values are as well
    // determined as theirs.
    const double tol = 1e-12 * (graded ? double(n) : Norm1(a));

    const TGeneralResult v = Chain(a, false);
    ASSERT_EQ(v.ierr, 0) << "graded " << graded;
    EXPECT_LE(EigenvalueGap(v.wr, v.wi, ref.re, ref.im), tol) << "graded " << graded;
    if (graded) {
      EXPECT_TRUE(v.low > 1 || v.igh < n) << "nothing isolated";
    }

    const TGeneralResult w = Chain(a, true);
    ASSERT_EQ(w.ierr, 0) << "graded " << graded;
    EXPECT_EQ(w.wr, v.wr);
    EXPECT_EQ(w.wi, v.wi);
    EXPECT_LE(EigenResidual(a, w.wr, w.wi, w.z), 1e-13) << "graded " << graded;
    EXPECT_TRUE(w.z.PaddingIntact());
    // Pairs: positive imaginary part first, in consecutive places.
    for (int32_t j = 0; j < n; ++j) {
      if (w.wi[j] > 0) {
        ASSERT_LT(j + 1, n);
        EXPECT_EQ(w.wi[j + 1], -w.wi[j]);
        EXPECT_EQ(w.wr[j + 1], w.wr[j]);
        ++j;
      } else {
        EXPECT_EQ(w.wi[j], 0.0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, EispackGeneralRandom, ::testing::Values(3, 4, 7, 12, 30, 80));

TEST(EispackGeneral, EltranUndoesElmhes) {
  // Z * H * Z^-1 rebuilds the matrix given to elmhes (its Hessenberg part taken).
  std::mt19937_64 rng(77);
  const int32_t n = 9;
  const TDense a = TDense::Random(rng, n, n);
  TDense h = a;
  std::vector<int32_t> piv(static_cast<std::size_t>(n));
  const int32_t one = 1;
  EISPACK_QXS_mp_elmhes(&h.ld, &h.n, &one, &h.n, h.data(), piv.data());
  TDense z(n, n);
  EISPACK_QXS_mp_eltran(&h.ld, &h.n, &one, &h.n, h.data(), piv.data(), z.data());
  TDense hess = h;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j + 2; i < n; ++i) hess.at(i, j) = 0.0;
  const TDense lhs = a.Times(z);
  const TDense rhs = z.Times(hess);
  EXPECT_LE(MaxAbsDiff(lhs, rhs), 1e-13);
}

TEST(EispackGeneral, ValuesThatAreNotFiniteEndWithAStatus) {
  for (const double bad : {kNan, kInf}) {
    TDense a = TDense::Rows(3, 3, {1, 2, 3, 4, bad, 6, 7, 8, 10});
    // The iteration ends, and either fails or yields values that show the fault themselves.
    const TGeneralResult v = Chain(a, false);
    EXPECT_TRUE(v.ierr > 0 || !AllFinite(v.wr) || !AllFinite(v.wi)) << bad;
    const TGeneralResult w = Chain(a, true);
    EXPECT_TRUE(w.ierr > 0 || !AllFinite(w.wr) || !AllFinite(w.wi)) << bad;
  }
  // balanc on an infinite off-diagonal entry ends (the factor loops never did).
  TDense a = TDense::Rows(2, 2, {1, kInf, 1, 1});
  std::vector<double> scale(2);
  int32_t low = 0, igh = 0;
  EISPACK_QXS_mp_balanc(&a.ld, &a.n, a.data(), &low, &igh, scale.data());
  EXPECT_EQ(scale, (std::vector<double>{1, 1}));
}

// A range that reaches outside the matrix is refused with ierr = -1 before anything is read or
// written (the iteration used to read rows and columns 0 and n + 1 ..).
TEST(EispackGeneral, HqrRefusesARangeOutsideTheMatrix) {
  struct TRangeCase {
    int32_t nm, n, low, igh;
  };
  const TRangeCase cases[] = {
      {3, 3, 0, 5}, {3, 3, 0, 3}, {3, 3, 1, 4}, {3, 3, 3, 2}, {2, 3, 1, 3}, {3, -1, 1, 1},
  };
  for (const TRangeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "nm " << c.nm << " n " << c.n << " low " << c.low
                                      << " igh " << c.igh);
    std::vector<double> h(9, 1.0), z(9, 0.0), wr(3, 7.0), wi(3, 7.0);
    for (const bool vectors : {false, true}) {
      int32_t ierr = 0;
      if (vectors) {
        EISPACK_QXS_mp_hqr2(&c.nm, &c.n, &c.low, &c.igh, h.data(), wr.data(), wi.data(),
                            z.data(), &ierr);
      } else {
        EISPACK_QXS_mp_hqr(&c.nm, &c.n, &c.low, &c.igh, h.data(), wr.data(), wi.data(), &ierr);
      }
      EXPECT_EQ(ierr, -1);
      EXPECT_EQ(h, std::vector<double>(9, 1.0));
      EXPECT_EQ(wr, std::vector<double>(3, 7.0));
      EXPECT_EQ(z, std::vector<double>(9, 0.0));
    }
  }
}

}  // namespace
