// The implicit DAE integrators of _mathqxs (sddassl: DASSL; auto_dae: linearly implicit BDF on
// the ODEPACK solver state) against SUNDIALS IDA (variable-order BDF with a dense direct solver
// and its difference-quotient Jacobian) on the DAE form of Robertson's problem, the stiff ODE
// problems HIRES, VDPOL, OREGO and BRUSS written as implicit DAE, and CHEMAKZO, with
// the same residual, scalar tolerances and output points. Every solver stops exactly at each
// output point (ours never step past tout, IDA by its stop time). IDA starts from the consistent
// y of the problem and y' = (f(t0, y0), 0); ours compute their own start. Each run reports
// steps, residual evaluations (the difference Jacobians' and the start's included), Jacobian
// evaluations, the largest error against the published reference in units of
// rtol |ref| + atol, and the time; a table with the ratios to IDA follows the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>

#include "bench_util.h"
#include "dae_ida_runs.h"

namespace {

using namespace qx_test::ida_runs;

// ---- Benchmarks ----

std::map<qx_bench::TTableKey, TResult> results;

void BM_Integrate(benchmark::State& state) {
  const int pi = static_cast<int>(state.range(0));
  const int ti = static_cast<int>(state.range(1));
  const auto kind = static_cast<TSolverKind>(state.range(2));
  const TDaeProblem& p = *kBenchProblems[pi];
  const double rtol = kBenchTolerances[ti];
  TResult r;
  if (kind == TSolverKind::kIda) {
    TIda ida(p, rtol);
    for (auto _ : state) r = ida.Run(rtol);
  } else {
    for (auto _ : state) r = RunOurs(kind, p, rtol);
  }
  if (!r.ok) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(r.steps);
  state.counters["nre"] = static_cast<double>(r.nre);
  state.counters["nje"] = static_cast<double>(r.nje);
  state.counters["error"] = r.error;
  char label[80];
  std::snprintf(label, sizeof label, "%s rtol %.0e %s", p.name, rtol,
                kSolverNames[static_cast<int>(kind)]);
  state.SetLabel(label);
  results[{pi, ti, static_cast<int>(kind)}] = r;
}

constexpr int kProblemCount = static_cast<int>(std::size(kBenchProblems));
constexpr int kToleranceCount = static_cast<int>(std::size(kBenchTolerances));

void Arguments(benchmark::internal::Benchmark* b) {
  qx_bench::AddTableArgs(b, kProblemCount, kToleranceCount, 3);
}

BENCHMARK(BM_Integrate)->Apply(Arguments)->Unit(benchmark::kMicrosecond);

// ---- Summary ----

void PrintSummary(const qx_bench::TTimesReporter& rep) {
  std::printf("\n%-9s %-6s %-9s %7s %8s %6s %10s %11s\n", "problem", "rtol", "solver", "steps",
              "nre", "nje", "error", "time (us)");
  for (int p = 0; p < kProblemCount; ++p) {
    for (int t = 0; t < kToleranceCount; ++t) {
      for (int s = 0; s < 3; ++s) {
        const auto it = results.find({p, t, s});
        if (it == results.end()) continue;
        const TResult& r = it->second;
        std::printf("%-9s %-6.0e %-9s %7ld %8ld %6ld %10.2f %11.1f%s\n", kBenchProblems[p]->name,
                    kBenchTolerances[t], kSolverNames[s], r.steps, r.nre, r.nje, r.error,
                    qx_bench::TableCpu(rep, "BM_Integrate", {p, t, s}), r.ok ? "" : "  FAILED");
      }
    }
  }
  std::printf("\nRatios to IDA: steps, residual evaluations, Jacobians, time\n");
  for (int p = 0; p < kProblemCount; ++p) {
    for (int t = 0; t < kToleranceCount; ++t) {
      const auto ida = results.find({p, t, 2});
      if (ida == results.end()) continue;
      for (int s = 0; s < 2; ++s) {
        const auto ours = results.find({p, t, s});
        if (ours == results.end()) continue;
        const TResult& a = ours->second;
        const TResult& b = ida->second;
        std::printf("%-9s %-6.0e %-9s steps %5.2f  nre %5.2f  nje %5.2f  time %5.2f\n",
                    kBenchProblems[p]->name, kBenchTolerances[t], kSolverNames[s], double(a.steps) / b.steps,
                    double(a.nre) / b.nre, double(a.nje) / b.nje,
                    qx_bench::TableCpu(rep, "BM_Integrate", {p, t, s}) /
                        qx_bench::TableCpu(rep, "BM_Integrate", {p, t, 2}));
      }
    }
  }
  for (int p = 0; p < kProblemCount; ++p) {
    for (int t = 0; t < kToleranceCount; ++t) {
      const double theirs = qx_bench::TableCpu(rep, "BM_Integrate", {p, t, 2});
      for (int s = 0; s < 2; ++s) {
        const double ours = qx_bench::TableCpu(rep, "BM_Integrate", {p, t, s});
        if (std::isnan(theirs)) continue;
        char what[80];
        std::snprintf(what, sizeof what, "%s %s %.0e", kSolverNames[s], kBenchProblems[p]->name,
                      kBenchTolerances[t]);
        if (std::isnan(ours)) {
          qx_bench::PrintFailed("dae_bench", what, "cpu_us", "IDA", theirs);
        } else {
          qx_bench::PrintRatio("dae_bench", what, "cpu_us", ours, "IDA", theirs);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, PrintSummary); }
