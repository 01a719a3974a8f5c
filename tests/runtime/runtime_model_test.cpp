// Model programs shaped as the generator writes them (tests/runtime/<name>, and the generator's
// golden units of the two samples), compiled with Free Pascal against the installed run-time units
// and run headless: results file, events, errors, and the completion message on the local socket.
#include "tests/runtime/model_results.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qxtest::Quoted;
using qxtest::ReadText;
using qxtest::Shell;

// The generator's golden units of a sample: the bouncing ball and the amplifier chain run as the
// generator writes them.
std::string Golden(const std::string& sample) {
  return (fs::path(QX_GENERATOR_GOLDEN) / sample).string();
}

// Copies the files of the fixture folders into dir, later folders replacing earlier files. A
// folder is a name under tests/runtime, or an absolute path (Golden).
void CopyFixtures(const std::vector<std::string>& folders, const fs::path& dir) {
  for (const auto& folder : folders)
    for (const auto& e : fs::directory_iterator(fs::path(QX_RUNTIME_FIXTURES) / folder))
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
}

// A fresh folder holding the fixture over the frame every model shares (model.dpr, qxs_hmod.dpr
// and an empty common.pas), compiled as the road compiles a model (runtime/fpc_model.sh: model.RES
// and the numerical library beside the model). A fixture may lie over another one:
// {"guard", "blowup"} is the guard model with blowup's files.
fs::path BuildModel(const std::vector<std::string>& fixtures, const std::string& work,
                    const std::string& program = "model") {
  const fs::path dir = fs::path(QX_RUNTIME_WORK) / work;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> folders{"frame"};
  folders.insert(folders.end(), fixtures.begin(), fixtures.end());
  CopyFixtures(folders, dir);
  const int rc = Shell(Quoted(QX_FPC_MODEL) + " " + Quoted(QX_BUILD_DIR) + " " +
                       Quoted(dir.string()) + " " + program + ".dpr >" +
                       Quoted((dir / "fpc.log").string()) + " 2>&1");
  EXPECT_EQ(rc, 0) << ReadText(dir / "fpc.log");
  EXPECT_TRUE(fs::exists(dir / (program == "qxs_hmod" ? "libqxs_hmod.so" : program)));
  return dir;
}

struct RunResult {
  int exit_code;
  std::string out, err;
};

RunResult RunModel(const fs::path& dir, const std::string& args = "",
                   const std::string& program = "model") {
  RunResult r;
  r.exit_code = Shell("cd " + Quoted(dir.string()) + " && ./" + program + " " + args +
                      " >out.txt 2>err.txt");
  r.out = ReadText(dir / "out.txt");
  r.err = ReadText(dir / "err.txt");
  return r;
}

using Table = qxtest::TResults;
Table ReadCsv(const fs::path& p) { return qxtest::ReadResults(p); }

// A listening local socket standing for the workbench's window.
class Listener {
 public:
  explicit Listener(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~Listener() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // The text of the next connection, "" when none comes within the time.
  std::string Receive(int timeout_ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return "";
    const int c = ::accept(fd_, nullptr, nullptr);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(c);
    return text;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

#define REQUIRE_FPC()                                                        \
  if (!qxtest::FpcFound(QX_FPC)) GTEST_SKIP() << "Free Pascal (fpc) not found: the model run-time is not tested"; \
  if (!qxtest::ModelsCannotRun().empty()) GTEST_SKIP() << qxtest::ModelsCannotRun()

// The helpers of generated expressions, including the function arguments of integral, root and
// minfun, which are nested functions called with their parent's frame.
TEST(RuntimeHelpers, ExpressionHelpersAndFunctionArguments) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({"helpers"}, "helpers", "helpers");
  const RunResult r = RunModel(dir, "", "helpers");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "helpers: all checks passed\n");
}

TEST(RuntimeModel, BouncingBallStaysAboveTheFloorAndLosesK2PerBounce) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({Golden("bouncing")}, "bouncing");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  qxtest::ExpectBouncingBall(ReadCsv(dir / "model.csv"));
}

TEST(RuntimeModel, AmplifierChainFollowsItsClosedForm) {
  REQUIRE_FPC();
  // With chain/model.ini: to t = 5 every 0.05.
  const fs::path dir = BuildModel({Golden("chain"), "chain"}, "chain");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  qxtest::ExpectAmplifierChain(ReadCsv(dir / "model.csv"));
}

