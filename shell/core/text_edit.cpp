// The rules of the modal text editor without its widgets.
#include "shell/core/text_edit.h"

#include <algorithm>
#include <cstring>

#include "core/lang/qx_lex.h"

namespace shell {

// ---- Positions ----------------------------------------------------------------------------------

namespace {

std::string Join(const TTextLines& lines, const char* end) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += end;
    text += lines[i];
  }
  return text;
}

}  // namespace

std::string JoinCrLf(const TTextLines& lines) { return Join(lines, "\r\n"); }
std::string JoinLf(const TTextLines& lines) { return Join(lines, "\n"); }

TTextLines SplitLines(const std::string& text) {
  TTextLines lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

int TextPosOfWidgetPos(const TTextLines& lines, int widgetPos) {
  int widget = 0;
  int text = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int len = static_cast<int>(lines[i].size());
    if (widgetPos <= widget + len) return text + std::max(0, widgetPos - widget);
    widget += len + 1;
    text += len + 2;
  }
  return std::max(0, text - 2);  // past the end: the end
}

int WidgetPosOfTextPos(const TTextLines& lines, int textPos) {
  int widget = 0;
  int text = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int len = static_cast<int>(lines[i].size());
    if (textPos <= text + len) return widget + std::max(0, textPos - text);
    if (textPos == text + len + 1) return widget + len + 1;  // on the LF: the next line's start
    widget += len + 1;
    text += len + 2;
  }
  return std::max(0, widget - 1);
}

int LineOfErrorPosition(const TTextLines& lines, int n) {
  if (lines.empty() || n <= 0) return 0;
  // The CRs among the first n characters: the line's end counts as its CR LF.
  int text = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += static_cast<int>(lines[i].size()) + 1;  // up to and with this line's CR
    if (n < text) return static_cast<int>(i);
    ++text;  // the LF
  }
  return static_cast<int>(lines.size()) - 1;
}

std::string LineColumnText(TLineColumn lc) {
  return std::to_string(lc.Line) + ":" + std::to_string(lc.Column);
}

// ---- Indentation help ---------------------------------------------------------------------------

int LeadingBlanks(const std::string& line) {
  int n = 0;
  while (n < static_cast<int>(line.size()) && line[n] == ' ') ++n;
  return n;
}

std::optional<int> BackspaceIndent(const TTextLines& lines, int line) {
  if (line < 0 || line >= static_cast<int>(lines.size())) return std::nullopt;
  const std::string& blank = lines[line];
  if (LeadingBlanks(blank) != static_cast<int>(blank.size())) return std::nullopt;
  for (int i = line - 1; i >= 0; --i) {
    const std::string& above = lines[i];
    const int first = LeadingBlanks(above);
    if (first == static_cast<int>(above.size())) continue;  // blank: passed over
    const int k = first + 1;
    if (k < static_cast<int>(blank.size())) return k - 1;
  }
  return std::nullopt;
}

// ---- Go to line ---------------------------------------------------------------------------------

TGotoResult GotoLine(const TTextLines& lines, const std::string& input) {
  TGotoResult r;
  // An integer as the platform's conversion reads it: blanks around, a sign, decimal digits.
  std::size_t i = 0;
  while (i < input.size() && input[i] == ' ') ++i;
  std::size_t j = input.size();
  while (j > i && input[j - 1] == ' ') --j;
  const std::string s = input.substr(i, j - i);
  std::size_t d = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  bool ok = d < s.size() && s.size() - d <= 10;
  for (std::size_t k = d; ok && k < s.size(); ++k) ok = s[k] >= '0' && s[k] <= '9';
  long long n = 0;
  if (ok) {
    n = std::stoll(s);
    ok = n >= -2147483648LL && n <= 2147483647LL;
  }
  if (!ok) {
    r.Message = "'" + input + "' is not a valid integer value";
    r.Caption = "Error";
    return r;
  }
  const int count = std::max<int>(1, static_cast<int>(lines.size()));
  if (n == 1) {
    r.Line = 0;
  } else if (n >= 2 && n <= count) {
    r.Line = static_cast<int>(n - 1);
  } else {
    r.Message = "Line number must be between 1 and " + std::to_string(count);
    r.Caption = "Error";
  }
  return r;
}

// ---- Import -------------------------------------------------------------------------------------

TImportResult ImportAt(const TTextLines& lines, int line, int column, const TTextLines& imported) {
  TImportResult r;
  r.Lines = lines;
  if (lines.empty()) {
    r.Lines = imported;
    return r;
  }
  line = std::clamp(line, 0, static_cast<int>(lines.size()) - 1);
  column = std::clamp(column, 0, static_cast<int>(lines[line].size()));
  if (column > 0) {
    // The line is split at the caret; the lines go between its halves.
    const std::string head = lines[line].substr(0, column);
    const std::string tail = lines[line].substr(column);
    r.Lines[line] = head;
    r.Lines.insert(r.Lines.begin() + line + 1, tail);
    r.Lines.insert(r.Lines.begin() + line + 1, imported.begin(), imported.end());
    r.FirstLine = line + 1;
  } else {
    r.Lines.insert(r.Lines.begin() + line, imported.begin(), imported.end());
    r.FirstLine = line;
  }
  return r;
}

// ---- Words and keywords -------------------------------------------------------------------------

