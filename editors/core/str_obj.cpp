/*
 * Lays out, paints, drags and stores the elements of a structure diagram, and replaces inherited
 * ones by redefinitions. A pin's place flows from its kept side and fraction to an anchor on the
 * owner's box, and from there to its rectangle, its label and the ends of its links; storing a
 * moved pin runs the same path backwards and then forwards again. The Store hooks reach the
 * records object through the frame, and without one the values stay in memory. An override asks
 * for the record first, then builds the new element, hides the old one and points the two at each
 * other; ownership of the new element goes to the caller.
 */
#include "editors/core/str_obj.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace editors {

namespace {

// nearbyint follows the current rounding mode; in the default one halves go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

// Pointing direction -> (towards the base, across) unit vectors.
void ArrowAxes(int dir, TGPoint& back, TGPoint& across) {
  // Y grows downwards, so an arrow pointing up has its base at larger Y: back is {0, 1}.
  switch (dir) {
    case 1: back = {0, 1}, across = {1, 0}; break;   // up
    case 2: back = {-1, 0}, across = {0, 1}; break;  // right
    case 3: back = {0, -1}, across = {1, 0}; break;  // down
    default: back = {1, 0}, across = {0, 1}; break;  // left
  }
}

// A side outside 1 to 4 has no outward direction, and the point comes back unchanged.
TGPoint Outwards(const TGPoint& p, int side, int by) {
  switch (side) {
    case 1: return {p.X, p.Y - by};
    case 2: return {p.X + by, p.Y};
    case 3: return {p.X, p.Y + by};
    case 4: return {p.X - by, p.Y};
    default: return p;
  }
}

// The opposite side's number doubles as an arrow direction: a pin on the left border (4) points
// right (2) to aim into the box.
int Inwards(int side) {
  switch (side) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 1;
    default: return 2;
  }
}

}  // namespace

// With a box from (100, 50) to (160, 100), side 1 and disp 0.25 give x = 100 + Round(60 * 0.25) =
// 115 and y = 50. An unknown side falls back to the top-left corner.
TGPoint PinAnchor(const TGRect& box, int side, double disp) {
  const int l = box.Left, t = box.Top, w = box.Right - box.Left, h = box.Bottom - box.Top;
  switch (side) {
    case 1: return {l + Round(w * disp), t};
    case 2: return {l + w, t + Round(h * disp)};
    case 3: return {l + Round(w * disp), t + h};
    case 4: return {l, t + Round(h * disp)};
    default: return {l, t};
  }
}

// The rectangle is 8 pixels along the border and 10 deep, with the anchor in the middle of the
// edge that touches the box. An unknown side gives an empty rectangle.
TGRect PinRect(const TGPoint& a, int side) {
  switch (side) {
    case 1: return {a.X - 4, a.Y - 10, a.X + 4, a.Y};
    case 2: return {a.X, a.Y - 4, a.X + 10, a.Y + 4};
    case 3: return {a.X - 4, a.Y, a.X + 4, a.Y + 10};
    case 4: return {a.X - 10, a.Y - 4, a.X, a.Y + 4};
    default: return {a.X, a.Y, a.X, a.Y};
  }
}

// 11 is one pixel more than the depth of PinRect, so the tip lies just outside the pin's
// rectangle.
TGPoint TipPoint(const TGPoint& anchor, int side) { return Outwards(anchor, side, 11); }

std::vector<TGPoint> PinArrow(const TGPoint& tip, int dir) {
  TGPoint u, v;
  ArrowAxes(dir, u, v);
  // Each pair is (distance back from the tip, distance across). For a tip at (50, 20) pointing
  // right, back is {-1, 0} and across {0, 1}, so {10, -2} becomes (40, 18). The first and last
  // points differ, which leaves the tail open when the points are drawn as a polyline.
  static const int shape[7][2] = {{10, -2}, {4, -2}, {4, -4}, {0, 0}, {4, 4}, {4, 2}, {10, 2}};
  std::vector<TGPoint> pts;
  for (const auto& s : shape)
    pts.push_back({tip.X + s[0] * u.X + s[1] * v.X, tip.Y + s[0] * u.Y + s[1] * v.Y});
  return pts;
}

