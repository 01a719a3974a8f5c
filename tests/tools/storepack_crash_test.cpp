// Crash trials of the compression tool: whole runs killed with SIGKILL at a moment drawn from a
// seed (the n-th call that writes, syncs, renames or removes a file, or a named moment of the
// replacement). After every trial the project's name must hold a usable base with the old or the
// new content. Half the trials are drawn from the replacement. Trials run several at once, each in
// its own folder and process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/syscalls.h"
#include "tests/tools/storepack_fixture.h"

namespace qxtest {
namespace {

namespace fs = std::filesystem;

// Counts the calls that change files; at the `killAt`-th (from 1) the process is killed.
class TKillingCalls : public platform::TSysCalls {
 public:
  explicit TKillingCalls(long killAt) : killAt_(killAt) {}
  long count = 0;

  int Open(const char* path, int flags, int mode) override {
    Step();
    return TSysCalls::Open(path, flags, mode);
  }
  std::int64_t Write(int fd, const void* b, std::size_t n) override {
    Step();
    return TSysCalls::Write(fd, b, n);
  }
  std::int64_t PWrite(int fd, const void* b, std::size_t n, std::int64_t off) override {
    Step();
    return TSysCalls::PWrite(fd, b, n, off);
  }
  std::int64_t PWriteV(int fd, const platform::TIoBuffer* b, int n, std::int64_t off) override {
    Step();
    return TSysCalls::PWriteV(fd, b, n, off);
  }
  int FTruncate(int fd, std::int64_t length) override {
    Step();
    return TSysCalls::FTruncate(fd, length);
  }
  int MSync(void* a, std::size_t n) override {
    Step();
    return TSysCalls::MSync(a, n);
  }
  int FSync(int fd) override {
    Step();
    return TSysCalls::FSync(fd);
  }
  int FDataSync(int fd) override {
    Step();
    return TSysCalls::FDataSync(fd);
  }
  int Unlink(const char* path) override {
    Step();
    return TSysCalls::Unlink(path);
  }
  int Rename(const char* from, const char* to) override {
    Step();
    return TSysCalls::Rename(from, to);
  }
  void Point(std::string_view name) override {
    Step();
    if (name == tools::kPointReplacing) replacingAt = count;
  }
  long replacingAt = 0;  // the count when the replacement began

 private:
  void Step() {
    if (++count == killAt_) kill(getpid(), SIGKILL);
  }
  long killAt_;  // 0: never
};

constexpr int kTrials = 60;
constexpr int kAtOnce = 4;

class StorePackCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orig_ = dir_.File("orig.qxb");
    ASSERT_NO_FATAL_FAILURE(BuildFragmentedBase(orig_, 300));
  }
  std::string TrialBase(int seed) const {
    return dir_.File("t" + std::to_string(seed)) + "/prj.qxb";
  }
  // One run on `base` under a seam killing at `killAt`; the seam's count, and the count when
  // the replacement began.
  static std::pair<long, long> Pack(const std::string& base, long killAt) {
    TKillingCalls calls(killAt);
    platform::TSysCallsScope scope(calls);
    TFakeUi ui;
    const TPackOutcome r = RunPack(ui, {"/B" + base, "/Sqx30"});
    EXPECT_EQ(r.code, tools::TExitCode::Success) << r.status;
    return {calls.count, calls.replacingAt};
  }

  TTempDir dir_;
  std::string orig_;
};

TEST_F(StorePackCrashTest, KilledAtRandomMomentsTheProjectKeepsAUsableBase) {
  // The number of moments of one run.
  fs::create_directory(dir_.File("count"));
  fs::copy_file(orig_, dir_.File("count") + "/prj.qxb");
  const auto [moments, replacing] = Pack(dir_.File("count") + "/prj.qxb", 0);
  ASSERT_GT(moments, 20);
  ASSERT_GT(replacing, 1);

  // Odd seeds draw from the whole run, even ones from the replacement, where a crash matters most.
  std::vector<long> killAt(kTrials + 1);
  for (int seed = 1; seed <= kTrials; ++seed) {
    std::mt19937 gen(static_cast<std::uint32_t>(seed));
    const long from = seed % 2 == 1 ? 1 : replacing;
    killAt[seed] = from + static_cast<long>(gen() % static_cast<std::uint32_t>(moments - from + 1));
    fs::create_directory(dir_.File("t" + std::to_string(seed)));
    fs::copy_file(orig_, TrialBase(seed));
  }
  for (int first = 1; first <= kTrials; first += kAtOnce) {
    std::vector<pid_t> children;
    for (int seed = first; seed < first + kAtOnce && seed <= kTrials; ++seed) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        Pack(TrialBase(seed), killAt[seed]);
        platform::ExitNow(0);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
  }
  const std::vector<char> original = FileBytes(orig_);
  int oldKept = 0, newInPlace = 0;
  for (int seed = 1; seed <= kTrials; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", killed at " + std::to_string(killAt[seed]) +
                 " of " + std::to_string(moments) + ", replacing from " +
                 std::to_string(replacing));
    const std::string base = TrialBase(seed);
    ASSERT_TRUE(fs::exists(base));
    if (FileBytes(base) == original) {
      ++oldKept;
    } else {
      ++newInPlace;
      EXPECT_EQ(FileBytes(tools::PackBackupPath(base)), original);
    }
    ExpectSameContent(orig_, base, "");
    EXPECT_EQ(MarkedObjects(base, ""), 0);
    // What a killed run leaves behind does not stand in the way of the next one.
    if (seed % 10 == 0) {
      EXPECT_GT(Pack(base, 0).first, 0);
      ExpectSameContent(orig_, base, "");
    }
  }
  EXPECT_GT(oldKept, 0);
  EXPECT_GT(newInPlace, 0);
}

}  // namespace
}  // namespace qxtest
