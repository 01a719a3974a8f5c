// Class services and chart lookup on a project made from the installed template, with the
// installed system library in its library folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/database/qx_bchart.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"
#include "model/report/ide_type.h"
#include "tests/model/model_fixture.h"

namespace {

namespace fs = std::filesystem;
using core::IsNilObjId;
using core::TObjId;
using model::TqxBChart;
using model::TqxDevClass;
using model::TqxlBase;

const std::string kLib = QX_LIB_DIR;

// A project A <- B <- C (C derives from B, B from A; A names no superclass).
class ClassChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(libDir_);
    fs::copy_file(kLib + "/SysLib.qxb", libDir_ + "/SysLib.qxb");
    fs::copy_file(kLib + "/new.qxb", file_);
    db_.SetLibraryPath(libDir_);
    ASSERT_TRUE(db_.StartWork(file_, ""));
    a_ = AddClass("A", core::NilObjId);
    b_ = AddClass("B", a_);
    c_ = AddClass("C", b_);
  }
  void TearDown() override { db_.EndWork(false); }

  TObjId AddClass(const std::string& name, TObjId ancestor) {
    return qxtest::AddClass(db_, name, ancestor);
  }
  core::TQXBPtr<TqxDevClass> Class(TObjId id) {
    auto cls = core::MakeQXBObj<TqxDevClass>(&db_);
    cls->SetId(id);
    cls->Load();
    return cls;
  }
  // A variable of class V named `name` appended to list `which` of class `id`.
  template <class V>
  TObjId AddVar(TObjId id, const std::string& which, const std::string& name) {
    auto cls = Class(id);
    core::TqxbList* list = which == "PL"   ? cls->PL.get()
                           : which == "CL" ? cls->CL.get()
                           : which == "IL" ? cls->IL.get()
                           : which == "OL" ? cls->OL.get()
                                           : cls->SL.get();
    auto var = core::MakeQXBObj<V>(&db_);
    var->Name->Value = name;
    var->Insert();
    list->AddLastItem(*var);
    return var->Id();
  }
  TObjId AddInstance(TObjId id, const std::string& name, TObjId of) {
    return qxtest::AddInstance(db_, id, name, of);
  }
  // The chart of class `id` named `chartName` (made as its main chart when missing), with nodes.
  TObjId AddMainChart(TObjId id, const std::string& chartName, std::vector<std::string> nodes) {
    auto cls = Class(id);
    auto chart = core::MakeQXBObj<model::TBChart>(&db_);
    chart->Name->Value = chartName;
    chart->Owner = id;
    chart->Insert();
    for (const auto& n : nodes) {
      auto node = core::MakeQXBObj<model::TBChartNode>(&db_);
      node->Name->Value = n;
      node->Insert();
      chart->NL->AddLastItem(*node);
    }
    cls->mainBC = chart->Id();
    cls->Store();
    return chart->Id();
  }
  core::TQXBPtr<TqxBChart> Chart(TObjId id) {
    auto chart = core::MakeQXBObj<TqxBChart>(&db_);
    chart->SetId(id);
    chart->Load();
    return chart;
  }
  static std::vector<std::string> Names(const model::TObjList& list) {
    std::vector<std::string> out;
    for (const auto& obj : list) {
      out.push_back(static_cast<model::TNamedObject*>(obj.get())->Name->Value + ":" +
                    std::to_string(obj->Tag()));
    }
    return out;
  }
  template <class F>
  static std::string ErrorOf(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  qxtest::TTempDir dir_;
  std::string libDir_ = dir_.File("Lib");
  std::string file_ = dir_.File("proj.qxb");
  TqxlBase db_;
  TObjId a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(ClassChainTest, GetAllVarsListsAncestorsFirstInListOrder) {
  AddVar<model::TState>(a_, "SL", "sa");
  AddVar<model::TParameter>(a_, "PL", "pa");
  AddVar<model::TOutput>(b_, "OL", "ob");
  AddVar<model::TInput>(b_, "IL", "ib");
  AddVar<model::TConstant>(b_, "CL", "cb");
  AddVar<model::TState>(b_, "SL", "sb");
  AddVar<model::TParameter>(b_, "PL", "pb");
  EXPECT_EQ(Names(Class(a_)->GetAllVars(0)), (std::vector<std::string>{"pa:0", "sa:0"}));
  EXPECT_EQ(Names(Class(b_)->GetAllVars(0)),
            (std::vector<std::string>{"pa:1", "sa:1", "pb:0", "cb:0", "ib:0", "ob:0", "sb:0"}));
  EXPECT_EQ(Names(Class(c_)->GetAllVars(5)),
            (std::vector<std::string>{"pa:1", "sa:1", "pb:1", "cb:1", "ib:1", "ob:1", "sb:1"}));
  // Each object is of its stored class.
  auto vars = Class(b_)->GetAllVars(0);
  EXPECT_NE(dynamic_cast<model::TInput*>(vars[4].get()), nullptr);
}

// While a store lives, a class's members are read once: each caller gets a list of its own of
// the same objects, tagged as when they were read, and a member added meanwhile is seen only
// after the store ends. Every holder counts: the store's hold ends with it, a list kept for the
// part at hand ends with ForgetListItems. An inner store leaves the outer one in place.
TEST_F(ClassChainTest, AStoreReadsMembersOnceAndLetsGoWhenItEnds) {
  using model::TClassReadStore;
  AddVar<model::TParameter>(a_, "PL", "pa");
  AddVar<model::TParameter>(b_, "PL", "pb");
  model::TObjList first;
  {
    TClassReadStore store;
    EXPECT_EQ(TClassReadStore::Current(), &store);
    first = Class(b_)->GetAllVars(0);
    EXPECT_EQ(Names(Class(a_)->GetAllVars(0)), (std::vector<std::string>{"pa:0"}));
    AddVar<model::TParameter>(b_, "PL", "pb2");
    {
      auto second = Class(b_)->GetAllVars(0);
      EXPECT_EQ(Names(second), (std::vector<std::string>{"pa:1", "pb:0"}));
      ASSERT_EQ(second.size(), first.size());
      EXPECT_EQ(second[1].get(), first[1].get());
      EXPECT_EQ(first[1]->RefCount(), 2);  // first, the store, second
    }
    EXPECT_EQ(first[1]->RefCount(), 1);

    auto cls = Class(b_);
    const TClassReadStore::TKey key{TClassReadStore::TKind::ListItems, &db_, cls->PL->Id(),
                                    nullptr, 0};
    store.Keep(key, first);
    EXPECT_EQ(first[1]->RefCount(), 2);
    EXPECT_TRUE(store.Find(key).has_value());
    store.ForgetListItems();
    EXPECT_FALSE(store.Find(key).has_value());
    EXPECT_EQ(first[1]->RefCount(), 1);
    {
      TClassReadStore inner;
      EXPECT_EQ(TClassReadStore::Current(), &store);
    }
    EXPECT_EQ(TClassReadStore::Current(), &store);
  }
  EXPECT_EQ(TClassReadStore::Current(), nullptr);
  EXPECT_EQ(first[1]->RefCount(), 0);  // first alone
  EXPECT_EQ(Names(first), (std::vector<std::string>{"pa:1", "pb:0"}));
  EXPECT_EQ(Names(Class(b_)->GetAllVars(0)), (std::vector<std::string>{"pa:1", "pb:0", "pb2:0"}));
}

// While a store lives, a class loaded by id is read once for the store's life and a class's
// instances once for the part at hand: every caller gets the same objects, an instance added
// meanwhile is seen once the part ends (ForgetListItems), a superclass renamed once the store
// ends, and nothing read survives it.
TEST_F(ClassChainTest, AStoreKeepsLoadedClassesWhileItLivesAndInstancesForThePart) {
  using model::TClassReadStore;
  AddInstance(b_, "i1", a_);
  AddVar<model::TParameter>(a_, "PL", "pa");
  core::TQXBPtr<TqxDevClass> kept;
  {
    TClassReadStore store;
    kept = TqxDevClass::LoadKeptClass(&db_, a_);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Name->Value, "A");
    EXPECT_EQ(TqxDevClass::LoadKeptClass(&db_, a_).get(), kept.get());
    EXPECT_FALSE(TqxDevClass::LoadKeptClass(&db_, core::NilObjId));
    // B's superclass is the kept A: a rename of A meanwhile is not seen.
    EXPECT_EQ(Names(Class(b_)->GetAllVars(0)), (std::vector<std::string>{"pa:1"}));
    auto renamed = Class(a_);
    renamed->Name->Value = "A2";
    renamed->Store();
    AddVar<model::TParameter>(a_, "PL", "pa2");
    EXPECT_EQ(Names(Class(b_)->GetAllVars(0)), (std::vector<std::string>{"pa:1"}));
    EXPECT_EQ(TqxDevClass::LoadKeptClass(&db_, a_)->Name->Value, "A");

    const auto first = Class(b_)->GetAllInstances(0);
    AddInstance(b_, "i2", a_);
    const auto second = Class(b_)->GetAllInstances(0);
    EXPECT_EQ(Names(second), (std::vector<std::string>{"i1:0"}));
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(first[0].get(), second[0].get());
    store.ForgetListItems();
    EXPECT_EQ(Names(Class(b_)->GetAllInstances(0)), (std::vector<std::string>{"i1:0", "i2:0"}));
    // A class is kept for the store's whole life, not for one part.
    EXPECT_EQ(TqxDevClass::LoadKeptClass(&db_, a_).get(), kept.get());
    EXPECT_EQ(TqxDevClass::LoadKeptClass(&db_, a_)->Name->Value, "A");
  }
  EXPECT_EQ(TClassReadStore::Current(), nullptr);
  EXPECT_EQ(kept->RefCount(), 0);  // kept alone
  EXPECT_EQ(kept->Name->Value, "A");
  auto fresh = TqxDevClass::LoadKeptClass(&db_, a_);
  EXPECT_NE(fresh.get(), kept.get());
  EXPECT_EQ(fresh->Name->Value, "A2");
  EXPECT_EQ(Names(Class(b_)->GetAllVars(0)), (std::vector<std::string>{"pa:1", "pa2:1"}));
  EXPECT_EQ(Names(Class(b_)->GetAllInstances(0)), (std::vector<std::string>{"i1:0", "i2:0"}));
}

