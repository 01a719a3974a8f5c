// The compression tool's engine on fragmented fixture bases: a whole run proved equal by the
// content comparer, cancel at several moments, bad arguments, damaged bases, coded bases and
// failures of the replacement's file operations.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/syscalls.h"
#include "tests/tools/program_run.h"
#include "tests/tools/storepack_fixture.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using tools::TCompressJob;
using tools::TExitCode;

class StorePackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.File("prj.qxb");
    ASSERT_NO_FATAL_FAILURE(BuildFragmentedBase(base_, 3000, KeyWord()));
    original_ = FileBytes(base_);
    fs::copy_file(base_, Orig());
  }
  virtual std::string KeyWord() const { return ""; }
  std::vector<std::string> Args() const { return {"/B" + base_, "/H", "/Sqx30"}; }
  std::string Bak() const { return dir_.File("prj.bak"); }
  std::string Orig() const { return dir_.File("orig.qxb"); }  // a copy of the original
  void ExpectNoWorkFiles() {
    EXPECT_FALSE(fs::exists(tools::PackTempPath(base_)));
    EXPECT_FALSE(fs::exists(tools::PackNewPath(base_)));
    EXPECT_FALSE(fs::exists(Bak() + ".new"));
  }
  // The base as it was built, and no backup.
  void RestoreBase() {
    fs::remove(Bak());
    std::ofstream(base_, std::ios::binary | std::ios::trunc)
        .write(original_.data(), static_cast<std::streamsize>(original_.size()));
  }
  // A run under the system-call seam `calls`.
  TPackOutcome PackUnder(platform::TSysCalls& calls) {
    platform::TSysCallsScope scope(calls);
    TFakeUi ui;
    return RunPack(ui, Args());
  }
  // The base untouched and no backup made.
  void ExpectBaseKept() {
    EXPECT_EQ(FileBytes(base_), original_);
    EXPECT_FALSE(fs::exists(Bak()));
    ExpectNoWorkFiles();
  }

  TTempDir dir_;
  std::string base_;
  std::vector<char> original_;
};

TEST_F(StorePackTest, FragmentedBaseIsPackedWithTheSameContentInFewerPages) {
  TFakeUi ui;
  const TPackOutcome r = RunPack(ui, Args());
  ASSERT_EQ(r.code, TExitCode::Success) << r.status;
  EXPECT_EQ(ui.statuses, (std::vector<std::string>{
                             "Temporary copy creating", "Data structure copying", "",
                             "Objects copying", "Source data base closing", "References correction",
                             "Compressed data base closing", "Successful compressing"}));
  EXPECT_TRUE(ui.errors.empty()) << ::testing::PrintToString(ui.errors);
  EXPECT_EQ(FileBytes(Bak()), original_) << "the backup is the old base, byte for byte";
  ExpectNoWorkFiles();
  EXPECT_LT(r.newPages, r.sourcePages);
  EXPECT_GT(ExpectSameContent(Bak(), base_, KeyWord()), 2000u);
  EXPECT_EQ(MarkedObjects(base_, KeyWord()), 0);
  EXPECT_EQ(MarkedObjects(Bak(), KeyWord()), 0);

  // The new base carries the structure table of its description, and its dictionary the same
  // classes in the same order.
  std::unique_ptr<tools::TToolBase> b = tools::OpenReadOnly(base_, KeyWord());
  ASSERT_TRUE(b);
  core::TQXBPtr<core::TPRJ> prj = tools::LoadProject(*b, "no project");
  bool invalid = false;
  const tools::TStructTable table = tools::BuildStructTable(*b, *prj, ui, invalid);
  EXPECT_FALSE(invalid);
  EXPECT_EQ(table.ClassCount(), 5);
  EXPECT_EQ(table.Class(kPointClass).Name, "TPoint");
  EXPECT_EQ(table.Class(3).SuperIndex, 2);
  EXPECT_TRUE(b->CheckProjectVersion(tools::FillStructTable(table)));
  b->EndWork(false);
}

