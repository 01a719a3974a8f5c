// LINPACK_QXS, decomposition family: dpofa, dposl, dpoco, dpodi, dchdc, dqrdc, dqrsl, dsvdc.
// Edge cases of the published routines as tables, and random matrices against LAPACK.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "lapack_reference.h"
#include "mathqxs.h"

namespace {

using mathqxs_test::MaxAbs;
using mathqxs_test::MaxAbsDiff;
using mathqxs_test::TDense;

// The value is exact in binary, so an output that was not written can be tested with EXPECT_EQ and
// no tolerance.
constexpr double kUnset = -12345.5;  // an output that must stay unwritten
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The strict lower triangle is filled with marks that the routines must leave alone.
void MarkLower(TDense& a) {
  // Each mark depends on its position, so a swapped or shifted element shows up as well as an
  // overwritten one: element (2, 1) gets 1000 + 2 + 10 = 1012. The marks are also far larger than
  // the matrix entries of these tests, so a routine that read the lower triangle by mistake would
  // give visibly wrong results.
  for (int32_t j = 0; j < a.n; ++j)
    for (int32_t i = j + 1; i < a.m; ++i) a.at(i, j) = 1000.0 + i + 10.0 * j;
}
bool LowerMarked(const TDense& a) {
  // The marks are small integers and exact in doubles, so the strict comparison is right; a
  // tolerance would only hide a write.
  for (int32_t j = 0; j < a.n; ++j)
    for (int32_t i = j + 1; i < a.m; ++i)
      if (a.at(i, j) != 1000.0 + i + 10.0 * j) return false;
  return true;
}

// The 1-norm condition number of the n x n Hilbert matrix, from the integer entries of its
// inverse: (-1)^(i+j) (i+j-1) C(n+i-1, n-j) C(n+j-1, n-i) C(i+j-2, i-1)^2 (exact in doubles for
// n <= 9).
double HilbertCondition(int32_t n) {
  // Builds C(top, k) from k factors. After step i, c is C(top - k + i, i), itself an integer, so
  // each division comes out even while the products stay exact: C(5, 2) goes 1, 4, 4 * 5 / 2 = 10.
  // For k = 0 the loop is skipped and the result is 1.
  auto binomial = [](int32_t top, int32_t k) {
    double c = 1.0;
    for (int32_t i = 1; i <= k; ++i) c = c * (top - k + i) / i;
    return std::round(c);
  };
  // The 1-norm is the largest absolute column sum, so the alternating sign of the inverse's
  // entries is dropped. For n = 2 the columns of H sum to 3/2 and 5/6, those of the inverse
  // (entries 4, 6, 6, 12 in magnitude) to 10 and 18, and the result is 1.5 * 18 = 27.
  double normH = 0.0;
  double normInv = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    double colH = 0.0;
    double colInv = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
      colH += 1.0 / (i + j - 1);
      const double c = binomial(i + j - 2, i - 1);
      colInv += (i + j - 1) * binomial(n + i - 1, n - j) * binomial(n + j - 1, n - i) * c * c;
    }
    normH = std::max(normH, colH);
    normInv = std::max(normInv, colInv);
  }
  return normH * normInv;
}

// ---- Cholesky: dpofa, dposl, dpoco, dpodi ----

TEST(LinpackCholesky, FactorsMatchLapackAndLeaveTheLowerTriangle) {
  std::mt19937_64 rng(13);
  for (int32_t n : {1, 2, 5, 12}) {
    const TDense a = TDense::RandomSpd(rng, n);
    // The storage has three zones: the upper triangle holds the input, the strict lower triangle
    // the marks, and the three extra rows per column the padding. The factorisation may change the
    // first zone only, and each of the other two has its own check below.
    TDense f(n, n, n + 3);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i <= j; ++i) f.at(i, j) = a.at(i, j);
    MarkLower(f);
    // Starting from -1 makes sure that the 0 checked below was written by the routine.
    int32_t info = -1;
    LINPACK_QXS_mp_dpofa(f.data(), &f.ld, &f.n, &info);
    ASSERT_EQ(info, 0);
    EXPECT_TRUE(LowerMarked(f));
    EXPECT_TRUE(f.PaddingIntact());

    TDense ref = a;
    int lapackInfo = 0;
    dpotrf_("U", &ref.n, ref.data(), &ref.ld, &lapackInfo, 1);
    ASSERT_EQ(lapackInfo, 0);
    // dpotrf with "U" leaves the symmetric input in the lower triangle of ref while f has marks
    // there, so the two can be compared only through Upper().
    EXPECT_LT(MaxAbsDiff(f.Upper(), ref.Upper()), 1e-13 * ref.MaxAbs()) << "n = " << n;
    const TDense r = f.Upper();
    EXPECT_LT(MaxAbsDiff(r.Transposed().Times(r), a), 1e-13 * a.MaxAbs());
  }
}

