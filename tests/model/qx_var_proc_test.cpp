// The model layer's variable processors on a project made from the installed template: lookup
// order and hiding, Static, enumeration literals, new-name tests, qualified port names, TIME and
// LOCALTIME, the restricted built-ins, declarations from text, the constants' cycle test and
// variables inherited from a library class.
#include "model/names/qx_var_proc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/services/model_switches.h"
#include "tests/model/names_fixture.h"

namespace {

using core::TObjId;
using model::TideBehavVarProc;
using model::TideClassVarProc;
using model::TprjVarProc;
using qxtest::NamesTest;

// Fixture for tests that first build classes, charts and variables in the database and then make a
// processor over the loaded objects. Most checks compare ids, because the object a processor
// returns need not be the one the test created.
class ProcTest : public NamesTest {
 protected:
  // The id of what `name` resolves to in `vp`; nil for nothing.
  static TObjId Find(core::TVarProcessor& vp, const std::string& name) {
    // A missing name gives a null pointer, which becomes the nil id here, so a test can compare
    // the result without a check of its own.
    core::TQXBObj* obj = vp.FindVariable(name);
    return obj != nullptr ? obj->Id() : core::NilObjId;
  }
  // A new unstored element named `name`, as a declaration would test it.
  core::TQXBPtr<model::TState> Named(const std::string& name) {
    // The object is not inserted and so has no id. CheckNewIdent cannot take it for an element
    // already in the scope, and its name is judged as a new one.
    auto obj = core::MakeQXBObj<model::TState>(&db_);
    obj->Name->Value = name;
    return obj;
  }
  // A state variable of the behaviour `chart`'s locals declared by `decl` in its scope.
  TObjId LocalVar(TObjId cls, TObjId chart, const std::string& decl) {
    auto c = Class(cls);
    auto b = Load<model::TBChart>(chart);
    // The behaviour's processor is used so that the new name is tested in the inner scope. There a
    // local x may be declared although the class already has an x.
    TideBehavVarProc vp(*c, *b);
    return Declare<model::TState>(*b->LocalVars, decl, vp);
  }
  // A state variable `name` of type double put straight into the state list of class `cls`, as
  // a redefinition the name test would refuse.
  TObjId RawState(TObjId cls, const std::string& name) {
    // The record is built by hand because a declaration would go through the name test and be
    // refused.
    auto v = core::MakeQXBObj<model::TState>(&db_);
    v->Name->Value = name;
    v->TypeCode = model::kTypeDouble;
    v->Insert();
    // The class is not stored after this, yet a class loaded later shows the state, so adding to
    // the list is enough.
    Class(cls)->SL->AddLastItem(*v);
    return v->Id();
  }
};

// Both variables stay in the database, and the processor decides which one answers. The
// behaviour's finds the local integer, while the class's own knows nothing of the chart's locals
// and finds the state.
TEST_F(ProcTest, LocalVariableHidesTheClassVariable) {
  const TObjId cls = AddClass("C");
  const TObjId state = ClassVar<model::TState>(cls, "SL", "x: double;");
  const TObjId chart = AddChart(cls, "B");
  const TObjId local = LocalVar(cls, chart, "x: integer;");
  auto c = Class(cls);
  auto b = Load<model::TBChart>(chart);
  TideBehavVarProc behav(*c, *b);
  EXPECT_EQ(Find(behav, "x"), local);
  EXPECT_EQ(behav.VarType(behav.FindVariable("x")), core::TExpType::integerET);
  TideClassVarProc cvp(*c);
  EXPECT_EQ(Find(cvp, "x"), state);
  EXPECT_EQ(Find(cvp, "X"), core::NilObjId) << "names are compared exactly";
}

// Lookup goes from the inside out: the class's own variables, then those of its superclass, then
// the project's. y exists in both A and B and resolves to B's, z comes from A, and k comes from
// the project until B has one too.
TEST_F(ProcTest, OwnVariableHidesTheInheritedOneAndClassHidesProject) {
  const TObjId k = ProjectConstant("k: double := 1;");
  const TObjId a = AddClass("A");
  ClassVar<model::TState>(a, "SL", "y: double;");
  const TObjId z = ClassVar<model::TState>(a, "SL", "z: double;");
  const TObjId b = AddClass("B", a);
  const TObjId y = RawState(b, "y");
  auto cb = Class(b);
  TideClassVarProc vp(*cb);
  EXPECT_EQ(Find(vp, "y"), y);
  EXPECT_EQ(Find(vp, "z"), z) << "the superclass's variables are seen";
  EXPECT_EQ(Find(vp, "k"), k);
  const TObjId ck = RawState(b, "k");
  // The first processor was made before this k existed, so the class is loaded again and a second
  // processor is built over it.
  auto again = Class(b);
  TideClassVarProc vp2(*again);
  EXPECT_EQ(Find(vp2, "k"), ck);
}

// Static filters lookups and removes nothing: the parameter cannot be found while it is on and is
// back once it is off. The constant answers in both states.
TEST_F(ProcTest, StaticAdmitsOnlyConstants) {
  const TObjId cls = AddClass("C");
  ClassVar<model::TParameter>(cls, "PL", "p: double;");
  const TObjId c = ClassVar<model::TConstant>(cls, "CL", "c: double := 2;");
  auto cc = Class(cls);
  TideClassVarProc vp(*cc);
  vp.SetStatic(true);
  EXPECT_EQ(Find(vp, "p"), core::NilObjId);
  EXPECT_EQ(Find(vp, "c"), c);
  vp.SetStatic(false);
  EXPECT_NE(Find(vp, "p"), core::NilObjId);
}

// Literals of the class's enumerations can be looked up like variables and count as taken names.
// Those of an enumeration declared in a behaviour are in neither set.
TEST_F(ProcTest, EnumerationLiteralsOfTheClassScope) {
  const TObjId cls = AddClass("C");
  ClassVar<model::TState>(cls, "SL", "color: (red, green);");
  const TObjId chart = AddChart(cls, "B");
  LocalVar(cls, chart, "mode: (on, off);");
  auto c = Class(cls);
  auto b = Load<model::TBChart>(chart);
  TideBehavVarProc vp(*c, *b);
  // The result is a literal and not a variable, so a caller that expects a variable has to check
  // the type of what it gets.
  auto* lit = dynamic_cast<core::TLiteral*>(vp.FindVariable("green"));
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->Text(), "green");
  EXPECT_EQ(lit->Kind(), core::TExpType::enumET);
  EXPECT_FALSE(vp.CheckNewIdent(*Named("red")));
  EXPECT_EQ(vp.ErrorText(), "Identifier redeclared: red");
  // A behaviour's own enumeration is not in the class's list of enumerations.
  EXPECT_EQ(vp.FindVariable("on"), nullptr);
  // "off" is a literal of the local variable mode, and it can still be used as a new name here.
  EXPECT_TRUE(vp.CheckNewIdent(*Named("off")));
  // The parser takes a named literal as a literal of its own.
  std::string error;
  auto e = Parse("color = red", vp, &error);
  ASSERT_TRUE(e) << error;
  // The expression's text is made with the help of the current processor, so vp is installed
  // before GetText. The spaces around "=" are not kept.
  core::TVarProcessorScope scope(&vp);
  EXPECT_EQ(e->GetText(), "color=red");
}

