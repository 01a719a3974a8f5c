// The database file: open and its failures, allocation order and growth, the undo file and
// recovery, save, keep, close, the free-list check, pre-mapped pages, read-only bases, file names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "kernel/qxbkernc.h"
#include "platform/cp1251.h"
#include "platform/file.h"
#include "platform/ui_hook.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::CellOffset;
namespace fs = std::filesystem;

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    TQXB_ph creator(path_, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(path_, "", 1));
  }
  TObjId Create(TQXB_ph& base, const Bytes& data, std::uint8_t type = 3) {
    TObjId id = NilObjId;
    EXPECT_TRUE(
        base.CreateObj(-1, data.data(), type, 0, static_cast<std::int32_t>(data.size()), id));
    return id;
  }
  Bytes Read(TQXB_ph& base, TObjId id, std::size_t n, std::uint8_t type = 3) {
    Bytes b(n, 0);
    EXPECT_TRUE(base.ReadObj(-1, id, type, 0, b.data(), static_cast<std::int32_t>(n)));
    return b;
  }
  // A 30-byte object made and saved as pattern 1, then rewritten as pattern 2 without a save.
  void SaveThenRewrite(TQXB_ph& base, TObjId& a) {
    a = Create(base, qxtest::Pattern(30, 1));
    ASSERT_TRUE(base.Save());
    ASSERT_TRUE(base.WriteObj(-1, a, 3, 0, 30, qxtest::Pattern(30, 2).data()));
  }
  // What a crash leaves of the base after one 30-byte object is made on it, copied to `crashed`.
  void CrashAfterOneCreate(const std::string& crashed);

  qxtest::TTempDir dir_;
  std::string path_ = dir_.File("Base.qxb");
};

// ---- open ------------------------------------------------------------------------------------

TEST_F(FileTest, OpenFailuresReturnFalseWithoutRaising) {
  struct Case {
    const char* what;
    std::function<std::string()> prepare;  // answers the file to open
    int error;                             // expected last error, 0: none numbered
  } cases[] = {
      {"size not a multiple of a page",
       [&] {
         fs::resize_file(path_, 32769);
         return path_;
       },
       ErrBadFileSize},
      {"missing file", [&] { return dir_.File("missing.qxb"); }, ErrCannotOpen},
      {"empty file",
       [&] {
         qxtest::WriteFileBytes(dir_.File("empty.qxb"), {});
         return dir_.File("empty.qxb");
       },
       0},
      {"more than 65534 pages",
       [&] {
         fs::resize_file(path_, 65535ull * PageSize);
         return path_;
       },
       ErrBadFileSize},
      {"root names a system object of another type",
       [&] {
         Bytes f = qxtest::ReadFileBytes(path_);
         qxtest::PutLe(f, CellOffset(1, 1), MakeObjId(1, 5), 4);  // a free cell
         qxtest::WriteFileBytes(path_, f);
         return path_;
       },
       ErrWrongObjType},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string file = c.prepare();
    const bool small = !fs::exists(file) || fs::file_size(file) < 1000000;
    Bytes before = small ? qxtest::ReadFileBytes(file) : Bytes{};
    TQXB_ph base(file, DefaultKernelMode);
    bool opened = true;
    EXPECT_NO_THROW(opened = base.OpenFile()) << c.what;
    EXPECT_FALSE(opened) << c.what;
    EXPECT_FALSE(base.IsOpen());
    EXPECT_EQ(base.LastErrNo(), c.error) << c.what;
    EXPECT_FALSE(platform::FileExists(UndoFileName(file))) << c.what;
    if (small) {
      EXPECT_EQ(qxtest::ReadFileBytes(file), before) << c.what;
    } else {
      EXPECT_EQ(fs::file_size(file), 65535ull * PageSize);
    }
  }
}

TEST_F(FileTest, ALockedBaseCannotBeOpenedTwice) {
  TQXB_ph first(path_, DefaultKernelMode);
  ASSERT_TRUE(first.OpenFile());
  TQXB_ph second(path_, DefaultKernelMode);
  EXPECT_FALSE(second.OpenFile());
  EXPECT_EQ(second.LastErrNo(), ErrCannotOpen);
  TQXB_ph reader(path_, DefaultKernelMode | bmReadOnly);
  EXPECT_FALSE(reader.OpenFile());
  first.CloseFile();
  EXPECT_TRUE(second.OpenFile());
  EXPECT_TRUE(first.IsOpen() == false);
  EXPECT_TRUE(second.OpenFile());  // already open: true at once
}

TEST_F(FileTest, NamesAreOpenedAsGivenAndIdentifiedByCanonicalPath) {
  std::string mixed = dir_.File("Mixed.qxb");
  TQXB_ph creator(mixed, DefaultKernelMode);
  ASSERT_TRUE(creator.CreateBase(mixed, "", 1));
  TQXB_ph upper(dir_.File("MIXED.QXB"), DefaultKernelMode);
  EXPECT_FALSE(upper.OpenFile());
  TQXB_ph base(mixed, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_EQ(base.FileName(), mixed);
  try {
    std::uint8_t b[4];
    base.ReadObj(-1, MakeObjId(9, 1), 3, 0, b, 4);
    FAIL();
  } catch (const QXB_Error& e) {
    // The name as the caller wrote it, letter case kept.
    EXPECT_EQ(std::string(e.what()), mixed + ": qxb_Error 54 at (9,1)");
    EXPECT_EQ(e.Number(), 54);
    EXPECT_EQ(e.ObjId(), MakeObjId(9, 1));
  }
  fs::create_directory(dir_.File("sub"));
  fs::create_symlink(mixed, dir_.File("sub/link.qxb"));
  const std::string same[] = {dir_.File("./Mixed.qxb"), dir_.File("sub/../Mixed.qxb"),
                              dir_.File("sub/link.qxb")};
  for (const auto& s : same) EXPECT_EQ(BaseIdentity(s), BaseIdentity(mixed)) << s;
  EXPECT_NE(BaseIdentity(dir_.File("MIXED.QXB")), BaseIdentity(mixed));
}

// ---- allocation and growth -------------------------------------------------------------------

TEST_F(FileTest, AllocationOrderAndGrowth) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  // (1,2) and (1,3) hold system objects; page 1 offers the rest in order.
  for (std::uint32_t c = 4; c <= CellsPerPage; ++c) ASSERT_EQ(base.AllocCell(), MakeObjId(1, c));
  EXPECT_EQ(base.AllocCell(), MakeObjId(2, 1));
  EXPECT_EQ(base.AllocCell(), MakeObjId(2, 2));
  EXPECT_EQ(base.PageCount(), 2u);
  EXPECT_EQ(base.FileSize(), 2 * static_cast<std::int64_t>(PageSize));
  EXPECT_TRUE(base.CheckInvariants());
}

