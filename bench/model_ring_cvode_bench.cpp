// The ring of N coupled oscillators (bench/ring_text.h, every oscillator displaced by two waves,
// so that the exact solution is known and every number of the results is one of its own) taken
// from its QXL text through the road (qxlc, qx30_gen, Free Pascal) against the same equations
// written by hand in C++ and integrated with SUNDIALS CVODE (model_ring_cvode, which writes its
// rows with std::to_chars' shortest text), both run to t = 10 with output every 0.01 and both
// writing a results file of the same numbers: what a user pays for a whole run of each.
//
// The comparison is made at the same accuracy: the model runs at RelTol 1e-8, AbsTol 1e-10, and
// its error (the largest difference from the exact solution in its rows at t = 0, 1, ..., 10) is
// measured; CVODE then runs at the loosest tolerances (both scaled by one factor) whose error in
// the same whole run is no larger than the model's (qx_bench::LoosestTolerance: CVODE's error
// does not fall steadily with its tolerance, so its error at the match may lie well below the
// model's). A line "tolerance|<n>|rtol <r>|error <e>|evaluations <m>" gives each tolerance tried.
// Each program then runs three ways: the whole run; the same run with rows only at the start and
// the end ("no rows"); and a run to t = 0 that builds the model, writes the row at t = 0 and
// integrates nothing ("set-up"). The CPU time of the process is taken for each (user and system).
// Five rounds are run, in each every size's six runs in turn (so that what else the machine does
// weighs on every size alike), each with its results file removed and those of the runs before
// on disk, and of each run the median CPU time over the rounds is kept (the
// least would flatter whichever side had the one quiet moment):
//   ratio|model_ring|N=<n>|cpu_s|<model>|C+CVODE rtol=<r> (errors <model> <C>)|<C>|<model/C>
//   ratio|model_ring|N=<n>|wall_s|<model>|C+CVODE rtol=<r> (errors <model> <C>)|<C>|<model/C>
// the whole run's CPU and wall time, both errors beside them;
//   ratio|model_ring|N=<n>|setup_cpu_s|...          the set-up run
//   ratio|model_ring|N=<n>|integration_cpu_s|...    no rows less the set-up (medians)
//   ratio|model_ring|N=<n>|rows_cpu_s|...           the whole run less no rows (medians)
//   ratio|model_ring|N=<n>|error|steps|evaluations|...  of the whole runs
//   ratio|model_ring|N=<n>|evaluations_no_rows|...  of the runs without rows
//   ratio|model_ring|N=<n>|cpu_us_per_eval|...      the integration over the evaluations of no rows
// (from 1,000 oscillators on: below, the integration is smaller than the set-up's noise), and
// from the second size of at least 1,000 on, the growth of the whole run's CPU time and of
// the CPU time of an evaluation per doubling of the size (GrowthPerDoubling) from the size
// before, taken round by round (a round's time at the larger size over the same round's at the
// smaller), the medians compared and the spread over the rounds (least and largest) beside them:
//   ratio|model_ring|N=<n>|whole_growth_per_doubling_from_<m>|<model>|C+CVODE; min-max ...|<C>|..
//   ratio|model_ring|N=<n>|eval_growth_per_doubling_from_<m>|<model>|C+CVODE; min-max ...|<C>|..
// and the whole road's time (compiling and running) for N = 1000, without comparator:
//   ratio|model_ring|N=1000|road_time_s|<s>|-|-|-
// A line "spread|<n>|<measure>|model <min> <median> <max>|C <min> <median> <max>" gives the
// spread over the rounds of every time above, and a line "load|<when>|<1, 5 and 15 minutes>"
// the machine's load average (/proc/loadavg) before the first run and after the last.
//
// A ring of up to 1,000 oscillators is one structure of N instances; a larger one (a structure
// holds at most 65,535 links, a flat ring at most 32,767 oscillators) is built of segments of
// 100 oscillators, a device class of its own (bench/ring_text.h, RingSegmentText), N a multiple
// of 100; the equations, and so the exact solution, are the same.
//
//   model_ring_cvode_bench [<N> ...]     (default: 10 100 1000 10000 20000 40000)
// Google Benchmark's --benchmark_* switches are accepted and ignored, so that a runner may call
// every benchmark program alike.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr double kEnd = 10, kStep = 0.01, kRelTol = 1e-8, kAbsTol = 1e-10;
constexpr int kRounds = 5;
// The oscillators of one segment of a ring of more than kFlatMax.
constexpr int kFlatMax = 1000, kSegment = 100;

