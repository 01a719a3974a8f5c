{ Helpers of generated expressions and statements: work variables, variant arrays (vectors are
  n x 1 arrays counted from 1), matrix literals, element access with bounds checks, powers, the
  conditional, matrix operations, table files, the function-argument built-ins (integral, root,
  minfun), and the binding of the numerical library _mathqxs.so, which computes the norms
  norm2, normspectr and norm_m and the spline of interpol as the workbench does.
  The generated units do not name the Variants unit, so Unassigned and VarArrayCreate are
  served from here. }
unit qx_pdf;
{$mode delphi}
interface
uses SysUtils, Variants, Math, DynLibs, em_glob;

var
  { Off when the model was generated without bounds checking. }
  M_Checking: boolean = true;
  { Work variables of conditional and iterated values. }
  _work: variant;
  _mwork: variant;
  _i, _j: integer;
  { Argument copies of out and in-out parameters of procedure calls. }
  _ParD: array[1..255] of double;
  _ParI: array[1..255] of integer;
  _ParByte: array[1..255] of byte;
  _ParShort: array[1..255] of smallint;
  _ParBool: array[1..255] of boolean;
  _ParStr: array[1..255] of ansistring;
  _ParChar: array[1..255] of char;
  _Par: array[1..255] of variant;

var
  { The numerical library, once LoadMathLibrary has loaded it. }
  MathLib: TLibHandle = NilHandle;
  { Why it could not be loaded. }
  MathLibError: ansistring = '';

{ Loads _mathqxs.so once: from the program's folder, else from the library path (with the
  floating-point traps off while its start-up code runs). False when it cannot be loaded. }
function LoadMathLibrary: boolean;

function Unassigned: variant;
function VarArrayCreate(const Bounds: array of SizeInt; AVarType: TVarType): variant;

function IfThenElseV(C: boolean; const A, B: variant): variant;
{ The conditional of generated expressions, IfKept(IfCond(C) and IfKeep(T) or IfKeep(E)): Pascal's
  short-circuit "and" and "or" compute the branch C chooses and no other. IfKeep puts its value
  aside and answers true; IfKept answers the value put aside last (the chosen branch's: a
  conditional inside a branch is taken back before its branch is put aside). IfCond makes the
  condition a boolean, so that "and" is Pascal's and not a variant's, which computes both. }
function IfCond(C: boolean): boolean; inline;
function IfKeep(const V: variant): boolean;
function IfKept(Kept: boolean): variant;
function realDegree(const A, B: variant): double;
function realInIntDegree(const A: variant; N: integer): double;
{ An integer to an integer power N as the expression language computes it: exact while below
  2147483647 in magnitude, else the real power; N = 0 gives the real 1 for a positive base; a
  negative N the real reciprocal of the power (a zero base a division by zero). }
function intInIntDegree(A, N: integer): variant; overload;
{ The same of a base that is a value of any number type (the power of a power): an integer base
  as above, a real one as realInIntDegree. }
