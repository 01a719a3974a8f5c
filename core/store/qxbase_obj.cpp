// The persistent object base class: its default slots, the reference rule, member ids,
// controller and viewers.
// Core layer (unit qxBase). Records are reached only through the object's TQXBase.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "core/store/qxbase.h"
#include "core/store/qxbase_impl.h"

namespace core {

namespace {

bool shareMembers = false;  // process-wide switch of CopyMemberId; one thread at a time

// Controllers and viewers are kept only on a base with Dependence on; an object on no base has
// none.
bool DependenceOn(const TQXBase* base) { return base != nullptr && base->Dependence(); }

// An object on no base has no stored record: reaching one is the record access while no base is
// open that a closed base refuses with the same error number.
[[noreturn]] void RaiseNoBase() {
  throw QXB_Error(std::string(qxbase_impl::kMsgErrorNumber) + std::to_string(kErrNoBase));
}

bool Contains(const std::vector<TqxbViewer*>& list, const TqxbViewer* v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// ---- Class references ---------------------------------------------------------------------------

constinit const TQXBObjClass TQXBObj::kClass{"TQXBObj", nullptr, &NewQXBInstance<TQXBObj>};

bool TQXBObjClass::InheritsFrom(const TQXBObjClass* ancestor) const {
  if (ancestor == nullptr) return false;
  for (const TQXBObjClass* c = this; c != nullptr; c = c->parent) {
    if (c == ancestor) return true;
  }
  return false;
}

TQXBPtr<TQXBObj> TQXBObjClass::Create(TQXBase* base) const {
  return TQXBPtr<TQXBObj>(create(base));
}

TQXBPtr<TQXBObj> TQXBObjClass::CreateLoaded(TQXBase* base, TObjId id) const {
  TQXBPtr<TQXBObj> obj = Create(base);
  obj->SetId(id);
  try {
    obj->Load();
  } catch (const std::bad_alloc&) {
    throw;  // memory running out is no record that fails to load
  } catch (const std::exception&) {
    return {};
  }
  return obj;
}

// ---- Slots --------------------------------------------------------------------------------------

TQXBObj::TQXBObj(TQXBase* base) : base_(base) {}

TQXBObj::~TQXBObj() = default;

void TQXBObj::Clear() { id_ = EmptyObjId; }
void TQXBObj::CopyTo(TQXBObj& dest) const {}
void TQXBObj::Load() {}
void TQXBObj::Store() {}
void TQXBObj::Insert() {}

void TQXBObj::Delete() {
  if (base_ == nullptr) RaiseNoBase();
  base_->DeleteObj(id_, GetStoredType(), GetStoredUserDescr());
}

std::uint8_t TQXBObj::GetUserDescr() const { return 0; }
void TQXBObj::SetBase(TQXBase* base) { base_ = base; }
std::int32_t TQXBObj::GetRecordSize() const { return 0; }
void TQXBObj::PackRecord(std::span<std::uint8_t> buf) const {}
void TQXBObj::UnpackRecord(std::span<const std::uint8_t> buf) {}
void TQXBObj::LoadMembers() {}
void TQXBObj::StoreMembers() {}
void TQXBObj::InsertMembers() {}
void TQXBObj::DeleteMembers() {}

// ---- References ---------------------------------------------------------------------------------

void TQXBObj::Release(TQXBObj* obj) {
  if (obj == nullptr) return;
  if (obj->cached_ && obj->refCount_ > 0) {
    --obj->refCount_;
    return;
  }
  TQXBase* base = obj->base_;
  const bool dependence = base != nullptr && base->Dependence();
  // Checked before anything changes: a refused release leaves the object as it was.
  if (dependence && (obj->controller_ != nullptr || !obj->viewers_.empty())) {
    throw QXB_Error(std::string(qxbase_impl::kMsgUnreleased));
  }
  if (obj->cached_ && dependence && base->ObjCache() != nullptr) {
    base->ObjCache()->RemoveObject(obj->id_, obj);
  }
  delete obj;
}

void ReleaseQuietly(TQXBObj* obj) noexcept {
  try {
    TQXBObj::Release(obj);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qxBase: %s %s\n", e.what(), ObjIdToText(obj->Id()).c_str());
  }
}

TObjId TQXBObj::CopyMemberId(TObjId id) const {
  if (IsNilObjId(id)) return EmptyObjId;
  if (shareMembers) return id;
  TQXBPtr<TQXBObj> copy = base_->DuplicateObject(id);
  return copy ? copy->Id() : EmptyObjId;
}

void TQXBObj::SetShareMembers(bool value) { shareMembers = value; }
bool TQXBObj::GetShareMembers() { return shareMembers; }

// On no base nothing is stored: both bytes are 0, as a closed base answers.
std::uint8_t TQXBObj::GetStoredType() const {
  return base_ == nullptr ? 0 : base_->GetObjType(id_);
}
std::uint8_t TQXBObj::GetStoredUserDescr() const {
  return base_ == nullptr ? 0 : base_->GetObjUserDescr(id_);
}

// ---- Controller and viewers ---------------------------------------------------------------------

void TQXBObj::SetController(TqxbController* c) {
  if (!DependenceOn(base_)) return;
  if (controller_ != nullptr && c != nullptr) {
    throw QXB_Error(std::string(qxbase_impl::kMsgTooManyControllers));
  }
  controller_ = c;
}

void TQXBObj::ReleaseController(TqxbController* c) {
  if (!DependenceOn(base_)) return;
  if (controller_ == c) controller_ = nullptr;
}

void TQXBObj::AddViewer(TqxbViewer* v) {
  if (!DependenceOn(base_) || v == nullptr || Contains(viewers_, v)) return;
  viewers_.push_back(v);
}

void TQXBObj::RemoveViewer(TqxbViewer* v) {
  if (!DependenceOn(base_)) return;
  viewers_.erase(std::remove(viewers_.begin(), viewers_.end(), v), viewers_.end());
}

// A viewer told may remove itself or others from the list: each one is told only while it is
// still attached.
void TQXBObj::NotifyChanged() {
  if (!DependenceOn(base_)) return;
  try {
    const TQXBObjClass* stored = base_->GetObjectClass(id_);
    if (!ClassType().InheritsFrom(stored)) return;
    Load();
    const std::vector<TqxbViewer*> snapshot = viewers_;
    for (TqxbViewer* v : snapshot) {
      if (Contains(viewers_, v)) v->ObjectChanged(this);
    }
  } catch (const std::exception&) {
    // A record that no longer loads must not stop the notices to other objects.
  }
}

void TQXBObj::NotifyDeleted() {
  if (!DependenceOn(base_)) return;
  if (TqxbController* c = std::exchange(controller_, nullptr)) c->Close();
  const std::vector<TqxbViewer*> snapshot = viewers_;
  for (TqxbViewer* v : snapshot) {
    if (Contains(viewers_, v)) v->ObjectDeleted(this);
  }
  viewers_.clear();
}

}  // namespace core
