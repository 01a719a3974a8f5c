// LINFUN_QX30, norms, inverse and linear systems: the tables of the published cases, the
// results against LAPACK, input matrices left as they were, and the status of the failure
// paths, including work space released on every one of them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lapack_reference.h"
#include "mathqxs.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using mathqxs_test::MaxAbs;
using mathqxs_test::MaxAbsDiff;
using mathqxs_test::TDense;

constexpr double kUnset = -12345.5;  // an output that must stay unwritten
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The length comes from the vector, so the empty case with a null pointer calls the library entry
// directly.
double NormV(std::vector<double> x, int32_t type) {
  const auto n = static_cast<int32_t>(x.size());
  return LINFUN_QX30_mp_norm_v(&n, x.data(), &type);
}

double NormM(const TDense& a, int32_t type, int32_t* ierr) {
  // No leading dimension is passed, so the columns must lie in storage without gaps, m entries
  // each.
  return LINFUN_QX30_mp_norm_m(&a.m, &a.n, a.data(), &type, ierr);
}

double Cond(const TDense& a, int32_t type, int32_t* ierr) {
  // Only the column count is passed as the order, so a must be square.
  return LINFUN_QX30_mp_condaxb(&a.n, a.data(), &type, ierr);
}

// Equal bit for bit (values that are not numbers included).
bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  // The sizes are compared first, which keeps memcmp inside both arrays.
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

TDense Filled(int32_t m, int32_t n, double v) {
  TDense a(m, n);
  for (double& x : a.v) x = v;
  return a;
}

// ---- Norms ----

TEST(LinfunNorms, VectorTable) {
  struct TCase {
    int32_t type;
    double norm;
  };
  // For (3, -4), type 1 is the sum 3 + 4 = 7, type 2 is sqrt(9 + 16) = 5 and type 3 is the largest
  // magnitude, 4. The remaining values, zero and negative ones included, must all give the 2-norm.
  for (const TCase c : {TCase{1, 7}, TCase{2, 5}, TCase{3, 4}, TCase{4, 5}, TCase{5, 5},
                        TCase{0, 5}, TCase{9, 5}, TCase{-1, 5}}) {
    EXPECT_DOUBLE_EQ(NormV({3, -4}, c.type), c.norm) << "type " << c.type;
  }
  // The first index of the largest magnitude; a single element; an empty vector.
  EXPECT_EQ(NormV({-2, 2, 1}, 3), 2.0);
  EXPECT_EQ(NormV({-6}, 3), 6.0);
  const int32_t zero = 0;
  const int32_t three = 3;
  // With n = 0 the result is 0 and the null data pointer must not be read.
  EXPECT_EQ(LINFUN_QX30_mp_norm_v(&zero, nullptr, &three), 0.0);
}

TEST(LinfunNorms, MatrixTable) {
  struct TCase {
    const char* what;
    TDense a;
    int32_t type;
    double norm;
  };
  // For the 2x3 matrix of ones several norms meet at sqrt(6): Frobenius is the root of six
  // squares, the scaled maximum is sqrt(2 * 3) * 1, and the spectral norm of this rank-one matrix
  // is sqrt(2) * sqrt(3).
  const double r6 = std::sqrt(6.0);
  // For rows (1, -2), (3, 4) the row sums are 3 and 7, the column sums 4 and 6, and the scaled
  // maximum is sqrt(2 * 2) * 4 = 8.
  const TCase cases[] = {
      {"ones 2x3, column sums", Filled(2, 3, 1), 1, 2},
      {"ones 2x3, row sums", Filled(2, 3, 1), 3, 3},
      {"ones 2x3, Frobenius", Filled(2, 3, 1), 2, r6},
      {"ones 2x3, scaled max", Filled(2, 3, 1), 5, r6},
      {"ones 2x3, spectral", Filled(2, 3, 1), 4, r6},
      {"ones 2x3, other type", Filled(2, 3, 1), 7, r6},
      {"diag(3, -4), spectral", TDense::Diagonal({3, -4}), 4, 4},
      {"diag(3, -4), column sums", TDense::Diagonal({3, -4}), 1, 4},
      {"rows (1, -2), (3, 4), row sums", TDense::Rows(2, 2, {1, -2, 3, 4}), 3, 7},
      {"rows (1, -2), (3, 4), column sums", TDense::Rows(2, 2, {1, -2, 3, 4}), 1, 6},
      {"rows (1, -2), (3, 4), scaled max", TDense::Rows(2, 2, {1, -2, 3, 4}), 5, 8},
      {"1x1", TDense::Rows(1, 1, {-2.5}), 4, 2.5},
  };
  for (const auto& c : cases) {
    int32_t ierr = -7;
    // The tolerance is relative and allows only a few units in the last place, which works because
    // no expected norm in the table is zero.
    EXPECT_NEAR(NormM(c.a, c.type, &ierr), c.norm, 4e-16 * c.norm) << c.what;
    EXPECT_EQ(ierr, 0) << c.what;
  }
  // A matrix without rows has norm 0 and status 0; this is not an error, unlike an order below one
  // in the inverse and the solvers.
  TDense empty(0, 3);
  int32_t ierr = -7;
  EXPECT_EQ(NormM(empty, 1, &ierr), 0.0);
  EXPECT_EQ(ierr, 0);
}

