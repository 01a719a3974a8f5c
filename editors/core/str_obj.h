// The elements of a structure diagram: the frame of the edited class with its ports as pins on
// its border, one box per device instance with the pins of its class's ports, and links between
// two pins. Editors core (no Qt). The elements keep the values they show (the pin's side and
// place, the label offsets, the link ends) and hand them to the model through their Store hooks;
// displaying a diagram never stores anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editors/core/ide_grph_shapes.h"

namespace core {
class TQXBase;
}

namespace editors {

class TstrItfComp;
class TstrDevInst;
class TstrDevClass;
class TstrLink;

// The model record an element stands for: its base (the project's, or a library's for what a
// library class gives) and its id there. Id 0: none.
struct TRecordRef {
  core::TQXBase* Base = nullptr;
  std::uint32_t Id = 0;
  bool Empty() const { return Id == 0; }
  friend bool operator==(const TRecordRef&, const TRecordRef&) = default;
};

// Where the elements of one structure diagram write: the frame holds it, the other elements reach
// it through the frame. Without one the elements keep their values in memory only.
class IStructureRecords {
 public:
  virtual ~IStructureRecords() = default;
  // The frame's box (and, for a subclass that keeps its own box, the class's own-box bit).
  virtual void StoreFrame(TstrDevClass& frame) = 0;
  // The instance's box, icon offset and label offset.
  virtual void StoreInstance(TstrDevInst& inst) = 0;
  // The pin's side, place and label offset: into the port (a frame pin) or into the instance's
  // placement of the port, made first when the instance has none.
  virtual void StorePin(TstrItfComp& pin) = 0;
  // The link's ends and its bend points.
  virtual void StoreLink(TstrLink& link) = 0;
  // A redefinition record of an inherited element, with the element's present layout; the new
  // record, or an empty one (nothing written) when the inherited record cannot be named from
  // the project.
  virtual TRecordRef OverrideInstance(TstrDevInst& inherited) = 0;
  virtual TRecordRef OverridePin(TstrItfComp& inherited) = 0;
  virtual TRecordRef OverrideLink(TstrLink& inherited) = 0;
};

// ---- Pins ---------------------------------------------------------------------------------------

// What the compatibility of two ports looks at: the port's expression type, its type definition
// and, for a signal, the types of its parameters in order.
struct TPinType {
  int ExpType = 0;
  std::uint32_t TypeDef = 0;
  std::vector<TPinType> Params;  // a signal's parameters
  core::TQXBase* Base = nullptr;  // where TypeDef lives; null for types made in memory
};
inline constexpr int kExpTypeSignal = 17;

// Whether a source port of type `src` may feed a destination port of type `dst` (the
// expression rules of the core library, given by the window).
using TTypeCheck = std::function<bool(const TPinType& src, const TPinType& dst)>;

// Where a pin sits on its owner's border and where its label is; as the port record keeps them.
struct TPinPlace {
  std::uint8_t Side = 0;  // 1 top, 2 right, 3 bottom, 4 left
  double Disp = 0.0;      // along the side from its left or top end, as a fraction of its length
  int PnmX = 0, PnmY = 0;  // the label's offset from the pin rectangle's top-left corner
};

// The pin's anchor on a box for a side and a fraction.
TGPoint PinAnchor(const TGRect& box, int side, double disp);
// The pin's rectangle outside the border at the anchor.
TGRect PinRect(const TGPoint& anchor, int side);
// The anchor moved 11 pixels outwards.
TGPoint TipPoint(const TGPoint& anchor, int side);
// The seven points of a pin arrow with its tip at `tip`, pointing in `dir` (1 up, 2 right,
// 3 down, 4 left).
std::vector<TGPoint> PinArrow(const TGPoint& tip, int dir);

class TstrItfCompName;

class TstrItfComp : public TideGRectElement {
 public:
  // A pin of `owner` (the frame or an instance box) for a port with `place`.
  TstrItfComp(TideGRectElement* owner, TElemStatus status, std::string name, bool isInput,
              bool onFrame, const TPinPlace& place, TPinType type, std::uint32_t portRef);

  TGPoint Anchor;
  std::uint8_t Side = 0;
  double Disp = 0.0;
  bool IsInput;
  bool OnFrame;
  std::uint32_t PortRef;
  TPinType Type;
  TPinPlace Place;  // the values as the model keeps them
  TstrItfCompName* NameLabel = nullptr;
  TTypeCheck TypeCheck;  // null: every type fits
  TRecordRef Port;       // the port (on an instance box: the port of the instance's class)
  TRecordRef Placement;  // on an instance box, the instance's placement of the port; or none

  // A source: an output of an instance or an input of the frame.
  bool IsSource() const { return IsInput == OnFrame; }
  bool HasLink() const;
  bool CanAttach(TideGLineElement* line) override;
  bool Compatible(const TstrItfComp& other) const;
  // Where a link attaches: the tip on an instance box, the anchor on the frame.
  TGPoint GetConnectionPoint() const { return OnFrame ? Anchor : TipPoint(Anchor, Side); }

  void SetContext(TDiagramContext* ctx) override;
  void LoadGeometry() override;
  void StoreGeometry() override;
  void Paint(ICanvas& canvas) override;
  void DrawDragImage(ICanvas&) override {}
  void DragBy(int dx, int dy) override;
  void EndDrag() override;
  bool Changed() const override;
  // The label's offset the model keeps, or the default one while the model keeps none.
  TGPoint LabelOffset() const;
  // Writes the pin's place into the model (through the frame's records) and counts.
  void Store() override;
  int Stores = 0;
  // The frame of the diagram the pin belongs to.
  TstrDevClass* Frame() const;
  // An inherited pin of the frame: its port's redefinition record is made, a new pin (status 3,
  // same side, place and links) replaces this one, which is hidden with its label. The caller
  // hands the new pin to the frame (TstrDevClass::AdoptPin). Null for any other pin.
  std::unique_ptr<TideGElement> Override() override;
  int OverrideRecords = 0;

