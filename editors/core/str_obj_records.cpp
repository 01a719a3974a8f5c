#include "editors/core/str_obj_records.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_typedef.h"
#include "core/store/qxbclass.h"
#include "editors/core/str_override.h"
#include "model/classes/dc_obj.h"
#include "model/classes/ide_inst.h"
#include "model/database/qx_names.h"
#include "model/names/qx_var_decl.h"

namespace editors {

using core::TObjId;
using core::TQXBPtr;

namespace {

// Superclass chains and redefinition chains are followed this deep at most: a damaged project
// may close them in a circle.
constexpr int kMaxDepth = 64;

std::vector<TObjId> ItemIds(const core::TqxbList& list) {
  std::vector<TObjId> ids;
  auto walk = model::OwnCursor(list);
  while (walk && !walk->Eof()) {
    const TObjId id = walk->NextItemId();
    if (core::IsNilObjId(id)) break;
    ids.push_back(id);
  }
  return ids;
}

// Record `id` of `base` loaded as the class its record names; empty when it is no T.
template <class T>
TQXBPtr<T> LoadStored(core::TQXBase& base, TObjId id) {
  if (core::IsNilObjId(id)) return {};
  return core::QXBObjCast<T>(model::LoadSchemaObject(base, id));
}

template <class T>
TQXBPtr<T> LoadPlain(core::TQXBase* base, TObjId id) {
  auto obj = core::MakeQXBObj<T>(base);
  obj->SetId(id);
  obj->Load();
  return obj;
}

TRecordRef RefOf(const core::TQXBObj& obj) { return {obj.Base(), obj.Id()}; }

std::vector<std::uint8_t> IconBytes(core::TQXBase* base, TObjId id) {
  if (core::IsNilObjId(id)) return {};
  auto icon = LoadPlain<core::TqxbIcon>(base, id);
  auto data = icon->Data();
  return {data.begin(), data.end()};
}

// The record `localId` of `base` names: a record of the base itself, or the target of an external
// reference of it.
TRecordRef Resolve(core::TQXBase& base, TObjId localId) {
  if (core::IsNilObjId(localId)) return {};
  if (core::TqxbExtObj* ext = base.ExtObjectById(localId); ext != nullptr && ext->OtherBase)
    return {ext->OtherBase, ext->TargetId};
  return {&base, localId};
}

TPinPlace PlaceOf(const model::TItfComp& port) {
  return {port.Side, port.Disp, port.PnmX, port.PnmY};
}

}  // namespace

// ---- Types --------------------------------------------------------------------------------------

TPinType PortType(const model::TPhaseVar& port) {
  TPinType t;
  t.ExpType = static_cast<int>(model::ModelTypeToExpType(port.TypeCode));
  t.TypeDef = port.TypeDef;
  t.Base = port.Base();
  if (t.ExpType == kExpTypeSignal) {
    core::TTypeDefPtr def = model::LoadTypeDef(port.Base(), port.TypeDef);
    if (def) {
      for (const auto& item : def->Items)
        if (auto* param = dynamic_cast<model::TPhaseVar*>(item.get())) t.Params.push_back(PortType(*param));
    }
  }
  return t;
}

bool ModelTypesCompatible(const TPinType& src, const TPinType& dst) {
  try {
    return core::TExpression::TypesCompatible(src.Base, dst.Base,
                                              static_cast<core::TExpType>(src.ExpType), src.TypeDef,
                                              static_cast<core::TExpType>(dst.ExpType), dst.TypeDef);
  } catch (const std::exception&) {
    return false;  // a type definition that does not load fits nothing
  }
}

// ---- The writer ---------------------------------------------------------------------------------

TStructureRecords::TStructureRecords(model::TqxlBase& base, TObjId classId)
    : base_(base), class_(classId) {}

TObjId TStructureRecords::LocalRef(const TRecordRef& r) {
  if (r.Base == nullptr || r.Id == 0) return core::NilObjId;
  if (r.Base == &base_) return r.Id;
  // A record of a library: the project names it through an external reference made from the
  // library class that holds it.
  auto cls = LoadPlain<model::TqxDevClass>(&base_, class_);
  for (int depth = 0; depth < kMaxDepth && cls; ++depth) {
    auto parent = cls->GetParentClass();
    if (!parent) break;
    if (parent->Base() == r.Base) {
      auto obj = model::LoadSchemaObject(*r.Base, r.Id);
      bool holds = false;
      for (core::TqxbList* list : {parent->IL.get(), parent->OL.get()}) {
        const auto ids = ItemIds(*list);
        holds = holds || std::find(ids.begin(), ids.end(), r.Id) != ids.end();
      }
      if (!core::IsNilObjId(parent->Structure)) {
        auto str = LoadPlain<model::TDevStr>(parent->Base(), parent->Structure);
        for (core::TqxbList* list : {str->LS.get(), str->Links.get()}) {
          const auto ids = ItemIds(*list);
          holds = holds || std::find(ids.begin(), ids.end(), r.Id) != ids.end();
        }
      }
      if (holds && obj) {
        try {
          // Instances and links sit in the class's structure: the project's reference selects
          // them by name from the reference to the class.
          const char* list = nullptr;
          if (dynamic_cast<model::TDevInst*>(obj.get()) != nullptr)
            list = "TDevInst from Structure.LS";
          if (dynamic_cast<model::TLink*>(obj.get()) != nullptr)
            list = "TLink from Structure.Links";
          if (list == nullptr) return base_.GetObjRef(parent.get(), obj.get());
          const std::string& name = static_cast<model::TNamedObject&>(*obj).Name->Value;
          core::TqxbExtObj* classRef = base_.ExternalRefFor(parent.get());
          if (classRef == nullptr || !core::TScaner::IsIdentifier(name)) return core::NilObjId;
          return base_.GetExtObjectId(classRef->ExtBase, classRef->Id(),
                                      std::string("select ") + list + " where Name='" + name +
                                          "';");
        } catch (const std::exception&) {
          return core::NilObjId;
        }
      }
    }
    cls = std::move(parent);
  }
  return core::NilObjId;
}

TObjId TStructureRecords::OwnStructure() {
  auto cls = LoadStored<model::TDevClass>(base_, class_);
  if (!core::IsNilObjId(cls->Structure)) return cls->Structure;
  auto str = core::MakeQXBObj<model::TDevStr>(&base_);
  str->Owner = class_;
  str->Insert();
  cls->Structure = str->Id();
  cls->Store();
  return str->Id();
}

void TStructureRecords::StoreFrame(TstrDevClass& frame) {
  auto cls = LoadStored<model::TDevClass>(base_, class_);
  if (!cls) return;
  cls->EdInf->Left = static_cast<std::int16_t>(frame.Left);
  cls->EdInf->Top = static_cast<std::int16_t>(frame.Top);
  cls->EdInf->Height = static_cast<std::int16_t>(frame.Height);
  cls->EdInf->Width = static_cast<std::int16_t>(frame.Width);
  if (frame.FrameOwnBox) cls->Attr |= model::atOverride;
  cls->Store();
}

namespace {

// Inherited and hidden elements are the superclass's: nothing of theirs is written.
bool Editable(const TideGElement& e) {
  return e.Status == TElemStatus::Own || e.Status == TElemStatus::Overriding;
}

}  // namespace

namespace {

// The record of `obj`'s id alone: its fields, and its members' ids without their contents.
void ReadRecordOnly(core::TQXBObj& obj) {
  const std::int32_t size = obj.GetRecordSize();
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(size), 0);
  obj.Base()->ReadObj(obj.Id(), core::otUserObject, obj.GetUserDescr(), buf.data(), size);
  obj.UnpackRecord(buf);
}

// Writes the record of `obj` alone, its members' ids as they are (their records untouched).
void WriteRecordOnly(core::TQXBObj& obj) {
  const std::int32_t size = obj.GetRecordSize();
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(size), 0);
  obj.PackRecord(buf);
  obj.Base()->WriteObj(obj.Id(), core::otUserObject, obj.GetUserDescr(), size, buf.data());
}

