// Scanner and keyword tables: every lexeme rule in one table of sources, the built-in tables,
// the table stack, code page 1251 upper-casing against a captured table, and the two sources.
#include "core/lang/qx_lex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp1251.h"

namespace {

using core::TLexemKind;
using core::TScaner;
using core::TStringArrayScaner;
using core::TStringScaner;

// Gives the short names that the expected strings of the scanner table are written in; changing
// one here means changing those strings. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a newly added kind.
const char* KindName(TLexemKind k) {
  switch (k) {
    case TLexemKind::lkNone:
      return "None";
    case TLexemKind::lkKeyword:
      return "Keyword";
    case TLexemKind::lkIdent:
      return "Ident";
    case TLexemKind::lkIdentIndexed:
      return "IdentIndexed";
    case TLexemKind::lkIdentQualified:
      return "IdentQualified";
    case TLexemKind::lkReal:
      return "Real";
    case TLexemKind::lkInteger:
      return "Integer";
    case TLexemKind::lkString:
      return "String";
    case TLexemKind::lkComment:
      return "Comment";
    case TLexemKind::lkLParen:
      return "LParen";
    case TLexemKind::lkRParen:
      return "RParen";
    case TLexemKind::lkLBracket:
      return "LBracket";
    case TLexemKind::lkRBracket:
      return "RBracket";
    case TLexemKind::lkStar:
      return "Star";
    case TLexemKind::lkPlus:
      return "Plus";
    case TLexemKind::lkComma:
      return "Comma";
    case TLexemKind::lkMinus:
      return "Minus";
    case TLexemKind::lkDot:
      return "Dot";
    case TLexemKind::lkSlash:
      return "Slash";
    case TLexemKind::lkColon:
      return "Colon";
    case TLexemKind::lkSemicolon:
      return "Semicolon";
    case TLexemKind::lkLess:
      return "Less";
    case TLexemKind::lkEqual:
      return "Equal";
    case TLexemKind::lkEqualEqual:
      return "EqualEqual";
    case TLexemKind::lkGreater:
      return "Greater";
    case TLexemKind::lkExclam:
      return "Exclam";
    case TLexemKind::lkCaret:
      return "Caret";
    case TLexemKind::lkArrow:
      return "Arrow";
    case TLexemKind::lkRange:
      return "Range";
    case TLexemKind::lkPower:
      return "Power";
    case TLexemKind::lkAssign:
      return "Assign";
    case TLexemKind::lkNotEqual:
      return "NotEqual";
    case TLexemKind::lkExclamEqual:
      return "ExclamEqual";
    case TLexemKind::lkGreaterEqual:
      return "GreaterEqual";
    case TLexemKind::lkLessEqual:
      return "LessEqual";
    case TLexemKind::lkEof:
      return "Eof";
    case TLexemKind::lkDefine:
      return "Define";
    case TLexemKind::lkLBrace:
      return "LBrace";
    case TLexemKind::lkRBrace:
      return "RBrace";
    case TLexemKind::lkApostrophe:
      return "Apostrophe";
    case TLexemKind::lkBar:
      return "Bar";
  }
  // Reached by a value that matches none of the cases above; "?" then shows up in the scanned text
  // and the comparison fails visibly.
  return "?";
}

// Bytes below 32 and above 126 print as \xx so that expectations stay readable.
std::string Printable(const std::string& s) {
  // Examples: byte $C0 becomes \c0 and a line feed \0a. In the table, "a\0ab" therefore reads as
  // a, line feed, b.
  std::string r;
  // The loop variable must be unsigned. As a signed char, $C0 would be negative and the %x below
  // would print it widened to ffffffc0, which also wouldn't fit the buffer.
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      r += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%02x", c);
      r += buf;
    }
  }
  return r;
}

// Every lexeme up to and including the first lkEof as "Kind[Text]@Pos", keywords with "#Value".
std::string ScanAll(TScaner& s) {
  // Joins the lexemes with single blanks, so one string comparison checks kind, text, position and
  // order together. For the source 1.5 it gives "Real[1.5]@1 Eof[]@3".
  std::string out;
  // The bound keeps a scanner that never reaches lkEof from hanging the test; the output would
  // then lack its Eof and the comparison would fail.
  for (int guard = 0; guard < 2000; ++guard) {
    s.NextLexem();
    const core::TLexem& l = s.Lexem();
    if (!out.empty()) out += ' ';
    out += KindName(l.Kind);
    // Value is printed for keywords alone, where it is the word's number in the current table:
    // "and" under QXLKW gives Keyword#2.
    if (l.Kind == TLexemKind::lkKeyword) out += "#" + std::to_string(l.Value);
    out += "[" + Printable(l.Text) + "]@" + std::to_string(l.Pos);
    // Checked after the lexeme has been added, so the Eof and its position are part of the result.
    if (l.Kind == TLexemKind::lkEof) break;
  }
  return out;
}

