// Module STIFF_QXS: the Radau IIA integrator of order 5 (three stages, simplified Newton iteration
// on the transformed stage equations), its Gaussian elimination routines, and the export sradau5.
// Integrators layer. Owns the integrator's carried step size, step proposal, start settings and
// work counters (module storage: one problem at a time).
//
// One call of the step loop (radau5_core):
//   start:     CONT from the heap; h from the carried value; G at the start; SCAL; Y0 := F(t, y)
//   Jacobian:  difference quotients at (t, y); its band widths              -> matrices
//   matrices:  E1 = FAC1 I - J (real), E2 = (ALPHN + i BETAN) I - J; LU within the band -> step
//   step:      limits; starting values; Newton iteration; error estimate
//              accepted -> G; end test; Y0 := F; new h; (step | matrices | Jacobian)
//              rejected -> smaller h; (matrices | Jacobian)
//   unexpected rejection (singular matrix, Newton failure) -> h / 2; the sixth ends the call
// The Jacobian and the factors are kept longer for 16 equations or more (TReuseSettings).
#include "integrators/ODE_slv/Stiff/stiff_qxs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Float/float_qxs.h"
#include "integrators/ODE_slv/Stiff/stiff_qxs_impl.h"
#include "mathqxs_impl.h"

namespace mathqxs::radau {

TRadauCounters radau_counters{};

// ---- Linear algebra ----

namespace {

// Element (i, j), counted from 0, of a matrix with leading dimension ndim.
inline std::size_t At(std::int32_t i, std::int32_t j, std::int32_t ndim) {
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(ndim) +
         static_cast<std::size_t>(i);
}

// Rows (and columns) that the elimination and the solves need to visit, [.., end): all of them,
// or those that a band of the matrix can hold. Outside a band the factors hold zeros only (LU with
// row interchanges keeps L within ml subdiagonals and U within ml + mu superdiagonals): the
// published loops find no pivot there and add only products with zeros, which change no value.
struct TReach {
  std::int32_t n;     // order of the matrix
  const TBand* band;  // its band, or null: every row and column
  std::int32_t LowerEnd(std::int32_t k) const {  // rows of L in column k end before this
    return band ? std::min(n, k + band->ml + 1) : n;
  }
  std::int32_t UpperBegin(std::int32_t k) const {  // rows of U in column k begin here
    return band ? std::max(0, k - band->ml - band->mu) : 0;
  }
  std::int32_t ColumnsEnd(std::int32_t k) const {  // columns that stage k changes end before this
    return band ? std::min(n, k + band->ml + band->mu + 1) : n;
  }
};

// The inner loops of the elimination and the substitutions, over i = from .. to - 1 of columns
// that never overlap. Each element gets exactly the arithmetic of the plain loop; the bodies take
// two elements at a time so that the compiler can do both in one vector instruction (the
// decompositions and solves of order n are nearly all of the integrator's work on a large
// system).

// y(i) := y(i) + x(i) t.
inline void AddScaled(std::int32_t from, std::int32_t to, const double* __restrict x, double t,
                      double* __restrict y) {
  std::int32_t i = from;
  for (; i + 1 < to; i += 2) {
    y[i] += x[i] * t;
    y[i + 1] += x[i + 1] * t;
  }
  if (i < to) y[i] += x[i] * t;
}

// x(i) := -x(i) t.
inline void ScaleNegated(std::int32_t from, std::int32_t to, double t, double* __restrict x) {
  std::int32_t i = from;
  for (; i + 1 < to; i += 2) {
    x[i] = -x[i] * t;
    x[i + 1] = -x[i + 1] * t;
  }
  if (i < to) x[i] = -x[i] * t;
}

// (yr + i yi)(k) := (yr + i yi)(k) + (xr + i xi)(k) (tr + i ti), the full complex product.
inline void AddScaledComplex(std::int32_t from, std::int32_t to, const double* __restrict xr,
                             const double* __restrict xi, double tr, double ti,
                             double* __restrict yr, double* __restrict yi) {
  std::int32_t i = from;
  for (; i + 1 < to; i += 2) {
    yr[i] += xr[i] * tr - xi[i] * ti;
    yr[i + 1] += xr[i + 1] * tr - xi[i + 1] * ti;
    yi[i] += xi[i] * tr + xr[i] * ti;
    yi[i + 1] += xi[i + 1] * tr + xr[i + 1] * ti;
  }
  if (i < to) {
    yr[i] += xr[i] * tr - xi[i] * ti;
    yi[i] += xi[i] * tr + xr[i] * ti;
  }
}

}  // namespace

void dec(std::int32_t n, std::int32_t ndim, double* a, std::int32_t* ip, std::int32_t* ier,
         const TBand* band) {
  const TReach reach{n, band};
  *ier = 0;
  ip[n - 1] = 1;
  for (std::int32_t k = 0; k < n - 1; ++k) {
    // The first row with the largest magnitude (a later row must be strictly larger).
    const double* col = a + At(0, k, ndim);
    std::int32_t m = k;
    double largest = std::abs(col[k]);
    const std::int32_t rowsEnd = reach.LowerEnd(k);
    for (std::int32_t i = k + 1; i < rowsEnd; ++i) {
      const double v = std::abs(col[i]);
      if (v > largest) {
        largest = v;
        m = i;
      }
    }
    ip[k] = m + 1;
    double t = a[At(m, k, ndim)];
    if (m != k) {
      ip[n - 1] = -ip[n - 1];
      a[At(m, k, ndim)] = a[At(k, k, ndim)];
      a[At(k, k, ndim)] = t;
    }
    if (t == 0.0) {
      *ier = k + 1;
      ip[n - 1] = 0;
      return;
    }
    t = 1.0 / t;
    double* colk = a + At(0, k, ndim);
    ScaleNegated(k + 1, rowsEnd, t, colk);
    const std::int32_t columnsEnd = reach.ColumnsEnd(k);
    for (std::int32_t j = k + 1; j < columnsEnd; ++j) {
      double* colj = a + At(0, j, ndim);
      t = colj[m];
      colj[m] = colj[k];
      colj[k] = t;
      if (t != 0.0) AddScaled(k + 1, rowsEnd, colk, t, colj);
    }
  }
  if (a[At(n - 1, n - 1, ndim)] == 0.0) {
    *ier = n;
    ip[n - 1] = 0;
  }
}

namespace {

// Within a narrow band the loops of the solves run over a few elements each, where plain loops
// cost less than the paired ones' set-up. The arithmetic of every element is the same.
constexpr std::int32_t kNarrowBand = 8;  // ml + mu below this

void SolNarrow(std::int32_t n, std::int32_t ndim, const double* a, double* b,
               const std::int32_t* ip, const TBand& band) {
  const std::int32_t mlu = band.ml + band.mu;
  for (std::int32_t k = 0; k < n - 1; ++k) {
    const std::int32_t m = ip[k] - 1;
    const double t = b[m];
    b[m] = b[k];
    b[k] = t;
    const double* colk = a + At(0, k, ndim);
    const std::int32_t end = std::min(n, k + band.ml + 1);
    for (std::int32_t i = k + 1; i < end; ++i) b[i] += colk[i] * t;
  }
  for (std::int32_t k = n - 1; k >= 1; --k) {
    const double* colk = a + At(0, k, ndim);
    b[k] = b[k] / colk[k];
    const double t = -b[k];
    for (std::int32_t i = std::max(0, k - mlu); i < k; ++i) b[i] += colk[i] * t;
  }
  b[0] = b[0] / a[0];
}

// x := b / d in complex arithmetic, as solc divides.
inline void DivideComplex(double& xr, double& xi, double dr, double di) {
  const double den = dr * dr + di * di;
  const double pr = xr * dr + xi * di;
  const double pi = xi * dr - xr * di;
  xr = pr / den;
  xi = pi / den;
}

void SolcNarrow(std::int32_t n, std::int32_t ndim, const double* ar, const double* ai, double* br,
                double* bi, const std::int32_t* ip, const TBand& band) {
  const std::int32_t mlu = band.ml + band.mu;
  for (std::int32_t k = 0; k < n - 1; ++k) {
    const std::int32_t m = ip[k] - 1;
    const double tr = br[m];
    const double ti = bi[m];
    br[m] = br[k];
    bi[m] = bi[k];
    br[k] = tr;
    bi[k] = ti;
    const double* rk = ar + At(0, k, ndim);
    const double* ik = ai + At(0, k, ndim);
    const std::int32_t end = std::min(n, k + band.ml + 1);
    for (std::int32_t i = k + 1; i < end; ++i) {
      br[i] += rk[i] * tr - ik[i] * ti;
      bi[i] += ik[i] * tr + rk[i] * ti;
    }
  }
  for (std::int32_t k = n - 1; k >= 1; --k) {
    const double* rk = ar + At(0, k, ndim);
    const double* ik = ai + At(0, k, ndim);
    DivideComplex(br[k], bi[k], rk[k], ik[k]);
    const double tr = -br[k];
    const double ti = -bi[k];
    for (std::int32_t i = std::max(0, k - mlu); i < k; ++i) {
      br[i] += rk[i] * tr - ik[i] * ti;
      bi[i] += ik[i] * tr + rk[i] * ti;
    }
  }
  DivideComplex(br[0], bi[0], ar[0], ai[0]);
}

}  // namespace

void sol(std::int32_t n, std::int32_t ndim, const double* a, double* b, const std::int32_t* ip,
         const TBand* band) {
  if (band && n > 1 && band->ml + band->mu < kNarrowBand)
    return SolNarrow(n, ndim, a, b, ip, *band);
  const TReach reach{n, band};
  if (n > 1) {
    for (std::int32_t k = 0; k < n - 1; ++k) {
      const std::int32_t m = ip[k] - 1;
      const double t = b[m];
      b[m] = b[k];
      b[k] = t;
      AddScaled(k + 1, reach.LowerEnd(k), a + At(0, k, ndim), t, b);
    }
    for (std::int32_t k = n - 1; k >= 1; --k) {
      const double* colk = a + At(0, k, ndim);
      b[k] = b[k] / colk[k];
      AddScaled(reach.UpperBegin(k), k, colk, -b[k], b);
    }
  }
  b[0] = b[0] / a[0];
}

void decc(std::int32_t n, std::int32_t ndim, double* ar, double* ai, std::int32_t* ip,
          std::int32_t* ier, const TBand* band) {
  const TReach reach{n, band};
  *ier = 0;
  ip[n - 1] = 1;
  for (std::int32_t k = 0; k < n - 1; ++k) {
    // The first row with the largest |re| + |im| (a later row must be strictly larger).
    const double* colr = ar + At(0, k, ndim);
    const double* coli = ai + At(0, k, ndim);
    std::int32_t m = k;
    double largest = std::abs(colr[k]) + std::abs(coli[k]);
    const std::int32_t rowsEnd = reach.LowerEnd(k);
    for (std::int32_t i = k + 1; i < rowsEnd; ++i) {
      const double v = std::abs(colr[i]) + std::abs(coli[i]);
      if (v > largest) {
        largest = v;
        m = i;
      }
    }
    ip[k] = m + 1;
    double tr = ar[At(m, k, ndim)];
    double ti = ai[At(m, k, ndim)];
    if (m != k) {
      ip[n - 1] = -ip[n - 1];
      ar[At(m, k, ndim)] = ar[At(k, k, ndim)];
      ai[At(m, k, ndim)] = ai[At(k, k, ndim)];
      ar[At(k, k, ndim)] = tr;
      ai[At(k, k, ndim)] = ti;
    }
    if (std::abs(tr) + std::abs(ti) == 0.0) {
      *ier = k + 1;
      ip[n - 1] = 0;
      return;
    }
    const double den = tr * tr + ti * ti;
    tr = tr / den;
    ti = -ti / den;
    double* rk = ar + At(0, k, ndim);
    double* ik = ai + At(0, k, ndim);
    for (std::int32_t i = k + 1; i < rowsEnd; ++i) {
      const double prodr = rk[i] * tr - ik[i] * ti;
      const double prodi = ik[i] * tr + rk[i] * ti;
      rk[i] = -prodr;
      ik[i] = -prodi;
    }
    const std::int32_t columnsEnd = reach.ColumnsEnd(k);
    for (std::int32_t j = k + 1; j < columnsEnd; ++j) {
      double* rj = ar + At(0, j, ndim);
      double* ij = ai + At(0, j, ndim);
      tr = rj[m];
      ti = ij[m];
      rj[m] = rj[k];
      ij[m] = ij[k];
      rj[k] = tr;
      ij[k] = ti;
      if (std::abs(tr) + std::abs(ti) == 0.0) continue;
      if (ti == 0.0) {
        AddScaled(k + 1, rowsEnd, rk, tr, rj);
        AddScaled(k + 1, rowsEnd, ik, tr, ij);
      } else if (tr == 0.0) {
        AddScaled(k + 1, rowsEnd, ik, -ti, rj);  // subtracts ik ti: the same rounding
        AddScaled(k + 1, rowsEnd, rk, ti, ij);
      } else {
        AddScaledComplex(k + 1, rowsEnd, rk, ik, tr, ti, rj, ij);
      }
    }
  }
  if (std::abs(ar[At(n - 1, n - 1, ndim)]) + std::abs(ai[At(n - 1, n - 1, ndim)]) == 0.0) {
    *ier = n;
    ip[n - 1] = 0;
  }
}

void solc(std::int32_t n, std::int32_t ndim, const double* ar, const double* ai, double* br,
          double* bi, const std::int32_t* ip, const TBand* band) {
  if (band && n > 1 && band->ml + band->mu < kNarrowBand)
    return SolcNarrow(n, ndim, ar, ai, br, bi, ip, *band);
  const TReach reach{n, band};
  // x := b / a(k, k) in complex arithmetic.
  auto divide = [](double& xr, double& xi, double dr, double di) {
    const double den = dr * dr + di * di;
    const double pr = xr * dr + xi * di;
    const double pi = xi * dr - xr * di;
    xr = pr / den;
    xi = pi / den;
  };
  if (n > 1) {
    for (std::int32_t k = 0; k < n - 1; ++k) {
      const std::int32_t m = ip[k] - 1;
      const double tr = br[m];
      const double ti = bi[m];
      br[m] = br[k];
      bi[m] = bi[k];
      br[k] = tr;
      bi[k] = ti;
      AddScaledComplex(k + 1, reach.LowerEnd(k), ar + At(0, k, ndim), ai + At(0, k, ndim), tr,
                       ti, br, bi);
    }
    for (std::int32_t k = n - 1; k >= 1; --k) {
      const double* rk = ar + At(0, k, ndim);
      const double* ik = ai + At(0, k, ndim);
      divide(br[k], bi[k], rk[k], ik[k]);
      AddScaledComplex(reach.UpperBegin(k), k, rk, ik, -br[k], -bi[k], br, bi);
    }
  }
  divide(br[0], bi[0], ar[0], ai[0]);
}

TBand BandOf(std::int32_t n, std::int32_t ndim, const double* a) {
  TBand band{0, 0};
  for (std::int32_t j = 0; j < n; ++j) {
    const double* col = a + At(0, j, ndim);
    for (std::int32_t i = 0; i < j - band.mu; ++i) {
      if (col[i] != 0.0) {
        band.mu = j - i;
        break;
      }
    }
    for (std::int32_t i = n - 1; i > j + band.ml; --i) {
      if (col[i] != 0.0) {
        band.ml = i - j;
        break;
      }
    }
  }
  return band;
}

// ---- The method ----

// The published values of the transformation.
const TRadauTransform kRadauTransform{
    9.1232394870892942792e-02,  -0.14125529502095420843, -3.0029194105147424492e-02,
    0.24171793270710701896,     0.20412935229379993199,  0.38294211275726193779,
    0.96604818261509293619,     4.3255798900631553510,   0.33919925181580986954,
    0.54177053993587487119,     -4.1787185915519047273,  -0.32768282076106238708,
    0.47662355450055045196,     -0.50287263494578687595, 2.5719269498556054292,
    -0.59603920482822492497};

TRadauConstants RadauConstants() {
  TRadauConstants k{};
  const double sq6 = std::sqrt(6.0);
  k.c1 = (4.0 - sq6) / 10.0;
  k.c2 = (4.0 + sq6) / 10.0;
  k.c1m1 = k.c1 - 1.0;
  k.c2m1 = k.c2 - 1.0;
  k.c1mc2 = k.c1 - k.c2;
  k.dd1 = -(13.0 + 7.0 * sq6) / 3.0;
  k.dd2 = (-13.0 + 7.0 * sq6) / 3.0;
  k.dd3 = -1.0 / 3.0;
  const double cbrt81 = std::pow(81.0, 1.0 / 3.0);
  const double cbrt9 = std::pow(9.0, 1.0 / 3.0);
  k.u1 = (6.0 + cbrt81 - cbrt9) / 30.0;
  k.alpha = (12.0 - cbrt81 + cbrt9) / 60.0;
  k.beta = (cbrt81 + cbrt9) * std::sqrt(3.0) / 60.0;
  k.cno = k.alpha * k.alpha + k.beta * k.beta;
  return k;
}

namespace {

// ---- Settings and carried values ----

constexpr std::int32_t kNmax = 10000;  // steps per call
constexpr std::int32_t kNit = 7;       // Newton iterations per step
constexpr double kSafe = 0.9;          // safety factor of the step-size prediction
constexpr double kFnewt = 0.03;        // stopping criterion of the Newton iteration

// When the Jacobian and the factors are kept. A new Jacobian costs n calls of F and a new
// step size two decompositions of order n (of about n^3 / 3 real and complex multiply-adds):
// cheap for a few equations, where the small threshold and band keep every step on fresh
// factors, but for many equations they cost more than the Newton iterations that a stale
// Jacobian or a step size a little off the proposal adds.
struct TReuseSettings {
  double thet;   // THET, contraction rate at or below which the Jacobian is kept
  double quot1;  // the step size (and the factors) stay when
  double quot2;  //   QUOT1 <= hnew / h <= QUOT2
};
constexpr TReuseSettings kSmallSystem{0.001, 1.0, 1.2};
constexpr TReuseSettings kLargeSystem{0.1, 0.99, 2.0};
constexpr std::int32_t kLargeSystemSize = 16;  // equations from which kLargeSystem holds
constexpr std::int32_t kMaxUnexpected = 6;  // the sixth unexpected rejection ends the call
constexpr std::int32_t kOptionSlots = 7;

// What a start records for the problem (zero at load).
struct TRadauStartSettings {
  std::int32_t itol, ijac, mljac, mujac, imas, mlmas, mumas;  // 0, 0, n, n, 0, n, n
  std::int32_t lcont;  // CONT length recorded: 4 n + 10 (0 before any start)
  std::int32_t n;      // n of the start
};

// Values carried from one call to the next (zero at load).
struct TRadauCarried {
  double h;     // step size handed to the step loop and left there by it
  double hopt;  // HOPT, the proposal after the last accepted step that did not end a call;
                // never reset
  TRadauStartSettings start;
  // The collocation polynomial of the last step of a call that reached its tout: the next call
  // of the same problem starts its Newton iterations from it, as a step within one call does.
  bool history;               // valid: the last call ended at tEnd with status 0
  double tEnd;                // where that call ended
  double hold;                // the step size of its last step
  std::vector<double> cont;   // CONT(1..3) of its last step, 3 n values
};
TRadauCarried radau_carried{};
bool radau_busy = false;  // a call of sradau5 is running

// The work areas of one call, in the caller's arrays.
struct TRadauWork {
  double* z1;
  double* z2;
  double* z3;
  double* y0;
  double* scal;
  double* f1;
  double* f2;
  double* f3;
  double* fjac;
  double* e1;
  double* e2r;
  double* e2i;
  std::int32_t* ip1;
  std::int32_t* ip2;
};

// Where the step loop goes next.
enum class TRadauBlock {
  kJacobian,  // difference Jacobian at (t, y)
  kMatrices,  // iteration matrices and their factors for the current h
  kStep,      // one step attempt with the current factors
  kUnexpected,  // unexpected rejection
};

// sqrt(sum over i of (v(i) / scal(i))^2 / count), count = n or 3 n.
double ScaledNorm(std::int32_t n, const double* v, const double* scal, double sum = 0.0) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double q = v[i] / scal[i];
    sum += q * q;
  }
  return sum;
}

