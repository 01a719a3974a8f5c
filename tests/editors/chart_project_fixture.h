// Test support of the chart window's local tree and element commands: a project compiled by qxlc
// whose class Tank has a chart Ctl with local states (one used by a guard), a local function,
// nodes with a do-behaviour and entry actions, a guarded transition and a signal transition;
// SubTank inherits the chart and adds a node; Fixed is final. Boxes are answered from a queue,
// the text editor plays a script, the editor windows and the class window are recorders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/lang/qx_lex.h"
#include "core/store/qxbclass.h"
#include "editors/core/bchart_cmds.h"
#include "editors/core/bchart_locals.h"
#include "editors/core/bchart_obj.h"
#include "editors/core/dc_tobj.h"
#include "editors/core/input_query.h"
#include "model/classes/dc_obj.h"
#include "model/functions/cb_obj.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"
#include "shell/core/ide_win_templ.h"
#include "tests/editors/cb_win_fixture.h"
#include "tests/shell/shell_test_model.h"

namespace qxtest {

inline const std::string kChartProject = R"(project P is
  import SysLib;
  device class Tank is
    input
      sig: signal(a: double);
    state
      x: double := 0;
    behavior
      continuous behavior class Move is
      body
        d( x )/dt = 1;
      end Move;
      bchart class Ctl is
      state
        lim: double := 2;
        spare: double := 0;
      function twice(q: double) return double is
      begin
        return 2*q;
      end twice;
      body
        initial node Idle do Move
          entry actions {x := 0;}
        ;
        node Busy;
        transition Go from Idle to Busy guard x > lim;
        transition Back from Busy to Idle when sig
          actions {x := sig.a;};
      end Ctl;
  end Tank;
  device class SubTank extends Tank is
    behavior
      bchart class Ctl extends super.Ctl is
      body
        node Own;
      end Ctl;
  end SubTank;
  device class final Fixed is
    behavior
      bchart class Hold is
      state
        h: double := 0;
      body
        node H;
      end Hold;
  end Fixed;
end P;
)";

// The editor windows: every call recorded; the dialogs answer Accept.
struct TRecordedWindows final : editors::IEditorWindows {
  void OpenClass(model::TideDevClass&, shell::IWindowRef*) override {}
  void OpenChart(model::TideBChart& chart, bool readOnly, shell::IWindowRef*) override {
    Calls.push_back("chart " + chart.Name->Value + (readOnly ? " read-only" : ""));
  }
  void OpenBehavior(core::TObjId id, bool readOnly, shell::IWindowRef*) override {
    Calls.push_back("behaviour " + std::to_string(id) + (readOnly ? " read-only" : ""));
  }
  bool EditPhaseVar(model::TPhaseVar& var, model::TDevClass*, shell::IWindowRef*, bool isNew,
                    bool readOnly) override {
    Calls.push_back("var " + var.Name->Value + (isNew ? " new" : "") +
                    (readOnly ? " read-only" : ""));
    return Accept;
  }
  bool EditFunction(model::TFunction& fun, model::TDevClass*, model::TBehavior* behaviour,
                    shell::IWindowRef*) override {
    Calls.push_back("function " + fun.Name->Value + (behaviour ? " local" : ""));
    return Accept;
  }
  std::vector<std::string> Calls;
  bool Accept = true;
};

struct TChartWindowRef final : shell::IWindowRef {
  void PostMessage(int message, std::intptr_t) override { Posted.push_back(message); }
  void Raise() override {}
  std::vector<int> Posted;
};

// The class window: open or not; a new behaviour is a continuous behaviour or chart record of
// the class.
struct TClassLink final : editors::IChartClassLink {
  explicit TClassLink(core::TQXBase& base) : base_(base) {}
  bool ClassWindowOpen(core::TObjId) override { return Open; }
  core::TObjId NewContinuousBehavior(core::TObjId classId) override {
    return Make<model::TCFunction>(classId, "Equations_7", false);
  }
  core::TObjId NewLocalChart(core::TObjId classId) override {
    return Make<model::TBChart>(classId, "BChart_7", true);
  }
  template <class T>
  core::TObjId Make(core::TObjId classId, const std::string& name, bool chart) {
    auto cls = core::LoadQXBObj<model::TDevClass>(&base_, classId);
    auto b = core::MakeQXBObj<T>(&base_);
    b->Name->Value = name;
    b->Owner = classId;
    b->Insert();
    (chart ? cls->LBC : cls->LCF)->AddLastItem(*b);
    return b->Id();
  }
  bool Open = false;
  core::TQXBase& base_;
};

