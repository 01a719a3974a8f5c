// The loaded-object cache: sets of instances per record, found by page, with the notices that
// writes, deletions, undo steps and the end of temporary levels bring to them.
// Core layer (unit qxBase).
#include "core/store/qxbobjspace.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "kernel/qxbkernl.h"

namespace core {

namespace {

// Record types for which GetObject answers nothing: a continuation cell, a free cell, a deleted
// object, and the type the kernel gives an invalid id.
bool HoldsNoObject(std::uint8_t storedType) {
  return storedType == 0 || storedType == otFree || storedType == otDeleted ||
         storedType == otInvalid;
}

// Sets the base's factory-call flag for one ObjectAt call, and restores it on every exit.
class TFactoryCallScope {
 public:
  explicit TFactoryCallScope(TQXBase& base) : base_(base), was_(base.FactoryCall()) {
    base_.SetFactoryCall(true);
  }
  ~TFactoryCallScope() { base_.SetFactoryCall(was_); }
  TFactoryCallScope(const TFactoryCallScope&) = delete;
  TFactoryCallScope& operator=(const TFactoryCallScope&) = delete;

 private:
  TQXBase& base_;  // the base whose flag is set
  bool was_;       // the flag before
};

// The record whose instance the cache is making on this thread, with the count of record changes
// on the thread when it was described: it counts only while that count stands.
struct TRecordBeingMade {
  const TQXBase* base = nullptr;  // null: none
  TObjId id = NilObjId;
  std::uint8_t type = 0;     // the stored type, as GetQXBObjDescr gave it
  std::uint8_t cls = 0;      // the class byte, as GetQXBObjDescr gave it
  std::uint64_t epoch = 0;   // recordChanges when it was described
};
thread_local TRecordBeingMade beingMade;
thread_local std::uint64_t recordChanges = 0;  // record changes through a base on this thread

// Puts a described record in place for one instance's making; the one before comes back after.
class TBeingMadeScope {
 public:
  TBeingMadeScope(const TQXBase& base, TObjId id, std::uint8_t type, std::uint8_t cls)
      : was_(beingMade) {
    beingMade = TRecordBeingMade{&base, id, type, cls, recordChanges};
  }
  ~TBeingMadeScope() { beingMade = was_; }
  TBeingMadeScope(const TBeingMadeScope&) = delete;
  TBeingMadeScope& operator=(const TBeingMadeScope&) = delete;