// The step loop: carries (t, y) towards tout; h in/out as described in the export's header.
void radau5_core(std::int32_t n, fcn_ode F, double* t, double* y, double tout, double hmax,
                 double* hio, double rtol, double atol, solout_ode G, std::int32_t iout,
                 const TRadauWork& w, std::int32_t* status) {
  TRadauCounters& cnt = radau_counters;
  TRadauCarried& carried = radau_carried;
  const TRadauTransform& T = kRadauTransform;
  const TRadauConstants k = RadauConstants();
  TBand band{n - 1, n - 1};  // of the Jacobian, and so of the iteration matrices
  const TReuseSettings& reuse = n >= kLargeSystemSize ? kLargeSystem : kSmallSystem;
  const double uround = FLOAT_QXS_mp_UROUND;
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<double> contStore(4 * nn + 4);
  double* cont = contStore.data();
  double* cont1 = cont + nn;
  double* cont2 = cont + 2 * nn;
  double* cont3 = cont + 3 * nn;
  const std::int32_t* np = &n;

  // Calls F and counts it; false when F asked to stop.
  auto call = [&](double tx, const double* yx, double* dy) {
    F(np, &tx, yx, dy, status);
    ++cnt.nfcn;
    return *status != 22;
  };
  auto setScale = [&]() {
    for (std::int32_t i = 0; i < n; ++i) w.scal[i] = atol + rtol * std::abs(y[i]);
  };

  // ---- Start of the call ----
  const double posneg = tout - *t >= 0.0 ? 1.0 : -1.0;
  const double hmaxn = std::min(std::abs(hmax), std::abs(tout - *t));
  double h = *hio;
  if (std::abs(h) <= 10.0 * uround) h = 1.0e-6;
  h = std::copysign(std::min(std::abs(h), hmaxn), posneg);
  double hold = h;
  double hnew = h;
  bool reject = false;
  bool first = true;
  bool last = false;  // the step now attempted was clipped to end at tout
  // A continuation from where the last call ended goes on with that call's last polynomial.
  if (carried.history && carried.tEnd == *t && carried.cont.size() == 3 * nn) {
    std::copy(carried.cont.begin(), carried.cont.end(), cont1);
    hold = carried.hold;
    first = false;
  }
  carried.history = false;
  bool caljac = false;
  double faccon = 1.0;
  double theta = 0.0;
  double dynold = 0.0;
  double err = 0.0;
  double quot = 1.0;
  std::int32_t newt = 0;
  const double cfac = kSafe * (1 + 2 * kNit);
  std::int32_t nsing = 0;
  std::int32_t nstep = 0;
  double fac1 = 0.0;
  double alphn = 0.0;
  double betan = 0.0;
  auto finish = [&](std::int32_t code) {
    *status = code;
    *hio = h;
  };

  if (iout != 0) {
    std::int32_t flag = 0;
    G(np, t, y, &flag);
    if (flag != 0) return finish(-1);
  }
  setScale();
  if (!call(*t, y, w.y0)) return finish(22);

  TRadauBlock next = TRadauBlock::kJacobian;
  for (;;) {
    switch (next) {
      case TRadauBlock::kJacobian: {
        for (std::int32_t i = 0; i < n; ++i) {
          const double ysafe = y[i];
          const double delt = std::sqrt(uround * std::max(1.0e-5, std::abs(ysafe)));
          y[i] = ysafe + delt;
          if (!call(*t, y, cont)) return finish(22);
          double* col = w.fjac + static_cast<std::size_t>(i) * nn;
          for (std::int32_t j = 0; j < n; ++j) col[j] = (cont[j] - w.y0[j]) / delt;
          y[i] = ysafe;
        }
        band = BandOf(n, n, w.fjac);
        ++cnt.njac;
        caljac = true;
        next = TRadauBlock::kMatrices;
        break;
      }

      case TRadauBlock::kMatrices: {
        // A step that cannot move t ends at the limit tests without dividing by it.
        if (*t + 0.1 * h == *t) {
          next = TRadauBlock::kStep;
          break;
        }
        fac1 = 1.0 / (k.u1 * h);
        alphn = k.alpha / (k.cno * h);
        betan = k.beta / (k.cno * h);
        // Only the rows that the decompositions and solves visit (the band's reach: ml + mu
        // above the diagonal for the row interchanges' fill, ml below); the rest is never read.
        for (std::size_t j = 0; j < nn; ++j) {
          const std::size_t iBegin =
              j > static_cast<std::size_t>(band.ml + band.mu) ? j - (band.ml + band.mu) : 0;
          const std::size_t iEnd = std::min(nn, j + static_cast<std::size_t>(band.ml) + 1);
          for (std::size_t i = iBegin; i < iEnd; ++i) {
            const double jij = w.fjac[j * nn + i];
            w.e1[j * nn + i] = -jij;
            w.e2r[j * nn + i] = -jij;
            w.e2i[j * nn + i] = 0.0;
          }
          w.e1[j * nn + j] += fac1;
          w.e2r[j * nn + j] += alphn;
          w.e2i[j * nn + j] = betan;
        }
        ++cnt.ndec;
        std::int32_t ier = 0;
        dec(n, n, w.e1, w.ip1, &ier, &band);
        if (ier == 0) decc(n, n, w.e2r, w.e2i, w.ip2, &ier, &band);
        next = ier == 0 ? TRadauBlock::kStep : TRadauBlock::kUnexpected;
        break;
      }

      case TRadauBlock::kUnexpected:
        ++cnt.nsing;
        ++nsing;
        if (nsing >= kMaxUnexpected) return finish(-5);
        h *= 0.5;
        reject = true;
        last = false;
        next = caljac ? TRadauBlock::kMatrices : TRadauBlock::kJacobian;
        break;

      case TRadauBlock::kStep: {
        ++nstep;
        ++cnt.nstep;
        if (nstep > kNmax) return finish(-3);
        if (*t + 0.1 * h == *t) return finish(-4);
        const double xph = last ? tout : *t + h;

        // Starting values of the Newton iteration: zero in the first step, else the collocation
        // polynomial of the last step extrapolated.
        if (first) {
          std::fill(w.z1, w.z1 + nn, 0.0);
          std::fill(w.z2, w.z2 + nn, 0.0);
          std::fill(w.z3, w.z3 + nn, 0.0);
          std::fill(w.f1, w.f1 + nn, 0.0);
          std::fill(w.f2, w.f2 + nn, 0.0);
          std::fill(w.f3, w.f3 + nn, 0.0);
        } else {
          const double c3q = h / hold;
          const double c1q = k.c1 * c3q;
          const double c2q = k.c2 * c3q;
          for (std::size_t i = 0; i < nn; ++i) {
            const double ak1 = cont1[i];
            const double ak2 = cont2[i];
            const double ak3 = cont3[i];
            const double z1i = c1q * (ak1 + (c1q - k.c2m1) * (ak2 + (c1q - k.c1m1) * ak3));
            const double z2i = c2q * (ak1 + (c2q - k.c2m1) * (ak2 + (c2q - k.c1m1) * ak3));
            const double z3i = c3q * (ak1 + (c3q - k.c2m1) * (ak2 + (c3q - k.c1m1) * ak3));
            w.z1[i] = z1i;
            w.z2[i] = z2i;
            w.z3[i] = z3i;
            w.f1[i] = T.ti11 * z1i + T.ti12 * z2i + T.ti13 * z3i;
            w.f2[i] = T.ti21 * z1i + T.ti22 * z2i + T.ti23 * z3i;
            w.f3[i] = T.ti31 * z1i + T.ti32 * z2i + T.ti33 * z3i;
          }
        }

        // ---- Simplified Newton iteration ----
        newt = 0;
        faccon = std::pow(std::max(faccon, uround), 0.8);
        theta = std::abs(reuse.thet);
        bool converged = false;
        bool newStep = false;  // the iteration asked for a smaller step
        bool failed = false;   // unexpected rejection
        bool diverged = false; // contraction rate theta >= 0.99
        double dyno = 0.0;
        while (!converged) {
          if (newt >= kNit) {
            failed = true;
            break;
          }
          for (std::size_t i = 0; i < nn; ++i) cont[i] = y[i] + w.z1[i];
          if (!call(*t + k.c1 * h, cont, w.z1)) return finish(22);
          for (std::size_t i = 0; i < nn; ++i) cont[i] = y[i] + w.z2[i];
          if (!call(*t + k.c2 * h, cont, w.z2)) return finish(22);
          for (std::size_t i = 0; i < nn; ++i) cont[i] = y[i] + w.z3[i];
          if (!call(xph, cont, w.z3)) return finish(22);

          for (std::size_t i = 0; i < nn; ++i) {
            const double a1 = w.z1[i];
            const double a2 = w.z2[i];
            const double a3 = w.z3[i];
            const double s2 = -w.f2[i];
            const double s3 = -w.f3[i];
            w.z1[i] = T.ti11 * a1 + T.ti12 * a2 + T.ti13 * a3 - fac1 * w.f1[i];
            w.z2[i] = T.ti21 * a1 + T.ti22 * a2 + T.ti23 * a3 + alphn * s2 - betan * s3;
            w.z3[i] = T.ti31 * a1 + T.ti32 * a2 + T.ti33 * a3 + alphn * s3 + betan * s2;
          }
          sol(n, n, w.e1, w.z1, w.ip1, &band);
          solc(n, n, w.e2r, w.e2i, w.z2, w.z3, w.ip2, &band);
          ++cnt.nsol;
          ++newt;
          for (std::size_t i = 0; i < nn; ++i) {
            w.f1[i] += w.z1[i];
            w.f2[i] += w.z2[i];
            w.f3[i] += w.z3[i];
          }
          double sum = ScaledNorm(n, w.z1, w.scal);
          sum = ScaledNorm(n, w.z2, w.scal, sum);
          sum = ScaledNorm(n, w.z3, w.scal, sum);
          dyno = std::sqrt(sum / (3.0 * n));
          if (!std::isfinite(dyno)) {
            // A value that is not finite cannot converge: retry with a smaller step.
            failed = true;
            break;
          }
          if (newt >= 2 && newt < kNit) {
            theta = dyno / dynold;
            if (theta >= 0.99) {
              diverged = true;
              break;
            }
            faccon = theta / (1.0 - theta);
            const double dyth = faccon * dyno * std::pow(theta, kNit - 1 - newt) / kFnewt;
            if (dyth >= 1.0) {
              const double qnewt = std::max(1.0e-4, std::min(20.0, dyth));
              h *= 0.8 * std::pow(qnewt, -1.0 / (4 + kNit - 1 - newt));
              reject = true;
              last = false;
              newStep = true;
              break;
            }
          }
          dynold = std::max(dyno, uround);
          for (std::size_t i = 0; i < nn; ++i) {
            const double f1i = w.f1[i];
            const double f2i = w.f2[i];
            const double f3i = w.f3[i];
            w.z1[i] = T.t11 * f1i + T.t12 * f2i + T.t13 * f3i;
            w.z2[i] = T.t21 * f1i + T.t22 * f2i + T.t23 * f3i;
            w.z3[i] = T.t31 * f1i + f2i;
          }
          converged = !(faccon * dyno > kFnewt);
        }
        if (failed) {
          next = TRadauBlock::kUnexpected;
          break;
        }
        if (diverged) {
          // Half the step, with a fresh Jacobian unless it was formed at this point; this does
          // not count towards the limit of unexpected rejections (the step-size test and the
          // step limit bound the retries).
          ++cnt.ndiverge;
          h *= 0.5;
          reject = true;
          last = false;
          next = caljac ? TRadauBlock::kMatrices : TRadauBlock::kJacobian;
          break;
        }
        if (newStep) {
          next = caljac ? TRadauBlock::kMatrices : TRadauBlock::kJacobian;
          break;
        }

        // ---- Error estimate ----
        const double hee1 = k.dd1 / h;
        const double hee2 = k.dd2 / h;
        const double hee3 = k.dd3 / h;
        for (std::size_t i = 0; i < nn; ++i) {
          w.f2[i] = hee1 * w.z1[i] + hee2 * w.z2[i] + hee3 * w.z3[i];
          cont[i] = w.f2[i] + w.y0[i];
        }
        sol(n, n, w.e1, cont, w.ip1, &band);
        ++cnt.nsol;
        // A NaN estimate stays NaN and fails the acceptance test below.
        auto estimate = [&]() {
          const double e = std::sqrt(ScaledNorm(n, cont, w.scal) / n);
          return e < 1.0e-10 ? 1.0e-10 : e;
        };
        err = estimate();
        if (!(err < 1.0) && (first || reject)) {
          for (std::size_t i = 0; i < nn; ++i) cont[i] = y[i] + cont[i];
          if (!call(*t, cont, w.f1)) return finish(22);
          for (std::size_t i = 0; i < nn; ++i) cont[i] = w.f1[i] + w.f2[i];
          sol(n, n, w.e1, cont, w.ip1, &band);
          ++cnt.nsol;
          err = estimate();
        }
        const double fac = std::min(kSafe, cfac / (newt + 2 * kNit));
        const double ratio = std::pow(err, 0.25) / fac;
        quot = std::max(0.125, ratio < 5.0 ? ratio : 5.0);
        hnew = h / quot;

        if (err < 1.0) {
          // ---- Accepted step ----
          first = false;
          ++cnt.naccpt;
          hold = h;
          *t = xph;
          for (std::size_t i = 0; i < nn; ++i) {
            y[i] += w.z3[i];
            const double z1i = w.z1[i];
            const double z2i = w.z2[i];
            const double z3i = w.z3[i];
            cont1[i] = (z2i - z3i) / k.c2m1;
            const double ak = (z1i - z2i) / k.c1mc2;
            const double acont3 = (ak - z1i / k.c1) / k.c2;
            cont2[i] = (ak - cont1[i]) / k.c1m1;
            cont3[i] = cont2[i] - acont3;
          }
          setScale();
          if (iout != 0) {
            std::int32_t flag = 0;
            G(np, t, y, &flag);
            if (flag != 0) return finish(-1);
          }
          caljac = false;
          // tout is reached by the step clipped to it, or when what is left of the interval is
          // too short for another step (t + 0.1 (tout - t) = t): a step that lands a rounding
          // error short of tout ends the call there, at tout.
          if (last || (*t - tout) * posneg + uround > 0.0 || *t + 0.1 * (tout - *t) == *t) {
            *t = tout;
            h = carried.hopt;
            carried.history = true;
            carried.tEnd = tout;
            carried.hold = hold;
            carried.cont.assign(cont1, cont1 + 3 * nn);
            return finish(0);
          }
          if (!call(*t, y, w.y0)) return finish(22);
          hnew = posneg * std::min(std::abs(hnew), hmaxn);
          // The next call starts with no more than the step just taken: its first step has no
          // history to extrapolate the Newton start from, and a larger one spends the accuracy.
          carried.hopt = posneg * std::min(std::abs(hnew), std::abs(h));
          if (reject) hnew = posneg * std::min(std::abs(hnew), std::abs(h));
          reject = false;
          if ((*t + hnew / reuse.quot1 - tout) * posneg > 0.0) {
            h = tout - *t;
            last = true;
          } else {
            const double qt = hnew / h;
            if (theta <= reuse.thet && qt >= reuse.quot1 && qt <= reuse.quot2) {
              next = TRadauBlock::kStep;
              break;
            }
            h = hnew;
          }
          next = theta <= reuse.thet ? TRadauBlock::kMatrices : TRadauBlock::kJacobian;
          break;
        }

        // ---- Rejected step ----
        reject = true;
        last = false;
        if (!first) ++cnt.nrejct;
        h = first ? 0.1 * h : hnew;
        next = caljac ? TRadauBlock::kMatrices : TRadauBlock::kJacobian;
        break;
      }
    }
  }
}

