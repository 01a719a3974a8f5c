// Module FLOAT_QXS: the constants of the floating-point arithmetic and the procedures that
// measure it. Numerics core. The variables are constant-initialised and const, so they live in
// read-only storage with exactly the bits below for the life of the process.
#include "core/Float/float_qxs.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" {

const double FLOAT_QXS_mp_UROUND = std::bit_cast<double>(std::uint64_t{0x3CB0000000000000});
const int32_t FLOAT_QXS_mp_C_ITMAX = 100;
const int32_t FLOAT_QXS_mp_MAXFUN = 100000;
const double FLOAT_QXS_mp_MAXFLOAT = std::bit_cast<double>(std::uint64_t{0x7FE0000000000000});
const double FLOAT_QXS_mp_MINFLOAT = std::bit_cast<double>(std::uint64_t{0x001FFFFFFFFFFFFE});
const int32_t FLOAT_QXS_mp_BETTA = 2;
const double FLOAT_QXS_mp_CUTLO = std::bit_cast<double>(std::uint64_t{0x21A0000000000002});
const double FLOAT_QXS_mp_CUTHI = std::bit_cast<double>(std::uint64_t{0x5FF0000000000001});

}  // extern "C"

namespace {

// Returns the value stored in *x. Every sum that a measuring loop tests goes through a double
// variable and this read, so the test sees the sum rounded to double even where a processor
// computes in wider registers.
double machine_store(const volatile double* x) { return *x; }

// Stores v into a double variable and reads it back.
double Stored(double v) {
  volatile double x = v;
  return machine_store(&x);
}

}  // namespace

