/* Module FLOAT_QXS of _mathqxs: the constants of the floating-point arithmetic that every solver
 * reads, and two procedures that measure the arithmetic at run time.
 * Numerics core (public, C). The eight variables are initialised read-only data: nothing in
 * the library writes them, and they are never recomputed from tfloat or machar.
 */
#ifndef QX_NUMERICS_CORE_FLOAT_FLOAT_QXS_H
#define QX_NUMERICS_CORE_FLOAT_FLOAT_QXS_H

#include "mathqxs_abi.h"

QX_MATH_BEGIN_DECLS

/* Module variables (exact bits in hexadecimal). */
QX_MATH_EXPORT extern const double FLOAT_QXS_mp_UROUND; /* 2^-52, 3CB0000000000000: unit roundoff */
QX_MATH_EXPORT extern const int32_t FLOAT_QXS_mp_C_ITMAX; /* 100: iteration limit factor */
QX_MATH_EXPORT extern const int32_t FLOAT_QXS_mp_MAXFUN;  /* 100000: step attempts per call */
QX_MATH_EXPORT extern const double FLOAT_QXS_mp_MAXFLOAT; /* 2^1023, 7FE0000000000000 */
QX_MATH_EXPORT extern const double FLOAT_QXS_mp_MINFLOAT; /* 001FFFFFFFFFFFFE: safe smallest */
QX_MATH_EXPORT extern const int32_t FLOAT_QXS_mp_BETTA;   /* 2: radix */
QX_MATH_EXPORT extern const double FLOAT_QXS_mp_CUTLO;    /* 21A0000000000002: safe-norm low */
QX_MATH_EXPORT extern const double FLOAT_QXS_mp_CUTHI;    /* 5FF0000000000001: safe-norm high */

/* Radix, unit roundoff and significand digits measured by loops; xmin and xmax are set as the
 * smallest normalised and largest finite doubles; cutlo = sqrt(xmin / eps), cuthi = sqrt(xmax).
 * All arguments are outputs. No status. */
QX_MATH_EXPORT void FLOAT_QXS_mp_tfloat(int32_t* ibeta, double* eps, int32_t* t, double* xmin,
                                        double* xmax, double* cutlo,
                                        double* cuthi) QX_MATH_NOEXCEPT;

/* The thirteen parameters of the arithmetic determined by the MACHAR algorithm, with their
 * published meanings. All arguments are outputs. No status. */
QX_MATH_EXPORT void FLOAT_QXS_mp_machar(int32_t* ibeta, int32_t* it, int32_t* irnd, int32_t* ngrd,
                                        int32_t* machep, int32_t* negep, int32_t* iexp,
                                        int32_t* minexp, int32_t* maxexp, double* eps,
                                        double* epsneg, double* xmin,
                                        double* xmax) QX_MATH_NOEXCEPT;

/* The shortest decimal text that reads back as x (round trip), in one pass: digits and exponent
 * E of the shortest form; positional when -5 <= E < 17 ("0.00012", "1250", "3.5"), else
 * d[.ddd]e<E> ("1.5e-7", "6.02e23"); "0", and "-0" for the negative zero, "nan", "inf", "-inf".
 *   text    out  at least 32 characters; not terminated
 *   length  out  the characters written (at most 26) */
QX_MATH_EXPORT void FLOAT_QXS_mp_shortest(const double* x, char* text,
                                          int32_t* length) QX_MATH_NOEXCEPT;

QX_MATH_END_DECLS

#endif
