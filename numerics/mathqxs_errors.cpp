// The library's own handlers for argument errors found by BLAS and LAPACK.
// Numerics layer. The reference handlers print and stop the process; these record the error
// and return, so that the routine that found it returns to us. They are the only exports of
// the library besides the table's names: BLAS and LAPACK reach them by dynamic symbol lookup.
#include <cstring>

#include "mathqxs_abi.h"
#include "mathqxs_impl.h"

namespace {

mathqxs::TBlasError lastError{};  // written by the handlers, read by TakeBlasError

void Record(const char* name, std::size_t len, int argument) noexcept {
  mathqxs::TBlasError e{};
  std::size_t n = 0;
  while (n < len && n + 1 < sizeof e.routine && name[n] != '\0') {
    e.routine[n] = name[n];
    ++n;
  }
  while (n > 0 && e.routine[n - 1] == ' ') --n;
  e.routine[n] = '\0';
  e.argument = argument > 0 ? argument : 1;
  lastError = e;
}

}  // namespace

namespace mathqxs {

TBlasError TakeBlasError() noexcept {
  TBlasError e = lastError;
  lastError = TBlasError{};
  return e;
}

}  // namespace mathqxs

extern "C" {

// Fortran entry: called by BLAS and LAPACK with the routine name (blank-padded, not
// NUL-terminated, length passed hidden) and the position of the bad argument.
QX_MATH_EXPORT void xerbla_(const char* srname, const int* info, std::size_t srname_len) {
  Record(srname, srname_len, info ? *info : 1);
}

// CBLAS entry: called by the C wrappers for errors they find themselves (order, transpose).
QX_MATH_EXPORT void cblas_xerbla(CBLAS_INT p, const char* rout, const char* form, ...) {
  Record(rout, rout ? std::strlen(rout) : 0, p);
}

}  // extern "C"
