// The open base at file level: open with crash recovery, close, save, keep a copy, create, roll
// back, and the undo file of page images.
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
//
// Recovery from a leftover undo file (at open): the images before the last commit record of the
// header's generation whose checksums hold are applied, and the base is cut back to the page count
// the record names (pages past it were added since). Images after it guard pages that never
// reached the base; they are ignored, as are records of older generations. A commit record that
// reads back while the images it covers do not (their chained checksum or their count differ) is
// the end of a cut append only when it is the generation's last: with a later commit record of
// the generation after it, the images were damaged after they were made durable, and the undo file
// is refused as a damaged header is. A header that does not
// read back (an undo file with a first slot of no page number, but no sound header) is damage:
// voided records would be taken for live ones, so the open fails, the base and the undo file are
// kept as they are and a message names both. An undo file of the older layout
// (page images, perhaps commit records equal to the first image) is recovered as it was written:
// with a commit record, the records before the last one are applied and the base is cut back to
// the highest page among them; without one, its whole records are applied, except records that
// show a zero-filled sector, which a page of this format never holds and which only an
// interrupted, unsynced append leaves; a record with a page number of 0 or above 65534 fails the
// recovery.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/byte_order.h"
#include "platform/cp1251.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"

namespace kernel {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A failure inside OpenFile that is not a kernel error with a number of its own.
[[noreturn]] void OpenFailure(const char* text) { throw QXB_Error(text); }

}  // namespace

// ---- undo file ----------------------------------------------------------------------------------

void TQXB_ph::UndoFileError(int code) {
  throw QXB_Error(displayName_ + ": undo file error " + std::to_string(code), 0, errObj_);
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

constexpr std::int64_t kUndoRecordsFrom = PageSize;  // slot 1: the first record after the header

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

// A header or commit record read back: whether its magic and checksum hold.
bool ReadUndoRecord(const std::uint8_t* b, std::uint64_t magic, std::uint64_t& generation) {
  if (platform::LoadLe16(b) != 0 || platform::LoadLe64(b + 8) != magic) return false;
  const std::size_t sumAt = magic == kUndoHeaderMagic ? 24 : 40;
  if (platform::LoadLe64(b + sumAt) != UndoChecksum(b, sumAt, 0)) return false;
  generation = platform::LoadLe64(b + 16);
  return true;
}

// The base a header names: false for a header of the older form, which names none.
bool HeaderNamesBase(const std::uint8_t* b, std::uint64_t& digest, std::uint32_t& pages,
                     std::uint64_t& salt) {
  if (platform::LoadLe64(b + 56) != UndoChecksum(b, 56, 0)) return false;
  digest = platform::LoadLe64(b + 32);
  pages = platform::LoadLe32(b + 40);
  salt = platform::LoadLe64(b + 48);
  return true;
}

std::uint64_t PageSum(const std::uint8_t* page) { return PageSumOf(page); }

// The salt of a base: bytes 3-10 of its first page, zero unless the base was written as a copy
// (KeepTo), which takes a salt of its own, so that an undo file made for the base it was copied
// from is never taken for its own.
constexpr std::size_t kSaltAt = 3;
std::uint64_t BaseSalt(const std::uint8_t* firstPage) {
  return platform::LoadLe64(firstPage + kSaltAt);
}

// A random salt, neither 0 nor `other`.
std::uint64_t NewSalt(std::uint64_t other) {
  std::random_device random;
  std::uint64_t salt = 0;
  while (salt == 0 || salt == other) salt = static_cast<std::uint64_t>(random()) << 32 | random();
  return salt;
}

// The digest of a base from the sums of its pages 1..n, in page order.
std::uint64_t DigestOfSums(const std::uint64_t* sums, std::uint32_t n) {
  std::uint64_t h = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t b[8];
    platform::StoreLe32(b, static_cast<std::uint32_t>(sums[i]));
    platform::StoreLe32(b + 4, static_cast<std::uint32_t>(sums[i] >> 32));
    h = UndoChecksum(b, 8, h);
  }
  return h;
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
  if (!undoHeaderWritten_) {
    std::uint8_t header[kUndoHeaderBytes];
    FillUndoRecord(header, kUndoHeaderMagic, undoGeneration_, 0, savedPageCount_, savedDigest_,
                   savedSalt_);
    if (int e = undo_.WriteAt(header, kUndoHeaderBytes, 0)) {
      writeRefused_ = true;
      UndoFileError(e);
    }
    undoHeaderWritten_ = true;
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
        throw QXB_Error(displayName_ + ": write error " + std::to_string(e), 0, errObj_);
      }
      for (; i < end; ++i) {
        pageSums_[dirty_[i]] = PageSum(held_[dirty_[i]]);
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

void TQXB_ph::NoteFileSeen() noexcept {
  platform::TFileStat st;
  if (!file_.IsOpen() || platform::Sys().FStat(file_.File().Descriptor(), st) != 0) return;
  seenSize_ = st.size;
  seenTime_ = {st.mtimeSec, st.mtimeNsec};
  seenChange_ = {st.ctimeSec, st.ctimeNsec};
  seenSettled_ = platform::Now().sec > std::max(seenTime_.sec, seenChange_.sec) + 1;
}

TQXB_ph::TFileChange TQXB_ph::FileChange() const {
  // A page copied apart as another program left it holds that program's bytes among this base's
  // own: the file stays rewritten for this base even once its bytes are put back.
  if (file_.IsOpen() && !foreignPages_.empty()) return TFileChange::Rewritten;
  return FileChangeBy(true);
}

TQXB_ph::TFileChange TQXB_ph::FileChangeBy(bool thorough, bool* copied) const {
  if (copied != nullptr) *copied = false;
  if (!file_.IsOpen()) return TFileChange::None;
  platform::TFileStat byName;
  errno = 0;
  if (platform::Sys().Stat(fileName_.c_str(), byName) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? TFileChange::Gone : TFileChange::None;
  }
  platform::TFileId own;
  if (file_.Id(own) != 0) return TFileChange::None;
  if (byName.device != own.device || byName.inode != own.inode) {
    // Another file took the name: one that holds this base's bytes (a copy renamed into place) is
    // no change; any other is another program's file.
    if (!byName.isRegular || pageSums_.empty()) return TFileChange::Replaced;
    platform::TFile named;
    int readError = 0;
    if (named.Open(fileName_, platform::TFileOpen::ReadOnly) != 0) return TFileChange::Replaced;
    std::int64_t size = 0;
    if (named.Size(size) != 0 || !FileContentIsOwn(named, size, readError)) {
      return TFileChange::Replaced;
    }
    // A copy that another program holds open is that program's base.
    if (platform::FileHeldByAnother(fileName_)) return TFileChange::Replaced;
    if (copied != nullptr) *copied = true;
    return TFileChange::None;
  }
  // The change time moves with every write and cannot be set back: a write whose modification
  // time was put back is still told by it.
  const bool sameStat = byName.size == seenSize_ && byName.mtimeSec == seenTime_.sec &&
                        byName.mtimeNsec == seenTime_.nsec && byName.ctimeSec == seenChange_.sec &&
                        byName.ctimeNsec == seenChange_.nsec;
  // The file's times move in steps of the system's clock tick: a write by another program within
  // the tick of this base's last write leaves them as they were. Until a later look finds the
  // content as this base left it, a thorough look reads it.
  if (seenSize_ < 0 || (sameStat && (!thorough || seenSettled_))) return TFileChange::None;
  // The size or a time moved: the file is told by its content. The same bytes (a new time, the
  // file copied over itself) are no change.
  if (pageSums_.empty()) return sameStat ? TFileChange::None : TFileChange::Rewritten;
  int readError = 0;
  if (!FileContentIsOwn(file_.File(), byName.size, readError)) {
    if (readError == 0) return TFileChange::Rewritten;
    errno = readError;
    return TFileChange::Unreadable;
  }
  seenSize_ = byName.size;
  seenTime_ = {byName.mtimeSec, byName.mtimeNsec};
  seenChange_ = {byName.ctimeSec, byName.ctimeNsec};
  seenSettled_ = platform::Now().sec > std::max(seenTime_.sec, seenChange_.sec) + 1;
  return TFileChange::None;
}

TQXB_ph::TFileChange TQXB_ph::FileChangeTakingCopy(bool thorough) {
  bool copied = false;
  const TFileChange change = FileChangeBy(thorough, &copied);
  if (!copied) return change;
  return TakeCopyAtName() ? TFileChange::None : TFileChange::Replaced;
}

bool TQXB_ph::TakeCopyAtName() {
  // Opened and locked as the base's own file is, then read once more under the lock: no write of
  // another program comes between the look and the taking.
  platform::TMappedFile named;
  if (named.Open(fileName_, file_.Access()) != 0) return false;
  std::int64_t size = 0;
  int readError = 0;
  if (named.FileSize(size) != 0 || !FileContentIsOwn(named.File(), size, readError)) return false;
  if (named.Map(file_.ViewSize()) != 0) return false;
  file_.Swap(named);
  PointPagesAtView(false);
  NoteFileSeen();
  return true;
}

int TQXB_ph::NotePageSums(std::uint32_t from, std::uint32_t to) {
  if (pageSums_.size() != static_cast<std::size_t>(MaxPageCount) + 1) {
    pageSums_.assign(static_cast<std::size_t>(MaxPageCount) + 1, 0);
  }
  std::fill(pageSums_.begin() + to + 1, pageSums_.end(), 0);
  constexpr std::uint32_t kRun = 32;  // pages a read
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kRun) * PageSize);
  for (std::uint32_t p = from; p <= to; p += kRun) {
    const std::uint32_t n = std::min(kRun, to - p + 1);
    if (int e = file_.File().ReadAt(buffer.data(), static_cast<std::size_t>(n) * PageSize,
                                    static_cast<std::int64_t>(p - 1) * PageSize)) {
      for (std::uint32_t k = 0; k < n; ++k) pageSums_[p + k] = 0;
      return e;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
      pageSums_[p + k] = PageSum(buffer.data() + static_cast<std::size_t>(k) * PageSize);
    }
  }
  return 0;
}

