// LINPACK_QXS, LU family: dgefa, dgesl, dgeco, dgedi, dgbfa, dgbsl. Edge cases of the
// published routines as tables, and random matrices against LAPACK's dgetrf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "mathqxs.h"

// Checks an LU family of dense and band routines, by exact expectations on small matrices and by
// properties of seeded random ones. TMatrix supplies column-major storage with guarded padding
// rows, and TLu factors its own copy on construction, so a test keeps the original for residuals
// while the solves and dgedi work from the factors and pivots. A factorization must therefore come
// before a solve, determinant or inverse. LAPACK's pivots are the outside reference for the dense
// factorization, and the dense results are in turn the reference for the band routines. Pivot
// indices and info count from 1, while the loops here count from 0.
extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                        int* info);

namespace {

constexpr double kPad = -777.25;  // fills the rows beyond n; no routine may write there

// A square matrix of order n stored by columns with leading dimension ld >= n.
struct TMatrix {
  int32_t n, ld;
  std::vector<double> v;
  // The n by n part starts at zero, so a test need only set its non-zero entries; rows n to ld - 1
  // of each column get kPad.
  TMatrix(int32_t order, int32_t lead) : n(order), ld(lead), v(std::size_t(lead) * order, 0.0) {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = n; i < ld; ++i) at(i, j) = kPad;
  }
  // From rows written out as in mathematics.
  static TMatrix Rows(int32_t order, std::initializer_list<double> rows, int32_t lead = 0) {
    // A lead of 0 means no padding, that is, ld equal to the order.
    TMatrix m(order, lead ? lead : order);
    // The list is read without a length check, so it must hold at least order * order values.
    // Rows(2, {0, 2, 3, 0}) stores v = {0, 3, 2, 0}, since storage runs down the columns.
    auto it = rows.begin();
    for (int32_t i = 0; i < order; ++i)
      for (int32_t j = 0; j < order; ++j) m.at(i, j) = *it++;
    return m;
  }
  // Indices count from 0. With ld = 9, at(2, 1) is v[11]. The cast makes the product std::size_t,
  // so it cannot overflow 32 bits.
  double& at(int32_t i, int32_t j) { return v[std::size_t(j) * ld + i]; }
  double at(int32_t i, int32_t j) const { return v[std::size_t(j) * ld + i]; }
  double* data() { return v.data(); }
  // Exact comparison is right here because -777.25 has an exact binary form. With ld == n there is
  // no padding and the answer is true.
  bool PaddingIntact() const {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = n; i < ld; ++i)
        if (at(i, j) != kPad) return false;
    return true;
  }
};

// Holds the factors, pivots and info of one matrix. The argument is taken by value, so the
// caller's matrix survives the factorization done in place on f.
struct TLu {
  TMatrix f;
  std::vector<int32_t> ipvt;
  // Starts at a value outside 0..n, so a routine that fails to set info is noticed.
  int32_t info = -1;
  // f is declared before ipvt, so f.n is already valid when it sizes the pivot vector; swapping
  // the two members would read an unset n.
  explicit TLu(TMatrix a) : f(std::move(a)), ipvt(std::size_t(f.n), -1) {
    LINPACK_QXS_mp_dgefa(f.data(), &f.ld, &f.n, ipvt.data(), &info);
  }
  // The solve overwrites b, which is this method's own copy, and returns it as x. Job 0 solves A x
  // = b, any other job the transposed system; the factors are only read, so one TLu serves many
  // solves.
  std::vector<double> Solve(std::vector<double> b, int32_t job) const {
    LINPACK_QXS_mp_dgesl(f.v.data(), &f.ld, &f.n, ipvt.data(), b.data(), &job);
    return b;
  }
};

// Multiplies by the unfactored matrix, or by its transpose through swapped indices, so that a
// solution can be checked by its residual.
std::vector<double> MatVec(const TMatrix& a, const std::vector<double>& x, bool transposed) {
  std::vector<double> y(std::size_t(a.n), 0.0);
  for (int32_t i = 0; i < a.n; ++i)
    for (int32_t j = 0; j < a.n; ++j) y[i] += (transposed ? a.at(j, i) : a.at(i, j)) * x[j];
  return y;
}

