// The class unit writer: one class per continuous behaviour, with its equations, formulas and
// right parts.
#include "generator/writers/gen_class.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "core/lang/qx_exp_nodes.h"
#include "generator/core/gen_order.h"
#include "generator/core/gen_varproc.h"
#include "generator/writers/gen_class_util.h"
#include "generator/writers/gen_rout.h"
#include "model/functions/cb_obj.h"
#include "model/names/ide_anal.h"

namespace generator {

using core::TExpType;

namespace {

using TEqList = std::vector<model::TEquation*>;

// The equations of a behaviour by kind, in list order; the lists borrow from All.
struct TSplitEquations {
  std::vector<core::TQXBPtr<model::TEquation>> All;
  TEqList Diff, Alg, Formulas;
};

void SplitEquations(model::TCFunction& cf, TSplitEquations& s) {
  for (TObjPtr& e : ListObjects(*cf.Equations)) {
    auto eq = core::QXBObjCast<model::TEquation>(std::move(e));
    if (!eq) continue;
    if (eq->Kind == model::kEqDifferential) s.Diff.push_back(eq.get());
    if (eq->Kind == model::kEqAlgebraic) s.Alg.push_back(eq.get());
    if (eq->Kind == model::kEqFormula) s.Formulas.push_back(eq.get());
    s.All.push_back(std::move(eq));
  }
}

// One formula per equation (owners borrowed).
void AddFormulas(model::TFormulaAnalyser& analyser, const TEqList& eqs) {
  for (model::TEquation* eq : eqs) analyser.AddFormula(eq, eq->LeftPart, eq->RightPart);
}

// What a part of a right part is in double arithmetic (RealText): not expressible, a real
// computed at run time, a real literal, an integer literal.
enum class TRealForm { None, Real, RealLiteral, IntLiteral };

bool IsLiteralForm(TRealForm f) { return f == TRealForm::RealLiteral || f == TRealForm::IntLiteral; }

// Which parts RealText writes in double arithmetic: those of a right part, or those of a value
// computed as the model is built.
enum class TRealParts { RightPart, SetUp };

// The built-ins whose Pascal functions (qx_pdf) take each argument as a double and return a
// double: a call of one computes the same from an argument in double arithmetic as from the
// variant the argument is otherwise, which the call converts to that double.
bool IsDoubleBuiltin(std::int32_t n) {
  switch (n) {
    case core::kBuiltinSqrt:
    case core::kBuiltinSin:
    case core::kBuiltinCos:
    case core::kBuiltinTg:
    case core::kBuiltinCtg:
    case core::kBuiltinExp:
    case core::kBuiltinLn:
    case core::kBuiltinLg:
    case core::kBuiltinDeg:
    case core::kBuiltinRad:
    case core::kBuiltinArcSin:
    case core::kBuiltinArcCos:
    case core::kBuiltinArcTg:
    case core::kBuiltinPi:
    case core::kBuiltinSh:
    case core::kBuiltinCh:
    case core::kBuiltinTh:
    case core::kBuiltinArSh:
    case core::kBuiltinArCh:
    case core::kBuiltinArTh:
      return true;
    default:
      return false;
  }
}

// Nesting deeper than this is left to the variant form.
constexpr int kMaxRealDepth = 200;

// Appends `e` as a Pascal expression of type double: the four arithmetic operators and the
// negation on reals, written with a parenthesis pair per operation so that the tree's order is
// kept; every other part of real type is its own (variant) text converted by _Real. The values are
// the same as the variant operators give: those compute every operation on reals in double, and
// take an integer operand as the real of its value. An operation of two literals is refused, so
// that the Pascal compiler folds no constants in a precision of its own, and so is one of two
// integers (integer arithmetic in the variant form). A real literal that is no double is typed as
// the double the evaluator reads, so that no operation on it is done in extended precision.
// Without `out`, only the form is told and no text is made.
//
// With `parts` SetUp (a value computed once as the model is built), the calls of the built-ins
// whose Pascal functions take doubles and return a double are written with their arguments in
// double arithmetic too, and of every other part only a variable's read is taken (converted by
// _Real); any other part leaves the whole text to the variant form.
TRealForm RealText(const core::TExpression* e, std::string* out, int depth,
                   TRealParts parts = TRealParts::RightPart) {
  if (e == nullptr || depth > kMaxRealDepth) return TRealForm::None;
  if (const auto* lit = As<const core::TLiteral>(e)) {
    const TExpType kind = lit->Kind();
    if (core::RealTypes.Contains(kind)) {
      if (out != nullptr) *out += lit->PascalOperandText();
      return TRealForm::RealLiteral;
    }
    if (kind == TExpType::byteET || kind == TExpType::shortET || kind == TExpType::intET) {
      if (out != nullptr) *out += lit->GetText();
      return TRealForm::IntLiteral;
    }
    return TRealForm::None;
  }
  if (const auto* op = As<const core::TOpResult>(e)) {
    const std::uint8_t o = op->Operation();
    const char* sign = o == core::kOpAdd        ? "+"
                       : o == core::kOpSubtract ? "-"
                       : o == core::kOpMultiply ? "*"
                       : o == core::kOpDivide   ? "/"
                                                : nullptr;
    if (sign == nullptr) return TRealForm::None;
    std::string l, r;
    if (op->Left() == nullptr) {
      if (o != core::kOpSubtract) return TRealForm::None;
      const TRealForm rf = RealText(op->Right(), out != nullptr ? &r : nullptr, depth + 1, parts);
      if (rf == TRealForm::None) return TRealForm::None;
      if (out != nullptr) *out += "(-" + r + ")";
      return rf;
    }
    const TRealForm lf = RealText(op->Left(), out != nullptr ? &l : nullptr, depth + 1, parts);
    if (lf == TRealForm::None) return TRealForm::None;
    const TRealForm rf = RealText(op->Right(), out != nullptr ? &r : nullptr, depth + 1, parts);
    if (rf == TRealForm::None || (IsLiteralForm(lf) && IsLiteralForm(rf))) return TRealForm::None;
    if (out != nullptr) *out += "(" + l + sign + r + ")";
    return TRealForm::Real;
  }
  if (parts == TRealParts::SetUp) {
    if (const auto* call = As<const core::TFunCall>(e)) {
      if (!IsDoubleBuiltin(call->Number())) return TRealForm::None;
      std::string args;
      for (std::size_t k = 0; k < call->ArgCount(); ++k) {
        std::string a;
        if (RealText(call->Arg(k), out != nullptr ? &a : nullptr, depth + 1, parts) ==
            TRealForm::None) {
          return TRealForm::None;
        }
        args += (k == 0 ? "" : ",") + a;
      }
      if (out != nullptr) {
        core::TVarProcessor* vp = core::TExpression::VarProcessor();
        if (vp == nullptr) return TRealForm::None;
        *out += vp->BuiltinCodeName(call->Number(), static_cast<std::int32_t>(call->ArgCount()));
        if (call->ArgCount() != 0) *out += "(" + args + ")";
      }
      return TRealForm::Real;
    }
    if (As<const core::TVarRef>(e) == nullptr) return TRealForm::None;
  }
  if (!core::RealTypes.Contains(e->ResultType())) return TRealForm::None;
  if (out != nullptr) *out += "_Real(" + e->GetText() + ")";
  return TRealForm::Real;
}

// A right part's Pascal text: in double arithmetic when it computes on reals or is one real (a
// variable, a call; no variant temporaries), else the expression's own text.
std::string RightPartText(const core::TExpression& e) {
  std::string real;
  if (RealText(&e, &real, 0) == TRealForm::Real) return real;
  return e.GetText();
}

// A differential equation's right part that RightPartText writes in double arithmetic is a
// function returning a double (the evaluation takes it without a variant in between); any other
// returns a variant.
bool IsRealRightPart(model::TEquation& eq) {
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(eq.Base(), eq.RightPart);
  return e && RealText(e.get(), nullptr, 0) == TRealForm::Real;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// `text` (RealText's) with each real variable's value read from its slot: "_Real(<path>.V.V)",
// the path a chain of identifiers, becomes "_Rd(_RealSlot(<path>.V))", which makes no variant.
std::string ReadRealsFromSlots(const std::string& text) {
  static const std::string kReal = "_Real(";
  static const std::string kTail = ".V.V";
  std::string out;
  std::size_t i = 0;
  for (;;) {
    const std::size_t at = text.find(kReal, i);
    if (at == std::string::npos) break;
    const std::size_t from = at + kReal.size();
    std::size_t to = from;
    while (to < text.size() && (IsIdentChar(text[to]) || text[to] == '.')) ++to;
    const bool variable = (at == 0 || !IsIdentChar(text[at - 1])) && to < text.size() &&
                          text[to] == ')' && to - from > kTail.size() &&
                          IsIdentChar(text[from]) &&
                          text.compare(to - kTail.size(), kTail.size(), kTail) == 0 &&
                          text[to - kTail.size() - 1] != '.';
    out.append(text, i, at - i);
    if (variable) {
      out += "_Rd(_RealSlot(" + text.substr(from, to - from - 2) + "))";
      i = to + 1;
    } else {
      out += kReal;
      i = from;
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

// A reference to a real's slot (named "_rs<k>", a PDouble) rather than to a value object.
bool IsSlotReference(const std::string& name) { return name.compare(0, 3, "_rs") == 0; }

// `text` with its reads of the values of the owner's variables ("<owner>.<path>.V.V", the path
// a chain of identifiers) made through references of the behaviour's own ("<reference>.V"; a
// reference is set to "<owner>.<path>.V", the variable's value object). A real read in double
// arithmetic ("_Real(<owner>.<path>.V.V)") is read from its slot among the reals' doubles
// ("_Rd(<reference>)", the reference set to "_RealSlot(<owner>.<path>.V)"), without the value
// object. `references` gains the references the text needs that it does not hold yet, and
// `bySource` (the name of each of `references` by what it is set to) with them. Quoted text is
// left alone.
std::string ReadThroughReferences(const std::string& text, const std::string& owner,
                                  std::vector<std::pair<std::string, std::string>>& references,
                                  std::unordered_map<std::string, std::string>& bySource) {
  std::string out;
  const std::string head = owner + ".";
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] == '\'') {
      std::size_t j = text.find('\'', i + 1);
      if (j == std::string::npos) j = n - 1;
      out.append(text, i, j - i + 1);
      i = j + 1;
      continue;
    }
    if (text.compare(i, head.size(), head) == 0 &&
        (i == 0 || (!IsIdentChar(text[i - 1]) && text[i - 1] != '.'))) {
      std::vector<std::string> parts;
      std::size_t j = i + head.size();
      bool dangling = false;
      for (;;) {
        const std::size_t from = j;
        while (j < n && IsIdentChar(text[j])) ++j;
        if (j == from) {
          dangling = true;
          break;
        }
        parts.push_back(text.substr(from, j - from));
        if (j < n && text[j] == '.') {
          ++j;
          continue;
        }
        break;
      }
      if (!dangling && parts.size() >= 3 && parts[parts.size() - 1] == "V" &&
          parts[parts.size() - 2] == "V") {
        std::string source = owner;
        for (std::size_t k = 0; k + 2 < parts.size(); ++k) source += "." + parts[k];
        source += ".V";
        static const std::string kReal = "_Real(";
        const bool real = j < n && text[j] == ')' && out.size() >= kReal.size() &&
                          out.compare(out.size() - kReal.size(), kReal.size(), kReal) == 0 &&
                          (out.size() == kReal.size() ||
                           !IsIdentChar(out[out.size() - kReal.size() - 1]));
        if (real) source = "_RealSlot(" + source + ")";
        std::string& name = bySource[source];
        if (name.empty()) {
          name = (real ? "_rs" : "_rv") + std::to_string(references.size());
          references.emplace_back(name, source);
        }
        if (real) {
          out.erase(out.size() - kReal.size());
          out += "_Rd(" + name + ")";
          i = j + 1;
        } else {
          out += name + ".V";
          i = j;
        }
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

// A real right part that reads nothing but real slots through references ("_Rd(_rs<k>)"), the
// four operators, parentheses and number literals, written as the body of a function of the slot
// pointers it reads alone: "_Rd(R^[j])" reads the j-th of `refs`, the numbers k of the
// behaviour's references in the order the text first reads them. The evaluation then calls it
// on a compact copy of those pointers, without the behaviour object. False for any other text,
// which stays a method of the behaviour.
bool SlotRefsForm(const std::string& text, std::string& out, std::vector<std::size_t>& refs) {
  static const std::string kRead = "_Rd(_rs";
  out.clear();
  refs.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (text.compare(i, kRead.size(), kRead) == 0) {
      std::size_t j = i + kRead.size();
      const std::size_t from = j;
      while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      if (j == from || j >= n || text[j] != ')') return false;
      const std::size_t k = std::stoul(text.substr(from, j - from));
      std::size_t at = std::find(refs.begin(), refs.end(), k) - refs.begin();
      if (at == refs.size()) refs.push_back(k);
      out += "_Rd(R^[" + std::to_string(at) + "])";
      i = j + 1;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.' ||
                       ((text[j] == '+' || text[j] == '-') &&
                        (text[j - 1] == 'E' || text[j - 1] == 'e')))) {
        ++j;
      }
      out.append(text, i, j - i);
      i = j;
      continue;
    }
    if (IsIdentChar(c)) {
      std::size_t j = i;
      while (j < n && IsIdentChar(text[j])) ++j;
      // A real literal that is no double is typed as one: "double(<literal>)".
      if (text.compare(i, j - i, "double") != 0) return false;
      out += "double";
      i = j;
      continue;
    }
    if (std::strchr("+-*/() ", c) == nullptr) return false;
    out += c;
    ++i;
  }
  return !refs.empty();
}

}  // namespace

std::string SetUpRealText(core::TQXBase* base, core::TObjId id) {
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(base, id);
  if (!e || !core::RealTypes.Contains(e->ResultType())) return {};
  std::string real;
  if (RealText(e.get(), &real, 0, TRealParts::SetUp) != TRealForm::Real) return {};
  real = ReadRealsFromSlots(real);
  if (real.find("_Real(") != std::string::npos) return {};
  return real;
}

TClassUnitWriter::TRenderedRightPart TClassUnitWriter::RenderRightPart(model::TEquation& eq,
                                                                      TRenderedBehaviour* b) {
  TRenderedRightPart r;
  TFlagScope values(set_.ValueMode, true);
  core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(eq.Base(), eq.RightPart);
  r.type = e ? e->ResultType() : TExpType::nullET;
  if (!e) return r;
  // The nested functions of this right part alone (any still to be written are kept aside).
  std::vector<std::string> pendingFunctions = std::move(core::TFunCall::GeneratedFunctions());
  std::vector<core::TExpression::TPartFunction> pendingParts =
      std::move(core::TExpression::PartFunctions());
  core::TFunCall::GeneratedFunctions().clear();
  core::TExpression::PartFunctions().clear();
  {
    core::TExpSplitScope split;
    r.text = RightPartText(*e);
  }
  r.functions = std::move(core::TFunCall::GeneratedFunctions());
  r.parts = std::move(core::TExpression::PartFunctions());
  core::TFunCall::GeneratedFunctions() = std::move(pendingFunctions);
  core::TExpression::PartFunctions() = std::move(pendingParts);
  if (b == nullptr) return r;
  const std::string owner = "_" + ci_;
  r.text = ReadThroughReferences(r.text, owner, b->references, b->referenceBySource);
  for (std::string& f : r.functions) {
    f = ReadThroughReferences(f, owner, b->references, b->referenceBySource);
  }
  for (core::TExpression::TPartFunction& f : r.parts) {
    f.body = ReadThroughReferences(f.body, owner, b->references, b->referenceBySource);
  }
  return r;
}

const std::vector<TDependence>& TClassUnitWriter::InOutFormulas(
    model::TCFunction& cf, const std::vector<model::TEquation*>& formulas) {
  std::optional<std::vector<TDependence>>& kept = rendered_[cf.Id()].inOut;
  if (kept) return *kept;
  model::TFormulaAnalyser analyser;
  AddFormulas(analyser, formulas);
  std::vector<TObjPtr> inputs = gen_.LinkEndInputs(*cls_);
  std::vector<core::TQXBObj*> raw;
  for (const TObjPtr& in : inputs) raw.push_back(in.get());
  std::vector<TDependence> deps;
  InOutDependencies(analyser, raw, deps);
  kept = std::move(deps);
  return *kept;
}

bool TClassUnitWriter::RealRightPart(model::TEquation& eq) {
  if (const auto at = realRightParts_.find(eq.Id()); at != realRightParts_.end()) return at->second;
  const bool real = IsRealRightPart(eq);
  realRightParts_.emplace(eq.Id(), real);
  return real;
}

TgenBehavVarProc& TClassUnitWriter::BehaviourScope(model::TBehavior& b) {
  std::unique_ptr<TgenBehavVarProc>& vp = behaviourScopes_[b.Id()];
  if (!vp) vp = std::make_unique<TgenBehavVarProc>(set_, *cls_, b);
  return *vp;
}

std::string TClassUnitWriter::EquationText(model::TEquation& eq, model::TCFunction& cf) {
  core::TExpDialectScope model(core::TExpDialect::Model);
  auto ide = core::MakeQXBObj<model::TideEquation>(eq.Base());
  ide->SetId(eq.Id());
  ide->Load();
  // An equation of another behaviour names through a scope of its own.
  if (ide->Owner != cf.Id() || cf.Owner != cls_->Id() || eq.Base() != cls_->Base()) {
    return ide->GetText();
  }
  TgenBehavVarProc& vp = BehaviourScope(cf);
  return ModelNamed(vp, [&] {
    ide->SetVarProc(&vp);
    return ide->GetText();
  });
}

void TClassUnitWriter::WriteCBehaviourDecl(model::TCFunction& cf, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(cf);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const std::string cfName = set_.GetPlainName(&cf);
  TSplitEquations eqs;
  SplitEquations(cf, eqs);
  w.WriteLn("//****************************** " + cf.Name->Value);
  w.NewLine();
  w.WriteLn("type");
  w.IncIndent();
  w.WriteLn(cfName + " = // " + cf.Name->Value);
  w.WriteLn("class (emCFunction)");
  w.WriteLn("public");
  w.IncIndent();
  w.WriteLn("constructor Create(D: emElement; G: emBChartNode); reintroduce;");
  w.WriteLn("class function _New(D: emElement; G: emBChartNode): Pointer; override;");
  w.WriteLn("destructor  Destroy; override;");
  if (gen_.Options().DebugInfo) {
    if (!eqs.Formulas.empty()) w.WriteLn("function    FormulaToStr(i: integer): ansistring; override;");
    if (!eqs.Diff.empty()) w.WriteLn("function    DiffEquToStr(i: integer): ansistring; override;");
    if (!eqs.Alg.empty()) w.WriteLn("function    AlgEquToStr(i: integer): ansistring; override;");
  }
  w.DecIndent();
  w.WriteLn("protected");
  w.IncIndent();
  std::vector<std::string> forwards;
  std::vector<std::string> scratch;
  WriteLocalDecls(cf, vp, w, forwards, scratch);
  behaviourScratch_.push_back(std::move(scratch));
  // The right parts, rendered now so that the references they read through are declared.
  TRenderedBehaviour& rendered = rendered_[cf.Id()];
  for (model::TEquation* eq : eqs.Diff) rendered.rightParts[eq->Id()] = RenderRightPart(*eq, &rendered);
  for (model::TEquation* eq : eqs.Alg) rendered.rightParts[eq->Id()] = RenderRightPart(*eq, &rendered);
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    w.WriteLn("function _DE" + std::to_string(i) + "_RP: " + RightPartType(*eqs.Diff[i]) + ";");
  }
  for (std::size_t i = 0; i < eqs.Alg.size(); ++i) {
    w.WriteLn("function _AE" + std::to_string(i) + "_RP: variant;");
  }
  w.WriteLn("procedure Formulas;");
  const std::size_t inOut = InOutFormulas(cf, eqs.Formulas).size();
  for (std::size_t i = 0; i < inOut; ++i) w.WriteLn("procedure Formula_" + std::to_string(i) + ";");
  w.DecIndent();
  w.WriteLn("private");
  w.WriteLn(" _" + ci_ + ": " + ci_ + ";");
  for (const auto& r : rendered.references) {
    w.WriteLn(" " + r.first + (IsSlotReference(r.first) ? ": PDouble;" : ": emValue;"));
  }
  w.WriteLn("end {" + cf.Name->Value + "};");
  w.NewLine();
  for (const std::string& f : forwards) w.WriteLn(f + " forward;");
}

void TClassUnitWriter::WriteFormula(model::TEquation& eq, std::vector<std::string>& lines) {
  TFlagScope values(set_.ValueMode, true);
  std::string v = "?";
  if (core::TQXBPtr<core::TExpression> right =
          model::LoadKeptExpression(eq.Base(), eq.RightPart)) {
    if (auto* ife = As<core::TIfExpression>(right.get())) {
      for (std::string& l : ife->PascalStatements()) lines.push_back(std::move(l));
      v = "_work";
    } else if (auto* it = As<core::TIteration>(right.get())) {
      for (std::string& l : it->PascalStatements()) lines.push_back(std::move(l));
      v = "_mwork";
    } else {
      v = right->GetText();
    }
  }
  if (!core::IsNilObjId(eq.LeftPart) &&
      (eq.Base()->GetObjType(eq.LeftPart) & 0x7F) == core::otExpression) {
    core::TQXBPtr<core::TExpression> left = model::LoadKeptExpression(eq.Base(), eq.LeftPart);
    auto* ix = As<core::TVarIndexed>(left.get());
    if (ix == nullptr || ix->Variable() == nullptr || ix->Index1() == nullptr) {
      throw TGenError("Invalid variable in the left part of the formula");
    }
    std::string b = set_.GetName(ix->Variable());
    if (const auto dot = b.rfind('.'); dot != std::string::npos) b.erase(dot);
    std::string index = ix->Index1()->GetText();
    if (ix->Index2() != nullptr) {
      index += "," + ix->Index2()->GetText();
    } else if (auto* var = As<model::TPhaseVar>(ix->Variable()); var && var->TypeCode == 9) {
      index += ",1";
    }
    lines.push_back(b + "._V[" + index + "]:=" + v + ";");
    lines.push_back(b + ".ChangeValueNtf;");
    return;
  }
  TObjPtr left = LoadObject(eq.Base(), eq.LeftPart);
  if (!left || !Is<model::TPhaseVar>(left.get())) {
    throw TGenError("Invalid variable in the left part of the formula");
  }
  lines.push_back(set_.GetName(left.get()) + " := " + v + ";");
}

void TClassUnitWriter::WriteCBehaviourBody(model::TCFunction& cf, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(cf);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const bool debug = gen_.Options().DebugInfo;
  const std::string cfName = set_.GetPlainName(&cf);
  TSplitEquations eqs;
  SplitEquations(cf, eqs);
  std::vector<core::TQXBPtr<model::TEquation>> matchedOwn;
  std::vector<TObjPtr> unknowns = ListObjects(*cf.Unknowns);
  if (!unknowns.empty() || !eqs.Alg.empty()) {
    auto ide = core::MakeQXBObj<model::TideContinuous>(cf.Base());
    ide->SetId(cf.Id());
    ide->Load();
    try {
      if (!ide->MatchUnknowns(&matchedOwn)) throw TGenError("Invalid algebraic equations");
    } catch (const TGenError&) {
      throw;
    } catch (const std::exception& e) {
      throw TGenError(e.what());
    }
  }
  TEqList matched;
  for (const auto& eq : matchedOwn) matched.push_back(eq.get());
  w.WriteLn("//****************************** " + cf.Name->Value);
  w.NewLine();
  w.NewLine();
  TRenderedBehaviour& rendered = rendered_[cf.Id()];
  // The differential equations whose right parts also have the form of a function of their slot
  // references alone (SlotRefsForm): those functions, and the references each reads.
  std::vector<std::vector<std::size_t>> slotRefs(eqs.Diff.size());
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    const auto found = rendered.rightParts.find(eqs.Diff[i]->Id());
    std::string body;
    if (found == rendered.rightParts.end() || !RealRightPart(*eqs.Diff[i]) ||
        !SlotRefsForm(found->second.text, body, slotRefs[i])) {
      slotRefs[i].clear();
      continue;
    }
    const std::string name = cfName + "_DE" + std::to_string(i) + "_RR";
    w.WriteLn("function " + name + "(R: PRealRefs): double;");
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + body + ";");
    w.WriteLn("end {" + name + "};");
    w.NewLine();
  }
  // Without local state variables nothing in the constructor can fail but on a fault of memory,
  // which ends the run: it goes without the frame that would free a half-made behaviour, which
  // each behaviour made (at the first entry into its node) would pay for.
  const bool plainCreate = ListObjects(*cf.LocalVars).empty();
  if (plainCreate) w.WriteLn("{$implicitexceptions off}");
  w.WriteLn("constructor " + cfName + ".Create(D: emElement; G: emBChartNode);");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("inherited Create(D,G);");
  w.WriteLn("_Id:='" + QuoteString(cf.Name->Value) + "';");
  if (HasLines(*cf.Comment)) w.WriteLn("_Comm:='" + QuoteString(FirstLine(*cf.Comment)) + "...';");
  w.WriteLn("_" + ci_ + ":=" + ci_ + "(Pointer(_Dev));");
  for (const auto& r : rendered.references) w.WriteLn(r.first + ":=" + r.second + ";");
  WriteLocalVarCreation(cf, w);
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    TObjPtr left = LoadObject(eqs.Diff[i]->Base(), eqs.Diff[i]->LeftPart);
    const std::string head = "_DEL.Add(emDEquation.";
    const std::string args = "(D," + Name(left.get()) + ",_DE" + std::to_string(i) + "_RP";
    if (!slotRefs[i].empty()) {
      std::string list;
      for (std::size_t k : slotRefs[i]) list += (list.empty() ? "_rs" : ",_rs") + std::to_string(k);
      w.WriteLn(head + "CreateRefs" + args + ",@" + cfName + "_DE" + std::to_string(i) + "_RR,[" +
                list + "]));");
      continue;
    }
    const char* create = RealRightPart(*eqs.Diff[i]) ? "CreateReal" : "Create";
    w.WriteLn(head + create + args + "));");
  }
  for (std::size_t i = 0; i < matched.size() && i < unknowns.size(); ++i) {
    w.WriteLn("AddEquation(emEquation.Create(D," + Name(unknowns[i].get()) + ",_AE" +
              std::to_string(i) + "_RP));");
  }
  // Formulas that depend on link-end inputs go to their own routines.
  const std::vector<TDependence>& deps = InOutFormulas(cf, eqs.Formulas);
  TEqList recordEqs;
  for (const TDependence& d : deps) {
    for (model::TEquation* eq : eqs.Formulas) {
      if (eq->Id() == d.OwnerId) recordEqs.push_back(eq);
    }
  }
  TEqList remaining;
  for (model::TEquation* eq : eqs.Formulas) {
    const bool taken = std::any_of(deps.begin(), deps.end(),
                                   [&](const TDependence& d) { return d.OwnerId == eq->Id(); });
    if (!taken) remaining.push_back(eq);
  }
  if (!remaining.empty()) w.WriteLn("_SBS:=Formulas;");
  for (std::size_t i = 0; i < deps.size(); ++i) {
    std::string list;
    for (const TObjPtr& in : deps[i].Inputs) list += (list.empty() ? "" : ",") + Name(in.get());
    w.WriteLn("AddInOutFormula(" + (deps[i].Var ? Name(deps[i].Var.get()) : std::string("nil")) +
              ",Formula_" + std::to_string(i) + ",[" + list + "]);");
  }
  w.DecIndent();
  w.WriteLn("end {Create};");
  if (plainCreate) w.WriteLn("{$implicitexceptions on}");
  w.NewLine();
  WriteNew(cfName, w);
  w.WriteLn("destructor  " + cfName + ".Destroy;");
  w.WriteLn("begin");
  w.IncIndent();
  if (cf.LocalVars->Count() > 0) WriteLocalVarDestruction(cf, w);
  w.WriteLn("inherited Destroy;");
  w.DecIndent();
  w.WriteLn("end {Destroy};");
  w.NewLine();
  w.WriteLn("{ bodyes of the local functions and procedures }");
  if (nextScratch_ < behaviourScratch_.size()) AppendLines(w, behaviourScratch_[nextScratch_++]);
  int j = -1;
  for (std::size_t i = 0; i < recordEqs.size(); ++i) {
    ++j;
    w.NewLine();
    w.WriteLn("procedure " + cfName + ".Formula_" + std::to_string(j) + ";");
    std::vector<std::string> lines;
    {
      core::TExpSplitScope split;
      WriteFormula(*recordEqs[i], lines);
    }
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    w.IncIndent();
    if (debug) w.WriteLn("_Fi:=" + std::to_string(j) + ";");
    AppendLines(w, lines);
    if (debug) w.WriteLn("_Fi:=-1;");
    w.DecIndent();
    w.WriteLn("end {Formula_" + std::to_string(j) + "};");
  }
  w.NewLine();
  model::TFormulaAnalyser analyser;
  AddFormulas(analyser, remaining);
  std::vector<core::TQXBObj*> cycle;
  if (!analyser.Analyse(cycle)) throw TGenError("Formulas cycle detected");
  TEqList ordered;
  for (core::TQXBObj* owner : OrderFormulas(analyser)) {
    for (model::TEquation* eq : remaining) {
      if (eq == owner) ordered.push_back(eq);
    }
  }
  std::vector<std::string> prepared;
  {
    core::TExpSplitScope split;
    for (model::TEquation* eq : ordered) {
      ++j;
      if (debug) prepared.push_back("_Fi:=" + std::to_string(j) + ";");
      WriteFormula(*eq, prepared);
    }
  }
  if (debug && !ordered.empty()) prepared.push_back("_Fi:=-1;");
  w.WriteLn("procedure  " + cfName + ".Formulas;");
  WriteGeneratedFunctions(w);
  w.WriteLn("begin");
  w.IncIndent();
  AppendLines(w, prepared);
  w.DecIndent();
  w.WriteLn("end {Formulas};");
  auto toStr = [&](const char* fn, const TEqList& list) {
    w.NewLine();
    w.WriteLn("function  " + cfName + "." + fn + "(i: integer): ansistring;");
    w.WriteLn("begin");
    w.IncIndent();
    w.WriteLn("case i of");
    for (std::size_t i = 0; i < list.size(); ++i) {
      // A long text goes in pieces joined by "+", one a line: a string literal ends on its line.
      const std::string text = EquationText(*list[i], cf);
      constexpr std::size_t kPiece = 200;
      std::string line = std::to_string(i) + ": Result:=";
      for (std::size_t at = 0; at == 0 || at < text.size(); at += kPiece) {
        if (at > 0) {
          w.WriteLn(line);
          line = "  +";
        }
        line += "'" + QuoteString(text.substr(at, kPiece)) + "'";
      }
      w.WriteLn(line + ";");
    }
    w.WriteLn("end {case};");
    w.DecIndent();
    w.WriteLn("end {" + std::string(fn) + "};");
  };
  if (debug && j >= 0) {
    TEqList all2 = recordEqs;
    all2.insert(all2.end(), ordered.begin(), ordered.end());
    toStr("FormulaToStr", all2);
  }
  if (debug && !eqs.Diff.empty()) toStr("DiffEquToStr", eqs.Diff);
  if (debug && !matched.empty()) toStr("AlgEquToStr", matched);
  auto rightPart = [&](model::TEquation& eq, const std::string& header, const char* endName) {
    auto found = rendered.rightParts.find(eq.Id());
    TRenderedRightPart r = found != rendered.rightParts.end()
                               ? std::move(found->second)
                               : RenderRightPart(eq, nullptr);
    if (!IsNumberType(r.type) && r.type != TExpType::vectorET && r.type != TExpType::matrixET) {
      GenError(4);
    }
    const std::string text = r.text;
    core::TFunCall::GeneratedFunctions() = std::move(r.functions);
    core::TExpression::PartFunctions() = std::move(r.parts);
    w.NewLine();
    w.WriteLn(header);
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + text + ";");
    w.WriteLn(std::string("end {") + endName + "};");
  };
  for (std::size_t i = 0; i < eqs.Diff.size(); ++i) {
    rightPart(*eqs.Diff[i],
              "function " + cfName + "._DE" + std::to_string(i) + "_RP: " +
                  RightPartType(*eqs.Diff[i]) + ";",
              "_DE_RP");
  }
  for (std::size_t i = 0; i < matched.size(); ++i) {
    rightPart(*matched[i], "function " + cfName + "._AE" + std::to_string(i) + "_RP: variant;",
              "_AE_RP");
  }
  w.DecIndent();
}

// A side of a watched relation as its function computes it: in double arithmetic where RealText
// writes it so, its reals read from their slots (the run values the relations of every watched
// transition at every point of a step it looks at); a literal alone as the double the condition
// compares with (Free Pascal keeps a literal that no double holds, 4.9, in extended precision),
// so that the difference's sign is the comparison's to the last bit; else its own (variant) text.
std::string CrossingSideText(const core::TExpression* e) {
  if (const auto* lit = As<const core::TLiteral>(e)) return lit->PascalOperandText();
  std::string real;
  if (RealText(e, &real, 0) != TRealForm::Real) return e->GetText();
  return ReadRealsFromSlots(real);
}

}  // namespace generator
