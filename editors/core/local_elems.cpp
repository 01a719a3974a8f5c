// The local states and functions of a behaviour (see local_elems.h).
#include "editors/core/local_elems.h"

#include <exception>
#include <set>
#include <utility>

#include "core/lang/qx_exp_nodes.h"
#include "core/store/qxbclass.h"
#include "editors/core/dc_tobj.h"
#include "model/classes/ide_temp.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "model/statements/ide_obj.h"
#include "platform/cp1251.h"

namespace editors {

namespace {

platform::TMsgAnswer Box(const std::string& text, const std::string& caption,
                         platform::TMsgButtons buttons, platform::TMsgIcon icon) {
  return model::ShellServices().Messages->Show(text, caption, buttons, icon);
}

// `obj` appended to `list` (index -1 or past the end) or put before the item at 0-based `index`.
void PutAt(core::TqxbList& list, core::TQXBObj& obj, int index) {
  if (index < 0 || index >= list.Count())
    list.AddLastItem(obj);
  else
    list.InsertItemAt(obj, index + 1);
}

// A local element's label: its text as the tree objects show it (a variable's declaration),
// else its name.
std::string LabelOf(core::TQXBObj* obj) {
  try {
    std::string text = model::TTreeObj::ObjectText(obj);
    if (!text.empty()) return text;
  } catch (const std::exception&) {
  }
  auto* named = dynamic_cast<model::TNamedObject*>(obj);
  return named ? named->Name->Value : "?";
}

std::string NameOf(core::TQXBObj* obj) {
  auto* named = dynamic_cast<model::TNamedObject*>(obj);
  return named ? named->Name->Value : std::string();
}

}  // namespace

TLocalElements::TLocalElements(shell::TWorkbench& bench, shell::TWinTemplCore& templ)
    : bench_(bench), templ_(templ) {}

void TLocalElements::Bind(model::TideDevClass* cls, model::TBehavior* behaviour,
                          shell::TCheckFunc check, std::function<void()> refresh) {
  class_ = cls;
  behaviour_ = behaviour;
  check_ = std::move(check);
  refresh_ = std::move(refresh);
}

core::TqxbList& TLocalElements::ListOf(TLocalKind kind) const {
  return kind == TLocalKind::Function ? *behaviour_->LocalFuns : *behaviour_->LocalVars;
}

void TLocalElements::Fill() {
  Vars.clear();
  Funs.clear();
  if (behaviour_ == nullptr) return;
  for (std::int32_t i = 1; i <= behaviour_->LocalVars->Count(); ++i) {
    auto obj = behaviour_->LocalVars->GetItemObject(i);
    Vars.push_back({LabelOf(obj.get()), obj->Id()});
  }
  for (std::int32_t i = 1; i <= behaviour_->LocalFuns->Count(); ++i) {
    auto obj = behaviour_->LocalFuns->GetItemObject(i);
    Funs.push_back({LabelOf(obj.get()), obj->Id()});
  }
}

std::string TLocalElements::FreeName(const std::string& prefix, TLocalKind kind) const {
  std::set<std::string> taken;
  for (core::TqxbList* list : {&ListOf(TLocalKind::State), &ListOf(TLocalKind::Function)})
    for (std::int32_t i = 1; i <= list->Count(); ++i)
      taken.insert(platform::Upper1251(NameOf(list->GetItemObject(i).get())));
  for (int n = ListOf(kind).Count() + 1;; ++n) {
    std::string name = prefix + std::to_string(n);
    // Nor may it hide an element of the class.
    if (taken.count(platform::Upper1251(name)) == 0 &&
        (class_ == nullptr || !class_->FindElementByName(name)))
      return name;
  }
}

core::TObjId TLocalElements::AddState(const std::string& name, int index) {
  behaviour_->Load();
  templ_.BeginUndoStep();
  auto state = core::MakeQXBObj<model::TState>(&Base());
  state->Name->Value = name;
  state->TypeCode = 1;
  auto literal = core::MakeQXBObj<core::TLiteral>(&Base());
  literal->SetValue(core::TExpType::doubleET, "0");
  literal->Insert();
  state->InitValue = literal->Id();
  state->Insert();
  PutAt(*behaviour_->LocalVars, *state, index);
  const core::TObjId id = state->Id();
  if (refresh_) refresh_();
  return id;
}

core::TObjId TLocalElements::AddFunction(const std::string& name, int index) {
  behaviour_->Load();
  templ_.BeginUndoStep();
  auto memo = core::MakeQXBObj<core::TqxbSMemo>(&Base());
  memo->Insert();
  auto fun = core::MakeQXBObj<model::TFunction>(&Base());
  fun->Name->Value = name;
  fun->ResultType = 1;
  fun->ExtSpec = memo->Id();
  fun->Insert();
  PutAt(*behaviour_->LocalFuns, *fun, index);
  const core::TObjId id = fun->Id();
  if (refresh_) refresh_();
  return id;
}

bool TLocalElements::RunCheck() {
  if (!check_) return true;
  if (bench_.ErrorWindows) return shell::RunProjectCheck(check_, Base(), *bench_.ErrorWindows);
  model::TErrorList errors;
  try {
    return check_(errors);
  } catch (const std::exception&) {
    return false;
  }
}

bool TLocalElements::Delete(TLocalKind kind, int index, bool silent) {
  const bool function = kind == TLocalKind::Function;
  auto& shown = function ? Funs : Vars;
  if (index < 0 || index >= static_cast<int>(shown.size())) return false;
  const std::string named =
      std::string(function ? kLocalFunctionKind : kLocalStateKind) + " \"" + shown[index].Text + "\"";
  if (Box("Do you want to delete " + named + " ?", "Confirm", platform::TMsgButtons::YesNo,
          platform::TMsgIcon::Question) != platform::TMsgAnswer::Yes)
    return false;
  behaviour_->Load();
  templ_.BeginUndoStep();
  const core::TObjId id = shown[index].Id;
  ListOf(kind).RemoveItem(id);
  Base().DeleteObject(id);
  if (refresh_) refresh_();
  if (silent || RunCheck()) return true;
  Box(named + " can't be deleted", "Illegal operation", platform::TMsgButtons::Ok,
      platform::TMsgIcon::Error);
  templ_.Undo();
  if (refresh_) refresh_();
  return false;
}

bool TLocalElements::CopyState(int index, const void* owner) {
  if (index < 0 || index >= static_cast<int>(Vars.size())) return false;
  model::TempBuffer().SetText(core::NilObjId, nullptr, Vars[index].Text, owner);
  bench_.Commands.SetCanPaste(true);
  return true;
}

bool TLocalElements::CutState(int index, const void* owner) {
  if (index < 0 || index >= static_cast<int>(Vars.size())) return false;
  behaviour_->Load();
  const core::TObjId id = Vars[index].Id;
  model::TempBuffer().SetText(id, &model::TState::kClass, Vars[index].Text, owner, true);
  behaviour_->LocalVars->RemoveItem(id);
  bench_.Commands.SetCanPaste(true);
  if (refresh_) refresh_();
  return true;
}

int TLocalElements::Paste(TLocalKind kind, int index) {
  behaviour_->Load();
  templ_.BeginUndoStep();
  // Declared in the behaviour's scope, so that a copied variable cannot come back under a name
  // the behaviour already has.
  const core::TQXBObjClass& cls =
      kind == TLocalKind::Function ? model::TFunction::kClass : model::TState::kClass;
  auto pasted = model::TempBuffer().PasteObjects(class_, behaviour_, cls);
  int count = 0;
  if (pasted) {
    for (auto& obj : *pasted) {
      if (!obj) continue;
      PutAt(ListOf(kind), *obj, index < 0 ? -1 : index + count);
      ++count;
    }
  }
  if (count == 0) templ_.CancelUndoStep();
  if (refresh_) refresh_();
  return count;
}

bool TLocalElements::ApplyDeclaration(int index, const std::string& text) {
  if (index < 0 || index >= static_cast<int>(Vars.size())) return false;
  TLabelNode node;
  TTreeContext ctx;
  ctx.Bench = &bench_;
  auto item = TPVarTreeObj::Create(&node, Base(), Vars[index].Id, 0, ctx);
  if (!item) return false;
  item->SetContext(class_, nullptr);
  model::TideBehavVarProc vp(*class_, *behaviour_);
  const bool applied = item->ApplyDeclaration(text, vp);
  item.reset();
  if (refresh_) refresh_();
  return applied;
}

}  // namespace editors