// Draws only the n by n entries, column by column, so the numbers for a given generator state do
// not depend on ld and the padding keeps kPad.
TMatrix Random(std::mt19937_64& rng, int32_t n, int32_t ld) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  TMatrix a(n, ld);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) a.at(i, j) = u(rng);
  return a;
}

// Maximum norm of x - y; y needs at least as many entries as x.
double MaxAbsDiff(const std::vector<double>& x, const std::vector<double>& y) {
  double d = 0;
  for (std::size_t i = 0; i < x.size(); ++i) d = std::max(d, std::fabs(x[i] - y[i]));
  return d;
}

// ---- dgefa: pivots and info ----

struct TFactorCase {
  const char* what;
  int32_t n;
  std::initializer_list<double> rows;
  // 0 when no pivot is zero, otherwise the 1-based step of the last zero pivot.
  int32_t info;
  // Entry k is the 1-based row exchanged with row k at step k; the last entry is n, as the final
  // step has nothing to choose from.
  std::vector<int32_t> ipvt;
};

TEST(LinpackLu, DgefaEdgeCases) {
  // In the tie case column 1 is 1, -3, 3, so row 2 wins over row 3. Elimination leaves 1/3 and 1
  // in column 2, so step 2 takes row 3, giving {2, 3, 3}.
  const TFactorCase cases[] = {
      {"n = 1, non-zero", 1, {5}, 0, {1}},
      {"n = 1, zero", 1, {0}, 1, {1}},
      {"only the last pivot is zero", 3, {2, 1, 1, 0, 3, 1, 0, 0, 0}, 3, {1, 2, 3}},
      {"zero pivots at k = 2 and k = 4",
       4,
       {1, 2, 3, 4, 0, 0, 5, 6, 0, 0, 3, 7, 0, 0, 0, 0},
       4,
       {1, 2, 3, 4}},
      {"rank one: the later zero pivot wins", 2, {1, 2, 2, 4}, 2, {2, 2}},
      {"tie in column 1 goes to the first row", 3, {1, 0, 2, -3, 1, 0, 3, 0, 1}, 0, {2, 3, 3}},
      {"zero column stays unchanged, info = 1", 3, {0, 1, 2, 0, 3, 4, 0, 5, 7}, 1, {1, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The two extra rows make a write past row n visible to PaddingIntact.
    const TMatrix a = TMatrix::Rows(c.n, c.rows, c.n + 2);
    const TLu lu(a);
    EXPECT_EQ(lu.info, c.info);
    EXPECT_EQ(lu.ipvt, c.ipvt);
    EXPECT_TRUE(lu.f.PaddingIntact());
  }
}

TEST(LinpackLu, ZeroColumnIsLeftAsItWas) {
  const TMatrix a = TMatrix::Rows(3, {0, 1, 2, 0, 3, 4, 0, 5, 7});
  const TLu lu(a);
  // Dividing this column by its zero pivot would leave NaN, which fails the comparison.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(lu.f.at(i, 0), 0.0);
}

TEST(LinpackLu, OrderOneSolveDividesByThePivot) {
  const TLu lu(TMatrix::Rows(1, {4}));
  // 10 / 4 is exact in binary, so equality is safe to demand; a matrix of order one is its own
  // transpose, hence the same answer for both jobs.
  EXPECT_EQ(lu.Solve({10}, 0), std::vector<double>{2.5});
  EXPECT_EQ(lu.Solve({10}, 1), std::vector<double>{2.5});
}

TEST(LinpackLu, OrderBelowOneWritesNothing) {
  double a[1] = {3};
  // The odd starting values are sentinels: ipvt must keep its -5, while info must change from 99
  // to 0.
  int32_t ipvt[1] = {-5}, info = 99, ld = 1, n = 0;
  LINPACK_QXS_mp_dgefa(a, &ld, &n, ipvt, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ipvt[0], -5);
  double rcond = 7, z[1] = {9};
  // A negative order must behave like zero: rcond is set to 0, but a and z stay as they were.
  n = -3;
  LINPACK_QXS_mp_dgeco(a, &ld, &n, ipvt, &rcond, z);
  EXPECT_EQ(rcond, 0.0);
  EXPECT_EQ(a[0], 3.0);
  EXPECT_EQ(z[0], 9.0);
  int32_t ml = 0, mu = 0;
  // n is still -3 here, so this covers the negative order for the band factorization.
  LINPACK_QXS_mp_dgbfa(a, &ld, &n, &ml, &mu, ipvt, &info);
  EXPECT_EQ(ipvt[0], -5);
}

// ---- dgesl: both systems, every non-zero job meaning the transposed one ----

TEST(LinpackLu, SolvesBothSystemsAndAnyNonZeroJobMeansTransposed) {
  std::mt19937_64 rng(12);
  const TMatrix a = Random(rng, 7, 9);
  const TLu lu(a);
  ASSERT_EQ(lu.info, 0);
  const std::vector<double> b = {1, -2, 3, 0.5, 4, -1, 2};
  const auto x = lu.Solve(b, 0);
  EXPECT_LT(MaxAbsDiff(MatVec(a, x, false), b), 1e-12);
  const auto xt = lu.Solve(b, 1);
  EXPECT_LT(MaxAbsDiff(MatVec(a, xt, true), b), 1e-12);
  // Exact equality is intended: each non-zero job should run the same arithmetic as job 1, not
  // merely come close.
  for (int32_t job : {-1, 2, 7, 100}) EXPECT_EQ(lu.Solve(b, job), xt) << job;
  EXPECT_TRUE(lu.f.PaddingIntact());
}

// ---- Against LAPACK ----

// P*A - L*U from LINPACK's factored form. LINPACK applies step j's exchange only to the columns
// after j, so the multipliers of earlier columns are first brought into final row order.
double RelativeLuResidual(const TMatrix& a, const TLu& lu) {
  const int32_t n = a.n;
  // pa starts as the original matrix and receives the row exchanges, while l and u start at zero
  // and are filled from the factors.
  TMatrix l(n, n), u(n, n), pa = a;
  TMatrix f = lu.f;
  // The last pivot entry names row n itself, so n - 1 steps cover all exchanges.
  for (int32_t j = 0; j < n - 1; ++j) {
    const int32_t p = lu.ipvt[j] - 1;
    // Exchanges must be applied in step order, because a later one can move a row that an earlier
    // one has already moved. When p == j both swaps do nothing.
    for (int32_t k = 0; k < j; ++k) std::swap(f.at(j, k), f.at(p, k));
    for (int32_t c = 0; c < n; ++c) std::swap(pa.at(j, c), pa.at(p, c));
  }
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      if (i < j) u.at(i, j) = f.at(i, j);
      if (i == j) {
        u.at(i, j) = f.at(i, j);
        l.at(i, j) = 1;
      }
      // The stored multipliers are negated. For {1, 2, 2, 4} the factor holds -0.5 below the
      // diagonal, while L needs 0.5.
      if (i > j) l.at(i, j) = -f.at(i, j);
    }
  double diff = 0, norm = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double s = 0;
      for (int32_t k = 0; k < n; ++k) s += l.at(i, k) * u.at(k, j);
      diff += (pa.at(i, j) - s) * (pa.at(i, j) - s);
      norm += a.at(i, j) * a.at(i, j);
    }
  // Ratio of Frobenius norms, so the bound does not depend on the scale of a; a must not be the
  // zero matrix.
  return std::sqrt(diff / norm);
}

