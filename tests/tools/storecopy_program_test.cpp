// The storecopy program itself: in batch mode, and with its window under the offscreen platform
// answering its dialogs from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tools/program_run.h"
#include "tests/tools/storepack_fixture.h"
#include "tests/tools/store_fixture.h"
#include "tools/check/qxcheck.h"
#include "tools/common/qxb_kw.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;

class StoreCopyProgramTest : public TCopyPairTest {
 protected:
  int Run(const std::string& env, const std::string& args, const std::string& input) {
    return program_.Run(env, args, input);
  }
  std::string Err() const { return program_.Err(); }
  std::string Args() const { return "/1\"" + src_ + "\" /2\"" + dst_ + "\""; }

  TProgramRun program_{dir_, QX_STORECOPY_PROGRAM};
};

TEST_F(StoreCopyProgramTest, BatchModeCopiesWithTheAnswerFromStandardInput) {
  EXPECT_EQ(Run("QX_BATCH=1", Args(), "yes\n"), 0) << Err();
  EXPECT_NE(Err().find(dst_ + ":1:1: Class TGone - no analogue"), std::string::npos) << Err();
  EXPECT_NE(Err().find("Successful copying"), std::string::npos);
}

class StoreCopyProgramCodedTest : public StoreCopyProgramTest {
 protected:
  std::string SourceKeyWord() const override { return "Secret key"; }
};

TEST_F(StoreCopyProgramCodedTest, KeyWordFromStandardInputWithKDash) {
  EXPECT_EQ(Run("QX_BATCH=1", Args() + " /K-", "Secret key\nyes\n"), 0) << Err();
  EXPECT_EQ(Err().find("Secret key"), std::string::npos) << "the keyword is never shown";
}

TEST_F(StoreCopyProgramCodedTest, KeyWordFromTheDialogsKeyFile) {
  std::ofstream(dir_.File("key")) << tools::EncodeKeyFileLine("Secret key") << "\n";
  std::ofstream(dir_.File("script")) << "keyfile " << dir_.File("") << "\ncontinue yes\n";
  EXPECT_EQ(Run("QT_QPA_PLATFORM=offscreen QX_UI_SCRIPT=" + dir_.File("script"), Args(), ""), 0)
      << Err();
}

TEST_F(StoreCopyProgramCodedTest, BatchModeInterruptedWhileWaitingForTheKeyWord) {
  const std::vector<char> before = FileBytes(dst_);
  EXPECT_EQ(program_.InterruptWhileWaiting({"/1" + src_, "/2" + dst_}), 2);
  EXPECT_EQ(FileBytes(dst_), before);
}

// The structures differ (a class without analogue): without an answer nobody stopped the copy, and
// the message says why no copy was made; "no" is the user's own stop.
TEST_F(StoreCopyProgramTest, BatchModeWithoutAnAnswerStopsAndKeepsTheDestination) {
  const std::vector<char> before = FileBytes(dst_);
  EXPECT_EQ(Run("QX_BATCH=1", Args(), ""), 1);
  EXPECT_NE(Err().find("Do you want to continue ?"), std::string::npos) << Err();
  EXPECT_EQ(Err().find("Copying terminated by user"), std::string::npos) << Err();
  EXPECT_NE(Err().find("The data structures differ in items that cannot be copied, and no answer "
                       "came to go on: no copy was made"),
            std::string::npos)
      << Err();
  EXPECT_EQ(FileBytes(dst_), before);
  EXPECT_EQ(Run("QX_BATCH=1", Args(), "no\n"), 1);
  EXPECT_NE(Err().find("Copying terminated by user"), std::string::npos) << Err();
  EXPECT_EQ(FileBytes(dst_), before);
}

