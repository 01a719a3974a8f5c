// The identifier map: names with their counters, kind names, the system library's root class,
// redefined and inherited elements, ports of parts, scopes, signal parameters and the type-name
// tables.
#include <gtest/gtest.h>

#include "core/lang/qx_typedef.h"
#include "generator/core/gen_pes.h"
#include "tests/generator/gen_fixture.h"

namespace {

using core::TObjId;
using generator::TProjectElementsSet;
using qxtest::GenTest;

class PesTest : public GenTest {
 protected:
  std::string Name(TObjId id) {
    auto obj = db_.GetObject(id, nullptr);
    return set_->GetName(obj.get());
  }
  void Register(TObjId cls) { set_->AddClass(*Load<model::TDevClass>(cls)); }
  void Current(TObjId cls) { set_->SetCurrentClass(*Load<model::TDevClass>(cls)); }
  // A signal output `name` of class `cls` with parameters `params`; their ids.
  std::vector<TObjId> AddSignal(TObjId cls, const std::string& name,
                                const std::vector<std::string>& params) {
    auto c = Class(cls);
    const TObjId sig = AddVar<model::TOutput>(*c->OL, name, 11);
    auto def = core::MakeQXBObj<core::TTypeDef>(&db_);
    def->SetVT(core::TExpType::signalET);
    std::vector<TObjId> ids;
    for (const std::string& p : params) {
      auto sp = core::MakeQXBObj<model::TSParam>(&db_);
      sp->Name->Value = p;
      sp->TypeCode = 1;
      sp->Signal = sig;
      sp->Insert();
      ids.push_back(sp->Id());
      def->Items.push_back(std::move(sp));
    }
    def->Insert();
    auto var = Load<model::TOutput>(sig);
    var->TypeDef = def->Id();
    var->Store();
    return ids;
  }
  void MakeSet() {
    db_.SetDependence(true);
    set_ = std::make_unique<TProjectElementsSet>(db_);
  }
  // The set's classes go before the base closes the libraries they were loaded from.
  void TearDown() override {
    set_.reset();
    GenTest::TearDown();
  }
  std::unique_ptr<TProjectElementsSet> set_;
};

TEST_F(PesTest, NamesFollowTheCounterAndTheKindRules) {
  const TObjId tank = AddDeviceClass("Tank");
  auto c = Class(tank);
  const TObjId cyr = AddVar<model::TState>(*c->SL, "\xF3\xF0\xEE\xE2\xE5\xED\xFC", 1);
  const TObjId dotted = AddVar<model::TState>(*c->SL, "a.b", 1);
  const TObjId unnamed = AddVar<model::TState>(*c->SL, "", 1);
  const TObjId chart = AddMainChart(tank, {"Init", "Full"}, {});
  MakeSet();
  set_->Counter = 11;
  Register(tank);
  Current(tank);
  EXPECT_EQ(Name(tank), "Tank_12");
  EXPECT_EQ(Name(cyr), "st_13");
  EXPECT_EQ(Name(dotted), "a_b_14");
  EXPECT_EQ(Name(unnamed), "st_15");
  auto nodes = generator::ListObjects(*Load<model::TBChart>(chart)->NL);
  EXPECT_EQ(set_->GetName(nodes[0].get()), "Init_");
  EXPECT_EQ(set_->GetName(nodes[1].get()), "Full_17");  // Init took number 16
  auto loop = core::MakeQXBObj<model::TLoopParam>(&db_);
  loop->Name->Value = "i";
  EXPECT_EQ(set_->AddLoopParam(*loop), "lp_18");
  EXPECT_EQ(set_->GetName(loop.get()), "lp_18");
  EXPECT_TRUE(set_->Unresolved().empty());
}

// The items of a list are the base's loaded objects: an object read before through LoadObject
// is handed out again rather than read anew, and a record written since is seen (the base
// reloads its objects); while the run's store lives, the list itself is read once.
TEST_F(PesTest, ListItemsAreTheBasesLoadedObjects) {
  const TObjId tank = AddDeviceClass("Tank");
  const TObjId chart = AddMainChart(tank, {"Init", "Full"}, {});
  MakeSet();
  auto list = Load<model::TBChart>(chart);
  auto nodes = generator::ListObjects(*list->NL);
  ASSERT_EQ(nodes.size(), 2u);
  auto full = generator::LoadObject(&db_, nodes[1]->Id());
  EXPECT_EQ(full.get(), nodes[1].get());
  auto renamed = Load<model::TBChartNode>(nodes[1]->Id());
  renamed->Name->Value = "Empty";
  renamed->Store();
  EXPECT_EQ(static_cast<model::TNamedObject*>(generator::ListObjects(*list->NL)[1].get())
                ->Name->Value,
            "Empty");
  model::TClassReadStore store;
  auto kept = generator::ListObjects(*list->NL);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].get(), full.get());
  EXPECT_EQ(generator::ListObjects(*list->NL)[0].get(), kept[0].get());
}

