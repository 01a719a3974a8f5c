// Module NAE_IMPLICIT: consistent algebraic values of an implicit DAE by Newton's method (ntdfl)
// or by the hybrid method of MINPACK_QXS (c05nbl), both on the algebraic residuals of a res_dae
// function, and the start procedure of the DAE integrators built on them.
// Integrators. Owns, for the duration of one solver call, the residual being solved and the
// scratch in which the residual is evaluated.
#include "integrators/DAE_slv/Implicit/nae_implicit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Float/float_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "core/NAE_slv/Newton/newton_iterate.h"
#include "core/minpack/minpack_qxs.h"
#include "integrators/DAE_slv/Implicit/nae_implicit_start.h"
#include "mathqxs_impl.h"

namespace {

// The residual that the running solver evaluates, and its scratch: the full state, a zero y'
// and the full residual (n + m reals each), and the iterate before Newton's last step (m reals).
// Set by TResidualScope for one solver call.
struct TResidualContext {
  res_dae R = nullptr;
  double* yy = nullptr;
  double* yp = nullptr;
  double* d = nullptr;
  double* previous = nullptr;
  bool interrupted = false;  // the residual left 22, which ends the solve like a stop
};

TResidualContext context;

// Reals of scratch a solver call takes for n + m components (formed in floating point, so that
// no size overflows).
double ScratchReals(std::int32_t n, std::int32_t m) {
  return 3.0 * (static_cast<double>(n) + static_cast<double>(m)) + static_cast<double>(m);
}

// Installs R and scratch for n + m components for the lifetime of the scope, and gives back the
// context it found at its end: a residual that calls a solver of this module again (a nested
// solve) finds its own context, and the outer solve finds its own again afterwards.
class TResidualScope {
 public:
  TResidualScope(res_dae R, std::int32_t n, std::int32_t m)
      : outer_(context),
        scratch_(3 * (static_cast<std::size_t>(n) + static_cast<std::size_t>(m)) +
                 static_cast<std::size_t>(m)) {
    const std::size_t size = static_cast<std::size_t>(n) + static_cast<std::size_t>(m);
    context = TResidualContext{R, scratch_.data(), scratch_.data() + size,
                               scratch_.data() + 2 * size, scratch_.data() + 3 * size};
  }
  ~TResidualScope() { context = outer_; }
  TResidualScope(const TResidualScope&) = delete;
  TResidualScope& operator=(const TResidualScope&) = delete;