TEST(LinfunNorms, MatrixNormsEqualLapacksAndLeaveTheMatrix) {
  std::mt19937_64 rng(8);
  for (int round = 0; round < 10; ++round) {
    for (auto [m, n] : {std::pair{5, 3}, std::pair{3, 5}, std::pair{6, 6}, std::pair{1, 4}}) {
      const TDense a = TDense::Random(rng, m, n);
      // The norms run on copy while the references come from a, so the comparison after the loop
      // over the types catches a write by any of them.
      TDense copy = a;
      struct TRef {
        int32_t type;
        double value;
      };
      // dlange uses the work array only for the infinity norm, where it needs one entry per row;
      // the other calls just pass it along. The trailing 1 in each call is the hidden length of
      // the character argument.
      std::vector<double> work(static_cast<std::size_t>(m));
      // LAPACK's "M" is the plain largest magnitude, so the reference for type 5 multiplies it by
      // sqrt(m * n), for example sqrt(15) for 5x3.
      const double maxAbs = dlange_("M", &a.m, &a.n, a.data(), &a.ld, work.data(), 1);
      const TRef refs[] = {
          {1, dlange_("1", &a.m, &a.n, a.data(), &a.ld, work.data(), 1)},
          {2, dlange_("F", &a.m, &a.n, a.data(), &a.ld, work.data(), 1)},
          {3, dlange_("I", &a.m, &a.n, a.data(), &a.ld, work.data(), 1)},
          {4, mathqxs_test::LapackSingularValues(a)[0]},
          {5, maxAbs * std::sqrt(double(m) * n)},
      };
      for (const auto& r : refs) {
        int32_t ierr = -7;
        EXPECT_NEAR(NormM(copy, r.type, &ierr), r.value, 1e-14 * r.value)
            << m << "x" << n << " type " << r.type;
        EXPECT_EQ(ierr, 0);
      }
      EXPECT_EQ(copy.v, a.v);
    }
  }
}

TEST(LinfunNorms, ValuesThatAreNotNumbersSetTheStatus) {
  for (int32_t type : {1, 2, 3, 4, 5, 0}) {
    for (double bad : {kNan, kInf}) {
      const TDense a = TDense::Rows(2, 2, {1, bad, 3, 4});
      // The status starts at 0 so that the expected 1 has to be written by the call.
      int32_t ierr = 0;
      const double value = NormM(a, type, &ierr);
      EXPECT_EQ(ierr, 1) << "type " << type;
      // The result itself must be infinite or NaN as well, so a caller who ignores the status does
      // not get a plausible number.
      EXPECT_FALSE(std::isfinite(value)) << "type " << type;
    }
  }
}

TEST(LinfunCondition, IdentityTable) {
  for (int32_t n = 1; n <= 4; ++n) {
    // The identity is its own inverse, so the condition number is the norm squared. Types 1, 3 and
    // 4 give 1; Frobenius gives sqrt(n)^2 = n; the scaled maximum gives n * n, so n = 3 yields 3
    // and 9.
    const TDense eye = TDense::Identity(n);
    struct TCase {
      int32_t type;
      double cond;
    };
    for (const TCase c :
         {TCase{1, 1}, TCase{3, 1}, TCase{4, 1}, TCase{2, double(n)}, TCase{5, double(n) * n}}) {
      int32_t ierr = -7;
      EXPECT_NEAR(Cond(eye, c.type, &ierr), c.cond, 1e-15 * c.cond)
          << "n " << n << " type " << c.type;
      EXPECT_EQ(ierr, 0);
    }
  }
}

