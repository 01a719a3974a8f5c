// Continuous behaviours: the message tables, one equation's compiler and text, and the
// behaviour's deletion, text, parser and editing as text. The checks are in cb_check.cpp.
// Model layer (unit cb_obj).
#include "model/functions/cb_obj.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/store/qxbase.h"
#include "model/functions/fun_impl.h"
#include "model/functions/qx_fun.h"
#include "model/functions/qxl_fun.h"
#include "model/names/ide_anal.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "model/statements/ide_obj.h"

namespace model {

using core::TExpression;
using core::TExpType;
using core::TLexemKind;
using core::TObjId;
using core::TQXBPtr;
using fun_impl::LoadAs;
using fun_impl::LoadItems;

namespace {

// Error(n) shows entry n - 1, so the order is fixed by the numbers used in the parsing methods. A
// new message belongs at the end, with the count raised to match.
constexpr std::string_view kEquationMessages[kEquationMessageCount] = {
    "Invalid differential equation",
    "Invalid algebraic equation",
    "Invalid formula",
    "Invalid time-lag equation",
    "Identifier expected",
    "Unknown identifier =>",
    "Output, state or local state variable expected",
    "Integrated variable must have \"double\" or \"vector\" type",
    "This variable already used in the left part of equation",
    "Type mismatch",
    "This algebraic equation contains no variables !",
    "This is not a formula, but an algebraic equation",
    "Invalid equation",
    "\"=\" expected",
};

// This table has its own numbering, used by CheckError and CheckErrorName: 1 means something
// different here than in kEquationMessages. The per-kind checks and the behaviour's parser share
// it.
constexpr std::string_view kEquationCheckMessages[kEquationCheckMessageCount] = {
    "Only output or state variable can be used in the left part of a differential equation",
    "Type mismatch",
    "Invalid expression in the right part",
    "Differentiated variable must have DOUBLE or VECTOR type",
    "Invalid algebraic equation",
    "Invalid formula",
    "This is not a formula, but an algebraic equation",
    "Expected: \"continuous behavior class <identifier> is\"",
    "Indentifier redeclared",
    "Illegal item",
    "Undeclared identifier",
    "Only output or state variable can be unknown variable",
    "\";\" expected",
    "Number of the unrestriked variables is less than number of the algebraic equations",
    "Number of the unrestriked variables is more than number of the algebraic equations",
    "Variable is not unrestriked",
    "Invalid unknown variable",
};

// Expression parser flags of the right parts.
constexpr std::int32_t kFlagsPlain = 0;
constexpr std::int32_t kFlagsFormula = 48;  // a conditional or an iteration may be the value

bool IsStateOrOutput(const core::TQXBObj* obj) {
  return dynamic_cast<const TState*>(obj) != nullptr ||
         dynamic_cast<const TOutput*>(obj) != nullptr;
}

// Equations show their text wherever elements are displayed; one whose behaviour or class does
// not load (a damaged base) shows its name, as before the unit was there.
const bool kEquationTextInstalled = [] {
  // The initialiser of this constant installs the hook before any call reaches the unit. The
  // lambda loads the equation anew as a TideEquation by its id, since the object passed in may be
  // of the base class, which lacks GetText.
  SetEquationTextHook([](TEquation& eq) {
    try {
      if (auto ide = fun_impl::LoadNew<TideEquation>(*eq.Base(), eq.Id())) return ide->GetText();
    } catch (const std::exception&) {
    }
    return eq.Name->Value;
  });
  return true;
}();

}  // namespace

std::string_view EquationMessages(int n) {
  // Numbers start at 1. One outside the table gives "?", whereas EquationCheckMessages gives an
  // empty text.
  if (n < 1 || n > kEquationMessageCount) return "?";
  return kEquationMessages[n - 1];
}

std::string_view EquationCheckMessages(int n) {
  if (n < 1 || n > kEquationCheckMessageCount) return {};
  return kEquationCheckMessages[n - 1];
}

// ---- TideEquation -------------------------------------------------------------------------------

TideEquation::TideEquation(core::TQXBase* base) : TEquation(base) {}

TideEquation::~TideEquation() = default;

// With a shared processor BeginScope and EndScope leave the expression system's stack alone. The
// caller must therefore have made varProc current itself, and keep it alive for as long as this
// equation uses it.
void TideEquation::SetVarProc(TideBehavVarProc* varProc) {
  VarProc = varProc;
  SharedVarProc = true;
}

void TideEquation::Error(int n) const {
  std::string msg(EquationMessages(n));
  // Messages containing "=>" are completed with the current lexeme, as in: Unknown identifier
  // =>"foo". That is why the parsers put the name's lexeme back before raising error 6. Outside
  // Compile there is no scanner and the text stays as it is.
  if (msg.find("=>") != std::string::npos && Scanner != nullptr) {
    msg += "\"" + Scanner->Lexem().Text + "\"";
  }
  throw TEqException(msg);
}

// The "=" is only looked at and stays the current lexeme; ParseRight drops it. The argument n is
// the message for anything other than "=" or ":=".
void TideEquation::ExpectEqual(int n) const {
  const TLexemKind kind = Scanner->Lexem().Kind;
  if (kind == TLexemKind::lkEqual) return;
  // An assignment's ":=" where the equation's "=" belongs.
  Error(kind == TLexemKind::lkAssign ? 14 : n);
}

// Behavior comes first because the class is found through its owner. What is already loaded is
// kept, so repeated calls cost nothing.
void TideEquation::LoadScopeObjects() {
  if (!Behavior) {
    Behavior = fun_impl::LoadNew<TideContinuous>(*Base(), Owner);
    if (!Behavior) throw TEqException("Invalid continuous behavior");
  }
  if (!DevClass) {
    DevClass = fun_impl::LoadClass(*Base(), Behavior->Owner);
    if (!DevClass) throw TEqException("Invalid class");
  }
}

// Does nothing when a processor is set, shared or from an earlier call. Otherwise it builds one
// over the loaded class and behaviour and pushes it, which EndScope has to undo.
void TideEquation::BeginScope() {
  if (VarProc != nullptr) return;
  LoadScopeObjects();
  ownVarProc_ = std::make_unique<TideBehavVarProc>(*DevClass, *Behavior);
  VarProc = ownVarProc_.get();
  TExpression::PushVarProcessor(VarProc);
}

void TideEquation::EndScope() {
  // The test makes EndScope harmless without an open scope, and leaves a shared processor to its
  // owner.
  if (SharedVarProc || VarProc == nullptr) return;
  TExpression::PopVarProcessor();
  // The processor goes after it has been popped and before the behaviour and class it was built
  // on, so nothing is left pointing at a destroyed object.
  ownVarProc_.reset();
  VarProc = nullptr;
  Behavior = nullptr;
  DevClass = nullptr;
}

std::string TideEquation::GetText() {
  BeginScope();
  // The destructor closes the scope on every way out. Without it, an exception from loading an
  // expression would leave this equation's processor on the stack.
  struct TEnd {
    TideEquation* eq;
    ~TEnd() { eq->EndScope(); }
  } end{this};
  // A part that is missing or does not load shows as "?", so the equation can still be displayed.
  std::string left = "?";
  if (!core::IsNilObjId(LeftPart)) {
    if ((Base()->GetObjType(LeftPart) & 0x7F) == core::otExpression) {
      if (auto e = LoadKeptExpression(Base(), LeftPart)) left = e->GetText();
    } else if (auto var = LoadAs<core::TQXBObj>(*Base(), LeftPart)) {
      // The current processor supplies the name as it is written in this scope; the plain name
      // serves only when none is active.
      core::TVarProcessor* vp = TExpression::VarProcessor();
      left = vp != nullptr ? vp->VarName(var.get()) : fun_impl::NameOf(var.get());
    }
  }
  std::string s;
  // The forms are those that Compile recognises: "0 = x - y", "d( x )/dt = v" and "y = 2". The
  // computed left text is not used for an algebraic equation.
  switch (Kind) {
    case kEqAlgebraic:
      s = "0";
      break;
    case kEqDifferential:
      s = "d( " + left + " )/dt";
      break;
    default:
      s = left;
  }
  std::string right = "?";
  if (auto e = LoadKeptExpression(Base(), RightPart)) right = e->GetText();
  return s + " = " + right;
}

core::TQXBPtr<TExpression> TideEquation::ParseRight(std::int32_t flags) {
  // The current lexeme is still the "=" that ExpectEqual accepted. It is cleared so that the
  // expression begins with what follows.
  Scanner->ClearLexem();
  TQXBPtr<TExpression> e = Parser->Parse(*Scanner, flags);
  if (!e) throw TEqException(Parser->ErrorText());
  if (dynamic_cast<core::TIfExpression*>(e.get()) != nullptr) TExpression::Error(25);
  return e;
}

// The old expression is deleted before its id is overwritten, as nothing would refer to it
// afterwards. The callers come here last, once the new right part has passed their tests.
void TideEquation::PutRight(TExpression& right) {
  if (!core::IsNilObjId(RightPart)) TExpression::DeleteExpression(Base(), RightPart);
  right.Insert();
  RightPart = right.Id();
}

void TideEquation::ParseDifferential() {
  core::TScaner& sc = *Scanner;
  auto expect = [&](bool ok, int n) {
    if (!ok) Error(n);
  };
  expect(sc.Lexem().Text == "d", 1);
  sc.NextLexem();
  expect(sc.Lexem().Kind == TLexemKind::lkLParen, 1);
  sc.NextLexem();
  expect(sc.Lexem().Kind == TLexemKind::lkIdent, 5);
  // The name is looked up only after the whole head has been read, so a malformed head is reported
  // before an unknown name. The lexeme is kept to point the message back at the name.
  const std::string name = sc.Lexem().Text;
  const core::TLexem nameLexem = sc.Lexem();
  sc.NextLexem();
  expect(sc.Lexem().Kind == TLexemKind::lkRParen, 1);
  sc.NextLexem();
  expect(sc.Lexem().Kind == TLexemKind::lkSlash, 1);
  sc.NextLexem();
  expect(sc.Lexem().Text == "dt", 1);
  sc.NextLexem();
  ExpectEqual(1);
  core::TQXBObj* var = VarProc->FindVariable(name);
  if (var == nullptr || dynamic_cast<TPhaseVar*>(var) == nullptr) {
    sc.Lexem() = nameLexem;
    Error(6);
  }
  if (!IsStateOrOutput(var)) Error(7);
  // The static_cast relies on the dynamic_cast test above, which has already refused anything that
  // is not a TPhaseVar.
  const auto* pv = static_cast<TPhaseVar*>(var);
  if (pv->TypeCode != kTypeDouble && pv->TypeCode != kTypeVector) Error(8);
  if (LeftPartTaken(var->Id())) Error(9);
  LeftPart = var->Id();
  TQXBPtr<TExpression> right = ParseRight(kFlagsPlain);
  const core::TTypeDefPtr def = VarProc->VarTypeDef(var);
  if (!right->IsCompatible(ModelTypeToExpType(pv->TypeCode), def.get()))
    throw TEqException(TypeMismatchText(right->ResultTypeDef().get(), def.get()));
  PutRight(*right);
}

// OtherLeftParts, if supplied, answers from a ready set; otherwise the behaviour's equations are
// loaded one by one, leaving out this equation so that it can be compiled again with the same left
// side.
bool TideEquation::LeftPartTaken(TObjId varId) {
  if (OtherLeftParts != nullptr) return OtherLeftParts->count(varId) != 0;
  return Behavior->HasEquationFor(Id(), varId);
}

void TideEquation::ParseAlgebraic() {
  core::TScaner& sc = *Scanner;
  if (sc.Lexem().Text != "0") Error(2);
  sc.NextLexem();
  ExpectEqual(2);
  TQXBPtr<TExpression> right = ParseRight(kFlagsPlain);
  const TExpType type = right->ResultType();
  if (!IsAlgebraicType(type)) Error(10);
  if (type == TExpType::vectorET || type == TExpType::matrixET) {
    const core::TTypeDefPtr def = right->ResultTypeDef();
    if (!def || def->Rows() <= 0) Error(10);
  }
  if (!core::IsNilObjId(RightPart)) {
    // The id is set to nil along with the deletion, so that PutRight does not try to delete the
    // same expression a second time.
    TExpression::DeleteExpression(Base(), RightPart);
    RightPart = core::NilObjId;
  }
  if (TFormulaAnalyser::ExprVariables(right.get()).empty()) Error(11);
  PutRight(*right);
  // A nil left part is what CheckAlgebraic demands. It also clears a variable left from an earlier
  // text of the equation.
  LeftPart = core::NilObjId;
}

// Accepts three left sides: a name such as y, an element such as v[2], and a port of an inner
// instance such as p.q. Each branch sets var, and the tests behind the switch then treat all three
// alike. LeftPart becomes the variable's id, or for an element the id of its stored expression.
void TideEquation::ParseFormula() {
  core::TScaner& sc = *Scanner;
  core::TQXBObj* var = nullptr;           // the variable on the left
  TQXBPtr<TExpression> element;           // the left side when it is an element
  bool throughInstance = false;           // the name is a port of an inner instance
  const core::TLexem nameLexem = sc.Lexem();
  switch (sc.Lexem().Kind) {
    case TLexemKind::lkIdent:
      var = VarProc->FindVariable(sc.Lexem().Text);
      sc.NextLexem();
      break;
    case TLexemKind::lkIdentIndexed: {
      // An element left side, as the text of an element formula is written.
      element = Parser->Parse(sc, core::kParseEqualEnds);
      if (!element) throw TEqException(Parser->ErrorText());
      auto* indexed = dynamic_cast<core::TVarIndexed*>(element.get());
      if (indexed == nullptr) Error(3);
      // For an element, the kind and duplicate tests below are applied to the vector or matrix it
      // belongs to.
      var = indexed->Variable();
      sc.ReadLexem();
      break;
    }
    case TLexemKind::lkIdentQualified: {
      const std::string first = sc.Lexem().Text;
      // If the part before the dot names no instance of the class, var stays null and the common
      // test below reports an unknown identifier.
      if (!core::IsNilObjId(DevClass->FindInstanceId(first))) {
        Parser->SetScaner(&sc);
        var = Parser->ParseQualified();
        if (var == nullptr) throw TEqException(Parser->ErrorText());
        throughInstance = true;
      }
      sc.ReadLexem();
      break;
    }
    default:
      Error(3);
  }
  if (var == nullptr || dynamic_cast<TPhaseVar*>(var) == nullptr) {
    sc.Lexem() = nameLexem;
    Error(6);
  }
  const bool input = dynamic_cast<TInput*>(var) != nullptr;
  // An input may be set only through an inner instance. The class's own inputs are refused with
  // message 7, the same rule that CheckFormula applies to stored equations.
  if (!IsStateOrOutput(var) && !(throughInstance && input)) Error(7);
  // LeftPartTaken compares ids of left parts as stored. A formula for v[1] is stored under its
  // expression's id, so it does not block v[2], while an equation for the whole of v does.
  if (LeftPartTaken(var->Id())) Error(9);
  ExpectEqual(3);
  TQXBPtr<TExpression> right = ParseRight(kFlagsFormula);
  if (element) {
    if (!right->IsCompatible(element->ResultType(), nullptr)) Error(10);
  } else {
    const core::TTypeDefPtr def = VarProc->VarTypeDef(var);
    if (!right->IsCompatible(VarProc->VarType(var), def.get()))
      throw TEqException(TypeMismatchText(right->ResultTypeDef().get(), def.get()));
  }
  if (element) {
    // The expression has no id to refer to until it has been inserted, so this precedes the
    // assignment to LeftPart.
    element->Insert();
    LeftPart = element->Id();
  } else {
    LeftPart = var->Id();
  }
  // Refuses x = x + 1 before the right part is stored. The exception also takes back an element
  // inserted just above, because Compile has not yet committed its level.
  if (right->DependsOn(var)) Error(12);
  PutRight(*right);
}

// Reads one equation from the scanner and stores it. Owner must be set beforehand, as the
// behaviour is loaded through it. For a new equation an index of 1 or more gives its place in the
// list and a smaller one appends it; for an existing equation index has no effect.
bool TideEquation::Compile(int index, core::TScaner& scanner) {
  Scanner = &scanner;
  Parser = std::make_unique<core::TExpProcessor>(Base());
  struct TEnd {
    TideEquation* eq;
    ~TEnd() {
      eq->Scanner = nullptr;
      eq->Parser.reset();
      eq->EndScope();
    }
  } end{this};
  // Changes to the base count only after Commit at the end; any exception before that drops them.
  // Being declared after the guard, the level is closed first, while the scope is still open.
  core::TTempLevelScope level(*Base());
  BeginScope();
  // BeginScope returns early when the processor is shared and then loads nothing, but Behavior and
  // DevClass are needed further on in either case.
  LoadScopeObjects();
  scanner.ReadLexem();
  // Only an equation without a kind is classified by its first lexeme: "d" means differential, the
  // integer 0 algebraic, any other name a formula. A plain "d" is tested before the general name,
  // so it is read as the start of d(x)/dt. A kind set beforehand is kept, and the text must follow
  // its form.
  if (Kind == '\0') {
    const core::TLexem& lex = scanner.Lexem();
    if (lex.Text == "d" && lex.Kind == TLexemKind::lkIdent) {
      Kind = kEqDifferential;
    } else if (lex.Text == "0" && lex.Kind == TLexemKind::lkInteger) {
      Kind = kEqAlgebraic;
    } else if (lex.Kind == TLexemKind::lkIdent || lex.Kind == TLexemKind::lkIdentQualified ||
               lex.Kind == TLexemKind::lkIdentIndexed) {
      Kind = kEqFormula;
    } else {
      Error(13);
    }
  }
  switch (Kind) {
    case kEqDifferential:
      ParseDifferential();
      break;
    case kEqAlgebraic:
      ParseAlgebraic();
      break;
    case kEqFormula:
      ParseFormula();
      break;
    default:
      Error(13);
  }
  if (core::IsNilObjId(Id())) {
    Insert();
    if (index >= 1) {
      Behavior->Equations->InsertItemAt(*this, index);
    } else {
      Behavior->Equations->AddLastItem(*this);
    }
  } else {
    Store();
  }
  level.Commit();
  return true;
}

// ---- TideContinuous: deletion -------------------------------------------------------------------

void TideContinuous::Delete() {
  // The parts are deleted through this object's lists, so they have to go while the behaviour's
  // own record still exists.
  DeleteParts();
  TCFunction::Delete();
}

// The equations go first and the local variables last: a stored expression is deleted by loading
// its tree, which fails (and leaves its records behind) once a local function or variable it
// names is gone.
void TideContinuous::DeleteParts() {
  // Runs before the first deletion, so that an exception raised here leaves the behaviour whole.
  CheckContents();
  core::TOwnsItemsScope owning(true);
  Equations->DeleteAllItems();
  // Unknowns only refers to variables that belong to the class or to LocalVars, so its entries are
  // removed from the list and the variables themselves are not deleted here.
  Unknowns->RemoveAllItems();
  for (auto& fun : fun_impl::LoadItemsNew<TideAlgFunction>(*LocalFuns)) fun->DeleteParts();
  LocalFuns->DeleteAllItems();
  fun_impl::DeleteVariables(*LocalVars);
}

void TideContinuous::CheckContents() {
  for (auto& fun : fun_impl::LoadItemsNew<TideAlgFunction>(*LocalFuns)) {
    TideStatement::CheckListParts(*fun->Body);
  }
}

void TideContinuous::ClearParts() { DeleteParts(); }

bool TideContinuous::HasEquationFor(TObjId exceptId, TObjId varId) {
  for (auto& eq : fun_impl::LoadItemsNew<TEquation>(*Equations)) {
    // Compares the stored left part directly; formulas for single elements hold an expression id
    // there and do not count as equations for the variable.
    if (eq->Id() != exceptId && eq->LeftPart == varId) return true;
  }
  return false;
}

// ---- TideContinuous: text -----------------------------------------------------------------------

std::vector<std::string> TideContinuous::GetText() {
  // Writes the behaviour in the order that ParseText reads: head, comment, state variables, local
  // functions, body, find list and closing name. A change to the layout here needs its counterpart
  // there.
  std::vector<std::string> lines;
  core::TQXBPtr<TqxDevClass> cls = fun_impl::LoadClass(*Base(), Owner);
  if (!cls) throw TideException("Invalid class");
  TideBehavVarProc vp(*cls, *this);
  // Makes vp current for the whole text. The equations below are given the same vp as a shared
  // processor and do not push it themselves.
  core::TVarProcessorScope current(&vp);
  lines.push_back("continuous behavior class " + Name->Value + " is");
  for (const std::string& line : Comment->Lines) lines.push_back("-- " + line);
  auto vars = LoadItems<TPhaseVar>(*LocalVars);
  if (!vars.empty()) {
    lines.push_back("state");
    for (auto& v : vars) lines.push_back("  " + TideVar::DeclarationText(*v));
  }
  for (auto& fun : fun_impl::LoadItemsNew<TideAlgFunction>(*LocalFuns)) {
    fun->SetScope(cls.get(), this);
    const std::vector<std::string> text = fun->GetText();
    // The first line of a function stays at the margin and the others move in by two spaces.
    for (std::size_t k = 0; k < text.size(); ++k) lines.push_back(k == 0 ? text[k] : "  " + text[k]);
  }
  lines.push_back("body");
  for (auto& eq : fun_impl::LoadItemsNew<TideEquation>(*Equations)) {
    eq->SetVarProc(&vp);
    lines.push_back("  " + eq->GetText() + ";");
  }
  auto unknowns = LoadItems<core::TQXBObj>(*Unknowns);
  if (!unknowns.empty()) {
    // Two unknowns a and b give "  find a,b;". Without unknowns the line is left out altogether.
    std::string find = "  find ";
    for (std::size_t k = 0; k < unknowns.size(); ++k) {
      if (k > 0) find += ",";
      find += vp.VarName(unknowns[k].get());
    }
    lines.push_back(find + ";");
  }
  lines.push_back("end " + Name->Value + ";");
  return lines;
}

void TideContinuous::AddTextTo(std::vector<std::string>& lines) {
  for (std::string& line : GetText()) lines.push_back(std::move(line));
}

// ---- TideContinuous: parsing --------------------------------------------------------------------

void TideContinuous::CheckError(int n) { throw std::runtime_error(std::string(EquationCheckMessages(n))); }

void TideContinuous::CheckErrorName(int n, const std::string& name) {
  throw std::runtime_error(std::string(EquationCheckMessages(n)) + ": \"" + name + "\"");
}

bool TideContinuous::IsKeyword(const core::TScaner& scanner, std::int32_t number) const {
  // A negative number matches no lexeme, so a keyword the scanner does not know cannot be taken
  // for another one.
  return number >= 0 && scanner.Lexem().Kind == TLexemKind::lkKeyword &&
         scanner.Lexem().Value == number;
}

namespace {

// Comment tokens are passed over.
void SkipComments(core::TScaner& scanner) {
  scanner.ReadLexem();
  while (scanner.Lexem().Kind == TLexemKind::lkComment) scanner.NextLexem();
}

}  // namespace

// Reads declarations until the next keyword and leaves that keyword current, because ParseText
// uses it to choose what comes next.
void TideContinuous::ParseStates(core::TScaner& scanner, TideBehavVarProc& vp) {
  scanner.NextLexem();
  TVarDefProc decl(Base(), &scanner);
  for (;;) {
    SkipComments(scanner);
    for (auto& v : decl.ParseDeclaration(TState::kClass)) {
      // The variable must have its record before it is linked into LocalVars. It is handed to vp
      // last, since the move empties v; from then on later declarations and equations can find it
      // by name.
      if (core::IsNilObjId(v->Id())) {
        v->Insert();
      } else {
        v->Store();
      }
      LocalVars->AddLastItem(*v);
      vp.AddVariable(std::move(v));
    }
    if (scanner.Lexem().Kind == TLexemKind::lkSemicolon) scanner.NextLexem();
    SkipComments(scanner);
    if (scanner.Lexem().Kind == TLexemKind::lkKeyword) return;
    if (scanner.Lexem().Kind != TLexemKind::lkIdent) CheckError(10);
  }
}

void TideContinuous::ParseLocalFunction(core::TScaner& scanner, TideBehavVarProc& vp,
                                        TqxDevClass& cls) {
  auto fun = core::MakeQXBObj<TideAlgFunction>(Base());
  TFunCompiler compiler(&cls, this, nullptr, fun.get());
  // The function is compiled before it is linked into the list and made known to vp, so text
  // further down can call it, and a failed compilation adds nothing to LocalFuns.
  compiler.CompileFromScanner(scanner);
  LocalFuns->AddLastItem(*fun);
  vp.AddFunction(std::move(fun));
}

void TideContinuous::ParseFind(core::TScaner& scanner, TideBehavVarProc& vp) {
  scanner.NextLexem();
  // "find;" with no names is accepted and adds no unknowns.
  if (scanner.Lexem().Kind == TLexemKind::lkSemicolon) {
    scanner.NextLexem();
    return;
  }
  for (;;) {
    if (scanner.Lexem().Kind != TLexemKind::lkIdent) CheckError(10);
    const std::string name = scanner.Lexem().Text;
    core::TQXBObj* var = vp.FindVariable(name);
    if (var == nullptr || dynamic_cast<TPhaseVar*>(var) == nullptr) CheckErrorName(11, name);
    if (!IsStateOrOutput(var)) CheckErrorName(12, name);
    Unknowns->AddLastItem(*var);
    scanner.NextLexem();
    if (scanner.Lexem().Kind == TLexemKind::lkSemicolon) {
      scanner.NextLexem();
      return;
    }
    if (scanner.Lexem().Kind != TLexemKind::lkComma) CheckError(10);
    // After a comma the loop demands another name, so "find x,;" ends with the "Illegal item"
    // message.
    scanner.NextLexem();
  }
}

void TideContinuous::ParseText(core::TScaner& scanner) {
  // The old contents are deleted before the new text is read, so a caller needs a surrounding
  // temporary level to get them back after an error. ApplyText opens one.
  ClearParts();
  core::TQXBPtr<TqxDevClass> cls = fun_impl::LoadClass(*Base(), Owner);
  if (!cls) throw TideException("Invalid class");
  TideBehavVarProc vp(*cls, *this);
  core::TVarProcessorScope current(&vp);
  using core::TScaner;
  // The keyword numbers are looked up here, before the first IsKeyword call that compares with
  // them.
  kw_.End = TScaner::KeywordIndex("END");
  kw_.Is = TScaner::KeywordIndex("IS");
  kw_.Function = TScaner::KeywordIndex("FUNCTION");
  kw_.Procedure = TScaner::KeywordIndex("PROCEDURE");
  kw_.Class = TScaner::KeywordIndex("CLASS");
  kw_.Extends = TScaner::KeywordIndex("EXTENDS");
  kw_.State = TScaner::KeywordIndex("STATE");
  kw_.Behavior = TScaner::KeywordIndex("BEHAVIOR");
  kw_.Body = TScaner::KeywordIndex("BODY");
  kw_.Continuous = TScaner::KeywordIndex("CONTINUOUS");
  kw_.Find = TScaner::KeywordIndex("FIND");

  // Head.
  SkipComments(scanner);
  if (!IsKeyword(scanner, kw_.Continuous)) CheckError(8);
  scanner.NextLexem();
  if (!IsKeyword(scanner, kw_.Behavior)) CheckError(8);
  scanner.NextLexem();
  if (!IsKeyword(scanner, kw_.Class)) CheckError(8);
  scanner.NextLexem();
  if (scanner.Lexem().Kind != TLexemKind::lkIdent) CheckError(8);
  Name->Value = scanner.Lexem().Text;
  // The name is tested before it is stored. Until then it is changed in memory only, which
  // ApplyText repairs by loading the object again.
  if (!vp.CheckNewIdent(*this)) CheckErrorName(9, Name->Value);
  Name->Store();
  scanner.NextLexem();
  if (!IsKeyword(scanner, kw_.Is)) CheckError(8);
  scanner.NextLexem();

  // The comment lines right after the head.
  std::vector<std::string> comment;
  while (scanner.Lexem().Kind == TLexemKind::lkComment) {
    // Takes off the "--" and one space, the reverse of what GetText adds: "--  a" is kept as " a",
    // so further indentation survives a round trip. The min keeps substr within a text shorter
    // than two characters.
    std::string text = scanner.Lexem().Text.substr(std::min<std::size_t>(2, scanner.Lexem().Text.size()));
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    comment.push_back(std::move(text));
    scanner.NextLexem();
  }

  // Declarations.
  for (;;) {
    // Only the comment lines directly behind the head are kept. Those between declarations, and
    // likewise those in the body, are skipped and do not return when the text is written again.
    SkipComments(scanner);
    if (IsKeyword(scanner, kw_.Body)) break;
    if (IsKeyword(scanner, kw_.State)) {
      ParseStates(scanner, vp);
    } else if (IsKeyword(scanner, kw_.Function) || IsKeyword(scanner, kw_.Procedure)) {
      ParseLocalFunction(scanner, vp, *cls);
    } else {
      CheckError(10);
    }
  }
  scanner.NextLexem();

  // Body.
  for (;;) {
    SkipComments(scanner);
    if (IsKeyword(scanner, kw_.End)) break;
    if (IsKeyword(scanner, kw_.Find)) {
      ParseFind(scanner, vp);
      continue;
    }
    auto eq = core::MakeQXBObj<TideEquation>(Base());
    eq->SetVarProc(&vp);
    // Compile loads the behaviour through Owner, so it must be set first. Index 0 appends, which
    // keeps the equations in the order of the text.
    eq->Owner = Id();
    eq->Compile(0, scanner);
    scanner.ReadLexem();
    if (scanner.Lexem().Kind != TLexemKind::lkSemicolon) CheckError(13);
    scanner.NextLexem();
  }

  // The behaviour as stored, with the text's comment, checked.
  Load();
  if (core::IsNilObjId(Comment->Id())) Comment->Insert();
  // The lines wait in a local variable until now because Load reads the object back from its
  // record, which does not yet have the new comment.
  Comment->Lines = std::move(comment);
  {
    TErrorList errors;
    if (!Check(errors)) {
      const TErrorInfo& first = *errors.front();
      // The entry of the behaviour often only groups its findings, so the first child's message is
      // preferred and the entry's own text serves when there are no children.
      throw std::runtime_error(first.Children.empty() ? first.Msg : first.Children.front()->Msg);
    }
  }
  // The balance is demanded here even if the BalanceCheck switch is off and Check has skipped it.
  // With no algebraic equation the find list is not examined.
  const int algebraic = AlgebraicCount();
  if (algebraic >= 1) {
    const int unknowns = Unknowns->Count();
    if (algebraic > unknowns) CheckError(14);
    if (algebraic < unknowns) CheckError(15);
    TObjList candidates = UnknownCandidates();
    // Equal counts do not prove that the names fit. Each one must occur in an algebraic equation
    // and have no differential equation or formula of its own; otherwise it is named in message
    // 16.
    for (auto& u : LoadItems<core::TQXBObj>(*Unknowns)) {
      const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                      [&](const auto& c) { return c->Id() == u->Id(); });
      if (!listed) CheckErrorName(16, fun_impl::NameOf(u.get()));
    }
  }