 private:
  TResidualContext outer_;
  std::vector<double> scratch_;
};

// g(t, y, z) into f(1..m): R at the state (y, z) with y' = 0, status 0 on entry. When R leaves 2
// or 22, f keeps its previous content. status receives R's value.
void dae_residual_wrapper(std::int32_t n, std::int32_t m, double t, const double* y,
                          const double* z, double* f, std::int32_t* status) {
  const TResidualContext& c = context;
  std::copy(y, y + n, c.yy);
  std::copy(z, z + m, c.yy + n);
  std::fill(c.yp, c.yp + n + m, 0.0);
  *status = 0;
  c.R(&n, &m, &t, c.yy, c.yp, c.d, status);
  if (*status != 2 && *status != 22) std::copy(c.d + n, c.d + n + m, f);
}

// The residual with the interface of fcn_nae, for the solvers of the numerics core: the
// differential components y are the pass-through array (its length n in the place of m), t the
// pass-through scalar, and the algebraic components z the unknowns.
// A residual that leaves 22 has not given its values; the solvers would go on with the stale
// content of their array as g(z) (and could report a false solution), so 22 ends the solve: it
// reaches the solver as its stop code 2, and the solver's result becomes 22 again.
void AlgebraicEquations(const std::int32_t* n, const std::int32_t* m, const double* t,
                        const double* y, const double* z, double* g, std::int32_t* status) {
  dae_residual_wrapper(*n, *m, *t, y, z, g, status);
  if (*status == 22) {
    context.interrupted = true;
    *status = 2;
  }
}

// A solver's result with a stop that came from 22 given back as 22.
std::int32_t ResultCode(std::int32_t code) { return code == 2 && context.interrupted ? 22 : code; }

// ntdfl's iteration; the residual is installed. It starts from a Jacobian of its own (the caller's
// J and ipvt are outputs only) that serves the first step, builds a new one for every further
// step and uses the norm test: no switch left by an earlier solve, of this export or another,
// changes what it does. A step whose end g is not a finite number at is halved back towards the
// iterate it came from (up to kNonFiniteHalvings times, one evaluation each), as the Newton
// solvers of the numerics core do; when no halving helps, or g is no number at the guess or in
// a difference of the Jacobian, the iteration ends with -4 at the last iterate where g was
// finite (the guess when it was not finite there).
void NewtonOnResidual(std::int32_t n, std::int32_t m, std::int32_t lda, double t, const double* y,
                      double* z, double* J, double* f, double* dz, std::int32_t* ipvt, double tol,
                      std::int32_t* ierr) {
  const std::int32_t itmax = m * FLOAT_QXS_mp_C_ITMAX;
  const double e = 100.0 * FLOAT_QXS_mp_UROUND;  // absolute floor of the convergence test
  const std::int32_t job = 0;
  const std::size_t um = static_cast<std::size_t>(m);
  double* const previous = context.previous;
  std::int32_t it = 0;  // iterations
  *ierr = 0;
  // f := g(z), the last step halved back towards `previous` while g is no number at its end;
  // false when the iteration ends (R stopped, or ierr -4 with z the last finite iterate).
  auto evaluateAlongTheStep = [&]() {
    for (std::int32_t halvings = 0;; ++halvings) {
      *ierr = 0;
      AlgebraicEquations(&n, &m, &t, y, z, f, ierr);
      if (*ierr == 2) return false;
      if (mathqxs::AllFinite(f, um)) return true;
      if (it == 0 || halvings == mathqxs::kNonFiniteHalvings) {
        if (it > 0) std::copy(previous, previous + um, z);
        *ierr = -4;
        return false;
      }
      for (std::size_t i = 0; i < um; ++i) z[i] = previous[i] + 0.5 * (z[i] - previous[i]);
    }
  };
  // The Jacobian of g with respect to z at z, f = g(z) given; false when the iteration ends (R
  // stopped, a zero pivot, or a difference that is not finite: -4, z kept).
  auto jacobian = [&]() {
    mathqxs::newton_fd_columns(n, m, lda, &t, y, z, AlgebraicEquations, f, dz, ipvt, J, ierr);
    if (*ierr != 0) return false;
    for (std::size_t j = 0; j < um; ++j) {
      if (!mathqxs::AllFinite(J + j * static_cast<std::size_t>(lda), um)) {
        *ierr = -4;
        return false;
      }
    }
    return true;
  };
  if (!evaluateAlongTheStep() || !jacobian()) return;
  for (bool fresh = true;; fresh = false) {
    if (!fresh) {
      if (!evaluateAlongTheStep() || !jacobian()) return;
    } else {
      AlgebraicEquations(&n, &m, &t, y, z, f, ierr);
      if (*ierr == 2) return;
    }
    LINPACK_QXS_mp_dgesl(J, &lda, &m, ipvt, f, &job);
    ++it;
    std::copy(z, z + m, previous);
    for (std::int32_t i = 0; i < m; ++i) z[i] -= f[i];
    if (cblas_dnrm2(m, f, 1) < tol * cblas_dnrm2(m, z, 1) + e) return;
    if (it > itmax) {
      *ierr = -4;
      return;
    }
  }
}

// Real work of the hybrid method for m unknowns: ((3 m + 13) m) / 2, which is more than any lwa
// from m = 37,838 on; beyond 2^20 the answer is a bound above every lwa (the product would
// overflow 64 bits near m = 2^31).
std::int64_t HybridWorkLength(std::int32_t m) {
  constexpr std::int64_t kAboveEveryLwa = std::int64_t{1} << 40;
  if (m > (1 << 20)) return kAboveEveryLwa;
  return ((3 * static_cast<std::int64_t>(m) + 13) * m) / 2;
}

// c05nbl's solve once its arguments passed the checks; the residual is installed by it.
void HybridOnResidual(res_dae R, const int32_t* n, const int32_t* m, const double* t,
                      const double* y, double* z, double* fvec, const double* tol, double* wa,
                      int32_t* ierr);

}  // namespace

