// Shared by the qxbclass_*.cpp files only: little-endian record fields and the error protocol of
// the value and list classes.
// Core library (unit qxbClass). Never included from outside the unit.
#pragma once

#include <cstdint>
#include <string>

#include "core/store/qxbase.h"
#include "platform/byte_order.h"

namespace core::qxbclass_impl {

using platform::LoadLe32;
using platform::StoreLe32;

// TQXBase::Error(code) of the object's base; an override that returns is followed by the same
// error, so callers never go on past a refused step.
[[noreturn]] void RaiseError(TQXBase* base, std::int32_t code);

// The key of the base's coded text records, or empty when its text is stored plainly.
std::string CodingKey(const TQXBase* base);

}  // namespace core::qxbclass_impl
