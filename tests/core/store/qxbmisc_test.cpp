// Object ids, text blocks and the keyed string coders.
#include "core/store/qxbmisc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/store/qxbtypes.h"

namespace {

using namespace core;

// The cell number goes in the high 16 bits and the page in the low 16, so Id(3, 1310) is 1310 *
// 65536 + 3 = 85852163. The page has to stay below 65536, or its upper bits would be ORed into the
// cell half.
constexpr TObjId Id(std::uint32_t page, std::uint32_t cell) { return (cell << 16) | page; }

// The loop reads the bytes as unsigned char because a negative char would give a negative index
// into digits. Each byte gives two digits and a space, so 0xCF becomes "CF ".
std::string Hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    r += digits[c >> 4];
    r += digits[c & 15];
    r += ' ';
  }
  return r;
}

// ---- Object ids -------------------------------------------------------------------------------

TEST(ObjId, TextForm) {
  // The expected text is the page first, then the cell, both in decimal. The table holds ids with
  // one half or both halves 0, and one with both halves at their maximum of 65535.
  struct Case {
    TObjId id;
    const char* text;
  } cases[] = {
      {Id(3, 1310), "(3,1310)"},   {Id(12, 7), "(12,7)"}, {0, "(0,0)"},
      {Id(65534, 1), "(65534,1)"}, {Id(0, 5), "(0,5)"},   {0xFFFFFFFFu, "(65535,65535)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ObjIdToText(c.id), c.text) << c.id;
}

TEST(ObjId, NilIsTheWholeIdAndTheHalvesAgreeWithTheNumber) {
  EXPECT_EQ(NilObjId, 0u);
  EXPECT_EQ(EmptyObjId, 0u);
  EXPECT_TRUE(IsNilObjId(0));
  EXPECT_TRUE(IsNilObjId32(0));
  // The client layer looks at the whole id: a page half of 0 alone is not nil here.
  EXPECT_FALSE(IsNilObjId(Id(0, 5)));
  EXPECT_TRUE(IsObjId(Id(0, 5)));
  EXPECT_TRUE(IsObjId32(Id(1, 1)));

  // The fixed seed gives the same ids on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Rounds take turns: b equals a, b differs from a in exactly one bit, or b is drawn
    // independently. The one-bit case catches a comparison that overlooks part of the id;
    // independent draws would almost never be that close.
    const TObjId a = rng(), b = (i % 3 == 0) ? a
                                             : (i % 3 == 1 ? a ^ (1u << (rng() % 32))
                                                           : static_cast<TObjId>(rng()));
    EXPECT_EQ(ObjIdEqual(a, b), ObjIdEqual32(a, b));
    EXPECT_EQ(ObjIdDiffer(a, b), ObjIdDiffer32(a, b));
    EXPECT_NE(ObjIdEqual(a, b), ObjIdDiffer(a, b));
    EXPECT_EQ(ObjIdEqual(a, b), a == b);
  }
}

TEST(ObjId, IntegerFormKeepsTheBits) {
  EXPECT_EQ(ObjIdToInt(0xFFFFFFFFu), -1);
  EXPECT_EQ(IntToObjId(-1), 0xFFFFFFFFu);
  EXPECT_EQ(ObjIdToInt(Id(3, 1310)), (1310 << 16) | 3);
  // 0x7FFFFFFF and 0x80000000 lie on either side of the sign bit, where a conversion that changed
  // the value instead of keeping its bits would show.
  for (TObjId id : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, Id(65534, 1310)})
    EXPECT_EQ(IntToObjId(ObjIdToInt(id)), id);
}

// ---- Text blocks ------------------------------------------------------------------------------

TEST(TextBlock, JoinTable) {
  // Lines are joined by CR LF, with none after the last line, and a single zero closes the block:
  // {"a", ""} gives a, CR, LF, zero, which is 4 bytes. The blocks are built with explicit lengths
  // because a std::string made from a bare literal would stop at the first zero.
  struct Case {
    std::vector<std::string> lines;
    std::string block;
  } cases[] = {
      {{}, std::string(1, '\0')},
      {{""}, std::string(1, '\0')},
      {{"a", "bc"}, std::string("a\r\nbc\0", 6)},
      {{"a", ""}, std::string("a\r\n\0", 4)},
      {{"", "x"}, std::string("\r\nx\0", 4)},
      {{"\xCF\xF0\xE8"}, std::string("\xCF\xF0\xE8\0", 4)},
  };
  for (const Case& c : cases) {
    const TTextBlock b = StringsToPChar(c.lines);
    EXPECT_EQ(std::string(b.begin(), b.end()), c.block) << Hex(c.block);
  }
}

