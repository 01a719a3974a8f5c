// Workbench classes: kind change, device-instance and link checks, the class check tree, name
// lookups, box geometry, structure copy, placement purge and deletion of a whole class.
#include "model/classes/dc_obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "model/classes/bc_chart.h"
#include "model/classes/ide_inst.h"
#include "tests/model/classes_fixture.h"

namespace qxtest {
namespace {

using model::TideDevClass;

// Fixture for the tests below. Its base FunctionTest supplies what they start from: db_, the ids
// in ids_, and the sample classes tank_ and motor_. Googletest builds a new fixture object for
// each test, so b_ never outlives the test that filled the database through it.
class ClassesTest : public FunctionTest {
 protected:
  // Loads a class record as TideDevClass, the type that carries Check, the name lookups and the
  // copy and delete operations tested here. Tests call it again after storing a change instead of
  // holding on to an object loaded earlier, so they judge the stored state.
  core::TQXBPtr<TideDevClass> Ide(TObjId id) { return Load<TideDevClass>(id); }
  // The base subobject is built before the members of this class, so db_ already exists when it is
  // passed here.
  TBuilder b_{db_};
};

// ---- ChangeKind ---------------------------------------------------------------------------------

TEST_F(ClassesTest, ChangeKindTable) {
  // One row per variable: the kind to change it to, whether ChangeKind may do so, and the side
  // expected afterwards. side is read only when the changed record turns out to be a TItfComp; in
  // rows that do not end as a port its 0 stands unused.
  struct Case {
    const char* var;
    const core::TQXBObjClass* to;
    bool changes;
    std::uint8_t side;
  };
  // Tank's u is an input placed on side 2 at 0.5 below; x and z are states; k a parameter.
  {
    // u gets values that differ from the defaults before its kind changes. Side and Disp must
    // survive the change from input to output, while PnmX must come back as 0; had the 7 not been
    // stored first, a reset could not be told from a value that was never set.
    auto u = Load<model::TInput>(ids_["u"]);
    u->Side = model::kSideRight;
    u->Disp = 0.5;
    u->PnmX = 7;
    u->Store();
  }
  // The table needs a constant as well; it is entered in ids_ because the loop finds its variables
  // there by name.
  const TObjId c = b_.Var<model::TConstant>(tank_, "CL", "c: double := 1;");
  ids_["c"] = c;
  // The rows share one database, but each names a different variable, so the kind given to one
  // does not disturb the starting point of a later one.
  const Case cases[] = {
      {"x", &model::TOutput::kClass, true, model::kSideLeft},   // state into a port: left, 0
      {"u", &model::TOutput::kClass, true, model::kSideRight},  // port into a port: kept
      {"c", &model::TInput::kClass, false, 0},                  // constant into an input: refused
      {"z", &model::TParameter::kClass, true, 0},               // anything into a parameter
      {"k", &model::TState::kClass, true, 0},                   // anything into a state
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.var);
    // at() throws for a name that is not in the map, where operator[] would quietly insert an
    // empty id and let the row test the wrong record.
    const TObjId id = ids_.at(k.var);
    auto var = Load<model::TPhaseVar>(id);
    // Name, initial value and stored class code are copied out before the call, since ChangeKind
    // receives the object itself and the comparisons below need the values from before.
    const std::string name = var->Name->Value;
    const TObjId init = var->InitValue;
    const std::uint8_t before = db_.GetObjUserDescr(id);
    auto result = model::TidePhaseVar::ChangeKind(*var, *k.to);
    // This must be an ASSERT: the lines after it dereference the result, which is empty for a
    // refused change.
    ASSERT_EQ(static_cast<bool>(result), k.changes);
    if (!k.changes) {
      // A refused change must leave the stored class code as it was. For c the row ends here, as
      // there is no new object to look at.
      EXPECT_EQ(db_.GetObjUserDescr(id), before);
      continue;
    }
    // The changed variable keeps its id, so links, expressions and lists that refer to it by id
    // need no rewriting.
    EXPECT_EQ(result->Id(), id);
    // Class descriptors are compared by address: k.to points at the one static kClass of the
    // target type, so an equal address means the same class.
    EXPECT_EQ(&model::StoredSchemaClass(db_, id)[0], k.to);
    // The object is fetched from the database again instead of being taken from the result, so the
    // checks below look at what the database now holds under the id.
    auto stored = core::QXBObjCast<model::TPhaseVar>(db_.ObjectAt(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(&stored->ClassType(), k.to);
    EXPECT_EQ(stored->Name->Value, name);
    EXPECT_EQ(stored->InitValue, init);
    EXPECT_EQ(stored->PnmX, 0);
    if (auto* port = dynamic_cast<model::TItfComp*>(stored.get())) {
      EXPECT_EQ(port->Side, k.side);
      // The expected offset follows from the side. For u, kept on the right, it is the 0.5 stored
      // at the start; for x, a state that becomes a port on the left, it is 0.0.
      EXPECT_DOUBLE_EQ(port->Disp, k.side == model::kSideRight ? 0.5 : 0.0);
    }
  }
}

TEST_F(ClassesTest, ChangeKindInsideTemporaryLevelFailsAndChangesNothing) {
  auto var = Load<model::TPhaseVar>(ids_["x"]);
  const std::uint8_t before = db_.GetObjUserDescr(ids_["x"]);
  {
    // The scope object ends the temporary level at the closing brace, so the comparison after the
    // block is made outside it and shows that the failed call left nothing behind in the stored
    // record.
    core::TTempLevelScope level(db_);
    EXPECT_ANY_THROW(model::TidePhaseVar::ChangeKind(*var, model::TOutput::kClass));
  }
  EXPECT_EQ(db_.GetObjUserDescr(ids_["x"]), before);
}

// ---- Links --------------------------------------------------------------------------------------

TEST_F(ClassesTest, LinkCheckTable) {
  const TObjId conv = b_.Class("Conv");
  // Ports of Conv by name, so that the rows below can say p["qd"] where the link needs an id.
  // Names that start with a or q are plain ports; those that start with s are signals.
  std::map<std::string, TObjId> p;
  p["ai"] = b_.Var<model::TInput>(conv, "IL", "ai: integer;");
  p["ad"] = b_.Var<model::TInput>(conv, "IL", "ad: double;");
  // The signal types are chosen so that one rule fails at a time. s2 has 2 parameters against the
  // 3 of s3, which is a count mismatch. sx and sm both have 2, but the second is double in one and
  // boolean in the other, so the count passes and the parameter types are what differ.
  p["s3"] = b_.Var<model::TInput>(conv, "IL", "s3: signal (a: double; b: double; c: double);");
  p["sm"] = b_.Var<model::TInput>(conv, "IL", "sm: signal (a: double; b: boolean);");
  p["qi"] = b_.Var<model::TOutput>(conv, "OL", "qi: integer;");
  p["qd"] = b_.Var<model::TOutput>(conv, "OL", "qd: double;");
  p["s2"] = b_.Var<model::TOutput>(conv, "OL", "s2: signal (a: double; b: double);");
  p["sx"] = b_.Var<model::TOutput>(conv, "OL", "sx: signal (a: double; b: double);");
  const TObjId host = b_.Class("Host");
  // Host's own ports have the opposite role when seen from inside its structure: its input hu is
  // where data comes from and its output hy is where data goes. That is why a link from hu to hy
  // is valid although neither end is on an instance.
  const TObjId hu = b_.Var<model::TInput>(host, "IL", "hu: double;");
  const TObjId hy = b_.Var<model::TOutput>(host, "OL", "hy: double;");
  const TObjId m1 = b_.Instance(host, "m1", conv);
  const TObjId m2 = b_.Instance(host, "m2", conv);
  const TObjId nil = core::NilObjId;
  // Two ends, each an instance and a port. A nil instance with a port means a port of the class
  // that holds the link; a nil port means that the end is free.
  struct Case {
    const char* what;
    TObjId i1, c1, i2, c2;
    const char* msg;  // "" passes
  };
  // The third row stores the ends of the first one swapped and must still pass: the direction
  // comes from the kinds of the ports, not from which end is stored first. In "port record gone"
  // the id of the instance m2 stands where a port's id belongs, so the id exists but leads to no
  // port.
  const Case cases[] = {
      {"output to input of sub-devices", m1, p["qd"], m2, p["ad"], ""},
      {"input to output of the class itself", nil, hu, nil, hy, ""},
      {"reversed: input of sub-device first", m2, p["ad"], m1, p["qd"], ""},
      {"two outputs", m1, p["qd"], m2, p["qd"], "Invalid link"},
      {"two inputs", m1, p["ad"], m2, p["ad"], "Invalid link"},
      {"integer to real", m1, p["qi"], m2, p["ad"], ""},
      {"real to integer", m1, p["qd"], m2, p["ai"], "Type mismatch"},
      {"signal 2 to 3 parameters", m1, p["s2"], m2, p["s3"], "Parameters count mismatch"},
      {"signal parameter types", m1, p["sx"], m2, p["sm"], "Signal parameter mismatch"},
      {"port record gone", m1, m2, m2, p["ad"], "Invalid link"},
      // A free end (no port named) is no end, whichever way the other would let data flow.
      {"sub-device's output, end free", m1, p["qd"], nil, nil, "Invalid link"},
      {"class's input, end free", nil, hu, nil, nil, "Invalid link"},
      {"start free, into a sub-device's input", nil, nil, m2, p["ad"], "Invalid link"},
      {"start free, into the class's output", nil, nil, nil, hy, "Invalid link"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The links pile up in Host from row to row. That does no harm, because Check is called on the
    // one link just made and each row starts with an empty error list.
    const TObjId id = b_.Link(host, k.i1, k.c1, k.i2, k.c2);
    auto link = Load<model::TideLink>(id);
    model::TErrorList errors;
    const bool ok = link->Check(errors);
    if (std::string(k.msg).empty()) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_FALSE(ok);
      // A faulty link gives one flat entry: the link's id and the message are on the entry itself,
      // with no children. Instances and charts differ, as they give an entry with an empty message
      // and put the faults below it.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->ObjId, id);
      EXPECT_EQ(errors[0]->Msg, k.msg);
      EXPECT_TRUE(errors[0]->Children.empty());
    }
  }
}

// A link that redefines an inherited one stores no ends: it is checked with the ends of the link
// it redefines, followed up a chain of redefinitions.
TEST_F(ClassesTest, RedefiningLinksAreCheckedWithTheEndsTheyInherit) {
  const TObjId conv = b_.Class("Conv");
  const TObjId ad = b_.Var<model::TInput>(conv, "IL", "ad: double;");
  const TObjId qd = b_.Var<model::TOutput>(conv, "OL", "qd: double;");
  const TObjId host = b_.Class("Host");
  const TObjId m1 = b_.Instance(host, "m1", conv);
  const TObjId m2 = b_.Instance(host, "m2", conv);
  // The two inherited links the redefinitions lean on: one from an output to an input, which
  // passes, and one between two outputs, which must fail also when it is reached through a
  // redefinition.
  const TObjId good = b_.Link(host, m1, qd, m2, ad);
  const TObjId twoOutputs = b_.Link(host, m1, qd, m2, qd);
  const TObjId sub = b_.Class("Sub", host);
  b_.Instance(sub, "m3", conv);  // Sub's structure
  const TObjId nil = core::NilObjId;
  // Makes a link in cls with four nil ends, then marks it as an override of ancestor. Since it
  // stores no ends itself, a check that looked at its own fields alone would see two free ends and
  // refuse it.
  auto redefine = [&](TObjId cls, TObjId ancestor) {
    const TObjId id = b_.Link(cls, nil, nil, nil, nil);
    auto link = Load<model::TLink>(id);
    link->Attr = model::atOverride;
    link->Ancestor = ancestor;
    link->Store();
    return id;
  };
  const TObjId overGood = redefine(sub, good);
  const TObjId sub2 = b_.Class("Sub2", sub);
  b_.Instance(sub2, "m4", conv);
  struct Case {
    const char* what;
    TObjId link;
    const char* msg;  // "" passes
  };
  // Made in two steps: a link can name itself as its ancestor only once it has an id. Following
  // the ancestors of this one never arrives at stored ends, so the check has to notice the loop
  // and answer "Invalid link" instead of running on.
  const TObjId self = redefine(sub, nil);
  {
    auto link = Load<model::TLink>(self);
    link->Ancestor = self;
    link->Store();
  }
  // The second row takes two steps to reach real ends: the link in Sub2 names overGood, overGood
  // names good, and good stores m1.qd to m2.ad. The last row names the instance m1 as ancestor, an
  // id that exists but does not load as a link.
  const Case cases[] = {
      {"a sound inherited link", overGood, ""},
      {"a redefinition of a redefinition", redefine(sub2, overGood), ""},
      {"an inherited link between two outputs", redefine(sub, twoOutputs), "Invalid link"},
      {"its own ancestor", self, "Invalid link"},
      {"an ancestor that does not load", redefine(sub, m1), "Invalid link"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    model::TErrorList errors;
    const bool ok = Load<model::TideLink>(k.link)->Check(errors);
    EXPECT_EQ(ok, std::string(k.msg).empty());
    if (!ok) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->Msg, k.msg);
    }
  }
  // The class check of a subclass that redefines a sound link passes.
  model::TErrorList errors;
  // Sub itself now holds three links that fail: the one over twoOutputs, the one that is its own
  // ancestor and the one over m1. Sub2 passes all the same, so the check of a class does not
  // report faults in the links of its superclass.
  EXPECT_TRUE(Ide(sub2)->Check(errors)) << (errors.empty() ? "" : errors[0]->Msg);
}

// The links the project would keep with a free end: those of the project's classes and of the
// test bench whose start or end names no port; a redefinition without ends of its own has its
// ancestor's. Every case is named by its link's name; each one listed appears once.
TEST_F(ClassesTest, FreeEndLinksAreFoundInTheClassesAndTheTestBench) {
  const TObjId conv = b_.Class("Conv");
  const TObjId ad = b_.Var<model::TInput>(conv, "IL", "ad: double;");
  const TObjId qd = b_.Var<model::TOutput>(conv, "OL", "qd: double;");
  const TObjId host = b_.Class("Host");
  const TObjId m1 = b_.Instance(host, "m1", conv);
  const TObjId m2 = b_.Instance(host, "m2", conv);
  const TObjId sub = b_.Class("Sub", host);
  b_.Instance(sub, "m3", conv);
  // The test bench: a class of its own outside the project's class list.
  TObjId bench = db_.PrjH->RootClass;
  // A root class that the database already has is used as it stands; one is made only when the
  // project header names none.
  if (core::IsNilObjId(bench)) {
    // The class is inserted before its id is read, and the project header is stored last, so the
    // header never names a record that does not exist yet. It is built directly instead of through
    // b_.Class, which keeps it out of the ordinary classes.
    auto cls = core::MakeQXBObj<model::TDevClass>(&db_);
    cls->Name->Value = "_CTestBench";
    cls->Insert();
    db_.PrjH->RootClass = bench = cls->Id();
    db_.PrjH->Store();
  }
  const TObjId t1 = b_.Instance(bench, "t1", conv);
  const TObjId t2 = b_.Instance(bench, "t2", conv);
  const TObjId nil = core::NilObjId;
  // Makes a link and names it, so that it can be found again in the result, which gives class and
  // link names. With an ancestor it also becomes a redefinition; without one, Attr and Ancestor
  // stay as b_.Link left them.
  auto named = [&](TObjId cls, const char* name, TObjId i1, TObjId c1, TObjId i2, TObjId c2,
                   TObjId ancestor = core::NilObjId) {
    auto link = Load<model::TLink>(b_.Link(cls, i1, c1, i2, c2));
    link->Name->Value = name;
    if (!core::IsNilObjId(ancestor)) {
      link->Attr = model::atOverride;
      link->Ancestor = ancestor;
    }
    link->Store();
    return link->Id();
  };
  // Of listedAs only whether it is empty is used: empty means the link must not be reported. The
  // text looked for is put together from the class and the link name in the loop below.
  struct Case {
    TObjId cls;
    const char* name;
    TObjId i1, c1, i2, c2;
    const char* listedAs;  // "" when the link has both ends
  };
  // InstanceOnly names the instance m2 but no port on it. That still counts as a free end, as it
  // is the port that decides, not the instance.
  const Case cases[] = {
      {host, "Whole", m1, qd, m2, ad, ""},
      {host, "EndFree", m1, qd, nil, nil, "Host: EndFree"},
      {host, "StartFree", nil, nil, m2, ad, "Host: StartFree"},
      {host, "BothFree", nil, nil, nil, nil, "Host: BothFree"},
      {host, "InstanceOnly", m1, qd, m2, nil, "Host: InstanceOnly"},
      {bench, "OnBench", t1, qd, t2, ad, ""},
      {bench, "BenchFree", t1, qd, nil, nil, "Test Bench: BenchFree"},
  };
  std::map<std::string, TObjId> ids;
  // The ids are kept by name because the redefinitions below need them as ancestors and the link
  // check further down loads the same links again.
  for (const Case& k : cases) ids[k.name] = named(k.cls, k.name, k.i1, k.c1, k.i2, k.c2);
  // Redefinitions in Sub: without ends of their own (the ancestor's count, in Host), and one that
  // stores a free end of its own.
  named(sub, "OverWhole", nil, nil, nil, nil, ids["Whole"]);
  // This one inherits the free end of EndFree. It gets no entry of its own in the result: the free
  // end is reported once, for the link in Host that stores it.
  named(sub, "OverFree", nil, nil, nil, nil, ids["EndFree"]);
  // It has a start of its own and a free end, so its own ends count although its ancestor Whole
  // has both. It is therefore reported under Sub.
  named(sub, "OverOwnFree", m1, qd, nil, nil, ids["Whole"]);

  // The limit of 100 is far above the number of links made here, so First holds the full list and
  // can be compared with Count.
  const model::TFreeEndLinks all = model::FindFreeEndLinks(db_, 100);
  std::vector<std::string> listed;
  for (const model::TFreeEndLink& l : all.First) listed.push_back(l.ClassName + ": " + l.LinkName);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Links of the root class are reported under the fixed label "Test Bench", not under the
    // class's stored name.
    const std::string want = std::string(k.cls == bench ? "Test Bench" : "Host") + ": " + k.name;
    // The number of matches is compared, not mere presence, so a link reported twice fails the
    // test as well as one left out.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), want),
              std::string(k.listedAs).empty() ? 0 : 1);
  }
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "Sub: OverOwnFree"), 1);
  // Five entries come from the table (EndFree, StartFree, BothFree, InstanceOnly and BenchFree)
  // and one from the redefinitions (OverOwnFree). The total of 6 also shows that OverWhole,
  // OverFree and the fixture's own links add nothing.
  EXPECT_EQ(listed.size(), 6u) << ::testing::PrintToString(listed);
  EXPECT_EQ(all.Count, 6u);
  // The test bench comes last.
  EXPECT_EQ(listed.back(), "Test Bench: BenchFree");
  // The link check (Check up) refuses every link the save names, and only those.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto link = Load<model::TideLink>(ids[k.name]);
    model::TErrorList errors;
    // The search and the link check have to agree: what the search lists, Check refuses, and what
    // it leaves out, Check accepts. A change to the rule for free ends in one of them has to be
    // made in the other too.
    EXPECT_EQ(link->Check(errors), std::string(k.listedAs).empty());
    if (!errors.empty()) {
      EXPECT_EQ(errors[0]->Msg, "Invalid link");
    }
  }

  // Only the first `keep` are named; all are counted.
  const model::TFreeEndLinks two = model::FindFreeEndLinks(db_, 2);
  // The shorter list must be the beginning of the full one, so the order does not depend on the
  // limit, while Count still gives 6. A caller can thus name a few links and say how many there
  // are in total.
  ASSERT_EQ(two.First.size(), 2u);
  EXPECT_EQ(two.First[0].LinkName, all.First[0].LinkName);
  EXPECT_EQ(two.First[1].LinkName, all.First[1].LinkName);
  EXPECT_EQ(two.Count, 6u);
}