// Makes a keyword table and quote character current for one test and puts the old ones back.
class KeywordScope {
 public:
  // The old quote character is saved in the initializer list, before the body replaces it. An
  // empty table name loads nothing and leaves loaded_ false.
  KeywordScope(const std::string& table, char quote) : quote_(TScaner::QuoteChar()) {
    if (!table.empty()) {
      TScaner::LoadKeywords(table);
      loaded_ = true;
    }
    TScaner::SetQuoteChar(quote);
  }
  // RestoreKeywords runs just when the constructor loaded a table. Calling it without a load of
  // its own could take a table off the stack that an outer user had put there.
  ~KeywordScope() {
    TScaner::SetQuoteChar(quote_);
    if (loaded_) TScaner::RestoreKeywords();
  }

 private:
  char quote_;
  bool loaded_ = false;
};

struct LexCase {
  const char* name;
  std::uint16_t options;
  const char* table;  // "" keeps DEFAULT
  char quote;
  std::string source;              // text of a string source
  std::vector<std::string> lines;  // lines of a string-array source when source is empty
  // This flag picks the scanner, not an empty `source`: the cases "empty text" and "array: empty
  // list" have neither text nor lines, and differ by this flag.
  bool array;
  std::string expected;
};

// Longer than a lexeme's text may be. As a string it is refused whole: the kind is lkNone, the
// text is cut to 255, and scanning goes on after the closing quote, at 1 + 300 + 1 characters, so
// y after a blank stands at 304. As a comment it is merely cut: two minus signs and 253 x make
// 255.
const std::string k300 = std::string(300, 'x');
// Exactly the longest text a lexeme can hold; quoted, it is still an lkString, with the two quotes
// counting toward positions but not toward the length.
const std::string k255 = std::string(255, 'x');

