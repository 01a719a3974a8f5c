// Formula ordering: the list quicksort's order among equal levels, the relaxed levels of a
// chain, the order of initial values (and their cycle), and the input/output dependency records.
#include <gtest/gtest.h>

#include "generator/core/gen_order.h"
#include "tests/generator/gen_fixture.h"

namespace {

using core::TObjId;
using qxtest::GenTest;

struct TItem {
  std::int32_t Level;
  char Tag;
};

std::string SortedTags(std::vector<std::int32_t> levels) {
  std::vector<TItem> items;
  for (std::size_t i = 0; i < levels.size(); ++i) items.push_back({levels[i], char('A' + i)});
  generator::ListSort(items, [](const TItem& a, const TItem& b) {
    return generator::CompareFormulaLevels(a, b);
  });
  std::string tags;
  for (const TItem& t : items) tags += t.Tag;
  return tags;
}

TEST(ListSort, EqualLevelsKeepTheQuicksortOrder) {
  EXPECT_EQ(SortedTags({0, 0, 0, 0, 0, 0, 0}), "EFGDABC");
  EXPECT_EQ(SortedTags({0, -1, 0, -2, 0, -1, 0}), "DFBGECA");
  EXPECT_EQ(SortedTags({}), "");
  EXPECT_EQ(SortedTags({3}), "A");
}

class OrderTest : public GenTest {
 protected:
  // Project constants named by `names`, then their initial values `values` (project scope).
  std::vector<TObjId> Constants(const std::vector<std::string>& names,
                                const std::vector<std::string>& values) {
    std::vector<TObjId> ids;
    for (const std::string& n : names) ids.push_back(AddVar<model::TConstant>(*db_.CNL, n, 1));
    model::TprjVarProc vp(db_);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto c = Load<model::TConstant>(ids[i]);
      c->InitValue = Expr(values[i], vp);
      c->Store();
    }
    return ids;
  }
};

TEST_F(OrderTest, ChainIsOrderedFromItsEndWithFallingLevels) {
  const auto ids = Constants({"a", "b", "c"}, {"b+1", "c*2", "3"});
  model::TFormulaAnalyser analyser;
  std::vector<core::TQXBPtr<model::TConstant>> held;
  for (TObjId id : ids) {
    held.push_back(Load<model::TConstant>(id));
    analyser.AddFormula(held.back().get(), id, held.back()->InitValue);
  }
  EXPECT_TRUE(generator::OrderFormulas(analyser).empty());  // not analysed yet
  std::vector<core::TQXBObj*> cycle;
  ASSERT_TRUE(analyser.Analyse(cycle));
  const std::vector<core::TQXBObj*> order = generator::OrderFormulas(analyser);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0]->Id(), ids[2]);
  EXPECT_EQ(order[1]->Id(), ids[1]);
  EXPECT_EQ(order[2]->Id(), ids[0]);
  EXPECT_EQ(analyser.Formulas()[0]->Level, 0);
  EXPECT_EQ(analyser.Formulas()[1]->Level, -1);
  EXPECT_EQ(analyser.Formulas()[2]->Level, -2);

  // The common unit declares and initialises them in that order.
  ASSERT_EQ(Generate(), "");
  const std::string common = Read("common.pas");
  const auto c = common.find("c_3:=3;");
  const auto b = common.find("b_2:=c_3*2;");
  const auto a = common.find("a_1:=b_2+1;");
  ASSERT_NE(a, std::string::npos) << common;
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
  EXPECT_LT(common.find("c_3: double; // c"), common.find("a_1: double; // a"));
}

TEST_F(OrderTest, CycleAmongInitialValuesEndsTheRunWithNothingWritten) {
  Constants({"a", "b"}, {"b", "a"});
  EXPECT_EQ(Generate(), "Initial assingments consist a cycle: a => b (project constants)");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
}

TEST_F(OrderTest, InOutDependenciesListEverythingAFormulaReads) {
  const TObjId cls = AddDeviceClass("Calc");
  const TObjId k = ClassVar<model::TParameter>(cls, "PL", "K: double := 1.0;");
  const TObjId u = ClassVar<model::TInput>(cls, "IL", "u: double := 0.0;");
  const TObjId y = ClassVar<model::TOutput>(cls, "OL", "y: double := 0.0;");
  const TObjId z = ClassVar<model::TOutput>(cls, "OL", "z: double := 0.0;");
  const TObjId w = ClassVar<model::TOutput>(cls, "OL", "w: double := 0.0;");
  auto c = Class(cls);
  model::TideClassVarProc vp(*c);
  model::TObjList equations;
  for (const auto& [left, right] :
       std::vector<std::pair<TObjId, std::string>>{{y, "K*u"}, {z, "y+1"}, {w, "K"}}) {
    auto eq = core::MakeQXBObj<model::TEquation>(&db_);
    eq->Kind = model::kEqFormula;
    eq->LeftPart = left;
    eq->RightPart = Expr(right, vp);
    eq->Insert();
    equations.push_back(std::move(eq));
  }
  model::TFormulaAnalyser analyser(equations);
  std::vector<core::TQXBObj*> cycle;
  ASSERT_TRUE(analyser.Analyse(cycle));
  std::vector<generator::TDependence> deps;
  EXPECT_FALSE(generator::InOutDependencies(analyser, {}, deps));
  EXPECT_TRUE(deps.empty());  // z reads y, but no input is a link end

  auto input = db_.GetObject(u, nullptr);
  ASSERT_TRUE(generator::InOutDependencies(analyser, {input.get()}, deps));
  ASSERT_EQ(deps.size(), 2u);
  EXPECT_EQ(deps[0].Var->Id(), y);
  EXPECT_EQ(deps[0].OwnerId, equations[0]->Id());
  ASSERT_EQ(deps[0].Inputs.size(), 1u);
  EXPECT_EQ(deps[0].Inputs[0]->Id(), u);
  EXPECT_EQ(deps[1].Var->Id(), z);
  ASSERT_EQ(deps[1].Inputs.size(), 2u);
  EXPECT_EQ(deps[1].Inputs[0]->Id(), y);
  EXPECT_EQ(deps[1].Inputs[1]->Id(), u);
  (void)k;
  (void)w;
}

}  // namespace
