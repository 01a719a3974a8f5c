// Module LINFUN_QX30, eigenvalues and singular values: fixed chains of the EISPACK routines of
// EISPACK_QXS and the LINPACK dsvdc of LINPACK_QXS, called through their exported entries on a
// copy of the caller's matrix. Numerics core. Owns nothing between calls: copies and scratch
// vectors are std::vectors that live for one call, so every return path releases them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Eispack/eispack_qxs.h"
#include "core/La/la_qxs.h"
#include "core/Linpack/linpack_qxs.h"
#include "mathqxs_impl.h"

namespace {

using TReals = std::vector<double>;

// Matrix kind of eigv_d and evev: the symmetric method; any other value selects the general one.
constexpr int32_t kSymmetric = 0;

// dsvdc job codes: values only; all left vectors and the right vectors.
constexpr int32_t kJobValuesOnly = 0;
constexpr int32_t kJobAllVectors = 11;

using mathqxs::AllFinite;
using mathqxs::Count;

// The part of the n x n matrix a that the chosen method reads is finite: the lower triangle with
// the diagonal for the symmetric method, all of it otherwise.
bool ReadPartFinite(const double* a, int32_t n, bool symmetric) {
  if (!symmetric) return AllFinite(a, Count(n, n));
  for (int32_t j = 0; j < n; ++j) {
    if (!AllFinite(a + Count(j, n) + j, static_cast<std::size_t>(n - j))) return false;
  }
  return true;
}

// The general chain up to the Hessenberg form: balanc and elmhes on the copy w.
struct THessenberg {
  int32_t low = 1;
  int32_t igh = 1;
  TReals scale;
  std::vector<int32_t> pivots;
};

THessenberg ToHessenberg(const int32_t* n, double* w) {
  THessenberg r;
  r.scale.resize(static_cast<std::size_t>(*n));
  r.pivots.resize(static_cast<std::size_t>(*n));
  EISPACK_QXS_mp_balanc(n, n, w, &r.low, &r.igh, r.scale.data());
  EISPACK_QXS_mp_elmhes(n, n, &r.low, &r.igh, w, r.pivots.data());
  return r;
}

// Checks shared by sngv_d and svd: sizes that dsvdc can take with k = min(m, n), and a finite A.
bool SvdArgumentsOk(int32_t m, int32_t n, int32_t k, const double* a) {
  if (m < 1 || n < 1 || k != (m < n ? m : n)) return false;
  return AllFinite(a, Count(m, n));
}

// dsvdc with the given job on a copy of the m x n matrix a: s(1..k) := the singular values and
// ierr := 0, or ierr := 1 with s unwritten for refused arguments or no convergence.
void SingularValues(int32_t m, int32_t n, int32_t k, const double* a, double* u, const int32_t* ldu,
                    double* v, const int32_t* ldv, int32_t job, double* s, int32_t* ierr) {
  *ierr = 0;
  if (!SvdArgumentsOk(m, n, k, a)) {
    *ierr = 1;
    return;
  }
  TReals x(a, a + Count(m, n));
  TReals values(static_cast<std::size_t>(k) + 1);
  TReals e(static_cast<std::size_t>(n));
  TReals work(static_cast<std::size_t>(m));
  int32_t info = 0;
  LINPACK_QXS_mp_dsvdc(x.data(), &m, &m, &n, values.data(), e.data(), u, ldu, v, ldv, work.data(),
                       &job, &info);
  if (info != 0) {
    *ierr = 1;
    return;
  }
  for (int32_t i = 0; i < k; ++i) s[i] = values[i];
}

}  // namespace

extern "C" {

void LINFUN_QX30_mp_eigv_d(const int32_t* n, const double* A, const int32_t* type, double* wr,
                           double* wi, int32_t* ierr) noexcept {
  *ierr = 0;
  const int32_t nn = *n;
  const bool symmetric = *type == kSymmetric;
  if (nn < 1 || !ReadPartFinite(A, nn, symmetric)) {
    *ierr = 1;
    return;
  }
  TReals w(A, A + Count(nn, nn));
  TReals re(static_cast<std::size_t>(nn));
  TReals im(static_cast<std::size_t>(nn), 0.0);
  int32_t info = 0;
  if (symmetric) {
    TReals e(static_cast<std::size_t>(nn));
    TReals e2(static_cast<std::size_t>(nn));
    EISPACK_QXS_mp_tred1(n, n, w.data(), re.data(), e.data(), e2.data());
    EISPACK_QXS_mp_tql1(n, re.data(), e.data(), &info);
  } else {
    const THessenberg hess = ToHessenberg(n, w.data());
    EISPACK_QXS_mp_hqr(n, n, &hess.low, &hess.igh, w.data(), re.data(), im.data(), &info);
  }
  if (info != 0) {
    *ierr = 1;
    return;
  }
  for (int32_t i = 0; i < nn; ++i) {
    wr[i] = re[i];
    wi[i] = im[i];
  }
}

void LINFUN_QX30_mp_evev(const int32_t* n, const double* A, double* Z, void* /*reserved*/,
                         double* w, const int32_t* type, int32_t* ierr) noexcept {
  *ierr = 0;
  const int32_t nn = *n;
  const bool symmetric = *type == kSymmetric;
  if (nn < 1 || !ReadPartFinite(A, nn, symmetric)) {
    *ierr = 1;
    return;
  }
  TReals re(static_cast<std::size_t>(nn));
  TReals im(static_cast<std::size_t>(nn), 0.0);
  int32_t info = 0;
  if (symmetric) {
    // tred2 only reads its matrix, so A itself is passed.
    TReals e(static_cast<std::size_t>(nn));
    EISPACK_QXS_mp_tred2(n, n, A, re.data(), e.data(), Z);
    EISPACK_QXS_mp_tql2(n, n, re.data(), e.data(), Z, &info);
  } else {
    TReals h(A, A + Count(nn, nn));
    const THessenberg hess = ToHessenberg(n, h.data());
    EISPACK_QXS_mp_eltran(n, n, &hess.low, &hess.igh, h.data(), hess.pivots.data(), Z);
    EISPACK_QXS_mp_hqr2(n, n, &hess.low, &hess.igh, h.data(), re.data(), im.data(), Z, &info);
    if (info == 0) EISPACK_QXS_mp_balbak(n, n, &hess.low, &hess.igh, hess.scale.data(), n, Z);
  }
  if (info != 0) {
    *ierr = 1;
    return;
  }
  for (int32_t i = 0; i < nn; ++i) {
    w[i] = re[i];
    w[nn + i] = im[i];
  }
}

void LINFUN_QX30_mp_sngv_d(const int32_t* m, const int32_t* n, const int32_t* k, const double* A,
                           double* s, int32_t* ierr) noexcept {
  double unused = 0.0;
  const int32_t one = 1;
  SingularValues(*m, *n, *k, A, &unused, &one, &unused, &one, kJobValuesOnly, s, ierr);
}

void LINFUN_QX30_mp_svd(const int32_t* m, const int32_t* n, const int32_t* k, const double* A,
                        double* U, double* V, double* s, int32_t* ierr) noexcept {
  SingularValues(*m, *n, *k, A, U, m, V, n, kJobAllVectors, s, ierr);
}

}  // extern "C"
