// Child processes, the user's private temporary folder and exclusive-use probes.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::SpawnProcess;
using platform::TChildProcess;

// Gives the child's exit code, or -1000 - error when it could not be started: ENOENT (2) becomes
// -1002. That range stays apart from the codes 0 to 255 and from the -1 that Wait gives on an
// empty handle.
int RunChild(const std::vector<std::string>& argv) {
  TChildProcess child;
  const int error = SpawnProcess(argv, child);
  if (error != 0) return -1000 - error;
  return child.Wait();
}

// ---- Child processes ---------------------------------------------------------------------------

TEST(Spawn, OnlyTheStandardDescriptorsAreInherited) {
  qxtest::TTempDir dir;
  const int fd = open(dir.File("open.txt").c_str(), O_CREAT | O_RDWR, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  // F_DUPFD takes the lowest free number from 57 up, so the result may be above 57 and the probe
  // is built from the number really given.
  const int high = fcntl(fd, F_DUPFD, 57);  // F_DUPFD leaves close-on-exec off
  ASSERT_GE(high, 57);
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(high);
  // The shell looks in its own /proc/self/fd, and test exits with 1 when the entry is absent. The
  // second probe, for descriptor 1, shows that the 1 is not merely the answer of a system without
  // /proc.
  EXPECT_EQ(RunChild({"/bin/sh", "-c", probe}), 1);
  EXPECT_EQ(RunChild({"/bin/sh", "-c", "test -e /proc/self/fd/1"}), 0);
  close(high);
  close(fd);
}

TEST(Spawn, ChildStartsWithDefaultSignals) {
  // A blocked or ignored SIGTERM of the parent does not protect the child.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  // A signal mask survives exec. If the child kept the blocked SIGTERM, the shell would go on to
  // exit 0; with the default state the signal ends it and the result is 128 + 15 = 143.
  const int blocked = RunChild({"/bin/sh", "-c", "kill -TERM $$; exit 0"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(blocked, 128 + SIGTERM);

  struct sigaction ignore {
  }, previous{};
  // Exec resets caught signals to their default but keeps ignored ones, so SIG_IGN is the
  // disposition that the start of a child has to undo itself.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGTERM, &ignore, &previous), 0);
  const int ignored = RunChild({"/bin/sh", "-c", "kill -TERM $$; exit 0"});
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_EQ(ignored, 128 + SIGTERM);
}

TEST(Spawn, HandleOwnership) {
  // An empty handle answers every call without a child: TryWait reports an end with code -1, so a
  // loop that polls it stops.
  TChildProcess empty;
  EXPECT_FALSE(empty.Valid());
  EXPECT_EQ(empty.Wait(), -1);
  int code = 0;
  EXPECT_TRUE(empty.TryWait(code));
  EXPECT_EQ(code, -1);
  empty.Terminate();

  TChildProcess a;
  ASSERT_EQ(SpawnProcess({"/bin/sh", "-c", "exit 4"}, a), 0);
  // Read before the move, since the moved-from handle is no longer valid afterwards.
  const int pid = a.Pid();
  TChildProcess b(std::move(a));
  EXPECT_FALSE(a.Valid());
  EXPECT_EQ(b.Pid(), pid);
  EXPECT_EQ(b.Wait(), 4);
  b.Terminate();  // already ended: nothing
  // The kernel hands out an exit status once, so the second Wait has to answer from the code kept
  // in the handle.
  EXPECT_EQ(b.Wait(), 4);

  // A failed start also clears the handle passed in: b held an ended child before and is invalid
  // after it.
  EXPECT_EQ(SpawnProcess({""}, b), EINVAL);
  EXPECT_FALSE(b.Valid());
}

TEST(Spawn, DroppingTheHandleLeavesTheChildRunning) {
  int pid = -1;
  {
    TChildProcess child;
    ASSERT_EQ(SpawnProcess({"sleep", "30"}, child), 0);
    pid = child.Pid();
  }
  // Signal 0 delivers nothing and only checks that the pid exists.
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);
  int status = 0;
  // Getting the pid back shows that the dropped handle did not collect the child; it also keeps
  // the test from leaving a zombie.
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

// ---- Private temporary folder ------------------------------------------------------------------

// Points TMPDIR at a folder for one scope.
class TTmpDirScope {
 public:
  explicit TTmpDirScope(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) {
      had_ = true;
      // Copied, because the setenv below may invalidate the pointer that getenv returned.
      old_ = old;
    }
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TTmpDirScope() {
    // A variable that was unset must be unset again; restoring it as an empty string would leave
    // it present in the environment.
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;  // TMPDIR was set before
  std::string old_;   // its value then
};

// Uses lstat, so a symbolic link fails the folder check even when its target is private. No bit of
// group or others may be set: 0700 & 077 is 0, while 0755 & 077 leaves 055.
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

TEST(UserTempDir, MadePrivateAndShared) {
  qxtest::TTempDir dir;
  TTmpDirScope scope(dir.Path());
  const std::string t = platform::UserTempDir();
  EXPECT_EQ(t, dir.Path() + "/qx30-" + std::to_string(getuid()));
  EXPECT_TRUE(IsPrivateFolder(t));
  EXPECT_EQ(platform::UserTempDir(), t);
}

TEST(UserTempDir, AnUnsafeEntryOfTheNameIsNeverUsed) {
  for (const char* kind : {"link", "open folder", "file"}) {
    // TMPDIR differs in each round, and the result must start with this round's name, so a folder
    // chosen in an earlier round must not be handed out here.
    qxtest::TTempDir dir;
    TTmpDirScope scope(dir.Path());
    const std::string name = dir.Path() + "/qx30-" + std::to_string(getuid());
    const std::string elsewhere = dir.File("elsewhere");
    fs::create_directory(elsewhere);
    if (std::string(kind) == "link") {
      fs::create_directory_symlink(elsewhere, name);
      // The target gets private rights so that the link itself is the only thing wrong with the
      // entry.
      chmod(elsewhere.c_str(), 0700);
    } else if (std::string(kind) == "open folder") {
      fs::create_directory(name);
      // Set with chmod, because the umask may take bits away from the mode of a newly created
      // folder.
      chmod(name.c_str(), 0777);
    } else {
      std::ofstream(name) << "x";
    }
    const std::string t = platform::UserTempDir();
    ASSERT_FALSE(t.empty()) << kind;
    EXPECT_NE(t, name) << kind;
    // rfind with position 0 can match only at the start, so this is a prefix test: the replacement
    // is the refused name, a dash and a further part.
    EXPECT_EQ(t.rfind(name + "-", 0), 0u) << t;
    EXPECT_TRUE(IsPrivateFolder(t)) << kind;
    EXPECT_EQ(platform::UserTempDir(), t) << kind;  // the same one for the rest of the process
    EXPECT_TRUE(fs::is_empty(elsewhere)) << kind;
  }
}

// ---- Exclusive use of a file --------------------------------------------------------------------

TEST(ExclusiveUse, ProbeTable) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("base.qxb");
  std::ofstream(file) << "data";
  const std::string fifo = dir.File("pipe");
  // A blocking open of a pipe for one direction waits for the other end, so a probe that opened it
  // that way would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_TRUE(platform::FileOpensExclusively(file));
  EXPECT_FALSE(platform::FileOpensExclusively(dir.File("missing")));
  EXPECT_FALSE(platform::FileOpensExclusively(dir.Path()));
  EXPECT_FALSE(platform::FileOpensExclusively(fifo));  // answered at once, no reader needed

  const int holder = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to the open file description, not to the process, so a second open in
  // this same process conflicts with it and no child is needed.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // as an open base holds its file
  EXPECT_FALSE(platform::FileOpensExclusively(file));
  EXPECT_FALSE(platform::SetFileModificationTime(file, 1000000000, 0));
  // This is the only descriptor of the description, so closing it drops the lock as well.
  close(holder);
  EXPECT_TRUE(platform::FileOpensExclusively(file));
}

TEST(ExclusiveUse, ModificationTimeIsSetExactly) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("tmp.qxb");
  std::ofstream(file) << "data";
  ASSERT_TRUE(platform::SetFileModificationTime(file, 983449815, 123000000));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 983449815);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123000000);
  EXPECT_FALSE(platform::SetFileModificationTime(dir.File("missing"), 0, 0));
}