TEST(TextBlock, ZeroInsideALineIsRefused) {
  const std::vector<std::string> lines = {"ok", std::string("a\0b", 3)};
  // The exception is caught by hand because its text is checked as well as its type. FAIL leaves
  // the test at once if nothing was thrown.
  try {
    StringsToPChar(lines);
    FAIL() << "no exception";
  } catch (const QXB_Error& e) {
    EXPECT_STREQ(e.what(), "#0 detected");
  }
  // A line that is nothing but a zero is refused too, and the exception can be caught as
  // TqxbExceptionBase.
  EXPECT_THROW(StringsToPChar({std::string(1, '\0')}), TqxbExceptionBase);
}

TEST(TextBlock, SplitTable) {
  // A line ends at an LF or at the closing zero, so "\n\0" holds two empty lines, while a lone
  // zero counts as no lines at all. With len 4, "ab\ncd\0" is seen as "ab\nc": "ab" is complete,
  // and the "c" has no end within the range and is left out.
  struct Case {
    std::string bytes;
    std::size_t len;  // bytes given; npos: all of them
    std::vector<std::string> lines;
  } cases[] = {
      {std::string("a\r\nbc\0", 6), std::string::npos, {"a", "bc"}},
      {"x\ny", std::string::npos, {"x"}},             // unterminated tail is no line
      {std::string(1, '\0'), std::string::npos, {}},  // the empty block
      {"", std::string::npos, {}},
      {std::string("a\0b\nc\0", 6), std::string::npos, {"a"}},  // the first zero ends the block
      {std::string("a\rb\0", 4), std::string::npos, {"ab"}},    // every CR is dropped
      {std::string("ab\ncd\0", 6), 4, {"ab"}},                  // the zero lies beyond len
      {std::string("\n\0", 2), std::string::npos, {"", ""}},
      {"abc\n", std::string::npos, {"abc"}},
      {std::string("\r\n\r\n\0", 5), std::string::npos, {"", "", ""}},
  };
  for (const Case& c : cases) {
    const std::size_t len = c.len == std::string::npos ? c.bytes.size() : c.len;
    EXPECT_EQ(PCharToStrings(c.bytes.data(), len), c.lines) << Hex(c.bytes);
  }
  // A null pointer is accepted together with length 0 and gives no lines.
  EXPECT_TRUE(PCharToStrings(nullptr, 0).empty());
}

TEST(TextBlock, RandomLinesComeBack) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    // Between 1 and 6 lines of 0 to 11 bytes each, so empty lines turn up at any place in the
    // list.
    std::vector<std::string> lines(1 + rng() % 6);
    for (std::string& line : lines) {
      line.resize(rng() % 12);
      for (char& c : line) {
        // These three bytes are drawn again because they cannot survive the round trip: joining
        // refuses a zero, splitting drops a CR, and an LF would cut the line in two.
        do c = static_cast<char>(rng() % 256);
        while (c == '\0' || c == '\r' || c == '\n');
      }
    }
    const TTextBlock block = StringsToPChar(lines);
    ASSERT_EQ(block.back(), '\0');
    const auto back = PCharToStrings(block.data(), block.size());
    // One empty line and no lines share the one-byte block.
    if (lines.size() == 1 && lines[0].empty()) {
      EXPECT_TRUE(back.empty());
    } else {
      EXPECT_EQ(back, lines);
    }
  }
}

// ---- Keyed coders -----------------------------------------------------------------------------

enum class TCoder { Short, Long, Printable, Block };

// Gives the four coders one call shape, so that the same tests can run over all of them.
std::string Encode(TCoder coder, const std::string& s, const std::string& key) {
  switch (coder) {
    case TCoder::Short:
      return EncodeShortStr(s, key);
    case TCoder::Long:
      return EncodeLongStr(s, key);
    case TCoder::Printable:
      return EncodePrintableStr(s, key);
    case TCoder::Block: {
      // EncodeBlock changes the buffer it is given, so it works on a copy and the caller's text
      // stays available for comparison.
      std::string b = s;
      EncodeBlock(b.data(), b.size(), key);
      return b;
    }
  }
  return {};
}

std::string Decode(TCoder coder, const std::string& s, const std::string& key) {
  switch (coder) {
    case TCoder::Short:
      return DecodeShortStr(s, key);
    case TCoder::Long:
      return DecodeLongStr(s, key);
    case TCoder::Printable:
      return DecodePrintableStr(s, key);
    case TCoder::Block: {
      std::string b = s;
      DecodeBlock(b.data(), b.size(), key);
      return b;
    }
  }
  // Reached only if coder holds a value that is none of the enumerators.
  return {};
}

