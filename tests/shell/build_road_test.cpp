// The build and run roads without windows: every branch of a build with a fake runner (what runs,
// in which folder, what is written, the message and title), Run's rebuild rule, the completion
// message and Stop with a fake model; then the whole road with the real generator, Free Pascal
// and the run-time, the completion arriving over the local socket. The option dialogs' editing
// objects close the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/lang/qx_value.h"
#include "model/database/qxp_base.h"
#include "platform/file.h"
#include "platform/ini_file.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "shell/core/build_road.h"
#include "shell/core/options.h"
#include "shell/core/project_commands.h"
#include "shell/core/project_session.h"
#include "tests/shell/error_recorder.h"
#include "tests/shell/shell_test_files.h"
#include "tests/shell/shell_test_model.h"

namespace {

namespace fs = std::filesystem;
using shell::TCommand;

const std::string kText = R"(project Road is
  import SysLib;

  constant
    g: double := 9.81;

)" + std::string(qxtest::kTankClass) + R"(
  structure
    static t1: Tank(k=2.0);

end Road;
)";

// A child program that is not run: each call is recorded and answered from `Results` in turn
// (then {true, 0}); `Act` plays the program's part (writes what it would write).
struct TFakeRunner final : shell::IProcessRunner {
  shell::TRunResult RunAndWait(const std::vector<std::string>& argv,
                               const std::string& folder) override {
    Calls.push_back(argv);
    Folders.push_back(folder);
    if (Act) Act(argv);
    if (Results.empty()) return {true, 0};
    const shell::TRunResult r = Results.front();
    Results.erase(Results.begin());
    return r;
  }
  std::vector<std::vector<std::string>> Calls;
  std::vector<std::string> Folders;
  std::vector<shell::TRunResult> Results;
  std::function<void(const std::vector<std::string>&)> Act;
};

// A model that is not run: starts and ends are recorded.
struct TFakeModel final : shell::IModelProcess {
  bool Start(const std::vector<std::string>& argv, const std::string& folder) override {
    Started.push_back(argv);
    Folder = folder;
    return CanStart;
  }
  void Terminate() override { ++Terminated; }
  std::vector<std::vector<std::string>> Started;
  std::string Folder;
  bool CanStart = true;
  int Terminated = 0;
};

class BuildRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qxtest::TFilesDir dir;
    ASSERT_EQ(qxtest::CompileQxl(dir, kText), 0) << dir.Read("qxlc.err");
    compiled_ = new std::string;
    platform::ReadWholeFile(dir.File("p.qxl.qxb"), *compiled_);
  }
  static void TearDownTestSuite() {
    delete compiled_;
    compiled_ = nullptr;
  }
  void SetUp() override {
    fs::create_directories(dir_.File("cfg"));
    setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
    setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
    setenv("QX_BATCH", "1", 1);
    services_.Messages = &boxes_;
    scope_ = std::make_unique<model::TShellServicesScope>(services_);
  }
  void TearDown() override {
    if (bench_.ProjectBase.IsOpen()) bench_.ProjectBase.EndWork(false);
  }
  // The compiled project as "<folder>/road.qxb" with the model kind `kind`, opened; the
  // installation `home` (fake programs unless it is the build tree).
  void Open(const std::string& folder, int kind, const std::string& home = "") {
    home_ = home.empty() ? dir_.File("home") : home;
    if (home.empty()) {
      fs::create_directories(home_ + "/Bin");
      dir_.Write("home/Bin/qx30_gen", "");
      dir_.Write("home/Bin/fpc_model.sh", "");
      fs::create_directories(home_ + "/Lib");
      for (const char* f : {"new.qxb", "SysLib.qxb"})
        fs::copy_file(std::string(QX_LIB_DIR) + "/" + f, home_ + "/Lib/" + f,
                      fs::copy_options::overwrite_existing);
    }
    fs::create_directories(folder);
    project_ = folder + "/road.qxb";
    ASSERT_EQ(platform::WriteFileAtomically(project_, *compiled_), 0);
    platform::TIniFile ini(shell::ProjectIniFile(project_));
    ini.WriteInteger("GENERAL", "ModelType", kind);
    bench_.Config = std::make_unique<shell::TIDEcfg>(home_ + "/Bin/qx30", std::vector<std::string>{});
    bench_.Runner = &runner_;
    bench_.ErrorWindows = &errors_;
    ASSERT_TRUE(shell::OpenProject(bench_, project_));
    ASSERT_TRUE(bench_.Commands.CanBuild());
    tmp_ = folder + "/Tmp";
  }
  // The fake programs write their products: the generator the sources, the compiler the product
  // of the project file it was given.
  void ProductsWritten() {
    runner_.Act = [this](const std::vector<std::string>& argv) {
      if (argv[0] == home_ + "/Bin/qx30_gen") {
        dir_.Write(fs::relative(tmp_ + "/model.dpr", dir_.Path()).string(), "program model;");
        dir_.Write(fs::relative(tmp_ + "/u_Tank_1.pas", dir_.Path()).string(), "unit u;");
      } else if (argv[0] == home_ + "/Bin/fpc_model.sh") {
        const std::string product = argv[3] == "model.dpr" ? "/model" : "/libqxs_hmod.so";
        dir_.Write(fs::relative(tmp_ + product, dir_.Path()).string(), "ELF");
        fs::create_directories(tmp_ + "/units");
      }
    };
  }
  bool On(TCommand c) const { return bench_.Commands.Enabled(c); }
  std::string LastBox() const { return boxes_.Shown.empty() ? "" : boxes_.Shown.back(); }

  static std::string* compiled_;
  qxtest::TFilesDir dir_;
  qxtest::TRecordedBoxes boxes_;
  model::TShellServices services_;
  std::unique_ptr<model::TShellServicesScope> scope_;
  TFakeRunner runner_;
  TFakeModel model_;
  qxtest::TErrorRecorder errors_;
  shell::TWorkbench bench_;
  shell::TBuildRoad road_{bench_, model_, "/run/endpoint.sock"};
  std::string home_, project_, tmp_;
};
std::string* BuildRoadTest::compiled_ = nullptr;

