#include "model/database/qx_names.h"

#include <algorithm>
#include <cctype>

#include "model/database/qxp_base.h"
#include "model/report/ide_type.h"

namespace model {

bool IsQueryName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || c == '.' || u >= 0xC0 || u == 0xA8 || u == 0xB8;
  });
}

bool IsMainChartName(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "MAIN"[i]) return false;
  }
  return true;
}

core::TQXBase* SysLibCDevice(core::TQXBase& base, core::TObjId& id) {
  if (!base.ReadOnly()) {
    id = SysLibCDeviceId(base);
    return &base;
  }
  // A read-only base (a library) cannot record a reference: the class is taken in its own base.
  core::TQXBase* sys = base.OpenExternalBase("SysLib");
  if (sys == nullptr) throw TideException("System library SysLib not found");
  id = base.SelectObject(sys, core::NilObjId, kCDeviceQuery);
  return sys;
}

core::TObjId SysLibCDeviceId(core::TQXBase& base) {
  auto* db = dynamic_cast<TqxlBase*>(&base);
  const core::TObjId id = db != nullptr ? db->CachedExtObjectId("SysLib", core::NilObjId, kCDeviceQuery)
                                        : base.GetExtObjectId("SysLib", core::NilObjId, kCDeviceQuery);
  if (core::IsNilObjId(id)) throw TideException("System library SysLib not found");
  return id;
}

core::TQXBPtr<core::TqxbList> OwnCursor(const core::TqxbList& list) {
  if (core::IsNilObjId(list.Id())) return {};
  auto walk = core::MakeQXBObj<core::TqxbList>(list.Base());
  walk->SetId(list.Id());
  walk->Load();
  return walk;
}

namespace {
thread_local std::vector<std::pair<const core::TQXBase*, core::TObjId>> chainWalk;
}

TChainStep::TChainStep(const core::TQXBase* base, core::TObjId id) {
  const std::pair<const core::TQXBase*, core::TObjId> step{base, id};
  if (std::find(chainWalk.begin(), chainWalk.end(), step) != chainWalk.end()) {
    throw TideException("Superclass cycle");
  }
  chainWalk.push_back(step);
}

TChainStep::~TChainStep() { chainWalk.pop_back(); }

}  // namespace model
