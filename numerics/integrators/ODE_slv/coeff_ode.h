/* Module COEFF_ODE of _mathqxs: the coefficients of the embedded explicit Runge-Kutta pairs that
 * the explicit integrators use (Dormand-Prince 5(4), Dormand-Prince 8(5,3), Prince-Dormand
 * RK8(7)13M) and a pass-through function.
 * Integrators (public, C). The two tables of the 8th-order pairs are module storage read by the
 * integrators; filling them again changes nothing.
 */
#ifndef QX_NUMERICS_INTEGRATORS_ODE_SLV_COEFF_ODE_H
#define QX_NUMERICS_INTEGRATORS_ODE_SLV_COEFF_ODE_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* Writes the 36 Dormand-Prince 5(4) coefficients, each the double nearest the published value:
 * nodes C2..C5; error coefficients E1, E3..E7 (fifth-order minus fourth-order weights); stage
 * coefficients A21, A31, A32, A41..A43, A51..A54, A61..A65, A71, A73..A76 (row 7 is also the
 * fifth-order weight vector); dense-output coefficients D1, D3..D7. All arguments are outputs. */
QX_MATH_EXPORT void COEFF_ODE_mp_cdopri(double* c2, double* c3, double* c4, double* c5, double* e1,
                                        double* e3, double* e4, double* e5, double* e6, double* e7,
                                        double* a21, double* a31, double* a32, double* a41,
                                        double* a42, double* a43, double* a51, double* a52,
                                        double* a53, double* a54, double* a61, double* a62,
                                        double* a63, double* a64, double* a65, double* a71,
                                        double* a73, double* a74, double* a75, double* a76,
                                        double* d1, double* d3, double* d4, double* d5, double* d6,
                                        double* d7) QX_MATH_NOEXCEPT;

/* Fills the module's Dormand-Prince 8(5,3) table. No arguments, no status. */
QX_MATH_EXPORT void COEFF_ODE_mp_coef_rk853(void) QX_MATH_NOEXCEPT;

/* Fills the module's Prince-Dormand RK8(7)13M table. No arguments, no status. */
QX_MATH_EXPORT void COEFF_ODE_mp_coefst(void) QX_MATH_NOEXCEPT;

/* Returns *x unchanged (bit for bit), as a value stored in a double. */
QX_MATH_EXPORT double COEFF_ODE_mp_copy(const double* x) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