using qx_bench::Quoted;

std::string Number(double x) {
  char s[40];
  std::snprintf(s, sizeof s, "%.3g", x);
  return s;
}

struct TRun {
  bool ok = false;
  double seconds = 0;  // wall time
  double cpu = 0;      // CPU time of the children (user and system)
  std::string out;
};


// Runs the shell command with its output kept; ok when it exits with 0.
TRun Timed(const std::string& cmd) {
  TRun r;
  const double cpu0 = qx_bench::ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  char line[1024];
  while (p && std::fgets(line, sizeof line, p)) r.out += line;
  const int rc = p ? pclose(p) : -1;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = qx_bench::ChildrenCpuSeconds() - cpu0;
  r.ok = rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  return r;
}

void Check(const TRun& r, const std::string& what) {
  if (r.ok) return;
  std::cerr << "model_ring_cvode_bench: " << what << " failed:\n" << r.out;
  std::exit(1);
}

long Steps(const std::string& out) {
  double t = 0;
  long steps = -1;
  return std::sscanf(out.c_str(), "Simulated to t=%lf: %ld steps", &t, &steps) == 2 ? steps : -1;
}

long Evaluations(const std::string& out) {
  double t = 0;
  long steps = -1, evals = -1;
  return std::sscanf(out.c_str(), "Simulated to t=%lf: %ld steps, %ld evaluations", &t, &steps,
                     &evals) == 3
             ? evals
             : -1;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream s(line);
  std::string cell;
  while (std::getline(s, cell, ',')) cells.push_back(cell);
  return cells;
}

// The largest difference from the exact solution of the rows of a results file at the whole
// times 0, 1, ..., kEnd (the error of one row alone moves up and down with the tolerance: at one
// time it may be small where it is large just before), oscillator i read from the columns
// "o<i>.x" and "o<i>.v", or of a ring of segments of `segment` (> 0) "s<i / segment>.o<i %
// segment>.x" and ".v"; infinity when the last row is not the end time's, a row at a whole time
// is missing or a column is missing.
double RowsError(const fs::path& file, int n, int segment = 0) {
  std::ifstream in(file);
  std::string header, line;
  std::getline(in, header);
  const std::vector<std::string> names = Cells(header);
  // The column of x and of v of each oscillator.
  std::vector<std::size_t> xCol(n, 0), vCol(n, 0);
  for (std::size_t c = 1; c < names.size(); ++c) {
    const std::string& name = names[c];
    int j = 0, k = 0, used = 0;
    char what = 0;
    const bool ok = segment > 0
                        ? std::sscanf(name.c_str(), "s%d.o%d.%c%n", &j, &k, &what, &used) == 3
                        : std::sscanf(name.c_str(), "o%d.%c%n", &k, &what, &used) == 2;
    const int i = segment > 0 ? j * segment + k : k;
    if (!ok || used != static_cast<int>(name.size()) || i < 0 || i >= n) continue;
    if (what == 'x') xCol[i] = c;
    if (what == 'v') vCol[i] = c;
  }
  for (int i = 0; i < n; ++i)
    if (xCol[i] == 0 || vCol[i] == 0) return INFINITY;
  double err = 0, last = NAN;
  int wholeTimes = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const double t = std::strtod(line.c_str(), nullptr);
    last = t;
    if (std::fabs(t - std::round(t)) > 1e-9) continue;
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() != names.size()) return INFINITY;
    ++wholeTimes;
    for (int i = 0; i < n; ++i) {
      double ex, ev;
      qx_bench::RingExact(n, i, t, &ex, &ev);
      const double e = std::max(std::fabs(std::strtod(cells[xCol[i]].c_str(), nullptr) - ex),
                                std::fabs(std::strtod(cells[vCol[i]].c_str(), nullptr) - ev));
      if (!(e <= err)) err = std::isnan(e) ? INFINITY : e;
    }
  }
  if (std::fabs(last - kEnd) > 1e-12 || wholeTimes != static_cast<int>(kEnd) + 1) return INFINITY;
  return err;
}

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
void PrintLoad(const char* when) {
  std::ifstream in("/proc/loadavg");
  double l1 = 0, l5 = 0, l15 = 0;
  if (in >> l1 >> l5 >> l15)
    std::printf("load|%s|%.2f %.2f %.2f\n", when, l1, l5, l15);
  else
    std::printf("load|%s|unknown\n", when);
  std::fflush(stdout);
}

