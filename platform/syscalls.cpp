// The default seam: each method is the operating system's call of the same name.
// Platform layer.
#include "platform/syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Being a function-local static, the object is built at the first call and only once even when
// threads race for it, so Sys() also works while other static objects are still being set up.
TSysCalls& DefaultSysCalls() {
  static TSysCalls calls;
  return calls;
}

std::atomic<TSysCalls*> gCurrent{nullptr};  // replacement in force, nullptr for the default

// Runs only after the system call succeeded, so a failed FStat or Stat leaves the caller's
// TFileStat as it was.
void FillStat(const struct stat& s, TFileStat& st) {
  st.size = s.st_size;
  st.mtimeSec = s.st_mtim.tv_sec;
  st.mtimeNsec = s.st_mtim.tv_nsec;
  st.ctimeSec = s.st_ctim.tv_sec;
  st.ctimeNsec = s.st_ctim.tv_nsec;
  st.device = s.st_dev;
  st.inode = s.st_ino;
  st.isRegular = S_ISREG(s.st_mode);
  st.isDirectory = S_ISDIR(s.st_mode);
}

}  // namespace

const char* SysCallName(TSysCall call) {
  // The position is the enumerator's value, so the names must keep the order of TSysCall: PRead is
  // 4 and finds "pread". A list that is too short still compiles and leaves null pointers at its
  // end.
  static const char* const kNames[kSysCallCount] = {
      "open",      "close", "read",   "write",  "pread",    "pwrite",  "pwritev",
      "ftruncate", "fstat", "stat",   "mmap",   "munmap",   "msync",   "fsync",
      "fdatasync", "flock", "unlink", "rename", "futimens", "realpath"};
  int i = static_cast<int>(call);
  return i >= 0 && i < kSysCallCount ? kNames[i] : "?";
}

TSysCalls::~TSysCalls() = default;

int TSysCalls::Open(const char* path, int flags, int mode) {
  int fd;
  do {
    // O_CLOEXEC joins whatever flags the caller gives, so a program started later by exec does not
    // inherit the descriptor. A signal that interrupts the open only repeats it.
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Not repeated on EINTR, unlike Open: Linux has released the descriptor by then, and a second
// close could hit one that another thread has just been given.
int TSysCalls::Close(int fd) { return ::close(fd); }

// One attempt: the answer may be fewer bytes than `count`, 0 at end of file, or -1 with EINTR, so
// a caller that needs all of them must loop.
std::int64_t TSysCalls::Read(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

std::int64_t TSysCalls::Write(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

std::int64_t TSysCalls::PRead(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}

std::int64_t TSysCalls::PWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  return ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
}

static_assert(kMaxIoBuffers <= IOV_MAX);

std::int64_t TSysCalls::PWriteV(int fd, const TIoBuffer* buffers, int count, std::int64_t offset) {
  // Checked before the fixed array is filled: 0 or 1025 buffers would leave nothing to write or
  // run past its end.
  if (count < 1 || count > kMaxIoBuffers) {
    errno = EINVAL;
    return -1;
  }
  std::array<iovec, kMaxIoBuffers> iov;
  // iovec serves reads and writes alike and so has no const pointer; pwritev only reads through
  // it. Entries from `count` on stay uninitialised and are not passed on.
  for (int i = 0; i < count; ++i) iov[i] = {const_cast<void*>(buffers[i].data), buffers[i].size};
  return ::pwritev(fd, iov.data(), count, static_cast<off_t>(offset));
}

int TSysCalls::FTruncate(int fd, std::int64_t length) {
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(length));
  } while (r < 0 && errno == EINTR);
  return r;
}

int TSysCalls::FStat(int fd, TFileStat& st) {
  struct stat s;
  if (::fstat(fd, &s) != 0) return -1;
  FillStat(s, st);
  return 0;
}

int TSysCalls::Stat(const char* path, TFileStat& st) {
  struct stat s;
  if (::stat(path, &s) != 0) return -1;
  FillStat(s, st);
  return 0;
}

void* TSysCalls::MMap(std::size_t length, TProtection protection, int fd) {
  int prot = protection == TProtection::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* p = ::mmap(nullptr, length, prot, MAP_SHARED, fd, 0);
  // MAP_FAILED is not the null pointer, so it is translated here; errno still holds the reason,
  // for example EINVAL for a length of 0.
  return p == MAP_FAILED ? nullptr : p;
}

int TSysCalls::MUnmap(void* address, std::size_t length) { return ::munmap(address, length); }

int TSysCalls::MSync(void* address, std::size_t length) {
  return ::msync(address, length, MS_SYNC);
}

int TSysCalls::FSync(int fd) { return ::fsync(fd); }

int TSysCalls::FDataSync(int fd) { return ::fdatasync(fd); }

int TSysCalls::Flock(int fd, int operation) {
  int r;
  do {
    // A wait broken by a signal is taken up again. With LOCK_NB, a lock held elsewhere gives
    // EWOULDBLOCK, which ends the loop and reaches the caller.
    r = ::flock(fd, operation);
  } while (r < 0 && errno == EINTR);
  return r;
}

int TSysCalls::Unlink(const char* path) { return ::unlink(path); }

int TSysCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }

int TSysCalls::FUtimens(int fd, std::int64_t sec, std::int64_t nsec) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // With UTIME_OMIT the system ignores the seconds of this entry, so the 0 above does not reset
  // the access time.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(nsec);
  return ::futimens(fd, times);
}

bool TSysCalls::RealPath(const char* path, std::string& resolved) {
  char* p = ::realpath(path, nullptr);
  if (p == nullptr) return false;
  resolved = p;
  std::free(p);
  return true;
}

void TSysCalls::Point(std::string_view) {}

TSysCalls& Sys() {
  // The acquire pairs with the release in ReplaceSysCalls: a thread that sees a new pointer also
  // sees the object behind it fully built.
  TSysCalls* p = gCurrent.load(std::memory_order_acquire);
  return p != nullptr ? *p : DefaultSysCalls();
}

TSysCalls* ReplaceSysCalls(TSysCalls* calls) {
  return gCurrent.exchange(calls, std::memory_order_acq_rel);
}

void ExitNow(int code) { ::_exit(code); }

std::string SysErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(code);
}

}  // namespace platform
