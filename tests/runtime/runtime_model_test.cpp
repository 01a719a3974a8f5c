// Models taken from QXL texts (written here, and the two samples of demo/) through the compiler
// and the generator, compiled with Free Pascal against the installed run-time units and run
// headless: results file, events, errors, and the completion message on the local socket. The
// expression helpers are checked by a Pascal program of their own (tests/runtime/helpers), which
// calls them directly with arguments no model text could give.
#include "tests/runtime/model_results.h"

#include "bench/ring_text.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using qxtest::Quoted;
using qxtest::ReadText;
using qxtest::Shell;

// The models of these tests, each a QXL text taken through the generator as the road takes it.

// An oscillator whose chart leaves Up when x = cos t crosses 0 (its exit action counting in
// left), enters Down (mode 1), and half a second later Done (mode 2).
const char* const kHybrid = R"(project Hybrid is
  import SysLib;

  device class Osc is
    output
      x: double := 1.0;
      mode: integer := 0;
    state
      v: double := 0.0;
      left: integer := 0;
    behavior
      continuous behavior class Motion is
      body
        d( x )/dt = v;
        d( v )/dt = -x;
      end Motion;
      bchart class main extends super.main is
      body
        node Up do Motion exit actions {left := left + 1;};
        node Down do Motion entry actions {mode := 1;};
        node Done do Motion entry actions {mode := 2;};
        transition Start from Init to Up;
        transition Cross from Up to Down when x < 0.0;
        transition Later from Down to Done after 0.5;
      end main;
  end Osc;

  structure
    static o1: Osc;
end Hybrid;
)";

// A node of main doing the chart Sub, which starts in A (mode 1) and moves to B (mode 2) after 1;
// main leaves the node for Idle (mode 3) at x = 2.5, leaving B first (its exit action: left 1).
const char* const kSubchart = R"(project Subchart is
  import SysLib;

  device class Stepper is
    output
      x: double := 0.0;
      mode: integer := 0;
    state
      left: integer := 0;
    behavior
      continuous behavior class Clock is
      body
        d( x )/dt = 1.0;
      end Clock;
      bchart class Sub is
      body
        initial node A do Clock entry actions {mode := 1;};
        node B do Clock entry actions {mode := 2;} exit actions {left := left + 1;};
        transition AB from A to B after 1.0;
      end Sub;
      bchart class main extends super.main is
      body
        node Active do Sub;
        node Idle do Clock entry actions {mode := 3;};
        transition Start from Init to Active;
        transition Stop from Active to Idle when x >= 2.5;
      end main;
  end Stepper;

  structure
    static st1: Stepper;
end Subchart;
)";

// To t = 3 every 0.1, events located within 1e-10.
const char* const kHybridSettings = "[Simulation]\nEndTime=3\nOutputStep=0.1\nEventTol=1e-10\n";

// A sender whose clock x sends tick(10 n) each time it reaches 1, over a link to a receiver that
// counts the signals and keeps their parameter.
const char* const kSignal = R"(project Signals is
  import SysLib;

  device class Sender is
    output
      n: integer := 0;
      tick: signal(p: double);
    state
      x: double := 0.0;
    behavior
      continuous behavior class Clock is
      body
        d( x )/dt = 1.0;
      end Clock;
      bchart class main extends super.main is
      body
        node Run do Clock;
        transition Start from Init to Run;
        transition Tick from Run to Run when x >= 1.0
          actions {x := x - 1.0; n := n + 1; send tick(10*n);};
      end main;
  end Sender;

  device class Receiver is
    input
      tick: signal(p: double);
    output
      got: integer := 0;
      last: double := 0.0;
    behavior
      bchart class main extends super.main is
      body
        node Wait;
        transition Start from Init to Wait;
        transition Got from Wait to Wait when tick
          actions {got := got + 1; last := tick.p;};
      end main;
  end Receiver;

  structure
    static s1: Sender;
    static r1: Receiver;
    link W from s1.tick to r1.tick;
end Signals;
)";

// A probe p1 integrating d(x)/dt = rate from x0, with a transition Boom whose guard divides by
// the state n = 0 and is first evaluated when its condition `when` holds.
std::string Probe(const std::string& x0, const std::string& rate, const std::string& when) {
  return "project Probe is\n  import SysLib;\n\n  device class Probe is\n    output\n"
         "      x: double := " + x0 + ";\n    state\n      n: integer := 0;\n    behavior\n"
         "      continuous behavior class Grow is\n      body\n        d( x )/dt = " + rate + ";\n"
         "      end Grow;\n      bchart class main extends super.main is\n      body\n"
         "        node Run do Grow;\n        transition Start from Init to Run;\n"
         "        transition Boom from Run to Run when " + when + " guard 1/n > 0;\n"
         "      end main;\n  end Probe;\n\n  structure\n    static p1: Probe;\nend Probe;\n";
}

// Two nodes of a blinker handing over to each other after `delay` (n counts the hand-overs from A).
std::string Blinker(const std::string& delay) {
  return "project Timers is\n  import SysLib;\n\n  device class Blink is\n    state\n"
         "      n: integer := 0;\n    behavior\n      bchart class main extends super.main is\n"
         "      body\n        node A;\n        node B;\n        transition Start from Init to A;\n"
         "        transition AB from A to B after " + delay + " actions {n := n + 1;};\n"
         "        transition BA from B to A after " + delay + ";\n      end main;\n  end Blink;\n\n"
         "  structure\n    static b: Blink;\nend Timers;\n";
}