// Keywords are recognised in any letter case, so "Signal" is refused although variable names are
// compared exactly. The class's own name C is taken inside the class as well.
TEST_F(ProcTest, CheckNewIdentMessages) {
  const TObjId cls = AddClass("C");
  const TObjId x = ClassVar<model::TState>(cls, "SL", "x: double;");
  const TObjId k = ProjectConstant("k: double := 1;");
  auto c = Class(cls);
  TideClassVarProc vp(*c);
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"end", "\"end\" is keyword"},     {"Signal", "\"Signal\" is keyword"},
      {"1x", "Invalid identifier: 1x"},  {"a-b", "Invalid identifier: a-b"},
      {"x", "Identifier redeclared: x"}, {"C", "Identifier redeclared: C"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_FALSE(vp.CheckNewIdent(*Named(t.name)));
    EXPECT_EQ(vp.ErrorText(), t.message);
  }
  // The stored x is recognised as the element that already has the name, so saving a variable
  // without renaming it is not a clash.
  EXPECT_TRUE(vp.CheckNewIdent(*Load<model::TState>(x))) << "its own name is free for it";
  // An outer name may be repeated; FindHidden names what it hides.
  auto hiding = Named("k");
  // A clash inside the scope is an error, but repeating a project name is allowed. FindHidden lets
  // the caller find out which outer element would no longer be reachable by that name.
  EXPECT_TRUE(vp.CheckNewIdent(*hiding));
  model::TNamedObject* hidden = vp.FindHidden(*hiding);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->Id(), k);
  // Null means that nothing is hidden, so the result must be tested before use.
  EXPECT_EQ(vp.FindHidden(*Named("q")), nullptr);
}

