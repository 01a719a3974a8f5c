// The examples of the language guide (docs/language.md) taken through the real programs, so that
// the guide cannot drift from the compiler: every example compiles with qxlc (with its layout
// file when the guide gives one) and goes down the whole road (demo/qxl_road.sh: generated, built
// and run) with its settings; the results of the complete models marked "run" are checked against
// what the guide says. What the README and the workbench guide say of qxlc's output and of the
// results is checked against the programs too.
//
// In the guide an example is a fenced block right after a line
//   <!-- example <name> [run] -->
// and a layout file or a settings file for it a block after <!-- layout <name> --> or
// <!-- settings <name> -->. Every ```qxl block must be an example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runtime/model_results.h"

namespace fs = std::filesystem;

namespace {

using qxtest::Quoted;
using qxtest::ReadText;

struct TExample {
  std::string name;
  bool run = false;
  int line = 0;  // the guide's line of the block's first line
  std::string text, layout, settings;
};

struct TGuide {
  std::vector<TExample> examples;
  std::vector<std::string> faults;  // what is wrong with the guide's markers
  const TExample* Find(const std::string& name) const {
    for (const TExample& e : examples)
      if (e.name == name) return &e;
    return nullptr;
  }
};

TGuide ReadGuide() {
  TGuide g;
  std::istringstream in(ReadText(QX_GUIDE));
  const std::regex marker(R"(<!--\s*(example|layout|settings)\s+([A-Za-z0-9_-]+)(\s+run)?\s*-->)");
  std::map<std::string, std::string> layouts, settings;
  std::string line, kind, name;
  bool run = false;
  int number = 0;
  auto where = [&number] { return "docs/language.md:" + std::to_string(number) + ": "; };
  while (std::getline(in, line)) {
    ++number;
    std::smatch m;
    if (std::regex_search(line, m, marker)) {
      kind = m[1];
      name = m[2];
      run = m[3].matched;
      continue;
    }
    if (line.rfind("```", 0) != 0) {
      if (!kind.empty() && !line.empty()) g.faults.push_back(where() + "no block after the marker");
      if (!line.empty()) kind.clear();
      continue;
    }
    // A fenced block: read it whole.
    const std::string fence = line.substr(3);
    const int first = number + 1;
    std::string text;
    while (std::getline(in, line) && line.rfind("```", 0) != 0) {
      ++number;
      text += line + "\n";
    }
    ++number;
    if (kind.empty()) {
      if (fence == "qxl") g.faults.push_back(where() + "a qxl block that is no example");
      continue;
    }
    if (kind == "example") {
      if (g.Find(name)) g.faults.push_back(where() + "a second example named " + name);
      g.examples.push_back({name, run, first, text, "", ""});
    } else if (kind == "layout") {
      layouts[name] = text;
    } else {
      settings[name] = text;
    }
    kind.clear();
  }
  for (auto& [target, files] : {std::pair{"layout", &layouts}, std::pair{"settings", &settings}}) {
    for (const auto& [n, text] : *files) {
      bool found = false;
      for (TExample& e : g.examples) {
        if (e.name != n) continue;
        (std::string(target) == "layout" ? e.layout : e.settings) = text;
        found = true;
      }
      if (!found) g.faults.push_back(std::string(target) + " for no example: " + n);
    }
  }
  return g;
}

const TGuide& Guide() {
  static const TGuide guide = ReadGuide();
  return guide;
}

// Writes the example's files into a fresh folder: <name>.qxl, and <name>.pra and <name>.ini
// when the guide gives them.
fs::path WriteExample(const TExample& e, const std::string& folder) {
  const fs::path dir = fs::path(QX_GUIDE_WORK) / folder / e.name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / (e.name + ".qxl")) << e.text;
  if (!e.layout.empty()) std::ofstream(dir / (e.name + ".pra")) << e.layout;
  if (!e.settings.empty()) std::ofstream(dir / (e.name + ".ini")) << e.settings;
  return dir;
}

TEST(GuideExamples, EveryQxlBlockIsAnExample) {
  const TGuide& g = Guide();
  for (const std::string& f : g.faults) ADD_FAILURE() << f;
  ASSERT_NE(g.Find("tank"), nullptr) << "the first model of the guide was not found";
  EXPECT_TRUE(g.Find("tank")->run);
  EXPECT_FALSE(g.Find("tank")->layout.empty());
  EXPECT_FALSE(g.Find("heating")->settings.empty());
}

