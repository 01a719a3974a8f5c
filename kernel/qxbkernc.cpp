// The open base: construction, errors, users, and the cell level (cell access, the free list,
// page formatting and growth).
// Kernel layer. The file-level operations are in qxbkernc_open.cpp, qxbkernc_save.cpp,
// qxbkernc_keep.cpp, qxbkernc_recovery.cpp, qxbkernc_undofile.cpp and qxbkernc_outside.cpp, the
// records in qxbkernc_records.cpp.
#include "kernel/qxbkernc.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/byte_order.h"
#include "platform/cp1251.h"
#include "platform/dos_datetime.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"

namespace kernel {

std::string ObjIdToText(TObjId id) {
  return "(" + std::to_string(PageOfId(id)) + "," + std::to_string(CellOfId(id)) + ")";
}

std::string UndoFileName(const std::string& fileName) {
  return fileName + std::string(UndoFileExt);
}

std::string BaseIdentity(const std::string& fileName) { return platform::CanonicalPath(fileName); }

TqxbExceptionBase::~TqxbExceptionBase() = default;
QXB_Error::~QXB_Error() = default;
TqxbException::~TqxbException() = default;
TqxbExtObjException::~TqxbExtObjException() = default;

bool TClassTable::IsAncestor(std::uint8_t ancestor, std::uint8_t cls) const {
  if (cls >= entries.size() || !entries[cls]) return false;
  return entries[cls]->test(ancestor);
}

namespace {

constexpr std::size_t kBlockBytes = std::size_t{2} << 20;    // one huge page
constexpr std::size_t kBlockPages = kBlockBytes / PageSize;  // 64
// Blocks the process keeps when the pools give them back (128 MB), for the next pool that grows.
constexpr std::size_t kCachedBlocks = 64;

// The blocks the pools of the process have given back: a block's first use costs its zeroing, and
// where huge pages are compacted for, a stall of milliseconds; a block taken from here costs
// neither. Guarded by its own lock: bases are used from several threads.
struct TBlockCache {
  std::mutex lock;
  std::vector<void*> blocks;  // owned
};

TBlockCache& BlockCache() {
  static TBlockCache* cache = new TBlockCache;  // lives to the end of the process
  return *cache;
}

void* TakeBlock() {
  {
    TBlockCache& cache = BlockCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (!cache.blocks.empty()) {
      void* block = cache.blocks.back();
      cache.blocks.pop_back();
      return block;
    }
  }
  // Fresh memory from the system, cut to a huge-page boundary: memory the heap has used and freed
  // is already backed by small pages, and a pool spread over small pages pays a TLB miss on
  // nearly every page it touches.
  void* raw = ::mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto from = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t block = (from + kBlockBytes - 1) & ~(kBlockBytes - 1);
  if (block > from) ::munmap(raw, block - from);
  if (from + 2 * kBlockBytes > block + kBlockBytes) {
    ::munmap(reinterpret_cast<void*>(block + kBlockBytes), from + kBlockBytes - block);
  }
  ::madvise(reinterpret_cast<void*>(block), kBlockBytes, MADV_HUGEPAGE);  // a hint
  return reinterpret_cast<void*>(block);
}

void GiveBlock(void* block) {
  {
    TBlockCache& cache = BlockCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.blocks.size() < kCachedBlocks) {
      cache.blocks.push_back(block);
      return;
    }
  }
  ::munmap(block, kBlockBytes);
}

}  // namespace

TPagePool::~TPagePool() {
  for (void* b : blocks_) GiveBlock(b);
}

std::uint8_t* TPagePool::Take() {
  if (free_.empty()) {
    free_.reserve(free_.size() + kBlockPages);
    blocks_.reserve(blocks_.size() + 1);
    void* block = TakeBlock();
    blocks_.push_back(block);
    for (std::size_t i = kBlockPages; i-- > 0;) {
      free_.push_back(static_cast<std::uint8_t*>(block) + i * PageSize);
    }
  }
  std::uint8_t* page = free_.back();
  free_.pop_back();
  return page;
}

