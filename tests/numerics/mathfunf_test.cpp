// MATHFUNF: elementwise operations, products with their transposition flags against plain
// loops, the transpose in place, the solve and the inverse against LAPACK, the singular and
// refused cases with their outputs left alone, and the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <random>
#include <vector>

#include "heap_check.h"
#include "lapack_reference.h"
#include "mathqxs.h"

namespace {

using mathqxs_test::MaxAbsDiff;
using mathqxs_test::TDense;

// Marks outputs before a call, so that a routine which must leave them alone can be checked by
// exact comparison. The value has an exact binary form and, unlike NaN, equals itself, so
// EXPECT_EQ works on it.
constexpr double kUnset = -12345.5;
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Writes through the storage vector rather than by row and column, so the result does not depend
// on the layout.
TDense Filled(int32_t m, int32_t n, double v) {
  TDense a(m, n);
  for (double& x : a.v) x = v;
  return a;
}

// ---- Clock ----

TEST(MathfunfClock, SecondsOfTheUtcDay) {
  // The clock can tick between the reference reading and the call, so up to three tries are made.
  // When both time() readings agree, the call fell within that same second and the result can be
  // compared exactly.
  for (int i = 0; i < 3; ++i) {
    const std::time_t before = std::time(nullptr);
    int32_t t = -1;
    MATHFUNF_mp_fclock(&t);
    const std::time_t after = std::time(nullptr);
    if (before != after) continue;  // a second boundary passed: try again
    // UTC days in time_t have 86400 seconds, so the remainder is the time since midnight: 90000 %
    // 86400 = 3600, which is 01:00:00.
    EXPECT_EQ(t, static_cast<int32_t>(before % 86400));
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 86399);
    return;
  }
  // Reached only when all three tries crossed a second boundary, since a comparable try returns
  // from inside the loop. Without it such a run would pass with nothing checked.
  ADD_FAILURE() << "the clock never held still for a call";
}

// ---- Elementwise ----

TEST(MathfunfElementwise, ScaledSumsAndDifferences) {
  const TDense a = TDense::Rows(2, 3, {1, 2, 3, 4, 5, 6});
  const TDense b = TDense::Rows(2, 3, {6, 5, 4, 3, 2, 1});
  const double alpha = 2, beta = -0.5;
  TDense c = Filled(2, 3, kUnset);
  // C = alpha A + beta B; the first element is 2 * 1 + (-0.5) * 6 = -1. These inputs and results
  // are exact in binary, which is why the differences are compared with 0.0 and no tolerance.
  MATHFUNF_mp_abcpl(&a.m, &a.n, &alpha, a.data(), &beta, b.data(), c.data());
  EXPECT_EQ(MaxAbsDiff(c, TDense::Rows(2, 3, {-1, 1.5, 4, 6.5, 9, 11.5})), 0.0);
  // C = alpha A - beta B, so the negative beta now adds: 2 * 1 - (-0.5) * 6 = 5. C still holds the
  // earlier sum, which must be overwritten.
  MATHFUNF_mp_abcmn(&a.m, &a.n, &alpha, a.data(), &beta, b.data(), c.data());
  EXPECT_EQ(MaxAbsDiff(c, TDense::Rows(2, 3, {5, 6.5, 8, 9.5, 11, 12.5})), 0.0);
  // The factor passed here is beta, so the elements of A are multiplied by -0.5.
  MATHFUNF_mp_cadalpha(&a.m, &a.n, &beta, a.data(), c.data());
  EXPECT_EQ(MaxAbsDiff(c, TDense::Rows(2, 3, {-0.5, -1, -1.5, -2, -2.5, -3})), 0.0);

  // The output may be an input: B = A with alpha 1, beta -1 clears C; C = A, C = B in place.
  const double plus = 1, minus = -1;
  // Marked afresh so that the zeros checked below must come from the call.
  c = Filled(2, 3, kUnset);
  MATHFUNF_mp_abcpl(&a.m, &a.n, &plus, a.data(), &minus, a.data(), c.data());
  EXPECT_EQ(MaxAbsDiff(c, Filled(2, 3, 0)), 0.0);
  TDense inPlace = a;
  MATHFUNF_mp_abcmn(&a.m, &a.n, &alpha, inPlace.data(), &beta, b.data(), inPlace.data());
  EXPECT_EQ(MaxAbsDiff(inPlace, TDense::Rows(2, 3, {5, 6.5, 8, 9.5, 11, 12.5})), 0.0);
  inPlace = b;
  MATHFUNF_mp_abcpl(&a.m, &a.n, &alpha, a.data(), &beta, inPlace.data(), inPlace.data());
  EXPECT_EQ(MaxAbsDiff(inPlace, TDense::Rows(2, 3, {-1, 1.5, 4, 6.5, 9, 11.5})), 0.0);
  inPlace = a;
  MATHFUNF_mp_cadalpha(&a.m, &a.n, &alpha, inPlace.data(), inPlace.data());
  EXPECT_EQ(MaxAbsDiff(inPlace, TDense::Rows(2, 3, {2, 4, 6, 8, 10, 12})), 0.0);
}

