// The torture trial of the database file. Each sequence, drawn from a seed, makes a base and runs
// random steps on it: objects created, rewritten and deleted, Save, a copy (KeepTo, the Save As of
// the workbench), Close with and without a save, reopen, and kill -9 (the base abandoned: its file
// and undo file, as they stand, become the project). Faults come through the system-call seam: one
// write, gathered write, sync, data sync, truncate, fstat or stat fails with EIO or ENOSPC, once or
// until the step ends; a fault counts where a call reached it, and some sequences write out after
// every changed page so that the faults of edit steps are reached. Some sequences start from a
// large saved base. Other programs change the file: a new time or the same bytes copied over it
// (the next Save just saves), bytes appended, a block overwritten (also with the file's time put
// back, and then more changes that would write out early), the file cut short, another base
// renamed over it or copied into it, its folder deleted, the undo file removed, another base
// renamed over it in the middle of a write-out or a Save, and a second process that opens that
// other base and writes out early while this base closes without saving, and is then killed.
//
// After every step the file as it stands (copied, so that the open base keeps its lock) must open
// read-only and writable at the last save that answered true, object by object, and no object of
// another state may show; a base whose file another program changed must still copy out every
// change it holds, or refuse the copy with ESTALE because a page it did not hold was changed.
//
// A Save refused with no fault reached and no other program's change is a failure; an edit that
// raised must leave its object at its old or its new data, never adopted as read. Only a base that
// takes no more changes (it may have failed half way through the change) and a record in a page
// another program wrote into are left out of the copies' checks.
//
// QX_TORTURE_SEQUENCES sets the number of sequences (200 by default), QX_TORTURE_SEED the first
// seed; a failure names the seed of its sequence and its step, which replay alone with
// QX_TORTURE_SEQUENCES=1 QX_TORTURE_SEED=<seed>. The figures go to stdout.
//
// QX_TORTURE_BROKEN names a broken kernel the trial must catch, made in this file around the real
// one (see TKernelRoad): "save-false", "copy-drops-page", "open-skips-recovery",
// "close-deletes-undo". The trial then stops at its first failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/crash_disk.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using platform::TSysCall;
using qxtest::Bytes;
namespace fs = std::filesystem;

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::strtoull(v, nullptr, 10) : fallback;
}

// One version of an object: its data is Content(tag, length).
struct TVersion {
  std::uint32_t length = 0;
  std::uint64_t tag = 0;
  bool operator==(const TVersion&) const = default;
};
using TState = std::map<TObjId, TVersion>;

Bytes Content(const TVersion& v) {
  Bytes b(v.length);
  std::uint64_t x = v.tag;
  for (std::uint32_t i = 0; i < v.length; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    b[i] = static_cast<std::uint8_t>(x >> 56);
  }
  return b;
}

struct TFigures {
  std::uint64_t sequences = 0, steps = 0, saves = 0, savesRefused = 0, copies = 0,
                copiesRefused = 0, kills = 0, reopens = 0, faults = 0, faultsReached = 0,
                outsideChanges = 0, racedChanges = 0, secondProcesses = 0, largeBases = 0,
                checks = 0, losses = 0;
  // Cuts inside a step (a kill or a power loss between two of its system calls): drawn, and
  // reached (the step made calls to cut between); of those reached, the cuts after the step's
  // last call, and the cuts adopted as the project the sequence goes on with.
  std::uint64_t cutsArmed = 0, cutsHit = 0, cutsAtEnd = 0, cutsGoneOn = 0;
  std::uint64_t cutsBy[3] = {0, 0, 0};  // reached, by qxtest::TCut
  // Undo files of another base put beside the closed base: drawn, and put (the base's own
  // undo file held no way back).
  std::uint64_t foreignUndoArmed = 0, foreignUndoPut = 0;
  std::uint64_t restarts = 0;  // sequences gone on with a fresh base after another program's change
};

// The calls where a save can go half-way are drawn most often; every other call the kernel makes
// through the seam may fail too.
constexpr TSysCall kFaultCalls[] = {TSysCall::PWrite,    TSysCall::PWriteV,   TSysCall::FSync,
                                    TSysCall::FDataSync, TSysCall::FTruncate, TSysCall::FStat,
                                    TSysCall::Stat};
constexpr TSysCall kWriteOutFaultCalls[] = {TSysCall::PWrite, TSysCall::PWriteV, TSysCall::FSync,
                                           TSysCall::FDataSync, TSysCall::FStat};
constexpr TSysCall kOtherFaultCalls[] = {
    TSysCall::Open,  TSysCall::Close,  TSysCall::Read,   TSysCall::Write,    TSysCall::PRead,
    TSysCall::MMap,  TSysCall::MSync,  TSysCall::Flock,  TSysCall::Unlink,   TSysCall::Rename,
    TSysCall::FUtimens, TSysCall::RealPath};

enum class TOutside {
  Touch,
  SameBytes,
  Append,
  BlockOverwritten,
  CutShort,
  ReplacedByRename,
  ReplacedInPlace,
  FolderDeleted,
  UndoRemoved,
  TimeKeptWrite,
  SecondOpener,
};
constexpr const char* kOutsideNames[] = {"touch",
                                         "same bytes copied over",
                                         "append",
                                         "block overwritten",
                                         "cut short",
                                         "replaced by rename",
                                         "replaced in place",
                                         "folder deleted",
                                         "undo file removed",
                                         "block written, time put back",
                                         "second process over the name"};
constexpr int kOutsideKinds = static_cast<int>(std::size(kOutsideNames));

// The broken kernels the trial must catch.
enum class TBroken { None, SaveFalse, CopyDropsPage, OpenSkipsRecovery, CloseDeletesUndo };

TBroken BrokenFromEnvironment() {
  const char* v = std::getenv("QX_TORTURE_BROKEN");
  const std::string name = v != nullptr ? v : "";
  if (name == "save-false") return TBroken::SaveFalse;
  if (name == "copy-drops-page") return TBroken::CopyDropsPage;
  if (name == "open-skips-recovery") return TBroken::OpenSkipsRecovery;
  if (name == "close-deletes-undo") return TBroken::CloseDeletesUndo;
  return TBroken::None;
}

// The road by which the trial reaches the kernel's open, Save, copy and close: straight, or
// through one broken variant that the trial must catch.
class TKernelRoad {
 public:
  explicit TKernelRoad(TBroken broken) : broken_(broken) {}
  bool Broken() const { return broken_ != TBroken::None; }

  bool Open(TQXB_ph& base, const std::string& name) const {
    if (broken_ == TBroken::OpenSkipsRecovery) {
      std::error_code ec;
      fs::remove(UndoFileName(name), ec);
    }
    return base.OpenFile();
  }
  bool Save(TQXB_ph& base) const { return broken_ == TBroken::SaveFalse ? false : base.Save(); }
  bool KeepTo(TQXB_ph& base, const std::string& copy) const {
    const bool kept = base.KeepTo(copy);
    if (kept && broken_ == TBroken::CopyDropsPage) {
      std::error_code ec;
      const auto size = fs::file_size(copy, ec);
      if (!ec && size > PageSize) fs::resize_file(copy, size - PageSize, ec);
    }
    return kept;
  }
  // Closes without saving.
  void Close(std::unique_ptr<TQXB_ph>& base, const std::string& name) const {
    base.reset();
    if (broken_ == TBroken::CloseDeletesUndo) {
      std::error_code ec;
      fs::remove(UndoFileName(name), ec);
    }
  }