 private:
  TideGRectElement* OwnerBox() const { return static_cast<TideGRectElement*>(Owner); }
};

// The label of a pin or an instance.
class TstrItfCompName : public TideName {
 public:
  using TideName::TideName;
  // A pin's label: the pin's record keeps the offset.
  TstrItfComp* Pin = nullptr;
  // An instance's label: the instance's record keeps the offset.
  TstrDevInst* Inst = nullptr;
  // The label of an inherited frame pin: the pin is overridden and the new pin's label keeps
  // this label's place; the new pin is returned. Null when the pin cannot be overridden.
  std::unique_ptr<TideGElement> Override() override;
  // A label is stored with its pin's or its instance's record.
  void Store() override;

 protected:
  TGPoint LoadOffset() const override;
  void StoreOffset(const TGPoint& offset) override;
};

// ---- Instances and the frame --------------------------------------------------------------------

class TstrDevInst : public TideGRectElement {
 public:
  TstrDevInst(TElemStatus status, const std::string& name, bool hasStructure);

  bool HasStructure;  // the instance's class has a structure: a second rectangle inside
  TstrItfCompName* NameLabel = nullptr;
  int IconX = 0, IconY = 0, IconWidth = 0, IconHeight = 0;  // no icon while IconWidth is 0
  std::vector<std::uint8_t> Icon;
  std::uint32_t InstRef = 0;  // the instance as the structure's base refers to it
  int PnmX = 0, PnmY = 0;     // the label's offset from the box's top-left corner
  TRecordRef Record;          // the instance record (a redefinition's own record)
  TstrDevClass* Frame = nullptr;  // the frame of the edited class

  TstrItfComp* AddPin(std::string name, bool isInput, const TPinPlace& place, TPinType type,
                      std::uint32_t portRef, TElemStatus status);
  TstrItfComp* PinOfPort(std::uint32_t portRef) const;

  // A zero size becomes 60 by 50, then each side at least 10; the icon goes to the bottom-right
  // corner while its offset is (0, 0).
  void StoreGeometry() override;
  void Paint(ICanvas& canvas) override;
  void DrawDragImage(ICanvas& canvas) override;
  // An inherited instance: its redefinition record is made (through the frame's records), a new
  // element (status 3, same pins, the current box) replaces this one, which is hidden with its
  // label and pins; the pins hand their links over. Null for any other status.
  std::unique_ptr<TideGElement> Override() override;
  // Writes the box into the model (through the frame's records) and counts.
  void Store() override;
  int Stores = 0;
  int OverrideRecords = 0;
};

// The frame's status for the edited class: own for a class without a parent or directly under
// the root class; else overriding once the class keeps its own box (Attr non-zero), inherited
// (the parent's box) before.
TElemStatus FrameStatus(bool hasParent, bool parentIsRoot, std::int32_t classAttr);

class TstrDevClass : public TideGRectElement {
 public:
  TstrDevClass(TElemStatus status, bool hasStructure);

  std::vector<std::uint8_t> Icon;
  bool FrameOwnBox = false;  // a subclass's frame keeps its own box once moved
  TRecordRef Record;         // the edited class
  IStructureRecords* Records = nullptr;  // where the diagram writes; null: nowhere

  TstrItfComp* AddPin(std::string name, bool isInput, const TPinPlace& place, TPinType type,
                      std::uint32_t portRef, TElemStatus status);
  TstrItfComp* PinOfPort(std::uint32_t portRef) const;
  // Takes the pin an override made.
  TstrItfComp* AdoptPin(std::unique_ptr<TideGElement> pin);
  void Paint(ICanvas& canvas) override;
  void DrawDragImage(ICanvas& canvas) override;
  // A subclass's frame becomes its own (overriding) on its first drag.
  void EndDrag() override;
  void Store() override;
  int Stores = 0;
};

// ---- Links --------------------------------------------------------------------------------------

// The two ends of a link as the model keeps them: an instance (0: a pin of the frame) and a port.
struct TLinkEnds {
  std::uint32_t Inst1 = 0, Comp1 = 0, Inst2 = 0, Comp2 = 0;
  friend bool operator==(const TLinkEnds&, const TLinkEnds&) = default;
};

class TstrLink : public TideGLineElement {
 public:
  TstrLink(TstrDevClass* frame, TElemStatus status, TstrItfComp* start, TstrItfComp* end);

  TLinkEnds Ends;
  TidePolyline Line;
  TRecordRef Record;  // the link record (a redefinition's own record)

  TGPoint GetStartPoint() const override;
  TGPoint GetEndPoint() const override;
  // A link with a free end is drawn dotted with the free-end mark there (not while dragged).
  void Paint(ICanvas& canvas) override;
  TGRect Bounds() const override;
  // The line's geometry, then the ends written from the pins (free ends: zeros).
  void StoreGeometry() override;
  // The bend points go into the stored polyline; an inherited link writes nothing.
  void Save() override;
  // An inherited link: its redefinition record is made, a new link (status 3) on the same pins
  // with the same points replaces this one, which is hidden. Null for any other status.
  std::unique_ptr<TideGElement> Override() override;
  int OverrideRecords = 0;
  void Store() override;
  int Stores = 0;
  TstrDevClass* Frame() const { return static_cast<TstrDevClass*>(Owner); }
};

}  // namespace editors
