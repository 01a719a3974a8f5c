// The value readers of layout statements: key lists, points, rectangles, sides, icons and lines,
// with the refusals of malformed and out-of-range values.
#include "compiler/passes/qxl_pragma_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/frame/file_scaner.h"
#include "compiler/frame/qxlc_messages.h"

namespace compiler {
namespace {

// The fixture holds the scanner as a member because the readers work on a reference to it and the
// tests look at it afterwards to see where reading stopped. GoogleTest builds a fresh fixture for
// each test, so no text is carried from one test to another.
class PragmaValues : public ::testing::Test {
 protected:
  core::TStringScaner& Scan(const std::string& text) {
    scanner_.SetText(text);
    return scanner_;
  }
  // The text of the error `read` raises on `text`; empty when none.
  std::string ErrorOf(const std::string& text, const std::function<void(core::TScaner&)>& read) {
    // Only qxlcException counts as a refusal; another exception type would escape and fail the
    // test. An accepted text gives an empty string, which matches none of the expected messages.
    try {
      read(Scan(text));
    } catch (const qxlcException& e) {
      return e.what();
    }
    return {};
  }
  core::TStringScaner scanner_{kFileScanOptions};
};

constexpr const char* kInvalid = "Invalid PRAGMA-statement";
constexpr const char* kWhole = "whole number expected";
constexpr const char* kNumber = "number expected";

TEST_F(PragmaValues, NameValueListsAndTheirRecovery) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  // Names keep the case they were written in, values stay text, and a sign touching its number
  // belongs to it: "left = -5" gives "left" and "-5".
  EXPECT_TRUE(ParseNameValueList(Scan("Top=10, left = -5, SIDE=Left, Disp=0.25; next"), names,
                                 values));
  EXPECT_EQ(names, (std::vector<std::string>{"Top", "left", "SIDE", "Disp"}));
  EXPECT_EQ(values, (std::vector<std::string>{"10", "-5", "Left", "0.25"}));
  EXPECT_EQ(scanner_.Lexem().Text, "next");
  // The vectors still hold the four pairs read above, so this also shows that an empty list is
  // accepted and clears them.
  EXPECT_TRUE(ParseNameValueList(Scan("; next"), names, values));
  EXPECT_TRUE(names.empty());
  // A sign apart from its number, or a missing "=", empties the lists and skips past ";".
  for (const char* bad : {"X=- 5, Y=1; next", "X 5; next", "X=(1); next", "X=1 Y=2; next"}) {
    SCOPED_TRACE(bad);
    // In "X=1 Y=2" the first pair is good and the comma is missing; X must not stay behind in the
    // lists.
    EXPECT_FALSE(ParseNameValueList(Scan(bad), names, values));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(scanner_.Lexem().Text, "next");
  }
}

TEST_F(PragmaValues, PointsRectanglesAndSides) {
  const TPragmaPoint p = ParsePoint(Scan("point X=-30, y=10;"));
  EXPECT_EQ(p.X, -30);
  EXPECT_EQ(p.Y, 10);
  TPragmaRect r{1, 2, 3, 4};
  ParseRect(Scan("top=20, LEFT=-40, Height=30, Width=70;"), r);
  EXPECT_EQ(r.Top, 20);
  EXPECT_EQ(r.Left, -40);
  EXPECT_EQ(r.Height, 30);
  EXPECT_EQ(r.Width, 70);
  // TOP twice and no LEFT: LEFT keeps its value.
  TPragmaRect twice{1, 2, 3, 4};
  // The repeated key brings the count to the four pairs that are required, so the list is
  // accepted, and the later TOP wins.
  ParseRect(Scan("TOP=5, TOP=6, HEIGHT=7, WIDTH=8;"), twice);
  EXPECT_EQ(twice.Top, 6);
  EXPECT_EQ(twice.Left, 2);
  TPragmaSidePos s;
  ParseSidePos(Scan("SIDE=left, DISP=0.25;"), s);
  EXPECT_EQ(s.Side, 4);
  EXPECT_EQ(s.Disp, 0.25);
  ParseSidePos(Scan("disp=1, side=Bottom;"), s);
  EXPECT_EQ(s.Side, 3);
  EXPECT_EQ(s.Disp, 1.0);
}

TEST_F(PragmaValues, IconsAndLines) {
  EXPECT_EQ(ParseIcon(Scan("(4) [1,255,3];")), (std::vector<std::uint8_t>{1, 255, 3, 0}));
  EXPECT_EQ(ParseIcon(Scan("(2) [];")), (std::vector<std::uint8_t>{0, 0}));
  // Line coordinates go up to the largest signed 32-bit value, while rectangles and points stop at
  // 16 bits.
  const auto line = ParsePolyline(Scan("[(10,20),(30,2147483647)];"));
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[0].X, 10);
  EXPECT_EQ(line[0].Y, 20);
  EXPECT_EQ(line[1].Y, 2147483647);
}

