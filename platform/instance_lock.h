// A lock that one running instance of a program holds for its whole life: an advisory exclusive
// lock on a file of the user's private temporary folder. Platform layer. The lock goes with the
// object (or with the process, however it ends).
#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

class TInstanceLock {
 public:
  TInstanceLock() = default;
  TInstanceLock(TInstanceLock&&) noexcept = default;
  TInstanceLock& operator=(TInstanceLock&&) noexcept = default;

  // Takes the lock on `path` (made when missing) without waiting. 0 when taken; EWOULDBLOCK when
  // another holder has it; else the error of opening the file.
  int Acquire(const std::string& path);
  bool Held() const { return file_.IsOpen(); }
  // Gives the lock up; nothing when none is held.
  void Release() { file_.Close(); }

 private:
  TFile file_;  // open while the lock is held
};

}  // namespace platform
