// The stiff drivers of _mathqxs (slsoda: LSODA; auto_ode: Dormand-Prince 5(4) while nonstiff,
// LSODA while stiff; lsode_b: LSODE with BDF; sradau5: Radau IIA of order 5) against SUNDIALS
// CVODE (BDF with a dense direct solver and its difference-quotient Jacobian) on the stiff
// problems of the IVP test set (ROBER, HIRES, OREGO, VDPOL) and BRUSS with n = 100, at rtol 1e-4,
// 1e-6 and 1e-8, with the same right-hand sides, scalar tolerances and output points. Every
// solver stops exactly at each output point (the ODEPACK drivers by their TCRIT, sradau5 by its
// end point, CVODE by its stop time), as a model run would ask. For sradau5 the steps are the
// accepted steps and the Jacobians its difference Jacobians (the module is built into this
// program to read its counters).
// Each run reports steps, right-hand-side evaluations (Jacobian columns included), Jacobian
// evaluations, the largest relative error against the published reference and the time; a table
// with the ratios to CVODE follows the runs, and a ratio line (bench_util.h) for each of ours.
#include <benchmark/benchmark.h>
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include "integrators/ODE_slv/Stiff/stiff_qxs_impl.h"
#include "mathqxs.h"
#include "ode_test_problems.h"

