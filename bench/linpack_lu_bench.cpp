// LU factorisation plus one solve: the library's LINPACK port (dgefa + dgesl) against LAPACK
// (dgetrf + dgetrs) on the same matrices, for orders 10, 50 and 200, with the time ratio of
// each order printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mathqxs.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_len);
}

namespace {

struct TProblem {
  int32_t n;
  std::vector<double> a, b;
  explicit TProblem(int32_t order) : n(order), a(std::size_t(order) * order), b(order) {
    std::mt19937_64 rng(order);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& x : a) x = u(rng);
    for (auto& x : b) x = u(rng);
  }
};

void BM_LinpackDgefaDgesl(benchmark::State& state) {
  const TProblem p(static_cast<int32_t>(state.range(0)));
  std::vector<double> a(p.a.size()), b(p.b.size());
  std::vector<int32_t> ipvt(p.n);
  int32_t info = 0;
  const int32_t job = 0;
  for (auto _ : state) {
    a = p.a;
    b = p.b;
    LINPACK_QXS_mp_dgefa(a.data(), &p.n, &p.n, ipvt.data(), &info);
    LINPACK_QXS_mp_dgesl(a.data(), &p.n, &p.n, ipvt.data(), b.data(), &job);
    benchmark::DoNotOptimize(b.data());
  }
  if (info != 0) state.SkipWithError("singular matrix");
}

void BM_LapackDgetrfDgetrs(benchmark::State& state) {
  const TProblem p(static_cast<int32_t>(state.range(0)));
  std::vector<double> a(p.a.size()), b(p.b.size());
  std::vector<int> ipiv(p.n);
  int info = 0;
  const int one = 1;
  for (auto _ : state) {
    a = p.a;
    b = p.b;
    dgetrf_(&p.n, &p.n, a.data(), &p.n, ipiv.data(), &info);
    dgetrs_("N", &p.n, &one, a.data(), &p.n, ipiv.data(), b.data(), &p.n, &info, 1);
    benchmark::DoNotOptimize(b.data());
  }
  if (info != 0) state.SkipWithError("singular matrix");
}

BENCHMARK(BM_LinpackDgefaDgesl)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_LapackDgetrfDgetrs)->Arg(10)->Arg(50)->Arg(200);

// Console output as usual, plus the CPU time per iteration of every run, by name.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      // A single run, or the mean of repetitions when only aggregates are reported.
      if (r.run_type == Run::RT_Iteration ||
          (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean"))
        cpu_[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nLINPACK dgefa+dgesl / LAPACK dgetrf+dgetrs (CPU time ratio):\n");
    for (int n : {10, 50, 200}) {
      const auto ours = cpu_.find("BM_LinpackDgefaDgesl/" + std::to_string(n));
      const auto lapack = cpu_.find("BM_LapackDgetrfDgetrs/" + std::to_string(n));
      if (ours == cpu_.end() || lapack == cpu_.end()) continue;
      std::printf("  n = %3d: %.2f\n", n, ours->second / lapack->second);
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
