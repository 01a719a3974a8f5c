// The statement records (class bytes 29, 33..43), the loop parameter (35), and the deletion of
// the parts of stored statements.
// Model layer (unit qxp).
#include "model/records/qxp_impl.h"

namespace model {

QXP_DEFINE_CLASS(TStatement, core::TQXBObj)
void TStatement::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TAssignStm, TStatement)
void TAssignStm::OwnFields(TFieldList& f) {
  f.Reference(Target);
  f.Expression(Value);
}

QXP_DEFINE_CLASS(TProcCall, TStatement)
void TProcCall::OwnFields(TFieldList& f) {
  f.Reference(Proc);
  f.Member(Args);
}

QXP_DEFINE_CLASS(TLoopParam, TPhaseVar)
void TLoopParam::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TLoopStm, TStatement)
void TLoopStm::OwnFields(TFieldList& f) {
  f.Owned(LoopParam);
  f.Expression(FromExpr);
  f.Expression(ToExpr);
  f.Expression(WhileExpr);
  f.Member(Body);
}

QXP_DEFINE_CLASS(TIfAlt, TStatement)
void TIfAlt::OwnFields(TFieldList& f) {
  f.Expression(Cond);
  f.Member(Stms);
}

QXP_DEFINE_CLASS(TIfStm, TStatement)
void TIfStm::OwnFields(TFieldList& f) {
  f.Member(Alts);
  f.Member(ElseStms);
}

QXP_DEFINE_CLASS(TCaseStm, TStatement)
void TCaseStm::OwnFields(TFieldList& f) {
  f.Reference(Selector);
  f.Member(Alts);
  f.Member(Others);
}

QXP_DEFINE_CLASS(TWhenAlt, TStatement)
void TWhenAlt::OwnFields(TFieldList& f) {
  f.Member(Choices);
  f.Member(Stms);
}

QXP_DEFINE_CLASS(TExitStm, TStatement)
void TExitStm::OwnFields(TFieldList& f) { f.Expression(Cond); }

QXP_DEFINE_CLASS(TReturnStm, TStatement)
void TReturnStm::OwnFields(TFieldList& f) { f.Expression(Value); }

QXP_DEFINE_CLASS(TSendStm, TStatement)
void TSendStm::OwnFields(TFieldList& f) {
  f.Reference(Signal);
  f.Member(Args);
}

// ---- Statement parts ----------------------------------------------------------------------------

constinit const core::TQXBObjClass TideStatement::kClass{"TideStatement", &TStatement::kClass,
                                                         &core::NewQXBInstance<TideStatement>};

namespace {

// True for the class bytes of statements (29, 33, 34, 36..43): the loop parameter (35) and the
// other model classes are not statements.
bool IsStatementClass(std::uint8_t k) {
  return k == TStatement::kClassByte || k == TAssignStm::kClassByte || k == TProcCall::kClassByte ||
         (k >= TLoopStm::kClassByte && k <= TSendStm::kClassByte);
}

}  // namespace

void TideStatement::DeleteStmParts(TStatement& stm) {
  if (auto* call = dynamic_cast<TProcCall*>(&stm)) {
    call->Args->DeleteAllItems();
  } else if (auto* send = dynamic_cast<TSendStm*>(&stm)) {
    send->Args->DeleteAllItems();
  } else if (auto* when = dynamic_cast<TWhenAlt*>(&stm)) {
    when->Choices->DeleteAllItems();
    DeleteListParts(*when->Stms);
  } else if (auto* loop = dynamic_cast<TLoopStm*>(&stm)) {
    DeleteListParts(*loop->Body);
  } else if (auto* ifStm = dynamic_cast<TIfStm*>(&stm)) {
    DeleteListParts(*ifStm->Alts);
    DeleteListParts(*ifStm->ElseStms);
  } else if (auto* alt = dynamic_cast<TIfAlt*>(&stm)) {
    DeleteListParts(*alt->Stms);
  } else if (auto* caseStm = dynamic_cast<TCaseStm*>(&stm)) {
    DeleteListParts(*caseStm->Alts);
    DeleteListParts(*caseStm->Others);
  }
}

void TideStatement::DeleteListParts(core::TqxbList& stms) {
  core::TQXBase& base = *stms.Base();
  stms.Reset();
  for (TObjId id = stms.NextItemId(); core::IsObjId(id); id = stms.NextItemId()) {
    // A text item (or anything else that is no statement record) has no parts.
    if ((base.GetObjType(id) & 0x7F) != core::otUserObject ||
        !IsStatementClass(base.GetObjUserDescr(id))) {
      continue;
    }
    core::TQXBPtr<core::TQXBObj> item = LoadSchemaObject(base, id);
    if (auto* stm = dynamic_cast<TStatement*>(item.get())) DeleteStmParts(*stm);
  }
}

}  // namespace model
