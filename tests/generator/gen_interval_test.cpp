// The interval form of watched relations: the bound of each relation the generator can bound
// (numbers, variables, operators, built-ins, conditional expressions, user functions made of
// returns and ifs, outputs computed by formulas, states and outputs only actions write) printed
// beside its function and registered with its transition, none for a relation reading something
// it cannot bound; the twins of user functions in common.pas; and every printed form through the
// Pascal compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/generator/gen_fixture.h"
#include "tests/runtime/model_results.h"

namespace {

using core::TObjId;
using qxtest::GenTest;
using qxtest::Quoted;
using qxtest::Shell;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The line of `text` starting (after blanks) with `head`; empty for none.
std::string LineStarting(const std::string& text, const std::string& head) {
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    const std::size_t begin = text.rfind('\n', at) + 1;
    if (text.find_first_not_of(' ', begin) != at) continue;
    return text.substr(at, text.find_first_of("\r\n", at) - at);
  }
  return {};
}

// The statement giving Result in the body of `fn` ("<class>.<name>", after the functions nested
// in it); empty when it is missing.
std::string ResultOf(const std::string& text, const std::string& fn) {
  const std::size_t at = text.find("function " + fn + ": TIv;");
  if (at == std::string::npos) return {};
  const std::size_t end = text.find("_b};", at);
  const std::size_t last = text.rfind("Result:=", end);
  if (last == std::string::npos || last < at) return {};
  return LineStarting(text.substr(last, end - last), "Result:=");
}

class IntervalTest : public GenTest {
 protected:
  // The bouncing ball with four project functions: a dead zone made of if/elsif/else, a
  // function calling it, one returning from inside a loop and one calling itself.
  void Build() {
    BuildBouncingBall();
    AddProjectFunction("dz", {{"u", 1}, {"b", 1}}, 1, {},
                       "if u > b then return u - b; elsif u < -b then return u + b; "
                       "else return 0.0; end if;");
    AddProjectFunction("ramp", {{"u", 1}}, 1, {},
                       "if u < 0.0 then return 0.0; end if; return dz(u, 1.0)*2.0;");
    AddProjectFunction("count", {{"u", 1}}, 1, {{"s", 1}},
                       "s := 1.0; while u > s loop return s; end loop; return u;");
    AddProjectFunction("again", {{"u", 1}}, 1, {},
                       "if u > 1.0 then return again(u - 1.0); else return u; end if;");
    CompleteBouncingBall();
    chart_ = Class(ball_)->mainBC;
    flying_ = Item(*Load<model::TBChart>(chart_)->NL, "Flying");
  }
  void When(const std::string& condition) {
    SetTransition(ball_, chart_, "Bounce", flying_, flying_, condition);
  }
  TObjId chart_ = core::NilObjId, flying_ = core::NilObjId;
};

