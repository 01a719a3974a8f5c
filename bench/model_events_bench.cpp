// The cost of events as a model grows: a ring of N coupled oscillators (N = 1,000, 3,000,
// 10,000) whose every instance watches a transition of its own at a time of its own
// (bench/ring_text.h, EventRingText), taken through qxlc, qx30_gen and Free Pascal as the road
// builds it and run to t = 10 with output every 0.1. Four models at each N:
//   plain    the ring without transitions (RingText, started with the same waves);
//   watched  every transition watched, none firing within the run;
//   events   the first 100 instances each firing once, at t = 0.05, 0.15, ..., 9.95;
//   clocks   the events model without its transition (ClockRingText): its clock s and its third
//            column, nothing watched: the same model without events.
// What an event costs is what the events model spends beyond the watched one, divided by its
// events: evaluations per event, milliseconds per event, and the time of one evaluation per
// instance (ns) of each model; the events run's against the plain ring's and against the same
// model's without events (clocks: three values and three columns an instance, as the events
// model has, where the plain ring has two). The growth exponent of the cost per event from one N to the next
// is log(cost ratio) / log(N ratio): 0 is flat, 1 grows with N.
//
// QX_EVENTS_BEFORE=<build folder> runs every model through that folder's road as well (its
// Bin/ and Units/, e.g. a copy kept from an older build), so that two roads are measured side by
// side in one run; the summary then prints each row of both with the ratio. With
// --benchmark_repetitions=<k> every model runs k times and the figures take the median time, as
// one run's time spreads with the machine's load.
//
// With and without bounds: the watched and events rings of this road run a second time with the
// search of a step by bounds switched off (QX_EVENT_BOUNDS=0, for measurement only: the
// conditions sampled at points of the step), and shafts turning at 16 to 29 rad/s with the
// conditions sin(x) > 0.6 and sin(x) < -0.6 (10 and 50 to a model, to t = 20 with a row a second,
// each firing about 150 times) run both ways. A table gives steps, evaluations and seconds
// (the median of the repetitions) side by side, with the load average when it was printed; the
// shafts' rows give their events and milliseconds an event too.
#include "bench_util.h"
#include "bench/ring_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr int kEvents = 100;
constexpr double kSpan = 10.0;
constexpr int kSizes[] = {1000, 3000, 10000};
const char* const kKinds[] = {"plain", "watched", "events", "clocks"};
const char* const kRoads[] = {"after", "before"};
const char* const kBounds[] = {"with", "without"};
constexpr int kShafts[] = {10, 50};
constexpr double kShaftEnd = 20.0;


// The build folder of road 0 (this build) and road 1 (QX_EVENTS_BEFORE); empty when not given.
std::string RoadBuild(int road) { return qx_bench::EventsRoadBuild(road, QX_BUILD_DIR); }

std::unique_ptr<qx_bench::TBenchDir> work;
std::map<std::tuple<int, int, int>, fs::path> built;

// n shafts turning from 0 at rates spread evenly over 16 to 29 rad/s, each with a cam's two
// conditions (their windows 0.08 to 0.14 s wide, about 150 of them each to t = 20).
std::string ShaftsText(int n) {
  std::string t =
      "project Shafts is\n  import SysLib;\n\n"
      "  device class Shaft is\n    parameter w: double := 23.0; c: double := 0.6;\n"
      "    output x: double := 0.0;\n    state n: integer := 0;\n    behavior\n"
      "      continuous behavior class Turn is body d( x )/dt = w; end Turn;\n"
      "      bchart class main extends super.main is\n      body\n"
      "        node S1 do Turn;\n        node S2 do Turn;\n"
      "        transition Start from Init to S1;\n"
      "        transition Up from S1 to S2 when sin(x) > c actions {n := n + 1;};\n"
      "        transition Dn from S2 to S1 when sin(x) < -c actions {n := n + 1;};\n"
      "      end main;\n  end Shaft;\n\n  structure\n";
  for (int i = 0; i < n; ++i) {
    char w[40];
    std::snprintf(w, sizeof w, "%.17g", 16.0 + 13.0 * i / std::max(1, n - 1));
    t += "    static s" + std::to_string(i) + ": Shaft(w=" + w + ");\n";
  }
  return t + "end Shafts;\n";
}