void TPagePool::Give(std::uint8_t* page) { free_.push_back(page); }

void TPagePool::Trim(std::size_t keep) {
  if (free_.size() != blocks_.size() * kBlockPages || blocks_.size() <= keep) return;
  for (std::size_t i = keep; i < blocks_.size(); ++i) GiveBlock(blocks_[i]);
  blocks_.resize(keep);
  free_.clear();
  for (void* block : blocks_) {
    for (std::size_t i = kBlockPages; i-- > 0;) {
      free_.push_back(static_cast<std::uint8_t*>(block) + i * PageSize);
    }
  }
}

TQXB_ph::TQXB_ph(std::string fileName, std::uint32_t mode)
    : fileName_(std::move(fileName)), displayName_(fileName_), mode_(mode) {}

TQXB_ph::~TQXB_ph() { CloseFile(); }

// ---- state -------------------------------------------------------------------------------------

std::int64_t TQXB_ph::FileSize() const {
  if (!IsOpen()) return 0;
  return static_cast<std::int64_t>(std::max(pageCount_, fixedPageCount_)) * PageSize;
}

std::int32_t TQXB_ph::FileDate() const {
  if (!IsOpen() || !haveFileTime_) return -1;
  return static_cast<std::int32_t>(platform::DosDateTimeFromUnix(fileTime_.sec));
}

TQXBRoot TQXB_ph::ReadRoot() const { return TQXBRoot(GetCell(RootObjId)); }

void TQXB_ph::WriteRoot(const TQXBRoot& root) { PutCell(RootObjId, root); }

// ---- users -------------------------------------------------------------------------------------

int TQXB_ph::AddUser(std::unique_ptr<TqxbUserBase> user) {
  if (!user) return -1;
  if ((mode_ & bmExclusive) != 0 && !users_.empty()) return -1;
  int number = user->Number();
  users_.push_back(std::move(user));
  return number;
}

int TQXB_ph::RemoveUser(int user) {
  auto it = std::find_if(users_.begin(), users_.end(),
                         [user](const auto& u) { return u->Number() == user; });
  if (it != users_.end()) users_.erase(it);
  return static_cast<int>(users_.size());
}

TqxbUserBase* TQXB_ph::FindUser(int user) const {
  if (user == -1) return nullptr;
  for (const auto& u : users_) {
    if (u->Number() == user) return u.get();
  }
  return nullptr;
}

// ---- errors ------------------------------------------------------------------------------------

void TQXB_ph::Error(int code) const {
  if (code <= 50) code += 50;
  lastErrNo_ = code;
  throw QXB_Error(
      displayName_ + ": qxb_Error " + std::to_string(code) + " at " + ObjIdToText(errObj_), code,
      errObj_);
}

// ---- cells -------------------------------------------------------------------------------------

TQXBCell TQXB_ph::GetCell(TObjId id) const {
  if (!IsValidId(id)) Error(ErrInvalidObjId);
  TQXBCell cell = RawCell(id);
  cell.SetType(cell.Type() & kTypeMask);
  return cell;
}

bool TQXB_ph::Writable() const {
  return state_ == TBaseState::Open && file_.Access() == platform::TMapAccess::ReadWrite &&
         (mode_ & bmReadOnly) == 0;
}

bool TQXB_ph::RetakeUndoFile() {
  if (state_ != TBaseState::Broken || lostUndoError_ == 0 || !OpenedForWriting() ||
      (mode_ & bmReadOnly) != 0) {
    return false;
  }
  // Making the undo file takes its name: while the file at the base's name is another program's,
  // the undo file there is that program's way back, never this base's to replace.
  if (FileChange() != TFileChange::None) return false;
  if (int e = CreateUndoFile()) {
    undo_.Close();
    lostUndoError_ = e;
    return false;
  }
  lostUndoError_ = 0;
  lastErrNo_ = 0;
  state_ = TBaseState::Open;
  return true;
}