// ---- Device instances ---------------------------------------------------------------------------

// A continuous behaviour that computes an output is idle while no node runs it: neither a node of
// its class's charts (main or local) nor one of a class derived from it. One that computes no
// output (only a state) is never reported.
TEST_F(ClassesTest, BehavioursThatComputeOutputsAndNoNodeRunsAreIdle) {
  // Adds a node to a chart and lets it run the given behaviour. DoBehavior is what ties the two
  // together; a behaviour that merely exists in a class is run by nothing.
  const auto node = [&](TObjId chart, const char* name, TObjId behaviour) {
    auto n = Load<model::TBChartNode>(b_.Node(chart, name));
    n->DoBehavior = behaviour;
    n->Store();
  };
  // Meter: a formula into its output, no node runs it (the guide's step forgotten).
  const TObjId meter = b_.Class("Meter");
  b_.Var<model::TInput>(meter, "IL", "u: double;");
  b_.Var<model::TOutput>(meter, "OL", "y: double;");
  const TObjId formula = b_.Continuous(meter, "Equations_1", {"y = 1.8*u + 32.0;"});
  // Meter has a main chart, but it is empty. Having a chart is not enough: without a node that
  // names the formula, the formula stays idle.
  b_.Chart(meter, "main", true);
  // Run: the same, run from Init of its main chart.
  const TObjId run = b_.Class("Run");
  b_.Var<model::TOutput>(run, "OL", "y: double;");
  const TObjId runBody = b_.Continuous(run, "Flow", {"d(y)/dt = 1.0;"});
  node(b_.Chart(run, "main", true), "Init", runBody);
  // Local: run from a node of a local chart.
  const TObjId local = b_.Class("Local");
  b_.Var<model::TOutput>(local, "OL", "y: double;");
  node(b_.Chart(local, "side", false), "A", b_.Continuous(local, "Flow", {"y = 2.0;"}));
  // Base: its behaviour is run only by a node of a class derived from it.
  const TObjId base = b_.Class("Base");
  b_.Var<model::TOutput>(base, "OL", "y: double;");
  const TObjId inherited = b_.Continuous(base, "Flow", {"y = 3.0;"});
  const TObjId derived = b_.Class("Derived", base);
  // The node is in Derived's chart while the behaviour belongs to Base. A search limited to Base's
  // own charts would report Flow by mistake.
  node(b_.Chart(derived, "main", true), "On", inherited);
  // Quiet: computes a state only.
  const TObjId quiet = b_.Class("Quiet");
  b_.Var<model::TState>(quiet, "SL", "s: double;");
  b_.Continuous(quiet, "Flow", {"d(s)/dt = 1.0;"});
  // Algebraic: the output is an unknown of an algebraic equation, no node runs it.
  const TObjId algebraic = b_.Class("Algebraic");
  b_.Var<model::TOutput>(algebraic, "OL", "z: double;");
  // Here z is not on the left of a formula; it is named by "find" and solved from 0 = z - 4.0. It
  // still counts as an output that the behaviour computes.
  b_.Continuous(algebraic, "Solve", {"find z;", "0 = z - 4.0;"});

  const std::vector<model::TIdleBehaviour> idle = model::FindIdleBehaviours(db_);
  std::vector<std::string> got;
  for (const model::TIdleBehaviour& b : idle)
    got.push_back(b.ClassName + "." + b.Name + " " + b.Output);
  // Comparing the whole list pins three things: which behaviours are idle, which output is named
  // for each, and that the results come in the order in which the classes were made. Run, Local,
  // Base, Derived and Quiet must be absent.
  EXPECT_EQ(got, (std::vector<std::string>{"Meter.Equations_1 y", "Algebraic.Solve z"}));
  ASSERT_FALSE(idle.empty());
  EXPECT_EQ(idle[0].Id, formula);

  // Dropped on Init of Meter's chart, the formula runs.
  node(Ide(meter)->mainBC, "Init", formula);
  // Of the two idle behaviours Meter's is now run by a node, which leaves Algebraic.Solve.
  EXPECT_EQ(model::FindIdleBehaviours(db_).size(), 1u);
}

