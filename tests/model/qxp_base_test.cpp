// The model database on copies of the installed template: roots, the version check, temporary
// levels, the factory by class byte; and the installed files themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/qxbkernl.h"
#include "model/database/qxp_base.h"
#include "tests/model/model_fixture.h"

namespace {

namespace fs = std::filesystem;
using model::tQXP;
using model::TqxlBase;

const std::string kLib = QX_LIB_DIR;

// Tests open and alter a copy, so the installed new.qxb keeps its contents. The returned path lies
// in the caller's temporary folder and is of use only while that folder object lives.
std::string CopyTemplate(const qxtest::TTempDir& dir, const std::string& name) {
  const std::string file = dir.File(name);
  fs::copy_file(kLib + "/new.qxb", file, fs::copy_options::overwrite_existing);
  return file;
}

// StartWork's failure text, empty when it opened.
std::string OpenError(tQXP& db, const std::string& file) {
  try {
    db.StartWork(file, "");
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST(InstalledData, BothFilesPassTheChecker) {
  for (const char* name : {"new.qxb", "SysLib.qxb"}) {
    // The file path follows /B without a space. The command's status is the verdict, and 0 means
    // the file passed.
    const std::string cmd = std::string(QX_CHECK_PROGRAM) + " /B" + kLib + "/" + name;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
  }
}

TEST(InstalledData, TemplateHoldsRootsTestBenchAndSystemLibrary) {
  qxtest::TTempDir dir;
  tQXP db;
  ASSERT_TRUE(db.StartWork(CopyTemplate(dir, "p.qxb"), ""));
  for (core::TQXBObj* root : db.Roots()) EXPECT_FALSE(core::IsNilObjId(root->Id()));
  EXPECT_EQ(db.CL->Count(), 0);
  auto bench = core::MakeQXBObj<model::TDevClass>(&db);
  // Load reads the record the object's id names, so the id has to be set first. The same two steps
  // recur for the class and chart below.
  bench->SetId(db.PrjH->RootClass);
  bench->Load();
  EXPECT_EQ(bench->Name->Value, "_CTestBench");
  EXPECT_FALSE(core::IsNilObjId(bench->Structure));
  ASSERT_EQ(db.LL->Count(), 1);
  auto entry = core::MakeQXBObj<core::TqxbChStr>(&db);
  db.LL->NextItem(*entry);
  EXPECT_EQ(entry->Value(), "SysLib");
  EXPECT_TRUE(db.EndWork(false));
}

TEST(InstalledData, SystemLibraryHoldsCDeviceWithInitNode) {
  qxtest::TTempDir dir;
  tQXP db;
  const std::string file = dir.File("SysLib.qxb");
  fs::copy_file(kLib + "/SysLib.qxb", file);
  ASSERT_TRUE(db.StartWork(file, ""));
  const core::TObjId id = model::FindClassInList(*db.CL, "CDevice");
  ASSERT_FALSE(core::IsNilObjId(id));
  auto cls = core::MakeQXBObj<model::TDevClass>(&db);
  cls->SetId(id);
  cls->Load();
  auto chart = core::MakeQXBObj<model::TBChart>(&db);
  // The class holds only the chart's id, so the chart is loaded as an object of its own; its Owner
  // must lead back to the class.
  chart->SetId(cls->mainBC);
  chart->Load();
  EXPECT_EQ(chart->Name->Value, "main");
  EXPECT_EQ(chart->Owner, id);
  ASSERT_EQ(chart->NL->Count(), 1);
  auto node = core::MakeQXBObj<model::TBChartNode>(&db);
  chart->NL->NextItem(*node);
  EXPECT_EQ(node->Name->Value, "Init");
  db.EndWork(false);
}

TEST(ModelBase, FlippedVersionByteGivesError81) {
  qxtest::TTempDir dir;
  const std::string file = CopyTemplate(dir, "p.qxb");
  {
    // The plain base class opens the file without the model's version check, which lets the test
    // read and rewrite the version memo. The inner block commits and closes this handle before
    // tQXP opens the same file.
    core::TQXBase raw;
    ASSERT_TRUE(raw.StartWork(file, ""));
    const core::TObjId id = ::GetProjectVerIndex(raw.BaseHandle(), raw.UserNumber());
    std::vector<std::uint8_t> bytes(model::kSchemaVersionSize);
    // The literal 672 is the byte count for both the read and the write, so the buffer of
    // kSchemaVersionSize bytes must be at least that long.
    ASSERT_TRUE(raw.ReadObj(id, core::otAMemo, 0, bytes.data(), 672));
    // XOR with 1 flips the lowest bit, so the byte is sure to differ whatever it held: 0x41 would
    // become 0x40, and 0x40 would become 0x41.
    bytes[301] ^= 0x01;
    ASSERT_TRUE(raw.WriteObj(id, core::otAMemo, 0, 672, bytes.data()));
    ASSERT_TRUE(raw.EndWork(true));
  }
  tQXP db;
  EXPECT_FALSE(db.CheckAppVersion(file));
  EXPECT_NE(OpenError(db, file).find("Error number: 81"), std::string::npos);
  std::int32_t err = 0;
  core::TObjId errId = 0;
  db.GetLastError(err, errId);
  EXPECT_EQ(err, 81);
  // The refused open is still ended explicitly, after the error code has been read and before the
  // same object opens the file again.
  db.EndWork(false);
  // With the check off the same base opens.
  db.SetVersionCheck(false);
  EXPECT_TRUE(db.StartWork(file, ""));
  EXPECT_FALSE(core::IsNilObjId(db.CL->Id()));
  db.EndWork(false);
}

TEST(ModelBase, BaseMadeByCreateQXBaseHasRootsButNoVersion) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("c.qxb");
  tQXP db;
  ASSERT_TRUE(db.CreateQXBase(file, ""));
  EXPECT_FALSE(db.CheckAppVersion(file));
  // A base with no version is refused with the same error 81 as one whose version differs.
  EXPECT_NE(OpenError(db, file).find("Error number: 81"), std::string::npos);
  db.EndWork(false);
  db.SetVersionCheck(false);
  ASSERT_TRUE(db.StartWork(file, ""));
  for (core::TQXBObj* root : db.Roots()) EXPECT_FALSE(core::IsNilObjId(root->Id()));
  db.EndWork(false);
}

TEST(ModelBase, TemplateCopyPassesCheckAppVersion) {
  qxtest::TTempDir dir;
  tQXP db;
  EXPECT_TRUE(db.CheckAppVersion(CopyTemplate(dir, "p.qxb")));
  EXPECT_FALSE(db.IsOpen());
}

// Each test gets a new fixture object, hence its own template copy, already open. TearDown ends
// the work without saving, so a test that must see its changes in the file calls EndWork(true) and
// reopens it.
class ModelBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_.StartWork(file_, "")); }
  void TearDown() override { db_.EndWork(false); }
  core::TObjId AddClass(const std::string& name) {
    auto cls = core::MakeQXBObj<model::TDevClass>(&db_);
    cls->Name->Value = name;
    cls->Insert();
    // The class is inserted first so that it has an id by the time the list takes it.
    db_.CL->AddLastItem(*cls);
    return cls->Id();
  }
  qxtest::TTempDir dir_;
  // This initializer uses dir_, so dir_ must stay declared above it. Members are destroyed in
  // reverse order, so db_ goes before the folder holding its file.
  std::string file_ = CopyTemplate(dir_, "p.qxb");
  TqxlBase db_;
};

