// Tests of the statement processor: compiling statement text into stored lists, the round trip
// through the modelling-language writer, the Pascal and Java writers, errors with their positions,
// the atomicity of a failed compile, the checks of stored statements and random token sequences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/model/qx_alg_fixture.h"

namespace {

using model::TAlgStmProc;
using model::TStmDialect;
using qxtest::StatementTest;
using Lines = std::vector<std::string>;

class AlgStmTest : public StatementTest {};

// ---- Round trip ---------------------------------------------------------------------------------

struct TRoundTrip {
  const char* text;  // as the user writes it
  Lines printed;     // the modelling-language text of the stored list
};

const std::vector<TRoundTrip>& RoundTrips() {
  static const std::vector<TRoundTrip> rows = {
      {"x := 1;", {"x:=1;"}},
      {"x:=x+1.5*y;", {"x:=x+1.5*y;"}},
      {"n := n div 2;", {"n:=(n div 2);"}},
      {"b := (x<y) and not b;", {"b:=(x<y) and not b;"}},
      {"s := \"abc\";", {"s:=\"abc\";"}},
      {"v[2] := x;", {"v[2]:=x;"}},
      {"m[1, 2] := x*2;", {"m[1,2]:=x*2;"}},
      {"x := if b then 1 else 2;", {"x:=(if b then 1 else 2);"}},
      {"v := [ for i in 1..3 | i*2 ];", {"v:=[ for i in 1..3 | i*2 ];"}},
      {"x := F(y);", {"x:=F(y);"}},
      {"P;", {"P;"}},
      {"Q(x, y, n);", {"Q(x,y,n);"}},
      {"R(x+1, 2);", {"R(x+1,2);"}},
      {"IO(x);", {"IO(x);"}},
      {"x := 1; y := 2; n := 3;", {"x:=1;", "y:=2;", "n:=3;"}},
      {"x := 1; -- a note\n y := 2;", {"x:=1;", "y:=2;"}},
      {"if b then x:=1; end if;", {"if b then", "  x:=1;", "end if;"}},
      {"if b then x:=1; elsif n>2 then x:=2; else x:=3; end if;",
       {"if b then", "  x:=1;", "elsif n>2 then", "  x:=2;", "else", "  x:=3;", "end if;"}},
      {"if b then if n=1 then P; else y:=0; end if; end if;",
       {"if b then", "  if n=1 then", "    P;", "  else", "    y:=0;", "  end if;", "end if;"}},
      {"IF b THEN x:=1; END IF;", {"if b then", "  x:=1;", "end if;"}},
      {"loop exit; end loop;", {"loop", "  exit;", "end loop;"}},
      {"loop exit when n>3; n:=n+1; end loop;",
       {"loop", "  exit when n>3;", "  n:=n+1;", "end loop;"}},
      {"while x<1 loop x:=x+1; end loop;", {"while x<1 loop", "  x:=x+1;", "end loop;"}},
      {"for i in 1..3 loop v[i]:=i; end loop;", {"for i in 1..3 loop", "  v[i]:=i;", "end loop;"}},
      {"for i in c1..n loop for j in 1..2 loop m[i,j]:=0; end loop; end loop;",
       {"for i in c1..n loop", "  for j in 1..2 loop", "    m[i,j]:=0;", "  end loop;",
        "end loop;"}},
      {"case n of when 1!2 => x:=1; when 3 => x:=2; when others => x:=3; end case;",
       {"case n of", "  when 1!2 =>", "    x:=1;", "  when 3 =>", "    x:=2;", "  when others =>",
        "    x:=3;", "end case;"}},
      // Boolean choices are keywords, yet they start a choice.
      {"case b of when true => x:=1; when false!not true => x:=2; end case;",
       {"case b of", "  when true =>", "    x:=1;", "  when false!not true =>", "    x:=2;",
        "end case;"}},
      {"while b loop case n of when c1 => if x>0 then exit; end if; end case; end loop;",
       {"while b loop", "  case n of", "    when c1 =>", "      if x>0 then", "        exit;",
        "      end if;", "  end case;", "end loop;"}},
      {"col := green;", {"col:=green;"}},
      {"case col of when red => col := green; when green => P; end case;",
       {"case col of", "  when red =>", "    col:=green;", "  when green =>", "    P;",
        "end case;"}},
      {"send sig(1.5, 2);", {"send sig(1.5,2);"}},
      {"send pulse;", {"send pulse;"}},
      {"^pulse;", {"send pulse;"}},
      {"send e(x*2);", {"send e(x*2);"}},
      {"return;", {"return ;"}},
      {"exit;", {"exit;"}},
  };
  return rows;
}

TEST_F(AlgStmTest, CompiledTextPrintsInItsCanonicalFormAndCompilesBackToTheSamePrint) {
  for (const TRoundTrip& row : RoundTrips()) {
    SCOPED_TRACE(row.text);
    ASSERT_TRUE(Compile(row.text)) << error_;
    const Lines first = Print();
    EXPECT_EQ(first, row.printed);
    ASSERT_TRUE(Compile(Joined(first))) << error_;
    EXPECT_EQ(Print(), first);
  }
}

TEST_F(AlgStmTest, CompileStoresTheStatementRecords) {
  ASSERT_TRUE(Compile("case n of when 1!2 => x:=1; when others => y:=2; end case;"));
  ASSERT_EQ(list_->Count(), 1);
  auto stm = Load<model::TCaseStm>(list_->GetItemObject(1)->Id());
  EXPECT_EQ(stm->Selector, ids_["n"]);
  ASSERT_EQ(stm->Alts->Count(), 1);
  EXPECT_EQ(stm->Others->Count(), 1);
  auto alt = Load<model::TWhenAlt>(stm->Alts->GetItemObject(1)->Id());
  EXPECT_EQ(alt->Choices->Count(), 2);
  EXPECT_EQ(alt->Stms->Count(), 1);

  ASSERT_TRUE(Compile("for i in 1..3 loop v[i]:=i; end loop;"));
  auto loop = Load<model::TLoopStm>(list_->GetItemObject(1)->Id());
  auto param = Load<model::TLoopParam>(loop->LoopParam);
  EXPECT_EQ(param->Name->Value, "i");
  EXPECT_EQ(param->TypeCode, 2);
  // The loop parameter belongs to its loop only while the loop is parsed.
  EXPECT_EQ(resolver_->FindVariable("i"), nullptr);
}

TEST_F(AlgStmTest, CompileStopsBeforeTheTokenThatEndsTheStatements) {
  ASSERT_TRUE(Compile(""));
  EXPECT_EQ(list_->Count(), 0);
  ASSERT_TRUE(Compile("end"));
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_EQ(scanner_->GetLexemText(), "END");
  ASSERT_TRUE(Compile("x := 1; end if; y := 2;"));
  EXPECT_EQ(Print(), Lines{"x:=1;"});
  EXPECT_EQ(scanner_->GetLexemText(), "END");
  ASSERT_TRUE(Compile("x := 1; }"));
  EXPECT_EQ(scanner_->Lexem().Kind, core::TLexemKind::lkRBrace);
}

// ---- Errors -------------------------------------------------------------------------------------

struct TErrorRow {
  const char* text;
  std::string message;
  std::int32_t pos;  // of the token where the compile stopped
};

TEST_F(AlgStmTest, ErrorsGiveTheirMessageAndThePositionOfTheTokenWhereTheyStopped) {
  const std::vector<TErrorRow> rows = {
      {";", "Invalid statement", 1},
      {"foo;", "Unknown variable => \"foo\"", 1},
      // Each line end counts two, whether the text ends its lines with LF or CR LF.
      {"x := 1;\nexit when 1;", "Boolean expression expected", 21},
      {"x := 1;\r\nexit when 1;", "Boolean expression expected", 21},
      {"x := 1;\n\nfoo;", "Unknown variable => \"foo\"", 12},
      {"exit when b", "\";\" expected", 11},
      {"case n of when 1, 2 => x:=1; end case;", "Illegal CASE-statement", 17},
      {"P();", "Illegal procedure call", 3},
      {"R(1);", "Not enough actual patameters", 4},
      {"R(1, 2, 3);", "Too many actual parameters", 7},
      {"return 1;", "Returned value can not be used here", 8},
      {"F(1);", "Function can not be called as procedure", 1},
      {"x := b;", "Type mismatch", 7},
      {"x := 1", "\";\" expected", 6},
      {"if x then y:=1; end if;", "Boolean expression expected", 6},
      {"if b loop y:=1; end if;", "\"then\" expected", 6},
      {"if b then x:=1; end loop;", "Illegal IF-statement: \"end if\" expected", 21},
      {"while b then x:=1; end loop;", "\"loop\" expected", 9},
      {"loop x:=1; end if;", "Illegal LOOP-statement: \"end loop\" expected", 16},
      // A compound statement whose list of actions ends before its "end".
      {"if b then x:=1; }", "Illegal IF-statement: \"end if\" expected", 17},
      {"if b then x:=1; else x:=2; }", "Illegal IF-statement: \"end if\" expected", 28},
      {"while b loop x:=1; }", "Illegal LOOP-statement: \"end loop\" expected", 20},
      {"case n of when 1 => x:=1; }", "Illegal CASE-statement: \"end case\" expected", 27},
      {"case n of when 1 => x:=1; end loop;", "Illegal CASE-statement: \"end case\" expected",
       31},
      // A condition that runs into the statement after it lacks its keyword.
      {"if b x:=1; end if;", "\"then\" expected before \"x\"", 6},
      {"if x > 1 x:=1; end if;", "\"then\" expected before \"x\"", 10},
      {"while b x:=1; end loop;", "\"loop\" expected before \"x\"", 9},
      {"for 1 in 1..2 loop end loop;", "Identifier expected", 5},
      {"for i := 1..2 loop end loop;", "\"in\" expected", 7},
      {"for i in 1.5..2 loop end loop;", "Integer expression expcted", 13},
      {"for i in 1 to 2 loop end loop;", "\"..\" expected", 12},
      {"case x of when 1 => y:=1; end case;", "Integer, enumerated or boolean variable expected",
       6},
      {"case n when 1 => x:=1; end case;", "\"of\" expected", 8},
      {"case n of x:=1; end case;", "\"when\" expected", 11},
      {"send x;", "Output signal expected", 6},
      {"send sig(1);", "Not enough actual patameters", 11},
      {"send pulse(1);", "Too many actual parameters", 11},
      {"send sig;", "Not enough actual patameters", 9},
      {"Q(x, 1, n);", "Output, state variable, local variable or output parameter mismatch", 7},
      {"Q(x, u, n);", "Output, state variable, local variable or output parameter mismatch", 7},
      {"x := 1; )", "Invalid statement", 9},
      // An enumeration literal names no variable.
      {"red := 1;", "Unknown variable => \"red\"", 1},
  };
  for (const TErrorRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_FALSE(Compile(row.text));
    EXPECT_EQ(error_, row.message);
    EXPECT_EQ(errorPos_, row.pos);
  }
}

TEST_F(AlgStmTest, EditorLinesCountTwoCharactersPerLineEnd) {
  const std::vector<std::string> lines = {"x := 1;", "", "exit when 1;"};
  core::TStringArrayScaner scanner(0xE000);
  scanner.SetSource(lines);
  TAlgStmProc proc(resolver_.get());
  EXPECT_FALSE(proc.Compile(*list_, scanner));
  EXPECT_EQ(proc.ErrorText, "Boolean expression expected");
  EXPECT_EQ(proc.ErrorPos, 23);
}

TEST_F(AlgStmTest, ReturnAndAssignmentFollowTheKindOfTheBody) {
  TAlgStmProc chart(resolver_.get());
  chart.ReturnAllowed = false;
  EXPECT_FALSE(Compile(chart, "return;"));
  EXPECT_EQ(chart.ErrorText, "RETURN-statement can not be used here");

  TAlgStmProc function(resolver_.get());
  function.IsFunction = true;
  function.ResultType = core::TExpType::doubleET;
  EXPECT_FALSE(Compile(function, "x := 1;"));
  EXPECT_EQ(function.ErrorText, "Assignment to external variable is not allowed in a function");
  EXPECT_FALSE(Compile(function, "IO(x);"));
  EXPECT_EQ(function.ErrorText, "Assignment to external variable is not allowed in a function");
  EXPECT_TRUE(Compile(function, "w[1] := 2; return w[1]*2;")) << function.ErrorText;
  EXPECT_FALSE(Compile(function, "return b;"));
  EXPECT_EQ(function.ErrorText, "Type mismatch");
}

TEST_F(AlgStmTest, AFailedCompileLeavesTheStoredListAsItWas) {
  ASSERT_TRUE(Compile("x := 1; if b then y := 2; end if;"));
  const Lines before = Print();
  const int records = qxtest::LiveRecords(db_);
  EXPECT_FALSE(Compile("x := 3; while b loop n := 1; foo; end loop;"));
  EXPECT_EQ(error_, "Unknown variable => \"foo\"");
  // The list object was reloaded: it shows the stored list, not the deleted items.
  EXPECT_EQ(list_->Count(), 2);
  EXPECT_EQ(Print(), before);
  EXPECT_EQ(qxtest::LiveRecords(db_), records);
}

TEST_F(AlgStmTest, NestingIsBoundedInsteadOfExhaustingTheStack) {
  std::string deep;
  for (int k = 0; k < 150; ++k) deep += "if b then ";
  deep += "x := 1;";
  for (int k = 0; k < 150; ++k) deep += " end if;";
  EXPECT_FALSE(Compile(deep));
  EXPECT_EQ(error_, std::string(model::kStmTooDeepText));

  std::string fine;
  for (int k = 0; k < 50; ++k) fine += "loop ";
  for (int k = 0; k < 50; ++k) fine += "end loop; ";
  EXPECT_TRUE(Compile(fine)) << error_;
  EXPECT_EQ(Print().size(), 100u);
}

// ---- Dialects -----------------------------------------------------------------------------------

TEST_F(AlgStmTest, IfWritesSevenLinesInTheModellingLanguageNineInPascalAndNineInJava) {
  ASSERT_TRUE(Compile("if b then x:=1; elsif n>2 then x:=2; else x:=3; end if;"));
  EXPECT_EQ(Print(TStmDialect::QXL, 1),
            (Lines{"  if b then", "    x:=1;", "  elsif n>2 then", "    x:=2;", "  else",
                   "    x:=3;", "  end if;"}));
  EXPECT_EQ(Print(TStmDialect::Pascal),
            (Lines{"if b then begin", "  x:=1;", "end", "else if n>2 then begin", "  x:=2;", "end",
                   "else begin", "  x:=3;", "end {if};"}));
  EXPECT_EQ(Print(TStmDialect::Java),
            (Lines{"if (b) {", "  x = 1;", "}", "else if (n>2) {", "  x = 2;", "}", "else {",
                   "  x = 3;", "}/*if*/;"}));
}

TEST_F(AlgStmTest, LoopHeadsInTheThreeDialects) {
  struct TRow {
    const char* text;
    const char* qxl;
    const char* pascal;
    const char* java;
  };
  const TRow rows[] = {
      {"for i in 1..n loop P; end loop;", "for i in 1..n loop", "for i:=1 to n do begin",
       "for (int i=1;i<=n;i++) {"},
      {"while b loop P; end loop;", "while b loop", "while b do begin", "while (b) {"},
      {"loop P; end loop;", "loop", "while true do begin", "while (true) {"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.text);
    ASSERT_TRUE(Compile(row.text));
    EXPECT_EQ(Print(TStmDialect::QXL), (Lines{row.qxl, "  P;", "end loop;"}));
    EXPECT_EQ(Print(TStmDialect::Pascal), (Lines{row.pascal, "  P;", "end {loop};"}));
    EXPECT_EQ(Print(TStmDialect::Java), (Lines{row.java, "  P();", "}/*loop*/;"}));
  }
}

TEST_F(AlgStmTest, PascalKeepsTheLoopParametersAndTellsAboutThem) {
  ASSERT_TRUE(Compile("for i in 1..2 loop for j in 1..2 loop P; end loop; end loop;"));
  TAlgStmProc proc(resolver_.get());
  std::vector<std::string> told;
  proc.OnLoopParam = [&](model::TLoopParam& p, std::string&) { told.push_back(p.Name->Value); };
  proc.Dialect = TStmDialect::Pascal;
  proc.StatementsText(*list_, 0);
  EXPECT_EQ(told, (Lines{"i", "j"}));
  ASSERT_EQ(proc.TempVars.size(), 2u);
  EXPECT_EQ(proc.TempVars[1]->Name->Value, "j");
  proc.Dialect = TStmDialect::QXL;
  proc.StatementsText(*list_, 0);
  EXPECT_EQ(proc.TempVars.size(), 2u);
}

TEST_F(AlgStmTest, CaseExitReturnAndSendInPascalAndJava) {
  ASSERT_TRUE(Compile(
      "case n of when 1!2 => x:=1; when others => x:=2; end case; exit when b; exit; return; "
      "send pulse; send sig(1.5, n);"));
  EXPECT_EQ(Print(TStmDialect::Pascal),
            (Lines{"case n of", "  1,2:", "    begin", "    x:=1;", "    end;", "  else",
                   "    begin", "    x:=2;", "    end;", "end {case};", "if b then break;",
                   "break;", "exit;", "pulse:=true;",
                   "S_sig._P:=VarArrayCreate([1,2],varVariant);", "S_sig._P[1]:=1.5;",
                   "S_sig._P[2]:=n;", "sig:=true;"}));
  ASSERT_TRUE(Compile("case n of when 1!2 => x:=1; when others => x:=2; end case; exit when b; "
                      "return; send pulse;"));
  EXPECT_EQ(Print(TStmDialect::Java),
            (Lines{"switch (n) {", "  case 1: case 2: ", "    x = 1;", "    break;", "  default:",
                   "    x = 2;", "    break;", "}/*switch*/;", "if (b) break;", "return ;",
                   "((emSignal)S_pulse.V).Send(null);"}));
}

TEST_F(AlgStmTest, PascalReturnOfAValue) {
  TAlgStmProc function(resolver_.get());
  function.IsFunction = true;
  ASSERT_TRUE(Compile(function, "return x*2;"));
  EXPECT_EQ(Print(TStmDialect::Pascal), Lines{"begin Result:=x*2; exit; end;"});
  EXPECT_EQ(Print(TStmDialect::Java), Lines{"return x*2;"});
}

TEST_F(AlgStmTest, PascalCopiesOutParametersInAndOutAroundACall) {
  ASSERT_TRUE(Compile("IO(x);"));
  EXPECT_EQ(Print(TStmDialect::Pascal), (Lines{"_ParD[1]:=x;", "IO(_ParD[1]);", "x:=_ParD[1];"}));
  ASSERT_TRUE(Compile("Q(x, y, n);"));
  EXPECT_EQ(Print(TStmDialect::Pascal),
            (Lines{"_ParD[2]:=y;", "_ParI[3]:=n;", "Q(x,_ParD[2],_ParI[3]);", "y:=_ParD[2];",
                   "n:=_ParI[3];"}));
  // A parameter without accessor suffix is cleared after the copy back.
  ASSERT_TRUE(Compile("VO(v);"));
  EXPECT_EQ(Print(TStmDialect::Pascal),
            (Lines{"_Par[1]:=v;", "VO(_Par[1]);", "v:=_Par[1];", "_Par[1]:=Unassigned;"}));
  EXPECT_EQ(Print(TStmDialect::Java), Lines{"VO(v);"});
  ASSERT_TRUE(Compile("P;"));
  EXPECT_EQ(Print(TStmDialect::Java), Lines{"P();"});
}

TEST_F(AlgStmTest, PascalRefusesACallWithMoreThan255Parameters) {
  std::vector<TParamSpec> many;
  for (int k = 0; k < 256; ++k) many.push_back({"p" + std::to_string(k), 1, model::kModeIn});
  AddFun("Many", 0, many);
  Rebuild();
  std::string args;
  for (int k = 0; k < 256; ++k) args += (k > 0 ? "," : "") + std::string("1");
  ASSERT_TRUE(Compile("Many(" + args + ");")) << error_;
  EXPECT_EQ(Print(TStmDialect::QXL).size(), 1u);
  try {
    Print(TStmDialect::Pascal);
    ADD_FAILURE() << "written";
  } catch (const model::TAlgException& e) {
    EXPECT_EQ(std::string(e.what()), model::kStmTooManyParamsText);
  }
}

TEST_F(AlgStmTest, PascalElementAssignments) {
  ASSERT_TRUE(Compile("v[2] := x; m[1,2] := y; w[1] := x; s[1] := \"c\";"));
  {
    core::TExpression::SetCheckBounds(false);
    EXPECT_EQ(Print(TStmDialect::Pascal),
              (Lines{"v[2,1]:=x;", "m[1,2]:=y;", "w[1,1]:=x;", "s[1]:=\"c\";"}));
  }
  // Names the generator gives: dotted ones reach the value through the owner.
  TAlgStmProc proc(resolver_.get());
  proc.Dialect = TStmDialect::Pascal;
  proc.OnVarName = [](core::TQXBObj* obj, std::string& s) {
    const auto* v = dynamic_cast<model::TNamedObject*>(obj);
    s = v == nullptr ? "?" : v->Name->Value == "v" ? "Self.Dev.v" : v->Name->Value;
  };
  ASSERT_TRUE(Compile("v[2] := x;"));
  EXPECT_EQ(proc.StatementsText(*list_, 1),
            (Lines{"  Self.Dev._V[2,1]:=x;", "  Self.Dev.ChangeValueNtf;"}));

  core::TExpression::SetCheckBounds(true);
  EXPECT_EQ(proc.StatementsText(*list_, 0), Lines{"Self.SetVElem(2,x);"});
  ASSERT_TRUE(Compile("m[1,2] := y; w[1] := x;"));
  EXPECT_EQ(proc.StatementsText(*list_, 0), (Lines{"m.SetMElem(1,2,y);", "SetVectElem(w,1,x);"}));
  ASSERT_TRUE(Compile("s[1] := \"c\";"));
  EXPECT_THROW(proc.StatementsText(*list_, 0), model::TAlgException);
  core::TExpression::SetCheckBounds(false);
}

TEST_F(AlgStmTest, JavaSendsArgumentsOnlyWithValueClasses) {
  ASSERT_TRUE(Compile("send sig(1.5, n);"));
  EXPECT_THROW(Print(TStmDialect::Java), model::TAlgException);
  auto previous = model::SetOnJavaValueClass([](core::TExpType kind, std::string& s) {
    s = kind == core::TExpType::doubleET ? "emReal" : "emInt";
  });
  EXPECT_EQ(Print(TStmDialect::Java),
            Lines{"((emSignal)S_sig.V).Send(new emValue[] {new emReal(1.5), new emInt(n)});"});
  model::SetOnJavaValueClass(std::move(previous));
}

TEST_F(AlgStmTest, TextItemsAreWrittenAsCommentLines) {
  ASSERT_TRUE(Compile("x := 1;"));
  auto note = New<core::TqxbString>();
  note->Value = "a note";
  list_->AddItem(*note);
  EXPECT_EQ(Print(TStmDialect::QXL, 2), (Lines{"    x:=1;", "    -- a note"}));
}

TEST_F(AlgStmTest, NamesFromTheHookOrTheResolver) {
  TAlgStmProc proc(nullptr);
  EXPECT_EQ(proc.VarNameText(nullptr), "?");
  auto x = Load<model::TState>(ids_["x"]);
  {
    core::TVarProcessorScope scope(resolver_.get());
    EXPECT_EQ(proc.VarNameText(x.get()), "x");
  }
  proc.OnVarName = [](core::TQXBObj*, std::string& s) { s = "Self.x"; };
  EXPECT_EQ(proc.VarNameText(x.get()), "Self.x");
  EXPECT_EQ(model::StmMessages(0), "");
  EXPECT_EQ(model::StmMessages(model::kStmMessageCount + 1), "");
  EXPECT_EQ(model::StmMessages(25), "Not enough actual patameters");
}

// ---- Checks -------------------------------------------------------------------------------------

TEST_F(AlgStmTest, ChecksReportEachFailingStatementAndGoOn) {
  ASSERT_TRUE(Compile("P; x := 1; if b then P; else P; end if; n := 2;"));
  db_.DeleteObject(ids_["P"]);
  TAlgStmProc proc(resolver_.get());
  proc.IsFunction = true;
  model::TErrorList errors;
  EXPECT_FALSE(proc.CheckStatements(*list_, errors));
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0]->Msg, "Illegal procedure call");
  EXPECT_EQ(errors[0]->ObjId, list_->GetItemObject(1)->Id());
  EXPECT_EQ(errors[1]->Msg, "Assignment to external variable is not allowed in a function");
  // The else part is skipped once the first branch failed.
  EXPECT_EQ(errors[2]->Msg, "Illegal procedure call");
  EXPECT_EQ(errors[3]->Msg, "Assignment to external variable is not allowed in a function");
  EXPECT_EQ(errors[3]->ObjId, list_->GetItemObject(4)->Id());
}