namespace {

using qx_test::TOdeProblem;

// ---- Problems, output points and tolerances ----

struct TCase {
  const TOdeProblem* problem;
  double atolFactor;  // atol = rtol * atolFactor (ROBER: fixed 1e-14, see Atol)
  int outputs;        // equal pieces of [0, tend] (ROBER: the decades 1, 10, ..., 1e11)
};

const TCase kCases[] = {{&qx_test::kRober, 0.0, 12}, {&qx_test::kHires, 1.0, 10},
                        {&qx_test::kOrego, 1.0, 72}, {&qx_test::kVdpol, 1.0, 40},
                        {&qx_test::kBruss, 1.0, 10}};
constexpr int kProblemCount = 5;
constexpr double kTolerances[] = {1e-4, 1e-6, 1e-8};
constexpr int kToleranceCount = 3;
enum class TSolverKind { kSlsoda, kAutoOde, kLsodeB, kSradau5, kCvode };
constexpr const char* kSolverNames[] = {"slsoda", "auto_ode", "lsode_b", "sradau5", "CVODE BDF"};
constexpr int kSolvers = 5;
constexpr int kCvodeIndex = static_cast<int>(TSolverKind::kCvode);

double Atol(const TCase& c, double rtol) {
  return c.problem == &qx_test::kRober ? 1e-14 : rtol * c.atolFactor;
}

double Output(const TCase& c, int k) {
  const double tend = c.problem->tend;
  return c.problem == &qx_test::kRober ? tend / std::pow(10.0, c.outputs - k)
                                       : tend * k / c.outputs;
}

double MaxRelativeError(const TOdeProblem& p, const double* y) {
  double e = 0.0;
  for (std::size_t i = 0; i < p.reference.size(); ++i)
    e = std::max(e, std::abs(y[i] - p.reference[i]) / std::abs(p.reference[i]));  // none: 0
  return e;
}

struct TResult {
  bool ok = false;
  long steps = 0;
  long nfe = 0;
  long nje = 0;
  double error = 0.0;
};

// ---- Our drivers ----

// Callbacks of the current run: F counts its calls; G (counting runs only) counts steps and
// collects the Jacobian counts of auto_ode's LSODA stretches.
struct TCounters {
  const TOdeProblem* problem = nullptr;
  long calls = 0;
  long steps = 0;
  double lastOutput = NAN;
  const std::vector<int32_t>* iwork = nullptr;
  const std::vector<double>* rwork = nullptr;
  long finishedJacobians = 0;  // Jacobians of LSODA stretches that have ended
  double countedStretchEnd = NAN;
};
TCounters g_run;

void CountedRhs(const int32_t* n, const double* t, const double* y, double* dy, int32_t* status) {
  ++g_run.calls;
  g_run.problem->rhs(n, t, y, dy, status);
}

// Called after every accepted step; the explicit phase of auto_ode also calls it at the point
// where it starts, which is not a step. When that point is where an LSODA stretch has just
// ended (TN, RWORK(13)), the stretch's Jacobian count is still in IWORK(13).
void CountingOutput(const int32_t*, const double* t, const double*, int32_t*) {
  if (*t != g_run.lastOutput) ++g_run.steps;
  g_run.lastOutput = *t;
  const auto& iw = *g_run.iwork;
  const auto& rw = *g_run.rwork;
  if (iw[10] > 0 && *t == rw[12] && *t != g_run.countedStretchEnd) {
    g_run.finishedJacobians += iw[12];
    g_run.countedStretchEnd = *t;
  }
}

TResult RunOurs(TSolverKind kind, const TCase& c, double rtol, bool count) {
  const TOdeProblem& p = *c.problem;
  int32_t n = static_cast<int32_t>(p.y0.size());
  std::vector<double> y = p.y0;
  std::vector<double> rwork(n * n + 16 * n + 22);
  std::vector<int32_t> iwork(n + 20);
  const int32_t lrw = static_cast<int32_t>(rwork.size());
  const int32_t liw = static_cast<int32_t>(iwork.size());
  double t = 0.0, rt = rtol, at = Atol(c, rtol);
  int32_t state = 1, status = 0, method = 0, iout = count ? 1 : 0;
  g_run = TCounters{};
  g_run.problem = &p;
  g_run.iwork = &iwork;
  g_run.rwork = &rwork;
  auto driver = kind == TSolverKind::kSlsoda   ? DEBUG_ODE_mp_slsoda
                : kind == TSolverKind::kLsodeB ? LSODE_AB_QXS_mp_lsode_b
                                               : ODE_SLV_mp_auto_ode;
  TResult r;
  for (int k = 1; k <= c.outputs; ++k) {
    const double tout = Output(c, k);
    driver(CountedRhs, &n, y.data(), &t, &tout, &state, &rt, &at, &lrw, rwork.data(), &liw,
           iwork.data(), &iout, CountingOutput, &status, &method);
    if (status != 0) return r;
  }
  r.ok = t == p.tend;
  r.nfe = g_run.calls;
  if (kind != TSolverKind::kAutoOde) {
    r.steps = iwork[10];
    r.nje = iwork[12];
  } else {
    r.steps = g_run.steps;
    r.nje = g_run.finishedJacobians + (state == 20 ? iwork[12] : 0);
  }
  r.error = MaxRelativeError(p, y.data());
  return r;
}

TResult RunRadau(const TCase& c, double rtol) {
  const TOdeProblem& p = *c.problem;
  int32_t n = static_cast<int32_t>(p.y0.size());
  std::vector<double> y = p.y0;
  std::vector<double> work(4 * n * n + 8 * n + 7);
  std::vector<int32_t> iwork(3 * n + 7);
  const int32_t lwork = static_cast<int32_t>(work.size());
  const int32_t liwork = static_cast<int32_t>(iwork.size());
  double t = 0.0;
  const double rt = rtol;
  const double at = Atol(c, rtol);
  int32_t state = 1, status = 0;
  const int32_t iout = 0;
  g_run = TCounters{};
  g_run.problem = &p;
  TResult r;
  for (int k = 1; k <= c.outputs; ++k) {
    const double tout = Output(c, k);
    STIFF_QXS_mp_sradau5(CountedRhs, &n, y.data(), &t, &tout, &state, &rt, &at, &lwork,
                         work.data(), &liwork, iwork.data(), &iout, nullptr, &status);
    if (status != 0) return r;
  }
  const mathqxs::radau::TRadauCounters& k = mathqxs::radau::radau_counters;
  r.ok = t == p.tend;
  r.nfe = g_run.calls;
  r.steps = static_cast<long>(k.naccpt);
  r.nje = static_cast<long>(k.njac);
  r.error = MaxRelativeError(p, y.data());
  return r;
}

// ---- CVODE ----

int CvodeRhs(realtype t, N_Vector y, N_Vector ydot, void*) {
  const int32_t n = static_cast<int32_t>(N_VGetLength(y));
  int32_t status = 0;
  const double tt = t;
  CountedRhs(&n, &tt, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot), &status);
  return 0;
}

