// The kernel library's registry of open bases, with their users and locks: what stands behind the
// exported functions of qxbkernl.h. Kernel layer.
// One TQXBKernel per process (Kernel()). It owns the open bases, hands out base handles (registry
// slots, never reused while the library is loaded) and user numbers (one process-wide counter),
// and serialises the calls on each base. It is never destroyed: bases still open when the process
// ends keep their undo files, so that their next open rolls back to the last save.
//
// Locks, always taken in this order and never the other way round:
//   1. the kernel section: registry, default mode, one-shot mode bits, user counter;
//   2. a base's critical section: every call on that base (recursive: a call may nest);
//   3. a base's lock mutex: the lock owner, its waiters and the closed mark (held briefly).
// The base lock (LockQXBase) is no mutex: a call of another user waits for it on a condition
// variable while holding none of the three.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/qxbkernc.h"
#include "kernel/qxbkernc_users.h"
#include "platform/critical_section.h"

namespace kernel {

// Builds the class-ancestry table of a base that was just opened or kept. It runs under the base's
// critical section and reads the base directly through `base` (never through the exported
// functions, whose calls could wait for another user's base lock). Installed by the layer that
// reads the system dictionary; without one, no class has ancestors.
using TClassTableBuilder = std::function<std::unique_ptr<TClassAncestry>(TQXB_ph& base, int user)>;

struct TBaseSlot;

class TQXBKernel {
 public:
  TQXBKernel() = default;
  TQXBKernel(const TQXBKernel&) = delete;
  TQXBKernel& operator=(const TQXBKernel&) = delete;

  // -- open, close, create ---------------------------------------------------------------------
  // Opens the file as a new base, or adds a user to the base already open for it (the same file
  // under any spelling: its canonical path, or its device and inode). base := the handle and
  // user := the user number; base := -1 on any failure (user then unchanged), and for an
  // exclusive base already in use, and for a read-only open (bmReadOnly in the default mode or the
  // one-shot bits) of a base open for writing. The one-shot mode bits apply only to a base this
  // open creates.
  // An error of the class-table build propagates, with base and user already set, unless the
  // base's mode has bmNoRaise: it is then kept as the base's last error (NoteFailure).
  void OpenBase(const std::string& fileName, std::int32_t& base, std::int32_t& user);
  // The handle of the base open for the file, or of a new base for it, opened with the default
  // mode and `oneShot`; -1 when the new base cannot be opened (then nothing stays registered) and
  // when that mode asks for a read-only open of a base open for writing.
  std::int32_t FindOrAddBase(const std::string& fileName, std::uint32_t oneShot);
  // A new user of the base: its number, or -1 for a bad handle or an exclusive base in use.
  std::int32_t AddUser(std::int32_t base);
  // Removes the user; the last user's close closes the file and empties the slot. Releases the
  // base lock when this user holds it. Bad handles: nothing.
  void CloseUser(std::int32_t base, std::int32_t user);
  // Creates a base file that is not open in the registry; false on any failure.
  bool CreateBase(const std::string& fileName, const std::string& templateFile,
                  std::int32_t pageCount, const std::string& keyword);

  // -- modes -----------------------------------------------------------------------------------
  // The mode given to every base opened later (initially DefaultKernelMode).
  void ChangeDefaultMode(std::uint32_t bits, bool on);
  std::uint32_t DefaultMode();
  // One-shot bits ORed into the mode of the base that the next open creates; replaced, not ORed.
  void SetOpenModeBits(std::uint32_t bits);

  // -- class ancestry --------------------------------------------------------------------------
  void SetClassTableBuilder(TClassTableBuilder builder);
  // Rebuilds the table of a base (after keeping a copy); the caller holds the base's section.
  void RebuildClassTable(TQXB_ph& base, int user);

  // -- observation -----------------------------------------------------------------------------
  // Calls waiting for the base lock of that base now; 0 for a bad handle.
  int LockWaiters(std::int32_t base);
  // Registry slots handed out so far (open or emptied).
  int SlotCount();

  // One call on a base (GetBase): finds the base, waits while another user holds its lock, and
  // holds the base's critical section for the call's life. False when the handle names no open base
  // or the user is no user of it (the bad-handle result follows), also after a wait that ended
  // because the base was closed.
  class TBaseCall {
   public:
    TBaseCall(TQXBKernel& kernel, std::int32_t base, std::int32_t user);
    ~TBaseCall();
    TBaseCall(const TBaseCall&) = delete;
    TBaseCall& operator=(const TBaseCall&) = delete;

    explicit operator bool() const { return base_ != nullptr; }
    TQXB_ph& Base() const { return *base_; }
    TqxbUser& User() const { return *user_; }
    // The caller's user becomes the lock owner (again: the same state).
    void Lock();
    // Releases the lock when the caller's user owns it; an unlock by another user is ignored.
    void Unlock();
    // Rolls the base back to its last save; every user of it then forgets its levels and undo
    // steps. False when the roll-back failed.
    bool RollBack();

   private:
    // The slot of the base, held by the calling thread's slot cache while the call waits for the
    // base's section or lock, and by the registry while the call holds the section (a base closed
    // inside a call on it, on the call's own thread, lingers until the kernel goes).
    TBaseSlot* slot_ = nullptr;
    TQXB_ph* base_ = nullptr;          // set while the call holds the base's section
    TqxbUser* user_ = nullptr;         // the caller's user record
    std::int32_t userNumber_ = -1;     // the caller's user number
  };

 private:
  std::shared_ptr<TBaseSlot> Slot(std::int32_t base);
  // The slot of the handle as the calling thread's slot cache holds it (read from the registry
  // when the cache holds another handle or the kernel emptied a slot since): good until this
  // thread looks up another handle. Null for a bad handle.
  TBaseSlot* CachedSlot(std::int32_t base);
  TBaseSlot* RefillSlotCache(std::int32_t base);  // CachedSlot's way past the cache
  int FindBase(const std::string& identity, const std::string& fileName) const;
  TClassTableBuilder Builder();

  platform::TCriticalSection section_;             // the kernel section
  std::vector<std::shared_ptr<TBaseSlot>> slots_;  // registry by handle; null: closed
  // Slots emptied by a close inside a call on their base (on the call's thread): kept, so that the
  // call still holding them can leave their section.
  std::vector<std::shared_ptr<TBaseSlot>> lingering_;
  std::atomic<std::uint64_t> emptiedSlots_{0};     // slots emptied so far (under section_)
  const std::uint64_t serial_ = NextSerial();      // this kernel among all made in the process
  static std::uint64_t NextSerial();
  std::uint32_t defaultMode_ = DefaultKernelMode;  // mode of bases opened later
  std::uint32_t openModeBits_ = 0;                 // one-shot bits for the next open
  std::int32_t nextUser_ = 0;                      // the user counter; wraps to 0 after MaxInt
  std::mutex builderMutex_;                        // guards builder_ only (taken last)
  TClassTableBuilder builder_;                     // empty: no class table
};

// The process's kernel.
TQXBKernel& Kernel();

// The error contract at the library's boundary; both are called inside a catch block.
// Keeps the number and object of the failure being handled as the base's last error, for
// GetLastQXBError: a QXB_Error gives its own, "ExtObjReading" ErrWrongObjType at its object,
// anything else 0 at nil.
void NoteFailure(TQXB_ph& base) noexcept;
// Raises the failure being handled on as one of the library's exception classes: those pass
// unchanged, as does std::bad_alloc (memory running out); any other exception becomes a
// QXB_Error with its text (number 0).
[[noreturn]] void RaiseAtBoundary();

}  // namespace kernel
