// Device instances and links as the workbench checks them, and the change of a stored variable's
// kind (a parameter into an input, an output into a state, ...) under its own id, so that every
// reference to the variable still holds. Model layer (unit IDE_obj, instance side).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/qxbase.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"

namespace model {

// Messages of the device-instance check (1-based); empty outside 1..5.
inline constexpr int kDevInstMessageCount = 5;
std::string_view DevInstMessages(int n);
// Messages of the link check (1-based); empty outside 1..4.
inline constexpr int kLinkMessageCount = 4;
std::string_view LinkMessages(int n);

class TidePhaseVar : public TPhaseVar {
 public:
  explicit TidePhaseVar(core::TQXBase* base) : TPhaseVar(base) {}

  // A new object of `newClass` (a TPhaseVar class) with var's id and fields, already stored, or
  // empty when the change is not allowed (nothing changed then). Allowed, first rule that fits:
  // the same class (nothing rewritten but the record); a state or a parameter into a port (left
  // side, displacement 0); anything into a state; a port into a port (side and displacement
  // kept); anything into a parameter. The stored class byte is changed through the kernel,
  // which refuses it inside a temporary level (the error passes, var stays as it was). The name
  // label point of the result is 0,0. var's base must be a TqxlBase (std::bad_cast otherwise).
  static core::TQXBPtr<TPhaseVar> ChangeKind(TPhaseVar& var, const core::TQXBObjClass& newClass);
  // dest takes src's name record (id and text), Attr, Ancestor, TypeCode, TypeDef and InitValue
  // ids and comment record (id and lines).
  static void CopyFields(const TPhaseVar& src, TPhaseVar& dest);

 protected:
  ~TidePhaseVar() override = default;
};

class TideDevInst : public TDevInst {
 public:
  explicit TideDevInst(core::TQXBase* base) : TDevInst(base) {}

  // The record, then ResolveInherited.
  void Load() override;
  // An instance that redefines an inherited one (Ancestor set) takes, in memory, its name and
  // class, and without atOverride its label point and a copy of its box (the box without id).
  void ResolveInherited();
  // The check-function form (ide_type.h): the class must load; per actual parameter a child for
  // a missing value (3), a parameter its class lacks (5) or a value of the wrong type (4). Port
  // placements of ports the class no longer has are deleted with their records; the base is
  // left changed, not saved. Never raises.
  bool Check(TErrorList& errors);
  [[noreturn]] static void Error(int index);

 protected:
  ~TideDevInst() override = default;

 private:
  bool resolving_ = false;  // ResolveInherited runs; a chain back to this object stops
};

class TideLink : public TLink {
 public:
  explicit TideLink(core::TQXBase* base) : TLink(base) {}

  // The check-function form: both ports load, exactly one end is a source, the source's type
  // may be given to the target's, and a signal's parameters match in number and types. Stops
  // at the first fault (one message, no children). Never raises. A link that redefines an
  // inherited one without ends of its own is checked with the ends of that link (EndsLink).
  bool Check(TErrorList& errors);
  // The link whose ends this link has: itself when it has an end or redefines nothing; else the
  // link its Ancestor names (in its own base, through a library reference too), followed the
  // same way and held by `holder`. Raises TideLinkExc message 1 when an ancestor does not load
  // or the chain comes back on itself.
  const TLink& EndsLink(core::TQXBPtr<TLink>& holder);
  // 1 where data come from, 0 where they go: a port of the enclosing class (nil instance) 1 for
  // an input; a sub-device's port 0 for an input; 1 otherwise.
  static int IsSourceEnd(core::TObjId instanceId, const TItfComp& port);
  [[noreturn]] static void Error(int index);

 protected:
  ~TideLink() override = default;
};

// ---- Links with a free end ---------------------------------------------------------------------

class tQXP;

// A link of the project one of whose ends names no port (drawn and left unfinished).
struct TFreeEndLink {
  std::string ClassName;  // the class whose structure holds it; "Test Bench" for the test bench
  std::string LinkName;   // the link's name as stored (may be empty)
};

struct TFreeEndLinks {
  std::vector<TFreeEndLink> First;  // the first of them, class by class, the test bench last
  std::size_t Count = 0;            // how many there are in all
};

// The links with a free end in the structures of the project's own classes and of the test bench,
// the first `keep` of them named: one walk over the link records, nothing else loaded but each
// class's name and structure. A redefinition of an inherited link that has no ends of its own
// keeps its ancestor's ends and is not counted (the ancestor is, in its own class). Library
// classes are not the project's and are not looked at.
TFreeEndLinks FindFreeEndLinks(tQXP& base, std::size_t keep);

}  // namespace model
