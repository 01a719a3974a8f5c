// Helpers of the model database's lookups: names that may be built into query texts, main-chart
// names, the system library's root class, and the guard that stops a superclass-chain walk at a
// cycle.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"

namespace model {

// A name that may stand between quotes in a query: not empty, letters (also of code page 1251),
// digits, "_" and "." only.
bool IsQueryName(std::string_view name);
// "main" in any letter case.
bool IsMainChartName(std::string_view name);
// The id under which `base` refers to "CDevice" of "SysLib". TideException "System library
// SysLib not found" when no library folder of `base` holds it or it has no such class.
core::TObjId SysLibCDeviceId(core::TQXBase& base);
// Where "CDevice" of "SysLib" is loaded from `base`: `base` itself with `id` := SysLibCDeviceId,
// or for a read-only base (which cannot record a reference) the system library's base with `id`
// := the class's own id there. The same TideException when it cannot be found.
core::TQXBase* SysLibCDevice(core::TQXBase& base, core::TObjId& id);

// A list object of its own on record `list`, loaded, its cursor before the first item, so that
// walking it leaves the cursor of `list` where it is. Empty for a list without id.
core::TQXBPtr<core::TqxbList> OwnCursor(const core::TqxbList& list);

// The first item of `list` whose Name is exactly `name`, loaded as T; empty when none.
template <class T>
core::TQXBPtr<T> FindNamedItem(const core::TqxbList& list, const std::string& name) {
  auto walk = OwnCursor(list);
  if (!walk) return {};
  auto obj = core::MakeQXBObj<T>(list.Base());
  while (!walk->Eof()) {
    walk->NextItem(*obj);
    if (obj->Name->Value == name) return obj;
  }
  return {};
}

// One class on the superclass chain being walked in this thread. While it lives, the class (its
// base and id) is on the walk; entering a class already on it raises TideException
// "Superclass cycle".
class TChainStep {
 public:
  TChainStep(const core::TQXBase* base, core::TObjId id);
  ~TChainStep();
  TChainStep(const TChainStep&) = delete;
  TChainStep& operator=(const TChainStep&) = delete;
};

}  // namespace model
