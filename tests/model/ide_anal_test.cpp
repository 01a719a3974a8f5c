// Formula analysis over the project constants of a project made from the installed template: the
// dependencies of their initial values (also through the bodies of called functions), the
// closure, the cycle report order and the variables of an expression.
#include "model/names/ide_anal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "model/names/qx_var_proc.h"
#include "tests/model/names_fixture.h"

namespace {

using core::TObjId;
using model::TFormulaAnalyser;
using qxtest::NamesTest;

class AnalTest : public NamesTest {
 protected:
  // Project constants of type double valued 0, in this order.
  void Constants(const std::vector<std::string>& names) {
    for (const auto& n : names) ids_[n] = ProjectConstant(n + ": double := 0;");
  }
  // A stored expression parsed in the project scope.
  TObjId Expr(const std::string& text) {
    model::TprjVarProc vp(db_);
    std::string error;
    auto e = Parse(text, vp, &error);
    EXPECT_TRUE(e) << text << ": " << error;
    if (!e) return core::NilObjId;
    e->Insert();
    return e->Id();
  }
  // The constant's value := `text` (none for an empty text).
  void SetInit(const std::string& name, const std::string& text) {
    auto c = Load<model::TConstant>(ids_.at(name));
    c->InitValue = text.empty() ? core::NilObjId : Expr(text);
    c->Store();
  }
  // A project function returning a double, with an empty body.
  TObjId Function(const std::string& name) {
    auto f = core::MakeQXBObj<model::TFunction>(&db_);
    f->Name->Value = name;
    f->ResultType = model::kTypeDouble;
    f->Insert();
    db_.FPL->AddLastItem(*f);
    return f->Id();
  }
  template <class S>
  core::TQXBPtr<S> Stm() {
    return core::MakeQXBObj<S>(&db_);
  }
  void Append(TObjId fun, core::TQXBObj& stm) {
    if (core::IsNilObjId(stm.Id())) stm.Insert();
    Load<model::TFunction>(fun)->Body->AddLastItem(stm);
  }
  void Return(TObjId fun, const std::string& text) {
    auto r = Stm<model::TReturnStm>();
    r->Value = Expr(text);
    Append(fun, *r);
  }

  // One formula per project constant (its own id and initial value), in list order.
  void Fill(TFormulaAnalyser& a) {
    for (auto& obj : model::TprjVarProc::GetProjectConstants(db_)) {
      const auto* c = dynamic_cast<const model::TPhaseVar*>(obj.get());
      const TObjId id = c->Id();
      const TObjId init = c->InitValue;
      a.AddFormula(std::move(obj), id, init);
    }
  }
  static std::string Names(const std::vector<core::TQXBObj*>& cycle) {
    std::string s;
    for (const auto* o : cycle) {
      if (!s.empty()) s += ",";
      s += static_cast<const model::TNamedObject*>(o)->Name->Value;
    }
    return s;
  }
  // The names of the formulas that formula `name` depends on after an analysis.
  std::string DependsOn(const TFormulaAnalyser& a, const std::string& name) {
    const auto& fs = a.Formulas();
    std::string s;
    for (std::size_t k = 0; k < fs.size(); ++k) {
      if (fs[k]->VarId != ids_.at(name)) continue;
      for (const std::int32_t i : a.Closure(k)) {
        if (!s.empty()) s += ",";
        s += static_cast<const model::TNamedObject*>(fs[i]->Owner)->Name->Value;
      }
    }
    return s;
  }

  // What formula `name` depends on after an analysis of all constants that finds no cycle.
  std::string AcyclicDependsOn(const std::string& name) {
    TFormulaAnalyser a;
    Fill(a);
    std::vector<core::TQXBObj*> cycle;
    EXPECT_TRUE(a.Analyse(cycle));
    return DependsOn(a, name);
  }

