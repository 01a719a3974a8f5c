// The built-in function library: matrix routines on two-dimensional arrays of doubles indexed
// from 1 and stored column by column. Core layer (unit qx_pdf). The routines that need the
// numerical library (norms, inverse) are in qx_pdf_mathlib.cpp.
#include <algorithm>
#include <string>

#include "core/lang/qx_pdf.h"
#include "core/lang/qx_pdf_impl.h"

namespace core {

using pdf_impl::At;
using pdf_impl::Cols;
using pdf_impl::kPdfOutOfRange;
using pdf_impl::NewMatrix;
using pdf_impl::Rows;

// Sizes arrive as 64-bit numbers so that both checks can run before they are narrowed to 32 bits
// for the array. The name is the calling routine's, so an error is reported under that routine and
// not under this helper.
TVariant pdf_impl::NewMatrix(std::string_view name, std::int64_t rows, std::int64_t cols) {
  if (rows < 0 || cols < 0) {
    RaisePdfError(name, kPdfOutOfRange,
                  "(matrix of " + std::to_string(rows) + " x " + std::to_string(cols) + ")");
  }
  if (!ArraySizeAllowed(rows, cols)) RaisePdfError(name, 0, TooLargeArrayText(rows, cols));
  return TVariant::FromArray(
      TVarArray::Matrix(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(cols)));
}

// The gate that the routines here pass before touching raw storage: they read Data() as doubles
// and compute offsets from 1-based indices, so another element type or lower bound would make them
// read wrong elements. IsArray must come first because Array() is taken next.
bool IsMatrixValue(const TVariant& v) {
  if (!v.IsArray()) return false;
  const TVarArray& a = v.Array();
  return a.ElemType() == TVarType::varDouble && a.DimCount() == 2 && a.LowBound(1) == 1 &&
         a.LowBound(2) == 1;
}

// A vector is an n x 1 matrix; a 1 x n row counts only when n is 1.
bool IsVectorValue(const TVariant& v) { return IsMatrixValue(v) && Cols(v) == 1; }

// Both lower bounds are known to be 1 after the check, so the high bound of dimension 1 or 2 is
// also its element count.
std::int32_t MatrixSize(const TVariant& m, std::int32_t dim) {
  if (!IsMatrixValue(m)) RaisePdfError("size", 1);
  return m.Array().HighBound(dim);
}

TVariant ZerosMatrix(std::int32_t n, std::int32_t m) { return NewMatrix("zeros", n, m); }

TVariant OnesMatrix(std::int32_t n, std::int32_t m) {
  TVariant result = NewMatrix("ones", n, m);
  TVarArray& a = result.MutableArray();
  // Every element gets the same value, so the storage is filled as one run without regard to rows
  // and columns.
  std::fill_n(a.Data(), a.Count(), 1.0);
  return result;
}

TVariant EyeMatrix(std::int32_t n) {
  TVariant result = NewMatrix("eye", n, n);
  double* d = result.MutableArray().Data();
  // Only the diagonal is written; the rest keeps the zeros of a new matrix. For n = 3 the offsets
  // are 0, 4 and 8.
  for (std::int32_t i = 1; i <= n; ++i) d[At(n, i, i)] = 1.0;
  return result;
}

double ScalarProduct(const TVariant& x1, const TVariant& x2) {
  if (!IsVectorValue(x1)) RaisePdfError("scalar", 2, "->X1");
  if (!IsVectorValue(x2)) RaisePdfError("scalar", 2, "->X2");
  const std::int32_t n = Rows(x1);
  if (Rows(x2) != n) RaisePdfError("scalar", 3);
  const double* a = x1.Array().Data();
  const double* b = x2.Array().Data();
  double sum = 0;
  // Each product and each partial sum is checked, so a bad result is caught at the step that
  // produced it. (1,2,3) and (4,5,6) give 4, 14, 32; empty vectors give 0.
  for (std::int32_t i = 0; i < n; ++i) sum = CheckFloatResult(sum + CheckFloatResult(a[i] * b[i]));
  return sum;
}

TVariant MatrixRow(const TVariant& m, std::int32_t i) {
  if (!IsMatrixValue(m)) RaisePdfError("row", 1);
  const std::int32_t rows = Rows(m);
  const std::int32_t cols = Cols(m);
  if (i < 1 || i > rows) RaisePdfError("row", 5);
  TVariant result = NewMatrix("row", 1, cols);
  const double* src = m.Array().Data();
  double* dst = result.MutableArray().Data();
  // Neighbours in a row lie a whole column apart in the source: with 3 rows, row 2 is at offsets
  // 1, 4, 7. The one-row result is contiguous, hence j - 1.
  for (std::int32_t j = 1; j <= cols; ++j) dst[j - 1] = src[At(rows, i, j)];
  return result;
}

TVariant MatrixColumn(const TVariant& m, std::int32_t j) {
  if (!IsMatrixValue(m)) RaisePdfError("column", 1);
  const std::int32_t rows = Rows(m);
  if (j < 1 || j > Cols(m)) RaisePdfError("column", 6);
  TVariant result = NewMatrix("column", rows, 1);
  // A column is contiguous, so one copy is enough. With 3 rows, column 2 starts at offset 3; j has
  // to be checked before this pointer is formed.
  const double* src = m.Array().Data() + At(rows, 1, j);
  std::copy_n(src, rows, result.MutableArray().Data());
  return result;
}

// Only the starting element must lie inside M; the n x k block may reach beyond it. A 3 x 3 block
// from (2,2) of a 3 x 3 matrix has lastRow = min(3, 4) = 3, so four elements are copied to its
// upper left corner. Negative n or k is refused by NewMatrix.
TVariant SubMatrix(const TVariant& m, std::int32_t i, std::int32_t j, std::int32_t n,
                   std::int32_t k) {
  if (!IsMatrixValue(m)) RaisePdfError("submatrix", 1);
  const std::int32_t rows = Rows(m);
  const std::int32_t cols = Cols(m);
  if (i < 1 || i > rows) RaisePdfError("submatrix", 5);
  if (j < 1 || j > cols) RaisePdfError("submatrix", 6);
  TVariant result = NewMatrix("submatrix", n, k);
  const double* src = m.Array().Data();
  double* dst = result.MutableArray().Data();
  // Elements past M's last row or column stay 0; the sums cannot overflow since i, j <= 2^31 - 1
  // and the loops stop at M's bounds.
  const std::int64_t lastRow = std::min<std::int64_t>(rows, static_cast<std::int64_t>(i) + n - 1);
  const std::int64_t lastCol = std::min<std::int64_t>(cols, static_cast<std::int64_t>(j) + k - 1);
  for (std::int64_t c = j; c <= lastCol; ++c)
    for (std::int64_t r = i; r <= lastRow; ++r)
      dst[At(n, static_cast<std::int32_t>(r - i + 1), static_cast<std::int32_t>(c - j + 1))] =
          src[At(rows, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c))];
  return result;
}