// While a store lives an expression is read once for the part at hand: every caller gets the
// same tree, also after its record went; the next part reads it again. A tree read with the load
// check on is kept apart from one read with it off, and without a store each call reads anew.
TEST_F(ClassChainTest, AStoreKeepsAnExpressionForThePartAtHand) {
  using model::LoadKeptExpression;
  auto stored = [this](const std::string& text) {
    core::TStringScaner scanner(0x8000);
    scanner.SetText(text);
    core::TExpProcessor parser(&db_);
    auto e = parser.Parse(scanner, 0);
    EXPECT_TRUE(e) << parser.ErrorText();
    if (!e) return core::NilObjId;
    e->Insert();
    return e->Id();
  };
  const TObjId id = stored("2*3");
  const TObjId other = stored("4");
  ASSERT_FALSE(IsNilObjId(id));
  EXPECT_NE(LoadKeptExpression(&db_, id).get(), nullptr);
  EXPECT_NE(LoadKeptExpression(&db_, id).get(), LoadKeptExpression(&db_, id).get());
  core::TQXBPtr<core::TExpression> first;
  {
    model::TClassReadStore store;
    first = LoadKeptExpression(&db_, id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetText(), "2*3");
    EXPECT_EQ(LoadKeptExpression(&db_, id).get(), first.get());
    EXPECT_EQ(LoadKeptExpression(&db_, other)->GetText(), "4");
    EXPECT_FALSE(LoadKeptExpression(&db_, core::NilObjId));
    const bool check = core::TExpression::GetCheckOnLoad();
    core::TExpression::SetCheckOnLoad(!check);
    auto checked = LoadKeptExpression(&db_, id);
    core::TExpression::SetCheckOnLoad(check);
    ASSERT_TRUE(checked);
    EXPECT_NE(checked.get(), first.get());
    core::TExpression::DeleteExpression(&db_, id);
    EXPECT_EQ(LoadKeptExpression(&db_, id).get(), first.get()) << "the part's reading stands";
    store.ForgetListItems();
    EXPECT_FALSE(LoadKeptExpression(&db_, id)) << "the next part reads the record again";
    EXPECT_EQ(LoadKeptExpression(&db_, other)->GetText(), "4");
  }
  EXPECT_EQ(first->GetText(), "2*3");  // alive for its last holder
}