TEST_F(BuildRoadTest, BuildRunsTheGeneratorThenTheCompileScriptAndKeepsTheSources) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  road_.BuildCommand();
  ASSERT_EQ(runner_.Calls.size(), 2u) << testing::PrintToString(errors_.Shown);
  EXPECT_EQ(runner_.Calls[0],
            (std::vector<std::string>{home_ + "/Bin/qx30_gen", tmp_ + "/tmp.qxb", "no"}));
  EXPECT_EQ(runner_.Folders[0], "");
  EXPECT_EQ(runner_.Calls[1], (std::vector<std::string>{home_ + "/Bin/fpc_model.sh", home_, tmp_,
                                                        "model.dpr"}));
  EXPECT_EQ(runner_.Folders[1], tmp_);
  EXPECT_EQ(LastBox(), "Successful compilation: Executable model created");
  // A success is told with the information icon.
  ASSERT_FALSE(boxes_.Icons.empty());
  EXPECT_EQ(boxes_.Icons.back(), platform::TMsgIcon::Information);
  // The sources and the rerun script stay; the copy of the base and the compiled units go.
  EXPECT_TRUE(platform::FileExists(tmp_ + "/model"));
  EXPECT_TRUE(platform::FileExists(tmp_ + "/model.dpr"));
  EXPECT_TRUE(platform::FileExists(tmp_ + "/u_Tank_1.pas"));
  EXPECT_FALSE(platform::FileExists(tmp_ + "/tmp.qxb"));
  EXPECT_FALSE(fs::exists(tmp_ + "/units"));
  EXPECT_EQ(dir_.Read("prj/Tmp/dcc.sh"), "#!/bin/sh\ncd '" + tmp_ + "' && exec '" + home_ +
                                             "/Bin/fpc_model.sh' '" + home_ + "' '" + tmp_ +
                                             "' model.dpr\n");
  EXPECT_TRUE(On(TCommand::Build));
  EXPECT_TRUE(On(TCommand::Run));
  EXPECT_TRUE(On(TCommand::SaveModel));
  EXPECT_FALSE(bench_.ProjectBase.Changed());
}

TEST_F(BuildRoadTest, TheRerunScriptQuotesAFolderWithBlanksAndQuotes) {
  Open(dir_.File("my 'models'"), 0);
  ProductsWritten();
  road_.BuildCommand();
  EXPECT_EQ(runner_.Calls[0][1], tmp_ + "/tmp.qxb");  // one argument, however it is spelled
  EXPECT_EQ(shell::ShellWord(tmp_), "'" + dir_.Path() + "/my '\\''models'\\''/Tmp'");
  EXPECT_EQ(dir_.Read("my 'models'/Tmp/dcc.sh"),
            "#!/bin/sh\ncd " + shell::ShellWord(tmp_) + " && exec '" + home_ + "/Bin/fpc_model.sh' '" +
                home_ + "' " + shell::ShellWord(tmp_) + " model.dpr\n");
  EXPECT_EQ(LastBox(), "Successful compilation: Executable model created");
}

