// The registry of open bases through the exported functions: bad handles, the identity of a base,
// users, modes, the error protocol, the keyword, root indexes, keeping a copy with its class-table
// rebuild, and the base lock between threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "core/store/qxbtypes.h"
#include "kernel/qxbkernc.h"
#include "tests/kernel/kernl_test_util.h"
#include "tests/platform/test_support.h"

namespace {

using namespace kernel;
using qxtest::Bytes;
using qxtest::ErrorOf;
using qxtest::ReadAll;
using qxtest::TKernelBase;
using qxtest::TypeOf;

constexpr auto kPatience = std::chrono::seconds(20);  // time-out of every wait on another thread

// Waits until `ready` holds, or the time-out passes; answers whether it holds.
bool WaitUntil(const std::function<bool()>& ready) {
  // The steady clock keeps the deadline right even if the system time is set while the test waits.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The condition is tested before the clock, so one that comes true just as the time-out passes
  // still answers true.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Restores the kernel's default mode and one-shot bits after a test that changes them.
class TModeGuard {
 public:
  // Declare the guard before the first SetQXBaseMode of a test and before its bases: it saves the
  // mode it finds here, and as the first local it is destroyed last, after the bases.
  TModeGuard() : mode_(Kernel().DefaultMode()) {}
  ~TModeGuard() {
    // Setting bits only adds to those already there, so every bit is cleared first (-1 is a mask
    // of all ones) and the saved ones are set afterwards. Base -1 with user -1 addresses the
    // default mode.
    SetQXBaseMode(-1, -1, -1, 0);
    SetQXBaseMode(-1, -1, static_cast<std::int32_t>(mode_), 1);
    // Base -1 with user 0 addresses the one-shot bits, so that a bit the test set but no open
    // consumed does not reach the next test.
    SetQXBaseMode(-1, 0, 0, 0);
  }

 private:
  std::uint32_t mode_;
};

// ---- bad handles -------------------------------------------------------------------------------

// Every export on a base, called with a handle: its answer, with outputs folded in.
struct TBadCall {
  const char* name;
  // `id` names an object for the exports that take one; the other entries ignore it. Return value
  // and output parameters are packed into one number so that a single comparison checks both.
  std::function<std::int64_t(std::int32_t base, std::int32_t user, TObjId id)> call;
  std::int64_t failure;  // the answer for a bad handle
};

// Entries for exports without a result return a constant 0, so they check only that the call comes
// back without raising; whether it changed anything is for the caller to test afterwards.
std::vector<TBadCall> BadCalls() {
  return {
      {"SaveQXBase", [](auto b, auto u, auto) { return SaveQXBase(b, u); }, 0},
      {"UndoQXBase", [](auto b, auto u, auto) { return UndoQXBase(b, u); }, 0},
      {"KeepQXBase", [](auto b, auto u, auto) { return KeepQXBase(b, u, "/tmp/never.qxb"); }, 0},
      {"GetLastQXBError",
       [](auto b, auto u, auto) {
         // Both outputs start at 7, so the expected 0 shows that the export cleared them: left
         // alone they would give 7 * 1000 + 7 = 7007.
         std::int32_t n = 7;
         std::uint32_t o = 7;
         GetLastQXBError(b, u, &n, &o);
         return std::int64_t{n} * 1000 + o;
       },
       0},
      {"GetQXBObjDescr",
       [](auto b, auto u, auto id) {
         // As above, 7007 would mean untouched outputs; the expected 0 needs type and class both
         // written as 0.
         std::uint8_t t = 7, c = 7;
         GetQXBObjDescr(b, u, id, &t, &c);
         return t * 1000 + c;
       },
       0},
      {"ChangeUserDescr",
       [](auto b, auto u, auto id) {
         ChangeUserDescr(b, u, id, 9);
         return 0;
       },
       0},
      {"GetQXBObjLength", [](auto b, auto u, auto id) { return GetQXBObjLength(b, u, id); }, 0},
      {"ReadQXBObj",
       [](auto b, auto u, auto id) {
         // Expects the answer 0 and an untouched buffer: 0 * 1000 + 0x55 = 85. A read that claimed
         // success would give at least 1000, and one that cleared the buffer would give 0.
         Bytes buf(8, 0x55);
         return ReadQXBObj(b, u, id, qxtest::kType, 0, buf.data(), 8) * 1000 + buf[0];
       },
       0x55},
      {"WriteQXBObj",
       [](auto b, auto u, auto id) { return WriteQXBObj(b, u, id, qxtest::kType, 0, 3, "abc"); },
       0},
      {"CreateQXBObj",
       [](auto b, auto u, auto) { return CreateQXBObj(b, u, "abc", qxtest::kType, 0, 3); }, 0},
      {"DelQXBObj", [](auto b, auto u, auto id) { return DelQXBObj(b, u, id, qxtest::kType, 0); },
       0},
      {"SetQXBKeyWord",
       [](auto b, auto u, auto) {
         SetQXBKeyWord(b, u, "key");
         return 0;
       },
       0},
      {"GetQXBKeyWord",
       [](auto b, auto u, auto) {
         // The buffer starts as "x", of length 1, so the length 0 shows that the export wrote an
         // empty string. 256 bytes hold the longest keyword, 255 characters, and its terminator.
         char buf[256] = "x";
         GetQXBKeyWord(b, u, buf);
         return static_cast<std::int64_t>(std::strlen(buf));
       },
       0},
      {"QXBaseHasCodedStrings", [](auto b, auto u, auto) { return QXBaseHasCodedStrings(b, u); },
       0},
      {"QXBaseIsChanged", [](auto b, auto u, auto) { return QXBaseIsChanged(b, u); }, 0},
      {"GetGOLindex", [](auto b, auto u, auto) { return GetGOLindex(b, u); }, 0},
      {"SetGOLindex",
       [](auto b, auto u, auto id) {
         // The caller passes the id of a real object, so a setter that got through to the live
         // base would show as a GOL index other than 0.
         SetGOLindex(b, u, id);
         return 0;
       },
       0},
      {"GetProjectVerIndex", [](auto b, auto u, auto) { return GetProjectVerIndex(b, u); }, 0},
      {"SetProjectVerIndex",
       [](auto b, auto u, auto id) {
         SetProjectVerIndex(b, u, id);
         return 0;
       },
       0},
      {"NextQXBTempLevel", [](auto b, auto u, auto) { return NextQXBTempLevel(b, u); }, -1},
      {"SaveQXBTempLevel", [](auto b, auto u, auto) { return SaveQXBTempLevel(b, u); }, -1},
      {"DelQXBTempLevel", [](auto b, auto u, auto) { return DelQXBTempLevel(b, u); }, -1},
      {"GetQXBPrjIndex", [](auto b, auto u, auto) { return GetQXBPrjIndex(b, u); }, 0},
      {"SetQXBPrjIndex",
       [](auto b, auto u, auto id) {
         SetQXBPrjIndex(b, u, id);
         return 0;
       },
       0},
      {"LockQXBase",
       [](auto b, auto u, auto) {
         LockQXBase(b, u);
         return 0;
       },
       0},
      {"UnLockQXBase",
       [](auto b, auto u, auto) {
         UnLockQXBase(b, u);
         return 0;
       },
       0},
      {"GetDelObjNumber", [](auto b, auto u, auto) { return GetDelObjNumber(b, u); }, 0},
      {"SetQXBaseMode",
       [](auto b, auto u, auto) {
         // If this reached the live base, the write that ends the test would be refused as
         // read-only.
         SetQXBaseMode(b, u, static_cast<std::int32_t>(bmReadOnly), 1);
         return 0;
       },
       0},
      {"MarkQXBObject",
       [](auto b, auto u, auto id) {
         MarkQXBObject(b, u, id, 0x20);
         return 0;
       },
       0},
      {"UnMarkQXBObject",
       [](auto b, auto u, auto id) {
         UnMarkQXBObject(b, u, id, 0x20);
         return 0;
       },
       0},
      {"QXBObjectIsMarked",
       [](auto b, auto u, auto id) { return QXBObjectIsMarked(b, u, id, 0x20); }, 0},
      {"SetQXBLibPath",
       [](auto b, auto u, auto) {
         SetQXBLibPath(b, u, "/lib");
         return 0;
       },
       0},
      {"qxbNextUndo",
       [](auto b, auto u, auto) {
         qxbNextUndo(b, u, 7);
         return 0;
       },
       0},
      {"qxbExecUndo",
       [](auto b, auto u, auto) {
         qxbExecUndo(b, u, 7);
         return 0;
       },
       0},
      {"qxbCloseUndo", [](auto b, auto u, auto) { return qxbCloseUndo(b, u, 7); }, 0},
      {"qxbFileSize", [](auto b, auto u, auto) { return qxbFileSize(b, u); }, 0},
      {"qxbFileDate", [](auto b, auto u, auto) { return qxbFileDate(b, u); }, -1},
      {"CloseQXBase",
       [](auto b, auto u, auto) {
         // Closing comes last in the list, so for each handle the other exports have already been
         // tried by then.
         CloseQXBase(b, u);
         return 0;
       },
       0},
  };
}

// A bad handle answers the failure value and changes nothing: out of range, a closed base's
// handle, and a user number that is no user of an open base.
TEST(KernelRegistry, BadHandlesAnswerTheirFailureValueAndChangeNothing) {
  qxtest::TTempDir dir;
  TKernelBase live(dir.File("live.qxb"));
  ASSERT_GE(live.Base(), 0);
  const Bytes data = qxtest::Pattern(20);
  const TObjId id = CreateQXBObj(live.Base(), live.User(), data.data(), qxtest::kType, 0, 20);
  // Saved before the bad calls, so that QXBaseIsChanged can tell afterwards whether one of them
  // changed the base.
  ASSERT_TRUE(SaveQXBase(live.Base(), live.User()));
  // Declared outside the block because the number has to outlive the helper that held the base
  // open.
  std::int32_t closedBase;
  {
    TKernelBase closed(dir.File("closed.qxb"));
    closedBase = closed.Base();
  }
  const std::uint32_t fileSize = qxbFileSize(live.Base(), live.User());

  // Each case joins one bad half to a good one: a live user with a wrong base, or the live base
  // with a wrong user. The negative base is -5 because -1 is a valid address for SetQXBaseMode,
  // the kernel's default mode.
  struct THandle {
    const char* what;
    std::int32_t base, user;
  } handles[] = {
      {"out of range", 1000000, live.User()},
      {"negative", -5, live.User()},
      {"closed base", closedBase, live.User()},
      {"no user of the base", live.Base(), INT_MAX},
      {"user -1", live.Base(), -1},
  };
  for (const THandle& h : handles) {
    for (const TBadCall& c : BadCalls()) {
      // `id` is a live object, so a call that slipped past the handle check would hit a real
      // record and not fail for want of one.
      EXPECT_EQ(c.call(h.base, h.user, id), c.failure) << c.name << ", " << h.what;
    }
  }
  // Nothing changed: the object, the root, the mode, the size, no level or lock left behind.
  EXPECT_EQ(ReadAll(live.Base(), live.User(), id), data);
  EXPECT_EQ(GetGOLindex(live.Base(), live.User()), 0u);
  // The answer is the number of the new level; 1 shows that no level was open, so the
  // NextQXBTempLevel calls with bad handles opened none.
  EXPECT_EQ(NextQXBTempLevel(live.Base(), live.User()), 1);
  EXPECT_EQ(DelQXBTempLevel(live.Base(), live.User()), 1);
  EXPECT_FALSE(QXBaseIsChanged(live.Base(), live.User()));
  EXPECT_EQ(qxbFileSize(live.Base(), live.User()), static_cast<std::int32_t>(fileSize));
  // Writes the same bytes again: what matters is that writing is still allowed, so the bad
  // SetQXBaseMode calls did not make the base read-only.
  EXPECT_TRUE(WriteQXBObj(live.Base(), live.User(), id, qxtest::kType, 0, 20, data.data()));
}

// Calls on one base from two threads, then its last close on one of them: neither thread's next
// call reaches the closed base, and the file opens again under a new handle.
TEST(KernelRegistry, AfterTheLastCloseEveryThreadsCallAnswersAsForABadHandle) {
  qxtest::TTempDir dir;
  const std::string path = dir.File("b.qxb");
  ASSERT_TRUE(CreateQXBase(path.c_str(), "", 1, ""));
  std::int32_t base = -1, user = -1;
  OpenQXBase(path.c_str(), &base, &user);
  ASSERT_GE(base, 0);
  const Bytes data = qxtest::Pattern(20);
  const TObjId id = CreateQXBObj(base, user, data.data(), qxtest::kType, 0, 20);
  ASSERT_TRUE(SaveQXBase(base, user));

  // The two promises fix the order: the thread reads, then this thread closes the base, then the
  // other thread calls again.
  std::promise<void> closed;
  std::shared_future<void> closedSeen = closed.get_future().share();
  std::promise<void> reached;
  // The async policy is required: a deferred task would not start before get(), and the wait for
  // `reached` below would never end.
  std::future<std::int32_t> lengthAfter = std::async(std::launch::async, [&] {
    // The thread uses the base once while it is open, so its later call comes from a thread that
    // has already worked with this handle.
    EXPECT_EQ(ReadAll(base, user, id), data);
    reached.set_value();
    closedSeen.wait();
    return GetQXBObjLength(base, user, id);
  });
  reached.get_future().wait();
  EXPECT_EQ(GetQXBObjLength(base, user, id), 20);
  // There is one user, so this is the last close and the base itself goes.
  CloseQXBase(base, user);
  // Signalled only after the close has returned; earlier, the other thread could still find the
  // base open and get the length 20.
  closed.set_value();
  EXPECT_EQ(lengthAfter.get(), 0) << "the other thread";
  EXPECT_EQ(GetQXBObjLength(base, user, id), 0) << "the closing thread";

  std::int32_t again = -1, againUser = -1;
  OpenQXBase(path.c_str(), &again, &againUser);
  ASSERT_GE(again, 0);
  // The file is the same but the handle is new, so a number kept from before cannot come to mean
  // the reopened base.
  EXPECT_NE(again, base);
  EXPECT_EQ(ReadAll(again, againUser, id), data);
  EXPECT_EQ(GetQXBObjLength(base, user, id), 0) << "the old handle stays closed";
  CloseQXBase(again, againUser);
}

TEST(KernelRegistry, OpenAndCreateRefuseNullAndEmptyNames) {
  // The start values 5 and 9 show what a failed open writes: the base becomes -1 and the user is
  // left alone.
  std::int32_t base = 5, user = 9;
  OpenQXBase(nullptr, &base, &user);
  EXPECT_EQ(base, -1);
  EXPECT_EQ(user, 9);
  // Set again because the call above left -1 here, which would hide an open that wrote nothing.
  base = 5;
  OpenQXBase("", &base, &user);
  EXPECT_EQ(base, -1);
  OpenQXBase("/no/such/folder/x.qxb", &base, &user);
  EXPECT_EQ(base, -1);
  EXPECT_EQ(user, 9);
  OpenQXBase("x.qxb", nullptr, nullptr);  // nothing to answer into: nothing happens
  EXPECT_FALSE(CreateQXBase(nullptr, nullptr, 1, nullptr));
  EXPECT_FALSE(CreateQXBase("", "", 1, ""));
}

// ---- identity, users, handles ------------------------------------------------------------------

TEST(KernelRegistry, OneFileUnderAnySpellingIsOneBase) {
  qxtest::TTempDir dir;
  TKernelBase first(dir.File("model.qxb"));
  ASSERT_GE(first.Base(), 0);
  // The folder must exist for the spelling "sub/../model.qxb" to resolve.
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.File("model.qxb").c_str(), dir.File("link.qxb").c_str()), 0);
  // A hard link is a full name of its own that no tidying of the path leads back to model.qxb, so
  // the match has to rest on the file itself and not on its name.
  ASSERT_EQ(::link(dir.File("model.qxb").c_str(), dir.File("hard.qxb").c_str()), 0);
  const std::string spellings[] = {
      dir.File("model.qxb"),      dir.Path() + "/./model.qxb", dir.File("sub/../model.qxb"),
      dir.Path() + "//model.qxb", dir.File("link.qxb"),        dir.File("hard.qxb"),
  };
  // Collects the user numbers given so far. Each `again` closes at the end of its turn, yet its
  // number must not come back in a later one.
  std::vector<std::int32_t> users = {first.User()};
  for (const std::string& name : spellings) {
    // `first` stays open through the loop, so each of these opens joins a base that is already
    // there.
    TKernelBase again(name, false);
    EXPECT_EQ(again.Base(), first.Base()) << name;
    EXPECT_EQ(std::count(users.begin(), users.end(), again.User()), 0) << name;
    users.push_back(again.User());
  }
  // A file whose name differs only in letter case is another file, and another base.
  TKernelBase other(dir.File("MODEL.qxb"));
  // Needs a file system that tells upper from lower case; elsewhere both names would be the same
  // file.
  ASSERT_GE(other.Base(), 0);
  EXPECT_NE(other.Base(), first.Base());
}