TEST(LinpackCholesky, NotPositiveDefiniteStopsAtTheFailingMinor) {
  struct TCase {
    const char* what;
    TDense a;
    int32_t info;
  };
  // The expected info is the order of the first leading minor that is not positive. For the
  // indefinite case R(1,1) = 2, R(1,2) = 1, R(2,2) = sqrt(5 - 1) = 2 and R(2,3) = 3 / 2, which
  // leaves 1 - 2.25 = -1.25 under the third root, hence 3.
  const TCase cases[] = {
      {"negative first element", TDense::Rows(2, 2, {-1, 0, 0, 1}), 1},
      {"singular leading 2x2 minor", TDense::Rows(3, 3, {1, 1, 0, 1, 1, 0, 0, 0, 1}), 2},
      {"indefinite", TDense::Rows(3, 3, {4, 2, 0, 2, 5, 3, 0, 3, 1}), 3},
      {"zero matrix", TDense(3, 3), 1},
  };
  for (const auto& c : cases) {
    TDense a = c.a;
    int32_t info = -1;
    LINPACK_QXS_mp_dpofa(a.data(), &a.ld, &a.n, &info);
    EXPECT_EQ(info, c.info) << c.what;

    // dpofa works in place, so dpoco needs a fresh copy of the input.
    a = c.a;
    std::vector<double> z(std::size_t(a.n), kUnset);
    double rcond = kUnset;
    LINPACK_QXS_mp_dpoco(a.data(), &a.ld, &a.n, &rcond, z.data(), &info);
    EXPECT_EQ(info, c.info) << c.what;
    EXPECT_EQ(rcond, kUnset) << c.what << ": rcond must stay unwritten";
    // z keeps the absolute column sums of the symmetric matrix, from its upper triangle.
    for (int32_t j = 0; j < c.a.n; ++j) {
      // The sums come from c.a, since a has been overwritten by now. Entries below the diagonal
      // are taken from their mirror image: column 2 of the indefinite case gives 2 + 5 + 3 = 10.
      // The table holds small integers, so the sums are exact and can be compared without a
      // tolerance.
      double sum = 0.0;
      for (int32_t i = 0; i < c.a.n; ++i) sum += std::fabs(i <= j ? c.a.at(i, j) : c.a.at(j, i));
      EXPECT_EQ(z[j], sum) << c.what << " column " << j;
    }
  }
}

TEST(LinpackCholesky, SolveAndInverseAgreeWithTheMatrix) {
  std::mt19937_64 rng(7);
  for (int32_t n : {1, 3, 8}) {
    const TDense a = TDense::RandomSpd(rng, n);
    TDense f = a;
    MarkLower(f);
    int32_t info = -1;
    LINPACK_QXS_mp_dpofa(f.data(), &f.ld, &f.n, &info);
    ASSERT_EQ(info, 0);

    std::vector<double> x(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[i] = i + 1.0;
    // dposl replaces the right-hand side by the solution, so after the call b itself is compared
    // with the x it was built from.
    std::vector<double> b = a.Times(x);
    LINPACK_QXS_mp_dposl(f.data(), &f.ld, &f.n, b.data());
    EXPECT_LT(MaxAbsDiff(b, x), 1e-12 * n);

    // Inverse only: the upper triangle of A^-1, the strict lower triangle untouched.
    TDense inv = f;
    double det[2] = {kUnset, kUnset};
    // The units digit of job asks for the inverse and the tens digit for the determinant. With 1,
    // det must therefore keep its preset value; the call with 10 below is the opposite case.
    const int32_t job = 1;
    LINPACK_QXS_mp_dpodi(inv.data(), &inv.ld, &inv.n, det, &job);
    EXPECT_EQ(det[0], kUnset);
    EXPECT_TRUE(LowerMarked(inv));
    // The inverse is symmetric but only its upper triangle is stored, the rest being marks, so it
    // is mirrored into a full matrix before the multiplication.
    TDense full = inv.Upper();
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j + 1; i < n; ++i) full.at(i, j) = full.at(j, i);
    EXPECT_LT(MaxAbsDiff(full.Times(a), TDense::Identity(n)), 1e-12);

    // Determinant only: a unchanged, det(1) * 10^det(2) = det(A).
    TDense same = f;
    const int32_t detJob = 10;
    LINPACK_QXS_mp_dpodi(same.data(), &same.ld, &same.n, det, &detJob);
    EXPECT_EQ(same.v, f.v);
    // det(A) is the product of the squared diagonal elements of R, so its logarithm is twice the
    // sum of theirs. Comparing logarithms checks mantissa and exponent together, and the two range
    // checks make sure that the split between them is the normalised one.
    double logDet = 0.0;
    for (int32_t i = 0; i < n; ++i) logDet += 2.0 * std::log10(f.at(i, i));
    EXPECT_GE(det[0], 1.0);
    EXPECT_LT(det[0], 10.0);
    EXPECT_NEAR(std::log10(det[0]) + det[1], logDet, 1e-12 * n);
  }
}

TEST(LinpackCholesky, DeterminantTable) {
  struct TCase {
    TDense a;
    double det1, det2;
  };
  // The determinant is det1 * 10^det2 with det1 in [1, 10): 4 * 25 * 1e4 = 1e6 gives (1, 6), and
  // 0.5 * 0.02 = 0.01 gives (1, -2). The exponent is a whole number and is compared exactly, while
  // the mantissa carries the rounding of the square roots.
  const TCase cases[] = {
      {TDense::Diagonal({2, 3}), 6, 0},
      {TDense::Diagonal({4, 25, 1e4}), 1, 6},
      {TDense::Diagonal({0.5, 0.02}), 1, -2},
      {TDense::Diagonal({1}), 1, 0},
  };
  for (const auto& c : cases) {
    TDense a = c.a;
    int32_t info = -1;
    LINPACK_QXS_mp_dpofa(a.data(), &a.ld, &a.n, &info);
    ASSERT_EQ(info, 0);
    double det[2];
    const int32_t job = 11;
    LINPACK_QXS_mp_dpodi(a.data(), &a.ld, &a.n, det, &job);
    EXPECT_NEAR(det[0], c.det1, 1e-14 * c.det1);
    EXPECT_EQ(det[1], c.det2);
  }
}

