// Helpers of the tests that drive the kernel library through its exported functions: an opened
// base, error capture, and a random client that changes its own objects with temporary levels and
// undo steps while checking every read against a model of what it must see.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel/qxbkern.h"
#include "kernel/qxbkernl.h"
#include "tests/kernel/kernel_test_util.h"

namespace qxtest {

constexpr std::uint8_t kType = 3;  // record type of the test objects (a short string)

// Reads a whole object through the exports; the buffer is one byte longer than the object, so a
// read that copies too much shows.
inline Bytes ReadAll(std::int32_t base, std::int32_t user, kernel::TObjId id,
                     std::uint8_t type = kType, std::uint8_t cls = 0) {
  const std::int32_t length = GetQXBObjLength(base, user, id);
  Bytes b(static_cast<std::size_t>(length) + 1, 0xA5);
  if (!ReadQXBObj(base, user, id, type, cls, b.data(), length + 1)) return {0xFF, 0xFF};
  b.pop_back();
  return b;
}

// The invariants of a user's levels and undo steps, checked inside one call on its base.
inline bool UserInvariantsHold(std::int32_t base, std::int32_t user) {
  kernel::TQXBKernel::TBaseCall call(kernel::Kernel(), base, user);
  return call && call.User().CheckInvariants();
}

inline std::uint8_t TypeOf(std::int32_t base, std::int32_t user, kernel::TObjId id) {
  std::uint8_t type = 0, cls = 0;
  GetQXBObjDescr(base, user, id, &type, &cls);
  return type;
}

// Creates the file (one page) and opens it; closes every user opened through it at the end.
class TKernelBase {
 public:
  explicit TKernelBase(std::string path, bool create = true) : path_(std::move(path)) {
    if (create) created_ = CreateQXBase(path_.c_str(), "", 1, "") != 0;
    user_ = Open();
    base_ = lastBase_;
  }
  ~TKernelBase() {
    for (auto [b, u] : opened_) CloseQXBase(b, u);
  }
  TKernelBase(const TKernelBase&) = delete;
  TKernelBase& operator=(const TKernelBase&) = delete;

  // Another user of the same file (-1 when refused); LastBase() is its handle.
  std::int32_t Open() {
    std::int32_t b = -1, u = -1;
    OpenQXBase(path_.c_str(), &b, &u);
    lastBase_ = b;
    if (b < 0) return -1;
    opened_.emplace_back(b, u);
    return u;
  }
  void Close(std::int32_t user) {
    for (auto it = opened_.begin(); it != opened_.end(); ++it) {
      if (it->second == user) {
        CloseQXBase(it->first, user);
        opened_.erase(it);
        return;
      }
    }
  }
  bool Created() const { return created_; }
  std::int32_t Base() const { return base_; }
  std::int32_t User() const { return user_; }
  std::int32_t LastBase() const { return lastBase_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool created_ = false;
  std::int32_t base_ = -1;      // the handle of the first open
  std::int32_t user_ = -1;      // the first user
  std::int32_t lastBase_ = -1;  // the handle the latest Open answered
  std::vector<std::pair<std::int32_t, std::int32_t>> opened_;  // (base, user) still open
};

// Installs a class-table builder in the process's kernel for one scope.
class TBuilderScope {
 public:
  explicit TBuilderScope(kernel::TClassTableBuilder builder) {
    kernel::Kernel().SetClassTableBuilder(std::move(builder));
  }
  ~TBuilderScope() { kernel::Kernel().SetClassTableBuilder(nullptr); }
  TBuilderScope(const TBuilderScope&) = delete;
  TBuilderScope& operator=(const TBuilderScope&) = delete;
};

// What a client must see of its own objects: the saved-or-not state of the file, the images of its
// open levels, and the state at each open undo step.
class TClientModel {
 public:
  using TView = std::map<int, Bytes>;  // object name -> contents; absent: no such object

