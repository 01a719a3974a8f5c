// The class unit writer: one class per behaviour chart, with its nodes, transitions, conditions
// and actions, and the routines of the class.
#include "generator/writers/gen_class.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <utility>

#include "core/lang/qx_exp_nodes.h"
#include "generator/core/gen_order.h"
#include "generator/core/gen_varproc.h"
#include "generator/writers/gen_class_util.h"
#include "generator/writers/gen_interval.h"
#include "generator/writers/gen_rout.h"
#include "model/database/qx_bchart.h"

namespace generator {

namespace {

using core::TExpType;

// A function of a condition that the run follows inside the integrator's steps: a comparison of
// two numbers (op the relation's code) as its left side minus its right side, or a place where a
// formula of the condition changes form (op 0: the argument of abs or sign, the difference of two
// arguments of min or max), as that value.
struct TWatchedFn {
  std::uint8_t op = 0;
  const core::TExpression* left = nullptr;
  const core::TExpression* right = nullptr;  // nullptr: the value of left alone
};

// The functions of a condition, in the order of the text: every comparison of numbers wherever it
// stands (under and, or, not, brackets, in a side of another comparison or in an argument of a
// function), and the places where abs, sign, min and max change form. Between the points where
// these turn over, the sides of a condition's comparisons are smooth as far as the condition
// shows (a function's own statements are not looked into), so that the run's look at a step
// finds where one of them turns.
void WatchedFunctions(const core::TExpression* e, std::vector<TWatchedFn>& out, int depth = 0) {
  if (e == nullptr || depth > 1000) return;
  if (const auto* op = As<const core::TOpResult>(e)) {
    if (core::IsRelationOp(op->Operation()) && op->Left() != nullptr && op->Right() != nullptr &&
        IsNumberType(op->Left()->ResultType()) && IsNumberType(op->Right()->ResultType())) {
      out.push_back({op->Operation(), op->Left(), op->Right()});
    }
    WatchedFunctions(op->Left(), out, depth + 1);
    WatchedFunctions(op->Right(), out, depth + 1);
  } else if (const auto* call = As<const core::TFunCall>(e)) {
    const std::int32_t number = call->Number();
    // The functions of an independent variable (INTEGRAL, ROOT, MINFUN) cannot be valued outside
    // the call.
    if (number >= core::kBuiltinIntegral) return;
    std::vector<const core::TExpression*> args;
    for (std::size_t k = 0; k < call->ArgCount(); ++k) {
      const core::TExpression* a = call->Arg(k);
      if (a != nullptr && IsNumberType(a->ResultType())) args.push_back(a);
    }
    if ((number == core::kBuiltinAbs || number == core::kBuiltinSign) && args.size() == 1) {
      out.push_back({0, args[0], nullptr});
    } else if ((number == core::kBuiltinMin || number == core::kBuiltinMax) && args.size() >= 2 &&
               args.size() <= 8) {
      for (std::size_t i = 0; i < args.size(); ++i)
        for (std::size_t j = i + 1; j < args.size(); ++j) out.push_back({0, args[i], args[j]});
    }
    for (std::size_t k = 0; k < call->ArgCount(); ++k)
      WatchedFunctions(call->Arg(k), out, depth + 1);
  }
}

std::vector<TWatchedFn> WatchedFunctions(const core::TExpression* e) {
  std::vector<TWatchedFn> out;
  WatchedFunctions(e, out);
  return out;
}

// Whether a condition combines comparisons of numbers by and, or and not alone (boolean literals
// among them): its value then changes only where one of its comparisons turns over, so that the
// run need not ask it while none of them does.
bool FollowedByRelations(const core::TExpression* e, int depth = 0) {
  if (e == nullptr || depth > 1000) return false;
  if (As<const core::TLiteral>(e) != nullptr) return e->ResultType() == TExpType::booleanET;
  const auto* op = As<const core::TOpResult>(e);
  if (op == nullptr) return false;
  const std::uint8_t o = op->Operation();
  if (o == core::kOpAnd || o == core::kOpOr) {
    return op->ResultType() == TExpType::booleanET && FollowedByRelations(op->Left(), depth + 1) &&
           FollowedByRelations(op->Right(), depth + 1);
  }
  if (o == core::kOpNot)
    return op->ResultType() == TExpType::booleanET && FollowedByRelations(op->Right(), depth + 1);
  return core::IsRelationOp(o) && op->Left() != nullptr && op->Right() != nullptr &&
         IsNumberType(op->Left()->ResultType()) && IsNumberType(op->Right()->ResultType());
}

// Whether a condition has a comparison for equality of numbers (= or <>) under its and, or, not
// and brackets: such a comparison holds only at an instant, and the run tells its transition where
// it found the instant.
bool HasEquality(const core::TExpression* e, int depth = 0) {
  const auto* op = As<const core::TOpResult>(e);
  if (op == nullptr || depth > 1000 || op->ResultType() != TExpType::booleanET) return false;
  const std::uint8_t o = op->Operation();
  if (o == core::kOpAnd || o == core::kOpOr)
    return HasEquality(op->Left(), depth + 1) || HasEquality(op->Right(), depth + 1);
  if (o == core::kOpNot) return HasEquality(op->Right(), depth + 1);
  return (o == core::kOpEqual || o == core::kOpNotEqual) && op->Left() != nullptr &&
         op->Right() != nullptr && IsNumberType(op->Left()->ResultType()) &&
         IsNumberType(op->Right()->ResultType());
}

// The Pascal text of a condition in which each comparison for equality of numbers asks the
// transition `tn` (the comparison being function k of its condition `part`): equal where the
// values are, and also where the run located the two sides' difference passing zero.
std::string EqualityText(const core::TExpression* e, const std::vector<TWatchedFn>& fns,
                         const std::string& tn, int part, int depth = 0) {
  const auto* op = As<const core::TOpResult>(e);
  if (op == nullptr || depth > 1000 || op->ResultType() != TExpType::booleanET ||
      !HasEquality(e, depth))
    return e->GetText();
  const std::uint8_t o = op->Operation();
  if (o == core::kOpAnd || o == core::kOpOr) {
    return "((" + EqualityText(op->Left(), fns, tn, part, depth + 1) + ") " +
           (o == core::kOpAnd ? "and" : "or") + " (" +
           EqualityText(op->Right(), fns, tn, part, depth + 1) + "))";
  }
  if (o == core::kOpNot) return "(not (" + EqualityText(op->Right(), fns, tn, part, depth + 1) + "))";
  std::size_t k = 0;
  while (k < fns.size() && (fns[k].op != o || fns[k].left != op->Left())) ++k;
  if (k == fns.size()) return e->GetText();
  return tn + (o == core::kOpEqual ? ".Meets(" : ".Misses(") + std::to_string(part) + "," +
         std::to_string(k + 1) + "," + op->Left()->GetText() + "," + op->Right()->GetText() + ")";
}

// The phase variable `device`.<name> whose real the side text `text` reads from its slot
// ("_Rd(_RealSlot(<device>.<name>.V))"); empty for any other text.
std::string SlotVariable(const std::string& text, const std::string& device) {
  const std::string head = "_Rd(_RealSlot(" + device + ".", tail = ".V))";
  if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return {};
  const std::string name = text.substr(head.size(), text.size() - head.size() - tail.size());
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
  return device + "." + name;
}

// What a relation reads, for its transition's CrossingReads: "<left>,<right>,0" when it compares
// two reals of the device `device`'s phase variables, "<left>,nil,<literal>" a real with a
// number written in the text; empty for any other relation (the run calls its function).
std::string CrossingReadsText(const TWatchedFn& fn, const std::string& device) {
  if (fn.right == nullptr) return {};
  core::TExpSplitScope split;
  const std::string left = SlotVariable(CrossingSideText(fn.left), device);
  if (left.empty()) return {};
  if (As<const core::TLiteral>(fn.right) != nullptr) {
    const std::string literal = CrossingSideText(fn.right);
    return literal.empty() ? std::string() : left + ",nil," + literal;
  }
  const std::string right = SlotVariable(CrossingSideText(fn.right), device);
  return right.empty() ? std::string() : left + "," + right + ",0";
}

}  // namespace

TTransitionEnds TransitionEnds(model::TTransition& tr) {
  TTransitionEnds ends{tr.Source, tr.Target};
  if (ends.Both() || tr.Attr == 0) return ends;
  core::TQXBPtr<model::TTransition> t = Reload(&tr);
  for (int guard = 0; !ends.Both() && t && guard < 1000; ++guard) {
    t = LoadAs<model::TTransition>(t->Base(), t->Ancestor);
    if (!t) break;
    if (core::IsNilObjId(ends.Source)) ends.Source = t->Source;
    if (core::IsNilObjId(ends.Target)) ends.Target = t->Target;
  }
  return ends;
}

std::string TClassUnitWriter::ChartIdent(model::TBChart& chart) {
  if (chart.Id() == cls_->mainBC) return "__" + ci_;
  // A chart extending another one is named as the chart it extends: its own class gets the class
  // identifier appended, so that it does not derive from itself.
  if (!core::IsNilObjId(chart.Ancestor)) return set_.GetPlainName(&chart) + "_" + ci_;
  return set_.GetPlainName(&chart);
}

std::string TClassUnitWriter::ChartMaker(model::TBChart& chart) {
  return "_New" + set_.GetPlainName(&chart);
}

std::string TClassUnitWriter::InheritedMainChartClass() {
  core::TQXBPtr<model::TDevClass> c =
      model::TqxDevClass::LoadKeptClass(cls_->Base(), cls_->Ancestor);
  for (int guard = 0; c && !set_.IsSystemRoot(*c) && guard < 1000; ++guard) {
    if (!core::IsNilObjId(c->mainBC)) return "__" + set_.GetPlainName(c.get());
    c = model::TqxDevClass::LoadKeptClass(c->Base(), c->Ancestor);
  }
  return {};
}

std::string TClassUnitWriter::MainChartClass() {
  if (!core::IsNilObjId(cls_->mainBC)) return "__" + ci_;
  return InheritedMainChartClass();
}

std::string TClassUnitWriter::ChartBase(model::TBChart& chart) {
  if (chart.Id() == cls_->mainBC) {
    const std::string inherited = InheritedMainChartClass();
    return inherited.empty() ? std::string("emMainBChart") : inherited;
  }
  // A further chart derives from the chart class of the chart it extends, else from emBChart.
  // That class is named as its own device class's unit names it (ChartIdent there): a chart that
  // itself extends another one carries its device class's identifier, so a chain of charts over
  // several classes derives level by level.
  if (auto ancestor = LoadAs<model::TBChart>(chart.Base(), chart.Ancestor)) {
    std::string name = set_.GetPlainName(ancestor.get());
    if (!core::IsNilObjId(ancestor->Ancestor)) {
      auto owner = LoadAs<model::TDevClass>(ancestor->Base(), ancestor->Owner);
      name += "_" + set_.GetPlainName(owner.get());
    }
    return name;
  }
  return "emBChart";
}

void TClassUnitWriter::WriteRoutines(core::TqxbList& funs, const std::string& prefix,
                                     core::TVarProcessor& vp, core::TTextWriter& w,
                                     std::vector<std::string>& externals,
                                     std::vector<std::string>& bodies) {
  for (const TObjPtr& f : ListObjects(funs)) {
    auto* fun = As<model::TFunction>(f.get());
    if (fun == nullptr) continue;
    set_.BeginFunction(*fun);
    try {
      const std::string h = FunctionHeader(set_, *fun, "");
      if (fun->Attr == model::atExternal) {
        externals.push_back(h);
      } else {
        w.WriteLn(h);
      }
      core::TStringsTextWriter body;
      body.NewLine();
      TFlagScope values(set_.ValueMode, true);
      WriteFunctionBody(set_, prefix, vp, body, *fun);
      for (std::string& l : Finished(body)) bodies.push_back(std::move(l));
      if (fun->Attr != model::atExternal && gen_.HasRoutineTwin(*fun)) {
        // Its bound over intervals of its arguments, for the relations the run watches. It
        // prints as its check found it would, unless a name in it is unresolved, which fails
        // the unit when it is taken.
        // A state or output only actions write reads as its value there too.
        std::optional<TFunctionTwin> twin = FunctionTwin(
            set_, *fun, [this](model::TFunction& g) { return TwinName(g, TTwinsOf::All); },
            false, nullptr, [this](model::TPhaseVar& var) -> std::optional<std::string> {
              return HeldBound(var);
            });
        if (!twin && set_.Unresolved().empty())
          throw TGenError("Internal error: no interval form of " + fun->Name->Value);
        if (twin) {
          w.WriteLn(twin->Header);
          bodies.emplace_back();
          bodies.push_back("function " + prefix + "." + twin->Header.substr(9));
          bodies.push_back("begin");
          bodies.push_back("  Result:=" + twin->Body + ";");
          bodies.push_back("end {" + twin->Name + "};");
        }
      }
    } catch (...) {
      set_.EndFunction();
      throw;
    }
    set_.EndFunction();
  }
}

void TClassUnitWriter::WriteLocalDecls(model::TBehavior& b, core::TVarProcessor& vp,
                                       core::TTextWriter& w, std::vector<std::string>& forwards,
                                       std::vector<std::string>& scratch) {
  const std::string bi = Is<model::TBChart>(&b) ? ChartIdent(static_cast<model::TBChart&>(b))
                                                 : set_.GetPlainName(&b);
  w.WriteLn("{ local state variables }");
  for (const TObjPtr& v : ListObjects(*b.LocalVars)) {
    if (auto* var = As<model::TPhaseVar>(v.get())) WriteVarDecl(*var, w);
  }
  w.WriteLn("{ local algorithmic functions an procedures }");
  WriteRoutines(*b.LocalFuns, bi, vp, w, forwards, scratch);
}

// A main chart starts in the inherited node "Init" (or its redefinition) unless a node of its
// own is marked initial: then it starts there.
bool TClassUnitWriter::MainStartsElsewhere(model::TBChart& chart) {
  auto init = LoadAs<model::TBChartNode>(chart.Base(), chart.InitNode);
  return init && init->Attr == 0 && init->Name->Value != "Init";
}

std::optional<TClassUnitWriter::TCrossingBound> TClassUnitWriter::CrossingBound(
    const core::TExpression* left, const core::TExpression* right, bool formulas) {
  TCrossingBound out;
  std::vector<core::TObjId> open;
  TIntervalHooks hooks;
  hooks.FunctionTwin = [this](model::TFunction& fun) {
    return TwinName(fun, TTwinsOf::ClassAndCharts);
  };
  hooks.VarBound = [&, formulas](model::TPhaseVar& var) -> std::optional<std::string> {
    if (std::string held = HeldBound(var); !held.empty()) return held;
    return formulas ? FormulaBound(var, out.Locals, open, 0) : std::string();
  };
  TIntervalPrinter p(set_, std::move(hooks));
  std::optional<std::string> l = p.Real(left);
  if (!l) return std::nullopt;
  out.Result = *l;
  if (right != nullptr) {
    std::optional<std::string> r = p.Real(right);
    if (!r) return std::nullopt;
    out.Result = "(" + *l + ")-(" + *r + ")";
  }
  return out;
}

std::string TClassUnitWriter::TwinName(model::TFunction& fun, TTwinsOf where) {
  if (std::string name = gen_.FunctionTwinName(fun); !name.empty()) return name;
  using TOwner = TDelphiGen::TRoutineOwner;
  const TOwner owner = gen_.RoutineOwner(fun);
  const bool allowed = owner == TOwner::Class ||
                       (owner == TOwner::Chart && where != TTwinsOf::Class) ||
                       (owner == TOwner::Behaviour && where == TTwinsOf::All);
  if (!allowed || !gen_.HasRoutineTwin(fun)) return {};
  return set_.GetName(&fun) + "_iv";
}

std::string TClassUnitWriter::HeldBound(model::TPhaseVar& var) {
  if (!gen_.HeldBetweenActions(var)) return {};
  TFlagScope objects(set_.ValueMode, false);
  core::TVarProcessor* vp = core::TExpression::VarProcessor();
  return "IvHeld(" + (vp != nullptr ? vp->VarName(&var) : set_.GetName(&var)) + ")";
}

namespace {

// Formulas reading formulas are followed this deep; deeper reads are IvVar.
constexpr int kMaxFormulaDepth = 8;

}  // namespace

std::string TClassUnitWriter::FormulaBound(model::TPhaseVar& var, std::vector<std::string>& locals,
                                           std::vector<core::TObjId>& open, int depth) {
  if (depth >= kMaxFormulaDepth || std::find(open.begin(), open.end(), var.Id()) != open.end())
    return {};
  const std::string name = "_" + [&] {
    TFlagScope plain(set_.QualifyMode, false);
    return set_.GetPlainName(&var);
  }() + "_f";
  for (const std::string& line : locals)
    if (line == "function " + name + ": TIv;") return name;
  // The formulas of the continuous behaviours of the class and of the classes it extends that
  // compute it: each holds while its behaviour is the one its device's charts are doing.
  std::vector<std::pair<std::string, std::string>> branches;  // (behaviour class, bound)
  if (!formulas_) {
    formulas_.emplace();
    core::TQXBPtr<model::TDevClass> held;
    model::TDevClass* c = cls_.get();
    for (int level = 0; c != nullptr && level < 1000; ++level) {
      for (TObjPtr& b : ListObjects(*c->LCF)) {
        auto cf = core::QXBObjCast<model::TCFunction>(std::move(b));
        if (!cf || cf->Attr != 0 || !core::IsNilObjId(cf->Ancestor)) continue;
        std::vector<core::TObjId>& own = behaviourLocals_[cf->Id()];
        for (const TObjPtr& v : ListObjects(*cf->LocalVars)) own.push_back(v->Id());
        for (const TObjPtr& item : ListObjects(*cf->Equations)) {
          auto* eq = As<model::TEquation>(item.get());
          if (eq != nullptr && eq->Kind == model::kEqFormula)
            (*formulas_)[eq->LeftPart].push_back({cf.get(), eq->RightPart, &own, level > 0});
        }
        formulaBehaviours_.push_back(std::move(cf));
      }
      held = LoadAs<model::TDevClass>(c->Base(), c->Ancestor);
      c = held.get();
    }
  }
  auto found = formulas_->find(var.Id());
  if (found == formulas_->end()) return {};
  open.push_back(var.Id());
  for (const TFormulaSource& source : found->second) {
    // A formula of another base names another variable of the same id.
    if (source.cf->Base() != var.Base()) continue;
    core::TQXBPtr<core::TExpression> e =
        model::LoadKeptExpression(source.cf->Base(), source.rightPart);
    if (!e) continue;
    TIntervalHooks hooks;
    // A formula's own behaviour is not the chart's: only the routines of the class are called,
    // and of an inherited behaviour only the project's (another unit holds the class's).
    hooks.FunctionTwin = [this, &source](model::TFunction& fun) {
      return source.inherited ? gen_.FunctionTwinName(fun) : TwinName(fun, TTwinsOf::Class);
    };
    hooks.VarBound = [&](model::TPhaseVar& read) -> std::optional<std::string> {
      // The behaviour's own variables have no name in a chart.
      if (std::find(source.locals->begin(), source.locals->end(), read.Id()) !=
          source.locals->end())
        return std::nullopt;
      if (std::string held = HeldBound(read); !held.empty()) return held;
      return FormulaBound(read, locals, open, depth + 1);
    };
    TIntervalPrinter p(set_, std::move(hooks));
    const std::size_t mark = locals.size();
    if (std::optional<std::string> bound = p.Real(e.get()))
      branches.emplace_back(set_.GetPlainName(source.cf), std::move(*bound));
    else
      locals.resize(mark);  // the nested functions of a formula that cannot be bounded
  }
  open.pop_back();
  if (branches.empty()) return {};
  const std::string plain = "IvVar(" + [&] {
    TFlagScope objects(set_.ValueMode, false);
    return set_.GetName(&var);
  }() + ")";
  // The behaviour the device is doing: the do-behaviour of the current node of its main chart,
  // or of a chart that one does, and so on down. Only where no formula holds is the variable
  // read (which tells the run its bound is unknown).
  std::vector<std::string> f = {
      "function " + name + ": TIv;",
      "var C: emBChart; B: emBehaviour; K: integer;",
      "begin",
      "  C:=_" + ci_ + "._mainBC; K:=0;",
      "  while (C<>nil) and (C.Current<>nil) and (C.Current.Beh is emBChart) and (K<1000) do",
      "  begin C:=emBChart(C.Current.Beh); Inc(K); end;",
      "  if (C<>nil) and (C.Current<>nil) and (C.Current.Beh<>nil) then",
      "  begin",
      "    B:=C.Current.Beh;"};
  for (const auto& [cls, bound] : branches)
    f.push_back("    if B.ClassType=" + cls + " then exit(" + bound + ");");
  f.push_back("  end;");
  f.push_back("  Result:=" + plain + ";");
  f.push_back("end {" + name + "};");
  locals.insert(locals.end(), f.begin(), f.end());
  return name;
}

void TClassUnitWriter::WriteBChartDecl(model::TBChart& chart, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(chart);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const std::string ch = ChartIdent(chart);
  const bool main = chart.Id() == cls_->mainBC;
  w.WriteLn("//****************************** " + chart.Name->Value);
  w.NewLine();
  w.WriteLn("type");
  w.IncIndent();
  w.WriteLn(ch + " = // " + chart.Name->Value);
  w.WriteLn("class (" + ChartBase(chart) + ")");
  w.WriteLn("public");
  w.IncIndent();
  std::vector<TObjPtr> nodes = ListObjects(*chart.NL);
  std::vector<TObjPtr> transitions = ListObjects(*chart.Transitions);
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node && node->Attr == 0) w.WriteLn(Name(node) + ": emBChartNode;");
  }
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr && tr->Attr == 0 && !core::IsNilObjId(tr->Source) && !core::IsNilObjId(tr->Target)) {
      w.WriteLn(Name(tr) + ":  emTransition;");
    }
  }
  w.WriteLn("constructor Create(D: emElement; G: emBChartNode); reintroduce;");
  w.WriteLn("class function _New(D: emElement; G: emBChartNode): Pointer; override;");
  w.WriteLn("destructor  Destroy; override;");
  if (!main || MainStartsElsewhere(chart)) w.WriteLn("procedure _Initialize; override;");
  w.DecIndent();
  w.WriteLn("protected");
  w.IncIndent();
  std::vector<std::string> forwards;
  std::vector<std::string> scratch;
  WriteLocalDecls(chart, vp, w, forwards, scratch);
  behaviourScratch_.push_back(std::move(scratch));
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node == nullptr) continue;
    if (node->EntryActions->Count() > 0) w.WriteLn("procedure " + Name(node) + "_enA;");
    if (node->ExitActions->Count() > 0) w.WriteLn("procedure " + Name(node) + "_exA;");
  }
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr == nullptr || !TransitionEnds(*tr).Both()) continue;
    const std::string tn = Name(tr);
    if (!core::IsNilObjId(tr->Guard)) w.WriteLn("function " + tn + "guard: boolean;");
    if (!core::IsNilObjId(tr->When)) w.WriteLn("function " + tn + "when: boolean;");
    for (const auto& [id, suffix] : {std::pair{tr->Guard, "guard"}, std::pair{tr->When, "when"}}) {
      if (core::IsNilObjId(id)) continue;
      core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
      const std::vector<TWatchedFn> relations = WatchedFunctions(e.get());
      for (std::size_t k = 1; k <= relations.size(); ++k) {
        const std::string name = tn + suffix + "_c" + std::to_string(k);
        w.WriteLn("function " + name + ": double;");
        if (CrossingBound(relations[k - 1].left, relations[k - 1].right, false))
          w.WriteLn("function " + name + "_b: TIv;");
      }
    }
    if (!core::IsNilObjId(tr->After)) w.WriteLn("function " + tn + "after: double;");
    if (tr->Actions->Count() > 0) w.WriteLn("procedure " + tn + "actions;");
  }
  w.DecIndent();
  w.WriteLn("private");
  w.WriteLn(" _" + ci_ + ": " + ci_ + ";");
  w.WriteLn("end {" + chart.Name->Value + "};");
  w.NewLine();
  for (const std::string& f : forwards) w.WriteLn(f + " forward;");
}

