// The class units: golden units of both samples, the Pascal compiler's check of every unit they
// write against the run-time units, DebugInfo, formulas split by link-end inputs, initial values
// of doubles, links written from their supplying end, the bases of chart classes, redefined
// nodes and transitions without ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "core/lang/qx_exp_nodes.h"
#include "generator/writers/gen_class.h"
#include "model/database/qx_var.h"
#include "tests/generator/gen_fixture.h"
#include "tests/runtime/model_results.h"

namespace {

namespace fs = std::filesystem;
using core::TObjId;
using qxtest::GenTest;

using qxtest::Quoted;
using qxtest::Shell;

bool HaveFpc() { return qxtest::FpcFound(QX_FPC); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ClassUnitTest : public GenTest {
 protected:
  // The chain with a subclass of Gain that adds a constant and a state of an anonymous
  // enumeration, one instance of it in the test bench.
  void BuildChainWithGain3() {
    BuildChain();
    CompleteChain();
    const TObjId sub = AddClass("Gain3", gain_);
    ClassVar<model::TConstant>(sub, "CL", "c3: double := 3.0;");
    ClassVar<model::TState>(sub, "SL", "mode: (low, high);");
    AddInstance(db_.PrjH->RootClass, "g3", sub);
  }
  // The generated sources removed, then written again with `grouping`.
  void Regenerate(std::optional<std::pair<std::size_t, std::size_t>> grouping) {
    for (const std::string& n : OutputFiles()) {
      if (n.size() > 4 && (n.substr(n.size() - 4) == ".pas" || n.substr(n.size() - 4) == ".dpr"))
        fs::remove(dir_.File(n));
    }
    grouping_ = grouping;
    ASSERT_EQ(Generate(), "");
  }
  // The class units written, by file name.
  std::vector<std::string> Units() const {
    std::vector<std::string> units;
    for (const std::string& n : OutputFiles()) {
      if (n.rfind("u_", 0) == 0) units.push_back(n);
    }
    return units;
  }
  // Every generated file against the golden folder `sample` (QX_KEEP_GENERATED=<folder> keeps
  // copies for review).
  void ExpectGolden(const std::string& sample, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      EXPECT_EQ(Read(name), Golden(sample + "/" + name)) << name;
    }
    if (const char* keep = std::getenv("QX_KEEP_GENERATED")) {
      fs::create_directories(std::string(keep) + "/" + sample);
      for (const std::string& name : names) {
        fs::copy_file(dir_.File(name), std::string(keep) + "/" + sample + "/" + name,
                      fs::copy_options::overwrite_existing);
      }
    }
  }
  // The generated model compiled as the workbench compiles it (fpc_model.sh: Free Pascal in Delphi
  // mode against the run-time units, the numerical library beside it); the compiler's output
  // when it fails, else empty.
  std::string CompileModel() {
    CopySources();
    return CompileCopied();
  }
  // The generated sources copied into the folder "fpc".
  void CopySources() {
    const fs::path dir = dir_.File("fpc");
    fs::create_directories(dir);
    for (const std::string& n : OutputFiles()) {
      if (n.size() > 4 && (n.substr(n.size() - 4) == ".pas" || n.substr(n.size() - 4) == ".dpr")) {
        fs::copy_file(dir_.File(n), dir / n, fs::copy_options::overwrite_existing);
      }
    }
  }
  // The sources in the folder "fpc" compiled by the compile script, run with the environment
  // settings `env` ("NAME=value ..." or empty), from the project file `project`; as CompileModel.
  std::string CompileCopied(const std::string& env = {},
                            const std::string& project = "model.dpr") {
    const fs::path dir = dir_.File("fpc");
    const std::string build = fs::path(QX_UNITS_DIR).parent_path().string();
    const std::string cmd = env + " " + Quoted(QX_FPC_MODEL) + " " + Quoted(build) + " " +
                            Quoted(dir.string()) + " " + project + " >" +
                            Quoted((dir / "fpc.log").string()) + " 2>&1";
    if (Shell(cmd) == 0) return {};
    return "fpc failed:\n" + Read("fpc/fpc.log");
  }
  // An environment setting for CompileCopied that puts a Pascal compiler in front which notes the
  // main source of each of its runs, a line each, in the file "fpc_calls.txt" of the test folder
  // (read by CompilerRuns), and hands over to the real one.
  std::string CountingCompiler() {
    const fs::path bin = dir_.File("bin");
    fs::create_directories(bin);
    const fs::path fpc = bin / "fpc";
    std::ofstream(fpc) << "#!/bin/sh\nfor a in \"$@\"; do last=$a; done\necho \"$last\" >>"
                       << Quoted(dir_.File("fpc_calls.txt")) << "\nexec " << Quoted(QX_FPC)
                       << " \"$@\"\n";
    fs::permissions(fpc, fs::perms::owner_all);
    fs::remove(dir_.File("fpc_calls.txt"));
    return "PATH=" + Quoted(bin.string()) + ":\"$PATH\"";
  }
  // The main sources of the compiler's runs since CountingCompiler, in order.
  std::vector<std::string> CompilerRuns() const {
    std::vector<std::string> runs;
    std::ifstream in(dir_.File("fpc_calls.txt"));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
  }
  // The compiled model run beside the numerical library: the cells of its results file, the
  // header row first; empty when it does not run.
  std::vector<std::vector<std::string>> RunModel() {
    const fs::path dir = dir_.File("fpc");
    const std::string cmd = "cd " + Quoted(dir.string()) + " && ./model >out.txt 2>err.txt";
    std::vector<std::vector<std::string>> rows;
    if (Shell(cmd) != 0) {
      ADD_FAILURE() << Read("fpc/err.txt");
      return rows;
    }
    std::ifstream in(dir / "model.csv");
    for (std::string line; std::getline(in, line);) {
      std::stringstream cells(line);
      rows.emplace_back();
      for (std::string c; std::getline(cells, c, ',');) rows.back().push_back(c);
    }
    return rows;
  }
};

// ---- The samples --------------------------------------------------------------------------------

TEST_F(ClassUnitTest, BouncingBallUnitsMatchGoldenFiles) {
  BuildBouncingBall();
  CompleteBouncingBall();
  ASSERT_EQ(Generate(), "");
  EXPECT_EQ(Units(), (std::vector<std::string>{"u_Ball_6.pas", "u__CTestBench_16.pas"}));
  ExpectGolden("bouncing", {"common.pas", "model.dpr", "t__bench.pas", "u_Ball_6.pas",
                            "u__CTestBench_16.pas"});
}

TEST_F(ClassUnitTest, ChainUnitsMatchGoldenFiles) {
  BuildChain();
  CompleteChain();
  ASSERT_EQ(Generate(), "");
  std::vector<std::string> names = Units();
  names.push_back("t__bench.pas");
  names.push_back("common.pas");
  ExpectGolden("chain", names);
}

// Every unit of sample 1 passes the Pascal compiler and the model runs on the run-time: the ball
// stays above the floor and bounces four times in ten seconds.
TEST_F(ClassUnitTest, BouncingBallPassesThePascalCompilerAndRuns) {
  if (!HaveFpc()) GTEST_SKIP() << "Free Pascal (fpc) not found: the generated model is not run";
  BuildBouncingBall();
  CompleteBouncingBall();
  ASSERT_EQ(Generate(), "");
  ASSERT_EQ(CompileModel(), "");
  const auto rows = RunModel();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "b1.y", "b1.En", "b1.v", "b1.n"}));
  double ymin = 1e9, n = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 5u);
    ymin = std::min(ymin, std::strtod(rows[k][1].c_str(), nullptr));
    n = std::strtod(rows[k][4].c_str(), nullptr);
  }
  EXPECT_GT(ymin, -0.05);
  EXPECT_EQ(n, 4.0);
}

