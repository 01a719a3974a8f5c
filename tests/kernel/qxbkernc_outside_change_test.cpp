// The database file against failed writes and changes made by other programs: a write refused in
// an early write-out or in a save, a failed stat, a file touched, copied over, renamed over,
// appended to, cut short or written into (also with its time put back) while a base has it open,
// an undo file left beside another file, a damaged commit record of the undo file, and a second
// program whose base takes the name of an open one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/qxbkernc.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"
#include "tests/kernel/kernel_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using platform::TSysCall;
using qxtest::Bytes;
namespace fs = std::filesystem;

constexpr std::int32_t kObjBytes = 20000;  // an object of about 1,050 cells: 1 page in 1.25
constexpr int kObjects = 6;                // the base takes about 5 pages

class OutsideChangeTest : public testing::Test {
 protected:
  void SetUp() override {
    TQXB_ph creator(path_, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(path_, "", 1));
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    for (int i = 0; i < kObjects; ++i) {
      TObjId id = NilObjId;
      const Bytes data = qxtest::Pattern(kObjBytes, static_cast<std::uint8_t>(i));
      ASSERT_TRUE(base.CreateObj(-1, data.data(), 3, 0, kObjBytes, id));
      ids_.push_back(id);
    }
    ASSERT_TRUE(base.Save());
    base.CloseFile();
    saved_ = qxtest::ReadFileBytes(path_);
  }
  // Every object rewritten with pattern `seed` + its number.
  void Rewrite(TQXB_ph& base, std::uint8_t seed) {
    for (int i = 0; i < kObjects; ++i) {
      const Bytes data = qxtest::Pattern(kObjBytes, static_cast<std::uint8_t>(seed + i));
      base.WriteObj(-1, ids_[i], 3, 0, kObjBytes, data.data());
    }
  }
  // The base's page count and a checksum of its objects as it reads them; "unreadable" where a
  // read fails.
  std::string Fingerprint(TQXB_ph& base) {
    const std::string s = std::to_string(base.PageCount()) + " pages, objects ";
    std::uint64_t sum = 0;
    for (TObjId id : ids_) {
      Bytes b(kObjBytes);
      try {
        if (!base.ReadObj(-1, id, 3, 0, b.data(), kObjBytes)) return s + "unreadable";
      } catch (...) {
        return s + "unreadable";
      }
      sum = UndoChecksum(b.data(), b.size(), sum);
    }
    return s + std::to_string(sum);
  }
  // Opens `name` read-only, then writable, and answers what both find ("refused" when either open
  // fails); the writable base is closed without a change.
  std::string OpenBoth(const std::string& name) {
    std::string seen;
    {
      TQXB_ph reader(name, DefaultKernelMode | bmReadOnly);
      if (!reader.OpenFile()) return "refused";
      seen = Fingerprint(reader);
    }
    TQXB_ph base(name, DefaultKernelMode);
    if (!base.OpenFile()) return "refused";
    const std::string writable = Fingerprint(base);
    return writable == seen ? seen : "reader and writer differ";
  }
  // The base file and its undo file as a kill -9 leaves them now, copied into `dir`.
  std::string CopyAsKilled(const std::string& dir) {
    fs::create_directories(dir);
    const std::string name = dir + "/Proj.qxb";
    fs::copy_file(path_, name, fs::copy_options::overwrite_existing);
    if (fs::exists(UndoFileName(path_))) {
      fs::copy_file(UndoFileName(path_), UndoFileName(name), fs::copy_options::overwrite_existing);
    }
    return name;
  }

  qxtest::TTempDir dir_;
  std::string path_ = dir_.File("Proj.qxb");
  std::vector<TObjId> ids_;
  Bytes saved_;
};

// ---- failed writes ------------------------------------------------------------------------------

