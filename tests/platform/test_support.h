// Test support shared by the platform and kernel tests: a seam that fails chosen system calls and
// ends the process at chosen injection points, and a private temporary folder.
#pragma once

#include <array>
#include <cerrno>
#include <map>
#include <string>
#include <string_view>

#include "platform/syscalls.h"

namespace qxtest {

// A seam that passes every call to the operating system unless told otherwise. Counts calls,
// fails chosen ones with an errno value, and ends the process at a chosen injection point.
class TFaultSys : public platform::TSysCalls {
 public:
  // Fails the nth call of `call` from now on (1 = the next one), only that one.
  void FailNth(platform::TSysCall call, int nth, int error = EIO);
  // Fails every call of `call` from the nth one on.
  void FailFrom(platform::TSysCall call, int nth, int error = EIO);
  // Fails the nth system call of any kind from now on (1 = the next call).
  void FailNthOfAny(int nth, int error = EIO);
  // Ends the process with `code` at the nth pass through injection point `name`.
  void ExitAt(std::string name, int nth, int code);
  void Reset();

  int Count(platform::TSysCall call) const { return counts_[Index(call)]; }
  int TotalCount() const { return total_; }
  int PointCount(const std::string& name) const;
  // The calls made since the last Reset, in order, as their names joined by blanks; a pass
  // through an injection point shows as "@" and its name.
  const std::string& Trace() const { return trace_; }

  int Open(const char* path, int flags, int mode) override;
  int Close(int fd) override;
  std::int64_t Read(int fd, void* buffer, std::size_t count) override;
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override;
  std::int64_t PRead(int fd, void* buffer, std::size_t count, std::int64_t offset) override;
  std::int64_t PWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) override;
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t offset) override;
  int FTruncate(int fd, std::int64_t length) override;
  int FStat(int fd, platform::TFileStat& st) override;
  int Stat(const char* path, platform::TFileStat& st) override;
  void* MMap(std::size_t length, platform::TProtection protection, int fd) override;
  int MUnmap(void* address, std::size_t length) override;
  int MSync(void* address, std::size_t length) override;
  int FSync(int fd) override;
  int FDataSync(int fd) override;
  int Flock(int fd, int operation) override;
  int Unlink(const char* path) override;
  int Rename(const char* from, const char* to) override;
  int FUtimens(int fd, std::int64_t sec, std::int64_t nsec) override;
  bool RealPath(const char* path, std::string& resolved) override;
  void Point(std::string_view name) override;

 private:
  struct TRule {
    int from = 0;   // first failing call number of its kind, 0 = none
    int to = 0;     // last failing call number, 0 = no end
    int error = 0;  // errno given
  };
  static int Index(platform::TSysCall call) { return static_cast<int>(call); }
  // 0 to go on, else the errno to fail with. Counts the call.
  int Check(platform::TSysCall call);

  std::array<int, platform::kSysCallCount> counts_{};
  std::array<TRule, platform::kSysCallCount> rules_{};
  int total_ = 0;
  int anyNth_ = 0;     // fail the call whose total number is this, 0 = none
  int anyError_ = 0;   // errno for anyNth_
  std::string trace_;  // names of the calls, blank-separated
  std::map<std::string, int, std::less<>> points_;  // passes per injection point
  std::string exitPoint_;                           // where to end the process
  int exitNth_ = 0;                                 // at which pass
  int exitCode_ = 0;                                // with which code
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;  // absolute
};

}  // namespace qxtest
