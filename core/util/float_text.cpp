// Floating-point text formats. Core layer.
#include "core/util/float_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace core {
namespace {

// Significant digits written before rounding to the asked precision.
constexpr int kMaxDigits = 18;

// A rounded decimal: value = 0.digits * 10^exponent; digits carry no trailing zeros and are
// empty for zero.
struct TDecimal {
  // Set only for a value that keeps at least one digit, so zero has no sign.
  bool negative = false;
  // Count of digits before the point, zero or negative for small values: 1234.5 has 4, 0.00012 has
  // -3.
  int exponent = 0;
  std::string digits;
};

// Rounds |value| half away from zero to `precision` significant digits and, when decimals >= 0,
// to that many decimals as well.
TDecimal ToDecimal(double value, int precision, int decimals) {
  TDecimal r;
  if (value == 0) return r;
  char buf[48];
  // The sign is taken off first, so buf[0] is a digit, buf[1] the point and the other 17 digits
  // start at buf + 2.
  std::snprintf(buf, sizeof buf, "%.*e", kMaxDigits - 1, std::fabs(value));
  std::string d(1, buf[0]);
  d.append(buf + 2, kMaxDigits - 1);
  // printf gives d.ddd, this type 0.dddd, hence the extra one: 1234.5 prints as 1.2345...e+03 and
  // gets exponent 4.
  r.exponent = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  int n = precision;
  // Digits kept up to the last wanted decimal: 345.6789 with precision 5 and 3 decimals gives
  // min(5, 3 + 3) = 5, so "34568".
  if (decimals >= 0) n = std::min(n, r.exponent + decimals);
  // Even the first digit lies beyond the place after the last wanted decimal, so the value rounds
  // to zero: 0.004 to one decimal gives n = -1. With n = 0 the first digit still decides: 0.06
  // becomes 0.1.
  if (n < 0) return TDecimal{};
  if (n < kMaxDigits) {
    const bool up = d[n] >= '5';
    d.resize(n);
    if (up) {
      // The carry runs left over nines. When it passes the first digit, a new leading 1 raises the
      // exponent: 9.996 to 3 digits turns "999" into "1000" with exponent 2, which is 10.
      int i = n - 1;
      while (i >= 0 && d[i] == '9') d[i--] = '0';
      if (i < 0) {
        d.insert(d.begin(), '1');
        ++r.exponent;
      } else {
        ++d[i];
      }
    }
  }
  while (!d.empty() && d.back() == '0') d.pop_back();
  // A fresh result, because r may already hold an exponent other than 0 and zero must have
  // exponent 0.
  if (d.empty()) return TDecimal{};
  r.negative = value < 0;
  r.digits = std::move(d);
  return r;
}

// x must not be negative, since a sign would be counted as a digit. Longer numbers are never cut.
std::string ExponentDigits(int x, int minDigits) {
  std::string s = std::to_string(x);
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, minDigits - s.size(), '0');
  return s;
}

std::string General(const TDecimal& dec, int precision, int expDigits) {
  if (dec.digits.empty()) return "0";
  std::string s = dec.negative ? "-" : "";
  const std::string& d = dec.digits;
  const int e = dec.exponent;
  // With precision 5, 12345 (e = 5) stays fixed and 123456 (e = 6) turns scientific; 0.00012 (e =
  // -3) stays fixed and 0.000012 gives "1.2E-5".
  if (e > precision || e < -3) {
    s += d[0];
    if (d.size() > 1) s += "." + d.substr(1);
    s += 'E';
    int x = e - 1;
    if (x < 0) {
      s += '-';
      x = -x;
    }
    s += ExponentDigits(x, expDigits);
  } else if (e <= 0) {
    s += "0.";
    s.append(-e, '0');
    s += d;
  } else {
    std::string whole = d.substr(0, e);
    // Puts back the zeros that ToDecimal stripped: 1200 is held as "12" with e = 4.
    whole.append(e - whole.size(), '0');
    s += whole;
    if (static_cast<int>(d.size()) > e) s += "." + d.substr(e);
  }
  return s;
}

std::string Exponent(const TDecimal& dec, int precision, int expDigits) {
  std::string mantissa = dec.digits;
  // dec must be rounded to the same precision, otherwise this unsigned subtraction would wrap.
  // Zero has no digits and becomes all zeros.
  mantissa.append(precision - mantissa.size(), '0');
  int x = dec.digits.empty() ? 0 : dec.exponent - 1;
  std::string s = dec.negative ? "-" : "";
  s += mantissa[0];
  if (precision > 1) s += "." + mantissa.substr(1);
  s += x < 0 ? "E-" : "E+";
  s += ExponentDigits(std::abs(x), expDigits);
  return s;
}

// Fixed digits without sign: integer part (grouped by "," when asked), then `decimals` decimals.
std::string FixedDigits(const TDecimal& dec, int decimals, bool grouped) {
  const std::string& d = dec.digits;
  const int e = dec.exponent;
  std::string whole;
  if (e <= 0 || d.empty()) {
    whole = "0";
  } else {
    whole = d.substr(0, e);
    whole.append(e - whole.size(), '0');
  }
  // Commas go in from the right, so the positions still to come do not shift: 1234567 gets one at
  // 4, then at 1. This has to happen before the point is added.
  if (grouped)
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(i, ",");
  if (decimals > 0) {
    whole += '.';
    for (int k = 0; k < decimals; ++k) {
      // A negative index is a zero between the point and the first digit: 0.05 has e = -1, so k =
      // 0 gives '0' and k = 1 gives '5'.
      const int idx = e + k;
      whole += idx >= 0 && idx < static_cast<int>(d.size()) ? d[idx] : '0';
    }
  }
  return whole;
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  // Not-a-number and infinities must leave here, because their printed text has no 'e' for
  // ToDecimal to find.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::clamp(precision, 1, kMaxDigits);
  const int expDigits = std::clamp(digits, 0, 4);
  switch (format) {
    case TFloatFormat::ffExponent:
      return Exponent(ToDecimal(value, precision, -1), precision, expDigits);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
      const int decimals = std::clamp(digits, 0, kMaxDigits);
      const TDecimal dec = ToDecimal(value, precision, decimals);
      // Tested after rounding, since a carry can add a digit: 99999.6 with precision 5 and 0
      // decimals becomes 0.1 * 10^6 and comes out as "1E5".
      if (dec.exponent > precision) return General(dec, precision, expDigits);
      const std::string body = FixedDigits(dec, decimals, format != TFloatFormat::ffFixed);
      const bool negative = dec.negative && !dec.digits.empty();
      if (format == TFloatFormat::ffCurrency) return negative ? "($" + body + ")" : "$" + body;
      return negative ? "-" + body : body;
    }
    case TFloatFormat::ffGeneral:
    default:
      return General(ToDecimal(value, precision, -1), precision, expDigits);
  }
}

}  // namespace core
