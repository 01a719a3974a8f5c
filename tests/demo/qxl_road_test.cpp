// The road from QXL text to simulation results (demo/qxl_road.sh) on the real programs: qxlc,
// qx30_gen, Free Pascal and the model, on the two sample texts of demo/, checked as the run-time
// tests check the generator's golden units; a failing step, which stops the road with its
// program's message and keeps the results of the last good run; one work folder per text; the
// model's warning on a setting it does not know; an interrupted road; the command line; and
// run.sh from a folder of the user's.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/road_run.h"

namespace fs = std::filesystem;

namespace {

using qxtest::Quoted;
using qxtest::ReadText;
using qxtest::RunRoad;
using qxtest::TRoad;

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(QxlRoad, BouncingBallFromTextToResults) {
  REQUIRE_FPC();
  const std::vector<std::string> demo = FolderNames(QX_DEMO_DIR);
  const TRoad r = RunRoad(fs::path(QX_DEMO_DIR) / "bouncing.qxl", "bouncing");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.Results(), r.work / "model.csv") << r.out;
  qxtest::ExpectBouncingBall(qxtest::ReadResults(r.Results()));
  EXPECT_EQ(FolderNames(QX_DEMO_DIR), demo);  // the text's folder is only read
}

TEST(QxlRoad, AmplifierChainFromTextToResults) {
  REQUIRE_FPC();
  // The settings go to the model as its model.ini: to t = 5 every 0.05.
  const TRoad r = RunRoad(fs::path(QX_DEMO_DIR) / "chain.qxl", "chain",
                          "-s " + Quoted(QX_CHAIN_SETTINGS));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  qxtest::ExpectAmplifierChain(qxtest::ReadResults(r.Results()));
}

// Each failing step stops the road with its program's message, naming the user's files rather
// than the work copies, and the step's exit code; nothing is written beside the text.
TEST(QxlRoad, FailingStepStopsTheRoadWithItsMessage) {
  const std::string sample = ReadText(fs::path(QX_DEMO_DIR) / "bouncing.qxl");
  struct Case {
    std::string name, text, layout;  // the files beside each other; no layout file when empty
    std::string file, at;            // the file the message names, and where
  } cases[] = {
      {"broken", "project Broken is\n  import SysLib;\n  constant\n    g double;\nend Broken;\n", "",
       "broken.qxl", ":4:"},
      {"badlayout", sample, "project BouncingBall is\n  pragma nonsense;\nend BouncingBall;\n",
       "badlayout.pra", ":2:"},
  };
  for (const Case& c : cases) {
    const fs::path dir = fs::path(QX_ROAD_WORK) / ("bad-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / (c.name + ".qxl")) << c.text;
    if (!c.layout.empty()) std::ofstream(dir / (c.name + ".pra")) << c.layout;
    const std::vector<std::string> before = FolderNames(dir);
    const TRoad r = RunRoad(dir / (c.name + ".qxl"), c.name);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find((dir / c.file).string() + c.at), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(r.work.string() + "/" + c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qxl_road: qxlc failed (exit code 1)"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Results:"), std::string::npos) << r.out;
    EXPECT_EQ(FolderNames(dir), before) << c.name;
  }

  // A settings file the model refuses: the model's message, naming the user's file.
  REQUIRE_FPC();
  const fs::path settings = fs::path(QX_ROAD_WORK) / "bad.ini";
  std::ofstream(settings) << "EndTime=soon\n";
  const TRoad m = RunRoad(fs::path(QX_DEMO_DIR) / "chain.qxl", "bad-settings",
                          "-s " + Quoted(settings.string()));
  EXPECT_EQ(m.exit_code, 1);
  EXPECT_NE(m.err.find(settings.string() + ":1: invalid value for EndTime: \"soon\""),
            std::string::npos) << m.err;
  EXPECT_NE(m.err.find("qxl_road: model failed (exit code 1)"), std::string::npos) << m.err;
}