TEST(KernelRegistry, ClosingOneUserKeepsTheBaseOpenForTheOther) {
  qxtest::TTempDir dir;
  TKernelBase base(dir.File("two.qxb"));
  const std::int32_t second = base.Open();
  ASSERT_GE(second, 0);
  // Open() answers the user number; the base handle that came with it is read through LastBase().
  EXPECT_EQ(base.LastBase(), base.Base());
  EXPECT_NE(second, base.User());
  // Created by the second user, so the check after the first user's close also covers work done by
  // the user who stays.
  const TObjId id = CreateQXBObj(base.Base(), second, "hello", qxtest::kType, 0, 5);
  base.Close(base.User());
  EXPECT_EQ(ReadAll(base.Base(), second, id), Bytes({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_FALSE(SaveQXBase(base.Base(), base.User()));  // the closed user is no user any more
  EXPECT_TRUE(SaveQXBase(base.Base(), second));
}

TEST(KernelRegistry, HandlesAreNeverReusedAndUserNumbersCountUp) {
  qxtest::TTempDir dir;
  std::int32_t firstBase, firstUser;
  {
    TKernelBase a(dir.File("a.qxb"));
    firstBase = a.Base();
    firstUser = a.User();
  }
  TKernelBase b(dir.File("b.qxb"));
  EXPECT_GT(b.Base(), firstBase);
  // The handle is the last slot number. As b's handle is above that of the closed base, closed
  // slots still count, which is how a handle stays unique.
  EXPECT_EQ(b.Base(), Kernel().SlotCount() - 1);
  // User numbers run on across bases: if a's user is n, b's is n + 1 and the third open gets n +
  // 2, although it opens a.qxb again.
  EXPECT_EQ(b.User(), firstUser + 1);
  TKernelBase c(dir.File("a.qxb"), false);  // the same file again: a new handle
  EXPECT_GT(c.Base(), b.Base());
  EXPECT_EQ(c.User(), firstUser + 2);
}

TEST(KernelRegistry, AFailedOpenLeavesNoBaseBehind) {
  qxtest::TTempDir dir;
  // 32768 bytes is the size of a base with one page; the extra byte leaves a broken second page.
  qxtest::WriteFileBytes(dir.File("bad.qxb"), Bytes(32769, 0));  // not whole pages
  const int slots = Kernel().SlotCount();
  std::int32_t base = 3, user = 4;
  OpenQXBase(dir.File("bad.qxb").c_str(), &base, &user);
  EXPECT_EQ(base, -1);
  EXPECT_EQ(user, 4);
  // The failed open must not use up a slot, since later handles are counted from the slots.
  EXPECT_EQ(Kernel().SlotCount(), slots);
}

// ---- modes -------------------------------------------------------------------------------------

TEST(KernelRegistry, AnExclusiveBaseRefusesASecondUser) {
  TModeGuard guard;
  qxtest::TTempDir dir;
  // Set in the default mode because the base has to be opened exclusive from the start; the guard
  // takes the bit away again.
  SetQXBaseMode(-1, -1, static_cast<std::int32_t>(bmExclusive), 1);
  TKernelBase first(dir.File("excl.qxb"));
  ASSERT_GE(first.Base(), 0);
  // A refused open answers -1 for the user as well as for the base.
  EXPECT_EQ(first.Open(), -1);
  EXPECT_EQ(first.LastBase(), -1);
  // The first open is untouched.
  const TObjId id = CreateQXBObj(first.Base(), first.User(), "abc", qxtest::kType, 0, 3);
  EXPECT_EQ(ReadAll(first.Base(), first.User(), id), Bytes({'a', 'b', 'c'}));
  EXPECT_TRUE(SaveQXBase(first.Base(), first.User()));
}

TEST(KernelRegistry, OneShotBitsApplyToTheNextOpenOnly) {
  TModeGuard guard;
  qxtest::TTempDir dir;
  ASSERT_TRUE(CreateQXBase(dir.File("ro.qxb").c_str(), "", 1, ""));
  // User 0 selects the one-shot bits: the next open takes them and the default mode stays as it
  // is.
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bmReadOnly), 1);
  TKernelBase ro(dir.File("ro.qxb"), false);
  ASSERT_GE(ro.Base(), 0);
  EXPECT_EQ(ErrorOf([&] { CreateQXBObj(ro.Base(), ro.User(), "abc", qxtest::kType, 0, 3); }),
            ErrReadOnly);
  // Save answers false on a read-only base, while the create above raises.
  EXPECT_FALSE(SaveQXBase(ro.Base(), ro.User()));
  // Another reader shares the base opened read-only.
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bmReadOnly), 1);
  // The first open used up its bit, which is why it was set again just before. The check goes
  // through LastBase(), which must be the handle already open.
  ro.Open();
  EXPECT_EQ(ro.LastBase(), ro.Base());
  TKernelBase rw(dir.File("rw.qxb"));
  ASSERT_GE(rw.Base(), 0);
  // An id other than 0 shows that this base opened writable, so no read-only bit was left over
  // from the opens before.
  EXPECT_NE(CreateQXBObj(rw.Base(), rw.User(), "abc", qxtest::kType, 0, 3), 0u);
}