// Names in a class are shared between its variables, its charts and its continuous behaviours. The
// three are reached in different ways, through a field or through lists, so the test covers one of
// each.
TEST_F(ProcTest, ClassChartsAndContinuousBehavioursAreTakenNames) {
  const TObjId cls = AddClass("C");
  AddChart(cls, "aux");
  auto c = Class(cls);
  auto main = core::MakeQXBObj<model::TBChart>(&db_);
  main->Name->Value = "main";
  main->Owner = cls;
  main->Insert();
  c->mainBC = main->Id();
  // mainBC is a plain field of the class, so the class must be stored for the reload below to see
  // it. The addition to the LCF list needs no such call.
  c->Store();
  auto flow = core::MakeQXBObj<model::TCFunction>(&db_);
  flow->Name->Value = "flow";
  flow->Owner = cls;
  flow->Insert();
  c->LCF->AddLastItem(*flow);
  // Loaded again after the changes, so that the processor is built over a class that has the main
  // chart and the new behaviour.
  auto cc = Class(cls);
  TideClassVarProc vp(*cc);
  for (const char* name : {"main", "aux", "flow"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(vp.CheckNewIdent(*Named(name)));
    EXPECT_EQ(vp.ErrorText(), std::string("Identifier redeclared: ") + name);
  }
  // A chart or a class may keep its own name, for the same reason as a variable may.
  EXPECT_TRUE(vp.CheckNewIdent(*Load<model::TBChart>(main->Id()))) << "the chart itself";
  EXPECT_TRUE(vp.CheckNewIdent(*cc)) << "the class itself";
}

// An instance's ports are reached as instance name and port name. Unlike plain variables, both
// parts are matched without regard to letter case.
TEST_F(ProcTest, QualifiedPortNamesIgnoreLetterCase) {
  const TObjId m = AddClass("M");
  const TObjId in1 = ClassVar<model::TInput>(m, "IL", "in1: double;");
  ClassVar<model::TState>(m, "SL", "hidden: double;");
  const TObjId p = AddClass("P");
  AddInstance(p, "m", m);
  const TObjId q = AddClass("Q", p);  // the instance is inherited
  // P declares the instance and Q inherits it, and the lookups must give the same result from
  // both.
  for (const TObjId cls : {p, q}) {
    auto c = Class(cls);
    TideClassVarProc vp(*c);
    EXPECT_EQ(vp.FindQualified({"m", "in1"})->Id(), in1);
    EXPECT_EQ(vp.FindQualified({"M", "IN1"})->Id(), in1);
    EXPECT_EQ(vp.FindQualified({"m", "hidden"}), nullptr) << "only inputs and outputs";
    // VarName puts the instance's name back in front of the port, although the object found is the
    // port itself, which belongs to class M.
    EXPECT_EQ(vp.VarName(vp.FindQualified({"m", "in1"})), "m.in1");
    std::string error;
    auto e = Parse("m.in1 * 2", vp, &error);
    ASSERT_TRUE(e) << error;
    core::TVarProcessorScope scope(&vp);
    // The expression was built from a qualified name and must print it again in full, or the text
    // could not be parsed a second time.
    EXPECT_EQ(e->GetText(), "m.in1*2");
  }
}

// TIME and LOCALTIME are functions without parameters, known by the numbers 101 and 102. They are
// found in any letter case and have a separate spelling for generated code.
TEST_F(ProcTest, TimeAndLocalTimeAreBuiltIns) {
  TprjVarProc vp(db_);
  for (const char* name : {"time", "Time", "TIME"}) EXPECT_EQ(vp.FindBuiltin(name), 101);
  EXPECT_EQ(vp.FindBuiltin("localtime"), 102);
  EXPECT_EQ(vp.BuiltinType(101), core::TExpType::doubleET);
  EXPECT_EQ(vp.BuiltinType(102), core::TExpType::doubleET);
  EXPECT_TRUE(vp.BuiltinParams(101).empty());
  EXPECT_EQ(vp.BuiltinCodeName(101, 0), "Time");
  EXPECT_EQ(vp.BuiltinCodeName(102, 0), "LocalTime");
  // The core's own functions are found through the same call, so the two added names do not
  // replace them.
  EXPECT_EQ(vp.FindBuiltin("sin"), core::kBuiltinSin);
  std::string error;
  // With an empty parameter list the name is written without brackets, like a variable.
  auto e = Parse("time * 2", vp, &error);
  ASSERT_TRUE(e) << error;
  EXPECT_EQ(e->ResultType(), core::TExpType::doubleET);
}

// A restricted function gives -1 from the lookup, but the parser still tells it from an unknown
// name and quotes it as typed, here in small letters.
TEST_F(ProcTest, RestrictedBuiltinsFollowTheModelSwitch) {
  TprjVarProc vp(db_);
  EXPECT_TRUE(model::ModelSwitches().RestrictBuiltins);
  EXPECT_EQ(vp.FindBuiltin("INTEGRAL"), -1);
  EXPECT_EQ(vp.FindBuiltin("MatrixFromFile"), -1);
  std::string error;
  EXPECT_FALSE(Parse("integral(x, 0, 1, x)", vp, &error));
  EXPECT_EQ(error, "Function is not available in this version => \"integral\"");
  // Making a processor changes nothing process-wide.
  EXPECT_TRUE(core::TVarProcessor::UnavailableBuiltins().none());
  // The processor was made while the restriction was on, and now finds the functions. The switch
  // is therefore read at each lookup and not when the processor is made.
  model::TRestrictBuiltinsScope generator(false);
  EXPECT_EQ(vp.FindBuiltin("INTEGRAL"), core::kBuiltinIntegral);
  EXPECT_EQ(vp.FindBuiltin("INTERPOL"), core::kBuiltinInterpol);
}

// A function's parameters are declared one at a time into its own list, and the function is added
// to the project before the processor that has to find it is made.
TEST_F(ProcTest, FunctionsAndTheirParameters) {
  auto f = core::MakeQXBObj<model::TFunction>(&db_);
  f->Name->Value = "f";
  f->ResultType = model::kTypeDouble;
  f->Insert();
  for (const char* decl : {"a: double;", "b: integer;"}) {
    // Each parameter is declared with a new processor over the project scope, where f itself is
    // not listed yet.
    TprjVarProc vp(db_);
    Declare<model::TFParam>(*f->FParams, decl, vp);
  }
  db_.FPL->AddLastItem(*f);
  auto p = core::MakeQXBObj<model::TFunction>(&db_);
  p->Name->Value = "p";
  // p is given no result type, and this makes it a procedure.
  p->Insert();
  db_.FPL->AddLastItem(*p);
  TprjVarProc vp(db_);
  std::string error;
  auto call = Parse("f(1.5, 2)", vp, &error);
  ASSERT_TRUE(call) << error;
  {
    core::TVarProcessorScope scope(&vp);
    EXPECT_EQ(call->ResultType(), core::TExpType::doubleET);
    EXPECT_EQ(call->GetText(), "f(1.5,2)");
  }
  // f has two parameters and gets one, so the count is checked and no default is filled in.
  EXPECT_FALSE(Parse("f(1.5)", vp, &error));
  EXPECT_EQ(error, "Not enough actual parameters");
  EXPECT_FALSE(Parse("p + 1", vp, &error));
  EXPECT_EQ(error, "Invalid expression") << "a procedure in an expression";
}

// Names stand for their initial values, followed from one constant to the next: v is k * 1.5, k is
// 5, so v gives 7.5 and k * 2 gives "10".
TEST_F(ProcTest, EvaluateGivesInitialValues) {
  ProjectConstant("k: integer := 5;");
  ProjectConstant("v: double := k * 1.5;");
  TprjVarProc vp(db_);
  EXPECT_EQ(vp.EvaluateText("k * 2"), "10");
  auto v = vp.Evaluate("v");
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(v->Value().AsDouble(), 7.5);
  // An empty text has no value and gives null, just as a failed parse does, so a null result alone
  // does not tell the two apart.
  EXPECT_EQ(vp.Evaluate(""), nullptr);
  EXPECT_EQ(vp.Evaluate("nothing + 1"), nullptr);
  EXPECT_EQ(vp.ErrorText(), "Unknown identifier => \"nothing\"");
}

// a needs b and b needs a. Following initial values without a check would not come to an end, so
// evaluation has to notice the cycle and give no value.
TEST_F(ProcTest, CyclicConstantsGiveNoValueInsteadOfRecursing) {
  const TObjId a = ProjectConstant("a: double := 1;");
  const TObjId b = ProjectConstant("b: double := a;");
  {
    TprjVarProc vp(db_);
    core::TStringScaner scanner(0xE000);
    // The cycle takes two steps: a is declared with 1 so that b can refer to it, and only then is
    // a given an expression with b. Written at once, a would name a constant that does not exist
    // yet.
    scanner.SetText("a: double := b + 1;");
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db_, &scanner);
    auto ca = Load<model::TConstant>(a);
    parser.ParseVarDeclaration(*ca);
  }
  (void)b;
  TprjVarProc vp(db_);
  EXPECT_EQ(vp.Evaluate("a"), nullptr);
  // The text form reports the missing value as an empty string, and b fails as well because it
  // lies on the cycle.
  EXPECT_EQ(vp.EvaluateText("b"), "");
}