// Each way a build fails: its message and title, Run off, Build on, and the changed flag set again
// so that the next Run builds anew.
TEST_F(BuildRoadTest, EachFailedBranchHasItsMessage) {
  struct Case {
    const char* name;
    std::vector<shell::TRunResult> results;
    bool writeProduct;
    std::string box;  // with <home> and <tmp> replaced
  };
  const std::vector<Case> cases = {
      {"generator not started", {{false, ENOENT}}, false,
       "Error: Internal error 001\n<home>/Bin/qx30_gen: No such file or directory"},
      {"generator failed", {{true, 1}}, false, "Internal error: Error while code generating"},
      {"compiler not started", {{true, 0}, {false, EACCES}}, false,
       "Error: Internal error 003\n<home>/Bin/fpc_model.sh: Permission denied"},
      {"compiler failed", {{true, 0}, {true, 1}}, true,
       "Unsuccessful compilation: Keep this project and consult the developers\n\rFor more "
       "detailed information run <tmp>/dcc.sh"},
      {"no product", {{true, 0}, {true, 0}}, false,
       "Unsuccessful compilation: Keep this project and consult the developers\n\rFor more "
       "detailed information run <tmp>/dcc.sh"},
  };
  Open(dir_.File("prj"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner_.Results = c.results;
    runner_.Act = [&](const std::vector<std::string>& argv) {
      if (c.writeProduct && argv[0] == home_ + "/Bin/fpc_model.sh") dir_.Write("prj/Tmp/model", "x");
    };
    road_.BuildCommand();
    std::string box = c.box;
    for (auto [key, value] : {std::pair{std::string("<home>"), home_}, {"<tmp>", tmp_}})
      if (const auto at = box.find(key); at != std::string::npos) box.replace(at, key.size(), value);
    EXPECT_EQ(LastBox(), box);
    EXPECT_FALSE(On(TCommand::Run));
    EXPECT_FALSE(On(TCommand::SaveModel));
    EXPECT_TRUE(On(TCommand::Build));
    EXPECT_TRUE(bench_.ProjectBase.Changed());
    EXPECT_FALSE(platform::FileExists(tmp_ + "/tmp.qxb"));
  }
}

// A failed compilation keeps the compiler's messages in the model folder's "dcc.log" (the compile
// script writes it) and lists them in the error window, each with its file and line; the log of
// an earlier build is not read again.
TEST_F(BuildRoadTest, TheCompilersMessagesOfAFailedBuildAreListedInTheErrorWindow) {
  Open(dir_.File("prj"), 0);
  dir_.Write("prj/Tmp/dcc.log", "u_Old.pas(1,1) Error: from an earlier build\n");
  runner_.Results = {{true, 0}, {true, 1}};
  runner_.Act = [&](const std::vector<std::string>& argv) {
    if (argv[0] != home_ + "/Bin/fpc_model.sh") return;
    EXPECT_FALSE(fs::exists(tmp_ + "/dcc.log"));
    dir_.Write("prj/Tmp/dcc.log",
               "u_Tank_1.pas(12,7) Error: Identifier not found \"qq\"\r\n"
               "some other line\n"
               "u_Tank_1.pas(40,1) Fatal: There were 1 errors compiling module, stopping\n"
               "Fatal: Compilation aborted\n");
  };
  road_.BuildCommand();
  EXPECT_EQ(errors_.Shown,
            (std::vector<std::string>{"Pascal compiler: " + tmp_ + "/dcc.log",
                                      "u_Tank_1.pas, line 12: Error: Identifier not found \"qq\"",
                                      "u_Tank_1.pas, line 40: Fatal: There were 1 errors compiling "
                                      "module, stopping",
                                      "Fatal: Compilation aborted"}));
  EXPECT_EQ(LastBox().rfind("Unsuccessful compilation: ", 0), 0u) << LastBox();
  EXPECT_TRUE(fs::exists(tmp_ + "/dcc.log"));  // kept for the user

  // A failure that left no log lists nothing.
  errors_.Shown.clear();
  runner_.Results = {{true, 0}, {true, 1}};
  runner_.Act = nullptr;
  road_.BuildCommand();
  EXPECT_TRUE(errors_.Shown.empty()) << testing::PrintToString(errors_.Shown);
}

TEST_F(BuildRoadTest, AMissingGeneratorOrModelFolderWritesNothing) {
  Open(dir_.File("prj"), 0);
  fs::remove(home_ + "/Bin/qx30_gen");
  road_.BuildCommand();
  EXPECT_EQ(LastBox(),
            "Error: Internal error 001\n" + home_ + "/Bin/qx30_gen: the generator is not installed");
  EXPECT_TRUE(runner_.Calls.empty());
  EXPECT_FALSE(fs::exists(tmp_ + "/tmp.qxb"));

  dir_.Write("home/Bin/qx30_gen", "");
  fs::remove(home_ + "/Bin/fpc_model.sh");
  road_.BuildCommand();
  EXPECT_EQ(LastBox(), "Error: Internal error 003\n" + home_ +
                           "/Bin/fpc_model.sh: the compile script is not installed");
  EXPECT_TRUE(runner_.Calls.empty());

  // A file where the model folder belongs.
  dir_.Write("home/Bin/fpc_model.sh", "");
  fs::remove_all(tmp_);
  dir_.Write("prj/Tmp", "not a folder");
  road_.BuildCommand();
  EXPECT_EQ(LastBox(), "Error: The model folder " + tmp_ + " cannot be created");
  EXPECT_TRUE(runner_.Calls.empty());
  EXPECT_EQ(dir_.Read("prj/Tmp"), "not a folder");
  EXPECT_TRUE(On(TCommand::Build));
}

// The project's file not writable, as for a user without the right (the tests run with every
// right): opening it for writing is refused, so the project opens read-only.
struct TUnwritableFile final : platform::TSysCalls {
  std::string File;
  int Open(const char* path, int flags, int mode) override {
    if (path == File && ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0)) {
      errno = EACCES;
      return -1;
    }
    return TSysCalls::Open(path, flags, mode);
  }
};

