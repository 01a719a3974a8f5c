// Class transfer between two open model bases (a library into the project when a library class
// is used, the project into a library when a class is exported): a deep copy in which every
// reference is bound again by name in the destination and every expression, statement list,
// function and equation is printed in the source and compiled again in the destination's scope.
// Model layer (unit ide_import). Also the import, export and purge operations of the library-
// aware model base, installed into it when the model library loads.
#pragma once

#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "model/classes/dc_obj.h"
#include "model/database/qxp_base.h"
#include "model/names/qx_var_proc.h"

namespace model {

// The message of the last failed import or export in this thread.
std::string LastTransferError();

// A chart of the destination loaded with the chart of the same name in the parent class, for
// finding nodes and transitions by name.
class TLibBChart : public TBChart {
 public:
  explicit TLibBChart(core::TQXBase* base) : TBChart(base) {}

  // Loads chart `id`; with a parent class given, AncestorChart := the parent's chart of this
  // name, loaded plainly. NodeList and TransitionList: the ancestor's elements, then the own.
  void LoadWithAncestor(core::TObjId id, TideDevClass* parent);
  // The last entry with exactly that name (an own element before an inherited one); empty when
  // none.
  core::TQXBPtr<TBChartNode> FindNodeByName(const std::string& name) const;
  core::TQXBPtr<TTransition> FindTransitionByName(const std::string& name) const;

  std::vector<core::TQXBPtr<TBChartNode>> NodeList;        // owned
  std::vector<core::TQXBPtr<TTransition>> TransitionList;  // owned
  core::TQXBPtr<TLibBChart> AncestorChart;                 // empty when none

 protected:
  ~TLibBChart() override = default;
};

class TLibDevClass : public TideDevClass {
 public:
  explicit TLibDevClass(core::TQXBase* base) : TideDevClass(base) {}

  // Fills this class (inserted and named in a library-aware destination base) from `src` of
  // another base, inside a temporary level of the destination (one already opened by an
  // enclosing import or export is joined). False, with ErrorText, when any step failed: an
  // own level is then discarded.
  bool CopyFrom(TDevClass& src, bool final);

  // The copy steps.
  void CopyVarList(core::TqxbList& src, core::TqxbList& dest);
  core::TQXBPtr<TPhaseVar> CopyVar(TPhaseVar& src);
  void CopyVarValues(core::TqxbList& src, core::TqxbList& dest);
  void CopyFunctions(core::TqxbList& src, core::TqxbList& dest, TBehavior* behavior,
                     TBehavior* srcBehavior);
  void CopyBCharts(core::TqxbList& src);
  core::TQXBPtr<TBChart> CopyBChart(TBChart& src);
  core::TQXBPtr<TBChartNode> CopyNode(TBChartNode& src, const TLibBChart& chart,
                                      TideVarProc& destScope, TideVarProc& srcScope);
  core::TQXBPtr<TTransition> CopyTransition(TTransition& src, const TLibBChart& chart,
                                            TideBehavVarProc& destScope, TideVarProc& srcScope);
  void CopyLocalBehaviors(TBChart& srcChart, TBChart& destChart);
  void CopyContinuousList(core::TqxbList& src);
  core::TQXBPtr<TCFunction> CopyContinuous(TCFunction& src);
  void CopyStructure(TDevClass& src);
  core::TQXBPtr<TDevInst> CopyInstance(TDevInst& src);
  // A link with its ends bound by name, its attributes, and, for a link that redefines an
  // inherited one, the destination's copy of that link as its Ancestor (InheritedLinkId).
  core::TQXBPtr<TLink> CopyLink(TLink& src);
  // The destination's id of the link `srcAncestor` (of the source base) names: the link at the
  // same place in the structure of the copy of the source superclass that holds it. Raises when
  // no superclass holds it.
  core::TObjId InheritedLinkId(core::TObjId srcAncestor);
  void ResolveLinkEnd(core::TObjId srcInst, core::TObjId srcComp, core::TObjId& inst,
                      core::TObjId& comp);
  core::TQXBPtr<TAParameter> CopyActualParam(TideDevClass& destClass, TAParameter& src);
  core::TQXBPtr<TItfInst> CopyItfInst(TideDevClass& destClass, TItfInst& src);

  core::TQXBPtr<TideDevClass> ParentClass;  // the destination-side parent class
  std::string ErrorText;                    // why the last CopyFrom failed

 protected:
  ~TLibDevClass() override = default;

 private:
  TqxlBase& Dest() const;
  // The statements of `src` printed in `srcScope` and compiled into `dest` in `destScope`;
  // a text that does not compile raises with `element` named.
  void CopyStatements(core::TqxbList& src, core::TqxbList& dest, TideVarProc& destScope,
                      TideVarProc& srcScope, const std::string& element);

  core::TQXBase* srcBase_ = nullptr;     // the source base during CopyFrom
  core::TQXBPtr<TqxDevClass> srcClass_;  // the source class during CopyFrom
};

}  // namespace model
