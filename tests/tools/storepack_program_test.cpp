// The storepack program itself: in batch mode, and with its window under the offscreen platform
// answering its dialogs from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/tools/program_run.h"
#include "tests/tools/store_fixture.h"
#include "tests/tools/storepack_fixture.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class StorePackProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.File("my prj.qxb");
    ASSERT_NO_FATAL_FAILURE(BuildFragmentedBase(base_, 300, KeyWord()));
    original_ = FileBytes(base_);
  }
  virtual std::string KeyWord() const { return ""; }
  int Run(const std::string& env, const std::string& args, const std::string& input) {
    return program_.Run(env, args, input);
  }
  std::string Err() const { return program_.Err(); }
  int Window(const std::string& script, const std::string& args) {
    std::ofstream(dir_.File("script")) << script;
    return Run("QT_QPA_PLATFORM=offscreen QX_UI_SCRIPT=" + dir_.File("script"), args, "");
  }
  std::string Quoted() const { return "\"/B" + base_ + "\""; }
  bool Has(const std::string& text) { return Err().find(text) != std::string::npos; }

  TTempDir dir_;
  TProgramRun program_{dir_, QX_STOREPACK_PROGRAM};
  std::string base_;
  std::vector<char> original_;
};

TEST_F(StorePackProgramTest, BatchModePacksAsTheWorkbenchStartsIt) {
  EXPECT_EQ(Run("QX_BATCH=1", Quoted() + " /H /Sqx30", ""), 0) << Err();
  EXPECT_TRUE(Has(base_ + ":1:1: Successful compressing")) << Err();
  EXPECT_EQ(FileBytes(dir_.File("my prj.bak")), original_);
}

// The path read from standard input heads the messages as a /B path does.
// Stray undo files beside the base: whole records of a page's size, a page number and then any
// bytes. None can be the base's own, so the base is refused with the kernel's message and its
// cause; neither file is changed, no backup is made. Beside it an undo file that a crashed writer
// left: the base is packed as it was last saved, and the old file with its undo file becomes the
// backup, which opens at that save too.
TEST_F(StorePackProgramTest, AStrayUndoFileIsRefusedAndARealOneGoesWithTheBackup) {
  constexpr std::size_t kPage = 32768;
  auto record = [](std::uint32_t page, char fill) {
    std::vector<char> r(kPage);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(fill + i * 7);
    r[0] = static_cast<char>(page);
    r[1] = static_cast<char>(page >> 8);
    return r;
  };
  const std::string undo = base_ + ".und";
  for (const auto& [page, cause] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, "its record 1 (page 1) does not read as a page"},
           {30000, "its record 1 names page 30000, but the base held"}}) {
    SCOPED_TRACE(page);
    const std::vector<char> stray = record(page, 'x');
    std::ofstream(undo, std::ios::binary).write(stray.data(), static_cast<std::streamsize>(kPage));
    EXPECT_EQ(Run("QX_BATCH=1", Quoted() + " /Sqx30", ""), 1) << Err();
    EXPECT_TRUE(Has("Unsuccessful data base loading: The undo file " + undo)) << Err();
    EXPECT_TRUE(Has(cause)) << Err();
    EXPECT_TRUE(Has("Both files are kept as they are")) << Err();
    EXPECT_EQ(FileBytes(base_), original_);
    EXPECT_EQ(FileBytes(undo), stray);
    EXPECT_FALSE(fs::exists(dir_.File("my prj.bak")));
  }
  fs::remove(undo);
  // A crashed writer's undo file.
  ASSERT_NO_FATAL_FAILURE(SaveLaterChange(base_, KeyWord()));
  ASSERT_NO_FATAL_FAILURE(LeaveUndoFile(base_, original_));
  const std::vector<char> crashed = FileBytes(base_), crashedUndo = FileBytes(undo);
  EXPECT_EQ(Run("QX_BATCH=1", Quoted() + " /Sqx30", ""), 0) << Err();
  EXPECT_FALSE(fs::exists(undo));
  EXPECT_EQ(FileBytes(dir_.File("my prj.bak")), crashed);
  EXPECT_EQ(FileBytes(dir_.File("my prj.bak.und")), crashedUndo);
  for (const std::string& file : {base_, dir_.File("my prj.bak")}) {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(file, KeyWord())) << file;
    core::TObjId later = core::NilObjId;
    EXPECT_FALSE(b.FindGlobalObject("Later", later)) << file << ": the base as it was last saved";
    EXPECT_TRUE(b.FindGlobalObject("Cloud", later)) << file;
    b.EndWork(false);
  }
}

