// The built-in function library of the expression language: the formal parameters that calls are
// checked against, the error of failing built-ins, elementary mathematics with guarded domains,
// random numbers, the LIKE test, the text of a value, matrix routines, numeric table files, and the
// binding of the numerical library _mathqxs (loaded on first use) for norms, the inverse,
// integrals, roots, minima and spline interpolation. Core layer (unit qx_pdf). Its process-wide
// state (folders, generator, library binding, callback) serves one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/qx_exptype.h"
#include "core/util/qx_value_variant.h"

namespace core {

class TTypeDef;  // the type definition of a compound type (sizes, literals, members)

// ---- Type sets ----------------------------------------------------------------------------------

// A set of expression types, 32 bits: bit k set means the type with code k is a member.
class TExpTypeSet {
 public:
  constexpr TExpTypeSet() = default;
  constexpr TExpTypeSet(std::initializer_list<TExpType> types) {
    for (TExpType t : types) bits_ |= Bit(t);
  }
  // Every type from `first` to `last`, codes included.
  static constexpr TExpTypeSet Range(TExpType first, TExpType last) {
    TExpTypeSet set;
    for (unsigned k = static_cast<unsigned>(first); k <= static_cast<unsigned>(last); ++k)
      set.bits_ |= 1u << k;
    return set;
  }
  constexpr bool Contains(TExpType t) const { return (bits_ & Bit(t)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::uint32_t Bits() const { return bits_; }
  friend constexpr TExpTypeSet operator|(TExpTypeSet a, TExpTypeSet b) {
    TExpTypeSet set;
    set.bits_ = a.bits_ | b.bits_;
    return set;
  }
  friend constexpr bool operator==(TExpTypeSet, TExpTypeSet) = default;

 private:
  static constexpr std::uint32_t Bit(TExpType t) { return 1u << static_cast<unsigned>(t); }
  std::uint32_t bits_ = 0;  // bit k: the type with code k (0..23) belongs to the set
};

// The type sets of the expression language that calls are checked against.
inline constexpr TExpTypeSet RealTypes{TExpType::realET, TExpType::floatET, TExpType::doubleET};
inline constexpr TExpTypeSet IntegerTypes{TExpType::integerET, TExpType::byteET, TExpType::shortET,
                                          TExpType::intET};
inline constexpr TExpTypeSet NumberTypes = RealTypes | IntegerTypes;
inline constexpr TExpTypeSet ArrayTypes{TExpType::arrayET, TExpType::vectorET, TExpType::matrixET};
inline constexpr TExpTypeSet MatrixTypes{TExpType::vectorET, TExpType::matrixET};
inline constexpr TExpTypeSet TextTypes{TExpType::charET, TExpType::stringET};
// The types of a value that TOSTRING accepts: realET through signalET.
inline constexpr TExpTypeSet ValueTypes = TExpTypeSet::Range(TExpType::realET, TExpType::signalET);

// ---- Formal parameters --------------------------------------------------------------------------

// Releases a type definition that a formal parameter owns. The definition's own release is handed
// over together with the pointer by whoever gives the definition away.
struct TTypeDefRelease {
  void (*release)(TTypeDef*) = nullptr;  // called once with the definition when its owner ends
  void operator()(TTypeDef* typeDef) const {
    if (release != nullptr) release(typeDef);
  }
};
// A type definition with its release; empty for "no definition".
using TTypeDefRef = std::unique_ptr<TTypeDef, TTypeDefRelease>;

// One parameter of a user function, query function or built-in. The subclasses add nothing but
// the parameter's role; the call check tells them apart by class.
class TFormalParam {
 public:
  explicit TFormalParam(TExpTypeSet types, TTypeDefRef typeDef = {});
  virtual ~TFormalParam();
  TFormalParam(const TFormalParam&) = delete;
  TFormalParam& operator=(const TFormalParam&) = delete;

  TExpTypeSet Types() const { return types_; }
  TTypeDef* TypeDef() const { return typeDef_.get(); }

 private:
  TExpTypeSet types_;    // the types an argument may have
  TTypeDefRef typeDef_;  // the definition an argument must be compatible with; may be empty; owned
};

// May be omitted; only trailing parameters are optional.
class TOptionalFormalParam : public TFormalParam {
 public:
  using TFormalParam::TFormalParam;
  ~TOptionalFormalParam() override;
};

// The only parameter of a function taking any number of arguments, each checked against it.
class TFormalParamSet : public TFormalParam {
 public:
  using TFormalParam::TFormalParam;
  ~TFormalParamSet() override;
};

// The argument is the name of a new independent variable (INTEGRAL, ROOT, MINFUN).
class TIndependentPar : public TFormalParam {
 public:
  using TFormalParam::TFormalParam;
  ~TIndependentPar() override;
};

// The argument is an expression in that independent variable.
class TIndependentFun : public TFormalParam {
 public:
  using TFormalParam::TFormalParam;
  ~TIndependentFun() override;
};

// A plain parameter for a value of kind Kind, owning TypeDef. Types by Kind: floatET, doubleET:
// NumberTypes; integerET, byteET, shortET: IntegerTypes; booleanET {booleanET}; enumET {enumET};
// charET, stringET: TextTypes; vectorET, matrixET: MatrixTypes; listET {listET}; every other kind
// (realET and intET among them) the empty set.
std::unique_ptr<TFormalParam> MakeFormalParam(TExpType kind, TTypeDefRef typeDef = {});

// ---- Errors -------------------------------------------------------------------------------------

// The error of every failing built-in; message only.
class pdfException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~pdfException() override;
};

// Message numbers of pdfException (texts in qx_pdf.cpp; 10 is empty).
inline constexpr int kPdfMessageCount = 16;

// Raises pdfException. Code 1..16: FunName + ": " + the message text + " " + Detail (an empty
// Detail leaves a final blank). Code 0: FunName + ": " + Detail. Any other code counts as an empty
// message text.
[[noreturn]] void RaisePdfError(std::string_view funName, int code, std::string_view detail = {});

// Floating-point errors of the run time: arithmetic is checked explicitly after each operation and
// built-in (there are no hardware traps); underflow and inexact results are not errors.
class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~EMathError() override;
};
class EInvalidOp : public EMathError {  // "Invalid floating point operation"
 public:
  EInvalidOp();
  ~EInvalidOp() override;
};
class EZeroDivide : public EMathError {  // "Floating point division by zero"
 public:
  EZeroDivide();
  ~EZeroDivide() override;
};
class EOverflow : public EMathError {  // "Floating point overflow"
 public:
  EOverflow();
  ~EOverflow() override;
};

// Value itself when finite; not-a-number raises EInvalidOp, an infinity EOverflow.
double CheckFloatResult(double value);

// ---- Elementary mathematics ---------------------------------------------------------------------
//
// "Below 1e-323" means below 1e-323 held in extended precision, so the doubles with bits 1 and 2
// count as zero and the one with bits 3 does not. Intermediate results are extended precision, as
// in the run time; the floating-point errors above propagate where no guard is stated.

// X to the power Y for the power operator on reals: X below 1e-323 gives 0 (negative bases
// included), except that a zero X (magnitude below 1e-323) with Y < 0 raises EZeroDivide; else
// R = exp(|Y| ln X); Y >= 0 gives R; Y < 0 gives 1 / R, and EOverflow when 1 / R lies beyond the
// doubles. Y = 0 gives 1 (0 to the power 0 too); X = 0 gives 0 for Y > 0, EZeroDivide for Y < 0.
double RealPower(double x, double y);
// |X| > 1 raises ("arcsin", 0, "|X|>1"); X = 1 gives pi/2 and X = -1 gives -pi/2 exactly.
double ArcSinChecked(double x);
// |X| > 1 raises ("arccos", 0, "|X|>1"); X = 0 gives pi/2 exactly.
double ArcCosChecked(double x);
// sin X / cos X and cos X / sin X; a divisor below 1e-323 becomes the double with bits 20
// (about 9.88e-323) with the divisor's sign.
double TanOf(double x);
double CotanOf(double x);
// X < 0 raises ("lg", 0, "X<0"); else log10(max(X, 1e-323)), so 0 gives -323 and 100 gives 2.
double Log10Checked(double x);
double RadToDegree(double x);  // X * 57.2957795130823
double DegreeToRad(double x);  // X * 0.0174532925199433
int SignOfReal(double x);      // -1, 0 or 1
double SinhOf(double x);       // (e^X - e^-X) / 2
double CoshOf(double x);       // (e^X + e^-X) / 2
double TanhOf(double x);       // (e^X - e^-X) / (e^X + e^-X); +-1 for |X| > 40
double ArSinhOf(double x);     // ln(X + sqrt(X^2 + 1)), odd: a negative X gives -ArSinhOf(-X)
double ArCoshOf(double x);     // ln(X + sqrt(X^2 - 1)); X < 1 raises EInvalidOp
// |X| < 1: 0.5 ln((1 + X) / (1 - X)); |X| > 1: 0.5 ln((X + 1) / (X - 1)); |X| = 1: EZeroDivide.
double ArTanhOf(double x);

// ---- Random numbers -----------------------------------------------------------------------------
//
// u is an integer drawn uniformly from 0..999999 by the process's generator (seeded once from the
// clock), times 0.000001.

double UniformRandom(double a, double b);  // A + u (B - A)
double NormalRandom(double m, double s);   // M + 1.4142135624 S (u1 + ... + u6 - 3)
double ExponRandom(double l);              // -ln(1 - UniformRandom(0, 1)) / L
// Restarts the generator from Seed, so that a run can repeat its draws.
void SetRandomSeed(std::uint32_t seed);

// ---- Text ---------------------------------------------------------------------------------------

// The LIKE test: "%" matches any run of characters, "_" any one character, everything else
// itself, letter case included. The pattern's first piece (before the first "%") must start S,
// its last piece must end S, and the pieces between are found in order, each at its first
// occurrence after the previous one. An empty pattern matches every string.
bool MatchLike(std::string_view s, std::string_view pattern);

// The text of a value for TOSTRING: "?" for an unassigned value; an array as "[" rows joined by ";"
// "]", a row being its elements' texts joined by ","; a single or double in general format with 8
// significant digits; a Boolean "true" or "false"; anything else converted to a string. Leading
// and trailing blanks are removed.
std::string ValueToText(const TVariant& v);

// ---- Main window --------------------------------------------------------------------------------

// The window handle of the program's main window, answered by the function the windowing layer
// installs; 0 while none is installed (programs without windows).
using TMainWinHandleFunc = std::function<std::uintptr_t()>;
// Installs `func` (an empty function removes it) and answers the previous one.
TMainWinHandleFunc SetMainWinHandleFunc(TMainWinHandleFunc func);
std::uintptr_t MainWinHandle();

// ---- Matrices -----------------------------------------------------------------------------------
//
// A matrix is a TVariant holding a two-dimensional array of doubles with both low bounds 1; rows
// are the first index, element (i, j) of an n x m matrix lies at (i - 1) + (j - 1) n of its data.
// A vector is a matrix with one column. Results are new matrices; arguments are not changed.

bool IsMatrixValue(const TVariant& v);
bool IsVectorValue(const TVariant& v);  // a matrix with one column
// The high bound of dimension Dim (1 rows, 2 columns); not a matrix: ("size", 1).
std::int32_t MatrixSize(const TVariant& m, std::int32_t dim);
TVariant ZerosMatrix(std::int32_t n, std::int32_t m);
TVariant OnesMatrix(std::int32_t n, std::int32_t m);
TVariant EyeMatrix(std::int32_t n);
// Sum of X1(i) X2(i) over the rows. Not a vector: ("scalar", 2, "->X1" or "->X2"); unequal
// lengths: ("scalar", 3).
double ScalarProduct(const TVariant& x1, const TVariant& x2);
// Row I as 1 x columns: ("row", 1), I outside 1..rows ("row", 5).
TVariant MatrixRow(const TVariant& m, std::int32_t i);
// Column J as rows x 1: ("column", 1), J outside 1..columns ("column", 6).
TVariant MatrixColumn(const TVariant& m, std::int32_t j);
// N x K, element (r, c) = M(I + r - 1, J + c - 1) where that lies inside M, else 0.
// ("submatrix", 1); I outside 1..rows: 5; J outside 1..columns: 6.
TVariant SubMatrix(const TVariant& m, std::int32_t i, std::int32_t j, std::int32_t n,
                   std::int32_t k);
// A copy of M with row I replaced by R's only row. ("putrow", 1) for M or R; R not 1 x columns of
// M: ("putrow", 3); I outside 1..rows: ("putrow", 5).
TVariant PutMatrixRow(const TVariant& m, std::int32_t i, const TVariant& r);
// A copy of M with column J replaced by C. ("putcolumn", 1) for M; C not a vector: 2; C not
// rows of M x 1: 3; J outside 1..columns: 6.
TVariant PutMatrixColumn(const TVariant& m, std::int32_t j, const TVariant& c);

// Norms through the numerical library: 1 the largest column sum, 2 Frobenius, Inf the largest row
// sum, Spectr the largest singular value, M the largest magnitude times sqrt(rows columns).
// Not a matrix: ("norm1", "norm2", "norminf", "normspectr", "norm_m", 1).
double MatrixNorm1(const TVariant& m);
double MatrixNorm2(const TVariant& m);
double MatrixNormInf(const TVariant& m);
double MatrixNormSpectr(const TVariant& m);
double MatrixNormM(const TVariant& m);
// Sum of magnitudes, Euclidean, largest magnitude. Not a vector: ("vnorm1", "vnorm2",
// "vnorminf", 2).
double VectorNorm1(const TVariant& v);
double VectorNorm2(const TVariant& v);
double VectorNormInf(const TVariant& v);
// The inverse through the numerical library: ("inv", 1); not square ("inv", 8); singular
// ("inv", 9); not positive definite ("inv", 10); any other failure ("inv", 0, "error <status>").
TVariant InverseMatrix(const TVariant& m);

// ---- Table files --------------------------------------------------------------------------------
//
// A table file is a text file of lines (LF or CR LF ended); the items of a line are separated by
// blanks and each is a real number ("." decimal point). A name without "/" is looked up in
// TableDir (the project's folder; with TableDir empty, the name is used as it is). A missing file
// raises (name, 14, file). On the first line of the file an item that is no number skips the line
// (a header is allowed there); on any later line it raises (name, 16, file " [" row "," column
// "]"), row counting the values (vectors) or rows (matrices) read so far plus one.

void SetTableDir(std::string dir);
const std::string& TableDir();

// The values of one column as an n x 1 matrix ("VectorFromFile"). Column holding a string: the
// first line is a header whose first item equal to it gives the column (none: 15 with the string);
// otherwise Column converted to an integer is the 1-based column, and an unassigned Column means
// column 1. Beyond a line's last item the item is empty; a column of 0 or less takes no item and
// reuses the previous line's (empty at first).
TVariant VectorFromFile(const std::string& fileName, const TVariant& column);
// One row per line, as many columns as the longest row, shorter rows padded with 0
// ("MatrixFromFile"); an empty file gives a 0 x 0 matrix.
TVariant MatrixFromFile(const std::string& fileName);

// ---- Numerical library --------------------------------------------------------------------------
//
// The library file is "_mathqxs.so" in MathLibraryDir, or with MathLibraryDir empty in the folder
// of the running program (never the current folder or a search path). It is loaded by the first
// call that needs it and bound by the export names of mathqxs_exports.def. A missing file or
// export raises ("M_Initialize", 7), leaves nothing loaded, and the next call tries again.

void SetMathLibraryDir(std::string dir);
const std::string& MathLibraryDir();
// The full name of the file the next load opens; empty when the program's folder is unknown.
std::string MathLibraryFile();
// Loads and binds the library unless it is bound already.
void InitMathLibrary();
// True while the library is loaded and bound.
bool MathLibraryBound();
// Unloads the library (as at the end of the process); the next call that needs it loads it again.
// Not during a call into the library.
void FreeMathLibrary();

// The function integrated, solved or minimised, called synchronously with the caller's parameters
// (an array indexed from 0) and the abscissa.
using TLibUserFunction = std::function<double(const TVariant& params, double x)>;

// The integral of F over [A, B] to the absolute tolerance Eps (relative 1e-6) ("Integral"); a
// root of F in [A, B] to the tolerance Eps ("Root"); the abscissa of the minimum of F on [A, B] to
// the tolerance Eps ("MinFun"). An error raised by F stops the computation and is raised again
// once the library returns. A call made from inside F while one of the three is running raises
// (name, 0, "INTEGRAL, ROOT and MINFUN cannot be nested"). Library status other than 0: root
// ("Root", 12), the others (name, 0, "error <status>"). An empty F: (name, 11).
double IntegralOf(const std::vector<TVariant>& params, const TLibUserFunction& f, double a,
                  double b, double eps);
double RootOf(const std::vector<TVariant>& params, const TLibUserFunction& f, double a, double b,
              double eps);
double MinFunOf(const std::vector<TVariant>& params, const TLibUserFunction& f, double a, double b,
                double eps);
// The cubic spline through the points (FX(i), FY(i)), FX ascending, at X. Not a vector:
// ("interpol", 2, "->FX" or "->FY"); unequal lengths ("interpol", 3); X outside the range of FX
// ("Interpol", 13); any other library status ("Interpol", 0, "error <status>").
double InterpolOf(const TVariant& fx, const TVariant& fy, double x);

}  // namespace core