function intInIntDegree(const A: variant; N: integer): variant; overload;
{ X*X in double: a square that leaves the doubles is a floating-point overflow. }
function d_Sqr(const X: double): double;
{ PI of the expression language: the double nearest to pi (System's pi is an extended). }
function d_Pi: double;
{ EXP of the expression language, in double: a result past the largest double is a
  floating-point overflow, not a value lost on the way from extended to double. }
function exp(const X: double): double;
{ The square root and the logarithms of the expression language: an argument outside the
  function's domain is an error that names the function, so that a model's message says which
  function of which formula failed. }
function sqrt(const X: double): double;
function ln(const X: double): double;
function sign(const X: double): integer;
function lg(const X: double): double;
{ SIN and COS of the expression language: the C library's, as the workbench computes them
  (the processor's own instructions reduce the argument with a pi of their own, so that
  sin(pi) came out as 1.2246063538223773e-16, not 1.2246467991473532e-16). TG, CTG and TAN are
  the quotients of the C library's sine and cosine in extended precision. }
function sin(const X: double): double;
function cos(const X: double): double;
function tan(const X: double): double;
function arcsin(const X: double): double;
function arccos(const X: double): double;
function tg(const X: double): double;
function ctg(const X: double): double;
function deg(const X: double): double;
function rad(const X: double): double;
function arctg(const X: double): double;
function sh(const X: double): double;
function ch(const X: double): double;
function th(const X: double): double;
function arsh(const X: double): double;
function arch(const X: double): double;
function arth(const X: double): double;
function uniform(const A, B: double): double;
function normal(const Mean, Sigma: double): double;
function expon(const Mean: double): double;
function mainwinhandle: integer;
function d_Min(const A: array of double): double;
function d_Max(const A: array of double): double;
{ X itself. A generated expression writes the numbers of a constant computation that fails (an
  overflow, a division by zero) through it, so that the compiler folds none of it: the
  operations happen, in double, and fail when the model runs. }
function d_Lit(const X: double): double;
{ MIN and MAX of integers, computed on their whole values (a sum past 32 bits among them is
  compared as itself): an integer when it fits one, else the real. }
function i_Min(const A: array of int64): variant;
function i_Max(const A: array of int64): variant;
{ An integer operand as a 64-bit integer: a generated negation, div or mod of integers computes
  on it, so that -(-2147483648) and -2147483648 div -1 are 2147483648 and not wrapped around
  to -2147483648. }
function i64(const V: variant): variant;

function ZEROS(Rows, Cols: integer): variant;
function V_ZEROS(N: integer): variant;
function V_ONES(N: integer): variant;
function V_Size(const V: variant): integer;
function size(const M: variant; I: integer): integer;
function ones(Rows, Cols: integer): variant;
function eye(N: integer): variant;
function scalar(const A, B: variant): double;
function norm1(const M: variant): double;
function norminf(const M: variant): double;
function vnorm1(const V: variant): double;
function vnorm2(const V: variant): double;
function vnorminf(const V: variant): double;
function row(const M: variant; I: integer): variant;
function column(const M: variant; J: integer): variant;
function submatrix(const M: variant; I, J, N, K: integer): variant;
function putrow(const M: variant; I: integer; const R: variant): variant;
function putcolumn(const M: variant; J: integer; const C: variant): variant;
function inv(const M: variant): variant;
{ Elements of vectors and matrices; an index is taken whole (a sum past 32 bits is named as it
  is in the message, not wrapped around into the range). }
function VectElem(const V: variant; I: int64): variant;
function MatrElem(const M: variant; I, J: int64): variant;
procedure SetVectElem(var V: variant; I: int64; const X: variant);
procedure SetMatrElem(var M: variant; I, J: int64; const X: variant);
function M_Add(const A, B: variant): variant;
function M_Subtract(const A, B: variant): variant;
function M_Multiply(const A, B: variant): variant;
function M_MultByScalar(const A: variant; const S: variant): variant;
function M_Equal(const A, B: variant): boolean;
function M_Transpose(const A: variant): variant;
function ValToString(const V: variant): ansistring;

{ Matrix literals: [a; b; c] is ToVector([a,b,c]); [a, b; c, d] is ToMatrix(2,2,[a,b,c,d]). }
function ToVector(const A: array of variant): variant;
function ToMatrix(N, M: integer; const A: array of variant): variant;

{ Norms by the numerical library: Frobenius, largest singular value, largest magnitude times
  the square root of the element count. }
function norm2(const M: variant): double;
function normspectr(const M: variant): double;
function norm_m(const M: variant): double;
{ The cubic spline through the points (FX(i), FY(i)), FX increasing, at X. }
function interpol(const FX, FY: variant; X: double): double;

{ Table files: lines of numbers separated by blanks, the first line may be a header. A name
  without folder is looked up in the current folder. }
function vectorfromfile(const FileName: ansistring): variant; overload;
function vectorfromfile(const FileName: ansistring; const Column: variant): variant; overload;
function matrixfromfile(const FileName: ansistring): variant;

{ Function arguments: F is the address of a nested function ff<k>(const _x: double;
  const _p: variant): double of the calling routine; it is called with the caller's frame. }
function integral(const P: array of variant; F: pointer; A, B, Eps: double): double; overload;
function integral(const P: variant; F: pointer; A, B, Eps: double): double; overload;
function root(const P: array of variant; F: pointer; A, B, Eps: double): double; overload;
function root(const P: variant; F: pointer; A, B, Eps: double): double; overload;
function minfun(const P: array of variant; F: pointer; A, B, Eps: double): double; overload;
function minfun(const P: variant; F: pointer; A, B, Eps: double): double; overload;

implementation

uses Classes, SysConst;

function Unassigned: variant;
begin
  Result := Variants.Unassigned;
end;

function VarArrayCreate(const Bounds: array of SizeInt; AVarType: TVarType): variant;
begin
  Result := Variants.VarArrayCreate(Bounds, AVarType);
end;

function IfThenElseV(C: boolean; const A, B: variant): variant;
begin
  if C then Result := A else Result := B;
end;

var
  { The value of the last branch IfKeep put aside. }
  IfValue: variant;

function IfCond(C: boolean): boolean;
begin
  Result := C;
end;

function IfKeep(const V: variant): boolean;
begin
  IfValue := V;
  Result := true;
end;

function IfKept(Kept: boolean): variant;
begin
  Result := IfValue;
end;

{ X as a double; an X beyond the doubles' range raises the overflow a double operation raises.
  Results of the extended-precision library pass through it: converted on the way out, such a
  value would leave the model's variable as it was. }
function FiniteDouble(const X: extended): double;
begin
  if IsNan(X) then raise EInvalidOp.Create(SInvalidOp);
  if Abs(X) > MaxDouble then raise EOverflow.Create(SOverflow);
  Result := X;
end;

function realDegree(const A, B: variant): double;
begin
  Result := FiniteDouble(Power(double(A), double(B)));
end;

function realInIntDegree(const A: variant; N: integer): double;
begin
  Result := FiniteDouble(IntPower(double(A), N));
end;

function d_Sqr(const X: double): double;
begin
  Result := X * X;
end;

function d_Pi: double;
begin
  Result := 3.141592653589793;
end;

function exp(const X: double): double;
begin
  Result := FiniteDouble(System.Exp(X));
end;

function c_pow(X, Y: double): double; cdecl; external 'm' name 'pow';

function intInIntDegree(A, N: integer): variant;
var
  K: integer;
  P: int64;
  Exact: boolean;
begin
  if (A > 0) and (N = 0) then exit(1.0);
  if N = 0 then exit(1);
  if N < 0 then
  begin
    if A = 0 then raise EZeroDivide.Create(SZeroDivide);
    exit(FiniteDouble(1.0 / c_pow(A, -N)));
  end;
  P := 1;
  Exact := true;
  if (A = 0) or (A = 1) then P := A
  else if A = -1 then begin if Odd(N) then P := -1 else P := 1; end
  else
    for K := 1 to N do
    begin
      P := P * A;
      if (P > 2147483648) or (P < -2147483648) then begin Exact := false; break; end;
    end;
  if Exact and (P < 2147483647) and (P >= -2147483648) then Result := integer(P)
  else Result := FiniteDouble(c_pow(A, N));
end;

function intInIntDegree(const A: variant; N: integer): variant;
begin
  case VarType(A) of
    varByte, varShortInt, varSmallint, varWord, varInteger:
      Result := intInIntDegree(integer(A), N);
  else
    if N = 0 then Result := 1
    else Result := realInIntDegree(A, N);
  end;
end;

function sign(const X: double): integer;
begin
  if X > 0 then Result := 1 else if X < 0 then Result := -1 else Result := 0;
end;

function c_sin(X: double): double; cdecl; external 'm' name 'sin';
function c_cos(X: double): double; cdecl; external 'm' name 'cos';
function c_sinl(X: cextended): cextended; cdecl; external 'm' name 'sinl';
function c_cosl(X: cextended): cextended; cdecl; external 'm' name 'cosl';

function sin(const X: double): double;
begin
  Result := c_sin(X);
end;

function cos(const X: double): double;
begin
  Result := c_cos(X);
end;

{ N / D in extended precision with D kept away from zero (the smallest denormal step of
  the evaluator), as a double. }
function GuardedQuotient(const N, D: extended): double;
const
  Tiny = 1e-323;
  TinyDivisor: double = 9.8813129168249309E-323;
var
  G: extended;
begin
  G := D;
  if Abs(G) < Tiny then
    if G < 0 then G := -TinyDivisor else G := TinyDivisor;
  Result := FiniteDouble(N / G);
end;

function tg(const X: double): double;
begin
  Result := GuardedQuotient(c_sinl(X), c_cosl(X));
end;

function ctg(const X: double): double;
begin
  Result := GuardedQuotient(c_cosl(X), c_sinl(X));
end;

function deg(const X: double): double;
begin
  Result := FiniteDouble(RadToDeg(X));
end;

function rad(const X: double): double;
begin
  Result := DegToRad(X);
end;

function arctg(const X: double): double;
begin
  Result := ArcTan(X);
end;

function sh(const X: double): double;
begin
  Result := FiniteDouble(Sinh(X));
end;

function ch(const X: double): double;
begin
  Result := FiniteDouble(Cosh(X));
end;

function th(const X: double): double;
begin
  Result := Tanh(X);
end;

function arsh(const X: double): double;
begin
  Result := ArcSinh(X);
end;

function arch(const X: double): double;
begin
  Result := ArcCosh(X);
end;

function arth(const X: double): double;
begin
  Result := ArcTanh(X);
end;

function uniform(const A, B: double): double;
begin
  Result := A + (B - A) * Random;
end;

function normal(const Mean, Sigma: double): double;
begin
  Result := RandG(Mean, Sigma);
end;

function expon(const Mean: double): double;
begin
  Result := -Mean * Ln(1 - Random);
end;

function mainwinhandle: integer;
begin
  Result := 0;
end;

function sqrt(const X: double): double;
begin
  if X < 0 then raise EInvalidArgument.Create('sqrt of a negative number');
  Result := System.Sqrt(X);
end;

function ln(const X: double): double;
begin
  if X <= 0 then raise EInvalidArgument.Create('ln of a number that is not positive');
  Result := System.Ln(X);
end;

function lg(const X: double): double;
const
  { Below it an argument counts as zero (as in the workbench: 1e-323 in extended precision). }
  Tiny: extended = 1e-323;
begin
  if X <= 0 then raise EInvalidArgument.Create('lg of a number that is not positive');
  if X < Tiny then Result := Log10(Tiny) else Result := Log10(X);
end;

function tan(const X: double): double;
begin
  Result := tg(X);
end;

function arcsin(const X: double): double;
begin
  if Abs(X) > 1 then raise EInvalidArgument.Create('arcsin of a number outside [-1, 1]');
  Result := Math.ArcSin(X);
end;

function arccos(const X: double): double;
begin
  if Abs(X) > 1 then raise EInvalidArgument.Create('arccos of a number outside [-1, 1]');
  Result := Math.ArcCos(X);
end;

function d_Lit(const X: double): double;
begin
  Result := X;
end;

function d_Min(const A: array of double): double;
var K: integer;
begin
  Result := A[0];
  for K := 1 to High(A) do if A[K] < Result then Result := A[K];
end;

function d_Max(const A: array of double): double;
var K: integer;
begin
  Result := A[0];
  for K := 1 to High(A) do if A[K] > Result then Result := A[K];
end;

{ I as a value of the expression language: an integer when it fits one, else the real. }
function IntegerOrReal(I: int64): variant;
var X: double;
begin
  if (I >= Low(integer)) and (I <= High(integer)) then Result := integer(I)
  else
  begin
    X := I;  { converted (double(I) would take the integer's bits as a double's) }
    Result := X;
  end;
end;

function i_Min(const A: array of int64): variant;
var K: integer; M: int64;
begin
  M := A[0];
  for K := 1 to High(A) do if A[K] < M then M := A[K];
  Result := IntegerOrReal(M);
end;

function i_Max(const A: array of int64): variant;
var K: integer; M: int64;
begin
  M := A[0];
  for K := 1 to High(A) do if A[K] > M then M := A[K];
  Result := IntegerOrReal(M);
end;

function i64(const V: variant): variant;
var X: double;
begin
  case TVarData(V).vType of
    varByte, varShortInt, varSmallint, varWord, varInteger, varLongWord:
      Result := int64(V);
    varDouble:
      begin
        { A whole real an integer operation gave past 32 bits stays that whole number. }
        X := TVarData(V).vDouble;
        if (Frac(X) = 0) and (Abs(X) < 9.2e18) then Result := Trunc(X) else Result := V;
      end;
  else
    Result := V;
  end;
end;

function Filled(Rows, Cols: integer; X: double): variant;
var I, J: integer;
begin
  Result := Variants.VarArrayCreate([1, Rows, 1, Cols], varDouble);
  for I := 1 to Rows do
    for J := 1 to Cols do
      Result[I, J] := X;
end;

function ZEROS(Rows, Cols: integer): variant;
begin
  Result := Filled(Rows, Cols, 0.0);
end;

function V_ZEROS(N: integer): variant;
begin
  Result := Filled(N, 1, 0.0);
end;

function V_ONES(N: integer): variant;
begin
  Result := Filled(N, 1, 1.0);
end;

function Rows(const M: variant): integer;
begin
  Result := VarArrayHighBound(M, 1) - VarArrayLowBound(M, 1) + 1;
end;

function Cols(const M: variant): integer;
begin
  if VarArrayDimCount(M) < 2 then Result := 1
  else Result := VarArrayHighBound(M, 2) - VarArrayLowBound(M, 2) + 1;
end;

function V_Size(const V: variant): integer;
begin
  Result := Rows(V);
end;

function size(const M: variant; I: integer): integer;
begin
  if (I < 1) or (I > 2) then
    raise ERangeError.Create('size: dimension ' + IntToStr(I) +
                             ' is out of bounds (a vector or matrix has 1 .. 2)');
  if I = 2 then Result := Cols(M) else Result := Rows(M);
end;

function ones(Rows, Cols: integer): variant;
begin
  Result := Filled(Rows, Cols, 1.0);
end;

function eye(N: integer): variant;
var I: integer;
begin
  Result := Filled(N, N, 0.0);
  for I := 1 to N do Result[I, I] := 1.0;
end;

function scalar(const A, B: variant): double;
var I, J: integer;
begin
  Result := 0;
  for I := 1 to Rows(A) do
    for J := 1 to Cols(A) do
      Result := Result + double(A[I, J]) * double(B[I, J]);
end;

function norm1(const M: variant): double;
var I, J: integer; S: double;
begin
  Result := 0;
  for J := 1 to Cols(M) do
  begin
    S := 0;
    for I := 1 to Rows(M) do S := S + Abs(double(M[I, J]));
    Result := Max(Result, S);
  end;
end;

function norminf(const M: variant): double;
var I, J: integer; S: double;
begin
  Result := 0;
  for I := 1 to Rows(M) do
  begin
    S := 0;
    for J := 1 to Cols(M) do S := S + Abs(double(M[I, J]));
    Result := Max(Result, S);
  end;
end;

function vnorm1(const V: variant): double;
var I: integer;
begin
  Result := 0;
  for I := 1 to Rows(V) do Result := Result + Abs(double(V[I, 1]));
end;

function vnorm2(const V: variant): double;
var I: integer;
begin
  Result := 0;
  for I := 1 to Rows(V) do Result := Result + Sqr(double(V[I, 1]));
  Result := Sqrt(Result);
end;

function vnorminf(const V: variant): double;
var I: integer;
begin
  Result := 0;
  for I := 1 to Rows(V) do Result := Max(Result, Abs(double(V[I, 1])));
end;

{ The N x K block of M from (I, J); elements past M's last row or column are 0, as in the
  workbench. Fun names the built-in in the messages. }
function Block(const Fun: ansistring; const M: variant; I, J, N, K: integer): variant;
var R, C: integer;
begin
  if not (VarIsArray(M) and (VarArrayDimCount(M) = 2)) then
    raise EMathError.Create(Fun + ': Operand is not a matrix');
  if (I < 1) or (I > Rows(M)) then raise ERangeError.Create(Fun + ': Invalid row index');
  if (J < 1) or (J > Cols(M)) then raise ERangeError.Create(Fun + ': Invalid column index');
  Result := ZEROS(N, K);
  for R := 1 to Min(N, Rows(M) - I + 1) do
    for C := 1 to Min(K, Cols(M) - J + 1) do
      Result[R, C] := M[I + R - 1, J + C - 1];
end;

function submatrix(const M: variant; I, J, N, K: integer): variant;
begin
  Result := Block('submatrix', M, I, J, N, K);
end;

function row(const M: variant; I: integer): variant;
begin
  Result := Block('row', M, I, 1, 1, Cols(M));
end;

function column(const M: variant; J: integer): variant;
begin
  Result := Block('column', M, 1, J, Rows(M), 1);
end;

function putrow(const M: variant; I: integer; const R: variant): variant;
var C: integer;
begin
  if (I < 1) or (I > Rows(M)) then raise ERangeError.Create('putrow: index out of bounds');
  Result := M;
  for C := 1 to Cols(M) do
    if Rows(R) = 1 then Result[I, C] := R[1, C] else Result[I, C] := R[C, 1];
end;

function putcolumn(const M: variant; J: integer; const C: variant): variant;
var R: integer;
begin
  if (J < 1) or (J > Cols(M)) then raise ERangeError.Create('putcolumn: index out of bounds');
  Result := M;
  for R := 1 to Rows(M) do
    Result[R, J] := C[R, 1];
end;

{ Gauss-Jordan elimination with partial pivoting. }
function inv(const M: variant): variant;
var
  N, I, J, K, P: integer;
  A: array of array of double;
  T, F: double;
begin
  N := Rows(M);
  if Cols(M) <> N then raise EMathError.Create('inv: the matrix is not square');
  SetLength(A, N, 2 * N);
  for I := 0 to N - 1 do
    for J := 0 to N - 1 do
    begin
      A[I, J] := M[I + 1, J + 1];
      if I = J then A[I, N + J] := 1 else A[I, N + J] := 0;
    end;
  for K := 0 to N - 1 do
  begin
    P := K;
    for I := K + 1 to N - 1 do
      if Abs(A[I, K]) > Abs(A[P, K]) then P := I;
    if A[P, K] = 0 then raise EMathError.Create('inv: the matrix is singular');
    for J := 0 to 2 * N - 1 do
    begin
      T := A[K, J]; A[K, J] := A[P, J]; A[P, J] := T;
    end;
    F := A[K, K];
    for J := 0 to 2 * N - 1 do A[K, J] := A[K, J] / F;
    for I := 0 to N - 1 do
      if I <> K then
      begin
        F := A[I, K];
        if F <> 0 then
          for J := 0 to 2 * N - 1 do A[I, J] := A[I, J] - F * A[K, J];
      end;
  end;
  Result := ZEROS(N, N);
  for I := 0 to N - 1 do
    for J := 0 to N - 1 do
      Result[I + 1, J + 1] := A[I, N + J];
end;

procedure CheckIndex(const M: variant; I, J: int64);
begin
  if not M_Checking then exit;
  if not VarIsArray(M) then
    raise ERangeError.Create('Value is not a vector or matrix');
  if (I < 1) or (I > Rows(M)) or (J < 1) or (J > Cols(M)) then
    raise ERangeError.CreateFmt('Index out of bounds: [%d,%d] of %dx%d', [I, J, Rows(M), Cols(M)]);
end;

function VectElem(const V: variant; I: int64): variant;
begin
  CheckIndex(V, I, 1);
  Result := V[I, 1];
end;

function MatrElem(const M: variant; I, J: int64): variant;
begin
  CheckIndex(M, I, J);
  Result := M[I, J];
end;

procedure SetVectElem(var V: variant; I: int64; const X: variant);
begin
  CheckIndex(V, I, 1);
  V[I, 1] := X;
end;

procedure SetMatrElem(var M: variant; I, J: int64; const X: variant);
begin
  CheckIndex(M, I, J);
  M[I, J] := X;
end;

procedure SameSize(const A, B: variant);
begin
  if (Rows(A) <> Rows(B)) or (Cols(A) <> Cols(B)) then
    raise EMathError.Create('The matrices must have equal size');
end;

function M_Add(const A, B: variant): variant;
var I, J: integer;
begin
  SameSize(A, B);
  Result := ZEROS(Rows(A), Cols(A));
  for I := 1 to Rows(A) do
    for J := 1 to Cols(A) do
      Result[I, J] := double(A[I, J]) + double(B[I, J]);
end;

function M_Subtract(const A, B: variant): variant;
var I, J: integer;
begin
  SameSize(A, B);
  Result := ZEROS(Rows(A), Cols(A));
  for I := 1 to Rows(A) do
    for J := 1 to Cols(A) do
      Result[I, J] := double(A[I, J]) - double(B[I, J]);
end;

function M_Multiply(const A, B: variant): variant;
var I, J, K: integer; S: double;
begin
  if Cols(A) <> Rows(B) then
    raise EMathError.Create('Columns number of the first matrix must be equal the rows number of the second matrix');
  Result := ZEROS(Rows(A), Cols(B));
  for I := 1 to Rows(A) do
    for J := 1 to Cols(B) do
    begin
      S := 0;
      for K := 1 to Cols(A) do
        S := S + double(A[I, K]) * double(B[K, J]);
      Result[I, J] := S;
    end;
end;

function M_MultByScalar(const A: variant; const S: variant): variant;
var I, J: integer;
begin
  Result := ZEROS(Rows(A), Cols(A));
  for I := 1 to Rows(A) do
    for J := 1 to Cols(A) do
      Result[I, J] := double(A[I, J]) * double(S);
end;

function M_Equal(const A, B: variant): boolean;
var I, J: integer;
begin
  Result := (Rows(A) = Rows(B)) and (Cols(A) = Cols(B));
  if Result then
    for I := 1 to Rows(A) do
      for J := 1 to Cols(A) do
        if double(A[I, J]) <> double(B[I, J]) then
          exit(false);
end;

function M_Transpose(const A: variant): variant;
var I, J: integer;
begin
  Result := ZEROS(Cols(A), Rows(A));
  for I := 1 to Rows(A) do
    for J := 1 to Cols(A) do
      Result[J, I] := A[I, J];
end;

function ValToString(const V: variant): ansistring;
var I, J: integer;
begin
  if VarIsArray(V) then
  begin
    Result := '[';
    for I := 1 to Rows(V) do
    begin
      if I > 1 then Result := Result + '; ';
      for J := 1 to Cols(V) do
      begin
        if J > 1 then Result := Result + ', ';
        Result := Result + ValToString(V[I, J]);
      end;
    end;
    Result := Result + ']';
  end
  else if VarIsFloat(V) then
    Result := FloatText(double(V))
  else if VarIsEmpty(V) then
    Result := ''
  else
    Result := VarToStr(V);
end;

{ ---------------------------------------------------------------- matrix literals }

function ToVector(const A: array of variant): variant;
var K: integer;
begin
  Result := Variants.VarArrayCreate([1, Length(A), 1, 1], varDouble);
  for K := 0 to High(A) do
    Result[K + 1, 1] := double(A[K]);
end;

function ToMatrix(N, M: integer; const A: array of variant): variant;
var I, J: integer;
begin
  if Length(A) <> N * M then
    raise EMathError.CreateFmt('ToMatrix: %d elements for a %dx%d matrix', [Length(A), N, M]);
  Result := Variants.VarArrayCreate([1, N, 1, M], varDouble);
  for I := 1 to N do
    for J := 1 to M do
      Result[I, J] := double(A[(I - 1) * M + J - 1]);
end;

{ ---------------------------------------------------------------- the numerical library }

type
  TReals = array of double;
  PInt32 = ^Int32;
  TNormM = function(m, n: PInt32; A: PDouble; kind, status: PInt32): double; cdecl;
  TInterpol = procedure(n: PInt32; x, y, u, result, work: PDouble; mode, status: PInt32); cdecl;

var
  NormMEntry: TNormM = nil;
  InterpolEntry: TInterpol = nil;

function LoadMathLibrary: boolean;
var
  Name: ansistring;
  Mask: TFPUExceptionMask;
begin
  if MathLib = NilHandle then
  begin
    Name := ExtractFilePath(ExpandFileName(ParamStr(0))) + '_mathqxs.so';
    if not FileExists(Name) then
      Name := '_mathqxs.so';
    Mask := GetExceptionMask;
    SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow,
                      exPrecision]);
    MathLib := LoadLibrary(Name);
    ClearExceptions(false);
    SetExceptionMask(Mask);
    if MathLib = NilHandle then
      MathLibError := GetLoadErrorStr;
  end;
  Result := MathLib <> NilHandle;
end;

{ The entry point Symbol of the library; raises, naming the built-in Fun, when it is missing. }
function MathEntry(const Fun, Symbol: ansistring): pointer;
begin
  if not LoadMathLibrary then
    raise EMathError.Create(Fun + ': the numerical library _mathqxs.so is not loaded: ' +
                            MathLibError);
  Result := GetProcedureAddress(MathLib, Symbol);
  if Result = nil then
    raise EMathError.Create(Fun + ': the numerical library _mathqxs.so lacks ' + Symbol);
end;

{ The library computes with the floating-point traps off; a result that is not a number or
  infinite is the run time's floating-point error. }
function Checked(X: double): double;
begin
  if IsNan(X) then raise EInvalidOp.Create('Invalid floating point operation');
  if IsInfinite(X) then raise EOverflow.Create('Floating point overflow');
  Result := X;
end;

function IsMatrix(const M: variant): boolean;
begin
  Result := VarIsArray(M) and (VarArrayDimCount(M) = 2);
end;

{ The elements column after column, as the library reads a matrix. }
function ColumnMajor(const M: variant): TReals;
var I, J, R: integer;
begin
  R := Rows(M);
  SetLength(Result, R * Cols(M));
  for J := 1 to Cols(M) do
    for I := 1 to R do
      Result[(J - 1) * R + I - 1] := double(M[I, J]);
end;

function NormOf(const M: variant; Kind: Int32; const Fun: ansistring): double;
var
  A: TReals;
  R, C, Status: Int32;
  Mask: TFPUExceptionMask;
begin
  if not IsMatrix(M) then
    raise EMathError.Create(Fun + ': Operand is not a matrix');
  if @NormMEntry = nil then
    NormMEntry := TNormM(MathEntry(Fun, 'LINFUN_QX30_mp_norm_m'));
  A := ColumnMajor(M);
  R := Rows(M);
  C := Cols(M);
  Status := 0;
  Mask := GetExceptionMask;
  SetExceptionMask(Mask + [exInvalidOp, exZeroDivide, exOverflow]);
  try
    Result := NormMEntry(@R, @C, PDouble(A), @Kind, @Status);
  finally
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
  Result := Checked(Result);
end;

function norm2(const M: variant): double;
begin
  Result := NormOf(M, 2, 'norm2');
end;

function normspectr(const M: variant): double;
begin
  Result := NormOf(M, 4, 'normspectr');
end;

function norm_m(const M: variant): double;
begin
  Result := NormOf(M, 5, 'norm_m');
end;

function interpol(const FX, FY: variant; X: double): double;
var
  XS, YS, Work: TReals;
  N, Mode, Status, K: Int32;
  Value, Lo, Hi: double;
  Mask: TFPUExceptionMask;
begin
  if not (IsMatrix(FX) and (Cols(FX) = 1)) then
    raise EMathError.Create('interpol: Operand is not a vector ->FX');
  if not (IsMatrix(FY) and (Cols(FY) = 1)) then
    raise EMathError.Create('interpol: Operand is not a vector ->FY');
  N := Rows(FX);
  if Rows(FY) <> N then
    raise EMathError.Create('interpol: Operands have unequal dimensions');
  if @InterpolEntry = nil then
    InterpolEntry := TInterpol(MathEntry('interpol', 'FORSTH_QXS_mp_interpol'));
  XS := ColumnMajor(FX);
  YS := ColumnMajor(FY);
  SetLength(Work, 3 * N + 1);
  Mode := 0;  { the spline's coefficients are computed on every call }
  Status := 0;
  Value := 0;
  Mask := GetExceptionMask;
  SetExceptionMask(Mask + [exInvalidOp, exZeroDivide, exOverflow]);
  try
    InterpolEntry(@N, PDouble(XS), PDouble(YS), @X, @Value, PDouble(Work), @Mode, @Status);
  finally
    ClearExceptions(false);
    SetExceptionMask(Mask);
  end;
  if Status <> 0 then
  begin
    Lo := 1e308;
    Hi := -1e308;
    for K := 0 to N - 1 do
    begin
      Lo := Min(Lo, XS[K]);
      Hi := Max(Hi, XS[K]);
    end;
    if (X < Lo) or (X > Hi) then
      raise EMathError.Create('Interpol: Argument is out of the function range of definition');
    raise EMathError.Create('Interpol: error ' + IntToStr(Status));
  end;
  Result := Checked(Value);
end;

{ ---------------------------------------------------------------- table files }

function ReadTable(const Fun, FileName: ansistring): TStringList;
begin
  if not FileExists(FileName) or DirectoryExists(FileName) then
    raise EInOutError.Create(Fun + ': File not found ' + FileName);
  Result := TStringList.Create;
  try
    Result.LoadFromFile(FileName);
  except
    Result.Free;
    raise EInOutError.Create(Fun + ': File not found ' + FileName);
  end;
end;

{ The items of a line: each starts after the blanks, tabs and line ends before it and runs up to
  the next blank. }
function SplitItems(const Line: ansistring): TStringArray;
var P, Start, N: integer;
begin
  Result := nil;
  N := 0;
  P := 1;
  while P <= Length(Line) do
  begin
    while (P <= Length(Line)) and (Line[P] in [' ', #9, #10, #13]) do Inc(P);
    if P > Length(Line) then break;
    Start := P;
    while (P <= Length(Line)) and (Line[P] <> ' ') do Inc(P);
    SetLength(Result, N + 1);
    Result[N] := Copy(Line, Start, P - Start);
    Inc(N);
  end;
end;

var
  NumberFmt: TFormatSettings;

{ An item as a number: "." separates the fraction, an exponent may follow. }
function ItemValue(const Item: ansistring; out X: double): boolean;
begin
  Result := (Item <> '') and (Item[1] in ['0'..'9', '+', '-', '.']) and
            TryStrToFloat(Trim(Item), X, NumberFmt) and not IsNan(X) and not IsInfinite(X);
end;

function vectorfromfile(const FileName: ansistring): variant;
begin
  Result := vectorfromfile(FileName, Variants.Unassigned);
end;

function vectorfromfile(const FileName: ansistring; const Column: variant): variant;
const
  Fun = 'VectorFromFile';
var
  Lines: TStringList;
  Items: TStringArray;
  Values: TReals;
  Next, LineNo, Index, K, N: integer;
  Item: ansistring;
  X: double;
begin
  Lines := ReadTable(Fun, FileName);
  try
    Next := 0;
    LineNo := 0;
    Index := 0;
    if VarIsStr(Column) then
    begin
      if Lines.Count > 0 then
      begin
        Items := SplitItems(Lines[0]);
        Next := 1;
        for K := 0 to High(Items) do
          if Items[K] = ansistring(Column) then
          begin
            Index := K + 1;
            break;
          end;
      end;
      if Index = 0 then
        raise EInOutError.Create(Fun + ': Column not found ' + ansistring(Column));
      LineNo := 1;
    end
    else if VarIsEmpty(Column) then
      Index := 1
    else
      Index := Column;
    N := 0;
    Values := nil;
    Item := '';  { a column of 0 or less keeps the previous line's item }
    for K := Next to Lines.Count - 1 do
    begin
      Inc(LineNo);
      if Index > 0 then
      begin
        Items := SplitItems(Lines[K]);
        if Index <= Length(Items) then Item := Items[Index - 1] else Item := '';
      end;
      if not ItemValue(Item, X) then
      begin
        if LineNo > 1 then
          raise EInOutError.CreateFmt('%s: Invalid table element %s [%d,%d]',
                                      [Fun, FileName, N + 1, Index]);
        continue;  { a header on the first line }
      end;
      SetLength(Values, N + 1);
      Values[N] := X;
      Inc(N);
    end;
  finally
    Lines.Free;
  end;
  Result := Variants.VarArrayCreate([1, N, 1, 1], varDouble);
  for K := 0 to N - 1 do
    Result[K + 1, 1] := Values[K];
end;

function matrixfromfile(const FileName: ansistring): variant;
const
  Fun = 'MatrixFromFile';
var
  Lines: TStringList;
  Items: TStringArray;
  Table: array of TReals;
  Row: TReals;
  K, J, N, Width: integer;
  X: double;
begin
  Lines := ReadTable(Fun, FileName);
  Table := nil;
  N := 0;
  Width := 0;
  try
    for K := 0 to Lines.Count - 1 do
    begin
      Items := SplitItems(Lines[K]);
      SetLength(Row, Length(Items));
      J := 0;
      while (J < Length(Items)) and ItemValue(Items[J], X) do
      begin
        Row[J] := X;
        Inc(J);
      end;
      if J < Length(Items) then
      begin
        if K > 0 then
          raise EInOutError.CreateFmt('%s: Invalid table element %s [%d,%d]',
                                      [Fun, FileName, N + 1, J + 1]);
        continue;  { a header on the first line }
      end;
      SetLength(Table, N + 1);
      Table[N] := Copy(Row, 0, Length(Row));
      Inc(N);
      Width := Max(Width, Length(Row));
    end;
  finally
    Lines.Free;
  end;
  Result := Filled(N, Width, 0.0);
  for K := 0 to N - 1 do
    for J := 0 to High(Table[K]) do
      Result[K + 1, J + 1] := Table[K][J];
end;

{ Function arguments. A nested function of Free Pascal takes its parent's frame as a hidden
  first argument; the caller of integral, root or minfun is that parent. }
type
  TArgFun = function(ParentFrame: pointer; const _x: double; const _p: variant): double;
  TArg = record
    F: TArgFun;
    Frame: pointer;
    P: variant;
  end;

function Call(const G: TArg; X: double): double; inline;
begin
  Result := G.F(G.Frame, X, G.P);
end;

function ParamArray(const P: array of variant): variant;
var K: integer;
begin
  if Length(P) = 0 then
    exit(Variants.Unassigned);
  Result := Variants.VarArrayCreate([0, High(P)], varVariant);
  for K := 0 to High(P) do
    Result[K] := P[K];
end;

function Simpson(const G: TArg; A, B, FA, FM, FB, Whole, Eps: double; Depth: integer): double;
var M, LM, RM, FLM, FRM, L, R: double;
begin
  M := (A + B) / 2;
  LM := (A + M) / 2;
  RM := (M + B) / 2;
  FLM := Call(G, LM);
  FRM := Call(G, RM);
  L := (M - A) / 6 * (FA + 4 * FLM + FM);
  R := (B - M) / 6 * (FM + 4 * FRM + FB);
  if (Depth <= 0) or (Abs(L + R - Whole) <= 15 * Eps) then
    Result := L + R + (L + R - Whole) / 15
  else
    Result := Simpson(G, A, M, FA, FLM, FM, L, Eps / 2, Depth - 1) +
              Simpson(G, M, B, FM, FRM, FB, R, Eps / 2, Depth - 1);
end;

function DoIntegral(const G: TArg; A, B, Eps: double): double;
var FA, FM, FB: double;
begin
  if Eps <= 0 then Eps := 1e-10;
  FA := Call(G, A);
  FM := Call(G, (A + B) / 2);
  FB := Call(G, B);
  Result := Simpson(G, A, B, FA, FM, FB, (B - A) / 6 * (FA + 4 * FM + FB), Eps, 40);
end;

function DoRoot(const G: TArg; A, B, Eps: double): double;
var FA, FM, M: double; K: integer;
begin
  if Eps <= 0 then Eps := 1e-12;
  FA := Call(G, A);
  if FA = 0 then exit(A);
  if Call(G, B) = 0 then exit(B);
  if Sign(FA) = Sign(Call(G, B)) then
    raise EMathError.Create('root: the function has equal signs at the interval ends');
  for K := 1 to 200 do
  begin
    M := (A + B) / 2;
    FM := Call(G, M);
    if (FM = 0) or (Abs(B - A) / 2 <= Eps) then exit(M);
    if Sign(FM) = Sign(FA) then begin A := M; FA := FM; end else B := M;
  end;
  Result := (A + B) / 2;
end;

function DoMinFun(const G: TArg; A, B, Eps: double): double;
const
  R = 0.6180339887498949;
var C, D, FC, FD: double;
begin
  if Eps <= 0 then Eps := 1e-10;
  C := B - R * (B - A);
  D := A + R * (B - A);
  FC := Call(G, C);
  FD := Call(G, D);
  while Abs(B - A) > Eps do
    if FC < FD then
    begin
      B := D; D := C; FD := FC;
      C := B - R * (B - A); FC := Call(G, C);
    end
    else
    begin
      A := C; C := D; FC := FD;
      D := A + R * (B - A); FD := Call(G, D);
    end;
  Result := (A + B) / 2;
end;

function MakeArg(F: pointer; Frame: pointer; const P: variant): TArg;
begin
  Result.F := TArgFun(F);
  Result.Frame := Frame;
  Result.P := P;
end;

function integral(const P: array of variant; F: pointer; A, B, Eps: double): double;
begin
  Result := DoIntegral(MakeArg(F, get_caller_frame(get_frame), ParamArray(P)), A, B, Eps);
end;

function integral(const P: variant; F: pointer; A, B, Eps: double): double;
begin
  Result := DoIntegral(MakeArg(F, get_caller_frame(get_frame), P), A, B, Eps);
end;

function root(const P: array of variant; F: pointer; A, B, Eps: double): double;
begin
  Result := DoRoot(MakeArg(F, get_caller_frame(get_frame), ParamArray(P)), A, B, Eps);
end;

function root(const P: variant; F: pointer; A, B, Eps: double): double;
begin
  Result := DoRoot(MakeArg(F, get_caller_frame(get_frame), P), A, B, Eps);
end;

function minfun(const P: array of variant; F: pointer; A, B, Eps: double): double;
begin
  Result := DoMinFun(MakeArg(F, get_caller_frame(get_frame), ParamArray(P)), A, B, Eps);
end;

function minfun(const P: variant; F: pointer; A, B, Eps: double): double;
begin
  Result := DoMinFun(MakeArg(F, get_caller_frame(get_frame), P), A, B, Eps);
end;

initialization
  NumberFmt := DefaultFormatSettings;
  NumberFmt.DecimalSeparator := '.';
  NumberFmt.ThousandSeparator := #0;
end.