// A relation of a watched condition that compares two reals of the device's phase variables, or
// one with a number written in the text, names them after the transition is made, so that the
// run reads the reals' slots; any other relation is left to its function.
TEST_F(ClassUnitTest, RelationsOfTwoRealsNameWhatTheyRead) {
  struct TCase {
    const char* when;
    std::vector<std::string> reads;  // the lines "Bounce_15.CrossingReads(...);", in order
  };
  const TCase cases[] = {
      {"(y <= 0.0) and (v < 0.0)",
       {"Bounce_15.CrossingReads(0,1,_Ball_6.y_8,nil,0.0E0);",
        "Bounce_15.CrossingReads(0,2,_Ball_6.v_10,nil,0.0E0);"}},
      {"y >= k", {"Bounce_15.CrossingReads(0,1,_Ball_6.y_8,_Ball_6.k_7,0);"}},
      {"(y + v <= 0.0) or (2.5 > v) or (abs(y) > 1.0)", {}},
      {"not (v > y)", {"Bounce_15.CrossingReads(0,1,_Ball_6.v_10,_Ball_6.y_8,0);"}},
  };
  BuildBouncingBall();
  CompleteBouncingBall();
  const TObjId chart = Class(ball_)->mainBC;
  const TObjId flying = Item(*Load<model::TBChart>(chart)->NL, "Flying");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.when);
    SetTransition(ball_, chart, "Bounce", flying, flying, c.when);
    ASSERT_EQ(Generate(), "");
    const std::string ball = Read("u_Ball_6.pas");
    std::vector<std::string> reads;
    for (std::size_t at = ball.find("Bounce_15.CrossingReads("); at != std::string::npos;
         at = ball.find("Bounce_15.CrossingReads(", at + 1))
      reads.push_back(ball.substr(at, ball.find_first_of("\r\n", at) - at));
    EXPECT_EQ(reads, c.reads) << ball;
    // After the transition's relations are added.
    if (!reads.empty()) {
      EXPECT_GT(ball.find(reads[0]), ball.find("Bounce_15.AddCrossing("));
    }
  }
}

// The chain compiles and runs: the amplifier's output is 2 * 3 * 0.5 t.
TEST_F(ClassUnitTest, EveryUnitOfTheChainPassesThePascalCompilerAndRuns) {
  if (!HaveFpc()) GTEST_SKIP() << "Free Pascal (fpc) not found: the generated units are not compiled";
  BuildChain();
  CompleteChain();
  ASSERT_EQ(Generate(), "");
  ASSERT_EQ(CompileModel(), "");
  const auto rows = RunModel();
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string>& names = rows[0];
  const auto col = std::find(names.begin(), names.end(), "amp.outp") - names.begin();
  ASSERT_LT(static_cast<std::size_t>(col), names.size());
  for (std::size_t k = 1; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), names.size());
    const double t = std::strtod(rows[k][0].c_str(), nullptr);
    EXPECT_NEAR(std::strtod(rows[k][static_cast<std::size_t>(col)].c_str(), nullptr), 6 * 0.5 * t,
                1e-6)
        << t;
  }
  EXPECT_GT(rows.size(), 100u);
}

// A test bench with a behaviour and a chart has its structure built from the text too; the part
// its equation names (z' = amp.outp) is a field set from the built structure, which every
// evaluation reads, and the model runs to its end with amp.outp = 3 t.
TEST_F(ClassUnitTest, TestBenchWithABehaviourBuildsItsStructureFromTheTextAndNamesItsParts) {
  BuildChain();
  CompleteChain();
  const TObjId tb = db_.PrjH->RootClass;
  ClassVar<model::TState>(tb, "SL", "z: double := 0.0;");
  const TObjId sum = AddBehaviour(
      tb, {"continuous behavior class Sum is", "body", "  d( z )/dt = amp.outp;", "end Sum;"});
  const TObjId chart = AddMainChart(tb, {"Running"}, {"Start"});
  SetNode(chart, "Running", sum, 40, 40, 20, 62, 10, 3);
  SetTransition(tb, chart, "Start", InitNode(chart),
                Item(*Load<model::TBChart>(chart)->NL, "Running"));
  ASSERT_EQ(Generate(), "");
  std::string unit;
  for (const std::string& name : Units()) {
    if (name.rfind("u__CTestBench_", 0) == 0) unit = Read(name);
  }
  EXPECT_TRUE(Contains(unit, "BuildStructure(emDevice(_Me),_DC,_DS,nil);")) << unit;
  EXPECT_FALSE(Contains(unit, "_LDL.Add")) << unit;
  EXPECT_FALSE(Contains(unit, "emLink.Create")) << unit;
  EXPECT_TRUE(Contains(unit, "(LocalDevice(emDevice(_Me),'amp'));")) << unit;
  if (!HaveFpc())
    GTEST_SKIP() << "Free Pascal (fpc) not found: the generated units are not compiled";
  ASSERT_EQ(CompileModel(), "");
  const auto rows = RunModel();
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string>& names = rows[0];
  const auto col = std::find(names.begin(), names.end(), "amp.outp") - names.begin();
  ASSERT_LT(static_cast<std::size_t>(col), names.size());
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const double t = std::strtod(rows[k][0].c_str(), nullptr);
    EXPECT_NEAR(std::strtod(rows[k][static_cast<std::size_t>(col)].c_str(), nullptr), 3 * t, 1e-6)
        << t;
  }
  EXPECT_GT(rows.size(), 100u);
}

TEST_F(ClassUnitTest, DebugInfoOffRemovesEveryDebugLine) {
  BuildBouncingBall();
  CompleteBouncingBall();
  ASSERT_EQ(Generate(), "");
  const std::string with = Read("u_Ball_6.pas");
  EXPECT_TRUE(Contains(with, "_Fi:=")) << with;
  EXPECT_TRUE(Contains(with, "ToStr")) << with;
  options_.DebugInfo = false;
  ASSERT_EQ(Generate(), "");
  const std::string without = Read("u_Ball_6.pas");
  EXPECT_FALSE(Contains(without, "_Fi:=")) << without;
  EXPECT_FALSE(Contains(without, "ToStr")) << without;
  // Only debug lines differ: every line of the second text is in the first, in order.
  std::istringstream a(with), b(without);
  std::string la, lb;
  while (std::getline(b, lb)) {
    bool found = false;
    while (!found && std::getline(a, la)) found = la == lb;
    EXPECT_TRUE(found) << lb;
  }
  if (HaveFpc()) {
    EXPECT_EQ(CompileModel(), "");
  }
}

