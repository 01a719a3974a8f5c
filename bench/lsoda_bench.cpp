// The stiff drivers of _mathqxs (slsoda: LSODA; auto_ode: Dormand-Prince 5(4) while nonstiff,
// LSODA while stiff; lsode_b: LSODE with BDF; sradau5: Radau IIA of order 5) against SUNDIALS
// CVODE (BDF with its difference-quotient Jacobian) on the stiff problems of the IVP test set
// (ROBER, HIRES, OREGO, VDPOL, and E5 from 0 to 1e13 in one call) and BRUSS with n = 100 in both orderings of its unknowns
// (interleaved u1, v1, u2, ...: a band of width 2 either side, which sradau5 finds and uses, so
// CVODE gets its band solver with the same width against sradau5; slsoda, auto_ode and lsode_b
// offer no band (their callers cannot ask for one), so against them CVODE keeps its dense solver
// on this ordering too; and u1..uN, v1..vN: a full matrix for all),
// at rtol 1e-4, 1e-6 and 1e-8, with the same right-hand sides, scalar tolerances and output
// points. Every solver stops exactly at each output point, as a model run would ask.
//
// Fair rows:
// - every problem has a reference at its end (the published one, or for BRUSS one computed here
//   by sradau5 at rtol = atol = 1e-13 and checked against CVODE at 1e-12), and every run's error
//   is its largest relative error against it (E5: the relative error of y2 + y3, the part of
//   its solution that the reference knows: y1 and y4 are below 1e-100 at the end, and how
//   y2 + y3 splits is known to about 1e-25 only, with atol 1.7e-24);
// - the runs of a row (ours and CVODE's) are interleaved, alternating their order from one
//   repetition to the next, and each time is the median CPU time of the repetitions;
// - CVODE is also run over a ladder of tolerances (1e-3 .. 1e-11), and each of our runs is
//   compared with CVODE's time at the same error (log-log interpolation on the ladder; beyond
//   its ends the nearest end, which favours CVODE);
// - ours are driven as the model run-time drives them: after -3 (the step limit of a call) they
//   go on from the last point with a fresh start, and the row says so;
// - a run of ours that fails is reported as failed, and bench.sh counts it as the worst row.
// One ratio line per run of ours: <solver> <problem> <rtol> with both errors, our CPU time
// against CVODE's at the same error.
//
// Before the times, a table of evaluations of f (which no load moves): ROBER, HIRES, OREGO and
// VDPOL at rtol 1e-6 .. 1e-12, each run of ours against CVODE's evaluations at the same error (on
// a ladder of CVODE runs), one ratio line (measure nfe) per run.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_band.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "mathqxs.h"
#include "ode_test_problems.h"

