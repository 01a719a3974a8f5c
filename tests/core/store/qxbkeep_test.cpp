// Tests of the autosave thread on real bases with a short tick: when it keeps, the rotation of
// numbered copies, the checkers' command lines and standard input (read back from fake checkers),
// their failures, time-outs and stops, the window-thread hooks, and the base's settings.
#include "core/store/qxbkeep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/qxbclass.h"
#include "kernel/qxbkern.h"
#include "kernel/qxbkernl.h"
#include "platform/process.h"
#include "platform/ui_hook.h"
#include "tests/platform/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::TKeeperState;
using core::TQXBase;

// A path that cannot be opened gives the same empty text as an empty file, so a test that must
// tell the two apart also asks fs::exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is flushed and closed before the function returns, and a
// script written here can be started at once. An existing file is replaced. No execute permission
// is set.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The newline that ends the text adds no empty last element: "a\nb\n" gives two lines. A blank
// line in the middle still counts, so an empty argument recorded by a fake checker would show up
// in the size checks.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls `done` until it holds or 10 seconds have passed.
bool WaitFor(const std::function<bool()>& done) {
  // The deadline is looked at only after `done` has failed, so the condition is tested at least
  // once. `done` runs on the test thread while the keeper works on its own, so what it reads must
  // be atomic or locked.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// One message box as the hook saw it. The buttons are not recorded, since the hook answers Ok
// whatever they are.
struct TBox {
  std::string text;
  std::string caption;
  platform::TMsgIcon icon;
};

// Runs a real base in a temporary folder with a keeper host scaled down to milliseconds. A test
// calls Open, places fake checkers, makes a change and switches autosaving on; from then on it
// follows the keeper thread through its counters, the recorded boxes and the files on disk.
class KeeperTest : public ::testing::Test {
 protected:
  // The folder is a parameter of SetUpIn so that a derived fixture can repeat the whole set-up
  // under another path.
  void SetUp() override { SetUpIn("base"); }
  void SetUpIn(const std::string& folder) {
    baseDir_ = dir_.File(folder);
    binDir_ = dir_.File("bin");
    fs::create_directories(baseDir_);
    fs::create_directories(binDir_);
    file_ = baseDir_ + "/P.qxb";
    core::TqxbKeeperHost host;
    host.checkerDir = binDir_;
    host.tick = 2ms;
    // A minute of 20 ms at a tick of 2 ms makes the one-minute period set in Open last 10 ticks,
    // so a test that waits for 30 ticks has let three periods go by.
    host.minute = 20ms;
    // Longer than the 10 seconds WaitFor allows, so within such a wait a checker is not ended by
    // the time-out unless the test shortens it.
    host.checkerTimeout = 20s;
    host.closeProgram = [this] { ++closeCalls_; };
    oldHost_ = core::SetKeeperHost(host);
    oldBoxHook_ =
        platform::SetMessageBoxHook([this](const std::string& text, const std::string& caption,
                                           platform::TMsgButtons, platform::TMsgIcon icon) {
          // The hook may be called on the keeper thread while the test thread reads the list
          // through Boxes, so both sides take the mutex. Answering at once keeps the caller from
          // blocking on a real window.
          std::lock_guard<std::mutex> lock(boxMutex_);
          boxes_.push_back({text, caption, icon});
          return platform::TMsgAnswer::Ok;
        });
  }
  void TearDown() override {
    // Work ends first, because the host and the message hook capture this fixture and a running
    // keeper could still call them. This also runs after tests that have already ended work
    // themselves.
    base_.EndWork(false);
    core::SetKeeperHost(oldHost_);
    platform::SetMessageBoxHook(oldBoxHook_);
  }

  void Open(const std::string& keyword = "") {
    // The keyword is set before CreateBase so that the base is created with it; StartWork is then
    // given the same one.
    base_.SetKeyWord(keyword);
    ASSERT_TRUE(base_.CreateBase(file_, "", 2));
    ASSERT_TRUE(base_.StartWork(file_, keyword));
    base_.SetAutoSavePeriod(1);
  }
  // A change through the base: a new short string.
  core::TObjId Change(const std::string& value) {
    // The string object is only a handle on the stack: it gets its base through SetBase, and
    // Insert is what marks the base as changed. The returned id lets a test load the record again
    // from a kept copy.
    core::TqxbChStr s(nullptr);
    s.SetBase(&base_);
    s.SetValue(value);
    s.Insert();
    return s.Id();
  }
  // A fake checker: writes its arguments (one a line) and its standard input beside itself,
  // appends a line to <name>.runs, and exits with `code`; or, given sleepSeconds, becomes a sleep
  // of that long (so that ending it leaves no process behind).
  void FakeChecker(std::string_view name, int code, int sleepSeconds = 0) {
    const std::string path = binDir_ + "/" + std::string(name);
    // The script takes its output names from $0, so the same text serves both checkers. The .runs
    // line is written last, after cat has met the end of its input, so once that file exists the
    // arguments and the input are complete. With a sleep, exec replaces the shell and the exit
    // line is never reached, so `code` has no effect.
    WriteFile(path,
              "#!/bin/sh\n"
              "d=$(dirname \"$0\"); n=$(basename \"$0\")\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/$n.args\"\n"
              "cat > \"$d/$n.stdin\"\n"
              "echo run >> \"$d/$n.runs\"\n" +
                  (sleepSeconds > 0 ? "exec sleep " + std::to_string(sleepSeconds) + "\n" : "") +
                  "exit " + std::to_string(code) + "\n");
    // Without the execute permission the start would fail with EACCES, which is the case
    // CheckerThatCannotStartIsReportedAndTheKeepGoesOn sets up on purpose.
    chmod(path.c_str(), 0755);
  }
  std::vector<std::string> ArgsOf(std::string_view name) {
    return Lines(ReadFile(binDir_ + "/" + std::string(name) + ".args"));
  }
  // The number takes the place of the extension: for P.qxb the newest copy is P.1, and higher
  // numbers are older.
  std::string Backup(int i) const { return baseDir_ + "/P." + std::to_string(i); }
  // Files the keeper left in the base's folder besides the base and its backups.
  std::vector<std::string> StrayFiles() const {
    std::vector<std::string> stray;
    for (const auto& e : fs::directory_iterator(baseDir_)) {
      const std::string n = e.path().filename().string();
      // rfind with position 0 can match only at the start, so this is a prefix test. P.~ begins
      // the name of the working copy that the checkers are given.
      if (n.rfind("P.~", 0) == 0) stray.push_back(n);
    }
    return stray;
  }
  std::vector<TBox> Boxes() {
    std::lock_guard<std::mutex> lock(boxMutex_);
    return boxes_;
  }
  // Valid only while autosaving is on: the base answers a null keeper once it is switched off, and
  // this dereferences it unchecked.
  core::TqxbKeeper& Keeper() { return *base_.Keeper(); }
  // The count is a running total, so a test waiting for its second copy asks for 2, not for 1
  // again.
  bool WaitForKeeps(std::int64_t n) {
    return WaitFor([&] { return Keeper().Keeps() >= n; });
  }

  qxtest::TTempDir dir_;
  std::string baseDir_, binDir_, file_;
  // Declared after dir_ and so destroyed before it, but the counter, mutex and list below are gone
  // earlier still. The keeper must therefore be stopped in TearDown and not left to this
  // destructor.
  TQXBase base_;
  // Atomic because closeProgram may be called from the keeper thread while the test reads the
  // count.
  std::atomic<int> closeCalls_{0};
  std::mutex boxMutex_;
  std::vector<TBox> boxes_;
  core::TqxbKeeperHost oldHost_;
  platform::TMessageBoxHook oldBoxHook_;
};

// ---- When a copy is kept ------------------------------------------------------------------------

TEST_F(KeeperTest, RotatesNumberedCopiesAndDatesTheNewestAtTheCopy) {
  Open();
  // Short marker texts stand in the places of older copies, so each move can be followed: after
  // one keep P.2 holds "one", P.3 holds "two", and "three" has dropped out because no P.4 is made.
  WriteFile(Backup(1), "one");
  WriteFile(Backup(2), "two");
  WriteFile(Backup(3), "three");
  const core::TObjId id = Change("kept");
  // Taken before autosaving starts, so the span from here to `after` encloses the copy, and a date
  // carried over from an older file would fall outside it.
  const auto before = fs::file_time_type::clock::now();
  base_.SetAutoSaving(true);
  ASSERT_TRUE(WaitForKeeps(1));
  const auto after = fs::file_time_type::clock::now();
  EXPECT_EQ(ReadFile(Backup(3)), "two");
  EXPECT_EQ(ReadFile(Backup(2)), "one");
  EXPECT_FALSE(fs::exists(Backup(4)));
  const auto dated = fs::last_write_time(Backup(1));
  EXPECT_LE(before, dated);
  EXPECT_LE(dated, after);
  // A keep clears the changed mark, and this is what stops the next period from making another
  // copy.
  EXPECT_FALSE(base_.Changed());
  EXPECT_TRUE(StrayFiles().empty());

  // The newest copy is the base with its unsaved change.
  {
    // The copy is opened as a base of its own, which shows that it is complete and not just a file
    // of the right name. Nothing had stored the change before the keep.
    TQXBase copy;
    ASSERT_TRUE(copy.StartWork(Backup(1), ""));
    core::TqxbChStr s(nullptr);
    s.SetBase(&copy);
    s.SetId(id);
    s.Load();
    EXPECT_EQ(s.Value(), "kept");
    copy.EndWork(false);
  }

  Change("again");
  ASSERT_TRUE(WaitForKeeps(2));
  EXPECT_EQ(ReadFile(Backup(3)), "one");
  // P.2 is now the copy made by the first keep; its size tells it from the few bytes of the marker
  // texts.
  EXPECT_GT(ReadFile(Backup(2)).size(), 32767u);
  EXPECT_FALSE(fs::exists(Backup(4)));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(KeeperTest, KeepsNothingWithoutAChangeAndFollowsTheFirstChange) {
  Open();
  base_.SetAutoSaving(true);
  // Three periods pass without a change.
  ASSERT_TRUE(WaitFor([&] { return Keeper().Ticks() >= 30; }));
  EXPECT_EQ(Keeper().Keeps(), 0);
  EXPECT_FALSE(fs::exists(Backup(1)));
  Change("now");
  ASSERT_TRUE(WaitForKeeps(1));
  EXPECT_TRUE(fs::exists(Backup(1)));
  // Unchanged again: no second copy however long it waits.
  const std::int64_t ticks = Keeper().Ticks();
  // Counting on from the present tick total gives three more full periods, whatever number the
  // first keep ended at.
  ASSERT_TRUE(WaitFor([&] { return Keeper().Ticks() >= ticks + 30; }));
  EXPECT_EQ(Keeper().Keeps(), 1);
}

TEST_F(KeeperTest, BackupCountZeroNeverKeeps) {
  Open();
  base_.SetBackupCount(0);
  Change("x");
  base_.SetAutoSaving(true);
  // Forty ticks are four periods, enough for several keeps if the count of 0 did not prevent them.
  // The change stays marked as unsaved.
  ASSERT_TRUE(WaitFor([&] { return Keeper().Ticks() >= 40; }));
  EXPECT_EQ(Keeper().Keeps(), 0);
  EXPECT_TRUE(base_.Changed());
  EXPECT_FALSE(fs::exists(Backup(1)));
  EXPECT_TRUE(StrayFiles().empty());
}

TEST_F(KeeperTest, CopyWaitsWhileAnotherUserHoldsTheBaseLock) {
  Open();
  Change("x");
  TQXBase other;  // a second client of the same base, in the middle of a locked series
  ASSERT_TRUE(other.StartWork(file_, ""));
  ::LockQXBase(other.BaseHandle(), other.UserNumber());
  base_.SetAutoSaving(true);
  // The keep waits for the lock.
  ASSERT_TRUE(WaitFor([&] { return kernel::Kernel().LockWaiters(base_.BaseHandle()) == 1; }));
  // Waiting for the lock counts as being busy, and the keep count rises only when a copy is
  // complete, so it is still 0 here.
  EXPECT_TRUE(Keeper().Busy());
  EXPECT_EQ(Keeper().Keeps(), 0);
  EXPECT_FALSE(fs::exists(Backup(1)));
  ::UnLockQXBase(other.BaseHandle(), other.UserNumber());
  ASSERT_TRUE(WaitForKeeps(1));
  other.EndWork(false);
}

// ---- The checkers -------------------------------------------------------------------------------

TEST_F(KeeperTest, KeywordReachesTheCheckersOnStandardInputNeverOnTheirCommandLine) {
  Open("Sesame");
  FakeChecker("check", 0);
  FakeChecker("app_chkr", 0);
  base_.SetSystemChecking(true);
  base_.SetAppliedChecking(true);
  Change("x");
  base_.SetAutoSaving(true);
  ASSERT_TRUE(WaitForKeeps(1));

  const std::vector<std::string> system = ArgsOf("check");
  const std::vector<std::string> applied = ArgsOf("app_chkr");
  // The system checker gets four arguments and the applied one only the first two. /K appears
  // without the keyword, which travels on standard input.
  ASSERT_EQ(system.size(), 4u);
  EXPECT_EQ(system[0].rfind("/B" + baseDir_ + "/P.~", 0), 0u) << system[0];
  EXPECT_EQ(system[0].substr(system[0].size() - 4), ".qxb");
  EXPECT_EQ(system[1], "/K");
  EXPECT_EQ(system[2], "/SQXBS");
  EXPECT_EQ(system[3], "/H");
  // Comparing with system[0] shows that both checkers were given the same working copy, not one
  // each.
  EXPECT_EQ(applied, (std::vector<std::string>{system[0], "/K"}));
  for (const auto* args : {&system, &applied}) {
    for (const std::string& a : *args) EXPECT_EQ(a.find("Sesame"), std::string::npos) << a;
  }
  // The whole input is compared, so not even a newline may follow the keyword.
  EXPECT_EQ(ReadFile(binDir_ + "/check.stdin"), "Sesame");
  EXPECT_EQ(ReadFile(binDir_ + "/app_chkr.stdin"), "Sesame");
  EXPECT_TRUE(fs::exists(Backup(1)));
}

class KeeperBlankTest : public KeeperTest {
 protected:
  // With a blank in the path, an argument split on its way to the checker would add a line to the
  // .args file and upset the count of 3.
  void SetUp() override { SetUpIn("with blank"); }
};

TEST_F(KeeperBlankTest, BaseWithoutCodedStringsPassesNoKeyAndPathsStayWhole) {
  Open();
  FakeChecker("check", 0);
  base_.SetSystemChecking(true);
  Change("x");
  base_.SetAutoSaving(true);
  ASSERT_TRUE(WaitForKeeps(1));
  const std::vector<std::string> args = ArgsOf("check");
  // One fewer than with a keyword: /K is gone and /SQXBS moves up to second place.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].rfind("/B" + baseDir_ + "/P.~", 0), 0u) << args[0];
  EXPECT_EQ(args[1], "/SQXBS");
  EXPECT_EQ(ReadFile(binDir_ + "/check.stdin"), "");
  EXPECT_TRUE(fs::exists(Backup(1)));
}

// One row for each checker that can report damage; the other checker in that row exits with 0.
struct TDamageCase {
  const char* name;
  bool system;          // the system checker fails, else the applied one
  const char* caption;  // of the damage message
};

class KeeperDamageTest : public KeeperTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(KeeperDamageTest, CheckerExitOneShowsTheMessageClosesTheProgramAndEndsTheThread) {
  const TDamageCase& c = GetParam();
  Open();
  FakeChecker("check", c.system ? 1 : 0);
  FakeChecker("app_chkr", c.system ? 0 : 1);
  base_.SetSystemChecking(true);
  base_.SetAppliedChecking(true);
  Change("x");
  base_.SetAutoSaving(true);
  // The boxes and the close count are read right after the state leaves Running, so the checks
  // below rely on the keeper changing its state only after it has shown the message and closed the
  // program.
  ASSERT_TRUE(WaitFor([&] { return Keeper().State() != TKeeperState::Running; }));
  EXPECT_EQ(Keeper().State(), TKeeperState::Failed);
  EXPECT_EQ(Keeper().SystemCheckFailed(), c.system);
  EXPECT_EQ(Keeper().AppliedCheckFailed(), !c.system);
  EXPECT_EQ(closeCalls_, 1);
  const std::vector<TBox> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, core::kMsgClosing);
  EXPECT_EQ(boxes[0].caption, c.caption);
  EXPECT_EQ(boxes[0].icon, platform::TMsgIcon::Error);
  // The system checker's damage stops the keep before the applied checker runs.
  EXPECT_EQ(fs::exists(binDir_ + "/app_chkr.runs"), !c.system);
  // A copy that failed its check must not become P.1, so the earlier backups keep their places.
  EXPECT_FALSE(fs::exists(Backup(1)));
  EXPECT_EQ(Keeper().Keeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeeperDamageTest,
    ::testing::Values(TDamageCase{"System", true, core::kMsgSystemCheckFailed.data()},
                      TDamageCase{"Applied", false, core::kMsgAppliedCheckFailed.data()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeeperTest, CheckerThatCannotStartIsReportedAndTheKeepGoesOn) {
  Open();
  WriteFile(binDir_ + "/check", "not a program");  // present, but may not be run
  base_.SetSystemChecking(true);
  Change("x");
  base_.SetAutoSaving(true);
  // A checker that could not run says nothing about the base, so the error is shown and the copy
  // is still kept, unlike after exit code 1.
  ASSERT_TRUE(WaitForKeeps(1));
  const std::vector<TBox> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error: " + std::to_string(EACCES));
  EXPECT_EQ(boxes[0].text.rfind(binDir_ + "/check /B" + baseDir_ + "/P.~", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[0].icon, platform::TMsgIcon::Error);
  EXPECT_EQ(Keeper().State(), TKeeperState::Running);
}

TEST_F(KeeperTest, AppliedCheckerRunsOnlyWhenPresent) {
  Open();
  // The program has to exist when checking is switched on, or the setter throws; it is removed
  // only afterwards. Its exit code of 1 would be reported as damage if it ran all the same.
  FakeChecker("app_chkr", 1);
  base_.SetAppliedChecking(true);
  fs::remove(binDir_ + "/app_chkr");
  Change("x");
  base_.SetAutoSaving(true);
  ASSERT_TRUE(WaitForKeeps(1));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(fs::exists(binDir_ + "/app_chkr.runs"));
}

TEST_F(KeeperTest, HungCheckerIsEndedAfterItsTimeOut) {
  // Starts from the fixture's host so that only the time-out changes, and is put in place before
  // the keeper thread exists.
  core::TqxbKeeperHost host = core::KeeperHost();
  host.checkerTimeout = 200ms;
  core::SetKeeperHost(host);
  Open();
  FakeChecker("check", 1, 30);  // hangs for 30 s
  base_.SetSystemChecking(true);
  Change("x");
  base_.SetAutoSaving(true);
  // The sleep of 30 s outlasts WaitFor's 10 s, so a keep seen here means that the checker was
  // ended early. A time-out does not count as damage: the copy is kept and the program stays open.
  ASSERT_TRUE(WaitForKeeps(1));
  EXPECT_EQ(Keeper().State(), TKeeperState::Running);
  EXPECT_EQ(closeCalls_, 0);
  EXPECT_TRUE(fs::exists(Backup(1)));
}

TEST_F(KeeperTest, EndWorkStopsAKeepWaitingForItsCheckerAndLeavesNoCopy) {
  Open();
  FakeChecker("check", 0, 30);
  base_.SetSystemChecking(true);
  Change("x");
  base_.SetAutoSaving(true);
  // The .runs file appears just before the script turns into its sleep, so from here on the keeper
  // is waiting for the checker.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(binDir_ + "/check.runs"); }));
  core::TqxbKeeper* keeper = base_.Keeper();
  EXPECT_TRUE(keeper->Busy());
  const auto start = std::chrono::steady_clock::now();
  base_.EndWork(true);
  // Five seconds is well below both the 30 s sleep and the 20 s time-out, so only the stop itself
  // can have ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(base_.AutoSaving());
  EXPECT_TRUE(StrayFiles().empty());
  EXPECT_FALSE(fs::exists(Backup(1)));
}

// ---- The window thread --------------------------------------------------------------------------

// Work the keeper posts, run by the test thread when it chooses, as a window thread would.
class TPostQueue {
 public:
  void Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Runs what is queued now; answers how many ran.
  int RunPending() {
    // The queue is swapped out under the lock and run without it, so work may call Post without a
    // deadlock. Whatever it posts waits for the next call and is not counted in this one.
    std::deque<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now.swap(queue_);
    }
    for (auto& work : now) work();
    return static_cast<int>(now.size());
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;                         // guards queue_
  std::deque<std::function<void()>> queue_;  // posted, not run yet
};

TEST_F(KeeperTest, CopyAndWaitIndicatorRunOnTheWindowThread) {
  TPostQueue queue;
  std::vector<std::string> shown;
  int hidden = 0;
  std::thread::id copyThread;
  core::TqxbKeeperHost host = core::KeeperHost();
  host.post = [&](std::function<void()> work) { queue.Post(std::move(work)); };
  host.showWaitWindow = [&](const std::string& caption) {
    // No lock is needed for `shown`, since this runs inside RunPending on the test thread; the
    // comparison of thread ids at the end confirms it.
    shown.push_back(caption);
    copyThread = std::this_thread::get_id();
  };
  host.hideWaitWindow = [&] { ++hidden; };
  core::SetKeeperHost(host);
  Open();
  Change("x");
  base_.SetAutoSaving(true);
  // Nothing is copied until the window thread runs the posted work.
  ASSERT_TRUE(WaitFor([&] { return queue.Size() == 1; }));
  // The posted work has not run yet, so the change is still unsaved.
  EXPECT_TRUE(base_.Changed());
  EXPECT_EQ(queue.RunPending(), 1);
  ASSERT_TRUE(WaitForKeeps(1));
  EXPECT_EQ(shown, std::vector<std::string>{std::string(core::kMsgAutoSaving)});
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(copyThread, std::this_thread::get_id());
}

TEST_F(KeeperTest, StopWhileTheCopyWaitsForTheWindowThreadNeitherHangsNorCopiesLater) {
  TPostQueue queue;
  core::TqxbKeeperHost host = core::KeeperHost();
  host.post = [&](std::function<void()> work) { queue.Post(std::move(work)); };
  core::SetKeeperHost(host);
  Open();
  Change("x");
  base_.SetAutoSaving(true);
  ASSERT_TRUE(WaitFor([&] { return queue.Size() == 1; }));
  base_.EndWork(false);  // the window thread closes the base before it runs the posted copy
  // The posted work outlives the keep that queued it. Run after EndWork, it must notice that the
  // keep was called off and leave the disk alone.
  EXPECT_EQ(queue.RunPending(), 1);
  EXPECT_FALSE(fs::exists(Backup(1)));
  EXPECT_TRUE(StrayFiles().empty());
}

// ---- Settings -----------------------------------------------------------------------------------

TEST_F(KeeperTest, CheckingNeedsTheCheckerProgram) {
  Open();
  try {
    base_.SetSystemChecking(true);
    // FAIL returns from the test and throws nothing, so the handler below sees only the setter's
    // own error.
    FAIL() << "no error";
  } catch (const core::QXB_Error& e) {
    EXPECT_STREQ(e.what(), "Settings error: check.exe not found");
  }
  try {
    base_.SetAppliedChecking(true);
    FAIL() << "no error";
  } catch (const core::QXB_Error& e) {
    EXPECT_STREQ(e.what(), "Settings error: app_ckr.exe not found");
  }
  // A refused switch leaves the setting as it was, off.
  EXPECT_FALSE(base_.SystemChecking());
  EXPECT_FALSE(base_.AppliedChecking());
  base_.SetSystemChecking(false);  // switching off needs nothing
  FakeChecker("check", 0);
  // The program is looked for at each switching on, so a checker added later is found without
  // opening the base again.
  base_.SetSystemChecking(true);
  EXPECT_TRUE(base_.SystemChecking());
}

TEST_F(KeeperTest, SwitchingOffJoinsTheThreadAndOnStartsAFreshOne) {
  Open();
  base_.SetAutoSaving(true);
  EXPECT_TRUE(base_.AutoSaving());
  base_.SetAutoSaving(false);
  EXPECT_FALSE(base_.AutoSaving());
  // Switching off also drops the keeper object, so a pointer taken earlier must not be used past
  // this point.
  EXPECT_EQ(base_.Keeper(), nullptr);
  base_.SetAutoSaving(true);
  Change("x");
  ASSERT_TRUE(WaitForKeeps(1));
}

// ---- The wait counter and a child's standard input ----------------------------------------------

TEST(WaitCounterTest, CountsMinutesAndSecondsInTwoDigits) {
  core::TWaitCounter counter;
  EXPECT_EQ(counter.Text(), "00:00");
  for (int i = 0; i < 59; ++i) counter.Tick();
  EXPECT_EQ(counter.Text(), "00:59");
  // The sixtieth tick carries: 00:59 becomes 01:00.
  counter.Tick();
  EXPECT_EQ(counter.Text(), "01:00");
  counter.minutes = 125;
  counter.seconds = 7;
  // Two digits are a minimum width, so minutes beyond 99 are neither cut nor turned into hours.
  EXPECT_EQ(counter.Text(), "125:07");
}

TEST(ChildInputTest, ChildReadsTheInputThenEndOfFile) {
  qxtest::TTempDir dir;
  const std::string out = dir.File("out");
  platform::TChildProcess child;
  // The length is given because the text holds a zero byte: 3 + 1 + 4 + 1 = 9. Built from the
  // literal alone, the string would end after "key".
  const std::string input("key\0word\n", 9);
  // The shell takes `out` as its $0. cat ends only at end of file, so the Wait below would not
  // return if the child's input were left open.
  ASSERT_EQ(platform::SpawnProcess({"/bin/sh", "-c", "cat > \"$0\"", out}, input, child), 0);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReadFile(out), input);
  // One byte over the limit is refused before there is a child, so the handle ends up not valid.
  EXPECT_EQ(platform::SpawnProcess({"/bin/sh", "-c", "exit 0"},
                                   std::string(platform::kMaxChildInput + 1, 'x'), child),
            E2BIG);
  EXPECT_FALSE(child.Valid());
  // A program that does not exist is reported by SpawnProcess itself as an errno value, not later
  // as an exit code from Wait.
  EXPECT_EQ(platform::SpawnProcess({"/nonexistent/program"}, "x", child), ENOENT);
}

}  // namespace