// The amplifier chain of the sample with its two gains y = K*u + 1 joined in a loop of links
// (g2.y to g1.u, g1.y to g2.u), K the project constant kLoop.
std::string Loop(const std::string& k) {
  return "project LinkLoop is\n  import SysLib;\n\n  constant\n    kLoop: double := " + k + ";\n\n"
         "  device class final Gain is\n    parameter\n      K: double := 1.0;\n"
         "    input\n      u: double := 0.0;\n    output\n      y: double := 0.0;\n"
         "    behavior\n      continuous behavior class Calc is\n      body\n"
         "        y = K*u + 1;\n      end Calc;\n"
         "      bchart class main extends super.main is\n      body\n"
         "        node Running do Calc;\n        transition Start from Init to Running;\n"
         "      end main;\n  end Gain;\n\n"
         "  device class Ramp is\n    parameter\n      A: double := 1.0;\n    output\n"
         "      s: double := 0.0;\n    state\n      x: double := 0.0;\n    behavior\n"
         "      continuous behavior class Gen is\n      body\n        d( x )/dt = A;\n"
         "        0 = s - x;\n        find s;\n      end Gen;\n"
         "      bchart class main extends super.main is\n      body\n"
         "        node Running do Gen;\n        transition Start from Init to Running;\n"
         "      end main;\n  end Ramp;\n\n"
         "  device class Amp2 is\n    input\n      inp: double;\n    output\n      outp: double;\n"
         "    structure\n      static g1: Gain(K=kLoop);\n      static g2: Gain(K=kLoop);\n"
         "      link L1 from g2.y to g1.u;\n      link L2 from g1.y to g2.u;\n"
         "      link L3 from g2.y to outp;\n  end Amp2;\n\n"
         "  structure\n    static src: Ramp(A=0.5);\n    static amp: Amp2;\n"
         "    link W1 from src.s to amp.inp;\nend LinkLoop;\n";
}

// A text of the samples in demo/.
std::string Sample(const std::string& name) {
  return ReadText(fs::path(QX_DEMO_DIR) / (name + ".qxl"));
}

// The generator's options: a model program (the default) or the model library.
enum class TModelForm { Program, Library };

// A fresh folder build/tests/runtime_models/<work> holding the model of `text` as the road makes
// it: qxlc compiles the text (with the layout file `layout` beside it, when given) into a
// database, qx30_gen writes the Pascal beside it, and Free Pascal compiles it against the run-time
// units (runtime/fpc_model.sh: model.RES and the numerical library beside the model). `settings`
// becomes the model's model.ini.
fs::path BuildModel(const std::string& text, const std::string& work,
                    const std::string& settings = "", TModelForm form = TModelForm::Program,
                    const std::string& layout = "") {
  const fs::path dir = fs::path(QX_RUNTIME_WORK) / work;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "model.qxl") << text;
  if (!layout.empty()) fs::copy_file(layout, dir / "model.pra");
  if (!settings.empty()) std::ofstream(dir / "model.ini") << settings;
  std::string env = "QX_BATCH=1 QX_SYS=" + Quoted(QX_BUILD_DIR) +
                    " QX_CONFIG_HOME=" + Quoted(dir.string());
  if (form == TModelForm::Library) {
    std::ofstream(dir / "generator.ini") << "[GENERAL]\nModelType=1\n";
    env += " QX30_GEN_OPTIONS=" + Quoted((dir / "generator.ini").string());
  }
  const std::string bin = std::string(QX_BUILD_DIR) + "/Bin/";
  auto step = [&](const std::string& name, const std::string& cmd) {
    const int rc = Shell(env + " " + cmd + " >" + Quoted((dir / (name + ".log")).string()) +
                         " 2>&1");
    EXPECT_EQ(rc, 0) << name << ": " << ReadText(dir / (name + ".log"));
    return rc == 0;
  };
  const std::string program = form == TModelForm::Library ? "qxs_hmod" : "model";
  if (step("qxlc", Quoted(bin + "qxlc") + " " + Quoted("/M" + (dir / "model.qxl").string())) &&
      step("qx30_gen", Quoted(bin + "qx30_gen") + " " + Quoted((dir / "model.qxl.qxb").string()) +
                           " no")) {
    step("fpc", Quoted(QX_FPC_MODEL) + " " + Quoted(QX_BUILD_DIR) + " " + Quoted(dir.string()) +
                    " " + program + ".dpr");
  }
  EXPECT_TRUE(fs::exists(dir / (form == TModelForm::Library ? "libqxs_hmod.so" : "model")));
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
  if (!qxtest::FpcFound(QX_FPC)) GTEST_SKIP() << "Free Pascal (fpc) not found: the model run-time is not tested"

// The helpers of generated expressions, including the function arguments of integral, root and
// minfun, which are nested functions called with their parent's frame.
TEST(RuntimeHelpers, ExpressionHelpersAndFunctionArguments) {
  REQUIRE_FPC();
  const fs::path dir = fs::path(QX_RUNTIME_WORK) / "helpers";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(fs::path(QX_RUNTIME_FIXTURES) / "helpers"))
    fs::copy_file(e.path(), dir / e.path().filename());
  ASSERT_EQ(Shell(Quoted(QX_FPC_MODEL) + " " + Quoted(QX_BUILD_DIR) + " " + Quoted(dir.string()) +
                  " helpers.dpr >" + Quoted((dir / "fpc.log").string()) + " 2>&1"),
            0)
      << ReadText(dir / "fpc.log");
  const RunResult r = RunModel(dir, "", "helpers");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "helpers: all checks passed\n");
}

TEST(RuntimeModel, BouncingBallStaysAboveTheFloorAndLosesK2PerBounce) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(Sample("bouncing"), "bouncing", "", TModelForm::Program,
                                  (fs::path(QX_DEMO_DIR) / "bouncing.pra").string());
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  qxtest::ExpectBouncingBall(ReadCsv(dir / "model.csv"));
}

TEST(RuntimeModel, AmplifierChainFollowsItsClosedForm) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(Sample("chain"), "chain", ReadText(QX_CHAIN_SETTINGS));
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  qxtest::ExpectAmplifierChain(ReadCsv(dir / "model.csv"));
}

// Two gains y = K*u + 1 joined in a loop of links: passes over the loop until it settles, or a
// run-time error when it does not.
TEST(RuntimeModel, LoopThroughLinksSettlesOrIsReported) {
  REQUIRE_FPC();
  const std::string settings = "EndTime=1\nOutputStep=0.25\n";
  const fs::path dir = BuildModel(Loop("0.5"), "loop", settings);  // y = 2
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (double outp : ReadCsv(dir / "model.csv").Values("amp.outp")) EXPECT_NEAR(outp, 2.0, 1e-12);

  const fs::path bad = BuildModel(Loop("3.0"), "loopdiverge", settings);
  const RunResult d = RunModel(bad);
  EXPECT_EQ(d.exit_code, 1);
  EXPECT_NE(d.err.find("model: run-time error at t=0: loop through links at amp.g"),
            std::string::npos) << d.err;
  EXPECT_NE(d.err.find("the values do not settle in 200 passes"), std::string::npos) << d.err;
}

TEST(RuntimeModel, WhenConditionFiresAtTheZeroCrossingAndAfterDelayFollows) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(kHybrid, "hybrid", kHybridSettings);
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

