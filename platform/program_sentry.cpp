// The sentry of a started program: a process descriptor (or, where the system has none, a
// non-collecting waitid in short steps) waited on beside an event descriptor that ends the wait.
// Platform layer.
#include "platform/program_sentry.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// Step of the polling wait, in milliseconds.
constexpr int kPollStepMs = 20;

// True when child `pid` has ended or can no longer be waited for (collected by the starter);
// the child is left as it is.
// A process descriptor of `pid` (close-on-exec), or -1 with errno. Called through syscall: the C
// library's declaration is not usable from C++ everywhere.
int OpenProcessFd(int pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

bool ChildHasEnded(int pid) {
  siginfo_t info{};
  int r;
  do {
    r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return true;  // ECHILD: collected already, or not our child
  return info.si_pid == pid;
}

}  // namespace

TProgramSentry::TProgramSentry(const TChildProcess& process, TDoneFunc onDone)
    : onDone_(std::move(onDone)), pid_(process.Pid()), watch_(TWatch::Ended) {
  if (process.Valid() && !process.Collected()) {
    // The child is not collected yet, so its process id still names it here.
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    procFd_ = stopFd_ >= 0 ? OpenProcessFd(pid_) : -1;
    if (procFd_ >= 0) {
      watch_ = TWatch::ProcFd;
    } else if (stopFd_ < 0 || errno != ESRCH) {
      watch_ = TWatch::Polling;  // no process descriptors here: ask in steps
    }
  }
  thread_ = std::thread(&TProgramSentry::Execute, this);
}

TProgramSentry::~TProgramSentry() {
  stop_.store(true);
  if (stopFd_ >= 0) {
    const std::uint64_t one = 1;
    ssize_t n;
    do {
      n = write(stopFd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
  }
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Destroyed from OnDone: the thread touches nothing of the sentry after OnDone returns.
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
  if (procFd_ >= 0) close(procFd_);
  if (stopFd_ >= 0) close(stopFd_);
}

bool TProgramSentry::WaitForStopOr(int fd, int timeoutMs) const {
  if (stop_.load()) return true;
  pollfd fds[2];
  nfds_t count = 0;
  if (stopFd_ >= 0) fds[count++] = {stopFd_, POLLIN, 0};
  if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  if (stopFd_ < 0 && timeoutMs < 0) timeoutMs = kPollStepMs;  // the stop flag is asked in steps
  int r;
  do {
    r = poll(fds, count, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return stop_.load();
}

void TProgramSentry::Execute() {
  switch (watch_) {
    case TWatch::Ended:
      break;
    case TWatch::ProcFd:
      // The descriptor turns readable when the child ends and stays so; a stop wins.
      for (;;) {
        if (WaitForStopOr(procFd_, -1)) return;
        pollfd probe{procFd_, POLLIN, 0};
        if (poll(&probe, 1, 0) > 0) break;
      }
      break;
    case TWatch::Polling:
      while (!ChildHasEnded(pid_)) {
        if (WaitForStopOr(-1, kPollStepMs)) return;
      }
      break;
  }
  if (stop_.load()) return;
  TDoneFunc done = std::move(onDone_);
  try {
    if (done) done();
  } catch (...) {
    // No exception leaves the thread.
  }
  // The sentry may be gone now: nothing of it is touched any more.
}

}  // namespace platform