// The model folder of (road, kind, n), built on first use through the road's qxlc, qx30_gen and
// Free Pascal; empty when a step fails.
fs::path Model(int road, int kind, int n, std::string& error) {
  const auto key = std::make_tuple(road, kind, n);
  if (auto it = built.find(key); it != built.end()) return it->second;
  if (!work) work = std::make_unique<qx_bench::TBenchDir>("qx_events_bench");
  const std::string build = RoadBuild(road);
  const fs::path dir = work->File((std::string(kRoads[road]) + "_" + kKinds[kind] + "_" +
                                   std::to_string(n)).c_str());
  fs::create_directories(dir);
  const std::string text =
      kind == 0   ? qx_bench::RingText(n, qx_bench::TRingStart::Waves)
      : kind == 3 ? qx_bench::ClockRingText(n)
                  : qx_bench::EventRingText(n, kEvents, kSpan, kind == 2);
  if (!qx_bench::BuildRingModel(build, dir, text, QX_FPC_MODEL)) {
    error = "the model was not built (see " + (dir / "build.log").string() + ")";
    return {};
  }
  built[key] = dir;
  return dir;
}

// What one run of a model reported.
using TRun = qx_bench::TModelRun;
// Every run of (road, kind, N, bounds): with --benchmark_repetitions=<k> each model runs k times,
// and the figures take the median time (the counts are the same every time).
std::map<std::tuple<int, int, int, int>, std::vector<TRun>> runs;
// The load average when the last run of each (road, kind, N, bounds) ended.
std::map<std::tuple<int, int, int, int>, std::string> loads;

// The run of (road, kind, N) with bounds (0) or without (1) with the median time of its
// repetitions; false when it never ran.
bool MedianRun(int road, int kind, int n, TRun* run, int bounds = 0) {
  const auto it = runs.find(std::make_tuple(road, kind, n, bounds));
  if (it == runs.end() || it->second.empty()) return false;
  std::vector<double> seconds;
  for (const TRun& r : it->second) seconds.push_back(r.seconds);
  *run = it->second.front();
  run->seconds = qx_bench::Median(seconds);
  return true;
}

// Arguments: road (0 this build, 1 QX_EVENTS_BEFORE), kind (0 plain, 1 watched, 2 events,
// 3 clocks), N, bounds (0 with, 1 without).
void BM_EventRing(benchmark::State& state) {
  const int road = static_cast<int>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const int n = static_cast<int>(state.range(2));
  const int bounds = static_cast<int>(state.range(3));
  if (RoadBuild(road).empty()) {
    state.SkipWithError("QX_EVENTS_BEFORE names no build folder of another road");
    return;
  }
  std::string error;
  const fs::path dir = Model(road, kind, n, error);
  if (dir.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  TRun mean;
  {
    const qx_bench::TEventBounds switched(bounds == 0);
    if (!qx_bench::TimeModelRuns(state, dir.string(), &mean)) return;
  }
  runs[std::make_tuple(road, kind, n, bounds)].push_back(mean);
  loads[std::make_tuple(road, kind, n, bounds)] = qx_bench::LoadAverage();
  state.counters["steps"] = static_cast<double>(mean.steps);
  state.counters["evals"] = static_cast<double>(mean.evals);
  state.counters["ns/inst-eval"] = 1e9 * mean.seconds / (static_cast<double>(mean.evals) * n);
}

// Without bounds only the rings that watch something, of this road.
void EventRingArgs(benchmark::internal::Benchmark* b) {
  for (int n : kSizes)
    for (int road = 0; road < 2; ++road)
      for (int kind = 0; kind < 4; ++kind) {
        b->Args({road, kind, n, 0});
        if (road == 0 && (kind == 1 || kind == 2)) b->Args({road, kind, n, 1});
      }
}
BENCHMARK(BM_EventRing)->Apply(EventRingArgs)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What the shafts' runs reported, by (shafts, bounds): every repetition, with its events.
struct TShaftRun {
  TRun run;
  long long events = 0;
};
std::map<std::pair<int, int>, std::vector<TShaftRun>> shaftRuns;
std::map<std::pair<int, int>, std::string> shaftLoads;
std::map<int, fs::path> shaftModels;

// Arguments: shafts, bounds (0 with, 1 without).
void BM_Shafts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int bounds = static_cast<int>(state.range(1));
  if (!work) work = std::make_unique<qx_bench::TBenchDir>("qx_events_bench");
  if (!shaftModels.count(n)) {
    const fs::path dir = work->File(("shafts_" + std::to_string(n)).c_str());
    fs::create_directories(dir);
    if (!qx_bench::BuildRingModel(RoadBuild(0), dir, ShaftsText(n), QX_FPC_MODEL)) {
      state.SkipWithError(("the model was not built (see " + (dir / "build.log").string() + ")")
                              .c_str());
      return;
    }
    std::ofstream(dir / "model.ini") << "EndTime=" << kShaftEnd << "\nOutputStep=1\n";
    shaftModels[n] = dir;
  }
  const qx_bench::TEventBounds switched(bounds == 0);
  ::setenv("QX_RUN_COUNTS", "1", 1);
  for (auto _ : state) {
    TShaftRun r;
    std::string out;
    const bool ran = qx_bench::RunModelFolder(shaftModels[n].string(), &r.run, &out);
    const std::size_t at = out.find("Counts: ");
    if (!ran || at == std::string::npos ||
        std::sscanf(out.c_str() + at, "Counts: %lld events", &r.events) != 1) {
      ::unsetenv("QX_RUN_COUNTS");
      state.SkipWithError(("model run failed: " + out).c_str());
      return;
    }
    state.SetIterationTime(r.run.seconds);
    shaftRuns[{n, bounds}].push_back(r);
  }
  ::unsetenv("QX_RUN_COUNTS");
  shaftLoads[{n, bounds}] = qx_bench::LoadAverage();
  const TShaftRun& last = shaftRuns[{n, bounds}].back();
  state.counters["steps"] = static_cast<double>(last.run.steps);
  state.counters["evals"] = static_cast<double>(last.run.evals);
  state.counters["events"] = static_cast<double>(last.events);
}
void ShaftArgs(benchmark::internal::Benchmark* b) {
  for (int n : kShafts)
    for (int bounds = 0; bounds < 2; ++bounds) b->Args({n, bounds});
}
BENCHMARK(BM_Shafts)->Apply(ShaftArgs)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The shafts' run of (shafts, bounds) with the median time of its repetitions and its events;
// false when it never ran.
bool MedianShafts(int n, int bounds, TShaftRun* run) {
  const auto it = shaftRuns.find({n, bounds});
  if (it == shaftRuns.end() || it->second.empty()) return false;
  std::vector<double> seconds;
  for (const TShaftRun& r : it->second) seconds.push_back(r.run.seconds);
  *run = it->second.front();
  run->run.seconds = qx_bench::Median(seconds);
  return true;
}

