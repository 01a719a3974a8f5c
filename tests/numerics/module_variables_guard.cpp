// Linked into every test binary of the numerical library (see qx_math_test): after the binary's
// tests have run, whatever they called, the eight module variables still hold their bits.
#include <gtest/gtest.h>

#include "mathqxs.h"
#include "module_variables.h"

namespace {

class TModuleVariablesGuard : public ::testing::Environment {
 public:
  void TearDown() override {
    const void* addresses[8] = {
        &FLOAT_QXS_mp_UROUND,   &FLOAT_QXS_mp_C_ITMAX, &FLOAT_QXS_mp_MAXFUN, &FLOAT_QXS_mp_MAXFLOAT,
        &FLOAT_QXS_mp_MINFLOAT, &FLOAT_QXS_mp_BETTA,   &FLOAT_QXS_mp_CUTLO,  &FLOAT_QXS_mp_CUTHI};
    for (int i = 0; i < 8; ++i) {
      const auto& v = mathqxs_test::kModuleVariables[i];
      EXPECT_EQ(mathqxs_test::ReadVariable(addresses[i], v.real), v.bits) << v.plain;
    }
  }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new TModuleVariablesGuard);

}  // namespace