// The driver: checks and lays out the input, then runs the step loop.
void radau5_driver(std::int32_t n, fcn_ode F, double* t, double* y, double tout, double* h,
                   const double* rtol, const double* atol, const TRadauStartSettings& s,
                   solout_ode G, std::int32_t iout, double* work, std::int32_t lwork,
                   std::int32_t* iwork, std::int32_t liwork, std::int32_t* status) {
  *status = 0;
  const double uround = FLOAT_QXS_mp_UROUND;
  const double hmax = tout - *t;
  if (!(atol[0] > 0.0) || !(rtol[0] > 10.0 * uround) || !std::isfinite(atol[0]) ||
      !std::isfinite(rtol[0])) {
    *status = -7;
    return;
  }
  // A point that is not a number cannot be integrated to (nor from): the step loop would take
  // the sign of NaN for the direction and never meet the end.
  if (!std::isfinite(tout) || !std::isfinite(*t)) {
    *status = -7;
    return;
  }
  const std::int64_t n64 = n;
  const bool sizesOk = n >= 1 && s.n == n && lwork >= 4 * n64 * n64 + 8 * n64 + 7 &&
                       liwork >= 3 * n64 + 7 && s.lcont >= 4 * n64 + 4;
  if (!sizesOk) {
    *status = -8;
    return;
  }
  // Nothing to integrate: t and y are already the answer at tout.
  if (tout == *t) return;
  const std::size_t nn = static_cast<std::size_t>(n);
  // A start value that is not finite is refused before F sees it.
  if (!mathqxs::AllFinite(y, nn)) {
    *status = -7;
    return;
  }
  double* v = work + kOptionSlots;
  TRadauWork w{};
  w.z1 = v;
  w.z2 = v + nn;
  w.z3 = v + 2 * nn;
  w.y0 = v + 3 * nn;
  w.scal = v + 4 * nn;
  w.f1 = v + 5 * nn;
  w.f2 = v + 6 * nn;
  w.f3 = v + 7 * nn;
  w.fjac = v + 8 * nn;
  w.e1 = w.fjac + nn * nn;
  w.e2r = w.e1 + nn * nn;
  w.e2i = w.e2r + nn * nn;
  w.ip1 = iwork + kOptionSlots;
  w.ip2 = w.ip1 + nn;
  radau5_core(n, F, t, y, tout, hmax, h, rtol[0], atol[0], G, iout, w, status);
}

}  // namespace

}  // namespace mathqxs::radau

