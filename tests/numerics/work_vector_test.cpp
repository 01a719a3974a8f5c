// The step loops' work vectors: zeroed doubles of any size, a large one in 2 MB-aligned memory
// marked for large pages, the region a vector let go handed to the next one zeroed again; and the
// explicit integrators on a problem whose work vectors take such regions, run twice in a row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Mem/work_vector.h"
#include "mathqxs.h"

namespace {

using mathqxs::TWorkVector;

constexpr std::size_t kLargeDoubles = TWorkVector::kLargeFrom / sizeof(double);
constexpr std::size_t kRegionDoubles = TWorkVector::kRegion / sizeof(double);

// The VmFlags of the mapping of /proc/self/smaps that holds p; empty when none does.
std::string VmFlagsAt(const void* p) {
  std::ifstream in("/proc/self/smaps");
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
      inside = lo <= a && a < hi;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}

bool SystemHasLargePages() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  return !modes.empty() && modes.find("[never]") == std::string::npos;
}

TEST(WorkVector, HoldsZeroedDoublesOfEverySize) {
  const std::size_t sizes[] = {0,
                               1,
                               1000,
                               kLargeDoubles - 1,
                               kLargeDoubles,
                               kRegionDoubles,
                               kRegionDoubles + 1,
                               3 * kRegionDoubles + 7};
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    TWorkVector v(n);
    ASSERT_EQ(v.size(), n);
    EXPECT_EQ(v.InLargePages(), n >= kLargeDoubles);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(v[i], 0.0) << i;
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) + 0.5;
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(v.data()[i], static_cast<double>(i) + 0.5);
    if (!v.InLargePages()) continue;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % TWorkVector::kRegion, 0u);
    if (SystemHasLargePages()) {
      // The last double's region is marked as well as the first's.
      EXPECT_NE(VmFlagsAt(v.data()).find(" hg"), std::string::npos) << VmFlagsAt(v.data());
      EXPECT_NE(VmFlagsAt(v.data() + n - 1).find(" hg"), std::string::npos);
    }
  }
}

TEST(WorkVector, ARegionLetGoServesTheNextVectorZeroedAgain) {
  const std::size_t n = kRegionDoubles + 100;
  const double* first = nullptr;
  {
    TWorkVector v(n);
    first = v.data();
    for (std::size_t i = 0; i < n; ++i) v[i] = 1.0;
  }
  // The same size and a smaller one take the kept region; every double reads zero.
  for (std::size_t m : {n, kLargeDoubles}) {
    SCOPED_TRACE(m);
    TWorkVector w(m);
    EXPECT_EQ(w.data(), first);
    for (std::size_t i = 0; i < m; ++i) ASSERT_EQ(w[i], 0.0) << i;
    for (std::size_t i = 0; i < m; ++i) w[i] = 2.0;
  }
  // assign lets go of what the vector holds before it takes the new memory.
  TWorkVector v(n);
  v[n - 1] = 3.0;
  v.assign(n);
  EXPECT_EQ(v[n - 1], 0.0);
  // A vector larger than the kept region maps a region of its own.
  TWorkVector big(3 * kRegionDoubles);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % TWorkVector::kRegion, 0u);
  for (std::size_t i = 0; i < big.size(); ++i) ASSERT_EQ(big[i], 0.0) << i;
}

// ---- The explicit integrators on y_i' = -r_i y_i, n large enough for large-page work ----

constexpr int32_t kN = 40000;

double Rate(int32_t i) { return 0.5 + static_cast<double>(i % 97) / 50.0; }

void Decay(const int32_t* n, const double*, const double* y, double* dy, int32_t*) {
  for (int32_t i = 0; i < *n; ++i) dy[i] = -Rate(i) * y[i];
}

void NoOutput(const int32_t*, const double*, const double*, int32_t*) {}

using TExport = void (*)(const int32_t*, fcn_ode, double*, double*, const double*, double*,
                         double*, const double*, double*, solout_ode, const int32_t*, int32_t*);

void Rk45(const int32_t* n, fcn_ode f, double* t, double* y, const double* tout, double* hmax,
          double* h, const double* rtol, double* atol, solout_ode g, const int32_t* iout,
          int32_t* status) {
  NONSTIFF_QXS_mp_rk45_p(n, f, t, y, tout, hmax, h, rtol, atol, g, iout, status);
}
void Rk853(const int32_t* n, fcn_ode f, double* t, double* y, const double* tout, double* hmax,
           double* h, const double* rtol, double* atol, solout_ode g, const int32_t* iout,
           int32_t* status) {
  NONSTIFF_QXS_mp_rk853_p(n, f, t, y, tout, hmax, h, rtol, atol, g, iout, status);
}

std::vector<double> Integrate(TExport method) {
  std::vector<double> y(kN);
  for (int32_t i = 0; i < kN; ++i) y[i] = 1.0 + i % 3;
  double t = 0, tout = 2, hmax = 2, h = 0, rtol = 1e-9;
  std::vector<double> atol(kN, 1e-12);
  const int32_t n = kN, iout = 0;
  int32_t status = 0;
  method(&n, Decay, &t, y.data(), &tout, &hmax, &h, &rtol, atol.data(), NoOutput, &iout, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(t, 2.0);
  return y;
}

TEST(WorkVector, ExplicitIntegratorsOnLargeWorkAreExactAndRepeatable) {
  const struct {
    const char* name;
    TExport method;
  } methods[] = {{"rk45_p", Rk45}, {"rk853_p", Rk853}, {"rk78_p", NONSTIFF_QXS_mp_rk78_p}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m.name);
    const std::vector<double> first = Integrate(m.method);
    for (int32_t i = 0; i < kN; ++i) {
      const double exact = (1.0 + i % 3) * std::exp(-2.0 * Rate(i));
      ASSERT_NEAR(first[i], exact, 1e-7 * exact) << i;
    }
    // The second run takes the region the first let go: the same numbers, bit for bit.
    const std::vector<double> second = Integrate(m.method);
    for (int32_t i = 0; i < kN; ++i) ASSERT_EQ(first[i], second[i]) << i;
  }
}

}  // namespace