TEST_F(FileTest, LastFreedIsFirstReused) {
  TQXB_ph base(path_, DefaultKernelMode & ~bmKeepDeleted);
  ASSERT_TRUE(base.OpenFile());
  Bytes none;
  TObjId id = NilObjId;
  while (id != MakeObjId(3, 7)) id = Create(base, none);
  ASSERT_TRUE(base.DeleteObj(-1, MakeObjId(3, 5), 3, 0));
  EXPECT_EQ(base.AllocCell(), MakeObjId(3, 5));
  ASSERT_TRUE(base.DeleteObj(-1, MakeObjId(3, 6), 3, 0));
  ASSERT_TRUE(base.DeleteObj(-1, MakeObjId(3, 4), 3, 0));
  EXPECT_EQ(base.AllocCell(), MakeObjId(3, 4));
  EXPECT_EQ(base.AllocCell(), MakeObjId(3, 6));
  EXPECT_EQ(base.AllocCell(), MakeObjId(3, 8));
  EXPECT_TRUE(base.CheckInvariants());
}

TEST_F(FileTest, The65535thPageIsRefusedAndTheBaseGoesOn) {
  // A sparse file of 65534 pages whose free list is empty.
  Bytes f = qxtest::ReadFileBytes(path_);
  qxtest::PutLe(f, CellOffset(1, 1) + 6, 0, 4);
  qxtest::WriteFileBytes(path_, f);
  fs::resize_file(path_, static_cast<std::uintmax_t>(MaxPageCount) * PageSize);
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_EQ(base.PageCount(), MaxPageCount);
  EXPECT_EQ(qxtest::ErrorOf([&] { base.AllocCell(); }), ErrTooManyPages);
  Bytes data = {1, 2, 3};
  TObjId id;
  EXPECT_EQ(qxtest::ErrorOf([&] { base.CreateObj(-1, data.data(), 3, 0, 3, id); }),
            ErrTooManyPages);
  EXPECT_EQ(base.PageCount(), MaxPageCount);
  EXPECT_EQ(base.State(), TBaseState::Open);
  std::uint8_t sys[8];
  EXPECT_TRUE(base.ReadObj(-1, MakeObjId(1, 3), otSystem, 0, sys, 8));
  // A freed cell is taken again without growth.
  ASSERT_TRUE(base.DeleteObj(-1, MakeObjId(1, 2), otSystem, 0));
  base.SetMode(base.Mode() & ~bmKeepDeleted);
  ASSERT_TRUE(base.DeleteObj(-1, MakeObjId(1, 3), otSystem, 0));
  EXPECT_TRUE(base.CreateObj(-1, data.data(), 3, 0, 3, id));
  EXPECT_EQ(id, MakeObjId(1, 3));
  EXPECT_EQ(base.FileSize(), static_cast<std::int64_t>(MaxPageCount) * PageSize);
}

TEST_F(FileTest, GrowthNeedsNoSystemCallAndTheFileGrowsAtWriteOut) {
  // Whether the view could be mapped at the largest size at open, or only at the file's.
  for (bool shortView : {false, true}) {
    SetUp();
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    if (shortView) sys.FailNth(platform::TSysCall::MMap, 1, ENOMEM);
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    EXPECT_EQ(sys.Count(platform::TSysCall::MMap), shortView ? 2 : 1);
    for (std::uint32_t c = 4; c <= CellsPerPage; ++c) base.AllocCell();
    sys.Reset();
    EXPECT_EQ(base.AllocCell(), MakeObjId(2, 1));
    EXPECT_EQ(sys.Trace(), "@kernel.after-grow @kernel.after-cell-write @kernel.after-cell-write");
    EXPECT_EQ(base.PageCount(), 2u);
    EXPECT_EQ(base.FileSize(), 2 * static_cast<std::int64_t>(PageSize));
    EXPECT_EQ(fs::file_size(path_), PageSize);
    TObjId id = Create(base, qxtest::Pattern(40, 3));
    sys.Reset();
    ASSERT_TRUE(base.Save());
    EXPECT_EQ(fs::file_size(path_), 2u * PageSize);
    // A short view is mapped anew to reach the written page; the largest one never is.
    EXPECT_EQ(sys.Count(platform::TSysCall::MMap), shortView ? 1 : 0) << sys.Trace();
    EXPECT_EQ(Read(base, id, 40), qxtest::Pattern(40, 3));
    EXPECT_TRUE(base.CheckInvariants());
  }
}

// ---- undo file, save, close, recovery ----------------------------------------------------------

TEST_F(FileTest, DurabilityOrderOfAChangeAndOfSave) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  const Bytes saved = qxtest::ReadFileBytes(path_);
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  TQXBCell cell = base.GetCell(MakeObjId(1, 2));
  base.PutCell(MakeObjId(1, 2), cell);
  // The page changes in memory only; its image waits for the write-out.
  EXPECT_EQ(sys.Trace(), "@kernel.after-cell-write");
  sys.Reset();
  base.PutCell(MakeObjId(1, 2), cell);  // second change of the page: no second image
  EXPECT_EQ(sys.Trace(), "@kernel.after-cell-write");
  EXPECT_EQ(qxtest::ReadFileBytes(path_), saved);
  sys.Reset();
  ASSERT_TRUE(base.Save());
  // Save: the page's image appended, the undo file looked up under its name (it is still the one
  // open), the image made durable, then a commit record written and made durable (the undo file's
  // header was made durable when the open created it), the page written, the base synced, and
  // only then the records voided by the next header, in place: four data syncs, no truncation, no
  // sync of metadata.
  const std::string& t = sys.Trace();
  std::size_t image = t.find("pwritev @kernel.after-undo-append");
  std::size_t commit = t.find(
      "@kernel.after-undo-append fstat stat fdatasync pwrite fdatasync @kernel.after-undo-sync");
  std::size_t page = t.find("pwrite @kernel.after-page-write");
  std::size_t flush = t.find("fdatasync @kernel.save-after-flush");
  std::size_t voided = t.find("pwrite fdatasync", flush);
  ASSERT_NE(commit, std::string::npos) << t;
  ASSERT_NE(page, std::string::npos) << t;
  ASSERT_NE(flush, std::string::npos) << t;
  ASSERT_NE(voided, std::string::npos) << t;
  ASSERT_NE(image, std::string::npos) << t;
  EXPECT_LT(image, commit) << t;
  EXPECT_LT(commit, page) << t;
  EXPECT_LT(page, flush) << t;
  EXPECT_EQ(sys.Count(platform::TSysCall::FDataSync), 4) << t;
  EXPECT_EQ(sys.Count(platform::TSysCall::FSync), 0) << t;
  EXPECT_EQ(sys.Count(platform::TSysCall::FTruncate), 0) << t;
  EXPECT_EQ(base.UndoRecordBytes(), 0);
  EXPECT_FALSE(UndoFileRollsBack(UndoFileName(path_)));
}