TEST(LinpackCholesky, DeterminantOfAnOverflowingFactorEnds) {
  // R = diag(1e200, 1e200): the product of the squares overflows; the normalisation must not
  // keep dividing an infinity by ten.
  TDense r = TDense::Diagonal({1e200, 1e200});
  double det[2];
  const int32_t job = 10;
  // dpodi expects a factor, and r already is one, so dpofa is not called first. The first square
  // alone, 1e400, is beyond the largest double of about 1.8e308.
  LINPACK_QXS_mp_dpodi(r.data(), &r.ld, &r.n, det, &job);
  EXPECT_TRUE(std::isinf(det[0]));
}

TEST(LinpackCholesky, ConditionEstimateOfIdentityAndHilbert) {
  TDense eye = TDense::Identity(4);
  std::vector<double> z(4);
  double rcond = 0.0;
  int32_t info = -1;
  LINPACK_QXS_mp_dpoco(eye.data(), &eye.ld, &eye.n, &rcond, z.data(), &info);
  EXPECT_EQ(info, 0);
  EXPECT_DOUBLE_EQ(rcond, 1.0);
  // The vector z is returned scaled to a 1-norm of one.
  EXPECT_NEAR(std::fabs(z[0]) + std::fabs(z[1]) + std::fabs(z[2]) + std::fabs(z[3]), 1.0, 1e-15);

  // Hilbert matrices: the estimate 1/rcond of the 1-norm condition number never exceeds it and
  // comes within a factor of 10 (the 5 x 5 one has condition number 943656).
  for (int32_t n = 3; n <= 9; ++n) {
    TDense h(n, n, n + 2);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) h.at(i, j) = 1.0 / (i + j + 1);
    const double kappa = HilbertCondition(n);
    if (n == 5) {
      // Checks the helper itself against the known value before its results are used as bounds:
      // 137/60 for the matrix times 413280 for the inverse.
      EXPECT_DOUBLE_EQ(kappa, 943656.0);
    }
    std::vector<double> zh(static_cast<std::size_t>(n));
    LINPACK_QXS_mp_dpoco(h.data(), &h.ld, &h.n, &rcond, zh.data(), &info);
    ASSERT_EQ(info, 0);
    EXPECT_TRUE(h.PaddingIntact());
    EXPECT_GT(1.0 / rcond, kappa / 10.0) << "n " << n;
    // In exact arithmetic the estimate is a lower bound of the condition number, so the factor
    // just above one only makes room for rounding.
    EXPECT_LE(1.0 / rcond, kappa * (1 + 1e-6)) << "n " << n;
  }
}

// ---- Pivoted Cholesky: dchdc ----

TEST(LinpackPivotedCholesky, PivotTable) {
  struct TCase {
    const char* what;
    // An initializer_list does not own its elements. They live as long as the table because the
    // table is initialised directly from the braces; a copy of a case that outlived the table
    // would refer to dead storage.
    std::initializer_list<double> diagonal;
    std::vector<int32_t> jpvtIn;
    int32_t job;
    std::vector<int32_t> jpvt;
    std::vector<double> r;  // diagonal of R
    int32_t info;
  };
  const double r2 = std::sqrt(2.0);
  // In jpvtIn a positive entry puts a column in front, a negative one at the back, and zero leaves
  // it free. For the tie, diagonal 1, 2, 2, column 2 is taken first and swapped with column 1,
  // giving the order 2, 1, 3; column 3 then beats column 1, which ends in 2, 3, 1. With job 0 the
  // entries 7, 8, 9 must come back as they are.
  const TCase cases[] = {
      {"largest first", {1, 4, 2}, {0, 0, 0}, 1, {2, 3, 1}, {2, r2, 1}, 3},
      {"semi-definite: the rank", {1, 0, 2}, {0, 0, 0}, 1, {3, 1, 2}, {r2, 1, 0}, 2},
      {"a tie keeps the earlier position", {1, 2, 2}, {0, 0, 0}, 1, {2, 3, 1}, {r2, r2, 1}, 3},
      {"initial column stays in front", {1, 4, 2}, {0, 0, 1}, 1, {3, 2, 1}, {r2, 2, 1}, 3},
      {"final column stays at the back", {1, 4, 2}, {0, -1, 0}, 1, {3, 1, 2}, {r2, 1, 2}, 3},
      {"no pivoting", {1, 4, 2}, {7, 8, 9}, 0, {7, 8, 9}, {1, 2, r2}, 3},
      {"no pivoting, zero second", {1, 0, 2}, {0, 0, 0}, 0, {0, 0, 0}, {1, 0, 2}, 1},
  };
  for (const auto& c : cases) {
    TDense a = TDense::Diagonal(c.diagonal);
    std::vector<double> work(3);
    std::vector<int32_t> jpvt = c.jpvtIn;
    int32_t info = -1;
    LINPACK_QXS_mp_dchdc(a.data(), &a.ld, &a.n, work.data(), jpvt.data(), &c.job, &info);
    EXPECT_EQ(info, c.info) << c.what;
    EXPECT_EQ(jpvt, c.jpvt) << c.what;
    // Only the first info diagonal elements belong to the factor, so the entries of r after them
    // are not compared: "no pivoting, zero second" stops at info 1 and checks R(1) alone.
    for (int32_t k = 0; k < info; ++k)
      EXPECT_NEAR(a.at(k, k), c.r[k], 1e-15) << c.what << " R(" << k + 1 << ")";
  }
}

