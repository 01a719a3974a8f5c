// Child processes started from an argument vector, and the file-system services of the general
// routines that need the operating system: the user's private temporary folder and the exclusive
// use of a file. Platform layer. Owns the child processes it starts until they are reaped.
// A program is never started through a shell: each argument reaches the child as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// ---- Child processes ---------------------------------------------------------------------------

// A started child process, owned until its exit is collected. Move-only; one thread at a time.
// Dropping a handle whose child still runs leaves the child running (the caller chose not to wait);
// a child that has already ended is reaped then.
class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // True while the handle holds a child (started, whether or not it has ended yet).
  bool Valid() const { return pid_ > 0; }
  // True once the child's exit has been collected (by Wait, TryWait or Terminate).
  bool Collected() const { return reaped_; }
  // The child's process id, or -1 for an empty handle.
  int Pid() const { return pid_; }

  // Waits without time-out for the child to end and answers its exit code: the code it passed to
  // exit, 128 + the signal number when a signal ended it, -1 when the handle is empty or the exit
  // could not be collected. Asking again answers the same code.
  int Wait();
  // Answers true with the exit code when the child has ended; false while it still runs.
  bool TryWait(int& exitCode);
  // Ends the child at once (SIGKILL) and collects it; nothing when it has already ended.
  void Terminate();

 private:
  friend int SpawnProcess(const std::vector<std::string>& argv, TChildProcess& child);
  friend int SpawnProcess(const std::vector<std::string>& argv, const std::string& input,
                          TChildProcess& child);
  void Reset();

  int pid_ = -1;         // child process id; -1 when empty
  bool reaped_ = false;  // the exit has been collected
  int exitCode_ = -1;    // meaningful once reaped_
};

// Starts argv[0] with the arguments argv[1..]: the program is looked up in PATH when its name holds
// no "/"; the child gets the caller's environment and current folder, standard input, output and
// error but no other descriptor, an empty signal mask and default signal actions. Answers 0 with
// `child` holding the new process, or the system error code (ENOENT for a missing program, EACCES
// for one that may not be run, EINVAL for an empty argv) with `child` empty.
int SpawnProcess(const std::vector<std::string>& argv, TChildProcess& child);

// The most bytes SpawnProcess hands a child on its standard input: what a pipe takes at once.
inline constexpr std::size_t kMaxChildInput = 4096;

// As above, but the child's standard input is a pipe that holds `input` and then ends: the child
// reads exactly those bytes, then end of file. Nothing of `input` shows on the child's command
// line. More than kMaxChildInput bytes are refused with E2BIG before anything starts.
int SpawnProcess(const std::vector<std::string>& argv, const std::string& input,
                 TChildProcess& child);

// ---- Private temporary folder ------------------------------------------------------------------

// The user's private folder for the system's temporary files: "qx30-<user id>" in the system's
// temporary folder ($TMPDIR, else /tmp), made with access for the user only when missing. Programs
// of the same user share it. An entry of that name that is not a real folder of this user closed
// to everyone else is never used: a new private folder with a unique name is made instead (the same
// one for the rest of the process). Answers the folder without a trailing "/", or an empty text
// when no folder could be made.
std::string UserTempDir();

// ---- Exclusive use of a file --------------------------------------------------------------------

// True when `path` is a regular file that can be opened for reading and locked exclusively (no
// other holder of an exclusive lock, such as an open base); the file is closed again at once.
bool FileOpensExclusively(const std::string& path);
// True when `path` is a regular file that another opener holds locked (an open base, for reading
// or writing): it opens, but an exclusive lock is refused. False for a missing file, one that
// cannot be opened, and one nobody holds.
bool FileHeldByAnother(const std::string& path);

// True when a live process may be using the file `path`: another opener holds it locked
// (FileHeldByAnother), or a process of this user (this one included) has it open under any name
// (an entry of "/proc/<pid>/fd" leads to it). True as well when the processes' open files cannot
// be read (no "/proc"): nothing then proves the file unused. False for a missing file.
bool FileInUse(const std::string& path);

// Opens `path` for reading and writing under an exclusive lock and sets its modification time to
// `sec` seconds and `nsec` nanoseconds after 1970-01-01 UTC. False when the file cannot be opened
// or locked, or the time cannot be set.
bool SetFileModificationTime(const std::string& path, std::int64_t sec, std::int64_t nsec);

// ---- Memory -------------------------------------------------------------------------------------

// "Out of memory while " + `what`, then the limit on this process's address space when one is
// set ("; this process may use at most 879 MB", as `ulimit -v` sets it): what a program says when
// an allocation failed, rather than an internal error.
std::string OutOfMemoryText(const std::string& what);

}  // namespace platform