// Each relation of a condition the bounds can follow gets its interval function, declared in the
// chart class, written beside the relation's function and registered after the relations are
// added; the others get none and are left to sampling.
TEST_F(IntervalTest, RelationsArePrintedInIntervalFormOrLeftToSampling) {
  struct TCase {
    const char* when;
    std::vector<std::string> bounds;  // per relation, its Result statement; "" none
  };
  const TCase cases[] = {
      {"(y <= 0.0) and (v < 0.0)",
       {"Result:=(IvVar(_Ball_16.y_18))-(Iv(0.0E0,0.0E0));",
        "Result:=(IvVar(_Ball_16.v_20))-(Iv(0.0E0,0.0E0));"}},
      {"sin(y)*exp(-v) > k/2.5 + TIME",
       {"Result:=((IvSin(IvVar(_Ball_16.y_18))*IvExp((-IvVar(_Ball_16.v_20)))))-"
        "(((IvVar(_Ball_16.k_17)/Iv(2.5E0,2.5E0))+IvTime));"}},
      {"y**2 + abs(v)**0.5 >= pi*n",
       {"Result:=((IvPowI(IvVar(_Ball_16.y_18),2)+IvPow(IvAbs(IvVar(_Ball_16.v_20)),"
        "Iv(0.5E0,0.5E0))))-((Iv(d_Pi,d_Pi)*IvHeld(_Ball_16.n_21)));",
        "Result:=IvVar(_Ball_16.v_20);"}},
      {"min(y, v, g) < 1",
       {"Result:=(IvMin(IvMin(IvVar(_Ball_16.y_18),IvVar(_Ball_16.v_20)),Iv(g_1,g_1)))-"
        "(Iv(1,1));",
        "Result:=(IvVar(_Ball_16.y_18))-(IvVar(_Ball_16.v_20));",
        "Result:=(IvVar(_Ball_16.y_18))-(Iv(g_1,g_1));",
        "Result:=(IvVar(_Ball_16.v_20))-(Iv(g_1,g_1));"}},
      {"dz(y, 1.0) > ramp(v)",
       {"Result:=(dz_3_iv(IvVar(_Ball_16.y_18),Iv(1.0E0,1.0E0)))-(ramp_4_iv(IvVar(_Ball_16.v_20)))"
        ";"}},
      // What the bounds cannot follow: a function with a loop or calling itself, a local
      // routine's assignment (energy), integer division, a random number; the relation beside
      // it keeps its bound.
      {"count(y) > 1.0 or again(v) > 1.0 or energy(y, v) > 1.0 or y > v",
       {"", "", "", "Result:=(IvVar(_Ball_16.y_18))-(IvVar(_Ball_16.v_20));"}},
      {"n div 2 > 1 or y > uniform(0.0, 1.0)", {"", ""}},
  };
  Build();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.when);
    When(c.when);
    ASSERT_EQ(Generate(), "");
    const std::string ball = Read("u_Ball_16.pas");
    EXPECT_TRUE(Contains(LineStarting(ball, ",em_glob"), "em_interval")) << ball;
    const std::size_t added = ball.rfind("Bounce_25.AddCrossing(");
    ASSERT_NE(added, std::string::npos) << ball;
    for (std::size_t k = 0; k < c.bounds.size(); ++k) {
      SCOPED_TRACE("relation " + std::to_string(k + 1));
      const std::string fn = "Bounce_25when_c" + std::to_string(k + 1);
      const std::string reg = LineStarting(
          ball, "Bounce_25.SetCrossingBound(0," + std::to_string(k + 1) + ",self." + fn + "_b);");
      EXPECT_EQ(ResultOf(ball, "__Ball_16." + fn + "_b"), c.bounds[k]) << ball;
      if (c.bounds[k].empty()) {
        EXPECT_EQ(reg, "");
        EXPECT_FALSE(Contains(ball, "function " + fn + "_b: TIv;"));
      } else {
        EXPECT_NE(reg, "");
        EXPECT_GT(ball.find(reg), added);
        EXPECT_TRUE(Contains(ball, "      function " + fn + "_b: TIv;"));
      }
    }
  }
}

// A user function made of returns and ifs has a twin in common.pas that computes its bound (an if
// without else going on with what follows, calls of other functions through their twins); one
// with assignments or loops, or calling itself, has none.
TEST_F(IntervalTest, UserFunctionsOfReturnsAndIfsHaveIntervalTwins) {
  Build();
  ASSERT_EQ(Generate(), "");
  const std::string common = Read("common.pas");
  EXPECT_TRUE(Contains(common, "uses WinTypes, WinProcs, SysUtils, qx_pdf, em_glob, em_interval;"));
  EXPECT_EQ(LineStarting(common, "function dz_3_iv"),
            "function dz_3_iv(const u_10: TIv; const b_11: TIv): TIv;");
  const std::string twins[][2] = {
      {"dz_3_iv",
       "Result:=IvIf(IvGreater(u_10,b_11),(u_10-b_11),IvIf(IvLess(u_10,(-b_11)),(u_10+b_11),"
       "Iv(0.0E0,0.0E0)));"},
      {"ramp_4_iv",
       "Result:=IvIf(IvLess(u_12,Iv(0.0E0,0.0E0)),Iv(0.0E0,0.0E0),"
       "(dz_3_iv(u_12,Iv(1.0E0,1.0E0))*Iv(2.0E0,2.0E0)));"},
  };
  for (const auto& [name, result] : twins) {
    SCOPED_TRACE(name);
    const std::size_t at = common.find("implementation");
    ASSERT_NE(at, std::string::npos);
    const std::size_t body = common.find("function " + name + "(", at);
    ASSERT_NE(body, std::string::npos) << common;
    EXPECT_EQ(LineStarting(common.substr(body), "Result:="), result);
  }
  for (const char* none : {"energy_2", "count_5", "again_6"}) {
    SCOPED_TRACE(none);
    EXPECT_TRUE(Contains(common, std::string("function  ") + none + "("));
    EXPECT_FALSE(Contains(common, std::string(none) + "_iv")) << common;
  }
  // A project whose functions have no twin keeps its uses list.
  EXPECT_FALSE(Contains(Golden("bouncing/common.pas"), "em_interval"));
}

