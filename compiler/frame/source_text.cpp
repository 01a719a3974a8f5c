// Conversion of a UTF-8 text to code page 1251.
#include "compiler/frame/source_text.h"

#include <cstdio>
#include <map>
#include <vector>

#include "platform/cp1251.h"

namespace compiler {

namespace {

// The code points of a text that is well-formed UTF-8 (no overlong forms, no surrogates); false
// for any other text.
bool DecodeUtf8(const std::string& bytes, std::vector<char32_t>& out, bool& multiByte) {
  multiByte = false;
  out.clear();
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, which also keeps bytes[i + k] below
    // within bounds.
    if (i + len > bytes.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: D0 96 starts as 0x10, then 0x10 << 6 | 0x16 gives
      // 0x416.
      cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point that needs each length, indexed by len. C1 BF decodes to 0x7F, below
    // kMin[2], so it is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    multiByte = true;
    i += len;
  }
  return true;
}

}  // namespace

bool ToCodePage1251(std::string& bytes, TUnmappedChar& bad) {
  bool high = false;
  for (char c : bytes) high = high || static_cast<unsigned char>(c) >= 0x80;
  if (!high) return true;
  std::vector<char32_t> points;
  bool multiByte = false;
  // A text that fails to decode counts as code page 1251 already, so this is success with the
  // bytes untouched.
  if (!DecodeUtf8(bytes, points, multiByte) || !multiByte) return true;
  // Built on the first conversion and kept for later ones. Bytes that map to U+FFFD stay out, so
  // that character is reported as unmapped.
  static const std::map<char32_t, char> reverse = [] {
    std::map<char32_t, char> r;
    for (int c = 0x80; c < 0x100; ++c) {
      const char32_t cp = platform::ToUnicode1251(static_cast<unsigned char>(c));
      if (cp != 0xFFFD) r.emplace(cp, static_cast<char>(c));
    }
    return r;
  }();
  std::string out;
  out.reserve(points.size());
  std::int32_t line = 1, column = 1;
  std::size_t first = points.empty() || points[0] != 0xFEFF ? 0 : 1;
  for (std::size_t i = first; i < points.size(); ++i) {
    const char32_t cp = points[i];
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (const auto it = reverse.find(cp); it != reverse.end()) {
      out += it->second;
    } else {
      bad = {cp, line, column};
      return false;
    }
    // Lines as the scanner counts them: CR LF, LF or a lone CR end one.
    if (cp == '\n' || (cp == '\r' && (i + 1 >= points.size() || points[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (cp != '\r') {
      ++column;
    }
  }
  bytes = std::move(out);
  return true;
}

std::string UnmappedCharMessage(char32_t codePoint) {
  char hex[16];
  // At least four digits, more when needed: 0x98 gives 0098, 0x1F600 gives 1F600.
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(codePoint));
  return std::string("Character U+") + hex + " is not in code page 1251";
}

bool FindNulByte(const std::string& bytes, TUnmappedChar& at) {
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string::npos) return false;
  at = {0, 1, 1};
  for (std::size_t i = 0; i < nul; ++i) {
    const char c = bytes[i];
    // i + 1 is at most nul, so this read stays inside the text, and a CR right before the NUL
    // counts as a line end.
    if (c == '\n' || (c == '\r' && bytes[i + 1] != '\n')) {
      ++at.Line;
      at.Column = 1;
    } else if (c != '\r') {
      ++at.Column;
    }
  }
  return true;
}

std::string NulByteMessage() { return "Character U+0000 (NUL) is not allowed in a text"; }

}  // namespace compiler
