// A file seen through a read-only view, locked against other openers.
// Platform layer.
#include "platform/mapped_file.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/syscalls.h"

namespace platform {

namespace {

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

// ---- reads past a file cut short ----------------------------------------------------------------
//
// A page of a shared mapping that lies past its file's end raises SIGBUS when it is read, and
// another program may cut the file at any moment. The views are listed here; the handler puts a
// page of zeros (private, read-only) over the address that faulted inside one of them, notes the
// view as cut and lets the read go on. A fault anywhere else goes to the handler that was there
// before (the default ends the process as before).

struct TViewSlot {
  std::atomic<std::uintptr_t> from{0};  // first byte, 0 when the slot is free
  std::atomic<std::uintptr_t> to{0};    // one past the last byte
  std::atomic<bool> metCut{false};      // a read met a part cut off
};
constexpr int kViewSlots = 256;
TViewSlot g_views[kViewSlots];
struct sigaction g_previousBus;
std::once_flag g_busOnce;

void OnBusError(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (TViewSlot& slot : g_views) {
    const std::uintptr_t from = slot.from.load(std::memory_order_acquire);
    if (from == 0 || at < from || at >= slot.to.load(std::memory_order_acquire)) continue;
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    // mmap is a plain system call here, safe inside the handler.
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
      break;
    }
    slot.metCut.store(true, std::memory_order_release);
    return;
  }
  if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
    g_previousBus.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN &&
      g_previousBus.sa_handler != nullptr) {
    g_previousBus.sa_handler(sig);
    return;
  }
  // The default: the fault repeats on return and ends the process.
  ::signal(SIGBUS, SIG_DFL);
}

void InstallBusHandler() {
  std::call_once(g_busOnce, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previousBus);
  });
}

TViewSlot* ListView(const void* view, std::size_t length) {
  InstallBusHandler();
  for (TViewSlot& slot : g_views) {
    std::uintptr_t expected = 0;
    // A free slot's end is 0: no address matches it until the view's end is stored.
    if (slot.from.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      slot.metCut.store(false, std::memory_order_release);
      slot.to.store(reinterpret_cast<std::uintptr_t>(view) + length, std::memory_order_release);
      slot.from.store(reinterpret_cast<std::uintptr_t>(view), std::memory_order_release);
      return &slot;
    }
  }
  return nullptr;  // more views than slots: that view is not guarded
}

void UnlistView(void* slot) {
  if (slot == nullptr) return;
  static_cast<TViewSlot*>(slot)->to.store(0, std::memory_order_release);
  static_cast<TViewSlot*>(slot)->from.store(0, std::memory_order_release);
}

}  // namespace

bool TMappedFile::ViewMetCut() const {
  return slot_ != nullptr && static_cast<TViewSlot*>(slot_)->metCut.load(std::memory_order_acquire);
}

TMappedFile::~TMappedFile() { Close(); }

int TMappedFile::Open(const std::string& path, TMapAccess access) {
  Close();
  if (int e = file_.Open(
          path, access == TMapAccess::ReadWrite ? TFileOpen::ReadWrite : TFileOpen::ReadOnly)) {
    return e;
  }
  errno = 0;
  int op = (access == TMapAccess::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (Sys().Flock(file_.Descriptor(), op) != 0) {
    int e = ErrnoOr(EWOULDBLOCK);
    file_.Close();
    return e;
  }
  // The name may have been given to another file between the open and the lock (a tool that held
  // the lock renames a new base over the old one, then lets go): the lock would guard a file
  // nobody finds any more, so the opener counts as refused.
  // A failure to look (EIO) is told as itself, not as another opener.
  TFileId locked, named;
  int e = file_.Id(locked);
  if (e == 0) e = FileIdOf(path, named);
  if (e != 0 && e != ENOENT && e != ENOTDIR) {
    Sys().Flock(file_.Descriptor(), LOCK_UN);
    file_.Close();
    return e;
  }
  if (e != 0 || !(locked == named)) {
    Sys().Flock(file_.Descriptor(), LOCK_UN);
    file_.Close();
    return EWOULDBLOCK;
  }
  access_ = access;
  return 0;
}

int TMappedFile::Map(std::size_t length) {
  Unmap();
  return Remap(length);
}

int TMappedFile::Remap(std::size_t length) {
  if (length == 0) return EINVAL;
  errno = 0;
  void* p = Sys().MMap(length, TProtection::Read, file_.Descriptor());
  if (p == nullptr) return ErrnoOr(ENOMEM);
  if (view_ != nullptr) {
    UnlistView(slot_);
    slot_ = nullptr;
    Sys().MUnmap(view_, viewSize_);
  }
  view_ = static_cast<unsigned char*>(p);
  viewSize_ = length;
  slot_ = ListView(view_, viewSize_);
  return 0;
}

int TMappedFile::Sync() { return file_.Sync(); }

void TMappedFile::Unmap() {
  if (view_ != nullptr) {
    UnlistView(slot_);
    slot_ = nullptr;
    Sys().MUnmap(view_, viewSize_);
    view_ = nullptr;
    viewSize_ = 0;
  }
}

void TMappedFile::Close() {
  Unmap();
  if (file_.IsOpen()) {
    Sys().Flock(file_.Descriptor(), LOCK_UN);
    file_.Close();
  }
}

void TMappedFile::Swap(TMappedFile& other) noexcept {
  std::swap(file_, other.file_);
  std::swap(access_, other.access_);
  std::swap(view_, other.view_);
  std::swap(viewSize_, other.viewSize_);
  std::swap(slot_, other.slot_);
}

}  // namespace platform