void TClassUnitWriter::WriteTransitionPoints(model::TTransition& tr, const std::string& name,
                                             core::TTextWriter& w) {
  std::string text;
  for (const auto& [x, y] : PolylinePoints(tr.Base(), tr.EdInf->Line)) {
    text += (text.empty() ? "" : ",") + PointText(x, y);
  }
  w.WriteLn(name + ".SetPoints([" + text + "]);");
}

void TClassUnitWriter::WriteNew(const std::string& cls, core::TTextWriter& w) {
  w.WriteLn("class function " + cls + "._New(D: emElement; G: emBChartNode): Pointer;");
  w.WriteLn("begin");
  w.WriteLn("  Result:=" + cls + ".Create(D,G);");
  w.WriteLn("end {_New};");
  w.NewLine();
}

void TClassUnitWriter::WriteLocalVarCreation(model::TBehavior& b, core::TTextWriter& w) {
  w.WriteLn("// local state variables creation");
  w.DecIndent();
  w.WriteLn("try");
  w.IncIndent();
  const std::string where =
      std::string(As<model::TBChart>(&b) ? "local state variables of chart \""
                                                    : "local state variables of behavior \"") +
      b.Name->Value + "\" of class \"" + cls_->Name->Value + "\"";
  WriteVarCreation("_" + ci_ + ".", ListObjects(*b.LocalVars), true, w,
                   OrderInitialValues(ListObjects(*b.LocalVars), where));
  w.DecIndent();
  w.WriteLn("except");
  w.WriteLn("  on E: Exception do VarInitializationError(E.Message);");
  w.WriteLn("end {try};");
  w.IncIndent();
}

