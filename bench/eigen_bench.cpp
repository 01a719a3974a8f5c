// Eigenvalues and eigenvectors: the library's wrappers over the EISPACK chains (eigv_d and evev,
// symmetric and general) against LAPACK's dsyev and dgeev on the same seeded random matrices,
// for orders 100 and 500, with the time ratio of each pair printed after the runs.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "lapack_reference.h"
#include "mathqxs.h"

namespace {

// Work-space queries answer in a double; this many elements are taken for any order here.
int WorkSize(int n) { return 64 * n + 64; }

// A random n x n matrix, symmetric when asked, entries in (-1, 1).
std::vector<double> RandomMatrix(int32_t n, bool symmetric) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(n) * 2 + (symmetric ? 1 : 0));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  for (auto& x : a) x = u(rng);
  if (symmetric) {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < j; ++i) a[std::size_t(j) * n + i] = a[std::size_t(i) * n + j];
  }
  return a;
}

// range(0): order; range(1): 1 with eigenvectors, 0 without. type 0 symmetric, 1 general.
void RunWrappers(benchmark::State& state, int32_t type) {
  const auto n = static_cast<int32_t>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const std::vector<double> a = RandomMatrix(n, type == 0);
  std::vector<double> wr(n), wi(n), w(2 * std::size_t(n)), z(std::size_t(n) * n);
  int32_t ierr = 0;
  for (auto _ : state) {
    if (vectors) {
      LINFUN_QX30_mp_evev(&n, a.data(), z.data(), nullptr, w.data(), &type, &ierr);
    } else {
      LINFUN_QX30_mp_eigv_d(&n, a.data(), &type, wr.data(), wi.data(), &ierr);
    }
    benchmark::DoNotOptimize(w.data());
    benchmark::DoNotOptimize(wr.data());
  }
  if (ierr != 0) state.SkipWithError("no convergence");
}

void BM_EispackSymmetric(benchmark::State& state) { RunWrappers(state, 0); }
void BM_EispackGeneral(benchmark::State& state) { RunWrappers(state, 1); }

void BM_LapackDsyev(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* jobz = state.range(1) != 0 ? "V" : "N";
  const std::vector<double> a0 = RandomMatrix(n, true);
  std::vector<double> a(a0.size()), w(n), work(WorkSize(n));
  const int lwork = WorkSize(n);
  int info = 0;
  for (auto _ : state) {
    a = a0;
    dsyev_(jobz, "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(w.data());
  }
  if (info != 0) state.SkipWithError("dsyev failed");
}

void BM_LapackDgeev(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* jobvr = state.range(1) != 0 ? "V" : "N";
  const std::vector<double> a0 = RandomMatrix(n, false);
  std::vector<double> a(a0.size()), wr(n), wi(n), vr(std::size_t(n) * n), work(WorkSize(n));
  const int lwork = WorkSize(n);
  const int one = 1;
  double dummy = 0.0;
  int info = 0;
  for (auto _ : state) {
    a = a0;
    dgeev_("N", jobvr, &n, a.data(), &n, wr.data(), wi.data(), &dummy, &one, vr.data(), &n,
           work.data(), &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(wr.data());
  }
  if (info != 0) state.SkipWithError("dgeev failed");
}

void Orders(benchmark::internal::Benchmark* b) {
  for (long n : {100, 500})
    for (long vectors : {0, 1}) b->Args({n, vectors});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EispackSymmetric)->Apply(Orders);
BENCHMARK(BM_LapackDsyev)->Apply(Orders);
BENCHMARK(BM_EispackGeneral)->Apply(Orders);
BENCHMARK(BM_LapackDgeev)->Apply(Orders);

// The CPU time ratio (library / LAPACK) of every order, after the runs.
void PrintRatios(const qx_bench::TTimesReporter& rep) {
  std::printf("\nEISPACK chains / LAPACK (CPU time ratio):\n");
  for (long n : {100, 500}) {
    for (long vectors : {0, 1}) {
      const char* what = vectors != 0 ? "values and vectors" : "values only";
      const double sym = rep.Cpu(qx_bench::RunName("BM_EispackSymmetric", {n, vectors})) /
                         rep.Cpu(qx_bench::RunName("BM_LapackDsyev", {n, vectors}));
      const double gen = rep.Cpu(qx_bench::RunName("BM_EispackGeneral", {n, vectors})) /
                         rep.Cpu(qx_bench::RunName("BM_LapackDgeev", {n, vectors}));
      std::printf("  n = %3ld, %-18s symmetric (dsyev) %6.2f   general (dgeev) %6.2f\n", n, what,
                  sym, gen);
      const std::string size = " n " + std::to_string(n) + (vectors != 0 ? " vectors" : " values");
      qx_bench::PrintRatio("eigen_bench", "symmetric" + size, "cpu",
                           rep.Cpu(qx_bench::RunName("BM_EispackSymmetric", {n, vectors})),
                           "LAPACK dsyev", rep.Cpu(qx_bench::RunName("BM_LapackDsyev", {n, vectors})));
      qx_bench::PrintRatio("eigen_bench", "general" + size, "cpu",
                           rep.Cpu(qx_bench::RunName("BM_EispackGeneral", {n, vectors})),
                           "LAPACK dgeev", rep.Cpu(qx_bench::RunName("BM_LapackDgeev", {n, vectors})));
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, PrintRatios); }
