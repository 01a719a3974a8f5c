// Tests of the query processor on a synthetic library base: sources from global objects, context
// objects and reference fields, list filtering by class under ANY and ALL, field values by kind,
// the query functions' lookup, every error text, and the scanner state and current variable
// processor after every query.
#include "core/query/qxbsql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_lex.h"
#include "tests/core/query/qxbsql_test.h"

namespace {

using core::TObjId;
using core::TQXBObj;
using core::TQXBPtr;
using core::TqxbSQLprocessor;
using core::TScaner;
using core::TSqlError;
using qxtest::Ids;
using qxtest::SqlTest;
using qxtest::TLibrary;

// ---- Sources
// --------------------------------------------------------------------------------------

TEST_F(SqlTest, GlobalModelObjectIsTheOneResultWhateverTheClass) {
  // The path ends on a single object, so the class name is no filter: TBChart, TOther and no name
  // at all give the same chart. Keywords are read in either case, and the closing semicolon may be
  // missing or have blanks around it.
  EXPECT_EQ(Select("select TBChart from mainBC;"), Ids{lib_.chartMain});
  EXPECT_EQ(Select("SELECT TOther FROM mainBC"), Ids{lib_.chartMain});
  EXPECT_EQ(Select("select from mainDev"), Ids{lib_.dev1});
  EXPECT_EQ(Select("select from mainBC ;  "), Ids{lib_.chartMain});
}

// Main is a reference field of the device and leads to chartMain, whose Nodes field leads to a
// list; only the items of that last list are matched against the class.
TEST_F(SqlTest, PathFollowsReferenceFields) {
  const Ids nodes{lib_.nodeStart, lib_.nodeInit, lib_.nodeStop};
  EXPECT_EQ(Select("select TBChartNode from mainDev.Main.Nodes"), nodes);
  // The false argument makes ANY the default, so the search ends at the first node. The two
  // queries below show that a written any or ALL wins over the default in both directions.
  EXPECT_EQ(Select("select TBChartNode from mainDev.Main.Nodes", false), Ids{lib_.nodeStart});
  EXPECT_EQ(Select("select any TBChartNode from mainDev.Main.Nodes"), Ids{lib_.nodeStart});
  EXPECT_EQ(Select("select ALL TBChartNode from mainDev.Main.Nodes", false), nodes);
  EXPECT_EQ(Select("select from mainDev . Main"), Ids{lib_.chartMain});
}

TEST_F(SqlTest, ContextObjectStartsThePath) {
  // The smart pointer has to stay in scope while its raw pointer serves as the context. Nodes is
  // then looked up as a field of this chart, not as a global name.
  TQXBPtr<TQXBObj> chart = Object(lib_.chartMain);
  EXPECT_EQ(Select("select TBChartNode from Nodes", false, chart.get()), Ids{lib_.nodeStart});
}

// With a context object FROM may be left out: the context is the source. A word in FROM's place,
// and a query without FROM and without context, stay errors.
TEST_F(SqlTest, ContextObjectIsTheSourceWithoutFrom) {
  TQXBPtr<TQXBObj> chart = Object(lib_.chartMain);
  // The two contexts behave differently: a single chart is itself the result whatever the class,
  // while a list is searched item by item and may take a WHERE.
  TQXBPtr<TQXBObj> list = Object(lib_.clList);
  EXPECT_EQ(Select("select TBChart;", true, chart.get()), Ids{lib_.chartMain});
  EXPECT_EQ(Select("select TOther", true, chart.get()), Ids{lib_.chartMain});
  EXPECT_EQ(Select("select ;", true, chart.get()), Ids{lib_.chartMain});
  EXPECT_EQ(Select("select any", true, chart.get()), Ids{lib_.chartMain});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Select("select TDevClass", true, list.get()), (Ids{lib_.dev1, lib_.dev2, lib_.dev3}));
  EXPECT_EQ(Select("select TDevClass where Name = 'Motor';", true, list.get()), Ids{lib_.dev2});
  // Both dev2 and dev3 have a Code above 1; any stops at dev2.
  EXPECT_EQ(Select("select any TDevClass WHERE Code > 1", true, list.get()), Ids{lib_.dev2});
  struct TCase {
    const char* query;
    bool context;
    const char* message;
  };
  // The first query fails only because it has no context; the next three put something other than
  // FROM, WHERE or the end after the class. WHERE itself is recognised but refused, since the
  // context here is one object and not a list.
  const TCase cases[] = {
      {"select TBChart;", false, "Invalid FROM item"},
      {"select TBChart mainBC", true, "Invalid FROM item"},
      {"select TBChart form mainBC", true, "Invalid FROM item"},
      {"select TBChart . Nodes", true, "Invalid FROM item"},
      {"select TBChart where Code = 1", true, "Invalid SELECT statement"},
      {"select TBChart; more", true, "Invalid expression"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.query);
    TqxbSQLprocessor processor(&base_);
    try {
      // The processor is called directly because ErrorOf has no way to pass a context.
      processor.Execute(c.context ? chart.get() : nullptr, c.query);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining queries, where
      // FAIL would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const TSqlError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Text after the body used to be ignored, so a misspelt WHERE dropped its condition and answered
// every item; a word where FROM belongs was passed over; an unterminated string was taken as
// closed at the end of the text. The expression parser reports an operand after an operand and
// an open string where they stand.
TEST_F(SqlTest, TextAfterTheBodyAMissingFromAndAnOpenStringAreErrors) {
  struct TCase {
    const char* query;
    const char* message;
  };
  // In the last query 'Motor' is a complete string and the quote after it opens a new one that
  // never ends, so the message quotes a lone quote mark and not the word.
  const std::vector<TCase> cases = {
      {"select TDevClass from CL wher Name = 'Motor'", "Invalid expression"},
      {"select all TDevClass from CL wher Name = 'Motor'", "Invalid expression"},
      {"select from mainDev trailing words", "Invalid expression"},
      {"select TDevClass from CL where Name = 'Motor' ; extra", "Invalid expression"},
      {"select TDevClass from CL where Name = 'Motor' extra", "Invalid expression"},
      {"select from mainBC;;", "Invalid expression"},
      {"select from mainBC; select from CL", "Invalid expression"},
      {"select TBChart mainBC", "Invalid FROM item"},
      {"select TBChart into mainBC", "Invalid FROM item"},
      {"select TDevClass from CL where Name = 'Motor", "Impossible lexem => \"'Motor\""},
      {"select TDevClass from CL where Name = '", "Impossible lexem => \"'\""},
      {"select TDevClass from CL where Name = 'Motor''", "Impossible lexem => \"'\""},
  };
  // ErrorOf gives an empty text when nothing is raised, so a query that is wrongly accepted fails
  // the comparison too.
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.query), c.message) << c.query;
  // The same conditions written correctly.
  EXPECT_EQ(Select("select TDevClass from CL where Name = 'Motor';"), Ids{lib_.dev2});
  EXPECT_EQ(Select("select TDevClass from CL where Name = 'Motor' ; "), Ids{lib_.dev2});
}

// Without a class name the first item's class (TDevClass) filters the list: items of other
// classes, and items that are no model records, are passed over.
TEST_F(SqlTest, ListFilteredByTheFirstItemsClassOrTheGivenClass) {
  // Select keeps its processor to itself; this one is created here because ClassIndex is read
  // after the query.
  TqxbSQLprocessor processor(&base_);
  auto all = processor.Execute(nullptr, "select from CL");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->Id(), lib_.dev1);
  EXPECT_EQ(all[1]->Id(), lib_.dev2);
  EXPECT_EQ(all[2]->Id(), lib_.dev3);
  // No class was named, so the number comes from the first item, a TDevClass, which is class 2 of
  // the library's dictionary.
  EXPECT_EQ(processor.ClassIndex(), 2);
  // The devices pass under TNamed as well as under TDevClass, so the filter is not a test for one
  // exact class. The object in lib_.other passes under TOther but not here.
  EXPECT_EQ(Select("select TNamed from CL"), (Ids{lib_.dev1, lib_.dev2, lib_.dev3, lib_.chartAux}));
  EXPECT_EQ(Select("select TBChart from CL"), Ids{lib_.chartAux});
  EXPECT_EQ(Select("select TOther from CL"), Ids{lib_.other});
  // A known class with no items in the list gives an empty result; only an unknown class name is
  // an error.
  EXPECT_EQ(Select("select TBChartNode from CL"), Ids{});
  EXPECT_EQ(Select("select TDevClass from CL", false), Ids{lib_.dev1});
}

