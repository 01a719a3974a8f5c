// Models taken through the whole road (qxlc, qx30_gen, Free Pascal, the model) from texts written
// here: the shapes of model that once passed the compiler and then failed to build or ran wrong.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/lang/expression_edges.h"
#include "tests/demo/road_run.h"
#include "tests/numerics/diode_loop_reference.h"

namespace {

using qxtest::RunRoadOnText;
using qxtest::TRoad;

// A project with one device class Dev whose continuous behaviour Run is active from the start,
// and a test bench of one instance d.
std::string OneDevice(const std::string& vars, const std::string& equations) {
  return "project P is\n  import SysLib;\n\n  device class Dev is\n" + vars +
         "    behavior\n      continuous behavior class Run is\n      body\n" + equations +
         "      end Run;\n      bchart class main extends super.main is\n      body\n"
         "        node Running do Run;\n        transition Start from Init to Running;\n"
         "      end main;\n  end Dev;\n\n  structure\n    static d: Dev;\nend P;\n";
}

// A formula of a case and the double it must give.
struct TFormulaCase {
  std::string text;
  double want;
};

// The run of `r` ended well with one row, whose output d.y<k> is what the k-th case wants.
void ExpectEachFormula(const TRoad& r, const std::vector<TFormulaCase>& cases) {
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  ASSERT_EQ(t.rows.size(), 1u);
  for (std::size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(t.rows[0][t.Col("d.y" + std::to_string(k))], cases[k].want)
        << cases[k].text.substr(0, 200);
}

// Vector states are integrated element by element.
TEST(ModelRoad, VectorStatesAreIntegratedByElement) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText("vector", "vector",
                                OneDevice("    output\n      s: double := 0.0;\n"
                                          "      w2: double := 0.0;\n"
                                          "    state\n      w: vector [3] := [1; 2; 3];\n",
                                          "        d( w )/dt = (-1.0)*w;\n"
                                          "        s = w[1] + w[2] + w[3];\n        w2 = w[2];\n"),
                                "EndTime=2\nOutputStep=0.5\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), s = t.Values("d.s"), w2 = t.Values("d.w2");
  ASSERT_EQ(time.size(), 5u);
  for (std::size_t k = 0; k < time.size(); ++k) {
    EXPECT_NEAR(s[k], 6 * std::exp(-time[k]), 1e-7) << "t=" << time[k];
    EXPECT_NEAR(w2[k], 2 * std::exp(-time[k]), 1e-7) << "t=" << time[k];
  }
}

// The column of a results file whose cells are vectors ("[1; 2]"), each as its elements.
std::vector<std::vector<double>> VectorColumn(const std::filesystem::path& file,
                                              const std::string& name) {
  std::ifstream in(file);
  std::string line;
  std::vector<std::vector<double>> column;
  std::size_t at = std::string::npos;
  for (bool header = true; std::getline(in, line); header = false) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) cells.push_back(std::exchange(cell, ""));
      else cell += c;
    }
    cells.push_back(cell);
    if (header) {
      at = std::find(cells.begin(), cells.end(), name) - cells.begin();
      if (at >= cells.size()) {
        ADD_FAILURE() << "no column " << name;
        return column;
      }
      continue;
    }
    std::vector<double> v;
    std::string text = at < cells.size() ? cells[at] : "";
    std::replace(text.begin(), text.end(), '[', ' ');
    std::replace(text.begin(), text.end(), ']', ' ');
    std::replace(text.begin(), text.end(), ';', ' ');
    std::istringstream elements(text);
    for (double x; elements >> x;) v.push_back(x);
    column.push_back(v);
  }
  return column;
}

// The values an evaluation reads and writes are each its own variable's, whatever lies around
// them: real, vector and power-of (variant) right parts in one behaviour, instances of a class
// and of its subclass side by side, one inside a class of its own, and links into it and out of
// it across that boundary. Every column follows its own exact solution.
TEST(ModelRoad, EachInstancesEquationsReadAndWriteTheirOwnValues) {
  REQUIRE_FPC();
  const std::string text =
      "project P is\n  import SysLib;\n\n"
      "  device class Cell is\n    parameter\n      k: double := 1.0;\n"
      "    input\n      u: double := 0.0;\n    output\n      x: double := 1.0;\n"
      "    state\n      w: vector [2] := [1; 2];\n      z: double := 0.0;\n"
      "    behavior\n      continuous behavior class Run is\n      body\n"
      "        d( x )/dt = -k*x + u;\n        d( w )/dt = (-k)*w;\n        d( z )/dt = x**2;\n"
      "      end Run;\n      bchart class main extends super.main is\n      body\n"
      "        node Running do Run;\n        transition Start from Init to Running;\n"
      "      end main;\n  end Cell;\n\n"
      "  device class Slow extends Cell is\n  end Slow;\n\n"
      "  device class Pair is\n    input\n      u: double := 0.0;\n"
      "    output\n      y: double := 0.0;\n    structure\n"
      "      static p: Cell(k=2.0);\n      static q: Cell;\n"
      "      link In from u to q.u;\n      link Out from q.x to y;\n  end Pair;\n\n"
      "  structure\n    static a: Cell;\n    static b: Pair;\n    static c: Slow(k=0.5);\n"
      "    link L from a.x to b.u;\nend P;\n";
  const TRoad r = RunRoadOnText("own-values", "own", text,
                                "EndTime=2\nOutputStep=0.25\nRelTol=1e-10\nAbsTol=1e-12\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time");
  ASSERT_EQ(time.size(), 9u);
  // x' = -k x + u, w' = -k w from [1; 2], z' = x^2 from 0; b.q takes a.x = e^-t at u.
  struct TCell {
    std::string path;
    std::function<double(double)> x, w1, z;
  };
  const std::vector<TCell> cells = {
      {"a", [](double t) { return std::exp(-t); }, [](double t) { return std::exp(-t); },
       [](double t) { return (1 - std::exp(-2 * t)) / 2; }},
      {"b.p", [](double t) { return std::exp(-2 * t); }, [](double t) { return std::exp(-2 * t); },
       [](double t) { return (1 - std::exp(-4 * t)) / 4; }},
      {"b.q", [](double t) { return (1 + t) * std::exp(-t); },
       [](double t) { return std::exp(-t); },
       [](double t) {
         return 1.25 - std::exp(-2 * t) * ((1 + t) * (1 + t) / 2 + (1 + t) / 2 + 0.25);
       }},
      {"c", [](double t) { return std::exp(-t / 2); }, [](double t) { return std::exp(-t / 2); },
       [](double t) { return 1 - std::exp(-t); }},
  };
  for (const TCell& c : cells) {
    const auto x = t.Values(c.path + ".x"), z = t.Values(c.path + ".z");
    const auto w = VectorColumn(r.Results(), c.path + ".w");
    ASSERT_EQ(x.size(), time.size()) << c.path;
    ASSERT_EQ(w.size(), time.size()) << c.path;
    ASSERT_EQ(z.size(), time.size()) << c.path;
    for (std::size_t k = 0; k < time.size(); ++k) {
      EXPECT_NEAR(x[k], c.x(time[k]), 1e-8) << c.path << ".x at t=" << time[k];
      ASSERT_EQ(w[k].size(), 2u) << c.path << ".w at t=" << time[k];
      EXPECT_NEAR(w[k][0], c.w1(time[k]), 1e-8) << c.path << ".w[1] at t=" << time[k];
      EXPECT_NEAR(w[k][1], 2 * c.w1(time[k]), 1e-8) << c.path << ".w[2] at t=" << time[k];
      EXPECT_NEAR(z[k], c.z(time[k]), 1e-8) << c.path << ".z at t=" << time[k];
    }
  }
  const auto y = t.Values("b.y"), qx = t.Values("b.q.x");
  EXPECT_EQ(y, qx);
}

