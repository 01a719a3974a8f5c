// Helpers shared by the statement processor's files: loading stored parts by id, the nesting
// bound, and the type questions the compiler, the checks and the writers ask alike.
// Model layer (unit qx_alg); not included from outside the unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "model/names/qx_var_decl.h"
#include "model/records/qxp.h"
#include "model/statements/qx_alg.h"

namespace model {

// One more statement list inside the others; refuses more than kMaxStmNesting.
class TNestingStep {
 public:
  explicit TNestingStep(int& depth) : depth_(depth) {
    if (++depth_ > kMaxStmNesting) {
      --depth_;
      throw TAlgException(std::string(kStmTooDeepText));
    }
  }
  ~TNestingStep() { --depth_; }
  TNestingStep(const TNestingStep&) = delete;
  TNestingStep& operator=(const TNestingStep&) = delete;

 private:
  int& depth_;
};

// The object of record `id` as a T (through the base's ObjectAt; a model record through its
// schema class); empty for nil, for nothing stored and for another class.
template <class T>
core::TQXBPtr<T> LoadAs(core::TQXBase& base, core::TObjId id) {
  if (core::IsNilObjId(id)) return {};
  core::TQXBPtr<core::TQXBObj> obj;
  if ((base.GetObjType(id) & 0x7F) == core::otUserObject) {
    obj = LoadSchemaObject(base, id);
  } else {
    obj = base.ObjectAt(id);
  }
  return core::QXBObjCast<T>(std::move(obj));
}

// The variable a name stands for: `obj` itself when it is a variable; for an external reference
// (a variable inherited from a library class) its target, loaded into `holder`; else null.
TPhaseVar* FoundVariable(core::TQXBObj* obj, core::TQXBPtr<TPhaseVar>& holder);

// An item of a statement list: a statement, or a text item.
core::TQXBPtr<core::TQXBObj> LoadItem(core::TQXBase& base, core::TObjId id);
// An assignment's target: a stored expression (an element) or a variable.
core::TQXBPtr<core::TQXBObj> LoadTarget(core::TQXBase& base, core::TObjId id);

// The type codes of the parameters of a signal variable, in order.
std::vector<std::uint16_t> SignalParamCodes(core::TQXBase& base, const TPhaseVar* signal);
// The parameters of a signal variable, loaded.
std::vector<core::TQXBPtr<TPhaseVar>> SignalParams(core::TQXBase& base, const TPhaseVar* signal);

// The rules for an argument given to an "out" or "in out" parameter (nothing for "in"): a plain
// variable reference (message 27); in a function a formal parameter or local variable (30); not
// an input nor an "in" parameter (27).
void CheckOutArgument(const TAlgStmProc& proc, const TFParam& formal, core::TExpression& arg);

// integerET, byteET, shortET, intET, booleanET, enumET.
bool IsOrdinalType(core::TExpType t);

}  // namespace model
