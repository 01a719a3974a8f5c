// The compiler's file scanner and skipping routines.
#include "compiler/frame/file_scaner.h"

#include <algorithm>
#include <cctype>

#include "platform/file.h"

namespace compiler {

using core::TLexemKind;

TFileScaner::TFileScaner(std::uint16_t options) : core::TScaner(options) {
  lineStart_.push_back(0);
  SetOnEndOfLine([this] {
    // The position before the next line's first character.
    lineStart_.push_back(Position());
    // Runs after the push, so a listener already finds the new line in the table.
    if (onLineRead_) onLineRead_();
  });
}

// Everything noted about the former text goes first, placePos_ included, or a place set there
// could give its line to a lexem of the new text. A missing file leaves FileName empty, while one
// that exists but cannot be read keeps its name with an empty text.
void TFileScaner::SetSource(const std::string& fileName) {
  ResetSource();
  ClearLexem();
  Close();
  lineStart_.assign(1, 0);
  placePos_ = -1;
  if (!platform::FileExists(fileName)) return;
  fileName_ = fileName;
  if (platform::ReadWholeFile(fileName, text_) != 0) text_.clear();
}

// next_ counts bytes while Position counts a line end as two, so the two drift apart in a text
// with LF ends: after "ab\n" next_ is 3 and Position is 4. At the end of the text neither moves,
// and each further call gives kEofChar again.
char TFileScaner::ReadChar() {
  if (next_ >= text_.size()) return core::kEofChar;
  AdvancePosition(1);
  const char c = text_[next_++];
  // A lone CR is delivered as the LF it stands for: both count two positions, and the line end
  // is complete when the scanner is told of it.
  if (c == '\r' && (next_ >= text_.size() || text_[next_] != '\n')) return '\n';
  return c;
}

// The scanner has read one character beyond the lexem, so next_ already lies behind it. That
// character has to be looked at first: with "a;b" and "a" current, a search from next_ alone would
// give "b" and miss the ";".
char TFileScaner::NextVisibleChar() const {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  // The character read after the lexem, unless it was a blank, a line end or used up.
  const core::TSymbol& sym = Symbol();
  if (sym.Kind != core::TSymbolKind::skBlank && sym.Kind != core::TSymbolKind::skEol &&
      !blank(sym.Ch)) {
    return sym.Ch;
  }
  for (std::size_t i = next_; i < text_.size(); ++i) {
    if (!blank(text_[i])) return text_[i];
  }
  return core::kEofChar;
}

// Starts from the character read ahead, as NextVisibleChar does, and adds the bytes from next_ on
// without moving next_. After "end" in "end Foo;" the character ahead is the blank, so blanks are
// skipped and "Foo" is the result.
std::string TFileScaner::NextWord() const {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
  auto inWord = [](char c) { return core::TScaner::IsLetter(c) || core::TScaner::IsDigit(c); };
  std::string word;
  std::size_t i = next_;
  const core::TSymbol& sym = Symbol();
  if (sym.Kind != core::TSymbolKind::skBlank && sym.Kind != core::TSymbolKind::skEol &&
      !blank(sym.Ch)) {
    // A sign directly after the lexem means that no word starts there; going on would return a
    // word from behind the sign.
    if (!inWord(sym.Ch)) return {};
    word += sym.Ch;
  } else {
    while (i < text_.size() && blank(text_[i])) ++i;
  }
  while (i < text_.size() && inWord(text_[i])) word += text_[i++];
  return word;
}

// The line table and the current lexem stay, so LexemPoint still answers after Close, while the
// functions that search text_ find nothing.
void TFileScaner::Close() {
  fileName_.clear();
  text_.clear();
  text_.shrink_to_fit();
  next_ = 0;
}

TTextPoint TFileScaner::LexemPoint() const {
  TTextPoint p;
  const bool current = HasLexem() && Lexem().Pos >= 0;
  p.Line = current ? LexemLine() : Line();
  // After SetLexemPlace the scanner's own line is that of a later lexem, so the noted line
  // replaces it for as long as Pos is still the noted one.
  if (current && placePos_ >= 0 && Lexem().Pos == placePos_) p.Line = placeLine_;
  const std::int32_t pos = current ? Lexem().Pos : Position() + 1;
  // The clamp keeps the index inside the table for a line below 1 or beyond the last one read.
  const std::size_t index =
      std::min(static_cast<std::size_t>(std::max(p.Line, 1) - 1), lineStart_.size() - 1);
  std::int32_t column = pos - lineStart_[index];
  // The end of the text delivers no character of its own.
  if (current && Lexem().Kind == TLexemKind::lkEof) ++column;
  p.Column = std::max<std::int32_t>(column, 1);
  return p;
}

// A text shorter than the limit cannot have been cut and is returned as it is. At the limit the
// whole comment is taken from text_, but only if the place found begins with the text the lexem
// holds.
std::string TFileScaner::CommentLexemText() const {
  const std::string& text = Lexem().Text;
  if (text.size() < core::kMaxLexemText) return text;
  std::size_t start = 0, end = 0;
  if (!CommentPlace(start, end) || start >= end || text_.compare(start, text.size(), text) != 0) {
    return text;
  }
  return text_.substr(start, end - start);
}

// Works back from next_, so it holds only until the scanner reads beyond the comment's line. For
// "x; --c\n" next_ is 7, end becomes 6 and begin 0; the comment's Pos is 4, so start is 0 + 4 - 0
// - 1 = 3, the first "-".
bool TFileScaner::CommentPlace(std::size_t& start, std::size_t& end) const {
  if (next_ > text_.size() || LexemLine() < 1) return false;
  // The comment ran to its line's end, which the scanner has read: the line is the one ending
  // just before the next byte to deliver.
  end = next_;
  // LF is taken off before CR, so that a CR LF pair goes completely; a last line without a line
  // end loses nothing.
  if (end > 0 && text_[end - 1] == '\n') --end;
  if (end > 0 && text_[end - 1] == '\r') --end;
  std::size_t begin = end;
  while (begin > 0 && text_[begin - 1] != '\n' && text_[begin - 1] != '\r') --begin;
  const std::size_t line = static_cast<std::size_t>(LexemLine()) - 1;
  // Positions within a line begin one after its entry; a smaller one would make the unsigned start
  // wrap around.
  if (line >= lineStart_.size() || Lexem().Pos <= lineStart_[line]) return false;
  start = begin + static_cast<std::size_t>(Lexem().Pos - lineStart_[line]) - 1;
  return true;
}

bool TFileScaner::FindDeclaredName(const std::string& word, std::int32_t fromLine,
                                   std::int32_t toLine, std::int32_t& pos,
                                   std::int32_t& line) const {
  if (word.empty()) return false;
  const auto lineEnd = [this](std::size_t i) { return text_[i] == '\n' || text_[i] == '\r'; };
  std::size_t begin = 0;  // the index of the first byte of line `at`
  for (std::int32_t at = 1; at <= toLine && begin <= text_.size(); ++at) {
    std::size_t end = begin;
    while (end < text_.size() && !lineEnd(end)) ++end;
    // Earlier lines are still walked to find where the next begins; a line without a table entry
    // has no known position and is passed over.
    if (at >= fromLine && static_cast<std::size_t>(at) <= lineStart_.size()) {
      std::size_t i = begin;
      while (i < end && (text_[i] == ' ' || text_[i] == '\t')) ++i;
      std::size_t after = i + word.size();
      if (after <= end && text_.compare(i, word.size(), word) == 0) {
        while (after < end && (text_[after] == ' ' || text_[after] == '\t')) ++after;
        // This test also turns down a longer name: "ab" does not match "abc:", as "c" follows it.
        // Only the first name of a line is compared, so "b" is not found in "a, b: x".
        if (after < end && (text_[after] == ':' || text_[after] == ',')) {
          line = at;
          pos = lineStart_[static_cast<std::size_t>(at) - 1] +
                static_cast<std::int32_t>(i - begin) + 1;
          return true;
        }
      }
    }
    // A line ends with LF, CR LF or a lone CR.
    if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() &&
        text_[end + 1] == '\n')
      ++end;
    begin = end + 1;
  }
  return false;
}

