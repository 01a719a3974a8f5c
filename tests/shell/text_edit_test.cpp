// The text editor's rules without its widgets: positions counted with CR LF against the widget's
// one-character line ends, the line an error position selects, indentation help, go to line, the
// place of imported lines, keyword spans, and find and replace.
#include "shell/core/text_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang/qx_lex.h"

namespace {

using shell::TFindOptions;
using shell::TTextLines;

// ---- Positions ----------------------------------------------------------------------------------

TEST(TextPositions, WidgetAndTextPositionsMeetAtEveryLineEnd) {
  const TTextLines lines{"ab", "", "cde"};  // widget "ab\n\ncde", text "ab\r\n\r\ncde"
  struct Row {
    int widget;
    int text;
  };
  for (const Row r : std::vector<Row>{{0, 0}, {2, 2}, {3, 4}, {4, 6}, {5, 7}, {7, 9}}) {
    EXPECT_EQ(shell::TextPosOfWidgetPos(lines, r.widget), r.text) << r.widget;
    EXPECT_EQ(shell::WidgetPosOfTextPos(lines, r.text), r.widget) << r.text;
  }
  // The LF of a CR LF belongs to the next line's start; past the end is the end.
  EXPECT_EQ(shell::WidgetPosOfTextPos(lines, 3), 3);
  EXPECT_EQ(shell::WidgetPosOfTextPos(lines, 99), 7);
  EXPECT_EQ(shell::TextPosOfWidgetPos(lines, 99), 9);
  // Every character of the joined texts maps both ways onto the same character.
  const std::string lf = shell::JoinLf(lines);
  const std::string crlf = shell::JoinCrLf(lines);
  for (int w = 0; w < static_cast<int>(lf.size()); ++w) {
    const int t = shell::TextPosOfWidgetPos(lines, w);
    EXPECT_EQ(lf[w] == '\n' ? '\r' : lf[w], crlf[t]) << w;
    EXPECT_EQ(shell::WidgetPosOfTextPos(lines, t), w);
  }
}

TEST(TextPositions, ErrorPositionSelectsTheLineHoldingThatCharacter) {
  // 1-based, CR LF counting: "one" 1..3, CR 4, LF 5, "two" 6..8, CR 9, LF 10, "three" 11..15.
  const TTextLines lines{"one", "two", "three"};
  struct Row {
    int n;
    int line;
  };
  for (const Row r : std::vector<Row>{{0, 0}, {1, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {8, 1},
                                      {10, 2}, {11, 2}, {13, 2}, {15, 2}, {500, 2}, {-4, 0}})
    EXPECT_EQ(shell::LineOfErrorPosition(lines, r.n), r.line) << r.n;
  EXPECT_EQ(shell::LineOfErrorPosition({}, 7), 0);
}

TEST(TextPositions, SplitLinesTakesEveryKindOfLineEnd) {
  EXPECT_EQ(shell::SplitLines("a\r\nb\nc\rd"), (TTextLines{"a", "b", "c", "d"}));
  EXPECT_EQ(shell::SplitLines("a\r\n\r\n"), (TTextLines{"a", ""}));
  EXPECT_EQ(shell::SplitLines(""), TTextLines{});
}

// ---- Indentation --------------------------------------------------------------------------------

TEST(TextIndent, EnterRepeatsTheBlanksOfTheWholeLine) {
  EXPECT_EQ(shell::LeadingBlanks("    x := 1;"), 4);  // the new line's column is 5
  EXPECT_EQ(shell::LeadingBlanks("x"), 0);
  EXPECT_EQ(shell::LeadingBlanks("   "), 3);
  EXPECT_EQ(shell::LeadingBlanks("\tx"), 0);  // a tab is no blank
}

TEST(TextIndent, BackspaceOnABlankLineFallsBackToAnIndentationAbove) {
  struct Row {
    TTextLines lines;
    int line;
    std::optional<int> indent;
  };
  const std::vector<Row> rows = {
      {{"  a", "        "}, 1, 2},                  // eight blanks under two: two remain
      {{"a", "    b", "", "        "}, 3, 4},      // the empty line is passed over
      {{"      a", "  b", "    "}, 2, 2},           // the nearest line whose column fits
      {{"    a", "    "}, 1, std::nullopt},         // column 5 is not smaller than 4
      {{"        a", "    "}, 1, std::nullopt},     // deeper lines above only
      {{"  a", "  x "}, 1, std::nullopt},           // not blank: ordinary Backspace
      {{"    "}, 0, std::nullopt},                  // nothing above
      {{"a", ""}, 1, std::nullopt},                 // an empty line has nothing to remove
  };
  for (const Row& r : rows)
    EXPECT_EQ(shell::BackspaceIndent(r.lines, r.line), r.indent) << r.lines.back();
}

// ---- Go to line ---------------------------------------------------------------------------------

TEST(TextGoto, LineNumbersAndTheirErrors) {
  const TTextLines three{"a", "b", "c"};
  EXPECT_EQ(shell::GotoLine({""}, "1").Line, 0);  // an empty text: the caret at 0
  EXPECT_EQ(shell::GotoLine(three, "1").Line, 0);
  EXPECT_EQ(shell::GotoLine(three, "3").Line, 2);
  EXPECT_EQ(shell::GotoLine(three, " 2 ").Line, 1);
  for (const char* bad : {"0", "4", "-1"}) {
    const shell::TGotoResult r = shell::GotoLine(three, bad);
    EXPECT_FALSE(r.Line) << bad;
    EXPECT_EQ(r.Message, "Line number must be between 1 and 3") << bad;
    EXPECT_EQ(r.Caption, "Error");
  }
  for (const char* bad : {"abc", "", "1.5", "99999999999"}) {
    const shell::TGotoResult r = shell::GotoLine(three, bad);
    EXPECT_FALSE(r.Line) << bad;
    EXPECT_EQ(r.Message, std::string("'") + bad + "' is not a valid integer value");
  }
}

// ---- Import -------------------------------------------------------------------------------------

TEST(TextImport, TheCaretDecidesBetweenSplittingAndInsertingBefore) {
  const TTextLines text{"first", "second"};
  const TTextLines file{"x", "y"};
  // Inside a line: the file's lines go between the two halves.
  shell::TImportResult r = shell::ImportAt(text, 0, 2, file);
  EXPECT_EQ(r.Lines, (TTextLines{"fi", "x", "y", "rst", "second"}));
  EXPECT_EQ(r.FirstLine, 1);
  // At a line's start: before that line.
  r = shell::ImportAt(text, 1, 0, file);
  EXPECT_EQ(r.Lines, (TTextLines{"first", "x", "y", "second"}));
  EXPECT_EQ(r.FirstLine, 1);
  // At a line's end: an empty second half.
  r = shell::ImportAt(text, 1, 6, file);
  EXPECT_EQ(r.Lines, (TTextLines{"first", "second", "x", "y", ""}));
  // An empty text takes the file as it is.
  EXPECT_EQ(shell::ImportAt({}, 0, 0, file).Lines, file);
}

// ---- Words and keywords -------------------------------------------------------------------------

TEST(TextWords, KeywordsOfALineAsTheScannerReadsThem) {
  // Case is ignored; a keyword inside a longer word is none, Cyrillic letters and digits
  // being letters of words too.
  EXPECT_EQ(shell::KeywordSpans("BEGIN Begin"),
            (std::vector<shell::TWordSpan>{{0, 5}, {6, 5}}));
  for (const char* word : {"beginning", "end\xC6", "\xC6" "end", "end2", "_end"})
    EXPECT_TRUE(shell::KeywordSpans(word).empty()) << word;
  const auto spans = shell::KeywordSpans("  if x then y := \"end\"; -- begin");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (shell::TWordSpan{2, 2}));
  EXPECT_EQ(spans[1], (shell::TWordSpan{7, 4}));
  EXPECT_TRUE(shell::KeywordSpans("").empty());
  // The keyword table and the quote of whoever called are theirs again afterwards.
  EXPECT_EQ(core::TScaner::KeywordsName(), "DEFAULT");
  EXPECT_EQ(core::TScaner::QuoteChar(), '\'');
  EXPECT_TRUE(shell::KeywordSpans("# @ ?").empty());  // characters that start no lexeme
}

// ---- Find ---------------------------------------------------------------------------------------

struct TFindCase {
  const char* name;
  std::string text;  // CR LF line ends
  std::string what;
  int selStart;
  int selLength;
  TFindOptions options;
  std::optional<int> found;
};

TEST(TextFind, Table) {
  const TFindOptions down{};
  const TFindOptions up{false, false, false};
  const TFindOptions word{true, false, true};
  const TFindOptions wordUp{false, false, true};
  const TFindOptions caseDown{true, true, false};
  const std::vector<TFindCase> rows = {
      {"first occurrence after the caret", "ab ab ab", "ab", 1, 0, down, 3},
      {"after the selection", "ab ab ab", "ab", 3, 2, down, 6},
      {"upwards: the last before the caret", "ab ab ab", "ab", 7, 0, up, 3},
      {"upwards: ends exactly at the caret", "xx ab", "ab", 5, 0, up, 3},
      {"upwards: would end after the caret", "xx abc", "ab", 4, 0, up, std::nullopt},
      {"ignoring case folds Latin letters", "a Begin b", "BEGIN", 0, 0, down, 2},
      {"match case keeps them", "a Begin b", "BEGIN", 0, 0, caseDown, std::nullopt},
      {"Cyrillic is found in the same case", "\xC0\xC1 \xE0\xE1", "\xE0\xE1", 0, 0, down, 3},
      {"Cyrillic is not folded", "\xC0\xC1 x", "\xE0\xE1", 0, 0, down, std::nullopt},
      {"whole word last in the text, down", "xab ab", "ab", 0, 0, word, 4},
      {"whole word last in the text, up", "xab ab", "ab", 6, 0, wordUp, 4},
      {"whole word first in the text, up", "ab, xab", "ab", 7, 0, wordUp, 0},
      {"whole word right after a line break", "xab\r\nab x", "ab", 0, 0, word, 5},
      {"whole word right before a line break", "xab ab\r\nq", "ab", 0, 0, word, 4},
      {"not the start of a longer word", "abc", "ab", 0, 0, word, std::nullopt},
      {"not the end of a longer word", "cab", "ab", 0, 0, word, std::nullopt},
      {"not inside a longer word, up", "cab", "ab", 3, 0, wordUp, std::nullopt},
      {"a tab is no separator", "\tab", "ab", 0, 0, word, std::nullopt},
      {"twice in a row: the second begins the range", "aaaa,", "aa", 0, 0, word, 2},
      {"separators around a word", "(ab)", "ab", 0, 0, word, 1},
      {"an empty search finds nothing", "ab", "", 0, 0, down, std::nullopt},
      {"nothing after the end", "ab", "ab", 2, 0, down, std::nullopt},
  };
  for (const TFindCase& r : rows)
    EXPECT_EQ(shell::FindText(r.text, r.what, r.selStart, r.selLength, r.options), r.found)
        << r.name;
}

TEST(TextFind, TheSearchTextIsCutAt255Characters) {
  const std::string what = std::string(255, 'a') + "b";
  EXPECT_EQ(shell::FindText("x" + std::string(255, 'a') + "c", what, 0, 0, {}), 1);
  EXPECT_EQ(shell::NotFoundText("abc"), "Search string 'abc' not found");
}

// ---- Replace ------------------------------------------------------------------------------------

TEST(TextReplace, ReplaceAllNeverSearchesWhatItInserted) {
  const std::string text = "x x, xx";
  const auto places = shell::FindAllForReplace(text, "x", 0, 0, {});
  EXPECT_EQ(places, (std::vector<int>{0, 2, 5, 6}));
  // The replacement holds the search text: each original occurrence is replaced once.
  EXPECT_EQ(shell::ReplaceAt(text, places, 1, "xyx"), "xyx xyx, xyxxyx");
}

TEST(TextReplace, ReplaceAllStartsAfterTheSelectionAndKeepsTheWholeWordRule) {
  const std::string text = "ab ab abc ab";
  EXPECT_EQ(shell::FindAllForReplace(text, "ab", 0, 2, {true, false, true}),
            (std::vector<int>{3, 10}));
  EXPECT_EQ(shell::ReplaceAt(text, {3, 10}, 2, "Q"), "ab Q abc Q");
  EXPECT_TRUE(shell::FindAllForReplace(text, "zz", 0, 0, {}).empty());
  // Replace all ignores the direction: always downwards.
  EXPECT_EQ(shell::FindAllForReplace(text, "ab", 6, 0, {false, false, false}),
            (std::vector<int>{6, 10}));
}

}  // namespace
