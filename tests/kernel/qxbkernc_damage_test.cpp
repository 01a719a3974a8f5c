// Damaged bases: a valid small base (objects of one cell, of several cells and of the long form,
// kept deleted heads, holes in the free list) and a crash state of it with its undo file are
// mutated at random (root cell, chains, free list, page headers, file size, undo images) and then
// opened and walked: every cell of every page described and read, the free list checked, objects
// created, rewritten and deleted, the base saved and reopened. Kernel errors or a failed open are
// the only allowed outcomes: never a crash, a hang or another exception.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/ui_hook.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::CellOffset;
using qxtest::ErrorOf;
using qxtest::Pattern;

// ---- the valid bases the mutations start from -------------------------------------------------

struct TOrigin {
  Bytes saved;        // a saved base, no undo file
  Bytes crashed;      // the same base with unsaved changes ...
  Bytes crashedUndo;  // ... and its undo file
};

TObjId Create(TQXB_ph& base, std::size_t length, std::uint8_t type, std::uint8_t cls,
              std::uint8_t seed) {
  TObjId id = NilObjId;
  Bytes data = Pattern(length, seed);
  EXPECT_TRUE(base.CreateObj(-1, data.data(), type, cls, static_cast<std::int32_t>(length), id));
  return id;
}

const TOrigin& Origin() {
  static const TOrigin origin = [] {
    TOrigin o;
    qxtest::TTempDir dir;
    const std::string path = dir.File("origin.qxb");
    const std::string crashed = dir.File("crashed.qxb");
    TQXB_ph base(path, DefaultKernelMode);
    EXPECT_TRUE(base.CreateBase(path, "", 1));
    EXPECT_TRUE(base.OpenFile());
    static constexpr std::uint8_t kTypes[] = {3, 9, 19, 20, 5};
    std::vector<TObjId> ids;
    for (int i = 0; i < 80; ++i) {
      static constexpr std::size_t kLengths[] = {1, 16, 17, 35, 36, 120, 700, 5};
      std::uint8_t type = kTypes[i % 5];
      std::uint8_t cls = type == otUserObject ? static_cast<std::uint8_t>(1 + i % 7) : 0;
      ids.push_back(Create(base, kLengths[i % 8] + i, type, cls, static_cast<std::uint8_t>(i)));
    }
    Create(base, 70000, 3, 0, 9);  // the long form, over three pages
    for (std::size_t i = 0; i < ids.size(); i += 7) {
      std::uint8_t type = kTypes[i % 5];
      std::uint8_t cls = type == otUserObject ? static_cast<std::uint8_t>(1 + i % 7) : 0;
      // Every other deletion keeps its head, the rest leave holes in the free list.
      base.SetMode(i % 2 == 0 ? DefaultKernelMode : DefaultKernelMode & ~bmKeepDeleted);
      EXPECT_TRUE(base.DeleteObj(-1, ids[i], type, cls));
    }
    base.SetMode(DefaultKernelMode);
    EXPECT_TRUE(base.Save());
    o.saved = qxtest::ReadFileBytes(path);
    // Unsaved changes with their page images: the state a crash leaves.
    EXPECT_TRUE(base.WriteObj(-1, ids[1], 9, 2, 300, Pattern(300, 3).data()));
    EXPECT_TRUE(base.DeleteObj(-1, ids[3], 20, 0));
    Create(base, 20000, 5, 0, 4);
    o.crashed = qxtest::ReadFileBytes(path);
    o.crashedUndo = qxtest::ReadFileBytes(UndoFileName(path));
    return o;
  }();
  return origin;
}

// ---- mutations ----------------------------------------------------------------------------------

// An id that is likely to mean something in a base of `pages` pages: mostly valid, sometimes just
// outside, sometimes nil or with a nil page half.
std::uint32_t PlausibleId(std::mt19937_64& rng, std::uint32_t pages) {
  switch (rng() % 8) {
    case 0:
      return 0;
    case 1:
      return MakeObjId(0, 1 + rng() % CellsPerPage);
    case 2:
      return MakeObjId(1 + rng() % (pages + 2), rng() % (CellsPerPage + 2));
    case 3:
      return static_cast<std::uint32_t>(rng());
    default:
      return MakeObjId(1 + rng() % pages, 1 + rng() % CellsPerPage);
  }
}

void PutId(Bytes& b, std::size_t at, std::uint32_t id) {
  if (at + 4 <= b.size()) qxtest::PutLe(b, at, id, 4);
}

