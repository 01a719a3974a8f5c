// The rules of the modal text editor without its widgets: character positions, indentation help,
// go to line, the place of imported lines, the word at the caret, keyword spans, and find and
// replace. Workbench shell core (no Qt).
//
// Texts here are code page 1251. Two ways of counting characters meet in the editor: the language
// (its scanner, the apply callbacks, find and replace) counts every line end as the two characters
// CR LF; the editor's widget counts it as one. A "widget position" is a 0-based index into the
// lines joined by LF; a "text position" an index into the lines joined by CR LF. Every conversion
// between them goes through this file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

using TTextLines = std::vector<std::string>;

// ---- Positions ----------------------------------------------------------------------------------

// The lines joined by CR LF (the language's view of the text) and by LF (the widget's).
std::string JoinCrLf(const TTextLines& lines);
std::string JoinLf(const TTextLines& lines);
// The lines of a text whose line ends are CR LF, LF or a lone CR.
TTextLines SplitLines(const std::string& text);

// 0-based text position of 0-based widget position `widgetPos` in `lines`; positions past the end
// are clamped to it.
int TextPosOfWidgetPos(const TTextLines& lines, int widgetPos);
// 0-based widget position of 0-based text position `textPos`; a position on the LF of a CR LF
// maps to the start of the next line; positions past the end are clamped to it.
int WidgetPosOfTextPos(const TTextLines& lines, int textPos);

// The 0-based line that holds the n-th character (1-based, CR LF counting) of the text, as the
// editor selects it after an apply callback's error: n = 0 and anything before the text gives the
// first line, anything past the end the last line.
int LineOfErrorPosition(const TTextLines& lines, int n);

// Line and column of the caret, both from 1.
struct TLineColumn {
  int Line = 1;
  int Column = 1;
  bool operator==(const TLineColumn&) const = default;
};
// The status-bar text "line:column".
std::string LineColumnText(TLineColumn lc);

// ---- Indentation help ---------------------------------------------------------------------------

// The number of blanks `line` begins with: what Enter repeats on the new line.
int LeadingBlanks(const std::string& line);

// Backspace on line `line` (0-based) of `lines`: when that line is blanks only (or empty), the
// indentation it gets, the Backspace included: the indentation of the first line above it, blank
// lines passed over, whose first non-blank character stands in a column k smaller than the blank
// line's length (the line keeps k - 1 blanks). None: Backspace does its ordinary work.
std::optional<int> BackspaceIndent(const TTextLines& lines, int line);

// ---- Go to line ---------------------------------------------------------------------------------

struct TGotoResult {
  std::optional<int> Line;  // the 0-based line the caret goes to the start of
  std::string Message;      // else the error shown
  std::string Caption;      // and its caption
};
// The editor's "Goto line number" on `input` as typed.
TGotoResult GotoLine(const TTextLines& lines, const std::string& input);

// ---- Import -------------------------------------------------------------------------------------

struct TImportResult {
  TTextLines Lines;  // the text afterwards
  int FirstLine = 0;  // 0-based line of the first imported line
};
// Inserts `imported` at the caret (0-based line and column): with the caret inside or at the end
// of a non-empty line the line is split there and the lines go between the halves; with the
// caret at a line start they go before that line.
TImportResult ImportAt(const TTextLines& lines, int line, int column, const TTextLines& imported);

// ---- Words and keywords -------------------------------------------------------------------------

struct TWordSpan {
  int Start = 0;   // 0-based index in the line
  int Length = 0;
  bool operator==(const TWordSpan&) const = default;
};

// The keywords of one line as the language's scanner reads it (comments and strings skipped), by
// the language's keyword table whatever table is current.
std::vector<TWordSpan> KeywordSpans(const std::string& line);

// ---- Find and replace ---------------------------------------------------------------------------

// The search text and the replacement are used up to this many characters.
inline constexpr std::size_t kMaxSearchText = 255;

// The characters besides the line ends and the edges of the searched range that may stand next to
// a whole word.
inline constexpr char kWordSeparators[] = " !?@#$%^&*-+=/\\.,:;'\"<>(){}[]|`~";

struct TFindOptions {
  bool Down = true;
  bool MatchCase = false;
  bool WholeWord = false;
};

// The next occurrence of `what` in `text` (CR LF counting, 0-based), the selection being
// [selStart, selStart + selLength): downwards after the selection, upwards before it.
std::optional<int> FindText(const std::string& text, const std::string& what, int selStart,
                            int selLength, const TFindOptions& options);

// Every occurrence that replace-all replaces after the selection, at its place in the original
// text, in order; the text after each occurrence is searched on, so replaced text never is.
std::vector<int> FindAllForReplace(const std::string& text, const std::string& what, int selStart,
                                   int selLength, const TFindOptions& options);

// The text with `with` put at each of `places` (from FindAllForReplace) in place of `length`
// characters.
std::string ReplaceAt(const std::string& text, const std::vector<int>& places, int length,
                      const std::string& with);

// "Search string '<what>' not found".
std::string NotFoundText(const std::string& what);

}  // namespace shell
