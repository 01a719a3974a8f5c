// Class transfer: import of library classes with their superclass chains and instance classes,
// reuse of an imported class, atomic failure, chart overrides and transition attributes, and
// the export of a project class into a library.
#include "model/classes/lib_class.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "model/classes/dc_obj.h"
#include "model/database/qx_names.h"
#include "model/names/qx_var_proc.h"
#include "tests/model/classes_fixture.h"

namespace qxtest {
namespace {

using model::TideDevClass;

// Answers every question with `answer` and records the boxes.
class TAnsweringMessages : public model::IMessageService {
 public:
  // The chosen answer goes to yes-or-no questions alone; other boxes get Ok, so an error box that
  // follows a question is not answered with Yes or No.
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons buttons, platform::TMsgIcon) override {
    boxes.push_back(caption + ": " + text);
    return buttons == platform::TMsgButtons::YesNo ? answer : platform::TMsgAnswer::Ok;
  }
  platform::TMsgAnswer answer = platform::TMsgAnswer::Yes;
  std::vector<std::string> boxes;
};

// Two databases are in play: the project db_, which receives imports, and a library file of its
// own for each test. A test first fills the library with BuildLibrary and then takes source
// classes from it with LibClass.
class TransferTest : public FunctionTest {
 protected:
  void SetUp() override {
    FunctionTest::SetUp();
    // Each test starts from a copy of the library new.qxb, so what it builds does not reach the
    // original.
    std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", libFile_);
  }
  void TearDown() override {
    lib_ = nullptr;
    FunctionTest::TearDown();
  }
  // The library opened for writing, `build` run on it, saved and closed.
  void BuildLibrary(const std::function<void(model::TqxlBase&, TBuilder&)>& build) {
    // This function has to return void, because ASSERT_TRUE leaves it with a plain return. That is
    // also why LibClass, which returns an object, uses EXPECT and an explicit empty result.
    model::TqxlBase lib;
    lib.SetLibraryPath(libDir_);
    ASSERT_TRUE(lib.StartWork(libFile_, ""));
    TBuilder b(lib);
    build(lib, b);
    // The library is saved and closed here, before LibClass opens the same file through the
    // project.
    ASSERT_TRUE(lib.EndWork(true));
  }
  // A class of the library, opened as the project opens its libraries (read-only).
  core::TQXBPtr<model::TDevClass> LibClass(const std::string& name) {
    // The library is asked for by its file name without the extension; its classes then appear in
    // the project under the prefix "PUMPS.".
    auto* lib = dynamic_cast<model::TqxlBase*>(db_.OpenExternalBase("pumps"));
    EXPECT_NE(lib, nullptr);
    if (lib == nullptr) return {};
    const TObjId id = model::FindClassInList(*lib->CL, name);
    EXPECT_FALSE(core::IsNilObjId(id)) << name;
    // The object is bound to the library, not to db_, so that its id is looked up among the
    // library's records.
    auto cls = core::MakeQXBObj<model::TDevClass>(lib);
    cls->SetId(id);
    cls->Load();
    return cls;
  }
  core::TQXBPtr<TideDevClass> Ide(TObjId id) { return Load<TideDevClass>(id); }
  // Counting by name, rather than looking one up, is what reveals a class that was copied twice.
  int CclCount(const std::string& name) {
    int n = 0;
    for (const TObjId id : ItemIdsOf(*db_.CCL)) {
      if (Load<model::TDevClass>(id)->Name->Value == name) ++n;
    }
    return n;
  }
  // Reading a list moves its own position, so Reset comes first. Callers get the ids as a separate
  // vector and can load objects, or read the list again, while they loop over it.
  static std::vector<TObjId> ItemIdsOf(core::TqxbList& list) {
    std::vector<TObjId> ids;
    list.Reset();
    while (!list.Eof()) ids.push_back(list.NextItemId());
    return ids;
  }

