// The readers of continuous behaviours and behaviour charts, in both passes.
#include "compiler/passes/qxl_behaviors.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/frame/qxlc_messages.h"
#include "compiler/passes/qxl_reader.h"
#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_pdf.h"
#include "model/classes/bc_chart.h"
#include "model/database/qx_bchart.h"
#include "model/database/qx_names.h"
#include "model/functions/cb_obj.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"

namespace compiler {

namespace {

using core::TLexemKind;
using core::TObjId;
using core::TQXBPtr;

// Message numbers of the table used here beyond those the frame names.
constexpr int msgBehavior = 13;
constexpr int msgSuper = 15;
constexpr int msgDot = 16;
constexpr int msgInvalidNode = 20;
constexpr int msgActions = 21;
constexpr int msgLBrace = 22;
constexpr int msgRBrace = 23;
constexpr int msgNumeric = 24;
constexpr int msgBooleanOrSignal = 25;
constexpr int msgInvalidTransition = 26;
constexpr int msgBoolean = 27;
constexpr int msgFewUnknowns = 34;
constexpr int msgManyUnknowns = 35;
constexpr int msgUnknownKind = 37;
constexpr int msgNotUnrestricted = 38;

// The name of the main chart as pass 2 knows it.
constexpr const char* kMainChart = "main";

// A behaviour found up a superclass chain: the id under which the project refers to it, and the
// behaviour loaded in its own base.
struct TFoundBehavior {
  TObjId Ref = core::NilObjId;    // the project's id of it (an external reference for a library's)
  TQXBPtr<model::TBehavior> Obj;  // the behaviour itself; empty when none was found
};

enum class TBehaviorKind { Continuous, Chart };

// The behaviour of `kind` named `name` of `cls` or of a class up its chain; for a chart "main" in
// any letter case is the class's main chart. Empty when none.
TFoundBehavior FindInChain(model::TqxlBase& base, model::TqxDevClass& cls, const std::string& name,
                           TBehaviorKind kind) {
  model::TChainStep step(cls.Base(), cls.Id());
  TQXBPtr<model::TBehavior> found;
  if (kind == TBehaviorKind::Continuous) {
    found = model::FindNamedItem<model::TCFunction>(*cls.LCF, name);
  } else if (model::IsMainChartName(name)) {
    if (!core::IsNilObjId(cls.mainBC))
      found = core::LoadQXBObj<model::TBChart>(cls.Base(), cls.mainBC);
  } else {
    found = model::FindNamedItem<model::TBChart>(*cls.LBC, name);
  }
  if (found) {
    const TObjId ref = found->Base() == &base ? found->Id() : base.GetObjRef(&cls, found.get());
    return {ref, std::move(found)};
  }
  auto parent = cls.GetParentClass();
  if (!parent) return {};
  return FindInChain(base, *parent, name, kind);
}

// A node that runs a chart of the project, noted in pass 2: once every chart has its initial
// node, a chart that has none is refused at the node's "do".
struct TChartRun {
  TObjId Chart = core::NilObjId;  // the chart run
  TTextPlace Place;               // the chart's name after "do"
};
using TChartsRun = std::vector<TChartRun>;

// The readers of one behaviour item of class `cls`.
class TBehaviorReader : public TLexemReader {
 public:
  TBehaviorReader(TqxlCompiler& c, model::TideDevClass& cls, const TChartPragmaReader& pragma,
                  TChartsRun& run)
      : TLexemReader(c), cls_(cls), pragma_(pragma), run_(run) {}

  void DeclareContinuous();
  void CompileContinuous();
  void DeclareBChart();
  void CompileBChart();

 private:
  // The current lexem must be an identifier (else message 3 in the expected form); its text.
  std::string Identifier() {
    ExpectIdentifier();
    return Lex().Text;
  }

  // "continuous" "behavior" "class" and the name, which stays current.
  std::string ContinuousName();
  // After the name: ["extends" name] "is"; the lexem after "is" becomes current.
  void ContinuousTail();
  // "bchart" "class" and the name, which stays current.
  std::string ChartName();
  // After the name: ["extends" "super" "." name] "is"; the name after "super." and its place
  // when there is one. The lexem after "is" becomes current.
  void ChartTail(std::string& superName, TTextPlace& superPlace);
  // The local states and functions of `behavior` (and for a chart its layout statements) up to
  // "body"; the lexem after "body" becomes current.
  void LocalItems(model::TBehavior& behavior, int pass, model::TBChart* chart);
  void ChartPragma(model::TBChart& chart);