TEST(LinpackLu, PivotsEqualLapackAndFactorsReproduceTheMatrix) {
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<int32_t> order(1, 40), extra(0, 3);
  double worst = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = order(rng);
    const TMatrix a = Random(rng, n, n + extra(rng));
    const TLu lu(a);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", n = " << n);
    ASSERT_EQ(lu.info, 0);
    ASSERT_TRUE(lu.f.PaddingIntact());

    // dgetrf overwrites its input, and a is needed again for the residual.
    TMatrix g = a;
    std::vector<int> ipiv(std::size_t(n), 0);
    int info = -1;
    dgetrf_(&n, &n, g.data(), &g.ld, ipiv.data(), &info);
    ASSERT_EQ(info, 0);
    // Both libraries number pivot rows from 1, so the vectors compare directly without a shift.
    ASSERT_EQ(std::vector<int32_t>(ipiv.begin(), ipiv.end()), lu.ipvt);

    const double r = RelativeLuResidual(a, lu);
    worst = std::max(worst, r);
    ASSERT_LT(r, 1e-13);
  }
  RecordProperty("worst_relative_residual", std::to_string(worst));
}

// ---- dgeco ----

double InverseOneNorm(const TMatrix& a) {
  // a must be non-singular. The factors in lu.f are replaced by the inverse below, so the column
  // sums that follow are those of the inverse.
  TLu lu(a);
  std::vector<double> work(std::size_t(a.n));
  double det[2];
  // Job 1 asks for the inverse alone, which is why det can stay uninitialised.
  const int32_t job = 1;
  LINPACK_QXS_mp_dgedi(lu.f.data(), &lu.f.ld, &lu.f.n, lu.ipvt.data(), det, work.data(), &job);
  double norm = 0;
  for (int32_t j = 0; j < a.n; ++j) {
    double s = 0;
    for (int32_t i = 0; i < a.n; ++i) s += std::fabs(lu.f.at(i, j));
    norm = std::max(norm, s);
  }
  return norm;
}

