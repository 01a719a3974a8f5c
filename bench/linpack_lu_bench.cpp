// LU factorisation plus one solve: the library's LINPACK port (dgefa + dgesl) against LAPACK
// (dgetrf + dgetrs) on the same matrices, for orders 10, 50 and 200, with the time ratio of
// each order printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "mathqxs.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Fortran takes every argument by address; trans_len is the hidden length of the character
// argument trans, passed by value after the declared ones.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_len);
}

namespace {

// Seeding the generator with the order makes the data repeatable, so both benchmarks build the
// same matrix and right-hand side for a given n.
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
  // In LINPACK, job 0 makes dgesl solve A x = b; a nonzero job solves with the transpose.
  const int32_t job = 0;
  for (auto _ : state) {
    // The factorisation overwrites a with its factors and the solve overwrites b with the
    // solution, so each iteration must start from fresh copies. The copies are timed, in both
    // benchmarks alike: 40,200 doubles for n = 200.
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
    // "N" solves with A itself, not its transpose, and the final 1 is the length of that string.
    dgetrs_("N", &p.n, &one, a.data(), &p.n, ipiv.data(), b.data(), &p.n, &info, 1);
    benchmark::DoNotOptimize(b.data());
  }
  if (info != 0) state.SkipWithError("singular matrix");
}

BENCHMARK(BM_LinpackDgefaDgesl)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_LapackDgetrfDgetrs)->Arg(10)->Arg(50)->Arg(200);

// The CPU time ratio of every order, after the runs.
void PrintRatios(const qx_bench::TTimesReporter& rep) {
  std::printf("\nLINPACK dgefa+dgesl / LAPACK dgetrf+dgetrs (CPU time ratio):\n");
  // These orders and the two names must match the registrations above, since results are looked up
  // by run name.
  for (int n : {10, 50, 200}) {
    const auto* ours = rep.Find(qx_bench::RunName("BM_LinpackDgefaDgesl", {n}));
    const auto* lapack = rep.Find(qx_bench::RunName("BM_LapackDgetrfDgetrs", {n}));
    // A run without a result, for instance one filtered out on the command line, drops its order
    // from the table.
    if (ours == nullptr || lapack == nullptr) continue;
    // A ratio above 1 means that LAPACK took less CPU time.
    std::printf("  n = %3d: %.2f\n", n, ours->cpu / lapack->cpu);
    qx_bench::PrintRatio("linpack_lu_bench", "dgefa+dgesl n " + std::to_string(n), "cpu",
                         ours->cpu, "LAPACK", lapack->cpu);
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, PrintRatios); }