TEST_F(ClassUnitTest, FormulaReadingALinkEndInputIsSplitOut) {
  BuildChain();
  CompleteChain();
  ASSERT_EQ(Generate(), "");
  const std::string gain = Read("u_Gain_8.pas");
  EXPECT_TRUE(Contains(gain, "AddInOutFormula(_Gain_8.y_11,Formula_0,[_Gain_8.u_10]);")) << gain;
  EXPECT_TRUE(Contains(gain, "procedure Calc_12.Formula_0;")) << gain;
  EXPECT_FALSE(Contains(gain, "_SBS:=Formulas;")) << gain;
  // Formulas is still written, empty.
  EXPECT_TRUE(Contains(gain, "procedure  Calc_12.Formulas;\r\n      begin\r\n      end {Formulas};"))
      << gain;
  const std::string ramp = Read("u_Ramp_1.pas");
  EXPECT_TRUE(Contains(ramp, "AddEquation(emEquation.Create(D,_Ramp_1.s_3,_AE0_RP));")) << ramp;
  // The right parts read the reals from their slots through the behaviour's own references.
  EXPECT_TRUE(Contains(ramp, "_rs1:=_RealSlot(_Ramp_1.s_3.V);")) << ramp;
  EXPECT_TRUE(Contains(ramp, "_rs2:=_RealSlot(_Ramp_1.x_4.V);")) << ramp;
  EXPECT_TRUE(Contains(ramp, "Result:=(_Rd(_rs1)-_Rd(_rs2));")) << ramp;
}

// A right part computing on reals is written in double arithmetic, in the tree's order, and so is
// a lone real variable; one that would compute on two literals or two integers keeps the variant
// form (whose integer arithmetic and run-time folding the double form would not repeat). The
// variables' values are read through the behaviour's references to them: the double form's
// reals straight from their slots, the variant form's through their value objects. A double form
// that reads nothing but slots and literals is also written as a function of the slots it reads
// alone (numbered in the order it first reads them), which the equation is made with; one that
// calls a function is not.
TEST_F(ClassUnitTest, RightPartsOfRealsAreWrittenInDoubleArithmetic) {
  BuildChain();
  CompleteChain();
  ClassVar<model::TParameter>(ramp_, "PL", "n: integer := 3;");
  for (const char* z : {"z0: double := 0.0;", "z1: double := 0.0;", "z2: double := 0.0;",
                        "z3: double := 0.0;", "z4: double := 0.0;", "z5: double := 0.0;"}) {
    ClassVar<model::TState>(ramp_, "SL", z);
  }
  AddBehaviour(ramp_, {"continuous behavior class Extra is", "body",
                       "  d( z0 )/dt = -A*x + 2*(x - A)/4.0;", "  d( z1 )/dt = 1/2*x;",
                       "  d( z2 )/dt = n*2 + x;", "  d( z3 )/dt = x;",
                       "  d( z4 )/dt = x + 0.1;", "  d( z5 )/dt = sqrt(x)*A;", "end Extra;"});
  ASSERT_EQ(Generate(), "");
  const std::string ramp = Read("u_Ramp_1.pas");
  // The line after the header of right part `i` of the behaviour Extra; its result type in
  // `type`.
  auto rightPart = [&](int i, std::string* type) {
    const std::string head = "._DE" + std::to_string(i) + "_RP: ";
    std::size_t at = ramp.rfind(head);
    if (at != std::string::npos && type != nullptr)
      *type = ramp.substr(at + head.size(), ramp.find(';', at) - at - head.size());
    if (at == std::string::npos) return std::string("(missing)");
    at = ramp.find("Result:=", at);
    return ramp.substr(at, ramp.find('\r', at) - at);
  };
  auto body = [&](int i) { return rightPart(i, nullptr); };
  // The double form returns a double, the variant form a variant.
  const std::string types[] = {"double", "variant", "variant", "double", "double", "double"};
  for (int i = 0; i < 6; ++i) {
    std::string type;
    rightPart(i, &type);
    EXPECT_EQ(type, types[i]) << i;
  }
  const std::string z0 = body(0);
  EXPECT_TRUE(Contains(ramp, "_rs0:=_RealSlot(_Ramp_1.A_2.V);")) << ramp;
  EXPECT_TRUE(Contains(ramp, "_rs1:=_RealSlot(_Ramp_1.x_5.V);")) << ramp;
  EXPECT_EQ(z0, "Result:=((-(_Rd(_rs0)*_Rd(_rs1)))+(2*((_Rd(_rs1)-_Rd(_rs0))/4.0E0)));");
  EXPECT_EQ(body(3), "Result:=_Rd(_rs1);");
  // The variant forms read the same real through a reference to its value object.
  EXPECT_TRUE(Contains(ramp, "_rv2:=_Ramp_1.x_5.V;")) << ramp;
  EXPECT_EQ(body(2), "Result:=(_rv3.V*2)+_rv2.V;");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(body(i).rfind("Result:=", 0), 0u) << body(i);
    EXPECT_FALSE(Contains(body(i), "_Real(")) << body(i);
  }
  // A literal that is no double is typed as the double it reads as: the Pascal compiler would
  // otherwise add it in extended precision.
  EXPECT_EQ(body(4), "Result:=(_Rd(_rs1)+double(0.1E0));");
  // How equation `i` of Extra is made (the rest of its line after "emDEquation."), and the body
  // of its function of its slots ("(none)" without one).
  auto made = [&](int i) {
    const std::string tail = ",_DE" + std::to_string(i) + "_RP";
    const std::size_t at = ramp.find(tail, ramp.find("constructor Extra_"));
    if (at == std::string::npos) return std::string("(missing)");
    const std::size_t from = ramp.rfind("emDEquation.", at) + 12;
    return ramp.substr(from, ramp.find('\r', at) - from);
  };
  auto slotsBody = [&](int i) {
    const std::string head = "_DE" + std::to_string(i) + "_RR(R: PRealRefs): double;";
    std::size_t at = ramp.find(head);
    while (at != std::string::npos && ramp.compare(ramp.rfind("function ", at), 15,
                                                   "function Extra_") != 0) {
      at = ramp.find(head, at + 1);
    }
    if (at == std::string::npos) return std::string("(none)");
    at = ramp.find("Result:=", at);
    return ramp.substr(at, ramp.find('\r', at) - at);
  };
  struct TCase {
    const char* made;  // how the equation is made, after its variable's name
    const char* slotsBody;
  };
  const TCase cases[] = {
      {",_DE0_RP,@Extra_*_DE0_RR,[_rs0,_rs1]));",
       "Result:=((-(_Rd(R^[0])*_Rd(R^[1])))+(2*((_Rd(R^[1])-_Rd(R^[0]))/4.0E0)));"},
      {",_DE1_RP));", "(none)"},
      {",_DE2_RP));", "(none)"},
      {",_DE3_RP,@Extra_*_DE3_RR,[_rs1]));", "Result:=_Rd(R^[0]);"},
      {",_DE4_RP,@Extra_*_DE4_RR,[_rs1]));", "Result:=(_Rd(R^[0])+double(0.1E0));"},
      {",_DE5_RP));", "(none)"},
  };
  const char* kinds[] = {"CreateRefs", "Create(", "Create(", "CreateRefs", "CreateRefs",
                         "CreateReal("};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::string m = made(i);
    EXPECT_EQ(m.rfind(kinds[i], 0), 0u) << m;
    std::string expected = cases[i].made;
    std::string got = m.substr(m.find(",_DE"));
    // The behaviour's own number stands for "*".
    if (const std::size_t star = expected.find('*'); star != std::string::npos) {
      const std::size_t end = got.find("_DE", star);
      if (end != std::string::npos) got.replace(star, end - star, "*");
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(slotsBody(i), cases[i].slotsBody);
  }
  if (HaveFpc()) {
    EXPECT_EQ(CompileModel(), "");
  }
}