// Oscillators x = sin f t (x' = f v, v' = -f x from 0 and 1), one a condition, each entering its
// window near the peaks (x at least 0.999999, 2.8 ms / f wide, far narrower than a step) with
// `when` and leaving it when x < 0; n counts the entries. Oscillator k turns at f = 1 + k / 10,
// so that no two enter their windows at one instant. The conditions read the window's edge as a
// number, as a parameter p on either side, as an integrated w that stays at p, and as an input l
// linked from the output of a source holding it.
constexpr double kPeakEdge = 0.999999;
const char* const kPeakConditions[] = {"x >= 0.999999", "x >= p", "p <= x", "x >= w", "x >= l"};

std::string PeakRate(int k) { return "1." + std::to_string(k); }

std::string PeakWindows() {
  std::string t = "project Peaks is\n  import SysLib;\n\n"
                  "  device class Src is\n    parameter\n      p: double := 0.999999;\n"
                  "    output\n      e: double := p;\n    behavior\n"
                  "      continuous behavior class Hold is\n      body\n        d( e )/dt = 0.0;\n"
                  "      end Hold;\n      bchart class main extends super.main is\n      body\n"
                  "        node Run do Hold;\n        transition Start from Init to Run;\n"
                  "      end main;\n  end Src;\n\n";
  const int count = static_cast<int>(std::size(kPeakConditions));
  for (int k = 1; k <= count; ++k) {
    t += "  device class Osc" + std::to_string(k) + " is\n    parameter\n"
         "      p: double := 0.999999;\n      f: double := " + PeakRate(k) + ";\n    input\n      l: double := 0.0;\n    output\n"
         "      x: double := 0.0;\n    state\n      v: double := 1.0;\n      w: double := p;\n"
         "      n: integer := 0;\n    behavior\n      continuous behavior class Swing is\n"
         "      body\n        d( x )/dt = f*v;\n        d( v )/dt = -f*x;\n        d( w )/dt = 0.0;\n"
         "      end Swing;\n      bchart class main extends super.main is\n      body\n"
         "        node A do Swing;\n        node B do Swing;\n"
         "        transition Start from Init to A;\n"
         "        transition Up from A to B when " + std::string(kPeakConditions[k - 1]) +
         " actions {n := n + 1;};\n        transition Dn from B to A when x < 0.0;\n"
         "      end main;\n  end Osc" + std::to_string(k) + ";\n\n";
  }
  t += "  structure\n    static src: Src;\n";
  for (int k = 1; k <= count; ++k)
    t += "    static o" + std::to_string(k) + ": Osc" + std::to_string(k) + ";\n";
  return t + "    link L from src.e to o" + std::to_string(count) + ".l;\nend Peaks;\n";
}

TEST(RuntimeModel, WindowsNarrowerThanAStepAreEnteredWhateverTheirConditionsRead) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(PeakWindows(), "peaks", "EndTime=20\nOutputStep=1\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Every condition is bounded over the steps: none is said to be watched by points alone.
  EXPECT_EQ(r.err.find("sampling only"), std::string::npos) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  const auto time = t.Values("time");
  for (std::size_t k = 0; k < std::size(kPeakConditions); ++k) {
    SCOPED_TRACE(kPeakConditions[k]);
    // The entries at (asin(edge) + 2 pi j) / f up to t = 20.
    const double f = std::stod(PeakRate(static_cast<int>(k) + 1));
    std::vector<double> want;
    for (int j = 0; (std::asin(kPeakEdge) + 2 * std::numbers::pi * j) / f < 20; ++j)
      want.push_back((std::asin(kPeakEdge) + 2 * std::numbers::pi * j) / f);
    const auto n = t.Values("o" + std::to_string(k + 1) + ".n");
    std::vector<double> found;
    for (std::size_t j = 1; j < n.size() && j < time.size(); ++j)
      if (n[j] != n[j - 1]) found.push_back(time[j]);
    EXPECT_EQ(found.size(), want.size());
    if (found.size() != want.size()) continue;
    // x is the integrator's: near its peak a tiny error of x moves the entry by far more.
    for (std::size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(found[j], want[j], 1e-4) << j;
  }
}

TEST(RuntimeModel, NodeDoingAChartRunsItAndLeavesItWithTheNode) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(kSubchart, "subchart", "EndTime=4\nOutputStep=0.5\n");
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
  const fs::path dir = BuildModel(kSignal, "signal", "EndTime=3.5\nOutputStep=0.5\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  const auto time = t.Values("time"), n = t.Values("s1.n"), got = t.Values("r1.got"),
             last = t.Values("r1.last");
  // The signal holds a value only inside the instant it is sent at: it has no column.
  EXPECT_EQ(t.names, (std::vector<std::string>{"time", "s1.n", "s1.x", "r1.got", "r1.last"}));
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
  }
}

// Delays far below the events' tolerance pile up as a bouncing ball's events do: the run stops
// with a message naming the chart after 101 of them, its rows kept, instead of writing rows for
// millions of hand-overs; delays well above it run to the end, firing on time.
TEST(RuntimeModel, AfterDelaysThatPileUpStopTheRunAndSpacedOnesRunToTheEnd) {
  REQUIRE_FPC();
  struct TCase {
    const char* delay;
    bool stops;
  };
  for (const TCase& c : {TCase{"2e-9", true}, TCase{"1e-3", false}}) {
    SCOPED_TRACE(c.delay);
    const fs::path dir = BuildModel(Blinker(c.delay), std::string("timers") + (c.stops ? "1" : "2"),
                                    "EndTime=1\nOutputStep=0.1\n");
    // The time limit only keeps a run that would write without end from holding up the suite.
    const int code = Shell("cd " + Quoted(dir.string()) +
                           " && timeout -s KILL 120 ./model >out.txt 2>err.txt");
    const std::string err = ReadText(dir / "err.txt");
    const Table t = ReadCsv(dir / "model.csv");
    const auto time = t.Values("time"), n = t.Values("b.n");
    if (c.stops) {
      EXPECT_EQ(code, 1);
      EXPECT_NE(err.find("model: run-time error at t=2.02e-7:"), std::string::npos) << err;
      EXPECT_NE(err.find(": chart b.main: its AFTER delays pile up: 101 firings on delays in a "
                           "row, each less than 1e-8 after the one before; the run cannot get "
                           "past them (last: AB)"),
                std::string::npos)
          << err;
      // The row of t = 0 and the two rows of each of the 100 instants before the last.
      EXPECT_EQ(t.rows.size(), 201u);
      EXPECT_EQ(n.back(), 50.0);
    } else {
      ASSERT_EQ(code, 0) << err;
      EXPECT_EQ(time.back(), 1.0);
      // A hands over at 0.001, 0.003, ..., 0.999: 500 times.
      EXPECT_EQ(n.back(), 500.0);
    }
  }
}

