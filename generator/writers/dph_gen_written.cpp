// The variables of a model that something besides actions writes (TDelphiGen's
// CollectWrittenVariables): a state or output outside them keeps its value inside an integrator's
// step, and the bound of a watched relation reads it as that value. Beside them, where each
// routine of a class is declared and whether it has an interval twin. Generator layer.
#include <deque>
#include <functional>
#include <unordered_set>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "generator/writers/dph_gen.h"
#include "generator/writers/gen_class_util.h"
#include "generator/writers/gen_interval.h"
#include "model/database/qx_var.h"

namespace generator {

namespace {

using TVarKey = std::pair<const core::TQXBase*, core::TObjId>;

// Stored lists are nested no deeper than the statement processor takes them; the walks below
// stop there too.
constexpr int kMaxWalkDepth = model::kMaxStmNesting + 2;

// Marks what a model's routines and equations write.
class TWrittenWalk {
 public:
  explicit TWrittenWalk(std::set<TVarKey>& written) : written_(written) {}

  // `obj` (a variable, an element of one, a port placement or redefinition) as written.
  void Mark(core::TQXBObj* obj) {
    if (obj == nullptr) return;
    if (auto* indexed = As<core::TVarIndexed>(obj)) {
      Mark(indexed->Variable());
      return;
    }
    TObjPtr held;
    for (int k = 0; k < 100 && obj != nullptr; ++k) {
      if (auto* inst = As<model::TItfInst>(obj); inst != nullptr && !core::IsNilObjId(inst->ItfComp)) {
        held = LoadObject(obj->Base(), inst->ItfComp);
      } else if (model::IsPortRedefinition(*obj)) {
        held = LoadObject(obj->Base(), static_cast<model::TNamedObject*>(obj)->Ancestor);
      } else {
        break;
      }
      obj = held.get();
    }
    if (obj != nullptr && Is<model::TPhaseVar>(obj)) written_.insert({obj->Base(), obj->Id()});
  }
  void MarkStored(core::TQXBase* base, core::TObjId id) {
    if (core::IsNilObjId(id)) return;
    TObjPtr obj = LoadObject(base, id);
    Mark(obj.get());
  }

  // The arguments of a call that its routine's out and in out parameters write.
  void OutArguments(model::TFunction& fun, const std::vector<core::TExpression*>& args) {
    std::size_t k = 0;
    for (TObjPtr& item : ListObjects(*fun.FParams)) {
      auto* param = As<model::TFParam>(item.get());
      if (k >= args.size()) break;
      if (param != nullptr && param->Mode != model::kModeIn) {
        if (auto* ref = As<core::TVarRef>(args[k])) Mark(ref->Variable());
        else if (auto* elem = As<core::TVarIndexed>(args[k])) Mark(elem->Variable());
      }
      ++k;
    }
  }

  // The calls of routines with out parameters in expression `e`.
  void Expression(const core::TExpression* e, int depth = 0) {
    if (e == nullptr || depth > 1000) return;
    if (const auto* op = As<const core::TOpResult>(e)) {
      Expression(op->Left(), depth + 1);
      Expression(op->Right(), depth + 1);
    } else if (const auto* iff = As<const core::TIfExpression>(e)) {
      Expression(iff->Condition(), depth + 1);
      Expression(iff->ThenPart(), depth + 1);
      Expression(iff->ElsePart(), depth + 1);
    } else if (const auto* call = As<const core::TFunCall>(e)) {
      std::vector<core::TExpression*> args;
      for (std::size_t k = 0; k < call->ArgCount(); ++k) {
        args.push_back(call->Arg(k));
        Expression(call->Arg(k), depth + 1);
      }
      if (auto* fun = As<model::TFunction>(call->Fun())) {
        OutArguments(*fun, args);
        Reach(*fun);
      }
    }
  }
  void StoredExpression(core::TQXBase* base, core::TObjId id) {
    if (core::IsNilObjId(id)) return;
    core::TQXBPtr<core::TExpression> e = model::LoadKeptExpression(base, id);
    Expression(e.get());
  }

  // Routine `fun` as one the equations can run (through a function they call).
  void Reach(model::TFunction& fun) {
    if (reached_.insert({fun.Base(), fun.Id()}).second) queue_.push_back(Reload(&fun));
  }
  // The statements of the routines reached, and of those they reach in turn.
  void Routines() {
    while (!queue_.empty()) {
      core::TQXBPtr<model::TFunction> fun = std::move(queue_.front());
      queue_.pop_front();
      if (fun) Statements(*fun->Body, 0);
    }
  }

