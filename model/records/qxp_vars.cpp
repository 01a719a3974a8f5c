// The variable and function records (class bytes 10..21).
// Model layer (unit qxp).
#include "model/records/qxp_impl.h"

namespace model {

QXP_DEFINE_CLASS(TPhaseVar, TVisNamedObject)
void TPhaseVar::OwnFields(TFieldList& f) {
  f.Word(TypeCode);
  f.Owned(TypeDef);
  f.Expression(InitValue);
  f.Member(Comment);
}

QXP_DEFINE_CLASS(TConstant, TPhaseVar)
void TConstant::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TItfComp, TPhaseVar)
void TItfComp::OwnFields(TFieldList& f) {
  f.Byte(Side);
  f.Double(Disp);
}

QXP_DEFINE_CLASS(TItfInst, TItfComp)
void TItfInst::OwnFields(TFieldList& f) { f.Reference(ItfComp); }

// The structure editor may leave a placement holding its port's own type definition. That record
// belongs to the port: the placement deletes only a definition of its own.
void TItfInst::DeleteMembers() {
  const TObjId typeDef = TypeDef;
  bool shared = false;
  if (core::IsObjId(typeDef) && core::IsObjId(ItfComp) &&
      (Base()->GetObjType(ItfComp) & 0x7F) == core::otUserObject) {
    core::TQXBPtr<core::TQXBObj> port = LoadSchemaObject(*Base(), ItfComp);
    if (auto* var = dynamic_cast<TPhaseVar*>(port.get())) shared = var->TypeDef == typeDef;
  }
  // The inherited levels delete TypeDef: hide a shared one from them for the call.
  if (shared) TypeDef = NilObjId;
  try {
    TSchemaObject::DeleteMembers();
  } catch (...) {
    TypeDef = typeDef;
    throw;
  }
  TypeDef = typeDef;
}

QXP_DEFINE_CLASS(TInput, TItfComp)
void TInput::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TOutput, TItfComp)
void TOutput::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TParameter, TPhaseVar)
void TParameter::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TState, TPhaseVar)
void TState::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TFParam, TPhaseVar)
void TFParam::OwnFields(TFieldList& f) { f.Byte(Mode); }

QXP_DEFINE_CLASS(TSParam, TPhaseVar)
void TSParam::OwnFields(TFieldList& f) { f.Reference(Signal); }

QXP_DEFINE_CLASS(TLVar, TPhaseVar)
void TLVar::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TFunction, TNamedObject)
void TFunction::OwnFields(TFieldList& f) {
  f.Member(FParams);
  f.Member(LVars);
  f.Word(ResultType);
  f.Owned(ResultTypeDef);
  f.Member(Body);
  f.Owned(ExtSpec);
}

}  // namespace model
