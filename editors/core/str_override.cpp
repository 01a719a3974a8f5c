#include "editors/core/str_override.h"

#include <stdexcept>
#include <vector>

#include "core/lang/qx_exp.h"

namespace editors {

TShareCopyScope::TShareCopyScope()
    : members_(core::TQXBObj::GetShareMembers()),
      expressions_(core::TExpression::GetShareExpressions()) {
  core::TQXBObj::SetShareMembers(true);
  core::TExpression::SetShareExpressions(true);
}

TShareCopyScope::~TShareCopyScope() {
  core::TQXBObj::SetShareMembers(members_);
  core::TExpression::SetShareExpressions(expressions_);
}

namespace {

// Redefinitions of redefinitions are followed this deep at most (a damaged project may chain
// them in a circle).
constexpr int kMaxChain = 64;

template <class T>
core::TQXBPtr<T> LoadRecord(core::TQXBase& base, core::TObjId id) {
  auto obj = core::MakeQXBObj<T>(&base);
  obj->SetId(id);
  obj->Load();
  return obj;
}

}  // namespace

core::TObjId OverrideInstance(core::TQXBase& base, core::TObjId structure,
                              core::TObjId inherited, const TInstLayout& layout) {
  auto str = LoadRecord<model::TDevStr>(base, structure);
  auto inst = core::MakeQXBObj<model::TDevInst>(&base);
  inst->Ancestor = inherited;
  inst->Attr = kAttrOwnLayout;
  inst->EdInf->Left = layout.Left;
  inst->EdInf->Top = layout.Top;
  inst->EdInf->Height = layout.Height;
  inst->EdInf->Width = layout.Width;
  inst->EdInf->IconX = layout.IconX;
  inst->EdInf->IconY = layout.IconY;
  inst->PnmX = layout.PnmX;
  inst->PnmY = layout.PnmY;
  inst->Insert();
  str->LS->AddLastItem(*inst);
  return inst->Id();
}

core::TObjId OverridePort(core::TQXBase& base, core::TObjId classId, core::TObjId inherited,
                          const model::TItfComp& port, const TPortLayout& layout) {
  auto cls = core::QXBObjCast<model::TDevClass>(model::LoadSchemaObject(base, classId));
  if (!cls) throw std::invalid_argument("not a device class");
  auto make = [&](auto rec, core::TqxbList& list) {
    rec->Name->Value = port.Name->Value;
    rec->TypeCode = port.TypeCode;
    rec->Ancestor = inherited;
    rec->Attr = kAttrOwnLayout;
    rec->Side = layout.Side;
    rec->Disp = layout.Disp;
    rec->PnmX = layout.PnmX;
    rec->PnmY = layout.PnmY;
    rec->Insert();
    list.AddLastItem(*rec);
    return rec->Id();
  };
  if (dynamic_cast<const model::TInput*>(&port) != nullptr)
    return make(core::MakeQXBObj<model::TInput>(&base), *cls->IL);
  return make(core::MakeQXBObj<model::TOutput>(&base), *cls->OL);
}

core::TObjId OverrideLink(core::TQXBase& base, core::TObjId structure, core::TObjId inherited) {
  auto str = LoadRecord<model::TDevStr>(base, structure);
  auto old = LoadRecord<model::TLink>(base, inherited);
  auto link = core::MakeQXBObj<model::TLink>(&base);
  // The ends are ids of the ancestor's base: a copy only holds in the same base; without ends the
  // redefinition takes those of the link it names.
  if (old->Base() == &base) {
    link->Inst1 = old->Inst1;
    link->Inst2 = old->Inst2;
    link->Comp1 = old->Comp1;
    link->Comp2 = old->Comp2;
  }
  link->Ancestor = inherited;
  link->Attr = kAttrOwnLayout;
  // A polyline of its own: storing the redefinition's bend points must not reach the ancestor's.
  auto line = core::MakeQXBObj<core::TqxbPolyline>(&base);
  if (!core::IsNilObjId(old->Line)) {
    // The inherited link may live in a library: its polyline is read from there.
    auto oldLine = LoadRecord<core::TqxbPolyline>(*old->Base(), old->Line);
    auto data = oldLine->Data();
    line->SetData(std::vector<std::uint8_t>(data.begin(), data.end()));
  }
  line->Store();
  link->Line = line->Id();
  link->Insert();
  str->Links->AddLastItem(*link);
  return link->Id();
}

namespace {

core::TQXBPtr<model::TDevInst> MergeInstance(core::TQXBase& base, core::TObjId id, int depth) {
  auto rec = LoadRecord<model::TDevInst>(base, id);
  if (rec->Attr == 0 || core::IsNilObjId(rec->Ancestor) || depth >= kMaxChain) return rec;
  auto anc = MergeInstance(base, rec->Ancestor, depth + 1);
  auto merged = core::MakeQXBObj<model::TDevInst>(&base);
  merged->Name->Value = anc->Name->Value;
  merged->DevClass = anc->DevClass;
  merged->SetId(rec->Id());
  merged->Attr = rec->Attr;
  merged->Ancestor = rec->Ancestor;
  merged->Params->SetId(rec->Params->Id());
  merged->Ports->SetId(rec->Ports->Id());
  const model::TDevInst& box = (rec->Attr & kAttrOwnLayout) != 0 ? *rec : *anc;
  merged->EdInf->Left = box.EdInf->Left;
  merged->EdInf->Top = box.EdInf->Top;
  merged->EdInf->Height = box.EdInf->Height;
  merged->EdInf->Width = box.EdInf->Width;
  merged->EdInf->IconX = box.EdInf->IconX;
  merged->EdInf->IconY = box.EdInf->IconY;
  merged->PnmX = box.PnmX;
  merged->PnmY = box.PnmY;
  return merged;
}

core::TQXBPtr<model::TItfComp> MergePort(core::TQXBase& base, core::TObjId id, int depth) {
  auto rec = LoadRecord<model::TItfComp>(base, id);
  if (rec->Attr == 0 || core::IsNilObjId(rec->Ancestor) || depth >= kMaxChain) return rec;
  auto anc = MergePort(base, rec->Ancestor, depth + 1);
  auto merged = core::MakeQXBObj<model::TItfComp>(&base);
  {
    TShareCopyScope share;
    anc->CopyTo(*merged);
  }
  merged->TypeDef = anc->TypeDef;
  merged->SetId(rec->Id());
  merged->Attr = rec->Attr;
  merged->Ancestor = rec->Ancestor;
  if ((rec->Attr & kAttrOwnLayout) != 0) {
    merged->Side = rec->Side;
    merged->Disp = rec->Disp;
    merged->PnmX = rec->PnmX;
    merged->PnmY = rec->PnmY;
  }
  return merged;
}

core::TQXBPtr<model::TLink> MergeLink(core::TQXBase& base, core::TObjId id, int depth) {
  auto rec = LoadRecord<model::TLink>(base, id);
  if (rec->Attr == 0 || core::IsNilObjId(rec->Ancestor) || depth >= kMaxChain) return rec;
  auto anc = MergeLink(base, rec->Ancestor, depth + 1);
  auto merged = core::MakeQXBObj<model::TLink>(&base);
  merged->Name->Value = anc->Name->Value;
  merged->Inst1 = anc->Inst1;
  merged->Inst2 = anc->Inst2;
  merged->Comp1 = anc->Comp1;
  merged->Comp2 = anc->Comp2;
  merged->SetId(rec->Id());
  merged->Attr = rec->Attr;
  merged->Ancestor = rec->Ancestor;
  merged->Line = (rec->Attr & kAttrOwnLayout) != 0 ? rec->Line : anc->Line;
  return merged;
}

}  // namespace

core::TQXBPtr<model::TDevInst> EffectiveInstance(core::TQXBase& base, core::TObjId id) {
  return MergeInstance(base, id, 0);
}

core::TQXBPtr<model::TItfComp> EffectivePort(core::TQXBase& base, core::TObjId id) {
  return MergePort(base, id, 0);
}

core::TQXBPtr<model::TLink> EffectiveLink(core::TQXBase& base, core::TObjId id) {
  return MergeLink(base, id, 0);
}

}  // namespace editors
