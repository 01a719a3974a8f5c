// The working class of a behaviour chart: load with the superclass's chart, deletion of the
// chart's contents, and the chart check.
#include "model/classes/bc_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "model/classes/dc_obj.h"
#include "model/database/qx_names.h"
#include "model/database/qxp_base.h"
#include "model/functions/cb_obj.h"
#include "model/functions/fun_impl.h"
#include "model/functions/qx_fun.h"
#include "model/names/ide_anal.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"

namespace model {

using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBPtr;
using fun_impl::LoadAs;

void TideBChart::Load() {
  std::vector<std::pair<const core::TQXBase*, TObjId>> met;
  LoadChain(met);
}

void TideBChart::LoadChain(std::vector<std::pair<const core::TQXBase*, TObjId>>& met) {
  SuperChart = nullptr;
  TqxBChart::Load();
  if (core::IsNilObjId(Owner)) return;
  auto cls = fun_impl::LoadClass(*Base(), Owner);
  if (!cls) return;
  met.emplace_back(cls->Base(), cls->Id());
  if (core::IsNilObjId(cls->Ancestor)) return;
  auto parent = fun_impl::LoadClass(*Base(), cls->Ancestor);  // through a library reference too
  if (!parent) return;
  for (const auto& [base, id] : met) {
    if (base == parent->Base() && id == parent->Id()) return;  // a circle of superclasses
  }
  TObjId id = core::NilObjId;
  if (IsMainChartName(Name->Value)) {
    id = parent->mainBC;
  } else if (auto chart = FindNamedItem<TBChart>(*parent->LBC, Name->Value)) {
    id = chart->Id();
  }
  if (core::IsNilObjId(id)) return;
  auto super = core::MakeQXBObj<TideBChart>(parent->Base());
  super->SetId(id);
  super->LoadChain(met);
  SuperChart = std::move(super);
}

int TideBChart::SuperChartDepth() const {
  int depth = 0;
  for (const TideBChart* c = SuperChart.get(); c != nullptr; c = c->SuperChart.get()) ++depth;
  return depth;
}

void TideBChart::CheckContents() {
  core::TQXBase& base = *Base();
  for (auto& node : fun_impl::LoadItemsNew<TBChartNode>(*NL)) {
    TideStatement::CheckListParts(*node->EntryActions);
    TideStatement::CheckListParts(*node->ExitActions);
  }
  for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*Transitions)) {
    TideStatement::CheckListParts(*tr->Actions);
  }
  for (const TObjId id : fun_impl::ItemIds(*LocalFuns)) {
    if (auto fun = fun_impl::LoadNew<TideAlgFunction>(base, id)) {
      TideStatement::CheckListParts(*fun->Body);
    }
  }
}

// What uses an element goes before the element: the stored expressions of actions, guards and
// events load the variables and functions they name when they are deleted.
void TideBChart::DeleteContents() {
  CheckContents();
  core::TQXBase& base = *Base();
  for (auto& node : fun_impl::LoadItemsNew<TBChartNode>(*NL)) {
    TideStatement::DeleteListParts(*node->EntryActions);
    TideStatement::DeleteListParts(*node->ExitActions);
    node->EntryActions->DeleteAllItems();
    node->ExitActions->DeleteAllItems();
  }
  for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*Transitions)) {
    TideStatement::DeleteListParts(*tr->Actions);
    tr->Actions->DeleteAllItems();
    tr->ReservedList->DeleteAllItems();
  }
  NL->DeleteAllItems();
  Transitions->DeleteAllItems();
  for (const TObjId id : fun_impl::ItemIds(*LocalFuns)) {
    if (auto fun = fun_impl::LoadNew<TideAlgFunction>(base, id)) fun->DeleteParts();
  }
  LocalFuns->DeleteAllItems();
  fun_impl::DeleteVariables(*LocalVars);
}

void TideBChart::Delete() {
  DeleteContents();
  TqxBChart::Delete();
}