// The message lists the constants on the cycle, beginning with a. a also refers to c, but c leads
// nowhere and is left out.
TEST_F(ProcTest, ConstantsCycleMessageFollowsTheAnalysersOrder) {
  const TObjId a = ProjectConstant("a: double := 1;");
  ProjectConstant("b: double := a;");
  ProjectConstant("c: double := 2;");
  {
    TprjVarProc vp(db_);
    core::TStringScaner scanner(0xE000);
    scanner.SetText("a: double := b + c;");
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db_, &scanner);
    parser.ParseVarDeclaration(*Load<model::TConstant>(a));
  }
  std::string msg;
  // The return value is true when a cycle is found, so true is the bad outcome here.
  EXPECT_TRUE(TprjVarProc::CheckConstantsCycle(db_, msg));
  EXPECT_EQ(msg, "Initial assingments consist a cycle: a => b");
}

TEST_F(ProcTest, ConstantsWithoutCycle) {
  ProjectConstant("a: double := 1;");
  ProjectConstant("b: double := a + 1;");
  std::string msg = "stale";
  // msg is cleared when there is no cycle, so a text left from an earlier check cannot be taken
  // for a result.
  EXPECT_FALSE(TprjVarProc::CheckConstantsCycle(db_, msg));
  EXPECT_EQ(msg, "");
}