double OneNorm(const TMatrix& a) {
  double norm = 0;
  for (int32_t j = 0; j < a.n; ++j) {
    double s = 0;
    for (int32_t i = 0; i < a.n; ++i) s += std::fabs(a.at(i, j));
    norm = std::max(norm, s);
  }
  return norm;
}

// Takes the matrix by value because dgeco replaces it by its factors. z and ipvt are optional
// outputs, and null skips them.
double Rcond(TMatrix a, std::vector<double>* z = nullptr, std::vector<int32_t>* ipvt = nullptr) {
  std::vector<int32_t> p(std::size_t(a.n));
  std::vector<double> w(std::size_t(a.n));
  double rcond = -1;
  LINPACK_QXS_mp_dgeco(a.data(), &a.ld, &a.n, p.data(), &rcond, w.data());
  if (z) *z = w;
  if (ipvt) *ipvt = p;
  return rcond;
}

TEST(LinpackLu, DgecoEdgeCases) {
  EXPECT_EQ(Rcond(TMatrix(4, 4)), 0.0) << "zero matrix";
  TMatrix identity(5, 6);
  for (int32_t i = 0; i < 5; ++i) identity.at(i, i) = 1;
  EXPECT_EQ(Rcond(identity), 1.0);
  EXPECT_EQ(Rcond(TMatrix::Rows(2, {1, 2, 2, 4})), 0.0) << "exactly singular";
  // At order one the norm of a and of its inverse are 3 and 1/3, whose product is 1.
  EXPECT_EQ(Rcond(TMatrix::Rows(1, {-3})), 1.0);
}

TEST(LinpackLu, DgecoFactorsLikeDgefa) {
  std::mt19937_64 rng(5);
  const TMatrix a = Random(rng, 6, 8);
  // A second copy is needed because Rcond factors its own and discards it; the comparison at the
  // end covers factors and padding alike.
  TMatrix b = a;
  std::vector<int32_t> ipvt;
  Rcond(a, nullptr, &ipvt);
  const TLu lu(a);
  EXPECT_EQ(ipvt, lu.ipvt);
  std::vector<int32_t> p(6);
  double rcond, z[6];
  LINPACK_QXS_mp_dgeco(b.data(), &b.ld, &b.n, p.data(), &rcond, z);
  EXPECT_EQ(b.v, lu.f.v);
}

TEST(LinpackLu, HilbertConditionWithinAFactorOfTen) {
  TMatrix h(5, 5);
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t j = 0; j < 5; ++j) h.at(i, j) = 1.0 / (i + j + 1);
  const double rcond = Rcond(h);
  ASSERT_GT(rcond, 0.0);
  // Condition number in the one-norm; the last check confirms it through the explicit inverse, so
  // the estimate is not judged against an unverified constant.
  const double kappa = 943656;
  EXPECT_GT(1 / rcond, kappa / 10);
  EXPECT_LT(1 / rcond, kappa * 10);
  EXPECT_NEAR(OneNorm(h) * InverseOneNorm(h), kappa, kappa * 1e-8);
}

