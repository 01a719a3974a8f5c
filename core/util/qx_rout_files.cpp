// General routines: file and folder chores. Core library. Paths use "/"; the calls that need the
// operating system beyond std::filesystem (locks, file times, the private temporary folder) go
// through the platform layer.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/util/qx_rout.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// Name matching of a file mask: "*" matches any run of characters, "?" any one character, every
// other character itself (letter case counts).
bool MatchesMask(std::string_view name, std::string_view mask) {
  std::size_t n = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;  // last "*" and where it resumed
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Names of the regular files (links not followed) of Dir with size above 0 that match Mask.
std::vector<std::string> MatchingFiles(const std::string& dir, std::string_view mask) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryEc;
    if (entryEc || it->symlink_status(entryEc).type() != fs::file_type::regular) continue;
    const std::uintmax_t size = it->file_size(entryEc);
    if (entryEc || size == 0) continue;
    std::string name = it->path().filename().string();
    if (MatchesMask(name, mask)) names.push_back(std::move(name));
  }
  return names;
}

// Seconds and nanoseconds since 1970-01-01 UTC of a local date-time; false when D is not a finite
// date that the system can represent.
bool LocalDateTimeToUnix(TDateTime d, std::int64_t& sec, std::int64_t& nsec) {
  if (!std::isfinite(d) || std::fabs(d) > 3.0e6) return false;  // beyond year 9999
  // The integer part counts days from 30.12.1899; the fraction, also of a negative value, is the
  // time of that day.
  auto days = static_cast<std::int64_t>(std::trunc(d));
  auto ms = static_cast<std::int64_t>(
      std::llround(std::fabs(d - static_cast<double>(days)) * 86400000.0));
  if (ms >= 86400000) {
    ++days;
    ms -= 86400000;
  }
  constexpr std::int64_t kDay0FromUnixEpoch = -25569;  // 30.12.1899 counted from 01.01.1970
  const std::chrono::year_month_day ymd{
      std::chrono::sys_days{std::chrono::days{days + kDay0FromUnixEpoch}}};
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(ms / 3600000);
  tm.tm_min = static_cast<int>(ms / 60000 % 60);
  tm.tm_sec = static_cast<int>(ms / 1000 % 60);
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  sec = static_cast<std::int64_t>(t);
  nsec = ms % 1000 * 1000000;
  return true;
}

}  // namespace

std::uint32_t CopyFileTo(const std::string& src, const std::string& dest) {
  std::error_code ec;
  const bool copied = fs::copy_file(src, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) return static_cast<std::uint32_t>(ec.value());
  return copied ? 0u : static_cast<std::uint32_t>(EIO);
}

bool DirExists(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  return fs::is_directory(dir, ec);
}

std::string FileBaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(name.substr(0, name.find('.')));
}

std::string ExtractDirPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool ForceDirs(const std::string& dir) {
  if (dir.empty()) return false;
  if (DirExists(dir)) return true;
  std::string d = dir;
  if (d.back() == '/') d.pop_back();
  // Each step goes to a strictly shorter parent, so the climb ends; an empty parent is the
  // current folder.
  const std::string parent = ExtractDirPart(d);
  if (!parent.empty() && !DirExists(parent) && !ForceDirs(parent)) return false;
  std::error_code ec;
  fs::create_directory(d, ec);
  return DirExists(d);
}

std::string GetTempDir() { return platform::UserTempDir(); }

bool FileNotInUse(const std::string& fileName) { return platform::FileOpensExclusively(fileName); }

bool SetFileDateTime(const std::string& fileName, TDateTime d) {
  std::int64_t sec = 0, nsec = 0;
  if (!LocalDateTimeToUnix(d, sec, nsec)) return false;
  return platform::SetFileModificationTime(fileName, sec, nsec);
}

void DeleteFilesIn(const std::string& dir, std::string_view mask) {
  for (const std::string& name : MatchingFiles(dir, mask)) {
    std::error_code ec;
    fs::remove(fs::path(dir) / name, ec);
  }
}

void CopyFilesTo(const std::string& srcDir, const std::string& destDir, std::string_view mask) {
  for (const std::string& name : MatchingFiles(srcDir, mask)) {
    std::error_code ec;
    fs::copy_file(fs::path(srcDir) / name, fs::path(destDir) / name,
                  fs::copy_options::overwrite_existing, ec);
  }
}

std::string ShortPathName(std::string_view path) { return std::string(path); }

}  // namespace core
