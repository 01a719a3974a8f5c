// Scanner of every language of the system (expressions, queries, model text) and the keyword
// tables it matches words against. Core layer. Owns the process-wide keyword table, its name
// stack and the string quote character; a scanner object owns its current and pushed-back lexeme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// ---- Characters -------------------------------------------------------------------------------

// Kind of the current character, assigned by TScaner::NextChar. A line end is CR LF, a lone LF
// or a lone CR (Ch is then LF), or #0 (a source that ends its lines with #0); each counts two
// positions, as CR LF does in the editors' text.
enum class TSymbolKind : std::uint8_t {
  skBadEol = 0,      // not produced: a lone CR ends a line
  skEol = 1,         // a line end
  skEof = 2,         // #26, returned by a source after its end
  skBlank = 3,       // blank or TAB; also set on a character to mark it consumed
  skDigit = 4,       // '0'..'9'
  skLetter = 5,      // 'A'..'Z', 'a'..'z'; bytes 192..255 only under kScanCyrillicLetters
  skUnderscore = 6,  // '_'
  skOther = 7,       // everything else
};

// The current character: its kind and the byte itself.
struct TSymbol {
  TSymbolKind Kind = TSymbolKind::skBlank;  // see TSymbolKind
  char Ch = ' ';                            // the byte as read (LF for CR LF)
};

// Byte a source returns after its end, again on every later call.
constexpr char kEofChar = '\x1A';

// ---- Lexemes ----------------------------------------------------------------------------------

// Kinds of lexemes, shared by every parser of the system. Value 35 is not produced.
enum class TLexemKind : std::uint8_t {
  lkNone = 0,            // no lexeme; also a character that starts none (Text holds it)
  lkKeyword = 1,         // a word of the current keyword table; Value = its 0-based number
  lkIdent = 2,           // identifier
  lkIdentIndexed = 3,    // identifier followed, after blanks, by '['
  lkIdentQualified = 4,  // identifier followed, after blanks, by '.'
  lkReal = 5,            // number with a fraction or an exponent
  lkInteger = 6,         // decimal integer, or '$' followed by letters and digits
  lkString = 7,          // string literal, Text without the quotes
  lkComment = 8,         // comment, returned only under kScanReturnComments
  lkLParen = 9,          // (
  lkRParen = 10,         // )
  lkLBracket = 11,       // [
  lkRBracket = 12,       // ]
  lkStar = 13,           // *
  lkPlus = 14,           // +
  lkComma = 15,          // ,
  lkMinus = 16,          // -
  lkDot = 17,            // .
  lkSlash = 18,          // /
  lkColon = 19,          // :
  lkSemicolon = 20,      // ;
  lkLess = 21,           // <
  lkEqual = 22,          // =
  lkEqualEqual = 23,     // ==
  lkGreater = 24,        // >
  lkExclam = 25,         // !
  lkCaret = 26,          // ^
  lkArrow = 27,          // =>
  lkRange = 28,          // ..
  lkPower = 29,          // **
  lkAssign = 30,         // :=
  lkNotEqual = 31,       // <> and /=
  lkExclamEqual = 32,    // !=
  lkGreaterEqual = 33,   // >=
  lkLessEqual = 34,      // <=
  lkEof = 36,            // end of the source
  lkDefine = 37,         // ::=
  lkLBrace = 38,         // {
  lkRBrace = 39,         // }
  lkApostrophe = 40,     // ' when the apostrophe is not the string quote character
  lkBar = 41,            // |
};

// Longest Text of a lexeme. A string literal, number or word longer than this is not cut short:
// it comes back as lkNone holding its first kMaxLexemText characters, so the parser reports it.
// A string without its closing quote comes back as lkNone holding the opening quote and what
// follows. Comments alone are cut to this length.
constexpr std::size_t kMaxLexemText = 255;

// One token.
struct TLexem {
  TLexemKind Kind = TLexemKind::lkNone;  // see TLexemKind
  std::int32_t Value = 0;  // keyword number for lkKeyword, -1 for identifiers, 0 otherwise
  std::string Text;        // scanned characters, at most kMaxLexemText
  std::int32_t Pos = 0;    // 1-based position of the first character in the source; -1 cleared

