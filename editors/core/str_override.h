// The records by which a subclass redefines an inherited part of its structure, and the merged
// objects the diagram shows for them. A redefinition is a new record of the subclass with
// Attr = 4 (own layout) that names the inherited record in Ancestor; the inherited records are
// only read, never changed or deleted. Editors core (no Qt).
#pragma once

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "model/records/qxp.h"

namespace editors {

inline constexpr std::int32_t kAttrOwnLayout = 4;

// Copies made inside the scope share the members and expressions of what they copy; both
// process-wide switches are put back as they were when the scope ends, also by an exception.
class TShareCopyScope {
 public:
  TShareCopyScope();
  ~TShareCopyScope();
  TShareCopyScope(const TShareCopyScope&) = delete;
  TShareCopyScope& operator=(const TShareCopyScope&) = delete;

 private:
  bool members_;
  bool expressions_;
};

// The box and label place an overriding instance starts with.
struct TInstLayout {
  std::int16_t Left = 0, Top = 0, Height = 0, Width = 0, IconX = 0, IconY = 0;
  std::int16_t PnmX = 0, PnmY = 0;
};

// A new redefinition of inherited instance `inherited` in structure `structure` of the subclass,
// with `layout`; its id.
core::TObjId OverrideInstance(core::TQXBase& base, core::TObjId structure,
                              core::TObjId inherited, const TInstLayout& layout);
// The side, place and label place an overriding port starts with.
struct TPortLayout {
  std::uint8_t Side = 0;
  double Disp = 0.0;
  std::int16_t PnmX = 0, PnmY = 0;
};

// A new redefinition of inherited port `port` (named in the project by `inherited`) in the input
// or output list of class `classId`: a port of the same kind with its name and type code (no type
// definition or initial value of its own: those stay the ancestor's), with `layout`; its id.
core::TObjId OverridePort(core::TQXBase& base, core::TObjId classId, core::TObjId inherited,
                          const model::TItfComp& port, const TPortLayout& layout);
// A new redefinition of inherited link `inherited` in structure `structure`, its bend points a
// new copy of the inherited polyline; its id.
core::TObjId OverrideLink(core::TQXBase& base, core::TObjId structure, core::TObjId inherited);

// The instance the diagram shows for record `id`: for a redefinition (Attr non-zero) a merged
// object in memory (never stored) with the ancestor's name and class and the record's own
// id, Attr, Ancestor, parameter and placement lists and, with own layout, its box and label
// place; else the record itself.
core::TQXBPtr<model::TDevInst> EffectiveInstance(core::TQXBase& base, core::TObjId id);
// The port the diagram shows for record `id`: for a redefinition a copy of the ancestor port
// (its members and expressions shared, not duplicated) with the record's id, Attr, Ancestor and,
// with own layout, its side, place and label place.
core::TQXBPtr<model::TItfComp> EffectivePort(core::TQXBase& base, core::TObjId id);
// The link the diagram shows for record `id`: for a redefinition the ancestor's ends with the
// record's id, Attr, Ancestor and, with own layout, its polyline.
core::TQXBPtr<model::TLink> EffectiveLink(core::TQXBase& base, core::TObjId id);

}  // namespace editors