// One-shot bits meant for a base of their own never change a base that is already open; a
// read-only open of a base open for writing is refused, so that it can neither see unsaved
// changes nor write them.
TEST(KernelRegistry, OneShotBitsAreDroppedForABaseAlreadyOpen) {
  TModeGuard guard;
  qxtest::TTempDir dir;
  TKernelBase writer(dir.File("shared.qxb"));
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bmExclusive), 1);
  // Joins the open base: the exclusive bit neither refuses this user nor sticks to the base.
  const std::int32_t second = writer.Open();
  ASSERT_EQ(writer.LastBase(), writer.Base());
  EXPECT_NE(CreateQXBObj(writer.Base(), second, "abc", qxtest::kType, 0, 3), 0u);
  TKernelBase next(dir.File("next.qxb"));  // the bits were used up by the open above
  // Were the exclusive bit still pending, the open of next.qxb above would have taken it and this
  // second open would answer -1.
  EXPECT_GE(next.Open(), 0);
}

TEST(KernelRegistry, AReadOnlyOpenOfABaseOpenForWritingIsRefused) {
  TModeGuard guard;
  qxtest::TTempDir dir;
  TKernelBase writer(dir.File("shared.qxb"));
  const TObjId saved = CreateQXBObj(writer.Base(), writer.User(), "abc", qxtest::kType, 0, 3);
  ASSERT_TRUE(SaveQXBase(writer.Base(), writer.User()));
  // Not saved on purpose: this is the change that a read-only user must not get to see.
  const TObjId unsaved = CreateQXBObj(writer.Base(), writer.User(), "xyz", qxtest::kType, 0, 3);
  ASSERT_NE(unsaved, 0u);
  // Through the one-shot bits and through the default mode alike.
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bmReadOnly), 1);
  // The user number is not looked at; a LastBase() of -1 shows the refusal.
  writer.Open();
  EXPECT_EQ(writer.LastBase(), -1);
  SetQXBaseMode(-1, -1, static_cast<std::int32_t>(bmReadOnly), 1);
  writer.Open();
  EXPECT_EQ(writer.LastBase(), -1);
  // Cleared before the writable open below, which would otherwise ask for read-only too and be
  // refused.
  SetQXBaseMode(-1, -1, static_cast<std::int32_t>(bmReadOnly), 0);
  // The writer is untouched, and a writable open still joins it.
  EXPECT_EQ(ReadAll(writer.Base(), writer.User(), unsaved), Bytes({'x', 'y', 'z'}));
  const std::int32_t joined = writer.Open();
  EXPECT_EQ(writer.LastBase(), writer.Base());
  EXPECT_EQ(ReadAll(writer.Base(), joined, saved), Bytes({'a', 'b', 'c'}));
}

