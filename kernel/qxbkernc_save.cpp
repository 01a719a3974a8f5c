// The open base at file level: the write path. Changed pages are written out early (past the
// write-out budget) or by Save, which makes them durable.
// Kernel layer.
//
// Write path and durability. The view is a read-only mapping of the file, made once at the largest
// size a base can reach; it is never written. A page about to change is copied apart (a new page
// is made apart), and the copy stands for the page until it is written out, so a change never
// reaches the file by itself; so until a page is written out, the view holds it as the last save
// left it, which is its before-image. The changed pages are written into the base only by a
// write-out (Save, or early when more than the write-out budget are held). A written copy is kept
// and read in place of the view, equal to the file's page, until the page changes again (it needs
// no new copy then) or its buffer is wanted for another page within the budget; a roll-back drops
// every kept copy. Every write-out first
// appends the before-images of the saved pages it writes that have none yet since the save (read
// from the view, in gathered writes: a page gets one image per save interval, however often it
// changes; pages past the saved ones get none), then a commit record - the checksum chained over
// the images before it, and the page count of the last save - and makes the undo file durable
// with one fdatasync
// (a header of a generation not written yet goes with it; the first generation's header is
// written and made durable when the undo file is created). Then it writes the changed pages. Save
// then makes the base durable (fdatasync) and voids the records by writing the header of the next
// generation in place, made durable by a third fdatasync: the undo file keeps its length, so no
// sync of a save waits for the file system's metadata, and the next records overwrite the old.
// When that last sync fails, the header may or may not reach the disk, so the answer must decide
// it: the previous header is written back and made durable, and the save answers false (the next
// open rolls back to the last save); when even that fails, the undo file is deleted and the folder
// synced, and the save, durable in the base, answers true. When that folder sync fails too, the
// save still answers true (with no power loss the base is this save), but a power loss before the
// folder reaches the disk may bring the undo file back with either header: then the state after
// the loss cannot be known, and the next open finds the last save or this one.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/qxbkernc_impl.h"
#include "platform/syscalls.h"