void TQXB_ph::CheckWritable() {
  if (Writable()) return;
  // The disk may take the undo file by now.
  if (RetakeUndoFile()) return;
  // A save that could not make its undo file again left the base read-only: that I/O error is
  // the cause the caller is told.
  if (state_ == TBaseState::Broken && lostUndoError_ != 0) {
    lastErrNo_ = ErrReadOnly;
    throw QXB_Error(displayName_ + ": undo file error " + std::to_string(lostUndoError_) + " (" +
                        platform::SysErrorText(lostUndoError_) +
                        "): the base takes no change until the undo file can be made",
                    ErrReadOnly, errObj_);
  }
  Error(ErrReadOnly);
}

std::uint8_t* TQXB_ph::WritablePage(std::uint32_t p) {
  std::uint8_t* page = held_[p];
  // Mostly the page is held apart and changed since the save already, its flags set. A copy kept
  // since a write-out is held apart too, but joins the dirty set here first.
  if ((pageState_[p] & (kPageDirty | kPageTouched)) != (kPageDirty | kPageTouched)) {
    page = HeldPage(p);
    // A saved page's before-image is the page as the file holds it: it goes into the undo file
    // from the view when the page is written out (see WriteOut), once per save interval.
    if (p <= savedPageCount_ && (mode_ & bmPageUndo) != 0 && undo_.IsOpen()) {
      page[2] |= pfUndoSaved;
    }
    if ((mode_ & bmSystem) == 0) page[2] |= pfListed;
  }
  return page;
}

void TQXB_ph::PutCell(TObjId id, const TQXBCell& cell) {
  CheckWritable();
  if (!IsValidId(id)) Error(ErrInvalidObjId);
  std::uint8_t* page = WritablePage(PageOfId(id));
  std::memcpy(page + PageHeaderSize + static_cast<std::size_t>(CellOfId(id) - 1) * CellSize,
              cell.bytes.data(), CellSize);
  modified_ = true;
  platform::Sys().Point(kPointAfterCellWrite);
  KeepWithinBudget();
}

void TQXB_ph::WriteRootFreeHead() {
  TQXBRoot root = ReadRoot();
  root.SetFreeHead(freeHead_);
  WriteRoot(root);
}

void TQXB_ph::SettleFreeHead() noexcept {
  try {
    if (Writable() && ReadRoot().FreeHead() != freeHead_) WriteRootFreeHead();
  } catch (...) {
    // The error in hand is the one the operation raises.
  }
}

TObjId TQXB_ph::AllocCell() {
  const TObjId id = TakeFreeCell(true);
  WriteRootFreeHead();
  return id;
}

TObjId TQXB_ph::TakeFreeCell(bool clearLink) {
  CheckWritable();
  if (IsNilId(freeHead_)) AddPage(freeHead_);
  TObjId id = freeHead_;
  if (!IsValidId(id)) Error(ErrInvalidObjId);
  TQXBCell cell = GetCell(id);
  if (cell.Type() != otFree) Error(ErrAccessDenied);
  TObjId next = cell.FreeLink();
  if (clearLink) {
    cell.SetFreeLink(NilObjId);
    PutCell(id, cell);
  }
  freeHead_ = next;
  return id;
}

void TQXB_ph::FreeCell(TObjId id) {
  CheckWritable();
  if (!IsValidId(id)) Error(ErrInvalidObjId);
  if (id == RootObjId || GetCell(id).Type() < otDeleted) Error(ErrAccessDenied);
  TQXBCell cell;
  cell.SetType(otFree);
  cell.SetFreeLink(freeHead_);
  PutCell(id, cell);
  freeHead_ = id;
  WriteRootFreeHead();
}