// A constant of an enumeration takes one of its own literals as its value, at project level as in
// a class, and the model compares with them.
TEST(RuntimeModel, ConstantsOfTheirOwnEnumerationTakeItsLiterals) {
  REQUIRE_FPC();
  const char* const text = R"(project Modes is
  import SysLib;

  constant
    mode: (Lo, Mid, Hi) := Mid;

  device class K is
    constant
      level: (Low, High) := High;
    output
      m: integer := 0;
    behavior
      bchart class main extends super.main is
      body
        node Run;
        node Other;
        transition Start from Init to Run guard (mode = Mid) and (level = High)
          actions {m := 2;};
        transition Fallback from Init to Other actions {m := 1;};
      end main;
  end K;

  structure
    static k: K;
end Modes;
)";
  const fs::path dir = BuildModel(text, "enumconst", "EndTime=1\nOutputStep=0.5\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  for (double m : t.Values("k.m")) EXPECT_EQ(m, 2.0);
}

TEST(RuntimeModel, GuardDividingByZeroEndsTheRunAndStillReports) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(Probe("0.0", "1.0", "x >= 1.0"), "guard",
                                  "EndTime=3\nOutputStep=0.25\n");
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
  const fs::path dir = BuildModel(Probe("1.0", "x*x", "x <= 0.0"), "blowup",
                                  "EndTime=2\nOutputStep=0.25\n");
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

// A drain d(x)/dt = -1 from x = 1 whose formula r = sqrt(x) has no value once x < 0 (t > 1).
constexpr const char* kDrain = R"(project Drain is
  import SysLib;

  device class Drain is
    output
      x: double := 1.0;
      r: double := 1.0;
    behavior
      continuous behavior class Fall is
      body
        d( x )/dt = -1.0;
        r = sqrt(x);
      end Fall;
      bchart class main extends super.main is
      body
        node Run do Fall;
        transition Start from Init to Run;
      end main;
  end Drain;

  structure
    static dr: Drain;
end Drain;
)";

// Right parts of every form side by side in one behaviour, so that the evaluation's passes count
// the offsets of the integrated values across them: x and w read nothing but reals and literals
// (called on a copy of the slots they read), s is a vector, y calls a function (a method of the
// behaviour), z computes on integers (a variant). With k = 2 and m = 3, from x = 1, s = [1; 3],
// y = 0, z = 0, w = 1: x = e^-2t, s = [e^-t; 3 e^-t] (shown as s1 and s2), y = (1 - e^-2t)/2, z = 6t, w = e^-t/2.
// `xRight` stands for x's right part.
std::string MixedForms(const std::string& xRight) {
  return R"(project Mixed is
  import SysLib;

  device class Probe is
    parameter
      k: double := 2.0;
      m: integer := 3;
    output
      x: double := 1.0;
      s1: double := 0.0;
      s2: double := 0.0;
    state
      s: vector[2] := [1.0; 3.0];
      y: double := 0.0;
      z: double := 0.0;
      w: double := 1.0;
    behavior
      continuous behavior class Move is
      body
        d( x )/dt = )" + xRight + R"(;
        d( s )/dt = (-1.0)*s;
        d( y )/dt = sqrt(x*x);
        d( z )/dt = m*2 + k - k;
        d( w )/dt = -0.5*w;
        s1 = s[1];
        s2 = s[2];
      end Move;
      bchart class main extends super.main is
      body
        node Run do Move;
        transition Start from Init to Run;
      end main;
  end Probe;

  structure
    static p: Probe;
end Mixed;
)";
}

TEST(RuntimeModel, RightPartsOfEveryFormFillTheirOwnValues) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(MixedForms("-k*x"), "mixed", "EndTime=1\nOutputStep=0.5\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  ASSERT_EQ(t.rows.size(), 3u);
  for (const auto& row : t.rows) {
    const double at = row[0];
    EXPECT_NEAR(row[t.Col("p.x")], std::exp(-2 * at), 1e-7) << at;
    EXPECT_NEAR(row[t.Col("p.s1")], std::exp(-at), 1e-7) << at;
    EXPECT_NEAR(row[t.Col("p.s2")], 3 * std::exp(-at), 1e-7) << at;
    EXPECT_NEAR(row[t.Col("p.y")], (1 - std::exp(-2 * at)) / 2, 1e-7) << at;
    EXPECT_NEAR(row[t.Col("p.z")], 6 * at, 1e-7) << at;
    EXPECT_NEAR(row[t.Col("p.w")], std::exp(-at / 2), 1e-7) << at;
  }
}

// A right part called on its slots alone that fails (0/0 here) is named as any other: its
// variable and equation.
TEST(RuntimeModel, RightPartCalledOnItsSlotsThatFailsIsNamed) {
  REQUIRE_FPC();
  const fs::path dir =
      BuildModel(MixedForms("(k - 2.0)/(k - 2.0)"), "mixedfail", "EndTime=1\nOutputStep=0.5\n");
  const RunResult r = RunModel(dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("model: run-time error at t=0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("differential equation of p.x"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Invalid floating point operation"), std::string::npos) << r.err;
}

// A failure in a stage of a trial step makes the integrator try a smaller step; the run ends
// only at the last point of the solution, with every row up to it, naming the variable and the
// function that failed.
TEST(RuntimeModel, FormulaFailingInATrialStepKeepsEveryRowAndNamesTheVariable) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(kDrain, "drain", "EndTime=2\nOutputStep=0.01\n");
  const RunResult r = RunModel(dir);
  EXPECT_EQ(r.exit_code, 1);
  const std::string head = "model: run-time error at t=";
  ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  const double at = std::strtod(r.err.c_str() + head.size(), nullptr);
  EXPECT_GT(at, 0.999) << r.err;
  EXPECT_LE(at, 1.0) << r.err;
  EXPECT_NE(r.err.find(": dr.r: sqrt of a negative number"), std::string::npos) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  ASSERT_GE(t.rows.size(), 100u);  // 0 to 0.99 at least
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    EXPECT_NEAR(t.rows[k][t.Col("dr.x")], 1.0 - t.rows[k][0], 1e-9) << k;
    EXPECT_NEAR(t.rows[k][t.Col("dr.r")], std::sqrt(1.0 - t.rows[k][0]), 1e-7) << k;
  }
  EXPECT_NEAR(t.rows.back()[0], at, 0.01 + 1e-12);
}

