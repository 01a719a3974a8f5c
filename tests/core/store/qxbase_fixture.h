// Test support for the object-store client layer: a fixture with a fresh base open for each test,
// the little-endian words of stored records, and the check of a numbered database error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/store/qxbase.h"
#include "tests/platform/test_support.h"

namespace qxtest {

// The little-endian 32-bit word at `p`, as records hold ids and counts.
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A test failure unless `f` raises QXB_Error "Error number: <code>".
inline void ExpectError(const std::function<void()>& f, int code) {
  try {
    f();
    ADD_FAILURE() << "no error " << code;
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), "Error number: " + std::to_string(code));
  }
}

// Makes the new base file `file` by CreateBase and opens it through `base` (StartWork); call it
// under ASSERT_NO_FATAL_FAILURE.
inline void CreateAndOpen(core::TQXBase& base, const std::string& file) {
  ASSERT_TRUE(base.CreateBase(file, "", 2));
  ASSERT_TRUE(base.StartWork(file, ""));
}

// A fresh base file `fileName` in a private folder, made by CreateBase and open through `base_`
// (of class TBase) for each test; closed without saving after it. A fixture that adds its own
// SetUp or TearDown calls these first (SetUp under ASSERT_NO_FATAL_FAILURE).
template <class TBase = core::TQXBase>
class FreshBaseTest : public ::testing::Test {
 protected:
  explicit FreshBaseTest(const std::string& fileName) : file_(dir_.File(fileName)) {}

  void SetUp() override { CreateAndOpen(base_, file_); }
  void TearDown() override { base_.EndWork(false); }

  TTempDir dir_;      // the private folder, removed after the test
  std::string file_;  // the base file in dir_
  TBase base_;        // open on file_ during the test
};

}  // namespace qxtest
