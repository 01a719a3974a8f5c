// Module COEFF_ODE: the Dormand-Prince 5(4) coefficients handed out by cdopri, the fill entries
// of the two 8th-order tables (compile-time constants in coeff_ode_tables.h) and the step
// counters of the explicit integrators. Integrators layer.
#include "integrators/ODE_slv/coeff_ode.h"

#include "integrators/ODE_slv/coeff_ode_tables.h"

namespace mathqxs {

TRkStepCounters rkStepCounters{0, 0};

}  // namespace mathqxs

void COEFF_ODE_mp_cdopri(double* c2, double* c3, double* c4, double* c5, double* e1, double* e3,
                         double* e4, double* e5, double* e6, double* e7, double* a21, double* a31,
                         double* a32, double* a41, double* a42, double* a43, double* a51,
                         double* a52, double* a53, double* a54, double* a61, double* a62,
                         double* a63, double* a64, double* a65, double* a71, double* a73,
                         double* a74, double* a75, double* a76, double* d1, double* d3, double* d4,
                         double* d5, double* d6, double* d7) noexcept {
  // Every value is a quotient of two exactly representable integers, so the one rounded
  // division yields the double nearest the published rational.
  *c2 = 1.0 / 5.0;
  *c3 = 3.0 / 10.0;
  *c4 = 4.0 / 5.0;
  *c5 = 8.0 / 9.0;

  *e1 = 71.0 / 57600.0;
  *e3 = -71.0 / 16695.0;
  *e4 = 71.0 / 1920.0;
  *e5 = -17253.0 / 339200.0;
  *e6 = 22.0 / 525.0;
  *e7 = -1.0 / 40.0;

  *a21 = 1.0 / 5.0;
  *a31 = 3.0 / 40.0;
  *a32 = 9.0 / 40.0;
  *a41 = 44.0 / 45.0;
  *a42 = -56.0 / 15.0;
  *a43 = 32.0 / 9.0;
  *a51 = 19372.0 / 6561.0;
  *a52 = -25360.0 / 2187.0;
  *a53 = 64448.0 / 6561.0;
  *a54 = -212.0 / 729.0;
  *a61 = 9017.0 / 3168.0;
  *a62 = -355.0 / 33.0;
  *a63 = 46732.0 / 5247.0;
  *a64 = 49.0 / 176.0;
  *a65 = -5103.0 / 18656.0;
  *a71 = 35.0 / 384.0;
  *a73 = 500.0 / 1113.0;
  *a74 = 125.0 / 192.0;
  *a75 = -2187.0 / 6784.0;
  *a76 = 11.0 / 84.0;

  *d1 = -12715105075.0 / 11282082432.0;
  *d3 = 87487479700.0 / 32700410799.0;
  *d4 = -10690763975.0 / 1880347072.0;
  *d5 = 701980252875.0 / 199316789632.0;
  *d6 = -1453857185.0 / 822651844.0;
  *d7 = 69997945.0 / 29380423.0;
}

void COEFF_ODE_mp_coef_rk853() noexcept {
  // The table is constant data that holds its values from the start.
}

void COEFF_ODE_mp_coefst() noexcept {
  // The table is constant data that holds its values from the start.
}

double COEFF_ODE_mp_copy(const double* x) noexcept { return *x; }
