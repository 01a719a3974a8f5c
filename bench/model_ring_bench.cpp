// Simulation speed of executable models: a ring of N coupled oscillators (N = 10, 100, 1000),
// taken from its QXL text (bench/ring_text.h: one device class Osc, a test bench of N instances
// and 2N links) through qxlc, qx30_gen and Free Pascal as the road builds it, and run to t = 10
// with output every 0.1. The time column is what a user pays for a run: the CPU time (user and
// system) of the model's process from its start to its end. The model reports its accepted
// steps, its evaluations of the equations and the time from its first results row to its end
// (integration, events and results rows; building the model and loading the numerical library
// apart): the counters give steps and evaluations per second of that time, and the set-up as
// the model reports it. One line per size, no comparator (model_ring_cvode_bench compares):
//   ratio|model_ring_bench|N=<n>|cpu_s|<median CPU time of the whole runs>|-|-|-
// Each size runs again with the search of steps by bounds switched off (QX_EVENT_BOUNDS=0, for
// measurement only): the ring watches no condition, so the two must agree in steps and
// evaluations and differ in time by the load alone; a table gives steps, evaluations and the
// median CPU time of the three rounds side by side, with the load average.
//   d(x)/dt = v;  d(v)/dt = -k*x + c*(l - 2*x + r)   with l, r the neighbours' x over links
#include "bench_util.h"
#include "bench/ring_text.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using qx_bench::Quoted;


std::unique_ptr<qx_bench::TBenchDir> work;
std::map<int, fs::path> built;
// The CPU time of every whole run of the model with bounds, per size.
std::map<int, std::vector<double>> runCpu;
// Every round of (size, bounds: 0 with, 1 without): its steps, evaluations and CPU time; the
// load average after its last round.
struct TRound {
  long long steps, evals;
  double cpu;
};
std::map<std::pair<int, int>, std::vector<TRound>> rounds;
std::map<std::pair<int, int>, std::string> loads;


// The model folder for N, built on first use from the ring's QXL text as the road builds it:
// qxlc, qx30_gen and Free Pascal (runtime/fpc_model.sh); empty when a step fails or fpc is
// missing.
fs::path Model(int n, std::string& error) {
  if (auto it = built.find(n); it != built.end()) return it->second;
  if (!work) work = std::make_unique<qx_bench::TBenchDir>("qx_ring_bench");
  const fs::path dir = work->File(("ring" + std::to_string(n)).c_str());
  fs::create_directories(dir);
  if (!qx_bench::BuildRingModel(QX_BUILD_DIR, dir, qx_bench::RingText(n), QX_FPC_MODEL)) {
    error = "the model was not built (see " + (dir / "build.log").string() + ")";
    return {};
  }
  built[n] = dir;
  return dir;
}

// Arguments: N, bounds (0 with, 1 without).
void BM_OscillatorRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int bounds = static_cast<int>(state.range(1));
  const qx_bench::TEventBounds switched(bounds == 0);
  std::string error;
  const fs::path dir = Model(n, error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  long long steps = 0, evals = 0;
  double seconds = 0, setup_total = 0;
  for (auto _ : state) {
    const std::string cmd = "cd " + Quoted(dir.string()) + " && exec ./model";
    const double cpu0 = qx_bench::ChildrenCpuSeconds();
    FILE* p = popen(cmd.c_str(), "r");
    char line[512] = {0};
    std::string out;
    while (p && std::fgets(line, sizeof line, p)) out += line;
    const int rc = p ? pclose(p) : -1;
    const double cpu = qx_bench::ChildrenCpuSeconds() - cpu0;
    long long s = 0, e = 0;
    double t = 0, secs = 0, setup = 0;
    if (rc != 0 ||
        std::sscanf(out.c_str(), "Simulated to t=%lf: %lld steps, %lld evaluations, %lf s (%lf s",
                    &t, &s, &e, &secs, &setup) != 5) {
      state.SkipWithError(("model run failed: " + out).c_str());
      return;
    }
    steps += s;
    evals += e;
    seconds += secs;
    setup_total += setup;
    state.SetIterationTime(cpu);
    rounds[{n, bounds}].push_back({s, e, cpu});
    if (bounds == 0) runCpu[n].push_back(cpu);
  }
  loads[{n, bounds}] = qx_bench::LoadAverage();
  state.counters["states"] = 2.0 * n;
  state.counters["setup_s"] = setup_total / state.iterations();
  state.counters["steps"] = static_cast<double>(steps) / state.iterations();
  state.counters["steps/s"] = static_cast<double>(steps) / seconds;
  state.counters["evals/s"] = static_cast<double>(evals) / seconds;
}
BENCHMARK(BM_OscillatorRing)->ArgsProduct({{10, 100, 1000}, {0, 1}})->UseManualTime()
    ->Iterations(3)->Unit(benchmark::kMillisecond);

// Steps, evaluations and the median CPU time of the rounds with and without bounds.
void BoundsTable() {
  std::printf("\nWith and without bounds (median CPU s of the rounds; load average after them):\n"
              "%-8s %8s %10s %9s | %8s %10s %9s | %7s  %s\n", "N", "steps", "evals", "cpu s",
              "steps", "evals", "cpu s", "ratio", "load with / without");
  for (int n : {10, 100, 1000}) {
    const auto a = rounds.find({n, 0}), b = rounds.find({n, 1});
    if (a == rounds.end() || b == rounds.end() || a->second.empty() || b->second.empty()) continue;
    std::vector<double> ca, cb;
    for (const TRound& r : a->second) ca.push_back(r.cpu);
    for (const TRound& r : b->second) cb.push_back(r.cpu);
    const double ma = qx_bench::Median(ca), mb = qx_bench::Median(cb);
    std::printf("%-8d %8lld %10lld %9.4f | %8lld %10lld %9.4f | %7.2f  %s / %s\n", n,
                a->second.front().steps, a->second.front().evals, ma, b->second.front().steps,
                b->second.front().evals, mb, ma / mb, loads[{n, 0}].c_str(),
                loads[{n, 1}].c_str());
  }
  std::printf("\n");
}

}  // namespace

// The runs, then one line per size (no comparator) for bench.sh.
int main(int argc, char** argv) {
  return qx_bench::RunBenchmarks(argc, argv, [](const qx_bench::TTimesReporter&) {
    std::fflush(stdout);
    BoundsTable();
    for (const auto& [n, cpu] : runCpu)
      qx_bench::PrintMeasure("model_ring_bench", "N=" + std::to_string(n), "cpu_s",
                             qx_bench::Median(cpu));
  });
}