// The build copies the project into the model folder: a project opened read-only is copied from
// its file (only read), over a leftover undo file of an earlier copy; a copy that cannot be made
// is reported with its cause, whether the project is writable or not.
TEST_F(BuildRoadTest, AReadOnlyProjectIsBuiltFromItsFileAndAFailedCopyNamesItsCause) {
  struct Case {
    const char* name;
    bool readOnly;
    bool blocked;  // a folder stands where the copy belongs
  };
  const Case cases[] = {
      {"read-only project", true, false},
      {"read-only project, copy blocked", true, true},
      {"writable project, copy blocked", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (bench_.ProjectBase.IsOpen()) shell::CloseProject(bench_);
    fs::remove_all(dir_.File("prj"));
    Open(dir_.File("prj"), 0);
    if (c.readOnly) {
      shell::CloseProject(bench_);
      TUnwritableFile unwritable;
      unwritable.File = project_;
      platform::TSysCallsScope seam(unwritable);
      ASSERT_TRUE(shell::OpenProject(bench_, project_));
      ASSERT_TRUE(bench_.ProjectBase.ReadOnly());
    }
    fs::create_directories(tmp_);
    if (c.blocked) fs::create_directories(tmp_ + "/tmp.qxb");
    dir_.Write("prj/Tmp/tmp.qxb.und", "an undo file of an earlier copy");
    ProductsWritten();
    // The generator's part: the copy opens as the project's base, with its constant.
    int constants = -1;
    const auto write = runner_.Act;
    runner_.Act = [&](const std::vector<std::string>& argv) {
      if (argv[0] == home_ + "/Bin/qx30_gen") {
        model::tQXP copy;
        if (copy.StartWork(tmp_ + "/tmp.qxb", "")) {
          constants = copy.CNL ? copy.CNL->Count() : -1;
          copy.EndWork(false);
        }
      }
      write(argv);
    };
    runner_.Calls.clear();
    const std::size_t before = boxes_.Shown.size();
    road_.BuildCommand();
    if (c.blocked) {
      EXPECT_EQ(LastBox(),
                "Error: The project cannot be copied to " + tmp_ + "/tmp.qxb: Is a directory");
      EXPECT_TRUE(runner_.Calls.empty());
      EXPECT_FALSE(On(TCommand::Run));
    } else {
      ASSERT_EQ(boxes_.Shown.size(), before + 1) << testing::PrintToString(boxes_.Shown);
      EXPECT_EQ(LastBox(), "Successful compilation: Executable model created");
      EXPECT_EQ(constants, 1);
      EXPECT_TRUE(On(TCommand::Run));
      EXPECT_FALSE(platform::FileExists(tmp_ + "/tmp.qxb"));
    }
    EXPECT_TRUE(On(TCommand::Build));
  }
}

TEST_F(BuildRoadTest, AModelLibraryBuildsItsLibraryAndIsNotRun) {
  Open(dir_.File("prj"), 1);
  EXPECT_FALSE(On(TCommand::Run));
  ProductsWritten();
  road_.BuildCommand();
  ASSERT_EQ(runner_.Calls.size(), 2u);
  EXPECT_EQ(runner_.Calls[1].back(), "qxs_hmod.dpr");
  EXPECT_TRUE(platform::FileExists(tmp_ + "/libqxs_hmod.so"));
  EXPECT_EQ(LastBox(), "Successful compilation: Executable model created");
  EXPECT_TRUE(On(TCommand::SaveModel));
  EXPECT_EQ(road_.SaveModelRequest().InitialFile, "libqxs_hmod.so");
  EXPECT_FALSE(On(TCommand::Run));
  road_.RunCommand();
  EXPECT_TRUE(model_.Started.empty());
}

// A Run that builds leaves Model > Save As on, as Build does.
TEST_F(BuildRoadTest, RunBuildsOnceThenStartsTheModelAndTakesOnlyItsOwnCompletion) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  const std::size_t boxes = boxes_.Shown.size();
  road_.RunCommand();
  EXPECT_EQ(runner_.Calls.size(), 2u);
  EXPECT_EQ(boxes_.Shown.size(), boxes);  // a build for Run says nothing when it succeeds
  // Only the product is kept.
  EXPECT_FALSE(platform::FileExists(tmp_ + "/model.dpr"));
  EXPECT_FALSE(platform::FileExists(tmp_ + "/dcc.sh"));
  ASSERT_EQ(model_.Started.size(), 1u);
  EXPECT_EQ(model_.Started[0],
            (std::vector<std::string>{tmp_ + "/model", "-H/run/endpoint.sock", "-N1"}));
  EXPECT_EQ(model_.Folder, tmp_);
  EXPECT_FALSE(On(TCommand::Build));
  EXPECT_FALSE(On(TCommand::Run));
  EXPECT_TRUE(On(TCommand::Stop));
  // The model the run built can be saved, as one Build made.
  EXPECT_TRUE(On(TCommand::SaveModel));
  EXPECT_EQ(road_.RunNumber(), 1);

  road_.ModelDone(2);  // not this run's
  road_.ModelDone(0);
  EXPECT_TRUE(On(TCommand::Stop));
  road_.ModelDone(1);
  EXPECT_TRUE(On(TCommand::Build));
  EXPECT_TRUE(On(TCommand::Run));
  EXPECT_FALSE(On(TCommand::Stop));
  EXPECT_FALSE(road_.Running());

  // Unchanged: the model starts again without a build, with the next number; the first run's
  // late message is no longer taken.
  road_.RunCommand();
  EXPECT_EQ(runner_.Calls.size(), 2u);
  ASSERT_EQ(model_.Started.size(), 2u);
  EXPECT_EQ(model_.Started[1][2], "-N2");
  road_.ModelDone(1);
  EXPECT_TRUE(road_.Running());
  road_.ModelEnded(0, false, "");  // the process ended before its message came
  EXPECT_FALSE(road_.Running());
  EXPECT_TRUE(On(TCommand::Run));
  EXPECT_EQ(boxes_.Shown.size(), boxes);
}

