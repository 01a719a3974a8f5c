// Waiting in a window test for what the event loop brings about (a deferred reload, a window
// closing itself, an editor showing). The toolkit's own waiting and checking macros cannot serve
// in a gtest body: on failure they write to the toolkit's log and return, and gtest counts the
// test as passed. These run the event loop the same way and fail the gtest test. Like ASSERT_*,
// they leave only the function they stand in: a helper using them is followed by
// ASSERT_FALSE(HasFatalFailure()) in the test body.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

namespace qxtest {

// How long a wait lasts before the test fails, in ms.
inline constexpr int kWaitMs = 5000;

}  // namespace qxtest

// Runs the event loop until `cond` holds; fails the test and leaves the test body when it does
// not hold within qxtest::kWaitMs. More text may be streamed after it, as after ASSERT_TRUE.
#define QX_ASSERT_SOON(cond)                                                               \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, ::qxtest::kWaitMs)) \
      << "waited in vain for: " #cond ". "

// Runs the event loop until `actual == expected`; fails the test with both values and leaves the
// test body when they still differ after qxtest::kWaitMs.
#define QX_ASSERT_EQ_SOON(actual, expected)                                           \
  do {                                                                                \
    (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ::qxtest::kWaitMs); \
    ASSERT_EQ(actual, expected) << "after waiting " << ::qxtest::kWaitMs << " ms";    \
  } while (false)