// Positions count from 1 and name a lexeme's first character, while Eof carries the number of
// characters read. A line end counts as two whatever its bytes: in "a\nb" the a is at 1, the line
// end takes 2 and 3, and b and Eof are both at 4. Looking ahead for '[' or '.' skips blanks but
// not a line end, so "a  [1]" starts with IdentIndexed, "a\r\n[" with a plain Ident.
TEST(Scanner, EveryLexemeRule) {
  // The options are bits and may be combined, as C | R does. They go to the scanner's constructor,
  // while the keyword table and quote character are static settings made by KeywordScope.
  constexpr std::uint16_t C = core::kScanCStyle, K = core::kScanKeepKeywordCase,
                          R = core::kScanReturnComments, Y = core::kScanCyrillicLetters;
  // clang-format off
  const LexCase cases[] = {
      // Numbers.
      {"range between integers", 0, "", '\'', "1..5", {}, false,
       "Integer[1]@1 Range[..]@2 Integer[5]@4 Eof[]@4"},
      {"real", 0, "", '\'', "1.5", {}, false, "Real[1.5]@1 Eof[]@3"},
      {"dot and blank", 0, "", '\'', "1. x", {}, false, "Real[1.]@1 Ident[x]@4 Eof[]@4"},
      {"dot dropped before exponent", 0, "", '\'', "1.E3", {}, false, "Real[1E3]@1 Eof[]@4"},
      {"bare exponent letter", 0, "", '\'', "1e", {}, false, "Real[1e]@1 Eof[]@2"},
      {"exponent sign without digits", 0, "", '\'', "1e+)", {}, false,
       "Real[1e+]@1 RParen[)]@4 Eof[]@4"},
      {"signed exponent", 0, "", '\'', "2E+05", {}, false, "Real[2E+05]@1 Eof[]@5"},
      {"exponent ends at letter", 0, "", '\'', "3e1x", {}, false, "Real[3e1]@1 Ident[x]@4 Eof[]@4"},
      {"second dot ends the number", 0, "", '\'', "1.5.3", {}, false,
       "Real[1.5]@1 Dot[.]@4 Integer[3]@5 Eof[]@5"},
      {"range after fraction", 0, "", '\'', "1.5..3", {}, false,
       "Real[1.5]@1 Range[..]@4 Integer[3]@6 Eof[]@6"},
      {"no number starts with a dot", 0, "", '\'', ".5", {}, false,
       "Dot[.]@1 Integer[5]@2 Eof[]@2"},
      {"hexadecimal integer", 0, "", '\'', "$1F)", {}, false,
       "Integer[$1F]@1 RParen[)]@4 Eof[]@4"},
      {"number of 256 digits", 0, "", '\'', std::string(256, '7') + " 1", {}, false,
       "None[" + std::string(255, '7') + "]@1 Integer[1]@258 Eof[]@258"},
      // Words and look-ahead.
      {"indexed after blanks", 0, "", '\'', "a  [1]", {}, false,
       "IdentIndexed[a]@1 LBracket[[]@4 Integer[1]@5 RBracket[]]@6 Eof[]@6"},
      {"line end before bracket", 0, "", '\'', "a\r\n[", {}, false,
       "Ident[a]@1 LBracket[[]@4 Eof[]@4"},
      {"qualified", 0, "", '\'', "p\t. q", {}, false,
       "IdentQualified[p]@1 Dot[.]@3 Ident[q]@5 Eof[]@5"},
      {"underscore and digits", 0, "", '\'', "_a1_ 2b", {}, false,
       "Ident[_a1_]@1 Integer[2]@6 Ident[b]@7 Eof[]@7"},
      {"keyword upper-cased", 0, "QXLKW", '"', "And and2", {}, false,
       "Keyword#2[AND]@1 Ident[and2]@5 Eof[]@8"},
      {"keyword keeps case", K, "QXLKW", '"', "And", {}, false, "Keyword#2[And]@1 Eof[]@3"},
      {"out-of-order keywords", 0, "QXLKW", '"', "Function for NEW mod while", {}, false,
       "Keyword#30[FUNCTION]@1 Keyword#31[FOR]@10 Keyword#46[NEW]@14 Keyword#47[MOD]@18 "
       "Keyword#77[WHILE]@22 Eof[]@26"},
      {"query table", 0, "QXBSQL", '\'', "select x from y", {}, false,
       "Keyword#9[SELECT]@1 Ident[x]@8 Keyword#5[FROM]@10 Ident[y]@15 Eof[]@15"},
      {"empty table: no keywords", 0, "", '\'', "and", {}, false, "Ident[and]@1 Eof[]@3"},
      {"Cyrillic bytes are not letters", 0, "", '\'', "\xC0\xFFz", {}, false,
       "None[\\c0]@1 None[\\ff]@2 Ident[z]@3 Eof[]@3"},
      {"Cyrillic letters under $8000", Y, "", '\'', "\xC0\xFFz \xE0_1", {}, false,
       "Ident[\\c0\\ffz]@1 Ident[\\e0_1]@5 Eof[]@7"},
      // Operators.
      {"single characters", 0, "", '\'', "()[]{}+,;^|", {}, false,
       "LParen[(]@1 RParen[)]@2 LBracket[[]@3 RBracket[]]@4 LBrace[{]@5 RBrace[}]@6 Plus[+]@7 "
       "Comma[,]@8 Semicolon[;]@9 Caret[^]@10 Bar[|]@11 Eof[]@11"},
      {"pairs", 0, "", '\'', "<= <> >= == => != ** := /= ..", {}, false,
       "LessEqual[<=]@1 NotEqual[<>]@4 GreaterEqual[>=]@7 EqualEqual[==]@10 Arrow[=>]@13 "
       "ExclamEqual[!=]@16 Power[**]@19 Assign[:=]@22 NotEqual[/=]@25 Range[..]@28 Eof[]@29"},
      {"lone firsts", 0, "", '\'', "< = > ! * : - / .x", {}, false,
       "Less[<]@1 Equal[=]@3 Greater[>]@5 Exclam[!]@7 Star[*]@9 Colon[:]@11 Minus[-]@13 "
       "Slash[/]@15 Dot[.]@17 Ident[x]@18 Eof[]@18"},
      {"second character stays", 0, "", '\'', "<(", {}, false, "Less[<]@1 LParen[(]@2 Eof[]@2"},
      {"define", 0, "", '\'', "a ::= b", {}, false, "Ident[a]@1 Define[::=]@3 Ident[b]@7 Eof[]@7"},
      {"two colons start no lexeme", 0, "", '\'', "::x :: :", {}, false,
       "None[::]@1 Ident[x]@3 None[::]@5 Colon[:]@8 Eof[]@8"},
      {"characters that start nothing", 0, "", '\'', "#%&?~", {}, false,
       "None[#]@1 None[%]@2 None[&]@3 None[?]@4 None[~]@5 Eof[]@5"},
      // Line ends: CR LF, a lone LF and a lone CR each end a line and count two positions.
      {"bare LF", 0, "", '\'', "a\nb", {}, false, "Ident[a]@1 Ident[b]@4 Eof[]@4"},
      {"CR without LF", 0, "", '\'', "a\rb c", {}, false, "Ident[a]@1 Ident[b]@4 Ident[c]@6 Eof[]@6"},
      {"CR CR LF", 0, "", '\'', "a\r\r\nb", {}, false, "Ident[a]@1 Ident[b]@6 Eof[]@6"},
      {"LF before bracket", 0, "", '\'', "a\n[", {}, false, "Ident[a]@1 LBracket[[]@4 Eof[]@4"},
      {"LF ends a comment", 0, "", '\'', "a--b\nc--d\re", {}, false,
       "Ident[a]@1 Ident[c]@7 Ident[e]@13 Eof[]@13"},
      {"comment returned before LF", R, "", '\'', "--x\ny", {}, false,
       "Comment[--x]@1 Ident[y]@6 Eof[]@6"},
      {"LF inside a string", 0, "", '\'', "'a\nb\rc'", {}, false,
       "String[a\\0ab\\0ac]@1 Eof[]@9"},
      // Comments.
      {"double minus comment skipped", 0, "", '\'', "a--b c\r\nd", {}, false,
       "Ident[a]@1 Ident[d]@9 Eof[]@9"},
      {"comment returned", R, "", '\'', "a--b c\r\nd", {}, false,
       "Ident[a]@1 Comment[--b c]@2 Ident[d]@9 Eof[]@9"},
      {"comment at the end", R, "", '\'', "--x", {}, false, "Comment[--x]@1 Eof[]@3"},
      {"C style comments", C | R, "", '\'', "a//x\r\nb--c", {}, false,
       "Ident[a]@1 Comment[//x]@2 Ident[b]@7 Minus[-]@8 Minus[-]@9 Ident[c]@10 Eof[]@10"},
      {"slash slash without C style", 0, "", '\'', "a//b", {}, false,
       "Ident[a]@1 Slash[/]@2 Slash[/]@3 Ident[b]@4 Eof[]@4"},
      {"long comment cut", R, "", '\'', "--" + k300, {}, false,
       "Comment[--" + std::string(253, 'x') + "]@1 Eof[]@302"},
      // Strings.
      {"apostrophe string", 0, "", '\'', "'ab c' d", {}, false, "String[ab c]@1 Ident[d]@8 Eof[]@8"},
      {"double quote string", 0, "", '"', "\"a'b\"", {}, false, "String[a'b]@1 Eof[]@5"},
      {"apostrophe after identifier", 0, "", '"', "x'", {}, false,
       "Ident[x]@1 Apostrophe[']@2 Eof[]@2"},
      {"double quote opens nothing", 0, "", '\'', "\"a", {}, false, "None[\"]@1 Ident[a]@2 Eof[]@2"},
      {"C style: double quote string", C, "", '\'', "\"q\" 'r", {}, false,
       "String[q]@1 None[]@5 Ident[r]@6 Eof[]@6"},
      {"C style: apostrophe lexeme", C, "", '"', "'", {}, false, "Apostrophe[']@1 Eof[]@1"},
      {"line end inside a string", 0, "", '\'', "'a\r\nb'", {}, false, "String[a\\0ab]@1 Eof[]@6"},
      {"unterminated string", 0, "", '\'', "'ab", {}, false, "None['ab]@1 Eof[]@3"},
      {"string of 255", 0, "", '\'', "'" + k255 + "'", {}, false,
       "String[" + k255 + "]@1 Eof[]@257"},
      {"string of 300 is refused whole", 0, "", '\'', "'" + k300 + "' y", {}, false,
       "None[" + k255 + "]@1 Ident[y]@304 Eof[]@304"},
      // End of source.
      {"empty text", 0, "", '\'', "", {}, false, "Eof[]@0"},
      {"blanks only", 0, "", '\'', "  ", {}, false, "Eof[]@2"},
      // String-array source: a line end counts two characters and reads as #0.
      {"array: positions across lines", 0, "", '\'', "", {"a", "b"}, true,
       "Ident[a]@1 Ident[b]@4 Eof[]@4"},
      {"array: string across lines", 0, "", '\'', "", {"'x", "y'"}, true,
       "String[x\\00y]@1 Eof[]@6"},
      {"array: empty line", 0, "", '\'', "", {"a", "", "b"}, true, "Ident[a]@1 Ident[b]@6 Eof[]@6"},
      {"array: comment to line end", 0, "", '\'', "", {"a--x", "b"}, true,
       "Ident[a]@1 Ident[b]@7 Eof[]@7"},
      {"array: empty list", 0, "", '\'', "", {}, true, "Eof[]@0"},
  };
  // clang-format on
  for (const LexCase& c : cases) {
    // Puts the case name into the failure message; without it a mismatch in this long table would
    // show just the two strings.
    SCOPED_TRACE(c.name);
    // Built anew in each round and before the scanner, so a case finds its own table and quote
    // character, and the next one starts from the old settings.
    KeywordScope scope(c.table, c.quote);
    if (c.array) {
      TStringArrayScaner s(c.options);
      // In this source the lines carry no line end of their own. The scanner supplies one between
      // them, which reads as a zero byte inside a string, where a text source gives a line feed.
      s.SetSource(c.lines);
      EXPECT_EQ(ScanAll(s), c.expected);
    } else {
      TStringScaner s(c.options);
      s.SetText(c.source);
      EXPECT_EQ(ScanAll(s), c.expected);
    }
  }
}