// Two gains y = K*u + 1 joined in a loop of links: passes over the loop until it settles, or a
// run-time error when it does not.
TEST(RuntimeModel, LoopThroughLinksSettlesOrIsReported) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({Golden("chain"), "loop"}, "loop");  // K = 0.5: y = 2
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (double outp : ReadCsv(dir / "model.csv").Values("amp.outp")) EXPECT_NEAR(outp, 2.0, 1e-12);

  const fs::path bad = BuildModel({Golden("chain"), "loop", "loopdiverge"}, "loopdiverge");  // K = 3
  const RunResult d = RunModel(bad);
  EXPECT_EQ(d.exit_code, 1);
  EXPECT_NE(d.err.find("model: run-time error at t=0: loop through links at amp.g"),
            std::string::npos) << d.err;
  EXPECT_NE(d.err.find("the values do not settle in 200 passes"), std::string::npos) << d.err;
}

TEST(RuntimeModel, WhenConditionFiresAtTheZeroCrossingAndAfterDelayFollows) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({"hybrid"}, "hybrid");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  const auto time = t.Values("time"), x = t.Values("o1.x"), mode = t.Values("o1.mode"),
             left = t.Values("o1.left");
  // x = cos t; "when x < 0" fires at pi/2 (EventTol 1e-10), entering Down (mode 1) after the
  // exit action of Up (left 1); "after 0.5" then enters Done (mode 2).
  std::size_t down = 0, done = 0;
  for (std::size_t k = 1; k < mode.size(); ++k) {
    if (mode[k] == 1 && mode[k - 1] == 0) down = k;
    if (mode[k] == 2 && mode[k - 1] == 1) done = k;
  }
  ASSERT_GT(down, 0u);
  ASSERT_GT(done, down);
  EXPECT_NEAR(time[down], std::numbers::pi / 2, 1e-8);
  EXPECT_NEAR(time[done], std::numbers::pi / 2 + 0.5, 1e-8);
  EXPECT_EQ(left[down - 1], 0.0);
  EXPECT_EQ(left[down], 1.0);
  EXPECT_EQ(left.back(), 1.0);
  for (std::size_t k = 0; k < t.rows.size(); ++k) EXPECT_NEAR(x[k], std::cos(time[k]), 1e-6);
  // 31 output rows (to 3 every 0.1) and two rows (before, after) at each of the two events.
  EXPECT_EQ(t.rows.size(), 35u);
  EXPECT_EQ(time[down - 1], time[down]);
  EXPECT_EQ(mode[down - 1], 0.0);
}

TEST(RuntimeModel, NodeDoingAChartRunsItAndLeavesItWithTheNode) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({"subchart"}, "subchart");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  // Node Active does chart Sub: Sub starts in A (mode 1), "after 1" takes it to B (mode 2);
  // "when x >= 2.5" leaves Active for Idle (mode 3), leaving B first (its exit action: left 1).
  // Every node integrates x' = 1.
  const auto time = t.Values("time"), x = t.Values("st1.x"), mode = t.Values("st1.mode"),
             left = t.Values("st1.left");
  // 0 to 4 every 0.5, and at each event (the delay at 1, x reaching 2.5 just after the row at
  // 2.5) two rows: before and after it.
  ASSERT_EQ(t.rows.size(), 12u);
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    EXPECT_NEAR(x[k], time[k], 1e-9);
    const double want = k < 3 ? 1 : k < 8 ? 2 : 3;
    EXPECT_EQ(mode[k], want) << "t=" << time[k];
    EXPECT_EQ(left[k], mode[k] == 3 ? 1.0 : 0.0) << "t=" << time[k];
  }
  EXPECT_EQ(time[2], 1.0);
  EXPECT_EQ(time[3], 1.0);
  EXPECT_NEAR(time[7], 2.5, 1e-8);
  EXPECT_EQ(time[8], time[7]);
}

TEST(RuntimeModel, SignalSentOverALinkIsTakenOnceWithItsParameter) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({"signal"}, "signal");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  const auto time = t.Values("time"), n = t.Values("s1.n"), tick = t.Values("s1.tick"),
             got = t.Values("r1.got"), last = t.Values("r1.last");
  // The sender's clock x reaches 1 at t = 1, 2, 3: it sends tick(10 n); the receiver counts
  // each sending once and keeps its parameter; the signal is over when the instant ends.
  std::vector<double> sent;
  for (std::size_t k = 1; k < n.size(); ++k)
    if (n[k] != n[k - 1]) sent.push_back(time[k]);
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t k = 0; k < sent.size(); ++k) EXPECT_NEAR(sent[k], k + 1.0, 1e-8);
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    EXPECT_EQ(got[k], n[k]) << "t=" << time[k];
    EXPECT_EQ(last[k], 10 * n[k]) << "t=" << time[k];
    EXPECT_EQ(tick[k], 0.0) << "t=" << time[k];
  }
}

