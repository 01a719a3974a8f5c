// The files other than the class units: common.pas, the project files and t__bench.pas for
// sample 1 (golden), the options matrix, icons and modimage.rc, and what a failure or a cancel
// leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/generator/gen_fixture.h"

namespace {

namespace fs = std::filesystem;
using qxtest::GenTest;

TEST_F(GenTest, BouncingBallMatchesGoldenFiles) {
  BuildBouncingBall();
  ASSERT_EQ(Generate(), "");
  for (const char* name : {"common.pas", "model.dpr", "t__bench.pas"}) {
    EXPECT_EQ(Read(name), Golden(std::string("bouncing/") + name)) << name;
  }
  if (const char* keep = std::getenv("QX_KEEP_GENERATED")) {
    for (const char* name : {"common.pas", "model.dpr", "t__bench.pas"}) {
      fs::copy_file(dir_.File(name), std::string(keep) + "/" + name,
                    fs::copy_options::overwrite_existing);
    }
  }
}

}  // namespace

namespace {

struct TOptionsCase {
  const char* name;
  bool checkBounds;
  bool automation;
  int modelType;
  const char* projectFile;  // the project file written, or "" for none
  const char* projectText;  // its text
  bool checkingLine;        // common.pas switches the run-time checks off
};

const char* const kModelPlain =
    "program Model;\r\n\r\nuses Forms, main, em_Str, t__bench\r\n     ;\r\n\r\n{$R *.RES}\r\n\r\n"
    "begin\r\n\r\n  Application.Initialize;\r\n  mainDevClass:=_CTestBench;\r\n"
    "  Application.CreateForm(TwMain, wMain);\r\n  Application.Run;\r\n\r\nend.\r\n";
const char* const kModelAuto =
    "program Model;\r\n\r\nuses Forms, main, em_Str, t__bench\r\n     ,qxsModel_TLB, qxs_auto\r\n"
    "     ;\r\n\r\n{$R *.TLB}\r\n{$R *.RES}\r\n\r\nbegin\r\n\r\n  Application.Initialize;\r\n"
    "  mainDevClass:=_CTestBench;\r\n  if ModelRegistry then exit;\r\n"
    "  Application.CreateForm(TwMain, wMain);\r\n  Application.Run;\r\n\r\nend.\r\n";
const char* const kLibraryPlain =
    "library qxs_hmod;\r\n\r\n  uses SysUtils, Classes, hmod, em_Str, t__bench;\r\n\r\nbegin\r\n\r\n"
    "  mainDevClass:=_CTestBench;\r\n  HModInit;\r\n\r\nend.\r\n";
const char* const kLibraryAuto =
    "library qxs_hmod;\r\n\r\n  uses SysUtils, Classes, hmod, em_Str, t__bench\r\n"
    "       ,qxsModel_TLB, qxs_auto\r\n       ;\r\n\r\nbegin\r\n\r\n"
    "  mainDevClass:=_CTestBench;\r\n  HModInit;\r\n\r\nend.\r\n";

const TOptionsCase kOptionsCases[] = {
    {"defaults", true, false, 0, "model.dpr", kModelPlain, false},
    {"automation", true, true, 0, "model.dpr", kModelAuto, false},
    {"library", true, false, 1, "qxs_hmod.dpr", kLibraryPlain, false},
    {"library with automation", true, true, 1, "qxs_hmod.dpr", kLibraryAuto, false},
    {"no project file", true, false, 2, "", "", false},
    {"bounds unchecked", false, false, 0, "model.dpr", kModelPlain, true},
};

TEST_F(GenTest, OptionsMatrix) {
  BuildBouncingBall();
  for (const TOptionsCase& c : kOptionsCases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : OutputFiles()) fs::remove(dir_.File(f));
    options_.CheckBounds = c.checkBounds;
    options_.qxsAuto = c.automation;
    options_.ModelType = c.modelType;
    ASSERT_EQ(Generate(), "");
    EXPECT_TRUE(Written("common.pas"));
    EXPECT_TRUE(Written("t__bench.pas"));
    EXPECT_EQ(Written("model.dpr"), std::string(c.projectFile) == "model.dpr");
    EXPECT_EQ(Written("qxs_hmod.dpr"), std::string(c.projectFile) == "qxs_hmod.dpr");
    if (*c.projectFile) {
      EXPECT_EQ(Read(c.projectFile), c.projectText);
    }
    EXPECT_EQ(Read("common.pas").find("\r\n  qx_pdf.M_Checking:=false;\r\n") != std::string::npos,
              c.checkingLine);
  }
}