// Every write of an early write-out or of a save refused in turn (EIO, ENOSPC): the change stands
// in memory, a save tried again once the fault is gone saves it, and closing without it leaves
// the last save. Whatever the answers, the next open finds the save they tell of.
TEST_F(OutsideChangeTest, ARefusedWriteLeavesTheSaveToBeTriedAgain) {
  int refusedSaves = 0;
  for (bool early : {true, false}) {
    for (TSysCall call : {TSysCall::PWrite, TSysCall::PWriteV}) {
      for (int error : {EIO, ENOSPC}) {
        for (int nth = 1; nth <= 8; ++nth) {
          for (bool retry : {true, false}) {
            const std::string where = std::string(early ? "early" : "in save") + ", " +
                                      platform::SysCallName(call) + " " + std::to_string(nth) +
                                      " errno " + std::to_string(error) +
                                      (retry ? ", retried" : ", closed");
            SCOPED_TRACE(where);
            qxtest::WriteFileBytes(path_, saved_);
            fs::remove(UndoFileName(path_));
            std::string before, after;
            bool answer = false;
            {
              TQXB_ph base(path_, DefaultKernelMode);
              ASSERT_TRUE(base.OpenFile());
              before = Fingerprint(base);
              if (early) base.SetWriteOutBudget(1);
              qxtest::TFaultSys sys;
              platform::TSysCallsScope scope(sys);
              sys.FailNth(call, nth, error);
              EXPECT_EQ(qxtest::ErrorOf([&] { Rewrite(base, 50); }), 0);
              after = Fingerprint(base);
              answer = base.Save();
              sys.Reset();
              if (!answer) {
                ++refusedSaves;
                EXPECT_EQ(base.State(), TBaseState::Open);
                if (retry) {
                  errno = 0;
                  answer = base.Save();
                  EXPECT_TRUE(answer) << "errno " << errno;
                }
              }
              base.CloseFile();
            }
            EXPECT_EQ(OpenBoth(path_), answer ? after : before);
            EXPECT_FALSE(fs::exists(UndoFileName(path_)));
          }
        }
      }
    }
  }
  EXPECT_GT(refusedSaves, 10);
}

// The writes of early write-outs refused from one on: what they left in the file is the base's
// own, and another program's later change there is told as surely as one in a page written well. Each page of the
// file overwritten in turn, and the file appended to where the refused write would have grown it.
TEST_F(OutsideChangeTest, AChangeWhereAWriteWasRefusedIsStillTold) {
  for (TSysCall call : {TSysCall::PWrite, TSysCall::PWriteV}) {
    for (int nth = 1; nth <= 4; ++nth) {
      const std::size_t pages = saved_.size() / PageSize;
      for (std::size_t change = 1; change <= pages + 1; ++change) {
        const std::string where = std::string(platform::SysCallName(call)) + " " +
                                  std::to_string(nth) + ", " +
                                  (change <= pages ? "page " + std::to_string(change) +
                                                         " overwritten"
                                                   : std::string("appended"));
        SCOPED_TRACE(where);
        qxtest::WriteFileBytes(path_, saved_);
        fs::remove(UndoFileName(path_));
        Bytes there;
        {
          TQXB_ph base(path_, DefaultKernelMode);
          ASSERT_TRUE(base.OpenFile());
          base.SetWriteOutBudget(1);
          {
            qxtest::TFaultSys sys;
            platform::TSysCallsScope scope(sys);
            sys.FailFrom(call, nth, ENOSPC);  // every write from the nth on
            EXPECT_EQ(qxtest::ErrorOf([&] {
                        Rewrite(base, 60);
                        for (int i = 0; i < 3; ++i) {
                          TObjId id = NilObjId;
                          const Bytes data = qxtest::Pattern(kObjBytes, 90);
                          base.CreateObj(-1, data.data(), 3, 0, kObjBytes, id);
                        }
                      }),
                      0);
          }
          there = qxtest::ReadFileBytes(path_);
          if (change <= pages) {
            const std::size_t at = (change - 1) * PageSize + PageSize / 2;
            std::fill(there.begin() + static_cast<long>(at),
                      there.begin() + static_cast<long>(at) + 512, 0xA5);
          } else {
            there.resize(there.size() + 700, 0x5C);
          }
          qxtest::WriteFileBytes(path_, there);
          errno = 0;
          EXPECT_FALSE(base.Save());
          EXPECT_EQ(errno, ESTALE);
          EXPECT_EQ(base.State(), TBaseState::Open);
          base.CloseFile();
        }
        EXPECT_EQ(qxtest::ReadFileBytes(path_), there);
      }
    }
  }
}

TEST_F(OutsideChangeTest, AFailedStatAtOpenIsToldAsAnIoError) {
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  sys.FailNth(TSysCall::Stat, 1, EIO);
  TQXB_ph base(path_, DefaultKernelMode);
  errno = 0;
  EXPECT_FALSE(base.OpenFile());
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(base.OpenCause(), EIO);
}