  void Assign(const TLexem& other) { *this = other; }
};

// ---- Options ----------------------------------------------------------------------------------

// Option bits of a scanner, fixed at construction. The programs use 0, $8000, $C000 and $E000.
// A double quote always opens a string, the apostrophe opens none, "--" is two minus signs and
// "//" starts a comment.
constexpr std::uint16_t kScanCStyle = 0x1000;
// Keyword lexemes keep the case of the source (otherwise their Text is upper-cased).
constexpr std::uint16_t kScanKeepKeywordCase = 0x2000;
// Comments come back as lkComment lexemes (otherwise they are skipped).
constexpr std::uint16_t kScanReturnComments = 0x4000;
// Bytes 192..255 (the Cyrillic letters of code page 1251) are letters.
constexpr std::uint16_t kScanCyrillicLetters = 0x8000;

// ---- Keyword tables ---------------------------------------------------------------------------

// Keyword resource format (one table, named "DEFAULT", "QXBSQL" or "QXLKW"):
//   offset  size  meaning
//   0       n1    first word, 8-bit text
//   n1      1     zero byte ending it
//   ...           further words, each ended by one zero byte
//   last    1     '#' ending the table (no zero byte after it)
// A '#' anywhere ends the table; a word counts only when its zero byte comes before the '#'.
// A word's keyword number is its 0-based position. The tables are built into the library.
std::vector<std::string> ParseKeywordResource(std::string_view bytes);

// ---- Scanner ----------------------------------------------------------------------------------

// Base of every scanner: turns the characters its ReadChar delivers into lexemes.
// Lexeme state: nothing current -> ReadLexem -> current -> ClearLexem/PushBack -> nothing current.
// Whether a lexeme is current is kept apart from its kind: a character that starts no lexeme (and
// "::" without '=' after it) is a current lexeme of kind lkNone, which ReadLexem leaves in place
// until it is cleared, so that the parser reading it reports it. After the source's end every
// ReadLexem yields lkEof.
class TScaner {
 public:
  explicit TScaner(std::uint16_t options);
  virtual ~TScaner() = default;
  TScaner(const TScaner&) = delete;
  TScaner& operator=(const TScaner&) = delete;

  // Next character of the source, advancing Position; kEofChar after the end, on every call.
  virtual char ReadChar() = 0;

  // Reads one character into Symbol and classifies it. CR reads one more character. A line end
  // calls OnEndOfLine, counts the line and empties LineText; any other character joins LineText.
  void NextChar();
  // Fills Lexem when no lexeme is current; does nothing while one is (of any kind).
  void ReadLexem();
  // A lexeme is current (ReadLexem has filled Lexem and nothing has cleared it since).
  bool HasLexem() const { return current_; }
  // Lexem becomes lkNone, Value 0, Text empty, Pos -1.
  void ClearLexem();
  // ClearLexem then ReadLexem: the usual way to advance.
  void NextLexem();
  // The current lexeme goes back; the next ReadLexem returns it again.
  void PushBack();
  // The current lexeme's Text upper-cased under code page 1251.
  std::string GetLexemText() const;

  TLexem& Lexem() { return lexem_; }
  const TLexem& Lexem() const { return lexem_; }
  const TLexem& PushedBack() const { return pushedBack_; }
  const TSymbol& Symbol() const { return symbol_; }
  std::uint16_t Options() const { return options_; }
  std::int32_t Line() const { return line_; }                // current line, from 1
  std::int32_t LexemLine() const { return lexemLine_; }      // line on which Lexem started
  std::int32_t Position() const { return position_; }        // characters read from the source
  std::int32_t BlankCount() const { return blankCount_; }    // blanks read by this ReadLexem
  const std::string& LineText() const { return lineText_; }  // current line read so far
  void SetOnEndOfLine(std::function<void()> onEndOfLine) { onEndOfLine_ = std::move(onEndOfLine); }