TEST(KernelRegistry, TheDefaultModeChangesLaterOpensOnly) {
  TModeGuard guard;
  qxtest::TTempDir dir;
  TKernelBase before(dir.File("before.qxb"));
  // Falls between the two opens: `before` already has its mode, and only `after` is opened without
  // bmKeepDeleted.
  SetQXBaseMode(-1, -1, static_cast<std::int32_t>(bmKeepDeleted), 0);
  TKernelBase after(dir.File("after.qxb"));
  // Both bases go through the same create and delete, so the different counts of deleted objects
  // below, 1 and 0, come from the mode alone.
  for (auto* b : {&before, &after}) {
    const TObjId id = CreateQXBObj(b->Base(), b->User(), "abc", qxtest::kType, 0, 3);
    ASSERT_TRUE(DelQXBObj(b->Base(), b->User(), id, qxtest::kType, 0));
  }
  EXPECT_EQ(GetDelObjNumber(before.Base(), before.User()), 1);
  EXPECT_EQ(GetDelObjNumber(after.Base(), after.User()), 0);
  EXPECT_EQ(Kernel().DefaultMode(), DefaultKernelMode & ~bmKeepDeleted);
}

// ---- the error protocol ------------------------------------------------------------------------

TEST(KernelRegistry, UnderNoRaiseTheRecordExportsAnswerFailureAndTheErrorIsReadOnce) {
  qxtest::TTempDir dir;
  TKernelBase base(dir.File("noraise.qxb"));
  const std::int32_t b = base.Base(), u = base.User();
  // The deleted object keeps its length of 6, which a case below expects as a proper answer and
  // not as an error.
  const TObjId id = CreateQXBObj(b, u, "abcdef", qxtest::kType, 0, 6);
  ASSERT_TRUE(DelQXBObj(b, u, id, qxtest::kType, 0));
  // Without bmNoRaise the error is raised.
  Bytes buf(6);
  EXPECT_EQ(ErrorOf([&] { ReadQXBObj(b, u, id, qxtest::kType, 0, buf.data(), 6); }),
            ErrObjectDeleted);
  // Sets the bit on this open base only, not in the default mode, so no TModeGuard is needed.
  SetQXBaseMode(b, u, static_cast<std::int32_t>(bmNoRaise), 1);

  const TObjId beyond = MakeObjId(9, 1);  // no such page
  const TObjId live = CreateQXBObj(b, u, "xyz", qxtest::kType, 0, 3);
  // `failure` is what the call itself must answer; `error` and `object` are what GetLastQXBError
  // must report after it.
  struct TCase {
    const char* what;
    std::function<std::int64_t()> call;
    std::int64_t failure;
    int error;
    TObjId object;
  } cases[] = {
      {"read of a deleted object",
       [&] { return ReadQXBObj(b, u, id, qxtest::kType, 0, buf.data(), 6); }, 0, ErrObjectDeleted,
       id},
      {"read as another type", [&] { return ReadQXBObj(b, u, live, 4, 0, buf.data(), 6); }, 0,
       ErrWrongObjType, live},
      {"write beyond the file",
       [&] { return WriteQXBObj(b, u, beyond, qxtest::kType, 0, 3, "abc"); }, 0, ErrInvalidObjId,
       beyond},
      {"delete of a free cell", [&] { return DelQXBObj(b, u, MakeObjId(1, 1300), 1, 0); }, 0,
       ErrAccessDenied, MakeObjId(1, 1300)},
      {"create too large", [&] { return CreateQXBObj(b, u, "abc", qxtest::kType, 0, -1); }, 0,
       ErrObjectTooLarge, NilObjId},
      {"length of a deleted object", [&] { return GetQXBObjLength(b, u, id); }, 6, 0, NilObjId},
      {"class change of a deleted object",
       [&] {
         // This export has no result, so the entry answers 0 and the refusal shows only in the
         // recorded error.
         ChangeUserDescr(b, u, id, 4);
         return 0;
       },
       0, ErrAccessDenied, id},
  };
  for (const TCase& c : cases) {
    std::int64_t got = 0;
    // ErrorOf answers 0 when nothing was raised, so the call's own answer has to leave the lambda
    // through `got`.
    EXPECT_EQ(ErrorOf([&] { got = c.call(); }), 0) << c.what;
    EXPECT_EQ(got, c.failure) << c.what;
    // Start values that no case expects, so an export that left its outputs alone would be
    // noticed.
    std::int32_t number = -1;
    std::uint32_t object = 1;
    GetLastQXBError(b, u, &number, &object);
    EXPECT_EQ(number, c.error) << c.what;
    EXPECT_EQ(object, c.object) << c.what;
    // The first reading clears the error. The next case depends on it: the length case expects
    // error 0 right after a case that failed.
    GetLastQXBError(b, u, &number, &object);
    EXPECT_EQ(number, 0) << c.what << ": read once";
    EXPECT_EQ(object, 0u) << c.what << ": read once";
  }
  // Every other export keeps to the same contract under bmNoRaise: a mark outside system mode,
  // a level saved with none open, an undo step run inside a level.
  struct TOther {
    // These calls check their own answers inside the lambda, so the table carries only the error
    // number.
    const char* what;
    std::function<void()> call;
    int error;
  } others[] = {
      {"mark outside system mode", [&] { MarkQXBObject(b, u, live, 0x20); }, ErrNotAllowed},
      {"mark test", [&] { EXPECT_EQ(QXBObjectIsMarked(b, u, live, 0x20), 0); }, ErrNotAllowed},
      {"save a level with none open", [&] { EXPECT_EQ(SaveQXBTempLevel(b, u), -1); },
       ErrTempLevel},
      {"root setter of a read-only base",
       [&] {
         // The base is read-only just for the setter. The recorded error has to outlast the mode
         // change that follows, since it is read only after the whole lambda.
         SetQXBaseMode(b, u, static_cast<std::int32_t>(bmReadOnly), 1);
         SetGOLindex(b, u, live);
         SetQXBaseMode(b, u, static_cast<std::int32_t>(bmReadOnly), 0);
       },
       ErrReadOnly},
  };
  for (const TOther& c : others) {
    EXPECT_EQ(ErrorOf(c.call), 0) << c.what;
    std::int32_t number = -1;
    std::uint32_t object = 1;
    GetLastQXBError(b, u, &number, &object);
    EXPECT_EQ(number, c.error) << c.what;
  }
  // The setter was refused, not merely reported: the index still has its first value.
  EXPECT_EQ(GetGOLindex(b, u), 0u);
}

