// What the statement readers of the passes share: the compilation with its scanner, keyword codes
// and database, places of the text noted for later errors, and the small steps over the current
// lexem. Compiler passes, free of Qt.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/frame/qxlc_messages.h"
#include "compiler/frame/qxlcomp.h"
#include "model/database/qx_names.h"
#include "model/records/qxp.h"

namespace compiler {

// The words that may start what comes next at the places where a mistyped word is named, for
// the slips it may be of, and as a user reads them.
// (The project's statements are the frame's: kProjectWords, kProjectList.)
inline const std::vector<std::string> kClassWords = {
    "input",  "output",     "parameter", "state",  "constant", "behavior", "structure",
    "pragma", "end",        "continuous", "bchart", "function", "procedure"};
inline constexpr const char* kClassList =
    "input, output, parameter, state, constant, behavior, structure, pragma or end";
inline const std::vector<std::string> kLocalWords = {"state", "function", "procedure", "pragma",
                                                     "body"};
inline const std::vector<std::string> kStructureWords = {"static", "link",     "pragma",
                                                         "override", "end", "behavior"};
inline constexpr const char* kStructureList = "static, link, pragma, override or end";

// One place of the text, noted to point an error found later at it.
struct TTextPlace {
  std::string Text;       // the lexem's text
  std::int32_t Pos = 0;   // its position (line ends counted two)
  std::int32_t Line = 0;  // its line, from 1
};

// The element label for the time a statement is read (an empty text leaves it as it is);
// cleared however it ends.
class TElemLabel {
 public:
  TElemLabel(TqxlCompiler& c, const std::string& text) : c_(c) {
    if (!text.empty()) c_.SetElemName(text);
  }
  ~TElemLabel() { c_.SetElemName(""); }
  TElemLabel(const TElemLabel&) = delete;
  TElemLabel& operator=(const TElemLabel&) = delete;

 private:
  TqxlCompiler& c_;
};

// The base of a reader of one statement.
class TLexemReader {
 public:
  explicit TLexemReader(TqxlCompiler& c)
      : c_(c), s_(c.Scanner()), kw_(c.Keywords()), base_(c.Base()) {}

