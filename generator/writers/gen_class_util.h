// What the parts of the class unit writer share: loading and testing the store's objects, a flag
// of the identifier map set for one scope, texts of memos and numbers, lines written through a
// writer, and the model's own names for a text of the model kept in the generated code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "core/lang/qx_vt.h"
#include "core/util/qx_txtwr.h"
#include "generator/core/gen_varproc.h"
#include "generator/writers/dph_gen.h"
#include "model/database/qx_var.h"
#include "model/records/qxp.h"

namespace generator {

template <class T>
bool Is(const core::TQXBObj* obj) {
  return As<const T>(obj) != nullptr;
}

template <class T>
core::TQXBPtr<T> LoadAs(core::TQXBase* base, core::TObjId id) {
  return core::QXBObjCast<T>(LoadObject(base, id));
}

// A flag of the identifier map set for one scope.
class TFlagScope {
 public:
  TFlagScope(bool& flag, bool value) : flag_(flag), keep_(flag) { flag = value; }
  ~TFlagScope() { flag_ = keep_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool keep_;
};

// A memo's first line (empty for none), and whether it has lines at all.
std::string FirstLine(const core::TqxbSMemo& memo);
bool HasLines(const core::TqxbSMemo& memo);

// The general decimal form with up to 15 significant digits, "." as separator.
std::string GeneralText(double v);

// The statements setting the point `target` (a TPoint of the drawing) to (x, y) field by field
// ("<target>.X:=x; <target>.Y:=y;"): the many points a model's drawing sets as it is built take
// no call each.
std::string PointFieldsText(const std::string& target, int x, int y);

// The integer types, and those with the real ones.
bool IsIntegerType(core::TExpType t);
bool IsNumberType(core::TExpType t);

// Whether the class has an icon drawn, and the points of a polyline in the store (none for nil).
bool ClassHasIcon(model::TDevClass& cls);
std::vector<std::pair<int, int>> PolylinePoints(core::TQXBase* base, core::TObjId id);

// Lines written through the writer, an empty line without indentation.
void AppendLines(core::TTextWriter& w, const std::vector<std::string>& lines);

// The finished lines of a strings writer (its line in progress left out when empty).
std::vector<std::string> Finished(core::TStringsTextWriter& w);

// The type definition of a variable; empty when it has none.
core::TQXBPtr<core::TTypeDef> TypeDefOf(const model::TPhaseVar& var);

// A side of a watched relation of a condition as the Pascal text of its function: in double
// arithmetic, reading reals from their slots, wherever the side computes on reals.
std::string CrossingSideText(const core::TExpression* e);

// Runs `write` with `vp` giving the model's own names, in the model's dialect: what a text of
// the model kept in the generated code is written with.
template <class F>
std::string ModelNamed(TgenBehavVarProc& vp, F write) {
  core::TExpDialectScope model(core::TExpDialect::Model);
  const TNaming keep = vp.Naming();
  vp.SetNaming(TNaming::Model);
  struct TRestore {
    TgenBehavVarProc& vp;
    TNaming naming;
    ~TRestore() { vp.SetNaming(naming); }
  } restore{vp, keep};
  core::TVarProcessorScope current(&vp);
  return write();
}

}  // namespace generator
