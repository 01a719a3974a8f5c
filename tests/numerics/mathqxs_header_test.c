/* The public headers of _mathqxs compile as C, with every callback type usable from C. */
#include "mathqxs.h"

int QxMathHeadersCompileAsC(void) {
  fcn_nae f1 = 0;
  fun_1d f2 = 0;
  fcn_ode f3 = 0;
  solout_ode f4 = 0;
  fcn_dae_x f5 = 0;
  fcn_dae_z f6 = 0;
  solout_dae f7 = 0;
  res_dae f8 = 0;
  return (f1 == 0) + (f2 == 0) + (f3 == 0) + (f4 == 0) + (f5 == 0) + (f6 == 0) + (f7 == 0) +
         (f8 == 0) + (int)sizeof(FLOAT_QXS_mp_UROUND);
}