TEST_F(ModelBaseTest, ClassInsertedInCancelledLevelIsGone) {
  const core::TObjId listId = db_.CL->Id();
  db_.BeginTempLevel();
  AddClass("Pump");
  EXPECT_EQ(db_.CL->Count(), 1);
  db_.CancelTempLevel();
  EXPECT_EQ(db_.CL->Id(), listId);
  EXPECT_EQ(db_.CL->Count(), 0);
  EXPECT_TRUE(core::IsNilObjId(db_.FindClassId("Pump")));
  // Ending with true saves the work, so the empty list after reopening shows that the cancelled
  // class did not reach the file either.
  ASSERT_TRUE(db_.EndWork(true));
  ASSERT_TRUE(db_.StartWork(file_, ""));
  EXPECT_EQ(db_.CL->Count(), 0);
}

TEST_F(ModelBaseTest, ClassInsertedInSavedLevelStays) {
  db_.BeginTempLevel();
  const core::TObjId id = AddClass("Pump");
  db_.CommitTempLevel();
  ASSERT_TRUE(db_.EndWork(true));
  ASSERT_TRUE(db_.StartWork(file_, ""));
  EXPECT_EQ(db_.FindClassId("Pump"), id);
}

// CNL goes from first to other in the outer level and to third in the inner one. Each cancel
// undoes one step: back to other, then back to first.
TEST_F(ModelBaseTest, RootReplacedInInnerLevelFallsBackPerLevel) {
  const core::TObjId first = db_.CNL->Id();
  db_.BeginTempLevel();
  auto other = core::MakeQXBObj<core::TqxbList>(&db_);
  other->Insert();
  db_.CNL->SetId(other->Id());
  db_.BeginTempLevel();
  auto third = core::MakeQXBObj<core::TqxbList>(&db_);
  third->Insert();
  db_.CNL->SetId(third->Id());
  db_.CancelTempLevel();
  EXPECT_EQ(db_.CNL->Id(), other->Id());
  db_.CancelTempLevel();
  EXPECT_EQ(db_.CNL->Id(), first);
}