// ---- Pins ---------------------------------------------------------------------------------------

namespace {

// Null stands both for a missing frame and for a frame without records, so callers need a single
// test.
IStructureRecords* RecordsOf(const TstrDevClass* frame) {
  return frame != nullptr ? frame->Records : nullptr;
}

}  // namespace

// OnFrame alone decides the cast, so it must agree with the real type of the owner. For a pin on
// an instance the result is null while the instance has no frame.
TstrDevClass* TstrItfComp::Frame() const {
  if (OnFrame) return static_cast<TstrDevClass*>(Owner);
  return static_cast<TstrDevInst*>(Owner)->Frame;
}

void TstrItfComp::Store() {
  ++Stores;
  if (IStructureRecords* r = RecordsOf(Frame())) r->StorePin(*this);
}

TstrItfComp::TstrItfComp(TideGRectElement* owner, TElemStatus status, std::string name,
                         bool isInput, bool onFrame, const TPinPlace& place, TPinType type,
                         std::uint32_t portRef)
    : TideGRectElement(owner, status),
      Side(place.Side),
      Disp(place.Disp),
      IsInput(isInput),
      OnFrame(onFrame),
      PortRef(portRef),
      Type(std::move(type)),
      Place(place) {
  Resizable = false;
  HandleMask = 0b01010101;  // the four corners
  // A frame pin can be moved when it is the class's own or already a redefinition. For a pin on an
  // instance, TstrDevInst::AddPin sets this again from the instance's status.
  Movable = onFrame ? status == TElemStatus::Own || status == TElemStatus::Overriding
                    : status == TElemStatus::Own;
  NameLabel = AddChild(std::make_unique<TstrItfCompName>(this, status, std::move(name)));
  NameLabel->Pin = this;
}

// A link that was overridden is hidden but may still be attached here; counting it would make a
// destination pin look taken.
bool TstrItfComp::HasLink() const {
  return std::any_of(AttachedLines.begin(), AttachedLines.end(),
                     [](const TideGLineElement* l) { return l->Status != TElemStatus::Hidden; });
}

bool TstrItfComp::CanAttach(TideGLineElement* line) {
  // A null line asks whether a new link may begin here. A source takes several links, a
  // destination one.
  if (line == nullptr) return IsSource() || !HasLink();
  if (!IsSource() && HasLink()) return false;
  if (line->StartElem == this || line->EndElem == this) return false;
  // The pin must fit the element at the line's start or, when the start is free, the one at its
  // end. A line with both ends free fits, as there is nothing to compare with yet.
  TideGRectElement* other = line->StartElem != nullptr ? line->StartElem : line->EndElem;
  if (other == nullptr) return true;
  auto* pin = dynamic_cast<TstrItfComp*>(other);
  return pin != nullptr && Compatible(*pin);
}

bool TstrItfComp::Compatible(const TstrItfComp& other) const {
  if (!IsSource() && HasLink()) return false;
  // One pin must be a source and the other a destination. After this test src and dst are told
  // apart by role, so the type check gets them in the same order whichever pin was asked.
  if (IsSource() == other.IsSource()) return false;
  const TstrItfComp& src = IsSource() ? *this : other;
  const TstrItfComp& dst = IsSource() ? other : *this;
  const TTypeCheck& check = TypeCheck ? TypeCheck : other.TypeCheck;
  if (!check) return true;
  // A signal fits only another signal with as many parameters, each pair passing the check in
  // order. Two parameters against one fail on the count, before any type is compared.
  if (src.Type.ExpType == kExpTypeSignal || dst.Type.ExpType == kExpTypeSignal) {
    if (src.Type.ExpType != dst.Type.ExpType) return false;
    if (src.Type.Params.size() != dst.Type.Params.size()) return false;
    for (std::size_t i = 0; i < src.Type.Params.size(); ++i)
      if (!check(src.Type.Params[i], dst.Type.Params[i])) return false;
    return true;
  }
  return check(src.Type, dst.Type);
}