extern "C" {

void FLOAT_QXS_mp_tfloat(int32_t* ibeta, double* eps, int32_t* t, double* xmin, double* xmax,
                         double* cutlo, double* cuthi) noexcept {
  // Radix (Malcolm): the first power of two at which adding 1 is lost, then the smallest power
  // of two that survives being added to it.
  double a = 1;
  do {
    a = 2 * a;
  } while (Stored(Stored(a + 1) - a) == 1);
  double b = 1;
  do {
    b = 2 * b;
  } while (Stored(Stored(a + b) - a) != b);
  const double beta = Stored(Stored(b + a) - a);
  *ibeta = static_cast<int32_t>(beta);

  // Unit roundoff: the smallest power of the radix whose sum with 1 rounds above 1.
  double e = 1;
  do {
    e = e / beta;
  } while (Stored(e + 1) > 1);
  *eps = e * beta;

  // Significand digits.
  int32_t digits = 0;
  a = 1;
  do {
    ++digits;
    a = a * beta;
  } while (Stored(Stored(a + 1) - a) == 1);
  *t = digits;

  // Range limits are set, not measured: the largest finite and smallest normalised doubles.
  *xmax = std::bit_cast<double>(std::uint64_t{0x7FEFFFFFFFFFFFFF});
  *xmin = std::bit_cast<double>(std::uint64_t{0x0010000000000000});
  *cutlo = std::sqrt(*xmin / *eps);
  *cuthi = std::sqrt(*xmax);
}

// MACHAR (Cody, ACM TOMS algorithm 665): every intermediate that is compared has been stored
// to a double first.
void FLOAT_QXS_mp_machar(int32_t* ibeta, int32_t* it, int32_t* irnd, int32_t* ngrd, int32_t* machep,
                         int32_t* negep, int32_t* iexp, int32_t* minexp, int32_t* maxexp,
                         double* eps, double* epsneg, double* xmin, double* xmax) noexcept {
  const double one = 1, two = 2, zero = 0;

  // Radix: a is the first power of two where adding 1 is lost; the radix is the integer part
  // of (a + b) - a for the smallest power of two b that survives.
  double a = one;
  double temp, temp1;
  do {
    a = Stored(a + a);
    temp = Stored(a + one);
    temp1 = Stored(temp - a);
  } while (Stored(temp1 - one) == zero);
  double b = one;
  int32_t itemp;
  do {
    b = Stored(b + b);
    temp = Stored(a + b);
    itemp = static_cast<int32_t>(Stored(temp - a));
  } while (itemp == 0);
  const int32_t radix = itemp;
  const double beta = radix;

  // Significand digits and the rounding of addition.
  int32_t digits = 0;
  b = one;
  do {
    ++digits;
    b = Stored(b * beta);
    temp = Stored(b + one);
    temp1 = Stored(temp - b);
  } while (Stored(temp1 - one) == zero);
  int32_t rounding = 0;
  const double betah = Stored(beta / two);
  temp = Stored(a + betah);
  if (Stored(temp - a) != zero) rounding = 1;
  const double tempa = Stored(a + beta);
  temp = Stored(tempa + betah);
  if (rounding == 0 && Stored(temp - tempa) != zero) rounding = 2;

  // negep, epsneg: the smallest power of the radix whose difference from 1 is seen, starting
  // from beta^-(it + 3).
  int32_t negative = digits + 3;
  const double betain = Stored(one / beta);
  a = one;
  for (int32_t i = 0; i < negative; ++i) a = Stored(a * betain);
  b = a;
  for (;;) {
    temp = Stored(one - a);
    if (Stored(temp - one) != zero) break;
    a = Stored(a * beta);
    --negative;
  }
  *negep = -negative;
  *epsneg = a;

  // machep, eps: the same upwards from 1.
  int32_t positive = -digits - 3;
  a = b;
  for (;;) {
    temp = Stored(one + a);
    if (Stored(temp - one) != zero) break;
    a = Stored(a * beta);
    ++positive;
  }
  *machep = positive;
  *eps = a;

  // Guard digits in multiplication.
  *ngrd = 0;
  temp = Stored(one + *eps);
  if (rounding == 0 && Stored(Stored(temp * one) - one) != zero) *ngrd = 1;

  // iexp: repeated squaring of 1/beta until underflow or loss of the trailing digit.
  int32_t i = 0;
  int32_t k = 1;
  double z = betain;
  const double t = Stored(one + *eps);
  int32_t nxres = 0;
  double y;
  for (;;) {
    y = z;
    z = Stored(y * y);
    a = Stored(z * one);
    temp = Stored(z * t);
    if (Stored(a + a) == zero || std::fabs(z) >= y) break;
    temp1 = Stored(temp * betain);
    if (Stored(temp1 * beta) == z) break;
    ++i;
    k = k + k;
  }
  int32_t mx;
  if (radix != 10) {
    *iexp = i + 1;
    mx = k + k;
  } else {
    *iexp = 2;
    int32_t iz = radix;
    while (k >= iz) {
      iz = iz * radix;
      ++*iexp;
    }
    mx = iz + iz - 1;
  }

  // minexp, xmin: divide by the radix until underflow; a partial (gradual) underflow is seen
  // when the trailing digit is lost while the value stays exact (nxres = 3).
  double smallest;
  for (;;) {
    smallest = y;
    y = Stored(y * betain);
    a = Stored(y * one);
    temp = Stored(y * t);
    if (Stored(a + a) == zero || std::fabs(y) >= smallest) break;
    ++k;
    temp1 = Stored(temp * betain);
    if (Stored(temp1 * beta) == y && temp != y) {
      nxres = 3;
      smallest = y;
      break;
    }
  }
  *minexp = -k;
  *xmin = smallest;

  // maxexp, xmax.
  if (mx <= k + k - 3 && radix != 10) {
    mx = mx + mx;
    ++*iexp;
  }
  int32_t top = mx + *minexp;
  rounding = rounding + nxres;
  if (rounding >= 2) top -= 2;
  const int32_t sum = top + *minexp;
  if (radix == 2 && sum == 0) --top;
  if (sum > 20) --top;
  if (a != y) top -= 2;
  double big = Stored(one - *epsneg);
  if (Stored(big * one) != big) big = Stored(one - Stored(beta * *epsneg));
  big = Stored(big / Stored(Stored(Stored(beta * beta) * beta) * smallest));
  const int32_t steps = top + *minexp + 3;
  for (int32_t j = 0; j < steps; ++j) big = radix == 2 ? Stored(big + big) : Stored(big * beta);

  *ibeta = radix;
  *it = digits;
  *irnd = rounding;
  *maxexp = top;
  *xmax = big;
}


void FLOAT_QXS_mp_shortest(const double* x, char* text, int32_t* length) noexcept {
  const double v = *x;
  char* out = text;
  if (v == 0.0 || !std::isfinite(v)) {
    const char* s = v == 0.0        ? (std::signbit(v) ? "-0" : "0")
                    : std::isnan(v) ? "nan"
                    : v > 0         ? "inf"
                                    : "-inf";
    const std::size_t k = std::strlen(s);
    std::memcpy(out, s, k);
    *length = static_cast<int32_t>(k);
    return;
  }
  // The shortest digits in scientific form "d[.ddd]e<sign><two or three digits>", then laid
  // out again with block copies: the exponent is read back from the end, the digits are
  // sci[0] and those after the point.
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific);
  const char* p = r.ptr - 1;
  int e = 0;
  for (int scale = 1; *p != '+' && *p != '-'; --p, scale *= 10) e += (*p - '0') * scale;
  if (*p == '-') e = -e;
  const char* rest = sci + 2;
  const int nrest = sci[1] == '.' ? static_cast<int>(p - 1 - rest) : 0;
  const int nd = 1 + nrest;
  if (v < 0) *out++ = '-';
  if (e >= -5 && e < 17) {
    if (e < 0) {
      *out++ = '0';
      *out++ = '.';
      std::memset(out, '0', static_cast<std::size_t>(-e - 1));
      out += -e - 1;
      *out++ = sci[0];
      std::memcpy(out, rest, static_cast<std::size_t>(nrest));
      out += nrest;
    } else if (nd <= e + 1) {
      *out++ = sci[0];
      std::memcpy(out, rest, static_cast<std::size_t>(nrest));
      out += nrest;
      std::memset(out, '0', static_cast<std::size_t>(e + 1 - nd));
      out += e + 1 - nd;
    } else {
      *out++ = sci[0];
      std::memcpy(out, rest, static_cast<std::size_t>(e));
      out += e;
      *out++ = '.';
      std::memcpy(out, rest + e, static_cast<std::size_t>(nrest - e));
      out += nrest - e;
    }
  } else {
    *out++ = sci[0];
    if (nrest > 0) {
      *out++ = '.';
      std::memcpy(out, rest, static_cast<std::size_t>(nrest));
      out += nrest;
    }
    *out++ = 'e';
    out = std::to_chars(out, out + 8, e).ptr;
  }
  *length = static_cast<int32_t>(out - text);
}

}  // extern "C"
