// Free Pascal's peak memory compiling the generated sources of a ring of N coupled oscillators
// (bench/ring_text.h), in three forms: "ring" (the first one displaced), "hybrid" (each
// oscillator's chart switches between two nodes as its x leaves a band round zero, and counts
// the switches) and "params" (every oscillator displaced by an actual parameter of its own); and
// of a project of N device classes, "classes": each class a decay of its own rate, the test
// bench one instance of every class. The text goes through the road (qxlc, qx30_gen, Free
// Pascal, a run to t = 0.01), then the model's units are removed and runtime/fpc_model.sh
// compiles the sources again in a child of its own, and the model runs once more: the results
// compared are those of the program this compilation made. The figures are the largest resident
// size of one process (the child or a compiler process it waited for, as wait4 reports it; the
// script runs up to <p> compiler processes at once, p the processors it may use), the CPU time
// of all of them and the wall time:
//   ratio|model_compile_memory|<form>,N=<n>|fpc_peak_mb|<MB>|-|-|-
//   ratio|model_compile_memory|<form>,N=<n>|fpc_wall_s|<s>|-|cpu=<s>|processors=<p>
// and, for every size after the first, the growth per instance from the size before, the ratio
// of the peaks (goal: at most 1.5 from 1,000 to 10,000 instances) and the exponents of the
// growth of the peak and of the CPU time (log ratio over log ratio of the sizes):
//   ratio|model_compile_memory|<form>,N=<n>|kb_per_instance_from_<m>|<KB>|-|-|-
//   ratio|model_compile_memory|<form>,N=<n>|peak_ratio_to_<m>|<ratio>|goal<=1.5|-|-
//   ratio|model_compile_memory|<form>,N=<n>|peak_exponent_from_<m>|<e>|-|-|-
//   ratio|model_compile_memory|<form>,N=<n>|cpu_exponent_from_<m>|<e>|-|-|-
// With --before=<build folder> every size is taken through the road of that build as well (an
// earlier state of the system, built apart; its compilation is that build's own Bin/fpc_model.sh
// when it has one), its rows labelled "before" beside this build's, and the results files of the
// two compilations compared byte for byte:
//   ratio|model_compile_memory|<form>,N=<n>,before|fpc_peak_mb|<MB>|-|-|-   (and the others)
//   ratio|model_compile_memory|<form>,N=<n>|results_identical_to_before|<1 or 0>|-|-|-
//
//   model_compile_memory_bench [--forms=ring,hybrid,params,classes] [--before=<build folder>]
//                              [<N> ...]   (default: 1000 10000; forms ring, hybrid, params)
// Google Benchmark's --benchmark_* switches are accepted and ignored, so that a runner may call
// every benchmark program alike.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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
  double cpu = 0;       // user and system time of the child and its children, in s
};

