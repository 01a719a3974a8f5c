// LINFUN_QX30, eigenvalues and singular values: the published small cases, the wrappers
// against LAPACK on seeded random matrices, the caller's matrix left as it was after every
// call, and the refused arguments with their outputs left unwritten.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "eigen_check.h"
#include "heap_check.h"
#include "lapack_reference.h"
#include "mathqxs.h"

namespace {

using mathqxs_test::EigenResidual;
using mathqxs_test::EigenvalueGap;
using mathqxs_test::MaxAbsDiff;
using mathqxs_test::Norm1;
using mathqxs_test::OrthogonalityDefect;
using mathqxs_test::TDense;

// The marker is finite, so plain == can confirm that an output still holds it; a NaN marker would
// never compare equal to itself.
constexpr double kUnset = -12345.5;  // an output that must stay unwritten
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Equal bit for bit.
bool SameBits(const TDense& a, const TDense& b) {
  // The size test runs first, so memcmp never reads past the shorter array. Comparing bytes lets a
  // matrix holding NaN equal its copy and tells 0.0 from -0.0; the dimensions m and n are not
  // compared.
  return a.v.size() == b.v.size() &&
         std::memcmp(a.v.data(), b.v.data(), a.v.size() * sizeof(double)) == 0;
}

struct TEig {
  std::vector<double> wr, wi;
  // The tests here expect 0 or 1, so a call that never writes its status fails on the leftover -7.
  int32_t ierr = -7;
};

// eigv_d on a, checking that a is left as it was.
TEig Eigv(const TDense& a, int32_t type) {
  // Only wr and wi are given, so ierr keeps its -7. Both vectors have a.n entries, which is why a
  // has to be square.
  TEig r{std::vector<double>(static_cast<std::size_t>(a.n), kUnset),
         std::vector<double>(static_cast<std::size_t>(a.n), kUnset)};
  const TDense before = a;
  LINFUN_QX30_mp_eigv_d(&a.n, a.data(), &type, r.wr.data(), r.wi.data(), &r.ierr);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_TRUE(SameBits(a, before)) << "eigv_d changed its input";
  return r;
}

struct TEv {
  // The n real parts come first, then the n imaginary parts in the same order.
  std::vector<double> w;  // 2n
  TDense z;
  int32_t ierr = -7;
  // Re and Im split w at z.n, so z must have the order of the matrix that was passed in, as Evev
  // builds it.
  std::vector<double> Re() const { return {w.begin(), w.begin() + z.n}; }
  std::vector<double> Im() const { return {w.begin() + z.n, w.end()}; }
};

// evev on a, checking that a and the reserved argument are left as they were.
TEv Evev(const TDense& a, int32_t type) {
  TEv r{std::vector<double>(2 * static_cast<std::size_t>(a.n), kUnset), TDense(a.n, a.n)};
  // The vectors get the marker too, so an entry the call skips does not pass for a computed zero.
  for (double& x : r.z.v) x = kUnset;
  const TDense before = a;
  // The reserved argument gets a real address here so that a write through it shows up; the
  // refused-argument test passes a null pointer instead.
  double reserved = kUnset;
  LINFUN_QX30_mp_evev(&a.n, a.data(), r.z.data(), &reserved, r.w.data(), &type, &r.ierr);
  EXPECT_TRUE(SameBits(a, before)) << "evev changed its input";
  EXPECT_EQ(reserved, kUnset) << "evev touched its reserved argument";
  return r;
}

// ---- Published cases ----

TEST(LinfunEigen, PublishedCases) {
  // The eigenvalues are 2 - 1 = 1 and 2 + 1 = 3, and the symmetric method must return them in
  // ascending order.
  const TDense sym = TDense::Rows(2, 2, {2, 1, 1, 2});
  TEig e = Eigv(sym, 0);
  EXPECT_EQ(e.ierr, 0);
  EXPECT_NEAR(e.wr[0], 1.0, 1e-15);
  EXPECT_NEAR(e.wr[1], 3.0, 1e-15);
  EXPECT_EQ(e.wi, (std::vector<double>{0, 0}));

  // The characteristic polynomial is x^2 + 1, so the eigenvalues are +i and -i; the member of the
  // pair with the positive imaginary part is expected first.
  const TDense rot = TDense::Rows(2, 2, {0, -1, 1, 0});
  e = Eigv(rot, 1);
  EXPECT_EQ(e.ierr, 0);
  EXPECT_EQ(e.wr, (std::vector<double>{0, 0}));
  EXPECT_EQ(e.wi, (std::vector<double>{1, -1}));

  TEv v = Evev(rot, 1);
  EXPECT_EQ(v.ierr, 0);
  EXPECT_EQ(v.w, (std::vector<double>{0, 0, 1, -1}));
  EXPECT_LE(EigenResidual(rot, v.Re(), v.Im(), v.z), 1e-15);

  // Ascending order puts eigenvalue 1 before 3, so the vector columns are swapped against the
  // diagonal: column 0 belongs to e2 and column 1 to e1. The sign of an eigenvector is free, hence
  // the fabs on the nonzero entries.
  v = Evev(TDense::Diagonal({3, 1}), 0);
  EXPECT_EQ(v.ierr, 0);
  EXPECT_EQ(v.w, (std::vector<double>{1, 3, 0, 0}));
  EXPECT_EQ(std::fabs(v.z.at(1, 0)), 1.0);  // first column along e2
  EXPECT_EQ(v.z.at(0, 0), 0.0);
  EXPECT_EQ(std::fabs(v.z.at(0, 1)), 1.0);
  EXPECT_EQ(v.z.at(1, 1), 0.0);

  // Any type other than 0 selects the general method.
  for (int32_t type : {1, 2, -1}) {
    e = Eigv(rot, type);
    EXPECT_EQ(e.wi, (std::vector<double>{1, -1})) << type;
  }
}

TEST(LinfunEigen, SymmetricMethodReadsOnlyTheLowerTriangle) {
  // The values are given row by row, so the lower triangle holds 1, 2, 1 and the upper one zeros.
  // Those zeros differ from the mirrored values, so a method reading them would get other
  // eigenvalues.
  TDense a = TDense::Rows(3, 3, {4, 0, 0, 1, 3, 0, 2, 1, 5});
  // full is the symmetric matrix the lower triangle stands for, for example full(0, 2) = full(2,
  // 0) = 2. It is copied before the NaN goes into a, so it can serve as the reference.
  TDense full = a;
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < j; ++i) full.at(i, j) = full.at(j, i);
  a.at(0, 2) = kNan;  // the upper triangle is never read
  const TEig e = Eigv(a, 0);
  // Status 0 also shows that the test for values that are not finite skips the upper triangle.
  ASSERT_EQ(e.ierr, 0);
  EXPECT_LE(MaxAbsDiff(e.wr, mathqxs_test::LapackSymmetricEigenvalues(full)), 1e-14);
  const TEv v = Evev(a, 0);
  ASSERT_EQ(v.ierr, 0);
  // The residual is taken against full, since a itself holds a NaN.
  EXPECT_LE(EigenResidual(full, v.Re(), v.Im(), v.z), 1e-15);
}