TEST(LinpackPivotedCholesky, RankDeficientMatrixFactorsItsPermutation) {
  std::mt19937_64 rng(5);
  const int32_t p = 7;
  const int32_t rank = 4;
  const TDense b = TDense::Random(rng, rank, p);
  const TDense a = b.Transposed().Times(b);  // positive semi-definite of rank 4
  TDense f(p, p, p + 2);
  for (int32_t j = 0; j < p; ++j)
    for (int32_t i = 0; i <= j; ++i) f.at(i, j) = a.at(i, j);
  // Pivoting swaps rows and columns of a symmetric matrix stored in its upper triangle alone. The
  // marks show that the swaps are done without touching the lower one.
  MarkLower(f);
  std::vector<double> work(p);
  std::vector<int32_t> jpvt(p, 0);
  const int32_t job = 1;
  int32_t info = -1;
  LINPACK_QXS_mp_dchdc(f.data(), &f.ld, &f.n, work.data(), jpvt.data(), &job, &info);
  // Rounding leaves tiny positive remainders on the diagonal; the factor must still be of
  // rank about 4 and reproduce P^T A P from its leading rows.
  EXPECT_GE(info, rank);
  EXPECT_TRUE(LowerMarked(f));
  EXPECT_TRUE(f.PaddingIntact());
  // Sorted, the pivots must read 1 to p, which shows that jpvt is a permutation with no column
  // lost or listed twice.
  std::vector<int32_t> sorted = jpvt;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t k = 0; k < p; ++k) EXPECT_EQ(sorted[k], k + 1);
  for (int32_t k = 1; k < rank; ++k) EXPECT_GE(f.at(k - 1, k - 1), f.at(k, k));

  // Keeps the first four rows of the factor. What lies below them comes from rounding and is small
  // enough to be left out within the tolerance of the comparison.
  TDense r(rank, p);
  for (int32_t j = 0; j < p; ++j)
    for (int32_t i = 0; i < std::min(rank, j + 1); ++i) r.at(i, j) = f.at(i, j);
  const TDense rtr = r.Transposed().Times(r);
  // Element (i, j) of R^T R belongs to the original columns jpvt(i) and jpvt(j). The pivots count
  // from 1, the matrix indices from 0.
  for (int32_t j = 0; j < p; ++j)
    for (int32_t i = 0; i < p; ++i)
      EXPECT_NEAR(rtr.at(i, j), a.at(jpvt[i] - 1, jpvt[j] - 1), 1e-12) << i << "," << j;
}

// ---- Householder QR: dqrdc, dqrsl ----

struct TQr {
  // Holds R in its upper triangle after the constructor, and below it the data that, together with
  // qraux, describes Q; Apply needs both. It must stay declared before qraux, because members are
  // initialised in the order of declaration and the size of qraux is read from x.n.
  TDense x;
  std::vector<double> qraux;
  std::vector<int32_t> jpvt;
  TQr(TDense a, int32_t job, std::vector<int32_t> pivots = {})
      : x(std::move(a)), qraux(std::size_t(x.n), kUnset), jpvt(std::move(pivots)) {
    // Without given pivots each column is free to move. If job is 0 the zeros simply stay in
    // place.
    if (jpvt.empty()) jpvt.assign(std::size_t(x.n), 0);
    std::vector<double> work(std::size_t(x.n), kUnset);
    LINPACK_QXS_mp_dqrdc(x.data(), &x.ld, &x.m, &x.n, qraux.data(), jpvt.data(), work.data(), &job);
  }
  TDense R() const {
    TDense r(std::min(x.m, x.n), x.n);
    for (int32_t j = 0; j < x.n; ++j)
      for (int32_t i = 0; i <= std::min(j, r.m - 1); ++i) r.at(i, j) = x.at(i, j);
    return r;
  }
  // Applies dqrsl with the given job to y; returns the requested outputs.
  struct TOut {
    std::vector<double> qy, qty, b, rsd, xb;
    int32_t info = -1;
  };
  // The decimal digits of job request, from the left, qy, qty, b, rsd and xb. Each output is
  // preset to kUnset so that a test can see which ones were written. The method is not const
  // because dqrsl receives x through a writable pointer; the least squares test checks that x is
  // the same afterwards.
  TOut Apply(const std::vector<double>& y, int32_t k, int32_t job) {
    TOut o;
    o.qy.assign(std::size_t(x.m), kUnset);
    o.qty.assign(std::size_t(x.m), kUnset);
    o.b.assign(std::size_t(k), kUnset);
    o.rsd.assign(std::size_t(x.m), kUnset);
    o.xb.assign(std::size_t(x.m), kUnset);
    LINPACK_QXS_mp_dqrsl(x.data(), &x.ld, &x.m, &k, qraux.data(), y.data(), o.qy.data(),
                         o.qty.data(), o.b.data(), o.rsd.data(), o.xb.data(), &job, &o.info);
    return o;
  }
};

