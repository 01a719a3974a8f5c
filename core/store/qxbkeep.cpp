// The autosave thread: waiting for the period, the copy at a quiescent point, the checkers on the
// copy, the rotation of numbered backups; the base's autosave settings; the wait counter.
// Core layer (unit qxbKeep).
#include "core/store/qxbkeep.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include "core/store/base_lock.h"
#include "core/util/qx_rout.h"
#include "kernel/qxbkernl.h"
#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "platform/ui_hook.h"

namespace core {

namespace fs = std::filesystem;

// ---- The program's hooks ------------------------------------------------------------------------

namespace {

struct THostState {
  std::mutex mutex;     // guards host
  TqxbKeeperHost host;  // the hooks in force
};

THostState& HostState() {
  static THostState state;
  return state;
}

// How often a waiting keep looks at its checker and at the stop flag.
constexpr std::chrono::milliseconds kPollInterval{20};

}  // namespace

TqxbKeeperHost SetKeeperHost(TqxbKeeperHost host) {
  std::lock_guard<std::mutex> lock(HostState().mutex);
  return std::exchange(HostState().host, std::move(host));
}

TqxbKeeperHost KeeperHost() {
  std::lock_guard<std::mutex> lock(HostState().mutex);
  return HostState().host;
}

std::string CheckerDirOf(const TqxbKeeperHost& host) {
  return host.checkerDir.empty() ? platform::ExecutableDir() : host.checkerDir;
}

// ---- Wait counter -------------------------------------------------------------------------------

void TWaitCounter::Tick() {
  if (++seconds >= 60) {
    ++minutes;
    seconds = 0;
  }
}

std::string TWaitCounter::Text() const {
  auto two = [](int n) { return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n); };
  return two(minutes) + ":" + two(seconds);
}

// ---- The thread's shared state ------------------------------------------------------------------

// What the thread shares with Stop and with work posted to the window thread, which may run after
// the keeper has gone.
struct TqxbKeeper::TShared {
  std::mutex mutex;            // guards stop and the steps of posted work
  std::condition_variable cv;  // signalled on stop and when posted work ends
  bool stop = false;           // the thread is asked to stop
};

namespace {

enum class TStep { Pending, Running, Done, Skipped };

// A new empty file of a unique name in `dir` for the copy: "<name>.~<8 hex digits>.qxb".
std::string ReserveCopyName(const fs::path& dir, const std::string& name) {
  static std::mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint32_t n;
    {
      std::lock_guard<std::mutex> lock(mutex);
      n = static_cast<std::uint32_t>(random());
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".~%08x.qxb", n);
    const std::string path = (dir / (name + suffix)).string();
    // "x": made here or not at all, never over a file that exists.
    if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
      std::fclose(f);
      return path;
    }
    if (errno != EEXIST) break;
  }
  throw TqxbException("QXBase keeping to " + (dir / name).string() + ": error " +
                      std::to_string(errno));
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Wipes the bytes of a keyword copy before it is dropped.
void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

}  // namespace

// ---- The thread ---------------------------------------------------------------------------------

TqxbKeeper::TqxbKeeper(TQXBase& base, bool appliedChecking, bool systemChecking,
                       std::string fileName)
    : base_(base),
      fileName_(std::move(fileName)),
      host_(KeeperHost()),
      checkerDir_(CheckerDirOf(host_)),
      systemChecking_(systemChecking),
      appliedChecking_(appliedChecking),
      shared_(std::make_shared<TShared>()) {
  // Opened here, on the caller's thread, so that the open takes no one-shot mode bits meant for
  // an open of the caller's.
  if (base_.IsOpen()) {
    try {
      ::OpenQXBase(fileName_.c_str(), &keepBase_, &keepUser_);
    } catch (const std::exception&) {
      keepBase_ = -1;
    }
    if (keepBase_ < 0 || keepUser_ < 0) keepBase_ = keepUser_ = -1;
  }
  thread_ = std::thread([this] { Execute(); });
}

TqxbKeeper::~TqxbKeeper() { Stop(); }

void TqxbKeeper::Stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->cv.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (keepUser_ >= 0) {
    ::CloseQXBase(keepBase_, keepUser_);
    keepBase_ = keepUser_ = -1;
  }
}

bool TqxbKeeper::StopAsked() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->stop;
}

bool TqxbKeeper::WaitTick() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return !shared_->cv.wait_for(lock, host_.tick, [&] { return shared_->stop; });
}