// One random change of the base file's bytes.
void MutateBase(Bytes& f, std::mt19937_64& rng) {
  const std::uint32_t pages =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(f.size() / PageSize));
  auto anyCell = [&] { return CellOffset(1 + rng() % pages, 1 + rng() % CellsPerPage); };
  std::size_t at;
  switch (rng() % 10) {
    case 0:  // a field of the root cell
      at = CellOffset(1, 1);
      switch (rng() % 4) {
        case 0:
          PutId(f, at + 0, PlausibleId(rng, pages));
          break;  // SysObjId
        case 1:
          PutId(f, at + 6, PlausibleId(rng, pages));
          break;  // FreeHead
        case 2:
          f[at + 5] = static_cast<std::uint8_t>(rng());
          break;  // type
        default:
          f[at + rng() % CellSize] = static_cast<std::uint8_t>(rng());
          break;
      }
      break;
    case 1:
    case 2:  // the Next id of some cell: cut, cross-linked, looped
      PutId(f, anyCell(), PlausibleId(rng, pages));
      break;
    case 3:  // flags of some cell
      f[anyCell() + 4] = std::array<std::uint8_t, 5>{0, 1, cfLongLength, 0x81,
                                                     static_cast<std::uint8_t>(rng())}[rng() % 5];
      break;
    case 4:  // type byte of some cell, marks included
      f[anyCell() + 5] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : rng() % 24);
      break;
    case 5:  // the length of some cell, short or long form
      at = anyCell();
      if (rng() % 2 == 0) {
        qxtest::PutLe(f, at + 7, rng() % 70000, 2);
      } else {
        f[at + 4] = cfLongLength;
        qxtest::PutLe(f, at + 7, rng() % 3 == 0 ? rng() : rng() % 200000, 4);
      }
      break;
    case 6:  // a free link
      PutId(f, anyCell() + 6, PlausibleId(rng, pages));
      break;
    case 7:  // the page header: number, flags, reserved bytes
      at = (rng() % pages) * PageSize + rng() % PageHeaderSize;
      f[at] = static_cast<std::uint8_t>(rng());
      break;
    case 8:  // a few random bytes anywhere
      at = rng() % f.size();
      for (std::uint64_t n = 1 + rng() % 8; n > 0 && at < f.size(); --n) {
        f[at++] = static_cast<std::uint8_t>(rng());
      }
      break;
    default:  // the file size, rarely
      if (rng() % 4 == 0) {
        f.resize(rng() % 2 == 0 ? rng() % f.size() : f.size() + 1 + rng() % 100);
      } else {
        f[rng() % f.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
      break;
  }
}

// One random change of an undo file: its bytes, its length, the page number of an image.
void MutateUndo(Bytes& u, std::uint32_t pages, std::mt19937_64& rng) {
  if (u.empty()) return;
  const std::size_t images = std::max<std::size_t>(1, u.size() / PageSize);
  switch (rng() % 4) {
    case 0: {  // the page number of an image: 0, beyond the base, far beyond
      std::size_t at = (rng() % images) * PageSize;
      // Far beyond grows the base at recovery; the largest numbers are refused (52).
      std::uint32_t page = static_cast<std::uint32_t>(rng() % (pages + 4));
      if (rng() % 3 == 0) page = static_cast<std::uint32_t>(rng() % 2048);
      if (rng() % 16 == 0) page = 65535;
      if (at + 2 <= u.size()) qxtest::PutLe(u, at, page, 2);
      break;
    }
    case 1:  // cut anywhere
      u.resize(rng() % u.size());
      break;
    case 2:  // bytes inside an image: a damaged page comes back
      for (int n = 0; n < 8; ++n) u[rng() % u.size()] = static_cast<std::uint8_t>(rng());
      break;
    default:  // a cell of an image cross-linked
      PutId(u, (rng() % images) * PageSize + 18 + (rng() % CellsPerPage) * CellSize,
            PlausibleId(rng, pages));
      break;
  }
}

// ---- the walk -----------------------------------------------------------------------------------

std::uint64_t currentSeed = 0;  // for the watchdog's message

void Watchdog(int) {
  char text[96];
  int n = std::snprintf(text, sizeof text, "damaged base, seed %llu: hung\n",
                        static_cast<unsigned long long>(currentSeed));
  if (n > 0 && ::write(2, text, static_cast<std::size_t>(n)) < 0) ::_exit(4);
  ::_exit(3);
}

