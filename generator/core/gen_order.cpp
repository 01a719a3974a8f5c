// Formula ordering and input/output dependencies of the source generator.
#include "generator/core/gen_order.h"

#include <unordered_map>

#include "generator/core/gen_glob.h"

namespace generator {

namespace {

// Each formula read by another ends at least one level below its reader, and no lower than that
// asks: a level is its start value or one below its lowest reader, whichever is lower. The
// readers are finished first (the analysis's post-order backwards), so one pass over the
// dependencies settles every level.
void LowerFormulaLevels(const model::TFormulaAnalyser& analyser) {
  const model::TFormulaList& formulas = analyser.Formulas();
  const model::TFormulaIndexes& post = analyser.PostOrder();
  for (auto it = post.rbegin(); it != post.rend(); ++it) {
    const model::TFormula& f = *formulas[static_cast<std::size_t>(*it)];
    for (std::int32_t d : f.Deps) {
      model::TFormula& g = *formulas[static_cast<std::size_t>(d)];
      if (g.Level >= f.Level) g.Level = f.Level - 1;
    }
  }
}

}  // namespace

std::vector<core::TQXBObj*> OrderFormulas(const model::TFormulaAnalyser& analyser) {
  std::vector<core::TQXBObj*> ordered;
  if (!analyser.Acyclic()) return ordered;
  LowerFormulaLevels(analyser);
  std::vector<model::TFormula*> sorted;
  for (const auto& f : analyser.Formulas()) sorted.push_back(f.get());
  ListSort(sorted, [](const model::TFormula* a, const model::TFormula* b) {
    return CompareFormulaLevels(*a, *b);
  });
  for (model::TFormula* f : sorted) ordered.push_back(f->Owner);
  return ordered;
}

bool InOutDependencies(const model::TFormulaAnalyser& analyser,
                       const std::vector<core::TQXBObj*>& inputs, std::vector<TDependence>& deps) {
  if (inputs.empty()) return false;
  deps.clear();
  model::TFormulaAnalyser closure;
  const std::size_t n0 = analyser.Formulas().size();
  for (const auto& f : analyser.Formulas()) closure.AddFormula(f->Owner, f->VarId, f->ExprId);
  for (core::TQXBObj* in : inputs) {
    if (in == nullptr || As<model::TOutput>(in) != nullptr) continue;
    closure.AddFormula(in, in->Id(), core::NilObjId);
  }
  std::vector<core::TQXBObj*> cycle;
  closure.Analyse(cycle);  // a cycle is ignored here
  const model::TFormulaList& all = closure.Formulas();
  for (std::size_t i = 0; i < n0; ++i) {
    const model::TFormula& f = *all[i];
    TDependence* record = nullptr;
    for (std::int32_t gi : closure.Closure(i)) {
      const auto g = static_cast<std::size_t>(gi);
      if (record == nullptr) {
        deps.emplace_back();
        record = &deps.back();
        record->Var = Reload(f.Var());
        record->OwnerId = f.Owner ? f.Owner->Id() : core::NilObjId;
      }
      record->Inputs.push_back(Reload(all[g]->Var()));
    }
  }
  return !deps.empty();
}

std::vector<TObjPtr> OrderInitialValues(std::vector<TObjPtr> vars, const std::string& where) {
  model::TFormulaAnalyser analyser;
  for (const TObjPtr& v : vars) {
    auto* var = As<model::TPhaseVar>(v.get());
    analyser.AddFormula(v.get(), v->Id(), var ? var->InitValue : core::NilObjId);
  }
  std::vector<core::TQXBObj*> cycle;
  if (!analyser.Analyse(cycle)) {
    // The checks before a build refuse such a cycle; a database that reaches here is told
    // what they would have said.
    std::string names;
    for (core::TQXBObj* owner : model::TFormulaAnalyser::CycleMembers(cycle)) {
      const auto* named = As<model::TNamedObject>(owner);
      names += (names.empty() ? "" : " => ") + (named ? named->Name->Value : std::string("?"));
    }
    throw TGenCycleError("Initial assingments consist a cycle: " + names +
                         (where.empty() ? std::string() : " (" + where + ")"));
  }
  // Each formula is owned by its variable: the places of each variable in `vars`.
  std::unordered_map<const core::TQXBObj*, std::vector<std::size_t>> at;
  for (std::size_t k = 0; k < vars.size(); ++k) at[vars[k].get()].push_back(k);
  std::vector<TObjPtr> ordered;
  for (core::TQXBObj* owner : OrderFormulas(analyser)) {
    const auto it = at.find(owner);
    if (it == at.end()) continue;
    for (std::size_t k : it->second) {
      if (vars[k]) ordered.push_back(std::move(vars[k]));
    }
  }
  return ordered;
}

}  // namespace generator
