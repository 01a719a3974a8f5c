// The program qx30 under the offscreen platform, driven by its answer script down the Model menu:
// the demonstration project is built and run and its completion message gives Build and Run back
// with the results written; a model whose guard fails at run time shows the run-time error and
// gives Build and Run back; Stop ends a model that would run for hours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/shell/shell_test_files.h"

namespace {

namespace fs = std::filesystem;

#define REQUIRE_FPC()                                                        \
  if (std::system("command -v fpc > /dev/null 2>&1") != 0) GTEST_SKIP() << "fpc not installed"

std::string Probe(const std::string& chart, const std::string& states, const std::string& body) {
  return "project Probe is\n  import SysLib;\n\n  device class Probe is\n    state\n" + states +
         "    behavior\n      continuous behavior class Move is\n      body\n" + body +
         "      end Move;\n      bchart class main extends super.main is\n      body\n"
         "        node Running do Move;\n        transition Start from Init to Running;\n" +
         chart + "      end main;\n  end Probe;\n\n  structure\n    static p1: Probe;\n\nend Probe;\n";
}

class Qx30BuildRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir_.File("cfg").c_str(), 0700);
    mkdir(dir_.File("tmp").c_str(), 0700);
  }
  std::string Read(const std::string& name) { return dir_.Read(name); }
  // `text` compiled into "p.qxl.qxb" with "model.ini" beside it (the model settings the project
  // starts with).
  void Project(const std::string& text, const std::string& settings) {
    ASSERT_EQ(qxtest::CompileQxl(dir_, text), 0) << Read("qxlc.err");
    dir_.Write("model.ini", settings);
  }
  // The demonstration project's text as the project, with `settings`.
  void DemoProject(const std::string& settings) {
    std::ifstream in(QX_DEMO_TEXT);
    std::stringstream text;
    text << in.rdbuf();
    Project(text.str(), settings);
  }
  // Runs qx30 on the project with the script; its exit code; stdout in "out", stderr in "err".
  int Run(const std::string& script) {
    dir_.Write("script", script);
    const std::string cmd = "cd '" + dir_.Path() + "' && env -u DISPLAY QT_QPA_PLATFORM=offscreen" +
                            " TMPDIR='" + dir_.File("tmp") + "' QX_CONFIG_HOME='" +
                            dir_.File("cfg") + "' QX_UI_SCRIPT='" + dir_.File("script") +
                            "' QX_BATCH=1 QX_SYS='" + fs::path(QX_LIB_DIR).parent_path().string() +
                            "' QX_SCREENS='" + QX_SCREENS_DIR + "' timeout -s KILL 240 " +
                            QX_QX30_PROGRAM + " '" + dir_.File("p.qxl.qxb") + "' > out 2> err";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The script's lines of stdout ("wait: ..." and the command states), without what the child
  // programs wrote there.
  std::string Steps() {
    std::istringstream in(Read("out"));
    std::string line, steps;
    while (std::getline(in, line))
      if (line.rfind("wait: ", 0) == 0 || line.rfind("cmBuild ", 0) == 0) steps += line + "\n";
    return steps;
  }
  // The rows of the results file (the header not counted) and its last row.
  int Rows(std::string* last = nullptr) {
    std::istringstream in(Read("Tmp/model.csv"));
    std::string line;
    int n = -1;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      ++n;
      if (last != nullptr) *last = line;
    }
    return n;
  }

  qxtest::TFilesDir dir_;
};

TEST_F(Qx30BuildRunTest, TheDemonstrationProjectIsBuiltAndRunToItsEnd) {
  REQUIRE_FPC();
  DemoProject("EndTime=2\nOutputStep=0.5\n");
  ASSERT_EQ(Run("do state cmBuild cmRun cmStop\n"
                "do cmBuild\nbox Ok Successful compilation\n"
                "do state cmBuild cmRun cmStop\n"
                "do cmRun\ndo wait cmRun\n"
                "do state cmBuild cmRun cmStop\n"),
            0)
      << Read("err");
  EXPECT_EQ(Steps(),
            "cmBuild on cmRun on cmStop off\n"
            "cmBuild on cmRun on cmStop off\n"
            "wait: cmRun on\n"
            "cmBuild on cmRun on cmStop off\n")
      << Read("err");
  std::string last;
  EXPECT_GE(Rows(&last), 5) << Read("Tmp/model.csv");
  EXPECT_EQ(last.rfind("2,", 0), 0u) << last;
  EXPECT_EQ(Read("Tmp/model.csv").rfind("time,b1.y,b1.En,", 0), 0u);
  // The Build command keeps the sources and the rerun script; the Run found the model built.
  EXPECT_TRUE(platform::FileExists(dir_.File("Tmp/model.dpr")));
  EXPECT_TRUE(platform::FileExists(dir_.File("Tmp/dcc.sh")));
}