TEST_F(PesTest, KindNamesAreCutToSevenDigitsAndFourteenCharacters) {
  MakeSet();
  set_->Counter = 123456789;
  auto par = core::MakeQXBObj<model::TParameter>(&db_);
  auto chart = core::MakeQXBObj<model::TBChart>(&db_);
  auto other = core::MakeQXBObj<model::TDevStr>(&db_);
  EXPECT_EQ(set_->KindName(*par), "par_1234567");
  EXPECT_EQ(set_->KindName(*chart), "bchart_1234567");
  EXPECT_EQ(set_->KindName(*other), "?_1234567");
}

// The system library's root keeps its name and takes no counter step; it is told by its id, so a
// project class that only shares its name is named like any other.
TEST_F(PesTest, RootClassKeepsPlainNamesWithoutCounting) {
  const TObjId root = db_.CDeviceId();
  const TObjId mine = AddClass("CDevice", root);
  const TObjId p = AddVar<model::TParameter>(*Class(mine)->PL, "p", 1);
  MakeSet();
  const std::int32_t before = set_->Counter;
  Register(root);
  EXPECT_EQ(set_->Counter, before);
  EXPECT_TRUE(set_->IsSystemRoot(*Load<model::TDevClass>(root)));
  EXPECT_FALSE(set_->IsSystemRoot(*Load<model::TDevClass>(mine)));
  Register(mine);
  Current(mine);
  EXPECT_EQ(Name(mine), "CDevice_" + std::to_string(before + 1));
  EXPECT_EQ(Name(p).rfind("p_", 0), 0u) << Name(p);
}

TEST_F(PesTest, RedefinedElementTakesItsAncestorsName) {
  const TObjId parent = AddDeviceClass("P");
  const TObjId pchart = AddMainChart(parent, {"N"}, {});
  const TObjId child = AddClass("C", parent);
  const TObjId cchart = AddMainChart(child, {"M"}, {});
  auto n = generator::ListObjects(*Load<model::TBChart>(pchart)->NL);
  auto m = generator::ListObjects(*Load<model::TBChart>(cchart)->NL);
  auto redefined = Load<model::TBChartNode>(m[0]->Id());
  redefined->Ancestor = n[0]->Id();
  redefined->Store();
  MakeSet();
  Register(parent);
  const std::int32_t afterParent = set_->Counter;
  Register(child);
  EXPECT_EQ(set_->Counter, afterParent + 1);  // only the class itself
  Current(child);
  EXPECT_EQ(Name(redefined->Id()), "N_" + std::to_string(afterParent));
}

TEST_F(PesTest, PortsOfPartsAndQualifiedNames) {
  const TObjId gain = AddDeviceClass("Gain");
  const TObjId u = AddVar<model::TInput>(*Class(gain)->IL, "u", 1);
  const TObjId k = AddVar<model::TParameter>(*Class(gain)->PL, "K", 1);
  const TObjId amp = AddDeviceClass("Amp");
  const TObjId g1 = AddInstance(amp, "g1", gain);
  const TObjId sub = AddClass("SubGain", gain);
  MakeSet();
  Register(gain);   // Gain_1, K_2, u_3
  Register(amp);    // Amp_4, g1_5
  Register(sub);    // SubGain_6
  Current(amp);
  EXPECT_EQ(Name(u), "g1_5.u_3");
  Current(sub);
  EXPECT_EQ(Name(k), "K_2");
  set_->QualifyMode = true;
  Current(gain);
  EXPECT_EQ(Name(k), "_Gain_1.K_2");
  Current(sub);
  EXPECT_EQ(Name(k), "_SubGain_6.K_2");  // the parent's qualifier replaced by the class's own
  set_->QualifyMode = false;
  set_->ValueMode = true;
  Current(gain);
  EXPECT_EQ(Name(u), "u_3.V.V");
  EXPECT_EQ(set_->GetPlainName(db_.GetObject(u, nullptr).get()), "u_3");
  auto inst = Load<model::TDevInst>(g1);
  Current(amp);
  set_->ValueMode = false;
  EXPECT_EQ(set_->PortPath(inst.get(), *db_.GetObject(u, nullptr)), "g1_5.u_3");
}