TEST(MathfunfElementwise, TransposeIntoAnotherArrayAndInPlace) {
  const TDense a = TDense::Rows(2, 3, {1, 2, 3, 4, 5, 6});
  TDense b = Filled(3, 2, kUnset);
  MATHFUNF_mp_trans(&a.m, &a.n, a.data(), b.data());
  EXPECT_EQ(MaxAbsDiff(b, a.Transposed()), 0.0);
  TDense same = a;
  // In place the elements have to move, not just swap in pairs, because the shape is not square:
  // by columns, 1 4 2 5 3 6 must become 1 2 3 4 5 6.
  MATHFUNF_mp_trans(&a.m, &a.n, same.data(), same.data());
  // The call rearranges the numbers but knows nothing of the TDense object, which still says 2 x
  // 3. Its shape and leading dimension must be set by hand before the comparison reads it as 3 x
  // 2.
  same.m = 3;
  same.n = 2;
  same.ld = 3;
  EXPECT_EQ(MaxAbsDiff(same, a.Transposed()), 0.0);
}

// ---- Products ----

TEST(MathfunfProducts, ScalarProduct) {
  const std::vector<double> x = {1, 2, 3}, y = {4, -5, 6};
  const int32_t n = 3, zero = 0;
  // 1 * 4 - 2 * 5 + 3 * 6 = 12. With n = 0 the sum is empty and must be 0, even though both arrays
  // hold data.
  EXPECT_EQ(MATHFUNF_mp_scalar(&n, x.data(), y.data()), 12.0);
  EXPECT_EQ(MATHFUNF_mp_scalar(&zero, x.data(), y.data()), 0.0);
}

TEST(MathfunfProducts, MatrixVectorWithBothFlags) {
  const TDense a = TDense::Rows(2, 3, {1, 2, 3, 4, 5, 6});
  const double alpha = 2, beta = 3;
  // trans 0: three elements of x read, two of y updated; the third stays.
  std::vector<double> x = {1, -1, 2};
  std::vector<double> y = {1, 1, kUnset};
  // The transposing flag is 7 rather than 1, so a routine that tested for 1 instead of nonzero
  // would fail here.
  const int32_t plain = 0, transposed = 7;
  MATHFUNF_mp_axbmv(&a.m, &a.n, &plain, &alpha, a.data(), x.data(), &beta, y.data());
  // A x = (1 - 2 + 6, 4 - 5 + 12) = (5, 11), then alpha = 2 scales it and beta = 3 adds 3 times
  // the old y of ones.
  EXPECT_EQ(y, (std::vector<double>{2 * 5 + 3, 2 * 11 + 3, kUnset}));
  // trans != 0: two elements of x read (the third would poison the sum), three of y updated.
  x = {1, -1, kNan};
  y = {1, 1, 1};
  MATHFUNF_mp_axbmv(&a.m, &a.n, &transposed, &alpha, a.data(), x.data(), &beta, y.data());
  // The transposed product takes columns of A: 1 - 4, 2 - 5 and 3 - 6 are all -3, so each element
  // is 2 * -3 + 3 = -3.
  EXPECT_EQ(y, (std::vector<double>{2 * -3 + 3, 2 * -3 + 3, 2 * -3 + 3}));
}