 private:
  void Statements(core::TqxbList& list, int depth) {
    if (depth > kMaxWalkDepth) return;
    for (TObjPtr& item : ListObjects(list)) {
      core::TQXBase* base = item->Base();
      if (auto* assign = As<model::TAssignStm>(item.get())) {
        MarkStored(base, assign->Target);
        StoredExpression(base, assign->Value);
      } else if (auto* call = As<model::TProcCall>(item.get())) {
        std::vector<core::TQXBPtr<core::TExpression>> held;
        std::vector<core::TExpression*> args;
        for (TObjPtr& a : ListObjects(*call->Args)) {
          held.push_back(model::LoadKeptExpression(base, a->Id()));
          args.push_back(held.back().get());
          Expression(args.back());
        }
        if (auto proc = LoadAs<model::TFunction>(base, call->Proc)) {
          OutArguments(*proc, args);
          Reach(*proc);
        }
      } else if (auto* iff = As<model::TIfStm>(item.get())) {
        for (TObjPtr& a : ListObjects(*iff->Alts)) {
          if (auto* alt = As<model::TIfAlt>(a.get())) {
            StoredExpression(base, alt->Cond);
            Statements(*alt->Stms, depth + 1);
          }
        }
        Statements(*iff->ElseStms, depth + 1);
      } else if (auto* loop = As<model::TLoopStm>(item.get())) {
        StoredExpression(base, loop->FromExpr);
        StoredExpression(base, loop->ToExpr);
        StoredExpression(base, loop->WhileExpr);
        Statements(*loop->Body, depth + 1);
      } else if (auto* cs = As<model::TCaseStm>(item.get())) {
        for (TObjPtr& a : ListObjects(*cs->Alts)) {
          if (auto* alt = As<model::TWhenAlt>(a.get())) Statements(*alt->Stms, depth + 1);
        }
        Statements(*cs->Others, depth + 1);
      } else if (auto* ret = As<model::TReturnStm>(item.get())) {
        StoredExpression(base, ret->Value);
      } else if (auto* ex = As<model::TExitStm>(item.get())) {
        StoredExpression(base, ex->Cond);
      }
    }
  }

  std::set<TVarKey>& written_;
  std::set<TVarKey> reached_;
  std::deque<core::TQXBPtr<model::TFunction>> queue_;
};

}  // namespace

void TDelphiGen::CollectWrittenVariables() {
  written_.clear();
  TWrittenWalk walk(written_);
  for (const auto& cls : classes_) {
    core::TQXBase* base = cls->Base();
    for (TObjPtr& b : ListObjects(*cls->LCF)) {
      auto* cf = As<model::TCFunction>(b.get());
      if (cf == nullptr) continue;
      for (TObjPtr& u : ListObjects(*cf->Unknowns)) walk.Mark(u.get());
      for (TObjPtr& item : ListObjects(*cf->Equations)) {
        auto* eq = As<model::TEquation>(item.get());
        if (eq == nullptr) continue;
        walk.MarkStored(base, eq->LeftPart);
        walk.StoredExpression(base, eq->RightPart);
      }
    }
    if (core::IsNilObjId(cls->Structure)) continue;
    auto str = LoadStructure(base, cls->Structure);
    for (const TObjPtr& item : ListObjects(*str->Links)) {
      auto* link = As<model::TLink>(item.get());
      if (link == nullptr) continue;
      // An end without an instance is a port of the class itself: a link into one of its
      // outputs feeds it from inside.
      if (core::IsNilObjId(link->Inst1)) walk.MarkStored(base, link->Comp1);
      if (core::IsNilObjId(link->Inst2)) walk.MarkStored(base, link->Comp2);
    }
  }
  // A function's own statements write only its parameters and locals; what it reaches may
  // write more. The functions of the classes and of their behaviours are all taken as reached
  // from the equations.
  routineOwners_.clear();
  routineTwins_.clear();
  for (const auto& cls : classes_) {
    auto routines = [&](core::TqxbList& list, TRoutineOwner owner) {
      for (TObjPtr& f : ListObjects(list)) {
        auto* fun = As<model::TFunction>(f.get());
        if (fun == nullptr) continue;
        routineOwners_[{fun->Base(), fun->Id()}] = owner;
        if (fun->ResultType != 0) walk.Reach(*fun);
      }
    };
    routines(*cls->Functions, TRoutineOwner::Class);
    for (TObjPtr& b : ListObjects(*cls->LCF)) {
      if (auto* beh = As<model::TBehavior>(b.get()))
        routines(*beh->LocalFuns, TRoutineOwner::Behaviour);
    }
    for (TObjPtr& b : ListObjects(*cls->LBC)) {
      if (auto* beh = As<model::TBehavior>(b.get())) routines(*beh->LocalFuns, TRoutineOwner::Chart);
    }
    if (auto main = LoadAs<model::TBehavior>(cls->Base(), cls->mainBC))
      routines(*main->LocalFuns, TRoutineOwner::Chart);
  }
  walk.Routines();
}

TDelphiGen::TRoutineOwner TDelphiGen::RoutineOwner(const core::TQXBObj& fun) const {
  auto it = routineOwners_.find({fun.Base(), fun.Id()});
  return it != routineOwners_.end() ? it->second : TRoutineOwner::None;
}

bool TDelphiGen::HasRoutineTwin(model::TFunction& fun) {
  const TVarKey key{fun.Base(), fun.Id()};
  if (RoutineOwner(fun) == TRoutineOwner::None) return false;
  if (auto it = routineTwins_.find(key); it != routineTwins_.end()) return it->second;
  if (!routineTwinsBusy_.insert(key).second) return false;
  const std::function<std::string(model::TFunction&)> dry = [this](model::TFunction& g) {
    if (!FunctionTwinName(g).empty()) return std::string("_");
    return HasRoutineTwin(g) ? std::string("_") : std::string();
  };
  const bool ok = FunctionTwin(*elements_, fun, dry, true).has_value();
  routineTwinsBusy_.erase(key);
  routineTwins_[key] = ok;
  return ok;
}

bool TDelphiGen::HeldBetweenActions(core::TQXBObj& var) const {
  if (!Is<model::TState>(&var) && !Is<model::TOutput>(&var)) return false;
  if (model::IsPortRedefinition(var)) return false;
  return written_.count({var.Base(), var.Id()}) == 0;
}

}  // namespace generator
