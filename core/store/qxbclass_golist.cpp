// Entries of the global-object list: a name record and the named object's id.
// Core library (unit qxbClass). The list itself is a TqxbList; finding and registering names is
// done by the open-database object under the base lock.
#include <array>

#include "core/store/qxbclass.h"
#include "core/store/qxbclass_impl.h"

namespace core {

using namespace qxbclass_impl;

constinit const TQXBObjClass TGO::kClass{"TGO", &TQXBObj::kClass, &NewQXBInstance<TGO>};

TGO::TGO(TQXBase* base) : TQXBObj(base), name_(MakeQXBObj<TqxbChStr>(base)) {}

void TGO::SetBase(TQXBase* base) {
  TQXBObj::SetBase(base);
  name_->SetBase(base);
}

void TGO::Load() {
  std::array<std::uint8_t, kGOSize> buf{};
  Base()->ReadObj(Id(), otGO, 0, buf.data(), kGOSize);
  name_->SetId(GetU32(&buf[0]));
  name_->Load();
  ObjectId = GetU32(&buf[4]);
}

namespace {

std::array<std::uint8_t, kGOSize> PackEntry(TObjId nameId, TObjId objectId) {
  std::array<std::uint8_t, kGOSize> buf{};
  PutU32(&buf[0], nameId);
  PutU32(&buf[4], objectId);
  return buf;
}

}  // namespace

void TGO::Store() {
  name_->Store();
  const auto buf = PackEntry(name_->Id(), ObjectId);
  Base()->WriteObj(Id(), otGO, 0, kGOSize, buf.data());
}

void TGO::Insert() {
  name_->Insert();
  const auto buf = PackEntry(name_->Id(), ObjectId);
  TObjId id = Id();
  Base()->CreateObj(buf.data(), otGO, 0, kGOSize, id);
  SetId(id);
}

void TGO::Delete() {
  name_->Delete();
  Base()->DeleteObj(Id(), otGO, 0);
}

}  // namespace core