namespace {

using qx_test::TOdeProblem;

// ---- Problems ----

// BRUSS with the unknowns u1..uN, v1..vN: the same system as kBruss, reordered.
void BrussBlockedRhs(const int32_t* n, const double* t, const double* y, double* f,
                     int32_t* status) {
  const int32_t grid = *n / 2;
  std::vector<double> yi(*n), fi(*n);
  for (int32_t i = 0; i < grid; ++i) {
    yi[2 * i] = y[i];
    yi[2 * i + 1] = y[grid + i];
  }
  qx_test::BrussRhs(n, t, yi.data(), fi.data(), status);
  for (int32_t i = 0; i < grid; ++i) {
    f[i] = fi[2 * i];
    f[grid + i] = fi[2 * i + 1];
  }
}

std::vector<double> Blocked(const std::vector<double>& interleaved) {
  const std::size_t grid = interleaved.size() / 2;
  std::vector<double> b(interleaved.size());
  for (std::size_t i = 0; i < grid; ++i) {
    b[i] = interleaved[2 * i];
    b[grid + i] = interleaved[2 * i + 1];
  }
  return b;
}

struct TCase {
  std::string name;
  TOdeProblem problem;  // the reference is filled in for BRUSS
  double atolFactor;    // atol = rtol * atolFactor (ROBER: fixed 1e-14, E5 1.7e-24, see Atol)
  int outputs;          // equal pieces of [0, tend] (ROBER: the decades 1, 10, ..., 1e11)
  int band;             // half-width of the band sradau5 finds, given to CVODE against it
                        // (-1: dense); the other solvers are always compared with dense CVODE
};

std::vector<TCase> cases = {
    {"rober", qx_test::kRober, 0.0, 12, -1},
    {"e5", qx_test::kE5, 0.0, 1, -1},
    {"hires", qx_test::kHires, 1.0, 10, -1},
    {"orego", qx_test::kOrego, 1.0, 72, -1},
    {"vdpol", qx_test::kVdpol, 1.0, 40, -1},
    {"bruss-interleaved", qx_test::kBruss, 1.0, 10, 2},
    {"bruss-blocked",
     TOdeProblem{"bruss-blocked", BrussBlockedRhs, Blocked(qx_test::kBruss.y0), 10.0, {}}, 1.0,
     10, -1},
};
constexpr double kTolerances[] = {1e-4, 1e-6, 1e-8};
enum class TSolverKind { kSlsoda, kAutoOde, kLsodeB, kSradau5, kCvode };
constexpr const char* kSolverNames[] = {"slsoda", "auto_ode", "lsode_b", "sradau5", "CVODE"};
constexpr int kOurSolvers = 4;

bool IsRober(const TCase& c) { return c.name == "rober"; }
bool IsE5(const TCase& c) { return c.name == "e5"; }

double Atol(const TCase& c, double rtol) {
  return IsRober(c) ? 1e-14 : IsE5(c) ? 1.7e-24 : rtol * c.atolFactor;
}

double Output(const TCase& c, int k) {
  const double tend = c.problem.tend;
  return IsRober(c) ? tend / std::pow(10.0, c.outputs - k) : tend * k / c.outputs;
}

double MaxRelativeError(const std::vector<double>& ref, const double* y) {
  double e = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i)
    e = std::max(e, std::abs(y[i] - ref[i]) / std::abs(ref[i]));
  return e;
}

struct TResult {
  bool ok = false;
  long restarts = 0;  // fresh starts after the step limit (-3)
  long nfe = 0;
  double error = NAN;
  std::vector<double> y;
};

// ---- Runs ----

const TOdeProblem* g_problem = nullptr;
long g_calls = 0;

void CountedRhs(const int32_t* n, const double* t, const double* y, double* dy, int32_t* status) {
  ++g_calls;
  g_problem->rhs(n, t, y, dy, status);
}

TResult Finish(const TCase& c, bool ok, double t, const double* y) {
  TResult r;
  r.ok = ok && t == c.problem.tend;
  r.nfe = g_calls;
  r.y.assign(y, y + c.problem.y0.size());
  if (r.ok && IsE5(c)) {
    const std::vector<double>& ref = c.problem.reference;
    r.error = std::abs((y[1] + y[2]) - (ref[1] + ref[2])) / (ref[1] + ref[2]);
  } else if (r.ok && !c.problem.reference.empty()) {
    r.error = MaxRelativeError(c.problem.reference, y);
  }
  return r;
}

TResult RunOde(TSolverKind kind, const TCase& c, double rtol, double atol) {
  const TOdeProblem& p = c.problem;
  int32_t n = static_cast<int32_t>(p.y0.size());
  std::vector<double> y = p.y0;
  std::vector<double> rwork(n * n + 16 * n + 22);
  std::vector<int32_t> iwork(n + 20);
  const int32_t lrw = static_cast<int32_t>(rwork.size());
  const int32_t liw = static_cast<int32_t>(iwork.size());
  double t = 0.0, rt = rtol, at = atol;
  int32_t state = 1, status = 0, method = 0;
  const int32_t iout = 0;
  g_problem = &p;
  g_calls = 0;
  auto driver = kind == TSolverKind::kSlsoda   ? DEBUG_ODE_mp_slsoda
                : kind == TSolverKind::kLsodeB ? LSODE_AB_QXS_mp_lsode_b
                                               : ODE_SLV_mp_auto_ode;
  long restarts = 0;
  for (int k = 1; k <= c.outputs; ++k) {
    const double tout = Output(c, k);
    for (;;) {
      const double t0 = t;
      driver(CountedRhs, &n, y.data(), &t, &tout, &state, &rt, &at, &lrw, rwork.data(), &liw,
             iwork.data(), &iout, nullptr, &status, &method);
      // The step limit of a call (-3, which asks for a restart): a caller (the model run-time)
      // goes on from the last point reached with a fresh start, as long as the run advances.
      if (status == -3 && t > t0 && restarts < 100) {
        ++restarts;
        state = 1;
        continue;
      }
      break;
    }
    if (status != 0) return Finish(c, false, t, y.data());
  }
  TResult r = Finish(c, true, t, y.data());
  r.restarts = restarts;
  return r;
}