TEST_F(AlgStmTest, ChecksPassAGoodListAndRefuseReturnsInChartActions) {
  ASSERT_TRUE(Compile(
      "for i in 1..3 loop v[i] := i; end loop; case n of when 1 => send sig(x, 2); end case; "
      "while b loop exit when n > 1; end loop; Q(x, y, n); return;"));
  TAlgStmProc proc(resolver_.get());
  model::TErrorList errors;
  EXPECT_TRUE(proc.CheckStatements(*list_, errors));
  EXPECT_TRUE(errors.empty());

  proc.ReturnAllowed = false;
  EXPECT_FALSE(proc.CheckStatements(*list_, errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]->Msg, "RETURN-statement can not be used here");
}

TEST_F(AlgStmTest, ChecksFindStatementsThatNoLongerFitTheirDeclarations) {
  ASSERT_TRUE(Compile("x := 1.5; send e(x); Q(x, y, n); case n of when 1 => P; end case;"));
  // x becomes boolean, e loses its parameter, y an input, n a double.
  auto retype = [&](const char* name, std::uint16_t code) {
    auto var = Load<model::TPhaseVar>(ids_[name]);
    var->TypeCode = code;
    var->Store();
  };
  retype("x", 5);
  retype("n", 1);
  auto e = Load<model::TOutput>(ids_["e"]);
  e->TypeDef = core::NilObjId;
  e->Store();
  TAlgStmProc proc(nullptr);
  model::TErrorList errors;
  EXPECT_FALSE(proc.CheckStatements(*list_, errors));
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0]->Msg, "Type mismatch");
  EXPECT_EQ(errors[1]->Msg, "Too many actual parameters");
  EXPECT_EQ(errors[2]->Msg, "Type mismatch");
  EXPECT_EQ(errors[3]->Msg, "Integer, enumerated or boolean variable expected");
}