 private:
  TBroken broken_;
};

// The seam of a step: its faults, and another program's change made at the first write into the
// base's file (in the middle of a write-out or a Save).
class TTrialSys : public qxtest::TFaultSys {
 public:
  void RaceAt(std::string file, std::function<void()> change) {
    file_ = std::move(file);
    change_ = std::move(change);
  }
  bool Raced() const { return raced_; }

  std::int64_t PWrite(int fd, const void* buffer, std::size_t count,
                      std::int64_t offset) override {
    Race(fd);
    return TFaultSys::PWrite(fd, buffer, count, offset);
  }
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t offset) override {
    Race(fd);
    return TFaultSys::PWriteV(fd, buffers, count, offset);
  }

 private:
  void Race(int fd) {
    if (!change_ || raced_) return;
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0 || std::string(path, static_cast<std::size_t>(n)) != file_) return;
    raced_ = true;
    change_();
  }

  std::string file_;
  std::function<void()> change_;
  bool raced_ = false;
};

// A second process on the same files: a child of the trial's process that runs `work` (which
// answers whether its base opened and the objects it made), reports it through a pipe and then
// waits to be killed, as another program is.
class TSecondProcess {
 public:
  using TWork = std::function<std::pair<bool, std::vector<TObjId>>()>;
  TSecondProcess() = default;
  TSecondProcess(const TSecondProcess&) = delete;
  TSecondProcess& operator=(const TSecondProcess&) = delete;
  ~TSecondProcess() { Kill(); }