void Ratio(int n, const char* measure, double ours, const std::string& comparator, double theirs) {
  std::printf("ratio|model_ring|N=%d|%s|%.4g|%s|%.4g|%.3g\n", n, measure, ours, comparator.c_str(),
              theirs, ours / theirs);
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
    if (arg.empty() || *end != '\0' || n < 3 || n > 100000 || (n > kFlatMax && n % kSegment)) {
      std::cerr << "model_ring_cvode_bench: " << arg
                << ": the size of a ring is a number from 3 to 100000, a multiple of "
                << kSegment << " above " << kFlatMax << "\n"
                   "usage: model_ring_cvode_bench [<N> ...]\n";
      return 1;
    }
    sizes.push_back(static_cast<int>(n));
  }
  if (sizes.empty()) sizes = {10, 100, 1000, 10000, 20000, 40000};
  PrintLoad("start");

  // The runs of one size: the model and C (even and odd), set-up only, without rows, whole; the
  // whole runs last, so that the results files left hold their rows.
  enum { kSetUp = 0, kNoRows = 2, kWhole = 4, kKinds = 6 };
  static const char* const kKindNames[] = {"setup", "no_rows", "whole"};
  struct TSize {
    int n = 0;
    std::string comparator;
    fs::path modelCsv, cCsv;
    int segment = 0;
    std::string cmds[kKinds];
    std::vector<TRun> runs[kKinds];  // one per round
  };
  std::vector<TSize> all;
  qx_bench::TBenchDir work("qx_ring_cvode_bench");
  for (int n : sizes) {
    TSize z;
    z.n = n;
    const fs::path src = work.File(("ring" + std::to_string(n) + "-src").c_str());
    const fs::path dir = work.File(("ring" + std::to_string(n)).c_str());
    fs::create_directories(src);
    z.segment = n > kFlatMax ? kSegment : 0;
    std::ofstream(src / "ring.qxl")
        << (z.segment > 0 ? qx_bench::RingSegmentText(n, z.segment)
                          : qx_bench::RingText(n, qx_bench::TRingStart::Waves));
    auto settings = [&](const char* name, double end, double step) {
      const fs::path ini = src / name;
      std::ofstream(ini) << "EndTime=" << end << "\nOutputStep=" << step << "\nRelTol=" << kRelTol
                         << "\nAbsTol=" << kAbsTol << "\n";
      return ini;
    };
    const fs::path whole = settings("whole.ini", kEnd, kStep);

    // The whole road: compiling the text and the model, and one run.
    const TRun road = Timed(Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                            Quoted(dir.string()) + " -s " + Quoted(whole.string()) + " " +
                            Quoted((src / "ring.qxl").string()) + " 2>&1");
    Check(road, "the road for N=" + std::to_string(n));
    z.modelCsv = dir / "model.csv";
    const double modelErr = RowsError(z.modelCsv, n, z.segment);
    if (!(modelErr < 1e-4)) {
      std::cerr << "model_ring_cvode_bench: the model's results are wrong for N=" << n
                << " (error " << modelErr << ")\n";
      return 1;
    }
    auto modelCmd = [&](const fs::path& ini) {
      return "cd " + Quoted(dir.string()) + " && exec ./model " + Quoted("-S" + ini.string()) +
             " 2>&1";
    };

    // CVODE's tolerances: the loosest whose error in the whole run is no larger than the
    // model's (CVODE's first step depends on the first output time, and so its error on the
    // rows asked for).
    z.cCsv = work.File(("cvode" + std::to_string(n) + ".csv").c_str());
    auto cvodeCmd = [&](double f, double end, double step) {
      char tol[120];
      std::snprintf(tol, sizeof tol, "%.17g %.17g %.17g %.17g", end, step, kRelTol * f,
                    kAbsTol * f);
      return Quoted(QX_RING_CVODE) + " " + std::to_string(n) + " " + tol + " " +
             Quoted(z.cCsv.string()) + " waves 2>&1";
    };
    const qx_bench::TToleranceMatch match = qx_bench::LoosestTolerance(
        [&](double f) {
          const TRun r = Timed(cvodeCmd(f, kEnd, kStep));
          Check(r, "model_ring_cvode");
          const double e = RowsError(z.cCsv, n);
          std::printf("tolerance|%d|rtol %.3g|error %.3g|evaluations %ld\n", n, kRelTol * f, e,
                      Evaluations(r.out));
          return e;
        },
        modelErr);
    if (!match.ok) {
      std::cerr << "model_ring_cvode_bench: CVODE reaches no error as small as the model's ("
                << modelErr << ") for N=" << n << "\n";
      return 1;
    }
    const double f = match.factor;
    z.comparator = "C+CVODE rtol=" + Number(kRelTol * f);
    z.cmds[kWhole] = modelCmd(whole);
    z.cmds[kWhole + 1] = cvodeCmd(f, kEnd, kStep);
    z.cmds[kNoRows] = modelCmd(settings("norows.ini", kEnd, kEnd));
    z.cmds[kNoRows + 1] = cvodeCmd(f, kEnd, kEnd);
    z.cmds[kSetUp] = modelCmd(settings("setup.ini", 0, kStep));
    z.cmds[kSetUp + 1] = cvodeCmd(f, 0, kStep);
    if (n == 1000) {
      std::printf("ratio|model_ring|N=%d|road_time_s|%.4g|-|-|-\n", n, road.seconds);
      std::fflush(stdout);
    }
    all.push_back(std::move(z));
  }

  // Before each run (untimed), the results file it writes is removed and those of the runs
  // before go to disk: truncating the hundreds of megabytes a whole run at 10,000 oscillators
  // left, or running while the rows of the run before are written back, costs a run tenths of
  // a second of system time that are not its own (and each side's set-up run would follow the
  // other side's whole run).
  auto settle = [&all](const fs::path& written) {
    std::error_code ec;
    fs::remove(written, ec);
    for (const TSize& z : all)
      for (const fs::path& f : {z.modelCsv, z.cCsv}) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
      }
  };
  // The rounds: in each, every size's runs in turn.
  for (int k = 0; k < kRounds; ++k)
    for (TSize& z : all)
      for (int j = 0; j < kKinds; ++j) {
        settle(j % 2 ? z.cCsv : z.modelCsv);
        z.runs[j].push_back(Timed(z.cmds[j]));
        Check(z.runs[j].back(),
              std::string(j % 2 ? "model_ring_cvode" : "the model") + " (" + kKindNames[j / 2] +
                  " run, N=" + std::to_string(z.n) + ")");
      }

  auto median = [](const std::vector<TRun>& runs, double TRun::*what) {
    std::vector<double> values;
    for (const TRun& r : runs) values.push_back(r.*what);
    return qx_bench::Median(values);
  };
  // Per round: the CPU time of an evaluation (no rows less set-up, over no rows' evaluations).
  auto perEval = [](const TSize& z, int side, int k) {
    const long evals = Evaluations(z.runs[kNoRows + side][k].out);
    return (z.runs[kNoRows + side][k].cpu - z.runs[kSetUp + side][k].cpu) /
           static_cast<double>(evals) * 1e6;
  };
  auto spreadLine = [](int n, const char* measure, const std::vector<double>& model,
                       const std::vector<double>& c) {
    const qx_bench::TSpread m = qx_bench::Spread(model), s = qx_bench::Spread(c);
    std::printf("spread|%d|%s|model %.4g %.4g %.4g|C %.4g %.4g %.4g\n", n, measure, m.min,
                m.median, m.max, s.min, s.median, s.max);
  };
  const TSize* before = nullptr;
  for (const TSize& z : all) {
    // The errors of the last whole runs.
    const double modelErr = RowsError(z.modelCsv, z.n, z.segment),
                 cErr = RowsError(z.cCsv, z.n);
    const std::string withErrors =
        z.comparator + " (errors " + Number(modelErr) + " " + Number(cErr) + ")";
    double typical[kKinds];
    for (int j = 0; j < kKinds; ++j) typical[j] = median(z.runs[j], &TRun::cpu);
    Ratio(z.n, "cpu_s", typical[kWhole], withErrors, typical[kWhole + 1]);
    Ratio(z.n, "wall_s", median(z.runs[kWhole], &TRun::seconds), withErrors,
          median(z.runs[kWhole + 1], &TRun::seconds));
    Ratio(z.n, "setup_cpu_s", typical[kSetUp], z.comparator, typical[kSetUp + 1]);
    const double integration[2] = {typical[kNoRows] - typical[kSetUp],
                                   typical[kNoRows + 1] - typical[kSetUp + 1]};
    Ratio(z.n, "integration_cpu_s", integration[0], z.comparator, integration[1]);
    Ratio(z.n, "rows_cpu_s", typical[kWhole] - typical[kNoRows], z.comparator,
          typical[kWhole + 1] - typical[kNoRows + 1]);
    Ratio(z.n, "error", modelErr, z.comparator, cErr);
    Ratio(z.n, "steps", static_cast<double>(Steps(z.runs[kWhole].back().out)), z.comparator,
          static_cast<double>(Steps(z.runs[kWhole + 1].back().out)));
    Ratio(z.n, "evaluations", static_cast<double>(Evaluations(z.runs[kWhole].back().out)),
          z.comparator, static_cast<double>(Evaluations(z.runs[kWhole + 1].back().out)));
    Ratio(z.n, "evaluations_no_rows", static_cast<double>(Evaluations(z.runs[kNoRows].back().out)),
          z.comparator, static_cast<double>(Evaluations(z.runs[kNoRows + 1].back().out)));
    // Below 1,000 oscillators the integration takes a few milliseconds, less than the set-up's
    // noise.
    if (z.n >= kFlatMax)
      Ratio(z.n, "cpu_us_per_eval",
            integration[0] / static_cast<double>(Evaluations(z.runs[kNoRows].back().out)) * 1e6,
            z.comparator,
            integration[1] / static_cast<double>(Evaluations(z.runs[kNoRows + 1].back().out)) *
                1e6);
    std::vector<double> times[kKinds], evals[2];
    for (int k = 0; k < kRounds; ++k) {
      for (int j = 0; j < kKinds; ++j) times[j].push_back(z.runs[j][k].cpu);
      for (int side = 0; side < 2; ++side) evals[side].push_back(perEval(z, side, k));
    }
    for (int j = 0; j < kKinds; j += 2)
      spreadLine(z.n, (std::string(kKindNames[j / 2]) + "_cpu_s").c_str(), times[j],
                 times[j + 1]);
    if (z.n >= kFlatMax) spreadLine(z.n, "cpu_us_per_eval", evals[0], evals[1]);

    // The growth per doubling from the size before, round by round.
    if (before && before->n >= kFlatMax) {
      auto growth = [&](const char* measure, auto timeOf) {
        std::vector<double> g[2];
        for (int side = 0; side < 2; ++side)
          for (int k = 0; k < kRounds; ++k)
            g[side].push_back(qx_bench::GrowthPerDoubling(timeOf(*before, side, k),
                                                          timeOf(z, side, k), before->n, z.n));
        const qx_bench::TSpread m = qx_bench::Spread(g[0]), c = qx_bench::Spread(g[1]);
        char comparator[120];
        std::snprintf(comparator, sizeof comparator, "C+CVODE; min-max model %.3g-%.3g, C %.3g-%.3g",
                      m.min, m.max, c.min, c.max);
        Ratio(z.n, (std::string(measure) + "_growth_per_doubling_from_" + std::to_string(before->n)).c_str(),
              m.median, comparator, c.median);
      };
      growth("whole", [](const TSize& s, int side, int k) { return s.runs[kWhole + side][k].cpu; });
      growth("eval", perEval);
    }
    before = &z;
  }
  PrintLoad("end");
  return 0;
}