// The model settings file is brought up to date just before a model starts, and the names are
// taken again only at the run's own completion message.
TEST_F(BuildRoadTest, TheProjectsNamesAreAppliedBeforeAStartAndTakenAtTheCompletion) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  std::vector<std::string> events;
  road_.BeforeStart = [&] { events.push_back("apply " + std::to_string(model_.Started.size())); };
  road_.AfterCompletion = [&] { events.push_back("take"); };
  road_.RunCommand();
  road_.ModelDone(2);  // not this run's
  EXPECT_EQ(events, (std::vector<std::string>{"apply 0"}));
  road_.ModelDone(1);
  EXPECT_EQ(events, (std::vector<std::string>{"apply 0", "take"}));
}

TEST_F(BuildRoadTest, AChangeEvenUndoneRebuildsAndAFailedRebuildNeverRunsTheOldModel) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  road_.RunCommand();
  road_.ModelDone(1);
  ASSERT_EQ(runner_.Calls.size(), 2u);

  auto constant = bench_.ProjectBase.CNL->GetItemObject(1);
  bench_.ProjectBase.NextUndo(7);
  constant->Store();
  bench_.ProjectBase.ExecUndo(7);
  road_.RunCommand();
  EXPECT_EQ(runner_.Calls.size(), 4u);
  ASSERT_EQ(model_.Started.size(), 2u);
  road_.ModelDone(2);

  // The rebuild fails in the compiler: the model of the last build is gone and nothing starts.
  bench_.ProjectBase.SetChanged(true);
  runner_.Results = {{true, 0}, {true, 1}};
  runner_.Act = nullptr;
  road_.RunCommand();
  EXPECT_EQ(model_.Started.size(), 2u);
  EXPECT_FALSE(platform::FileExists(tmp_ + "/model"));
  EXPECT_EQ(LastBox().rfind("Unsuccessful compilation: ", 0), 0u) << LastBox();
  EXPECT_TRUE(On(TCommand::Run));
  EXPECT_TRUE(On(TCommand::Build));
  EXPECT_FALSE(On(TCommand::Stop));
  // And the next Run tries the build again rather than starting anything.
  runner_.Results = {{true, 1}};
  road_.RunCommand();
  EXPECT_EQ(runner_.Calls.size(), 7u);
  EXPECT_EQ(model_.Started.size(), 2u);
}

TEST_F(BuildRoadTest, ARunTimeErrorIsShownAndStopEndsTheModelQuietly) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  dir_.Write("prj/road_em.ini", "EndTime=3\n");
  bench_.ProjectOptions->ModelIniFile = dir_.File("prj/road_em.ini");
  road_.RunCommand();
  ASSERT_EQ(model_.Started.size(), 1u);
  EXPECT_EQ(model_.Started[0].back(), "-S" + dir_.File("prj/road_em.ini"));
  road_.ModelDone(1);  // the model reports its end, then exits with its error
  road_.ModelEnded(1, false, "model: run-time error at t=1: guard of transition t1.main.Boom: "
                             "division by zero\n");
  EXPECT_EQ(LastBox(), "Model run-time error: model: run-time error at t=1: guard of transition "
                       "t1.main.Boom: division by zero");
  EXPECT_TRUE(On(TCommand::Run));

  // A project with a running model is not closed.
  road_.RunCommand();
  shell::TProjectCommands commands(bench_);
  EXPECT_FALSE(commands.Close());
  EXPECT_EQ(LastBox(), "Attention !: The project can't be closed while visual model is executing");
  EXPECT_TRUE(bench_.ProjectBase.IsOpen());

  const std::size_t boxes = boxes_.Shown.size();
  road_.StopCommand();
  EXPECT_EQ(model_.Terminated, 1);
  EXPECT_TRUE(On(TCommand::Build));
  EXPECT_TRUE(On(TCommand::Run));
  EXPECT_FALSE(On(TCommand::Stop));
  road_.ModelEnded(143, true, "");  // the signal's end is Stop's, not an error
  road_.ModelDone(2);
  EXPECT_EQ(boxes_.Shown.size(), boxes);
  EXPECT_TRUE(commands.Close());
}

// A model that ends well but warns, as one whose results hold the time alone does, is not passed
// over as a success; one that ends well without a word shows nothing.
TEST_F(BuildRoadTest, AWarningOfAModelThatEndedWellIsShown) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  road_.RunCommand();
  ASSERT_EQ(model_.Started.size(), 1u);
  road_.ModelDone(1);
  const std::size_t boxes = boxes_.Shown.size();
  road_.ModelEnded(0, false, "model: warning: the results file /p/Tmp/model.csv holds no column "
                             "besides time: no instance of the test bench has an output or a "
                             "state at any depth\n");
  ASSERT_EQ(boxes_.Shown.size(), boxes + 1);
  EXPECT_EQ(LastBox(), "Model run-time warning: model: warning: the results file "
                       "/p/Tmp/model.csv holds no column besides time: no instance of the test "
                       "bench has an output or a state at any depth");
  EXPECT_TRUE(On(TCommand::Run));
  road_.RunCommand();
  road_.ModelDone(2);
  road_.ModelEnded(0, false, "");
  EXPECT_EQ(boxes_.Shown.size(), boxes + 1);
}