// An output computed by a formula is bounded through that formula while the behaviour holding
// it is the one its device does; elsewhere its read is the run-time's (IvVar). A formula
// reading another follows it; a formula calling what cannot be bounded leaves the read to IvVar.
TEST_F(IntervalTest, OutputsOfFormulasAreBoundedThroughTheirFormulas) {
  Build();
  auto c = Class(ball_);
  ClassVar<model::TOutput>(ball_, "OL", "En2: double := 0.0;");
  SetBehaviourText(
      Item(*c->LCF, "Fly"),
      {"continuous behavior class Fly is", "body", "  d( y )/dt = v;", "  d( v )/dt = -g;",
       "  En = (if v > 0.0 and not (y < 1.0) then dz(y, 2.0) else -y) + v;",
       "  En2 = sin(En)*count(y);", "end Fly;"});
  When("En > 2.0 or En2 < 0.0");
  ASSERT_EQ(Generate(), "");
  const std::string ball = Read("u_Ball_16.pas");
  EXPECT_EQ(ResultOf(ball, "__Ball_16.Bounce_26when_c1_b"), "Result:=(_En_19_f)-(Iv(2.0E0,2.0E0));")
      << ball;
  EXPECT_EQ(ResultOf(ball, "__Ball_16.Bounce_26when_c2_b"),
            "Result:=(IvVar(_Ball_16.En2_20))-(Iv(0.0E0,0.0E0));")
      << ball;
  const std::size_t fn = ball.find("function __Ball_16.Bounce_26when_c1_b: TIv;");
  ASSERT_NE(fn, std::string::npos);
  const std::string body = ball.substr(fn, ball.find("end {Bounce_26when_c1_b};", fn) - fn);
  EXPECT_TRUE(Contains(body, "function _En_19_f: TIv;")) << body;
  // The variable is read only where no formula holds (a read tells the run "unknown").
  EXPECT_GT(body.find("Result:=IvVar(_Ball_16.En_19);"), body.find("if B.ClassType=")) << body;
  EXPECT_TRUE(Contains(body, "C:=_Ball_16._mainBC;")) << body;
  EXPECT_EQ(LineStarting(body, "if B.ClassType="),
            "if B.ClassType=Fly_23 then exit((IvIf(IvAnd(IvGreater(IvVar(_Ball_16.v_21),"
            "Iv(0.0E0,0.0E0)),IvNot(IvLess(IvVar(_Ball_16.y_18),Iv(1.0E0,1.0E0)))),"
            "dz_3_iv(IvVar(_Ball_16.y_18),Iv(2.0E0,2.0E0)),(-IvVar(_Ball_16.y_18)))+"
            "IvVar(_Ball_16.v_21)));")
      << body;
  // The formula that cannot be bounded (count has a loop) leaves no function behind.
  const std::size_t fn2 = ball.find("function __Ball_16.Bounce_26when_c2_b: TIv;");
  ASSERT_NE(fn2, std::string::npos);
  EXPECT_EQ(ball.substr(fn2, ball.find("end {Bounce_26when_c2_b};", fn2) - fn2).find("_f: TIv"),
            std::string::npos);
}

// A state or output that only actions write keeps its value inside a step and is read as that
// value (IvHeld); one that a differential equation integrates, an algebraic equation finds, a
// formula computes (in any behaviour, acting or not) or a link of its class's structure feeds is
// not. A parameter stays the run-time's (IvVar), which reads its value.
TEST_F(IntervalTest, ValuesOnlyActionsWriteAreReadAsHeld) {
  Build();
  ClassVar<model::TState>(ball_, "SL", "m: double := 0.0;");
  ClassVar<model::TState>(ball_, "SL", "q: double := 0.0;");
  ClassVar<model::TOutput>(ball_, "OL", "z: double := 0.0;");
  ClassVar<model::TState>(ball_, "SL", "lim: double := 1.0;");
  ClassVar<model::TOutput>(ball_, "OL", "top: double := 1.0;");
  AddBehaviour(ball_, {"continuous behavior class Rest is", "body", "  d( q )/dt = 1.0;",
                       "  0 = m - y;", "  find m;", "end Rest;"});
  AddBehaviour(ball_,
               {"continuous behavior class Other is", "body", "  z = 2.0*v;", "end Other;"});
  struct TCase {
    const char* when;
    const char* bound;
  };
  const TCase cases[] = {
      {"n < 3", "Result:=(IvHeld(_Ball_16.n_23))-(Iv(3,3));"},
      {"y > lim", "Result:=(IvVar(_Ball_16.y_18))-(IvHeld(_Ball_16.lim_26));"},
      {"y > top*k",
       "Result:=(IvVar(_Ball_16.y_18))-((IvHeld(_Ball_16.top_21)*IvVar(_Ball_16.k_17)));"},
      {"m > q", "Result:=(IvVar(_Ball_16.m_24))-(IvVar(_Ball_16.q_25));"},
      {"z > 1.0", "Result:=(_z_20_f)-(Iv(1.0E0,1.0E0));"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.when);
    When(c.when);
    ASSERT_EQ(Generate(), "");
    const std::string ball = Read("u_Ball_16.pas");
    const std::size_t at = ball.find("when_c1_b: TIv;", ball.find("implementation"));
    ASSERT_NE(at, std::string::npos) << ball;
    const std::size_t head = ball.rfind("function __Ball_16.", at);
    ASSERT_NE(head, std::string::npos) << ball;
    EXPECT_EQ(ResultOf(ball, ball.substr(head + 9, at + 9 - head - 9)), c.bound) << ball;
  }
}