// ---- Against LAPACK ----

class LinfunEigenRandom : public ::testing::TestWithParam<int32_t> {};

TEST_P(LinfunEigenRandom, SymmetricEqualsDsyev) {
  const int32_t n = GetParam();
  // The seed depends on n, so each order gets its own matrix and the same one in every run.
  std::mt19937_64 rng(500 + n);
  const TDense a = mathqxs_test::RandomSymmetric(rng, n);
  const std::vector<double> ref = mathqxs_test::LapackSymmetricEigenvalues(a);
  // The error of computed eigenvalues grows with the size of the matrix entries, so the bound is
  // scaled by the norm.
  const double tol = 1e-12 * Norm1(a);
  const TEig e = Eigv(a, 0);
  ASSERT_EQ(e.ierr, 0);
  EXPECT_LE(MaxAbsDiff(e.wr, ref), tol);
  // Exact zero is required: the symmetric method must set the imaginary parts, not leave rounding
  // noise in them.
  EXPECT_EQ(mathqxs_test::MaxAbs(e.wi), 0.0);
  const TEv v = Evev(a, 0);
  ASSERT_EQ(v.ierr, 0);
  EXPECT_LE(MaxAbsDiff(v.Re(), ref), tol);
  EXPECT_LE(EigenResidual(a, v.Re(), v.Im(), v.z), 1e-13);
  EXPECT_LE(OrthogonalityDefect(v.z), 1e-13);
}