// An instance record whose box and label place are written where they differ from the element's:
// a move rewrites the box record alone. False when the record is not one of these (the whole
// record is stored then).
bool StoreInstanceLayout(model::TDevInst& scratch, const TstrDevInst& inst) {
  model::TDevInst* rec = &scratch;
  rec->SetId(inst.Record.Id);
  try {
    // Read as a plain record: the kernel refuses any other kind (an external reference, say).
    ReadRecordOnly(*rec);
  } catch (const std::exception&) {
    return false;  // a record of another kind or class
  }
  model::TDevClassEdInf& box = *rec->EdInf;
  if (core::IsNilObjId(box.Id())) return false;
  // The box record is the instance record's own member in this base: read and written as a
  // plain record, without looking for an external reference first. A box moved by keys (or
  // aligned) has left its stored place: its record is written without being read first.
  const bool movedByKey = inst.MovingByKey;
  if (!movedByKey) {
    try {
      ReadRecordOnly(box);
    } catch (const std::exception&) {
      return false;
    }
  }
  const auto i16 = [](int v) { return static_cast<std::int16_t>(v); };
  if (movedByKey || box.Left != i16(inst.Left) || box.Top != i16(inst.Top) || box.Height != i16(inst.Height) ||
      box.Width != i16(inst.Width) || box.IconX != i16(inst.IconX) ||
      box.IconY != i16(inst.IconY)) {
    box.Left = i16(inst.Left);
    box.Top = i16(inst.Top);
    box.Height = i16(inst.Height);
    box.Width = i16(inst.Width);
    box.IconX = i16(inst.IconX);
    box.IconY = i16(inst.IconY);
    WriteRecordOnly(box);
  }
  std::int32_t attr = rec->Attr;
  // A redefinition that was only given parameters keeps its own layout from now on.
  if (!core::IsNilObjId(rec->Ancestor)) attr |= model::atOverride;
  if (rec->PnmX != i16(inst.PnmX) || rec->PnmY != i16(inst.PnmY) || rec->Attr != attr) {
    rec->PnmX = i16(inst.PnmX);
    rec->PnmY = i16(inst.PnmY);
    rec->Attr = attr;
    WriteRecordOnly(*rec);
  }
  return true;
}

}  // namespace

