// Power-loss trials of the database file. A workload of sessions (creations, rewrites and deletions
// of small and large objects, early write-outs, a roll-back, an empty save, a close without a save
// and the recovering open after it) runs once under a seam that passes every call through and logs
// what reached the files: writes, truncations, syncs of a file, creations and deletions of names,
// syncs of the folder. The disk a power loss leaves is then rebuilt for a cut before each sync,
// truncation and deletion: what a sync made durable, plus none, all, or a random part (4 KB blocks)
// of what was written since; a name created or deleted since the folder's last sync may or may not
// be there. The base must open from that disk and hold exactly the state of the last completed
// save, or, for a cut inside a save, that of the save in progress; and it must go on working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/syscalls.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace kernel;
using qxtest::Bytes;

constexpr std::size_t kBlock = 4096;  // the unit a power loss keeps or loses of unsynced writes

// ---- the log of what reached the files ----------------------------------------------------------

struct TDiskOp {
  enum class TKind { Write, Truncate, Sync, Create, Unlink, FolderSync };
  TDiskOp(TKind k, std::string p, std::int64_t a = 0, Bytes d = {})
      : kind(k), path(std::move(p)), at(a), data(std::move(d)) {}
  TKind kind;
  std::string path;  // the file (the folder for FolderSync)
  std::int64_t at;   // Write: offset; Truncate: the new length
  Bytes data;        // Write: the bytes
};

class TDiskLog : public platform::TSysCalls {
 public:
  std::vector<TDiskOp> ops;

  int Open(const char* path, int flags, int mode) override {
    struct stat st {};
    const bool existed = ::stat(path, &st) == 0;
    const int fd = TSysCalls::Open(path, flags, mode);
    if (fd < 0) return fd;
    paths_[fd] = path;
    folders_[fd] = (flags & O_DIRECTORY) != 0;
    if ((flags & O_DIRECTORY) == 0) {
      if (!existed && (flags & O_CREAT) != 0) {
        ops.push_back({TDiskOp::TKind::Create, path});
      } else if ((flags & O_TRUNC) != 0) {
        ops.push_back({TDiskOp::TKind::Truncate, path, 0});
      }
    }
    return fd;
  }
  int Close(int fd) override {
    paths_.erase(fd);
    return TSysCalls::Close(fd);
  }
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    ADD_FAILURE() << "a write without an offset to " << paths_[fd];
    return TSysCalls::Write(fd, buffer, count);
  }
  std::int64_t PWrite(int fd, const void* buffer, std::size_t count,
                      std::int64_t offset) override {
    const std::int64_t n = TSysCalls::PWrite(fd, buffer, count, offset);
    if (n > 0) Log(fd, buffer, static_cast<std::size_t>(n), offset);
    return n;
  }
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t offset) override {
    const std::int64_t n = TSysCalls::PWriteV(fd, buffers, count, offset);
    std::int64_t left = n, at = offset;
    for (int i = 0; i < count && left > 0; ++i) {
      const auto take = std::min<std::int64_t>(left, static_cast<std::int64_t>(buffers[i].size));
      Log(fd, buffers[i].data, static_cast<std::size_t>(take), at);
      at += take;
      left -= take;
    }
    return n;
  }
  int FTruncate(int fd, std::int64_t length) override {
    const int r = TSysCalls::FTruncate(fd, length);
    if (r == 0) ops.push_back({TDiskOp::TKind::Truncate, paths_[fd], length});
    return r;
  }
  int FSync(int fd) override { return Synced(fd, TSysCalls::FSync(fd)); }
  int FDataSync(int fd) override { return Synced(fd, TSysCalls::FDataSync(fd)); }
  int Unlink(const char* path) override {
    const int r = TSysCalls::Unlink(path);
    if (r == 0) ops.push_back({TDiskOp::TKind::Unlink, path});
    return r;
  }
  int Rename(const char* from, const char* to) override {
    ADD_FAILURE() << "a rename of " << from;
    return TSysCalls::Rename(from, to);
  }
  void* MMap(std::size_t length, platform::TProtection protection, int fd) override {
    // Writes through a shared mapping would bypass the log.
    EXPECT_EQ(protection, platform::TProtection::Read) << paths_[fd];
    return TSysCalls::MMap(length, protection, fd);
  }

 private:
  void Log(int fd, const void* data, std::size_t n, std::int64_t at) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    ops.push_back({TDiskOp::TKind::Write, paths_[fd], at, Bytes(p, p + n)});
  }
  int Synced(int fd, int r) {
    if (r == 0) {
      ops.push_back({folders_[fd] ? TDiskOp::TKind::FolderSync : TDiskOp::TKind::Sync,
                     paths_[fd]});
    }
    return r;
  }

 protected:
  bool IsFolder(int fd) const { return folders_.contains(fd) && folders_.at(fd); }

 private:
  std::map<int, std::string> paths_;  // open descriptors
  std::map<int, bool> folders_;       // descriptor of a folder
};