TEST_F(ClassesTest, InstanceWithTwoMissingValuesGivesOneNodeWithTwoChildren) {
  // The parameters are added to Motor after Tank's instance of it was made, so that instance has
  // no values for them until the records below are added.
  const TObjId p1 = b_.Var<model::TParameter>(motor_, "PL", "p1: double;");
  const TObjId p2 = b_.Var<model::TParameter>(motor_, "PL", "p2: double;");
  // Item numbers in these lists start at 1, so this is the first instance in Tank's structure.
  const TObjId inst = Load<model::TDevStr>(Class(tank_)->Structure)->LS->GetItemObject(1)->Id();
  // An empty text makes a record for the actual value with no expression in it. The check treats
  // that as an invalid expression and reports it on this record, not on the parameter in Motor.
  const TObjId a1 = b_.ActualParam(inst, p1, "");
  const TObjId a2 = b_.ActualParam(inst, p2, "");
  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideDevInst>(inst)->Check(errors));
  // Both faults belong to one instance, so there is one entry for it. The entry has no message of
  // its own, and each fault is a child that carries the id of the value it concerns.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->ObjId, inst);
  EXPECT_EQ(errors[0]->Msg, "");
  ASSERT_EQ(errors[0]->Children.size(), 2u);
  EXPECT_EQ(errors[0]->Children[0]->ObjId, a1);
  EXPECT_EQ(errors[0]->Children[1]->ObjId, a2);
  EXPECT_EQ(ChildMessages(*errors[0]), (Lines{"Invalid expression for device parameter",
                                              "Invalid expression for device parameter"}));
}

TEST_F(ClassesTest, InstanceParameterTable) {
  const TObjId pd = b_.Var<model::TParameter>(motor_, "PL", "pd: double;");
  const TObjId pb = b_.Var<model::TParameter>(motor_, "PL", "pb: boolean;");
  const TObjId inst = b_.Instance(tank_, "m9", motor_);
  // Three values on one instance, of which the first is sound: 2.5 fits a double and must leave no
  // child. The third is given for Tank's u, which is not a parameter of Motor at all, so the check
  // refuses it without regard to its value.
  b_.ActualParam(inst, pd, "2.5");       // fits
  b_.ActualParam(inst, pb, "1.5");       // a number for a Boolean
  b_.ActualParam(inst, ids_["u"], "1");  // an input is no parameter
  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideDevInst>(inst)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(ChildMessages(*errors[0]),
            (Lines{"Invalid type of the device parameter value",
                   "This parameter does not exist in the class definition"}));
}

TEST_F(ClassesTest, InstanceOfDeletedClassGivesInvalidClassReference) {
  const TObjId gone = b_.Class("Gone");
  const TObjId inst = b_.Instance(tank_, "g1", gone);
  // The class leaves CL before its record is deleted. The instance g1 is left alone and keeps the
  // id of the deleted class, which is the state the check has to recognise.
  db_.CL->RemoveItem(gone);
  db_.DeleteObject(gone);
  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideDevInst>(inst)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->Msg, "Invalid class reference");
  // Without a class there is nothing to compare the instance's values with, so the message is on
  // the entry itself and no children follow.
  EXPECT_TRUE(errors[0]->Children.empty());
}

TEST_F(ClassesTest, StalePlacementIsRemovedWithoutSavingTheBase) {
  const TObjId port = b_.Var<model::TInput>(motor_, "IL", "extra: double;");
  const TObjId inst = b_.Instance(tank_, "m5", motor_);
  // The instance ends with no placements at all, so this one has to go along with the stale one,
  // whether it was made for "a" or for the port deleted below.
  const TObjId keep = b_.Placement(inst, ids_.count("a") ? ids_["a"] : port);
  const TObjId stale = b_.Placement(inst, port);
  (void)keep;
  // The port goes; its placement stays behind.
  Class(motor_)->IL->RemoveItem(port);
  // The port is first taken out of Motor's list and then deleted, so the list does not name a
  // missing record. The placements in the instance are left untouched and still name the port's
  // id.
  db_.DeleteObject(port);
  // Saving clears the changed mark. When it is found set after the check, the check must have set
  // it by removing placements.
  ASSERT_TRUE(db_.Save());
  ASSERT_FALSE(db_.IsChanged());
  model::TErrorList errors;
  // Removing a stale placement is a repair and not a fault: Check returns true and adds no entry.
  // A caller therefore can't learn from the result that the database has changed; IsChanged tells.
  EXPECT_TRUE(Load<model::TideDevInst>(inst)->Check(errors));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(Exists(stale));
  EXPECT_EQ(Load<model::TDevInst>(inst)->Ports->Count(), 0);
  EXPECT_TRUE(db_.IsChanged()) << "the check must leave saving to the user";
}

TEST_F(ClassesTest, RedefinedInstanceTakesNameClassAndLayoutUnlessOverridden) {
  const TObjId sub = b_.Class("SubTank", tank_);
  const TObjId inherited = Class(tank_)->FindInstanceId("m1");
  {
    auto m1 = Load<model::TDevInst>(inherited);
    // The inherited instance gets values that differ from those stored in the two redefinitions
    // below, 11 against 3 and 90 against 20, so each comparison shows whose value was taken.
    m1->PnmX = 11;
    m1->EdInf->Width = 90;
    m1->Store();
  }
  // Both redefinitions are stored with an empty name and a nil class, so a name or class found
  // later can have come only from the ancestor.
  const TObjId plain = b_.Instance(sub, "", core::NilObjId);
  const TObjId own = b_.Instance(sub, "", core::NilObjId);
  for (TObjId id : {plain, own}) {
    auto i = Load<model::TDevInst>(id);
    i->Ancestor = inherited;
    i->PnmX = 3;
    i->EdInf->Width = 20;
    // The single difference between the two records: with atOverride set the stored position and
    // size count, without it they are ignored in favour of the ancestor's.
    if (id == own) i->Attr = model::atOverride;
    i->Store();
  }
  // The records were written as TDevInst and are now loaded as TideDevInst. This is the form in
  // which the missing parts appear filled in from the ancestor, here the name m1, the class Motor
  // and the layout.
  auto a = Load<model::TideDevInst>(plain);
  EXPECT_EQ(a->Name->Value, "m1");
  EXPECT_EQ(a->DevClass, motor_);
  EXPECT_EQ(a->PnmX, 11);
  EXPECT_EQ(a->EdInf->Width, 90);
  // The layout shown is the ancestor's, but it has no record id. It is thus not the ancestor's own
  // stored record, which the redefinition would otherwise share.
  EXPECT_TRUE(core::IsNilObjId(a->EdInf->Id()));
  auto b = Load<model::TideDevInst>(own);
  EXPECT_EQ(b->Name->Value, "m1");
  EXPECT_EQ(b->DevClass, motor_);
  EXPECT_EQ(b->PnmX, 3);
  // Name and class came from the ancestor here too; atOverride keeps only the position 3 and the
  // width 20 of the redefinition itself.
  EXPECT_EQ(b->EdInf->Width, 20);
}

// ---- The class check ----------------------------------------------------------------------------

