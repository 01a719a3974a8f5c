// Test support: the failing seam and the temporary folder.
#include "tests/platform/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

namespace qxtest {

using platform::TSysCall;

void TFaultSys::FailNth(TSysCall call, int nth, int error) {
  TRule& r = rules_[Index(call)];
  r.from = r.to = counts_[Index(call)] + nth;
  r.error = error;
}

void TFaultSys::FailFrom(TSysCall call, int nth, int error) {
  TRule& r = rules_[Index(call)];
  r.from = counts_[Index(call)] + nth;
  r.to = 0;
  r.error = error;
}

void TFaultSys::FailNthOfAny(int nth, int error) {
  anyNth_ = total_ + nth;
  anyError_ = error;
}

void TFaultSys::ExitAt(std::string name, int nth, int code) {
  exitNth_ = PointCount(name) + nth;
  exitPoint_ = std::move(name);
  exitCode_ = code;
}

void TFaultSys::Reset() {
  counts_ = {};
  rules_ = {};
  total_ = 0;
  anyNth_ = 0;
  trace_.clear();
  points_.clear();
  exitPoint_.clear();
  exitNth_ = 0;
}

int TFaultSys::PointCount(const std::string& name) const {
  auto it = points_.find(name);
  return it == points_.end() ? 0 : it->second;
}

int TFaultSys::Check(TSysCall call) {
  int n = ++counts_[Index(call)];
  ++total_;
  if (!trace_.empty()) trace_ += ' ';
  trace_ += platform::SysCallName(call);
  if (anyNth_ != 0 && total_ == anyNth_) return anyError_;
  const TRule& r = rules_[Index(call)];
  if (r.from != 0 && n >= r.from && (r.to == 0 || n <= r.to)) return r.error;
  return 0;
}

#define QX_FAULT_CHECK(call, failure) \
  if (int e = Check(call)) {          \
    errno = e;                        \
    return failure;                   \
  }

int TFaultSys::Open(const char* path, int flags, int mode) {
  QX_FAULT_CHECK(TSysCall::Open, -1);
  return TSysCalls::Open(path, flags, mode);
}
int TFaultSys::Close(int fd) {
  if (int e = Check(TSysCall::Close)) {
    TSysCalls::Close(fd);  // Linux releases the descriptor even when close reports an error
    errno = e;
    return -1;
  }
  return TSysCalls::Close(fd);
}
std::int64_t TFaultSys::Read(int fd, void* buffer, std::size_t count) {
  QX_FAULT_CHECK(TSysCall::Read, -1);
  return TSysCalls::Read(fd, buffer, count);
}
std::int64_t TFaultSys::Write(int fd, const void* buffer, std::size_t count) {
  QX_FAULT_CHECK(TSysCall::Write, -1);
  return TSysCalls::Write(fd, buffer, count);
}
std::int64_t TFaultSys::PRead(int fd, void* buffer, std::size_t count, std::int64_t offset) {
  QX_FAULT_CHECK(TSysCall::PRead, -1);
  return TSysCalls::PRead(fd, buffer, count, offset);
}
std::int64_t TFaultSys::PWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset) {
  QX_FAULT_CHECK(TSysCall::PWrite, -1);
  return TSysCalls::PWrite(fd, buffer, count, offset);
}
std::int64_t TFaultSys::PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                                std::int64_t offset) {
  QX_FAULT_CHECK(TSysCall::PWriteV, -1);
  return TSysCalls::PWriteV(fd, buffers, count, offset);
}
int TFaultSys::FTruncate(int fd, std::int64_t length) {
  QX_FAULT_CHECK(TSysCall::FTruncate, -1);
  return TSysCalls::FTruncate(fd, length);
}
int TFaultSys::FStat(int fd, platform::TFileStat& st) {
  QX_FAULT_CHECK(TSysCall::FStat, -1);
  return TSysCalls::FStat(fd, st);
}
int TFaultSys::Stat(const char* path, platform::TFileStat& st) {
  QX_FAULT_CHECK(TSysCall::Stat, -1);
  return TSysCalls::Stat(path, st);
}
void* TFaultSys::MMap(std::size_t length, platform::TProtection protection, int fd) {
  QX_FAULT_CHECK(TSysCall::MMap, nullptr);
  return TSysCalls::MMap(length, protection, fd);
}
int TFaultSys::MUnmap(void* address, std::size_t length) {
  QX_FAULT_CHECK(TSysCall::MUnmap, -1);
  return TSysCalls::MUnmap(address, length);
}
int TFaultSys::MSync(void* address, std::size_t length) {
  QX_FAULT_CHECK(TSysCall::MSync, -1);
  return TSysCalls::MSync(address, length);
}
int TFaultSys::FSync(int fd) {
  QX_FAULT_CHECK(TSysCall::FSync, -1);
  return TSysCalls::FSync(fd);
}
int TFaultSys::FDataSync(int fd) {
  QX_FAULT_CHECK(TSysCall::FDataSync, -1);
  return TSysCalls::FDataSync(fd);
}
int TFaultSys::Flock(int fd, int operation) {
  QX_FAULT_CHECK(TSysCall::Flock, -1);
  return TSysCalls::Flock(fd, operation);
}
int TFaultSys::Unlink(const char* path) {
  QX_FAULT_CHECK(TSysCall::Unlink, -1);
  return TSysCalls::Unlink(path);
}
int TFaultSys::Rename(const char* from, const char* to) {
  QX_FAULT_CHECK(TSysCall::Rename, -1);
  return TSysCalls::Rename(from, to);
}
int TFaultSys::FUtimens(int fd, std::int64_t sec, std::int64_t nsec) {
  QX_FAULT_CHECK(TSysCall::FUtimens, -1);
  return TSysCalls::FUtimens(fd, sec, nsec);
}
bool TFaultSys::RealPath(const char* path, std::string& resolved) {
  QX_FAULT_CHECK(TSysCall::RealPath, false);
  return TSysCalls::RealPath(path, resolved);
}

#undef QX_FAULT_CHECK

void TFaultSys::Point(std::string_view name) {
  auto it = points_.find(name);
  if (it == points_.end()) it = points_.emplace(std::string(name), 0).first;
  int n = ++it->second;
  if (!trace_.empty()) trace_ += ' ';
  trace_ += '@';
  trace_ += name;
  if (exitNth_ != 0 && n == exitNth_ && name == exitPoint_) platform::ExitNow(exitCode_);
}

TTempDir::TTempDir() {
  namespace fs = std::filesystem;
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = fs::temp_directory_path();
  for (;;) {
    fs::path p = base / ("qxtest-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = fs::canonical(p).string();
      return;
    }
  }
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qxtest