// A base whose name is as long as a file name may be but for the undo file's extension: the work
// files take shorter names, and the base is packed.
TEST_F(StorePackProgramTest, ABaseWithALongNameIsPacked) {
  const std::string name = std::string(246, 'n') + ".qxb";
  const std::string base = dir_.File(name);
  fs::rename(base_, base);
  EXPECT_EQ(Run("QX_BATCH=1", "\"/B" + base + "\" /Sqx30", ""), 0) << Err();
  EXPECT_TRUE(Has("Successful compressing")) << Err();
  EXPECT_EQ(FileBytes(fs::path(base).replace_extension(".bak").string()), original_);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"err.txt", "in.txt", std::string(246, 'n') + ".bak", name}));
}

TEST_F(StorePackProgramTest, BatchModeReadsThePathForTheParameterDialog) {
  EXPECT_EQ(Run("QX_BATCH=1", "", base_ + "\n"), 0) << Err();
  EXPECT_TRUE(fs::exists(dir_.File("my prj.bak")));
  EXPECT_TRUE(Has(base_ + ":1:1: Successful compressing")) << Err();
  EXPECT_FALSE(Has("storepack:1:1:")) << Err();
}

// Without /S the parameter dialog confirms a given /B as it stands: standard input is not read
// (empty here, or holding another path), and only a missing /B is read from it.
TEST_F(StorePackProgramTest, BatchModeTakesTheGivenPathWithoutTheCaller) {
  for (const std::string& input : {std::string(), dir_.File("other.qxb") + "\n"}) {
    SCOPED_TRACE(input);
    fs::remove(dir_.File("my prj.bak"));
    EXPECT_EQ(Run("QX_BATCH=1", Quoted(), input), 0) << Err();
    EXPECT_TRUE(Has(base_ + ":1:1: Successful compressing")) << Err();
    EXPECT_FALSE(Has("Invalid path to data base")) << Err();
    EXPECT_TRUE(fs::exists(dir_.File("my prj.bak")));
  }
}