TEST_F(FileTest, ChangesReachTheFileOnlyAtSaveOrPastTheWriteOutBudget) {
  const Bytes saved = qxtest::ReadFileBytes(path_);
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  for (int i = 0; i < 2500; ++i) Create(base, qxtest::Pattern(30));  // pages 1 to 4
  EXPECT_EQ(base.PageCount(), 4u);
  EXPECT_EQ(base.DirtyPageCount(), 4u);
  EXPECT_EQ(qxtest::ReadFileBytes(path_), saved);
  // Images wait for the write-out.
  EXPECT_EQ(base.UndoRecordBytes(), 0);
  // Past the budget, the pages are written out after a commit record.
  base.SetWriteOutBudget(2);
  Create(base, qxtest::Pattern(30));
  EXPECT_LE(base.DirtyPageCount(), 2u);
  EXPECT_EQ(fs::file_size(path_), 4u * PageSize);
  // The saved page's image (pages added since need none) and the commit record.
  EXPECT_EQ(base.UndoRecordBytes(), 2 * PageSize);
  EXPECT_TRUE(UndoFileRollsBack(UndoFileName(path_)));
  // What the view holds reads back after the pages went out.
  TObjId id = Create(base, qxtest::Pattern(40, 7));
  EXPECT_EQ(Read(base, id, 40), qxtest::Pattern(40, 7));
  EXPECT_TRUE(base.CheckInvariants());
  ASSERT_TRUE(base.Save());
  base.CloseFile();
  TQXB_ph again(path_, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());
  EXPECT_EQ(Read(again, id, 40), qxtest::Pattern(40, 7));
  EXPECT_TRUE(again.CheckInvariants());
}

TEST_F(FileTest, AWrittenOutPageTakesItsNextChangeAndARollBackDropsItsCopy) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  const TObjId big = Create(base, qxtest::Pattern(60000, 1));  // pages 1 to 3
  const TObjId a = Create(base, qxtest::Pattern(30, 1));       // page 3
  ASSERT_EQ(PageOfId(a), 3u);
  ASSERT_TRUE(base.Save());
  auto rewrite = [&](TObjId id, std::size_t n, int seed) {
    ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, static_cast<std::int32_t>(n),
                              qxtest::Pattern(n, seed).data()));
  };
  // The pages go out while `big` is rewritten; `a`'s page then changes again after it went out,
  // and that change must reach the file at the save.
  base.SetWriteOutBudget(2);
  rewrite(big, 60000, 2);
  ASSERT_EQ(base.DirtyPageCount(), 0u);
  EXPECT_GT(base.UndoRecordBytes(), 0);
  rewrite(a, 30, 2);
  EXPECT_EQ(base.DirtyPageCount(), 1u);
  EXPECT_TRUE(base.CheckInvariants());
  ASSERT_TRUE(base.Save());
  // Changes written out since that save go back with the roll-back, copies and all.
  rewrite(big, 60000, 3);
  rewrite(a, 30, 3);
  ASSERT_TRUE(base.RestoreFromUndo());
  EXPECT_EQ(Read(base, a, 30), qxtest::Pattern(30, 2));
  EXPECT_EQ(Read(base, big, 60000), qxtest::Pattern(60000, 2));
  EXPECT_TRUE(base.CheckInvariants());
  base.CloseFile();
  TQXB_ph again(path_, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());
  EXPECT_EQ(Read(again, a, 30), qxtest::Pattern(30, 2));
  EXPECT_EQ(Read(again, big, 60000), qxtest::Pattern(60000, 2));
}

TEST_F(FileTest, ConsecutiveChangedPagesGoOutInOneWrite) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  std::vector<TObjId> ids;
  for (int i = 0; i < 2500; ++i) ids.push_back(Create(base, qxtest::Pattern(30, 1)));  // pages 1-4
  ASSERT_EQ(base.PageCount(), 4u);
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  ASSERT_TRUE(base.Save());
  // Pages 1 to 4 in one gathered write, after page 1's image in another (pages added since the
  // save need none); besides, only the commit record and the next header (the open wrote the
  // first header).
  EXPECT_EQ(sys.Count(platform::TSysCall::PWriteV), 2) << sys.Trace();
  EXPECT_EQ(sys.Count(platform::TSysCall::PWrite), 2) << sys.Trace();
  EXPECT_EQ(fs::file_size(path_), 4u * PageSize);
  // Pages 1, 3 and 4 changed: page 1 alone, then 3 and 4 together, in file order.
  auto onPage = [&](std::uint16_t page) {
    return *std::find_if(ids.begin(), ids.end(), [&](TObjId id) { return PageOfId(id) == page; });
  };
  const TObjId a = onPage(4), b = onPage(1), c = onPage(3);
  for (TObjId id : {a, b, c})
    ASSERT_TRUE(base.WriteObj(-1, id, 3, 0, 30, qxtest::Pattern(30, 2).data()));
  sys.Reset();
  ASSERT_TRUE(base.Save());
  const std::string& t = sys.Trace();
  const std::size_t single = t.find("pwrite @kernel.after-page-write pwritev");
  ASSERT_NE(single, std::string::npos) << t;
  EXPECT_NE(t.find("pwritev @kernel.after-page-write @kernel.after-page-write", single),
            std::string::npos)
      << t;
  // The three images went before them in one gathered write.
  EXPECT_LT(t.find("pwritev @kernel.after-undo-append @kernel.after-undo-append "
                   "@kernel.after-undo-append"),
            single)
      << t;
  EXPECT_EQ(sys.Count(platform::TSysCall::PWriteV), 2) << t;
  base.CloseFile();
  TQXB_ph again(path_, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());
  for (TObjId id : ids) {
    const bool changed = id == a || id == b || id == c;
    EXPECT_EQ(Read(again, id, 30), qxtest::Pattern(30, changed ? 2 : 1)) << ObjIdToText(id);
  }
  EXPECT_TRUE(again.CheckInvariants());
}

TEST_F(FileTest, CloseWithoutSaveLeavesTheSaveForTheNextOpen) {
  const Bytes saved = qxtest::ReadFileBytes(path_);
  // Budget: changes held in memory to the end, or written out along the way.
  for (std::uint32_t budget : {kDefaultWriteOutBudget, 1u}) {
    qxtest::WriteFileBytes(path_, saved);
    TObjId a;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      base.SetWriteOutBudget(budget);
      a = Create(base, qxtest::Pattern(50));
      for (int i = 0; i < 1400; ++i) Create(base, qxtest::Pattern(5));  // grows to page 2
      EXPECT_EQ(base.PageCount(), 2u);
      base.CloseFile();
    }
    // Pages written out leave the undo file behind for the next open; else nothing changed.
    const bool wroteOut = budget == 1;
    EXPECT_EQ(platform::FileExists(UndoFileName(path_)), wroteOut) << budget;
    EXPECT_EQ(qxtest::ReadFileBytes(path_) == saved, !wroteOut) << budget;
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    // A fresh undo file: its header alone.
    EXPECT_FALSE(platform::FileExists(UndoFileName(path_)) &&
                 fs::file_size(UndoFileName(path_)) > kUndoHeaderBytes);
    // The saved page as it was, and the page added since cut off.
    EXPECT_EQ(qxtest::ReadFileBytes(path_), saved) << budget;
    EXPECT_EQ(base.PageCount(), 1u);
    EXPECT_EQ(base.FreeHead(), MakeObjId(1, 4));
    std::uint8_t type, cls;
    std::int32_t length;
    base.Describe(-1, a, type, cls, length);
    EXPECT_EQ(type, otFree);
    EXPECT_TRUE(base.CheckInvariants());
    // Allocation goes on from the saved free list.
    EXPECT_EQ(Create(base, qxtest::Pattern(3)), MakeObjId(1, 4));
  }
}

