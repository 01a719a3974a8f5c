// Module NAE_SLV: the cascade newt_f -> newt_m -> newt_g -> powell over the library's nonlinear
// solvers, each method starting from where the one before it stopped. Numerics core. Owns
// nothing between calls.
#include "core/Auto_NAE/nae_slv.h"

#include <cmath>
#include <cstdint>

#include "core/NAE_slv/Hybrid/hybrid_qxs.h"
#include "core/NAE_slv/Newton/newton_qxs.h"
#include "mathqxs_impl.h"

namespace {

// The codes with which a method failed in a way that the next method may overcome. -5 (F not a
// finite number) is not one: the cascade ends there, x at the last iterate where F was finite.
bool MethodFailed(std::int32_t ierr) { return ierr >= -4 && ierr <= -1; }

}  // namespace

void NAE_SLV_mp_auto_nae(const int32_t* m, const int32_t* n, const double* p, const double* q,
                         double* x, const double* tol, fcn_nae F, int32_t* ierr, int32_t* jac,
                         double* rw, int32_t* iw, int32_t* method) noexcept {
  *ierr = 0;
  *method = 1;
  // A size whose work cannot be had (newt_f's n x n Jacobian in the caller's rw alone) is
  // refused here, before any method reads the caller's arrays.
  if (*m < 0 || *n < 0 || !(*tol >= 0.0 && *tol < 1.0) ||
      !mathqxs::WorkCanBeHad((*n + 2.0) * *n)) {
    *ierr = 1;
    return;
  }

  NEWTON_QXS_mp_newt_f(m, n, p, q, x, tol, F, ierr, jac, rw, iw, method);
  // After a stop, or F not finite, the factors in rw may not be those of a usable Jacobian.
  if (*ierr == 2 || *ierr == -5) *jac = 0;
  if (!MethodFailed(*ierr)) return;
  *jac = 0;

  // The later methods work in arrays of their own: jac, rw and iw stay as they are.
  const std::int32_t noJac = 0;
  *ierr = 0;
  NEWTON_QXS_mp_newt_m(m, n, p, q, x, tol, F, ierr, &noJac, nullptr, nullptr, method);
  if (!MethodFailed(*ierr)) return;

  *ierr = 0;
  NEWTON_QXS_mp_newt_g(m, n, p, q, x, tol, F, ierr, &noJac, nullptr, nullptr, method);
  if (!MethodFailed(*ierr)) return;

  *ierr = 0;
  HYBRID_QXS_mp_powell(m, n, p, q, x, tol, F, ierr, &noJac, nullptr, nullptr, method);
}