// The largest number of operators (+ - * / and the words and, or, div, mod, xor) in one
// statement of a Pascal text that holds no string (the texts of formulas for messages are sums of
// strings), comments left out.
int MostOperatorsInAStatement(const std::string& text) {
  std::string code;  // the text with blanks for line ends, '$' for each string, no comment
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    std::size_t end = at;
    if (c == '\'' || c == '{') {
      end = text.find(c == '{' ? '}' : '\'', at + 1);
      if (c == '\'') code += '$';
    } else if (text.compare(at, 2, "//") == 0) {
      end = text.find('\n', at);
    } else {
      code += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    }
    if (end == std::string::npos) break;
    at = end;
  }
  int most = 0, count = 0;
  bool strings = false;
  for (std::size_t at = 0; at < code.size(); ++at) {
    if (code[at] == ';') {
      if (!strings) most = std::max(most, count);
      count = 0;
      strings = false;
    } else if (code[at] == '$') {
      strings = true;
    } else if (std::string("+-*/").find(code[at]) != std::string::npos) {
      ++count;
    }
    for (const char* word : {" and ", " or ", " div ", " mod ", " xor "}) {
      if (code.compare(at, std::strlen(word), word) == 0) ++count;
    }
  }
  return strings ? most : std::max(most, count);
}

// Formulas of long chains of Boolean and, or and comparisons, and of integer div and mod, are
// written in part functions of a bounded number of operators each, a Boolean or a variant as
// the chain's value; the model builds and gives each chain's value.
TEST_F(ClassUnitTest, LongLogicalAndIntegerChainsAreWrittenInBoundedPartFunctions) {
  BuildChain();
  CompleteChain();
  for (const char* p : {"bp: boolean := true;", "cq: boolean := false;",
                        "big: integer := 2147483647;", "one: integer := 1;"}) {
    ClassVar<model::TParameter>(ramp_, "PL", p);
  }
  for (const char* o : {"ya: boolean := false;", "yo: boolean := true;",
                        "ye: boolean := false;", "yd: integer := 0;", "ym: integer := 1;"}) {
    ClassVar<model::TOutput>(ramp_, "OL", o);
  }
  // n terms: `first`, then `item` joined by `op`, with other terms at the positions `other`
  // names.
  const auto chain = [](int n, const std::string& first, const std::string& op,
                        const std::string& item, const std::map<int, std::string>& other = {}) {
    std::string text = first;
    for (int k = 1; k < n; ++k) {
      const auto it = other.find(k);
      text += op + (it != other.end() ? it->second : item);
    }
    return text;
  };
  const int n = 2000;
  SetBehaviourText(Item(*Class(ramp_)->LCF, "Gen"),
                   {"continuous behavior class Gen is", "body", "  d( x )/dt = A;",
                    "  0 = s - x;", "  find s;",
                    "  ya = " + chain(n, "bp", " and ", "bp", {{1500, "cq"}}) + ";",
                    "  yo = " + chain(n, "cq", " or ", "cq", {{700, "bp"}}) + ";",
                    "  ye = " + chain(n, "bp", " = ", "true", {{1999, "false"}}) + ";",
                    "  yd = " + chain(n, "big", " div ", "one") + ";",
                    "  ym = " + chain(n, "big", " mod ", "big", {{1, "1000"}}) + ";", "end Gen;"});
  ASSERT_EQ(Generate(), "");
  const std::string ramp = Read("u_Ramp_1.pas");
  EXPECT_LE(MostOperatorsInAStatement(ramp), core::kMaxPascalLevels);
  std::map<std::string, int> partTypes;
  for (std::size_t at = ramp.find("function _part"); at != std::string::npos;
       at = ramp.find("function _part", at + 1)) {
    const std::size_t colon = ramp.find(": ", at);
    ++partTypes[ramp.substr(colon + 2, ramp.find(';', colon) - colon - 2)];
  }
  // The three Boolean chains and the two integer ones, each of some thirty parts.
  EXPECT_GT(partTypes["boolean"], 3 * 25) << ramp;
  EXPECT_GT(partTypes["variant"], 2 * 25) << ramp;
  EXPECT_EQ(partTypes.size(), 2u) << ramp;
  if (!HaveFpc()) GTEST_SKIP() << "Free Pascal (fpc) not found: the model is not built";
  ASSERT_EQ(CompileModel(), "");
  const auto rows = RunModel();
  ASSERT_GE(rows.size(), 2u);
  const std::vector<std::string>& names = rows[0];
  const std::pair<const char*, double> want[] = {
      {"src.ya", 0}, {"src.yo", 1}, {"src.ye", 0}, {"src.yd", 2147483647}, {"src.ym", 647}};
  for (const auto& [name, value] : want) {
    const auto col = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                              names.begin());
    ASSERT_LT(col, names.size()) << name;
    EXPECT_EQ(std::strtod(rows.back()[col].c_str(), nullptr), value) << name;
  }
}

// ---- Initial values, links, charts --------------------------------------------------------------

TEST_F(ClassUnitTest, DoubleInitialisedFromAnIntegerConvertsExplicitly) {
  EXPECT_EQ(generator::DoubleInitText("2", core::TExpType::integerET), "2.0E0");
  EXPECT_EQ(generator::DoubleInitText("-3", core::TExpType::integerET), "-3.0E0");
  EXPECT_EQ(generator::DoubleInitText("0", core::TExpType::doubleET), "0.0E0");
  EXPECT_EQ(generator::DoubleInitText("2.5", core::TExpType::doubleET), "2.5");
  EXPECT_EQ(generator::DoubleInitText("n_5.V.V", core::TExpType::integerET), "1.0*(n_5.V.V)");
  EXPECT_EQ(generator::DoubleInitText("(a+b)", core::TExpType::integerET), "1.0*((a+b))");

  SetProjectName("Init");
  const TObjId c = AddDeviceClass("Probe");
  ClassVar<model::TParameter>(c, "PL", "n: integer := 3;");
  ClassVar<model::TState>(c, "SL", "a: double := 2;");
  ClassVar<model::TState>(c, "SL", "b: double := 2.5;");
  ClassVar<model::TState>(c, "SL", "d: double := n;");
  ClassVar<model::TState>(c, "SL", "e: double := n+1;");
  AddInstance(db_.PrjH->RootClass, "p", c);
  ASSERT_EQ(Generate(), "");
  const std::string unit = Read(Units()[0]);
  for (const char* line : {"_RealSlot(a_3.V)^:=2.0E0;", "_RealSlot(b_4.V)^:=2.5E0;",
                           "d_5.V.V:=1.0*(n_2.V.V);",
                           "e_6.V.V:=1.0*(n_2.V.V+1);"}) {
    EXPECT_TRUE(Contains(unit, line)) << line << "\n" << unit;
  }
  if (HaveFpc()) {
    EXPECT_EQ(CompileModel(), "");
  }
}

