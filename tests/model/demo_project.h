// The demonstration project, built only through the model layer's own calls (declarations
// parsed, functions and statements compiled, behaviours read from their text) on a copy of the
// installed template with the installed system library: a project constant and function, a
// class Tank with every variable section, a continuous behaviour and a main chart, a class Plant
// extending it with an instance and a link stored from its sink to its source, a class Plant2
// extending Plant that redefines that instance and that link and adds its own, and a test bench
// with one instance and an unnamed link. Every box, port, node, transition and link is placed, as
// in a project drawn in the workbench. The export's golden files and the compiler's round trip
// both start from it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/names/qx_var_decl.h"
#include "tests/model/classes_fixture.h"
#include "tests/platform/test_support.h"

namespace qxtest {

// The elements a test may want to reach again.
struct TDemoProject {
  TObjId Tank = core::NilObjId, Plant = core::NilObjId, Plant2 = core::NilObjId;
  TObjId Bench = core::NilObjId;
  TObjId K = core::NilObjId, U = core::NilObjId, Y = core::NilObjId, X = core::NilObjId;
  TObjId T1 = core::NilObjId, P1 = core::NilObjId;
};

// The box of a class or an instance.
inline void DemoBox(model::TDevClassEdInf& box, std::int16_t top, std::int16_t left,
                    std::int16_t height, std::int16_t width) {
  box.Top = top;
  box.Left = left;
  box.Height = height;
  box.Width = width;
}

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
  {
    auto go = b.Load<model::TTransition>(b.Transition(main, "go", idle, run, "x > 1"));
    go->EdInf->Line = StorePolyline(db, {{80, 30}, {100, 30}});
    go->Store();
  }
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
  const TObjId plantLink = b.Link(d.Plant, core::NilObjId, d.Y, d.T1, d.Y);

  // Plant2 extends Plant: t1 redefined with another value and its link redefined, both without
  // names of their own; an own instance t2 and a link from it to the redefined t1.
  d.Plant2 = b.Class("Plant2", d.Plant);
  b.Chart(d.Plant2, "main", true);
  const TObjId over = b.Instance(d.Plant2, "", core::NilObjId);
  b.ActualParam(over, d.K, "3");
  const TObjId t2 = b.Instance(d.Plant2, "t2", d.Tank);
  const TObjId overLink =
      b.Link(d.Plant2, core::NilObjId, core::NilObjId, core::NilObjId, core::NilObjId);
  const TObjId t2Link = b.Link(d.Plant2, t2, d.Y, over, d.U);

  // The test bench: p1 with an unnamed link from its output to its input.
  d.Bench = db.PrjH->RootClass;
  d.P1 = b.Instance(d.Bench, "p1", d.Plant);
  const TObjId benchLink = b.Link(d.Bench, d.P1, d.Y, d.P1, d.U);

  // The diagrams: class and instance boxes, link lines; the redefinitions keep their own layout.
  {
    auto i = b.Load<model::TDevInst>(over);
    i->Attr = model::atInstOverride | model::atOverride;
    i->Ancestor = d.T1;
    i->Store();
    auto l = b.Load<model::TLink>(overLink);
    l->Attr = model::atOverride;
    l->Ancestor = plantLink;
    l->Store();
  }
  for (auto [cls, top, left, height, width] :
       {std::tuple{d.Plant, 10, 100, 200, 160}, std::tuple{d.Plant2, 10, 300, 200, 240}}) {
    auto c = b.Load<model::TDevClass>(cls);
    DemoBox(*c->EdInf, static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
            static_cast<std::int16_t>(height), static_cast<std::int16_t>(width));
    c->Store();
  }
  for (auto [inst, left] : {std::pair{d.T1, 80}, std::pair{over, 80}, std::pair{t2, 160},
                            std::pair{d.P1, 80}}) {
    auto i = b.Load<model::TDevInst>(inst);
    DemoBox(*i->EdInf, 80, static_cast<std::int16_t>(left), 40, 40);
    i->Store();
  }
  for (auto [link, x, y] : {std::tuple{plantLink, 110, 50}, std::tuple{t2Link, 150, 100},
                            std::tuple{benchLink, 85, 85}}) {
    auto l = b.Load<model::TLink>(link);
    l->Line = StorePolyline(db, {{x, y}});
    l->Store();
  }
  return d;
}

}  // namespace qxtest
