// qx30_gen <database file> [yes]: writes the Pascal sources of the executable model of a project
// database into the database's folder. Only the exact text "yes" keeps the dialog open at the end.
// "--help" or "-h" prints the usage; a switch, or no argument, is refused with it (exit 1).
// Exit code 0 success, 1 failure, 2 cancelled. Without a display, or with QX_BATCH=1: no window,
// messages on stderr as "<file>:1:1: <message>", SIGINT as Cancel.
#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "generator/ui/gen_window.h"
#include "generator/writers/gen_run.h"
#include "platform/batch_mode.h"
#include "platform/cp1251.h"
#include "platform/process.h"

namespace {

// A message of the run on stderr, as "<database>:1:1: <message>" (the run's own by default).
void Report(const generator::TGenRun& run, const std::string& message) {
  if (message.empty()) return;
  const std::string file = run.DatabaseFile().empty() ? "qx30_gen" : run.DatabaseFile();
  std::fprintf(stderr, "%s:1:1: %s\n", file.c_str(), platform::Cp1251ToUtf8(message).c_str());
}

void Report(const generator::TGenRun& run) { Report(run, run.Message()); }

int RunBatch(const std::vector<std::string>& args) {
  platform::CatchInterrupt();
  generator::TGenRun run(args);
  if (!run.Open()) {
    Report(run);
    return run.Finish();
  }
  // SIGINT is held back from the worker: this thread takes it, and only while it waits for the
  // worker's end on a pipe, so that it sleeps until either comes instead of looking in turns.
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  int ended[2] = {-1, -1};
  const bool piped = pipe2(ended, O_CLOEXEC) == 0;
  std::atomic<bool> done = false;
  std::thread worker;
  try {
    worker = std::thread([&run, &done, &ended, piped] {
      run.Execute({});
      done = true;
      if (piped) {
        const char byte = 1;
        while (write(ended[1], &byte, 1) < 0 && errno == EINTR) {
        }
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had (memory running out): nothing was generated.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (piped) {
      close(ended[0]);
      close(ended[1]);
    }
    Report(run, platform::OutOfMemoryText("starting the generation"));
    run.Finish();
    return 1;
  }
  sigset_t waiting = previous;
  sigdelset(&waiting, SIGINT);
  while (!done) {
    if (platform::Interrupted()) run.Cancel().Set();
    if (piped) {
      pollfd end{ended[0], POLLIN, 0};
      if (ppoll(&end, 1, nullptr, &waiting) >= 0 || errno == EINTR) continue;
    }
    // No pipe, or the wait failed: SIGINT is looked for in turns.
    pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (piped) {
    close(ended[0]);
    close(ended[1]);
  }
  Report(run);
  return run.Finish();
}

}  // namespace

constexpr const char* kUsage =
    "Usage: qx30_gen <database file> [yes]\n"
    "Writes the Pascal sources of the executable model of a project database into the\n"
    "database's folder. \"yes\" keeps the window open at the end.\n"
    "  -h, --help  print this text\n"
    "Without a display, or with QX_BATCH=1, no window: messages on stderr, SIGINT cancels.\n"
    "Exit code: 0 written, 1 failure, 2 cancelled.\n";

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // A switch is none of the arguments this program takes.
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "qx30_gen: unknown switch %s\n%s", a.c_str(), kUsage);
      return 1;
    }
  }
  if (args.empty()) {
    std::fprintf(stderr, "qx30_gen: no database file given\n%s", kUsage);
    return 1;
  }
  if (platform::IsBatchMode()) return RunBatch(args);
  QApplication app(argc, argv);
  app.setApplicationName("qx30_gen");
  generator::TGenRun run(args);
  if (!run.Open()) {
    Report(run);
    QMessageBox::critical(nullptr, generator::kCaptionCodeGenerator,
                          QString::fromStdString(platform::Cp1251ToUtf8(run.Message())));
    return run.Finish();
  }
  generator::TwGen window(run);
  window.show();
  window.Start();
  app.exec();
  window.Join();
  Report(run);
  return run.Finish();
}