TEST(KernelRegistry, ExceptionsAreTheOneHierarchyOfTheCoreLibrary) {
  qxtest::TTempDir dir;
  TKernelBase base(dir.File("exc.qxb"));
  Bytes buf(4);
  try {
    // The base is new and has no page 7, so the id itself is refused; its two parts return in the
    // message as (7,7).
    ReadQXBObj(base.Base(), base.User(), MakeObjId(7, 7), qxtest::kType, 0, buf.data(), 4);
    FAIL() << "no exception";
  } catch (const core::QXB_Error& e) {
    EXPECT_EQ(e.Number(), ErrInvalidObjId);
    // Looks for a part of the text only, so what stands before the colon may vary.
    EXPECT_NE(std::string(e.what()).find(": qxb_Error 54 at (7,7)"), std::string::npos) << e.what();
  }
  // An external object read as an ordinary type raises an exception class of its own, which a
  // caller can catch separately.
  const TObjId ext = CreateQXBObj(base.Base(), base.User(), "ref", otExtObj, 0, 3);
  EXPECT_THROW(ReadQXBObj(base.Base(), base.User(), ext, qxtest::kType, 0, buf.data(), 4),
               core::TqxbExtObjException);
  EXPECT_THROW(KeepQXBase(base.Base(), base.User(), dir.File("no/such/folder/copy.qxb").c_str()),
               core::TqxbException);
}

// ---- keyword, root indexes, marks, the file ----------------------------------------------------

TEST(KernelRegistry, TheKeywordIsReadBackInSystemModeOnlyAndAtMost255Bytes) {
  qxtest::TTempDir dir;
  ASSERT_TRUE(CreateQXBase(dir.File("coded.qxb").c_str(), "", 1, "secret"));
  TKernelBase base(dir.File("coded.qxb"), false);
  const std::int32_t b = base.Base(), u = base.User();
  EXPECT_TRUE(QXBaseHasCodedStrings(b, u));
  // 300 characters, 45 more than the export gives back, so that the cut is put to the test.
  const std::string keyword(300, 'k');
  SetQXBKeyWord(b, u, keyword.c_str());
  char buf[300];
  // The fill shows how far the export writes: 255 characters take places 0 to 254, the terminator
  // takes 255, and place 256 must still hold '#'.
  std::memset(buf, '#', sizeof buf);
  GetQXBKeyWord(b, u, buf);
  // Outside system mode the caller gets an empty string instead of the keyword, and no error is
  // raised.
  EXPECT_STREQ(buf, "");
  SetQXBaseMode(b, u, static_cast<std::int32_t>(bmSystem), 1);
  GetQXBKeyWord(b, u, buf);
  EXPECT_EQ(std::strlen(buf), 255u);
  EXPECT_EQ(buf[256], '#');
  // A null pointer is accepted and leaves the keyword empty.
  SetQXBKeyWord(b, u, nullptr);
  GetQXBKeyWord(b, u, buf);
  EXPECT_STREQ(buf, "");

  TKernelBase plain(dir.File("plain.qxb"));
  EXPECT_FALSE(QXBaseHasCodedStrings(plain.Base(), plain.User()));
}

