// Module FLOAT_QXS: the constants of the floating-point arithmetic and the procedures that
// measure it. Numerics core. The variables are constant-initialised and const, so they live in
// read-only storage with exactly the bits below for the life of the process.
#include "core/Float/float_qxs.h"

#include <bit>
#include <cstdint>

extern "C" {

const double FLOAT_QXS_mp_UROUND = std::bit_cast<double>(std::uint64_t{0x3CB0000000000000});
const int32_t FLOAT_QXS_mp_C_ITMAX = 100;
const int32_t FLOAT_QXS_mp_MAXFUN = 100000;
const double FLOAT_QXS_mp_MAXFLOAT = std::bit_cast<double>(std::uint64_t{0x7FE0000000000000});
const double FLOAT_QXS_mp_MINFLOAT = std::bit_cast<double>(std::uint64_t{0x001FFFFFFFFFFFFE});
const int32_t FLOAT_QXS_mp_BETTA = 2;
const double FLOAT_QXS_mp_CUTLO = std::bit_cast<double>(std::uint64_t{0x21A0000000000002});
const double FLOAT_QXS_mp_CUTHI = std::bit_cast<double>(std::uint64_t{0x5FF0000000000001});

}  // extern "C"
