// The undo file and the base it was made for: every base made from a template or copied gets a
// salt of its own, so that an undo file left by a crash of one base is never applied to another
// (set aside by a writable open, passed over by a reader); an undo file of an older form, which
// names no base, is never applied either; an undo file that is no regular file is refused at once,
// never waited for; and a commit record over images that do not read back is damage, because the
// writer makes the images durable before it writes the commit record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "platform/ui_hook.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::Pattern;

constexpr std::size_t kObjects = 12;        // records of the fixture base
constexpr std::size_t kObjectBytes = 6000;  // each: its pages are all touched by a rewrite

std::uint64_t SaltOf(const Bytes& file) { return platform::LoadLe64(file.data() + 3); }

// Box texts of the opens inside its lifetime; each box answered Ok.
class TBoxes {
 public:
  TBoxes()
      : previous_(platform::SetMessageBoxHook([this](const std::string& text, const std::string&,
                                                     platform::TMsgButtons, platform::TMsgIcon) {
          texts.push_back(text);
          return platform::TMsgAnswer::Ok;
        })) {}
  ~TBoxes() { platform::SetMessageBoxHook(std::move(previous_)); }
  std::vector<std::string> texts;

 private:
  platform::TMessageBoxHook previous_;
};

class UndoBindingTest : public ::testing::Test {
 protected:
  // The template: a saved base of kObjects records filled with `seed`, on four pages.
  void SetUp() override {
    template_ = dir_.File("template.qxb");
    TQXB_ph base(template_, DefaultKernelMode);
    ASSERT_TRUE(base.CreateBase(template_, "", 1));
    ASSERT_TRUE(base.OpenFile());
    for (std::size_t i = 0; i < kObjects; ++i) {
      TObjId id = NilObjId;
      ASSERT_TRUE(base.CreateObj(-1, Pattern(kObjectBytes, 1).data(), 3, 0,
                                 static_cast<std::int32_t>(kObjectBytes), id));
      ids_.push_back(id);
    }
    ASSERT_TRUE(base.Save());
    base.CloseFile();
  }

  // Every record of the base at `path` rewritten with `seed` and saved.
  void RewriteAndSave(const std::string& path, std::uint8_t seed) {
    TQXB_ph base(path, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    for (TObjId id : ids_) {
      ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, static_cast<std::int32_t>(kObjectBytes),
                                Pattern(kObjectBytes, seed).data()));
    }
    ASSERT_TRUE(base.Save());
    base.CloseFile();
  }

  // The files a crash of the base at `path` leaves: every record rewritten with `seed` and each
  // changed page written out early (every saved page then has its image in the undo file), the
  // process gone without a close.
  std::pair<Bytes, Bytes> Crash(const std::string& path, std::uint8_t seed) {
    TQXB_ph base(path, DefaultKernelMode);
    EXPECT_TRUE(base.OpenFile());
    base.SetWriteOutBudget(1);
    for (TObjId id : ids_) {
      EXPECT_TRUE(base.WriteObj(-1, id, 3, 0, static_cast<std::int32_t>(kObjectBytes),
                                Pattern(kObjectBytes, seed).data()));
    }
    std::pair<Bytes, Bytes> files{qxtest::ReadFileBytes(path),
                                  qxtest::ReadFileBytes(UndoFileName(path))};
    base.CloseFile();
    return files;
  }

  // How many records of the base at `path`, opened with `mode`, hold `seed`; -1 when the open
  // fails.
  int Holding(const std::string& path, std::uint32_t mode, std::uint8_t seed) {
    TQXB_ph base(path, mode);
    if (!base.OpenFile()) return -1;
    int n = 0;
    for (TObjId id : ids_) {
      Bytes data(kObjectBytes);
      n += base.ReadObj(-1, id, 3, 0, data.data(), static_cast<std::int32_t>(kObjectBytes)) &&
           data == Pattern(kObjectBytes, seed);
    }
    return n;
  }

  // The seed every record of the base at `path` holds when opened with `mode`; 0 when they differ
  // or cannot be read, -1 when the open fails.
  int SeedOf(const std::string& path, std::uint32_t mode, std::string* setAside = nullptr) {
    TQXB_ph base(path, mode);
    if (!base.OpenFile()) return -1;
    if (setAside != nullptr) *setAside = base.SetAsideUndoFile();
    int seed = -2;
    for (TObjId id : ids_) {
      Bytes data(kObjectBytes);
      if (!base.ReadObj(-1, id, 3, 0, data.data(), static_cast<std::int32_t>(kObjectBytes))) {
        return 0;
      }
      int found = 0;
      for (int s = 1; s < 256 && found == 0; ++s) {
        if (data == Pattern(kObjectBytes, static_cast<std::uint8_t>(s))) found = s;
      }
      if (found == 0 || (seed != -2 && found != seed)) return 0;
      seed = found;
    }
    return seed;
  }

  qxtest::TTempDir dir_;
  std::string template_;
  std::vector<TObjId> ids_;
};