TEST(KernelRegistry, RootIndexesAreReadWrittenSavedAndRefusedWhenReadOnly) {
  TModeGuard guard;
  qxtest::TTempDir dir;
  {
    TKernelBase base(dir.File("root.qxb"));
    const std::int32_t b = base.Base(), u = base.User();
    EXPECT_EQ(GetGOLindex(b, u), 0u);
    // Three different ids, so that a mix-up between the root's fields would show. No object is
    // created under them: the setters store the id without asking for one.
    SetGOLindex(b, u, MakeObjId(1, 5));
    SetProjectVerIndex(b, u, MakeObjId(1, 6));
    SetQXBPrjIndex(b, u, MakeObjId(1, 7));
    EXPECT_EQ(GetGOLindex(b, u), MakeObjId(1, 5));
    EXPECT_EQ(GetProjectVerIndex(b, u), MakeObjId(1, 6));
    EXPECT_EQ(GetQXBPrjIndex(b, u), MakeObjId(1, 7));
    // The block ends after this save, so the values read below come from the file and not from the
    // base still in memory.
    ASSERT_TRUE(SaveQXBase(b, u));
  }
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(bmReadOnly), 1);
  TKernelBase base(dir.File("root.qxb"), false);
  EXPECT_EQ(GetGOLindex(base.Base(), base.User()), MakeObjId(1, 5));
  EXPECT_EQ(GetProjectVerIndex(base.Base(), base.User()), MakeObjId(1, 6));
  EXPECT_EQ(GetQXBPrjIndex(base.Base(), base.User()), MakeObjId(1, 7));
  EXPECT_EQ(ErrorOf([&] { SetGOLindex(base.Base(), base.User(), 0); }), ErrReadOnly);
  EXPECT_EQ(ErrorOf([&] { SetQXBPrjIndex(base.Base(), base.User(), 0); }), ErrReadOnly);
  EXPECT_EQ(ErrorOf([&] { SetProjectVerIndex(base.Base(), base.User(), 0); }), ErrReadOnly);
}

TEST(KernelRegistry, MarksOnlyInSystemModeAndOutsideLevels) {
  qxtest::TTempDir dir;
  TKernelBase base(dir.File("marks.qxb"));
  const std::int32_t b = base.Base(), u = base.User();
  const TObjId id = CreateQXBObj(b, u, "abc", qxtest::kType, 0, 3);
  EXPECT_EQ(ErrorOf([&] { MarkQXBObject(b, u, id, 0x40); }), ErrNotAllowed);
  // From here on the base is in system mode, so the refusal inside the level further down has the
  // level as its cause.
  SetQXBaseMode(b, u, static_cast<std::int32_t>(bmSystem), 1);
  EXPECT_FALSE(QXBObjectIsMarked(b, u, id, 0x40));
  MarkQXBObject(b, u, id, 0x40);
  EXPECT_TRUE(QXBObjectIsMarked(b, u, id, 0x40));
  // Each mark is tested by its own bit: setting 0x40 does not make 0x20 answer true.
  EXPECT_FALSE(QXBObjectIsMarked(b, u, id, 0x20));
  EXPECT_EQ(TypeOf(b, u, id), qxtest::kType);  // marks hidden from the type
  ASSERT_EQ(NextQXBTempLevel(b, u), 1);
  EXPECT_EQ(ErrorOf([&] { UnMarkQXBObject(b, u, id, 0x40); }), ErrNotAllowed);
  // The level has to go first, as marks can be changed only with no level open.
  ASSERT_EQ(DelQXBTempLevel(b, u), 1);
  UnMarkQXBObject(b, u, id, 0x40);
  EXPECT_FALSE(QXBObjectIsMarked(b, u, id, 0x40));
}

TEST(KernelRegistry, SizeDateAndRollBack) {
  qxtest::TTempDir dir;
  TKernelBase base(dir.File("file.qxb"));
  const std::int32_t b = base.Base(), u = base.User();
  EXPECT_EQ(qxbFileSize(b, u), 32768);
  EXPECT_NE(qxbFileDate(b, u), -1);
  const TObjId kept = CreateQXBObj(b, u, "kept", qxtest::kType, 0, 4);
  ASSERT_TRUE(SaveQXBase(b, u));
  EXPECT_FALSE(QXBaseIsChanged(b, u));
  // Grows the object from 4 to 5 bytes, so the roll-back has to restore the length as well as the
  // contents.
  ASSERT_TRUE(WriteQXBObj(b, u, kept, qxtest::kType, 0, 5, "later"));
  const TObjId gone = CreateQXBObj(b, u, "gone", qxtest::kType, 0, 4);
  EXPECT_TRUE(UndoQXBase(b, u));
  EXPECT_EQ(ReadAll(b, u, kept), Bytes({'k', 'e', 'p', 't'}));
  // Free, not deleted: the roll-back takes the creation back as if it had not happened, and leaves
  // no deleted record behind.
  EXPECT_EQ(TypeOf(b, u, gone), otFree);
  // The base goes on from the saved state.
  const TObjId next = CreateQXBObj(b, u, "next", qxtest::kType, 0, 4);
  // The freed cell is given out again, so the record of free cells was rolled back together with
  // the data.
  EXPECT_EQ(next, gone);
  EXPECT_TRUE(SaveQXBase(b, u));
}

// After a roll-back the users' levels and undo steps are gone: they described changes the
// roll-back undid, and committing or executing them would write over the saved state.
TEST(KernelRegistry, ARollBackDropsEveryUsersLevelsAndUndoSteps) {
  qxtest::TTempDir dir;
  TKernelBase base(dir.File("rollback.qxb"));
  const std::int32_t b = base.Base(), u = base.User(), other = base.Open();
  const TObjId saved = CreateQXBObj(b, u, "saved", qxtest::kType, 0, 5);
  ASSERT_TRUE(SaveQXBase(b, u));
  // Opened before the write, so that the step has a change to describe when the roll-back comes.
  qxbNextUndo(b, u, 1);
  ASSERT_TRUE(WriteQXBObj(b, u, saved, qxtest::kType, 0, 5, "later"));
  ASSERT_EQ(NextQXBTempLevel(b, u), 1);
  const TObjId created = CreateQXBObj(b, u, "created", qxtest::kType, 0, 7);
  ASSERT_TRUE(WriteQXBObj(b, u, saved, qxtest::kType, 0, 4, "leve"));
  // The second user gets a level too, because the roll-back is called by the first user and must
  // reach both.
  ASSERT_EQ(NextQXBTempLevel(b, other), 1);
  ASSERT_TRUE(UndoQXBase(b, u));
  EXPECT_EQ(ReadAll(b, u, saved), Bytes({'s', 'a', 'v', 'e', 'd'}));
  EXPECT_EQ(TypeOf(b, u, created), otFree);
  EXPECT_FALSE(QXBaseIsChanged(b, u));
  // ErrTempLevel is the answer when no level is open, so the level that held "leve" can no longer
  // be committed.
  EXPECT_EQ(ErrorOf([&] { SaveQXBTempLevel(b, u); }), ErrTempLevel);
  EXPECT_EQ(ErrorOf([&] { DelQXBTempLevel(b, other); }), ErrTempLevel);
  qxbExecUndo(b, u, 1);
  EXPECT_EQ(ReadAll(b, u, saved), Bytes({'s', 'a', 'v', 'e', 'd'}));
  // The step is gone, so there is nothing to close and the answer is 0, as for a bad handle.
  EXPECT_EQ(qxbCloseUndo(b, u, 1), 0);
  EXPECT_TRUE(qxtest::UserInvariantsHold(b, u));
  // The cell used inside the dropped level is free again and is the next one given out.
  EXPECT_EQ(CreateQXBObj(b, u, "next", qxtest::kType, 0, 4), created);
}