// Values the constructors compute as the model is built, an instance's actual parameter or a
// variable's initial value, are doubles computed without a variant where every part of them is a
// real (a real variable read from its slot, a number, a built-in computing on doubles); a value
// with any other part keeps its variant text. Both give the same numbers.
TEST_F(ClassUnitTest, RealValuesOfTheSetUpAreComputedInDoubleArithmetic) {
  BuildChain();
  CompleteChain();
  ClassVar<model::TParameter>(amp_, "PL", "B: double := 0.25;");
  ClassVar<model::TParameter>(amp_, "PL", "n: integer := 2;");
  ClassVar<model::TParameter>(gain_, "PL", "j: integer := 1;");
  ClassVar<model::TState>(gain_, "SL", "w: double := 1 - K*2;");
  ClassVar<model::TState>(gain_, "SL", "m: double := j + K;");
  ClassVar<model::TState>(gain_, "SL", "h: double := K;");
  // Two more gains, their actual parameters in the amplifier's own scope.
  for (const auto& [name, value] :
       {std::pair{"g3", "cos(2*pi*(B + 1)/4) + 0.5*sin(2*B)"}, std::pair{"g4", "B*n"}}) {
    auto i = Load<model::TDevInst>(AddInstance(amp_, name, gain_));
    auto c = Class(amp_);
    model::TideClassVarProc vp(*c);
    auto ap = core::MakeQXBObj<model::TAParameter>(&db_);
    ap->Param = Item(*Class(gain_)->PL, "K");
    ap->Value = Expr(value, vp);
    ap->Insert();
    i->Params->AddLastItem(*ap);
  }
  ASSERT_EQ(Generate(), "");
  std::string amp, gain;
  for (const std::string& u : Units()) {
    if (u.rfind("u_Amp2_", 0) == 0) amp = Read(u);
    if (u.rfind("u_Gain_", 0) == 0) gain = Read(u);
  }
  auto line = [](const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return std::string("(missing)");
    const std::size_t from = text.rfind('\n', at) + 1;
    return text.substr(from, text.find('\r', at) - from);
  };
  struct TCase {
    const std::string* unit;
    const char* part;      // what picks the line out
    const char* expected;  // the whole line
  };
  const TCase cases[] = {
      {&amp, "ParameterError(E,'K','g3')",
       "    try emParam.Redefine('K',emDouble.Create((cos(((2*d_Pi)*((_Rd(_RealSlot(B_20.V))+1)/"
       "4)))+(0.5E0*sin((2*_Rd(_RealSlot(B_20.V)))))))); except on E: Exception do "
       "ParameterError(E,'K','g3'); end;"},
      {&amp, "ParameterError(E,'K','g4')",
       "    try emParam.Redefine('K',emDouble.Create(B_20.V.V*n_21.V.V)); except on E: Exception "
       "do ParameterError(E,'K','g4'); end;"},
      {&amp, "ParameterError(E,'K','g1')",
       "    try emParam.Redefine('K',emDouble.Create(2.0E0)); except on E: Exception do "
       "ParameterError(E,'K','g1'); end;"},
      {&gain, "emState.Create('w'",
       "    w_13:=emState.Create('w',emDouble.Create((1-(_Rd(_RealSlot(K_9.V))*2))),'',_Me);"},
      {&gain, "emState.Create('m'",
       "    m_14:=emState.Create('m',emDouble.Create(j_10.V.V+K_9.V.V),'',_Me);"},
      {&gain, "emState.Create('h'",
       "    h_15:=emState.Create('h',emDouble.Create(_Rd(_RealSlot(K_9.V))),'',_Me);"},
  };
  for (const TCase& c : cases) EXPECT_EQ(line(*c.unit, c.part), c.expected);
  // VarInit gives a real its initial value through its slot when the value is a number or such a
  // double; any other value goes through the variant.
  std::vector<std::string> varInit;
  std::size_t at = gain.find(".VarInit;");
  while (at != std::string::npos && gain.rfind("procedure", at) < gain.rfind('\n', at)) {
    at = gain.find(".VarInit;", at + 1);
  }
  while (at != std::string::npos) {
    at = gain.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
    const std::string l = gain.substr(at, gain.find('\r', at) - at);
    if (l.find("end {VarInit}") != std::string::npos) break;
    if (l.find(".V.V:=") != std::string::npos || l.find("_RealSlot(") != std::string::npos) {
      varInit.push_back(l);
    }
  }
  EXPECT_EQ(varInit, (std::vector<std::string>{
                         "    _RealSlot(u_11.V)^:=0.0E0;",
                         "    _RealSlot(y_12.V)^:=0.0E0;",
                         "    _RealSlot(w_13.V)^:=(1-(_Rd(_RealSlot(K_9.V))*2));",
                         "    m_14.V.V:=j_10.V.V+K_9.V.V;",
                         "    _RealSlot(h_15.V)^:=_Rd(_RealSlot(K_9.V));",
                     }))
      << gain;
  if (!HaveFpc()) return;
  ASSERT_EQ(CompileModel(), "");
  const auto rows = RunModel();
  ASSERT_GE(rows.size(), 2u);
  auto at0 = [&](const std::string& name) {
    const auto col = std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin();
    if (static_cast<std::size_t>(col) >= rows[1].size()) return -1e300;
    return std::strtod(rows[1][static_cast<std::size_t>(col)].c_str(), nullptr);
  };
  // The same numbers as the C library computes them, bit for bit.
  volatile double bv = 0.25;
  const double bb = bv;
  const double k3 = std::cos((2 * 3.141592653589793) * ((bb + 1) / 4)) + 0.5 * std::sin(2 * bb);
  EXPECT_EQ(at0("amp.g3.h"), k3);
  EXPECT_EQ(at0("amp.g3.w"), 1 - k3 * 2);
  EXPECT_EQ(at0("amp.g4.h"), 0.5);
  EXPECT_EQ(at0("amp.g4.m"), 1.5);
}

TEST_F(ClassUnitTest, LinkFromAnInputIsWrittenFromItsOutputWithPointsReversed) {
  BuildChain();
  // L2 again, drawn the other way: from g2.u to g1.y.
  const TObjId back = AddLink(amp_, "Back", g2_, u_, g1_, y_);
  auto link = Load<model::TLink>(back);
  link->Line = Polyline({{1, 2}, {3, 4}, {5, 6}});
  link->Store();
  ASSERT_EQ(Generate(), "");
  const std::string amp = Read("u_Amp2_8.pas");
  EXPECT_TRUE(Contains(amp, "Back_16:=emLink.Create(g1_11.y_7,g2_12.u_6); _LLL.Add(Back_16);"))
      << amp;
  EXPECT_TRUE(Contains(amp, "Back_16.SetPoints([Point(5,6),Point(3,4),Point(1,2)]);")) << amp;
  // L1 runs from the class's own input: written as stored.
  EXPECT_TRUE(Contains(amp, "L1_13:=emLink.Create(inp_9,g1_11.u_6);")) << amp;
  EXPECT_TRUE(Contains(amp, "inp_9.Transfer;")) << amp;
  EXPECT_TRUE(Contains(amp, "_Compound:=true;")) << amp;
  EXPECT_FALSE(Contains(Read("u_Ramp_1.pas"), "_Compound")) << "no structure";
}