TEST_F(FileTest, CloseOfAnUnchangedOrSavedBaseDeletesTheUndoFile) {
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    EXPECT_TRUE(platform::FileExists(UndoFileName(path_)));
  }
  EXPECT_FALSE(platform::FileExists(UndoFileName(path_)));
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    Create(base, qxtest::Pattern(20));
    ASSERT_TRUE(base.Save());
  }
  EXPECT_FALSE(platform::FileExists(UndoFileName(path_)));
}

// A crash leaves the base file with unsaved changes and the undo file beside it: copies of both,
// taken while the base is open, are what a crash leaves.
void CopyCrashState(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::copy_file(UndoFileName(from), UndoFileName(to), fs::copy_options::overwrite_existing);
}

// Copies the crash state at the first pass through an injection point.
class TCopyAtPoint : public qxtest::TFaultSys {
 public:
  TCopyAtPoint(std::string_view point, std::string from, std::string to)
      : point_(point), from_(std::move(from)), to_(std::move(to)) {}
  void Point(std::string_view name) override {
    TFaultSys::Point(name);
    if (name == point_ && !copied_) {
      copied_ = true;
      CopyCrashState(from_, to_);
    }
  }
  bool Copied() const { return copied_; }

 private:
  std::string point_, from_, to_;
  bool copied_ = false;
};

// The state of a crash inside a save of one creation, when the image of its page is appended and
// nothing else is.
void FileTest::CrashAfterOneCreate(const std::string& crashed) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  Create(base, qxtest::Pattern(30));
  TCopyAtPoint sys(kPointAfterUndoAppend, path_, crashed);
  platform::TSysCallsScope scope(sys);
  ASSERT_TRUE(base.Save());
  ASSERT_TRUE(sys.Copied());
}

TEST_F(FileTest, RecoveryAfterACrashRestoresEveryChangedPage) {
  std::string crashed = dir_.File("crashed.qxb");
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  TObjId a = Create(base, qxtest::Pattern(40, 1));
  for (int i = 0; i < 1400; ++i) Create(base, qxtest::Pattern(5));
  ASSERT_TRUE(base.Save());
  Bytes saved = qxtest::ReadFileBytes(path_);
  TObjId freeAtSave = base.FreeHead();
  base.SetWriteOutBudget(2);  // changed pages reach the base file before the crash
  ASSERT_TRUE(base.WriteObj(-1, a, 3, 0, 100, qxtest::Pattern(100, 9).data()));
  for (int i = 0; i < 3000; ++i) Create(base, qxtest::Pattern(30));
  ASSERT_TRUE(base.DeleteObj(-1, MakeObjId(2, 3), 3, 0));
  const std::uint32_t pages = base.PageCount();
  ASSERT_GT(pages * PageSize, saved.size());
  CopyCrashState(path_, crashed);
  ASSERT_GT(fs::file_size(crashed), saved.size());
  ASSERT_FALSE(std::equal(saved.begin(), saved.end(), qxtest::ReadFileBytes(crashed).begin()));

  TQXB_ph after(crashed, DefaultKernelMode);
  ASSERT_TRUE(after.OpenFile());
  Bytes now = qxtest::ReadFileBytes(crashed);
  ASSERT_GE(now.size(), saved.size());
  for (std::size_t p = 0; p < saved.size() / PageSize; ++p) {
    // Flags bytes are cleared at open; everything else is as saved.
    for (std::size_t i = 0; i < PageSize; ++i) {
      std::size_t at = p * PageSize + i;
      if (i == 2) continue;
      ASSERT_EQ(now[at], saved[at]) << "page " << p + 1 << " byte " << i;
    }
  }
  EXPECT_EQ(now.size(), saved.size());  // added pages are cut off
  EXPECT_EQ(after.PageCount(), saved.size() / PageSize);
  EXPECT_EQ(after.FreeHead(), freeAtSave);
  EXPECT_EQ(Read(after, a, 40), qxtest::Pattern(40, 1));
  EXPECT_TRUE(after.CheckInvariants());
  EXPECT_EQ(Create(after, qxtest::Pattern(3)), freeAtSave);
}

TEST_F(FileTest, AFailedRecoveryFailsTheOpenAndKeepsTheUndoFile) {
  struct Case {
    const char* what;
    std::uint16_t pageNo;  // page number written into the first image
  } cases[] = {{"page number 0", 0}, {"page number above 65534", 65535}};
  for (const Case& c : cases) {
    SetUp();
    Bytes undo(PageSize, 0x11);  // a whole record, not one a power loss cut short
    undo[0] = static_cast<std::uint8_t>(c.pageNo);
    undo[1] = static_cast<std::uint8_t>(c.pageNo >> 8);
    qxtest::WriteFileBytes(UndoFileName(path_), undo);
    Bytes before = qxtest::ReadFileBytes(path_);
    TQXB_ph base(path_, DefaultKernelMode);
    EXPECT_FALSE(base.OpenFile()) << c.what;
    EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(path_)), undo) << c.what;
    EXPECT_EQ(qxtest::ReadFileBytes(path_), before) << c.what;
    platform::RemoveFile(UndoFileName(path_));
  }
  // An I/O failure while reading the images: the same.
  std::string crashed = dir_.File("crashed.qxb");
  ASSERT_NO_FATAL_FAILURE(CrashAfterOneCreate(crashed));
  Bytes undo = qxtest::ReadFileBytes(UndoFileName(crashed));
  {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    sys.FailFrom(platform::TSysCall::PRead, 2, EIO);
    TQXB_ph base(crashed, DefaultKernelMode);
    EXPECT_FALSE(base.OpenFile());
  }
  EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(crashed)), undo);
  TQXB_ph base(crashed, DefaultKernelMode);
  EXPECT_TRUE(base.OpenFile());  // without the fault the recovery completes
  EXPECT_EQ(base.FreeHead(), MakeObjId(1, 4));
}