TEST_F(BuildRoadTest, SaveExecutableModelCopiesWhatTheModelNeedsAndReportsAFailedCopy) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  road_.BuildCommand();
  dir_.Write("home/Bin/_mathqxs.so", "math");
  dir_.Write("prj/model.ini", "EndTime=5\n");
  dir_.Write("prj/Tmp/extra.so", "lib");
  const shell::TFileRequest request = road_.SaveModelRequest();
  EXPECT_EQ(request.Title, "Save executable model as");
  EXPECT_EQ(request.InitialFile, "model");
  EXPECT_EQ(request.InitialDir, dir_.File("prj"));
  fs::create_directories(dir_.File("out"));
  ASSERT_TRUE(road_.SaveModelAs(dir_.File("out/tank")));
  EXPECT_EQ(dir_.Read("out/tank"), "ELF");
  EXPECT_EQ(dir_.Read("out/model.ini"), "EndTime=5\n");
  EXPECT_EQ(dir_.Read("out/extra.so"), "lib");
  EXPECT_EQ(dir_.Read("out/_mathqxs.so"), "math");
  // Into the project's own folder: neither the settings nor the model folder's libraries.
  ASSERT_TRUE(road_.SaveModelAs(dir_.File("prj/tank")));
  EXPECT_FALSE(platform::FileExists(dir_.File("prj/extra.so")));
  EXPECT_EQ(dir_.Read("prj/_mathqxs.so"), "math");

  EXPECT_FALSE(road_.SaveModelAs(dir_.File("none/tank")));
  EXPECT_EQ(LastBox(), "Error: Cannot copy " + tmp_ + "/model to " + dir_.File("none/tank") +
                           ": No such file or directory");
}

TEST_F(BuildRoadTest, AModelThatCannotStartGivesBuildAndRunBack) {
  Open(dir_.File("prj"), 0);
  ProductsWritten();
  model_.CanStart = false;
  road_.RunCommand();
  EXPECT_FALSE(road_.Running());
  EXPECT_TRUE(On(TCommand::Run));
  EXPECT_TRUE(On(TCommand::Build));
  EXPECT_FALSE(On(TCommand::Stop));
}

TEST_F(BuildRoadTest, TheJavaRoadCompilesWithTheKitAndRunsTheClassFromTheModelFolder) {
  Open(dir_.File("prj"), 2);
  bench_.Config->JdkHome = "/jdk";
  dir_.Write("home/Bin/genj", "");
  runner_.Act = [this](const std::vector<std::string>& argv) {
    if (argv[0] == "/jdk/bin/javac") dir_.Write("prj/Tmp/model.class", "class");
  };
  road_.RunCommand();
  ASSERT_EQ(runner_.Calls.size(), 2u) << testing::PrintToString(boxes_.Shown);
  EXPECT_EQ(runner_.Calls[0], (std::vector<std::string>{home_ + "/Bin/genj", tmp_ + "/tmp.qxb"}));
  EXPECT_EQ(runner_.Calls[1], (std::vector<std::string>{"/jdk/bin/javac", "@javac.cfg"}));
  EXPECT_EQ(runner_.Folders[1], tmp_);
  EXPECT_EQ(dir_.Read("prj/Tmp/javac.cfg"), "-classpath  " + home_ + "/Java/jqxs.jar\n-sourcepath " +
                                                tmp_ + "\nmodel.java\n");
  ASSERT_EQ(model_.Started.size(), 1u);
  EXPECT_EQ(model_.Started[0],
            (std::vector<std::string>{"/jdk/bin/java", "-cp",
                                      home_ + "/Java:" + home_ + "/Java/jqxs.jar:" + tmp_, "model"}));
  EXPECT_EQ(model_.Folder, tmp_);
  // A Java model has no completion message: its end is the process's.
  road_.ModelEnded(0, false, "");
  EXPECT_TRUE(On(TCommand::Run));
  EXPECT_FALSE(On(TCommand::Stop));
}

TEST_F(BuildRoadTest, TheJavaRoadWithoutAKitSaysSoBeforeAnythingElse) {
  Open(dir_.File("prj"), 2);
  bench_.Config->JdkHome.clear();
  road_.BuildCommand();
  EXPECT_EQ(boxes_.Shown, std::vector<std::string>{"JDK not found: Install Java Development Kit "
                                                   "1.2 or later"});
  EXPECT_TRUE(runner_.Calls.empty());
  EXPECT_FALSE(fs::exists(tmp_ + "/tmp.qxb"));
}

