// Windows of watched conditions found by bounds over the pieces of each step, taken through the
// whole road (qxlc, qx30_gen, the Pascal compiler, the model): a shaft's cam whose windows the
// integrator's long steps pass over, the same through a dead zone written as a function, a peak of exp(K*(cos(x) - 1)) as narrow as K makes it, clocks
// whose windows shrink to a microsecond in one model, each counted against its closed form at
// rows of 1 s and 0.5 s and at several tolerances; a threshold and a counter that only actions
// set, bounded by their values; and a condition the model cannot bound, named once on stderr as
// watched by sampling alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/demo/road_run.h"

namespace {

namespace fs = std::filesystem;
using qxtest::ReadResults;
using qxtest::ReadText;
using qxtest::RunRoadOnText;
using qxtest::TResults;

const double kPi = 3.14159265358979323846;

constexpr auto* Num = &qxtest::ModelNumber;

// Runs the built model in work again with settings, its results and stderr kept as
// <tag>.csv and <tag>.err; the exit code in code.
struct TRun {
  int code;
  TResults results;
  std::string err;
};

TRun RunAgain(const fs::path& work, const std::string& tag, const std::string& settings,
              const std::string& env = "") {
  TRun r;
  r.code = qxtest::RunBuiltModel(work, tag, settings, env);
  r.err = ReadText(work / (tag + ".err"));
  if (r.code == 0) r.results = ReadResults(work / (tag + ".csv"));
  return r;
}

// The times at which the series of the run's rows shows n stepping up (the row after).
std::vector<double> Steps(const TResults& r, const std::string& n) {
  std::vector<double> out;
  const auto time = r.Values("time");
  const auto v = r.Values(n);
  for (std::size_t k = 1; k < v.size() && k < time.size(); ++k)
    if (v[k] != v[k - 1]) out.push_back(time[k]);
  return out;
}

// Every closed-form time in want is found once, within tol after it (never before it by more
// than a rounding), and nothing else is.
void ExpectTimes(const std::vector<double>& found, const std::vector<double>& want, double tol) {
  ASSERT_EQ(found.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_GE(found[k], want[k] - 1e-9) << "event " << k;
    EXPECT_LE(found[k], want[k] + tol) << "event " << k;
  }
}

// Every time in want is found once, within tol of it either side (the integration's own error of
// a closed form), and nothing else is.
void ExpectNearTimes(const std::vector<double>& found, const std::vector<double>& want,
                     double tol) {
  ASSERT_EQ(found.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_NEAR(found[k], want[k], tol) << "event " << k;
}

// ---- a shaft's cam ------------------------------------------------------------------------------

// A shaft turning at w with a cam's two conditions, sin(x) > c up and sin(x) < -c down, each firing
// once a turn; n counts the firings.
std::string ShaftText(double w, double c) {
  return "project Spin is\n  import SysLib;\n  device class Sh is\n"
         "    parameter w: double := " + Num(w) + ";\n"
         "    parameter c: double := " + Num(c) + ";\n"
         "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
         "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
         "      bchart class main extends super.main is\n      body\n"
         "        node S1 do Turn;\n        node S2 do Turn;\n"
         "        transition Start from Init to S1;\n"
         "        transition Up from S1 to S2 when sin(x) > c actions {n := n + 1;};\n"
         "        transition Dn from S2 to S1 when sin(x) < -c actions {n := n + 1;};\n"
         "      end main;\n  end Sh;\n  structure\n    static s: Sh;\nend Spin;\n";
}

// The firings of the shaft up to end: up at asin(c) + 2 pi k, down half a turn later.
std::vector<double> ShaftTimes(double w, double c, double end) {
  std::vector<double> t;
  const double a = std::asin(c);
  for (int k = 0;; ++k) {
    const double up = (a + 2 * kPi * k) / w, down = (kPi + a + 2 * kPi * k) / w;
    if (up > end) break;
    t.push_back(up);
    if (down <= end) t.push_back(down);
  }
  return t;
}

TEST(EventBounds, AShaftsCamFiresAtEveryTurnAtEveryRowStepAndTolerance) {
  REQUIRE_FPC();
  const double c = 0.6, end = 20;
  for (double w : {23.0, 16.0}) {
    SCOPED_TRACE("w " + Num(w));
    const qxtest::TRoad road = RunRoadOnText("bounds-shaft-" + Num(w).substr(0, 2), "spin",
                                             ShaftText(w, c), "EndTime=1\nOutputStep=1\n");
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    const std::vector<double> want = ShaftTimes(w, c, end);
    for (const char* rows : {"1", "0.5"})
      for (double tol : {1e-9, 1e-7}) {
        SCOPED_TRACE(std::string("rows ") + rows + ", EventTol " + Num(tol));
        const TRun run = RunAgain(road.work, "run", "EndTime=" + Num(end) + "\nOutputStep=" +
                                  rows + "\nEventTol=" + Num(tol) + "\n");
        ASSERT_EQ(run.code, 0) << run.err;
        ExpectTimes(Steps(run.results, "s.n"), want, 2 * tol);
        EXPECT_EQ(run.err.find("sampling only"), std::string::npos) << run.err;
      }
  }
}

// A shaft at w whose output y = dz(sin(x), 0.49) is a formula of its behaviour, dz a dead zone
// written as a function with if/elsif/else: y > 0.01 and y < -0.01 hold where sin(x) passes 0.5
// and -0.5. The transitions watching them are in the class's own chart, or (heir) in the chart
// of a class that extends it, the formula then one of an inherited behaviour.
std::string DeadZoneText(double w, bool heir) {
  const std::string watch =
      "        transition Up from S1 to S2 when y > 0.01 actions {n := n + 1;};\n"
      "        transition Dn from S2 to S1 when y < -0.01 actions {n := n + 1;};\n";
  return "project Dead is\n  import SysLib;\n"
         "  function dz(u, b: double) return double is\n  begin\n"
         "    if u > b then\n      return u - b;\n    elsif u < -b then\n      return u + b;\n"
         "    else\n      return 0.0;\n    end if;\n  end dz;\n"
         "  device class Sh is\n    parameter w: double := " + Num(w) + ";\n"
         "    output x: double := 0.0;\n    output y: double := 0.0;\n"
         "    state n: integer := 0;\n    behavior\n"
         "      continuous behavior class Turn is body d( x )/dt = w; y = dz(sin(x), 0.49); "
         "end Turn;\n"
         "      bchart class main extends super.main is\n      body\n"
         "        node S1 do Turn;\n        node S2 do Turn;\n"
         "        transition Start from Init to S1;\n" +
         (heir ? "" : watch) + "      end main;\n  end Sh;\n" +
         (heir ? "  device class Heir extends Sh is\n    behavior\n"
                 "      bchart class main extends super.main is\n      body\n" + watch +
                 "      end main;\n  end Heir;\n"
               : "") +
         "  structure\n    static s: " + (heir ? "Heir" : "Sh") + ";\nend Dead;\n";
}

// Counters of a model's results (a column's name) with the times each should step at.
using TCounterTimes = std::vector<std::pair<std::string, std::vector<double>>>;

// The model in `work` run to `end` with rows every 1 s and every 0.5 s: each counter of `want`
// steps at its times (within 2e-9), and no condition is watched by sampling only.
void ExpectStepsAtBothRowSteps(const fs::path& work, double end, const TCounterTimes& want) {
  for (const char* rows : {"1", "0.5"}) {
    SCOPED_TRACE(std::string("rows ") + rows);
    const TRun run = RunAgain(work, "run", "EndTime=" + Num(end) + "\nOutputStep=" + rows + "\n");
    ASSERT_EQ(run.code, 0) << run.err;
    for (const auto& [counter, times] : want) ExpectTimes(Steps(run.results, counter), times, 2e-9);
    EXPECT_EQ(run.err.find("sampling only"), std::string::npos) << run.err;
  }
}

// The dead zone's windows, every one at its time at rows of 1 s and 0.5 s, none sampled.
void ExpectDeadZoneWindows(const std::string& tag, bool heir) {
  const double w = 29.002502001316703, end = 20;
  const qxtest::TRoad road =
      RunRoadOnText(tag, "dead", DeadZoneText(w, heir), "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const std::vector<double> want = ShaftTimes(w, 0.5, end);
  ASSERT_EQ(want.size(), 185u);
  ExpectStepsAtBothRowSteps(road.work, end, {{"s.n", want}});
}

TEST(EventBounds, ADeadZoneOfAFunctionWithIfFiresAtEveryTurn) {
  REQUIRE_FPC();
  ExpectDeadZoneWindows("bounds-dead-zone", false);
}

// ---- values only actions set --------------------------------------------------------------------

// A shaft whose cam's threshold th is a state the starting transition's actions set, and whose
// up condition also asks a counter n (a state the actions count) below `limit`: both keep their
// values inside a step, so both relations are bounded, and every narrow window up to the limit
// is found at its closed-form time. A second shaft reads its threshold from an output that only
// its actions set, and finds every window to the end.
TEST(EventBounds, StatesAndOutputsOnlyActionsSetAreBoundedByTheirValues) {
  REQUIRE_FPC();
  const double w = 23.0, c = 0.9999999, end = 10;
  const int limit = 40;
  const std::string text =
      "project Held is\n  import SysLib;\n  device class Sh is\n"
      "    parameter w: double := " + Num(w) + ";\n"
      "    output x: double := 0.0;\n    state th: double := 2.0;\n"
      "    state n: integer := 0;\n    behavior\n"
      "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Turn;\n        node S2 do Turn;\n"
      "        transition Start from Init to S1 actions {th := " + Num(c) + ";};\n"
      "        transition Up from S1 to S2 when sin(x) > th and n < " + std::to_string(limit) +
      " actions {n := n + 1;};\n"
      "        transition Dn from S2 to S1 when sin(x) < -th actions {n := n + 1;};\n"
      "      end main;\n  end Sh;\n"
      "  device class Po is\n    parameter w: double := " + Num(w) + ";\n"
      "    output x: double := 0.0;\n    output th: double := 2.0;\n"
      "    state n: integer := 0;\n    behavior\n"
      "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Turn;\n        node S2 do Turn;\n"
      "        transition Start from Init to S1 actions {th := " + Num(c) + ";};\n"
      "        transition Up from S1 to S2 when sin(x) > th actions {n := n + 1;};\n"
      "        transition Dn from S2 to S1 when sin(x) < -th actions {n := n + 1;};\n"
      "      end main;\n  end Po;\n"
      "  structure\n    static s: Sh;\n    static o: Po;\nend Held;\n";
  const qxtest::TRoad road =
      RunRoadOnText("bounds-held", "held", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const std::vector<double> all = ShaftTimes(w, c, end);
  ASSERT_GT(all.size(), static_cast<std::size_t>(limit));
  const std::vector<double> counted(all.begin(), all.begin() + limit);
  ExpectStepsAtBothRowSteps(road.work, end, {{"s.n", counted}, {"o.n", all}});
}

// ---- routines of a class ------------------------------------------------------------------------

// A dead zone written as a method of the class, with if/elsif/else, watched as dz(sin(x), b) > 0.01
// up, and through a function local to the chart that calls it, low(sin(x), b) > 0.01 down (its
// threshold shifted by a state m that only actions set, to 0 at the start): both are bounded
// through the routines' twins, and every window is found at its closed-form time.
TEST(EventBounds, RoutinesOfAClassAndItsChartAreBoundedThroughTheirTwins) {
  REQUIRE_FPC();
  const double w = 29.002502001316703, b = 0.9999, end = 10;
  const std::string text =
      "project Methods is\n  import SysLib;\n  device class Sh is\n"
      "    parameter w: double := " + Num(w) + ";\n    parameter b: double := " + Num(b) + ";\n"
      "    output x: double := 0.0;\n    state n: integer := 0;\n    state m: double := 1.0;\n"
      "    behavior\n"
      "      function dz(u: double; c: double) return double is\n      begin\n"
      "        if u > c then\n          return u - c;\n        elsif u < -c then\n"
      "          return u + c;\n        else\n          return 0.0;\n        end if;\n"
      "      end dz;\n"
      "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
      "      bchart class main extends super.main is\n"
      "        function low(u: double; c: double) return double is\n        begin\n"
      "          return -dz(u, c + m);\n        end low;\n"
      "      body\n"
      "        node S1 do Turn;\n        node S2 do Turn;\n"
      "        transition Start from Init to S1 actions {m := 0.0;};\n"
      "        transition Up from S1 to S2 when dz(sin(x), b) > 1e-5 actions {n := n + 1;};\n"
      "        transition Dn from S2 to S1 when low(sin(x), b) > 1e-5 actions {n := n + 1;};\n"
      "      end main;\n  end Sh;\n  structure\n    static s: Sh;\nend Methods;\n";
  const qxtest::TRoad road =
      RunRoadOnText("bounds-methods", "methods", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const std::vector<double> want = ShaftTimes(w, b + 1e-5, end);
  ExpectStepsAtBothRowSteps(road.work, end, {{"s.n", want}});
}

// The dead zone's output computed by a formula of a behaviour the class inherits, watched by the
// transitions the class adds to the chart it extends: bounded through the inherited formula.
TEST(EventBounds, AnOutputOfAnInheritedFormulaIsBoundedThroughIt) {
  REQUIRE_FPC();
  ExpectDeadZoneWindows("bounds-inherited", true);
}

// ---- narrow peaks ------------------------------------------------------------------------------

// Shafts at 3 rad/s whose condition exp(K*(cos(x) - 1)) > 0.5 holds in a window around each whole
// turn, 0.24 s wide at K = 10 and 0.11 s at K = 50, with rows every second.
TEST(EventBounds, ANarrowPeakIsEnteredAtEveryTurn) {
  REQUIRE_FPC();
  const std::string text =
      "project Cams is\n  import SysLib;\n  device class Cam is\n"
      "    parameter w: double := 3.0;\n    parameter K: double := 10.0;\n"
      "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
      "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Turn;\n        node S2 do Turn;\n"
      "        transition Start from Init to S1;\n"
      "        transition Up from S1 to S2 when exp(K*(cos(x) - 1.0)) > 0.5 "
      "actions {n := n + 1;};\n"
      "        transition Dn from S2 to S1 when exp(K*(cos(x) - 1.0)) < 0.5;\n"
      "      end main;\n  end Cam;\n  structure\n"
      "    static a: Cam(K=10.0);\n    static b: Cam(K=50.0);\nend Cams;\n";
  const qxtest::TRoad road =
      RunRoadOnText("bounds-peaks", "cams", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const double end = 100, w = 3;
  for (const auto& [name, K] : {std::pair<std::string, double>{"a", 10.0}, {"b", 50.0}}) {
    // Entered at the start (x = 0), then where cos(x) - 1 rises through ln(0.5)/K before each
    // whole turn.
    const double half = std::acos(1 + std::log(0.5) / K);
    std::vector<double> want;
    for (int k = 1; (2 * kPi * k - half) / w <= end; ++k) want.push_back((2 * kPi * k - half) / w);
    ASSERT_EQ(want.size(), 47u);
    for (double rtol : {1e-4, 1e-8}) {
      SCOPED_TRACE(name + ", RelTol " + Num(rtol));
      const TRun run = RunAgain(road.work, "run", "EndTime=" + Num(end) +
                                "\nOutputStep=1\nRelTol=" + Num(rtol) + "\n");
      ASSERT_EQ(run.code, 0) << run.err;
      std::vector<double> found;
      for (double t : Steps(run.results, name + ".n"))
        if (t > 0) found.push_back(t);
      ExpectTimes(found, want, 2e-9);
      EXPECT_EQ(run.results.Values(name + ".n").back(), 48.0);
    }
  }
}

// ---- clocks ------------------------------------------------------------------------------------

// A clock x = t whose condition (x - t0)^4 <= d holds for a window 2 d^(1/4) wide around t0.
std::string ClocksText(const std::vector<std::pair<double, double>>& clocks) {
  std::string s =
      "project Clocks is\n  import SysLib;\n  device class Clk is\n"
      "    parameter t0: double := 1.0;\n    parameter d: double := 1.0;\n"
      "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
      "      continuous behavior class Run is body d( x )/dt = 1.0; end Run;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Run;\n        node S2 do Run;\n"
      "        transition Start from Init to S1;\n"
      "        transition Hit from S1 to S2 when (x - t0)*(x - t0)*(x - t0)*(x - t0) <= d "
      "actions {n := n + 1;};\n"
      "      end main;\n  end Clk;\n  structure\n";
  for (std::size_t k = 0; k < clocks.size(); ++k)
    s += "    static c" + std::to_string(k) + ": Clk(t0=" + Num(clocks[k].first) +
         ", d=" + Num(clocks[k].second) + ");\n";
  return s + "end Clocks;\n";
}

// Seven clocks in one model, their windows from 0.1 s down to 1e-7 s: each is entered once, at
// the start of its window, as each is when it runs alone.
TEST(EventBounds, ClocksOfWindowsDownToATenthOfAMicrosecondAreEachEnteredWhateverShareTheModel) {
  REQUIRE_FPC();
  std::vector<std::pair<double, double>> clocks;
  const double t0s[] = {3.37, 5.71, 7.13, 9.93, 11.31, 13.77, 15.19};
  for (int k = 0; k < 7; ++k) {
    const double window = std::pow(10.0, -1 - k);
    clocks.push_back({t0s[k], std::pow(window / 2, 4)});
  }
  auto check = [&](const fs::path& work, const std::vector<int>& which) {
    for (double tol : {1e-9, 1e-8}) {
      SCOPED_TRACE("EventTol " + Num(tol));
      const TRun run = RunAgain(work, "run", "EndTime=20\nOutputStep=1\nEventTol=" + Num(tol) +
                                "\n");
      ASSERT_EQ(run.code, 0) << run.err;
      for (std::size_t j = 0; j < which.size(); ++j) {
        const auto& [t0, d] = clocks[which[j]];
        SCOPED_TRACE("clock " + std::to_string(which[j]));
        ExpectTimes(Steps(run.results, "c" + std::to_string(j) + ".n"),
                    {t0 - std::pow(d, 0.25)}, 2 * tol);
      }
    }
  };
  const qxtest::TRoad all =
      RunRoadOnText("bounds-clocks", "clocks", ClocksText(clocks), "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(all.exit_code, 0) << all.out << all.err;
  check(all.work, {0, 1, 2, 3, 4, 5, 6});
  // The narrowest alone, and with the widest.
  const qxtest::TRoad two = RunRoadOnText("bounds-clocks-two", "clocks",
                                          ClocksText({clocks[0], clocks[6]}),
                                          "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
  check(two.work, {0, 6});
}

// The model built in work run to end with a row a second at RelTol 1e-6 and 1e-8: n steps up at
// the times in want, each within tol + per_rtol * RelTol of it (want empty: the times are not
// compared), and no condition is named as watched by sampling.
void ExpectTimesAtTightTolerances(const fs::path& work, double end, const std::vector<double>& want,
                                  double tol, double per_rtol) {
  for (double rtol : {1e-6, 1e-8}) {
    SCOPED_TRACE("RelTol " + Num(rtol));
    const TRun run =
        RunAgain(work, "run", "EndTime=" + Num(end) + "\nOutputStep=1\nRelTol=" + Num(rtol) + "\n");
    ASSERT_EQ(run.code, 0) << run.err;
    if (!want.empty()) ExpectNearTimes(Steps(run.results, "s.n"), want, tol + per_rtol * rtol);
    EXPECT_EQ(run.err.find("sampling only"), std::string::npos) << run.err;
  }
}

// ---- steps of the multistep methods ----------------------------------------------------------

// A value tracking sin(x) through a stiff equation (integrated by the backward differentiation
// method, whose steps reach order five) and an unknown of an algebraic equation y = sin(x) (the
// algebraic road's history, order five too): their steps' interpolation is one polynomial of the
// method's order, bounded as the explicit method's is, so neither condition is named as watched
// by sampling. The stiff one fires at its closed-form times; the algebraic one is looked at for
// its bounds alone (the unknown, solved again at each event, may land a tolerance's width on the
// other side of the threshold it was found crossing).
TEST(EventBounds, StiffAndAlgebraicStepsAreBoundedAtTheirMethodsOrder) {
  REQUIRE_FPC();
  const double c = 0.6, end = 20;
  auto text = [](const std::string& name, const std::string& body, const std::string& var) {
    return "project " + name + " is\n  import SysLib;\n  device class Sh is\n"
           "    parameter c: double := 0.6;\n"
           "    output x: double := 0.0;\n    output y: double := 0.0;\n"
           "    state n: integer := 0;\n    behavior\n"
           "      continuous behavior class Run is body " + body + " end Run;\n"
           "      bchart class main extends super.main is\n      body\n"
           "        node S1 do Run;\n        node S2 do Run;\n"
           "        transition Start from Init to S1;\n"
           "        transition Up from S1 to S2 when " + var + " > c actions {n := n + 1;};\n"
           "        transition Dn from S2 to S1 when " + var + " < c actions {n := n + 1;};\n"
           "      end main;\n  end Sh;\n  structure\n    static s: Sh;\nend " + name + ";\n";
  };
  // y' = -k (y - sin t) settles on A sin(t - phi), A = k / sqrt(k^2 + 1), phi = atan(1 / k).
  const double k = 1e4, amp = k / std::hypot(k, 1.0), phi = std::atan(1 / k);
  std::vector<double> stiff;
  for (int j = 0; j < 4; ++j) {
    const double up = std::asin(c / amp) + phi + 2 * kPi * j;
    const double down = kPi - std::asin(c / amp) + phi + 2 * kPi * j;
    if (up <= end) stiff.push_back(up);
    if (down <= end) stiff.push_back(down);
  }
  struct TCase {
    std::string name, body, var;
    std::vector<double> want;  // empty: the times are not compared
  };
  const TCase cases[] = {
      {"Stiff", "d( x )/dt = 1.0; d( y )/dt = -10000.0*(y - sin(x));", "y", stiff},
      {"Alg", "d( x )/dt = 1.0 + 0.1*cos(x); 0 = y - sin(x); find y;", "y", {}},
  };
  for (const TCase& one : cases) {
    SCOPED_TRACE(one.name);
    const qxtest::TRoad road = RunRoadOnText("bounds-multistep-" + one.name, "multistep",
                                             text(one.name, one.body, one.var),
                                             "EndTime=1\nOutputStep=1\n");
    ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
    ExpectTimesAtTightTolerances(road.work, end, one.want, 1e-4, 0);
  }
}

// An unknown of an algebraic equation, z = sin(x) of a shaft x turning at 1 rad/s, enters its
// narrow window z > 0.999 (0.09 s) at every turn and leaves z > 0.5 where it closes: the state is
// integrated exactly in steps of any length, and the unknown between them comes from the method's
// history, held near its equation.
TEST(EventBounds, AnUnknownOfAnAlgebraicEquationEntersItsNarrowWindowAtEveryTurn) {
  REQUIRE_FPC();
  const std::string text =
      "project Crank is\n  import SysLib;\n  device class Sh is\n"
      "    output x: double := 0.0;\n    output z: double := 0.0;\n"
      "    state n: integer := 0;\n    behavior\n"
      "      continuous behavior class Run is body d( x )/dt = 1.0; 0 = z - sin(x); find z; "
      "end Run;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Run;\n        node S2 do Run;\n"
      "        transition Start from Init to S1;\n"
      "        transition Up from S1 to S2 when z > 0.999 actions {n := n + 1;};\n"
      "        transition Dn from S2 to S1 when z < 0.5 actions {n := n + 1;};\n"
      "      end main;\n  end Sh;\n  structure\n    static s: Sh;\nend Crank;\n";
  const qxtest::TRoad road =
      RunRoadOnText("bounds-crank", "crank", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  std::vector<double> want;
  for (int k = 0; k < 4; ++k) {
    want.push_back(std::asin(0.999) + 2 * kPi * k);
    want.push_back(5 * kPi / 6 + 2 * kPi * k);
  }
  want.pop_back();
  want.pop_back();  // past t = 20
  // The unknown is held within about a thousand tolerance units of its equation, and the
  // window's edge is crossed at a slope of 0.045.
  ExpectTimesAtTightTolerances(road.work, 20, want, 0, 3e4);
}

// A comparison with an integer parameter is bounded by the parameter's value: a clock's window
// (x - k)^4 <= d, 2e-3 s wide around k = 3, is entered where it starts, and nothing is named as
// watched by sampling.
TEST(EventBounds, AnIntegerParameterIsBoundedByItsValue) {
  REQUIRE_FPC();
  const std::string text =
      "project IntPar is\n  import SysLib;\n  device class Clk is\n"
      "    parameter k: integer := 3;\n    parameter d: double := 1e-12;\n"
      "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
      "      continuous behavior class Run is body d( x )/dt = 1.0; end Run;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Run;\n        node S2 do Run;\n"
      "        transition Start from Init to S1;\n"
      "        transition Hit from S1 to S2 when (x - k)*(x - k)*(x - k)*(x - k) <= d "
      "actions {n := n + 1;};\n"
      "      end main;\n  end Clk;\n  structure\n    static c: Clk;\nend IntPar;\n";
  const qxtest::TRoad road =
      RunRoadOnText("bounds-int-parameter", "intpar", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const TRun run = RunAgain(road.work, "run", "EndTime=10\nOutputStep=1\n");
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectTimes(Steps(run.results, "c.n"), {3 - 1e-3}, 2e-9);
  EXPECT_EQ(run.err.find("sampling only"), std::string::npos) << run.err;
}

// ---- a condition watched by sampling alone ------------------------------------------------------

// A condition reading a function the model cannot bound (its value comes from a loop) is watched
// at the points of the steps as before and named once on stderr; a condition on the integrated
// value itself is bounded and not named; with the bounds switched off for measurement nothing is
// named.
TEST(EventBounds, AConditionThatCannotBeBoundedIsNamedOnce) {
  REQUIRE_FPC();
  const std::string text =
      "project Named is\n  import SysLib;\n"
      "  function twice(u: double) return double is\n    k: integer := 0;\n    r: double;\n"
      "  begin\n    r := u;\n    while k < 1 loop\n      r := r + u;\n      k := k + 1;\n"
      "    end loop;\n    return r;\n  end twice;\n"
      "  device class Ramp is\n    output x: double := 0.0;\n    state n: integer := 0;\n"
      "    behavior\n"
      "      continuous behavior class Run is body d( x )/dt = 1.0; end Run;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Run;\n        node S2 do Run;\n        node S3 do Run;\n"
      "        transition Start from Init to S1;\n"
      "        transition Looped from S1 to S2 when twice(x) > 3.0 actions {n := n + 1;};\n"
      "        transition Plain from S2 to S3 when x > 2.5 actions {n := n + 1;};\n"
      "      end main;\n  end Ramp;\n  structure\n    static r: Ramp;\nend Named;\n";
  const qxtest::TRoad road =
      RunRoadOnText("bounds-named", "named", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(road.exit_code, 0) << road.out << road.err;
  const TRun run = RunAgain(road.work, "run", "EndTime=5\nOutputStep=1\n");
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectTimes(Steps(run.results, "r.n"), {1.5, 2.5}, 2e-9);
  const std::string note =
      "model: note: the WHEN condition (\"twice(x)>3.0\") of transition r.main.Looped is watched by "
      "sampling only: a window of it narrower than the points of a step can be missed\n";
  const std::size_t at = run.err.find(note);
  EXPECT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(note, at + 1), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("r.main.Plain"), std::string::npos) << run.err;
  const TRun off = RunAgain(road.work, "off", "EndTime=5\nOutputStep=1\n", "QX_EVENT_BOUNDS=0");
  ASSERT_EQ(off.code, 0) << off.err;
  ExpectTimes(Steps(off.results, "r.n"), {1.5, 2.5}, 2e-9);
  EXPECT_EQ(off.err.find("sampling only"), std::string::npos) << off.err;
}

}  // namespace