// Several lines are declared in one call. The variables come back as one flat list in the order
// written, so a, b and v are at 0, 1 and 2 although they stand in two lines.
TEST_F(ProcTest, DeclareVarsAddsToTheScope) {
  const TObjId cls = AddClass("C");
  auto c = Class(cls);
  TideClassVarProc vp(*c);
  const auto vars = vp.DeclareVars(model::TState::kClass, {"a, b: double := 1;", "v: vector [2];"});
  ASSERT_TRUE(vars) << vp.ErrorText();
  ASSERT_EQ(vars->size(), 3u);
  EXPECT_EQ((*vars)[2]->Name->Value, "v");
  // The returned pointers refer to objects held by the processor, so they must not be kept longer
  // than it is.
  EXPECT_EQ(vp.FindVariable("b"), (*vars)[1]) << "the processor's own object";
  EXPECT_TRUE(Exists((*vars)[2]->TypeDef)) << "the level was committed";
}

// The call takes effect as a whole or not at all. In the second row the enumeration and the signal
// are fine and have already written records when the third line clashes, and those records have to
// disappear as well.
TEST_F(ProcTest, DeclareVarsFailingLeavesNoRecords) {
  const TObjId cls = AddClass("C");
  auto c = Class(cls);
  TideClassVarProc vp(*c);
  // The size of the scope and the number of records are taken once, before the loop. The same
  // processor serves the three rows, so anything one of them left behind would also be noticed in
  // the next.
  const std::size_t scope = vp.Variables().size();
  const int before = qxtest::LiveRecords(db_);
  const struct {
    std::vector<std::string> lines;
    const char* message;
  } cases[] = {
      {{"a: vector [2] := [1; 2];", "b: double := ;"}, "Invalid expression"},
      {{"a: (p, q);", "s: signal (x: double);", "a: integer;"}, "Identifier redeclared: a"},
      {{}, "Identifier expected"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.message);
    EXPECT_FALSE(vp.DeclareVars(model::TState::kClass, t.lines));
    EXPECT_EQ(vp.ErrorText(), t.message);
    EXPECT_EQ(vp.Variables().size(), scope);
    EXPECT_EQ(qxtest::LiveRecords(db_), before);
  }
}

