// Shared by the qxbase_*.cpp files only: the client layer's message table.
// Core layer (unit qxBase). Never included from outside the unit.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/store/qxbase.h"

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

// Longest keyword (a short string).
inline constexpr std::size_t kMaxShortString = 255;

}  // namespace qxbase_impl

}  // namespace core