TEST(KernelRegistry, CreateRefusesAnOpenFileAndAMissingTemplate) {
  qxtest::TTempDir dir;
  TKernelBase open(dir.File("open.qxb"));
  const TObjId id = CreateQXBObj(open.Base(), open.User(), "abc", qxtest::kType, 0, 3);
  // Makes the object the project object, so that this file can serve as the template further down.
  SetQXBPrjIndex(open.Base(), open.User(), id);
  ASSERT_TRUE(SaveQXBase(open.Base(), open.User()));
  EXPECT_FALSE(CreateQXBase(dir.File("open.qxb").c_str(), "", 1, ""));
  EXPECT_FALSE(CreateQXBase(dir.File("./open.qxb").c_str(), "", 1, ""));
  // The refused creates left the open base and its contents alone.
  EXPECT_EQ(ReadAll(open.Base(), open.User(), id), Bytes({'a', 'b', 'c'}));
  EXPECT_FALSE(CreateQXBase(dir.File("t.qxb").c_str(), dir.File("missing.qxb").c_str(), 1, ""));
  // From a template: its project object stays.
  ASSERT_TRUE(CreateQXBase(dir.File("t.qxb").c_str(), dir.File("open.qxb").c_str(), 1, ""));
  TKernelBase copy(dir.File("t.qxb"), false);
  EXPECT_EQ(GetQXBPrjIndex(copy.Base(), copy.User()), id);
  EXPECT_EQ(ReadAll(copy.Base(), copy.User(), id), Bytes({'a', 'b', 'c'}));
  // Null is accepted for the template and the keyword. The third argument is the number of pages:
  // 3 gives 3 * 32768 = 98304 bytes.
  ASSERT_TRUE(CreateQXBase(dir.File("three.qxb").c_str(), nullptr, 3, nullptr));
  TKernelBase three(dir.File("three.qxb"), false);
  EXPECT_EQ(qxbFileSize(three.Base(), three.User()), 3 * 32768);
}

// The class table is built once at the first open of a base, and again after each keep.
TEST(KernelRegistry, TheClassTableIsBuiltAtTheFirstOpenAndAfterEachKeep) {
  qxtest::TTempDir dir;
  std::atomic<int> builds{0};
  // Installed before the base is opened, so that the build at the first open is counted too.
  qxtest::TBuilderScope scope([&](TQXB_ph&, int) -> std::unique_ptr<TClassAncestry> {
    ++builds;
    // The count is already raised here: the first build gives an empty table, and each later one
    // says that class 5 descends from class 3.
    return builds == 1 ? std::make_unique<TClassTable>() : qxtest::MakeClassTable({{5, {3}}});
  });
  {
    TKernelBase base(dir.File("classes.qxb"));
    const std::int32_t b = base.Base(), u = base.User();
    EXPECT_EQ(builds, 1);
    const std::int32_t second = base.Open();
    EXPECT_EQ(builds, 1);
    const Bytes data = qxtest::Pattern(20);
    const TObjId id = CreateQXBObj(b, u, data.data(), otUserObject, 5, 20);
    // With the empty table nothing links class 5 to class 3, so reading the object as class 3 is
    // refused.
    EXPECT_EQ(ErrorOf([&] { ReadAll(b, u, id, otUserObject, 3); }), ErrAccessDenied);
    // Called by the second user, yet the rebuilt table serves the first one as well: the read
    // refused above succeeds below.
    ASSERT_TRUE(KeepQXBase(b, second, dir.File("copy.qxb").c_str()));
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(ReadAll(b, u, id, otUserObject, 3), data);
    // The copy holds the unsaved object.
    TKernelBase copy(dir.File("copy.qxb"), false);
    // The copy is a base of its own, so its first open builds a table too and the count goes from
    // 2 to 3.
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(ReadAll(copy.Base(), copy.User(), id, otUserObject, 5), data);
  }
}

// A keep that fails skips the rebuild; it raises, and under bmNoRaise answers false.
TEST(KernelRegistry, AFailedKeepRaisesAndSkipsTheRebuild) {
  qxtest::TTempDir dir;
  // Opened before the builder is installed, so the build at its first open is not counted and
  // `builds` stays 0 unless a keep runs the builder.
  TKernelBase base(dir.File("keep.qxb"));
  int builds = 0;
  qxtest::TBuilderScope scope([&](TQXB_ph&, int) -> std::unique_ptr<TClassAncestry> {
    ++builds;
    return std::make_unique<TClassTable>();
  });
  EXPECT_THROW(KeepQXBase(base.Base(), base.User(), dir.File("none/copy.qxb").c_str()),
               TqxbException);
  SetQXBaseMode(base.Base(), base.User(), static_cast<std::int32_t>(bmNoRaise), 1);
  // Starts at 1, so that the 0 checked below can come only from the call.
  std::uint8_t kept = 1;
  EXPECT_NO_THROW(kept = KeepQXBase(base.Base(), base.User(), dir.File("none/copy.qxb").c_str()));
  EXPECT_EQ(kept, 0);
  EXPECT_FALSE(KeepQXBase(base.Base(), base.User(), nullptr));
  SetQXBaseMode(base.Base(), base.User(), static_cast<std::int32_t>(bmReadOnly), 1);
  EXPECT_FALSE(KeepQXBase(base.Base(), base.User(), dir.File("ro.qxb").c_str()));
  EXPECT_EQ(builds, 0);
}

// ---- the base lock between threads -------------------------------------------------------------

class KernelLock : public testing::Test {
 protected:
  void SetUp() override {
    a_ = base_.User();
    b_ = base_.Open();
    ASSERT_GE(b_, 0);
    // Created before a test takes the lock, so both users can read it.
    id_ = CreateQXBObj(base_.Base(), a_, "shared", qxtest::kType, 0, 6);
  }
  // A read by `user` on another thread.
  std::future<Bytes> ReadOnThread(std::int32_t user) {
    // The async policy matters: a deferred read would not start before get(), and the tests would
    // wait in vain for a waiter to appear.
    return std::async(std::launch::async,
                      [this, user] { return ReadAll(base_.Base(), user, id_); });
  }
  // Asks without waiting. A thread that has not started yet looks the same as a blocked one, so
  // call this only after LockWaiters has counted the waiter.
  bool Blocked(const std::future<Bytes>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
  }

  // Must stay before `base_`: the base takes its path from it when it is initialised, and members
  // are destroyed in reverse order, so the base goes first.
  qxtest::TTempDir dir_;
  TKernelBase base_{dir_.File("lock.qxb")};
  std::int32_t a_ = -1, b_ = -1;
  TObjId id_ = NilObjId;
};