  // Continuous behaviour bodies.
  void FindList(model::TideBehavVarProc& vp, model::TCFunction& behavior);
  void Equation(model::TideBehavVarProc& vp, model::TCFunction& behavior);
  // A comment is current where the equation stopped: refused as a missing ";" when the next
  // equation (or the body's end) follows it, else as a comment inside the equation.
  [[noreturn]] void CommentInEquation();
  void CheckBehavior(model::TideContinuous& behavior);

  // Chart bodies.
  void CompileNode(model::TqxBChart& chart, model::TideBehavVarProc& vp, bool override);
  void CompileTransition(model::TqxBChart& chart, model::TideBehavVarProc& vp, bool override);
  // An item of a node or transition that is none: a word that starts the next statement of the
  // chart body (or its "end") means the statement lacks its ";", reported after its last
  // character; anything else is message `msg`.
  // A word there is named, with the parts of the statement (`keywords`, `list`) expected.
  [[noreturn]] void MissingSemicolonOr(int msg, const char* what,
                                       const std::vector<std::string>& keywords,
                                       const std::string& list) {
    if (Is(kw_.Node) || Is(kw_.Initial) || Is(kw_.Transition) || Is(kw_.Override) ||
        Is(kw_.Pragma) || Is(kw_.End)) {
      ExpectSemicolon();
    }
    if (Kind() != TLexemKind::lkIdent && Kind() != TLexemKind::lkKeyword) Error(msg);
    WordError(CompilerMessage(msg), what, keywords, list);
  }
  // After "from" or "to": a node of the chart or its inherited charts; its id.
  TObjId NodeReference(model::TqxBChart& chart);
  // "{" statements "}" compiled into `list` in the scope of `vp`; the lexem after "}" becomes
  // current.
  void Actions(core::TVarProcessor& vp, core::TqxbList& list);
  // The expression after the current keyword; the place of its first lexem in `at`.
  TQXBPtr<core::TExpression> Expression(TTextPlace& at);
  // The expression after the current keyword, of a type of `types` (else message `msg` in the
  // expected form at its first lexem), stored; its id.
  TObjId TypedExpression(core::TExpTypeSet types, int msg);

