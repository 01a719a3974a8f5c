// The parameters grid on the test bench's instance of a subclass: inherited parameters listed
// and redefined like own ones, one actual parameter per parameter whose old value goes when a
// new one comes, refused values that change nothing, defaults restored, and the whole showing
// kept or discarded at its close.
#include <gtest/gtest.h>

#include "core/lang/qx_exp.h"
#include "editors/core/params.h"
#include "tests/editors/class_fixture.h"

namespace {

class ParamsTest : public qxtest::ClassProjectTest {
 protected:
  void SetUp() override {
    qxtest::ClassProjectTest::SetUp();
    inst_ = TestBenchInstance("u");
  }
  void TearDown() override {
    inst_ = nullptr;
    qxtest::ClassProjectTest::TearDown();
  }
  std::vector<std::string> Texts(const editors::TParamGrid& grid) {
    std::vector<std::string> out;
    for (const auto& r : grid.Rows())
      out.push_back(r.Param->Name->Value + "=" + r.Text + (r.Actual ? " own" : ""));
    return out;
  }
  // An expression record of that id can still be loaded.
  bool Exists(core::TObjId id) {
    try {
      return static_cast<bool>(core::TExpression::LoadExpression(&base(), id));
    } catch (const std::exception&) {
      return false;
    }
  }
  core::TQXBPtr<model::TDevInst> inst_;
};

TEST_F(ParamsTest, AnInheritedParameterTakesAValueLikeAnOwnOneAndANewValueReplacesTheOld) {
  editors::TParamGrid grid(*inst_, nullptr);
  EXPECT_EQ(Texts(grid), (std::vector<std::string>{"Param_1=1.0", "k=2.0", "m=3.0"}));
  grid.Show();
  ASSERT_TRUE(grid.ApplyCellValue(1, "5.5"));
  ASSERT_EQ(inst_->Params->Count(), 1);
  const core::TObjId firstValue = grid.Rows()[1].Actual->Value;
  ASSERT_TRUE(grid.ApplyCellValue(1, "6.5"));
  EXPECT_EQ(inst_->Params->Count(), 1);
  EXPECT_FALSE(Exists(firstValue));
  EXPECT_EQ(Texts(grid), (std::vector<std::string>{"Param_1=1.0", "k=6.5 own", "m=3.0"}));
  grid.Close(false);
  // A grid made afresh finds the instance's value.
  editors::TParamGrid again(*inst_, nullptr);
  EXPECT_EQ(Texts(again)[1], "k=6.5 own");
  EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(ParamsTest, ARefusedValueShowsWhyAndChangesNothing) {
  editors::TParamGrid grid(*inst_, nullptr);
  grid.Show();
  ASSERT_TRUE(grid.ApplyCellValue(2, "4.0"));
  const std::string before = ProjectText();
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"true", "Invalid parameter value: Type mismatch"},
      {"1 2", "Invalid parameter value: Invalid expression"},
      {"(1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    boxes_.Shown.clear();
    EXPECT_FALSE(grid.ApplyCellValue(2, c.text)) << c.text;
    ASSERT_EQ(boxes_.Shown.size(), 1u) << c.text;
    if (*c.message != 0) {
      EXPECT_EQ(boxes_.Shown[0], c.message);
    }
    EXPECT_EQ(boxes_.Shown[0].rfind("Invalid parameter value: ", 0), 0u);
    EXPECT_EQ(Texts(grid)[2], "m=4.0 own");
    EXPECT_EQ(ProjectText(), before) << c.text;
  }
  grid.Close(false);
}

TEST_F(ParamsTest, RestoringTheDefaultRemovesTheActualParameter) {
  editors::TParamGrid grid(*inst_, nullptr);
  grid.Show();
  ASSERT_TRUE(grid.ApplyCellValue(0, "7.0"));
  const core::TObjId value = grid.Rows()[0].Actual->Value;
  grid.RestoreDefault(0);
  EXPECT_EQ(Texts(grid)[0], "Param_1=1.0");
  EXPECT_EQ(inst_->Params->Count(), 0);
  EXPECT_FALSE(Exists(value));
  grid.Close(false);
}

TEST_F(ParamsTest, CancelDiscardsEveryValueOfTheShowing) {
  const std::string before = ProjectText();
  {
    editors::TParamGrid grid(*inst_, nullptr);
    grid.Show();
    ASSERT_TRUE(grid.ApplyCellValue(0, "7.0"));
    ASSERT_TRUE(grid.ApplyCellValue(2, "8.0"));
    grid.RestoreDefault(0);
    grid.Close(true);
  }
  inst_->Load();
  EXPECT_EQ(ProjectText(), before);
  EXPECT_EQ(inst_->Params->Count(), 0);
}

}  // namespace
