// Small platform services: the DOS date-time, the recursive critical section, the message-box
// hook, and the seam itself (replacement, injection points, process exit).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/critical_section.h"
#include "platform/dos_datetime.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"
#include "tests/platform/test_support.h"

namespace {

// The fields from the top bit down are year - 1980, month, day, hour, minute and second / 2, so 56
// seconds are stored as 28. Dates outside 1980 to 2107 are moved to the nearest end: 1979 gives
// 0x00210000, which is month 1 and day 1 with all else 0.
TEST(DosDateTime, PackTable) {
  struct Case {
    platform::TDateParts parts;
    std::uint32_t dos;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{2001, 3, 1, 12, 34, 56},
       (21u << 25) | (3u << 21) | (1u << 16) | (12u << 11) | (34u << 5) | 28u},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
      {{1979, 12, 31, 23, 59, 59}, 0x00210000},  // before the epoch of the form
      {{2200, 1, 1, 0, 0, 0}, 0xFF9FBF7D},       // after its end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::PackDosDateTime(c.parts), c.dos) << c.parts.year;
  }
  platform::TDateParts p = platform::UnpackDosDateTime(cases[1].dos);
  EXPECT_EQ(p.year, 2001);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.hour, 12);
  EXPECT_EQ(p.minute, 34);
  EXPECT_EQ(p.second, 56);
}

TEST(DosDateTime, UnixConversionInLocalTime) {
  const char* old = std::getenv("TZ");
  // Copied before TZ is changed, as setenv may invalidate the pointer; old itself is used later
  // only to tell set from unset.
  std::string saved = old ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2001-03-01 12:34:57 UTC; the odd second is lost to the two-second step.
  std::int64_t t = 983450097;
  std::uint32_t dos = platform::DosDateTimeFromUnix(t);
  // Second 57 / 2 is stored as 28, which reads back as 56, hence t - 1 in the next check.
  EXPECT_EQ(dos, (21u << 25) | (3u << 21) | (1u << 16) | (12u << 11) | (34u << 5) | 28u);
  EXPECT_EQ(platform::UnixFromDosDateTime(dos), t - 1);
  ::setenv("TZ", "MSK-3", 1);  // three hours east of UTC, no zone files needed
  ::tzset();
  // The zone sign in TZ counts westward, so -3 lies east and hour 12 becomes 15.
  EXPECT_EQ(platform::UnpackDosDateTime(platform::DosDateTimeFromUnix(t)).hour, 15);
  // TZ belongs to the whole process. The checks above are all EXPECT, so this restore is reached
  // even when one of them fails.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Whether another thread can enter `cs` now; it leaves again at once when it could.
bool OtherThreadEnters(platform::TCriticalSection& cs) {
  // A separate thread is needed because the owner may enter again: TryEnter on the calling thread
  // would succeed even while the section is held. The join makes the answer final before it is
  // read.
  std::atomic<bool> got{false};
  std::thread t([&] {
    got = cs.TryEnter();
    if (got) cs.Leave();
  });
  t.join();
  return got;
}

TEST(CriticalSection, ReentersOnOneThreadAndExcludesOthers) {
  platform::TCriticalSection cs;
  platform::TCriticalSectionGuard outer(cs);
  {
    platform::TCriticalSectionGuard inner(cs);  // a nested call on the same thread
    EXPECT_FALSE(OtherThreadEnters(cs));
  }
  // Entries are counted, so leaving the inner guard must not free the section.
  EXPECT_FALSE(OtherThreadEnters(cs));  // the outer guard still holds it
}

TEST(CriticalSection, FreeAfterEveryGuardLeft) {
  platform::TCriticalSection cs;
  {
    platform::TCriticalSectionGuard a(cs);
    platform::TCriticalSectionGuard b(cs);
  }
  EXPECT_TRUE(OtherThreadEnters(cs));
}

// Without a hook nobody can be asked, so the answer is the one that declines: Cancel where there
// is such a button, otherwise No, and Ok only when it is the sole choice. The text goes to
// standard error as caption, colon and message.
TEST(MessageBoxHook, DefaultGivesTheSafeAnswer) {
  struct Case {
    platform::TMsgButtons buttons;
    platform::TMsgAnswer answer;
  } cases[] = {
      {platform::TMsgButtons::Ok, platform::TMsgAnswer::Ok},
      {platform::TMsgButtons::OkCancel, platform::TMsgAnswer::Cancel},
      {platform::TMsgButtons::YesNo, platform::TMsgAnswer::No},
      {platform::TMsgButtons::YesNoCancel, platform::TMsgAnswer::Cancel},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::ShowMessageBox("Do you want to correct it ?", "Caption", c.buttons,
                                       platform::TMsgIcon::Question),
              c.answer);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Caption: Do you want to correct it ?"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
  }
}

