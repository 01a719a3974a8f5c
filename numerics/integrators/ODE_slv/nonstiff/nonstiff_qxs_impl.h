// Internals of NONSTIFF_QXS shared by its integrators and by the semi-explicit DAE integrators
// of EXPLICIT_QXS, which run the same step loops: the estimate of the first step size, the
// system a step loop integrates, and the loops' entries for a DAE system.
// Integrators (internal; library sources and their white-box tests only).
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_NONSTIFF_NONSTIFF_QXS_IMPL_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_NONSTIFF_NONSTIFF_QXS_IMPL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Mem/work_vector.h"
#include "mathqxs_abi.h"

namespace mathqxs {

// The first-step estimate of rk_initial_step with the evaluation at the trial point supplied by
// the caller: evaluate(th, y1, f1) sets f1 := f(th, y1) and returns false to abandon the
// estimate (the result is then 0). Scales sk_i = atol + rtol |y_i|; n >= 1.
template <class TEvaluate>
double RkInitialStepWith(std::int32_t n, const double* y, double t, double posneg, const double* f0,
                         double* f1, double* y1, std::int32_t iord, double hmax, double atol,
                         double rtol, TEvaluate&& evaluate) {
  // 1. Weighted norms of the state and of its derivative.
  double dnf = 0.0;
  double dny = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double sk = atol + rtol * std::abs(y[i]);
    dnf += (f0[i] / sk) * (f0[i] / sk);
    dny += (y[i] / sk) * (y[i] / sk);
  }

  // 2.-3. First guess, bounded by hmax and signed. The tests are written so that a NaN norm
  // takes the fallback branch.
  double h = 1.0e-6;
  if (dnf > 1.0e-10 && dny > 1.0e-10) h = std::sqrt(dny / dnf) * 0.01;
  h = std::min(h, hmax);
  h = std::copysign(std::abs(h), posneg);
  if (h == 0.0) return 0.0;

  // 4. One explicit Euler step.
  for (std::int32_t i = 0; i < n; ++i) y1[i] = y[i] + h * f0[i];
  if (!evaluate(t + h, y1, f1)) return 0.0;

  // 5. Estimate of the second derivative.
  double der2 = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double sk = atol + rtol * std::abs(y[i]);
    der2 += ((f1[i] - f0[i]) / sk) * ((f1[i] - f0[i]) / sk);
  }
  der2 = std::sqrt(der2) / h;

  // 6. Step size from max(|y''|, |y'|) = 0.01^(1 / iord); a NaN estimate takes the fallback.
  const double der12 = std::max(std::abs(der2), std::sqrt(dnf));
  double h1;
  if (der12 > 1.0e-15) {
    h1 = std::pow(0.01 / der12, 1.0 / iord);
  } else {
    h1 = std::max(1.0e-6, std::abs(h) * 1.0e-3);
  }

  // 7. Bounded by 100 times the first guess and by hmax.
  h = std::min(std::min(100.0 * std::abs(h), h1), hmax);
  return std::copysign(h, posneg);
}

// Initial step size of an explicit Runge-Kutta method of order iord from (t, y) in the
// direction posneg (+1 or -1), with the scalar tolerances atol[0] and rtol[0]:
// h0 from the norms of y and f0 = F(t, y), one explicit Euler step to estimate the second
// derivative, then h = (0.01 / max(|y''|, |f0|))^(1 / iord) (in the weighted RMS norm),
// bounded by 100 h0 and hmax and signed by posneg.
// f0 must hold F(t, y); f1 and y1 are work of n reals; y is not changed; tout is not used and
// itol is 0 for every caller (tolerances are scalar). Makes one evaluation of F, none when
// hmax = 0 (the result is then 0). status is set to 0 and handed to F; when F sets 22 the
// estimate is abandoned and 0 is returned with status 22.
// A non-finite norm (F giving NaN) yields the published fallbacks (1e-6, max(1e-6, 0.001 |h|))
// instead of a NaN step.
double rk_initial_step(std::int32_t n, fcn_ode F, double t, const double* y, double tout,
                       double posneg, const double* f0, double* f1, double* y1, std::int32_t iord,
                       double hmax, const double* atol, const double* rtol, std::int32_t itol,
                       std::int32_t* status);

// Status of the integrators for arguments they cannot work on (non-finite t, tout, y, h or
// tolerances, an hmax that is not a number, a negative tolerance): nothing is evaluated or
// written.
constexpr std::int32_t kRkIllegalInput = -7;

// The stiffness detection of the DOPRI5 family: the accepted steps counted towards the test
// every NSTIFF accepted steps, and the state of the tests.
struct TRkStiffnessRecord {
  std::int32_t interval = 0;  // NSTIFF, accepted steps between tests (0: the published 1000)
  std::int32_t accepted = 0;  // accepted steps (the test is made when a multiple of NSTIFF)
  std::int32_t iasti = 0;     // IASTI: consecutive positive tests
  std::int32_t nonsti = 0;    // NONSTI: consecutive negative tests after a positive one
  double hlamb = 0.0;         // HLAMB: last estimate of |h lambda|
  // The work test (DOPRI5 of an ODE only; off while workFirst is 0): after workFirst accepted
  // steps, then after 2 (workFirst / 2) more, a number that doubles with every negative test up
  // to workMost, the step size is measured against the stability limit of the method: |h| times
  // the spectral radius of the Jacobian, estimated by power iteration on differences of F in the
  // error weights' scaling. Steps held at that limit are the work a stiff method saves, whatever the
  // tolerances; HLAMB above misses it when the stiff components are tiny beside the others.
  std::int32_t workFirst = 0;  // accepted steps before the first work test (0: no work test)
  std::int32_t workMost = 0;   // largest number of accepted steps between two work tests
  std::int32_t workNext = 0;   // accepted steps still to go to the next work test
  std::int32_t workGap = 0;    // accepted steps between the last two work tests
  std::int32_t workTests = 0;  // work tests made (each costs up to kRkPowerIterations of F)
  double workHlamb = 0.0;      // |h| times the spectral radius at the last work test
};