TEST_F(ClassesTest, ClassCheckTreeFollowsTheOrderOfTheParts) {
  const TObjId bad = b_.Class("Bad");
  model::TideClassVarProc* none = nullptr;
  (void)none;
  const TObjId p = b_.Var<model::TParameter>(bad, "PL", "p: double;");
  const TObjId y = b_.Var<model::TOutput>(bad, "OL", "y: double;");
  const TObjId s = b_.Var<model::TState>(bad, "SL", "s: double;");
  const TObjId s1 = b_.Var<model::TState>(bad, "SL", "s1: double;");
  const TObjId s2 = b_.Var<model::TState>(bad, "SL", "s2: double;");
  const TObjId c = b_.Var<model::TConstant>(bad, "CL", "c: double := 1;");
  {
    auto cls = Class(bad);
    // Resolves the names in the expressions below against the class Bad. Without it "s1" and "s2"
    // could not be tied to the variables.
    model::TideClassVarProc vp(*cls);
    auto pv = Load<model::TPhaseVar>(p);
    pv->InitValue = b_.Expression("true", &vp);  // a Boolean for a double
    pv->Store();
    auto a = Load<model::TPhaseVar>(s1);
    // s1 starts from s2 and, a few lines on, s2 from s1, so neither can be computed first. The
    // check reports such a circle once, for the class as a whole.
    a->InitValue = b_.Expression("s2", &vp);
    a->Store();
    auto bb = Load<model::TPhaseVar>(s2);
    bb->InitValue = b_.Expression("s1", &vp);
    bb->Store();
    auto cv = Load<model::TPhaseVar>(c);
    // The constant was declared with a value, which is now taken away. The expression is deleted
    // before InitValue becomes nil, since afterwards nothing would lead to its record.
    db_.DeleteObject(cv->InitValue);
    cv->InitValue = core::NilObjId;  // a constant without value
    cv->Store();
  }
  // The function and the behaviour are made while y and s are still double, so their texts are
  // accepted. They turn faulty only when the types change further down; the order of these steps
  // can't be swapped.
  const TObjId fun = b_.Function(bad, {"procedure pr is", "begin", "  y := 1;", "end pr;"});
  const TObjId cont = b_.Continuous(bad, "Cb", {"d( s )/dt = 1;"});
  const TObjId chart = b_.Chart(bad, "main", true);
  const TObjId n1 = b_.Node(chart, "A");
  const TObjId n2 = b_.Node(chart, "B");
  // The guard is a number where a Boolean is needed. This is the fault that the chart's entry must
  // lead to.
  const TObjId tr = b_.Transition(chart, "t", n1, n2, "1.5");
  (void)tr;
  const TObjId m1 = b_.Instance(bad, "m1", motor_);
  const TObjId mp = b_.Var<model::TParameter>(motor_, "PL", "mp: double;");
  b_.ActualParam(m1, mp, "");
  // Both ends name the same input on the same instance. Two inputs can't be linked, so the check
  // answers "Invalid link".
  const TObjId link = b_.Link(bad, m1, Class(motor_)->IL->GetItemObject(1)->Id(), m1,
                              Class(motor_)->IL->GetItemObject(1)->Id());
  // y becomes Boolean: the function's assignment fails; s becomes an integer: the equation fails.
  for (TObjId id : {y, s}) {
    auto v = Load<model::TPhaseVar>(id);
    // The types are changed in the stored records alone. Function and equation keep their compiled
    // form, and it is the class check that has to find that they no longer fit.
    v->TypeCode = id == y ? model::kTypeBoolean : model::kTypeInteger;
    v->Store();
  }
  model::TErrorList errors;
  EXPECT_FALSE(Ide(bad)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  const model::TErrorInfo& node = *errors[0];
  EXPECT_EQ(node.ObjId, bad);
  EXPECT_EQ(node.Msg, "");
  std::vector<TObjId> order;
  for (const auto& child : node.Children) order.push_back(child->ObjId);
  // The order is that of the parts: variables, then the circle of initial values, the function,
  // the continuous behaviour, the chart, the instance and the link. The third id is the class
  // itself because a circle belongs to no single variable. y and s do not appear, as an integer or
  // Boolean type is no fault in itself.
  EXPECT_EQ(order, (std::vector<TObjId>{p, c, bad, fun, cont, chart, m1, link}));
  EXPECT_EQ(node.Children[1]->Msg, "Constant must have a value");
  // rfind with position 0 tests for a prefix. The names in the circle that follow the colon are
  // left open here.
  EXPECT_EQ(node.Children[2]->Msg.rfind("Initial assingments consist a cycle: ", 0), 0u);
  EXPECT_EQ(node.Children[7]->Msg, "Invalid link");
  // The chart's node names the transition, whose child is the guard.
  ASSERT_EQ(node.Children[5]->Children.size(), 1u);
  // Three levels down: the chart's entry holds the transition's entry, and that holds the message
  // about the guard.
  EXPECT_EQ(ChildMessages(*node.Children[5]->Children[0]),
            (Lines{"Expression for GUARD condition must have the boolean type"}));
}

// A port redefinition (atOverride, Ancestor the inherited port) only places the inherited port on
// the subclass's frame: no new name for the check or the class's scope. One without atOverride is
// a port of its own; one whose name and kind no superclass has redefines nothing.
TEST_F(ClassesTest, PortRedefinitionsAreTheInheritedPorts) {
  const TObjId top = b_.Class("Top");
  const TObjId u = b_.Var<model::TInput>(top, "IL", "u: double;");
  const TObjId y = b_.Var<model::TOutput>(top, "OL", "y: double;");
  const TObjId mid = b_.Class("Mid", top);
  // A redefinition of the redefinition of u in Mid, in each class below Mid.
  auto redefine = [&](TObjId cls, bool input, const std::string& name, TObjId ancestor,
                      std::int32_t attr) {
    // Puts a port record into the class's list of inputs or outputs, with a place of its own
    // (bottom, 0.75). The kind, the name, the ancestor and attr can be set independently, which
    // lets the table build redefinitions that do not match what they claim to redefine.
    auto c = Class(cls);
    return AddPortRedefinition(db_, input ? *c->IL : *c->OL, input, name, model::kTypeDouble,
                               ancestor, attr, model::kSideBottom, 0.75);
  };
  // Made once, in Mid, before any subclass below it. The row for u uses it as ancestor, so that
  // row goes through two redefinition records before it reaches the port in Top.
  const TObjId midU = redefine(mid, true, "u", u, model::atOverride);
  struct Case {
    bool input;
    const char* name;
    TObjId ancestor;
    std::int32_t attr;
    const char* message;  // "" when the class passes
  };
  // The failing rows break one condition each. "zz" has a valid ancestor but a name no superclass
  // uses. The input "y" has the right name, but the inherited y is an output. The last row lacks
  // atOverride, so it declares a second y instead of placing the first.
  const Case cases[] = {
      {false, "y", y, model::atOverride, ""},
      {true, "u", midU, model::atOverride, ""},  // through Mid's redefinition
      {false, "zz", y, model::atOverride, "Redefined port is not inherited: zz"},
      {true, "y", y, model::atOverride, "Redefined port is not inherited: y"},
      {false, "y", y, 0, "Identifier redeclared: y"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " attr " + std::to_string(c.attr));
    // The counter gives each row a class name of its own, so that the redefinitions of one row are
    // not seen by the next.
    const TObjId sub = b_.Class("Sub" + std::to_string(n++), mid);
    const TObjId rec = redefine(sub, c.input, c.name, c.ancestor, c.attr);
    model::TErrorList errors;
    const bool passes = Ide(sub)->Check(errors);
    EXPECT_EQ(passes, std::string(c.message).empty());
    if (!passes) {
      ASSERT_EQ(errors.size(), 1u);
      ASSERT_EQ(errors[0]->Children.size(), 1u);
      // The fault is reported on the redefining record in the subclass, not on the inherited port.
      EXPECT_EQ(errors[0]->Children[0]->ObjId, rec);
      EXPECT_EQ(errors[0]->Children[0]->Msg, c.message);
      continue;
    }
    // The class's members and scope hold the inherited port once, as the ancestor's record.
    int seen = 0;
    for (const auto& v : Class(sub)->GetAllVars(0)) {
      const auto* var = dynamic_cast<const model::TPhaseVar*>(v.get());
      if (var == nullptr || var->Name->Value != c.name) continue;
      ++seen;
      // What the class's variables hold is the record from Top. Neither the redefinition in the
      // subclass nor midU may appear, or the same port would be counted twice.
      EXPECT_EQ(v->Id(), c.input ? u : y);
    }
    EXPECT_EQ(seen, 1);
    std::string msg;
    // A state that is never inserted: CheckNewName needs just an object with a name. It must
    // refuse the name, which shows that leaving out the redefinition record does not free the name
    // of the port.
    auto state = core::MakeQXBObj<model::TState>(&db_);
    state->Name->Value = c.name;
    EXPECT_FALSE(Ide(sub)->CheckNewName(*state, 0, msg)) << "the inherited port keeps its name";
  }
  model::TErrorList errors;
  // Mid holds a redefinition as well and must pass by itself.
  EXPECT_TRUE(Ide(mid)->Check(errors));
}

TEST_F(ClassesTest, SuperclassTest) {
  struct Case {
    const char* name;
    bool passes;
  };
  // Three classes without a superclass. The lower-case "_ctestbench" passes, so the names allowed
  // to stand without one are compared without regard to case; any other name, such as Orphan,
  // needs a superclass.
  for (const Case k : {Case{"_ctestbench", true}, Case{"CDevice", true}, Case{"Orphan", false}}) {
    SCOPED_TRACE(k.name);
    const TObjId id = AddClass(k.name, core::NilObjId);
    model::TErrorList errors;
    EXPECT_EQ(Ide(id)->Check(errors), k.passes);
    if (!k.passes) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->Msg, "Superclass does not exist");
    }
  }
}

TEST_F(ClassesTest, RedeclaredInheritedVariableIsAChild) {
  const TObjId sub = b_.Class("SubTank", tank_);
  auto var = core::MakeQXBObj<model::TParameter>(&db_);
  // k is already a parameter of Tank. The record is put together field by field, inserted, and
  // only then added to the list, since the list has to refer to a record that exists.
  var->Name->Value = "k";
  var->TypeCode = model::kTypeDouble;
  var->Insert();
  Class(sub)->PL->AddLastItem(*var);
  b_.Var<model::TParameter>(sub, "PL", "fine: double;");
  model::TErrorList errors;
  EXPECT_FALSE(Ide(sub)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  // One child means that "fine", declared next to it, is not reported: the check names the
  // variable at fault and does not condemn the whole list.
  EXPECT_EQ(ChildMessages(*errors[0]), (Lines{"Identifier redeclared: k"}));
}

// ---- Counting, lookups and geometry -------------------------------------------------------------

TEST_F(ClassesTest, CountsAndLookupsUpTheChain) {
  const TObjId sub = b_.Class("SubTank", tank_);
  b_.Chart(tank_, "Up", false);
  const TObjId own1 = b_.Chart(sub, "One", false);
  b_.Chart(sub, "Two", false);
  const TObjId main = b_.Chart(sub, "main", true);
  // The 3 are One, Two and main; Tank's chart Up is not among them. For states it is different:
  // this test gives SubTank none, yet 5 are counted.
  EXPECT_EQ(Ide(sub)->MemberCount(model::TBChart::kClass), 3);
  EXPECT_EQ(Ide(sub)->MemberCount(model::TState::kClass), 5);
  EXPECT_EQ(Ide(sub)->MemberCount(model::TLink::kClass), 0);
  // The main chart is found in any mixture of upper and lower case.
  for (const char* n : {"main", "Main", "MAIN"}) EXPECT_EQ(Ide(sub)->GetBChartIdByName(n), main);
  EXPECT_EQ(Ide(sub)->GetBChartIdByName("One"), own1);
  // The search for a chart by name stays within the class: Up exists in Tank and is not found from
  // SubTank.
  EXPECT_TRUE(core::IsNilObjId(Ide(sub)->GetBChartIdByName("Up")));
  // Continuous: the inherited one first; instances: the own one first.
  const TObjId ownFlow = b_.Continuous(sub, "Flow", {});
  // SubTank has a Flow of its own, but the lookup returns the inherited one. For instances the
  // next lookup goes the other way and returns SubTank's own m1, so the two can't share one search
  // order.
  EXPECT_EQ(Ide(sub)->GetContinuousIdByName("Flow"), flowId_);
  (void)ownFlow;
  const TObjId ownM1 = b_.Instance(sub, "m1", motor_);
  EXPECT_EQ(Ide(sub)->GetInstanceIdByName("m1"), ownM1);
  EXPECT_TRUE(Ide(sub)->HasStructure());
  EXPECT_FALSE(Ide(motor_)->HasStructure());
  // Looks through the superclass too: k is declared in Tank and found from SubTank under its
  // original id. An unknown name gives an empty pointer, not an exception.
  auto found = Ide(sub)->FindElementByName("k");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Id(), ids_["k"]);
  EXPECT_FALSE(Ide(sub)->FindElementByName("nothing"));
}

