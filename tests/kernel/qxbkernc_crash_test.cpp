// The named injection points: a child process changes a saved base and ends at a point; the next
// open finds the base as it was at the last save, its free list whole, and allocation going on.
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

// Changes of one session: rewrites, creations and deletions over the saved objects.
void ChangeObjects(TQXB_ph& base, const std::vector<TObjId>& ids) {
  base.SetMode(base.Mode() & ~bmKeepDeleted);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % 3 == 0) base.WriteObj(-1, ids[i], 3, 0, 90, Pattern(90, 200).data());
    if (i % 3 == 1) base.DeleteObj(-1, ids[i], 3, 0);
    TObjId id;
    base.CreateObj(-1, Pattern(40 + i, 100).data(), 3, 0, static_cast<std::int32_t>(40 + i), id);
  }
}

TEST(CrashPoints, TheNextOpenFindsTheLastSave) {
  struct Case {
    std::string_view point;
    int nth;
  } cases[] = {
      {kPointAfterUndoAppend, 1}, {kPointAfterUndoAppend, 3},  {kPointAfterCellWrite, 1},
      {kPointAfterCellWrite, 40}, {kPointAfterCellWrite, 700}, {kPointSaveAfterFlush, 1},
  };
  for (const Case& c : cases) {
    qxtest::TTempDir dir;
    std::string path = dir.File("crash.qxb");
    std::map<TObjId, Bytes> saved;
    std::vector<TObjId> ids;
    TObjId freeAtSave;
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
    }
    EXPECT_EXIT(
        {
          qxtest::TFaultSys sys;
          platform::TSysCallsScope scope(sys);
          sys.ExitAt(std::string(c.point), c.nth, kExitCode);
          TQXB_ph base(path, DefaultKernelMode);
          if (!base.OpenFile()) platform::ExitNow(2);
          try {
            ChangeObjects(base, ids);
            base.Save();
          } catch (...) {
            platform::ExitNow(4);
          }
          platform::ExitNow(3);
        },
        testing::ExitedWithCode(kExitCode), "")
        << c.point << " #" << c.nth;

    ASSERT_TRUE(platform::FileExists(UndoFileName(path))) << c.point;
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile()) << c.point << " #" << c.nth;
    EXPECT_TRUE(base.CheckInvariants()) << c.point << " #" << c.nth;
    EXPECT_EQ(base.FreeHead(), freeAtSave) << c.point << " #" << c.nth;
    for (const auto& [id, data] : saved) {
      Bytes back(data.size() + 1, 0);
      ASSERT_TRUE(base.ReadObj(-1, id, 3, 0, back.data(), static_cast<std::int32_t>(back.size())));
      back.pop_back();
      EXPECT_EQ(back, data) << c.point << " #" << c.nth << " " << ObjIdToText(id);
    }
    TObjId next;
    ASSERT_TRUE(base.CreateObj(-1, Pattern(50).data(), 3, 0, 50, next));
    EXPECT_EQ(next, freeAtSave);
    EXPECT_TRUE(base.Save());
  }
}

}  // namespace
