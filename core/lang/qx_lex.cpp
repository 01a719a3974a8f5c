// Scanner and keyword tables. Core layer. Owns the process-wide keyword state (current table,
// name stack, quote character) and the lexeme rules shared by every parser.
#include "core/lang/qx_lex.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "core/lang/qx_lex_impl.h"
#include "platform/cp1251.h"

namespace core {
namespace {

using K = TSymbolKind;
using L = TLexemKind;

// Keywords are compared on at most this many leading characters.
constexpr std::size_t kKeywordCompareLength = 63;

// Character classes of NextChar, without and with kScanCyrillicLetters.
struct TClassTables {
  std::array<TSymbolKind, 256> plain{};
  std::array<TSymbolKind, 256> cyrillic{};
  TClassTables() {
    for (int c = 0; c < 256; ++c) {
      TSymbolKind k = K::skOther;
      if (c == 0)
        k = K::skEol;
      else if (c == 0x1A)
        k = K::skEof;
      else if (c == ' ' || c == '\t')
        k = K::skBlank;
      else if (c >= '0' && c <= '9')
        k = K::skDigit;
      else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        k = K::skLetter;
      else if (c == '_')
        k = K::skUnderscore;
      plain[c] = k;
      cyrillic[c] = c >= 192 ? K::skLetter : k;
    }
  }
};

const TClassTables& ClassTables() {
  static const TClassTables tables;
  return tables;
}

// The process-wide keyword state; one thread at a time (a query switches tables for its run).
struct TKeywordState {
  std::vector<std::string> table;                       // words in resource order
  std::unordered_map<std::string, std::int32_t> byKey;  // upper-cased, cut key -> first number
  std::string name;                                     // current table, empty before start-up
  std::vector<std::string> stack;                       // names of the tables to return to
  char quote = '\'';                                    // string quote character
};

std::string KeywordKey(std::string_view word) {
  return platform::Upper1251(word.substr(0, kKeywordCompareLength));
}

const TKeywordResource* FindResource(std::string_view name) {
  // Resource names ignore case, as they did in the program modules the tables come from.
  for (std::size_t i = 0; i < kKeywordResourceCount; ++i)
    if (platform::CompareText1251(kKeywordResources[i].name, name) == 0)
      return &kKeywordResources[i];
  return nullptr;
}

void LoadTable(TKeywordState& state, std::string_view name) {
  const TKeywordResource* res = FindResource(name);
  if (res == nullptr) {
    std::fprintf(stderr, "MB_Lex Error: KEYWORDS \"%.*s\" not founded\n",
                 static_cast<int>(name.size()), name.data());
    std::fflush(stderr);
    std::exit(1);
  }
  if (state.name != name) {
    state.stack.push_back(state.name);
    state.name = std::string(name);
  }
  state.table =
      ParseKeywordResource(std::string_view(reinterpret_cast<const char*>(res->data), res->size));
  state.byKey.clear();
  for (std::size_t i = 0; i < state.table.size(); ++i)
    state.byKey.emplace(KeywordKey(state.table[i]), static_cast<std::int32_t>(i));
}

TKeywordState& KeywordState() {
  static TKeywordState state = [] {
    TKeywordState s;
    LoadTable(s, "DEFAULT");  // start-up: the empty table, with the empty name stacked
    return s;
  }();
  return state;
}

// Position, Line and BlankCount wrap in 32 bits like the counters they stand for.
std::int32_t Wrap(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

std::vector<std::string> ParseKeywordResource(std::string_view bytes) {
  std::vector<std::string> words;
  std::string word;
  for (char c : bytes) {
    if (c == '#') break;
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// ---- TScaner: module operations ---------------------------------------------------------------

std::int32_t TScaner::KeywordIndex(std::string_view name) {
  const TKeywordState& state = KeywordState();
  if (state.byKey.empty()) return -1;
  auto it = state.byKey.find(KeywordKey(name));
  return it == state.byKey.end() ? -1 : it->second;
}

bool TScaner::IsLetter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 192;
}

bool TScaner::IsDigit(char c) { return c >= '0' && c <= '9'; }

bool TScaner::IsIdentifier(std::string_view s) {
  // A longer word is no identifier to the scanner, so no text could carry it.
  if (s.empty() || s.size() > kMaxLexemText || !IsLetter(s[0])) return false;
  for (char c : s.substr(1))
    if (!IsLetter(c) && !IsDigit(c)) return false;
  return true;
}

bool TScaner::IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

void TScaner::LoadKeywords(std::string_view name) { LoadTable(KeywordState(), name); }

void TScaner::RestoreKeywords() {
  TKeywordState& state = KeywordState();
  // The bottom entry is the empty name stacked by the start-up load of "DEFAULT"; an unpaired
  // restore stops there instead of asking for a table that does not exist.
  if (state.stack.size() <= 1) return;
  const std::string name = state.stack.back();
  state.stack.pop_back();
  state.name = name;
  LoadTable(state, name);
}

void TScaner::SetQuoteChar(char c) { KeywordState().quote = c; }
char TScaner::QuoteChar() { return KeywordState().quote; }
const std::string& TScaner::KeywordsName() { return KeywordState().name; }

// ---- TScaner: characters ----------------------------------------------------------------------

TScaner::TScaner(std::uint16_t options) : options_(options) {
  lexem_.Text.reserve(kMaxLexemText + 1);
  KeywordState();  // the start-up table is in place before the first scan
}

void TScaner::ResetSource() {
  position_ = 0;
  lexemLine_ = 1;
  line_ = 1;
  lineText_.clear();
  lexem_.Kind = L::lkNone;
  current_ = false;
  pushedBack_.Kind = L::lkNone;
  pushed_ = false;
  held_ = false;
  symbol_.Kind = K::skBlank;
}

void TScaner::AdvancePosition(std::int32_t count) { position_ = Wrap(position_, count); }

char TScaner::ReadNext() {
  if (!held_) return ReadChar();
  held_ = false;
  // The character after a lone CR was counted when it was read; the CR takes a second position.
  AdvancePosition(1);
  return heldChar_;
}

void TScaner::NextChar() {
  char c = ReadNext();
  const auto& classes =
      (options_ & kScanCyrillicLetters) ? ClassTables().cyrillic : ClassTables().plain;
  TSymbolKind kind;
  if (c == '\r') {
    // CR LF is one line end; a lone CR is one too, and the character after it is read next.
    const char next = ReadNext();
    kind = K::skEol;
    if (next != '\n') {
      held_ = true;
      heldChar_ = next;
    }
    c = '\n';
  } else if (c == '\n') {
    kind = K::skEol;
    AdvancePosition(1);  // a lone LF counts two positions, as CR LF does
  } else {
    kind = classes[static_cast<unsigned char>(c)];
  }
  symbol_.Kind = kind;
  symbol_.Ch = c;
  if (kind == K::skEol) {
    if (onEndOfLine_) onEndOfLine_();
    line_ = Wrap(line_, 1);
    lineText_.clear();
    return;
  }
  lineText_ += c;
  if (kind == K::skBlank) blankCount_ = Wrap(blankCount_, 1);
}

// ---- TScaner: lexemes -------------------------------------------------------------------------

void TScaner::ClearLexem() {
  current_ = false;
  lexem_.Kind = L::lkNone;
  lexem_.Value = 0;
  lexem_.Text.clear();
  lexem_.Pos = -1;
}

void TScaner::NextLexem() {
  ClearLexem();
  ReadLexem();
}

void TScaner::PushBack() {
  pushedBack_ = lexem_;
  pushed_ = true;
  ClearLexem();
}

std::string TScaner::GetLexemText() const { return platform::Upper1251(lexem_.Text); }

void TScaner::Append(char c) {
  if (lexem_.Text.size() < kMaxLexemText)
    lexem_.Text += c;
  else
    overflow_ = true;
}

void TScaner::AppendDigits() {
  while (symbol_.Kind == K::skDigit) {
    Append(symbol_.Ch);
    NextChar();
  }
}

void TScaner::ReadLexem() {
  if (current_) return;
  current_ = true;
  blankCount_ = 0;
  if (pushed_) {
    lexem_.Kind = pushedBack_.Kind;
    lexem_.Value = pushedBack_.Value;
    lexem_.Text = pushedBack_.Text;
    lexem_.Pos = pushedBack_.Pos;
    pushed_ = false;
    pushedBack_.Kind = L::lkNone;
    pushedBack_.Value = 0;
    return;
  }
  for (;;) {
    while (symbol_.Kind == K::skBlank || symbol_.Kind == K::skEol) NextChar();
    lexem_.Pos = position_;
    lexemLine_ = line_;
    lexem_.Text.clear();
    lexem_.Value = 0;
    overflow_ = false;
    switch (symbol_.Kind) {
      case K::skEof:
        lexem_.Kind = L::lkEof;
        symbol_.Kind = K::skBlank;
        return;
      case K::skDigit:
        ScanNumber();
        break;
      case K::skLetter:
      case K::skUnderscore:
        ScanWord();
        break;
      default:
        if (!ScanOther()) continue;
        break;
    }
    if (overflow_) {
      // Too long to hold: the parser sees a character sequence that starts no lexeme.
      lexem_.Kind = L::lkNone;
      lexem_.Value = 0;
    }
    return;
  }
}

void TScaner::ScanNumber() {
  lexem_.Kind = L::lkInteger;
  AppendDigits();
  const auto isExponent = [this] {
    return symbol_.Kind == K::skLetter && (symbol_.Ch == 'E' || symbol_.Ch == 'e');
  };
  if (IsCh('.')) {
    NextChar();  // past the dot, not yet appended
    if (IsCh('.')) {
      // "1..5": the integer ends; the two dots become a range lexeme read next.
      pushed_ = true;
      pushedBack_.Kind = L::lkRange;
      pushedBack_.Value = 0;
      pushedBack_.Text = "..";
      pushedBack_.Pos = Wrap(position_, -1);
      symbol_.Kind = K::skBlank;
      return;
    }
    if (isExponent()) {
      ScanExponent();  // "1.E3" reads as 1E3
      return;
    }
    Append('.');
    lexem_.Kind = L::lkReal;
    AppendDigits();
    // A dot after the fraction ends the number and stays current: "1.5..3" goes on with a range,
    // "1.5.3" with a dot that the parser refuses.
    if (isExponent()) ScanExponent();
  } else if (isExponent()) {
    ScanExponent();
  }
}

void TScaner::ScanExponent() {
  Append(symbol_.Ch);
  NextChar();
  if (IsCh('+') || IsCh('-') || symbol_.Kind == K::skDigit) {
    Append(symbol_.Ch);
    NextChar();
    AppendDigits();
  }
  lexem_.Kind = L::lkReal;
}

void TScaner::ScanWord() {
  while (symbol_.Kind == K::skLetter || symbol_.Kind == K::skDigit ||
         symbol_.Kind == K::skUnderscore) {
    Append(symbol_.Ch);
    NextChar();
  }
  if (overflow_) return;
  const std::int32_t k = KeywordIndex(lexem_.Text);
  if (k >= 0) {
    lexem_.Kind = L::lkKeyword;
    lexem_.Value = k;
    if (!(options_ & kScanKeepKeywordCase)) lexem_.Text = platform::Upper1251(lexem_.Text);
    return;
  }
  while (symbol_.Kind == K::skBlank) NextChar();  // blanks only, never past a line end
  if (IsCh('['))
    lexem_.Kind = L::lkIdentIndexed;
  else if (IsCh('.'))
    lexem_.Kind = L::lkIdentQualified;
  else
    lexem_.Kind = L::lkIdent;
  lexem_.Value = -1;
}

void TScaner::ScanComment() {
  // Text holds the two opening characters; the comment runs to the end of the line, which it uses.
  const bool keep = options_ & kScanReturnComments;
  NextChar();
  while (symbol_.Kind != K::skEol && symbol_.Kind != K::skEof) {
    if (keep && lexem_.Text.size() < kMaxLexemText) lexem_.Text += symbol_.Ch;
    NextChar();
  }
  if (symbol_.Kind == K::skEol) symbol_.Kind = K::skBlank;
}

void TScaner::ScanString(char close) {
  NextChar();
  while (symbol_.Kind != K::skEof && symbol_.Ch != close) {
    Append(symbol_.Ch);  // a line end appears as LF, or #0 from a string-array source
    NextChar();
  }
  if (symbol_.Kind == K::skEof) {
    // No closing quote: the opening quote and what follows it start no lexeme.
    lexem_.Text.insert(lexem_.Text.begin(), close);
    if (lexem_.Text.size() > kMaxLexemText) lexem_.Text.resize(kMaxLexemText);
    lexem_.Kind = L::lkNone;
    return;
  }
  symbol_.Kind = K::skBlank;  // the closing quote is used
  lexem_.Kind = L::lkString;
}

bool TScaner::ScanOther() {
  const char c = symbol_.Ch;
  const char quote = KeywordState().quote;
  const bool cStyle = options_ & kScanCStyle;
  if (c != quote) lexem_.Text += c;

  auto single = [this](TLexemKind kind) {
    lexem_.Kind = kind;
    symbol_.Kind = K::skBlank;
    return true;
  };
  // Reads the character after the first one; a pair of the table is one lexeme, otherwise the
  // second character stays current and the first stands alone.
  auto pair = [this](std::initializer_list<std::pair<char, TLexemKind>> pairs, TLexemKind alone) {
    NextChar();
    if (symbol_.Kind == K::skOther) {
      for (const auto& [second, kind] : pairs) {
        if (symbol_.Ch == second) {
          lexem_.Text += second;
          lexem_.Kind = kind;
          symbol_.Kind = K::skBlank;
          return true;
        }
      }
    }
    lexem_.Kind = alone;
    return true;
  };

  if ((c == '"' && cStyle) || (c == quote && !(c == '\'' && cStyle))) {
    lexem_.Text.clear();
    ScanString(c);
    return true;
  }
  switch (c) {
    case '(':
      return single(L::lkLParen);
    case ')':
      return single(L::lkRParen);
    case '[':
      return single(L::lkLBracket);
    case ']':
      return single(L::lkRBracket);
    case '{':
      return single(L::lkLBrace);
    case '}':
      return single(L::lkRBrace);
    case '+':
      return single(L::lkPlus);
    case ',':
      return single(L::lkComma);
    case ';':
      return single(L::lkSemicolon);
    case '^':
      return single(L::lkCaret);
    case '|':
      return single(L::lkBar);
    case '<':
      return pair({{'=', L::lkLessEqual}, {'>', L::lkNotEqual}}, L::lkLess);
    case '>':
      return pair({{'=', L::lkGreaterEqual}}, L::lkGreater);
    case '=':
      return pair({{'=', L::lkEqualEqual}, {'>', L::lkArrow}}, L::lkEqual);
    case '!':
      return pair({{'=', L::lkExclamEqual}}, L::lkExclam);
    case '*':
      return pair({{'*', L::lkPower}}, L::lkStar);
    case '.':
      return pair({{'.', L::lkRange}}, L::lkDot);
    case ':':
      NextChar();
      if (IsCh('=')) {
        lexem_.Text += '=';
        return single(L::lkAssign);
      }
      if (IsCh(':')) {
        NextChar();
        if (IsCh('=')) {
          lexem_.Text += ":=";
          return single(L::lkDefine);
        }
        // "::" without '=' starts no lexeme: the parser reports it where it stands; the
        // character after it stays current.
        lexem_.Text += ':';
        lexem_.Kind = L::lkNone;
        return true;
      }
      lexem_.Kind = L::lkColon;
      return true;
    case '-':
      NextChar();
      if (IsCh('-') && !cStyle) {
        lexem_.Text += '-';
        ScanComment();
        lexem_.Kind = L::lkComment;
        return options_ & kScanReturnComments;
      }
      lexem_.Kind = L::lkMinus;
      return true;
    case '/':
      NextChar();
      if (IsCh('/') && cStyle) {
        lexem_.Text += '/';
        ScanComment();
        lexem_.Kind = L::lkComment;
        return options_ & kScanReturnComments;
      }
      if (IsCh('=')) {
        lexem_.Text += '=';
        return single(L::lkNotEqual);
      }
      lexem_.Kind = L::lkSlash;
      return true;
    case '$':
      NextChar();
      while (symbol_.Kind == K::skLetter || symbol_.Kind == K::skDigit) {
        Append(symbol_.Ch);
        NextChar();
      }
      lexem_.Kind = L::lkInteger;
      return true;
    case '\'':
      // Not the quote character here (or the quote under kScanCStyle, which opens nothing).
      return single(c == quote ? L::lkNone : L::lkApostrophe);
    default:
      // '#', '%', '&', '?', '~', a double quote that opens nothing, a bare LF, bytes 192..255
      // without kScanCyrillicLetters: no lexeme, the character used.
      return single(L::lkNone);
  }
}

// ---- TStringScaner ----------------------------------------------------------------------------

TStringScaner::TStringScaner(std::uint16_t options) : TScaner(options) {}

void TStringScaner::SetSource(std::string_view s) { SetText(s); }

void TStringScaner::SetText(std::string_view s) {
  ClearLexem();
  text_.assign(s);
  readIndex_ = 0;
  MarkSymbolConsumed();
}

char TStringScaner::ReadChar() {
  if (readIndex_ >= Length()) return kEofChar;
  AdvancePosition(1);
  return text_[readIndex_++];
}

void TStringScaner::NextSignedNumber() {
  ReadLexem();
  const TLexem first = Lexem();
  NextLexem();
  if (Lexem().Kind == L::lkEof) {
    Lexem() = first;
    return;
  }
  const bool signedNumber = (first.Kind == L::lkPlus || first.Kind == L::lkMinus) &&
                            (Lexem().Kind == L::lkReal || Lexem().Kind == L::lkInteger);
  if (signedNumber && first.Text.size() + Lexem().Text.size() <= kMaxLexemText) {
    TLexem joined = Lexem();
    joined.Text = first.Text + joined.Text;
    joined.Pos = first.Pos;
    NextLexem();
    if (Lexem().Kind == L::lkEof) {
      Lexem() = joined;
      return;
    }
  }
  Lexem().Kind = L::lkNone;
}

// ---- TStringArrayScaner -----------------------------------------------------------------------

TStringArrayScaner::TStringArrayScaner(std::uint16_t options) : TScaner(options) {}

void TStringArrayScaner::SetSource(const std::vector<std::string>& lines) {
  ResetSource();
  lines_ = &lines;
  lineIndex_ = lines.empty() ? -1 : 0;
  charIndex_ = 0;
}

char TStringArrayScaner::ReadChar() {
  if (lines_ == nullptr || lineIndex_ < 0 ||
      lineIndex_ >= static_cast<std::int32_t>(lines_->size()))
    return kEofChar;
  const std::string& line = (*lines_)[lineIndex_];
  if (charIndex_ < static_cast<std::int32_t>(line.size())) {
    AdvancePosition(1);
    return line[charIndex_++];
  }
  ++lineIndex_;
  charIndex_ = 0;
  if (lineIndex_ >= static_cast<std::int32_t>(lines_->size())) return kEofChar;
  AdvancePosition(2);
  return '\0';
}

}  // namespace core