// An output of a class that a link of its own structure feeds from inside is not held; a state
// beside it that only actions write is.
TEST_F(IntervalTest, AnOutputALinkFeedsIsNotHeld) {
  BuildChain();
  CompleteChain();
  ClassVar<model::TState>(amp_, "SL", "cnt: double := 0.0;");
  const TObjId chart = AddMainChart(amp_, {"Run"}, {"Start", "Watch"});
  const TObjId run = Item(*Load<model::TBChart>(chart)->NL, "Run");
  SetTransition(amp_, chart, "Start", InitNode(chart), run);
  SetTransition(amp_, chart, "Watch", run, run, "outp > cnt", "cnt := cnt + 1.0;");
  ASSERT_EQ(Generate(), "");
  std::string amp;
  for (const std::string& n : OutputFiles())
    if (n.rfind("u_Amp2", 0) == 0) amp = Read(n);
  ASSERT_FALSE(amp.empty());
  const std::size_t at = amp.find("when_c1_b: TIv;", amp.find("implementation"));
  ASSERT_NE(at, std::string::npos) << amp;
  const std::string result = LineStarting(amp.substr(at), "Result:=");
  EXPECT_EQ(result.rfind("Result:=(IvVar(_Amp2_", 0), 0u) << result;
  EXPECT_TRUE(Contains(result, ".outp_")) << result;
  EXPECT_TRUE(Contains(result, ")-(IvHeld(_Amp2_")) << result;
  EXPECT_TRUE(Contains(result, ".cnt_")) << result;
}

// A routine of a class made of returns and ifs, and one local to a chart, get twins beside them
// (methods of the device class and of the chart class), which the bounds of the chart's relations
// call; a routine of the class with a loop gets none, and its relation is left to sampling.
TEST_F(IntervalTest, RoutinesOfAClassAndOfAChartHaveTwins) {
  Build();
  auto routine = [&](core::TqxbList& list, const std::string& name, const std::string& body) {
    const TObjId id = AddNamed<model::TFunction>(list, name);
    auto fun = Load<model::TFunction>(id);
    AddVar<model::TFParam>(*fun->FParams, "u", 1);
    fun->ResultType = 1;
    fun->Store();
    CompileBody(*fun, body);
  };
  routine(*Class(ball_)->Functions, "half", "if u > 1.0 then return u/2.0; else return u; end if;");
  routine(*Class(ball_)->Functions, "lp", "while u > 1.0 loop return u; end loop; return 0.0;");
  routine(*Load<model::TBChart>(chart_)->LocalFuns, "plus", "return u + 1.0;");
  When("half(y) > plus(v) or lp(y) > 1.0");
  ASSERT_EQ(Generate(), "");
  const std::string ball = Read("u_Ball_16.pas");
  auto has = [&](const std::string& pattern) {
    return std::regex_search(ball, std::regex(pattern));
  };
  EXPECT_TRUE(has("function Bounce_[0-9]+when_c1_b: TIv;")) << ball;
  EXPECT_FALSE(has("function Bounce_[0-9]+when_c2_b: TIv;")) << ball;
  EXPECT_TRUE(has("Result:=\\(_Ball_16\\.half_[0-9]+_iv\\(IvVar\\(_Ball_16\\.y_18\\)\\)\\)-"
                  "\\(plus_[0-9]+_iv\\(IvVar\\(_Ball_16\\.v_[0-9]+\\)\\)\\);"))
      << ball;
  EXPECT_TRUE(has("function half_[0-9]+_iv\\(const u_[0-9]+: TIv\\): TIv;")) << ball;
  EXPECT_TRUE(has("function Ball_16\\.half_[0-9]+_iv\\(const u_[0-9]+: TIv\\): TIv;")) << ball;
  EXPECT_TRUE(has("Result:=IvIf\\(IvGreater\\(u_([0-9]+),Iv\\(1\\.0E0,1\\.0E0\\)\\),"
                  "\\(u_\\1/Iv\\(2\\.0E0,2\\.0E0\\)\\),u_\\1\\);"))
      << ball;
  EXPECT_TRUE(has("function __Ball_16\\.plus_[0-9]+_iv\\(const u_[0-9]+: TIv\\): TIv;")) << ball;
  EXPECT_FALSE(has("lp_[0-9]+_iv")) << ball;
}