// A kill -9 after pages were written out early, some of them new: every fstat of the recovering
// open failing in turn either refuses the open (the undo file kept) or opens at the last save.
TEST_F(OutsideChangeTest, AFailedFstatDuringRecoveryNeverSkipsTheCut) {
  std::string killed;
  const std::string last = [&] {
    TQXB_ph base(path_, DefaultKernelMode);
    EXPECT_TRUE(base.OpenFile());
    const std::string fp = Fingerprint(base);
    base.SetWriteOutBudget(1);
    Rewrite(base, 70);
    for (int i = 0; i < 3; ++i) {  // new pages, written out past the saved ones
      TObjId id = NilObjId;
      const Bytes data = qxtest::Pattern(kObjBytes, 90);
      EXPECT_TRUE(base.CreateObj(-1, data.data(), 3, 0, kObjBytes, id));
    }
    EXPECT_GT(fs::file_size(path_), saved_.size());
    killed = CopyAsKilled(dir_.File("killed"));
    return fp;
  }();
  const Bytes file = qxtest::ReadFileBytes(killed);
  const Bytes undo = qxtest::ReadFileBytes(UndoFileName(killed));
  int refused = 0;
  for (int nth = 1; nth <= 12; ++nth) {
    SCOPED_TRACE("fstat " + std::to_string(nth));
    qxtest::WriteFileBytes(killed, file);
    qxtest::WriteFileBytes(UndoFileName(killed), undo);
    {
      qxtest::TFaultSys sys;
      platform::TSysCallsScope scope(sys);
      sys.FailNth(TSysCall::FStat, nth, EIO);
      TQXB_ph base(killed, DefaultKernelMode);
      if (base.OpenFile()) {
        EXPECT_EQ(Fingerprint(base), last);
      } else {
        ++refused;
        EXPECT_TRUE(fs::exists(UndoFileName(killed)));
      }
    }
    EXPECT_EQ(OpenBoth(killed), last);
  }
  EXPECT_GT(refused, 0);
}

// ---- changes by other programs ------------------------------------------------------------------

// A new time, or the same bytes written over the file in place, changes nothing: Save saves.
TEST_F(OutsideChangeTest, ATouchOrTheSameBytesCopiedOverChangeNothing) {
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    qxtest::WriteFileBytes(path_, saved_);
    std::string changed;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      Rewrite(base, 30);
      changed = Fingerprint(base);
      if (how == 0 || how == 2) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 100, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
      }
      if (how >= 1) qxtest::WriteFileBytes(path_, qxtest::ReadFileBytes(path_));  // cp in place
      EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::None);
      EXPECT_TRUE(base.Save());
    }
    EXPECT_EQ(OpenBoth(path_), changed);
  }
}

// A copy of the file's very bytes renamed into place (as sync tools write), before a save or
// between early write-outs: no change. The save takes that file as the base's own and writes into
// it; a kill after more early write-outs rolls it back to that save.
TEST_F(OutsideChangeTest, AnIdenticalCopyRenamedIntoPlaceChangesNothing) {
  auto copyRenamedIntoPlace = [&] {
    const std::string part = dir_.File("Proj.qxb.sync");
    qxtest::WriteFileBytes(part, qxtest::ReadFileBytes(path_));
    ASSERT_EQ(::rename(part.c_str(), path_.c_str()), 0);
  };
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "after early write-outs" : "all changes in memory");
    qxtest::WriteFileBytes(path_, saved_);
    std::string changed, again;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      if (early) base.SetWriteOutBudget(1);
      Rewrite(base, 70);
      changed = Fingerprint(base);
      copyRenamedIntoPlace();
      EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::None);
      errno = 0;
      EXPECT_TRUE(base.Save()) << std::strerror(errno);
      EXPECT_EQ(OpenBoth(CopyAsKilled(dir_.File("saved"))), changed);
      // The file at the name is the base's own now: pages written out early go into it, and a
      // kill rolls them back to the save.
      base.SetWriteOutBudget(1);
      copyRenamedIntoPlace();
      Rewrite(base, 75);
      again = Fingerprint(base);
      EXPECT_EQ(OpenBoth(CopyAsKilled(dir_.File("killed"))), changed);
      EXPECT_TRUE(base.Save());
    }
    EXPECT_EQ(OpenBoth(path_), again);
  }
}

// A copy with other bytes renamed into place is another program's file: nothing is written into
// it, and Save is refused.
TEST_F(OutsideChangeTest, ACopyOfOtherBytesRenamedIntoPlaceIsAnotherFile) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  base.SetWriteOutBudget(1);
  Rewrite(base, 20);
  Bytes other = qxtest::ReadFileBytes(path_);
  other[40000] ^= 0x55;
  const std::string part = dir_.File("Proj.qxb.sync");
  qxtest::WriteFileBytes(part, other);
  ASSERT_EQ(::rename(part.c_str(), path_.c_str()), 0);
  EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::Replaced);
  EXPECT_EQ(qxtest::ErrorOf([&] { Rewrite(base, 25); }), 0);
  errno = 0;
  EXPECT_FALSE(base.Save());
  EXPECT_EQ(errno, ESTALE);
  base.CloseFile();
  EXPECT_TRUE(qxtest::ReadFileBytes(path_) == other);
}