// Runs the compile script `script` with the run-time units of `build` on the model folder in a
// child and waits for it with wait4.
TCompile CompileModel(const std::string& script, const std::string& build, const fs::path& dir) {
  TCompile r;
  const std::string out = (dir / "bench_fpc.log").string();
  // The child reopens stdout: what is buffered is written once, here.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    std::FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (f != nullptr) dup2(fileno(stdout), STDERR_FILENO);
    execl("/bin/sh", "sh", "-c",
          (Quoted(script) + " " + Quoted(build) + " " + Quoted(dir.string()))
              .c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = u.ru_maxrss;
  r.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

// A project of n device classes C0 .. C<n-1>, class k a decay x' = -a x of rate a = 1 + k mod 7,
// and a test bench of one instance of every class.
std::string ClassesText(int n) {
  std::ostringstream t;
  t << "project Classes is\n  import SysLib;\n\n";
  for (int k = 0; k < n; ++k) {
    t << "  device class C" << k << " is\n    parameter\n      a: double := " << 1 + k % 7
      << ".0;\n    state\n      x: double := 1.0;\n"
      << "    behavior\n      continuous behavior class Run is\n      body\n"
      << "        d( x )/dt = -a*x;\n      end Run;\n"
      << "      bchart class main extends super.main is\n      body\n"
      << "        node Running do Run;\n        transition Start from Init to Running;\n"
      << "      end main;\n  end C" << k << ";\n\n";
  }
  t << "  structure\n";
  for (int k = 0; k < n; ++k) t << "    static b" << k << ": C" << k << ";\n";
  t << "end Classes;\n";
  return t.str();
}

std::string FormText(const std::string& form, int n) {
  if (form == "classes") return ClassesText(n);
  if (form == "hybrid") return HybridRingText(n);
  if (form == "params") return qx_bench::RingText(n, qx_bench::TRingStart::Waves);
  return qx_bench::RingText(n);
}

// The bytes of a file; empty when it cannot be read.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The results file the road names in its work folder (model.out), else model.csv.
fs::path ResultsFile(const fs::path& dir) {
  std::ifstream out(dir / "model.out");
  std::string line, named;
  const std::string mark = "; results in ";
  while (std::getline(out, line)) {
    if (const std::size_t at = line.find(mark); at != std::string::npos) {
      named = line.substr(at + mark.size());
    }
  }
  if (named.empty()) return dir / "model.csv";
  return fs::path(named).is_absolute() ? fs::path(named) : dir / named;
}

// The processors this process may run on, which the compile script's nproc counts.
int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// The text taken through the road of `build` into `dir`, then its sources compiled again alone
// by `script` and the model run again; that run's results file's bytes in `results`. Prints the
// figures under `label`.
bool RoadAndCompile(const std::string& build, const std::string& script, const fs::path& src,
                    const fs::path& dir, const std::string& label, TCompile& c,
                    std::string& results) {
  const std::string road = Quoted(QX_ROAD) + " -b " + Quoted(build) + " -w " +
                           Quoted(dir.string()) + " -s " +
                           Quoted((src / "settings.ini").string()) + " " +
                           Quoted((src / "ring.qxl").string()) + " >/dev/null 2>&1";
  if (std::system(road.c_str()) != 0) {
    std::cerr << "model_compile_memory_bench: the road failed for " << label << "\n";
    return false;
  }
  fs::remove_all(dir / "units");
  fs::remove(dir / "model");
  c = CompileModel(script, build, dir);
  if (!c.ok) {
    std::cerr << "model_compile_memory_bench: compiling the model failed for " << label
              << " (see " << (dir / "bench_fpc.log").string() << ")\n";
    return false;
  }
  const std::string run = "cd " + Quoted(dir.string()) + " && ./model >model.out 2>&1";
  if (std::system(run.c_str()) != 0) {
    std::cerr << "model_compile_memory_bench: the model compiled for " << label
              << " does not run (see " << (dir / "model.out").string() << ")\n";
    return false;
  }
  results = FileBytes(ResultsFile(dir));
  std::printf("ratio|model_compile_memory|%s|fpc_peak_mb|%.1f|-|-|-\n", label.c_str(),
              static_cast<double>(c.peakKb) / 1024.0);
  std::printf("ratio|model_compile_memory|%s|fpc_wall_s|%.3g|-|cpu=%.3g|processors=%d\n",
              label.c_str(), c.seconds, c.cpu, Processors());
  std::fflush(stdout);
  return true;
}

// The growth from the size before: per instance, the ratio of the peaks and the exponents.
void Growth(const std::string& label, int n, int prevN, const TCompile& c, const TCompile& prev) {
  if (prevN <= 0 || n == prevN || prev.peakKb <= 0 || prev.cpu <= 0) return;
  const double sizes = std::log(static_cast<double>(n) / prevN);
  std::printf("ratio|model_compile_memory|%s|kb_per_instance_from_%d|%.2f|-|-|-\n", label.c_str(),
              prevN, static_cast<double>(c.peakKb - prev.peakKb) / (n - prevN));
  std::printf("ratio|model_compile_memory|%s|peak_ratio_to_%d|%.2f|goal<=1.5|-|-\n", label.c_str(),
              prevN, static_cast<double>(c.peakKb) / prev.peakKb);
  std::printf("ratio|model_compile_memory|%s|peak_exponent_from_%d|%.2f|-|-|-\n", label.c_str(),
              prevN, std::log(static_cast<double>(c.peakKb) / prev.peakKb) / sizes);
  std::printf("ratio|model_compile_memory|%s|cpu_exponent_from_%d|%.2f|-|-|-\n", label.c_str(),
              prevN, std::log(c.cpu / prev.cpu) / sizes);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::vector<std::string> forms;
  std::string before;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--benchmark", 0) == 0) continue;
    if (a.rfind("--forms=", 0) == 0) {
      std::istringstream list(a.substr(8));
      for (std::string f; std::getline(list, f, ',');) forms.push_back(f);
      continue;
    }
    if (a.rfind("--before=", 0) == 0) {
      before = a.substr(9);
      continue;
    }
    sizes.push_back(std::atoi(a.c_str()));
  }
  if (sizes.empty()) sizes = {1000, 10000};
  if (forms.empty()) forms = {"ring", "hybrid", "params"};
  qx_bench::TBenchDir work("qx_compile_memory_");
  int failures = 0;
  for (const std::string& form : forms) {
    int prevN = 0;
    TCompile prev, prevBefore;
    for (int n : sizes) {
      const std::string key = form + std::to_string(n);
      const std::string label = form + ",N=" + std::to_string(n);
      const fs::path src = work.File(("src_" + key).c_str());
      const fs::path dir = work.File(("model_" + key).c_str());
      fs::create_directories(src);
      std::ofstream(src / "ring.qxl") << FormText(form, n);
      std::ofstream(src / "settings.ini") << "EndTime=0.01\nOutputStep=0.01\n";
      TCompile c, b;
      std::string results, resultsBefore;
      if (!before.empty()) {
        const fs::path old = work.File(("before_" + key).c_str());
        const fs::path own = fs::path(before) / "Bin" / "fpc_model.sh";
        const std::string script = fs::exists(own) ? own.string() : std::string(QX_FPC_MODEL);
        if (!RoadAndCompile(before, script, src, old, label + ",before", b, resultsBefore))
          return 1;
        Growth(label + ",before", n, prevN, b, prevBefore);
        fs::remove_all(old);
      }
      if (!RoadAndCompile(QX_BUILD_DIR, QX_FPC_MODEL, src, dir, label, c, results)) return 1;
      Growth(label, n, prevN, c, prev);
      if (!before.empty()) {
        const bool same = !results.empty() && results == resultsBefore;
        std::printf("ratio|model_compile_memory|%s|results_identical_to_before|%d|-|-|-\n",
                    label.c_str(), same ? 1 : 0);
        if (!same) ++failures;
      }
      std::fflush(stdout);
      fs::remove_all(dir);
      prevN = n;
      prev = c;
      prevBefore = b;
    }
  }
  return failures == 0 ? 0 : 1;
}