TEST_F(StorePackProgramTest, BatchModeBadArguments) {
  struct TCase {
    std::string args, input, message;
  };
  const std::vector<TCase> cases = {
      {"", "", "storepack:1:1: Invalid path to data base"},
      {"/B" + dir_.File("none.qxb") + " /S", "",
       "Compresiing can not start: Invalid path to data base"},
      {"\"/b" + base_ + "\" /Sqx30", "", "storepack: unknown switch \"/b"},
      {"/B /Sqx30", "", "Compresiing can not start: Invalid path to data base"},
      {Quoted() + " /S 1", "", "Invalid parameter: 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run("QX_BATCH=1", c.args, c.input), 1);
    EXPECT_TRUE(Has(c.message)) << Err();
  }
  EXPECT_EQ(FileBytes(base_), original_);
  EXPECT_FALSE(fs::exists(dir_.File("my prj.bak")));
  // A bad prefix is reported and the switch still read.
  EXPECT_EQ(Run("QX_BATCH=1", "\"xB" + base_ + "\" /Sqx30", ""), 0) << Err();
  EXPECT_TRUE(Has(":1:1: Invalid parameter")) << Err();
}

TEST_F(StorePackProgramTest, WindowPacksAndShowsTheOutcome) {
  EXPECT_EQ(Window("", Quoted() + " /Sqx30"), 0) << Err();
  EXPECT_TRUE(Has("status: Successful compressing")) << Err();
}

TEST_F(StorePackProgramTest, WindowParameterDialogFromTheScript) {
  EXPECT_EQ(Window("path " + base_ + "\n", ""), 0) << Err();
  EXPECT_TRUE(fs::exists(dir_.File("my prj.bak")));
  fs::remove(dir_.File("my prj.bak"));
  const std::vector<char> packed = FileBytes(base_);
  EXPECT_EQ(Window("", Quoted()), 2) << "the dialog cancelled: " << Err();
  EXPECT_EQ(FileBytes(base_), packed);
  EXPECT_FALSE(fs::exists(dir_.File("my prj.bak")));
}

TEST_F(StorePackProgramTest, WindowCancelledDuringTheRun) {
  EXPECT_EQ(Window("cancel-at 8\n", Quoted() + " /Sqx30"), 2) << Err();
  EXPECT_TRUE(Has("status: Compressing terminated by user")) << Err();
  EXPECT_EQ(FileBytes(base_), original_);
  EXPECT_FALSE(fs::exists(dir_.File("my prj.bak")));
}

TEST_F(StorePackProgramTest, WindowDamagedBase) {
  std::ofstream(base_, std::ios::trunc) << "truncated";
  EXPECT_EQ(Window("", Quoted() + " /Sqx30"), 1) << Err();
  EXPECT_TRUE(Has("status: Unsuccessful data base loading")) << Err();
  EXPECT_TRUE(Has("warning box: Compresiing can not start: Unsuccessful data base loading"))
      << Err();
}

class StorePackProgramCodedTest : public StorePackProgramTest {
 protected:
  std::string KeyWord() const override { return "Secret key"; }
};

TEST_F(StorePackProgramCodedTest, KeyWordFromStandardInputOrTheDialog) {
  EXPECT_EQ(Run("QX_BATCH=1", Quoted() + " /Sqx30 /K-", "Secret key\n"), 0) << Err();
  EXPECT_EQ(Err().find("Secret key"), std::string::npos) << "the keyword is never shown";
  EXPECT_EQ(Window("keyword Secret key\n", Quoted() + " /Sqx30"), 0) << Err();
}

// A coded base, no keyword on the command line and no line on standard input: refused with a
// line that says so, the base left as it was.
TEST_F(StorePackProgramCodedTest, BatchModeWithoutAKeyWordSaysSo) {
  EXPECT_EQ(Run("QX_BATCH=1", Quoted() + " /Sqx30", ""), 1) << Err();
  EXPECT_EQ(Err(), base_ + ":1:1: Compresiing can not start: no keyword given: compression "
                           "cancelled\n");
  EXPECT_EQ(FileBytes(base_), original_);
  EXPECT_FALSE(fs::exists(dir_.File("my prj.bak")));
}

TEST_F(StorePackProgramCodedTest, BatchModeInterruptedWhileWaitingForTheKeyWord) {
  EXPECT_EQ(program_.InterruptWhileWaiting({"/B" + base_, "/Sqx30"}), 2);
  EXPECT_EQ(FileBytes(base_), original_);
}

// A limit on the size of files makes the new base's writes fail: the run ends with the cause on
// standard error, instead of the signal ending the process; the base stays and no work file is
// left. The limit lets the new base be made (its undo file's header, one image and the commit
// record of its first save) and stops the copy.
TEST_F(StorePackProgramTest, AFileSizeLimitFailsTheRunWithAMessage) {
  ASSERT_NO_FATAL_FAILURE(BuildFragmentedBase(base_, 3000, KeyWord()));
  original_ = FileBytes(base_);
  int signal = -1;
  const int code = RunChild(QX_STOREPACK_PROGRAM, {"/B" + base_, "/Sqx30"}, "", dir_.File("err.txt"),
                            3 * 32768 + 1000, &signal);
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(code, 1) << Err();
  EXPECT_TRUE(Has("File too large")) << Err();
  EXPECT_TRUE(Has("Unsuccessful compressing")) << Err();
  EXPECT_EQ(FileBytes(base_), original_);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_.Path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "my prj.qxb"}));
}

}  // namespace
}  // namespace qxtest