  // The contents the client sees, or nullopt when the object does not exist for it.
  std::optional<Bytes> See(int name) const {
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      if (auto found = it->find(name); found != it->end()) return found->second;
    }
    if (auto found = file_.find(name); found != file_.end()) return found->second;
    return std::nullopt;
  }
  std::vector<int> Visible() const {
    std::vector<int> names;
    for (int name : AllNames()) {
      if (See(name)) names.push_back(name);
    }
    return names;
  }
  void Set(int name, std::optional<Bytes> contents) {
    if (levels_.empty()) {
      if (contents) {
        file_[name] = *contents;
      } else {
        file_.erase(name);
      }
    } else {
      levels_.back()[name] = std::move(contents);
    }
    names_[name] = true;
  }
  int Levels() const { return static_cast<int>(levels_.size()); }
  void NextLevel() { levels_.emplace_back(); }
  void SaveLevel() {
    auto top = std::move(levels_.back());
    levels_.pop_back();
    for (auto& [name, contents] : top) Set(name, std::move(contents));
  }
  void DelLevel() { levels_.pop_back(); }
  // Undo steps: only the newest is executed, and a step is closed only when it is the last one.
  int Steps() const { return static_cast<int>(steps_.size()); }
  void NextUndo() { steps_.push_back(file_); }
  void ExecUndo() {
    file_ = steps_.back();
    steps_.pop_back();
  }
  void CloseUndo() { steps_.pop_back(); }
  const std::map<int, Bytes>& File() const { return file_; }

 private:
  std::vector<int> AllNames() const {
    std::vector<int> names;
    for (const auto& [name, _] : names_) names.push_back(name);
    return names;
  }
  std::map<int, Bytes> file_;                                // the base outside the levels
  std::vector<std::map<int, std::optional<Bytes>>> levels_;  // images; nullopt: deleted
  std::vector<std::map<int, Bytes>> steps_;                  // file state at each NextUndo
  std::map<int, bool> names_;                                // every name ever used
};

// A client of one base that makes random changes to its own objects and checks what it reads.
// Each step is one export call (or a short locked group); a failed check or an unexpected
// exception is reported through Failure().
class TRandomClient {
 public:
  struct TOptions {
    bool lock = false;                 // groups of calls under LockQXBase
    int keepEvery = 0;                 // KeepQXBase every n steps into keepFile (0: never)
    std::string keepFile;              // the copy's file
    int saveEvery = 0;                 // SaveQXBase every n steps (0: never)
    std::function<void(int)> onSaved;  // after each successful save, with the save count
    // Without keep-deleted mode an undone deletion finds its head taken when a later revert or
    // change used the freed cell: the kernel refuses (error 53) and the session ends there.
    bool refusalEnds = false;
  };

  TRandomClient(std::int32_t base, std::int32_t user, std::uint64_t seed, TOptions options)
      : base_(base), user_(user), rng_(seed), options_(std::move(options)) {}

  // Runs one step; false once a check failed or the session ended.
  bool Step() {
    if (ended_) return false;
    ++steps_;
    try {
      if (options_.saveEvery > 0 && steps_ % options_.saveEvery == 0) {
        Check(SaveQXBase(base_, user_) != 0, "save");
        if (options_.onSaved) options_.onSaved(++saves_);
      } else if (options_.keepEvery > 0 && steps_ % options_.keepEvery == 0) {
        Check(KeepQXBase(base_, user_, options_.keepFile.c_str()) != 0, "keep");
      } else if (options_.lock && Pick(20) == 0) {
        LockQXBase(base_, user_);
        for (int i = 0; i < 3; ++i) Change();
        UnLockQXBase(base_, user_);
      } else {
        Change();
      }
      Check(UserInvariantsHold(base_, user_), "user invariants");
    } catch (const std::exception& e) {
      Fail(std::string("step ") + std::to_string(steps_) + ": " + e.what());
    }
    return failure_.empty();
  }

  // Leaves every level (discarding) and checks every object the client sees.
  bool Finish() {
    try {
      while (model_.Levels() > 0) {
        Check(DelQXBTempLevel(base_, user_) == model_.Levels(), "discard at the end");
        model_.DelLevel();
      }
      for (int name : model_.Visible()) CheckRead(name);
    } catch (const std::exception& e) {
      Fail(std::string("finish: ") + e.what());
    }
    return failure_.empty();
  }