// A work folder the user names is never emptied: one that holds files is refused.
TEST(QxlRoad, WorkFolderHoldingFilesIsRefused) {
  const fs::path work = fs::path(QX_ROAD_WORK) / "busy";
  fs::remove_all(work);
  fs::create_directories(work);
  std::ofstream(work / "keep.txt") << "mine";
  const fs::path text = fs::path(QX_ROAD_WORK) / "busy.qxl";
  std::ofstream(text) << "project Busy is\nend Busy;\n";
  const std::string cmd = Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                          Quoted(work.string()) + " " + Quoted(text.string()) + " 2>" +
                          Quoted(work.string() + ".err");
  EXPECT_EQ(qxtest::Shell(cmd), 1);
  EXPECT_NE(ReadText(work.string() + ".err").find("the work folder exists and is not empty"),
            std::string::npos);
  EXPECT_EQ(FolderNames(work), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(ReadText(work / "keep.txt"), "mine");
}

// A folder given for the text or the settings file is told as a folder, before any step runs.
TEST(QxlRoad, FolderGivenForAFileIsToldAsOne) {
  const fs::path dir = fs::path(QX_ROAD_WORK) / "folder args";
  fs::remove_all(dir);
  fs::create_directories(dir / "my models");
  std::ofstream(dir / "t.qxl") << "project T is\nend T;\n";
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"-s \"my models\" t.qxl", "qxl_road: my models is a folder\n"},
      {"\"my models\"", "qxl_road: my models is a folder\n"},
      {"-s none.ini t.qxl", "qxl_road: none.ini: no such settings file\n"},
  };
  for (const Case& c : cases) {
    const int rc = qxtest::Shell("cd " + Quoted(dir.string()) + " && " + Quoted(QX_ROAD) +
                                 " -b " + Quoted(QX_BUILD_DIR) + " " + c.args + " 2>road.err");
    EXPECT_EQ(rc, 1) << c.args;
    EXPECT_EQ(ReadText(dir / "road.err"), c.message) << c.args;
    EXPECT_TRUE(fs::is_empty(dir / "my models")) << c.args;
  }
}

// The road's command line: help on stdout with exit code 0; an unknown switch refused with the
// usage on stderr and exit code 1.
TEST(QxlRoad, HelpAndUnknownSwitches) {
  const fs::path dir = fs::path(QX_ROAD_WORK) / "cmdline";
  fs::create_directories(dir);
  struct Case {
    std::string args;
    int exit_code;
    bool usage_on_stdout;
  } cases[] = {
      {"--help", 0, true}, {"-h", 0, true}, {"-b x --help y.qxl", 0, true},
      {"--bogus y.qxl", 1, false}, {"-x y.qxl", 1, false}, {"", 1, false},
  };
  for (const Case& c : cases) {
    const int rc = qxtest::Shell(Quoted(QX_ROAD) + " " + c.args + " >" +
                                 Quoted((dir / "out").string()) + " 2>" +
                                 Quoted((dir / "err").string()));
    const std::string out = ReadText(dir / "out"), err = ReadText(dir / "err");
    EXPECT_EQ(rc, c.exit_code) << c.args;
    const std::string usage = "usage: qxl_road [-b <build folder>] [-w <work folder>]";
    if (c.usage_on_stdout) {
      EXPECT_EQ(out.rfind(usage, 0), 0u) << c.args << ": " << out;
      EXPECT_EQ(err, "") << c.args;
    } else {
      EXPECT_EQ(out, "") << c.args;
      EXPECT_NE(err.find(usage), std::string::npos) << c.args << ": " << err;
    }
  }
}

// The road's own work folders (no -w) under the build tree's road/.
fs::path RoadFolder() { return fs::path(QX_BUILD_DIR) / "road"; }

