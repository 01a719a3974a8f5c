// Module FORSTH_QXS: quadrature (QUANC8), root (ZEROIN), minimum (FMIN), cubic spline (SPLINE,
// SEVAL) and uniform random numbers (URAND), written from the published Forsythe-Malcolm-Moler
// algorithms. Numerics core. Owns the module state of TForsthState: the last quadrature
// outcome, the remembered spline interval and the generator constants.
#include "core/Gna/forsth_qxs.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Float/float_qxs.h"

namespace {

// Module state kept between calls, as the published routines keep it.
struct TForsthState {
  double lastErrest = 0.0;    // quanc8's error estimate of the last integral
  int32_t lastNofun = 0;      // quanc8's count of function values of the last integral
  double lastFlag = 0.0;      // quanc8's reliability flag of the last integral (0 reliable)
  int32_t sevalInterval = 1;  // seval: interval i (x(i) <= u <= x(i+1)) of the last evaluation
  // urand's constants, fixed on its first call (m2 = 0 until then).
  int32_t m2 = 0;   // 2^30, half the modulus
  int32_t ia = 0;   // multiplier, 843314861
  int32_t ic = 0;   // increment, 453816693
  int32_t mic = 0;  // (m2 - ic) + m2, the wrap bound of the product
  float scale = 0;  // 2^-31 in single precision
};

TForsthState state;

// Evaluations of f that zeroin or fmin may spend after their first ones before giving up.
constexpr int kMaxSearchEvaluations = 10000;

double NotANumber() { return std::numeric_limits<double>::quiet_NaN(); }

// |a| with the sign of b (b = 0 counts as positive).
double SignOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// The caller's function with a count and a limit: Eval is false when the value is not finite or
// the limit is spent, and the routine then stops.
class TFunction {
 public:
  TFunction(fun_1d f, int limit) : f_(f), limit_(limit) {}
  bool Eval(double at, double* value) {
    if (count_ >= limit_) return false;
    ++count_;
    arg_ = at;  // f reads the argument through this address
    *value = f_(&arg_);
    return std::isfinite(*value);
  }
  int Count() const { return count_; }

