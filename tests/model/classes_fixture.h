// Test support for the workbench classes and class transfer: a builder that makes classes,
// variables, functions, charts with nodes and transitions, continuous behaviours, instances and
// links on any library-aware model base (the project of the fixture or a class library), with
// the modelling language's keyword table current.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/classes/dc_obj.h"
#include "model/functions/cb_obj.h"
#include "model/functions/qxl_fun.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"
#include "tests/model/fun_fixture.h"

namespace qxtest {

class TBuilder {
 public:
  explicit TBuilder(model::TqxlBase& db) : db_(db) {}

  template <class T>
  core::TQXBPtr<T> Load(TObjId id) {
    return core::LoadQXBObj<T>(&db_, id);
  }
  // A class deriving from `ancestor`, or from "CDevice" of "SysLib" for nil.
  TObjId Class(const std::string& name, TObjId ancestor = core::NilObjId) {
    return AddClass(db_, name, core::IsNilObjId(ancestor) ? db_.CDeviceId() : ancestor);
  }
  // A variable of class V declared by `decl` in list `which` of `cls`.
  template <class V>
  TObjId Var(TObjId cls, const std::string& which, const std::string& decl) {
    auto c = Load<model::TqxDevClass>(cls);
    core::TqxbList* list = which == "PL"   ? c->PL.get()
                           : which == "CL" ? c->CL.get()
                           : which == "IL" ? c->IL.get()
                           : which == "OL" ? c->OL.get()
                                           : c->SL.get();
    auto var = core::MakeQXBObj<V>(&db_);
    var->Insert();
    list->AddLastItem(*var);
    model::TideClassVarProc vp(*c);
    core::TStringScaner scanner(0xE000);
    scanner.SetText(decl);
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db_, &scanner);
    parser.ParseVarDeclaration(*var);
    return var->Id();
  }
  // A class function compiled from `lines`.
  TObjId Function(TObjId cls, std::vector<std::string> lines) {
    auto c = Load<model::TqxDevClass>(cls);
    auto fun = core::MakeQXBObj<model::TFunction>(&db_);
    fun->Attr = model::atNewHeader;
    fun->Insert();
    c->Functions->AddLastItem(*fun);
    model::TFunCompiler compiler(c.get(), nullptr, nullptr, fun.get());
    std::string msg;
    EXPECT_EQ(compiler.CompileText(lines, msg), -1) << msg;
    return fun->Id();
  }
  // A chart of `cls`: its main chart when `main`, else one of LBC.
  TObjId Chart(TObjId cls, const std::string& name, bool main) {
    auto c = Load<model::TDevClass>(cls);
    auto chart = core::MakeQXBObj<model::TBChart>(&db_);
    chart->Name->Value = name;
    chart->Owner = cls;
    chart->Insert();
    if (main) {
      c->mainBC = chart->Id();
      c->Store();
    } else {
      c->LBC->AddLastItem(*chart);
    }
    return chart->Id();
  }
  // A node of `chart` with `entry` statements (may be empty).
  TObjId Node(TObjId chart, const std::string& name, const std::string& entry = "",
              TObjId ancestor = core::NilObjId) {
    auto ch = Load<model::TBChart>(chart);
    auto node = core::MakeQXBObj<model::TBChartNode>(&db_);
    node->Name->Value = name;
    node->Ancestor = ancestor;
    node->Insert();
    ch->NL->AddLastItem(*node);
    if (!entry.empty()) CompileInto(ch->Owner, chart, *node->EntryActions, entry);
    return node->Id();
  }
  // A transition of `chart` with an optional guard and actions.
  TObjId Transition(TObjId chart, const std::string& name, TObjId source, TObjId target,
                    const std::string& guard = "", const std::string& actions = "") {
    auto ch = Load<model::TBChart>(chart);
    auto tr = core::MakeQXBObj<model::TTransition>(&db_);
    tr->Name->Value = name;
    tr->Source = source;
    tr->Target = target;
    tr->Insert();
    ch->Transitions->AddLastItem(*tr);
    if (!guard.empty()) {
      auto cls = Load<model::TqxDevClass>(ch->Owner);
      model::TideBehavVarProc vp(*cls, *ch);
      tr->Guard = Expression(guard, &vp);
      tr->Store();
    }
    if (!actions.empty()) CompileInto(ch->Owner, chart, *tr->Actions, actions);
    return tr->Id();
  }
  // A continuous behaviour of `cls` whose text has `body` lines.
  TObjId Continuous(TObjId cls, const std::string& name, const std::vector<std::string>& body,
                    const std::vector<std::string>& decls = {}) {
    auto c = Load<model::TDevClass>(cls);
    auto cf = core::MakeQXBObj<model::TideContinuous>(&db_);
    cf->Name->Value = name;
    cf->Owner = cls;
    cf->Insert();
    c->LCF->AddLastItem(*cf);
    std::vector<std::string> lines{"continuous behavior class " + name + " is"};
    lines.insert(lines.end(), decls.begin(), decls.end());
    lines.push_back("body");
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("end " + name + ";");
    std::string msg;
    EXPECT_EQ(cf->ApplyText(lines, msg), -1) << msg;
    return cf->Id();
  }
  TObjId Instance(TObjId cls, const std::string& name, TObjId of) {
    return AddInstance(db_, cls, name, of);
  }
  // An actual parameter of instance `inst` for parameter `param` with value `value` (empty: a
  // missing value expression).
  TObjId ActualParam(TObjId inst, TObjId param, const std::string& value) {
    auto i = Load<model::TDevInst>(inst);
    auto ap = core::MakeQXBObj<model::TAParameter>(&db_);
    ap->Param = param;
    if (!value.empty()) ap->Value = Expression(value, nullptr);
    ap->Insert();
    i->Params->AddLastItem(*ap);
    return ap->Id();
  }
  // A placement of port `port` on instance `inst`.
  TObjId Placement(TObjId inst, TObjId port) {
    auto i = Load<model::TDevInst>(inst);
    auto p = Load<model::TPhaseVar>(port);
    auto ii = core::MakeQXBObj<model::TItfInst>(&db_);
    ii->Name->Value = p->Name->Value;
    ii->TypeCode = p->TypeCode;
    ii->TypeDef = p->TypeDef;
    ii->ItfComp = port;
    ii->Insert();
    i->Ports->AddLastItem(*ii);
    return ii->Id();
  }
  TObjId Link(TObjId cls, TObjId inst1, TObjId comp1, TObjId inst2, TObjId comp2) {
    auto c = Load<model::TDevClass>(cls);
    auto str = Load<model::TDevStr>(c->Structure);
    auto link = core::MakeQXBObj<model::TLink>(&db_);
    link->Inst1 = inst1;
    link->Comp1 = comp1;
    link->Inst2 = inst2;
    link->Comp2 = comp2;
    link->Insert();
    str->Links->AddLastItem(*link);
    return link->Id();
  }
  // The expression `text` parsed in the scope of `vp` and stored.
  TObjId Expression(const std::string& text, core::TVarProcessor* vp) {
    core::TStringScaner scanner(0xE000);
    scanner.SetText(text);
    core::TVarProcessorScope scope(vp);
    core::TExpProcessor parser(&db_);
    auto e = parser.Parse(scanner, 0);
    EXPECT_TRUE(e) << parser.ErrorText();
    if (!e) return core::NilObjId;
    e->Insert();
    return e->Id();
  }

 private:
  void CompileInto(TObjId cls, TObjId chart, core::TqxbList& list, const std::string& text) {
    auto c = Load<model::TqxDevClass>(cls);
    auto ch = Load<model::TBChart>(chart);
    model::TideBehavVarProc vp(*c, *ch);
    core::TStringScaner scanner(0xE000);
    scanner.SetText(text);
    model::TAlgStmProc proc(&vp);
    proc.ReturnAllowed = false;
    EXPECT_TRUE(proc.Compile(list, scanner)) << proc.ErrorText;
  }

  model::TqxlBase& db_;
};

// The messages of a report node's children, in order.
inline std::vector<std::string> ChildMessages(const model::TErrorInfo& node) {
  std::vector<std::string> out;
  for (const auto& child : node.Children) out.push_back(child->Msg);
  return out;
}

}  // namespace qxtest