// Goes back from the comment's "--" over blanks and line ends. "x := 1; --c" gives ";", and "end
// Foo.Bar --c" gives "Foo.Bar".
std::string TFileScaner::TextBeforeComment() const {
  std::size_t b = 0, end = 0;
  if (!HasLexem() || Lexem().Kind != TLexemKind::lkComment || !CommentPlace(b, end) || b > end) {
    return {};
  }
  while (b > 0 && std::isspace(static_cast<unsigned char>(text_[b - 1]))) --b;
  if (b == 0) return {};
  auto wordChar = [this](std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text_[i]);
    return std::isalnum(c) || c == '_' || c == '.';
  };
  if (!wordChar(b - 1)) return text_.substr(b - 1, 1);
  std::size_t a = b - 1;
  while (a > 0 && wordChar(a - 1)) --a;
  return text_.substr(a, b - a);
}

bool TFileScaner::PlaceAfterPreviousText(std::int32_t& pos, std::int32_t& line) const {
  if (!HasLexem() || Lexem().Pos < 0 || LexemLine() < 1 ||
      static_cast<std::size_t>(LexemLine()) > lineStart_.size()) {
    return false;
  }
  // The bytes where each line starts, up to the lexem's.
  std::vector<std::size_t> starts{0};
  // The CR of a CR LF pair is passed over and its LF counted, so each line end adds one start, in
  // step with the lines ReadChar delivers.
  for (std::size_t i = 0; i < text_.size() && starts.size() < static_cast<std::size_t>(LexemLine());
       ++i) {
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) {
      starts.push_back(i + 1);
    }
  }
  if (starts.size() < static_cast<std::size_t>(LexemLine())) return false;
  const std::size_t lineByte = starts.back();
  const std::size_t at = lineByte + static_cast<std::size_t>(Lexem().Pos - lineStart_[LexemLine() - 1]) - 1;
  if (at > text_.size()) return false;
  for (std::size_t i = lineByte; i < at; ++i) {
    if (text_[i] != ' ' && text_[i] != '\t') return false;
  }
  std::size_t b = lineByte;
  while (b > 0 && std::isspace(static_cast<unsigned char>(text_[b - 1]))) --b;
  if (b == 0) return false;
  // b - 1 is the last character: its line is the last one starting at or before it.
  const std::size_t index = static_cast<std::size_t>(
      std::upper_bound(starts.begin(), starts.end(), b - 1) - starts.begin() - 1);
  line = static_cast<std::int32_t>(index + 1);
  pos = lineStart_[index] + static_cast<std::int32_t>(b - starts[index]) + 1;
  return true;
}

