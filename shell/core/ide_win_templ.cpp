// The editor windows' undo bookkeeping, alignment and viewer.
#include "shell/core/ide_win_templ.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "model/classes/ide_temp.h"
#include "shell/core/ide_glob.h"

namespace shell {
namespace {

std::atomic<std::int32_t> nextKey{1};

}  // namespace

TWinTemplCore::TWinTemplCore(TWorkbench& bench, IMessageTarget& window)
    : bench_(bench), window_(window), key_(nextKey++) {
  bench_.EditorWindows.push_back(this);
}

TWinTemplCore::~TWinTemplCore() {
  if (EditBase != nullptr) {
    try {
      CloseUndoSteps();
    } catch (...) {
      // The base is gone or refused: the counts are kept as they were.
    }
  }
  if (model::TempBuffer().Data == this) model::TempBuffer().Data = nullptr;
  std::erase(bench_.EditorWindows, this);
}

core::TQXBase* TWinTemplCore::UndoBase() const {
  return EditBase != nullptr ? EditBase : &bench_.ProjectBase;
}

void TWinTemplCore::BeginUndoStep() {
  UndoBase()->NextUndo(key_);
  ++bench_.UndoStepCount;
  ++UndoSteps;
  // The kernel cannot drop a window's oldest steps alone: those beyond the limit stay in the base
  // and are no longer offered.
  const std::int32_t limit = bench_.Config != nullptr ? std::max(1, bench_.Config->UndoMax)
                                                      : std::numeric_limits<std::int32_t>::max();
  const std::int32_t hide = std::max(0, UndoSteps - hidden_ - limit);
  hides_.push_back(hide);
  hidden_ += hide;
  bench_.Commands.SetCanUndo(true);
}

void TWinTemplCore::StepGone() {
  if (hides_.empty()) {
    hidden_ = 0;
    return;
  }
  if (!inCommand_) hidden_ -= hides_.back();
  hides_.pop_back();
  hidden_ = std::clamp(hidden_, 0, UndoSteps);
}

void TWinTemplCore::CancelUndoStep() {
  if (UndoSteps == 0) return;
  UndoBase()->ExecUndoRaw(key_);
  --bench_.UndoStepCount;
  --UndoSteps;
  StepGone();
  bench_.Commands.SetCanUndo(UndoOffered() > 0);
}

void TWinTemplCore::CloseUndoSteps() {
  const std::int32_t dropped = UndoBase()->IsOpen() ? UndoBase()->CloseUndo(key_) : UndoSteps;
  bench_.UndoStepCount = std::max(0, bench_.UndoStepCount - dropped);
  UndoSteps = std::max(0, UndoSteps - dropped);
  if (UndoSteps == 0) {
    hides_.clear();
    hidden_ = 0;
  }
  bench_.Commands.SetCanUndo(bench_.UndoStepCount > 0);
}

void TWinTemplCore::ForgetUndoSteps() {
  UndoSteps = 0;
  hides_.clear();
  hidden_ = 0;
}

void TWinTemplCore::Undo() {
  if (UndoOffered() <= 0) return;
  UndoBase()->ExecUndo(key_);
  if (MainObject != nullptr) MainObject->NotifyChanged();
  --bench_.UndoStepCount;
  --UndoSteps;
  StepGone();
  bench_.Commands.SetCanUndo(UndoOffered() > 0);
  PostReload();
}

void TWinTemplCore::UndoCommand(const std::function<void()>& undo) {
  if (UndoOffered() <= 0 || inCommand_) return;
  inCommand_ = true;
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{inCommand_};
  undo();
}

void AlignToFirst(const std::vector<IAlignable*>& boxes, THorzAlign horz, TVertAlign vert) {
  if (boxes.empty() || boxes.front() == nullptr) return;
  IAlignable* first = boxes.front();
  const int left = first->Left(), top = first->Top();
  const int width = first->Width(), height = first->Height();
  const int right = left + width, bottom = top + height;
  const int hCentre = left + width / 2, vCentre = top + height / 2;
  for (IAlignable* a : boxes) {
    if (a == nullptr) continue;
    switch (horz) {
      case THorzAlign::LeftSides: a->AlignLeft(left); break;
      case THorzAlign::Centres: a->AlignHCenter(hCentre); break;
      case THorzAlign::RightSides: a->AlignRight(right); break;
      case THorzAlign::Width: a->AlignWidth(width); break;
      case THorzAlign::NoChange: break;
    }
    switch (vert) {
      case TVertAlign::Tops: a->AlignTop(top); break;
      case TVertAlign::Centers: a->AlignVCenter(vCentre); break;
      case TVertAlign::Bottoms: a->AlignBottom(bottom); break;
      case TVertAlign::Height: a->AlignHeight(height); break;
      case TVertAlign::NoChange: break;
    }
  }
}

void TWinTemplCore::AlignSelection(THorzAlign horz, TVertAlign vert) {
  if (Selection.empty()) return;
  BeginUndoStep();
  std::vector<IAlignable*> boxes;
  for (ISelected* s : Selection)
    if (IAlignable* a = s->Alignable()) boxes.push_back(a);
  // The first selected element is the reference: without a box there is nothing to align to.
  if (Selection.front()->Alignable() == nullptr) return;
  AlignToFirst(boxes, horz, vert);
}

TideWinViewer::TideWinViewer(core::TQXBObj& obj, IMessageTarget& window)
    : window_(window), obj_(&obj) {
  obj.AddViewer(this);
}

TideWinViewer::~TideWinViewer() {
  if (obj_ != nullptr) obj_->RemoveViewer(this);
}

void TideWinViewer::ObjectChanged(core::TQXBObj*) {
  if (Busy) return;
  Busy = true;
  window_.PostMessage(WM_RELOAD);
  Busy = false;
}

void TideWinViewer::ObjectDeleted(core::TQXBObj*) {
  obj_ = nullptr;
  window_.PostMessage(WM_CLOSE);
}

void TideWinWatch::Watch(core::TQXBase& base, core::TObjId id) {
  if (viewer_ != nullptr && viewer_->Busy) return;
  Reset();
  if (core::IsNilObjId(id)) return;
  try {
    obj_ = base.GetObject(id, nullptr);
  } catch (const std::exception&) {
    obj_ = {};
  }
  if (obj_) viewer_ = std::make_unique<TideWinViewer>(*obj_, window_);
}

void TideWinWatch::Reset() {
  viewer_.reset();
  obj_ = {};
}

}  // namespace shell