TEST_F(GenTest, ClassIconsAndResourceScript) {
  BuildBouncingBall();
  // A stale script from an earlier run goes when no class has an icon.
  std::ofstream(dir_.File("modimage.rc")) << "old";
  ASSERT_EQ(Generate(), "");
  EXPECT_FALSE(Written("modimage.rc"));
  EXPECT_EQ(Read("t__bench.pas").find("{$R modimage.res}"), std::string::npos);

  const std::string bytes("\0\0\1\0icon-bytes'\"", 16);
  auto icon = core::MakeQXBObj<core::TqxbIcon>(&db_);
  icon->SetData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  icon->Insert();
  auto ball = Load<model::TDevClass>(ball_);
  ball->Icon = icon->Id();
  ball->Store();
  ASSERT_EQ(Generate(), "");
  // Classes in collection order: the test bench 0, Ball 1, CDevice 2.
  EXPECT_EQ(Read("ci1.ico"), bytes);
  EXPECT_EQ(Read("modimage.rc"),
            "CI1                   ICON    IMPURE DISCARDABLE \"ci1.ico\"\r\n");
  EXPECT_NE(Read("t__bench.pas").find("\r\n  {$R modimage.res}\r\n"), std::string::npos);
}

TEST_F(GenTest, TestBenchRedefinesTheRootInstancesParameters) {
  BuildBouncingBall();
  SetProjectName("Ball's bounce");
  // A root instance of the test bench with two actual parameters.
  auto root = core::MakeQXBObj<model::TDevInst>(&db_);
  root->Name->Value = "bench";
  root->DevClass = db_.PrjH->RootClass;
  root->Insert();
  db_.PrjH->RootInst = root->Id();
  db_.PrjH->Store();
  AddActual(root->Id(), k_, "2*g");
  const core::TObjId n = AddVar<model::TParameter>(*Class(ball_)->PL, "cnt", 2);
  AddActual(root->Id(), n, "3");
  ASSERT_EQ(Generate(), "");
  const std::string tb = Read("t__bench.pas");
  EXPECT_NE(tb.find("  begin\r\n    emParam.Redefine('k',emDouble.Create(2*g_1));\r\n"
                    "    emParam.Redefine('cnt',emInteger.Create(3));\r\n"
                    "    ModTitle:='Ball''s bounce';\r\n    inherited Create(_xId,_xG,true);\r\n"
                    "    emParam.ResetRedefined;\r\n  end {Create};\r\n"),
            std::string::npos)
      << tb;
}

}  // namespace

namespace {

// The temporary files of the output folder the test's process holds open.
int OpenTemporaries(const fs::path& folder) {
  int open = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.parent_path() == folder &&
        target.filename().string().find(".tmp") != std::string::npos) {
      ++open;
    }
  }
  return open;
}

