// The test bench's dotted names in the model settings file: the names of the test bench's
// instances and of their variables are taken at open, and when the test bench was edited the
// values of the file that named them are rewritten to the new names. Workbench shell core (no
// Qt).
#pragma once

#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "model/database/qxp_base.h"

namespace shell {

// One name of the test bench: an instance (ParentId nil) or a parameter, input, output or state
// of an instance's class (ParentId: that instance).
struct TModelName {
  core::TObjId Id = core::NilObjId;
  core::TObjId ParentId = core::NilObjId;
  std::string Name;  // "t1", "t1.k", "t1.inner.y"
  // The ids of the enclosing instances, outermost first, then Id: what tells apart the same
  // element reached through two instances of one class.
  std::vector<core::TObjId> Path;
};

// The names of the project's test bench in order: each instance of its structure, then the
// parameters, inputs, outputs and states of the instance's class (its own lists), then the
// instances of the class's structure, with the instance's name as prefix. A class that reaches
// itself through its structure is not entered twice on one path.
std::vector<TModelName> CollectModelNames(model::tQXP& base);

// The lines of the model settings file; false when it does not exist or cannot be read.
// `crlf`, when given, tells whether its lines end with CR LF.
bool LoadModelIniLines(const std::string& file, std::vector<std::string>& lines,
                       bool* crlf = nullptr);

class TModelNames {
 public:
  // Keeps the names of the test bench that are the whole value of some line of `iniFile`; none
  // when the file does not exist.
  void Snapshot(model::tQXP& base, const std::string& iniFile);
  // Each kept name whose element (the same ids down the same instances) has another name now is replaced
  // in the values of `iniFile` (a whole value, or one "|"-ended item of it); the file is
  // rewritten in one step when anything changed. True when it was.
  bool Apply(model::tQXP& base, const std::string& iniFile);
  const std::vector<TModelName>& Names() const { return names_; }

 private:
  std::vector<TModelName> names_;
};

}  // namespace shell
