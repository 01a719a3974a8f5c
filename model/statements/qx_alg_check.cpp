// The checks of stored statements against the declarations in scope. Each failing statement
// adds one report node; nothing raises out of a check.
// Model layer (unit qx_alg).
#include <algorithm>
#include <optional>
#include <string>

#include "core/lang/qx_exp_nodes.h"
#include "model/database/qx_names.h"
#include "model/statements/qx_alg.h"
#include "model/statements/qx_alg_impl.h"

namespace model {

using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBPtr;

class TAlgStmProc::TChecker {
 public:
  TChecker(TAlgStmProc& proc, int& depth) : p_(proc), depth_(depth) {}

  bool List(core::TqxbList& stms, TErrorList& errors) {
    TNestingStep step(depth_);
    bool ok = true;
    auto walk = OwnCursor(stms);
    if (!walk) return true;
    TQXBase& base = *stms.Base();
    while (!walk->Eof()) {
      TQXBPtr<TQXBObj> item = LoadItem(base, walk->NextItemId());
      if (auto* stm = dynamic_cast<TStatement*>(item.get())) {
        ok = Statement(*stm, errors) && ok;
      }
    }
    return ok;
  }

  bool Statement(TStatement& stm, TErrorList& errors) {
    if (auto* s = dynamic_cast<TAssignStm*>(&stm)) {
      return Guard(stm, errors, 0, [&] { return Assign(*s); });
    }
    if (auto* s = dynamic_cast<TProcCall*>(&stm)) {
      return Guard(stm, errors, 24, [&] { return Call(*s); });
    }
    if (auto* s = dynamic_cast<TIfStm*>(&stm)) {
      return Guard(stm, errors, 7, [&] { return If(*s, errors); });
    }
    if (auto* s = dynamic_cast<TLoopStm*>(&stm)) {
      return Guard(stm, errors, 9, [&] { return Loop(*s, errors); });
    }
    if (auto* s = dynamic_cast<TExitStm*>(&stm)) {
      return Guard(stm, errors, 22, [&] {
        if (!core::IsNilObjId(s->Cond)) Condition(*s->Base(), s->Cond);
        return true;
      });
    }
    if (auto* s = dynamic_cast<TCaseStm*>(&stm)) {
      return Guard(stm, errors, 20, [&] { return Case(*s, errors); });
    }
    if (auto* s = dynamic_cast<TReturnStm*>(&stm)) {
      if (!p_.ReturnAllowed) {
        Add(errors, stm.Id(), std::string(StmMessages(14)));
        return false;
      }
      return Guard(stm, errors, 14, [&] { return Return(*s); });
    }
    if (auto* s = dynamic_cast<TSendStm*>(&stm)) {
      return Guard(stm, errors, 24, [&] { return Send(*s); });
    }
    return false;
  }

 private:
  static void Add(TErrorList& errors, TObjId id, std::string msg) {
    try {
      errors.push_back(std::make_unique<TErrorInfo>(id, std::move(msg)));
    } catch (...) {
      // Out of memory: the report loses this entry; the check still fails.
    }
  }

  // Runs one check: a statement error becomes an entry with its own message, any other failure
  // an entry with the fixed message `fixed` (its own message when 0).
  template <class Body>
  bool Guard(TStatement& stm, TErrorList& errors, int fixed, Body&& body) noexcept {
    try {
      return body();
    } catch (const TAlgException& e) {
      Add(errors, stm.Id(), e.what());
    } catch (const std::exception& e) {
      Add(errors, stm.Id(), fixed == 0 ? std::string(e.what()) : std::string(StmMessages(fixed)));
    } catch (...) {
      Add(errors, stm.Id(), std::string(StmMessages(fixed == 0 ? 1 : fixed)));
    }
    return false;
  }