TEST_F(UndoBindingTest, EachCopyOfABaseGetsASaltOfItsOwn) {
  const std::string a = dir_.File("a.qxb"), b = dir_.File("b.qxb");
  ASSERT_EQ(CopyBaseFile(template_, a), 0);
  ASSERT_EQ(CopyBaseFile(template_, b), 0);
  const Bytes t = qxtest::ReadFileBytes(template_), ab = qxtest::ReadFileBytes(a),
              bb = qxtest::ReadFileBytes(b);
  ASSERT_EQ(ab.size(), t.size());
  ASSERT_EQ(bb.size(), t.size());
  EXPECT_NE(SaltOf(t), 0u);
  EXPECT_NE(SaltOf(ab), SaltOf(t));
  EXPECT_NE(SaltOf(bb), SaltOf(t));
  EXPECT_NE(SaltOf(ab), SaltOf(bb));
  // Nothing else differs, and the copy is a base like its template.
  Bytes same = ab;
  for (int i = 3; i < 11; ++i) same[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)];
  EXPECT_EQ(same, t);
  EXPECT_EQ(SeedOf(a, DefaultKernelMode), 1);
  // No work file is left beside the copies.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

// A crash of base A leaves its undo file; put beside base B (a copy of the same template, changed
// and saved since), it is never applied: a writable open sets it aside and says so, a reader reads
// B as it is. Both hold every saved page's image, so only the salt tells the two bases apart.
TEST_F(UndoBindingTest, AnUndoFileOfAnotherCopyOfTheTemplateIsNeverApplied) {
  const std::string a = dir_.File("a.qxb"), b = dir_.File("b.qxb");
  ASSERT_EQ(CopyBaseFile(template_, a), 0);
  ASSERT_EQ(CopyBaseFile(template_, b), 0);
  RewriteAndSave(b, 7);
  const auto [crashedA, undoA] = Crash(a, 5);
  ASSERT_GT(undoA.size(), 2 * PageSize);
  // A's undo file beside A rolls A back to its last save.
  ASSERT_EQ(ExamineUndoFile(a).kind, TUndoFileKind::RollsBack);

  qxtest::WriteFileBytes(UndoFileName(b), undoA);
  const Bytes bBefore = qxtest::ReadFileBytes(b);
  const TUndoFileReport report = ExamineUndoFile(b);
  EXPECT_EQ(report.kind, TUndoFileKind::Foreign);
  EXPECT_NE(report.words.find(UndoFileName(b)), std::string::npos) << report.words;
  EXPECT_NE(report.words.find("was not made for the file"), std::string::npos) << report.words;

  TBoxes boxes;
  EXPECT_EQ(SeedOf(b, DefaultKernelMode | bmReadOnly), 7);
  EXPECT_EQ(SeedOf(b, DefaultKernelMode | bmReadOnly | bmSystem), 7);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(b)), undoA);
  std::string aside;
  EXPECT_EQ(SeedOf(b, DefaultKernelMode, &aside), 7);
  EXPECT_EQ(aside, UndoFileName(b) + std::string(kSetAsideUndoExt));
  EXPECT_EQ(qxtest::ReadFileBytes(aside), undoA);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("was not made for the file " + b), std::string::npos)
      << boxes.texts[0];
  EXPECT_EQ(qxtest::ReadFileBytes(b), bBefore);
}

