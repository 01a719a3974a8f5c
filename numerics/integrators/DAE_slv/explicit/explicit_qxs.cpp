// Module EXPLICIT_QXS: the semi-explicit DAE integrators rk45, rk853 and rk78. They run the step
// loops of NONSTIFF_QXS on a system that solves g(t, x, z) = 0 for z before every stage
// evaluation, by the Newton iteration with its factors carried from solve to solve, and by
// Powell's hybrid method when Newton fails at the start. Integrators. Owns the algebraic work of
// one call (z saved at the last accepted point, the Jacobian's factors).
#include "integrators/DAE_slv/explicit/explicit_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/Float/float_qxs.h"
#include "core/NAE_slv/Hybrid/hybrid_qxs.h"
#include "core/NAE_slv/Newton/newton_iterate.h"
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs_impl.h"
#include "mathqxs_impl.h"

namespace {

using mathqxs::TRkEval;

// The algebraic part of one call: z is the caller's array, solved in place.
class TDaeSystem final : public mathqxs::TRkDaeSystem {
 public:
  // toln: the tolerance of every solve; fstatus: F's status variable.
  TDaeSystem(std::int32_t nx, std::int32_t nz, fcn_dae_x F, fcn_dae_z G, solout_dae out, double* z,
             double toln, std::int32_t* fstatus)
      : nx_(nx),
        nz_(nz),
        F_(F),
        G_(G),
        out_(out),
        z_(z),
        toln_(toln),
        fstatus_(fstatus),
        J_(static_cast<std::size_t>(nz) * nz),
        f_(nz),
        dx_(nz),
        zsave_(z, z + nz),
        ipvt_(nz) {}

  std::int32_t Size() const override { return nx_; }

  // Newton with a fresh Jacobian at every iteration; on failure Powell from the caller's start
  // value. Afterwards one Jacobian serves five iterations.
  bool Start(double t, const double* x, std::int32_t* status) override {
    mathqxs::TNewtonSwitches& sw = mathqxs::newtonSwitches;
    sw.newton_test_mode = 1;
    sw.newton_jac_ready = 0;
    sw.newton_jac_period = 1;
    std::copy(z_, z_ + nz_, zsave_.begin());
    const std::int32_t ierr = Newton(t, x);
    if (ierr == 2) {
      *status = 2;
      return false;
    }
    if (ierr != 0) {
      std::copy(zsave_.begin(), zsave_.end(), z_);
      std::int32_t pstatus = 0;
      const std::int32_t jac = 0;
      double rw = 0.0;
      std::int32_t iw = 0;
      std::int32_t method = 0;
      HYBRID_QXS_mp_powell(&nx_, &nz_, &t, x, z_, &toln_, G_, &pstatus, &jac, &rw, &iw, &method);
      if (pstatus != 0) {
        *status = pstatus == 2 ? 2 : -5;
        return false;
      }
      sw.newton_jac_ready = 0;  // the next solve builds a Jacobian
    }
    std::copy(z_, z_ + nz_, zsave_.begin());
    sw.newton_jac_period = 5;
    return true;
  }

  TRkEval First(double t, const double* x, double* dx) override {
    F_(&nx_, &nz_, &t, x, z_, dx, fstatus_);
    return *fstatus_ == 22 ? TRkEval::Interrupted : TRkEval::Ok;
  }

  // A stage point that is not finite (f gave NaN or Inf at an earlier stage) has no algebraic
  // solution to look for: its derivative is not finite either, so the step's error estimate is
  // not finite and the step is cut as the ODE twin cuts it, rather than failing as a solve.
  TRkEval Stage(double t, const double* x, double* dx) override {
    if (!mathqxs::AllFinite(x, static_cast<std::size_t>(nx_))) {
      std::fill(dx, dx + nx_, std::numeric_limits<double>::quiet_NaN());
      return TRkEval::Ok;
    }
    const TRkEval solved = Solve(t, x);
    return solved == TRkEval::Ok ? First(t, x, dx) : solved;
  }

  // A failed solve leaves the factors of wherever its iterates went: the next solve builds a
  // fresh Jacobian rather than take tiny steps through stale factors for convergence.
  TRkEval Solve(double t, const double* x) override {
    const std::int32_t ierr = Newton(t, x);
    if (ierr == 2) return TRkEval::Stopped;
    if (ierr == 0) return TRkEval::Ok;
    mathqxs::newtonSwitches.newton_jac_ready = 0;
    return TRkEval::SolveFailed;
  }

  // The trial point's z is solved from the current z and given back afterwards.
  double InitialStep(double t, const double* x, double posneg, const double* f0, double* f1,
                     double* y1, std::int32_t iord, double hmax, double atol, double rtol,
                     TRkEval* outcome) override {
    *outcome = TRkEval::Ok;
    std::copy(z_, z_ + nz_, zsave_.begin());
    const double h = mathqxs::RkInitialStepWith(nx_, x, t, posneg, f0, f1, y1, iord, hmax, atol,
                                                rtol, [&](double th, const double* xt, double* ft) {
                                                  *fstatus_ = 0;
                                                  *outcome = Stage(th, xt, ft);
                                                  return *outcome == TRkEval::Ok;
                                                });
    if (*outcome == TRkEval::Ok) Restore();
    return h;
  }