// Steps, evaluations and seconds with and without bounds side by side, and their ratio lines.
void BoundsSummary(const char* bench) {
  std::printf("\nWith and without bounds (median seconds of the repetitions; load average when "
              "the run ended):\n%-16s %8s %10s %9s | %8s %10s %9s | %7s  %s\n", "model", "steps",
              "evals", "s", "steps", "evals", "s", "s ratio", "load with / without");
  for (int n : kSizes)
    for (int kind = 1; kind <= 2; ++kind) {
      TRun a, b;
      if (!MedianRun(0, kind, n, &a, 0) || !MedianRun(0, kind, n, &b, 1)) continue;
      const std::string what = std::string(kKinds[kind]) + " N=" + std::to_string(n);
      std::printf("%-16s %8lld %10lld %9.3f | %8lld %10lld %9.3f | %7.2f  %s / %s\n",
                  what.c_str(), a.steps, a.evals, a.seconds, b.steps, b.evals, b.seconds,
                  a.seconds / b.seconds, loads[std::make_tuple(0, kind, n, 0)].c_str(),
                  loads[std::make_tuple(0, kind, n, 1)].c_str());
      qx_bench::PrintRatio(bench, what, "evals_bounds", static_cast<double>(a.evals),
                           "without bounds", static_cast<double>(b.evals));
      qx_bench::PrintRatio(bench, what, "s_bounds", a.seconds, "without bounds", b.seconds);
    }
  for (int n : kShafts) {
    TShaftRun a, b;
    if (!MedianShafts(n, 0, &a) || !MedianShafts(n, 1, &b)) continue;
    const std::string what = "shafts " + std::to_string(n);
    std::printf("%-16s %8lld %10lld %9.3f | %8lld %10lld %9.3f | %7.2f  %s / %s\n",
                what.c_str(), a.run.steps, a.run.evals, a.run.seconds, b.run.steps, b.run.evals,
                b.run.seconds, a.run.seconds / b.run.seconds, shaftLoads[{n, 0}].c_str(),
                shaftLoads[{n, 1}].c_str());
    const double msA = 1e3 * a.run.seconds / static_cast<double>(std::max(1LL, a.events));
    const double msB = 1e3 * b.run.seconds / static_cast<double>(std::max(1LL, b.events));
    std::printf("%-16s events %lld with, %lld without; %.3f and %.3f ms an event\n", "",
                a.events, b.events, msA, msB);
    qx_bench::PrintRatio(bench, what, "events_bounds", static_cast<double>(a.events),
                         "without bounds", static_cast<double>(b.events));
    qx_bench::PrintRatio(bench, what, "evals_bounds", static_cast<double>(a.run.evals),
                         "without bounds", static_cast<double>(b.run.evals));
    qx_bench::PrintRatio(bench, what, "ms_per_event_bounds", msA, "without bounds", msB);
  }
  std::printf("\n");
}

