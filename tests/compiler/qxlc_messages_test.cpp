// The compiler's message table and the three forms of raising a message; where the program
// qxlc reports a mistake of a text, and with which message.
#include "compiler/frame/qxlc_messages.h"

#include <gtest/gtest.h>

#include "tests/compiler/qxl_project.h"

namespace qxtest {
namespace {

using namespace compiler;

TEST(QxlcMessages, TextsAndForms) {
  EXPECT_EQ(CompilerMessage(2), "\"is\"");
  EXPECT_EQ(CompilerMessage(2).size(), 4u);
  EXPECT_EQ(CompilerMessage(8), "Press \"Retry\" to compile again");  // one pair of quotes
  EXPECT_EQ(CompilerMessage(9), "Indentifier redeclared");
  EXPECT_EQ(CompilerMessage(34),
            "Number of the unrestriked variables is less than number of the algebraic equations");
  EXPECT_EQ(CompilerMessage(41), "Invalid superclass");
  EXPECT_EQ(CompilerMessage(0), "");
  EXPECT_EQ(CompilerMessage(42), "");
  for (int n = 1; n <= kMessageCount; ++n) EXPECT_FALSE(CompilerMessage(n).empty()) << n;
  EXPECT_EQ(ExpectedMessage(40), "Project name must be an identifier or a string literal expected");
  EXPECT_EQ(NameMessage(9, ""), "Indentifier redeclared: \"\"");
  EXPECT_EQ(NameMessage(36, "SysLib"), "Class library not found: \"SysLib\"");
}

// A word is a slip of a keyword when one letter is missing, added or changed, or two neighbours
// are swapped (two such slips for a keyword of eight letters or more), in any letter case; a
// keyword itself, a word further off, or one as near to two keywords is none.
TEST(QxlcMessages, AWordIsNamedAsTheSlipOfOneKeywordAtMost) {
  const std::vector<std::string> keywords = {"input", "output", "state", "behavior", "do", "to"};
  const std::pair<const char*, const char*> cases[] = {
      {"behaviour", "behavior"}, {"Behaviour", "behavior"}, {"behavoir", "behavior"},
      {"behavr", "behavior"},    {"inpt", "input"},         {"inputs", "input"},
      {"ouptut", "output"},      {"sate", "state"},         {"STAT", "state"},
      {"doo", "do"},             {"state", ""},             {"BEHAVIOR", ""},
      {"stateful", ""},          {"tdo", ""},               {"x", ""},
      {"outptu2", ""},
  };
  for (const auto& [word, near] : cases) EXPECT_EQ(NearKeyword(word, keywords), near) << word;
}

TEST(QxlcMessages, AWordNotExpectedIsToldWithWhatIsExpected) {
  const std::vector<std::string> keywords = {"bchart", "continuous", "end"};
  struct TCase {
    const char* word;
    const char* next;
    std::string message;
  };
  const std::string head = "Invalid class description: \"";
  const TCase cases[] = {
      {"contnuous", "behavior", head + "contnuous\" is not a section; expected \"continuous\""},
      {"bchartclass", "main", head + "bchartclass\" is not a section; expected \"bchart class\""},
      {"b", "chart", head + "b chart\" is not a section; expected \"bchart\""},
      {"foo", "bar", head + "foo\" is not a section; expected bchart, continuous or end"},
      {"b", "", head + "b\" is not a section; expected bchart, continuous or end"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(WordNotExpectedMessage(CompilerMessage(12), c.word, c.next, "a section", keywords,
                                     "bchart, continuous or end"),
              c.message);
  }
  EXPECT_EQ(MissingEndMessage(CompilerMessage(12), "HX", "device class"),
            "Invalid class description: \"end HX;\" expected before \"device class\"");
  EXPECT_EQ(MissingEndMessage(CompilerMessage(17), "P", ""),
            "Invalid structure description: the text ends; \"end P;\" expected");
  EXPECT_EQ(EndNameMessage("HX", "main", "HX"),
            "End name \"HX\" differs from \"main\": \"end main;\" expected before \"end HX;\"");
  EXPECT_EQ(EndNameMessage("mian", "main", "HX"), "End name \"mian\" differs from \"main\"");
}

TEST(QxlcMessages, RaisersThrowTheFinishedText) {
  struct TCase {
    void (*raise)();
    const char* text;
  };
  const TCase cases[] = {
      {[] { Error(1); }, "Invalid project description"},
      {[] { ErrorExpected(18); }, "\"project\" expected"},
      {[] { ErrorName(10, "x"); }, "Undeclared identifier: \"x\""},
  };
  for (const TCase& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised for " << c.text;
    } catch (const qxlcException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

}  // namespace
}  // namespace qxtest

// ---- where the program reports a mistake ---------------------------------------------------------

namespace qxtest {
namespace {

// A class K with an input, outputs and a state, whose behaviour group is `behavior` (from line 8
// of the text); Project adds the first line.
std::string ClassK(const std::string& behavior) {
  return Project(
      "  device class K is\n"              // 2
      "    input u: double;\n"             // 3
      "    output y: double;\n"            // 4
      "    output v: vector[2];\n"         // 5
      "    state x: double := 1.0;\n"      // 6
      "    behavior\n" +                   // 7
      behavior +
      "  end K;\n");
}

// The main chart of K with `body` from line 10.
std::string ChartK(const std::string& body) {
  return ClassK("      bchart class main extends super.main is\n      body\n" + body +
                "      end main;\n");
}

// A continuous behaviour F of K with `body` from line 10.
std::string ContinuousK(const std::string& body) {
  return ClassK("      continuous behavior class F is\n      body\n" + body + "      end F;\n");
}

// An operand inside `n` additions, each right operand in parentheses: 1.0+(1.0+(...)).
std::string NestedSum(int n) {
  std::string text = "1.0";
  for (int k = 0; k < n; ++k) text = "1.0+(" + text + ")";
  return text;
}

// A comparison inside `n` nots: n + 1 operations around each operand.
std::string NotsAroundComparison(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += "not ";
  return text + "1.0 > 2.0";
}

using QxlcMessageTest = QxlProjectTest;

// Each mistake is told by what is expected there, at the place where it is.
TEST_F(QxlcMessageTest, AMistakeIsToldByWhatIsExpectedWhereItIs) {
  const std::vector<TBadInput> cases = {
      // A missing ";" after an initial value, before the next name on the same line, reads as
      // it does after a declaration without value.
      {"initial value without its semicolon",
       Project("  device class K is\n    state\n      x: double := 1.0 y: double;\n  end K;\n"),
       "4:24: \";\" expected"},
      {"declaration without value and its semicolon",
       Project("  device class K is\n    state\n      x: double y: double;\n  end K;\n"),
       "4:17: \";\" expected"},
      {"constant without its semicolon",
       Project("  constant\n    a: double := 1.0 b: double := 2.0;\n"), "3:22: \";\" expected"},
      // A chart statement without its ";": after its last character, not at the next line.
      {"transition without its semicolon",
       ChartK("        node Run;\n        transition Start from Init to Run\n"
              "        transition Back from Run to Init after 1.0;\n"),
       "11:42: \";\" expected"},
      {"node without its semicolon",
       ChartK("        node Run\n        transition Start from Init to Run;\n"),
       "10:17: \";\" expected"},
      {"last transition without its semicolon",
       ChartK("        node Run;\n        transition Start from Init to Run after 1.0\n"),
       "11:52: \";\" expected"},
      // An action assigns with ":=", an equation states "=".
      {"\"=\" in actions",
       ChartK("        node Run;\n"
              "        transition Start from Init to Run actions {x = 0.0;};\n"),
       "11:54: \":=\" expected"},
      {"\":=\" in a differential equation", ContinuousK("        d( x )/dt := -x;\n"),
       "10:19: \"=\" expected"},
      {"\":=\" in a formula", ContinuousK("        y := x;\n"), "10:11: \"=\" expected"},
      {"\":=\" in an algebraic equation", ContinuousK("        0 := y - x;\n        find y;\n"),
       "10:11: \"=\" expected"},
      // A comment inside an equation is refused as one.
      {"comment after the equals sign", ContinuousK("        d( x )/dt = -- here\n -x;\n"),
       "10:21: Comment not allowed here: an equation goes on to its \";\" (a comment may follow "
       "the \";\")"},
      {"comment before the equation goes on",
       ContinuousK("        d( x )/dt = -x -- here\n          + 1.0;\n"),
       "10:24: Comment not allowed here: an equation goes on to its \";\" (a comment may follow "
       "the \";\")"},
      {"comment inside the left part", ContinuousK("        d( x ) -- here\n /dt = -x;\n"),
       "10:16: Comment not allowed here: an equation goes on to its \";\" (a comment may follow "
       "the \";\")"},
      // One operation more than the limit.
      {"operand inside 1001 operations",
       Project("  constant\n    c: double := " + NestedSum(1001) + ";\n"),
       "3:5021: Expression nested too deeply: at most 1000 operations inside one another"},
      {"comparison inside 1000 nots",
       Project("  constant\n    c: boolean := " + NotsAroundComparison(1000) + ";\n"),
       "3:4023: Expression nested too deeply: at most 1000 operations inside one another"},
      // A reserved word as the project's name, as for every other name.
      {"reserved word as the project's name", "project Library is\nend Library;\n",
       "1:9: identifier expected: \"Library\" is a reserved word"},
      {"reserved word as the project's end name", "project P is\nend Library;\n",
       "2:5: identifier expected: \"Library\" is a reserved word"},
  };
  ExpectRefused(cases);
}

// An input takes its value from its link (or keeps its initial value): actions and procedures
// that would write one, to be lost, are refused at its name.
TEST_F(QxlcMessageTest, AnAssignmentToAnInputIsRefused) {
  const std::vector<TBadInput> cases = {
      {"in the actions of a transition",
       ChartK("        node Run;\n"
              "        transition Start from Init to Run actions {y := 1.0; u := 5.0;};\n"),
       "11:62: Assignment to an input is not allowed => \"u\""},
      {"in entry actions",
       ChartK("        node Run entry actions {u := x;};\n"
              "        transition Start from Init to Run;\n"),
       "10:33: Assignment to an input is not allowed => \"u\""},
      {"in a procedure of the class",
       ClassK("      procedure reset is\n      begin\n        u := 0.0;\n      end reset;\n"),
       "10:9: Assignment to an input is not allowed => \"u\""},
  };
  ExpectRefused(cases);
  // What actions may write: outputs, states, elements of them.
  EXPECT_EQ(Compile(ChartK("        node Run;\n        transition Start from Init to Run actions "
                           "{y := u; x := 2.0; v[1] := u;};\n")),
            0)
      << Err();
}

// Two instances p and r of a class A with an input and an output, and `links` from line 9.
std::string LinksAB(const std::string& links) {
  const std::string classA =
      "  device class A is\n"    // 2
      "    input u: double;\n"   // 3
      "    output y: double;\n"  // 4
      "  end A;\n"               // 5
      "  structure\n"            // 6
      "    static p: A;\n"       // 7
      "    static r: A;\n";      // 8
  return Project(classA + links);
}

// A link carries a value from its "from" end to its "to" end: one written without either is
// refused at its name, as Check up refuses it.
TEST_F(QxlcMessageTest, ALinkWithAFreeEndIsRefusedAtItsName) {
  const std::vector<TBadInput> cases = {
      {"no ends", LinksAB("    link Link_3;\n"),
       "9:10: Invalid link: \"Link_3\" has neither a \"from\" nor a \"to\" end"},
      {"no \"to\" end", LinksAB("    link Link_4 from p.y;\n"),
       "9:10: Invalid link: \"Link_4\" has no \"to\" end"},
      {"no \"from\" end", LinksAB("    link Link_5 to r.u;\n"),
       "9:10: Invalid link: \"Link_5\" has no \"from\" end"},
      {"after a whole link", LinksAB("    link Link_1 from p.y to r.u;\n    link Link_6;\n"),
       "10:10: Invalid link: \"Link_6\" has neither a \"from\" nor a \"to\" end"},
  };
  ExpectRefused(cases);
  EXPECT_EQ(Compile(LinksAB("    link Link_1 from p.y to r.u;\n")), 0) << Err();
}

// Local states of a chart whose initial values need each other have no value: refused at the line
// of the cycle's first local, with the variables on the cycle.
TEST_F(QxlcMessageTest, ChartLocalsInitialisedFromEachOtherAreRefusedWithTheirCycle) {
  auto chart = [](const std::string& states) {
    return ClassK("      bchart class main extends super.main is\n      state\n" + states +
                  "      body\n        node Run;\n"
                  "        transition Start from Init to Run;\n      end main;\n");
  };
  const std::vector<TBadInput> cases = {
      {"two", chart("        a: double := b;\n        b: double := a;\n"),
       "10:9: Initial assingments for the local state variables consist a cycle: a => b"},
      {"three, after one outside",
       chart("        c: double := a + 1.0;\n        a: double := b;\n        b: double := d;\n"
             "        d: double := a * 2.0;\n"),
       "11:9: Initial assingments for the local state variables consist a cycle: a => d => b"},
      {"one on itself", chart("        a: double := a + 1.0;\n"),
       "10:9: Initial assingments for the local state variables consist a cycle: a"},
  };
  ExpectRefused(cases);
  EXPECT_EQ(Compile(chart("        a: double := b;\n        b: double := 2.0;\n")), 0) << Err();
}

// A chart runs from its initial node: a chart a node runs that has none would never act, and a
// chart with two would start at only one of them.
TEST_F(QxlcMessageTest, AChartThatCannotStartAsWrittenIsRefused) {
  auto charts = [](const std::string& sub, const std::string& run) {
    return ClassK("      bchart class Sub is\n      body\n" + sub +
                  "      end Sub;\n"
                  "      bchart class main extends super.main is\n      body\n"
                  "        node Run" + run + ";\n" +
                  "        transition Start from Init to Run;\n      end main;\n");
  };
  const std::vector<TBadInput> cases = {
      {"run, no initial node",
       charts("        node A;\n        node B;\n        transition T from A to B;\n", " do Sub"),
       "16:21: Chart \"Sub\" has no initial node: nothing in it runs while this node is current "
       "(mark one of its nodes initial)"},
      {"run, no node at all", charts("", " do Sub"),
       "13:21: Chart \"Sub\" has no initial node: nothing in it runs while this node is current "
       "(mark one of its nodes initial)"},
      {"two initial nodes", charts("        initial node A;\n        initial node B;\n", ""),
       "11:9: Second initial node: \"B\" (the chart starts at one node, and \"A\" is initial "
       "already)"},
  };
  ExpectRefused(cases);
  // With its initial node it runs; a chart no node runs may wait for its nodes.
  EXPECT_EQ(Compile(charts("        initial node A;\n        node B;\n"
                           "        transition T from A to B;\n",
                           " do Sub")),
            0)
      << Err();
  EXPECT_EQ(Compile(charts("        node A;\n", "")), 0) << Err();
}

// Each mistake says what is wrong where it is, in the modeller's words. The message each row
// got before is in its comment.
TEST_F(QxlcMessageTest, EachMistakeSaysWhatIsWrongWhereItIs) {
  const std::string inside =
      "Comment not allowed here: an equation goes on to its \";\" (a comment may follow the "
      "\";\")";
  const std::string inExpression =
      "Comment not allowed here: an expression goes on to its \";\" (a comment may follow the "
      "\";\")";
  const std::vector<TBadInput> cases = {
      // A comment after "=", an operator or "(" with a name on the next line: was ";" expected.
      {"comment after \"=\", a name next", ContinuousK("        y = -- c\n x;\n"),
       "10:13: " + inside},
      {"comment after \"+\", a name next", ContinuousK("        d( x )/dt = -x + -- c\n x;\n"),
       "10:26: " + inside},
      {"comment after \"*\", a whole number next",
       ContinuousK("        d( x )/dt = -x * -- c\n 2;\n"), "10:26: " + inside},
      {"comment after \"(\", a name next", ContinuousK("        y = sin( -- c\n x);\n"),
       "10:18: " + inside},
      {"comment after \"and\", a name next",
       ContinuousK("        y = if x > 0.0 and -- c\n x < 1.0 then 1.0 else 0.0;\n"),
       "10:28: " + inside},
      // The same in a value, a guard and actions: were ";" expected and Impossible lexem => "--".
      {"comment after \"+\" in a constant's value",
       Project("  constant\n    a: double := 1.0;\n    c: double := a + -- c\n a;\n"),
       "4:22: " + inExpression},
      {"comment after \">\" in a guard",
       ChartK("        node Run;\n        transition Start from Init to Run guard x > -- c\n u;\n"),
       "11:53: " + inExpression},
      {"comment after \"+\" in actions",
       ChartK("        node Run;\n        transition Start from Init to Run actions {x := x + -- c\n"
              " u;};\n"),
       "11:61: " + inExpression},
      // A chain of conditions is written "elsif": was Unknown variable => "elseif".
      {"\"elseif\"",
       ChartK("        node Run;\n        transition Start from Init to Run actions "
              "{if x > 1.0 then y := 1.0; elseif x > 0.0 then y := 2.0; end if;};\n"),
       "11:78: \"elsif\" expected: the next condition of an if-statement is written \"elsif\", "
       "not \"elseif\""},
      // An unknown no algebraic equation can give: was told at the behaviour's "end".
      {"unknown of no algebraic equation",
       ContinuousK("        d( x )/dt = -x;\n        0 = y - 2.0;\n        find x;\n"),
       "12:14: Variable is not unrestriked: \"x\""},
      // Units after a value: was Invalid expression.
      {"unit after a number in an equation", ContinuousK("        y = 2.0 m/s;\n"),
       "10:17: Units are not allowed after a value: \"m\" (an operator or the end of the "
       "expression is expected)"},
      {"unit after a number in a delay",
       ChartK("        node Run;\n        transition Start from Init to Run after 1.0 s;\n"),
       "11:53: Units are not allowed after a value: \"s\" (an operator or the end of the "
       "expression is expected)"},
      {"unit in brackets after a constant", Project("  constant\n    c: double := 330 [Ohm];\n"),
       "3:22: Units are not allowed after a value: \"[\" (an operator or the end of the "
       "expression is expected)"},
      // Vectors of two sizes: was Type mismatch.
      {"vectors in a formula", ContinuousK("        v = [1.0, 2.0, 3.0];\n"),
       "10:28: Type mismatch: vector[3] given where vector[2] is expected"},
      {"vectors in an assignment",
       ChartK("        node Run;\n        transition Start from Init to Run actions "
              "{v := [1.0, 2.0, 3.0];};\n"),
       "11:72: Type mismatch: vector[3] given where vector[2] is expected"},
      {"vectors linked",
       Project("  device class A is\n    input u: vector[3];\n    output y: vector[2];\n"
               "  end A;\n  structure\n    static p: A;\n    static r: A;\n"
               "    link L from p.y to r.u;\n"),
       "9:24: Type mismatch: vector[2] given where vector[3] is expected"},
      // A cycle names each variable on it once: was a => b => a.
      {"states of a class initialised from each other",
       Project("  device class K is\n    state\n      a: double := b;\n      b: double := a;\n"
               "  end K;\n"),
       "2:16: Initial assingments consist a cycle: a => b"},
  };
  ExpectRefused(cases);
}

// A heat exchanger and its source, one of each kind of statement, for one mistake at a time.
const char* const kExchanger = R"(project P is
  import SysLib;
  constant
    g: double := 9.81;
  device class HX is
    parameter
      k: double := 1.0;
    input
      u: double := 0.0;
      w: integer := 0;
    output
      v: double := 0.0;
      n: integer := 0;
    state
      c: double := 0.0;
    behavior
      continuous behavior class Flow is
      body
        d( v )/dt = -k*v + u;
      end Flow;
      bchart class main extends super.main is
      body
        node Run do Flow;
        transition Start from Init to Run;
        transition T from Run to Run guard v > 1.0
          actions {if v > 2.0 then c := 1.0; end if; };
      end main;
  end HX;
  device class Src is
    output
      y: double := 1.0;
      m: integer := 0;
      b: boolean := false;
  end Src;
  structure
    static s: Src;
    static h: HX;
    link L1 from s.y to h.u;
end P;
)";

// One mistake made in the exchanger: `wrong` written for the first `right`.
struct TMistake {
  const char* name;
  const char* right;
  const char* wrong;
  std::string message;  // "<line>:<column>: <message>"
};

// A mistyped keyword, a keyword run together with the next or cut in two, a missing end and
// the types of a link are named after the system's own text: the word met and what is expected.
TEST_F(QxlcMessageTest, AMistypedWordOrAMissingEndIsNamedWithWhatIsExpected) {
  const std::vector<TMistake> mistakes = {
      {"\"behaviour\" for \"behavior\"", "    behavior\n",
       "    behaviour\n",
       "16:5: Invalid class description: \"behaviour\" is not a section; expected \"behavior\""},
      {"\"devise\" for \"device\"", "  device class Src",
       "  devise class Src",
       "29:3: Invalid project description: \"devise\" is not a statement; expected \"device\""},
      {"\"continous\"", "continuous behavior class Flow",
       "continous behavior class Flow",
       "17:7: Invalid class description: \"continous\" is not a section; expected \"continuous\""},
      {"\"b chart\" in two words", "bchart class main",
       "b chart class main",
       "21:7: Invalid class description: \"b chart\" is not a section; expected \"bchart\""},
      {"\"bchartclass\" in one word", "bchart class main",
       "bchartclass main",
       "21:7: Invalid class description: \"bchartclass\" is not a section; expected \"bchart "
       "class\""},
      {"\"gaurd\" for \"guard\"", "guard v > 1.0",
       "gaurd v > 1.0",
       "25:38: Invalid transition description: \"gaurd\" is not a part of a transition; "
       "expected \"guard\""},
      {"\"gaurd\" after a condition", "guard v > 1.0",
       "when v > 1.0 gaurd v > 2.0",
       "25:51: Invalid expression: \"gaurd\" is not a part of a transition; expected \"guard\""},
      {"\"end if\" missing", "c := 1.0; end if; };",
       "c := 1.0; };",
       "26:46: Illegal IF-statement: \"end if\" expected"},
      {"\"end loop\" missing", "c := 1.0; end if; };",
       "c := 1.0; end if; while v > 5.0 loop c := 0.0; };",
       "26:83: Illegal LOOP-statement: \"end loop\" expected"},
      {"\"end iff\"", "c := 1.0; end if;",
       "c := 1.0; end iff;",
       "26:50: Illegal IF-statement: \"end if\" expected"},
      {"\"then\" missing", "if v > 2.0 then",
       "if v > k",
       "26:29: \"then\" expected before \"c\""},
      {"\"end HX;\" deleted", "  end HX;\n",
       "",
       "28:3: Invalid class description: \"end HX;\" expected before \"device class\""},
      {"\"end Src;\" deleted before the test bench", "  end Src;\n",
       "",
       "38:5: End name \"P\" differs from \"Src\": \"end Src;\" expected before \"end P;\""},
      {"\"end Flow;\" deleted", "      end Flow;\n",
       "",
       "20:7: Invalid continuous behavior description: \"end Flow;\" expected before \"bchart "
       "class\""},
      {"\"end main;\" deleted", "      end main;\n",
       "",
       "27:7: End name \"HX\" differs from \"main\": \"end main;\" expected before \"end HX;\""},
      {"\"end P;\" deleted", "end P;\n",
       "",
       "39:1: Invalid structure description: the text ends; \"end P;\" expected"},
      {"double output into an integer input", "link L1 from s.y to h.u;",
       "link L1 from s.y to h.u;\n    link L2 from s.y to h.w;",
       "39:25: Type mismatch: double output into integer input"},
      {"boolean output into an integer input", "link L1 from s.y to h.u;",
       "link L1 from s.y to h.u;\n    link L2 from s.b to h.w;",
       "39:25: Type mismatch: boolean output into integer input"},
      {"double value of an integer", "k: double := 1.0;",
       "k: integer := 1.5;",
       "7:21: Type mismatch: double given where integer is expected"},
      {"boolean parameter value for a double", "static h: HX;",
       "static h: HX(k=true);",
       "37:20: Type mismatch: boolean given where double is expected"},
      {"derivative written v'", "d( v )/dt = -k*v + u;",
       "v' = -k*v + u;",
       "19:10: Invalid formula: a derivative is written d( v )/dt, not v'"},
      {"\"paramter\"", "    parameter\n",
       "    paramter\n",
       "6:5: Invalid class description: \"paramter\" is not a section; expected \"parameter\""},
      {"\"inpt\"", "    input\n",
       "    inpt\n",
       "8:5: Invalid class description: \"inpt\" is not a section; expected \"input\""},
      {"\"stat\"", "    state\n",
       "    stat\n",
       "14:5: Invalid class description: \"stat\" is not a section; expected \"state\""},
      {"\"constnat\"", "  constant\n",
       "  constnat\n",
       "3:3: Invalid project description: \"constnat\" is not a statement; expected \"constant\""},
      {"\"improt\"", "import SysLib;",
       "improt SysLib;",
       "2:3: Invalid project description: \"improt\" is not a statement; expected \"import\""},
      {"\"clas\"", "device class HX",
       "device clas HX",
       "5:10: \";\": \"clas\" is not a keyword; expected \"class\""},
      {"\"extend\" in a chart's heading", "main extends super.main",
       "main extend super.main",
       "21:25: \"is\" expected: \"extend\" is not a keyword; expected \"extends\""},
      {"\"continuous behaviour class\"", "continuous behavior class Flow",
       "continuous behaviour class Flow",
       "17:18: \"behavior\" expected: \"behaviour\" is not a keyword; expected \"behavior\""},
      {"\"bdy\"", "      body\n        d(",
       "      bdy\n        d(",
       "18:7: Invalid continuous behavior description: \"bdy\" in behaviour \"Flow\": \"body\" "
       "expected"},
      {"\"nod\"", "node Run do Flow",
       "nod Run do Flow",
       "23:9: Invalid continuous behavior description: \"nod\" in chart \"main\": \"node\" "
       "expected"},
      {"\"doo\"", "node Run do Flow",
       "node Run doo Flow",
       "23:18: Invalid node description: \"doo\" is not a part of a node; expected \"do\""},
      {"\"frm\"", "transition Start from Init",
       "transition Start frm Init",
       "24:26: Invalid transition description: \"frm\" is not a part of a transition; expected "
       "\"from\""},
      {"a condition without its keyword", "guard v > 1.0",
       "v > 1.0",
       "25:38: Invalid transition description: \"v\" is not a part of a transition; expected "
       "after, when, guard, actions or \";\""},
      {"\"statc\"", "static h: HX",
       "statc h: HX",
       "37:5: Invalid structure description: \"statc\" is not an entry of a structure; expected "
       "\"static\""},
      {"\"lnk\"", "link L1",
       "lnk L1",
       "38:5: Invalid structure description: \"lnk\" is not an entry of a structure; expected "
       "\"link\""},
      {"\"ned\" for the project's end", "end P;",
       "ned P;",
       "39:1: Invalid structure description: \"ned\" is not an entry of a structure; expected "
       "\"end\""},
      {"behaviour outside a behavior group", "    behavior\n      continuous",
       "      continuous",
       "16:7: Invalid class description: \"behavior\" expected before \"continuous\""},
      {"import list without its \";\"", "import SysLib;",
       "import SysLib",
       "2:16: \";\" expected"},
      {"\"=\" for a constant's value", "g: double := 9.81;",
       "g: double = 9.81;",
       "4:15: Constsnt must have a value: a value is given with \":=\", not \"=\""},
      {"\"=\" for a state's value", "      c: double := 0.0;",
       "      c: double = 0.0;",
       "15:17: \";\" expected: a value is given with \":=\", not \"=\""},

  };
  ASSERT_EQ(Compile(kExchanger), 0) << Err();
  std::filesystem::remove(dir_.File("p.qxl.qxb"));
  std::vector<TBadInput> cases;
  for (const TMistake& m : mistakes) {
    std::string text = kExchanger;
    const std::size_t at = text.find(m.right);
    ASSERT_NE(at, std::string::npos) << m.name;
    text.replace(at, std::string(m.right).size(), m.wrong);
    cases.push_back({m.name, text, m.message});
  }
  ExpectRefused(cases);
}

// A ring of `n` instances of a class R, each linked to both neighbours: 2n links, the last of
// them at line 10 + 3n.
std::string Ring(int n) {
  std::string t = Project(
      "  device class R is\n    input\n      l: double;\n      r: double;\n    output\n"
      "      x: double;\n  end R;\n  device class B is\n    structure\n");
  t.resize(t.size() - std::string("end P;\n").size());
  for (int i = 0; i < n; ++i) t += "      static o" + std::to_string(i) + ": R;\n";
  for (int i = 0; i < n; ++i) {
    const std::string a = std::to_string(i), b = std::to_string((i + 1) % n);
    t += "      link L" + a + " from o" + a + ".x to o" + b + ".l;\n";
    t += "      link R" + a + " from o" + b + ".x to o" + a + ".r;\n";
  }
  return t + "  end B;\nend P;\n";
}

// A structure of `n` instances of a class S, the last at line 6 + n.
std::string Instances(int n) {
  std::string t = "project P is\n  device class S is\n    output y: double;\n  end S;\n"
                  "  device class B is\n    structure\n";
  for (int i = 0; i < n; ++i) t += "      static s" + std::to_string(i) + ": S;\n";
  return t + "  end B;\nend P;\n";
}

// A list of the project file holds at most 65535 items: one more is refused at the item, by the
// limit and what it limits.
TEST_F(QxlcMessageTest, OneItemMoreThanAListHoldsIsToldByTheLimitAtTheItem) {
  compileSeconds_ = 900;
  const std::vector<TBadInput> cases = {
      {"65536 links in a structure (a ring of 32768)", Ring(32768),
       "98314:12: Too many links: a structure holds at most 65535 links (the project file's "
       "limit): \"R32767\""},
      {"65536 instances in a structure", Instances(65536),
       "65542:14: Too many instances: a structure holds at most 65535 instances (the project "
       "file's limit): \"s65535\""},
  };
  ExpectRefused(cases);
  // As many as the lists hold compile.
  EXPECT_EQ(Compile(Instances(65535)), 0) << Err();
}

// A function f of `n` parameters: the project's at 2:3, or class K's at 4:7.
std::string FunctionOf(int n, bool inClass) {
  std::string params;
  for (int k = 0; k < n; ++k) params += (k > 0 ? "; a" : "a") + std::to_string(k) + ": double";
  const std::string indent = inClass ? "      " : "  ";
  const std::string fun = indent + "function f(" + params + ") return double is\n" + indent +
                          "begin\n" + indent + "  return a0;\n" + indent + "end f;\n";
  if (!inClass) return Project(fun);
  return Project("  device class K is\n    behavior\n" + fun + "  end K;\n");
}

// Free Pascal never finishes a call of more arguments than it takes (255; a class's routine is a
// method, whose object is one more): a routine of more parameters is refused at its name.
TEST_F(QxlcMessageTest, ARoutineOfMoreParametersThanThePascalCompilerTakesIsRefused) {
  const std::vector<TBadInput> cases = {
      {"256 in the project", FunctionOf(256, false),
       "2:3: Too many parameters: function \"f\" has 256, and the Pascal compiler takes at most "
       "255"},
      {"255 in a class", FunctionOf(255, true),
       "4:7: Too many parameters: function \"f\" has 255, and the Pascal compiler takes at most "
       "254"},
  };
  ExpectRefused(cases);
  EXPECT_EQ(Compile(FunctionOf(255, false)), 0) << Err();
  EXPECT_EQ(Compile(FunctionOf(254, true)), 0) << Err();
}

// The limit counts the operations around an operand: 1000 of them are allowed.
TEST_F(QxlcMessageTest, AnOperandMayStandInsideAsManyOperationsAsTheLimitSays) {
  for (const std::string& value : {NestedSum(1000), NotsAroundComparison(999)}) {
    SCOPED_TRACE(value.substr(0, 12));
    const std::string type = value.starts_with("not") ? "boolean" : "double";
    EXPECT_EQ(Compile(Project("  constant\n    c: " + type + " := " + value + ";\n")), 0) << Err();
  }
}

}  // namespace
}  // namespace qxtest
