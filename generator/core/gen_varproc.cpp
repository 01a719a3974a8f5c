// Variable rendering of the source generator.
#include "generator/core/gen_varproc.h"

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"

namespace generator {

std::string RenderVarName(core::TVarProcessor& vp, TProjectElementsSet& set, core::TQXBObj* obj) {
  auto* indexed = As<core::TVarIndexed>(obj);
  if (indexed == nullptr) return set.GetName(obj);
  core::TQXBObj* v = indexed->Variable();
  const core::TExpType t = vp.VarType(v);
  std::string base = set.GetName(v);
  const std::string i = indexed->Index1() ? indexed->Index1()->GetText() : std::string();
  const bool two = indexed->Index2() != nullptr;
  const std::string j = two ? indexed->Index2()->GetText() : std::string();
  const bool array = t == core::TExpType::vectorET || t == core::TExpType::matrixET;
  if (core::TExpression::GetCheckBounds() && array) {
    const bool vector = t == core::TExpType::vectorET;
    // Plain variants: parameters and locals of routines, and constants (which have no run-time
    // variable object of their own).
    if (As<model::TFParam>(v) != nullptr || As<model::TLVar>(v) != nullptr ||
        As<model::TConstant>(v) != nullptr) {
      return vector ? "VectElem(" + base + "," + i + ")"
                    : "MatrElem(" + base + "," + i + "," + j + ")";
    }
    for (int cut = 0; cut < 2; ++cut) {
      if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
    }
    return vector ? base + ".VElem(" + i + ")" : base + ".MElem(" + i + "," + j + ")";
  }
  std::string r = base + "[" + i;
  if (two) {
    r += "," + j;
  } else if (t == core::TExpType::vectorET) {
    r += ",1";
  }
  return r + "]";
}

}  // namespace generator