TEST_F(StorePackTest, ASecondPackKeepsTheContentAndReplacesTheOldBackup) {
  TFakeUi ui;
  ASSERT_EQ(RunPack(ui, Args()).code, TExitCode::Success);
  const std::vector<char> firstPack = FileBytes(base_);
  const TPackOutcome again = RunPack(ui, Args());
  ASSERT_EQ(again.code, TExitCode::Success) << again.status;
  EXPECT_EQ(FileBytes(Bak()), firstPack);
  EXPECT_EQ(again.newPages, again.sourcePages) << "nothing left to gain";
  ExpectSameContent(Orig(), base_, KeyWord());
}

TEST_F(StorePackTest, CancelAtAnyPhaseKeepsTheBaseAndMakesNoBackup) {
  // Turns of the message loop: the first ones, inside the dictionary copy, the object copy, and
  // the correction.
  TFakeUi probe;
  ASSERT_EQ(RunPack(probe, Args()).code, TExitCode::Success);
  const int turns = probe.pumps;
  fs::remove(Bak());
  fs::remove(base_);
  std::ofstream(base_, std::ios::binary)
      .write(original_.data(), static_cast<std::streamsize>(original_.size()));
  for (int at : {1, 3, 20, turns / 3, turns / 2, turns - 3}) {
    SCOPED_TRACE(at);
    TFakeUi ui;
    const TPackOutcome r = RunPack(ui, Args(), [at](TCompressJob& job, int n) {
      if (n == at) job.RequestCancel();
    });
    EXPECT_EQ(r.code, TExitCode::Cancelled);
    EXPECT_EQ(r.status, "Compressing terminated by user");
    ExpectBaseKept();
  }
}

TEST_F(StorePackTest, StartFailuresEndWithOneAndTouchNothing) {
  std::ofstream(dir_.File("garbage.qxb")) << "not a base";
  {
    core::TQXBase b;  // a base without a project root
    ASSERT_TRUE(b.CreateBase(dir_.File("bare.qxb"), "", 1));
  }
  struct TCase {
    std::vector<std::string> args;
    std::string status;
    std::vector<std::string> errors;
  };
  const std::vector<TCase> cases = {
      {{"/B" + dir_.File("none.qxb"), "/Sqx30"}, "Invalid path to data base", {}},
      {{"/b" + base_, "/Sqx30"}, "Invalid path to data base", {}},
      {{"/B" + dir_.File("garbage.qxb"), "/Sqx30"},
       "Unsuccessful data base loading: its size 10 is no whole number of pages",
       {}},
      {{"/B" + dir_.File("bare.qxb"), "/Sqx30"},
       "Illegal data base structure: its root cell (1,1) names no dictionary",
       {}},
      {{"/B" + base_, "/S", "x"}, "Invalid parameter: x", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TFakeUi ui;
    const TPackOutcome r = RunPack(ui, c.args);
    EXPECT_EQ(r.code, TExitCode::Error);
    EXPECT_EQ(r.status, c.status);
    ASSERT_EQ(ui.warnings.size(), 1u);
    EXPECT_EQ(ui.warnings[0], "Compresiing can not start|" + c.status);
  }
  ExpectBaseKept();
}

TEST_F(StorePackTest, ArgumentsAreReadAsTheWorkbenchPassesThem) {
  TFakeUi ui;
  const tools::TPackArgs a =
      tools::ParsePackArgs({"xB" + base_, "-K key ", "/H", "/#", "/Sqx30", "/bother"}, ui);
  EXPECT_EQ(a.BasePath, base_);
  EXPECT_EQ(a.KeyWord, "key");
  EXPECT_TRUE(a.CodeStrings);
  EXPECT_EQ(a.CallerText, std::string("qx30") + '\0');
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Invalid parameter"});
  EXPECT_EQ(tools::ParsePackArgs({"/S"}, ui).CallerText, std::string(1, '\0'));
  EXPECT_EQ(tools::ParsePackArgs({"/Ba", "/Bb"}, ui).BasePath, "b");
}

TEST_F(StorePackTest, ParameterDialogGivesThePathOrCancels) {
  TFakeUi ui;
  std::string shown;
  const TPackOutcome cancelled = RunPack(ui, {"/Bfrom-args"}, {}, [&](std::string& path) {
    shown = path;
    return false;
  });
  EXPECT_EQ(shown, "from-args");
  EXPECT_EQ(cancelled.code, TExitCode::Cancelled);
  EXPECT_TRUE(ui.warnings.empty());
  ExpectBaseKept();
  const TPackOutcome ok = RunPack(ui, {}, {}, [&](std::string& path) {
    path = base_;
    return true;
  });
  EXPECT_EQ(ok.code, TExitCode::Success) << ok.status;
}

TEST_F(StorePackTest, DamagedObjectFailsTheStartAndKeepsTheBase) {
  // The "Main" leaf's long string member points at a deleted object.
  {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(base_, ""));
    core::TObjId main = 0;
    ASSERT_TRUE(b.FindGlobalObject("Main", main));
    std::vector<std::uint8_t> rec(103);
    b.ReadObj(main, core::otUserObject, kLeafClass, rec.data(), 103);
    const core::TObjId str = GetU32(&rec[63]);
    ASSERT_TRUE(b.DeleteObj(str, core::otString, 0));
    ASSERT_TRUE(b.EndWork(true));
  }
  original_ = FileBytes(base_);
  TFakeUi ui;
  const TPackOutcome r = RunPack(ui, Args());
  EXPECT_EQ(r.code, TExitCode::Error);
  // Refused before anything is written, with the checker's words for the reference.
  EXPECT_EQ(r.status.rfind("Illegal data base structure: (", 0), 0u) << r.status;
  EXPECT_NE(r.status.find("its field LStr names"), std::string::npos) << r.status;
  EXPECT_NE(r.status.find("which is no record but a deleted record"), std::string::npos)
      << r.status;
  EXPECT_TRUE(ui.errors.empty()) << ::testing::PrintToString(ui.errors);
  ASSERT_EQ(ui.warnings.size(), 1u);
  ExpectBaseKept();
}

