// The explicit Runge-Kutta integrators of _mathqxs (rk45_p: Dormand-Prince 5(4); rk853_p:
// Dormand-Prince 8(5,3)) against SUNDIALS ARKODE's explicit stepper (ERKStep) with the same
// Dormand-Prince 5(4) table and with the Fehlberg 8(7) table (its only eighth-order one), on
// the same non-stiff problems, right-hand sides and scalar tolerances. Each run reports accepted
// steps, step attempts, right-hand-side evaluations, the end error against the exact solution
// and the time; a table with the ratios follows the runs, and the evaluation counts of the
// published DOPRI5 and DOP853 codes (fixture files of the tests) are set beside ours where a
// fixture holds the same run. Our integrators allocate their work at every call, as they must;
// ARKODE's stepper is created once per benchmark and re-initialised for every run.
#include <arkode/arkode_erkstep.h>
#include <benchmark/benchmark.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "bench_util.h"
#include "mathqxs.h"
#include "ode_test_problems.h"

namespace {

// ---- Problems: the same right-hand side for every solver ----

struct TProblem {
  const char* name;
  int32_t n;
  void (*rhs)(double t, const double* y, double* dy);
  std::vector<double> y0;
  double tout;
  std::vector<double> exact;  // y(tout)
};

// Arenstorf's orbit over one period: back at its start.
void Arenstorf(double t, const double* y, double* dy) {
  qx_test::ArenstorfRhs(nullptr, &t, y, dy, nullptr);
}

// Kepler's problem with eccentricity 0.6 over three periods of 2 pi: back at its start.
void Kepler(double, const double* y, double* dy) {
  const double r2 = y[0] * y[0] + y[1] * y[1];
  const double r3 = r2 * std::sqrt(r2);
  dy[0] = y[2];
  dy[1] = y[3];
  dy[2] = -y[0] / r3;
  dy[3] = -y[1] / r3;
}

// Fifty harmonic oscillators q'' = -w_k^2 q with w_k = 1 + k / 50 (n = 100); exact solution
// q_k = cos(w_k t), p_k = -w_k sin(w_k t).
constexpr int kOscillators = 50;
double Omega(int k) { return 1.0 + k / 50.0; }

void Oscillators(double, const double* y, double* dy) {
  for (int k = 0; k < kOscillators; ++k) {
    const double w = Omega(k);
    dy[2 * k] = y[2 * k + 1];
    dy[2 * k + 1] = -w * w * y[2 * k];
  }
}

std::vector<TProblem> Problems() {
  const double e = 0.6;
  const std::vector<double> kepler0{1.0 - e, 0.0, 0.0, std::sqrt((1.0 + e) / (1.0 - e))};
  const double tOsc = 10.0;
  std::vector<double> osc0(2 * kOscillators), oscEnd(2 * kOscillators);
  for (int k = 0; k < kOscillators; ++k) {
    const double w = Omega(k);
    osc0[2 * k] = 1.0;
    osc0[2 * k + 1] = 0.0;
    oscEnd[2 * k] = std::cos(w * tOsc);
    oscEnd[2 * k + 1] = -w * std::sin(w * tOsc);
  }
  const std::vector<double>& arenstorf0 = qx_test::kArenstorf.y0;
  return {
      {"arenstorf", 4, Arenstorf, arenstorf0, qx_test::kArenstorfPeriod, arenstorf0},
      {"kepler", 4, Kepler, kepler0, 6.0 * std::numbers::pi, kepler0},
      {"oscillators", 2 * kOscillators, Oscillators, osc0, tOsc, oscEnd},
  };
}

const std::vector<TProblem>& AllProblems() {
  static const std::vector<TProblem> problems = Problems();
  return problems;
}

const double kTolerances[] = {1e-6, 1e-9, 1e-12};

// ---- Solvers ----

enum class TSolver { Rk45, Rk853, ArkDp5, ArkFehlberg8 };
const char* const kSolverNames[] = {"rk45_p", "rk853_p", "ARKODE DP5", "ARKODE Fehlberg8"};

struct TResult {
  long steps = 0;     // accepted steps
  long attempts = 0;  // step attempts
  long nfe = 0;       // right-hand-side evaluations
  double error = 0;   // max-norm error at tout
  bool ok = false;
};

const TProblem* currentProblem = nullptr;
long evaluations = 0;
long accepted = 0;

void OurRhs(const int32_t*, const double* t, const double* y, double* dy, int32_t*) {
  ++evaluations;
  currentProblem->rhs(*t, y, dy);
}

void CountSteps(const int32_t*, const double*, const double*, int32_t*) { ++accepted; }

int ArkRhs(realtype t, N_Vector y, N_Vector ydot, void*) {
  ++evaluations;
  currentProblem->rhs(t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  return 0;
}

double MaxError(const TProblem& p, const double* y) {
  double err = 0;
  for (int i = 0; i < p.n; ++i) err = std::max(err, std::abs(y[i] - p.exact[i]));
  return err;
}

TResult RunOurs(TSolver solver, const TProblem& p, double tol, std::vector<double>& y) {
  currentProblem = &p;
  evaluations = accepted = 0;
  y = p.y0;
  double t = 0, tout = p.tout, hmax = p.tout, h = 0, rtol = tol, atol = tol;
  const int32_t iout = 1;
  int32_t status = -99;
  if (solver == TSolver::Rk45) {
    NONSTIFF_QXS_mp_rk45_p(&p.n, OurRhs, &t, y.data(), &tout, &hmax, &h, &rtol, &atol, CountSteps,
                           &iout, &status);
  } else {
    NONSTIFF_QXS_mp_rk853_p(&p.n, OurRhs, &t, y.data(), &tout, &hmax, &h, &rtol, &atol, CountSteps,
                            &iout, &status);
  }
  TResult r;
  r.ok = status == 0;
  r.steps = accepted - 1;  // the first output is the start point
  r.nfe = evaluations;
  // rk45_p: 6 per attempt; rk853_p: 11 per attempt and 1 per accepted step; 2 at the start.
  r.attempts = solver == TSolver::Rk45 ? (r.nfe - 2) / 6 : (r.nfe - 2 - r.steps) / 11;
  r.error = MaxError(p, y.data());
  return r;
}

// One ARKODE stepper per benchmark: its defaults except the table, the tolerances and the step
// limit; every run re-initialises it and stops at tout (so that both land on tout exactly).
class TArkode {
 public:
  TArkode(TSolver solver, const TProblem& p, double tol) : p_(p) {
    SUNContext_Create(nullptr, &ctx_);
    y_ = N_VNew_Serial(p.n, ctx_);
    Load();
    mem_ = ERKStepCreate(ArkRhs, 0.0, y_, ctx_);
    ERKStepSStolerances(mem_, tol, tol);
    ERKStepSetTableNum(
        mem_, solver == TSolver::ArkDp5 ? ARKODE_DORMAND_PRINCE_7_4_5 : ARKODE_FEHLBERG_13_7_8);
    ERKStepSetMaxNumSteps(mem_, 1000000);
  }
  ~TArkode() {
    ERKStepFree(&mem_);
    N_VDestroy(y_);
    SUNContext_Free(&ctx_);
  }
  TArkode(const TArkode&) = delete;
  TArkode& operator=(const TArkode&) = delete;

  TResult Run() {
    currentProblem = &p_;
    evaluations = 0;
    Load();
    ERKStepReInit(mem_, ArkRhs, 0.0, y_);
    ERKStepSetStopTime(mem_, p_.tout);
    realtype t = 0;
    const int flag = ERKStepEvolve(mem_, p_.tout, y_, &t, ARK_NORMAL);
    long nst = 0, attempts = 0;
    ERKStepGetNumSteps(mem_, &nst);
    ERKStepGetNumStepAttempts(mem_, &attempts);
    TResult r;
    r.ok = flag >= 0 && t == p_.tout;
    r.steps = nst;
    r.attempts = attempts;
    r.nfe = evaluations;
    r.error = MaxError(p_, N_VGetArrayPointer(y_));
    return r;
  }

 private:
  void Load() {
    for (int i = 0; i < p_.n; ++i) NV_Ith_S(y_, i) = p_.y0[i];
  }

  const TProblem& p_;
  SUNContext ctx_ = nullptr;
  N_Vector y_ = nullptr;
  void* mem_ = nullptr;
};

// ---- Benchmarks ----

std::map<qx_bench::TTableKey, TResult> results;

void BM_Integrate(benchmark::State& state) {
  const int pi = static_cast<int>(state.range(0));
  const int ti = static_cast<int>(state.range(1));
  const auto solver = static_cast<TSolver>(state.range(2));
  const TProblem& p = AllProblems()[pi];
  const double tol = kTolerances[ti];
  std::vector<double> y;
  TResult r;
  if (solver == TSolver::Rk45 || solver == TSolver::Rk853) {
    for (auto _ : state) r = RunOurs(solver, p, tol, y);
  } else {
    TArkode arkode(solver, p, tol);
    for (auto _ : state) r = arkode.Run();
  }
  if (!r.ok) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(r.steps);
  state.counters["nfe"] = static_cast<double>(r.nfe);
  state.counters["error"] = r.error;
  char label[80];
  std::snprintf(label, sizeof label, "%s tol %.0e %s", p.name, tol,
                kSolverNames[static_cast<int>(solver)]);
  state.SetLabel(label);
  results[{pi, ti, static_cast<int>(solver)}] = r;
}

void Arguments(benchmark::internal::Benchmark* b) { qx_bench::AddTableArgs(b, 3, 3, 4); }

BENCHMARK(BM_Integrate)->Apply(Arguments)->Unit(benchmark::kMicrosecond);

// ---- Summary ----

// The evaluation count of the published code for the same run, from the tests' fixture files
// (Arenstorf at 1e-6 and 1e-9 only); -1 when there is none.
long PublishedEvaluations(TSolver solver, int problem, int tol) {
  if (problem != 0 || tol > 1) return -1;
  const std::string file = std::string(QX_RK_FIXTURES) + "/" +
                           (solver == TSolver::Rk45 ? "dopri5" : "dop853") + "_arenstorf_" +
                           (tol == 0 ? "1e-6" : "1e-9") + ".txt";
  std::ifstream in(file);
  std::string key;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("nfcn ", 0) == 0) return std::stol(line.substr(5));
  }
  return -1;
}

