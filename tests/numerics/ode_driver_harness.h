// A harness for the drivers of _mathqxs with the LSODA-style interface (slsoda, simple,
// auto_ode): the problem's right-hand side wrapped to count its calls and to interrupt at a chosen
// one, an output routine that records its times and asks to stop at a chosen call, and one
// problem run through a driver call by call with the work arrays the interface asks for.
// Shared by the driver tests.
#ifndef QX_TESTS_NUMERICS_ODE_DRIVER_HARNESS_H
#define QX_TESTS_NUMERICS_ODE_DRIVER_HARNESS_H

#include <cstdint>
#include <vector>

#include "mathqxs_abi.h"
#include "ode_test_problems.h"

namespace qx_test {

// A driver export: F, N, Y, T, TOUT, STATE, RTOL, ATOL, LRW, RWORK, LIW, IWORK, IOUT, G, STATUS,
// METHOD.
using TOdeDriverFn = void (*)(fcn_ode, const int32_t*, double*, double*, const double*, int32_t*,
                              double*, double*, const int32_t*, double*, const int32_t*, int32_t*,
                              const int32_t*, solout_ode, int32_t*, int32_t*);

// Callbacks reach the test through these: the wrapped right-hand side, its call count, the call
// at which it interrupts, and the output routine's record and stop request.
struct TOdeCallbacks {
  fcn_ode inner = nullptr;
  long calls = 0;
  long interruptAt = 0;  // 0: never
  std::vector<double> outputTimes;
  long stopAtOutput = 0;      // 0: never; k: the k-th call of G sets its flag
  std::vector<double> lastY;  // the state vector of the last call of F
};
inline TOdeCallbacks g_cb;

inline void CountingRhs(const int32_t* n, const double* t, const double* y, double* dy,
                        int32_t* status) {
  ++g_cb.calls;
  g_cb.lastY.assign(y, y + *n);
  if (g_cb.interruptAt != 0 && g_cb.calls == g_cb.interruptAt) {
    *status = 22;
    return;
  }
  g_cb.inner(n, t, y, dy, status);
}

inline void RecordingOutput(const int32_t*, const double* t, const double*, int32_t* flag) {
  g_cb.outputTimes.push_back(*t);
  if (g_cb.stopAtOutput != 0 && static_cast<long>(g_cb.outputTimes.size()) == g_cb.stopAtOutput)
    *flag = 1;
}

// One problem run through one export, call by call; making one starts the callbacks afresh.
struct TOdeDriverRun {
  TOdeDriverRun(TOdeDriverFn fn, const TOdeProblem& p, double rtol, double atol)
      : fn(fn),
        n(static_cast<int32_t>(p.y0.size())),
        y(p.y0),
        rtol(rtol),
        atol(atol),
        rwork(n * n + 16 * n + 22),
        iwork(n + 20) {
    g_cb = TOdeCallbacks{};
    g_cb.inner = p.rhs;
  }
  void Call(double tout) {
    const int32_t lrw = static_cast<int32_t>(rwork.size());
    const int32_t liw = static_cast<int32_t>(iwork.size());
    fn(CountingRhs, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lrw, rwork.data(), &liw,
       iwork.data(), &iout, RecordingOutput, &status, &method);
  }
  int32_t Nst() const { return iwork[10]; }
  int32_t Nfe() const { return iwork[11]; }
  int32_t Nje() const { return iwork[12]; }
  int32_t Nqu() const { return iwork[13]; }
  int32_t Mused() const { return iwork[18]; }
  double Hu() const { return rwork[10]; }
  double Tsw() const { return rwork[14]; }

  TOdeDriverFn fn;
  int32_t n;
  std::vector<double> y;
  double t = 0.0;
  int32_t state = 1;
  double rtol;
  double atol;
  std::vector<double> rwork;
  std::vector<int32_t> iwork;
  int32_t iout = 0;
  int32_t status = 0;
  int32_t method = 0;
};

}  // namespace qx_test

#endif
