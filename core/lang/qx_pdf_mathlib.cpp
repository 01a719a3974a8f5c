// The built-in function library: the binding of the numerical library _mathqxs (loaded with dlopen
// on first use, its seven entry points bound by the names of mathqxs_exports.def) and the
// built-ins computed by it: matrix and vector norms, the inverse, integral, root, minimum and
// spline interpolation. Core layer (unit qx_pdf). Owns the library handle and the callback state.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Gna/forsth_qxs.h"
#include "core/La/la_qxs.h"
#include "core/lang/qx_pdf.h"
#include "core/lang/qx_pdf_impl.h"
#include "mathqxs_abi.h"
#include "platform/dynamic_library.h"

namespace core {

namespace {

// ---- Entry points -------------------------------------------------------------------------------

// The entry points as this binding calls them; every argument is passed by address and no entry
// throws.
using TNormMProc = double (*)(const std::int32_t* m, const std::int32_t* n, const double* a,
                              const std::int32_t* kind, std::int32_t* status) noexcept;
using TInvDProc = void (*)(const std::int32_t* n, const double* a, double* ainv,
                           const std::int32_t* type, std::int32_t* status) noexcept;
using TNormVProc = double (*)(const std::int32_t* n, const double* x,
                              const std::int32_t* kind) noexcept;
// integral (a, b, f, abserr, relerr, result, status); root and minfun (a, b, f, tol, a place
// the procedure does not read, result, status).
using TFunRoutineProc = void (*)(const double* a, const double* b, fun_1d f, const double* tol,
                                 const double* tol2, double* result, std::int32_t* status) noexcept;
using TInterpolProc = void (*)(const std::int32_t* n, const double* x, const double* y,
                               const double* u, double* result, double* work,
                               const std::int32_t* mode, std::int32_t* status) noexcept;

template <class Proc>
struct TArgCount;
template <class R, class... Args>
struct TArgCount<R (*)(Args...) noexcept> {
  static constexpr int value = sizeof...(Args);
};

// The library's export table: contract name, ELF symbol, argument count.
struct TExportRow {
  std::string_view decorated;
  const char* plain;
  int argc;
};

constexpr TExportRow kExportTable[] = {
#define QX_MATH_EXPORT_ROW(decorated, plain, module, argc, kind, implemented) \
  {decorated, #plain, argc},
#include "mathqxs_exports.def"
};

// The row of a contract name; a name missing from the table stops the build.
consteval TExportRow ExportRow(std::string_view decorated) {
  for (const TExportRow& row : kExportTable)
    if (row.decorated == decorated) return row;
  throw "the name is not in mathqxs_exports.def";
}

constexpr TExportRow kNormM = ExportRow("_LINFUN_QX30_mp_norm_m@20");
constexpr TExportRow kInvD = ExportRow("_LINFUN_QX30_mp_inv_d@20");
constexpr TExportRow kNormV = ExportRow("_LINFUN_QX30_mp_norm_v@12");
constexpr TExportRow kIntegral = ExportRow("_FORSTH_QXS_mp_integral@28");
constexpr TExportRow kRoot = ExportRow("_FORSTH_QXS_mp_root@28");
constexpr TExportRow kMinFun = ExportRow("_FORSTH_QXS_mp_minfun@28");
constexpr TExportRow kInterpol = ExportRow("_FORSTH_QXS_mp_interpol@32");
static_assert(kNormM.argc == TArgCount<TNormMProc>::value);
static_assert(kInvD.argc == TArgCount<TInvDProc>::value);
static_assert(kNormV.argc == TArgCount<TNormVProc>::value);
static_assert(kIntegral.argc == TArgCount<TFunRoutineProc>::value);
static_assert(kRoot.argc == TArgCount<TFunRoutineProc>::value);
static_assert(kMinFun.argc == TArgCount<TFunRoutineProc>::value);
static_assert(kInterpol.argc == TArgCount<TInterpolProc>::value);
// The library's own declarations have exactly these types.
static_assert(std::is_same_v<TNormMProc, decltype(&LINFUN_QX30_mp_norm_m)>);
static_assert(std::is_same_v<TInvDProc, decltype(&LINFUN_QX30_mp_inv_d)>);
static_assert(std::is_same_v<TNormVProc, decltype(&LINFUN_QX30_mp_norm_v)>);
static_assert(std::is_same_v<TFunRoutineProc, decltype(&FORSTH_QXS_mp_integral)>);
static_assert(std::is_same_v<TFunRoutineProc, decltype(&FORSTH_QXS_mp_root)>);
static_assert(std::is_same_v<TFunRoutineProc, decltype(&FORSTH_QXS_mp_minfun)>);
static_assert(std::is_same_v<TInterpolProc, decltype(&FORSTH_QXS_mp_interpol)>);

constexpr const char* kLibraryFileName = "_mathqxs.so";

// ---- Unit state ---------------------------------------------------------------------------------

// The binding, process-wide. Invariants:
//   1. handle is open exactly when all seven entry points are bound (LibraryNotBound is !handle);
//   2. userFunction is set exactly while IntegralOf, RootOf or MinFunOf is inside the library;
//      callbackParams and callbackError belong to that call and are cleared when it ends.
struct TMathLibrary {
  std::string dir;         // MathLibraryDir: empty means the running program's folder
  platform::TDynamicLibrary handle;  // the loaded library
  TNormMProc normM = nullptr;
  TInvDProc invD = nullptr;
  TNormVProc normV = nullptr;
  TFunRoutineProc integral = nullptr;
  TFunRoutineProc root = nullptr;
  TFunRoutineProc minFun = nullptr;
  TInterpolProc interpol = nullptr;

  const TLibUserFunction* userFunction = nullptr;  // UserFunction of the call in progress
  TVariant callbackParams;                         // its parameters, an array indexed from 0
  std::exception_ptr callbackError;                // the first error F raised in that call

  void Unload() {
    handle.Close();
    normM = nullptr;
    invD = nullptr;
    normV = nullptr;
    integral = nullptr;
    root = nullptr;
    minFun = nullptr;
    interpol = nullptr;
  }
  ~TMathLibrary() { Unload(); }
};

TMathLibrary& Library() {
  static TMathLibrary library;
  return library;
}

template <class Proc>
bool Bind(const platform::TDynamicLibrary& handle, const TExportRow& row, Proc& slot) {
  void* address = handle.Symbol(row.plain);
  if (address == nullptr) return false;
  slot = reinterpret_cast<Proc>(address);
  return true;
}

// The library bound, loading it when needed.
TMathLibrary& BoundLibrary() {
  InitMathLibrary();
  return Library();
}

}  // namespace

// ---- Binding ------------------------------------------------------------------------------------

void SetMathLibraryDir(std::string dir) { Library().dir = std::move(dir); }

const std::string& MathLibraryDir() { return Library().dir; }

std::string MathLibraryFile() {
  std::string dir = Library().dir;
  if (dir.empty()) dir = platform::ExecutableDir();
  if (dir.empty()) return {};
  return dir.back() == '/' ? dir + kLibraryFileName : dir + "/" + kLibraryFileName;
}

void InitMathLibrary() {
  TMathLibrary& lib = Library();
  if (lib.handle.IsOpen()) return;
  const std::string file = MathLibraryFile();
  if (file.empty()) RaisePdfError("M_Initialize", 7);
  if (!lib.handle.Open(file)) RaisePdfError("M_Initialize", 7);
  const bool bound = Bind(lib.handle, kNormM, lib.normM) && Bind(lib.handle, kInvD, lib.invD) &&
                     Bind(lib.handle, kNormV, lib.normV) &&
                     Bind(lib.handle, kIntegral, lib.integral) &&
                     Bind(lib.handle, kRoot, lib.root) && Bind(lib.handle, kMinFun, lib.minFun) &&
                     Bind(lib.handle, kInterpol, lib.interpol);
  if (!bound) {
    // A library without every entry point is not kept: the next call loads it afresh.
    lib.Unload();
    RaisePdfError("M_Initialize", 7);
  }
}

bool MathLibraryBound() { return Library().handle.IsOpen(); }

void FreeMathLibrary() { Library().Unload(); }

// ---- Norms and inverse --------------------------------------------------------------------------

namespace {

double MatrixNormOf(const TVariant& m, std::int32_t kind, std::string_view name) {
  if (!IsMatrixValue(m)) RaisePdfError(name, 1);
  TMathLibrary& lib = BoundLibrary();
  const std::int32_t rows = pdf_impl::Rows(m);
  const std::int32_t cols = pdf_impl::Cols(m);
  std::int32_t status = 0;
  return CheckFloatResult(lib.normM(&rows, &cols, m.Array().Data(), &kind, &status));
}

double VectorNormOf(const TVariant& v, std::int32_t kind, std::string_view name) {
  if (!IsVectorValue(v)) RaisePdfError(name, 2);
  TMathLibrary& lib = BoundLibrary();
  const std::int32_t n = pdf_impl::Rows(v);
  return CheckFloatResult(lib.normV(&n, v.Array().Data(), &kind));
}

}  // namespace

double MatrixNorm1(const TVariant& m) { return MatrixNormOf(m, 1, "norm1"); }
double MatrixNorm2(const TVariant& m) { return MatrixNormOf(m, 2, "norm2"); }
double MatrixNormInf(const TVariant& m) { return MatrixNormOf(m, 3, "norminf"); }
double MatrixNormSpectr(const TVariant& m) { return MatrixNormOf(m, 4, "normspectr"); }
double MatrixNormM(const TVariant& m) { return MatrixNormOf(m, 5, "norm_m"); }

double VectorNorm1(const TVariant& v) { return VectorNormOf(v, 1, "vnorm1"); }
double VectorNorm2(const TVariant& v) { return VectorNormOf(v, 2, "vnorm2"); }
double VectorNormInf(const TVariant& v) { return VectorNormOf(v, 3, "vnorminf"); }

TVariant InverseMatrix(const TVariant& m) {
  if (!IsMatrixValue(m)) RaisePdfError("inv", 1);
  const std::int32_t n = pdf_impl::Rows(m);
  if (pdf_impl::Cols(m) != n) RaisePdfError("inv", 8);
  TMathLibrary& lib = BoundLibrary();
  TVariant result = pdf_impl::NewMatrix(n, n);
  const std::int32_t type = 1;  // a general matrix
  std::int32_t status = 0;
  lib.invD(&n, m.Array().Data(), result.MutableArray().Data(), &type, &status);
  if (status == 1) RaisePdfError("inv", 9);
  if (status == -1) RaisePdfError("inv", 10);
  if (status != 0) RaisePdfError("inv", 0, "error " + std::to_string(status));
  return result;
}

// ---- Integral, root, minimum --------------------------------------------------------------------

namespace {

// The function the library calls: UserFunction with the call's parameters. After F has raised,
// F is not called again and every value is not-a-number, which ends the library's work soon; the
// error is raised again once the library returns. Nothing is thrown into the library.
double LibraryFunCallback(const double* x) noexcept {
  TMathLibrary& lib = Library();
  if (lib.userFunction == nullptr || lib.callbackError) return std::nan("");
  try {
    return (*lib.userFunction)(lib.callbackParams, *x);
  } catch (...) {
    lib.callbackError = std::current_exception();
    return std::nan("");
  }
}

// Sets UserFunction and CallbackParams for one library call and clears them on every path.
class TCallbackScope {
 public:
  TCallbackScope(TMathLibrary& lib, const TLibUserFunction& f, TVariant params) : lib_(lib) {
    lib_.userFunction = &f;
    lib_.callbackParams = std::move(params);
    lib_.callbackError = nullptr;
  }
  ~TCallbackScope() {
    lib_.userFunction = nullptr;
    lib_.callbackParams = TVariant();
    lib_.callbackError = nullptr;
  }
  TCallbackScope(const TCallbackScope&) = delete;
  TCallbackScope& operator=(const TCallbackScope&) = delete;

