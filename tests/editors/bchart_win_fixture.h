// Test support for the behaviour-chart window: the compiled pipe project with charts added by
// the builder. Pipe's chart "Ctl" has the initial node A (20,20 100x40), node B (220,20 100x40)
// and transition t from A to B bent at (170,0); class SubPipe derives from Pipe and has its own
// chart "Ctl" with node C (20,120 100x40) and nothing else; Pipe and the final class Fixed have a
// main chart. Pipe's continuous behaviours are Flow, Other.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/core/bchart_ctrl.h"
#include "editors/core/bchart_win.h"
#include "model/records/qxp.h"
#include "tests/editors/cb_win_fixture.h"
#include "tests/editors/recording_canvas.h"
#include "tests/model/classes_fixture.h"

namespace qxtest {

class ChartProjectTest : public PipeProjectTest {
 protected:
  void SetUp() override {
    PipeProjectTest::SetUp();
    if (HasFatalFailure()) return;
    TBuilder b(base());
    pipe_ = base().FindClassId("Pipe");
    fixed_ = base().FindClassId("Fixed");
    mainChart_ = MainChart(pipe_);
    fixedChart_ = MainChart(fixed_);
    Place(b.Load<model::TBChartNode>(b.Node(fixedChart_, "F")), 20, 20, 40, 100);
    ctl_ = b.Chart(pipe_, "Ctl", false);
    a_ = b.Node(ctl_, "A");
    bNode_ = b.Node(ctl_, "B");
    Place(b.Load<model::TBChartNode>(a_), 20, 20, 40, 100);
    Place(b.Load<model::TBChartNode>(bNode_), 220, 20, 40, 100);
    t_ = b.Transition(ctl_, "t", a_, bNode_);
    Bend(t_, {{170, 0}});
    {
      auto c = b.Load<model::TBChart>(ctl_);
      c->InitNode = a_;
      c->InitPos->X = -20;
      c->InitPos->Y = 20;
      c->Store();
    }
    sub_ = b.Class("SubPipe", pipe_);
    subChart_ = b.Chart(sub_, "Ctl", false);
    c_ = b.Node(subChart_, "C");
    Place(b.Load<model::TBChartNode>(c_), 20, 120, 40, 100);
    empty_ = b.Chart(pipe_, "Empty", false);
  }

  // The class's main chart, made when it has none.
  core::TObjId MainChart(core::TObjId cls) {
    auto c = core::LoadQXBObj<model::TDevClass>(&base(), cls);
    if (!core::IsNilObjId(c->mainBC)) return c->mainBC;
    TBuilder b(base());
    return b.Chart(cls, "main", true);
  }
  // The node `name` of chart `chart` (own nodes only).
  core::TObjId Node(core::TObjId chart, const std::string& name) {
    auto c = core::LoadQXBObj<model::TBChart>(&base(), chart);
    for (std::int32_t i = 1; i <= c->NL->Count(); ++i) {
      auto n = core::QXBObjCast<model::TBChartNode>(c->NL->GetItemObject(i));
      if (n && n->Name->Value == name) return n->Id();
    }
    return core::NilObjId;
  }
  static void Place(core::TQXBPtr<model::TBChartNode> n, int left, int top, int height,
                    int width) {
    n->EdInf->X = static_cast<std::int16_t>(left);
    n->EdInf->Y = static_cast<std::int16_t>(top);
    n->EdInf->Height = static_cast<std::int16_t>(height);
    n->EdInf->Width = static_cast<std::int16_t>(width);
    n->Store();
  }
  void Bend(core::TObjId tr, std::vector<std::pair<int, int>> points) {
    auto t = core::LoadQXBObj<model::TTransition>(&base(), tr);
    std::vector<editors::TidePoint> handles;
    for (auto [x, y] : points) handles.push_back({x, y, 0});
    editors::TidePolyline line;
    line.StoreHandles(handles);
    auto rec = core::MakeQXBObj<core::TqxbPolyline>(&base());
    rec->SetData(line.Data);
    rec->Store();
    t->EdInf->Line = rec->Id();
    t->Store();
  }
  // The names of the chart's own nodes and transitions, in list order.
  std::vector<std::string> NodeNames(core::TObjId chart) {
    auto c = core::LoadQXBObj<model::TBChart>(&base(), chart);
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= c->NL->Count(); ++i)
      out.push_back(core::QXBObjCast<model::TNamedObject>(c->NL->GetItemObject(i))->Name->Value);
    return out;
  }
  std::vector<std::string> TransitionNames(core::TObjId chart) {
    auto c = core::LoadQXBObj<model::TBChart>(&base(), chart);
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= c->Transitions->Count(); ++i)
      out.push_back(
          core::QXBObjCast<model::TNamedObject>(c->Transitions->GetItemObject(i))->Name->Value);
    return out;
  }

  core::TObjId pipe_ = core::NilObjId, fixed_ = core::NilObjId, sub_ = core::NilObjId;
  core::TObjId mainChart_ = core::NilObjId, fixedChart_ = core::NilObjId;
  core::TObjId ctl_ = core::NilObjId, subChart_ = core::NilObjId, empty_ = core::NilObjId;
  core::TObjId a_ = core::NilObjId, bNode_ = core::NilObjId, c_ = core::NilObjId;
  core::TObjId t_ = core::NilObjId;
};

}  // namespace qxtest