namespace {

// Indexes into kTransitionMessages.
constexpr int kMsgSource = 1, kMsgTarget = 2, kMsgGuardInvalid = 3, kMsgWhenType = 5,
              kMsgAfterType = 6, kMsgWhenInvalid = 7, kMsgAfterInvalid = 8, kMsgGuardType = 9;

std::string Message(int index) { return std::string(kTransitionMessages[index]); }

// One stored condition or delay of a transition, checked in the current scope: when it does not
// load (or no longer resolves) the child (nil, `invalid`); when its type is not one of `types`
// the child (its id, `wrongType`).
void CheckEventExpression(core::TQXBase& base, TObjId id, core::TExpTypeSet types, int invalid,
                          int wrongType, TErrorInfo& node) {
  if (core::IsNilObjId(id)) return;
  auto e = TExpression::LoadExpression(&base, id);
  if (!e || !e->Check()) {
    node.AddChild(core::NilObjId, Message(invalid));
  } else if (!types.Contains(e->ResultType())) {
    node.AddChild(id, Message(wrongType));
  }
}

// Record `id` (an external reference is followed) loads as a T.
template <class T>
bool IsA(core::TQXBase& base, TObjId id) {
  auto obj = base.ObjectAt(id);
  return obj && dynamic_cast<T*>(obj.get()) != nullptr;
}

// The name of chart `id` of this base, other than a main chart, that has no initial node of its
// own nor in the charts it extends; empty otherwise (a chart of a library is its library's).
std::string ChartWithoutInitialNode(core::TQXBase& base, TObjId id) {
  if (base.ExtObjectById(id) != nullptr) return {};
  TQXBPtr<TideBChart> chart;
  try {
    chart = core::LoadQXBObj<TideBChart>(&base, id);
  } catch (const std::exception&) {
    return {};
  }
  if (!chart || IsMainChartName(chart->Name->Value)) return {};
  for (const TideBChart* c = chart.get(); c != nullptr; c = c->SuperChart.get()) {
    if (!core::IsNilObjId(c->InitNode)) return {};
  }
  if (!core::IsNilObjId(chart->Ancestor)) return {};
  return chart->Name->Value;
}

}  // namespace

std::string NoInitialNodeMessage(const std::string& chart) {
  return "Chart \"" + chart +
         "\" has no initial node: nothing in it runs while this node is current (mark one of "
         "its nodes initial)";
}

bool TideBChart::Check(TErrorList& errors) {
  return RunCheck(Id(), errors, [this](TErrorInfo& node) {
    core::TQXBase& base = *Base();
    auto cls = fun_impl::LoadClass(base, Owner);
    if (!cls) throw TideException("Invalid class");
    TideBehavVarProc vp(*cls, *this);
    core::TVarProcessorScope current(&vp);
    fun_impl::TCheckOnLoadScope checkOnLoad;
    bool result = true;

    // Nodes and transitions declared anew under a name the extended charts already give: the
    // language text of the class would redeclare them.
    std::map<TObjId, std::string> redeclared;
    try {
      for (const TChartRedeclaration& r : FindChartRedeclarations(*this, GetParentChart()))
        redeclared.emplace(r.Id, std::string(kRedeclaredText) + r.Name);
    } catch (const std::exception&) {
      // A chain that cannot be read is reported where the class's superclass is checked.
    }
    auto addRedeclared = [&redeclared](TObjId id, TErrorInfo& n) {
      const auto it = redeclared.find(id);
      if (it == redeclared.end()) return true;
      n.AddChild(core::NilObjId, it->second);
      return false;
    };

    // Local initial values and their cycle.
    result = fun_impl::CheckLocalValues(*this, node, true) && result;

    // Local functions.
    for (auto& fun : fun_impl::LoadItemsNew<TideAlgFunction>(*LocalFuns)) {
      fun->SetScope(cls.get(), this);
      result = fun->Check(node.Children) && result;
    }

    // Nodes: their entry and exit actions and their do-behaviour.
    for (auto& chartNode : fun_impl::LoadItemsNew<TBChartNode>(*NL)) {
      result = RunCheck(chartNode->Id(), node.Children,
                        [&](TErrorInfo& n) {
                          bool ok = addRedeclared(chartNode->Id(), n);
                          TAlgStmProc stm(&vp);
                          stm.ReturnAllowed = false;
                          ok = stm.CheckStatements(*chartNode->EntryActions, n.Children) && ok;
                          ok = stm.CheckStatements(*chartNode->ExitActions, n.Children) && ok;
                          const TObjId behavior = chartNode->DoBehavior;
                          if (!core::IsNilObjId(behavior) && !IsA<TCFunction>(base, behavior) &&
                              !IsA<TBChart>(base, behavior)) {
                            n.AddChild(core::NilObjId, std::string(kNoLocalBehavior));
                            ok = false;
                          } else if (!core::IsNilObjId(behavior) && IsA<TBChart>(base, behavior)) {
                            const std::string idle = ChartWithoutInitialNode(base, behavior);
                            if (!idle.empty()) {
                              n.AddChild(core::NilObjId, NoInitialNodeMessage(idle));
                              ok = false;
                            }
                          }
                          return ok;
                        }) &&
               result;
    }

    // Transitions: ends, events, guard and actions.
    for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*Transitions)) {
      result = RunCheck(tr->Id(), node.Children,
                        [&](TErrorInfo& n) {
                          addRedeclared(tr->Id(), n);
                          if (!core::IsNilObjId(tr->Source) && !IsA<TBChartNode>(base, tr->Source))
                            n.AddChild(core::NilObjId, Message(kMsgSource));
                          if (!core::IsNilObjId(tr->Target) && !IsA<TBChartNode>(base, tr->Target))
                            n.AddChild(core::NilObjId, Message(kMsgTarget));
                          // The signal's parameters are names of the transition's own scope.
                          std::unique_ptr<TideBehavVarProc> signalScope;
                          std::unique_ptr<core::TVarProcessorScope> pushed;
                          if (!core::IsNilObjId(tr->WhenSignal)) {
                            signalScope = std::make_unique<TideBehavVarProc>(*cls, *this);
                            signalScope->AddSignalParams(tr->WhenSignal);
                            pushed = std::make_unique<core::TVarProcessorScope>(signalScope.get());
                          }
                          const core::TExpTypeSet boolean{TExpType::booleanET};
                          CheckEventExpression(base, tr->Guard, boolean, kMsgGuardInvalid,
                                               kMsgGuardType, n);
                          CheckEventExpression(base, tr->After, core::NumberTypes,
                                               kMsgAfterInvalid, kMsgAfterType, n);
                          CheckEventExpression(base, tr->When, boolean, kMsgWhenInvalid,
                                               kMsgWhenType, n);
                          bool ok = n.Children.empty();
                          TAlgStmProc stm(signalScope
                                              ? static_cast<core::TVarProcessor*>(signalScope.get())
                                              : static_cast<core::TVarProcessor*>(&vp));
                          stm.ReturnAllowed = false;
                          ok = stm.CheckStatements(*tr->Actions, n.Children) && ok;
                          return ok;
                        }) &&
               result;
    }
    return result;
  });
}

