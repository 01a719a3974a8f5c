// The DOS (FAT) date-time: one 32-bit word holding a local date and time to two seconds.
// Platform layer. The file dates the kernel reports are in this form.
//
//   bits   field
//   31-25  year - 1980 (0..127)
//   24-21  month (1..12)
//   20-16  day (1..31)
//   15-11  hour (0..23)
//   10-5   minute (0..59)
//   4-0    second / 2 (0..29)
#pragma once

#include <cstdint>

namespace platform {

// Broken-down local time.
struct TDateParts {
  int year = 1980;  // 1980..2107 in DOS form
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59 (DOS keeps it to two seconds)
};

// Packs the parts; years before 1980 give 1 January 1980 00:00:00, years after 2107 the
// largest date.
std::uint32_t PackDosDateTime(const TDateParts& parts);
TDateParts UnpackDosDateTime(std::uint32_t dos);

// Converts seconds since 1970 (UTC) through the local time zone.
std::uint32_t DosDateTimeFromUnix(std::int64_t seconds);
std::int64_t UnixFromDosDateTime(std::uint32_t dos);

}  // namespace platform
