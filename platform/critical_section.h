// A recursive critical section and its scope guard.
// Platform layer. The thread that holds the section may enter it again; it is free when every
// Enter has been matched by a Leave.
#pragma once

#include <mutex>

namespace platform {

class TCriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;  // recursive: nested calls on one thread re-enter
};

// Holds a critical section for one scope.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& section) : section_(section) {
    section_.Enter();
  }
  ~TCriticalSectionGuard() { section_.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& section_;  // entered for the guard's life
};

}  // namespace platform