TEST(LinfunCondition, EqualsTheProductOfLapackNorms) {
  std::mt19937_64 rng(21);
  for (int32_t n : {2, 5, 9}) {
    const TDense a = TDense::Random(rng, n, n);
    const TDense inv = mathqxs_test::LapackInverse(a);
    std::vector<double> work(static_cast<std::size_t>(n));
    for (const char* norm : {"1", "I", "F"}) {
      // Maps the LAPACK letter to the library's type: "1" to 1, "I" to 3 and "F" to 2.
      const int32_t type = norm[0] == '1' ? 1 : norm[0] == 'I' ? 3 : 2;
      const double ref = dlange_(norm, &a.m, &a.n, a.data(), &a.ld, work.data(), 1) *
                         dlange_(norm, &inv.m, &inv.n, inv.data(), &inv.ld, work.data(), 1);
      int32_t ierr = -7;
      // The bound is looser than for the plain norms because the error of the computed inverse
      // grows with the condition number.
      EXPECT_NEAR(Cond(a, type, &ierr), ref, 1e-11 * ref) << "n " << n << " norm " << norm;
      EXPECT_EQ(ierr, 0);
    }
  }
}

// The 2-norm (type 4) of ill-conditioned matrices: the singular value iteration converges, so
// norm_m gives the largest singular value and condaxb the condition number with status 0.
TEST(LinfunCondition, TwoNormOfIllConditionedMatrices) {
  std::mt19937_64 rng(31);
  for (const int32_t n : {100, 200}) {
    for (const double cond : {1e8, 1e12}) {
      const TDense a = mathqxs_test::RandomWithCondition(rng, n, n, cond);
      int32_t ierr = -7;
      // The generated matrices have largest singular value 1, so the smallest is about 1 / cond.
      EXPECT_NEAR(NormM(a, 4, &ierr), 1.0, 1e-12) << n << " " << cond;
      EXPECT_EQ(ierr, 0);
      ierr = -7;
      // The smallest singular value carries an absolute error near 1e-16. At cond = 1e12 it is
      // only 1e-12, so about four digits remain and 1e-3 is a fitting relative bound.
      EXPECT_NEAR(Cond(a, 4, &ierr), cond, 1e-3 * cond) << n << " " << cond;
      EXPECT_EQ(ierr, 0);
    }
  }
}

TEST(LinfunCondition, SingularGivesTheNormAlone) {
  // The second row is twice the first. The column sums are 3 and 6, so the value returned with
  // status 1 is the 1-norm of A, 6, without the factor from the inverse.
  const TDense a = TDense::Rows(2, 2, {1, 2, 2, 4});
  int32_t ierr = 0;
  EXPECT_EQ(Cond(a, 1, &ierr), 6.0);
  EXPECT_EQ(ierr, 1);
  const TDense withNan = TDense::Rows(2, 2, {1, 0, kNan, 1});
  ierr = 0;
  Cond(withNan, 1, &ierr);
  EXPECT_EQ(ierr, 1);
}

// ---- Inverse ----

struct TInverse {
  // The constructor makes the call, so a finished object holds its outputs. ainv starts out full
  // of the marker, which lets the failure table see whether it was written. Type 0 takes the
  // positive definite path, while the tests use 1 and 5 for the general one.
  TDense ainv;
  int32_t ierr = -7;
  TInverse(const TDense& a, int32_t type) : ainv(Filled(a.n, a.n, kUnset)) {
    LINFUN_QX30_mp_inv_d(&a.n, a.data(), ainv.data(), &type, &ierr);
  }
};

TEST(LinfunInverse, GeneralEqualsLapacks) {
  std::mt19937_64 rng(31);
  for (int32_t n : {1, 2, 6, 15}) {
    const TDense a = TDense::Random(rng, n, n);
    const TDense before = a;
    TInverse inv(a, 1);
    EXPECT_EQ(inv.ierr, 0);
    EXPECT_EQ(a.v, before.v);
    const TDense ref = mathqxs_test::LapackInverse(a);
    EXPECT_LT(MaxAbsDiff(inv.ainv, ref), 1e-12 * ref.MaxAbs()) << "n " << n;
  }
}