TEST_F(ClassUnitTest, ChartClassBases) {
  SetProjectName("Bases");
  const TObjId base = AddDeviceClass("Base");
  AddMainChart(base, {"A"}, {});
  const TObjId further = AddChart(base, "Aux");
  const TObjId sub = AddClass("Sub", base);
  AddMainChart(sub, {"B"}, {});
  const TObjId derived = AddChart(sub, "Aux2");
  auto d = Load<model::TBChart>(derived);
  d->Ancestor = further;
  d->Store();
  const TObjId plain = AddDeviceClass("Plain");  // no main chart of its own
  const TObjId sub2 = AddClass("Sub2", plain);
  AddMainChart(sub2, {"C"}, {});
  const TObjId sub3 = AddClass("Sub3", sub);  // no main chart: creates the one it inherits
  AddInstance(db_.PrjH->RootClass, "s", sub);
  AddInstance(db_.PrjH->RootClass, "t", sub2);
  AddInstance(db_.PrjH->RootClass, "u", sub3);
  ASSERT_EQ(Generate(), "");
  std::string baseUnit, subUnit, sub2Unit, sub3Unit;
  for (const std::string& n : Units()) {
    if (n.rfind("u_Base_", 0) == 0) baseUnit = Read(n);
    if (n.rfind("u_Sub_", 0) == 0) subUnit = Read(n);
    if (n.rfind("u_Sub2_", 0) == 0) sub2Unit = Read(n);
    if (n.rfind("u_Sub3_", 0) == 0) sub3Unit = Read(n);
  }
  const std::string subId = subUnit.substr(7, subUnit.find(';') - 7);  // "Sub_<n>"
  EXPECT_TRUE(Contains(sub3Unit, "if _xCMB then _mainBC:=emBChart(__" + subId + "._New(_Me,nil));"))
      << sub3Unit;
  EXPECT_TRUE(Contains(subUnit, "if _xCMB then _mainBC:=emBChart(__" + subId + "._New(_Me,nil));"));
  const std::string baseId = baseUnit.substr(7, baseUnit.find(';') - 7);  // "Base_<n>"
  EXPECT_TRUE(Contains(baseUnit, "__" + baseId + " = // main\n") ||
              Contains(baseUnit, "__" + baseId + " = // main\r\n"));
  EXPECT_TRUE(Contains(baseUnit, "class (emMainBChart)")) << baseUnit;
  EXPECT_TRUE(Contains(baseUnit, "class (emBChart)")) << baseUnit;  // Aux extends nothing
  EXPECT_TRUE(Contains(baseUnit, "procedure _Initialize; override;")) << baseUnit;
  // The subclass's main chart derives from the parent's main chart class; its further chart
  // from the chart it extends (not from the parent's main chart).
  EXPECT_TRUE(Contains(subUnit, "class (__" + baseId + ")")) << subUnit;
  EXPECT_TRUE(Contains(subUnit, "class (Aux_")) << subUnit;
  // A parent without a main chart of its own: the run-time's main chart class.
  EXPECT_TRUE(Contains(sub2Unit, "class (emMainBChart)")) << sub2Unit;
  if (HaveFpc()) {
    EXPECT_EQ(CompileModel(), "");
  }
}

TEST_F(ClassUnitTest, RedefinedNodeCommentIsQuotedAndEndlessTransitionsAreLeftOut) {
  SetProjectName("Nodes");
  const TObjId base = AddDeviceClass("Base");
  const TObjId chart = AddMainChart(base, {"A"}, {"NoEnd", "Later"});
  auto c = Class(base);
  const TObjId a = Item(*Load<model::TBChart>(chart)->NL, "A");
  SetTransition(base, chart, "NoEnd", a, core::NilObjId);
  ClassVar<model::TState>(base, "SL", "n: integer := 0;");
  auto tr = Load<model::TTransition>(Item(*Load<model::TBChart>(chart)->Transitions, "Later"));
  tr->Source = a;
  tr->Target = a;
  tr->After = BehaviourExpr(base, chart, "n+1");  // an integer delay is accepted
  tr->Store();
  const TObjId sub = AddClass("Sub", base);
  const TObjId subChart = AddMainChart(sub, {}, {});
  auto over = core::MakeQXBObj<model::TBChartNode>(&db_);
  over->Name->Value = "A";
  over->Ancestor = a;
  over->Attr = 2;
  over->Comment->Lines = {"it's redefined"};
  over->Insert();
  Load<model::TBChart>(subChart)->NL->AddLastItem(*over);
  AddInstance(db_.PrjH->RootClass, "s", sub);
  ASSERT_EQ(Generate(), "");
  std::string baseUnit, subUnit;
  for (const std::string& n : Units()) {
    if (n.rfind("u_Base_", 0) == 0) baseUnit = Read(n);
    if (n.rfind("u_Sub_", 0) == 0) subUnit = Read(n);
  }
  EXPECT_FALSE(Contains(baseUnit, "NoEnd")) << baseUnit;
  EXPECT_TRUE(Contains(baseUnit, "after: double;")) << baseUnit;
  EXPECT_TRUE(Contains(subUnit, ".Comm.V:='it''s redefined';")) << subUnit;
  if (HaveFpc()) {
    EXPECT_EQ(CompileModel(), "");
  }
}

}  // namespace

namespace {

// A class with every kind of member the writers know: a constant, a routine, an enumeration, a
// vector element formula with a local state, and a further chart with its initial node, a local
// variable, a local function and entry actions. The units must pass the Pascal compiler.
TEST_F(ClassUnitTest, ClassWithEveryKindOfMemberPassesThePascalCompiler) {
  SetProjectName("Rich");
  const TObjId cls = AddDeviceClass("Rich");
  ClassVar<model::TConstant>(cls, "CL", "c: double := 2.0;");
  const TObjId col = ClassVar<model::TState>(cls, "SL", "col: (red, green);");
  ClassVar<model::TState>(cls, "SL", "q: double := c;");
  ClassVar<model::TOutput>(cls, "OL", "vv: vector [3];");
  {
    auto c = Class(cls);
    model::TideClassVarProc vp(*c);
    auto var = Load<model::TState>(col);
    var->InitValue = Expr("green", vp);
    var->Store();
  }
  {
    auto c = Class(cls);
    const TObjId f = AddNamed<model::TFunction>(*c->Functions, "twice");
    auto fun = Load<model::TFunction>(f);
    AddVar<model::TFParam>(*fun->FParams, "a", 1);
    fun->ResultType = 1;
    fun->Store();
    CompileBody(*fun, "return 2*a;");
  }
  const TObjId flow = AddBehaviour(cls, {"continuous behavior class Flow is", "state",
                                         "  s: double := 1;", "body", "  d( q )/dt = -s*q;",
                                         "  vv[2] = q;", "end Flow;"});
  const TObjId aux = AddChart(cls, "Aux");
  {
    auto chart = Load<model::TBChart>(aux);
    const TObjId p = AddNamed<model::TBChartNode>(*chart->NL, "P");
    AddNamed<model::TBChartNode>(*chart->NL, "R");
    AddNamed<model::TTransition>(*chart->Transitions, "PR");
    chart->InitNode = p;
    chart->Store();
    auto c = Class(cls);
    auto beh = Load<model::TBehavior>(aux);
    model::TideBehavVarProc vp(*c, *beh);
    Declare<model::TState>(*beh->LocalVars, "w: double := 1.0;", vp);
    auto node = Load<model::TBChartNode>(p);
    BehaviourStatements(cls, aux, *node->EntryActions, "w := w + 1; q := w;");
    node->DoBehavior = flow;
    node->Store();
    SetTransition(cls, aux, "PR", p, Item(*Load<model::TBChart>(aux)->NL, "R"), "q > 2",
                  "col := red;");
  }
  AddMainChart(cls, {"Main"}, {});
  AddInstance(db_.PrjH->RootClass, "r", cls);
  ASSERT_EQ(Generate(), "");
  const std::string unit = Read(Units()[0]);
  EXPECT_TRUE(Contains(unit, "_tcol_")) << unit;
  EXPECT_TRUE(Contains(unit, "ChangeValueNtf;")) << unit;
  EXPECT_TRUE(Contains(unit, "_Initialize")) << unit;
  if (HaveFpc()) {
    EXPECT_EQ(CompileModel(), "");
  }
}

// A subclass's redefinitions of inherited ports only place them on its frame: the ports are the
// superclass's, declared, created and fed once, and the subclass's unit names them as they are.
TEST_F(ClassUnitTest, PortRedefinitionsAreNotPortsOfTheirOwn) {
  SetProjectName("Redef");
  const TObjId top = AddDeviceClass("Top");
  const TObjId u = ClassVar<model::TInput>(top, "IL", "u: double := 0.5;");
  const TObjId y = ClassVar<model::TOutput>(top, "OL", "y: double := 1.0;");
  AddMainChart(top, {"T"}, {});
  const TObjId sub = AddClass("Sub", top);
  for (const TObjId port : {u, y}) {
    auto inherited = Load<model::TItfComp>(port);
    auto c = Class(sub);
    qxtest::AddPortRedefinition(db_, port == u ? *c->IL : *c->OL, port == u,
                                inherited->Name->Value, inherited->TypeCode, port,
                                model::atOverride, model::kSideBottom, 0.25);
  }
  AddMainChart(sub, {"S"}, {});
  AddInstance(db_.PrjH->RootClass, "s", sub);
  ASSERT_EQ(Generate(), "");
  std::string all;
  for (const std::string& n : Units()) all += Read(n);
  auto count = [&all](const std::string& part) {
    int n = 0;
    for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("emInput.Create('u'"), 1) << all;
  EXPECT_EQ(count("emOutput.Create('y'"), 1) << all;
  EXPECT_EQ(count(": emInput; // u"), 1) << all;
  EXPECT_EQ(count(": emOutput; // y"), 1) << all;
  if (HaveFpc()) {
    EXPECT_EQ(CompileModel(), "");
  }
}

}  // namespace