TEST_F(FileTest, ATrailingPartialImageIsIgnored) {
  std::string crashed = dir_.File("crashed.qxb");
  ASSERT_NO_FATAL_FAILURE(CrashAfterOneCreate(crashed));
  Bytes undo = qxtest::ReadFileBytes(UndoFileName(crashed));
  ASSERT_EQ(undo.size(), 2 * PageSize);  // the header's slot, not written yet, and the image
  Bytes partial(100, 0x77);
  partial[0] = 1;
  undo.insert(undo.end(), partial.begin(), partial.end());
  qxtest::WriteFileBytes(UndoFileName(crashed), undo);
  TQXB_ph base(crashed, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_EQ(base.FreeHead(), MakeObjId(1, 4));
  std::uint8_t type, cls;
  std::int32_t length;
  base.Describe(-1, MakeObjId(1, 4), type, cls, length);
  EXPECT_EQ(type, otFree);
}

// What a power loss may leave of records appended without a sync: a record cut short inside, its
// unwritten sectors zero. Such a record is never applied: after a commit record only committed
// records count, and without one a record with a zero-filled sector is skipped.
TEST_F(FileTest, RecoveryAppliesNoRecordThatCanBeTorn) {
  const Bytes saved = qxtest::ReadFileBytes(path_);
  Bytes torn(PageSize, 0);
  torn[0] = 1;  // names page 1
  std::fill(torn.begin() + 18, torn.begin() + 4096, 0x55);
  Bytes garbage(PageSize, 0x77);
  garbage[0] = 1;
  garbage[1] = 0;
  struct Case {
    const char* what;
    std::uint32_t budget;  // a small one writes pages out early, after a commit record
    const Bytes* tail;     // appended to the undo file the crash left
  } cases[] = {{"torn record, no commit", kDefaultWriteOutBudget, &torn},
               {"whole record after the commit", 1, &garbage},
               {"torn record after the commit", 1, &torn}};
  for (const Case& c : cases) {
    qxtest::WriteFileBytes(path_, saved);
    std::string crashed = dir_.File("crashed.qxb");
    TObjId a;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      base.SetWriteOutBudget(c.budget);
      a = Create(base, qxtest::Pattern(30, 1));
      for (int i = 0; i < 1500; ++i) Create(base, qxtest::Pattern(5));
      CopyCrashState(path_, crashed);
    }
    Bytes undo = qxtest::ReadFileBytes(UndoFileName(crashed));
    undo.insert(undo.end(), c.tail->begin(), c.tail->end());
    qxtest::WriteFileBytes(UndoFileName(crashed), undo);
    TQXB_ph base(crashed, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile()) << c.what;
    EXPECT_EQ(qxtest::ReadFileBytes(crashed), saved) << c.what;
    EXPECT_EQ(base.FreeHead(), MakeObjId(1, 4)) << c.what;
    EXPECT_TRUE(base.CheckInvariants()) << c.what;
    std::uint8_t type, cls;
    std::int32_t length;
    base.Describe(-1, a, type, cls, length);
    EXPECT_EQ(type, otFree) << c.what;
  }
}

TEST_F(FileTest, FlagsAreClearedAtEveryWritableOpen) {
  // A kept copy has pfUndoSaved set on the pages changed since the last save.
  std::string copy = dir_.File("copy.qxb");
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    Create(base, qxtest::Pattern(30));
    ASSERT_TRUE(base.KeepTo(copy));
  }
  ASSERT_NE(qxtest::ReadFileBytes(copy)[2] & pfUndoSaved, 0);
  Bytes kept = qxtest::ReadFileBytes(copy);
  {
    TQXB_ph base(copy, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    // Page 1 goes out early, with page 2 added: it takes a before-image all the same.
    base.SetWriteOutBudget(1);
    while (base.PageCount() < 2) Create(base, qxtest::Pattern(30));
    EXPECT_EQ(base.UndoRecordBytes(), 2 * PageSize);  // the image and the commit record
  }
  TQXB_ph base(copy, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());  // rolls back to the copy as kept, its flags byte cleared
  kept[2] = 0;
  EXPECT_EQ(qxtest::ReadFileBytes(copy), kept);
}

// Page undo switched off after a change: the page changed before keeps its way back, its image
// written when it goes out.
TEST_F(FileTest, APageChangedWithImagesOnGetsOneWhenItGoesOutWithThemOff) {
  TObjId a;
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    ASSERT_NO_FATAL_FAILURE(SaveThenRewrite(base, a));
    base.SetMode(base.Mode() & ~bmPageUndo);
    base.SetWriteOutBudget(1);
    while (base.PageCount() < 2) Create(base, qxtest::Pattern(30));  // page 1 goes out early
    EXPECT_EQ(base.UndoRecordBytes(), 2 * PageSize);  // its image and the commit record
    EXPECT_TRUE(base.CheckInvariants());
  }
  TQXB_ph again(path_, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());  // closed without a save: back to it
  EXPECT_EQ(Read(again, a, 30), qxtest::Pattern(30, 1));
}

TEST_F(FileTest, KeepToWritesTheCurrentStateAndLeavesTheModifiedFlag) {
  std::string copy = dir_.File("copy.qxb");
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  TObjId a = Create(base, qxtest::Pattern(60, 4));
  ASSERT_TRUE(base.DeleteObj(-1, a, 3, 0));
  EXPECT_TRUE(base.Modified());
  ASSERT_TRUE(base.KeepTo(copy));
  EXPECT_TRUE(base.Modified());
  TQXB_ph kept(copy, DefaultKernelMode | bmReadOnly);
  ASSERT_TRUE(kept.OpenFile());
  EXPECT_EQ(kept.FreeHead(), base.FreeHead());
  EXPECT_EQ(kept.DelObjCount(), 1);
  std::uint8_t type, cls;
  std::int32_t length;
  kept.Describe(-1, a, type, cls, length);
  EXPECT_EQ(type, otDeleted);
  EXPECT_EQ(length, 60);
  // Failures raise with the system error code; the base itself is never a target.
  struct Case {
    std::string target;
    int code;
  } cases[] = {
      {dir_.File("nofolder/x.qxb"), ENOENT}, {path_, EINVAL}, {UndoFileName(path_), EINVAL}};
  for (const Case& c : cases) {
    try {
      base.KeepTo(c.target);
      ADD_FAILURE() << c.target;
    } catch (const TqxbException& e) {
      EXPECT_EQ(std::string(e.what()),
                "QXBase keeping to " + c.target + ": error " + std::to_string(c.code));
    }
  }
  EXPECT_FALSE(kept.KeepTo(dir_.File("other.qxb")));  // read-only base
  EXPECT_FALSE(platform::FileExists(dir_.File("other.qxb")));
}

