// The start of the implicit DAE integrators: consistent algebraic values at the initial time,
// by Newton's method (ntdfl) and, when it fails, by the hybrid method (c05nbl).
// Integrators (internal; library sources and white-box tests only).
#ifndef QX_NUMERICS_INTEGRATORS_DAE_SLV_IMPLICIT_NAE_IMPLICIT_START_H
#define QX_NUMERICS_INTEGRATORS_DAE_SLV_IMPLICIT_NAE_IMPLICIT_START_H

#include <cstdint>

#include "mathqxs_abi.h"

namespace mathqxs {

// Where the start solvers keep their data in the integrator's arrays.
struct TDaeStartWork {
  double* J;           // m x m Jacobian of Newton's method (leading dimension m)
  double* f;           // m reals: Newton's residuals, then steps
  double* dz;          // m reals: residuals at perturbed points
  std::int32_t* ipvt;  // m pivot indices
  double* fvec;        // m reals: the hybrid method's residuals (the integrator's y' array)
};

// Which results of the start solvers are the residual's stop requests.
enum class TDaeStopCodes {
  kStatus2,       // 2 only
  kStatus2And22,  // 2 and 22
};

enum class TDaeStartOutcome {
  kConsistent,  // y(n+1..n+m) satisfy the algebraic equations
  kStopped,     // the residual stopped a solver; status holds the code
  kNotFound,    // both solvers failed; y holds the hybrid method's last estimate (the guess
                // when that estimate is not finite)
};

struct TDaeStartResult {
  TDaeStartOutcome outcome;
  std::int32_t newtonIerr;  // ntdfl's result
  std::int32_t hybridIerr;  // c05nbl's result; 0 when it was not needed
};

// The common start of a DAE integrator (state 1): state := 0, status := 0; full Newton (a fresh
// Jacobian at every iteration, norm test) from the guess y(n+1..n+m) with tol = 0.1 rtol; when it
// fails, the hybrid method from the point Newton left, in heap work released before return.
// y holds the n differential components followed by the m algebraic ones.
TDaeStartResult dae_consistent_start(res_dae R, std::int32_t n, std::int32_t m, double t, double* y,
                                     double rtol, const TDaeStartWork& work, TDaeStopCodes stops,
                                     std::int32_t* state, std::int32_t* status);

// The algebraic components' derivatives at a consistent start (t, y) with the differential
// ones' derivatives in yp(1..n): the algebraic equations g(t, x, z) = 0 hold along the solution,
// so dg/dz z' = -(dg/dt + dg/dx x'), all taken by difference quotients (the step in t scaled by
// the larger of |t| and |span|, the distance to the end of the call). Writes yp(n+1..n+m) when
// they can be formed; leaves yp untouched when they cannot (dg/dz is singular, or a value is not
// finite). atol is the absolute tolerance. Returns the status the residual left when it left one
// other than 0 (the caller takes it as the residual's stop, as at any other evaluation), else 0.
std::int32_t dae_algebraic_derivatives(res_dae R, std::int32_t n, std::int32_t m, double t,
                                       double span, const double* y, double* yp, double atol);

}  // namespace mathqxs

#endif
