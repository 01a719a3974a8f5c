// The mapped file: locking, extension before mapping, growth that keeps the old view on failure,
// flush order, and the seam that every call passes through.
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

TEST(MappedFile, MapExtendsTheFileBeforeMapping) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 100, 'a');
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TMappedFile f;
  ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
  sys.Reset();
  ASSERT_EQ(f.Map(8192), 0);
  EXPECT_EQ(sys.Trace(), "fstat ftruncate mmap");
  EXPECT_EQ(SizeOnDisk(path), 8192);
  // The whole view is backed by the file: its last byte can be written and read.
  f.View()[8191] = 'z';
  EXPECT_EQ(f.View()[0], 'a');
  EXPECT_EQ(f.View()[150], 0);
}

TEST(MappedFile, GrowMapsTheNewViewBeforeDroppingTheOld) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TMappedFile f;
  ASSERT_NO_FATAL_FAILURE(OpenMapped(f, path, 4096, 'a', 4096));
  f.View()[10] = 'q';
  sys.Reset();
  ASSERT_EQ(f.Grow(3 * 4096), 0);
  EXPECT_EQ(sys.Trace(), "fstat ftruncate mmap munmap");
  EXPECT_EQ(f.ViewSize(), 3u * 4096);
  EXPECT_EQ(f.View()[10], 'q');
  EXPECT_EQ(SizeOnDisk(path), 3 * 4096);
}

TEST(MappedFile, FailedGrowLeavesViewAndSize) {
  // Each failing call, and the expected error.
  struct Case {
    TSysCall call;
    int error;
  } cases[] = {{TSysCall::FTruncate, ENOSPC}, {TSysCall::MMap, ENOMEM}, {TSysCall::FStat, EIO}};
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  for (const Case& c : cases) {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    TMappedFile f;
    ASSERT_NO_FATAL_FAILURE(OpenMapped(f, path, 4096, 'a', 4096));
    unsigned char* before = f.View();
    sys.FailNth(c.call, 1, c.error);
    EXPECT_EQ(f.Grow(2 * 4096), c.error) << platform::SysCallName(c.call);
    EXPECT_EQ(f.View(), before);
    EXPECT_EQ(f.ViewSize(), 4096u);
    EXPECT_EQ(f.View()[4095], 'a');
    f.Close();
    EXPECT_EQ(SizeOnDisk(path), 4096) << platform::SysCallName(c.call);
  }
}

TEST(MappedFile, FlushIsMsyncThenFsync) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TMappedFile f;
  ASSERT_NO_FATAL_FAILURE(OpenMapped(f, path, 4096, 'a', 4096));
  sys.Reset();
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(sys.Trace(), "msync fsync");
  sys.FailNth(TSysCall::MSync, 1, EIO);
  EXPECT_EQ(f.Flush(), EIO);
  sys.FailNth(TSysCall::FSync, 1, ENOSPC);
  EXPECT_EQ(f.Flush(), ENOSPC);
}

TEST(MappedFile, ReadOnlyMapsWithoutExtending) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 4096, 'r');
  TMappedFile f;
  ASSERT_EQ(f.Open(path, TMapAccess::ReadOnly), 0);
  ASSERT_EQ(f.Map(4096), 0);
  EXPECT_EQ(f.View()[0], 'r');
  EXPECT_EQ(f.Grow(8192), EACCES);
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