TEST_F(FileTest, RestoreFromUndoRollsBackAndTheBaseGoesOn) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  TObjId a;
  ASSERT_NO_FATAL_FAILURE(SaveThenRewrite(base, a));
  ASSERT_TRUE(base.DeleteObj(-1, a, 3, 0));
  TObjId b = Create(base, qxtest::Pattern(50, 3));
  ASSERT_TRUE(base.RestoreFromUndo());
  EXPECT_FALSE(base.Modified());
  EXPECT_EQ(base.DelObjCount(), 0);
  EXPECT_EQ(Read(base, a, 30), qxtest::Pattern(30, 1));
  EXPECT_TRUE(base.CheckInvariants());
  // Changes after the roll-back take images again and can be saved.
  TObjId c = Create(base, qxtest::Pattern(50, 4));
  EXPECT_EQ(b, MakeObjId(1, 5));  // b took the freed continuation of a
  EXPECT_EQ(c, MakeObjId(1, 6));  // c starts from the saved free list
  {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    EXPECT_TRUE(base.Save());
    EXPECT_EQ(sys.PointCount(std::string(kPointAfterUndoAppend)), 1) << sys.Trace();
  }
  base.CloseFile();
  TQXB_ph again(path_, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());
  EXPECT_EQ(Read(again, c, 50), qxtest::Pattern(50, 4));
}

TEST_F(FileTest, SaveOfABaseOpenedWithoutUndoSucceeds) {
  TQXB_ph base(path_, DefaultKernelMode & ~bmPageUndo);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_FALSE(platform::FileExists(UndoFileName(path_)));
  TObjId a = Create(base, qxtest::Pattern(30));
  EXPECT_TRUE(base.Save());
  base.CloseFile();
  TQXB_ph again(path_, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());
  EXPECT_EQ(Read(again, a, 30), qxtest::Pattern(30));
}

TEST_F(FileTest, FileDateIsKeptUntilASaveThatChangedSomething) {
  fs::last_write_time(path_, fs::file_time_type::clock::now() - std::chrono::hours(48));
  std::int32_t atOpen;
  {
    TQXB_ph base(path_, DefaultKernelMode);
    EXPECT_EQ(base.FileDate(), -1);
    ASSERT_TRUE(base.OpenFile());
    atOpen = base.FileDate();
    EXPECT_NE(atOpen, -1);
    Create(base, qxtest::Pattern(10));
    base.CloseFile();  // not saved: the date seen by others is unchanged
  }
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    EXPECT_EQ(base.FileDate(), atOpen);
    ASSERT_TRUE(base.Save());  // nothing changed since the open
    EXPECT_EQ(base.FileDate(), atOpen);
    Create(base, qxtest::Pattern(10));
    ASSERT_TRUE(base.Save());
    EXPECT_NE(base.FileDate(), atOpen);
  }
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_NE(base.FileDate(), atOpen);
}

// ---- free list ---------------------------------------------------------------------------------

TEST_F(FileTest, BrokenFreeListsFailTheOpenWith86) {
  struct Case {
    const char* what;
    TObjId at;     // cell whose free link is rewritten
    TObjId link;   // the new link
    int linkByte;  // 6: the free link; 5: the type byte instead
  } cases[] = {
      {"cycle", MakeObjId(1, 9), MakeObjId(1, 5), 6},
      {"self loop", MakeObjId(1, 4), MakeObjId(1, 4), 6},
      {"id outside the file", MakeObjId(1, 7), MakeObjId(4, 1), 6},
      {"cell not free", MakeObjId(1, 6), 3, 5},
      {"the root in the list", MakeObjId(1, 8), RootObjId, 6},
  };
  for (const Case& c : cases) {
    SetUp();
    Bytes f = qxtest::ReadFileBytes(path_);
    std::size_t at = CellOffset(PageOfId(c.at), CellOfId(c.at)) + c.linkByte;
    if (c.linkByte == 6) {
      qxtest::PutLe(f, at, c.link, 4);
    } else {
      f[at] = static_cast<std::uint8_t>(c.link);
    }
    qxtest::WriteFileBytes(path_, f);
    TQXB_ph base(path_, DefaultKernelMode);
    EXPECT_FALSE(base.OpenFile()) << c.what;
    EXPECT_EQ(base.LastErrNo(), ErrBadFreeList) << c.what;
    EXPECT_EQ(qxtest::ReadFileBytes(path_), f) << c.what;
  }
}

TEST_F(FileTest, SystemModeOffersToEmptyABrokenFreeList) {
  Bytes f = qxtest::ReadFileBytes(path_);
  qxtest::PutLe(f, CellOffset(1, 9) + 6, MakeObjId(1, 5), 4);   // a cycle
  qxtest::PutLe(f, CellOffset(1, 1) + 14, MakeObjId(1, 3), 4);  // PrjIndex
  qxtest::WriteFileBytes(path_, f);
  int prompts = 0;
  platform::TMsgAnswer answer = platform::TMsgAnswer::Cancel;
  auto old = platform::SetMessageBoxHook([&](const std::string& text, const std::string& caption,
                                             platform::TMsgButtons buttons, platform::TMsgIcon) {
    ++prompts;
    EXPECT_EQ(text, "Do you want to correct it ?");
    EXPECT_EQ(caption, "System error: invalid free elements list");
    EXPECT_EQ(buttons, platform::TMsgButtons::OkCancel);
    return answer;
  });
  {
    TQXB_ph base(path_, DefaultKernelMode | bmSystem);
    EXPECT_FALSE(base.OpenFile());  // Cancel: nothing changes
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(qxtest::ReadFileBytes(path_), f);
  }
  answer = platform::TMsgAnswer::Ok;
  {
    TQXB_ph base(path_, DefaultKernelMode | bmSystem);
    EXPECT_FALSE(base.OpenFile());  // OK: repaired, the open still fails
    EXPECT_EQ(prompts, 2);
  }
  platform::SetMessageBoxHook(old);
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_EQ(base.FreeHead(), NilObjId);
  TQXBRoot root = base.ReadRoot();
  EXPECT_EQ(root.PrjIndex(), MakeObjId(1, 3));
  EXPECT_EQ(root.SysObjId(), MakeObjId(1, 3));
  EXPECT_EQ(Create(base, qxtest::Pattern(4)), MakeObjId(2, 1));  // new cells from new pages
}

// ---- pre-mapped pages --------------------------------------------------------------------------

TEST_F(FileTest, FixedPagesAreTakenWithoutRemappingAndJoinTheFreeListAtSave) {
  TQXB_ph creator(path_, DefaultKernelMode);
  ASSERT_TRUE(creator.CreateBase(path_, "", 4));
  TQXB_ph base(path_, DefaultKernelMode | bmFixedPages | 10);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_EQ(base.PageCount(), 4u);
  EXPECT_EQ(base.FileSize(), 10 * static_cast<std::int64_t>(PageSize));
  // Use up pages 1-4, then take page 5.
  while (base.FreeHead() != NilObjId) base.AllocCell();
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  EXPECT_EQ(base.AllocCell(), MakeObjId(5, 1));
  EXPECT_EQ(sys.Count(platform::TSysCall::MMap), 0);
  EXPECT_EQ(sys.Count(platform::TSysCall::FTruncate), 0);
  ASSERT_TRUE(base.Save());
  EXPECT_EQ(base.PageCount(), 10u);
  EXPECT_EQ(base.FreeHead(), MakeObjId(6, 1));
  EXPECT_TRUE(base.CheckInvariants());
  TQXBCell last = base.GetCell(MakeObjId(10, 1310));
  EXPECT_EQ(last.FreeLink(), MakeObjId(5, 2));  // then the rest of page 5
  base.CloseFile();
  TQXB_ph again(path_, DefaultKernelMode);
  ASSERT_TRUE(again.OpenFile());
  EXPECT_EQ(again.PageCount(), 10u);
  EXPECT_EQ(again.AllocCell(), MakeObjId(6, 1));
}