// The generator is passed by reference, so each call carries on its sequence; a copy would hand
// out the same bytes again. Without allowZero a zero is drawn again until another byte comes.
std::string RandomBytes(std::mt19937& rng, std::size_t n, bool allowZero) {
  std::string s(n, ' ');
  for (char& c : s) {
    do c = static_cast<char>(rng() % 256);
    while (!allowZero && c == '\0');
  }
  return s;
}

// Needs no state of its own; it exists so that each TEST_P below runs once for every coder listed
// in the instantiation.
class CoderProperties : public ::testing::TestWithParam<TCoder> {};

TEST_P(CoderProperties, OverRandomTextsAndKeys) {
  const TCoder coder = GetParam();
  std::mt19937 rng(1234 + static_cast<int>(coder));
  for (int round = 0; round < 3000; ++round) {
    // The long coder gets texts that may contain zeros in even rounds and zero-free ones in odd
    // rounds. The other coders may get zeros in every round.
    const bool allowZero = coder != TCoder::Long || round % 2 == 0;
    const std::string s = RandomBytes(rng, rng() % 300, allowZero);
    // About one round in 40 uses a key of 256 to 315 bytes, beyond the 255 that count. The rest
    // use 0 to 19 bytes, so empty keys come up as well.
    const std::string key = RandomBytes(rng, rng() % 40 == 0 ? 256 + rng() % 60 : rng() % 20, true);
    const std::string e = Encode(coder, s, key);
    // Coding must keep the length. The loop below also relies on this, since it indexes e with
    // positions of s.
    ASSERT_EQ(e.size(), s.size());
    ASSERT_EQ(Decode(coder, e, key), s) << Hex(s) << "key " << Hex(key);
    if (key.empty()) {
      ASSERT_EQ(e, s);
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto in = static_cast<unsigned char>(s[i]), out = static_cast<unsigned char>(e[i]);
      if (coder == TCoder::Long) {
        // A coded long string is read up to its first zero: only a zero codes to zero.
        ASSERT_EQ(in == 0, out == 0) << "position " << i;
      } else if (coder == TCoder::Printable) {
        // Bytes below 32 pass unchanged and the others must stay at 32 or above. The two ranges
        // never mix, so coding cannot create a new tab or line break.
        if (in < 32) {
          ASSERT_EQ(out, in);
        } else {
          ASSERT_GE(out, 32);
        }
      }
    }
  }
}

TEST_P(CoderProperties, EmptyKeyAndEmptyTextAreLeftAlone) {
  const TCoder coder = GetParam();
  std::mt19937 rng(99);
  const std::string s = RandomBytes(rng, 255, coder != TCoder::Long);
  EXPECT_EQ(Encode(coder, s, ""), s);
  EXPECT_EQ(Decode(coder, s, ""), s);
  EXPECT_EQ(Encode(coder, "", "key"), "");
  EXPECT_EQ(Decode(coder, "", "key"), "");
}

TEST_P(CoderProperties, DependsOnKeyAndPosition) {
  const TCoder coder = GetParam();
  const std::string same(64, 'a');
  const std::string e = Encode(coder, same, "k");
  int distinct = 0;
  // Counts neighbouring positions whose coded bytes differ. 64 equal bytes make 63 pairs, and more
  // than 50 of them must differ; a few chance repeats are allowed.
  for (std::size_t i = 1; i < e.size(); ++i) distinct += e[i] != e[i - 1];
  EXPECT_GT(distinct, 50) << "the same byte codes differently at different positions";
  EXPECT_NE(e, same);
  EXPECT_NE(Encode(coder, same, "k"), Encode(coder, same, "l"));
  // A coder that merely repeated the key along the text would treat "k" and "kk" alike, so the
  // key's length must matter too.
  EXPECT_NE(Encode(coder, same, "kk"), Encode(coder, same, "k"));
}

TEST_P(CoderProperties, KeyIsCutTo255Bytes) {
  const TCoder coder = GetParam();
  std::mt19937 rng(5);
  const std::string s = RandomBytes(rng, 600, false);
  const std::string key = RandomBytes(rng, 300, true);
  EXPECT_EQ(Encode(coder, s, key), Encode(coder, s, key.substr(0, 255)));
  // Shows that the 255th byte still counts, so the cut is not made too early.
  EXPECT_NE(Encode(coder, s, key), Encode(coder, s, key.substr(0, 254)));
}