// While a store lives, a class's own members and device instances (tag 0) are the base's loaded
// objects, read once for every holder; inherited ones (tag 1) are loaded for the collection and
// tagged there, so the superclass's own lists still show them untagged. Without a store they are
// fresh.
TEST_F(ClassChainTest, AStoreHandsOutTheBasesObjectsAsOwnMembers) {
  const TObjId pa = AddVar<model::TParameter>(a_, "PL", "pa");
  const TObjId pb = AddVar<model::TParameter>(b_, "PL", "pb");
  const TObjId ia = AddInstance(a_, "ia", c_);
  const TObjId ib = AddInstance(b_, "ib", c_);
  db_.SetDependence(true);
  {
    auto own = db_.GetObject(pb, nullptr);
    EXPECT_NE(Class(b_)->GetAllVars(0)[1].get(), own.get());
    model::TClassReadStore store;
    const auto b = Class(b_)->GetAllVars(0);
    EXPECT_EQ(Names(b), (std::vector<std::string>{"pa:1", "pb:0"}));
    EXPECT_EQ(b[1].get(), own.get());
    const auto a = Class(a_)->GetAllVars(0);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"pa:0"}));
    EXPECT_EQ(a[0].get(), db_.GetObject(pa, nullptr).get());
    EXPECT_NE(a[0].get(), b[0].get());
    EXPECT_EQ(Names(b), (std::vector<std::string>{"pa:1", "pb:0"}));
    // The same for device instances.
    const auto parts = Class(b_)->GetAllInstances(0);
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"ia:1", "ib:0"}));
    EXPECT_EQ(parts[1].get(), db_.GetObject(ib, nullptr).get());
    const auto aParts = Class(a_)->GetAllInstances(0);
    EXPECT_EQ(Names(aParts), (std::vector<std::string>{"ia:0"}));
    EXPECT_EQ(aParts[0].get(), db_.GetObject(ia, nullptr).get());
    EXPECT_EQ(Names(parts), (std::vector<std::string>{"ia:1", "ib:0"}));
  }
  db_.SetDependence(false);
}