  model::TideDevClass& cls_;
  const TChartPragmaReader& pragma_;
  TChartsRun& run_;
  std::map<TObjId, TTextPlace> unknownPlaces_;  // the names of the "find" list, by variable
  // The LeftPart of every equation of the behaviour being read, so that each new equation's
  // check against the others costs no walk of them.
  std::unordered_set<TObjId> leftParts_;
  std::vector<TTextPlace> algebraicPlaces_;     // the starts of the behaviour's algebraic equations
  TTextPlace initialPlace_;  // the place of the chart's first "initial" node; empty Text when none
};

// ---- headers and local items --------------------------------------------------------------------

std::string TBehaviorReader::ContinuousName() {
  Next();
  if (!Is(kw_.Behavior)) KeywordExpected(msgBehavior, {"behavior"});
  Next();
  if (!Is(kw_.Class)) KeywordExpected(msgClass, {"class"});
  Next();
  return Identifier();
}

void TBehaviorReader::ContinuousTail() {
  Next();
  if (Is(kw_.Extends)) {
    Next();
    Identifier();
    Next();
  }
  if (!Is(kw_.Is)) KeywordExpected(msgIs, {"is", "extends"});
  Next();
}

std::string TBehaviorReader::ChartName() {
  Next();
  if (!Is(kw_.Class)) KeywordExpected(msgClass, {"class"});
  Next();
  return Identifier();
}

void TBehaviorReader::ChartTail(std::string& superName, TTextPlace& superPlace) {
  Next();
  if (Is(kw_.Extends)) {
    Next();
    if (!Is(kw_.Super)) ErrorExpected(msgSuper);
    Next();
    if (Kind() != TLexemKind::lkDot) ErrorExpected(msgDot);
    Next();
    superName = Identifier();
    superPlace = Here();
    Next();
  }
  if (!Is(kw_.Is)) KeywordExpected(msgIs, {"is", "extends"});
  Next();
}

void TBehaviorReader::LocalItems(model::TBehavior& behavior, int pass, model::TBChart* chart) {
  for (;;) {
    SkipComments();
    if (Is(kw_.Body)) {
      Next();
      return;
    }
    if (Is(kw_.State)) {
      model::TideBehavVarProc vp(cls_, behavior);
      ReadDeclarationSection(c_, vp, model::TState::kClass, *behavior.LocalVars, pass);
    } else if (Is(kw_.Function) || Is(kw_.Procedure)) {
      ReadFunctionItem(c_, cls_, &behavior, *behavior.LocalFuns, pass);
      behavior.Load();
    } else if (chart != nullptr && Is(kw_.Pragma)) {
      ChartPragma(*chart);
    } else {
      RefuseReservedName();
      if (Kind() != TLexemKind::lkIdent) Error(msgInvalidBehavior);
      const std::string where = chart != nullptr ? "chart \"" + behavior.Name->Value + "\""
                                                 : "behaviour \"" + behavior.Name->Value + "\"";
      throw qxlcException(UnknownWordMessage(Lex().Text, where,
                                             chart != nullptr
                                                 ? "state, function, procedure, pragma or body"
                                                 : "state, function, procedure or body",
                                             kLocalWords, s_.NextWord()));
    }
  }
}

void TBehaviorReader::ChartPragma(model::TBChart& chart) {
  if (pragma_) {
    pragma_(c_, cls_, chart);
    return;
  }
  SkipPastSemicolon();
}

// ---- continuous behaviours ----------------------------------------------------------------------

void TBehaviorReader::DeclareContinuous() {
  const std::string name = ContinuousName();
  auto behavior = core::MakeQXBObj<model::TideContinuous>(&base_);
  behavior->Name->Value = name;
  behavior->Owner = cls_.Id();
  {
    model::TideClassVarProc scope(cls_);
    if (!scope.CheckNewIdent(*behavior)) ErrorName(msgRedeclared, name);
  }
  ContinuousTail();
  behavior->Insert();
  cls_.LCF->AddLastItem(*behavior);
  ReadComments(*behavior->Comment);
  behavior->Store();
  LocalItems(*behavior, 0, nullptr);
  // The body up to the first "end": equations hold no keyword "end". A word that starts the
  // next behaviour, section or class before it tells that the behaviour's end is missing.
  SkipToKeyword(s_, std::array{kw_.End, kw_.BChart, kw_.Continuous, kw_.Function, kw_.Procedure,
                               kw_.Device, kw_.Structure, kw_.Node, kw_.Transition});
  if (Kind() != TLexemKind::lkEof && !Is(kw_.End)) {
    const std::string next = s_.NextWord();
    throw qxlcException(MissingEndMessage(CompilerMessage(msgInvalidBehavior), name,
                                          Lex().Text + (next.empty() ? "" : " " + next)));
  }
  if (Kind() == TLexemKind::lkEof) {
    throw qxlcException(MissingEndMessage(CompilerMessage(msgInvalidBehavior), name, ""));
  }
  EndName(name, cls_.Name->Value);
}

void TBehaviorReader::CompileContinuous() {
  const std::string name = ContinuousName();
  auto behavior = model::FindNamedItem<model::TideContinuous>(*cls_.LCF, name);
  if (!behavior) ErrorName(msgUndeclared, name);
  ContinuousTail();
  SkipComments();
  LocalItems(*behavior, 1, nullptr);
  leftParts_.clear();
  if (auto walk = model::OwnCursor(*behavior->Equations)) {
    auto eq = core::MakeQXBObj<model::TEquation>(&base_);
    while (!walk->Eof()) {
      walk->NextItem(*eq);
      leftParts_.insert(eq->LeftPart);
    }
  }
  algebraicPlaces_.clear();
  {
    model::TideBehavVarProc vp(cls_, *behavior);
    core::TVarProcessorScope scope(&vp);
    // Comments may stand between the equations.
    for (SkipComments(); !Is(kw_.End); SkipComments()) {
      if (Is(kw_.Find)) {
        FindList(vp, *behavior);
      } else {
        Equation(vp, *behavior);
      }
    }
  }
  behavior->Load();
  CheckBehavior(*behavior);
  behavior->Store();
  EndName(name, cls_.Name->Value);
}

void TBehaviorReader::FindList(model::TideBehavVarProc& vp, model::TCFunction& behavior) {
  Next();
  if (Kind() != TLexemKind::lkSemicolon) {
    for (;;) {
      const std::string name = Identifier();
      core::TQXBObj* var = vp.FindVariable(name);
      if (dynamic_cast<model::TPhaseVar*>(var) == nullptr) ErrorName(msgUndeclared, name);
      if (dynamic_cast<model::TState*>(var) == nullptr &&
          dynamic_cast<model::TOutput*>(var) == nullptr) {
        ErrorName(msgUnknownKind, name);
      }
      behavior.Unknowns->AddLastItem(*var);
      unknownPlaces_.emplace(var->Id(), Here());
      Next();
      if (Kind() == TLexemKind::lkSemicolon) break;
      if (Kind() != TLexemKind::lkComma) Error(msgInvalidBehavior);
      Next();
    }
  }
  Next();
}

void TBehaviorReader::Equation(model::TideBehavVarProc& vp, model::TCFunction& behavior) {
  auto eq = core::MakeQXBObj<model::TideEquation>(&base_);
  eq->SetVarProc(&vp);
  eq->Owner = behavior.Id();
  eq->OtherLeftParts = &leftParts_;
  const TTextPlace start = Here();
  try {
    eq->Compile(0, s_);
  } catch (const qxlcException&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // told as memory running out, not as a mistake of the text
  } catch (const std::exception& e) {
    // The equation compiler's and the expression parser's texts pass through, but for an
    // equation that runs into the next line's: that one lacks its ";". A comment inside the
    // equation is refused as one. A derivative written as a function call is told how it is
    // written.
    if (Kind() == TLexemKind::lkComment) CommentInEquation();
    std::string text = e.what();
    if (text == "Unknown identifier =>\"der\"") text += kMsgDerivativeHint;
    // A derivative written with a prime after the variable's name.
    if (Lex().Text.rfind('\'', 0) == 0 && start.Text != Lex().Text &&
        core::TScaner::IsIdentifier(start.Text)) {
      text += DerivativeWrittenMessage(start.Text);
    }
    ExpressionError(text, start);
  }
  leftParts_.insert(eq->LeftPart);
  if (eq->Kind == model::kEqAlgebraic) algebraicPlaces_.push_back(start);
  s_.ReadLexem();
  if (Kind() == TLexemKind::lkComment) CommentInEquation();
  if (Kind() != TLexemKind::lkSemicolon) ErrorExpected(msgSemicolon);
  Next();
}

void TBehaviorReader::CommentInEquation() {
  const TTextPlace comment = Here();
  // After "=", an operator, an opening bracket or a comma the equation cannot end: what follows
  // the comment goes on with it, whatever it is.
  const bool goesOn = CommentInsideExpression();
  SkipComments();
  // What starts the next equation or ends the body: the equation lacks its ";" before the
  // comment. Anything else goes on with the equation past the comment.
  const TLexemKind k = Kind();
  const bool nextStatement = k == TLexemKind::lkIdent || k == TLexemKind::lkIdentQualified ||
                             k == TLexemKind::lkIdentIndexed || k == TLexemKind::lkKeyword ||
                             k == TLexemKind::lkInteger || k == TLexemKind::lkEof;
  PointAt(comment);
  if (nextStatement && !goesOn) compiler::ErrorExpected(msgSemicolon);
  throw qxlcException(kMsgEquationComment);
}

void TBehaviorReader::CheckBehavior(model::TideContinuous& behavior) {
  model::TErrorList errors;
  if (!behavior.Check(errors) && !errors.empty()) {
    const model::TErrorInfo& first = *errors.front();
    throw qxlcException(first.Children.empty() ? first.Msg : first.Children.front()->Msg);
  }
  const int algebraic = behavior.AlgebraicCount();
  if (algebraic == 0) return;
  const int unknowns = behavior.Unknowns->Count();
  if (unknowns < algebraic) {
    // Told at the first algebraic equation the "find" list leaves without a variable.
    if (static_cast<std::size_t>(unknowns) < algebraicPlaces_.size()) {
      PointAt(algebraicPlaces_[static_cast<std::size_t>(unknowns)]);
      throw qxlcException(CompilerMessage(msgFewUnknowns) + kMsgFewUnknownsHint);
    }
    Error(msgFewUnknowns);
  }
  if (unknowns > algebraic) Error(msgManyUnknowns);
  const model::TObjList candidates = behavior.UnknownCandidates();
  auto walk = model::OwnCursor(*behavior.Unknowns);
  while (walk && !walk->Eof()) {
    auto unknown = core::MakeQXBObj<model::TPhaseVar>(&base_);
    walk->NextItem(*unknown);
    const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                    [&](const auto& c) { return c->Id() == unknown->Id(); });
    if (listed) continue;
    // Told at the name in the "find" list, not at the behaviour's end.
    if (const auto at = unknownPlaces_.find(unknown->Id()); at != unknownPlaces_.end())
      PointAt(at->second);
    ErrorName(msgNotUnrestricted, unknown->Name->Value);
  }
}

// ---- behaviour charts ---------------------------------------------------------------------------

void TBehaviorReader::DeclareBChart() {
  const std::string name = ChartName();
  TQXBPtr<model::TBChart> chart;
  const bool main = model::IsMainChartName(name);
  if (main) {
    chart = core::LoadQXBObj<model::TBChart>(&base_, cls_.mainBC);
  } else {
    chart = core::MakeQXBObj<model::TBChart>(&base_);
    chart->Name->Value = name;
    chart->Owner = cls_.Id();
    model::TideClassVarProc scope(cls_);
    if (!scope.CheckNewIdent(*chart)) ErrorName(msgRedeclared, name);
  }
  std::string superName;
  TTextPlace superPlace;
  ChartTail(superName, superPlace);
  if (!main) {
    chart->Insert();
    cls_.LBC->AddLastItem(*chart);
  }
  ReadComments(*chart->Comment);
  chart->Store();
  LocalItems(*chart, 0, chart.get());
  // The body: up to an "end" followed by the chart's name as written, so that the "end" of an
  // action's statement is passed over.
  while (SkipToKeyword(s_, std::array{kw_.End})) {
    Next();
    if (Kind() == TLexemKind::lkIdent && Lex().Text == name) break;
    // In the body only the chart's own end is followed by a name: another name is its end
    // misspelt ("end if", "end loop" and "end case" of actions are keywords).
    if (Kind() == TLexemKind::lkIdent) {
      // The end of an action's statement mistyped, as the statement compiler tells it.
      const std::string statement = NearKeyword(Lex().Text, {"if", "loop", "case"});
      if (!statement.empty()) {
        const int n = statement == "if" ? 7 : statement == "loop" ? 9 : 20;
        throw qxlcException(std::string(model::StmMessages(n)) + ": \"end " + statement +
                            "\" expected");
      }
      throw qxlcException(EndNameMessage(Lex().Text, name, cls_.Name->Value));
    }
  }
  if (Kind() == TLexemKind::lkIdent && Lex().Text == name) Next();
  if (Kind() != TLexemKind::lkSemicolon) ErrorExpected(msgSemicolon);
  Next();
}

void TBehaviorReader::CompileBChart() {
  const std::string name = ChartName();
  const TTextPlace namePlace = Here();
  TQXBPtr<model::TqxBChart> chart;
  const bool main = name == kMainChart;
  if (main) {
    chart = core::LoadQXBObj<model::TqxBChart>(&base_, cls_.mainBC);
  } else {
    chart = model::FindNamedItem<model::TqxBChart>(*cls_.LBC, name);
  }
  if (!chart) ErrorName(msgUndeclared, name);
  std::string superName;
  TTextPlace superPlace;
  ChartTail(superName, superPlace);
  if (!superName.empty() && !main) {
    TFoundBehavior inherited;
    if (auto parent = cls_.GetParentClass()) {
      inherited = FindInChain(base_, *parent, superName, TBehaviorKind::Chart);
    }
    if (core::IsNilObjId(inherited.Ref)) {
      PointAt(superPlace);
      ErrorName(msgUndeclared, superName);
    }
    chart->Ancestor = inherited.Ref;
    if (inherited.Obj->Base() == &base_) {
      chart->InitNode = static_cast<model::TBChart&>(*inherited.Obj).InitNode;
    }
    chart->Store();
  }
  SkipComments();
  // The main chart has its local states and functions as every chart has.
  const std::int32_t localsFrom = s_.LexemLine();
  LocalItems(*chart, 1, chart.get());
  // Local initial values that depend on each other in a cycle have no value: refused at the
  // line that declares the cycle's first local (at the chart's name when it cannot be found).
  if (std::string cycle; model::CheckLocalInitCycle(*chart, cycle)) {
    const std::size_t from = cycle.find(": ");
    const std::string first = from == std::string::npos
                                  ? std::string()
                                  : cycle.substr(from + 2, cycle.find(" => ", from) - from - 2);
    std::int32_t pos = 0, line = 0;
    if (s_.FindDeclaredName(first, localsFrom, s_.LexemLine(), pos, line))
      s_.SetLexemPlace(first, pos, line);
    else
      PointAt(namePlace);
    throw qxlcException(cycle);
  }
  // Nodes and transitions declare no names: one scope of the class and the chart's locals serves
  // the whole body.
  model::TideBehavVarProc vp(cls_, *chart);
  // Comments may stand between the nodes and transitions.
  for (SkipComments(); !Is(kw_.End); SkipComments()) {
    if (Is(kw_.Node) || Is(kw_.Initial)) {
      CompileNode(*chart, vp, false);
    } else if (Is(kw_.Transition)) {
      CompileTransition(*chart, vp, false);
    } else if (Is(kw_.Override)) {
      Next();
      if (Is(kw_.Node)) {
        CompileNode(*chart, vp, true);
      } else if (Is(kw_.Transition)) {
        CompileTransition(*chart, vp, true);
      } else {
        Error(msgInvalidBehavior);
      }
    } else if (Is(kw_.Pragma)) {
      ChartPragma(*chart);
    } else {
      if (Kind() != TLexemKind::lkIdent) Error(msgInvalidBehavior);
      throw qxlcException(UnknownWordMessage(
          Lex().Text, "chart \"" + chart->Name->Value + "\"",
          "node, transition, override, pragma or end",
          {"node", "initial", "transition", "override", "pragma", "end"}, s_.NextWord()));
    }
  }
  chart->Store();
  EndName(chart->Name->Value, cls_.Name->Value);
}

void TBehaviorReader::CompileNode(model::TqxBChart& chart, model::TideBehavVarProc& vp,
                                  bool override) {
  core::TVarProcessorScope scope(&vp);
  bool initial = false;
  TTextPlace initialAt;
  if (Is(kw_.Initial)) {
    initial = true;
    initialAt = Here();
    Next();
    if (!Is(kw_.Node)) Error(msgInvalidNode);
  }
  Next();
  const std::string name = Identifier();
  // A chart starts at one node: a second one written "initial" would silently take the first
  // one's place.
  if (initial) {
    if (!initialPlace_.Text.empty()) {
      PointAt(initialAt);
      throw qxlcException(SecondInitialNodeMessage(name, initialPlace_.Text));
    }
    initialPlace_ = Here();
  }
  auto node = core::MakeQXBObj<model::TBChartNode>(&base_);
  node->Name->Value = name;
  if (!override) {
    if (chart.FindNode(name, 4)) ErrorName(msgRedeclared, name);
  } else {
    auto inherited = chart.FindNode(name, 1);
    if (!inherited) ErrorName(msgUndeclared, name);
    node->Ancestor = inherited->Id();
    node->PnmX = inherited->PnmX;
    node->PnmY = inherited->PnmY;
    inherited->EdInf->CopyTo(*node->EdInf);
    initial = initial || inherited->Id() == chart.InitNode ||
              (chart.Name->Value == kMainChart && name == "Init");
  }
  node->Insert();
  Next();
  std::int32_t attr = 0;
  for (SkipComments(); Kind() != TLexemKind::lkSemicolon; SkipComments()) {
    if (Is(kw_.Do)) {
      Next();
      const std::string behavior = Identifier();
      TFoundBehavior found = FindInChain(base_, cls_, behavior, TBehaviorKind::Continuous);
      if (core::IsNilObjId(found.Ref)) {
        found = FindInChain(base_, cls_, behavior, TBehaviorKind::Chart);
      }
      if (core::IsNilObjId(found.Ref)) ErrorName(msgUndeclared, behavior);
      if (found.Obj->Base() == &base_ && dynamic_cast<model::TBChart*>(found.Obj.get()) &&
          !model::IsMainChartName(found.Obj->Name->Value)) {
        run_.push_back({found.Ref, Here()});
      }
      node->DoBehavior = found.Ref;
      attr |= model::atDo;
      Next();
    } else if (Is(kw_.Entry) || Is(kw_.Exit)) {
      const bool entry = Is(kw_.Entry);
      Next();
      if (!Is(kw_.Actions)) KeywordExpected(msgActions, {"actions"});
      Next();
      Actions(vp, entry ? *node->EntryActions : *node->ExitActions);
      attr |= entry ? model::atEntry : model::atExit;
    } else {
      MissingSemicolonOr(msgInvalidNode, "a part of a node", {"do", "entry", "exit"},
                         "do, entry, exit or \";\"");
    }
  }
  if (override) node->Attr = attr != 0 ? attr : model::atOverride;
  node->Store();
  chart.NL->AddLastItem(*node);
  if (initial) chart.InitNode = node->Id();
  Next();
}

TObjId TBehaviorReader::NodeReference(model::TqxBChart& chart) {
  Next();
  const std::string name = Identifier();
  auto node = chart.FindNode(name, 4);
  if (!node) ErrorName(msgUndeclared, name);
  Next();
  return node->Id();
}

TQXBPtr<core::TExpression> TBehaviorReader::Expression(TTextPlace& at) {
  Next();
  at = Here();
  core::TExpProcessor parser(&base_);
  TQXBPtr<core::TExpression> e = parser.Parse(s_, 0);
  if (!e && CommentInsideExpression()) throw qxlcException(kMsgExpressionComment);
  // A word after the expression that is a slip of the next part's keyword ("gaurd").
  static const std::vector<std::string> kParts = {"after", "when", "guard", "actions"};
  if (!e && !Suggested(kParts).empty()) {
    WordError(std::string(core::ExpMessages(0)), "a part of a transition", kParts, "");
  }
  if (!e) throw qxlcException(parser.ErrorText());
  return e;
}

TObjId TBehaviorReader::TypedExpression(core::TExpTypeSet types, int msg) {
  TTextPlace at;
  auto e = Expression(at);
  if (!types.Contains(e->ResultType())) {
    PointAt(at);
    ErrorExpected(msg);
  }
  e->Insert();
  return e->Id();
}

void TBehaviorReader::CompileTransition(model::TqxBChart& chart, model::TideBehavVarProc& vp,
                                        bool override) {
  core::TVarProcessorScope scope(&vp);
  auto transition = core::MakeQXBObj<model::TTransition>(&base_);
  Next();
  if (Kind() == TLexemKind::lkIdent) {
    const std::string name = Lex().Text;
    if (!override) {
      if (chart.FindTransition(name, 4)) ErrorName(msgRedeclared, name);
    } else {
      auto inherited = chart.FindTransition(name, 1);
      if (!inherited) ErrorName(msgUndeclared, name);
      transition->Ancestor = inherited->Id();
    }
    transition->Name->Value = name;
    Next();
  } else {
    // "Tr_" and the next number, past every name the chart already has (its own and inherited).
    std::int64_t n = chart.Transitions->Count() + 1;
    while (chart.FindTransition("Tr_" + std::to_string(n), 4)) ++n;
    transition->Name->Value = "Tr_" + std::to_string(n);
  }
  if (Is(kw_.From)) transition->Source = NodeReference(chart);
  if (Is(kw_.To)) transition->Target = NodeReference(chart);
  transition->Insert();
  std::int32_t attr = 0;
  for (SkipComments(); Kind() != TLexemKind::lkSemicolon; SkipComments()) {
    if (Is(kw_.After)) {
      transition->After = TypedExpression(core::NumberTypes, msgNumeric);
      attr |= model::atEvent;
    } else if (Is(kw_.When)) {
      TTextPlace at;
      auto e = Expression(at);
      const auto* ref = dynamic_cast<const core::TVarRef*>(e.get());
      if (e->ResultType() == core::TExpType::booleanET) {
        e->Insert();
        transition->When = e->Id();
      } else if (ref != nullptr && ref->Variable() != nullptr &&
                 e->ResultType() == core::TExpType::signalET) {
        transition->WhenSignal = ref->Variable()->Id();
      } else {
        PointAt(at);
        ErrorExpected(msgBooleanOrSignal);
      }
      attr |= model::atEvent;
    } else if (Is(kw_.Guard)) {
      transition->Guard = TypedExpression(core::TExpTypeSet{core::TExpType::booleanET}, msgBoolean);
      attr |= model::atGuard;
    } else if (Is(kw_.Actions)) {
      Next();
      if (core::IsNilObjId(transition->WhenSignal)) {
        Actions(vp, *transition->Actions);
      } else {
        // The signal's parameters are names of the actions: "<signal>.<parameter>".
        model::TideBehavVarProc signalScope(cls_, chart);
        signalScope.AddSignalParams(transition->WhenSignal);
        core::TVarProcessorScope pushed(&signalScope);
        Actions(signalScope, *transition->Actions);
      }
      attr |= model::atActions;
    } else {
      MissingSemicolonOr(msgInvalidTransition, "a part of a transition",
                         {"after", "when", "guard", "actions", "from", "to"},
                         "after, when, guard, actions or \";\"");
    }
  }
  if (override) transition->Attr = attr != 0 ? attr : model::atOverride;
  transition->Store();
  chart.Transitions->AddLastItem(*transition);
  Next();
}

void TBehaviorReader::Actions(core::TVarProcessor& vp, core::TqxbList& list) {
  if (Kind() != TLexemKind::lkLBrace) ErrorExpected(msgLBrace);
  s_.ClearLexem();
  model::TAlgStmProc statements(&vp);
  statements.ReturnAllowed = false;
  if (!statements.Compile(list, s_)) {
    // The last statement of the list lacks its ";" (but for a statement whose "end" is
    // missing, which its own message tells).
    if (Kind() == TLexemKind::lkRBrace && statements.ErrorText.find("\"end ") == std::string::npos)
      ExpectSemicolon();
    if (CommentInsideExpression()) throw qxlcException(kMsgExpressionComment);
    throw qxlcException(statements.ErrorText);
  }
  s_.ReadLexem();
  if (Kind() != TLexemKind::lkRBrace) ErrorExpected(msgRBrace);
  Next();
}

}  // namespace

