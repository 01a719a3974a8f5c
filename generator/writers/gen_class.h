// The class unit writer: one Pascal unit "u_<class>.pas" per device class, with the class, its
// phase variables, instances and links, its routines, one class per behaviour chart and per
// continuous behaviour, the constructor, VarInit, the destructor and the icon code.
// The writer stands in files of one part each: gen_class.cpp the unit as a whole and the
// generator's step, gen_class_vars.cpp the phase variables, gen_class_struct.cpp the constructor
// and the local structure, gen_class_chart.cpp the behaviour charts and the routines,
// gen_class_cont.cpp the continuous behaviours; what they share is in gen_class_util.h.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/lang/qx_vt.h"
#include "core/util/qx_txtwr.h"
#include "generator/core/gen_order.h"
#include "generator/core/gen_pes.h"
#include "generator/core/gen_varproc.h"
#include "generator/writers/dph_gen.h"
#include "model/database/qx_var.h"
#include "model/records/qxp.h"

namespace generator {

// The text of an initial value `text` of expression type `type` given to a double variable: an
// integer literal (signed or not) gets ".0E0", any other integer-typed text is converted
// explicitly as "1.0*(" text ")"; a text of another type stays.
std::string DoubleInitText(const std::string& text, core::TExpType type);

// The Pascal text of real expression `id`, a value the constructor computes as the model is built
// (an actual parameter, an initial value), as a double made without a variant: the four
// operators in double arithmetic, the real variables read from their slots, the built-ins that
// compute on doubles called on doubles. Empty when some part of it is no such thing (an integer
// variable, a routine, an element of an array): the value then keeps its variant text. The
// identifier map must be in its value mode.
std::string SetUpRealText(core::TQXBase* base, core::TObjId id);

// A class box: the class's own, or (`TideDevClass.InheritBoxInfo`) when it has no height or no
// width, its parent's box completed the same way, up the chain. Nothing is stored.
struct TBoxInfo {
  std::int32_t Top = 0, Left = 0, Height = 0, Width = 0;
};
TBoxInfo InheritBoxInfo(model::TDevClass& cls);

// A transition's source and target, those it does not set taken from its ancestors as far up as
// they are set (`TqxTransition.HasEndpoints` when both come back set).
struct TTransitionEnds {
  core::TObjId Source = core::NilObjId;
  core::TObjId Target = core::NilObjId;
  bool Both() const { return !core::IsNilObjId(Source) && !core::IsNilObjId(Target); }
};
TTransitionEnds TransitionEnds(model::TTransition& tr);

// A local structure of more than kStructurePiece instances and links is built by methods
// "_LocStr1", "_LocStr2", ... of that many items each (in the order instances, links), called by
// the constructor; StructurePieces is their number (0: the constructor builds it all itself).
inline constexpr std::size_t kStructurePiece = 100;
std::size_t StructurePieces(std::size_t items);
std::string StructurePieceName(std::size_t k);

class TClassUnitWriter {
 public:
  TClassUnitWriter(TDelphiGen& gen, model::TDevClass& cls, std::int32_t classIndex);
  // The unit's text into `w` (not committed).
  void Write(core::TTextWriter& w);

