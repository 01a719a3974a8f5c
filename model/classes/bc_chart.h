// The working class of a behaviour chart through which a device class deletes and checks its
// charts: the chart loaded with the chart of the same name in the superclass, the deletion of
// everything the chart owns below its record, and the chart check. Model layer (the editors'
// chart class, built here so that the class operations can use it).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/qxbase.h"
#include "model/database/qx_bchart.h"
#include "model/report/ide_type.h"

namespace model {

class TideBChart : public TqxBChart {
 public:
  // SuperChart empty.
  explicit TideBChart(core::TQXBase* base) : TqxBChart(base) {}

  // The chart of the id set; then, when the owning class has a superclass, that class's chart
  // of the same name as SuperChart (empty when none), loaded the same way, so the chain reaches
  // the oldest ancestor that has a chart of the name. A main chart's super chart is the
  // superclass's main chart whatever its name. A class met a second time on the way up (a
  // superclass chain stored in a circle) ends the chain there. A new Load replaces SuperChart.
  void Load() override;
  // Deletes what the chart owns below its record, walking its lists as loaded: per node the
  // statement parts of its entry and exit actions, then their items; per transition the
  // statement parts of its actions, then the items of its actions and of its second list; the
  // nodes and the transitions with their records; per local function its parts, then the local
  // functions; the local variables. The chart record stays. CheckContents runs first, so that a
  // refused delete leaves everything in place.
  void DeleteContents();
  // DeleteContents, then the chart's record with its members.
  void Delete() override;
  // Every statement list the chart holds (actions of nodes and transitions, bodies of local
  // functions) through TideStatement::CheckListParts; nothing is changed.
  void CheckContents();
  // The check-function form (ide_type.h), with the chart's scope current: local initial values
  // and their cycle, local functions, then per node its name (a node declared anew, not as a
  // redefinition, under the name of a node of the charts it extends is "Identifier redeclared:
  // <name>"; the same for transitions), its entry and exit actions and its
  // do-behaviour (which must be a continuous behaviour or a chart), and per transition its name,
  // its ends (nodes), its guard and "when" condition (Boolean), its "after" delay (a number) and
  // its actions (with the signal's parameters in scope); the texts are kTransitionMessages. A node
  // or transition with faults adds one node of its own under the chart's. Never raises.
  bool Check(TErrorList& errors);

  // The number of charts in the super-chart chain above this one.
  int SuperChartDepth() const;

  core::TQXBPtr<TideBChart> SuperChart;  // the superclass's chart of this name; empty when none

 protected:
  ~TideBChart() override = default;

 private:
  // Load with the classes already met below this chart (base and id of each).
  void LoadChain(std::vector<std::pair<const core::TQXBase*, core::TObjId>>& met);
};

// The texts of the transition check, by the index the check gives them (0 unused, 4 empty).
inline constexpr std::string_view kTransitionMessages[] = {
    "",
    "Illegal initial node",
    "Illegal final node",
    "Invalid GUARD predicate",
    "",
    "Expression for WHEN condition must have the boolean type",
    "Expression for AFTER condition must have a real type",
    "Invalid WHEN predicate",
    "Invalid AFTER predicate",
    "Expression for GUARD condition must have the boolean type",
};
// A node's do-behaviour that is missing or no behaviour.
inline constexpr std::string_view kNoLocalBehavior = "Local behavior does not exist";
// A chart that a node runs while it has no initial node (of its own or from the chart it
// extends): nothing in it runs, and what it would compute keeps its value while the node is
// current.
std::string NoInitialNodeMessage(const std::string& chart);

class tQXP;

// A likely mistake that the check lets pass; Check up warns of it.
struct TChartWarning {
  core::TObjId Id = core::NilObjId;  // the transition, the chart, the equation or the function
  std::string Kind = "Chart";        // what Where names: "Chart", "Continuous behavior", "Function"
  std::string Where;                 // "<class>.<chart>", "<class>.<behaviour>", "[<class>.]<function>"
  std::string Text;                  // what is likely wrong, in the modeller's words
};

// The likely mistakes in the charts of the project's classes (own and inherited nodes and
// transitions taken together), class by class in the class list's order, main chart first:
// a transition whose "after" delay is negative (a number, or an expression of constants and
// parameters at their declared values: it fires at once), and a chart whose initial node no
// transition leaves while it has other nodes (they are never reached).
std::vector<TChartWarning> FindChartWarnings(tQXP& base);

// The charts' likely mistakes (FindChartWarnings), then those of the formulas and functions:
// a formula of an integer variable whose value, computed from constants and parameters alone,
// does not fit the variable (it would wrap), and a function that calls itself on every path
// through its body (it never returns): the project's functions, then class by class its
// functions, its behaviours' local functions and its formulas.
std::vector<TChartWarning> FindLikelyMistakes(tQXP& base);

}  // namespace model