// Runs `f`; kernel errors are expected, anything else thrown is a fault.
template <class F>
void Expect(const char* what, std::uint64_t seed, F f) {
  try {
    f();
  } catch (const QXB_Error&) {
  } catch (const TqxbExtObjException&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "seed " << seed << ", " << what << ": " << e.what();
  } catch (...) {
    ADD_FAILURE() << "seed " << seed << ", " << what << ": unknown exception";
  }
}

// Pages walked cell by cell; a recovery may have grown the base far beyond what was written.
constexpr std::uint32_t kWalkPages = 8;
constexpr std::int32_t kReadLimit = 1 << 20;

// Describes every cell of the first pages and reads every head; answers the heads found.
std::vector<std::pair<TObjId, std::uint8_t>> WalkCells(TQXB_ph& base, std::uint64_t seed) {
  std::vector<std::pair<TObjId, std::uint8_t>> heads;
  std::vector<std::uint8_t> buffer;
  const std::uint32_t pages = std::min(base.PageCount() + 1, kWalkPages);
  for (std::uint32_t p = 1; p <= pages; ++p) {
    for (std::uint32_t c = 0; c <= CellsPerPage + 1; ++c) {
      const TObjId id = MakeObjId(p, c);
      std::uint8_t type = 0, cls = 0;
      std::int32_t length = 0;
      Expect("describe", seed, [&] { base.Describe(-1, id, type, cls, length); });
      EXPECT_GE(length, 0) << "seed " << seed << ", describe " << ObjIdToText(id);
      if (type == 0 || type == otInvalid) continue;
      if (type >= 3) heads.emplace_back(id, type);
      if (type == otFree && c % 50 != 0) continue;  // free cells are read now and then
      buffer.assign(static_cast<std::size_t>(std::clamp(length, 0, kReadLimit)) + 1, 0);
      Expect("read", seed, [&] {
        base.ReadObj(-1, id, type, cls, buffer.data(), static_cast<std::int32_t>(buffer.size()));
      });
      if (c % 5 == 0) {  // through another type and class, and a short read
        Expect("read as another type", seed, [&] { base.ReadObj(-1, id, 9, 3, buffer.data(), 4); });
      }
    }
  }
  return heads;
}

void WalkBase(const std::string& path, std::uint32_t mode, std::uint64_t seed,
              std::mt19937_64& rng) {
  TQXB_ph base(path, mode);
  if (!base.OpenFile()) return;  // a refused open is a good answer
  base.SetClassTable(qxtest::MakeClassTable({{2, {1}}, {5, {3, 1}}}));
  auto heads = WalkCells(base, seed);
  Expect("check free list", seed, [&] { base.CheckFreeList(); });
  base.CheckInvariants();
  // Changes: some fail on the damage, none may crash.
  for (int i = 0; i < 30; ++i) {
    const std::size_t length = rng() % 8 == 0 ? 66000 + rng() % 2000 : rng() % 900;
    Bytes data = Pattern(length, static_cast<std::uint8_t>(i));
    // Mostly a head with its own type; sometimes any cell (free, root, continuation) or a type
    // the kernel gives meaning to.
    TObjId picked = RootObjId;
    std::uint8_t type = 3;
    if (!heads.empty()) std::tie(picked, type) = heads[rng() % heads.size()];
    if (rng() % 6 == 0) picked = MakeObjId(1 + rng() % base.PageCount(), 1 + rng() % CellsPerPage);
    if (rng() % 6 == 0)
      type = std::array<std::uint8_t, 4>{otFree, otDeleted, otSystem, 0}[rng() % 4];
    switch (rng() % 5) {
      case 0:
        Expect("create", seed, [&] {
          TObjId id;
          base.CreateObj(-1, data.data(), 3, 0, static_cast<std::int32_t>(length), id);
        });
        break;
      case 1:
        Expect("write", seed, [&] {
          base.WriteObj(-1, picked, type, 0, static_cast<std::int32_t>(length), data.data());
        });
        break;
      case 2:
        Expect("delete", seed, [&] { base.DeleteObj(-1, picked, type, 0); });
        break;
      case 3:
        Expect("class byte", seed, [&] { base.ChangeUserDescr(-1, picked, 4); });
        break;
      default:
        Expect("marks", seed, [&] {
          base.MarkObj(-1, picked, 0x20);
          base.IsMarked(-1, picked, 0x60);
          base.UnMarkObj(-1, picked, 0x20);
        });
        break;
    }
  }
  Expect("free list after changes", seed, [&] { base.CheckFreeList(); });
  base.Save();
  if (rng() % 4 == 0) base.RestoreFromUndo();
  base.CloseFile();
  if (base.OpenFile()) WalkCells(base, seed);
}