// A file taken is synced through the descriptor it was written by, never opened again: it stays
// open until its batch is synced (at most a batch's worth open at a time), and every file, synced
// in a batch or at the end, is in place with its bytes once the files are put in place. A run
// that fails after a batch was synced leaves no temporary file behind.
TEST_F(GenTest, FilesAreSyncedInBatchesThroughTheDescriptorTheyWereWrittenBy) {
  const fs::path folder = fs::canonical(dir_.Path());
  const int files = 300;  // more than two batches
  {
    generator::TDelphiGen gen(db_, options_, dir_.Path(), cancel_);
    gen.SetOpenFileLimit(100);
    int most = 0;
    for (int k = 0; k < files; ++k) {
      gen.CommitBytes("f" + std::to_string(k) + ".txt", "file " + std::to_string(k));
      if (k == 0) {
        EXPECT_EQ(OpenTemporaries(folder), 1);
      }
      most = std::max(most, OpenTemporaries(folder));
    }
    EXPECT_GT(most, 1);
    EXPECT_LE(most, 100);
    gen.PutFilesInPlace();
    EXPECT_EQ(OpenTemporaries(folder), 0);
  }
  for (int k = 0; k < files; ++k) {
    ASSERT_EQ(Read("f" + std::to_string(k) + ".txt"), "file " + std::to_string(k)) << k;
  }
  for (const std::string& n : OutputFiles()) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;

  {
    generator::TDelphiGen gen(db_, options_, dir_.Path(), cancel_);
    gen.SetOpenFileLimit(100);
    for (int k = 0; k < files; ++k) gen.CommitBytes("g" + std::to_string(k) + ".txt", "g");
    gen.DiscardFiles();  // a failed run
    EXPECT_EQ(OpenTemporaries(folder), 0);
  }
  for (const std::string& n : OutputFiles()) {
    EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    EXPECT_NE(n[0], 'g') << n;
  }
}

class ChainTest : public GenTest {};

TEST_F(ChainTest, ClassesCollectedOnceInPreOrderAndNamedInPostOrder) {
  BuildChain();
  const core::TObjId sub = AddClass("SubGain", gain_);
  AddInstance(db_.PrjH->RootClass, "extra", sub);
  db_.SetDependence(true);
  generator::TDelphiGen gen(db_, options_, dir_.Path(), cancel_);
  gen.CollectClasses(db_.PrjH->RootClass);
  std::vector<std::string> names;
  for (const auto& c : gen.Classes()) names.push_back(c->Name->Value);
  EXPECT_EQ(names, (std::vector<std::string>{"_CTestBench", "Ramp", "CDevice", "Amp2", "Gain",
                                             "SubGain"}));
  std::vector<std::string> idents;
  for (const auto& pc : gen.Elements().Classes) idents.push_back(pc->Ident);
  // No constants or functions: the counter starts with the classes, CDevice without a number.
  // Ramp_1 A_2 s_3; Gain_4 K_5 u_6 y_7; Amp2_8 inp_9 outp_10 g1_11 g2_12 L1..L3 13..15;
  // SubGain_16; _CTestBench_17 src_18 amp_19 extra_20 W1_21.
  EXPECT_EQ(idents, (std::vector<std::string>{"CDevice", "Ramp_1", "Gain_4", "Amp2_8",
                                              "SubGain_16", "_CTestBench_17"}));
  auto used = gen.GetUsedClasses(*gen.Classes()[3]);
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0]->Name->Value, "Gain");
  used = gen.GetUsedClasses(*gen.Classes()[5]);
  ASSERT_EQ(used.size(), 1u);  // the parent Gain; CDevice never
  EXPECT_EQ(used[0]->Name->Value, "Gain");
  EXPECT_TRUE(gen.GetUsedClasses(*gen.Classes()[1]).empty());

  gen.CollectLinkEnds();
  std::vector<core::TObjId> ends;
  for (const auto& e : gen.LinkEnds()) ends.push_back(e->Id());
  // The test bench (class 0) first: W1, then Amp2's L1..L3.
  EXPECT_EQ(ends, (std::vector<core::TObjId>{s_, inp_, u_, y_, outp_}));
  auto inputs = gen.LinkEndInputs(*gen.Classes()[5]);  // SubGain: inherited u
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0]->Id(), u_);
  EXPECT_TRUE(gen.LinkEndInputs(*gen.Classes()[1]).empty());
}

}  // namespace

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

using core::TObjId;

