// Dates of the object store: the day count TDateTime and its stored text "dd.mm.yyyy".
// Core layer. Pure functions; no process-wide date format is read or changed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

// Days since 30.12.1899 (day zero); the fraction is the time of day. 1.3.2001 is 36951.
using TDateTime = double;

// Conversion error of the run time: a text that is not a date or number of the asked kind.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stored date text (first 10 characters of S) in the form d.m.yyyy: day and month of one or two
// digits, a four-digit year from 0001 to 9999. An empty text is day zero. Anything else raises
// EConvertError "'<S>' is not a valid date".
TDateTime DateStrToDateTime(std::string_view s);

// The day of D (its whole part) as "dd.mm.yyyy". A D outside years 1..9999 (or not a number)
// raises EConvertError.
std::string DateTimeToDateStr(TDateTime d);

}  // namespace core