TResult RunRadau(const TCase& c, double rtol, double atol) {
  const TOdeProblem& p = c.problem;
  int32_t n = static_cast<int32_t>(p.y0.size());
  std::vector<double> y = p.y0;
  std::vector<double> work(4 * n * n + 8 * n + 7);
  std::vector<int32_t> iwork(3 * n + 7);
  const int32_t lwork = static_cast<int32_t>(work.size());
  const int32_t liwork = static_cast<int32_t>(iwork.size());
  double t = 0.0;
  int32_t state = 1, status = 0;
  const int32_t iout = 0;
  g_problem = &p;
  g_calls = 0;
  for (int k = 1; k <= c.outputs; ++k) {
    const double tout = Output(c, k);
    STIFF_QXS_mp_sradau5(CountedRhs, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lwork,
                         work.data(), &liwork, iwork.data(), &iout, nullptr, &status);
    if (status != 0) return Finish(c, false, t, y.data());
  }
  return Finish(c, true, t, y.data());
}

int CvodeRhs(realtype t, N_Vector y, N_Vector ydot, void*) {
  const int32_t n = static_cast<int32_t>(N_VGetLength(y));
  int32_t status = 0;
  const double tt = t;
  CountedRhs(&n, &tt, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot), &status);
  return 0;
}

// CVODE with its defaults (BDF up to order 5, difference-quotient Jacobian) and a dense direct
// solver, or a band one of half-width band >= 0. One integrator per case and structure, made once
// and re-initialised for every run (tolerances included), so that its set-up is not counted
// against it.
class TCvode {
 public:
  TCvode(const TCase& c, int band) : c_(c) {
    const int n = static_cast<int>(c.problem.y0.size());
    SUNContext_Create(nullptr, &ctx_);
    y_ = N_VNew_Serial(n, ctx_);
    Load();
    mem_ = CVodeCreate(CV_BDF, ctx_);
    CVodeInit(mem_, CvodeRhs, 0.0, y_);
    CVodeSStolerances(mem_, 1e-6, 1e-6);
    a_ = band >= 0 ? SUNBandMatrix(n, band, band, ctx_) : SUNDenseMatrix(n, n, ctx_);
    ls_ = band >= 0 ? SUNLinSol_Band(y_, a_, ctx_) : SUNLinSol_Dense(y_, a_, ctx_);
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

  TResult Run(double rtol, double atol) {
    g_problem = &c_.problem;
    g_calls = 0;
    Load();
    CVodeReInit(mem_, 0.0, y_);
    CVodeSStolerances(mem_, rtol, atol);
    realtype t = 0.0;
    bool ok = true;
    for (int k = 1; k <= c_.outputs && ok; ++k) {
      const double tout = Output(c_, k);
      CVodeSetStopTime(mem_, tout);
      ok = CVode(mem_, tout, y_, &t, CV_NORMAL) >= 0;
    }
    return Finish(c_, ok, t, N_VGetArrayPointer(y_));
  }

 private:
  void Load() {
    for (std::size_t i = 0; i < c_.problem.y0.size(); ++i) NV_Ith_S(y_, i) = c_.problem.y0[i];
  }

  const TCase& c_;
  SUNContext ctx_ = nullptr;
  N_Vector y_ = nullptr;
  void* mem_ = nullptr;
  SUNMatrix a_ = nullptr;
  SUNLinearSolver ls_ = nullptr;
};

TResult RunCvode(const TCase& c, double rtol, double atol, int band) {
  struct TMade {
    const TCase* c;
    int band;
    std::unique_ptr<TCvode> cvode;
  };
  static std::vector<TMade> made;  // one per case and structure
  for (const TMade& m : made)
    if (m.c == &c && m.band == band) return m.cvode->Run(rtol, atol);
  made.push_back({&c, band, std::make_unique<TCvode>(c, band)});
  return made.back().cvode->Run(rtol, atol);
}

// The band CVODE gets when it is compared with `kind` on case c.
int CvodeBand(const TCase& c, TSolverKind kind) {
  return kind == TSolverKind::kSradau5 ? c.band : -1;
}

// One run of ours, or of CVODE with the band given (-1: dense).
TResult Run(TSolverKind kind, const TCase& c, double rtol, int cvodeBand = -1) {
  const double atol = Atol(c, rtol);
  switch (kind) {
    case TSolverKind::kSradau5:
      return RunRadau(c, rtol, atol);
    case TSolverKind::kCvode:
      return RunCvode(c, rtol, atol, cvodeBand);
    default:
      return RunOde(kind, c, rtol, atol);
  }
}

// ---- References for BRUSS ----

void ComputeReferences() {
  for (TCase& c : cases) {
    if (!c.problem.reference.empty()) continue;
    const TResult r = RunRadau(c, 1e-13, 1e-13);
    const TResult check = RunCvode(c, 1e-12, 1e-12, -1);
    c.problem.reference = r.y;
    std::printf("reference of %s: sradau5 at 1e-13 %s; CVODE at 1e-12 differs by %.2e "
                "(largest relative difference)\n",
                c.name.c_str(), r.ok ? "reached the end" : "FAILED",
                r.ok && check.ok ? MaxRelativeError(r.y, check.y.data()) : NAN);
  }
}

// ---- Evaluations at the same accuracy ----

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg gives it ("?" without).
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "?";
  return one + " " + five + " " + fifteen;
}

