// The statement compiler: statement text of the modelling language parsed into a stored list
// inside a temporary level of the list's base. Each statement parser inserts its parts, appends
// the finished statement and leaves the token after its ";" unread.
// Model layer (unit qx_alg).
#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/lang/qx_exp_nodes.h"
#include "model/database/qx_names.h"
#include "model/statements/qx_alg.h"
#include "model/statements/qx_alg_impl.h"

namespace model {

using core::TExpression;
using core::TExpType;
using core::TLexemKind;
using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBPtr;

namespace {

// Flags of the expression parser for the parts of statements.
constexpr std::int32_t kFlagsPlain = 0;       // condition, bound, choice, returned value
constexpr std::int32_t kFlagsArgument = 0x01;  // an unmatched ")" ends it
constexpr std::int32_t kFlagsTarget = 0x02;    // ":=" ends it
constexpr std::int32_t kFlagsValue = 0x30;     // a conditional or an iteration may be the value

}  // namespace

class TAlgStmProc::TParser {
 public:
  TParser(TAlgStmProc& proc, core::TScaner& scanner, TQXBase& base)
      : p_(proc), sc_(scanner), base_(base) {
    using core::TScaner;
    kwEnd_ = TScaner::KeywordIndex("END");
    kwElsif_ = TScaner::KeywordIndex("ELSIF");
    kwElse_ = TScaner::KeywordIndex("ELSE");
    kwWhen_ = TScaner::KeywordIndex("WHEN");
    kwLoop_ = TScaner::KeywordIndex("LOOP");
    kwFor_ = TScaner::KeywordIndex("FOR");
    kwWhile_ = TScaner::KeywordIndex("WHILE");
    kwIn_ = TScaner::KeywordIndex("IN");
    kwIf_ = TScaner::KeywordIndex("IF");
    kwThen_ = TScaner::KeywordIndex("THEN");
    kwCase_ = TScaner::KeywordIndex("CASE");
    kwOf_ = TScaner::KeywordIndex("OF");
    kwOthers_ = TScaner::KeywordIndex("OTHERS");
    kwExit_ = TScaner::KeywordIndex("EXIT");
    kwReturn_ = TScaner::KeywordIndex("RETURN");
    kwSend_ = TScaner::KeywordIndex("SEND");
    kwTrue_ = TScaner::KeywordIndex("TRUE");
    kwFalse_ = TScaner::KeywordIndex("FALSE");
    kwNot_ = TScaner::KeywordIndex("NOT");
  }

  void Sequence(core::TqxbList& list) {
    TNestingStep step(depth_);
    for (;;) {
      sc_.ReadLexem();
      const core::TLexem& lex = sc_.Lexem();
      if (lex.Kind == TLexemKind::lkRBrace || lex.Kind == TLexemKind::lkEof) return;
      if (Is(kwEnd_) || Is(kwElsif_) || Is(kwElse_) || Is(kwWhen_)) return;
      if (lex.Kind == TLexemKind::lkComment) {
        sc_.ClearLexem();
        continue;
      }
      if (lex.Kind == TLexemKind::lkKeyword) {
        if (Is(kwIf_)) {
          If(list);
        } else if (Is(kwFor_) || Is(kwWhile_) || Is(kwLoop_)) {
          Loop(list);
        } else if (Is(kwExit_)) {
          Exit(list);
        } else if (Is(kwCase_)) {
          Case(list);
        } else if (Is(kwReturn_)) {
          Return(list);
        } else if (Is(kwSend_)) {
          Send(list);
        } else {
          p_.Error(1);
        }
      } else if (lex.Kind == TLexemKind::lkCaret) {
        Send(list);
      } else if (lex.Kind == TLexemKind::lkIdent) {
        if (Vp().FindVariable(lex.Text) != nullptr) {
          Assign(list);
        } else if (Vp().FindFunction(lex.Text) != nullptr) {
          Call(list);
        } else if (IsElsifMisspelt(lex.Text)) {
          // The next condition of an if-statement written as other languages write it.
          throw TAlgException(
              "\"elsif\" expected: the next condition of an if-statement is "
              "written \"elsif\", not \"" +
              lex.Text + "\"");
        } else {
          p_.Error(2);
        }
      } else if (lex.Kind == TLexemKind::lkIdentIndexed ||
                 lex.Kind == TLexemKind::lkIdentQualified) {
        Assign(list);
      } else {
        p_.Error(1);
      }
    }
  }