  // A stored expression that must load; message `index` when it does not.
  TQXBPtr<TExpression> Expr(TQXBase& base, TObjId id, int index) {
    TQXBPtr<TExpression> e = TExpression::LoadExpression(&base, id);
    if (!e) p_.Error(index);
    return e;
  }
  void Condition(TQXBase& base, TObjId id) {
    TQXBPtr<TExpression> e = Expr(base, id, 4);
    if (e->ResultType() != TExpType::booleanET) p_.Error(4);
  }
  static bool IsExactly(const TQXBObj* obj, const core::TQXBObjClass& cls) {
    return obj != nullptr && &obj->ClassType() == &cls;
  }

  bool Assign(TAssignStm& stm) {
    TQXBase& base = *stm.Base();
    TQXBPtr<TQXBObj> target = LoadTarget(base, stm.Target);
    if (!target) p_.Error(2);
    TQXBPtr<TExpression> value = TExpression::LoadExpression(&base, stm.Value);
    if (!value || !value->Check()) p_.Error(21);
    TExpType type = TExpType::nullET;
    TQXBPtr<core::TTypeDef> def;
    TQXBObj* var = nullptr;
    if (auto* v = dynamic_cast<TPhaseVar*>(target.get())) {
      type = ModelTypeToExpType(v->TypeCode);
      def = LoadTypeDef(v->Base(), v->TypeDef);
      var = v;
    } else if (auto* e = dynamic_cast<core::TVarIndexed*>(target.get())) {
      type = e->ResultType();
      var = e->Variable();
    }
    if (p_.IsFunction && !IsExactly(var, TFParam::kClass) && !IsExactly(var, TLVar::kClass)) {
      p_.Error(30);
    }
    if (!value->IsCompatible(type, def.get())) p_.Error(16);
    return true;
  }

  bool Call(TProcCall& stm) {
    TQXBase& base = *stm.Base();
    TQXBPtr<TFunction> proc = LoadAs<TFunction>(base, stm.Proc);
    if (!proc) p_.Error(24);
    std::vector<TQXBPtr<TFParam>> formals;
    if (auto walk = OwnCursor(*proc->FParams)) {
      while (!walk->Eof()) formals.push_back(LoadAs<TFParam>(*proc->Base(), walk->NextItemId()));
    }
    std::vector<TQXBPtr<TExpression>> args;
    if (auto walk = OwnCursor(*stm.Args)) {
      while (!walk->Eof()) args.push_back(Expr(base, walk->NextItemId(), 24));
    }
    if (args.size() < formals.size()) p_.Error(25);
    if (args.size() > formals.size()) p_.Error(26);
    for (std::size_t k = 0; k < args.size(); ++k) {
      const TFParam* formal = formals[k].get();
      if (formal == nullptr) p_.Error(24);
      TQXBPtr<core::TTypeDef> def = LoadTypeDef(formal->Base(), formal->TypeDef);
      if (!args[k]->IsCompatible(ModelTypeToExpType(formal->TypeCode), def.get())) p_.Error(16);
      CheckOutArgument(p_, *formal, *args[k]);
    }
    return true;
  }

  bool If(TIfStm& stm, TErrorList& errors) {
    TQXBase& base = *stm.Base();
    bool listsOk = true;
    auto walk = OwnCursor(*stm.Alts);
    while (walk && !walk->Eof()) {
      TQXBPtr<TIfAlt> alt = LoadAs<TIfAlt>(base, walk->NextItemId());
      if (!alt) p_.Error(7);
      Condition(base, alt->Cond);
      if (listsOk) listsOk = List(*alt->Stms, errors);
    }
    if (listsOk && stm.ElseStms->Count() > 0) listsOk = List(*stm.ElseStms, errors);
    return listsOk;
  }

  bool Loop(TLoopStm& stm, TErrorList& errors) {
    TQXBase& base = *stm.Base();
    if (!core::IsNilObjId(stm.LoopParam)) {
      if (!LoadAs<TLoopParam>(base, stm.LoopParam)) p_.Error(9);
      for (TObjId bound : {stm.FromExpr, stm.ToExpr}) {
        TQXBPtr<TExpression> e = Expr(base, bound, 12);
        if (!core::IntegerTypes.Contains(e->ResultType())) p_.Error(12);
      }
    }
    if (!core::IsNilObjId(stm.WhileExpr)) Condition(base, stm.WhileExpr);
    return List(*stm.Body, errors);
  }

