// Free Pascal's peak memory compiling the generated sources of a ring of N coupled oscillators
// (bench/ring_text.h), in three forms: "ring" (the first one displaced), "hybrid" (each
// oscillator's chart switches between two nodes as its x leaves a band round zero, and counts
// the switches) and "params" (every oscillator displaced by an actual parameter of its own). The
// text goes through the road (qxlc, qx30_gen, Free Pascal, a run to t = 0.01), then the model's
// units are removed and runtime/fpc_model.sh compiles the sources again in a child of its own,
// whose largest resident size (of the child and the compiler it waits for, as wait4 reports it) is
// the figure:
//   ratio|model_compile_memory|<form>,N=<n>|fpc_peak_mb|<MB>|-|-|-
//   ratio|model_compile_memory|<form>,N=<n>|fpc_wall_s|<s>|-|-|-
// and, for every size after the first, the growth per instance from the size before and the
// ratio of the peaks (goal: at most 1.5 from 1,000 to 10,000 instances):
//   ratio|model_compile_memory|<form>,N=<n>|kb_per_instance_from_<m>|<KB>|-|-|-
//   ratio|model_compile_memory|<form>,N=<n>|peak_ratio_to_<m>|<ratio>|goal<=1.5|-|-
//
//   model_compile_memory_bench [--forms=ring,hybrid,params] [<N> ...]   (default: 1000 10000)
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
#include <sstream>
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

// The ring whose oscillators each run a chart of two nodes, switched as x leaves the band of
// 0.01 round zero, with a count of the switches.
std::string HybridRingText(int n) {
  std::string t = qx_bench::RingText(n);
  auto replace = [&t](const std::string& from, const std::string& to) {
    const std::size_t at = t.find(from);
    if (at != std::string::npos) t.replace(at, from.size(), to);
  };
  replace("      v: double := 0.0;\n", "      v: double := 0.0;\n      s: integer := 0;\n");
  replace("        node Running do Move;\n        transition Start from Init to Running;\n",
          "        node Up do Move;\n        node Down do Move;\n"
          "        transition Start from Init to Up;\n"
          "        transition Fall from Up to Down when x <= -0.01 actions {s := s + 1;};\n"
          "        transition Rise from Down to Up when x >= 0.01 actions {s := s + 1;};\n");
  return t;
}

std::string FormText(const std::string& form, int n) {
  if (form == "hybrid") return HybridRingText(n);
  if (form == "params") return qx_bench::RingText(n, qx_bench::TRingStart::Waves);
  return qx_bench::RingText(n);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::vector<std::string> forms;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--benchmark", 0) == 0) continue;
    if (a.rfind("--forms=", 0) == 0) {
      std::istringstream list(a.substr(8));
      for (std::string f; std::getline(list, f, ',');) forms.push_back(f);
      continue;
    }
    sizes.push_back(std::atoi(a.c_str()));
  }
  if (sizes.empty()) sizes = {1000, 10000};
  if (forms.empty()) forms = {"ring", "hybrid", "params"};
  qx_bench::TBenchDir work("qx_compile_memory_");
  for (const std::string& form : forms) {
    int prevN = 0;
    long prevKb = 0;
    for (int n : sizes) {
      const std::string key = form + std::to_string(n);
      const std::string label = form + ",N=" + std::to_string(n);
      const fs::path src = work.File(("src_" + key).c_str());
      const fs::path dir = work.File(("model_" + key).c_str());
      fs::create_directories(src);
      std::ofstream(src / "ring.qxl") << FormText(form, n);
      std::ofstream(src / "settings.ini") << "EndTime=0.01\nOutputStep=0.01\n";
      const std::string road = Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                               Quoted(dir.string()) + " -s " +
                               Quoted((src / "settings.ini").string()) + " " +
                               Quoted((src / "ring.qxl").string()) + " >/dev/null 2>&1";
      if (std::system(road.c_str()) != 0) {
        std::cerr << "model_compile_memory_bench: the road failed for " << label << "\n";
        return 1;
      }
      fs::remove_all(dir / "units");
      const TCompile c = CompileModel(dir);
      if (!c.ok) {
        std::cerr << "model_compile_memory_bench: compiling the model failed for " << label
                  << " (see " << (dir / "bench_fpc.log").string() << ")\n";
        return 1;
      }
      std::printf("ratio|model_compile_memory|%s|fpc_peak_mb|%.1f|-|-|-\n", label.c_str(),
                  static_cast<double>(c.peakKb) / 1024.0);
      std::printf("ratio|model_compile_memory|%s|fpc_wall_s|%.3g|-|-|-\n", label.c_str(),
                  c.seconds);
      if (prevN > 0 && n != prevN) {
        std::printf("ratio|model_compile_memory|%s|kb_per_instance_from_%d|%.2f|-|-|-\n",
                    label.c_str(), prevN, static_cast<double>(c.peakKb - prevKb) / (n - prevN));
        std::printf("ratio|model_compile_memory|%s|peak_ratio_to_%d|%.2f|goal<=1.5|-|-\n",
                    label.c_str(), prevN, static_cast<double>(c.peakKb) / prevKb);
      }
      std::fflush(stdout);
      fs::remove_all(dir);
      prevN = n;
      prevKb = c.peakKb;
    }
  }
  return 0;
}