// A list kept for a group other than the part at hand outlives ForgetListItems and goes with
// ForgetGroup alone; the group in force is handed back, and lists kept under group 0 go as before.
TEST_F(ClassChainTest, AStoreKeepsAGroupsListsUntilTheGroupIsLetGo) {
  using model::TClassReadStore;
  AddVar<model::TParameter>(a_, "PL", "pa");
  auto vars = Class(a_)->GetAllVars(0);
  auto cls = Class(a_);
  const TClassReadStore::TKey held{TClassReadStore::TKind::ListItems, &db_, cls->PL->Id(),
                                   nullptr, 0};
  const TClassReadStore::TKey part{TClassReadStore::TKind::ListItems, &db_, cls->SL->Id(),
                                   nullptr, 0};
  TClassReadStore store;
  EXPECT_EQ(store.KeepListItemsFor(7), 0u);
  store.Keep(held, vars);
  EXPECT_EQ(store.KeepListItemsFor(0), 7u);
  store.Keep(part, vars);
  EXPECT_EQ(vars[0]->RefCount(), 2);
  store.ForgetListItems();
  EXPECT_FALSE(store.Find(part).has_value());
  auto found = store.Find(held);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().get(), vars[0].get());
  found.reset();
  store.ForgetGroup(3);  // another group: nothing changes
  EXPECT_TRUE(store.Find(held).has_value());
  store.ForgetGroup(7);
  EXPECT_FALSE(store.Find(held).has_value());
  EXPECT_EQ(vars[0]->RefCount(), 0);
}