  bool Case(TCaseStm& stm, TErrorList& errors) {
    TQXBase& base = *stm.Base();
    TQXBPtr<TPhaseVar> selector = LoadAs<TPhaseVar>(base, stm.Selector);
    if (!selector) p_.Error(18);
    const TExpType type = ModelTypeToExpType(selector->TypeCode);
    if (!IsOrdinalType(type)) p_.Error(18);
    bool listsOk = true;
    auto walk = OwnCursor(*stm.Alts);
    while (walk && !walk->Eof()) {
      TQXBPtr<TWhenAlt> alt = LoadAs<TWhenAlt>(base, walk->NextItemId());
      if (!alt) p_.Error(20);
      if (auto cw = OwnCursor(*alt->Choices)) {
        while (!cw->Eof()) {
          TQXBPtr<TExpression> choice = Expr(base, cw->NextItemId(), 16);
          if (!choice->IsCompatible(type, nullptr)) p_.Error(16);
        }
      }
      if (listsOk) listsOk = List(*alt->Stms, errors);
    }
    if (listsOk && stm.Others->Count() > 0) listsOk = List(*stm.Others, errors);
    return listsOk;
  }

  bool Return(TReturnStm& stm) {
    if (core::IsNilObjId(stm.Value)) return true;
    TQXBPtr<TExpression> value = Expr(*stm.Base(), stm.Value, 16);
    if (!value->IsCompatible(p_.ResultType, p_.ResultTypeDef)) p_.Error(16);
    return true;
  }

  bool Send(TSendStm& stm) {
    TQXBase& base = *stm.Base();
    TQXBPtr<TPhaseVar> signal = LoadAs<TPhaseVar>(base, stm.Signal);
    if (!signal) p_.Error(29);
    if (dynamic_cast<TOutput*>(signal.get()) == nullptr || signal->TypeCode != 11) p_.Error(28);
    std::vector<TQXBPtr<TPhaseVar>> params = SignalParams(*signal->Base(), signal.get());
    std::vector<TQXBPtr<TExpression>> args;
    if (auto walk = OwnCursor(*stm.Args)) {
      while (!walk->Eof()) args.push_back(Expr(base, walk->NextItemId(), 24));
    }
    if (args.size() < params.size()) p_.Error(25);
    if (args.size() > params.size()) p_.Error(26);
    for (std::size_t k = 0; k < args.size(); ++k) {
      if (!params[k]) p_.Error(29);
      TQXBPtr<core::TTypeDef> def = LoadTypeDef(params[k]->Base(), params[k]->TypeDef);
      if (!args[k]->IsCompatible(ModelTypeToExpType(params[k]->TypeCode), def.get())) {
        p_.Error(16);
      }
    }
    return true;
  }

  TAlgStmProc& p_;
  int& depth_;
};

namespace {

// Runs `check` with `vp` current (when set). A failure outside every statement's guard (the list
// itself cannot be walked) becomes one entry about `id`.
template <class Check>
bool RunChecks(core::TVarProcessor* vp, TObjId id, TErrorList& errors, Check&& check) noexcept {
  try {
    std::optional<core::TVarProcessorScope> resolver;
    if (vp != nullptr) resolver.emplace(vp);
    return check();
  } catch (const std::exception& e) {
    try {
      errors.push_back(std::make_unique<TErrorInfo>(id, e.what()));
    } catch (...) {
      // Out of memory: the report loses this entry; the check still fails.
    }
  } catch (...) {
  }
  return false;
}

}  // namespace

// ---- Endless recursion --------------------------------------------------------------------------

namespace {

// How a statement, or a list of them, ends for a function that might call itself: every path
// through it calls the function, some path may leave the function (or the loop) before a call,
// or it passes on to what follows.
enum class TPathEnd : std::uint8_t { Calls, MayLeave, Passes };

class TSelfCallWalk {
 public:
  explicit TSelfCallWalk(const TFunction& fun) : base_(fun.Base()), fun_(fun.Id()) {}