// ---- Likely mistakes ---------------------------------------------------------------------------

namespace {

// The name of node `id` (an external reference is followed); empty when it does not load.
std::string NodeName(core::TQXBase& base, TObjId id) {
  auto node = LoadAs<TBChartNode>(base, id);
  return node ? node->Name->Value : std::string();
}

// The expression `e` calls a function of a project or library (whose value the check does not
// compute).
bool CallsAFunction(const TExpression* e) {
  // A chain of left operators is followed in a loop; only the other operands recurse.
  while (e != nullptr) {
    if (const auto* op = core::QXBObjAs<core::TOpResult>(e)) {
      if (CallsAFunction(op->Right())) return true;
      e = op->Left();
      continue;
    }
    if (const auto* call = core::QXBObjAs<core::TFunCall>(e)) {
      if (!core::IsNilObjId(call->FunId()) || call->Fun() != nullptr) return true;
      for (std::size_t k = 0; k < call->ArgCount(); ++k)
        if (CallsAFunction(call->Arg(k))) return true;
      return false;
    }
    if (const auto* c = core::QXBObjAs<core::TIfExpression>(e))
      return CallsAFunction(c->Condition()) || CallsAFunction(c->ThenPart()) ||
             CallsAFunction(c->ElsePart());
    if (const auto* x = core::QXBObjAs<core::TVarIndexed>(e))
      return CallsAFunction(x->Index1()) || CallsAFunction(x->Index2());
    if (const auto* m = core::QXBObjAs<core::TMatrix>(e)) {
      for (std::int32_t i = 1; i <= m->RowCount(); ++i)
        for (std::int32_t j = 1; j <= m->ColCount(); ++j)
          if (CallsAFunction(m->Element(i, j))) return true;
    }
    return false;
  }
  return false;
}

// The value of the expression `expr`, a number, when every name in it is a constant or a
// parameter (taken at its declared value, through the processor current) and it calls no
// function; none otherwise. `named` tells whether a name occurs.
std::optional<double> ConstantNumber(core::TQXBase& base, TObjId expr, bool* named = nullptr) {
  auto e = TExpression::LoadExpression(&base, expr);
  if (!e || !core::NumberTypes.Contains(e->ResultType()) || CallsAFunction(e.get()))
    return std::nullopt;
  const TObjList names = TFormulaAnalyser::ExprVariables(e.get());
  for (const auto& v : names)
    if (dynamic_cast<TConstant*>(v.get()) == nullptr && dynamic_cast<TParameter*>(v.get()) == nullptr)
      return std::nullopt;
  if (named != nullptr) *named = !names.empty();
  try {
    const std::unique_ptr<core::TqxValue> v = e->Evaluate();
    if (!v || !core::NumberTypes.Contains(v->ValType())) return std::nullopt;
    return v->Value().AsDouble();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A number as the texts of the warnings give it: whole numbers without a fraction.
std::string NumberText(double v) {
  char text[64];
  if (std::abs(v) < 1e15 && v == std::floor(v))
    std::snprintf(text, sizeof text, "%.0f", v);
  else
    std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

void ChartWarnings(tQXP& base, TqxDevClass& cls, TObjId chartId,
                   std::vector<TChartWarning>& out) {
  TQXBPtr<TideBChart> chart;
  try {
    chart = core::LoadQXBObj<TideBChart>(&base, chartId);
  } catch (const std::exception&) {
    return;  // the check tells what does not load
  }
  if (!chart) return;
  const std::string where = cls.Name->Value + "." + chart->Name->Value;
  // Negative delays among the chart's own transitions, the chart's names in scope.
  try {
    TideBehavVarProc vp(cls, *chart);
    core::TVarProcessorScope scope(&vp);
    for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*chart->Transitions)) {
      if (core::IsNilObjId(tr->After)) continue;
      bool named = false;
      const std::optional<double> delay = ConstantNumber(base, tr->After, &named);
      if (!delay || !(*delay < 0.0)) continue;
      std::string text = TExpression::LoadExpression(&base, tr->After)->GetText();
      if (named) text += " (" + NumberText(*delay) + ")";
      out.push_back({tr->Id(), "Chart", where,
                     "transition \"" + tr->Name->Value + "\": its AFTER delay " + text +
                         " is negative, so it fires at once"});
    }
  } catch (const std::exception&) {
    // A name that does not resolve is the check's to report.
  }
  // The initial node and the nodes and transitions of the chart and the charts it extends.
  std::string initial;
  std::vector<std::string> nodes;
  std::set<std::string> left;
  for (TideBChart* c = chart.get(); c != nullptr; c = c->SuperChart.get()) {
    core::TQXBase& cb = *c->Base();
    if (initial.empty() && !core::IsNilObjId(c->InitNode)) initial = NodeName(cb, c->InitNode);
    for (const TObjId id : fun_impl::ItemIds(*c->NL)) {
      const std::string name = NodeName(cb, id);
      if (!name.empty() && std::find(nodes.begin(), nodes.end(), name) == nodes.end())
        nodes.push_back(name);
    }
    for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*c->Transitions)) {
      if (!core::IsNilObjId(tr->Source)) left.insert(NodeName(cb, tr->Source));
    }
  }
  if (initial.empty() || left.count(initial) != 0) return;
  std::string others;
  int count = 0;
  for (const std::string& n : nodes) {
    if (n == initial) continue;
    others += (others.empty() ? "" : ", ") + ("\"" + n + "\"");
    ++count;
  }
  if (count == 0) return;
  out.push_back({chart->Id(), "Chart", where,
                 "no transition leaves its initial node \"" + initial + "\", so " +
                     (count == 1 ? "node " + others + " is" : "nodes " + others + " are") +
                     " never reached"});
}