// The lists read while a class's names are registered stay in the run's store past the part
// before the units, until that class's unit is written: the unit finds them without reading them
// again, and they go with the class's group.
TEST_F(ChainTest, AClassListsReadWhenCollectedAreKeptUntilItsUnit) {
  BuildChain();
  db_.SetDependence(true);
  model::TClassReadStore store;
  generator::TDelphiGen gen(db_, options_, dir_.Path(), cancel_);
  gen.CollectClasses(db_.PrjH->RootClass);
  store.ForgetListItems();  // as the run does before the units
  auto gain = core::MakeQXBObj<model::TDevClass>(&db_);
  gain->SetId(gain_);
  gain->Load();
  const model::TClassReadStore::TKey key{model::TClassReadStore::TKind::ListItems, &db_,
                                         gain->PL->Id(), nullptr, 0};
  const auto kept = store.Find(key);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(static_cast<model::TNamedObject&>(*kept->front()).Name->Value, "K");
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < gen.Classes().size(); ++i) {
    if (gen.Classes()[i]->Id() == gain_) group = static_cast<std::uint32_t>(i) + 1;
  }
  ASSERT_NE(group, 0u);
  store.ForgetGroup(group + 1);  // another class's
  EXPECT_TRUE(store.Find(key).has_value());
  store.ForgetGroup(group);
  EXPECT_FALSE(store.Find(key).has_value());
}

class BenchTablesTest : public GenTest {
 protected:
  // `count` more gains on the test bench, each fed by the one before (the first by the ramp),
  // every third with an actual parameter.
  void AddGains(int count) {
    const TObjId tb = db_.PrjH->RootClass;
    if (prev_ == core::NilObjId) {
      prev_ = Item(*Load<model::TDevStr>(Class(tb)->Structure)->LS, "src");
      prevOut_ = s_;
    }
    for (int k = 0; k < count; ++k, ++gains_) {
      const TObjId g = AddInstance(tb, "x" + std::to_string(gains_), gain_);
      if (gains_ % 3 == 0) {
        AddActual(g, Item(*Class(gain_)->PL, "K"), std::to_string(gains_) + ".5");
      }
      AddLink(tb, "V" + std::to_string(gains_), prev_, prevOut_, g, u_);
      prev_ = g;
      prevOut_ = y_;
    }
  }
  // The unit of the test bench's class (u__CTestBench_<n>.pas) the generator writes.
  std::string TestBenchUnit() {
    if (Generate() != "") return {};
    for (const std::string& f : OutputFiles()) {
      if (f.rfind("u__CTestBench_", 0) == 0) return Read(f);
    }
    return {};
  }
  TObjId prev_ = core::NilObjId, prevOut_ = core::NilObjId;
  int gains_ = 0;
};

// The test bench's instances, links and constant actual parameters are items of one text the
// run-time walks, its names inside it: the unit for 150 gains holds as many statements and as
// many string constants as for 3.
TEST_F(BenchTablesTest, TheTestBenchsUnitDoesNotGrowWithItsInstances) {
  BuildChain();
  AddGains(3);
  const std::string few = TestBenchUnit();
  ASSERT_FALSE(few.empty());
  AddGains(147);
  const std::string many = TestBenchUnit();
  ASSERT_FALSE(many.empty());
  for (const char* statement : {":=", ".Create('", "_LDL.Add", "_LLL.Add", "SetPoints"}) {
    EXPECT_EQ(Count(many, statement), Count(few, statement)) << statement << "\n" << many;
  }
  // A string constant holds thousands of bytes of the text, not a name each.
  EXPECT_LE(Count(many, "'") / 2, 15u) << many;
  EXPECT_EQ(Count(many, "_LocStr"), 0u);
  EXPECT_EQ(Count(many, "_Redef"), 0u) << many;
  EXPECT_NE(many.find("I2,4:x149,0,0,0,0,0,0;"), std::string::npos) << many;
  EXPECT_NE(many.find("D1:K,7:147.5E0;I2,4:x147,"), std::string::npos) << many;
  EXPECT_NE(many.find("L150,1:y,151,1:u,0;"), std::string::npos) << many;
  EXPECT_NE(many.find("L0,1:s,2,1:u,0;"), std::string::npos) << many;
}