 private:
  TRecordBeingMade was_;  // restored on exit
};

const TRecordBeingMade* BeingMade(const TQXBase& base, TObjId id) {
  const TRecordBeingMade& m = beingMade;
  if (m.base != &base || m.id != id || m.epoch != recordChanges) return nullptr;
  return &m;
}

}  // namespace

bool DescriptionOfRecordBeingMade(const TQXBase& base, TObjId id, std::uint8_t& type,
                                  std::uint8_t& cls) {
  const TRecordBeingMade* m = BeingMade(base, id);
  if (m == nullptr) return false;
  type = m->type;
  cls = m->cls;
  return true;
}

void ForgetRecordBeingMade() noexcept { ++recordChanges; }

// ---- One record's instances ---------------------------------------------------------------------

TQXBObj* TqxbObjSet::Find(const TQXBObjClass* cls) const {
  for (TQXBObj* obj : instances_) {
    if (cls == nullptr || obj->ClassType().InheritsFrom(cls)) return obj;
  }
  return nullptr;
}

bool TqxbObjSet::Holds(const TQXBObj* obj) const {
  return std::find(instances_.begin(), instances_.end(), obj) != instances_.end();
}

bool TqxbObjSet::Remove(const TQXBObj* obj) {
  auto it = std::find(instances_.begin(), instances_.end(), obj);
  if (it == instances_.end()) return false;
  instances_.erase(it);
  return true;
}

template <class F>
void TqxbObjSet::ForEachInstance(F&& f) {
  const std::vector<TQXBObj*> snapshot = instances_;
  for (TQXBObj* obj : snapshot) {
    if (Holds(obj)) f(obj);
  }
}

void TqxbObjSet::Drop(TQXBObj* obj) {
  if (!Remove(obj)) return;
  ReleaseQuietly(obj);
}

void TqxbObjSet::ReloadObjects() {
  ForEachInstance([&](TQXBObj* obj) {
    try {
      if (base_.GetObjectClass(id_) != nullptr) obj->Load();
    } catch (const std::exception&) {
      // One record that no longer loads must not stop the others.
    }
  });
}

void TqxbObjSet::ReloadOrDrop() {
  ForEachInstance([&](TQXBObj* obj) {
    bool loaded = false;
    try {
      if (base_.GetObjectClass(id_) != nullptr) {
        obj->Load();
        loaded = true;
      }
    } catch (const std::exception&) {
      loaded = false;
    }
    if (!loaded) Drop(obj);
  });
}

void TqxbObjSet::ObjectCreated(bool defer) {
  DropAll();
  if (defer) createdPending_ = true;
}

void TqxbObjSet::ObjectWritten(bool defer) {
  if (defer) {
    changedPending_ = true;
    return;
  }
  ReloadObjects();
  ForEachInstance([](TQXBObj* obj) { obj->NotifyChanged(); });
}

void TqxbObjSet::ObjectDeleted(bool defer) {
  if (defer) {
    deletedPending_ = true;
    return;
  }
  ReloadObjects();
  ForEachInstance([](TQXBObj* obj) { obj->NotifyDeleted(); });
  ForEachInstance([&](TQXBObj* obj) { Drop(obj); });
}

void TqxbObjSet::ReloadAndNotify() {
  ReloadObjects();
  ForEachInstance([&](TQXBObj* obj) {
    try {
      if (base_.GetObjectClass(id_) != nullptr) obj->NotifyChanged();
    } catch (const std::exception&) {
      // As in ReloadObjects.
    }
  });
}

void TqxbObjSet::PurgeClassChanged() {
  const TQXBObjClass* stored = nullptr;
  try {
    stored = base_.GetObjectClass(id_);
  } catch (const std::exception&) {
    stored = nullptr;
  }
  ForEachInstance([&](TQXBObj* obj) {
    if (!obj->ClassType().InheritsFrom(stored)) Drop(obj);
  });
}

void TqxbObjSet::FlushPending(bool commit) {
  if (!AnyPending()) return;
  const bool deleted = deletedPending_;
  const bool changed = changedPending_;
  changedPending_ = deletedPending_ = createdPending_ = false;
  if (!commit) {
    ReloadOrDrop();
  } else if (deleted) {
    ObjectDeleted(false);
  } else if (changed) {
    ObjectWritten(false);
  }
  // A record made and then only kept: its instances hold what was made; nothing to tell.
}

void TqxbObjSet::DropAll() {
  while (!instances_.empty()) Drop(instances_.back());
}

// ---- The cache ----------------------------------------------------------------------------------

TqxbObjSpace::~TqxbObjSpace() {
  // Sets leave the page list first, so that a Release reaching RemoveObject finds nothing.
  std::vector<TPage> pages = std::move(pages_);
  pages_.clear();
  for (TPage& page : pages) {
    for (std::unique_ptr<TqxbObjSet>& set : page) set->DropAll();
  }
}

TqxbObjSet* TqxbObjSpace::FindSet(TObjId id) const {
  const std::uint16_t page = kernel::PageOfId(id);
  if (page == 0 || page >= pages_.size()) return nullptr;
  const std::uint16_t cell = kernel::CellOfId(id);
  const std::vector<std::uint32_t>& places = setPlaces_[page];
  if (cell >= places.size() || places[cell] == 0) return nullptr;
  return pages_[page][places[cell] - 1].get();
}

TqxbObjSet& TqxbObjSpace::SetOf(TObjId id) {
  if (TqxbObjSet* set = FindSet(id)) return *set;
  const std::uint16_t page = kernel::PageOfId(id);
  const std::uint16_t cell = kernel::CellOfId(id);
  if (page >= pages_.size()) {
    pages_.resize(static_cast<std::size_t>(page) + 1);
    setPlaces_.resize(pages_.size());
  }
  std::vector<std::uint32_t>& places = setPlaces_[page];
  if (cell >= places.size()) places.resize(static_cast<std::size_t>(cell) + 1, 0);
  TPage& sets = pages_[page];
  sets.push_back(std::make_unique<TqxbObjSet>(base_, id));
  places[cell] = static_cast<std::uint32_t>(sets.size());
  return *sets.back();
}

TQXBPtr<TQXBObj> TqxbObjSpace::GetObject(TObjId id, const TQXBObjClass* aClass) {
  if (IsNilObjId(id)) return {};
  std::uint8_t type = 0;
  std::uint8_t cls = 0;
  ::GetQXBObjDescr(base_.BaseHandle(), base_.UserNumber(), id, &type, &cls);
  if (HoldsNoObject(type)) {
    // Instances kept for the cell belong to a record that is gone.
    if (TqxbObjSet* set = FindSet(id)) set->DropAll();
    return {};
  }
  TqxbObjSet& set = SetOf(id);
  TQXBObj* obj = set.Find(aClass);
  if (obj == nullptr) {
    TBeingMadeScope described(base_, id, type, cls);
    TQXBPtr<TQXBObj> made;
    if (aClass != nullptr) {
      made = aClass->Create(&base_);
      made->SetId(id);
      made->Load();  // raises through; `made` frees the instance
    } else {
      TFactoryCallScope factory(base_);
      made = base_.ObjectAt(id);
    }
    if (!made) return {};
    obj = made.Detach();
    obj->SetCached(true);
    set.Append(obj);
  }
  obj->AddRef();
  return TQXBPtr<TQXBObj>(obj);
}

void TqxbObjSpace::RemoveObject(TObjId id, TQXBObj* obj) {
  if (TqxbObjSet* set = FindSet(id)) set->Remove(obj);
}

void TqxbObjSpace::ObjectWritten(TObjId id, bool defer) {
  try {
    if (TqxbObjSet* set = FindSet(id)) set->ObjectWritten(defer);
  } catch (const std::exception&) {
    // The write itself has succeeded; a failing notice must not undo that for the caller.
  }
}

void TqxbObjSpace::ObjectDeleted(TObjId id, bool defer) {
  try {
    if (TqxbObjSet* set = FindSet(id)) set->ObjectDeleted(defer);
  } catch (const std::exception&) {
    // As in ObjectWritten.
  }
}

void TqxbObjSpace::ObjectCreated(TObjId id, bool defer) {
  try {
    if (defer) {
      SetOf(id).ObjectCreated(true);
    } else if (TqxbObjSet* set = FindSet(id)) {
      set->ObjectCreated(false);
    }
  } catch (const std::exception&) {
    // As in ObjectWritten.
  }
}

void TqxbObjSpace::PurgeObject(TObjId id) {
  if (TqxbObjSet* set = FindSet(id)) set->PurgeClassChanged();
}

template <class F>
void TqxbObjSpace::ForEachSet(F&& f) {
  for (std::size_t page = 1; page < pages_.size(); ++page) {
    for (std::size_t i = 0; i < pages_[page].size(); ++i) f(*pages_[page][i]);
  }
}

void TqxbObjSpace::ReloadAll() {
  ForEachSet([](TqxbObjSet& set) { set.ReloadAndNotify(); });
}

void TqxbObjSpace::FlushPending(bool commit) {
  ForEachSet([&](TqxbObjSet& set) {
    try {
      set.FlushPending(commit);
    } catch (const std::exception&) {
      // One set's failure must not keep the others' notices back.
    }
  });
}

void TqxbObjSpace::LevelDiscarded() {
  ForEachSet([&](TqxbObjSet& set) {
    if (!set.AnyPending()) return;
    try {
      set.ReloadOrDrop();
    } catch (const std::exception&) {
      // As in FlushPending.
    }
  });
}

std::size_t TqxbObjSpace::SetCount() const {
  std::size_t n = 0;
  for (const TPage& page : pages_) n += page.size();
  return n;
}

void TqxbObjSpace::CheckInvariants() const {
  std::vector<const TQXBObj*> seen;
  for (std::size_t page = 0; page < pages_.size(); ++page) {
    for (const std::unique_ptr<TqxbObjSet>& set : pages_[page]) {
      if (page == 0 || kernel::PageOfId(set->Id()) != page) {
        throw std::logic_error("TqxbObjSpace invariant 1");
      }
      for (const TQXBObj* obj : set->Instances()) {
        if (!obj->Cached() || obj->Base() != &base_ || obj->Id() != set->Id()) {
          throw std::logic_error("TqxbObjSpace invariant 2");
        }
        if (std::find(seen.begin(), seen.end(), obj) != seen.end()) {
          throw std::logic_error("TqxbObjSpace invariant 3");
        }
        seen.push_back(obj);
      }
    }
  }
}

}  // namespace core