 protected:
  const core::TLexem& Lex() const { return s_.Lexem(); }
  core::TLexemKind Kind() const { return s_.Lexem().Kind; }
  bool Is(std::int32_t code) const { return c_.IsKeyword(code); }
  void Next() { s_.NextLexem(); }
  TTextPlace Here() const { return {Lex().Text, Lex().Pos, s_.LexemLine()}; }
  void PointAt(const TTextPlace& p) { s_.SetLexemPlace(p.Text, p.Pos, p.Line); }
  void SkipComments() {
    while (Kind() == core::TLexemKind::lkComment) Next();
  }
  // Message `n` in the expected form; at a comment, that the comment is not allowed there (but
  // for a missing ";", after which it would be).
  [[noreturn]] void ErrorExpected(int n) {
    if (Kind() == core::TLexemKind::lkComment && n != msgSemicolon) {
      throw qxlcException(CommentNotAllowedMessage(ExpectedMessage(n)));
    }
    compiler::ErrorExpected(n);
  }
  // The current word, which starts nothing expected here: `message` followed by the word and
  // what is expected (WordNotExpectedMessage).
  // A keyword is spelt as it is meant, only misplaced: it is taken for no slip of another.
  [[noreturn]] void WordError(const std::string& message, const std::string& what,
                              const std::vector<std::string>& keywords, const std::string& list) {
    const bool keyword = Kind() == core::TLexemKind::lkKeyword;
    throw qxlcException(WordNotExpectedMessage(message, Lex().Text, s_.NextWord(), what,
                                               keyword ? std::vector<std::string>() : keywords,
                                               list));
  }
  // The keyword the current word is a slip of among `keywords` (in quotes); empty when none.
  std::string Suggested(const std::vector<std::string>& keywords) const {
    if (Kind() != core::TLexemKind::lkIdent) return {};
    return SuggestedKeyword(Lex().Text, s_.NextWord(), keywords);
  }
  // Message `n` in the expected form where one of `keywords` must be current; a word that is a
  // slip of one of them is named after it (WordNotExpectedMessage).
  [[noreturn]] void KeywordExpected(int n, const std::vector<std::string>& keywords) {
    if (!Suggested(keywords).empty()) WordError(ExpectedMessage(n), "a keyword", keywords, "");
    ErrorExpected(n);
  }
  // A name must be current: a reserved word there is named as one.
  void ExpectIdentifier() {
    if (Kind() == core::TLexemKind::lkIdent) return;
    if (Kind() == core::TLexemKind::lkKeyword) throw qxlcException(ReservedWordMessage(Lex().Text));
    ErrorExpected(msgIdentifier);
  }
  // A reserved word followed by ":" or "," stands where a declaration's name would: it is named
  // as a reserved word rather than taken for a misplaced keyword.
  void RefuseReservedName() {
    if (Kind() != core::TLexemKind::lkKeyword) return;
    const char next = s_.NextVisibleChar();
    if (next == ':' || next == ',') throw qxlcException(ReservedWordMessage(Lex().Text));
  }
  // `obj` appended to `list`, which holds the `items` of a `holder` (texts of ListFullMessage);
  // a list that holds as many as the project file allows already is an error at `place`, which
  // names the new item.
  void AddToList(core::TqxbList& list, core::TQXBObj& obj, const char* items, const char* holder,
                 const TTextPlace& place) {
    if (list.Count() >= core::kMaxListCount) {
      PointAt(place);
      throw qxlcException(ListFullMessage(items, holder, place.Text));
    }
    list.AddLastItem(obj);
  }
  // Every consecutive comment appended to `memo`'s lines.
  void ReadComments(core::TqxbSMemo& memo) {
    while (Kind() == core::TLexemKind::lkComment) {
      memo.Lines.push_back(CommentText(s_.CommentLexemText()));
      Next();
    }
  }
  // The class `name` of the project ("<library>.<name>" for an imported one); nil when none. The
  // project's classes are looked up in the run's index, read from the class list once.
  core::TObjId ClassId(const std::string& name) {
    if (name.find('.') != std::string::npos) return base_.FindClassId(name);
    TqxlCompiler::TClassIndex& index = ClassIndex();
    const auto it = index.ByName.find(name);
    return it == index.ByName.end() ? core::NilObjId : it->second;
  }
  TqxlCompiler::TClassIndex& ClassIndex() {
    TqxlCompiler::TClassIndex& index = c_.ClassIndex();
    if (!index.Built) {
      auto walk = model::OwnCursor(*base_.CL);
      auto item = core::MakeQXBObj<model::TNamedObject>(&base_);
      while (walk && !walk->Eof()) {
        walk->NextItem(*item);
        index.ByName.emplace(item->Name->Value, item->Id());
      }
      index.Built = true;
    }
    return index;
  }
  // An expression starting at `start` that failed with `text`. When the failing lexem is a word
  // opening a later line, the statement most likely lacks its ";": that is reported just after
  // the statement's last character. A name followed by ":" on the same line starts the next
  // declaration: the ";" before it is missing. A comment where the expression could go on lacks
  // the ";" before it: reported at the comment.
  [[noreturn]] void ExpressionError(const std::string& text, const TTextPlace& start) {
    const core::TLexemKind k = Kind();
    std::int32_t pos = 0, line = 0;
    if (k == core::TLexemKind::lkComment) {
      if (CommentInsideExpression()) throw qxlcException(kMsgExpressionComment);
      compiler::ErrorExpected(msgSemicolon);
    }
    if (s_.LexemLine() > start.Line &&
        (k == core::TLexemKind::lkIdent || k == core::TLexemKind::lkKeyword) &&
        s_.PlaceAfterPreviousText(pos, line)) {
      s_.SetLexemPlace(";", pos, line);
      ErrorExpected(msgSemicolon);
    }
    if (k == core::TLexemKind::lkIdent && s_.NextVisibleChar() == ':') ErrorExpected(msgSemicolon);
    throw qxlcException(text);
  }
  // A comment is current right after "=", ":=", an operator, an opening bracket or a comma: the
  // expression before it cannot end there, so the comment stands inside it.
  bool CommentInsideExpression() const {
    if (Kind() != core::TLexemKind::lkComment) return false;
    std::string before = s_.TextBeforeComment();
    for (char& c : before) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::array<std::string_view, 17> kOpen = {"=",  "+",   "-",   "*",   "/",   "^",
                                                           "(",  "[",   ",",   "<",   ">",   "and",
                                                           "or", "not", "div", "mod", "then"};
    return std::find(kOpen.begin(), kOpen.end(), before) != kOpen.end();
  }
  // The ";" that ends a statement must be current; when it is missing and the current lexem opens
  // a later line, the error stands just after the statement's last character.
  void ExpectSemicolon() {
    if (Kind() == core::TLexemKind::lkSemicolon) return;
    std::int32_t pos = 0, line = 0;
    if (s_.PlaceAfterPreviousText(pos, line)) s_.SetLexemPlace(";", pos, line);
    ErrorExpected(msgSemicolon);
  }
  // "end" is current: the name of what it closes (exactly `name`) and ";"; the lexem after it
  // becomes current. Another name is refused as differing from `name`.
  // `outer` names what encloses the element, whose end may follow when the element's is missing.
  void EndName(const std::string& name, const std::string& outer = "") {
    Next();
    ExpectIdentifier();
    if (Lex().Text != name) throw qxlcException(EndNameMessage(Lex().Text, name, outer));
    Next();
    if (Kind() != core::TLexemKind::lkSemicolon) ErrorExpected(msgSemicolon);
    Next();
  }
  // Up to the ";" that ends the statement, passing over those inside square brackets (the rows
  // of a matrix), then past it; message 5 in the expected form at the end of the text.
  void SkipStatement() {
    if (Kind() != core::TLexemKind::lkSemicolon) {
      SkipExpression(s_, Kinds({core::TLexemKind::lkSemicolon}));
    }
    if (Kind() != core::TLexemKind::lkSemicolon) ErrorExpected(msgSemicolon);
    Next();
  }
  // Up to the next ";" (message 5 in the expected form at the end of the text), then past it.
  void SkipPastSemicolon() {
    if (Kind() != core::TLexemKind::lkSemicolon &&
        !SkipTo(s_, Kinds({core::TLexemKind::lkSemicolon}))) {
      ErrorExpected(msgSemicolon);
    }
    Next();
  }

  TqxlCompiler& c_;
  TFileScaner& s_;
  const TQxlKeywords& kw_;
  model::TqxlBase& base_;
};

}  // namespace compiler
