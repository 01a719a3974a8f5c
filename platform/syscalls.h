// The one seam through which every system call of the platform layer passes.
// Platform layer. The default object calls the operating system; a test replaces it
// (ReplaceSysCalls) to make any call fail, to count calls, or to end the process at a named
// injection point. Signatures follow POSIX: -1 and errno on failure (MMap: nullptr and errno).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Every call of the seam, for tests that fail "each call in turn".
enum class TSysCall {
  Open,
  Close,
  Read,
  Write,
  PRead,
  PWrite,
  PWriteV,
  FTruncate,
  FStat,
  Stat,
  MMap,
  MUnmap,
  MSync,
  FSync,
  FDataSync,
  Flock,
  Unlink,
  Rename,
  FUtimens,
  RealPath,
};
inline constexpr int kSysCallCount = static_cast<int>(TSysCall::RealPath) + 1;
const char* SysCallName(TSysCall call);

// What FStat and Stat report.
struct TFileStat {
  std::int64_t size = 0;       // bytes
  std::int64_t mtimeSec = 0;   // modification time, seconds since 1970 (UTC)
  std::int64_t mtimeNsec = 0;  // nanoseconds part of the modification time
  // Change time: set by the system at every change of the file (data, times, links, mode); no
  // program can set it back.
  std::int64_t ctimeSec = 0;
  std::int64_t ctimeNsec = 0;  // nanoseconds part of the change time
  std::uint64_t device = 0;    // st_dev: with inode, the identity of the file
  std::uint64_t inode = 0;     // st_ino
  bool isRegular = false;      // a regular file
  bool isDirectory = false;    // a directory
};

// One buffer of a gathered write (PWriteV).
struct TIoBuffer {
  const void* data = nullptr;
  std::size_t size = 0;
};
// The most buffers one PWriteV takes (the system's limit for one call).
inline constexpr int kMaxIoBuffers = 1024;

// Memory protection of a mapping.
enum class TProtection { Read, ReadWrite };

// The seam. Every method is virtual so that a test may override any one of them.
class TSysCalls {
 public:
  virtual ~TSysCalls();

  virtual int Open(const char* path, int flags, int mode);
  virtual int Close(int fd);
  virtual std::int64_t Read(int fd, void* buffer, std::size_t count);
  virtual std::int64_t Write(int fd, const void* buffer, std::size_t count);
  virtual std::int64_t PRead(int fd, void* buffer, std::size_t count, std::int64_t offset);
  virtual std::int64_t PWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset);
  // The buffers one after the other from `offset` in one call (1..kMaxIoBuffers of them).
  virtual std::int64_t PWriteV(int fd, const TIoBuffer* buffers, int count, std::int64_t offset);
  virtual int FTruncate(int fd, std::int64_t length);
  virtual int FStat(int fd, TFileStat& st);
  virtual int Stat(const char* path, TFileStat& st);
  // A shared mapping of `length` bytes of fd from offset 0.
  virtual void* MMap(std::size_t length, TProtection protection, int fd);
  virtual int MUnmap(void* address, std::size_t length);
  // Synchronous write-back of a mapped range (MS_SYNC).
  virtual int MSync(void* address, std::size_t length);
  virtual int FSync(int fd);
  virtual int FDataSync(int fd);
  virtual int Flock(int fd, int operation);
  virtual int Unlink(const char* path);
  virtual int Rename(const char* from, const char* to);
  // Sets the modification time only; the access time is left as it is.
  virtual int FUtimens(int fd, std::int64_t sec, std::int64_t nsec);
  // The canonical absolute path of an existing file; false and errno on failure.
  virtual bool RealPath(const char* path, std::string& resolved);

  // A named injection point: the code passes here at a moment that matters for durability.
  // The default does nothing; a crash test ends the process here with ExitNow.
  virtual void Point(std::string_view name);
};

// The seam in force. Never null.
TSysCalls& Sys();

// Puts `calls` in force (nullptr restores the operating system's) and answers the previous one,
// or nullptr when that was the default. The caller keeps ownership.
TSysCalls* ReplaceSysCalls(TSysCalls* calls);

// Keeps a replacement in force for one scope.
class TSysCallsScope {
 public:
  explicit TSysCallsScope(TSysCalls& calls) : previous_(ReplaceSysCalls(&calls)) {}
  ~TSysCallsScope() { ReplaceSysCalls(previous_); }
  TSysCallsScope(const TSysCallsScope&) = delete;
  TSysCallsScope& operator=(const TSysCallsScope&) = delete;

 private:
  TSysCalls* previous_;  // restored on exit; nullptr means the default
};

// Ends the process at once with `code`: no destructors, no atexit handlers, no buffered output
// flushed (what a crash leaves behind).
[[noreturn]] void ExitNow(int code);

// The text of a system error code.
std::string SysErrorText(int code);

}  // namespace platform