namespace {

// The language's keyword table and string quote are current for the guard's life; the ones
// before come back.
class TLanguageKeywords {
 public:
  TLanguageKeywords()
      : switched_(core::TScaner::KeywordsName() != kLanguageKeywords),
        quote_(core::TScaner::QuoteChar()) {
    if (switched_) core::TScaner::LoadKeywords(kLanguageKeywords);
    core::TScaner::SetQuoteChar('"');
  }
  ~TLanguageKeywords() {
    core::TScaner::SetQuoteChar(quote_);
    if (switched_) core::TScaner::RestoreKeywords();
  }
  TLanguageKeywords(const TLanguageKeywords&) = delete;
  TLanguageKeywords& operator=(const TLanguageKeywords&) = delete;

 private:
  static constexpr const char* kLanguageKeywords = "QXLKW";
  bool switched_;
  char quote_;
};

}  // namespace

std::vector<TWordSpan> KeywordSpans(const std::string& line) {
  std::vector<TWordSpan> spans;
  TLanguageKeywords keywords;
  // Letters of code page 1251 are letters of words, as in the language's texts.
  core::TStringScaner scanner(core::kScanCyrillicLetters);
  scanner.SetSource(line);
  // Every lexeme takes at least one character, so the line's length bounds the loop.
  for (std::size_t guard = 0; guard <= line.size() + 1; ++guard) {
    scanner.NextLexem();
    const core::TLexem& lexem = scanner.Lexem();
    if (lexem.Kind == core::TLexemKind::lkEof) break;
    if (lexem.Kind == core::TLexemKind::lkKeyword && lexem.Pos >= 1)
      spans.push_back({lexem.Pos - 1, static_cast<int>(lexem.Text.size())});
  }
  return spans;
}

// ---- Find and replace ---------------------------------------------------------------------------

namespace {

// Folds "a".."z" only: other letters keep their case.
std::string FoldAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool IsSeparator(char c) { return c != '\0' && std::strchr(kWordSeparators, c) != nullptr; }

// The occurrence [pos, pos + len) counts as a whole word within the range [begin, end).
bool WholeWordAt(const std::string& t, int pos, int len, int begin, int end) {
  const bool before = pos == begin || IsSeparator(t[pos - 1]) || t[pos - 1] == '\n';
  const bool after = pos + len == end || IsSeparator(t[pos + len]) || t[pos + len] == '\r';
  return before && after;
}

struct TPrepared {
  std::string Text;
  std::string What;
};

TPrepared Prepare(const std::string& text, const std::string& what, bool matchCase) {
  TPrepared p{text, what.substr(0, kMaxSearchText)};
  if (!matchCase) {
    p.Text = FoldAscii(p.Text);
    p.What = FoldAscii(p.What);
  }
  return p;
}

// Downwards from `begin`: the first occurrence that counts; `begin` moves past every occurrence
// passed over.
std::optional<int> FindDown(const TPrepared& p, int begin, bool wholeWord) {
  const int size = static_cast<int>(p.Text.size());
  const int len = static_cast<int>(p.What.size());
  while (begin <= size) {
    const std::size_t at = p.Text.find(p.What, static_cast<std::size_t>(begin));
    if (at == std::string::npos) return std::nullopt;
    const int pos = static_cast<int>(at);
    if (!wholeWord || WholeWordAt(p.Text, pos, len, begin, size)) return pos;
    begin = pos + len;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> FindText(const std::string& text, const std::string& what, int selStart,
                            int selLength, const TFindOptions& options) {
  const TPrepared p = Prepare(text, what, options.MatchCase);
  const int len = static_cast<int>(p.What.size());
  const int size = static_cast<int>(p.Text.size());
  if (len == 0) return std::nullopt;
  selStart = std::clamp(selStart, 0, size);
  selLength = std::clamp(selLength, 0, size - selStart);
  if (options.Down) return FindDown(p, selStart + selLength, options.WholeWord);
  // Upwards: candidates from the last place that ends at the selection's start down to 0.
  for (int pos = selStart - len; pos >= 0; --pos) {
    if (p.Text.compare(static_cast<std::size_t>(pos), static_cast<std::size_t>(len), p.What) != 0)
      continue;
    if (!options.WholeWord || WholeWordAt(p.Text, pos, len, 0, selStart)) return pos;
  }
  return std::nullopt;
}

std::vector<int> FindAllForReplace(const std::string& text, const std::string& what, int selStart,
                                   int selLength, const TFindOptions& options) {
  std::vector<int> places;
  const TPrepared p = Prepare(text, what, options.MatchCase);
  const int len = static_cast<int>(p.What.size());
  const int size = static_cast<int>(p.Text.size());
  if (len == 0) return places;
  selStart = std::clamp(selStart, 0, size);
  int begin = selStart + std::clamp(selLength, 0, size - selStart);
  while (begin <= size) {
    const std::size_t at = p.Text.find(p.What, static_cast<std::size_t>(begin));
    if (at == std::string::npos) break;
    const int pos = static_cast<int>(at);
    if (!options.WholeWord || WholeWordAt(p.Text, pos, len, begin, size)) places.push_back(pos);
    begin = pos + len;
  }
  return places;
}

std::string ReplaceAt(const std::string& text, const std::vector<int>& places, int length,
                      const std::string& with) {
  std::string out = text;
  const std::string r = with.substr(0, kMaxSearchText);
  for (auto it = places.rbegin(); it != places.rend(); ++it)
    out.replace(static_cast<std::size_t>(*it), static_cast<std::size_t>(length), r);
  return out;
}

std::string NotFoundText(const std::string& what) {
  return "Search string '" + what.substr(0, kMaxSearchText) + "' not found";
}

}  // namespace shell
