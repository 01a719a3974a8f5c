// Formula analysis: which formulas (a variable and the expression defining it) depend on which,
// closed transitively, and the cycle among them when there is one; also the variables an
// expression refers to. Model layer (unit ide_anal). The analyser owns its formulas; each formula
// holds its variable and, when given one, a reference of its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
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

// One byte per formula of the analyser (index = position in its list): 1 where the formula
// depends on that one.
using TDependVector = std::vector<std::uint8_t>;

// The user functions whose bodies are being walked (base and id), so that a function calling
// itself, directly or through others, is entered once.
using TFunctionWalk = std::set<std::pair<const core::TQXBase*, core::TObjId>>;

// Where a formula stands in the depth-first search.
enum class TFormulaState : std::uint8_t {
  NotVisited = 0,  // not reached yet
  Visiting = 1,    // on the current path
  Done = 2,        // its closure is complete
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

  // Vector := one zero byte per formula of `formulas`, then the marks of the defining expression
  // (loaded by ExprId through the owner's base; nothing for a nil id or one that does not load).
  void BuildDependencies(const TFormulaList& formulas);
  // The depth-first visit with the closure; false when a cycle was met, with the owners on it
  // appended to `cycle` as the search unwinds.
  bool Visit(const TFormulaList& formulas, std::vector<core::TQXBObj*>& cycle);
  // Byte j of `dest` := 1 where byte j of `dest` or of `src` is set, j = 0 .. lastIndex.
  static void MergeVectors(std::int32_t lastIndex, TDependVector& dest, const TDependVector& src);

  // Marks in `vector` the formulas that `expr` depends on (nothing for null). A call of a user
  // function walks its body once per walk (`walking`).
  static void MarkExprDependencies(const core::TExpression* expr, const TFormulaList& formulas,
                                   TDependVector& vector);
  static void MarkExprDependencies(const core::TExpression* expr, const TFormulaList& formulas,
                                   TDependVector& vector, TFunctionWalk& walking);
  // The same for each statement of a stored statement list, in order.
  static void MarkStmDependencies(const core::TqxbList& stms, const TFormulaList& formulas,
                                  TDependVector& vector);
  static void MarkStmDependencies(const core::TqxbList& stms, const TFormulaList& formulas,
                                  TDependVector& vector, TFunctionWalk& walking);

  core::TObjId VarId = core::NilObjId;   // the variable the formula defines
  core::TObjId ExprId = core::NilObjId;  // the defining expression; nil: depends on nothing
  core::TQXBObj* Owner = nullptr;        // the element the formula comes from; may be null
  core::TQXBObj* Var() const { return varObj_; }  // the loaded variable; may be null
  TDependVector Vector;                              // made by BuildDependencies; empty before
  std::int32_t Level = 0;  // working value of the source generator's ordering
  TFormulaState State = TFormulaState::NotVisited;  // see TFormulaState
  std::int32_t VectorLen() const { return static_cast<std::int32_t>(Vector.size()); }
  bool HasVector() const { return built_; }

 private:
  core::TQXBPtr<core::TQXBObj> heldOwner_;  // the owner's reference when the formula holds one
  core::TQXBPtr<core::TQXBObj> var_;        // the loaded variable; one reference
  core::TQXBObj* varObj_ = nullptr;         // var_, or the owner when it is the variable itself
  bool built_ = false;                      // BuildDependencies has run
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

  // True when the formulas form no cycle; then every Vector holds its transitive dependencies.
  // False otherwise, with `cycle` (emptied first) holding the owners met on the cycle: the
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

  const TFormulaList& Formulas() const { return formulas_; }
  bool Acyclic() const { return acyclic_; }

 private:
  TFormulaList formulas_;  // in the order added; owned
  bool acyclic_ = false;   // the result of the last Analyse
};

}  // namespace model
