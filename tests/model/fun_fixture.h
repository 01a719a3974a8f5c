// Test support for functions and continuous behaviours: a project (from the installed template,
// with the installed system library) holding a class Tank with parameters, ports, states and an
// instance m1 of a class Motor, one function record and one continuous behaviour "Flow" of Tank,
// and helpers that compile function texts and apply behaviour texts.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "model/functions/cb_obj.h"
#include "model/functions/qx_fun.h"
#include "model/functions/qxl_fun.h"
#include "model/services/model_switches.h"
#include "tests/model/names_fixture.h"

namespace qxtest {

using Lines = std::vector<std::string>;

// Tank:  parameter k: double := 2; input u: double; output y: double;
//        states x: double := 0; z: double; i: integer; v: vector [3]; w: vector [2]
//        structure: m1: Motor (input a: double; output q: double)
//        function record `fun_` (new header), continuous behaviour `flow_` "Flow" (empty)
class FunctionTest : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    motor_ = AddClass("Motor");
    ClassVar<model::TInput>(motor_, "IL", "a: double;");
    ClassVar<model::TOutput>(motor_, "OL", "q: double;");
    tank_ = AddClass("Tank");
    ids_["k"] = ClassVar<model::TParameter>(tank_, "PL", "k: double := 2;");
    ids_["u"] = ClassVar<model::TInput>(tank_, "IL", "u: double;");
    ids_["y"] = ClassVar<model::TOutput>(tank_, "OL", "y: double;");
    ids_["x"] = ClassVar<model::TState>(tank_, "SL", "x: double := 0;");
    ids_["z"] = ClassVar<model::TState>(tank_, "SL", "z: double;");
    ids_["i"] = ClassVar<model::TState>(tank_, "SL", "i: integer;");
    ids_["v"] = ClassVar<model::TState>(tank_, "SL", "v: vector [3];");
    ids_["w"] = ClassVar<model::TState>(tank_, "SL", "w: vector [2];");
    AddInstance(tank_, "m1", motor_);
    cls_ = Class(tank_);

    auto fun = core::MakeQXBObj<model::TideAlgFunction>(&db_);
    fun->Attr = model::atNewHeader;
    fun->Insert();
    cls_->Functions->AddLastItem(*fun);
    funId_ = fun->Id();

    auto flow = core::MakeQXBObj<model::TideContinuous>(&db_);
    flow->Name->Value = "Flow";
    flow->Owner = tank_;
    flow->Insert();
    cls_->LCF->AddLastItem(*flow);
    flowId_ = flow->Id();
    cls_ = Class(tank_);
  }
  void TearDown() override {
    cls_ = nullptr;
    NamesTest::TearDown();
  }

  core::TQXBPtr<model::TideAlgFunction> Fun() { return Load<model::TideAlgFunction>(funId_); }
  core::TQXBPtr<model::TideContinuous> Flow() { return Load<model::TideContinuous>(flowId_); }

  // CompileText of `lines` for the class function; `msg` := its message.
  int CompileFun(Lines lines, std::string& msg) {
    auto fun = Fun();
    model::TFunCompiler compiler(cls_.get(), nullptr, nullptr, fun.get());
    return compiler.CompileText(lines, msg);
  }
  // The class function's text.
  Lines FunText() {
    auto fun = Fun();
    fun->SetScope(cls_.get(), nullptr);
    return fun->GetText();
  }
  // ApplyText of `lines` on Flow; `msg` := its error text.
  int Apply(Lines lines, std::string& msg) {
    auto flow = Flow();
    return flow->ApplyText(lines, msg);
  }
  Lines FlowText() { return Flow()->GetText(); }
  // A behaviour text named Flow with `body` lines between "body" and "end Flow;".
  static Lines FlowWith(const Lines& body, const Lines& decls = {}) {
    Lines lines{"continuous behavior class Flow is"};
    lines.insert(lines.end(), decls.begin(), decls.end());
    lines.push_back("body");
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("end Flow;");
    return lines;
  }
  // One equation compiled into Flow directly (without the behaviour's own checks).
  void AddEquation(const std::string& text) {
    core::TStringScaner scanner(0xC000);
    scanner.SetText(text);
    auto eq = core::MakeQXBObj<model::TideEquation>(&db_);
    eq->Owner = flowId_;
    eq->Compile(0, scanner);
  }
  // The expression `text`, parsed in the scope of `vp` (none: names of no scope) and stored.
  TObjId StoredExpression(const std::string& text, core::TVarProcessor* vp = nullptr) {
    core::TStringScaner scanner(0x8000);
    scanner.SetText(text);
    core::TVarProcessorScope scope(vp);
    core::TExpProcessor parser(&db_);
    auto e = parser.Parse(scanner, 0);
    EXPECT_TRUE(e) << parser.ErrorText();
    if (!e) return core::NilObjId;
    e->Insert();
    return e->Id();
  }
  void AddUnknown(const std::string& name) {
    auto flow = Flow();
    auto var = Load<model::TPhaseVar>(ids_.at(name));
    flow->Unknowns->AddLastItem(*var);
  }
  // The messages of Flow's check: the node's own, then its children's.
  Lines CheckFlow(bool balance) {
    model::TBalanceCheckScope scope(balance);
    model::TErrorList errors;
    const bool ok = Flow()->Check(errors);
    Lines out;
    EXPECT_EQ(ok, errors.empty());
    for (const auto& node : errors) {
      if (!node->Msg.empty()) out.push_back(node->Msg);
      for (const auto& child : node->Children) out.push_back(child->Msg);
    }
    return out;
  }

  TObjId motor_ = core::NilObjId;
  TObjId tank_ = core::NilObjId;
  TObjId funId_ = core::NilObjId;
  TObjId flowId_ = core::NilObjId;
  core::TQXBPtr<model::TqxDevClass> cls_;
  std::map<std::string, TObjId> ids_;
};

}  // namespace qxtest
