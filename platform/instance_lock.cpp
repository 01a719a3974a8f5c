// The single-instance lock.
#include "platform/instance_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/syscalls.h"

namespace platform {

// Drops any lock already held, then locks through a local TFile that moves into file_ only on
// success, so a failure leaves nothing held.
int TInstanceLock::Acquire(const std::string& path) {
  Release();
  TFile file;
  if (const int err = file.Open(path, TFileOpen::CreateTruncate); err != 0) return err;
  if (Sys().Flock(file.Descriptor(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    return err == 0 ? EWOULDBLOCK : err;
  }
  file_ = std::move(file);
  return 0;
}

}  // namespace platform
