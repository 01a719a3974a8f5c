// The statement skipper: a statement sequence passed over without building anything.
// Model layer (unit qx_alg).
#include <cstdint>

#include "core/lang/qx_lex.h"
#include "model/statements/qx_alg.h"

namespace model {

using core::TLexemKind;

namespace {

// Follows only the nesting of statements: names are not looked up and expressions are not parsed.
// Each statement is entered on its first token and left with its closing ";" current, which
// Sequence then passes.
class TSkipper {
 public:
  TSkipper(const TAlgStmProc& proc, core::TScaner& scanner) : proc_(proc), s_(scanner) {
    using core::TScaner;
    end_ = TScaner::KeywordIndex("END");
    elsif_ = TScaner::KeywordIndex("ELSIF");
    else_ = TScaner::KeywordIndex("ELSE");
    when_ = TScaner::KeywordIndex("WHEN");
    loop_ = TScaner::KeywordIndex("LOOP");
    for_ = TScaner::KeywordIndex("FOR");
    while_ = TScaner::KeywordIndex("WHILE");
    if_ = TScaner::KeywordIndex("IF");
    then_ = TScaner::KeywordIndex("THEN");
    case_ = TScaner::KeywordIndex("CASE");
    of_ = TScaner::KeywordIndex("OF");
    exit_ = TScaner::KeywordIndex("EXIT");
    return_ = TScaner::KeywordIndex("RETURN");
    send_ = TScaner::KeywordIndex("SEND");
  }

  void Sequence(int depth) {
    // The outermost list has depth 0, so 200 lists inside one another pass and one more gives
    // message 1; this bounds the recursion.
    if (depth > kMaxDepth) proc_.Error(1);
    for (;;) {
      s_.ReadLexem();
      const TLexemKind k = s_.Lexem().Kind;
      if (k == TLexemKind::lkRBrace || k == TLexemKind::lkEof) return;
      if (k == TLexemKind::lkComment) {
        s_.NextLexem();
        continue;
      }
      // The ending word stays current, since If, Case and Closing decide by it what comes next.
      if (Is(end_) || Is(elsif_) || Is(else_) || Is(when_)) return;
      if (Is(if_)) {
        If(depth);
      } else if (Is(for_) || Is(while_)) {
        if (!SkipToKeyword(loop_)) proc_.Error(9);
        Loop(depth);
      } else if (Is(loop_)) {
        Loop(depth);
      } else if (Is(case_)) {
        Case(depth);
      } else if (Is(exit_) || Is(return_) || Is(send_)) {
        // The "when" of "exit when" is passed here too, so it cannot reach the test above that
        // ends a sequence.
        s_.NextLexem();
        ToSemicolon(3);
      } else if (k == TLexemKind::lkKeyword) {
        proc_.Error(1);
      } else if (k == TLexemKind::lkIdent || k == TLexemKind::lkIdentIndexed ||
                 k == TLexemKind::lkIdentQualified || k == TLexemKind::lkCaret) {
        // An assignment and a call are skipped alike, as telling them apart would need the name
        // looked up.
        ToSemicolon(k == TLexemKind::lkCaret ? 1 : 3);
      } else {
        proc_.Error(1);
      }
      s_.NextLexem();  // past the ";"
    }
  }

 private:
  static constexpr int kMaxDepth = 200;

  bool Is(std::int32_t code) const {
    // A negative code matches no lexem.
    return code >= 0 && s_.Lexem().Kind == TLexemKind::lkKeyword && s_.Lexem().Value == code;
  }
  // From the current lexem on to the keyword `code` (current); false at the end of the text.
  bool SkipToKeyword(std::int32_t code) {
    for (;;) {
      s_.ReadLexem();
      if (Is(code)) return true;
      if (s_.Lexem().Kind == TLexemKind::lkEof) return false;
      s_.NextLexem();
    }
  }
  // Past the current lexem to the first ";" outside square brackets (current).
  void ToSemicolon(int message) {
    // In "[1; 2];" the first ";" meets a count of 1 and is passed, the second meets 0 and ends the
    // statement.
    int brackets = 0;
    for (;;) {
      s_.ReadLexem();
      const TLexemKind k = s_.Lexem().Kind;
      if (k == TLexemKind::lkEof) proc_.Error(message);
      if (k == TLexemKind::lkSemicolon && brackets <= 0) return;
      if (k == TLexemKind::lkLBracket) ++brackets;
      if (k == TLexemKind::lkRBracket) --brackets;
      s_.NextLexem();
    }
  }
  // "end" `code` ";" with message `message` when any is missing; the ";" stays current.
  void Closing(std::int32_t code, int message) {
    s_.ReadLexem();
    // A sequence that stopped at "}", at the end of the text or at a word out of place is refused
    // here.
    if (!Is(end_)) proc_.Error(message);
    s_.NextLexem();
    if (!Is(code)) proc_.Error(message);
    s_.NextLexem();
    if (s_.Lexem().Kind != TLexemKind::lkSemicolon) proc_.Error(message);
  }
  void If(int depth) {
    if (!SkipToKeyword(then_)) proc_.Error(7);
    s_.NextLexem();
    // One round per condition, each starting just after its "then". An "elsif" or second "else"
    // after the "else" branch ends that branch and fails in Closing with message 7.
    for (;;) {
      Sequence(depth + 1);
      if (!Is(elsif_)) break;
      if (!SkipToKeyword(then_)) proc_.Error(7);
      s_.NextLexem();
    }
    if (Is(else_)) {
      s_.NextLexem();
      Sequence(depth + 1);
    }
    Closing(if_, 7);
  }
  void Loop(int depth) {
    s_.NextLexem();
    Sequence(depth + 1);
    Closing(loop_, 9);
  }
  void Case(int depth) {
    if (!SkipToKeyword(of_)) proc_.Error(20);
    s_.NextLexem();
    for (;;) {
      s_.ReadLexem();
      // Sequence stops at the next "when", which starts another round; "others" needs no case of
      // its own because everything up to "=>" is passed.
      if (!Is(when_)) break;
      for (;;) {
        s_.NextLexem();
        const TLexemKind k = s_.Lexem().Kind;
        if (k == TLexemKind::lkArrow) break;
        if (k == TLexemKind::lkEof) proc_.Error(20);
      }
      s_.NextLexem();
      Sequence(depth + 1);
    }
    Closing(case_, 20);
  }

  const TAlgStmProc& proc_;
  core::TScaner& s_;
  std::int32_t end_, elsif_, else_, when_, loop_, for_, while_, if_, then_, case_, of_, exit_,
      return_, send_;
};

}  // namespace

// Returns with the ending token current and does not check which it was, so a stray "else" at the
// outer level also ends the skip; that check is the caller's.
void TAlgStmProc::SkipStatements(core::TScaner& scanner) {
  scanner_ = &scanner;
  // Holds the member by reference, so scanner_ is null again even when an error leaves by
  // exception.
  struct TReset {
    core::TScaner*& s;
    ~TReset() { s = nullptr; }
  } reset{scanner_};
  TSkipper(*this, scanner).Sequence(0);
}

}  // namespace model