// The reals of many instances fill several blocks of the reals' slots: each instance's equations
// read and write their own reals on both sides of a block's end, over links that cross it, in
// instances of a class and of its subclass made in turn, each given its rate as an actual
// parameter (whose copy is let go while the instances are made). Every column follows its own
// exact solution: x' = -k x from 1, z' = u where u is the instance before's x.
TEST(ModelRoad, RealsOfManyInstancesKeepTheirOwnSlotsAcrossBlocks) {
  REQUIRE_FPC();
  constexpr int kCells = 600;
  // k of instance i: 1 + i/128, a number its text gives exactly.
  const auto rate = [](int i) { return 1 + i / 128.0; };
  std::string text =
      "project P is\n  import SysLib;\n\n"
      "  device class Cell is\n    parameter\n      k: double := 1.0;\n"
      "    input\n      u: double := 0.0;\n    output\n      x: double := 1.0;\n"
      "    state\n      z: double := 0.0;\n"
      "    behavior\n      continuous behavior class Run is\n      body\n"
      "        d( x )/dt = -k*x;\n        d( z )/dt = u;\n"
      "      end Run;\n      bchart class main extends super.main is\n      body\n"
      "        node Running do Run;\n        transition Start from Init to Running;\n"
      "      end main;\n  end Cell;\n\n"
      "  device class Slow extends Cell is\n  end Slow;\n\n  structure\n";
  char k[40];
  for (int i = 0; i < kCells; ++i) {
    std::snprintf(k, sizeof k, "%.10g", rate(i));
    text += "    static c" + std::to_string(i) + ": " + (i % 2 == 0 ? "Cell" : "Slow") + "(k=" + k +
            ");\n";
  }
  for (int i = 1; i < kCells; ++i) {
    text += "    link L" + std::to_string(i) + " from c" + std::to_string(i - 1) + ".x to c" +
            std::to_string(i) + ".u;\n";
  }
  text += "end P;\n";
  const TRoad r = RunRoadOnText("many-reals", "cells", text,
                                "EndTime=1\nOutputStep=0.5\nRelTol=1e-10\nAbsTol=1e-12\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time");
  ASSERT_EQ(time.size(), 3u);
  int wrong = 0;
  for (int i = 0; i < kCells; ++i) {
    const std::string c = "c" + std::to_string(i);
    const auto x = t.Values(c + ".x"), z = t.Values(c + ".z");
    for (std::size_t n = 0; n < time.size(); ++n) {
      const double wantX = std::exp(-rate(i) * time[n]);
      const double wantZ = i == 0 ? 0.0 : (1 - std::exp(-rate(i - 1) * time[n])) / rate(i - 1);
      if (std::abs(x[n] - wantX) > 1e-8 || std::abs(z[n] - wantZ) > 1e-8) {
        if (++wrong <= 5)
          ADD_FAILURE() << c << " at t=" << time[n] << ": x " << x[n] << " (want " << wantX
                        << "), z " << z[n] << " (want " << wantZ << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A real an action writes is the one the integrator goes on from and the one the guards read
// next, and a real a link writes in an evaluation is the one a guard of another instance reads
// right after the step: d.x' = -x falls from 1 and is put back to 1 whenever it reaches 0.5 (at
// every multiple of ln 2), each time counted in d.n; e's input follows d.x over a link and e
// counts in e.m the times it reaches 0.5 too.
TEST(ModelRoad, AnActionsRealIsWhatTheIntegratorAndTheGuardsReadNext) {
  REQUIRE_FPC();
  const std::string text =
      "project P is\n  import SysLib;\n\n"
      "  device class Dev is\n    output\n      x: double := 1.0;\n"
      "    state\n      n: integer := 0;\n"
      "    behavior\n      continuous behavior class Fall is\n      body\n"
      "        d( x )/dt = -x;\n      end Fall;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node A do Fall;\n        node B do Fall;\n"
      "        transition Start from Init to A;\n"
      "        transition AB from A to B when x <= 0.5 actions {x := 1.0; n := n + 1;};\n"
      "        transition BA from B to A when x <= 0.5 actions {x := 1.0; n := n + 1;};\n"
      "      end main;\n  end Dev;\n\n"
      "  device class Watch is\n    input\n      u: double := 1.0;\n"
      "    state\n      m: integer := 0;\n"
      "    behavior\n      bchart class main extends super.main is\n      body\n"
      "        node Hi;\n        node Lo;\n        transition Start from Init to Hi;\n"
      "        transition Down from Hi to Lo when u <= 0.5 actions {m := m + 1;};\n"
      "        transition Up from Lo to Hi when u >= 0.9;\n"
      "      end main;\n  end Watch;\n\n"
      "  structure\n    static d: Dev;\n    static e: Watch;\n"
      "    link L from d.x to e.u;\nend P;\n";
  const TRoad r = RunRoadOnText("action-real", "reset", text,
                                "EndTime=3\nOutputStep=0.25\nRelTol=1e-10\nAbsTol=1e-12\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), x = t.Values("d.x"), n = t.Values("d.n"),
             m = t.Values("e.m");
  ASSERT_FALSE(time.empty());
  EXPECT_EQ(time.back(), 3.0);
  const double ln2 = std::log(2.0);
  int events = 0;
  for (std::size_t k = 0; k < time.size(); ++k) {
    EXPECT_EQ(m[k], n[k]) << "t=" << time[k];
    const double at = std::round(time[k] / ln2);
    if (at >= 1 && std::abs(time[k] - at * ln2) < 1e-6) {
      // An event's two rows: before its actions (x at 0.5) and after them (x back at 1).
      const bool after = x[k] == 1.0;
      if (!after) {
        EXPECT_NEAR(x[k], 0.5, 1e-9) << "t=" << time[k];
      }
      EXPECT_EQ(n[k], after ? at : at - 1) << "t=" << time[k];
      events += after ? 1 : 0;
      continue;
    }
    const double resets = std::floor(time[k] / ln2);
    EXPECT_EQ(n[k], resets) << "t=" << time[k];
    EXPECT_NEAR(x[k], std::exp(-(time[k] - resets * ln2)), 1e-6) << "t=" << time[k];
  }
  EXPECT_EQ(events, 4);
}

// A failure in an evaluation names where it happened, never the label of an earlier step (an
// index computed when the model runs: a constant one outside the size is refused when compiled).
TEST(ModelRoad, RunTimeErrorNamesItsElement) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText("vector-error", "vecerr",
                                OneDevice("    parameter\n      k: integer := 4;\n"
                                          "    output\n      s: double := 0.0;\n"
                                          "    state\n      w: vector [3] := [1; 2; 3];\n",
                                          "        d( w )/dt = (-1.0)*w;\n"
                                          "        s = w[k];\n"),
                                "EndTime=1\n");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  // The formula's variable is named, with what went wrong in it.
  EXPECT_NE(r.err.find("model: run-time error at t=0: d.s: Index out of bounds"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Invalid variant type cast"), std::string::npos) << r.err;
}

// TIME is the model time, LOCALTIME the local clock (seconds since midnight).
TEST(ModelRoad, TimeIsTheModelTime) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText("time", "clock",
                                OneDevice("    parameter\n      w: double := 2.0;\n"
                                          "    output\n      F: double := 0.0;\n"
                                          "      C: double := 0.0;\n",
                                          "        F = sin(w*TIME);\n        C = LOCALTIME;\n"),
                                "EndTime=1\nOutputStep=0.25\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), f = t.Values("d.F"), c = t.Values("d.C");
  ASSERT_EQ(time.size(), 5u);
  for (std::size_t k = 0; k < time.size(); ++k) {
    EXPECT_NEAR(f[k], std::sin(2 * time[k]), 1e-12) << "t=" << time[k];
    EXPECT_GE(c[k], 0.0);
    EXPECT_LT(c[k], 86400.0);
  }
  EXPECT_GT(c.front(), 1.0);  // not the time of day as a fraction of a day
}

// Asked for its progress (QX_PROGRESS, here at every step), the model writes a line per report
// to standard output before its summary line, with the time reached rising to the end time and
// the steps counted; the results file is the same as without.
TEST(ModelRoad, ProgressLinesLeaveTheResultsAlone) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText("progress", "decay",
                                OneDevice("    output\n      y: double := 1.0;\n",
                                          "        d( y )/dt = -y;\n"),
                                "EndTime=4\nOutputStep=0.5\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  using qxtest::Quoted;
  using qxtest::ReadText;
  using qxtest::Shell;
  const std::string quiet = ReadText(r.Results());
  ASSERT_EQ(Shell("cd " + Quoted(r.work.string()) + " && QX_PROGRESS=0 ./model >progress.out"), 0);
  EXPECT_EQ(ReadText(r.Results()), quiet);
  std::istringstream out(ReadText(r.work / "progress.out"));
  std::string line, last;
  double reached = -1;
  long long steps = -1;
  int reports = 0;
  while (std::getline(out, line)) {
    if (line.empty()) continue;
    last = line;
    if (line.rfind("Progress: ", 0) != 0) continue;
    double t = 0, end = 0;
    int percent = 0;
    long long n = 0, events = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "Progress: t=%lf of %lf (%d %%), %lld steps, %lld events",
                          &t, &end, &percent, &n, &events),
              5)
        << line;
    EXPECT_EQ(end, 4.0);
    EXPECT_GE(t, reached);
    EXPECT_GT(n, steps);
    EXPECT_EQ(events, 0);
    reached = t;
    steps = n;
    ++reports;
  }
  EXPECT_GT(reports, 1);
  EXPECT_EQ(reached, 4.0);
  EXPECT_EQ(last.rfind("Simulated to t=4: ", 0), 0u) << last;
}

// The road ran to its end, and d.y, started at 1 with d( y )/dt = -y, is exp(-t) at 0, 0.5 and 1.
void ExpectRelaxedY(const TRoad& r) {
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), y = t.Values("d.y");
  ASSERT_EQ(time.size(), 3u);
  for (std::size_t k = 0; k < time.size(); ++k)
    EXPECT_NEAR(y[k], std::exp(-time[k]), 1e-7) << "t=" << time[k];
}

// A main chart that overrides the inherited initial node with a do-behaviour runs it from the
// start.
TEST(ModelRoad, OverriddenInitialNodeRunsItsBehaviour) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "override-init", "ovinit",
      "project P is\n  import SysLib;\n\n  device class Dev is\n    output\n"
      "      y: double := 1.0;\n    behavior\n      continuous behavior class Relax is\n"
      "      body\n        d( y )/dt = -y;\n      end Relax;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        override node Init do Relax;\n      end main;\n  end Dev;\n\n"
      "  structure\n    static d: Dev;\nend P;\n",
      "EndTime=1\nOutputStep=0.5\n");
  ExpectRelaxedY(r);
}

// A subclass's layout that places an inherited port on its own frame: the compiler keeps the place
// in a redefinition of the port, and the model still has the one port of the superclass.
TEST(ModelRoad, InheritedPortPlacedByTheSubclassStaysOnePort) {
  REQUIRE_FPC();
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(QX_ROAD_WORK) / "port-redef-src";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "portredef.qxl")
      << "project P is\n  import SysLib;\n\n  device class Dev is\n    output\n"
         "      y: double := 1.0;\n    behavior\n      continuous behavior class Relax is\n"
         "      body\n        d( y )/dt = -y;\n      end Relax;\n"
         "      bchart class main extends super.main is\n      body\n"
         "        override node Init do Relax;\n      end main;\n  end Dev;\n\n"
         "  device class Sub extends Dev is\n  end Sub;\n\n"
         "  structure\n    static d: Sub;\nend P;\n";
  std::ofstream(dir / "portredef.pra")
      << "project P is\ndevice class Sub is\n"
         "  pragma output(y) position side=Bottom,disp=0.75;\n"
         "  pragma output(y) name point X=4,Y=2;\nend Sub;\nend P;\n";
  std::ofstream(dir / "settings.ini") << "EndTime=1\nOutputStep=0.5\n";
  const TRoad r = qxtest::RunRoad(dir / "portredef.qxl", "port-redef",
                                  "-s " + qxtest::Quoted((dir / "settings.ini").string()));
  ExpectRelaxedY(r);
}

// A project class named CDevice is a class of the project like any other: it gets its unit.
TEST(ModelRoad, ProjectClassNamedLikeTheSystemRoot) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "cdevice", "cdevice",
      "project P is\n  import SysLib;\n\n  device class CDevice is\n    parameter\n"
      "      k: double := 2.0;\n    output\n      y: double := 1.0;\n  end CDevice;\n\n"
      "  structure\n    static c: CDevice(k=3.0);\nend P;\n",
      "EndTime=0.1\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  bool unit = false;
  for (const auto& e : std::filesystem::directory_iterator(r.work))
    unit = unit || e.path().filename().string().rfind("u_CDevice_", 0) == 0;
  EXPECT_TRUE(unit) << "no unit u_CDevice_<n>.pas";
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  EXPECT_EQ(t.names, (std::vector<std::string>{"time", "c.y"}));
}

// A chain of forty classes, each extending its parent's main chart, builds in seconds: the
// generated classes reintroduce their constructors and never convert themselves to an ancestor
// (Free Pascal's time for either grows exponentially with the depth of the chain). The deepest
// class's transition leaves a node and a do-behaviour of the root class; the test bench's value
// reaches the root's parameter.
TEST(ModelRoad, FortyLevelsOfInheritanceBuild) {
  REQUIRE_FPC();
  const int levels = 40;
  std::string text =
      "project Deep is\n  import SysLib;\n\n  device class C0 is\n    parameter\n"
      "      k: double := 1.0;\n    output\n      x: double := 1.0;\n    behavior\n"
      "      continuous behavior class Decay is\n      body\n        d( x )/dt = -k*x;\n"
      "      end Decay;\n      bchart class main extends super.main is\n      body\n"
      "        node Run do Decay;\n        transition Start from Init to Run;\n      end main;\n"
      "  end C0;\n\n";
  for (int i = 1; i < levels; ++i) {
    const std::string c = "C" + std::to_string(i), n = "N" + std::to_string(i);
    text += "  device class " + c + " extends C" + std::to_string(i - 1) + " is\n    parameter\n" +
            "      p" + std::to_string(i) + ": double := 1.0;\n    behavior\n" +
            "      bchart class main extends super.main is\n      body\n        node " + n + ";\n" +
            (i == levels - 1 ? "        transition Stop from Run to " + n + " when x < 0.5;\n" : "") +
            "      end main;\n  end " + c + ";\n\n";
  }
  text += "  structure\n    static d: C" + std::to_string(levels - 1) + "(k=2.0);\nend Deep;\n";
  const TRoad r = RunRoadOnText("deep", "deep", text, "EndTime=1\nOutputStep=0.5\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), x = t.Values("d.x");
  ASSERT_FALSE(time.empty());
  const double stop = std::log(2.0) / 2;  // x = exp(-2t) reaches 0.5
  for (std::size_t k = 0; k < time.size(); ++k) {
    const double want = time[k] < stop - 1e-6 ? std::exp(-2 * time[k]) : 0.5;
    EXPECT_NEAR(x[k], want, 1e-6) << "t=" << time[k];
  }
  EXPECT_NEAR(time.back(), 1.0, 1e-12);
}

// A further chart extended over two levels of classes (Aux in A0, extended in A1 and again in A2)
// builds, and each instance runs its own class's chart: the inherited initial node First, A1's
// node Second after x reaches 1, A2's node Third after x reaches 2.
TEST(ModelRoad, ChartExtendedOverTwoLevelsRunsEachClassesOwnChart) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "aux-chain", "auxchain",
      "project AuxChain is\n  import SysLib;\n\n  device class A0 is\n    output\n"
      "      x: double := 0.0;\n      mode: integer := 0;\n    behavior\n"
      "      continuous behavior class Grow is\n      body\n        d( x )/dt = 1.0;\n"
      "      end Grow;\n      bchart class Aux is\n      body\n"
      "        initial node First do Grow entry actions {mode := 1;};\n      end Aux;\n"
      "      bchart class main extends super.main is\n      body\n        node Running do Aux;\n"
      "        transition Start from Init to Running;\n      end main;\n  end A0;\n\n"
      "  device class A1 extends A0 is\n    behavior\n"
      "      bchart class Aux extends super.Aux is\n      body\n"
      "        node Second do Grow entry actions {mode := 2;};\n"
      "        transition Next from First to Second when x >= 1.0;\n      end Aux;\n  end A1;\n\n"
      "  device class A2 extends A1 is\n    behavior\n"
      "      bchart class Aux extends super.Aux is\n      body\n"
      "        node Third do Grow entry actions {mode := 3;};\n"
      "        transition Last from Second to Third when x >= 2.0;\n      end Aux;\n  end A2;\n\n"
      "  structure\n    static a0: A0;\n    static a1: A1;\n    static a2: A2;\nend AuxChain;\n",
      "EndTime=3\nOutputStep=0.5\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), m0 = t.Values("a0.mode"), m1 = t.Values("a1.mode"),
             m2 = t.Values("a2.mode"), x = t.Values("a2.x");
  ASSERT_FALSE(time.empty());
  std::size_t steps = 0;  // changes of a2.mode
  for (std::size_t k = 0; k < time.size(); ++k) {
    EXPECT_NEAR(x[k], time[k], 1e-6) << "t=" << time[k];
    EXPECT_EQ(m0[k], 1.0) << "t=" << time[k];
    if (k > 0 && m2[k] != m2[k - 1]) ++steps;
    // The rows at an event hold the values before and after it.
    if (std::abs(time[k] - 1) < 1e-6 || std::abs(time[k] - 2) < 1e-6) continue;
    EXPECT_EQ(m1[k], time[k] < 1 ? 1.0 : 2.0) << "t=" << time[k];
    EXPECT_EQ(m2[k], time[k] < 1 ? 1.0 : time[k] < 2 ? 2.0 : 3.0) << "t=" << time[k];
  }
  EXPECT_EQ(steps, 2u);
  EXPECT_NEAR(time.back(), 3.0, 1e-12);
}