// ---- the disk after a power loss ---------------------------------------------------------------

// How much of what was written since the last sync of a file survives.
enum class TKept { None, All, Some };

void Apply(Bytes& file, const TDiskOp& op) {
  if (op.kind == TDiskOp::TKind::Truncate) {
    file.resize(static_cast<std::size_t>(op.at), 0);
  } else if (op.kind == TDiskOp::TKind::Write) {
    const auto end = static_cast<std::size_t>(op.at) + op.data.size();
    if (file.size() < end) file.resize(end, 0);
    std::copy(op.data.begin(), op.data.end(), file.begin() + op.at);
  }
}

// The files of the folder after the first `cut` operations of the log and a power loss, from the
// files as they were, durable, when the log began.
std::map<std::string, Bytes> DiskAfter(const std::map<std::string, Bytes>& start,
                                       const std::vector<TDiskOp>& ops, std::size_t cut,
                                       TKept kept, std::mt19937& rng) {
  struct TFileState {
    bool exists = false, durableExists = false;  // the name, as seen and as durable
    Bytes durable;                               // the content a sync made durable
    std::vector<const TDiskOp*> pending;         // written or cut since
  };
  std::map<std::string, TFileState> files;
  for (const auto& [path, bytes] : start) files[path] = {true, true, bytes, {}};
  for (std::size_t i = 0; i < cut; ++i) {
    const TDiskOp& op = ops[i];
    switch (op.kind) {
      case TDiskOp::TKind::Create:
        files[op.path].exists = true;
        files[op.path].durable.clear();
        files[op.path].pending.clear();
        break;
      case TDiskOp::TKind::Unlink:
        files[op.path].exists = false;
        break;
      case TDiskOp::TKind::Write:
      case TDiskOp::TKind::Truncate:
        files[op.path].pending.push_back(&op);
        break;
      case TDiskOp::TKind::Sync: {
        TFileState& f = files[op.path];
        for (const TDiskOp* p : f.pending) Apply(f.durable, *p);
        f.pending.clear();
        break;
      }
      case TDiskOp::TKind::FolderSync:
        for (auto& [path, f] : files) {
          if (fs::path(path).parent_path() == fs::path(op.path)) f.durableExists = f.exists;
        }
        break;
    }
  }
  std::map<std::string, Bytes> disk;
  for (auto& [path, f] : files) {
    const bool exists =
        f.exists == f.durableExists ? f.exists : (kept == TKept::All ? f.exists : rng() % 2 == 0);
    if (!exists) continue;
    Bytes bytes = f.durable;
    for (const TDiskOp* p : f.pending) {
      if (kept == TKept::None) break;
      if (kept == TKept::All) {
        Apply(bytes, *p);
      } else if (p->kind == TDiskOp::TKind::Truncate) {
        if (rng() % 2 == 0) Apply(bytes, *p);
      } else {
        // Each block of the write on its own.
        for (std::size_t at = 0; at < p->data.size(); at += kBlock) {
          if (rng() % 2 != 0) continue;
          TDiskOp part{TDiskOp::TKind::Write, p->path, p->at + static_cast<std::int64_t>(at)};
          part.data.assign(p->data.begin() + at,
                           p->data.begin() + std::min(at + kBlock, p->data.size()));
          Apply(bytes, part);
        }
      }
    }
    disk[path] = std::move(bytes);
  }
  return disk;
}

// ---- the state a save holds --------------------------------------------------------------------

constexpr std::uint8_t kType = 3;

