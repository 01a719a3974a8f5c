// The storecopy program itself: in batch mode, and with its window under the offscreen platform
// answering its dialogs from a script.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/tools/store_fixture.h"
#include "tools/common/qxb_kw.h"

namespace qxtest {
namespace {

class StoreCopyProgramTest : public TCopyPairTest {
 protected:
  // Runs the program with `env` and `input` on standard input; its exit code.
  int Run(const std::string& env, const std::string& args, const std::string& input) {
    std::ofstream(dir_.File("in.txt")) << input;
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + QX_STORECOPY_PROGRAM +
                            " " + args + " < " + dir_.File("in.txt") + " 2> " + dir_.File("err.txt");
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Err() {
    std::ifstream in(dir_.File("err.txt"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string Args() const { return "/1\"" + src_ + "\" /2\"" + dst_ + "\""; }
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
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    setenv("QX_BATCH", "1", 1);
    const std::string a1 = "/1" + src_, a2 = "/2" + dst_;
    execl(QX_STORECOPY_PROGRAM, "storecopy", a1.c_str(), a2.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the program waits for the keyword
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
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

}  // namespace
}  // namespace qxtest