// The product by plain loops: alpha * op(A) * op(B) + beta * C, with A, B in the fixed layout.
TDense LoopProduct(int32_t m, int32_t n, int32_t k, double alpha, bool ta, const TDense& a,
                   double beta, bool tb, const TDense& b, const TDense& c) {
  // With k = 0 the inner loop does not run, s stays 0 and the result is beta * C, which is what
  // the last case of the product test expects.
  TDense r(m, n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < m; ++i) {
      double s = 0;
      for (int32_t l = 0; l < k; ++l)
        s += (ta ? a.at(l, i) : a.at(i, l)) * (tb ? b.at(j, l) : b.at(l, j));
      r.at(i, j) = alpha * s + beta * c.at(i, j);
    }
  return r;
}

TEST(MathfunfProducts, MatrixProductAgainstLoops) {
  // The fixed seed gives the same matrices in each run, so a failure can be repeated.
  std::mt19937_64 rng(11);
  struct TCase {
    int32_t m, n, k;
    int32_t ta, tb;
  };
  // With transa the matrix A is k x m kept with leading dimension m (m >= k); with transb, B
  // is n x k kept with leading dimension k (k >= n).
  for (const TCase c :
       {TCase{2, 2, 2, 0, 0}, TCase{5, 4, 3, 0, 0}, TCase{4, 6, 4, 1, 0}, TCase{6, 3, 4, 1, 0},
        TCase{3, 4, 5, 0, 1}, TCase{5, 3, 4, 2, -1}, TCase{1, 1, 1, 1, 1}, TCase{7, 2, 0, 0, 0}}) {
    // The last argument is the leading dimension. In the case m = 6, k = 4 with transa, A is 4 x 6
    // stored with 6 elements per column, so a routine that assumed a leading dimension of k would
    // read the wrong elements.
    const TDense a = c.ta ? TDense::Random(rng, c.k, c.m, c.m) : TDense::Random(rng, c.m, c.k);
    const TDense b = c.tb ? TDense::Random(rng, c.n, c.k, c.k) : TDense::Random(rng, c.k, c.n);
    const TDense c0 = TDense::Random(rng, c.m, c.n);
    const double alpha = 1.5, beta = -0.25;
    // The product is accumulated into C, so the call works on a copy and c0 stays intact for the
    // beta term of the reference loops.
    TDense cc = c0;
    MATHFUNF_mp_abcmm(&c.m, &c.n, &c.k, &alpha, &c.ta, a.data(), &beta, &c.tb, b.data(), cc.data());
    EXPECT_LE(
        MaxAbsDiff(cc, LoopProduct(c.m, c.n, c.k, alpha, c.ta != 0, a, beta, c.tb != 0, b, c0)),
        1e-14)
        << c.m << " " << c.n << " " << c.k << " " << c.ta << " " << c.tb;
  }
  // The published small cases: the plain product, and the product by the transpose when m = k.
  const TDense a = TDense::Rows(2, 2, {1, 2, 3, 4});
  const TDense b = TDense::Rows(2, 2, {5, 6, 7, 8});
  const int32_t two = 2, zero = 0, one = 1;
  const double alpha = 1, beta = 0;
  TDense c = Filled(2, 2, kUnset);
  MATHFUNF_mp_abcmm(&two, &two, &two, &alpha, &zero, a.data(), &beta, &zero, b.data(), c.data());
  // The first element is 1 * 5 + 2 * 7 = 19. Small integers make the products exact, and beta = 0
  // must remove the marker that C held.
  EXPECT_EQ(MaxAbsDiff(c, a.Times(b)), 0.0);
  // C now holds the previous product, which beta = 0 must drop: the first element becomes 1 * 5 +
  // 3 * 7 = 26.
  MATHFUNF_mp_abcmm(&two, &two, &two, &alpha, &one, a.data(), &beta, &zero, b.data(), c.data());
  EXPECT_EQ(MaxAbsDiff(c, a.Transposed().Times(b)), 0.0);
}

