// Formula analysis: dependencies of formulas, their closure and the cycle search. Model layer
// (unit ide_anal).
#include "model/names/ide_anal.h"

#include <algorithm>

#include "core/lang/qx_exp_nodes.h"
#include "model/database/qx_names.h"
#include "model/database/qx_var.h"

namespace model {

using core::TExpression;
using core::TObjId;

namespace {

// The expression `id` of `base` loaded; empty for nil.
core::TQXBPtr<TExpression> LoadExpr(core::TQXBase* base, TObjId id) {
  if (base == nullptr || core::IsNilObjId(id)) return {};
  return LoadKeptExpression(base, id);
}

// Every item of an expression list (stored ids), loaded, marked.
void MarkExprList(const core::TqxbList& list, const TFormulaLookup& lookup, TFormulaIndexes& deps,
                  TFunctionWalk& walking) {
  auto walk = OwnCursor(list);
  if (!walk) return;
  while (!walk->Eof()) {
    const TObjId id = walk->NextItemId();
    auto e = LoadExpr(list.Base(), id);
    TFormula::MarkExprDependencies(e.get(), lookup, deps, walking);
  }
}

// Adds the object of `id` (through `base`) to `result` unless an object of that base and id is
// there.
void AddVariable(core::TQXBase* base, TObjId id, TObjList& result) {
  if (base == nullptr || core::IsNilObjId(id)) return;
  for (const auto& obj : result) {
    if (obj->Base() == base && core::ObjIdEqual(obj->Id(), id)) return;
  }
  if (auto obj = base->ObjectAt(id)) result.push_back(std::move(obj));
}

void CollectVariables(const TExpression* expr, TObjList& result) {
  // A chain of left operators is followed in a loop; only the other operands recurse.
  while (expr != nullptr) {
    if (const auto* op = core::QXBObjAs<core::TOpResult>(expr)) {
      CollectVariables(op->Right(), result);
      expr = op->Left();
      continue;
    }
    if (const auto* m = core::QXBObjAs<core::TMatrix>(expr)) {
      for (std::int32_t i = 1; i <= m->RowCount(); ++i) {
        for (std::int32_t j = 1; j <= m->ColCount(); ++j)
          CollectVariables(m->Element(i, j), result);
      }
    } else if (const auto* x = core::QXBObjAs<core::TVarIndexed>(expr)) {
      AddVariable(x->Base(), x->VariableId(), result);
      CollectVariables(x->Index1(), result);
      CollectVariables(x->Index2(), result);
    } else if (const auto* call = core::QXBObjAs<core::TFunCall>(expr)) {
      for (std::size_t k = 0; k < call->ArgCount(); ++k) CollectVariables(call->Arg(k), result);
    } else if (const auto* ref = core::QXBObjAs<core::TVarRef>(expr)) {
      AddVariable(ref->Base(), ref->VariableId(), result);
    }
    return;
  }
}

}  // namespace

// ---- Formula ------------------------------------------------------------------------------------

TFormula::TFormula(core::TQXBObj* owner, TObjId varId, TObjId exprId)
    : VarId(varId), ExprId(exprId), Owner(owner) {
  if (owner == nullptr || owner->Base() == nullptr || core::IsNilObjId(varId)) return;
  // An owner that is the variable itself (a constant or a variable with its initial value)
  // stands for it: its record is not read again.
  if (core::ObjIdEqual(owner->Id(), varId)) {
    varObj_ = owner;
    return;
  }
  var_ = owner->Base()->ObjectAt(varId);
  varObj_ = var_.get();
}

TFormula::TFormula(core::TQXBPtr<core::TQXBObj> owner, TObjId varId, TObjId exprId)
    : TFormula(owner.get(), varId, exprId) {
  heldOwner_ = std::move(owner);
}

void TFormula::BuildDependencies(const TFormulaLookup& lookup) {
  Deps.clear();
  if (Owner != nullptr) {
    auto e = LoadExpr(Owner->Base(), ExprId);
    TFunctionWalk walking;
    MarkExprDependencies(e.get(), lookup, Deps, walking);
  }
  std::sort(Deps.begin(), Deps.end());
  Deps.erase(std::unique(Deps.begin(), Deps.end()), Deps.end());
}

void TFormula::MarkExprDependencies(const TExpression* expr, const TFormulaLookup& lookup,
                                    TFormulaIndexes& deps, TFunctionWalk& walking) {
  // A chain of left operators is followed in a loop; only the other operands recurse.
  while (expr != nullptr) {
    if (const auto* op = core::QXBObjAs<core::TOpResult>(expr)) {
      MarkExprDependencies(op->Right(), lookup, deps, walking);
      expr = op->Left();
      continue;
    }
    if (const auto* m = core::QXBObjAs<core::TMatrix>(expr)) {
      for (std::int32_t i = 1; i <= m->RowCount(); ++i) {
        for (std::int32_t j = 1; j <= m->ColCount(); ++j) {
          MarkExprDependencies(m->Element(i, j), lookup, deps, walking);
        }
      }
    } else if (const auto* x = core::QXBObjAs<core::TVarIndexed>(expr)) {
      MarkExprDependencies(x->Index1(), lookup, deps, walking);
      MarkExprDependencies(x->Index2(), lookup, deps, walking);
      lookup.AddDefiners(*x, deps);
    } else if (const auto* call = core::QXBObjAs<core::TFunCall>(expr)) {
      for (std::size_t k = 0; k < call->ArgCount(); ++k) {
        MarkExprDependencies(call->Arg(k), lookup, deps, walking);
      }
      if (const auto* fun = core::QXBObjAs<TFunction>(call->Fun())) {
        // A function calling itself, directly or through others, is walked once.
        if (walking.insert({fun->Base(), fun->Id()}).second) {
          MarkStmDependencies(*fun->Body, lookup, deps, walking);
        }
      }
    } else if (const auto* ref = core::QXBObjAs<core::TVarRef>(expr)) {
      lookup.AddDefiners(*ref, deps);
    } else if (const auto* it = core::QXBObjAs<core::TIteration>(expr)) {
      for (const TExpression* part :
           {it->From1(), it->To1(), it->From2(), it->To2(), it->Element()}) {
        MarkExprDependencies(part, lookup, deps, walking);
      }
    } else if (const auto* cond = core::QXBObjAs<core::TIfExpression>(expr)) {
      for (const TExpression* part : {cond->Condition(), cond->ThenPart(), cond->ElsePart()}) {
        MarkExprDependencies(part, lookup, deps, walking);
      }
    }
    return;
  }
}

void TFormula::MarkStmDependencies(const core::TqxbList& stms, const TFormulaLookup& lookup,
                                   TFormulaIndexes& deps, TFunctionWalk& walking) {
  auto walk = OwnCursor(stms);
  if (!walk) return;
  core::TQXBase* base = stms.Base();
  auto expr = [&](TObjId id) {
    auto e = LoadExpr(base, id);
    MarkExprDependencies(e.get(), lookup, deps, walking);
  };
  while (!walk->Eof()) {
    const core::TQXBPtr<core::TQXBObj> item = walk->NextItemObject();
    if (const auto* a = core::QXBObjAs<TAssignStm>(item.get())) {
      expr(a->Value);
    } else if (const auto* loop = core::QXBObjAs<TLoopStm>(item.get())) {
      expr(loop->FromExpr);
      expr(loop->ToExpr);
      expr(loop->WhileExpr);
      MarkStmDependencies(*loop->Body, lookup, deps, walking);
    } else if (const auto* ifs = core::QXBObjAs<TIfStm>(item.get())) {
      MarkStmDependencies(*ifs->Alts, lookup, deps, walking);
      MarkStmDependencies(*ifs->ElseStms, lookup, deps, walking);
    } else if (const auto* alt = core::QXBObjAs<TIfAlt>(item.get())) {
      expr(alt->Cond);
      MarkStmDependencies(*alt->Stms, lookup, deps, walking);
    } else if (const auto* cs = core::QXBObjAs<TCaseStm>(item.get())) {
      lookup.AddDefinersOf(cs->Base(), cs->Selector, deps);
      MarkStmDependencies(*cs->Alts, lookup, deps, walking);
      MarkStmDependencies(*cs->Others, lookup, deps, walking);
    } else if (const auto* w = core::QXBObjAs<TWhenAlt>(item.get())) {
      MarkExprList(*w->Choices, lookup, deps, walking);
      MarkStmDependencies(*w->Stms, lookup, deps, walking);
    } else if (const auto* r = core::QXBObjAs<TReturnStm>(item.get())) {
      expr(r->Value);
    }
    // Procedure calls, exits, sends and text items add nothing.
  }
}

// ---- Analyser -----------------------------------------------------------------------------------

TFormulaAnalyser::TFormulaAnalyser(const TObjList& equations) {
  for (const auto& item : equations) {
    if (auto* eq = core::QXBObjAs<TEquation>(item.get())) {
      AddFormula(eq, eq->LeftPart, eq->RightPart);
    }
  }
}

TFormula& TFormulaAnalyser::AddFormula(core::TQXBObj* owner, TObjId varId, TObjId exprId) {
  formulas_.push_back(std::make_unique<TFormula>(owner, varId, exprId));
  return *formulas_.back();
}

TFormula& TFormulaAnalyser::AddFormula(core::TQXBPtr<core::TQXBObj> owner, TObjId varId,
                                       TObjId exprId) {
  formulas_.push_back(std::make_unique<TFormula>(std::move(owner), varId, exprId));
  return *formulas_.back();
}

bool TFormulaAnalyser::Analyse(std::vector<core::TQXBObj*>& cycle) {
  cycle.clear();
  postOrder_.clear();
  const TFormulaLookup lookup(formulas_);
  for (const auto& f : formulas_) {
    f->BuildDependencies(lookup);
    f->State = TFormulaState::NotVisited;
  }
  // Depth first without recursion: a chain of tens of thousands of formulas would outgrow the
  // stack. Each frame is a formula on the current path and the next of its Deps to follow.
  struct TFrame {
    std::int32_t formula;
    std::size_t next;
  };
  std::vector<TFrame> path;
  acyclic_ = true;
  for (std::size_t start = 0; start < formulas_.size() && acyclic_; ++start) {
    if (formulas_[start]->State != TFormulaState::NotVisited) continue;
    formulas_[start]->State = TFormulaState::Visiting;
    path.push_back({static_cast<std::int32_t>(start), 0});
    while (!path.empty()) {
      TFrame& top = path.back();
      TFormula& f = *formulas_[static_cast<std::size_t>(top.formula)];
      if (top.next == f.Deps.size()) {
        f.State = TFormulaState::Done;
        postOrder_.push_back(top.formula);
        path.pop_back();
        continue;
      }
      const std::int32_t d = f.Deps[top.next++];
      TFormula& g = *formulas_[static_cast<std::size_t>(d)];
      if (g.State == TFormulaState::Done) continue;
      if (g.State == TFormulaState::NotVisited) {
        g.State = TFormulaState::Visiting;
        path.push_back({d, 0});
        continue;
      }
      // The path closed at g: g first (unless it is the formula at the top, which depends on
      // itself), then the path back to where the search started.
      if (d != top.formula) cycle.push_back(g.Owner);
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        TFormula& on = *formulas_[static_cast<std::size_t>(it->formula)];
        cycle.push_back(on.Owner);
        on.State = TFormulaState::NotVisited;
      }
      path.clear();
      acyclic_ = false;
    }
  }
  return acyclic_;
}

