// The behaviour chart as its editor works with it: the edited chart loaded with its super charts
// (the charts of the same name up the superclass chain), the element lists built from them, the
// lookups by record and by name, the check of a node's new name, and the texts of the footnotes.
// Editors core (no Qt).
//
// List order: the oldest ancestor's elements first, each chart's own after its super chart's,
// so an override record hides the element of the same name found from the end of the list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/bchart_elems.h"
#include "model/classes/bc_chart.h"

namespace editors {

class TBChartEdit {
 public:
  // Chart `chartId` of `project` loaded with its super charts. Nothing is written.
  TBChartEdit(core::TQXBase& project, core::TObjId chartId);
  ~TBChartEdit();
  TBChartEdit(const TBChartEdit&) = delete;
  TBChartEdit& operator=(const TBChartEdit&) = delete;

  core::TQXBase& Project() const { return project_; }
  model::TideBChart& Chart() const { return *chart_; }
  bool HasSuperChart() const { return static_cast<bool>(chart_->SuperChart); }

  // ---- Element lists (owned here) ---------------------------------------------------------
  std::vector<std::unique_ptr<TideBChartNode>> Nodes;
  std::vector<std::unique_ptr<TideTransition>> Transitions;
  std::unique_ptr<TiniMarker> Marker;

  // Replaces the lists with the elements of the chart and its super charts, drawn in `ctx`
  // (may be null), and the marker of the initial node.
  void Build(TDiagramContext* ctx);
  // One element per node of `chart` and its super charts (those first, status Inherited).
  void BuildNodeElements(model::TideBChart& chart,
                         std::vector<std::unique_ptr<TideBChartNode>>& list, TElemStatus status);
  // One element per transition, its ends found among `nodes`.
  void BuildTransitionElements(model::TideBChart& chart,
                               const std::vector<std::unique_ptr<TideBChartNode>>& nodes,
                               std::vector<std::unique_ptr<TideTransition>>& list,
                               TElemStatus status);
  // The element showing node `node` (an external reference is followed to its record); null
  // for none.
  static TideBChartNode* FindNodeElement(const std::vector<std::unique_ptr<TideBChartNode>>& nodes,
                                         const TPartRef& node);
  // Takes an element an override made into the lists; returns it.
  TideBChartNode* Adopt(std::unique_ptr<TideBChartNode> node);
  TideTransition* Adopt(std::unique_ptr<TideTransition> tr);
  // Paints every element (transitions, then nodes, then the marker).
  void Draw(ICanvas& canvas);
  // Every note never placed goes to the first spot near its anchor that covers no node box,
  // name label, marker or other note and lies inside the drawing area (left and top at least
  // 0); its default place when there is none. Nothing is stored. Build does it.
  void PlaceFootnotes();
  // A note was made, or its text changed, or an element with a note was adopted, while the chart
  // is open: the notes never placed are laid out again as Build lays them out, from their first
  // places, so that they stand where a reopened chart shows them.
  void FootnotesChanged();

  // ---- Names ------------------------------------------------------------------------------
  // The record shown by the first node, failing that the first transition, of the chart and its
  // super charts whose shown name is exactly `name`; none when there is none.
  std::optional<TPartRef> FindElementObject(const std::string& name);
  // The rename check of node record `node` to `name`: "Identifier expected", "\"<name>\" is
  // keyword", "Node \"<name>\" already exists" (a node or transition of the chart or of a chart it
  // extends), NodeInDerivedClassMessage (a node a derived class's chart of this name declares),
  // each shown in an error box captioned "Error" through the shell's message service; false
  // then. A node may keep its own name.
  bool CheckNodeName(core::TObjId node, const std::string& name);

  // ---- What the elements ask of the chart -------------------------------------------------
  // The footnote texts, written with the chart's names in scope.
  std::vector<std::string> NodeText(const TNodeParts& node);
  std::vector<std::string> TransitionText(const TTransitionParts& tr);
  // Override records go into the edited chart's lists.
  void AddNode(model::TBChartNode& record);
  void AddTransition(model::TTransition& record);
  // The initial node and the marker's offset from it, in memory; StoreChart writes the edited
  // chart's record.
  void SetInitNode(core::TObjId node);
  void SetInitPos(const TGPoint& offset);
  void StoreChart();

 private:
  // The marker of the initial node, when the chain has one.
  void PlaceMarker();

  core::TQXBase& project_;
  core::TQXBPtr<model::TideBChart> chart_;
  TDiagramContext* ctx_ = nullptr;
  bool built_ = false;  // Build has made the elements and placed their notes
};

// The names of a chart (its class's variables, its local variables and functions) current for
// the expressions and statements parsed or printed in one scope.
class TChartNamesScope {
 public:
  explicit TChartNamesScope(TBChartEdit& chart);
  ~TChartNamesScope();
  TChartNamesScope(const TChartNamesScope&) = delete;
  TChartNamesScope& operator=(const TChartNamesScope&) = delete;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// The rename messages.
inline constexpr const char* kMsgIdentifierExpected = "Identifier expected";
std::string KeywordMessage(const std::string& name);     // "\"<name>\" is keyword"
std::string NodeExistsMessage(const std::string& name);  // "Node \"<name>\" already exists"
// A node name that a class derived from the chart's declares in its chart of the same name:
// "Node \"<name>\" already exists in class \"<cls>\": its chart \"<chart>\" extends this one and
// declares the node itself".
std::string NodeInDerivedClassMessage(const std::string& name, const std::string& cls,
                                      const std::string& chart);

}  // namespace editors