// The road's folders whose names start with prefix.
std::vector<std::string> RoadFolders(const std::string& prefix) {
  std::vector<std::string> names;
  if (!fs::exists(RoadFolder())) return names;
  for (const std::string& n : FolderNames(RoadFolder()))
    if (n.rfind(prefix, 0) == 0) names.push_back(n);
  return names;
}

// A fresh folder under the tests' road folder, with no folder of the road's own left for texts
// named stem.
fs::path FreshFolder(const std::string& name, const std::string& stem) {
  const fs::path dir = fs::path(QX_ROAD_WORK) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const std::string& n : RoadFolders(stem + "-")) fs::remove_all(RoadFolder() / n);
  return dir;
}

// Runs the road without -w (so in its own work folder for the text) from the folder dir, the
// text named relative to it.
TRoad RunInOwnFolder(const fs::path& dir, const std::string& text, const std::string& options = "") {
  TRoad r;
  r.exit_code = qxtest::Shell("cd " + Quoted(dir.string()) + " && " + Quoted(QX_ROAD) + " -b " +
                              Quoted(QX_BUILD_DIR) + " " + options + " " + Quoted(text) +
                              " >road.out 2>road.err");
  r.out = ReadText(dir / "road.out");
  r.err = ReadText(dir / "road.err");
  return r;
}

// A failed road keeps the results of the last good run where they were, and its own files in
// "<work folder>.failed"; the next good run replaces both.
TEST(QxlRoad, FailureKeepsTheResultsOfTheLastGoodRun) {
  REQUIRE_FPC();
  const fs::path dir = FreshFolder("keep", "keepchain");
  const std::string good = ReadText(fs::path(QX_DEMO_DIR) / "chain.qxl");
  std::ofstream(dir / "keepchain.qxl") << good;
  std::ofstream(dir / "five.ini") << "EndTime=5\nOutputStep=0.05\n";
  const TRoad first = RunInOwnFolder(dir, "keepchain.qxl", "-s five.ini");
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const fs::path results = first.Results();
  ASSERT_TRUE(fs::exists(results)) << first.out;
  EXPECT_EQ(results.parent_path().parent_path(), RoadFolder());
  const std::string kept = ReadText(results);

  struct Case {
    std::string name, text, settings, step;
  } cases[] = {
      {"compiler", "project Broken is\n  constant\n    g double;\nend Broken;\n", "five.ini", "qxlc"},
      {"model", good, "soon.ini", "model"},
  };
  std::ofstream(dir / "soon.ini") << "EndTime=soon\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "keepchain.qxl") << c.text;
    const TRoad r = RunInOwnFolder(dir, "keepchain.qxl", "-s " + c.settings);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("qxl_road: " + c.step + " failed"), std::string::npos) << r.err;
    const std::string failed = results.parent_path().string() + ".failed";
    EXPECT_NE(r.err.find("its files are in " + failed), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the results of the last good run stay in " +
                         results.parent_path().string()),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(fs::path(failed) / "keepchain.qxl"));
    EXPECT_EQ(ReadText(results), kept);
    // Nothing but the work folder and the failed attempt is left behind.
    EXPECT_EQ(RoadFolders("keepchain-"),
              (std::vector<std::string>{results.parent_path().filename().string(),
                                        fs::path(failed).filename().string()}));
  }

  std::ofstream(dir / "keepchain.qxl") << good;
  const TRoad again = RunInOwnFolder(dir, "keepchain.qxl");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.Results(), results);
  EXPECT_EQ(RoadFolders("keepchain-"),
            std::vector<std::string>{results.parent_path().filename().string()});
  EXPECT_DOUBLE_EQ(qxtest::ReadResults(results).rows.back()[0], 10.0);  // the defaults now
}