void TStructureRecords::StoreInstance(TstrDevInst& inst) {
  if (!Editable(inst) || !Writable(inst.Record)) return;
  if (!instanceRecord_) instanceRecord_ = core::MakeQXBObj<model::TDevInst>(&base_);
  if (StoreInstanceLayout(*instanceRecord_, inst)) return;
  // Stored as the plain record: a redefinition keeps its own (empty) name and class.
  auto rec = LoadStored<model::TDevInst>(base_, inst.Record.Id);
  if (!rec) return;
  rec->EdInf->Left = static_cast<std::int16_t>(inst.Left);
  rec->EdInf->Top = static_cast<std::int16_t>(inst.Top);
  rec->EdInf->Height = static_cast<std::int16_t>(inst.Height);
  rec->EdInf->Width = static_cast<std::int16_t>(inst.Width);
  rec->EdInf->IconX = static_cast<std::int16_t>(inst.IconX);
  rec->EdInf->IconY = static_cast<std::int16_t>(inst.IconY);
  rec->PnmX = static_cast<std::int16_t>(inst.PnmX);
  rec->PnmY = static_cast<std::int16_t>(inst.PnmY);
  // A redefinition that was only given parameters keeps its own layout from now on.
  if (!core::IsNilObjId(rec->Ancestor)) rec->Attr |= model::atOverride;
  rec->Store();
}