// Sizes that the fixed leading dimensions cannot take, or negative sizes, used to reach the
// BLAS argument check, whose standard handler ends the process. Now the call leaves C alone.
TEST(MathfunfProducts, SizesThatCannotBeTakenLeaveTheOutput) {
  const TDense a = Filled(4, 4, 1), b = Filled(4, 4, 1);
  const double alpha = 1, beta = 0;
  struct TCase {
    int32_t m, n, k, ta, tb;
  };
  // The first case asks for a transposed A with k = 3 above m = 2, the second for a transposed B
  // with n = 3 above k = 2. The others make one size negative at a time.
  for (const TCase c : {TCase{2, 2, 3, 1, 0}, TCase{2, 3, 2, 0, 1}, TCase{-1, 2, 2, 0, 0},
                        TCase{2, -2, 2, 0, 0}, TCase{2, 2, -1, 0, 0}}) {
    // The arrays are 4 x 4 whatever sizes are passed, and the whole of C is compared, so a write
    // outside the nominal block shows up too.
    TDense cc = Filled(4, 4, kUnset);
    MATHFUNF_mp_abcmm(&c.m, &c.n, &c.k, &alpha, &c.ta, a.data(), &beta, &c.tb, b.data(), cc.data());
    EXPECT_EQ(MaxAbsDiff(cc, Filled(4, 4, kUnset)), 0.0) << c.m << " " << c.n << " " << c.k;
  }
  std::vector<double> y(4, kUnset);
  const int32_t minus = -1, two = 2, zero = 0;
  MATHFUNF_mp_axbmv(&minus, &two, &zero, &alpha, a.data(), b.data(), &beta, y.data());
  MATHFUNF_mp_axbmv(&two, &minus, &zero, &alpha, a.data(), b.data(), &beta, y.data());
  EXPECT_EQ(y, std::vector<double>(4, kUnset));
  TDense t = Filled(2, 2, kUnset);
  MATHFUNF_mp_trans(&minus, &minus, a.data(), t.data());
  MATHFUNF_mp_cadalpha(&minus, &minus, &alpha, a.data(), t.data());
  MATHFUNF_mp_abcpl(&minus, &minus, &alpha, a.data(), &beta, b.data(), t.data());
  MATHFUNF_mp_abcmn(&minus, &minus, &alpha, a.data(), &beta, b.data(), t.data());
  EXPECT_EQ(MaxAbsDiff(t, Filled(2, 2, kUnset)), 0.0);
}

// ---- Solve and inverse ----

struct TSolution {
  // The defaults of rcond and ierr are values the tests never expect from a solve, so a result the
  // routine failed to write is noticed.
  std::vector<double> x;
  double rcond = kUnset;
  int32_t ierr = -7;
};

TSolution Axbsol(const TDense& a, int32_t ipath, const std::vector<double>& b) {
  TSolution s;
  // At least one element is allocated, so x has a real address even for n = 0. The marker lets
  // callers see whether a failed solve touched x.
  s.x.assign(static_cast<std::size_t>(std::max(a.n, 1)), kUnset);
  // The routine receives a raw pointer, so the const reference alone proves nothing; copies taken
  // before the call show that A and b survive it. Each solve through this helper repeats the
  // check.
  const TDense before = a;
  const std::vector<double> bBefore = b;
  MATHFUNF_mp_axbsol(&a.n, &ipath, a.data(), s.x.data(), b.data(), &s.rcond, &s.ierr);
  EXPECT_EQ(MaxAbsDiff(a, before), 0.0) << "axbsol changed A";
  EXPECT_EQ(b, bBefore) << "axbsol changed b";
  return s;
}

// On failure the returned matrix should still consist of kUnset, which callers compare against.
// The caller sets *ierr beforehand if it wants to detect that it was not written.
TDense Invers(const TDense& a, int32_t ipath, double* rcond, int32_t* ierr) {
  TDense inv = Filled(a.n, a.n, kUnset);
  const TDense before = a;
  MATHFUNF_mp_invers(&a.n, &ipath, a.data(), inv.data(), rcond, ierr);
  EXPECT_EQ(MaxAbsDiff(a, before), 0.0) << "invers changed A";
  return inv;
}