void TstrItfComp::SetContext(TDiagramContext* ctx) {
  TideGElement::SetContext(ctx);
  // The default label offset needs the text metrics that come with the context, so the layout is
  // done again here.
  LoadGeometry();
}

void TstrItfComp::LoadGeometry() {
  // Side and Disp are overwritten from Place, so a change made only to them is lost. The owner's
  // box must be laid out already, because the anchor is computed from it.
  Side = Place.Side;
  Disp = Place.Disp;
  TideGRectElement* box = OwnerBox();
  Anchor = PinAnchor({box->Left, box->Top, box->Left + box->Width, box->Top + box->Height}, Side,
                     Disp);
  TGRect r = PinRect(Anchor, Side);
  Left = r.Left, Top = r.Top, Width = r.Right - r.Left, Height = r.Bottom - r.Top;
  TideGElement::LoadGeometry();
}

TGPoint TstrItfComp::LabelOffset() const {
  // An offset of (0, 0) means that none is kept, so a label stored exactly there gets the default
  // place again.
  if (Place.PnmX != 0 || Place.PnmY != 0) return {Place.PnmX, Place.PnmY};
  // No offset kept: the default place beside the pin, computed here and stored only when the
  // label or the pin is moved.
  int lw = 0, lh = 0;
  if (ctx_ != nullptr && ctx_->Metrics != nullptr) {
    lw = ctx_->Metrics->TextWidth(NameLabel->Name()) + 2;
    lh = ctx_->Metrics->TextHeight(NameLabel->Name()) + 2;
  }
  TGPoint p = TipPoint(Anchor, Side);
  // dx is measured from the anchor but dy from the rectangle's top. For side 2, dx is 11 and the
  // label starts at (13, 2). For side 1 the tip is one pixel above the rectangle, so dy is -1 and
  // a label 14 high goes to y = -15.
  int dx = p.X - Anchor.X, dy = p.Y - Top;
  switch (Side) {
    case 1: return {2, dy - lh};
    case 2: return {dx + 2, 2};
    case 3: return {2, dy + 2};
    case 4: return {dx - lw, 2};
    default: return {};
  }
}

void TstrItfComp::StoreGeometry() {
  TideGRectElement* box = OwnerBox();
  // In a move by keys DragBy has already chosen the side at the corners; working it out again from
  // the anchor could undo that choice.
  if (!MovingByKey) {
    int side = box->SideAt(Anchor.X, Anchor.Y);
    if (side == 0) {
      // Just outside a corner: the nearer of the two sides that meet there.
      int dTop = std::abs(Anchor.Y - box->Top), dBottom = std::abs(Anchor.Y - box->Top - box->Height);
      // For a box from (100, 50) to (160, 100) and an anchor at (163, 48), the top is 2 away and
      // the right side 3, so side 1 wins. The fraction is then 63 / 60, which the clamp below
      // brings back to 1.0, and the pin lands on the corner.
      int dLeft = std::abs(Anchor.X - box->Left), dRight = std::abs(Anchor.X - box->Left - box->Width);
      int vertical = std::min(dTop, dBottom), horizontal = std::min(dLeft, dRight);
      if (vertical <= horizontal)
        side = dTop <= dBottom ? 1 : 3;
      else
        side = dLeft <= dRight ? 4 : 2;
    }
    Side = static_cast<std::uint8_t>(side);
  }
  if (Side == 1 || Side == 3)
    Disp = box->Width != 0 ? static_cast<double>(Anchor.X - box->Left) / box->Width : 0.0;
  else
    Disp = box->Height != 0 ? static_cast<double>(Anchor.Y - box->Top) / box->Height : 0.0;
  Disp = std::clamp(Disp, 0.0, 1.0);
  Place.Side = Side;
  Place.Disp = Disp;
  // LoadGeometry reads Place, so Place must be written before this call or the pin would return to
  // its old position. Reading it back also snaps the anchor exactly onto the border.
  LoadGeometry();
  TideGElement::StoreGeometry();
}

