// Plumbing shared by the benchmark programs: a private temporary folder, a console reporter that
// keeps the time of every run for the summary a program prints after its runs, the main routine
// that runs the benchmarks through it, and the key and arguments of a (problem, tolerance, solver)
// table of runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qx_bench {

// A fresh folder under the system's temporary folder, named `prefix` and a random number, removed
// with its contents at the end.
class TBenchDir {
 public:
  explicit TBenchDir(std::string_view prefix) {
    std::random_device rd;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) return;
    }
  }
  ~TBenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TBenchDir(const TBenchDir&) = delete;
  TBenchDir& operator=(const TBenchDir&) = delete;

  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;  // the folder; owned
};

// Console output as usual, plus the CPU and real time per iteration of every run by its name
// ("BM_Integrate/0/1/2"): a single run, or the mean of repetitions when only aggregates are
// reported (the mean comes after the repetitions and replaces them). Failed runs are left out.
// Every repetition's times are kept as well, for medians.
class TTimesReporter : public benchmark::ConsoleReporter {
 public:
  struct TTimes {
    double cpu;   // CPU time per iteration, in the run's time unit
    double real;  // real time per iteration, in the run's time unit
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration ||
          (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")) {
        times_[r.run_name.str()] = {r.GetAdjustedCPUTime(), r.GetAdjustedRealTime()};
      }
      if (r.run_type == Run::RT_Iteration) {
        samples_[r.run_name.str()].push_back({r.GetAdjustedCPUTime(), r.GetAdjustedRealTime()});
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The times of every repetition of the run `name`, in the order run; empty when there is none.
  std::vector<TTimes> Samples(const std::string& name) const {
    const auto it = samples_.find(name);
    return it == samples_.end() ? std::vector<TTimes>{} : it->second;
  }

  // Every run kept, by name.
  const std::map<std::string, TTimes>& Times() const { return times_; }
  // The run `name`; nullptr when there is none.
  const TTimes* Find(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? nullptr : &it->second;
  }
  // The CPU time of the run `name`; NaN when there is none.
  double Cpu(const std::string& name) const {
    const TTimes* t = Find(name);
    return t == nullptr ? NAN : t->cpu;
  }

 private:
  std::map<std::string, TTimes> times_;                 // by run name
  std::map<std::string, std::vector<TTimes>> samples_;  // by run name, every repetition
};

// `s` as one word of a shell command: in single quotes, each quote in it closed and escaped.
inline std::string Quoted(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// A ring model's QXL text taken down the road of the build folder `build` into `dir`: qxlc, the
// generator and the Pascal compilation by `fpcModel`, run to t = 10 with output every 0.1. The
// programs' output goes to dir/build.log; false when a step failed.
inline bool BuildRingModel(const std::string& build, const std::filesystem::path& dir,
                           const std::string& text, const std::string& fpcModel) {
  std::ofstream(dir / "ring.qxl") << text;
  std::ofstream(dir / "model.ini") << "EndTime=10\nOutputStep=0.1\n";
  const std::string env =
      "QX_BATCH=1 QX_SYS=" + Quoted(build) + " QX_CONFIG_HOME=" + Quoted(dir.string()) + " ";
  const std::string bin = build + "/Bin/";
  const std::string log = Quoted((dir / "build.log").string());
  const std::string cmd =
      env + Quoted(bin + "qxlc") + " " + Quoted("/M" + (dir / "ring.qxl").string()) + " >" +
      log + " 2>&1 && " + env + Quoted(bin + "qx30_gen") + " " +
      Quoted((dir / "ring.qxl.qxb").string()) + " no >>" + log + " 2>&1 && " + Quoted(fpcModel) +
      " " + Quoted(build) + " " + Quoted(dir.string()) + " >>" + log + " 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The median of `values` (the mean of the middle two for an even count); NaN when empty.
inline double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 != 0) return upper;
  return (upper + *std::max_element(values.begin(), values.begin() + static_cast<long>(mid))) / 2;
}

// The name of the run of `benchmark` with integer arguments `args`: "BM_Integrate/0/1/2".
inline std::string RunName(std::string_view benchmark, std::initializer_list<long> args) {
  std::string name(benchmark);
  for (long a : args) name += "/" + std::to_string(a);
  return name;
}

// ---- Ratio lines: what bench.sh collects from every benchmark program ----
//
// One line per comparison on stdout:
//   ratio|<bench>|<case>|<measure>|<ours>|<comparator>|<theirs>|<ours/theirs>
// <bench> the program, <case> what was run (problem, tolerance, solver), <measure> what was
// measured with its unit (cpu_us: CPU time per run in microseconds), <ours> and <theirs> the two
// values, <comparator> the program or library compared with. Without a comparator, <comparator>,
// <theirs> and the ratio are "-"; a run of ours that failed has <ours> "failed" and ratio "-".
// No field holds "|".

// How many ratio lines this program has printed.
inline int& RatioLinesPrinted() {
  static int count = 0;
  return count;
}

inline void PrintRatio(std::string_view bench, const std::string& what, std::string_view measure,
                       double ours, std::string_view comparator, double theirs) {
  std::printf("ratio|%.*s|%s|%.*s|%.6g|%.*s|%.6g|%.3f\n", static_cast<int>(bench.size()),
              bench.data(), what.c_str(), static_cast<int>(measure.size()), measure.data(), ours,
              static_cast<int>(comparator.size()), comparator.data(), theirs, ours / theirs);
  ++RatioLinesPrinted();
}

// A run of ours that failed where the comparator's did not: <ours> is "failed", no ratio.
inline void PrintFailed(std::string_view bench, const std::string& what, std::string_view measure,
                        std::string_view comparator, double theirs) {
  std::printf("ratio|%.*s|%s|%.*s|failed|%.*s|%.6g|-\n", static_cast<int>(bench.size()),
              bench.data(), what.c_str(), static_cast<int>(measure.size()), measure.data(),
              static_cast<int>(comparator.size()), comparator.data(), theirs);
  ++RatioLinesPrinted();
}

inline void PrintMeasure(std::string_view bench, const std::string& what, std::string_view measure,
                         double ours) {
  std::printf("ratio|%.*s|%s|%.*s|%.6g|-|-|-\n", static_cast<int>(bench.size()), bench.data(),
              what.c_str(), static_cast<int>(measure.size()), measure.data(), ours);
  ++RatioLinesPrinted();
}

// The main routine of a benchmark program: runs the registered benchmarks the command line
// selects through a TTimesReporter, then `summary` with it. A summary that prints no ratio line
// gets one line per run without a comparator (its CPU time in the run's unit). 1 for an
// unrecognised argument.
inline int RunBenchmarks(int argc, char** argv,
                         const std::function<void(const TTimesReporter&)>& summary) {
  const std::string bench = std::filesystem::path(argv[0]).filename().string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summary(reporter);
  if (RatioLinesPrinted() == 0) {
    std::fflush(stdout);
    for (const auto& [name, times] : reporter.Times()) PrintMeasure(bench, name, "cpu", times.cpu);
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}

// ---- Tables of runs: every problem at every tolerance with every solver ----

// One run of a table, by indexes.
struct TTableKey {
  int problem;
  int tol;
  int solver;
  auto operator<=>(const TTableKey&) const = default;
};

// Registers the arguments (problem, tolerance, solver) of every run of a table of the given
// sizes, problem first.
inline void AddTableArgs(benchmark::internal::Benchmark* b, int problems, int tolerances,
                         int solvers) {
  for (int p = 0; p < problems; ++p) {
    for (int t = 0; t < tolerances; ++t) {
      for (int s = 0; s < solvers; ++s) b->Args({p, t, s});
    }
  }
}

// The CPU time of the run `key` of the table benchmark `benchmark`, in its time unit; NaN when
// there is none.
inline double TableCpu(const TTimesReporter& rep, std::string_view benchmark,
                       const TTableKey& key) {
  return rep.Cpu(RunName(benchmark, {key.problem, key.tol, key.solver}));
}

// ---- Interleaved timing and comparison at the same accuracy ----

inline double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// The median CPU time (microseconds) of each of `runs`, measured interleaved: every repetition
// runs each once, in turn, forward and backward alternately; at least 5 repetitions, more until
// about 0.3 s have been spent on each.
inline std::vector<double> InterleavedMedians(const std::vector<std::function<void()>>& runs) {
  const std::size_t count = runs.size();
  std::vector<std::vector<double>> samples(count);
  std::vector<double> spent(count, 0.0);
  for (int rep = 0; rep < 200; ++rep) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = rep % 2 == 0 ? k : count - 1 - k;
      const double start = CpuSeconds();
      runs[i]();
      const double s = CpuSeconds() - start;
      samples[i].push_back(1e6 * s);
      spent[i] += s;
    }
    if (rep >= 4 && *std::min_element(spent.begin(), spent.end()) > 0.3) break;
  }
  std::vector<double> medians;
  for (auto& s : samples) medians.push_back(Median(s));
  return medians;
}

// CVODE's time at the error `e` from its ladder of (error, time), by log-log interpolation
// between the two ladder points whose errors enclose e; beyond the ladder, the nearest end.
inline double TimeAtError(std::vector<std::pair<double, double>> ladder, double e) {
  ladder.erase(std::remove_if(ladder.begin(), ladder.end(),
                              [](const auto& p) { return !(p.first > 0.0) || std::isnan(p.second); }),
               ladder.end());
  if (ladder.empty()) return NAN;
  std::sort(ladder.begin(), ladder.end());  // by error, smallest first
  if (e <= ladder.front().first) return ladder.front().second;
  if (e >= ladder.back().first) return ladder.back().second;
  for (std::size_t i = 1; i < ladder.size(); ++i) {
    if (e > ladder[i].first) continue;
    const auto& [e0, t0] = ladder[i - 1];
    const auto& [e1, t1] = ladder[i];
    const double w = std::log(e / e0) / std::log(e1 / e0);
    return std::exp(std::log(t0) + w * (std::log(t1) - std::log(t0)));
  }
  return ladder.back().second;
}

}  // namespace qx_bench