// The estimate never exceeds the true reciprocal condition number by much and is never below
// it (its norm of the inverse is a lower bound); z is a unit vector.
TEST(LinpackLu, DgecoEstimateBracketsTheTrueCondition) {
  std::mt19937_64 rng(77);
  for (int trial = 0; trial < 100; ++trial) {
    // Orders run from 2 to 26 and then repeat: trial 24 gives 26, trial 25 gives 2 again.
    const int32_t n = 2 + trial % 25;
    const TMatrix a = Random(rng, n, n);
    std::vector<double> z;
    const double rcond = Rcond(a, &z);
    const double exact = 1 / (OneNorm(a) * InverseOneNorm(a));
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", n = " << n);
    // Underestimating the norm of the inverse can only raise rcond, so the lower limit needs slack
    // for rounding alone, while the upper one allows a factor of ten.
    EXPECT_GE(rcond, exact * (1 - 1e-10));
    EXPECT_LE(rcond, exact * 10);
    double norm = 0;
    // Unit length is meant in the one-norm: the absolute values add up to 1.
    for (double v : z) norm += std::fabs(v);
    EXPECT_NEAR(norm, 1.0, 1e-12);
  }
}

// The estimator's answers on two fixed matrices, worked through separately from the published
// steps: the second takes the look-ahead's other sign at two of its three steps.
TEST(LinpackLu, DgecoKnownEstimates) {
  const struct {
    TMatrix a;
    double rcond;
    std::vector<double> z;
  } cases[] = {
      {TMatrix::Rows(4, {4, -2, 7, 1, 3, 5, -6, 2, -1, 8, 2, -3, 2, 1, 3, 9}),
       0.27746949706361085,
       {0.593611859749068, 0.030061414666488706, -0.11861679653068366, -0.2577099290537596}},
      {TMatrix::Rows(4, {-4, 0, -6, -6, -2, -6, -1, 3, 3, -1, -3, -4, 1, -7, -1, 9}),
       0.1042071197411003,
       {0.02123475230271357, -0.33798854866816025, 0.35548917102315153, -0.28528752800597457}},
  };
  for (const auto& c : cases) {
    std::vector<double> z;
    EXPECT_NEAR(Rcond(c.a, &z), c.rcond, 1e-14);
    // The signs of z are compared too, so a vector that is right up to a factor of -1 fails.
    EXPECT_LT(MaxAbsDiff(z, c.z), 1e-14);
  }
}

// Rescaling keeps the estimate finite where the unscaled solves would overflow: the answer
// underflows towards 0 instead of becoming NaN.
TEST(LinpackLu, DgecoOfAnExtremelyIllConditionedMatrixStaysFinite) {
  // The inverse has 1/d^3 = 1e360 in its corner, beyond the largest double, and the true
  // reciprocal condition, near 1e-360, is below the smallest one.
  const double d = 1e-120;
  const double rcond = Rcond(TMatrix::Rows(3, {d, 1, 0, 0, d, 1, 0, 0, d}));
  EXPECT_TRUE(std::isfinite(rcond));
  EXPECT_GE(rcond, 0.0);
  EXPECT_LT(rcond, 1e-300);
}

TEST(LinpackLu, DgecoNullVectorOfANearlySingularMatrix) {
  // With d = 0 the rows satisfy row 1 - 2 * row 2 + row 3 = 0; the shift makes the determinant
  // -3d, so the matrix is only just regular.
  const double d = 1e-10;
  TMatrix a = TMatrix::Rows(3, {1, 2, 3, 4, 5, 6, 7, 8, 9 + d});
  std::vector<double> z;
  const double rcond = Rcond(a, &z);
  EXPECT_LT(rcond, 1e-9);
  const auto az = MatVec(a, z, false);
  double norm = 0;
  for (double v : az) norm += std::fabs(v);
  // As z has one-norm 1, a near-null vector should shrink to about rcond times the norm of a; the
  // factor 10 leaves room.
  EXPECT_LT(norm, 10 * rcond * OneNorm(a));
}

// ---- dgedi ----

struct TDetCase {
  const char* what;
  int32_t n;
  std::initializer_list<double> rows;
  // The determinant is det1 * 10^det2. For the diagonal 1e5, 1e-3, 20 it is 2000, hence 2 and 3.
  double det1, det2;
};