void TstrItfComp::Paint(ICanvas& canvas) {
  if (IsInput) {
    // An input's arrow is filled and points at the box with its tip one pixel off the border; an
    // output's is an outline pointing away, with its tip at TipPoint. The brush takes the pen's
    // colour for the fill and is put back afterwards.
    TGPoint tip = Outwards(Anchor, Side, 1);
    std::vector<TGPoint> pts = PinArrow(tip, Inwards(Side));
    for (TGPoint& p : pts) p = Sc(p);
    TGColor brush = canvas.BrushColor();
    canvas.SetBrushColor(canvas.PenColor());
    canvas.Polygon(pts);
    canvas.SetBrushColor(brush);
  } else {
    std::vector<TGPoint> pts = PinArrow(TipPoint(Anchor, Side), Side);
    for (TGPoint& p : pts) p = Sc(p);
    canvas.Polyline(pts);
  }
}

void TstrItfComp::DragBy(int dx, int dy) {
  TideGRectElement::DragBy(dx, dy);
  if (!MovingByKey) return;
  Anchor.X += dx;
  Anchor.Y += dy;
  TideGRectElement* box = OwnerBox();
  // Passing the end of a side turns the corner: on the top of a box 60 wide, fx = 60 keeps side 1
  // and fx = 61 changes to side 2.
  int fx = Anchor.X - box->Left, fy = Anchor.Y - box->Top;
  if (Side == 1 || Side == 3) {
    if (fx < 0) Side = 4;
    else if (fx > box->Width) Side = 2;
  } else {
    if (fy < 0) Side = 1;
    else if (fy > box->Height) Side = 3;
  }
}

void TstrItfComp::EndDrag() {
  if (OwnerBox()->OnBorder(Anchor.X, Anchor.Y)) {
    TideGRectElement::EndDrag();
    return;
  }
  // Off the border: back to where the drag began, nothing stored.
  Dragging = false;
  DragSteps = 0;
  Invalidate();
  Left = SavedLeft, Top = SavedTop, Height = SavedHeight, Width = SavedWidth;
  // Place still holds the values from before the drag, so this also takes back a side that DragBy
  // changed. Invalidating before and after covers both the dropped and the restored position.
  LoadGeometry();
  Invalidate();
}

bool TstrItfComp::Changed() const {
  return TideGRectElement::Changed() && OwnerBox()->OnBorder(Anchor.X, Anchor.Y);
}

std::unique_ptr<TideGElement> TstrItfComp::Override() {
  if (!OnFrame || Status != TElemStatus::Inherited) return nullptr;
  TRecordRef record;
  if (IStructureRecords* r = RecordsOf(Frame())) {
    // The record is asked for before anything changes, so a refusal leaves the diagram as it was.
    // Without a records object the override goes on in memory.
    record = r->OverridePin(*this);
    if (record.Empty()) return nullptr;
  }
  // The shown side and fraction can differ from the kept ones, so the new pin takes the shown ones
  // along with the kept label offset.
  TPinPlace place = Place;
  place.Side = Side;
  place.Disp = Disp;
  auto neu = std::make_unique<TstrItfComp>(OwnerBox(), TElemStatus::Overriding,
                                           NameLabel->Name(), IsInput, true, place, Type, PortRef);
  neu->TypeCheck = TypeCheck;
  neu->Anchor = Anchor;
  neu->Left = Left, neu->Top = Top, neu->Height = Height, neu->Width = Width;
  neu->Port = record.Empty() ? Port : record;
  ++OverrideRecords;
  Status = TElemStatus::Hidden;
  NameLabel->Status = TElemStatus::Hidden;
  // This pin stays in the frame's children, hidden, and points at the new one, so the caller must
  // keep the returned pin alive.
  OverriddenBy = neu.get();
  neu->Overridden = this;
  TransferLines();
  Invalidate();
  return neu;
}

