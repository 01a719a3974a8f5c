// The cost of events that are instants of equality: the ring of bench/ring_text.h whose every
// instance watches `s = at` (EqualityEventRingText) at N = 1,000, 3,000 and 10,000, taken through
// qxlc, qx30_gen and Free Pascal as the road builds it and run to t = 10 with output every 0.1:
//   watched  every transition watched, none firing within the run;
//   events   the first 100 instances each firing once, at t = 0.05, 0.15, ..., 9.95.
// An event costs what the events model spends beyond the watched one, divided by its events:
// evaluations and milliseconds per event.
//
// QX_EVENTS_BEFORE=<build folder> runs every model through that folder's road as well (its Bin/
// and Units/), so that two roads are measured side by side in one run, with the ratio.
#include "bench_util.h"
#include "bench/ring_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr int kEvents = 100;
constexpr double kSpan = 10.0;
constexpr int kSizes[] = {1000, 3000, 10000};
const char* const kKinds[] = {"watched", "events"};
const char* const kRoads[] = {"after", "before"};

// The build folder of road 0 (this build) and road 1 (QX_EVENTS_BEFORE); empty when not given.
std::string RoadBuild(int road) { return qx_bench::EventsRoadBuild(road, QX_BUILD_DIR); }

std::unique_ptr<qx_bench::TBenchDir> work;

// What one run of a model reported.
std::map<std::tuple<int, int, int>, qx_bench::TModelRun> runs;

// Arguments: road (0 this build, 1 QX_EVENTS_BEFORE), kind (0 watched, 1 events), N.
void BM_EqualityEventRing(benchmark::State& state) {
  const int road = static_cast<int>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const int n = static_cast<int>(state.range(2));
  const std::string build = RoadBuild(road);
  if (build.empty()) {
    state.SkipWithError("QX_EVENTS_BEFORE names no build folder of another road");
    return;
  }
  if (!work) work = std::make_unique<qx_bench::TBenchDir>("qx_equality_events_bench");
  const fs::path dir =
      work->File((std::string(kRoads[road]) + "_" + kKinds[kind] + "_" + std::to_string(n)).c_str());
  fs::create_directories(dir);
  if (!qx_bench::BuildRingModel(build, dir,
                                qx_bench::EqualityEventRingText(n, kEvents, kSpan, kind == 1),
                                QX_FPC_MODEL)) {
    state.SkipWithError(("the model was not built (see " + (dir / "build.log").string() + ")").c_str());
    return;
  }
  qx_bench::TModelRun mean;
  if (!qx_bench::TimeModelRuns(state, dir.string(), &mean)) return;
  runs[std::make_tuple(road, kind, n)] = mean;
  state.counters["evals"] = static_cast<double>(mean.evals);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int n : kSizes)
    for (int road = 0; road < 2; ++road)
      for (int kind = 0; kind < 2; ++kind) b->Args({road, kind, n});
}
BENCHMARK(BM_EqualityEventRing)->Apply(Args)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Evaluations and milliseconds per event of one road at one N; false when a run is missing.
bool PerEvent(int road, int n, double* evals, double* ms) {
  const auto w = runs.find({road, 0, n}), e = runs.find({road, 1, n});
  if (w == runs.end() || e == runs.end()) return false;
  *evals = static_cast<double>(e->second.evals - w->second.evals) / kEvents;
  *ms = 1e3 * (e->second.seconds - w->second.seconds) / kEvents;
  return true;
}

void Summary(const qx_bench::TTimesReporter&) {
  const char* bench = "model_equality_events_bench";
  std::fflush(stdout);
  std::printf("\n%-7s %6s %12s %12s\n", "road", "N", "evals/event", "ms/event");
  for (int road = 0; road < 2; ++road)
    for (int n : kSizes) {
      double evals = 0, ms = 0;
      if (PerEvent(road, n, &evals, &ms))
        std::printf("%-7s %6d %12.1f %12.3f\n", kRoads[road], n, evals, ms);
    }
  std::printf("\n");
  for (int n : kSizes) {
    double ea = 0, ma = 0, eb = 0, mb = 0;
    if (!PerEvent(0, n, &ea, &ma)) continue;
    const std::string what = "N=" + std::to_string(n);
    if (PerEvent(1, n, &eb, &mb)) {
      qx_bench::PrintRatio(bench, what, "evals_per_event", ea, "before", eb);
      qx_bench::PrintRatio(bench, what, "ms_per_event", ma, "before", mb);
    } else {
      qx_bench::PrintMeasure(bench, what, "evals_per_event", ea);
      qx_bench::PrintMeasure(bench, what, "ms_per_event", ma);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, Summary); }
