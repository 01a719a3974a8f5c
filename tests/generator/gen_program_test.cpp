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

#include "generator/writers/gen_run.h"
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

// Help on stdout with exit 0; a switch, or no database, refused with exit 1 and the usage.
TEST_F(ProgramTest, HelpAndRefusedSwitchesGiveTheUsage) {
  const std::string out = runDir_.File("out.txt");
  for (const std::string args : {"--help", "-h", "x.qxb -h"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run_.Run("QX_BATCH=1", args + " > " + out, ""), 0);
    std::ifstream in(out);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.rfind("Usage: qx30_gen <database file> [yes]", 0), 0u) << text;
  }
  for (const std::string args : {"--verbose", "x.qxb -X", ""}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run_.Run("QX_BATCH=1", args, ""), 1);
    EXPECT_NE(run_.Err().find("\nUsage: qx30_gen <database file> [yes]"), std::string::npos)
        << run_.Err();
  }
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

// A cycle the checks before a build refuse is named as they name it, never as an internal error.
TEST_F(ProgramTest, InitialValueCycleEndsNamingTheVariablesOnIt) {
  ProjectConstant("b: double := 1.0;");
  ProjectConstant("a: double := b;");
  {
    auto b = Load<model::TConstant>(generator::ListObjects(*db_.CNL)[0]->Id());
    model::TprjVarProc vp(db_);
    b->InitValue = Expr("a", vp);
    b->Store();
  }
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(run_.Err(),
            file_ + ":1:1: Initial assingments consist a cycle: b => a (project constants)\n");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
}

// The local states of a chart likewise, with the chart and its class.
TEST_F(ProgramTest, ChartLocalsInitialisedFromEachOtherEndNamingTheirChart) {
  BuildBouncingBall();
  const core::TObjId chart = Class(ball_)->mainBC;
  {
    auto ch = Load<model::TBChart>(chart);
    AddVar<model::TState>(*ch->LocalVars, "a", model::kTypeDouble);
    AddVar<model::TState>(*ch->LocalVars, "b", model::kTypeDouble);
  }
  for (const auto& [name, value] : {std::pair{"a", "b"}, std::pair{"b", "a"}}) {
    auto var = Load<model::TPhaseVar>(Item(*Load<model::TBChart>(chart)->LocalVars, name));
    var->InitValue = BehaviourExpr(ball_, chart, value);
    var->Store();
  }
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(run_.Err(), file_ +
                            ":1:1: Initial assingments consist a cycle: a => b (local state "
                            "variables of chart \"main\" of class \"Ball\")\n");
  EXPECT_EQ(run_.Err().find("Internal error"), std::string::npos);
}

TEST_F(ProgramTest, UnwritableOutputFileIsAnError) {
  BuildBouncingBall();
  fs::create_directory(dir_.File("common.pas"));  // a folder where the unit must go
  EXPECT_EQ(Run(), 1);
  // The message names the unit that could not be written, and why.
  EXPECT_EQ(run_.Err(), file_ + ":1:1: Error while PAS unit opening: " + dir_.File("common.pas") +
                            ": Is a directory\n");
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

namespace {

TEST(GenRun, OnlyTheExactYesKeepsTheDialogOpen) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"p.qxb", "yes"}, true}, {{"p.qxb", "Yes"}, false}, {{"p.qxb", "YES"}, false},
      {{"p.qxb", "no"}, false}, {{"p.qxb"}, false},         {{}, false}};
  for (const auto& [args, keep] : cases) {
    generator::TGenRun run(args);
    EXPECT_EQ(run.KeepOpen(), keep) << (args.size() > 1 ? args[1] : "(none)");
  }
}

