// The storecopy program itself: in batch mode, and with its window under the offscreen platform
// answering its dialogs from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/tools/program_run.h"
#include "tests/tools/storepack_fixture.h"
#include "tests/tools/store_fixture.h"
#include "tools/common/qxb_kw.h"

namespace qxtest {
namespace {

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

TEST_F(StoreCopyProgramTest, BatchModeWithoutAnAnswerStopsAndKeepsTheDestination) {
  const std::vector<char> before = FileBytes(dst_);
  EXPECT_EQ(Run("QX_BATCH=1", Args(), ""), 1);
  EXPECT_NE(Err().find("Copying terminated by user"), std::string::npos) << Err();
  EXPECT_EQ(FileBytes(dst_), before);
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