void TClassUnitWriter::WriteLocalVarDestruction(model::TBehavior& b, core::TTextWriter& w) {
  w.WriteLn("// local state variables destruction");
  for (const TObjPtr& v : ListObjects(*b.LocalVars)) {
    const std::string id = set_.GetPlainName(v.get());
    w.WriteLn("_" + ci_ + "._SPL.Remove(" + id + "); " + id + ".Free;");
  }
}

namespace {

// A text of the model as one Pascal string literal on one line (its line ends become spaces);
// a long text in pieces joined by "+".
std::string PascalLiteral(const std::string& text) {
  std::string one;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n' || c == '\t') {
      if (!one.empty() && one.back() != ' ') one += ' ';
      continue;
    }
    one += c;
  }
  while (!one.empty() && one.back() == ' ') one.pop_back();
  constexpr std::size_t kPiece = 200;
  std::string r;
  for (std::size_t at = 0; at == 0 || at < one.size(); at += kPiece) {
    if (at > 0) r += "+";
    r += "'" + QuoteString(one.substr(at, kPiece)) + "'";
  }
  return r;
}

// A statement as the modeller wrote it, on one line.
std::string StatementModelText(TgenBehavVarProc& vp, model::TStatement& stm) {
  return ModelNamed(vp, [&] {
    model::TAlgStmProc proc(&vp);
    model::TStrings lines;
    proc.WriteStatement(lines, stm, 0);
    std::string text;
    for (const std::string& line : lines) {
      std::size_t from = line.find_first_not_of(' ');
      if (from == std::string::npos) continue;
      if (!text.empty()) text += ' ';
      text += line.substr(from);
    }
    return text;
  });
}

