// Shared by the qxbase_*.cpp files only: the client layer's message table and the in-memory
// form of a stored list header.
// Core layer (unit qxBase). Never included from outside the unit.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/qxbase.h"

namespace core {

namespace qxbase_impl {

// Messages of the client layer (code page 1251; callers match them exactly).
inline constexpr std::string_view kMsgErrorNumber = "Error number: ";
inline constexpr std::string_view kMsgUnreleased = "Unreleased object destruction";
inline constexpr std::string_view kMsgTooManyControllers = "Too many controllers";
inline constexpr std::string_view kMsgWarningPrefix = "qxBase ver. 8: ";
inline constexpr std::string_view kMsgWriting = "writing ";
inline constexpr std::string_view kMsgCreating = "creating";
inline constexpr std::string_view kMsgDeleting = "deleting ";
inline constexpr std::string_view kMsgOnReadOnly = " on ReadOnly mode";

// Longest short string and keyword.
inline constexpr std::size_t kMaxShortString = 255;

// Little-endian fields of stored records.
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace qxbase_impl

// A list header as stored (layout in qxbase.h).
struct TQXBase::TListHeader {
  TObjId firstNode = NilObjId;    // node of the first item; nil when empty
  TObjId lastNode = NilObjId;     // node of the last item; nil when empty
  TObjId lastAddedId = NilObjId;  // item most recently added; nil when none
  std::int32_t count = 0;         // items, 0..kMaxListCount
};

}  // namespace core
