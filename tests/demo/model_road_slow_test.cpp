// Models too large for the quick suite taken through the whole road (label "slow"): a test bench
// of a thousand instances, beyond what the Pascal compiler takes in one routine, and formulas of
// thousands of terms.
#include <gtest/gtest.h>

#include <string>

#include "bench/ring_text.h"
#include "tests/demo/road_run.h"

namespace {

// The test bench's instances and links are built by pieces the Pascal compiler takes.
TEST(ModelRoadSlow, RingOfAThousandOscillators) {
  REQUIRE_FPC();
  const qxtest::TRoad r = qxtest::RunRoadOnText("ring1000", "ring", qx_bench::RingText(1000),
                                                 "EndTime=0.1\nOutputStep=0.05\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  ASSERT_EQ(t.names.size(), 2001u);
  ASSERT_EQ(t.rows.size(), 3u);
  // Energy flows from o0 into its neighbours o1 and o999 alike.
  const auto x1 = t.Values("o1.x"), xl = t.Values("o999.x"), x0 = t.Values("o0.x");
  EXPECT_GT(x1.back(), 0.0);
  EXPECT_NEAR(x1.back(), xl.back(), 1e-12);
  EXPECT_LT(x0.back(), 1.0);
}

// A formula of 4000 terms prints flat and builds; its value is the sum taken left to right.
TEST(ModelRoadSlow, FormulaOfFourThousandTerms) {
  REQUIRE_FPC();
  std::string sum = "a";
  double want = 0.375;
  for (int k = 1; k < 4000; ++k) {
    sum += k % 3 == 0 ? "-b" : "+a";
    want = k % 3 == 0 ? want - 0.0625 : want + 0.375;
  }
  const qxtest::TRoad r = qxtest::RunRoadOnText(
      "sum4000", "sum",
      "project P is\n  import SysLib;\n\n  device class Dev is\n    parameter\n"
      "      a: double := 0.375;\n      b: double := 0.0625;\n    output\n"
      "      y: double := 0.0;\n    behavior\n      continuous behavior class Run is\n"
      "      body\n        y = " + sum + ";\n      end Run;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node Running do Run;\n        transition Start from Init to Running;\n"
      "      end main;\n  end Dev;\n\n  structure\n    static d: Dev;\nend P;\n",
      "EndTime=0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][t.Col("d.y")], want);
}

// Chains of 10,000 terms of and, or, div, mod and "= true" build and give the values of their
// chains: the generator writes them in part functions of a bounded number of terms, which the
// Pascal compiler takes in seconds (whole, even flat, it took many minutes; nested in as many
// parentheses it crashed).
TEST(ModelRoadSlow, ChainsOfTenThousandLogicalAndIntegerTerms) {
  REQUIRE_FPC();
  const auto chain = [](const std::string& first, const std::string& op, const std::string& item) {
    std::string text = first;
    for (int k = 1; k < 10000; ++k) text += op + item;
    return text;
  };
  struct TChain {
    const char* name;
    const char* type;
    std::string text;
    double want;
  };
  const TChain chains[] = {
      {"ya", "boolean", chain("b", " and ", "b"), 1.0},
      {"yo", "boolean", chain("c", " or ", "c"), 0.0},
      {"yd", "integer", chain("big", " div ", "one"), 2147483647.0},
      {"ym", "integer", chain("big", " mod ", "big"), 0.0},
      {"ye", "boolean", chain("b", " = ", "true"), 1.0},
  };
  std::string outputs, formulas;
  for (const TChain& c : chains) {
    outputs += std::string("      ") + c.name + ": " + c.type +
               " := " + (std::string(c.type) == "boolean" ? "false" : "0") + ";\n";
    formulas += std::string("        ") + c.name + " = " + c.text + ";\n";
  }
  const qxtest::TRoad r = qxtest::RunRoadOnText(
      "chains10000", "chains",
      "project P is\n  import SysLib;\n\n  device class Dev is\n    parameter\n"
      "      b: boolean := true;\n      c: boolean := false;\n      big: integer := 2147483647;\n"
      "      one: integer := 1;\n    output\n" +
          outputs + "    behavior\n      continuous behavior class Run is\n      body\n" +
          formulas +
          "      end Run;\n      bchart class main extends super.main is\n      body\n"
          "        node Running do Run;\n        transition Start from Init to Running;\n"
          "      end main;\n  end Dev;\n\n  structure\n    static d: Dev;\nend P;\n",
      "EndTime=0\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const qxtest::TResults t = qxtest::ReadResults(r.Results());
  ASSERT_EQ(t.rows.size(), 1u);
  for (const TChain& c : chains)
    EXPECT_EQ(t.rows[0][t.Col(std::string("d.") + c.name)], c.want) << c.name;
}

}  // namespace
