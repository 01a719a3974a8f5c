// The named injection points: a child process changes a saved base and ends at a point; a reader
// opening the base read-only sees it as it was at the last save, and so does the next writable
// open, with its free list whole and allocation going on.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>

#include "kernel/qxbkernc.h"
#include "platform/file.h"
#include "platform/ui_hook.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::Pattern;

constexpr int kExitCode = 77;

// Changes of one session: rewrites, creations and deletions over the saved objects, and one large
// creation.
void ChangeObjects(TQXB_ph& base, const std::vector<TObjId>& ids) {
  base.SetMode(base.Mode() & ~bmKeepDeleted);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % 3 == 0) base.WriteObj(-1, ids[i], 3, 0, 90, Pattern(90, 200).data());
    if (i % 3 == 1) base.DeleteObj(-1, ids[i], 3, 0);
    TObjId id;
    base.CreateObj(-1, Pattern(40 + i, 100).data(), 3, 0, static_cast<std::int32_t>(40 + i), id);
  }
  TObjId big;  // grows the base by pages
  base.CreateObj(-1, Pattern(100000, 9).data(), 3, 0, 100000, big);
}

// Every saved object reads back as saved from `base`.
void ExpectSaved(TQXB_ph& base, const std::map<TObjId, Bytes>& saved, const std::string& where) {
  for (const auto& [id, data] : saved) {
    Bytes back(data.size() + 1, 0);
    ASSERT_TRUE(base.ReadObj(-1, id, 3, 0, back.data(), static_cast<std::int32_t>(back.size())))
        << where;
    back.pop_back();
    EXPECT_EQ(back, data) << where << " " << ObjIdToText(id);
  }
}

TEST(CrashPoints, TheNextOpenFindsTheLastSave) {
  struct Case {
    std::string_view point;
    int nth;
    std::uint32_t budget;  // changed pages held before they are written out early
  } cases[] = {
      {kPointAfterUndoAppend, 1, kDefaultWriteOutBudget},
      {kPointAfterUndoAppend, 3, kDefaultWriteOutBudget},
      {kPointAfterCellWrite, 1, kDefaultWriteOutBudget},
      {kPointAfterCellWrite, 40, kDefaultWriteOutBudget},
      {kPointAfterCellWrite, 700, kDefaultWriteOutBudget},
      {kPointSaveAfterFlush, 1, kDefaultWriteOutBudget},
      // Between the undo file's sync and the page writes of Save, and in between those writes.
      {kPointAfterUndoSync, 1, kDefaultWriteOutBudget},
      {kPointAfterPageWrite, 1, kDefaultWriteOutBudget},
      {kPointAfterPageWrite, 3, kDefaultWriteOutBudget},
      // Early write-outs under a small budget: at their commit, amid their pages, after them.
      {kPointAfterUndoSync, 1, 2},
      {kPointAfterUndoSync, 2, 2},
      {kPointAfterPageWrite, 2, 2},
      {kPointAfterPageWrite, 9, 2},
      {kPointAfterCellWrite, 2000, 2},
      {kPointSaveAfterFlush, 1, 2},
      // Growth, held in memory or written out early.
      {kPointAfterGrow, 1, kDefaultWriteOutBudget},
      {kPointAfterGrow, 2, 1},
      // The file made longer by a new page: in Save, and in an early write-out.
      {kPointAfterFileGrow, 1, kDefaultWriteOutBudget},
      {kPointAfterFileGrow, 1, 1},
      {kPointAfterFileGrow, 3, 2},
  };
  for (const Case& c : cases) {
    qxtest::TTempDir dir;
    std::string path = dir.File("crash.qxb");
    std::map<TObjId, Bytes> saved;
    std::vector<TObjId> ids;
    TObjId freeAtSave;
    std::uint32_t pagesAtSave;
    {
      TQXB_ph base(path, DefaultKernelMode);
      ASSERT_TRUE(base.CreateBase(path, "", 1));
      ASSERT_TRUE(base.OpenFile());
      for (int i = 0; i < 150; ++i) {
        Bytes data = Pattern(static_cast<std::size_t>(10 + 7 * i), static_cast<std::uint8_t>(i));
        TObjId id;
        ASSERT_TRUE(
            base.CreateObj(-1, data.data(), 3, 0, static_cast<std::int32_t>(data.size()), id));
        saved[id] = data;
        ids.push_back(id);
      }
      ASSERT_TRUE(base.Save());
      freeAtSave = base.FreeHead();
      pagesAtSave = base.PageCount();
    }
    EXPECT_EXIT(
        {
          qxtest::TFaultSys sys;
          platform::TSysCallsScope scope(sys);
          sys.ExitAt(std::string(c.point), c.nth, kExitCode);
          TQXB_ph base(path, DefaultKernelMode);
          if (!base.OpenFile()) platform::ExitNow(2);
          base.SetWriteOutBudget(c.budget);
          try {
            ChangeObjects(base, ids);
            base.Save();
          } catch (...) {
            platform::ExitNow(4);
          }
          platform::ExitNow(3);
        },
        testing::ExitedWithCode(kExitCode), "")
        << c.point << " #" << c.nth << " budget " << c.budget;
    const std::string where =
        std::string(c.point) + " #" + std::to_string(c.nth) + " budget " + std::to_string(c.budget);

    ASSERT_TRUE(platform::FileExists(UndoFileName(path))) << where;
    const Bytes undo = qxtest::ReadFileBytes(UndoFileName(path));
    {
      // A reader sees the last save, and leaves the undo file for the writer that recovers.
      TQXB_ph reader(path, DefaultKernelMode | bmReadOnly);
      ASSERT_TRUE(reader.OpenFile()) << where;
      EXPECT_EQ(reader.FreeHead(), freeAtSave) << where;
      EXPECT_EQ(reader.PageCount(), pagesAtSave) << where;
      ExpectSaved(reader, saved, where + ", read-only");
    }
    EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(path)), undo) << where;
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile()) << where;
    EXPECT_TRUE(base.CheckInvariants()) << where;
    EXPECT_EQ(base.FreeHead(), freeAtSave) << where;
    EXPECT_EQ(base.PageCount(), pagesAtSave) << where;  // pages added since are cut off
    ExpectSaved(base, saved, where);
    TObjId next;
    ASSERT_TRUE(base.CreateObj(-1, Pattern(50).data(), 3, 0, 50, next));
    EXPECT_EQ(next, freeAtSave);
    EXPECT_TRUE(base.Save());
  }
}

}  // namespace