// Evaluations of F that one work test may spend on its power iteration.
constexpr std::int32_t kRkPowerIterations = 12;

// rk45_p whose stiffness detection goes on from *stiffness (updated on return) instead of
// starting afresh: the calls of one explicit stretch of a problem, integrated call by call, then
// detect stiffness after the same accepted steps as one call over the whole stretch would.
// Everything else is rk45_p's (arguments by value where rk45_p takes them by address).
void Rk45Continued(std::int32_t n, fcn_ode F, double* t, double* y, double tout, double* hmax,
                   double* h, double rtol, double atol, solout_ode G, std::int32_t iout,
                   std::int32_t* status, TRkStiffnessRecord* stiffness);

// The continuous extension of rk45_p's last accepted step (module storage: one problem at a
// time). While wanted is set, every accepted step of rk45_p (and of Rk45Continued) leaves here,
// before its output routine is called, the coefficients from which RkDenseValue gives the
// solution anywhere within the step to the integrator's order. The owner of a call sets wanted
// before it and clears it after; ready stays set until the owner clears it. With from set, only
// the steps that end at from or past it (in the direction of integration) leave their extension,
// and a step before it clears ready.
struct TRkDenseOutput {
  bool wanted = false;     // the caller asks for the extension of every accepted step
  double from = std::numeric_limits<double>::quiet_NaN();  // NaN: every step
  bool ready = false;      // r holds an accepted step
  std::int32_t n = 0;      // equations of that step
  double told = 0.0;       // the step's start
  double h = 0.0;          // the step's size (signed)
  TWorkVector r;           // five coefficient vectors of n, in order r1..r5
};
extern TRkDenseOutput rkDense;

// y (n of the held step) := the solution at t by the continuous extension of the held step;
// false, y not written, when no step is held or t lies outside it.
bool RkDenseValue(double t, double* y);

// ---- Semi-explicit DAE systems on the step loops ----

// How an evaluation inside a step loop ended.
enum class TRkEval {
  Ok,           // the derivative is in place
  Interrupted,  // the right-hand side set 22
  Stopped,      // the algebraic residual set 2 during a solve
  SolveFailed,  // the algebraic solve found no consistent values
};

// A semi-explicit DAE x' = f(t, x, z), 0 = g(t, x, z) as the step loops see it: the loops
// advance x (size Size()) and ask the system to keep z consistent. Implemented by EXPLICIT_QXS.
class TRkDaeSystem {
 public:
  virtual ~TRkDaeSystem() = default;
  virtual std::int32_t Size() const = 0;
  // The consistent start: the algebraic solve at (t, x), with its fallback. False ends the call
  // with *status set (2 stopped, -5 no consistent values).
  virtual bool Start(double t, const double* x, std::int32_t* status) = 0;
  // dx := f(t, x, z) with the current z (no solve): Ok or Interrupted.
  virtual TRkEval First(double t, const double* x, double* dx) = 0;
  // The algebraic solve at (t, x) (z updated in place), then dx := f(t, x, z).
  virtual TRkEval Stage(double t, const double* x, double* dx) = 0;
  // The algebraic solve at (t, x) alone.
  virtual TRkEval Solve(double t, const double* x) = 0;
  // The first-step estimate (RkInitialStepWith with the solve before the trial evaluation); z
  // is left unchanged when it succeeds. *outcome says how it ended.
  virtual double InitialStep(double t, const double* x, double posneg, const double* f0, double* f1,
                             double* y1, std::int32_t iord, double hmax, double atol, double rtol,
                             TRkEval* outcome) = 0;
  // The output routine at an accepted point; false when it asks to stop.
  virtual bool Output(double t, const double* x) = 0;
  // zsave := z (a new accepted point) and z := zsave (back to it).
  virtual void Save() = 0;
  virtual void Restore() = 0;
  // Why the last Stage or First call that did not return Ok ended.
  TRkEval outcome = TRkEval::Ok;
};

// The step loops of rk45_p, rk853_p and rk78_p for a DAE system, with the additions of the DAE
// integrators: the start solve, a solve before every stage evaluation, z saved at accepted
// points and restored after rejections, and the failure branch of a failed solve (the step
// halved; status -6 when it is too small). Arguments as the ODE integrators' (x in place of y);
// a non-finite or illegal argument ends with kRkDaeIllegalInput.
void RunDopri5Dae(TRkDaeSystem& sys, double* t, double* x, double tout, double* hmax, double* h,
                  double rtol, double atol, std::int32_t iout, std::int32_t* status);
void RunDop853Dae(TRkDaeSystem& sys, double* t, double* x, double tout, double* hmax, double* h,
                  double rtol, double atol, std::int32_t iout, std::int32_t* status);
void RunRk87Dae(TRkDaeSystem& sys, double* t, double* x, double tout, double* hmax, double* h,
                double rtol, double* atol, std::int32_t iout, std::int32_t* status);

// Status of the DAE integrators for arguments they cannot work on (-7 is their failed
// first-step solve).
constexpr std::int32_t kRkDaeIllegalInput = -8;

}  // namespace mathqxs

#endif
