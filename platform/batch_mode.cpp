// The batch mode's test and the SIGINT flag.
#include "platform/batch_mode.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }
}  // namespace

bool IsBatchMode() {
  const char* batch = std::getenv("QX_BATCH");
  if (batch && std::string(batch) == "1") return true;
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && *qpa) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !(x && *x) && !(w && *w);
}

void CatchInterrupt() {
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

}  // namespace platform