// Every form the interval printer writes, and the twins and formula functions, pass the Pascal
// compiler against the run-time units, and the model runs with its relations bounded.
TEST_F(IntervalTest, EveryPrintedFormPassesThePascalCompilerAndRuns) {
  if (!qxtest::FpcFound(QX_FPC)) GTEST_SKIP() << "Free Pascal (fpc) not found: nothing compiled";
  Build();
  SetBehaviourText(
      Item(*Class(ball_)->LCF, "Fly"),
      {"continuous behavior class Fly is", "body", "  d( y )/dt = v;", "  d( v )/dt = -g;",
       "  En = (if v > 0.0 and not (y < 1.0) or false then dz(y, 2.0) else -y) + v;", "end Fly;"});
  When(
      "y <= 0.0 and v < 0.0 or sin(y)*exp(-v) > k/2.5 + TIME + 100.0 or "
      "y**2 + abs(v)**0.5 >= pi*n + 1000.0 or min(y, v, g) > 100.0 or "
      "dz(y, 1.0) > ramp(v) + 100.0 or En > 200.0 or "
      "tg(y/100.0) + ctg(1.0 + y/100.0) + arcsin(y/100.0) + arccos(v/100.0) + arctg(y) + "
      "sh(y/10.0) + ch(v/10.0) + th(y) + arsh(y) + arch(1.0 + abs(v)) + arth(y/100.0) + "
      "ln(1.0 + abs(v)) + lg(1.0 + abs(y)) + sqrt(abs(v)) + sign(y) + deg(y) + rad(v) + "
      "abs(y)**k + (1.0 + abs(y))**(-3) + n/2 > max(y, 1.0e9, v)");
  ASSERT_EQ(Generate(), "");
  const std::string ball = Read("u_Ball_16.pas");
  // Every watched function of the condition is bounded, the powers by a negative whole number
  // among them.
  int relations = 0, bounds = 0;
  for (std::size_t at = ball.find("when_c"); at != std::string::npos;
       at = ball.find("when_c", at + 1)) {
    const std::size_t end = ball.find_first_of("\r\n", at);
    const std::string line = ball.substr(at, end - at);
    if (line.find(": double;") != std::string::npos) ++relations;
    if (line.find("_b: TIv;") != std::string::npos) ++bounds;
  }
  EXPECT_GE(relations, 2 * 20);  // declared and written
  EXPECT_EQ(bounds, relations) << ball;
  EXPECT_TRUE(Contains(ball, ",-3)")) << ball;
  const std::filesystem::path dir = dir_.File("fpc");
  std::filesystem::create_directories(dir);
  for (const std::string& n : OutputFiles()) {
    if (n.size() > 4 && (n.substr(n.size() - 4) == ".pas" || n.substr(n.size() - 4) == ".dpr"))
      std::filesystem::copy_file(dir_.File(n), dir / n);
  }
  const std::string build = std::filesystem::path(QX_UNITS_DIR).parent_path().string();
  ASSERT_EQ(Shell(Quoted(QX_FPC_MODEL) + " " + Quoted(build) + " " + Quoted(dir.string()) +
                  " model.dpr >" + Quoted((dir / "fpc.log").string()) + " 2>&1"),
            0)
      << Read("fpc/fpc.log");
  std::ofstream(dir / "model.ini") << "EndTime=3\n";
  EXPECT_EQ(Shell("cd " + Quoted(dir.string()) + " && ./model >out.txt 2>err.txt"), 0)
      << Read("fpc/err.txt");
}

}  // namespace
