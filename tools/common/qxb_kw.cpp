// The password of a coded base: typed, from a key file, or from standard input.
#include "tools/common/qxb_kw.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/store/qxbmisc.h"

namespace tools {

namespace {

// The fixed constant behind the key-file coder.
constexpr long double kKeyConstant = 1.4142135623730950488L;

// Used on the plain password when encoding and on the coded line when decoding; a longer string
// loses its tail without an error.
std::string Cut255(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

}  // namespace

std::string KeyDiskKey() {
  char buf[64];
  // The sine is about 0.98777, so 13 decimals give exactly 15 characters ("0." and 13 digits) and
  // no padding; another precision would give another key, and existing key files would no longer
  // decode.
  std::snprintf(buf, sizeof buf, "%15.13Lf", std::sin(kKeyConstant));
  return buf;
}

std::optional<std::string> ReadKeyFile(const std::string& mountPoint) {
  const std::filesystem::path file = std::filesystem::path(mountPoint) / kKeyFileName;
  std::error_code ec;
  // The error_code overload does not throw, so an absent volume or a folder named like the key
  // file also counts as no key file.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("File access denied: " + file.string());
  std::string line;
  std::getline(in, line);
  // Only bad() is tested, since an empty file sets failbit too and goes on as an empty line.
  if (in.bad()) throw std::runtime_error("I/O error reading " + file.string());
  // The stream is binary and getline drops only the line feed, so the carriage return of a CR LF
  // ending would otherwise be decoded as coded text.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return core::DecodePrintableStr(Cut255(line), KeyDiskKey());
}

std::string EncodeKeyFileLine(const std::string& password) {
  return core::EncodePrintableStr(Cut255(password), KeyDiskKey());
}

TKeyWordResult ConfirmKeyWord(TKeySource source, const std::string& typed,
                              const std::string& mountPoint) {
  TKeyWordResult r;
  if (source == TKeySource::Typed) {
    r.password = typed;
  } else {
    std::optional<std::string> key;
    try {
      key = ReadKeyFile(mountPoint);
    } catch (const std::exception& e) {
      r.error = e.what();
      return r;
    }
    if (!key) {
      r.error = kMsgBadKeyDisk;
      return r;
    }
    r.password = *key;
  }
  // Placed after both branches, so an empty password from a key file is replaced as well.
  if (r.password.empty()) r.password = std::string(1, '\0');
  r.accepted = true;
  return r;
}

std::optional<std::string> ReadKeyWordLine(std::istream& in) {
  std::string line;
  // A blank line still succeeds and gives an empty string; nullopt means the input had ended,
  // which KeyWordOf turns into a TInitError.
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace tools