TEST(LinpackLu, DgediDeterminants) {
  const TDetCase cases[] = {
      {"exchange flips the sign", 2, {0, 2, 3, 0}, -6, 0},
      {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 0},
      {"scaled into [1, 10)", 3, {1e5, 0, 0, 0, 1e-3, 0, 0, 0, 20}, 2, 3},
      {"small", 2, {1e-3, 0, 0, -4e-4}, -4, -7},
      {"singular stops at zero", 3, {1, 2, 3, 2, 4, 6, 1, 1, 1}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLu lu(TMatrix::Rows(c.n, c.rows, c.n + 1));
    const TMatrix factors = lu.f;
    std::vector<double> work(std::size_t(c.n));
    double det[2] = {99, 99};
    // The tens digit of job asks for the determinant and the units digit for the inverse, so 10
    // must not disturb the factors.
    const int32_t job = 10;
    LINPACK_QXS_mp_dgedi(lu.f.data(), &lu.f.ld, &lu.f.n, lu.ipvt.data(), det, work.data(), &job);
    EXPECT_NEAR(det[0], c.det1, 1e-12);
    EXPECT_EQ(det[1], c.det2);
    EXPECT_EQ(lu.f.v, factors.v) << "job 10 leaves a unchanged";
  }
}

// A factor that overflows det(1) gives an infinite det(1) and a return, not an endless loop.
TEST(LinpackLu, DgediDeterminantOverflowReturns) {
  // The running product 9 already lies in [1, 10) and is not scaled down, so the next factor gives
  // 1.35e309 and overflows. Dividing infinity by ten never brings it below ten.
  TLu lu(TMatrix::Rows(2, {9, 0, 0, 1.5e308}));
  double det[2], work[2];
  const int32_t job = 10;
  LINPACK_QXS_mp_dgedi(lu.f.data(), &lu.f.ld, &lu.f.n, lu.ipvt.data(), det, work, &job);
  EXPECT_TRUE(std::isinf(det[0]));
}

TEST(LinpackLu, DgediInverse) {
  std::mt19937_64 rng(3);
  for (int32_t n : {1, 2, 5, 17}) {
    const TMatrix a = Random(rng, n, n + 2);
    TLu lu(a);
    std::vector<double> work(static_cast<std::size_t>(n));
    double det[2] = {42, 43};
    // Job 1 has to run first: it must find 42 and 43 still in det, and job 11 overwrites them.
    for (int32_t job : {1, 11}) {
      // Each job needs fresh factors, since dgedi replaces them by the inverse.
      TLu copy = lu;
      LINPACK_QXS_mp_dgedi(copy.f.data(), &copy.f.ld, &copy.f.n, copy.ipvt.data(), det, work.data(),
                           &job);
      if (job == 1) {
        EXPECT_EQ(det[0], 42.0) << "job 1 does not touch det";
        EXPECT_EQ(det[1], 43.0);
      }
      EXPECT_TRUE(copy.f.PaddingIntact());
      double worst = 0;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
          double s = 0;
          for (int32_t k = 0; k < n; ++k) s += a.at(i, k) * copy.f.at(k, j);
          worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
      EXPECT_LT(worst, 1e-11) << "n = " << n << ", job " << job;
    }
  }
  TLu lu(TMatrix::Rows(2, {0, 2, 3, 0}));
  double det[2], work[2];
  const int32_t job = 11;
  LINPACK_QXS_mp_dgedi(lu.f.data(), &lu.f.ld, &lu.f.n, lu.ipvt.data(), det, work, &job);
  EXPECT_EQ(det[0], -6.0);
  EXPECT_EQ(lu.f.at(0, 0), 0.0);
  // The inverse of {0, 2, 3, 0} is {0, 1/3, 1/2, 0}, each entry one correctly rounded division, so
  // exact comparison holds.
  EXPECT_EQ(lu.f.at(0, 1), 1.0 / 3);
  EXPECT_EQ(lu.f.at(1, 0), 0.5);
  EXPECT_EQ(lu.f.at(1, 1), 0.0);
}

// ---- Band routines ----

// The band form of a dense matrix with ml sub- and mu super-diagonals, in an array with
// leading dimension ld >= 2*ml + mu + 1; the fill-in rows are set to garbage that dgbfa clears.
std::vector<double> ToBand(const TMatrix& a, int32_t ml, int32_t mu, int32_t ld) {
  // m is the 1-based band row of the diagonal. With ml = 2 and mu = 1, m = 4: counted from 0, the
  // diagonal is row 3, the super-diagonal row 2, the sub-diagonals rows 4 and 5, and rows 0 and 1
  // are for fill-in.
  const int32_t m = ml + mu + 1;
  std::vector<double> abd(std::size_t(ld) * a.n, 1e30);
  for (int32_t j = 0; j < a.n; ++j)
    for (int32_t i = std::max(0, j - mu); i <= std::min(a.n - 1, j + ml); ++i)
      abd[std::size_t(j) * ld + (i - j + m - 1)] = a.at(i, j);
  return abd;
}

TEST(LinpackLu, BandedEqualsDense) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  struct {
    int32_t n, ml, mu;
  } shapes[] = {{1, 0, 0}, {5, 0, 0},  {6, 1, 1}, {8, 2, 1},  {8, 1, 3}, {9, 3, 0},
                {9, 0, 3}, {12, 4, 2}, {7, 6, 6}, {30, 5, 7}, {3, 2, 0}, {4, 1, 2}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << "n " << s.n << " ml " << s.ml << " mu " << s.mu);
    TMatrix a(s.n, s.n);
    for (int32_t j = 0; j < s.n; ++j)
      for (int32_t i = std::max(0, j - s.mu); i <= std::min(s.n - 1, j + s.ml); ++i)
        a.at(i, j) = u(rng);
    // The last + 1 adds a guard row below the band; it must still hold 1e30 after the
    // factorization.
    const int32_t ld = 2 * s.ml + s.mu + 1 + 1;
    std::vector<double> abd = ToBand(a, s.ml, s.mu, ld);
    std::vector<int32_t> ipvt(std::size_t(s.n), -1);
    int32_t info = -1;
    int32_t n = s.n, ml = s.ml, mu = s.mu, lda = ld;
    LINPACK_QXS_mp_dgbfa(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
    const TLu lu(a);
    EXPECT_EQ(info, lu.info);
    EXPECT_EQ(ipvt, lu.ipvt);
    // U has up to ml + mu super-diagonals, held in band rows 1..m; the multipliers below.
    const int32_t m = s.ml + s.mu + 1;
    for (int32_t j = 0; j < s.n; ++j)
      for (int32_t i = 0; i < s.n; ++i) {
        // Same mapping as in ToBand. A position inside the band must equal the dense factor
        // exactly, including fill-in rows that end as zero; one outside must be zero in the dense
        // factor.
        const int32_t row = i - j + m - 1;
        if (row >= 0 && row < 2 * s.ml + s.mu + 1)
          EXPECT_EQ(abd[std::size_t(j) * ld + row], lu.f.at(i, j)) << i << "," << j;
        else
          EXPECT_EQ(lu.f.at(i, j), 0.0) << "dense factor outside the band at " << i << "," << j;
      }
    for (int32_t j = 0; j < s.n; ++j) EXPECT_EQ(abd[std::size_t(j) * ld + ld - 1], 1e30);
    std::vector<double> b(std::size_t(s.n));
    for (auto& x : b) x = u(rng);
    for (int32_t job : {0, 1, -4}) {
      // The solve works in place, so each job starts again from b.
      std::vector<double> x = b;
      LINPACK_QXS_mp_dgbsl(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), x.data(), &job);
      EXPECT_EQ(x, lu.Solve(b, job)) << "job " << job;
    }
  }
}

TEST(LinpackLu, BandDiagonalExchangesNothingAndReportsTheLastZero) {
  // With ml = mu = 0 and lda = 1 the band array is the diagonal itself. The zeros stand at steps 2
  // and 4, and the later one is reported; with nothing to eliminate, the values must come back
  // unchanged.
  const double diag[] = {1, 0, 2, 0, 3};
  std::vector<double> abd(std::begin(diag), std::end(diag));
  std::vector<int32_t> ipvt(5, -1);
  int32_t n = 5, ml = 0, mu = 0, lda = 1, info = -1;
  LINPACK_QXS_mp_dgbfa(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
  EXPECT_EQ(info, 4);
  EXPECT_EQ(ipvt, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(abd, std::vector<double>(std::begin(diag), std::end(diag)));
}

}  // namespace