TEST(LinfunInverse, PositiveDefiniteEqualsLapacksAndIsSymmetric) {
  std::mt19937_64 rng(37);
  for (int32_t n : {1, 3, 10}) {
    const TDense a = TDense::RandomSpd(rng, n);
    TDense ref = a;
    int info = 0;
    // dpotri needs the Cholesky factor left by dpotrf, so the order of the two calls matters. With
    // "U" both work on the upper triangle only, and the loop below mirrors it before the full
    // matrices are compared.
    dpotrf_("U", &ref.n, ref.data(), &ref.ld, &info, 1);
    dpotri_("U", &ref.n, ref.data(), &ref.ld, &info, 1);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j + 1; i < n; ++i) ref.at(i, j) = ref.at(j, i);
    TInverse inv(a, 0);
    EXPECT_EQ(inv.ierr, 0);
    EXPECT_LT(MaxAbsDiff(inv.ainv, ref), 1e-13 * ref.MaxAbs());
    // The symmetry must be exact, not merely within rounding.
    EXPECT_EQ(MaxAbsDiff(inv.ainv, inv.ainv.Transposed()), 0.0);
  }
}

TEST(LinfunInverse, PositiveDefinitePathNeverWritesTheInput) {
  // Not symmetric: the upper triangle defines the matrix [[4, 1], [1, 3]]; A stays as given.
  const TDense a = TDense::Rows(2, 2, {4, 1, 99, 3});
  const TDense before = a;
  TInverse inv(a, 0);
  EXPECT_EQ(inv.ierr, 0);
  EXPECT_EQ(a.v, before.v);
  // The determinant is 4 * 3 - 1 * 1 = 11, so the inverse is [[3, -1], [-1, 4]] / 11. Any use of
  // the 99 below the diagonal would move the result far from this.
  const TDense expected = TDense::Rows(2, 2, {3.0 / 11, -1.0 / 11, -1.0 / 11, 4.0 / 11});
  EXPECT_LT(MaxAbsDiff(inv.ainv, expected), 1e-16);
}

TEST(LinfunInverse, FailureTable) {
  struct TCase {
    const char* what;
    TDense a;
    int32_t type;
    int32_t ierr;
    // False means only that the contents of ainv are not checked in this table, not that they are
    // undefined.
    bool ainvUnwritten;
  };
  // Status -1 means the matrix is not positive definite, and 1 means singular or not finite.
  // diag(1, 1e-17) has positive pivots, so it gets past the factorization, but its condition of
  // 1e17 is beyond double precision and gives 1. The infinity sits in the upper triangle, the one
  // this path reads.
  const TCase cases[] = {
      {"general singular", TDense::Rows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 1, 1, false},
      {"general zero", TDense(2, 2), 5, 1, false},
      {"indefinite on the positive definite path", TDense::Rows(2, 2, {1, 2, 2, 1}), 0, -1, true},
      {"negative diagonal on the positive definite path", TDense::Diagonal({1, -1}), 0, -1, true},
      {"positive definite but singular to working precision", TDense::Diagonal({1, 1e-17}), 0, 1,
       true},
      {"NaN, general", TDense::Rows(2, 2, {1, 0, kNan, 1}), 1, 1, true},
      {"infinity, positive definite", TDense::Rows(2, 2, {1, kInf, 0, 1}), 0, 1, true},
  };
  for (const auto& c : cases) {
    const TDense before = c.a;
    TInverse inv(c.a, c.type);
    EXPECT_EQ(inv.ierr, c.ierr) << c.what;
    EXPECT_TRUE(SameBits(c.a.v, before.v)) << c.what;
    if (c.ainvUnwritten) {
      EXPECT_EQ(inv.ainv.v, Filled(c.a.n, c.a.n, kUnset).v) << c.what;
    }
  }
  // The general path leaves the LU factors of A in Ainv when it finds A singular.
  const TDense a = cases[0].a;
  // The first table row must stay the singular general case, because this check takes its matrix
  // from there. dgeco overwrites its argument, so it works on a copy.
  TDense lu = a;
  std::vector<int32_t> ipvt(3);
  std::vector<double> z(3);
  double rcond = 0.0;
  LINPACK_QXS_mp_dgeco(lu.data(), &lu.ld, &lu.n, ipvt.data(), &rcond, z.data());
  TInverse inv(a, 1);
  // Exact equality: the factors in ainv must come from the same factorization, entry for entry.
  EXPECT_EQ(inv.ainv.v, lu.v);
}

