// The mapped file: locking, a read-only view that shows the file, remapping that keeps the old
// view on failure, and the seam that every call passes through.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/file.h"
#include "platform/syscalls.h"
#include "tests/platform/test_support.h"

namespace {

using platform::TMapAccess;
using platform::TMappedFile;
using platform::TSysCall;

void WriteBytes(const std::string& path, std::size_t n, char fill) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string s(n, fill);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Writes `size` bytes of `fill` to `path`, opens it read-write in `f` and maps its first `mapped`
// bytes.
void OpenMapped(TMappedFile& f, const std::string& path, std::size_t size, char fill,
                std::size_t mapped) {
  WriteBytes(path, size, fill);
  ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
  ASSERT_EQ(f.Map(mapped), 0);
}

std::int64_t SizeOnDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<std::int64_t>(in.tellg());
}

TEST(MappedFile, MissingFileGivesEnoent) {
  qxtest::TTempDir dir;
  TMappedFile f;
  EXPECT_EQ(f.Open(dir.File("none"), TMapAccess::ReadWrite), ENOENT);
  EXPECT_FALSE(f.IsOpen());
}

TEST(MappedFile, LockTable) {
  // First opener, second opener, expected answer of the second.
  struct Case {
    TMapAccess first, second;
    int expected;
  } cases[] = {
      {TMapAccess::ReadWrite, TMapAccess::ReadWrite, EWOULDBLOCK},
      {TMapAccess::ReadWrite, TMapAccess::ReadOnly, EWOULDBLOCK},
      {TMapAccess::ReadOnly, TMapAccess::ReadWrite, EWOULDBLOCK},
      {TMapAccess::ReadOnly, TMapAccess::ReadOnly, 0},
  };
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 4096, 'x');
  for (const Case& c : cases) {
    TMappedFile a, b;
    ASSERT_EQ(a.Open(path, c.first), 0);
    EXPECT_EQ(b.Open(path, c.second), c.expected);
    a.Close();
    // Once the first opener is gone the second always gets in.
    TMappedFile d;
    EXPECT_EQ(d.Open(path, c.second), 0);
  }
}

TEST(MappedFile, TheViewShowsTheFileWithoutChangingIt) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 4096, 'a');
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TMappedFile f;
  ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
  sys.Reset();
  // Longer than the file: the addresses are reserved, the file stays as it is.
  ASSERT_EQ(f.Map(4 * 4096), 0);
  EXPECT_EQ(sys.Trace(), "mmap");
  EXPECT_EQ(f.ViewSize(), 4u * 4096);
  EXPECT_EQ(SizeOnDisk(path), 4096);
  EXPECT_EQ(f.View()[0], 'a');
  // Writes through the descriptor show in the view, past the old end as well.
  ASSERT_EQ(f.File().WriteAt("q", 1, 100), 0);
  ASSERT_EQ(f.File().WriteAt("z", 1, 3 * 4096 + 7), 0);
  EXPECT_EQ(f.View()[100], 'q');
  EXPECT_EQ(f.View()[3 * 4096 + 7], 'z');
  EXPECT_EQ(f.View()[2 * 4096], 0);
}

TEST(MappedFile, RemapMapsTheNewViewBeforeDroppingTheOld) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TMappedFile f;
  ASSERT_NO_FATAL_FAILURE(OpenMapped(f, path, 3 * 4096, 'a', 4096));
  sys.Reset();
  ASSERT_EQ(f.Remap(3 * 4096), 0);
  EXPECT_EQ(sys.Trace(), "mmap munmap");
  EXPECT_EQ(f.View()[3 * 4096 - 1], 'a');
  const unsigned char* before = f.View();
  sys.FailNth(TSysCall::MMap, 1, ENOMEM);
  EXPECT_EQ(f.Remap(5 * 4096), ENOMEM);
  EXPECT_EQ(f.View(), before);
  EXPECT_EQ(f.ViewSize(), 3u * 4096);
  EXPECT_EQ(f.Map(0), EINVAL);
  EXPECT_FALSE(f.IsMapped());
}

TEST(MappedFile, SyncIsFsync) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TMappedFile f;
  ASSERT_NO_FATAL_FAILURE(OpenMapped(f, path, 4096, 'a', 4096));
  sys.Reset();
  EXPECT_EQ(f.Sync(), 0);
  EXPECT_EQ(sys.Trace(), "fsync");
  sys.FailNth(TSysCall::FSync, 1, ENOSPC);
  EXPECT_EQ(f.Sync(), ENOSPC);
}

TEST(MappedFile, ReadOnlyMapsWithoutExtending) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 4096, 'r');
  TMappedFile f;
  ASSERT_EQ(f.Open(path, TMapAccess::ReadOnly), 0);
  ASSERT_EQ(f.Map(8192), 0);
  EXPECT_EQ(f.View()[0], 'r');
  EXPECT_NE(f.File().WriteAt("w", 1, 0), 0);
  EXPECT_EQ(SizeOnDisk(path), 4096);
}

TEST(MappedFile, ModifiedTimeRoundTrip) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 10, 'a');
  TMappedFile f;
  ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
  ASSERT_EQ(f.SetModifiedTime({1000000000, 500}), 0);
  platform::TFileTime t;
  ASSERT_EQ(f.ModifiedTime(t), 0);
  EXPECT_EQ(t.sec, 1000000000);
  EXPECT_EQ(t.nsec, 500);
}

}  // namespace