TEST_P(LinfunEigenRandom, GeneralEqualsDgeev) {
  const int32_t n = GetParam();
  std::mt19937_64 rng(600 + n);
  const TDense a = TDense::Random(rng, n, n);
  const auto ref = mathqxs_test::LapackGeneralEigenvalues(a);
  const double tol = 1e-12 * Norm1(a);
  const TEig e = Eigv(a, 1);
  ASSERT_EQ(e.ierr, 0);
  // A nonsymmetric matrix can have complex eigenvalues, so real and imaginary parts are compared
  // together.
  EXPECT_LE(EigenvalueGap(e.wr, e.wi, ref.re, ref.im), tol);
  const TEv v = Evev(a, 1);
  ASSERT_EQ(v.ierr, 0);
  EXPECT_LE(EigenvalueGap(v.Re(), v.Im(), ref.re, ref.im), tol);
  // There is no orthogonality check here, because eigenvectors of a nonsymmetric matrix are in
  // general not orthogonal.
  EXPECT_LE(EigenResidual(a, v.Re(), v.Im(), v.z), 1e-13);
}

// Both parameterized tests run for each order; order 1 is the edge case without off-diagonal
// entries.
INSTANTIATE_TEST_SUITE_P(Orders, LinfunEigenRandom, ::testing::Values(1, 2, 3, 6, 17, 50, 120));

// ---- Singular values ----