namespace kernel {

namespace {

// Blocks of page buffers kept after a save for the next changes: as many as the write-out budget
// holds (128 MB), so that a session of saves takes its memory from the system once (a block's
// first use costs its zeroing, and where huge pages are compacted for, a stall).
constexpr std::size_t kKeptPoolBlocks = kDefaultWriteOutBudget * PageSize / (std::size_t{2} << 20);

}  // namespace

void TQXB_ph::WriteOut() {
  if (dirty_.empty()) return;
  // A file that another program changed is not written into: the pages stay in memory, and the
  // base can still be copied elsewhere (KeepTo).
  MendView();
  const TFileChange change =
      foreignPages_.empty() ? FileChangeTakingCopy(false) : TFileChange::Rewritten;
  if (change == TFileChange::Unreadable) {
    // Tried again later, as any refused write.
    const int err = errno;
    writeRefused_ = true;
    QXB_Error error(displayName_ + ": the file could not be read to check it (" +
                        platform::SysErrorText(err) + "); nothing was written into it",
                    0, errObj_);
    errno = err;
    throw error;
  }
  if (change != TFileChange::None) {
    writeRefused_ = true;
    errno = ESTALE;
    throw QXB_Error(displayName_ + ": the file was changed by another program; nothing was " +
                        "written into it",
                    0, errObj_);
  }
  try {
    WritePendingImages();
    SyncUndoAndCommit();
    // Pages in file order; a run of consecutive pages goes in one gathered write.
    std::sort(dirty_.begin(), dirty_.end());
    std::vector<platform::TIoBuffer> run;
    for (std::size_t i = 0; i < dirty_.size();) {
      std::size_t end = i + 1;
      while (end < dirty_.size() && dirty_[end] == dirty_[end - 1] + 1) ++end;
      const std::int64_t at = static_cast<std::int64_t>(dirty_[i] - 1) * PageSize;
      int e = 0;
      if (end - i == 1) {
        e = file_.File().WriteAt(held_[dirty_[i]], PageSize, at);
      } else {
        run.clear();
        for (std::size_t k = i; k < end; ++k) run.push_back({held_[dirty_[k]], PageSize});
        e = file_.File().WriteAt(run.data(), run.size(), at);
      }
      const std::int64_t runEnd = at + static_cast<std::int64_t>(end - i) * PageSize;
      writtenEnd_ = std::max(writtenEnd_, runEnd);
      if (e != 0) {
        // The pages stay held apart and dirty: a later write-out writes them all again. What the
        // failed write left of them is this base's own, not another program's.
        NoteSumsLeftByAFailedWrite(dirty_[i], dirty_[end - 1]);
        NoteFileSeen();
        writeRefused_ = true;
        QXB_Error error(displayName_ + ": write error " + std::to_string(e) + " (" +
                            platform::SysErrorText(e) + ")",
                        0, errObj_);
        // The write's own error is the cause the caller is told: the reading back of what it
        // left may have set another.
        errno = e;
        throw error;
      }
      for (; i < end; ++i) {
        pageSums_[dirty_[i]] = PageSumOf(held_[dirty_[i]]);
        const bool grown = dirty_[i] > filePages_;
        filePages_ = std::max(filePages_, dirty_[i]);
        platform::Sys().Point(kPointAfterPageWrite);
        if (grown) platform::Sys().Point(kPointAfterFileGrow);
      }
    }
    NoteFileSeen();
    // The file holds the pages now: the view shows them again (a view mapped short, when the
    // largest could not be had, is mapped anew at twice the length needed).
    const std::size_t needed = static_cast<std::size_t>(filePages_) * PageSize;
    if (needed > file_.ViewSize()) {
      const std::size_t most = static_cast<std::size_t>(MaxPageCount) * PageSize;
      if (int e = file_.Remap(std::min(2 * needed, most))) {
        if ((e = file_.Remap(needed)) != 0) {
          throw QXB_Error(displayName_ + ": mapping error " + std::to_string(e), 0, errObj_);
        }
      }
      PointPagesAtView(false);
    }
    // The copies equal the file's pages now: they are kept and read in place of the view, and
    // the next change of such a page needs no copy. The list of kept pages is compacted when
    // entries of pages changed since outnumber the kept ones.
    for (std::uint32_t p : dirty_) {
      pageState_[p] = static_cast<std::uint8_t>((pageState_[p] & ~kPageDirty) | kPageKept);
      kept_.push_back(p);
    }
    keptCount_ += dirty_.size();
    dirty_.clear();
    if (kept_.size() > 2 * keptCount_ + 64) {
      std::deque<std::uint32_t> live;
      for (std::uint32_t p : kept_) {
        if ((pageState_[p] & (kPageKept | kPageSeen)) == kPageKept) {
          pageState_[p] |= kPageSeen;
          live.push_back(p);
        }
      }
      for (std::uint32_t p : live) pageState_[p] &= static_cast<std::uint8_t>(~kPageSeen);
      kept_.swap(live);
    }
    DropKeptCopies(writeOutBudget_);
  } catch (...) {
    // A refused write leaves every page held apart and dirty, those written in part guarded by
    // images before a durable commit record: a later write-out writes them all again. Any other
    // failure: only a roll-back from the undo file can follow.
    if (!writeRefused_) state_ = TBaseState::Broken;
    const int err = errno;
    NoteFileSeen();
    errno = err;
    throw;
  }
}

void TQXB_ph::EarlyWriteOut() {
  const bool refusedBefore = writeRefused_;
  writeRefused_ = false;
  try {
    WriteOut();
    writeOutRetryAt_ = 0;
  } catch (...) {
    const bool refused = writeRefused_;
    writeRefused_ = refusedBefore;
    if (!refused || state_ != TBaseState::Open) throw;
    writeOutRetryAt_ = dirty_.size() + writeOutBudget_;
  }
}

void TQXB_ph::ForgetChanges() {
  for (std::uint32_t p : dirty_) {
    pool_.Give(held_[p]);
    held_[p] = nullptr;
    pages_[p] = p <= filePages_ ? ViewPage(p) : nullptr;
  }
  for (std::uint32_t p : touched_) pageState_[p] &= kPageKept;
  for (std::uint32_t p : dirty_) pageState_[p] = 0;
  touched_.clear();
  dirty_.clear();
}

void TQXB_ph::ClearPageFlags(bool all) {
  auto clear = [&](std::uint32_t p) {
    if (PagePtr(p)[2] != 0) HeldPage(p)[2] = 0;
  };
  if (all) {
    for (std::uint32_t p = 1; p <= pageCount_; ++p) clear(p);
  } else {
    // Only pages changed since the last save can have a flag set.
    for (std::size_t i = 0; i < touched_.size(); ++i) clear(touched_[i]);
  }
}

bool TQXB_ph::Save() {
  if (!Writable() && !RetakeUndoFile()) return false;
  MendView();
  // A file deleted, replaced or rewritten by another program since this base last wrote it is
  // not written into: the save could only lose the changes or damage the other file. A copy of
  // the same bytes renamed into place is taken as the base's file.
  const TFileChange change =
      foreignPages_.empty() ? FileChangeTakingCopy(true) : TFileChange::Rewritten;
  // A file that could not be read to tell: the save is refused with the read's error, to be
  // tried again.
  if (change == TFileChange::Unreadable) return false;
  if (change != TFileChange::None) {
    errno = ESTALE;
    return false;
  }
  writeRefused_ = false;
  saveUnsettled_ = false;
  // Writing the root and the system object below is not a change of its own.
  const bool changed = modified_;
  // Nothing changed since the last save (the root and the system object hold what memory holds):
  // the base is that save already.
  if (!modified_ && touched_.empty() && fixedPageCount_ <= pageCount_) {
    for (auto& u : users_) u->SetChanged(false);
    return true;
  }
  try {
    // 1. Pre-mapped pages not yet taken join the free list.
    if (fixedPageCount_ > pageCount_) {
      const TObjId oldHead = freeHead_;
      for (std::uint32_t p = pageCount_ + 1; p <= fixedPageCount_; ++p) {
        TObjId first;
        std::uint8_t* page = HeldPage(p);
        InitPage(page, static_cast<std::uint16_t>(p), first);
        TQXBCell last;
        last.SetType(otFree);
        last.SetFreeLink(p < fixedPageCount_ ? MakeObjId(p + 1, 1) : oldHead);
        std::memcpy(page + PageHeaderSize + (CellsPerPage - 1) * CellSize, last.bytes.data(),
                    CellSize);
      }
      freeHead_ = MakeObjId(pageCount_ + 1, 1);
      pageCount_ = fixedPageCount_;
    }
    // 2. Root and system object.
    WriteRootFreeHead();
    WriteSysObj();
    // 3. The images of the changed saved pages appended, the undo file made durable and
    //    committed; then the page flags cleared.
    WritePendingImages();
    SyncUndoAndCommit();
    ClearPageFlags(false);
    // 4. The changed pages written and the base made durable.
    WriteOut();
    if (int e = file_.File().DataSync()) {
      QXB_Error error(displayName_ + ": flush error " + std::to_string(e) + " (" +
                      platform::SysErrorText(e) + ")");
      errno = e;
      throw error;
    }
    platform::Sys().Point(kPointSaveAfterFlush);
    // Where the file's time follows the data to the disk, it is taken as the flush left it.
    NoteFileSeen();
    // 5. Only now the way back to the previous save goes; the undo file names the new save.
    const std::uint64_t digest = DigestOfPages(pageCount_);
    bool undoDropped = false;
    int folderError = 0;  // the folder's sync failed after the undo file went: not durable yet
    if (const int voidError = VoidUndoRecords(digest, pageCount_); voidError != 0) {
      const TVoidSettled settled = SettleFailedVoid(folderError);
      // Failed: the header may or may not have reached the disk, and the file holds this save.
      saveUnsettled_ = settled == TVoidSettled::Failed;
      if (settled == TVoidSettled::Back || settled == TVoidSettled::Failed) {
        // The previous header is back and durable: the next open rolls back to the last save,
        // and a save tried again writes this one anew.
        if (undo_.IsOpen()) writeRefused_ = true;
        UndoFileError(voidError);
      }
      undoDropped = true;
    }
    savedDigest_ = digest;
    savedPageCount_ = pageCount_;
    writeOutRetryAt_ = 0;
    // An undo file that another program removed or renamed would take the next images where no
    // open finds them: a fresh one is made under the name. So it is where the name cannot be
    // looked up (a failed stat): the images must go where the next open looks.
    if (!undoDropped && undo_.IsOpen()) {
      platform::TFileId named, own;
      if (platform::FileIdOf(UndoFileName(fileName_), named) != 0 || undo_.Id(own) != 0 ||
          !(named == own)) {
        undo_.Close();
        undoDropped = true;
      }
    }
    ForgetChanges();
    pool_.Trim(kKeptPoolBlocks);
    // 6-7.
    if (changed) {
      fileTime_ = platform::Now();
      haveFileTime_ = true;
    }
    modified_ = false;
    for (auto& u : users_) u->SetChanged(false);
    // The save holds; the next changes want a fresh undo file, or they are refused. After a
    // removal of the undo file that the folder's sync did not make durable, the save holds only
    // once a fresh undo file naming it is durable under the name (its making syncs the folder):
    // until then it answers false, and a save tried again makes that file first.
    if (undoDropped) {
      if (int e = CreateUndoFile()) {
        undo_.Close();
        state_ = TBaseState::Broken;
        lostUndoError_ = e;
        if (folderError != 0) {
          errno = e;
          return false;
        }
      }
    }
    return true;
  } catch (...) {
    // A refused write left every change in memory and the file as the last save has it, or with
    // pages whose images precede a durable commit record: a later save writes them all again.
    const int err = errno;
    state_ = writeRefused_ ? TBaseState::Open : TBaseState::Broken;
    // A last error number tells a caller that the base takes no more writes: the error's own, or
    // 83 (a refused write leaves none).
    if (state_ == TBaseState::Broken && lastErrNo_ == 0) lastErrNo_ = ErrReadOnly;
    writeRefused_ = false;
    // What the failed save left in the file is this base's own.
    NoteFileSeen();
    errno = err;
    return false;
  }
}

}  // namespace kernel