TEST(ExclusiveUse, EachFailingCallIsReportedAndTheFileClosed) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("tmp.qxb");
  std::ofstream(file) << "data";
  using platform::TSysCall;
  for (TSysCall call :
       {TSysCall::Open, TSysCall::FStat, TSysCall::Flock, TSysCall::FUtimens, TSysCall::Close}) {
    qxtest::TFaultSys sys;
    platform::TSysCallsScope scope(sys);
    sys.FailNth(call, 1);
    EXPECT_FALSE(platform::SetFileModificationTime(file, 1, 0)) << platform::SysCallName(call);
    // Each successful open needs exactly one close. A failed Open is counted but leaves nothing to
    // close: 1 - 1 = 0. For the other calls it is 1 - 0 = 1, and a failing Close is not tried
    // again.
    EXPECT_EQ(sys.Count(TSysCall::Close), sys.Count(TSysCall::Open) - (call == TSysCall::Open))
        << platform::SysCallName(call);
    sys.Reset();
    // A descriptor left over from the failed round would still hold its lock and make this call
    // fail too.
    EXPECT_TRUE(platform::SetFileModificationTime(file, 2, 0))
        << "after " << platform::SysCallName(call);
  }
}

// A file is in use while a live process has it open, under any of its names, or holds its lock;
// once that process is gone it is not.
TEST(ExclusiveUse, AFileIsInUseWhileALiveProcessHasItOpen) {
  qxtest::TTempDir dir;
  const std::string file = dir.File("last.qxl.tmpab12cd");
  std::ofstream(file) << "text";
  // A hard link gives the same inode a second name, so the search for openers cannot go by path
  // alone.
  ASSERT_EQ(link(file.c_str(), dir.File("other-name").c_str()), 0);
  EXPECT_FALSE(platform::FileInUse(file));
  EXPECT_FALSE(platform::FileInUse(dir.File("missing")));
  // This process, through the other name.
  const int own = open(dir.File("other-name").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(platform::FileInUse(file));
  close(own);
  EXPECT_FALSE(platform::FileInUse(file));
  // A child that opens it and waits to be killed.
  int ready[2];
  // The child writes one byte after its open; without that signal the parent could probe before
  // the file is open.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(file.c_str(), O_RDWR);
    const char c = fd >= 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    // The child must never return from here, or it would carry on with the parent's tests.
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, read returns 0 if the child dies early instead
  // of waiting forever.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(c, 'y');
  EXPECT_TRUE(platform::FileInUse(file));
  kill(child, SIGKILL);
  int status = 0;
  // The kernel closes the child's descriptors as it exits, and the wait makes sure that has
  // happened before the next probe.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(platform::FileInUse(file));
  // A lock another opener holds, as an open base holds its file.
  const int holder = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_TRUE(platform::FileInUse(file));
  close(holder);
}

}  // namespace
