// The demonstration project, built only through the model layer's own calls (declarations
// parsed, functions and statements compiled, behaviours read from their text) on a copy of the
// installed template with the installed system library: a project constant and function, a
// class Tank with every variable section, a continuous behaviour and a main chart, a class Plant
// extending it with an instance and a link stored from its sink to its source, and a test bench
// with one instance and an unnamed link. The export's golden files and the compiler's round trip
// both start from it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/names/qx_var_decl.h"
#include "tests/model/classes_fixture.h"
#include "tests/platform/test_support.h"

namespace qxtest {

// The elements a test may want to reach again.
struct TDemoProject {
  TObjId Tank = core::NilObjId, Plant = core::NilObjId, Bench = core::NilObjId;
  TObjId K = core::NilObjId, U = core::NilObjId, Y = core::NilObjId, X = core::NilObjId;
  TObjId T1 = core::NilObjId, P1 = core::NilObjId;
};

// Builds the project on `db` (open, the modelling language's keywords current).
inline TDemoProject BuildDemoProject(model::TqxlBase& db) {
  TBuilder b(db);
  TDemoProject d;
  db.PrjH->Name->SetValue("Demo model");
  db.PrjH->Store();

  // Project constant and function.
  {
    model::TprjVarProc vp(db);
    auto n = core::MakeQXBObj<model::TConstant>(&db);
    n->Insert();
    db.CNL->AddLastItem(*n);
    core::TStringScaner scanner(0xE000);
    scanner.SetText("n: integer := 3;");
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db, &scanner);
    parser.ParseVarDeclaration(*n);
  }
  {
    auto fun = core::MakeQXBObj<model::TFunction>(&db);
    fun->Attr = model::atNewHeader;
    fun->Insert();
    db.FPL->AddLastItem(*fun);
    model::TFunCompiler compiler(nullptr, nullptr, nullptr, fun.get());
    std::vector<std::string> lines = {"function twice(in v: double) return double is", "begin",
                                      "  return 2*v;", "end twice;"};
    std::string msg;
    EXPECT_EQ(compiler.CompileText(lines, msg), -1) << msg;
  }

  // Tank: variables, a continuous behaviour, the main chart.
  d.Tank = b.Class("Tank");
  d.K = b.Var<model::TParameter>(d.Tank, "PL", "k: double := 2;");
  d.U = b.Var<model::TInput>(d.Tank, "IL", "u: double;");
  d.Y = b.Var<model::TOutput>(d.Tank, "OL", "y: double;");
  d.X = b.Var<model::TState>(d.Tank, "SL", "x: double := 0;");
  for (auto [id, side] : {std::pair{d.U, model::kSideLeft}, std::pair{d.Y, model::kSideRight}}) {
    auto port = b.Load<model::TItfComp>(id);
    port->Side = side;
    port->Disp = 0.5;
    port->Store();
  }
  {
    auto tank = b.Load<model::TDevClass>(d.Tank);
    tank->EdInf->Top = 10;
    tank->EdInf->Left = 20;
    tank->EdInf->Height = 40;
    tank->EdInf->Width = 60;
    tank->Comment->Lines = {"a tank that fills"};
    tank->Store();
  }
  b.Continuous(d.Tank, "Flow", {"d( x )/dt = -k*x + u;", "y = x;"});
  const TObjId main = b.Chart(d.Tank, "main", true);
  const TObjId idle = b.Node(main, "Idle");
  const TObjId run = b.Node(main, "Run", "x := 1;");
  b.Transition(main, "go", idle, run, "x > 1");
  {
    auto chart = b.Load<model::TBChart>(main);
    chart->InitNode = idle;
    chart->InitPos->X = 5;
    chart->InitPos->Y = 7;
    chart->Store();
    std::int16_t left = 40;
    for (TObjId id : {idle, run}) {
      auto node = b.Load<model::TBChartNode>(id);
      node->EdInf->X = left;
      node->EdInf->Y = 20;
      node->EdInf->Height = 20;
      node->EdInf->Width = 40;
      node->PnmX = static_cast<std::int16_t>(left + 1);
      node->PnmY = 15;
      node->Store();
      left = static_cast<std::int16_t>(left + 60);
    }
  }

  // Plant extends Tank: an instance with an actual parameter, a link stored reversed.
  d.Plant = b.Class("Plant", d.Tank);
  b.Chart(d.Plant, "main", true);
  d.T1 = b.Instance(d.Plant, "t1", d.Tank);
  b.ActualParam(d.T1, d.K, "2");
  b.Link(d.Plant, core::NilObjId, d.Y, d.T1, d.Y);

  // The test bench: p1 with an unnamed link from its output to its input.
  d.Bench = db.PrjH->RootClass;
  d.P1 = b.Instance(d.Bench, "p1", d.Plant);
  b.Link(d.Bench, d.P1, d.Y, d.P1, d.U);
  return d;
}

}  // namespace qxtest
