// Test support for the source generator: a project made from the installed template through the
// model layer (classes, variables, constants, functions with compiled bodies, charts, instances),
// the generator run on it into the project's folder, and the files it wrote read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "generator/core/gen_glob.h"
#include "generator/writers/dph_gen.h"
#include "model/services/model_switches.h"
#include "model/statements/qx_alg.h"
#include "tests/model/names_fixture.h"

namespace qxtest {

// The project scope with a function's formal parameters and local variables, for compiling its
// body.
class TFunBodyProc : public model::TprjVarProc {
 public:
  TFunBodyProc(model::tQXP& db, model::TFunction& fun) : model::TprjVarProc(db) {
    model::TObjList vars;
    AddListObjects(*fun.FParams, vars, 0);
    AddListObjects(*fun.LVars, vars, 0);
    AddVariables(std::move(vars));
  }
};

class GenTest : public NamesTest {
 protected:
  // A named object of class T, stored, appended to `list`.
  template <class T>
  TObjId AddNamed(core::TqxbList& list, const std::string& name) {
    auto obj = core::MakeQXBObj<T>(&db_);
    obj->Name->Value = name;
    obj->Insert();
    list.AddLastItem(*obj);
    return obj->Id();
  }
  // A variable of class V with `typeCode` appended to `list`.
  template <class V>
  TObjId AddVar(core::TqxbList& list, const std::string& name, std::uint16_t typeCode,
                std::uint8_t mode = model::kModeIn) {
    auto var = core::MakeQXBObj<V>(&db_);
    var->Name->Value = name;
    var->TypeCode = typeCode;
    if constexpr (std::is_same_v<V, model::TFParam>) var->Mode = mode;
    var->Insert();
    list.AddLastItem(*var);
    return var->Id();
  }
  // A stored expression parsed from `text` in the scope of `vp`.
  TObjId Expr(const std::string& text, core::TVarProcessor& vp) {
    std::string error;
    auto e = Parse(text, vp, &error);
    EXPECT_TRUE(e) << text << ": " << error;
    if (!e) return core::NilObjId;
    e->Insert();
    return e->Id();
  }
  // A project function; its body compiled from `body` with its parameters and locals in scope.
  TObjId AddProjectFunction(const std::string& name,
                            const std::vector<std::pair<std::string, std::uint16_t>>& params,
                            std::uint16_t resultType,
                            const std::vector<std::pair<std::string, std::uint16_t>>& locals,
                            const std::string& body) {
    const TObjId id = AddNamed<model::TFunction>(*db_.FPL, name);
    auto fun = Load<model::TFunction>(id);
    for (const auto& [n, t] : params) AddVar<model::TFParam>(*fun->FParams, n, t);
    for (const auto& [n, t] : locals) AddVar<model::TLVar>(*fun->LVars, n, t);
    fun->ResultType = resultType;
    fun->Store();
    CompileBody(*fun, body);
    return id;
  }
  void CompileBody(model::TFunction& fun, const std::string& body) {
    TFunBodyProc vp(db_, fun);
    model::TAlgStmProc proc(&vp);
    proc.IsFunction = fun.ResultType != 0;
    proc.ResultType = model::TideVarProc::ModelTypeToExpType(fun.ResultType);
    core::TStringScaner scanner(0xE000);
    scanner.SetText(body);
    core::TVarProcessorScope scope(&vp);
    model::TRestrictBuiltinsScope builtins(false);
    ASSERT_TRUE(proc.Compile(*fun.Body, scanner)) << body << ": " << proc.ErrorText;
  }
  // A class deriving from the system library's root class, as the compiler stores it.
  TObjId AddDeviceClass(const std::string& name) { return AddClass(name, db_.CDeviceId()); }
  // A chart of class `cls` made its main chart, with nodes and transitions (source, target).
  TObjId AddMainChart(TObjId cls, const std::vector<std::string>& nodes,
                      const std::vector<std::string>& transitions) {
    auto c = Class(cls);
    auto chart = core::MakeQXBObj<model::TBChart>(&db_);
    chart->Name->Value = "main";
    chart->Owner = cls;
    chart->Insert();
    for (const std::string& n : nodes) AddNamed<model::TBChartNode>(*chart->NL, n);
    for (const std::string& t : transitions) AddNamed<model::TTransition>(*chart->Transitions, t);
    c->mainBC = chart->Id();
    c->Store();
    return chart->Id();
  }
  // An actual parameter of instance `inst`: parameter `param` := `value` (project scope).
  void AddActual(TObjId inst, TObjId param, const std::string& value) {
    auto i = Load<model::TDevInst>(inst);
    model::TprjVarProc vp(db_);
    auto ap = core::MakeQXBObj<model::TAParameter>(&db_);
    ap->Param = param;
    ap->Value = Expr(value, vp);
    ap->Insert();
    i->Params->AddLastItem(*ap);
  }
  void SetProjectName(const std::string& name) {
    db_.PrjH->Name->SetValue(name);
    db_.PrjH->Store();
  }

  // Sample 1 of the notes (bouncing ball) without its equations and chart actions, which
  // belong to the class units.
  void BuildBouncingBall() {
    SetProjectName("BouncingBall");
    ProjectConstant("g: double := 9.81;");
    AddProjectFunction("energy", {{"h", 1}, {"vel", 1}}, 1, {{"e", 1}},
                       "e := g*h + 0.5*vel*vel; return e;");
    const TObjId ball = AddDeviceClass("Ball");
    k_ = ClassVar<model::TParameter>(ball, "PL", "k: double := 0.8;");
    ClassVar<model::TOutput>(ball, "OL", "y: double := 10.0;");
    ClassVar<model::TOutput>(ball, "OL", "En: double := 0.0;");
    ClassVar<model::TState>(ball, "SL", "v: double := 0.0;");
    ClassVar<model::TState>(ball, "SL", "n: integer := 0;");
    auto c = Class(ball);
    auto fly = core::MakeQXBObj<model::TCFunction>(&db_);
    fly->Name->Value = "Fly";
    fly->Owner = ball;
    fly->Insert();
    c->LCF->AddLastItem(*fly);
    AddMainChart(ball, {"Flying"}, {"Start", "Bounce"});
    const TObjId b1 = AddInstance(db_.PrjH->RootClass, "b1", ball);
    AddActual(b1, k_, "0.9");
    ball_ = ball;
  }

  // Runs the generator on the project into its folder; the exception it ended with, or empty.
  std::string Generate() {
    db_.SetDependence(true);
    model::TRestrictBuiltinsScope builtins(false);
    try {
      generator::TDelphiGen gen(db_, options_, dir_.Path(), cancel_);
      gen.Execute();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  bool Written(const std::string& name) const {
    return std::filesystem::exists(dir_.File(name));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_.File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The files of the output folder other than the project base (with its undo file) and the
  // library folder.
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
      const std::string n = e.path().filename().string();
      if (n.rfind("proj.qxb", 0) != 0 && n != "Lib") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  generator::TGenOptions options_;
  generator::TCancelFlag cancel_;
  TObjId ball_ = core::NilObjId;
  TObjId k_ = core::NilObjId;
};

}  // namespace qxtest