void TQXB_ph::NoteSumsLeftByAFailedWrite(std::uint32_t from, std::uint32_t to) noexcept {
  if (pageSums_.size() <= to) return;
  platform::TFileStat st;
  const bool sized = platform::Sys().FStat(file_.File().Descriptor(), st) == 0;
  std::vector<std::uint8_t> buffer(PageSize);
  for (std::uint32_t p = from; p <= to; ++p) {
    pageSums_[p] = 0;
    if (!sized) continue;
    const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
    const std::int64_t present = std::clamp<std::int64_t>(st.size - at, 0, PageSize);
    std::fill(buffer.begin(), buffer.end(), 0);
    if (present > 0 &&
        file_.File().ReadAt(buffer.data(), static_cast<std::size_t>(present), at) != 0) {
      continue;
    }
    pageSums_[p] = PageSum(buffer.data());
  }
}

bool TQXB_ph::FileContentIsOwn(const platform::TFile& file, std::int64_t size,
                               int& readError) const {
  readError = 0;
  const std::int64_t pages = static_cast<std::int64_t>(filePages_) * PageSize;
  if (size < pages || size > std::max(pages, writtenEnd_)) return false;
  // Past the base's own pages lies what failed writes left, when their sums were read back: a
  // page the file ends inside is compared filled up with zeros.
  const std::uint32_t last = static_cast<std::uint32_t>(
      std::min<std::int64_t>((size + PageSize - 1) / PageSize,
                             static_cast<std::int64_t>(pageSums_.size()) - 1));
  constexpr std::uint32_t kRun = 32;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kRun) * PageSize);
  for (std::uint32_t p = 1; p <= last; p += kRun) {
    const std::uint32_t n = std::min(kRun, last - p + 1);
    const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
    const std::int64_t present =
        std::min<std::int64_t>(static_cast<std::int64_t>(n) * PageSize, size - at);
    if (int e = file.ReadAt(buffer.data(), static_cast<std::size_t>(present), at)) {
      readError = e;
      return false;
    }
    std::fill(buffer.begin() + present, buffer.begin() + static_cast<std::ptrdiff_t>(n) * PageSize,
              0);
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint64_t known = pageSums_[p + k];
      if (known != 0 && PageSum(buffer.data() + static_cast<std::size_t>(k) * PageSize) != known) {
        return false;
      }
    }
  }
  return true;
}

std::uint64_t TQXB_ph::DigestOfPages(std::uint32_t pages) const {
  if (pageSums_.size() <= pages) return 0;
  return DigestOfSums(pageSums_.data() + 1, pages);
}