// Lookups and the new-name test go by an index of the scope's names, kept up to date as objects
// come and go: the newest object of a name answers, one taken out of the middle no longer does
// and the ones after it still do, and the test of a new name looks only past the scope's mark.
TEST_F(ProcTest, LookupsFollowObjectsAddedAndTakenOutAnywhere) {
  const TObjId cls = AddClass("C");
  auto c = Class(cls);
  TideClassVarProc vp(*c);
  const auto first = vp.DeclareVars(model::TState::kClass, {"p, q, r: double;"});
  ASSERT_TRUE(first) << vp.ErrorText();
  core::TQXBObj* q = (*first)[1];
  EXPECT_EQ(vp.FindVariable("q"), q);
  // Names declared before the mark now count as an outer scope. They can still be looked up, but
  // they no longer stand in the way of new names.
  vp.MarkScope();
  const auto second = vp.DeclareVars(model::TState::kClass, {"q, s: integer;"});
  ASSERT_TRUE(second) << vp.ErrorText() << ": the outer q is hidden, not clashed with";
  EXPECT_EQ(vp.FindVariable("q"), (*second)[0]) << "the newest q";
  EXPECT_FALSE(vp.CheckNewIdent(*Named("s")));
  EXPECT_EQ(vp.ErrorText(), "Identifier redeclared: s");
  EXPECT_TRUE(vp.CheckNewIdent(*Named("p"))) << "p is outside the inner scope";
  // Taken out of the middle: the inner q; then the outer one answers and s is still found.
  auto inner = vp.RemoveVariable((*second)[0]);
  // RemoveVariable hands the object over to the caller, so the removed variable stays alive in
  // inner while the lookups below are made.
  ASSERT_TRUE(inner);
  EXPECT_EQ(vp.FindVariable("q"), q);
  EXPECT_EQ(vp.FindVariable("s"), (*second)[1]);
  // The q that is left was declared before the mark, so the name is free in the inner scope even
  // though a lookup still finds it.
  EXPECT_TRUE(vp.CheckNewIdent(*Named("q")));
  auto outer = vp.RemoveVariable(q);
  EXPECT_EQ(vp.FindVariable("q"), nullptr);
  EXPECT_EQ(vp.FindVariable("r"), (*first)[2]);
  // The variable goes back in at the end of the scope and so lies past the mark. The name that was
  // free a moment ago is now taken.
  vp.AddVariable(std::move(outer));
  EXPECT_EQ(vp.FindVariable("q"), q) << "put back, newest again";
  EXPECT_FALSE(vp.CheckNewIdent(*Named("q")));
}

// ForObject chooses the processor by the kind of object: a chart gives a behaviour processor, a
// class a class processor, and a constant gives null.
TEST_F(ProcTest, ForObjectKeepsTheClassAlive) {
  const TObjId cls = AddClass("C");
  ClassVar<model::TState>(cls, "SL", "x: double;");
  const TObjId chart = AddChart(cls, "B");
  const TObjId local = LocalVar(cls, chart, "y: double;");
  std::unique_ptr<model::TideVarProc> vp;
  {
    // b is released at the end of this block while the processor is still in use. The processor
    // must therefore hold the chart and its class itself, or the lookups below would use dead
    // objects.
    auto b = db_.ObjectAt(chart);
    vp = model::TideVarProc::ForObject(b.get());
  }
  ASSERT_NE(dynamic_cast<TideBehavVarProc*>(vp.get()), nullptr);
  EXPECT_EQ(Find(*vp, "y"), local);
  EXPECT_FALSE(vp->CheckNewIdent(*Named("C"))) << "the class is still there";
  {
    auto c = db_.ObjectAt(cls);
    vp = model::TideVarProc::ForObject(c.get());
  }
  ASSERT_NE(dynamic_cast<TideClassVarProc*>(vp.get()), nullptr);
  EXPECT_NE(Find(*vp, "x"), core::NilObjId);
  // A null result is the answer for an object without a scope of its own, so callers have to test
  // for it.
  auto k = db_.ObjectAt(ProjectConstant("k: double := 1;"));
  EXPECT_EQ(model::TideVarProc::ForObject(k.get()), nullptr);
}

