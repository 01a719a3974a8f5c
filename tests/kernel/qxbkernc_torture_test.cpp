// The torture trial of the database file. Each sequence, drawn from a seed, makes a base and runs
// random steps on it: objects created, rewritten and deleted, Save, a copy (KeepTo, the Save As of
// the workbench), Close with and without a save, reopen, and kill -9 (the base abandoned: its file
// and undo file, as they stand, become the project). Faults come through the system-call seam: one
// write, gathered write, sync, data sync, truncate, fstat or stat fails with EIO or ENOSPC, once or
// until the step ends. Other programs change the file: a new time, the same bytes copied over it,
// bytes appended, a block overwritten, the file cut short, another base renamed over it or copied
// into it, its folder deleted, the undo file removed.
//
// After every step the file as it stands (copied, so that the open base keeps its lock) must open
// read-only and writable at the last save that answered true, object by object, and no object of
// another state may show; a base whose file another program changed must still copy out every
// change it holds, or refuse the copy with ESTALE because a page it did not hold was changed.
//
// QX_TORTURE_SEQUENCES sets the number of sequences (200 by default), QX_TORTURE_SEED the first
// seed; a failure names the seed of its sequence and its step, which replay alone with
// QX_TORTURE_SEQUENCES=1 QX_TORTURE_SEED=<seed>. The figures go to stdout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"
#include "tests/kernel/kernel_test_util.h"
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
                copiesRefused = 0, kills = 0, reopens = 0, faults = 0, outsideChanges = 0,
                checks = 0, losses = 0;
};

// The calls where a save can go half-way are drawn most often; every other call the kernel makes
// through the seam may fail too.
constexpr TSysCall kFaultCalls[] = {TSysCall::PWrite,    TSysCall::PWriteV,   TSysCall::FSync,
                                    TSysCall::FDataSync, TSysCall::FTruncate, TSysCall::FStat,
                                    TSysCall::Stat};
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
};
constexpr const char* kOutsideNames[] = {"touch",
                                         "same bytes copied over",
                                         "append",
                                         "block overwritten",
                                         "cut short",
                                         "replaced by rename",
                                         "replaced in place",
                                         "folder deleted",
                                         "undo file removed"};

class TTorture {
 public:
  TTorture(std::uint64_t seed, const std::string& root, TFigures& figures)
      : seed_(seed), rng_(seed), root_(root), figures_(figures) {}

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
    const int steps = 8 + static_cast<int>(Draw(20));
    for (step_ = 0; step_ < steps && !ended_; ++step_) {
      ++figures_.steps;
      if (!Step(failure)) return false;
      if (!ended_ && !CheckFile(failure)) return false;
    }
    base_.reset();
    ++figures_.sequences;
    fs::remove_all(dir_);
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

  bool OpenBase() {
    base_ = std::make_unique<TQXB_ph>(name_, DefaultKernelMode);
    if (!base_->OpenFile()) {
      base_.reset();
      return false;
    }
    const std::uint32_t budgets[] = {1, 2, 3, 8, kDefaultWriteOutBudget};
    base_->SetWriteOutBudget(budgets[Draw(5)]);
    memory_ = committed_;
    uncertain_ = false;
    changedOutside_ = false;
    return true;
  }

  // Arms a fault for this step with some chance.
  void ArmFault(qxtest::TFaultSys& sys) {
    if (!Chance(35)) return;
    const TSysCall call = Chance(70) ? kFaultCalls[Draw(std::size(kFaultCalls))]
                                     : kOtherFaultCalls[Draw(std::size(kOtherFaultCalls))];
    const int error = Chance(50) ? EIO : ENOSPC;
    const int nth = 1 + static_cast<int>(Draw(4));
    if (Chance(50)) {
      sys.FailNth(call, nth, error);
    } else {
      sys.FailFrom(call, nth, error);
    }
    ++figures_.faults;
    Note(std::string("fault ") + platform::SysCallName(call) + "#" + std::to_string(nth) +
         (error == EIO ? " EIO" : " ENOSPC"));
  }