  TPathEnd List(core::TqxbList& stms) {
    TNestingStep step(depth_);
    auto walk = OwnCursor(stms);
    if (!walk) return TPathEnd::Passes;
    TQXBase& base = *stms.Base();
    while (!walk->Eof()) {
      TQXBPtr<TQXBObj> item = LoadItem(base, walk->NextItemId());
      auto* stm = dynamic_cast<TStatement*>(item.get());
      if (stm == nullptr) continue;  // a comment
      const TPathEnd end = Statement(*stm);
      if (end != TPathEnd::Passes) return end;
    }
    return TPathEnd::Passes;
  }

 private:
  TPathEnd Statement(TStatement& stm) {
    TQXBase& base = *stm.Base();
    auto calls = [&](TObjId id) { return Calls(base, id) ? TPathEnd::Calls : TPathEnd::Passes; };
    if (auto* s = dynamic_cast<TAssignStm*>(&stm)) {
      if (Calls(base, s->Value)) return TPathEnd::Calls;
      // An element's indexes are computed too.
      if ((base.GetObjType(s->Target) & 0x7F) == core::otExpression) return calls(s->Target);
      return TPathEnd::Passes;
    }
    if (auto* s = dynamic_cast<TProcCall*>(&stm)) {
      if (core::ObjIdEqual(s->Proc, fun_) && &base == base_) return TPathEnd::Calls;
      return AnyCalls(*s->Args) ? TPathEnd::Calls : TPathEnd::Passes;
    }
    if (auto* s = dynamic_cast<TSendStm*>(&stm))
      return AnyCalls(*s->Args) ? TPathEnd::Calls : TPathEnd::Passes;
    if (auto* s = dynamic_cast<TReturnStm*>(&stm))
      return Calls(base, s->Value) ? TPathEnd::Calls : TPathEnd::MayLeave;
    if (auto* s = dynamic_cast<TExitStm*>(&stm))
      return Calls(base, s->Cond) ? TPathEnd::Calls : TPathEnd::MayLeave;
    if (auto* s = dynamic_cast<TIfStm*>(&stm)) {
      std::vector<TPathEnd> branches;
      bool first = true;
      auto walk = OwnCursor(*s->Alts);
      while (walk && !walk->Eof()) {
        TQXBPtr<TIfAlt> alt = LoadAs<TIfAlt>(base, walk->NextItemId());
        if (!alt) return TPathEnd::MayLeave;
        // The first condition is computed on every path; the later ones only on some.
        if (first && Calls(base, alt->Cond)) return TPathEnd::Calls;
        first = false;
        branches.push_back(List(*alt->Stms));
      }
      branches.push_back(List(*s->ElseStms));  // no else: the path passes
      return Join(branches);
    }
    if (auto* s = dynamic_cast<TCaseStm*>(&stm)) {
      std::vector<TPathEnd> branches;
      auto walk = OwnCursor(*s->Alts);
      while (walk && !walk->Eof()) {
        TQXBPtr<TWhenAlt> alt = LoadAs<TWhenAlt>(base, walk->NextItemId());
        if (!alt) return TPathEnd::MayLeave;
        branches.push_back(List(*alt->Stms));
      }
      branches.push_back(List(*s->Others));
      return Join(branches);
    }
    if (auto* s = dynamic_cast<TLoopStm*>(&stm)) {
      // The bounds of a for-loop and the condition of a while-loop are computed at least once.
      if (Calls(base, s->FromExpr) || Calls(base, s->ToExpr) || Calls(base, s->WhileExpr))
        return TPathEnd::Calls;
      const TPathEnd body = List(*s->Body);
      // Only a plain loop surely runs its body; a loop its body may leave is left alone.
      const bool plain = core::IsNilObjId(s->LoopParam) && core::IsNilObjId(s->WhileExpr);
      if (plain && body == TPathEnd::Calls) return TPathEnd::Calls;
      return plain || body == TPathEnd::MayLeave ? TPathEnd::MayLeave : TPathEnd::Passes;
    }
    return TPathEnd::MayLeave;  // a statement not known here: the path may end
  }