// A signal's parameters are not visible by the mere fact that the signal is. They can be named
// only after AddSignalParams has brought those of this one signal into the scope.
TEST_F(ProcTest, SignalParametersAsQualifiedNames) {
  const TObjId cls = AddClass("C");
  const TObjId s = ClassVar<model::TInput>(cls, "IL", "s: signal (a: double; n: integer);");
  const TObjId chart = AddChart(cls, "B");
  auto c = Class(cls);
  auto b = Load<model::TBChart>(chart);
  TideBehavVarProc vp(*c, *b);
  EXPECT_EQ(vp.FindQualified({"s", "a"}), nullptr);
  vp.AddSignalParams(s);
  core::TQXBObj* a = vp.FindQualified({"s", "a"});
  ASSERT_NE(a, nullptr);
  // The parameter is stored under the name a, and the signal's name is put in front when it is
  // shown.
  EXPECT_EQ(vp.VarName(a), "s.a");
  EXPECT_EQ(vp.VarType(a), core::TExpType::doubleET);
  EXPECT_FALSE(vp.VarTypeDef(vp.FindVariable("s"))) << "signals give no definition";
}

// Classes and constants of the project share one set of names, so a new constant clashes with a
// class as well as with another constant. The check is static and needs no processor.
TEST_F(ProcTest, ProjectNamesMustBeNew) {
  AddClass("Plant");
  ProjectConstant("g: double := 9.81;");
  std::string msg;
  auto obj = core::MakeQXBObj<model::TConstant>(&db_);
  obj->Name->Value = "Plant";
  EXPECT_FALSE(TprjVarProc::CheckNewName(*obj, 0, msg));
  EXPECT_EQ(msg, "Identifier redeclared: Plant");
  obj->Name->Value = "g";
  EXPECT_FALSE(TprjVarProc::CheckNewName(*obj, 0, msg));
  obj->Name->Value = "h";
  EXPECT_TRUE(TprjVarProc::CheckNewName(*obj, 0, msg));
}

// A library "MyLib" beside the system library with class L (state v), and a project class D
// deriving from it through an external reference.
TEST_F(ProcTest, VariableInheritedFromALibraryIsAnExternalReference) {
  const TObjId ref = LibraryClassL({{&model::TState::kClass, "v", model::kTypeDouble}});
  ASSERT_TRUE(core::IsObjId(ref));
  // The superclass is given as the id of the reference in the project, since the library's class
  // has its id in another database.
  const TObjId d = AddClass("D", ref);
  auto c = Class(d);
  TideClassVarProc vp(*c);
  ASSERT_NE(vp.ExternalAncestor(), nullptr);
  core::TQXBObj* v = vp.FindVariable("v");
  ASSERT_NE(v, nullptr);
  EXPECT_NE(dynamic_cast<core::TqxbExtObj*>(v), nullptr);
  // The object found belongs to the project's database and only refers to the library's variable,
  // so an expression stored in the project can point to it.
  EXPECT_EQ(v->Base(), &db_);
  // The type comes from the library's variable through the reference, and the name is shown
  // without the library's name.
  EXPECT_EQ(vp.VarType(v), core::TExpType::doubleET);
  EXPECT_EQ(vp.VarName(v), "v");
  std::string error;
  auto e = Parse("v + 1", vp, &error);
  ASSERT_TRUE(e) << error;
  core::TVarProcessorScope scope(&vp);
  EXPECT_EQ(e->GetText(), "v+1");
}

}  // namespace