// The formulas of integer variables in the continuous behaviour `behaviour` of `cls` whose
// value, computed from constants and parameters, the variable's type does not hold.
void FormulaWarnings(tQXP& base, TqxDevClass& cls, TCFunction& behaviour,
                     std::vector<TChartWarning>& out) {
  TideBehavVarProc vp(cls, behaviour);
  core::TVarProcessorScope scope(&vp);
  for (const TObjId eqId : fun_impl::ItemIds(*behaviour.Equations)) {
    auto eq = LoadAs<TEquation>(base, eqId);
    if (!eq || eq->Kind != kEqFormula) continue;
    auto var = LoadAs<TPhaseVar>(base, eq->LeftPart);  // an element's formula is left alone
    if (!var) continue;
    double lowest = 0, highest = 0;
    switch (ModelTypeToExpType(var->TypeCode)) {
      case TExpType::integerET:
        lowest = std::numeric_limits<std::int32_t>::min();
        highest = std::numeric_limits<std::int32_t>::max();
        break;
      case TExpType::shortET:
        lowest = std::numeric_limits<std::int16_t>::min();
        highest = std::numeric_limits<std::int16_t>::max();
        break;
      case TExpType::byteET:
        highest = std::numeric_limits<std::uint8_t>::max();
        break;
      default:
        continue;
    }
    const std::optional<double> value = ConstantNumber(base, eq->RightPart);
    if (!value || (*value >= lowest && *value <= highest)) continue;
    std::string formula =
        var->Name->Value + " = " + TExpression::LoadExpression(&base, eq->RightPart)->GetText();
    // A long formula is named by its beginning.
    constexpr std::size_t kShown = 80;
    if (formula.size() > kShown) formula = formula.substr(0, kShown - 3) + "...";
    out.push_back({eq->Id(), "Continuous behavior", cls.Name->Value + "." + behaviour.Name->Value,
                   "formula \"" + formula + "\": its value " + NumberText(*value) +
                       " does not fit the integer variable \"" + var->Name->Value + "\" (" +
                       NumberText(lowest) + " .. " + NumberText(highest) + ")"});
  }
}