  // Process-wide keyword table and quote character (one thread at a time).
  // 0-based number of Name in the current table, -1 when absent; case is ignored and at most
  // the first 63 characters are compared; the first match wins.
  static std::int32_t KeywordIndex(std::string_view name);
  // Letter set of identifiers: 'A'..'Z', 'a'..'z', '_' and bytes 192..255 (whatever the options).
  static bool IsLetter(char c);
  static bool IsDigit(char c);
  // Non-empty and at most kMaxLexemText long, a letter first, then letters and digits.
  static bool IsIdentifier(std::string_view s);
  // Non-empty and all digits.
  static bool IsNumber(std::string_view s);
  // Makes the built-in table Name current; when Name is not the current table, the current name
  // is stacked first. A missing table prints KEYWORDS "<Name>" not founded on stderr and ends the
  // program with exit code 1.
  static void LoadKeywords(std::string_view name);
  // Returns to the table that was current before the last LoadKeywords that changed it. At the
  // bottom of the stack (the start-up table "DEFAULT") it does nothing.
  static void RestoreKeywords();
  static void SetQuoteChar(char c);
  static char QuoteChar();
  static const std::string& KeywordsName();  // name of the current table

 protected:
  // Start of a new source: Position 0, Line and LexemLine 1, LineText empty, Lexem and PushedBack
  // lkNone, Symbol marked consumed so that the first ReadLexem reads a character.
  void ResetSource();
  // A source counts the characters it delivers (the string-array source 2 per line end).
  void AdvancePosition(std::int32_t count);
  // The current character counts as used, so that the next ReadLexem reads a fresh one, and a
  // character held back after a lone CR is dropped: the source starts again.
  void MarkSymbolConsumed() {
    symbol_.Kind = TSymbolKind::skBlank;
    held_ = false;
  }

 private:
  // The next character: the one held after a lone CR, else ReadChar's.
  char ReadNext();
  bool IsCh(char c) const { return symbol_.Kind == TSymbolKind::skOther && symbol_.Ch == c; }
  void Append(char c);
  void AppendDigits();
  void ScanNumber();
  void ScanExponent();
  void ScanWord();
  bool ScanOther();  // false: nothing produced (skipped comment, "::" without '=')
  void ScanComment();
  void ScanString(char close);

  TLexem lexem_;
  std::function<void()> onEndOfLine_;
  std::int32_t lexemLine_ = 1;
  std::string lineText_;
  std::int32_t position_ = 0;
  std::int32_t blankCount_ = 0;
  TSymbol symbol_;
  TLexem pushedBack_;
  std::uint16_t options_;
  std::int32_t line_ = 1;
  bool overflow_ = false;  // the lexeme being scanned outgrew kMaxLexemText
  bool current_ = false;   // Lexem holds the current lexeme
  bool pushed_ = false;    // PushedBack holds a lexeme for the next ReadLexem
  bool held_ = false;      // heldChar_ was read after a lone CR and comes next
  char heldChar_ = 0;
};

// Scanner over one string. A scanner reused for several strings keeps counting Position and Line.
class TStringScaner : public TScaner {
 public:
  explicit TStringScaner(std::uint16_t options = 0);

  // Both clear the lexeme and take the text from its start; Position, Line and a pushed-back
  // lexeme stay as they are.
  void SetSource(std::string_view s);
  void SetText(std::string_view s);
  char ReadChar() override;

  // Reads the whole string as one optionally signed number: afterwards Lexem is lkInteger or
  // lkReal with the sign joined to its Text, or the single lexeme the string held, or lkNone.
  void NextSignedNumber();

  const std::string& Text() const { return text_; }
  std::int32_t ReadIndex() const { return readIndex_; }  // characters taken, 0 before the first
  std::int32_t Length() const { return static_cast<std::int32_t>(text_.size()); }

 private:
  std::string text_;
  std::int32_t readIndex_ = 0;
};

// Scanner over the lines of a list (not owned; it must outlive the scanning). Each line end
// counts 2 in Position, as CR LF does in the editor's text, and reads as #0 (skEol).
class TStringArrayScaner : public TScaner {
 public:
  explicit TStringArrayScaner(std::uint16_t options = 0);

  void SetSource(const std::vector<std::string>& lines);
  char ReadChar() override;

  std::int32_t LineIndex() const { return lineIndex_; }  // -1 for an empty list
  std::int32_t CharIndex() const { return charIndex_; }

 private:
  const std::vector<std::string>* lines_ = nullptr;
  std::int32_t lineIndex_ = -1;
  std::int32_t charIndex_ = 0;
};

}  // namespace core