  bool Start(const TWork& work) {
    int up[2], down[2];
    if (::pipe(up) != 0) return false;
    if (::pipe(down) != 0) {
      ::close(up[0]);
      ::close(up[1]);
      return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      std::pair<bool, std::vector<TObjId>> result{false, {}};
      try {
        result = work();
      } catch (...) {
        result.first = false;
      }
      const std::uint32_t head[2] = {result.first ? 1u : 0u,
                                     static_cast<std::uint32_t>(result.second.size())};
      WriteAll(up[1], head, sizeof head);
      WriteAll(up[1], result.second.data(), result.second.size() * sizeof(TObjId));
      char c = 0;
      while (::read(down[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    if (pid_ < 0) {
      ::close(up[0]);
      ::close(down[1]);
      return false;
    }
    from_ = up[0];
    to_ = down[1];
    return true;
  }
  // What the child reported; false when it ended without a whole report.
  bool Report(bool& opened, std::vector<TObjId>& made) {
    std::uint32_t head[2] = {0, 0};
    if (!ReadAll(from_, head, sizeof head) || head[1] > 1000) return false;
    made.resize(head[1]);
    if (!ReadAll(from_, made.data(), made.size() * sizeof(TObjId))) return false;
    opened = head[0] != 0;
    return true;
  }
  // kill -9, and the child reaped.
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    for (int* fd : {&from_, &to_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

 private:
  static void WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  static bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::read(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
};

// The second process's work: opens `name`, writes out early after every changed page and makes
// one object of each version; whether the base opened, and the objects made. The base stays
// open with its changes unsaved (it is never closed) until the process is killed.
std::pair<bool, std::vector<TObjId>> OpenAndWriteOut(const std::string& name,
                                                     const std::vector<TVersion>& versions) {
  auto* other = new TQXB_ph(name, DefaultKernelMode);
  std::pair<bool, std::vector<TObjId>> result{other->OpenFile(), {}};
  if (!result.first) return result;
  other->SetWriteOutBudget(1);
  for (const TVersion& v : versions) {
    const Bytes data = Content(v);
    TObjId id = NilObjId;
    if (other->CreateObj(-1, data.data(), 3, 0, static_cast<std::int32_t>(v.length), id))
      result.second.push_back(id);
  }
  return result;
}

class TTorture {
 public:
  TTorture(std::uint64_t seed, const std::string& root, TFigures& figures,
           const TKernelRoad& road)
      : seed_(seed), rng_(seed), root_(root), figures_(figures), road_(road) {}

  // Runs the sequence; false with `failure` set at the first broken promise.
  bool Run(std::string& failure) {
    dir_ = root_ + "/s" + std::to_string(seed_);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    name_ = dir_ + "/Proj.qxb";
    {
      TQXB_ph creator(name_, DefaultKernelMode);
      if (!creator.CreateBase(name_, "", 1 + Draw(3)))
        return Fail("the base was not made", failure);
    }
    if (!OpenBase()) return Fail("the new base does not open", failure);
    if (Chance(8) && !MakeLarge(failure)) return false;
    const int steps = 8 + static_cast<int>(Draw(20));
    for (step_ = 0; step_ < steps; ++step_) {
      // After another program's change took the project, the user goes on with a fresh one.
      if (ended_ && !Restart(failure)) return false;
      ++figures_.steps;
      if (!Step(failure)) return false;
      if (!ended_ && !CheckFile(failure)) return false;
    }
    base_.reset();
    ++figures_.sequences;
    fs::remove_all(dir_);
    fs::remove_all(root_ + "/s" + std::to_string(seed_));
    fs::remove_all(root_ + "/moved" + std::to_string(seed_));
    return true;
  }

  // A fresh base in a folder of its own, opened: the project the user goes on with once another
  // program's change took the last one.
  bool Restart(std::string& failure) {
    ++figures_.restarts;
    Note("fresh base");
    base_.reset();
    dir_ = root_ + "/s" + std::to_string(seed_) + "/r" + std::to_string(step_);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    name_ = dir_ + "/Proj.qxb";
    {
      TQXB_ph creator(name_, DefaultKernelMode);
      if (!creator.CreateBase(name_, "", 1 + Draw(3)))
        return Fail("a fresh base was not made", failure);
    }
    committed_.clear();
    memory_.clear();
    everUsed_.clear();
    unsure_.clear();
    pending_.clear();
    undoLost_ = false;
    ended_ = false;
    if (!OpenBase()) return Fail("a fresh base does not open", failure);
    return true;
  }

 private:
  std::uint64_t Draw(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
  }
  bool Chance(int percent) { return static_cast<int>(Draw(100)) < percent; }

  bool Fail(const std::string& what, std::string& failure) {
    failure = "seed " + std::to_string(seed_) + ", step " + std::to_string(step_) + ": " + what +
              " (last steps:" + trail_ + ")";
    ++figures_.losses;
    return false;
  }
  void Note(const std::string& s) {
    trail_ += " " + s;
    if (trail_.size() > 600) trail_.erase(0, trail_.size() - 600);
  }

  // A large saved base: hundreds of objects over many pages, written out early as they come.
  bool MakeLarge(std::string& failure) {
    ++figures_.largeBases;
    const int n = 300 + static_cast<int>(Draw(1500));
    for (int i = 0; i < n; ++i) {
      TVersion v{static_cast<std::uint32_t>(Draw(10) == 0 ? Draw(6000) : Draw(300)), rng_()};
      const Bytes data = Content(v);
      TObjId id = NilObjId;
      if (!base_->CreateObj(-1, data.data(), 3, 0, static_cast<std::int32_t>(v.length), id))
        return Fail("a large base's object was not made", failure);
      memory_[id] = v;
      everUsed_.insert(id);
    }
    Note("large base of " + std::to_string(n));
    return Save(failure);
  }

  bool OpenBase() {
    base_ = std::make_unique<TQXB_ph>(name_, DefaultKernelMode);
    if (!road_.Open(*base_, name_)) {
      base_.reset();
      return false;
    }
    const std::uint32_t budgets[] = {1, 2, 3, 8, kDefaultWriteOutBudget};
    budget_ = budgets[Draw(5)];
    base_->SetWriteOutBudget(budget_);
    memory_ = committed_;
    unsure_.clear();
    outsidePages_.clear();
    changedOutside_ = false;
    return true;
  }

  // The kinds of step whose calls are noted, so that a fault is aimed at a call the step makes.
  enum class TStepKind { Reopen, Edits, Save, Copy, Close, SaveAndClose };

  // Arms a fault for this step with some chance; it counts as reached once a call met it. The
  // faults of edit steps are those of a write-out. Once a step of the same kind ran without a
  // fault, the call is one of those it made, and its number one it reached.
  void ArmFault(qxtest::TFaultSys& sys, TStepKind kind) {
    sys_ = &sys;
    stepKind_ = kind;
    armedCall_.reset();
    if (!Chance(35)) return;
    const bool edits = kind == TStepKind::Edits;
    const auto seen = seen_.find(kind);
    auto made = [&](std::span<const TSysCall> calls) {
      std::vector<TSysCall> out;
      if (seen == seen_.end()) return out;
      for (TSysCall c : calls) {
        if (seen->second[static_cast<std::size_t>(c)] > 0) out.push_back(c);
      }
      return out;
    };
    const std::vector<TSysCall> likely =
        made(edits ? std::span<const TSysCall>(kWriteOutFaultCalls)
                   : std::span<const TSysCall>(kFaultCalls));
    const std::vector<TSysCall> others = made(kOtherFaultCalls);
    TSysCall call;
    if (!likely.empty() && (others.empty() || Chance(70))) {
      call = likely[Draw(likely.size())];
    } else if (!others.empty() && !edits) {
      call = others[Draw(others.size())];
    } else {
      call = edits        ? kWriteOutFaultCalls[Draw(std::size(kWriteOutFaultCalls))]
             : Chance(70) ? kFaultCalls[Draw(std::size(kFaultCalls))]
                          : kOtherFaultCalls[Draw(std::size(kOtherFaultCalls))];
    }
    const int error = Chance(50) ? EIO : ENOSPC;
    int most = edits || Chance(50) ? 2 : 4;
    if (seen != seen_.end() && seen->second[static_cast<std::size_t>(call)] > 0)
      most = std::min(most, seen->second[static_cast<std::size_t>(call)]);
    const int nth = 1 + static_cast<int>(Draw(static_cast<std::uint64_t>(most)));
    if (Chance(50)) {
      sys.FailNth(call, nth, error);
    } else {
      sys.FailFrom(call, nth, error);
    }
    ++figures_.faults;
    armedCall_ = call;
    armedNth_ = nth;
    Note(std::string("fault ") + platform::SysCallName(call) + "#" + std::to_string(nth) +
         (error == EIO ? " EIO" : " ENOSPC"));
  }

  bool FaultReached() const {
    return sys_ != nullptr && armedCall_ && sys_->Count(*armedCall_) >= armedNth_;
  }
  // Counts the step's fault where reached and lets the seam go.
  void EndFaults() {
    if (FaultReached()) ++figures_.faultsReached;
    // A step without a fault tells the calls a step of its kind makes.
    if (sys_ != nullptr && !armedCall_) {
      auto& counts = seen_[stepKind_];
      for (int c = 0; c < platform::kSysCallCount; ++c)
        counts[static_cast<std::size_t>(c)] = sys_->Count(static_cast<TSysCall>(c));
    }
    sys_ = nullptr;
    armedCall_.reset();
  }

  bool Step(std::string& failure) { return StepUnderFaults(failure) && Resolve(failure); }

  // Ends the step's faults when it goes out of scope, before its seam does.
  struct TFaultsEnd {
    TTorture& t;
    ~TFaultsEnd() { t.EndFaults(); }
  };

  bool StepUnderFaults(std::string& failure) {
    if (!base_) {
      // Closed: open again, under a fault or not; the open must succeed without one.
      ++figures_.reopens;
      // Now and then another program leaves the undo file of another base beside it.
      if (Chance(20)) {
        ++figures_.foreignUndoArmed;
        Bytes foreign;
        if (PutForeignUndo(foreign)) return OpenBesideForeignUndo(foreign, failure);
      }
      bool opened = false;
      {
        qxtest::TFaultSys sys;
        platform::TSysCallsScope scope(sys);
        ArmFault(sys, TStepKind::Reopen);
        const TFaultsEnd faultsEnd{*this};
        opened = OpenBase();
      }
      if (opened) return Verify(*base_, committed_, "reopened base", failure);
      Note("open refused");
      if (!OpenBase()) return Fail("the base does not open without a fault", failure);
      return Verify(*base_, committed_, "reopened base", failure);
    }
    const int what = static_cast<int>(Draw(100));
    TTrialSys sys;
    // Records what reaches the files, for a cut between two of the step's system calls.
    qxtest::TCrashDisk disk(sys, root_);
    const TFaultsEnd faultsEnd{*this};
    // Now and then another base is renamed over the file at the first write into it.
    Bytes raceBytes;
    const bool race = what < 66 && Chance(4);
    if (race) {
      const std::string other = OtherBase();
      raceBytes = qxtest::ReadFileBytes(other);
      sys.RaceAt(fs::canonical(name_).string(), [this, other] {
        Note("outside: another base renamed over it mid-write");
        ::rename(other.c_str(), name_.c_str());
      });
    }
    std::optional<platform::TSysCallsScope> scope;
    scope.emplace(disk);
    // Kills and other programs' changes come with no fault of this base.
    if (what < 83) {
      ArmFault(sys, what < 50   ? TStepKind::Edits
                    : what < 66 ? TStepKind::Save
                    : what < 72 ? TStepKind::Copy
                    : what < 78 ? TStepKind::Close
                                : TStepKind::SaveAndClose);
    }
    // A cut drawn for a step that writes (early write-outs, Save, a copy, Save and Close), in a
    // base that goes on as the last save left it or with changes of its own only.
    std::optional<TCutStep> cut;
    if (what < 83 && !(what >= 72 && what < 78) && !race && !armedCall_ && base_ &&
        base_->State() == TBaseState::Open && !changedOutside_ && !undoLost_ &&
        unsure_.empty() && pending_.empty() && Chance(40)) {
      cut.emplace();
      cut->before = committed_;
      disk.Start();
    }
    if (what < 50) {
      // A fault armed for edits is reached by writing out early; so is a cut.
      if (armedCall_ || cut) base_->SetWriteOutBudget(1);
      const int n = 1 + static_cast<int>(Draw(armedCall_ || cut ? 12 : 6));
      for (int i = 0; i < n; ++i) Edit((armedCall_ || cut) && i % 2 == 0);
      if (base_) base_->SetWriteOutBudget(budget_);
      if (cut) {
        cut->what = "early write-outs";
        cut->answeredAt = disk.Calls() + 1;  // no save: the state saved last stands throughout
      }
    } else if (what < 66) {
      if (cut) cut->after = memory_;
      if (!Save(failure)) return false;
      if (cut) {
        cut->what = "Save";
        if (committed_ == cut->after && cut->after != cut->before) cut->answeredAt = disk.Calls();
      }
    } else if (what < 72) {
      // A copy under a fault may be refused, as long as the base and the file stay whole.
      if (Chance(50) && !cut) return CopyOut("copy under a fault", failure, false, &scope);
      EndFaults();
      if (cut) {
        cut->what = "copy";
        cut->copy = dir_ + "/copy" + std::to_string(step_) + ".qxb";
        cut->copied = memory_;
        if (!CopyOut("copy", failure, false, nullptr, &disk)) return false;
        scope.reset();
        return CutTrial(disk, *cut, failure);
      }
      scope.reset();
      return CopyOut("copy", failure);
    } else if (what < 78) {
      Note("close");
      road_.Close(base_, name_);
      if (undoLost_) ended_ = true;  // the way back went with the undo file
    } else if (what < 83) {
      Note("save and close");
      if (cut) cut->after = memory_;
      if (!Save(failure)) return false;
      if (cut) {
        cut->what = "Save and Close";
        if (committed_ == cut->after && cut->after != cut->before) cut->answeredAt = disk.Calls();
      }
      road_.Close(base_, name_);
      if (undoLost_) ended_ = true;
    } else if (what < 90) {
      EndFaults();
      scope.reset();
      Kill();
    } else {
      EndFaults();
      scope.reset();
      return Outside(failure);
    }
    if (cut) {
      EndFaults();
      scope.reset();
      if (!Resolve(failure)) return false;
      return CutTrial(disk, *cut, failure);
    }
    if (race) {
      EndFaults();
      scope.reset();
      if (!sys.Raced()) {
        fs::remove(dir_ + "/other.qxb");
        return true;
      }
      ++figures_.outsideChanges;
      ++figures_.racedChanges;
      changedOutside_ = true;
      if (!Resolve(failure)) return false;
      // Nothing of this base reaches the other base's file, now or when it closes.
      if (qxtest::ReadFileBytes(name_) != raceBytes)
        return Fail("the base wrote into the base renamed over it mid-write", failure);
      return AfterForeign(name_, raceBytes, true, failure);
    }
    return true;
  }

  // The undo file a kill left of another base (made and saved, then changed and written out
  // early), put at the undo file's name of the closed base: false (nothing put) where the base's
  // own undo file there holds a way back. `foreign` gets its bytes.
  bool PutForeignUndo(Bytes& foreign) {
    const std::string undo = UndoFileName(name_);
    if (fs::exists(undo) && UndoFileRollsBack(undo)) return false;
    const std::string other = fs::path(name_).parent_path().string() + "/foreign.qxb";
    fs::remove(other);
    fs::remove(UndoFileName(other));
    {
      TQXB_ph creator(other, DefaultKernelMode);
      if (!creator.CreateBase(other, "", 1 + static_cast<int>(Draw(3)))) return false;
    }
    // The other base's own troubles are no business of this one's: no undo file is put then.
    try {
      TQXB_ph o(other, DefaultKernelMode);
      if (!o.OpenFile()) return false;
      std::vector<TObjId> ids;
      const int n = 10 + static_cast<int>(Draw(40));
      for (int i = 0; i < n; ++i) {
        const TVersion v{static_cast<std::uint32_t>(50 + Draw(3000)), rng_()};
        const Bytes data = Content(v);
        TObjId id = NilObjId;
        if (o.CreateObj(-1, data.data(), 3, 0, static_cast<std::int32_t>(v.length), id))
          ids.push_back(id);
      }
      if (!o.Save()) return false;
      o.SetWriteOutBudget(1);
      for (TObjId id : ids) {
        const TVersion v{static_cast<std::uint32_t>(50 + Draw(3000)), rng_()};
        const Bytes data = Content(v);
        o.WriteObj(-1, id, 3, 0, static_cast<std::int32_t>(v.length), data.data());
      }
      foreign = qxtest::ReadFileBytes(UndoFileName(other));
    } catch (const std::exception&) {
      return false;
    }
    fs::remove(other);
    fs::remove(UndoFileName(other));
    const std::string scratch = undo + ".foreign";
    qxtest::WriteFileBytes(scratch, foreign);
    const bool rollsBack = UndoFileRollsBack(scratch);
    fs::remove(scratch);
    if (!rollsBack) return false;
    qxtest::WriteFileBytes(undo, foreign);
    return true;
  }

  // The closed base opened beside another base's undo file: at its last save, that undo file
  // never applied, and kept (set aside), not deleted.
  bool OpenBesideForeignUndo(const Bytes& foreign, std::string& failure) {
    ++figures_.foreignUndoPut;
    Note("outside: another base's undo file put beside it");
    if (!OpenBase()) return Fail("the base does not open beside another base's undo file", failure);
    if (!Verify(*base_, committed_, "opened beside another base's undo file", failure))
      return false;
    for (const auto& e : fs::directory_iterator(fs::path(name_).parent_path())) {
      if (e.is_regular_file() && qxtest::ReadFileBytes(e.path().string()) == foreign) return true;
    }
    return Fail("another base's undo file put beside the base is gone", failure);
  }

  // Another base, made beside the project; its name.
  std::string OtherBase() {
    const std::string other = dir_ + "/other.qxb";
    fs::remove(other);
    TQXB_ph creator(other, DefaultKernelMode);
    creator.CreateBase(other, "", 1 + static_cast<int>(Draw(4)));
    return other;
  }

  // One change; a `large` one spans pages, so that a small write-out budget writes out.
  void Edit(bool large = false) {
    const int kind = static_cast<int>(Draw(10));
    TVersion v{static_cast<std::uint32_t>(large           ? PageSize + Draw(2 * PageSize)
                                          : Draw(4) == 0 ? Draw(9000)
                                                         : Draw(120)),
               rng_()};
    const Bytes data = Content(v);
    TPending pending;
    try {
      if (kind < 4 || memory_.empty()) {
        pending.created = true;
        pending.after = v;
        TObjId id = NilObjId;
        if (base_->CreateObj(-1, data.data(), 3, 0, static_cast<std::int32_t>(v.length), id)) {
          memory_[id] = v;
          everUsed_.insert(id);
        }
        Note("create");
      } else {
        auto it = memory_.begin();
        std::advance(it, static_cast<long>(Draw(memory_.size())));
        const TObjId id = it->first;
        pending.id = id;
        pending.before = it->second;
        if (kind < 8) {
          pending.after = v;
          if (base_->WriteObj(-1, id, 3, 0, static_cast<std::int32_t>(v.length), data.data())) {
            memory_[id] = v;
          }
          Note("write");
        } else {
          if (base_->DeleteObj(-1, id, 3, 0)) memory_.erase(id);
          Note("delete");
        }
      }
    } catch (const QXB_Error&) {
      // The object is at its old or its new data (told once the step's faults are let go). Also
      // in a base that took no more changes: one whose save held but could not make its next
      // undo file makes it at the next change and goes on, and that change may then fail half
      // way.
      pending_.push_back(pending);
      Note("edit raised");
    }
  }

  // What an edit that raised may have left: its object at `before` or `after` (none: absent).
  struct TPending {
    TObjId id = NilObjId;  // nil for a create: its id was never told
    bool created = false;
    std::optional<TVersion> before, after;
  };

  // The object as the base reads it; nullopt when it is not live.
  std::optional<Bytes> ReadNow(TObjId id) {
    std::uint8_t type = 0, cls = 0;
    std::int32_t length = 0;
    base_->Describe(-1, id, type, cls, length);
    if (type != 3) return std::nullopt;
    Bytes b(static_cast<std::size_t>(length));
    if (length > 0 && !base_->ReadObj(-1, id, 3, 0, b.data(), length))
      throw std::runtime_error("unreadable");
    return b;
  }

  // Each edit that raised left its object at the old or the new data, and memory follows it.
  bool Resolve(std::string& failure) {
    std::vector<TPending> pending;
    pending.swap(pending_);
    if (!base_) return true;
    std::set<TObjId> resolved;
    for (const TPending& p : pending) {
      if (!p.created && resolved.count(p.id) != 0) continue;
      TObjId at = p.id;
      try {
        if (p.created) {
          // A half-made object, where it shows, holds the data of one of the step's creates that
          // raised; in a base that takes no more changes it may be made in part.
          for (TObjId id : everUsed_) {
            if (memory_.count(id) != 0 || unsure_.count(id) != 0) continue;
            at = id;
            const std::optional<Bytes> now = ReadNow(id);
            if (!now) continue;
            const auto made = std::ranges::find_if(pending, [&](const TPending& q) {
              return q.created && *now == Content(*q.after);
            });
            if (made != pending.end()) {
              memory_[id] = *made->after;
            } else if (base_->State() != TBaseState::Open) {
              unsure_.insert(id);
            } else {
              return Fail("a create that raised left " + ObjIdToText(id) + " with other data",
                          failure);
            }
          }
          continue;
        }
        // Edits of one object that raised in the same step, or one that raised and a later one
        // that held, leave it at any version the step wrote or at the one before them.
        resolved.insert(p.id);
        std::vector<TVersion> versions;
        bool mayBeGone = memory_.count(p.id) == 0;
        if (!mayBeGone) versions.push_back(memory_[p.id]);
        for (const TPending& q : pending) {
          if (q.created || q.id != p.id) continue;
          if (q.before) versions.push_back(*q.before);
          if (q.after) versions.push_back(*q.after);
          if (!q.after || !q.before) mayBeGone = true;
        }
        const std::optional<Bytes> now = ReadNow(p.id);
        // A record in a page that another program wrote into, and that the base did not hold,
        // reads as that program left it: the base cannot know it any more (its Save and its
        // copies refuse that page). It is only left out of the copies' checks.
        const bool overwritten = !(now && std::ranges::any_of(versions, [&](const TVersion& v) {
          return *now == Content(v);
        })) && outsidePages_.count(PageOfId(p.id)) != 0;
        if (overwritten) {
          unsure_.insert(p.id);
          memory_.erase(p.id);
          continue;
        }
        if (!now) {
          if (!mayBeGone)
            return Fail("an edit that raised left " + ObjIdToText(p.id) + " gone", failure);
          memory_.erase(p.id);
          continue;
        }
        bool found = false;
        for (const TVersion& v : versions) {
          if (*now == Content(v)) {
            memory_[p.id] = v;
            found = true;
            break;
          }
        }
        if (!found && base_->State() != TBaseState::Open) {
          // A base that takes no more changes never saves: left out of its copies' checks.
          unsure_.insert(p.id);
          memory_.erase(p.id);
        } else if (!found) {
          return Fail("an edit that raised left " + ObjIdToText(p.id) +
                          " at neither its old nor a new data in a base that goes on",
                      failure);
        }
      } catch (const std::exception& e) {
        // A base that takes no more changes never saves: the object it half changed is only
        // left out of the checks of its copies. Over a file another program changed, a page the
        // base did not hold may have been overwritten under the object.
        if ((base_->State() != TBaseState::Open || changedOutside_) && at != NilObjId) {
          unsure_.insert(at);
          memory_.erase(at);
          continue;
        }
        return Fail("after an edit raised, its object cannot be read (base " +
                        std::string(base_->State() == TBaseState::Open ? "open" : "broken") +
                        (p.created ? ", a create" : "") + "): " + e.what(),
                    failure);
      }
    }
    return true;
  }

  // Save, judged: refused only under a fault reached, over another program's change, or by a
  // base that takes no more changes.
  bool Save(std::string& failure) {
    ++figures_.saves;
    const bool open = base_->State() == TBaseState::Open;
    errno = 0;
    const bool saved = road_.Save(*base_);
    const int err = errno;
    Note(saved ? "save" : "save refused");
    if (!saved) {
      ++figures_.savesRefused;
      if (open && !FaultReached() && !changedOutside_ && pending_.empty()) {
        return Fail("Save refused with no fault reached and no other program's change (errno " +
                        std::to_string(err) + ")",
                    failure);
      }
      return true;
    }
    if (!pending_.empty()) {
      // An edit raised in this step: memory is told from the base once the faults are let go.
      if (!Resolve(failure)) return false;
    }
    committed_ = memory_;
    undoLost_ = false;
    return true;
  }

  // Where the base differs from `expected` (each object with its data, no other object live),
  // in words; "" when it holds exactly that. A copy of the open base is not checked at objects
  // `unsure_` names.
  std::string Mismatch(TQXB_ph& base, const TState& expected, bool copy) {
    for (TObjId id : everUsed_) {
      if (copy && unsure_.count(id) != 0) continue;
      std::uint8_t type = 0, cls = 0;
      std::int32_t length = 0;
      try {
        base.Describe(-1, id, type, cls, length);
      } catch (...) {
        return "describing " + ObjIdToText(id) + " raised";
      }
      auto it = expected.find(id);
      if (it == expected.end()) {
        if (type == 3) return ObjIdToText(id) + " lives, no save made it";
        continue;
      }
      if (type != 3 || static_cast<std::uint32_t>(length) != it->second.length) {
        return ObjIdToText(id) + " is missing or of another length";
      }
      Bytes b(static_cast<std::size_t>(length));
      try {
        if (length > 0 && !base.ReadObj(-1, id, 3, 0, b.data(), length)) {
          return ObjIdToText(id) + " unreadable";
        }
      } catch (...) {
        return "reading " + ObjIdToText(id) + " raised";
      }
      if (b != Content(it->second)) return ObjIdToText(id) + " holds other data";
    }
    return {};
  }

  // The base holds exactly `expected` (see Mismatch), and its invariants hold.
  bool Verify(TQXB_ph& base, const TState& expected, const std::string& what,
              std::string& failure, bool copy = false) {
    ++figures_.checks;
    if (const std::string m = Mismatch(base, expected, copy); !m.empty())
      return Fail(what + ": " + m, failure);
    if (!base.CheckInvariants()) return Fail(what + ": invariants broken", failure);
    return true;
  }

  // The file and undo file as they stand, opened read-only and writable on copies.
  bool CheckFile(std::string& failure) {
    // Another program took the way back: until the base puts its undo file back under the name
    // (at its next write-out), the file may hold pages written out early with no way back.
    if (undoLost_ && !fs::exists(UndoFileName(name_))) return true;
    const std::string scratch = root_ + "/check" + std::to_string(seed_);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string name = scratch + "/Proj.qxb";
    std::error_code ec;
    fs::copy_file(name_, name, ec);
    if (ec) return Fail("the project's file is gone", failure);
    if (fs::exists(UndoFileName(name_))) fs::copy_file(UndoFileName(name_), UndoFileName(name));
    {
      TQXB_ph reader(name, DefaultKernelMode | bmReadOnly);
      if (!road_.Open(reader, name)) {
        return Fail("the file does not open read-only (error " + std::to_string(reader.LastErrNo()) +
                        ", cause " + std::to_string(reader.OpenCause()) + ")",
                    failure);
      }
      if (!Verify(reader, committed_, "read-only open", failure)) return false;
    }
    {
      TQXB_ph writer(name, DefaultKernelMode);
      if (!road_.Open(writer, name)) {
        return Fail("the file does not open writable (error " + std::to_string(writer.LastErrNo()) +
                        ", cause " + std::to_string(writer.OpenCause()) + ")",
                    failure);
      }
      if (!Verify(writer, committed_, "writable open", failure)) return false;
    }
    fs::remove_all(scratch);
    return true;
  }

  // kill -9: the file and the undo file as they stand are the project from now on.
  void Kill() {
    ++figures_.kills;
    Note("kill");
    const std::string killed = dir_ + "/k" + std::to_string(step_);
    fs::create_directories(killed);
    const std::string name = killed + "/Proj.qxb";
    fs::copy_file(name_, name);
    if (fs::exists(UndoFileName(name_))) fs::copy_file(UndoFileName(name_), UndoFileName(name));
    base_.reset();  // its own folder is left behind
    name_ = name;
    if (undoLost_) {
      // Without the undo file the way back went with it: the file is what it is now.
      undoLost_ = false;
      ended_ = true;
    }
  }

  // What a step that a cut was drawn for did: the states the base's files may hold after a cut
  // between two of its calls, and the copy it made.
  struct TCutStep {
    std::string what;             // "Save", "early write-outs", ...
    TState before;                // the last save before the step
    std::optional<TState> after;  // the state the step's Save was to write
    std::optional<TState> copied;  // the state the step's copy was to hold
    int answeredAt = std::numeric_limits<int>::max();  // calls made when the Save answered true
    std::string copy;             // the copy's name, "" when none
  };

  // The files of the project's folder (and the copy's) after a cut between two calls of the
  // step, laid out in `folder`; the name of the base there.
  std::string LayOutCut(const std::map<std::string, std::string>& files,
                        const std::vector<std::string>& touched, const std::string& folder,
                        const std::string& copy) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path from = fs::path(name_).parent_path();
    auto wanted = [&](const fs::path& p) {
      const std::string n = p.filename().string();
      return (p.parent_path() == from && n.starts_with("Proj.qxb")) ||
             (!copy.empty() && p == fs::path(copy));
    };
    std::set<std::string> done;
    for (const std::string& p : touched) {
      if (!wanted(p)) continue;
      done.insert(p);
      auto it = files.find(p);
      if (it == files.end()) continue;
      std::ofstream(folder + "/" + fs::path(p).filename().string(), std::ios::binary)
          << it->second;
    }
    for (const auto& e : fs::directory_iterator(from)) {
      if (!e.is_regular_file() || !wanted(e.path()) || done.count(e.path().string()) != 0)
        continue;
      fs::copy_file(e.path(), folder + "/" + e.path().filename().string());
    }
    return folder + "/Proj.qxb";
  }

  // A kill -9 or a power loss between two system calls of the step (or after its last), drawn:
  // the files it leaves open read-only and writable at the last save, or at the state the step's
  // Save was writing until that Save answered true, and after it at that state alone; a copy the
  // step made is there whole or not at all. Now and then the sequence goes on from those files,
  // as the user does after the crash.
  bool CutTrial(qxtest::TCrashDisk& disk, const TCutStep& step, std::string& failure) {
    ++figures_.cutsArmed;
    const int calls = disk.Calls();
    if (calls == 0) return true;
    ++figures_.cutsHit;
    const int at = Chance(30) ? calls : 1 + static_cast<int>(Draw(static_cast<std::uint64_t>(calls)));
    if (at == calls) ++figures_.cutsAtEnd;
    const auto how = static_cast<qxtest::TCut>(Draw(3));
    ++figures_.cutsBy[static_cast<int>(how)];
    const std::string where = step.what + ", " + qxtest::CutName(how) + " after call " +
                              std::to_string(at) + " of " + std::to_string(calls);
    Note("cut: " + where);
    const auto files = disk.FilesAt(at, how, rng_());
    const std::string folder = dir_ + "/c" + std::to_string(step_);
    const std::string name = LayOutCut(files, disk.Touched(), folder, step.copy);
    std::vector<const TState*> allowed;
    if (at < step.answeredAt) allowed.push_back(&step.before);
    if (step.after) allowed.push_back(&*step.after);
    if (at >= step.answeredAt && !step.after) allowed.push_back(&step.before);
    if (!fs::exists(name)) return Fail(where + ": the base's file is gone", failure);
    const TState* found = nullptr;
    for (const std::uint32_t mode : {DefaultKernelMode | bmReadOnly, DefaultKernelMode}) {
      const std::string how2 = (mode & bmReadOnly) != 0 ? " (read-only)" : " (writable)";
      ++figures_.checks;
      TQXB_ph reader(name, mode);
      if (!road_.Open(reader, name)) {
        return Fail(where + ": the base does not open" + how2 + " (error " +
                        std::to_string(reader.LastErrNo()) + ", cause " +
                        std::to_string(reader.OpenCause()) + ")",
                    failure);
      }
      std::string mismatch;
      found = nullptr;
      for (const TState* state : allowed) {
        const std::string m = Mismatch(reader, *state, false);
        if (m.empty()) {
          found = state;
          break;
        }
        if (mismatch.empty()) mismatch = m;
      }
      if (found == nullptr) {
        return Fail(where + ": the base opens" + how2 + " at no state a save made" +
                        (allowed.size() > 1 ? " or was making" : "") + " (" + mismatch + ")",
                    failure);
      }
      if (!reader.CheckInvariants()) return Fail(where + how2 + ": invariants broken", failure);
    }
    if (!step.copy.empty()) {
      const std::string copy = folder + "/" + fs::path(step.copy).filename().string();
      if (fs::exists(copy)) {
        ++figures_.checks;
        TQXB_ph reader(copy, DefaultKernelMode | bmReadOnly);
        if (!road_.Open(reader, copy))
          return Fail(where + ": the copy's name holds a file that does not open", failure);
        const std::string m = Mismatch(reader, *step.copied, true);
        if (!m.empty())
          return Fail(where + ": the copy's name holds a copy in part (" + m + ")", failure);
      }
    }
    // Now and then the user goes on from the files the cut left.
    if (!Chance(35)) {
      fs::remove_all(folder);
      return true;
    }
    ++figures_.cutsGoneOn;
    Note("gone on from the cut");
    base_.reset();
    name_ = name;
    committed_ = *found;
    return true;
  }

  // A copy of the open base must hold what memory holds; over a file changed by another program
  // it may be refused (ESTALE) for a page the base did not hold.
  // After a copy that failed: no part of it is left under a name of its own, and a file at its
  // name (the folder's sync failed after the copy took it) is the whole copy.
  bool NothingHalfLeft(const std::string& copy, const std::string& what, std::string& failure) {
    const std::string part = fs::path(copy).filename().string() + ".tmp";
    for (const auto& e : fs::directory_iterator(fs::path(copy).parent_path())) {
      if (e.path().filename().string().starts_with(part))
        return Fail(what + " failed, and left a part of it behind", failure);
    }
    if (!fs::exists(copy)) return true;
    TQXB_ph reader(copy, DefaultKernelMode | bmReadOnly);
    if (!road_.Open(reader, copy))
      return Fail(what + " failed, and left a file that does not open", failure);
    if (!Verify(reader, memory_, what + " (failed, its file left)", failure, true)) return false;
    reader.CloseFile();
    fs::remove(copy);
    return true;
  }

  // `faults` (armed for the copy) are let go once the copy is made, before it is read back.
  // `recording`, when given, is stopped once the copy is made: its read-back is no part of it.
  bool CopyOut(const std::string& what, std::string& failure, bool mayLosePages = false,
               std::optional<platform::TSysCallsScope>* faults = nullptr,
               qxtest::TCrashDisk* recording = nullptr) {
    const bool faulted = faults != nullptr;
    ++figures_.copies;
    const std::string copy = dir_ + "/copy" + std::to_string(step_) + ".qxb";
    bool kept = false;
    try {
      kept = road_.KeepTo(*base_, copy);
      if (recording != nullptr) recording->Stop();
    } catch (const TqxbException& e) {
      const int err = errno;
      if (faulted) {
        EndFaults();
        faults->reset();
      }
      ++figures_.copiesRefused;
      Note(what + " refused");
      if (!NothingHalfLeft(copy, what, failure)) return false;
      if (faulted && err == ESTALE && !changedOutside_) {
        return Fail(what + " refused as another program's change, which there was none of",
                    failure);
      }
      if (faulted) return true;
      // Only a page the base did not hold, changed by the other program, may refuse it.
      if (mayLosePages && err == ESTALE) return true;
      return Fail(what + " refused: " + e.what(), failure);
    }
    if (faulted) {
      EndFaults();
      faults->reset();
    }
    Note(what);
    if (!kept && !NothingHalfLeft(copy, what, failure)) return false;
    if (!kept) {
      if (base_->State() == TBaseState::Open && !faulted)
        return Fail(what + ": KeepTo answered false", failure);
      return true;
    }
    // The copy opens read-only and writable at what memory holds.
    for (const std::uint32_t mode : {DefaultKernelMode | bmReadOnly, DefaultKernelMode}) {
      const std::string how = (mode & bmReadOnly) != 0 ? " (read-only)" : " (writable)";
      TQXB_ph reader(copy, mode);
      if (!road_.Open(reader, copy)) {
        return Fail(what + ": the copy does not open" + how + " (error " +
                        std::to_string(reader.LastErrNo()) + ", cause " +
                        std::to_string(reader.OpenCause()) + ")",
                    failure);
      }
      if (!Verify(reader, memory_, what + how, failure, true)) return false;
      reader.CloseFile();
    }
    fs::remove(copy);
    fs::remove(UndoFileName(copy));
    return true;
  }

  // A change that keeps the file's bytes is none: the next Save just saves.
  bool SaveJustSaves(std::string& failure) {
    if (base_->State() != TBaseState::Open || changedOutside_) return true;
    ++figures_.saves;
    errno = 0;
    if (!road_.Save(*base_)) {
      ++figures_.savesRefused;
      return Fail("Save refused after a change that kept the file's bytes (errno " +
                      std::to_string(errno) + ")",
                  failure);
    }
    Note("save");
    committed_ = memory_;
    undoLost_ = false;
    return true;
  }

  // The pages of the file that bytes [at, at + n) lie in were written by another program.
  void NoteOutsideBlock(std::size_t at, std::size_t n) {
    for (std::size_t p = at / PageSize; p <= (at + n - 1) / PageSize; ++p)
      outsidePages_.insert(static_cast<std::uint32_t>(p + 1));
  }

  bool Outside(std::string& failure) {
    ++figures_.outsideChanges;
    const auto change = static_cast<TOutside>(Draw(kOutsideKinds));
    Note(std::string("outside: ") + kOutsideNames[static_cast<int>(change)]);
    const Bytes bytes = qxtest::ReadFileBytes(name_);
    switch (change) {
      case TOutside::Touch: {
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {::time(nullptr) + 1 + static_cast<long>(Draw(100)), 0}};
        ::utimensat(AT_FDCWD, name_.c_str(), times, 0);
        return SaveJustSaves(failure);
      }
      case TOutside::SameBytes:
        qxtest::WriteFileBytes(name_, bytes);
        return SaveJustSaves(failure);
      case TOutside::UndoRemoved:
        changedOutside_ = true;
        fs::remove(UndoFileName(name_));
        undoLost_ = true;
        return true;
      case TOutside::SecondOpener:
        changedOutside_ = true;
        return SecondOpener(failure);
      default:
        break;
    }
    changedOutside_ = true;
    std::string foreign;  // the file now at the project's name, "" when none
    Bytes foreignBytes;   // and its bytes
    bool foreignOpens = true;
    switch (change) {
      case TOutside::Append: {
        Bytes b = bytes;
        b.resize(b.size() + 1 + Draw(70000), 0x5C);
        qxtest::WriteFileBytes(name_, b);
        break;
      }
      case TOutside::BlockOverwritten: {
        Bytes b = bytes;
        const std::size_t at = Draw(b.size() - 512);
        std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 512, 0xA5);
        if (b == bytes) b[at] ^= 1;
        NoteOutsideBlock(at, 512);
        qxtest::WriteFileBytes(name_, b);
        break;
      }
      case TOutside::TimeKeptWrite: {
        // A block written in place and the file's times put back, as copy tools that preserve
        // them do; then more changes than the write-out budget holds: no early write-out may go
        // into that file.
        struct stat st {};
        ::stat(name_.c_str(), &st);
        Bytes b = bytes;
        const std::size_t pages = b.size() / PageSize;
        const std::size_t at =
            pages > 1 ? PageSize * (1 + Draw(pages - 1)) + Draw(PageSize - 512) : Draw(b.size() - 512);
        std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 512, 0xA5);
        if (b == bytes) b[at] ^= 1;
        NoteOutsideBlock(at, 512);
        qxtest::WriteFileBytes(name_, b);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, name_.c_str(), times, 0);
        base_->SetWriteOutBudget(1);
        for (int i = 0; i < 8; ++i) Edit();
        if (!Resolve(failure)) return false;
        if (qxtest::ReadFileBytes(name_) != b)
          return Fail("an early write-out wrote into the file another program changed", failure);
        foreign = name_;
        foreignBytes = b;
        foreignOpens = false;  // a damaged block: whether it opens is not this base's business
        break;
      }
      case TOutside::CutShort:
        ::truncate(name_.c_str(), static_cast<off_t>(Draw(bytes.size() / PageSize) * PageSize));
        break;
      case TOutside::ReplacedByRename:
        fs::rename(OtherBase(), name_);
        foreign = name_;
        break;
      case TOutside::ReplacedInPlace: {
        const Bytes b = qxtest::ReadFileBytes(OtherBase());
        qxtest::WriteFileBytes(name_, b);
        if (b == bytes) return true;  // the same bytes: no change
        foreign = name_;
        break;
      }
      default:
        break;
    }
    if (!foreign.empty() && foreignBytes.empty()) foreignBytes = qxtest::ReadFileBytes(foreign);
    if (change == TOutside::FolderDeleted) {
      // The copies go elsewhere: the base's folder, with its undo file, is gone.
      const std::string moved = root_ + "/moved" + std::to_string(seed_);
      fs::remove_all(moved);
      fs::create_directories(moved);
      fs::remove_all(dir_);
      dir_ = moved;
    }
    return AfterForeign(foreign, foreignBytes, foreignOpens, failure);
  }

  // After another program's change of the file: Save writes nothing into a file that is not the
  // base's any more and tells why; the base still copies out what it holds; closing it leaves the
  // file that took its name (`foreign`, "" when none) as that program left it.
  bool AfterForeign(const std::string& foreign, const Bytes& foreignBytes, bool foreignOpens,
                    std::string& failure) {
    errno = 0;
    const bool writable = base_->State() == TBaseState::Open;
    const bool saved = road_.Save(*base_);
    if (saved) return Fail("Save answered true over a changed file", failure);
    if (writable && errno != ESTALE) {
      return Fail("Save over a changed file: errno " + std::to_string(errno), failure);
    }
    if (!CopyOut("copy after the outside change", failure, true)) return false;
    road_.Close(base_, name_);
    // Nothing of the base reached the other file, and no undo file of the base rolls it back.
    if (!foreign.empty()) {
      if (qxtest::ReadFileBytes(foreign) != foreignBytes) {
        return Fail("the base wrote into the file that took its name", failure);
      }
      if (foreignOpens) {
        TQXB_ph next(foreign, DefaultKernelMode);
        if (!next.OpenFile()) return Fail("the other base does not open after the close", failure);
        next.CloseFile();
        if (qxtest::ReadFileBytes(foreign) != foreignBytes) {
          return Fail("the base's undo file was applied to the file that took its name", failure);
        }
      }
    }
    ended_ = true;
    return true;
  }

  // Another program - a second process - renames its base over the name, opens it and writes
  // out early, while this base closes without saving: the other base's undo file stays, and once
  // that program is killed, the files open at its last save, none of its unsaved objects.
  bool SecondOpener(std::string& failure) {
    ++figures_.secondProcesses;
    fs::rename(OtherBase(), name_);
    std::vector<TVersion> versions;
    for (int i = 0; i < 20; ++i)
      versions.push_back({200 + static_cast<std::uint32_t>(Draw(3000)), rng_()});
    std::vector<TObjId> made;
    bool opened = false;
    TSecondProcess other;
    if (!other.Start([this, &versions] { return OpenAndWriteOut(name_, versions); }))
      return Fail("the second process did not start", failure);
    if (!other.Report(opened, made))
      return Fail("the second process ended before it reported", failure);
    if (!opened) return Fail("the base renamed over the name does not open", failure);
    const bool undoKept = fs::exists(UndoFileName(name_));
    Note("close without saving beside the other process");
    road_.Close(base_, name_);
    if (undoKept && !fs::exists(UndoFileName(name_)))
      return Fail("closing the base removed the undo file of the base that took its name", failure);
    other.Kill();
    {
      TQXB_ph killed(name_, DefaultKernelMode);
      if (!road_.Open(killed, name_))
        return Fail("the other program's base does not open after its kill", failure);
      for (TObjId id : made) {
        std::uint8_t type = 0, cls = 0;
        std::int32_t length = 0;
        try {
          killed.Describe(-1, id, type, cls, length);
        } catch (...) {
          type = 0;
        }
        if (type == 3) {
          return Fail("after a kill, the other program's unsaved " + ObjIdToText(id) +
                          " shows as saved",
                      failure);
        }
      }
    }
    ended_ = true;
    return true;
  }

  std::uint64_t seed_;
  std::mt19937_64 rng_;
  std::string root_, dir_, name_;
  TFigures& figures_;
  std::unique_ptr<TQXB_ph> base_;
  TState committed_, memory_;
  std::set<TObjId> everUsed_;
  std::vector<TPending> pending_;  // edits that raised in this step
  std::set<TObjId> unsure_;  // objects a base that takes no more changes half changed
  std::set<std::uint32_t> outsidePages_;  // pages of the file that another program wrote into
  const TKernelRoad& road_;
  qxtest::TFaultSys* sys_ = nullptr;  // the step's seam, while its faults stand
  TStepKind stepKind_ = TStepKind::Edits;  // the kind of the step under way
  // The calls the last step of each kind without a fault made, by TSysCall.
  std::map<TStepKind, std::array<int, platform::kSysCallCount>> seen_;
  std::optional<TSysCall> armedCall_;
  int armedNth_ = 0;
  std::uint32_t budget_ = kDefaultWriteOutBudget;  // the sequence's write-out budget
  bool undoLost_ = false;   // another program removed the undo file since the last save
  bool changedOutside_ = false;  // another program changed the files since the base was opened
  bool ended_ = false;
  int step_ = 0;
  std::string trail_;
};

TEST(TortureTrial, NoStepOfAnySequenceLosesASaveOrEndsTheProgram) {
  const std::uint64_t sequences = EnvNumber("QX_TORTURE_SEQUENCES", 200);
  const std::uint64_t first = EnvNumber("QX_TORTURE_SEED", 96001);
  // The disk a crash leaves is the model's (TCrashDisk), so the files may live in memory.
  qxtest::TModelDiskDir root;
  auto previous = platform::SetMessageBoxHook(
      [](const std::string&, const std::string&, platform::TMsgButtons buttons,
         platform::TMsgIcon) { return platform::SafeAnswer(buttons); });
  const TKernelRoad road(BrokenFromEnvironment());
  // A broken kernel is caught at its first failure.
  const std::size_t enough = road.Broken() ? 1 : 5;
  TFigures f;
  std::vector<std::string> failures;
  for (std::uint64_t i = 0; i < sequences && failures.size() < enough; ++i) {
    std::string failure;
    TTorture torture(first + i, root.Path(), f, road);
    if (!torture.Run(failure)) failures.push_back(failure);
  }
  platform::SetMessageBoxHook(previous);
  std::printf(
      "torture: %llu sequences from seed %llu, %llu steps, %llu saves (%llu refused), %llu copies "
      "(%llu refused), %llu kills, %llu reopens, %llu faults armed, %llu reached, %llu outside "
      "changes (%llu mid-write, %llu second processes), %llu large bases, %llu file checks, "
      "%llu fresh bases after another program's change; cuts inside a step: %llu armed, %llu "
      "reached (%llu kills, %llu power losses keeping nothing unsynced, %llu keeping some; %llu "
      "after the step's last call; %llu gone on from); undo files of another base: %llu armed, "
      "%llu put beside the base; losses: %llu\n",
      static_cast<unsigned long long>(f.sequences), static_cast<unsigned long long>(first),
      static_cast<unsigned long long>(f.steps), static_cast<unsigned long long>(f.saves),
      static_cast<unsigned long long>(f.savesRefused), static_cast<unsigned long long>(f.copies),
      static_cast<unsigned long long>(f.copiesRefused), static_cast<unsigned long long>(f.kills),
      static_cast<unsigned long long>(f.reopens), static_cast<unsigned long long>(f.faults),
      static_cast<unsigned long long>(f.faultsReached),
      static_cast<unsigned long long>(f.outsideChanges),
      static_cast<unsigned long long>(f.racedChanges),
      static_cast<unsigned long long>(f.secondProcesses),
      static_cast<unsigned long long>(f.largeBases), static_cast<unsigned long long>(f.checks),
      static_cast<unsigned long long>(f.restarts), static_cast<unsigned long long>(f.cutsArmed),
      static_cast<unsigned long long>(f.cutsHit), static_cast<unsigned long long>(f.cutsBy[0]),
      static_cast<unsigned long long>(f.cutsBy[1]), static_cast<unsigned long long>(f.cutsBy[2]),
      static_cast<unsigned long long>(f.cutsAtEnd), static_cast<unsigned long long>(f.cutsGoneOn),
      static_cast<unsigned long long>(f.foreignUndoArmed),
      static_cast<unsigned long long>(f.foreignUndoPut), static_cast<unsigned long long>(f.losses));
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
