// The behaviour-chart window's document without widgets: the chart it edits with its class, the
// elements built from it, the enabling of the tools and commands, new nodes and transitions with
// their free names, the deletions with their questions, the rename of a node and the behaviours
// dropped on nodes. Every change of a record runs in an undo step the window opens through
// IBChartWindow. Editors core (no Qt).
//
// Invariants:
//   1. Elements() lists every element of the chart: node elements, the initial marker (when
//      there is one), then transition elements; hit tests go through it from first to last.
//   2. The chart's initial node is set exactly when a marker exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/bchart_obj.h"
#include "model/classes/dc_obj.h"

namespace editors {

// Texts of the window.
inline constexpr const char* kBChartCaption = "B-Chart - [";
inline constexpr const char* kMsgInitialNode =
    "Befor deleting move initial marker to another node.";
inline constexpr const char* kCapInitialNode = "This node is initial!";
inline constexpr const char* kCapConfirm = "Confirm";
inline constexpr const char* kMsgDeleteTransition =
    "Do you want to delete the selected transition ?";
// "Do you want to delete the node "<name>" ?"
std::string DeleteNodeQuestion(const std::string& name);

// The smallest free "<prefix>n", n from 1 up, for which `used` answers false.
std::string SmallestFreeName(const std::string& prefix,
                             const std::function<bool(const std::string&)>& used);

// What the document asks of its window.
class IBChartWindow {
 public:
  virtual ~IBChartWindow() = default;
  // Opens the window's undo step for the change that follows.
  virtual void BeginUndoStep() = 0;
  // Takes back the window's newest undo step (the window rebuilds afterwards).
  virtual void Undo() = 0;
  // The chart tells its viewers it changed (other windows showing it reload).
  virtual void ChartChanged() = 0;
};

// The enabled state of the tools and element commands for the current selection.
struct TBChartTools {
  bool Choose = true, Node = true, Trans = false;  // drawing tools
  bool AddPoint = false, DelPoint = false, NodeName = false;
  bool Name = true, LVF = true;  // the chart's name and the local tree (not the main chart)
  bool Comment = true;
  bool Guard = false, Actions = false;       // a transition is selected
  bool NodeEntry = false, NodeExit = false;  // a node is selected
  bool NodeBehav = false, Null = false;      // the selected node has a do-behaviour
  bool CreateLocal = false;                  // the selected node has none
  bool CanDel = false, CanEdit = false, CanMove = false;
  bool Diagram = true;  // the diagram takes the mouse (not for a final class or read-only)
};

// The element commands of the window's command bar and menus.
enum class TBChartCommand : std::uint8_t {
  ChartName,
  Comment,
  Guard,
  Actions,
  NodeEntry,
  NodeExit,
  NodeBehav,
  Null,
  CreateLCF,
  CreateLBC,
  Position,
  TransitionName,
};

class TBChartDoc;

// Who carries out the element commands for the window (it hosts them, it does not implement
// them): each runs on the window's chart with its selection. True when the chart changed: the
// window then rebuilds its diagram.
class IBChartCommands {
 public:
  virtual ~IBChartCommands() = default;
  virtual bool Run(TBChartCommand command, TBChartDoc& doc, TideGElement* selected) = 0;
  // Whether `command` may run beside what the document allows (default: yes).
  virtual bool Enabled(TBChartCommand /*command*/, TBChartDoc& /*doc*/,
                       TideGElement* /*selected*/) {
    return true;
  }
};

class TBChartDoc {
 public:
  // Chart `chartId` of `project`; `readOnly` as asked (a final class is read-only anyway).
  TBChartDoc(core::TQXBase& project, core::TObjId chartId, bool readOnly, IBChartWindow& window);
  ~TBChartDoc();
  TBChartDoc(const TBChartDoc&) = delete;
  TBChartDoc& operator=(const TBChartDoc&) = delete;

  // Loads the chart again with its super charts and builds the elements in `ctx`.
  void Build(TDiagramContext* ctx);
  TBChartEdit& Edit() { return *edit_; }
  core::TQXBase& Project() const { return project_; }
  core::TObjId ChartId() const { return chartId_; }
  model::TideDevClass& OwnerClass() const { return *class_; }
  std::string ClassName() const;
  std::string ChartName() const;
  // "B-Chart - [<class>.<chart>]".
  std::string Caption() const;
  // The class's main chart (its name is "main" in any case) has no name command and no tree.
  bool IsMain() const;
  bool ReadOnly() const { return readOnly_; }
  // Invariant 1.
  std::vector<TideGElement*> Elements() const;
  // The tool and command states with `selected` (may be null).
  TBChartTools Tools(TideGElement* selected) const;

  // ---- Changes (each opens its undo step) ------------------------------------------------
  // "Node_n" and "Tr_n": the smallest n from 1 whose name the chart (and its super charts)
  // does not know.
  std::string NextNodeName();
  std::string NextTransitionName();
  // A new own node with its top-left corner at (x, y) and its label above the box; the first
  // node of a chart without a super chart gets the marker 20 pixels left of it once its size is
  // known (FinishNewNode).
  TideBChartNode* NewNode(int x, int y);
  // Opens the window's undo step for a change the mouse makes.
  void BeginUndoStep() { window_.BeginUndoStep(); }
  // A new transition released without a segment: out of the lists, its step taken back.
  void DiscardNewTransition(TideTransition* tr);
  // After the creating drag: the first node gets the initial marker.
  void FinishNewNode(TideBChartNode* node);
  // A new transition leaving `start` (may be null), its rubber segment begun at (x, y).
  TideTransition* NewTransition(TideBChartNode* start, int x, int y);
  // Deletes a node or a transition after the question; false (nothing done) otherwise. An
  // initial node with other nodes beside it is refused with a warning.
  bool Delete(TideGElement* element);
  // The new name typed for `label`'s node: checked (a refusal shows its box: false); a changed
  // name is written in an undo step.
  bool Rename(TideNodeName* label, const std::string& name);
  // A behaviour dragged onto a node: accepted when it is a behaviour not named exactly "main".
  static bool AcceptsBehaviour(core::TQXBObj* dragged);
  // The dropped behaviour becomes `node`'s do-behaviour (an inherited node is overridden); the
  // element now showing the node.
  TideBChartNode* DropBehaviour(TideBChartNode* node, core::TQXBObj* dragged);

 private:
  core::TQXBase& project_;
  core::TObjId chartId_;
  bool readOnly_;
  IBChartWindow& window_;
  core::TQXBPtr<model::TideDevClass> class_;
  std::unique_ptr<TBChartEdit> edit_;
  TDiagramContext* ctx_ = nullptr;
  bool firstNode_ = false;
};

}  // namespace editors