std::unique_ptr<TideGElement> TstrItfCompName::Override() {
  if (Pin == nullptr) return nullptr;
  const int left = Left, top = Top;
  std::unique_ptr<TideGElement> pin = Pin->Override();
  if (pin == nullptr) return nullptr;
  auto* label = static_cast<TstrItfComp*>(pin.get())->NameLabel;
  // Storing the label's geometry at the old position turns it into an offset in the new pin's
  // Place, through StoreOffset.
  label->Left = left;
  label->Top = top;
  label->StoreGeometry();
  // The new label keeps the place it was dropped at.
  pin->Save();
  return pin;
}

void TstrItfCompName::Store() {
  if (Pin != nullptr) Pin->Store();
  if (Inst != nullptr) Inst->Store();
}

TGPoint TstrItfCompName::LoadOffset() const {
  if (Pin != nullptr) return Pin->LabelOffset();
  if (Inst != nullptr) return {Inst->PnmX, Inst->PnmY};
  return TideName::LoadOffset();
}

void TstrItfCompName::StoreOffset(const TGPoint& offset) {
  // The offset goes into the same fields that LabelOffset reads, so the next layout finds it; the
  // record is written later, by Store.
  if (Pin != nullptr) {
    Pin->Place.PnmX = offset.X;
    Pin->Place.PnmY = offset.Y;
  } else if (Inst != nullptr) {
    Inst->PnmX = offset.X;
    Inst->PnmY = offset.Y;
  } else {
    TideName::StoreOffset(offset);
  }
}

// ---- Instances and the frame --------------------------------------------------------------------

TstrDevInst::TstrDevInst(TElemStatus status, const std::string& name, bool hasStructure)
    : TideGRectElement(nullptr, status), HasStructure(hasStructure) {
  NameLabel = AddChild(std::make_unique<TstrItfCompName>(this, status, name));
  NameLabel->Inst = this;
}

void TstrDevInst::Store() {
  ++Stores;
  if (IStructureRecords* r = RecordsOf(Frame)) r->StoreInstance(*this);
}

TstrItfComp* TstrDevInst::AddPin(std::string name, bool isInput, const TPinPlace& place,
                                 TPinType type, std::uint32_t portRef, TElemStatus status) {
  auto* pin = AddChild(std::make_unique<TstrItfComp>(this, status, std::move(name), isInput,
                                                     false, place, std::move(type), portRef));
  // A pin on an instance shows the instance's status; its label keeps the port's.
  pin->Status = Status;
  pin->Movable = Status == TElemStatus::Own;
  if (ctx_ != nullptr) pin->SetContext(ctx_);
  return pin;
}

TstrItfComp* TstrDevInst::PinOfPort(std::uint32_t portRef) const {
  // The children also include the name label, which the cast filters out.
  for (const auto& child : Children)
    if (auto* pin = dynamic_cast<TstrItfComp*>(child.get()); pin != nullptr && pin->PortRef == portRef)
      return pin;
  return nullptr;
}

void TstrDevInst::StoreGeometry() {
  if (Height == 0) Height = 50;
  if (Width == 0) Width = 60;
  Height = std::max(Height, 10);
  Width = std::max(Width, 10);
  // The size is settled first because the icon is placed from it: a 32 by 32 icon in a 60 by 50
  // box gets the offset (28, 18). Once the offset is non-zero, later resizing leaves it alone.
  if (IconWidth > 0 && IconX == 0 && IconY == 0) {
    IconX = Width - IconWidth;
    IconY = Height - IconHeight;
  }
  TideGElement::StoreGeometry();
}

void TstrDevInst::Paint(ICanvas& canvas) {
  canvas.Rectangle({Sc(Left), Sc(Top), Sc(Left + Width), Sc(Top + Height)});
  if (HasStructure)
    canvas.Rectangle({Sc(Left + 2), Sc(Top + 2), Sc(Left + Width - 2), Sc(Top + Height - 2)});
  if (IconWidth > 0) {
    int l = Left + IconX, t = Top + IconY;
    canvas.Picture({Sc(l), Sc(t), Sc(l + IconWidth - 1), Sc(t + IconHeight - 1)}, Icon);
  }
}