// With the lexem cleared, ReadLexem takes another one from the text and its content is
// overwritten, so that piece of text is used up. The line is kept apart in placeLine_, where
// LexemPoint looks for it.
void TFileScaner::SetLexemPlace(const std::string& text, std::int32_t pos, std::int32_t line) {
  ClearLexem();
  ReadLexem();  // a current lexem to overwrite
  Lexem().Kind = TLexemKind::lkIdent;
  Lexem().Value = -1;
  Lexem().Text = text;
  Lexem().Pos = pos;
  placePos_ = pos;
  placeLine_ = line;
}

TLexemKinds Kinds(std::initializer_list<TLexemKind> kinds) {
  TLexemKinds set;
  for (TLexemKind k : kinds) set.set(static_cast<std::size_t>(k));
  return set;
}

namespace {
// bitset::test throws for an index outside the set; the size check makes such a kind simply
// absent.
bool In(const TLexemKinds& kinds, TLexemKind k) {
  const auto i = static_cast<std::size_t>(k);
  return i < kinds.size() && kinds.test(i);
}
}  // namespace

// The current lexem is dropped untested, so repeated calls move on from one match to the next. The
// set is tested before the end of the text: with lkEof in it, the end counts as found.
bool SkipTo(core::TScaner& scanner, const TLexemKinds& kinds) {
  scanner.ClearLexem();
  for (;;) {
    scanner.NextLexem();
    const TLexemKind k = scanner.Lexem().Kind;
    if (In(kinds, k)) return true;
    if (k == TLexemKind::lkEof) return false;
  }
}

// Unlike SkipTo this tests the current lexem first, so a caller that wants the next occurrence
// must move on before calling again.
bool SkipToKeyword(core::TScaner& scanner, std::span<const std::int32_t> codes) {
  scanner.ReadLexem();
  for (;;) {
    const core::TLexem& lexem = scanner.Lexem();
    if (lexem.Kind == TLexemKind::lkEof) return false;
    for (std::int32_t code : codes) {
      if (code <= 255 && lexem.Value == code) return true;
    }
    scanner.NextLexem();
  }
}

// Brackets join the search only to keep the depth. With a comma as the stop, "a[i, j], b" passes
// the first comma at depth 1 and stops at the second, back at depth 0. A bracket given in `stops`
// is counted and never stops the search.
void SkipExpression(core::TScaner& scanner, const TLexemKinds& stops) {
  TLexemKinds search = stops;
  search.set(static_cast<std::size_t>(TLexemKind::lkLBracket));
  search.set(static_cast<std::size_t>(TLexemKind::lkRBracket));
  int depth = 0;
  while (SkipTo(scanner, search)) {
    const TLexemKind k = scanner.Lexem().Kind;
    if (k == TLexemKind::lkLBracket) {
      ++depth;
    } else if (k == TLexemKind::lkRBracket) {
      --depth;
    } else if (depth < 1) {
      return;
    }
  }
}

}  // namespace compiler
