// The compiler's file scanner: positions, lines and columns for CR LF, LF and lone CR line ends,
// the end of the text, and the skipping routines at the end of the text.
#include "compiler/frame/file_scaner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "compiler/frame/qxlcglob.h"
#include "tests/platform/test_support.h"

namespace qxtest {
namespace {

using compiler::TFileScaner;
using core::TLexemKind;

class FileScanerTest : public ::testing::Test {
 protected:
  void SetUp() override { keywords_ = compiler::LoadQxlKeywords(); }
  void TearDown() override { core::TScaner::RestoreKeywords(); }
  std::string Write(const std::string& text) {
    const std::string file = dir_.File("t.qxl");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }
  // Each lexem as "<text>@<pos>:<line>:<column>", through the end of the text.
  std::string Scan(const std::string& text) {
    TFileScaner s;
    s.SetSource(Write(text));
    std::string out;
    for (;;) {
      s.NextLexem();
      const compiler::TTextPoint p = s.LexemPoint();
      out += (s.Lexem().Kind == TLexemKind::lkEof ? std::string("<eof>") : s.Lexem().Text) + "@" +
             std::to_string(s.Lexem().Pos) + ":" + std::to_string(p.Line) + ":" +
             std::to_string(p.Column) + " ";
      if (s.Lexem().Kind == TLexemKind::lkEof) break;
    }
    return out;
  }
  TTempDir dir_;
  compiler::TQxlKeywords keywords_{};
};

TEST_F(FileScanerTest, PositionsLinesAndColumnsAlikeForEveryLineEnd) {
  struct TCase {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A line end counts two positions whatever its form, so CR LF and LF texts give the same
  // positions, lines and columns.
  const std::string same = "project@1:1:1 X@9:1:9 is@11:1:11 -- c@17:2:3 end@23:3:1 X@27:3:5 ;@28:3:6 <eof>@30:4:1 ";
  const std::vector<TCase> cases = {
      {"CR LF", "project X is\r\n  -- c\r\nend X;\r\n", same},
      {"LF", "project X is\n  -- c\nend X;\n", same},
      {"lone CR", "project X is\r  -- c\rend X;\r", same},
      {"last line without a line end", "a\nbb", "a@1:1:1 bb@4:2:1 <eof>@5:2:3 "},
      {"empty lines and tabs", "\n\n\ta", "a@6:3:2 <eof>@6:3:3 "},
      {"empty text", "", "<eof>@0:1:1 "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scan(c.text), c.expected);
  }
}

TEST_F(FileScanerTest, AMissingFileReadsAsAnEmptyText) {
  TFileScaner s;
  s.SetSource(dir_.File("none.qxl"));
  EXPECT_EQ(s.FileName(), "");
  s.NextLexem();
  EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkEof);
  EXPECT_EQ(s.ReadChar(), core::kEofChar);
}

TEST_F(FileScanerTest, EveryLineEndIsReportedAndASecondSourceStartsAfresh) {
  TFileScaner s;
  int lines = 0;
  s.SetOnLineRead([&] { ++lines; });
  s.SetSource(Write("a\r\nb\nc\rd"));
  while (s.Lexem().Kind != TLexemKind::lkEof) s.NextLexem();
  EXPECT_EQ(lines, 3);
  s.SetSource(Write("\n\nx"));
  s.NextLexem();
  EXPECT_EQ(s.Lexem().Text, "x");
  EXPECT_EQ(s.LexemPoint().Line, 3);
  EXPECT_EQ(s.LexemPoint().Column, 1);
  s.Close();
  EXPECT_EQ(s.FileName(), "");
  EXPECT_EQ(s.ReadChar(), core::kEofChar);
}

TEST_F(FileScanerTest, AnEarlierLexemMadeCurrentForALateError) {
  TFileScaner s;
  s.SetSource(Write("project X is\r\n  device class A extends Lib.Base is\r\nend X;"));
  std::int32_t pos = 0, line = 0;
  while (s.Lexem().Kind != TLexemKind::lkEof) {
    s.NextLexem();
    if (s.Lexem().Text == "Base") {
      pos = s.Lexem().Pos;
      line = s.LexemLine();
    }
  }
  s.SetLexemPlace("Base", pos, line);
  EXPECT_EQ(s.Lexem().Text, "Base");
  EXPECT_EQ(s.LexemPoint().Line, 2);
  EXPECT_EQ(s.LexemPoint().Column, 30);
}

TEST_F(FileScanerTest, SkipToStopsAtTheFirstKindOrAtTheEnd) {
  TFileScaner s;
  s.SetSource(Write("a := 1; b := 2;"));
  EXPECT_TRUE(compiler::SkipTo(s, compiler::Kinds({TLexemKind::lkSemicolon})));
  EXPECT_EQ(s.Lexem().Pos, 7);
  EXPECT_TRUE(compiler::SkipTo(s, compiler::Kinds({TLexemKind::lkSemicolon})));
  EXPECT_EQ(s.Lexem().Pos, 15);
  EXPECT_FALSE(compiler::SkipTo(s, compiler::Kinds({TLexemKind::lkSemicolon})));
  EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkEof);
}

TEST_F(FileScanerTest, SkipExpressionPassesOverSemicolonsInsideBrackets) {
  TFileScaner s;
  s.SetSource(Write("m := [[1,2];[3,4]]; next"));
  compiler::SkipExpression(s, compiler::Kinds({TLexemKind::lkSemicolon}));
  EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkSemicolon);
  EXPECT_EQ(s.Lexem().Pos, 19);
  // An open bracket runs to the end of the text.
  s.SetSource(Write("m := [1,2;3"));
  compiler::SkipExpression(s, compiler::Kinds({TLexemKind::lkSemicolon}));
  EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkEof);
}

TEST_F(FileScanerTest, SkipToKeywordTestsTheValueAndStopsAtTheEnd) {
  TFileScaner s;
  const std::int32_t end[] = {keywords_.End};
  s.SetSource(Write("a b END x"));
  EXPECT_TRUE(compiler::SkipToKeyword(s, end));
  EXPECT_EQ(s.Lexem().Text, "END");
  // From the current lexem: it stops at once.
  EXPECT_TRUE(compiler::SkipToKeyword(s, end));
  s.SetSource(Write("a b -- end\nc"));
  EXPECT_FALSE(compiler::SkipToKeyword(s, end));
  EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkEof);
  // Codes above 255 are ignored.
  const std::int32_t big[] = {keywords_.End + 256};
  s.SetSource(Write("end"));
  EXPECT_FALSE(compiler::SkipToKeyword(s, big));
}

}  // namespace
}  // namespace qxtest