TEST_F(KernelLock, AnotherUsersCallWaitsUntilTheUnlockWhileTheOwnersCallsPass) {
  const std::int32_t base = base_.Base();
  LockQXBase(base, a_);
  // The lock does not count its calls: the single unlock below releases it although it was taken
  // twice.
  LockQXBase(base, a_);  // again: the same state
  auto read = ReadOnThread(b_);
  ASSERT_TRUE(WaitUntil([&] { return Kernel().LockWaiters(base) == 1; }));
  // The owner's calls pass while the other user waits.
  EXPECT_TRUE(WriteQXBObj(base, a_, id_, qxtest::kType, 0, 7, "changed"));
  EXPECT_EQ(ReadAll(base, a_, id_), Bytes({'c', 'h', 'a', 'n', 'g', 'e', 'd'}));
  EXPECT_TRUE(Blocked(read));
  EXPECT_EQ(Kernel().LockWaiters(base), 1);
  UnLockQXBase(base, a_);
  // Waiting with a time-out first makes a read that stays blocked fail here; get() alone would
  // wait without limit.
  ASSERT_EQ(read.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(read.get(), Bytes({'c', 'h', 'a', 'n', 'g', 'e', 'd'}));
  EXPECT_EQ(Kernel().LockWaiters(base), 0);
}

// Only the owner releases the lock: another user's unlock waits like any of its calls and, once
// through, leaves the lock as it finds it.
TEST_F(KernelLock, AnUnlockByAnotherUserWaitsAndReleasesNothing) {
  const std::int32_t base = base_.Base();
  LockQXBase(base, a_);
  auto unlock = std::async(std::launch::async, [&] { UnLockQXBase(base, b_); });
  ASSERT_TRUE(WaitUntil([&] { return Kernel().LockWaiters(base) == 1; }));
  EXPECT_EQ(unlock.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The owner's unlock lets b's waiting unlock through, which by then finds no lock to release.
  UnLockQXBase(base, a_);
  ASSERT_EQ(unlock.wait_for(kPatience), std::future_status::ready);
  // b's unlock found the base unlocked and left it so; the lock still works: b locks, and a
  // third user's call waits for b.
  EXPECT_TRUE(SaveQXBase(base, a_));
  LockQXBase(base, b_);
  // Opening does not wait for the lock that b holds, so it can be done on this thread.
  const std::int32_t c = base_.Open();
  auto read = ReadOnThread(c);
  ASSERT_TRUE(WaitUntil([&] { return Kernel().LockWaiters(base) == 1; }));
  EXPECT_TRUE(Blocked(read));
  UnLockQXBase(base, b_);
  ASSERT_EQ(read.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(read.get().size(), 6u);
}

TEST_F(KernelLock, TheOwnersCloseReleasesTheWaiters) {
  const std::int32_t base = base_.Base();
  LockQXBase(base, a_);
  auto read = ReadOnThread(b_);
  ASSERT_TRUE(WaitUntil([&] { return Kernel().LockWaiters(base) == 1; }));
  // Closes the owner without an unlock. User b keeps the base open, so the waiting read finishes
  // with the data.
  base_.Close(a_);
  ASSERT_EQ(read.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(read.get().size(), 6u);
}

// A base that its last user closes while calls wait for its lock: the waiters answer as for a
// bad handle.
TEST_F(KernelLock, WaitersOfABaseClosedUnderThemAnswerAsForABadHandle) {
  const std::int32_t base = base_.Base();
  LockQXBase(base, a_);
  auto save = std::async(std::launch::async, [&] { return SaveQXBase(base, b_); });
  ASSERT_TRUE(WaitUntil([&] { return Kernel().LockWaiters(base) == 1; }));
  // Closing b does not wait for a's lock; if it did, this thread would stop here, before it
  // reaches the owner's close.
  base_.Close(b_);  // the waiter's own user goes: it is no user of the base any more
  // The last user leaves: the lock goes with the base, and the waiting save wakes to find its
  // handle no longer valid.
  base_.Close(a_);
  ASSERT_EQ(save.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(save.get(), 0);
}

// CloseQXBase waits for a call in progress on the base (here a keep held inside its class-table
// rebuild) instead of freeing the base under it.
TEST_F(KernelLock, CloseWaitsForACallInProgress) {
  // `entered` tells the test that the keep is inside the rebuild; `release` lets it go on.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  qxtest::TBuilderScope scope([&](TQXB_ph&, int) -> std::unique_ptr<TClassAncestry> {
    // Only the first build stops here. A second set_value on the same promise would throw
    // std::future_error.
    if (std::exchange(first, false)) {
      entered.set_value();
      released.wait();
    }
    return std::make_unique<TClassTable>();
  });
  const std::int32_t base = base_.Base();
  auto keep = std::async(std::launch::async,
                         [&] { return KeepQXBase(base, a_, dir_.File("copy.qxb").c_str()); });
  ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
  // Both closes run on a thread of their own, because this one must stay free to release the keep.
  auto close = std::async(std::launch::async, [&] {
    CloseQXBase(base, b_);
    CloseQXBase(base, a_);  // the last user: the base closes once the keep is done
  });
  // The keep is still held, so a close that did not wait for it would have had ample time to
  // finish in these 200 ms.
  EXPECT_EQ(close.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(keep.wait_for(kPatience), std::future_status::ready);
  // The keep completes normally although the close was already waiting for it.
  EXPECT_EQ(keep.get(), 1);
  ASSERT_EQ(close.wait_for(kPatience), std::future_status::ready);
  close.get();
  EXPECT_FALSE(SaveQXBase(base, a_));  // closed
  base_.Close(a_);                     // already closed: nothing
  base_.Close(b_);
}

// Opening the base while another user holds its lock neither waits nor deadlocks, also when the
// table of classes is built.
TEST_F(KernelLock, OpeningWhileAnotherUserHoldsTheLockDoesNotWait) {
  LockQXBase(base_.Base(), a_);
  qxtest::TBuilderScope scope([](TQXB_ph&, int) -> std::unique_ptr<TClassAncestry> {
    return std::make_unique<TClassTable>();
  });
  // Runs on another thread so that an open which waited for the lock would show as a time-out here
  // instead of stopping the test before its unlock.
  auto open = std::async(std::launch::async, [&] {
    std::int32_t b = -1, u = -1;
    OpenQXBase(dir_.File("lock.qxb").c_str(), &b, &u);
    std::int32_t b2 = -1, u2 = -1;
    OpenQXBase(dir_.File("other.qxb").c_str(), &b2, &u2);  // missing: fails at once
    return std::make_pair(b, u);
  });
  ASSERT_EQ(open.wait_for(kPatience), std::future_status::ready);
  auto [b, u] = open.get();
  // The open joined the base whose lock is held, and did so while the lock was still in force.
  EXPECT_EQ(b, base_.Base());
  UnLockQXBase(base_.Base(), a_);
  CloseQXBase(b, u);
}

}  // namespace