// rcond by LAPACK: dgetrf, then dgecon with the 1-norm of A.
double LapackRcond(TDense a) {
  // dgecon needs 4n doubles and n integers of work space. The matrix is taken by value because
  // dgetrf overwrites it with its factors.
  std::vector<double> work(4 * static_cast<std::size_t>(a.n));
  std::vector<int> iwork(static_cast<std::size_t>(a.n)), ipiv(static_cast<std::size_t>(a.n));
  // The norm must be taken before dgetrf replaces A by its LU factors, since dgecon wants the norm
  // of the original matrix. The trailing 1 is the hidden length of the Fortran character argument.
  const double anorm = dlange_("1", &a.n, &a.n, a.data(), &a.ld, work.data(), 1);
  int info = 0;
  dgetrf_(&a.n, &a.n, a.data(), &a.ld, ipiv.data(), &info);
  double rcond = 0;
  dgecon_("1", &a.n, a.data(), &a.ld, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
  return rcond;
}

TEST(MathfunfSolve, BothPathsEqualLapack) {
  std::mt19937_64 rng(21);
  for (int32_t n : {1, 2, 5, 20, 60}) {
    const TDense a = TDense::Random(rng, n, n);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& v : b) v = std::uniform_real_distribution<double>(-1, 1)(rng);
    for (int32_t ipath : {1, 2}) {
      // ipath 2 solves with the transpose of A. LAPACK gets that matrix formed explicitly, so the
      // reference is a plain solve on both paths.
      const TDense op = ipath == 1 ? a : a.Transposed();
      TDense lu = op;
      std::vector<double> ref = b;
      std::vector<int> ipiv(static_cast<std::size_t>(n));
      const int one = 1;
      int info = 0;
      // dgesv overwrites lu with the factors and ref with the solution; op and b stay as they were
      // for the residual below.
      dgesv_(&n, &one, lu.data(), &lu.ld, ipiv.data(), ref.data(), &n, &info);
      const TSolution s = Axbsol(a, ipath, b);
      ASSERT_EQ(s.ierr, 0) << n;
      EXPECT_LE(MaxAbsDiff(s.x, ref), 1e-10 * mathqxs_test::MaxAbs(ref)) << n << " " << ipath;
      // The reference uses A itself on both paths, not op: the reported rcond is that of A in the
      // 1-norm even when the transposed system is solved.
      EXPECT_DOUBLE_EQ(s.rcond, LapackRcond(a));
      // The residual of the system itself.
      EXPECT_LE(MaxAbsDiff(op.Times(s.x), b), 1e-12) << n << " " << ipath;
    }
  }
}

TEST(MathfunfSolve, PublishedCases) {
  // The zero matrix: ierr 1, x unchanged.
  TSolution s = Axbsol(Filled(3, 3, 0), 1, {1, 2, 3});
  EXPECT_EQ(s.ierr, 1);
  EXPECT_EQ(s.rcond, 0.0);
  EXPECT_EQ(s.x, std::vector<double>(3, kUnset));
  // The identity with ipath 2: x = b, rcond = 1.
  s = Axbsol(TDense::Identity(3), 2, {1, 2, 3});
  EXPECT_EQ(s.ierr, 0);
  EXPECT_EQ(s.rcond, 1.0);
  EXPECT_EQ(s.x, (std::vector<double>{1, 2, 3}));
  // Singular to working precision, though not exactly.
  s = Axbsol(TDense::Rows(2, 2, {1, 1, 1, 1 + 0x1p-60}), 1, {1, 1});
  EXPECT_EQ(s.ierr, 1);
  EXPECT_EQ(s.x, std::vector<double>(2, kUnset));
}

