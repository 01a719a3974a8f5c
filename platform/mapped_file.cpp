// A file seen through a read-only view, locked against other openers.
// Platform layer.
#include "platform/mapped_file.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/syscalls.h"

namespace platform {

namespace {

int ErrnoOr(int fallback) { return errno != 0 ? errno : fallback; }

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
  // The name may have been given to another file between the open and the lock (a tool that held
  // the lock renames a new base over the old one, then lets go): the lock would guard a file
  // nobody finds any more, so the opener counts as refused.
  TFileId locked, named;
  if (file_.Id(locked) != 0 || FileIdOf(path, named) != 0 || !(locked == named)) {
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
  if (view_ != nullptr) Sys().MUnmap(view_, viewSize_);
  view_ = static_cast<unsigned char*>(p);
  viewSize_ = length;
  return 0;
}

int TMappedFile::Sync() { return file_.Sync(); }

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