  const std::string& Failure() const { return failure_; }
  bool Ended() const { return ended_; }
  const TClientModel& Model() const { return model_; }
  kernel::TObjId IdOf(int name) const { return ids_.at(name); }
  int Saves() const { return saves_; }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  void Fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
  }
  void Check(bool ok, const std::string& what) {
    if (!ok) Fail(std::string("step ") + std::to_string(steps_) + ": " + what);
  }
  Bytes Contents() {
    const int length = Pick(8) == 0 ? 0 : Pick(120) + 1;
    return Pattern(static_cast<std::size_t>(length), static_cast<std::uint8_t>(rng_()));
  }
  void CheckRead(int name) {
    std::optional<Bytes> expected = model_.See(name);
    const kernel::TObjId id = ids_.at(name);
    if (!expected) return;
    Check(ReadAll(base_, user_, id) == *expected, "read of object " + std::to_string(name));
  }
  int AnyVisible() {
    std::vector<int> names = model_.Visible();
    return names.empty() ? -1
                         : names[static_cast<std::size_t>(Pick(static_cast<int>(names.size())))];
  }

  void Change() {
    const int what = Pick(100);
    const int name = AnyVisible();
    if (what < 22 || name < 0) {
      Bytes data = Contents();
      const kernel::TObjId id =
          CreateQXBObj(base_, user_, data.data(), kType, 0, static_cast<std::int32_t>(data.size()));
      Check(!kernel::IsNilId(id), "create");
      ids_[nextName_] = id;
      model_.Set(nextName_++, data);
    } else if (what < 44) {
      Bytes data = Contents();
      Check(WriteQXBObj(base_, user_, ids_.at(name), kType, 0,
                        static_cast<std::int32_t>(data.size()), data.data()) != 0,
            "write");
      model_.Set(name, data);
    } else if (what < 56) {
      Check(DelQXBObj(base_, user_, ids_.at(name), kType, 0) != 0, "delete");
      model_.Set(name, std::nullopt);
    } else if (what < 70) {
      CheckRead(name);
    } else if (what < 76) {
      if (model_.Levels() < 3) {
        Check(NextQXBTempLevel(base_, user_) == model_.Levels() + 1, "next level");
        model_.NextLevel();
      }
    } else if (what < 81) {
      if (model_.Levels() > 0) {
        Check(SaveQXBTempLevel(base_, user_) == model_.Levels(), "save level");
        model_.SaveLevel();
      }
    } else if (what < 84) {
      if (model_.Levels() > 0) {
        Check(DelQXBTempLevel(base_, user_) == model_.Levels(), "discard level");
        model_.DelLevel();
      }
    } else if (what < 89) {
      if (model_.Steps() < 3) {
        qxbNextUndo(base_, user_, 100 + model_.Steps());
        model_.NextUndo();
      }
    } else if (what < 95) {
      if (model_.Steps() > 0) {
        const int key = 100 + model_.Steps() - 1;
        if (model_.Levels() > 0) {
          Check(ErrorOf([&] { qxbExecUndo(base_, user_, key); }) == kernel::ErrTempLevel,
                "undo inside a level");
        } else if (options_.refusalEnds) {
          const int error = ErrorOf([&] { qxbExecUndo(base_, user_, key); });
          if (error == kernel::ErrAccessDenied) {
            ended_ = true;
          } else {
            Check(error == 0, "undo gave error " + std::to_string(error));
            model_.ExecUndo();
          }
        } else {
          qxbExecUndo(base_, user_, key);
          model_.ExecUndo();
        }
      }
    } else if (model_.Steps() == 1) {
      Check(qxbCloseUndo(base_, user_, 100) == 1, "close undo");
      model_.CloseUndo();
    }
  }

  std::int32_t base_, user_;
  std::mt19937_64 rng_;
  TOptions options_;
  TClientModel model_;
  std::map<int, kernel::TObjId> ids_;  // object name -> id
  int nextName_ = 0;
  int steps_ = 0;
  int saves_ = 0;
  bool ended_ = false;  // an undo was refused: the session ends
  std::string failure_;
};

}  // namespace qxtest