TEST(CompletionMessage, OnlyAWellFormedLineOfTheOwnUserCounts) {
  struct Case {
    const char* text;
    long peer;
    std::optional<std::int64_t> run;
  };
  const Case cases[] = {
      {"993 1\n", 1000, 1},       {"993 42", 1000, 42},         {"993 7\n", 1001, std::nullopt},
      {"993 0\n", 1000, std::nullopt}, {"994 1\n", 1000, std::nullopt},
      {"993 1 0\n", 1000, std::nullopt}, {"993 -1\n", 1000, std::nullopt},
      {"993 \n", 1000, std::nullopt},  {"993 1\n\n", 1000, std::nullopt},
      {"993 99999999999999999999\n", 1000, std::nullopt}, {"", 1000, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::CompletionRunNumber(c.text, c.peer, 1000), c.run) << c.text;
}

// The status bar while a model runs shows its latest complete progress line; once it has ended, its
// last line that is not one (the summary), whatever came after.
TEST(RunStatus, ProgressWhileRunningTheSummaryAtTheEnd) {
  struct Case {
    const char* output;
    bool ended;
    const char* status;
  } const cases[] = {
      {"", false, "Model running"},
      {"Progress: t=1 of 4 (25 %), 9 steps, 0 ev", false, "Model running"},  // still coming
      {"Progress: t=1 of 4 (25 %), 9 steps, 0 events\n", false,
       "Model running: t=1 of 4 (25 %), 9 steps, 0 events"},
      {"Progress: t=1 of 4 (25 %), 9 steps, 0 events\nProgress: t=2 of 4 (50 %), 19 steps, 1 "
       "events\r\nProgress: t=3",
       false, "Model running: t=2 of 4 (50 %), 19 steps, 1 events"},
      {"Progress: t=1 of 4 (25 %), 9 steps, 0 events\nSimulated to t=4: 40 steps\n\n", true,
       "Simulated to t=4: 40 steps"},
      {"Simulated to t=4: 40 steps\nProgress: t=4 of 4 (100 %), 40 steps, 0 events\n", true,
       "Simulated to t=4: 40 steps"},
      {"Progress: t=1 of 4 (25 %), 9 steps, 0 events\n", true, ""},
      {"  Simulated to t=4  ", true, "Simulated to t=4"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::RunStatusText(c.output, c.ended), c.status) << c.output;
  }
}

TEST(CompletionMessage, TheListenerTellsTheSendersUser) {
  qxtest::TFilesDir dir;
  platform::TLocalListener listener;
  const std::string path = dir.File("done.sock");
  ASSERT_EQ(listener.Listen(path), 0);
  platform::TLocalMessage m;
  EXPECT_FALSE(listener.Accept(m, 10));  // nothing waiting
  ASSERT_EQ(platform::SendLocalMessage(path, "993 3\nmore"), 0);
  ASSERT_TRUE(listener.Accept(m));
  EXPECT_EQ(m.Text, "993 3\n");
  EXPECT_EQ(m.PeerUid, platform::OwnUserId());
  // A file that is no socket is never replaced.
  listener.Close();
  EXPECT_FALSE(fs::exists(path));
  dir.Write("plain", "keep");
  EXPECT_EQ(listener.Listen(dir.File("plain")), EEXIST);
  EXPECT_EQ(dir.Read("plain"), "keep");
}

// ---- The whole road ------------------------------------------------------------------------------

#define REQUIRE_FPC()                                                        \
  if (std::system("command -v fpc > /dev/null 2>&1") != 0) GTEST_SKIP() << "fpc not installed"

TEST_F(BuildRoadTest, TheRealRoadBuildsRunsAndReportsItsEnd) {
  REQUIRE_FPC();
  const std::string build = fs::path(QX_LIB_DIR).parent_path().string();
  ASSERT_TRUE(platform::FileExists(build + "/Bin/fpc_model.sh"));
  setenv("QX_SYS", build.c_str(), 1);
  Open(dir_.File("prj"), 0, build);
  dir_.Write("prj/road_em.ini", "EndTime=1\nOutputStep=0.5\n");
  bench_.ProjectOptions->ModelIniFile = dir_.File("prj/road_em.ini");
  shell::TSystemRunner runner;
  bench_.Runner = &runner;
  platform::TLocalListener listener;
  ASSERT_EQ(listener.Listen(dir_.File("done.sock")), 0);
  qxtest::TChildModel child;
  shell::TBuildRoad road(bench_, child, listener.Path());

  road.BuildCommand();
  ASSERT_EQ(LastBox(), "Successful compilation: Executable model created");
  EXPECT_TRUE(platform::FileExists(tmp_ + "/model"));
  EXPECT_TRUE(platform::FileExists(tmp_ + "/model.dpr"));
  road.RunCommand();
  ASSERT_TRUE(road.Running());
  const int code = child.Child.Wait();
  EXPECT_EQ(code, 0);
  platform::TLocalMessage m;
  ASSERT_TRUE(listener.Accept(m));
  const auto n = shell::CompletionRunNumber(m.Text, m.PeerUid, platform::OwnUserId());
  ASSERT_EQ(n, 1) << m.Text;
  road.ModelDone(*n);
  EXPECT_FALSE(road.Running());
  EXPECT_TRUE(On(TCommand::Run));
  const std::string csv = dir_.Read("prj/Tmp/model.csv");
  EXPECT_EQ(csv.rfind("time,", 0), 0u) << csv;
  EXPECT_NE(csv.find("\n1,"), std::string::npos) << csv;  // the row at the end time
}

// ---- Option dialogs -----------------------------------------------------------------------------

// The configuration the dialogs edit is written when it ends: into a folder of the test's own.
class EnvOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QX_CONFIG_HOME", dir_.File("cfg").c_str(), 1);
    setenv("QX_MACHINE_CONFIG", dir_.File("machine.conf").c_str(), 1);
  }
  qxtest::TFilesDir dir_;
};