// A counter x' = 3 reset to 0 whenever it reaches 1: events at t = 1/3, 2/3, 1, ...
constexpr const char* kSaw = R"(project Saw is
  import SysLib;

  device class Saw is
    output
      x: double := 0.0;
    behavior
      continuous behavior class Rise is
      body
        d( x )/dt = 3.0;
      end Rise;
      bchart class main extends super.main is
      body
        node Run do Rise;
        transition Start from Init to Run;
        transition Reset from Run to Run when x >= 1.0 actions {x := 0.0;};
      end main;
  end Saw;

  structure
    static s: Saw;
end Saw;
)";

// The time column holds each output time as the decimal the settings name (0.9, not
// 0.8999999999999999); the rows of an event keep its exact time.
TEST(RuntimeModel, OutputTimesAreTheDecimalsTheSettingsName) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(kSaw, "saw", "EndTime=1.2\nOutputStep=0.3\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> times;
  std::ifstream in(dir / "model.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) times.push_back(line.substr(0, line.find(',')));
  const std::vector<std::string> grid = {"0", "0.3", "0.6", "0.9", "1.2"};
  std::vector<std::string> onGrid, events;
  for (const std::string& t : times)
    (std::find(grid.begin(), grid.end(), t) != grid.end() ? onGrid : events).push_back(t);
  EXPECT_EQ(onGrid, grid);
  // Two rows (before and after) at each of the events 1/3, 2/3 and 1.
  ASSERT_EQ(events.size(), 6u) << line;
  for (std::size_t k = 0; k < events.size(); ++k)
    EXPECT_NEAR(std::strtod(events[k].c_str(), nullptr), (k / 2 + 1) / 3.0, 1e-8) << events[k];
  EXPECT_GT(events[0].size(), 10u) << "an event's time is not rounded to the output step";
}

// The library form of the bouncing ball (qxs_hmod.dpr) builds against build/UnitsHM.
TEST(RuntimeModel, LibraryFormBuildsAgainstUnitsHM) {
  REQUIRE_FPC();
  BuildModel(Sample("bouncing"), "hmod", "", TModelForm::Library);
}

TEST(RuntimeModel, CompletionMessageNamesTheRunAndAPlainNameLivesInTmpdir) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(kHybrid, "completion", kHybridSettings);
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

// An oscillator x' = v, v' = -x from x = 1.
constexpr const char* kSwing = R"(project Swing is
  import SysLib;

  device class Osc is
    output
      x: double := 1.0;
    state
      v: double := 0.0;
    behavior
      continuous behavior class Move is
      body
        d( x )/dt = v;
        d( v )/dt = -x;
      end Move;
      bchart class main extends super.main is
      body
        node Run do Move;
        transition Start from Init to Run;
      end main;
  end Osc;

  structure
    static o: Osc;
end Swing;
)";

// Rows wait before they reach the results file, but not for long: a run stopped from outside
// (as the workbench's Stop ends it) leaves the rows of all but its last moments, whole. Here a
// row every 50 time units; the run is stopped once three of them are in the file, however far
// it has got by then. Each row is checked against the one before, which holds at any time the
// run reaches: 50 time units on, the oscillator's state is the row before turned by 50 radians
// (the integrator's error over 50 units is some 1e-8; against cos t, its phase error grows
// with t and passes 1e-4 by t = 1e5).
TEST(RuntimeModel, RunStoppedFromOutsideKeepsItsRowsWhole) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(kSwing, "stopped", "EndTime=1e9\nOutputStep=50\n");
  fs::remove(dir / "model.csv");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.c_str()) == 0 && std::freopen("/dev/null", "w", stdout) != nullptr)
      ::execl("./model", "./model", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until the header and three rows are in the file (or the model has ended), at most 5 minutes.
  bool ended = false;
  for (int k = 0; k < 15000; ++k) {
    const std::string text = ReadText(dir / "model.csv");
    if (std::count(text.begin(), text.end(), '\n') >= 4) break;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    ::usleep(20 * 1000);
  }
  ASSERT_FALSE(ended) << "the model ended before it was stopped";
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the model ended before it was stopped";
  const std::string text = ReadText(dir / "model.csv");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "a row is cut";
  const Table t = ReadCsv(dir / "model.csv");
  ASSERT_GE(t.rows.size(), 3u);
  const std::size_t x = t.Col("o.x"), v = t.Col("o.v");
  const double c = std::cos(50.0), s = std::sin(50.0);
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    ASSERT_EQ(t.rows[k].size(), 3u) << k;
    EXPECT_DOUBLE_EQ(t.rows[k][0], 50.0 * static_cast<double>(k));
    if (k == 0) {
      EXPECT_EQ(t.rows[k][x], 1.0);
      EXPECT_EQ(t.rows[k][v], 0.0);
      continue;
    }
    const std::vector<double>& before = t.rows[k - 1];
    EXPECT_NEAR(t.rows[k][x], c * before[x] + s * before[v], 1e-6) << k;
    EXPECT_NEAR(t.rows[k][v], -s * before[x] + c * before[v], 1e-6) << k;
  }
}

// Waits up to `seconds` for `done`, looking every 20 ms; whether it came.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  for (int k = 0; k < seconds * 50; ++k) {
    if (done()) return true;
    ::usleep(20 * 1000);
  }
  return done();
}

