// The stored reference to an object of another base: the other base's name, a query that selects
// the target there, an optional context reference and a reference count.
// Core library (unit qxbClass). The text is stored plainly, also in a coded base.
#include <algorithm>
#include <string>
#include <vector>

#include "core/store/qxbclass.h"
#include "core/store/qxbclass_impl.h"

namespace core {

using namespace qxbclass_impl;

constinit const TQXBObjClass TqxbExtObj::kClass{"TqxbExtObj", &TQXBObj::kClass,
                                                &NewQXBInstance<TqxbExtObj>};

TqxbExtObj::TqxbExtObj(TQXBase* base) : TQXBObj(base) {}

namespace {

constexpr std::size_t kExtObjHead = 8;  // RefCount, ContextId

// RefCount, ContextId, ExtBase ":" Query, #0.
std::vector<std::uint8_t> ExtObjRecord(const TqxbExtObj& obj) {
  std::vector<std::uint8_t> record(kExtObjHead);
  PutU32(&record[0], static_cast<std::uint32_t>(obj.RefCount));
  PutU32(&record[4], obj.ContextId);
  const std::string text = obj.ExtBase + ":" + obj.Query;
  record.insert(record.end(), text.begin(), text.end());
  record.push_back(0);
  return record;
}

}  // namespace

void TqxbExtObj::Load() {
  const std::size_t length = static_cast<std::size_t>(std::max(Base()->GetObjLength(Id()), 0));
  // One zero byte more than the record, so that the text always ends.
  std::vector<std::uint8_t> buf(std::max(length, kExtObjHead) + 1, 0);
  Base()->ReadObj(Id(), otExtObj, 0, buf.data(), static_cast<std::int32_t>(length));
  RefCount = static_cast<std::int32_t>(GetU32(&buf[0]));
  ContextId = GetU32(&buf[4]);
  const std::string text(reinterpret_cast<const char*>(&buf[kExtObjHead]));
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    ExtBase.clear();
    Query = text;
  } else {
    ExtBase = text.substr(0, colon);
    Query = text.substr(colon + 1);
  }
}

void TqxbExtObj::Store() {
  if (IsObjId(ContextId) && (Base()->GetObjType(ContextId) & 0x1F) != otExtObj) {
    RaiseError(Base(), kErrWrongType);
  }
  const std::vector<std::uint8_t> record = ExtObjRecord(*this);
  Base()->WriteObj(Id(), otExtObj, 0, static_cast<std::int32_t>(record.size()), record.data());
}

void TqxbExtObj::Insert() {
  const std::vector<std::uint8_t> record = ExtObjRecord(*this);
  TObjId id = Id();
  Base()->CreateObj(record.data(), otExtObj, 0, static_cast<std::int32_t>(record.size()), id);
  SetId(id);
}

// The context loses this reference before the record goes.
void TqxbExtObj::Delete() {
  if (RefCount > 0) return;
  Base()->ReleaseExtObject(ContextId);
  Base()->DeleteObj(Id(), otExtObj, 0);
}

}  // namespace core
