// Test support for the behaviour-chart elements and the guard editor: the function fixture's
// project with scripted message boxes, a builder of charts, and byte images of records to show
// that the ancestor's records stay as they were.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editors/core/bchart_elems.h"
#include "editors/core/bchart_obj.h"
#include "tests/editors/dialog_fixture.h"
#include "tests/editors/recording_canvas.h"
#include "tests/model/classes_fixture.h"

namespace qxtest {

using editors::TBChartEdit;
using editors::TElemStatus;
using editors::TGPoint;
using editors::TideBChartNode;
using editors::TideTransition;

class ChartElemsTest : public DialogTestOf<FunctionTest> {
 protected:
  void SetUp() override {
    DialogTestOf<FunctionTest>::SetUp();
    ctx_.Metrics = &metrics_;
  }
  void TearDown() override {
    open_.clear();  // the charts go before the project closes
    DialogTestOf<FunctionTest>::TearDown();
  }

  // Chart `chart` opened, its elements built in ctx_; it lives as long as the test.
  TBChartEdit& Open(TObjId chart) {
    open_.push_back(std::make_unique<TBChartEdit>(db_, chart));
    open_.back()->Build(&ctx_);
    return *open_.back();
  }
  struct TNodeAt {
    const char* name;
    int left, top, height, width;
  };
  // Tank's chart "Ctl" with the nodes placed as given; their ids in nodes_ by name.
  TObjId OwnChart(std::initializer_list<TNodeAt> nodes) {
    const TObjId chart = b_.Chart(tank_, "Ctl", false);
    for (const TNodeAt& n : nodes) {
      nodes_[n.name] = b_.Node(chart, n.name);
      Place(nodes_[n.name], n.left, n.top, n.height, n.width);
    }
    return chart;
  }
  // Tank's chart "Ctl" with one node A and a self-loop "t" on it bent above the node; the
  // transition's id.
  TObjId LoopChart() {
    loopChart_ = OwnChart({{"A", 0, 0, 0, 0}});
    const TObjId tr = b_.Transition(loopChart_, "t", nodes_["A"], nodes_["A"]);
    Bend(tr, {{10, -30}, {60, -30}});
    return tr;
  }
  // `node` becomes the initial node of `chart`, its marker at `offset` from the node.
  void SetInit(TObjId chart, TObjId node, int dx, int dy) {
    auto c = Load<model::TBChart>(chart);
    c->InitNode = node;
    c->InitPos->X = static_cast<std::int16_t>(dx);
    c->InitPos->Y = static_cast<std::int16_t>(dy);
    c->Store();
  }

  void Place(TObjId node, int left, int top, int height, int width) {
    auto n = Load<model::TBChartNode>(node);
    n->EdInf->X = static_cast<std::int16_t>(left);
    n->EdInf->Y = static_cast<std::int16_t>(top);
    n->EdInf->Height = static_cast<std::int16_t>(height);
    n->EdInf->Width = static_cast<std::int16_t>(width);
    n->Store();
  }
  // A bend point stored for transition `tr`.
  void Bend(TObjId tr, std::vector<std::pair<int, int>> points) {
    auto t = Load<model::TTransition>(tr);
    std::vector<editors::TidePoint> handles;
    for (auto [x, y] : points) handles.push_back({x, y, 0});
    editors::TidePolyline line;
    line.StoreHandles(handles);
    auto rec = core::MakeQXBObj<core::TqxbPolyline>(&db_);
    rec->SetData(line.Data);
    rec->Store();
    t->EdInf->Line = rec->Id();
    t->Store();
  }
  // Expression `text` stored, parsed in the scope of `chart`.
  TObjId Expr(TObjId chart, const std::string& text) {
    auto ch = Load<model::TBChart>(chart);
    auto cls = Load<model::TqxDevClass>(ch->Owner);
    model::TideBehavVarProc vp(*cls, *ch);
    return b_.Expression(text, &vp);
  }
  // The stored bytes of record `id`.
  std::vector<std::uint8_t> Bytes(TObjId id) {
    const std::int32_t n = db_.GetObjLength(id);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(n, 0)));
    EXPECT_TRUE(db_.ReadObj(id, db_.GetObjType(id), db_.GetObjUserDescr(id), buf.data(), n));
    return buf;
  }
  // Every record of the ancestor's chart with what it owns: the nodes, their lists, the
  // transitions, their polylines and expressions.
  std::map<TObjId, std::vector<std::uint8_t>> Snapshot(const std::vector<TObjId>& ids) {
    std::map<TObjId, std::vector<std::uint8_t>> out;
    for (TObjId id : ids) out[id] = Bytes(id);
    return out;
  }
  TideBChartNode* NodeNamed(TBChartEdit& e, const std::string& name) {
    for (auto& n : e.Nodes)
      if (n->Parts().Name == name && n->Status != TElemStatus::Hidden) return n.get();
    return nullptr;
  }
  TideTransition* TransitionNamed(TBChartEdit& e, const std::string& name) {
    for (auto& t : e.Transitions)
      if (t->Parts().Name == name && t->Status != TElemStatus::Hidden) return t.get();
    return nullptr;
  }

  // Tank's chart "Ctl": nodes A (initial) and B, transition t from A to B with a guard and one
  // bend point; SubTank's chart "Ctl" with its own node C.
  void MakeInheritedCharts() {
    upChart_ = b_.Chart(tank_, "Ctl", false);
    a_ = b_.Node(upChart_, "A", "z := 1;");
    bn_ = b_.Node(upChart_, "B");
    Place(a_, 20, 20, 40, 100);
    Place(bn_, 220, 20, 40, 100);
    t_ = b_.Transition(upChart_, "t", a_, bn_, "x > 1");
    Bend(t_, {{170, 0}});
    SetInit(upChart_, a_, -20, 20);
    sub_ = b_.Class("SubTank", tank_);
    subChart_ = b_.Chart(sub_, "Ctl", false);
    c_ = b_.Node(subChart_, "C");
    Place(c_, 20, 120, 40, 100);
    auto t = Load<model::TTransition>(t_);
    auto na = Load<model::TBChartNode>(a_);
    ancestors_ = {upChart_, a_, bn_, t_, t->Guard, t->EdInf->Line, na->EntryActions->Id(),
                  na->EdInf->Id(), t->EdInf->Id()};
    na->EntryActions->Reset();
    for (TObjId id = na->EntryActions->NextItemId(); !core::IsNilObjId(id);
         id = na->EntryActions->NextItemId())
      ancestors_.push_back(id);
  }

  editors::testing::TFixedMetrics metrics_;
  editors::TDiagramContext ctx_;
  TBuilder b_{db_};
  TObjId upChart_ = core::NilObjId, subChart_ = core::NilObjId, sub_ = core::NilObjId;
  TObjId a_ = core::NilObjId, bn_ = core::NilObjId, c_ = core::NilObjId, t_ = core::NilObjId;
  std::vector<TObjId> ancestors_;
  std::map<std::string, TObjId> nodes_;
  TObjId loopChart_ = core::NilObjId;
  std::vector<std::unique_ptr<TBChartEdit>> open_;
};

}  // namespace qxtest