class ChartEditProjectTest : public CompiledProjectTest {
 protected:
  ChartEditProjectTest() : CompiledProjectTest(kChartProject) {}
  void SetUp() override {
    CompiledProjectTest::SetUp();
    if (HasFatalFailure()) return;
    templ_ = std::make_unique<shell::TWinTemplCore>(bench_, window_);
  }
  void TearDown() override {
    cmds_.reset();
    charts_.clear();
    locals_.reset();
    templ_.reset();
    CompiledProjectTest::TearDown();
  }

  core::TObjId ClassId(const std::string& name) { return base().FindClassId(name); }
  core::TObjId ChartId(const std::string& cls, const std::string& chart) {
    auto c = core::LoadQXBObj<model::TideDevClass>(&base(), ClassId(cls));
    return c->GetBChartIdByName(chart);
  }
  template <class T>
  core::TQXBPtr<T> Load(core::TObjId id) {
    return core::LoadQXBObj<T>(&base(), id);
  }

  // The local tree of chart `chart` of class `cls`.
  editors::TBChartLocals& OpenLocals(const std::string& cls, const std::string& chart,
                                     bool readOnly = false) {
    locals_ = std::make_unique<editors::TBChartLocals>(bench_, *templ_, &windows_, &window_);
    EXPECT_TRUE(locals_->Open(ChartId(cls, chart), readOnly));
    return *locals_;
  }
  // Chart `chart` of class `cls` opened afresh with its elements, and its commands.
  editors::TBChartCmds& OpenCmds(const std::string& cls, const std::string& chart,
                                 bool readOnly = false) {
    cmds_.reset();
    charts_.push_back(std::make_unique<editors::TBChartEdit>(base(), ChartId(cls, chart)));
    charts_.back()->Build(nullptr);
    cmds_ = std::make_unique<editors::TBChartCmds>(bench_, *templ_, *charts_.back(), readOnly,
                                                   &link_, &windows_, &window_);
    return *cmds_;
  }
  editors::TBChartEdit& Chart() { return *charts_.back(); }
  editors::TideBChartNode* Node(const std::string& name) {
    for (auto& n : Chart().Nodes)
      if (n->Parts().Name == name && n->Status != editors::TElemStatus::Hidden) return n.get();
    return nullptr;
  }
  editors::TideTransition* Transition(const std::string& name) {
    for (auto& t : Chart().Transitions)
      if (t->Parts().Name == name && t->Status != editors::TElemStatus::Hidden) return t.get();
    return nullptr;
  }
  // The own records of `list` of the stored chart (nodes or transitions), by class.
  template <class T>
  std::vector<core::TQXBPtr<T>> Records(core::TObjId chart, bool nodes) {
    auto c = Load<model::TBChart>(chart);
    core::TqxbList& list = nodes ? *c->NL : *c->Transitions;
    std::vector<core::TQXBPtr<T>> out;
    for (std::int32_t i = 1; i <= list.Count(); ++i)
      out.push_back(core::QXBObjCast<T>(list.GetItemObject(i)));
    return out;
  }
  // The statements of list `id`, printed in the scope of `chart`.
  std::vector<std::string> Statements(core::TObjId chart, core::TObjId id) {
    auto c = Load<model::TBChart>(chart);
    auto cls = Load<model::TqxDevClass>(c->Owner);
    model::TideBehavVarProc vp(*cls, *c);
    core::TVarProcessorScope scope(&vp);
    auto list = Load<core::TqxbList>(id);
    model::TAlgStmProc printer(nullptr);
    auto text = printer.StatementsText(*list, 0);
    std::vector<std::string> lines(text.begin(), text.end());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  TChartWindowRef window_;
  TRecordedWindows windows_;
  TClassLink link_{bench_.ProjectBase};
  std::unique_ptr<shell::TWinTemplCore> templ_;
  std::unique_ptr<editors::TBChartLocals> locals_;
  std::vector<std::unique_ptr<editors::TBChartEdit>> charts_;
  std::unique_ptr<editors::TBChartCmds> cmds_;
};

}  // namespace qxtest