// The processor time the process `pid` has used so far, in clock ticks; -1 when it cannot be read.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = -1, stime = -1;
  // After the name: state (3rd field) ... utime (14th), stime (15th).
  for (int k = 3; k <= 15 && (fields >> f); ++k) {
    if (k == 14) utime = std::atol(f.c_str());
    if (k == 15) stime = std::atol(f.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// A model whose next output time lies far ahead, stopped while it integrates towards it (by the
// workbench's Stop, SIGTERM, or by SIGINT, even when it was started with SIGINT ignored, as by
// hand in the background of a script): the header and the row of the start are in the file
// before the integration starts, the rows of the events met since are written as the model ends,
// and it ends by the signal it was sent.
TEST(RuntimeModel, AModelStoppedLongBeforeItsNextOutputKeepsItsRows) {
  REQUIRE_FPC();
  const fs::path dir =
      BuildModel(kHybrid, "long_output_step", "EndTime=1e12\nOutputStep=1e9\nEventTol=1e-10\n");
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    fs::remove(dir / "model.csv");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Started in the background of a shell script, a program inherits SIGINT ignored.
      if (sig == SIGINT) ::signal(SIGINT, SIG_IGN);
      if (::chdir(dir.c_str()) == 0 && std::freopen("/dev/null", "w", stdout) != nullptr)
        ::execl("./model", "./model", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    auto reaped = [&] {
      if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
      return ended;
    };
    auto lines = [&] {
      const std::string text = ReadText(dir / "model.csv");
      return std::count(text.begin(), text.end(), '\n');
    };
    // The header and the row of t = 0, while the first output time is still 1e9 away.
    const bool started = WaitFor([&] { return reaped() || lines() >= 2; }, 60);
    // The events at t = pi/2 and half a second later are met within the model's first
    // milliseconds; their rows wait for the next block.
    const bool busy = started && WaitFor([&] { return reaped() || CpuTicks(pid) >= 50; }, 120);
    if (!reaped()) ::kill(pid, sig);
    const bool stopped = WaitFor(reaped, 30);
    if (!stopped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(started) << "no header and first row in the results file";
    ASSERT_TRUE(busy);
    ASSERT_TRUE(stopped) << "the model did not end on the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    const std::string text = ReadText(dir / "model.csv");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "a row is cut";
    const Table t = ReadCsv(dir / "model.csv");
    ASSERT_EQ(t.rows.size(), 5u) << text;
    const double cross = std::numbers::pi / 2;
    const double times[] = {0.0, cross, cross, cross + 0.5, cross + 0.5};
    const double modes[] = {0, 0, 1, 1, 2};
    for (std::size_t k = 0; k < t.rows.size(); ++k) {
      EXPECT_NEAR(t.rows[k][0], times[k], 1e-6) << k;
      EXPECT_EQ(t.rows[k][t.Col("o1.mode")], modes[k]) << k;
    }
  }
}

// A results file that takes no rows fails the run with its name, as the run-time error of the
// moment the rows failed: the header and the first row go to the file before the integration
// starts, so a short run fails at its start as a long one does.
TEST(RuntimeModel, ResultsThatCannotBeWrittenFailTheRun) {
  REQUIRE_FPC();
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path dir = BuildModel(kSwing, "unwritable");
  for (const char* settings : {"EndTime=1\nOutputStep=0.5\nResults=/dev/full\n",
                               "EndTime=100\nOutputStep=0.001\nResults=/dev/full\n"}) {
    std::ofstream(dir / "model.ini") << settings;
    const RunResult r = RunModel(dir);
    EXPECT_EQ(r.exit_code, 1) << settings;
    EXPECT_NE(r.err.find("model: run-time error at t=0: cannot write the results file /dev/full: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Simulated to"), std::string::npos) << r.out;
  }
}

TEST(RuntimeModel, BadSettingsAreRefusedWithTheirLineAndNothingRuns) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(Sample("chain"), "settings");
  struct Case {
    std::string text, message;
  } cases[] = {
      {"EndTime=5\nOutputStep=0\n", "model.ini:2: invalid value for OutputStep: \"0\""},
      {"[Simulation]\nEndTime=ten\n", "model.ini:2: invalid value for EndTime: \"ten\""},
      {"EndTime 5\n", "model.ini:1: key=value expected"},
      // Numbers out of a double's range, or out of the setting's own range.
      {"EndTime=1e400\n", "model.ini:1: invalid value for EndTime: \"1e400\""},
      {"OutputStep=0.1\nRelTol=1e-400\n", "model.ini:2: invalid value for RelTol: \"1e-400\""},
      {"AbsTol=inf\n", "model.ini:1: invalid value for AbsTol: \"inf\""},
      {"EventTol=nan\n", "model.ini:1: invalid value for EventTol: \"nan\""},
      {"RelTol=2\n", "model.ini:1: invalid value for RelTol: \"2\""},
      {"EndTime=-1\n", "model.ini:1: invalid value for EndTime: \"-1\""},
      {"EndTime=100\nOutputStep=1e-12\n", "model.ini:2: OutputStep 1e-12 gives more than 1e9 output times"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "model.ini") << c.text;
    fs::remove(dir / "model.csv");
    const RunResult r = RunModel(dir);
    EXPECT_EQ(r.exit_code, 1) << c.text;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused setting, not a failure of a run.
    EXPECT_NE(r.err.find("model: settings refused, the model did not start: "), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("run-time error"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "model.csv"));
  }
  // -S names another settings file; Results another results file in the model folder.
  std::ofstream(dir / "short.ini") << "EndTime=1\nOutputStep=0.5\nResults=short.csv\n";
  const RunResult r = RunModel(dir, "-Sshort.ini");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadCsv(dir / "short.csv").rows.size(), 3u);
}


// round takes a half to the even whole number in a model as in the workbench (the language
// guide says so): 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2; other values to the nearest.
TEST(RuntimeModel, RoundTakesAHalfToTheEvenWholeNumber) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(R"(project Rounding is
  import SysLib;

  device class R is
    output
      x: double := 0.0;
      a: integer := 9;
      b: integer := 9;
      c: integer := 9;
      d: integer := 9;
      e: integer := 9;
    behavior
      continuous behavior class Clock is
      body
        d( x )/dt = 1.0;
      end Clock;
      bchart class main extends super.main is
      body
        node Run do Clock;
        transition Start from Init to Run actions {a := round(0.5); b := round(1.5);
          c := round(2.5); d := round(-2.5); e := round(-2.6);};
      end main;
  end R;

  structure
    static r1: R;
end Rounding;
)",
                                  "rounding", "EndTime=1\nOutputStep=0.5\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Table t = ReadCsv(dir / "model.csv");
  const std::map<std::string, double> expected = {
      {"r1.a", 0}, {"r1.b", 2}, {"r1.c", 2}, {"r1.d", -2}, {"r1.e", -3}};
  for (const auto& [column, value] : expected) {
    const auto v = t.Values(column);
    ASSERT_FALSE(v.empty()) << column;
    EXPECT_EQ(v.back(), value) << column;
  }
}

