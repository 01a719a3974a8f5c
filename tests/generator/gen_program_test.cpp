// The real qx30_gen in batch mode: success on sample 1, a database that cannot be opened, a
// cycle among initial values, an output file that cannot be written, an explicit options file,
// and SIGINT.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/generator/gen_fixture.h"
#include "tests/tools/program_run.h"

namespace {

namespace fs = std::filesystem;
using qxtest::GenTest;

class ProgramTest : public GenTest {
 protected:
  void SetUp() override {
    GenTest::SetUp();
    fs::create_directory(config_);
  }
  // Saves the project and runs the program on it (or on `file`); the exit code.
  int RunOn(const std::string& file, const std::string& env = "QX_BATCH=1") {
    if (open_) {
      EXPECT_TRUE(db_.EndWork(true));
      open_ = false;
    }
    return run_.Run("QX_CONFIG_HOME=" + config_ + " " + env, file + " no", "");
  }
  int Run(const std::string& env = "QX_BATCH=1") { return RunOn(file_, env); }
  void TearDown() override {
    if (!open_) db_.StartWork(file_, "");  // for the fixture's closing
    GenTest::TearDown();
  }

  qxtest::TTempDir runDir_;  // standard input and error of the runs, and the user's settings
  std::string config_ = runDir_.File("config");
  qxtest::TProgramRun run_{runDir_, QX_GEN_PROGRAM};
  bool open_ = true;
};

TEST_F(ProgramTest, BouncingBallSucceeds) {
  BuildBouncingBall();
  EXPECT_EQ(Run(), 0) << run_.Err();
  EXPECT_EQ(run_.Err(), "");
  for (const char* name : {"common.pas", "model.dpr", "t__bench.pas"}) EXPECT_TRUE(Written(name));
}

TEST_F(ProgramTest, WindowClosesItselfWhenDone) {
  BuildBouncingBall();
  EXPECT_EQ(Run("QT_QPA_PLATFORM=offscreen"), 0) << run_.Err();
  for (const char* name : {"common.pas", "model.dpr", "t__bench.pas"}) EXPECT_TRUE(Written(name));
}

TEST_F(ProgramTest, DatabaseThatCannotBeOpenedIsAnError) {
  EXPECT_EQ(RunOn(dir_.File("nothere.qxb")), 1);
  EXPECT_NE(run_.Err().find("nothere.qxb:1:1: Project database cannot be opened"), std::string::npos)
      << run_.Err();
  std::ofstream(dir_.File("junk.qxb")) << "not a database";
  EXPECT_EQ(RunOn(dir_.File("junk.qxb")), 1);
  EXPECT_NE(run_.Err().find("Project database cannot be opened"), std::string::npos);
  EXPECT_EQ(RunOn("''"), 1);
  EXPECT_NE(run_.Err().find("qx30_gen:1:1: Project database cannot be opened"), std::string::npos)
      << run_.Err();
}

TEST_F(ProgramTest, InitialValueCycleEndsWithInternalError004) {
  ProjectConstant("b: double := 1.0;");
  ProjectConstant("a: double := b;");
  {
    auto b = Load<model::TConstant>(generator::ListObjects(*db_.CNL)[0]->Id());
    model::TprjVarProc vp(db_);
    b->InitValue = Expr("a", vp);
    b->Store();
  }
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(run_.Err(), file_ + ":1:1: Internal error 004\n");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
}

TEST_F(ProgramTest, UnwritableOutputFileIsAnError) {
  BuildBouncingBall();
  fs::create_directory(dir_.File("common.pas"));  // a folder where the unit must go
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(run_.Err(), file_ + ":1:1: Error while PAS unit opening\n");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"common.pas"});
  EXPECT_TRUE(fs::is_directory(dir_.File("common.pas")));
}

TEST_F(ProgramTest, OptionsComeFromTheLastProjectOrAnExplicitFile) {
  BuildBouncingBall();
  // The registry's last project names the options file "<project>.ini".
  std::ofstream(dir_.File("last.ini")) << "[GENERAL]\nModelType=1\n";
  std::ofstream(config_ + "/qx30.conf") << "[SOFTWARE\\dranet\\qx30]\nPRJ=" + dir_.File("last.qxp") + "\n";
  EXPECT_EQ(Run(), 0) << run_.Err();
  EXPECT_TRUE(Written("qxs_hmod.dpr"));
  EXPECT_FALSE(Written("model.dpr"));
  fs::remove(dir_.File("qxs_hmod.dpr"));
  // The explicit file wins.
  std::ofstream(dir_.File("batch.ini")) << "[GENERAL]\nModelType=2\nCheckBounds=0\n";
  EXPECT_EQ(Run("QX_BATCH=1 QX30_GEN_OPTIONS=" + dir_.File("batch.ini")), 0) << run_.Err();
  EXPECT_FALSE(Written("qxs_hmod.dpr"));
  EXPECT_FALSE(Written("model.dpr"));
  EXPECT_NE(Read("common.pas").find("qx_pdf.M_Checking:=false;"), std::string::npos);
}

// True once `pid` has its SIGINT handler installed.
bool InterruptCaught(pid_t pid) {
  for (int i = 0; i < 20000; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0 &&
          (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

TEST_F(ProgramTest, InterruptCancelsWithExitCode2) {
  // Enough routines that the run is still going when the signal comes.
  for (int i = 0; i < 300; ++i) {
    AddProjectFunction("f" + std::to_string(i), {{"x", 1}}, 1, {{"y", 1}},
                       "y := x*x + 1; for i in 1..3 loop y := y + i; end loop; return y;");
  }
  ASSERT_TRUE(db_.EndWork(true));
  open_ = false;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QX_BATCH", "1", 1);
    setenv("QX_CONFIG_HOME", config_.c_str(), 1);
    execl(QX_GEN_PROGRAM, QX_GEN_PROGRAM, file_.c_str(), "no", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(InterruptCaught(pid));
  kill(pid, SIGSTOP);
  kill(pid, SIGINT);
  kill(pid, SIGCONT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  for (const std::string& f : OutputFiles()) {
    EXPECT_EQ(f, "common.pas");  // whole files only
  }
}

}  // namespace