void TstrDevInst::DrawDragImage(ICanvas& canvas) {
  canvas.Rectangle({Sc(Left), Sc(Top), Sc(Left + Width), Sc(Top + Height)});
}

std::unique_ptr<TideGElement> TstrDevInst::Override() {
  if (Status != TElemStatus::Inherited) return nullptr;
  TRecordRef record;
  if (IStructureRecords* r = RecordsOf(Frame)) {
    record = r->OverrideInstance(*this);
    if (record.Empty()) return nullptr;
  }
  ++OverrideRecords;
  auto neu = std::make_unique<TstrDevInst>(TElemStatus::Overriding, NameLabel->Name(), HasStructure);
  neu->Left = Left, neu->Top = Top, neu->Height = Height, neu->Width = Width;
  neu->IconX = IconX, neu->IconY = IconY, neu->IconWidth = IconWidth, neu->IconHeight = IconHeight;
  neu->Icon = Icon;
  neu->InstRef = InstRef;
  neu->PnmX = PnmX, neu->PnmY = PnmY;
  neu->Frame = Frame;
  neu->Record = record;
  // The new instance has no context yet, so AddPin does not lay the pins out here; the box, label
  // offset and pins are all in place before SetContext runs below.
  for (auto& child : Children) {
    auto* old = dynamic_cast<TstrItfComp*>(child.get());
    if (old == nullptr) continue;
    TstrItfComp* pin = neu->AddPin(old->NameLabel->Name(), old->IsInput, old->Place, old->Type,
                                   old->PortRef, TElemStatus::Overriding);
    pin->TypeCheck = old->TypeCheck;
    pin->Port = old->Port;  // the redefinition starts without placements of its own
    old->OverriddenBy = pin;
    pin->Overridden = old;
    old->Status = TElemStatus::Hidden;
    old->NameLabel->Status = TElemStatus::Hidden;
  }
  if (ctx_ != nullptr) neu->SetContext(ctx_);
  neu->TideGElement::LoadGeometry();
  Status = TElemStatus::Hidden;
  NameLabel->Status = TElemStatus::Hidden;
  OverriddenBy = neu.get();
  neu->Overridden = this;
  // Links move in a second pass, when every new pin exists and is laid out. A link between two
  // pins of this same box needs both, as StoreGeometry reads its ends from the pins.
  for (auto& child : Children)
    if (auto* old = dynamic_cast<TstrItfComp*>(child.get())) {
      old->TransferLines();
      for (TideGLineElement* line : static_cast<TstrItfComp*>(old->OverriddenBy)->AttachedLines)
        line->StoreGeometry();
    }
  Invalidate();
  neu->Invalidate();
  return neu;
}

// A class directly under the root is Own whatever its attribute; the attribute counts only below
// another parent.
TElemStatus FrameStatus(bool hasParent, bool parentIsRoot, std::int32_t classAttr) {
  if (!hasParent || parentIsRoot) return TElemStatus::Own;
  return classAttr != 0 ? TElemStatus::Overriding : TElemStatus::Inherited;
}

TstrDevClass::TstrDevClass(TElemStatus status, bool hasStructure)
    : TideGRectElement(nullptr, status) {
  Movable = !hasStructure;
}

TstrItfComp* TstrDevClass::AddPin(std::string name, bool isInput, const TPinPlace& place,
                                  TPinType type, std::uint32_t portRef, TElemStatus status) {
  // Unlike a pin on an instance, a frame pin keeps the status it is given, so inherited and own
  // pins can stand side by side on one frame.
  auto* pin = AddChild(std::make_unique<TstrItfComp>(this, status, std::move(name), isInput, true,
                                                     place, std::move(type), portRef));
  if (ctx_ != nullptr) pin->SetContext(ctx_);
  return pin;
}

void TstrDevClass::Store() {
  ++Stores;
  if (Records != nullptr) Records->StoreFrame(*this);
}