TEST_F(ClassesTest, BoxGeometry) {
  const TObjId lone = AddClass("Lone", core::NilObjId);
  // One object serves all three calls, so a value left over from an earlier call would show up as
  // a wrong size in a later one.
  model::TBoxGeometry g;
  Ide(lone)->GetBoxGeometry(g);
  EXPECT_EQ(g.Height, 40);
  EXPECT_EQ(g.Width, 40);
  EXPECT_EQ(g.Kind, 0);
  // A subclass of a class with a structure draws the superclass's box unless bit 4 is set.
  {
    auto t = Class(tank_);
    // Tank gets a size other than the default 40 by 40, so that a width of 120 can have come only
    // from Tank.
    t->EdInf->Width = 120;
    t->EdInf->Height = 60;
    t->Store();
  }
  const TObjId sub = b_.Class("SubTank", tank_);
  Ide(sub)->GetBoxGeometry(g);
  EXPECT_EQ(g.Kind, 1);
  EXPECT_EQ(g.Width, 120);
  auto s = Class(sub);
  // With this bit set SubTank no longer borrows Tank's box: Kind goes from 1 to 3 and the width
  // from 120 back to the default 40.
  s->Attr = 4;
  s->Store();
  Ide(sub)->GetBoxGeometry(g);
  EXPECT_EQ(g.Kind, 3);
  EXPECT_EQ(g.Width, 40);
}

TEST_F(ClassesTest, CheckNewNameTable) {
  // An enumeration puts its literals into the scope of the class, so "On" is taken although no
  // variable has that name.
  b_.Var<model::TState>(tank_, "SL", "mode: (Off, On);");
  b_.Chart(tank_, "main", true);
  struct Case {
    const char* name;
    const char* msg;  // "" passes
  };
  const Case cases[] = {
      {"On", "Identifier redeclared: On"},      // a literal of an enumeration
      {"main", "Identifier redeclared: main"},  // the main chart
      {"Flow", "Identifier redeclared: Flow"},  // a continuous behaviour
      {"m1", "Identifier redeclared: m1"},      // a device instance
      {"k", "Identifier redeclared: k"},        // a variable
      {"fresh", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The object is not inserted: the question is whether the name could be used, and asking must
    // not leave a record behind.
    auto obj = core::MakeQXBObj<model::TState>(&db_);
    obj->Name->Value = k.name;
    std::string msg;
    EXPECT_EQ(Ide(tank_)->CheckNewName(*obj, 0, msg), std::string(k.msg).empty());
    // The message is compared in the passing case too, where it has to stay empty.
    EXPECT_EQ(msg, k.msg);
  }
}

// ---- Structure copy -----------------------------------------------------------------------------

TEST_F(ClassesTest, CopyStructureBindsClassPortsByKindAndName) {
  const TObjId src = b_.Class("Src");
  const TObjId u1 = b_.Var<model::TInput>(src, "IL", "u1: double;");
  const TObjId u2 = b_.Var<model::TInput>(src, "IL", "u2: double;");
  const TObjId y1 = b_.Var<model::TOutput>(src, "OL", "y1: double;");
  const TObjId y2 = b_.Var<model::TOutput>(src, "OL", "y2: double;");
  (void)u1;
  const TObjId ma = Class(motor_)->IL->GetItemObject(1)->Id();
  const TObjId mq = Class(motor_)->OL->GetItemObject(1)->Id();
  const TObjId m1 = b_.Instance(src, "m1", motor_);
  // The three links cover the ways a class port can appear: u2 as a source stored first, y1 as a
  // target stored first, and y2 as a target that Dest can't supply. Dest declares its inputs as
  // u2, u1, so binding by position instead of by name would pick the wrong one.
  b_.Link(src, core::NilObjId, u2, m1, ma);  // stored source first
  b_.Link(src, core::NilObjId, y1, m1, mq);  // stored the other way round
  b_.Link(src, m1, mq, core::NilObjId, y2);  // y2 has no namesake in Dest
  const TObjId dest = b_.Class("Dest");
  b_.Var<model::TInput>(dest, "IL", "u2: double;");  // the inputs in the other order
  b_.Var<model::TInput>(dest, "IL", "u1: double;");
  b_.Var<model::TOutput>(dest, "OL", "y1: double;");
  auto d = Ide(dest);
  const std::vector<std::string> misses = Ide(src)->CopyStructureTo(*d);
  // A port without a counterpart does not stop the copy. It is returned as a message, and the link
  // is copied with that end left free.
  EXPECT_EQ(misses, (std::vector<std::string>{"Port y2 not found in class Dest"}));
  auto copied = Ide(dest);
  auto str = Load<model::TDevStr>(copied->Structure);
  ASSERT_EQ(str->LS->Count(), 1);
  const TObjId dm1 = str->LS->GetItemObject(1)->Id();
  // The instance in Dest must be a new record; if both classes named the same one, a change in one
  // would alter the other.
  EXPECT_NE(dm1, m1);
  // Every class-own end names a port of Dest; instance ends name Dest's copy.
  std::vector<TObjId> destPorts;
  for (auto& v : copied->GetAllPorts(0)) destPorts.push_back(v->Id());
  int i = 0;
  for (auto& obj : copied->GetAllLinks(0)) {
    auto* link = static_cast<model::TLink*>(obj.get());
    // Runs the same test on both ends. An end without an instance must name a port of Dest or be
    // free; an end with an instance must name the copy dm1 and never the m1 of Src.
    for (auto [inst, comp] : {std::pair{link->Inst1, link->Comp1}, {link->Inst2, link->Comp2}}) {
      if (core::IsNilObjId(inst)) {
        if (!core::IsNilObjId(comp)) {
          EXPECT_NE(std::find(destPorts.begin(), destPorts.end(), comp), destPorts.end());
        }
      } else {
        EXPECT_EQ(inst, dm1);
      }
    }
    if (i == 0) {
      // The links come back in the order in which they were made in Src, so the counter tells
      // which one this is. The first must be bound to Dest's u2, although that is the first input
      // there and was the second in Src.
      EXPECT_EQ(Load<model::TPhaseVar>(link->Comp1)->Name->Value, "u2");
    }
    if (i == 1) {
      EXPECT_EQ(Load<model::TPhaseVar>(link->Comp1)->Name->Value, "y1");
    }
    if (i == 2) {
      EXPECT_TRUE(core::IsNilObjId(link->Comp2));
    }
    ++i;
  }
  // The link that lost its port is still among the three, so a missing namesake does not drop the
  // link.
  EXPECT_EQ(i, 3);
}

// ---- Purge and delete ---------------------------------------------------------------------------

TEST_F(ClassesTest, PurgeRemovesPlacementsOfGonePortsOfThatClassOnly) {
  const TObjId port = b_.Var<model::TInput>(motor_, "IL", "gone: double;");
  const TObjId other = b_.Class("Other");
  const TObjId oport = b_.Var<model::TInput>(other, "IL", "gone2: double;");
  const TObjId mi = b_.Instance(tank_, "mm", motor_);
  const TObjId oi = b_.Instance(tank_, "oo", other);
  const TObjId mp = b_.Placement(mi, port);
  const TObjId op = b_.Placement(oi, oport);
  // Both ports go in the same way, so both placements are now stale. Whatever difference the purge
  // makes between them can come only from the class it is called for.
  for (auto [cls, id] : {std::pair{motor_, port}, {other, oport}}) {
    Class(cls)->IL->RemoveItem(id);
    db_.DeleteObject(id);
  }
  // The purge is limited to instances of the class passed in. The stale placement in the instance
  // of Other is left for its own purge or check.
  db_.PurgeItfInstancesOf(*Class(motor_));
  EXPECT_FALSE(Exists(mp));
  EXPECT_TRUE(Exists(op));
}

TEST_F(ClassesTest, DeleteOfAFullClassLeavesNoRecords) {
  // Motor's parameter stays with Motor. Full names no superclass, so no reference to the root
  // class is counted.
  const TObjId mp = b_.Var<model::TParameter>(motor_, "PL", "mp: double;");
  // Counted after mp was added to Motor, because that parameter outlives Full. Everything made
  // from here on belongs to Full and must be gone at the end.
  const int baseline = LiveRecords(db_);
  const TObjId full = AddClass("Full");
  b_.Var<model::TParameter>(full, "PL", "p: double := 2;");
  const TObjId in = b_.Var<model::TInput>(full, "IL", "u: vector [3];");
  b_.Var<model::TOutput>(full, "OL", "y: double;");
  b_.Var<model::TState>(full, "SL", "x: double := 0;");
  b_.Var<model::TConstant>(full, "CL", "c: integer := 3;");
  // The function has a parameter, a local variable with an initial value, a branch and two
  // returns, so that deleting it has records of many kinds to find.
  b_.Function(full, {"function f(in a: double) return double is", "  t: double := 1;", "begin",
                     "  if a > t then", "    return a;", "  end if;", "  return t;", "end f;"});
  const TObjId main = b_.Chart(full, "main", true);
  const TObjId n1 = b_.Node(main, "A", "y := 1;");
  const TObjId n2 = b_.Node(main, "B", "x := 2;");
  b_.Transition(main, "t", n1, n2, "x > 1", "y := x + 1;");
  const TObjId other = b_.Chart(full, "Other", false);
  b_.Node(other, "C", "y := 0;");
  b_.Continuous(full, "Flow", {"d( x )/dt = -x;", "y = x * 2;"}, {"state", "  l: double := 1;"});
  const TObjId inst = b_.Instance(full, "m1", motor_);
  b_.ActualParam(inst, mp, "2.5");
  // Placement, actual value and link belong to Full but refer to ports and parameters of Motor.
  // Deleting Full must remove these records without following the references into Motor.
  b_.Placement(inst, Class(motor_)->IL->GetItemObject(1)->Id());
  b_.Link(full, core::NilObjId, Class(full)->IL->GetItemObject(1)->Id(), inst,
          Class(motor_)->IL->GetItemObject(1)->Id());
  (void)in;
  EXPECT_GT(LiveRecords(db_), baseline);
  db_.CL->RemoveItem(full);
  Ide(full)->Delete();
  // Equality works in both directions: a higher count means that records were left behind, a lower
  // one that the deletion took something outside Full, such as Motor's mp.
  EXPECT_EQ(LiveRecords(db_), baseline);
}

// Elements (indexed variables) wherever a class may hold them: initial values, a function's
// assignments and returns, chart actions, a guard, a formula, an actual parameter. The same
// edit applied a hundred times to the function and to the behaviour, then the class deleted:
// the base holds the records it held before the class was made.
TEST_F(ClassesTest, RepeatedEditsAndDeletingAClassWithElementsLeaveNoRecords) {
  const TObjId mp = b_.Var<model::TParameter>(motor_, "PL", "mp: double;");
  const int baseline = LiveRecords(db_);
  const TObjId full = AddClass("Full");
  b_.Var<model::TParameter>(full, "PL", "p: vector [2] := [1; 2];");
  b_.Var<model::TInput>(full, "IL", "u: vector [3];");
  b_.Var<model::TOutput>(full, "OL", "y: double;");
  b_.Var<model::TState>(full, "SL", "x: double := p[1];");
  b_.Var<model::TState>(full, "SL", "v: vector [3];");
  b_.Var<model::TConstant>(full, "CL", "c: integer := 3;");
  // The text is kept in a variable because the loop below applies exactly the same lines again; a
  // changed text could rightly change the number of records.
  const Lines function{"function f(in a: vector [3]) return double is", "  t: vector [3];",
                       "begin", "  t[2]:=a[1]+u[3];", "  return t[2]+g(t[1]);", "end f;"};
  // g is made before f, because f calls it and its name has to be known when f is compiled.
  b_.Function(full, {"function g(in z: double) return double is", "begin", "  return z*p[2];",
                     "end g;"});
  const TObjId fid = b_.Function(full, function);
  const TObjId main = b_.Chart(full, "main", true);
  const TObjId n1 = b_.Node(main, "A", "v[1] := u[2];");
  const TObjId n2 = b_.Node(main, "B", "y := v[3];");
  b_.Transition(main, "t", n1, n2, "v[1] > p[2]", "v[2] := f(v);");
  const Lines body{"  y = v[2]+l[1];", "  v[3] = x;", "  d( x )/dt = -u[1];"};
  const Lines locals{"state", "  l: vector [2] := p;"};
  const TObjId flow = b_.Continuous(full, "Flow", body, locals);
  const TObjId inst = b_.Instance(full, "m1", motor_);
  {
    const TObjId ap = b_.ActualParam(inst, mp, "1");
    auto actual = Load<model::TAParameter>(ap);
    // The value "1" is replaced by p[1], an element of Full's own parameter, which needs vp to
    // resolve the name. The old expression is deleted first; overwriting Value alone would leave
    // its record without an owner and spoil the count at the end.
    db_.DeleteObject(actual->Value);
    model::TideClassVarProc vp(*Class(full));
    actual->Value = b_.Expression("p[1]", &vp);
    actual->Store();
  }

  // The count for the finished class. Applying an unchanged text has to replace the old records
  // one for one, so it must be the same after the loop.
  const int built = LiveRecords(db_);
  // With a hundred rounds even one record lost per edit becomes a difference of 100.
  for (int i = 0; i < 100; ++i) {
    auto fun = Load<model::TideAlgFunction>(fid);
    auto cls = Class(full);
    model::TFunCompiler compiler(cls.get(), nullptr, nullptr, fun.get());
    // CompileText gets a copy, so that each round starts from the original lines whatever happens
    // to the one passed in.
    Lines text = function;
    std::string msg;
    ASSERT_EQ(compiler.CompileText(text, msg), model::kApplyAccepted) << msg;
    // ApplyText takes the complete text of a behaviour, whereas b_.Continuous was given body and
    // locals apart. The pieces are joined here in the order the language needs: header, locals,
    // "body", equations, end.
    Lines behaviour{"continuous behavior class Flow is"};
    behaviour.insert(behaviour.end(), locals.begin(), locals.end());
    behaviour.push_back("body");
    behaviour.insert(behaviour.end(), body.begin(), body.end());
    behaviour.push_back("end Flow;");
    ASSERT_EQ(Load<model::TideContinuous>(flow)->ApplyText(behaviour, msg),
              model::kApplyAccepted)
        << msg;
  }
  // This comes before the deletion, which could otherwise hide records that the edits had added to
  // the class.
  EXPECT_EQ(LiveRecords(db_), built);

  db_.CL->RemoveItem(full);
  Ide(full)->Delete();
  EXPECT_EQ(LiveRecords(db_), baseline);
}

// ---- The chart object ---------------------------------------------------------------------------

TEST_F(ClassesTest, ChartCheckCoversActionsAndEventConditions) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  const TObjId a = b_.Node(chart, "A", "z := 1;");
  const TObjId bn = b_.Node(chart, "B", "x := 2;");
  b_.Transition(chart, "good", a, bn, "x > 1", "x := 3;");
  const TObjId bad = b_.Transition(chart, "bad", bn, a);
  {
    auto tr = Load<model::TTransition>(bad);
    // Literals name no variable, so no scope is needed and nullptr is passed.
    tr->When = b_.Expression("1.5", nullptr);
    tr->After = b_.Expression("true", nullptr);
    tr->Store();
    // Node A's action "z := 1" was accepted while z could take a number. Changing the type
    // afterwards makes a stored action faulty without touching the chart.
    auto z = Load<model::TPhaseVar>(ids_["z"]);  // z becomes Boolean: node A's action fails
    z->TypeCode = model::kTypeBoolean;
    z->Store();
  }
  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideBChart>(chart)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  const model::TErrorInfo& node = *errors[0];
  EXPECT_EQ(node.ObjId, chart);
  // Nodes are reported before transitions. Node B and the transition "good" are sound and get no
  // entry.
  ASSERT_EQ(node.Children.size(), 2u);
  EXPECT_EQ(node.Children[0]->ObjId, a);
  EXPECT_EQ(node.Children[0]->Children.size(), 1u);
  EXPECT_EQ(node.Children[1]->ObjId, bad);
  EXPECT_EQ(ChildMessages(*node.Children[1]),
            (Lines{"Expression for AFTER condition must have a real type",
                   "Expression for WHEN condition must have the boolean type"}));
}

