// The transition guard editor's editing object: triggers and guards of own and inherited
// transitions, its messages, and the temporary level it works in.
#include "editors/core/guard_edit.h"

#include <gtest/gtest.h>

#include "tests/editors/bchart_fixture.h"

namespace qxtest {
namespace {

using editors::TGuardEditSession;
using editors::TGuardForm;
using editors::TTrigger;

// Shared helpers for driving a `TGuardEditSession` without its dialog: a test takes the form from
// `Initial()`, alters its fields and hands it to `Ok()`. A form that is to be refused needs an
// answer in `boxes_` before the call, and the box it raised is then checked.
class GuardEditTest : public ChartElemsTest {
 protected:
  // The signal input `name` of class `cls`.
  TObjId Signal(TObjId cls, const std::string& which, const std::string& name) {
    // "IL" makes an input and "OL" an output; any other list name falls through to a parameter.
    TObjId id = which == "IL"   ? b_.Var<model::TInput>(cls, which, name + ": double;")
                : which == "OL" ? b_.Var<model::TOutput>(cls, which, name + ": double;")
                                : b_.Var<model::TParameter>(cls, which, name + ": double;");
    // The variable is declared as a double, so its type code is overwritten in the stored record
    // to turn it into a signal.
    auto v = Load<model::TPhaseVar>(id);
    v->TypeCode = model::kTypeSignal;
    v->Store();
    return id;
  }
  // Compares the latest box only. The assertion on the first line keeps `back()` off an empty
  // list, but it leaves just this helper: the calling test runs on.
  void ExpectBox(const std::string& text, const std::string& caption) {
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_EQ(boxes_.shown.back().text, text);
    EXPECT_EQ(boxes_.shown.back().caption, caption);
  }
};

TEST_F(GuardEditTest, GuardOnlyChangeOfAnInheritedTransition) {
  MakeInheritedCharts();
  const auto before = Snapshot(ancestors_);
  auto up = Load<model::TTransition>(t_);
  TBChartEdit& e = Open(subChart_);
  TGuardForm form;
  {
    // The session lives in this inner scope so that it is gone before the chart is opened again;
    // the checks below then read what was stored, not what the session held.
    TGuardEditSession s(e, *TransitionNamed(e, "t"));
    form = s.Initial();
    EXPECT_TRUE(form.HasGuard);
    EXPECT_EQ(form.GuardText, "x>1");
    EXPECT_EQ(form.Trigger, TTrigger::None);
    form.GuardText = "x < 0";
    form.GuardModified = true;
    ASSERT_TRUE(s.Ok(form));
    ASSERT_NE(s.NewElement(), nullptr);
    EXPECT_EQ(s.NewElement()->Status, TElemStatus::Overriding);
  }
  EXPECT_EQ(Snapshot(ancestors_), before);
  TBChartEdit& again = Open(subChart_);
  TideTransition* t = TransitionNamed(again, "t");
  ASSERT_EQ(t->Status, TElemStatus::Overriding);
  auto rec = Load<model::TTransition>(t->Parts().Record.Id);
  // `Attr` is compared whole, so a record that also marked some other part as redefined would fail
  // here.
  EXPECT_EQ(rec->Attr, model::atGuard);
  EXPECT_EQ(rec->Ancestor, t_);
  EXPECT_TRUE(core::IsNilObjId(rec->EdInf->Line));  // the inherited polyline stays
  EXPECT_NE(rec->Guard, up->Guard);
  // The reopened element combines two records: its guard comes from the overriding one, its line
  // still from the ancestor's.
  EXPECT_EQ(t->Parts().Guard.Id, rec->Guard);
  EXPECT_EQ(t->Parts().Line.Id, up->EdInf->Line);
  TGuardEditSession s(again, *t);
  // The text is not kept as typed: "x < 0" comes back as "x<0", without its blanks.
  EXPECT_EQ(s.Initial().GuardText, "x<0");
  s.Cancel();
}

// Here `Attr` and `Guard` say different things: `atGuard` with a nil `Guard` means redefined as
// having no guard, which differs from inheriting whatever the ancestor has.
TEST_F(GuardEditTest, CheckingTheGuardWithoutTextStillRedefinesAnInheritedGuard) {
  MakeInheritedCharts();
  const TObjId u = b_.Transition(upChart_, "u", bn_, a_);
  Bend(u, {{170, 80}});
  // Added before the snapshot is taken, so that the new ancestor transition is covered by the
  // unchanged check too.
  ancestors_.push_back(u);
  const auto before = Snapshot(ancestors_);
  TBChartEdit& e = Open(subChart_);
  TGuardEditSession s(e, *TransitionNamed(e, "u"));
  TGuardForm form = s.Initial();
  EXPECT_FALSE(form.HasGuard);
  // Only the check mark changes; `GuardModified` stays as `Initial()` gave it and no text is
  // entered.
  form.HasGuard = true;
  ASSERT_TRUE(s.Ok(form));
  ASSERT_NE(s.NewElement(), nullptr);
  auto rec = Load<model::TTransition>(s.NewElement()->Parts().Record.Id);
  EXPECT_EQ(rec->Attr, model::atGuard);
  EXPECT_TRUE(core::IsNilObjId(rec->Guard));
  EXPECT_EQ(Snapshot(ancestors_), before);
}

TEST_F(GuardEditTest, ClearingTheGuard) {
  MakeInheritedCharts();
  const TObjId own = b_.Transition(subChart_, "own", c_, c_, "x > 2");
  Bend(own, {{30, 90}, {80, 90}});
  // The id is fetched now because the record no longer holds it once the guard is cleared, and the
  // deletion is checked by it.
  const TObjId ownGuard = Load<model::TTransition>(own)->Guard;
  const auto before = Snapshot(ancestors_);
  TBChartEdit& e = Open(subChart_);
  // The same step has two outcomes: "own" loses its guard object, while the inherited "t" gets an
  // overriding record with a nil guard.
  for (const char* name : {"own", "t"}) {
    SCOPED_TRACE(name);
    TGuardEditSession s(e, *TransitionNamed(e, name));
    TGuardForm form = s.Initial();
    ASSERT_TRUE(form.HasGuard);
    form.HasGuard = false;
    ASSERT_TRUE(s.Ok(form));
    EXPECT_TRUE(s.Element()->Parts().Guard.Nil());
    EXPECT_TRUE(core::IsNilObjId(Load<model::TTransition>(s.Element()->Parts().Record.Id)->Guard));
  }
  EXPECT_FALSE(Exists(ownGuard));  // the own guard is deleted
  EXPECT_EQ(Snapshot(ancestors_), before);  // the ancestor's is not
  EXPECT_EQ(Load<model::TTransition>(TransitionNamed(e, "t")->Parts().Record.Id)->Attr,
            model::atGuard);
}

TEST_F(GuardEditTest, DelayMustBeANumber) {
  const TObjId tr = LoopChart();
  const TObjId chart = loopChart_;
  TBChartEdit& e = Open(chart);
  TGuardEditSession s(e, *TransitionNamed(e, "t"));
  TGuardForm form = s.Initial();
  form.Trigger = TTrigger::After;
  form.AfterModified = true;
  form.AfterText = "x > 1";
  boxes_.answers.push_back(platform::TMsgAnswer::Ok);
  // A refused `Ok` does not end the session: the same one accepts the corrected form below.
  EXPECT_FALSE(s.Ok(form));
  ExpectBox("Real expression expected", "Invalid condition");
  form.AfterText = "i + 2";  // integer
  ASSERT_TRUE(s.Ok(form));
  auto rec = Load<model::TTransition>(tr);
  ASSERT_FALSE(core::IsNilObjId(rec->After));
  EXPECT_EQ(TransitionNamed(e, "t")->Footnote->Lines[0], "after i+2");
}

TEST_F(GuardEditTest, MessagesOfTheFields) {
  const TObjId tr = LoopChart();
  const TObjId chart = loopChart_;
  TBChartEdit& e = Open(chart);
  struct Case {
    const char* what;
    TTrigger trigger;
    const char* when;
    const char* guard;
    const char* caption;
    const char* text;  // empty: the parser's text, not compared
  };
  const Case cases[] = {
      {"guard parse", TTrigger::None, "", "x >", "Invalid \"guard\" expression", ""},
      {"guard type", TTrigger::None, "", "x + 1", "Invalid condition",
       "Boolean expression expected"},
      {"when parse", TTrigger::When, "(x", "", "Invalid \"when\" expression", ""},
      {"when type", TTrigger::When, "k", "", "Invalid condition", "Boolean expression expected"},
      {"no signal", TTrigger::Signal, "", "", "Invalid condition", "Signal not selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a session of its own on the same open chart and leaves it without `Cancel()`,
    // so ending the session after a refusal has to undo its work.
    TGuardEditSession s(e, *TransitionNamed(e, "t"));
    TGuardForm form = s.Initial();
    EXPECT_TRUE(s.Signals().empty());
    form.Trigger = c.trigger;
    form.WhenText = c.when;
    // An empty string in the table means the field was not touched. For "no signal" both texts are
    // empty, so all three flags are false and only the trigger choice can be refused.
    form.WhenModified = *c.when != '\0';
    form.HasGuard = form.GuardModified = *c.guard != '\0';
    form.GuardText = c.guard;
    boxes_.answers.push_back(platform::TMsgAnswer::Ok);
    EXPECT_FALSE(s.Ok(form));
    ASSERT_FALSE(boxes_.shown.empty());
    EXPECT_EQ(boxes_.shown.back().caption, c.caption);
    if (*c.text != '\0') {
      EXPECT_EQ(boxes_.shown.back().text, c.text);
    } else {
      EXPECT_FALSE(boxes_.shown.back().text.empty());
    }
  }
  auto rec = Load<model::TTransition>(tr);  // every session rolled back
  EXPECT_TRUE(core::IsNilObjId(rec->Guard));
  EXPECT_TRUE(core::IsNilObjId(rec->When));
}

TEST_F(GuardEditTest, NoneAfterWhenRemovesTheTrigger) {
  const TObjId tr = LoopChart();
  const TObjId chart = loopChart_;
  TObjId when = core::NilObjId;
  {
    auto t = Load<model::TTransition>(tr);
    // Set in the record before the chart is opened, so that the session starts with a trigger; the
    // id is kept to check later that the expression itself is deleted.
    when = t->When = Expr(chart, "x > 3");
    t->Store();
  }
  TBChartEdit& e = Open(chart);
  TGuardEditSession s(e, *TransitionNamed(e, "t"));
  TGuardForm form = s.Initial();
  EXPECT_EQ(form.Trigger, TTrigger::When);
  EXPECT_EQ(form.WhenText, "x>3");
  // `WhenText` still holds "x>3"; the trigger choice alone decides that the expression goes.
  form.Trigger = TTrigger::None;
  ASSERT_TRUE(s.Ok(form));
  auto rec = Load<model::TTransition>(tr);
  EXPECT_TRUE(core::IsNilObjId(rec->When));
  EXPECT_TRUE(core::IsNilObjId(rec->After));
  EXPECT_TRUE(core::IsNilObjId(rec->WhenSignal));
  EXPECT_FALSE(Exists(when));
  EXPECT_EQ(TransitionNamed(e, "t")->Footnote, nullptr);
}

TEST_F(GuardEditTest, OnlySignalInputsOfTheClassAndItsAncestorsAreOffered) {
  MakeInheritedCharts();
  Signal(tank_, "IL", "go");
  Signal(tank_, "OL", "done");  // an output: no
  Signal(tank_, "PL", "par");   // a parameter: no
  const TObjId stop = Signal(sub_, "IL", "stop");
  const TObjId own = b_.Transition(subChart_, "own", c_, c_);
  Bend(own, {{30, 90}, {80, 90}});
  TBChartEdit& e = Open(subChart_);
  TGuardEditSession s(e, *TransitionNamed(e, "own"));
  // "go" is declared in `tank_` and "stop" in `sub_`; the output and the parameter are signals as
  // well, so their type alone does not get them listed.
  EXPECT_EQ(s.Signals(), (std::vector<std::string>{"go", "stop"}));
  TGuardForm form = s.Initial();
  EXPECT_EQ(form.Signal, -1);
  form.Trigger = TTrigger::Signal;
  // An index into `Signals()`: 1 is "stop", whose id the transition must then hold. With no signal
  // chosen it is -1, as checked above.
  form.Signal = 1;
  form.SignalChanged = true;
  ASSERT_TRUE(s.Ok(form));
  EXPECT_EQ(Load<model::TTransition>(own)->WhenSignal, stop);
}

TEST_F(GuardEditTest, CancelAfterAFailedOkRollsEverythingBack) {
  MakeInheritedCharts();
  // Taken before the chart is opened and the session starts, so neither may leave a trace after
  // the rollback.
  const std::string before = Image();
  TBChartEdit& e = Open(subChart_);
  TGuardEditSession s(e, *TransitionNamed(e, "t"));
  TGuardForm form = s.Initial();
  form.GuardText = "x < 5";
  form.GuardModified = true;
  form.Trigger = TTrigger::After;
  // A valid expression, but boolean where a delay needs a number.
  form.AfterText = "true";
  form.AfterModified = true;
  boxes_.answers.push_back(platform::TMsgAnswer::Ok);
  EXPECT_FALSE(s.Ok(form));  // the guard and the override record are written, the delay refused
  ExpectBox("Real expression expected", "Invalid condition");
  // Shows that the failed `Ok` had already created the overriding element, so the rollback has
  // something to undo.
  EXPECT_NE(s.NewElement(), nullptr);
  s.Cancel();
  EXPECT_EQ(Image(), before);
}

TEST_F(GuardEditTest, ReadOnlySessionChangesNothing) {
  MakeInheritedCharts();
  TBChartEdit& e = Open(subChart_);
  // Measured after `Open`, so that a difference could come only from the session.
  const int depth = Depth();
  TGuardEditSession s(e, *TransitionNamed(e, "t"), true);
  EXPECT_TRUE(s.ReadOnly());
  EXPECT_EQ(Depth(), depth);  // no level
  TGuardForm form = s.Initial();
  form.HasGuard = false;
  // No answer is queued, so the refusal has to be silent: a box would fail the test.
  EXPECT_FALSE(s.Ok(form));
  EXPECT_EQ(s.NewElement(), nullptr);
}

}  // namespace
}  // namespace qxtest
