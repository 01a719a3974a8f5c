// The BLAS and LAPACK entry points the library uses, loaded when a routine first needs them.
// Numerics layer. Most programs that load the library (a model that integrates a non-stiff
// system, for one) never call BLAS or LAPACK, and loading them with the Fortran run-time they
// bring is much of such a program's start. Each entry below is the library's own (hidden)
// definition of the routine's name: its first call opens LAPACK (which brings BLAS) and looks
// the routine up; the library makes its own symbols global first, so that the argument errors
// of BLAS and LAPACK still reach its handlers (mathqxs_errors.cpp) before their own.
// LAPACK that cannot be loaded ends the process with a message on stderr: an install without it
// is broken, as the library's own load would have failed before.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "mathqxs_impl.h"

namespace {

void* Lapack() {
  static void* const handle = [] {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&Lapack), &self) != 0 && self.dli_fname != nullptr)
      dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL);
    void* h = dlopen("liblapack.so.3", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      std::fprintf(stderr, "_mathqxs: LAPACK not loaded: %s\n", dlerror());
      std::abort();
    }
    return h;
  }();
  return handle;
}

template <class F>
F Entry(const char* name) {
  void* p = dlsym(Lapack(), name);
  if (p == nullptr) {
    std::fprintf(stderr, "_mathqxs: LAPACK or BLAS lacks %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(p);
}

}  // namespace

// The routine's entry, looked up once.
#define QX_LAPACK_ENTRY(name) static const auto f = Entry<decltype(&name)>(#name)

extern "C" {

double cblas_dasum(const CBLAS_INT N, const double* X, const CBLAS_INT incX) {
  QX_LAPACK_ENTRY(cblas_dasum);
  return f(N, X, incX);
}

void cblas_daxpy(const CBLAS_INT N, const double alpha, const double* X, const CBLAS_INT incX,
                 double* Y, const CBLAS_INT incY) {
  QX_LAPACK_ENTRY(cblas_daxpy);
  f(N, alpha, X, incX, Y, incY);
}

double cblas_ddot(const CBLAS_INT N, const double* X, const CBLAS_INT incX, const double* Y,
                  const CBLAS_INT incY) {
  QX_LAPACK_ENTRY(cblas_ddot);
  return f(N, X, incX, Y, incY);
}

void cblas_dgemm(CBLAS_LAYOUT layout, CBLAS_TRANSPOSE TransA, CBLAS_TRANSPOSE TransB,
                 const CBLAS_INT M, const CBLAS_INT N, const CBLAS_INT K, const double alpha,
                 const double* A, const CBLAS_INT lda, const double* B, const CBLAS_INT ldb,
                 const double beta, double* C, const CBLAS_INT ldc) {
  QX_LAPACK_ENTRY(cblas_dgemm);
  f(layout, TransA, TransB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}

void cblas_dgemv(CBLAS_LAYOUT layout, CBLAS_TRANSPOSE TransA, const CBLAS_INT M, const CBLAS_INT N,
                 const double alpha, const double* A, const CBLAS_INT lda, const double* X,
                 const CBLAS_INT incX, const double beta, double* Y, const CBLAS_INT incY) {
  QX_LAPACK_ENTRY(cblas_dgemv);
  f(layout, TransA, M, N, alpha, A, lda, X, incX, beta, Y, incY);
}

double cblas_dnrm2(const CBLAS_INT N, const double* X, const CBLAS_INT incX) {
  QX_LAPACK_ENTRY(cblas_dnrm2);
  return f(N, X, incX);
}

void cblas_drot(const CBLAS_INT N, double* X, const CBLAS_INT incX, double* Y,
                const CBLAS_INT incY, const double c, const double s) {
  QX_LAPACK_ENTRY(cblas_drot);
  f(N, X, incX, Y, incY, c, s);
}

void cblas_drotg(double* a, double* b, double* c, double* s) {
  QX_LAPACK_ENTRY(cblas_drotg);
  f(a, b, c, s);
}

void cblas_dscal(const CBLAS_INT N, const double alpha, double* X, const CBLAS_INT incX) {
  QX_LAPACK_ENTRY(cblas_dscal);
  f(N, alpha, X, incX);
}

void cblas_dswap(const CBLAS_INT N, double* X, const CBLAS_INT incX, double* Y,
                 const CBLAS_INT incY) {
  QX_LAPACK_ENTRY(cblas_dswap);
  f(N, X, incX, Y, incY);
}

CBLAS_INDEX cblas_idamax(const CBLAS_INT N, const double* X, const CBLAS_INT incX) {
  QX_LAPACK_ENTRY(cblas_idamax);
  return f(N, X, incX);
}

void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info) {
  QX_LAPACK_ENTRY(dgetrf_);
  f(m, n, a, lda, ipiv, info);
}

void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_len) {
  QX_LAPACK_ENTRY(dgetrs_);
  f(trans, n, nrhs, a, lda, ipiv, b, ldb, info, trans_len);
}

void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t norm_len) {
  QX_LAPACK_ENTRY(dgecon_);
  f(norm, n, a, lda, anorm, rcond, work, iwork, info, norm_len);
}

double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, std::size_t norm_len) {
  QX_LAPACK_ENTRY(dlange_);
  return f(norm, m, n, a, lda, work, norm_len);
}

}  // extern "C"