Bytes Content(std::uint32_t seed, std::uint32_t length) {
  Bytes b(length);
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Every object of `ids` as the base describes it (and its data when it is live), in one text.
std::string Fingerprint(TQXB_ph& base, const std::set<TObjId>& ids) {
  std::string s;
  for (TObjId id : ids) {
    std::uint8_t type = 0, cls = 0;
    std::int32_t length = 0;
    base.Describe(-1, id, type, cls, length);
    s += ObjIdToText(id) + ":" + std::to_string(type) + "/" + std::to_string(length);
    if (type == kType) {
      Bytes data(static_cast<std::size_t>(length));
      base.ReadObj(-1, id, kType, 0, data.data(), length);
      s.append(data.begin(), data.end());
    }
    s += ";";
  }
  s += "free " + ObjIdToText(base.FreeHead()) + " deleted " + std::to_string(base.DelObjCount());
  return s;
}

// The workload of the failing-sync trials: forty objects of 2 KB made and saved (`first`), then
// each rewritten without a save (`second`).
void SaveThenRewrite(TQXB_ph& base, std::set<TObjId>& ids, std::string& first,
                     std::string& second) {
  const Bytes a(2048, 'A'), b(2048, 'B');
  for (int i = 0; i < 40; ++i) {
    TObjId id = NilObjId;
    ASSERT_TRUE(base.CreateObj(-1, a.data(), kType, 0, 2048, id));
    ids.insert(id);
  }
  ASSERT_TRUE(base.Save());
  first = Fingerprint(base, ids);
  for (TObjId id : ids) ASSERT_TRUE(base.WriteObj(-1, id, kType, 0, 2048, b.data()));
  second = Fingerprint(base, ids);
}

class PowerLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qxb-power-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
    path_ = (dir_ / "run" / "base.qxb").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The files of `disk` written into a fresh folder "crashed"; the copy of the base file, empty
  // when the disk holds none.
  std::string LayOut(const std::map<std::string, Bytes>& disk) {
    const fs::path crashed = dir_ / "crashed";
    fs::remove_all(crashed);
    fs::create_directories(crashed);
    std::string name;
    for (const auto& [path, bytes] : disk) {
      const std::string copy = (crashed / fs::path(path).filename()).string();
      qxtest::WriteFileBytes(copy, bytes);
      if (path == path_) name = copy;
    }
    return name;
  }

  fs::path dir_;
  std::string path_;
};

// A save in the log: the operations it spans, and the state before and after it.
struct TSaveSpan {
  std::size_t from, to;  // [from, to) in the log
  int before, after;     // indexes into the states
};

