// Little-endian loads and stores of the fixed-width fields of stored model records, byte by byte,
// so that a field may stand at any offset and the host's byte order does not matter.
// Model layer, internal to the record framework (never included from outside model/records).
#pragma once

#include <bit>
#include <cstdint>

namespace model::le {

// The n-byte unsigned value at p (n <= 8), least significant byte first.
inline std::uint64_t LoadUnsigned(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The low n bytes of v at p (n <= 8), least significant byte first.
inline void StoreUnsigned(std::uint8_t* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) {
    p[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(LoadUnsigned(p, 2));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(LoadUnsigned(p, 4));
}
inline std::int16_t LoadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(LoadU16(p)); }
inline std::int32_t LoadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadU32(p)); }
// An IEEE double stored as its 8 bytes, least significant first.
inline double LoadF64(const std::uint8_t* p) { return std::bit_cast<double>(LoadUnsigned(p, 8)); }

inline void StoreU16(std::uint8_t* p, std::uint16_t v) { StoreUnsigned(p, v, 2); }
inline void StoreU32(std::uint8_t* p, std::uint32_t v) { StoreUnsigned(p, v, 4); }
inline void StoreI16(std::uint8_t* p, std::int16_t v) {
  StoreU16(p, static_cast<std::uint16_t>(v));
}
inline void StoreI32(std::uint8_t* p, std::int32_t v) {
  StoreU32(p, static_cast<std::uint32_t>(v));
}
inline void StoreF64(std::uint8_t* p, double v) {
  StoreUnsigned(p, std::bit_cast<std::uint64_t>(v), 8);
}

}  // namespace model::le