TEST(LinfunSingular, PublishedCase) {
  // Singular values are magnitudes in descending order, so diag(3, -4) gives 4, 3, the opposite
  // direction to the symmetric eigenvalues.
  const TDense a = TDense::Diagonal({3, -4});
  const TDense before = a;
  const int32_t k = 2;
  std::vector<double> s(2, kUnset);
  int32_t ierr = -7;
  LINFUN_QX30_mp_sngv_d(&a.m, &a.n, &k, a.data(), s.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(s, (std::vector<double>{4, 3}));
  EXPECT_TRUE(SameBits(a, before));

  TDense u(2, 2), v(2, 2);
  ierr = -7;
  LINFUN_QX30_mp_svd(&a.m, &a.n, &k, a.data(), u.data(), v.data(), s.data(), &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(s, (std::vector<double>{4, 3}));
  // svd returns V and not its transpose, so V is transposed before the product. Comparing the
  // product avoids fixing the signs of the singular vectors.
  EXPECT_LE(MaxAbsDiff(u.Times(TDense::Diagonal({s[0], s[1]})).Times(v.Transposed()), a), 1e-15);
  EXPECT_TRUE(SameBits(a, before));
}

TEST(LinfunSingular, RandomEqualsDgesvdAndRebuildsTheMatrix) {
  std::mt19937_64 rng(42);
  for (const auto& [m, n] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{3, 5}, std::pair{8, 8},
                             std::pair{30, 12}, std::pair{12, 30}}) {
    // All shapes draw from one generator, so inserting or reordering a shape changes the matrices
    // of those after it.
    const TDense a = TDense::Random(rng, m, n);
    const TDense before = a;
    const int32_t k = std::min(m, n);
    const std::vector<double> ref = mathqxs_test::LapackSingularValues(a);
    std::vector<double> s(static_cast<std::size_t>(k), kUnset);
    int32_t ierr = -7;
    LINFUN_QX30_mp_sngv_d(&a.m, &a.n, &k, a.data(), s.data(), &ierr);
    ASSERT_EQ(ierr, 0) << m << "x" << n;
    EXPECT_LE(MaxAbsDiff(s, ref), 1e-13) << m << "x" << n;
    EXPECT_TRUE(SameBits(a, before));

    // The factors are full squares: for 5x3, u is 5x5, sigma 5x3 and v 3x3. The orthogonality
    // checks below therefore also cover the columns beyond the first k.
    TDense u(m, m), v(n, n);
    std::vector<double> s2(static_cast<std::size_t>(k), kUnset);
    ierr = -7;
    LINFUN_QX30_mp_svd(&a.m, &a.n, &k, a.data(), u.data(), v.data(), s2.data(), &ierr);
    ASSERT_EQ(ierr, 0) << m << "x" << n;
    EXPECT_LE(MaxAbsDiff(s2, ref), 1e-13);
    TDense sigma(m, n);
    for (int32_t i = 0; i < k; ++i) sigma.at(i, i) = s2[i];
    EXPECT_LE(MaxAbsDiff(u.Times(sigma).Times(v.Transposed()), a), 1e-13) << m << "x" << n;
    EXPECT_LE(OrthogonalityDefect(u), 1e-13);
    EXPECT_LE(OrthogonalityDefect(v), 1e-13);
    EXPECT_TRUE(SameBits(a, before));
  }
}

// ---- Refused arguments ----

TEST(LinfunEigenArguments, RefusedWithStatusOneAndOutputsUnwritten) {
  const int32_t zero = 0, two = 2;
  const TDense withNan = TDense::Rows(2, 2, {1, 0, kNan, 1});  // NaN in the lower triangle
  const TDense withInf = TDense::Rows(2, 2, {1, kInf, 0, 1});  // Inf in the upper triangle
  struct TCase {
    const char* what;
    const TDense* a;
    int32_t n;
    int32_t type;
  };
  // The data is valid and finite, so in the first two cases only the order can cause the refusal.
  const TDense ok = TDense::Identity(2);
  for (const TCase c :
       {TCase{"n = 0", &ok, 0, 1}, TCase{"n < 0", &ok, -2, 0},
        TCase{"NaN, symmetric", &withNan, 2, 0}, TCase{"NaN, general", &withNan, 2, 1},
        TCase{"Inf, general", &withInf, 2, 1}}) {
    std::vector<double> wr(2, kUnset), wi(2, kUnset), w(4, kUnset);
    TDense z(2, 2);
    for (double& x : z.v) x = kUnset;
    int32_t ierr = -7;
    LINFUN_QX30_mp_eigv_d(&c.n, c.a->data(), &c.type, wr.data(), wi.data(), &ierr);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(wr, std::vector<double>(2, kUnset)) << c.what;
    EXPECT_EQ(wi, std::vector<double>(2, kUnset)) << c.what;
    ierr = -7;
    LINFUN_QX30_mp_evev(&c.n, c.a->data(), z.data(), nullptr, w.data(), &c.type, &ierr);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(w, std::vector<double>(4, kUnset)) << c.what;
    EXPECT_EQ(z.v, std::vector<double>(4, kUnset)) << c.what;
  }
  // Inf only in the upper triangle does not disturb the symmetric method.
  std::vector<double> wr(2), wi(2);
  int32_t ierr = -7;
  LINFUN_QX30_mp_eigv_d(&two, withInf.data(), &zero, wr.data(), wi.data(), &ierr);
  EXPECT_EQ(ierr, 0);

  // Singular values: k other than min(m, n), empty sizes, values that are not finite.
  const TDense a = TDense::Rows(2, 3, {1, 2, 3, 4, 5, 6});
  struct TSvCase {
    const char* what;
    const TDense* a;
    int32_t m, n, k;
  };
  // For the empty sizes k equals min(m, n), 0 and -1, so the refusal must come from the size
  // itself and not from a mismatched k.
  for (const TSvCase c : {TSvCase{"k too small", &a, 2, 3, 1}, TSvCase{"k too large", &a, 2, 3, 3},
                          TSvCase{"m = 0", &a, 0, 3, 0}, TSvCase{"n < 0", &a, 2, -1, -1},
                          TSvCase{"NaN", &withNan, 2, 2, 2}}) {
    std::vector<double> s(3, kUnset);
    // 3x3 is large enough for every size in the table.
    TDense u(3, 3), v(3, 3);
    for (double& x : u.v) x = kUnset;
    for (double& x : v.v) x = kUnset;
    ierr = -7;
    LINFUN_QX30_mp_sngv_d(&c.m, &c.n, &c.k, c.a->data(), s.data(), &ierr);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(s, std::vector<double>(3, kUnset)) << c.what;
    ierr = -7;
    LINFUN_QX30_mp_svd(&c.m, &c.n, &c.k, c.a->data(), u.data(), v.data(), s.data(), &ierr);
    EXPECT_EQ(ierr, 1) << c.what;
    EXPECT_EQ(s, std::vector<double>(3, kUnset)) << c.what;
    EXPECT_EQ(u.v, std::vector<double>(9, kUnset)) << c.what;
    EXPECT_EQ(v.v, std::vector<double>(9, kUnset)) << c.what;
  }
}

// ---- Work space ----

void EigenCalls() {
  std::mt19937_64 rng(5);
  const TDense a = TDense::Random(rng, 6, 6);
  // The NaN sits in the upper triangle, so type 0 still computes and type 1 is refused; the loop
  // covers both ways out of eigv_d.
  const TDense bad = TDense::Rows(2, 2, {1, kNan, 0, 1});
  for (int32_t type : {0, 1}) {
    Eigv(a, type);
    Evev(a, type);
    Eigv(bad, type);
  }
  const int32_t k = 6;
  std::vector<double> s(6);
  TDense u(6, 6), v(6, 6);
  int32_t ierr = 0;
  LINFUN_QX30_mp_svd(&a.m, &a.n, &k, a.data(), u.data(), v.data(), s.data(), &ierr);
}

TEST(LinfunEigenWorkSpace, CallsDoNotGrowTheHeap) {
  mathqxs_test::ExpectHeapSteady(EigenCalls, 500);
}

}  // namespace