TEST_F(ClassesTest, ChartLoadsTheSuperclassChartOfItsName) {
  const TObjId up = b_.Chart(tank_, "Ctl", false);
  const TObjId sub = b_.Class("SubTank", tank_);
  const TObjId own = b_.Chart(sub, "Ctl", false);
  const TObjId lone = b_.Chart(sub, "Lone", false);
  auto chart = Load<model::TideBChart>(own);
  // The test must stop here if no chart was found, as the next line follows the pointer.
  ASSERT_TRUE(chart->SuperChart);
  EXPECT_EQ(chart->SuperChart->Id(), up);
  EXPECT_FALSE(Load<model::TideBChart>(lone)->SuperChart);
}

TEST_F(ClassesTest, ChartCheckMessagesOfEndsEventsAndBehaviours) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  const TObjId a = b_.Node(chart, "A");
  const TObjId bn = b_.Node(chart, "B");
  const TObjId gone = b_.Continuous(tank_, "Gone", {});
  {
    auto node = Load<model::TBChartNode>(a);
    // The node is bound to the behaviour while it exists, and the behaviour is deleted afterwards.
    // That leaves the node with an id that no longer leads to anything.
    node->DoBehavior = gone;
    node->Store();
  }
  Load<model::TideContinuous>(gone)->Delete();
  // An empty text for guard, after or when means that the transition has no such condition.
  // badEnds replaces both ends by ids of records that are not nodes.
  struct Case {
    const char* name;
    const char* guard;
    const char* after;
    const char* when;
    bool badEnds;
    Lines messages;
  };
  // A delay may be an integer: "2" gives no message, while the comparison "x > 1" does. The last
  // row has all three conditions wrong and fixes the order of the messages: guard, then after,
  // then when.
  const Case cases[] = {
      {"intAfter", "", "2", "", false, {}},
      {"boolAfter", "", "x > 1", "", false,
       {"Expression for AFTER condition must have a real type"}},
      {"realGuard", "x + 1", "", "", false,
       {"Expression for GUARD condition must have the boolean type"}},
      {"ends", "", "", "", true, {"Illegal initial node", "Illegal final node"}},
      {"all", "x", "true", "k", false,
       {"Expression for GUARD condition must have the boolean type",
        "Expression for AFTER condition must have a real type",
        "Expression for WHEN condition must have the boolean type"}},
  };
  auto cls = Load<model::TqxDevClass>(tank_);
  auto ch = Load<model::TBChart>(chart);
  // Conditions are resolved in the scope of both class and chart, so names such as x and k lead to
  // Tank's variables.
  model::TideBehavVarProc vp(*cls, *ch);
  for (const Case& c : cases) {
    const TObjId tr = b_.Transition(chart, c.name, a, bn);
    auto t = Load<model::TTransition>(tr);
    if (*c.guard) t->Guard = b_.Expression(c.guard, &vp);
    if (*c.after) t->After = b_.Expression(c.after, &vp);
    if (*c.when) t->When = b_.Expression(c.when, &vp);
    if (c.badEnds) {
      // The ids put in are the chart itself and the variable x. Both records exist, so the check
      // must look at the kind of record and not just at whether it can be found.
      t->Source = chart;  // a record that is no node
      t->Target = ids_["x"];
    }
    t->Store();
  }
  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideBChart>(chart)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  const model::TErrorInfo& top = *errors[0];
  ASSERT_FALSE(top.Children.empty());
  EXPECT_EQ(top.Children[0]->ObjId, a);
  EXPECT_EQ(ChildMessages(*top.Children[0]), (Lines{"Local behavior does not exist"}));
  // The message has no id of its own, since the behaviour is gone; the node above it is what a
  // user can be led to.
  EXPECT_TRUE(core::IsNilObjId(top.Children[0]->Children[0]->ObjId));
  // Results are gathered by transition name, starting at 1 because child 0 is the node. This way
  // the rows need not know the position of their transition among the entries.
  std::map<std::string, Lines> got;
  for (std::size_t i = 1; i < top.Children.size(); ++i) {
    auto t = Load<model::TTransition>(top.Children[i]->ObjId);
    got[t->Name->Value] = ChildMessages(*top.Children[i]);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.messages.empty()) {
      // count() asks without changing the map; got[c.name] would insert an empty entry and hide
      // the difference between no entry and an empty one.
      EXPECT_EQ(got.count(c.name), 0u);
    } else {
      EXPECT_EQ(got[c.name], c.messages);
    }
  }
}