TEST(GuideExamples, EachCompiles) {
  for (const TExample& e : Guide().examples) {
    const fs::path dir = WriteExample(e, "compile");
    const std::string cmd = "cd " + Quoted(dir.string()) +
                            " && env -u DISPLAY -u WAYLAND_DISPLAY QX_BATCH=1 QX_CONFIG_HOME=. " +
                            "QX_SYS=" + Quoted(QX_BUILD_DIR) + " " +
                            Quoted(std::string(QX_BUILD_DIR) + "/Bin/qxlc") + " " +
                            Quoted("/M" + (dir / (e.name + ".qxl")).string()) + " 2>err.txt";
    EXPECT_EQ(qxtest::Shell(cmd), 0)
        << "the example " << e.name << " at docs/language.md:" << e.line << ":\n"
        << ReadText(dir / "err.txt");
  }
}

// What the guide says of an example's results: the value of a column at an output time.
struct TValue {
  std::string column;
  double time, value, tol;
};

const std::map<std::string, std::vector<TValue>> kResults = {
    {"tank", {{"tank.c", 3.99, 0.0, 0}, {"tank.c", 4.01, 0.3, 0}, {"tank.c", 7.47, 0.3, 0},
              {"tank.c", 7.48, 0.0, 0}}},
    {"functions", {{"s.m", 10, 2, 0}, {"s.lo", 10, 3, 0}, {"s.hi", 10, 7, 0}, {"s.k", 10, 2, 0}}},
    {"circuit", {{"rc.uC", 10, 5 * (1 - std::exp(-2.0)), 1e-6}}},
    {"lamp", {{"lamp.flashes", 10, 6, 0}, {"lamp.cycles", 10, 3, 0}, {"lamp.light", 2.1, 1, 0},
              {"lamp.light", 2.3, 0, 0}}},
    {"signals", {{"counter.received", 10, 40, 0}, {"counter.last", 10, 40, 0}}},
    {"overrides",
     {{"m.x", 10, 0.5 * std::exp(-0.5 * (10 - std::log(2.0))), 1e-8},
      {"s.x", 10, std::exp(-10.0), 1e-8},
      {"f.x", 10, 0.5 * std::exp(-(10 - std::log(2.0) / 2)), 1e-8}}},
    {"heating", {{"room.T", 7200, 26.45, 0.05}}},
    {"builtins",
     {{"c.dot", 10, 11, 1e-12}, {"c.one", 10, 1, 1e-12}, {"c.colsum", 10, 6, 1e-12},
      {"c.top", 10, 4, 0}, {"c.len", 10, 5, 1e-12}, {"c.n", 10, 7, 0}}},
    {"spring", {{"osc.F", 1, std::sin(1.5), 1e-9}, {"osc.F", 2, std::sin(3.0), 1e-9}}},
    {"relax", {{"r.x", 10, std::exp(-5.0), 1e-7}}},
    {"resting", {{"b.n", 12.6, 18, 0}, {"b.n", 15, 33, 0}, {"b.y", 15, 7.5, 1e-9},
                 {"b.f", 15, 7.5, 1e-9}, {"b.v", 15, 0.5, 0}}},
};

// The value of the column in the last row at the time.
double ValueAt(const qxtest::TResults& r, const std::string& column, double time) {
  const std::size_t c = r.Col(column);
  double value = NAN;
  for (const auto& row : r.rows)
    if (std::fabs(row[0] - time) < 1e-9) value = row[c];
  return value;
}

class GuideRoad : public testing::TestWithParam<std::string> {};