TEST_F(PowerLossTest, EveryCutBeforeASyncLeavesTheLastSaveOrTheSaveInProgress) {
  {
    TQXB_ph creator(path_, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(path_, "", 1));
  }
  std::map<std::string, Bytes> start;
  start[path_] = qxtest::ReadFileBytes(path_);

  std::set<TObjId> ids;           // every object the workload made
  std::vector<Bytes> savedFiles;  // the base file after each save; [0] is the created base
  std::vector<TSaveSpan> saves;
  TDiskLog log;
  {
    platform::TSysCallsScope scope(log);
    auto base = std::make_unique<TQXB_ph>(path_, DefaultKernelMode);
    ASSERT_TRUE(base->OpenFile());
    std::uint32_t seed = 1;
    auto create = [&](std::uint32_t length) {
      TObjId id = NilObjId;
      const Bytes data = Content(seed++, length);
      ASSERT_TRUE(base->CreateObj(-1, data.data(), kType, 0, static_cast<std::int32_t>(length),
                                  id));
      ids.insert(id);
    };
    auto live = [&] {
      std::vector<TObjId> out;
      for (TObjId id : ids) {
        std::uint8_t type = 0, cls = 0;
        std::int32_t length = 0;
        base->Describe(-1, id, type, cls, length);
        if (type == kType) out.push_back(id);
      }
      return out;
    };
    // After a save the base file holds its state.
    auto save = [&] {
      TSaveSpan span{log.ops.size(), 0, static_cast<int>(savedFiles.size()) - 1, 0};
      ASSERT_TRUE(base->Save());
      span.to = log.ops.size();
      savedFiles.push_back(qxtest::ReadFileBytes(path_));
      span.after = static_cast<int>(savedFiles.size()) - 1;
      saves.push_back(span);
    };
    savedFiles.push_back(start[path_]);
    // 1. Small and large objects in a new base.
    for (int i = 0; i < 40; ++i) create(i % 4 == 0 ? 2048 : 100);
    create(70000);
    save();
    // 2. Rewrites (growing, shrinking) and deletions.
    {
      const auto objs = live();
      for (std::size_t i = 0; i < objs.size(); i += 3) {
        const Bytes data = Content(seed++, i % 2 == 0 ? 3000 : 20);
        ASSERT_TRUE(base->WriteObj(-1, objs[i], kType, 0, static_cast<std::int32_t>(data.size()),
                                   data.data()));
      }
      for (std::size_t i = 1; i < objs.size(); i += 5) {
        ASSERT_TRUE(base->DeleteObj(-1, objs[i], kType, 0));
      }
    }
    save();
    // 3. Growth past the write-out budget: pages go out early, before the save.
    base->SetWriteOutBudget(2);
    for (int i = 0; i < 60; ++i) create(i % 2 == 0 ? 4000 : 300);
    save();
    // 4. An empty save.
    save();
    // 5. Changes written out early, then rolled back; then a change saved.
    for (int i = 0; i < 30; ++i) create(3000);
    ASSERT_TRUE(base->RestoreFromUndo());
    create(500);
    save();
    // 6. Changes written out early, then a close without a save; the next open rolls back.
    for (int i = 0; i < 30; ++i) create(3000);
    for (TObjId id : live()) {
      if (id % 7 == 0) {
        ASSERT_TRUE(base->DeleteObj(-1, id, kType, 0));
      }
    }
    base->CloseFile();
    base = std::make_unique<TQXB_ph>(path_, DefaultKernelMode);
    ASSERT_TRUE(base->OpenFile());
    // 7. A last session of rewrites.
    base->SetWriteOutBudget(3);
    for (TObjId id : live()) {
      const Bytes data = Content(seed++, 1500);
      ASSERT_TRUE(base->WriteObj(-1, id, kType, 0, 1500, data.data()));
    }
    save();
    base->CloseFile();
  }

  // The states of the saves, over every object the workload made.
  std::vector<std::string> kept;
  for (const Bytes& file : savedFiles) {
    const std::string copy = (dir_ / "state.qxb").string();
    qxtest::WriteFileBytes(copy, file);
    TQXB_ph saved(copy, DefaultKernelMode | bmReadOnly);
    ASSERT_TRUE(saved.OpenFile());
    kept.push_back(Fingerprint(saved, ids));
  }
  ASSERT_NE(kept[1], kept[2]);

  // Cuts before every sync, truncation and deletion, and at the end of the log.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < log.ops.size(); ++i) {
    const auto kind = log.ops[i].kind;
    if (kind != TDiskOp::TKind::Write && kind != TDiskOp::TKind::Create) cuts.push_back(i);
  }
  cuts.push_back(log.ops.size());
  ASSERT_GT(cuts.size(), 20u);
  auto describe = [&](std::size_t upTo) {
    std::string s;
    for (std::size_t i = 0; i < upTo && i < log.ops.size(); ++i) {
      const TDiskOp& op = log.ops[i];
      s += std::to_string(i) + ":" + std::to_string(static_cast<int>(op.kind)) + " " +
           fs::path(op.path).filename().string() + " @" + std::to_string(op.at) + "+" +
           std::to_string(op.data.size()) + "\n";
    }
    return s;
  };

  int trials = 0;
  for (std::size_t cut : cuts) {
    // The states the base may hold: the last completed save, or the one in progress.
    std::vector<int> allowed;
    int last = 0;
    for (const TSaveSpan& s : saves) {
      if (s.to <= cut) last = s.after;
      if (s.from < cut && cut < s.to) allowed.push_back(s.after);
    }
    allowed.push_back(last);
    for (TKept keep : {TKept::None, TKept::All, TKept::Some, TKept::Some}) {
      std::mt19937 rng(static_cast<std::uint32_t>(cut * 4 + trials));
      const auto disk = DiskAfter(start, log.ops, cut, keep, rng);
      const std::string name = LayOut(disk);
      const std::string where = "cut before op " + std::to_string(cut) + " of " +
                                std::to_string(log.ops.size()) + ", kept " +
                                std::to_string(static_cast<int>(keep));
      ASSERT_FALSE(name.empty()) << where;
      auto isAllowed = [&](const std::string& found) {
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](int s) { return kept[static_cast<std::size_t>(s)] == found; });
      };
      // A reader first: it recovers on copies of its own, whatever part of a page the loss left
      // at the file's end, and changes neither file.
      {
        const Bytes before = qxtest::ReadFileBytes(name);
        TQXB_ph reader(name, DefaultKernelMode | bmReadOnly);
        ASSERT_TRUE(reader.OpenFile()) << where << ", read-only, error " << reader.LastErrNo()
                                       << ", size " << before.size() << "\n"
                                       << describe(cut + 1);
        EXPECT_TRUE(isAllowed(Fingerprint(reader, ids))) << where << ", read-only";
        reader.CloseFile();
        EXPECT_EQ(qxtest::ReadFileBytes(name), before) << where << ", read-only";
      }
      TQXB_ph base(name, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile()) << where << "\n" << describe(cut + 1);
      EXPECT_TRUE(isAllowed(Fingerprint(base, ids))) << where;
      EXPECT_TRUE(base.CheckInvariants()) << where;
      // The base goes on: a new object saved and read back after a reopen.
      TObjId id = NilObjId;
      const Bytes data = Content(999, 2500);
      ASSERT_TRUE(base.CreateObj(-1, data.data(), kType, 0, 2500, id)) << where;
      ASSERT_TRUE(base.Save()) << where;
      base.CloseFile();
      TQXB_ph again(name, DefaultKernelMode);
      ASSERT_TRUE(again.OpenFile()) << where;
      Bytes back(2500);
      ASSERT_TRUE(again.ReadObj(-1, id, kType, 0, back.data(), 2500)) << where;
      EXPECT_EQ(back, data) << where;
      ++trials;
    }
  }
  EXPECT_GT(trials, 80);
}