void RunDamaged(std::uint64_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  currentSeed = seed;
  ::alarm(60);
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 5);
  const TOrigin& origin = Origin();
  qxtest::TTempDir dir;
  const std::string path = dir.File("damaged.qxb");
  const bool withUndo = rng() % 3 == 0;
  Bytes f = withUndo ? origin.crashed : origin.saved;
  Bytes undo = origin.crashedUndo;
  const int mutations = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < mutations; ++i) {
    if (withUndo && rng() % 3 == 0) {
      MutateUndo(undo, static_cast<std::uint32_t>(origin.saved.size() / PageSize), rng);
    } else {
      MutateBase(f, rng);
    }
  }
  qxtest::WriteFileBytes(path, f);
  if (withUndo) qxtest::WriteFileBytes(UndoFileName(path), undo);
  // Mostly the normal mode; sometimes without keeping deleted heads, in system mode (which
  // offers to empty a broken free list) or read-only.
  static constexpr std::uint32_t kModes[] = {
      DefaultKernelMode, DefaultKernelMode, DefaultKernelMode & ~bmKeepDeleted,
      DefaultKernelMode | bmSystem, DefaultKernelMode | bmReadOnly};
  const std::uint32_t mode = kModes[rng() % std::size(kModes)];
  WalkBase(path, mode, seed, rng);
  ::alarm(0);
}

class DamagedBases : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    previousHook_ = platform::SetMessageBoxHook(
        [this](const std::string&, const std::string&, platform::TMsgButtons, platform::TMsgIcon) {
          return ++boxes_ % 2 == 0 ? platform::TMsgAnswer::Ok : platform::TMsgAnswer::Cancel;
        });
    previousAlarm_ = ::signal(SIGALRM, Watchdog);
  }
  void TearDown() override {
    ::signal(SIGALRM, previousAlarm_);
    platform::SetMessageBoxHook(previousHook_);
  }

  platform::TMessageBoxHook previousHook_;
  sighandler_t previousAlarm_ = SIG_DFL;
  int boxes_ = 0;  // boxes answered: OK and Cancel by turns
};

constexpr int kSeedsPerShard = 100;

TEST_P(DamagedBases, GiveKernelErrorsOnly) {
  for (int i = 0; i < kSeedsPerShard; ++i) {
    RunDamaged(static_cast<std::uint64_t>(GetParam()) * kSeedsPerShard + i);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedBases, testing::Range(0, 4));

}  // namespace

// A deletion asked for with the free type passes the type test of a free cell or of the root:
// it must still be refused, or the free list (or the root) would be turned into a deleted head.
TEST(DamageByRequest, FreeCellsAndTheRootAreNeverDeleted) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("base.qxb");
  struct Case {
    const char* what;
    std::uint32_t mode;
    TObjId id;
  } cases[] = {
      {"free cell, keeping deleted heads", DefaultKernelMode, MakeObjId(1, 4)},
      {"free cell", DefaultKernelMode & ~bmKeepDeleted, MakeObjId(1, 4)},
      {"free cell inside the list", DefaultKernelMode, MakeObjId(1, 700)},
      {"the root, keeping deleted heads", DefaultKernelMode, RootObjId},
      {"the root", DefaultKernelMode & ~bmKeepDeleted, RootObjId},
  };
  for (const Case& c : cases) {
    TQXB_ph creator(path, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(path, "", 1));
    TQXB_ph base(path, c.mode);
    ASSERT_TRUE(base.OpenFile());
    const Bytes before = qxtest::ReadFileBytes(path);
    qxtest::TStubUser* user = nullptr;
    {
      auto stub = std::make_unique<qxtest::TStubUser>(7);
      stub->recording = true;
      user = stub.get();
      base.AddUser(std::move(stub));
    }
    for (int u : {-1, 7}) {
      EXPECT_EQ(ErrorOf([&] { base.DeleteObj(u, c.id, otFree, 0); }), ErrAccessDenied)
          << c.what << ", user " << u;
    }
    EXPECT_TRUE(user->records.empty()) << c.what;
    EXPECT_TRUE(base.CheckInvariants()) << c.what;
    EXPECT_EQ(base.DelObjCount(), 0) << c.what;
    EXPECT_EQ(qxtest::ReadFileBytes(path), before) << c.what;
    TObjId id;
    ASSERT_TRUE(base.CreateObj(-1, Pattern(4).data(), 3, 0, 4, id)) << c.what;
    EXPECT_EQ(id, MakeObjId(1, 4)) << c.what;
    ASSERT_TRUE(base.Save()) << c.what;
    base.CloseFile();
    EXPECT_TRUE(base.OpenFile()) << c.what;
  }
}

