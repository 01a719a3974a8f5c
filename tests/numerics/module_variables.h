// The eight module variables of FLOAT_QXS with the bits they must hold for the life of the
// process, and the check that every numerics test binary runs after its tests.
#ifndef QX_TESTS_NUMERICS_MODULE_VARIABLES_H
#define QX_TESTS_NUMERICS_MODULE_VARIABLES_H

#include <cstdint>
#include <cstring>

namespace mathqxs_test {

struct TModuleVariable {
  const char* plain;   // exported name
  bool real;           // double when true, int32_t otherwise
  std::uint64_t bits;  // IEEE bits of a double, or the value of an integer
};

inline constexpr TModuleVariable kModuleVariables[8] = {
    {"FLOAT_QXS_mp_UROUND", true, 0x3CB0000000000000},
    {"FLOAT_QXS_mp_C_ITMAX", false, 100},
    {"FLOAT_QXS_mp_MAXFUN", false, 100000},
    {"FLOAT_QXS_mp_MAXFLOAT", true, 0x7FE0000000000000},
    {"FLOAT_QXS_mp_MINFLOAT", true, 0x001FFFFFFFFFFFFE},
    {"FLOAT_QXS_mp_BETTA", false, 2},
    {"FLOAT_QXS_mp_CUTLO", true, 0x21A0000000000002},
    {"FLOAT_QXS_mp_CUTHI", true, 0x5FF0000000000001},
};

// The bits of a double, or the value of an int32_t, found at address.
inline std::uint64_t ReadVariable(const void* address, bool real) {
  if (real) {
    std::uint64_t bits;
    std::memcpy(&bits, address, sizeof bits);
    return bits;
  }
  std::int32_t value;
  std::memcpy(&value, address, sizeof value);
  return static_cast<std::uint64_t>(value);
}

}  // namespace mathqxs_test

#endif
