// Date text conversions. Core layer.
#include "core/util/qx_date.h"

#include <cmath>
#include <cstdio>

namespace core {
namespace {

// Days from 1.1.0001 (proleptic Gregorian calendar) to the given date, 1.1.0001 being day 0.
long DaysFromCivil(int year, int month, int day) {
  // Count years from 1 March so that the leap day ends the year.
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;  // years are positive here
  const int yearOfEra = y - era * 400;
  // March is 0 and February 11.
  const int monthFromMarch = month > 2 ? month - 3 : month + 9;
  // Days before the month, following the pattern 31, 30, 31, 30, 31 (153 days in five months):
  // April (1) gives 155 / 5 = 31, May (2) gives 308 / 5 = 61.
  const int dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days. Check: 1.1.0001 has y = 0 and dayOfYear 306, so the result is 0.
  return static_cast<long>(era) * 146097 + dayOfEra - 306;  // 306: 1.3.0000 to 1.1.0001
}

// Inverse of DaysFromCivil, for days from 0 on; the plain divisions would round the wrong way for
// earlier eras.
void CivilFromDays(long days, int& year, int& month, int& day) {
  const long z = days + 306;
  const long era = z / 146097;
  const long dayOfEra = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes 145999
  // and gives year 399; undivided corrections aside, 146096 / 365 would give 400.
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long monthFromMarch = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February belong to the year that began the March before.
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1..12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// This is 693593. The two limits below are computed from it, so it has to be defined first.
const long kDayZero = DaysFromCivil(1899, 12, 30);
const long kFirstDay = DaysFromCivil(1, 1, 1) - kDayZero;
const long kLastDay = DaysFromCivil(9999, 12, 31) - kDayZero;

// Reads 1..maxDigits digits at s[pos]; false when there is none.
bool ReadNumber(std::string_view s, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits,
                int& value) {
  std::size_t n = 0;
  value = 0;
  // Stops at maxDigits without an error; a surplus digit then fails the caller's test for '.', as
  // in "123.1.2001".
  while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  return n >= minDigits;
}

}  // namespace

TDateTime DateStrToDateTime(std::string_view s) {
  // Text behind a ten-character date is ignored, but "1.3.2001 12:00" is cut to "1.3.2001 1" and
  // rejected.
  s = s.substr(0, 10);
  if (s.empty()) return 0;
  std::size_t pos = 0;
  int day = 0, month = 0, year = 0;
  // The order matters: each position is checked before it is read, and the month range before
  // DaysInMonth uses it.
  const bool ok = ReadNumber(s, pos, 1, 2, day) && pos < s.size() && s[pos++] == '.' &&
                  ReadNumber(s, pos, 1, 2, month) && pos < s.size() && s[pos++] == '.' &&
                  ReadNumber(s, pos, 4, 4, year) && pos == s.size() && year >= 1 && month >= 1 &&
                  month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
  if (!ok) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return static_cast<TDateTime>(DaysFromCivil(year, month, day) - kDayZero);
}

std::string DateTimeToDateStr(TDateTime d) {
  // Cuts towards zero, so -1.25 is day -1, 29.12.1899.
  const double whole = std::trunc(d);
  // Written as a negated range so that not-a-number fails too, before the cast to long.
  if (!(whole >= static_cast<double>(kFirstDay) && whole <= static_cast<double>(kLastDay)))
    throw EConvertError("Invalid date value");
  int year = 0, month = 0, day = 0;
  CivilFromDays(static_cast<long>(whole) + kDayZero, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

}  // namespace core