TEST(LinpackQr, WithoutPivotingLeavesPivotsAndWorkUntouched) {
  std::mt19937_64 rng(3);
  TDense x = TDense::Random(rng, 6, 4, 8);
  std::vector<double> qraux(4);
  // With pivoting these values would mark initial and final columns. With job 0 they must have no
  // effect and come back as given.
  std::vector<int32_t> jpvt = {5, -6, 7, 0};
  std::vector<double> work = {kUnset, kUnset, kUnset, kUnset};
  const int32_t job = 0;
  LINPACK_QXS_mp_dqrdc(x.data(), &x.ld, &x.m, &x.n, qraux.data(), jpvt.data(), work.data(), &job);
  EXPECT_EQ(jpvt, (std::vector<int32_t>{5, -6, 7, 0}));
  EXPECT_EQ(work, (std::vector<double>{kUnset, kUnset, kUnset, kUnset}));
  EXPECT_TRUE(x.PaddingIntact());
}

TEST(LinpackQr, FactorsReproduceTheMatrixWithAndWithoutPivoting) {
  std::mt19937_64 rng(11);
  struct TShape {
    int32_t n, p, job;
  };
  for (const TShape s :
       {TShape{7, 4, 0}, TShape{7, 4, 1}, TShape{4, 4, 1}, TShape{3, 5, 1}, TShape{5, 1, 0}}) {
    const TDense a = TDense::Random(rng, s.n, s.p, s.n + 1);
    TQr qr(a, s.job);
    EXPECT_TRUE(qr.x.PaddingIntact());
    // Column j of R, turned by Q, is column jpvt(j) of the input.
    const int32_t k = std::min(s.n, s.p);
    for (int32_t j = 0; j < s.p; ++j) {
      // Column j of R is extended with zeros to the full length n, since Q is n x n. In the 3 x 5
      // shape the columns from the third on fill all three rows.
      std::vector<double> rj(std::size_t(s.n), 0.0);
      for (int32_t i = 0; i <= std::min(j, k - 1); ++i) rj[i] = qr.x.at(i, j);
      const auto out = qr.Apply(rj, k, 10000);
      // Without pivoting jpvt still holds its zeros, so it cannot be used to look up the source
      // column.
      const int32_t src = s.job != 0 ? qr.jpvt[j] - 1 : j;
      for (int32_t i = 0; i < s.n; ++i)
        EXPECT_NEAR(out.qy[i], a.at(i, src), 1e-14) << "column " << j;
    }
    if (s.job != 0) {
      // Pivoting orders the diagonal of R by decreasing magnitude.
      for (int32_t j = 1; j < k; ++j)
        EXPECT_GE(std::fabs(qr.x.at(j - 1, j - 1)) * (1 + 1e-12), std::fabs(qr.x.at(j, j)));
    }
  }
}

TEST(LinpackQr, InitialAndFinalColumnsKeepTheirPlaces) {
  // Column norms 1, 2, 3, 4; column 1 initial, column 4 final.
  TDense a(4, 4);
  for (int32_t j = 0; j < 4; ++j) a.at(j, j) = j + 1.0;
  // Only columns 2 and 3 may move, and the one of norm 3 goes before the one of norm 2, so the
  // order is 1, 3, 2, 4. The diagonal of R then has the magnitudes 1, 3, 2, 4; its signs depend on
  // the reflections, hence the absolute values.
  TQr qr(a, 1, {1, 0, 0, -1});
  EXPECT_EQ(qr.jpvt, (std::vector<int32_t>{1, 3, 2, 4}));
  EXPECT_NEAR(std::fabs(qr.x.at(0, 0)), 1.0, 1e-15);
  EXPECT_NEAR(std::fabs(qr.x.at(1, 1)), 3.0, 1e-15);
  EXPECT_NEAR(std::fabs(qr.x.at(2, 2)), 2.0, 1e-15);
  EXPECT_NEAR(std::fabs(qr.x.at(3, 3)), 4.0, 1e-15);
}

TEST(LinpackQr, PivotTiesTakeTheFirstColumn) {
  TQr qr(TDense::Diagonal({1, 2, 2}), 1);
  // Taking the later of the equal columns would give 3, 2, 1 instead.
  EXPECT_EQ(qr.jpvt, (std::vector<int32_t>{2, 3, 1}));
}

TEST(LinpackQr, OneRowTable) {
  // Q is the identity; requested outputs are written, the others stay unset.
  constexpr double u = kUnset;
  struct TCase {
    double x11, y;
    int32_t job;
    int32_t info;
    double qy, qty, b, rsd, xb;
  };
  // With Q the identity, qy and qty are y itself and b is y / x11: 3 / 2 = 1.5, or 2 / -4 = -0.5.
  // One row is fitted exactly, so rsd is 0 and xb is y. Job 100 fills qty too, because b is solved
  // from it. These values are exact in binary, so the checks use no tolerance.
  const TCase cases[] = {
      {2.0, 3.0, 11111, 0, 3.0, 3.0, 1.5, 0.0, 3.0},
      {0.0, 3.0, 11111, 1, 3.0, 3.0, u, 0.0, 3.0},  // zero R(1, 1): info 1, b unwritten
      {0.0, 3.0, 11011, 0, 3.0, 3.0, u, 0.0, 3.0},  // b not requested: no status
      {-4.0, 2.0, 100, 0, u, 2.0, -0.5, u, u},
      {5.0, 2.0, 10000, 0, 2.0, u, u, u, u},
  };
  for (const auto& c : cases) {
    TQr qr(TDense::Rows(1, 1, {c.x11}), 0);
    const auto out = qr.Apply({c.y}, 1, c.job);
    EXPECT_EQ(out.info, c.info) << "job " << c.job;
    EXPECT_EQ(out.qy[0], c.qy) << "job " << c.job;
    EXPECT_EQ(out.qty[0], c.qty) << "job " << c.job;
    EXPECT_EQ(out.b[0], c.b) << "job " << c.job;
    EXPECT_EQ(out.rsd[0], c.rsd) << "job " << c.job;
    EXPECT_EQ(out.xb[0], c.xb) << "job " << c.job;
  }
}

