// The ring of N coupled oscillators (bench/ring_text.h, every oscillator displaced by two waves,
// so that the exact solution is known and every number of the results is one of its own) taken
// from its QXL text through the road (qxlc, qx30_gen, Free Pascal) against the same equations
// written by hand in C++ and integrated with SUNDIALS CVODE (model_ring_cvode), both run to t = 10
// with output every 0.01 and both writing the same results file (shortest round-trip numbers).
//
// The comparison is made at the same accuracy: the model runs at RelTol 1e-8, AbsTol 1e-10, and
// its error (the largest difference of its last row from the exact solution) is measured; CVODE
// then runs at the loosest tolerances (both scaled by one factor, in steps of two) whose error is
// no larger than the model's. The two programs then run in turn, three times each, and the best
// wall time and the best CPU time (of the process and its children) of each are compared:
//   ratio|model_ring|N=<n>|cpu_s|<model>|C+CVODE rtol=<r> (errors <model> <C>)|<C>|<model/C>
//   ratio|model_ring|N=<n>|wall_s|<model>|C+CVODE rtol=<r> (errors <model> <C>)|<C>|<model/C>
//   ratio|model_ring|N=<n>|error|<model>|C+CVODE rtol=<r>|<C>|<model/C>
//   ratio|model_ring|N=<n>|steps|<model>|C+CVODE rtol=<r>|<C>|<model/C>
// and the CPU time of one evaluation of the equations beside C's, and its growth from the size
// before. Both programs run again with rows only at the start and the end (a row every 0.01, 2N
// numbers, would be counted with the evaluations: at 40,000 oscillators the file grows to 1.5 GB),
// once to t = 10 and once to t = 40, once every size is built: five rounds, in each every size's
// four runs in turn (so that what else the machine does weighs on every size alike); of each the
// run of least CPU time (of the process and its children) is kept. The time of an evaluation is the difference
// of the two best CPU times over the difference of their evaluations (as each program reports
// them): the set-up, loading and the results file are the same in both runs and cancel, and what
// is timed is the evaluations from t = 10 to t = 40 (three times those of the shorter run), so
// that the set-up's noise (at 40,000 oscillators it takes seconds) stays small beside them. C's
// time of an evaluation holds its integrator's work, the model's that of its own integrator:
//   ratio|model_ring|N=<n>|cpu_us_per_eval|<model>|C+CVODE rtol=<r>|<C>|<model/C>
//   ratio|model_ring|N=<n>|eval_growth_from_<m>|<model>|C+CVODE rtol=<r>|<C>|<model/C>
// and the whole road's time (compiling and running) for N = 1000, without comparator:
//   ratio|model_ring|N=1000|road_time_s|<s>|-|-|-
//
// A ring of up to 1,000 oscillators is one structure of N instances; a larger one (a structure
// holds at most 65,535 links, a flat ring at most 32,767 oscillators) is built of segments of
// 100 oscillators, a device class of its own (bench/ring_text.h, RingSegmentText), N a multiple
// of 100; the equations, and so the exact solution, are the same.
//
//   model_ring_cvode_bench [<N> ...]     (default: 10 100 1000 10000 20000 40000)
// Google Benchmark's --benchmark_* switches are accepted and ignored, so that a runner may call
// every benchmark program alike.
#include <sys/resource.h>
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

constexpr double kEnd = 10, kStep = 0.01, kRelTol = 1e-8, kAbsTol = 1e-10;
constexpr int kRuns = 3;
// The end times of the two runs whose difference times the evaluations, and their rounds.
constexpr double kEvalShort = 10, kEvalLong = 40;
constexpr int kEvalRuns = 5;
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

