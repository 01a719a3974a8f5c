// The mapped file: locking, a private view written back on request, growth in place within the
// reservation, and the seam that every call passes through.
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
// bytes, reserving no more.
void OpenMapped(TMappedFile& f, const std::string& path, std::size_t size, char fill,
                std::size_t mapped) {
  WriteBytes(path, size, fill);
  ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
  ASSERT_EQ(f.Map(mapped, mapped), 0);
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

TEST(MappedFile, ChangesStayPrivateUntilWrittenBack) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  TMappedFile f;
  ASSERT_NO_FATAL_FAILURE(OpenMapped(f, path, 8192, 'a', 8192));
  f.View()[10] = 'q';
  f.View()[5000] = 'r';
  std::string onDisk(8192, 0);
  std::ifstream(path, std::ios::binary).read(onDisk.data(), 8192);
  EXPECT_EQ(onDisk, std::string(8192, 'a'));
  ASSERT_EQ(f.WriteBack(0, 4096), 0);
  std::ifstream(path, std::ios::binary).read(onDisk.data(), 8192);
  EXPECT_EQ(onDisk[10], 'q');
  EXPECT_EQ(onDisk[5000], 'a');  // only the range written back
  // Released, the range reads the file again, which holds the change.
  ASSERT_EQ(f.Release(0, 4096), 0);
  EXPECT_EQ(f.View()[10], 'q');
  EXPECT_EQ(f.View()[5000], 'r');
  EXPECT_EQ(f.Release(1, 4096), EINVAL);  // not on a page boundary
}

TEST(MappedFile, ExtendGivesZeroMemoryInPlaceAndLeavesTheFile) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 4096, 'a');
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TMappedFile f;
  ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
  ASSERT_EQ(f.Map(4096, 16 * 4096), 0);
  EXPECT_EQ(f.Reserved(), 16u * 4096);
  unsigned char* view = f.View();
  sys.Reset();
  ASSERT_EQ(f.Extend(3 * 4096), 0);
  EXPECT_EQ(sys.Trace(), "mmap-private");
  EXPECT_EQ(f.View(), view);
  EXPECT_EQ(f.ViewSize(), 3u * 4096);
  EXPECT_EQ(f.View()[5000], 0);
  f.View()[3 * 4096 - 1] = 'z';
  EXPECT_EQ(SizeOnDisk(path), 4096);
  EXPECT_EQ(f.Extend(17 * 4096), ENOMEM);
  EXPECT_EQ(f.ViewSize(), 3u * 4096);
  // Written back past the end, the file grows; released, the range is the file's.
  ASSERT_EQ(f.WriteBack(4096, 2 * 4096), 0);
  EXPECT_EQ(SizeOnDisk(path), 3 * 4096);
  ASSERT_EQ(f.Release(4096, 2 * 4096), 0);
  EXPECT_EQ(f.View()[3 * 4096 - 1], 'z');
  platform::TFile other;
  ASSERT_EQ(other.Open(path, platform::TFileOpen::ReadWrite), 0);
  ASSERT_EQ(other.WriteAt("y", 1, 3 * 4096 - 2), 0);
  EXPECT_EQ(f.View()[3 * 4096 - 2], 'y');  // an unchanged page of the view shows the file
}

TEST(MappedFile, MapFailures) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 4096, 'a');
  {
    // No room for the large reservation: the file's size only, and no growth.
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    TMappedFile f;
    ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
    sys.FailNth(TSysCall::MMapPrivate, 1, ENOMEM);
    ASSERT_EQ(f.Map(4096, std::size_t{1} << 30), 0);
    EXPECT_EQ(f.Reserved(), 4096u);
    EXPECT_EQ(f.View()[0], 'a');
    EXPECT_EQ(f.Extend(8192), ENOMEM);
  }
  {
    // The file cannot be mapped: nothing stays mapped.
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    TMappedFile f;
    ASSERT_EQ(f.Open(path, TMapAccess::ReadWrite), 0);
    sys.FailNth(TSysCall::MMapPrivate, 2, EACCES);
    EXPECT_EQ(f.Map(4096, 8192), EACCES);
    EXPECT_FALSE(f.IsMapped());
    EXPECT_EQ(sys.Count(TSysCall::MUnmap), 1);
    EXPECT_EQ(f.Map(0, 8192), EINVAL);
  }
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

TEST(MappedFile, ReadOnlyViewChangesNeverReachTheFile) {
  qxtest::TTempDir dir;
  std::string path = dir.File("a");
  WriteBytes(path, 4096, 'r');
  TMappedFile f;
  ASSERT_EQ(f.Open(path, TMapAccess::ReadOnly), 0);
  ASSERT_EQ(f.Map(4096, 4096), 0);
  EXPECT_EQ(f.View()[0], 'r');
  f.View()[0] = 'w';  // private to this process
  EXPECT_NE(f.WriteBack(0, 4096), 0);
  f.Close();
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(in.get(), 'r');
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