// A file whose time moved is read to tell whether its content is still the base's. A read that
// fails there is the system's error, not another program's change: Save is refused with that
// error and writes nothing, and holds once the file reads again.
TEST_F(OutsideChangeTest, AReadThatFailsWhileTheFileIsLookedAtIsNoChangeByAnotherProgram) {
  for (int error : {EIO, ENOMEM}) {
    SCOPED_TRACE(error);
    qxtest::WriteFileBytes(path_, saved_);
    std::string changed;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      Rewrite(base, 40);
      changed = Fingerprint(base);
      const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 100, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
      bool saved = true;
      int err = 0;
      {
        qxtest::TFaultSys sys;
        platform::TSysCallsScope scope(sys);
        sys.FailNth(TSysCall::PRead, 1, error);
        errno = 0;
        saved = base.Save();
        err = errno;
      }
      EXPECT_FALSE(saved);
      EXPECT_EQ(err, error);
      EXPECT_TRUE(qxtest::ReadFileBytes(path_) == saved_) << "the refused save wrote the file";
      EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::None);
      EXPECT_TRUE(base.Save());
    }
    EXPECT_EQ(OpenBoth(path_), changed);
  }
}

// The file really changed under the base (appended to, a block overwritten, cut short, another
// base copied over it in place): Save writes nothing into it and says why, and the copy still
// takes every change the base holds.
TEST_F(OutsideChangeTest, AFileChangedByAnotherProgramIsNotSavedIntoButCopiedOut) {
  const std::string other = dir_.File("Other.qxb");
  {
    TQXB_ph creator(other, DefaultKernelMode);
    ASSERT_TRUE(creator.CreateBase(other, "", 2));
  }
  const char* changes[] = {"append", "block overwritten", "cut short", "other base copied over"};
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    qxtest::WriteFileBytes(path_, saved_);
    const std::string copy = dir_.File("Copy.qxb");
    fs::remove(copy);
    std::string changed;
    Bytes there;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      Rewrite(base, 40);  // every page held in memory
      changed = Fingerprint(base);
      Bytes bytes = saved_;
      if (change == changes[0]) bytes.resize(bytes.size() + 100, 7);
      if (change == changes[1]) std::fill(bytes.begin() + 40000, bytes.begin() + 44096, 0xAB);
      if (change == changes[2]) bytes.resize(PageSize);
      if (change == changes[3]) bytes = qxtest::ReadFileBytes(other);
      qxtest::WriteFileBytes(path_, bytes);
      there = bytes;
      EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::Rewritten);
      errno = 0;
      EXPECT_FALSE(base.Save());
      EXPECT_EQ(errno, ESTALE);
      EXPECT_EQ(base.State(), TBaseState::Open);
      EXPECT_TRUE(base.KeepTo(copy));
      base.CloseFile();
    }
    EXPECT_EQ(qxtest::ReadFileBytes(path_), there);
    EXPECT_EQ(OpenBoth(copy), changed);
  }
}

// Cut short under an open base, writable or read-only: reads past the new end give kernel errors
// and the program goes on; Save and the copy refuse with a reason, and the base closes.
TEST_F(OutsideChangeTest, AFileCutShortUnderAnOpenBaseNeverEndsTheProgram) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    qxtest::WriteFileBytes(path_, saved_);
    TQXB_ph base(path_, DefaultKernelMode | (readOnly ? bmReadOnly : 0));
    ASSERT_TRUE(base.OpenFile());
    ASSERT_EQ(::truncate(path_.c_str(), PageSize), 0);
    int failedReads = 0;
    for (TObjId id : ids_) {
      Bytes b(kObjBytes);
      bool read = false;
      if (qxtest::ErrorOf([&] { read = base.ReadObj(-1, id, 3, 0, b.data(), kObjBytes); }) != 0 ||
          !read) {
        ++failedReads;
      }
    }
    EXPECT_GT(failedReads, 0);
    if (!readOnly) {
      errno = 0;
      EXPECT_FALSE(base.Save());
      EXPECT_EQ(errno, ESTALE);
      EXPECT_THROW(base.KeepTo(dir_.File("Copy.qxb")), TqxbException);
      EXPECT_FALSE(fs::exists(dir_.File("Copy.qxb")));
    }
    base.CloseFile();
    EXPECT_EQ(fs::file_size(path_), PageSize);
  }
}

// Another program writes into a page the base does not hold, the base then changes that page
// (taking the other program's bytes in with it), and the other program puts the file's own bytes
// back: the base still holds that program's bytes, so its file stays changed by another.
TEST_F(OutsideChangeTest, APageTakenInAsAnotherProgramLeftItStaysAChangeOnceTheBytesAreBack) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  const std::int64_t page = PageOfId(ids_[0]);
  Bytes bytes = saved_;
  const auto end = static_cast<long>(page * PageSize);
  std::fill(bytes.begin() + end - 512, bytes.begin() + end, 0x5a);
  qxtest::WriteFileBytes(path_, bytes);
  EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::Rewritten);
  const Bytes data = qxtest::Pattern(kObjBytes, 90);
  qxtest::ErrorOf([&] { base.WriteObj(-1, ids_[0], 3, 0, kObjBytes, data.data()); });
  qxtest::WriteFileBytes(path_, saved_);
  EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::Rewritten);
  errno = 0;
  EXPECT_FALSE(base.Save());
  EXPECT_EQ(errno, ESTALE);
  base.CloseFile();
  EXPECT_TRUE(qxtest::ReadFileBytes(path_) == saved_) << "the refused save wrote the file";
}

