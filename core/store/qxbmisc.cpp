// Text blocks and the keyed string coders. Core library.
#include "core/store/qxbmisc.h"

#include <algorithm>

#include "core/store/qxbtypes.h"

namespace core {

// ---- Text blocks ------------------------------------------------------------------------------

TTextBlock StringsToPChar(const std::vector<std::string>& lines) {
  // Starts at 1 for the closing NUL; each line then adds its length plus 2 for CR LF. For "ab" and
  // "c" that is 1 + 4 + 3 - 2 = 6 bytes.
  std::size_t size = 1;
  for (const std::string& line : lines) {
    // A NUL inside a line would end the block early for PCharToStrings, so it is refused before
    // anything is built.
    if (line.find('\0') != std::string::npos) throw QXB_Error("#0 detected");
    size += line.size() + 2;
  }
  if (!lines.empty()) size -= 2;  // no separator after the last line

  TTextBlock block;
  block.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      block.push_back('\r');
      block.push_back('\n');
    }
    block.insert(block.end(), lines[i].begin(), lines[i].end());
  }
  block.push_back('\0');
  return block;
}

std::vector<std::string> PCharToStrings(const char* buf, std::size_t len) {
  std::vector<std::string> lines;
  // An empty list and a list of one empty line both give a lone NUL, and both read back as no
  // lines.
  if (buf == nullptr || len == 0 || (len == 1 && buf[0] == '\0')) return lines;
  std::string line;
  for (std::size_t i = 0; i < len; ++i) {
    const char c = buf[i];
    if (c == '\0') {
      // Pushed even when empty, so a CR LF right before the NUL yields a last empty line.
      lines.push_back(std::move(line));
      return lines;
    }
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else if (c != '\r') {
      // CR is dropped wherever it stands, not just before LF, so a CR within a line does not
      // survive the round trip.
      line.push_back(c);
    }
  }
  return lines;  // an unterminated tail is no line
}

// ---- Keyed string coders ----------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxKeyLength = 255;

// The first coded byte value of each coder: bytes below it are kept, bytes from it up to 255 are
// shifted cyclically within that range.
constexpr unsigned kFullRange = 0;        // short strings and blocks
constexpr unsigned kNonZeroRange = 1;     // long strings
constexpr unsigned kPrintableRange = 32;  // printable texts

enum class TDirection { Encode, Decode };

// The format's shift for position i (see the header's table).
unsigned Shift(std::string_view key, std::size_t i) {
  // Taken as unsigned so that key bytes above 127 do not turn negative. For the key "A" (65),
  // position 0 gives 65 + 0 + 7 + 101 = 173.
  const auto k = static_cast<unsigned char>(key[i % key.size()]);
  return static_cast<unsigned>((k + 31u * i + 7u * key.size() + 101u) % 256u);
}

// Codes in place. Kept bytes stay below `low` and coded ones at or above it, so decoding skips the
// same positions that encoding did.
void CodeBytes(unsigned char* p, std::size_t len, std::string_view key, unsigned low,
               TDirection direction) {
  key = key.substr(0, std::min(key.size(), kMaxKeyLength));
  // An empty key leaves the bytes as they are; Shift would otherwise divide by zero.
  if (key.empty()) return;
  const unsigned span = 256u - low;
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned b = p[i];
    if (b < low) continue;
    const unsigned shift = Shift(key, i) % span;
    const unsigned offset = b - low;
    // Adding `span` keeps the unsigned difference from wrapping. With `low` 32, span 224 and shift
    // 173, byte 122 encodes as (90 + 173) % 224 = 39, stored as 71; decoding gives 39 + 224 - 173
    // = 90, so 122 again.
    const unsigned coded =
        direction == TDirection::Encode ? (offset + shift) % span : (offset + span - shift) % span;
    p[i] = static_cast<unsigned char>(low + coded);
  }
}

std::string CodeString(std::string_view src, std::string_view key, unsigned low,
                       TDirection direction) {
  std::string dest(src);
  CodeBytes(reinterpret_cast<unsigned char*>(dest.data()), dest.size(), key, low, direction);
  return dest;
}

}  // namespace

std::string EncodeShortStr(std::string_view src, std::string_view key) {
  return CodeString(src, key, kFullRange, TDirection::Encode);
}

std::string DecodeShortStr(std::string_view src, std::string_view key) {
  return CodeString(src, key, kFullRange, TDirection::Decode);
}

// No nonzero byte becomes zero, so the coded text gains no NUL.
std::string EncodeLongStr(std::string_view src, std::string_view key) {
  return CodeString(src, key, kNonZeroRange, TDirection::Encode);
}

std::string DecodeLongStr(std::string_view src, std::string_view key) {
  return CodeString(src, key, kNonZeroRange, TDirection::Decode);
}

std::string EncodePrintableStr(std::string_view src, std::string_view key) {
  return CodeString(src, key, kPrintableRange, TDirection::Encode);
}

std::string DecodePrintableStr(std::string_view src, std::string_view key) {
  return CodeString(src, key, kPrintableRange, TDirection::Decode);
}

// Shifts count from `buf`, so a block must be decoded from the same start it was encoded from.
void EncodeBlock(void* buf, std::size_t len, std::string_view key) {
  if (buf != nullptr) {
    CodeBytes(static_cast<unsigned char*>(buf), len, key, kFullRange, TDirection::Encode);
  }
}

void DecodeBlock(void* buf, std::size_t len, std::string_view key) {
  if (buf != nullptr) {
    CodeBytes(static_cast<unsigned char*>(buf), len, key, kFullRange, TDirection::Decode);
  }
}

}  // namespace core