TEST(LinfunInverse, ExpressionLanguageUseOfTypeOne) {
  // The expression language passes type 1: a symmetric indefinite matrix is simply inverted.
  const TDense a = TDense::Rows(2, 2, {1, 2, 2, 1});
  // The eigenvalues are 3 and -1, so type 0 refuses this same matrix with -1 in the failure table;
  // the general path only needs it to be nonsingular.
  TInverse inv(a, 1);
  EXPECT_EQ(inv.ierr, 0);
  EXPECT_LT(MaxAbsDiff(inv.ainv.Times(a), TDense::Identity(2)), 1e-15);
}

// ---- Linear systems ----

struct TSolve {
  std::vector<double> x;
  int32_t ierr = -7;
  // b must have a.n entries, since x takes its length from b while the call takes the order from
  // a. The type numbers differ from those of the inverse: here 2 selects the positive definite
  // path, there 0 does.
  TSolve(const TDense& a, const std::vector<double>& b, int32_t type) : x(b.size(), kUnset) {
    LINFUN_QX30_mp_solve_linsys_d(&a.n, a.data(), b.data(), x.data(), &type, &ierr);
  }
};

TEST(LinfunSolve, GeneralAndPositiveDefiniteEqualLapacks) {
  std::mt19937_64 rng(41);
  for (int32_t n : {1, 4, 12}) {
    for (bool spd : {false, true}) {
      const TDense a = spd ? TDense::RandomSpd(rng, n) : TDense::Random(rng, n, n);
      std::vector<double> b(static_cast<std::size_t>(n));
      for (int32_t i = 0; i < n; ++i) b[i] = std::sin(i + 1.0);
      const TDense aBefore = a;
      const std::vector<double> bBefore = b;
      TSolve solve(a, b, spd ? 2 : 1);
      EXPECT_EQ(solve.ierr, 0);
      EXPECT_EQ(a.v, aBefore.v);
      EXPECT_EQ(b, bBefore);

      // dgesv overwrites the matrix with its factors and the right-hand side with the solution, so
      // both are copies.
      TDense lu = a;
      std::vector<double> ref = b;
      std::vector<int> ipiv(static_cast<std::size_t>(n));
      const int one = 1;
      int info = 0;
      dgesv_(&lu.n, &one, lu.data(), &lu.ld, ipiv.data(), ref.data(), &lu.n, &info);
      ASSERT_EQ(info, 0);
      EXPECT_LT(MaxAbsDiff(solve.x, ref), 1e-12 * MaxAbs(ref))
          << "n " << n << (spd ? " spd" : " general");
    }
  }
}

TEST(LinfunSolve, OnlyTypeTwoSelectsThePositiveDefinitePath) {
  // Not symmetric and not positive definite: type 0 (and any type but 2) takes the general path.
  const TDense a = TDense::Rows(2, 2, {0, 1, 2, 0});
  const std::vector<double> b = {3, 4};
  // The equations are x2 = 3 and 2 * x1 = 4, hence x = (2, 3), with no rounding, so exact
  // comparison is right. The zero in the first pivot position also forces a row exchange.
  for (int32_t type : {0, 1, 3, -2}) {
    TSolve s(a, b, type);
    EXPECT_EQ(s.ierr, 0) << "type " << type;
    EXPECT_EQ(s.x, (std::vector<double>{2, 3})) << "type " << type;
  }
  TSolve spd(a, b, 2);
  // The leading diagonal entry is 0, so the positive definite path stops with -1 where the general
  // path succeeds.
  EXPECT_EQ(spd.ierr, -1);
}