// Another program writes into the file, then the base writes out early: nothing is written into
// that file, Save answers false with ESTALE, and the copy keeps the changes.
TEST_F(OutsideChangeTest, AForeignWriteBeforeAnEarlyWriteOutIsNotWrittenInto) {
  std::string changed;
  Bytes foreign;
  const std::string copy = dir_.File("Copy.qxb");
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    base.SetWriteOutBudget(2);
    const Bytes first = qxtest::Pattern(kObjBytes, 60);
    ASSERT_TRUE(base.WriteObj(-1, ids_[0], 3, 0, kObjBytes, first.data()));
    // The other program writes into page 1, which the base holds changed.
    {
      const int fd = ::open(path_.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const Bytes block(512, 0xCD);
      ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 20000), 512);
      ::close(fd);
    }
    foreign = qxtest::ReadFileBytes(path_);
    EXPECT_EQ(qxtest::ErrorOf([&] { Rewrite(base, 60); }), 0);  // past the budget
    EXPECT_EQ(qxtest::ReadFileBytes(path_), foreign);
    changed = Fingerprint(base);
    errno = 0;
    EXPECT_FALSE(base.Save());
    EXPECT_EQ(errno, ESTALE);
    EXPECT_TRUE(base.KeepTo(copy));
    base.CloseFile();
  }
  EXPECT_EQ(qxtest::ReadFileBytes(path_), foreign);
  EXPECT_EQ(OpenBoth(copy), changed);
}

// Another program writes into the file and sets its modification time back (as copy tools that
// keep times do); the change time, which no program sets back, still tells it: the early
// write-out writes nothing into that file, and Save is refused as for any foreign write.
TEST_F(OutsideChangeTest, AForeignWriteThatPutsTheTimeBackIsNotWrittenInto) {
  TQXB_ph base(path_, DefaultKernelMode);
  ASSERT_TRUE(base.OpenFile());
  base.SetWriteOutBudget(2);
  const Bytes first = qxtest::Pattern(kObjBytes, 61);
  ASSERT_TRUE(base.WriteObj(-1, ids_[0], 3, 0, kObjBytes, first.data()));
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  // The other program's write, its time put back; written again until the system's clock has
  // moved past the change time the base last saw.
  struct stat after {};
  Bytes block(512, 0xCD);
  for (int round = 0; round < 100; ++round) {
    const int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    block[0] = static_cast<std::uint8_t>(round);
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 20000), 512);
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    if (after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
      break;
    }
    ::usleep(10000);
  }
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  const Bytes foreign = qxtest::ReadFileBytes(path_);
  EXPECT_EQ(qxtest::ErrorOf([&] { Rewrite(base, 61); }), 0);  // past the budget
  EXPECT_TRUE(qxtest::ReadFileBytes(path_) == foreign) << "the write-out wrote into the file";
  EXPECT_EQ(base.FileChange(), TQXB_ph::TFileChange::Rewritten);
  errno = 0;
  EXPECT_FALSE(base.Save());
  EXPECT_EQ(errno, ESTALE);
  base.CloseFile();
  EXPECT_TRUE(qxtest::ReadFileBytes(path_) == foreign);
}

// Another program writes into the first page (the root's and the system object's) of a base that
// holds none of its pages yet: the copy either keeps every object or is refused as taking a page
// of the other program's (ESTALE), and leaves no file; never another error.
TEST_F(OutsideChangeTest, AForeignWriteIntoTheFirstPageRefusesTheCopyAsSuch) {
  for (std::size_t at = 0; at < PageSize; at += 512) {
    SCOPED_TRACE("bytes " + std::to_string(at) + " to " + std::to_string(at + 512));
    qxtest::WriteFileBytes(path_, saved_);
    const std::string copy = dir_.File("Copy.qxb");
    fs::remove(copy);
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    const std::string before = Fingerprint(base);
    Bytes bytes = saved_;
    std::fill(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 512,
              0x5a);
    qxtest::WriteFileBytes(path_, bytes);
    try {
      EXPECT_TRUE(base.KeepTo(copy));
      EXPECT_EQ(OpenBoth(copy), before);
    } catch (const TqxbException&) {
      EXPECT_EQ(errno, ESTALE);
      EXPECT_FALSE(fs::exists(copy));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the copy raised " << e.what();
    }
    base.CloseFile();
  }
}

