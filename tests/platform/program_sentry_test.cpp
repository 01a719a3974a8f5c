// The sentry of a started program: the callback on the sentry's own thread once the child has
// ended, the exit code still the starter's to read, and the end of a sentry that is still waiting.
#include "platform/program_sentry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace {

using platform::SpawnProcess;
using platform::TChildProcess;
using platform::TProgramSentry;
using namespace std::chrono_literals;

// What a callback saw, handed to the test thread under a lock.
struct TDoneProbe {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  std::thread::id thread;
  bool childEndedAtCall = false;  // the child could be seen ended, uncollected, from the callback
  int pid = -1;

  TProgramSentry::TDoneFunc Callback() {
    return [this] {
      siginfo_t info{};
      const bool ended =
          waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid;
      std::lock_guard<std::mutex> lock(mutex);
      ++calls;
      thread = std::this_thread::get_id();
      childEndedAtCall = ended;
      changed.notify_all();
    };
  }
  bool WaitForCall(std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [this] { return calls > 0; });
  }
};

TEST(ProgramSentry, ExitCodeStaysTheStartersAfterTheCallback) {
  TChildProcess child;
  ASSERT_EQ(SpawnProcess({"/bin/sh", "-c", "sleep 0.2; exit 3"}, child), 0);
  TDoneProbe probe;
  probe.pid = child.Pid();
  {
    TProgramSentry sentry(child, probe.Callback());
    ASSERT_TRUE(probe.WaitForCall());
  }
  EXPECT_EQ(probe.calls, 1);
  EXPECT_NE(probe.thread, std::this_thread::get_id());
  EXPECT_TRUE(probe.childEndedAtCall);
  EXPECT_FALSE(child.Collected());
  EXPECT_EQ(child.Wait(), 3);
}

TEST(ProgramSentry, ChildThatHasEndedAlready) {
  // Ended but not collected: the callback comes at once and the code is still there.
  TChildProcess child;
  ASSERT_EQ(SpawnProcess({"/bin/sh", "-c", "exit 5"}, child), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOWAIT), 0);
  TDoneProbe probe;
  probe.pid = child.Pid();
  {
    TProgramSentry sentry(child, probe.Callback());
    ASSERT_TRUE(probe.WaitForCall());
  }
  EXPECT_TRUE(probe.childEndedAtCall);
  EXPECT_EQ(child.Wait(), 5);

  // Collected before the sentry starts: the callback comes at once as well.
  TDoneProbe late;
  late.pid = child.Pid();
  {
    TProgramSentry sentry(child, late.Callback());
    ASSERT_TRUE(late.WaitForCall());
  }
  EXPECT_EQ(late.calls, 1);
  EXPECT_EQ(child.Wait(), 5);

  TChildProcess empty;
  TDoneProbe none;
  {
    TProgramSentry sentry(empty, none.Callback());
    ASSERT_TRUE(none.WaitForCall());
  }
}

TEST(ProgramSentry, EndingTheSentryWhileTheChildRuns) {
  // The destructor wakes the waiting thread and joins it; no callback follows.
  TChildProcess child;
  ASSERT_EQ(SpawnProcess({"/bin/sleep", "30"}, child), 0);
  TDoneProbe probe;
  probe.pid = child.Pid();
  const auto start = std::chrono::steady_clock::now();
  {
    TProgramSentry sentry(child, probe.Callback());
    EXPECT_FALSE(probe.WaitForCall(100ms));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(probe.calls, 0);
  int code = 0;
  EXPECT_FALSE(child.TryWait(code));  // still running, still the starter's
  child.Terminate();
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
}

TEST(ProgramSentry, TerminatedChildCallsBack) {
  TChildProcess child;
  ASSERT_EQ(SpawnProcess({"/bin/sleep", "30"}, child), 0);
  TDoneProbe probe;
  probe.pid = child.Pid();
  TProgramSentry sentry(child, probe.Callback());
  EXPECT_FALSE(probe.WaitForCall(50ms));
  child.Terminate();
  EXPECT_TRUE(probe.WaitForCall());
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
}

TEST(ProgramSentry, StarterWaitingAtTheSameTime) {
  // The starter collects the exit while the sentry waits: the callback still comes.
  TChildProcess child;
  ASSERT_EQ(SpawnProcess({"/bin/sh", "-c", "sleep 0.2; exit 4"}, child), 0);
  TDoneProbe probe;
  probe.pid = child.Pid();
  TProgramSentry sentry(child, probe.Callback());
  EXPECT_EQ(child.Wait(), 4);
  EXPECT_TRUE(probe.WaitForCall());
  EXPECT_EQ(probe.calls, 1);
}

TEST(ProgramSentry, CallbackMayFreeTheSentry) {
  TChildProcess child;
  ASSERT_EQ(SpawnProcess({"/bin/sh", "-c", "exit 0"}, child), 0);
  std::mutex mutex;
  std::condition_variable changed;
  bool handedOver = false;
  bool freed = false;
  std::unique_ptr<TProgramSentry> holder;
  {
    std::lock_guard<std::mutex> lock(mutex);
    holder = std::make_unique<TProgramSentry>(child, [&] {
      std::unique_lock<std::mutex> wait(mutex);
      changed.wait(wait, [&] { return handedOver; });
      holder.reset();
      freed = true;
      changed.notify_all();
    });
    handedOver = true;
  }
  changed.notify_all();
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return freed; }));
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(ProgramSentry, ExceptionOfTheCallbackStaysInTheThread) {
  TChildProcess child;
  ASSERT_EQ(SpawnProcess({"/bin/sh", "-c", "exit 7"}, child), 0);
  TDoneProbe probe;
  probe.pid = child.Pid();
  {
    TProgramSentry sentry(child, [&] {
      probe.Callback()();
      throw std::runtime_error("from the callback");
    });
    ASSERT_TRUE(probe.WaitForCall());
  }
  EXPECT_EQ(child.Wait(), 7);
}

}  // namespace
