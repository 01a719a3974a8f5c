// Helpers shared by the files of the functions folder: loading stored model objects by id as
// the class their record names, walking a stored list, and the variable processor of a scope.
// Model layer; not included from outside the folder.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "model/database/qx_names.h"
#include "model/database/qx_var.h"
#include "model/names/qx_var_proc.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"

namespace model::fun_impl {

// The object of record `id` as a T: a model record through its schema class, anything else
// through the base's factory. Empty for nil, nothing stored, a failed load or another class.
template <class T>
core::TQXBPtr<T> LoadAs(core::TQXBase& base, core::TObjId id) {
  if (core::IsNilObjId(id)) return {};
  core::TQXBPtr<core::TQXBObj> obj;
  try {
    if ((base.GetObjType(id) & 0x7F) == core::otUserObject) {
      obj = LoadSchemaObject(base, id);
    } else {
      obj = base.ObjectAt(id);
    }
  } catch (const std::exception&) {
    return {};
  }
  return core::QXBObjCast<T>(std::move(obj));
}

// The ids of the items of `list`, in list order. The list's own cursor stays where it is.
inline std::vector<core::TObjId> ItemIds(const core::TqxbList& list) {
  std::vector<core::TObjId> ids;
  auto walk = OwnCursor(list);
  while (walk && !walk->Eof()) {
    const core::TObjId id = walk->NextItemId();
    if (core::IsNilObjId(id)) break;
    ids.push_back(id);
  }
  return ids;
}

// Every item of `list`, loaded as the class its record names, in list order; items that do not
// load as a T are passed over.
template <class T>
std::vector<core::TQXBPtr<T>> LoadItems(const core::TqxbList& list) {
  std::vector<core::TQXBPtr<T>> items;
  for (const core::TObjId id : ItemIds(list)) {
    if (auto item = LoadAs<T>(*list.Base(), id)) items.push_back(std::move(item));
  }
  return items;
}

// A new object of the working class T loaded from record `id` (a record of T's stored class or
// of a class descending from it); empty for nil.
template <class T>
core::TQXBPtr<T> LoadNew(core::TQXBase& base, core::TObjId id) {
  if (core::IsNilObjId(id)) return {};
  return core::LoadQXBObj<T>(&base, id);
}

// Every item of `list` loaded as a new object of the working class T, in list order.
template <class T>
std::vector<core::TQXBPtr<T>> LoadItemsNew(const core::TqxbList& list) {
  std::vector<core::TQXBPtr<T>> items;
  for (const core::TObjId id : ItemIds(list)) items.push_back(LoadNew<T>(*list.Base(), id));
  return items;
}

// The device class `id`, loaded; empty for nil.
inline core::TQXBPtr<TqxDevClass> LoadClass(core::TQXBase& base, core::TObjId id) {
  if (core::IsNilObjId(id)) return {};
  auto cls = core::MakeQXBObj<TqxDevClass>(&base);
  cls->SetId(id);
  cls->Load();
  return cls;
}

// The variable processor of a scope: a behaviour of a class, a class, or the project of `base`
// (which must then be a model base; TideException otherwise).
std::unique_ptr<TideVarProc> MakeScopeProc(core::TQXBase& base, TqxDevClass* cls,
                                           TBehavior* behavior);

// The expression load check (TExpression::SetCheckOnLoad) on for one scope; the previous
// setting back at its end.
class TCheckOnLoadScope {
 public:
  TCheckOnLoadScope() { core::TExpression::SetCheckOnLoad(true); }
  ~TCheckOnLoadScope() { core::TExpression::SetCheckOnLoad(previous_); }
  TCheckOnLoadScope(const TCheckOnLoadScope&) = delete;
  TCheckOnLoadScope& operator=(const TCheckOnLoadScope&) = delete;

 private:
  bool previous_ = core::TExpression::GetCheckOnLoad();
};

// The local variables of `behavior`: each initial value checked when `checkValues` (a child of
// `node` per failing one), then their dependencies (a child for the behaviour naming the cycle,
// "Initial assingments for the local state variables consist a cycle: a => b => a"). False when
// a child was added.
bool CheckLocalValues(TBehavior& behavior, TErrorInfo& node, bool checkValues);

// Deletes the variables of the lists with everything they own: first the initial value of every
// variable of every list, while all the variables a value may name still exist, then the items.
void DeleteVariables(std::initializer_list<core::TqxbList*> lists);
inline void DeleteVariables(core::TqxbList& list) { DeleteVariables({&list}); }

// The name of a named element; "?" for anything else.
std::string NameOf(const core::TQXBObj* obj);

}  // namespace model::fun_impl
