// Helpers shared by the statement processor's files: loading stored parts by id, the nesting
// bound, and the type questions the compiler, the checks and the writers ask alike.
// Model layer (unit qx_alg); not included from outside the unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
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

// An item of a statement list: a statement, or a text item.
core::TQXBPtr<core::TQXBObj> LoadItem(core::TQXBase& base, core::TObjId id);
// An assignment's target: a stored expression (an element) or a variable.
core::TQXBPtr<core::TQXBObj> LoadTarget(core::TQXBase& base, core::TObjId id);
// The stored type definition `id`; empty for nil.
core::TQXBPtr<core::TTypeDef> LoadTypeDef(core::TQXBase& base, core::TObjId id);

// The expression type of a model type code.
core::TExpType StmExpTypeOfCode(std::uint16_t code);
// The type codes of the parameters of a signal variable, in order.
std::vector<std::uint16_t> SignalParamCodes(core::TQXBase& base, const TPhaseVar* signal);
// The parameters of a signal variable, loaded.
std::vector<core::TQXBPtr<TPhaseVar>> SignalParams(core::TQXBase& base, const TPhaseVar* signal);

// integerET, byteET, shortET, intET, booleanET, enumET.
bool IsOrdinalType(core::TExpType t);

}  // namespace model