// A list kept again for a later group belongs to that group: letting the earlier group go leaves
// it, and the later group's end takes it.
TEST_F(ClassChainTest, AListKeptAgainForALaterGroupOutlivesTheEarlierGroup) {
  using model::TClassReadStore;
  AddVar<model::TParameter>(a_, "PL", "pa");
  auto vars = Class(a_)->GetAllVars(0);
  auto cls = Class(a_);
  const TClassReadStore::TKey key{TClassReadStore::TKind::ListItems, &db_, cls->PL->Id(),
                                  nullptr, 0};
  TClassReadStore store;
  store.KeepListItemsFor(3);
  store.Keep(key, vars);
  store.KeepListItemsFor(5);
  store.Keep(key, vars);
  store.KeepListItemsFor(0);
  store.ForgetGroup(3);
  auto found = store.Find(key);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().get(), vars[0].get());
  found.reset();
  store.ForgetGroup(5);
  EXPECT_FALSE(store.Find(key).has_value());
  EXPECT_EQ(vars[0]->RefCount(), 0);
}

TEST_F(ClassChainTest, ParentOfAClassWithoutSuperclassIsSysLibCDevice) {
  auto parent = Class(a_)->GetParentClass();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->Name->Value, "CDevice");
  EXPECT_EQ(parent->Base()->FileName(), "SYSLIB");
  EXPECT_FALSE(parent->GetParentClass());
  EXPECT_EQ(db_.GetObjType(db_.CDeviceId()) & 0x7F, core::otExtObj);
  EXPECT_EQ(Class(b_)->GetParentClass()->Id(), a_);
}

// A project class may be named like the system's root: it derives from the root as any class
// without a superclass does, and reaches the root's node "Init", the root chart's initial node.
TEST_F(ClassChainTest, AProjectClassNamedCDeviceDerivesFromTheRoot) {
  const TObjId own = AddClass("CDevice", core::NilObjId);
  EXPECT_FALSE(Class(own)->IsSystemRoot());
  auto parent = Class(own)->GetParentClass();
  ASSERT_TRUE(parent);
  EXPECT_TRUE(parent->IsSystemRoot());
  EXPECT_EQ(parent->Base()->FileName(), "SYSLIB");
  auto main = core::LoadQXBObj<model::TBChart>(parent->Base(), parent->mainBC);
  auto init = core::LoadQXBObj<model::TBChartNode>(parent->Base(), main->InitNode);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->Name->Value, "Init");
}

TEST_F(ClassChainTest, NoSystemLibraryIsAClearError) {
  ASSERT_TRUE(db_.EndWork(true));
  db_.SetLibraryPath("");
  ASSERT_TRUE(db_.StartWork(file_, ""));
  const TObjId a = db_.FindClassId("A");
  ASSERT_FALSE(IsNilObjId(a));
  EXPECT_EQ(ErrorOf([&] { Class(a)->GetParentClass(); }), "System library SysLib not found");
  EXPECT_EQ(ErrorOf([&] { db_.CDeviceId(); }), "System library SysLib not found");
}

TEST_F(ClassChainTest, FindInstanceIdOwnHidesInherited) {
  AddInstance(a_, "m", c_);
  const TObjId n = AddInstance(a_, "n", c_);
  const TObjId own = AddInstance(b_, "m", a_);
  EXPECT_EQ(Class(b_)->FindInstanceId("m"), own);
  EXPECT_EQ(Class(c_)->FindInstanceId("n"), n);
  EXPECT_TRUE(IsNilObjId(Class(c_)->FindInstanceId("N")));
  EXPECT_EQ(Names(Class(c_)->GetAllInstances(0)),
            (std::vector<std::string>{"m:1", "n:1", "m:1"}));
  EXPECT_TRUE(Class(c_)->ContainsInstanceOf(*Class(a_)));
  EXPECT_FALSE(Class(a_)->ContainsInstanceOf(*Class(b_)));
}

TEST_F(ClassChainTest, InheritanceQuestions) {
  EXPECT_FALSE(Class(b_)->InheritsFrom(*Class(b_)));
  EXPECT_TRUE(Class(b_)->InheritsFrom(*Class(a_)));
  EXPECT_TRUE(Class(c_)->InheritsFrom(*Class(a_)));
  EXPECT_FALSE(Class(a_)->InheritsFrom(*Class(c_)));
  EXPECT_TRUE(Class(a_)->HasSubclasses());
  EXPECT_FALSE(Class(c_)->HasSubclasses());
}

