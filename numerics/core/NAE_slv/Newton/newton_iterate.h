// The Newton iteration of NEWTON_QXS and the switches it shares with every Newton-type solver of
// the library, for the solvers that run it directly (the explicit DAE integrators, the DAE start
// solver and drivers). Numerics core (internal; library sources and white-box tests only).
//
// Protocol: the caller sets the three switches, then calls newton_iterate. The switches are
// process-wide: newton_jac_ready carries from one call (and one solver) to the next, so a caller
// that did not build the factors in J itself sets it to 0.
#ifndef QX_NUMERICS_CORE_NAE_SLV_NEWTON_NEWTON_ITERATE_H
#define QX_NUMERICS_CORE_NAE_SLV_NEWTON_NEWTON_ITERATE_H

#include <cstdint>

#include "mathqxs_abi.h"

namespace mathqxs {

// The shared switches of the Newton iteration (one copy in the library).
struct TNewtonSwitches {
  // 0: J holds no valid factors, the iteration starts by building one; 1: J and ipvt hold the
  // LU factors of a Jacobian that serves the first iterations. Set to 1 after every Jacobian
  // build that succeeds; never reset by the iteration.
  std::int32_t newton_jac_ready;
  // 1: norm test with stagnation check (every caller in the library); any other value:
  // componentwise test.
  std::int32_t newton_test_mode;
  // Iterations that one Jacobian serves: 1 (a new one at every iteration) or 5.
  std::int32_t newton_jac_period;
};

extern TNewtonSwitches newtonSwitches;

// The iteration's status when F gave a value that is not a finite number.
constexpr std::int32_t kNewtonNotFinite = -5;

// Solves F(x) = 0 from the start value x; x holds the last iterate on return.
//   m, p, q   handed to F unchanged (q holds m reals)
//   n, lda    number of unknowns; leading dimension of J (lda >= n)
//   J, ipvt   LU factors of the current Jacobian (input when newton_jac_ready is 1)
//   f         work: F(x), then the Newton step of the last iteration
//   dx        work: F at the perturbed points while a Jacobian is built
//   tol       relative tolerance
// ierr: 0 converged; -1 zero pivot in a Jacobian; -2 (componentwise test) tol |x| < UROUND;
// -3 (norm test) more than 5 slow iterations in a row; -4 no convergence in n * C_ITMAX + 1
// iterations; -5 (kNewtonNotFinite) F gave a value that is not a finite number at the start
// value, in a Jacobian's difference, or at the end of a step and at each of kNonFiniteHalvings
// halvings of it back towards the iterate it came from (each costs one evaluation of F): x is
// then the last iterate at which F was finite; 2 F stopped. F's status is threaded through the plain steps (it starts at 0,
// and every Jacobian build starts it from 0 again), so a value other than 2 that F leaves is
// returned when the iteration then converges.
void newton_iterate(std::int32_t m, std::int32_t n, std::int32_t lda, const double* p,
                    const double* q, double* x, double* J, double* f, double* dx,
                    std::int32_t* ipvt, double tol, fcn_nae F, std::int32_t* ierr);

// f := F(x); J := the forward-difference Jacobian at x (column j with the step
// sqrt(UROUND max(1e-5, |x_j|))), factored in place by dgefa. w is work of n reals.
// ierr: 0; -1 a zero pivot; 2 F stopped (during a column, x_j is left perturbed). A status
// other than 2 from the column evaluations is overwritten by the factorisation's result.
void newton_fd_jacobian(std::int32_t m, std::int32_t n, std::int32_t lda, const double* p,
                        const double* q, double* x, fcn_nae F, double* f, double* w,
                        std::int32_t* ipvt, double* J, std::int32_t* ierr);

// The second half of newton_fd_jacobian: J from f = F(x) given (the columns and the
// factorisation, with the same results).
void newton_fd_columns(std::int32_t m, std::int32_t n, std::int32_t lda, const double* p,
                       const double* q, double* x, fcn_nae F, const double* f, double* w,
                       std::int32_t* ipvt, double* J, std::int32_t* ierr);

}  // namespace mathqxs

#endif