// Names as long as the compiler takes give a model that builds: generated identifiers and unit
// file names are cut, and names alike in their first 200 characters stay apart.
TEST(ModelRoad, LongNamesBuild) {
  REQUIRE_FPC();
  const std::string cls = "C" + std::string(249, 'a'), beh = "R" + std::string(249, 'r'),
                    node = "N" + std::string(249, 'n'), tr = "T" + std::string(249, 't'),
                    inst = "i" + std::string(249, 'c'), common(200, 'v');
  const std::string v1 = common + "1", v2 = common + "2";
  const TRoad r = RunRoadOnText(
      "long-names", "long",
      "project P is\n  import SysLib;\n\n  device class " + cls + " is\n    output\n      " +
          v1 + ": double := 1.0;\n      " + v2 + ": double := 2.0;\n    behavior\n"
          "      continuous behavior class " + beh + " is\n      body\n        d( " + v1 +
          " )/dt = -" + v1 + ";\n        d( " + v2 + " )/dt = -" + v2 + ";\n      end " + beh +
          ";\n      bchart class main extends super.main is\n      body\n        node " + node +
          " do " + beh + ";\n        transition " + tr + " from Init to " + node +
          ";\n      end main;\n  end " + cls + ";\n\n  structure\n    static " + inst + ": " +
          cls + ";\nend P;\n",
      "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_NEAR(t.rows[1][t.Col(inst + "." + v1)], std::exp(-1.0), 1e-8);
  EXPECT_NEAR(t.rows[1][t.Col(inst + "." + v2)], 2 * std::exp(-1.0), 1e-8);
}

// A printed expression computes in the compiled model what the evaluator computes: real
// constants stay doubles, an integer power past 32 bits is the real power, a long sum prints flat;
// and a seeded sample of expressions over parameters, compared bit for bit (through the
// shortest round-trip numbers of the results file) with the same double arithmetic.
TEST(ModelRoad, PrintedExpressionsComputeWhatTheEvaluatorComputes) {
  REQUIRE_FPC();
  // Parameters with short exact values, so that their literals read exactly everywhere.
  const std::vector<double> a = {1.375, 0.0625, 3.5, -2.25, 7.0, 0.3125};
  std::string vars = "    parameter\n      n: integer := 3;\n";
  for (std::size_t k = 0; k < a.size(); ++k)
    vars += "      a" + std::to_string(k) + ": double := " + qxtest::FormatShortest(a[k]) + ";\n";
  std::vector<TFormulaCase> cases = {
      {"0.5/n", 0.5 / 3.0},
      {"1e10/n", 1e10 / 3.0},
      {"10**15", 1e15},
      {"2**31", 2147483648.0},
      {"2**30 + 0*a0", 1073741824.0},
  };
  // A sum of 300 terms, added left to right (4000 in the slow tests).
  {
    std::string text = "a0";
    double sum = a[0];
    for (int k = 1; k < 300; ++k) {
      const std::size_t i = static_cast<std::size_t>(k) % a.size();
      text += (k % 3 == 0 ? "-a" : "+a") + std::to_string(i);
      sum = k % 3 == 0 ? sum - a[i] : sum + a[i];
    }
    cases.push_back({text, sum});
  }
  // Seeded random trees of + - * / over the parameters, fully parenthesised ($QX_EXP_TRIAL_SEED
  // for a trial with a fresh seed).
  const char* seedText = std::getenv("QX_EXP_TRIAL_SEED");
  std::mt19937 rng(seedText != nullptr ? std::strtoul(seedText, nullptr, 10) : 4711);
  std::function<std::pair<std::string, double>(int)> tree = [&](int depth) {
    if (depth == 0 || rng() % 4 == 0) {
      const std::size_t i = rng() % a.size();
      return std::make_pair("a" + std::to_string(i), a[i]);
    }
    const auto l = tree(depth - 1), r = tree(depth - 1);
    unsigned op = rng() % 4;
    if (op == 3 && r.second == 0) op = 2;  // no division by zero
    switch (op) {
      case 0: return std::make_pair("(" + l.first + "+" + r.first + ")", l.second + r.second);
      case 1: return std::make_pair("(" + l.first + "-" + r.first + ")", l.second - r.second);
      case 2: return std::make_pair("(" + l.first + "*" + r.first + ")", l.second * r.second);
      default: return std::make_pair("(" + l.first + "/" + r.first + ")", l.second / r.second);
    }
  };
  for (int k = 0; k < 40; ++k) {
    const auto e = tree(5);
    cases.push_back({e.first, e.second});
  }
  std::string outputs = "    output\n", formulas;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    outputs += "      y" + std::to_string(k) + ": double := 0.0;\n";
    formulas += "        y" + std::to_string(k) + " = " + cases[k].text + ";\n";
  }
  const TRoad r = RunRoadOnText("printed", "printed", OneDevice(vars + outputs, formulas),
                                "EndTime=0\n");
  ExpectEachFormula(r, cases);
}

// The parameters of the expressions at the edges, declared as the cases read them.
std::string EdgeParameters() {
  std::string vars = "    parameter\n";
  for (const qxtest::TEdgeVariable& v : qxtest::EdgeVariables()) {
    vars += std::string("      ") + v.name + (v.integer ? ": integer := " : ": double := ") +
            (v.integer ? std::to_string(static_cast<long long>(v.value))
                       : qxtest::FormatShortest(v.value)) +
            ";\n";
  }
  return vars;
}

// The expressions at the edges and a seeded sample of random ones compute in the model the
// values the evaluator gives them (tests/core/lang reads the same table and draws the same
// sample): only a conditional's chosen branch is computed, integers past 32 bits keep their
// values through min, max, the sign, div and mod, an integer power with a variable exponent is
// an integer inside integer operations, and the functions and powers once computed differently
// agree.
TEST(ModelRoad, EdgeExpressionsComputeWhatTheEvaluatorComputes) {
  REQUIRE_FPC();
  std::vector<TFormulaCase> cases;
  for (const qxtest::TEdgeCase& c : qxtest::EdgeCases()) cases.push_back({c.text, c.want});
  const char* seedText = std::getenv("QX_EXP_TRIAL_SEED");
  qxtest::TEdgeExpressionGenerator generator(
      seedText != nullptr ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : 2718);
  for (int k = 0; k < 120; ++k) {
    const auto [text, want] = generator.Next();
    cases.push_back({text, want});
  }
  std::string outputs = "    output\n", formulas;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    outputs += "      y" + std::to_string(k) + ": double := 0.0;\n";
    formulas += "        y" + std::to_string(k) + " = " + cases[k].text + ";\n";
  }
  const TRoad r = RunRoadOnText("edges", "edges", OneDevice(EdgeParameters() + outputs, formulas),
                                "EndTime=0\n");
  ExpectEachFormula(r, cases);
}

// Constant operations give the double the evaluator gives (the Pascal compiler would compute them
// in extended precision), numbers that are no double take part in operations as doubles, and
// formulas of 4000 terms and 800 levels build in seconds and compute their operations in the
// written order.
TEST(ModelRoad, ConstantsAndLongFormulasComputeWhatTheEvaluatorComputes) {
  REQUIRE_FPC();
  const double p = 0.1, a = 0.375, b = 0.0625;
  std::vector<double> v;
  std::string vars = "    parameter\n      p: double := 0.1;\n      a: double := 0.375;\n"
                     "      b: double := 0.0625;\n";
  for (int k = 0; k <= 10; ++k) {
    v.push_back(k + 1.5);
    vars += "      v" + std::to_string(k) + ": double := " + std::to_string(k + 1) + ".5;\n";
  }
  std::vector<TFormulaCase> cases = {
      {"0.1 + 0.2", 0.1 + 0.2},
      {"1/3*3", 1.0 / 3.0 * 3.0},
      {"0.1*3", 0.1 * 3},
      {"1e308*10/10", 1e308 * (10 / 10)},  // a*b/c is a*(b/c)
      {"p + 0.2", p + 0.2},
      {"atmost(p)", 1.0},
      {"unused(p)", 2.0},
  };
  {
    std::string text = "a";
    double sum = a;
    for (int k = 1; k < 4000; ++k) {
      text += k % 3 == 0 ? "-b" : "+a";
      sum = k % 3 == 0 ? sum - b : sum + a;
    }
    cases.push_back({text, sum});
  }
  {
    static const char* const kOps[] = {"+", "*", "-", "/"};
    std::string text;
    for (int k = 0; k < 800; ++k) text += "v" + std::to_string(1 + k % 10) + kOps[k % 4] + "(";
    text += "v0" + std::string(800, ')');
    double r = v[0];
    for (int k = 800; k-- > 0;) {
      const double l = v[static_cast<std::size_t>(1 + k % 10)];
      switch (k % 4) {
        case 0: r = l + r; break;
        case 1: r = l * r; break;
        case 2: r = l - r; break;
        default: r = l / r; break;
      }
    }
    cases.push_back({text, r});
  }
  std::string outputs = "    output\n", formulas;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    outputs += "      y" + std::to_string(k) + ": double := 0.0;\n";
    formulas += "        y" + std::to_string(k) + " = " + cases[k].text + ";\n";
  }
  // A comparison with a number that is no double, and a division by zero that is not reached.
  const std::string functions =
      "  function atmost(x: double) return double is\n  begin\n    if x <= 0.1 then\n"
      "      return 1.0;\n    end if;\n    return 0.0;\n  end atmost;\n\n"
      "  function unused(x: double) return double is\n  begin\n    if x > 1.0 then\n"
      "      return 1/0;\n    end if;\n    return 2.0;\n  end unused;\n\n";
  std::string text = OneDevice(vars + outputs, formulas);
  const std::string import = "  import SysLib;\n\n";
  text.insert(text.find(import) + import.size(), functions);
  const TRoad r = RunRoadOnText("double-constants", "constants", text, "EndTime=0\n");
  ExpectEachFormula(r, cases);
}

// A constant operation the evaluator refuses fails when the model computes it, as a computed one
// would (the Pascal compiler would fold 1e309 in extended precision and go on).
TEST(ModelRoad, AConstantOverflowFailsWhenTheModelRuns) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "overflow", "overflow",
      OneDevice("    parameter\n      p: double := 0.5;\n    output\n      y: double := 0.0;\n",
                "        y = p + (1e308*10)/10;\n"),
      "EndTime=0\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("run-time error at t=0: d.y: Floating point overflow"), std::string::npos)
      << r.err;
}

// The significant digits of a number's text ("-0.00120e5" -> "12").
std::string SignificantDigits(const std::string& text) {
  std::string d;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') d += c;
  }
  const std::size_t first = d.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  d = d.substr(first);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  return d;
}

// Every number of the results file is the shortest text that reads back as its double, in one
// form: positional from 1e-5 up to 1e17, else mantissa "e" exponent.
TEST(ModelRoad, ResultsHoldTheShortestRoundTripNumbers) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText("numbers", "numbers",
                                OneDevice("    output\n      tiny: double := 0.0;\n"
                                          "      big: double := 0.0;\n      third: double := 0.0;\n"
                                          "    state\n      x: double := 1.0;\n",
                                          "        d( x )/dt = -x;\n        tiny = 2.5e-7*x;\n"
                                          "        big = 3e20*x;\n        third = 1/3 + 0*x;\n"),
                                "EndTime=1\nOutputStep=0.125\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::ifstream in(r.Results());
  std::string line;
  std::getline(in, line);
  std::size_t cells = 0;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) {
      ++cells;
      char* end = nullptr;
      const double v = std::strtod(cell.c_str(), &end);
      ASSERT_EQ(*end, '\0') << cell;
      char buf[64];
      const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
      EXPECT_EQ(SignificantDigits(cell), SignificantDigits(std::string(buf, res.ptr))) << cell;
      const bool positional = v == 0 || (std::fabs(v) >= 1e-5 && std::fabs(v) < 1e17);
      EXPECT_EQ(cell.find('e') == std::string::npos, positional) << cell;
      EXPECT_EQ(cell.find('E'), std::string::npos) << cell;
    }
  }
  EXPECT_EQ(cells, 9u * 5u);
  EXPECT_NE(qxtest::ReadText(r.Results()).find(",0.3333333333333333,"), std::string::npos);
}

// A project with one device d of class Dev (variables vars) whose behaviour Run (equations) is
// active in node Running and again in node Down, which transition Cross enters when the
// condition holds.
std::string CrossingDevice(const std::string& vars, const std::string& equations,
                           const std::string& when) {
  return "project P is\n  import SysLib;\n\n  device class Dev is\n" + vars +
         "    behavior\n      continuous behavior class Run is\n      body\n" + equations +
         "      end Run;\n      bchart class main extends super.main is\n      body\n"
         "        node Running do Run;\n        node Down do Run;\n"
         "        transition Start from Init to Running;\n"
         "        transition Cross from Running to Down when " + when + ";\n      end main;\n"
         "  end Dev;\n\n  structure\n    static d: Dev;\nend P;\n";
}

// The step count of the model's last line "Simulated to t=<end>: <steps> steps, ..."; -1 when
// there is none.
long StepsOf(const std::string& out) {
  const std::size_t at = out.rfind("Simulated to t=");
  if (at == std::string::npos) return -1;
  const std::size_t colon = out.find(": ", at);
  if (colon == std::string::npos) return -1;
  return std::strtol(out.c_str() + colon + 2, nullptr, 10);
}