void TStructureRecords::StorePin(TstrItfComp& pin) {
  auto place = [&pin](model::TItfComp& rec) {
    rec.Side = pin.Place.Side;
    rec.Disp = pin.Place.Disp;
    rec.PnmX = static_cast<std::int16_t>(pin.Place.PnmX);
    rec.PnmY = static_cast<std::int16_t>(pin.Place.PnmY);
  };
  // A label is stored with its pin whatever the label's own status: the pin decides.
  if (!Editable(pin) || (!pin.OnFrame && !Editable(*pin.Owner))) return;
  if (pin.OnFrame) {
    if (!Writable(pin.Port)) return;
    auto rec = LoadStored<model::TItfComp>(base_, pin.Port.Id);
    if (!rec) return;
    place(*rec);
    rec->Store();
    return;
  }
  auto* inst = static_cast<TstrDevInst*>(pin.Owner);
  if (!Writable(inst->Record)) return;
  if (!Writable(pin.Placement)) {
    // The instance's own placement of the port, a copy of the port's name and type.
    auto port = model::LoadSchemaObject(*pin.Port.Base, pin.Port.Id);
    auto* var = dynamic_cast<model::TItfComp*>(port.get());
    if (var == nullptr) return;
    auto rec = core::MakeQXBObj<model::TItfInst>(&base_);
    rec->Name->Value = var->Name->Value;
    rec->TypeCode = var->TypeCode;
    // The type definition is shared with the port by id, which only holds in the same base.
    if (var->Base() == &base_) rec->TypeDef = var->TypeDef;
    rec->ItfComp = pin.PortRef;
    place(*rec);
    rec->Insert();
    auto owner = LoadStored<model::TDevInst>(base_, inst->Record.Id);
    owner->Ports->AddLastItem(*rec);
    pin.Placement = RefOf(*rec);
    return;
  }
  auto rec = LoadStored<model::TItfComp>(base_, pin.Placement.Id);
  if (!rec) return;
  place(*rec);
  rec->Store();
}

void TStructureRecords::StoreLink(TstrLink& link) {
  if (!Editable(link) || !Writable(link.Record)) return;
  auto rec = LoadStored<model::TLink>(base_, link.Record.Id);
  if (!rec) return;
  // A redefinition keeps its ancestor's ends; an own link takes the pins it joins.
  if (link.Status == TElemStatus::Own) {
    rec->Inst1 = link.Ends.Inst1;
    rec->Comp1 = link.Ends.Comp1;
    rec->Inst2 = link.Ends.Inst2;
    rec->Comp2 = link.Ends.Comp2;
  }
  auto line = core::MakeQXBObj<core::TqxbPolyline>(&base_);
  if (!core::IsNilObjId(rec->Line)) {
    line->SetId(rec->Line);
    line->Load();
  }
  line->SetData(link.Line.Data);
  line->Store();
  rec->Line = line->Id();
  rec->Store();
}

TRecordRef TStructureRecords::OverrideInstance(TstrDevInst& inherited) {
  const TObjId ancestor = LocalRef(inherited.Record);
  if (core::IsNilObjId(ancestor)) return {};
  TInstLayout layout;
  layout.Left = static_cast<std::int16_t>(inherited.Left);
  layout.Top = static_cast<std::int16_t>(inherited.Top);
  layout.Height = static_cast<std::int16_t>(inherited.Height);
  layout.Width = static_cast<std::int16_t>(inherited.Width);
  layout.IconX = static_cast<std::int16_t>(inherited.IconX);
  layout.IconY = static_cast<std::int16_t>(inherited.IconY);
  layout.PnmX = static_cast<std::int16_t>(inherited.PnmX);
  layout.PnmY = static_cast<std::int16_t>(inherited.PnmY);
  return {&base_, editors::OverrideInstance(base_, OwnStructure(), ancestor, layout)};
}

TRecordRef TStructureRecords::OverridePin(TstrItfComp& inherited) {
  const TObjId ancestor = LocalRef(inherited.Port);
  if (core::IsNilObjId(ancestor)) return {};
  auto port = model::LoadSchemaObject(*inherited.Port.Base, inherited.Port.Id);
  auto* var = dynamic_cast<model::TItfComp*>(port.get());
  if (var == nullptr) return {};
  TPortLayout layout;
  layout.Side = inherited.Side;
  layout.Disp = inherited.Disp;
  layout.PnmX = static_cast<std::int16_t>(inherited.Place.PnmX);
  layout.PnmY = static_cast<std::int16_t>(inherited.Place.PnmY);
  const TObjId id = OverridePort(base_, class_, ancestor, *var, layout);
  return {&base_, id};
}