namespace {

// A crash state: a saved base with rewrites written out early in several committed groups, and
// its undo file, as a process that ended without a save or a close leaves them.
struct TCrashState {
  Bytes base, undo;
  TObjId first = NilObjId;  // an object saved as Pattern(8000, 1), rewritten since
};

TCrashState MakeCrashState(const std::string& path) {
  TCrashState state;
  TQXB_ph base(path, DefaultKernelMode);
  EXPECT_TRUE(base.CreateBase(path, "", 1));
  EXPECT_TRUE(base.OpenFile());
  std::vector<TObjId> ids;
  for (int i = 0; i < 12; ++i) {
    TObjId id = NilObjId;
    EXPECT_TRUE(base.CreateObj(-1, Pattern(8000, 1).data(), 3, 0, 8000, id));
    ids.push_back(id);
  }
  state.first = ids.front();
  EXPECT_TRUE(base.Save());
  base.SetWriteOutBudget(1);
  for (TObjId id : ids) EXPECT_TRUE(base.WriteObj(-1, id, 3, 0, 8000, Pattern(8000, 2).data()));
  state.base = qxtest::ReadFileBytes(path);
  state.undo = qxtest::ReadFileBytes(UndoFileName(path));
  return state;
}

}  // namespace

// Each system call of a recovering open failing in turn, with EIO and with ENOSPC: an open that
// is refused leaves the failed call's errno behind (EWOULDBLOCK when the lock's check failed: the
// file counts as held by another), never 0; and the next open without faults finds the last save.
TEST(RefusedOpen, LeavesTheFailedCallsErrorInErrno) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("crashed.qxb");
  const TCrashState crash = MakeCrashState(path);
  ASSERT_GT(crash.undo.size(), 4 * PageSize);
  auto lay = [&] {
    qxtest::WriteFileBytes(path, crash.base);
    qxtest::WriteFileBytes(UndoFileName(path), crash.undo);
  };
  lay();
  qxtest::TFaultSys counter;
  {
    platform::TSysCallsScope scope(counter);
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
  }
  const int total = counter.TotalCount();
  ASSERT_GT(total, 10);
  int refused = 0;
  for (int error : {EIO, ENOSPC}) {
    for (int n = 1; n <= total; ++n) {
      lay();
      qxtest::TFaultSys sys;
      bool opened = false;
      int cause = 0;
      {
        platform::TSysCallsScope scope(sys);
        sys.FailNthOfAny(n, error);
        TQXB_ph base(path, DefaultKernelMode);
        errno = 0;
        opened = base.OpenFile();
        cause = errno;
        if (!opened) {
          EXPECT_EQ(base.OpenCause(), cause) << "call " << n;
        }
      }
      const std::string where = "call " + std::to_string(n) + " failing with " +
                                std::to_string(error) + ": " + sys.Trace();
      if (!opened) {
        ++refused;
        EXPECT_TRUE(cause == error || cause == EWOULDBLOCK) << where << "; errno " << cause;
      }
      TQXB_ph again(path, DefaultKernelMode);
      ASSERT_TRUE(again.OpenFile()) << where;
      Bytes back(8000);
      ASSERT_TRUE(again.ReadObj(-1, crash.first, 3, 0, back.data(), 8000)) << where;
      EXPECT_EQ(back, Pattern(8000, 1)) << where;
    }
  }
  EXPECT_GT(refused, 10);
}