TEST(MathfunfSolve, InverseOfBothPathsEqualsLapack) {
  std::mt19937_64 rng(31);
  for (int32_t n : {1, 3, 12, 40}) {
    const TDense a = TDense::Random(rng, n, n);
    const TDense ref = mathqxs_test::LapackInverse(a);
    double rcond = 0;
    int32_t ierr = -7;
    const TDense inv1 = Invers(a, 1, &rcond, &ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_DOUBLE_EQ(rcond, LapackRcond(a));
    EXPECT_LE(MaxAbsDiff(inv1, ref), 1e-10 * ref.MaxAbs()) << n;
    // Reset so that the 0 left by the first path cannot pass for a result of the second.
    ierr = -7;
    const TDense inv2 = Invers(a, 2, &rcond, &ierr);
    ASSERT_EQ(ierr, 0);
    // ipath 2 gives the transpose of what ipath 1 gives.
    EXPECT_LE(MaxAbsDiff(inv2, inv1.Transposed()), 1e-12 * ref.MaxAbs()) << n;
  }
  double rcond = kUnset;
  int32_t ierr = -7;
  // The second row is twice the first, so elimination leaves an exact zero pivot (4 - 2 * 2) and
  // rcond is expected to be exactly 0, not just small.
  const TDense inv = Invers(TDense::Rows(2, 2, {1, 2, 2, 4}), 1, &rcond, &ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(rcond, 0.0);
  EXPECT_EQ(MaxAbsDiff(inv, Filled(2, 2, kUnset)), 0.0);
}

TEST(MathfunfSolve, RefusedArguments) {
  const TDense a = TDense::Identity(2);
  struct TCase {
    const char* what;
    int32_t n, ipath;
    // Element (0, 1) of the identity. Zero leaves a matrix that can be solved, so in those cases
    // only n or ipath can be the reason for the refusal.
    double a01;
  };
  for (const TCase c :
       {TCase{"n = 0", 0, 1, 0}, TCase{"n < 0", -3, 1, 0}, TCase{"ipath 0", 2, 0, 0},
        TCase{"ipath 3", 2, 3, 0}, TCase{"NaN in A", 2, 1, kNan}}) {
    // The arrays stay 2 x 2 while n is passed separately from the case, so a wrong n never
    // describes the real storage.
    TDense m = a;
    m.at(0, 1) = c.a01;
    const std::vector<double> b = {1, 1};
    std::vector<double> x(2, kUnset);
    double rcond = kUnset;
    int32_t ierr = -7;
    MATHFUNF_mp_axbsol(&c.n, &c.ipath, m.data(), x.data(), b.data(), &rcond, &ierr);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(x, std::vector<double>(2, kUnset)) << c.what;
    TDense inv = Filled(2, 2, kUnset);
    // axbsol has just set ierr to 1; without this reset invers could leave it unwritten and still
    // pass.
    ierr = -7;
    MATHFUNF_mp_invers(&c.n, &c.ipath, m.data(), inv.data(), &rcond, &ierr);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(MaxAbsDiff(inv, Filled(2, 2, kUnset)), 0.0) << c.what;
  }
}

// Calls that take heap work space and then fail, and a transpose.
void WorkSpaceCalls() {
  // The first and third rows add up to twice the second, so the matrix is singular and both
  // solvers leave by their failure path, where work space must be released as well. Results are
  // not checked here because the caller looks at the heap alone.
  const TDense singular = TDense::Rows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const std::vector<double> b = {1, 2, 3};
  std::vector<double> x(3);
  TDense inv(3, 3);
  double rcond = 0;
  int32_t ierr = 0;
  const int32_t one = 1, two = 2;
  MATHFUNF_mp_axbsol(&singular.n, &one, singular.data(), x.data(), b.data(), &rcond, &ierr);
  MATHFUNF_mp_invers(&singular.n, &two, singular.data(), inv.data(), &rcond, &ierr);
  MATHFUNF_mp_trans(&singular.m, &singular.n, singular.data(), inv.data());
}

TEST(MathfunfWorkSpace, CallsDoNotGrowTheHeap) {
  mathqxs_test::ExpectHeapSteady(WorkSpaceCalls, 2000);
}

TEST(MathfunfReserved, ChangeNoArgument) {
  const int32_t n = 2, ipath = 1;
  // A system that axbsol would solve with x = b: the unchanged markers therefore show that the
  // call does nothing, not that it refused bad input.
  const TDense a = TDense::Identity(2);
  std::vector<double> x(2, kUnset);
  const std::vector<double> b = {1, 2};
  double rcond = kUnset;
  int32_t ierr = -7;
  MATHFUNF_mp_axbsolit(&n, &ipath, a.data(), x.data(), b.data(), &rcond, &ierr);
  EXPECT_EQ(x, std::vector<double>(2, kUnset));
  EXPECT_EQ(rcond, kUnset);
  EXPECT_EQ(ierr, -7);
  TDense inv = Filled(2, 2, kUnset);
  // rcond and ierr are not reset between the two calls, since the first must have left them at
  // their markers.
  MATHFUNF_mp_inversit(&n, &ipath, a.data(), inv.data(), &rcond, &ierr);
  EXPECT_EQ(MaxAbsDiff(inv, Filled(2, 2, kUnset)), 0.0);
  EXPECT_EQ(rcond, kUnset);
  EXPECT_EQ(ierr, -7);
}

}  // namespace