// What a run reads from the project is read again by the next run: a second run in the same
// process writes a member, a project constant and a chart node added after the first, also after
// a run that ended in a cancel, which leaves nothing of its reading behind.
TEST_F(ClassUnitTest, ASecondRunInOneProcessWritesWhatChangedSinceTheFirst) {
  // The class unit of Ball a run writes (its number follows the project's elements).
  auto generateBall = [&] {
    for (const std::string& n : Units()) fs::remove(dir_.File(n));
    const std::string failure = Generate();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(model::TClassReadStore::Current(), nullptr);
    for (const std::string& n : Units()) {
      if (n.rfind("u_Ball_", 0) == 0) return Read(n);
    }
    ADD_FAILURE() << "no unit of Ball";
    return std::string();
  };
  BuildBouncingBall();
  CompleteBouncingBall();
  std::string ball = generateBall();
  EXPECT_TRUE(Contains(ball, "// k\r\n"));
  EXPECT_FALSE(Contains(ball, "// kq"));
  EXPECT_FALSE(Contains(Read("common.pas"), "4.25E0"));

  ClassVar<model::TParameter>(ball_, "PL", "kq: double := 0.5;");
  ProjectConstant("g2: double := 4.25;");
  {
    db_.SetDependence(true);
    model::TRestrictBuiltinsScope builtins(false);
    generator::TCancelFlag cancelled;
    cancelled.Set();
    generator::TDelphiGen gen(db_, options_, dir_.Path(), cancelled);
    EXPECT_THROW(gen.Execute(), generator::TGenCancelled);
  }
  EXPECT_EQ(model::TClassReadStore::Current(), nullptr);
  ball = generateBall();
  EXPECT_TRUE(Contains(ball, "// kq"));
  EXPECT_TRUE(Contains(Read("common.pas"), "4.25E0"));

  AddNamed<model::TBChartNode>(*Load<model::TBChart>(Class(ball_)->mainBC)->NL, "Resting");
  ball = generateBall();
  EXPECT_TRUE(Contains(ball, "emBChartNode.Create('Resting'"));
}

// ---- Class units in groups ----------------------------------------------------------------------

// The chain with a subclass of Gain that adds a constant and a state of an anonymous enumeration,
// one instance of it in the test bench: the chain's classes written several to a unit (each
// group unit named after its first class, in the order in which a class follows the classes its
// unit uses; the test bench's unit its own) build and run to the results file of a unit per
// class, byte for byte.
TEST_F(ClassUnitTest, GroupedClassUnitsBuildAndRunToTheSameResults) {
  if (!HaveFpc()) GTEST_SKIP() << "Free Pascal (fpc) not found: the generated units are not compiled";
  BuildChainWithGain3();

  // The generated sources removed, then written again with `grouping`; the results file's bytes.
  auto buildAndRun = [&](std::optional<std::pair<std::size_t, std::size_t>> grouping) {
    Regenerate(grouping);
    fs::remove_all(dir_.File("fpc"));
    EXPECT_EQ(CompileModel(), "");
    EXPECT_FALSE(RunModel().empty());
    return Read("fpc/model.csv");
  };
  const std::string alone = buildAndRun(std::nullopt);
  const std::vector<std::string> ownUnits = Units();
  ASSERT_EQ(ownUnits.size(), 5u);
  ASSERT_GT(alone.size(), 100u);

  struct TCase {
    std::size_t perUnit;
    std::vector<std::string> units;
    std::string first;                  // a group unit of more than one class
    std::vector<std::string> classes;   // the classes it declares, in order
  };
  const std::string tb = ownUnits.back();  // "u__CTestBench_..."
  const TCase cases[] = {
      {2, {"u_Amp2_15.pas", "u_Ramp_1.pas"}, "u_Ramp_1.pas", {"Ramp_1 =", "Gain_8 ="}},
      {4, {"u_Ramp_1.pas"}, "u_Ramp_1.pas", {"Ramp_1 =", "Gain_8 =", "Amp2_15 =", "Gain3_"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("classes per unit " + std::to_string(c.perUnit));
    EXPECT_EQ(buildAndRun(std::pair<std::size_t, std::size_t>{0, c.perUnit}), alone);
    std::vector<std::string> units = c.units;
    units.push_back(tb);
    EXPECT_EQ(Units(), units);
    const std::string group = Read(c.first);
    std::size_t at = 0;
    for (const std::string& cls : c.classes) {
      const std::size_t found = group.find(cls, at);
      EXPECT_NE(found, std::string::npos) << cls << " in\n" << group;
      if (found != std::string::npos) at = found;
    }
    // Units name the group units, never the classes' own, and never themselves.
    for (const std::string& u : Units()) {
      const std::string text = Read(u);
      const std::string uses = text.substr(0, text.find("\r\n;\r\n"));
      EXPECT_FALSE(Contains(uses, "u_Gain_8 ")) << uses;
      EXPECT_FALSE(Contains(uses, "," + u.substr(0, u.size() - 4) + " ")) << uses;
    }
  }
  // Without grouping the units are the golden ones again.
  buildAndRun(std::nullopt);
  EXPECT_EQ(Units(), ownUnits);
  EXPECT_EQ(Read("u_Gain_8.pas"), Golden("chain/u_Gain_8.pas"));
}

// The chain with a subclass of Gain, for models of group units.
class GroupedModelTest : public ClassUnitTest {
 protected:
  void SetUp() override {
    ClassUnitTest::SetUp();
    BuildChainWithGain3();
  }
  // The line (from 1) of `text` at which `part` begins; 0 when it is not there.
  static std::size_t LineOf(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
  }
};

// A model of group units is compiled a unit at a time, each by a compiler run of its own after
// the units it uses and the project file last; a model of a unit per class by one run. The
// results are the same bytes either way.
TEST_F(GroupedModelTest, GroupUnitsAreCompiledEachByARunOfItsOwn) {
  if (!HaveFpc()) GTEST_SKIP() << "Free Pascal (fpc) not found: the generated units are not compiled";
  struct TCase {
    std::optional<std::pair<std::size_t, std::size_t>> grouping;
    std::vector<std::string> runs;  // without the test bench's class unit, added before t__bench
  };
  const TCase cases[] = {
      {std::nullopt, {"model.dpr"}},
      {std::pair<std::size_t, std::size_t>{0, 2},
       {"common.pas", "u_Ramp_1.pas", "u_Amp2_15.pas", "t__bench.pas", "model.dpr"}},
      {std::pair<std::size_t, std::size_t>{0, 4},
       {"common.pas", "u_Ramp_1.pas", "t__bench.pas", "model.dpr"}},
  };
  std::string alone;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.grouping ? "classes per unit " + std::to_string(c.grouping->second)
                            : std::string("a unit per class"));
    Regenerate(c.grouping);
    fs::remove_all(dir_.File("fpc"));
    CopySources();
    ASSERT_EQ(CompileCopied(CountingCompiler()), "");
    std::vector<std::string> runs = c.runs;
    if (c.grouping) {
      const std::vector<std::string> units = Units();
      runs.insert(runs.end() - 2, units.back());  // "u__CTestBench_..."
    }
    EXPECT_EQ(CompilerRuns(), runs);
    EXPECT_FALSE(RunModel().empty());
    const std::string results = Read("fpc/model.csv");
    if (!c.grouping) alone = results;
    ASSERT_GT(alone.size(), 100u);
    EXPECT_EQ(results, alone);
  }

  // The model library: its units are compiled apart as well, and linked into it.
  options_.ModelType = 1;
  Regenerate(std::pair<std::size_t, std::size_t>{0, 2});
  fs::remove_all(dir_.File("fpc"));
  CopySources();
  ASSERT_EQ(CompileCopied(CountingCompiler(), "qxs_hmod.dpr"), "");
  EXPECT_EQ(CompilerRuns(), (std::vector<std::string>{"common.pas", "u_Ramp_1.pas",
                                                      "u_Amp2_15.pas", Units().back(),
                                                      "t__bench.pas", "qxs_hmod.dpr"}));
  EXPECT_TRUE(fs::exists(dir_.File("fpc/libqxs_hmod.so")));
}