// A parser may ask for more after the end. Both sources must go on answering lkEof instead of
// reading beyond their text.
TEST(Scanner, SourceKeepsYieldingEof) {
  TStringScaner s(0);
  s.SetText("x");
  s.NextLexem();
  for (int i = 0; i < 3; ++i) {
    s.NextLexem();
    EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkEof);
  }
  TStringArrayScaner a(0);
  const std::vector<std::string> none;
  a.SetSource(none);
  // With an empty list there is no current line, so the index is -1, before anything has been
  // read.
  EXPECT_EQ(a.LineIndex(), -1);
  a.NextLexem();
  a.NextLexem();
  EXPECT_EQ(a.Lexem().Kind, TLexemKind::lkEof);
}

TEST(Scanner, LinesPositionsAndLookAhead) {
  TStringScaner s(0);
  int ends = 0;
  // The callback counts line ends as the scanner passes them; the text below has one.
  s.SetOnEndOfLine([&] { ++ends; });
  // Positions in this text: a is 1, two blanks are 2 and 3, b is 4, the line end takes 5 and 6,
  // two blanks 7 and 8, and c is 9.
  s.SetText("a  b\r\n  c");
  s.NextLexem();
  EXPECT_EQ(s.Lexem().Text, "a");
  EXPECT_EQ(s.LexemLine(), 1);
  EXPECT_EQ(s.BlankCount(), 2);  // read while looking for '[' or '.'
  s.NextLexem();
  EXPECT_EQ(s.Lexem().Text, "b");
  // The line end directly after b stops the look-ahead, so no blanks are counted; the two at the
  // start of the next line aren't b's.
  EXPECT_EQ(s.BlankCount(), 0);
  // Pushing back empties the current lexeme, which then has kind lkNone and position -1, and keeps
  // b aside. The next read returns it with its old position 4 instead of scanning on.
  s.PushBack();
  EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkNone);
  EXPECT_EQ(s.Lexem().Pos, -1);
  EXPECT_EQ(s.PushedBack().Text, "b");
  s.ReadLexem();
  EXPECT_EQ(s.Lexem().Text, "b");
  EXPECT_EQ(s.Lexem().Pos, 4);
  s.NextLexem();
  EXPECT_EQ(s.Lexem().Text, "c");
  EXPECT_EQ(s.Lexem().Pos, 9);
  EXPECT_EQ(s.LexemLine(), 2);
  EXPECT_EQ(s.Line(), 2);
  // Reading b again after the push-back didn't scan the line end twice.
  EXPECT_EQ(ends, 1);
  // The $1A byte isn't in the source. The scanner ends the text with it, and it is already part of
  // the line because the look-ahead after c has run to the end.
  EXPECT_EQ(s.LineText(), "  c\x1A");

  // A scanner reused for another string keeps counting positions.
  s.SetText("d");
  // The new text begins at 10, right after position 9 of c: SetText replaces the source but
  // doesn't reset the count.
  s.NextLexem();
  EXPECT_EQ(s.Lexem().Text, "d");
  EXPECT_EQ(s.Lexem().Pos, 10);

  // The range split off a number is read next even across ClearLexem.
  TStringScaner r(0);
  // While reading 7 the scanner can't know whether a dot starts a fraction. Finding a second dot,
  // it ends the integer and sets the range aside as a lexeme of its own, at position 2.
  r.SetText("7..8");
  r.NextLexem();
  EXPECT_EQ(r.PushedBack().Kind, TLexemKind::lkRange);
  EXPECT_EQ(r.PushedBack().Pos, 2);
}

