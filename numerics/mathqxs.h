/* The public C interface of the numerical library _mathqxs: every module's exports.
 * Numerics layer (public, C and C++). One small header per module; the full list of names,
 * with argument counts and kinds, is mathqxs_exports.def. Callers that load the library at run
 * time bind the plain names (<MODULE>_mp_<name>) with dlsym.
 */
#ifndef QX_NUMERICS_MATHQXS_H
#define QX_NUMERICS_MATHQXS_H

#include "mathqxs_abi.h"

/* Numerics core, one line per module. */
#include "core/Float/float_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "core/La/la_qxs.h"
#include "core/Gna/forsth_qxs.h"
#include "core/Gna/mathfunf.h"
#include "core/Eispack/eispack_qxs.h"
#include "core/NAE_slv/Newton/newton_qxs.h"
#include "core/NAE_slv/Hybrid/hybrid_qxs.h"
#include "core/minpack/minpack_qxs.h"

/* Integrators, one line per module. */
#include "integrators/ODE_slv/coeff_ode.h"
#include "integrators/ODE_slv/nonstiff/nonstiff_qxs.h"
#include "integrators/ODE_slv/bedug/bedug_ode.h"
#include "integrators/Auto_ODE/ode_slv.h"
#include "integrators/DAE_slv/Implicit/nae_implicit.h"

#endif
