// What every editor window shares that needs no widget: its undo steps in the project base,
// keyed by the window, with the workbench's count of all steps, the user's undo limit and the
// Undo command; the
// alignment of the selected boxes; and the viewer that ties one stored object to one window.
// Workbench shell core (no Qt); the window class of shell/ui wraps one TWinTemplCore.
//
// Invariants:
//   1. UndoSteps >= 0 and the workbench's UndoStepCount >= 0; each is the number of steps opened
//      and neither executed nor closed (per window, and over all windows).
//   2. Undo with no step of this window does nothing.
//   3. A window with EditBase set leaves no step behind when it is destroyed.
//   4. 0 <= UndoHidden() <= UndoSteps; the hidden steps are the window's oldest. Opening a step
//      hides the oldest ones beyond the undo limit of that moment, so that the Undo command offers
//      at most that many (UndoOffered); the command leaves them hidden, while a step taken back
//      as refused (CancelUndoStep, or Undo outside the command) offers again what it hid. The
//      hidden steps stay in the base until the window's steps are closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/store/qxbase.h"
#include "shell/core/ide_messages.h"

namespace shell {

struct TWorkbench;

// A box in a diagram that the alignment command moves and sizes; each operation changes nothing
// when the value is already equal.
class IAlignable {
 public:
  virtual ~IAlignable() = default;
  virtual int Left() const = 0;
  virtual int Top() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void AlignLeft(int left) = 0;
  virtual void AlignHCenter(int centre) = 0;
  virtual void AlignRight(int right) = 0;
  virtual void AlignWidth(int width) = 0;
  virtual void AlignTop(int top) = 0;
  virtual void AlignVCenter(int centre) = 0;
  virtual void AlignBottom(int bottom) = 0;
  virtual void AlignHeight(int height) = 0;
};

// One selected element of a window; a box answers its alignment operations.
class ISelected {
 public:
  virtual ~ISelected() = default;
  virtual IAlignable* Alignable() { return nullptr; }
};

// Choices of "Align according to first".
enum class THorzAlign : std::uint16_t { NoChange = 0, LeftSides = 1, Centres = 2, RightSides = 3, Width = 4 };
enum class TVertAlign : std::uint16_t { NoChange = 0, Tops = 1, Centers = 2, Bottoms = 3, Height = 4 };

// Every box, the first included, in order, aligned to the first one's sides, centres or sizes as
// it was before any moved (centres by integer division); nothing for an empty list.
void AlignToFirst(const std::vector<IAlignable*>& boxes, THorzAlign horz, TVertAlign vert);

class TWinTemplCore {
 public:
  // `window` receives the window's posted messages; `bench` holds the count and the commands.
  TWinTemplCore(TWorkbench& bench, IMessageTarget& window);
  // Invariant 3; the copy buffer forgets the window when it filled it.
  ~TWinTemplCore();
  TWinTemplCore(const TWinTemplCore&) = delete;
  TWinTemplCore& operator=(const TWinTemplCore&) = delete;

  // The key of this window's undo steps: a number no other window of the process had.
  std::int32_t UndoKey() const { return key_; }