TEST(GenOptions, DefaultsAndValuesOfTheGeneralSection) {
  qxtest::TTempDir dir;
  const generator::TGenOptions none = generator::ReadGenOptions(dir.File("missing.ini"));
  EXPECT_TRUE(none.CheckBounds);
  EXPECT_TRUE(none.DebugInfo);
  EXPECT_FALSE(none.qxsAuto);
  EXPECT_EQ(none.ModelType, 0);
  std::ofstream(dir.File("p.ini")) << "[Other]\nModelType=5\n[general]\ncheckbounds=0\n"
                                      "DebugInfo=0\nqxsAuto=1\nModelType=1\n";
  const generator::TGenOptions set = generator::ReadGenOptions(dir.File("p.ini"));
  EXPECT_FALSE(set.CheckBounds);
  EXPECT_FALSE(set.DebugInfo);
  EXPECT_TRUE(set.qxsAuto);
  EXPECT_EQ(set.ModelType, 1);
}

// The bad inputs of the behaviour classes: exit 1 with the exact message, and no class unit
// written.
class BadBehaviourTest : public ProgramTest {
 protected:
  void ExpectRefused(const std::function<void(core::TObjId)>& build, const std::string& message) {
    SetProjectName("Bad");
    const core::TObjId cls = AddDeviceClass("Probe");
    build(cls);
    AddInstance(db_.PrjH->RootClass, "p", cls);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(run_.Err(), file_ + ":1:1: " + message + "\n");
    // The failing class's unit is not written.
    for (const std::string& n : OutputFiles()) EXPECT_NE(n.rfind("u_Probe_", 0), 0u) << n;
  }
  // Main chart with node A and transition T from A to A.
  core::TQXBPtr<model::TTransition> LoopTransition(core::TObjId cls, core::TObjId& chart) {
    chart = AddMainChart(cls, {"A"}, {"T"});
    auto ch = Load<model::TBChart>(chart);
    auto tr = Load<model::TTransition>(Item(*ch->Transitions, "T"));
    tr->Source = tr->Target = Item(*ch->NL, "A");
    return tr;
  }
};

TEST_F(BadBehaviourTest, IntegerGuard) {
  ExpectRefused(
      [&](core::TObjId cls) {
        ClassVar<model::TState>(cls, "SL", "n: integer := 0;");
        core::TObjId chart;
        auto tr = LoopTransition(cls, chart);
        tr->Guard = BehaviourExpr(cls, chart, "n");
        tr->Store();
      },
      "Component WHEN in transition guard must be a boolean expression");
}

TEST_F(BadBehaviourTest, BooleanDelay) {
  ExpectRefused(
      [&](core::TObjId cls) {
        ClassVar<model::TState>(cls, "SL", "b: boolean := true;");
        core::TObjId chart;
        auto tr = LoopTransition(cls, chart);
        tr->After = BehaviourExpr(cls, chart, "b");
        tr->Store();
      },
      "Component AFTER in transition guard must be a real expression");
}

TEST_F(BadBehaviourTest, CycleAmongFormulas) {
  ExpectRefused(
      [&](core::TObjId cls) {
        ClassVar<model::TOutput>(cls, "OL", "x: double := 0.0;");
        ClassVar<model::TOutput>(cls, "OL", "y: double := 0.0;");
        // The model layer refuses the cycle as text: the first right part is changed afterwards.
        const core::TObjId f = AddBehaviour(cls, {"continuous behavior class F is", "body",
                                                  "  x = 1;", "  y = x*2;", "end F;"});
        auto eq = Load<model::TEquation>(
            generator::ListObjects(*Load<model::TCFunction>(f)->Equations)[0]->Id());
        eq->RightPart = BehaviourExpr(cls, f, "y+1");
        eq->Store();
      },
      "Formulas cycle detected");
}

TEST_F(BadBehaviourTest, UnknownWithoutAFittingEquation) {
  ExpectRefused(
      [&](core::TObjId cls) {
        ClassVar<model::TOutput>(cls, "OL", "s: double := 0.0;");
        const core::TObjId z = ClassVar<model::TOutput>(cls, "OL", "z: double := 0.0;");
        const core::TObjId f = AddBehaviour(cls, {"continuous behavior class F is", "body",
                                                  "  0 = s+z;", "  find s;", "end F;"});
        // The text refuses more unknowns than equations: the second one is added afterwards.
        Load<model::TCFunction>(f)->Unknowns->AddLastItem(*Load<model::TOutput>(z));
      },
      "There is not appropriate algebraic equation for variable z");
}

}  // namespace