 private:
  // "elseif", "elif" or "else_if" in any letter case.
  static bool IsElsifMisspelt(const std::string& word) {
    std::string w = word;
    std::transform(w.begin(), w.end(), w.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return w == "elseif" || w == "elif" || w == "else_if";
  }
  core::TVarProcessor& Vp() const { return *p_.VarProc; }
  bool Is(std::int32_t kw) const {
    return kw >= 0 && sc_.Lexem().Kind == TLexemKind::lkKeyword && sc_.Lexem().Value == kw;
  }
  TLexemKind Kind() const { return sc_.Lexem().Kind; }
  void Read() { sc_.ReadLexem(); }
  void Advance() { sc_.NextLexem(); }
  void Consume() { sc_.ClearLexem(); }
  // Message `index` (of a compound statement) where its closing words `end` are missing.
  [[noreturn]] void MissingEnd(int index, const char* end) const {
    throw TAlgException(std::string(StmMessages(index)) + ": \"" + end + "\" expected");
  }
  // Reads; the token must be ";" (message `index`); consumed.
  void Semicolon(int index) {
    Read();
    if (Kind() != TLexemKind::lkSemicolon) p_.Error(index);
    Consume();
  }

  // After argument i of n: ")" closes the last one (message 25 before), "," precedes another
  // (message 26 after the last), anything else is message 24; the token is passed.
  void ArgumentEnd(std::size_t i, std::size_t n) {
    Read();
    if (Kind() == TLexemKind::lkRParen) {
      if (i < n) p_.Error(25);
    } else if (Kind() == TLexemKind::lkComma) {
      if (i == n) p_.Error(26);
    } else {
      p_.Error(24);
    }
    Advance();
  }

  // An expression parsed with `flags`; its parser's message when it does not parse.
  TQXBPtr<TExpression> Expr(std::int32_t flags) {
    core::TExpProcessor ep(&base_);
    TQXBPtr<TExpression> e = ep.Parse(sc_, flags);
    if (!e) throw TAlgException(ep.ErrorText());
    return e;
  }
  // A condition: booleanET (message 4).
  TQXBPtr<TExpression> Condition() {
    TQXBPtr<TExpression> e = Expr(kFlagsPlain);
    if (e->ResultType() != TExpType::booleanET) p_.Error(4);
    return e;
  }
  // A condition followed by the keyword `word`: a word after the condition that continues no
  // expression means that keyword is missing before it (message `index`, `word` expected).
  TQXBPtr<TExpression> ConditionBefore(int index) {
    try {
      return Condition();
    } catch (const TAlgException& e) {
      const std::string_view text = e.what();
      const bool operand = sc_.Lexem().Kind == TLexemKind::lkIdent ||
                           sc_.Lexem().Kind == TLexemKind::lkKeyword;
      if (!operand || (text != core::ExpMessages(0) &&
                       text.rfind("Units are not allowed after a value", 0) != 0)) {
        throw;
      }
      throw TAlgException(std::string(StmMessages(index)) + " before \"" + sc_.Lexem().Text +
                          "\"");
    }
  }
  // A new statement of class T on the list's base.
  template <class T>
  TQXBPtr<T> New() {
    return core::MakeQXBObj<T>(&base_);
  }
  // Whether `e` may be given to a target of that type and definition.
  static bool Compatible(const TExpression& e, TExpType type, const core::TTypeDef* def) {
    return e.IsCompatible(type, def);
  }
  // The type and definition of a formal or signal parameter.
  std::pair<TExpType, TQXBPtr<core::TTypeDef>> ParamType(const TPhaseVar& param) {
    return {ModelTypeToExpType(param.TypeCode), LoadTypeDef(param.Base(), param.TypeDef)};
  }

  // Actions and procedures write outputs, states and parameters; an input of the class takes
  // its value from its link (or keeps its initial value), so an assignment to one would be lost:
  // refused at its name. (A function writes only its parameters and locals: error 30.)
  void RefuseInput(const TPhaseVar* var) const {
    if (!p_.IsFunction && dynamic_cast<const TInput*>(var) != nullptr) p_.Error(32);
  }

  void Assign(core::TqxbList& list) {
    TQXBPtr<core::TVarIndexed> element;
    TQXBObj* found = nullptr;  // what the name stands for: a variable or a reference to one
    switch (Kind()) {
      case TLexemKind::lkIdent:
        found = Vp().FindVariable(sc_.Lexem().Text);
        if (FoundVariable(found, held_) == nullptr) p_.Error(2);
        RefuseInput(FoundVariable(found, held_));
        Advance();
        break;
      case TLexemKind::lkIdentIndexed: {
        core::TExpProcessor ep(&base_);
        TQXBPtr<TExpression> e = ep.Parse(sc_, kFlagsTarget);
        if (!e) throw TAlgException(ep.ErrorText());
        element = core::QXBObjCast<core::TVarIndexed>(std::move(e));
        if (!element) p_.Error(2);
        found = element->Variable();
        RefuseInput(FoundVariable(found, held_));
        break;
      }
      default: {  // a qualified name
        core::TExpProcessor ep(&base_);
        ep.SetScaner(&sc_);
        found = ep.ParseQualified();
        if (found == nullptr) throw TAlgException(ep.ErrorText());
        if (FoundVariable(found, held_) == nullptr) p_.Error(2);
        Advance();
        break;
      }
    }
    TPhaseVar* var = FoundVariable(found, held_);
    if (var == nullptr) p_.Error(2);
    if (p_.IsFunction && &var->ClassType() != &TFParam::kClass &&
        &var->ClassType() != &TLVar::kClass) {
      p_.Error(30);
    }
    Read();
    if (Kind() != TLexemKind::lkAssign) p_.Error(31);
    Consume();
    TQXBPtr<TExpression> value = Expr(kFlagsValue);
    TExpType type;
    core::TTypeDefPtr def;
    if (element) {
      type = Vp().ElementType(found);
      def = Vp().ElementTypeDef(found);
    } else {
      type = Vp().VarType(found);
      def = LoadTypeDef(var->Base(), var->TypeDef);
    }
    if (!Compatible(*value, type, def.get()))
      throw TAlgException(TypeMismatchText(value->ResultTypeDef().get(), def.get()));
    Semicolon(3);

    value->Insert();
    auto stm = New<TAssignStm>();
    if (element) {
      element->Insert();
      stm->Target = element->Id();
    } else {
      stm->Target = found->Id();
    }
    stm->Value = value->Id();
    stm->Insert();
    list.AddItem(*stm);
  }

  void Call(core::TqxbList& list) {
    auto* fun = dynamic_cast<TFunction*>(Vp().FindFunction(sc_.Lexem().Text));
    if (fun == nullptr) p_.Error(2);
    if (fun->ResultType != 0) p_.Error(23);
    Advance();
    auto stm = New<TProcCall>();
    if (Kind() == TLexemKind::lkLParen) {
      std::vector<TQXBPtr<TFParam>> formals;
      if (auto walk = OwnCursor(*fun->FParams)) {
        while (!walk->Eof()) formals.push_back(LoadAs<TFParam>(*fun->Base(), walk->NextItemId()));
      }
      const std::size_t n = formals.size();
      Advance();
      for (std::size_t i = 1; i <= n; ++i) {
        TQXBPtr<TExpression> arg = Expr(kFlagsArgument);
        const TFParam* formal = formals[i - 1].get();
        if (formal == nullptr) p_.Error(24);
        auto [type, def] = ParamType(*formal);
        if (!Compatible(*arg, type, def.get())) p_.Error(16);
        CheckOutArgument(p_, *formal, *arg);
        arg->Insert();
        stm->Args->AddItem(*arg);
        ArgumentEnd(i, n);
      }
    }
    Read();
    if (Kind() != TLexemKind::lkSemicolon) p_.Error(24);
    Consume();
    stm->Proc = fun->Id();
    stm->Insert();
    list.AddItem(*stm);
  }

  void If(core::TqxbList& list) {
    auto stm = New<TIfStm>();
    stm->Insert();
    while (!Is(kwElse_) && !Is(kwEnd_)) {
      // The statements of a branch ended without "elsif", "else" or "end if".
      if (!Is(kwIf_) && !Is(kwElsif_)) MissingEnd(7, "end if");
      Advance();
      TQXBPtr<TExpression> cond = ConditionBefore(5);
      Read();
      if (!Is(kwThen_)) p_.Error(5);
      cond->Insert();
      auto alt = New<TIfAlt>();
      alt->Cond = cond->Id();
      alt->Insert();
      Advance();
      Sequence(*alt->Stms);
      stm->Alts->AddItem(*alt);
    }
    if (Is(kwElse_)) {
      Advance();
      Sequence(*stm->ElseStms);
    }
    if (!Is(kwEnd_)) MissingEnd(7, "end if");
    Advance();
    if (!Is(kwIf_)) MissingEnd(7, "end if");
    Advance();
    if (Kind() != TLexemKind::lkSemicolon) p_.Error(3);
    Consume();
    list.AddItem(*stm);
  }

  // Takes the loop parameter out of the resolver's variables again at the end of its loop.
  class TLoopParamScope {
   public:
    TLoopParamScope(core::TVarProcessor& vp, TQXBPtr<TQXBObj> param)
        : vp_(vp), param_(param.get()) {
      vp_.AddVariable(std::move(param));
    }
    ~TLoopParamScope() { vp_.RemoveVariable(param_); }
    TLoopParamScope(const TLoopParamScope&) = delete;
    TLoopParamScope& operator=(const TLoopParamScope&) = delete;

   private:
    core::TVarProcessor& vp_;
    TQXBObj* param_;  // owned by the resolver while the scope lives
  };

  void Loop(core::TqxbList& list) {
    auto stm = New<TLoopStm>();
    stm->Insert();
    std::optional<TLoopParamScope> paramScope;
    if (Is(kwFor_)) {
      Advance();
      if (Kind() != TLexemKind::lkIdent) p_.Error(10);
      auto param = New<TLoopParam>();
      param->Name->Value = sc_.Lexem().Text;
      param->TypeCode = 2;
      param->Insert();
      stm->LoopParam = param->Id();
      paramScope.emplace(Vp(), TQXBPtr<TQXBObj>(param.Detach()));
      Advance();
      if (!Is(kwIn_)) p_.Error(11);
      Advance();
      stm->FromExpr = Bound();
      if (Kind() != TLexemKind::lkRange) p_.Error(13);
      Advance();
      stm->ToExpr = Bound();
    } else if (Is(kwWhile_)) {
      Advance();
      TQXBPtr<TExpression> cond = ConditionBefore(8);
      cond->Insert();
      stm->WhileExpr = cond->Id();
    }
    Read();
    if (!Is(kwLoop_)) p_.Error(8);
    Advance();
    Sequence(*stm->Body);
    if (!Is(kwEnd_)) MissingEnd(9, "end loop");
    Advance();
    if (!Is(kwLoop_)) MissingEnd(9, "end loop");
    Advance();
    if (Kind() != TLexemKind::lkSemicolon) p_.Error(3);
    Consume();
    stm->Store();
    list.AddItem(*stm);
  }

  // A for-loop bound: an integer expression (message 12), inserted.
  TObjId Bound() {
    TQXBPtr<TExpression> e = Expr(kFlagsPlain);
    if (!core::IntegerTypes.Contains(e->ResultType())) p_.Error(12);
    e->Insert();
    return e->Id();
  }

  void Exit(core::TqxbList& list) {
    Advance();
    auto stm = New<TExitStm>();
    if (Is(kwWhen_)) {
      Advance();
      TQXBPtr<TExpression> cond = Condition();
      cond->Insert();
      stm->Cond = cond->Id();
    }
    Semicolon(3);
    stm->Insert();
    list.AddItem(*stm);
  }

  // Makes the resolver admit constants only, for one scope.
  class TStaticScope {
   public:
    explicit TStaticScope(core::TVarProcessor& vp) : vp_(vp), previous_(vp.Static()) {
      vp_.SetStatic(true);
    }
    ~TStaticScope() { vp_.SetStatic(previous_); }
    TStaticScope(const TStaticScope&) = delete;
    TStaticScope& operator=(const TStaticScope&) = delete;

   private:
    core::TVarProcessor& vp_;
    bool previous_;
  };

  // The current token may start a choice: it is no keyword but TRUE, FALSE or NOT (so that the
  // boolean choices the writer prints compile back), and not "=>".
  bool StartsChoice() const {
    if (Kind() == TLexemKind::lkArrow) return false;
    return Kind() != TLexemKind::lkKeyword || Is(kwTrue_) || Is(kwFalse_) || Is(kwNot_);
  }

  void Case(core::TqxbList& list) {
    auto stm = New<TCaseStm>();
    stm->Insert();
    Advance();
    if (Kind() != TLexemKind::lkIdent) p_.Error(10);
    TQXBObj* selector = Vp().FindVariable(sc_.Lexem().Text);
    if (selector == nullptr || core::IsNilObjId(selector->Id())) p_.Error(2);
    if (!IsOrdinalType(Vp().VarType(selector))) p_.Error(18);
    stm->Selector = selector->Id();
    Advance();
    if (!Is(kwOf_)) p_.Error(17);
    Advance();
    for (bool first = true; !Is(kwEnd_); first = false) {
      // The statements of a choice ended without the next "when" or "end case".
      if (!first && (Kind() == TLexemKind::lkRBrace || Kind() == TLexemKind::lkEof)) {
        MissingEnd(20, "end case");
      }
      if (!Is(kwWhen_)) p_.Error(19);
      Advance();
      auto alt = New<TWhenAlt>();
      if (!Is(kwOthers_)) alt->Insert();
      while (StartsChoice()) {
        Read();
        TQXBPtr<TExpression> choice;
        {
          TStaticScope constantsOnly(Vp());
          choice = Expr(kFlagsPlain);
        }
        if (!IsOrdinalType(choice->ResultType())) p_.Error(16);
        choice->Insert();
        alt->Choices->AddItem(*choice);
        if (Kind() == TLexemKind::lkExclam) {
          Consume();
          Read();
        } else if (Kind() != TLexemKind::lkArrow) {
          p_.Error(20);
        }
      }
      if (Is(kwOthers_)) {
        Advance();
        if (Kind() != TLexemKind::lkArrow) p_.Error(20);
        Advance();
        Sequence(*stm->Others);
      } else if (Kind() == TLexemKind::lkArrow) {
        Advance();
        Sequence(*alt->Stms);
        stm->Alts->AddItem(*alt);
      } else {
        p_.Error(20);
      }
    }
    Advance();
    if (!Is(kwCase_)) MissingEnd(20, "end case");
    Advance();
    if (Kind() != TLexemKind::lkSemicolon) p_.Error(3);
    Consume();
    stm->Store();
    list.AddItem(*stm);
  }

  void Return(core::TqxbList& list) {
    if (!p_.ReturnAllowed) p_.Error(14);
    Advance();
    auto stm = New<TReturnStm>();
    if (Kind() != TLexemKind::lkSemicolon) {
      if (!p_.IsFunction) p_.Error(15);
      TQXBPtr<TExpression> value = Expr(kFlagsPlain);
      if (!Compatible(*value, p_.ResultType, p_.ResultTypeDef)) p_.Error(16);
      value->Insert();
      stm->Value = value->Id();
    }
    Semicolon(3);
    stm->Insert();
    list.AddItem(*stm);
  }

  void Send(core::TqxbList& list) {
    Advance();
    TQXBObj* found = Vp().FindVariable(sc_.Lexem().Text);
    TPhaseVar* signal = FoundVariable(found, held_);
    if (signal == nullptr) p_.Error(2);
    if (dynamic_cast<TOutput*>(signal) == nullptr || signal->TypeCode != 11) p_.Error(28);
    Advance();
    auto stm = New<TSendStm>();
    std::vector<TQXBPtr<TPhaseVar>> params = SignalParams(*signal->Base(), signal);
    const std::size_t n = params.size();
    if (Kind() == TLexemKind::lkLParen) {
      if (n == 0) p_.Error(26);
      Advance();
      for (std::size_t i = 1; i <= n; ++i) {
        TQXBPtr<TExpression> arg = Expr(kFlagsArgument);
        if (!params[i - 1]) p_.Error(29);
        auto [type, def] = ParamType(*params[i - 1]);
        if (!Compatible(*arg, type, def.get())) p_.Error(16);
        arg->Insert();
        stm->Args->AddItem(*arg);
        ArgumentEnd(i, n);
      }
    } else if (n > 0) {
      p_.Error(25);
    }
    Read();
    if (Kind() != TLexemKind::lkSemicolon) p_.Error(24);
    Consume();
    stm->Signal = found->Id();
    stm->Insert();
    list.AddItem(*stm);
  }

  TAlgStmProc& p_;
  core::TScaner& sc_;
  TQXBase& base_;
  TQXBPtr<TPhaseVar> held_;  // the target of the last external reference a name stood for
  int depth_ = 0;  // statement sequences being parsed, one inside the other
  std::int32_t kwEnd_, kwElsif_, kwElse_, kwWhen_, kwLoop_, kwFor_, kwWhile_, kwIn_, kwIf_,
      kwThen_, kwCase_, kwOf_, kwOthers_, kwExit_, kwReturn_, kwSend_, kwTrue_, kwFalse_, kwNot_;
};

bool TAlgStmProc::Compile(core::TqxbList& stms, core::TScaner& scanner) {
  if (VarProc == nullptr) throw std::invalid_argument("Compile needs a variable processor");
  std::optional<core::TVarProcessorScope> resolver;
  if (VarProc != nullptr) resolver.emplace(VarProc);
  scanner_ = &scanner;
  struct TForget {
    TAlgStmProc& p;
    ~TForget() { p.scanner_ = nullptr; }
  } forget{*this};
  ErrorText.clear();
  ErrorPos = 0;

  TQXBase& base = *stms.Base();
  if (!core::IsNilObjId(stms.Id())) stms.Load();
  base.NextTempLevel();
  try {
    TideStatement::CheckListParts(stms);
    stms.DeleteAllItems();
  } catch (...) {
    base.CancelTempLevel();
    throw;
  }
  bool ok = false;
  try {
    TParser(*this, scanner, base).Sequence(stms);
    ok = true;
  } catch (const std::exception& e) {
    ErrorText = e.what();
  } catch (...) {
    base.CancelTempLevel();
    throw;
  }
  if (ok) {
    base.CommitTempLevel();
    return true;
  }
  base.CancelTempLevel();
  // The list object shows the stored list again.
  if (!core::IsNilObjId(stms.Id())) stms.Load();
  if (!scanner.HasLexem()) scanner.ReadLexem();
  ErrorPos = scanner.Lexem().Pos;
  return false;
}

}  // namespace model