 private:
  void WriteVarDecl(model::TPhaseVar& var, core::TTextWriter& w);
  void WriteVarCreation(const std::string& prefix, const std::vector<TObjPtr>& vars,
                        bool forBehaviour, core::TTextWriter& w,
                        const std::vector<TObjPtr>& ordered);
  void WriteConstructor(core::TTextWriter& w, std::vector<std::string>& varInitLines);
  void WriteInstance(model::TDevInst& inst, core::TTextWriter& w);
  void WriteLink(model::TLink& link, core::TTextWriter& w);
  // The test bench's structure is written as a text the run-time's BuildStructure reads, so that
  // the unit grows with the classes, not the instances: when nothing in it is inherited.
  bool StructureAsTables(const std::vector<TObjPtr>& instances, const std::vector<TObjPtr>& links);
  // The instances of a structure written as text that its class's code can name, each kept in
  // a field: the first instance of each class, when the class has behaviours, charts or
  // routines (a port of a part is named through the first instance of the part's class).
  std::vector<core::TObjId> NamedParts(const std::vector<TObjPtr>& instances);
  // The items of the structure's text giving `inst`'s actual parameters ("" for a value that is
  // not a constant) and the statements giving them by code; true when code must give them.
  bool ActualParameters(model::TDevInst& inst, std::vector<std::string>& items,
                        std::vector<std::string>& code);
  // What ActualParameters gives of one instance.
  struct TActuals {
    bool byCode = false;
    std::vector<std::string> items, code;
  };
  // The statements giving the actual parameters of instance `Instance` by code.
  struct TRedefinition {
    int Instance;                    // the instance's number in the structure's text, from 0
    std::vector<std::string> Lines;  // the emParam.Redefine statements, in the parameters' order
  };
  // The makers and the structure's text (before the constructor), and the actual parameters
  // that are not constants, which the routine _Redef gives (after it).
  void WriteStructureTables(const std::vector<TObjPtr>& instances,
                            const std::vector<TObjPtr>& links, core::TTextWriter& w,
                            std::vector<TRedefinition>& redefBody);
  void WriteRedefinitions(const std::vector<TRedefinition>& redef, core::TTextWriter& w);
  void WriteIndependence(std::vector<std::string>& lines);
  // The headers of the routines of `funs` (an external one's kept in `externals`), their bodies
  // (class prefix `prefix`) appended to `bodies`, each after an empty line.
  void WriteRoutines(core::TqxbList& funs, const std::string& prefix, core::TVarProcessor& vp,
                     core::TTextWriter& w, std::vector<std::string>& externals,
                     std::vector<std::string>& bodies);
  std::string ChartIdent(model::TBChart& chart);
  std::string ChartBase(model::TBChart& chart);
  // The device method that creates a further chart for a node doing it: "_New" and the name of
  // the chart the chain of extensions starts from; virtual where that chart is declared, and
  // overridden by every class that extends it.
  std::string ChartMaker(model::TBChart& chart);
  // The main chart class of the nearest generated ancestor that has a main chart; empty for none.
  std::string InheritedMainChartClass();
  // The main chart class the constructor creates: the class's own, else the inherited one.
  std::string MainChartClass();
  // The interval form (gen_interval.h) of a watched function of a condition.
  struct TCrossingBound {
    std::string Result;               // the TIv expression
    std::vector<std::string> Locals;  // the lines of the nested functions it calls
  };
  // The bound of `left` minus `right` (`right` null: `left` alone) in the scope of the chart
  // being written; empty when it cannot be bounded (the run samples it). With `formulas`, a read
  // of a variable that a formula of the continuous behaviours of the class (or of a class it
  // extends) computes goes through
  // a nested function that bounds that formula while its behaviour is the device's active one
  // (FormulaBound); without, its presence is the same and no behaviour is named (the charts'
  // declarations come before the behaviours are named).
  std::optional<TCrossingBound> CrossingBound(const core::TExpression* left,
                                              const core::TExpression* right, bool formulas);
  // The name of the interval twin of `fun` where the code being written calls it: a project
  // function's in common.pas, or that of a routine of a class (TDelphiGen::HasRoutineTwin), its
  // own name there and "_iv", when it is declared where `where` allows; empty for none.
  enum class TTwinsOf { All, ClassAndCharts, Class };
  std::string TwinName(model::TFunction& fun, TTwinsOf where);
  // The bound of a read of `var` when only actions write it (TDelphiGen::HeldBetweenActions):
  // its value at the time of the bound, which holds throughout a step; empty for any other.
  std::string HeldBound(model::TPhaseVar& var);
  // The name of the nested function bounding `var` through the formulas that compute it, its
  // lines added to `locals` once; empty when no formula of the behaviours of the class or of a
  // class it extends computes it (the read is IvVar). `depth` counts formulas reading formulas.
  std::string FormulaBound(model::TPhaseVar& var, std::vector<std::string>& locals,
                           std::vector<core::TObjId>& open, int depth);
  // A formula of the continuous behaviours of the class or of a class it extends, for
  // FormulaBound.
  struct TFormulaSource {
    model::TCFunction* cf;                   // its behaviour (held by formulaBehaviours_)
    core::TObjId rightPart;                  // the stored expression of its right part
    const std::vector<core::TObjId>* locals;  // the behaviour's own variables
    bool inherited;                          // the behaviour is of a class the class extends
  };
  void WriteBChartDecl(model::TBChart& chart, core::TTextWriter& w);
  bool MainStartsElsewhere(model::TBChart& chart);
  void WriteBChartBody(model::TBChart& chart, core::TTextWriter& w);
  void WriteLocalDecls(model::TBehavior& b, core::TVarProcessor& vp, core::TTextWriter& w,
                       std::vector<std::string>& forwards, std::vector<std::string>& scratch);
  void WriteLocalVarCreation(model::TBehavior& b, core::TTextWriter& w);
  // The class function _New of a chart or continuous class cls: how the run-time creates it
  // as a node's do-behaviour.
  void WriteNew(const std::string& cls, core::TTextWriter& w);
  void WriteLocalVarDestruction(model::TBehavior& b, core::TTextWriter& w);
  void WriteTransitionPoints(model::TTransition& tr, const std::string& name,
                             core::TTextWriter& w);
  // The routine of a chart's actions `stms`; in a model generated with its texts, each
  // statement first tells the run-time its text as written (ActionText), for the message of a
  // failure in it.
  void WriteActionRoutine(TgenBehavVarProc& vp, const std::string& header,
                          const std::string& endName, core::TqxbList& stms,
                          const std::string& signalLine, core::TTextWriter& w);
  // A right part rendered once: its text, the nested functions it needs, its type.
  struct TRenderedRightPart {
    std::string text;
    std::vector<std::string> functions;
    std::vector<core::TExpression::TPartFunction> parts;
    core::TExpType type = core::TExpType::nullET;
  };
  // The right parts of a continuous behaviour, rendered when its declaration is written, with
  // the references to the values of the variables they read (name, what it is set to): the
  // behaviour reads those values through references of its own rather than through its device
  // and the variable objects.
  struct TRenderedBehaviour {
    std::map<core::TObjId, TRenderedRightPart> rightParts;
    std::vector<std::pair<std::string, std::string>> references;
    // The name of each reference by what it is set to: a behaviour of tens of thousands of
    // equations finds a reference it already has at once.
    std::unordered_map<std::string, std::string> referenceBySource;
    // The formulas that read link-end inputs (InOutFormulas), once worked out.
    std::optional<std::vector<TDependence>> inOut;
  };
  // `eq`'s right part; with `b`, reading the values of the device's variables through b's
  // references (which it gains as needed).
  TRenderedRightPart RenderRightPart(model::TEquation& eq, TRenderedBehaviour* b);
  void WriteCBehaviourDecl(model::TCFunction& cf, core::TTextWriter& w);
  void WriteCBehaviourBody(model::TCFunction& cf, core::TTextWriter& w);
  void WriteFormula(model::TEquation& eq, std::vector<std::string>& lines);
  // The formulas among `formulas` (those of `cf`) that read link-end inputs (InOutDependencies),
  // worked out once for the behaviour's declaration and body.
  const std::vector<TDependence>& InOutFormulas(model::TCFunction& cf,
                                                const std::vector<model::TEquation*>& formulas);
  // `eq`'s right part computes in double arithmetic (see RenderRightPart); read once a unit.
  bool RealRightPart(model::TEquation& eq);
  // Its Pascal result type: "double" or "variant".
  std::string RightPartType(model::TEquation& eq) { return RealRightPart(eq) ? "double" : "variant"; }

