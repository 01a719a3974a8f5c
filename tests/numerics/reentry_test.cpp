// What every export of _mathqxs that takes a callback does when the callback calls the same
// export again while it runs: the nested call gives its own right answer or refuses at once
// (the export's documented status, with nothing evaluated or written), and the outer call still
// gives its own right answer. Never a wrong answer, a crash or a damaged heap (run under the
// address sanitizer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mathqxs.h"

namespace {

// What the nested call answered.
enum class TInner { kNotRun, kRight, kRefused, kWrong };

// One export: Run(nested) solves a small problem with a known answer and says whether its answer
// is right; with nested set, its callback calls Run(false) once, at its nestAt-th evaluation, and
// the verdict goes to g_inner. refusal: the status the export answers a nested call with (0: it
// gives the answer).
struct TExport {
  const char* name;
  std::function<bool(bool nested)> run;
  int32_t refusal;
  int nestAt = 15;  // the evaluation at which the nested call is made (inside the run's steps)
};

TInner g_inner = TInner::kNotRun;
int32_t g_innerStatus = 0;  // the status the nested call answered

// Counts a callback's evaluations; at the 5th of a nested run it makes the nested call.
struct THook {
  bool nested = false;
  int calls = 0;
  const TExport* self = nullptr;
  void Tick();
};
const TExport& Find(const std::string& name);

void THook::Tick() {
  if (!nested || ++calls != self->nestAt) return;
  // The nested run gives its own verdict through g_inner.
  const bool right = self->run(false);
  if (g_inner == TInner::kNotRun) g_inner = right ? TInner::kRight : TInner::kWrong;
}

// The verdict of a run; a nested run's (outer false) is also recorded in g_inner: right,
// refused with the export's refusal status, or wrong.
bool Verdict(bool outer, int32_t status, bool right, int32_t refusal) {
  if (!outer) {
    g_innerStatus = status;
    if (refusal != 0 && status == refusal) {
      g_inner = TInner::kRefused;
      return false;
    }
    g_inner = status == 0 && right ? TInner::kRight : TInner::kWrong;
  }
  return status == 0 && right;
}

// ---- ODE exports: y' = -k y, y(0) = 1 (two equations) ----

// The rate k of the outer run and of the nested one: a nested call that took the outer call's
// data (or the other way round) gives a wrong answer.
double g_rate[2] = {1.0, 2.0};
THook* g_odeHooks[2] = {nullptr, nullptr};
int g_depth = 0;  // 0 outside, 1 in the outer run, 2 in the nested one

void Decay(const int32_t* n, const double*, const double* y, double* dy, int32_t*) {
  const int level = g_depth - 1;
  for (int32_t i = 0; i < *n; ++i) dy[i] = -g_rate[level] * y[i];
  if (level == 0 && g_odeHooks[0] != nullptr) {
    ++g_depth;
    g_odeHooks[0]->Tick();
    --g_depth;
  }
}
void NoOutput(const int32_t*, const double*, const double*, int32_t*) {}

// Runs body at the next depth with a hook of its own.
template <class TBody>
bool AtDepth(const char* name, bool nested, TBody body) {
  THook hook{nested, 0, &Find(name)};
  const int level = g_depth;
  if (g_depth == 0) g_depth = 1;
  THook* saved = g_odeHooks[0];
  if (level == 0) g_odeHooks[0] = &hook;
  const bool right = body();
  if (level == 0) {
    g_odeHooks[0] = saved;
    g_depth = 0;
  }
  return right;
}

bool NearDecay(const std::vector<double>& y, double rate, double t, double tol = 1e-4) {
  for (double v : y)
    if (!(std::abs(v - std::exp(-rate * t)) < tol)) return false;
  return true;
}

using TStateful = void (*)(fcn_ode, const int32_t*, double*, double*, const double*, int32_t*,
                           double*, double*, const int32_t*, double*, const int32_t*, int32_t*,
                           const int32_t*, solout_ode, int32_t*, int32_t*);

TExport Stateful(const char* name, TStateful fn, int32_t refusal) {
  return {name,
          [name, fn, refusal](bool nested) {
            return AtDepth(name, nested, [&] {
              const int level = g_depth - 1;
              // The nested problem is smaller: a nested call that replaced the outer call's
              // state would leave the outer call integrating one equation of its two.
              int32_t n = level == 0 ? 2 : 1;
              std::vector<double> y(static_cast<std::size_t>(n), 1.0);
              double t = 0.0;
              const double tout = 1.0;
              int32_t state = 1;
              double rtol = 1e-6;
              double atol = 1e-8;
              int32_t lrw = 100;
              int32_t liw = 40;
              std::vector<double> rwork(100, 0.0);
              std::vector<int32_t> iwork(40, 0);
              const int32_t iout = 0;
              int32_t status = 0;
              int32_t method = 0;
              fn(Decay, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lrw, rwork.data(), &liw,
                 iwork.data(), &iout, NoOutput, &status, &method);
              // simple (orders 1 only) meets the tolerance in 2000 steps only roughly.
              const bool right = t == tout && NearDecay(y, g_rate[level], 1.0, 1e-3);
              if (level == 1 && status == refusal && refusal != 0 &&
                  (t != 0.0 || y != std::vector<double>(1, 1.0)))
                return Verdict(level == 0, -12345, false, refusal);  // refused but changed
              return Verdict(level == 0, status, right, refusal);
            });
          },
          refusal};
}

}  // namespace

