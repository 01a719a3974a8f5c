#include "model/database/qx_var.h"

#include <utility>

#include "core/lang/qx_exp.h"
#include "model/database/qx_names.h"
#include "model/database/qxp_base.h"

namespace model {

using core::TObjId;

namespace {

// Each item of `list`, loaded as the class its record names, tagged `tag`, appended to `out`.
// While a store lives (a job that changes nothing), an item of tag 0 is the base's own instance
// (GetObject): an object the job read before is not read again, and its tag is 0 already, since
// only objects loaded for a collection of their own are tagged.
void AddListObjects(core::TqxbList& list, std::uint8_t tag, TObjList& out) {
  auto walk = OwnCursor(list);
  if (!walk) return;
  if (tag == 0 && TClassReadStore::Current() != nullptr) {
    while (!walk->Eof()) {
      auto obj = list.Base()->GetObject(walk->NextItemId(), nullptr);
      if (!obj) break;
      out.push_back(std::move(obj));
    }
    return;
  }
  while (auto obj = walk->NextItemObject()) {
    obj->SetTag(tag);
    out.push_back(std::move(obj));
  }
}

thread_local TClassReadStore* currentStore = nullptr;

}  // namespace

TClassReadStore::TClassReadStore() {
  if (currentStore == nullptr) {
    currentStore = this;
    installed_ = true;
  }
}

TClassReadStore::~TClassReadStore() {
  if (installed_) currentStore = nullptr;
}

TClassReadStore* TClassReadStore::Current() { return currentStore; }

std::size_t TClassReadStore::TKeyHash::operator()(const TKey& k) const {
  std::size_t h = std::hash<const void*>()(std::get<1>(k));
  h = h * 1000003u ^ std::hash<core::TObjId>()(std::get<2>(k));
  h = h * 1000003u ^ std::hash<const void*>()(std::get<3>(k));
  h = h * 1000003u ^ (static_cast<std::size_t>(std::get<0>(k)) * 256 + std::get<4>(k));
  return h;
}

TObjList TClassReadStore::Share(const TObjList& list) {
  TObjList copy;
  copy.reserve(list.size());
  for (const auto& obj : list) {
    if (obj) obj->AddRef();
    copy.emplace_back(obj.get());
  }
  return copy;
}

std::optional<TObjList> TClassReadStore::Find(const TKey& key) const {
  const TLists& lists = ListsOf(std::get<0>(key));
  if (const auto it = lists.find(key); it != lists.end()) return Share(it->second);
  if (std::get<0>(key) != TKind::ListItems || held_.empty()) return std::nullopt;
  const auto held = held_.find(key);
  if (held == held_.end()) return std::nullopt;
  return Share(held->second.list);
}

void TClassReadStore::Keep(const TKey& key, const TObjList& list) {
  // Held by more than one list, each object counts its holders: marked as held like an object
  // of the base's cache, it is freed when the last of them lets it go.
  for (const auto& obj : list) {
    if (obj) obj->SetCached(true);
  }
  if (std::get<0>(key) == TKind::ListItems && group_ != 0) {
    THeld& held = held_[key];
    held.group = group_;
    held.list = Share(list);
    if (group_ >= groupKeys_.size()) groupKeys_.resize(static_cast<std::size_t>(group_) + 1);
    groupKeys_[group_].push_back(key);
    return;
  }
  ListsOf(std::get<0>(key))[key] = Share(list);
}

// A table of its own, not a cleared one: clear keeps the buckets, and each unit would pay for the
// largest table the job ever had.
void TClassReadStore::ForgetListItems() { items_ = TLists(); }

std::uint32_t TClassReadStore::KeepListItemsFor(std::uint32_t group) {
  return std::exchange(group_, group);
}

void TClassReadStore::ForgetGroup(std::uint32_t group) {
  if (group == 0 || group >= groupKeys_.size()) return;
  // A list kept again for a later group since belongs to that group.
  for (const TKey& key : groupKeys_[group]) {
    if (const auto it = held_.find(key); it != held_.end() && it->second.group == group) {
      held_.erase(it);
    }
  }
  std::vector<TKey>().swap(groupKeys_[group]);
}

bool IsPortRedefinition(const core::TQXBObj& obj) {
  const auto* port = core::QXBObjAs<TItfComp>(&obj);
  return port != nullptr && (port->Attr & atOverride) != 0 && !core::IsNilObjId(port->Ancestor);
}

core::TQXBPtr<TqxDevClass> TqxDevClass::LoadKeptClass(core::TQXBase* base, TObjId id) {
  if (base == nullptr || core::IsNilObjId(id)) return {};
  TClassReadStore* store = TClassReadStore::Current();
  // Keyed by the id asked for: an external reference and its target are different ids.
  const TClassReadStore::TKey key{TClassReadStore::TKind::Class, base, id, nullptr, 0};
  if (store != nullptr) {
    if (auto kept = store->Find(key); kept && kept->size() == 1) {
      return core::QXBObjCast<TqxDevClass>(std::move(kept->front()));
    }
  }
  auto cls = core::MakeQXBObj<TqxDevClass>(base);
  cls->SetId(id);
  cls->Load();  // an external reference is followed to the library class
  if (store != nullptr) {
    TObjList one;
    one.emplace_back(cls.get());
    cls->AddRef();
    store->Keep(key, one);
  }
  return cls;
}

core::TQXBPtr<core::TExpression> LoadKeptExpression(core::TQXBase* base, TObjId id) {
  TClassReadStore* store =
      base != nullptr && core::IsObjId(id) ? TClassReadStore::Current() : nullptr;
  if (store == nullptr) return core::TExpression::LoadExpression(base, id);
  // A tree loaded with the load check off may lack parts the check would refuse: kept apart.
  const TClassReadStore::TKey key{TClassReadStore::TKind::Expression, base, id, nullptr,
                                  core::TExpression::GetCheckOnLoad() ? std::uint8_t{1} : 0};
  if (auto kept = store->Find(key); kept && kept->size() == 1) {  // kept below: an expression
    auto* e = static_cast<core::TExpression*>(kept->front().Detach());
    return core::TQXBPtr<core::TExpression>(e);
  }
  core::TQXBPtr<core::TExpression> e = core::TExpression::LoadExpression(base, id);
  if (e) {  // a record that does not load is tried (and reported) again by the next caller
    TObjList one;
    one.emplace_back(e.get());
    e->AddRef();
    store->Keep(key, one);
  }
  return e;
}

core::TQXBPtr<TqxDevClass> TqxDevClass::LoadAncestor() { return LoadKeptClass(Base(), Ancestor); }

template <class Own>
TObjList TqxDevClass::Collect(std::uint8_t tag, TObjList (TqxDevClass::*op)(std::uint8_t),
                              Own&& own, std::optional<TClassReadStore::TKind> kind) {
  TClassReadStore* store = kind && core::IsObjId(Id()) ? TClassReadStore::Current() : nullptr;
  const TClassReadStore::TKey key{kind.value_or(TClassReadStore::TKind::Vars), Base(), Id(),
                                  &ClassType(), tag};
  if (store != nullptr) {
    if (auto kept = store->Find(key)) return std::move(*kept);
  }
  TChainStep step(Base(), Id());
  TObjList result;
  if (auto anc = LoadAncestor()) {
    result = ((*anc).*op)(1);
  }
  own(result);
  if (store != nullptr) store->Keep(key, result);
  return result;
}

TObjList TqxDevClass::GetAllVars(std::uint8_t tag) {
  return Collect(tag, &TqxDevClass::GetAllVars, [&](TObjList& out) {
    for (core::TqxbList* list : {PL.get(), CL.get(), IL.get(), OL.get(), SL.get()}) {
      AddListObjects(*list, tag, out);
    }
    std::erase_if(out, [](const core::TQXBPtr<core::TQXBObj>& v) {
      return v && IsPortRedefinition(*v);
    });
  }, TClassReadStore::TKind::Vars);
}

TObjList TqxDevClass::GetAllFunctions(std::uint8_t tag) {
  return Collect(tag, &TqxDevClass::GetAllFunctions,
                 [&](TObjList& out) { AddListObjects(*Functions, tag, out); },
                 TClassReadStore::TKind::Functions);
}

TObjList TqxDevClass::GetAllReservedItems(std::uint8_t tag) {
  return Collect(tag, &TqxDevClass::GetAllReservedItems,
                 [&](TObjList& out) { AddListObjects(*ReservedItems, tag, out); });
}

TObjList TqxDevClass::GetAllInstances(std::uint8_t tag) {
  return Collect(tag, &TqxDevClass::GetAllInstances, [&](TObjList& out) {
    if (core::IsNilObjId(Structure)) return;
    auto str = core::MakeQXBObj<TDevStr>(Base());
    str->SetId(Structure);
    str->Load();
    str->LS->Reset();
    // As with members (AddListObjects): untagged instances are the base's own while a store lives.
    const bool shared = tag == 0 && TClassReadStore::Current() != nullptr;
    while (!str->LS->Eof()) {
      const TObjId id = str->LS->NextItemId();
      if (shared) {
        auto obj = Base()->GetObject(id, &TDevInst::kClass);
        if (core::QXBObjAs<TDevInst>(obj.get()) != nullptr) {
          out.push_back(std::move(obj));
          continue;
        }
      }
      auto inst = core::MakeQXBObj<TDevInst>(Base());
      inst->SetId(id);
      inst->Load();
      inst->SetTag(tag);
      out.push_back(std::move(inst));
    }
  }, TClassReadStore::TKind::Instances);
}

bool TqxDevClass::IsSystemRoot() const {
  return Name->Value == "CDevice" && core::IsNilObjId(Ancestor) && Base() != nullptr &&
         Base()->FileName() == "SYSLIB";
}

core::TQXBPtr<TqxDevClass> TqxDevClass::GetParentClass() {
  if (IsSystemRoot()) return {};
  core::TQXBase* base = Base();
  TObjId id = Ancestor;
  if (core::IsNilObjId(id)) base = SysLibCDevice(*Base(), id);
  auto parent = core::MakeQXBObj<TqxDevClass>(base);
  parent->SetId(id);
  parent->Load();
  return parent;
}

TObjId TqxDevClass::FindInstanceId(const std::string& name) {
  TChainStep step(Base(), Id());
  if (!core::IsNilObjId(Structure)) {
    auto str = core::MakeQXBObj<TDevStr>(Base());
    str->SetId(Structure);
    str->Load();
    if (auto inst = FindNamedItem<TDevInst>(*str->LS, name)) return inst->Id();
  }
  if (auto parent = GetParentClass()) return parent->FindInstanceId(name);
  return core::NilObjId;
}

bool TqxDevClass::HasSubclasses() {
  auto* db = dynamic_cast<tQXP*>(Base());
  if (db == nullptr) return false;
  auto walk = OwnCursor(*db->CL);
  if (!walk) return false;
  auto cls = core::MakeQXBObj<TDevClass>(db);
  while (!walk->Eof()) {
    walk->NextItem(*cls);
    if (cls->Ancestor == Id()) return true;
  }
  return false;
}

bool TqxDevClass::InheritsFrom(const TDevClass& cls) {
  TChainStep step(Base(), Id());
  auto parent = GetParentClass();
  if (!parent) return false;
  if (parent->Id() == cls.Id() && parent->Base() == cls.Base()) return true;
  return parent->InheritsFrom(cls);
}

bool TqxDevClass::ContainsInstanceOf(const TDevClass& cls) {
  for (const auto& obj : GetAllInstances(0)) {
    const auto* inst = static_cast<const TDevInst*>(obj.get());
    if (inst->DevClass == cls.Id() && inst->Base() == cls.Base()) return true;
  }
  return false;
}

}  // namespace model
