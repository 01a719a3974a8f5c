// Test support for the source generator: a project made from the installed template through the
// model layer (classes, variables, constants, functions with compiled bodies, charts, instances),
// the generator run on it into the project's folder, and the files it wrote read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "generator/core/gen_glob.h"
#include "generator/writers/dph_gen.h"
#include "model/database/qx_bchart.h"
#include "model/functions/cb_obj.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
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

  // ---- behaviours and geometry ------------------------------------------------------------------
  // The item of `list` named `name`.
  TObjId Item(const core::TqxbList& list, const std::string& name) {
    for (const auto& obj : generator::ListObjects(list)) {
      auto* named = dynamic_cast<model::TNamedObject*>(obj.get());
      if (named != nullptr && named->Name->Value == name) return obj->Id();
    }
    ADD_FAILURE() << "no item " << name;
    return core::NilObjId;
  }
  // A continuous behaviour of class `cls` given by its text.
  TObjId AddBehaviour(TObjId cls, const std::vector<std::string>& text) {
    auto c = Class(cls);
    auto cf = core::MakeQXBObj<model::TideContinuous>(&db_);
    cf->Name->Value = "new";
    cf->Owner = cls;
    cf->Insert();
    c->LCF->AddLastItem(*cf);
    SetBehaviourText(cf->Id(), text);
    return cf->Id();
  }
  void SetBehaviourText(TObjId cf, std::vector<std::string> text) {
    auto b = Load<model::TideContinuous>(cf);
    std::string msg;
    ASSERT_EQ(b->ApplyText(text, msg), model::kApplyAccepted) << msg;
  }
  // An expression in the scope of behaviour `b` of class `cls`.
  TObjId BehaviourExpr(TObjId cls, TObjId b, const std::string& text) {
    auto c = Class(cls);
    auto beh = Load<model::TBehavior>(b);
    model::TideBehavVarProc vp(*c, *beh);
    return Expr(text, vp);
  }
  // Statements compiled into `list` in the scope of behaviour `b` of class `cls`.
  void BehaviourStatements(TObjId cls, TObjId b, core::TqxbList& list, const std::string& text) {
    auto c = Class(cls);
    auto beh = Load<model::TBehavior>(b);
    model::TideBehavVarProc vp(*c, *beh);
    model::TAlgStmProc proc(&vp);
    core::TStringScaner scanner(0xE000);
    scanner.SetText(text);
    core::TVarProcessorScope scope(&vp);
    ASSERT_TRUE(proc.Compile(list, scanner)) << text << ": " << proc.ErrorText;
  }
  // The id under which the project refers to the node "Init" of the root class's main chart.
  TObjId InitNode(TObjId chart) { return Load<model::TqxBChart>(chart)->SysLibInitNodeId(); }
  // Transition `name` of `chart`: its ends, an optional WHEN condition and actions.
  void SetTransition(TObjId cls, TObjId chart, const std::string& name, TObjId source,
                     TObjId target, const std::string& when = "",
                     const std::string& actions = "") {
    auto ch = Load<model::TBChart>(chart);
    auto tr = Load<model::TTransition>(Item(*ch->Transitions, name));
    tr->Source = source;
    tr->Target = target;
    if (!when.empty()) tr->When = BehaviourExpr(cls, chart, when);
    if (!actions.empty()) BehaviourStatements(cls, chart, *tr->Actions, actions);
    tr->Store();
  }
  void SetNode(TObjId chart, const std::string& name, TObjId doBehaviour, int x, int y, int h,
               int w, int pnmX, int pnmY) {
    auto ch = Load<model::TBChart>(chart);
    auto node = Load<model::TBChartNode>(Item(*ch->NL, name));
    node->DoBehavior = doBehaviour;
    node->EdInf->X = static_cast<std::int16_t>(x);
    node->EdInf->Y = static_cast<std::int16_t>(y);
    node->EdInf->Height = static_cast<std::int16_t>(h);
    node->EdInf->Width = static_cast<std::int16_t>(w);
    node->PnmX = static_cast<std::int16_t>(pnmX);
    node->PnmY = static_cast<std::int16_t>(pnmY);
    node->Store();
  }
  // A polyline of `points`, stored; its id.
  TObjId Polyline(const std::vector<std::pair<int, int>>& points) {
    auto line = core::MakeQXBObj<core::TqxbPolyline>(&db_);
    core::TVarArray a(core::TVarType::varInteger,
                      {{1, static_cast<std::int32_t>(points.size())}, {1, 2}});
    for (std::size_t i = 0; i < points.size(); ++i) {
      a.Put(static_cast<std::int32_t>(i + 1), 1, core::TVariant::FromInteger(points[i].first));
      a.Put(static_cast<std::int32_t>(i + 1), 2, core::TVariant::FromInteger(points[i].second));
    }
    line->SetPoints(a);
    line->Store();
    return line->Id();
  }
  void SetTransitionLine(TObjId chart, const std::string& name,
                         const std::vector<std::pair<int, int>>& points) {
    auto ch = Load<model::TBChart>(chart);
    auto tr = Load<model::TTransition>(Item(*ch->Transitions, name));
    tr->EdInf->Line = Polyline(points);
    tr->Store();
  }
  void SetPort(TObjId port, std::uint8_t side, double disp, int pnmX, int pnmY) {
    auto p = Load<model::TItfComp>(port);
    p->Side = side;
    p->Disp = disp;
    p->PnmX = static_cast<std::int16_t>(pnmX);
    p->PnmY = static_cast<std::int16_t>(pnmY);
    p->Store();
  }
  void SetComment(TObjId id, const std::string& line) {
    auto obj = core::QXBObjCast<model::TNamedObject>(db_.GetObject(id, nullptr));
    if (auto* v = dynamic_cast<model::TPhaseVar*>(obj.get())) v->Comment->Lines = {line};
    if (auto* c = dynamic_cast<model::TDevClass*>(obj.get())) c->Comment->Lines = {line};
    if (auto* b = dynamic_cast<model::TBehavior*>(obj.get())) b->Comment->Lines = {line};
    obj->Store();
  }
  void SetBox(TObjId cls, int top, int left, int h, int w) {
    auto c = Class(cls);
    c->EdInf->Top = static_cast<std::int16_t>(top);
    c->EdInf->Left = static_cast<std::int16_t>(left);
    c->EdInf->Height = static_cast<std::int16_t>(h);
    c->EdInf->Width = static_cast<std::int16_t>(w);
    c->Store();
  }
  void SetInstanceBox(TObjId inst, int top, int left, int h, int w, int pnmX, int pnmY) {
    auto i = Load<model::TDevInst>(inst);
    i->EdInf->Top = static_cast<std::int16_t>(top);
    i->EdInf->Left = static_cast<std::int16_t>(left);
    i->EdInf->Height = static_cast<std::int16_t>(h);
    i->EdInf->Width = static_cast<std::int16_t>(w);
    i->PnmX = static_cast<std::int16_t>(pnmX);
    i->PnmY = static_cast<std::int16_t>(pnmY);
    i->Store();
  }

  // Sample 1 whole: the equations of Fly, the chart's node, transitions and actions, comments and
  // the layout of the notes' layout file. Names and counters stay those of BuildBouncingBall.
  void CompleteBouncingBall() {
    auto c = Class(ball_);
    const TObjId fly = Item(*c->LCF, "Fly");
    SetBehaviourText(fly, {"continuous behavior class Fly is", "-- free flight", "body",
                           "  d( y )/dt = v;", "  d( v )/dt = -g;", "  En = energy(y, v);",
                           "end Fly;"});
    const TObjId chart = c->mainBC;
    const TObjId flying = Item(*Load<model::TBChart>(chart)->NL, "Flying");
    SetNode(chart, "Flying", fly, 40, 40, 20, 62, 10, 3);
    SetTransition(ball_, chart, "Start", InitNode(chart), flying);
    SetTransition(ball_, chart, "Bounce", flying, flying, "(y <= 0.0) and (v < 0.0)",
                  "v := -k*v; n := n + 1;");
    SetTransitionLine(chart, "Start", {{10, 30}, {40, 50}});
    SetTransitionLine(chart, "Bounce", {{120, 50}, {120, 90}});
    SetComment(ball_, "A ball falling under gravity and bouncing on the floor");
    SetComment(k_, "coefficient of restitution");
    SetComment(Item(*c->OL, "y"), "height");
    SetComment(Item(*c->SL, "v"), "vertical velocity");
    SetComment(Item(*c->SL, "n"), "number of bounces");
    SetBox(ball_, 0, 0, 40, 40);
    SetPort(Item(*c->OL, "y"), model::kSideRight, 1.0 / 3.0, 10, 0);
    SetPort(Item(*c->OL, "En"), model::kSideRight, 2.0 / 3.0, 10, 0);
    const TObjId tb = db_.PrjH->RootClass;
    SetBox(tb, 0, 0, 200, 300);
    auto str = Load<model::TDevStr>(Class(tb)->Structure);
    SetInstanceBox(Item(*str->LS, "b1"), 80, 80, 40, 40, 0, -15);
  }

  // Sample 2 of the notes (structure and links) without its behaviours.
  TObjId AddLink(TObjId cls, const std::string& name, TObjId inst1, TObjId comp1, TObjId inst2,
                 TObjId comp2) {
    auto c = Class(cls);
    auto str = Load<model::TDevStr>(c->Structure);
    auto link = core::MakeQXBObj<model::TLink>(&db_);
    link->Name->Value = name;
    link->Inst1 = inst1;
    link->Comp1 = comp1;
    link->Inst2 = inst2;
    link->Comp2 = comp2;
    link->Insert();
    str->Links->AddLastItem(*link);
    return link->Id();
  }
  void BuildChain() {
    SetProjectName("Chain");
    gain_ = AddDeviceClass("Gain");
    ClassVar<model::TParameter>(gain_, "PL", "K: double := 1.0;");
    u_ = ClassVar<model::TInput>(gain_, "IL", "u: double := 0.0;");
    y_ = ClassVar<model::TOutput>(gain_, "OL", "y: double := 0.0;");
    ramp_ = AddDeviceClass("Ramp");
    ClassVar<model::TParameter>(ramp_, "PL", "A: double := 1.0;");
    s_ = ClassVar<model::TOutput>(ramp_, "OL", "s: double := 0.0;");
    amp_ = AddDeviceClass("Amp2");
    inp_ = ClassVar<model::TInput>(amp_, "IL", "inp: double;");
    outp_ = ClassVar<model::TOutput>(amp_, "OL", "outp: double;");
    g1_ = AddInstance(amp_, "g1", gain_);
    g2_ = AddInstance(amp_, "g2", gain_);
    AddLink(amp_, "L1", core::NilObjId, inp_, g1_, u_);
    AddLink(amp_, "L2", g1_, y_, g2_, u_);
    AddLink(amp_, "L3", g2_, y_, core::NilObjId, outp_);
    const TObjId tb = db_.PrjH->RootClass;
    const TObjId src = AddInstance(tb, "src", ramp_);
    const TObjId amp = AddInstance(tb, "amp", amp_);
    AddLink(tb, "W1", src, s_, amp, inp_);
  }
  // Sample 2 whole: Ramp's state and both classes' behaviours and main charts, the gains' actual
  // parameters and the source's.
  void CompleteChain() {
    x_ = ClassVar<model::TState>(ramp_, "SL", "x: double := 0.0;");
    SetComment(gain_, "static gain y = K*u");
    SetComment(ramp_, "ramp source s = A*t, through an algebraic equation");
    SetComment(amp_, "two gains in series");
    const TObjId calc = AddBehaviour(gain_, {"continuous behavior class Calc is", "body",
                                             "  y = K*u;", "end Calc;"});
    const TObjId gen = AddBehaviour(ramp_, {"continuous behavior class Gen is", "body",
                                            "  d( x )/dt = A;", "  0 = s - x;", "  find s;",
                                            "end Gen;"});
    for (const auto& [cls, b] : {std::pair{gain_, calc}, std::pair{ramp_, gen}}) {
      const TObjId chart = AddMainChart(cls, {"Running"}, {"Start"});
      SetNode(chart, "Running", b, 40, 40, 20, 62, 10, 3);
      SetTransition(cls, chart, "Start", InitNode(chart),
                    Item(*Load<model::TBChart>(chart)->NL, "Running"));
    }
    AddActual(g1_, Item(*Class(gain_)->PL, "K"), "2.0");
    AddActual(g2_, Item(*Class(gain_)->PL, "K"), "3.0");
    auto str = Load<model::TDevStr>(Class(db_.PrjH->RootClass)->Structure);
    AddActual(Item(*str->LS, "src"), Item(*Class(ramp_)->PL, "A"), "0.5");
  }
  TObjId gain_ = core::NilObjId, ramp_ = core::NilObjId, amp_ = core::NilObjId,
         u_ = core::NilObjId, y_ = core::NilObjId, s_ = core::NilObjId, inp_ = core::NilObjId,
         outp_ = core::NilObjId, g1_ = core::NilObjId, g2_ = core::NilObjId,
         x_ = core::NilObjId;

  // Runs the generator on the project into its folder; the exception it ended with, or empty.
  std::string Generate() {
    db_.SetDependence(true);
    model::TRestrictBuiltinsScope builtins(false);
    try {
      generator::TDelphiGen gen(db_, options_, dir_.Path(), cancel_);
      if (grouping_) gen.SetUnitGrouping(grouping_->first, grouping_->second);
      gen.Execute();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // The golden file `name` of the test folder.
  static std::string Golden(const std::string& name) {
    std::ifstream in(std::string(QX_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
  // When set, the class units are grouped above `first` units, `second` classes to a unit.
  std::optional<std::pair<std::size_t, std::size_t>> grouping_;
  TObjId ball_ = core::NilObjId;
  TObjId k_ = core::NilObjId;
};

}  // namespace qxtest