  // The closing name.
  scanner.NextLexem();
  // The body loop stopped on END without consuming it, so the step above moves to the name. It
  // must equal the name in the head exactly, including case.
  if (scanner.Lexem().Kind != TLexemKind::lkIdent || scanner.Lexem().Text != Name->Value) {
    CheckError(10);
  }
  scanner.NextLexem();
  if (scanner.Lexem().Kind != TLexemKind::lkSemicolon) CheckError(13);
  scanner.NextLexem();
  Store();
}

// ---- TideContinuous: editing as text ------------------------------------------------------------

int TideContinuous::ApplyText(std::vector<std::string>& lines, std::string& errorText) {
  core::TStringArrayScaner scanner(0xC000);
  scanner.SetSource(lines);
  int result = kApplyAccepted;
  try {
    // The inner try lies inside the level, so a parsing error is caught while the scanner position
    // is still meaningful. The outer one catches failures of the level itself and reports them at
    // position 1.
    core::TTempLevelScope level(*Base());
    try {
      Load();
      ParseText(scanner);
      level.Commit();
      errorText.clear();
    } catch (const std::exception& e) {
      errorText = e.what();
      const std::int32_t pos =
          scanner.Lexem().Pos > 0 ? scanner.Lexem().Pos : scanner.Position();
      // The caller gets the place of the error: the current lexeme's position if it is positive,
      // otherwise the scanner's own, and at least 1.
      result = std::max<std::int32_t>(pos, 1);
    }
  } catch (const std::exception& e) {
    errorText = e.what();
    result = 1;
  }
  if (result != kApplyAccepted) {
    // The level is gone: the image in memory is read back from the record.
    try {
      // A failure to load again is swallowed on purpose, so that the caller still receives the
      // error that spoiled the text.
      Load();
    } catch (const std::exception&) {
    }
  }
  return result;
}