TEST(Scanner, ABadLexemeStaysCurrentUntilCleared) {
  // A character that starts no lexeme, an over-long word and an unterminated string are current
  // lexemes of kind lkNone: reading again does not skip them.
  const std::string longWord(300, 'w');
  // Three ways to get lkNone: a character that starts nothing, a word over the length limit and a
  // string without its closing quote.
  for (const std::string& text : {std::string("#1"), longWord + "+1", std::string("'ab")}) {
    // Shortened because one of the texts is over 300 characters long.
    SCOPED_TRACE(text.substr(0, 10));
    TStringScaner s(0);
    s.SetText(text);
    EXPECT_FALSE(s.HasLexem());
    s.ReadLexem();
    // A bad lexeme and no lexeme both have kind lkNone, so the kind can't tell them apart.
    // HasLexem does: true here, false before the first read and after a push-back.
    EXPECT_TRUE(s.HasLexem());
    EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkNone);
    EXPECT_EQ(s.Lexem().Pos, 1);
    // A copy, because the reads below work on the scanner's current lexeme and the old text is
    // needed for comparison.
    const std::string bad = s.Lexem().Text;
    // ReadLexem fetches a lexeme just when none is current. If it took lkNone for "nothing there",
    // it would step over the bad text and the error would be lost.
    s.ReadLexem();
    EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkNone);
    EXPECT_EQ(s.Lexem().Text, bad);
    // Pushed back, it comes back as it was.
    s.PushBack();
    EXPECT_FALSE(s.HasLexem());
    s.ReadLexem();
    EXPECT_EQ(s.Lexem().Kind, TLexemKind::lkNone);
    EXPECT_EQ(s.Lexem().Text, bad);
    EXPECT_EQ(s.Lexem().Pos, 1);
  }
}