bool TqxbKeeper::OnWindowThread(const std::function<void()>& work) {
  if (!host_.post) {
    if (StopAsked()) return false;
    work();
    return true;
  }
  auto step = std::make_shared<TStep>(TStep::Pending);
  std::shared_ptr<TShared> shared = shared_;
  // `work` is reached only while this thread waits below for the step to end.
  host_.post([shared, step, &work] {
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (*step != TStep::Pending) return;
      if (shared->stop) {
        *step = TStep::Skipped;
        shared->cv.notify_all();
        return;
      }
      *step = TStep::Running;
    }
    try {
      work();
    } catch (...) {
      // The works posted here catch their own failures; nothing may leave the window's call.
    }
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      *step = TStep::Done;
    }
    shared->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->cv.wait(lock, [&] {
    return *step == TStep::Done || *step == TStep::Skipped ||
           (*step == TStep::Pending && shared_->stop);
  });
  if (*step == TStep::Pending) *step = TStep::Skipped;
  return *step == TStep::Done;
}

void TqxbKeeper::ShowBox(const std::string& text, const std::string& caption) {
  OnWindowThread([&] {
    platform::ShowMessageBox(text, caption, platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
  });
}

void TqxbKeeper::Execute() {
  try {
    for (;;) {
      std::int64_t waited = 0;  // milliseconds since the start or the last keep
      for (;;) {
        if (!WaitTick()) {
          state_ = TKeeperState::Stopped;
          return;
        }
        ++ticks_;
        waited += host_.tick.count();
        const std::int64_t period =
            static_cast<std::int64_t>(base_.AutoSavePeriod()) * host_.minute.count();
        if (base_.Changed() && base_.BackupCount() > 0 && period <= waited) break;
      }
      if (!Keep()) {
        const std::string caption(systemCheckFailed_ ? kMsgSystemCheckFailed
                                                     : kMsgAppliedCheckFailed);
        OnWindowThread([&] {
          platform::ShowMessageBox(std::string(kMsgClosing), caption, platform::TMsgButtons::Ok,
                                   platform::TMsgIcon::Error);
          if (host_.closeProgram) host_.closeProgram();
        });
        state_ = TKeeperState::Failed;
        return;
      }
    }
  } catch (const std::exception& e) {
    ShowBox(e.what(), std::string(kMsgAutoSaving));
    state_ = TKeeperState::Failed;
  }
}

TqxbKeeper::TRun TqxbKeeper::RunAndWait(const std::vector<std::string>& argv,
                                        const std::string& input, int& code) {
  platform::TChildProcess child;
  if (int e = platform::SpawnProcess(argv, input, child)) {
    code = e;
    return TRun::NotStarted;
  }
  const auto deadline = std::chrono::steady_clock::now() + host_.checkerTimeout;
  for (;;) {
    if (child.TryWait(code)) return TRun::Exited;
    if (StopAsked()) {
      child.Terminate();
      return TRun::Stopped;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      child.Terminate();
      return TRun::TimedOut;
    }
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->cv.wait_for(lock, kPollInterval, [&] { return shared_->stop; });
  }
}

TqxbKeeper::TCheck TqxbKeeper::RunChecker(const std::vector<std::string>& argv,
                                          const std::string& input) {
  int code = 0;
  switch (RunAndWait(argv, input, code)) {
    case TRun::Exited:
      return code == 1 ? TCheck::Damaged : TCheck::Passed;
    case TRun::NotStarted:
      ShowBox(BuildCommandLine(argv), std::string(kMsgErrorPrefix) + std::to_string(code));
      return TCheck::Passed;
    case TRun::TimedOut:
      return TCheck::Passed;
    case TRun::Stopped:
      return TCheck::Stopped;
  }
  return TCheck::Passed;
}

bool TqxbKeeper::Keep() {
  if (busy_.exchange(true)) return true;
  const fs::path file(fileName_);
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string name = file.stem().string();
  std::string copy;
  try {
    copy = ReserveCopyName(dir, name);
  } catch (...) {
    busy_ = false;
    throw;
  }

  // 1. The copy, at a quiescent point.
  struct {
    bool kept = false;                         // the copy is written
    bool wasChanged = false;                   // the changed flag before it was cleared
    bool coded = false;                        // the base has coded strings
    std::string keyword;                       // its keyword, when coded
    std::chrono::system_clock::time_point at;  // when the copy was taken
    std::exception_ptr error;                  // what KeepBase raised
  } taken;
  const bool ran = OnWindowThread([&] {
    if (host_.showWaitWindow) host_.showWaitWindow(std::string(kMsgAutoSaving));
    try {
      std::optional<TBaseLockScope> lock;
      if (keepUser_ >= 0) lock.emplace(keepBase_, keepUser_);
      taken.wasChanged = base_.Changed();
      // Cleared before the copy: a change made from now on is not in it and asks for the next.
      base_.SetChanged(false);
      taken.at = std::chrono::system_clock::now();
      taken.kept = keepUser_ >= 0 ? ::KeepQXBase(keepBase_, keepUser_, copy.c_str()) != 0
                                  : base_.KeepBase(copy);
      // Asked as the keeper's user: the base's own user's calls wait while the lock is held.
      const bool coded = keepUser_ >= 0 ? ::QXBaseHasCodedStrings(keepBase_, keepUser_) != 0
                                        : base_.HasCodedStrings();
      if (taken.kept && coded) {
        taken.coded = true;
        taken.keyword = base_.GetKeyWord();
      }
    } catch (...) {
      taken.error = std::current_exception();
    }
    if (!taken.kept && taken.wasChanged) base_.SetChanged(true);
    if (host_.hideWaitWindow) host_.hideWaitWindow();
  });
  // Gives the copy up: its file goes and the base counts as changed again.
  auto discard = [&] {
    RemoveFile(copy + std::string(kernel::UndoFileExt));
    RemoveFile(copy);
    if (taken.kept && taken.wasChanged) base_.SetChanged(true);
    Wipe(taken.keyword);
    busy_ = false;
  };
  if (!ran || taken.error || !taken.kept) {
    discard();
    if (taken.error) std::rethrow_exception(taken.error);
    return true;
  }

  // 2. The checkers.
  std::vector<std::string> args{"/B" + copy};
  if (taken.coded) args.push_back("/K");
  // Runs `program` on the copy with the common arguments, then `extra`. The answer of this call
  // when the checker ends it: true when it was stopped (the copy is given up), false when it found
  // damage (`failed` is set); nothing when the copy passed.
  auto check = [&](const fs::path& program, std::initializer_list<const char*> extra,
                   std::atomic<bool>& failed) -> std::optional<bool> {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    const TCheck result = RunChecker(argv, taken.keyword);
    if (result == TCheck::Stopped) {
      discard();
      return true;
    }
    if (result == TCheck::Damaged) {
      Wipe(taken.keyword);
      failed = true;
      return false;
    }
    return std::nullopt;
  };
  if (systemChecking_) {
    const fs::path system = fs::path(checkerDir_) / kSystemCheckerName;
    if (const auto end = check(system, {"/SQXBS", "/H"}, systemCheckFailed_)) return *end;
  }
  const fs::path applied = fs::path(checkerDir_) / kAppliedCheckerName;
  std::error_code ec;
  if (appliedChecking_ && fs::exists(applied, ec)) {
    if (const auto end = check(applied, {}, appliedCheckFailed_)) return *end;
  }
  Wipe(taken.keyword);

  // 3. The rotation: <name>.<n-1> -> <name>.<n>, ..., <name>.1 -> <name>.2, the copy -> <name>.1.
  auto numbered = [&](std::int32_t i) { return dir / (name + "." + std::to_string(i)); };
  for (std::int32_t i = base_.BackupCount(); i >= 1; --i) {
    fs::remove(numbered(i), ec);
    if (fs::exists(numbered(i - 1), ec)) fs::rename(numbered(i - 1), numbered(i), ec);
  }
  RemoveFile(copy + std::string(kernel::UndoFileExt));
  const fs::path first = numbered(1);
  fs::rename(copy, first, ec);
  if (ec) {
    const int code = ec.value();
    discard();
    throw TqxbException("QXBase keeping to " + first.string() + ": error " + std::to_string(code));
  }
  const auto since = taken.at.time_since_epoch();
  const auto sec = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - sec);
  platform::SetFileModificationTime(first.string(), sec.count(), nsec.count());
  ++keeps_;
  busy_ = false;
  return true;
}