// One CVODE integrator per benchmark with its defaults (BDF up to order 5, dense direct solver,
// difference-quotient Jacobian) except the tolerances and the step limit; every run
// re-initialises it.
class TCvode {
 public:
  TCvode(const TCase& c, double rtol) : c_(c) {
    const int n = static_cast<int>(c.problem->y0.size());
    SUNContext_Create(nullptr, &ctx_);
    y_ = N_VNew_Serial(n, ctx_);
    Load();
    mem_ = CVodeCreate(CV_BDF, ctx_);
    CVodeInit(mem_, CvodeRhs, 0.0, y_);
    CVodeSStolerances(mem_, rtol, Atol(c, rtol));
    a_ = SUNDenseMatrix(n, n, ctx_);
    ls_ = SUNLinSol_Dense(y_, a_, ctx_);
    CVodeSetLinearSolver(mem_, ls_, a_);
    CVodeSetMaxNumSteps(mem_, 1000000);
  }
  ~TCvode() {
    CVodeFree(&mem_);
    SUNLinSolFree(ls_);
    SUNMatDestroy(a_);
    N_VDestroy(y_);
    SUNContext_Free(&ctx_);
  }
  TCvode(const TCvode&) = delete;
  TCvode& operator=(const TCvode&) = delete;

  TResult Run() {
    g_run = TCounters{};
    g_run.problem = c_.problem;
    Load();
    CVodeReInit(mem_, 0.0, y_);
    TResult r;
    realtype t = 0.0;
    for (int k = 1; k <= c_.outputs; ++k) {
      const double tout = Output(c_, k);
      CVodeSetStopTime(mem_, tout);
      if (CVode(mem_, tout, y_, &t, CV_NORMAL) < 0) return r;
    }
    long nst = 0, nje = 0;
    CVodeGetNumSteps(mem_, &nst);
    CVodeGetNumJacEvals(mem_, &nje);
    r.ok = t == c_.problem->tend;
    r.steps = nst;
    r.nje = nje;
    r.nfe = g_run.calls;
    r.error = MaxRelativeError(*c_.problem, N_VGetArrayPointer(y_));
    return r;
  }

 private:
  void Load() {
    for (std::size_t i = 0; i < c_.problem->y0.size(); ++i) NV_Ith_S(y_, i) = c_.problem->y0[i];
  }

  const TCase& c_;
  SUNContext ctx_ = nullptr;
  N_Vector y_ = nullptr;
  void* mem_ = nullptr;
  SUNMatrix a_ = nullptr;
  SUNLinearSolver ls_ = nullptr;
};

// ---- Benchmarks ----

std::map<qx_bench::TTableKey, TResult> results;

void BM_Integrate(benchmark::State& state) {
  const int ci = static_cast<int>(state.range(0));
  const int ti = static_cast<int>(state.range(1));
  const auto kind = static_cast<TSolverKind>(state.range(2));
  const TCase& c = kCases[ci];
  const double rtol = kTolerances[ti];
  TResult r;
  if (kind == TSolverKind::kCvode) {
    TCvode cvode(c, rtol);
    for (auto _ : state) r = cvode.Run();
  } else if (kind == TSolverKind::kSradau5) {
    for (auto _ : state) r = RunRadau(c, rtol);
  } else {
    for (auto _ : state) r = RunOurs(kind, c, rtol, false);
    const TResult counted = RunOurs(kind, c, rtol, true);
    r.steps = counted.steps;
    r.nje = counted.nje;
  }
  if (!r.ok) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(r.steps);
  state.counters["nfe"] = static_cast<double>(r.nfe);
  state.counters["nje"] = static_cast<double>(r.nje);
  state.counters["error"] = r.error;
  char label[80];
  std::snprintf(label, sizeof label, "%s rtol %.0e %s", std::string(c.problem->name).c_str(), rtol,
                kSolverNames[static_cast<int>(kind)]);
  state.SetLabel(label);
  results[{ci, ti, static_cast<int>(kind)}] = r;
}