// A copy that a failed call ends (a page read, a write, the sync, the rename into place): it is
// refused with that call's error, not as another program's change; a file that had the copy's
// name keeps its bytes, nothing else is left in the folder, and the next copy is whole.
TEST_F(OutsideChangeTest, AFailedCopyNamesItsErrorAndLeavesTheFileOfItsName) {
  struct TCase {
    TSysCall call;
    int error;
  };
  for (const TCase& c : {TCase{TSysCall::PRead, EIO}, TCase{TSysCall::PWrite, ENOSPC},
                         TCase{TSysCall::FSync, EIO}, TCase{TSysCall::Rename, EIO},
                         TCase{TSysCall::Open, EMFILE}}) {
    SCOPED_TRACE(platform::SysCallName(c.call));
    qxtest::WriteFileBytes(path_, saved_);
    const std::string copy = dir_.File("Copy.qxb");
    const Bytes old = qxtest::Pattern(3000, 77);
    qxtest::WriteFileBytes(copy, old);
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    // One object changed: its pages are held, the others are read from the file for the copy.
    const Bytes first = qxtest::Pattern(kObjBytes, 90);
    ASSERT_TRUE(base.WriteObj(-1, ids_[0], 3, 0, kObjBytes, first.data()));
    const std::string before = Fingerprint(base);
    const auto entries = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> folder = entries();
    int error = 0;
    {
      qxtest::TFaultSys sys;
      platform::TSysCallsScope scope(sys);
      sys.FailNth(c.call, 1, c.error);
      try {
        base.KeepTo(copy);
      } catch (const TqxbException&) {
        error = errno;
      }
    }
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(qxtest::ReadFileBytes(copy) == old) << "the file of the copy's name was written";
    EXPECT_EQ(entries(), folder);
    EXPECT_TRUE(base.KeepTo(copy));
    base.CloseFile();
    EXPECT_EQ(OpenBoth(copy), before);
  }
}

// Another program removes the undo file of an open base, or puts another file in its place, after
// the last save wrote it: with no save since (or one that had nothing to write), pages written
// out early must still be rolled back by the next open, so their images go where it looks.
TEST_F(OutsideChangeTest, AnUndoFileTakenAwayAfterTheLastSaveStillRollsBackPagesWrittenEarly) {
  for (const bool replaced : {false, true}) {
    for (const bool emptySave : {false, true}) {
      SCOPED_TRACE(std::string(replaced ? "replaced" : "removed") +
                   (emptySave ? ", then a save with nothing to write" : ""));
      qxtest::WriteFileBytes(path_, saved_);
      fs::remove(UndoFileName(path_));
      std::string atSave;
      {
        TQXB_ph base(path_, DefaultKernelMode);
        ASSERT_TRUE(base.OpenFile());
        Rewrite(base, 50);
        ASSERT_TRUE(base.Save());
        atSave = Fingerprint(base);
        fs::remove(UndoFileName(path_));
        if (replaced) qxtest::WriteFileBytes(UndoFileName(path_), qxtest::Pattern(5000, 3));
        if (emptySave) {
          ASSERT_TRUE(base.Save());
        }
        base.SetWriteOutBudget(1);  // each page changed is written out early
        Rewrite(base, 60);
        const std::string killed = std::string("killed-") + (replaced ? "r" : "m") +
                                   (emptySave ? "e" : "");
        EXPECT_EQ(OpenBoth(CopyAsKilled(dir_.File(killed))), atSave);
        base.CloseFile();
      }
      EXPECT_EQ(OpenBoth(path_), atSave);
    }
  }
}

// Another program removes the undo file of an open base; the next save holds, but its look for
// the undo file under its name fails (a stat refused). The images of the pages written out early
// after that save must go where the next open looks: the base and its undo file as a kill leaves
// them open at that save.
TEST_F(OutsideChangeTest, AnUndoFileRemovedAndASaveThatCannotLookForItStillRollsBack) {
  for (int e : {EIO, ENOSPC}) {
    SCOPED_TRACE(e);
    qxtest::WriteFileBytes(path_, saved_);
    fs::remove(UndoFileName(path_));
    std::string atSave;
    {
      TQXB_ph base(path_, DefaultKernelMode);
      ASSERT_TRUE(base.OpenFile());
      Rewrite(base, 50);
      fs::remove(UndoFileName(path_));
      {
        qxtest::TFaultSys sys;
        platform::TSysCallsScope scope(sys);
        sys.FailFrom(TSysCall::Stat, 1, e);
        ASSERT_TRUE(base.Save()) << sys.Trace();
      }
      atSave = Fingerprint(base);
      base.SetWriteOutBudget(1);  // each page changed is written out early
      Rewrite(base, 60);
      EXPECT_EQ(OpenBoth(CopyAsKilled(dir_.File("killed"))), atSave);
      base.CloseFile();
    }
    EXPECT_EQ(OpenBoth(path_), atSave);
  }
}

