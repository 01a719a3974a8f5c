// Test support: runs a store tool program without a display, with standard input from a string
// and standard error kept in a file of the test's folder, or interrupted by SIGINT while it waits
// for standard input.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/qxbase.h"
#include "tests/platform/test_support.h"

namespace qxtest {

// True once `pid` has its SIGINT handler installed and sits in a read system call (waiting for
// standard input); a fixed delay lets the signal arrive before the handler on a loaded machine.
inline bool WaitUntilReadingWithInterruptCaught(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 3000; ++i) {
    std::ifstream status(proc + "/status");
    bool caught = false, sleeping = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0) {
        caught = (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
      }
      if (line.rfind("State:", 0) == 0) sleeping = line.find('S') != std::string::npos;
    }
    // The system call number (0 is read) where the kernel shows it, else the sleeping state.
    std::string syscallNo;
    std::ifstream(proc + "/syscall") >> syscallNo;
    if (caught && (syscallNo.empty() ? sleeping : syscallNo == "0")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs `program` with `args` in a child process: standard input from `inFile` (/dev/null when
// empty), standard output and error into `errFile` (discarded when empty), in batch mode, with
// files limited to `fileSizeLimit` bytes (0: no limit). Its exit code; -1 when it did not exit,
// `signal` then gets the signal that ended it (0 when it exited).
inline int RunChild(const std::string& program, const std::vector<std::string>& args,
                    const std::string& inFile, const std::string& errFile, rlim_t fileSizeLimit,
                    int* signal = nullptr) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int in = open(inFile.empty() ? "/dev/null" : inFile.c_str(), O_RDONLY);
    const int err = errFile.empty() ? open("/dev/null", O_WRONLY)
                                    : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(err, 1);
    dup2(err, 2);
    setenv("QX_BATCH", "1", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (fileSizeLimit > 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#ifdef QX_BASE_WRITER_PROGRAM
// Another program saving into `base` (tests/tools/base_writer.cpp): 0 when its change was saved,
// 3 when the base was refused to it.
inline int RunBaseWriter(const std::string& base) {
  return RunChild(QX_BASE_WRITER_PROGRAM, {base}, "", "", 0);
}

// Whether `base` holds the base writer's change.
inline bool HasWriterChange(const std::string& base) {
  core::TQXBase b;
  if (!b.StartWork(base, "")) return false;
  core::TObjId id = core::NilObjId;
  const bool found = b.FindGlobalObject("Written", id);
  b.EndWork(false);
  return found;
}
#endif

class TProgramRun {
 public:
  TProgramRun(TTempDir& dir, std::string program) : dir_(dir), program_(std::move(program)) {}
  // Runs the program with `env` and `input` on standard input; its exit code (-1 when it did not
  // exit).
  int Run(const std::string& env, const std::string& args, const std::string& input) {
    std::ofstream(dir_.File("in.txt")) << input;
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + program_ + " " +
                            args + " < " + dir_.File("in.txt") + " 2> " + dir_.File("err.txt");
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Standard error of the last run.
  std::string Err() const {
    std::ifstream in(dir_.File("err.txt"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Starts the program in batch mode with `args` and an open, empty standard input, interrupts it
  // once it waits there; its exit code (-1 when it did not exit or never waited).
  int InterruptWhileWaiting(const std::vector<std::string>& args) {
    int in[2];
    if (pipe(in) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      dup2(in[0], 0);
      close(in[1]);
      setenv("QX_BATCH", "1", 1);
      std::vector<char*> argv = {const_cast<char*>(program_.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    const bool waiting = WaitUntilReadingWithInterruptCaught(pid);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[1]);
    return waiting && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  TTempDir& dir_;
  std::string program_;
};

}  // namespace qxtest
