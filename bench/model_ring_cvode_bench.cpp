// The ring of N coupled oscillators (N = 10, 100, 1000) taken from its QXL text through the road
// (qxlc, qx30_gen, Free Pascal) against the same equations written by hand in C and integrated
// with SUNDIALS CVODE (model_ring_cvode), both run to t = 10 with output every 0.01 at RelTol
// 1e-8, AbsTol 1e-10 and both writing the same results file (shortest round-trip numbers).
// Times are the wall time of the whole program run, the best of three runs each. The last rows
// of the two files must agree to 1e-5, else the program fails. One line per figure:
//   ratio|model_ring|N=<n>|time_s|<model>|C+CVODE|<C>|<model/C>
//   ratio|model_ring|N=<n>|steps|<model>|C+CVODE|<C>|<model/C>
// and the whole road's time (compiling and running) for N = 1000, without comparator:
//   ratio|model_ring|N=1000|road_time_s|<s>|-|-|-
//
//   model_ring_cvode_bench [<N> ...]     (default: 10 100 1000)
// Google Benchmark's --benchmark_* switches are accepted and ignored, so that a runner may call
// every benchmark program alike.
#include <sys/wait.h>

#include <algorithm>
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

constexpr const char* kSettings = "EndTime=10\nOutputStep=0.01\nRelTol=1e-8\nAbsTol=1e-10\n";
constexpr const char* kCArgs = "10 0.01 1e-8 1e-10";
constexpr int kRuns = 3;

std::string Quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

struct TRun {
  bool ok = false;
  double seconds = 0;
  std::string out;
};

// Runs the shell command with its output kept; ok when it exits with 0.
TRun Timed(const std::string& cmd) {
  TRun r;
  const auto start = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  char line[1024];
  while (p && std::fgets(line, sizeof line, p)) r.out += line;
  const int rc = p ? pclose(p) : -1;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.ok = rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  return r;
}

// The best of kRuns runs; fails the program when a run fails.
TRun Best(const std::string& what, const std::string& cmd) {
  TRun best;
  for (int k = 0; k < kRuns; ++k) {
    TRun r = Timed(cmd);
    if (!r.ok) {
      std::cerr << "model_ring_cvode_bench: " << what << " failed:\n" << r.out;
      std::exit(1);
    }
    if (k == 0 || r.seconds < best.seconds) best = r;
  }
  return best;
}

long Steps(const std::string& out) {
  double t = 0;
  long steps = -1;
  return std::sscanf(out.c_str(), "Simulated to t=%lf: %ld steps", &t, &steps) == 2 ? steps : -1;
}

std::vector<double> LastRow(const fs::path& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  std::vector<double> v;
  std::stringstream s(last);
  std::string cell;
  while (std::getline(s, cell, ',')) v.push_back(std::strtod(cell.c_str(), nullptr));
  return v;
}

void Ratio(int n, const char* measure, double ours, const char* comparator, double theirs) {
  std::printf("ratio|model_ring|N=%d|%s|%.4g|%s|%.4g|%.3g\n", n, measure, ours, comparator, theirs,
              ours / theirs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg.rfind("--benchmark_", 0) == 0) continue;
    char* end = nullptr;
    const long n = std::strtol(arg.c_str(), &end, 10);
    if (arg.empty() || *end != '\0' || n < 3 || n > 100000) {
      std::cerr << "model_ring_cvode_bench: " << arg
                << ": the size of a ring is a number from 3 to 100000\n"
                   "usage: model_ring_cvode_bench [<N> ...]\n";
      return 1;
    }
    sizes.push_back(static_cast<int>(n));
  }
  if (sizes.empty()) sizes = {10, 100, 1000};
  qx_bench::TBenchDir work("qx_ring_cvode_bench");
  for (int n : sizes) {
    const fs::path src = work.File(("ring" + std::to_string(n) + "-src").c_str());
    const fs::path dir = work.File(("ring" + std::to_string(n)).c_str());
    fs::create_directories(src);
    std::ofstream(src / "ring.qxl") << qx_bench::RingText(n);
    std::ofstream(src / "settings.ini") << kSettings;

    // The whole road: compiling the text and the model, and one run.
    const TRun road = Timed(Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                            Quoted(dir.string()) + " -s " +
                            Quoted((src / "settings.ini").string()) + " " +
                            Quoted((src / "ring.qxl").string()) + " 2>&1");
    if (!road.ok) {
      std::cerr << "model_ring_cvode_bench: the road failed for N=" << n << ":\n" << road.out;
      return 1;
    }
    const TRun model = Best("the model", "cd " + Quoted(dir.string()) + " && ./model 2>&1");
    const fs::path c_csv = work.File(("cvode" + std::to_string(n) + ".csv").c_str());
    const TRun c = Best("model_ring_cvode", Quoted(QX_RING_CVODE) + " " + std::to_string(n) + " " +
                                                kCArgs + " " + Quoted(c_csv.string()) + " 2>&1");

    const std::vector<double> a = LastRow(dir / "model.csv"), b = LastRow(c_csv);
    if (a.size() != b.size() || a.size() != static_cast<std::size_t>(2 * n + 1)) {
      std::cerr << "model_ring_cvode_bench: the last rows differ in length (" << a.size() << ", "
                << b.size() << ")\n";
      return 1;
    }
    double diff = 0;
    for (std::size_t k = 0; k < a.size(); ++k) diff = std::max(diff, std::fabs(a[k] - b[k]));
    std::cerr << "N=" << n << ": last rows agree to " << diff << "\n";
    if (!(diff <= 1e-5)) {
      std::cerr << "model_ring_cvode_bench: the model and C+CVODE disagree\n";
      return 1;
    }
    Ratio(n, "time_s", model.seconds, "C+CVODE", c.seconds);
    Ratio(n, "steps", static_cast<double>(Steps(model.out)), "C+CVODE",
          static_cast<double>(Steps(c.out)));
    if (n == 1000) {
      std::printf("ratio|model_ring|N=%d|road_time_s|%.4g|-|-|-\n", n, road.seconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