// A damaged image of a committed group: saves interrupted after early write-outs leave an undo
// file of several groups of page images, each made durable before its commit record is written,
// and the commit record durable before the next group is written. One byte changed in an image of
// any committed group, the last one too (or in a commit record's fields it checks), can only be
// damage: every open is refused, both files stay as they are, and one message names both. Only
// images after the last commit record, which a cut append leaves, are passed over.
TEST(DamagedUndoImage, OfAnyCommittedGroupRefusesTheOpen) {
  qxtest::TTempDir dir;
  const std::string live = dir.File("live.qxb");
  Bytes crashedBase, crashedUndo;
  std::vector<TObjId> ids;
  {
    TQXB_ph base(live, DefaultKernelMode);
    ASSERT_TRUE(base.CreateBase(live, "", 1));
    ASSERT_TRUE(base.OpenFile());
    const Bytes a(8000, 'A'), b(8000, 'B');
    for (int i = 0; i < 24; ++i) {  // about six pages
      TObjId id = NilObjId;
      ASSERT_TRUE(base.CreateObj(-1, a.data(), 3, 0, 8000, id));
      ids.push_back(id);
    }
    ASSERT_TRUE(base.Save());
    base.SetWriteOutBudget(1);  // each page changed is written out early, in a group of its own
    for (TObjId id : ids) ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, 8000, b.data()));
    // The process ends without a save or a close, as a crash would.
    crashedBase = qxtest::ReadFileBytes(live);
    crashedUndo = qxtest::ReadFileBytes(UndoFileName(live));
  }
  // The slots of the undo file: images and commit records, in groups.
  std::vector<std::size_t> commits, images;
  for (std::size_t slot = 1; slot < crashedUndo.size() / PageSize; ++slot) {
    const std::size_t at = slot * PageSize;
    const bool commit =
        crashedUndo[at] == 0 && crashedUndo[at + 1] == 0 &&
        qxtest::GetLe32(crashedUndo, at + 8) == static_cast<std::uint32_t>(kUndoCommitMagic);
    if (commit) {
      commits.push_back(slot);
    } else {
      images.push_back(slot);
    }
  }
  ASSERT_GE(commits.size(), 3u);
  ASSERT_GE(images.size(), 3u);
  auto readsAll = [&](TQXB_ph& base, char letter) {
    for (TObjId id : ids) {
      Bytes data(8000);
      if (!base.ReadObj(-1, id, 3, 0, data.data(), 8000) || data != Bytes(8000, letter)) {
        return false;
      }
    }
    return true;
  };
  std::vector<std::string> boxes;
  platform::TMessageBoxHook previous = platform::SetMessageBoxHook(
      [&](const std::string& text, const std::string&, platform::TMsgButtons, platform::TMsgIcon) {
        boxes.push_back(text);
        return platform::TMsgAnswer::Ok;
      });
  struct Case {
    std::string what;
    std::size_t at;  // the byte changed
    bool refused;    // the open is refused
  };
  std::vector<Case> cases;
  // Every image before the last commit record is committed.
  for (std::size_t k = 0; k < images.size(); ++k) {
    const bool beforeLast = images[k] < commits.back();
    for (std::size_t offset : {std::size_t{2}, std::size_t{5000}, std::size_t{PageSize - 1}}) {
      cases.push_back(
          {"image slot " + std::to_string(images[k]) + " byte " + std::to_string(offset),
           images[k] * PageSize + offset, beforeLast});
    }
  }
  // A commit record's count of slots before it, and its chained checksum: its own checksum then
  // fails, so it reads as an image, and the next commit record's chain differs.
  cases.push_back({"first commit record's chain", commits.front() * PageSize + 33, true});
  // Any field of any commit record: its page bytes, its magic (it then shows no commit record at
  // all), the generation, the slots before it, the pages of the save, the chain, the checksum.
  // The pages of its group are in the base: taking its images for a group not yet committed
  // would open a state no save made.
  for (std::size_t k = 0; k < commits.size(); ++k) {
    for (std::size_t offset : {0, 8, 12, 16, 24, 28, 32, 40}) {
      cases.push_back({"commit record " + std::to_string(k) + " of " +
                           std::to_string(commits.size()) + " byte " + std::to_string(offset),
                       commits[k] * PageSize + offset, true});
    }
  }
  for (const Case& c : cases) {
    const std::string path = dir.File("crashed.qxb");
    Bytes undo = crashedUndo;
    undo[c.at] ^= 0x21;
    qxtest::WriteFileBytes(path, crashedBase);
    qxtest::WriteFileBytes(UndoFileName(path), undo);
    for (std::uint32_t mode : {DefaultKernelMode, DefaultKernelMode | bmReadOnly}) {
      boxes.clear();
      TQXB_ph base(path, mode);
      const bool opened = base.OpenFile();
      EXPECT_EQ(opened, !c.refused) << c.what << ", mode " << mode;
      if (opened) {
        EXPECT_TRUE(base.CheckInvariants()) << c.what;
        continue;  // the last group: a writable open recovers; checked below for a sound file
      }
      EXPECT_EQ(qxtest::ReadFileBytes(path), crashedBase) << c.what << ", mode " << mode;
      EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(path)), undo) << c.what << ", mode " << mode;
      ASSERT_EQ(boxes.size(), 1u) << c.what << ", mode " << mode;
      EXPECT_NE(boxes[0].find(path), std::string::npos) << boxes[0];
      EXPECT_NE(boxes[0].find(UndoFileName(path)), std::string::npos) << boxes[0];
      EXPECT_NE(boxes[0].find("damaged"), std::string::npos) << boxes[0];
    }
  }
  platform::SetMessageBoxHook(std::move(previous));
  // The undo file as the crash left it rolls the base back to the save.
  const std::string path = dir.File("sound.qxb");
  qxtest::WriteFileBytes(path, crashedBase);
  qxtest::WriteFileBytes(UndoFileName(path), crashedUndo);
  TQXB_ph base(path, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_TRUE(readsAll(base, 'A'));
}

