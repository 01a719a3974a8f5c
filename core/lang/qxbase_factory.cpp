// The open-database object's factories: objects by record type, the cache-aware GetObject,
// duplication and deletion of whole records with what they own.
// Core layer (unit qxBase).

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "core/store/qxbase.h"
#include "core/store/qxbase_impl.h"
#include "core/store/qxbclass.h"

namespace core {

namespace {

// The record type of a stored type byte for the factories: bit 7 masked off.
std::uint8_t FactoryType(std::uint8_t storedType) { return storedType & 0x7F; }

// The value and list classes by record type (bit 7 masked off); null for the other types.
const TQXBObjClass* ValueClassOf(std::uint8_t type) {
  switch (type) {
    case otChStr:
      return &TqxbChStr::kClass;
    case otDate:
      return &TqxbDate::kClass;
    case otSMemo:
      return &TqxbSMemo::kClass;
    case otList:
      return &TqxbList::kClass;
    case otAMemo:
      return &TqxbAMemo::kClass;
    case otString:
      return &TqxbString::kClass;
    case otBLOB:
      return &TqxbBLOB::kClass;
    default:
      return nullptr;
  }
}

}  // namespace

TQXBPtr<TQXBObj> TQXBase::ObjectAt(TObjId id) {
  const std::uint8_t type = FactoryType(GetObjType(id));
  if (type == otExtObj) return ExtObjectTarget(id);
  if (type == otExpression) return TExpression::LoadExpression(this, id);
  const TQXBObjClass* cls = ValueClassOf(type);
  if (cls == nullptr) return {};
  TQXBPtr<TQXBObj> obj = cls->CreateLoaded(this, id);
  if (!obj) return {};
  // A block of kind 6 holds a type definition, which stands for it.
  if (const auto* memo = dynamic_cast<const TqxbAMemo*>(obj.get());
      memo != nullptr && memo->Kind() == kMemoTypeDef) {
    return TTypeDef::CreateFromMemo(memo);
  }
  return obj;
}

const TQXBObjClass* TQXBase::GetObjectClass(TObjId id) {
  const std::uint8_t type = FactoryType(GetObjType(id));
  if (type == otExtObj) return &TqxbExtObj::kClass;
  if (type == otExpression) return &TExpression::kClass;
  return type == otBLOB ? nullptr : ValueClassOf(type);
}

TQXBPtr<TQXBObj> TQXBase::GetObject(TObjId id, const TQXBObjClass* aClass) {
  if (dependence_ && cache_) return cache_->GetObject(id, aClass);
  if (IsNilObjId(id)) return {};
  if (aClass == nullptr) return ObjectAt(id);
  return aClass->CreateLoaded(this, id);
}

TQXBPtr<TQXBObj> TQXBase::DuplicateObject(TObjId id) {
  if (IsNilObjId(id)) return {};
  TQXBPtr<TQXBObj> source = ObjectAt(id);
  if (!source) return {};
  // The class of the object read, which for a block holding a type definition is the type
  // definition's rather than the block's.
  TQXBPtr<TQXBObj> copy = source->ClassType().Create(this);
  source->CopyTo(*copy);
  source = nullptr;
  copy->Insert();
  return copy;
}

void TQXBase::DeleteObject(TObjId id) {
  if (IsNilObjId(id)) return;
  const std::uint8_t type = FactoryType(GetObjType(id));
  switch (type) {
    case otChStr:
    case otDate:
    case otSMemo:
    case otAMemo:
    case otString:
      // A value record owns nothing beyond itself.
      DeleteObj(id, type, 0);
      break;
    case otList:
      DeleteListAndItems(id);
      break;
    case otUserObject:
      DeleteUserObject(id);
      break;
    case otExpression:
      TExpression::DeleteExpression(this, id);
      break;
    default:
      break;
  }
}

void TQXBase::DeleteUserObject(TObjId id) {}

TObjId TQXBase::GetObjRef(TQXBObj* owner, TQXBObj* obj) {
  return obj != nullptr && obj->Base() == this ? obj->Id() : NilObjId;
}

}  // namespace core