// ---- the undo file
// --------------------------------------------------------------------------------

// An undo file left by a base that could not be saved, and the copy made of that base put in its
// place: the undo file is not the copy's, so it is set aside under another name, never applied.
TEST_F(OutsideChangeTest, AnUndoFileLeftBesideAnotherFileIsSetAsideNotApplied) {
  const std::string copy = dir_.File("Copy.qxb");
  std::string changed;
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    base.SetWriteOutBudget(1);
    Rewrite(base, 80);  // written out early: the undo file rolls them back
    changed = Fingerprint(base);
    ASSERT_TRUE(base.KeepTo(copy));
    base.CloseFile();
  }
  ASSERT_TRUE(UndoFileRollsBack(UndoFileName(path_)));
  const Bytes undo = qxtest::ReadFileBytes(UndoFileName(path_));
  qxtest::WriteFileBytes(path_, qxtest::ReadFileBytes(copy));  // copied back in place
  std::vector<std::string> boxes;
  auto previous = platform::SetMessageBoxHook(
      [&](const std::string& text, const std::string&, platform::TMsgButtons, platform::TMsgIcon) {
        boxes.push_back(text);
        return platform::TMsgAnswer::Ok;
      });
  {
    TQXB_ph reader(path_, DefaultKernelMode | bmReadOnly);
    ASSERT_TRUE(reader.OpenFile());
    EXPECT_EQ(Fingerprint(reader), changed);
  }
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    EXPECT_EQ(Fingerprint(base), changed);
    EXPECT_EQ(base.SetAsideUndoFile(), UndoFileName(path_) + std::string(kSetAsideUndoExt));
  }
  platform::SetMessageBoxHook(previous);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("was not made for the file"), std::string::npos) << boxes[0];
  EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(path_) + std::string(kSetAsideUndoExt)), undo);
  EXPECT_EQ(OpenBoth(path_), changed);
}

// Commit records of the undo file, by slot.
std::vector<std::size_t> CommitSlots(const Bytes& undo) {
  std::vector<std::size_t> slots;
  for (std::size_t at = PageSize; at + PageSize <= undo.size(); at += PageSize) {
    std::uint64_t magic = 0;
    for (int i = 7; i >= 0; --i) magic = magic << 8 | undo[at + 8 + i];
    if (undo[at] == 0 && undo[at + 1] == 0 && magic == kUndoCommitMagic) slots.push_back(at);
  }
  return slots;
}

// One byte of a commit record before the last one changed: both opens refuse, the undo file and
// the base stay as they are, whichever field the byte is in.
TEST_F(OutsideChangeTest, ADamagedCommitRecordBeforeTheLastIsRefused) {
  std::string killed;
  {
    TQXB_ph base(path_, DefaultKernelMode);
    ASSERT_TRUE(base.OpenFile());
    base.SetWriteOutBudget(1);
    Rewrite(base, 20);
    killed = CopyAsKilled(dir_.File("killed"));
  }
  const Bytes file = qxtest::ReadFileBytes(killed);
  const Bytes undo = qxtest::ReadFileBytes(UndoFileName(killed));
  const std::vector<std::size_t> commits = CommitSlots(undo);
  ASSERT_GE(commits.size(), 3u);
  auto previous =
      platform::SetMessageBoxHook([](const std::string&, const std::string&, platform::TMsgButtons,
                                     platform::TMsgIcon) { return platform::TMsgAnswer::Ok; });
  for (std::size_t k = 0; k + 1 < commits.size(); ++k) {
    for (std::size_t offset : {16u, 24u, 28u, 33u, 41u}) {
      SCOPED_TRACE("commit " + std::to_string(k) + " byte " + std::to_string(offset));
      Bytes damaged = undo;
      damaged[commits[k] + offset] ^= 0x5A;
      qxtest::WriteFileBytes(killed, file);
      qxtest::WriteFileBytes(UndoFileName(killed), damaged);
      {
        TQXB_ph reader(killed, DefaultKernelMode | bmReadOnly);
        EXPECT_FALSE(reader.OpenFile());
      }
      {
        TQXB_ph base(killed, DefaultKernelMode);
        EXPECT_FALSE(base.OpenFile());
        EXPECT_EQ(base.OpenCause(), kDamagedFileCause);
      }
      EXPECT_EQ(qxtest::ReadFileBytes(UndoFileName(killed)), damaged);
      EXPECT_EQ(qxtest::ReadFileBytes(killed), file);
    }
  }
  platform::SetMessageBoxHook(previous);
}