void STIFF_QXS_mp_sradau5(fcn_ode F, const int32_t* n, double* y, double* t, const double* tout,
                          int32_t* state, const double* rtol, const double* atol,
                          const int32_t* lwork, double* work, const int32_t* liwork,
                          int32_t* iwork, const int32_t* iout, solout_ode G,
                          int32_t* status) noexcept {
  using namespace mathqxs::radau;
  // Called from inside F or G of its own running call: refused at once, nothing written (the
  // running call's carried step and settings stay as they are).
  if (radau_busy) {
    *status = -8;
    return;
  }
  const mathqxs::TBusyScope busy(radau_busy);
  // The option slots are cleared only in arrays that hold them (shorter ones are refused).
  if (*lwork >= kOptionSlots && *liwork >= kOptionSlots) {
    for (std::int32_t i = 0; i < kOptionSlots; ++i) {
      work[i] = 0.0;
      iwork[i] = 0;
    }
  }
  TRadauCarried& c = radau_carried;
  if (*state == 1) {
    *state = 0;
    const std::int32_t nv = *n;
    const std::int64_t lcont = 4 * static_cast<std::int64_t>(nv) + 10;
    c.start = TRadauStartSettings{0, 0, nv, nv, 0, nv, nv,
                                  lcont > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(lcont),
                                  nv};
    c.h = 0.0;
    c.history = false;
    radau_counters = TRadauCounters{};
  }
  radau5_driver(*n, F, t, y, *tout, &c.h, rtol, atol, c.start, G, *iout, work, *lwork, iwork,
                *liwork, status);
}
