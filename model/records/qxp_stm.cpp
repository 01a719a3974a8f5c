// The statement records (class bytes 29, 33..43), the loop parameter (35), and the deletion of
// the parts of stored statements.
// Model layer (unit qxp).
#include <set>
#include <string>
#include <vector>

#include "model/records/qxp_impl.h"
#include "model/report/ide_type.h"

namespace model {

// Lists the stored fields of the statement records, then walks and deletes what nested statements
// hold. Deletion takes two passes over the same tree: CheckListDepth first loads the statements
// below a list and throws on too deep nesting or a repeated record, and only then do
// DeleteCheckedListParts and DeleteCheckedStmParts, calling each other, empty the argument and
// choice lists. The statement records themselves are not deleted by these passes.
QXP_DEFINE_CLASS(TStatement, core::TQXBObj)
void TStatement::OwnFields(TFieldList&) {}

QXP_DEFINE_CLASS(TAssignStm, TStatement)
void TAssignStm::OwnFields(TFieldList& f) {
  f.Reference(Target);
  f.Expression(Value);
}

void TAssignStm::CopyTo(core::TQXBObj& dest) const {
  TSchemaObject::CopyTo(dest);
  auto& d = dynamic_cast<TAssignStm&>(dest);
  // Must follow the inherited copy, which would otherwise overwrite Target. The cast above throws
  // std::bad_cast when dest is no assignment.
  d.Target = fields::CopyElementTarget(*Base(), Target);
}

void TAssignStm::DeleteMembers() {
  TSchemaObject::DeleteMembers();
  // Target is listed as a reference, not as owned, so its deletion is handled here after the
  // inherited members.
  fields::DeleteElementTarget(*Base(), Target);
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
  // Owned, so the parameter record is deleted with the loop's members; DeleteCheckedStmParts need
  // not handle it.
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
  // The range starts at 36, so 35, the loop parameter, falls between the single tests and the
  // range and is refused.
  return k == TStatement::kClassByte || k == TAssignStm::kClassByte || k == TProcCall::kClassByte ||
         (k >= TLoopStm::kClassByte && k <= TSendStm::kClassByte);
}

}  // namespace

namespace {

// The statement record `id` of `base` loaded; empty for a text item or anything else that is no
// statement record.
core::TQXBPtr<TStatement> LoadStatementItem(core::TQXBase& base, TObjId id) {
  // The mask drops the top bit of the type byte before comparing. The class byte is read only once
  // the item is known to be a user object.
  if ((base.GetObjType(id) & 0x7F) != core::otUserObject ||
      !IsStatementClass(base.GetObjUserDescr(id))) {
    return {};
  }
  return core::QXBObjCast<TStatement>(LoadSchemaObject(base, id));
}

// The statement lists `stm` holds, in the order their parts are deleted.
std::vector<core::TqxbList*> InnerLists(TStatement& stm) {
  // The pointers are borrowed from `stm`, which must stay loaded while they are used.
  if (auto* when = dynamic_cast<TWhenAlt*>(&stm)) return {when->Stms.get()};
  if (auto* loop = dynamic_cast<TLoopStm*>(&stm)) return {loop->Body.get()};
  if (auto* ifStm = dynamic_cast<TIfStm*>(&stm)) return {ifStm->Alts.get(), ifStm->ElseStms.get()};
  if (auto* alt = dynamic_cast<TIfAlt*>(&stm)) return {alt->Stms.get()};
  if (auto* caseStm = dynamic_cast<TCaseStm*>(&stm)) {
    return {caseStm->Alts.get(), caseStm->Others.get()};
  }
  return {};
}

// The item ids of `stms`, read with the list's own cursor.
std::vector<TObjId> ListItemIds(core::TqxbList& stms) {
  // The ids are gathered before any is processed, so the walk does not depend on the list's cursor
  // while records are loaded and deleted. An empty list gives no ids.
  std::vector<TObjId> ids;
  stms.Reset();
  for (TObjId id = stms.NextItemId(); core::IsObjId(id); id = stms.NextItemId()) ids.push_back(id);
  return ids;
}

void CheckListDepth(core::TqxbList& stms, int depth, std::set<TObjId>& seen) {
  // Depth counts lists, not statements: with the outer list at 1, an if's Alts are at 2 and the
  // statements of a branch at 3, while its ElseStms are at 2.
  if (depth > kMaxStmNesting) throw TAlgException(std::string(kStmTooDeepText));
  core::TQXBase& base = *stms.Base();
  for (const TObjId id : ListItemIds(stms)) {
    core::TQXBPtr<TStatement> stm = LoadStatementItem(base, id);
    // Text items are passed over before the `seen` test, so they never count as repeated.
    if (!stm) continue;
    // A record met twice means a cycle or a shared statement, whose parts the second pass would
    // visit again; it is refused with the same text as excessive depth.
    if (!seen.insert(id).second) throw TAlgException(std::string(kStmTooDeepText));
    for (core::TqxbList* inner : InnerLists(*stm)) CheckListDepth(*inner, depth + 1, seen);
  }
}

void DeleteCheckedListParts(core::TqxbList& stms);

void DeleteCheckedStmParts(TStatement& stm) {
  if (auto* call = dynamic_cast<TProcCall*>(&stm)) {
    call->Args->DeleteAllItems();
  } else if (auto* send = dynamic_cast<TSendStm*>(&stm)) {
    send->Args->DeleteAllItems();
  } else if (auto* when = dynamic_cast<TWhenAlt*>(&stm)) {
    when->Choices->DeleteAllItems();
  }
  // Recursion needs no limit of its own here, since the callers have already run the check on
  // these lists.
  for (core::TqxbList* inner : InnerLists(stm)) DeleteCheckedListParts(*inner);
}

void DeleteCheckedListParts(core::TqxbList& stms) {
  core::TQXBase& base = *stms.Base();
  for (const TObjId id : ListItemIds(stms)) {
    if (core::TQXBPtr<TStatement> stm = LoadStatementItem(base, id)) DeleteCheckedStmParts(*stm);
  }
}

}  // namespace

void TideStatement::CheckListParts(core::TqxbList& stms) {
  std::set<TObjId> seen;
  CheckListDepth(stms, 1, seen);
}

void TideStatement::DeleteStmParts(TStatement& stm) {
  // All inner lists are checked before the first deletion, so a TAlgException from the check
  // leaves every part in place.
  for (core::TqxbList* inner : InnerLists(stm)) CheckListParts(*inner);
  DeleteCheckedStmParts(stm);
}

void TideStatement::DeleteListParts(core::TqxbList& stms) {
  CheckListParts(stms);
  DeleteCheckedListParts(stms);
}

}  // namespace model