// The command line is read before anything runs: the usage on request, an unknown argument and
// a settings file that cannot be used are refused, and in every case the results of the last run
// stay as they were.
TEST(RuntimeModel, CommandLineIsCheckedBeforeTheModelRuns) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(Sample("chain"), "arguments", "EndTime=1\nOutputStep=0.5\n");
  fs::create_directory(dir / "folder.ini");
  const std::string kept = "time\nthe last run's results\n";
  struct Case {
    std::string args;
    int code;
    std::string out, err;  // what standard output starts with; what standard error holds
  } cases[] = {
      {"--help", 0, "Usage: model [-S<settings file>]", ""},
      {"-h", 0, "Usage: model [-S<settings file>]", ""},
      {"/h", 0, "Usage: model [-S<settings file>]", ""},
      {"/H", 1, "", "model: /H needs its value joined to it"},
      {"-Sshort.ini --help", 0, "Usage: model ", ""},
      {"--bogus", 1, "", "model: unknown argument \"--bogus\"\nUsage: model "},
      {"results.csv", 1, "", "model: unknown argument \"results.csv\"\nUsage: model "},
      {"-x", 1, "", "model: unknown argument \"-x\""},
      {"-S", 1, "", "model: -S needs its value joined to it"},
      {"-Snothere.ini", 1, "",
       "model: settings refused, the model did not start: nothere.ini: no such settings file"},
      {"-Sfolder.ini", 1, "",
       "model: settings refused, the model did not start: folder.ini: the settings file is a "
       "folder"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "model.csv") << kept;
    const RunResult r = RunModel(dir, c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.args << "\n" << r.out;
    if (c.err.empty())
      EXPECT_EQ(r.err, "") << c.args;
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.find("run-time error"), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(ReadText(dir / "model.csv"), kept) << c.args;
  }
  // The switches the workbench and the road pass still run the model.
  std::ofstream(dir / "short.ini") << "EndTime=1\nOutputStep=0.5\n";
  const RunResult r = RunModel(dir, "-Sshort.ini -N7 /s" + Quoted((dir / "short.ini").string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadCsv(dir / "model.csv").rows.size(), 3u);
}


// A ramp feeding a lag inside a structure class Pair, which passes the lag's output on as its own;
// Pair and a ticker whose main chart counts in a local state sit inside the structure class Rig,
// and the test bench holds one Rig.
constexpr const char* kNested = R"(project Nested is
  import SysLib;

  device class Ramp is
    output
      x: double := 0.0;
    behavior
      continuous behavior class Rise is
      body
        d( x )/dt = 1.0;
      end Rise;
      bchart class main extends super.main is
      body
        node Run do Rise;
        transition Start from Init to Run;
      end main;
  end Ramp;

  device class Lag is
    parameter
      tau: double := 1.0;
    input
      u: double := 0.0;
    output
      y: double := 0.0;
    behavior
      continuous behavior class Follow is
      body
        d( y )/dt = (u - y)/tau;
      end Follow;
      bchart class main extends super.main is
      body
        node Run do Follow;
        transition Start from Init to Run;
      end main;
  end Lag;

  device class Ticker is
    output
      n: integer := 0;
    behavior
      bchart class main extends super.main is
      state
        ticks: integer := 0;
      body
        node Wait;
        transition Start from Init to Wait;
        transition Tick from Wait to Wait after 1.0 actions {ticks := ticks + 1; n := 10*ticks;};
      end main;
  end Ticker;

  device class Pair is
    output
      y: double := 0.0;
    structure
      static src: Ramp;
      static lag: Lag;
      link L1 from src.x to lag.u;
      link L2 from lag.y to y;
  end Pair;

  device class Rig is
    structure
      static pair: Pair;
      static tick: Ticker;
  end Rig;

  structure
    static rig: Rig;
end Nested;
)";

// The results hold the outputs and states of the instances at every depth under the test bench,
// a chart's local states among them, named by their dotted paths.
TEST(RuntimeModel, ResultsHoldTheInstancesAtEveryDepthByTheirPaths) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(kNested, "nested", "EndTime=3.5\nOutputStep=0.5\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Table t = ReadCsv(dir / "model.csv");
  EXPECT_EQ(t.names, (std::vector<std::string>{"time", "rig.pair.y", "rig.pair.src.x",
                                               "rig.pair.lag.y", "rig.tick.n", "rig.tick.ticks"}));
  ASSERT_GE(t.rows.size(), 8u);
  const auto time = t.Values("time"), x = t.Values("rig.pair.src.x"),
             lag = t.Values("rig.pair.lag.y"), y = t.Values("rig.pair.y"),
             n = t.Values("rig.tick.n"), ticks = t.Values("rig.tick.ticks");
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    EXPECT_NEAR(x[k], time[k], 1e-9) << k;
    // y' = (t - y)/1 from 0: y = t - 1 + e^-t.
    EXPECT_NEAR(lag[k], time[k] - 1.0 + std::exp(-time[k]), 1e-6) << k;
    EXPECT_EQ(y[k], lag[k]) << k;
    EXPECT_EQ(n[k], 10 * ticks[k]) << k;
  }
  EXPECT_EQ(ticks.back(), 3.0);
}

// A test bench whose instances have neither outputs nor states gives a results file of the time
// alone, and the model says so.
TEST(RuntimeModel, ResultsOfTheTimeAloneAreAWarning) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(R"(project Bare is
  import SysLib;

  device class Knob is
    parameter
      g: double := 1.0;
  end Knob;

  device class Panel is
    structure
      static knob: Knob;
  end Panel;

  structure
    static panel: Panel;
end Bare;
)", "bare", "EndTime=1\nOutputStep=0.5\n");
  const RunResult r = RunModel(dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("model: warning: the results file "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" holds no column besides time"), std::string::npos) << r.err;
  EXPECT_EQ(ReadCsv(dir / "model.csv").names, std::vector<std::string>{"time"});
}


// The steps and evaluations a run reports ("Simulated to t=10: 156 steps, 995 evaluations").
struct TRunCounts {
  long steps = -1, evaluations = -1;
};

TRunCounts RunCounts(const std::string& out) {
  TRunCounts c;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Simulated to t=[^:]*: (\d+) steps, (\d+) evaluations)"))) {
    c.steps = std::stol(m[1]);
    c.evaluations = std::stol(m[2]);
  }
  return c;
}

