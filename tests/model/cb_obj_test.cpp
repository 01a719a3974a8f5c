// Tests of continuous behaviours: the text round trip, the equation table with its exact
// messages, the behaviour text's errors, applying text through a scripted editor, the checks
// with the balance switch on and off, formula cycles and deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/services/ide_services.h"
#include "model/statements/ide_obj.h"
#include "tests/model/fun_fixture.h"

namespace {

using core::TObjId;
using qxtest::FunctionTest;
using qxtest::Lines;

class ContinuousTest : public FunctionTest {};

// ---- Message tables -----------------------------------------------------------------------------

TEST(ContinuousMessages, TablesEndWhereTheirIndexesDo) {
  EXPECT_EQ(model::EquationMessages(4), "Invalid time-lag equation");
  EXPECT_EQ(model::EquationMessages(0), "?");
  EXPECT_EQ(model::EquationMessages(model::kEquationMessageCount + 1), "?");
  EXPECT_EQ(model::EquationCheckMessages(6), "Invalid formula");
  EXPECT_EQ(model::EquationCheckMessages(17), "Invalid unknown variable");
  EXPECT_EQ(model::EquationCheckMessages(18), "");
  EXPECT_EQ(model::FunMessages(1), "Invalid statement");
  EXPECT_EQ(model::FunMessages(2), "Unknown variable =>");
  EXPECT_EQ(model::FunMessages(15), "");
}

// ---- Text round trip ----------------------------------------------------------------------------

TEST_F(ContinuousTest, TextAppliesAndPrintsBack) {
  const Lines text{"continuous behavior class Flow is",
                   "-- level of the tank",
                   "-- second line",
                   "state",
                   "  s: double := 1;",
                   "  h: vector [3];",
                   "function half(in a: double) return double is",
                   "  begin",
                   "    return a/2;",
                   "  end half;",
                   "body",
                   "  d( x )/dt = -k*x+u;",
                   "  y = half(x)+s;",
                   "  0 = z-2*x;",
                   "  m1.a = x;",
                   "  v[1] = x;",
                   "  find z;",
                   "end Flow;"};
  std::string msg;
  ASSERT_EQ(Apply(text, msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(FlowText(), text);
  // Applying the printed text again gives the same text.
  ASSERT_EQ(Apply(FlowText(), msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(FlowText(), text);
}

TEST_F(ContinuousTest, AnEmptyBehaviourPrintsThreeLines) {
  EXPECT_EQ(FlowText(), (Lines{"continuous behavior class Flow is", "body", "end Flow;"}));
  std::string msg;
  ASSERT_EQ(Apply({"continuous behavior class Flow is body end Flow;"}, msg),
            model::kApplyAccepted)
      << msg;
  EXPECT_EQ(FlowText(), (Lines{"continuous behavior class Flow is", "body", "end Flow;"}));
}

TEST_F(ContinuousTest, TheCommentLinesOfTheTextReplaceTheStoredComment) {
  std::string msg;
  ASSERT_EQ(Apply({"continuous behavior class Flow is", "-- one", "--two", "body", "end Flow;"},
                  msg),
            model::kApplyAccepted);
  EXPECT_EQ(Flow()->Comment->Lines, (Lines{"one", "two"}));
  ASSERT_EQ(Apply(FlowWith({}), msg), model::kApplyAccepted);
  EXPECT_TRUE(Flow()->Comment->Lines.empty());
}

TEST_F(ContinuousTest, ApplyingTheSameTextAgainLeavesNoRecordsBehind) {
  const Lines text = FlowWith({"  y = half(x)+s;", "  d( x )/dt = -s*x;"},
                              {"state", "  s: double := 1;",
                               "function half(in a: double) return double is", "begin",
                               "  if a>s then", "    return a/2;", "  end if;", "  return a;",
                               "end half;"});
  std::string msg;
  ASSERT_EQ(Apply(text, msg), model::kApplyAccepted) << msg;
  const int live = qxtest::LiveRecords(db_);
  ASSERT_EQ(Apply(text, msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(qxtest::LiveRecords(db_), live);
}

// An element on the left of a formula is the equation's own record: it goes when the text is
// applied again.
TEST_F(ContinuousTest, ApplyingAnElementFormulaAgainLeavesNoRecordsBehind) {
  const Lines text = FlowWith({"  v[1] = x;", "  d( x )/dt = -v[1];"});
  std::string msg;
  ASSERT_EQ(Apply(text, msg), model::kApplyAccepted) << msg;
  const int live = qxtest::LiveRecords(db_);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Apply(text, msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(qxtest::LiveRecords(db_), live);
}

// ---- Equations ----------------------------------------------------------------------------------

struct TEquationCase {
  Lines body;       // the equations of the behaviour
  const char* msg;  // the error of the text; empty when it applies
};

TEST_F(ContinuousTest, EquationTable) {
  const std::vector<TEquationCase> rows = {
      {{"  d( x )/dt = -x;"}, ""},
      {{"  D(x)/dt = -x;"}, "Unknown identifier =>\"D\""},
      {{"  d = 1;"}, "Invalid differential equation"},
      {{"  d( x ) = 1;"}, "Invalid differential equation"},
      {{"  d( 1 )/dt = 1;"}, "Identifier expected"},
      {{"  d( q )/dt = 1;"}, "Unknown identifier =>\"q\""},
      {{"  d( u )/dt = 1;"}, "Output, state or local state variable expected"},
      {{"  d( i )/dt = 1;"}, "Integrated variable must have \"double\" or \"vector\" type"},
      {{"  d( v )/dt = x;"}, "Type mismatch"},
      {{"  d( v )/dt = v*2;"}, ""},
      {{"  d( x )/dt = -x;", "  d( x )/dt = x;"},
       "This variable already used in the left part of equation"},
      {{"  0 = 1;"}, "This algebraic equation contains no variables !"},
      {{"  0 = z = x;"}, "Type mismatch"},
      {{"  0 = z-x;", "  find z;"}, ""},
      {{"  0 = w;", "  find w;"}, ""},
      {{"  y = y+1;"}, "This is not a formula, but an algebraic equation"},
      {{"  y = true;"}, "Type mismatch"},
      {{"  y = if x>0 then 1 else 2;"}, "Conditional expression can not be used here"},
      {{"  m1.a = x;"}, ""},
      {{"  m1.nope = x;"}, "Invalid qualified identifier => \"m1.nope\""},
      {{"  u = x;"}, "Output, state or local state variable expected"},
      {{"  k = x;"}, "Output, state or local state variable expected"},
      {{"  nope = x;"}, "Unknown identifier =>\"nope\""},
      {{"  y x;"}, "Invalid formula"},
      {{"  v[1] = x;"}, ""},
      {{"  v[1] = x;", "  v = v;"}, "This is not a formula, but an algebraic equation"},
      {{"  1 = x;"}, "Invalid equation"},
      {{"  y = x"}, "\";\" expected"},
  };
  for (const TEquationCase& row : rows) {
    SCOPED_TRACE(row.body.back());
    std::string msg;
    const int result = Apply(FlowWith(row.body), msg);
    EXPECT_EQ(msg, row.msg);
    if (row.msg[0] == 0) {
      EXPECT_EQ(result, model::kApplyAccepted);
    } else {
      EXPECT_GE(result, 1);
    }
  }
}

TEST_F(ContinuousTest, KindsComeFromTheFirstToken) {
  std::string msg;
  ASSERT_EQ(Apply(FlowWith({"  d( x )/dt = -x;", "  0 = z-x;", "  y = x;", "  find z;"}), msg),
            model::kApplyAccepted)
      << msg;
  auto flow = Flow();
  std::string kinds;
  for (std::int32_t k = 1; k <= flow->Equations->Count(); ++k) {
    auto eq = Load<model::TEquation>(flow->Equations->GetItemObject(k)->Id());
    kinds += eq->Kind;
  }
  EXPECT_EQ(kinds, "DAF");
  EXPECT_EQ(flow->AlgebraicCount(), 1);
}

TEST_F(ContinuousTest, AnEquationEditedInPlaceMayKeepItsLeftVariable) {
  AddEquation("d( x )/dt = -x");
  auto flow = Flow();
  const TObjId id = flow->Equations->GetItemObject(1)->Id();
  auto eq = Load<model::TideEquation>(id);
  core::TStringScaner scanner(0xC000);
  scanner.SetText("d( x )/dt = -2*x");
  EXPECT_TRUE(eq->Compile(0, scanner));
  EXPECT_EQ(Load<model::TideEquation>(id)->GetText(), "d( x )/dt = -2*x");
  EXPECT_EQ(Flow()->Equations->Count(), 1);
  // A second equation for x is refused.
  EXPECT_EQ(ErrorOf([&] { AddEquation("d( x )/dt = 1"); }),
            "This variable already used in the left part of equation");
  EXPECT_EQ(Flow()->Equations->Count(), 1);
}

TEST_F(ContinuousTest, TheErrorPositionIsThatOfTheFailingToken) {
  std::string msg;
  // "continuous behavior class Flow is" 33 + 2, "body" 4 + 2, "  y = nope;": "nope" at 7.
  EXPECT_EQ(Apply(FlowWith({"  y = nope;"}), msg), 35 + 6 + 7);
  EXPECT_EQ(msg, "Unknown identifier => \"nope\"");  // the expression parser's message
}

// ---- Behaviour text -----------------------------------------------------------------------------

TEST_F(ContinuousTest, BehaviourTextErrors) {
  auto other = core::MakeQXBObj<model::TideContinuous>(&db_);
  other->Name->Value = "Other";
  other->Owner = tank_;
  other->Insert();
  cls_->LCF->AddLastItem(*other);

  const std::vector<std::pair<Lines, std::string>> rows = {
      {{"continuous class Flow is body end Flow;"},
       "Expected: \"continuous behavior class <identifier> is\""},
      {{"continuous behavior class Flow body end Flow;"},
       "Expected: \"continuous behavior class <identifier> is\""},
      {{"continuous behavior class Other is body end Other;"}, "Indentifier redeclared: \"Other\""},
      {{"continuous behavior class Flow is body end Other;"}, "Illegal item"},
      {{"continuous behavior class Flow is body end Flow"}, "\";\" expected"},
      {{"continuous behavior class Flow is x body end Flow;"}, "Illegal item"},
      {{"continuous behavior class Flow is state s: double; 5 body end Flow;"}, "Illegal item"},
      {FlowWith({"  0 = z-x;", "  find z x;"}), "Illegal item"},
      {FlowWith({"  0 = z-x;", "  find nope;"}), "Undeclared identifier: \"nope\""},
      {FlowWith({"  0 = z-x;", "  find k;"}),
       "Only output or state variable can be unknown variable: \"k\""},
      {FlowWith({"  0 = z-x;", "  0 = z+x;", "  find z;"}),
       "Number of the unrestriked variables is less than number of the algebraic equations"},
      {FlowWith({"  0 = z-x;", "  find z,x;"}),
       "Number of the unrestriked variables is more than number of the algebraic equations"},
      {FlowWith({"  0 = z-x;", "  find y;"}), "Variable is not unrestriked: \"y\""},
      {FlowWith({"  y = z+1;", "  z = y-1;"}), "Formulas consist a cycle: y => z"},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text.front() + " / " + text.back());
    std::string msg;
    EXPECT_GE(Apply(text, msg), 1);
    EXPECT_EQ(msg, expected);
  }
}

TEST_F(ContinuousTest, FindListsTheUnknownsAndMayBeEmpty) {
  std::string msg;
  ASSERT_EQ(Apply(FlowWith({"  0 = z-x-y;", "  0 = y-x;", "  find z, y;"}), msg),
            model::kApplyAccepted)
      << msg;
  EXPECT_EQ(Flow()->Unknowns->Count(), 2);
  EXPECT_EQ(FlowText().at(4), "  find z,y;");
  ASSERT_EQ(Apply(FlowWith({"  find ;"}), msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(Flow()->Unknowns->Count(), 0);
}

TEST_F(ContinuousTest, EmptyAndUnfinishedTextsEndInAnError) {
  const std::vector<Lines> texts = {
      {},
      {"~~NOCHECK"},
      {""},
      {"continuous behavior class Flow is"},
      {"continuous behavior class Flow is", "function f return double is", "begin"},
      {"continuous behavior class Flow is", "function f return double is", "begin",
       "  return 1;", "end f;"},
      {"continuous behavior class Flow is", "state", "  s: double"},
      {"continuous behavior class Flow is", "body", "  d( x )/dt ="},
      {"continuous behavior class Flow is", "body", "  0 = z-x;", "  find z,"},
      {"continuous behavior class Flow is", "body", "end"},
  };
  for (const Lines& text : texts) {
    SCOPED_TRACE(text.empty() ? std::string("(no lines)") : text.back());
    std::string msg;
    EXPECT_GE(Apply(text, msg), 1);
    EXPECT_NE(msg, "");
    EXPECT_EQ(FlowText(), (Lines{"continuous behavior class Flow is", "body", "end Flow;"}));
  }
}

// ---- Editing as text ----------------------------------------------------------------------------

// Answers every question as told and records it.
class TAnsweringMessages : public model::IMessageService {
 public:
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons, platform::TMsgIcon) override {
    asked.push_back(caption + ": " + text);
    return answer;
  }
  platform::TMsgAnswer answer = platform::TMsgAnswer::Yes;
  Lines asked;
};

class TRecordingReload : public model::IReloadService {
 public:
  void PostReload(core::TqxbController* c) override { posted.push_back(c); }
  std::vector<core::TqxbController*> posted;
};

class TController : public core::TqxbController {
 public:
  void Close() override {}
};

TEST_F(ContinuousTest, EditingAsTextThroughAScriptedEditor) {
  std::string msg;
  ASSERT_EQ(Apply(FlowWith({"  d( x )/dt = -x;"}), msg), model::kApplyAccepted);
  const Lines stored = FlowText();

  TAnsweringMessages messages;
  TRecordingReload reload;
  model::TScriptedTextEditor editor(
      {FlowWith({"  d( x )/dt = -x;", "  y = nope;"}), FlowWith({"  y = 2*x;"})});
  model::TShellServicesScope services({&messages, &editor, nullptr, &reload, nullptr});

  // A refused answer leaves the behaviour as it is.
  messages.answer = platform::TMsgAnswer::No;
  auto flow = Flow();
  Lines lines = flow->GetText();
  EXPECT_FALSE(flow->EditAsText(lines));
  EXPECT_EQ(messages.asked, Lines{"Confirm: Do you want clear this continuous behavior ?"});
  EXPECT_TRUE(editor.Captions.empty());

  // An error keeps the editor open; the next edit applies and the controller's window is told.
  // (Controllers are kept while the base keeps its object space.)
  messages.answer = platform::TMsgAnswer::Yes;
  db_.SetDependence(true);
  {
    TController controller;
    auto edited = Flow();
    edited->SetController(&controller);
    lines = edited->GetText();
    EXPECT_TRUE(edited->EditAsText(lines));
    ASSERT_EQ(editor.Refusals.size(), 1u);
    EXPECT_EQ(editor.Refusals[0], std::to_string(35 + 6 + 19 + 7) + " Unknown identifier => \"nope\"");
    EXPECT_EQ(editor.Captions, Lines{"continuous behavior Flow"});
    EXPECT_EQ(editor.Shown.front(), stored);
    EXPECT_EQ(reload.posted, std::vector<core::TqxbController*>{&controller});
    edited->ReleaseController(&controller);
  }
  db_.SetDependence(false);
  EXPECT_EQ(FlowText(), FlowWith({"  y = 2*x;"}));
}

TEST_F(ContinuousTest, AFailedApplyLeavesTheStoredBehaviourByteIdentical) {
  std::string msg;
  ASSERT_EQ(Apply(FlowWith({"  d( x )/dt = -x;", "  0 = z-x;", "  find z;"},
                           {"state", "  s: double := 2;"}),
                  msg),
            model::kApplyAccepted);
  const auto record = qxtest::RawRecord(db_, flowId_);
  const Lines text = FlowText();
  const int live = qxtest::LiveRecords(db_);
  EXPECT_GE(Apply(FlowWith({"  y = 1;", "  y = 2;"}, {"state", "  t: double;"}), msg), 1);
  EXPECT_EQ(msg, "This variable already used in the left part of equation");
  EXPECT_EQ(qxtest::RawRecord(db_, flowId_), record);
  EXPECT_EQ(FlowText(), text);
  EXPECT_EQ(qxtest::LiveRecords(db_), live);
}

// ---- Checks -------------------------------------------------------------------------------------

TEST_F(ContinuousTest, TheBalanceIsCheckedOnlyWhileTheSwitchIsOn) {
  AddEquation("0 = z-x");
  EXPECT_TRUE(CheckFlow(false).empty());
  EXPECT_EQ(CheckFlow(true), Lines{"Number of the unknown variables (0) is less than number of "
                                   "the algebraic equations (1)"});
  AddUnknown("z");
  EXPECT_TRUE(CheckFlow(true).empty());
  AddUnknown("y");
  EXPECT_EQ(CheckFlow(true), Lines{"Number of the unknown variables (2) is more than number of "
                                   "the algebraic equations (1)"});
  EXPECT_TRUE(CheckFlow(false).empty());
  EXPECT_FALSE(model::ModelSwitches().BalanceCheck);
}

TEST_F(ContinuousTest, UnknownsMatchEquationsOfTheirShape) {
  AddEquation("0 = w");
  AddUnknown("v");
  EXPECT_EQ(CheckFlow(true), Lines{"There is not appropriate algebraic equation for variable v"});
  EXPECT_TRUE(CheckFlow(false).empty());

  // A vector [2] unknown takes the vector [2] equation, a double the scalar one, first come
  // first served.
  Flow()->Unknowns->RemoveAllItems();
  AddEquation("0 = z-x");
  AddUnknown("z");
  AddUnknown("w");
  EXPECT_TRUE(CheckFlow(true).empty());
  std::vector<core::TQXBPtr<model::TEquation>> matched;
  EXPECT_TRUE(Flow()->MatchUnknowns(&matched));
  ASSERT_EQ(matched.size(), 2u);
  EXPECT_EQ(Load<model::TideEquation>(matched[0]->Id())->GetText(), "0 = z-x");
  EXPECT_EQ(Load<model::TideEquation>(matched[1]->Id())->GetText(), "0 = w");
}

TEST_F(ContinuousTest, AParameterCanNotBeAnUnknown) {
  AddEquation("0 = z-x");
  AddUnknown("k");
  EXPECT_EQ(CheckFlow(false),
            Lines{"Variable \"k\" can not be unknown quantity in algebraic equations"});
}

TEST_F(ContinuousTest, UnknownCandidatesLeaveOutParametersInputsAndLeftVariables) {
  AddEquation("y = x");
  AddEquation("0 = z-x*k+u+y");
  Lines names;
  for (const auto& v : Flow()->UnknownCandidates()) {
    names.push_back(static_cast<model::TNamedObject*>(v.get())->Name->Value);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{"x", "z"}));
}

TEST_F(ContinuousTest, FormulaCyclesAreFound) {
  AddEquation("y = z+1");
  AddEquation("z = y-1");
  EXPECT_EQ(CheckFlow(false), Lines{"Formulas consist a cycle: y => z"});
  model::TLocalChecksScope cyclesOnly(false);
  EXPECT_EQ(CheckFlow(false), Lines{"Formulas consist a cycle: y => z"});
}

// A variable is integrated or computed by one equation at most: a second equation for it (which
// the text refuses, but a base may hold) is a finding of the check too.
TEST_F(ContinuousTest, TwoEquationsForOneVariableAreFound) {
  struct Case {
    const char* first;
    const char* second;  // written for z, then turned to the first's variable
    const char* var;
  };
  const Case cases[] = {
      {"d( x )/dt = -x", "d( z )/dt = 1", "x"},
      {"y = x", "z = 2*x", "y"},
      {"d( x )/dt = -x", "z = 2", "x"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.second);
    std::string msg;
    ASSERT_EQ(Apply(FlowWith({}), msg), model::kApplyAccepted) << msg;
    AddEquation(k.first);
    AddEquation(k.second);
    auto second = Load<model::TEquation>(Flow()->Equations->GetItemObject(2)->Id());
    second->LeftPart = ids_.at(k.var);
    second->Store();
    EXPECT_EQ(CheckFlow(false), Lines{"This variable already used in the left part of equation"});
  }
}

TEST_F(ContinuousTest, TheInputsOfInnerInstancesMayStandOnTheLeftOfAFormula) {
  AddEquation("m1.a = x");
  EXPECT_TRUE(CheckFlow(false).empty());
  // A formula whose left side is an input of the class itself.
  auto eq = core::MakeQXBObj<model::TEquation>(&db_);
  eq->Kind = model::kEqFormula;
  eq->Owner = flowId_;
  eq->LeftPart = ids_["u"];
  auto flow = Flow();
  eq->RightPart = StoredExpression("2");
  eq->Insert();
  flow->Equations->AddLastItem(*eq);
  EXPECT_EQ(CheckFlow(false), Lines{"Only output or state variable can be used in the left part "
                                    "of a differential equation"});
}

TEST_F(ContinuousTest, LocalInitialValuesInACycleAreReported) {
  std::string msg;
  ASSERT_EQ(Apply(FlowWith({}, {"state", "  a: double := 1;", "  b: double := a;"}), msg),
            model::kApplyAccepted)
      << msg;
  // a := b + 1 closes the cycle.
  auto flow = Flow();
  auto a = Load<model::TPhaseVar>(flow->LocalVars->GetItemObject(1)->Id());
  model::TideBehavVarProc vp(*cls_, *flow);
  a->InitValue = StoredExpression("b+1", &vp);
  a->Store();
  EXPECT_EQ(CheckFlow(false), Lines{"Initial assingments for the local state variables consist a "
                                    "cycle: a => b"});
}

// ---- Deletion -----------------------------------------------------------------------------------

TEST_F(ContinuousTest, DeleteRemovesEverythingButTheUnknownsVariables) {
  const int before = qxtest::LiveRecords(db_);
  auto flow = core::MakeQXBObj<model::TideContinuous>(&db_);
  flow->Name->Value = "Second";
  flow->Owner = tank_;
  flow->Insert();
  const int empty = qxtest::LiveRecords(db_);
  Lines text{"continuous behavior class Second is",
             "state",
             "  s: double := 1;",
             "function half(in a: double) return double is",
             "begin",
             "  return a/2;",
             "end half;",
             "body",
             "  y = half(x)+s;",
             "  0 = z-x;",
             "  find z;",
             "end Second;"};
  std::string msg;
  ASSERT_EQ(flow->ApplyText(text, msg), model::kApplyAccepted) << msg;
  EXPECT_GT(qxtest::LiveRecords(db_), empty);
  flow->Delete();
  EXPECT_EQ(qxtest::LiveRecords(db_), before);
  EXPECT_TRUE(Exists(ids_["z"]));
}

// Elements shown anywhere (tree, errors window, messages) show an equation by its text.
TEST_F(ContinuousTest, AnEquationIsDisplayedByItsText) {
  AddEquation("d( x )/dt = -k*x");
  auto flow = Flow();
  auto eq = flow->Equations->GetItemObject(1);
  EXPECT_EQ(model::TTreeObj::ObjectText(eq.get()), "d( x )/dt = -k*x");
}

}  // namespace

namespace {

// Random token sequences end in an accepted text or an error with a position, never a hang or a
// crash, for both apply callbacks.
TEST_F(ContinuousTest, RandomTokenSequencesEndInAResult) {
  const std::vector<std::string> words = {
      "continuous", "behavior", "class", "Flow", "is", "state", "body", "end", "find",
      "function", "procedure", "return", "begin", "external", "\"a.dll\"", "name", "if", "then",
      "d", "(", ")", "/", "dt", "=", "0", "x", "y", "z", "v", "[", "]", "1", ";", ",", ":",
      ":=", "double", "vector", "m1", ".", "a", "+", "*", "-- note", "\n", "f", "s"};
  std::mt19937 random(27);
  for (int round = 0; round < 300; ++round) {
    std::string text = round % 2 == 0 ? "continuous behavior class Flow is " : "";
    const int count = 1 + static_cast<int>(random() % 30);
    for (int k = 0; k < count; ++k) text += words[random() % words.size()] + " ";
    Lines lines;
    std::string line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    lines.push_back(line);
    SCOPED_TRACE(text);
    std::string msg;
    const int applied = Apply(lines, msg);
    EXPECT_TRUE(applied == model::kApplyAccepted || applied >= 1);
    const int compiled = CompileFun(lines, msg);
    EXPECT_TRUE(compiled == model::kApplyAccepted || compiled >= 0);
  }
}

}  // namespace