TEST(LinpackQr, LeastSquaresMatchesLapackAndSplitsTheRightHandSide) {
  std::mt19937_64 rng(17);
  const int32_t n = 9;
  const int32_t p = 4;
  const TDense a = TDense::Random(rng, n, p);
  std::vector<double> y(n);
  std::uniform_real_distribution<double> u(-1, 1);
  for (double& v : y) v = u(rng);

  TQr qr(a, 0);
  // dqrsl may alter x while it works, so a copy is kept and the whole storage is compared after
  // the call.
  const TDense before = qr.x;
  const auto out = qr.Apply(y, p, 11111);
  EXPECT_EQ(out.info, 0);
  EXPECT_EQ(qr.x.v, before.v) << "x must be restored";

  TDense ref = a;
  std::vector<double> rhs = y;
  const int nrhs = 1;
  int lwork = 256;
  std::vector<double> work(lwork);
  int info = 0;
  // dgels overwrites both the matrix and the right-hand side, hence the copies. The solution is in
  // the first p elements of rhs, and the rest is not compared.
  dgels_("N", &ref.m, &ref.n, &nrhs, ref.data(), &ref.ld, rhs.data(), &ref.m, work.data(), &lwork,
         &info, 1);
  ASSERT_EQ(info, 0);
  for (int32_t j = 0; j < p; ++j) EXPECT_NEAR(out.b[j], rhs[j], 1e-13);
  // y = xb + rsd, xb = A * b, the residual orthogonal to the columns, Q * (Q^T * y) = y.
  const std::vector<double> ab = a.Times(out.b);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_NEAR(out.xb[i] + out.rsd[i], y[i], 1e-14);
    EXPECT_NEAR(out.xb[i], ab[i], 1e-14);
  }
  for (int32_t j = 0; j < p; ++j) {
    double dot = 0.0;
    for (int32_t i = 0; i < n; ++i) dot += a.at(i, j) * out.rsd[i];
    EXPECT_NEAR(dot, 0.0, 1e-14);
  }
  const auto back = qr.Apply(out.qty, p, 10000);
  EXPECT_LT(MaxAbsDiff(back.qy, y), 1e-14);

  // y, qty and the residual may be one array.
  std::vector<double> shared = y;
  // One double stands in for both qy and xb. That works only because job 110 asks for b and rsd; a
  // job that requested either output would write n elements through this pointer.
  double unused = 0.0;
  std::vector<double> b(p);
  int32_t k = p;
  const int32_t job = 110;
  int32_t info2 = -1;
  LINPACK_QXS_mp_dqrsl(qr.x.data(), &qr.x.ld, &qr.x.m, &k, qr.qraux.data(), shared.data(), &unused,
                       shared.data(), b.data(), shared.data(), &unused, &job, &info2);
  EXPECT_EQ(info2, 0);
  EXPECT_LT(MaxAbsDiff(b, out.b), 1e-15);
  EXPECT_LT(MaxAbsDiff(shared, out.rsd), 1e-15);
}

TEST(LinpackQr, ZeroDiagonalOfRGivesTheLargestIndex) {
  // Columns 2 and 4 are zero: R(2, 2) = R(4, 4) = 0, the largest such index is reported.
  TDense a(5, 4);
  for (int32_t i = 0; i < 5; ++i) {
    a.at(i, 0) = 1.0 + i;
    a.at(i, 2) = 1.0 / (1 + i);
  }
  // No pivoting here, so the zero columns stay second and fourth. The reflections keep a zero
  // column zero, which makes both diagonal elements exactly 0.
  TQr qr(a, 0);
  const auto out = qr.Apply({1, 2, 3, 4, 5}, 4, 100);
  EXPECT_EQ(out.info, 4);
}

// ---- Singular value decomposition: dsvdc ----

struct TSvd {
  std::vector<double> s, e;
  TDense u, v;
  int32_t info = -1;
  // Takes x by value because dsvdc destroys its input; the caller's matrix stays available for the
  // comparisons. The vectors s and e start as kUnset, and u and v are larger than needed in their
  // leading dimension so that the padding can be checked.
  TSvd(TDense x, int32_t job) {
    const int32_t n = x.m;
    const int32_t p = x.n;
    s.assign(std::size_t(std::min(n + 1, p)), kUnset);
    e.assign(std::size_t(p), kUnset);
    // A tens digit above 1 asks for the first min(n, p) left vectors only, otherwise u needs n
    // columns. For a 6 x 4 matrix job 21 gives 4 columns and job 11 gives 6.
    const int32_t ncu = (job / 10) % 10 > 1 ? std::min(n, p) : n;
    u = TDense(n, ncu, n + 1);
    v = TDense(p, p, p + 2);
    std::vector<double> work(std::size_t(n), kUnset);
    LINPACK_QXS_mp_dsvdc(x.data(), &x.ld, &n, &p, s.data(), e.data(), u.data(), &u.ld, v.data(),
                         &v.ld, work.data(), &job, &info);
  }
};

