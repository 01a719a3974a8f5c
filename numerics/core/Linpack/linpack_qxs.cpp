// Module LINPACK_QXS: the LINPACK routines of the library, written from the published
// algorithms over the level-1 BLAS with unit strides. Numerics core.
#include "core/Linpack/linpack_qxs.h"

#include "mathqxs_impl.h"