TEST(RuntimeModel, GuardDividingByZeroEndsTheRunAndStillReports) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({"guard"}, "guard");
  const std::string sock = "/tmp/qx-runtime-guard-" + std::to_string(::getpid()) + ".sock";
  Listener listener(sock);
  const RunResult r = RunModel(dir, "-H" + sock + " -N7");
  EXPECT_NE(r.exit_code, 0);
  // The guard of transition Boom is first evaluated when its WHEN condition x >= 1 holds.
  EXPECT_NE(r.err.find("model: run-time error at t=1.0000000"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("guard of transition p1.main.Boom: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("division by zero"), std::string::npos) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  ASSERT_EQ(t.rows.size(), 6u);  // 0, 0.25, 0.5, 0.75, 1, and the row before the event
  EXPECT_DOUBLE_EQ(t.rows[4][t.Col("p1.x")], 1.0);
  EXPECT_NEAR(t.rows.back()[t.Col("p1.x")], 1.0, 1e-8);  // at the event, before it
  EXPECT_EQ(listener.Receive(), "993 7\n");
}

TEST(RuntimeModel, FailedIntegrationEndsTheRunAndStillReports) {
  REQUIRE_FPC();
  // d(x)/dt = x*x from x = 1 leaves every bound at t = 1.
  const fs::path dir = BuildModel({"guard", "blowup"}, "blowup");
  const std::string sock = "/tmp/qx-runtime-blowup-" + std::to_string(::getpid()) + ".sock";
  Listener listener(sock);
  const RunResult r = RunModel(dir, "-H" + sock + " -N2");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("model: run-time error at t=1.0000000"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": integration of p1.x: the integrator failed: "), std::string::npos) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  ASSERT_EQ(t.rows.size(), 5u);  // 0 to 1 every 0.25
  EXPECT_NEAR(t.rows[3][t.Col("p1.x")], 4.0, 1e-6);  // 1/(1-t)
  EXPECT_EQ(listener.Receive(), "993 2\n");
}

// The library form of the bouncing ball (the frame's qxs_hmod.dpr) builds against build/UnitsHM.
TEST(RuntimeModel, LibraryFormBuildsAgainstUnitsHM) {
  REQUIRE_FPC();
  BuildModel({Golden("bouncing")}, "hmod", "qxs_hmod");
}

TEST(RuntimeModel, CompletionMessageNamesTheRunAndAPlainNameLivesInTmpdir) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({"hybrid"}, "completion");
  const std::string name = "qx-runtime-done-" + std::to_string(::getpid()) + ".sock";
  Listener listener(dir.string() + "/" + name);
  const RunResult r = RunModel(dir, "-H" + name + " -N12");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(listener.Receive(200), "");  // $TMPDIR is not the model folder here
  ::setenv("TMPDIR", dir.c_str(), 1);
  const RunResult again = RunModel(dir, "-H" + name + " -N12");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(listener.Receive(), "993 12\n");
}

TEST(RuntimeModel, BadSettingsAreRefusedWithTheirLineAndNothingRuns) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel({Golden("chain"), "chain"}, "settings");
  struct Case {
    std::string text, message;
  } cases[] = {
      {"EndTime=5\nOutputStep=0\n", "model.ini:2: invalid value for OutputStep: \"0\""},
      {"[Simulation]\nEndTime=ten\n", "model.ini:2: invalid value for EndTime: \"ten\""},
      {"EndTime 5\n", "model.ini:1: key=value expected"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "model.ini") << c.text;
    fs::remove(dir / "model.csv");
    const RunResult r = RunModel(dir);
    EXPECT_EQ(r.exit_code, 1) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "model.csv"));
  }
  // -S names another settings file; Results another results file in the model folder.
  std::ofstream(dir / "short.ini") << "EndTime=1\nOutputStep=0.5\nResults=short.csv\n";
  const RunResult r = RunModel(dir, "-Sshort.ini");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadCsv(dir / "short.csv").rows.size(), 3u);
}

}  // namespace