TVariant PutMatrixRow(const TVariant& m, std::int32_t i, const TVariant& r) {
  if (!IsMatrixValue(m) || !IsMatrixValue(r)) RaisePdfError("putrow", 1);
  const std::int32_t rows = Rows(m);
  const std::int32_t cols = Cols(m);
  // The new row must be 1 x cols, the shape MatrixRow returns; a column vector of the same length
  // is refused unless cols is 1.
  if (Rows(r) != 1 || Cols(r) != cols) RaisePdfError("putrow", 3);
  if (i < 1 || i > rows) RaisePdfError("putrow", 5);
  // The result starts as M, so only row i has to be written.
  TVariant result = m;
  double* dst = result.MutableArray().Data();
  const double* src = r.Array().Data();
  for (std::int32_t j = 1; j <= cols; ++j) dst[At(rows, i, j)] = src[j - 1];
  return result;
}

// Takes an n x 1 vector, the shape MatrixColumn returns. Its length is checked before the copy,
// which reads exactly as many elements as M has rows.
TVariant PutMatrixColumn(const TVariant& m, std::int32_t j, const TVariant& c) {
  if (!IsMatrixValue(m)) RaisePdfError("putcolumn", 1);
  if (!IsVectorValue(c)) RaisePdfError("putcolumn", 2);
  const std::int32_t rows = Rows(m);
  if (Rows(c) != rows) RaisePdfError("putcolumn", 3);
  if (j < 1 || j > Cols(m)) RaisePdfError("putcolumn", 6);
  TVariant result = m;
  std::copy_n(c.Array().Data(), rows, result.MutableArray().Data() + At(rows, 1, j));
  return result;
}

}  // namespace core