void PrintSummary(const qx_bench::TTimesReporter& rep) {
  std::printf("\n%-12s %-6s %-15s %8s %8s %9s %10s %11s %9s %9s\n", "problem", "tol", "solver",
              "steps", "attempts", "nfe", "error", "time (us)", "us/nfe", "published");
  for (int p = 0; p < 3; ++p) {
    for (int t = 0; t < 3; ++t) {
      for (int s = 0; s < 4; ++s) {
        const auto it = results.find({p, t, s});
        if (it == results.end()) continue;
        const TResult& r = it->second;
        const double us = qx_bench::TableCpu(rep, "BM_Integrate", {p, t, s});
        const long published = s < 2 ? PublishedEvaluations(static_cast<TSolver>(s), p, t) : -1;
        char pub[32] = "";
        if (published >= 0) {
          std::snprintf(pub, sizeof pub, "%ld %s", published, published == r.nfe ? "=" : "!=");
        }
        std::printf("%-12s %-6.0e %-15s %8ld %8ld %9ld %10.2e %11.1f %9.4f %9s\n",
                    AllProblems()[p].name, kTolerances[t], kSolverNames[s], r.steps, r.attempts,
                    r.nfe, r.error, us, us / r.nfe, pub);
      }
    }
  }
  std::printf("\nRatios ours / ARKODE (same order): nfe, time, time per evaluation, error\n");
  for (int p = 0; p < 3; ++p) {
    for (int t = 0; t < 3; ++t) {
      for (int pair = 0; pair < 2; ++pair) {
        const auto ours = results.find({p, t, pair});
        const auto ark = results.find({p, t, pair + 2});
        if (ours == results.end() || ark == results.end()) continue;
        const double tOurs = qx_bench::TableCpu(rep, "BM_Integrate", {p, t, pair}),
                     tArk = qx_bench::TableCpu(rep, "BM_Integrate", {p, t, pair + 2});
        std::printf("%-12s %-6.0e %-26s nfe %5.2f  time %5.2f  per-eval %5.2f  error %8.2e\n",
                    AllProblems()[p].name, kTolerances[t],
                    pair == 0 ? "rk45_p / ARKODE DP5" : "rk853_p / ARKODE Fehlberg8",
                    double(ours->second.nfe) / ark->second.nfe, tOurs / tArk,
                    (tOurs / ours->second.nfe) / (tArk / ark->second.nfe),
                    ours->second.error / ark->second.error);
        char what[64];
        std::snprintf(what, sizeof what, "%s %s %.0e", pair == 0 ? "rk45_p" : "rk853_p",
                      AllProblems()[p].name, kTolerances[t]);
        qx_bench::PrintRatio("rk_explicit_bench", what, "cpu_us", tOurs,
                             pair == 0 ? "ARKODE DP5" : "ARKODE Fehlberg8", tArk);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, PrintSummary); }
