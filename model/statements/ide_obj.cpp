// Element display text and the base of the class window's tree items.
// Model layer (unit IDE_obj).
#include "model/statements/ide_obj.h"

#include <utility>

#include "model/database/qx_names.h"
#include "model/names/qx_var_decl.h"
#include "model/statements/qx_alg.h"
#include "model/statements/qx_alg_impl.h"

namespace model {

using core::TObjId;
using core::TQXBObj;
using core::TQXBPtr;

namespace {

TEquationTextFunc& EquationTextHook() {
  static TEquationTextFunc hook;
  return hook;
}

// Rule 1: the declaration text of a variable, a formal parameter with its passing mode first.
std::string VariableText(TPhaseVar& var) {
  TQXBPtr<TPhaseVar> stored;
  TPhaseVar* shown = &var;
  if (!core::IsNilObjId(var.Id())) {
    stored = LoadAs<TPhaseVar>(*var.Base(), var.Id());
    if (!stored) return {};
    shown = stored.get();
  }
  std::string s = TideVar::DeclarationText(*shown);
  if (const auto* param = dynamic_cast<const TFParam*>(shown)) {
    static const char* const kModes[] = {"in ", "out ", "in out "};
    if (param->Mode <= kModeInOut) s = kModes[param->Mode] + s;
  }
  return s;
}

// Rule 2: the header of a function or procedure.
std::string FunctionText(TFunction& fun) {
  std::string s = (fun.ResultType == 0 ? "procedure " : "function ") + fun.Name->Value;
  std::string tail;
  if (fun.ResultType != 0) {
    TQXBPtr<core::TTypeDef> def = LoadTypeDef(fun.Base(), fun.ResultTypeDef);
    tail = " return " + TideVar::TypeText(fun.ResultType, def.get());
  }
  if (fun.Attr == atExternal) tail += " external";
  if (auto walk = OwnCursor(*fun.FParams); walk && walk->Count() > 0) {
    s += "(";
    while (!walk->Eof()) {
      TQXBPtr<TPhaseVar> param = LoadAs<TPhaseVar>(*fun.Base(), walk->NextItemId());
      if (param) s += VariableText(*param);
      if (!walk->Eof()) s += " ";
    }
    // The ";" that ends the last parameter's declaration closes the list.
    if (!s.empty() && s.back() == ';') {
      s.back() = ')';
    } else {
      s += ")";
    }
  }
  return s + tail + ";";
}

}  // namespace

TEquationTextFunc SetEquationTextHook(TEquationTextFunc hook) {
  return std::exchange(EquationTextHook(), std::move(hook));
}

// ---- Display text -------------------------------------------------------------------------------

TTreeObj::~TTreeObj() {
  if (Window != nullptr) Window->CloseWindow();
}

std::string TTreeObj::ObjectText(TQXBObj* obj) {
  if (obj == nullptr) return {};
  if (auto* var = dynamic_cast<TPhaseVar*>(obj)) return VariableText(*var);
  if (auto* fun = dynamic_cast<TFunction*>(obj)) return FunctionText(*fun);
  if (auto* stm = dynamic_cast<TStatement*>(obj)) {
    TAlgStmProc proc(nullptr);
    TStrings lines;
    proc.WriteStatement(lines, *stm, 0);
    return lines.empty() ? std::string() : lines.front();
  }
  if (auto* eq = dynamic_cast<TEquation*>(obj); eq != nullptr && EquationTextHook()) {
    return EquationTextHook()(*eq);
  }
  if (auto* link = dynamic_cast<TLink*>(obj)) return "link " + link->Name->Value;
  if (auto* named = dynamic_cast<TNamedObject*>(obj)) {
    return named->Name->Value == "_CTestBench" ? std::string("Test Bench") : named->Name->Value;
  }
  return "???";
}

// ---- Tree items ---------------------------------------------------------------------------------

TQXBPtr<TQXBObj> TideTreeObj::LoadObserved(core::TQXBase& base, TObjId id,
                                           const core::TQXBObjClass* cls) {
  if (!base.Dependence() || core::IsNilObjId(id)) return {};
  return base.GetObject(id, cls);
}

std::unique_ptr<TideTreeObj> TideTreeObj::Create(ITreeNode* node, core::TQXBase& base, TObjId id,
                                                 const core::TQXBObjClass* cls) {
  TQXBPtr<TQXBObj> obj = LoadObserved(base, id, cls);
  if (!obj) return nullptr;
  return std::unique_ptr<TideTreeObj>(new TideTreeObj(node, std::move(obj)));
}

TideTreeObj::TideTreeObj(ITreeNode* node, TQXBPtr<TQXBObj> obj)
    : obj_(std::move(obj)), node_(node) {
  obj_->AddViewer(this);
}

TideTreeObj::~TideTreeObj() {
  if (obj_) obj_->RemoveViewer(this);
}

void TideTreeObj::ObjectChanged(TQXBObj*) {}

void TideTreeObj::ObjectDeleted(TQXBObj*) {
  if (node_ != nullptr) node_->DeleteNode();
}

bool TideTreeObj::Edit() { return false; }

void TideTreeObj::GetText(std::vector<std::string>& lines) { lines.clear(); }

}  // namespace model