// A base whose save held but whose undo file could not be made again (every data sync failing
// after the save's own three: its images, its commit record and the file) takes no change until it can make one. Meanwhile another program's
// base took the name and wrote out early: neither a Save nor a change of the first base makes its
// undo file over the other's, which stays that base's way back.
TEST_F(OutsideChangeTest, ABaseWithoutItsUndoFileNeverTakesTheUndoFileOfAnotherThatTookTheName) {
  for (const bool byChange : {false, true}) {
    SCOPED_TRACE(byChange ? "changed" : "saved again");
    qxtest::WriteFileBytes(path_, saved_);
    fs::remove(UndoFileName(path_));
    TQXB_ph b(path_, DefaultKernelMode);
    ASSERT_TRUE(b.OpenFile());
    Rewrite(b, 10);
    {
      qxtest::TFaultSys sys;
      platform::TSysCallsScope scope(sys);
      sys.FailFrom(TSysCall::FDataSync, 4, EIO);
      ASSERT_TRUE(b.Save()) << sys.Trace();
    }
    ASSERT_NE(b.State(), TBaseState::Open) << "the undo file was made again";
    // A's base: the project as saved, renamed into place (a new file), then changed and written
    // out early.
    const std::string part = dir_.File("Other.qxb");
    qxtest::WriteFileBytes(part, saved_);
    ASSERT_EQ(::rename(part.c_str(), path_.c_str()), 0);
    TQXB_ph a(path_, DefaultKernelMode);
    ASSERT_TRUE(a.OpenFile());
    const std::string aSaved = Fingerprint(a);
    a.SetWriteOutBudget(1);
    Rewrite(a, 20);
    const Bytes aUndo = qxtest::ReadFileBytes(UndoFileName(path_));
    ASSERT_GT(aUndo.size(), 2u * PageSize);
    if (byChange) {
      const Bytes data = qxtest::Pattern(kObjBytes, 99);
      EXPECT_NE(qxtest::ErrorOf([&] { b.WriteObj(-1, ids_[0], 3, 0, kObjBytes, data.data()); }), 0);
    } else {
      EXPECT_FALSE(b.Save());
    }
    ASSERT_TRUE(fs::exists(UndoFileName(path_))) << "B took A's undo file";
    EXPECT_TRUE(qxtest::ReadFileBytes(UndoFileName(path_)) == aUndo) << "B took A's undo file";
    EXPECT_EQ(OpenBoth(CopyAsKilled(dir_.File("killed"))), aSaved);
    b.CloseFile();
    a.CloseFile();
    EXPECT_EQ(OpenBoth(path_), aSaved);
  }
}

}  // namespace

// ---- two programs on the same names -----------------------------------------------------------

// Program B has the base open with a change; program A renames another base over the name, opens
// it and writes out early (its undo file guards those pages). B closes without saving: A's undo
// file stays as A wrote it, so that a kill of A still rolls back to A's last save. B opened again
// after A closed finds A's base.
TEST_F(OutsideChangeTest, OneProgramsCloseLeavesTheFilesOfAnotherThatTookTheName) {
  for (const bool bWroteEarly : {false, true}) {
    SCOPED_TRACE(bWroteEarly ? "B wrote out early" : "B held its change in memory");
    qxtest::WriteFileBytes(path_, saved_);
    fs::remove(UndoFileName(path_));
    TQXB_ph b(path_, DefaultKernelMode);
    ASSERT_TRUE(b.OpenFile());
    if (bWroteEarly) b.SetWriteOutBudget(1);
    Rewrite(b, 10);
    // A's base: the same project as saved, renamed into place (a new file), then changed.
    const std::string part = dir_.File("Other.qxb");
    qxtest::WriteFileBytes(part, saved_);
    ASSERT_EQ(::rename(part.c_str(), path_.c_str()), 0);
    TQXB_ph a(path_, DefaultKernelMode);
    ASSERT_TRUE(a.OpenFile());
    const std::string aSaved = Fingerprint(a);
    a.SetWriteOutBudget(1);
    Rewrite(a, 20);
    const Bytes aUndo = qxtest::ReadFileBytes(UndoFileName(path_));
    ASSERT_GT(aUndo.size(), 2u * PageSize);
    b.CloseFile();
    ASSERT_TRUE(fs::exists(UndoFileName(path_))) << "B's close removed A's undo file";
    EXPECT_TRUE(qxtest::ReadFileBytes(UndoFileName(path_)) == aUndo);
    EXPECT_EQ(OpenBoth(CopyAsKilled(dir_.File("killed"))), aSaved);
    a.CloseFile();
    EXPECT_EQ(OpenBoth(path_), aSaved);
  }
}