// Stray undo files beside the source: whole records of a page's size, a page number and then any
// bytes. The source is never changed: such a file cannot be its undo file, so the copy is refused
// with the kernel's message and its cause, and neither file is touched. An undo file a crashed
// writer left is read with the source (the copy holds the last save), and stays as it is.
TEST_F(StoreCopyProgramTest, TheSourceAndAnUndoFileBesideItAreNeverChanged) {
  constexpr std::size_t kPage = 32768;
  auto record = [](std::uint32_t page) {
    std::vector<char> r(kPage);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(3 + i * 13);
    r[0] = static_cast<char>(page);
    r[1] = static_cast<char>(page >> 8);
    return r;
  };
  const std::string undo = src_ + ".und";
  const std::vector<char> source = FileBytes(src_), dest = FileBytes(dst_);
  for (const auto& [page, cause] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, "its record 1 (page 1) does not read as a page"},
           {30000, "its record 1 names page 30000, but the base held"}}) {
    SCOPED_TRACE(page);
    const std::vector<char> stray = record(page);
    std::ofstream(undo, std::ios::binary).write(stray.data(), static_cast<std::streamsize>(kPage));
    EXPECT_EQ(Run("QX_BATCH=1", Args(), "yes\n"), 1) << Err();
    EXPECT_NE(Err().find("Error on opening of the source data base: The undo file " + undo),
              std::string::npos)
        << Err();
    EXPECT_NE(Err().find(cause), std::string::npos) << Err();
    EXPECT_NE(Err().find("Both files are kept as they are"), std::string::npos) << Err();
    EXPECT_EQ(FileBytes(src_), source);
    EXPECT_EQ(FileBytes(undo), stray);
    EXPECT_EQ(FileBytes(dst_), dest);
  }
  fs::remove(undo);
  ASSERT_NO_FATAL_FAILURE(SaveLaterChange(src_, SourceKeyWord()));
  ASSERT_NO_FATAL_FAILURE(LeaveUndoFile(src_, source));
  const std::vector<char> crashed = FileBytes(src_), crashedUndo = FileBytes(undo);
  EXPECT_EQ(Run("QX_BATCH=1", Args(), "yes\n"), 0) << Err();
  EXPECT_EQ(FileBytes(src_), crashed);
  EXPECT_EQ(FileBytes(undo), crashedUndo);
  core::TQXBase d;
  ASSERT_TRUE(d.StartWork(dst_, DestKeyWord()));
  core::TObjId later = core::NilObjId;
  EXPECT_FALSE(d.FindGlobalObject("Later", later)) << "the source as it was last saved";
  d.EndWork(false);
}

// A record of the source whose head cell was damaged (it is of no kind, or reads as a free cell):
// the copy would silently lose it and what only it held, so it is refused, naming the cell.
TEST_F(StoreCopyProgramTest, ARecordLostToDamageFailsTheCopy) {
  core::TObjId point = core::NilObjId;
  {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(src_, SourceKeyWord()));
    ASSERT_TRUE(b.FindGlobalObject("Point", point));
    b.EndWork(false);
  }
  const std::vector<char> source = FileBytes(src_), dest = FileBytes(dst_);
  const std::size_t head = ((point & 0xFFFF) - 1) * 32768 + 18 + ((point >> 16) - 1) * 25;
  const std::string cell =
      "(" + std::to_string(point & 0xFFFF) + "," + std::to_string(point >> 16) + ")";
  for (const char type : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(type));
    std::vector<char> damaged = source;
    damaged[head + 5] = type;
    std::ofstream(src_, std::ios::binary | std::ios::trunc)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    // The checker names the cell, or its continuation that no record leads to any more; the copy
    // is refused with the checker's first problem.
    std::istringstream none;
    std::string line;
    ASSERT_EQ(tools::RunCheck({"/B" + src_}, none, line), tools::kCheckDamaged) << line;
    const std::string next =
        "(" + std::to_string(point & 0xFFFF) + "," + std::to_string((point >> 16) + 1) + ")";
    EXPECT_TRUE(line.find(cell) != std::string::npos || line.find(next) != std::string::npos)
        << line;
    const std::string message = "Invalid internal structure of the source DB: " +
                                line.substr(line.find("first: ") + 7);
    EXPECT_EQ(Run("QX_BATCH=1", Args(), "yes\n"), 1) << Err();
    EXPECT_NE(Err().find(message.substr(0, message.find(" (and "))), std::string::npos) << Err();
    EXPECT_EQ(Err().find("Successful copying"), std::string::npos) << Err();
    EXPECT_EQ(FileBytes(dst_), dest);
  }
}

