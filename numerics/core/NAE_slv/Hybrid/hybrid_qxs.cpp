// Module HYBRID_QXS: the hybrid method of MINPACK_QXS with the Newton solvers' interface, fixed
// settings and heap work released on every return; its result codes are mapped onto the Newton
// codes. Numerics core. Owns nothing between calls.
#include "core/NAE_slv/Hybrid/hybrid_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Float/float_qxs.h"
#include "core/minpack/minpack_qxs.h"
#include "mathqxs_impl.h"

namespace {

// The Newton-style status for a result code of c05ncs.
std::int32_t NewtonCode(std::int32_t info) {
  switch (info) {
    case 0:
      return 0;
    case -6:
      return -4;
    case -5:
    case -4:
      return -3;
    case -3:
      return -2;
    case 2:
      return 2;
    case kC05ncsNotFinite:
      return -5;
    default:  // -1 and the refusal 1, which the checks here make unreachable
      return -1;
  }
}

// The memory of a solve in n unknowns, in reals: x, fvec and the work.
double PowellReals(std::int32_t n) {
  const double dn = n;
  return 8.0 * dn + 1.5 * dn * dn;
}

}  // namespace

void HYBRID_QXS_mp_powell(const int32_t* m, const int32_t* n, const double* p, const double* q,
                          double* x, const double* tol, fcn_nae F, int32_t* ierr,
                          const int32_t* /*jac*/, double* /*rw*/, int32_t* /*iw*/,
                          int32_t* method) noexcept {
  *method = 4;
  const std::int32_t nn = *n;
  // A relative tolerance of 1 or more asks for nothing: every point would pass. A size whose
  // work cannot be had is refused before anything is allocated.
  if (*m < 0 || nn <= 0 || !(*tol >= 0.0) || !(*tol < 1.0) ||
      !mathqxs::WorkCanBeHad(PowellReals(nn))) {
    *ierr = -1;
    return;
  }
  const std::size_t un = static_cast<std::size_t>(nn);
  const std::size_t lr = un * (un + 1) / 2;
  std::vector<double> fvec(un);
  std::vector<double> wa(6 * un + lr + un * un);
  double* const diag = wa.data();
  std::fill(diag, diag + un, 1.0);

  const std::int32_t maxfev = static_cast<std::int32_t>(
      std::min<std::int64_t>((static_cast<std::int64_t>(nn) + 1) * FLOAT_QXS_mp_C_ITMAX,
                             std::numeric_limits<std::int32_t>::max()));
  const std::int32_t band = nn - 1;
  const double epsfcn = 0.0;
  const std::int32_t mode = 2;
  const double factor = 100.0;
  const std::int32_t nprint = 0;
  const std::int32_t lrInt = static_cast<std::int32_t>(std::min<std::size_t>(
      lr, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
  std::int32_t info = -1;
  std::int32_t nfev = 0;
  MINPACK_QXS_mp_c05ncs(F, m, n, p, q, x, fvec.data(), tol, &maxfev, &band, &band, &epsfcn, diag,
                        &mode, &factor, &nprint, &info, &nfev, wa.data() + 6 * un + lr, n,
                        wa.data() + 6 * un, &lrInt, wa.data() + un, wa.data() + 2 * un,
                        wa.data() + 3 * un, wa.data() + 4 * un, wa.data() + 5 * un);
  *ierr = NewtonCode(info);
}