// ---- Random token sequences ---------------------------------------------------------------------

TEST_F(AlgStmTest, RandomTokenSequencesEndInAListOrAnError) {
  static const char* const kTokens[] = {
      "x", "y", "n", "b", "v", "m", "s", "w", "u", "sig", "pulse", "e", "P", "Q", "R", "F", "IO",
      "c1", "foo", "[", "]", "(", ")", ":=", ";", ",", "if", "then", "elsif", "else", "end",
      "loop", "for", "while", "in", "..", "exit", "when", "case", "of", "others", "=>", "!",
      "return", "send", "^", "1", "2", "2.5", "+", "*", "<", "and", "not", "\"t\"", "}", "{",
      "|", "// c\n", "\n", "div", "true"};
  const int iterations = std::getenv("QX_FUZZ_ITERATIONS") != nullptr
                             ? std::atoi(std::getenv("QX_FUZZ_ITERATIONS"))
                             : 1500;
  std::mt19937 rng(26);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  int compiled = 0;
  for (int k = 0; k < iterations; ++k) {
    std::string text;
    const int n = length(rng);
    for (int t = 0; t < n; ++t) text += std::string(kTokens[pick(rng)]) + " ";
    SCOPED_TRACE(text);
    const int records = qxtest::LiveRecords(db_);
    const Lines before = Print();
    if (Compile(text)) {
      ++compiled;
      // What compiled prints, and the print compiles back to itself.
      const Lines printed = Print();
      ASSERT_TRUE(Compile(Joined(printed))) << error_;
      ASSERT_EQ(Print(), printed);
    } else {
      ASSERT_FALSE(error_.empty());
      ASSERT_EQ(Print(), before);
      ASSERT_EQ(qxtest::LiveRecords(db_), records);
    }
  }
  EXPECT_GT(compiled, 0);
}

// A library "MyLib" beside the system library with class L (state lv, signal output ls), and a
// project class D deriving from it through an external reference.
TEST_F(AlgStmTest, VariablesInheritedFromALibraryClassCanBeAssignedAndSent) {
  const core::TObjId ref = LibraryClassL(
      {{&model::TState::kClass, "lv", 1}, {&model::TOutput::kClass, "ls", 11}});
  ASSERT_TRUE(core::IsObjId(ref));
  auto d = Class(AddClass("D", ref));
  resolver_ = std::make_unique<model::TideClassVarProc>(*d);

  ASSERT_TRUE(Compile("lv := lv + 1; send ls;")) << error_;
  EXPECT_EQ(Print(), (Lines{"lv:=lv+1;", "send ls;"}));
  auto assign = Load<model::TAssignStm>(list_->GetItemObject(1)->Id());
  EXPECT_EQ(db_.GetObjType(assign->Target) & 0x7F, core::otExtObj);
  TAlgStmProc proc(resolver_.get());
  model::TErrorList errors;
  EXPECT_TRUE(proc.CheckStatements(*list_, errors));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
