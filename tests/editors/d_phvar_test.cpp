// The phase-variable dialog's editing object: OK's checks in their order, the type change with
// its default values, the enumeration's literals kept, the full check and Cancel.
#include "editors/core/d_phvar.h"
#include "model/classes/dc_obj.h"
#include "tests/editors/dialog_fixture.h"

namespace qxtest {
namespace {

using editors::TCheckKind;
using editors::TDialogEnd;
using editors::TPhaseVarEditSession;
using platform::TMsgAnswer;

class PhaseVarDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    cls_ = AddClass("C");
    owner_ = core::LoadQXBObj<model::TideDevClass>(&db_, cls_);
  }
  template <class V>
  core::TQXBPtr<V> Var(TObjId id) {
    return Load<V>(id);
  }
  std::unique_ptr<TPhaseVarEditSession> Session(model::TPhaseVar& var, bool isNew = false,
                                                bool fullCheck = false, bool ownerless = false) {
    return std::make_unique<TPhaseVarEditSession>(
        var, ownerless ? nullptr : owner_.get(), isNew, false, fullCheck,
        [this](TCheckKind kind) {
          checks_.push_back(kind);
          return true;
        });
  }
  // "Type ..." answered by `choose` on the nested editing object, then its OK.
  void ChooseType(TPhaseVarEditSession& s, const std::function<void(editors::TTypeEditSession&)>& choose) {
    auto types = s.BeginType(query_);
    types->Show();
    EXPECT_EQ(Depth(), entryDepth_ + 2);  // its own level inside the dialog's
    choose(*types);
    ASSERT_EQ(types->Ok(), TDialogEnd::Ok);
    s.TypeChosen(*types);
    EXPECT_EQ(Depth(), entryDepth_ + 1);
  }

  TObjId cls_;
  core::TQXBPtr<model::TideDevClass> owner_;
  std::vector<TCheckKind> checks_;
};

TEST_F(PhaseVarDialogTest, CaptionsNameTheExactClass) {
  auto state = Var<model::TState>(ClassVar<model::TState>(cls_, "SL", "s: double;"));
  auto input = Var<model::TInput>(ClassVar<model::TInput>(cls_, "IL", "i: double;"));
  auto param = Var<model::TParameter>(ClassVar<model::TParameter>(cls_, "PL", "p: double := 1;"));
  EXPECT_EQ(Session(*state)->Caption(), "State");
  EXPECT_EQ(Session(*input)->Caption(), "Input");
  EXPECT_EQ(Session(*param)->Caption(), "Parameter");
}

TEST_F(PhaseVarDialogTest, NothingEditedEndsWithCancelUnlessNew) {
  auto var = Var<model::TState>(ClassVar<model::TState>(cls_, "SL", "s: double;"));
  const std::string before = Image();
  EXPECT_EQ(Session(*var)->Ok("s", ""), TDialogEnd::Cancel);
  EXPECT_EQ(Image(), before);
  EXPECT_EQ(Session(*var, true)->Ok("s", ""), TDialogEnd::Ok);
  EXPECT_EQ(Depth(), entryDepth_);
}

TEST_F(PhaseVarDialogTest, AParameterWithoutValueIsRefused) {
  auto var = Var<model::TParameter>(ClassVar<model::TParameter>(cls_, "PL", "p: double;"));
  const std::string before = Image();
  auto s = Session(*var, true);
  boxes_.answers = {TMsgAnswer::Ok};
  EXPECT_EQ(s->Ok("p", ""), TDialogEnd::StayOpen);
  EXPECT_EQ(boxes_.shown.at(0).text, "Initial value is obligatory for parameter");
  EXPECT_EQ(boxes_.shown.at(0).caption, "There is not an initial value");
  s->Cancel();
  EXPECT_EQ(Image(), before);
}

TEST_F(PhaseVarDialogTest, RenamingChecksHidingAndBuiltInNamesAndCancelRestoresTheName) {
  ProjectConstant("g: double := 1;");
  auto var = Var<model::TState>(ClassVar<model::TState>(cls_, "SL", "s: double;"));
  const std::string before = Image();
  auto s = Session(*var);
  boxes_.answers = {TMsgAnswer::Ok};
  EXPECT_EQ(s->Ok("g", ""), TDialogEnd::StayOpen);
  EXPECT_EQ(boxes_.shown.at(0).text,
            "This variable hides \"g: double := 1;\". If you want to do it use QXL-representation");
  EXPECT_EQ(boxes_.shown.at(0).caption, "Invalid name");
  boxes_.answers = {TMsgAnswer::Ok};
  EXPECT_EQ(s->Ok("1s", ""), TDialogEnd::StayOpen);
  EXPECT_EQ(boxes_.shown.at(1).caption, "Invalid name");
  boxes_.answers = {TMsgAnswer::No};
  EXPECT_EQ(s->Ok("sin", ""), TDialogEnd::StayOpen);
  EXPECT_EQ(boxes_.shown.at(2).text,
            "There is predefined function with the name \"sin\". Do you want to use just this name ?");
  EXPECT_EQ(boxes_.shown.at(2).caption, "Confirm");
  EXPECT_EQ(var->Name->Value, "sin");  // the refused name stays in memory until Cancel
  s->Cancel();
  EXPECT_EQ(var->Name->Value, "s");
  EXPECT_EQ(Image(), before);
  boxes_.answers = {TMsgAnswer::Yes};
  EXPECT_EQ(Session(*var)->Ok("sin", ""), TDialogEnd::Ok);
  EXPECT_EQ(Var<model::TState>(var->Id())->Name->Value, "sin");
}