// A head whose long length was changed past 2^31 - 1 (or to any length beyond the file): Describe
// answers a length no larger than the file's cells could hold, never a negative one.
TEST(DamagedHead, DescribeAnswersNoNegativeLength) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("head.qxb");
  TObjId id = NilObjId;
  {
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.CreateBase(path, "", 1));
    ASSERT_TRUE(base.OpenFile());
    id = Create(base, 70000, 3, 0, 1);  // the long form: u32 length at 7-10
    ASSERT_TRUE(base.Save());
  }
  const Bytes saved = qxtest::ReadFileBytes(path);
  const std::size_t at = CellOffset(PageOfId(id), CellOfId(id));
  ASSERT_EQ(saved[at + 4], cfLongLength);
  for (std::uint32_t stored : {0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u, 0x7FFFFFFFu, 0x40000000u}) {
    Bytes damaged = saved;
    qxtest::PutLe(damaged, at + 7, stored, 4);
    qxtest::WriteFileBytes(path, damaged);
    TQXB_ph base(path, DefaultKernelMode | bmReadOnly);
    ASSERT_TRUE(base.OpenFile()) << stored;
    std::uint8_t type = 0, cls = 0;
    std::int32_t length = -1;
    base.Describe(-1, id, type, cls, length);
    EXPECT_EQ(type, 3) << stored;
    EXPECT_GE(length, 0) << stored;
    EXPECT_LE(static_cast<std::int64_t>(length),
              static_cast<std::int64_t>(base.PageCount()) * CellsPerPage * 19)
        << stored;
  }
}