TEST(LinfunSolve, FailureTable) {
  struct TCase {
    const char* what;
    TDense a;
    std::vector<double> b;
    int32_t type;
    int32_t ierr;
  };
  // The matrix with rows (1, 3), (3, 1) has eigenvalues 4 and -2, hence -1 on the positive
  // definite path. Values that are not finite give status 1 whether they stand in A or in b.
  const TCase cases[] = {
      {"general singular", TDense::Rows(2, 2, {1, 2, 2, 4}), {1, 1}, 1, 1},
      {"positive definite path, indefinite", TDense::Rows(2, 2, {1, 3, 3, 1}), {1, 1}, 2, -1},
      {"positive definite path, singular to working precision",
       TDense::Diagonal({1, 1e-17}),
       {1, 1},
       2,
       1},
      {"NaN in b", TDense::Identity(2), {1, kNan}, 1, 1},
      {"infinity in A", TDense::Rows(2, 2, {1, kInf, 0, 1}), {1, 1}, 1, 1},
  };
  for (const auto& c : cases) {
    TSolve s(c.a, c.b, c.type);
    EXPECT_EQ(s.ierr, c.ierr) << c.what;
  }
}

// ---- Least squares ----

struct TLeastSquares {
  std::vector<double> x;
  int32_t ierr = -7;
  // x has one entry per column of a, while b must supply one per row.
  TLeastSquares(const TDense& a, const std::vector<double>& b)
      : x(static_cast<std::size_t>(a.n), kUnset) {
    LINFUN_QX30_mp_solve_leastsqp_d(&a.m, &a.n, a.data(), b.data(), x.data(), &ierr);
  }
};

TEST(LinfunLeastSquares, FewerRowsThanColumnsIsRefused) {
  const TDense a = Filled(2, 3, 1);
  TLeastSquares ls(a, {1, 2});
  EXPECT_EQ(ls.ierr, 1);
  // All three unknowns must still hold the marker, so the shape is refused before anything is
  // written.
  EXPECT_EQ(ls.x, (std::vector<double>{kUnset, kUnset, kUnset}));
}

TEST(LinfunLeastSquares, SquareSystemIsSolvedExactly) {
  const TDense a = TDense::Rows(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4});
  const std::vector<double> x = {1, -2, 3};
  // The right-hand side is built as A * x, so the known x is the solution and the residual is
  // zero.
  TLeastSquares ls(a, a.Times(x));
  EXPECT_EQ(ls.ierr, 0);
  EXPECT_LT(MaxAbsDiff(ls.x, x), 1e-14);
}

TEST(LinfunLeastSquares, OverdeterminedEqualsLapacks) {
  std::mt19937_64 rng(43);
  const TDense a = TDense::Random(rng, 11, 4);
  std::vector<double> b(11);
  for (int32_t i = 0; i < 11; ++i) b[i] = std::cos(i * 0.7);
  const TDense aBefore = a;
  const std::vector<double> bBefore = b;
  TLeastSquares ls(a, b);
  EXPECT_EQ(ls.ierr, 0);
  EXPECT_EQ(a.v, aBefore.v);
  EXPECT_EQ(b, bBefore);

  TDense ref = a;
  std::vector<double> rhs = b;
  const int one = 1;
  // More than dgels needs for an 11x4 system with one right-hand side, for which the minimum is 8.
  int lwork = 256;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int info = 0;
  // dgels replaces ref by its QR factors and leaves the solution in the first n entries of rhs.
  // The entries after those belong to the residual, so the comparison below stops at 4.
  dgels_("N", &ref.m, &ref.n, &one, ref.data(), &ref.ld, rhs.data(), &ref.m, work.data(), &lwork,
         &info, 1);
  ASSERT_EQ(info, 0);
  for (int32_t j = 0; j < 4; ++j) EXPECT_NEAR(ls.x[j], rhs[j], 1e-13);
}

TEST(LinfunLeastSquares, FailureTable) {
  TDense zeroColumn = TDense::Rows(3, 2, {1, 0, 2, 0, 3, 0});
  struct TCase {
    const char* what;
    TDense a;
    std::vector<double> b;
    int32_t ierr;
  };
  // Status 2 reports a zero on the diagonal of R, which keeps a rank-deficient matrix apart from
  // the status 1 given for values that are not finite.
  const TCase cases[] = {
      {"zero second column: R(2, 2) = 0", zeroColumn, {1, 2, 3}, 2},
      {"NaN in A", TDense::Rows(2, 1, {1, kNan}), {1, 1}, 1},
      {"infinity in b", TDense::Rows(2, 1, {1, 1}), {1, kInf}, 1},
  };
  for (const auto& c : cases) {
    TLeastSquares ls(c.a, c.b);
    EXPECT_EQ(ls.ierr, c.ierr) << c.what;
  }
}

