// The DOS (FAT) date-time.
// Platform layer.
#include "platform/dos_datetime.h"

#include <ctime>

namespace platform {

std::uint32_t PackDosDateTime(const TDateParts& p) {
  if (p.year < 1980) return (1u << 21) | (1u << 16);
  if (p.year > 2107) {
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  }
  return (static_cast<std::uint32_t>(p.year - 1980) << 25) |
         (static_cast<std::uint32_t>(p.month & 15) << 21) |
         (static_cast<std::uint32_t>(p.day & 31) << 16) |
         (static_cast<std::uint32_t>(p.hour & 31) << 11) |
         (static_cast<std::uint32_t>(p.minute & 63) << 5) |
         static_cast<std::uint32_t>((p.second / 2) & 31);
}

TDateParts UnpackDosDateTime(std::uint32_t dos) {
  TDateParts p;
  p.year = 1980 + static_cast<int>(dos >> 25);
  p.month = static_cast<int>((dos >> 21) & 15);
  p.day = static_cast<int>((dos >> 16) & 31);
  p.hour = static_cast<int>((dos >> 11) & 31);
  p.minute = static_cast<int>((dos >> 5) & 63);
  p.second = static_cast<int>(dos & 31) * 2;
  return p;
}

std::uint32_t DosDateTimeFromUnix(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return PackDosDateTime({});
  return PackDosDateTime(
      {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

std::int64_t UnixFromDosDateTime(std::uint32_t dos) {
  TDateParts p = UnpackDosDateTime(dos);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace platform
