// Plain files: whole transfers, copy, removal and the canonical path that identifies a base.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/syscalls.h"
#include "tests/platform/test_support.h"

namespace {

using platform::TFile;
using platform::TFileOpen;

TEST(File, WriteReadAndPastTheEnd) {
  qxtest::TTempDir dir;
  TFile f;
  ASSERT_EQ(f.Open(dir.File("a"), TFileOpen::CreateTruncate), 0);
  ASSERT_EQ(f.WriteAt("hello", 5, 3), 0);
  std::int64_t size = 0;
  ASSERT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 8);
  char buf[5] = {};
  ASSERT_EQ(f.ReadAt(buf, 5, 3), 0);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(f.ReadAt(buf, 5, 6), EIO);  // only 2 bytes left
  EXPECT_EQ(f.Truncate(0), 0);
  ASSERT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 0);
}

TEST(File, CreateExclusiveRefusesAnExistingFile) {
  qxtest::TTempDir dir;
  TFile f;
  ASSERT_EQ(f.Open(dir.File("a"), TFileOpen::CreateExclusive), 0);
  TFile g;
  EXPECT_EQ(g.Open(dir.File("a"), TFileOpen::CreateExclusive), EEXIST);
}

TEST(File, ShortWritesAreRetriedAndErrorsReported) {
  qxtest::TTempDir dir;
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TFile f;
  ASSERT_EQ(f.Open(dir.File("a"), TFileOpen::CreateTruncate), 0);
  sys.FailNth(platform::TSysCall::PWrite, 1, ENOSPC);
  EXPECT_EQ(f.WriteAt("x", 1, 0), ENOSPC);
  const platform::TIoBuffer gathered[] = {{"ab", 2}, {"cd", 2}};
  sys.FailNth(platform::TSysCall::PWriteV, 1, ENOSPC);
  EXPECT_EQ(f.WriteAt(gathered, 2, 0), ENOSPC);
  sys.FailNth(platform::TSysCall::FDataSync, 1, EIO);
  EXPECT_EQ(f.DataSync(), EIO);
  EXPECT_EQ(f.DataSync(), 0);
}

// A seam whose gathered writes move at most `cap` bytes and are interrupted once before they start.
class TShortWrites : public qxtest::TFaultSys {
 public:
  explicit TShortWrites(std::size_t cap) : cap_(cap) {}
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t offset) override {
    ++calls;
    most = std::max(most, count);
    if (!interrupted_) {
      interrupted_ = true;
      errno = EINTR;
      return -1;
    }
    std::vector<platform::TIoBuffer> part;
    std::size_t room = cap_;
    for (int i = 0; i < count && room > 0; ++i) {
      part.push_back({buffers[i].data, std::min(buffers[i].size, room)});
      room -= part.back().size;
    }
    return TFaultSys::PWriteV(fd, part.data(), static_cast<int>(part.size()), offset);
  }
  int calls = 0;
  int most = 0;  // buffers in the largest call

 private:
  std::size_t cap_;
  bool interrupted_ = false;
};

TEST(File, AGatheredWriteIsWholeAfterShortWritesAndInterruptions) {
  // More buffers than one call takes, of assorted sizes, empty ones among them.
  std::vector<std::string> parts;
  for (int i = 0; i < 2 * platform::kMaxIoBuffers + 300; ++i) {
    parts.push_back(std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
  }
  std::string whole;
  std::vector<platform::TIoBuffer> buffers;
  for (const std::string& p : parts) {
    whole += p;
    buffers.push_back({p.data(), p.size()});
  }
  for (std::size_t cap : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, whole.size()}) {
    qxtest::TTempDir dir;
    TShortWrites sys(cap);
    platform::TSysCallsScope scope(sys);
    TFile f;
    ASSERT_EQ(f.Open(dir.File("a"), TFileOpen::CreateTruncate), 0);
    ASSERT_EQ(f.WriteAt(buffers.data(), buffers.size(), 10), 0) << cap;
    std::string back(whole.size(), '\0');
    ASSERT_EQ(f.ReadAt(back.data(), back.size(), 10), 0) << cap;
    EXPECT_EQ(back, whole) << cap;
    EXPECT_LE(sys.most, platform::kMaxIoBuffers) << cap;
    if (cap == whole.size()) {
      // One interrupted call, then as few as the limit allows (empty buffers are left out).
      const auto filled = std::count_if(parts.begin(), parts.end(),
                                        [](const std::string& p) { return !p.empty(); });
      EXPECT_EQ(sys.calls, 1 + (filled + platform::kMaxIoBuffers - 1) / platform::kMaxIoBuffers);
    }
  }
}

TEST(File, CopyAndRemove) {
  qxtest::TTempDir dir;
  {
    std::ofstream out(dir.File("src"), std::ios::binary);
    out << std::string(3 << 20, 'c') << "end";
  }
  ASSERT_EQ(platform::CopyFile(dir.File("src"), dir.File("dst")), 0);
  EXPECT_EQ(std::filesystem::file_size(dir.File("dst")), (3u << 20) + 3);
  EXPECT_EQ(platform::CopyFile(dir.File("missing"), dir.File("dst2")), ENOENT);
  EXPECT_TRUE(platform::FileExists(dir.File("dst")));
  EXPECT_EQ(platform::RemoveFile(dir.File("dst")), 0);
  EXPECT_FALSE(platform::FileExists(dir.File("dst")));
  EXPECT_EQ(platform::RemoveFile(dir.File("dst")), 0);  // already gone counts as done
}

