// The open base at file level: the undo file of page images. Its records are written here: the
// header, the before-images of the saved pages a write-out changes, the commit record that makes
// them durable, and the header of the next generation that voids them at a save. The order of
// these writes and syncs is told in qxbkernc_save.cpp, the recovery in qxbkernc_recovery.cpp.
// Kernel layer.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/qxbkernc_impl.h"
#include "platform/byte_order.h"
#include "platform/syscalls.h"

namespace kernel {

void TQXB_ph::UndoFileError(int code) {
  QXB_Error error(displayName_ + ": undo file error " + std::to_string(code) + " (" +
                      platform::SysErrorText(code) + ")",
                  0, errObj_);
  // The failed call's error is the cause the caller is told, whatever ran since.
  errno = code;
  throw error;
}

std::uint64_t UndoChecksum(const std::uint8_t* p, std::size_t n, std::uint64_t seed) {
  // Each 8-byte word is folded in by a multiply and a shift, both one-to-one: a word that differs
  // changes the state, and the words after it keep it changed.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = seed ^ (n * kMul);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h = (h ^ platform::LoadLe64(p + i)) * kMul;
    h ^= h >> 32;
  }
  for (; i < n; ++i) {
    h = (h ^ p[i]) * kMul;
    h ^= h >> 32;
  }
  return h;
}

std::uint64_t PageSumOf(const std::uint8_t* page) {
  std::uint8_t head[8];
  std::memcpy(head, page, sizeof head);
  head[2] = 0;
  return UndoChecksum(page + sizeof head, PageSize - sizeof head, UndoChecksum(head, 8, 0)) | 1;
}

namespace {

// The header (or a commit record) in `b`, of kUndoHeaderBytes: magic, generation, the fields of a
// commit record, then the checksum of what precedes it.
void FillUndoRecord(std::uint8_t* b, std::uint64_t magic, std::uint64_t generation,
                    std::uint32_t slotsBefore, std::uint32_t savedPages, std::uint64_t chain,
                    std::uint64_t salt = 0) {
  std::memset(b, 0, kUndoHeaderBytes);
  platform::StoreLe32(b + 8, static_cast<std::uint32_t>(magic));
  platform::StoreLe32(b + 12, static_cast<std::uint32_t>(magic >> 32));
  platform::StoreLe32(b + 16, static_cast<std::uint32_t>(generation));
  platform::StoreLe32(b + 20, static_cast<std::uint32_t>(generation >> 32));
  if (magic == kUndoHeaderMagic) {
    const std::uint64_t sum = UndoChecksum(b, 24, 0);
    platform::StoreLe32(b + 24, static_cast<std::uint32_t>(sum));
    platform::StoreLe32(b + 28, static_cast<std::uint32_t>(sum >> 32));
    // The base it is made for: the digest (`chain`) of its `savedPages` saved pages.
    platform::StoreLe32(b + 32, static_cast<std::uint32_t>(chain));
    platform::StoreLe32(b + 36, static_cast<std::uint32_t>(chain >> 32));
    platform::StoreLe32(b + 40, savedPages);
    platform::StoreLe32(b + 48, static_cast<std::uint32_t>(salt));
    platform::StoreLe32(b + 52, static_cast<std::uint32_t>(salt >> 32));
    const std::uint64_t named = UndoChecksum(b, 56, 0);
    platform::StoreLe32(b + 56, static_cast<std::uint32_t>(named));
    platform::StoreLe32(b + 60, static_cast<std::uint32_t>(named >> 32));
    return;
  }
  platform::StoreLe32(b + 24, slotsBefore);
  platform::StoreLe32(b + 28, savedPages);
  platform::StoreLe32(b + 32, static_cast<std::uint32_t>(chain));
  platform::StoreLe32(b + 36, static_cast<std::uint32_t>(chain >> 32));
  const std::uint64_t sum = UndoChecksum(b, 40, 0);
  platform::StoreLe32(b + 40, static_cast<std::uint32_t>(sum));
  platform::StoreLe32(b + 44, static_cast<std::uint32_t>(sum >> 32));
}

// Puts `undo` back under `name` when the name no longer leads to it (another program removed the
// undo file or put another file there): its first `length` bytes (the header and the records
// appended so far, images of pages that may already be written into the base) go to a new file
// beside the name, which is synced and takes the name; `undo` is then that file. Without it the
// next open would find no way back from pages written after those images. 0, or the error that
// refused it, with `undo` as it was and nothing left beside the name.
int RetakeUndoName(platform::TFile& undo, const std::string& name, std::int64_t length) {
  platform::TFileId named, own;
  if (undo.Id(own) == 0 && platform::FileIdOf(name, named) == 0 && named == own) return 0;
  platform::TFile out;
  std::string written;
  int e = platform::CreateUniqueFile(name + ".tmp", out, written);
  if (e != 0) return e;
  std::vector<std::uint8_t> chunk;
  for (std::int64_t at = 0; at < length && e == 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(length - at, 1 << 20));
    chunk.resize(n);
    e = undo.ReadAt(chunk.data(), n, at);
    if (e == 0) e = out.WriteAt(chunk.data(), n, at);
    at += static_cast<std::int64_t>(n);
  }
  if (e == 0) e = out.DataSync();
  if (e == 0) e = platform::RenameFile(written, name);
  if (e != 0) {
    out.Close();
    platform::RemoveFile(written);
    return e;
  }
  // The name is the copy's now: from here on the images go where the next open looks, even when
  // the folder's sync fails (the commit's own sync follows).
  undo = std::move(out);
  return platform::SyncFolderOf(name);
}

}  // namespace

