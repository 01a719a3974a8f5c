// Helpers shared by the files of the built-in function library (qx_pdf*.cpp); not included from
// outside. Core layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/qx_value_variant.h"

namespace core::pdf_impl {

// Rows and columns of a value that IsMatrixValue accepted.
inline std::int32_t Rows(const TVariant& m) { return m.Array().HighBound(1); }
inline std::int32_t Cols(const TVariant& m) { return m.Array().HighBound(2); }

// Message 13 of pdfException, "Argument is out of the function range of definition".
inline constexpr int kPdfOutOfRange = 13;

// A new rows x cols matrix of zeros for the built-in `name`. A negative size raises (name,
// kPdfOutOfRange, "(matrix of <rows> x <cols>)"); more than kMaxArrayElements elements raise
// (name, 0, TooLargeArrayText); both before anything is allocated.
TVariant NewMatrix(std::string_view name, std::int64_t rows, std::int64_t cols);

// Position of element (i, j), both from 1, in the data of a matrix with `rows` rows.
inline std::size_t At(std::int32_t rows, std::int32_t i, std::int32_t j) {
  return static_cast<std::size_t>(i - 1) +
         static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows);
}

}  // namespace core::pdf_impl