// A path given as a file that names a folder (directly or through a link) is told as one; a
// file, a missing name and an empty path are not.
TEST(File, AFolderGivenAsAFileIsToldAsOne) {
  qxtest::TTempDir dir;
  std::filesystem::create_directory(dir.File("my models"));
  std::filesystem::create_directory_symlink(dir.File("my models"), dir.File("link"));
  std::ofstream(dir.File("file")) << "x";
  struct TCase {
    std::string path;
    std::string text;
  };
  const TCase cases[] = {
      {dir.File("my models"), dir.File("my models") + " is a folder"},
      {dir.File("link"), dir.File("link") + " is a folder"},
      {dir.File("file"), ""},
      {dir.File("missing"), ""},
      {"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FolderGivenText(c.path), c.text);
    EXPECT_EQ(platform::IsFolder(c.path), !c.text.empty());
  }
}

// A copy that a failed call ends leaves the file it was to replace as it was, and nothing beside.
TEST(File, AFailedCopyLeavesItsTargetAsItWas) {
  qxtest::TTempDir dir;
  {
    std::ofstream(dir.File("src"), std::ios::binary) << std::string(3 << 20, 'n');
    std::ofstream(dir.File("dst"), std::ios::binary) << "old";
  }
  for (platform::TSysCall call : {platform::TSysCall::PRead, platform::TSysCall::PWrite,
                                  platform::TSysCall::FSync, platform::TSysCall::Rename}) {
    SCOPED_TRACE(platform::SysCallName(call));
    int e = 0;
    {
      qxtest::TFaultSys sys;
      platform::TSysCallsScope scope(sys);
      sys.FailNth(call, call == platform::TSysCall::PRead ? 2 : 1, ENOSPC);
      e = platform::CopyFile(dir.File("src"), dir.File("dst"));
    }
    EXPECT_EQ(e, ENOSPC);
    std::string bytes;
    ASSERT_EQ(platform::ReadWholeFile(dir.File("dst"), bytes), 0);
    EXPECT_TRUE(bytes == "old") << "the target holds " << bytes.size() << " bytes";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
  }
}

// A regular file asked for: a folder, a named pipe or a socket at the name is refused at once (a
// pipe never waited for) and said in words; so is the source of a copy.
TEST(File, ARegularFileAskedForRefusesAnythingElseAtOnce) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("plain"), folder = dir.File("folder"), pipe = dir.File("pipe");
  std::ofstream(file) << "bytes";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct TCase {
    std::string path;
    int error;          // what the open answers
    const char* words;  // FileKindWords
  } cases[] = {{file, 0, ""},
               {folder, EISDIR, "a folder"},
               {pipe, ENXIO, "a named pipe"},
               {dir.File("none"), ENOENT, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    TFile f;
    EXPECT_EQ(f.Open(c.path, TFileOpen::ReadRegular), c.error);
    EXPECT_EQ(f.IsOpen(), c.error == 0);
    EXPECT_EQ(platform::FileKindWords(c.path), c.words);
    if (c.error != 0) {
      EXPECT_EQ(platform::CopyFile(c.path, dir.File("copy")), c.error);
      EXPECT_FALSE(std::filesystem::exists(dir.File("copy")));
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            3);
}

TEST(File, CanonicalPathIdentifiesOneFile) {
  qxtest::TTempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.File("sub"));
  { std::ofstream(dir.File("Base.qxb")) << "x"; }
  fs::create_symlink(dir.File("Base.qxb"), dir.File("sub/link.qxb"));
  std::string expected = dir.File("Base.qxb");
  const std::string spellings[] = {
      dir.File("Base.qxb"),
      dir.File("sub/../Base.qxb"),
      dir.File("./Base.qxb"),
      dir.File("sub/link.qxb"),
  };
  for (const auto& s : spellings) EXPECT_EQ(platform::CanonicalPath(s), expected) << s;
  // Letter case is part of the name on this file system.
  EXPECT_EQ(platform::CanonicalPath(dir.File("sub/../BASE.QXB")), dir.File("BASE.QXB"));
  EXPECT_EQ(platform::CanonicalPath(dir.File("nofolder/x")), "");
  EXPECT_EQ(platform::CanonicalPath(""), "");
}

TEST(File, IdentityOfHardLinks) {
  qxtest::TTempDir dir;
  { std::ofstream(dir.File("a")) << "x"; }
  std::filesystem::create_hard_link(dir.File("a"), dir.File("b"));
  platform::TFileId a, b;
  ASSERT_EQ(platform::FileIdOf(dir.File("a"), a), 0);
  ASSERT_EQ(platform::FileIdOf(dir.File("b"), b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(platform::FileIdOf(dir.File("c"), a), ENOENT);
}

}  // namespace
