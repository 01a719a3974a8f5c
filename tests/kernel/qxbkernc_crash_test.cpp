// The named injection points: a child process changes a saved base and ends at a point; a reader
// opening the base read-only sees it as it was at the last save, and so does the next writable
// open, with its free list whole and allocation going on.
#include <gtest/gtest.h>

#include <map>

#include "kernel/qxbkernc.h"
#include "platform/file.h"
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