TEST_F(PesTest, SignalParametersOnlyInsideActionRoutines) {
  const TObjId cls = AddDeviceClass("Sender");
  const std::vector<TObjId> three = AddSignal(cls, "s", {"a", "b", "c"});
  const std::vector<TObjId> one = AddSignal(cls, "t", {"x"});
  const TObjId w = AddVar<model::TState>(*Class(cls)->SL, "w", 1);
  MakeSet();
  Register(cls);  // Sender_1, s_2, t_3, w_4
  Current(cls);
  EXPECT_EQ(Name(three[1]), "?");
  EXPECT_EQ(set_->Unresolved(), std::vector<std::string>{"b (?)"});
  set_->ClearUnresolved();
  set_->BeginLocal();
  EXPECT_EQ(Name(three[1]), "s_2._P[2]");
  EXPECT_EQ(Name(one[0]), "t_3._P");
  set_->ValueMode = true;
  EXPECT_EQ(Name(three[0]), "s_2._P[1]");  // the signal's plain name
  auto local = core::MakeQXBObj<model::TLoopParam>(&db_);
  const std::string lp = set_->AddLoopParam(*local);  // an element of the action routine
  EXPECT_EQ(set_->GetName(local.get()), lp);
  set_->EndLocal();
  EXPECT_EQ(Name(one[0]), "?");
  EXPECT_EQ(set_->GetName(local.get()), "?");  // gone with the routine's scope
  set_->ClearUnresolved();
  set_->ValueMode = false;
  set_->EndLocal();  // no scope open: the class's elements stay
  EXPECT_EQ(Name(w), "w_4");
  EXPECT_TRUE(set_->Unresolved().empty());
}

TEST_F(PesTest, UnregisteredObjectIsReportedByName) {
  const TObjId cls = AddDeviceClass("Lone");
  const TObjId v = AddVar<model::TState>(*Class(cls)->SL, "w", 1);
  MakeSet();
  EXPECT_EQ(Name(v), "?");
  ASSERT_EQ(set_->Unresolved().size(), 1u);
  EXPECT_EQ(set_->Unresolved()[0], "w (st)");
}

TEST_F(PesTest, RoutineScopesAreRemovedAfterTheRoutine) {
  const TObjId f = AddProjectFunction("f", {{"x", 1}}, 1, {{"y", 2}}, "y := 1; return x;");
  MakeSet();  // f_1
  auto fun = Load<model::TFunction>(f);
  const std::size_t globals = set_->GlobalElements.size();
  set_->BeginFunction(*fun);
  auto params = generator::ListObjects(*fun->FParams);
  auto locals = generator::ListObjects(*fun->LVars);
  EXPECT_EQ(set_->GetName(params[0].get()), "x_2");
  EXPECT_EQ(set_->GetName(locals[0].get()), "y_3");
  set_->EndFunction();
  EXPECT_EQ(set_->GlobalElements.size(), globals);
  EXPECT_EQ(set_->GetName(params[0].get()), "?");
}

TEST(TypeNames, Tables) {
  const char* pascal[] = {"?", "double", "integer", "byte", "smallint", "boolean",
                          "ansistring", "char", "variant", "variant", "variant", "?"};
  for (std::uint16_t code = 0; code < 12; ++code) {
    EXPECT_EQ(generator::PascalTypeName(code), pascal[code]) << code;
  }
  using core::TExpType;
  const std::pair<TExpType, const char*> em[] = {
      {TExpType::realET, "emDouble"},     {TExpType::floatET, "emDouble"},
      {TExpType::doubleET, "emDouble"},   {TExpType::integerET, "emInteger"},
      {TExpType::byteET, "emInteger"},    {TExpType::shortET, "emInteger"},
      {TExpType::intET, "emInteger"},     {TExpType::booleanET, "emBoolean"},
      {TExpType::enumET, "emEnum"},       {TExpType::charET, "emString"},
      {TExpType::stringET, "emString"},   {TExpType::vectorET, "emVector"},
      {TExpType::matrixET, "emMatrix"},   {TExpType::signalET, "emSignal"},
      {TExpType::listET, "?"},            {TExpType::nullET, "?"}};
  for (const auto& [t, name] : em) EXPECT_EQ(generator::EmTypeName(t), name);
  core::TQXBase* none = nullptr;
  EXPECT_EQ(generator::CategoryName(*core::MakeQXBObj<model::TParameter>(none)), "emParam");
  EXPECT_EQ(generator::CategoryName(*core::MakeQXBObj<model::TInput>(none)), "emInput");
  EXPECT_EQ(generator::CategoryName(*core::MakeQXBObj<model::TOutput>(none)), "emOutput");
  EXPECT_EQ(generator::CategoryName(*core::MakeQXBObj<model::TState>(none)), "emState");
  EXPECT_EQ(generator::CategoryName(*core::MakeQXBObj<model::TConstant>(none)), "?");
}

}  // namespace