// Refusals for damage leave EUCLEAN; an open on a full disk, whose undo file cannot be made,
// leaves ENOSPC.
TEST(RefusedOpen, NamesDamageAndAFullDisk) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("crashed.qxb");
  const TCrashState crash = MakeCrashState(path);
  platform::TMessageBoxHook previous =
      platform::SetMessageBoxHook([](const std::string&, const std::string&, platform::TMsgButtons,
                                     platform::TMsgIcon) { return platform::TMsgAnswer::Ok; });
  struct Case {
    const char* what;
    std::function<void(Bytes& base, Bytes& undo)> damage;
  } cases[] = {
      {"undo header damaged", [](Bytes&, Bytes& u) { u[30] ^= 0x80; }},
      {"image of the first group damaged", [](Bytes&, Bytes& u) { u[PageSize + 5000] ^= 1; }},
      {"base cut inside a page, no undo file",
       [](Bytes& b, Bytes& u) {
         b.resize(b.size() > 100 ? b.size() - 100 : 0);
         u.clear();
       }},
  };
  for (const Case& c : cases) {
    for (std::uint32_t mode : {DefaultKernelMode, DefaultKernelMode | bmReadOnly}) {
      Bytes base = crash.base, undo = crash.undo;
      c.damage(base, undo);
      qxtest::WriteFileBytes(path, base);
      platform::RemoveFile(UndoFileName(path));
      if (!undo.empty()) qxtest::WriteFileBytes(UndoFileName(path), undo);
      TQXB_ph opener(path, mode);
      errno = 0;
      EXPECT_FALSE(opener.OpenFile()) << c.what;
      EXPECT_EQ(errno, kDamagedFileCause) << c.what << ", mode " << mode;
    }
  }
  platform::SetMessageBoxHook(std::move(previous));
  // A full disk: the undo file's header cannot be written.
  qxtest::WriteFileBytes(path, crash.base);
  platform::RemoveFile(UndoFileName(path));
  {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    sys.FailFrom(platform::TSysCall::PWrite, 1, ENOSPC);
    TQXB_ph opener(path, DefaultKernelMode);
    errno = 0;
    EXPECT_FALSE(opener.OpenFile());
    EXPECT_EQ(errno, ENOSPC);
  }
  EXPECT_EQ(qxtest::ReadFileBytes(path), crash.base);
}

// A save whose undo file had to go (its header could be neither voided nor written back) and
// could not be made again leaves the base read-only while the disk refuses; the refusal of the
// next change names the I/O error of the undo file, as error 83. Once the disk takes the undo
// file again, the next change makes it and goes through.
TEST(RefusedChange, AfterTheUndoFileWasLostNamesItsError) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("lost.qxb");
  TQXB_ph base(path, DefaultKernelMode);
  ASSERT_TRUE(base.CreateBase(path, "", 1));
  ASSERT_TRUE(base.OpenFile());
  TObjId id = NilObjId;
  ASSERT_TRUE(base.CreateObj(-1, Pattern(3000, 1).data(), 3, 0, 3000, id));
  ASSERT_TRUE(base.Save());
  ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, 3000, Pattern(3000, 2).data()));
  std::string message;
  int number = 0;
  {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    // Syncs 1 to 3 make the undo file's image, its commit record and the base durable; from the
    // fourth on every one fails.
    sys.FailFrom(platform::TSysCall::FDataSync, 4, ENOSPC);
    EXPECT_TRUE(base.Save()) << sys.Trace();
    EXPECT_EQ(base.State(), TBaseState::Broken);
    try {
      base.WriteObj(-1, id, 3, 0, 3000, Pattern(3000, 3).data());
    } catch (const QXB_Error& e) {
      message = e.what();
      number = e.Number();
    }
  }
  EXPECT_EQ(number, ErrReadOnly);
  EXPECT_NE(message.find("undo file error"), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  // The disk takes writes again.
  EXPECT_TRUE(base.WriteObj(-1, id, 3, 0, 3000, Pattern(3000, 4).data()));
  EXPECT_EQ(base.State(), TBaseState::Open);
  EXPECT_TRUE(platform::FileExists(UndoFileName(path)));
  base.CloseFile();
  // The save holds; the change after it went with the close.
  TQXB_ph again(path, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());
  Bytes back(3000);
  ASSERT_TRUE(again.ReadObj(-1, id, 3, 0, back.data(), 3000));
  EXPECT_EQ(back, Pattern(3000, 2));
  // And a base left so saves again once the disk takes the undo file.
  {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    ASSERT_TRUE(again.WriteObj(-1, id, 3, 0, 3000, Pattern(3000, 5).data()));
    sys.FailFrom(platform::TSysCall::FDataSync, 4, ENOSPC);
    EXPECT_TRUE(again.Save()) << sys.Trace();
    EXPECT_EQ(again.State(), TBaseState::Broken);
  }
  ASSERT_TRUE(again.WriteObj(-1, id, 3, 0, 3000, Pattern(3000, 6).data()));
  EXPECT_TRUE(again.Save());
  again.CloseFile();
  TQXB_ph third(path, DefaultKernelMode);
  ASSERT_TRUE(third.OpenFile());
  ASSERT_TRUE(third.ReadObj(-1, id, 3, 0, back.data(), 3000));
  EXPECT_EQ(back, Pattern(3000, 6));
}
