// Tests of algorithmic functions and the function compiler: texts compiled and printed back,
// errors with their positions, "~~NOCHECK", the compatibility refusal that keeps the stored
// function, external functions, the check against the scope and deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/records/qxp.h"
#include "tests/model/fun_fixture.h"

namespace {

using qxtest::FunctionTest;
using qxtest::Lines;
using core::TObjId;

// Adds nothing to FunctionTest. The tests share its class cls_, its database db_ and one stored
// function, funId_, which CompileFun compiles into and Fun and FunText read back, so a second
// CompileFun in a test replaces the definition left by the first.
class FunCompilerTest : public FunctionTest {};

// A compiler whose CheckScope answers as told and counts its calls.
class TScopedCompiler : public model::TFunCompiler {
 public:
  using TFunCompiler::TFunCompiler;
  // Replaces the inherited check without calling it, so a test decides the outcome through answer,
  // and calls shows whether the compiler asked at all.
  bool CheckScope() override {
    ++calls;
    return answer;
  }
  bool answer = true;
  int calls = 0;
};

// ---- Round trip ---------------------------------------------------------------------------------

TEST_F(FunCompilerTest, TextsCompileAndPrintBackInTheirCanonicalForm) {
  // These texts are already in printed form, down to spacing and indentation, so the source itself
  // serves as the expected output. Names that a text does not declare, such as x, k and v, have to
  // come from the fixture's scope.
  const std::vector<Lines> texts = {
      {"procedure P is", "begin", "end P;"},
      {"function twice(in v: double) return double is", "  t: double := 1;", "begin",
       "  t:=2*v;", "  return t+x;", "end twice;"},
      {"procedure Step(in a: double; out b: double; in out c: integer) is", "begin",
       "  b:=a*k;", "  if c>0 then", "    c:=c-1;", "  end if;", "end Step;"},
      {"function V3 return vector [3] is", "begin", "  return v;", "end V3;"},
  };
  // The texts go one after another into the same record, so from the second round on each compile
  // also replaces a complete definition of another shape, for example a function by a procedure.
  for (const Lines& text : texts) {
    SCOPED_TRACE(text.front());
    std::string msg;
    ASSERT_EQ(CompileFun(text, msg), model::kApplyAccepted) << msg;
    EXPECT_EQ(msg, "");
    EXPECT_EQ(FunText(), text);
    // A successful compile has to clear the new-header bit; the next test shows that a function
    // still in that state prints no text.
    EXPECT_EQ(Fun()->Attr & model::atNewHeader, 0);
  }
}

TEST_F(FunCompilerTest, ANewHeaderPrintsNothingAndAnEmptyProcedureThreeLines) {
  EXPECT_TRUE(FunText().empty());
  std::string msg;
  // Keywords are accepted in capitals and on a single line; the printed form is lower case with
  // one line each for header, begin and end.
  ASSERT_EQ(CompileFun({"PROCEDURE P IS BEGIN END P;"}, msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(FunText(), (Lines{"procedure P is", "begin", "end P;"}));
}

// ---- Errors -------------------------------------------------------------------------------------

struct TFunError {
  Lines text;
  const char* msg;  // exact message
  int pos;          // position of the failing token; each line end counts two
};

// Positions count from 1 over the joined lines. For the text ending in "end Q;" the first two
// lines take 14+2 and 5+2 places, 23 in all, and Q is the fifth character of the third line,
// giving 28. The failing token can be the one after the culprit: "return foo is" reports 23, where
// "is" starts, not 19, where foo starts. With the final semicolon missing, the position is 26, the
// last character of the text.
TEST_F(FunCompilerTest, ErrorsGiveTheirMessageAndPosition) {
  const std::vector<TFunError> rows = {
      {{"x P is begin end P;"}, "\"procedure\" or \"function\" expected", 1},
      {{"procedure 1 is"}, "Identifier expected", 11},
      {{"procedure end is"}, "Identifier expected", 11},
      {{"procedure P return double is"}, "\"is\" expected", 13},
      {{"procedure Tank is begin end Tank;"}, "Identifier redeclared => \"Tank\"", 11},
      {{"procedure Flow is begin end Flow;"}, "Identifier redeclared => \"Flow\"", 11},
      {{"function F is begin end F;"}, "\"return\" expected", 12},
      {{"function F return foo is begin end F;"}, "Invalid type of returned value", 23},
      {{"procedure P is", "begin", "end Q;"}, "Identifier of the function (procedure) expected after \"end\"", 28},
      {{"procedure P is begin end p;"}, "Identifier of the function (procedure) expected after \"end\"", 26},
      {{"procedure P is begin end P"}, "\";\" expected", 26},
      {{"procedure P is", "begin", "  zz:=1;", "end P;"}, "Unknown variable => \"zz\"", 26},
      {{"procedure P is", "  t: double", "begin end P;"}, "\";\" expected", 30},
      {{"procedure P is external \"libm.so\";"}, "Invalid DLL-name", 25},
      {{"procedure P is external libm;"}, "Invalid declaration of the external function", 25},
      {{"procedure P is external \"m.dll\" entry \"e\";"},
       "Invalid declaration of the external function", 33},
      {{"procedure P is external \"m.dll\" name e;"},
       "Invalid declaration of the external function", 38},
  };
  // The rows share one record and can run in any order, because a failed compile stores nothing
  // that the next row would meet.
  for (const TFunError& row : rows) {
    SCOPED_TRACE(row.text.front());
    std::string msg;
    EXPECT_EQ(CompileFun(row.text, msg), row.pos);
    EXPECT_EQ(msg, row.msg);
  }
}

TEST_F(FunCompilerTest, AClassFunctionMayNotHideAnOuterName) {
  std::string msg;
  // Position 11 is the name after "procedure ". The message quotes the declaration of the class
  // variable that would be hidden, so it depends on how the fixture declares x.
  EXPECT_EQ(CompileFun({"procedure x is begin end x;"}, msg), 11);
  EXPECT_EQ(msg, "This identifier hides \"x: double := 0;\". Use QXL-representation");
  // A formal parameter named like a class variable is accepted and hides it in the body.
  EXPECT_EQ(CompileFun({"procedure P(in x: integer) is", "begin", "  i:=x;", "end P;"}, msg),
            model::kApplyAccepted)
      << msg;
}

TEST_F(FunCompilerTest, EmptyMarkerOnlyAndUnfinishedTextsEndInAnError) {
  const std::vector<Lines> texts = {
      {}, {"~~NOCHECK"}, {""}, {"procedure P is", "begin"}, {"procedure P is", "begin", "  if"},
      {"function F(in a: double"}, {"procedure P(in a: double;"}, {"procedure P is", "  t:"},
      {"procedure P is external"}, {"procedure P is external \"a.dll\" name"},
  };
  for (const Lines& text : texts) {
    SCOPED_TRACE(text.empty() ? std::string("(no lines)") : text.back());
    std::string msg;
    // The result tells three outcomes apart: kApplyAccepted, 0 when CheckScope refuses, and a
    // position from 1 upwards for an error in the text. Even a text with no lines must give at
    // least 1, or it would look like a refusal.
    const int result = CompileFun(text, msg);
    EXPECT_GE(result, 1);
    EXPECT_NE(msg, "");
    EXPECT_TRUE(FunText().empty());  // the new header is kept
  }
}

// ---- CheckScope ---------------------------------------------------------------------------------

TEST_F(FunCompilerTest, TheMarkerSkipsCheckScopeAndLeavesTheCallersLines) {
  auto fun = Fun();
  TScopedCompiler compiler(cls_.get(), nullptr, nullptr, fun.get());
  // With this answer a compile that did ask CheckScope would be refused, so acceptance together
  // with a count of 0 proves that the marker skipped the question.
  compiler.answer = false;
  Lines lines{"~~NOCHECK", "procedure P is", "begin", "end P;"};
  std::string msg;
  EXPECT_EQ(compiler.CompileText(lines, msg), model::kApplyAccepted);
  EXPECT_EQ(compiler.calls, 0);
  // CompileText takes the lines by reference and removes the marker line from the caller's list,
  // leaving the three lines of the function.
  EXPECT_EQ(lines, (Lines{"procedure P is", "begin", "end P;"}));
  // The marker matches exactly.
  Lines lower{"~~nocheck", "procedure P is", "begin", "end P;"};
  // In lower case the marker is ordinary text, so the compile fails at its first character, and
  // the list keeps all four lines.
  EXPECT_EQ(compiler.CompileText(lower, msg), 1);
  EXPECT_EQ(lower.size(), 4u);
}

TEST_F(FunCompilerTest, ARefusedChangeOfSignatureLeavesTheStoredFunctionByteIdentical) {
  std::string msg;
  ASSERT_EQ(CompileFun({"function F(in a: double) return double is", "  t: integer := 1;",
                        "begin", "  return a*t;", "end F;"},
                       msg),
            model::kApplyAccepted)
      << msg;
  const Lines before = FunText();
  // Both the raw record and the number of live records are kept: the first would reveal a changed
  // header, the second any parameter, local or statement record left over from the refused
  // version.
  const auto record = qxtest::RawRecord(db_, funId_);
  const int live = qxtest::LiveRecords(db_);

  auto fun = Fun();
  TScopedCompiler compiler(cls_.get(), nullptr, nullptr, fun.get());
  compiler.answer = false;
  // The new text compiles without error but differs in parameters, result type, locals and body,
  // so much of the definition has to be put back once CheckScope says no.
  Lines changed{"function F(in a: double; in b: vector [3]) return vector [3] is", "begin",
                "  return b*a;", "end F;"};
  EXPECT_EQ(compiler.CompileText(changed, msg), 0);
  EXPECT_EQ(msg, "Changes in the header are not compatible with elements which used this "
                 "function or procedure");
  // Exactly one call shows that the refusal came from CheckScope and not from an earlier error in
  // the text.
  EXPECT_EQ(compiler.calls, 1);
  EXPECT_EQ(qxtest::RawRecord(db_, funId_), record);
  EXPECT_EQ(qxtest::LiveRecords(db_), live);
  EXPECT_EQ(FunText(), before);
  EXPECT_EQ(fun->FParams->Count(), 1);  // the compiler's own object is read back too
}

TEST_F(FunCompilerTest, AFailedCompileLeavesTheStoredFunctionAsItWas) {
  std::string msg;
  ASSERT_EQ(CompileFun({"procedure P(in a: double) is", "begin", "  x:=a;", "end P;"}, msg),
            model::kApplyAccepted);
  const auto record = qxtest::RawRecord(db_, funId_);
  const int live = qxtest::LiveRecords(db_);
  // The error lies in the body, at the missing value after ":=", so the parser has already read
  // the extra parameter b by then. Nothing of that attempt may stay behind.
  EXPECT_GT(CompileFun({"procedure P(in a: double; in b: double) is", "begin", "  x:=;",
                        "end P;"},
                       msg),
            0);
  EXPECT_EQ(qxtest::RawRecord(db_, funId_), record);
  EXPECT_EQ(qxtest::LiveRecords(db_), live);
}

// ---- External functions -------------------------------------------------------------------------

TEST_F(FunCompilerTest, ExternalFunctionsKeepTheirLibraryLineAndLoseItWithABody) {
  std::string msg;
  ASSERT_EQ(CompileFun({"function ext(in a: double) return double is external \"Lib.DLL\" "
                        "name \"entry\";"},
                       msg),
            model::kApplyAccepted)
      << msg;
  auto fun = Fun();
  // Equality, not a bit test: the external bit is set and the new-header bit is gone.
  EXPECT_EQ(fun->Attr, model::atExternal);
  const TObjId spec = fun->ExtSpec;
  auto memo = Load<core::TqxbSMemo>(spec);
  // The memo holds what stands between "external" and the closing semicolon, with the letter case
  // of the library name kept; printing adds both parts again.
  EXPECT_EQ(memo->Lines, Lines{"\"Lib.DLL\" name \"entry\""});
  EXPECT_EQ(FunText(), (Lines{"function ext(in a: double) return double is",
                              "  external \"Lib.DLL\" name \"entry\";"}));

  ASSERT_EQ(CompileFun({"procedure ext is external \"x.dll\";"}, msg), model::kApplyAccepted);
  EXPECT_EQ(Fun()->ExtSpec, spec);  // the memo is reused
  EXPECT_EQ(FunText(), (Lines{"procedure ext is", "  external \"x.dll\";"}));

  ASSERT_EQ(CompileFun({"procedure ext is begin end ext;"}, msg), model::kApplyAccepted);
  // The function is fetched again because the object held so far dates from before the two later
  // compiles.
  fun = Fun();
  EXPECT_EQ(fun->Attr, 0);
  EXPECT_TRUE(core::IsNilObjId(fun->ExtSpec));
  // Clearing the reference is not enough; the memo record itself must be deleted, or it would stay
  // in the database with no owner.
  EXPECT_FALSE(Exists(spec));
}

// ---- CompileFromScanner -------------------------------------------------------------------------

TEST_F(FunCompilerTest, CompileFromScannerReadsOneFunctionAndItsSemicolon) {
  core::TStringScaner scanner(0xC000);
  scanner.SetText("function h(in a: double) return double is begin return a; end h; next");
  auto fun = core::MakeQXBObj<model::TideAlgFunction>(&db_);
  model::TFunCompiler compiler(cls_.get(), nullptr, nullptr, fun.get());
  compiler.CompileFromScanner(scanner);
  // The test never inserts fun, so a valid id shows that compiling from the scanner also stores
  // the function.
  EXPECT_FALSE(core::IsNilObjId(fun->Id()));
  // The scanner is left on the token after the function's semicolon, so a caller can go on reading
  // from there.
  EXPECT_EQ(scanner.Lexem().Text, "next");
  EXPECT_EQ(fun->Attr, 0);
  EXPECT_EQ(fun->ResultType, model::kTypeDouble);
}

TEST_F(FunCompilerTest, CompileFromScannerClearsTheExternalBitAndRefusesAnUndefinedResult) {
  std::string msg;
  ASSERT_EQ(CompileFun({"procedure ext is external \"x.dll\";"}, msg), model::kApplyAccepted);
  auto fun = Fun();
  {
    core::TStringScaner scanner(0xC000);
    scanner.SetText("procedure ext is begin end ext;");
    model::TFunCompiler compiler(cls_.get(), nullptr, nullptr, fun.get());
    compiler.CompileFromScanner(scanner);
  }
  EXPECT_EQ(Fun()->Attr, 0);
  EXPECT_TRUE(core::IsNilObjId(Fun()->ExtSpec));

  core::TStringScaner scanner(0xC000);
  scanner.SetText("function g return foo is begin end g;");
  auto other = core::MakeQXBObj<model::TideAlgFunction>(&db_);
  model::TFunCompiler compiler(cls_.get(), nullptr, nullptr, other.get());
  // There is no message argument here as there is in CompileText; the error leaves the call and
  // ErrorOf catches its text.
  EXPECT_EQ(ErrorOf([&] { compiler.CompileFromScanner(scanner); }),
            "Invalid type of returned value");
}

// ---- Check --------------------------------------------------------------------------------------

TEST_F(FunCompilerTest, CheckReportsBadLocalInitialValuesBeforeTheBody) {
  std::string msg;
  ASSERT_EQ(CompileFun({"procedure P is", "  t: double := 1;", "  r: integer;", "begin",
                        "  t:=r;", "end P;"},
                       msg),
            model::kApplyAccepted)
      << msg;
  // The initial value of t now refers to nothing valid: a boolean.
  auto fun = Fun();
  // List items count from 1, so this is t, the first local.
  auto locals = fun->LVars->GetItemObject(1);
  auto t = core::QXBObjCast<model::TPhaseVar>(std::move(locals));
  ASSERT_TRUE(t);
  // With t an integer, the body's t:=r stays a valid assignment between integers, so the boolean
  // initial value is the one thing left to report.
  t->TypeCode = model::kTypeInteger;
  t->InitValue = StoredExpression("true");
  t->Store();
  model::TErrorList errors;
  // Check resolves names such as x in the class, so a function of a class is given its scope
  // first.
  fun->SetScope(cls_.get(), nullptr);
  EXPECT_FALSE(fun->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->ObjId, funId_);
  // Errors form a tree: the outer entry names the function and has no text of its own, and its
  // child points at the local variable that is wrong.
  EXPECT_EQ(errors[0]->Msg, "");
  ASSERT_EQ(errors[0]->Children.size(), 1u);
  EXPECT_EQ(errors[0]->Children[0]->ObjId, t->Id());
}

TEST_F(FunCompilerTest, CheckPassesAValidFunctionAndRefusesAssignmentsToClassVariables) {
  std::string msg;
  ASSERT_EQ(CompileFun({"procedure g is", "begin", "  x:=1;", "end g;"}, msg),
            model::kApplyAccepted)
      << msg;
  auto fun = Fun();
  fun->SetScope(cls_.get(), nullptr);
  model::TErrorList errors;
  EXPECT_TRUE(fun->Check(errors));
  EXPECT_TRUE(errors.empty());
  // The same body as a function.
  fun->ResultType = model::kTypeDouble;
  fun->Store();
  // The list is still empty from the first check, so the single entry belongs to this one. The
  // body has no return statement either, but the one child concerns the assignment.
  EXPECT_FALSE(fun->Check(errors));
  ASSERT_EQ(errors.size(), 1u);
  ASSERT_EQ(errors[0]->Children.size(), 1u);
  EXPECT_EQ(errors[0]->Children[0]->Msg,
            "Assignment to external variable is not allowed in a function");
}

TEST_F(FunCompilerTest, AProjectFunctionChecksAndPrintsInTheProjectScope) {
  ProjectConstant("n: integer := 3;");
  auto fun = core::MakeQXBObj<model::TideAlgFunction>(&db_);
  fun->Attr = model::atNewHeader;
  fun->Insert();
  // The function joins the project's own list instead of a class, and the compiler below gets no
  // class; the constant n must then be found in the project scope.
  db_.FPL->AddLastItem(*fun);
  model::TFunCompiler compiler(nullptr, nullptr, nullptr, fun.get());
  Lines text{"function twice(in a: double) return double is", "begin", "  return a*n;",
             "end twice;"};
  std::string msg;
  ASSERT_EQ(compiler.CompileText(text, msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(fun->GetText(), text);
  model::TErrorList errors;
  EXPECT_TRUE(fun->Check(errors));
}

TEST_F(FunCompilerTest, CompilingAgainLeavesNoRecordsOfTheOldDefinitionBehind) {
  const Lines body{"function f(in a: double) return vector [3] is", "  t: double := 2;",
                   "  r: vector [3];", "begin", "  if a>t then", "    P(a, r);",
                   "    return r*a;", "  end if;", "  return v;", "end f;"};
  const Lines external{"function f(in a: double) return double is external \"f.dll\";"};
  std::string msg;
  ASSERT_EQ(CompileFun({"procedure P(in a: double; out r: vector [3]) is begin end P;"}, msg),
            model::kApplyAccepted);
  // P is a class function now; f goes into a second record.
  auto fun = core::MakeQXBObj<model::TideAlgFunction>(&db_);
  fun->Attr = model::atNewHeader;
  fun->Insert();
  cls_->Functions->AddLastItem(*fun);
  // Reads the class again after its function list has grown, before the compilers below use it.
  cls_ = Class(tank_);
  // Takes the lines by value because CompileText may change the list it is given, while body and
  // external are constants compiled several times.
  auto compile = [&](Lines text) {
    model::TFunCompiler compiler(cls_.get(), nullptr, nullptr, fun.get());
    return compiler.CompileText(text, msg);
  };
  // Starting with the external form gives a baseline that the last step can return to: external,
  // body, body again, external. The two counts must match pairwise, which covers replacing a body
  // by itself and by a library line.
  ASSERT_EQ(compile(external), model::kApplyAccepted) << msg;
  const int asExternal = qxtest::LiveRecords(db_);
  ASSERT_EQ(compile(body), model::kApplyAccepted) << msg;
  const int withBody = qxtest::LiveRecords(db_);
  ASSERT_EQ(compile(body), model::kApplyAccepted) << msg;
  EXPECT_EQ(qxtest::LiveRecords(db_), withBody);
  ASSERT_EQ(compile(external), model::kApplyAccepted) << msg;
  EXPECT_EQ(qxtest::LiveRecords(db_), asExternal);
}

// The elements a body assigns and reads (an indexed local variable and parameter) go with the
// old definition at each compile, also while the locals they name are replaced.
TEST_F(FunCompilerTest, ElementsOfTheOldBodyLeaveNoRecordsBehind) {
  const Lines text{"function f(in a: vector [3]) return double is", "  t: vector [3];", "begin",
                   "  t[2]:=a[1];", "  return t[2];", "end f;"};
  std::string msg;
  ASSERT_EQ(CompileFun(text, msg), model::kApplyAccepted) << msg;
  const int live = qxtest::LiveRecords(db_);
  // One record lost per compile would add three to the count, and the count is taken after the
  // first compile so that it already includes a full definition.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(CompileFun(text, msg), model::kApplyAccepted) << msg;
  EXPECT_EQ(qxtest::LiveRecords(db_), live);
  EXPECT_EQ(FunText(), text);
}

// ---- Deletion -----------------------------------------------------------------------------------

TEST_F(FunCompilerTest, DeleteRemovesEveryPartOfTheFunction) {
  // Counted before the header is inserted, so the deletion must remove the header record as well
  // as its parameters, locals, expressions and both branches of the if statement.
  const int before = qxtest::LiveRecords(db_);
  auto fun = core::MakeQXBObj<model::TideAlgFunction>(&db_);
  fun->Attr = model::atNewHeader;
  fun->Insert();
  model::TFunCompiler compiler(cls_.get(), nullptr, nullptr, fun.get());
  Lines text{"function f(in a: double; in b: vector [3]) return vector [3] is",
             "  t: double := 2;", "begin", "  if a>t then", "    return b*a;", "  else",
             "    return b;", "  end if;", "end f;"};
  std::string msg;
  ASSERT_EQ(compiler.CompileText(text, msg), model::kApplyAccepted) << msg;
  EXPECT_GT(qxtest::LiveRecords(db_), before);
  fun->Delete();
  EXPECT_EQ(qxtest::LiveRecords(db_), before);
}

// A damaged body whose loop holds itself: the delete stops as printing does, with the error, and
// every record of the function stays.
TEST_F(FunCompilerTest, DeleteOfABodyHoldingItsOwnStatementIsRefusedWithNothingDeleted) {
  std::string msg;
  ASSERT_EQ(CompileFun({"procedure p(in a: double) is", "  n: integer;", "begin", "  loop",
                        "    exit when a > 1;", "  end loop;", "end p;"},
                       msg),
            model::kApplyAccepted)
      << msg;
  {
    auto fun = Fun();
    auto loop = Load<model::TLoopStm>(fun->Body->GetItemObject(1)->Id());
    // Adding the loop to its own body makes the statement tree endless. The change reaches the
    // database without a Store call, as the later reads through FunText and Fun show.
    loop->Body->AddLastItem(*loop);
  }
  const int live = qxtest::LiveRecords(db_);
  const std::string tooDeep(model::kStmTooDeepText);
  EXPECT_EQ(ErrorOf([&] { FunText(); }), tooDeep);
  // The error has to come before the first record is removed. Deleting while descending would
  // leave half a function behind, which the unchanged count rules out.
  EXPECT_EQ(ErrorOf([&] { Fun()->Delete(); }), tooDeep);
  EXPECT_EQ(qxtest::LiveRecords(db_), live);
  // Loads the function once more to show that its lists are still intact; the body counts 1
  // because the loop was added inside itself, not at the top level.
  auto fun = Fun();
  EXPECT_EQ(fun->FParams->Count(), 1);
  EXPECT_EQ(fun->LVars->Count(), 1);
  EXPECT_EQ(fun->Body->Count(), 1);
}

}  // namespace
