// The built-in function library through the real numerical library: where the library file is
// looked for, a missing file or export and the retry, norms against LAPACK, the inverse, integral,
// root, minimum and spline, and the callback rules (errors raised after the library returns,
// nesting refused).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/lang/qx_pdf.h"
#include "tests/core/lang/qx_pdf_test_support.h"
#include "tests/platform/test_support.h"

extern "C" {
// The Fortran calling convention applies: scalars go by address, matrices lie column by column,
// and the length of a character argument follows by value at the end.
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, std::size_t normLen);
// Two character arguments, so two hidden lengths at the end. The routine overwrites the matrix in
// a, and lwork = -1 asks only for the workspace size.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, std::size_t jobuLen, std::size_t jobvtLen);
}

namespace {

namespace fs = std::filesystem;

using core::pdfException;
using core::TVarArray;
using core::TVariant;

const std::string kLibraryDir = QX_MATHQXS_DIR;
const std::string kLibraryName = "_mathqxs.so";
// The blank at the end belongs to the text: the message is followed by a blank and then a detail,
// which is empty here.
const char* const kNotFound = "M_Initialize: _MATHQXS.DLL not found ";
// Tests put the name of the refused inner computation in front of this text.
const char* const kNested = "INTEGRAL, ROOT and MINFUN cannot be nested";

using qxtest::Matrix;
using qxtest::PdfErrorOf;

// Each value becomes a row of its own, so {3, 4} gives a 2 x 1 matrix. That is the shape the
// vector routines accept; a 1 x 2 row is refused.
TVariant Column(const std::vector<double>& values) {
  std::vector<std::vector<double>> rows;
  for (double v : values) rows.push_back({v});
  return Matrix(rows);
}

// Every test starts with the library unloaded and the build's library folder set.
class PdfMathLib : public testing::Test {
 protected:
  // The binding and the folder are shared by the whole process. Tests that expect a failed load
  // depend on starting unbound, so whatever an earlier test loaded is dropped first.
  void SetUp() override {
    core::FreeMathLibrary();
    core::SetMathLibraryDir(kLibraryDir);
  }
  // Undoes both settings, so later tests in the same program inherit neither a bound library nor
  // this folder.
  void TearDown() override {
    core::FreeMathLibrary();
    core::SetMathLibraryDir("");
  }
};

// Ignores its parameters. The integral over 0..1 is 1/3 and the minimum lies at 0.
double Square(const TVariant&, double x) { return x * x; }
double Identity(const TVariant&, double x) { return x; }

// ---- Finding and binding the library
// --------------------------------------------------------------

TEST_F(PdfMathLib, LibraryFileIsInTheFolderOrBesideTheProgram) {
  // Only the resulting path is compared. With or without a slash at the end of the folder the same
  // path must come out, with a single separator.
  core::SetMathLibraryDir("/opt/qx/Dll");
  EXPECT_EQ(core::MathLibraryFile(), "/opt/qx/Dll/_mathqxs.so");
  core::SetMathLibraryDir("/opt/qx/Dll/");
  EXPECT_EQ(core::MathLibraryFile(), "/opt/qx/Dll/_mathqxs.so");
  // An empty folder falls back to the test program's own folder; canonical removes symbolic links
  // from the expected path before the comparison.
  core::SetMathLibraryDir("");
  EXPECT_EQ(core::MathLibraryFile(), fs::canonical(QX_TEST_BIN_DIR).string() + "/_mathqxs.so");
}

TEST_F(PdfMathLib, EmptyFolderNeverMeansTheCurrentFolder) {
  qxtest::TTempDir dir;
  fs::copy_file(kLibraryDir + "/" + kLibraryName, dir.File(kLibraryName));
  // The current folder belongs to the whole process, so it is kept here and put back below.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path());
  core::SetMathLibraryDir("");
  // The tests' folder holds no library, so nothing is found although the current folder has one.
  const std::string error = PdfErrorOf([] { core::MatrixNorm1(Matrix({{1}})); });
  // The error text was captured first, so the folder is restored before any check and before dir
  // goes out of scope.
  fs::current_path(previous);
  EXPECT_EQ(error, kNotFound);
  EXPECT_FALSE(core::MathLibraryBound());
}

TEST_F(PdfMathLib, MissingLibraryFailsEveryCallUntilItIsBack) {
  qxtest::TTempDir dir;
  const std::string file = dir.File(kLibraryName);
  fs::copy_file(kLibraryDir + "/" + kLibraryName, file);
  // The folder is set while the file still exists and the file goes away before the first call.
  // The errors below therefore also show that setting the folder does not load anything.
  core::SetMathLibraryDir(dir.Path());
  fs::remove(file);

  // Both arguments are valid for every routine below: m has determinant -2 and can be inverted, v
  // holds three rising points. The missing library is then the only possible cause of an error.
  const TVariant m = Matrix({{1, 2}, {3, 4}});
  const TVariant v = Column({1, 2, 3});
  const std::vector<std::function<void()>> calls = {
      [&] { core::MatrixNorm1(m); },
      [&] { core::MatrixNorm2(m); },
      [&] { core::MatrixNormInf(m); },
      [&] { core::MatrixNormSpectr(m); },
      [&] { core::MatrixNormM(m); },
      [&] { core::VectorNorm1(v); },
      [&] { core::VectorNorm2(v); },
      [&] { core::VectorNormInf(v); },
      [&] { core::InverseMatrix(m); },
      [] { core::IntegralOf({}, Square, 0, 1, 1e-8); },
      [] { core::RootOf({}, Identity, -1, 1, 1e-8); },
      [] { core::MinFunOf({}, Square, -1, 1, 1e-8); },
      [&] { core::InterpolOf(v, v, 2); },
  };
  // Every entry point has to report the same text by itself, whichever is called first, and a
  // failed attempt must leave the library unbound.
  for (std::size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(PdfErrorOf(calls[k]), kNotFound) << "call " << k;
    EXPECT_FALSE(core::MathLibraryBound());
  }

  // Putting the file back is enough, with no reset in between: a failed load must not be
  // remembered. The column sums of m are 1 + 3 = 4 and 2 + 4 = 6, so norm1 gives 6.
  fs::copy_file(kLibraryDir + "/" + kLibraryName, file);
  EXPECT_EQ(core::MatrixNorm1(m), 6);
  EXPECT_TRUE(core::MathLibraryBound());
  for (const auto& call : calls) EXPECT_NO_THROW(call());
}

TEST_F(PdfMathLib, MissingExportLeavesNothingLoaded) {
  qxtest::TTempDir dir;
  const std::string file = dir.File(kLibraryName);
  // An incomplete library takes the real file name, so it is found and opened and the failure
  // comes from binding its exports.
  fs::copy_file(QX_THREE_EXPORTS_LIB, file);
  core::SetMathLibraryDir(dir.Path());
  // Norms and the inverse are there, integral and the rest are not: the binding is refused.
  EXPECT_EQ(PdfErrorOf([] { core::MatrixNorm1(Matrix({{1}})); }), kNotFound);
  EXPECT_FALSE(core::MathLibraryBound());
  // A second routine fails in the same way, so the refused library does not serve even the exports
  // it has.
  EXPECT_EQ(PdfErrorOf([] { core::VectorNorm2(Column({1})); }), kNotFound);

  // The next call loads afresh and binds the complete library.
  fs::remove(file);
  // copy_file with its default options fails when the target exists, which is why the incomplete
  // library is removed first.
  fs::copy_file(kLibraryDir + "/" + kLibraryName, file);
  EXPECT_EQ(core::VectorNorm2(Column({3, 4})), 5);
  EXPECT_TRUE(core::MathLibraryBound());
}

// ---- Norms and inverse
// ----------------------------------------------------------------------------

// LAPACK's norm of a rows x cols matrix held by columns: '1', 'F', 'I' or 'M' (largest magnitude).
double LapackNorm(char kind, const TVariant& m) {
  // The elements are packed by columns without gaps, so the row count also serves as the leading
  // dimension. The work array is needed for kind 'I' only and takes one element per row.
  const int rows = core::MatrixSize(m, 1);
  const int cols = core::MatrixSize(m, 2);
  std::vector<double> work(rows);
  return dlange_(&kind, &rows, &cols, m.Array().Data(), &rows, work.data(), 1);
}

// LAPACK's largest singular value.
double LapackSpectralNorm(const TVariant& m) {
  int rows = core::MatrixSize(m, 1);
  int cols = core::MatrixSize(m, 2);
  // dgesvd_ destroys its input, so it gets a copy and the matrix under test stays intact for the
  // other norms.
  std::vector<double> a(m.Array().Data(), m.Array().Data() + rows * cols);
  std::vector<double> s(std::min(rows, cols));
  const int one = 1;
  // -1 turns the first call into a query: it computes nothing and stores the best workspace length
  // in size.
  int lwork = -1;
  int info = 0;
  double size = 0;
  // "N" twice asks for no singular vectors. Their arrays are then not referenced and may be null,
  // but their leading dimensions must still be at least 1.
  dgesvd_("N", "N", &rows, &cols, a.data(), &rows, s.data(), nullptr, &one, nullptr, &one, &size,
          &lwork, &info, 1, 1);
  lwork = static_cast<int>(size);
  std::vector<double> work(lwork);
  dgesvd_("N", "N", &rows, &cols, a.data(), &rows, s.data(), nullptr, &one, nullptr, &one,
          work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  // LAPACK returns the singular values in descending order, so the first is the largest.
  return s[0];
}

TEST_F(PdfMathLib, MatrixNormsMatchLapack) {
  // The shapes are square, wide (3 x 4), a single column and a single element. A mix-up of rows
  // and columns would stay hidden with square matrices alone.
  const TVariant matrices[] = {
      Matrix({{1, -2}, {3, 4}}),
      Matrix({{0.5, -1.25, 3, 7}, {-2, 0, 4.5, -0.75}, {6, 1, -3.5, 2}}),
      Matrix({{-3}, {4}, {12}}),
      Matrix({{-2.5}}),
  };
  for (const TVariant& m : matrices) {
    // Held as double for the scaling of the last norm. In the 3 x 4 case the largest magnitude is
    // 7 and the result 7 * sqrt(12), about 24.25.
    const double rows = core::MatrixSize(m, 1);
    const double cols = core::MatrixSize(m, 2);
    EXPECT_NEAR(core::MatrixNorm1(m), LapackNorm('1', m), 1e-13);
    EXPECT_NEAR(core::MatrixNorm2(m), LapackNorm('F', m), 1e-13);
    EXPECT_NEAR(core::MatrixNormInf(m), LapackNorm('I', m), 1e-13);
    EXPECT_NEAR(core::MatrixNormSpectr(m), LapackSpectralNorm(m), 1e-12);
    EXPECT_NEAR(core::MatrixNormM(m), LapackNorm('M', m) * std::sqrt(rows * cols), 1e-12);
  }
  // The 2 x 2 case by hand: column sums 4 and 6, row sums 3 and 7, sqrt(30), 15 + sqrt(125) the
  // largest eigenvalue of A'A, 4 sqrt(4).
  const TVariant a = Matrix({{1, -2}, {3, 4}});
  EXPECT_EQ(core::MatrixNorm1(a), 6);
  EXPECT_EQ(core::MatrixNormInf(a), 7);
  EXPECT_NEAR(core::MatrixNorm2(a), std::sqrt(30.0), 1e-14);
  // A'A is {{10, 10}, {10, 20}} with trace 30 and determinant 100, so its eigenvalues are 15 +-
  // sqrt(225 - 100).
  EXPECT_NEAR(core::MatrixNormSpectr(a), std::sqrt(15 + std::sqrt(125.0)), 1e-14);
  EXPECT_EQ(core::MatrixNormM(a), 8);
}

TEST_F(PdfMathLib, VectorNorms) {
  // By hand: 3 + 4 + 12 = 19, sqrt(9 + 16 + 144) = 13, and the largest magnitude is 12.
  const TVariant v = Column({3, -4, 12});
  EXPECT_EQ(core::VectorNorm1(v), 19);
  EXPECT_EQ(core::VectorNorm2(v), 13);
  EXPECT_EQ(core::VectorNormInf(v), 12);
}

TEST_F(PdfMathLib, Inverse) {
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {{6, -7}, {-2, 4}} / 10. Matrix
  // elements count from 1, the expected table from 0.
  const TVariant m = Matrix({{4, 7}, {2, 6}});
  const TVariant inv = core::InverseMatrix(m);
  const double expected[2][2] = {{0.6, -0.7}, {-0.2, 0.4}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      EXPECT_NEAR(inv.Array().GetReal(i, j), expected[i - 1][j - 1], 1e-15) << i << "," << j;
  EXPECT_EQ(m.Array().GetReal(1, 2), 7);  // the argument is not changed

  // The second row is twice the first, so the determinant is 0; the 2 x 3 matrix further down
  // fails on its shape instead.
  EXPECT_EQ(PdfErrorOf([] {
              core::InverseMatrix(Matrix({{1, 2}, {2, 4}}));
            }),
            "inv: Singular matrix detected ");
  EXPECT_EQ(PdfErrorOf([] {
              core::InverseMatrix(Matrix({{1, 2, 3}, {4, 5, 6}}));
            }),
            "inv: Square matrix expected ");
}

// ---- Integral, root, minimum, spline
// --------------------------------------------------------------

TEST_F(PdfMathLib, IntegralRootMinimum) {
  EXPECT_NEAR(core::IntegralOf({TVariant()}, Square, 0, 1, 1e-10), 1.0 / 3, 1e-10);
  EXPECT_NEAR(
      core::IntegralOf(
          {}, [](const TVariant&, double x) { return std::sin(x); }, 0, 3.141592653589793, 1e-10),
      2, 1e-9);
  // cos x - x is 1 at 0 and about -0.46 at 1, so the range encloses a change of sign.
  const double root = core::RootOf(
      {}, [](const TVariant&, double x) { return std::cos(x) - x; }, 0, 1, 1e-15);
  EXPECT_NEAR(root, 0.7390851332151607, 2e-15);
  // The result is the place of the minimum, 1, and not the function's value there, which is 0.
  EXPECT_NEAR(core::MinFunOf(
                  {}, [](const TVariant&, double x) { return (x - 1) * (x - 1); }, 0, 3, 1e-10),
              1, 1e-6);

  // x * x + 1 is at least 1 everywhere, so there is no root to find in the range.
  EXPECT_EQ(PdfErrorOf([] {
              core::RootOf(
                  {}, [](const TVariant&, double x) { return x * x + 1; }, 0, 1, 1e-8);
            }),
            "Root: A root not found ");
}

TEST_F(PdfMathLib, ParametersReachTheFunction) {
  // The list reaches the function as one array counted from 0, unlike matrices, which count from
  // 1. With a factor of 2 the integral of 2x over 0..1 is 1.
  const std::vector<TVariant> params = {TVariant::FromDouble(2), TVariant::FromString("p")};
  const double r = core::IntegralOf(
      params,
      [](const TVariant& p, double x) {
        const TVarArray& a = p.Array();
        EXPECT_EQ(a.LowBound(1), 0);
        EXPECT_EQ(a.HighBound(1), 1);
        EXPECT_EQ(a.Get(1).AsString(), "p");
        return a.Get(0).AsDouble() * x;
      },
      0, 1, 1e-10);
  EXPECT_NEAR(r, 1, 1e-10);
  // An empty function object is reported as a library error under the computation's name.
  EXPECT_EQ(PdfErrorOf([] { core::IntegralOf({}, core::TLibUserFunction(), 0, 1, 1e-8); }),
            "Integral: Exception while calculating ");
}

TEST_F(PdfMathLib, FunctionErrorIsRaisedAfterTheLibraryReturns) {
  // Counts calls that still arrive after the function has thrown. It is not reset between the
  // three computations, so the last check covers root and minimum as well.
  int callsAfterError = 0;
  bool failed = false;
  const core::TLibUserFunction f = [&](const TVariant&, double x) {
    if (failed) ++callsAfterError;
    if (x > 0.5) {
      failed = true;
      throw core::EZeroDivide();
    }
    return x;
  };
  // The caller gets the function's own exception type, not the general calculation error.
  EXPECT_THROW(core::IntegralOf({}, f, 0, 1, 1e-8), core::EZeroDivide);
  EXPECT_EQ(callsAfterError, 0);  // never called again once it failed
  // Must be cleared before each run, or the first regular call of the next computation would count
  // as a call after the error.
  failed = false;
  EXPECT_THROW(core::RootOf({}, f, 0, 1, 1e-8), core::EZeroDivide);
  failed = false;
  EXPECT_THROW(core::MinFunOf({}, f, 0, 1, 1e-8), core::EZeroDivide);
  EXPECT_EQ(callsAfterError, 0);
  // The next computation starts clean.
  EXPECT_NEAR(core::IntegralOf({}, Square, 0, 1, 1e-10), 1.0 / 3, 1e-10);
}

TEST_F(PdfMathLib, NestedComputationIsRefused) {
  // Without the nesting rule this would have a root: the integral is x^3 / 3, which reaches 1 at
  // about 1.44, inside 0..3. Only the refusal can make it fail.
  const core::TLibUserFunction outer = [](const TVariant&, double x) {
    return core::IntegralOf({}, Square, 0, x, 1e-8) - 1;
  };
  // The message names the inner computation, the one that was refused, and comes out through the
  // outer one.
  EXPECT_EQ(PdfErrorOf([&] { core::RootOf({}, outer, 0, 3, 1e-8); }),
            std::string("Integral: ") + kNested);
  const core::TLibUserFunction outerMin = [](const TVariant&, double x) {
    return core::MinFunOf({}, Square, -x, 1, 1e-8);
  };
  EXPECT_EQ(PdfErrorOf([&] { core::IntegralOf({}, outerMin, 0, 1, 1e-8); }),
            std::string("MinFun: ") + kNested);
  // Other library routines may be used inside the function.
  const TVariant v = Column({3, 4});
  // The norm of (3, 4) is 5, and 5x integrates to 2.5. The refused runs above must also have left
  // the nesting guard released, or this would fail.
  EXPECT_NEAR(
      core::IntegralOf(
          {}, [&](const TVariant&, double x) { return core::VectorNorm2(v) * x; }, 0, 1, 1e-10),
      2.5, 1e-10);
  EXPECT_NEAR(core::RootOf(
                  {}, [](const TVariant&, double x) { return x - 0.25; }, 0, 1, 1e-12),
              0.25, 1e-12);
}

TEST_F(PdfMathLib, SplineInterpolation) {
  // Points of x^3, with 1.5^3 = 3.375 in between. A natural spline, whose second derivative is 0
  // at both ends, would miss it, because x^3 has 18 at x = 3.
  const TVariant x = Column({0, 1, 2, 3});
  const TVariant cube = Column({0, 1, 8, 27});
  // The end conditions reproduce a cubic exactly.
  EXPECT_NEAR(core::InterpolOf(x, cube, 1.5), 3.375, 1e-12);
  // The last point itself still belongs to the range.
  EXPECT_NEAR(core::InterpolOf(x, cube, 3), 27, 1e-12);
  // Two points give a straight line: 1 + 2 * 0.25 = 1.5.
  EXPECT_NEAR(core::InterpolOf(Column({0, 1}), Column({1, 3}), 0.25), 1.5, 1e-14);

  const char* const outside = "Interpol: Argument is out of the function range of definition ";
  // There is no extrapolation on either side of 0..3.
  EXPECT_EQ(PdfErrorOf([&] { core::InterpolOf(x, cube, 3.5); }), outside);
  EXPECT_EQ(PdfErrorOf([&] { core::InterpolOf(x, cube, -0.1); }), outside);
  EXPECT_EQ(PdfErrorOf([&] {
              core::InterpolOf(x, Column({0, 1, 8}), 1);
            }),
            "interpol: Operands have unequal dimensions ");
  // A single point gives no spline although X is inside its range.
  EXPECT_EQ(PdfErrorOf([] { core::InterpolOf(Column({1}), Column({2}), 1); }), "Interpol: error 1");
}

}  // namespace
