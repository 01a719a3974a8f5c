// The open-database object's global-object list: finding and registering names under the base
// lock, and deleting a stored list with its items for the factories.
// Core layer (unit qxBase). The list, its nodes and its entries are read and written only through
// the list classes (TqxbList, TGO in core/store/qxbclass.h), which own their record layouts.
#include <exception>

#include "core/store/base_lock.h"
#include "core/store/qxbase.h"
#include "core/store/qxbase_impl.h"
#include "core/store/qxbclass.h"
#include "kernel/qxbkernl.h"

namespace core {

namespace {

// The list record `listId` of `base`, loaded: Error(76) for a nil id.
TQXBPtr<TqxbList> LoadList(TQXBase* base, TObjId listId) {
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(base);
  list->SetId(listId);
  list->Load();
  return list;
}

}  // namespace

// Whatever the ownership mode: the items go with their objects, then the nodes, then the header.
void TQXBase::DeleteListAndItems(TObjId listId) {
  TQXBPtr<TqxbList> list = LoadList(this, listId);
  list->DeleteAllItems();
  DeleteObj(listId, otList, 0);
}

// The walk stops after Count entries, so a damaged chain that loops back is not followed forever.
// The entry's name is emptied before each step: an entry without a name record (or the nil links
// past the end of a chain that is shorter than its Count) then reads as an empty name instead of
// keeping the previous entry's.
bool TQXBase::FindGlobalObject(std::string_view name, TObjId& id) {
  id = NilObjId;
  TBaseLockScope lock(base_, user_);
  TQXBPtr<TqxbList> list = LoadList(this, ::GetGOLindex(base_, user_));
  TQXBPtr<TGO> entry = MakeQXBObj<TGO>(this);
  while (!list->Eof()) {
    entry->Name().Clear();
    list->NextItem(*entry);
    if (entry->Name().Value() == name) {
      id = entry->ObjectId;
      break;
    }
  }
  return IsObjId(id);
}

// A full list is refused before anything is written; the entry's name record is made first, then
// the entry, then the entry is appended.
bool TQXBase::RegisterGlobalObject(std::string_view name, TObjId id) {
  try {
    TBaseLockScope lock(base_, user_);
    TQXBPtr<TqxbList> list = LoadList(this, ::GetGOLindex(base_, user_));
    if (list->Count() >= kMaxListCount) Error(kErrListIndex);
    TQXBPtr<TGO> entry = MakeQXBObj<TGO>(this);
    entry->Name().SetValue(name);
    entry->ObjectId = id;
    entry->Insert();
    if (IsNilObjId(entry->Id())) return false;
    list->AddLastItem(*entry);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace core
