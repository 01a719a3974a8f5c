// Deleting model objects: everything an object owns goes with it (lists with their items, owned
// objects, expression trees, members), what it only refers to stays, whatever the process-wide
// list-ownership mode; and the deletion of the parts of stored statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_typedef.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"
#include "tests/model/model_fixture.h"

namespace qxtest {
namespace {

using core::NilObjId;
using core::TObjId;
using core::TQXBPtr;
using namespace model;

class DeleteTest : public SchemaBaseTest {
 protected:
  // A stored literal expression.
  TObjId Literal(const std::string& text = "1") {
    TQXBPtr<core::TLiteral> lit = core::MakeQXBObj<core::TLiteral>(&base_);
    lit->SetValue(core::TExpType::integerET, text);
    lit->Insert();
    return lit->Id();
  }
  // A stored enumeration type with two literals (three records besides its memo).
  TObjId EnumType() {
    TQXBPtr<core::TTypeDef> def = core::MakeQXBObj<core::TTypeDef>(&base_);
    def->SetVT(core::TExpType::enumET);
    def->Name = "colour";
    for (const char* name : {"red", "green"}) {
      TQXBPtr<core::TLiteral> lit = core::MakeQXBObj<core::TLiteral>(&base_);
      lit->SetValue(core::TExpType::enumET, name);
      def->Items.push_back(std::move(lit));
    }
    def->Insert();
    return def->Id();
  }
  TObjId Polyline() {
    TQXBPtr<core::TqxbPolyline> line = core::MakeQXBObj<core::TqxbPolyline>(&base_);
    line->SetData(std::vector<std::uint8_t>(16, 1));
    line->Insert();
    return line->Id();
  }
  TObjId Text(const std::string& value) {
    TQXBPtr<core::TqxbString> s = core::MakeQXBObj<core::TqxbString>(&base_);
    s->Value = value;
    s->Insert();
    return s->Id();
  }
  // Appends an inserted new object to `list`.
  template <class T>
  static void Add(core::TqxbList& list, T& obj) {
    if (core::IsNilObjId(obj.Id())) obj.Insert();
    list.AddLastItem(obj);
  }
  // A stored element "var[1]": an indexed variable and its index literal.
  TQXBPtr<core::TVarIndexed> Element(TPhaseVar& var) {
    TQXBPtr<core::TVarIndexed> element = core::MakeQXBObj<core::TVarIndexed>(&base_);
    TQXBPtr<core::TLiteral> index = core::MakeQXBObj<core::TLiteral>(&base_);
    index->SetValue(core::TExpType::integerET, "1");
    element->SetIndexed(&var, std::move(index), nullptr);
    element->Insert();
    return element;
  }
  template <class T>
  TQXBPtr<T> Made() {
    TQXBPtr<T> obj = New<T>();
    obj->Insert();
    return obj;
  }
};

// A class with variables, a function with a body of every statement kind, charts with nodes and
// transitions, a continuous behaviour, a structure with an instance and a link, and an icon:
// deleted, the base holds exactly the records it held before the class was made. Its superclass
// stays; the stored element its assignment targets goes with the assignment.
TEST_F(DeleteTest, ADeviceClassTakesEverythingItOwns) {
  TQXBPtr<TDevClass> super = New<TDevClass>();
  super->Name->Value = "Base";
  super->Insert();
  TQXBPtr<TInput> superPort = New<TInput>();
  superPort->Name->Value = "u";
  superPort->TypeDef = EnumType();
  Add(*super->IL, *superPort);
  TQXBPtr<TState> target = Made<TState>();
  const int baseline = LiveRecords(base_);
  TQXBPtr<core::TVarIndexed> element = Element(*target);

  TQXBPtr<TDevClass> cls = New<TDevClass>();
  cls->Name->Value = "Motor";
  cls->Ancestor = super->Id();
  cls->Comment->Lines = {"a motor"};
  cls->EdInf->Width = 40;
  TQXBPtr<core::TqxbIcon> icon = core::MakeQXBObj<core::TqxbIcon>(&base_);
  icon->SetData(std::vector<std::uint8_t>(100, 7));
  icon->Insert();
  cls->Icon = icon->Id();
  cls->Insert();

  // Variables of every list.
  TQXBPtr<TInput> in = New<TInput>();
  in->Name->Value = "in";
  in->TypeDef = EnumType();
  in->InitValue = Literal();
  in->Comment->Lines = {"input"};
  Add(*cls->IL, *in);
  TQXBPtr<TOutput> out = New<TOutput>();
  Add(*cls->OL, *out);
  TQXBPtr<TParameter> par = New<TParameter>();
  par->InitValue = Literal("2");
  Add(*cls->PL, *par);
  TQXBPtr<TState> state = New<TState>();
  Add(*cls->SL, *state);
  TQXBPtr<TConstant> k = New<TConstant>();
  k->InitValue = Literal("3");
  Add(*cls->CL, *k);

  // A function whose body holds every statement kind and a text item.
  TQXBPtr<TFunction> fun = New<TFunction>();
  fun->ResultTypeDef = EnumType();
  fun->Insert();
  TQXBPtr<TFParam> fpar = New<TFParam>();
  Add(*fun->FParams, *fpar);
  TQXBPtr<TLVar> local = New<TLVar>();
  Add(*fun->LVars, *local);
  TQXBPtr<TAssignStm> assign = New<TAssignStm>();
  assign->Target = element->Id();
  assign->Value = Literal();
  Add(*fun->Body, *assign);
  TQXBPtr<TIfStm> ifStm = Made<TIfStm>();
  TQXBPtr<TIfAlt> alt = New<TIfAlt>();
  alt->Cond = Literal();
  alt->Insert();
  TQXBPtr<TReturnStm> ret = New<TReturnStm>();
  ret->Value = Literal();
  Add(*alt->Stms, *ret);
  Add(*ifStm->Alts, *alt);
  TQXBPtr<core::TqxbString> note = core::MakeQXBObj<core::TqxbString>(&base_);
  note->Value = "a remark";
  Add(*ifStm->ElseStms, *note);
  Add(*fun->Body, *ifStm);
  TQXBPtr<TLoopStm> loop = New<TLoopStm>();
  TQXBPtr<TLoopParam> loopPar = Made<TLoopParam>();
  loop->LoopParam = loopPar->Id();
  loop->FromExpr = Literal();
  loop->ToExpr = Literal("9");
  loop->Insert();
  TQXBPtr<TExitStm> exitStm = New<TExitStm>();
  exitStm->Cond = Literal();
  Add(*loop->Body, *exitStm);
  Add(*fun->Body, *loop);
  TQXBPtr<TCaseStm> caseStm = New<TCaseStm>();
  caseStm->Selector = state->Id();
  caseStm->Insert();
  TQXBPtr<TWhenAlt> when = Made<TWhenAlt>();
  TQXBPtr<core::TLiteral> choice = core::MakeQXBObj<core::TLiteral>(&base_);
  choice->SetValue(core::TExpType::integerET, "1");
  Add(*when->Choices, *choice);
  Add(*caseStm->Alts, *when);
  TQXBPtr<TStatement> empty = Made<TStatement>();
  Add(*caseStm->Others, *empty);
  Add(*fun->Body, *caseStm);
  TQXBPtr<TProcCall> call = New<TProcCall>();
  call->Proc = fun->Id();
  call->Insert();
  TQXBPtr<core::TLiteral> arg = core::MakeQXBObj<core::TLiteral>(&base_);
  arg->SetValue(core::TExpType::integerET, "4");
  Add(*call->Args, *arg);
  Add(*fun->Body, *call);
  TQXBPtr<TSendStm> send = New<TSendStm>();
  send->Signal = out->Id();
  Add(*fun->Body, *send);
  Add(*cls->Functions, *fun);

  // The main chart: two nodes, a transition with guard, events, actions and a polyline, a local
  // state and a local function.
  TQXBPtr<TBChart> chart = New<TBChart>();
  chart->Name->Value = "main";
  chart->Owner = cls->Id();
  chart->Insert();
  TQXBPtr<TBChartNode> n1 = New<TBChartNode>();
  n1->Insert();
  TQXBPtr<TAssignStm> entry = New<TAssignStm>();
  entry->Target = state->Id();
  entry->Value = Literal();
  Add(*n1->EntryActions, *entry);
  TQXBPtr<TBChartNode> n2 = Made<TBChartNode>();
  Add(*chart->NL, *n1);
  Add(*chart->NL, *n2);
  chart->InitNode = n1->Id();
  TQXBPtr<TTransition> tr = New<TTransition>();
  tr->Source = n1->Id();
  tr->Target = n2->Id();
  tr->Guard = Literal();
  tr->After = Literal();
  tr->When = Literal();
  tr->WhenSignal = out->Id();
  tr->EdInf->Line = Polyline();
  tr->Insert();
  TQXBPtr<TAssignStm> action = New<TAssignStm>();
  action->Target = state->Id();
  action->Value = Literal();
  Add(*tr->Actions, *action);
  Add(*chart->Transitions, *tr);
  TQXBPtr<TState> chartVar = New<TState>();
  Add(*chart->LocalVars, *chartVar);
  TQXBPtr<TFunction> chartFun = New<TFunction>();
  Add(*chart->LocalFuns, *chartFun);
  chart->Store();
  cls->mainBC = chart->Id();
  TQXBPtr<TBChart> other = Made<TBChart>();
  Add(*cls->LBC, *other);

  // A continuous behaviour whose unknown is the class's state.
  TQXBPtr<TCFunction> cont = Made<TCFunction>();
  TQXBPtr<TEquation> eq = New<TEquation>();
  eq->Kind = kEqAlgebraic;
  eq->Owner = cont->Id();
  eq->LeftPart = state->Id();
  eq->RightPart = Literal();
  Add(*cont->Equations, *eq);
  cont->Unknowns->AddLastItem(*state);
  Add(*cls->LCF, *cont);

  // The structure: an instance of the superclass with an actual parameter and the placement of
  // the superclass's port (sharing the port's type definition), and a link with a polyline.
  TQXBPtr<TDevStr> str = New<TDevStr>();
  str->Owner = cls->Id();
  str->Insert();
  TQXBPtr<TDevInst> inst = New<TDevInst>();
  inst->DevClass = super->Id();
  inst->Insert();
  TQXBPtr<TAParameter> apar = New<TAParameter>();
  apar->Param = par->Id();
  apar->Value = Literal("5");
  Add(*inst->Params, *apar);
  TQXBPtr<TItfInst> place = New<TItfInst>();
  place->ItfComp = superPort->Id();
  place->TypeDef = superPort->TypeDef;
  Add(*inst->Ports, *place);
  Add(*str->LS, *inst);
  TQXBPtr<TLink> link = New<TLink>();
  link->Inst1 = inst->Id();
  link->Comp1 = superPort->Id();
  link->Comp2 = in->Id();
  link->Line = Polyline();
  Add(*str->Links, *link);
  cls->Structure = str->Id();
  cls->Store();
  ASSERT_GT(LiveRecords(base_), baseline + 100);

  cls->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
  EXPECT_EQ(LoadAs<TDevClass>(super->Id())->Name->Value, "Base");
  EXPECT_FALSE(Exists(element->Id()));
  EXPECT_TRUE(Exists(superPort->TypeDef));
}

// Model deletes own their lists' items also while the process-wide mode says otherwise, and leave
// the mode as they found it.
TEST_F(DeleteTest, ListsOwnTheirItemsWhateverTheMode) {
  ASSERT_FALSE(core::TqxbList::OwnsItems());
  const int baseline = LiveRecords(base_);
  TQXBPtr<TFunction> fun = Made<TFunction>();
  TQXBPtr<TReturnStm> ret = New<TReturnStm>();
  ret->Value = Literal();
  Add(*fun->Body, *ret);
  TQXBPtr<TFParam> p = New<TFParam>();
  Add(*fun->FParams, *p);
  fun->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
  EXPECT_FALSE(core::TqxbList::OwnsItems());
}

TEST_F(DeleteTest, AContinuousBehaviourLeavesItsUnknowns) {
  TQXBPtr<TOutput> y = Made<TOutput>();
  const int baseline = LiveRecords(base_);
  TQXBPtr<TCFunction> cont = Made<TCFunction>();
  cont->Unknowns->AddLastItem(*y);
  cont->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
  EXPECT_TRUE(Exists(y->Id()));
  EXPECT_NO_THROW(LoadAs<TOutput>(y->Id()));
}

TEST_F(DeleteTest, APortPlacementDeletesOnlyATypeDefinitionOfItsOwn) {
  TQXBPtr<TInput> port = New<TInput>();
  port->TypeDef = EnumType();
  port->Insert();
  const int baseline = LiveRecords(base_);
  TQXBPtr<TItfInst> shared = New<TItfInst>();
  shared->ItfComp = port->Id();
  shared->TypeDef = port->TypeDef;
  shared->Insert();
  shared->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
  EXPECT_EQ(shared->TypeDef, port->TypeDef);

  TQXBPtr<TItfInst> own = New<TItfInst>();
  own->ItfComp = port->Id();
  own->TypeDef = EnumType();
  own->Insert();
  own->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
  EXPECT_TRUE(Exists(port->TypeDef));
}

TEST_F(DeleteTest, StatementsLeaveWhatTheyReferTo) {
  TQXBPtr<TFunction> proc = Made<TFunction>();
  TQXBPtr<TState> var = Made<TState>();
  const TObjId assigned = var->Id();
  const int baseline = LiveRecords(base_);
  TQXBPtr<TAssignStm> assign = New<TAssignStm>();
  assign->Target = assigned;
  assign->Value = Literal();
  assign->Insert();
  TQXBPtr<TProcCall> call = New<TProcCall>();
  call->Proc = proc->Id();
  call->Insert();
  TQXBPtr<TCaseStm> caseStm = New<TCaseStm>();
  caseStm->Selector = var->Id();
  caseStm->Insert();
  assign->Delete();
  call->Delete();
  caseStm->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
  EXPECT_TRUE(Exists(proc->Id()));
  EXPECT_TRUE(Exists(var->Id()));
}

// The stored element an assignment or an equation has on its left (an indexed variable and its
// index) is theirs: deleted with them, duplicated with a copy; the variable stays.
TEST_F(DeleteTest, ElementTargetsGoWithTheirAssignmentOrEquation) {
  TQXBPtr<TState> v = Made<TState>();
  const int baseline = LiveRecords(base_);
  TQXBPtr<TAssignStm> assign = New<TAssignStm>();
  assign->Target = Element(*v)->Id();
  assign->Value = Literal();
  assign->Insert();
  TQXBPtr<TEquation> eq = New<TEquation>();
  eq->Kind = kEqFormula;
  eq->LeftPart = Element(*v)->Id();
  eq->RightPart = Literal();
  eq->Insert();
  const int made = LiveRecords(base_);
  ASSERT_GE(made, baseline + 2 * 4);  // record, value, element and index each

  // A copy has an element of its own, which outlives the original.
  TQXBPtr<TAssignStm> copy = New<TAssignStm>();
  assign->CopyTo(*copy);
  copy->Insert();
  TQXBPtr<TEquation> eqCopy = New<TEquation>();
  eq->CopyTo(*eqCopy);
  eqCopy->Insert();
  EXPECT_NE(copy->Target, assign->Target);
  EXPECT_NE(eqCopy->LeftPart, eq->LeftPart);
  assign->Delete();
  eq->Delete();
  EXPECT_EQ(LiveRecords(base_), made);
  EXPECT_TRUE(core::TExpression::LoadExpression(&base_, copy->Target));
  EXPECT_TRUE(core::TExpression::LoadExpression(&base_, eqCopy->LeftPart));
  copy->Delete();
  eqCopy->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
  EXPECT_TRUE(Exists(v->Id()));
}

TEST_F(DeleteTest, AProjectTakesItsTestBench) {
  const int baseline = LiveRecords(base_);
  TQXBPtr<TDevClass> bench = New<TDevClass>();
  bench->Name->Value = "_CTestBench";
  bench->Insert();
  TQXBPtr<TDevInst> root = New<TDevInst>();
  root->DevClass = bench->Id();
  root->Insert();
  TQXBPtr<TProject> prj = New<TProject>();
  prj->Name->SetValue("demo");
  prj->RootClass = bench->Id();
  prj->RootInst = root->Id();
  prj->Memo->SetData(std::vector<std::uint8_t>{1, 2});
  prj->Insert();
  prj->Delete();
  EXPECT_EQ(LiveRecords(base_), baseline);
}

// ---- Statement parts
// ------------------------------------------------------------------------------

// The parts of nested statements go, text items and the statements themselves stay.
TEST_F(DeleteTest, ListPartsPassOverTextItems) {
  TQXBPtr<core::TqxbList> body = core::MakeQXBObj<core::TqxbList>(&base_);
  body->Insert();
  TQXBPtr<core::TqxbString> note = core::MakeQXBObj<core::TqxbString>(&base_);
  note->Value = "-- remark";
  Add(*body, *note);
  TQXBPtr<TLoopParam> notAStatement = Made<TLoopParam>();
  Add(*body, *notAStatement);
  TQXBPtr<TLoopStm> loop = Made<TLoopStm>();
  TQXBPtr<TSendStm> send = Made<TSendStm>();
  TQXBPtr<core::TLiteral> arg = core::MakeQXBObj<core::TLiteral>(&base_);
  arg->SetValue(core::TExpType::integerET, "1");
  Add(*send->Args, *arg);
  Add(*loop->Body, *send);
  Add(*body, *loop);
  const TObjId argId = arg->Id();

  TideStatement::DeleteListParts(*body);
  EXPECT_EQ(body->Count(), 3);
  EXPECT_FALSE(Exists(argId));
  EXPECT_EQ(LoadAs<TSendStm>(send->Id())->Args->Count(), 0);
  EXPECT_EQ(LoadAs<TLoopStm>(loop->Id())->Body->Count(), 1);
  EXPECT_TRUE(Exists(note->Id()));
}

// A damaged base whose statement list holds, at some depth, its own statement: the delete is
// refused as printing and checking refuse it, and every record stays.
TEST_F(DeleteTest, AListHoldingItsOwnStatementIsRefusedWithNothingDeleted) {
  struct Case {
    const char* what;
    bool viaIf;  // the cycle runs through an if statement's branch, else through a loop body
  };
  for (const Case& k : {Case{"loop", false}, Case{"if branch", true}}) {
    SCOPED_TRACE(k.what);
    TQXBPtr<core::TqxbList> body = core::MakeQXBObj<core::TqxbList>(&base_);
    body->Insert();
    TQXBPtr<TSendStm> send = Made<TSendStm>();  // parts before the cycle that must stay
    TQXBPtr<core::TLiteral> arg = core::MakeQXBObj<core::TLiteral>(&base_);
    arg->SetValue(core::TExpType::integerET, "1");
    Add(*send->Args, *arg);
    Add(*body, *send);
    if (k.viaIf) {
      TQXBPtr<TIfStm> ifStm = Made<TIfStm>();
      TQXBPtr<TIfAlt> alt = Made<TIfAlt>();
      Add(*ifStm->Alts, *alt);
      alt->Stms->AddLastItem(*ifStm);
      Add(*body, *ifStm);
    } else {
      TQXBPtr<TLoopStm> loop = Made<TLoopStm>();
      loop->Body->AddLastItem(*loop);
      Add(*body, *loop);
    }
    const int live = LiveRecords(base_);
    try {
      TideStatement::DeleteListParts(*body);
      ADD_FAILURE() << "no error";
    } catch (const TAlgException& e) {
      EXPECT_EQ(std::string(e.what()), kStmTooDeepText);
    }
    EXPECT_EQ(LiveRecords(base_), live);
    EXPECT_EQ(LoadAs<TSendStm>(send->Id())->Args->Count(), 1);
  }
}

TEST_F(DeleteTest, StmPartsOfEachKind) {
  TQXBPtr<TWhenAlt> when = Made<TWhenAlt>();
  TQXBPtr<core::TLiteral> choice = core::MakeQXBObj<core::TLiteral>(&base_);
  choice->SetValue(core::TExpType::integerET, "2");
  Add(*when->Choices, *choice);
  TQXBPtr<TProcCall> inner = Made<TProcCall>();
  TQXBPtr<core::TLiteral> arg = core::MakeQXBObj<core::TLiteral>(&base_);
  arg->SetValue(core::TExpType::integerET, "3");
  Add(*inner->Args, *arg);
  Add(*when->Stms, *inner);
  TQXBPtr<TCaseStm> caseStm = Made<TCaseStm>();
  Add(*caseStm->Alts, *when);
  TQXBPtr<TIfStm> ifStm = Made<TIfStm>();
  TQXBPtr<TIfAlt> alt = Made<TIfAlt>();
  Add(*alt->Stms, *caseStm);
  Add(*ifStm->Alts, *alt);

  TideStatement::DeleteStmParts(*ifStm);
  EXPECT_EQ(LoadAs<TWhenAlt>(when->Id())->Choices->Count(), 0);
  EXPECT_EQ(LoadAs<TProcCall>(inner->Id())->Args->Count(), 0);
  EXPECT_EQ(LoadAs<TWhenAlt>(when->Id())->Stms->Count(), 1);

  // Statements without lists: nothing.
  const int before = LiveRecords(base_);
  TQXBPtr<TExitStm> exitStm = New<TExitStm>();
  exitStm->Cond = Literal();
  TQXBPtr<TReturnStm> ret = New<TReturnStm>();
  ret->Value = Literal();
  TQXBPtr<TAssignStm> assign = New<TAssignStm>();
  assign->Value = Literal();
  const int made = LiveRecords(base_);
  EXPECT_EQ(made, before + 3);
  TideStatement::DeleteStmParts(*exitStm);
  TideStatement::DeleteStmParts(*ret);
  TideStatement::DeleteStmParts(*assign);
  EXPECT_EQ(LiveRecords(base_), made);
}

}  // namespace
}  // namespace qxtest