// Texts of one name in two folders, and names differing only by a blank and an underscore, each
// get a work folder of their own (the road stops at once on these texts, at the compiler).
TEST(QxlRoad, EachTextHasItsOwnWorkFolder) {
  const fs::path dir = fs::path(QX_ROAD_WORK) / "names";
  fs::remove_all(dir);
  const std::string texts[] = {"a/twin.qxl", "b/twin.qxl", "c/my twin.qxl", "c/my_twin.qxl"};
  std::vector<std::string> folders;
  for (const std::string& t : texts) {
    fs::create_directories((dir / t).parent_path());
    std::ofstream(dir / t) << "project Twin is\n  nonsense;\nend Twin;\n";
    const TRoad r = RunInOwnFolder(dir, t);
    EXPECT_EQ(r.exit_code, 1) << t << ": " << r.err;
    EXPECT_NE(r.err.find((dir / t).filename().string() + ":2:"), std::string::npos) << r.err;
    const std::string key = "its files are in ";
    const std::size_t at = r.err.find(key);
    ASSERT_NE(at, std::string::npos) << r.err;
    folders.push_back(r.err.substr(at + key.size(), r.err.find('\n', at) - at - key.size()));
    fs::remove_all(folders.back());
  }
  std::vector<std::string> distinct = folders;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct.size(), folders.size());
  for (const std::string& f : folders) EXPECT_EQ(fs::path(f).parent_path(), RoadFolder()) << f;
}