bool TideContinuous::EditAsText(std::vector<std::string>& lines) {
  const TShellServices& services = ShellServices();
  // Applying a text replaces all parts, so the user is asked first if there is anything to lose.
  // Any answer but Yes ends the edit before the editor opens.
  if (LocalVars->Count() + LocalFuns->Count() + Equations->Count() >= 1) {
    const platform::TMsgAnswer answer =
        services.Messages->Show(std::string(kClearQuestion), std::string(kClearCaption),
                                platform::TMsgButtons::YesNo, platform::TMsgIcon::Question);
    if (answer != platform::TMsgAnswer::Yes) return false;
  }
  TTextEditRequest request;
  request.Caption = std::string(kEditorCaption) + Name->Value;
  request.EditLines = &lines;
  // The lambda holds this and the request holds the address of lines. Both stay valid because
  // ShowModal returns before this method does.
  request.ApplyFunc = [this](std::vector<std::string>& edited, std::string& errorText) {
    return ApplyText(edited, errorText);
  };
  request.ApplyUnchanged = true;
  request.KeywordHighlight = true;
  request.KeywordUnderline = true;
  request.SmartTabs = true;
  if (services.Editor->ShowModal(request) != kEditAccepted) return false;
  Store();
  // A reload is posted only when a controller is attached and the text was accepted; a cancelled
  // edit has returned above.
  if (Controller() != nullptr) services.Reload->PostReload(Controller());
  return true;
}

}  // namespace model