  std::map<std::string, TObjId> ids_;
};

TEST_F(AnalTest, NoFormulasAreAcyclic) {
  TFormulaAnalyser a;
  std::vector<core::TQXBObj*> cycle{nullptr};
  EXPECT_TRUE(a.Analyse(cycle));
  EXPECT_TRUE(cycle.empty());
  EXPECT_TRUE(a.Acyclic());
}

TEST_F(AnalTest, IndependentFormulasAndTheClosure) {
  Constants({"x", "y", "z", "w"});
  SetInit("x", "y + 1");
  SetInit("y", "z * 2");
  SetInit("z", "2");
  SetInit("w", "");
  TFormulaAnalyser a;
  Fill(a);
  std::vector<core::TQXBObj*> cycle;
  EXPECT_TRUE(a.Analyse(cycle));
  EXPECT_TRUE(cycle.empty());
  EXPECT_EQ(DependsOn(a, "x"), "y,z") << "closed transitively";
  EXPECT_EQ(DependsOn(a, "y"), "z");
  EXPECT_EQ(DependsOn(a, "z"), "");
  EXPECT_EQ(DependsOn(a, "w"), "") << "a formula without expression depends on nothing";
}

TEST_F(AnalTest, CycleIsReportedInTheSearchOrder) {
  struct TCase {
    std::vector<std::pair<const char*, const char*>> inits;
    const char* cycle;
  } const cases[] = {
      {{{"x", "y"}, {"y", "z"}, {"z", "x"}}, "x,z,y,x"},
      {{{"x", "y"}, {"y", "x"}}, "x,y,x"},
      {{{"x", "x + 1"}}, "x"},
      {{{"x", "1"}, {"y", "z"}, {"z", "y + x"}}, "y,z,y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cycle);
    // A fresh set of constants per case.
    db_.CNL->RemoveAllItems();
    ids_.clear();
    Constants({"x", "y", "z"});
    for (const auto& [name, init] : c.inits) SetInit(name, init);
    TFormulaAnalyser a;
    Fill(a);
    std::vector<core::TQXBObj*> cycle;
    EXPECT_FALSE(a.Analyse(cycle));
    EXPECT_FALSE(a.Acyclic());
    EXPECT_EQ(Names(cycle), c.cycle);
  }
}

TEST_F(AnalTest, CalledFunctionsBodyAddsItsDependencies) {
  Constants({"v", "w"});
  const TObjId f = Function("f");
  Return(f, "v * 2");
  Constants({"x"});
  SetInit("x", "f + 1");
  EXPECT_EQ(AcyclicDependsOn("x"), "v");
}

TEST_F(AnalTest, FunctionCallingItselfIsWalkedOnce) {
  Constants({"v", "w"});
  const TObjId f = Function("f");
  const TObjId g = Function("g");
  Return(f, "g + v");
  Return(g, "f + w");
  Return(f, "f");
  Constants({"x"});
  SetInit("x", "f");
  EXPECT_EQ(AcyclicDependsOn("x"), "v,w");
}

TEST_F(AnalTest, CaseSelectorInACalledFunctionIsADependency) {
  Constants({"s", "p", "q"});
  const TObjId g = Function("g");
  auto cs = Stm<model::TCaseStm>();
  cs->Selector = ids_.at("s");
  cs->Insert();
  auto alt = Stm<model::TWhenAlt>();
  alt->Insert();
  auto choice = Load<core::TExpression>(Expr("q"));
  alt->Choices->AddLastItem(*choice);
  cs->Alts->AddLastItem(*alt);
  Append(g, *cs);
  // A procedure call's arguments add nothing.
  auto call = Stm<model::TProcCall>();
  call->Insert();
  auto arg = Load<core::TExpression>(Expr("p"));
  call->Args->AddLastItem(*arg);
  Append(g, *call);
  Return(g, "1");
  Constants({"x"});
  SetInit("x", "g");
  EXPECT_EQ(AcyclicDependsOn("x"), "s,q");
}

TEST_F(AnalTest, StatementsOfEveryKindAreWalked) {
  Constants({"a", "b", "c", "d", "e"});
  const TObjId f = Function("f");
  auto assign = Stm<model::TAssignStm>();
  assign->Value = Expr("a");
  Append(f, *assign);
  auto loop = Stm<model::TLoopStm>();
  loop->WhileExpr = Expr("b > 0");
  loop->Insert();
  auto inner = Stm<model::TAssignStm>();
  inner->Value = Expr("c");
  inner->Insert();
  loop->Body->AddLastItem(*inner);
  Append(f, *loop);
  auto ifs = Stm<model::TIfStm>();
  ifs->Insert();
  auto alt = Stm<model::TIfAlt>();
  alt->Cond = Expr("d > 1");
  alt->Insert();
  ifs->Alts->AddLastItem(*alt);
  auto other = Stm<model::TReturnStm>();
  other->Value = Expr("e");
  other->Insert();
  ifs->ElseStms->AddLastItem(*other);
  Append(f, *ifs);
  Constants({"x"});
  SetInit("x", "f");
  EXPECT_EQ(AcyclicDependsOn("x"), "a,b,c,d,e");
}

TEST_F(AnalTest, IterationDependsOnItsBoundsAndElement) {
  ids_["n"] = ProjectConstant("n: integer := 3;");
  Constants({"v", "u"});
  Constants({"x"});
  SetInit("x", "[for i in 1..n | v * i]");
  EXPECT_EQ(AcyclicDependsOn("x"), "n,v");
}

TEST_F(AnalTest, EquationsBecomeFormulasOwnedByTheEquations) {
  Constants({"p", "q"});
  model::TObjList equations;
  auto eq = core::MakeQXBObj<model::TEquation>(&db_);
  eq->Name->Value = "e1";
  eq->Kind = model::kEqFormula;
  eq->LeftPart = ids_.at("p");
  eq->RightPart = Expr("q + 1");
  eq->Insert();
  equations.push_back(std::move(eq));
  auto eq2 = core::MakeQXBObj<model::TEquation>(&db_);
  eq2->Name->Value = "e2";
  eq2->LeftPart = ids_.at("q");
  eq2->RightPart = Expr("p");
  eq2->Insert();
  equations.push_back(std::move(eq2));
  equations.push_back(Load<model::TConstant>(ids_.at("p")));  // not an equation: passed over
  TFormulaAnalyser a(equations);
  ASSERT_EQ(a.Formulas().size(), 2u);
  std::vector<core::TQXBObj*> cycle;
  EXPECT_FALSE(a.Analyse(cycle));
  EXPECT_EQ(Names(cycle), "e1,e2,e1");
}

// A formula whose owner is the variable it defines (a constant with its initial value) answers
// the owner as its variable, not a second reading of the record; an equation's formula answers
// its left part's variable, and the dependencies found are the same either way.
TEST_F(AnalTest, AFormulaOwnedByItsVariableAnswersTheOwner) {
  Constants({"p", "q"});
  SetInit("p", "q + 1");
  TFormulaAnalyser a;
  Fill(a);
  model::TObjList equations;
  auto eq = core::MakeQXBObj<model::TEquation>(&db_);
  eq->Name->Value = "e1";
  eq->Kind = model::kEqFormula;
  eq->LeftPart = ids_.at("q");
  eq->RightPart = Expr("2");
  eq->Insert();
  equations.push_back(std::move(eq));
  TFormulaAnalyser b(equations);
  ASSERT_EQ(a.Formulas().size(), 2u);
  ASSERT_EQ(b.Formulas().size(), 1u);
  for (const auto& f : a.Formulas()) EXPECT_EQ(f->Var(), f->Owner);
  const model::TFormula& e = *b.Formulas()[0];
  ASSERT_NE(e.Var(), nullptr);
  EXPECT_NE(e.Var(), e.Owner);
  EXPECT_EQ(e.Var()->Id(), ids_.at("q"));
  std::vector<core::TQXBObj*> cycle;
  EXPECT_TRUE(a.Analyse(cycle));
  EXPECT_EQ(DependsOn(a, "p"), "q");
}

TEST_F(AnalTest, ExprVariablesListsEachVariableOnce) {
  Constants({"a", "b", "c"});
  model::TprjVarProc vp(db_);
  core::TVarProcessorScope scope(&vp);
  auto names = [&](const std::string& text) {
    auto e = core::TExpression::LoadExpression(&db_, Expr(text));
    std::string s;
    for (const auto& obj : TFormulaAnalyser::ExprVariables(e.get())) {
      if (!s.empty()) s += ",";
      s += static_cast<const model::TNamedObject*>(obj.get())->Name->Value;
    }
    return s;
  };
  EXPECT_EQ(names("a + b * a"), "a,b");
  EXPECT_EQ(names("[a, c; b, a]"), "a,c,b");
  EXPECT_EQ(names("max(c, a)"), "c,a");
  EXPECT_EQ(names("[for i in 1..3 | a]"), "") << "iterations are not examined";
  EXPECT_TRUE(TFormulaAnalyser::ExprVariables(nullptr).empty());
}

}  // namespace
