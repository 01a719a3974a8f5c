// Continuous behaviours and behaviour charts read by qxlc: the two sample projects of the demo
// folder compiled by the real program and their behaviours walked; a project with local states
// and functions, every kind of transition event, unnamed transitions and redefinitions in a
// subclass; the refused inputs with their exact messages and places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/records/qxp.h"
#include "tests/compiler/compiler_files.h"
#include "tests/compiler/qxl_project.h"

namespace qxtest {
namespace {

class QxlBehaviorsTest : public QxlProjectTest {};

std::string DemoText(const std::string& name) {
  return ReadBytes(std::string(QX_DEMO_DIR) + "/" + name);
}

// The walk of one compiled project with the questions these tests ask of behaviours.
class TBehaviorWalk : public TProjectWalk {
 public:
  using TProjectWalk::TProjectWalk;

  // The item of `list` named `name`, loaded as T.
  template <class T>
  core::TQXBPtr<T> Item(const core::TqxbList& list, const std::string& name) {
    for (auto& item : Items<T>(list)) {
      if (item->Name->Value == name) return std::move(item);
    }
    ADD_FAILURE() << "no item " << name;
    return {};
  }
  // The kinds of a continuous behaviour's equations, in order ("DDF").
  std::string Kinds(model::TCFunction& behavior) {
    std::string kinds;
    for (const auto& eq : Items<model::TEquation>(*behavior.Equations)) kinds += eq->Kind;
    return kinds;
  }
  // The names of its unknowns.
  Strings Unknowns(model::TCFunction& behavior) {
    return Names<model::TPhaseVar>(*behavior.Unknowns);
  }
  core::TQXBPtr<model::TBChart> MainChart(const std::string& cls) {
    return Load<model::TBChart>(Class(cls)->mainBC);
  }
  // A transition as "name: source -> target".
  std::string Ends(model::TTransition& t) {
    return t.Name->Value + ": " + NameOf(t.Source) + " -> " + NameOf(t.Target);
  }
};

TEST_F(QxlBehaviorsTest, BouncingBallSampleCompiles) {
  ASSERT_EQ(Compile(DemoText("bouncing.qxl")), 0) << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto ball = w.Class("Ball");
  EXPECT_EQ(w.Names<model::TCFunction>(*ball->LCF), (Strings{"Fly"}));
  auto fly = w.Item<model::TCFunction>(*ball->LCF, "Fly");
  EXPECT_EQ(fly->Comment->Lines, (Strings{"free flight"}));
  EXPECT_EQ(w.Kinds(*fly), "DDF");
  Strings lefts;
  for (const auto& eq : w.Items<model::TEquation>(*fly->Equations))
    lefts.push_back(w.NameOf(eq->LeftPart));
  EXPECT_EQ(lefts, (Strings{"y", "v", "En"}));
  EXPECT_TRUE(w.Unknowns(*fly).empty());

  auto chart = w.MainChart("Ball");
  EXPECT_EQ(chart->Name->Value, "main");
  EXPECT_TRUE(w.Items<model::TBChart>(*ball->LBC).empty());
  EXPECT_EQ(w.Names<model::TBChartNode>(*chart->NL), (Strings{"Flying"}));
  EXPECT_EQ(w.Item<model::TBChartNode>(*chart->NL, "Flying")->DoBehavior, fly->Id());
  std::vector<std::string> ends;
  for (const auto& t : w.Items<model::TTransition>(*chart->Transitions)) ends.push_back(w.Ends(*t));
  EXPECT_EQ(ends, (Strings{"Start: Init -> Flying", "Bounce: Flying -> Flying"}));
  auto bounce = w.Item<model::TTransition>(*chart->Transitions, "Bounce");
  EXPECT_FALSE(core::IsNilObjId(bounce->When));
  EXPECT_TRUE(core::IsNilObjId(bounce->Guard));
  EXPECT_TRUE(core::IsNilObjId(bounce->After));
  EXPECT_EQ(bounce->Actions->Count(), 2);
  EXPECT_EQ(bounce->Attr, 0);
}

TEST_F(QxlBehaviorsTest, ChainSampleCompiles) {
  ASSERT_EQ(Compile(DemoText("chain.qxl")), 0) << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto calc = w.Item<model::TCFunction>(*w.Class("Gain")->LCF, "Calc");
  EXPECT_EQ(w.Kinds(*calc), "F");
  auto gen = w.Item<model::TCFunction>(*w.Class("Ramp")->LCF, "Gen");
  EXPECT_EQ(w.Kinds(*gen), "DA");
  EXPECT_EQ(w.Unknowns(*gen), (Strings{"s"}));
  for (const auto& [cls, behavior] :
       {std::pair{"Gain", calc->Id()}, std::pair{"Ramp", gen->Id()}}) {
    SCOPED_TRACE(cls);
    auto chart = w.MainChart(cls);
    EXPECT_EQ(w.Names<model::TBChartNode>(*chart->NL), (Strings{"Running"}));
    EXPECT_EQ(w.Item<model::TBChartNode>(*chart->NL, "Running")->DoBehavior, behavior);
    auto start = w.Item<model::TTransition>(*chart->Transitions, "Start");
    EXPECT_EQ(w.Ends(*start), "Start: Init -> Running");
  }
  // A class without a chart statement keeps the empty main chart its statement made.
  EXPECT_EQ(w.MainChart("Amp2")->NL->Count(), 0);
}

// The lines of a generated unit without those of the diagrams' layout (points and sizes).
Strings WithoutLayout(const std::string& text) {
  Strings lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Points are written "Point(x,y)" in a list, else field by field ("<point>.X:=x; ...").
    if (line.find("Point(") == std::string::npos && line.find(".X:=") == std::string::npos &&
        line.find("_HC:=") == std::string::npos) {
      // A piece of the test bench's structure text: its instances' classes and names, not
      // their places.
      static const std::regex kPlace("(I[0-9]+,[0-9]+:[A-Za-z0-9_]*)[-0-9,]*;");
      lines.push_back(std::regex_replace(line, kPlace, "$1;"));
    }
  }
  return lines;
}

// The generator on the compiled sample writes the units of the model-layer fixture of the same
// model (tests/generator): the same names, counters, equations, chart and routines. Only the
// layout differs (no layout file here: the automatic layout places everything).
TEST_F(QxlBehaviorsTest, GeneratorOnTheCompiledBouncingBallWritesTheGoldenUnits) {
  ASSERT_EQ(Compile(DemoText("bouncing.qxl")), 0) << Err();
  const std::string cmd =
      "cd '" + dir_.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY QX_BATCH=1 QX_CONFIG_HOME='" +
      dir_.File("cfg") + "' QX_SYS='" + std::filesystem::path(QX_LIB_DIR).parent_path().string() +
      "' " + QX_GEN_PROGRAM + " p.qxl.qxb no 2> '" + dir_.File("err.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << Err();
  const std::string golden = std::string(QX_GOLDEN_DIR) + "/bouncing";
  std::set<std::string> written = Files();
  written.erase("p.qxl");
  written.erase("p.qxl.qxb");
  EXPECT_EQ(written, FolderNames(golden));
  for (const std::string& name : FolderNames(golden)) {
    SCOPED_TRACE(name);
    const std::string expected = ReadBytes(golden + "/" + name);
    EXPECT_EQ(WithoutLayout(ReadBytes(dir_.File(name))), WithoutLayout(expected));
  }
}

// Local states and functions of behaviours (a main chart's too), every transition event,
// unnamed transitions, a chart extending its superclass's chart, and redefinitions.
const char* const kCharts = R"(project P is
  device class Base is
    input
      sig: signal(a: double);
    output
      y: double := 0;
    state
      x: double := 0;
    behavior
      continuous behavior class Move is
        -- moves x
      state
        w: double := 1;
      function half(q: double) return double is
      begin
        return q/2;
      end half;
      body
        d( x )/dt = half(w);
        y = x;
      end Move;
      bchart class main extends super.main is
      state
        cnt: integer := 3;
      body
        initial node Idle do Move
          entry actions {cnt := cnt + 1;}
          exit  actions {
            if cnt > 2 then
              x := 0;
            end if;
          }
        ;
        node Busy;
        transition from Idle to Busy after 1.5;
        transition from Busy to Idle when sig
          actions {x := sig.a;};
        transition Back from Busy to Idle guard x > 2;
      end main;
      bchart class Aux is
      body
        node A;
        transition T1 from A to A when x > 1;
      end Aux;
  end Base;

  device class Sub extends Base is
    behavior
      bchart class Aux extends super.Aux is
      body
        override node A;
        override transition T1 guard x > 3;
        transition from A to A;
      end Aux;
      bchart class main extends super.main is
      body
        override node Init;
        override node Idle exit actions {x := 1;};
      end main;
  end Sub;
end P;
)";

TEST_F(QxlBehaviorsTest, ChartsWithEventsLocalsAndRedefinitions) {
  ASSERT_EQ(Compile(kCharts), 0) << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto base = w.Class("Base");
  auto move = w.Item<model::TCFunction>(*base->LCF, "Move");
  EXPECT_EQ(move->Comment->Lines, (Strings{"moves x"}));
  EXPECT_EQ(w.Names<model::TState>(*move->LocalVars), (Strings{"w"}));
  EXPECT_EQ(w.Text(w.Items<model::TState>(*move->LocalVars)[0]->InitValue), "1");
  EXPECT_EQ(w.Names<model::TFunction>(*move->LocalFuns), (Strings{"half"}));
  EXPECT_GT(w.Items<model::TFunction>(*move->LocalFuns)[0]->Body->Count(), 0);
  EXPECT_EQ(w.Kinds(*move), "DF");

  // The main chart: its local state with its value, nodes with actions, events.
  auto main = w.MainChart("Base");
  EXPECT_EQ(w.Names<model::TState>(*main->LocalVars), (Strings{"cnt"}));
  EXPECT_EQ(w.Text(w.Items<model::TState>(*main->LocalVars)[0]->InitValue), "3");
  EXPECT_EQ(w.Names<model::TBChartNode>(*main->NL), (Strings{"Idle", "Busy"}));
  auto idle = w.Item<model::TBChartNode>(*main->NL, "Idle");
  EXPECT_EQ(main->InitNode, idle->Id());
  EXPECT_EQ(idle->DoBehavior, move->Id());
  EXPECT_EQ(idle->EntryActions->Count(), 1);
  EXPECT_EQ(idle->ExitActions->Count(), 1);
  EXPECT_EQ(idle->Attr, 0);
  std::vector<std::string> ends;
  for (const auto& t : w.Items<model::TTransition>(*main->Transitions)) ends.push_back(w.Ends(*t));
  EXPECT_EQ(ends, (Strings{"Tr_1: Idle -> Busy", "Tr_2: Busy -> Idle", "Back: Busy -> Idle"}));
  auto tr1 = w.Item<model::TTransition>(*main->Transitions, "Tr_1");
  EXPECT_EQ(w.Text(tr1->After), "1.5");
  // A signal event: the signal referred to, no condition, its parameter usable in the actions.
  auto tr2 = w.Item<model::TTransition>(*main->Transitions, "Tr_2");
  EXPECT_EQ(tr2->WhenSignal, w.Item<model::TInput>(*base->IL, "sig")->Id());
  EXPECT_TRUE(core::IsNilObjId(tr2->When));
  EXPECT_EQ(tr2->Actions->Count(), 1);
  EXPECT_FALSE(core::IsNilObjId(w.Item<model::TTransition>(*main->Transitions, "Back")->Guard));

  // A chart extending the superclass's chart of that name, with redefinitions.
  auto sub = w.Class("Sub");
  auto baseAux = w.Item<model::TBChart>(*base->LBC, "Aux");
  auto aux = w.Item<model::TBChart>(*sub->LBC, "Aux");
  EXPECT_EQ(aux->Ancestor, baseAux->Id());
  auto a = w.Item<model::TBChartNode>(*aux->NL, "A");
  EXPECT_EQ(a->Attr, model::atOverride);
  EXPECT_EQ(a->Ancestor, w.Item<model::TBChartNode>(*baseAux->NL, "A")->Id());
  auto t1 = w.Item<model::TTransition>(*aux->Transitions, "T1");
  EXPECT_EQ(t1->Attr, model::atGuard);
  EXPECT_EQ(t1->Ancestor, w.Item<model::TTransition>(*baseAux->Transitions, "T1")->Id());
  // An unnamed transition is numbered among the chart's own.
  EXPECT_EQ(w.Names<model::TTransition>(*aux->Transitions), (Strings{"T1", "Tr_2"}));

  // The subclass's main chart: "Init" of the system library's root class redefined without
  // items becomes the initial node; "Idle" redefines its exit actions only.
  auto subMain = w.MainChart("Sub");
  auto init = w.Item<model::TBChartNode>(*subMain->NL, "Init");
  EXPECT_EQ(init->Attr, model::atOverride);
  EXPECT_EQ(subMain->InitNode, init->Id());
  EXPECT_EQ(w.NameOf(init->Ancestor), "Init");
  auto subIdle = w.Item<model::TBChartNode>(*subMain->NL, "Idle");
  EXPECT_EQ(subIdle->Attr, model::atExit);
  EXPECT_EQ(subIdle->Ancestor, idle->Id());
  EXPECT_EQ(subIdle->ExitActions->Count(), 1);
}

// A transition without a name takes "Tr_" and the next number not yet used in its chart, its
// inherited transitions included: two transitions never share a name.
TEST_F(QxlBehaviorsTest, UnnamedTransitionsSkipTheNamesInUse) {
  ASSERT_EQ(Compile(Project(R"(  device class Base is
    behavior
      bchart class Aux is
      body
        node A;
        transition Tr_2 from A to A;
        transition from A to A;
      end Aux;
  end Base;
  device class Sub extends Base is
    behavior
      bchart class Aux extends super.Aux is
      body
        transition from A to A;
        transition from A to A;
      end Aux;
  end Sub;
)")),
            0)
      << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto base = w.Class("Base");
  auto sub = w.Class("Sub");
  EXPECT_EQ(w.Names<model::TTransition>(*w.Item<model::TBChart>(*base->LBC, "Aux")->Transitions),
            (Strings{"Tr_2", "Tr_3"}));
  EXPECT_EQ(w.Names<model::TTransition>(*w.Item<model::TBChart>(*sub->LBC, "Aux")->Transitions),
            (Strings{"Tr_1", "Tr_4"}));
}

// A chart extending a chart of a class further down the text inherits its initial node all the
// same, down a chain. (Its nodes exist only once that class is compiled: a redefinition of one
// needs the class further up the text.)
TEST_F(QxlBehaviorsTest, ExtendedChartsInheritTheInitialNodeWhateverTheOrderOfTheClasses) {
  ASSERT_EQ(Compile(Project(R"(  device class Sub2 extends Sub is
    behavior
      bchart class Aux extends super.Aux is
      body
      end Aux;
  end Sub2;
  device class Sub extends Base is
    behavior
      bchart class Aux extends super.Aux is
      body
        node C;
      end Aux;
  end Sub;
  device class Base is
    behavior
      bchart class Aux is
      body
        node B;
        initial node A;
      end Aux;
  end Base;
)")),
            0)
      << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto baseAux = w.Item<model::TBChart>(*w.Class("Base")->LBC, "Aux");
  const TObjId a = w.Item<model::TBChartNode>(*baseAux->NL, "A")->Id();
  EXPECT_EQ(baseAux->InitNode, a);
  EXPECT_EQ(w.Item<model::TBChart>(*w.Class("Sub")->LBC, "Aux")->InitNode, a);
  EXPECT_EQ(w.Item<model::TBChart>(*w.Class("Sub2")->LBC, "Aux")->InitNode, a);
}

// The inherited initial node redefined: the redefinition is the initial node.
TEST_F(QxlBehaviorsTest, RedefinedInitialNodeIsTheInitialNode) {
  ASSERT_EQ(Compile(Project(R"(  device class Base is
    behavior
      bchart class Aux is
      body
        node B;
        initial node A;
      end Aux;
  end Base;
  device class Sub extends Base is
    behavior
      bchart class Aux extends super.Aux is
      body
        override node A;
      end Aux;
  end Sub;
  device class Sub2 extends Sub is
    behavior
      bchart class Aux extends super.Aux is
      body
      end Aux;
  end Sub2;
)")),
            0)
      << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto subAux = w.Item<model::TBChart>(*w.Class("Sub")->LBC, "Aux");
  EXPECT_EQ(subAux->InitNode, w.Item<model::TBChartNode>(*subAux->NL, "A")->Id());
  EXPECT_EQ(w.Item<model::TBChart>(*w.Class("Sub2")->LBC, "Aux")->InitNode, subAux->InitNode);
}

// A library whose class has a laid-out chart, and a project whose class extends it.
const char* const kLibrary = R"(project Lib1 is
  device class Base is
    state
      x: double := 0;
    behavior
      bchart class Aux is
      body
        initial node A;
        node B;
        transition T1 from A to B when x > 1;
      end Aux;
  end Base;
end Lib1;
)";

const char* const kUsesLibrary = R"(project Use is
  device class Sub extends Lib1.Base is
    behavior
      bchart class Aux extends super.Aux is
      body
        override node A;
        override transition T1 guard x > 3;
      end Aux;
  end Sub;
end Use;
)";

TEST_F(QxlBehaviorsTest, RedefinitionsOfALibraryClassChartCopyTheInheritedNode) {
  ASSERT_EQ(Compile(kLibrary), 0) << Err();
  std::filesystem::create_directories(dir_.File("lib"));
  std::filesystem::rename(dir_.File("p.qxl.qxb"), dir_.File("lib/Lib1.qxb"));
  ASSERT_EQ(Compile(kUsesLibrary, "/L" + dir_.File("lib")), 0) << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto aux = w.Item<model::TBChart>(*w.Class("Sub")->LBC, "Aux");
  ASSERT_FALSE(core::IsNilObjId(aux->Ancestor));
  auto baseAux = w.Load<model::TBChart>(aux->Ancestor);
  auto inherited = w.Item<model::TBChartNode>(*baseAux->NL, "A");
  auto a = w.Item<model::TBChartNode>(*aux->NL, "A");
  EXPECT_EQ(a->Ancestor, inherited->Id());
  // The inherited node is the initial one of the chart it extends: so is its redefinition.
  EXPECT_EQ(aux->InitNode, a->Id());
  EXPECT_EQ(a->Attr, model::atOverride);
  EXPECT_NE(inherited->EdInf->Width, 0);
  EXPECT_EQ(a->EdInf->X, inherited->EdInf->X);
  EXPECT_EQ(a->EdInf->Y, inherited->EdInf->Y);
  EXPECT_EQ(a->EdInf->Width, inherited->EdInf->Width);
  EXPECT_EQ(a->EdInf->Height, inherited->EdInf->Height);
  EXPECT_EQ(a->PnmX, inherited->PnmX);
  EXPECT_EQ(a->PnmY, inherited->PnmY);
  auto t1 = w.Item<model::TTransition>(*aux->Transitions, "T1");
  EXPECT_EQ(t1->Attr, model::atGuard);
  EXPECT_EQ(t1->Ancestor, w.Item<model::TTransition>(*baseAux->Transitions, "T1")->Id());
}

// ---- refused inputs
// ------------------------------------------------------------------------------

// A class K with a parameter, an input, outputs and states, whose behaviour group is `behavior`
// (from line 11 of the text).
std::string WithBehavior(const std::string& behavior) {
  return Project(
      "  device class K is\n"               // 2
      "    parameter k: double := 1;\n"     // 3
      "    input u: double;\n"              // 4
      "    output s: double; r: double;\n"  // 5
      "    output b: boolean := false;\n"   // 6
      "    state x: double := 0;\n"         // 7
      "    state z: double := 0;\n"         // 8
      "    state n: integer := 0;\n"        // 9
      "    behavior\n" +                    // 10
      behavior +
      "  end K;\n");
}

// A main chart of K whose body is `body` (from line 13 of the text).
std::string WithChart(const std::string& body) {
  return WithBehavior("      bchart class main is\n      body\n" + body + "      end main;\n");
}

// A continuous behaviour C of K whose body is `body` (from line 13 of the text).
std::string WithContinuous(const std::string& body) {
  return WithBehavior("      continuous behavior class C is\n      body\n" + body +
                      "      end C;\n");
}

TEST_F(QxlBehaviorsTest, RefusedInputsGiveTheirMessageAtTheirPlace) {
  const std::vector<TBadInput> cases = {
      // continuous behaviours
      {"continuous without behavior", WithBehavior("      continuous class C is\n"),
       "11:18: \"behavior\" expected"},
      {"continuous without class", WithBehavior("      continuous behavior C is\n"),
       "11:27: \"class\" expected"},
      {"continuous without is", WithBehavior("      continuous behavior class C\n      body\n"),
       "12:7: \"is\" expected"},
      {"continuous without body",
       WithBehavior("      continuous behavior class C is\n        d( x )/dt = 1;\n      end C;\n"),
       "12:9: Invalid continuous behavior description: \"d\" in behaviour \"C\": state, function, "
       "procedure or body expected"},
      {"duplicate continuous",
       WithBehavior("      continuous behavior class C is\n      body\n      end C;\n"
                    "      continuous behavior class C is\n      body\n      end C;\n"),
       "14:33: Indentifier redeclared: \"C\""},
      {"continuous named like a state",
       WithBehavior("      continuous behavior class x is\n      body\n      end x;\n"),
       "11:33: Indentifier redeclared: \"x\""},
      {"end name of another behaviour",
       WithBehavior("      continuous behavior class C is\n      body\n      end D;\n"),
       "13:11: End name \"D\" differs from \"C\""},
      {"equation error passes through", WithContinuous("        d( k )/dt = 1;\n"),
       "13:19: Output, state or local state variable expected"},
      {"missing semicolon after an equation", WithContinuous("        d( x )/dt = 1\n"),
       "14:7: \";\" expected"},
      {"find naming a parameter", WithContinuous("        find k;\n"),
       "13:14: Only output or state variable can be unknown variable: \"k\""},
      {"find naming nothing", WithContinuous("        find q;\n"),
       "13:14: Undeclared identifier: \"q\""},
      {"find list without separator", WithContinuous("        find s r;\n"),
       "13:16: Invalid continuous behavior description"},
      {"two algebraic equations and one unknown",
       WithContinuous("        0 = s - x;\n        0 = r - x;\n        find s;\n"),
       "14:9: Number of the unrestriked variables is less than number of the algebraic equations: "
       "this algebraic equation has no variable to be solved for; name it in the behaviour's "
       "\"find\" list (find <variable>;)"},
      {"one algebraic equation and three unknowns",
       WithContinuous("        0 = s + r - z;\n        find s, r, z;\n"),
       "15:7: Number of the unrestriked variables is more than number of the algebraic equations"},
      {"unknown with an equation of its own",
       WithContinuous("        d( x )/dt = 1;\n        0 = s - x;\n        find x;\n"),
       "15:14: Variable is not unrestriked: \"x\""},  // at its name in the "find" list
      // charts
      {"bchart without class", WithBehavior("      bchart main is\n"), "11:14: \"class\" expected"},
      {"extends without super", WithBehavior("      bchart class main extends main is\n"),
       "11:33: \"super\" expected"},
      {"super without dot", WithBehavior("      bchart class main extends super main is\n"),
       "11:39: \".\" expected"},
      {"chart extending no chart",
       WithBehavior("      bchart class A extends super.Nope is\n      body\n      end A;\n"),
       "11:36: Undeclared identifier: \"Nope\""},
      {"duplicate chart",
       WithBehavior("      bchart class A is\n      body\n      end A;\n"
                    "      bchart class A is\n      body\n      end A;\n"),
       "14:20: Indentifier redeclared: \"A\""},
      {"chart named like a continuous behaviour",
       WithBehavior("      continuous behavior class C is\n      body\n      end C;\n"
                    "      bchart class C is\n      body\n      end C;\n"),
       "14:20: Indentifier redeclared: \"C\""},
      {"chart written Main",
       WithBehavior("      bchart class Main is\n      body\n      end Main;\n"),
       "11:20: Undeclared identifier: \"Main\""},
      {"chart body item", WithChart("        x := 1;\n"),
       "13:9: Invalid continuous behavior description: \"x\" in chart \"main\": node, transition, "
       "override, pragma or end expected"},
      {"override initial node", WithChart("        override initial node A;\n"),
       "13:18: Invalid continuous behavior description"},
      {"initial without node", WithChart("        initial transition T;\n"),
       "13:17: Invalid node description"},
      {"node item", WithChart("        node A after 1;\n"),
       "13:16: Invalid node description: \"after\" is not a part of a node; expected do, entry, "
       "exit or \";\""},
      {"duplicate node", WithChart("        node A;\n        node A;\n"),
       "14:14: Indentifier redeclared: \"A\""},
      {"override of no inherited node", WithChart("        override node A;\n"),
       "13:23: Undeclared identifier: \"A\""},
      {"do naming no behaviour", WithChart("        node A do Nope;\n"),
       "13:19: Undeclared identifier: \"Nope\""},
      {"entry without actions", WithChart("        node A entry {x := 1;};\n"),
       "13:22: \"actions\" expected"},
      {"entry actions without brace", WithChart("        node A entry actions x := 1;\n"),
       "13:30: \"{\" expected"},
      {"actions without closing brace", WithChart("        node A entry actions {x := 1; end;\n"),
       "13:39: \"}\" expected"},
      {"statement error passes through", WithChart("        node A entry actions {q := 1;};\n"),
       "13:31: Unknown variable => \"q\""},
      {"transition from no node", WithChart("        transition T from Q;\n"),
       "13:27: Undeclared identifier: \"Q\""},
      {"transition item", WithChart("        node A;\n        transition T from A do A;\n"),
       "14:29: Invalid transition description: \"do\" is not a part of a transition; expected "
       "after, when, guard, actions or \";\""},
      {"guard of a number", WithChart("        transition T guard x+1;\n"),
       "13:28: boolean expression expected"},
      {"after of a boolean", WithChart("        transition T after b;\n"),
       "13:28: numeric expression expected"},
      {"when of a number", WithChart("        transition T when x;\n"),
       "13:27: boolean expression or signal expected"},
      {"duplicate transition", WithChart("        transition T;\n        transition T;\n"),
       "14:20: Indentifier redeclared: \"T\""},
      {"chart body ended by another name",
       WithBehavior("      bchart class main is\n      body\n      end other;\n"),
       "13:11: End name \"other\" differs from \"main\""},
  };
  ExpectRefused(cases);
}

// Comments on lines of their own or after a ";" between the items of a class, a behaviour, a
// chart and a structure, and between the parts of a node or a transition, are taken.
TEST_F(QxlBehaviorsTest, CommentsBetweenItemsAreTaken) {
  const std::string text = Project(
      "  device class K is\n"
      "    -- the class\n"
      "    output s: double := 0; -- an output\n"
      "    -- before a section\n"
      "    state x: double := 0;\n"
      "    behavior\n"
      "      -- before a behaviour\n"
      "      continuous behavior class C is\n"
      "      body\n"
      "        -- before the first equation\n"
      "        d( x )/dt = 1; -- after an equation\n"
      "        -- between equations\n"
      "        s = 2*x;\n"
      "        -- before the end\n"
      "      end C;\n"
      "      -- between behaviours\n"
      "      bchart class main extends super.main is\n"
      "      body\n"
      "        -- before a node\n"
      "        node A do C -- inside a node\n"
      "          entry actions {x := 0;}; -- after a node\n"
      "        transition T from Init to A; -- after a transition\n"
      "        -- between transitions\n"
      "        transition from A to A\n"
      "          -- inside a transition\n"
      "          when x > 1 actions {x := 0;};\n"
      "      end main;\n"
      "    -- after the behaviours\n"
      "  end K;\n"
      "  structure\n"
      "    -- before an instance\n"
      "    static k: K; -- the instance\n"
      "    -- after it\n");
  ASSERT_EQ(Compile("project P is\n  import SysLib;\n" + text.substr(text.find('\n') + 1)), 0)
      << Err();
  TBehaviorWalk w(dir_.File("p.qxl.qxb"));
  ASSERT_TRUE(w.Ok());
  auto k = w.Class("K");
  auto c = w.Item<model::TCFunction>(*k->LCF, "C");
  EXPECT_EQ(w.Kinds(*c), "DF");
  auto chart = w.MainChart("K");
  EXPECT_EQ(w.Names<model::TBChartNode>(*chart->NL), (Strings{"A"}));
  EXPECT_EQ(w.Names<model::TTransition>(*chart->Transitions), (Strings{"T", "Tr_2"}));
}

// A reserved word where a name goes is named as one; a comment where the text must go on with
// something else is refused as a comment, saying what is expected there.
TEST_F(QxlBehaviorsTest, ReservedWordsAndMisplacedCommentsAreNamed) {
  const std::vector<TBadInput> cases = {
      {"a state named initial",
       Project("  device class K is\n    state\n      initial: double := 0;\n  end K;\n"),
       "4:7: identifier expected: \"initial\" is a reserved word"},
      {"an output named in after another",
       Project("  device class K is\n    output\n      a: double;\n      in: double;\n"
               "  end K;\n"),
       "5:7: identifier expected: \"in\" is a reserved word"},
      {"a reserved word before others",
       Project("  device class K is\n    state\n      loop, a: double;\n  end K;\n"),
       "4:7: identifier expected: \"loop\" is a reserved word"},
      {"a local state of a chart",
       WithBehavior("      bchart class main is\n      state\n        node: integer;\n"
                    "      body\n      end main;\n"),
       "13:9: identifier expected: \"node\" is a reserved word"},
      {"a project constant", Project("  constant\n    in: integer := 1;\n"),
       "3:5: identifier expected: \"in\" is a reserved word"},
      {"a class name", Project("  device class Loop is\n  end Loop;\n"),
       "2:16: identifier expected: \"Loop\" is a reserved word"},
      {"a node name", WithChart("        node initial;\n"),
       "13:14: identifier expected: \"initial\" is a reserved word"},
      {"a comment before is",
       WithBehavior("      continuous behavior class C -- the behaviour\n      is\n"),
       "11:35: Comment not allowed here: \"is\" expected"},
      {"a comment inside a chart's header",
       WithBehavior("      bchart class main extends -- the root's\n super.main is\n"),
       "11:33: Comment not allowed here: \"super\" expected"},
      {"an equation without its semicolon before a comment",
       WithContinuous("        d( x )/dt = 1 -- rate\n"), "13:23: \";\" expected"},
  };
  ExpectRefused(cases);
}

TEST_F(QxlBehaviorsTest, RandomTokenSequencesInBehavioursEndWithAnAnswer) {
  const std::vector<std::string> extra = {
      "continuous", "behavior", "bchart",   "class", "extends", "super",   "is",         "body",
      "end",        "state",    "function", "find",  "node",    "initial", "transition", "override",
      "from",       "to",       "do",       "entry", "exit",    "actions", "after",      "when",
      "guard",      "pragma",   "if",       "then",  "main",    "Main",    "Init",       "Idle",
      "Move",       "sig",      "sig.a",    "x",     "d",       "dt",      "0",          "1.5",
      "{",          "}",        "(",        ")",     ";",       ",",       ".",          "=",
      ":=",         "/",        "-- c"};
  CheckRandomEdits(kCharts, extra, 39, 50);
  CheckRandomEdits(DemoText("chain.qxl"), extra, 40, 30);
}

}  // namespace
}  // namespace qxtest