void NAE_IMPLICIT_mp_ntdfl(const int32_t* n, const int32_t* m, const int32_t* lda, const double* t,
                           const double* y, double* z, double* J, double* f, double* dz,
                           int32_t* ipvt, const double* tol, res_dae R, int32_t* ierr) noexcept {
  if (*n < 0 || *m < 0 || !(*tol >= 0.0)) {
    *ierr = 1;
    return;
  }
  if (*m == 0) {  // nothing to solve
    *ierr = 0;
    return;
  }
  // The scratch (three vectors of n + m and one of m) must be had before anything is done.
  if (*lda < *m || !mathqxs::WorkCanBeHad(ScratchReals(*n, *m))) {
    *ierr = 1;
    return;
  }
  try {
    TResidualScope scope(R, *n, *m);
    NewtonOnResidual(*n, *m, *lda, *t, y, z, J, f, dz, ipvt, *tol, ierr);
    *ierr = ResultCode(*ierr);
  } catch (...) {
    *ierr = 1;  // the scratch was refused after all: nothing was evaluated
  }
}

void NAE_IMPLICIT_mp_c05nbl(res_dae R, const int32_t* n, const int32_t* m, const double* t,
                            const double* y, double* z, double* fvec, const double* tol, double* wa,
                            const int32_t* lwa, int32_t* ierr) noexcept {
  const std::int32_t mm = *m;
  // Sizes first, with no product that overflows, and the scratch that the call takes (three
  // vectors of n + m and one of m) before anything is allocated.
  if (mm <= 0 || *n < 0 || !(*tol >= 0.0) || *lwa < HybridWorkLength(mm) ||
      !mathqxs::WorkCanBeHad(ScratchReals(*n, mm))) {
    *ierr = -1;
    return;
  }
  try {
    HybridOnResidual(R, n, m, t, y, z, fvec, tol, wa, ierr);
  } catch (...) {
    *ierr = -1;  // the scratch was refused after all: nothing was evaluated
  }
}

namespace {

void HybridOnResidual(res_dae R, const int32_t* n, const int32_t* m, const double* t,
                      const double* y, double* z, double* fvec, const double* tol, double* wa,
                      int32_t* ierr) {
  const std::int32_t mm = *m;
  TResidualScope scope(R, *n, mm);
  const std::size_t um = static_cast<std::size_t>(mm);
  const std::size_t lr = um * (um + 1) / 2;
  double* const diag = wa;
  std::fill(diag, diag + um, 1.0);
  const std::int32_t maxfev = 200 * (mm + 1);
  const std::int32_t band = mm - 1;
  const double epsfcn = 0.0;
  const std::int32_t mode = 2;
  const double factor = 100.0;
  const std::int32_t nprint = 0;
  const std::int32_t lrInt = static_cast<std::int32_t>(lr);
  std::int32_t info = -1;
  std::int32_t nfev = 0;
  MINPACK_QXS_mp_c05ncs(AlgebraicEquations, n, m, t, y, z, fvec, tol, &maxfev, &band, &band,
                        &epsfcn, diag, &mode, &factor, &nprint, &info, &nfev, wa + 6 * um + lr, m,
                        wa + 6 * um, &lrInt, wa + um, wa + 2 * um, wa + 3 * um, wa + 4 * um,
                        wa + 5 * um);
  if (info == -5) info = -4;
  if (info == 1) info = -1;  // refused by the method itself: unreachable after the checks above
  *ierr = ResultCode(info);
}

}  // namespace