TEST_F(EnvOptions, AColourOutsideTheGridMarksTheFirstAndStaysWithoutAClick) {
  shell::TIDEcfg cfg("/nowhere/Bin/qx30", {});
  cfg.OwnColor = 0x123456;
  cfg.InheritedColor = 0x0000FF;
  cfg.EnvOptPage = 3;
  shell::TEnvOptEdit edit(cfg);
  EXPECT_EQ(edit.StartPage(), -1);
  EXPECT_EQ(edit.MarkedColor(), 0);
  edit.SelectElement(shell::TColorElement::Inherited);
  EXPECT_EQ(edit.MarkedColor(), 9);
  EXPECT_FALSE(edit.Changed());
  edit.Apply(cfg, 1);
  EXPECT_EQ(cfg.OwnColor, 0x123456u);
  EXPECT_EQ(cfg.EnvOptPage, 1);

  shell::TEnvOptEdit again(cfg);
  EXPECT_EQ(again.StartPage(), 1);
  again.SelectElement(shell::TColorElement::Overrided);
  again.ClickColor(12);
  EXPECT_TRUE(again.Changed());
  again.Apply(cfg, 1);
  EXPECT_EQ(cfg.OverridedColor, 0xFF0000u);
}

TEST_F(EnvOptions, OnlyTheCheckBoxOrAChosenFontMarksAChangeAndFontsGoBackOnlyWhenChosen) {
  shell::TIDEcfg cfg("/nowhere/Bin/qx30", {});
  const shell::TFontSpec font = cfg.Font;
  {
    shell::TEnvOptEdit edit(cfg);
    edit.Grid = 5;
    edit.UndoMax = 0;
    EXPECT_FALSE(edit.Changed());
    edit.SetMarkInh(!cfg.MarkInh);
    EXPECT_TRUE(edit.Changed());
    cfg.Font.Name = "changed meanwhile";
    edit.Apply(cfg, 2);
    EXPECT_EQ(cfg.Grid, 5);
    EXPECT_EQ(cfg.UndoMax, 1);
    EXPECT_EQ(cfg.Font.Name, "changed meanwhile");  // not chosen: not written back
  }
  shell::TEnvOptEdit edit(cfg);
  shell::TFontSpec chosen = font;
  chosen.Name = "Courier";
  chosen.Bold = true;
  edit.SetWindowFont(chosen);
  EXPECT_TRUE(edit.Changed());
  edit.Apply(cfg, 0);
  EXPECT_EQ(cfg.Font, chosen);
}

TEST_F(EnvOptions, TheRealFormatHoldsForTheRunningProgram) {
  const shell::TRealFormat before = shell::CurrentRealFormat();
  shell::TIDEcfg cfg("/nowhere/Bin/qx30", {});
  shell::TEnvOptEdit edit(cfg);
  edit.RealFormat = {1, 5, 2};
  edit.Apply(cfg, 2);
  EXPECT_EQ(core::TqxValue::GetFloatFormat(), core::TFloatFormat::ffExponent);
  EXPECT_EQ(core::TqxValue::GetFloatPrecision(), 5);
  EXPECT_EQ(core::TqxValue::GetFloatDigits(), 2);
  shell::SetRealFormat(before);
}

TEST_F(BuildRoadTest, ProjectOptionsAreWrittenAtOnceAndSetRun) {
  Open(dir_.File("prj"), 0);
  shell::TPrjOptForm form = shell::PrjOptFormOf(*bench_.ProjectOptions, false);
  EXPECT_EQ(form.Model, shell::TModelChoice::Application);
  form.Model = shell::TModelChoice::Library;
  form.LibPath = "/libs";
  form.qxsAuto = true;
  ASSERT_EQ(shell::ApplyPrjOptForm(form, 1, *bench_.ProjectOptions, bench_.Commands,
                                   shell::ProjectIniFile(project_)),
            0);
  EXPECT_FALSE(On(TCommand::Run));
  EXPECT_TRUE(On(TCommand::Build));
  const platform::TIniFile ini(shell::ProjectIniFile(project_));
  EXPECT_EQ(ini.ReadInteger("GENERAL", "ModelType", -1), 1);
  EXPECT_EQ(ini.ReadInteger("GENERAL", "Page", -1), 1);
  EXPECT_TRUE(ini.ReadBool("GENERAL", "qxsAuto", false));
  EXPECT_EQ(ini.ReadString("DIRECTORIES", "LibPath", ""), "/libs");

  form.Model = shell::TModelChoice::Application;
  shell::ApplyPrjOptForm(form, 0, *bench_.ProjectOptions, bench_.Commands,
                         shell::ProjectIniFile(project_));
  EXPECT_TRUE(On(TCommand::Run));
}

TEST_F(BuildRoadTest, AJavaProjectWithoutItsGeneratorKeepsItsKind) {
  Open(dir_.File("prj"), 2);
  EXPECT_FALSE(shell::JavaGeneratorInstalled(home_));
  shell::TPrjOptForm form = shell::PrjOptFormOf(*bench_.ProjectOptions, false);
  EXPECT_EQ(form.Model, shell::TModelChoice::None);
  shell::ApplyPrjOptForm(form, 1, *bench_.ProjectOptions, bench_.Commands,
                         shell::ProjectIniFile(project_));
  EXPECT_EQ(bench_.ProjectOptions->ModelType, 2);
  EXPECT_EQ(platform::TIniFile(shell::ProjectIniFile(project_)).ReadInteger("GENERAL", "ModelType", -1),
            2);
  dir_.Write("home/Bin/genj", "");
  EXPECT_TRUE(shell::JavaGeneratorInstalled(home_));
  EXPECT_EQ(shell::PrjOptFormOf(*bench_.ProjectOptions, true).Model, shell::TModelChoice::Java);
}

}  // namespace