// ROBER, HIRES, OREGO and VDPOL at rtol 1e-6 .. 1e-12: each solver of ours against CVODE (dense)
// in evaluations of f, which no load moves. Per run: our evaluations and error, and CVODE's
// evaluations at that error by log-log interpolation on its ladder (rtol 1e-3 .. 1e-13 in half
// decades; beyond its ends the nearest end, which favours CVODE). ROBER takes atol = 1e-6 rtol
// here: with a fixed atol its error at the end (y2 is 8e-14 there) stops falling with rtol, and
// every solver's error meets the same floor.
constexpr double kEvalTolerances[] = {1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};

double EvalAtol(const TCase& c, double rtol) { return IsRober(c) ? 1e-6 * rtol : Atol(c, rtol); }

void EvaluationTable() {
  std::printf("\nEvaluations of f at the same accuracy (load %s)\n", LoadAverage().c_str());
  std::printf("%-7s %-6s %-9s %9s %10s %11s %7s\n", "problem", "rtol", "solver", "nfe", "error",
              "CVODE nfe", "ratio");
  for (const TCase& c : cases) {
    if (c.name != "rober" && c.name != "hires" && c.name != "orego" && c.name != "vdpol") continue;
    std::vector<std::pair<double, double>> ladder;  // (error, evaluations)
    for (int k = 6; k <= 26; ++k) {
      const double rtol = std::pow(10.0, -0.5 * k);
      const TResult r = RunCvode(c, rtol, EvalAtol(c, rtol), -1);
      if (r.ok) ladder.emplace_back(r.error, static_cast<double>(r.nfe));
    }
    for (const double rtol : kEvalTolerances) {
      const double atol = EvalAtol(c, rtol);
      for (int s = 0; s < kOurSolvers; ++s) {
        const auto kind = static_cast<TSolverKind>(s);
        const TResult r = kind == TSolverKind::kSradau5 ? RunRadau(c, rtol, atol)
                                                         : RunOde(kind, c, rtol, atol);
        const double theirs = r.ok ? qx_bench::TimeAtError(ladder, r.error) : NAN;
        std::printf("%-7s %-6.0e %-9s %9ld %10.2e %11.0f %7.2f%s%s\n", c.name.c_str(), rtol,
                    kSolverNames[s], r.nfe, r.error, theirs, r.nfe / theirs,
                    r.restarts > 0 ? "  (fresh starts after -3)" : "", r.ok ? "" : "  FAILED");
        char what[120];
        std::snprintf(what, sizeof what, "%s %s %.0e nfe err %.1e", kSolverNames[s],
                      c.name.c_str(), rtol, r.error);
        if (r.ok) {
          qx_bench::PrintRatio("lsoda_bench", what, "nfe", static_cast<double>(r.nfe),
                               "CVODE nfe same err", theirs);
        } else {
          qx_bench::PrintFailed("lsoda_bench", what, "nfe", "CVODE nfe same err", NAN);
        }
      }
    }
  }
}

