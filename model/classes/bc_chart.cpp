// The working class of a behaviour chart: load with the superclass's chart, deletion of the
// chart's contents, and the chart check.
#include "model/classes/bc_chart.h"

#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "model/database/qx_names.h"
#include "model/functions/cb_obj.h"
#include "model/functions/fun_impl.h"
#include "model/functions/qx_fun.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"

namespace model {

using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBPtr;
using fun_impl::LoadAs;

void TideBChart::Load() {
  SuperChart = nullptr;
  TqxBChart::Load();
  if (core::IsNilObjId(Owner)) return;
  auto cls = fun_impl::LoadClass(*Base(), Owner);
  if (!cls || core::IsNilObjId(cls->Ancestor)) return;
  auto parent = fun_impl::LoadClass(*Base(), cls->Ancestor);  // through a library reference too
  TObjId id = core::NilObjId;
  if (IsMainChartName(Name->Value)) {
    id = parent->mainBC;
  } else if (auto chart = FindNamedItem<TBChart>(*parent->LBC, Name->Value)) {
    id = chart->Id();
  }
  if (core::IsNilObjId(id)) return;
  auto super = core::MakeQXBObj<TBChart>(parent->Base());
  super->SetId(id);
  super->Load();
  SuperChart = std::move(super);
}

void TideBChart::CheckContents() {
  core::TQXBase& base = *Base();
  for (auto& node : fun_impl::LoadItemsNew<TBChartNode>(*NL)) {
    TideStatement::CheckListParts(*node->EntryActions);
    TideStatement::CheckListParts(*node->ExitActions);
  }
  for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*Transitions)) {
    TideStatement::CheckListParts(*tr->Actions);
  }
  for (const TObjId id : fun_impl::ItemIds(*LocalFuns)) {
    if (auto fun = fun_impl::LoadNew<TideAlgFunction>(base, id)) {
      TideStatement::CheckListParts(*fun->Body);
    }
  }
}

// What uses an element goes before the element: the stored expressions of actions, guards and
// events load the variables and functions they name when they are deleted.
void TideBChart::DeleteContents() {
  CheckContents();
  core::TQXBase& base = *Base();
  for (auto& node : fun_impl::LoadItemsNew<TBChartNode>(*NL)) {
    TideStatement::DeleteListParts(*node->EntryActions);
    TideStatement::DeleteListParts(*node->ExitActions);
    node->EntryActions->DeleteAllItems();
    node->ExitActions->DeleteAllItems();
  }
  for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*Transitions)) {
    TideStatement::DeleteListParts(*tr->Actions);
    tr->Actions->DeleteAllItems();
    tr->ReservedList->DeleteAllItems();
  }
  NL->DeleteAllItems();
  Transitions->DeleteAllItems();
  for (const TObjId id : fun_impl::ItemIds(*LocalFuns)) {
    if (auto fun = fun_impl::LoadNew<TideAlgFunction>(base, id)) fun->DeleteParts();
  }
  LocalFuns->DeleteAllItems();
  fun_impl::DeleteVariables(*LocalVars);
}

namespace {

// The stored expression `id` checked in the current scope; its result type in `type`. Empty
// text when it is sound, else the message.
std::string CheckExpression(core::TQXBase& base, TObjId id, TExpType& type) {
  auto e = TExpression::LoadExpression(&base, id);
  if (!e || !e->Check()) return std::string(core::ExpMessages(0));
  type = e->ResultType();
  return {};
}

// The condition `id` of a transition: a Boolean expression.
void CheckCondition(core::TQXBase& base, TObjId id, TErrorInfo& node, bool& result) {
  if (core::IsNilObjId(id)) return;
  TExpType type = TExpType::nullET;
  std::string msg = CheckExpression(base, id, type);
  if (msg.empty() && type != TExpType::booleanET) msg = std::string(StmMessages(4));
  if (!msg.empty()) {
    node.AddChild(id, msg);
    result = false;
  }
}

}  // namespace

bool TideBChart::Check(TErrorList& errors) {
  return RunCheck(Id(), errors, [this](TErrorInfo& node) {
    core::TQXBase& base = *Base();
    auto cls = fun_impl::LoadClass(base, Owner);
    if (!cls) throw TideException("Invalid class");
    TideBehavVarProc vp(*cls, *this);
    core::TVarProcessorScope current(&vp);
    fun_impl::TCheckOnLoadScope checkOnLoad;
    bool result = true;

    // Local initial values and their cycle.
    result = fun_impl::CheckLocalValues(*this, node, true) && result;

    // Local functions.
    for (auto& fun : fun_impl::LoadItemsNew<TideAlgFunction>(*LocalFuns)) {
      fun->SetScope(cls.get(), this);
      result = fun->Check(node.Children) && result;
    }

    // Nodes: their entry and exit actions.
    for (auto& chartNode : fun_impl::LoadItemsNew<TBChartNode>(*NL)) {
      result = RunCheck(chartNode->Id(), node.Children,
                        [&](TErrorInfo& n) {
                          TAlgStmProc stm(&vp);
                          stm.ReturnAllowed = false;
                          bool ok = stm.CheckStatements(*chartNode->EntryActions, n.Children);
                          ok = stm.CheckStatements(*chartNode->ExitActions, n.Children) && ok;
                          return ok;
                        }) &&
               result;
    }

    // Transitions: events, guard and actions.
    for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*Transitions)) {
      result = RunCheck(tr->Id(), node.Children,
                        [&](TErrorInfo& n) {
                          // The signal's parameters are names of the transition's own scope.
                          std::unique_ptr<TideBehavVarProc> signalScope;
                          std::unique_ptr<core::TVarProcessorScope> pushed;
                          if (!core::IsNilObjId(tr->WhenSignal)) {
                            signalScope = std::make_unique<TideBehavVarProc>(*cls, *this);
                            signalScope->AddSignalParams(tr->WhenSignal);
                            pushed = std::make_unique<core::TVarProcessorScope>(signalScope.get());
                          }
                          bool ok = true;
                          CheckCondition(base, tr->Guard, n, ok);
                          CheckCondition(base, tr->When, n, ok);
                          if (!core::IsNilObjId(tr->After)) {
                            TExpType type = TExpType::nullET;
                            std::string msg = CheckExpression(base, tr->After, type);
                            if (msg.empty() && !core::NumberTypes.Contains(type))
                              msg = std::string(StmMessages(16));
                            if (!msg.empty()) {
                              n.AddChild(tr->After, msg);
                              ok = false;
                            }
                          }
                          TAlgStmProc stm(signalScope
                                              ? static_cast<core::TVarProcessor*>(signalScope.get())
                                              : static_cast<core::TVarProcessor*>(&vp));
                          stm.ReturnAllowed = false;
                          ok = stm.CheckStatements(*tr->Actions, n.Children) && ok;
                          return ok;
                        }) &&
               result;
    }
    return result;
  });
}

}  // namespace model