  bool Step(std::string& failure) {
    if (!base_) {
      // Closed: open again, under a fault or not; the open must succeed without one.
      ++figures_.reopens;
      bool opened = false;
      {
        qxtest::TFaultSys sys;
        platform::TSysCallsScope scope(sys);
        ArmFault(sys);
        opened = OpenBase();
      }
      if (opened) return Verify(*base_, committed_, "reopened base", failure);
      Note("open refused");
      if (!OpenBase()) return Fail("the base does not open without a fault", failure);
      return Verify(*base_, committed_, "reopened base", failure);
    }
    const int what = static_cast<int>(Draw(100));
    qxtest::TFaultSys sys;
    std::optional<platform::TSysCallsScope> scope;
    scope.emplace(sys);
    ArmFault(sys);
    if (what < 50) {
      const int n = 1 + static_cast<int>(Draw(6));
      for (int i = 0; i < n; ++i) Edit();
    } else if (what < 66) {
      Save();
    } else if (what < 72) {
      // A copy under a fault may be refused, as long as the base and the file stay whole.
      if (Chance(50)) return CopyOut("copy under a fault", failure, false, &scope);
      scope.reset();
      return CopyOut("copy", failure);
    } else if (what < 78) {
      Note("close");
      base_.reset();
      if (undoLost_) ended_ = true;  // the way back went with the undo file
    } else if (what < 83) {
      Note("save and close");
      Save();
      base_.reset();
      if (undoLost_) ended_ = true;
    } else if (what < 90) {
      scope.reset();
      Kill();
    } else {
      scope.reset();
      return Outside(failure);
    }
    return true;
  }

