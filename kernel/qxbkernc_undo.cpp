// Users of an open base: the keyed undo steps. While steps exist, every change the user makes
// outside temporary levels (and every commit of level 1) appends the record that reverses it to
// the newest step; executing a step reverts its records, newest first, directly on the file.
// Kernel layer.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/qxbkernc_users.h"

namespace kernel {

namespace {

// Takes the cells of `wanted` that are on the free list out of it, in one walk, and leaves each as
// an empty placeholder head that a direct write accepts. Answers the cells taken.
std::vector<TObjId> TakeFromFreeList(TQXB_ph& base, std::unordered_set<TObjId> wanted) {
  std::erase_if(wanted, [&](TObjId id) {
    if (!base.IsValidId(id) || id == RootObjId) return true;
    const TQXBCell cell = base.GetCell(id);
    return cell.IsContinuation() || cell.Type() != otFree;
  });
  std::vector<TObjId> taken;
  while (!wanted.empty() && wanted.contains(base.FreeHead())) {
    const TObjId id = base.AllocCell();
    wanted.erase(id);
    taken.push_back(id);
  }
  // Each round either moves on or takes a cell: bounded by the list's longest length.
  std::uint64_t rounds = static_cast<std::uint64_t>(base.PageCount()) * CellsPerPage + 1;
  for (TObjId prev = base.FreeHead(); !wanted.empty() && !IsNilId(prev) && rounds-- > 0;) {
    TQXBCell cell = base.GetCell(prev);
    const TObjId next = cell.FreeLink();
    if (!wanted.contains(next)) {
      prev = next;
      continue;
    }
    cell.SetFreeLink(base.GetCell(next).FreeLink());
    base.PutCell(prev, cell);
    wanted.erase(next);
    taken.push_back(next);
  }
  for (TObjId id : taken) {
    TQXBCell head;
    head.SetType(otPlaceholder);
    base.PutCell(id, head);
  }
  return taken;
}

// The head cell of an object and its continuation cells, as they stand.
std::vector<TObjId> CellsOf(const TQXB_ph& base, TObjId head) {
  std::vector<TObjId> cells;
  if (!base.IsValidId(head)) return cells;
  cells.push_back(head);
  const std::uint64_t limit = static_cast<std::uint64_t>(base.PageCount()) * CellsPerPage;
  for (TObjId next = base.GetCell(head).Next(); !IsNilId(next) && cells.size() <= limit;) {
    if (!base.IsValidId(next)) break;
    const TQXBCell cell = base.GetCell(next);
    if (!cell.IsContinuation()) break;
    cells.push_back(next);
    next = cell.Next();
  }
  return cells;
}

}  // namespace

// ---- records and steps -------------------------------------------------------------------------

void TTempObj::Revert(TQXB_ph& base) const {
  const auto length = static_cast<std::int32_t>(data.size());
  switch (kind) {
    case TUndoKind::Deletion: {
      // The head is a kept deleted head, or was taken back from the free list as an empty
      // placeholder; anything else took the cell since, and writing over it would destroy that.
      const TQXBCell head = base.GetCell(id);
      if (head.IsContinuation() || (head.Type() != otDeleted && head.Type() != otPlaceholder)) {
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
      const TQXBCell head = base.GetCell(id);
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
  // A reverted deletion needs its head back in place. Without keep-deleted mode that head went to
  // the free list, and reverting the newer records (rewrites growing, deletions written back) may
  // allocate cells: so every such head is taken off the list before the reverts begin, and again
  // as soon as a revert frees it (a creation undone, a chain shrunk). Counted: a head may be
  // deleted twice in one step, its object re-created there in between.
  std::unordered_map<TObjId, int> pending;
  for (const TTempObj& record : records) {
    if (record.kind == TUndoKind::Deletion) ++pending[record.id];
  }
  std::unordered_set<TObjId> reserved;  // placeholders taken for the pending heads
  auto reserve = [&](std::unordered_set<TObjId> cells) {
    for (TObjId id : TakeFromFreeList(base, std::move(cells))) reserved.insert(id);
  };
  try {
    std::unordered_set<TObjId> heads;
    for (const auto& [id, count] : pending) heads.insert(id);
    reserve(std::move(heads));
    while (!records.empty()) {
      const TTempObj& record = records.back();
      std::vector<TObjId> mayFree;
      if (record.kind == TUndoKind::Creation || record.kind == TUndoKind::Rewrite) {
        mayFree = CellsOf(base, record.id);
      }
      if (record.kind == TUndoKind::Deletion) {
        const TQXBCell head = base.GetCell(record.id);
        if (head.Type() == otPlaceholder && !reserved.contains(record.id)) {
          base.SetErrObj(record.id);  // another user's placeholder
          base.Error(ErrAccessDenied);
        }
      }
      record.Revert(base);
      if (record.kind == TUndoKind::Deletion) {
        reserved.erase(record.id);
        if (--pending[record.id] == 0) pending.erase(record.id);
      }
      records.pop_back();
      std::unordered_set<TObjId> freedHeads;
      for (TObjId id : mayFree) {
        if (pending.contains(id)) freedHeads.insert(id);
      }
      if (!freedHeads.empty()) reserve(std::move(freedHeads));
    }
  } catch (...) {
    // The records not reverted stay in the step; their heads go back to the free list.
    for (TObjId id : reserved) {
      try {
        if (base.GetCell(id).Type() == otPlaceholder) base.FreeCell(id);
      } catch (...) {
      }
    }
    throw;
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
