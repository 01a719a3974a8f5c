// Child processes through posix_spawn, the user's private temporary folder and exclusive-use
// probes of files. Platform layer.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/syscalls.h"

extern char** environ;

namespace platform {

// ---- Child processes ---------------------------------------------------------------------------

namespace {

// Exit code of a collected wait status: the exit status, or 128 + the signal that ended the child.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Owns the spawn attributes and file actions for the length of one spawn.
class TSpawnSetup {
 public:
  TSpawnSetup() {
    actionsError_ = posix_spawn_file_actions_init(&actions_);
    attrError_ = posix_spawnattr_init(&attr_);
  }
  ~TSpawnSetup() {
    if (actionsError_ == 0) posix_spawn_file_actions_destroy(&actions_);
    if (attrError_ == 0) posix_spawnattr_destroy(&attr_);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  // The child keeps descriptors 0 to 2 only, with an empty signal mask and default actions;
  // `input`, when not -1, becomes its standard input.
  int Prepare(int input = -1) {
    if (actionsError_ != 0) return actionsError_;
    if (attrError_ != 0) return attrError_;
    if (input >= 0) {
      if (int e = posix_spawn_file_actions_adddup2(&actions_, input, 0)) return e;
    }
    if (int e = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return e;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int e = posix_spawnattr_setsigmask(&attr_, &none)) return e;
    if (int e = posix_spawnattr_setsigdefault(&attr_, &all)) return e;
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;  // descriptor closing in the child
  posix_spawnattr_t attr_;              // signal mask and actions of the child
  int actionsError_ = 0;                // failure of posix_spawn_file_actions_init
  int attrError_ = 0;                   // failure of posix_spawnattr_init
};

}  // namespace

TChildProcess::~TChildProcess() {
  int ignored;
  if (Valid() && !reaped_) TryWait(ignored);
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), exitCode_(other.exitCode_) {
  other.Reset();
}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    int ignored;
    if (Valid() && !reaped_) TryWait(ignored);
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    exitCode_ = other.exitCode_;
    other.Reset();
  }
  return *this;
}

void TChildProcess::Reset() {
  pid_ = -1;
  reaped_ = false;
  exitCode_ = -1;
}

int TChildProcess::Wait() {
  if (!Valid()) return -1;
  if (reaped_) return exitCode_;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  exitCode_ = r == pid_ ? ExitCodeOf(status) : -1;
  return exitCode_;
}

bool TChildProcess::TryWait(int& exitCode) {
  if (!Valid()) {
    exitCode = -1;
    return true;
  }
  if (!reaped_) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;  // still running
    reaped_ = true;
    exitCode_ = r == pid_ ? ExitCodeOf(status) : -1;
  }
  exitCode = exitCode_;
  return true;
}

void TChildProcess::Terminate() {
  if (!Valid() || reaped_) return;
  kill(pid_, SIGKILL);
  Wait();
}

namespace {

// Spawns argv with `input` (a descriptor, or -1 to keep the caller's) as standard input.
int Spawn(const std::vector<std::string>& argv, int input, int& pid) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  TSpawnSetup setup;
  if (int e = setup.Prepare(input)) return e;
  pid_t spawned = -1;
  const int error =
      posix_spawnp(&spawned, args[0], setup.Actions(), setup.Attr(), args.data(), environ);
  if (error != 0) return error;
  pid = spawned;
  return 0;
}

}  // namespace

int SpawnProcess(const std::vector<std::string>& argv, TChildProcess& child) {
  child = TChildProcess();
  if (argv.empty() || argv[0].empty()) return EINVAL;
  int pid = -1;
  if (int e = Spawn(argv, -1, pid)) return e;
  child.pid_ = pid;
  return 0;
}

int SpawnProcess(const std::vector<std::string>& argv, const std::string& input,
                 TChildProcess& child) {
  child = TChildProcess();
  if (argv.empty() || argv[0].empty()) return EINVAL;
  if (input.size() > kMaxChildInput) return E2BIG;
  // The input is in the pipe and its writing end closed before the child starts: the parent
  // never writes to a pipe whose reader may have gone (no SIGPIPE), and the child sees end of
  // file right after the input.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      close(fds[0]);
      close(fds[1]);
      return e;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  int pid = -1;
  const int error = Spawn(argv, fds[0], pid);
  close(fds[0]);
  if (error != 0) return error;
  child.pid_ = pid;
  return 0;
}

