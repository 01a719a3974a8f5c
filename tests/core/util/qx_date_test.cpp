// Stored date texts and day numbers.
#include "core/util/qx_date.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::DateStrToDateTime;
using core::DateTimeToDateStr;

// Day 0 is 30.12.1899 and earlier dates are negative. An empty text also gives 0, so it cannot be
// told from that date by the result.
TEST(Dates, KnownDays) {
  struct Case {
    const char* text;
    double day;
  } cases[] = {
      {"", 0},
      {"30.12.1899", 0},
      {"31.12.1899", 1},
      {"29.12.1899", -1},
      {"01.01.1900", 2},
      {"01.03.2001", 36951},
      {"1.3.2001", 36951},
      {"29.02.2000", 36585},
      {"01.01.0001", -693593},
      {"31.12.9999", 2958465},
      {"01.03.2001 12:00", 36951},  // only the first 10 characters count
  };
  for (const Case& c : cases) EXPECT_EQ(DateStrToDateTime(c.text), c.day) << c.text;
}

TEST(Dates, BadTextRaises) {
  // "1.3.2001 " is 9 characters long, so its trailing blank lies within the 10 that count and is
  // refused. 29.02.2001 fails because 2001 is no leap year.
  for (const char* text :
       {"x", "1.3.01", "01-03-2001", "32.01.2001", "29.02.2001", "01.13.2001", "00.01.2001",
        "01.00.2001", "01.01.0000", " 1.3.2001", "1.3.2001 ", "..2001"}) {
    EXPECT_THROW(DateStrToDateTime(text), core::EConvertError) << text;
  }
  try {
    DateStrToDateTime("nonsense");
  } catch (const core::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'nonsense' is not a valid date");
  }
}

TEST(Dates, Texts) {
  EXPECT_EQ(DateTimeToDateStr(36951), "01.03.2001");
  EXPECT_EQ(DateTimeToDateStr(36951.75), "01.03.2001");  // the time of day is not written
  EXPECT_EQ(DateTimeToDateStr(0), "30.12.1899");
  // The fraction is cut towards zero: -1.5 becomes day -1. Rounding down would give -2, which is
  // 28.12.1899.
  EXPECT_EQ(DateTimeToDateStr(-1.5), "29.12.1899");
  EXPECT_EQ(DateTimeToDateStr(-693593), "01.01.0001");
  EXPECT_EQ(DateTimeToDateStr(2958465), "31.12.9999");
  EXPECT_THROW(DateTimeToDateStr(2958466), core::EConvertError);
  EXPECT_THROW(DateTimeToDateStr(-693594), core::EConvertError);
  EXPECT_THROW(DateTimeToDateStr(std::nan("")), core::EConvertError);
}

TEST(Dates, DaysRoundTripThroughText) {
  // Every day of 1800..2200 and every 13th day of 1..9999 goes to text and back unchanged.
  const auto check = [](long first, long last, long step) {
    std::string previous;
    for (long day = first; day <= last; day += step) {
      const std::string text = DateTimeToDateStr(static_cast<double>(day));
      ASSERT_EQ(DateStrToDateTime(text), static_cast<double>(day)) << text;
      // Catches two neighbouring days that share one text. The first comparison is with an empty
      // string.
      ASSERT_NE(text, previous);
      previous = text;
    }
  };
  check(DateStrToDateTime("01.01.1800"), DateStrToDateTime("31.12.2200"), 1);
  // The last step lands on 2958458, seven days before the end; the end itself is among the fixed
  // cases above.
  check(-693593, 2958465, 13);
}

}  // namespace