TEST_F(ClassChainTest, FindNodeModesOnThreeClasses) {
  AddMainChart(a_, "main", {"Grand", "Shared"});
  AddMainChart(b_, "MAIN", {"Mid", "Shared"});
  const TObjId cm = AddMainChart(c_, "Main", {"Own", "Shared"});
  auto chart = Chart(cm);
  auto id = [](const auto& node) { return node ? node->Id() : core::NilObjId; };
  auto own = chart->FindNode("Own", 0);
  ASSERT_TRUE(own);
  EXPECT_FALSE(chart->FindNode("Grand", 0));
  EXPECT_FALSE(chart->FindNode("Own", 1));
  auto grand = chart->FindNode("Grand", 4);
  ASSERT_TRUE(grand);
  EXPECT_EQ(grand->Name->Value, "Grand");
  EXPECT_EQ(grand->Base(), &db_);  // a node of the same base keeps its own id
  EXPECT_EQ(id(chart->FindNode("Grand", 1)), grand->Id());
  EXPECT_FALSE(chart->FindNode("grand", 4));
  EXPECT_FALSE(chart->FindNode("Grand", 7));  // any other mode is 0
  // Own one first in mode 4; mode 1 the parent's.
  EXPECT_EQ(id(chart->FindNode("Shared", 4)), id(chart->FindNode("Shared", 0)));
  EXPECT_EQ(id(chart->FindNode("Shared", 1)), id(Chart(Class(b_)->mainBC)->FindNode("Shared", 0)));
  // "Init" comes from the system library, as this base's reference to it.
  auto init = chart->FindNode("Init", 4);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->Name->Value, "Init");
  EXPECT_EQ(init->Id(), chart->SysLibInitNodeId());
  EXPECT_EQ(db_.GetObjType(init->Id()) & 0x7F, core::otExtObj);
}

TEST_F(ClassChainTest, ChartThatIsNoMainChartExtendsItsAncestor) {
  const TObjId am = AddMainChart(a_, "main", {"Base"});
  auto side = core::MakeQXBObj<model::TBChart>(&db_);
  side->Name->Value = "Side";
  side->Owner = b_;
  side->Insert();
  EXPECT_FALSE(Chart(side->Id())->GetParentChart());
  EXPECT_FALSE(Chart(side->Id())->FindNode("Base", 1));
  side->Ancestor = am;
  side->Store();
  EXPECT_EQ(Chart(side->Id())->GetParentChart()->Id(), am);
  EXPECT_TRUE(Chart(side->Id())->FindNode("Base", 1));
}

TEST_F(ClassChainTest, FindTransitionWalksTheChain) {
  const TObjId am = AddMainChart(a_, "main", {});
  const TObjId bm = AddMainChart(b_, "main", {});
  auto tr = core::MakeQXBObj<model::TTransition>(&db_);
  tr->Name->Value = "go";
  tr->Insert();
  Chart(am)->Transitions->AddLastItem(*tr);
  EXPECT_FALSE(Chart(bm)->FindTransition("go", 0));
  EXPECT_EQ(Chart(bm)->FindTransition("go", 4)->Id(), tr->Id());
  EXPECT_EQ(Chart(bm)->FindTransition("go", 1)->Id(), tr->Id());
  EXPECT_FALSE(Chart(am)->FindTransition("go", 1));
}

