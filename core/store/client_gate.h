// The gate between one client's operations on an open base and the copies its autosave thread
// takes (core/qxbkeep.h). A client operation is a series of record calls that must reach a copy
// whole: a list change writes its new node, its neighbours and its header one call after the
// other, and a copy taken between two of them holds a broken list.
// Core layer. Owned by the open-database object (TQXBase::Gate); used by its own compound
// operations, by the list operations, and by the model layer around its own.
//
// States: Free --Enter (client)--> InOperation (depth 1..n, one thread) --Leave to 0--> Free
//         Free --Hold (copier)--> Copying --Release--> Free
// A client that enters while a copy is taken waits; a copier waits for the operation in progress
// to end. The gate is taken before the base lock (LockQXBase), never under it, as the copier takes
// the gate and then its own user's base lock. A thread inside an operation may enter again (depth +
// 1), and cannot hold the gate for a copy itself (Hold answers false, so a copy posted into a
// nested message loop is skipped).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace core {

class TClientGate {
 public:
  TClientGate() = default;
  TClientGate(const TClientGate&) = delete;
  TClientGate& operator=(const TClientGate&) = delete;

  void Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
      ++depth_;
      return;
    }
    free_.wait(lock, [&] { return !copying_ && depth_ == 0; });
    owner_ = me;
    depth_ = 1;
  }
  void Leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--depth_ > 0) return;
      owner_ = std::thread::id();
    }
    free_.notify_all();
  }

  // Waits until no operation runs, then holds the gate for a copy; false (nothing held) when the
  // calling thread is inside an operation, or `stopAsked` answers true while it waits.
  bool Hold(const std::function<bool()>& stopAsked) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) return false;
    while (copying_ || depth_ > 0) {
      if (stopAsked && stopAsked()) return false;
      free_.wait_for(lock, std::chrono::milliseconds(20));
    }
    copying_ = true;
    return true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copying_ = false;
    }
    free_.notify_all();
  }

  // Operations running now (nesting counted), for tests.
  int Depth() {
    std::lock_guard<std::mutex> lock(mutex_);
    return depth_;
  }

 private:
  std::mutex mutex_;              // guards the fields below
  std::condition_variable free_;  // signalled when an operation or a copy ends
  int depth_ = 0;                 // nesting of the operation in progress
  std::thread::id owner_;         // the thread of that operation
  bool copying_ = false;          // a copy holds the gate
};

// One client operation on a gate, for a scope; no gate (null) is nothing.
class TClientOperation {
 public:
  explicit TClientOperation(TClientGate* gate) : gate_(gate) {
    if (gate_ != nullptr) gate_->Enter();
  }
  ~TClientOperation() {
    if (gate_ != nullptr) gate_->Leave();
  }
  TClientOperation(const TClientOperation&) = delete;
  TClientOperation& operator=(const TClientOperation&) = delete;

 private:
  TClientGate* gate_;  // the gate entered; null: none
};

}  // namespace core
