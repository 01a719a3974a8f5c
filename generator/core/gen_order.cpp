// Formula ordering and input/output dependencies of the source generator.
#include "generator/core/gen_order.h"

#include "generator/core/gen_glob.h"

namespace generator {

std::vector<core::TQXBObj*> OrderFormulas(const model::TFormulaAnalyser& analyser) {
  std::vector<core::TQXBObj*> ordered;
  if (!analyser.Acyclic()) return ordered;
  std::vector<model::TFormula*> formulas;
  for (const auto& f : analyser.Formulas()) formulas.push_back(f.get());
  for (model::TFormula* f : OrderByLevels(formulas)) ordered.push_back(f->Owner);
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
    for (std::size_t g = 0; g < f.Vector.size() && g < all.size(); ++g) {
      if (f.Vector[g] == 0) continue;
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
  std::vector<TObjPtr> ordered;
  for (core::TQXBObj* owner : OrderFormulas(analyser)) {
    for (TObjPtr& v : vars) {
      if (v && v.get() == owner) ordered.push_back(std::move(v));
    }
  }
  return ordered;
}

}  // namespace generator