TEST_F(FileTest, PreMappedPagesNeverExtendTheFileBeforeASave) {
  for (bool save : {false, true}) {
    SetUp();
    TQXB_ph base(path_, DefaultKernelMode | bmFixedPages | 10);
    ASSERT_TRUE(base.OpenFile());
    EXPECT_EQ(fs::file_size(path_), PageSize);
    while (base.FreeHead() != NilObjId) base.AllocCell();
    base.AllocCell();  // page 2
    if (save) {
      ASSERT_TRUE(base.Save());
    }
    base.CloseFile();
    EXPECT_EQ(fs::file_size(path_), (save ? 10u : 1u) * PageSize);
    TQXB_ph again(path_, DefaultKernelMode);
    EXPECT_TRUE(again.OpenFile());
  }
}

// ---- read-only ---------------------------------------------------------------------------------

TEST_F(FileTest, ReadOnlyBaseRefusesEveryChange) {
  TQXB_ph base(path_, DefaultKernelMode | bmReadOnly);
  ASSERT_TRUE(base.OpenFile());
  TQXB_ph second(path_, DefaultKernelMode | bmReadOnly);
  EXPECT_TRUE(second.OpenFile());
  EXPECT_FALSE(platform::FileExists(UndoFileName(path_)));
  Bytes data = {1, 2};
  TObjId id;
  std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"create", [&] { base.CreateObj(-1, data.data(), 3, 0, 2, id); }},
      {"write", [&] { base.WriteObj(-1, MakeObjId(1, 3), otSystem, 0, 2, data.data()); }},
      {"delete", [&] { base.DeleteObj(-1, MakeObjId(1, 3), otSystem, 0); }},
      {"class", [&] { base.ChangeUserDescr(-1, MakeObjId(1, 3), 4); }},
      {"alloc", [&] { base.AllocCell(); }},
      {"root", [&] { base.WriteRoot(base.ReadRoot()); }},
  };
  for (auto& [what, change] : changes) EXPECT_EQ(qxtest::ErrorOf(change), ErrReadOnly) << what;
  EXPECT_FALSE(base.Save());
  EXPECT_FALSE(base.RestoreFromUndo());
  std::uint8_t sys[8];
  EXPECT_TRUE(base.ReadObj(-1, MakeObjId(1, 3), otSystem, 0, sys, 8));
  // bmReadOnly switched on later refuses changes as well.
  TQXB_ph writer(dir_.File("w.qxb"), DefaultKernelMode);
  ASSERT_TRUE(writer.CreateBase(dir_.File("w.qxb"), "", 1));
  ASSERT_TRUE(writer.OpenFile());
  writer.SetMode(writer.Mode() | bmReadOnly);
  EXPECT_EQ(qxtest::ErrorOf([&] { writer.AllocCell(); }), ErrReadOnly);
  writer.SetMode(writer.Mode() & ~bmReadOnly);
  EXPECT_NO_THROW(writer.AllocCell());
}

// ---- I/O failures through the seam -------------------------------------------------------------

// A disk that is full when the images are appended: the save fails before the base changes, and
// the base stays open with its changes, to be saved once there is room.
TEST_F(FileTest, AFailedImageAppendFailsTheSaveBeforeThePageChanges) {
  TObjId id = NilObjId;
  Bytes before;
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    ASSERT_TRUE(base.Save());
    before = qxtest::ReadFileBytes(path_);
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    sys.FailNth(platform::TSysCall::PWriteV, 1, ENOSPC);
    Bytes data = qxtest::Pattern(5);
    ASSERT_TRUE(base.CreateObj(-1, data.data(), 3, 0, 5, id));  // no system call: in memory
    EXPECT_EQ(sys.TotalCount(), 0) << sys.Trace();
    EXPECT_FALSE(base.Save());
    EXPECT_EQ(sys.Count(platform::TSysCall::FDataSync), 0) << sys.Trace();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(qxtest::ReadFileBytes(path_), before);
    EXPECT_EQ(base.State(), TBaseState::Open);
  }
  EXPECT_EQ(qxtest::ReadFileBytes(path_), before);
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  EXPECT_EQ(base.FreeHead(), id);  // the last save, without the creation
  EXPECT_TRUE(base.CheckInvariants());
}

// A save whose write is refused (a full disk) leaves the base open with its changes: the next
// save writes them all. Any other failure turns the base read-only, and the next open rolls back.
TEST_F(FileTest, AFailedSaveTurnsTheBaseReadOnlyAndTheNextOpenRollsBack) {
  struct Case {
    platform::TSysCall call;
    int nth;             // which call of that kind inside Save fails
    bool refusedWrite;   // the save can be tried again
    std::uint8_t found;  // pattern of A at the next open: 1 saved before, 2 written since
  } cases[] = {
      // (The header of this generation went with the first save.)
      {platform::TSysCall::PWrite, 1, true, 2},    // appending the commit record
      {platform::TSysCall::FDataSync, 1, false, 1},  // syncing the images
      {platform::TSysCall::FDataSync, 2, false, 1},  // syncing the commit record
      {platform::TSysCall::PWrite, 2, true, 2},    // writing the changed page
      {platform::TSysCall::FDataSync, 3, false, 1},  // syncing the base
      // Writing the next header, which voids them, or syncing it: the previous header goes back
      // and is durable, the base holds every page: the save can be tried again.
      {platform::TSysCall::PWrite, 3, true, 2},
      {platform::TSysCall::FDataSync, 4, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(platform::SysCallName(c.call)) + " " + std::to_string(c.nth));
    SetUp();
    TObjId a;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      ASSERT_NO_FATAL_FAILURE(SaveThenRewrite(base, a));
      {
        qxtest::TFaultSys sys;
        platform::TSysCallsScope scope(sys);
        sys.FailNth(c.call, c.nth, EIO);
        EXPECT_FALSE(base.Save());
      }
      EXPECT_EQ(Read(base, a, 30), qxtest::Pattern(30, 2));  // reads go on
      // The last error number tells whether the base still takes writes.
      EXPECT_EQ(base.LastErrNo(), c.refusedWrite ? 0 : ErrReadOnly);
      if (c.refusedWrite) {
        EXPECT_EQ(base.State(), TBaseState::Open);
        EXPECT_TRUE(base.Save());
        EXPECT_TRUE(base.CheckInvariants());
      } else {
        EXPECT_EQ(base.State(), TBaseState::Broken);
        EXPECT_EQ(qxtest::ErrorOf([&] { base.AllocCell(); }), ErrReadOnly);
        EXPECT_FALSE(base.Save());
      }
      base.CloseFile();
    }
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile()) << platform::SysCallName(c.call);
    EXPECT_EQ(Read(base, a, 30), qxtest::Pattern(30, c.found)) << platform::SysCallName(c.call);
    EXPECT_TRUE(base.CheckInvariants());
  }
}