TEST_F(ClassesTest, ChartLocalValuesInACycle) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  {
    auto ch = Load<model::TBChart>(chart);
    for (const char* name : {"a", "b"}) {
      // Both locals are made without values first. Each value names the other variable, so neither
      // expression could be built until both exist.
      auto v = core::MakeQXBObj<model::TState>(&db_);
      v->Name->Value = name;
      v->TypeCode = model::kTypeDouble;
      v->Insert();
      ch->LocalVars->AddLastItem(*v);
    }
  }
  auto ch = Load<model::TBChart>(chart);
  auto cls = Load<model::TqxDevClass>(tank_);
  model::TideBehavVarProc vp(*cls, *ch);
  // a starts from b + 1 and b from a, which closes the circle. The message gives the path from the
  // first variable, "a => b", and does not repeat a at the end.
  for (auto [index, value] : {std::pair{1, "b + 1"}, std::pair{2, "a"}}) {
    auto v = Load<model::TPhaseVar>(ch->LocalVars->GetItemObject(index)->Id());
    v->InitValue = b_.Expression(value, &vp);
    v->Store();
  }
  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideBChart>(chart)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(ChildMessages(*errors[0]),
            (Lines{"Initial assingments for the local state variables consist a cycle: a => b"}));
}

// A node that runs a chart with no initial node would run nothing: its check says so. What is
// likely a mistake but may be meant is a warning of Check up: a negative delay, nodes that no
// transition from the initial node reaches.
TEST_F(ClassesTest, ChartsThatCannotStartOrReachTheirNodesAreTold) {
  auto cls = Load<model::TqxDevClass>(tank_);
  const TObjId sub = b_.Chart(tank_, "Sub", false);
  const TObjId a = b_.Node(sub, "A");
  const TObjId bn = b_.Node(sub, "B");
  b_.Transition(sub, "T", a, bn);
  const TObjId ctl = b_.Chart(tank_, "Ctl", false);
  const TObjId run = b_.Node(ctl, "Run");
  {
    auto node = Load<model::TBChartNode>(run);
    // Run hands over to the chart Sub, which has nodes but no initial one yet. Ctl itself has its
    // initial node, so the one fault to be found is in what Run starts.
    node->DoBehavior = sub;
    node->Store();
    auto ch = Load<model::TBChart>(ctl);
    ch->InitNode = run;
    ch->Store();
  }
  const std::string noInitial =
      "Chart \"Sub\" has no initial node: nothing in it runs while this node is current (mark "
      "one of its nodes initial)";
  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideBChart>(ctl)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_EQ(errors[0]->Children.size(), 1u);
  // The fault is in Sub, but it is reported on the node that runs Sub, because that is where the
  // run would come to nothing.
  EXPECT_EQ(errors[0]->Children[0]->ObjId, run);
  EXPECT_EQ(ChildMessages(*errors[0]->Children[0]), (Lines{noInitial}));
  // With its initial node Sub starts; not being run, Sub itself is no fault either way.
  {
    auto ch = Load<model::TBChart>(sub);
    ch->InitNode = a;
    ch->Store();
  }
  errors.clear();
  EXPECT_TRUE(Load<model::TideBChart>(ctl)->Check(errors));
  EXPECT_TRUE(Load<model::TideBChart>(sub)->Check(errors));
  EXPECT_TRUE(errors.empty());

  // Likely mistakes: none yet.
  auto warnings = [&] {
    // The warnings are searched for anew at each call, so the same lambda serves before and after
    // the changes below.
    std::vector<std::string> got;
    for (const model::TChartWarning& w : model::FindChartWarnings(db_))
      got.push_back(w.Where + ": " + w.Text);
    return got;
  };
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  // Delays: a negative one is told, a number or one of constants and parameters (k is 2); a
  // positive one is not.
  auto ch = Load<model::TBChart>(sub);
  model::TideBehavVarProc vp(*cls, *ch);
  // The delays are a negative literal, a positive one, a parameter with a minus sign and a
  // difference of two literals. Since k is 2, "-k" is worth -2, and its warning gives that value
  // in brackets; the warnings for the literals repeat just the expression.
  for (const auto& [name, after] : {std::pair{"Back", "-0.5"}, std::pair{"Later", "0.5"},
                                    std::pair{"ByK", "-k"}, std::pair{"Sum", "1.0 - 2.0"}}) {
    auto tr = Load<model::TTransition>(b_.Transition(sub, name, bn, a));
    tr->After = b_.Expression(after, &vp);
    tr->Store();
  }
  // Ctl: a node no transition from Run reaches.
  b_.Node(ctl, "Stop");
  // Three delays and one unreachable node. "Later" is absent, and the warnings of Sub precede
  // those of Ctl, in the order in which the charts were made.
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "Tank.Sub: transition \"Back\": its AFTER delay -0.5 is negative, so it fires "
                "at once",
                "Tank.Sub: transition \"ByK\": its AFTER delay -k (-2) is negative, so it fires "
                "at once",
                "Tank.Sub: transition \"Sum\": its AFTER delay 1.0-2.0 is negative, so it fires "
                "at once",
                "Tank.Ctl: no transition leaves its initial node \"Run\", so node \"Stop\" is "
                "never reached"}));
  // A transition out of Run, to anywhere, is all it takes.
  b_.Transition(ctl, "Go", run, run);
  // The three delays remain. Stop still can't be reached, as Go leads from Run back to Run, but
  // the warning is limited to an initial node with no transition out of it.
  EXPECT_EQ(warnings().size(), 3u);
}

// Check up warns of formulas and functions that are likely mistakes: a formula of an integer
// variable whose value, from constants and parameters, the integer does not hold, and a function
// that calls itself on every path. What may well be meant says nothing. Each case in a class of
// its own; the fixture's own classes warn of nothing.
TEST_F(ClassesTest, LikelyMistakesOfFormulasAndFunctionsAreTold) {
  // A row fills in either formula or function; the empty one is not built. warning is the full
  // line expected for the class.
  struct Case {
    const char* what;
    std::vector<std::string> formula;   // the body of the class's continuous behaviour "Eq"
    std::vector<std::string> function;  // the class's function
    std::string warning;                // empty: none
  };
  // The formula rows use big = 2147483647, k = 2 and p = 3, so big + k is 2147483649, k**31 is
  // 2147483648 and p*big is 6442450941. In the fifth row big - k + 2 comes to exactly 2147483647,
  // which still fits. The function rows that stay silent each have a path without a call, for
  // instance when n > 0 is false and "and" needs no second operand.
  const Case cases[] = {
      {"sum past the largest integer", {"y = big + k;"}, {},
       "Continuous behavior C.Eq: formula \"y = big+k\": its value 2147483649 does not fit the "
       "integer variable \"y\" (-2147483648 .. 2147483647)"},
      {"power past it", {"y = k**31;"}, {},
       "Continuous behavior C.Eq: formula \"y = k**31\": its value 2147483648 does not fit the "
       "integer variable \"y\" (-2147483648 .. 2147483647)"},
      {"product with a parameter", {"y = p*big;"}, {},
       "Continuous behavior C.Eq: formula \"y = p*big\": its value 6442450941 does not fit the "
       "integer variable \"y\" (-2147483648 .. 2147483647)"},
      {"below the smallest", {"y = -big - k;"}, {},
       "Continuous behavior C.Eq: formula \"y = -big-k\": its value -2147483649 does not fit "
       "the integer variable \"y\" (-2147483648 .. 2147483647)"},
      {"the largest itself", {"y = big - k + 2;"}, {}, ""},
      {"a real variable", {"r = big + k;"}, {}, ""},
      {"a state in the formula", {"y = big + round(x);"}, {}, ""},
      {"a return of itself",
       {},
       {"function f(in n: integer) return integer is", "begin", "  return f(n - 1) + 1;",
        "end f;"},
       "Function C.f: it calls itself on every path, so it never returns (the run stops when its "
       "calls run out of stack)"},
      {"a call before its return",
       {},
       {"function f(in n: integer) return integer is", "  m: integer;", "begin",
        "  m := f(n);", "  return m;", "end f;"},
       "Function C.f: it calls itself on every path, so it never returns (the run stops when its "
       "calls run out of stack)"},
      {"both branches call it",
       {},
       {"function f(in n: integer) return integer is", "begin", "  if n > 0 then",
        "    return f(n - 1);", "  else", "    return f(n + 1);", "  end if;", "end f;"},
       "Function C.f: it calls itself on every path, so it never returns (the run stops when its "
       "calls run out of stack)"},
      {"a procedure that calls itself",
       {},
       {"procedure q(in n: integer) is", "begin", "  q(n);", "end q;"},
       "Function C.q: it calls itself on every path, so it never returns (the run stops when its "
       "calls run out of stack)"},
      {"a base case first",
       {},
       {"function f(in n: integer) return integer is", "begin", "  if n <= 0 then",
        "    return 1;", "  end if;", "  return n*f(n - 1);", "end f;"},
       ""},
      {"a call after \"and\"",
       {},
       {"function f(in n: integer) return boolean is", "begin", "  return n > 0 and f(n - 1);",
        "end f;"},
       ""},
      {"a call in one branch only",
       {},
       {"function f(in n: integer) return integer is", "begin", "  if n > 0 then",
        "    return f(n - 1);", "  end if;", "  return 0;", "end f;"},
       ""},
      {"a call in a loop that may not run",
       {},
       {"function f(in n: integer) return integer is", "  m: integer;", "begin", "  m := 0;",
        "  while m < n loop", "    m := m + f(m);", "  end loop;", "  return m;", "end f;"},
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBuilder& b = b_;
    const std::string name = "C" + std::to_string(++n);
    const TObjId cls = b.Class(name);
    b.Var<model::TConstant>(cls, "CL", "big: integer := 2147483647;");
    b.Var<model::TConstant>(cls, "CL", "k: integer := 2;");
    b.Var<model::TParameter>(cls, "PL", "p: integer := 3;");
    b.Var<model::TOutput>(cls, "OL", "y: integer;");
    b.Var<model::TOutput>(cls, "OL", "r: double;");
    b.Var<model::TState>(cls, "SL", "x: double;");
    if (!c.formula.empty()) b.Continuous(cls, "Eq", c.formula);
    if (!c.function.empty()) {
      // The function is made by its header first, so that its body may name it.
      const std::string& header = c.function.front();
      // A first body that calls nothing, with a return to suit the header: none for a procedure,
      // true for a Boolean result and 0 otherwise. It is replaced as soon as the function exists.
      const char* stub = header.starts_with("procedure") ? "  return;"
                         : header.ends_with("boolean is") ? "  return true;"
                                                          : "  return 0;";
      auto fun = Load<model::TFunction>(b.Function(cls, {header, "begin", stub, c.function.back()}));
      auto owner = Load<model::TqxDevClass>(cls);
      model::TFunCompiler compiler(owner.get(), nullptr, nullptr, fun.get());
      std::string msg;
      std::vector<std::string> text = c.function;
      EXPECT_EQ(compiler.CompileText(text, msg), -1) << msg;
    }
    // The warnings of this case's class, the class called C.
    std::vector<std::string> got;
    // The dot after the name matters: without it the prefix "C1" would also match the warnings of
    // C10 to C15. The number is then cut from the name, so "C10.f" becomes "C.f" and the table can
    // use one spelling for all rows.
    for (const model::TChartWarning& w : model::FindLikelyMistakes(db_))
      if (w.Where.starts_with(name + "."))
        got.push_back(w.Kind + " C" + w.Where.substr(name.size()) + ": " + w.Text);
    // The whole list is compared, so a row fails on a second, unexpected warning as well as on a
    // missing one.
    EXPECT_EQ(got, c.warning.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{c.warning});
  }
}

TEST_F(ClassesTest, ChartWithoutFaultsAddsNothing) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  const TObjId a = b_.Node(chart, "A", "z := 1;");
  // A transition from a node to itself is valid. Guard and actions fit their types, so not even an
  // empty entry for the chart may be added.
  b_.Transition(chart, "t", a, a, "x > 1", "x := 3;");
  model::TErrorList errors;
  EXPECT_TRUE(Load<model::TideBChart>(chart)->Check(errors));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ClassesTest, ChartChainReachesTheOldestAncestorWithTheName) {
  const TObjId c2 = b_.Class("Tank2", tank_);
  const TObjId c3 = b_.Class("Tank3", c2);
  const TObjId up = b_.Chart(tank_, "Ctl", false);
  const TObjId mid = b_.Chart(c2, "Ctl", false);
  const TObjId own = b_.Chart(c3, "Ctl", false);
  auto chart = Load<model::TideBChart>(own);
  // The depth counts the charts above this one: Tank2's and Tank's. The pointers checked below go
  // up one class at a time, nearest first.
  EXPECT_EQ(chart->SuperChartDepth(), 2);
  ASSERT_TRUE(chart->SuperChart);
  EXPECT_EQ(chart->SuperChart->Id(), mid);
  ASSERT_TRUE(chart->SuperChart->SuperChart);
  EXPECT_EQ(chart->SuperChart->SuperChart->Id(), up);
  // A main chart finds the superclass's main chart under another name.
  const TObjId upMain = b_.Chart(c2, "Top", true);
  const TObjId subMain = b_.Chart(c3, "main", true);
  auto m = Load<model::TideBChart>(subMain);
  ASSERT_TRUE(m->SuperChart);
  EXPECT_EQ(m->SuperChart->Id(), upMain);
}

