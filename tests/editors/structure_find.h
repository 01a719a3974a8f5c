// Finds the elements of a structure window by the names a user reads on them.
#ifndef QX_TESTS_EDITORS_STRUCTURE_FIND_H
#define QX_TESTS_EDITORS_STRUCTURE_FIND_H

#include <string>

#include "editors/core/str_obj.h"
#include "editors/ui/str_win.h"

namespace qxtest {

// The instance box named `name` of a structure window; null when there is none.
inline editors::TstrDevInst* FindInstance(editors::TwStr& window, const std::string& name) {
  for (editors::TideGElement* e : window.Controller().Elements())
    if (auto* box = dynamic_cast<editors::TstrDevInst*>(e);
        box != nullptr && box->NameLabel != nullptr && box->NameLabel->Name() == name)
      return box;
  return nullptr;
}

// The pin of port `name` on an instance box; null when there is none.
inline editors::TstrItfComp* FindPin(editors::TstrDevInst* box, const std::string& name) {
  if (box == nullptr) return nullptr;
  for (auto& child : box->Children)
    if (auto* pin = dynamic_cast<editors::TstrItfComp*>(child.get());
        pin != nullptr && pin->NameLabel != nullptr && pin->NameLabel->Name() == name)
      return pin;
  return nullptr;
}

}  // namespace qxtest

#endif  // QX_TESTS_EDITORS_STRUCTURE_FIND_H
