// Implicit DAE problems for the DAE integrators of _mathqxs (res_dae form: delta(i) = f_i - y'(i)
// for the n differential components, delta(i) = g_i(t, y) for the m algebraic ones), with the
// reference solutions of the IVP test set. Shared by the DAE integrator tests and the DAE
// benchmark.
#ifndef QX_TESTS_NUMERICS_DAE_TEST_PROBLEMS_H
#define QX_TESTS_NUMERICS_DAE_TEST_PROBLEMS_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "mathqxs_abi.h"

namespace qx_test {

// Robertson's kinetics with the third equation replaced by the conservation law
// 0 = y1 + y2 + y3 - 1 (n = 2, m = 1), in its usual form. Its solution is that of the ODE form
// (ROBER).
inline void RoberDaeResidual(const int32_t*, const int32_t*, const double*, const double* y,
                             const double* yp, double* delta, int32_t*) {
  delta[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2] - yp[0];
  delta[1] = 0.04 * y[0] - 1.0e4 * y[1] * y[2] - 3.0e7 * (y[1] * y[1]) - yp[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

// CHEMAKZO, the Akzo Nobel chemical reaction problem: five differential components and one
// algebraic (n = 5, m = 1), index 1, to t = 180.
inline void ChemakzoResidual(const int32_t*, const int32_t*, const double*, const double* y,
                             const double* yp, double* delta, int32_t*) {
  constexpr double k1 = 18.7, k2 = 0.58, k3 = 0.09, k4 = 0.42, kbig = 34.4, kla = 3.3, ks = 115.83,
                   po2 = 0.9, hen = 737.0;
  const double sq = std::sqrt(y[1] > 0.0 ? y[1] : 0.0);
  const double r1 = k1 * std::pow(y[0], 4.0) * sq;
  const double r2 = k2 * y[2] * y[3];
  const double r3 = k2 / kbig * y[0] * y[4];
  const double r4 = k3 * y[0] * (y[3] * y[3]);
  const double r5 = k4 * (y[5] * y[5]) * sq;
  const double fin = kla * (po2 / hen - y[1]);
  delta[0] = -2.0 * r1 + r2 - r3 - r4 - yp[0];
  delta[1] = -0.5 * r1 - r4 - 0.5 * r5 + fin - yp[1];
  delta[2] = r1 - r2 + r3 - yp[2];
  delta[3] = -r2 + r3 - 2.0 * r4 - yp[3];
  delta[4] = r2 - r3 + r5 - yp[4];
  delta[5] = ks * y[0] * y[3] - y[5];
}

struct TDaeProblem {
  const char* name;
  res_dae residual;
  int32_t n;
  int32_t m;
  std::vector<double> y0;  // the algebraic part consistent
  double tend;
  std::vector<double> reference;  // y(tend)
};

inline const TDaeProblem kRoberDae{
    "rober-dae",
    RoberDaeResidual,
    2,
    1,
    {1.0, 0.0, 0.0},
    1.0e11,
    {0.2083340149701255e-07, 0.8333360770334713e-13, 0.9999999791665050}};

inline const TDaeProblem kChemakzo{
    "chemakzo",
    ChemakzoResidual,
    5,
    1,
    {0.444, 0.00123, 0.0, 0.007, 0.0, 115.83 * 0.444 * 0.007},
    180.0,
    {0.1150794920661702, 0.1203831471567715e-02, 0.1611562887407974, 0.3656156421249283e-03,
     0.1708010885264404e-01, 0.4873531310307455e-02}};

// Real and integer work of the DAE integrators for N components (enough for both).
inline int32_t DaeRealWork(int32_t neq) { return 40 + 9 * neq + neq * neq; }
inline int32_t DaeIntegerWork(int32_t neq) { return 20 + neq; }

}  // namespace qx_test

#endif