// ---- The base's autosave settings ---------------------------------------------------------------

void TQXBase::SetAutoSaving(bool value) {
  if (value == AutoSaving()) return;
  if (value) {
    keeper_ = std::make_unique<TqxbKeeper>(*this, appliedChecking_, systemChecking_, fullFileName_);
  } else {
    keeper_.reset();
  }
}

namespace {

// The checkers' folder for a setter: the running thread's, else the host's.
std::string SettingCheckerDir(const TqxbKeeper* keeper) {
  return keeper != nullptr ? keeper->CheckerDir() : CheckerDirOf(KeeperHost());
}

bool CheckerPresent(const TqxbKeeper* keeper, std::string_view program) {
  std::error_code ec;
  return fs::exists(fs::path(SettingCheckerDir(keeper)) / program, ec);
}

}  // namespace

void TQXBase::SetSystemChecking(bool value) {
  if (value && !CheckerPresent(keeper_.get(), kSystemCheckerName)) {
    throw QXB_Error(std::string(kMsgNoSystemChecker));
  }
  systemChecking_ = value;
  if (keeper_) keeper_->SetSystemChecking(value);
}

void TQXBase::SetAppliedChecking(bool value) {
  if (value && !CheckerPresent(keeper_.get(), kAppliedCheckerName)) {
    throw QXB_Error(std::string(kMsgNoAppliedChecker));
  }
  appliedChecking_ = value;
  if (keeper_) keeper_->SetAppliedChecking(value);
}

}  // namespace core