TEST(MessageBoxHook, InstalledHookAnswersAndCanBeRemoved) {
  std::string seen;
  // The hook refers to the local string seen, so it must be replaced before this test returns; the
  // value returned here is what puts the former state back.
  auto previous =
      platform::SetMessageBoxHook([&](const std::string& text, const std::string& caption,
                                      platform::TMsgButtons, platform::TMsgIcon icon) {
        seen = caption + "|" + text + "|" + std::to_string(static_cast<int>(icon));
        return platform::TMsgAnswer::Ok;
      });
  EXPECT_EQ(platform::ShowMessageBox("t", "c", platform::TMsgButtons::OkCancel,
                                     platform::TMsgIcon::Error),
            platform::TMsgAnswer::Ok);
  EXPECT_EQ(seen, "c|t|1");
  platform::SetMessageBoxHook(previous);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::ShowMessageBox("t", "c", platform::TMsgButtons::OkCancel,
                                     platform::TMsgIcon::Error),
            platform::TMsgAnswer::Cancel);
  testing::internal::GetCapturedStderr();
}

TEST(Seam, ReplacementIsScopedAndCountsCalls) {
  qxtest::TTempDir dir;
  {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    EXPECT_EQ(&platform::Sys(), &sys);
    platform::TFileStat st;
    EXPECT_EQ(platform::Sys().Stat(dir.Path().c_str(), st), 0);
    EXPECT_TRUE(st.isDirectory);
    EXPECT_EQ(sys.Count(platform::TSysCall::Stat), 1);
    // The count starts at this call, not at the start of the test: one Stat has already been made,
    // yet the next one fails and the one after it works again.
    sys.FailNth(platform::TSysCall::Stat, 1, EACCES);
    // Cleared first, so that EACCES can only come from the failing call.
    errno = 0;
    EXPECT_EQ(platform::Sys().Stat(dir.Path().c_str(), st), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(platform::Sys().Stat(dir.Path().c_str(), st), 0);
  }
  // Creating a TFaultSys does not install it; that takes a TSysCallsScope.
  qxtest::TFaultSys other;
  EXPECT_NE(&platform::Sys(), &other);
}

TEST(Seam, InjectionPointsAreCountedAndCanEndTheProcess) {
  qxtest::TFaultSys sys;
  platform::TSysCallsScope scope(sys);
  platform::Sys().Point("p");
  platform::Sys().Point("p");
  EXPECT_EQ(sys.PointCount("p"), 2);
  // The block runs in a child process, so the exit does not end the test run. The first q passes,
  // p does not count towards q, and the second q exits with 37; reaching ExitNow would give 1 and
  // fail the check.
  EXPECT_EXIT(
      {
        sys.ExitAt("q", 2, 37);
        platform::Sys().Point("q");
        platform::Sys().Point("p");
        platform::Sys().Point("q");
        platform::ExitNow(1);
      },
      testing::ExitedWithCode(37), "");
}

TEST(Seam, CallNamesCoverEveryCall) {
  // Relies on the enum values running from 0 to kSysCallCount - 1 without gaps; a call that has no
  // name yields the question mark.
  for (int i = 0; i < platform::kSysCallCount; ++i) {
    EXPECT_STRNE(platform::SysCallName(static_cast<platform::TSysCall>(i)), "?");
  }
}

}  // namespace