// A point of the list "Cloud", which no dictionary field describes, whose head cell took the type
// of a value (a text, a byte block, a long or a short string), its chain still of a model object:
// no copied record names it, and the copy's walk over the records took it for no model object, so
// the copy succeeded one record short. It is refused with the kernel's error at the cell, as the
// compression refuses it, and neither base changes.
TEST_F(StoreCopyProgramTest, AModelObjectWhoseHeadTookAValuesTypeFailsTheCopy) {
  ASSERT_NO_FATAL_FAILURE(BuildFragmentedBase(src_, 30));
  core::TObjId point = core::NilObjId;
  {
    core::TQXBase b;
    ASSERT_TRUE(b.StartWork(src_, SourceKeyWord()));
    core::TObjId cloud = core::NilObjId;
    ASSERT_TRUE(b.FindGlobalObject("Cloud", cloud));
    core::TQXBPtr<core::TqxbList> list = core::MakeQXBObj<core::TqxbList>(&b);
    list->SetId(cloud);
    list->Load();
    list->Seek(1);
    point = list->CurrentItemId();
    ASSERT_EQ(b.GetObjType(point) & 0x1F, core::otUserObject);
    ASSERT_GT(b.GetObjLength(point), 16) << "a point of more than one cell";
    b.EndWork(false);
  }
  const std::vector<char> source = FileBytes(src_), dest = FileBytes(dst_);
  const std::size_t head = ((point & 0xFFFF) - 1) * 32768 + 18 + ((point >> 16) - 1) * 25;
  const std::string cell =
      "(" + std::to_string(point & 0xFFFF) + "," + std::to_string(point >> 16) + ")";
  for (const std::uint8_t type : {core::otSMemo, core::otAMemo, core::otString, core::otChStr}) {
    SCOPED_TRACE(static_cast<int>(type));
    std::vector<char> damaged = source;
    damaged[head + 5] = static_cast<char>((damaged[head + 5] & 0xE0) | type);
    std::ofstream(src_, std::ios::binary | std::ios::trunc)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    std::ofstream(dst_, std::ios::binary | std::ios::trunc)
        .write(dest.data(), static_cast<std::streamsize>(dest.size()));
    EXPECT_EQ(Run("QX_BATCH=1", Args(), "yes\n"), 1) << Err();
    EXPECT_NE(Err().find("Invalid internal structure of the source DB: " + cell +
                         ": a cell of its chain is of another record type or free"),
              std::string::npos)
        << Err();
    EXPECT_EQ(Err().find("Successful copying"), std::string::npos) << Err();
    EXPECT_EQ(FileBytes(dst_), dest);
    EXPECT_EQ(FileBytes(src_), damaged);
  }
}

TEST_F(StoreCopyProgramTest, BatchModeBadArgument) {
  EXPECT_EQ(Run("QX_BATCH=1", "/1" + src_ + " /2" + dir_.File("none.qxb"), ""), 1);
  EXPECT_NE(Err().find("Invalid path to destination data base"), std::string::npos) << Err();
}

TEST_F(StoreCopyProgramTest, WindowUnderTheOffscreenPlatformWithAScript) {
  std::ofstream(dir_.File("script")) << "continue yes\n";
  EXPECT_EQ(Run("QT_QPA_PLATFORM=offscreen QX_UI_SCRIPT=" + dir_.File("script"), Args(), ""), 0)
      << Err();
  EXPECT_NE(Err().find("status: Successful copying"), std::string::npos) << Err();
}

TEST_F(StoreCopyProgramTest, WindowCancelledDuringTheCopy) {
  const std::vector<char> before = FileBytes(dst_);
  std::ofstream(dir_.File("script")) << "continue yes\ncancel-at 6\n";
  EXPECT_EQ(Run("QT_QPA_PLATFORM=offscreen QX_UI_SCRIPT=" + dir_.File("script"), Args(), ""), 1)
      << Err();
  EXPECT_NE(Err().find("status: Copying terminated by user"), std::string::npos) << Err();
  EXPECT_EQ(FileBytes(dst_), before);
}

TEST_F(StoreCopyProgramTest, WindowAsksForTheKeyWordOfACodedSource) {
  {
    core::TQXBase b;
    b.SetKeyWord("secret");
    ASSERT_TRUE(b.CreateBase(src_, "", 2));
  }
  std::ofstream(dir_.File("script")) << "keyfile " << dir_.File("") << "\n";
  // No key file on that volume: the message, the dialog stays, and the script ends it by Cancel.
  EXPECT_EQ(Run("QT_QPA_PLATFORM=offscreen QX_UI_SCRIPT=" + dir_.File("script"), Args(), ""), 1);
  EXPECT_NE(Err().find("status: Copying terminated by user"), std::string::npos) << Err();
}

// A limit on the size of files makes the working copy's writes fail: the copy ends with the cause
// on standard error, instead of the signal ending the process; the destination stays and no work
// file is left.
TEST_F(StoreCopyProgramTest, AFileSizeLimitFailsTheCopyWithAMessage) {
  ASSERT_NO_FATAL_FAILURE(BuildFragmentedBase(src_, 3000));
  const std::vector<char> before = FileBytes(dst_);
  ASSERT_EQ(before.size(), 65536u);
  std::ofstream(dir_.File("in.txt")) << "yes\n";
  int signal = -1;
  const int code = RunChild(QX_STORECOPY_PROGRAM, {"/1" + src_, "/2" + dst_}, dir_.File("in.txt"),
                            dir_.File("err.txt"), before.size() + 1000, &signal);
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(code, 1) << Err();
  EXPECT_NE(Err().find("File too large"), std::string::npos) << Err();
  EXPECT_EQ(FileBytes(dst_), before);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
    left.push_back(e.path().filename());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dst.qxb", "err.txt", "in.txt", "src.qxb"}));
}

}  // namespace
}  // namespace qxtest