// A seam whose `failing` call fails with EIO at its n-th use.
class TFailingCalls : public platform::TSysCalls {
 public:
  TFailingCalls(platform::TSysCall failing, int at) : failing_(failing), at_(at) {}
  int Rename(const char* from, const char* to) override {
    if (Hit(platform::TSysCall::Rename)) return Fail();
    return TSysCalls::Rename(from, to);
  }
  int FSync(int fd) override {
    if (Hit(platform::TSysCall::FSync)) return Fail();
    return TSysCalls::FSync(fd);
  }
  std::int64_t PWrite(int fd, const void* b, std::size_t n, std::int64_t off) override {
    if (Hit(platform::TSysCall::PWrite)) return Fail();
    return TSysCalls::PWrite(fd, b, n, off);
  }
  // A gathered write is a write at an offset too.
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* b, int n, std::int64_t off) override {
    if (Hit(platform::TSysCall::PWrite)) return Fail();
    return TSysCalls::PWriteV(fd, b, n, off);
  }
  int uses = 0;

 private:
  bool Hit(platform::TSysCall call) { return call == failing_ && ++uses == at_; }
  static int Fail() {
    errno = EIO;
    return -1;
  }
  platform::TSysCall failing_;
  int at_;
};

TEST_F(StorePackTest, FailedFileOperationsOfTheReplacementLeaveAUsableBase) {
  using platform::TSysCall;
  int failedRuns = 0;
  for (TSysCall call : {TSysCall::Rename, TSysCall::FSync, TSysCall::PWrite}) {
    for (int at = 1; at <= 200; ++at) {
      SCOPED_TRACE(std::string(platform::SysCallName(call)) + " #" + std::to_string(at));
      RestoreBase();
      TFailingCalls calls(call, at);
      const TPackOutcome r = PackUnder(calls);
      if (calls.uses < at) {
        EXPECT_EQ(r.code, TExitCode::Success);  // every use of the call passed
        break;
      }
      if (r.code != TExitCode::Success) {
        ++failedRuns;
        EXPECT_EQ(r.code, TExitCode::Error);
        EXPECT_EQ(r.status, "Unsuccessful compressing");
      }
      // Old or new, the base holds the content; a new base has the old one as its backup.
      if (FileBytes(base_) != original_) {
        EXPECT_EQ(FileBytes(Bak()), original_);
      }
      ExpectSameContent(Orig(), base_, KeyWord());
      ExpectNoWorkFiles();
    }
  }
  EXPECT_GT(failedRuns, 5);
}