TEST_F(ClassChainTest, NodeOfALibrarySuperclassIsTheNodeFound) {
  // A library "Pumps" with class Pump whose main chart holds "Run".
  {
    TqxlBase lib;
    const std::string file = libDir_ + "/Pumps.qxb";
    fs::copy_file(kLib + "/new.qxb", file);
    lib.SetLibraryPath(libDir_);
    ASSERT_TRUE(lib.StartWork(file, ""));
    auto cls = core::MakeQXBObj<model::TDevClass>(&lib);
    cls->Name->Value = "Pump";
    cls->Insert();
    lib.CL->AddLastItem(*cls);
    auto chart = core::MakeQXBObj<model::TBChart>(&lib);
    chart->Name->Value = "main";
    chart->Owner = cls->Id();
    chart->Insert();
    auto node = core::MakeQXBObj<model::TBChartNode>(&lib);
    node->Name->Value = "Run";
    node->Insert();
    chart->NL->AddLastItem(*node);
    cls->mainBC = chart->Id();
    cls->Store();
    ASSERT_TRUE(lib.EndWork(true));
  }
  core::TQXBase* lib = db_.OpenExternalBase("pumps");
  ASSERT_NE(lib, nullptr);
  auto libCL = core::MakeQXBObj<core::TqxbList>(lib);
  TObjId libCLId = 0;
  ASSERT_TRUE(lib->FindGlobalObject("CL", libCLId));
  libCL->SetId(libCLId);
  libCL->Load();
  auto pump = core::MakeQXBObj<model::TDevClass>(lib);
  pump->SetId(model::FindClassInList(*libCL, "Pump"));
  pump->Load();
  core::TqxbExtObj* ref = db_.ExternalRefFor(pump.get());
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Query, "select TDevClass from CL where Name='Pump';");
  const TObjId p = AddClass("P", ref->Id());
  const TObjId pm = AddMainChart(p, "main", {});
  auto run = Chart(pm)->FindNode("Run", 4);
  ASSERT_TRUE(run);
  EXPECT_NE(run->Id(), Chart(pm)->SysLibInitNodeId());
  auto target = db_.GetExtObject(run->Id());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Query, "select TBChartNode from NL where Name='Run';");
  auto chartRef = db_.GetExtObject(target->ContextId);
  ASSERT_TRUE(chartRef);
  EXPECT_EQ(chartRef->Query, "select TBChart from mainBC;");
  EXPECT_EQ(chartRef->ContextId, ref->Id());
  // "Init" still comes from the system library through Pump's chain.
  EXPECT_EQ(Chart(pm)->FindNode("Init", 4)->Id(), Chart(pm)->SysLibInitNodeId());
}

TEST_F(ClassChainTest, SuperclassCycleEndsEveryWalk) {
  // Written raw: A names C as its superclass, closing A <- B <- C <- A.
  auto a = Class(a_);
  a->Ancestor = c_;
  a->Store();
  AddMainChart(a_, "main", {});
  AddMainChart(b_, "main", {});
  const TObjId cm = AddMainChart(c_, "main", {});
  const std::string cycle = "Superclass cycle";
  EXPECT_EQ(ErrorOf([&] { Class(c_)->GetAllVars(0); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Class(c_)->GetAllFunctions(0); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Class(c_)->GetAllInstances(0); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Class(c_)->GetAllReservedItems(0); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Class(c_)->FindInstanceId("x"); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Class(c_)->InheritsFrom(*Class(AddClass("Z", 0))); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Class(c_)->ContainsInstanceOf(*Class(a_)); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Chart(cm)->FindNode("x", 4); }), cycle);
  EXPECT_EQ(ErrorOf([&] { Chart(cm)->FindTransition("x", 1); }), cycle);
  // A walk that failed leaves nothing behind: a sound class still answers.
  EXPECT_TRUE(Class(AddClass("Y", 0))->GetParentClass());
}

TEST_F(ClassChainTest, MemberReferencesCarryTheirQueries) {
  core::TQXBase* sys = db_.OpenExternalBase("SysLib");
  ASSERT_NE(sys, nullptr);
  auto cdev = Class(a_)->GetParentClass();
  auto chart = core::MakeQXBObj<model::TBChart>(cdev->Base());
  chart->SetId(cdev->mainBC);
  chart->Load();
  const TObjId id = db_.GetObjRef(cdev.get(), chart.get());
  auto ref = db_.GetExtObject(id);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Query, "select TBChart from mainBC;");
  EXPECT_EQ(ref->ContextId, db_.CDeviceId());
  // A name that cannot stand in a query gives no reference.
  auto odd = core::MakeQXBObj<model::TBChartNode>(sys);
  odd->Name->Value = "x' or '1'='1";
  EXPECT_TRUE(IsNilObjId(db_.GetObjRef(chart.get(), odd.get())));
  // Own objects are their own ids.
  auto own = Class(a_);
  EXPECT_EQ(db_.GetObjRef(nullptr, own.get()), a_);
}

}  // namespace