void Summary(const qx_bench::TTimesReporter&) {
  ComputeReferences();
  EvaluationTable();
  std::printf("\nCPU time (medians of interleaved runs) at the same accuracy (load %s)\n",
              LoadAverage().c_str());
  std::printf("%-18s %-6s %-9s %10s %10s %12s %12s %12s %7s\n", "problem", "rtol", "solver",
              "error", "CVODE err", "ours (us)", "CVODE (us)", "CVODE@acc", "ratio");
  struct TLine {
    std::string what;
    double ours;
    double theirs;
    bool failed;
    const char* comparator;
  };
  std::vector<TLine> lines;
  for (const TCase& c : cases) {
    // CVODE's structures on this problem: dense, and the band when sradau5 finds one.
    std::vector<int> bands = {-1};
    if (c.band >= 0) bands.push_back(c.band);
    // CVODE's ladder of tolerances for this problem, per structure.
    std::vector<std::vector<std::pair<double, double>>> ladders(bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b) {
      for (int k = 3; k <= 11; ++k) {
        const double rtol = std::pow(10.0, -k);
        TResult r;
        const std::vector<double> t = qx_bench::InterleavedMedians(
            {[&] { r = Run(TSolverKind::kCvode, c, rtol, bands[b]); }});
        if (r.ok) ladders[b].emplace_back(r.error, t[0]);
      }
    }
    auto structure = [&](int band) {
      return static_cast<std::size_t>(std::find(bands.begin(), bands.end(), band) - bands.begin());
    };
    for (const double rtol : kTolerances) {
      // Ours, then CVODE in each structure, interleaved.
      std::vector<TResult> results(kOurSolvers + bands.size());
      std::vector<std::function<void()>> runs;
      for (int s = 0; s < kOurSolvers; ++s) {
        runs.push_back([&, s] { results[s] = Run(static_cast<TSolverKind>(s), c, rtol); });
      }
      for (std::size_t b = 0; b < bands.size(); ++b) {
        runs.push_back([&, b] {
          results[kOurSolvers + b] = Run(TSolverKind::kCvode, c, rtol, bands[b]);
        });
      }
      const std::vector<double> times = qx_bench::InterleavedMedians(runs);
      for (int s = 0; s < kOurSolvers; ++s) {
        const TResult& r = results[s];
        const int band = CvodeBand(c, static_cast<TSolverKind>(s));
        const std::size_t b = structure(band);
        const TResult& cv = results[kOurSolvers + b];
        const double atAcc = r.ok ? qx_bench::TimeAtError(ladders[b], r.error) : NAN;
        std::printf("%-18s %-6.0e %-9s %10.2e %10.2e %12.1f %12.1f %12.1f %7.3f%s%s%s\n",
                    c.name.c_str(), rtol, kSolverNames[s], r.error, cv.error, times[s],
                    times[kOurSolvers + b], atAcc, times[s] / atAcc, band >= 0 ? "  (band)" : "",
                    r.restarts > 0 ? "  (fresh starts after -3)" : "", r.ok ? "" : "  FAILED");
        char what[120];
        std::snprintf(what, sizeof what, "%s%s %s %.0e err %.1e/%.1e", kSolverNames[s],
                      r.restarts > 0 ? " (fresh starts after -3)" : "", c.name.c_str(), rtol,
                      r.error, cv.error);
        lines.push_back({what, times[s], atAcc, !r.ok,
                         band >= 0 ? "CVODE band same err" : "CVODE same err"});
      }
    }
  }
  for (const TLine& l : lines) {
    if (l.failed) {
      qx_bench::PrintFailed("lsoda_bench", l.what, "cpu_us", l.comparator, l.theirs);
    } else {
      qx_bench::PrintRatio("lsoda_bench", l.what, "cpu_us", l.ours, l.comparator, l.theirs);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return qx_bench::RunBenchmarks(argc, argv, Summary); }