TstrItfComp* TstrDevClass::PinOfPort(std::uint32_t portRef) const {
  // An overriding pin has the same port number as the one it replaces and is appended after it, so
  // the search meets the hidden original first and follows its chain to the pin now shown.
  for (const auto& child : Children)
    if (auto* pin = dynamic_cast<TstrItfComp*>(child.get()); pin != nullptr && pin->PortRef == portRef)
      return pin->LastOverriding() == pin ? pin : static_cast<TstrItfComp*>(pin->LastOverriding());
  return nullptr;
}

TstrItfComp* TstrDevClass::AdoptPin(std::unique_ptr<TideGElement> pin) {
  auto* raw = dynamic_cast<TstrItfComp*>(pin.get());
  // The frame takes ownership only of a pin; any other element is destroyed on return, so the
  // caller must not use it afterwards.
  if (raw == nullptr) return nullptr;
  Children.push_back(std::move(pin));
  // The label keeps the place it was given: the context only measures it.
  const int left = raw->NameLabel->Left, top = raw->NameLabel->Top;
  // A pin overridden through its label arrives with the label positioned; a label at (0, 0) counts
  // as not placed and keeps the position the layout gives it.
  const bool placed = left != 0 || top != 0;
  if (ctx_ != nullptr) raw->SetContext(ctx_);
  if (placed) {
    raw->NameLabel->Left = left;
    raw->NameLabel->Top = top;
    raw->NameLabel->StoreGeometry();
  }
  // The attached lines are stored last, because their ends depend on the pin's final anchor.
  for (TideGLineElement* line : raw->AttachedLines) line->StoreGeometry();
  raw->Invalidate();
  return raw;
}

void TstrDevClass::Paint(ICanvas& canvas) {
  canvas.Polyline({Sc(TGPoint{Left, Top}), Sc(TGPoint{Left + Width, Top}),
                   Sc(TGPoint{Left + Width, Top + Height}), Sc(TGPoint{Left, Top + Height}),
                   Sc(TGPoint{Left, Top})});
  if (!Icon.empty())
    canvas.Picture({Sc(Left + 2), Sc(Top + 2), Sc(Left + 2 + 31), Sc(Top + 2 + 31)}, Icon);
}

void TstrDevClass::DrawDragImage(ICanvas& canvas) {
  canvas.Polyline({Sc(TGPoint{Left, Top}), Sc(TGPoint{Left + Width, Top}),
                   Sc(TGPoint{Left + Width, Top + Height}), Sc(TGPoint{Left, Top + Height}),
                   Sc(TGPoint{Left, Top})});
}

void TstrDevClass::EndDrag() {
  // Status and flag change before the base step, so whatever that step stores already describes a
  // frame with its own box. A drag that moved nothing leaves the frame inherited.
  if (Changed() && Status == TElemStatus::Inherited) {
    // The subclass keeps its own box from now on.
    FrameOwnBox = true;
    Status = TElemStatus::Overriding;
  }
  TideGRectElement::EndDrag();
}

// ---- Links --------------------------------------------------------------------------------------

namespace {

// A link built on a pin that has since been overridden is attached to its replacement, not to the
// hidden pin.
TstrItfComp* Last(TstrItfComp* pin) {
  return pin != nullptr ? static_cast<TstrItfComp*>(pin->LastOverriding()) : nullptr;
}

// A link's end as a pin, or null. A pin is told by its exact type first: a moved group lays out
// thousands of links, and the general cast walks the class tree for each end.
const TstrItfComp* PinAt(const TideGRectElement* e) {
  if (e == nullptr) return nullptr;
  // typeid on a null pointer's target would throw, hence the null test before it. A class derived
  // from the pin misses the exact match and is found by the cast below.
  if (typeid(*e) == typeid(TstrItfComp)) return static_cast<const TstrItfComp*>(e);
  return dynamic_cast<const TstrItfComp*>(e);
}

}  // namespace