  // Alternatives of which exactly one runs.
  static TPathEnd Join(const std::vector<TPathEnd>& branches) {
    if (std::all_of(branches.begin(), branches.end(),
                    [](TPathEnd e) { return e == TPathEnd::Calls; }))
      return TPathEnd::Calls;
    if (std::any_of(branches.begin(), branches.end(),
                    [](TPathEnd e) { return e == TPathEnd::MayLeave; }))
      return TPathEnd::MayLeave;
    return TPathEnd::Passes;
  }

  bool AnyCalls(core::TqxbList& exprs) {
    auto walk = OwnCursor(exprs);
    while (walk && !walk->Eof())
      if (Calls(*exprs.Base(), walk->NextItemId())) return true;
    return false;
  }

  // The stored expression `id` calls the function whatever the values in it.
  bool Calls(TQXBase& base, TObjId id) {
    if (core::IsNilObjId(id)) return false;
    TQXBPtr<TExpression> e = TExpression::LoadExpression(&base, id);
    return Calls(e.get());
  }

  bool Calls(const TExpression* e) {
    // A chain of left operators is followed in a loop; only the other operands recurse.
    while (e != nullptr) {
      if (const auto* op = core::QXBObjAs<core::TOpResult>(e)) {
        // The right operand of "and" and "or" is not computed when the left one decides.
        const bool shortCut = op->Operation() == core::kOpAnd || op->Operation() == core::kOpOr;
        if (!shortCut && Calls(op->Right())) return true;
        e = op->Left();
        continue;
      }
      if (const auto* call = core::QXBObjAs<core::TFunCall>(e)) {
        const TQXBObj* f = call->Fun();
        if (f != nullptr && f->Base() == base_ && core::ObjIdEqual(f->Id(), fun_)) return true;
        for (std::size_t k = 0; k < call->ArgCount(); ++k)
          if (Calls(call->Arg(k))) return true;
        return false;
      }
      if (const auto* c = core::QXBObjAs<core::TIfExpression>(e))
        return Calls(c->Condition()) || (Calls(c->ThenPart()) && Calls(c->ElsePart()));
      if (const auto* x = core::QXBObjAs<core::TVarIndexed>(e))
        return Calls(x->Index1()) || Calls(x->Index2());
      if (const auto* m = core::QXBObjAs<core::TMatrix>(e)) {
        for (std::int32_t i = 1; i <= m->RowCount(); ++i)
          for (std::int32_t j = 1; j <= m->ColCount(); ++j)
            if (Calls(m->Element(i, j))) return true;
      }
      return false;
    }
    return false;
  }

  const TQXBase* base_;
  TObjId fun_;
  int depth_ = 0;
};

}  // namespace

bool CallsItselfOnEveryPath(TFunction& fun) {
  try {
    return TSelfCallWalk(fun).List(*fun.Body) == TPathEnd::Calls;
  } catch (const std::exception&) {
    return false;  // what does not load is the check's to report
  }
}

bool TAlgStmProc::CheckStatements(core::TqxbList& stms, TErrorList& errors) {
  int depth = 0;
  return RunChecks(VarProc, stms.Id(), errors,
                   [&] { return TChecker(*this, depth).List(stms, errors); });
}

bool TAlgStmProc::CheckStatement(TStatement& stm, TErrorList& errors) {
  int depth = 0;
  return RunChecks(VarProc, stm.Id(), errors,
                   [&] { return TChecker(*this, depth).Statement(stm, errors); });
}

}  // namespace model