void Arguments(benchmark::internal::Benchmark* b) {
  qx_bench::AddTableArgs(b, kProblemCount, kToleranceCount, kSolvers);
}

BENCHMARK(BM_Integrate)->Apply(Arguments)->Unit(benchmark::kMicrosecond);

// ---- Summary ----

void PrintSummary(const qx_bench::TTimesReporter& rep) {
  std::printf("\n%-7s %-6s %-10s %7s %8s %6s %10s %11s\n", "problem", "rtol", "solver", "steps",
              "nfe", "nje", "error", "time (us)");
  for (int c = 0; c < kProblemCount; ++c) {
    for (int t = 0; t < kToleranceCount; ++t) {
      for (int s = 0; s < kSolvers; ++s) {
        const auto it = results.find({c, t, s});
        if (it == results.end()) continue;
        const TResult& r = it->second;
        std::printf("%-7s %-6.0e %-10s %7ld %8ld %6ld %10.2e %11.1f%s\n",
                    std::string(kCases[c].problem->name).c_str(), kTolerances[t], kSolverNames[s],
                    r.steps, r.nfe, r.nje, r.error,
                    qx_bench::TableCpu(rep, "BM_Integrate", {c, t, s}), r.ok ? "" : "  FAILED");
      }
    }
  }
  std::printf("\nRatios to CVODE: steps, evaluations, Jacobians, time, error\n");
  for (int c = 0; c < kProblemCount; ++c) {
    for (int t = 0; t < kToleranceCount; ++t) {
      const auto cv = results.find({c, t, kCvodeIndex});
      if (cv == results.end()) continue;
      for (int s = 0; s < kCvodeIndex; ++s) {
        const auto ours = results.find({c, t, s});
        if (ours == results.end()) continue;
        const TResult& a = ours->second;
        const TResult& b = cv->second;
        std::printf(
            "%-7s %-6.0e %-10s steps %5.2f  nfe %5.2f  nje %5.2f  time %5.2f  error %7.2f\n",
            std::string(kCases[c].problem->name).c_str(), kTolerances[t], kSolverNames[s],
            double(a.steps) / b.steps, double(a.nfe) / b.nfe, double(a.nje) / b.nje,
            qx_bench::TableCpu(rep, "BM_Integrate", {c, t, s}) /
                qx_bench::TableCpu(rep, "BM_Integrate", {c, t, kCvodeIndex}),
            a.error / b.error);
      }
    }
  }
  for (int c = 0; c < kProblemCount; ++c) {
    for (int t = 0; t < kToleranceCount; ++t) {
      const double theirs = qx_bench::TableCpu(rep, "BM_Integrate", {c, t, kCvodeIndex});
      for (int s = 0; s < kCvodeIndex; ++s) {
        const double ours = qx_bench::TableCpu(rep, "BM_Integrate", {c, t, s});
        if (std::isnan(theirs)) continue;
        char what[80];
        std::snprintf(what, sizeof what, "%s %s %.0e", kSolverNames[s],
                      std::string(kCases[c].problem->name).c_str(), kTolerances[t]);
        if (std::isnan(ours)) {
          qx_bench::PrintFailed("lsoda_bench", what, "cpu_us", "CVODE", theirs);
        } else {
          qx_bench::PrintRatio("lsoda_bench", what, "cpu_us", ours, "CVODE", theirs);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, PrintSummary); }