  // The scope of behaviour `b` of the class, made on first use and kept for the unit: its
  // declaration and its body name the same elements.
  TgenBehavVarProc& BehaviourScope(model::TBehavior& b);
  // The text of `eq` in the modelling language, named through the scope of its own behaviour
  // (BehaviourScope of `cf` when it belongs to it).
  std::string EquationText(model::TEquation& eq, model::TCFunction& cf);

  std::string Name(core::TQXBObj* obj) { return set_.GetName(obj); }
  std::string ValueText(core::TQXBase* base, core::TObjId id, std::vector<std::string>* pre,
                        core::TExpType* type = nullptr);

  TDelphiGen& gen_;
  TProjectElementsSet& set_;
  core::TQXBPtr<model::TqxDevClass> cls_;
  std::int32_t classIndex_;
  bool tables_ = false;
  std::vector<core::TObjId> namedParts_;  // see NamedParts
  // The actual parameters of the instances of a structure written as text, by instance: taken
  // once, as the declarations are written, and used again by the structure's text.
  std::map<core::TObjId, TActuals> actuals_;
  // Which of the makers _DC and the structure's text _DS are empty (and passed as "[]").
  std::array<bool, 2> tableEmpty_{};
  std::string ci_;  // the class identifier
  std::string pi_;  // the parent identifier; empty without a generated parent
  std::vector<std::string> enumLiteralLines_;
  std::vector<std::string> scratch_;  // the routine bodies ("class.tmp")
  // The class's constants in the order of their initial values, ordered once for the unit: the
  // declarations ask whether there are any, the constructor initialises them in this order.
  std::vector<TObjPtr> constants_;
  // The scratch text of each behaviour (its "<CH>.tmp"), in declaration order.
  std::vector<std::vector<std::string>> behaviourScratch_;
  // The continuous behaviours' rendered right parts, by behaviour id.
  std::map<core::TObjId, TRenderedBehaviour> rendered_;
  std::size_t nextScratch_ = 0;
  // The formulas of the continuous behaviours of the class and of the classes it extends by the
  // id of the variable each computes, gathered once a unit on first use (FormulaBound), and the
  // behaviours they belong to with their own variables.
  std::optional<std::unordered_map<core::TObjId, std::vector<TFormulaSource>>> formulas_;
  std::vector<core::TQXBPtr<model::TCFunction>> formulaBehaviours_;
  std::map<core::TObjId, std::vector<core::TObjId>> behaviourLocals_;
  // RealRightPart of each equation asked, by equation id.
  std::map<core::TObjId, bool> realRightParts_;
  // The scopes of the behaviours, by behaviour id (BehaviourScope).
  std::map<core::TObjId, std::unique_ptr<TgenBehavVarProc>> behaviourScopes_;
};

}  // namespace generator