  // The path can be built here because libDir_ belongs to a base class and is set before this
  // member.
  std::string libFile_ = libDir_ + "/pumps.qxb";
  model::TqxlBase* lib_ = nullptr;
};

// Valve: a parameter, ports, a function, a main chart and a continuous behaviour.
// L1 .. L10: a chain of superclasses, each with a parameter computed from the one above.
// Pump extends L10 and holds two valves linked to each other and to its own input.
void BuildPumps(model::TqxlBase&, TBuilder& b) {
  const TObjId valve = b.Class("Valve");
  b.Var<model::TParameter>(valve, "PL", "kv: double := 1;");
  b.Var<model::TInput>(valve, "IL", "a: double;");
  b.Var<model::TOutput>(valve, "OL", "q: double;");
  b.Var<model::TState>(valve, "SL", "open: boolean := false;");
  // A signal with a parameter is included because the parameter's record points back to its
  // signal, a reference the import has to redirect to the copy.
  b.Var<model::TOutput>(valve, "OL", "alarm: signal (level: double);");
  b.Function(valve, {"function gain(in x: double) return double is", "begin", "  return x * kv;",
                     "end gain;"});
  const TObjId main = b.Chart(valve, "main", true);
  const TObjId shut = b.Node(main, "Shut", "open := false;");
  const TObjId flow = b.Node(main, "Flowing", "open := true;");
  b.Transition(main, "opening", shut, flow, "a > 0.5", "open := true;");
  // The behaviour is created after the node that runs it, so the node has to be loaded again and
  // stored to take the reference.
  const TObjId cont = b.Continuous(valve, "Flow", {"q = gain(a);"});
  {
    auto node = b.Load<model::TBChartNode>(flow);
    node->DoBehavior = cont;  // the behaviour active while the valve flows
    node->Store();
  }
  // Nil on the first turn leaves L1 without a superclass from this chain; each later turn passes
  // the class made just before.
  TObjId up = core::NilObjId;
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    up = b.Class("L" + n, up);
    // For i = 1 the text is "p1: double := 1;", for i = 2 it is "p2: double := p1 + 1;", and so on
    // to "p10: double := p9 + 1;". Each declaration thus needs the class above it to be in place
    // already.
    b.Var<model::TParameter>(
        up, "PL",
        "p" + n + ": double := " + (i == 1 ? "1" : "p" + std::to_string(i - 1) + " + 1") + ";");
  }
  const TObjId pump = b.Class("Pump", up);
  const TObjId pin = b.Var<model::TInput>(pump, "IL", "pin: double;");
  const TObjId v1 = b.Instance(pump, "v1", valve);
  const TObjId v2 = b.Instance(pump, "v2", valve);
  // The valve is loaded to get the ids of its items. Positions count from 1 and follow the order
  // of declaration, so the first output is q and not alarm.
  auto vc = b.Load<model::TDevClass>(valve);
  const TObjId kv = vc->PL->GetItemObject(1)->Id();
  const TObjId a = vc->IL->GetItemObject(1)->Id();
  const TObjId q = vc->OL->GetItemObject(1)->Id();
  b.ActualParam(v1, kv, "2");
  b.Placement(v1, a);
  // The first link runs from q of v1 to a of v2. In the second a nil instance stands for the pump
  // itself, so its own input pin feeds a of v1.
  b.Link(pump, v1, q, v2, a);
  b.Link(pump, core::NilObjId, pin, v1, a);
}