TEST_F(ClassesTest, ChartChainEndsAtACircleOfSuperclasses) {
  const TObjId c2 = b_.Class("Tank2", tank_);
  b_.Chart(tank_, "Ctl", false);
  const TObjId own = b_.Chart(c2, "Ctl", false);
  {
    auto t = Load<model::TDevClass>(tank_);
    // Set after the charts are made, so that building them does not have to cope with the circle.
    t->Ancestor = c2;  // stored in a circle: Tank2 -> Tank -> Tank2
    t->Store();
  }
  auto chart = Load<model::TideBChart>(own);
  // Tank's chart is counted once. The next step up would lead back to Tank2, where the walk has to
  // stop.
  EXPECT_EQ(chart->SuperChartDepth(), 1);
}

// A node or transition declared anew (no redefinition bits) under a name that a chart up the
// chain gives to one of its kind is redeclared; a redefinition, or a name of the other kind, is
// not. The class check reports it through the chart.
TEST_F(ClassesTest, ChartElementsDeclaredAgainUnderInheritedNamesAreRedeclared) {
  const TObjId up = b_.Class("Up");
  const TObjId mid = b_.Class("Mid", up);
  const TObjId down = b_.Class("Down", mid);
  const TObjId upMain = b_.Chart(up, "main", true);
  const TObjId a = b_.Node(upMain, "A");
  const TObjId bn = b_.Node(upMain, "B");
  b_.Transition(upMain, "T", a, bn);
  const TObjId midMain = b_.Chart(mid, "main", true);
  const TObjId c = b_.Node(midMain, "C");
  b_.Transition(midMain, "U", c, c);
  const TObjId main = b_.Chart(down, "main", true);
  // A and C are declared again at different distances, which shows that the search goes beyond the
  // direct superclass.
  const TObjId againA = b_.Node(main, "A");  // two levels up
  const TObjId againC = b_.Node(main, "C");  // one level up
  // Naming an ancestor is not enough by itself; the node becomes a redefinition with the
  // atOverride set below, and that keeps B out of the result.
  const TObjId redefinedB = b_.Node(main, "B", "", bn);
  {
    auto node = Load<model::TBChartNode>(redefinedB);
    node->Attr = model::atOverride;
    node->Store();
  }
  // Names are compared within one kind. U is a transition in Mid and C a node there, so a node U
  // and a transition C are new names.
  const TObjId nodeU = b_.Node(main, "U");  // a transition's name
  const TObjId againT = b_.Transition(main, "T", againA, nodeU);
  b_.Transition(main, "C", againC, nodeU);  // a node's name
  b_.Transition(main, "V", againC, nodeU);

  const auto found = model::FindChartRedeclarations(*Load<model::TBChart>(main),
                                                    Load<model::TqxBChart>(main)->GetParentChart());
  std::vector<std::pair<std::string, std::string>> kinds;
  for (const auto& r : found) kinds.emplace_back(r.Kind, r.Name);
  // Nodes come before transitions, each in the order of the chart.
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, std::string>>{
                       {"node", "A"}, {"node", "C"}, {"transition", "T"}}));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Id, againA);
  EXPECT_EQ(found[2].Id, againT);

  model::TErrorList errors;
  EXPECT_FALSE(Load<model::TideBChart>(main)->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  // Keyed by the id of the element, so the comparison does not depend on the order of the entries
  // but still fails on one too many.
  std::map<TObjId, Lines> got;
  for (const auto& child : errors[0]->Children) got[child->ObjId] = ChildMessages(*child);
  EXPECT_EQ(got, (std::map<TObjId, Lines>{{againA, {"Identifier redeclared: A"}},
                                          {againC, {"Identifier redeclared: C"}},
                                          {againT, {"Identifier redeclared: T"}}}));
  errors.clear();
  // The same fault has to reach the check of the class that owns the chart.
  EXPECT_FALSE(Ide(down)->Check(errors));
  // The charts above have none.
  errors.clear();
  EXPECT_TRUE(Load<model::TideBChart>(midMain)->Check(errors));
  // Against another chart: only what that one and its chain give (not Mid's "C").
  kinds.clear();
  for (const auto& r :
       model::FindChartRedeclarations(*Load<model::TBChart>(main), Load<model::TqxBChart>(upMain)))
    kinds.emplace_back(r.Kind, r.Name);
  EXPECT_EQ(kinds,
            (std::vector<std::pair<std::string, std::string>>{{"node", "A"}, {"transition", "T"}}));
  // Without a chart to compare with, nothing can be redeclared, so null gives an empty result.
  EXPECT_TRUE(model::FindChartRedeclarations(*Load<model::TBChart>(main), nullptr).empty());
}

// Superclasses stored in a circle: each chart of it is looked at once, and the answer comes.
TEST_F(ClassesTest, ChartRedeclarationsEndAtACircleOfSuperclasses) {
  const TObjId one = b_.Class("One");
  const TObjId two = b_.Class("Two", one);
  const TObjId oneMain = b_.Chart(one, "main", true);
  b_.Node(oneMain, "A");
  const TObjId twoMain = b_.Chart(two, "main", true);
  b_.Node(twoMain, "A");
  {
    auto c = Load<model::TDevClass>(one);
    // Now One is derived from Two and Two from One, so following the superclass charts from either
    // one leads back to the start.
    c->Ancestor = two;
    c->Store();
  }
  const auto found = model::FindChartRedeclarations(*Load<model::TBChart>(twoMain),
                                                    Load<model::TqxBChart>(oneMain));
  // The chain returns to Two's own chart, which holds the same node A. The node must still be
  // reported once and not once per round.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, "A");
}

TEST_F(ClassesTest, ChartDeleteTakesItsContentsWithIt) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  const TObjId a = b_.Node(chart, "A", "z := 1;");
  const TObjId tr = b_.Transition(chart, "t", a, a, "x > 1", "z := x + 1;");
  // The guard's id has to be read before the deletion; afterwards the transition that holds it is
  // gone.
  const TObjId guard = Load<model::TTransition>(tr)->Guard;
  Load<model::TideBChart>(chart)->Delete();
  // The guard stands for records that the chart reaches only through its transition. The chart's
  // deletion must go down that far.
  for (TObjId id : {chart, a, tr, guard}) EXPECT_FALSE(Exists(id)) << id;
}

TEST_F(ClassesTest, ChartDeleteContentsKeepsOnlyTheChartRecord) {
  const TObjId chart = b_.Chart(tank_, "Ctl", false);
  // Taken after the chart was made, so the chart's own record is part of the count and has to be
  // there at the end.
  const int baseline = LiveRecords(db_);
  const TObjId a = b_.Node(chart, "A", "if x > 1 then z := 1; else z := 2; end if;");
  const TObjId bn = b_.Node(chart, "B");
  b_.Transition(chart, "t", a, bn, "x > 1", "z := x + 1;");
  EXPECT_GT(LiveRecords(db_), baseline);
  Load<model::TideBChart>(chart)->DeleteContents();
  // Equal counts show that nodes, transition, guard and the nested statements of A's action are
  // gone, and that the chart did not lose a record it had while empty.
  EXPECT_EQ(LiveRecords(db_), baseline);
  EXPECT_TRUE(Exists(chart));
}

}  // namespace
}  // namespace qxtest
