// The generator's variable processors: each answers VarName from the identifier map and leaves
// every other question to the processor it derives from (the project, class or behaviour
// processor of the model layer).
#pragma once

#include <string>
#include <utility>

#include "core/lang/qx_vt.h"
#include "generator/core/gen_pes.h"

namespace generator {

// The Pascal text of `obj` in generated code: an indexed variable as its element access (bounds
// checked through VectElem/MatrElem or the variable's VElem/MElem while CheckBounds is on), any
// other object its identifier from `set`. `vp` answers the type of an indexed variable.
std::string RenderVarName(core::TVarProcessor& vp, TProjectElementsSet& set, core::TQXBObj* obj);

// What VarName answers: the generated Pascal text, or the model's own name (the processor it
// derives from), as the texts of equations kept in the generated code need.
enum class TNaming { Generated, Model };

template <class Base>
class TGenVarProc : public Base {
 public:
  template <class... Args>
  explicit TGenVarProc(TProjectElementsSet& set, Args&&... args)
      : Base(std::forward<Args>(args)...), set_(set) {}

  std::string VarName(core::TQXBObj* obj) override {
    if (naming_ == TNaming::Model) return Base::VarName(obj);
    return RenderVarName(*this, set_, obj);
  }
  TNaming Naming() const { return naming_; }
  void SetNaming(TNaming naming) { naming_ = naming; }

 private:
  TProjectElementsSet& set_;
  TNaming naming_ = TNaming::Generated;
};

}  // namespace generator

#include "model/names/qx_var_proc.h"

namespace generator {

// Project scope (common.pas), one device class (its unit), one behaviour of a class.
using TgenPrjVarProc = TGenVarProc<model::TprjVarProc>;
using TgenClassVarProc = TGenVarProc<model::TideClassVarProc>;
using TgenBehavVarProc = TGenVarProc<model::TideBehavVarProc>;

}  // namespace generator