TEST_F(ModelBaseTest, ObjectAtFollowsTheClassByte) {
  auto input = core::MakeQXBObj<model::TInput>(&db_);
  input->Name->Value = "u";
  input->Side = model::kSideLeft;
  input->Disp = 0.25;
  input->Insert();
  auto obj = db_.ObjectAt(input->Id());
  auto* loaded = dynamic_cast<model::TInput*>(obj.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Side, model::kSideLeft);
  // 0.25 is exact in binary, so comparing with == is sound here.
  EXPECT_EQ(loaded->Disp, 0.25);
  EXPECT_EQ(db_.GetObjectClass(input->Id()), &model::TInput::kClass);
  // The kind changes with the class byte.
  db_.ChangeObjClass(input->Id(), model::TOutput::kClassByte);
  EXPECT_NE(dynamic_cast<model::TOutput*>(db_.ObjectAt(input->Id()).get()), nullptr);
  // 0 and 44 are the values just outside the valid range 1..43, and 200 lies far beyond it.
  for (std::uint8_t bad : {0, 44, 200}) {
    db_.ChangeObjClass(input->Id(), bad);
    EXPECT_FALSE(db_.ObjectAt(input->Id())) << int(bad);
    EXPECT_EQ(db_.GetObjectClass(input->Id()), nullptr) << int(bad);
    db_.DeleteUserObject(input->Id());  // nothing for a class byte outside 1..43
  }
  // With a valid class byte back in place, the same DeleteUserObject call that did nothing in the
  // loop now removes the record.
  db_.ChangeObjClass(input->Id(), model::TInput::kClassByte);
  db_.DeleteUserObject(input->Id());
  EXPECT_FALSE(db_.ObjectAt(input->Id()));
}

TEST_F(ModelBaseTest, FindClassIdSearchesCLOrCCLByTheDot) {
  const core::TObjId plain = AddClass("Pump");
  auto copy = core::MakeQXBObj<model::TDevClass>(&db_);
  // The dot sends the lookup to CCL, where the whole dotted name is matched; plain "Pump" is
  // looked up in CL. Case counts, so "pump" finds nothing.
  copy->Name->Value = "PUMPS.Pump";
  copy->Insert();
  db_.CCL->AddLastItem(*copy);
  EXPECT_EQ(db_.FindClassId("Pump"), plain);
  EXPECT_EQ(db_.FindClassId("PUMPS.Pump"), copy->Id());
  EXPECT_TRUE(core::IsNilObjId(db_.FindClassId("pump")));
  EXPECT_TRUE(core::IsNilObjId(db_.FindLibClassId("Pump")));
}

TEST(SystemFolder, EnvironmentOverridesTheProgramFolder) {
  ::setenv("QX_SYS", "/opt/qx", 1);
  // The variable belongs to the whole process, so it is unset after these two checks; otherwise
  // the default folder could not be tested below.
  EXPECT_EQ(model::SystemFolder(), "/opt/qx");
  EXPECT_EQ(model::SystemLibFolder(), "/opt/qx/Lib");
  ::unsetenv("QX_SYS");
  // Tests run from build/tests: the folder above it.
  EXPECT_EQ(fs::path(model::SystemFolder()), fs::path(QX_LIB_DIR).parent_path());
}

}  // namespace
