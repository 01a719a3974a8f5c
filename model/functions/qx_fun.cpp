// Algorithmic functions: deletion, the check against the scope and the full text.
// Model layer (unit qx_fun).
#include "model/functions/qx_fun.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/qx_exp.h"
#include "model/functions/fun_impl.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/ide_obj.h"
#include "model/statements/qx_alg.h"

namespace model {

using core::TQXBPtr;

namespace fun_impl {

std::unique_ptr<TideVarProc> MakeScopeProc(core::TQXBase& base, TqxDevClass* cls,
                                           TBehavior* behavior) {
  if (cls != nullptr && behavior != nullptr) {
    return std::make_unique<TideBehavVarProc>(*cls, *behavior);
  }
  // A behaviour given without its class is ignored, and the scope becomes that of the project.
  if (cls != nullptr) return std::make_unique<TideClassVarProc>(*cls);
  auto* db = dynamic_cast<tQXP*>(&base);
  if (db == nullptr) throw TideException("Project scope without a model base");
  return std::make_unique<TprjVarProc>(*db);
}

void DeleteVariables(std::initializer_list<core::TqxbList*> lists) {
  // Two passes over all lists: with a variable b whose initial value names a, b's value is deleted
  // while a still exists, even when a is in a later list.
  core::TOwnsItemsScope owning(true);
  for (core::TqxbList* list : lists) {
    for (const core::TObjId id : ItemIds(*list)) {
      auto var = LoadAs<TPhaseVar>(*list->Base(), id);
      // Items that do not load, belong to another base or have no initial value need nothing in
      // this pass.
      if (!var || var->Base() != list->Base() || core::IsNilObjId(var->InitValue)) continue;
      fields::DeleteOwned(*list->Base(), var->InitValue);
      // The cleared id is stored before the items go, so that no record still names the deleted
      // expression.
      var->InitValue = core::NilObjId;
      var->Store();
    }
  }
  for (core::TqxbList* list : lists) list->DeleteAllItems();
}

std::string NameOf(const core::TQXBObj* obj) {
  // The cast of a null pointer gives null, so a null object also ends in "?".
  if (const auto* named = dynamic_cast<const TNamedObject*>(obj)) return named->Name->Value;
  return "?";
}

}  // namespace fun_impl

using fun_impl::LoadItems;

// The parts are reached through the lists of this function, so they go before its own record.
void TideAlgFunction::Delete() {
  DeleteParts();
  TFunction::Delete();
}

// The body goes first and the parameters last: a stored expression is deleted by loading its
// tree, which fails (and leaves its records behind) once an element's variable is gone. A body
// that nests too deeply is refused before anything is deleted.
void TideAlgFunction::DeleteParts() {
  TideStatement::CheckListParts(*Body);
  core::TOwnsItemsScope owning(true);
  TideStatement::DeleteListParts(*Body);
  Body->DeleteAllItems();
  fun_impl::DeleteVariables(*LVars);
  fun_impl::DeleteVariables(*FParams);
}

bool TideAlgFunction::Check(TErrorList& errors) {
  return RunCheck(Id(), errors, [this](TErrorInfo& node) {
    std::unique_ptr<TideVarProc> vp = fun_impl::MakeScopeProc(*Base(), Class, Behavior);
    core::TVarProcessorScope current(vp.get());
    TAlgStmProc stms(nullptr);
    stms.IsFunction = ResultType != 0;
    // Held in a local until the statements are checked, because stms gets only the bare pointer.
    const core::TTypeDefPtr resultDef = LoadTypeDef(Base(), ResultTypeDef);
    stms.ResultTypeDef = resultDef.get();
    stms.ResultType = ModelTypeToExpType(ResultType);
    for (auto& p : LoadItems<TFParam>(*FParams)) vp->AddVariable(std::move(p));
    bool result = true;
    for (auto& v : LoadItems<TPhaseVar>(*LVars)) {
      // The pointer is taken before the move empties v; the check below relies on vp keeping the
      // variable alive. Parameters and earlier locals are already in vp by then.
      TPhaseVar* var = v.get();
      vp->AddVariable(std::move(v));
      std::string msg;
      if (!TideVar::CheckInitialValue(*var, 0, msg)) {
        node.AddChild(var->Id(), msg);
        result = false;
      }
    }
    // The loop does not stop at a failing value: two bad ones among three locals give two nodes,
    // and the body is then not checked at all.
    if (result) result = stms.CheckStatements(*Body, node.Children);
    return result;
  });
}

std::vector<std::string> TideAlgFunction::GetText() {
  std::vector<std::string> lines;
  // An equality and not a bit test: only this exact value gives an empty text.
  if (Attr == atNewHeader) return lines;
  std::unique_ptr<TideVarProc> vp = fun_impl::MakeScopeProc(*Base(), Class, nullptr);
  core::TVarProcessorScope current(vp.get());
  const bool external = (Attr & atExternal) != 0;
  std::string header = TTreeObj::ObjectText(this);
  constexpr std::string_view kExternalEnd = "external;";
  if (header.ends_with(kExternalEnd)) {
    header.resize(header.size() - kExternalEnd.size());  // cut before the word, blank kept
  } else {
    // Overwrites the last character, so the header must not be empty: "procedure p;" becomes
    // "procedure p is".
    header.back() = ' ';
  }
  lines.push_back(header + "is");
  for (auto& p : LoadItems<TFParam>(*FParams)) vp->AddVariable(std::move(p));
  for (auto& v : LoadItems<TPhaseVar>(*LVars)) {
    // The declaration is written before the move empties v, with just the parameters and the
    // earlier locals in scope.
    lines.push_back("  " + TideVar::DeclarationText(*v));
    vp->AddVariable(std::move(v));
  }
  if (external) {
    std::string spec;
    if (auto memo = fun_impl::LoadAs<core::TqxbSMemo>(*Base(), ExtSpec)) {
      // Only the first memo line is used; without a memo or lines the result is "  external ;".
      if (!memo->Lines.empty()) spec = memo->Lines.front();
    }
    lines.push_back("  external " + spec + ";");
    return lines;
  }
  lines.push_back("begin");
  if (Body->Count() > 0) {
    TAlgStmProc stms(vp.get());
    for (const std::string& line : stms.StatementsText(*Body, 1)) lines.push_back(line);
  }
  lines.push_back("end " + Name->Value + ";");
  return lines;
}

}  // namespace model
