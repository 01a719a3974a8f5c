// Users of an open base: the keyed undo steps. While steps exist, every change the user makes
// outside temporary levels (and every commit of level 1) appends the record that reverses it to
// the newest step; executing a step reverts its records, newest first, directly on the file.
// Kernel layer.
#include <algorithm>

#include "kernel/qxbkernc_users.h"

namespace kernel {

namespace {

// Takes a free cell out of the free list, wherever it stands in it, and leaves it as an empty
// placeholder head that a direct write accepts. Error 53 when the cell is not on the list.
void TakeFromFreeList(TQXB_ph& base, TObjId id) {
  if (base.FreeHead() == id) {
    base.AllocCell();
  } else {
    const std::uint64_t limit = static_cast<std::uint64_t>(base.PageCount()) * CellsPerPage;
    std::uint64_t steps = 0;
    TObjId prev = base.FreeHead();
    for (;;) {
      if (IsNilId(prev) || ++steps > limit) {
        base.SetErrObj(id);
        base.Error(ErrAccessDenied);
      }
      TQXBCell cell = base.GetCell(prev);
      if (cell.FreeLink() == id) {
        cell.SetFreeLink(base.GetCell(id).FreeLink());
        base.PutCell(prev, cell);
        break;
      }
      prev = cell.FreeLink();
    }
  }
  TQXBCell head;
  head.SetType(otPlaceholder);
  base.PutCell(id, head);
}

}  // namespace

// ---- records and steps -------------------------------------------------------------------------

void TTempObj::Revert(TQXB_ph& base) const {
  const auto length = static_cast<std::int32_t>(data.size());
  switch (kind) {
    case TUndoKind::Deletion: {
      // The head is a kept deleted head, or back in the free list; anything else took the cell
      // since, and writing over it would destroy that object.
      TQXBCell head = base.GetCell(id);
      if (!head.IsContinuation() && head.Type() == otFree && id != RootObjId) {
        TakeFromFreeList(base, id);
      } else if (head.IsContinuation() || head.Type() != otDeleted) {
        base.SetErrObj(id);
        base.Error(ErrAccessDenied);
      }
      base.WriteObj(-1, id, objType, cls, length, data.data());
      break;
    }
    case TUndoKind::Creation:
      base.DeleteObj(-1, id, objType, cls);
      break;
    case TUndoKind::Rewrite: {
      // The class byte first, so that the write below is never taken as one through an ancestor.
      TQXBCell head = base.GetCell(id);
      if (!head.IsContinuation() && head.Type() == otUserObject && head.Class() != cls) {
        base.ChangeUserDescr(-1, id, cls);
      }
      base.WriteObj(-1, id, objType, cls, length, data.data());
      break;
    }
    case TUndoKind::ClassChange:
      base.ChangeUserDescr(-1, id, cls);
      break;
  }
}

void TUndoObj::Execute(TQXB_ph& base) {
  while (!records.empty()) {
    records.back().Revert(base);
    records.pop_back();
  }
}

// ---- the user's steps --------------------------------------------------------------------------

void TqxbUser::RecordUndo(TUndoKind kind, TObjId id, std::uint8_t objType, std::uint8_t cls,
                          std::int32_t length, const std::uint8_t* data) {
  if (!RecordsUndo()) return;
  TTempObj record;
  record.kind = kind;
  record.id = id;
  record.objType = objType;
  record.cls = cls;
  if ((kind == TUndoKind::Deletion || kind == TUndoKind::Rewrite) && length > 0) {
    if (data != nullptr) {
      record.data.assign(data, data + length);
    } else {
      record.data.resize(static_cast<std::size_t>(length));
      base_.ReadObj(-1, id, objType, cls, record.data.data(), length);
    }
  }
  steps_.back()->records.push_back(std::move(record));
  SetChanged(true);
}

void TqxbUser::NextUndo(std::int32_t key) {
  auto step = std::make_unique<TUndoObj>();
  step->key = key;
  // Inside a level the flag outside the levels is the one saved when level 1 was opened.
  step->savedChanged = levels_.empty() ? Changed() : levels_.front().savedChanged;
  steps_.push_back(std::move(step));
}

bool TqxbUser::ExecUndo(std::int32_t key) {
  // Reverting under live images would leave them stale: refused inside a level.
  if (!levels_.empty()) {
    base_.SetErrObj(NilObjId);
    base_.Error(ErrTempLevel);
  }
  auto it = std::find_if(steps_.rbegin(), steps_.rend(),
                         [key](const auto& step) { return step->key == key; });
  if (it == steps_.rend()) return false;
  TUndoObj& step = **it;
  try {
    step.Execute(base_);
  } catch (...) {
    SetChanged(true);
    throw;
  }
  SetChanged(step.savedChanged);
  steps_.erase(std::next(it).base());
  return true;
}

int TqxbUser::CloseUndo(std::int32_t key) {
  const auto before = steps_.size();
  std::erase_if(steps_, [key](const auto& step) { return step->key == key; });
  return static_cast<int>(before - steps_.size());
}

}  // namespace kernel