void TQXB_ph::InitPage(std::uint8_t* page, std::uint16_t pageNo, TObjId& firstFree) {
  // Every cell a free cell linked to the next one: zero but for its type and its link, which are
  // stored straight into the page (a cell built apart and copied in costs a stall per cell).
  std::memset(page + PageHeaderSize, 0, static_cast<std::size_t>(CellsPerPage) * CellSize);
  std::uint8_t* cell = page + PageHeaderSize;
  for (std::uint32_t c = 1; c <= CellsPerPage; ++c, cell += CellSize) {
    cell[5] = otFree;
    platform::StoreLe32(cell + 6, c < CellsPerPage ? MakeObjId(pageNo, c + 1) : NilObjId);
  }
  page[0] = static_cast<std::uint8_t>(pageNo);
  page[1] = static_cast<std::uint8_t>(pageNo >> 8);
  page[2] = pfListed;
  firstFree = MakeObjId(pageNo, pageNo == 1 ? 2 : 1);
}

void TQXB_ph::AddPage(TObjId& firstFree) {
  CheckWritable();
  if (pageCount_ < fixedPageCount_) {
    ++pageCount_;
  } else {
    if (pageCount_ >= MaxPageCount) Error(ErrTooManyPages);
    // The new page is held apart until it is written out: the view, mapped at the largest size
    // once, never grows, and the file grows only when the page is written.
    platform::Sys().Point(kPointAfterGrow);
    ++pageCount_;
  }
  std::uint8_t* page;
  try {
    page = HeldPage(pageCount_);
  } catch (const std::bad_alloc&) {
    // Memory running out is passed on as itself: the program that called tells it with what it
    // was doing, where a box with an error number would tell nothing.
    --pageCount_;
    throw;
  }
  InitPage(page, static_cast<std::uint16_t>(pageCount_), firstFree);
}

std::uint8_t* TQXB_ph::HeldPage(std::uint32_t page) {
  std::uint8_t& state = pageState_[page];
  if ((state & kPageDirty) == 0) {
    dirty_.reserve(dirty_.size() + 1);
    touched_.reserve(touched_.size() + 1);
    if ((state & kPageKept) != 0) {
      // The copy kept since the last write-out equals the file's page: it is changed as it is.
      state &= static_cast<std::uint8_t>(~kPageKept);
      --keptCount_;
    } else {
      std::uint8_t* copy = pool_.Take();
      if (page <= filePages_) {
        std::memcpy(copy, pages_[page], PageSize);
        // A page that another program changed in the file is not this base's: noted, so that a
        // copy of the base never takes it for its own.
        if (page < pageSums_.size() && pageSums_[page] != 0 && PageSumOf(copy) != pageSums_[page]) {
          foreignPages_.insert(page);
        }
      } else {
        std::memset(copy, 0, PageHeaderSize);  // a new page: InitPage writes every cell
      }
      pages_[page] = copy;
      held_[page] = copy;
    }
    state |= kPageDirty;
    dirty_.push_back(page);
  }
  if ((state & kPageTouched) == 0) {
    state |= kPageTouched;
    touched_.push_back(page);
  }
  return held_[page];
}

void TQXB_ph::DropKeptCopies(std::size_t keep) {
  while (keptCount_ > keep && !kept_.empty()) {
    const std::uint32_t p = kept_.front();
    kept_.pop_front();
    if ((pageState_[p] & kPageKept) == 0) continue;
    pageState_[p] &= static_cast<std::uint8_t>(~kPageKept);
    --keptCount_;
    pool_.Give(held_[p]);
    held_[p] = nullptr;
    pages_[p] = ViewPage(p);
  }
  if (keptCount_ == 0) kept_.clear();
}

void TQXB_ph::PointPagesAtView(bool dropHeld) {
  const std::size_t mapped = file_.ViewSize() / PageSize;
  for (std::uint32_t p = 1; p <= MaxPageCount; ++p) {
    if (dropHeld && held_[p] != nullptr) {
      pool_.Give(held_[p]);
      held_[p] = nullptr;
      pageState_[p] &= static_cast<std::uint8_t>(~kPageKept);
    }
    if (held_[p] != nullptr) continue;
    pages_[p] = p <= mapped ? ViewPage(p) : nullptr;
  }
}

