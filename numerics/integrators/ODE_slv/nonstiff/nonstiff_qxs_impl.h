// Internals of NONSTIFF_QXS shared by its integrators: the estimate of the first step size.
// Integrators (internal; library sources and their white-box tests only).
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_NONSTIFF_NONSTIFF_QXS_IMPL_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_NONSTIFF_NONSTIFF_QXS_IMPL_H

#include <cstdint>

#include "mathqxs_abi.h"

namespace mathqxs {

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
  std::int32_t accepted = 0;  // accepted steps (the test is made when a multiple of NSTIFF)
  std::int32_t iasti = 0;     // IASTI: consecutive positive tests
  std::int32_t nonsti = 0;    // NONSTI: consecutive negative tests after a positive one
  double hlamb = 0.0;         // HLAMB: last estimate of |h lambda|
};

// rk45_p whose stiffness detection goes on from *stiffness (updated on return) instead of
// starting afresh: the calls of one explicit stretch of a problem, integrated call by call, then
// detect stiffness after the same accepted steps as one call over the whole stretch would.
// Everything else is rk45_p's (arguments by value where rk45_p takes them by address).
void Rk45Continued(std::int32_t n, fcn_ode F, double* t, double* y, double tout, double* hmax,
                   double* h, double rtol, double atol, solout_ode G, std::int32_t iout,
                   std::int32_t* status, TRkStiffnessRecord* stiffness);

}  // namespace mathqxs

#endif