// A log whose chosen data syncs fail with an errno, leaving what they were to make durable as
// unsynced as it was: a power loss may keep it or not.
class TFailingSyncLog : public TDiskLog {
 public:
  std::set<int> failing;    // data syncs that fail, counted from 1
  int error = EIO;          // the errno they fail with
  int syncs = 0;            // data syncs asked for so far
  std::size_t failedAt = 0;  // the log's length at the first failure, 0: none yet
  bool failFolderSyncs = false;  // every sync of a folder fails too
  int FDataSync(int fd) override {
    if (failing.contains(++syncs)) {
      if (failedAt == 0) failedAt = ops.size();
      errno = error;
      return -1;
    }
    return TDiskLog::FDataSync(fd);
  }
  int FSync(int fd) override {
    if (failFolderSyncs && IsFolder(fd)) {
      errno = error;
      return -1;
    }
    return TDiskLog::FSync(fd);
  }
};

// A save whose last sync fails (the one that makes the next generation's header durable) answers
// false; from then on, whatever a power loss keeps of the unsynced writes, and with no power loss
// at all, the base opens at the last save that answered true. When the sync that writes the
// header back fails as well, the undo file goes, and the save answers true: the base holds it.
// When every sync of the folder fails too, that removal is not durable (a power loss may undo it,
// and the base is then either save): the save answers false. Tried again once the folder syncs,
// it answers true, and from then on the base is the new save whatever a power loss keeps.
TEST_F(PowerLossTest, AFailedLastSyncOfASaveLeavesTheLastGoodSave) {
  struct Case {
    const char* what;
    std::set<int> failing;  // data syncs of the second save that fail
    int error;
    bool failFolder;  // the folder's syncs fail as well
    bool answer;      // what the save answers
    bool known;       // a power loss after the answer leaves the state answered
  } cases[] = {
      // A save's data syncs: the images, the commit record, the base, the next header (the last
      // one), the header written back.
      {"EIO", {4}, EIO, false, false, true},
      {"ENOSPC", {4}, ENOSPC, false, false, true},
      {"EIO, and again writing the header back", {4, 5}, EIO, false, true, true},
      {"EIO writing the header back and syncing the folder", {4, 5}, EIO, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "run");
    fs::create_directories(dir_ / "run");
    {
      TQXB_ph creator(path_, DefaultKernelMode);
      ASSERT_TRUE(creator.CreateBase(path_, "", 1));
    }
    std::map<std::string, Bytes> start;
    start[path_] = qxtest::ReadFileBytes(path_);
    std::set<TObjId> ids;
    std::string first;   // the state of the save that answered true
    std::string second;  // the state the failing save was to make
    std::size_t answeredAt = 0;  // the log's length when the save answered
    TFailingSyncLog log;
    {
      platform::TSysCallsScope scope(log);
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      SaveThenRewrite(base, ids, first, second);
      if (HasFatalFailure()) return;
      log.error = c.error;
      for (int n : c.failing) log.failing.insert(log.syncs + n);
      log.failFolderSyncs = c.failFolder;
      ASSERT_EQ(base.Save(), c.answer);
      answeredAt = log.ops.size();
      ASSERT_NE(log.failedAt, 0u);
      base.CloseFile();
    }
    const std::string answered = c.answer ? second : first;
    auto isAnswered = [&](const std::string& found) {
      return c.known ? found == answered : found == first || found == second;
    };
    // No power loss: the files as they are.
    {
      TQXB_ph base(path_, DefaultKernelMode | bmReadOnly);
      ASSERT_TRUE(base.OpenFile());
      EXPECT_TRUE(isAnswered(Fingerprint(base, ids))) << "read-only, no power loss";
    }
    // Power losses from the failed sync on: before the save answers, it may or may not hold;
    // once it has answered, the base is what it answered.
    std::vector<std::size_t> cuts;
    for (std::size_t i = log.failedAt; i < log.ops.size(); ++i) {
      const auto kind = log.ops[i].kind;
      if (kind != TDiskOp::TKind::Write && kind != TDiskOp::TKind::Create) cuts.push_back(i);
    }
    cuts.push_back(log.ops.size());
    int trial = 0;
    for (std::size_t cut : cuts) {
      for (TKept keep : {TKept::None, TKept::All, TKept::Some, TKept::Some}) {
        std::mt19937 rng(static_cast<std::uint32_t>(++trial));
        const auto disk = DiskAfter(start, log.ops, cut, keep, rng);
        const std::string name = LayOut(disk);
        const std::string where = "cut before op " + std::to_string(cut) + " of " +
                                  std::to_string(log.ops.size()) + ", kept " +
                                  std::to_string(static_cast<int>(keep));
        ASSERT_FALSE(name.empty()) << where;
        TQXB_ph base(name, DefaultKernelMode);
        ASSERT_TRUE(base.OpenFile()) << where;
        const std::string found = Fingerprint(base, ids);
        if (cut < answeredAt || !c.known) {
          EXPECT_TRUE(found == first || found == second) << where;
        } else {
          EXPECT_TRUE(found == answered) << where;
        }
        EXPECT_TRUE(base.CheckInvariants()) << where;
      }
    }
    // And with no power loss, the writable open.
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    EXPECT_TRUE(isAnswered(Fingerprint(base, ids))) << "no power loss";
  }
}

