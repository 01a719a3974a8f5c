// The compiler's scanner over a text file, the place of a lexem as users see it (line and column),
// and the skipping routines the passes use over text they do not interpret. Compiler frame, on
// the core library's scanner; free of Qt.
//
// Positions: the scanner family counts every character read, a line end (CR LF, LF or a lone CR)
// as two, so that a lexem's Pos is the same for a file with CR LF and one with LF line ends. Lines
// and columns count from 1; the column counts the characters of the lexem's line before it.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/lang/qx_lex.h"

namespace compiler {

// The options the compiler's scanner is made with: letters from code 192 up, comments as lexems,
// keywords keep their case.
inline constexpr std::uint16_t kFileScanOptions =
    core::kScanCyrillicLetters | core::kScanReturnComments | core::kScanKeepKeywordCase;

// Line and column of a place in a text, both from 1.
struct TTextPoint {
  std::int32_t Line = 1;
  std::int32_t Column = 1;
};

class TFileScaner : public core::TScaner {
 public:
  explicit TFileScaner(std::uint16_t options = kFileScanOptions);

  // Starts the scanner over `fileName`: line 1, position 0, no lexem. A file that does not exist
  // or cannot be read reads as an empty text.
  void SetSource(const std::string& fileName);
  // The next byte of the file; kEofChar after its end or when none is open.
  char ReadChar() override;
  // Forgets the file; FileName becomes empty.
  void Close();
  const std::string& FileName() const { return fileName_; }

  // Called at every line end read (after the scanner's own counting).
  void SetOnLineRead(std::function<void()> onLineRead) { onLineRead_ = std::move(onLineRead); }

  // Where the current lexem starts; the end of the text counts one column past the last
  // character. With no lexem current, the place of the next character.
  TTextPoint LexemPoint() const;
  // The current comment lexem's text from its "--" to the end of its line, however long (the
  // lexem itself holds at most the scanner's longest lexem text).
  std::string CommentLexemText() const;
  // When the current lexem is the first of its line: the place just after the last character
  // before it that is no blank or line end, as a position and line for SetLexemPlace (true).
  bool PlaceAfterPreviousText(std::int32_t& pos, std::int32_t& line) const;
  // The first character after the current lexem that is no blank or line end (kEofChar at the
  // end of the text); the lexem stays current.
  char NextVisibleChar() const;
  // The word (letters, digits and "_") that starts at the first character after the current
  // lexem that is no blank or line end; empty when none starts there.
  std::string NextWord() const;
  // When the current lexem is a comment: the word (letters, digits, "_" and ".") or the single
  // sign that stands last before it, blanks and line ends passed over; empty when none.
  std::string TextBeforeComment() const;
  // The place of `word` where lines `fromLine` to `toLine` (read already) declare it: the first
  // of those lines that begins, after blanks, with the word followed by ":" or ",". As a position
  // and line for SetLexemPlace (true); false when no such line was read.
  bool FindDeclaredName(const std::string& word, std::int32_t fromLine, std::int32_t toLine,
                        std::int32_t& pos, std::int32_t& line) const;
  // Makes an earlier lexem current again for an error found later (a reference resolved after
  // the pass read on): its text, position and line as they were noted.
  void SetLexemPlace(const std::string& text, std::int32_t pos, std::int32_t line);

 private:
  // Where the current comment lexem stands in the text: from its "--" (start) to its line's end
  // (end, line end left out); false when that cannot be told.
  bool CommentPlace(std::size_t& start, std::size_t& end) const;

  std::string fileName_;                 // the file being read; empty when none
  std::string text_;                     // its bytes
  std::size_t next_ = 0;                 // index of the next byte to deliver
  std::vector<std::int32_t> lineStart_;  // per line (from 1 at index 0): Position before it
  std::function<void()> onLineRead_;
  std::int32_t placePos_ = -1;  // the position SetLexemPlace gave, while the lexem keeps it
  std::int32_t placeLine_ = 0;  // and its line
};

// A set of lexem kinds (values 0..47).
using TLexemKinds = std::bitset<48>;
TLexemKinds Kinds(std::initializer_list<core::TLexemKind> kinds);

// Clears the current lexem, then reads lexems until one of `kinds` is current (true). False at
// the end of the text.
bool SkipTo(core::TScaner& scanner, const TLexemKinds& kinds);
// From the current lexem (one is read when none is), reads until a lexem whose value is one of
// `codes` is current (true); false at the end of the text. Codes above 255 are ignored. The test
// is on the value alone, so code 0 would stop at any lexem other than a keyword or identifier.
bool SkipToKeyword(core::TScaner& scanner, std::span<const std::int32_t> codes);
// Passes over an expression: stops at the first lexem of `stops` outside square brackets (it is
// current), or at the end of the text.
void SkipExpression(core::TScaner& scanner, const TLexemKinds& stops);

}  // namespace compiler
