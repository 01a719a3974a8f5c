// A file mapped whole into memory, locked against other openers.
// Platform layer.
#include "platform/mapped_file.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/syscalls.h"

namespace platform {

namespace {

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

TProtection ProtectionOf(TMapAccess access) {
  return access == TMapAccess::ReadWrite ? TProtection::ReadWrite : TProtection::Read;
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

int TMappedFile::Map(std::size_t size) {
  Unmap();
  if (size == 0) return EINVAL;
  if (access_ == TMapAccess::ReadWrite) {
    std::int64_t current = 0;
    if (int e = file_.Size(current)) return e;
    if (current < static_cast<std::int64_t>(size)) {
      if (int e = file_.Truncate(static_cast<std::int64_t>(size))) return e;
    }
  }
  errno = 0;
  void* p = Sys().MMap(size, ProtectionOf(access_), file_.Descriptor());
  if (p == nullptr) return ErrnoOr(ENOMEM);
  view_ = static_cast<unsigned char*>(p);
  viewSize_ = size;
  return 0;
}

int TMappedFile::Grow(std::size_t size) {
  if (access_ != TMapAccess::ReadWrite) return EACCES;
  if (size <= viewSize_) return 0;
  std::int64_t oldFileSize = 0;
  if (int e = file_.Size(oldFileSize)) return e;
  bool extended = false;
  if (oldFileSize < static_cast<std::int64_t>(size)) {
    if (int e = file_.Truncate(static_cast<std::int64_t>(size))) return e;
    extended = true;
  }
  errno = 0;
  void* p = Sys().MMap(size, ProtectionOf(access_), file_.Descriptor());
  if (p == nullptr) {
    int e = ErrnoOr(ENOMEM);
    if (extended) file_.Truncate(oldFileSize);
    return e;
  }
  if (view_ != nullptr) Sys().MUnmap(view_, viewSize_);
  view_ = static_cast<unsigned char*>(p);
  viewSize_ = size;
  return 0;
}

int TMappedFile::Flush() {
  if (view_ != nullptr && access_ == TMapAccess::ReadWrite) {
    errno = 0;
    if (Sys().MSync(view_, viewSize_) != 0) return ErrnoOr(EIO);
  }
  return file_.Sync();
}

void TMappedFile::Unmap() {
  if (view_ != nullptr) {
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

}  // namespace platform