// A damaged undo-file header: after two saves, the undo file holds the first save's page images,
// voided in place by the header the second save wrote. A header that no longer reads back (its
// magic, its checksum, its first sector gone, a page number in its first bytes) must never let
// those images back into the base: every open is refused, both files stay as they are, and a
// message names both. Without the undo file the base holds the second save.
TEST(DamagedUndoHeader, RefusesTheOpenAndKeepsBothFiles) {
  qxtest::TTempDir dir;
  const std::string live = dir.File("live.qxb");
  Bytes crashedBase, crashedUndo;
  std::vector<TObjId> ids;
  {
    TQXB_ph base(live, DefaultKernelMode);
    ASSERT_TRUE(base.CreateBase(live, "", 1));
    ASSERT_TRUE(base.OpenFile());
    const Bytes a(2048, 'A'), b(2048, 'B');
    for (int i = 0; i < 40; ++i) {
      TObjId id = NilObjId;
      ASSERT_TRUE(base.CreateObj(-1, a.data(), 3, 0, 2048, id));
      ids.push_back(id);
    }
    ASSERT_TRUE(base.Save());
    for (TObjId id : ids) ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, 2048, b.data()));
    ASSERT_TRUE(base.Save());
    // The process ends without a close, as a crash would.
    crashedBase = qxtest::ReadFileBytes(live);
    crashedUndo = qxtest::ReadFileBytes(UndoFileName(live));
  }
  ASSERT_GE(crashedUndo.size(), 2 * PageSize);
  auto readsAll = [&](TQXB_ph& base, char letter) {
    for (TObjId id : ids) {
      Bytes data(2048);
      if (!base.ReadObj(-1, id, 3, 0, data.data(), 2048) || data != Bytes(2048, letter)) {
        return false;
      }
    }
    return true;
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"byte 8 changed", [](Bytes& u) { u[8] ^= 0x40; }},
      {"first 4 KB zero", [](Bytes& u) { std::fill(u.begin(), u.begin() + 4096, 0); }},
      {"generation changed", [](Bytes& u) { u[16] ^= 0x01; }},
      {"checksum changed", [](Bytes& u) { u[30] ^= 0x80; }},
      {"a page number in the first bytes", [](Bytes& u) { u[0] = 1; }},
  };
  std::vector<std::string> boxes;
  platform::TMessageBoxHook previous = platform::SetMessageBoxHook(
      [&](const std::string& text, const std::string&, platform::TMsgButtons, platform::TMsgIcon) {
        boxes.push_back(text);
        return platform::TMsgAnswer::Ok;
      });
  for (const Case& c : cases) {
    const std::string path = dir.File("crashed.qxb");
    Bytes undo = crashedUndo;
    c.damage(undo);
    qxtest::WriteFileBytes(path, crashedBase);
    qxtest::WriteFileBytes(UndoFileName(path), undo);
    for (std::uint32_t mode : {DefaultKernelMode, DefaultKernelMode | bmReadOnly,
                               DefaultKernelMode | bmSystem | bmReadOnly}) {
      boxes.clear();
      TQXB_ph base(path, mode);
      EXPECT_FALSE(base.OpenFile()) << c.what << ", mode " << mode;
      if (base.IsOpen()) {
        EXPECT_FALSE(readsAll(base, 'A')) << c.what << ": voided images applied";
      }
      base.CloseFile();
      EXPECT_EQ(qxtest::ReadFileBytes(path), crashedBase) << c.what << ", mode " << mode;
      EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(path)), undo) << c.what << ", mode " << mode;
      ASSERT_EQ(boxes.size(), 1u) << c.what << ", mode " << mode;
      EXPECT_NE(boxes[0].find(path), std::string::npos) << boxes[0];
      EXPECT_NE(boxes[0].find(UndoFileName(path)), std::string::npos) << boxes[0];
      EXPECT_NE(boxes[0].find("damaged"), std::string::npos) << boxes[0];
    }
    // The undo file taken away, the base is the last save.
    platform::RemoveFile(UndoFileName(path));
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile()) << c.what;
    EXPECT_TRUE(readsAll(base, 'B')) << c.what;
  }
  platform::SetMessageBoxHook(std::move(previous));
  // The undo file as the crash left it brings nothing back either.
  const std::string path = dir.File("sound.qxb");
  qxtest::WriteFileBytes(path, crashedBase);
  qxtest::WriteFileBytes(UndoFileName(path), crashedUndo);
  TQXB_ph base(path, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_TRUE(readsAll(base, 'B'));
}

