// The behaviour, chart and equation records (class bytes 22..28) and the geometry records they
// hold (30..32).
// Model layer (unit qxp).
#include "model/records/qxp_impl.h"

namespace model {

// Owner is a plain reference, so copying a behaviour keeps the same class id and deleting one
// leaves the class alone, while the comment and the two lists are members with records of their
// own.
QXP_DEFINE_CLASS(TBehavior, TNamedObject)
void TBehavior::OwnFields(TFieldList& f) {
  f.Reference(Owner);
  f.Member(Comment);
  f.Member(LocalVars);
  f.Member(LocalFuns);
}

QXP_DEFINE_CLASS(TBChart, TBehavior)
void TBChart::OwnFields(TFieldList& f) {
  // The calls follow record order, because packing moves forward by each field's width: 28 + 4 + 4
  // + 4 + 4 + 2 = 46. Swapping two fields of equal width would still add up, yet would misread
  // stored charts.
  f.Member(NL);
  f.Member(Transitions);
  f.Reference(InitNode);
  f.Member(InitPos);
  f.Word(Reserved);
}

QXP_DEFINE_CLASS(TBChartNode, TVisNamedObject)
void TBChartNode::OwnFields(TFieldList& f) {
  f.Member(EntryActions);
  f.Member(ExitActions);
  f.Reference(DoBehavior);
  f.Member(Comment);
  f.Member(EdInf);
}

QXP_DEFINE_CLASS(TTransition, TNamedObject)
void TTransition::OwnFields(TFieldList& f) {
  f.Reference(Source);
  f.Reference(Target);
  f.Expression(Guard);
  f.Reference(WhenSignal);
  f.Member(ReservedList);
  f.Expression(After);
  f.Expression(When);
  f.Member(Actions);
  f.Member(EdInf);
}

QXP_DEFINE_CLASS(TCFunction, TBehavior)
void TCFunction::OwnFields(TFieldList& f) {
  f.Member(Equations);
  f.Member(Unknowns);
}

// The unknowns are variables of the class: their nodes go, the variables stay.
void TCFunction::DeleteMembers() {
  // Must come before the inherited pass, which deletes the list itself while lists own their
  // items. A list without a record has nothing to empty.
  if (core::IsObjId(Unknowns->Id())) Unknowns->RemoveAllItems();
  TSchemaObject::DeleteMembers();
}

QXP_DEFINE_CLASS(TEquation, TNamedObject)
void TEquation::OwnFields(TFieldList& f) {
  f.Char(Kind);
  f.Reference(Owner);
  f.Reference(LeftPart);
  f.Expression(RightPart);
}

void TEquation::CopyTo(core::TQXBObj& dest) const {
  TSchemaObject::CopyTo(dest);
  auto& d = dynamic_cast<TEquation&>(dest);
  // The inherited copy left both equations with the same LeftPart id. A stored expression is
  // duplicated here, otherwise deleting one equation would take the other's left side; a
  // variable's id stays shared.
  d.LeftPart = fields::CopyElementTarget(*Base(), LeftPart);
}

void TEquation::DeleteMembers() {
  TSchemaObject::DeleteMembers();
  // The field list calls LeftPart a reference, so the inherited pass does not delete an expression
  // it names.
  fields::DeleteElementTarget(*Base(), LeftPart);
}

QXP_DEFINE_CLASS(TCSuperposition, TNamedObject)
void TCSuperposition::OwnFields(TFieldList& f) { f.Member(Items); }

QXP_DEFINE_CLASS(TPosition, core::TQXBObj)
void TPosition::OwnFields(TFieldList& f) {
  f.Int16(X);
  f.Int16(Y);
}

QXP_DEFINE_CLASS(TNodeEdInf, TPosition)
void TNodeEdInf::OwnFields(TFieldList& f) {
  f.Int16(Height);
  f.Int16(Width);
  f.Int16(FootLeft);
  f.Int16(FootTop);
  f.Int16(FootWidth);
  f.Int16(FootHeight);
}

QXP_DEFINE_CLASS(TTransEdInf, core::TQXBObj)
void TTransEdInf::OwnFields(TFieldList& f) {
  f.Owned(Line);
  f.Int16(FootLeft);
  f.Int16(FootTop);
  f.Int16(FootWidth);
  f.Int16(FootHeight);
}

}  // namespace model