// An actual parameter whose value is a constant is an item of the text, read by the run-time
// into the value the Pascal compiler makes of the same constant; an instance with any other
// value gets all its actual parameters from code, in their order.
TEST_F(BenchTablesTest, ConstantActualParametersAreItemsOfTheText) {
  struct TCase {
    const char* value;
    const char* item;  // the item before the instance, or "" when code gives the parameters
  };
  const TCase cases[] = {
      {"2.5", "D1:K,5:2.5E0;"},
      {"-2.5", "D1:K,6:-2.5E0;"},
      {"0.1", "D1:K,5:0.1E0;"},
      {"-1.0E-300", "D1:K,9:-1.0E-300;"},
      {"0.01256616390723524", "D1:K,21:0.01256616390723524E0;"},
      {"-0.01256616390723524", "D1:K,22:-0.01256616390723524E0;"},
      {"7", "N1:K,7;"},
      {"-12", "N1:K,-12;"},
      {"g", ""},
      {"2*g", ""},
  };
  BuildChain();
  ProjectConstant("g: double := 9.81;");
  const TObjId tb = db_.PrjH->RootClass;
  const TObjId k = Item(*Class(gain_)->PL, "K");
  int n = 0;
  for (const TCase& c : cases) {
    const TObjId g = AddInstance(tb, "p" + std::to_string(n++), gain_);
    AddActual(g, k, c.value);
  }
  const std::string unit = TestBenchUnit();
  ASSERT_FALSE(unit.empty());
  n = 0;
  int byCode = 0;
  for (const TCase& c : cases) {
    const std::string inst = "I2,2:p" + std::to_string(n) + ",";
    if (*c.item != 0) {
      EXPECT_NE(unit.find(std::string(c.item) + inst), std::string::npos) << c.value << "\n"
                                                                          << unit;
    } else {
      EXPECT_NE(unit.find("R;" + inst), std::string::npos) << c.value << "\n" << unit;
      EXPECT_NE(unit.find("\r\n      " + std::to_string(n + 2) + ": begin\r\n"), std::string::npos)
          << c.value << "\n"
          << unit;
      ++byCode;
    }
    ++n;
  }
  EXPECT_EQ(Count(unit, "emParam.Redefine("), static_cast<std::size_t>(byCode)) << unit;
  EXPECT_NE(unit.find("BuildStructure(emDevice(_Me),_DC,_DS,_Redef);"), std::string::npos);
}

// Actual parameters given by code for many instances are split into routines of a hundred
// branches, which the Pascal compiler takes; _Redef hands each instance to its routine.
TEST_F(BenchTablesTest, ActualParametersByCodeAreSplitIntoRoutinesOfBoundedSize) {
  BuildChain();
  ProjectConstant("g: double := 9.81;");
  const TObjId tb = db_.PrjH->RootClass;
  const TObjId k = Item(*Class(gain_)->PL, "K");
  for (int n = 0; n < 150; ++n)
    AddActual(AddInstance(tb, "p" + std::to_string(n), gain_), k, "2*g");
  const std::string unit = TestBenchUnit();
  ASSERT_FALSE(unit.empty());
  EXPECT_EQ(Count(unit, "emParam.Redefine("), 150u);
  EXPECT_NE(unit.find("\r\n      2..101: _Redef1(K);\r\n      102..151: _Redef2(K);\r\n"),
            std::string::npos)
      << unit;
  for (const char* routine : {"_Redef1(K: integer);", "_Redef2(K: integer);"}) {
    EXPECT_EQ(Count(unit, routine), 2u) << routine;  // declared and defined
  }
  EXPECT_EQ(Count(unit, "_Redef3"), 0u);
}

}  // namespace
