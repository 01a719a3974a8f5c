// The mouse and key logic of the structure window without widgets: the tools and their modes,
// presses, moves, releases, double clicks and keys in diagram pixels, the selection and the
// multiple selection, the grid-step drag protocol, overriding inherited elements on their first
// change, bend points, deletion and renaming. It answers a logical cursor (the widget's cursor
// follows it and is never read back) and the rectangles to repaint. Every change of a model
// record goes through IStructureModel, which the window implements over the project base.
// Editors core (no Qt).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/core/hit_grid.h"
#include "editors/core/str_obj.h"
#include "shell/core/ide_win_templ.h"

namespace editors {

// Tool modes of the structure window.
enum class TStrMode : std::uint8_t {
  Select = 0,
  Rename = 1,         // the in-place edit box is open
  NewInstance = 2,
  NewLink = 3,
  NewInput = 4,
  NewOutput = 5,
  AddPoint = 6,
  DelPoint = 7,
  Opened = 8,         // opened by a command: the window is sized to the diagram
  Rebuilt = 9,        // rebuilt or restored: the window keeps its size
  PendingInput = 10,  // the class window's pending input is placed
  PendingOutput = 11,
};

// The smallest free "Dev_" + n (n >= 1) among the instance names of a class, own and inherited;
// capitals distinguished.
std::string NextInstanceName(const std::vector<std::string>& used);
// "Link_" + n, n from the number of links plus 1 up to the first name not used.
std::string NextLinkName(const std::vector<std::string>& used);

// The changes of model records and the windows around that the structure window's logic and
// its document share.
class IStructureEdits {
 public:
  virtual ~IStructureEdits() = default;
  // The class window creates (new ports) or places (pending ports) a port on `side` at `disp`;
  // false when nothing was created.
  virtual bool NewPort(TStrMode mode, int side, double disp) = 0;
  // The edited class tells its viewers (a frame pin moved, a port added, a name changed).
  virtual void ClassChanged() = 0;
  // The name of the object an element shows (an instance, a port, a link); empty: unnamed.
  virtual std::string ObjectName(TideGElement* element) = 0;
  // Deletes the object of `element` with what hangs on it (links, parameter redefinitions,
  // placements); the step is open.
  virtual void DeleteObject(TideGElement* element) = 0;
  // Checks a new name for a label (the model shows its own message when refused).
  virtual bool CheckNewName(const std::string& name) = 0;
  // Writes the new name of the object `label` names (an instance or a port).
  virtual void StoreName(TideName* label, const std::string& name) = 0;
  // The phase-variable dialog for a pin of the frame.
  virtual void EditPort(TstrItfComp* pin) = 0;
  // The structure of the instance's class, or its class window when that has none.
  virtual void OpenInstance(TstrDevInst* instance) = 0;
};

// What the structure window's logic asks of the model and of the windows around it: the shared
// edits, the undo steps, new instances and links, and reloads.
class IStructureModel : public IStructureEdits {
 public:
  virtual void BeginUndoStep() = 0;
  // Executes the window's last undo step; the window reloads afterwards.
  virtual void Undo() = 0;
  // A new instance record of the chosen class with the box (its step is open); its element.
  virtual std::unique_ptr<TstrDevInst> NewDeviceInstance(int x, int y, int w, int h) = 0;
  // A new link record (its step is open); its element, starting at `pin` (may be null).
  virtual std::unique_ptr<TstrLink> NewLink(TstrItfComp* pin) = 0;
  // The window rebuilds its diagram after the handler (posted).
  virtual void PostReload() = 0;
};

// The command switches the selection gives.
struct TStrCommands {
  bool CanDel = false;
  bool CanEdit = false;
  bool CanMove = false;
  bool CanAlign = false;
  bool AddPoint = false;  // the add-point tool
  bool DelPoint = false;  // the delete-point tool
};

// How far around a pin's box (from its owner's border to its arrow's tip) a link end still
// attaches to it, in diagram pixels.
inline constexpr int kPinReach = 6;

// Texts of the window.
inline constexpr const char* kMsgInheritedNoDelete = "Inherited element can't be deleted";
inline constexpr const char* kCapInherited = "This element is inherited";

class TDiagramController : public IDiagramHost, public ILayoutSource {
 public:
  TDiagramController(IStructureModel& model, TDiagramContext& ctx);
  ~TDiagramController() override;

  // ---- The diagram ------------------------------------------------------------------------
  // Takes the elements of a (re)build; the first is the frame. The selection is dropped.
  void SetElements(std::vector<std::unique_ptr<TideGElement>> elements);
  std::vector<TideGElement*> Elements() const;
  TstrDevClass* Frame() const { return frame_; }
  // The window's grid step (the drag threshold); at least 1.
  int Grid() const;

