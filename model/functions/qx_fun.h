// Algorithmic functions and procedures of the model as the workbench works with them: checked
// against the scope they belong to (the project, a device class or a behaviour of a class),
// printed as their full text in the modelling language, and deleted with all their parts.
// Model layer (unit qx_fun). The stored record is that of TFunction.
#pragma once

#include <string>
#include <vector>

#include "model/database/qx_var.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"

namespace model {

class TideAlgFunction : public TFunction {
 public:
  // Class and Behavior nil.
  explicit TideAlgFunction(core::TQXBase* base) : TFunction(base) {}

  // The scope: the class (nil for a project function) and the behaviour (nil for a class or
  // project function). Neither is owned; both must outlive Check and GetText.
  void SetScope(TqxDevClass* cls, TBehavior* behavior) {
    Class = cls;
    Behavior = behavior;
  }

  // DeleteParts, then the record and its members.
  void Delete() override;
  // Every formal parameter and local variable deleted with its objects, the parts of the body's
  // statements deleted, then every statement of the body. The lists themselves stay.
  void DeleteParts();

  // The check-function form (ide_type.h): one node for the function with a child per failing
  // local initial value or, when those pass, per failing statement of the body. Never raises.
  bool Check(TErrorList& errors);

  // The function's text: the header ending in "is", the local declarations indented by two
  // blanks, then "begin", the body indented by two blanks per level and "end <name>;" (an
  // external function: "  external <library>[ name <entry>];" in place of the body). Empty when
  // Attr is exactly atNewHeader.
  std::vector<std::string> GetText();

  TqxDevClass* Class = nullptr;   // the class the function belongs to; nil for the project
  TBehavior* Behavior = nullptr;  // the behaviour it belongs to; nil for a class or the project

 protected:
  ~TideAlgFunction() override = default;
};

}  // namespace model