// Text is a known global name, but its object is neither a model object nor a list, so the query
// succeeds with nothing. Going on from it, as in Text.Main, is an error.
TEST_F(SqlTest, OtherRecordTypesGiveNoResult) { EXPECT_EQ(Select("select from Text"), Ids{}); }

// ---- Errors
// ---------------------------------------------------------------------------------------

TEST_F(SqlTest, EveryErrorText) {
  struct TCase {
    const char* query;
    const char* message;
  };
  // Global names and class names are matched exactly, so maindev and tdevclass fail where mainDev
  // and TDevClass work. A path may end on a list but not go through one: CL.Main and Nodes.Main
  // are both refused.
  const std::vector<TCase> cases = {
      {"delete from CL", "Invalid SELECT statement"},
      {"", "Invalid SELECT statement"},
      {"select from 12", "Identifier expected"},
      {"select from mainDev.", "Identifier expected"},
      {"select from mainDev.'Main'", "Identifier expected"},
      {"select from Missing", "Invalid FROM item"},
      {"select from maindev", "Invalid FROM item"},
      {"select", "Invalid FROM item"},
      {"select TDevClass;", "Invalid FROM item"},
      {"select from mainDev.Name", "Invalid FROM item"},
      {"select from mainDev.Nope", "Invalid FROM item"},
      {"select from CL.Main", "Invalid FROM item"},
      {"select from mainDev.Main.Nodes.Main", "Invalid FROM item"},
      {"select from Text.Main", "Invalid FROM item"},
      {"select TNope from CL", "Invalid selecting class"},
      {"select tdevclass from CL", "Invalid selecting class"},
      {"select from (select from CL)", "Invalid nested SELECT"},
      {"select from ( CL )", "Invalid nested SELECT"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf(c.query), c.message) << c.query;
  }
  // No query above raises messages 5 to 8, so their texts are read from the table directly.
  // Numbers 0 and 10 have no message and give an empty text.
  EXPECT_EQ(core::SqlMessages(5), "Field identifier expected");
  EXPECT_EQ(core::SqlMessages(6), "Comma expected");
  EXPECT_EQ(core::SqlMessages(7), "Field does not exist");
  EXPECT_EQ(core::SqlMessages(8), "Invalid SQL/QX statement");
  EXPECT_EQ(core::SqlMessages(0), "");
  EXPECT_EQ(core::SqlMessages(10), "");
}