TEST(Scanner, GetLexemTextUpperCases) {
  // Without this option the Cyrillic bytes are no letters and the word would fall apart into
  // lkNone lexemes of one byte.
  TStringScaner s(core::kScanCyrillicLetters);
  s.SetText("\xEF\xF0\xE8\xE2\xE5\xF2_x");  // привет_x
  s.NextLexem();
  EXPECT_EQ(s.Lexem().Text, "\xEF\xF0\xE8\xE2\xE5\xF2_x");
  // Upper-casing applies to the returned copy, while Lexem().Text keeps its spelling. In code page
  // 1251 these letters lie $20 above their capitals: $EF becomes $CF.
  EXPECT_EQ(s.GetLexemText(), "\xCF\xD0\xC8\xC2\xC5\xD2_X");
}

// A leading sign is joined to the number and a blank between them is dropped, so "- 1e3" gives
// -1e3. The number has to be the whole source: "5 6" ends as lkNone. A lone word or an empty
// source keeps its own kind, while a sign before a word, or '*' before a number, gives lkNone.
TEST(Scanner, NextSignedNumber) {
  struct Case {
    const char* text;
    TLexemKind kind;
    const char* lexemText;
  } cases[] = {
      {"-5", TLexemKind::lkInteger, "-5"},   {"+2.5", TLexemKind::lkReal, "+2.5"},
      {"- 1e3", TLexemKind::lkReal, "-1e3"}, {"7", TLexemKind::lkInteger, "7"},
      {"abc", TLexemKind::lkIdent, "abc"},   {"", TLexemKind::lkEof, ""},
      {"5 6", TLexemKind::lkNone, "6"},      {"-5 6", TLexemKind::lkNone, "6"},
      {"-x", TLexemKind::lkNone, "x"},       {"*5", TLexemKind::lkNone, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringScaner s(0);
    s.SetText(c.text);
    s.NextSignedNumber();
    EXPECT_EQ(s.Lexem().Kind, c.kind);
    // For lkNone the kind alone is compared, since that already says the source wasn't a single
    // number.
    if (c.kind != TLexemKind::lkNone) {
      EXPECT_EQ(s.Lexem().Text, c.lexemText);
    }
  }
}

TEST(Scanner, CharacterClasses) {
  EXPECT_TRUE(TScaner::IsLetter('_'));
  // IsLetter takes no options: it accepts bytes from 192 up, although a scanner treats them as
  // letters just under kScanCyrillicLetters.
  EXPECT_TRUE(TScaner::IsLetter('\xC0'));
  EXPECT_TRUE(TScaner::IsLetter('\xFF'));
  EXPECT_FALSE(TScaner::IsLetter('\xB8'));  // ё lies outside 192..255
  EXPECT_FALSE(TScaner::IsLetter('1'));
  EXPECT_TRUE(TScaner::IsIdentifier("_x1"));
  EXPECT_TRUE(TScaner::IsIdentifier("\xE0\xE1"));
  EXPECT_FALSE(TScaner::IsIdentifier("1x"));
  EXPECT_FALSE(TScaner::IsIdentifier(""));
  EXPECT_FALSE(TScaner::IsIdentifier("a-b"));
  // The longest word the scanner reads whole.
  EXPECT_TRUE(TScaner::IsIdentifier(std::string(core::kMaxLexemText, 'a')));
  // One character more than the limit is refused, in step with the scanner, which turns such a
  // word into lkNone.
  EXPECT_FALSE(TScaner::IsIdentifier(std::string(core::kMaxLexemText + 1, 'a')));
  // Digits alone count, and a leading zero is allowed. Signs, dots and exponents belong to the
  // scanner's number rules.
  EXPECT_TRUE(TScaner::IsNumber("0123"));
  EXPECT_FALSE(TScaner::IsNumber("12a"));
  EXPECT_FALSE(TScaner::IsNumber(""));
}

// ---- Keyword tables ---------------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as stored; the tables contain zero bytes and must not have line
  // ends translated on Windows.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // If the file can't be opened nothing is copied and the result is empty, which the caller checks
  // before using it.
  ss << in.rdbuf();
  return ss.str();
}

