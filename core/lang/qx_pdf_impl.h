// Helpers shared by the files of the built-in function library (qx_pdf*.cpp); not included from
// outside. Core layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/util/qx_value_variant.h"

namespace core::pdf_impl {

// Rows and columns of a value that IsMatrixValue accepted.
inline std::int32_t Rows(const TVariant& m) { return m.Array().HighBound(1); }
inline std::int32_t Cols(const TVariant& m) { return m.Array().HighBound(2); }

// A new rows x cols matrix of zeros.
inline TVariant NewMatrix(std::int32_t rows, std::int32_t cols) {
  return TVariant::FromArray(TVarArray::Matrix(rows, cols));
}

// Position of element (i, j), both from 1, in the data of a matrix with `rows` rows.
inline std::size_t At(std::int32_t rows, std::int32_t i, std::int32_t j) {
  return static_cast<std::size_t>(i - 1) +
         static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows);
}

}  // namespace core::pdf_impl