// ---- State after a query
// --------------------------------------------------------------------------

TEST_F(SqlTest, KeywordTableQuoteAndProcessorAreRestoredOnEveryPath) {
  // The keyword table and quote character are static state of the scanner. They are set to known
  // values first, with a double quote because queries write their strings in single quotes, so a
  // setting left behind by a query would show.
  TScaner::LoadKeywords("QXLKW");
  TScaner::SetQuoteChar('"');
  core::TVarProcessor outer;
  // The scope makes outer the current processor and is declared after it, so it ends before outer
  // is destroyed.
  core::TVarProcessorScope current(&outer);
  // The queries leave the processor at different points: after a result, at an unknown source, in
  // an unfinished condition, at a nested SELECT, at an unknown class, and at a field named without
  // a class.
  for (const char* query : {"select TDevClass from CL where Name='Motor'", "select from Missing",
                            "select TDevClass from CL where Name = ", "select from (x)",
                            "select TNope from CL", "select from CL where Code = 1"}) {
    SCOPED_TRACE(query);
    try {
      // Whether the query answers or raises does not matter here; only the state it leaves is
      // checked.
      Select(query);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(TScaner::KeywordsName(), "QXLKW");
    EXPECT_EQ(TScaner::QuoteChar(), '"');
    EXPECT_EQ(core::TExpression::VarProcessor(), &outer);
  }
  // Undoes the LoadKeywords above, since the table would otherwise stay in force for the tests
  // that follow in the same process.
  TScaner::RestoreKeywords();
}

// ---- Field processor
// --------------------------------------------------------------------------------

class FieldProcessorTest : public SqlTest {
 protected:
  void SetUp() override {
    // The base class's SetUp must run first: the project is read from base_, which is opened and
    // filled there.
    SqlTest::SetUp();
    project_ = std::make_unique<core::TqxbProject>(&base_);
    // Class 2 is TDevClass. The pointer refers to an object held by project_ and is valid only as
    // long as project_ is.
    dev_ = project_->Class(2);
  }
  // Reads a field of the object last given to SetBasicObject, so that call must come first. It
  // uses EXPECT because the ASSERT macros need a function that returns void.
  std::unique_ptr<core::TqxValue> Value(core::TsqlFieldProcessor& p, const std::string& name) {
    TQXBObj* f = p.FindVariable(name);
    EXPECT_NE(f, nullptr) << name;
    return p.VarValue(f);
  }

  std::unique_ptr<core::TqxbProject> project_;
  core::TqxbClass* dev_ = nullptr;
};

TEST_F(FieldProcessorTest, ValuesByKind) {
  core::TsqlFieldProcessor p(dev_);
  TQXBPtr<TQXBObj> dev1 = Object(lib_.dev1);
  p.SetBasicObject(dev1.get());
  EXPECT_EQ(p.CurrentItem(), dev1.get());
  EXPECT_EQ(Value(p, "Name")->Value().AsString(), "CDevice");
  EXPECT_EQ(Value(p, "Code")->Value().AsInteger(), 1);
  EXPECT_EQ(Value(p, "Short")->Value().AsString(), "short");
  EXPECT_TRUE(Value(p, "Ready")->Value().AsBoolean());
  EXPECT_DOUBLE_EQ(Value(p, "Weight")->Value().AsDouble(), 2.5);
  EXPECT_DOUBLE_EQ(Value(p, "Big")->Value().AsDouble(), 1.0);
  const auto main = Value(p, "Main");
  ASSERT_NE(dynamic_cast<core::TqxDRefValue*>(main.get()), nullptr);
  // A reference read as an integer gives the id of the object it points to, which is what lets a
  // condition compare it with INDEX.
  EXPECT_EQ(static_cast<TObjId>(main->Value().AsInteger()), lib_.chartMain);
  EXPECT_EQ(p.VarName(p.FindVariable("Main")), "Main");
  EXPECT_EQ(p.VarName(nullptr), "?");
  EXPECT_EQ(p.VarType(p.FindVariable("Main")), core::TExpType::drefET);
  EXPECT_EQ(p.VarType(p.FindVariable("Charts")), core::TExpType::listET);
  EXPECT_EQ(p.VarType(p.FindVariable("Name")), core::TExpType::stringET);
  EXPECT_EQ(p.VarType(p.FindVariable("Big")), core::TExpType::doubleET);
  // Field names are matched exactly, unlike the names of the query functions.
  EXPECT_EQ(p.FindVariable("name"), nullptr);
}

// A record shorter than the class's size reads zeros beyond its end, not the previous item's bytes.
TEST_F(FieldProcessorTest, BufferIsClearedBeforeEachRecord) {
  qxtest::TModelRecord shortRecord(8);
  // Positions count from 1: the name's id fills bytes 1 to 4 and Code bytes 5 to 8, which is the
  // whole record. Main, Ready and Short lie beyond its end.
  shortRecord.U32(1, qxtest::ShortString(base_, "old")).U32(5, 9);
  const TObjId old = shortRecord.Create(base_, 2);
  core::TsqlFieldProcessor p(dev_);
  TQXBPtr<TQXBObj> dev1 = Object(lib_.dev1);
  TQXBPtr<TQXBObj> oldObj = Object(old);
  // The full record of dev1 goes first so that the buffer holds a non-zero Main and a true Ready,
  // which must be gone after the short record is read.
  p.SetBasicObject(dev1.get());
  p.SetBasicObject(oldObj.get());
  EXPECT_EQ(Value(p, "Name")->Value().AsString(), "old");
  EXPECT_EQ(Value(p, "Main")->Value().AsInteger(), 0);
  EXPECT_FALSE(Value(p, "Ready")->Value().AsBoolean());
  EXPECT_EQ(Value(p, "Short")->Value().AsString(), "");
  // An object that is no model record leaves the buffer empty.
  TQXBPtr<TQXBObj> text = core::MakeQXBObj<TQXBObj>(&base_);
  text->SetId(lib_.text);
  p.SetBasicObject(dev1.get());
  p.SetBasicObject(text.get());
  // Code was 1 for dev1, so a 0 shows that the buffer was cleared although no record was read into
  // it.
  EXPECT_EQ(Value(p, "Code")->Value().AsInteger(), 0);
}

TEST_F(FieldProcessorTest, QueryFunctionsAreFoundInAnyCase) {
  core::TsqlFieldProcessor p(dev_);
  TQXBObj* size = p.FindFunction("size");
  TQXBObj* like = p.FindFunction("Like");
  TQXBObj* index = p.FindFunction("INDEX");
  ASSERT_NE(size, nullptr);
  ASSERT_NE(like, nullptr);
  ASSERT_NE(index, nullptr);
  // This processor finds only its query functions; for another name it returns null and raises
  // nothing.
  EXPECT_EQ(p.FindFunction("SQRT"), nullptr);
  EXPECT_EQ(p.FunctionType(size), core::TExpType::integerET);
  EXPECT_EQ(p.FunctionType(like), core::TExpType::booleanET);
  EXPECT_EQ(p.FunctionType(index), core::TExpType::integerET);
  EXPECT_EQ(p.FunctionParams(size).size(), 1u);
  EXPECT_EQ(p.FunctionParams(like).size(), 2u);
  EXPECT_EQ(p.FunctionParams(index).size(), 2u);
  EXPECT_EQ(p.FunctionParams(nullptr).size(), 0u);
  EXPECT_EQ(p.CallFunction(size, {}), nullptr);  // a wrong number of arguments
}

}  // namespace