  // A new undo step keyed by this window; both counts grow; the oldest steps beyond the undo
  // limit are no longer offered (invariant 4); Undo enabled.
  void BeginUndoStep();
  // Executes this window's newest step without reloading anything; both counts shrink; what the
  // step hid is offered again; Undo follows what this window offers.
  void CancelUndoStep();
  // Drops every step of this window; both counts shrink by their number; Undo follows the
  // workbench's count.
  void CloseUndoSteps();
  // The window's steps are gone with their base: none is left, none hidden.
  void ForgetUndoSteps();
  // Executes this window's newest step with a full reload of the base, tells MainObject it
  // changed, counts down, Undo follows what this window offers, posts WM_RELOAD (invariant 2).
  // Nothing when the window offers no step. Outside UndoCommand it takes back a refused change:
  // what the step hid is offered again.
  void Undo();
  // The user's Undo command: `undo` (the window's Undo) runs when the window offers a step, and
  // the steps hidden by the limit stay hidden (invariant 4).
  void UndoCommand(const std::function<void()>& undo);
  // The steps the Undo command may still take back: at most the undo limit of the last step.
  std::int32_t UndoOffered() const { return UndoSteps - hidden_; }
  // The oldest steps no longer offered (invariant 4).
  std::int32_t UndoHidden() const { return hidden_; }
  // Posts WM_RELOAD to the window.
  void PostReload() { window_.PostMessage(WM_RELOAD); }
  // The window the core posts to.
  IMessageTarget& Window() const { return window_; }
  // One undo step, then every selected box aligned to the first one's sides, centres or sizes.
  // Nothing with an empty selection.
  void AlignSelection(THorzAlign horz, TVertAlign vert);

  std::int32_t UndoSteps = 0;           // see invariant 1
  core::TQXBase* EditBase = nullptr;    // the edited object's base; see invariant 3
  core::TQXBObj* MainObject = nullptr;  // the window's main edited object; not owned
  std::vector<ISelected*> Selection;    // the selected elements, in selection order; not owned

 private:
  core::TQXBase* UndoBase() const;
  // The newest step is gone: drops its entry of hides_; unless the Undo command runs, the steps
  // it hid are offered again.
  void StepGone();

  TWorkbench& bench_;
  IMessageTarget& window_;
  std::int32_t key_;  // see UndoKey
  std::int32_t hidden_ = 0;           // see invariant 4
  // Per open step, oldest first: how many older steps its opening hid (their sum is hidden_).
  std::vector<std::int32_t> hides_;
  bool inCommand_ = false;            // the user's Undo command is running
};

// Ties one stored object to one window: a change made elsewhere reloads the window, a deletion
// closes it.
class TideWinViewer final : public core::TqxbViewer {
 public:
  // Registers as a viewer of `obj` (only while its base has change notification on).
  TideWinViewer(core::TQXBObj& obj, IMessageTarget& window);
  ~TideWinViewer() override;
  TideWinViewer(const TideWinViewer&) = delete;
  TideWinViewer& operator=(const TideWinViewer&) = delete;

  // WM_RELOAD to the window, unless a post is under way.
  void ObjectChanged(core::TQXBObj* obj) override;
  // WM_CLOSE to the window; the object forgets this viewer.
  void ObjectDeleted(core::TQXBObj* obj) override;

  bool Busy = false;

 private:
  IMessageTarget& window_;
  core::TQXBObj* obj_;  // the observed object; null once it was deleted
};

// How a window follows an object that other windows change (its class renamed in the class
// window, the chart it extends edited elsewhere): it watches the one instance of the object that
// every window of the base shares, the instance those changes are told to, through a viewer that
// reloads the window on a change and closes it when the object is deleted. A window sets its
// watch again each time it fills from the base.
class TideWinWatch {
 public:
  explicit TideWinWatch(IMessageTarget& window) : window_(window) {}
  TideWinWatch(const TideWinWatch&) = delete;
  TideWinWatch& operator=(const TideWinWatch&) = delete;

  // Watches object `id` of `base` from now on: the shared instance with a new viewer. A watch
  // whose viewer is posting the reload that caused this fill is kept as it is. Nil id, or an id
  // that loads nothing: nothing is watched.
  void Watch(core::TQXBase& base, core::TObjId id);
  // Watches nothing.
  void Reset();
  // The watched instance; null when none.
  core::TQXBObj* Object() const { return obj_.get(); }

 private:
  IMessageTarget& window_;
  core::TQXBPtr<core::TQXBObj> obj_;       // the shared instance
  std::unique_ptr<TideWinViewer> viewer_;  // on obj_; declared after it, so it goes first
};

}  // namespace shell