  // ---- Tools -------------------------------------------------------------------------------
  void ChooseTool();
  void PortTool(bool input);
  // After the class chooser: the next press places an instance.
  void InstanceTool();
  void LinkTool();
  void AddPointTool();
  void DelPointTool();
  void SetMode(TStrMode mode) { mode_ = mode; }
  TStrMode Mode() const { return mode_; }

  // ---- Events (diagram pixels) ---------------------------------------------------------------
  void Press(int x, int y, bool shift);
  // A right press: the instance that was hit becomes selected and is returned (the context
  // menu opens over it); null otherwise.
  TstrDevInst* RightPress(int x, int y);
  void Move(int x, int y);
  void Release(int x, int y);
  // A double click: renaming starts when something is selected.
  void DoubleClick();
  // May a dropped class's instance go at (x, y): the frame's free area.
  bool DropPointFree(int x, int y) const;
  // A class dropped at (x, y): a new 60 by 50 instance there (shifted inside the frame as a
  // click of "New local device" places one), selected; null when refused.
  TstrDevInst* DropInstance(int x, int y);
  // Arrow keys move the selection; other keys do nothing.
  void Key(int key);
  // The instance menu's position dialog ended with OK: `instance` takes the box (left, top,
  // width, height) as a drag would leave it, in an undo step; an inherited instance becomes the
  // class's own first. False when nothing changed.
  bool PlaceInstance(TstrDevInst* instance, int left, int top, int width, int height);
  // The Align command: the instances of the multiple selection aligned to the first selected,
  // in one undo step (the class's own instances move; an inherited one only gives the
  // reference). False when nothing was to be aligned.
  bool Align(shell::THorzAlign horz, shell::TVertAlign vert);
  // The window lost the focus: select tool, no drag.
  void Deactivate();

  // ---- Renaming ------------------------------------------------------------------------------
  // Starts renaming the selection: a label opens the edit box (true, mode Rename; LabelToEdit
  // tells which), a frame pin opens its dialog, an instance its structure.
  bool BeginNameEdit();
  // A press in mode Rename on another element than the selected one ends the edit box with
  // its text accepted.
  bool PressEndsNameEdit(int x, int y) const;
  TideName* LabelToEdit() const { return editLabel_; }
  // Ends the edit box: accepted with a different, valid name, the label takes it (undo step).
  void EndNameEdit(bool accept, const std::string& text);

  // ---- Selection and commands ------------------------------------------------------------------
  TideGElement* Selected() const { return selected_; }
  void SetSelected(TideGElement* element);
  const std::vector<TideGElement*>& MultiSelection() const { return multi_; }
  TStrCommands Commands() const;
  // Every instance shown joins the multiple selection (the group the keys and the mouse move).
  void SelectAllInstances();
  // Deletes the selection after the question, and takes it (with the links on it) out of the
  // diagram; false when nothing was deleted.
  bool DeleteSelection();

  // ---- Answers ---------------------------------------------------------------------------------
  TCursorId Cursor() const { return cursor_; }
  // The instance under the pointer while hovering with the select tool (the hint shows its
  // class), or null.
  TstrDevInst* HoverInstance() const { return hoverInstance_; }
  // The rectangles elements asked to repaint since the last call, in diagram pixels.
  std::vector<TGRect> TakeDirty();
  // The whole diagram must be repainted.
  bool TakeRepaintAll();
  // A drag is under way.
  bool Dragging() const { return dragMode_ != 0; }
  // Hit test over the top-level elements, last to first, hidden ones and `skip` skipped.
  THitKind HitAt(int x, int y, TideGElement*& top, TideGElement*& hit,
                 const TideGElement* skip = nullptr) const;

  void Invalidate(const TGRect& r) override;
  bool RepaintsAll() const override { return wholeRepaints_ > 0; }
  // The key moves of a group, deletions and undos in place name what they moved; any other
  // change of the elements (or an element's own repaint request) counts as a change of all.
  TLayoutChanges TakeLayoutChanges() override;

  // ---- Undo in place ---------------------------------------------------------------------------
  // The window opened its undo step `number` (its count of open steps, this one included). A
  // first step (number 1) forgets what the steps before it changed: they were closed.
  void StepBegun(int number);
  // The window's step `number` was undone in the records: the diagram takes back what that step
  // changed when it moved own instances or deleted instances and links, without a rebuild; false
  // when the step did anything else (or is not known) and the diagram must be built again.
  bool UndoInPlace(int number);