namespace mathqxs {

TDaeStartResult dae_consistent_start(res_dae R, std::int32_t n, std::int32_t m, double t, double* y,
                                     double rtol, const TDaeStartWork& work, TDaeStopCodes stops,
                                     std::int32_t* state, std::int32_t* status) {
  *state = 0;
  *status = 0;
  const double tol = 0.1 * rtol;

  auto isStop = [stops](std::int32_t code) {
    return code == 2 || (code == 22 && stops == TDaeStopCodes::kStatus2And22);
  };
  TDaeStartResult result{TDaeStartOutcome::kConsistent, 0, 0};
  const std::vector<double> guess(y + n, y + n + m);
  NAE_IMPLICIT_mp_ntdfl(&n, &m, &m, &t, y, y + n, work.J, work.f, work.dz, work.ipvt, &tol, R,
                        &result.newtonIerr);
  if (isStop(result.newtonIerr)) {
    *status = result.newtonIerr;
    result.outcome = TDaeStartOutcome::kStopped;
    return result;
  }
  if (result.newtonIerr == 0) return result;

  const std::int32_t lwa = static_cast<std::int32_t>(HybridWorkLength(m));
  std::vector<double> wa(static_cast<std::size_t>(std::max(lwa, 0)));
  NAE_IMPLICIT_mp_c05nbl(R, &n, &m, &t, y, y + n, work.fvec, &tol, wa.data(), &lwa,
                         &result.hybridIerr);
  if (isStop(result.hybridIerr)) {
    *status = result.hybridIerr;
    result.outcome = TDaeStartOutcome::kStopped;
  } else if (result.hybridIerr != 0) {
    result.outcome = TDaeStartOutcome::kNotFound;
    // An estimate that is no number is no start: the guess is kept.
    if (!AllFinite(y + n, static_cast<std::size_t>(m))) std::copy(guess.begin(), guess.end(), y + n);
  }
  return result;
}

std::int32_t dae_algebraic_derivatives(res_dae R, std::int32_t n, std::int32_t m, double t,
                                       double span, const double* y, double* yp, double atol) {
  if (n < 0 || m <= 0) return 0;
  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t um = static_cast<std::size_t>(m);
  const std::size_t neq = un + um;
  const double srur = std::sqrt(FLOAT_QXS_mp_UROUND);
  std::vector<double> point(y, y + neq), base(neq), moved(neq), slope(neq, 0.0);
  std::copy(yp, yp + un, slope.begin());
  std::int32_t nArg = n;
  std::int32_t mArg = m;
  // The algebraic residuals at (time, point) into out; false when they are not finite or the
  // residual left a status (kept in stop).
  std::int32_t stop = 0;
  auto residual = [&](double time, std::vector<double>& out) {
    R(&nArg, &mArg, &time, point.data(), slope.data(), out.data(), &stop);
    return stop == 0 &&
           std::all_of(out.begin() + n, out.end(), [](double v) { return std::isfinite(v); });
  };
  if (!residual(t, base)) return stop;

  // dg/dt + dg/dx x': one step along the solution's tangent.
  const double step = srur * std::max(std::abs(t), std::abs(span));
  const double later = t + step;
  const double dt = later - t;
  if (!(dt > 0.0) && !(dt < 0.0)) return 0;
  for (std::size_t i = 0; i < un; ++i) point[i] = y[i] + dt * yp[i];
  if (!residual(later, moved)) return stop;
  std::copy(y, y + un, point.begin());
  std::vector<double> rhs(um);
  for (std::size_t i = 0; i < um; ++i) rhs[i] = -(moved[un + i] - base[un + i]) / dt;

  // dg/dz, column by column; a column that the residual's rounding lost is taken once more
  // with the increment of a component of size 1.
  double scale = atol;
  for (std::size_t j = 0; j < um; ++j) scale = std::max(scale, std::abs(y[un + j]));
  std::vector<double> jac(um * um);
  for (std::size_t j = 0; j < um; ++j) {
    const double zj = y[un + j];
    double inc = srur * std::max(std::abs(zj), scale);
    for (int attempt = 0; attempt < 2; ++attempt) {
      point[un + j] = zj + inc;
      inc = point[un + j] - zj;
      const bool ok = residual(t, moved);
      point[un + j] = zj;
      if (!ok || inc == 0.0) return stop;
      bool lost = true;
      for (std::size_t i = 0; i < um; ++i) {
        jac[j * um + i] = (moved[un + i] - base[un + i]) / inc;
        if (jac[j * um + i] != 0.0) lost = false;
      }
      const double wider = srur * std::max(1.0, std::abs(zj));
      if (!lost || !(wider > inc)) break;
      inc = wider;
    }
  }
  std::vector<std::int32_t> ipvt(um);
  std::int32_t info = 0;
  LINPACK_QXS_mp_dgefa(jac.data(), &mArg, &mArg, ipvt.data(), &info);
  if (info != 0) return 0;
  const std::int32_t job = 0;
  LINPACK_QXS_mp_dgesl(jac.data(), &mArg, &mArg, ipvt.data(), rhs.data(), &job);
  if (!std::all_of(rhs.begin(), rhs.end(), [](double v) { return std::isfinite(v); })) return 0;
  std::copy(rhs.begin(), rhs.end(), yp + un);
  return 0;
}

}  // namespace mathqxs