// A stray undo file of the older layout beside a base: whole records of a page's size, each a
// page number and then any bytes. One that cannot be an undo file of this format (a page the base
// did not hold at its last save, a record that does not read as a page) is refused by every open,
// named with its cause, and both files stay as they are. Even a real image of a saved page is not
// applied: the older layout names no base, so a writable open sets the undo file aside and a
// reader reads the file as it lies.
TEST(StrayUndoFile, OfTheOlderLayoutIsNeverApplied) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("stray.qxb");
  Bytes saved, changed;
  std::vector<TObjId> ids;
  {
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.CreateBase(path, "", 2));
    ASSERT_TRUE(base.OpenFile());
    for (int i = 0; i < 4; ++i)
      ids.push_back(Create(base, 3000, 3, 0, static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(base.Save());
    base.CloseFile();
    saved = qxtest::ReadFileBytes(path);
    ASSERT_TRUE(base.OpenFile());
    for (TObjId id : ids) ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, 3000, Pattern(3000, 99).data()));
    ASSERT_TRUE(base.Save());
    base.CloseFile();
    changed = qxtest::ReadFileBytes(path);
  }
  ASSERT_EQ(saved.size(), 2 * PageSize);
  std::mt19937 random(112);
  auto record = [&](std::uint32_t page) {
    Bytes r(PageSize);
    for (auto& b : r) b = static_cast<std::uint8_t>(random());
    r[0] = static_cast<std::uint8_t>(page);
    r[1] = static_cast<std::uint8_t>(page >> 8);
    return r;
  };
  const Bytes page1(saved.begin(), saved.begin() + PageSize);
  Bytes page3 = page1;  // a sound page, but of a page the base never had
  page3[0] = 3;
  struct Case {
    std::string what;
    Bytes undo;
    std::string cause;  // in the message; empty: set aside or passed over, never applied
  };
  std::vector<Case> cases = {
      {"page 1, any bytes", record(1), "does not read as a page"},
      {"page 30000, any bytes", record(30000), "names page 30000, but the base held 2 pages"},
      {"page 65535", record(65535), "names page 65535"},
      {"a sound page past the base", page3, "names page 3"},
      {"the saved page 1", page1, ""},
  };
  {
    Case two{"page 2 sound, then page 1 any bytes", Bytes(saved.begin() + PageSize, saved.end()),
             "its record 2 (page 1) does not read as a page"};
    const Bytes bad = record(1);
    two.undo.insert(two.undo.end(), bad.begin(), bad.end());
    cases.push_back(two);
  }
  std::vector<std::string> boxes;
  platform::TMessageBoxHook previous = platform::SetMessageBoxHook(
      [&](const std::string& text, const std::string&, platform::TMsgButtons, platform::TMsgIcon) {
        boxes.push_back(text);
        return platform::TMsgAnswer::Ok;
      });
  for (const Case& c : cases) {
    for (std::uint32_t mode : {DefaultKernelMode | bmReadOnly,
                               DefaultKernelMode | bmSystem | bmReadOnly, DefaultKernelMode}) {
      qxtest::WriteFileBytes(path, changed);
      qxtest::WriteFileBytes(UndoFileName(path), c.undo);
      boxes.clear();
      TQXB_ph base(path, mode);
      const bool opened = base.OpenFile();
      if (c.cause.empty()) {
        ASSERT_TRUE(opened) << c.what << ", mode " << mode;
        Bytes data(3000);
        ASSERT_TRUE(base.ReadObj(-1, ids[0], 3, 0, data.data(), 3000));
        EXPECT_EQ(data, Pattern(3000, 99)) << c.what << ": the image was applied";
        const bool writable = (mode & bmReadOnly) == 0;
        EXPECT_EQ(base.SetAsideUndoFile().empty(), !writable) << c.what << ", mode " << mode;
        ASSERT_EQ(boxes.size(), writable ? 1u : 0u) << c.what << ", mode " << mode;
        if (writable) {
          EXPECT_NE(boxes[0].find("older form"), std::string::npos) << boxes[0];
        }
        continue;
      }
      EXPECT_FALSE(opened) << c.what << ", mode " << mode;
      base.CloseFile();
      EXPECT_EQ(qxtest::ReadFileBytes(path), changed) << c.what << ", mode " << mode;
      EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(path)), c.undo) << c.what << ", mode " << mode;
      ASSERT_EQ(boxes.size(), 1u) << c.what << ", mode " << mode;
      EXPECT_NE(boxes[0].find("Both files are kept as they are"), std::string::npos) << boxes[0];
      EXPECT_NE(boxes[0].find(c.cause), std::string::npos) << c.what << ": " << boxes[0];
    }
  }
  platform::SetMessageBoxHook(std::move(previous));
}