void TQXB_ph::WritePendingImages() {
  if (!undo_.IsOpen()) return;
  // A page changed while images were written (its flag tells) gets one even when bmPageUndo was
  // switched off since.
  const bool undoOn = (mode_ & bmPageUndo) != 0;
  std::vector<std::uint32_t> pages;
  for (std::uint32_t p : dirty_) {
    if (p <= savedPageCount_ && (pageState_[p] & kPageImaged) == 0 &&
        (undoOn || (held_[p][2] & pfUndoSaved) != 0)) {
      pages.push_back(p);
    }
  }
  std::sort(pages.begin(), pages.end());
  std::vector<platform::TIoBuffer> batch;
  for (std::size_t i = 0; i < pages.size();) {
    const std::size_t end =
        std::min(pages.size(), i + static_cast<std::size_t>(platform::kMaxIoBuffers));
    batch.clear();
    for (std::size_t k = i; k < end; ++k) {
      batch.push_back({ViewPage(pages[k]), PageSize});
    }
    // The view's page tables for the batch are filled first, in one call per run of pages, rather
    // than by faults inside the write (a hint: a failure costs nothing).
    for (std::size_t k = i; k < end;) {
      std::size_t run = k + 1;
      while (run < end && pages[run] == pages[run - 1] + 1) ++run;
      ::madvise(const_cast<void*>(batch[k - i].data), (run - k) * PageSize, MADV_POPULATE_READ);
      k = run;
    }
    // A partial batch is overwritten by the next append and never covered by a commit record.
    if (int e = undo_.WriteAt(batch.data(), batch.size(), kUndoRecordsFrom + undoSize_)) {
      writeRefused_ = true;
      UndoFileError(e);
    }
    for (; i < end; ++i) {
      undoChain_ = UndoChecksum(ViewPage(pages[i]), PageSize, undoChain_);
      undoSize_ += PageSize;
      pageState_[pages[i]] |= kPageImaged;
      platform::Sys().Point(kPointAfterUndoAppend);
    }
  }
}

void TQXB_ph::SyncUndoAndCommit() {
  // A commit record is written once images wait for one, and at the first write-out of a
  // generation even without images: it names the page count the base is cut back to.
  if (!undo_.IsOpen() || (undoSize_ == undoCommitted_ && undoCommitted_ > 0)) return;
  // The commit makes the images the way back: they must lie where the next open looks for them.
  if (int e = RetakeUndoName(undo_, UndoFileName(fileName_), kUndoRecordsFrom + undoSize_)) {
    writeRefused_ = true;
    UndoFileError(e);
  }
  bool unsynced = undoSize_ > undoCommitted_;  // images appended since the last commit record
  if (!undoHeaderWritten_) {
    std::uint8_t header[kUndoHeaderBytes];
    FillUndoRecord(header, kUndoHeaderMagic, undoGeneration_, 0, savedPageCount_, savedDigest_,
                   savedSalt_);
    if (int e = undo_.WriteAt(header, kUndoHeaderBytes, 0)) {
      writeRefused_ = true;
      UndoFileError(e);
    }
    undoHeaderWritten_ = true;
    unsynced = true;
  }
  // The images and the header are durable before the commit record is written: a commit record
  // the next open reads back then always stands over images that read back, and one over images
  // that do not is damage, never an append cut by a power loss.
  if (unsynced) {
    if (int e = undo_.DataSync()) UndoFileError(e);
  }
  commitRecord_.assign(PageSize, 0);
  FillUndoRecord(commitRecord_.data(), kUndoCommitMagic, undoGeneration_,
                 static_cast<std::uint32_t>(undoSize_ / PageSize), savedPageCount_, undoChain_);
  // A commit record written in part is overwritten by the next one, at the same place.
  if (int e = undo_.WriteAt(commitRecord_.data(), PageSize, kUndoRecordsFrom + undoSize_)) {
    writeRefused_ = true;
    UndoFileError(e);
  }
  undoSize_ += PageSize;
  if (int e = undo_.DataSync()) UndoFileError(e);
  undoCommitted_ = undoSize_;
  platform::Sys().Point(kPointAfterUndoSync);
}