// Rows at a fine output grid come from the integrator's continuous extension: the step count
// follows the tolerance, not the grid, every row sits on its output time with the solution
// there, and an event between two rows is still located to EventTol, with its two rows.
TEST(ModelRoad, RowsBetweenStepsComeFromTheContinuousExtension) {
  REQUIRE_FPC();
  const std::string text = CrossingDevice(
      "    output\n      x: double := 1.0;\n    state\n      v: double := 0.0;\n",
      "        d( x )/dt = v;\n        d( v )/dt = -x;\n", "x < 0");
  const TRoad r = RunRoadOnText("dense", "dense", text,
                                "EndTime=10\nOutputStep=0.01\nRelTol=1e-8\nAbsTol=1e-10\n"
                                "EventTol=1e-10\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), x = t.Values("d.x"), v = t.Values("d.v");
  ASSERT_EQ(time.size(), 1001u + 2u);  // the grid and the event's two rows
  const double cross = std::acos(-1.0) / 2;
  std::size_t grid = 0;
  int atEvent = 0;
  for (std::size_t k = 0; k < time.size(); ++k) {
    EXPECT_NEAR(x[k], std::cos(time[k]), 1e-7) << "t=" << time[k];
    EXPECT_NEAR(v[k], -std::sin(time[k]), 1e-7) << "t=" << time[k];
    if (std::fabs(time[k] - cross) <= 1e-9) {
      ++atEvent;
      continue;
    }
    // Output times are the decimals k times the output step, to the last bit (0.35, not
    // 35 x 0.01 = 0.35000000000000003).
    EXPECT_EQ(time[k], static_cast<double>(grid) / 100) << "row " << k;
    ++grid;
  }
  EXPECT_EQ(atEvent, 2);
  EXPECT_EQ(grid, 1001u);
  // Far fewer steps than rows (stopping at every output time took one step per row at least).
  const long steps = StepsOf(r.out);
  EXPECT_GT(steps, 0) << r.out;
  EXPECT_LT(steps, 500) << r.out;
}

// A run whose rows lie far apart in steps: the integrator is not stopped at every output time,
// so its step limit per call is met inside one call, and the run goes on from there. x = cos 200t.
TEST(ModelRoad, ManyStepsBetweenRowsPassTheStepLimitPerCall) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText("manysteps", "manysteps",
                                OneDevice("    output\n      x: double := 1.0;\n"
                                          "    state\n      v: double := 0.0;\n",
                                          "        d( x )/dt = v;\n"
                                          "        d( v )/dt = -40000*x;\n"),
                                "EndTime=100\nOutputStep=10\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), x = t.Values("d.x");
  ASSERT_EQ(time.size(), 11u);
  for (std::size_t k = 0; k < time.size(); ++k)
    EXPECT_NEAR(x[k], std::cos(200 * time[k]), 1e-3) << "t=" << time[k];
}

// With an algebraic equation the rows between steps come from the history of the DAE
// integrator, its algebraic unknown included, and an event is located on it as well.
TEST(ModelRoad, AlgebraicRowsBetweenStepsComeFromTheIntegratorsHistory) {
  REQUIRE_FPC();
  const std::string text = CrossingDevice(
      "    output\n      x: double := 1.0;\n      z: double := 2.0;\n",
      "        d( x )/dt = -x;\n        0 = z - 2*x;\n        find z;\n", "x < 0.5");
  const TRoad r = RunRoadOnText("dae-dense", "daedense", text,
                                "EndTime=2\nOutputStep=0.01\nRelTol=1e-8\nAbsTol=1e-10\n"
                                "EventTol=1e-10\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), x = t.Values("d.x"), z = t.Values("d.z");
  ASSERT_EQ(time.size(), 201u + 2u);
  int atEvent = 0;
  for (std::size_t k = 0; k < time.size(); ++k) {
    EXPECT_NEAR(x[k], std::exp(-time[k]), 1e-6) << "t=" << time[k];
    EXPECT_NEAR(z[k], 2 * std::exp(-time[k]), 2e-6) << "t=" << time[k];
    if (std::fabs(time[k] - std::log(2.0)) <= 1e-6) ++atEvent;
  }
  // The event's two rows, at the crossing of the integrated x (within the integrator's error of
  // ln 2), with x there 0.5 to EventTol times |x'|.
  EXPECT_EQ(atEvent, 2);
  for (std::size_t k = 0; k < time.size(); ++k) {
    if (std::fabs(time[k] - std::log(2.0)) <= 1e-6) {
      EXPECT_NEAR(x[k], 0.5, 1e-9);
    }
  }
  const long steps = StepsOf(r.out);
  EXPECT_GT(steps, 0) << r.out;
  EXPECT_LT(steps, 150) << r.out;
}

// Where a class's main chart starts, and which class is the root: a node of the main chart marked
// "initial" is where the chart starts (its behaviour acts from t = 0, though no transition leaves
// Init); a project class named "CDevice" derives from the system's root like any other class.
TEST(ModelRoad, MainChartStartsWhereItsTextSays) {
  REQUIRE_FPC();
  struct TCase {
    const char* name;
    std::string cls, chart;
  };
  const std::string decay =
      "    output\n      x: double := 1.0;\n    behavior\n      continuous behavior class D is\n"
      "      body\n        d( x )/dt = -x;\n      end D;\n";
  const std::vector<TCase> cases = {
      {"initial-main", "Dec",
       "      bchart class main is\n      body\n        initial node Run do D;\n      end main;\n"},
      {"cdevice-extends", "CDevice",
       "      bchart class main extends super.main is\n      body\n        node Run do D;\n"
       "        transition Start from Init to Run;\n      end main;\n"},
      {"cdevice-initial", "CDevice",
       "      bchart class main is\n      body\n        initial node Run do D;\n      end main;\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "project P is\n  import SysLib;\n  device class " + c.cls + " is\n" +
                             decay + c.chart + "  end " + c.cls +
                             ";\n  structure\n    static d: " + c.cls + ";\nend P;\n";
    const TRoad r = RunRoadOnText(c.name, "p", text, "EndTime=1\nOutputStep=0.5\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const qxtest::TResults t = qxtest::ReadResults(r.Results());
    const auto time = t.Values("time"), x = t.Values("d.x");
    ASSERT_EQ(time.size(), 3u);
    for (std::size_t k = 0; k < time.size(); ++k) {
      EXPECT_NEAR(x[k], std::exp(-time[k]), 1e-5) << "t=" << time[k];
    }
  }
}

// Constants in generated code: an iterative literal's vector, and elements of project and class
// constant vectors read in formulas and actions; integers at the ends of their range.
TEST(ModelRoad, ConstantVectorsAndIntegerLimits) {
  REQUIRE_FPC();
  const std::string text =
      "project P is\n  import SysLib;\n  constant\n"
      "    ramp: vector[4] := [for i in 1..4 | i*0.5];\n"
      "    w: vector[3] := [1.0; 2.0; 3.0];\n"
      "    big: integer := 2147483647;\n"
      "  device class C is\n    constant\n      v: vector[2] := [5.0; 7.0];\n"
      "    output\n      y: double := 0.0;\n      z: double := 0.0;\n      r: double := 0.0;\n"
      "      lo: integer := -2147483648;\n      hi: integer := 0;\n"
      "    behavior\n      continuous behavior class F is\n      body\n"
      "        y = w[2] + v[2];\n        r = ramp[3];\n      end F;\n"
      "      bchart class main extends super.main is\n      body\n        node Run do F;\n"
      "        transition Start from Init to Run actions {z := w[3] + v[1]; hi := big;};\n"
      "      end main;\n  end C;\n  structure\n    static c: C;\nend P;\n";
  const TRoad r = RunRoadOnText("constants", "p", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  EXPECT_EQ(t.Values("c.y").back(), 9.0);
  EXPECT_EQ(t.Values("c.z").back(), 8.0);
  EXPECT_EQ(t.Values("c.r").back(), 1.5);
  EXPECT_EQ(t.Values("c.lo").back(), -2147483648.0);
  EXPECT_EQ(t.Values("c.hi").back(), 2147483647.0);
}

// Integer class constants at the ends of their range, read by an action, build and keep their
// values (the lowest end is a real literal in the expression language).
TEST(ModelRoad, ClassIntegerConstantsAtTheEndsOfTheRange) {
  REQUIRE_FPC();
  const std::string text =
      "project P is\n  import SysLib;\n"
      "  device class C is\n    constant\n      top: integer := 2147483647;\n"
      "      bottom: integer := -2147483648;\n      near: integer := -2147483647;\n"
      "    output\n      a: integer := 0;\n      b: integer := 0;\n      n: integer := 0;\n"
      "    behavior\n      bchart class main extends super.main is\n      body\n"
      "        node Run;\n"
      "        transition Start from Init to Run actions {a := top; b := bottom; n := near;};\n"
      "      end main;\n  end C;\n  structure\n    static c: C;\nend P;\n";
  const TRoad r = RunRoadOnText("class-int-limits", "p", text, "EndTime=1\nOutputStep=1\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  EXPECT_EQ(t.Values("c.a").back(), 2147483647.0);
  EXPECT_EQ(t.Values("c.b").back(), -2147483648.0);
  EXPECT_EQ(t.Values("c.n").back(), -2147483647.0);
}

// A capacitor discharged through a resistor and a diode, the loop's two unknowns found by
// algebraic equations, runs at the default settings (to t = 10 every 0.01) and follows the
// reference solution of diode_loop_reference.h. (It failed at t = 0.122: "the step size became
// too small".)
TEST(ModelRoad, DiodeLoopRunsAtTheDefaultSettings) {
  REQUIRE_FPC();
  const std::string text =
      "project Diode is\n  import SysLib;\n\n"
      "  function diode(v: double; Isat: double; Vt: double) return double is\n"
      "  begin\n    return Isat*(exp(v/Vt) - 1.0);\n  end diode;\n\n"
      "  device class RD is\n    parameter\n      C: double := 0.001;\n      R: double := 100.0;\n"
      "      Isat: double := 1e-9;\n      Vt: double := 0.025;\n"
      "    output\n      uC: double := 2.0;\n      vd: double := 0.5;\n      i: double := 0.0;\n"
      "    behavior\n      continuous behavior class Circuit is\n      body\n"
      "        d( uC )/dt = -i/C;\n        0 = uC - vd - R*i;\n"
      "        0 = i - diode(vd, Isat, Vt);\n        find vd, i;\n      end Circuit;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node Running do Circuit;\n        transition Start from Init to Running;\n"
      "      end main;\n  end RD;\n\n  structure\n    static rd: RD;\nend Diode;\n";
  const TRoad r = RunRoadOnText("diode", "diode", text);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), uC = t.Values("rd.uC"), vd = t.Values("rd.vd"),
             i = t.Values("rd.i");
  ASSERT_EQ(time.size(), 1001u);
  EXPECT_EQ(time.back(), 10.0);
  // Every tenth row (each 0.1 s): within a few tenths of a microvolt, and the current, which
  // falls from 16 mA to 2.7 uA, within 1e-5 of itself.
  for (std::size_t k = 0; k < time.size(); k += 10) {
    const qx_test::TDiodeLoopState ref = qx_test::TDiodeLoop::At(time[k]);
    EXPECT_NEAR(uC[k], ref.uC, 3e-7) << "t=" << time[k];
    EXPECT_NEAR(vd[k], ref.vd, 3e-7) << "t=" << time[k];
    EXPECT_NEAR(i[k], ref.i, 1e-5 * ref.i) << "t=" << time[k];
  }
}

// A ball on a floor rising at vf = 0.5 m/s, restitution 0.8, dropped from 10 m: its bounces come
// ever closer and would be infinitely many at the Zeno time. The run follows the closed form up
// to t = 12.5 and stops at the Zeno time with an error naming the transition, keeping its rows.
// (It used to go on past the Zeno time with an impact every 6.6e-10 s, writing hundreds of
// megabytes for hours: the road runs here with a limit on the size of the files it writes.)
TEST(ModelRoad, EventsThatPileUpStopTheRun) {
  REQUIRE_FPC();
  const std::string text =
      "project Rising is\n  import SysLib;\n\n  device class Ball is\n"
      "    parameter\n      e: double := 0.8;\n      vf: double := 0.5;\n      g: double := 9.81;\n"
      "    output\n      y: double := 10.0;\n      f: double := 0.0;\n"
      "    state\n      v: double := 0.0;\n      n: integer := 0;\n"
      "    behavior\n      continuous behavior class Fly is\n      body\n"
      "        d( y )/dt = v;\n        d( v )/dt = -g;\n        d( f )/dt = vf;\n      end Fly;\n"
      "      bchart class main extends super.main is\n      body\n        node Air do Fly;\n"
      "        transition Start from Init to Air;\n"
      "        transition Hit from Air to Air when y - f <= 0.0 guard v - vf < 0.0\n"
      "          actions {v := vf - e*(v - vf); n := n + 1;};\n"
      "      end main;\n  end Ball;\n\n  structure\n    static b: Ball;\nend Rising;\n";
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limit = before;
  limit.rlim_cur = std::min<rlim_t>(before.rlim_max, 64u << 20);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const TRoad r = RunRoadOnText("zeno", "rising", text, "EndTime=15\nOutputStep=0.1\n");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);

  // The closed form: the height above the floor on the arc after k impacts is
  // h0 + u0 s - g s^2 / 2 at s after the arc's start, u0 the speed relative to the floor.
  const double g = 9.81, vf = 0.5, e = 0.8;
  struct TArc {
    double start, h0, u0;
  };
  std::vector<TArc> arcs = {{0.0, 10.0, -vf}};
  while (arcs.size() < 400) {
    const TArc& a = arcs.back();
    const double s = (a.u0 + std::sqrt(a.u0 * a.u0 + 2 * g * a.h0)) / g;  // to the impact
    arcs.push_back({a.start + s, 0.0, e * (g * s - a.u0)});
  }
  const double zeno = arcs[1].start + 2 * arcs[1].u0 / g / (1 - e);
  ASSERT_NEAR(zeno, 12.8078, 1e-4);

  ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
  const std::string key = "model: run-time error at t=";
  const std::size_t at = r.err.find(key);
  ASSERT_NE(at, std::string::npos) << r.err;
  const double stopped = std::strtod(r.err.c_str() + at + key.size(), nullptr);
  EXPECT_NEAR(stopped, zeno, 1e-6) << r.err;
  EXPECT_NE(r.err.find(": transition b.main.Hit: its events pile up: 101 firings in a row, "
                       "each less than 1e-8 after the one before"),
            std::string::npos)
      << r.err;

  const qxtest::TResults t = qxtest::ReadResults(r.work / "model.csv");
  const auto time = t.Values("time"), y = t.Values("b.y"), f = t.Values("b.f"),
             v = t.Values("b.v"), n = t.Values("b.n");
  ASSERT_GT(time.size(), 125u + 2 * 30u);  // the grid to 12.5 and two rows per bounce
  EXPECT_LE(time.back(), stopped);
  EXPECT_GE(time.back(), zeno - 1e-6);
  std::size_t checked = 0;
  for (std::size_t k = 0; k < time.size() && time[k] <= 12.5; ++k) {
    // The row's own count of impacts names its arc (the rows at an impact lie on both sides).
    ASSERT_GE(n[k], 0.0);
    ASSERT_LT(n[k], static_cast<double>(arcs.size()));
    const TArc& a = arcs[static_cast<std::size_t>(n[k])];
    const double s = time[k] - a.start;
    EXPECT_NEAR(f[k], vf * time[k], 1e-9) << "t=" << time[k];
    EXPECT_NEAR(y[k] - f[k], a.h0 + a.u0 * s - g * s * s / 2, 1e-6) << "t=" << time[k];
    EXPECT_NEAR(v[k] - vf, a.u0 - g * s, 1e-6) << "t=" << time[k];
    // On the grid, the count is the closed form's.
    if (std::fabs(time[k] * 10 - std::round(time[k] * 10)) < 1e-9) {
      std::size_t impacts = 0;
      while (impacts + 1 < arcs.size() && arcs[impacts + 1].start <= time[k]) ++impacts;
      EXPECT_EQ(n[k], static_cast<double>(impacts)) << "t=" << time[k];
      ++checked;
    }
  }
  EXPECT_EQ(checked, 126u);
}

}  // namespace

namespace {

// Two tanks in cascade, the outflows found by algebraic equations whose square root has no
// derivative at an empty tank, started empty: the run reaches its end (it stopped at t = 0 with
// "repeated convergence failures (status -5)"), and the first tank follows its closed form
//   t(h) = 2 A (-u/c - qin/c^2 ln(1 - c u/qin)), u = sqrt(h), c = kout sqrt(2 g).
TEST(ModelRoad, TanksStartedEmptyWithTheirOutflowAsAnAlgebraicEquation) {
  REQUIRE_FPC();
  const std::string text =
      "project Tanks is\n  import SysLib;\n\n"
      "  device class Cascade is\n    parameter\n      A: double := 1.0;\n"
      "      qin: double := 0.02;\n      kout: double := 0.01;\n      g: double := 9.81;\n"
      "    output\n      h1: double := 0.0;\n      h2: double := 0.0;\n"
      "      q1: double := 0.0;\n      q2: double := 0.0;\n"
      "    behavior\n      continuous behavior class Flow is\n      body\n"
      "        d( h1 )/dt = (qin - q1)/A;\n        d( h2 )/dt = (q1 - q2)/A;\n"
      "        0 = q1 - kout*sqrt(2.0*g*max(h1, 0.0));\n"
      "        0 = q2 - kout*sqrt(2.0*g*max(h2, 0.0));\n        find q1, q2;\n"
      "      end Flow;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node Running do Flow;\n        transition Start from Init to Running;\n"
      "      end main;\n  end Cascade;\n\n  structure\n    static c: Cascade;\nend Tanks;\n";
  const TRoad r = RunRoadOnText("tanks", "tanks", text, "EndTime=10\nOutputStep=0.5\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), h1 = t.Values("c.h1"), q1 = t.Values("c.q1"),
             h2 = t.Values("c.h2");
  ASSERT_EQ(time.size(), 21u);
  EXPECT_EQ(time.back(), 10.0);
  const double A = 1.0, qin = 0.02, c = 0.01 * std::sqrt(2.0 * 9.81);
  auto timeAt = [&](double h) {
    const double u = std::sqrt(h);
    return 2.0 * A * (-u / c - qin / (c * c) * std::log1p(-c * u / qin));
  };
  for (std::size_t k = 1; k < time.size(); ++k) {
    double lo = 0.0, hi = qin * qin / (c * c);  // the level where the outflow meets the inflow
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (timeAt(mid) < time[k] ? lo : hi) = mid;
    }
    EXPECT_NEAR(h1[k], lo, 1e-6) << "t=" << time[k];
    EXPECT_NEAR(q1[k], c * std::sqrt(h1[k]), 1e-7) << "t=" << time[k];
    EXPECT_GT(h2[k], 0.0) << "t=" << time[k];
  }
}

// A model of more states than a 32-bit count of the stiff method's N x N Jacobian holds: it runs
// while its equations are not stiff, and when they turn stiff the run stops saying how big the
// model is and what the stiff method would need.
TEST(ModelRoad, AModelOfMoreStatesThanTheStiffMethodTakesRunsUntilItTurnsStiff) {
  REQUIRE_FPC();
  struct TCase {
    const char* name;
    const char* rate;
    const char* settings;
    const char* err;  // empty: the run ends well
  };
  const TCase cases[] = {
      {"big-nonstiff", "(-1.0)", "EndTime=0.1\nOutputStep=0.05\n", ""},
      {"big-stiff", "(-1.0e6)", "EndTime=1\nOutputStep=0.5\n",
       ": integration of d.w[1], d.w[2], d.w[3] and 46339 more: the equations turned stiff, and "
       "the stiff method cannot take 46342 equations: its full Jacobian (46342 x 46342 reals) "
       "would need 17.2 GB of memory, more than the 2147483647 reals it can index (at most "
       "46332 equations)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TRoad r = RunRoadOnText(
        c.name, "big",
        OneDevice("    output\n      s: double := 0.0;\n"
                  "    state\n      w: vector [46342] := [for i in 1..46342 | 1.0];\n",
                  std::string("        d( w )/dt = ") + c.rate + "*w;\n" +
                      "        s = w[1] + w[46342];\n"),
        c.settings);
    if (*c.err == 0) {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      const qxtest::TResults t = qxtest::ReadResults(r.Results());
      const auto time = t.Values("time"), s = t.Values("d.s");
      ASSERT_EQ(time.size(), 3u);
      for (std::size_t k = 0; k < time.size(); ++k)
        EXPECT_NEAR(s[k], 2 * std::exp(-time[k]), 1e-7) << "t=" << time[k];
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Out of memory"), std::string::npos) << r.err;
    }
  }
}

}  // namespace

namespace {

// A capacitor C from u0 through a resistor R and a diode (Isat, Vt), written as an algebraic loop
// of two unknowns (`find vd, i`) or of one with the current as a formula (`find vd`); vd starts
// from vdStart. `source` replaces the capacitor's voltage in the loop (e.g. a sine) and `load`
// adds a load across the capacitor; the capacitor then charges through the diode.
struct TDiodeCircuit {
  double C, R, Isat, Vt, u0;
  bool twoUnknowns;
  std::string vdStart = "0.7";
  std::string source = "";  // empty: the capacitor discharges through R and the diode
  double load = 0.0;        // ohm; 0: none

  std::string Text() const {
    auto num = [](double x) {
      std::ostringstream s;
      s.precision(17);
      s << x;
      std::string t = s.str();
      if (t.find_first_of(".e") == std::string::npos) t += ".0";
      return t;
    };
    const std::string loop = source.empty() ? "uC - vd - R*i" : source + " - vd - R*i - uC";
    const std::string dudt = source.empty() ? "-i/C" : (load > 0.0 ? "(i - uC/RL)/C" : "i/C");
    std::string equations = "        d( uC )/dt = " + dudt + ";\n        0 = " + loop + ";\n";
    equations += twoUnknowns ? "        0 = i - diode(vd, Isat, Vt);\n        find vd, i;\n"
                             : "        i = diode(vd, Isat, Vt);\n        find vd;\n";
    return "project DiodeLoop is\n  import SysLib;\n\n"
           "  function diode(v: double; Isat: double; Vt: double) return double is\n"
           "  begin\n    return Isat*(exp(v/Vt) - 1.0);\n  end diode;\n\n"
           "  device class RD is\n    parameter\n      C: double := " + num(C) + ";\n"
           "      R: double := " + num(R) + ";\n      Isat: double := " + num(Isat) + ";\n"
           "      Vt: double := " + num(Vt) + ";\n      RL: double := " + num(load > 0 ? load : 1.0) +
           ";\n    output\n      uC: double := " + num(u0) + ";\n      vd: double := " + vdStart +
           ";\n      i: double := 0.0;\n"
           "    behavior\n      continuous behavior class Circuit is\n      body\n" + equations +
           "      end Circuit;\n"
           "      bchart class main extends super.main is\n      body\n"
           "        node Running do Circuit;\n        transition Start from Init to Running;\n"
           "      end main;\n  end RD;\n\n  structure\n    static rd: RD;\nend DiodeLoop;\n";
  }
  double Diode(double v) const { return Isat * std::expm1(v / Vt); }
};

// Every row of a run of the circuit meets its loop: the current is the diode's at vd, and the
// voltages add up (to within what the tolerances leave).
void ExpectTheLoopHolds(const TRoad& r, const TDiodeCircuit& c, double tol) {
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), uC = t.Values("rd.uC"), vd = t.Values("rd.vd"),
             i = t.Values("rd.i");
  ASSERT_GT(time.size(), 1u);
  for (std::size_t k = 0; k < time.size(); ++k) {
    EXPECT_NEAR(i[k], c.Diode(vd[k]), tol * (std::fabs(i[k]) + 1e-6)) << "t=" << time[k];
    if (c.source.empty()) {
      EXPECT_NEAR(uC[k] - vd[k] - c.R * i[k], 0.0, tol * std::fabs(uC[k]) + 1e-9)
          << "t=" << time[k];
    }
  }
}

// The discharge through the diode starts from any guess of vd a modeller would write, in both
// forms, at the root of the loop (3.3 = vd + R i(vd)). (From 0.0, 0.3, 0.5 and 3.3 it stopped at
// t = 0 with "the algebraic equations have no solution (residual 1.3e13)"; only 0.7 ran.)
TEST(ModelRoad, AnAlgebraicLoopStartsFromAnOrdinaryGuess) {
  REQUIRE_FPC();
  TDiodeCircuit c{2.2e-4, 330.0, 3e-12, 0.0312, 3.3, true};
  double lo = 0.0, hi = 3.3;  // the loop's root at t = 0, by bisection
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (mid + c.R * c.Diode(mid) < 3.3 ? lo : hi) = mid;
  }
  for (const bool two : {true, false}) {
    for (const char* start : {"0.0", "0.3", "0.5", "3.3", "0.7", "-1.0"}) {
      c.twoUnknowns = two;
      c.vdStart = start;
      const std::string what = std::string(two ? "find vd, i" : "find vd") + " from " + start;
      SCOPED_TRACE(what);
      const TRoad r = RunRoadOnText("loopstart", "loopstart", c.Text(),
                                    "EndTime=1\nOutputStep=0.1\n");
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      const qxtest::TResults t = qxtest::ReadResults(r.Results());
      ASSERT_EQ(t.Values("time").size(), 11u);
      EXPECT_NEAR(t.Values("rd.vd")[0], lo, 1e-9);
      ExpectTheLoopHolds(r, c, 1e-5);
    }
  }
}

// A diode loop: a source through a resistor into a diode and a capacitor, the diode's voltage
// and current the unknowns, started from vd0 with the thermal voltage Vt.
std::string DiodeVars(const std::string& vd0, const std::string& vt) {
  return "    parameter\n      U: double := 10.0; R: double := 100.0; C: double := 0.0001;\n"
         "      Isat: double := 1e-12; Vt: double := " + vt + ";\n"
         "    output\n      uC: double := 0.0; vd: double := " + vd0 + "; i: double := 0.0;\n";
}
const char* const kDiodeEquations =
    "        d( uC )/dt = i/C - uC/(1000.0*C);\n"
    "        0 = U*sin(314.0*TIME) - vd - R*i - uC;\n"
    "        0 = i - Isat*(exp(vd/Vt) - 1.0);\n"
    "        find vd, i;\n";

// An algebraic equation without a root: the message says that the iteration did not converge
// from the start values and names them, never that there is no solution.
TEST(ModelRoad, AnAlgebraicLoopThatDoesNotConvergeNamesItsStartValues) {
  REQUIRE_FPC();
  struct TCase {
    const char* what;
    std::string vars, equations, message;
  };
  const TCase cases[] = {
      {"no root", "    output\n      x: double := 1.0;\n      z: double := 0.5;\n",
       "        d( x )/dt = -x;\n        0 = z*z + 1.0;\n        find z;\n",
       "did not converge from the start values d.z = 0.5 (residual "},
      {"two unknowns, no root",
       "    output\n      x: double := 1.0;\n      z: double := 2.0;\n      w: double := -3.0;\n",
       "        d( x )/dt = -x;\n        0 = z - w;\n        0 = z*z + w*w + 1.0;\n"
       "        find z, w;\n",
       "did not converge from the start values d.z = 2, d.w = -3 (residual "},
      // A diode loop started far up its exponential: residuals near 1e179, whose squares the
      // iteration's own arithmetic must not trap on; and one whose exponential overflows at the
      // start values.
      {"diode from 30 V", DiodeVars("30.0", "0.05"), kDiodeEquations,
       "did not converge from the start values d.vd = 30, d.i = 0 (residual "},
      {"diode from 22 V, overflowing", DiodeVars("22.0", "0.025"), kDiodeEquations,
       "did not converge from the start values d.vd = 22, d.i = 0: there algebraic equation of "
       "d.i: Floating point overflow (in \"0 = i-Isat*(exp(vd/Vt)-1.0)\", behaviour Run of "
       "class Dev)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TRoad r = RunRoadOnText("loopfails", "loopfails", OneDevice(c.vars, c.equations));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("run-time error at t=0: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no solution"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

// A half-wave rectifier: 6 sin(2 pi 50 t) through 22 ohm and a diode (Isat 1e-10, Vt 0.039) into
// 4.7e-4 F with a 150 ohm load, the loop's two unknowns found by algebraic equations.
std::string Rectifier() {
  return "project Rectifier is\n  import SysLib;\n\n"
         "  function diode(v: double; Isat: double; Vt: double) return double is\n"
         "  begin\n    return Isat*(exp(v/Vt) - 1.0);\n  end diode;\n\n"
         "  device class RD is\n    parameter\n      C: double := 4.7e-4;\n"
         "      R: double := 22.0;\n      RL: double := 150.0;\n      Isat: double := 1e-10;\n"
         "      Vt: double := 0.039;\n"
         "    output\n      uC: double := 0.0;\n      vd: double := 0.0;\n      i: double := 0.0;\n"
         "    behavior\n      continuous behavior class Circuit is\n      body\n"
         "        d( uC )/dt = (i - uC/RL)/C;\n"
         "        0 = 6.0*sin(2.0*3.141592653589793*50.0*time) - vd - R*i - uC;\n"
         "        0 = i - diode(vd, Isat, Vt);\n        find vd, i;\n      end Circuit;\n"
         "      bchart class main extends super.main is\n      body\n"
         "        node Running do Circuit;\n        transition Start from Init to Running;\n"
         "      end main;\n  end RD;\n\n  structure\n    static rd: RD;\nend Rectifier;\n";
}

std::string Settings(double endTime, double outputStep, double relTol, double absTol) {
  std::ostringstream s;
  s << "EndTime=" << endTime << "\nOutputStep=" << outputStep << "\nRelTol=" << relTol
    << "\nAbsTol=" << absTol << "\n";
  return s.str();
}

// The rectifier runs to its end with every row at coarse tolerances (it stopped with "repeated
// convergence failures (status -5)" at t = 0.0019-0.088) and at tight ones (it stopped with "the
// integrator gives no values at t=... (status -2)"); the capacitor's voltage follows a run at
// RelTol 1e-11.
TEST(ModelRoad, TheRectifierRunsAtCoarseAndTightTolerances) {
  REQUIRE_FPC();
  const TRoad ref = RunRoadOnText("rectifier-ref", "rectifier", Rectifier(),
                                  Settings(1.0, 0.01, 1e-11, 1e-12));
  ASSERT_EQ(ref.exit_code, 0) << ref.out << ref.err;
  const auto uRef = qxtest::ReadResults(ref.Results()).Values("rd.uC");
  ASSERT_EQ(uRef.size(), 101u);
  struct TCase {
    double relTol, absTol, endTime;
  };
  const TCase cases[] = {
      {1e-2, 1e-6, 0.2},   {1e-2, 1e-3, 0.2},  {8.5e-3, 1e-6, 0.2}, {8.5e-3, 1e-3, 0.2},
      {6e-3, 1e-6, 0.2},   {6e-3, 1e-3, 0.2},  {5e-3, 1e-6, 0.2},   {5e-3, 1e-3, 0.2},
      {4e-3, 1e-6, 0.2},   {4e-3, 1e-3, 0.2},  {9e-9, 1e-10, 1.0},  {3e-9, 1e-6, 1.0},
      {2e-9, 1e-10, 1.0},  {1e-9, 1e-10, 1.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("RelTol " + std::to_string(c.relTol) + " AbsTol " + std::to_string(c.absTol));
    const TRoad r = RunRoadOnText("rectifier", "rectifier", Rectifier(),
                                  Settings(c.endTime, 0.01, c.relTol, c.absTol));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (r.exit_code != 0) continue;
    const qxtest::TResults t = qxtest::ReadResults(r.Results());
    const auto time = t.Values("time"), uC = t.Values("rd.uC"), vd = t.Values("rd.vd"),
               i = t.Values("rd.i");
    ASSERT_EQ(time.size(), static_cast<std::size_t>(std::lround(c.endTime / 0.01)) + 1);
    EXPECT_EQ(time.back(), c.endTime);
    const bool tight = c.relTol < 1e-6;
    for (std::size_t k = 0; k < time.size(); ++k) {
      EXPECT_NEAR(uC[k], uRef[k], tight ? 1e-4 : 100 * c.relTol) << "t=" << time[k];
      EXPECT_TRUE(std::isfinite(vd[k]) && std::isfinite(i[k])) << "t=" << time[k];
    }
  }
}

// The rectifier with the diode's current inside its loop equation, vd the one unknown.
std::string RectifierOneUnknown() {
  std::string text = Rectifier();
  const auto replace = [&text](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("      i: double := 0.0;\n", "");
  replace("d( uC )/dt = (i - uC/RL)/C;", "d( uC )/dt = (diode(vd, Isat, Vt) - uC/RL)/C;");
  replace("- vd - R*i - uC;\n        0 = i - diode(vd, Isat, Vt);\n        find vd, i;",
          "- vd - R*diode(vd, Isat, Vt) - uC;\n        find vd;");
  return text;
}

// The rectifier, in both forms, runs to its end at the tolerances where a trial step's overflow
// was followed by the integrator's step limit per call, within 100 (3 RelTol + AbsTol) of the run
// at RelTol 1e-11 at every row. (With find vd, i at RelTol = AbsTol = 4e-3 to 1 it stopped with
// "Floating point overflow" in the diode at t = 0.62: the step limit, which the run goes on
// after, was taken for the integrator giving up on the overflow.)
TEST(ModelRoad, TheRectifierGoesOnAfterTheStepLimitThatFollowsAnOverflowInATrialStep) {
  REQUIRE_FPC();
  const TRoad ref = RunRoadOnText("rectlimit-ref", "rectifier", Rectifier(),
                                  Settings(1.0, 0.01, 1e-11, 1e-12));
  ASSERT_EQ(ref.exit_code, 0) << ref.out << ref.err;
  const auto uRef = qxtest::ReadResults(ref.Results()).Values("rd.uC");
  ASSERT_EQ(uRef.size(), 101u);
  struct TCase {
    bool oneUnknown;
    double relTol, absTol, endTime;
  };
  const TCase cases[] = {{false, 4e-3, 4e-3, 1.0}, {true, 4e-3, 4e-3, 1.0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.oneUnknown ? "find vd" : "find vd, i") + " RelTol " +
                 std::to_string(c.relTol) + " AbsTol " + std::to_string(c.absTol) + " to " +
                 std::to_string(c.endTime));
    const TRoad r = RunRoadOnText("rectlimit", "rectifier",
                                  c.oneUnknown ? RectifierOneUnknown() : Rectifier(),
                                  Settings(c.endTime, 0.01, c.relTol, c.absTol));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (r.exit_code != 0) continue;
    const qxtest::TResults t = qxtest::ReadResults(r.Results());
    const auto time = t.Values("time"), uC = t.Values("rd.uC");
    ASSERT_EQ(time.size(), static_cast<std::size_t>(std::lround(c.endTime / 0.01)) + 1);
    EXPECT_EQ(time.back(), c.endTime);
    for (std::size_t k = 0; k < time.size(); ++k)
      EXPECT_NEAR(uC[k], uRef[k], 100 * (3 * c.relTol + c.absTol)) << "t=" << time[k];
  }
}

// The rectifier, in both forms, follows the run at RelTol 1e-11 within 100 (3 RelTol + AbsTol) at
// every row, with its capacitor never above the source's peak of 6 V, at the tolerances where it
// ended far off without a word: with find vd, i at 1e-2 / 1e-2 to 0.2 the capacitor reached
// 49 V (46 V off), to 1 it was 27 V off, at 8.5e-3 / 8.5e-3 64 V and at 5e-4 / 1e-3 1.35 V; with
// find vd at 2e-3 / 1e-6, 0.77 V; with rows every 0.1, 25 V and 35 V; with rows every 0.05 at
// 1e-2 / 1e-2 to 1, 13 V. (The integrator accepted points with the diode's voltage far beyond its
// knee, its equation unmet, or grew its steps past a whole conduction pulse of the diode, 6 ms of
// every 20. Far past the knee each Newton correction moves the diode's voltage by about one thermal
// voltage, within the bound at RelTol 1e-2: points were taken at 1.8, 6.6, 12 and 19 V with a
// second correction a tenth of the first.)
TEST(ModelRoad, TheRectifierFollowsATightRunAtTolerancesWhereItEndedFarOffWithoutAWord) {
  REQUIRE_FPC();
  const TRoad ref = RunRoadOnText("rectoff-ref", "rectifier", Rectifier(),
                                  Settings(1.0, 0.01, 1e-11, 1e-12));
  ASSERT_EQ(ref.exit_code, 0) << ref.out << ref.err;
  const auto uRef = qxtest::ReadResults(ref.Results()).Values("rd.uC");
  ASSERT_EQ(uRef.size(), 101u);
  struct TCase {
    bool oneUnknown;
    double relTol, absTol, endTime, outputStep;
  };
  const TCase cases[] = {{false, 1e-2, 1e-2, 0.2, 0.01},    {false, 1e-2, 1e-2, 1.0, 0.01},
                         {false, 8.5e-3, 8.5e-3, 1.0, 0.01}, {false, 5e-4, 1e-3, 1.0, 0.01},
                         {true, 2e-3, 1e-6, 1.0, 0.01},      {false, 1e-2, 1e-2, 0.2, 0.1},
                         {false, 8.5e-3, 8.5e-3, 1.0, 0.1},  {false, 1e-2, 1e-2, 1.0, 0.05}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.oneUnknown ? "find vd" : "find vd, i") + " RelTol " +
                 std::to_string(c.relTol) + " AbsTol " + std::to_string(c.absTol) + " to " +
                 std::to_string(c.endTime) + " rows every " + std::to_string(c.outputStep));
    const TRoad r = RunRoadOnText("rectoff", "rectifier",
                                  c.oneUnknown ? RectifierOneUnknown() : Rectifier(),
                                  Settings(c.endTime, c.outputStep, c.relTol, c.absTol));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (r.exit_code != 0) continue;
    const qxtest::TResults t = qxtest::ReadResults(r.Results());
    const auto time = t.Values("time"), uC = t.Values("rd.uC");
    ASSERT_EQ(time.size(), static_cast<std::size_t>(std::lround(c.endTime / c.outputStep)) + 1);
    for (std::size_t k = 0; k < time.size(); ++k) {
      const std::size_t at = static_cast<std::size_t>(std::lround(time[k] / 0.01));
      ASSERT_LT(at, uRef.size());
      EXPECT_NEAR(uC[k], uRef[at], 100 * (3 * c.relTol + c.absTol)) << "t=" << time[k];
      EXPECT_LT(uC[k], 6.0) << "t=" << time[k];
    }
  }
}

// A pendulum of length 1 in index-1 form, the cord force an algebraic unknown, runs to its end
// with every row at tight tolerances (at RelTol 3e-7 and 2e-8 it stopped with "the integrator
// gives no values at t=... (status -2)"), keeping its length and its energy.
TEST(ModelRoad, AnIndexOnePendulumKeepsEveryRowAtTightTolerances) {
  REQUIRE_FPC();
  const std::string text = OneDevice(
      "    parameter\n      g: double := 9.81;\n"
      "    output\n      x: double := 1.0;\n      y: double := 0.0;\n"
      "    state\n      u: double := 0.0;\n      v: double := 0.0;\n      lam: double := 0.0;\n",
      "        d( x )/dt = u;\n        d( y )/dt = v;\n        d( u )/dt = -lam*x;\n"
      "        d( v )/dt = -lam*y - g;\n        0 = u*u + v*v - lam*(x*x + y*y) - g*y;\n"
      "        find lam;\n");
  struct TCase {
    double relTol, absTol;
  };
  for (const TCase& c : {TCase{3e-7, 3e-7}, TCase{3e-7, 1e-10}, TCase{2e-8, 2e-8},
                         TCase{2e-8, 1e-10}}) {
    SCOPED_TRACE("RelTol " + std::to_string(c.relTol) + " AbsTol " + std::to_string(c.absTol));
    const TRoad r = RunRoadOnText("pendulum", "pendulum", text,
                                  Settings(10.0, 0.01, c.relTol, c.absTol));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const qxtest::TResults t = qxtest::ReadResults(r.Results());
    const auto time = t.Values("time"), x = t.Values("d.x"), y = t.Values("d.y"),
               u = t.Values("d.u"), v = t.Values("d.v");
    ASSERT_EQ(time.size(), 1001u);
    EXPECT_EQ(time.back(), 10.0);
    for (std::size_t k = 0; k < time.size(); ++k) {
      EXPECT_NEAR(x[k] * x[k] + y[k] * y[k], 1.0, 1e4 * c.relTol) << "t=" << time[k];
      EXPECT_NEAR(0.5 * (u[k] * u[k] + v[k] * v[k]) + 9.81 * y[k], 0.0, 1e5 * c.relTol)
          << "t=" << time[k];
    }
  }
}

// The powers of powers of integers build and compute what the evaluator computes: the square of
// an integer read from a variable stays an integer, whatever power is taken of it next.
TEST(ModelRoad, PowersOfIntegerPowersBuild) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "int-powers", "powers",
      OneDevice("    parameter\n      i: integer := 7;\n      a: double := 2.0;\n"
                "    output\n      y0: integer := 0;\n      y1: double := 0.0;\n"
                "      y2: double := 0.0;\n      y3: double := 0.0;\n",
                "        y0 = (i**2)**3;\n        y1 = a**(i**2);\n        y2 = (i**3)**2;\n"
                "        y3 = (a**2)**2;\n"),
      "EndTime=0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  EXPECT_EQ(t.Values("d.y0").back(), 117649.0);
  EXPECT_EQ(t.Values("d.y1").back(), 562949953421312.0);  // 2**49
  EXPECT_EQ(t.Values("d.y2").back(), 117649.0);
  EXPECT_EQ(t.Values("d.y3").back(), 16.0);
}

// The run of a formula that fails at its first evaluation: the road fails, and the model's
// message names the variable and the formula.
void ExpectFormulaFails(const std::string& name, const std::string& vars,
                        const std::string& formula, const std::string& message) {
  SCOPED_TRACE(formula);
  const TRoad r = RunRoadOnText(name, "fails", OneDevice(vars, "        " + formula + ";\n"),
                                "EndTime=1\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("run-time error at t=0: d.y: " + message), std::string::npos) << r.err;
}

// A real result past the doubles is a floating-point overflow naming its formula, however it is
// computed (the extended precision of exp and of System's square kept it from the model).
TEST(ModelRoad, RealOverflowStopsTheModelNamingTheFormula) {
  REQUIRE_FPC();
  const std::string vars = "    parameter\n      z: double := 0.0;\n      a: double := 1.0;\n"
                           "    output\n      y: double := 0.0;\n";
  const char* const formulas[] = {"y = exp(710.0+z)", "y = exp(1000.0+z)", "y = (a*1e200)**2",
                                  "y = (a*1e200)**3", "y = (a*1e200)**2.0"};
  int k = 0;
  for (const char* f : formulas) {
    ExpectFormulaFails("real-overflow-" + std::to_string(k++), vars, f,
                       std::string("Floating point overflow (in \"") + f +
                           "\", behaviour Run of class Dev)");
  }
}

// Each failure at the edges stops the model naming its formula, with the evaluator's words.
TEST(ModelRoad, EdgeFailuresStopTheModelAsTheEvaluatorFails) {
  REQUIRE_FPC();
  int n = 0;
  for (const qxtest::TEdgeFailure& f : qxtest::EdgeFailures()) {
    const std::string formula = std::string("y = ") + f.text;
    ExpectFormulaFails("edge-failure-" + std::to_string(n++),
                       EdgeParameters() + "    output\n      y: double := 0.0;\n", formula,
                       std::string(f.says) + " (in \"y = ");
  }
  // lg of zero, which has no value in the evaluator.
  ExpectFormulaFails("edge-failure-lg", EdgeParameters() + "    output\n      y: double := 0.0;\n",
                     "y = lg(zero)", "lg of a number that is not positive");
}

// An integer variable given a value outside 32 bits stops the model naming the formula, where
// the value was wrapped around before.
TEST(ModelRoad, IntegerOverflowStopsTheModelNamingTheFormula) {
  REQUIRE_FPC();
  const std::string vars =
      "    parameter\n      big: integer := 2147483647;\n      k: integer := 2;\n"
      "      i: integer := 3;\n    output\n      y: integer := 0;\n";
  struct TCase {
    const char* formula;
    const char* value;
  };
  const TCase cases[] = {{"y = big+k", "2147483649"},
                         {"y = i*big", "6442450941"},
                         {"y = k**31", "2147483648"}};
  int n = 0;
  for (const TCase& c : cases) {
    ExpectFormulaFails("int-overflow-" + std::to_string(n++), vars, c.formula,
                       std::string("Range check error: ") + c.value +
                           " does not fit an integer (in \"" + c.formula +
                           "\", behaviour Run of class Dev)");
  }
  // The largest integer and the literal of it compute as integers.
  const TRoad r = RunRoadOnText(
      "int-largest", "largest",
      OneDevice(vars + "      h: integer := 0;\n", "        y = big-k+2;\n        h = 2147483647 div 2;\n"),
      "EndTime=0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  EXPECT_EQ(t.Values("d.y").back(), 2147483647.0);
  EXPECT_EQ(t.Values("d.h").back(), 1073741823.0);
}

// A value past 32 bits that min, max, a sign or div gave stops the model when an integer
// variable takes it, naming the formula (these operations wrapped it around into the range).
TEST(ModelRoad, ValuesPast32BitsGivenToIntegersStopTheModelNamingTheFormula) {
  REQUIRE_FPC();
  const std::string vars = EdgeParameters() + "    output\n      y: integer := 0;\n";
  struct TCase {
    const char* formula;
    const char* value;
  };
  const TCase cases[] = {{"y = max(big + 1, 1)", "2147483648"},
                         {"y = min(nbig - 2, i7)", "-2147483649"},
                         {"y = -(nbig - 1)", "2147483648"},
                         {"y = (m2**31) div m1", "2147483648"}};
  int n = 0;
  for (const TCase& c : cases) {
    ExpectFormulaFails(
        "int-past-" + std::to_string(n++), vars, c.formula,
        std::string("Range check error: ") + c.value + " does not fit an integer (in \"y = ");
  }
}

// A byte or short variable of a class holds only values of its range: a formula, an action and
// an initial value outside it stop the model with the range error a routine's variable gives;
// the ends of the ranges fit.
TEST(ModelRoad, ByteAndShortVariablesOfAClassAreRangeChecked) {
  REQUIRE_FPC();
  const std::string params =
      "    parameter\n      i: integer := 7;\n      j: integer := -3;\n"
      "      big: integer := 2147483647;\n";
  struct TCase {
    const char* name;
    std::string vars, formula, says;
  };
  const std::vector<TCase> cases = {
      {"byte-formula", "    output\n      y: byte := 0;\n", "y = i*100",
       "d.y: Range check error: 700 does not fit a byte (0 .. 255) (in \"y = i*100\""},
      {"byte-negative", "    output\n      y: byte := 0;\n", "y = j",
       "d.y: Range check error: -3 does not fit a byte (0 .. 255) (in \"y = j\""},
      {"short-formula", "    output\n      y: short := 0;\n", "y = big",
       "d.y: Range check error: 2147483647 does not fit a short (-32768 .. 32767) (in \"y = big\""},
      {"byte-initial", "    output\n      y: byte := 0;\n    state\n      u: byte := 2*i + 286;\n",
       "y = 0", "Range check error: 300 does not fit a byte (0 .. 255)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TRoad r =
        RunRoadOnText(c.name, "narrow", OneDevice(params + c.vars, "        " + c.formula + ";\n"),
                      "EndTime=1\n");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Actions: a byte counter at 255 and a short at 32767 go one up.
  for (const char* type : {"byte", "short"}) {
    SCOPED_TRACE(type);
    const bool byte = std::string(type) == "byte";
    const TRoad r = RunRoadOnText(
        std::string("narrow-action-") + type, "narrow",
        "project P is\n  import SysLib;\n  device class C is\n    state\n      u: " +
            std::string(type) + " := " + (byte ? "255" : "32767") +
            ";\n    behavior\n      bchart class main extends super.main is\n      body\n"
            "        node Run;\n        transition Start from Init to Run actions {u := u + 1;};\n"
            "      end main;\n  end C;\n  structure\n    static c: C;\nend P;\n",
        "EndTime=1\n");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(byte ? "Range check error: 256 does not fit a byte (0 .. 255)"
                              : "Range check error: 32768 does not fit a short (-32768 .. 32767)"),
              std::string::npos)
        << r.err;
  }
  // The ends of the ranges.
  const TRoad r = RunRoadOnText(
      "narrow-ends", "narrow",
      OneDevice(params + "    output\n      b0: byte := 0;\n      b1: byte := 0;\n"
                         "      s0: short := 0;\n      s1: short := 0;\n",
                "        b0 = i - 7;\n        b1 = 36*i + 3;\n        s0 = -32761 - i;\n"
                "        s1 = 32760 + i;\n"),
      "EndTime=0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  EXPECT_EQ(t.Values("d.b0").back(), 0.0);
  EXPECT_EQ(t.Values("d.b1").back(), 255.0);
  EXPECT_EQ(t.Values("d.s0").back(), -32768.0);
  EXPECT_EQ(t.Values("d.s1").back(), 32767.0);
}

// A project or class constant whose value fails stops the model as it starts, naming the
// constant (the project's constants are computed before the run can report anything: the failure
// ended the program with a dump of addresses).
TEST(ModelRoad, AFailedConstantStopsTheModelNamingIt) {
  REQUIRE_FPC();
  struct TCase {
    const char* name;
    std::string project, cls, says;
  };
  const std::vector<TCase> cases = {
      {"const-power", "    P: double := 0.0**(-1);\n", "",
       "model: run-time error at t=0: constant P: Floating point division by zero"},
      {"const-int", "    Q: integer := 2147483647 + 1;\n", "",
       "model: run-time error at t=0: constant Q: Range check error: 2147483648 does not fit an "
       "integer"},
      {"const-class", "", "    constant\n      c: double := arth(1.0);\n",
       "constant c of class C: Floating point division by zero"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        "project P is\n  import SysLib;\n" +
        (c.project.empty() ? std::string() : "  constant\n" + c.project) + "  device class C is\n" +
        c.cls +
        "    output\n      y: double := 1.0;\n  end C;\n  structure\n    static d: C;\nend P;\n";
    const TRoad r = RunRoadOnText(c.name, "constants", text, "EndTime=0\n");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unhandled exception"), std::string::npos) << r.err;
  }
}

// A tank drained through a guarded square root empties and stays empty: the branch not taken
// is never computed (the square root of the level, a little below zero after the step that empties
// it, stopped the run). An index outside its range, guarded alike, is not computed either; a
// negative zero is written as one.
TEST(ModelRoad, AGuardedSquareRootDrainsATankToItsEnd) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "tank-guard", "tank",
      OneDevice("    parameter\n      k: integer := 4;\n      zero: double := 0.0;\n"
                "    output\n      q: double := 0.0;\n      e: double := 0.0;\n"
                "      nz: double := 0.0;\n      x: double := 1.0;\n"
                "    state\n      w: vector [3] := [1; 2; 3];\n",
                "        d( x )/dt = -q;\n        q = (if x > 0.0 then sqrt(x) else 0.0) + 0.0;\n"
                "        e = (if k <= 3 then w[k] else -1.0) + 0.5;\n"
                "        nz = -zero;\n"),
      "EndTime=4\nOutputStep=0.5\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  const auto time = t.Values("time"), x = t.Values("d.x"), e = t.Values("d.e");
  ASSERT_FALSE(time.empty());
  EXPECT_EQ(time.back(), 4.0);
  for (std::size_t k = 0; k < time.size(); ++k) {
    // x = (1 - t/2)^2 until t = 2, then empty.
    const double want = time[k] < 2 ? (1 - time[k] / 2) * (1 - time[k] / 2) : 0.0;
    EXPECT_NEAR(x[k], want, 1e-5) << "t=" << time[k];
    EXPECT_EQ(e[k], -0.5) << "t=" << time[k];
  }
  std::ifstream in(r.Results());
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  EXPECT_NE(("," + row + ",").find(",-0,"), std::string::npos) << row;
}

// An index past 32 bits is named as it is, and a size of a dimension other than 1 or 2 is an
// error naming the formula.
TEST(ModelRoad, IndexesAndSizesOutOfRangeNameTheirValues) {
  REQUIRE_FPC();
  const std::string vars =
      "    parameter\n      big: integer := 2147483647;\n      k: integer := 2;\n"
      "      d3: integer := 3;\n    output\n      y: double := 0.0;\n"
      "    state\n      w: vector [3] := [1; 2; 3];\n";
  ExpectFormulaFails("index-past", vars, "y = w[big + k]",
                     "Index out of bounds: [2147483649,1] of 3x1 (in \"y = w[big+k]\"");
  ExpectFormulaFails("size-dimension", vars, "y = size(w, d3)",
                     "size: dimension 3 is out of bounds");
  ExpectFormulaFails("size-zero", vars, "y = size(w, d3 - 3)",
                     "size: dimension 0 is out of bounds");
}

// The project of OneDevice whose output y is given by `formula` of the model time x, with the
// text of `routines` after its import.
std::string RoutineProject(const std::string& routines, const std::string& formula) {
  std::string text = OneDevice(
      "    state\n      x: double := 0.0;\n    output\n      y: integer := 0;\n",
      "        d( x )/dt = 1.0;\n        " + formula + ";\n");
  const std::string import = "  import SysLib;\n\n";
  text.insert(text.find(import) + import.size(), routines + "\n");
  return text;
}

// An integer, short or byte variable of a routine (a local, an initial value, an out
// parameter, a value parameter given an argument at a call) or its result of such a type given a
// value outside the type's range stops the model naming the routine and the formula, where the
// value was wrapped around before; the rows written before stay in the results.
TEST(ModelRoad, IntegerOverflowInARoutineStopsTheModelNamingIt) {
  REQUIRE_FPC();
  struct TCase {
    const char* routines;  // the formula overflows once s = round(x) is 1
    const char* routine;   // the routine the message names
    const char* value;
    const char* type;      // the type the value does not fit
    const char* formula = "y = f(round(x))";
  };
  const char* const integer = "an integer";
  const char* const byte = "a byte (0 .. 255)";
  const char* const shortint = "a short (-32768 .. 32767)";
  const TCase cases[] = {
      {"  function f(s: integer) return integer is\n    n: integer := 2147483647;\n  begin\n"
       "    n := n + 2*s;\n    return 0;\n  end f;\n",
       "function f", "2147483649", integer},
      {"  function f(s: integer) return integer is\n    n: integer := -1073741824*(1+s) - 1;\n"
       "  begin\n    return 0;\n  end f;\n",
       "function f", "-2147483649", integer},
      {"  function f(s: integer) return integer is\n  begin\n    return 2147483647 + s;\n"
       "  end f;\n",
       "function f", "2147483648", integer},
      {"  procedure p(s: integer; out r: integer) is\n  begin\n    r := -2147483647 - 3*s;\n"
       "  end p;\n\n  function f(s: integer) return integer is\n    n: integer;\n  begin\n"
       "    p(s, n);\n    return 0;\n  end f;\n",
       "procedure p", "-2147483650", integer},
      {"  function f(s: integer) return integer is\n    b: byte;\n  begin\n    b := 255 + s;\n"
       "    return 0;\n  end f;\n",
       "function f", "256", byte},
      {"  function f(s: integer) return integer is\n    b: byte;\n  begin\n    b := 0;\n"
       "    if s > 0 then\n      b := 300;\n    end if;\n    return b;\n  end f;\n",
       "function f", "300", byte},
      {"  function f(s: integer) return integer is\n    m: short := 32767;\n  begin\n"
       "    m := m + s;\n    return 0;\n  end f;\n",
       "function f", "32768", shortint},
      {"  function f(s: integer) return integer is\n    m: short := -32768 - s;\n  begin\n"
       "    return 0;\n  end f;\n",
       "function f", "-32769", shortint},
      {"  function f(s: integer) return byte is\n  begin\n    return 255 + s;\n  end f;\n",
       "function f", "256", byte},
      {"  procedure p(s: integer; out r: short) is\n  begin\n    r := 40000*s;\n  end p;\n\n"
       "  function f(s: integer) return integer is\n    m: short;\n  begin\n    p(s, m);\n"
       "    return 0;\n  end f;\n",
       "procedure p", "40000", shortint},
      // An argument that does not fit its parameter, in a routine and in a formula.
      {"  function g(k: integer) return integer is\n  begin\n    return k;\n  end g;\n\n"
       "  function f(s: integer) return integer is\n    big: integer := 2147483647;\n  begin\n"
       "    return g(big + s);\n  end f;\n",
       "function g", "2147483648", integer},
      {"  function g(k: byte) return integer is\n  begin\n    return k;\n  end g;\n\n"
       "  function f(s: integer) return integer is\n    n: integer := 255;\n  begin\n"
       "    return g(n + s);\n  end f;\n",
       "function g", "256", byte},
      {"  function f(k: short) return integer is\n  begin\n    return k;\n  end f;\n", "function f",
       "-32769", shortint, "y = f(-32768-round(x))"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.routines);
    const TRoad r = RunRoadOnText("int-routine-" + std::to_string(n++), "routine",
                                  RoutineProject(c.routines, c.formula),
                                  "EndTime=1\nOutputStep=0.25\n");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string("d.y: ") + c.routine + ": Range check error: " + c.value +
                         " does not fit " + c.type + " (in \"" + c.formula +
                         "\", behaviour Run of class Dev)"),
              std::string::npos)
        << r.err;
    const qxtest::TResults t = qxtest::ReadResults(r.work / "model.csv");
    ASSERT_GE(t.rows.size(), 2u) << r.err;
    EXPECT_EQ(t.Values("time")[1], 0.25);
  }
}

// The ends of the short and byte ranges fit their variables, parameters and results: the
// model runs to its end with the values computed unchanged.
TEST(ModelRoad, TheEndsOfTheNarrowIntegerRangesFitInARoutine) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "int-routine-ends", "routine",
      RoutineProject(
          "  function g(b: byte; m: short) return short is\n  begin\n"
          "    return b + m;\n  end g;\n\n"
          "  function h(s: integer) return byte is\n  begin\n    return 255 - s;\n  end h;\n\n"
          "  function f(s: integer) return integer is\n    b: byte := 255 - s;\n"
          "    m: short := -32768 + s;\n    n: short;\n    z: byte;\n  begin\n"
          "    n := 32767 - s;\n    z := 0;\n    return g(b, m) + n + g(h(s), -32768) + z;\n"
          "  end f;\n",
          "y = f(round(x))"),
      "EndTime=1\nOutputStep=0.25\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  // f(s) = ((255 - s) + (s - 32768)) + (32767 - s) + ((255 - s) - 32768).
  const std::vector<double> y = t.Values("d.y");
  ASSERT_GE(y.size(), 2u);
  EXPECT_EQ(y.front(), -32259.0);
  EXPECT_EQ(y.back(), -32261.0);
}

// An integer to an integer power in a routine is an integer while it is whole and fits: the
// model builds and computes it, and a power that is no whole number stops it naming the routine.
TEST(ModelRoad, AnIntegerPowerInARoutineBuildsAndStopsWhereItIsNoInteger) {
  REQUIRE_FPC();
  std::string text = OneDevice(
      "    state\n      x: double := 0.0;\n    output\n      y: integer := 0;\n",
      "        d( x )/dt = 1.0;\n        y = f(round(4.0*x));\n");
  const std::string import = "  import SysLib;\n\n";
  text.insert(text.find(import) + import.size(),
              "  function f(s: integer) return integer is\n    n: integer;\n    b: integer;\n"
              "  begin\n    b := 3 - s;\n    n := 2 ** b;\n    return n;\n  end f;\n\n");
  const TRoad r = RunRoadOnText("int-power-routine", "routine", text,
                                "EndTime=1\nOutputStep=0.25\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("d.y: function f: Range check error: 0.5 does not fit an integer"),
            std::string::npos)
      << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.work / "model.csv");
  ASSERT_GE(t.rows.size(), 4u) << r.err;
  const std::vector<double> y = t.Values("d.y");
  EXPECT_EQ(y[0], 8.0);
  EXPECT_EQ(y[1], 4.0);
  EXPECT_EQ(y[2], 2.0);
  EXPECT_EQ(y[3], 1.0);
}

// A function that calls itself without end stops the model with an error naming it when the
// stack is nearly used up, and the rows written before stay in the results.
TEST(ModelRoad, EndlessRecursionStopsTheModelNamingTheFunction) {
  REQUIRE_FPC();
  std::string text = OneDevice(
      "    state\n      x: double := 0.0;\n    output\n      y: double := 0.0;\n",
      "        d( x )/dt = 1.0;\n        y = deep(x);\n");
  const std::string import = "  import SysLib;\n\n";
  text.insert(text.find(import) + import.size(),
              "  function deep(x: double) return double is\n  begin\n    if x < 0.5 then\n"
              "      return x;\n    end if;\n    return deep(x) + 1.0;\n  end deep;\n\n");
  const TRoad r = RunRoadOnText("recursion", "recursion", text, "EndTime=1\nOutputStep=0.25\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("d.y: function deep: Stack overflow: the calls nest too deep (in \"y = "
                       "deep(x)\", behaviour Run of class Dev)"),
            std::string::npos)
      << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.work / "model.csv");
  ASSERT_GE(t.rows.size(), 2u) << r.err;
  EXPECT_EQ(t.Values("time")[1], 0.25);
}

// pi is the double nearest to pi in the model as in the evaluator.
TEST(ModelRoad, PiIsTheDouble) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "pi", "pi",
      OneDevice("    parameter\n      z: double := 0.0;\n    output\n      s: double := 0.0;\n"
                "      t: double := 0.0;\n      e: integer := 0;\n",
                "        s = sin(pi+z);\n        t = tg(pi/2+z);\n"
                "        e = (if pi = 3.141592653589793 then 1 else 0) + 0;\n"),
      "EndTime=0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  EXPECT_EQ(t.Values("d.s").back(), std::sin(3.141592653589793));
  EXPECT_EQ(t.Values("d.t").back(), std::tan(3.141592653589793 / 2));
  EXPECT_EQ(t.Values("d.e").back(), 1.0);
}

// An actual parameter of an instance whose value fails names the parameter and the instance
// after the cause.
TEST(ModelRoad, AFailedActualParameterNamesItselfAndItsInstance) {
  REQUIRE_FPC();
  const TRoad r = RunRoadOnText(
      "parameter-error", "param",
      "project P is\n  import SysLib;\n\n  device class E is\n    parameter\n"
      "      a: double := 1.0;\n    output\n      y: double := 0.0;\n  end E;\n\n"
      "  structure\n    static e: E(a=1.0/0.0);\nend P;\n",
      "EndTime=0\n");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("run-time error at t=0: Local structure initialization error: Floating "
                       "point division by zero (parameter a of instance e)"),
            std::string::npos)
      << r.err;
}

