// The sentry of a started program: a thread of its own that waits for one child process to end and
// then calls back, so that the starter learns of the end without blocking its window.
// Platform layer. Owns its thread (joined, or left to end by itself when the callback frees the
// sentry) and the descriptors it waits on; never collects the child's exit.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/process.h"

namespace platform {

// Watches one child process. The wait does not collect the child: after the callback the starter
// still reads the exit code through its TChildProcess (Wait, TryWait), and still owns the child.
//
// Invariants:
//   1. OnDone runs at most once, on the sentry's thread, never on the thread that made the sentry.
//   2. OnDone runs only after the child has ended (or its exit had been collected already).
class TProgramSentry {
 public:
  // Called once when the process has ended. It runs on the sentry's thread: it may only do what
  // is safe from another thread (post to the window, set state under a lock). It may destroy the
  // sentry. An exception it raises ends the callback and goes no further.
  using TDoneFunc = std::function<void()>;

  // Starts watching `process` at once. A child that has ended already, or whose exit has been
  // collected, or an empty handle, gets OnDone at once. The child must not be collected by the
  // starter before this constructor returns (its process id could be given to another process).
  TProgramSentry(const TChildProcess& process, TDoneFunc onDone);
  // Stops watching: a sentry still waiting ends without calling OnDone. Waits for a running
  // OnDone to return, except when called from OnDone itself.
  ~TProgramSentry();
  TProgramSentry(const TProgramSentry&) = delete;
  TProgramSentry& operator=(const TProgramSentry&) = delete;

 private:
  // How the end of the child is told.
  enum class TWatch {
    Ended,    // nothing to wait for: OnDone at once
    ProcFd,   // a process descriptor that turns readable when the child ends
    Polling,  // no process or event descriptor: the child's state is asked in short steps
  };

  void Execute();
  // True when a stop was asked, else waits until `fd` (when not -1) turns readable, a stop is
  // asked or `timeoutMs` have passed (-1: no time-out), and answers whether a stop was asked.
  bool WaitForStopOr(int fd, int timeoutMs) const;

  TDoneFunc onDone_;  // moved out by the thread before it is called
  int pid_ = -1;      // the watched child
  TWatch watch_;      // set before the thread starts
  int procFd_ = -1;   // process descriptor of the child (TWatch::ProcFd), else -1
  int stopFd_ = -1;   // event descriptor written by the destructor; -1 when none could be made
  std::atomic<bool> stop_{false};  // the destructor asked the thread to end
  std::thread thread_;
};

}  // namespace platform