TFormulaIndexes TFormulaAnalyser::Closure(std::size_t i) const {
  TFormulaIndexes result;
  // Most formulas read no other: no walk, and no mark per formula of the analyser.
  if (i >= formulas_.size() || formulas_[i]->Deps.empty()) return result;
  std::vector<bool> seen(formulas_.size(), false);
  std::vector<std::int32_t> todo(formulas_[i]->Deps.begin(), formulas_[i]->Deps.end());
  while (!todo.empty()) {
    const std::int32_t d = todo.back();
    todo.pop_back();
    if (seen[static_cast<std::size_t>(d)]) continue;
    seen[static_cast<std::size_t>(d)] = true;
    result.push_back(d);
    const TFormulaIndexes& next = formulas_[static_cast<std::size_t>(d)]->Deps;
    todo.insert(todo.end(), next.begin(), next.end());
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<core::TQXBObj*> TFormulaAnalyser::CycleMembers(
    const std::vector<core::TQXBObj*>& cycle) {
  if (cycle.empty()) return {};
  // The formula at which the path closed is met again where the cycle began; a formula that
  // depends on itself is reported once.
  const auto again = std::find(cycle.begin() + 1, cycle.end(), cycle.front());
  if (again == cycle.end()) return {cycle.front()};
  return {cycle.begin(), again};
}

TObjList TFormulaAnalyser::ExprVariables(const TExpression* expr) {
  TObjList result;
  CollectVariables(expr, result);
  return result;
}

// ---- Lookup -------------------------------------------------------------------------------------

TFormulaLookup::TFormulaLookup(const TFormulaList& formulas) : formulas_(formulas) {
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    const core::TQXBObj* var = formulas[i]->Var();
    if (var == nullptr) continue;
    const auto index = static_cast<std::int32_t>(i);
    if (core::IsObjId(var->Id())) {
      byId_[var->Id()].push_back(index);
    } else {
      byObject_[var].push_back(index);
    }
  }
}

void TFormulaLookup::AddDefiners(const TExpression& node, TFormulaIndexes& deps) const {
  // A variable with an object id is met by its id, one made in memory by itself: the test the
  // expression nodes' DependsOn makes.
  TObjId stored = core::NilObjId;
  const core::TQXBObj* variable = nullptr;
  if (const auto* ref = core::QXBObjAs<core::TVarRef>(&node)) {
    stored = ref->StoredVariableId();
    variable = ref->Variable();
  } else if (const auto* x = core::QXBObjAs<core::TVarIndexed>(&node)) {
    stored = x->StoredVariableId();
    variable = x->Variable();
  } else {
    return;
  }
  if (auto it = byId_.find(stored); it != byId_.end()) {
    deps.insert(deps.end(), it->second.begin(), it->second.end());
  }
  if (variable == nullptr) return;
  if (auto it = byObject_.find(variable); it != byObject_.end()) {
    deps.insert(deps.end(), it->second.begin(), it->second.end());
  }
}

void TFormulaLookup::AddDefinersOf(const core::TQXBase* base, TObjId id,
                                   TFormulaIndexes& deps) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  for (std::int32_t i : it->second) {
    if (formulas_[static_cast<std::size_t>(i)]->Var()->Base() == base) deps.push_back(i);
  }
}

}  // namespace model
