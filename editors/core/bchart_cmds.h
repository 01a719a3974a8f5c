// The element commands of the behaviour-chart window: the chart's name and comment, a
// transition's name and actions, a node's entry and exit actions, its do-behaviour (cleared, a
// new local continuous behaviour or chart, opened) and its position. Editors core (no Qt): text
// goes through the shell's text editor service, questions through IInputQuery, the class
// window through IChartClassLink; the window passes the selected element in and selects the
// element a command answers.
//
// An inherited node or transition is redefined by an override record made by the first change
// (bchart_elems.h). The action editors work inside a temporary level of the project: OK commits
// it; Cancel rolls it back, an override made for the edit included, and the window must rebuild
// its elements from the project (ReloadNeeded).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/bchart_elems.h"
#include "editors/core/bchart_obj.h"
#include "editors/core/d_small.h"
#include "editors/core/dc_tobj.h"
#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"

namespace editors {

class IInputQuery;

// Texts of the commands.
inline constexpr const char* kChartRenameCaption = "Enter new name for this BChart";
inline constexpr const char* kChartRenamePrompt = "The name must be an identifier";
inline constexpr const char* kInvalidIdentifierCaption = "Invalid identifier";
inline constexpr const char* kTransitionIdCaption = "Transition identifier";
inline constexpr const char* kInputTransitionIdCaption = "Input transition identifier";
inline constexpr const char* kTransitionActionsCaption = "Transition actions";
inline constexpr const char* kActionsHelpTopic = "HELPID_BCHART";
std::string NameTakenMessage(const std::string& name);  // "\"<name>\" already exists"

// What the chart window needs of the class window of the chart's class.
class IChartClassLink {
 public:
  virtual ~IChartClassLink() = default;
  // A class window controls class `classId`.
  virtual bool ClassWindowOpen(core::TObjId classId) = 0;
  // That window makes a new continuous behaviour or local chart of the class (in its own undo
  // step); its id, nil when none was made.
  virtual core::TObjId NewContinuousBehavior(core::TObjId classId) = 0;
  virtual core::TObjId NewLocalChart(core::TObjId classId) = 0;
};

enum class TNodeActions : std::uint8_t { Entry, Exit };

// Which element commands apply to a selection (the window enables its buttons and menu items
// from it).
struct TChartCmdState {
  bool ChartName = false;   // rename the chart: not the main chart, not read-only
  bool Comment = false;     // the chart's comment (shown read-only too)
  bool Transition = false;  // name, guard and actions: a transition or its footnote
  bool Node = false;        // entry and exit actions, position: a node, its label or footnote
  bool Null = false;        // the node has a do-behaviour to clear, and may change
  bool NodeBehav = false;   // the node has a do-behaviour to open
  bool CreateLocal = false; // a new local behaviour for the node (CanCreateLocal)
};
enum class TLocalBehaviour : std::uint8_t { Continuous, Chart };
enum class TActionsEnd : std::uint8_t { Accepted, Cancelled, Refused };

class TBChartCmds {
 public:
  // The commands on `chart` (its elements built); `links` and `windows` may be null (no class
  // window can be reached; no editor windows open); `window` is the chart window.
  TBChartCmds(shell::TWorkbench& bench, shell::TWinTemplCore& templ, TBChartEdit& chart,
              bool readOnly, IChartClassLink* links, IEditorWindows* windows,
              shell::IWindowRef* window);

  bool ReadOnly() const { return readOnly_; }
  TBChartEdit& ChartEdit() const { return chart_; }
  TChartCmdState StateFor(TideGElement* selected) const;
  // The chart is its class's main chart: it is not renamed.
  bool IsMainChart() const;

  // -- the chart -------------------------------------------------------------------------------
  // The rename box, asked again while the text is no identifier or another element of the class
  // has the name; then one undo step and the chart stored. True when renamed.
  bool RenameChart(IInputQuery& input);
  // The comment in the text editor (no keyword colouring); stored on OK, without an undo step.
  bool EditComment();

  // -- transitions -----------------------------------------------------------------------------
  // A transition footnote stands for its transition; null when `selected` is neither.
  static TideTransition* TransitionOf(TideGElement* selected);
  static TideBChartNode* NodeOf(TideGElement* selected);
  // An inherited or overriding transition's name is shown ("Transition identifier"); an own
  // one's is edited, asked again while it is no identifier, and stored in an undo step.
  bool EditTransitionName(TideTransition& tr, IInputQuery& input);
  // The actions editor of `tr`; `tr` becomes the overriding element when one was made (added to
  // the chart's lists). Cancelled: nothing stays, ReloadNeeded is set.
  TActionsEnd EditTransitionActions(TideTransition*& tr);
  // The entry or exit actions editor of `node`, likewise.
  TActionsEnd EditNodeActions(TideBChartNode*& node, TNodeActions which);
  // The action editors' apply callback: -1 when the lines compiled into the list being edited
  // (or none is), else the 1-based position of the failing token (line ends counting two) with
  // the compiler's message in `errorText`.
  int ActionParser(std::vector<std::string>& lines, std::string& errorText);

  // -- do-behaviour ------------------------------------------------------------------------------
  // Clears the node's do-behaviour in an undo step; the element now showing the node (an
  // overriding one for an inherited node).
  TideBChartNode* SetNull(TideBChartNode& node);
  // A new continuous behaviour or local chart can be made: a class window controls the class
  // and the window is not read-only. Otherwise the two commands are disabled.
  bool CanCreateLocal() const;
  // The class window makes the behaviour; it becomes the node's do-behaviour in an undo step.
  // The element now showing the node; null when nothing was made.
  TideBChartNode* CreateLocalBehaviour(TideBChartNode& node, TLocalBehaviour kind);
  // Opens the node's do-behaviour in its window (raised when one is open), read-only unless it
  // is in the class's own list and this window is not read-only. False when it has none.
  bool OpenDoBehaviour(TideBChartNode& node);
  // The do-behaviour a window for it would open read-only.
  bool DoBehaviourReadOnly(const TideBChartNode& node) const;

  // -- position ----------------------------------------------------------------------------------
  static TBoxPosition PositionOf(const TideBChartNode& node);
  // The node takes `pos` as a drag would leave it (an inherited node redefined first), in one
  // undo step when anything changed; the element now showing the node.
  TideBChartNode* ApplyPosition(TideBChartNode& node, const TBoxPosition& pos);

  bool ReloadNeeded = false;  // a rolled-back edit left the elements unlike the project

 private:
  core::TQXBase& Project() const { return chart_.Project(); }
  // Gives the node do-behaviour `b` by its status; the element now showing it.
  TideBChartNode* GiveBehaviour(TideBChartNode& node, const TPartRef& b);
  TActionsEnd RunActionsEditor(const std::string& caption, std::vector<std::string>& lines);
  bool QueryName(IInputQuery& input, const char* caption, const char* prompt, std::string& name,
                 bool chartName);

  shell::TWorkbench& bench_;
  shell::TWinTemplCore& templ_;
  TBChartEdit& chart_;
  bool readOnly_;
  IChartClassLink* links_;
  IEditorWindows* windows_;
  shell::IWindowRef* window_;
  core::TqxbList* editedActions_ = nullptr;  // the list an open action editor writes
  core::TObjId editedSignal_ = core::NilObjId;  // the signal whose parameters are in scope
};

}  // namespace editors