TEST_P(GuideRoad, RunsAsTheGuideSays) {
  const TExample& e = *Guide().Find(GetParam());
  if (!qxtest::FpcFound(QX_FPC)) GTEST_SKIP() << "Free Pascal (fpc) not found: the road is not tested";
  const fs::path dir = WriteExample(e, "road");
  const fs::path work = dir / "work";
  const std::string settings = e.settings.empty() ? "" : " -s " + Quoted(e.name + ".ini");
  const int rc = qxtest::Shell("cd " + Quoted(dir.string()) + " && " + Quoted(QX_ROAD) + " -b " +
                               Quoted(QX_BUILD_DIR) + " -w work" + settings + " " +
                               Quoted(e.name + ".qxl") + " >out.txt 2>err.txt");
  ASSERT_EQ(rc, 0) << "the example " << e.name << " at docs/language.md:" << e.line << ":\n"
                   << ReadText(dir / "out.txt") << ReadText(dir / "err.txt");
  const qxtest::TResults r = qxtest::ReadResults(work / "model.csv");
  ASSERT_FALSE(r.rows.empty());
  double end = 10;
  if (std::smatch m; std::regex_search(e.settings, m, std::regex(R"(EndTime=([0-9.eE+-]+))")))
    end = std::stod(m[1]);
  EXPECT_DOUBLE_EQ(r.rows.back()[0], end);
  if (!kResults.count(e.name)) return;
  for (const TValue& v : kResults.at(e.name))
    EXPECT_NEAR(ValueAt(r, v.column, v.time), v.value, v.tol) << v.column << " at t=" << v.time;
}

std::vector<std::string> RunExamples() {
  std::vector<std::string> names;
  for (const TExample& e : Guide().examples) names.push_back(e.name);
  return names;
}

// The guide's list of reserved words is the compiler's keyword table, word for word.
TEST(GuideExamples, ReservedWordsAreTheKeywordTable) {
  std::istringstream in(ReadText(QX_GUIDE));
  std::string line;
  std::vector<std::string> listed;
  while (std::getline(in, line) && line.find("<!-- reserved words -->") == std::string::npos) {
  }
  ASSERT_TRUE(std::getline(in, line)) << "docs/language.md has no list of reserved words";
  ASSERT_EQ(line.rfind("```", 0), 0u) << line;
  while (std::getline(in, line) && line.rfind("```", 0) != 0) {
    std::istringstream words(line);
    for (std::string w; words >> w;) listed.push_back(w);
  }
  std::vector<std::string> table;
  const std::string kw = ReadText(QX_KEYWORDS);
  for (std::size_t at = 0; at < kw.size();) {
    const std::size_t end = std::min(kw.find('\0', at), kw.size());
    const std::string w = kw.substr(at, end - at);
    if (!w.empty() && w != "#") table.push_back(w);
    at = end + 1;
  }
  std::sort(listed.begin(), listed.end());
  std::sort(table.begin(), table.end());
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(listed, table);
}

// What the README and the workbench guide say qxlc writes ("`qxlc /M<text>` writes `<file>`") is
// the file it writes; the workbench guide tells how to open a compiled text and counts the rows
// at a switch of a chart as the language guide does.
TEST(GuideExamples, TheOtherGuidesSayWhatTheProgramsDo) {
  const std::string readme = ReadText(QX_README), workbench = ReadText(QX_WORKBENCH_GUIDE);
  // The workbench guide's own model, written as text, compiles as that guide says.
  const std::size_t text = workbench.find("```qxl\n", workbench.find("Written as text it is:"));
  ASSERT_NE(text, std::string::npos);
  const std::string thermo =
      workbench.substr(text + 7, workbench.find("```", text + 7) - (text + 7));
  const std::regex says(R"(`qxlc /M(\S+)` writes `(\S+)`)");
  int checked = 0;
  for (const std::string* doc : {&readme, &workbench}) {
    const std::string which = doc == &readme ? "README.md" : "docs/workbench.md";
    bool found = false;
    for (std::sregex_iterator m(doc->begin(), doc->end(), says), end; m != end; ++m) {
      found = true;
      const std::string source = (*m)[1], written = (*m)[2];
      SCOPED_TRACE(which + ": qxlc /M" + source + " writes " + written);
      const fs::path dir = fs::path(QX_GUIDE_WORK) / "qxlc-writes" / std::to_string(checked++);
      fs::remove_all(dir);
      fs::create_directories(dir);
      std::ofstream(dir / source) << (doc == &workbench ? thermo
                                                        : "project Prey is\n  import SysLib;\nend Prey;\n");
      const std::string cmd = "cd " + Quoted(dir.string()) +
                              " && env -u DISPLAY -u WAYLAND_DISPLAY QX_BATCH=1 QX_CONFIG_HOME=. " +
                              "QX_SYS=" + Quoted(QX_BUILD_DIR) + " " +
                              Quoted(std::string(QX_BUILD_DIR) + "/Bin/qxlc") + " /M" + source +
                              " 2>err.txt";
      EXPECT_EQ(qxtest::Shell(cmd), 0) << ReadText(dir / "err.txt");
      EXPECT_TRUE(fs::exists(dir / written));
    }
    EXPECT_TRUE(found) << which << " does not say which file qxlc writes";
  }
  EXPECT_NE(workbench.find("Project > Open ..."), std::string::npos);
  EXPECT_NE(workbench.find("two rows at each switch of the chart"), std::string::npos);
  EXPECT_EQ(workbench.find("one at each switch"), std::string::npos);
  EXPECT_NE(ReadText(QX_GUIDE).find("two rows at each event"), std::string::npos);
}

