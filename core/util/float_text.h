// Real numbers as text in the five floating-point text formats of the system (general, exponent,
// fixed, number, currency). Core layer. Every real-to-text conversion of values, matrices and
// generated text goes through FloatToStrF; "." is the decimal separator.
#pragma once

#include <cstdint>
#include <string>

namespace core {

enum class TFloatFormat : std::uint8_t {
  ffGeneral = 0,   // shortest of fixed and scientific, trailing zeros removed
  ffExponent = 1,  // "-d.ddd...E+dddd"
  ffFixed = 2,     // "-ddd.ddd"
  ffNumber = 3,    // fixed with thousands separated by ","
  ffCurrency = 4,  // number form with "$" in front; a negative amount in parentheses
};

// Text of Value in Format.
//
// The value is first written with 18 significant digits, then rounded half away from zero to
// Precision significant digits (1..18) and, in the fixed, number and currency formats, to Digits
// decimals as well. Let e be the count of digits before the decimal point (the value is
// 0.d1d2... * 10^e).
//   ffGeneral:  e > Precision or e < -3 gives the scientific form d[.ddd]E[-]x with the exponent
//               written in at least Digits (0..4) digits and no "+"; otherwise the fixed form;
//               trailing zeros and a bare point are dropped. 0 is "0".
//   ffExponent: d.ddd (Precision digits in all) "E", the sign always, the exponent in at least
//               Digits (0..4) digits: 1234.5 (5, 2) is "1.2345E+03".
//   ffFixed:    at least one digit before the point, exactly Digits (0..18) after it, zeros past
//               the rounded digits: 345.6789 (5, 3) is "345.680". When e > Precision the general
//               format is used with the same Precision and Digits (1E20 (8, 3) is "1E020").
//   ffNumber:   as ffFixed with "," between groups of three integer digits.
//   ffCurrency: as ffNumber with "$" in front, negatives as "($1.50)".
// A value that rounds to zero carries no minus sign. Not-a-number is "NAN", infinities "INF" and
// "-INF", in every format.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);

}  // namespace core
