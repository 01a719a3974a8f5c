// The registry of open bases: opening and closing users, the lock of a base, and the way a call
// reaches its base. Kernel layer.
#include "kernel/qxbkern.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <utility>

#include "platform/file.h"

namespace kernel {

// One registry slot's base, with its lock.
struct TBaseSlot {
  std::unique_ptr<TQXB_ph> base;     // the open base; its critical section serialises the calls
  std::string identity;              // canonical path of the file at open
  platform::TFileId fileId;          // device and inode of the file at open
  bool haveFileId = false;           // fileId is known
  std::vector<std::int32_t> users;   // numbers of its users (under the base\'s section)
  int depth = 0;                     // nesting of the calls inside the base's section (under it)
  // lockOwner and closed change only under lockMutex (the waiters' condition); a call that need
  // not wait reads them without it.
  std::mutex lockMutex;                       // guards the three fields below
  std::condition_variable lockFree;           // signalled when the lock is released or the base closes
  std::atomic<std::int32_t> lockOwner{-1};    // user holding the base lock, -1: unlocked
  int waiters = 0;                            // calls waiting for the base lock
  std::atomic<bool> closed{false};            // the last user closed the base
};

TQXBKernel& Kernel() {
  static TQXBKernel* const kernel = new TQXBKernel;  // lives as long as the process
  return *kernel;
}

namespace {

// The slot a thread reached last, good while the kernel has emptied no slot since: handles are
// never reused and a slot only changes by being emptied at the last close, so a call on the same
// base needs no kernel section. A base closed meanwhile is found closed under its own section.
// The thread owns the slot it holds (slotOwner), so that a call may use it without taking a share
// of its own (see TBaseCall::slot_). The cache itself is plain data: reaching it on every call
// costs no check of a thread's first use. Its address comes through a TLS descriptor (see
// CMakeLists.txt): in a program that loads the library at its start the descriptor answers the
// slot's fixed offset without a call into the loader, and a process that loads the library later
// (dlopen) still can, which a slot in the threads' static storage would forbid.
struct TSlotCache {
  std::uint64_t kernel = 0;  // the kernel's serial; 0: none
  std::int32_t handle = -1;
  std::uint64_t emptied = 0;  // the kernel's count of emptied slots when the slot was read
  TBaseSlot* slot = nullptr;  // held by slotOwner
};
thread_local TSlotCache slotCache;
thread_local std::shared_ptr<TBaseSlot> slotOwner;  // reached only when the cache is refilled

// The cached slot when the cache holds `handle` of that kernel and is still good, else null.
TBaseSlot* CachedFor(std::uint64_t kernel, std::int32_t handle,
                     const std::atomic<std::uint64_t>& emptied) {
  const TSlotCache& cache = slotCache;
  if (cache.handle == handle && cache.kernel == kernel &&
      cache.emptied == emptied.load(std::memory_order_acquire)) {
    return cache.slot;
  }
  return nullptr;
}

}  // namespace

// ---- the error contract ----------------------------------------------------------------------

void NoteFailure(TQXB_ph& base) noexcept {
  int number = 0;
  TObjId obj = NilObjId;
  try {
    throw;
  } catch (const QXB_Error& e) {
    number = e.Number();
    obj = e.ObjId();
  } catch (const TqxbExtObjException&) {
    number = ErrWrongObjType;  // an external-object record asked for as another type
    obj = base.ErrObj();
  } catch (...) {
  }
  base.SetErrNo(number);
  base.SetErrObj(obj);
}

void RaiseAtBoundary() {
  try {
    throw;
  } catch (const TqxbExceptionBase&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // memory running out is told by the caller, with what it was doing
  } catch (const std::exception& e) {
    throw QXB_Error(e.what());
  } catch (...) {
    throw QXB_Error("Unknown failure");
  }
}

// ---- calls on a base ---------------------------------------------------------------------------

TQXBKernel::TBaseCall::TBaseCall(TQXBKernel& kernel, std::int32_t base, std::int32_t user)
    : userNumber_(user) {
  slot_ = CachedFor(kernel.serial_, base, kernel.emptiedSlots_);
  if (slot_ == nullptr) slot_ = kernel.RefillSlotCache(base);
  if (slot_ == nullptr) return;
  TBaseSlot& slot = *slot_;
  platform::TCriticalSection& section = slot.base->CriticalSection();
  for (;;) {
    section.Enter();
    // A call nested in one that already holds the section passed the lock then.
    const bool nested = slot.depth > 0;
    ++slot.depth;
    auto* record = static_cast<TqxbUser*>(slot.base->FindUser(user));
    const bool closed = slot.closed.load(std::memory_order_acquire);
    const std::int32_t owner = slot.lockOwner.load(std::memory_order_acquire);
    const bool passes = nested || owner == -1 || owner == user;
    if (closed || record == nullptr) {
      --slot.depth;
      section.Leave();
      return;
    }
    if (passes) {
      base_ = slot.base.get();
      user_ = record;
      return;
    }
    --slot.depth;
    section.Leave();
    std::unique_lock<std::mutex> lock(slot.lockMutex);
    ++slot.waiters;
    slot.lockFree.wait(
        lock, [&] { return slot.closed || slot.lockOwner == -1 || slot.lockOwner == user; });
    --slot.waiters;
  }
}

TQXBKernel::TBaseCall::~TBaseCall() {
  if (base_ == nullptr) return;
  --slot_->depth;
  base_->CriticalSection().Leave();
}

void TQXBKernel::TBaseCall::Lock() {
  std::lock_guard<std::mutex> guard(slot_->lockMutex);
  slot_->lockOwner = userNumber_;
}

void TQXBKernel::TBaseCall::Unlock() {
  {
    std::lock_guard<std::mutex> guard(slot_->lockMutex);
    if (slot_->lockOwner != userNumber_) return;
    slot_->lockOwner = -1;
  }
  slot_->lockFree.notify_all();
}

bool TQXBKernel::TBaseCall::RollBack() {
  if (!base_->RestoreFromUndo()) return false;
  for (std::int32_t number : slot_->users) {
    if (auto* user = static_cast<TqxbUser*>(base_->FindUser(number))) user->ForgetChanges();
  }
  return true;
}

std::uint64_t TQXBKernel::NextSerial() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

TBaseSlot* TQXBKernel::CachedSlot(std::int32_t base) {
  if (TBaseSlot* slot = CachedFor(serial_, base, emptiedSlots_)) return slot;
  return RefillSlotCache(base);
}

TBaseSlot* TQXBKernel::RefillSlotCache(std::int32_t base) {
  platform::TCriticalSectionGuard guard(section_);
  if (base < 0 || static_cast<std::size_t>(base) >= slots_.size()) return nullptr;
  TSlotCache& cache = slotCache;
  slotOwner = slots_[static_cast<std::size_t>(base)];
  cache.kernel = serial_;
  cache.handle = base;
  cache.emptied = emptiedSlots_.load(std::memory_order_relaxed);
  cache.slot = slotOwner.get();
  return cache.slot;
}

std::shared_ptr<TBaseSlot> TQXBKernel::Slot(std::int32_t base) {
  if (CachedSlot(base) == nullptr) return nullptr;
  return slotOwner;
}

int TQXBKernel::LockWaiters(std::int32_t base) {
  std::shared_ptr<TBaseSlot> slot = Slot(base);
  if (!slot) return 0;
  std::lock_guard<std::mutex> guard(slot->lockMutex);
  return slot->waiters;
}

int TQXBKernel::SlotCount() {
  platform::TCriticalSectionGuard guard(section_);
  return static_cast<int>(slots_.size());
}

// ---- open, close, create -----------------------------------------------------------------------

int TQXBKernel::FindBase(const std::string& identity, const std::string& fileName) const {
  platform::TFileId fileId;
  const bool haveFileId = platform::FileIdOf(fileName, fileId) == 0;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const TBaseSlot* slot = slots_[i].get();
    if (slot == nullptr) continue;
    if (slot->identity == identity || (haveFileId && slot->haveFileId && slot->fileId == fileId)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::int32_t TQXBKernel::FindOrAddBase(const std::string& fileName, std::uint32_t oneShot) {
  platform::TCriticalSectionGuard guard(section_);
  const std::string identity = BaseIdentity(fileName);
  if (identity.empty()) {
    if (errno == 0) errno = ENOENT;
    return -1;
  }
  // An open base keeps its mode: one-shot bits are meant for a base of their own. A read-only
  // open is refused a base this process has open for writing: it would read unsaved changes and
  // could write them.
  if (const int index = FindBase(identity, fileName); index >= 0) {
    const bool readOnly = ((defaultMode_ | oneShot) & bmReadOnly) != 0;
    if (readOnly && slots_[static_cast<std::size_t>(index)]->base->OpenedForWriting()) {
      errno = EBUSY;
      return -1;
    }
    return index;
  }
  auto slot = std::make_shared<TBaseSlot>();
  slot->base = std::make_unique<TQXB_ph>(fileName, defaultMode_ | oneShot);
  if (!slot->base->OpenFile()) {
    const int cause = slot->base->OpenCause();
    slot.reset();
    errno = cause;
    return -1;
  }
  slot->identity = identity;
  slot->haveFileId = platform::FileIdOf(fileName, slot->fileId) == 0;
  slots_.push_back(std::move(slot));
  return static_cast<std::int32_t>(slots_.size() - 1);
}

std::int32_t TQXBKernel::AddUser(std::int32_t base) {
  platform::TCriticalSectionGuard guard(section_);
  if (base < 0 || static_cast<std::size_t>(base) >= slots_.size()) return -1;
  TBaseSlot* slot = slots_[static_cast<std::size_t>(base)].get();
  if (slot == nullptr) return -1;
  TQXB_ph& opened = *slot->base;
  platform::TCriticalSectionGuard baseGuard(opened.CriticalSection());
  const std::int32_t number = nextUser_;
  if (opened.AddUser(std::make_unique<TqxbUser>(opened, number)) < 0) {  // exclusive
    errno = EBUSY;
    return -1;
  }
  nextUser_ = number == INT_MAX ? 0 : number + 1;
  slot->users.push_back(number);
  return number;
}

void TQXBKernel::OpenBase(const std::string& fileName, std::int32_t& base, std::int32_t& user) {
  platform::TCriticalSectionGuard guard(section_);
  const std::uint32_t oneShot = std::exchange(openModeBits_, 0);
  base = -1;
  const std::int32_t index = FindOrAddBase(fileName, oneShot);
  if (index < 0) return;
  const std::int32_t number = AddUser(index);
  if (number < 0) return;
  base = index;
  user = number;
  TQXB_ph& opened = *slots_[static_cast<std::size_t>(index)]->base;
  platform::TCriticalSectionGuard baseGuard(opened.CriticalSection());
  if (opened.ClassTable() != nullptr) return;
  try {
    RebuildClassTable(opened, number);
  } catch (...) {
    if ((opened.Mode() & bmNoRaise) == 0) throw;
    NoteFailure(opened);  // the table stays unbuilt: the next open builds it again
  }
}

void TQXBKernel::CloseUser(std::int32_t base, std::int32_t user) {
  platform::TCriticalSectionGuard guard(section_);
  if (base < 0 || static_cast<std::size_t>(base) >= slots_.size()) return;
  std::shared_ptr<TBaseSlot> slot = slots_[static_cast<std::size_t>(base)];
  if (!slot) return;
  bool last = false;
  bool inCall = false;  // a call on the base on this thread holds its section
  {
    TQXB_ph& closing = *slot->base;
    platform::TCriticalSectionGuard baseGuard(closing.CriticalSection());
    if (closing.FindUser(user) == nullptr) return;
    const int left = closing.RemoveUser(user);
    std::erase(slot->users, user);
    last = left == 0;
    {
      std::lock_guard<std::mutex> lockGuard(slot->lockMutex);
      if (slot->lockOwner == user) slot->lockOwner = -1;
      if (last) slot->closed = true;
    }
    slot->lockFree.notify_all();
    if (last) closing.CloseFile();
    inCall = slot->depth > 0;
  }
  // The base itself goes with the last call still holding it.
  if (last) {
    if (inCall) lingering_.push_back(slots_[static_cast<std::size_t>(base)]);
    slots_[static_cast<std::size_t>(base)].reset();
    emptiedSlots_.fetch_add(1, std::memory_order_release);
  }
}

bool TQXBKernel::CreateBase(const std::string& fileName, const std::string& templateFile,
                            std::int32_t pageCount, const std::string& keyword) {
  platform::TCriticalSectionGuard guard(section_);
  const std::string identity = BaseIdentity(fileName);
  if (identity.empty() || FindBase(identity, fileName) >= 0) return false;
  bool created = false;
  int cause = 0;
  {
    TQXB_ph creator(fileName, DefaultKernelMode);
    creator.SetKeyWord(keyword);
    created = creator.CreateBase(fileName, templateFile, pageCount);
    cause = errno;
  }
  // The failure's cause, for the caller to tell (a full disk).
  if (!created) errno = cause;
  return created;
}

// ---- modes and the class table -----------------------------------------------------------------

void TQXBKernel::ChangeDefaultMode(std::uint32_t bits, bool on) {
  platform::TCriticalSectionGuard guard(section_);
  defaultMode_ = on ? defaultMode_ | bits : defaultMode_ & ~bits;
}

std::uint32_t TQXBKernel::DefaultMode() {
  platform::TCriticalSectionGuard guard(section_);
  return defaultMode_;
}

void TQXBKernel::SetOpenModeBits(std::uint32_t bits) {
  platform::TCriticalSectionGuard guard(section_);
  openModeBits_ = bits;
}

void TQXBKernel::SetClassTableBuilder(TClassTableBuilder builder) {
  std::lock_guard<std::mutex> guard(builderMutex_);
  builder_ = std::move(builder);
}

TClassTableBuilder TQXBKernel::Builder() {
  std::lock_guard<std::mutex> guard(builderMutex_);
  return builder_;
}

void TQXBKernel::RebuildClassTable(TQXB_ph& base, int user) {
  if (TClassTableBuilder builder = Builder()) base.SetClassTable(builder(base, user));
}

}  // namespace kernel