std::string CoderName(const ::testing::TestParamInfo<TCoder>& info) {
  // Indexed by the enumerator's value, so the order must follow TCoder. The names become part of
  // the test names, where googletest accepts only letters, digits and underscores.
  static const char* const names[] = {"Short", "Long", "Printable", "Block"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllCoders, CoderProperties,
                         ::testing::Values(TCoder::Short, TCoder::Long, TCoder::Printable,
                                           TCoder::Block),
                         CoderName);

TEST(Coders, PrintableKeepsTheTabInPlace) {
  const std::string s = "name\tvalue\tmore";
  const std::string e = EncodePrintableStr(s, "keyword");
  EXPECT_EQ(e[4], '\t');
  EXPECT_EQ(e[10], '\t');
  EXPECT_EQ(DecodePrintableStr(e, "keyword"), s);
}

// Coded bases stay readable only while these bytes stay the same: never change an expected value.
TEST(Coders, FrozenVectors) {
  // Texts and keys with a zero inside are given an explicit length. The coded values are bare
  // literals, which works only because none of them contains a zero byte.
  struct Case {
    TCoder coder;
    std::string plain, key, coded;
  } cases[] = {
      {TCoder::Short, "Hello, world", "key", "\x2D\x63\x9D\xAE\xCA\xBA\xBF\x2F\x5A\x6E\x81\xAC"},
      {TCoder::Short,
       std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16),
       std::string("\xFF\x00\x7A", 3),
       "\x79\x9A\x34\xD9\xFA\x94\x39\x5A\xF4\x99\xBA\x54\xF9\x1A\xB4\x59"},
      {TCoder::Long, "\xCF\xF0\xE8\xE2\xE5\xF2\x2C\x20\xEC\xE8\xF0" /* Привет, мир */, "qx",
       "\xB4\xFA\x0B\x2B\x46\x79\xCA\xE4\xC9\xEA\x0B"},
      {TCoder::Long, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\x01",
       "\x6D\x8C\xAB\xCA\xE9\x08\x27\x46"},
      {TCoder::Printable, "a\tb c\x1F~\x7F\xFF", "K", "\x38\x09\x77\x34\x96\x1F\xEF\x2F\xCE"},
      {TCoder::Printable, "secret", "0123456789abcdef", "\x78\x8A\xA8\xD7\xEA\x39"},
      {TCoder::Block, std::string("line1\r\nline2\0", 13), "pass",
       "\x5D\x6A\xA0\xB6\x9E\x8A\xB8\x39\x52\x67\x8F\x7B\x65"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Encode(c.coder, c.plain, c.key)), Hex(c.coded)) << Hex(c.plain);
    // Decodes the stored bytes, not the result just encoded, so a change made to both directions
    // at once cannot go unnoticed.
    EXPECT_EQ(Decode(c.coder, c.coded, c.key), c.plain);
  }

  std::string key300;
  // Builds a key from the bytes 3, 10, 17 and so on, wrapping after 255 at i = 37, where 262
  // becomes 6. At 300 bytes it is longer than the part that counts, so the vector also fixes how
  // long keys are cut.
  for (int i = 0; i < 300; ++i) key300 += static_cast<char>((i * 7 + 3) % 256);
  EXPECT_EQ(Hex(EncodeShortStr("The quick brown fox", key300)),
            Hex("\xB5\xEF\x12\xF3\x6A\x94\xAE\xCE\xFC\xD7\x3F\x75\x98\xC6\xE3\xBB\x27\x56\x85"));
}

// Each fault of a record a kernel error tells has its words, the same in every program; the other
// numbers (faults of a call or of the whole file) have none.
TEST(KernelErrorWords, EachFaultOfARecordIsSaidInWords) {
  // Numbers 57 and 59 share the same words. The numbers with nullptr include 55 and 60, which lie
  // between numbers that do have words, so a simple range check would not do.
  const struct {
    int number;
    const char* words;  // nullptr: none
  } cases[] = {
      {52, "it would need more pages than a base may have"},
      {53, "a cell of its chain is of another record type or free"},
      {54, "its chain runs out of the file, or the id names no cell of it"},
      {56, "it starts at a continuation cell"},
      {57, "its length is beyond any record"},
      {58, "its chain is broken: a cell it leads to is no continuation cell"},
      {59, "its length is beyond any record"},
      {61, "its chain ends before its length is reached"},
      {64, "it is deleted"},
      {71, "its record type is not the one the record referring to it expects"},
      {86, "the free-cell list is broken"},
      {0, nullptr},
      {55, nullptr},
      {60, nullptr},
      {82, nullptr},
      {83, nullptr},
      {84, nullptr},
      {85, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const char* words = KernelErrorWords(c.number);
    if (c.words == nullptr) {
      EXPECT_EQ(words, nullptr) << words;
    } else {
      // A missing text ends the whole test here, so the numbers after it are not tried.
      ASSERT_NE(words, nullptr);
      EXPECT_STREQ(words, c.words);
    }
  }
}

}  // namespace