  void Edit() {
    const int kind = static_cast<int>(Draw(10));
    TVersion v{static_cast<std::uint32_t>(Draw(4) == 0 ? Draw(9000) : Draw(120)), rng_()};
    const Bytes data = Content(v);
    const bool tookChanges = base_->State() != TBaseState::Broken;
    try {
      if (kind < 4 || memory_.empty()) {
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
        if (kind < 8) {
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
      // Refused: a base that took no change raises before it changes anything; elsewhere what
      // memory holds is no longer known for sure, also where the edit's own write-out failed
      // after the change and left the base taking no more.
      if (tookChanges) uncertain_ = true;
      Note("edit raised");
    }
  }

  void Save() {
    ++figures_.saves;
    const bool saved = base_->Save();
    Note(saved ? "save" : "save refused");
    if (!saved) {
      ++figures_.savesRefused;
      return;
    }
    committed_ = memory_;
    if (uncertain_) committed_ = ReadBack(*base_);
    memory_ = committed_;
    uncertain_ = false;
    undoLost_ = false;
  }

  // What the base reads of the objects ever made.
  TState ReadBack(TQXB_ph& base) {
    TState state;
    for (TObjId id : everUsed_) {
      std::uint8_t type = 0, cls = 0;
      std::int32_t length = 0;
      base.Describe(-1, id, type, cls, length);
      if (type != 3) continue;
      // Kept as read: its content is what the base holds, tagged as unknown.
      state[id] = {static_cast<std::uint32_t>(length), 0};
      known_[id] = Bytes(static_cast<std::size_t>(length));
      base.ReadObj(-1, id, 3, 0, known_[id].data(), length);
    }
    return state;
  }

  Bytes Expected(TObjId id, const TVersion& v) {
    if (v.tag == 0 && known_.count(id) != 0) return known_[id];
    return Content(v);
  }

  // The base holds exactly `expected`: each object with its data, no other object live.
  bool Verify(TQXB_ph& base, const TState& expected, const std::string& what,
              std::string& failure) {
    ++figures_.checks;
    for (TObjId id : everUsed_) {
      std::uint8_t type = 0, cls = 0;
      std::int32_t length = 0;
      try {
        base.Describe(-1, id, type, cls, length);
      } catch (...) {
        return Fail(what + ": describing " + ObjIdToText(id) + " raised", failure);
      }
      auto it = expected.find(id);
      if (it == expected.end()) {
        if (type == 3)
          return Fail(what + ": " + ObjIdToText(id) + " lives, no save made it", failure);
        continue;
      }
      if (type != 3 || static_cast<std::uint32_t>(length) != it->second.length) {
        return Fail(what + ": " + ObjIdToText(id) + " is missing or of another length", failure);
      }
      Bytes b(static_cast<std::size_t>(length));
      try {
        if (length > 0 && !base.ReadObj(-1, id, 3, 0, b.data(), length)) {
          return Fail(what + ": " + ObjIdToText(id) + " unreadable", failure);
        }
      } catch (...) {
        return Fail(what + ": reading " + ObjIdToText(id) + " raised", failure);
      }
      if (b != Expected(id, it->second)) {
        return Fail(what + ": " + ObjIdToText(id) + " holds other data", failure);
      }
    }
    if (!base.CheckInvariants()) return Fail(what + ": invariants broken", failure);
    return true;
  }

  // The file and undo file as they stand, opened read-only and writable on copies.
  bool CheckFile(std::string& failure) {
    if (undoLost_) return true;  // another program took the way back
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
      if (!reader.OpenFile()) {
        return Fail("the file does not open read-only (error " + std::to_string(reader.LastErrNo()) +
                        ", cause " + std::to_string(reader.OpenCause()) + ")",
                    failure);
      }
      if (!Verify(reader, committed_, "read-only open", failure)) return false;
    }
    {
      TQXB_ph writer(name, DefaultKernelMode);
      if (!writer.OpenFile()) {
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
    if (!fs::exists(copy) || uncertain_) return true;
    TQXB_ph reader(copy, DefaultKernelMode | bmReadOnly);
    if (!reader.OpenFile()) return Fail(what + " failed, and left a file that does not open", failure);
    if (!Verify(reader, memory_, what + " (failed, its file left)", failure)) return false;
    reader.CloseFile();
    fs::remove(copy);
    return true;
  }

  // `faults` (armed for the copy) are let go once the copy is made, before it is read back.
  bool CopyOut(const std::string& what, std::string& failure, bool mayLosePages = false,
               std::optional<platform::TSysCallsScope>* faults = nullptr) {
    const bool faulted = faults != nullptr;
    ++figures_.copies;
    const std::string copy = dir_ + "/copy" + std::to_string(step_) + ".qxb";
    bool kept = false;
    try {
      kept = base_->KeepTo(copy);
    } catch (const TqxbException& e) {
      const int err = errno;
      if (faulted) faults->reset();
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
    if (faulted) faults->reset();
    Note(what);
    if (!kept && !NothingHalfLeft(copy, what, failure)) return false;
    if (!kept) {
      if (base_->State() == TBaseState::Open && !faulted)
        return Fail(what + ": KeepTo answered false", failure);
      return true;
    }
    if (uncertain_) return true;
    TQXB_ph reader(copy, DefaultKernelMode | bmReadOnly);
    if (!reader.OpenFile()) {
      return Fail(what + ": the copy does not open (error " + std::to_string(reader.LastErrNo()) +
                      ", cause " + std::to_string(reader.OpenCause()) + ")",
                  failure);
    }
    if (!Verify(reader, memory_, what, failure)) return false;
    reader.CloseFile();
    fs::remove(copy);
    return true;
  }

  bool Outside(std::string& failure) {
    changedOutside_ = true;
    ++figures_.outsideChanges;
    const auto change = static_cast<TOutside>(Draw(9));
    Note(std::string("outside: ") + kOutsideNames[static_cast<int>(change)]);
    const Bytes bytes = qxtest::ReadFileBytes(name_);
    const std::string other = dir_ + "/other.qxb";
    auto otherBase = [&] {
      fs::remove(other);
      TQXB_ph creator(other, DefaultKernelMode);
      creator.CreateBase(other, "", 1 + static_cast<int>(Draw(4)));
    };
    switch (change) {
      case TOutside::Touch: {
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {::time(nullptr) + 1 + static_cast<long>(Draw(100)), 0}};
        ::utimensat(AT_FDCWD, name_.c_str(), times, 0);
        return true;
      }
      case TOutside::SameBytes:
        qxtest::WriteFileBytes(name_, bytes);
        return true;
      case TOutside::UndoRemoved:
        fs::remove(UndoFileName(name_));
        undoLost_ = true;
        return true;
      default:
        break;
    }
    std::string foreign;  // the file now at the project's name, "" when none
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
        qxtest::WriteFileBytes(name_, b);
        break;
      }
      case TOutside::CutShort:
        ::truncate(name_.c_str(), static_cast<off_t>(Draw(bytes.size() / PageSize) * PageSize));
        break;
      case TOutside::ReplacedByRename:
        otherBase();
        fs::rename(other, name_);
        foreign = name_;
        break;
      case TOutside::ReplacedInPlace: {
        otherBase();
        const Bytes b = qxtest::ReadFileBytes(other);
        qxtest::WriteFileBytes(name_, b);
        if (b == bytes) return true;  // the same bytes: no change
        foreign = name_;
        break;
      }
      case TOutside::FolderDeleted:
        break;
      default:
        break;
    }
    Bytes foreignBytes;
    if (!foreign.empty()) foreignBytes = qxtest::ReadFileBytes(foreign);
    if (change == TOutside::FolderDeleted) {
      // The copies go elsewhere: the base's folder, with its undo file, is gone.
      const std::string moved = root_ + "/moved" + std::to_string(seed_);
      fs::remove_all(moved);
      fs::create_directories(moved);
      fs::remove_all(dir_);
      dir_ = moved;
    }
    // Save writes nothing into a file that is not the base's any more, and tells why.
    errno = 0;
    const bool writable = base_->State() == TBaseState::Open;
    const bool saved = base_->Save();
    if (saved) return Fail("Save answered true over a changed file", failure);
    if (writable && errno != ESTALE) {
      return Fail("Save over a changed file: errno " + std::to_string(errno), failure);
    }
    if (!CopyOut("copy after the outside change", failure, true)) return false;
    base_.reset();
    // Nothing of the base reached the other file, and no undo file of the base rolls it back.
    if (!foreign.empty()) {
      if (qxtest::ReadFileBytes(foreign) != foreignBytes) {
        return Fail("the base wrote into the file that took its name", failure);
      }
      TQXB_ph next(foreign, DefaultKernelMode);
      if (!next.OpenFile()) return Fail("the other base does not open after the close", failure);
      next.CloseFile();
      if (qxtest::ReadFileBytes(foreign) != foreignBytes) {
        return Fail("the base's undo file was applied to the file that took its name", failure);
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
  std::map<TObjId, Bytes> known_;  // data read back where the model could not tell it
  std::set<TObjId> everUsed_;
  bool uncertain_ = false;  // an edit raised while the base stayed writable
  bool undoLost_ = false;   // another program removed the undo file since the last save
  bool changedOutside_ = false;  // another program changed the files since the base was opened
  bool ended_ = false;
  int step_ = 0;
  std::string trail_;
};

TEST(TortureTrial, NoStepOfAnySequenceLosesASaveOrEndsTheProgram) {
  const std::uint64_t sequences = EnvNumber("QX_TORTURE_SEQUENCES", 200);
  const std::uint64_t first = EnvNumber("QX_TORTURE_SEED", 96001);
  qxtest::TTempDir root;
  auto previous = platform::SetMessageBoxHook(
      [](const std::string&, const std::string&, platform::TMsgButtons buttons,
         platform::TMsgIcon) { return platform::SafeAnswer(buttons); });
  TFigures f;
  std::vector<std::string> failures;
  for (std::uint64_t i = 0; i < sequences && failures.size() < 5; ++i) {
    std::string failure;
    TTorture torture(first + i, root.Path(), f);
    if (!torture.Run(failure)) failures.push_back(failure);
  }
  platform::SetMessageBoxHook(previous);
  std::printf(
      "torture: %llu sequences from seed %llu, %llu steps, %llu saves (%llu refused), %llu copies "
      "(%llu refused), %llu kills, %llu reopens, %llu faults injected, %llu outside changes, %llu "
      "file checks, losses: %llu\n",
      static_cast<unsigned long long>(f.sequences), static_cast<unsigned long long>(first),
      static_cast<unsigned long long>(f.steps), static_cast<unsigned long long>(f.saves),
      static_cast<unsigned long long>(f.savesRefused), static_cast<unsigned long long>(f.copies),
      static_cast<unsigned long long>(f.copiesRefused), static_cast<unsigned long long>(f.kills),
      static_cast<unsigned long long>(f.reopens), static_cast<unsigned long long>(f.faults),
      static_cast<unsigned long long>(f.outsideChanges), static_cast<unsigned long long>(f.checks),
      static_cast<unsigned long long>(f.losses));
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