TRecordRef TStructureRecords::OverrideLink(TstrLink& inherited) {
  const TObjId ancestor = LocalRef(inherited.Record);
  if (core::IsNilObjId(ancestor)) return {};
  return {&base_, editors::OverrideLink(base_, OwnStructure(), ancestor)};
}

// ---- The diagram --------------------------------------------------------------------------------

std::vector<TideGElement*> TStructureDiagram::Elements() const {
  std::vector<TideGElement*> all{Frame.get()};
  for (const auto& i : Instances) all.push_back(i.get());
  for (const auto& l : Links) all.push_back(l.get());
  return all;
}

TstrDevInst* TStructureDiagram::InstanceOf(const TRecordRef& r) const {
  for (auto it = Instances.rbegin(); it != Instances.rend(); ++it)
    if ((*it)->Record == r) return static_cast<TstrDevInst*>((*it)->LastOverriding());
  return nullptr;
}

TstrLink* TStructureDiagram::LinkOf(const TRecordRef& r) const {
  for (auto it = Links.rbegin(); it != Links.rend(); ++it)
    if ((*it)->Record == r) return static_cast<TstrLink*>((*it)->LastOverriding());
  return nullptr;
}

TideGElement* TStructureDiagram::Adopt(std::unique_ptr<TideGElement> made) {
  if (auto* inst = dynamic_cast<TstrDevInst*>(made.get())) {
    made.release();
    Instances.emplace_back(inst);
    return inst;
  }
  if (auto* link = dynamic_cast<TstrLink*>(made.get())) {
    made.release();
    Links.emplace_back(link);
    return link;
  }
  if (dynamic_cast<TstrItfComp*>(made.get()) != nullptr && Frame)
    return Frame->AdoptPin(std::move(made));
  return nullptr;
}

namespace {

TElemStatus StatusOfTag(std::uint8_t tag) {
  return tag == 0 ? TElemStatus::Own : TElemStatus::Inherited;
}

// `redefining` hides `hidden`: the inherited element is no longer drawn or hit.
void Hide(TideGElement& hidden, TideGElement& redefining) {
  hidden.Status = TElemStatus::Hidden;
  for (auto& child : hidden.Children) child->Status = TElemStatus::Hidden;
  hidden.OverriddenBy = &redefining;
  redefining.Overridden = &hidden;
  redefining.Status = TElemStatus::Overriding;
}

// The element of `list` (searched from the end) of the record that `rec` redefines; null when
// `rec` redefines nothing or that record has no element.
template <class E>
E* RedefinedBy(const std::vector<std::unique_ptr<E>>& list, const model::TNamedObject& rec) {
  if (rec.Attr == 0 || core::IsNilObjId(rec.Ancestor)) return nullptr;
  const TRecordRef anc = Resolve(*rec.Base(), rec.Ancestor);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->Record == anc) return it->get();
  return nullptr;
}

// `e` takes the place of `old`; a redefinition made in a superclass stays inherited.
void Redefine(TideGElement& old, TideGElement& e) {
  const TElemStatus mine = e.Status;
  Hide(old, e);
  if (mine == TElemStatus::Inherited) e.Status = TElemStatus::Inherited;
}

// The pins of ports `ports` (GetAllPorts) on `box`; a port redefinition hides the pin of the port
// it names.
template <class AddPin>
void BuildPins(core::TQXBase& base, model::TObjList& ports, AddPin&& add) {
  std::vector<std::pair<TstrItfComp*, const model::TItfComp*>> made;
  for (auto& obj : ports) {
    auto* port = dynamic_cast<model::TItfComp*>(obj.get());
    if (port == nullptr) continue;
    made.emplace_back(add(*port, StatusOfTag(obj->Tag())), port);
  }
  for (auto& [pin, port] : made) {
    if (pin == nullptr || port->Attr == 0 || core::IsNilObjId(port->Ancestor)) continue;
    const TRecordRef anc = Resolve(*port->Base(), port->Ancestor);
    for (auto& [other, otherPort] : made) {
      if (other == pin || other == nullptr || RefOf(*otherPort) != anc) continue;
      other->OverriddenBy = pin;
      pin->Overridden = other;
      other->Status = TElemStatus::Hidden;
      other->NameLabel->Status = TElemStatus::Hidden;
      if (pin->Status == TElemStatus::Own) pin->Status = TElemStatus::Overriding;
      pin->NameLabel->Status = pin->Status;
      pin->PortRef = other->PortRef;  // links name the port the redefinition stands for
      other->TransferLines();
      break;
    }
  }
  (void)base;
}

}  // namespace