// The table: every export with a callback.
namespace {

using TExplicit = void (*)(const int32_t*, fcn_ode, double*, double*, const double*, double*,
                           double*, const double*, double*, solout_ode, const int32_t*, int32_t*);

TExport ExplicitOde(const char* name, TExplicit fn) {
  return {name,
          [name, fn](bool nested) {
            return AtDepth(name, nested, [&] {
              const int level = g_depth - 1;
              int32_t n = level == 0 ? 2 : 1;
              std::vector<double> y(static_cast<std::size_t>(n), 1.0);
              double t = 0.0;
              const double tout = 1.0;
              double hmax = 1.0;
              double h = 0.0;
              const double rtol = 1e-8;
              double atol = 1e-10;
              const int32_t iout = 0;
              int32_t status = 0;
              fn(&n, Decay, &t, y.data(), &tout, &hmax, &h, &rtol, &atol, NoOutput, &iout, &status);
              return Verdict(level == 0, status, t == tout && NearDecay(y, g_rate[level], 1.0), 0);
            });
          },
          0};
}

void Rk45(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout, double* hmax,
          double* h, const double* rtol, double* atol, solout_ode G, const int32_t* iout,
          int32_t* status) {
  NONSTIFF_QXS_mp_rk45_p(n, F, t, y, tout, hmax, h, rtol, atol, G, iout, status);
}
void Rk853(const int32_t* n, fcn_ode F, double* t, double* y, const double* tout, double* hmax,
           double* h, const double* rtol, double* atol, solout_ode G, const int32_t* iout,
           int32_t* status) {
  NONSTIFF_QXS_mp_rk853_p(n, F, t, y, tout, hmax, h, rtol, atol, G, iout, status);
}

TExport Radau(int32_t refusal) {
  return {"sradau5",
          [refusal](bool nested) {
            return AtDepth("sradau5", nested, [&] {
              const int level = g_depth - 1;
              int32_t n = level == 0 ? 2 : 1;
              std::vector<double> y(static_cast<std::size_t>(n), 1.0);
              double t = 0.0;
              const double tout = 1.0;
              int32_t state = 1;
              const double rtol = 1e-8;
              const double atol = 1e-10;
              int32_t lwork = 100;
              int32_t liwork = 40;
              std::vector<double> work(100, 0.0);
              std::vector<int32_t> iwork(40, 0);
              const int32_t iout = 0;
              int32_t status = 0;
              STIFF_QXS_mp_sradau5(Decay, &n, y.data(), &t, &tout, &state, &rtol, &atol, &lwork,
                                   work.data(), &liwork, iwork.data(), &iout, NoOutput, &status);
              return Verdict(level == 0, status, t == tout && NearDecay(y, g_rate[level], 1.0),
                             refusal);
            });
          },
          refusal};
}

// ---- DAE exports: x' = -k x, 0 = z - 2 x ----

void DecayDae(const int32_t*, const int32_t*, const double*, const double* y, const double* yp,
              double* delta, int32_t*) {
  const int level = g_depth - 1;
  delta[0] = -g_rate[level] * y[0] - yp[0];
  delta[1] = y[1] - 2.0 * y[0];
  if (level == 0 && g_odeHooks[0] != nullptr) {
    ++g_depth;
    g_odeHooks[0]->Tick();
    --g_depth;
  }
}

using TDae = void (*)(res_dae, const int32_t*, const int32_t*, double*, double*, const double*,
                      int32_t*, double*, double*, const int32_t*, double*, const int32_t*, int32_t*,
                      const int32_t*, solout_ode, int32_t*);

TExport Dae(const char* name, TDae fn, int32_t refusal) {
  return {name,
          [name, fn, refusal](bool nested) {
            return AtDepth(name, nested, [&] {
              const int level = g_depth - 1;
              const int32_t n = 1;
              const int32_t m = 1;
              std::vector<double> y = {1.0, 2.0};
              double t = 0.0;
              const double tout = 1.0;
              int32_t state = 1;
              double rtol = 1e-8;
              double atol = 1e-10;
              int32_t lrw = 200;
              int32_t liw = 40;
              std::vector<double> rwork(200, 0.0);
              std::vector<int32_t> iwork(40, 0);
              const int32_t iout = 0;
              int32_t status = 0;
              fn(DecayDae, &n, &m, y.data(), &t, &tout, &state, &rtol, &atol, &lrw, rwork.data(),
                 &liw, iwork.data(), &iout, NoOutput, &status);
              const double x = std::exp(-g_rate[level]);
              const bool right =
                  t == tout && std::abs(y[0] - x) < 1e-4 && std::abs(y[1] - 2.0 * x) < 1e-4;
              return Verdict(level == 0, status, right, refusal);
            });
          },
          refusal};
}

// ---- Semi-explicit DAE exports: x' = -k x, 0 = z - 2 x ----

void DaeX(const int32_t*, const int32_t*, const double*, const double* x, const double*, double* dx,
          int32_t*) {
  const int level = g_depth - 1;
  dx[0] = -g_rate[level] * x[0];
  if (level == 0 && g_odeHooks[0] != nullptr) {
    ++g_depth;
    g_odeHooks[0]->Tick();
    --g_depth;
  }
}
void DaeZ(const int32_t*, const int32_t*, const double*, const double* x, const double* z,
          double* g, int32_t*) {
  g[0] = z[0] - 2.0 * x[0];
}
void NoDaeOutput(const int32_t*, const int32_t*, const double*, const double*, const double*,
                 int32_t*) {}

using TExplicitDae = void (*)(const int32_t*, const int32_t*, fcn_dae_x, fcn_dae_z, double*,
                              double*, double*, const double*, double*, double*, const double*,
                              double*, solout_dae, const int32_t*, int32_t*);

TExport ExplicitDae(const char* name, TExplicitDae fn) {
  return {name,
          [name, fn](bool nested) {
            return AtDepth(name, nested, [&] {
              const int level = g_depth - 1;
              const int32_t nx = 1;
              const int32_t nz = 1;
              double t = 0.0;
              double x = 1.0;
              double z = 2.0;
              const double tout = 1.0;
              double hmax = 1.0;
              double h = 0.0;
              const double rtol = 1e-8;
              double atol = 1e-10;
              const int32_t iout = 0;
              int32_t status = 0;
              fn(&nx, &nz, DaeX, DaeZ, &t, &x, &z, &tout, &hmax, &h, &rtol, &atol, NoDaeOutput,
                 &iout, &status);
              const double want = std::exp(-g_rate[level]);
              return Verdict(
                  level == 0, status,
                  t == tout && std::abs(x - want) < 1e-5 && std::abs(z - 2.0 * want) < 1e-5, 0);
            });
          },
          0};
}

// ---- Nonlinear solvers: z^2 = 4 k^2 from 3 k (root 2 k) ----

void Square(const int32_t*, const int32_t* n, const double*, const double*, const double* x,
            double* f, int32_t*) {
  const int level = g_depth - 1;
  const double k = g_rate[level];
  for (int32_t i = 0; i < *n; ++i) f[i] = x[i] * x[i] - 4.0 * k * k;
  if (level == 0 && g_odeHooks[0] != nullptr) {
    ++g_depth;
    g_odeHooks[0]->Tick();
    --g_depth;
  }
}

void SquareResidual(const int32_t* n, const int32_t* m, const double*, const double* y,
                    const double*, double* delta, int32_t* status) {
  const int32_t one = 1;
  Square(&one, m, nullptr, nullptr, y + *n, delta + *n, status);
}

bool NearRoot(const std::vector<double>& x, double k) {
  for (double v : x)
    if (!(std::abs(v - 2.0 * k) < 1e-8)) return false;
  return true;
}

using TNewton = void (*)(const int32_t*, const int32_t*, const double*, const double*, double*,
                         const double*, fcn_nae, int32_t*, const int32_t*, double*, int32_t*,
                         int32_t*);

TExport NewtonType(const char* name, TNewton fn) {
  return {name,
          [name, fn](bool nested) {
            return AtDepth(name, nested, [&] {
              const int level = g_depth - 1;
              const int32_t m = 1;
              const int32_t n = 2;
              const double p = 0.0;
              const double q = 0.0;
              std::vector<double> x(2, 3.0 * g_rate[level]);
              const double tol = 1e-12;
              int32_t ierr = -99;
              const int32_t jac = 0;
              std::vector<double> rw(8, 0.0);
              std::vector<int32_t> iw(2, 0);
              int32_t method = 0;
              fn(&m, &n, &p, &q, x.data(), &tol, Square, &ierr, &jac, rw.data(), iw.data(),
                 &method);
              return Verdict(level == 0, ierr, NearRoot(x, g_rate[level]), 0);
            });
          },
          0, 4};
}

void AutoNae(const int32_t* m, const int32_t* n, const double* p, const double* q, double* x,
             const double* tol, fcn_nae F, int32_t* ierr, const int32_t* jac, double* rw,
             int32_t* iw, int32_t* method) {
  int32_t j = *jac;
  NAE_SLV_mp_auto_nae(m, n, p, q, x, tol, F, ierr, &j, rw, iw, method);
}

TExport Minpack() {
  return {"c05ncs",
          [](bool nested) {
            return AtDepth("c05ncs", nested, [&] {
              const int level = g_depth - 1;
              const int32_t m = 1;
              const int32_t n = 2;
              const double p = 0.0;
              const double q = 0.0;
              std::vector<double> x(2, 3.0 * g_rate[level]);
              std::vector<double> fvec(2, 0.0);
              const double xtol = 1e-12;
              const int32_t maxfev = 600;
              const int32_t ml = 1;
              const int32_t mu = 1;
              const double epsfcn = 0.0;
              std::vector<double> diag(2, 1.0);
              const int32_t mode = 2;
              const double factor = 100.0;
              const int32_t nprint = 0;
              int32_t info = -99;
              int32_t nfev = 0;
              std::vector<double> fjac(4, 0.0);
              const int32_t ldfjac = 2;
              std::vector<double> r(3, 0.0);
              const int32_t lr = 3;
              std::vector<double> qtf(2), wa1(2), wa2(2), wa3(2), wa4(2);
              MINPACK_QXS_mp_c05ncs(Square, &m, &n, &p, &q, x.data(), fvec.data(), &xtol, &maxfev,
                                    &ml, &mu, &epsfcn, diag.data(), &mode, &factor, &nprint, &info,
                                    &nfev, fjac.data(), &ldfjac, r.data(), &lr, qtf.data(),
                                    wa1.data(), wa2.data(), wa3.data(), wa4.data());
              // info 1: converged (the published code).
              return Verdict(level == 0, info == 1 ? 0 : info, NearRoot(x, g_rate[level]), 0);
            });
          },
          0, 4};
}

TExport Ntdfl() {
  return {"ntdfl",
          [](bool nested) {
            return AtDepth("ntdfl", nested, [&] {
              const int level = g_depth - 1;
              const int32_t n = 1;
              const int32_t m = 2;
              const int32_t lda = 2;
              const double t = 0.0;
              const double y = 1.0;
              std::vector<double> z(2, 3.0 * g_rate[level]);
              std::vector<double> J(4), f(2), dz(2);
              std::vector<int32_t> ipvt(2);
              const double tol = 1e-12;
              int32_t ierr = -99;
              NAE_IMPLICIT_mp_ntdfl(&n, &m, &lda, &t, &y, z.data(), J.data(), f.data(), dz.data(),
                                    ipvt.data(), &tol, SquareResidual, &ierr);
              return Verdict(level == 0, ierr, NearRoot(z, g_rate[level]), 0);
            });
          },
          0, 4};
}

TExport C05nbl() {
  return {"c05nbl",
          [](bool nested) {
            return AtDepth("c05nbl", nested, [&] {
              const int level = g_depth - 1;
              const int32_t n = 1;
              const int32_t m = 2;
              const double t = 0.0;
              const double y = 1.0;
              std::vector<double> z(2, 3.0 * g_rate[level]);
              std::vector<double> fvec(2);
              const double tol = 1e-12;
              const int32_t lwa = ((3 * m + 13) * m) / 2;
              std::vector<double> wa(static_cast<std::size_t>(lwa));
              int32_t ierr = -99;
              NAE_IMPLICIT_mp_c05nbl(SquareResidual, &n, &m, &t, &y, z.data(), fvec.data(), &tol,
                                     wa.data(), &lwa, &ierr);
              return Verdict(level == 0, ierr, NearRoot(z, g_rate[level]), 0);
            });
          },
          0, 4};
}

// ---- One-dimensional routines: the integral of k x^2 over [0, 3], the root of x^2 - 4 k^2 in
// [0, 5 k], the minimum of (x - k)^2 on [-4, 4] ----

double OneDim(const double* x, int kind) {
  const int level = g_depth - 1;
  const double k = g_rate[level];
  double v = 0.0;
  if (kind == 0) v = k * *x * *x;
  if (kind == 1) v = *x * *x - 4.0 * k * k;
  if (kind == 2) v = (*x - k) * (*x - k);
  if (level == 0 && g_odeHooks[0] != nullptr) {
    ++g_depth;
    g_odeHooks[0]->Tick();
    --g_depth;
  }
  return v;
}
double Quadratic(const double* x) { return OneDim(x, 0); }
double Shifted(const double* x) { return OneDim(x, 1); }
double Well(const double* x) { return OneDim(x, 2); }

TExport Forsth(const char* name, int kind) {
  return {name,
          [name, kind](bool nested) {
            return AtDepth(name, nested, [&] {
              const int level = g_depth - 1;
              const double k = g_rate[level];
              double result = 0.0;
              int32_t ierr = -99;
              const double reserved = 0.0;
              if (kind == 0) {
                const double a = 0.0, b = 3.0, abserr = 1e-12, relerr = 1e-12;
                FORSTH_QXS_mp_integral(&a, &b, Quadratic, &abserr, &relerr, &result, &ierr);
                return Verdict(level == 0, ierr, std::abs(result - 9.0 * k) < 1e-9, 0);
              }
              if (kind == 1) {
                const double a = 0.0, b = 5.0 * k, tol = 1e-12;
                FORSTH_QXS_mp_root(&a, &b, Shifted, &tol, &reserved, &result, &ierr);
                return Verdict(level == 0, ierr, std::abs(result - 2.0 * k) < 1e-9, 0);
              }
              const double a = -4.0, b = 4.0, tol = 1e-10;
              FORSTH_QXS_mp_minfun(&a, &b, Well, &tol, &reserved, &result, &ierr);
              return Verdict(level == 0, ierr, std::abs(result - k) < 1e-6, 0);
            });
          },
          0, 4};
}

const std::vector<TExport>& Exports() {
  static const std::vector<TExport> all = {
      ExplicitOde("rk45_p", Rk45),
      ExplicitOde("rk853_p", Rk853),
      ExplicitOde("rk78_p", NONSTIFF_QXS_mp_rk78_p),
      ExplicitDae("rk45", EXPLICIT_QXS_mp_rk45),
      ExplicitDae("rk853", EXPLICIT_QXS_mp_rk853),
      ExplicitDae("rk78", EXPLICIT_QXS_mp_rk78),
      Stateful("lsode_a", LSODE_AB_QXS_mp_lsode_a, -7),
      Stateful("lsode_b", LSODE_AB_QXS_mp_lsode_b, -7),
      Stateful("slsoda", DEBUG_ODE_mp_slsoda, -7),
      Stateful("simple", DEBUG_ODE_mp_simple, -7),
      Stateful("auto_ode", ODE_SLV_mp_auto_ode, -7),
      Radau(-8),
      Dae("sddassl", IMPLICIT_QXS_mp_sddassl, -116),
      Dae("auto_dae", DAE_SLV_mp_auto_dae, -7),
      Ntdfl(),
      C05nbl(),
      Minpack(),
      NewtonType("newt_f", NEWTON_QXS_mp_newt_f),
      NewtonType("newt_g", NEWTON_QXS_mp_newt_g),
      NewtonType("newt_m", NEWTON_QXS_mp_newt_m),
      NewtonType("powell", HYBRID_QXS_mp_powell),
      NewtonType("auto_nae", AutoNae),
      Forsth("integral", 0),
      Forsth("root", 1),
      Forsth("minfun", 2),
  };
  return all;
}

const TExport& Find(const std::string& name) {
  for (const TExport& e : Exports())
    if (name == e.name) return e;
  ADD_FAILURE() << name;
  return Exports().front();
}

const char* Name(TInner v) {
  switch (v) {
    case TInner::kNotRun:
      return "not run";
    case TInner::kRight:
      return "right";
    case TInner::kRefused:
      return "refused";
    case TInner::kWrong:
      return "wrong";
  }
  return "?";
}

// Each export alone gives the right answer; called again from its own callback, the nested call
// answers right or refuses with the export's status, and the outer call stays right.
TEST(Reentry, ANestedCallAnswersRightOrRefusesAndTheOuterCallStaysRight) {
  for (const TExport& e : Exports()) {
    SCOPED_TRACE(e.name);
    g_inner = TInner::kNotRun;
    EXPECT_TRUE(e.run(false)) << "alone";
    g_inner = TInner::kNotRun;
    g_innerStatus = 0;
    const bool outerRight = e.run(true);
    EXPECT_TRUE(outerRight) << "outer call";
    const bool innerOk =
        g_inner == TInner::kRight || (g_inner == TInner::kRefused && e.refusal != 0);
    EXPECT_TRUE(innerOk) << "nested call: " << Name(g_inner) << ", status " << g_innerStatus;
    // After the nested run, the export works alone again.
    EXPECT_TRUE(e.run(false)) << "alone afterwards";
  }
}

}  // namespace
