// The working class of a behaviour chart through which a device class deletes and checks its
// charts: the chart loaded with the chart of the same name in the superclass, the deletion of
// everything the chart owns below its record, and the chart check. Model layer (the editors'
// chart class, built here so that the class operations can use it).
#pragma once

#include "core/store/qxbase.h"
#include "model/database/qx_bchart.h"
#include "model/report/ide_type.h"

namespace model {

class TideBChart : public TqxBChart {
 public:
  // SuperChart empty.
  explicit TideBChart(core::TQXBase* base) : TqxBChart(base) {}

  // The chart of the id set; then, when the owning class has a superclass, that class's chart
  // of the same name as SuperChart (empty when none). A new Load replaces SuperChart.
  void Load() override;
  // Deletes what the chart owns below its record, walking its lists as loaded: per node the
  // statement parts of its entry and exit actions, then their items; per transition the
  // statement parts of its actions, then the items of its actions and of its second list; the
  // nodes and the transitions with their records; per local function its parts, then the local
  // functions; the local variables. The chart record stays. CheckContents runs first, so that a
  // refused delete leaves everything in place.
  void DeleteContents();
  // Every statement list the chart holds (actions of nodes and transitions, bodies of local
  // functions) through TideStatement::CheckListParts; nothing is changed.
  void CheckContents();
  // The check-function form (ide_type.h), with the chart's scope current: local initial values
  // and their cycle, local functions, then per node its entry and exit actions and per
  // transition its guard and "when" condition (Boolean), its "after" delay (a number) and its
  // actions (with the signal's parameters in scope). A node or transition with faults adds one
  // node of its own under the chart's. Never raises.
  bool Check(TErrorList& errors);

  core::TQXBPtr<TBChart> SuperChart;  // the superclass's chart of this name; empty when none

 protected:
  ~TideBChart() override = default;
};

}  // namespace model