// Which root an algebraic loop follows: its start value is the first guess of the iteration.
// x*x - 3x + 2 = 0 from 0 and 1.4 goes to 1; from 1.5, where the equation's slope is zero, the
// first step is long and the line search ends at 2; from 1.6 and 10 it goes to 2. Equations
// that lose their solution on the way (x*x = 1 - TIME past t = 1) stop the run saying so; an
// unknown that its equation does not change with (0.0*u) is told at the start.
TEST(ModelRoad, AnAlgebraicLoopFollowsTheRootItsStartValueLeadsTo) {
  REQUIRE_FPC();
  const std::pair<const char*, double> roots[] = {
      {"0.0", 1.0}, {"1.4", 1.0}, {"1.5", 2.0}, {"1.6", 2.0}, {"10.0", 2.0}};
  for (const auto& [start, root] : roots) {
    SCOPED_TRACE(start);
    const TRoad r = RunRoadOnText(
        "loop-roots", "roots",
        OneDevice("    output\n      y: double := 0.0;\n      x: double := " +
                      std::string(start) + ";\n",
                  "        d( y )/dt = 1.0;\n        0 = x*x - 3.0*x + 2.0;\n        find x;\n"),
        "EndTime=1\nOutputStep=0.5\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const qxtest::TResults t = qxtest::ReadResults(r.Results());
    for (double x : t.Values("d.x")) EXPECT_NEAR(x, root, 1e-9);
  }
  {
    SCOPED_TRACE("a lost solution");
    const TRoad r = RunRoadOnText(
        "loop-lost", "lost",
        OneDevice("    output\n      y: double := 0.0;\n      x: double := 1.0;\n",
                  "        d( y )/dt = 1.0;\n        0 = x*x - (1.0 - TIME);\n        find x;\n"),
        "EndTime=2\nOutputStep=0.1\n");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("run-time error at t=0.99"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the integrator failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; the algebraic equations lost their solution there: at t=1.0"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" the iteration for them from d.x = "), std::string::npos) << r.err;
  }
  {
    SCOPED_TRACE("an idle unknown");
    const TRoad r = RunRoadOnText(
        "loop-idle", "idle",
        OneDevice("    output\n      y: double := 0.0;\n      x: double := 1.0;\n"
                  "      u: double := 7.0;\n",
                  "        d( y )/dt = 1.0;\n        0 = x - 1.0 + 0.0*u;\n        find u;\n"),
        "EndTime=1\nOutputStep=0.5\n");
    EXPECT_NE(r.err.find("model: warning: d.u is an unknown of find that its algebraic equations "
                         "do not change with at t=0: it keeps its start value 7"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
