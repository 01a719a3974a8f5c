/*
 * These checks pin the Windows-1251 helpers of platform/: case mapping both ways, the letter test,
 * conversion to and from UTF-8, and comparison that ignores case. Expected values are written as
 * byte escapes, so the results don't depend on how this source is encoded.
 */
#include "platform/cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1251, CaseMappingTable) {
  struct Case {
    unsigned char lower, upper;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {0xE0, 0xC0} /* а А */, {0xFF, 0xDF} /* я Я */,
      {0xB8, 0xA8} /* ё Ё */, {0xB3, 0xB2} /* і І */, {0xBF, 0xAF} /* ї Ї */,
      {0x90, 0x80} /* ђ Ђ */, {0x83, 0x81} /* ѓ Ѓ */, {0xB4, 0xA5} /* ґ Ґ */,
  };
  // No single offset fits every pair: 0xE0 and 0xC0 differ by 0x20, 0xB8 and 0xA8 by 0x10, 0xB3
  // and 0xB2 by 1.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::UpperChar1251(c.lower), c.upper) << int(c.lower);
    EXPECT_EQ(platform::LowerChar1251(c.upper), c.lower) << int(c.upper);
    EXPECT_TRUE(platform::IsLetter1251(c.lower));
    EXPECT_TRUE(platform::IsLetter1251(c.upper));
  }
}

TEST(Cp1251, NonLettersUnchanged) {
  const unsigned char others[] = {'0', '_', ' ', 0xB9 /* № */, 0xA0, 0xB5 /* µ */, 0x98};
  for (unsigned char c : others) {
    EXPECT_EQ(platform::UpperChar1251(c), c);
    EXPECT_EQ(platform::LowerChar1251(c), c);
    EXPECT_FALSE(platform::IsLetter1251(c));
  }
}

TEST(Cp1251, Utf8RoundTripOfEveryAssignedByte) {
  std::string all;
  for (int c = 1; c < 256; ++c)
    if (c != 0x98) all += static_cast<char>(c);
  EXPECT_EQ(platform::Utf8ToCp1251(platform::Cp1251ToUtf8(all)), all);
  EXPECT_EQ(platform::Cp1251ToUtf8("\xCF\xF0\xE8"), "\xD0\x9F\xD1\x80\xD0\xB8");  // При
}

TEST(Cp1251, UnmappableAndBrokenUtf8BecomeQuestionMarks) {
  EXPECT_EQ(platform::Utf8ToCp1251("\xE4\xB8\xAD"), "?");  // a CJK letter
  EXPECT_EQ(platform::Utf8ToCp1251("a\xC3"), "a?");        // truncated sequence
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(platform::Utf8ToCp1251("\xFF" "b"), "?b");
}

TEST(Cp1251, CompareTextIgnoresCase) {
  EXPECT_EQ(platform::CompareText1251("\xEF\xF0\xE8", "\xCF\xD0\xC8"), 0);
  // Comparing raw bytes would give the opposite sign here, as 'a' is 0x61 and 'A' is 0x41.
  EXPECT_LT(platform::CompareText1251("abc", "ABD"), 0);
  EXPECT_GT(platform::CompareText1251("abcd", "ABC"), 0);
}

}  // namespace
