// Internals shared by the modules of _mathqxs: the BLAS and LAPACK entry points they use, the
// dimension checks made before every BLAS/LAPACK call, and the record of argument errors that
// BLAS or LAPACK report. Numerics layer (internal; never included from outside the library).
#ifndef QX_NUMERICS_MATHQXS_IMPL_H
#define QX_NUMERICS_MATHQXS_IMPL_H

#include <cblas.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// LAPACK through its Fortran entries. Character arguments carry a hidden length (gfortran
// passes it as size_t after all other arguments).
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_len);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t norm_len);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, std::size_t norm_len);
}

namespace mathqxs {

// Dimension checks: true when the operand is one that BLAS/LAPACK accept. Call one before every
// BLAS level-2/3 or LAPACK call and skip the call (answering with the caller's documented
// status) when it fails, so that the library's error handler is never the first line.

// An m x n matrix stored by columns with leading dimension ld.
constexpr bool MatrixDimsOk(std::int32_t m, std::int32_t n, std::int32_t ld) {
  return m >= 0 && n >= 0 && ld >= (m > 1 ? m : 1);
}

// A vector of n elements with stride inc.
constexpr bool VectorDimsOk(std::int32_t n, std::int32_t inc) { return n >= 0 && inc != 0; }

// The product C(m x n) := op(A)(m x k) * op(B)(k x n) with the given leading dimensions; ta, tb
// true when A or B is transposed (A is then stored k x m, B n x k).
constexpr bool GemmDimsOk(std::int32_t m, std::int32_t n, std::int32_t k, bool ta, bool tb,
                          std::int32_t lda, std::int32_t ldb, std::int32_t ldc) {
  return MatrixDimsOk(ta ? k : m, ta ? m : k, lda) && MatrixDimsOk(tb ? n : k, tb ? k : n, ldb) &&
         MatrixDimsOk(m, n, ldc);
}

// Element count of a rows x cols matrix, formed in the size type (never overflows int32_t).
constexpr std::size_t Count(std::int32_t rows, std::int32_t cols) {
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

// Whether reals doubles of memory (the caller's arrays that an entry's sizes imply, with the
// work it takes of its own; a count formed in floating point, so that no product of sizes
// overflows) can be had at all: at most the machine's physical memory, and at most the
// process's address-space limit when one is set. An entry refuses sizes that fail this before
// it reads, writes or allocates anything: an allocation the system refuses ends the process,
// and one it grants only on paper fills memory before anything is computed.
// Up to 128 MiB the answer is yes without asking the system (the calls of a run's every output
// step stay free of system calls).
inline bool WorkCanBeHad(double reals) {
  constexpr double kAlwaysHad = 1 << 24;
  if (reals >= 0.0 && reals <= kAlwaysHad) return true;
  static const double physical = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize)
                                     : static_cast<double>(PTRDIFF_MAX);
  }();
  double bytes = physical;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    bytes = std::min(bytes, static_cast<double>(limit.rlim_cur));
  return reals >= 0.0 && reals * sizeof(double) <= bytes;
}

// The nonlinear solvers' answer to a step whose end F is not a finite number at: the step is
// shortened back towards the point it came from (where F was finite), halved up to this many
// times (to a millionth of its length), before the solver gives up at that point.
constexpr std::int32_t kNonFiniteHalvings = 20;

// Every one of the count values of v is finite.
inline bool AllFinite(const double* v, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

// The busy flag of an export (or of the exports that share one module state), set for the
// lifetime of one call: an export that finds its flag set was called from inside a callback of
// its own running call, and refuses at once (its header names the status), since the nested call
// would replace the state that the running one still works on.
class TBusyScope {
 public:
  explicit TBusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusyScope() { flag_ = false; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  bool& flag_;
};

// The last argument error that BLAS or LAPACK reported through the library's own xerbla_ or
// cblas_xerbla (which record it and return instead of ending the process).
struct TBlasError {
  char routine[16];       // routine name as reported, NUL-terminated, blanks trimmed
  std::int32_t argument;  // 1-based position of the rejected argument; 0 = no error recorded
};

// Returns the recorded error and clears the record.
TBlasError TakeBlasError() noexcept;

}  // namespace mathqxs

#endif
