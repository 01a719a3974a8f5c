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

// The formula variables `node` (a variable reference or an indexed variable) depends on, marked.
void MarkDependence(const TExpression& node, const TFormulaList& formulas, TDependVector& vector) {
  const std::size_t n = std::min(vector.size(), formulas.size());
  for (std::size_t i = 0; i < n; ++i) {
    const core::TQXBObj* var = formulas[i]->Var();
    if (var != nullptr && node.DependsOn(var)) vector[i] = 1;
  }
}

// The expression `id` of `base` loaded; empty for nil.
core::TQXBPtr<TExpression> LoadExpr(core::TQXBase* base, TObjId id) {
  if (base == nullptr || core::IsNilObjId(id)) return {};
  return LoadKeptExpression(base, id);
}

// Every item of an expression list (stored ids), loaded, marked.
void MarkExprList(const core::TqxbList& list, const TFormulaList& formulas, TDependVector& vector,
                  TFunctionWalk& walking) {
  auto walk = OwnCursor(list);
  if (!walk) return;
  while (!walk->Eof()) {
    const TObjId id = walk->NextItemId();
    auto e = LoadExpr(list.Base(), id);
    TFormula::MarkExprDependencies(e.get(), formulas, vector, walking);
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

void TFormula::BuildDependencies(const TFormulaList& formulas) {
  Vector.assign(formulas.size(), 0);
  built_ = true;
  if (Owner == nullptr) return;
  auto e = LoadExpr(Owner->Base(), ExprId);
  MarkExprDependencies(e.get(), formulas, Vector);
}

bool TFormula::Visit(const TFormulaList& formulas, std::vector<core::TQXBObj*>& cycle) {
  if (State == TFormulaState::Visiting) {
    cycle.push_back(Owner);
    return false;
  }
  if (State == TFormulaState::Done) return true;
  State = TFormulaState::Visiting;
  // Bytes merged in below come from completed visits and are not expanded again.
  const TDependVector marks = Vector;
  bool result = true;
  const std::size_t n = std::min(marks.size(), formulas.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (marks[i] == 0) continue;
    TFormula& g = *formulas[i];
    result = &g == this ? false : g.Visit(formulas, cycle);
    if (!result) {
      cycle.push_back(Owner);
      break;
    }
    MergeVectors(VectorLen() - 1, Vector, g.Vector);
  }
  State = result ? TFormulaState::Done : TFormulaState::NotVisited;
  return result;
}

void TFormula::MergeVectors(std::int32_t lastIndex, TDependVector& dest, const TDependVector& src) {
  const std::size_t n =
      std::min({static_cast<std::size_t>(lastIndex + 1), dest.size(), src.size()});
  for (std::size_t j = 0; j < n; ++j) {
    if (src[j] != 0) dest[j] = 1;
  }
}

void TFormula::MarkExprDependencies(const TExpression* expr, const TFormulaList& formulas,
                                    TDependVector& vector) {
  TFunctionWalk walking;
  MarkExprDependencies(expr, formulas, vector, walking);
}

void TFormula::MarkExprDependencies(const TExpression* expr, const TFormulaList& formulas,
                                    TDependVector& vector, TFunctionWalk& walking) {
  // A chain of left operators is followed in a loop; only the other operands recurse.
  while (expr != nullptr) {
    if (const auto* op = core::QXBObjAs<core::TOpResult>(expr)) {
      MarkExprDependencies(op->Right(), formulas, vector, walking);
      expr = op->Left();
      continue;
    }
    if (const auto* m = core::QXBObjAs<core::TMatrix>(expr)) {
      for (std::int32_t i = 1; i <= m->RowCount(); ++i) {
        for (std::int32_t j = 1; j <= m->ColCount(); ++j) {
          MarkExprDependencies(m->Element(i, j), formulas, vector, walking);
        }
      }
    } else if (const auto* x = core::QXBObjAs<core::TVarIndexed>(expr)) {
      MarkExprDependencies(x->Index1(), formulas, vector, walking);
      MarkExprDependencies(x->Index2(), formulas, vector, walking);
      MarkDependence(*x, formulas, vector);
    } else if (const auto* call = core::QXBObjAs<core::TFunCall>(expr)) {
      for (std::size_t k = 0; k < call->ArgCount(); ++k) {
        MarkExprDependencies(call->Arg(k), formulas, vector, walking);
      }
      if (const auto* fun = core::QXBObjAs<TFunction>(call->Fun())) {
        // A function calling itself, directly or through others, is walked once.
        if (walking.insert({fun->Base(), fun->Id()}).second) {
          MarkStmDependencies(*fun->Body, formulas, vector, walking);
        }
      }
    } else if (const auto* ref = core::QXBObjAs<core::TVarRef>(expr)) {
      MarkDependence(*ref, formulas, vector);
    } else if (const auto* it = core::QXBObjAs<core::TIteration>(expr)) {
      for (const TExpression* part :
           {it->From1(), it->To1(), it->From2(), it->To2(), it->Element()}) {
        MarkExprDependencies(part, formulas, vector, walking);
      }
    } else if (const auto* cond = core::QXBObjAs<core::TIfExpression>(expr)) {
      for (const TExpression* part : {cond->Condition(), cond->ThenPart(), cond->ElsePart()}) {
        MarkExprDependencies(part, formulas, vector, walking);
      }
    }
    return;
  }
}

void TFormula::MarkStmDependencies(const core::TqxbList& stms, const TFormulaList& formulas,
                                   TDependVector& vector) {
  TFunctionWalk walking;
  MarkStmDependencies(stms, formulas, vector, walking);
}

void TFormula::MarkStmDependencies(const core::TqxbList& stms, const TFormulaList& formulas,
                                   TDependVector& vector, TFunctionWalk& walking) {
  auto walk = OwnCursor(stms);
  if (!walk) return;
  core::TQXBase* base = stms.Base();
  auto expr = [&](TObjId id) {
    auto e = LoadExpr(base, id);
    MarkExprDependencies(e.get(), formulas, vector, walking);
  };
  while (!walk->Eof()) {
    const core::TQXBPtr<core::TQXBObj> item = walk->NextItemObject();
    if (const auto* a = core::QXBObjAs<TAssignStm>(item.get())) {
      expr(a->Value);
    } else if (const auto* loop = core::QXBObjAs<TLoopStm>(item.get())) {
      expr(loop->FromExpr);
      expr(loop->ToExpr);
      expr(loop->WhileExpr);
      MarkStmDependencies(*loop->Body, formulas, vector, walking);
    } else if (const auto* ifs = core::QXBObjAs<TIfStm>(item.get())) {
      MarkStmDependencies(*ifs->Alts, formulas, vector, walking);
      MarkStmDependencies(*ifs->ElseStms, formulas, vector, walking);
    } else if (const auto* alt = core::QXBObjAs<TIfAlt>(item.get())) {
      expr(alt->Cond);
      MarkStmDependencies(*alt->Stms, formulas, vector, walking);
    } else if (const auto* cs = core::QXBObjAs<TCaseStm>(item.get())) {
      const std::size_t n = std::min(vector.size(), formulas.size());
      for (std::size_t i = 0; i < n; ++i) {
        const core::TQXBObj* var = formulas[i]->Var();
        if (var != nullptr && var->Base() == cs->Base() &&
            core::ObjIdEqual(var->Id(), cs->Selector)) {
          vector[i] = 1;
        }
      }
      MarkStmDependencies(*cs->Alts, formulas, vector, walking);
      MarkStmDependencies(*cs->Others, formulas, vector, walking);
    } else if (const auto* w = core::QXBObjAs<TWhenAlt>(item.get())) {
      MarkExprList(*w->Choices, formulas, vector, walking);
      MarkStmDependencies(*w->Stms, formulas, vector, walking);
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
  for (const auto& f : formulas_) {
    if (!f->HasVector()) f->BuildDependencies(formulas_);
  }
  bool result = true;
  for (const auto& f : formulas_) {
    result = f->Visit(formulas_, cycle);
    if (!result) break;
  }
  acyclic_ = result;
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

}  // namespace model