  bool Output(double t, const double* x) override {
    std::int32_t flag = 0;
    out_(&nx_, &nz_, &t, x, z_, &flag);
    return flag == 0;
  }

  void Save() override { std::copy(z_, z_ + nz_, zsave_.begin()); }
  void Restore() override { std::copy(zsave_.begin(), zsave_.end(), z_); }

 private:
  // One algebraic solve at (t, x) from the current z; the Newton iteration's status.
  std::int32_t Newton(double t, const double* x) {
    std::int32_t ierr = 0;
    mathqxs::newton_iterate(nx_, nz_, nz_, &t, x, z_, J_.data(), f_.data(), dx_.data(),
                            ipvt_.data(), toln_, G_, &ierr);
    return ierr;
  }

  std::int32_t nx_, nz_;
  fcn_dae_x F_;
  fcn_dae_z G_;
  solout_dae out_;
  double* z_;                  // the caller's algebraic variables
  double toln_;                // tolerance of every solve
  std::int32_t* fstatus_;      // F's status variable
  std::vector<double> J_;      // LU factors of the algebraic Jacobian (nz x nz)
  std::vector<double> f_;      // Newton work: g, then the step
  std::vector<double> dx_;     // Newton work: g at perturbed points
  std::vector<double> zsave_;  // z at the last accepted point
  std::vector<std::int32_t> ipvt_;
};

// Arguments the loops do not check themselves: the sizes (with work that can be had: the
// step's vectors over nx, the algebraic Jacobian and vectors over nz) and the start values of z.
bool LegalDaeInput(std::int32_t nx, std::int32_t nz, const double* z) {
  if (nx < 1 || nz < 1) return false;
  constexpr double kStepVectors = 17.0;  // the largest pair's work and x
  const double zn = nz;
  if (!mathqxs::WorkCanBeHad(kStepVectors * nx + zn * zn + 5.0 * zn)) return false;
  for (std::int32_t i = 0; i < nz; ++i)
    if (!std::isfinite(z[i])) return false;
  return true;
}

enum class TPair { Dopri5, Dop853, Rk87 };

// One integrator call: rk45 and rk853 solve with rtol[0] and give F a status variable of their
// own; rk78 solves with EPS = max(rtol[0], 13 UROUND) and gives F the caller's status variable.
void RunDae(TPair pair, const int32_t* nx, const int32_t* nz, fcn_dae_x F, fcn_dae_z G, double* t,
            double* x, double* z, const double* tout, double* hmax, double* h, const double* rtol,
            double* atol, solout_dae out, const int32_t* iout, int32_t* status) {
  // rk45 and rk853 have no floor under a zero tolerance: their first-step estimate would divide
  // by zero weights and take the algebraic solves to points that are not numbers.
  const bool noTolerance = pair != TPair::Rk87 && rtol[0] == 0.0 && atol[0] == 0.0;
  if (!LegalDaeInput(*nx, *nz, z) || noTolerance) {
    *status = mathqxs::kRkDaeIllegalInput;
    return;
  }
  std::int32_t fstatus = 0;
  if (pair == TPair::Rk87) {
    const double eps = std::max(rtol[0], 13.0 * FLOAT_QXS_mp_UROUND);
    TDaeSystem sys(*nx, *nz, F, G, out, z, eps, status);
    mathqxs::RunRk87Dae(sys, t, x, *tout, hmax, h, rtol[0], atol, *iout, status);
    return;
  }
  TDaeSystem sys(*nx, *nz, F, G, out, z, rtol[0], &fstatus);
  if (pair == TPair::Dopri5) {
    mathqxs::RunDopri5Dae(sys, t, x, *tout, hmax, h, rtol[0], atol[0], *iout, status);
  } else {
    mathqxs::RunDop853Dae(sys, t, x, *tout, hmax, h, rtol[0], atol[0], *iout, status);
  }
}

}  // namespace

void EXPLICIT_QXS_mp_rk45(const int32_t* nx, const int32_t* nz, fcn_dae_x F, fcn_dae_z G, double* t,
                          double* x, double* z, const double* tout, double* hmax, double* h,
                          const double* rtol, double* atol, solout_dae out, const int32_t* iout,
                          int32_t* status) noexcept {
  RunDae(TPair::Dopri5, nx, nz, F, G, t, x, z, tout, hmax, h, rtol, atol, out, iout, status);
}

void EXPLICIT_QXS_mp_rk853(const int32_t* nx, const int32_t* nz, fcn_dae_x F, fcn_dae_z G,
                           double* t, double* x, double* z, const double* tout, double* hmax,
                           double* h, const double* rtol, double* atol, solout_dae out,
                           const int32_t* iout, int32_t* status) noexcept {
  RunDae(TPair::Dop853, nx, nz, F, G, t, x, z, tout, hmax, h, rtol, atol, out, iout, status);
}

void EXPLICIT_QXS_mp_rk78(const int32_t* nx, const int32_t* nz, fcn_dae_x F, fcn_dae_z G, double* t,
                          double* x, double* z, const double* tout, double* hmax, double* h,
                          const double* rtol, double* atol, solout_dae out, const int32_t* iout,
                          int32_t* status) noexcept {
  RunDae(TPair::Rk87, nx, nz, F, G, t, x, z, tout, hmax, h, rtol, atol, out, iout, status);
}