void TQXB_ph::MendView() {
  if (!file_.IsMapped() || !file_.ViewMetCut()) return;
  if (file_.Remap(file_.ViewSize()) == 0) PointPagesAtView(false);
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

namespace {

// Blocks of page buffers kept after a save for the next changes: as many as the write-out budget
// holds (128 MB), so that a session of saves takes its memory from the system once (a block's
// first use costs its zeroing, and where huge pages are compacted for, a stall).
constexpr std::size_t kKeptPoolBlocks = kDefaultWriteOutBudget * PageSize / (std::size_t{2} << 20);

// Whether a record of the undo file shows a zero-filled sector: never so in a page of this format
// (each 512 bytes hold a cell's type byte, never 0), only where an unsynced append was cut off.
bool LooksTorn(const std::uint8_t* image) {
  constexpr std::size_t kSector = 512;
  for (std::size_t at = 0; at < PageSize; at += kSector) {
    if (std::all_of(image + at, image + at + kSector, [](std::uint8_t b) { return b == 0; })) {
      return true;
    }
  }
  return false;
}

// Whether a record of the undo file reads as the image of a page: every cell a head, a
// continuation or a free cell (flags 0, cfLongLength or cfContinuation, a record type that is
// stored). A zero-filled sector fails it, and so does almost any record not copied from a page.
bool ReadsAsPage(const std::uint8_t* image) {
  for (std::size_t at = PageHeaderSize; at < PageSize; at += CellSize) {
    const std::uint8_t flags = image[at + 4], type = image[at + 5] & kTypeMask;
    if (flags != 0 && flags != cfLongLength && flags != cfContinuation) return false;
    if (type == 0 || type == otInvalid) return false;
  }
  return true;
}

// What a recovery applies from an undo file: records in file order, and the page count the base
// is cut back to (0: none).
struct TUndoPlan {
  std::vector<std::int64_t> records;  // record numbers to apply
  std::uint32_t cutTo = 0;            // highest page among them, when committed
  std::string why;                    // in words, why it cannot be applied (BadPage, Damaged)
  int ioError = 0;                    // errno of the read that failed (ReadError)
  bool namesBase = false;             // the header names the base it was made for
  std::uint64_t digest = 0;           // that base's digest (DigestOfSums of its saved pages)
  std::uint32_t basePages = 0;        // its saved pages
  std::uint64_t salt = 0;             // its salt (BaseSalt)
};

// Why an undo file cannot be applied.
enum class TUndoFault {
  None,
  ReadError,  // the undo file cannot be opened or read
  BadPage,    // a record to apply names page 0 or a page above 65534
  Damaged,    // a header, commit record or image that does not read back, or an image of a page
              // the base did not hold at its last save: damaged, or no undo file of this base
  Foreign,    // it was made for another file than the one at its base's name
};

// Whether a slot carries one of this engine's records: no page, and the header's or a commit
// record's magic. An image of the older layout never does.
bool CarriesOwnRecord(const std::uint8_t* b) {
  const std::uint64_t magic = platform::LoadLe64(b + 8);
  return platform::LoadLe16(b) == 0 && (magic == kUndoHeaderMagic || magic == kUndoCommitMagic);
}

// Whether the record `number` of the undo file, `image`, can be applied to a base of `pages`
// pages at its last save: its page lies among them and it reads as a page. False with the cause
// in `plan.why`, and the fault in `fault`.
bool ImageFits(const std::uint8_t* image, std::int64_t number, std::uint32_t pages, TUndoPlan& plan,
               TUndoFault& fault) {
  const std::uint32_t page = platform::LoadLe16(image);
  const std::string record = "its record " + std::to_string(number + 1);
  if (page == 0 || page > MaxPageCount) {
    plan.why = record + " names page " + std::to_string(page) + ", which no base has";
    fault = TUndoFault::BadPage;
    return false;
  }
  if (page > pages) {
    plan.why = record + " names page " + std::to_string(page) + ", but the base held " +
               std::to_string(pages) + " page" + (pages == 1 ? "" : "s") + " at its last save";
    fault = TUndoFault::Damaged;
    return false;
  }
  if (!ReadsAsPage(image)) {
    plan.why = record + " (page " + std::to_string(page) + ") does not read as a page";
    fault = TUndoFault::Damaged;
    return false;
  }
  return true;
}

// The recovery plan of an undo file of this engine's layout, whose header is `header`: only the
// records of the header's generation count. The header is written and made durable when the undo
// file is created, before any record, and later rewritten in place (64 bytes, inside one sector):
// one that does not read back is damaged, and what it voided can no longer be told from what it
// guards, so nothing is applied. So is a group of images that does not read back before a later
// commit record of the generation, a commit record in its place that does not read back, and a
// slot without a page number (never an image) that lies before a commit record whose images read
// back: a damaged commit record's images would otherwise be taken for a group not yet committed.
TUndoFault PlanGenerationRecovery(const platform::TFile& undo, const std::uint8_t* header,
                                  std::int64_t count, TUndoPlan& plan) {
  std::uint64_t generation = 0;
  if (!ReadUndoRecord(header, kUndoHeaderMagic, generation)) {
    plan.why = "its header does not read back";
    return TUndoFault::Damaged;
  }
  plan.namesBase = HeaderNamesBase(header, plan.digest, plan.basePages, plan.salt);
  std::vector<std::uint8_t> slot(PageSize);
  std::vector<std::int64_t> images;
  std::uint64_t chain = 0;
  std::size_t committedImages = 0;
  std::uint32_t savedPages = 0;  // pages at the last save, by the last commit record taken
  bool groupBroken = false;      // a commit record read back whose images do not
  bool damagedCommit = false;    // a commit record whose checksum does not hold
  std::int64_t strayAt = 0;      // first slot without a page that is no record of the generation
  auto damaged = [&](std::int64_t at, const char* what) {
    plan.why = "its record " + std::to_string(at + 1) + " " + what;
    return TUndoFault::Damaged;
  };
  for (std::int64_t i = 1; i < count; ++i) {
    if ((plan.ioError = undo.ReadAt(slot.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    std::uint64_t g = 0;
    if (ReadUndoRecord(slot.data(), kUndoCommitMagic, g) && g == generation) {
      // A later group is written only once the commit record before it is durable with its
      // images: a group that does not read back, or a commit record that does not, followed by
      // another commit record of the generation, is damage, never a cut append (only the last
      // group can be cut).
      if (groupBroken) return damaged(i, "follows a group of page images that does not read back");
      if (damagedCommit) {
        return damaged(strayAt, "is a record without a page that does not read back");
      }
      if (platform::LoadLe32(slot.data() + 24) == static_cast<std::uint32_t>(i - 1) &&
          platform::LoadLe64(slot.data() + 32) == chain) {
        if (strayAt != 0) return damaged(strayAt, "is neither a page image nor a commit record");
        committedImages = images.size();
        savedPages = platform::LoadLe32(slot.data() + 28);
        plan.cutTo = std::max<std::uint32_t>(savedPages, 1);
      } else {
        groupBroken = true;
      }
      continue;
    }
    // A commit record of the generation in its place (no page, its magic, the generation, the
    // slots before it, the chain of the images before it) that does not read back: one field
    // changed is damage, never a cut append, whichever group it closes. Its group's pages may
    // be in the base already, and nothing else tells where that group began.
    const int commitFields =
        (platform::LoadLe16(slot.data()) == 0) +
        (platform::LoadLe64(slot.data() + 8) == kUndoCommitMagic) +
        (platform::LoadLe64(slot.data() + 16) == generation) +
        (platform::LoadLe32(slot.data() + 24) == static_cast<std::uint32_t>(i - 1)) +
        (platform::LoadLe64(slot.data() + 32) == chain);
    const bool readsBack =
        ReadUndoRecord(slot.data(), kUndoCommitMagic, g);  // another generation's
    if (commitFields >= 4 && !readsBack) {
      return damaged(i, "is a commit record that does not read back");
    }
    // A slot without a page number is no image (every image names its page): a commit record of
    // an older generation past this one's records, a commit record damaged, or a cut append. It
    // is left out of the chain, as the writer leaves its commit records.
    if (platform::LoadLe16(slot.data()) == 0) {
      if (!readsBack) {
        if (strayAt == 0) strayAt = i;
        // The first 64 bytes of a slot reach the disk whole or not at all: only damage leaves a
        // commit record that shows its magic and does not read back.
        if (platform::LoadLe64(slot.data() + 8) == kUndoCommitMagic) damagedCommit = true;
      }
      continue;
    }
    chain = UndoChecksum(slot.data(), PageSize, chain);
    images.push_back(i);
  }
  // The images are of pages the base held at the last save, as its commit record names them (a
  // page added since has none).
  for (std::size_t k = 0; k < committedImages; ++k) {
    if ((plan.ioError = undo.ReadAt(slot.data(), PageSize, images[k] * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    TUndoFault fault = TUndoFault::None;
    if (!ImageFits(slot.data(), images[k], savedPages, plan, fault)) return fault;
    plan.records.push_back(images[k]);
  }
  return TUndoFault::None;
}

// Reads the undo file and plans the recovery (see the top of this file). A first slot without a
// page number is this engine's header; one with a page number opens an undo file of the older
// layout, which holds none of this engine's records. `filePages`: the whole pages of the base
// file, which hold every page the base had at its last save.
TUndoFault PlanRecovery(const platform::TFile& undo, std::uint32_t filePages, TUndoPlan& plan) {
  std::int64_t size = 0;
  if ((plan.ioError = undo.Size(size)) != 0) return TUndoFault::ReadError;
  const std::int64_t count = size / PageSize;
  if (count == 0) return TUndoFault::None;
  std::vector<std::uint8_t> first(PageSize), image(PageSize);
  if ((plan.ioError = undo.ReadAt(first.data(), PageSize, 0)) != 0) return TUndoFault::ReadError;
  if (platform::LoadLe16(first.data()) == 0) {
    return PlanGenerationRecovery(undo, first.data(), count, plan);
  }
  auto pageOf = [](const std::vector<std::uint8_t>& b) {
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8));
  };
  std::vector<std::uint32_t> pages{pageOf(first)};
  std::vector<bool> torn{LooksTorn(first.data())};
  std::int64_t lastCommit = 0;
  for (std::int64_t i = 1; i < count; ++i) {
    if ((plan.ioError = undo.ReadAt(image.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    // A damaged header of this engine's layout that shows a page number.
    if (CarriesOwnRecord(image.data())) {
      plan.why = "its first record is neither a header nor a page image";
      return TUndoFault::Damaged;
    }
    pages.push_back(pageOf(image));
    torn.push_back(LooksTorn(image.data()));
    if (pages[0] >= 1 && pages[0] <= MaxPageCount && image == first) lastCommit = i;
  }
  const std::int64_t end = lastCommit > 0 ? lastCommit : count;
  for (std::int64_t i = 0; i < end; ++i) {
    // Without a commit record no page of the base was written: a record cut off by a power loss
    // (its first sector lost with the rest) is passed over, whatever page number it shows.
    if (lastCommit == 0 && torn[static_cast<std::size_t>(i)]) continue;
    if ((plan.ioError = undo.ReadAt(image.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    TUndoFault fault = TUndoFault::None;
    if (!ImageFits(image.data(), i, filePages, plan, fault)) return fault;
    const std::uint32_t page = pages[static_cast<std::size_t>(i)];
    if (lastCommit > 0) plan.cutTo = std::max(plan.cutTo, page);
    plan.records.push_back(i);
  }
  return TUndoFault::None;
}

// Hands the records that a recovery applies from the undo file `name` to `apply` (page, image with
// its flags byte 0), in file order; `cutTo` gets the page count to cut the base back to (0: none).
// Nothing when there is no undo file. A fault when the undo file cannot be read or is damaged, or
// a record names page 0 or a page above 65534 (nothing is handed over then), and ReadError on a
// false `apply`. `ioError` gets the errno of a read of the undo file that failed, else 0; `why`
// the cause in words of BadPage and Damaged. `filePages`: the whole pages of the base file.
// `belongs` is asked, before anything is handed over, whether a plan whose header names its base
// fits the file (Foreign when not); it sets its int to the errno of a read that failed.
using TBelongsCheck = std::function<bool(const TUndoPlan&, const platform::TFile&, int&)>;
TUndoFault ReplayUndoFile(const std::string& name, std::uint32_t filePages,
                          const std::function<bool(std::uint32_t, const std::uint8_t*)>& apply,
                          std::uint32_t& cutTo, int& ioError, std::string& why,
                          const TBelongsCheck& belongs) {
  cutTo = 0;
  ioError = 0;
  why.clear();
  // Only an undo file that is not there is none: a failure to look (EIO) is not taken for one.
  platform::TFile undo;
  if (int e = undo.Open(name, platform::TFileOpen::ReadOnly)) {
    if (e == ENOENT) return TUndoFault::None;
    ioError = e;
    return TUndoFault::ReadError;
  }
  TUndoPlan plan;
  if (const TUndoFault fault = PlanRecovery(undo, filePages, plan); fault != TUndoFault::None) {
    ioError = plan.ioError;
    why = plan.why;
    return fault;
  }
  if (plan.namesBase && (!plan.records.empty() || plan.cutTo != 0) &&
      !belongs(plan, undo, ioError)) {
    return ioError != 0 ? TUndoFault::ReadError : TUndoFault::Foreign;
  }
  std::vector<std::uint8_t> image(PageSize);
  for (std::int64_t i : plan.records) {
    if ((ioError = undo.ReadAt(image.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    image[2] = 0;
    if (!apply(static_cast<std::uint32_t>(image[0] | (image[1] << 8)), image.data())) {
      return TUndoFault::ReadError;
    }
  }
  cutTo = plan.cutTo;
  return TUndoFault::None;
}

// Whether the undo file of the base `base` could be applied, after a replay that found `fault`
// (`ioError`: the errno of a failed read, or 0 when the failure was the caller's own, already in
// the base's open cause; `why`: the cause in words); a damaged one, or one that cannot be this
// base's, is told to the user, naming both files and the cause.
bool UndoFileUsable(TUndoFault fault, int ioError, const std::string& why, TQXB_ph& base) {
  switch (fault) {
    case TUndoFault::None:
      return true;
    case TUndoFault::BadPage:
    case TUndoFault::Damaged:
      if (fault == TUndoFault::BadPage) base.SetErrNo(ErrTooManyPages);
      base.NoteOpenCause(kDamagedFileCause);
      // Neither file is touched: what the undo file voided cannot be told from what it guards.
      platform::ShowMessageBox(
          "The undo file " + UndoFileName(base.FileName()) + " of the base " + base.FileName() +
              " is damaged and cannot be applied" + (why.empty() ? "" : ": " + why) +
              ". Both files are kept as they are; the base does not open "
              "while the undo file is beside it.",
          "Undo file error", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
      return false;
    case TUndoFault::ReadError:
      base.NoteOpenCause(ioError != 0 ? ioError : EIO);
      return false;
    case TUndoFault::Foreign:
      return false;
  }
  return false;
}

// Whether the undo file's plan was made for the base file `file`: the saved state it rolls back
// to (its images over the pages they guard, the rest as the file holds them, cut at the pages of
// the save) gives the digest its header names.
bool PlanFitsFile(const TUndoPlan& plan, const platform::TFile& undo, const platform::TFile& file,
                  int& ioError) {
  if (plan.cutTo != 0 && plan.cutTo != plan.basePages) return false;
  const std::uint32_t pages = plan.basePages;
  if (pages == 0 || pages > MaxPageCount) return false;
  std::vector<std::uint64_t> sums(pages, 0);
  std::vector<bool> imaged(pages, false);
  std::vector<std::uint8_t> page(PageSize);
  for (std::int64_t i : plan.records) {
    if ((ioError = undo.ReadAt(page.data(), PageSize, i * PageSize)) != 0) return false;
    const std::uint32_t p = platform::LoadLe16(page.data());
    if (p == 0 || p > pages) continue;
    sums[p - 1] = PageSum(page.data());
    imaged[p - 1] = true;
  }
  std::int64_t size = 0;
  if ((ioError = file.Size(size)) != 0) return false;
  if (size < PageSize) return false;
  if ((ioError = file.ReadAt(page.data(), PageSize, 0)) != 0) return false;
  if (BaseSalt(page.data()) != plan.salt) return false;
  for (std::uint32_t p = 1; p <= pages; ++p) {
    if (imaged[p - 1]) continue;
    const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
    if (at + PageSize > size) return false;
    if ((ioError = file.ReadAt(page.data(), PageSize, at)) != 0) return false;
    sums[p - 1] = PageSum(page.data());
  }
  return DigestOfSums(sums.data(), pages) == plan.digest;
}

}  // namespace

bool UndoFileRollsBack(const std::string& undoName) {
  if (!platform::FileExists(undoName)) return false;
  platform::TFile undo;
  if (undo.Open(undoName, platform::TFileOpen::ReadOnly) != 0) return false;
  TUndoPlan plan;
  return PlanRecovery(undo, MaxPageCount, plan) == TUndoFault::None &&
         (!plan.records.empty() || plan.cutTo != 0);
}


bool TQXB_ph::RecoverFile() {
  const std::string name = UndoFileName(fileName_);
  std::int64_t size = 0;
  if (int e = file_.FileSize(size)) return NoteOpenCause(e);
  bool changed = false;
  std::uint32_t cutTo = 0;
  auto write = [&](std::uint32_t page, const std::uint8_t* image) {
    const std::int64_t at = static_cast<std::int64_t>(page - 1) * PageSize;
    if (int e = file_.File().WriteAt(image, PageSize, at)) {
      NoteOpenCause(e);
      if (at >= size) {
        platform::ShowMessageBox("Error " + std::to_string(e), "Undo new page creating error",
                                 platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
      }
      return false;
    }
    changed = true;
    return true;
  };
  int ioError = 0;
  auto belongs = [&](const TUndoPlan& plan, const platform::TFile& undo, int& e) {
    return PlanFitsFile(plan, undo, file_.File(), e);
  };
  std::string why;
  const TUndoFault fault = ReplayUndoFile(
      name, static_cast<std::uint32_t>(std::min<std::int64_t>(size / PageSize, MaxPageCount)),
      write, cutTo, ioError, why, belongs);
  if (fault == TUndoFault::Foreign) return SetUndoFileAside();
  if (!UndoFileUsable(fault, ioError, why, *this)) return false;
  const std::int64_t saved = static_cast<std::int64_t>(cutTo) * PageSize;
  if (cutTo != 0) {
    // The cut is never passed over: without it the base is no state a save made.
    if (int e = file_.FileSize(size)) return NoteOpenCause(e);
    if (size > saved) {
      if (int e = file_.Truncate(saved)) return NoteOpenCause(e);
      changed = true;
    }
  }
  // The restored pages are durable before the images go; the undo file goes only once the open's
  // own checks passed (a fresh one takes its place).
  if (changed) {
    if (int e = file_.Sync()) return NoteOpenCause(e);
  }
  return true;
}

bool TQXB_ph::SetUndoFileAside() {
  const std::string name = UndoFileName(fileName_);
  std::string aside = name + std::string(kSetAsideUndoExt);
  for (int n = 2; platform::FileExists(aside) && n < 1000; ++n) {
    aside = name + std::string(kSetAsideUndoExt) + "." + std::to_string(n);
  }
  if (int e = platform::RenameFile(name, aside)) return NoteOpenCause(e);
  if (int e = platform::SyncFolderOf(aside)) return NoteOpenCause(e);
  setAsideUndo_ = aside;
  platform::ShowMessageBox(
      "The undo file " + name + " was not made for the file " + fileName_ +
          " now at its base's name, so it was not applied. It is kept as " + aside + ".",
      "Undo file set aside", platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
  return true;
}

bool TQXB_ph::ServeRestoredPages(std::uint32_t& cutTo) {
  auto hold = [&](std::uint32_t page, const std::uint8_t* image) {
    // A page past the file was added after the save: nothing of the save lies there.
    if (page <= pageCount_) std::memcpy(HeldPage(page), image, PageSize);
    return true;
  };
  int ioError = 0;
  auto belongs = [&](const TUndoPlan& plan, const platform::TFile& undo, int& e) {
    return PlanFitsFile(plan, undo, file_.File(), e);
  };
  std::string why;
  const TUndoFault fault =
      ReplayUndoFile(UndoFileName(fileName_), pageCount_, hold, cutTo, ioError, why, belongs);
  // An undo file made for another file is not this file's way back: the reader reads the file.
  if (fault == TUndoFault::Foreign) {
    cutTo = 0;
    return true;
  }
  if (!UndoFileUsable(fault, ioError, why, *this)) return false;
  if (cutTo != 0 && cutTo < pageCount_) pageCount_ = cutTo;
  return true;
}

bool TQXB_ph::RollBackInPlace() {
  // Kept copies may show pages written out since the save, which go back now.
  DropKeptCopies(0);
  // Pages written out since the save go back from their committed images.
  bool changed = false;
  if (undo_.IsOpen() && undoCommitted_ > 0) {
    std::vector<std::uint8_t> image(PageSize);
    for (std::int64_t at = 0; at < undoCommitted_; at += PageSize) {
      if (undo_.ReadAt(image.data(), PageSize, kUndoRecordsFrom + at) != 0) return false;
      image[2] = 0;
      const std::uint32_t page = image[0] | (image[1] << 8);
      if (page == 0 || page > savedPageCount_) continue;  // commit records: page 0
      if (file_.File().WriteAt(image.data(), PageSize,
                               static_cast<std::int64_t>(page - 1) * PageSize) != 0) {
        return false;
      }
      changed = true;
    }
  }
  // Pages added since are cut off.
  std::int64_t size = 0;
  const std::int64_t saved = static_cast<std::int64_t>(savedPageCount_) * PageSize;
  if (file_.FileSize(size) != 0) return false;
  if (size > saved) {
    if (file_.Truncate(saved) != 0) return false;
    changed = true;
  }
  if (changed && file_.Sync() != 0) return false;
  writtenEnd_ = saved;
  if (NotePageSums(1, savedPageCount_) != 0) return false;
  if (VoidUndoRecords(savedDigest_, savedPageCount_) != 0) return false;
  // Every change held apart goes.
  filePages_ = savedPageCount_;
  ForgetChanges();
  pageCount_ = savedPageCount_;
  ClearPageFlags(true);
  return true;
}

int TQXB_ph::MapView() {
  // A writable base maps the largest size once: its file grows under the view. When so many
  // addresses cannot be had, the file's size.
  if (file_.Access() == platform::TMapAccess::ReadWrite &&
      file_.Map(static_cast<std::size_t>(MaxPageCount) * PageSize) == 0) {
    return 0;
  }
  return file_.Map(static_cast<std::size_t>(filePages_) * PageSize);
}

// ---- open and close ----------------------------------------------------------------------------

void TQXB_ph::ReadSysObj(TObjId sysId) {
  std::uint8_t data[kSysObjSize] = {};
  ReadObj(-1, sysId, otSystem, 0, data, kSysObjSize);
  delObjCount_ = static_cast<std::int32_t>(Le32(data));
  reservedId_ = Le32(data + 4);
}

void TQXB_ph::SysObjData(std::uint8_t (&data)[kSysObjSize]) const {
  PutLe32(data, static_cast<std::uint32_t>(delObjCount_));
  PutLe32(data + 4, reservedId_);
}

void TQXB_ph::WriteSysObj() {
  TObjId sysId = ReadRoot().SysObjId();
  if (IsNilId(sysId)) return;
  std::uint8_t data[kSysObjSize];
  SysObjData(data);
  // Written directly, so checked here: the root must still name the system object.
  const TQXBCell head = GetCell(sysId);
  if (head.IsContinuation() || head.Type() != otSystem) {
    errObj_ = sysId;
    Error(ErrAccessDenied);
  }
  WriteObj(-1, sysId, otSystem, 0, kSysObjSize, data);
}

void TQXB_ph::OpenSteps() {
  errObj_ = NilObjId;
  const bool readOnly = (mode_ & bmReadOnly) != 0;
  // 1. Open: exclusive for writing, shared for reading.
  if (int e = file_.Open(
          fileName_, readOnly ? platform::TMapAccess::ReadOnly : platform::TMapAccess::ReadWrite)) {
    NoteOpenCause(e);
    Error(ErrCannotOpen);
  }
  // 2. Size and date; a writable base recovers from a leftover undo file first.
  std::int64_t size = 0;
  // A power loss, or a full disk, may leave a page added since the save in part: the recovery cuts
  // it off. A writable base is cut before its size is checked; a reader, which changes no file,
  // leaves the part out and checks after the recovery that it was cut off.
  bool partLeftOut = false;
  auto readSize = [&] {
    if (int e = file_.FileSize(size)) {
      NoteOpenCause(e);
      Error(ErrCannotOpen);
    }
    if (readOnly && size % PageSize != 0 && size > PageSize) {
      size -= size % PageSize;
      partLeftOut = true;
    }
    if (size % PageSize != 0 || size / PageSize > MaxPageCount) {
      NoteOpenCause(kDamagedFileCause);
      Error(ErrBadFileSize);
    }
  };
  haveFileTime_ = file_.ModifiedTime(fileTime_) == 0;
  setAsideUndo_.clear();
  if (!readOnly && !RecoverFile()) OpenFailure("Undo file cannot be applied");
  readSize();
  pageCount_ = static_cast<std::uint32_t>(size / PageSize);
  savedPageCount_ = pageCount_;
  filePages_ = pageCount_;
  // 3. Pre-mapped pages with bmFixedPages: taken without growth, in the file only once saved.
  fixedPageCount_ = 0;
  if (!readOnly && (mode_ & bmFixedPages) != 0) {
    fixedPageCount_ = std::clamp<std::uint32_t>(mode_ & 0xFFFFu, pageCount_, MaxPageCount);
  }
  // 4. Map.
  if (size == 0) {
    NoteOpenCause(kDamagedFileCause);
    OpenFailure("Invalid Mapping");
  }
  if (int e = MapView()) {
    NoteOpenCause(e);
    OpenFailure("Invalid MapView");
  }
  pageState_.assign(static_cast<std::size_t>(MaxPageCount) + 1, 0);
  pages_.assign(static_cast<std::size_t>(MaxPageCount) + 1, nullptr);
  held_.resize(static_cast<std::size_t>(MaxPageCount) + 1);
  PointPagesAtView(false);
  state_ = TBaseState::Open;
  // A writer knows its file by content: the sums of the pages as found, and their digest, which
  // names the base in its undo file.
  writtenEnd_ = size;
  if (!readOnly) {
    if (int e = NotePageSums(1, filePages_)) {
      NoteOpenCause(e);
      Error(ErrCannotOpen);
    }
    savedDigest_ = DigestOfPages(pageCount_);
    savedSalt_ = BaseSalt(PagePtr(1));
  }
  // 5. A reader sees a leftover undo file's saved pages in its private view; a writer starts a
  //    fresh undo file.
  if (readOnly) {
    const std::uint32_t wholePages = pageCount_;
    std::uint32_t cutTo = 0;
    if (!ServeRestoredPages(cutTo)) OpenFailure("Undo file cannot be applied");
    // The part of a page was added since the save only when the recovery cuts the base back
    // below it.
    if (partLeftOut && (cutTo == 0 || cutTo > wholePages)) {
      NoteOpenCause(kDamagedFileCause);
      Error(ErrBadFileSize);
    }
  } else {
    ClearPageFlags(true);
  }
  // 6. Free list.
  TQXBRoot root = ReadRoot();
  freeHead_ = root.FreeHead();
  if (!CheckFreeList()) {
    NoteOpenCause(kDamagedFileCause);
    OpenFailure("Invalid free elements list");
  }
  // 7. Keyword.
  if ((root.CodedFlags() & 0x80) == 0) keyword_.clear();
  // 8. System object.
  if (IsNilId(root.SysObjId())) {
    delObjCount_ = 0;
    reservedId_ = NilObjId;
    if (Writable()) {
      std::uint8_t data[kSysObjSize] = {};
      TObjId sysId = NilObjId;
      CreateObj(-1, data, otSystem, 0, kSysObjSize, sysId);
      root = ReadRoot();
      root.SetSysObjId(sysId);
      root.SetFreeHead(freeHead_);
      WriteRoot(root);
    }
  } else {
    ReadSysObj(root.SysObjId());
  }
  // 9. Every check passed: only now a leftover undo file goes, a fresh one taking its place.
  if (!readOnly) {
    if ((mode_ & bmPageUndo) != 0) {
      if (int e = CreateUndoFile()) {
        NoteOpenCause(e);
        OpenFailure("Undo file cannot be created");
      }
    } else if (const std::string name = UndoFileName(fileName_); platform::FileExists(name)) {
      platform::RemoveFile(name);
      platform::SyncFolderOf(name);
    }
  }
  modified_ = false;
  NoteFileSeen();
}

bool TQXB_ph::OpenFile() {
  if (IsOpen()) return true;
  openCause_ = 0;
  try {
    OpenSteps();
    return true;
  } catch (const std::bad_alloc&) {
    NoteOpenCause(ENOMEM);
  } catch (const QXB_Error& e) {
    // A kernel error of its own met on the way (the system object, the root): the base is damaged.
    NoteOpenCause(e.Number() != 0 ? kDamagedFileCause : EIO);
  } catch (...) {
    NoteOpenCause(EIO);
  }
  ReleaseFile(undoCommitted_ > 0);
  // The release makes calls of its own: the cause is told last.
  errno = openCause_;
  return false;
}

void TQXB_ph::ReleaseFile(bool keepUndo) {
  bool writable = file_.IsOpen() && file_.Access() == platform::TMapAccess::ReadWrite;
  // A file that is not this base's any more keeps its time. The undo file stays whenever it is the
  // way back to the last save: it names its base, and the next open sets it aside, unapplied, when
  // the file at the name is another.
  if (writable && FileChange() != TFileChange::None) writable = false;
  if (undo_.IsOpen()) {
    // Only while the name still leads to this base's own undo file: another program's base may
    // have taken the base's name, and with it the undo file's.
    const bool own = UndoNameIsOwn();
    undo_.Close();
    if (!keepUndo && own) platform::RemoveFile(UndoFileName(fileName_));
  }
  file_.Unmap();
  if (writable && haveFileTime_) file_.SetModifiedTime(fileTime_);
  file_.Close();
  classTable_.reset();
  state_ = TBaseState::Closed;
  pageCount_ = 0;
  savedPageCount_ = 0;
  fixedPageCount_ = 0;
  freeHead_ = NilObjId;
  delObjCount_ = 0;
  reservedId_ = NilObjId;
  modified_ = false;
  undoSize_ = 0;
  undoCommitted_ = 0;
  undoGeneration_ = 0;
  undoHeaderWritten_ = false;
  undoChain_ = 0;
  filePages_ = 0;
  pageState_.clear();
  pages_.clear();
  for (std::uint8_t* page : held_) {
    if (page != nullptr) pool_.Give(page);
  }
  held_.clear();
  kept_.clear();
  keptCount_ = 0;
  pool_.Trim(0);
  dirty_.clear();
  touched_.clear();
  haveFileTime_ = false;
  lostUndoError_ = 0;
  seenSize_ = -1;
  writtenEnd_ = 0;
  writeOutRetryAt_ = 0;
  pageSums_.clear();
  savedDigest_ = 0;
  savedSalt_ = 0;
  foreignPages_.clear();
}

void TQXB_ph::CloseFile() {
  if (!file_.IsOpen()) {
    state_ = TBaseState::Closed;
    return;
  }
  // Changes held in the view go with it. When pages were written out since the last save, or a
  // save failed, the undo file stays: the next open rolls back to the save.
  ReleaseFile(undoSize_ > 0 && (undoCommitted_ > 0 || state_ == TBaseState::Broken));
}

// ---- save, keep, roll back ---------------------------------------------------------------------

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
      throw QXB_Error(displayName_ + ": flush error " + std::to_string(e));
    }
    platform::Sys().Point(kPointSaveAfterFlush);
    // Where the file's time follows the data to the disk, it is taken as the flush left it.
    NoteFileSeen();
    // 5. Only now the way back to the previous save goes; the undo file names the new save.
    const std::uint64_t digest = DigestOfPages(pageCount_);
    bool undoDropped = false;
    int folderError = 0;  // the folder's sync failed after the undo file went: not durable yet
    if (VoidUndoRecords(digest, pageCount_) != 0) {
      const TVoidSettled settled = SettleFailedVoid(folderError);
      if (settled == TVoidSettled::Back || settled == TVoidSettled::Failed) {
        // The previous header is back and durable: the next open rolls back to the last save,
        // and a save tried again writes this one anew.
        if (undo_.IsOpen()) writeRefused_ = true;
        throw QXB_Error(displayName_ + ": undo file error");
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

bool TQXB_ph::KeepTo(const std::string& fileName) {
  // A Broken base is copied as memory holds it: the copy is the way to keep its changes.
  const bool broken = state_ == TBaseState::Broken;
  if (!Writable() && !(broken && OpenedForWriting() && (mode_ & bmReadOnly) == 0)) return false;
  // The copy is written under a name of its own beside `fileName` and takes that name only when
  // it is whole: a copy that fails on its way (also by a kernel error) leaves nothing behind, and
  // a file that had the name stays. The failure's error number stays as it was.
  platform::TFile out;
  std::string written;  // the copy's own name until it takes `fileName`
  struct TLeftover {
    platform::TFile& file;
    const std::string& name;
    ~TLeftover() {
      if (name.empty()) return;
      const int err = errno;
      file.Close();
      platform::RemoveFile(name);
      errno = err;
    }
  } leftover{out, written};
  auto fail = [&](int code) {
    errno = code;
    throw TqxbException("QXBase keeping to " + fileName + ": error " + std::to_string(code));
  };
  // The pages not held apart are read from the file, past the view (which may have been cut), and
  // each is taken only where it still holds what this base left there: another program may have
  // written into the file.
  MendView();
  const bool checkPages = !pageSums_.empty();
  // Never over the base itself or its undo file.
  platform::TFileId target, own;
  if (platform::FileIdOf(fileName, target) == 0) {
    if (file_.Id(own) == 0 && target == own) fail(EINVAL);
    if (undo_.IsOpen() && undo_.Id(own) == 0 && target == own) fail(EINVAL);
  }
  // The root's FreeHead and the system object as memory holds them: written into the base, or,
  // in a Broken base that takes no change, into the copy's pages alone.
  TObjId sysId = NilObjId;
  if (broken) {
    sysId = ReadRoot().SysObjId();
    if (!IsNilId(sysId)) {
      const TQXBCell head = GetCell(sysId);
      if (head.IsContinuation() || head.Type() != otSystem || HeadLength(head) != kSysObjSize ||
          (head.bytes[4] & cfLongLength) != 0) {
        sysId = NilObjId;
      }
    }
  } else {
    const bool wasModified = modified_;
    try {
      WriteRootFreeHead();
      WriteSysObj();
    } catch (const QXB_Error&) {
      // The page of the root or of the system object, taken from the file, holds what another
      // program wrote there: that page is counted below as one the copy cannot take.
      if (foreignPages_.empty()) throw;
    }
    modified_ = wasModified;
  }

  if (int e = platform::CreateUniqueFile(fileName + ".tmp", out, written)) fail(e);
  std::vector<std::uint8_t> patched, fromFile;
  std::uint32_t lost = 0;  // pages this base does not hold that another program changed
  for (std::uint32_t p = 1; p <= pageCount_; ++p) {
    const std::uint8_t* page = PagePtr(p);
    if (foreignPages_.count(p) != 0) {
      ++lost;
      continue;
    }
    if (checkPages && held_[p] == nullptr) {
      fromFile.resize(PageSize);
      const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
      if (int e = file_.File().ReadAt(fromFile.data(), PageSize, at)) {
        // A page the file no longer reaches was cut off by another program; any other failed
        // read is the system's error, not a change.
        platform::TFileStat st;
        if (platform::Sys().FStat(file_.File().Descriptor(), st) != 0 ||
            st.size >= at + static_cast<std::int64_t>(PageSize)) {
          fail(e);
        }
        ++lost;
        continue;
      }
      if (p >= pageSums_.size() || pageSums_[p] == 0 || PageSum(fromFile.data()) != pageSums_[p]) {
        ++lost;
        continue;
      }
      page = fromFile.data();
    }
    if (broken && (p == PageOfId(RootObjId) || (!IsNilId(sysId) && p == PageOfId(sysId)))) {
      patched.assign(page, page + PageSize);
      auto cellOf = [&](TObjId id) {
        return patched.data() + PageHeaderSize +
               static_cast<std::size_t>(CellOfId(id) - 1) * CellSize;
      };
      if (p == PageOfId(RootObjId)) {
        TQXBRoot root = ReadRoot();
        root.SetFreeHead(freeHead_);
        std::memcpy(cellOf(RootObjId), root.bytes.data(), CellSize);
      }
      if (!IsNilId(sysId) && p == PageOfId(sysId)) {
        std::uint8_t data[kSysObjSize];
        SysObjData(data);
        std::memcpy(cellOf(sysId) + kHeadData, data, kSysObjSize);
      }
      page = patched.data();
    }
    if (p == 1) {
      // The copy is another base: a salt of its own in its first page.
      if (page != patched.data()) patched.assign(page, page + PageSize);
      const std::uint64_t salt = NewSalt(savedSalt_);
      platform::StoreLe32(patched.data() + kSaltAt, static_cast<std::uint32_t>(salt));
      platform::StoreLe32(patched.data() + kSaltAt + 4, static_cast<std::uint32_t>(salt >> 32));
      page = patched.data();
    }
    if (int e = out.WriteAt(page, PageSize, static_cast<std::int64_t>(p - 1) * PageSize)) {
      fail(e);
    }
  }
  if (lost > 0) {
    errno = ESTALE;
    throw TqxbException("QXBase keeping to " + fileName + ": error " + std::to_string(ESTALE) +
                        ": " + std::to_string(lost) +
                        " pages of the base that were not held in memory were changed by "
                        "another program");
  }
  if (int e = out.Sync()) fail(e);
  out.Close();
  if (int e = platform::RenameFile(written, fileName)) fail(e);
  written.clear();
  if (int e = platform::SyncFolderOf(fileName)) fail(e);
  return true;
}

bool TQXB_ph::RestoreFromUndo() {
  if (!file_.IsMapped() || !Writable() || !platform::FileExists(fileName_)) return false;
  // The images are this base's pages: never written into another's file (a copy of the same
  // bytes at the name is taken as the base's first).
  if (!foreignPages_.empty() || FileChangeTakingCopy(true) != TFileChange::None) return false;
  try {
    const bool rolledBack = RollBackInPlace();
    NoteFileSeen();
    if (!rolledBack) {
      state_ = TBaseState::Broken;
      return false;
    }
    // Go on from the saved state: its free list, its count, an empty undo file.
    TQXBRoot root = ReadRoot();
    freeHead_ = root.FreeHead();
    delObjCount_ = 0;
    reservedId_ = NilObjId;
    if (!IsNilId(root.SysObjId())) ReadSysObj(root.SysObjId());
    modified_ = false;
    return true;
  } catch (...) {
    state_ = TBaseState::Broken;
    return false;
  }
}

bool TQXB_ph::CreateBase(const std::string& fileName, const std::string& templateFile,
                         int pageCount) {
  try {
    CloseFile();
    fileName_ = fileName;
    displayName_ = fileName_;
    errObj_ = NilObjId;
    // A file that another opener holds is not deleted under it.
    if (platform::FileExists(fileName_)) {
      platform::TMappedFile probe;
      if (probe.Open(fileName_, platform::TMapAccess::ReadWrite) == EWOULDBLOCK) {
        Error(ErrCannotOpen);
      }
    }
    platform::RemoveFile(UndoFileName(fileName_));
    if (platform::RemoveFile(fileName_) != 0) Error(ErrCannotOpen);
    if (pageCount <= 0) pageCount = 1;
    if (pageCount > static_cast<int>(MaxPageCount)) Error(ErrTooManyPages);

    if (!templateFile.empty()) {
      if (!platform::FileExists(templateFile)) Error(ErrNoTemplate);
      if (platform::CopyFile(templateFile, fileName_) != 0) Error(ErrCannotOpen);
    } else {
      platform::TFile out;
      if (out.Open(fileName_, platform::TFileOpen::CreateExclusive) != 0) Error(ErrCannotOpen);
      std::vector<std::uint8_t> page(PageSize, 0);
      for (int p = 1; p <= pageCount; ++p) {
        TObjId first;
        InitPage(page.data(), static_cast<std::uint16_t>(p), first);
        if (p < pageCount) {
          TQXBCell last;
          last.SetType(otFree);
          last.SetFreeLink(MakeObjId(static_cast<std::uint32_t>(p) + 1, 1));
          std::memcpy(page.data() + PageHeaderSize + (CellsPerPage - 1) * CellSize,
                      last.bytes.data(), CellSize);
        }
        if (out.WriteAt(page.data(), PageSize, static_cast<std::int64_t>(p - 1) * PageSize) != 0) {
          Error(ErrCannotOpen);
        }
      }
      if (out.Sync() != 0) Error(ErrCannotOpen);
      out.Close();
      platform::SyncFolderOf(fileName_);
    }

    const std::string keyword = keyword_;
    if (!OpenFile()) return false;
    keyword_ = keyword;

    delObjCount_ = 0;
    reservedId_ = NilObjId;
    std::uint8_t data[kSysObjSize] = {};
    TObjId sysId = NilObjId;
    CreateObj(-1, data, otSystem, 0, kSysObjSize, sysId);
    TQXBRoot root = ReadRoot();
    root.SetSysObjId(sysId);
    root.SetGOLIndex(NilObjId);
    root.SetCodedFlags(keyword_.empty() ? root.CodedFlags() & 0x7F : root.CodedFlags() | 0x80);
    root.SetProjectVerIndex(NilObjId);
    root.bytes[23] = kRootByte23;
    WriteRoot(root);
    // A salt of its own: an undo file made for another base at this name is never taken for its
    // own.
    const std::uint64_t salt = NewSalt(0);
    savedSalt_ = salt;
    std::uint8_t* first = HeldPage(1);
    platform::StoreLe32(first + kSaltAt, static_cast<std::uint32_t>(salt));
    platform::StoreLe32(first + kSaltAt + 4, static_cast<std::uint32_t>(salt >> 32));
    if (!Save()) {
      CloseFile();
      return false;
    }
    CloseFile();
    return true;
  } catch (...) {
    CloseFile();
    return false;
  }
}

}  // namespace kernel