// The warnings the workbench's Check up gives for the project (a negative AFTER delay, a chart
// that never leaves Init) are shown on stderr before the model runs, and the road goes on.
TEST(QxlRoad, CheckUpWarningsAreShownAndTheRoadGoesOn) {
  REQUIRE_FPC();
  const TRoad r = qxtest::RunRoadOnText("warnings", "valve", R"(project Valve is
  import SysLib;
  device class Valve is
    output
      flow: double := 0.0;
    behavior
      bchart class main extends super.main is
      body
        node Closed;
        node Opened;
        transition Open from Closed to Opened after -0.5;
      end main;
  end Valve;
  structure
    static v: Valve;
end Valve;
)",
                                        "EndTime=1\nOutputStep=0.5\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* line :
       {"qxl_road: warning: Chart Valve.main: transition \"Open\": its AFTER delay -0.5 is "
        "negative, so it fires at once\n",
        "qxl_road: warning: Chart Valve.main: no transition leaves its initial node \"Init\", so "
        "nodes \"Closed\", \"Opened\" are never reached\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  EXPECT_NE(r.out.find("qxl_road: running the model"), std::string::npos) << r.out;
  EXPECT_FALSE(qxtest::ReadResults(r.Results()).rows.empty());
  // A project without likely mistakes gives none.
  const TRoad ball = RunRoad(fs::path(QX_DEMO_DIR) / "bouncing.qxl", "bouncing-quiet");
  ASSERT_EQ(ball.exit_code, 0) << ball.err;
  EXPECT_EQ(ball.err.find("warning"), std::string::npos) << ball.err;
}

// A key of the settings file the model does not know is named in a warning, and the model runs
// with the others.
TEST(QxlRoad, UnknownSettingIsNamedInAWarning) {
  REQUIRE_FPC();
  const fs::path settings = fs::path(QX_ROAD_WORK) / "stoptime.ini";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "StopTime=2\nEndTime=1\nOutputStep=0.5\n";
  const TRoad r = RunRoad(fs::path(QX_DEMO_DIR) / "chain.qxl", "stoptime",
                          "-s " + Quoted(settings.string()));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find(settings.string() + ":1: warning: unknown setting \"StopTime\" ignored"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("EndTime\" ignored"), std::string::npos) << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  ASSERT_FALSE(t.rows.empty());
  EXPECT_DOUBLE_EQ(t.rows.back()[0], 1.0);
}

// The road on demo/chain.qxl copied into `dir` as longchain.qxl, with `work` (when not empty) as
// its -w folder, interrupted by Ctrl-C in the terminal once the model runs and has written rows
// into `rows` (a folder, or a prefix of the road's own folders): SIGINT reaches the road and its
// step. Answers the exit status; road.out and road.err in `dir` hold what it printed.
int InterruptWhileTheModelRuns(const fs::path& dir, const fs::path& work) {
  fs::copy_file(fs::path(QX_DEMO_DIR) / "chain.qxl", dir / "longchain.qxl",
                fs::copy_options::overwrite_existing);
  std::ofstream(dir / "long.ini") << "EndTime=1e9\nOutputStep=1\n";

  // The road in a process group of its own with SIGINT as a terminal delivers it.
  const std::string w = work.empty() ? "" : " -w " + Quoted(work.string());
  const std::string script = "exec " + Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + w +
                             " -s long.ini longchain.qxl >road.out 2>road.err";
  const std::string cd = "cd " + Quoted(dir.string()) + " && " + script;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const char* argv[] = {"/bin/sh", "-c", cd.c_str(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ), 0);
  posix_spawnattr_destroy(&attr);
  if (pid <= 0) return -1;

  // Waits (at most two minutes) until the model runs and has written some rows.
  bool running = false;
  for (int k = 0; k < 1200 && !running; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    running = ReadText(dir / "road.out").find("running the model") != std::string::npos;
    if (running && work.empty()) {
      for (const std::string& n : RoadFolders("longchain-"))
        running = running && fs::exists(RoadFolder() / n / "model.csv");
    } else if (running) {
      running = fs::exists(work / "model.csv");
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(-pid, SIGINT);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(running) << ReadText(dir / "road.out") << ReadText(dir / "road.err");
  return status;
}

// The road says which step it stopped in (one line) and ends with exit code 2.
void ExpectInterruptedInTheModel(const fs::path& dir, int status) {
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string err = ReadText(dir / "road.err");
  EXPECT_NE(err.find("qxl_road: interrupted while running the model\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("interrupted"), err.rfind("interrupted")) << err;  // one line
  EXPECT_EQ(err.find("model failed"), std::string::npos) << err;
}

// Ctrl-C while the model runs leaves no half-made work folder.
TEST(QxlRoad, InterruptedRoadNamesTheStep) {
  REQUIRE_FPC();
  const fs::path dir = FreshFolder("interrupt", "longchain");
  const int status = InterruptWhileTheModelRuns(dir, {});
  ExpectInterruptedInTheModel(dir, status);
  EXPECT_EQ(RoadFolders("longchain-"), std::vector<std::string>{});
}

// Interrupted, the road takes back what it put in a work folder named with -w: a folder it made
// goes, one that was there (empty) stays empty; either way the next run may use it.
TEST(QxlRoad, InterruptedRoadLeavesTheWorkFolderUsable) {
  REQUIRE_FPC();
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an empty folder of the user's" : "a folder the road makes");
    const fs::path dir = fs::path(QX_ROAD_WORK) / "interrupt-w";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path work = dir / "work";
    if (existed) fs::create_directories(work);
    const int status = InterruptWhileTheModelRuns(dir, work);
    ExpectInterruptedInTheModel(dir, status);
    EXPECT_EQ(fs::exists(work), existed);
    if (existed) {
      EXPECT_EQ(FolderNames(work), std::vector<std::string>{});
    }
    // The next run is let in: it fails only where its text fails.
    std::ofstream(dir / "bad.qxl") << "project Bad is\n  nonsense\nend Bad;\n";
    const std::string cmd = "cd " + Quoted(dir.string()) + " && " + Quoted(QX_ROAD) + " -b " +
                            Quoted(QX_BUILD_DIR) + " -w " + Quoted(work.string()) +
                            " bad.qxl >next.out 2>next.err";
    EXPECT_EQ(qxtest::Shell(cmd), 1);
    const std::string err = ReadText(dir / "next.err");
    EXPECT_EQ(err.find("not empty"), std::string::npos) << err;
    EXPECT_NE(err.find("qxl_road: qxlc failed"), std::string::npos) << err;
  }
}

// run.sh answers --help with its own usage, under its own name, without building anything.
TEST(QxlRoad, RunShHelpIsItsOwn) {
  const fs::path source = fs::path(QX_DEMO_DIR).parent_path();
  const fs::path dir = fs::path(QX_ROAD_WORK) / "runsh-help";
  fs::create_directories(dir);
  for (const char* arg : {"--help", "-h"}) {
    const int rc = qxtest::Shell(Quoted((source / "run.sh").string()) + " " + arg + " >" +
                                 Quoted((dir / "out").string()) + " 2>" +
                                 Quoted((dir / "err").string()));
    EXPECT_EQ(rc, 0) << arg;
    const std::string out = ReadText(dir / "out");
    EXPECT_EQ(out.rfind("usage: run.sh ", 0), 0u) << out;
    EXPECT_EQ(out.find("qxl_road"), std::string::npos) << out;
    EXPECT_EQ(ReadText(dir / "err"), "") << arg;
  }
}

// run.sh builds what the road runs and takes the text's path from the folder it is called in.
// (It builds in the source tree's build/: the test runs only in that build tree.)
TEST(QxlRoad, RunShTakesTheTextFromTheCallersFolder) {
  REQUIRE_FPC();
  const fs::path source = fs::path(QX_DEMO_DIR).parent_path();
  if (fs::weakly_canonical(fs::path(QX_BUILD_DIR)) != fs::weakly_canonical(source / "build"))
    GTEST_SKIP() << "run.sh builds in " << (source / "build").string() << ", not this build tree";
  const fs::path dir = FreshFolder("mine", "ball");
  fs::copy_file(fs::path(QX_DEMO_DIR) / "bouncing.qxl", dir / "ball.qxl");
  const int rc = qxtest::Shell("cd " + Quoted(dir.string()) + " && " +
                               Quoted((source / "run.sh").string()) +
                               " ball.qxl >run.out 2>run.err");
  const std::string out = ReadText(dir / "run.out");
  ASSERT_EQ(rc, 0) << out << ReadText(dir / "run.err");
  // The build is up to date: the road starts at once, and nothing of the build is shown.
  EXPECT_EQ(out.rfind("qxl_road: compiling", 0), 0u) << out;
  TRoad r;
  r.out = out;
  qxtest::ExpectBouncingBall(qxtest::ReadResults(r.Results()));
  EXPECT_EQ(r.Results().parent_path().parent_path(), RoadFolder());
  EXPECT_EQ(r.Results().parent_path().filename().string().rfind("ball-", 0), 0u);
}

// run.sh without a display makes the class library of the workbench guide, build/demo/Parts.qxb
// from demo/parts.qxl, as the run with a display does, and shows nothing of it.
TEST(QxlRoad, RunShWithoutADisplayMakesTheGuidesLibrary) {
  REQUIRE_FPC();
  const fs::path source = fs::path(QX_DEMO_DIR).parent_path();
  if (fs::weakly_canonical(fs::path(QX_BUILD_DIR)) != fs::weakly_canonical(source / "build"))
    GTEST_SKIP() << "run.sh builds in " << (source / "build").string() << ", not this build tree";
  const fs::path library = source / "build" / "demo" / "Parts.qxb";
  fs::remove(library);
  // A text of its own name: the road folders of another test's text are left alone.
  const fs::path dir = FreshFolder("library", "guideball");
  fs::copy_file(fs::path(QX_DEMO_DIR) / "bouncing.qxl", dir / "guideball.qxl");
  const int rc =
      qxtest::Shell("cd " + Quoted(dir.string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                    Quoted((source / "run.sh").string()) + " guideball.qxl >run.out 2>run.err");
  const std::string out = ReadText(dir / "run.out");
  ASSERT_EQ(rc, 0) << out << ReadText(dir / "run.err");
  EXPECT_EQ(out.rfind("qxl_road: compiling", 0), 0u) << out;
  EXPECT_TRUE(fs::is_regular_file(library));
  EXPECT_EQ(ReadText(dir / "run.err"), "");
}

}  // namespace