// A structure whose outputs take, over links, an integrated value and a formula's value of the
// instance inside it.
const char* const kSegmentFormula = R"(project Chain is
  import SysLib;

  device class Osc is
    output
      x: double := 1.0;
      y: double := 0.0;
    state
      v: double := 0.0;
    behavior
      continuous behavior class Move is
      body
        d( x )/dt = v;
        d( v )/dt = -x;
        y = 2*x;
      end Move;
      bchart class main extends super.main is
      body
        node Running do Move;
        transition Start from Init to Running;
      end main;
  end Osc;

  device class Seg is
    output
      xf: double := 0.0;
      yf: double := 0.0;
    structure
      static o: Osc;
      link X from o.x to xf;
      link Y from o.y to yf;
  end Seg;

  structure
    static s: Seg;
end Chain;
)";

// An oscillator whose initial node does its behaviour: its first instant fires nothing.
const char* const kInitialNodeMoves = R"(project Still is
  import SysLib;

  device class Osc is
    output
      x: double := 1.0;
    state
      v: double := 0.0;
    behavior
      continuous behavior class Move is
      body
        d( x )/dt = v;
        d( v )/dt = -x;
      end Move;
      bchart class main extends super.main is
      body
        override node Init do Move;
      end main;
  end Osc;

  structure
    static o: Osc;
end Still;
)";

// The rows between the integrator's steps evaluate the model only where a column needs it. The
// same run with 1,001 output times and with 11 (the integrator does not stop at them) costs the
// same evaluations where every column is an integrated value or a copy of one over links, at any
// depth of structures (a ring built of segments, whose segments' outputs take their first and
// last oscillator's x), also where the first instant changes no behaviour (the initial node does
// it); where a column is a formula's value, each row costs one, and shows it.
TEST(RuntimeModel, RowsOfIntegratedValuesAndTheirCopiesOverLinksCostNoEvaluation) {
  REQUIRE_FPC();
  struct TCase {
    std::string name, text;
    bool rows_free;
    // Columns equal in every row: a column and what it shows.
    std::vector<std::pair<std::string, std::string>> same;
  };
  const std::vector<TCase> cases = {
      {"rows_ring", qx_bench::RingText(12, qx_bench::TRingStart::Waves), true, {}},
      {"rows_segments", qx_bench::RingSegmentText(12, 4), true,
       {{"s0.xf", "s0.o0.x"}, {"s0.xl", "s0.o3.x"}, {"s2.xl", "s2.o3.x"}}},
      {"rows_formula", kSegmentFormula, false, {{"s.xf", "s.o.x"}, {"s.yf", "s.o.y"}}},
      {"rows_initial_node", kInitialNodeMoves, true, {}},
  };
  TRunCounts flat;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = BuildModel(c.text, c.name, "EndTime=10\nOutputStep=0.01\n");
    std::ofstream(dir / "coarse.ini") << "EndTime=10\nOutputStep=1\n";
    const RunResult fine = RunModel(dir);
    ASSERT_EQ(fine.exit_code, 0) << fine.err;
    const Table t = ReadCsv(dir / "model.csv");
    ASSERT_EQ(t.rows.size(), 1001u);
    for (const auto& [column, shown] : c.same) EXPECT_EQ(t.Values(column), t.Values(shown)) << column;
    if (c.name == "rows_formula") {
      const auto x = t.Values("s.o.x"), y = t.Values("s.yf");
      for (std::size_t k = 0; k < t.rows.size(); ++k) EXPECT_EQ(y[k], 2 * x[k]) << k;
    }
    const RunResult coarse = RunModel(dir, "-Scoarse.ini");
    ASSERT_EQ(coarse.exit_code, 0) << coarse.err;
    const TRunCounts f = RunCounts(fine.out), k = RunCounts(coarse.out);
    ASSERT_GT(f.evaluations, 0) << fine.out;
    EXPECT_EQ(f.steps, k.steps);
    if (c.rows_free) {
      EXPECT_EQ(f.evaluations, k.evaluations) << fine.out << coarse.out;
    } else {
      EXPECT_GE(f.evaluations, k.evaluations + 990) << fine.out << coarse.out;
    }
    // The ring built of segments integrates the same equations as the flat ring.
    if (c.name == "rows_ring") flat = f;
    if (c.name == "rows_segments") {
      EXPECT_EQ(f.evaluations, flat.evaluations);
    }
  }
}

// A row is made in the results' own buffer in the room of a real per column; a row longer than
// that (a vector's cell holds forty reals) is made aside and the room grows to it, so that the
// rows of such a model alternate between the two ways as their texts lengthen. Every row stays
// whole and in its place.
TEST(RuntimeModel, RowsLongerThanTheirRoomStayWholeAndInOrder) {
  REQUIRE_FPC();
  const fs::path dir = BuildModel(R"(project LongRows is
  import SysLib;

  device class Many is
    state
      w: vector[40] := ones(40);
      s: double := 1.0;
    behavior
      continuous behavior class Fall is
      body
        d( w )/dt = zeros(40) - w;
        d( s )/dt = -s;
      end Fall;
      bchart class main extends super.main is
      body
        node Falling do Fall;
        transition Start from Init to Falling;
      end main;
  end Many;

  structure
    static m: Many;
end LongRows;
)", "long_rows", "EndTime=1\nOutputStep=0.025\n");
  const RunResult r = RunModel(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(qxtest::ReadText(dir / "model.csv"));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "time,m.w,m.s");
  int rows = 0;
  while (std::getline(in, line)) {
    SCOPED_TRACE(line.substr(0, 80));
    // <time>,"[<w1>; ...; <w40>]",<s>
    const std::size_t open = line.find(",\"["), close = line.find("]\",");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    const double t = std::stod(line.substr(0, open));
    EXPECT_NEAR(t, 0.025 * rows, 1e-12);
    const double exact = std::exp(-t);
    std::istringstream cell(line.substr(open + 3, close - open - 3));
    std::string item;
    int items = 0;
    while (std::getline(cell, item, ';')) {
      EXPECT_NEAR(std::stod(item), exact, 1e-5) << items;
      ++items;
    }
    EXPECT_EQ(items, 40);
    const std::string last = line.substr(close + 3);
    EXPECT_EQ(last.find(','), std::string::npos);
    EXPECT_NEAR(std::stod(last), exact, 1e-5);
    ++rows;
  }
  EXPECT_EQ(rows, 41);
}

}  // namespace