// The class library of the workbench guide's library part comes with the demos: its text
// compiles into Parts.qxb as the guide says, and the guide's text of the project Pairs, taken down
// the road with that library, has the column the guide names for a project of its own, the lag's
// answer to the step. Followed from step 1, the Pair is the bench's third instance, and the guide
// names that column too. The language guide says which link ends fit as the compiler checks them.
TEST(GuideExamples, TheWorkbenchGuidesLibraryComesWithTheDemosAndItsPairRuns) {
  const std::string workbench = ReadText(QX_WORKBENCH_GUIDE);
  const fs::path lib = fs::path(QX_GUIDE_WORK) / "parts";
  fs::remove_all(lib);
  fs::create_directories(lib);
  fs::copy_file(fs::path(QX_DEMO_DIR) / "parts.qxl", lib / "parts.qxl");
  ASSERT_NE(workbench.find("qxlc /Mparts.qxl /PParts.qxb"), std::string::npos);
  ASSERT_EQ(qxtest::Shell("cd " + Quoted(lib.string()) +
                          " && env -u DISPLAY -u WAYLAND_DISPLAY QX_BATCH=1 QX_CONFIG_HOME=. "
                          "QX_SYS=" + Quoted(QX_BUILD_DIR) + " " +
                          Quoted(std::string(QX_BUILD_DIR) + "/Bin/qxlc") +
                          " /Mparts.qxl /PParts.qxb 2>err.txt"),
            0)
      << ReadText(lib / "err.txt");
  ASSERT_TRUE(fs::exists(lib / "Parts.qxb"));
  EXPECT_NE(workbench.find("column `Dev_3.y`"), std::string::npos);
  EXPECT_EQ(ReadText(QX_GUIDE).find("The two ends have the same\n  type"), std::string::npos);
  const std::size_t from = workbench.find("```qxl\nproject Pairs is");
  ASSERT_NE(from, std::string::npos);
  const std::string pairs =
      workbench.substr(from + 7, workbench.find("```", from + 7) - (from + 7));
  if (!qxtest::FpcFound(QX_FPC)) GTEST_SKIP() << "Free Pascal (fpc) not found: the road is not tested";
  const fs::path dir = fs::path(QX_GUIDE_WORK) / "pairs";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "pairs.qxl") << pairs;
  std::ofstream(dir / "pairs.ini") << "EndTime=5\nOutputStep=0.5\n";
  ASSERT_EQ(qxtest::Shell("cd " + Quoted(dir.string()) + " && " + Quoted(QX_ROAD) + " -b " +
                          Quoted(QX_BUILD_DIR) + " -w work -s pairs.ini -l " +
                          Quoted(lib.string()) + " pairs.qxl >out.txt 2>err.txt"),
            0)
      << ReadText(dir / "out.txt") << ReadText(dir / "err.txt");
  const qxtest::TResults r = qxtest::ReadResults(dir / "work" / "model.csv");
  ASSERT_FALSE(r.rows.empty());
  EXPECT_NEAR(ValueAt(r, "Dev_1.y", 0.5), 0.0, 1e-9);
  EXPECT_NEAR(ValueAt(r, "Dev_1.y", 5), 1 - std::exp(-2.0), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideRoad, testing::ValuesIn(RunExamples()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