// The figures of one road at one N; false when a run is missing.
struct TFigures {
  double evals_per_event, ms_per_event, ns_plain, ns_watched, ns_events;
  double ns_clocks;  // NaN without the clocks run
};
bool Figures(int road, int n, TFigures* f) {
  TRun p, w, e, c;
  if (!MedianRun(road, 0, n, &p) || !MedianRun(road, 1, n, &w) || !MedianRun(road, 2, n, &e))
    return false;
  const auto ns = [n](const TRun& r) { return 1e9 * r.seconds / (static_cast<double>(r.evals) * n); };
  f->evals_per_event = static_cast<double>(e.evals - w.evals) / kEvents;
  f->ms_per_event = 1e3 * (e.seconds - w.seconds) / kEvents;
  f->ns_plain = ns(p);
  f->ns_watched = ns(w);
  f->ns_events = ns(e);
  f->ns_clocks = MedianRun(road, 3, n, &c) ? ns(c) : NAN;
  return true;
}

void Summary(const qx_bench::TTimesReporter&) {
  const char* bench = "model_events_bench";
  std::fflush(stdout);
  std::printf("\n%-7s %6s %12s %12s %10s %10s %10s %10s %10s\n", "road", "N", "evals/event",
              "ms/event", "exponent", "ns plain", "ns watch", "ns events", "ns clocks");
  for (int road = 0; road < 2; ++road) {
    double prev_ms = NAN;
    int prev_n = 0;
    for (int n : kSizes) {
      TFigures f{};
      if (!Figures(road, n, &f)) continue;
      const double expo = prev_n > 0 ? std::log(f.ms_per_event / prev_ms) /
                                           std::log(static_cast<double>(n) / prev_n)
                                     : NAN;
      std::printf("%-7s %6d %12.1f %12.3f %10.2f %10.1f %10.1f %10.1f %10.1f\n", kRoads[road],
                  n, f.evals_per_event, f.ms_per_event, expo, f.ns_plain, f.ns_watched,
                  f.ns_events, f.ns_clocks);
      prev_ms = f.ms_per_event;
      prev_n = n;
    }
  }
  std::printf("(ns: run time per evaluation and instance; exponent: growth of ms/event from the "
              "N before)\n");
  BoundsSummary(bench);
  for (int n : kSizes) {
    TFigures a{}, b{};
    if (!Figures(0, n, &a)) continue;
    const std::string what = "N=" + std::to_string(n);
    if (Figures(1, n, &b)) {
      qx_bench::PrintRatio(bench, what, "evals_per_event", a.evals_per_event, "before",
                           b.evals_per_event);
      qx_bench::PrintRatio(bench, what, "ms_per_event", a.ms_per_event, "before", b.ms_per_event);
      qx_bench::PrintRatio(bench, what, "ns_per_instance_eval_events", a.ns_events, "before",
                           b.ns_events);
    } else {
      qx_bench::PrintMeasure(bench, what, "evals_per_event", a.evals_per_event);
      qx_bench::PrintMeasure(bench, what, "ms_per_event", a.ms_per_event);
      qx_bench::PrintMeasure(bench, what, "ns_per_instance_eval_events", a.ns_events);
    }
    qx_bench::PrintRatio(bench, what, "ns_per_instance_eval_events_vs_plain", a.ns_events,
                         "plain ring", a.ns_plain);
    if (!std::isnan(a.ns_clocks)) {
      qx_bench::PrintRatio(bench, what, "ns_per_instance_eval_events_vs_clocks", a.ns_events,
                           "the same model without events", a.ns_clocks);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, Summary); }