bool TQXB_ph::CheckFreeList() {
  const std::uint64_t limit = static_cast<std::uint64_t>(pageCount_) * CellsPerPage;
  std::uint64_t steps = 0;
  TObjId id = freeHead_;
  bool broken = false;
  while (!IsNilId(id)) {
    if (!IsValidId(id) || id == RootObjId || ++steps > limit) {
      broken = true;
      break;
    }
    TQXBCell cell = GetCell(id);
    if (cell.Type() != otFree) {
      broken = true;
      break;
    }
    id = cell.FreeLink();
  }
  if (!broken) return true;

  errObj_ = id;
  if ((mode_ & bmSystem) == 0) Error(ErrBadFreeList);
  lastErrNo_ = ErrBadFreeList;
  if (file_.Access() != platform::TMapAccess::ReadWrite || (mode_ & bmReadOnly) != 0) return false;
  if (platform::ShowMessageBox("Do you want to correct it ?",
                               "System error: invalid free elements list",
                               platform::TMsgButtons::OkCancel,
                               platform::TMsgIcon::Question) == platform::TMsgAnswer::Ok) {
    // The repair bypasses the undo file and goes straight into the file: a rollback must not
    // bring the broken list back.
    freeHead_ = NilObjId;
    TQXBRoot root(RawCell(RootObjId));
    root.SetFreeHead(NilObjId);
    std::uint8_t* page = HeldPage(1);
    std::memcpy(page + PageHeaderSize, root.bytes.data(), CellSize);
    if (file_.File().WriteAt(page, PageSize, 0) == 0) file_.Sync();
  }
  return false;
}

std::uint32_t TQXB_ph::HeadLength(const TQXBCell& cell) {
  return (cell.Flags() & cfLongLength) != 0 ? cell.U32(7) : cell.U16(7);
}

bool TQXB_ph::CheckInvariants() const {
  if (!IsOpen()) return true;
  // 1. FreeHead in memory and in the root.
  if (TQXBRoot(RawCell(RootObjId)).FreeHead() != freeHead_) return false;
  // 2. The free list.
  const std::uint64_t limit = static_cast<std::uint64_t>(pageCount_) * CellsPerPage;
  std::uint64_t steps = 0;
  for (TObjId id = freeHead_; !IsNilId(id);) {
    if (!IsValidId(id) || id == RootObjId || ++steps > limit) return false;
    TQXBCell cell = RawCell(id);
    if ((cell.Type() & kTypeMask) != otFree || cell.Flags() != 0 || !IsNilId(cell.Next())) {
      return false;
    }
    id = cell.FreeLink();
  }
  // 6. Every page in use is held apart or lies in the file; a page held apart is changed or is
  //    a kept copy of a page of the file, never both.
  std::size_t kept = 0;
  for (std::uint32_t p = 1; p <= pageCount_; ++p) {
    const bool held = held_[p] != nullptr;
    const bool dirty = (pageState_[p] & kPageDirty) != 0;
    const bool isKept = (pageState_[p] & kPageKept) != 0;
    if (held != (dirty || isKept) || (dirty && isKept) || (held && pages_[p] != held_[p]) ||
        (!held && p > filePages_) || (isKept && p > filePages_)) {
      return false;
    }
    if (isKept) ++kept;
  }
  if (kept != keptCount_) return false;
  // 3. Pages with an image are no more than the images, and every saved page written out since
  //    the save has its image.
  if (undo_.IsOpen()) {
    std::int64_t imaged = 0;
    for (std::uint32_t p = 1; p <= pageCount_; ++p) {
      const std::uint8_t state = pageState_[p];
      if ((state & kPageImaged) != 0) ++imaged;
      if ((mode_ & bmPageUndo) != 0 && p <= savedPageCount_ && (state & kPageTouched) != 0 &&
          (state & (kPageDirty | kPageImaged)) == 0) {
        return false;
      }
    }
    if (imaged * PageSize > undoSize_) return false;
  }
  return true;
}

}  // namespace kernel
