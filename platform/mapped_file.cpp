// A file seen through a private view, locked against other openers.
// Platform layer.
#include "platform/mapped_file.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/syscalls.h"

namespace platform {

namespace {

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

std::size_t SystemPageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t RoundUp(std::size_t n) {
  const std::size_t p = SystemPageSize();
  return (n + p - 1) / p * p;
}

}  // namespace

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
  access_ = access;
  return 0;
}

int TMappedFile::Map(std::size_t fileBytes, std::size_t reserve) {
  Unmap();
  if (fileBytes == 0) return EINVAL;
  const std::size_t minimum = RoundUp(fileBytes);
  std::size_t want = std::max(RoundUp(reserve), minimum);
  errno = 0;
  void* p = Sys().MMapPrivate(nullptr, want, TProtection::None, -1, 0);
  if (p == nullptr && want > minimum) {
    want = minimum;
    errno = 0;
    p = Sys().MMapPrivate(nullptr, want, TProtection::None, -1, 0);
  }
  if (p == nullptr) return ErrnoOr(ENOMEM);
  errno = 0;
  if (Sys().MMapPrivate(p, fileBytes, TProtection::ReadWrite, file_.Descriptor(), 0) == nullptr) {
    int e = ErrnoOr(ENOMEM);
    Sys().MUnmap(p, want);
    return e;
  }
  view_ = static_cast<unsigned char*>(p);
  reserved_ = want;
  viewSize_ = fileBytes;
  fileMapped_ = minimum;
  return 0;
}

int TMappedFile::Extend(std::size_t size) {
  if (view_ == nullptr) return EINVAL;
  if (size <= viewSize_) return 0;
  if (size > reserved_) return ENOMEM;
  const std::size_t from = std::max(fileMapped_, RoundUp(viewSize_));
  const std::size_t to = RoundUp(size);
  if (to > from) {
    errno = 0;
    if (Sys().MMapPrivate(view_ + from, to - from, TProtection::ReadWrite, -1, 0) == nullptr) {
      return ErrnoOr(ENOMEM);
    }
  }
  viewSize_ = size;
  return 0;
}

int TMappedFile::WriteBack(std::size_t at, std::size_t n) {
  if (view_ == nullptr || at + n > viewSize_) return EINVAL;
  return file_.WriteAt(view_ + at, n, static_cast<std::int64_t>(at));
}

int TMappedFile::Release(std::size_t at, std::size_t n) {
  const std::size_t page = SystemPageSize();
  if (view_ == nullptr || at % page != 0 || n % page != 0 || at + n > RoundUp(viewSize_)) {
    return EINVAL;
  }
  const std::size_t end = at + n;
  if (at < fileMapped_) {
    errno = 0;
    if (Sys().MAdvise(view_ + at, std::min(end, fileMapped_) - at) != 0) return ErrnoOr(EINVAL);
  }
  if (end > fileMapped_ && at <= fileMapped_) {
    errno = 0;
    if (Sys().MMapPrivate(view_ + fileMapped_, end - fileMapped_, TProtection::ReadWrite,
                          file_.Descriptor(), static_cast<std::int64_t>(fileMapped_)) == nullptr) {
      return ErrnoOr(ENOMEM);
    }
    fileMapped_ = end;
  }
  return 0;
}

int TMappedFile::Sync() { return file_.Sync(); }

void TMappedFile::Unmap() {
  if (view_ != nullptr) {
    Sys().MUnmap(view_, reserved_);
    view_ = nullptr;
    viewSize_ = 0;
    reserved_ = 0;
    fileMapped_ = 0;
  }
}

void TMappedFile::Close() {
  Unmap();
  if (file_.IsOpen()) {
    Sys().Flock(file_.Descriptor(), LOCK_UN);
    file_.Close();
  }
}

}  // namespace platform