void InheritInitialNodes(TqxlCompiler& c) {
  model::TqxlBase& base = c.Base();
  std::vector<TQXBPtr<model::TBChart>> charts;
  auto classes = model::OwnCursor(*base.CL);
  while (classes && !classes->Eof()) {
    if (c.Terminated()) return;
    auto cls = core::MakeQXBObj<model::TDevClass>(&base);
    classes->NextItem(*cls);
    auto walk = model::OwnCursor(*cls->LBC);
    while (walk && !walk->Eof()) {
      auto chart = core::MakeQXBObj<model::TBChart>(&base);
      walk->NextItem(*chart);
      charts.push_back(std::move(chart));
    }
  }
  // Each round settles the charts one step further down a chain of extended charts.
  for (bool changed = true; changed && !c.Terminated();) {
    changed = false;
    for (auto& chart : charts) {
      if (!core::IsNilObjId(chart->InitNode) || core::IsNilObjId(chart->Ancestor) ||
          base.ExtObjectById(chart->Ancestor) != nullptr ||
          model::StoredSchemaClass(base, chart->Ancestor) != &model::TBChart::kClass) {
        continue;
      }
      const TObjId inherited = core::LoadQXBObj<model::TBChart>(&base, chart->Ancestor)->InitNode;
      if (core::IsNilObjId(inherited)) continue;
      chart->InitNode = inherited;
      auto nodes = model::OwnCursor(*chart->NL);
      while (nodes && !nodes->Eof()) {
        auto node = core::MakeQXBObj<model::TBChartNode>(&base);
        nodes->NextItem(*node);
        if (node->Ancestor == inherited) chart->InitNode = node->Id();
      }
      chart->Store();
      changed = true;
    }
  }
}

