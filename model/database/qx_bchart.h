// Behaviour-chart lookup: nodes and transitions found by name in a chart, in the chart it extends,
// or both, up the superclass chain; the chart a chart extends; the own nodes and transitions that
// declare again a name the extended charts give. Model layer.
#pragma once

#include <string>
#include <vector>

#include "model/records/qxp.h"

namespace model {

class TqxBChartNode : public TBChartNode {
 public:
  explicit TqxBChartNode(core::TQXBase* base) : TBChartNode(base) {}
};

class TqxTransition : public TTransition {
 public:
  explicit TqxTransition(core::TQXBase* base) : TTransition(base) {}
};

// Modes of FindNode and FindTransition: 0 own ones only; 1 only the parent chart and its
// ancestors; 4 own ones first, then the parent chain. Any other value behaves as 0. Names are
// compared exactly.
class TqxBChart : public TBChart {
 public:
  explicit TqxBChart(core::TQXBase* base) : TBChart(base) {}

  // A node found in the main chart of a class of another base (a library superclass) comes back
  // with the id under which this chart's base refers to it (an external reference); for the node
  // named "Init" that is SysLibInitNodeId. Empty when not found.
  core::TQXBPtr<TqxBChartNode> FindNode(const std::string& name, std::uint8_t mode);
  core::TQXBPtr<TqxTransition> FindTransition(const std::string& name, std::uint8_t mode);
  // Not a main chart: the chart named by Ancestor. A main chart: the main chart of the owner
  // class's parent class, loaded in that class's base. Empty when none.
  core::TQXBPtr<TqxBChart> GetParentChart();
  // The id under which this chart's base refers to the node "Init" of the main chart of "CDevice"
  // in "SysLib". The base must be a library-aware model base (std::bad_cast otherwise);
  // TideException when the system library cannot be found.
  core::TObjId SysLibInitNodeId();

 private:
  // FindNode without the change of id; `chartId` := the chart (of the node's base) holding it.
  core::TQXBPtr<TqxBChartNode> LookupNode(const std::string& name, std::uint8_t mode,
                                          core::TObjId& chartId);
};

// A node or transition of a chart declared anew (Attr 0, no redefinition) under a name that a
// chart it extends already gives to an element of the same kind: the language text refuses it as
// a redeclaration.
struct TChartRedeclaration {
  core::TObjId Id = core::NilObjId;  // the chart's own node or transition
  std::string Kind;                  // "node" or "transition"
  std::string Name;                  // the name both declare
};

// The own nodes, then the own transitions, of `chart` in list order that redeclare a name of
// `inherited` or of a chart it extends (nodes against nodes, transitions against transitions).
// `inherited` is empty: none. A chain of charts that comes back on itself is walked once. Raises
// when a chart of the chain cannot be read.
std::vector<TChartRedeclaration> FindChartRedeclarations(TBChart& chart,
                                                         core::TQXBPtr<TqxBChart> inherited);

}  // namespace model