// The Pascal of the statements `stms`, each after the line that tells the run-time its text.
model::TStmStringList NamedStatementsText(model::TAlgStmProc& proc, TgenBehavVarProc& vp,
                                          core::TqxbList& stms) {
  model::TStmStringList out;
  for (const TObjPtr& item : ListObjects(stms)) {
    auto* stm = As<model::TStatement>(item.get());
    if (stm == nullptr) continue;
    const std::string text = StatementModelText(vp, *stm);
    if (!text.empty()) out.push_back("ActionText:=" + PascalLiteral(text) + ";");
    const model::TStmDialect keep = proc.Dialect;
    proc.Dialect = model::TStmDialect::Pascal;
    model::TStrings lines;
    try {
      proc.WriteStatement(lines, *stm, 0);
    } catch (...) {
      proc.Dialect = keep;
      throw;
    }
    proc.Dialect = keep;
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

}  // namespace

void TClassUnitWriter::WriteActionRoutine(TgenBehavVarProc& vp, const std::string& header,
                                          const std::string& endName, core::TqxbList& stms,
                                          const std::string& signalLine, core::TTextWriter& w) {
  w.NewLine();
  w.WriteLn(header);
  model::TStmStringList lines;
  set_.BeginLocal();
  try {
    model::TAlgStmProc proc(&vp);
    SetNamingEvents(proc, set_);
    {
      core::TExpSplitScope split;
      lines = gen_.Options().DebugInfo ? NamedStatementsText(proc, vp, stms)
                                       : PascalText(proc, stms, 0);
    }
    for (const auto& p : proc.TempVars) {
      w.WriteLn("var " + set_.GetPlainName(p.get()) + ": " + PascalTypeName(*p) + ";");
    }
    WriteGeneratedFunctions(w);
  } catch (...) {
    set_.EndLocal();
    throw;
  }
  set_.EndLocal();
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLines(&lines);
  if (!signalLine.empty()) w.WriteLn(signalLine);
  // What runs after the actions (a node's do-behaviour and delays) is not put on their last
  // statement.
  if (gen_.Options().DebugInfo) w.WriteLn("ActionText:='';");
  w.DecIndent();
  w.WriteLn("end {" + endName + "};");
}

void TClassUnitWriter::WriteBChartBody(model::TBChart& chart, core::TTextWriter& w) {
  TgenBehavVarProc& vp = BehaviourScope(chart);
  core::TVarProcessorScope current(&vp);
  TFlagScope qualify(set_.QualifyMode, true);
  const std::string ch = ChartIdent(chart);
  const bool main = chart.Id() == cls_->mainBC;
  w.WriteLn("//****************************** " + chart.Name->Value);
  w.NewLine();
  w.WriteLn("constructor " + ch + ".Create(D: emElement; G: emBChartNode);");
  w.WriteLn("begin");
  w.IncIndent();
  w.WriteLn("inherited Create(D,G);");
  w.WriteLn("_Id:='" + QuoteString(chart.Name->Value) + "';");
  if (HasLines(*chart.Comment)) {
    w.WriteLn("_Comm:='" + QuoteString(FirstLine(*chart.Comment)) + "...';");
  }
  w.WriteLn("_" + ci_ + ":=" + ci_ + "(Pointer(_Dev));");
  std::vector<TObjPtr> nodes = ListObjects(*chart.NL);
  std::vector<TObjPtr> transitions = ListObjects(*chart.Transitions);
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node == nullptr) continue;
    const std::string nn = Name(node);
    TObjPtr doB = LoadObject(node->Base(), node->DoBehavior);
    const std::string b = doB ? set_.GetPlainName(doB.get()) : std::string("nil");
    auto geometry = [&] {
      w.WriteLn(PointFieldsText(nn + ".P0", node->EdInf->X, node->EdInf->Y) + " " + nn + ".H:=" +
                std::to_string(node->EdInf->Height) + "; " + nn + ".W:=" +
                std::to_string(node->EdInf->Width) + ";");
      w.WriteLn(PointFieldsText(nn + ".Pnm", node->PnmX, node->PnmY));
    };
    if (node->Attr == 0) {
      w.WriteLn(nn + ":=emBChartNode.Create('" + QuoteString(node->Name->Value) + "','',_Me," + b +
                ");");
      geometry();
      w.WriteLn("_BNL.Add(" + nn + ");");
    } else if ((node->Attr & 1) != 0) {
      w.WriteLn(nn + ".LBclass:=" + b + ";");
    } else if ((node->Attr & 4) != 0) {
      geometry();
    } else if ((node->Attr & 2) != 0) {
      // A redefined comment: its first line as a quoted string.
      w.WriteLn(nn + ".Comm.V:='" + QuoteString(FirstLine(*node->Comment)) + "';");
    }
    if (node->EntryActions->Count() > 0) w.WriteLn(nn + ".EntryActions:=self." + nn + "_enA;");
    if (node->ExitActions->Count() > 0) w.WriteLn(nn + ".ExitActions:=self." + nn + "_exA;");
  }
  auto endName = [&](core::TObjId id) -> std::string {
    auto node = LoadAs<model::TBChartNode>(chart.Base(), id);
    if (!node) return "nil";
    if (node->Name->Value == "Init") return "Init_";
    return Name(node.get());
  };
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr == nullptr) continue;
    const TTransitionEnds ends = TransitionEnds(*tr);
    if (!ends.Both()) continue;
    const std::string tn = Name(tr);
    if (tr->Attr == 0) {
      w.WriteLn(tn + ":=emTransition.Create('" + QuoteString(tr->Name->Value) + "'," +
                endName(ends.Source) + "," + endName(ends.Target) + ");");
      if (!core::IsNilObjId(tr->EdInf->Line)) WriteTransitionPoints(*tr, tn, w);
      w.WriteLn("_BTL.Add(" + tn + ");");
    } else if ((tr->Attr & 4) != 0) {
      WriteTransitionPoints(*tr, tn, w);
    }
    if (!core::IsNilObjId(tr->Guard)) w.WriteLn(tn + ".GP:=self." + tn + "guard;");
    if (!core::IsNilObjId(tr->When)) w.WriteLn(tn + ".CE:=self." + tn + "when;");
    // The conditions as written, for the message of a failure in them.
    if (gen_.Options().DebugInfo) {
      for (const auto& [id, part] : {std::pair{tr->When, 0}, std::pair{tr->Guard, 1}}) {
        if (core::IsNilObjId(id)) continue;
        core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
        if (!e) continue;
        const std::string text = ModelNamed(vp, [&] { return e->GetText(); });
        w.WriteLn(tn + ".CondText[" + std::to_string(part) + "]:=" + PascalLiteral(text) + ";");
      }
    }
    // The relations of each condition, watched inside the integrator's steps (a redefined
    // condition replaces the ones of the class it extends).
    for (const auto& [id, suffix, part] :
         {std::tuple{tr->Guard, "guard", 1}, std::tuple{tr->When, "when", 0}}) {
      if (core::IsNilObjId(id)) continue;
      core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
      const std::vector<TWatchedFn> relations = WatchedFunctions(e.get());
      if (tr->Attr != 0) w.WriteLn(tn + ".DropCrossings(" + std::to_string(part) + ");");
      for (std::size_t k = 0; k < relations.size(); ++k) {
        w.WriteLn(tn + ".AddCrossing(" + std::to_string(part) + "," +
                  std::to_string(relations[k].op) + ",self." + tn + suffix + "_c" +
                  std::to_string(k + 1) + ");");
      }
      // The bounds of the relations over pieces of a step, where they can be printed: the run
      // looks between its points there, and samples the others.
      for (std::size_t k = 0; k < relations.size(); ++k) {
        if (!CrossingBound(relations[k].left, relations[k].right, false)) continue;
        w.WriteLn(tn + ".SetCrossingBound(" + std::to_string(part) + "," + std::to_string(k + 1) +
                  ",self." + tn + suffix + "_c" + std::to_string(k + 1) + "_b);");
      }
      // A condition of comparisons alone is asked only where one of them turns over.
      const bool followed = !relations.empty() && FollowedByRelations(e.get());
      if (followed || tr->Attr != 0) {
        w.WriteLn(tn + ".Followed[" + std::to_string(part) + "]:=" + (followed ? "true" : "false") +
                  ";");
      }
    }
    if (!core::IsNilObjId(tr->After)) w.WriteLn(tn + ".TE:=self." + tn + "after;");
    if (!core::IsNilObjId(tr->WhenSignal)) {
      TObjPtr sig = LoadObject(tr->Base(), tr->WhenSignal);
      w.WriteLn(tn + ".SE:=" + Name(sig.get()) + ";");
    }
    if (tr->Actions->Count() > 0) w.WriteLn(tn + ".A:=self." + tn + "actions;");
  }
  WriteLocalVarCreation(chart, w);
  {
    // The relations that compare reals of the device's phase variables name them, so that the
    // run values them from the reals' slots at every point of a step it looks at.
    TFlagScope values(set_.ValueMode, true);
    for (const TObjPtr& t : transitions) {
      auto* tr = As<model::TTransition>(t.get());
      if (tr == nullptr || !TransitionEnds(*tr).Both()) continue;
      const std::string tn = Name(tr);
      for (const auto& [id, part] : {std::pair{tr->Guard, 1}, std::pair{tr->When, 0}}) {
        if (core::IsNilObjId(id)) continue;
        core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
        const std::vector<TWatchedFn> relations = WatchedFunctions(e.get());
        for (std::size_t k = 0; k < relations.size(); ++k) {
          const std::string reads = CrossingReadsText(relations[k], "_" + ci_);
          if (reads.empty()) continue;
          w.WriteLn(tn + ".CrossingReads(" + std::to_string(part) + "," + std::to_string(k + 1) +
                    "," + reads + ");");
        }
      }
    }
  }
  w.DecIndent();
  w.WriteLn("end {Create};");
  w.NewLine();
  if (!main && core::IsNilObjId(chart.Ancestor)) {
    // Created by the device of the node doing it: the device's class, or a subclass's extension.
    w.WriteLn("class function " + ch + "._New(D: emElement; G: emBChartNode): Pointer;");
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + ci_ + "(Pointer(D))." + ChartMaker(chart) + "(G);");
    w.WriteLn("end {_New};");
    w.NewLine();
  } else {
    WriteNew(ch, w);
  }
  w.WriteLn("destructor  " + ch + ".Destroy;");
  w.WriteLn("begin");
  w.IncIndent();
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node && node->Attr == 0) w.WriteLn(Name(node) + ".Free;");
  }
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr && tr->Attr == 0 && !core::IsNilObjId(tr->Source) && !core::IsNilObjId(tr->Target)) {
      w.WriteLn(Name(tr) + ".Free;");
    }
  }
  if (chart.LocalVars->Count() > 0) WriteLocalVarDestruction(chart, w);
  w.WriteLn("inherited Destroy;");
  w.DecIndent();
  w.WriteLn("end {Destroy};");
  w.NewLine();
  w.WriteLn("{ bodyes of the local functions and procedures }");
  if (nextScratch_ < behaviourScratch_.size()) AppendLines(w, behaviourScratch_[nextScratch_++]);
  w.NewLine();
  if (!main || MainStartsElsewhere(chart)) {
    w.WriteLn("procedure " + ch + "._Initialize;");
    w.WriteLn("begin");
    if (auto init = LoadAs<model::TBChartNode>(chart.Base(), chart.InitNode)) {
      w.WriteLn("  " + Name(init.get()) + ".Init;");
    }
    w.WriteLn("end {_Initialize};");
  }
  TFlagScope values(set_.ValueMode, true);
  auto condition = [&](core::TObjId id, const std::string& tn, const char* suffix,
                       const char* result, bool numeric, int part) {
    core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
    const TExpType type = e ? e->ResultType() : TExpType::nullET;
    if (numeric ? !IsNumberType(type) : type != TExpType::booleanET) GenError(numeric ? 3 : 2);
    core::TExpSplitScope split;
    // A condition comparing numbers for equality asks its transition where the run located
    // the instant of equality.
    const std::string text = part >= 0 && HasEquality(e.get())
                                 ? EqualityText(e.get(), WatchedFunctions(e.get()), tn, part)
                                 : e->GetText();
    w.NewLine();
    w.WriteLn("function " + ch + "." + tn + suffix + ": " + result + ";");
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    w.WriteLn("  Result:=" + text + ";");
    w.WriteLn("end {" + tn + suffix + "};");
  };
  // A watched function of a condition: a relation's left side minus its right side, or the
  // value where a formula changes form, as a double.
  auto crossing = [&](const TWatchedFn& fn, const std::string& name) {
    core::TExpSplitScope split;
    const std::string left = CrossingSideText(fn.left);
    const std::string right = fn.right != nullptr ? CrossingSideText(fn.right) : std::string();
    w.NewLine();
    w.WriteLn("function " + ch + "." + name + ": double;");
    WriteGeneratedFunctions(w);
    w.WriteLn("begin");
    if (fn.right != nullptr)
      w.WriteLn("  Result:=(" + left + ")-(" + right + ");");
    else
      w.WriteLn("  Result:=" + left + ";");
    w.WriteLn("end {" + name + "};");
    // Its bound over a piece of a step.
    if (std::optional<TCrossingBound> bound = CrossingBound(fn.left, fn.right, true)) {
      w.NewLine();
      w.WriteLn("function " + ch + "." + name + "_b: TIv;");
      w.IncIndent();
      AppendLines(w, bound->Locals);
      w.DecIndent();
      w.WriteLn("begin");
      w.WriteLn("  Result:=" + bound->Result + ";");
      w.WriteLn("end {" + name + "_b};");
    }
  };
  for (const TObjPtr& t : transitions) {
    auto* tr = As<model::TTransition>(t.get());
    if (tr == nullptr || !TransitionEnds(*tr).Both()) continue;
    const std::string tn = Name(tr);
    if (!core::IsNilObjId(tr->Guard)) condition(tr->Guard, tn, "guard", "boolean", false, 1);
    if (!core::IsNilObjId(tr->When)) condition(tr->When, tn, "when", "boolean", false, 0);
    for (const auto& [id, suffix] : {std::pair{tr->Guard, "guard"}, std::pair{tr->When, "when"}}) {
      if (core::IsNilObjId(id)) continue;
      core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(chart.Base(), id);
      const std::vector<TWatchedFn> relations = WatchedFunctions(e.get());
      for (std::size_t k = 0; k < relations.size(); ++k) {
        crossing(relations[k], tn + suffix + "_c" + std::to_string(k + 1));
      }
    }
    if (!core::IsNilObjId(tr->After)) condition(tr->After, tn, "after", "double", true, -1);
    if (tr->Actions->Count() > 0) {
      std::string signalLine;
      if (auto sig = LoadAs<model::TPhaseVar>(tr->Base(), tr->WhenSignal)) {
        if (auto def = TypeDefOf(*sig); def && !def->Items.empty()) {
          signalLine = set_.GetPlainName(sig.get()) + "._P:=Unassigned;";
        }
      }
      WriteActionRoutine(vp, "procedure " + ch + "." + tn + "actions;", tn + "actions",
                         *tr->Actions, signalLine, w);
    }
  }
  for (const TObjPtr& n : nodes) {
    auto* node = As<model::TBChartNode>(n.get());
    if (node == nullptr) continue;
    const std::string nn = Name(node);
    if (node->EntryActions->Count() > 0) {
      WriteActionRoutine(vp, "procedure " + ch + "." + nn + "_enA;", nn + "_enA",
                         *node->EntryActions, "", w);
    }
    if (node->ExitActions->Count() > 0) {
      WriteActionRoutine(vp, "procedure " + ch + "." + nn + "_exA;", nn + "_exA",
                         *node->ExitActions, "", w);
    }
  }
  w.DecIndent();
}

}  // namespace generator