int TQXB_ph::VoidUndoRecords(std::uint64_t digest, std::uint32_t pages) {
  if (!undo_.IsOpen()) return 0;
  // Nothing of this generation reached the file's records durably: nothing to void (the header
  // goes with the first commit record, naming the base as it stands then). Otherwise the records
  // stay counted until the next header is written, so that a failure keeps the undo file.
  if (undoCommitted_ > 0) {
    std::uint8_t header[kUndoHeaderBytes];
    FillUndoRecord(header, kUndoHeaderMagic, undoGeneration_ + 1, 0, pages, digest, savedSalt_);
    if (int e = undo_.WriteAt(header, kUndoHeaderBytes, 0)) return e;
    if (int e = undo_.DataSync()) return e;
  }
  undoHeaderWritten_ = undoCommitted_ > 0;
  ++undoGeneration_;
  undoSize_ = 0;
  undoCommitted_ = 0;
  undoChain_ = 0;
  // A long undo file is cut back; the cut needs no sync (the header voids what lies past it).
  std::int64_t size = 0;
  if (undo_.Size(size) == 0 && size > kUndoKeptBytes) undo_.Truncate(kUndoKeptBytes);
  return 0;
}

TQXB_ph::TVoidSettled TQXB_ph::SettleFailedVoid(int& folderError) noexcept {
  folderError = 0;
  try {
    std::uint8_t header[kUndoHeaderBytes];
    FillUndoRecord(header, kUndoHeaderMagic, undoGeneration_, 0, savedPageCount_, savedDigest_,
                   savedSalt_);
    if (undo_.WriteAt(header, kUndoHeaderBytes, 0) == 0 && undo_.DataSync() == 0) {
      return TVoidSettled::Back;
    }
    // The undo file cannot be made to say either way; the base is durable: without the undo file
    // it is this save. A name that leads to another program's file is not removed.
    const std::string name = UndoFileName(fileName_);
    if (!UndoNameIsOwn()) return TVoidSettled::Failed;
    undo_.Close();
    if (platform::RemoveFile(name) != 0) return TVoidSettled::Failed;
    undoSize_ = 0;
    undoCommitted_ = 0;
    // Until the folder reaches the disk, a power loss may undo the removal and bring the undo file
    // back with either header: the save is not durable yet.
    folderError = platform::SyncFolderOf(name);
    return folderError == 0 ? TVoidSettled::Dropped : TVoidSettled::DroppedUnsynced;
  } catch (...) {
    return TVoidSettled::Failed;
  }
}

bool TQXB_ph::UndoNameIsOwn() const {
  platform::TFileId named, own;
  return undo_.IsOpen() && undo_.Id(own) == 0 &&
         platform::FileIdOf(UndoFileName(fileName_), named) == 0 && named == own;
}

int TQXB_ph::CreateUndoFile() {
  undoSize_ = 0;
  undoCommitted_ = 0;
  undoGeneration_ = 1;
  undoHeaderWritten_ = false;
  undoChain_ = 0;
  undo_.Close();
  // A new file takes the name, never one found there emptied in place: a file at the name may be
  // held open by another program (the undo file of a base that lost its name to this one, which
  // this base holds locked), which must neither see its records go nor write into this base's.
  const std::string name = UndoFileName(fileName_);
  if (int e = platform::RemoveFile(name)) return e;
  if (int e = undo_.Open(name, platform::TFileOpen::CreateExclusive)) return e;
  if (int e = platform::SyncFolderOf(name)) return e;
  // The header goes first and durably: an undo file holding records always has one that reads
  // back, so that one that does not is known as damaged. It names the base as it stands.
  std::uint8_t header[kUndoHeaderBytes];
  FillUndoRecord(header, kUndoHeaderMagic, undoGeneration_, 0, savedPageCount_, savedDigest_,
                 savedSalt_);
  if (int e = undo_.WriteAt(header, kUndoHeaderBytes, 0)) return e;
  if (int e = undo_.DataSync()) return e;
  undoHeaderWritten_ = true;
  return 0;
}

}  // namespace kernel
