// Variable rendering and routines: indexed variables with and without bounds checking, routine
// headers and bodies in the common unit, nested functions of INTEGRAL arguments, external
// routines, names the map cannot resolve, and a cancelled run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "core/lang/qx_exp.h"
#include "generator/core/gen_varproc.h"
#include "generator/writers/gen_rout.h"
#include "tests/generator/gen_fixture.h"

namespace {

using core::TObjId;
using qxtest::GenTest;

TEST_F(GenTest, IndexedVariablesWithAndWithoutBoundsChecks) {
  const TObjId cls = AddDeviceClass("Vec");
  ClassVar<model::TState>(cls, "SL", "s: vector [3];");
  ClassVar<model::TState>(cls, "SL", "m: matrix [2, 2];");
  ClassVar<model::TState>(cls, "SL", "t: string;");
  auto c = Class(cls);
  model::TideClassVarProc scope(*c);
  const std::vector<std::string> texts = {"s[2]", "m[1, 2]", "t[1]"};
  std::vector<core::TQXBPtr<core::TExpression>> trees;
  for (const std::string& t : texts) trees.push_back(Parse(t, scope));
  db_.SetDependence(true);
  generator::TProjectElementsSet set(db_);
  set.AddClass(*c);  // Vec_1, s_2, m_3, t_4
  set.SetCurrentClass(*c);
  set.ValueMode = true;
  generator::TgenClassVarProc vp(set, *c);
  core::TVarProcessorScope current(&vp);
  core::TExpDialectScope pascal(core::TExpDialect::Pascal);
  const bool keep = core::TExpression::GetCheckBounds();
  const std::vector<std::string> checked = {"s_2.VElem(2)", "m_3.MElem(1,2)", "t_4.V.V[1]"};
  const std::vector<std::string> plain = {"s_2.V.V[2,1]", "m_3.V.V[1,2]", "t_4.V.V[1]"};
  for (bool bounds : {true, false}) {
    core::TExpression::SetCheckBounds(bounds);
    for (std::size_t i = 0; i < trees.size(); ++i) {
      ASSERT_TRUE(trees[i]) << texts[i];
      EXPECT_EQ(trees[i]->GetText(), bounds ? checked[i] : plain[i]) << texts[i];
    }
  }
  core::TExpression::SetCheckBounds(keep);
}

TEST_F(GenTest, RoutineLocalsNestedFunctionsAndElementAccess) {
  AddProjectFunction("plain", {{"x", 1}}, 1, {}, "return x*2;");
  const TObjId f = AddProjectFunction("area", {{"x", 1}}, 1, {{"k", 2}}, "k := 0; return 1;");
  auto fun = Load<model::TFunction>(f);
  model::TprjVarProc prj(db_);
  Declare<model::TLVar>(*fun->LVars, "v: vector [3];", prj);
  fun->Body->DeleteAllItems();
  CompileBody(*fun,
              "for i in 1..3 loop v[i] := i; end loop;"
              " return integral(t, t*x, 0, 1, 0.001) + integral(t, t, 0, v[2], 0.001);");
  ASSERT_EQ(Generate(), "");
  const std::string common = Read("common.pas");
  // plain_1, area_2; plain's scope x_3; area's scope x_4, k_5, v_6 and its loop parameter lp_7.
  EXPECT_NE(common.find("\r\n  function  plain_1( x_3: double): double;\r\n  begin\r\n   try\r\n"),
            std::string::npos)
      << common;
  EXPECT_NE(common.find("  function  area_2( x_4: double): double;\r\n"
                        "    var k_5: integer;\r\n"
                        "    var v_6: variant;\r\n"
                        "    var lp_7: integer;\r\n"
                        "      function ff0(const _x: double; const _p: variant): double;\r\n"
                        "      begin\r\n"),
            std::string::npos)
      << common;
  EXPECT_NE(common.find("      function ff1(const _x: double; const _p: variant): double;\r\n"),
            std::string::npos);
  EXPECT_NE(common.find("    v_6 := ZEROS(3,1);\r\n"), std::string::npos) << common;
  EXPECT_NE(common.find("VectElem(v_6,2)"), std::string::npos) << common;
  EXPECT_NE(common.find("on E: Exception do raise emFunError.Create('function area: '+E.Message);"),
            std::string::npos);
  EXPECT_NE(common.find("  end {area};\r\n"), std::string::npos);
  if (std::getenv("QX_SHOW")) std::cout << common;
}

// A value given to an integer, smallint or byte variable of a routine, to its result of such a
// type, or to such a value parameter by an argument, passes through the run-time's Fit function
// of the type, which stops the model where Pascal would wrap the value around; what fits already
// (a narrower variable, a number in range) is written as it stands.
TEST_F(GenTest, RoutineIntegerValuesAreNarrowedToTheirTypes) {
  AddProjectFunction("narrow", {{"a", 3}, {"s", 4}, {"i", 2}}, 3, {{"b", 3}, {"m", 4}, {"n", 2}},
                     "b := 255; m := -32768; b := 256; m := 40000; b := a; m := b; m := i;"
                     " n := b; n := a + 1; b := i; n := i + 1; return b + 1;");
  ASSERT_EQ(Generate(), "");
  const std::string common = Read("common.pas");
  // narrow_1; its parameters a_2, s_3, i_4 and its locals b_5, m_6, n_7.
  const char* const wanted[] = {
      "  function  narrow_1( a_2_in: int64; s_3_in: int64; i_4_in: int64): byte;\r\n"
      "    var b_5: byte;\r\n    var m_6: smallint;\r\n    var n_7: integer;\r\n"
      "    var a_2: byte;\r\n    var s_3: smallint;\r\n    var i_4: integer;\r\n",
      "    CheckStack;\r\n    a_2 := FitByte(a_2_in);\r\n    s_3 := FitSmallint(s_3_in);\r\n"
      "    i_4 := FitInteger(i_4_in);\r\n",
      "    b_5:=255;\r\n",
      "    m_6:=-32768;\r\n",
      "    b_5:=FitByte(256);\r\n",
      "    m_6:=FitSmallint(40000);\r\n",
      "    b_5:=a_2;\r\n",
      "    m_6:=b_5;\r\n",
      "    m_6:=FitSmallint(i_4);\r\n",
      "    n_7:=b_5;\r\n",
      "    n_7:=FitInteger(a_2+1);\r\n",
      "    b_5:=FitByte(i_4);\r\n",
      "    n_7:=FitInteger(i_4+1);\r\n",
      "    begin Result:=FitByte(b_5+1); exit; end;\r\n",
  };
  for (const char* w : wanted) EXPECT_NE(common.find(w), std::string::npos) << w << "\n" << common;
}

TEST_F(GenTest, ExternalRoutinesQuoteTheirLibraryAndEntry) {
  struct TCase {
    std::vector<std::string> spec;
    std::string body;
  };
  const TCase cases[] = {
      {{"\"x.dll\" name \"f\""}, "function  ext; external 'x.dll' name 'f' ;"},
      {{"\"o'brien.dll\""}, "function  ext; external 'o''brien.dll'  name 'ext';"},
      {{"\"lib.dll\"", "name \"it's\""}, "function  ext; external 'lib.dll' name 'it''s' ;"},
  };
  for (const TCase& c : cases) {
    auto fun = core::MakeQXBObj<model::TFunction>(&db_);
    fun->Name->Value = "ext";
    fun->Attr = model::atExternal;
    fun->ResultType = 1;
    auto spec = core::MakeQXBObj<core::TqxbSMemo>(&db_);
    spec->Lines = c.spec;
    spec->Insert();
    fun->ExtSpec = spec->Id();
    fun->Insert();
    AddVar<model::TFParam>(*fun->FParams, "a", 1, model::kModeInOut);
    db_.SetDependence(true);
    generator::TProjectElementsSet set(db_);
    set.BeginFunction(*fun);
    EXPECT_EQ(generator::FunctionHeader(set, *fun, ""), "function  ext( var a_1: double): double; stdcall;");
    core::TStringsTextWriter w;
    model::TprjVarProc prj(db_);
    generator::WriteFunctionBody(set, "", prj, w, *fun);
    EXPECT_EQ(w.Lines()[0], c.body);
    set.EndFunction();
    db_.SetDependence(false);
  }
}

TEST_F(GenTest, UnresolvedNameFailsTheRunAndWritesNothing) {
  const TObjId c = ProjectConstant("c: double := 2.0;");
  AddProjectFunction("f", {}, 1, {}, "return c;");
  db_.CNL->RemoveItem(c);  // the constant is still stored, but no longer a project element
  EXPECT_EQ(Generate(), "Unresolved model element: c (con)");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
}

TEST_F(GenTest, CancelledRunWritesNothingMore) {
  BuildBouncingBall();
  cancel_.Set();
  EXPECT_EQ(Generate(), "cancelled");
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{});
}

TEST(Routines, QuoteAndPoint) {
  EXPECT_EQ(generator::QuoteString("it's 'x'"), "it''s ''x''");
  EXPECT_EQ(generator::QuoteString(""), "");
  EXPECT_EQ(generator::PointText(-3, 40), "Point(-3,40)");
}

}  // namespace