// ---- Reserved entries ----

TEST(LinfunReserved, SetZeroStatusAndChangeNothing) {
  const int32_t n = 2;
  std::vector<double> a1 = {1, 2, 3, 4};
  std::vector<double> a2 = {5, 6, 7, 8};
  std::vector<double> a3 = {9, 10, 11, 12};
  const auto c1 = a1, c2 = a2, c3 = a3;
  int32_t ierr = -7;
  LINFUN_QX30_mp_lufact(&n, a1.data(), a2.data(), a3.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  // The status is reset before each call, so each entry has to write its own 0.
  ierr = -7;
  LINFUN_QX30_mp_qrfact(&n, a1.data(), a2.data(), a3.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  ierr = -7;
  LINFUN_QX30_mp_llfact(&n, a1.data(), a2.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(a1, c1);
  EXPECT_EQ(a2, c2);
  EXPECT_EQ(a3, c3);
}

TEST(LinfunArguments, OrderBelowOneIsRefused) {
  const int32_t zero = 0;
  const int32_t minus = -3;
  const int32_t one = 1;
  // One double stands in for every array, so each call must refuse the order before it touches any
  // further element.
  double a = 1.0;
  double out = kUnset;
  int32_t ierr = 0;
  LINFUN_QX30_mp_inv_d(&minus, &a, &out, &one, &ierr);
  EXPECT_EQ(ierr, 1);
  ierr = 0;
  LINFUN_QX30_mp_solve_linsys_d(&zero, &a, &a, &out, &one, &ierr);
  EXPECT_EQ(ierr, 1);
  ierr = 0;
  LINFUN_QX30_mp_condaxb(&minus, &a, &one, &ierr);
  EXPECT_EQ(ierr, 1);
  ierr = 0;
  // With m = n = 0 the test for fewer rows than columns does not apply; the refusal comes from the
  // order alone.
  LINFUN_QX30_mp_solve_leastsqp_d(&zero, &zero, &a, &a, &out, &ierr);
  EXPECT_EQ(ierr, 1);
  // out was passed to the inverse and both solvers, so this one check covers all three.
  EXPECT_EQ(out, kUnset);
}

// ---- Work space ----

// One round of calls that each fail after taking heap work space.
void FailingCalls() {
  const TDense singular = TDense::Rows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const TDense indefinite = TDense::Rows(2, 2, {1, 2, 2, 1});
  const TDense withNan = TDense::Rows(2, 2, {1, 0, kNan, 1});
  const TDense zeroColumn = TDense::Rows(3, 2, {1, 0, 2, 0, 3, 0});
  // The constructors make the calls and the objects free their own vectors on return, so memory
  // still held afterwards was left by the library. The statuses are not looked at here; the
  // failure tables check them.
  TInverse i1(singular, 1);
  TInverse i2(indefinite, 0);
  TSolve s1(singular, {1, 1, 1}, 1);
  TSolve s2(indefinite, {1, 1}, 2);
  TLeastSquares l1(zeroColumn, {1, 2, 3});
  int32_t ierr = 0;
  Cond(singular, 4, &ierr);
  NormM(withNan, 4, &ierr);
}

TEST(LinfunWorkSpace, FailingCallsDoNotGrowTheHeap) {
  FailingCalls();  // first-use allocations of the libraries below
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the leak checker sees every block still held after the calls.
  for (int round = 0; round < 200; ++round) FailingCalls();
  // The return value is nonzero when leaked blocks are found.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  // uordblks is the number of bytes malloc has handed out and not got back. It is read after the
  // first round, so one-time allocations are already in it, and exact equality after 2000 rounds
  // makes even a small block lost per round visible.
  const std::size_t before = mallinfo2().uordblks;
  for (int round = 0; round < 2000; ++round) FailingCalls();
  EXPECT_EQ(mallinfo2().uordblks, before);
#endif
}

}  // namespace