TEST_F(PhaseVarDialogTest, ATypeChangeReplacesAValueThatNoLongerFits) {
  auto var = Var<model::TParameter>(ClassVar<model::TParameter>(cls_, "PL", "p: double := 0;"));
  auto s = Session(*var);
  EXPECT_EQ(s->ValueText(), "0");
  ChooseType(*s, [](editors::TTypeEditSession& t) { t.ChooseStandard(5); });
  EXPECT_EQ(s->TypeText(), "boolean");
  EXPECT_EQ(s->ValueText(), "false");
  ChooseType(*s, [](editors::TTypeEditSession& t) { t.ChooseVector(true, 3); });
  EXPECT_EQ(s->ValueText(), "");
  EXPECT_TRUE(core::IsNilObjId(var->InitValue));
  ChooseType(*s, [](editors::TTypeEditSession& t) { t.ChooseStandard(1); });
  EXPECT_EQ(s->ValueText(), "0");
  ASSERT_EQ(s->Ok("p", ""), TDialogEnd::Ok);
  EXPECT_EQ(Var<model::TParameter>(var->Id())->TypeCode, 1);
}

TEST_F(PhaseVarDialogTest, ChangingAnEnumeratedTypeNeverDeletesALiteral) {
  auto var = Var<model::TState>(ClassVar<model::TState>(cls_, "SL", "e: (a, b);"));
  const TObjId oldDef = var->TypeDef;
  auto s = Session(*var);
  query_.answers = {"c"};
  ChooseType(*s, [](editors::TTypeEditSession& t) { ASSERT_TRUE(t.AddLiteral()); });
  // The default value is the first literal of the definition itself.
  auto def = Load<core::TTypeDef>(var->TypeDef);
  const TObjId a = def->Items[0]->Id();
  EXPECT_TRUE(core::ObjIdEqual32(var->InitValue, a));
  EXPECT_EQ(s->ValueText(), "a");
  // Choosing "b" refers to that literal record too.
  auto choice = s->BeginEnumValue();
  EXPECT_EQ(choice->Texts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(choice->Selected(), 0);
  s->ValueChosen(choice->Ok(1));
  EXPECT_TRUE(core::ObjIdEqual32(var->InitValue, def->Items[1]->Id()));
  // Away to double: the old value "b" does not fit, but it is the definition's literal.
  const TObjId b = def->Items[1]->Id();
  ChooseType(*s, [](editors::TTypeEditSession& t) { t.ChooseStandard(1); });
  EXPECT_TRUE(Exists(b));
  EXPECT_TRUE(Exists(a));
  EXPECT_EQ(s->ValueText(), "0");
  ASSERT_EQ(s->Ok("e", ""), TDialogEnd::Ok);
  EXPECT_TRUE(Exists(b));
  (void)oldDef;
}

TEST_F(PhaseVarDialogTest, TheFullCheckRunsOnceAndOnlyWhenOn) {
  auto state = Var<model::TState>(ClassVar<model::TState>(cls_, "SL", "s: double;"));
  auto input = Var<model::TInput>(ClassVar<model::TInput>(cls_, "IL", "i: double;"));
  auto constant = Var<model::TConstant>(ProjectConstant("k: double := 1;"));
  EXPECT_EQ(Session(*state, false, false)->Ok("s", "note"), TDialogEnd::Ok);
  EXPECT_TRUE(checks_.empty());
  EXPECT_EQ(Session(*state, false, true)->Ok("s", "other"), TDialogEnd::Ok);
  EXPECT_EQ(checks_, (std::vector<TCheckKind>{TCheckKind::Class}));
  EXPECT_EQ(Session(*input, false, true)->Ok("i", "x"), TDialogEnd::Ok);
  EXPECT_EQ(Session(*constant, false, true, true)->Ok("k", "x"), TDialogEnd::Ok);
  EXPECT_EQ(checks_, (std::vector<TCheckKind>{TCheckKind::Class, TCheckKind::Project,
                                              TCheckKind::Project}));
  EXPECT_EQ(Var<model::TState>(state->Id())->Comment->Lines,
            (std::vector<std::string>{"other"}));
}

TEST_F(PhaseVarDialogTest, ANewValueIsCheckedForCycles) {
  auto a = Var<model::TParameter>(ClassVar<model::TParameter>(cls_, "PL", "a: double := 1;"));
  ClassVar<model::TParameter>(cls_, "PL", "b: double := a;");
  const std::string before = Image();
  auto s = Session(*a);
  auto value = s->BeginValue();
  ASSERT_EQ(value->Ok("b"), TDialogEnd::Ok);
  s->ValueChosen(core::TExpression::LoadExpression(&db_, value->Value()->Id()));
  boxes_.answers = {TMsgAnswer::Ok};
  EXPECT_EQ(s->Ok("a", ""), TDialogEnd::StayOpen);
  ASSERT_FALSE(boxes_.shown.empty());
  EXPECT_EQ(boxes_.shown.at(0).caption, "Invalid initial value");
  EXPECT_EQ(boxes_.shown.at(0).text.rfind("Initial assingments consist a cycle", 0), 0u);
  s->Cancel();
  EXPECT_EQ(Image(), before);
}

}  // namespace
}  // namespace qxtest