// The same for every continuous behaviour of `cls`.
void FormulaWarnings(tQXP& base, TqxDevClass& cls, std::vector<TChartWarning>& out) {
  for (const TObjId id : fun_impl::ItemIds(*cls.LCF)) {
    auto behaviour = LoadAs<TCFunction>(base, id);
    if (!behaviour) continue;
    try {
      FormulaWarnings(base, cls, *behaviour, out);
    } catch (const std::exception&) {
      // What does not load or resolve is the check's to report.
    }
  }
}

// The functions of the list `functions` that call themselves on every path; `owner` is the
// class's name and a point, or empty for the project's functions.
void FunctionWarnings(tQXP& base, const core::TqxbList& functions, const std::string& owner,
                      std::vector<TChartWarning>& out) {
  for (const TObjId id : fun_impl::ItemIds(functions)) {
    auto fun = LoadAs<TFunction>(base, id);
    if (!fun || !CallsItselfOnEveryPath(*fun)) continue;
    out.push_back({fun->Id(), "Function", owner + fun->Name->Value,
                   "it calls itself on every path, so it never returns (the run stops when its "
                   "calls run out of stack)"});
  }
}

// The class `id` loaded as the name resolvers take it; none when it does not load (the check
// tells).
TQXBPtr<TqxDevClass> LoadClassOrNone(tQXP& base, TObjId id) {
  if (!LoadAs<TDevClass>(base, id)) return {};
  try {
    return fun_impl::LoadClass(base, id);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::vector<TChartWarning> FindChartWarnings(tQXP& base) {
  std::vector<TChartWarning> out;
  if (!base.CL) return out;
  for (const TObjId id : fun_impl::ItemIds(*base.CL)) {
    auto cls = LoadClassOrNone(base, id);
    if (!cls) continue;
    if (!core::IsNilObjId(cls->mainBC)) ChartWarnings(base, *cls, cls->mainBC, out);
    for (const TObjId chart : fun_impl::ItemIds(*cls->LBC)) ChartWarnings(base, *cls, chart, out);
  }
  return out;
}

std::vector<TChartWarning> FindLikelyMistakes(tQXP& base) {
  std::vector<TChartWarning> out = FindChartWarnings(base);
  if (base.FPL) FunctionWarnings(base, *base.FPL, "", out);
  if (!base.CL) return out;
  for (const TObjId id : fun_impl::ItemIds(*base.CL)) {
    auto cls = LoadClassOrNone(base, id);
    if (!cls) continue;
    const std::string owner = cls->Name->Value + ".";
    FunctionWarnings(base, *cls->Functions, owner, out);
    std::vector<TObjId> behaviours = fun_impl::ItemIds(*cls->LBC);
    if (!core::IsNilObjId(cls->mainBC)) behaviours.insert(behaviours.begin(), cls->mainBC);
    for (const TObjId b : fun_impl::ItemIds(*cls->LCF)) behaviours.push_back(b);
    for (const TObjId b : behaviours)
      if (auto behaviour = LoadAs<TBehavior>(base, b))
        FunctionWarnings(base, *behaviour->LocalFuns, owner, out);
    FormulaWarnings(base, *cls, out);
  }
  return out;
}

}  // namespace model