double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs the shell command with its output kept; ok when it exits with 0.
TRun Timed(const std::string& cmd) {
  TRun r;
  const double cpu0 = ChildrenCpu();
  const auto start = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  char line[1024];
  while (p && std::fgets(line, sizeof line, p)) r.out += line;
  const int rc = p ? pclose(p) : -1;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = ChildrenCpu() - cpu0;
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

// The largest difference of the last row of a results file from the exact solution, oscillator i
// read from the columns "o<i>.x" and "o<i>.v", or of a ring of segments of `segment` (> 0)
// "s<i / segment>.o<i % segment>.x" and ".v"; infinity when the row is not the end time's or a
// column is missing.
double LastRowError(const fs::path& file, int n, int segment = 0) {
  std::ifstream in(file);
  std::string header, line, last;
  std::getline(in, header);
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  const std::vector<std::string> names = Cells(header), cells = Cells(last);
  if (cells.size() != names.size() || cells.empty() ||
      std::fabs(std::strtod(cells[0].c_str(), nullptr) - kEnd) > 1e-12)
    return INFINITY;
  std::vector<double> x(n, NAN), vel(n, NAN);
  for (std::size_t c = 1; c < names.size(); ++c) {
    const std::string& name = names[c];
    int j = 0, k = 0, used = 0;
    char what = 0;
    const bool ok = segment > 0
                        ? std::sscanf(name.c_str(), "s%d.o%d.%c%n", &j, &k, &what, &used) == 3
                        : std::sscanf(name.c_str(), "o%d.%c%n", &k, &what, &used) == 2;
    const int i = segment > 0 ? j * segment + k : k;
    if (!ok || used != static_cast<int>(name.size()) || i < 0 || i >= n) continue;
    const double value = std::strtod(cells[c].c_str(), nullptr);
    if (what == 'x') x[i] = value;
    if (what == 'v') vel[i] = value;
  }
  double err = 0;
  for (int i = 0; i < n; ++i) {
    double ex, ev;
    qx_bench::RingExact(n, i, kEnd, &ex, &ev);
    const double e = std::max(std::fabs(x[i] - ex), std::fabs(vel[i] - ev));
    if (!(e <= err)) err = std::isnan(e) ? INFINITY : e;
  }
  return err;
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
  // Each size's runs of the evaluations: the model and C, each to kEvalShort and to kEvalLong.
  struct TEvalRuns {
    int n;
    std::string comparator;
    std::string cmds[4];
    TRun best[4];
  };
  std::vector<TEvalRuns> evals;
  qx_bench::TBenchDir work("qx_ring_cvode_bench");
  for (int n : sizes) {
    const fs::path src = work.File(("ring" + std::to_string(n) + "-src").c_str());
    const fs::path dir = work.File(("ring" + std::to_string(n)).c_str());
    fs::create_directories(src);
    const int segment = n > kFlatMax ? kSegment : 0;
    std::ofstream(src / "ring.qxl")
        << (segment > 0 ? qx_bench::RingSegmentText(n, segment)
                        : qx_bench::RingText(n, qx_bench::TRingStart::Waves));
    std::ofstream(src / "settings.ini") << "EndTime=" << kEnd << "\nOutputStep=" << kStep
                                        << "\nRelTol=" << kRelTol << "\nAbsTol=" << kAbsTol << "\n";

    // The whole road: compiling the text and the model, and one run.
    const TRun road = Timed(Quoted(QX_ROAD) + " -b " + Quoted(QX_BUILD_DIR) + " -w " +
                            Quoted(dir.string()) + " -s " +
                            Quoted((src / "settings.ini").string()) + " " +
                            Quoted((src / "ring.qxl").string()) + " 2>&1");
    Check(road, "the road for N=" + std::to_string(n));
    const std::string modelCmd = "cd " + Quoted(dir.string()) + " && ./model 2>&1";
    const double modelErr = LastRowError(dir / "model.csv", n, segment);
    if (!(modelErr < 1e-4)) {
      std::cerr << "model_ring_cvode_bench: the model's results are wrong for N=" << n
                << " (error " << modelErr << ")\n";
      return 1;
    }

    // CVODE's tolerances: the loosest (by factors of two from the model's) whose error is no
    // larger than the model's.
    const fs::path cCsv = work.File(("cvode" + std::to_string(n) + ".csv").c_str());
    auto cvodeCmd = [&](double f, double step = kStep) {
      char tol[120];
      std::snprintf(tol, sizeof tol, "%.17g %.17g %.17g %.17g", kEnd, step, kRelTol * f,
                    kAbsTol * f);
      return Quoted(QX_RING_CVODE) + " " + std::to_string(n) + " " + tol + " " +
             Quoted(cCsv.string()) + " waves 2>&1";
    };
    auto cvodeError = [&](double f) {
      Check(Timed(cvodeCmd(f)), "model_ring_cvode");
      return LastRowError(cCsv, n);
    };
    double f = 1, cErr = cvodeError(f);
    if (cErr <= modelErr) {
      for (int k = 0; k < 16; ++k) {
        const double e = cvodeError(2 * f);
        if (!(e <= modelErr)) break;
        f *= 2;
        cErr = e;
      }
    } else {
      for (int k = 0; k < 24 && !(cErr <= modelErr); ++k) cErr = cvodeError(f /= 2);
    }
    cErr = cvodeError(f);

    // The two in turn; the best of each.
    TRun bestModel, bestC;
    for (int k = 0; k < kRuns; ++k) {
      const TRun m = Timed(modelCmd);
      Check(m, "the model");
      const TRun c = Timed(cvodeCmd(f));
      Check(c, "model_ring_cvode");
      if (k == 0 || m.seconds < bestModel.seconds) bestModel.seconds = m.seconds, bestModel.out = m.out;
      if (k == 0 || m.cpu < bestModel.cpu) bestModel.cpu = m.cpu;
      if (k == 0 || c.seconds < bestC.seconds) bestC.seconds = c.seconds, bestC.out = c.out;
      if (k == 0 || c.cpu < bestC.cpu) bestC.cpu = c.cpu;
    }
    const std::string comparator = "C+CVODE rtol=" + Number(kRelTol * f);
    const std::string withErrors =
        comparator + " (errors " + Number(modelErr) + " " + Number(cErr) + ")";
    Ratio(n, "cpu_s", bestModel.cpu, withErrors, bestC.cpu);
    Ratio(n, "wall_s", bestModel.seconds, withErrors, bestC.seconds);
    Ratio(n, "error", modelErr, comparator, cErr);
    Ratio(n, "steps", static_cast<double>(Steps(bestModel.out)), comparator,
          static_cast<double>(Steps(bestC.out)));
    // The evaluations alone (below, once every size is built).
    auto evalsCmd = [&](double end) {
      const fs::path ini = src / ("evals" + Number(end) + ".ini");
      std::ofstream(ini) << "EndTime=" << end << "\nOutputStep=" << end << "\nRelTol=" << kRelTol
                         << "\nAbsTol=" << kAbsTol << "\n";
      return "cd " + Quoted(dir.string()) + " && ./model " + Quoted("-S" + ini.string()) + " 2>&1";
    };
    auto cvodeEvalsCmd = [&](double end) {
      char tol[120];
      std::snprintf(tol, sizeof tol, "%.17g %.17g %.17g %.17g", end, end, kRelTol * f,
                    kAbsTol * f);
      return Quoted(QX_RING_CVODE) + " " + std::to_string(n) + " " + tol + " " +
             Quoted(cCsv.string()) + " waves 2>&1";
    };
    evals.push_back({n, comparator,
                     {evalsCmd(kEvalShort), cvodeEvalsCmd(kEvalShort), evalsCmd(kEvalLong),
                      cvodeEvalsCmd(kEvalLong)},
                     {}});
    if (n == 1000) {
      std::printf("ratio|model_ring|N=%d|road_time_s|%.4g|-|-|-\n", n, road.seconds);
      std::fflush(stdout);
    }
  }

  // The evaluations alone: the difference of a run to kEvalLong and one to kEvalShort, rows
  // only at the start and the end, the best of kEvalRuns of each; in each round every size's
  // four runs in turn, so that what else the machine does at the moment weighs on every size
  // alike (the growth from one size to the next compares them).
  for (int k = 0; k < kEvalRuns; ++k)
    for (TEvalRuns& e : evals)
      for (int j = 0; j < 4; ++j) {
        const TRun r = Timed(e.cmds[j]);
        Check(r, j % 2 ? "model_ring_cvode" : "the model");
        if (k == 0 || r.cpu < e.best[j].cpu) e.best[j] = r;
      }
  int lastN = 0;
  double lastModelEval = 0, lastCEval = 0;
  for (const TEvalRuns& e : evals) {
    auto perEval = [&](const TRun& shorter, const TRun& longer) {
      const long more = Evaluations(longer.out) - Evaluations(shorter.out);
      if (more <= 0) {
        std::cerr << "model_ring_cvode_bench: no more evaluations to t=" << kEvalLong
                  << " than to t=" << kEvalShort << " for N=" << e.n << ":\n" << shorter.out
                  << longer.out;
        std::exit(1);
      }
      return (longer.cpu - shorter.cpu) / static_cast<double>(more) * 1e6;
    };
    const double modelEval = perEval(e.best[0], e.best[2]);
    const double cEval = perEval(e.best[1], e.best[3]);
    Ratio(e.n, "cpu_us_per_eval", modelEval, e.comparator, cEval);
    if (lastN > 0)
      Ratio(e.n, ("eval_growth_from_" + std::to_string(lastN)).c_str(), modelEval / lastModelEval,
            e.comparator, cEval / lastCEval);
    lastN = e.n;
    lastModelEval = modelEval;
    lastCEval = cEval;
  }
  return 0;
}