 private:
  fun_1d f_;
  int limit_;      // most evaluations allowed
  int count_ = 0;  // evaluations made
  double arg_ = 0.0;
};

// ---- QUANC8 ----

struct TQuadrature {
  double result = 0.0;  // the integral
  double errest = 0.0;  // estimate of its absolute error
  int32_t nofun = 0;    // values of f used
  double flag = 0.0;    // 0 reliable; integer part: subintervals stopped at the deepest level;
                        // fraction: share (b - x0) / (b - a) left when the count limit neared
};

// Adaptive Newton-Cotes 8-panel quadrature. False when a value of f or the result is not
// finite (out then holds what was reached).
bool Quanc8(fun_1d f, double a, double b, double abserr, double relerr, TQuadrature* out) {
  constexpr int kLevMin = 1;
  constexpr int kLevMaxStart = 30;
  constexpr int kLevOut = 6;
  constexpr int kNoMax = 5000;
  constexpr int kNoFinStart = kNoMax - 8 * (kLevMaxStart - kLevOut + (1 << (kLevOut + 1)));
  constexpr double kW0 = 3956.0 / 14175.0;
  constexpr double kW1 = 23552.0 / 14175.0;
  constexpr double kW2 = -3712.0 / 14175.0;
  constexpr double kW3 = 41984.0 / 14175.0;
  constexpr double kW4 = -18160.0 / 14175.0;

  *out = TQuadrature{};
  if (a == b) return true;
  TFunction fun(f, 2 * kNoMax);  // a safety net: the count limits below stop it well before

  int levmax = kLevMaxStart;
  int nofin = kNoFinStart;
  double qright[kLevMaxStart + 2];    // right-half estimates, by level + 1
  double fsave[kLevMaxStart + 1][9];  // saved right-half values, by level
  double xsave[kLevMaxStart + 1][9];  // and their abscissas
  double x[17];                       // x[1..16] the current points, x0 apart
  double fx[17];                      // f at them
  double cor11 = 0.0;                 // sum of the Richardson corrections
  double area = 0.0;                  // running estimate of the whole integral
  double qprev = 0.0;                 // estimate of the current interval
  int lev = 0;                        // level of the current interval
  int nim = 1;                        // interval number on its level, from 1

  double x0 = a;
  double f0 = 0.0;
  if (!fun.Eval(x0, &f0)) return false;
  const double stone = (b - a) / 16.0;
  x[16] = b;
  x[8] = (x0 + x[16]) / 2.0;
  x[4] = (x0 + x[8]) / 2.0;
  x[12] = (x[8] + x[16]) / 2.0;
  x[2] = (x0 + x[4]) / 2.0;
  x[6] = (x[4] + x[8]) / 2.0;
  x[10] = (x[8] + x[12]) / 2.0;
  x[14] = (x[12] + x[16]) / 2.0;
  for (int j = 2; j <= 16; j += 2) {
    if (!fun.Eval(x[j], &fx[j])) return false;
  }
  out->nofun = 9;

  for (;;) {
    x[1] = (x0 + x[2]) / 2.0;
    if (!fun.Eval(x[1], &fx[1])) return false;
    for (int j = 3; j <= 15; j += 2) {
      x[j] = (x[j - 1] + x[j + 1]) / 2.0;
      if (!fun.Eval(x[j], &fx[j])) return false;
    }
    out->nofun += 8;
    const double step = (x[16] - x0) / 16.0;
    const double qleft = (kW0 * (f0 + fx[8]) + kW1 * (fx[1] + fx[7]) + kW2 * (fx[2] + fx[6]) +
                          kW3 * (fx[3] + fx[5]) + kW4 * fx[4]) *
                         step;
    qright[lev + 1] = (kW0 * (fx[8] + fx[16]) + kW1 * (fx[9] + fx[15]) + kW2 * (fx[10] + fx[14]) +
                       kW3 * (fx[11] + fx[13]) + kW4 * fx[12]) *
                      step;
    const double qnow = qleft + qright[lev + 1];
    const double qdiff = qnow - qprev;
    area += qdiff;
    const double esterr = std::fabs(qdiff) / 1023.0;
    const double tolerr = std::fmax(abserr, relerr * std::fabs(area)) * (step / stone);

    bool accept;
    if (lev < kLevMin) {
      accept = false;
    } else if (lev >= levmax) {
      out->flag += 1.0;
      accept = true;
    } else if (out->nofun > nofin) {
      nofin *= 2;
      levmax = kLevOut;
      out->flag += (b - x0) / (b - a);
      accept = true;
    } else {
      accept = esterr <= tolerr;
    }

    if (!accept) {
      // Keep the right half for later and go on with the left half one level down.
      nim *= 2;
      ++lev;
      for (int i = 1; i <= 8; ++i) {
        fsave[lev][i] = fx[i + 8];
        xsave[lev][i] = x[i + 8];
      }
      qprev = qleft;
      for (int i = 1; i <= 8; ++i) {
        fx[18 - 2 * i] = fx[9 - i];
        x[18 - 2 * i] = x[9 - i];
      }
      continue;
    }

    out->result += qnow;
    out->errest += esterr;
    cor11 += qdiff / 1023.0;
    while (nim % 2 == 1) {
      nim /= 2;
      --lev;
    }
    ++nim;
    if (lev <= 0) break;
    // The right half saved at this level is next; its left end is the current right end.
    qprev = qright[lev];
    x0 = x[16];
    f0 = fx[16];
    for (int i = 1; i <= 8; ++i) {
      fx[2 * i] = fsave[lev][i];
      x[2 * i] = xsave[lev][i];
    }
  }

  out->result += cor11;
  if (!std::isfinite(out->result) || !std::isfinite(out->errest)) return false;
  if (out->errest != 0.0) {
    // Make the error estimate show in the result's last place; ends for a finite result.
    while (std::fabs(out->result) + out->errest == std::fabs(out->result)) out->errest *= 2.0;
  }
  return true;
}

// ---- ZEROIN ----

// A zero of f in [ax, bx], where f(ax) and f(bx) do not have the same strict sign, to within
// 4 * UROUND * |x| + tol. False when a value of f is not finite or the evaluations run out.
bool Zeroin(double ax, double bx, fun_1d f, double tol, double* zero) {
  const double eps = FLOAT_QXS_mp_UROUND;
  TFunction fun(f, kMaxSearchEvaluations + 2);
  double a = ax;
  double b = bx;
  double fa = 0.0;
  double fb = 0.0;
  if (!fun.Eval(a, &fa) || !fun.Eval(b, &fb)) return false;

  double c = 0.0;
  double fc = 0.0;
  double d = 0.0;
  double e = 0.0;
  bool newBracket = true;
  for (;;) {
    if (newBracket) {
      c = a;
      fc = fa;
      d = b - a;
      e = d;
    }
    // b is the best estimate, c the other end of the bracket, a the previous b.
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol1 = 2.0 * eps * std::fabs(b) + 0.5 * tol;
    const double xm = 0.5 * (c - b);
    if (std::fabs(xm) <= tol1 || fb == 0.0) {
      *zero = b;
      return true;
    }

    if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
      // Secant (a = c) or inverse quadratic interpolation, taken only when it stays well inside
      // the bracket and shrinks faster than the step before last.
      const double s = fb / fa;
      double p;
      double q;
      if (a == c) {
        p = 2.0 * xm * s;
        q = 1.0 - s;
      } else {
        const double qa = fa / fc;
        const double r = fb / fc;
        p = s * (2.0 * xm * qa * (qa - r) - (b - a) * (r - 1.0));
        q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (p > 0.0) q = -q;
      p = std::fabs(p);
      if (2.0 * p >= 3.0 * xm * q - std::fabs(tol1 * q) || p >= std::fabs(0.5 * e * q)) {
        d = xm;
        e = d;
      } else {
        e = d;
        d = p / q;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    b += std::fabs(d) > tol1 ? d : SignOf(tol1, xm);
    if (!fun.Eval(b, &fb)) return false;
    newBracket = fb * (fc / std::fabs(fc)) > 0.0;
  }
}

// ---- FMIN ----

// The abscissa of a minimum of f on [ax, bx]. False when a value of f is not finite or the
// evaluations run out.
bool Fmin(double ax, double bx, fun_1d f, double tol, double* xmin) {
  const double c = 0.5 * (3.0 - std::sqrt(5.0));  // squared inverse of the golden ratio
  const double eps = std::sqrt(FLOAT_QXS_mp_UROUND);
  TFunction fun(f, kMaxSearchEvaluations + 1);

  double a = ax;
  double b = bx;
  double v = a + c * (b - a);  // point of the third lowest value
  double w = v;                // point of the second lowest value
  double x = v;                // point of the lowest value
  double d = 0.0;              // the last step
  double e = 0.0;              // the step before it
  double fx = 0.0;
  if (!fun.Eval(x, &fx)) return false;
  double fv = fx;
  double fw = fx;

  for (;;) {
    const double xm = 0.5 * (a + b);
    const double tol1 = eps * std::fabs(x) + tol / 3.0;
    const double t2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= t2 - 0.5 * (b - a)) {
      *xmin = x;
      return true;
    }

    bool golden = true;
    if (std::fabs(e) > tol1) {
      // Parabola through x, w and v.
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      r = e;
      e = d;
      if (!(std::fabs(p) >= std::fabs(0.5 * q * r) || p <= q * (a - x) || p >= q * (b - x))) {
        d = p / q;
        const double u = x + d;
        // Not too close to either end of the bracket.
        if (u - a < t2 || b - u < t2) d = SignOf(tol1, xm - x);
        golden = false;
      }
    }
    if (golden) {
      e = x >= xm ? a - x : b - x;
      d = c * e;
    }
    // Not too close to x.
    const double u = std::fabs(d) >= tol1 ? x + d : x + SignOf(tol1, d);
    double fu = 0.0;
    if (!fun.Eval(u, &fu)) return false;

    if (fu <= fx) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
}

// ---- SPLINE and SEVAL ----

// At least two knots, all finite and strictly increasing, and finite values.
bool ValidTable(int32_t n, const double* x, const double* y) {
  if (n < 2) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
    if (i > 0 && !(x[i] > x[i - 1])) return false;
  }
  return true;
}

// Coefficients b, c, d (arrays of n, 1-based through the pointers below) of the spline through
// a valid table of n >= 2 points.
void Spline(int32_t n, const double* xs, const double* ys, double* bs, double* cs, double* ds) {
  const double* x = xs - 1;
  const double* y = ys - 1;
  double* b = bs - 1;
  double* c = cs - 1;
  double* d = ds - 1;
  if (n == 2) {
    b[1] = (y[2] - y[1]) / (x[2] - x[1]);
    b[2] = b[1];
    c[1] = c[2] = 0.0;
    d[1] = d[2] = 0.0;
    return;
  }
  // Tridiagonal system: off-diagonal d (spacings), diagonal b, right-hand side c (differences
  // of the divided differences).
  const int32_t nm1 = n - 1;
  d[1] = x[2] - x[1];
  c[2] = (y[2] - y[1]) / d[1];
  for (int32_t i = 2; i <= nm1; ++i) {
    d[i] = x[i + 1] - x[i];
    b[i] = 2.0 * (d[i - 1] + d[i]);
    c[i + 1] = (y[i + 1] - y[i]) / d[i];
    c[i] = c[i + 1] - c[i];
  }
  // End conditions: third derivatives of the cubics through the four end points.
  b[1] = -d[1];
  b[n] = -d[n - 1];
  c[1] = 0.0;
  c[n] = 0.0;
  if (n > 3) {
    c[1] = c[3] / (x[4] - x[2]) - c[2] / (x[3] - x[1]);
    c[n] = c[n - 1] / (x[n] - x[n - 2]) - c[n - 2] / (x[n - 1] - x[n - 3]);
    c[1] = c[1] * d[1] * d[1] / (x[4] - x[1]);
    c[n] = -c[n] * d[n - 1] * d[n - 1] / (x[n] - x[n - 3]);
  }
  // Elimination without pivoting, then back substitution.
  for (int32_t i = 2; i <= n; ++i) {
    const double t = d[i - 1] / b[i - 1];
    b[i] -= t * d[i - 1];
    c[i] -= t * c[i - 1];
  }
  c[n] /= b[n];
  for (int32_t i = nm1; i >= 1; --i) c[i] = (c[i] - d[i] * c[i + 1]) / b[i];
  // Polynomial coefficients of each piece.
  b[n] = (y[n] - y[n - 1]) / d[n - 1] + d[n - 1] * (c[n - 1] + 2.0 * c[n]);
  for (int32_t i = 1; i <= nm1; ++i) {
    b[i] = (y[i + 1] - y[i]) / d[i] - d[i] * (c[i + 1] + 2.0 * c[i]);
    d[i] = (c[i + 1] - c[i]) / d[i];
    c[i] *= 3.0;
  }
  c[n] *= 3.0;
  d[n] = d[n - 1];
}

// The spline's value at u, x(1) <= u <= x(n), starting from the remembered interval.
double Seval(int32_t n, double u, const double* xs, const double* ys, const double* bs,
             const double* cs, const double* ds) {
  const double* x = xs - 1;
  int32_t& i = state.sevalInterval;
  if (i >= n || i < 1) i = 1;
  if (u < x[i] || u > x[i + 1]) {
    // Binary search; the knots are strictly increasing, so it narrows on every pass.
    i = 1;
    int32_t j = n + 1;
    do {
      const int32_t k = (i + j) / 2;
      if (u < x[k]) j = k;
      if (u >= x[k]) i = k;
    } while (j > i + 1);
  }
  const double h = u - x[i];
  return ys[i - 1] + h * (bs[i - 1] + h * (cs[i - 1] + h * ds[i - 1]));
}

// ---- URAND ----

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

void FixGeneratorConstants() {
  // m2: the largest power of two that doubling reaches before it wraps.
  int32_t m = 1;
  int32_t m2 = 0;
  do {
    m2 = m;
    m = Wrap(2 * static_cast<int64_t>(m2));
  } while (m > m2);
  const double halfm = m2;
  state.ia = 8 * static_cast<int32_t>(halfm * std::atan(1.0) / 8.0) + 5;
  state.ic = 2 * static_cast<int32_t>(halfm * (0.5 - std::sqrt(3.0) / 6.0)) + 1;
  state.mic = (m2 - state.ic) + m2;
  state.scale = static_cast<float>(0.5 / halfm);
  state.m2 = m2;
}

}  // namespace

extern "C" {

void FORSTH_QXS_mp_integral(const double* a, const double* b, fun_1d f, const double* abserr,
                            const double* relerr, double* result, int32_t* ierr) noexcept {
  *ierr = 0;
  if (!std::isfinite(*a) || !std::isfinite(*b) || !std::isfinite(*abserr) ||
      !std::isfinite(*relerr)) {
    *ierr = 1;
    *result = NotANumber();
    return;
  }
  TQuadrature q;
  const bool finite = Quanc8(f, *a, *b, *abserr, *relerr, &q);
  state.lastErrest = q.errest;
  state.lastNofun = q.nofun;
  state.lastFlag = q.flag;
  if (!finite) {
    *ierr = 1;
    *result = NotANumber();
    return;
  }
  *result = q.result;
  if (q.flag != 0.0) *ierr = 1;
}

void FORSTH_QXS_mp_root(const double* a, const double* b, fun_1d f, const double* tol,
                        const double* reserved, double* result, int32_t* ierr) noexcept {
  *ierr = 0;
  if (!std::isfinite(*a) || !std::isfinite(*b) || !std::isfinite(*tol)) {
    *ierr = 1;
    return;
  }
  double at = *b;
  const double fb = f(&at);
  at = *a;
  const double fa = f(&at);
  const bool sameSign = (fa > 0.0 && fb > 0.0) || (fa < 0.0 && fb < 0.0);
  double zero = 0.0;
  if (!std::isfinite(fa) || !std::isfinite(fb) || sameSign || !Zeroin(*a, *b, f, *tol, &zero)) {
    *ierr = 1;
    return;
  }
  *result = zero;
}

void FORSTH_QXS_mp_minfun(const double* a, const double* b, fun_1d f, const double* tol,
                          const double* reserved, double* result, int32_t* ierr) noexcept {
  *ierr = 0;
  double xmin = 0.0;
  if (!std::isfinite(*a) || !std::isfinite(*b) || !std::isfinite(*tol) ||
      !Fmin(*a, *b, f, *tol, &xmin)) {
    *ierr = 1;
    return;
  }
  *result = xmin;
}

void FORSTH_QXS_mp_interpol(const int32_t* n, const double* x, const double* y, const double* u,
                            double* result, double* work, const int32_t* mode,
                            int32_t* ierr) noexcept {
  *ierr = 0;
  const int32_t nn = *n;
  if (!ValidTable(nn, x, y)) {
    *ierr = 1;
    return;
  }
  double* b = work;
  double* c = work + nn;
  double* d = work + 2 * static_cast<std::ptrdiff_t>(nn);
  if (*mode == 0) Spline(nn, x, y, b, c, d);
  const double at = *u;
  if (x[0] > at || !(x[nn - 1] >= at)) {
    *ierr = 1;
    return;
  }
  const double value = Seval(nn, at, x, y, b, c, d);
  if (!std::isfinite(value)) {
    *ierr = 1;
    return;
  }
  *result = value;
}

double FORSTH_QXS_mp_urand(int32_t* iy) noexcept {
  if (state.m2 == 0) FixGeneratorConstants();
  const int32_t m2 = state.m2;
  int32_t v = Wrap(static_cast<int64_t>(*iy) * state.ia);
  if (v > state.mic) v = Wrap(static_cast<int64_t>(v) - m2 - m2);
  v = Wrap(static_cast<int64_t>(v) + state.ic);
  if (v / 2 > m2) v = Wrap(static_cast<int64_t>(v) - m2 - m2);
  if (v < 0) v = Wrap(static_cast<int64_t>(v) + m2 + m2);
  *iy = v;
  return static_cast<double>(static_cast<float>(v) * state.scale);
}

}  // extern "C"