TEST_F(TransferTest, ImportCopiesChainAndInstanceClassesOnceAndReusesThem) {
  BuildLibrary(BuildPumps);
  auto src = LibClass("Pump");
  ASSERT_TRUE(src);
  // One call has to bring over Pump, its ten superclasses and the class of its two instances.
  auto pump = db_.ImportClass(*src);
  ASSERT_TRUE(pump) << model::LastTransferError();
  EXPECT_EQ(pump->Name->Value, "PUMPS.Pump");
  // The copy is found under its qualified name, and the plain name stays free for a class of the
  // project itself.
  EXPECT_EQ(db_.FindClassId("PUMPS.Pump"), pump->Id());
  EXPECT_TRUE(core::IsNilObjId(db_.FindClassId("Pump")));
  // The chain, ten deep, each copy naming the copy above it.
  TObjId expected = db_.FindLibClassId("PUMPS.L10");
  EXPECT_EQ(pump->Ancestor, expected);
  // The loop stops at 2 because L1 has no class of the chain above it to compare with.
  for (int i = 10; i >= 2; --i) {
    auto li = Load<model::TDevClass>(db_.FindLibClassId("PUMPS.L" + std::to_string(i)));
    EXPECT_EQ(li->Ancestor, db_.FindLibClassId("PUMPS.L" + std::to_string(i - 1))) << i;
    EXPECT_TRUE(li->Final);
  }
  // Two instances use Valve, yet there must be a single copy of it.
  EXPECT_EQ(CclCount("PUMPS.Valve"), 1);
  {
    auto valveCopy = Load<model::TDevClass>(db_.FindLibClassId("PUMPS.Valve"));
    auto flowing = model::FindNamedItem<model::TBChartNode>(
        *Load<model::TBChart>(valveCopy->mainBC)->NL, "Flowing");
    ASSERT_TRUE(flowing);
    // The reference must lead to the behaviour inside the copied class; the library's id would be
    // meaningless in the project.
    EXPECT_EQ(flowing->DoBehavior, valveCopy->LCF->GetItemObject(1)->Id());
    // The copied signal's parameter names the copied signal.
    auto alarm = model::FindNamedItem<model::TOutput>(*valveCopy->OL, "alarm");
    ASSERT_TRUE(alarm);
    core::TTypeDefPtr def = model::LoadTypeDef(&db_, alarm->TypeDef);
    ASSERT_TRUE(def);
    ASSERT_EQ(def->Items.size(), 1u);
    auto param = Load<model::TSParam>(def->Items[0]->Id());
    // The parameter has to name the copied signal, so the id is compared with the one found in the
    // copy's own output list.
    EXPECT_EQ(param->Signal, alarm->Id());
    EXPECT_EQ(param->Name->Value, "level");
  }
  // Both instances name the one copy of Valve; the links are bound by name, without names.
  auto copied = Ide(pump->Id());
  const TObjId valve = db_.FindLibClassId("PUMPS.Valve");
  auto insts = copied->GetAllInstances(0);
  ASSERT_EQ(insts.size(), 2u);
  for (auto& i : insts) EXPECT_EQ(static_cast<model::TDevInst*>(i.get())->DevClass, valve);
  auto links = copied->GetAllLinks(0);
  ASSERT_EQ(links.size(), 2u);
  auto* l1 = static_cast<model::TLink*>(links[0].get());
  EXPECT_EQ(l1->Name->Value, "");
  // Instances come back in the order they were created, v1 and then v2, so the ends of the first
  // link can be compared by index.
  EXPECT_EQ(l1->Inst1, insts[0]->Id());
  EXPECT_EQ(l1->Inst2, insts[1]->Id());
  EXPECT_EQ(Load<model::TPhaseVar>(l1->Comp1)->Name->Value, "q");
  // Loading by id in the project and checking the base shows that the end of the link is a project
  // record.
  EXPECT_EQ(Load<model::TOutput>(l1->Comp1)->Base(), &db_);
  auto* l2 = static_cast<model::TLink*>(links[1].get());
  // The second link starts at the pump's own input, which is the first entry of its input list.
  EXPECT_EQ(l2->Comp1, Load<model::TDevClass>(pump->Id())->IL->GetItemObject(1)->Id());
  // The copies check clean in the project.
  for (const TObjId id : ItemIdsOf(*db_.CCL)) {
    model::TErrorList errors;
    EXPECT_TRUE(Ide(id)->Check(errors)) << Load<model::TDevClass>(id)->Name->Value << ": "
                                        << (errors.empty() ? "" : errors[0]->Msg);
  }
  // A second import reuses the copy.
  const int records = LiveRecords(db_);
  auto again = db_.ImportClass(*LibClass("Pump"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Id(), pump->Id());
  EXPECT_EQ(LiveRecords(db_), records);
}

TEST_F(TransferTest, ImportKeepsChartOverridesAndTransitionAttributes) {
  BuildLibrary([](model::TqxlBase&, TBuilder& b) {
    const TObjId base = b.Class("Base");
    b.Var<model::TInput>(base, "IL", "u: double;");
    const TObjId bm = b.Chart(base, "main", true);
    const TObjId idle = b.Node(bm, "Idle");
    const TObjId run = b.Node(bm, "Run");
    b.Transition(bm, "go", idle, run, "u > 0");
    const TObjId derived = b.Class("Derived", base);
    const TObjId dm = b.Chart(derived, "main", true);
    // The derived chart redefines Run but not Idle. Its transition therefore starts at a node of
    // its own and ends at one that exists in the superclass's chart alone.
    const TObjId run2 = b.Node(dm, "Run", "", run);
    const TObjId back = b.Transition(dm, "back", run2, idle, "u < 0");
    auto tr = b.Load<model::TTransition>(back);
    tr->Attr = model::atGuard | model::atEvent;
    // Two different values are used so that swapped fields would show.
    tr->EdInf->FootLeft = 5;
    tr->EdInf->FootHeight = 7;
    tr->Store();
  });
  auto derived = db_.ImportClass(*LibClass("Derived"));
  ASSERT_TRUE(derived) << model::LastTransferError();
  auto baseCopy = Load<model::TDevClass>(db_.FindLibClassId("PUMPS.Base"));
  auto baseMain = Load<model::TBChart>(baseCopy->mainBC);
  auto idle = model::FindNamedItem<model::TBChartNode>(*baseMain->NL, "Idle");
  auto run = model::FindNamedItem<model::TBChartNode>(*baseMain->NL, "Run");
  auto main = Load<model::TBChart>(Load<model::TDevClass>(derived->Id())->mainBC);
  // The derived chart must name the copied chart of the superclass as its ancestor, just as its
  // Run node must name the copied Run.
  EXPECT_EQ(main->Ancestor, baseMain->Id());
  auto run2 = model::FindNamedItem<model::TBChartNode>(*main->NL, "Run");
  ASSERT_TRUE(run2);
  EXPECT_EQ(run2->Ancestor, run->Id());
  auto back = model::FindNamedItem<model::TTransition>(*main->Transitions, "back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Attr, model::atGuard | model::atEvent);
  EXPECT_EQ(back->EdInf->FootLeft, 5);
  EXPECT_EQ(back->EdInf->FootHeight, 7);
  // The two ends lie in different charts, so the import has to map nodes across the whole
  // superclass chain and not just within the chart being copied.
  EXPECT_EQ(back->Source, run2->Id());
  EXPECT_EQ(back->Target, idle->Id());
  EXPECT_FALSE(core::IsNilObjId(back->Guard));
}

// A link that redefines an inherited one keeps the redefinition: its Ancestor names the copy of
// that link in the copy of the superclass, through a chain of two redefinitions. Every copied
// link keeps its name, which layout statements and redefinitions find it by.
TEST_F(TransferTest, ImportKeepsLinkRedefinitions) {
  BuildLibrary([](model::TqxlBase&, TBuilder& b) {
    const TObjId part = b.Class("Part");
    const TObjId a = b.Var<model::TInput>(part, "IL", "a: double;");
    const TObjId q = b.Var<model::TOutput>(part, "OL", "q: double;");
    const TObjId base = b.Class("Base");
    const TObjId p1 = b.Instance(base, "p1", part);
    const TObjId p2 = b.Instance(base, "p2", part);
    // Link takes no name, so the name is set on the loaded link and stored afterwards.
    auto name = [&b](TObjId id, const char* text) {
      auto link = b.Load<model::TLink>(id);
      link->Name->Value = text;
      link->Store();
    };
    // A differently named link comes first, so that an import which simply took the first link of
    // the superclass would pick the wrong ancestor.
    name(b.Link(base, p1, q, p2, a), "L1");
    const TObjId wanted = b.Link(base, p2, q, p1, a);
    name(wanted, "L");
    TObjId ancestor = wanted;
    TObjId up = base;
    // Both variables move down one class per turn: the L of Mid redefines the L of Base, and the L
    // of Top redefines the L of Mid, not the one in Base.
    for (const char* name : {"Mid", "Top"}) {
      up = b.Class(name, up);
      b.Instance(up, std::string("x") + name, part);
      // A redefinition is stored without ends of its own, and the copies are checked below to have
      // none either.
      const TObjId over =
          b.Link(up, core::NilObjId, core::NilObjId, core::NilObjId, core::NilObjId);
      auto link = b.Load<model::TLink>(over);
      link->Attr = model::atOverride;
      link->Ancestor = ancestor;
      link->Name->Value = "L";
      link->Store();
      ancestor = over;
    }
  });
  auto top = db_.ImportClass(*LibClass("Top"));
  ASSERT_TRUE(top) << model::LastTransferError();
  // The copies' own links, by class.
  auto ownLinks = [&](const std::string& name) {
    auto cls = Load<model::TDevClass>(db_.FindLibClassId("PUMPS." + name));
    return ItemIdsOf(*Load<model::TDevStr>(cls->Structure)->Links);
  };
  const std::vector<TObjId> base = ownLinks("Base");
  const std::vector<TObjId> mid = ownLinks("Mid");
  const std::vector<TObjId> topLinks = ownLinks("Top");
  ASSERT_EQ(base.size(), 2u);
  ASSERT_EQ(mid.size(), 1u);
  ASSERT_EQ(topLinks.size(), 1u);
  EXPECT_EQ(Load<model::TLink>(base[0])->Name->Value, "L1");
  EXPECT_EQ(Load<model::TLink>(base[1])->Name->Value, "L");
  // Each pair holds a redefinition and the link it must name: the one in Mid points to the second
  // link of Base, and the one in Top to the one in Mid.
  for (auto [over, ancestor] : {std::pair{mid[0], base[1]}, std::pair{topLinks[0], mid[0]}}) {
    auto link = Load<model::TLink>(over);
    EXPECT_EQ(link->Attr, model::atOverride);
    EXPECT_EQ(link->Ancestor, ancestor);
    EXPECT_EQ(link->Name->Value, "L");
    EXPECT_TRUE(core::IsNilObjId(link->Comp1));
    EXPECT_TRUE(core::IsNilObjId(link->Comp2));
  }
  for (const std::string name : {"Base", "Mid", "Top"}) {
    model::TErrorList errors;
    EXPECT_TRUE(Ide(db_.FindLibClassId("PUMPS." + name))->Check(errors))
        << name << ": " << (errors.empty() ? "" : errors[0]->Msg);
  }
}

TEST_F(TransferTest, FailedImportLeavesNoRecordAndNoEntry) {
  BuildLibrary([](model::TqxlBase& lib, TBuilder& b) {
    // "gain" is a constant of the library's project, which the importing project lacks.
    auto c = core::MakeQXBObj<model::TConstant>(&lib);
    c->Insert();
    lib.CNL->AddLastItem(*c);
    {
      model::TprjVarProc vp(lib);
      core::TStringScaner scanner(0xE000);
      scanner.SetText("gain: double := 3;");
      core::TVarProcessorScope scope(&vp);
      model::TVarDefProc parser(&lib, &scanner);
      parser.ParseVarDeclaration(*c);
    }
    // Fine is sound but is copied as the superclass of Broken, so a failed import of Broken has to
    // take it back as well.
    const TObjId ok = b.Class("Fine");
    b.Var<model::TOutput>(ok, "OL", "y: double;");
    const TObjId broken = b.Class("Broken", ok);
    const TObjId main = b.Chart(broken, "main", true);
    // The name gain resolves while the library is built but not in the project, so the fault shows
    // up during the import itself.
    b.Node(main, "S", "y := gain;");
  });
  db_.CDeviceId();  // the project's reference to the root class, which every import shares
  // The counts are taken after the call above, so a record it makes is not mistaken for a remnant
  // of the failed import.
  const int records = LiveRecords(db_);
  const int entries = db_.CCL->Count();
  auto src = LibClass("Broken");
  // The second attempt must fail in the same way. A half-made class left by the first could
  // otherwise be found by name and reused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(db_.ImportClass(*src));
    // The message has to say where the fault lies, down to the node and the kind of its actions.
    EXPECT_NE(model::LastTransferError().find("Entry actions of node S"), std::string::npos)
        << model::LastTransferError();
    EXPECT_EQ(db_.CCL->Count(), entries);
    EXPECT_TRUE(core::IsNilObjId(db_.FindLibClassId("PUMPS.Broken")));
    EXPECT_TRUE(core::IsNilObjId(db_.FindLibClassId("PUMPS.Fine")));
    EXPECT_EQ(LiveRecords(db_), records);
  }
  // Its sound superclass imports on its own.
  EXPECT_TRUE(db_.ImportClass(*LibClass("Fine")));
}

// The project holds one class whose name the library already has and one that is new to it, so a
// refused and a successful export can be tried on the same open library.
TEST_F(TransferTest, ExportRefusesAnExistingNameAndRestoresReadOnly) {
  BuildLibrary([](model::TqxlBase&, TBuilder& b) { b.Class("Valve"); });
  TBuilder pb(db_);
  const TObjId valve = pb.Class("Valve");
  const TObjId fresh = pb.Class("Fresh");
  pb.Var<model::TParameter>(fresh, "PL", "k: double := 2;");
  pb.Var<model::TOutput>(fresh, "OL", "y: double;");
  pb.Continuous(fresh, "F", {"y = k * 2;"});
  model::TqxlBase lib;
  lib.SetLibraryPath(libDir_);
  ASSERT_TRUE(lib.StartWork(libFile_, ""));
  TAnsweringMessages messages;
  model::TShellServices services;
  services.Messages = &messages;
  model::TShellServicesScope scope(services);
  const int before = lib.CL->Count();

  lib.SetReadOnly(true);
  EXPECT_FALSE(db_.ExportClassToLibrary(*Class(valve), lib));
  // The order of the boxes matters: the question comes first, and the existing name is reported
  // after it has been answered with Yes.
  EXPECT_EQ(messages.boxes, (std::vector<std::string>{
                                "Confirm: Do you want to export class Valve to library PUMPS?",
                                "Error: Class PUMPS.Valve already exists"}));
  EXPECT_EQ(lib.CL->Count(), before);

  // Declining must leave the library's class list as it was, even for a class that could be
  // exported.
  messages.answer = platform::TMsgAnswer::No;
  EXPECT_FALSE(db_.ExportClassToLibrary(*Class(fresh), lib));
  EXPECT_EQ(lib.CL->Count(), before);

  messages.answer = platform::TMsgAnswer::Yes;
  // The export has to work on a library in either state and leave that state as it found it.
  for (bool readOnly : {true, false}) {
    lib.SetReadOnly(readOnly);
    if (!readOnly) {
      // Before the second pass the class exported by the first is removed, since its name would be
      // refused. It was added last, so seeking to the count lands on it.
      lib.CL->Reset();
      lib.CL->Seek(lib.CL->Count());
      lib.CL->RemoveCurrentItem();
    }
    EXPECT_TRUE(db_.ExportClassToLibrary(*Class(fresh), lib)) << model::LastTransferError();
    EXPECT_EQ(lib.ReadOnly(), readOnly);
    EXPECT_FALSE(core::IsNilObjId(model::FindClassInList(*lib.CL, "Fresh")));
  }
  auto copy = core::MakeQXBObj<model::TDevClass>(&lib);
  copy->SetId(model::FindClassInList(*lib.CL, "Fresh"));
  copy->Load();
  // An exported class stays open to changes, unlike the imported superclass copies, which are
  // marked Final.
  EXPECT_FALSE(copy->Final);
  EXPECT_EQ(copy->LCF->Count(), 1);
  lib.EndWork(false);
}

}  // namespace
}  // namespace qxtest