TEST(KeywordTables, ResourceFormat) {
  using core::ParseKeywordResource;
  EXPECT_EQ(ParseKeywordResource("#"), std::vector<std::string>{});
  // The length is given because the text has zero bytes inside: built from the literal alone, the
  // string would stop after "ab". The seven bytes are two words of two letters, their two zeros
  // and the '#'.
  EXPECT_EQ(ParseKeywordResource(std::string("ab\0cd\0#", 7)),
            (std::vector<std::string>{"ab", "cd"}));
  // A '#' ends the table, also inside a word; a word needs its zero byte before it.
  EXPECT_EQ(ParseKeywordResource(std::string("ab\0c#d\0", 7)), std::vector<std::string>{"ab"});
  // The '#' isn't required: the data may simply end after a word's zero byte.
  EXPECT_EQ(ParseKeywordResource(std::string("x\0", 2)), std::vector<std::string>{"x"});
  EXPECT_EQ(ParseKeywordResource(""), std::vector<std::string>{});
}

TEST(KeywordTables, BuiltInTablesMatchTheirFiles) {
  struct Table {
    const char* name;
    // The number of words expected in the table; DEFAULT has none, so its file holds just the end
    // mark and the loop over the words does nothing.
    std::size_t count;
  } tables[] = {{"DEFAULT", 0}, {"QXBSQL", 12}, {"QXLKW", 78}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    const std::string bytes =
        ReadFile(std::string(QX_SOURCE_DIR "/core/lang/keywords/") + t.name + ".kw");
    // Stops here when the file is missing or empty, because back() on an empty string is
    // undefined.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '#');
    const std::vector<std::string> words = core::ParseKeywordResource(bytes);
    EXPECT_EQ(words.size(), t.count);
    // For DEFAULT, already current, the load stacks nothing, and the restore at the end of the
    // scope stays on the start-up table.
    KeywordScope scope(t.name, '\'');
    // A word's number is its place in the file, counted from 0. Moving or inserting a word
    // renumbers the ones after it, and code that works with these numbers would then take one
    // keyword for another.
    for (std::size_t i = 0; i < words.size(); ++i)
      EXPECT_EQ(TScaner::KeywordIndex(words[i]), static_cast<std::int32_t>(i)) << words[i];
  }
}