std::function<void(TqxlCompiler&)> AddBehaviorReaders(
    const TQxlKeywords& keywords, TClassItemReaders& items,
    std::array<TChartPragmaReader, 2> chartPragma) {
  auto pragmas = std::make_shared<std::array<TChartPragmaReader, 2>>(std::move(chartPragma));
  auto run = std::make_shared<TChartsRun>();
  auto on = [pragmas, run](int pass, void (TBehaviorReader::*op)()) {
    return [pragmas, run, pass, op](TqxlCompiler& c, model::TideDevClass& cls) {
      // Pass 1 of a run (a Retry starts one) forgets what an earlier run noted.
      if (pass == 0) run->clear();
      (TBehaviorReader(c, cls, (*pragmas)[pass], *run).*op)();
    };
  };
  items.Behavior[0][keywords.Continuous] = on(0, &TBehaviorReader::DeclareContinuous);
  items.Behavior[1][keywords.Continuous] = on(1, &TBehaviorReader::CompileContinuous);
  items.Behavior[0][keywords.BChart] = on(0, &TBehaviorReader::DeclareBChart);
  items.Behavior[1][keywords.BChart] = on(1, &TBehaviorReader::CompileBChart);
  return [run](TqxlCompiler& c) {
    TChartsRun noted;
    noted.swap(*run);
    InheritInitialNodes(c);
    if (c.Terminated()) return;
    model::TqxlBase& base = c.Base();
    for (const TChartRun& r : noted) {
      auto chart = core::LoadQXBObj<model::TBChart>(&base, r.Chart);
      if (!core::IsNilObjId(chart->InitNode)) continue;
      // A chart extending one of a library takes its initial node from there.
      if (!core::IsNilObjId(chart->Ancestor) && base.ExtObjectById(chart->Ancestor) != nullptr)
        continue;
      c.Scanner().SetLexemPlace(r.Place.Text, r.Place.Pos, r.Place.Line);
      throw qxlcException(model::NoInitialNodeMessage(chart->Name->Value));
    }
  };
}

}  // namespace compiler