// ---- Private temporary folder ------------------------------------------------------------------

namespace {

// The system's temporary folder without a trailing "/".
std::string SystemTempDir() {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec || dir.empty()) dir = "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// A real folder (not a link) owned by this user that nobody else may enter or change.
bool IsPrivateDir(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string UserTempDir() {
  const std::string base = SystemTempDir();
  const std::string prefix = (base == "/" ? "" : base) + "/qx30-" + std::to_string(getuid());
  if (mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) {
    if (IsPrivateDir(prefix)) return prefix;
  }

  // The shared name is taken or unsafe: one unique folder per process and system folder.
  static std::mutex mutex;
  static std::map<std::string, std::string> fallbacks;  // system folder -> private folder made
  std::lock_guard<std::mutex> lock(mutex);
  auto it = fallbacks.find(base);
  if (it != fallbacks.end() && IsPrivateDir(it->second)) return it->second;
  std::string pattern = prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  fallbacks[base] = pattern;
  return pattern;
}

// ---- Exclusive use of a file --------------------------------------------------------------------

namespace {

// Opens a regular file (never blocking on a pipe or device) and takes an exclusive lock without
// waiting. Answers the descriptor, or -1.
int OpenLockedExclusive(const std::string& path, int accessMode) {
  TSysCalls& sys = Sys();
  const int fd = sys.Open(path.c_str(), accessMode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return -1;
  TFileStat st;
  if (sys.FStat(fd, st) != 0 || !st.isRegular || sys.Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    sys.Close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool FileOpensExclusively(const std::string& path) {
  const int fd = OpenLockedExclusive(path, O_RDONLY);
  if (fd < 0) return false;
  Sys().Close(fd);
  return true;
}

bool FileHeldByAnother(const std::string& path) {
  TSysCalls& sys = Sys();
  const int fd = sys.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return false;
  TFileStat st;
  bool held = false;
  if (sys.FStat(fd, st) == 0 && st.isRegular) {
    if (sys.Flock(fd, LOCK_EX | LOCK_NB) == 0) {
      sys.Flock(fd, LOCK_UN);
    } else {
      held = errno == EWOULDBLOCK;
    }
  }
  sys.Close(fd);
  return held;
}

bool FileInUse(const std::string& path) {
  TFileStat target;
  if (Sys().Stat(path.c_str(), target) != 0) return false;
  if (FileHeldByAnother(path)) return true;
  const uid_t me = ::getuid();
  std::error_code ec;
  std::filesystem::directory_iterator procs("/proc", ec);
  if (ec) return true;
  for (auto end = std::filesystem::directory_iterator(); procs != end; procs.increment(ec)) {
    if (ec) return true;
    const std::string pid = procs->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Only the user's own processes can be read, and only they write the user's work files.
    struct stat owner {};
    if (::stat(procs->path().c_str(), &owner) != 0 || owner.st_uid != me) continue;
    std::error_code fdError;
    for (std::filesystem::directory_iterator fds(procs->path() / "fd", fdError), fdEnd;
         !fdError && fds != fdEnd; fds.increment(fdError)) {
      TFileStat open;
      if (Sys().Stat(fds->path().c_str(), open) == 0 && open.device == target.device &&
          open.inode == target.inode)
        return true;
    }
  }
  return false;
}

bool SetFileModificationTime(const std::string& path, std::int64_t sec, std::int64_t nsec) {
  const int fd = OpenLockedExclusive(path, O_RDWR);
  if (fd < 0) return false;
  const bool done = Sys().FUtimens(fd, sec, nsec) == 0;
  const bool closed = Sys().Close(fd) == 0;
  return done && closed;
}

std::string OutOfMemoryText(const std::string& what) {
  std::string text = "Out of memory while " + what;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    text += "; this process may use at most " + std::to_string(limit.rlim_cur >> 20) + " MB";
  }
  return text;
}

}  // namespace platform