TEST(KeywordTables, QxlNumbering) {
  KeywordScope scope("QXLKW", '"');
  // The table isn't in alphabetical order: "function" is 30 and "for" 31, "new" is 46 and "mod"
  // 47, so a lookup that relied on sorted words could miss some. Case doesn't matter, but the
  // whole word must match: "whilex" gives -1, and so does "select", which belongs to QXBSQL.
  struct Word {
    const char* word;
    std::int32_t number;
  } words[] = {{"actions", 0}, {"and", 2},    {"function", 30}, {"for", 31},  {"from", 32},
               {"matrix", 45}, {"new", 46},   {"mod", 47},      {"node", 48}, {"while", 77},
               {"WHILE", 77},  {"wHiLe", 77}, {"whilex", -1},   {"", -1},     {"select", -1}};
  for (const Word& w : words) EXPECT_EQ(TScaner::KeywordIndex(w.word), w.number) << w.word;
}

TEST(KeywordTables, LoadAndRestoreKeepAStack) {
  // The current table is static. This holds at the start because the other tests load theirs
  // through KeywordScope, which puts the old one back.
  ASSERT_EQ(TScaner::KeywordsName(), "DEFAULT");
  EXPECT_EQ(TScaner::KeywordIndex("and"), -1);
  TScaner::LoadKeywords("QXLKW");
  TScaner::LoadKeywords("QXLKW");  // already current: nothing stacked
  TScaner::LoadKeywords("QXBSQL");
  EXPECT_EQ(TScaner::KeywordIndex("select"), 9);
  EXPECT_EQ(TScaner::KeywordIndex("for"), -1);
  TScaner::RestoreKeywords();
  EXPECT_EQ(TScaner::KeywordsName(), "QXLKW");
  EXPECT_EQ(TScaner::KeywordIndex("for"), 31);
  // This second restore reaches DEFAULT just because the repeated load of QXLKW stacked nothing;
  // had it been stacked, QXLKW would still be current here.
  TScaner::RestoreKeywords();
  EXPECT_EQ(TScaner::KeywordsName(), "DEFAULT");
  EXPECT_EQ(TScaner::KeywordIndex("for"), -1);
  TScaner::RestoreKeywords();  // unpaired: stays on the start-up table
  EXPECT_EQ(TScaner::KeywordsName(), "DEFAULT");
}

// Holds in any test order as long as whoever changes the static quote character puts it back, as
// KeywordScope does.
TEST(KeywordTables, QuoteCharacterStartsAsApostrophe) { EXPECT_EQ(TScaner::QuoteChar(), '\''); }

TEST(KeywordTablesDeathTest, MissingTableEndsTheProgram) {
  // An unknown table name ends the process with exit code 1. EXPECT_EXIT runs the call in a child
  // process, so the test program itself goes on, and matches the pattern against what the child
  // wrote to stderr.
  EXPECT_EXIT(TScaner::LoadKeywords("NOPE"), testing::ExitedWithCode(1),
              "KEYWORDS \"NOPE\" not founded");
}

// ---- Code page 1251 ---------------------------------------------------------------------------

TEST(Cp1251Case, MatchesTheCapturedCodecTable) {
  // A row holds three hexadecimal numbers: the byte, its upper-case and its lower-case form. Empty
  // lines and lines starting with '#' are skipped.
  std::ifstream in(QX_FIXTURE_DIR "/cp1251_case.txt");
  ASSERT_TRUE(in.is_open());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned byte = 0, upper = 0, lower = 0;
    // Three numbers must be read; a damaged row stops the test instead of being compared with
    // leftover zeros.
    ASSERT_EQ(std::sscanf(line.c_str(), "%x %x %x", &byte, &upper, &lower), 3) << line;
    const auto b = static_cast<unsigned char>(byte);
    EXPECT_EQ(platform::UpperChar1251(b), upper) << line;
    EXPECT_EQ(platform::LowerChar1251(b), lower) << line;
    ++rows;
    // The scanner upper-cases through the same table: a word holding the byte, under $8000.
    if (byte >= 192) {
      // Bytes from 192 up are the ones this option turns into letters, so a lower one might not
      // stay in the same word as the q. The q itself must come out as Q.
      TStringScaner s(core::kScanCyrillicLetters);
      s.SetText(std::string("q") + static_cast<char>(b));
      s.NextLexem();
      EXPECT_EQ(s.GetLexemText(), std::string("Q") + static_cast<char>(upper)) << line;
    }
  }
  // One row for each byte value. Without this check a shortened file would pass with fewer
  // comparisons.
  EXPECT_EQ(rows, 256);
}

}  // namespace