// A writer that crashed in the middle of a save: the undo file beside the base is applied before
// the base is read, and no undo file stands beside the new base.
TEST_F(StorePackTest, ALeftoverUndoFileIsAppliedFirstAndNoneStaysBesideTheNewBase) {
  ASSERT_NO_FATAL_FAILURE(SaveLaterChange(base_, KeyWord()));
  ASSERT_NO_FATAL_FAILURE(LeaveUndoFile(base_, original_));
  TFakeUi ui;
  const TPackOutcome r = RunPack(ui, Args());
  ASSERT_EQ(r.code, TExitCode::Success) << r.status;
  EXPECT_FALSE(fs::exists(base_ + ".und"));
  ExpectNoWorkFiles();
  // A writable open finds nothing to roll back; the base holds the content of the last save.
  {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(base_, KeyWord()));
    core::TObjId later = core::NilObjId;
    EXPECT_FALSE(b.FindGlobalObject("Later", later));
    b.EndWork(false);
  }
  EXPECT_GT(ExpectSameContent(Orig(), base_, KeyWord()), 2000u);
  ExpectSameContent(Orig(), Bak(), KeyWord());
}

// Another program tries to save into the base at each moment of the replacement: it is refused
// while the old base is still in place, and what it saves afterwards lands in the new base.
TEST_F(StorePackTest, AnotherWriterDuringTheReplacementIsRefusedOrKept) {
  class TWriterAt : public platform::TSysCalls {
   public:
    TWriterAt(std::string point, std::string base) : point_(std::move(point)), base_(std::move(base)) {}
    void Point(std::string_view name) override {
      if (name == point_) code = RunBaseWriter(base_);
    }
    int code = -2;  // -2: the moment never came

   private:
    std::string point_, base_;
  };
  for (const char* point : {tools::kPointReplacing, tools::kPointNewWritten,
                            tools::kPointBackupInPlace, tools::kPointReplaced}) {
    SCOPED_TRACE(point);
    RestoreBase();
    TWriterAt calls(point, base_);
    const TPackOutcome r = PackUnder(calls);
    EXPECT_EQ(r.code, TExitCode::Success) << r.status;
    ASSERT_NE(calls.code, -2);
    if (calls.code == 0) {
      EXPECT_TRUE(HasWriterChange(base_)) << "a saved change was overwritten";
    } else {
      EXPECT_EQ(calls.code, 3) << "the writer was neither refused nor saved";
    }
  }
}

// A base named through a symbolic link: the link stays, its target is replaced.
TEST_F(StorePackTest, ALinkedBaseKeepsItsLinkAndItsTargetIsReplaced) {
  const std::string target = dir_.File("target.qxb");
  fs::rename(base_, target);
  fs::create_symlink(target, base_);
  TFakeUi ui;
  const TPackOutcome r = RunPack(ui, Args());
  ASSERT_EQ(r.code, TExitCode::Success) << r.status;
  EXPECT_TRUE(fs::is_symlink(base_));
  EXPECT_FALSE(fs::exists(target + ".new"));
  EXPECT_EQ(FileBytes(Bak()), original_);
  EXPECT_GT(ExpectSameContent(Orig(), target, KeyWord()), 2000u);
  ExpectNoWorkFiles();
}

class StorePackCodedTest : public StorePackTest {
 protected:
  std::string KeyWord() const override { return "Secret key"; }
};