TstrLink::TstrLink(TstrDevClass* frame, TElemStatus status, TstrItfComp* start, TstrItfComp* end)
    : TideGLineElement(frame, status, Last(start), Last(end)) {
  // A redefinition keeps the ends of the link it names: only its bend points are its own.
  FixedEnds = status != TElemStatus::Own;
}

TGPoint TstrLink::GetStartPoint() const {
  const TstrItfComp* pin = PinAt(StartElem);
  // An end without a pin gives (0, 0), so the point alone does not tell a free end from one at the
  // origin.
  return pin != nullptr ? pin->GetConnectionPoint() : TGPoint{};
}

TGPoint TstrLink::GetEndPoint() const {
  const TstrItfComp* pin = PinAt(EndElem);
  return pin != nullptr ? pin->GetConnectionPoint() : TGPoint{};
}

void TstrLink::Paint(ICanvas& canvas) {
  TideGLineElement::Paint(canvas);
  if (!Dragging) DrawFreeEndMarks(canvas);
}

// The free-end marks are drawn beside the line itself, so their area is added for repainting to
// cover them.
TGRect TstrLink::Bounds() const { return TideGLineElement::Bounds().United(FreeEndMarkBounds()); }

void TstrLink::StoreGeometry() {
  TideGLineElement::StoreGeometry();
  // A link from port 7 of the frame to port 3 of instance 12 gives {0, 7, 12, 3}. Instance 0 with
  // a non-zero port is a frame pin; a free end has zero for both.
  auto end = [](const TideGRectElement* e, std::uint32_t& inst, std::uint32_t& comp) {
    const TstrItfComp* pin = PinAt(e);
    if (pin == nullptr) {
      inst = comp = 0;
      return;
    }
    inst = pin->OnFrame ? 0 : static_cast<const TstrDevInst*>(pin->Owner)->InstRef;
    comp = pin->PortRef;
  };
  end(StartElem, Ends.Inst1, Ends.Comp1);
  end(EndElem, Ends.Inst2, Ends.Comp2);
}

std::unique_ptr<TideGElement> TstrLink::Override() {
  if (Status != TElemStatus::Inherited) return nullptr;
  TRecordRef record;
  if (IStructureRecords* r = RecordsOf(Frame())) {
    record = r->OverrideLink(*this);
    if (record.Empty()) return nullptr;
  }
  ++OverrideRecords;
  auto neu = std::make_unique<TstrLink>(static_cast<TstrDevClass*>(Owner), TElemStatus::Overriding,
                                        static_cast<TstrItfComp*>(StartElem),
                                        static_cast<TstrItfComp*>(EndElem));
  // The new link starts where this one is now, in the middle of a drag as well: its bend points
  // are the points shown (the handles follow the points only when a drag ends), and it ends the
  // drag this one began.
  neu->Handles = Handles;
  neu->Points = Points;
  // Handles are set to the shown points only when the counts match; otherwise the copied positions
  // stay, as there is no one-to-one pairing.
  if (neu->Handles.size() == neu->Points.size())
    for (std::size_t i = 0; i < Points.size(); ++i) neu->Handles[i].SetPos(Points[i]);
  neu->SavedPoints = SavedPoints;
  neu->SavedStart = SavedStart;
  neu->SavedEnd = SavedEnd;
  neu->Line = Line;
  neu->Ends = Ends;
  neu->Record = record;
  if (ctx_ != nullptr) neu->SetContext(ctx_);
  neu->RebuildPoints();
  Status = TElemStatus::Hidden;
  OverriddenBy = neu.get();
  neu->Overridden = this;
  Invalidate();
  return neu;
}

void TstrLink::Store() {
  ++Stores;
  if (IStructureRecords* r = RecordsOf(Frame())) r->StoreLink(*this);
}

void TstrLink::Save() {
  // An inherited link's record is not this class's to change, and a hidden link has been replaced
  // by its redefinition.
  if (Status == TElemStatus::Inherited || Status == TElemStatus::Hidden) return;
  // The handles go into Line before the base step, so that a store made there finds the current
  // bend points.
  Line.StoreHandles(Handles);
  TideGElement::Save();
}

}  // namespace editors