// Undo files of an older form name no base: the older layout (page images only) and the header of
// this layout with bytes 32-63 zero. Even over the base whose crash left them they are never
// applied: a writable open sets them aside and says why, a reader reads the file as it lies.
TEST_F(UndoBindingTest, AnUndoFileOfAnOlderFormIsSetAsideNotApplied) {
  const std::string a = dir_.File("a.qxb");
  ASSERT_EQ(CopyBaseFile(template_, a), 0);
  const auto [crashed, undo] = Crash(a, 5);
  const Bytes saved = qxtest::ReadFileBytes(template_);
  struct TCase {
    const char* what;
    Bytes undo;
  };
  Bytes olderHeader = undo;
  std::fill(olderHeader.begin() + 32, olderHeader.begin() + 64, 0);
  // The older layout: the saved pages' images one after the other.
  Bytes olderLayout(saved.begin(), saved.begin() + 2 * PageSize);
  const TCase cases[] = {{"a header without the base's name", olderHeader},
                         {"page images only", olderLayout}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    qxtest::WriteFileBytes(a, crashed);
    qxtest::WriteFileBytes(UndoFileName(a), c.undo);
    platform::RemoveFile(UndoFileName(a) + std::string(kSetAsideUndoExt));
    const TUndoFileReport report = ExamineUndoFile(a);
    EXPECT_EQ(report.kind, TUndoFileKind::Unproven);
    EXPECT_NE(report.words.find("older form"), std::string::npos) << report.words;
    // The crash wrote some records out: they stay as it left them.
    const int written = Holding(a, DefaultKernelMode | bmReadOnly, 5);
    TBoxes boxes;
    EXPECT_GT(written, 0);
    EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(a)), c.undo);
    std::string aside;
    {
      TQXB_ph base(a, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      aside = base.SetAsideUndoFile();
    }
    EXPECT_EQ(Holding(a, DefaultKernelMode, 5), written);
    EXPECT_FALSE(platform::FileExists(UndoFileName(a)));
    EXPECT_EQ(qxtest::ReadFileBytes(aside), c.undo);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("older form"), std::string::npos) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find(aside), std::string::npos) << boxes.texts[0];
  }
}

// A crash with early write-outs, then one byte of an image changed in the last group a commit
// record covers: every open refuses, names both files and changes neither; the base is never
// left half rolled back with its undo file gone.
TEST_F(UndoBindingTest, ACommitRecordOverImagesThatDoNotReadBackIsDamage) {
  const std::string a = dir_.File("a.qxb");
  ASSERT_EQ(CopyBaseFile(template_, a), 0);
  const auto [crashed, undo] = Crash(a, 5);
  std::vector<std::size_t> commits;  // slots of commit records
  for (std::size_t at = PageSize; at + PageSize <= undo.size(); at += PageSize) {
    if (undo[at] == 0 && undo[at + 1] == 0 &&
        platform::LoadLe64(undo.data() + at + 8) == kUndoCommitMagic) {
      commits.push_back(at);
    }
  }
  ASSERT_GE(commits.size(), 2u);
  const std::size_t lastImage = commits.back() - PageSize;  // the last group's last image
  ASSERT_NE(platform::LoadLe16(undo.data() + lastImage), 0);
  for (std::size_t offset : {std::size_t{700}, std::size_t{PageSize - 1}}) {
    Bytes damaged = undo;
    damaged[lastImage + offset] ^= 0x21;
    qxtest::WriteFileBytes(a, crashed);
    qxtest::WriteFileBytes(UndoFileName(a), damaged);
    EXPECT_EQ(ExamineUndoFile(a).kind, TUndoFileKind::Damaged) << offset;
    for (std::uint32_t mode : {DefaultKernelMode, DefaultKernelMode | bmReadOnly}) {
      TBoxes boxes;
      EXPECT_EQ(SeedOf(a, mode), -1) << offset << ", mode " << mode;
      EXPECT_EQ(qxtest::ReadFileBytes(a), crashed);
      EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(a)), damaged);
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_NE(boxes.texts[0].find(UndoFileName(a)), std::string::npos) << boxes.texts[0];
      EXPECT_NE(boxes.texts[0].find("damaged"), std::string::npos) << boxes.texts[0];
    }
  }
  // As the crash left it, the undo file brings the last save back.
  qxtest::WriteFileBytes(UndoFileName(a), undo);
  EXPECT_EQ(SeedOf(a, DefaultKernelMode), 1);
}