TStructureDiagram LoadStructureDiagram(model::TqxlBase& base, TObjId classId, TDiagramContext* ctx,
                                       bool writable) {
  TStructureDiagram d;
  auto cls = LoadPlain<model::TideDevClass>(&base, classId);

  // ---- The frame and its pins.
  bool parentIsRoot = false;
  const bool hasParent = !core::IsNilObjId(cls->Ancestor);
  if (hasParent) {
    try {
      parentIsRoot = cls->Ancestor == base.CDeviceId();
    } catch (const std::exception&) {
      parentIsRoot = false;
    }
    if (!parentIsRoot) {
      if (auto parent = cls->GetParentClass()) parentIsRoot = parent->Name->Value == "CDevice";
    }
  }
  // The instances and links, own and inherited, read once: they also tell whether the class
  // has a structure.
  model::TObjList instances = cls->GetAllInstances(0);
  model::TObjList links = cls->GetAllLinks(0);
  const bool hasStructure = !instances.empty() || !links.empty();
  d.Frame = std::make_unique<TstrDevClass>(FrameStatus(hasParent, parentIsRoot, cls->Attr),
                                           hasStructure);
  TstrDevClass* frame = d.Frame.get();
  frame->Record = {&base, classId};
  frame->FrameOwnBox = (cls->Attr & model::atOverride) != 0;
  if (writable) {
    d.Records = std::make_unique<TStructureRecords>(base, classId);
    frame->Records = d.Records.get();
  }
  model::TBoxGeometry g;
  cls->GetBoxGeometry(g);
  frame->Left = g.Left, frame->Top = g.Top, frame->Height = g.Height, frame->Width = g.Width;
  frame->Icon = IconBytes(&base, cls->Icon);
  {
    model::TObjList ports = cls->GetAllPorts(0);
    BuildPins(base, ports, [&](model::TItfComp& port, TElemStatus status) {
      TstrItfComp* pin =
          frame->AddPin(port.Name->Value, dynamic_cast<model::TInput*>(&port) != nullptr,
                        PlaceOf(port), PortType(port), 0, status);
      pin->Port = RefOf(port);
      pin->PortRef = port.Base() == &base ? port.Id() : core::NilObjId;
      pin->TypeCheck = ModelTypesCompatible;
      return pin;
    });
  }
  if (d.Records) {
    // Ports of a library class are named in links by the project's references to them.
    for (auto& child : frame->Children)
      if (auto* pin = dynamic_cast<TstrItfComp*>(child.get()); pin != nullptr && pin->PortRef == 0)
        pin->PortRef = d.Records->LocalRef(pin->Port);
  }
  frame->SetContext(ctx);
  frame->LoadGeometry();

  // ---- The instances.
  std::vector<const model::TDevInst*> records;
  // What the boxes take from their classes, read once per class: many instances share one.
  struct TClassInfo {
    TQXBPtr<model::TideDevClass> Of;
    bool HasStructure = false;
    std::vector<std::uint8_t> Icon;
    model::TObjList Ports;
  };
  std::map<std::pair<core::TQXBase*, TObjId>, TClassInfo> classInfo;
  for (auto& obj : instances) {
    auto* rec = dynamic_cast<model::TDevInst*>(obj.get());
    if (rec == nullptr) continue;
    auto known = classInfo.find({rec->Base(), rec->DevClass});
    if (known == classInfo.end()) {
      TClassInfo info;
      try {
        info.Of = LoadPlain<model::TideDevClass>(rec->Base(), rec->DevClass);
      } catch (const std::exception&) {
        info.Of = {};  // a class that no longer loads: a box without pins
      }
      if (info.Of) {
        info.HasStructure = info.Of->HasStructure();
        info.Icon = IconBytes(info.Of->Base(), info.Of->Icon);
        info.Ports = info.Of->GetAllPorts(0);
      }
      known = classInfo.emplace(std::make_pair(rec->Base(), rec->DevClass), std::move(info)).first;
    }
    TClassInfo& info = known->second;
    TQXBPtr<model::TideDevClass>& of = info.Of;
    const TElemStatus status = StatusOfTag(obj->Tag());
    auto e = std::make_unique<TstrDevInst>(status, rec->Name->Value, of && info.HasStructure);
    e->Record = RefOf(*rec);
    e->Frame = frame;
    e->InstRef = rec->Base() == &base ? rec->Id() : core::NilObjId;
    if (e->InstRef == 0 && d.Records) e->InstRef = d.Records->LocalRef(e->Record);
    e->Left = rec->EdInf->Left, e->Top = rec->EdInf->Top;
    e->Height = rec->EdInf->Height, e->Width = rec->EdInf->Width;
    // A record without a size (a layout that gave none) is shown at the size a new instance
    // gets; the record keeps its zero until the user moves or sizes the box.
    if (e->Height == 0) e->Height = 50;
    if (e->Width == 0) e->Width = 60;
    e->IconX = rec->EdInf->IconX, e->IconY = rec->EdInf->IconY;
    e->PnmX = rec->PnmX, e->PnmY = rec->PnmY;
    if (of) {
      e->Icon = info.Icon;
      if (!e->Icon.empty()) e->IconWidth = e->IconHeight = 32;
      // Placements of the instance, then of the instances it redefines (shown, not written).
      std::vector<TQXBPtr<model::TItfInst>> placements;
      std::vector<bool> own;
      const model::TDevInst* at = rec;
      TQXBPtr<model::TDevInst> holder;
      for (int depth = 0; depth < kMaxDepth && at != nullptr; ++depth) {
        for (TObjId id : ItemIds(*at->Ports))
          if (auto p = LoadStored<model::TItfInst>(*at->Base(), id)) {
            placements.push_back(std::move(p));
            own.push_back(depth == 0);
          }
        if (core::IsNilObjId(at->Ancestor)) break;
        const TRecordRef anc = Resolve(*at->Base(), at->Ancestor);
        holder = LoadStored<model::TDevInst>(*anc.Base, anc.Id);
        at = holder.get();
      }
      model::TObjList& ports = info.Ports;
      TstrDevInst* box = e.get();
      BuildPins(*rec->Base(), ports, [&](model::TItfComp& port, TElemStatus labelStatus) {
        TObjId ref = port.Id();
        if (port.Base() != rec->Base()) {
          auto* lib = dynamic_cast<model::TqxlBase*>(rec->Base());
          try {
            ref = lib != nullptr ? lib->GetObjRef(of.get(), &port) : core::NilObjId;
          } catch (const std::exception&) {
            ref = core::NilObjId;
          }
        }
        TPinPlace place = PlaceOf(port);
        TRecordRef placement;
        for (std::size_t i = 0; i < placements.size(); ++i) {
          const TRecordRef target = Resolve(*placements[i]->Base(), placements[i]->ItfComp);
          if (target == RefOf(port) || (placements[i]->ItfComp == ref && ref != 0)) {
            place = PlaceOf(*placements[i]);
            if (own[i]) placement = RefOf(*placements[i]);
            break;
          }
        }
        TstrItfComp* pin = box->AddPin(port.Name->Value,
                                       dynamic_cast<model::TInput*>(&port) != nullptr, place,
                                       PortType(port), ref, status);
        pin->NameLabel->Status = labelStatus == TElemStatus::Own ? status : labelStatus;
        pin->Port = RefOf(port);
        pin->Placement = placement;
        pin->TypeCheck = ModelTypesCompatible;
        return pin;
      });
    }
    e->SetContext(ctx);
    e->LoadGeometry();
    // A redefinition hides the element of the instance it names.
    if (TstrDevInst* old = RedefinedBy(d.Instances, *rec)) {
      Redefine(*old, *e);
      for (auto& child : e->Children) {
        auto* pin = dynamic_cast<TstrItfComp*>(child.get());
        if (pin == nullptr) continue;
        pin->Status = e->Status;
        if (TstrItfComp* was = old->PinOfPort(pin->PortRef)) {
          was->OverriddenBy = pin;
          pin->Overridden = was;
        }
      }
      e->NameLabel->Status = e->Status;
    }
    d.Instances.push_back(std::move(e));
  }

  // ---- The links.
  // The instances by record, the first of each, so that an end is found without a search.
  std::map<std::pair<core::TQXBase*, TObjId>, TstrDevInst*> byRecord;
  for (auto& e : d.Instances) byRecord.emplace(std::make_pair(e->Record.Base, e->Record.Id), e.get());
  auto findEnd = [&](core::TQXBase& linkBase, TObjId instId, TObjId portId) -> TstrItfComp* {
    if (core::IsNilObjId(portId)) return nullptr;
    if (core::IsNilObjId(instId)) {
      for (auto& child : frame->Children) {
        auto* pin = dynamic_cast<TstrItfComp*>(child.get());
        if (pin == nullptr) continue;
        if ((&linkBase == &base && pin->PortRef == portId) ||
            pin->Port == Resolve(linkBase, portId))
          return static_cast<TstrItfComp*>(pin->LastOverriding());
      }
      return nullptr;
    }
    const TRecordRef inst = Resolve(linkBase, instId);
    const auto found = byRecord.find({inst.Base, inst.Id});
    if (found == byRecord.end()) return nullptr;
    auto* box = static_cast<TstrDevInst*>(found->second->LastOverriding());
    const TRecordRef port = Resolve(linkBase, portId);
    for (auto& child : box->Children) {
      auto* pin = dynamic_cast<TstrItfComp*>(child.get());
      if (pin != nullptr && (pin->Port == port || pin->PortRef == portId))
        return static_cast<TstrItfComp*>(pin->LastOverriding());
    }
    return nullptr;
  };
  for (auto& obj : links) {
    auto* rec = dynamic_cast<model::TideLink*>(obj.get());
    if (rec == nullptr) continue;
    const TElemStatus status = StatusOfTag(obj->Tag());
    TQXBPtr<model::TLink> endsHolder;
    const model::TLink* ends = rec;
    try {
      ends = &rec->EndsLink(endsHolder);
    } catch (const std::exception&) {
      ends = rec;  // an ancestor that does not load: the link's own (free) ends
    }
    core::TQXBase& linkBase = *ends->Base();
    TstrItfComp* start = findEnd(linkBase, ends->Inst1, ends->Comp1);
    TstrItfComp* end = findEnd(linkBase, ends->Inst2, ends->Comp2);
    auto e = std::make_unique<TstrLink>(frame, status, start, end);
    e->Record = RefOf(*rec);
    e->Ends = {ends->Inst1, ends->Comp1, ends->Inst2, ends->Comp2};
    // The bend points: the record's own polyline, else those of the link it redefines.
    TObjId line = rec->Line;
    core::TQXBase* lineBase = rec->Base();
    if (core::IsNilObjId(line) && ends != rec) {
      line = ends->Line;
      lineBase = ends->Base();
    }
    if (!core::IsNilObjId(line)) {
      auto pl = LoadPlain<core::TqxbPolyline>(lineBase, line);
      auto data = pl->Data();
      e->Line.Data.assign(data.begin(), data.end());
      if (!e->Line.LoadHandles(e->Handles)) e->Line.Data.clear();
    }
    e->SetContext(ctx);
    e->RebuildPoints();
    if (TstrLink* old = RedefinedBy(d.Links, *rec)) Redefine(*old, *e);
    e->FixedEnds = e->Status != TElemStatus::Own;
    d.Links.push_back(std::move(e));
  }
  return d;
}

}  // namespace editors
