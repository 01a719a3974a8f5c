// Free Pascal's peak memory compiling the generated sources of a ring of N coupled oscillators
// (bench/ring_text.h, the first one displaced): the text goes through the road (qxlc, qx30_gen,
// Free Pascal, a run to t = 0.01), then the model's units are removed and runtime/fpc_model.sh
// compiles the sources again in a child of its own, whose largest resident size (of the child and
// the compiler it waits for, as wait4 reports it) is the figure:
//   ratio|model_compile_memory|N=<n>|fpc_peak_mb|<MB>|-|-|-
//   ratio|model_compile_memory|N=<n>|fpc_wall_s|<s>|-|-|-
// and, for every size after the first, the growth per instance from the size before:
//   ratio|model_compile_memory|N=<n>|kb_per_instance_from_<m>|<KB>|-|-|-
//
//   model_compile_memory_bench [<N> ...]     (default: 1000 10000)
// Google Benchmark's --benchmark_* switches are accepted and ignored, so that a runner may call
// every benchmark program alike.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/ring_text.h"

namespace fs = std::filesystem;

namespace {

using qx_bench::Quoted;

struct TCompile {
  bool ok = false;
  long peakKb = 0;      // largest resident size of the child and its children, in KB
  double seconds = 0;   // wall time
};

// Runs runtime/fpc_model.sh on the model folder in a child and waits for it with wait4.
TCompile CompileModel(const fs::path& dir) {
  TCompile r;
  const std::string out = (dir / "bench_fpc.log").string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    std::FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (f != nullptr) dup2(fileno(stdout), STDERR_FILENO);
    execl("/bin/sh", "sh", "-c",
          (Quoted(QX_FPC_MODEL) + " " + Quoted(QX_BUILD_DIR) + " " + Quoted(dir.string()))
              .c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = u.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--benchmark", 0) == 0) continue;
    sizes.push_back(std::atoi(a.c_str()));
  }
  if (sizes.empty()) sizes = {1000, 10000};
  qx_bench::TBenchDir work("qx_compile_memory_");
  int prevN = 0;
  long prevKb = 0;
  for (int n : sizes) {
    const fs::path src = work.File(("src" + std::to_string(n)).c_str());
    const fs::path dir = work.File(("ring" + std::to_string(n)).c_str());
    fs::create_directories(src);
    std::ofstream(src / "ring.qxl") << qx_bench::RingText(n);
    std::ofstream(src / "settings.ini") << "EndTime=0.01\nOutputStep=0.01\n";
    const std::string road = Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                             Quoted(dir.string()) + " -s " +
                             Quoted((src / "settings.ini").string()) + " " +
                             Quoted((src / "ring.qxl").string()) + " >/dev/null 2>&1";
    if (std::system(road.c_str()) != 0) {
      std::cerr << "model_compile_memory_bench: the road failed for N=" << n << "\n";
      return 1;
    }
    fs::remove_all(dir / "units");
    const TCompile c = CompileModel(dir);
    if (!c.ok) {
      std::cerr << "model_compile_memory_bench: compiling the model failed for N=" << n
                << " (see " << (dir / "bench_fpc.log").string() << ")\n";
      return 1;
    }
    std::printf("ratio|model_compile_memory|N=%d|fpc_peak_mb|%.1f|-|-|-\n", n,
                static_cast<double>(c.peakKb) / 1024.0);
    std::printf("ratio|model_compile_memory|N=%d|fpc_wall_s|%.3g|-|-|-\n", n, c.seconds);
    if (prevN > 0 && n != prevN) {
      std::printf("ratio|model_compile_memory|N=%d|kb_per_instance_from_%d|%.2f|-|-|-\n", n,
                  prevN, static_cast<double>(c.peakKb - prevKb) / (n - prevN));
    }
    std::fflush(stdout);
    prevN = n;
    prevKb = c.peakKb;
  }
  return 0;
}
