// The project, class and structure records (class bytes 1..9).
// Model layer (unit qxp).
#include "model/records/qxp_impl.h"

namespace model {

// Defines nine stored model classes and, for each, lists its own fields in record order. The slots
// of TSchemaObject walk these lists, so the order of the calls fixes the byte offsets, and the
// chosen kind decides what is deleted along with an object: members, owned ids and expressions
// are, references are only released. A list names one level, since the parent's slots handle the
// inherited fields first.
QXP_DEFINE_CLASS(TProject, core::TQXBObj)
void TProject::OwnFields(TFieldList& f) {
  f.Member(Name);
  f.Owned(RootInst);
  f.Owned(RootClass);
  f.Boolean(IsLibrary);
  f.Boolean(ReadOnly);
  f.Member(Memo);
}

QXP_DEFINE_CLASS(TNamedObject, core::TQXBObj)
void TNamedObject::OwnFields(TFieldList& f) {
  f.Member(Name);
  f.Int32(Attr);
  f.Reference(Ancestor);
}

QXP_DEFINE_CLASS(TDevClass, TNamedObject)
void TDevClass::OwnFields(TFieldList& f) {
  // One byte at offset 12, after TNamedObject's twelve, so the four-byte fields that follow start
  // at odd offsets: IL at 13, OL at 17.
  f.Boolean(Final);
  f.Member(IL);
  f.Member(OL);
  f.Member(PL);
  f.Member(SL);
  f.Member(CL);
  f.Member(Functions);
  f.Owned(mainBC);
  f.Member(LBC);
  f.Member(LCF);
  f.Owned(Structure);
  f.Member(ReservedItems);
  f.Owned(Icon);
  f.Member(EdInf);
  f.Member(Comment);
}

QXP_DEFINE_CLASS(TDevStr, core::TQXBObj)
void TDevStr::OwnFields(TFieldList& f) {
  f.Reference(Owner);
  f.Member(LS);
  f.Member(Links);
}

QXP_DEFINE_CLASS(TDevClassEdInf, core::TQXBObj)
void TDevClassEdInf::OwnFields(TFieldList& f) {
  f.Int16(Top);
  f.Int16(Left);
  f.Int16(Height);
  f.Int16(Width);
  f.Int16(IconX);
  f.Int16(IconY);
}

QXP_DEFINE_CLASS(TVisNamedObject, TNamedObject)
void TVisNamedObject::OwnFields(TFieldList& f) {
  f.Int16(PnmX);
  f.Int16(PnmY);
}

QXP_DEFINE_CLASS(TAParameter, core::TQXBObj)
void TAParameter::OwnFields(TFieldList& f) {
  f.Reference(Param);
  f.Expression(Value);
}

QXP_DEFINE_CLASS(TDevInst, TVisNamedObject)
void TDevInst::OwnFields(TFieldList& f) {
  f.Reference(DevClass);
  f.Member(Params);
  f.Member(EdInf);
  f.Member(Ports);
}

QXP_DEFINE_CLASS(TLink, TNamedObject)
void TLink::OwnFields(TFieldList& f) {
  f.Reference(Inst1);
  f.Reference(Inst2);
  f.Reference(Comp1);
  f.Reference(Comp2);
  f.Owned(Line);
}

}  // namespace model