// The save whose undo file went while no sync of the folder held answers false; the base takes no
// change until a save tried again makes a fresh undo file durable under the name. Once the folder
// syncs, that save answers true, and every power loss after it leaves the new save.
TEST_F(PowerLossTest, ASaveThatCouldNotSyncTheFolderHoldsOnceSavedAgain) {
  {
    TQXB_ph creator(path_, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(path_, "", 1));
  }
  std::map<std::string, Bytes> start;
  start[path_] = qxtest::ReadFileBytes(path_);
  std::set<TObjId> ids;
  std::string second;
  TFailingSyncLog log;
  std::size_t answeredAt = 0;
  {
    platform::TSysCallsScope scope(log);
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    std::string first;
    SaveThenRewrite(base, ids, first, second);
    if (HasFatalFailure()) return;
    const Bytes b(2048, 'B');
    log.failing.insert(log.syncs + 4);
    log.failing.insert(log.syncs + 5);
    log.failFolderSyncs = true;
    ASSERT_FALSE(base.Save());
    const TObjId any = *ids.begin();
    EXPECT_NE(qxtest::ErrorOf([&] { base.WriteObj(-1, any, kType, 0, 2048, b.data()); }), 0);
    EXPECT_FALSE(base.Save()) << "the folder still takes no sync";
    log.failFolderSyncs = false;
    EXPECT_TRUE(base.Save());
    answeredAt = log.ops.size();
    EXPECT_EQ(Fingerprint(base, ids), second);
    base.CloseFile();
  }
  int trial = 0;
  for (TKept keep : {TKept::None, TKept::All, TKept::Some, TKept::Some}) {
    std::mt19937 rng(static_cast<std::uint32_t>(++trial));
    const auto disk = DiskAfter(start, log.ops, answeredAt, keep, rng);
    const std::string name = LayOut(disk);
    ASSERT_FALSE(name.empty());
    TQXB_ph base(name, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    EXPECT_EQ(Fingerprint(base, ids), second) << "kept " << static_cast<int>(keep);
  }
}

}  // namespace
