// Tests of the query processor's conditions on a synthetic library base: WHERE over fields of
// every kind under ANY and ALL, through reference fields and from a context, the query functions
// SIZE, LIKE and INDEX, and the errors of conditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "core/query/qxbsql.h"
#include "tests/core/query/qxbsql_test.h"

namespace {

using core::TObjId;
using core::TQXBObj;
using core::TQXBPtr;
using qxtest::Ids;
using qxtest::SqlTest;

TEST_F(SqlTest, WhereUnderAnyAndAll) {
  EXPECT_EQ(Select("select TDevClass from CL where Name='CDevice';", false), Ids{lib_.dev1});
  EXPECT_EQ(Select("select TDevClass from CL where Name='CDevice';"), (Ids{lib_.dev1, lib_.dev3}));
  EXPECT_EQ(Select("select ALL TDevClass from CL where Code > 1"), (Ids{lib_.dev2, lib_.dev3}));
  EXPECT_EQ(Select("select TDevClass from CL where Code > 100 or Name = 'CDevice'"),
            (Ids{lib_.dev1, lib_.dev2, lib_.dev3}));
  EXPECT_EQ(Select("select TBChartNode from mainDev.Main.Nodes where Name='Init'"),
            Ids{lib_.nodeInit});
  TQXBPtr<TQXBObj> chart = Object(lib_.chartMain);
  EXPECT_EQ(Select("select TBChartNode from Nodes where Code >= 2;", true, chart.get()),
            (Ids{lib_.nodeInit, lib_.nodeStop}));
}

TEST_F(SqlTest, QueryFunctions) {
  EXPECT_EQ(Select("select TDevClass from CL where Code = INDEX(3,2)"), Ids{lib_.dev2});
  EXPECT_EQ(Select("select TDevClass from CL where Code = index(3, 2) + 0"), Ids{lib_.dev2});
  // dev3 has no list: SIZE of it raises the list's nil-id error, so these stop at the first match.
  EXPECT_EQ(Select("select TDevClass from CL where SIZE(Charts) = 4", false), Ids{lib_.dev1});
  EXPECT_EQ(Select("select TDevClass from CL where Size(Charts) = 1", false), Ids{lib_.dev2});
  try {
    Select("select ALL TDevClass from CL where SIZE(Charts) = 1");
    FAIL() << "no error";
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(std::string(e.what()), "Error number: 76");
  }
  EXPECT_EQ(Select("select TDevClass from CL where LIKE(Name, 'C%')"), (Ids{lib_.dev1, lib_.dev3}));
  EXPECT_EQ(Select("select TDevClass from CL where like(Name, 'M_tor')"), Ids{lib_.dev2});
  // A reference field compares with the id INDEX makes of the chart's page and cell.
  const std::string pc =
      std::to_string(lib_.chartAux & 0xFFFF) + ", " + std::to_string(lib_.chartAux >> 16);
  EXPECT_EQ(Select("select TDevClass from CL where Main = INDEX(" + pc + ")"), Ids{lib_.dev2});
}

TEST_F(SqlTest, FieldsOfEveryKindInConditions) {
  EXPECT_EQ(Select("select TDevClass from CL where Short = 'short'"), Ids{lib_.dev1});
  EXPECT_EQ(Select("select TDevClass from CL where Ready"), Ids{lib_.dev1});
  EXPECT_EQ(Select("select TDevClass from CL where Weight > 2.4"), Ids{lib_.dev1});
  EXPECT_EQ(Select("select TDevClass from CL where Big = 1.0"), Ids{lib_.dev1});
  EXPECT_EQ(Select("select TDevClass from CL where not Ready"), (Ids{lib_.dev2, lib_.dev3}));
}

// A condition that does not parse gives the parser's message; without a class name, a field name
// is unknown to the processor that was current before the query.
TEST_F(SqlTest, ConditionThatDoesNotParseGivesTheParsersMessage) {
  const std::string bad = ErrorOf("select TDevClass from CL where Name = ");
  EXPECT_FALSE(bad.empty());
  EXPECT_NE(bad, "Invalid SELECT statement");
  EXPECT_FALSE(ErrorOf("select from CL where Name = 'CDevice'").empty());
  EXPECT_FALSE(ErrorOf("select TDevClass from CL where Nope = 1").empty());
}

// A condition whose type is known when it is read must be Boolean; one that is not is refused
// before any item is looked at, instead of matching none of them.
TEST_F(SqlTest, ConditionThatIsNotBooleanIsRefused) {
  for (const char* where : {"Code", "Name", "Code + 1", "Weight * 2", "Main", "Charts",
                            "INDEX(3, 2)", "'text'", "(Code)"}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(ErrorOf(std::string("select TDevClass from CL where ") + where),
              "Invalid SELECT statement");
    EXPECT_EQ(ErrorOf(std::string("select any TDevClass from mainDev.Charts where ") + where),
              "Invalid SELECT statement");
  }
  TQXBPtr<TQXBObj> list = Object(lib_.clList);
  try {
    Select("select TDevClass where Code", true, list.get());
    FAIL() << "no error";
  } catch (const core::TSqlError& e) {
    EXPECT_STREQ(e.what(), "Invalid SELECT statement");
  }
  // Boolean conditions of every form still select.
  EXPECT_EQ(Select("select TDevClass from CL where (Ready)"), Ids{lib_.dev1});
  EXPECT_EQ(Select("select TDevClass from CL where LIKE(Name, 'M%') and true"), Ids{lib_.dev2});
}

// Items of TCalc whose Value fields hold stored expressions; the condition's type for Value is
// left open while parsing and settled by each item's value.
TEST_F(SqlTest, ExpressionFieldsAreEvaluatedPerItem) {
  std::vector<TObjId> items;
  for (const char* text : {"2 + 3", "10 - 5", "7"}) {
    core::TStringScaner scanner;
    scanner.SetSource(text);
    core::TExpProcessor parser(&base_);
    TQXBPtr<core::TExpression> e = parser.Parse(scanner, 0);
    ASSERT_TRUE(e) << parser.ErrorText();
    e->Insert();
    qxtest::TModelRecord r(8);
    r.U32(1, e->Id()).U32(5, static_cast<std::uint32_t>(items.size()));
    items.push_back(r.Create(base_, 6));
  }
  qxtest::TModelRecord none(8);
  items.push_back(none.Create(base_, 6));  // no expression: no value, no match
  ASSERT_TRUE(base_.RegisterGlobalObject("Calcs", qxtest::ListOf(base_, items)));
  EXPECT_EQ(Select("select TCalc from Calcs where Value = 5"), (Ids{items[0], items[1]}));
  EXPECT_EQ(Select("select TCalc from Calcs where Value > 6"), Ids{items[2]});
  EXPECT_EQ(Select("select TCalc from Calcs where Value = 5", false), Ids{items[0]});
  // The type of Value is open while the condition is read: Value alone is accepted, and no
  // item's value is Boolean.
  EXPECT_EQ(Select("select TCalc from Calcs where Value"), Ids{});

  core::TqxbProject project(&base_);
  core::TsqlFieldProcessor p(project.Class(6));
  TQXBObj* value = p.FindVariable("Value");
  EXPECT_EQ(p.VarType(value), core::TExpType::undefET);
  TQXBPtr<TQXBObj> third = Object(items[2]);
  p.SetBasicObject(third.get());
  EXPECT_EQ(p.VarValue(value)->Value().AsInteger(), 7);
  EXPECT_NE(p.VarType(value), core::TExpType::undefET);
  TQXBPtr<TQXBObj> last = Object(items[3]);
  p.SetBasicObject(last.get());
  EXPECT_EQ(p.VarValue(value), nullptr);
}

TEST_F(SqlTest, WhereOnASingleObjectIsRefused) {
  EXPECT_EQ(ErrorOf("select TBChart from mainBC where Code = 1"), "Invalid SELECT statement");
  TQXBPtr<TQXBObj> dev = Object(lib_.dev1);
  try {
    Select("select TBChart from Main where Code = 1", true, dev.get());
    FAIL() << "no error";
  } catch (const core::TSqlError& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid SELECT statement");
  }
}

}  // namespace
