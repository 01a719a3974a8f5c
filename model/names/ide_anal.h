// Formula analysis: which formulas (a variable and the expression defining it) read which, the
// closure of that on demand, and the cycle among them when there is one; also the variables an
// expression refers to. Model layer (unit ide_anal). The analyser owns its formulas; each formula
// holds its variable and, when given one, a reference of its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "model/database/qx_var.h"
#include "model/records/qxp.h"

namespace model {

class TFormula;

// The formulas of one analyser, in the order added; owned.
using TFormulaList = std::vector<std::unique_ptr<TFormula>>;

// Positions of formulas in their analyser's list; ascending and each once where a formula holds
// them.
using TFormulaIndexes = std::vector<std::int32_t>;

class TFormulaLookup;

// The user functions whose bodies are being walked (base and id), so that a function calling
// itself, directly or through others, is entered once.
using TFunctionWalk = std::set<std::pair<const core::TQXBase*, core::TObjId>>;

// Where a formula stands in the depth-first search.
enum class TFormulaState : std::uint8_t {
  NotVisited = 0,  // not reached yet
  Visiting = 1,    // on the current path
  Done = 2,        // all it reads is finished
};

// One formula: the variable it defines and its defining expression.
class TFormula {
 public:
  // Owner is borrowed (the caller keeps it alive while the formula lives); Var is loaded by
  // `varId` from the owner's base (empty when it does not load).
  TFormula(core::TQXBObj* owner, core::TObjId varId, core::TObjId exprId);
  // The same, holding the reference `owner` comes with until the formula ends.
  TFormula(core::TQXBPtr<core::TQXBObj> owner, core::TObjId varId, core::TObjId exprId);
  TFormula(const TFormula&) = delete;
  TFormula& operator=(const TFormula&) = delete;

  // Deps := the formulas (positions in the analyser's list) that the defining expression reads,
  // directly or through the user functions it calls (loaded by ExprId through the owner's base;
  // nothing for a nil id or one that does not load).
  void BuildDependencies(const TFormulaLookup& lookup);

  // Adds to `deps` the formulas that `expr` reads (nothing for null). A call of a user function
  // walks its body once per walk (`walking`). `deps` may hold a formula more than once.
  static void MarkExprDependencies(const core::TExpression* expr, const TFormulaLookup& lookup,
                                   TFormulaIndexes& deps, TFunctionWalk& walking);
  // The same for each statement of a stored statement list, in order.
  static void MarkStmDependencies(const core::TqxbList& stms, const TFormulaLookup& lookup,
                                  TFormulaIndexes& deps, TFunctionWalk& walking);

  core::TObjId VarId = core::NilObjId;   // the variable the formula defines
  core::TObjId ExprId = core::NilObjId;  // the defining expression; nil: depends on nothing
  core::TQXBObj* Owner = nullptr;        // the element the formula comes from; may be null
  core::TQXBObj* Var() const { return varObj_; }  // the loaded variable; may be null
  TFormulaIndexes Deps;  // the formulas this one reads directly; made by BuildDependencies
  std::int32_t Level = 0;  // working value of the source generator's ordering
  TFormulaState State = TFormulaState::NotVisited;  // see TFormulaState

 private:
  core::TQXBPtr<core::TQXBObj> heldOwner_;  // the owner's reference when the formula holds one
  core::TQXBPtr<core::TQXBObj> var_;        // the loaded variable; one reference
  core::TQXBObj* varObj_ = nullptr;         // var_, or the owner when it is the variable itself
};

// The analyser: made, filled, analysed once, freed.
class TFormulaAnalyser {
 public:
  TFormulaAnalyser() = default;
  // One formula per item of `equations` that is a TEquation (LeftPart the variable, RightPart the
  // expression, the equation the owner, borrowed), in list order.
  explicit TFormulaAnalyser(const TObjList& equations);
  TFormulaAnalyser(const TFormulaAnalyser&) = delete;
  TFormulaAnalyser& operator=(const TFormulaAnalyser&) = delete;

  // Appends a formula (owner borrowed, or held with its reference).
  TFormula& AddFormula(core::TQXBObj* owner, core::TObjId varId, core::TObjId exprId);
  TFormula& AddFormula(core::TQXBPtr<core::TQXBObj> owner, core::TObjId varId, core::TObjId exprId);

  // Builds every formula's Deps and searches them depth first, formulas in list order and each
  // formula's Deps ascending. True when the formulas form no cycle; then PostOrder lists every
  // formula after all it reads. False otherwise, with `cycle` (emptied first) holding the owners met on the cycle: the
  // formula at which the path closed, then the path back to where the search started (x -> y ->
  // z -> x starting at x: x, z, y, x; a formula depending on itself: its owner once). The items
  // are the owners themselves, borrowed from the formulas.
  bool Analyse(std::vector<core::TQXBObj*>& cycle);
  // The owners on a cycle that Analyse reported, each once in the order reported (x, z, y for
  // the report x, z, y, x): the closing repetition and the path that led into the cycle from
  // outside it are left out. This is what the checks name.
  static std::vector<core::TQXBObj*> CycleMembers(const std::vector<core::TQXBObj*>& cycle);

  // A new list of the variables `expr` refers to, each once (loaded; the caller frees them).
  static TObjList ExprVariables(const core::TExpression* expr);

  // The formulas that formula `i` reads, directly or through others, ascending (itself only when
  // it lies on a cycle). Needs Deps, which Analyse builds.
  TFormulaIndexes Closure(std::size_t i) const;

  const TFormulaList& Formulas() const { return formulas_; }
  bool Acyclic() const { return acyclic_; }
  // Every formula after all it reads, as the last successful Analyse finished them.
  const TFormulaIndexes& PostOrder() const { return postOrder_; }

 private:
  TFormulaList formulas_;       // in the order added; owned
  bool acyclic_ = false;        // the result of the last Analyse
  TFormulaIndexes postOrder_;   // made by Analyse; complete when acyclic_
};

// Which formulas define a variable, found in constant time: the analysis of a class of tens of
// thousands of formulas reads each reference once.
class TFormulaLookup {
 public:
  explicit TFormulaLookup(const TFormulaList& formulas);
  // Adds the formulas defining the variable `node` (a variable reference or an indexed variable)
  // refers to.
  void AddDefiners(const core::TExpression& node, TFormulaIndexes& deps) const;
  // Adds the formulas defining the variable of `base` with id `id` (a case statement's selector).
  void AddDefinersOf(const core::TQXBase* base, core::TObjId id, TFormulaIndexes& deps) const;

 private:
  const TFormulaList& formulas_;
  // Formulas whose variable has an object id, by that id; those whose variable has none (made in
  // memory), by the variable itself.
  std::unordered_map<core::TObjId, TFormulaIndexes> byId_;
  std::unordered_map<const core::TQXBObj*, TFormulaIndexes> byObject_;
};

}  // namespace model
