// Helpers of the built-in function library's tests: the message of the pdfException a call
// raises, and matrix values from their rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/lang/qx_pdf.h"

namespace qxtest {

// The message of the pdfException that `call` raises; a test failure when it raises none.
inline std::string PdfErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const core::pdfException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no pdfException";
  return {};
}

// A matrix from its rows.
inline core::TVariant Matrix(const std::vector<std::vector<double>>& rows) {
  const auto n = static_cast<std::int32_t>(rows.size());
  const auto m = n == 0 ? 0 : static_cast<std::int32_t>(rows[0].size());
  core::TVarArray a = core::TVarArray::Matrix(n, m);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= m; ++j)
      a.Put(i, j, core::TVariant::FromDouble(rows[i - 1][j - 1]));
  return core::TVariant::FromArray(std::move(a));
}

}  // namespace qxtest
