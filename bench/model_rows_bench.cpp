// What the rows of the results cost in evaluations of the model: a ring of N coupled oscillators
// (bench/ring_text.h, started with the waves) flat and built of segments of 100 oscillators, whose
// segments' outputs take their first and last oscillator's x over links, each taken through the
// road (qxlc, qx30_gen, Free Pascal, a run to t = 10 with 1,001 output times). The two integrate
// the same equations, so the ring of segments should cost the flat ring's evaluations. Per form
// and size, the run's evaluations and steps as the model reports them, and its set-up and run
// times:
//   ratio|model_rows|<form>,N=<n>|evaluations|<count>|-|-|-
//   ratio|model_rows|<form>,N=<n>|evaluations_per_row|<count per output time>|-|-|-
//   ratio|model_rows|<form>,N=<n>|steps|<count>|-|-|-
//   ratio|model_rows|<form>,N=<n>|run_s|<s>|-|-|-
//   ratio|model_rows|segments,N=<n>|evaluations|<count>|flat|<flat ring's count>|<ratio>
// With --before=<build folder> every model is taken through the road of that build as well (an
// earlier state of the system, built apart), its evaluations beside this build's and the
// results files of the two runs compared byte for byte:
//   ratio|model_rows|<form>,N=<n>|evaluations|<count>|before|<count before>|<ratio>
//   ratio|model_rows|<form>,N=<n>|run_s|<s>|before|<s before>|<ratio>
//   ratio|model_rows|<form>,N=<n>|results_identical_to_before|<1 or 0>|-|-|-
//
//   model_rows_bench [--before=<build folder>] [<N> ...]   (default: 1000 10000)
// Google Benchmark's --benchmark_* switches are accepted and ignored, so that a runner may call
// every benchmark program alike.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/ring_text.h"

namespace fs = std::filesystem;

namespace {

using qx_bench::Quoted;

constexpr const char* kBench = "model_rows";
constexpr int kSegment = 100;
constexpr double kRows = 1001;  // t = 0 to 10 by 0.01

// What one run reports.
struct TRun {
  bool ok = false;
  double steps = 0, evaluations = 0, seconds = 0;
  std::string results;  // the results file's bytes
};

// The bytes of a file; empty when it cannot be read.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The text of `src` taken through the road of `build` into `dir`; the counts from the line the
// model ends with ("Simulated to t=10: 156 steps, 995 evaluations, 0.01 s (...)").
TRun Road(const std::string& build, const fs::path& src, const fs::path& dir,
          const std::string& label) {
  TRun r;
  const std::string road = Quoted(QX_ROAD) + " -b " + Quoted(build) + " -w " +
                           Quoted(dir.string()) + " -s " +
                           Quoted((src / "settings.ini").string()) + " " +
                           Quoted((src / "ring.qxl").string()) + " >/dev/null 2>&1";
  if (std::system(road.c_str()) != 0) {
    std::cerr << "model_rows_bench: the road failed for " << label << " (see "
              << dir.string() << ".failed)\n";
    return r;
  }
  const std::string out = FileBytes(dir / "model.out");
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(: (\d+) steps, (\d+) evaluations, ([0-9.eE+-]+) s)"))) {
    std::cerr << "model_rows_bench: no counts in the output of " << label << "\n";
    return r;
  }
  r.steps = std::stod(m[1]);
  r.evaluations = std::stod(m[2]);
  r.seconds = std::stod(m[3]);
  r.results = FileBytes(dir / "model.csv");
  r.ok = !r.results.empty();
  return r;
}

void PrintRun(const std::string& label, const TRun& r) {
  qx_bench::PrintMeasure(kBench, label, "evaluations", r.evaluations);
  qx_bench::PrintMeasure(kBench, label, "evaluations_per_row", r.evaluations / kRows);
  qx_bench::PrintMeasure(kBench, label, "steps", r.steps);
  qx_bench::PrintMeasure(kBench, label, "run_s", r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::string before;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--benchmark", 0) == 0) continue;
    if (a.rfind("--before=", 0) == 0) {
      before = a.substr(9);
      continue;
    }
    const int n = std::atoi(a.c_str());
    if (n < kSegment || n % kSegment != 0) {
      std::cerr << "model_rows_bench: " << a << ": a size is a multiple of " << kSegment << "\n";
      return 1;
    }
    sizes.push_back(n);
  }
  if (sizes.empty()) sizes = {1000, 10000};
  qx_bench::TBenchDir work("qx_model_rows_");
  int failures = 0;
  for (int n : sizes) {
    TRun flat;
    for (const std::string form : {"flat", "segments"}) {
      const std::string key = form + std::to_string(n);
      const std::string label = form + ",N=" + std::to_string(n);
      const fs::path src = work.File(("src_" + key).c_str());
      fs::create_directories(src);
      std::ofstream(src / "ring.qxl") << (form == "flat"
                                              ? qx_bench::RingText(n, qx_bench::TRingStart::Waves)
                                              : qx_bench::RingSegmentText(n, kSegment));
      std::ofstream(src / "settings.ini") << "EndTime=10\nOutputStep=0.01\n";
      TRun old;
      if (!before.empty()) {
        const fs::path dir = work.File(("before_" + key).c_str());
        old = Road(before, src, dir, label + ",before");
        if (!old.ok) return 1;
        fs::remove_all(dir);
      }
      const fs::path dir = work.File(("model_" + key).c_str());
      const TRun r = Road(QX_BUILD_DIR, src, dir, label);
      if (!r.ok) return 1;
      fs::remove_all(dir);
      PrintRun(label, r);
      if (!before.empty()) {
        qx_bench::PrintRatio(kBench, label, "evaluations", r.evaluations, "before",
                             old.evaluations);
        qx_bench::PrintRatio(kBench, label, "run_s", r.seconds, "before", old.seconds);
        const bool same = r.results == old.results;
        qx_bench::PrintMeasure(kBench, label, "results_identical_to_before", same ? 1 : 0);
        if (!same) ++failures;
      }
      if (form == "flat") flat = r;
      else qx_bench::PrintRatio(kBench, label, "evaluations", r.evaluations, "flat",
                                flat.evaluations);
      std::fflush(stdout);
    }
  }
  return failures == 0 ? 0 : 1;
}
