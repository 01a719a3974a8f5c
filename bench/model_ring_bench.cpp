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
// The CPU time of every whole run of the model, per size.
std::map<int, std::vector<double>> runCpu;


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

void BM_OscillatorRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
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
    runCpu[n].push_back(cpu);
  }
  state.counters["states"] = 2.0 * n;
  state.counters["setup_s"] = setup_total / state.iterations();
  state.counters["steps"] = static_cast<double>(steps) / state.iterations();
  state.counters["steps/s"] = static_cast<double>(steps) / seconds;
  state.counters["evals/s"] = static_cast<double>(evals) / seconds;
}
BENCHMARK(BM_OscillatorRing)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The runs, then one line per size (no comparator) for bench.sh.
int main(int argc, char** argv) {
  return qx_bench::RunBenchmarks(argc, argv, [](const qx_bench::TTimesReporter&) {
    for (const auto& [n, cpu] : runCpu)
      qx_bench::PrintMeasure("model_ring_bench", "N=" + std::to_string(n), "cpu_s",
                             qx_bench::Median(cpu));
  });
}
