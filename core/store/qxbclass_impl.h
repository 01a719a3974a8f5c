// Shared by the qxbclass_*.cpp files only: little-endian record fields and the error protocol of
// the value and list classes.
// Core library (unit qxbClass). Never included from outside the unit.
#pragma once

#include <cstdint>
#include <string>

#include "core/store/qxbase.h"

namespace core::qxbclass_impl {

inline std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// TQXBase::Error(code) of the object's base; an override that returns is followed by the same
// error, so callers never go on past a refused step.
[[noreturn]] void RaiseError(TQXBase* base, std::int32_t code);

// The key of the base's coded text records, or empty when its text is stored plainly.
std::string CodingKey(const TQXBase* base);

}  // namespace core::qxbclass_impl