 private:
  TMathLibrary& lib_;
};

enum class TFunRoutine { Integral, Root, MinFun };

double CallFunRoutine(TFunRoutine routine, const std::vector<TVariant>& params,
                      const TLibUserFunction& f, double a, double b, double eps) {
  const std::string_view name = routine == TFunRoutine::Integral ? "Integral"
                                : routine == TFunRoutine::Root   ? "Root"
                                                                 : "MinFun";
  TMathLibrary& lib = Library();
  // The library keeps its working state in static storage: a second computation must not start
  // from inside the function of the first.
  if (lib.userFunction != nullptr)
    RaisePdfError(name, 0, "INTEGRAL, ROOT and MINFUN cannot be nested");
  if (!f) RaisePdfError(name, 11);
  InitMathLibrary();
  const TFunRoutineProc proc = routine == TFunRoutine::Integral ? lib.integral
                               : routine == TFunRoutine::Root   ? lib.root
                                                                : lib.minFun;

  TVarArray paramArray(TVarType::varVariant, {{0, static_cast<std::int32_t>(params.size()) - 1}});
  for (std::size_t k = 0; k < params.size(); ++k)
    paramArray.Put(static_cast<std::int32_t>(k), params[k]);
  TCallbackScope scope(lib, f, TVariant::FromArray(std::move(paramArray)));

  const double tol2 = 1e-6;  // integral: the relative tolerance; root, minfun: not read
  double result = 0;
  std::int32_t status = 0;
  proc(&a, &b, &LibraryFunCallback, &eps, &tol2, &result, &status);

  if (lib.callbackError) {
    const std::exception_ptr error = lib.callbackError;
    std::rethrow_exception(error);
  }
  if (status != 0) {
    if (routine == TFunRoutine::Root) RaisePdfError(name, 12);
    RaisePdfError(name, 0, "error " + std::to_string(status));
  }
  return CheckFloatResult(result);
}

}  // namespace

double IntegralOf(const std::vector<TVariant>& params, const TLibUserFunction& f, double a,
                  double b, double eps) {
  return CallFunRoutine(TFunRoutine::Integral, params, f, a, b, eps);
}

double RootOf(const std::vector<TVariant>& params, const TLibUserFunction& f, double a, double b,
              double eps) {
  return CallFunRoutine(TFunRoutine::Root, params, f, a, b, eps);
}

double MinFunOf(const std::vector<TVariant>& params, const TLibUserFunction& f, double a, double b,
                double eps) {
  return CallFunRoutine(TFunRoutine::MinFun, params, f, a, b, eps);
}

// ---- Spline interpolation -----------------------------------------------------------------------

double InterpolOf(const TVariant& fx, const TVariant& fy, double x) {
  if (!IsVectorValue(fx)) RaisePdfError("interpol", 2, "->FX");
  if (!IsVectorValue(fy)) RaisePdfError("interpol", 2, "->FY");
  TMathLibrary& lib = BoundLibrary();
  const std::int32_t n = pdf_impl::Rows(fx);
  if (pdf_impl::Rows(fy) != n) RaisePdfError("interpol", 3);
  std::vector<double> work(3 * static_cast<std::size_t>(n));  // the spline's coefficients
  const std::int32_t mode = 0;                                // computed on every call
  double result = 0;
  std::int32_t status = 0;
  const double* xs = fx.Array().Data();
  lib.interpol(&n, xs, fy.Array().Data(), &x, &result, work.data(), &mode, &status);
  if (status != 0) {
    double lo = 1e308;
    double hi = -1e308;
    for (std::int32_t i = 0; i < n; ++i) {
      lo = std::min(lo, xs[i]);
      hi = std::max(hi, xs[i]);
    }
    if (x < lo || x > hi) RaisePdfError("Interpol", 13);
    RaisePdfError("Interpol", 0, "error " + std::to_string(status));
  }
  return CheckFloatResult(result);
}

}  // namespace core