// With the project option "IQXSAuto" the program names the automation units, and Build and Run
// go as without it; the model program, asked to register as an automation server, says that this
// platform has none and ends with 1; Close keeps the model programs in the model folder.
TEST_F(Qx30BuildRunTest, TheAutomationOptionBuildsARunnableModelThatCloseKeeps) {
  REQUIRE_FPC();
  DemoProject("EndTime=1\nOutputStep=0.5\n");
  dir_.Write("p.qxl.ini", "[GENERAL]\nqxsAuto=1\n");
  ASSERT_EQ(Run("do cmBuild\nbox Ok Successful compilation\n"
                "do screen automation_option_built\n"
                "do cmRun\ndo wait cmRun\n"
                "do state cmBuild cmRun cmStop\n"
                "do cmCloseProject\n"),
            0)
      << Read("err");
  EXPECT_EQ(Steps(), "wait: cmRun on\ncmBuild on cmRun on cmStop off\n") << Read("err");
  EXPECT_NE(Read("Tmp/model.dpr").find(",qxsModel_TLB, qxs_auto"), std::string::npos);
  EXPECT_GE(Rows(), 2) << Read("Tmp/model.csv");
  ASSERT_TRUE(platform::FileExists(dir_.File("Tmp/model")));
  const std::string cmd = "'" + dir_.File("Tmp/model") + "' /R+ > '" + dir_.File("reg.out") +
                          "' 2> '" + dir_.File("reg.err") + "'";
  const int status = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_NE(Read("reg.err").find("registration as an automation server is not available"),
            std::string::npos)
      << Read("reg.err");
}

TEST_F(Qx30BuildRunTest, AFailingGuardShowsTheRunTimeErrorAndGivesBuildAndRunBack) {
  REQUIRE_FPC();
  Project(Probe("        transition Boom from Running to Running when x >= 1.0 guard 1.0 / n > 0.0;\n",
                "      x: double := 0.0;\n      n: double := 0.0;\n",
                "        d( x )/dt = 1.0;\n"),
          "EndTime=3\nOutputStep=0.25\n");
  // The model reports the end of its run before its process ends with the error: the script
  // waits for both.
  ASSERT_EQ(Run("do cmRun\ndo wait cmRun\ndo wait model\nbox Ok Model run-time error\n"
                "do state cmBuild cmRun cmStop\n"),
            0)
      << Read("err");
  EXPECT_EQ(Steps(), "wait: cmRun on\nwait: model ended\ncmBuild on cmRun on cmStop off\n")
      << Read("err");
  const std::string err = Read("err");
  EXPECT_NE(err.find("box: Model run-time error: model: run-time error at t=1"), std::string::npos)
      << err;
  EXPECT_NE(err.find("guard of transition p1.main.Boom"), std::string::npos) << err;
  EXPECT_EQ(Rows(), 6) << Read("Tmp/model.csv");  // 0 .. 1 every 0.25 and the row before the event
  // Run built the model for itself and kept only the product, which the close at exit removed
  // (the project does not keep its model programs).
  EXPECT_FALSE(platform::FileExists(dir_.File("Tmp/model")));
  EXPECT_FALSE(platform::FileExists(dir_.File("Tmp/model.dpr")));
  EXPECT_TRUE(platform::FileExists(dir_.File("Tmp/model.csv")));
}

// The process ids whose program is `exe`.
std::vector<int> ProcessesOf(const std::string& exe) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec2;
    const fs::path target = fs::read_symlink(e.path() / "exe", ec2);
    if (!ec2 && target.string() == exe) pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST_F(Qx30BuildRunTest, StopEndsAModelThatRunsForHours) {
  REQUIRE_FPC();
  // An oscillator integrated to t = 1e9 takes far longer than the test.
  Project(Probe("", "      x: double := 1.0;\n      v: double := 0.0;\n",
                "        d( x )/dt = v;\n        d( v )/dt = -x;\n"),
          "EndTime=1e9\nOutputStep=50\n");
  const std::string model = dir_.File("Tmp/model");
  std::atomic<bool> ended = false;
  int code = -1;
  std::thread program([&] {
    code = Run("do cmRun\ndo sleep 1500\ndo state cmBuild cmRun cmStop\n"
               "do screen main_window_model_running\n"
               "do cmStop\ndo state cmBuild cmRun cmStop\ndo sleep 4000\n");
    ended = true;
  });
  // The model appears, then goes while the workbench still runs (it sleeps 4 s after Stop).
  bool seen = false, gone = false;
  while (!ended && !gone) {
    const bool now = !ProcessesOf(model).empty();
    seen = seen || now;
    gone = seen && !now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool goneBeforeExit = gone && !ended;
  program.join();
  ASSERT_EQ(code, 0) << Read("err");
  EXPECT_TRUE(seen);
  EXPECT_TRUE(goneBeforeExit);
  EXPECT_EQ(Steps(), "cmBuild off cmRun off cmStop on\ncmBuild on cmRun on cmStop off\n")
      << Read("err");
  EXPECT_TRUE(ProcessesOf(model).empty());
}

}  // namespace
