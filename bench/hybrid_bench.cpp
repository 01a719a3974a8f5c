// The hybrid method of _mathqxs (c05ncs) against the published HYBRD of Debian's MINPACK
// (libminpack, hybrd_) on the fourteen square systems of Moré, Garbow and Hillstrom from x0,
// 10 x0 and 100 x0, with the same settings on both sides (xtol 1.49012e-8, at most 200 (n + 1)
// evaluations, full difference Jacobian, automatic scaling, factor 100). epsfcn is Debian's
// MINPACK machine epsilon 2.22044604926e-16 (a constant slightly above 2^-52), so that both take
// the same difference steps and make the same iterations. Each run reports the
// evaluations, the result code and the final |F|; a table with the time ratios follows the runs.
#include <benchmark/benchmark.h>
#include <minpack.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "bench_util.h"
#include "mathqxs.h"
#include "mgh_problems.h"

namespace {

using qx_test::TMghProblem;

constexpr double kFactors[] = {1.0, 10.0, 100.0};
enum class TSolverKind { kOurs, kMinpack };
constexpr const char* kSolverNames[] = {"c05ncs", "HYBRD"};

struct TResult {
  int32_t info = 0;  // HYBRD's numbering on both sides: 1 converged, 2 maxfev, 3..5 stalled
  int32_t nfev = 0;
  double fnorm = 0.0;
};

const TMghProblem* current = nullptr;  // the problem of the running solve

void OurEquations(const int32_t*, const int32_t* n, const double*, const double*, const double* x,
                  double* fvec, int32_t*) {
  current->f(*n, x, fvec);
}

void MinpackEquations(int* n, double* x, double* fvec, int* /*iflag*/) { current->f(*n, x, fvec); }

// The work of one solve, sized once per benchmark.
struct TWork {
  explicit TWork(int32_t n)
      : fvec(n),
        diag(n),
        fjac(static_cast<std::size_t>(n) * n),
        r(n * (n + 1) / 2),
        qtf(n),
        wa(4 * static_cast<std::size_t>(n)) {}
  std::vector<double> fvec, diag, fjac, r, qtf, wa;
};

TResult Solve(TSolverKind kind, const TMghProblem& p, const std::vector<double>& start, TWork& w) {
  std::vector<double> x = start;
  int32_t n = p.n;
  double xtol = 1.49012e-08;
  int32_t maxfev = 200 * (n + 1);
  int32_t ml = n - 1, mu = n - 1;
  double epsfcn = 2.22044604926e-16;
  int32_t mode = 1;
  double factor = 100.0;
  int32_t nprint = 0;
  int32_t info = 0, nfev = 0;
  int32_t ldfjac = n;
  int32_t lr = n * (n + 1) / 2;
  double* wa = w.wa.data();
  current = &p;
  if (kind == TSolverKind::kOurs) {
    const int32_t m = 0;
    const double pp = 0.0;
    MINPACK_QXS_mp_c05ncs(OurEquations, &m, &n, &pp, nullptr, x.data(), w.fvec.data(), &xtol,
                          &maxfev, &ml, &mu, &epsfcn, w.diag.data(), &mode, &factor, &nprint, &info,
                          &nfev, w.fjac.data(), &ldfjac, w.r.data(), &lr, w.qtf.data(), wa, wa + n,
                          wa + 2 * n, wa + 3 * n);
    // Our codes in HYBRD's numbering.
    info = info == 0 ? 1 : info == -6 ? 2 : -info;
  } else {
    hybrd_(MinpackEquations, &n, x.data(), w.fvec.data(), &xtol, &maxfev, &ml, &mu, &epsfcn,
           w.diag.data(), &mode, &factor, &nprint, &info, &nfev, w.fjac.data(), &ldfjac, w.r.data(),
           &lr, w.qtf.data(), wa, wa + n, wa + 2 * n, wa + 3 * n);
  }
  current = nullptr;
  TResult r;
  r.info = info;
  r.nfev = nfev;
  double s = 0.0;
  for (double f : w.fvec) s += f * f;
  r.fnorm = std::sqrt(s);
  return r;
}

std::map<qx_bench::TTableKey, TResult> results;

void BM_Solve(benchmark::State& state) {
  const int pi = static_cast<int>(state.range(0));
  const int fi = static_cast<int>(state.range(1));
  const auto kind = static_cast<TSolverKind>(state.range(2));
  const TMghProblem& p = qx_test::MghProblems()[pi];
  const std::vector<double> start = qx_test::MghStart(p, kFactors[fi]);
  TWork w(p.n);
  TResult r;
  for (auto _ : state) r = Solve(kind, p, start, w);
  state.counters["nfev"] = r.nfev;
  state.counters["info"] = r.info;
  state.counters["|F|"] = r.fnorm;
  char label[80];
  std::snprintf(label, sizeof label, "%s x%g %s", p.name, kFactors[fi],
                kSolverNames[static_cast<int>(kind)]);
  state.SetLabel(label);
  results[{pi, fi, static_cast<int>(kind)}] = r;
}

void Arguments(benchmark::internal::Benchmark* b) {
  qx_bench::AddTableArgs(b, static_cast<int>(qx_test::MghProblems().size()), 3, 2);
}

BENCHMARK(BM_Solve)->Apply(Arguments)->Unit(benchmark::kMicrosecond);

void PrintSummary(const qx_bench::TTimesReporter& rep) {
  std::printf("\n%-27s %5s %13s %13s %9s %9s %7s\n", "problem", "start", "nfev (ours)",
              "nfev (HYBRD)", "us (ours)", "us (HYBRD)", "ratio");
  double logSum = 0.0;
  int count = 0;
  const int problems = static_cast<int>(qx_test::MghProblems().size());
  for (int p = 0; p < problems; ++p) {
    for (int f = 0; f < 3; ++f) {
      const auto a = results.find({p, f, 0});
      const auto b = results.find({p, f, 1});
      if (a == results.end() || b == results.end()) continue;
      const double ta = qx_bench::TableCpu(rep, "BM_Solve", {p, f, 0});
      const double tb = qx_bench::TableCpu(rep, "BM_Solve", {p, f, 1});
      std::printf("%-27s %5g %9d (%d) %9d (%d) %9.2f %9.2f %7.2f\n", qx_test::MghProblems()[p].name,
                  kFactors[f], a->second.nfev, a->second.info, b->second.nfev, b->second.info, ta,
                  tb, ta / tb);
      char what[64];
      std::snprintf(what, sizeof what, "%s x%g", qx_test::MghProblems()[p].name, kFactors[f]);
      qx_bench::PrintRatio("hybrid_bench", what, "cpu_us", ta, "MINPACK HYBRD", tb);
      if (ta > 0.0 && tb > 0.0) {
        logSum += std::log(ta / tb);
        ++count;
      }
    }
  }
  if (count > 0)
    std::printf("\nTime ratio ours / HYBRD, geometric mean over %d runs: %.2f\n", count,
                std::exp(logSum / count));
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, PrintSummary); }