// A named pipe or a folder at the undo file's name: every open is refused at once, naming the undo
// file and what stands there, and nothing is changed. (An open that waited for a writer of the pipe
// is released after a while and counted as a failure.)
TEST_F(UndoBindingTest, AnUndoFileThatIsNoFileIsRefusedAtOnce) {
  const std::string a = dir_.File("a.qxb");
  ASSERT_EQ(CopyBaseFile(template_, a), 0);
  const Bytes before = qxtest::ReadFileBytes(a);
  const std::string undo = UndoFileName(a);
  struct TCase {
    const char* kind;
    std::function<int()> make;
  };
  const TCase cases[] = {{"a named pipe", [&] { return ::mkfifo(undo.c_str(), 0600); }},
                         {"a folder", [&] { return ::mkdir(undo.c_str(), 0700); }}};
  // Runs `run`; one still waiting after a while (for a writer of the pipe) is released by a writer
  // that comes and goes, and counted as a failure.
  auto promptly = [&](auto run) {
    auto done = std::async(std::launch::async, run);
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "waited for the undo file";
      while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(undo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    return done.get();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(c.make(), 0);
    const TUndoFileReport report = promptly([&] { return ExamineUndoFile(a); });
    EXPECT_EQ(report.kind, TUndoFileKind::NotAFile);
    EXPECT_NE(report.words.find(undo + " is " + c.kind), std::string::npos) << report.words;
    for (std::uint32_t mode : {DefaultKernelMode, DefaultKernelMode | bmReadOnly}) {
      TBoxes boxes;
      EXPECT_EQ(promptly([&] { return SeedOf(a, mode); }), -1) << mode;
      ASSERT_EQ(boxes.texts.size(), 1u) << mode;
      EXPECT_NE(boxes.texts[0].find(undo), std::string::npos) << boxes.texts[0];
      EXPECT_NE(boxes.texts[0].find(c.kind), std::string::npos) << boxes.texts[0];
    }
    EXPECT_EQ(qxtest::ReadFileBytes(a), before);
    EXPECT_TRUE(platform::FileExists(undo));
    ::remove(undo.c_str());
  }
}

// The order of the undo file's writes: each commit record is written only after the images (and
// the header) written before it were made durable by a sync of their own.
class TUndoWriteLog : public qxtest::TFaultSys {
 public:
  int Open(const char* path, int flags, int mode) override {
    const int fd = TFaultSys::Open(path, flags, mode);
    const std::string name = path;
    if (fd >= 0) undoFds[fd] = name.size() > 4 && name.compare(name.size() - 4, 4, ".und") == 0;
    return fd;
  }
  std::int64_t PWrite(int fd, const void* buffer, std::size_t count,
                      std::int64_t offset) override {
    Note(fd, static_cast<const std::uint8_t*>(buffer), count, offset);
    return TFaultSys::PWrite(fd, buffer, count, offset);
  }
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* buffers, int count,
                       std::int64_t offset) override {
    if (count > 0) {
      Note(fd, static_cast<const std::uint8_t*>(buffers[0].data), buffers[0].size, offset);
    }
    return TFaultSys::PWriteV(fd, buffers, count, offset);
  }
  int FDataSync(int fd) override {
    if (undoFds[fd]) log += 'S';
    return TFaultSys::FDataSync(fd);
  }
  int FSync(int fd) override {
    if (undoFds[fd]) log += 'S';
    return TFaultSys::FSync(fd);
  }
  std::map<int, bool> undoFds;  // descriptor: whether it is an undo file's
  std::string log;              // per write of an undo file: H header, I images, C commit; S sync

 private:
  void Note(int fd, const std::uint8_t* b, std::size_t n, std::int64_t offset) {
    if (!undoFds[fd]) return;
    if (offset == 0) {
      log += 'H';
    } else if (n >= 16 && b[0] == 0 && b[1] == 0 &&
               platform::LoadLe64(b + 8) == kUndoCommitMagic) {
      log += 'C';
    } else {
      log += 'I';
    }
  }
};

TEST_F(UndoBindingTest, ImagesAreDurableBeforeTheirCommitRecordIsWritten) {
  const std::string a = dir_.File("a.qxb");
  ASSERT_EQ(CopyBaseFile(template_, a), 0);
  TUndoWriteLog sys;
  {
    platform::TSysCallsScope scope(sys);
    TQXB_ph base(a, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    base.SetWriteOutBudget(1);
    for (std::uint8_t seed : {3, 4}) {
      for (TObjId id : ids_) {
        ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, static_cast<std::int32_t>(kObjectBytes),
                                  Pattern(kObjectBytes, seed).data()));
      }
      ASSERT_TRUE(base.Save());
    }
    base.CloseFile();
  }
  ASSERT_NE(sys.log.find('C'), std::string::npos) << sys.log;
  // Before every commit record: no image or header written since the last sync.
  bool unsynced = false;
  for (char op : sys.log) {
    if (op == 'C') {
      EXPECT_FALSE(unsynced) << sys.log;
    }
    if (op == 'H' || op == 'I') unsynced = true;
    if (op == 'S') unsynced = false;
  }
}

}  // namespace
