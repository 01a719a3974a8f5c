// A harness for the DAE integrators of _mathqxs (sddassl, auto_dae): the problem's residual
// wrapped to count its calls and to leave a chosen status at a chosen call, an output routine
// that records its times and sets a chosen flag at a chosen call, and one problem run call by
// call with work arrays large enough for both integrators.
// Shared by the DAE integrator tests.
#ifndef QX_TESTS_NUMERICS_DAE_DRIVER_HARNESS_H
#define QX_TESTS_NUMERICS_DAE_DRIVER_HARNESS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dae_test_problems.h"
#include "mathqxs_abi.h"

namespace qx_test {

// A DAE integrator export: R, N, M, Y, T, TOUT, STATE, RTOL, ATOL, LRW, RWORK, LIW, IWORK, IOUT,
// G, STATUS.
using TDaeDriverFn = void (*)(res_dae, const int32_t*, const int32_t*, double*, double*,
                              const double*, int32_t*, double*, double*, const int32_t*, double*,
                              const int32_t*, int32_t*, const int32_t*, solout_ode, int32_t*);

struct TDaeCallbacks {
  res_dae inner = nullptr;
  long calls = 0;
  long stopAt = 0;  // 0: never; k: the k-th call leaves stopValue
  int32_t stopValue = 2;
  std::vector<int32_t> entryStatus;  // the status each call found on entry (first 64)
  std::vector<double> outputTimes;
  long flagAt = 0;  // 0: never; k: the k-th call of G sets flagValue
  int32_t flagValue = -1;
};
inline TDaeCallbacks g_dae;

inline void CountingResidual(const int32_t* n, const int32_t* m, const double* t, const double* y,
                             const double* yp, double* delta, int32_t* status) {
  ++g_dae.calls;
  if (g_dae.entryStatus.size() < 64) g_dae.entryStatus.push_back(*status);
  g_dae.inner(n, m, t, y, yp, delta, status);
  if (g_dae.stopAt != 0 && g_dae.calls == g_dae.stopAt) *status = g_dae.stopValue;
}

inline void RecordingOutput(const int32_t*, const double* t, const double*, int32_t* flag) {
  g_dae.outputTimes.push_back(*t);
  if (g_dae.flagAt != 0 && static_cast<long>(g_dae.outputTimes.size()) == g_dae.flagAt)
    *flag = g_dae.flagValue;
}

// One run of a problem through an integrator, call by call.
struct TDaeRun {
  TDaeDriverFn driver;
  int32_t n;
  int32_t m;
  std::vector<double> y;
  double t = 0.0;
  int32_t state = 1;
  double rtol;
  double atol;
  int32_t lrw;
  std::vector<double> rwork;
  int32_t liw;
  std::vector<int32_t> iwork;
  int32_t iout = 0;
  int32_t status = 0;

  TDaeRun(TDaeDriverFn fn, res_dae residual, int32_t nDiff, int32_t mAlg, std::vector<double> y0,
          double rt, double at)
      : driver(fn), n(nDiff), m(mAlg), y(std::move(y0)), rtol(rt), atol(at) {
    const int32_t neq = n + m;
    lrw = std::max(DaeRealWork(neq), (neq + 9) * neq + 22);
    liw = DaeIntegerWork(neq);
    rwork.assign(static_cast<std::size_t>(lrw), 0.0);
    iwork.assign(static_cast<std::size_t>(liw), 0);
    g_dae = TDaeCallbacks{};
    g_dae.inner = residual;
  }
  TDaeRun(TDaeDriverFn fn, const TDaeProblem& p, double rt, double at)
      : TDaeRun(fn, p.residual, p.n, p.m, p.y0, rt, at) {}

  // One call to tout.
  int32_t Call(double tout) {
    driver(CountingResidual, &n, &m, y.data(), &t, &tout, &state, &rtol, &atol, &lrw, rwork.data(),
           &liw, iwork.data(), &iout, RecordingOutput, &status);
    return status;
  }
};

// The output points of a reference run: the decades 1, 10, ..., 1e11 for ROBER-DAE, ten equal
// pieces otherwise.
inline std::vector<double> OutputPoints(const TDaeProblem& p) {
  std::vector<double> points;
  const bool decades = p.tend > 1.0e6;
  const int count = decades ? 12 : 10;
  for (int k = 1; k <= count; ++k)
    points.push_back(decades ? p.tend / std::pow(10.0, count - k) : p.tend * k / count);
  return points;
}

}  // namespace qx_test

#endif