TEST(LinpackSvd, DiagonalWithNegativeEntry) {
  const TDense a = TDense::Diagonal({-3, 1, 2});
  TSvd svd(a, 11);
  EXPECT_EQ(svd.info, 0);
  EXPECT_EQ(svd.s, (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(svd.e, (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(svd.u.PaddingIntact());
  EXPECT_TRUE(svd.v.PaddingIntact());
  // Columns of u and v are signed unit vectors, and u * diag(s) * v^T is the input.
  for (const TDense* m : {&svd.u, &svd.v}) {
    for (int32_t j = 0; j < 3; ++j) {
      int32_t units = 0;
      for (int32_t i = 0; i < 3; ++i) {
        const double x = std::fabs(m->at(i, j));
        EXPECT_TRUE(x == 0.0 || x == 1.0);
        // Counts the entries of magnitude one: exactly one per column makes it a signed unit
        // vector. The sign of -3 must end up in one of these vectors, since the singular value is
        // 3.
        units += x == 1.0;
      }
      EXPECT_EQ(units, 1);
    }
  }
  TDense us = svd.u;
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 3; ++i) us.at(i, j) *= svd.s[j];
  EXPECT_EQ(MaxAbsDiff(us.Dense().Times(svd.v.Dense().Transposed()), a), 0.0);
}

TEST(LinpackSvd, SingularValuesMatchLapackOnRandomMatrices) {
  std::mt19937_64 rng(2024);
  struct TShape {
    int32_t n, p;
  };
  int checked = 0;
  for (int round = 0; round < 20; ++round) {
    for (const TShape sh : {TShape{1, 1}, TShape{5, 5}, TShape{9, 4}, TShape{4, 9}, TShape{1, 6},
                            TShape{6, 1}, TShape{17, 13}}) {
      const TDense a = TDense::Random(rng, sh.n, sh.p, sh.n + 2);
      TSvd svd(a, 0);
      ASSERT_EQ(svd.info, 0);
      const std::vector<double> ref = mathqxs_test::LapackSingularValues(a);
      // Runs over LAPACK's min(n, p) values, as s can be one longer: for 4 x 9 it has min(5, 9) =
      // 5 elements and ref has 4. The tolerance is relative to the largest value, since small ones
      // cannot be expected to keep their own relative accuracy.
      for (std::size_t i = 0; i < ref.size(); ++i) {
        EXPECT_NEAR(svd.s[i], ref[i], 1e-13 * ref[0])
            << sh.n << "x" << sh.p << " s(" << i + 1 << ")";
        if (i > 0) {
          EXPECT_GE(svd.s[i - 1], svd.s[i]);
        }
        EXPECT_GE(svd.s[i], 0.0);
      }
      for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(svd.e[i], 0.0);
      ++checked;
    }
  }
  // 20 rounds of 7 shapes; the count shows that no shape was skipped.
  EXPECT_EQ(checked, 140);
}

// Ill-conditioned matrices give graded bidiagonal forms on which the shift is lost against the
// large values: the first value then needs more than 30 QR steps (and those steps converge the
// rest). Every one converges, to dgesvd's values within 1e-12 of the largest.
TEST(LinpackSvd, IllConditionedMatricesConverge) {
  std::mt19937_64 rng(77);
  struct TShape {
    int32_t n, p;
  };
  for (const TShape sh : {TShape{200, 200}, TShape{200, 100}, TShape{100, 200}, TShape{100, 100},
                          TShape{30, 30}}) {
    for (const double cond : {1e8, 1e12, 1e14}) {
      for (int round = 0; round < 2; ++round) {
        const TDense a = mathqxs_test::RandomWithCondition(rng, sh.n, sh.p, cond);
        // The first round computes the values alone, the second also the vectors, so both ways
        // through the routine are tried for each shape and condition number.
        TSvd svd(a, round == 0 ? 0 : 11);
        ASSERT_EQ(svd.info, 0) << sh.n << "x" << sh.p << " cond " << cond;
        const std::vector<double> ref = mathqxs_test::LapackSingularValues(a);
        double worst = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i)
          worst = std::max(worst, std::fabs(svd.s[i] - ref[i]));
        EXPECT_LT(worst, 1e-12 * ref[0]) << sh.n << "x" << sh.p << " cond " << cond;
        if (round == 0) continue;
        // With vectors: u diag(s) v^T reproduces the matrix.
        const int32_t k = std::min(sh.n, sh.p);
        double residual = 0.0;
        for (int32_t j = 0; j < sh.p; ++j) {
          for (int32_t i = 0; i < sh.n; ++i) {
            double x = 0.0;
            for (int32_t l = 0; l < k; ++l) x += svd.u.at(i, l) * svd.s[l] * svd.v.at(j, l);
            residual = std::max(residual, std::fabs(x - a.at(i, j)));
          }
        }
        // The matrix was built with a largest singular value of 1, so this absolute bound is also
        // relative to its norm.
        EXPECT_LT(residual, 1e-12) << sh.n << "x" << sh.p << " cond " << cond;
      }
    }
  }
}

TEST(LinpackSvd, VectorsAreOrthonormalAndReproduceTheMatrix) {
  std::mt19937_64 rng(99);
  struct TShape {
    int32_t n, p, job;
  };
  for (const TShape sh :
       {TShape{6, 4, 11}, TShape{6, 4, 21}, TShape{4, 6, 11}, TShape{5, 5, 11}, TShape{3, 1, 11}}) {
    const TDense a = TDense::Random(rng, sh.n, sh.p);
    TSvd svd(a, sh.job);
    ASSERT_EQ(svd.info, 0);
    EXPECT_TRUE(svd.u.PaddingIntact());
    EXPECT_TRUE(svd.v.PaddingIntact());
    const int32_t k = std::min(sh.n, sh.p);
    const TDense u = svd.u.Dense();
    const TDense v = svd.v.Dense();
    // With job 21 u is 6 x 4, and the product is the identity of order 4. The reverse product
    // would not be an identity there, so only this order is tested.
    EXPECT_LT(MaxAbsDiff(u.Transposed().Times(u), TDense::Identity(u.n)), 1e-14);
    EXPECT_LT(MaxAbsDiff(v.Transposed().Times(v), TDense::Identity(v.n)), 1e-14);
    TDense usv(sh.n, sh.p);
    for (int32_t j = 0; j < sh.p; ++j)
      for (int32_t i = 0; i < sh.n; ++i)
        for (int32_t l = 0; l < k; ++l) usv.at(i, j) += u.at(i, l) * svd.s[l] * v.at(j, l);
    EXPECT_LT(MaxAbsDiff(usv, a), 1e-14) << sh.n << "x" << sh.p << " job " << sh.job;
  }
}

TEST(LinpackSvd, ValuesNeedingSignChangesAndRepeatedValues) {
  struct TCase {
    const char* what;
    TDense a;
    std::vector<double> s;
  };
  // Expected values by hand: a matrix of ones has rank one and the single nonzero value sqrt(rows
  // * columns), 2 for 2 x 2 and sqrt(6) for 2 x 3. In the repeated case A^T A = 4 I, so both
  // values are 2.
  const TCase cases[] = {
      {"negative diagonal", TDense::Diagonal({-1, -5, -2}), {5, 2, 1}},
      {"rank one", TDense::Rows(2, 2, {1, 1, 1, 1}), {2, 0}},
      {"zero matrix", TDense(3, 2), {0, 0}},
      {"repeated", TDense::Rows(2, 2, {0, -2, 2, 0}), {2, 2}},
      {"ones 2x3", TDense::Rows(2, 3, {1, 1, 1, 1, 1, 1}), {std::sqrt(6.0), 0}},
  };
  for (const auto& c : cases) {
    TSvd svd(c.a, 11);
    EXPECT_EQ(svd.info, 0) << c.what;
    for (std::size_t i = 0; i < c.s.size(); ++i) EXPECT_NEAR(svd.s[i], c.s[i], 1e-15 * 8) << c.what;
  }
}

TEST(LinpackSvd, ValuesThatAreNotNumbersEndWithAllUnresolved) {
  struct TCase {
    const char* what;
    TDense a;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const TCase cases[] = {
      {"NaN in a 1x2 row (would deflate for ever)", TDense::Rows(1, 2, {kNan, 1})},
      {"NaN in a square matrix", TDense::Rows(2, 2, {1, 2, kNan, 4})},
      {"infinity", TDense::Rows(3, 2, {1, 2, 3, inf, 5, 6})},
      {"1x1 NaN", TDense::Rows(1, 1, {kNan})},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    TSvd svd(c.a, 11);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    // With nothing resolved, info is the full count of values, min(n + 1, p): 2 for the 1 x 2 row,
    // 2 for the 3 x 2 matrix and 1 for the 1 x 1 case.
    EXPECT_EQ(svd.info, std::min(c.a.m + 1, c.a.n)) << c.what;
    EXPECT_TRUE(std::isnan(svd.s[0])) << c.what;
  }
}

TEST(LinpackDecompositions, OrderBelowOneWritesNothing) {
  // The same few arrays are passed to the calls in many roles, so the checks at the end cover the
  // whole sequence. Here info is reset to -1 before the later calls that return it, because an
  // earlier call has already left a 0 there.
  double a[4] = {kUnset, kUnset, kUnset, kUnset};
  double z[2] = {kUnset, kUnset};
  double det[2] = {kUnset, kUnset};
  int32_t jpvt[2] = {3, 3};
  const int32_t zero = 0;
  const int32_t one = 1;
  const int32_t job = 11;
  int32_t info = -1;
  double rcond = kUnset;
  LINPACK_QXS_mp_dpofa(a, &one, &zero, &info);
  EXPECT_EQ(info, 0);
  LINPACK_QXS_mp_dpoco(a, &one, &zero, &rcond, z, &info);
  EXPECT_EQ(info, 0);
  // Here dpoco does write rcond, as 0, unlike in the failing factorisations above where it stays
  // unset.
  EXPECT_EQ(rcond, 0.0);
  LINPACK_QXS_mp_dpodi(a, &one, &zero, det, &job);
  EXPECT_EQ(det[0], kUnset);
  info = -1;
  LINPACK_QXS_mp_dchdc(a, &one, &zero, z, jpvt, &one, &info);
  EXPECT_EQ(info, 0);
  // dqrdc returns no status, so the marks checked at the end are its test. It gets no rows but one
  // column, with pivoting on, and jpvt must still stay as it was.
  LINPACK_QXS_mp_dqrdc(a, &one, &zero, &one, z, jpvt, z, &one);
  info = -1;
  LINPACK_QXS_mp_dqrsl(a, &one, &one, &zero, z, a, z, z, z, z, z, &job, &info);
  EXPECT_EQ(info, 0);
  info = -1;
  LINPACK_QXS_mp_dsvdc(a, &one, &zero, &one, z, z, a, &one, a, &one, z, &job, &info);
  EXPECT_EQ(info, 0);
  for (double v : a) EXPECT_EQ(v, kUnset);
  EXPECT_EQ(z[0], kUnset);
  EXPECT_EQ(jpvt[0], 3);
}

}  // namespace