TEST_F(StorePackCodedTest, KeyWordFromTheArgumentsOrTheDialogKeepsTheBaseCoded) {
  {
    TFakeUi ui;
    const TPackOutcome r = RunPack(ui, {"/B" + base_, "/Sqx30", "/KSecret key"});
    ASSERT_EQ(r.code, TExitCode::Success) << r.status;
    EXPECT_TRUE(ui.keyCaptions.empty());
    ExpectSameContent(Bak(), base_, KeyWord());
    std::unique_ptr<tools::TToolBase> b = tools::OpenReadOnly(base_, KeyWord());
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->HasCodedStrings());
    b->EndWork(false);
  }
  {
    TFakeUi ui;
    ui.keyAnswer = {1, "Secret key"};
    const TPackOutcome r = RunPack(ui, {"/B" + base_, "/Sqx30", "/#"});
    ASSERT_EQ(r.code, TExitCode::Success) << r.status;
    EXPECT_EQ(ui.keyCaptions, std::vector<std::string>{base_});
    ExpectSameContent(Bak(), base_, KeyWord());
  }
  {
    TFakeUi ui;  // the password dialog cancelled
    const std::vector<char> before = FileBytes(base_);
    const TPackOutcome r = RunPack(ui, {"/B" + base_, "/Sqx30"});
    EXPECT_EQ(r.code, TExitCode::Cancelled);
    EXPECT_EQ(FileBytes(base_), before);
  }
  {
    TFakeUi ui;  // the keyword from standard input
    const TPackOutcome r = RunPack(ui, {"/B" + base_, "/Sqx30", "/K-"}, {}, {}, "Secret key\n");
    EXPECT_EQ(r.code, TExitCode::Success) << r.status;
    EXPECT_TRUE(ui.keyCaptions.empty());
  }
}

// A wrong keyword reads the dictionary's names as other bytes: the pack is refused before anything
// is written.
TEST_F(StorePackCodedTest, AWrongKeyWordIsRefusedAndTheBaseKept) {
  for (const char* key : {"/Kwrong", "/KSecret"}) {
    SCOPED_TRACE(key);
    TFakeUi ui;
    const TPackOutcome r = RunPack(ui, {"/B" + base_, "/Sqx30", key});
    EXPECT_EQ(r.code, TExitCode::Error);
    EXPECT_EQ(r.status, tools::kMsgWrongKeyWord);
    ExpectBaseKept();
  }
}

// A base made under a keyword from a plain template (as a project is made from the installed
// one) holds the template's dictionary coded with that keyword: the tool takes the right keyword
// and refuses a wrong one. The template itself stays plain.
TEST(StorePackFromTemplateTest, BaseMadeUnderAKeyWordFromAPlainTemplateTakesThatKeyWord) {
  TTempDir dir;
  const std::string templ = dir.File("template.qxb"), base = dir.File("coded.qxb");
  ASSERT_NO_FATAL_FAILURE(BuildSourceBase(templ));
  const std::vector<char> plain = FileBytes(templ);
  {
    core::TQXBase b;
    b.SetKeyWord("Secret key");
    ASSERT_TRUE(b.CreateBase(base, templ, 0));
  }
  EXPECT_EQ(FileBytes(templ), plain);
  for (const char* key : {"/Kwrong", "/KSecret"}) {
    SCOPED_TRACE(key);
    TFakeUi ui;
    const TPackOutcome r = RunPack(ui, {"/B" + base, "/Sqx30", key});
    EXPECT_EQ(r.code, TExitCode::Error);
    EXPECT_EQ(r.status, tools::kMsgWrongKeyWord);
  }
  TFakeUi ui;
  const TPackOutcome r = RunPack(ui, {"/B" + base, "/Sqx30", "/KSecret key"});
  EXPECT_EQ(r.code, TExitCode::Success) << r.status;
  std::unique_ptr<tools::TToolBase> b = tools::OpenReadOnly(base, "Secret key");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->HasCodedStrings());
  b->EndWork(false);
}

}  // namespace
}  // namespace qxtest