// An error in a group unit is reported with its file and line in dcc.log, as the workbench reads
// it; no unit that uses it is compiled and no program is made.
TEST_F(GroupedModelTest, AnErrorInAGroupUnitIsReportedWithItsFileAndLine) {
  if (!HaveFpc()) GTEST_SKIP() << "Free Pascal (fpc) not found: the generated units are not compiled";
  Regenerate(std::pair<std::size_t, std::size_t>{0, 2});
  fs::remove_all(dir_.File("fpc"));
  CopySources();
  const std::string unit = "fpc/u_Amp2_15.pas";
  std::string text = Read(unit);
  const std::size_t line = LineOf(text, "class (emDevice)");
  ASSERT_GT(line, 0u) << text;
  text.replace(text.find("class (emDevice)"), 16, "class (emDevize)");
  std::ofstream(dir_.File(unit), std::ios::binary) << text;

  EXPECT_NE(CompileCopied(CountingCompiler()), "");
  const std::string log = Read("fpc/dcc.log");
  EXPECT_TRUE(Contains(log, "u_Amp2_15.pas(" + std::to_string(line) + ",")) << log;
  EXPECT_TRUE(Contains(log, ") Error: ")) << log;
  EXPECT_EQ(CompilerRuns(), (std::vector<std::string>{"common.pas", "u_Ramp_1.pas",
                                                      "u_Amp2_15.pas"}));
  EXPECT_FALSE(fs::exists(dir_.File("fpc/model")));
}

// A changed model compiled again in the same folder runs as changed, even when its rewritten
// sources keep the time stamps of the sources before: no unit of the earlier build is linked.
TEST_F(GroupedModelTest, AChangedModelRebuiltInItsFolderLinksNoUnitOfTheEarlierBuild) {
  if (!HaveFpc()) GTEST_SKIP() << "Free Pascal (fpc) not found: the generated units are not compiled";
  const TObjId calc = Item(*Class(gain_)->LCF, "Calc");
  const std::optional<std::pair<std::size_t, std::size_t>> groupings[] = {
      std::nullopt, std::pair<std::size_t, std::size_t>{0, 2}};
  for (const auto& grouping : groupings) {
    SCOPED_TRACE(grouping ? "group units" : "a unit per class");
    SetBehaviourText(calc, {"continuous behavior class Calc is", "body", "  y = K*u;", "end Calc;"});
    Regenerate(grouping);
    fs::remove_all(dir_.File("fpc"));
    ASSERT_EQ(CompileModel(), "");
    EXPECT_FALSE(RunModel().empty());
    const std::string before = Read("fpc/model.csv");
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::directory_iterator(dir_.File("fpc")))
      times[e.path().filename().string()] = fs::last_write_time(e.path());

    // The gain doubled; the sources written again get the times of the ones they replace.
    SetBehaviourText(calc, {"continuous behavior class Calc is", "body", "  y = 2*K*u;",
                            "end Calc;"});
    Regenerate(grouping);
    CopySources();
    for (const auto& [name, time] : times) {
      const bool source = name.size() > 4 && (name.substr(name.size() - 4) == ".pas" ||
                                              name.substr(name.size() - 4) == ".dpr");
      if (source && fs::exists(dir_.File("fpc/" + name)))
        fs::last_write_time(dir_.File("fpc/" + name), time);
    }
    ASSERT_EQ(CompileCopied(), "");
    EXPECT_FALSE(RunModel().empty());
    const std::string again = Read("fpc/model.csv");

    fs::remove_all(dir_.File("fpc"));
    ASSERT_EQ(CompileModel(), "");
    EXPECT_FALSE(RunModel().empty());
    const std::string fresh = Read("fpc/model.csv");
    EXPECT_NE(fresh, before);
    EXPECT_TRUE(again == fresh) << (again == before ? "the units of the earlier build were linked"
                                                    : "the results differ from a fresh build's");
  }
}

// By default a model keeps a unit per class up to kGroupUnitsFrom class units; one more and its
// classes go kClassesPerUnit to a unit, the test bench's unit still its own.
TEST_F(ClassUnitTest, ModelsOfManyClassesAreGroupedByDefault) {
  const std::size_t from = generator::kGroupUnitsFrom, per = generator::kClassesPerUnit;
  std::size_t classes = 0;
  auto addClasses = [&](std::size_t count) {
    for (; classes < count; ++classes) {
      const std::string name = "K" + std::to_string(classes);
      const TObjId cls = AddDeviceClass(name);
      ClassVar<model::TParameter>(cls, "PL", "a: double := 1.0;");
      AddInstance(db_.PrjH->RootClass, "k" + std::to_string(classes), cls);
    }
  };
  // The test bench counts as a class unit.
  addClasses(from - 1);
  ASSERT_EQ(Generate(), "");
  EXPECT_EQ(Units().size(), from);
  for (const std::string& n : Units()) fs::remove(dir_.File(n));
  addClasses(from);
  ASSERT_EQ(Generate(), "");
  const std::vector<std::string> units = Units();
  EXPECT_EQ(units.size(), (from + per - 1) / per + 1);
  ASSERT_EQ(units.back().rfind("u__CTestBench_", 0), 0u);
  EXPECT_TRUE(Contains(Read("t__bench.pas"), units.back().substr(0, units.back().size() - 4) + ";"));
  EXPECT_TRUE(Contains(Read(units.back()), ",u_K0_")) << "the test bench names the first group";
}