 private:
  // A new instance moved the least way that puts it wholly inside the frame, its pins with their
  // arrows and names with it (ShiftedInside).
  void KeepInsideFrame(TstrDevInst& inst);
  // What one undo step changed in the diagram, for an undo that puts back just that.
  struct TStepMemo {
    struct TPlace {
      TstrDevInst* Box;
      int Left, Top, Height, Width, IconX, IconY;
    };
    int Number = 0;      // the window's step
    bool Known = false;  // the step changed nothing but what the memo holds
    std::vector<TPlace> Places;  // instances moved, where they were before the step
    // Top-level elements a deletion took out, each with its index, in rising order.
    std::vector<std::pair<std::size_t, std::unique_ptr<TideGElement>>> Removed;
  };
  // Opens an undo step through the model; the memo of the step, or null when the window keeps
  // none.
  TStepMemo* BeginStep();
  static TStepMemo::TPlace PlaceOf(TstrDevInst& box);
  void BeginMoveAt(TGPoint p);
  void BeginDragAt(TGPoint p);
  void SetCursor(TCursorId id) { cursor_ = id; }
  void Hover(int x, int y);
  void MultiSelect(TideGElement* element);
  void ClearMulti();
  void UpdateLinkEnd(TstrLink* link, int x, int y, bool start);
  // The pin an end of `link` (null: a link about to start) at (x, y) attaches to: the pin under
  // the point, or else the nearest one within kPinReach pixels of its box; only a pin that takes
  // the link. Null when none.
  TstrItfComp* PinNear(int x, int y, TideGLineElement* link) const;
  // A link just drawn between two pins takes the way the compiler's layout gives a link: round
  // the other instance boxes and their pin labels, on lanes the other links leave free. A link
  // with a free end or with bends of its own keeps its points.
  void RouteNewLink(TstrLink& link) const;
  // Every element may have changed: the view measures all again, the grid places all again.
  void ChangedAll();
  // The grid brought up to date with the elements named as moved since it last looked.
  void SyncGrid() const;
  // The selection to drag is own instances only (the selected one or every one of the group).
  bool DraggingOwnInstances() const;
  // The dragged elements named as moved (inside a TNamedChanges scope).
  void NoteDragged();
  // Overrides an inherited element; the element that replaces it, or null.
  TideGElement* OverrideElement(TideGElement* element);
  void AddTop(std::unique_ptr<TideGElement> element);
  // Moves of many elements ask for one repaint of the whole diagram, not one rectangle each (a
  // view that sums thousands of rectangles spends more on the sum than on the painting).
  class TWholeRepaint;
  // Within the scope the changes are named one by one (moved_), not taken for a change of all.
  class TNamedChanges;
  // Within the scope the boxes that move list their attached lines; at its end each line is laid
  // out once (and named as moved).
  class TLinesOnce;
  // Takes a deleted element out of the diagram with the links on its pins; the top-level
  // elements taken out, each with its index, in rising order.
  std::vector<std::pair<std::size_t, std::unique_ptr<TideGElement>>> RemoveShown(
      TideGElement* element);

  IStructureModel& model_;
  TDiagramContext& ctx_;
  IDiagramHost* downstream_;
  std::vector<std::unique_ptr<TideGElement>> elements_;
  TstrDevClass* frame_ = nullptr;
  TideGElement* selected_ = nullptr;
  std::vector<TideGElement*> multi_;
  TStrMode mode_ = TStrMode::Select;
  int dragMode_ = 0;  // 0 none, 1 moving, 2 a handle or a new element
  bool mouseIsDown_ = false;
  TGPoint downPoint_;
  TGPoint lastDragPoint_;
  THitKind hitKind_ = THitKind::None;
  TCursorId cursor_ = TCursorId::Default;
  TstrDevInst* hoverInstance_ = nullptr;
  TideName* editLabel_ = nullptr;
  std::vector<TGRect> dirty_;
  bool repaintAll_ = false;
  int wholeRepaints_ = 0;  // open TWholeRepaint scopes: rectangles are not passed on
  int namedChanges_ = 0;   // open TNamedChanges scopes
  bool layoutAll_ = true;  // every element may have changed since TakeLayoutChanges
  std::vector<TideGElement*> moved_;  // else these did
  // Where the elements lie, for hit tests and cursors; kept up to date from ChangedAll and
  // moved_ (gridSeen_: the entries of moved_ it has placed again).
  mutable THitGrid grid_;
  mutable std::size_t gridSeen_ = 0;
  std::vector<TStepMemo> steps_;  // the window's open steps the diagram knows, oldest first
  int stepsBegun_ = 0;            // StepBegun calls, so that BeginStep finds its own memo
};

}  // namespace editors