TEST_F(PragmaValues, RefusedValues) {
  struct Case {
    const char* text;
    std::function<void(core::TScaner&)> read;
    const char* message;
  };
  // ParseRect and ParseSidePos fill an argument, the others return a value; the lambdas bring them
  // to one signature and drop the result, since only the exception matters.
  auto rect = [](core::TScaner& s) {
    TPragmaRect r;
    ParseRect(s, r);
  };
  auto side = [](core::TScaner& s) {
    TPragmaSidePos p;
    ParseSidePos(s, p);
  };
  auto point = [](core::TScaner& s) { ParsePoint(s); };
  auto icon = [](core::TScaner& s) { ParseIcon(s); };
  auto polyline = [](core::TScaner& s) { ParsePolyline(s); };
  // For a rectangle, a value not written as a whole number gets kWhole, and one that is but lies
  // out of range gets kInvalid: 32768 is one past 32767, -32769 one below -32768, and the twenty
  // nines exceed 64 bits, so they must be refused and not wrapped.
  const std::vector<Case> cases = {
      {"TOP=1, LEFT=2, HEIGHT=3;", rect, kInvalid},             // three pairs
      {"TOP=1, LEFT=2, HEIGHT=3, DEPTH=4;", rect, kInvalid},    // unknown key
      {"Top=x1, LEFT=2, HEIGHT=3, WIDTH=4;", rect, kWhole},  // not a number
      {"Top=1.5, LEFT=2, HEIGHT=3, WIDTH=4;", rect, kWhole},
      {"Top=32768, LEFT=2, HEIGHT=3, WIDTH=4;", rect, kInvalid},  // beyond 16 bits
      {"Top=-32769, LEFT=2, HEIGHT=3, WIDTH=4;", rect, kInvalid},
      {"Top=99999999999999999999, LEFT=2, HEIGHT=3, WIDTH=4;", rect, kInvalid},
      {"point X=1, Z=2;", point, kInvalid},
      {"point X=70000, Y=2;", point, kInvalid},
      {"SIDE=MIDDLE, DISP=0.5;", side, kInvalid},
      {"SIDE=LEFT, DISP=half;", side, kNumber},
      {"SIDE=LEFT;", side, kInvalid},
      {"(2) [1,2,3];", icon, kInvalid},   // more bytes than its size
      {"(2) [1,256];", icon, kInvalid},   // not one byte
      {"(2) [1,-2];", icon, kInvalid},
      {"(2000000) [];", icon, kInvalid},  // above the largest icon
      {"(2) [1,2;", icon, kInvalid},
      {"(2) [1,2]", icon, kInvalid},
      {"[(-1,2)];", polyline, kInvalid},  // negative coordinate
      {"[(1,2147483648)];", polyline, kInvalid},
      {"[];", polyline, kInvalid},
      {"[(1,2)(3,4)];", polyline, kInvalid},
      {"[(1,2)]", polyline, kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.text, c.read), c.message) << c.text;
  }
}

}  // namespace
}  // namespace compiler