// One session (open, rewrite A, create B, save, close) with each of its system calls failing in
// turn: no crash, and the next open finds either the state before the session or the one after.
TEST_F(FileTest, EachSystemCallFailingInTurnLeavesAConsistentBase) {
  TObjId a, freeAtSave;
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    a = Create(base, qxtest::Pattern(40, 1));
    ASSERT_TRUE(base.Save());
    freeAtSave = base.FreeHead();
  }
  const Bytes initial = qxtest::ReadFileBytes(path_);
  const Bytes newA = qxtest::Pattern(70, 5), newB = qxtest::Pattern(25, 6);
  auto session = [&]() -> TObjId {
    TQXB_ph base(path_, DefaultKernelMode);
    if (!base.OpenFile()) return NilObjId;
    TObjId b = NilObjId;
    try {
      base.WriteObj(-1, a, 3, 0, 70, newA.data());
      base.CreateObj(-1, newB.data(), 3, 0, 25, b);
      base.Save();
    } catch (const std::exception&) {
    }
    base.CloseFile();
    return b;
  };
  qxtest::TFaultSys counter;
  {
    platform::TSysCallsScope scope(counter);
    session();
  }
  const int total = counter.TotalCount();
  ASSERT_GT(total, 10);
  int sawOld = 0, sawNew = 0;
  for (int n = 1; n <= total; ++n) {
    qxtest::WriteFileBytes(path_, initial);
    platform::RemoveFile(UndoFileName(path_));
    TObjId b;
    {
      qxtest::TFaultSys sys;
      platform::TSysCallsScope scope(sys);
      sys.FailNthOfAny(n, EIO);
      b = session();
    }
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile()) << "call " << n << ": " << counter.Trace();
    EXPECT_TRUE(base.CheckInvariants()) << "call " << n;
    std::uint8_t type, cls;
    std::int32_t length;
    base.Describe(-1, a, type, cls, length);
    if (length == 40) {
      ++sawOld;
      EXPECT_EQ(Read(base, a, 40), qxtest::Pattern(40, 1)) << "call " << n;
      EXPECT_EQ(base.FreeHead(), freeAtSave) << "call " << n;
    } else {
      ++sawNew;
      EXPECT_EQ(Read(base, a, 70), newA) << "call " << n;
      EXPECT_EQ(Read(base, b, 25), newB) << "call " << n;
    }
    base.CloseFile();
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}


// A Broken base is still copied as memory holds it, root and system object included: the copy is
// the way to keep its changes.
TEST_F(FileTest, KeepToCopiesABrokenBaseWithItsChanges) {
  TObjId a;
  const std::string copy = dir_.File("Copy.qxb");
  TObjId freeHead = NilObjId;
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    ASSERT_NO_FATAL_FAILURE(SaveThenRewrite(base, a));
    TObjId b = Create(base, qxtest::Pattern(20, 3));
    ASSERT_TRUE(base.DeleteObj(-1, b, 3, 0));
    {
      qxtest::TFaultSys sys;
      platform::TSysCallsScope scope(sys);
      sys.FailNth(platform::TSysCall::FDataSync, 2, EIO);  // syncing the base
      EXPECT_FALSE(base.Save());
    }
    ASSERT_EQ(base.State(), TBaseState::Broken);
    freeHead = base.FreeHead();
    EXPECT_TRUE(base.KeepTo(copy));
    EXPECT_EQ(base.State(), TBaseState::Broken);
    base.CloseFile();
  }
  TQXB_ph kept(copy, DefaultKernelMode);
  ASSERT_TRUE(kept.OpenFile());
  EXPECT_EQ(Read(kept, a, 30), qxtest::Pattern(30, 2));
  EXPECT_EQ(kept.FreeHead(), freeHead);
  EXPECT_EQ(kept.DelObjCount(), 1);
  EXPECT_TRUE(kept.CheckInvariants());
}

// The base's file deleted, replaced or rewritten by another program since the base last wrote it:
// Save writes nothing and answers ESTALE, the base goes on, its close leaves no undo file that
// would roll the file at that name back; KeepTo copies the base where its file still lives.
TEST_F(FileTest, SaveWritesNothingIntoAFileThatChangedUnderTheBase) {
  enum class TChange { Deleted, Replaced, Rewritten };
  const struct {
    TChange change;
    TQXB_ph::TFileChange seen;
  } cases[] = {
      {TChange::Deleted, TQXB_ph::TFileChange::Gone},
      {TChange::Replaced, TQXB_ph::TFileChange::Replaced},
      {TChange::Rewritten, TQXB_ph::TFileChange::Rewritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.change));
    SetUp();
    const std::string other = dir_.File("Other.qxb");
    {
      TQXB_ph creator(other, DefaultKernelMode);
      ASSERT_TRUE(creator.CreateBase(other, "", 2));
    }
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    TObjId a;
    ASSERT_NO_FATAL_FAILURE(SaveThenRewrite(base, a));
    EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::None);
    switch (c.change) {
      case TChange::Deleted:
        ASSERT_EQ(::unlink(path_.c_str()), 0);
        break;
      case TChange::Replaced:
        ASSERT_EQ(::rename(other.c_str(), path_.c_str()), 0);
        break;
      case TChange::Rewritten:
        fs::copy_file(other, path_, fs::copy_options::overwrite_existing);
        break;
    }
    const Bytes there = fs::exists(path_) ? qxtest::ReadFileBytes(path_) : Bytes();
    EXPECT_EQ(base.FileChange(), c.seen);
    errno = 0;
    EXPECT_FALSE(base.Save());
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(base.State(), TBaseState::Open);
    EXPECT_TRUE(base.Modified());
    // The base holds its one page in memory: the copy takes it from there whatever the file holds.
    const std::string copy = dir_.File("Copy.qxb");
    EXPECT_TRUE(base.KeepTo(copy));
    {
      TQXB_ph kept(copy, DefaultKernelMode);
      ASSERT_TRUE(kept.OpenFile());
      EXPECT_EQ(Read(kept, a, 30), qxtest::Pattern(30, 2));
    }
    EXPECT_FALSE(base.RestoreFromUndo());
    base.CloseFile();
    EXPECT_FALSE(fs::exists(UndoFileName(path_)));
    if (c.change != TChange::Deleted) {
      EXPECT_EQ(qxtest::ReadFileBytes(path_), there);
    }
    fs::remove(copy);
    fs::remove(other);
    fs::remove(path_);
  }
}

}  // namespace
